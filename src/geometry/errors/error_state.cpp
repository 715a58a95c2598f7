/*
 * Keeps the last reported code, line and text in a thread_local record, so each thread reads back
 * only its own reports. vyrErrSet overwrites all three and forwards negative codes to the error
 * log once vyrDebugEnabled returns 1. vyrErrLogText goes through the same path, then restores only
 * the code.
 */
#include "geometry/errors/error_state.h"

#include <cstring>

#include "geometry/errors/error_log.h"

namespace {

constexpr char kResetText[] = "EMPTY";

thread_local VyrErrorState tState = {0, 0, ""};

// Copies text into a buffer of size bytes, cutting it when longer.
void copyCut(char* out, int size, const char* text) {
  std::size_t n = std::strlen(text);
  // Keeping size - 1 characters leaves room for the terminator: a 300-character text in 256 bytes
  // keeps its first 255.
  if (n > static_cast<std::size_t>(size - 1)) n = static_cast<std::size_t>(size - 1);
  std::memcpy(out, text, n);
  out[n] = '\0';
}

}  // namespace

int vyrErrReset() {
  tState.code = 0;
  tState.line = 0;
  copyCut(tState.file, kVyrFileTextSize, kResetText);
  return 0;
}

int vyrErrGetCode() { return tState.code; }

int vyrErrSet(int code, const char* file, int line) {
  tState.line = line;
  tState.code = code;
  copyCut(tState.file, kVyrFileTextSize, file != nullptr ? file : "");
  if (code < 0 && vyrDebugEnabled() == 1) vyrLogAppend(tState.code, tState.line, tState.file);
  return 0;
}

int vyrErrLogText(const char* text) {
  const int previous = tState.code;
  vyrErrSet(-1, text, 0);
  tState.code = previous;
  return 0;
}

int vyrErrWriteLine(std::FILE* f) {
  if (f == nullptr) return 0;
  std::fprintf(f, kVyrLogFormat, tState.code, tState.line, tState.file);
  std::fflush(f);
  return 0;
}
