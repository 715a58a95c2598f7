/*
 * Tests pktConvexHull and pktPseudoAngle. The hull function fills a caller-sized output buffer and
 * returns the vertex count. One test checks its order on a square. Another compares it with
 * tsupport::oracleConvexHull on random sets, after rotating the oracle's ring to start at the same
 * vertex. The pseudo-angle test checks values in [0, 360) that grow with the true direction angle.
 */
#include "cycles/pocket/elements/convex_hull.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "support/polygon_oracle.h"

namespace {

TEST(ConvexHull, ASquareStartsAtItsLowerRightAndRunsCounterClockwise) {
  const std::vector<Vec2d> pts = {{0, 10}, {0, 0}, {10, 10}, {10, 0}};
  // The output buffer gets one slot more than the input count, as in the random test.
  std::vector<Vec2d> hull(pts.size() + 1);
  ASSERT_EQ(pktConvexHull(pts.data(), 4, hull.data()), 4);
  // Both (0,0) and (10,0) share the lowest y, and the hull must begin at (10,0), so a tie on y
  // goes to the larger x.
  const Vec2d expected[4] = {{10, 0}, {10, 10}, {0, 10}, {0, 0}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_DOUBLE_EQ(hull[static_cast<std::size_t>(i)].x, expected[i].x) << i;
    EXPECT_DOUBLE_EQ(hull[static_cast<std::size_t>(i)].y, expected[i].y) << i;
  }
}

TEST(ConvexHull, PseudoAngleGrowsWithTheDirectionAngle) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> ang(0.0, 2.0 * M_PI);
  std::vector<double> angles(500);
  for (double& a : angles) a = ang(rng);
  std::sort(angles.begin(), angles.end());
  const Vec2d q{3, -2};
  // Starting at -1 lets the first value, which is at least 0, pass the strict increase check.
  double last = -1.0;
  for (double a : angles) {
    // Points lie on a radius-5 circle around q, taken in sorted angle order.
    const Vec2d p{q.x + 5.0 * std::cos(a), q.y + 5.0 * std::sin(a)};
    const double pa = pktPseudoAngle(&p, &q);
    EXPECT_GE(pa, 0.0);
    EXPECT_LT(pa, 360.0);
    EXPECT_GT(pa, last) << a;
    last = pa;
  }
  // A point measured against itself yields exactly 0.
  EXPECT_EQ(pktPseudoAngle(&q, &q), 0.0);
}

// Hulls of random point sets against the independent library's hull: the
// same points in the same counter-clockwise cycle.
TEST(ConvexHull, RandomPointSetsMatchTheIndependentHull) {
  for (int seed = 1; seed <= 40; ++seed) {
    std::mt19937 rng(static_cast<unsigned>(seed));
    std::uniform_real_distribution<double> u(-50.0, 50.0);
    // Set sizes run from 10 points (seed 1) to 283 (seed 40).
    const int n = 3 + seed * 7;
    std::vector<Vec2d> pts(static_cast<std::size_t>(n));
    for (Vec2d& p : pts) p = {u(rng), u(rng)};
    const std::vector<Vec2d> ring = tsupport::oracleConvexHull(pts);
    std::vector<Vec2d> hull(static_cast<std::size_t>(n) + 1);
    const int m = pktConvexHull(pts.data(), n, hull.data());
    ASSERT_EQ(m, static_cast<int>(ring.size())) << "seed " << seed;
    // Our hull starts at the lowest point; find it in the oracle's ring.
    std::size_t k = 0;
    while (k < ring.size() && !(ring[k].x == hull[0].x && ring[k].y == hull[0].y)) ++k;
    ASSERT_LT(k, ring.size()) << "seed " << seed;
    for (int i = 0; i < m; ++i) {
      // The modulo wraps past the end of the oracle ring, so matching starts at index k.
      const Vec2d& b = ring[(k + static_cast<std::size_t>(i)) % ring.size()];
      EXPECT_EQ(hull[static_cast<std::size_t>(i)].x, b.x) << "seed " << seed << " point " << i;
      EXPECT_EQ(hull[static_cast<std::size_t>(i)].y, b.y) << "seed " << seed << " point " << i;
    }
    for (const Vec2d& p : pts) EXPECT_GE(p.y, hull[0].y - 1e-12);
  }
}

}  // namespace
