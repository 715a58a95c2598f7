/*
 * Tests the gap passes on polylines whose points lie at x = parameter = 0, 1, ..., n - 1, so
 * lengths along the path equal parameter differences. projWidenGapIntervals takes intervals as
 * flat (start, end) pairs. Where a gap lies in an interval's lower half, every point from the
 * start to that gap becomes a gap, up to five steps from the start. Where a gap lies in the upper
 * half, the same happens from that gap to the end. projGapShortRuns turns runs between gaps that
 * are shorter than a minimum into gaps. The search and run-length helpers are checked on fixed
 * gaps at 1, 4 and 7.
 */
#include "model/drop/curve/path_gaps.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_plines.h"

namespace {

using tsupport::plineCodes;
using tsupport::PlinePtr;
using tsupport::plineThrough;

// A one-letter alias keeps the code rows of the table aligned with the points.
constexpr int G = kPointGap;

// Points at x = parameter = 0, 1, ..., n - 1 with the given codes.
PlinePtr line(const std::vector<int>& codes) {
  std::vector<Vec3d> pts;
  std::vector<PointStatus> status;
  for (size_t i = 0; i < codes.size(); ++i) {
    pts.push_back({double(i), 0, 0});
    status.push_back(pointStatusMake(kPointKindContact, codes[i]));
  }
  return plineThrough(pts, status);
}

// One table row: the codes before the pass, the step that scales the widening width, the intervals
// as flat pairs and the codes expected after.
struct WidenRow {
  const char* name;
  std::vector<int> codes;
  double step;
  std::vector<double> intervals;
  std::vector<int> want;
};

class WidenGapIntervals : public ::testing::TestWithParam<WidenRow> {};

TEST_P(WidenGapIntervals, Codes) {
  const WidenRow& row = GetParam();
  PlinePtr pl = line(row.codes);
  // The interval count is half the flat array; a trailing odd value would be ignored.
  projWidenGapIntervals(pl.get(), row.step, row.intervals.data(),
                        static_cast<int>(row.intervals.size() / 2));
  EXPECT_EQ(plineCodes(pl.get()), row.want);
}

INSTANTIATE_TEST_SUITE_P(
    Table, WidenGapIntervals,
    ::testing::Values(
        // Interval [0, 20]: a gap at 6 (lower half) widens [0, 5] back to a.
        WidenRow{"LowerHalfGap",
                 {0, 0, 0, 0, 0, 0, G, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
                 1,
                 {0, 20},
                 {G, G, G, G, G, G, G, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        WidenRow{"UpperHalfGap",
                 {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, G, 0, 0, 0, 0, 0, 0},
                 1,
                 {0, 20},
                 {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, G, G, G, G, G, G, G}},
        // No gap in the lower half: the start of the interval stays.
        WidenRow{"NoGapLeavesTheStart",
                 {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
                 1,
                 {0, 20},
                 {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        // Only points within 5 steps of a become gaps (step 0.4: up to 2).
        WidenRow{"WidthIsFiveSteps",
                 {0, 0, 0, 0, 0, 0, G, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
                 0.4,
                 {0, 20},
                 {G, G, G, 0, 0, 0, G, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        WidenRow{"TwoIntervals",
                 {0, 0, G, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, G, 0, 0, 0},
                 1,
                 {1, 7, 12, 20},
                 {0, G, G, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, G, G, G, G}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(GapShortRuns, IsolatedPointsBecomeGapsForAnyPositiveLength) {
  PlinePtr pl = line({0, G, 0, G, G, 0, 0, 0, G, 0});
  // Even a tiny minimum turns runs of zero length (a lone point between gaps, or at the path's
  // ends) into gaps.
  projGapShortRuns(pl.get(), 1e-9);
  EXPECT_EQ(plineCodes(pl.get()), (std::vector<int>{G, G, G, G, G, 0, 0, 0, G, G}));
}

TEST(GapShortRuns, RunsShorterThanTheMinimum) {
  // Runs [0, 2] (length 2), [4, 8] (length 4) and [10, 11] (length 1).
  PlinePtr pl = line({0, 0, 0, G, 0, 0, 0, 0, 0, G, 0, 0});
  // With a minimum of 2.5, the runs of length 2 and 1 become gaps and the run of length 4 stays.
  projGapShortRuns(pl.get(), 2.5);
  EXPECT_EQ(plineCodes(pl.get()), (std::vector<int>{G, G, G, G, 0, 0, 0, 0, 0, G, G, G}));
  // A null polyline must be accepted without a crash.
  projGapShortRuns(nullptr, 1);
}

TEST(PathGapHelpers, SearchesAndRunLength) {
  PlinePtr pl = line({0, G, 0, 0, G, 0, 0, G, 0});
  // Gaps lie at parameters 1, 4 and 7; only 4 falls within [2, 6], and none falls within [2, 3.5].
  EXPECT_EQ(plineFirstGapFrom(pl.get(), 2, 6), 4);
  EXPECT_EQ(plineFirstGapFrom(pl.get(), 2, 3.5), -1);
  EXPECT_EQ(plineFirstGapFrom(pl.get(), 1.000001, 3), 1);  // within the slack of a
  EXPECT_EQ(plineLastGapBefore(pl.get(), 2, 6), 4);
  EXPECT_EQ(plineLastGapBefore(pl.get(), 5, 6.5), -1);
  EXPECT_EQ(plineLastGapBefore(pl.get(), 0, 7.000001), 7);
  // Points 2 and 5 lie three units apart along x, so the 3D run length equals the parameter
  // difference.
  EXPECT_DOUBLE_EQ(plineRunLength3d(5, 2, pl.get()), 3);
  EXPECT_EQ(plineRunLength3d(2, 2, pl.get()), 0);
  EXPECT_EQ(plineRunLength3d(1, 4, pl.get()), 0);
}

}  // namespace
