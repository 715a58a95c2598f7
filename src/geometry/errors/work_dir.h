// Work directory and temporary names of the geometry library.
//
// Work directory: process-wide, "./" at start; set by the cycle with
// vyrErrSetDir on the cycle thread before parallel work.  Reads and writes are
// locked, so workers may ask for temporary names at any time.
//
// Buffers: texts longer than the fixed buffers are cut, never overrun.
#pragma once

#include <string>

inline constexpr int kVyrWorkDirSize = 1040;  // work directory
inline constexpr int kVyrNameSize = 1024;     // temporary names, with the terminator

// Copies dir (cut to 1039 characters) into the work directory; null is taken
// as "./".  Returns 1.
int vyrErrSetDir(const char* dir);

// A copy of the work directory.  Thread-safe.
std::string vyrWorkDir();

// Makes a new, empty file named <work directory>/<random hex><suffix> and
// writes its name to out (kVyrNameSize bytes).  The file is created
// exclusively, so no other thread or process sharing the directory gets the
// same name; the caller owns the file and removes it.  suffix may be null.
// Returns 1 on success; 0 after 200 names that all existed (out holds the
// last one tried), when the directory does not take new files, or when the name
// would not fit into out (out is then "").  Thread-safe.
int vyrTempFileName(char* out, const char* suffix);

// 1 when name is non-empty and the file opens for reading, else 0.
int vyrFileExists(const char* name);
