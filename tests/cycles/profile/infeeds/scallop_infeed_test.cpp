/*
 * Checks the scallop infeed in four ways: the closed-form step from a wall slope, the step read
 * off probe paths, the step probed over a height-field model ahead of a guide line, and where
 * probe lines go across a boundary's inside intervals. Each case is checked against a value the
 * test works out from the ball radius r and the scallop height h. The flat-ground stepover used
 * throughout is 2*sqrt(2rh - h²). Plines and curves are held by the support helpers' smart
 * pointers, and the probe set is released with scallopProbeFree.
 */
#include "cycles/profile/infeeds/scallop_infeed.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "support/test_models.h"
#include "support/test_plines.h"

namespace {

// The expected step is 2*c*sqrt(2rh - h²); with h 0.1 and r 5 that is 2*c*sqrt(0.99). When it
// falls below m, the step is m and the result is 1. This happens in the second row (1.98997 < 2)
// and whenever h or c is 0.
TEST(ScallopInfeed, StepFromSlopeFollowsTheClosedFormAndNeverGoesBelowTheMinimum) {
  const struct {
    double h, m, c, r;
    double step;
    int result;
  } rows[] = {
      {0.1, 0.05, 1.0, 5, 2 * std::sqrt(0.99), 0},  // 1.98997
      {0.1, 2.0, 1.0, 5, 2.0, 1},                   // the minimum infeed wins
      {0.1, 0.05, 0.5, 5, std::sqrt(0.99), 0},      // a slope shortens the step
      {0.0, 0.05, 1.0, 5, 0.05, 1},                 // no scallop: no root
      {0.1, 0.05, 0.0, 5, 0.05, 1},                 // a vertical wall
  };
  for (const auto& row : rows) {
    // Starts at -1 so every row proves the step is written, including the rows that fall back to
    // m.
    double step = -1;
    EXPECT_EQ(scallopStepFromSlope(row.h, row.m, row.c, row.r, &step), row.result) << row.c;
    EXPECT_NEAR(step, row.step, 1e-12) << row.h << " " << row.m << " " << row.c;
  }
}

using tsupport::PlinePtr;
using tsupport::plineThrough;

// A straight probe path of n points m apart in plan, rising by dz per point.
PlinePtr probePath(int n, double m, double dz) {
  std::vector<Vec3d> pts;
  for (int i = 0; i < n; ++i) pts.push_back({0, m * i, dz * i});
  return plineThrough(pts);
}

TEST(ScallopInfeed, ProbePathsStopAtTheShortestPathAContactChangeOrTheAllowedStep) {
  const double r = 3;
  const double h = 0.05;
  const double m = 0.1;
  // With r 3 and h 0.05 this is 2*sqrt(0.2975), about 1.0909.
  const double flat = 2 * std::sqrt(2 * r * h - h * h);  // 1.0909
  PlinePtr longPath = probePath(40, m, 0);
  PlinePtr shortPath = probePath(4, m, 0);
  PlinePtr steep = probePath(40, m, m);  // 45 degrees: ratio 1 / sqrt(2)
  std::vector<Vec3d> gapPts;
  for (int i = 0; i < 40; ++i) gapPts.push_back({0, m * i, 0});
  std::vector<PointStatus> gapStatus(40, pointStatusMake(kPointKindContact, kPointCut));
  // Point 6 becomes a gap, so the "leaving" row expects the step to stop at 6*m = 0.6.
  gapStatus[6] = pointStatusMake(kPointKindContact, kPointGap);
  PlinePtr leaving = plineThrough(gapPts, gapStatus);

  // Flat: floor(10.909)*0.1 = 1.0. Slope: 1.0909/sqrt(2) is about 0.7714, which gives 0.7. The
  // 1e-5 lets a step lying exactly on the limit count.
  const struct {
    const char* name;
    std::vector<const Pline*> paths;
    double step;
  } rows[] = {
      // On flat ground the step grows by m up to the flat-ground stepover.
      {"flat", {longPath.get()}, std::floor((flat + 1e-5) / m) * m},
      // Probes of unequal length: no point past the shortest is read.
      {"unequal", {longPath.get(), shortPath.get()}, 4 * m},
      {"slope", {longPath.get(), steep.get()}, std::floor((flat / std::sqrt(2) + 1e-5) / m) * m},
      {"leaving", {leaving.get()}, 6 * m},
  };
  for (const auto& row : rows) {
    double step = 0;
    EXPECT_EQ(scallopStepFromProbePaths(row.paths.data(), static_cast<int>(row.paths.size()), r, h,
                                        m, &step),
              0)
        << row.name;
    EXPECT_NEAR(step, row.step, 1e-9) << row.name;
  }
  // The last two points coincide, giving a zero-length move, and the call must fail with -1.
  PlinePtr twice = plineThrough({{0, 0, 0}, {0, 0.1, 0}, {0, 0.1, 0}});
  const Pline* coincident[] = {twice.get()};
  double step = 0;
  EXPECT_EQ(scallopStepFromProbePaths(coincident, 1, r, h, m, &step), -1);
  PlinePtr single = probePath(1, m, 0);
  const Pline* one[] = {single.get()};
  // A single point gives no move to measure, so the call succeeds with the minimum step m.
  EXPECT_EQ(scallopStepFromProbePaths(one, 1, r, h, m, &step), 0);
  EXPECT_EQ(step, m);
}

// The probes ahead of an X line at y = 10 across a surface that rises in y.
double probedStep(double slopeDeg, const BoundaryRec* boundary, int* result) {
  // Builds an 8x8 height field z = tan(slope)*y under a ball of radius 3. With h 0.05 and m 0.1
  // this gives the same flat stepover as the probe-path test.
  const double t = std::tan(slopeDeg * M_PI / 180);
  testmodels::TestModel tm(
      testmodels::heightField([t](double, double y) { return t * y; }, 0, 40, 0, 40, 8, 8),
      kModelKindFacets, testmodels::ballTool(3));
  ModelRec* model = tm.model();
  model->maxStep = 0.5;
  model->minStep = 0.008;
  model->floorZ = -100;
  model->topZ = 100;
  const Vec3d a{0, 10, 0};
  const Vec3d b{40, 10, 0};
  CurveRecPtr guide(curveNewLine3d(&a, &b));
  model->guideCurve = guide.get();
  model->boundaryChain = const_cast<BoundaryRec*>(boundary);
  double step = 0;
  *result = scallopProbedStep(model, 5, 0.05, 0.1, &step);
  return step;
}

TEST(ScallopInfeed, ProbedStepShrinksWithTheSlopeAhead) {
  const double flat = 2 * std::sqrt(2 * 3 * 0.05 - 0.05 * 0.05);
  int result = -1;
  const double onFlat = probedStep(0, nullptr, &result);
  EXPECT_EQ(result, 0);
  // The probed step must lie within one m below the stepover; on a 45° slope both bounds shrink by
  // sqrt(2).
  EXPECT_GT(onFlat, flat - 0.1 - 1e-9);
  EXPECT_LE(onFlat, flat + 1e-5);
  const double onSlope = probedStep(45, nullptr, &result);
  EXPECT_EQ(result, 0);
  EXPECT_GT(onSlope, flat / std::sqrt(2) - 0.1 - 1e-9);
  EXPECT_LE(onSlope, flat / std::sqrt(2) + 1e-5);
}

TEST(ScallopInfeed, ProbesAreSpreadOverEveryInsideIntervalOfTheBoundary) {
  const Vec3d a{0, 0, 0};
  const Vec3d b{40, 0, 0};
  CurveRecPtr guide(curveNewLine3d(&a, &b));
  BndPair intervals[] = {{0, 10}, {20, 40}};
  BoundaryRec boundary{};
  boundary.intervalCount = 2;
  boundary.intervals = intervals;
  ScallopProbe* probe = scallopProbeNew(guide.get(), &boundary, 1, 0.05, 3, 0.1);
  ASSERT_NE(probe, nullptr);
  ASSERT_EQ(probe->lines.size(), 4u);  // at least two per interval
  // The expected positions are 5% into each interval and its middle: 0.5 and 5 in [0,10], 21 and
  // 30 in [20,40].
  const double xs[] = {0.5, 5, 21, 30};
  for (int k = 0; k < 4; ++k) {
    const CurveRec* line = probe->lines[static_cast<std::size_t>(k)];
    ASSERT_EQ(line->count, 2);
    EXPECT_EQ(line->z, nullptr);
    EXPECT_NEAR(line->points[0].x, xs[k], 1e-9) << k;
    EXPECT_NEAR(line->points[1].x, xs[k], 1e-9) << k;
    // Along the left normal (+y), one flat-ground stepover long.
    EXPECT_NEAR(line->points[1].y - line->points[0].y, probe->largest, 1e-9);
  }
  scallopProbeFree(probe);
}

}  // namespace
