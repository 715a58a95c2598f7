// The chord filter of a long path inside a task team walks the path in
// pieces at once; the marks must be those of the walk in one piece.
#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <random>
#include <vector>

#include "base/parallel_team.h"
#include "geometry/pline/filters/pline_reduce.h"
#include "support/test_plines.h"

namespace {

using tsupport::plineCodes;
using tsupport::PlinePtr;
using tsupport::plineThrough;

struct NoisyPath {
  std::vector<Vec3d> points;
  std::vector<PointStatus> status;
  PlineMoveBudget budget;
};

// A wavy path with noise about the size of the tolerance, so that whether a
// point goes depends on which point before it was kept: straight stretches
// (first-pass drops), gaps, special points, points of kind 100, bridged and
// already dropped points, and moves measured, unmeasured and spent (fixed
// seed).
NoisyPath noisyPath(int n, unsigned seed) {
  std::mt19937 rng(seed);
  std::normal_distribution<double> noise(0.0, 0.0008);
  std::uniform_int_distribution<int> pick(0, 999);
  NoisyPath p;
  for (int i = 0; i < n; ++i) {
    const double s = 0.01 * i;
    const bool straight = (i / 500) % 4 == 1;
    p.points.push_back({s, straight ? 0.0 : std::sin(s) + noise(rng), 0.2 * std::cos(s / 3)});
    const int r = pick(rng);
    p.status.push_back(pointStatusMake(r < 990 && r >= 5 ? kPointKindContact : kPointKindApart,
                                       r < 2    ? kPointGap
                                       : r < 4  ? kPointSpecial
                                       : r < 30 ? kPointBridged
                                       : r < 40 ? kPointDropped
                                                : kPointCut));
  }
  p.budget.precision = 0.01;
  for (int i = 0; i + 1 < n; ++i) {
    const int r = pick(rng);
    p.budget.moves.push_back(r < 300   ? PlineMoveDeviation{}
                             : r < 320 ? PlineMoveDeviation{0.02, 0.02}
                                       : PlineMoveDeviation{0.004, 0.003});
  }
  return p;
}

// The marks of the chord filter run on a task team of `threads` threads
// (1: no team).
std::vector<int> reducedOnTeam(const NoisyPath& path, int threads, double maxLen, double tol) {
  PlinePtr pl = plineThrough(path.points, path.status);
  const int saved = omp_get_max_threads();
  omp_set_num_threads(threads);
  parallelTaskTeam(1LL << 30, 1, [&] { plineReduceWithin(pl.get(), maxLen, tol, &path.budget); });
  omp_set_num_threads(saved);
  return plineCodes(pl.get());
}

TEST(ChordFilterInPieces, MarksAreThoseOfOneWalkForAnyTeam) {
  plineReduceSetMode(kPlineReduceChord);
  struct Case {
    int points;
    double maxLen;
    double tol;
  };
  // Two pieces at least (a piece is a few thousand points), up to dozens.
  for (const Case c :
       {Case{9000, 1.0, 0.001}, Case{40000, 0.3, 0.002}, Case{120000, 2.0, 0.0015}}) {
    const NoisyPath path = noisyPath(c.points, static_cast<unsigned>(c.points));
    const std::vector<int> one = reducedOnTeam(path, 1, c.maxLen, c.tol);
    int dropped = 0;
    for (int code : one) dropped += code == kPointDropped ? 1 : 0;
    // Most points go and many stay: the pieces start after dropped points
    // and kept ones.
    ASSERT_GT(dropped, c.points / 4) << c.points;
    ASSERT_LT(dropped, c.points * 9 / 10) << c.points;
    for (int threads : {3, 8}) {
      EXPECT_EQ(reducedOnTeam(path, threads, c.maxLen, c.tol), one)
          << c.points << " points, " << threads << " threads";
    }
  }
}

}  // namespace
