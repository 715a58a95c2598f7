// A whole job through the host program on a dense mesh: the height field
// z = 5 sin(x/7) cos(y/9) over 100 x 100 mm at about 100,000, 1,000,000 and
// 4,000,000 triangles (ball of radius 3, 201 lines along x, stepover 0.5,
// precision 0.01), each run with every thread count asked for.  Per field
// and thread count it prints the median wall time, the median processor
// time (all threads, user and system) and that time per output position
// (per position line of the POF), the peak resident memory of the host and
// the bytes per triangle above an empty job (the same job on a field of two
// triangles, with the same thread count), and a digest of the POF (its lines that do not differ
// from run to run).  Then the measures against their targets: processor time per position at 1M
// over that at 100k (at most 4) and at 4M over that at 1M (at most 2), at most 150 bytes per
// triangle at 1M and 4M, and with 1 and 8 threads among the counts the wall-time gain at 1M (at
// least 5).  The digests are what a change that must keep the paths bit-identical compares; they
// must not depend on the thread count.
//
// A plain program: dense_job_bench [runs per field, default 3] [thread
// counts, comma-separated, default 1] [largest field in triangles, default
// 4000000].
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "host_job_runs.h"
#include "support/test_models.h"

namespace {

namespace fs = std::filesystem;

constexpr double kPerPositionGrowth1M = 4.0;  // 1M over 100k
constexpr double kPerPositionGrowth4M = 2.0;  // 4M over 1M
constexpr double kBytesPerTriangle = 150.0;
constexpr double kGain1M = 5.0;  // 8 threads against 1 at 1M

struct FieldRun {
  long triangles = 0;
  int threads = 1;
  double seconds = -1.0;
  double cpuSeconds = 0.0;
  long positions = 0;
  long peakBytes = 0;
  std::size_t digest = 0;
};

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// The position lines of a POF.
long positionLines(const std::string& pof) {
  std::istringstream in(pof);
  std::string line;
  long n = 0;
  while (std::getline(in, line)) n += line.rfind("31: ", 0) == 0 ? 1 : 0;
  return n;
}

// The job on the field of side n (2 n^2 triangles) run runs times with each
// thread count.
std::vector<FieldRun> runField(const fs::path& dir, int n, int runs,
                               const std::vector<int>& threadCounts) {
  std::vector<FieldRun> out;
  std::vector<Tri> field = testmodels::heightField(
      [](double x, double y) { return 5.0 * std::sin(x / 7.0) * std::cos(y / 9.0); }, 0.0, 100.0,
      0.0, 100.0, n, n);
  const long triangles = static_cast<long>(field.size());
  const bool written = hostjobs::writeFieldJob(dir, field);
  field = std::vector<Tri>();
  for (const int threads : threadCounts) {
    FieldRun f;
    f.triangles = triangles;
    f.threads = threads;
    if (!written) {
      out.push_back(f);
      continue;
    }
    std::vector<double> wall, cpu;
    bool failed = false;
    for (int r = 0; r < runs && !failed; ++r) {
      const hostjobs::HostRun run = hostjobs::runHostJob(dir, threads);
      failed = run.seconds < 0.0;
      wall.push_back(run.seconds);
      cpu.push_back(run.cpuSeconds);
      f.peakBytes = std::max(f.peakBytes, run.peakBytes);
    }
    if (!failed) {
      f.seconds = median(wall);
      f.cpuSeconds = median(cpu);
      const std::string pof = hostjobs::readText(dir / "out.pof");
      f.positions = positionLines(pof);
      f.digest = std::hash<std::string>()(hostjobs::stablePof(pof));
    }
    out.push_back(f);
  }
  return out;
}

std::vector<int> parseCounts(const char* text) {
  std::vector<int> counts;
  std::istringstream in(text);
  std::string item;
  while (std::getline(in, item, ',')) counts.push_back(std::max(1, std::atoi(item.c_str())));
  if (counts.empty()) counts.push_back(1);
  return counts;
}

const char* verdict(bool met) { return met ? "met" : "not met"; }

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  const std::vector<int> threadCounts = parseCounts(argc > 2 ? argv[2] : "1");
  const long largest = argc > 3 ? std::atol(argv[3]) : 4000000L;
  const fs::path root = fs::temp_directory_path() / ("dense_job_bench." + std::to_string(getpid()));
  std::printf("%d runs per field and thread count (medians; peak memory of the host)\n", runs);
  std::printf("%10s %7s %8s %8s %8s %9s %10s %9s  %s\n", "triangles", "threads", "wall s", "cpu s",
              "positions", "cpu us/pos", "peak KiB", "bytes/tri", "POF digest");
  // The empty job first: its peak with the same thread count is what every
  // field's peak is taken over.
  std::vector<std::vector<FieldRun>> fields;
  std::vector<long> emptyPeak(threadCounts.size(), 0);
  bool failed = false;
  for (const int n : {1, 224, 707, 1414}) {
    if (2L * n * n > largest) break;
    const fs::path dir = root / ("field" + std::to_string(n));
    fields.push_back(runField(dir, n, runs, threadCounts));
    fs::remove_all(dir);
    for (std::size_t t = 0; t < fields.back().size(); ++t) {
      const FieldRun& f = fields.back()[t];
      failed = failed || f.seconds < 0.0;
      if (n == 1) emptyPeak[t] = f.peakBytes;
      const double perPosition = f.positions > 0 ? 1e6 * f.cpuSeconds / f.positions : 0.0;
      const double bytes = static_cast<double>(f.peakBytes - emptyPeak[t]) / f.triangles;
      std::printf("%10ld %7d %8.3f %8.3f %8ld %9.1f %10ld %9.1f  %016zx%s\n", f.triangles,
                  f.threads, f.seconds, f.cpuSeconds, f.positions, perPosition, f.peakBytes / 1024,
                  n == 1 ? 0.0 : bytes, f.digest, f.seconds < 0.0 ? " (a run failed)" : "");
    }
  }
  fs::remove_all(root);
  if (failed) return 1;
  // Measures of the first thread count, field by field.
  const auto perPosition = [&](std::size_t field) {
    const FieldRun& f = fields[field][0];
    return f.cpuSeconds / static_cast<double>(std::max(f.positions, 1L));
  };
  if (fields.size() > 2) {
    const double g = perPosition(2) / perPosition(1);
    std::printf("cpu per position, 1M / 100k: %.2f (target <= %.0f: %s)\n", g, kPerPositionGrowth1M,
                verdict(g <= kPerPositionGrowth1M));
  }
  if (fields.size() > 3) {
    const double g = perPosition(3) / perPosition(2);
    std::printf("cpu per position, 4M / 1M: %.2f (target <= %.0f: %s)\n", g, kPerPositionGrowth4M,
                verdict(g <= kPerPositionGrowth4M));
  }
  for (std::size_t k = 2; k < fields.size(); ++k) {
    double bytes = 0.0;
    for (std::size_t t = 0; t < fields[k].size(); ++t) {
      const double b = static_cast<double>(fields[k][t].peakBytes - emptyPeak[t]);
      bytes = std::max(bytes, b / static_cast<double>(fields[k][t].triangles));
    }
    std::printf(
        "bytes per triangle over the empty job at %ld, most of the thread counts: "
        "%.1f (target <= %.0f: %s)\n",
        fields[k][0].triangles, bytes, kBytesPerTriangle, verdict(bytes <= kBytesPerTriangle));
  }
  const auto at = [&](int threads) -> const FieldRun* {
    if (fields.size() < 3) return nullptr;
    for (const FieldRun& f : fields[2]) {
      if (f.threads == threads) return &f;
    }
    return nullptr;
  };
  if (const FieldRun* one = at(1), *eight = at(8); one != nullptr && eight != nullptr) {
    const double gain = one->seconds / eight->seconds;
    std::printf("1M wall time, 1 thread / 8 threads: %.2f (target >= %.0f: %s)\n", gain, kGain1M,
                verdict(gain >= kGain1M));
  }
  for (const auto& rows : fields) {
    for (const FieldRun& f : rows) {
      if (f.digest != rows[0].digest) {
        std::printf("digests differ between thread counts at %ld triangles\n", f.triangles);
        return 1;
      }
    }
  }
  return 0;
}
