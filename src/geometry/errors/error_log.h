// The error log of the geometry library and the debug marker that switches
// it on.
//
// Error log: when the debug marker file switches it on, every negative code is
// appended as one line "code = %d, line = %d, file = %s\n" to
// <work directory>/vyrerrno.txt.  Appends from several threads are serialised.
//
// Debug marker file: the path in the environment variable TESSARO_VYRDEBUG when
// set and non-empty, else "vyrdebug.info" in the work directory.  It is read
// once per process, at the first call of vyrDebugEnabled; the log is on when
// any of its lines, read in pieces of at most 49 characters, holds both
// "DEBUG" and "1".
#pragma once

#include <cstdio>

// The format of one log line: code, line, source text.
inline constexpr char kVyrLogFormat[] = "code = %d, line = %d, file = %s\n";

// 1 when the debug marker file switched the error log on, else 0 (also for a
// missing marker).  Thread-safe; the marker is read only on the first call.
int vyrDebugEnabled();

// Appends one line to the error log (a log that cannot be opened is
// skipped).  Thread-safe.
void vyrLogAppend(int code, int line, const char* file);
