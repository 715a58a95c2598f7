/*
 * Inputs are opened only after the opened descriptor is checked to be a regular file. The opener,
 * the prober and the reason query share one helper, which differs only in whether it sends message
 * 337. The byte-order-mark skipper reads at most three bytes and pushes back any it did not take.
 */
#include "base/files/input_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "base/messages/messages.h"

namespace {

std::FILE* openRegular(const char* path, const char* mode, bool report) {
  if (path == nullptr || path[0] == '\0') return nullptr;
  // O_NONBLOCK keeps the open from waiting for a writer on a named pipe.
  const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    if (report) {
      msgNumbered(kMsgNotRegularFileLevel, kMsgNotRegularFile,
                  "* Fehler: %s ist keine regulaere Datei", path);
    }
    return nullptr;
  }
  // Regular files never block; reads go back to blocking mode all the same.
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  std::FILE* file = ::fdopen(fd, mode);
  if (file == nullptr) ::close(fd);
  return file;
}

}  // namespace

std::FILE* fileOpenInput(const char* path, const char* mode) {
  return openRegular(path, mode, true);
}

std::FILE* fileProbeInput(const char* path) { return openRegular(path, "rb", false); }

bool fileIsRegular(const char* path) {
  if (path == nullptr || path[0] == '\0') return false;
  struct stat st;
  return ::stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

std::string fileUnreadableReason(const char* path) {
  if (path == nullptr || path[0] == '\0') return "no file named";
  // Cleared so that a refusal after a successful fstat, which sets no errno of its own, reads as
  // "not a regular file".
  errno = 0;
  std::FILE* file = fileProbeInput(path);
  if (file == nullptr) return errno != 0 ? std::strerror(errno) : "not a regular file";
  std::fclose(file);
  return "";
}

bool fileSkipByteOrderMark(std::FILE* file) {
  if (file == nullptr) return false;
  static constexpr int kMark[] = {0xEF, 0xBB, 0xBF};
  int seen[3];
  int n = 0;
  while (n < 3) {
    const int c = std::fgetc(file);
    if (c == EOF) break;
    seen[n++] = c;
    if (c != kMark[n - 1]) break;
  }
  // The third byte is checked again because the loop also ends with n at 3 after a mismatch there,
  // as for EF BB 00.
  if (n == 3 && seen[2] == kMark[2]) return true;
  while (n > 0) std::ungetc(seen[--n], file);
  return false;
}
