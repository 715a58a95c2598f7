// A recording double of the boundary library for the client's tests, built
// as "libqzZbnd.so" in directories of its own.  Every load, unload and call
// is appended as one line to the file named by TESSARO_BND_DOUBLE_LOG:
//   load | unload
//   SetTransformation <scale> <origin x y z>
//   AllowBackdraft <on>
//   ComputeZBoundary <3df> <value> <out>
//   OffsetBoundary <kfy> <3df> <tool radius> <value> <in> <out>
//   OutLineBoundary <3df> <step> <out>
// The main entry points return TESSARO_BND_DOUBLE_RESULT (1 when unset) and,
// when that is positive, write a square boundary from (0, 0) to (10, 10) to
// their output file.  SetTransformation returns 7, a count that no call may
// take for its own.  Built with BND_DOUBLE_NO_MAIN it exports only
// SetTransformation and AllowBackdraft.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#define BND_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

void logLine(const char* format, ...) __attribute__((format(printf, 1, 2)));

void logLine(const char* format, ...) {
  const char* path = std::getenv("TESSARO_BND_DOUBLE_LOG");
  if (path == nullptr) return;
  std::FILE* f = std::fopen(path, "a");
  if (f == nullptr) return;
  va_list args;
  va_start(args, format);
  std::vfprintf(f, format, args);
  va_end(args);
  std::fputc('\n', f);
  std::fclose(f);
}

__attribute__((constructor)) void onLoad() { logLine("load"); }
__attribute__((destructor)) void onUnload() { logLine("unload"); }

#ifndef BND_DOUBLE_NO_MAIN
const char* text(const char* s) { return s != nullptr ? s : "(null)"; }

int cannedResult(const char* out) {
  const char* r = std::getenv("TESSARO_BND_DOUBLE_RESULT");
  const int result = r != nullptr ? std::atoi(r) : 1;
  if (result > 0 && out != nullptr) {
    if (std::FILE* f = std::fopen(out, "w")) {
      std::fputs("**BND 1\nX0 Y0 Z0\nX10 Y0 Z0\nX10 Y10 Z0\nX0 Y10 Z0\nX0 Y0 Z0\n**END\n", f);
      std::fclose(f);
    }
  }
  return result;
}
#endif

}  // namespace

BND_EXPORT int SetTransformation(double scale, double* origin, double* /*xAxis*/, double* /*yAxis*/,
                                 double* /*zAxis*/) {
  logLine("SetTransformation %g %g %g %g", scale, origin[0], origin[1], origin[2]);
  return 7;
}

BND_EXPORT int AllowBackdraft(int on) {
  logLine("AllowBackdraft %d", on);
  return 1;
}

#ifndef BND_DOUBLE_NO_MAIN
BND_EXPORT int ComputeZBoundary(const char* file3df, double value, const char* out) {
  logLine("ComputeZBoundary %s %g %s", text(file3df), value, text(out));
  return cannedResult(out);
}

// The tool's radius is its second field, after a 16-bit type.
struct ToolHead {
  short type;
  double radius;
};

BND_EXPORT int OffsetBoundary(const char* kfy, const char* file3df, const void* tool, double value,
                              const char* in, const char* out) {
  const double radius = tool != nullptr ? static_cast<const ToolHead*>(tool)->radius : -1;
  logLine("OffsetBoundary %s %s %g %g %s %s", text(kfy), text(file3df), radius, value, text(in),
          text(out));
  return cannedResult(out);
}

BND_EXPORT int OutLineBoundary(const char* file3df, double step, const char* out) {
  logLine("OutLineBoundary %s %g %s", text(file3df), step, text(out));
  return cannedResult(out);
}
#endif
