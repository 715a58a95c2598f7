// The sequential driver with scallop-height infeed on the main road's
// height field z = 5 sin(x/7) cos(y/9) over 100 x 100 mm at about 100,000
// triangles: a ball of radius 3, lines along x over the field's boundary,
// scallop height 0.01, minimum infeed 0.05, precision 0.01, run through the
// host program.  For the stepover from the slope met by the last line and
// for the probes ahead (*SCAL_MODE 2, 5 probes per line), with 1 and 8
// threads, it prints the run's wall time, the lines emitted, lines per
// second, the probes per line, the speed-up of 8 threads over 1 (the run is
// dominated by the drops along the lines and probes, which are the only
// parallel part) and whether the POF files agree.
//
// A plain program: sequential_driver_bench.
#include <cstdio>
#include <filesystem>
#include <string>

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

int countLines(const std::string& pof) {
  int n = 0;
  for (std::size_t at = pof.find("beg ctx 3dPath"); at != std::string::npos;
       at = pof.find("beg ctx 3dPath", at + 1)) {
    ++n;
  }
  return n;
}

}  // namespace

int main() {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("seq_driver_bench_" + std::to_string(getpid()));
  if (!hostjobs::writeFieldJob(dir, testmodels::benchHeightField())) {
    std::fprintf(stderr, "cannot write the job into %s\n", dir.c_str());
    return 1;
  }
  std::printf("%-22s %7s %8s %6s %9s %7s %8s %s\n", "stepover", "threads", "seconds", "lines",
              "lines/s", "probes", "speed-up", "output");
  for (const int mode : {0, 2}) {
    hostjobs::writeText(dir / "job.CFG", scallopJob(mode));
    double one = 0;
    std::string first;
    for (const int threads : {1, 8}) {
      const hostjobs::HostRun run = hostjobs::runHostJob(dir, threads);
      const std::string pof = hostjobs::stablePof(hostjobs::readText(dir / "out.pof"));
      const int lines = countLines(pof);
      if (threads == 1) {
        one = run.seconds;
        first = pof;
      }
      std::printf("%-22s %7d %8.3f %6d %9.1f %7d %8.2f %s\n",
                  mode == 2 ? "probes ahead" : "slope of the last line", threads, run.seconds,
                  lines, lines / run.seconds, mode == 2 ? 5 : 0, one / run.seconds,
                  run.seconds < 0 ? "(run failed!)"
                  : pof == first  ? "same"
                                  : "(results differ!)");
    }
  }
  std::filesystem::remove_all(dir);
  return 0;
}
