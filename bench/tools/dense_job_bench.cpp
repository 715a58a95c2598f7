// A whole job through the host program on a dense mesh: the height field
// z = 5 sin(x/7) cos(y/9) over 100 x 100 mm at about 100,000 and 1,000,000
// triangles (ball of radius 3, 201 lines along x, stepover 0.5, precision
// 0.01), each run with one thread.  It prints per field the median wall
// time, the peak resident memory of the host (KiB, and bytes per triangle),
// and a digest of the POF (its lines that do not differ from run to run),
// then the ratio of the 1,000,000-triangle time over the 100,000-triangle
// time against its target of 6.  The digests are what a change that must
// keep the paths bit-identical compares.
//
// A plain program: dense_job_bench [runs per field, default 3] [threads,
// default 1].
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "host_job_runs.h"
#include "support/test_models.h"

namespace {

namespace fs = std::filesystem;

constexpr double kRatioTarget = 6.0;

struct FieldRun {
  long triangles;
  double seconds;
  long peakBytes;
  std::size_t digest;
};

FieldRun runField(const fs::path& dir, int n, int runs, int threads) {
  const std::vector<Tri> field = testmodels::heightField(
      [](double x, double y) { return 5.0 * std::sin(x / 7.0) * std::cos(y / 9.0); }, 0.0, 100.0,
      0.0, 100.0, n, n);
  FieldRun out{static_cast<long>(field.size()), -1.0, 0, 0};
  if (!hostjobs::writeFieldJob(dir, field)) return out;
  std::vector<double> times;
  long peak = 0;
  for (int r = 0; r < runs; ++r) {
    const hostjobs::HostRun run = hostjobs::runHostJob(dir, threads);
    if (run.seconds < 0.0) return out;
    times.push_back(run.seconds);
    peak = std::max(peak, run.peakBytes);
  }
  std::sort(times.begin(), times.end());
  out.seconds = times[times.size() / 2];
  out.peakBytes = peak;
  out.digest = std::hash<std::string>()(hostjobs::stablePof(hostjobs::readText(dir / "out.pof")));
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  const int threads = argc > 2 ? std::max(1, std::atoi(argv[2])) : 1;
  const fs::path root = fs::temp_directory_path() / ("dense_job_bench." + std::to_string(getpid()));
  std::printf("%d threads, %d runs per field (median wall seconds, peak memory of the host)\n",
              threads, runs);
  std::printf("%10s %9s %10s %10s  %s\n", "triangles", "seconds", "peak KiB", "bytes/tri",
              "POF digest");
  std::vector<FieldRun> fields;
  for (const int n : {224, 707}) {
    const fs::path dir = root / ("field" + std::to_string(n));
    fields.push_back(runField(dir, n, runs, threads));
    const FieldRun& f = fields.back();
    std::printf("%10ld %9.3f %10ld %10.1f  %016zx%s\n", f.triangles, f.seconds, f.peakBytes / 1024,
                static_cast<double>(f.peakBytes) / static_cast<double>(f.triangles), f.digest,
                f.seconds < 0.0 ? " (a run failed)" : "");
    fs::remove_all(dir);
  }
  fs::remove_all(root);
  const FieldRun& small = fields[0];
  const FieldRun& large = fields[1];
  if (small.seconds < 0.0 || large.seconds < 0.0) return 1;
  const double ratio = large.seconds / small.seconds;
  std::printf("1M / 100k time: %.2f (target <= %.0f: %s)\n", ratio, kRatioTarget,
              ratio <= kRatioTarget ? "met" : "not met");
  return 0;
}
