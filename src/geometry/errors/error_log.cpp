/*
 * Appends failure lines to vyrerrno.txt in the work directory and decides, once per process,
 * whether that log is on. vyrDebugEnabled runs readMarker through call_once, which sets the atomic
 * gDebugOn when a marker piece holds both "DEBUG" and "1"; later calls only read the flag.
 * vyrLogAppend holds gLogMutex while it opens, writes one kVyrLogFormat line, flushes and closes,
 * so no handle stays open between appends.
 */
#include "geometry/errors/error_log.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "base/files/output_files.h"
#include "geometry/errors/work_dir.h"

namespace {

constexpr char kErrorLogName[] = "/vyrerrno.txt";
constexpr char kMarkerName[] = "/vyrdebug.info";
constexpr char kMarkerEnv[] = "TESSARO_VYRDEBUG";
// The marker is read in pieces of at most this many characters.
constexpr int kMarkerPiece = 49;

// Serialises the log appends.
std::mutex gLogMutex;

std::once_flag gMarkerOnce;
std::atomic<int> gDebugOn{0};

void readMarker() {
  const char* env = std::getenv(kMarkerEnv);
  const std::string path =
      (env != nullptr && env[0] != '\0') ? std::string(env) : vyrWorkDir() + kMarkerName;
  std::FILE* f = std::fopen(path.c_str(), "r");
  if (f == nullptr) return;
  char piece[kMarkerPiece + 1];
  // "DEBUG" and "1" must fall in the same 49-character piece, so a long line split between them
  // does not switch the log on.
  while (std::fgets(piece, sizeof piece, f) != nullptr) {
    if (std::strstr(piece, "DEBUG") != nullptr && std::strchr(piece, '1') != nullptr) {
      gDebugOn.store(1);
      break;
    }
  }
  std::fclose(f);
}

}  // namespace

int vyrDebugEnabled() {
  std::call_once(gMarkerOnce, readMarker);
  return gDebugOn.load();
}

void vyrLogAppend(int code, int line, const char* file) {
  std::lock_guard<std::mutex> lock(gLogMutex);
  const std::string path = vyrWorkDir() + kErrorLogName;
  std::FILE* f = fileOpenLog(path.c_str());
  if (f == nullptr) return;  // logging never fails visibly
  std::fprintf(f, kVyrLogFormat, code, line, file);
  std::fflush(f);
  std::fclose(f);
}
