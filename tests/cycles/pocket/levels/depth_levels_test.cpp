// The depth levels of a pocket: a table of range sets and steps with the
// levels they give, and the ranges' activity and bounds.
#include "cycles/pocket/levels/depth_levels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

struct Range {
  double top;
  double bottom;
  int allDepths;
};

struct LevelCase {
  const char* name;
  std::vector<Range> ranges;
  double step;
  std::vector<double> levels;
};

class DepthLevels : public ::testing::TestWithParam<LevelCase> {};

TEST_P(DepthLevels, FromTheTopDown) {
  const LevelCase& c = GetParam();
  auto list = pktZRangesNew(static_cast<int>(c.ranges.size()));
  ASSERT_NE(list, nullptr);
  for (std::size_t i = 0; i < c.ranges.size(); ++i) {
    const Range& r = c.ranges[i];
    ASSERT_EQ(pktZRangeSet(list.get(), static_cast<int>(i), r.top, r.bottom, r.allDepths,
                           static_cast<int>(i)),
              1);
  }
  auto levels = pktLevelListNew(list.get(), c.step);
  ASSERT_NE(levels, nullptr);
  ASSERT_EQ(levels->count, static_cast<int>(c.levels.size()));
  for (std::size_t i = 0; i < c.levels.size(); ++i) {
    EXPECT_NEAR(levels->levels[i], c.levels[i], 1e-9) << i;
  }
  EXPECT_LE(levels->count, levels->capacity);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DepthLevels,
    ::testing::Values(
        LevelCase{"TwoContoursStepThree", {{0, -10, 0}, {0, -10, 0}}, 3, {0, -3, -6, -9, -10}},
        LevelCase{"ASecondTopAddsALevel", {{0, -10, 0}, {-4, -10, 0}}, 3, {0, -3, -4, -7, -10}},
        LevelCase{"StepZeroGivesTopAndBottom", {{0, -10, 0}}, 0, {0, -10}},
        LevelCase{"NegativeStepCountsAsItsSize", {{5, 0, 0}}, -2.5, {5, 2.5, 0}},
        LevelCase{
            "ABottomAboveTheLowestIsALevel", {{0, -4, 0}, {0, -10, 0}}, 3, {0, -3, -4, -7, -10}},
        // A range marked for all depths inserts no level of its own and
        // does not widen the bounds after the first range.
        LevelCase{"AllDepthsRangeInsertsNothing", {{0, -6, 0}, {-1, -20, 1}}, 4, {0, -4, -6}},
        // No height: nothing to cut, and no failure.
        LevelCase{"DepthZeroIsTheTopAlone", {{2, 2, 0}}, 1, {2}},
        LevelCase{"DepthZeroStepZero", {{2, 2, 0}}, 0, {2}}),
    [](const ::testing::TestParamInfo<LevelCase>& info) { return std::string(info.param.name); });

TEST(DepthLevelsFail, EmptyListsAndAbsurdStepsGiveNoList) {
  auto empty = pktZRangesNew(4);
  EXPECT_EQ(pktLevelListNew(empty.get(), 1.0), nullptr);
  EXPECT_EQ(pktLevelListNew(nullptr, 1.0), nullptr);
  auto list = pktZRangesNew(1);
  ASSERT_EQ(pktZRangeSet(list.get(), 0, 0.0, -1e6, 0, 0), 1);
  EXPECT_EQ(pktLevelListNew(list.get(), 2e-5), nullptr);  // 5e10 levels
  EXPECT_EQ(pktZRangeSet(list.get(), 1, 0, 0, 0, 0), -1);
  EXPECT_EQ(pktZRangeSet(nullptr, 0, 0, 0, 0, 0), -1);
  EXPECT_EQ(pktZRangesNew(-1), nullptr);
}

TEST(DepthLevelsRange, ActivityAndBounds) {
  const PktZRange r{0.0, -5.0, 0, 0};
  EXPECT_EQ(pktZRangeActive(&r, 0.0), 0);  // the top itself is above the cut
  EXPECT_EQ(pktZRangeActive(&r, -0.00001), 1);
  EXPECT_EQ(pktZRangeActive(&r, -5.000009), 1);
  EXPECT_EQ(pktZRangeActive(&r, -5.0001), 0);
  const PktZRange all{0.0, -5.0, 1, 0};
  EXPECT_EQ(pktZRangeActive(&all, -50.0), 1);

  auto list = pktZRangesNew(5);
  double top = 0, bottom = 0;
  EXPECT_EQ(pktZRangeBounds(list.get(), &top, &bottom), -1);
  ASSERT_EQ(pktZRangeSet(list.get(), 3, 1.0, -2.0, 1, 7), 1);
  EXPECT_EQ(list->count, 4);
  ASSERT_EQ(pktZRangeSet(list.get(), 1, 0.0, -1.0, 0, 2), 1);
  ASSERT_EQ(pktZRangeBounds(list.get(), &top, &bottom), 1);
  EXPECT_EQ(top, 0.0);  // the first range set counts whole, a later all-depths one not
  EXPECT_EQ(bottom, -1.0);
  double v = 0;
  EXPECT_EQ(pktNextZBelow(list.get(), 0.0, &v), 1);
  EXPECT_EQ(v, -1.0);
  EXPECT_EQ(pktNextZBelow(list.get(), -1.0, &v), -1);
}

}  // namespace
