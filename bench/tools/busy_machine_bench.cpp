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
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "host_job_runs.h"
#include "support/test_models.h"

namespace {

namespace fs = std::filesystem;
using hostjobs::readText;
using hostjobs::runHostJob;
using hostjobs::stablePof;
using hostjobs::writeFieldJob;

constexpr double kBusyRatioTarget = 1.5;

// The wall time of a run of the host on job.CFG in dir with the thread
// count; negative when the run did not end with status 0.
double runJob(const fs::path& dir, int threads) { return runHostJob(dir, threads).seconds; }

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
  writeFieldJob(field, testmodels::benchHeightField());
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
