// Runs of the host program on a job directory, for the benchmarks of whole
// jobs: the files they write and read, the POF text without the lines that
// differ from run to run, and one run of the host with a thread count.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_models.h"

extern char** environ;

namespace hostjobs {

inline std::string readText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline bool writeText(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  return static_cast<bool>(out.flush());
}

// The POF text without the lines that differ between runs by nature.
inline std::string stablePof(const std::string& text) {
  std::istringstream in(text);
  std::string line, out;
  while (std::getline(in, line)) {
    if (line.rfind("0: time(", 0) == 0 || line.rfind("0: elapsed(", 0) == 0 ||
        line.rfind("0: ucid(", 0) == 0) {
      continue;
    }
    out += line + "\n";
  }
  return out;
}

// A job on a height field over 100 x 100 mm in dir: the surface as
// field.stl, a boundary around it, and job.CFG (ball of radius 3, 201 lines
// along x with a stepover of 0.5, precision 0.01, output out.pof).  False
// when a file cannot be written.
inline bool writeFieldJob(const std::filesystem::path& dir, const std::vector<Tri>& field) {
  std::filesystem::create_directories(dir / "tmp");
  return testmodels::writeBinaryStl((dir / "field.stl").string(), field) &&
         writeText(dir / "field.bnd",
                   "**BND 1\nX0 Y0 Z0\nX100 Y0 Z0\nX100 Y100 Z0\nX0 Y100 Z0\n**END\n") &&
         writeText(dir / "job.CFG",
                   "*APT out.pof\n*APPROX field.stl\n*BOUNDARY field.bnd\n*TMP_DIR tmp\n"
                   "*FRTYP 1\n*FRRADIUS 3\n*HORIZUSTEL 0.5\n*VERTZUSTEL 100\n"
                   "*BEARBEITRICHT 2\n*LAUF 2\n*TIEF -10\n*SICHEBENE 30\n*SICHDIST 2\n"
                   "*PRECISION 0.01\n*ZUSTELL_ART 1\n");
}

// What one run of the host gave: its wall time in seconds (negative when
// the run did not end with status 0), its peak resident memory in bytes and
// the processor time of all its threads (user and system) in seconds.
struct HostRun {
  double seconds;
  long peakBytes;
  double cpuSeconds = 0;
};

// Runs the host on job.CFG in dir with the thread count, its output thrown
// away; out.pof is removed first.
inline HostRun runHostJob(const std::filesystem::path& dir, int threads) {
  std::filesystem::remove(dir / "out.pof");
  const std::string host = TESSARO_HOST_PATH;
  const std::string library = std::string("TESSARO_LIBRARY=") + TESSARO_LIBRARY_PATH;
  const std::string omp = "OMP_NUM_THREADS=" + std::to_string(threads);
  std::vector<std::string> env{library, omp};
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string v = *e;
    if (v.rfind("OMP_NUM_THREADS=", 0) != 0 && v.rfind("TESSARO_LIBRARY=", 0) != 0)
      env.push_back(v);
  }
  std::vector<char*> envp;
  for (std::string& v : env) envp.push_back(v.data());
  envp.push_back(nullptr);
  std::string a0 = host, a1 = "--quiet", a2 = "-Sjob.CFG";
  char* argv[] = {a0.data(), a1.data(), a2.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, host.c_str(), &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return {-1.0, 0};
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const bool ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  const double cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                     1e-6 * static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
  return {ok ? seconds : -1.0, usage.ru_maxrss * 1024L, cpu};
}

}  // namespace hostjobs
