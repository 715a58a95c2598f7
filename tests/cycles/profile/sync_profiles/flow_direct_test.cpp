#include "cycles/profile/sync_profiles/flow_direct.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cycles/profile/guides/sync_lines.h"
#include "support/guide_profiles.h"

namespace {

// The straight first guide curve y = 0 (x 0..40) and a second one 10 above
// it with a bay from x 18 to 22 reaching up to y 30: the nearest point of
// the second jumps from the bay's left corner to its right one at x 20.
CurveRecPtr flowOverABay(const tsupport::TempDir& dir) {
  return tsupport::flowGuideBetween(dir, {{0, 0}, {40, 0}},
                                    {{0, 10}, {18, 10}, {18, 30}, {22, 30}, {22, 10}, {40, 10}});
}

TEST(FlowDirect, NearestPartnerIsTheFootOnTheFirstNearestSegment) {
  tsupport::TempDir dir;
  CurveRecPtr flow = flowOverABay(dir);
  ASSERT_NE(flow, nullptr);
  const CurveRec* other = flowDirectOther(flow.get());
  struct Row {
    Vec2d p, want;
  };
  // At x 20 both corners lie equally far: the first segment wins.
  for (const Row& r : {Row{{5, 0}, {5, 10}}, Row{{19, 0}, {18, 10}}, Row{{20, 0}, {18, 10}},
                       Row{{21, 0}, {22, 10}}, Row{{30, 0}, {30, 10}}}) {
    Vec2d got{};
    ASSERT_TRUE(polylineNearestPoint2d(other, r.p, &got));
    EXPECT_NEAR(got.x, r.want.x, 1e-9) << r.p.x;
    EXPECT_NEAR(got.y, r.want.y, 1e-9) << r.p.x;
  }
}

// Sampled every 0.5, the nearest points jump by 4 (more than 4 samples)
// between x 20 and 20.5: one jump interval replaces the chosen curve's
// sync pairs, and the other curve's are gone.  Inside it the partner turns
// with the position: halfway its direction is the mean of the directions
// to the two corners (-11.31 and 8.53 degrees off straight across) and
// meets the bay's far side at x = 20.25 + 30 tan(-1.39 degrees).
TEST(FlowDirect, AJumpIntervalTurnsThePartnerAcrossTheBay) {
  tsupport::TempDir dir;
  CurveRecPtr flow = flowOverABay(dir);
  ASSERT_NE(flow, nullptr);
  EXPECT_EQ(flowDirectJumpIntervals(flow.get(), 0.5, 0), 1);
  const CurveRec* chosen = flowDirectChosen(flow.get());
  const CountedArray* pairs = syncParamsOf(chosen);
  ASSERT_NE(pairs, nullptr);
  ASSERT_EQ(pairs->count, 2);
  EXPECT_DOUBLE_EQ(static_cast<const double*>(pairs->data)[0], 20.0);
  EXPECT_DOUBLE_EQ(static_cast<const double*>(pairs->data)[1], 20.5);
  EXPECT_EQ(syncParamsOf(flowDirectOther(flow.get())), nullptr);

  double t0 = 0.0;
  double t1 = 0.0;
  EXPECT_FALSE(jumpIntervalFind(chosen, 20.0, &t0, &t1));
  EXPECT_FALSE(jumpIntervalFind(chosen, 25.0, &t0, &t1));
  ASSERT_TRUE(jumpIntervalFind(chosen, 20.25, &t0, &t1));
  Vec3d partner{};
  ASSERT_EQ(flowDirectPartner(chosen, flowDirectOther(flow.get()), 20.25, t0, t1,
                              Vec3d{20.25, 0, 0}, &partner),
            1);
  EXPECT_NEAR(partner.y, 30.0, 1e-9);
  EXPECT_NEAR(partner.x, 19.522, 0.01);
  // Near the interval's start it still heads for the left corner.
  ASSERT_EQ(flowDirectPartner(chosen, flowDirectOther(flow.get()), 20.01, t0, t1,
                              Vec3d{20.01, 0, 0}, &partner),
            1);
  EXPECT_LT(partner.x, 18.5);
}

}  // namespace
