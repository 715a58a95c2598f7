#include "cycles/profile/guides/flow_curve.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "cycles/profile/guides/guide_steppers.h"
#include "cycles/profile/guides/sync_lines.h"
#include "cycles/profile/paths/line_set.h"
#include "support/flow_guides.h"
#include "support/temp_dir.h"

namespace {

using CurvePtr = CurveRecPtr;

// Parallel straight guide curves 10 apart: the largest gap is the step
// range, the line blends from one to the other and keeps only the samples
// every 2 sync units.
TEST(FlowCurve, ParallelGuidesBlendAtTheSamples) {
  guideInstallSteppers();
  tsupport::TempDir dir;
  CurvePtr f = tsupport::flowCurveBetween(dir, {{0, 0}, {20, 0}}, {{0, 10}, {20, 10}});
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->kind, kCurveKindFlow);
  EXPECT_DOUBLE_EQ(f->firstStep, 0.0);
  EXPECT_NEAR(f->lastStep, 10.0, 1e-9);
  EXPECT_EQ(f->z, nullptr);
  struct Blend {
    double d, y;
  };
  for (const Blend& b : {Blend{0, 0}, Blend{2.5, 2.5}, Blend{10, 10}, Blend{14, 10}}) {
    ASSERT_EQ(flowBuildLine(f.get(), b.d), 0) << b.d;
    ASSERT_EQ(f->count, 11) << b.d;
    for (int i = 0; i < f->count; ++i) {
      EXPECT_NEAR(f->points[i].x, 2.0 * i, 1e-9) << b.d;
      EXPECT_NEAR(f->points[i].y, b.y, 1e-9) << b.d;
    }
    EXPECT_NEAR(f->t1, 20.0, 1e-9);
  }
  // Steps move the blend; the reset goes back to the first guide curve.
  ASSERT_EQ(curveStepRestart(f.get()), 0);
  ASSERT_EQ(curveStepOver(f.get(), 4.0), 0);
  EXPECT_NEAR(f->points[0].y, 4.0, 1e-9);
  EXPECT_EQ(curveStepOver(f.get(), 0.000009), -1);
  EXPECT_NEAR(f->points[0].y, 4.0, 1e-9);
  ASSERT_EQ(curveStepRestart(f.get()), 0);
  EXPECT_NEAR(f->points[0].y, 0.0, 1e-9);
}

// Where the blend turns by more than about 10 degrees between two samples,
// the gap around the turn is refined below 0.20001 sync units.
TEST(FlowCurve, TurnsAreRefined) {
  tsupport::TempDir dir;
  CurvePtr f = tsupport::flowCurveBetween(dir, {{0, 0}, {20, 0}}, {{0, 10}, {10, 16}, {20, 10}});
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(flowBuildLine(f.get(), f->lastStep), 0);
  // The line follows the second guide curve; its corner at (10, 16) is met
  // by points no farther apart than the refinement gap.
  double nearest = 1e9;
  for (int i = 0; i < f->count; ++i) {
    nearest = std::fmin(nearest, std::hypot(f->points[i].x - 10, f->points[i].y - 16));
  }
  EXPECT_LT(nearest, kFlowRefineGap);
  EXPECT_GT(f->count, 12);
  for (int i = 0; i < f->count; ++i) {
    const double x = f->points[i].x;
    EXPECT_NEAR(f->points[i].y, 16 - 0.6 * std::fabs(x - 10), 1e-6) << i;
  }
}

TEST(FlowCurve, ClosedGuideCurvesAreTold) {
  tsupport::TempDir dir;
  CurvePtr f = tsupport::flowCurveBetween(dir, {{0, 0}, {20, 0}, {20, 20}, {0, 0.04}},
                                          {{5, 5}, {15, 5}, {15, 15}, {5, 15}});
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(flowGuidesClosed(f.get(), 1), 1);
  EXPECT_EQ(flowGuidesClosed(f.get(), 2), 0);
  EXPECT_EQ(flowGuidesClosed(f.get(), 0), 0);
  EXPECT_EQ(flowGuidesClosed(nullptr, 0), 0);
}

TEST(FlowCurve, MissingGuideFileGivesNoCurve) {
  tsupport::TempDir dir;
  const std::string fa = tsupport::writeProfileFile(dir, "a.prf", {{0, 0}, {20, 0}});
  EXPECT_EQ(guideFlowNew(fa.c_str(), dir.file("none.prf").c_str(), nullptr, 0, 0, 0, 0, 0),
            nullptr);
}

}  // namespace
