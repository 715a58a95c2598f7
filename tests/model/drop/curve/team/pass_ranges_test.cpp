#include "model/drop/curve/team/pass_ranges.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

struct RangesCase {
  const char* name;
  int n;
  int tasks;
  int team;
};

class PassRanges : public ::testing::TestWithParam<RangesCase> {};

// Every item lies in exactly one range, in order; the ranges never grow
// from one to the next, hold a quarter of an equal range at the least (but
// the last), are no more than 4 tasks + 1, and the first takes about
// 1 / (2 team) of the pass, so that the pass's end is left to short ones.
TEST_P(PassRanges, CoverThePassOnceAndShrinkTowardItsEnd) {
  const RangesCase& c = GetParam();
  std::vector<int> bounds;
  dropPassRanges(c.n, c.tasks, c.team, &bounds);
  ASSERT_GE(bounds.size(), 2u);
  EXPECT_EQ(bounds.front(), 0);
  EXPECT_EQ(bounds.back(), std::max(c.n, 0));
  const int tasks = std::max(c.tasks, 1);
  const int least = std::max(kPassRangeMinItems, (c.n + 4 * tasks - 1) / (4 * tasks));
  const std::size_t ranges = bounds.size() - 1;
  EXPECT_LE(ranges, static_cast<std::size_t>(4 * tasks + 1));
  for (std::size_t k = 0; k < ranges; ++k) {
    const int size = bounds[k + 1] - bounds[k];
    if (c.n > 0) {
      EXPECT_GT(size, 0) << "range " << k;
    }
    if (k + 1 < ranges) {
      EXPECT_GE(size, least) << "range " << k;
    }
    if (k > 0) {
      EXPECT_LE(size, bounds[k] - bounds[k - 1]) << "range " << k;
    }
  }
  if (c.n > 0) {
    const int share = 2 * std::max(c.team, 1);
    EXPECT_LE(bounds[1], std::max(least, (c.n + share - 1) / share));
    EXPECT_LE(bounds[ranges] - bounds[ranges - 1], least);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, PassRanges,
    ::testing::Values(RangesCase{"empty", 0, 4, 8}, RangesCase{"one_item", 1, 2, 8},
                      RangesCase{"fewer_than_a_range", 3, 2, 3},
                      RangesCase{"odd_on_three", 37, 9, 3}, RangesCase{"odd_on_eight", 1001, 32, 8},
                      RangesCase{"prime_on_eight", 100003, 32, 8},
                      RangesCase{"few_tasks_many_threads", 999, 2, 64},
                      RangesCase{"no_team", 17, 0, 0}),
    [](const ::testing::TestParamInfo<RangesCase>& info) { return info.param.name; });

}  // namespace
