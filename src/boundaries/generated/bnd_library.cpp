/*
 * Runs one entry point of an external boundary library per call: the library is loaded from a path
 * built from the given directory, handed the stored transformation and, for offset and outline
 * calls, the backdraft switch, then called and unloaded. The transformation and the switch are
 * process-wide values that the setters write and every call reads. A result of -1 means the
 * library or its entry point could not be found.
 */
#include "boundaries/generated/bnd_library.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstring>

namespace {

constexpr const char* kLibraryName = "libqzZbnd.so";
// A directory plus file name that does not fit in this many bytes makes bndLibraryPath fail, and
// the call then returns -1.
constexpr size_t kPathCap = 1024;

using ComputeZBoundaryFn = int (*)(const char*, double, const char*);
using OffsetBoundaryFn = int (*)(const char*, const char*, const void*, double, const char*,
                                 const char*);
using OutLineBoundaryFn = int (*)(const char*, double, const char*);
using SetTransformationFn = int (*)(double, double*, double*, double*, double*);
using AllowBackdraftFn = int (*)(int);

BndLibraryTransform gTransform{};
int gAllowBackdraft = 0;

// The library of dir, loaded, or null.
void* loadLibrary(const char* dir) {
  char path[kPathCap];
  if (bndLibraryPath(dir, path, sizeof path) != 0) return nullptr;
  // RTLD_NOW resolves every symbol at load, so a missing dependency fails here rather than during
  // the call; RTLD_LOCAL keeps the library's symbols out of later loads.
  return dlopen(path, RTLD_NOW | RTLD_LOCAL);
}

template <typename Fn>
Fn entry(void* lib, const char* name) {
  // dlsym gives null for an entry the library does not export; callers treat that as the entry
  // being absent.
  return reinterpret_cast<Fn>(dlsym(lib, name));
}

// Hands the library the stored transformation when it takes one.
void setTransformation(void* lib) {
  const auto fn = entry<SetTransformationFn>(lib, "SetTransformation");
  if (fn == nullptr) return;
  // The entry takes non-const arrays, so it gets a copy: whatever it writes there never reaches
  // the stored transformation. Its return value is ignored.
  BndLibraryTransform t = gTransform;
  fn(t.scale, t.origin, t.xAxis, t.yAxis, t.zAxis);
}

void allowBackdraft(void* lib) {
  // Only the value 1 is ever passed; with the switch off the entry is not called at all.
  if (gAllowBackdraft == 0) return;
  if (const auto fn = entry<AllowBackdraftFn>(lib, "AllowBackdraft")) fn(1);
}

// Loads the library of dir, hands it the stored transformation (and, with
// backdraft, the backdraft switch), calls its entry name through call and
// unloads it.  Without the library or its entry the library writes nothing:
// -1, whatever the transformation call gave.
template <typename Fn, typename Call>
int callEntry(const char* dir, const char* name, bool backdraft, Call call) {
  void* lib = loadLibrary(dir);
  if (lib == nullptr) return -1;
  setTransformation(lib);
  if (backdraft) allowBackdraft(lib);
  int result = -1;
  if (const auto fn = entry<Fn>(lib, name)) result = call(fn);
  // The library is closed after every call, whether or not the entry was found, so no library
  // state carries from one call to the next.
  dlclose(lib);
  return result;
}

}  // namespace

void bndLibrarySetTransform(const BndLibraryTransform& t) { gTransform = t; }

void bndDllSetAllowBackdraft(int on) { gAllowBackdraft = on; }

void bndLibraryReset() {
  gTransform = BndLibraryTransform{};
  gAllowBackdraft = 0;
}

int bndLibraryPath(const char* dir, char* out, size_t cap) {
  int n = 0;
  // A directory beginning with a blank counts as none, and the bare name is then left to dlopen's
  // own search.
  if (dir == nullptr || dir[0] == '\0' || dir[0] == ' ') {
    n = std::snprintf(out, cap, "%s", kLibraryName);
  } else {
    const size_t len = std::strlen(dir);
    // len is at least 1 here because an empty dir was handled above. "/opt/lib" and "/opt/lib/"
    // both give "/opt/lib/" followed by the name.
    const bool sep = dir[len - 1] == '/' || dir[len - 1] == '\\';
    n = std::snprintf(out, cap, "%s%s%s", dir, sep ? "" : "/", kLibraryName);
  }
  // snprintf returns the length it needed, so n >= cap means the path was cut short.
  return (n < 0 || static_cast<size_t>(n) >= cap) ? -1 : 0;
}

int bndDllComputeZBoundary(const char* dir, const char* surfaceFile, double value,
                           const char* outputFile) {
  // ComputeZBoundary is the only entry called without the backdraft switch.
  return callEntry<ComputeZBoundaryFn>(dir, "ComputeZBoundary", false,
                                       [&](auto fn) { return fn(surfaceFile, value, outputFile); });
}

int bndDllOffsetBoundary(const char* dir, const char* kfyFile, const char* file3df,
                         const void* tool, double value, const char* inputBnd,
                         const char* outputBnd) {
  return callEntry<OffsetBoundaryFn>(dir, "OffsetBoundary", true, [&](auto fn) {
    return fn(kfyFile, file3df, tool, value, inputBnd, outputBnd);
  });
}

int bndDllOutlineBoundary(const char* dir, const char* file3df, double step,
                          const char* outputBnd) {
  return callEntry<OutLineBoundaryFn>(dir, "OutLineBoundary", true,
                                      [&](auto fn) { return fn(file3df, step, outputBnd); });
}
