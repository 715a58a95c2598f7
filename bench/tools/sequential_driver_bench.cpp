// The sequential driver with scallop-height infeed on the main road's
// height field z = 5 sin(x/7) cos(y/9) over 100 x 100 mm at about 100,000
// triangles: a ball of radius 3, lines along x over the field's boundary,
// scallop height 0.01, minimum infeed 0.05, precision 0.01.  The job file
// runs in this process, its paths taken by a recorder in place of the link
// output.  For the stepover from the slope met by the last line and for the
// probes ahead (*SCAL_MODE 2, 5 probes per line), with 1 and 8 threads, it
// prints the run's wall time, the lines emitted, lines per second, the
// probes per line, the time of the drops along the lines (the run's
// parallel part) with their speed-up of 8 threads over 1, the speed-up of
// the whole run, and whether the paths agree (a digest of every point).
//
// A plain program: sequential_driver_bench.
#include <omp.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "cycles/profile/driver/sequential_driver.h"
#include "cycles/profile/output/level_output.h"
#include "cycles/profile/profile_run.h"
#include "host_job_runs.h"
#include "support/test_models.h"

namespace {

std::string scallopJob(int mode) {
  return "*APT out.pof\n*APPROX field.stl\n*BOUNDARY field.bnd\n*TMP_DIR tmp\n"
         "*FRTYP 1\n*FRRADIUS 3\n*HORIZUSTEL 0.5\n*VERTZUSTEL 100\n"
         "*BEARBEITRICHT 2\n*LAUF 2\n*TIEF -10\n*SICHEBENE 30\n*SICHDIST 2\n"
         "*PRECISION 0.01\n*ZUSTELL_ART 2\n*SCAL_HEIGHT 0.01\n*ZUST_MIN 0.05\n"
         "*SCAL_COUNT 5\n*SCAL_MODE " +
         std::to_string(mode) + "\n";
}

// The paths of a run: how many held a point to cut, and a digest (FNV-1a)
// of their points.
struct Recorded {
  int lines = 0;
  unsigned long long digest = 1469598103934665603ull;
};
Recorded gRecorded;

int recordPath(Pline* path, LinkParams*, ModelRec*) {
  bool cuts = false;
  for (int i = 0; i < path->count && !cuts; ++i) {
    cuts = pointStatusCode(path->status[i]) != kPointGap &&
           pointStatusCode(path->status[i]) != kPointDropped;
  }
  if (!cuts) return 0;
  ++gRecorded.lines;
  const auto* b = reinterpret_cast<const unsigned char*>(path->points);
  for (std::size_t i = 0; i < sizeof(Vec3d) * static_cast<std::size_t>(path->count); ++i) {
    gRecorded.digest ^= b[i];
    gRecorded.digest *= 1099511628211ull;
  }
  return 1;
}

// One run of job.CFG in the current directory with the thread count.
struct Run {
  double seconds = -1;
  SeqDropTimes drops;
  Recorded paths;
};

Run runJob(int threads) {
  omp_set_num_threads(threads);
  gRecorded = Recorded{};
  Run run;
  seqDriverTimeDrops(&run.drops);
  const auto start = std::chrono::steady_clock::now();
  const int result = profRunCycle("job.CFG");
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  seqDriverTimeDrops(nullptr);
  if (result == 0) run.seconds = seconds;
  run.paths = gRecorded;
  return run;
}

}  // namespace

int main() {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("seq_driver_bench_" + std::to_string(getpid()));
  if (!hostjobs::writeFieldJob(dir, testmodels::benchHeightField()) || chdir(dir.c_str()) != 0) {
    std::fprintf(stderr, "cannot write the job into %s\n", dir.c_str());
    return 1;
  }
  PathEmitters recorder;
  recorder.facets = recordPath;
  recorder.triangles = recordPath;
  pathOutputSetEmitters(recorder);
  std::printf("%-22s %7s %8s %6s %9s %7s %8s %8s %8s %s\n", "stepover", "threads", "seconds",
              "lines", "lines/s", "probes", "drops s", "drops x", "run x", "output");
  for (const int mode : {0, 2}) {
    hostjobs::writeText("job.CFG", scallopJob(mode));
    Run one;
    for (const int threads : {1, 8}) {
      const Run run = runJob(threads);
      const int lines = run.paths.lines;
      if (threads == 1) one = run;
      std::printf("%-22s %7d %8.3f %6d %9.1f %7d %8.3f %8.2f %8.2f %s\n",
                  mode == 2 ? "probes ahead" : "slope of the last line", threads, run.seconds,
                  lines, lines / run.seconds, mode == 2 ? 5 : 0, run.drops.seconds,
                  one.drops.seconds / run.drops.seconds, one.seconds / run.seconds,
                  run.seconds < 0                        ? "(run failed!)"
                  : run.paths.digest == one.paths.digest ? "same"
                                                         : "(results differ!)");
    }
  }
  if (chdir("/") != 0) return 1;
  std::filesystem::remove_all(dir);
  return 0;
}
