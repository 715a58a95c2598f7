#include "base/files/output_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace {

// Permissions of a replaced file that had none before.
constexpr mode_t kNewFileMode = 0644;
// Permissions of a log made new.
constexpr mode_t kNewLogMode = 0644;

int lastError() { return errno != 0 ? errno : EIO; }

}  // namespace

FileReplacement::~FileReplacement() { abandon(); }

void FileReplacement::abandon() {
  if (file_ != nullptr) std::fclose(file_);
  file_ = nullptr;
  if (!scratch_.empty()) unlink(scratch_.c_str());
  scratch_.clear();
}

int FileReplacement::open(const char* path) {
  abandon();
  if (path == nullptr || path[0] == '\0') return ENOENT;
  path_ = path;
  std::string scratch = path_ + ".XXXXXX";
  errno = 0;
  // mkostemp creates with O_CREAT | O_EXCL: never through a link.
  const int fd = mkostemp(scratch.data(), O_CLOEXEC);
  if (fd < 0) return lastError();
  struct stat old;
  const mode_t mode =
      lstat(path, &old) == 0 && S_ISREG(old.st_mode) ? (old.st_mode & 07777) : kNewFileMode;
  fchmod(fd, mode);
  errno = 0;
  file_ = fdopen(fd, "w");
  if (file_ == nullptr) {
    const int err = lastError();
    close(fd);
    unlink(scratch.c_str());
    return err;
  }
  scratch_ = scratch;
  return 0;
}

int FileReplacement::commit() {
  if (file_ == nullptr) return EBADF;
  int err = 0;
  errno = 0;
  if (std::fflush(file_) != 0 || std::ferror(file_)) err = lastError();
  errno = 0;
  if (std::fclose(file_) != 0 && err == 0) err = lastError();
  file_ = nullptr;
  errno = 0;
  if (err == 0 && std::rename(scratch_.c_str(), path_.c_str()) != 0) err = lastError();
  if (err == 0) {
    scratch_.clear();
  } else {
    abandon();
  }
  return err;
}

int fileReplaceText(const char* path, std::string_view text) {
  FileReplacement out;
  if (const int err = out.open(path); err != 0) return err;
  errno = 0;
  if (std::fwrite(text.data(), 1, text.size(), out.stream()) != text.size()) {
    return lastError();  // the new file goes with out
  }
  return out.commit();
}

std::FILE* fileOpenLog(const char* path) {
  if (path == nullptr || path[0] == '\0') {
    errno = ENOENT;
    return nullptr;
  }
  // O_NONBLOCK keeps the open from waiting on a named pipe; the type is
  // checked on the opened descriptor.
  const int fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                        kNewLogMode);
  if (fd < 0) return nullptr;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    errno = EINVAL;
    return nullptr;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  std::FILE* file = fdopen(fd, "a");
  if (file == nullptr) close(fd);
  return file;
}
