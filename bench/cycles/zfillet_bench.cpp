// Cost of the z fillet filter on long drop-like paths: 1,000, 10,000 and
// 100,000 points 0.1 apart over a wavy floor with a narrow groove every
// 7 mm and a gap every 2,000 points, fillet radius 3 at precision 0.01.  The
// times are fitted to n log n (the RMS column tells how well they fit): the
// profiles, envelopes and the lift must never cost quadratic time on long
// paths.  The label is a digest of the filtered path (FNV-1a over its
// points, parameters and status words): equal digests across builds show
// that a change left the output the same, bit for bit.  Counters: points in
// and out, and points per second.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>

#include "cycles/profile/filters/zfillet_filter.h"
#include "geometry/pline/pline.h"

namespace {

constexpr double kSpacing = 0.1;
constexpr double kGroovePitch = 7.0;
constexpr double kGrooveHalf = 0.8;
constexpr int kGapPitch = 2000;

double floorZ(double x) {
  double z = 2 * std::sin(x / 23.0) + 0.3 * std::cos(x / 3.1);
  const double g = std::fmod(x, kGroovePitch) - kGroovePitch / 2;
  if (std::fabs(g) < kGrooveHalf) z -= 1.5 * (kGrooveHalf - std::fabs(g));
  return z;
}

PlinePtr makePath(int n) {
  PlinePtr pl(plineNew(n, 1));
  for (int i = 0; i < n; ++i) {
    const double x = i * kSpacing;
    const Vec3d p{x, 0.01 * (i % 5), floorZ(x)};
    const Vec3d a{x, 0, p.z - 3};
    const int code = i % kGapPitch == kGapPitch - 1 ? kPointGap : kPointCut;
    plineAppend(pl.get(), x, &p, pointStatusMake(kPointKindContact, code), &a, 1);
  }
  return pl;
}

void digestBytes(std::uint64_t* h, const void* data, std::size_t size) {
  const auto* b = static_cast<const unsigned char*>(data);
  for (std::size_t i = 0; i < size; ++i) {
    *h ^= b[i];
    *h *= 1099511628211ULL;
  }
}

void BM_ZFilletFilter(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const PlinePtr source = makePath(n);
  PlinePtr work(plineNew(n, 1));
  int out = 0;
  for (auto _ : state) {
    state.PauseTiming();
    plineCopy(work.get(), source.get());
    state.ResumeTiming();
    benchmark::DoNotOptimize(plineZFilletFilter(work.get(), 3.0, 0.01));
    out = work->count;
  }
  std::uint64_t h = 14695981039346656037ULL;
  digestBytes(&h, work->points, sizeof(Vec3d) * static_cast<std::size_t>(work->count));
  digestBytes(&h, work->params, sizeof(double) * static_cast<std::size_t>(work->count));
  digestBytes(&h, work->status, sizeof(PointStatus) * static_cast<std::size_t>(work->count));
  char label[32];
  std::snprintf(label, sizeof label, "digest %016llx", static_cast<unsigned long long>(h));
  state.SetLabel(label);
  state.counters["points_in"] = n;
  state.counters["points_out"] = out;
  state.counters["points_per_s"] =
      benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate);
  state.SetComplexityN(n);
}
BENCHMARK(BM_ZFilletFilter)
    ->RangeMultiplier(10)
    ->Range(1000, 100000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oNLogN);

}  // namespace

BENCHMARK_MAIN();
