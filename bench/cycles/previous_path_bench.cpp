// Infeed kind 4 on the benchmark hemisphere (radius 40 on a plate of half
// width 60, about 100,000 triangles; ball of radius 3): concentric guide
// circles from radius 8 outward, every path dropped along its circle and
// moved to the 3D stepover of 1 from the path before it.  Prints paths per
// second, the time of the partner pass and of the refinement passes at 1 and
// 8 threads with their speed-ups, and a digest of every finished path, which
// must not change with the thread count or a change made for speed.
//
// A plain program: previous_path_bench.
#include <omp.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "cycles/profile/infeeds/previous_path.h"
#include "geometry/curves/curve.h"
#include "model/contact/contact_settings.h"
#include "model/drop/curve/drop_along_curve.h"
#include "support/test_models.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr double kStepover = 1.0;
constexpr double kFirstRadius = 8.0;
constexpr int kPaths = 40;

// FNV-1a over bytes.
void digestBytes(unsigned long long* h, const void* data, std::size_t size) {
  const auto* b = static_cast<const unsigned char*>(data);
  for (std::size_t i = 0; i < size; ++i) {
    *h ^= b[i];
    *h *= 1099511628211ull;
  }
}

CurveRecPtr circle(double r) {
  const int n = static_cast<int>(2.0 * M_PI * r);
  CurveRecPtr c(curveNewOwned(n + 1, kCurveKindPolyline, false));
  for (int k = 0; k <= n; ++k) {
    const double a = 2.0 * M_PI * k / n;
    c->points[k] = {r * std::cos(a), r * std::sin(a)};
  }
  curveUpdateLengths(c.get());
  return c;
}

struct Run {
  double seconds = 0;
  BlendTimes times;
  long long points = 0;
  unsigned long long digest = 1469598103934665603ull;
};

Run runPaths(ModelRec* model, int threads) {
  omp_set_num_threads(threads);
  contactSettingsReset();
  Run run;
  Pline* prev = nullptr;
  const Clock::time_point start = Clock::now();
  for (int k = 0; k < kPaths; ++k) {
    CurveRecPtr guide = circle(kFirstRadius + k * kStepover);
    model->guideCurve = guide.get();
    Pline* path = plineNew(1000, 1);
    if (contactDropAlongCurve(model, path) != 1) {
      std::fprintf(stderr, "drop failed\n");
      std::exit(1);
    }
    if (prev != nullptr && blendToPreviousPath(model, path, prev, kStepover, &run.times) != 1) {
      std::fprintf(stderr, "blend failed\n");
      std::exit(1);
    }
    const auto n = static_cast<std::size_t>(path->count);
    digestBytes(&run.digest, path->points, n * sizeof(Vec3d));
    digestBytes(&run.digest, path->status, n * sizeof(PointStatus));
    run.points += path->count;
    plineFree(prev);
    prev = path;
    model->guideCurve = nullptr;
  }
  plineFree(prev);
  run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return run;
}

}  // namespace

int main(int argc, char** argv) {
  testmodels::TestModel tm(testmodels::benchHemisphereOnPlate(), kModelKindFacets,
                           testmodels::ballTool(3.0));
  tm.buildGrid();
  tm.enableCandidates();
  std::printf("infeed kind 4 on the hemisphere: %d paths, stepover %.1f, %d processors\n", kPaths,
              kStepover, omp_get_num_procs());
  // With a thread count the paths are made with that count only (for
  // counting instructions with perf stat).
  if (argc > 1) {
    const Run r = runPaths(tm.model(), std::atoi(argv[1]));
    std::printf(
        "%s threads: %.2f s, partner pass %.3f s, refinement passes %.3f s, digest %016llx\n",
        argv[1], r.seconds, r.times.partners, r.times.refinement, r.digest);
    return 0;
  }
  const Run one = runPaths(tm.model(), 1);
  const Run eight = runPaths(tm.model(), 8);
  for (const Run* r : {&one, &eight}) {
    std::printf(
        "%d thread%s: %.2f s, %.1f paths/s, %lld points, partner pass %.3f s, refinement "
        "passes %.3f s, digest %016llx\n",
        r == &one ? 1 : 8, r == &one ? "" : "s", r->seconds, kPaths / r->seconds, r->points,
        r->times.partners, r->times.refinement, r->digest);
  }
  std::printf("speed-up 1 -> 8 threads: partner pass %.2fx, refinement passes %.2fx\n",
              one.times.partners / eight.times.partners,
              one.times.refinement / eight.times.refinement);
  std::printf(
      "refinement: %lld passes, %.1f gaps per pass, %lld passes on a team (a team needs %d gaps "
      "per thread)\n",
      eight.times.passes,
      eight.times.passes > 0 ? static_cast<double>(eight.times.gaps) / eight.times.passes : 0.0,
      eight.times.teamPasses, kBlendPointsPerThread);
  if (one.digest != eight.digest) {
    std::printf("digests differ between 1 and 8 threads\n");
    return 1;
  }
  return 0;
}
