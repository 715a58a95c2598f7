// Whole jobs through the host program on an idle and on a busy machine: the
// README's sample job and a job on a height field of 100,000 triangles (ball
// of radius 3, 201 lines along x with a stepover of 0.5, precision 0.01), each
// run with one thread and with every thread (OMP_NUM_THREADS), first on the
// idle machine, then while one busy-loop process per processor keeps every
// core busy (the program starts and ends them itself).  It prints the median
// wall time of each case, the ratio of every thread over one thread, whether
// the busy ratio stays at or below 1.5, and whether the POF files of the two
// thread counts are the same.
//
// A plain program: busy_machine_bench [runs per case, default 3].
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_models.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr double kBusyRatioTarget = 1.5;

std::string readText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool writeText(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  return static_cast<bool>(out.flush());
}

// The POF text without the lines that differ between runs by nature.
std::string stablePof(const std::string& text) {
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

// Runs the host on job.CFG in dir with the thread count; the wall time in
// seconds, or a negative value when the run did not end with status 0.
double runJob(const fs::path& dir, int threads) {
  fs::remove(dir / "out.pof");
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
  if (spawned != 0) return -1.0;
  int status = 0;
  waitpid(pid, &status, 0);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? seconds : -1.0;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? -1.0 : v[v.size() / 2];
}

// One busy-loop process per processor, ended by the destructor.
class BusyLoops {
 public:
  explicit BusyLoops(int count) {
    for (int i = 0; i < count; ++i) {
      const pid_t pid = fork();
      if (pid == 0) {
        volatile unsigned long spin = 0;
        for (;;) spin = spin + 1;
      }
      if (pid > 0) pids_.push_back(pid);
    }
  }
  ~BusyLoops() {
    for (const pid_t pid : pids_) kill(pid, SIGKILL);
    for (const pid_t pid : pids_) waitpid(pid, nullptr, 0);
  }
  BusyLoops(const BusyLoops&) = delete;
  BusyLoops& operator=(const BusyLoops&) = delete;

 private:
  std::vector<pid_t> pids_;
};

struct Job {
  const char* name;
  fs::path dir;
};

// Writes the two jobs under root.
std::vector<Job> makeJobs(const fs::path& root) {
  std::vector<Job> jobs;
  const fs::path sample = root / "sample";
  fs::create_directories(sample);
  for (const auto& e :
       fs::directory_iterator(fs::path(TESSARO_SOURCE_DIR) / "examples/profile_job")) {
    fs::copy_file(e.path(), sample / e.path().filename());
  }
  jobs.push_back({"sample (5,760 triangles, 141 lines)", sample});

  const fs::path field = root / "field100k";
  fs::create_directories(field / "tmp");
  testmodels::writeBinaryStl((field / "field.stl").string(), testmodels::benchHeightField());
  writeText(field / "field.bnd",
            "**BND 1\nX0 Y0 Z0\nX100 Y0 Z0\nX100 Y100 Z0\nX0 Y100 Z0\n**END\n");
  writeText(field / "job.CFG",
            "*APT out.pof\n*APPROX field.stl\n*BOUNDARY field.bnd\n*TMP_DIR tmp\n*FRTYP 1\n"
            "*FRRADIUS 3\n*HORIZUSTEL 0.5\n*VERTZUSTEL 100\n*BEARBEITRICHT 2\n*LAUF 2\n"
            "*TIEF -10\n*SICHEBENE 30\n*SICHDIST 2\n*PRECISION 0.01\n*ZUSTELL_ART 1\n");
  jobs.push_back({"height field (100,000 triangles, 201 lines)", field});
  return jobs;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  const int cpus = std::max(1, static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN)));
  const fs::path root =
      fs::temp_directory_path() / ("busy_machine_bench." + std::to_string(getpid()));
  fs::create_directories(root);
  const std::vector<Job> jobs = makeJobs(root);
  std::printf("%d processors, %d runs per case (median wall seconds)\n", cpus, runs);
  std::printf("%-46s %-5s %9s %9s %7s %s\n", "job", "load", "1 thread", "all", "ratio", "");
  bool same = true;
  for (const bool busy : {false, true}) {
    const BusyLoops loops(busy ? cpus : 0);
    for (const Job& job : jobs) {
      double t[2];
      std::string pof[2];
      for (int k = 0; k < 2; ++k) {
        std::vector<double> times;
        for (int r = 0; r < runs; ++r) times.push_back(runJob(job.dir, k == 0 ? 1 : cpus));
        t[k] = *std::min_element(times.begin(), times.end()) < 0 ? -1.0 : median(times);
        pof[k] = stablePof(readText(job.dir / "out.pof"));
      }
      same = same && pof[0] == pof[1] && !pof[0].empty();
      const double ratio = t[1] / t[0];
      std::printf(
          "%-46s %-5s %9.3f %9.3f %7.2f %s\n", job.name, busy ? "busy" : "idle", t[0], t[1], ratio,
          t[0] < 0 || t[1] < 0 ? "(a run failed)"
          : busy ? (ratio <= kBusyRatioTarget ? "(target <= 1.5: met)" : "(target <= 1.5: not met)")
                 : "");
    }
  }
  std::printf("POF of 1 thread and of %d threads: %s\n", cpus, same ? "the same" : "DIFFERENT");
  fs::remove_all(root);
  return same ? 0 : 1;
}
