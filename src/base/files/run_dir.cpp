#include "base/files/run_dir.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "base/messages/messages.h"

namespace {

std::string gParent;
std::string gDir;  // "" while there is none

// The host's descriptor, or -1.
int hostDescriptor() {
  const char* text = std::getenv(kRunDirFdEnv);
  if (text == nullptr || text[0] == '\0') return -1;
  char* end = nullptr;
  errno = 0;
  const long fd = std::strtol(text, &end, 10);
  if (errno != 0 || *end != '\0' || fd < 0 || fd > INT_MAX) return -1;
  return static_cast<int>(fd);
}

// Tells the host the directory's absolute name ("" once it is gone).  The
// terminator goes with the name in one write, so that a host reading at any
// moment sees the old name, the new one, or a name cut short that names no
// directory; a failed write costs the host only its clean-up.
void announce(const std::string& absolute) {
  const int fd = hostDescriptor();
  if (fd < 0) return;
  const ssize_t written = pwrite(fd, absolute.c_str(), absolute.size() + 1, 0);
  (void)written;
}

}  // namespace

void runDirSetParent(const char* parent) {
  runDirRemove();
  gParent = parent != nullptr ? parent : "";
}

void runDirSetParentUnlessMade(const char* parent) {
  if (gDir.empty()) runDirSetParent(parent);
}

const char* runDirPath() {
  if (!gDir.empty()) return gDir.c_str();
  std::string templ = gParent;
  if (!templ.empty() && templ.back() != '/') templ += '/';
  templ += kRunDirPrefix;
  templ += "XXXXXX";
  const int err = templ.size() >= PATH_MAX           ? ENAMETOOLONG
                  : mkdtemp(templ.data()) == nullptr ? (errno != 0 ? errno : EIO)
                                                     : 0;
  if (err != 0) {
    const std::string value =
        (gParent.empty() ? std::string(".") : gParent) + ": " + std::strerror(err);
    msgNumbered(9, kMsgRunDirNotMade, "* Error: cannot make the run's temporary directory in %s",
                value.c_str());
    errno = err;
    return nullptr;
  }
  gDir = templ;
  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::absolute(gDir, ec);
  if (!ec) announce(absolute.string());
  return gDir.c_str();
}

int runDirJoin(char* out, std::size_t cap, const char* name) {
  if (cap > 0) out[0] = '\0';
  const char* dir = runDirPath();
  if (dir == nullptr) return errno != 0 ? errno : EIO;
  const std::string path = std::string(dir) + "/" + name;
  if (path.size() >= cap) return ENAMETOOLONG;
  std::memcpy(out, path.c_str(), path.size() + 1);
  return 0;
}

void runDirRemove() {
  if (gDir.empty()) return;
  std::error_code ec;
  std::filesystem::remove_all(gDir, ec);
  gDir.clear();
  announce("");
}
