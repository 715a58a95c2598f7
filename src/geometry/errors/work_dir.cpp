#include "geometry/errors/work_dir.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <random>

namespace {

constexpr char kDefaultWorkDir[] = "./";
constexpr int kTempNameTries = 200;

// Guards the work directory and the name generator.
std::mutex gMutex;
char gWorkDir[kVyrWorkDirSize] = "./";

// Generator of temporary names: private, seeded once per process (again in a
// forked child, which would otherwise repeat its parent's names).
std::mt19937 gNameEngine;
pid_t gNameEnginePid = 0;

void seedNameEngineLocked() {
  const pid_t pid = getpid();
  if (gNameEnginePid == pid) return;
  std::random_device device;
  const auto now = static_cast<std::uint64_t>(
      std::chrono::high_resolution_clock::now().time_since_epoch().count());
  std::seed_seq seq{device(), device(), static_cast<unsigned>(now),
                    static_cast<unsigned>(now >> 32), static_cast<unsigned>(pid)};
  gNameEngine.seed(seq);
  gNameEnginePid = pid;
}

}  // namespace

int vyrErrSetDir(const char* dir) {
  std::lock_guard<std::mutex> lock(gMutex);
  // An empty directory would put the log and temporary files at the root.
  const char* text = (dir == nullptr || dir[0] == '\0') ? kDefaultWorkDir : dir;
  std::size_t n = std::strlen(text);
  if (n > static_cast<std::size_t>(kVyrWorkDirSize - 1)) n = kVyrWorkDirSize - 1;
  std::memcpy(gWorkDir, text, n);
  gWorkDir[n] = '\0';
  return 1;
}

std::string vyrWorkDir() {
  std::lock_guard<std::mutex> lock(gMutex);
  return std::string(gWorkDir);
}

int vyrTempFileName(char* out, const char* suffix) {
  if (out == nullptr) return 0;
  out[0] = '\0';
  std::lock_guard<std::mutex> lock(gMutex);
  seedNameEngineLocked();
  std::uniform_int_distribution<std::uint32_t> draw(1, 0x7fffffffu);
  for (int attempt = 0; attempt < kTempNameTries; ++attempt) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "%x", static_cast<unsigned>(draw(gNameEngine)));
    std::string name = std::string(gWorkDir) + "/" + hex;
    if (suffix != nullptr) name += suffix;
    if (name.size() >= static_cast<std::size_t>(kVyrNameSize)) return 0;  // would not fit out
    std::memcpy(out, name.c_str(), name.size() + 1);
    // Creating the file exclusively is what reserves the name: no other thread
    // or process sharing the directory can be handed it afterwards.
    const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      close(fd);
      return 1;
    }
    if (errno != EEXIST && errno != EINTR) return 0;  // the directory takes no new files
  }
  return 0;
}

int vyrFileExists(const char* name) {
  if (name == nullptr || name[0] == '\0') return 0;
  std::FILE* f = std::fopen(name, "r");
  if (f == nullptr) return 0;
  std::fclose(f);
  return 1;
}
