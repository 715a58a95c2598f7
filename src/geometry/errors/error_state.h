// Error state of the geometry library.
//
// Reports: the contour, mesh, triangulation, list and collision modules report
// conditions with vyrErrSet (a code, a source text naming the reporting unit,
// and a number naming the reporting place); negative codes are failures,
// positive ones notes (1: a crossing was found).  Each thread has its own
// state (code, line, text): a report made on an OpenMP worker is seen by
// vyrErrGetCode on that worker only, so parallel reports never race and a
// module that resets, works and reads the code back sees its own result.
// Failures go to the error log when the debug marker asks for it
// (error_log.h); the work directory and temporary names are in work_dir.h.
//
// Buffers: texts longer than the fixed buffers are cut, never overrun.
#pragma once

#include <cstdio>

inline constexpr int kVyrFileTextSize = 256;  // source or message text

// The per-thread part of the state.
struct VyrErrorState {
  int code;                     // last code set (0 at start)
  int line;                     // source line number given with it
  char file[kVyrFileTextSize];  // source or message text; "EMPTY" after a reset
};

// Code 0, line 0, text "EMPTY" for the calling thread.  Returns 0.
int vyrErrReset();

// The calling thread's current code.
int vyrErrGetCode();

// Stores code, file text (null as "", cut to 255 characters) and line for the
// calling thread; when code < 0 and the debug marker is on, appends the state
// to the error log (a log that cannot be opened is skipped).  Returns 0.
int vyrErrSet(int code, const char* file, int line);

// Logs a message text as code -1 with line 0, then puts the previous code back
// (line 0 and the text stay).  Returns 0.
int vyrErrLogText(const char* text);

// Writes the calling thread's state as one log line to f and flushes it.
// Returns 0 (nothing is written for a null f).
int vyrErrWriteLine(std::FILE* f);
