#include "cycles/profile/sync_profiles/cross_profile_ends.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "model/contact/contact_settings.h"
#include "support/test_models.h"

namespace {

// Eleven points up the slope z = y / 2 (x 0), parameters their y, every
// other one a gap.
PlinePtr slope() {
  PlinePtr pl(plineNew(16, 1));
  for (int i = 0; i <= 10; ++i) {
    const Vec3d p{0, double(i), 0.5 * i};
    plineAppend(pl.get(), i, &p, pointStatusMake(1, i % 2 == 0 ? 0 : kPointGap), nullptr, 0);
  }
  return pl;
}

double length3d(const Pline& pl) {
  double sum = 0.0;
  for (int i = 1; i < pl.count; ++i) {
    const Vec3d& a = pl.points[i - 1];
    const Vec3d& b = pl.points[i];
    sum += std::sqrt((b.x - a.x) * (b.x - a.x) + (b.y - a.y) * (b.y - a.y) +
                     (b.z - a.z) * (b.z - a.z));
  }
  return sum;
}

struct TrimRow {
  const char* name;
  double at, ahead, behind;
  double firstY, lastY;  // the plan ends kept
};

class PartialTrim : public ::testing::TestWithParam<TrimRow> {};

// The profile keeps behind before and ahead after the point at the
// parameter, in 3D (a unit of length runs 1 / sqrt(1.25) in y on the
// slope); a point is put at a parameter between two; lengths beyond the
// profile's ends keep them; no status code is left.
TEST_P(PartialTrim, KeepsTheLengthsAroundThePoint) {
  const TrimRow& row = GetParam();
  PlinePtr pl = slope();
  crossProfileTrimPartial(pl.get(), row.at, row.ahead, row.behind);
  ASSERT_GE(pl->count, 2);
  EXPECT_NEAR(pl->points[0].y, row.firstY, 1e-9);
  EXPECT_NEAR(pl->points[pl->count - 1].y, row.lastY, 1e-9);
  EXPECT_NEAR(pl->points[pl->count - 1].z, 0.5 * row.lastY, 1e-9);
  for (int i = 0; i < pl->count; ++i) EXPECT_EQ(pointStatusCode(pl->status[i]), 0) << i;
  if (row.firstY > 0 && row.lastY < 10) {
    EXPECT_NEAR(length3d(*pl), row.ahead + row.behind, 1e-9);
  }
}

const double kUnit = 1.0 / std::sqrt(1.25);

INSTANTIATE_TEST_SUITE_P(
    Rows, PartialTrim,
    ::testing::Values(TrimRow{"at_a_point", 2, 4, 2, 2 - 2 * kUnit, 2 + 4 * kUnit},
                      TrimRow{"between_points", 2.5, 1, 1, 2.5 - kUnit, 2.5 + kUnit},
                      TrimRow{"start_reached_first", 2, 4, 100, 0, 2 + 4 * kUnit},
                      TrimRow{"end_reached_first", 2, 100, 2, 2 - 2 * kUnit, 10},
                      TrimRow{"beyond_the_end_takes_the_last", 50, 1, 1, 10 - kUnit, 10}),
    [](const auto& info) { return std::string(info.param.name); });

// A step 5 high at x = 0 (low side z = 0) and a ball of radius 3: lowered at
// y 0, the tool stands on the low side only from x = -3 on; nearer the
// step it rests on its top edge.
class EndSettle : public ::testing::Test {
 protected:
  EndSettle() : model_(testmodels::step(5, 20, 4), kModelKindFacets, testmodels::ballTool(3)) {
    model_.buildGrid();
    contactSettingsReset();
  }
  ~EndSettle() override { contactSettingsReset(); }
  testmodels::TestModel model_;
};

TEST_F(EndSettle, MovesABlockedEndToTheFreePointWithinTwoTolerances) {
  const ModelRec* m = model_.model();
  const double tol = m->minStep;
  const Vec3d away{-1, 0, 0};
  // Free where it stands.
  Vec3d free{-4, 0, 3};
  EXPECT_EQ(crossEndSettle(m, &free, away), 1);
  EXPECT_DOUBLE_EQ(free.x, -4);
  // Blocked, but free 2 tol along: bisected onto the free side within a
  // quarter tolerance of x = -3.
  Vec3d near{-3 + tol, 0, 3};
  EXPECT_EQ(crossEndSettle(m, &near, away), 1);
  EXPECT_LE(near.x, -3.0);
  EXPECT_GE(near.x, -3.0 - 0.5 * tol);
  EXPECT_EQ(crossEndFree(m, &near), 1);
  // Blocked 2 tol along as well: unchanged.
  Vec3d far{-2.5, 0, 3};
  EXPECT_EQ(crossEndSettle(m, &far, away), -1);
  EXPECT_DOUBLE_EQ(far.x, -2.5);
}

}  // namespace
