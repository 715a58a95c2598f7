// Writing files safely.  A file that a run writes is never written through
// a symbolic link or a name that someone placed beforehand:
//
// - A file under a fixed name that the user reads (a debug dump, the bypass
//   file, a boundary handed on) is replaced whole: the text goes to a new
//   file beside it ("<name>.XXXXXX", created exclusively), which is checked,
//   flushed and closed and then renamed over the name.  Until then the old
//   file stays as it was, and a failed write leaves it and no new file.  A
//   symbolic link at the name is replaced itself, never followed.
// - A log that grows by lines (the error log, a trace) is opened for
//   appending without following a link at its name, and only when it is a
//   regular file (or made new as one).
//
// Any thread; each object is used by one thread at a time.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

// Replaces the file at a fixed name.  Open, write through stream(), then
// commit(); an object that goes without commit() removes its new file and
// leaves the old one.
class FileReplacement {
 public:
  FileReplacement() = default;
  ~FileReplacement();
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;

  // Makes the new file beside path, with the permissions of the file it
  // replaces (0644 when there is none).  0, or the errno value when it
  // cannot be made (stream() is then null).
  int open(const char* path);
  // The new file's stream (text written as given), or null before open().
  std::FILE* stream() const { return file_; }
  // Flushes and closes the new file and renames it over the name.  0, or the
  // errno value of the first write, flush, close or rename that failed (EIO
  // when the stream's error flag was set without errno); the new file is
  // then removed and the old one stays.  Once.
  int commit();

 private:
  void abandon();

  std::FILE* file_ = nullptr;
  std::string path_;
  std::string scratch_;
};

// Replaces the file at path with text (bytes as given).  0, or the errno
// value of what failed (the old file then stays).
int fileReplaceText(const char* path, std::string_view text);

// Opens the log at path for appending ("a" semantics): made new as a
// regular file when missing, never through a symbolic link at the name
// (O_NOFOLLOW), and refused when it is not a regular file (a device, a
// pipe, which could also block the open).  Null on failure, with errno set.
std::FILE* fileOpenLog(const char* path);
