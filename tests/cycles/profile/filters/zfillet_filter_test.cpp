#include "cycles/profile/filters/zfillet_filter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include "support/test_plines.h"

namespace {

using tsupport::PlinePtr;

// The hand-made path: 20 points along x (parameter = x) on a flat floor
// with a V-groove from 8 to 12, 2 deep, and a wall point at 8.01 just
// inside the rim.
const std::vector<double> kXs = {0, 1,  2,  3,  4,  5,  6,  7,  8,  8.01,
                                 9, 10, 11, 12, 13, 14, 15, 16, 17, 18};
const std::vector<double> kGroove = {0,  0,  0,  0, 0, 0, 0, 0, 0, -0.01,
                                     -1, -2, -1, 0, 0, 0, 0, 0, 0, 0};

PlinePtr pathOf(const std::vector<double>& zs, const std::vector<int>& codes) {
  std::vector<Vec3d> pts;
  std::vector<PointStatus> status;
  for (size_t i = 0; i < kXs.size(); ++i) {
    pts.push_back({kXs[i], 0, zs[i]});
    status.push_back(pointStatusMake(kPointKindContact, codes[i]));
  }
  PlinePtr pl = tsupport::plineThrough(pts, status, 1);
  for (size_t i = 0; i < kXs.size(); ++i) pl->params[i] = kXs[i];
  return pl;
}

// The closed height over the groove for the fillet radius 5: the circle on
// the rims (8, 0) and (12, 0).
double circleOverGroove(double x) { return std::sqrt(21.0) - std::sqrt(25 - (x - 10) * (x - 10)); }

constexpr double kUnchanged = 1e9;  // expected z: the point keeps its height
constexpr double kNotLower = -1e9;  // expected z: anything not below it

struct FilterRow {
  const char* name;
  std::vector<double> zs;
  std::vector<int> codes;  // status codes before; kept after, but for
  int becomesGap;          // this point (-1: none)
  double r;
  double t;
  int result;
  std::vector<double> expected;  // z after, or kUnchanged
  double tolerance;
};

std::vector<int> allCodes(int code) { return std::vector<int>(kXs.size(), code); }

std::vector<double> slope() {
  std::vector<double> zs;
  for (double x : kXs) zs.push_back(0.3 * x);
  return zs;
}

std::vector<double> unchanged() { return std::vector<double>(kXs.size(), kUnchanged); }

// The groove's bottom points rise to the circle; the wall point at 8.01,
// below the circle by less than the lift tolerance, follows it because it
// lies within the radius of a raised point.
std::vector<double> grooveFilled() {
  std::vector<double> e = unchanged();
  for (int i = 9; i <= 12; ++i)
    e[static_cast<size_t>(i)] = circleOverGroove(kXs[static_cast<size_t>(i)]);
  return e;
}

// The groove's bottom points rise to the circle.
std::vector<double> grooveBottomFilled() {
  std::vector<double> e = grooveFilled();
  e[9] = kNotLower;
  return e;
}

std::vector<int> withCodes(std::vector<int> codes, const std::vector<int>& at, int code) {
  for (int i : at) codes[static_cast<size_t>(i)] = code;
  return codes;
}

std::vector<FilterRow> rows() {
  const std::vector<int> cut = allCodes(kPointCut);
  return {
      {"groove narrower than the radius", kGroove, cut, -1, 5, 0.01, 1, grooveFilled(), 0.01},
      // A precision of 0 still ends (the fine step has a floor).
      {"groove at precision 0", kGroove, cut, -1, 5, 0, 1, grooveBottomFilled(), 0.01},
      {"straight slope", slope(), cut, -1, 5, 0.01, 1, unchanged(), 0},
      // Gap candidates keep their code through the reduction's marks.
      {"slope of gap candidates", slope(), withCodes(cut, {3, 4, 5, 6, 15}, kPointGapCandidate), -1,
       5, 0.01, 1, unchanged(), 0},
      // Gaps in the groove end the runs: nothing bridges them.
      {"groove of gaps", kGroove, withCodes(cut, {10, 11, 12}, kPointGap), -1, 5, 0.01, 1,
       unchanged(), 0},
      // The bottom point alone between gaps becomes one.
      {"isolated bottom point", kGroove, withCodes(cut, {10, 12}, kPointGap), 11, 5, 0.01, 1,
       unchanged(), 0},
      // A one-point run beside a special point: a profile of one entry.
      {"one-point run", kGroove, withCodes(withCodes(cut, {10}, kPointGap), {12}, kPointSpecial),
       -1, 5, 0.01, 1, unchanged(), 0},
      {"only gaps", kGroove, allCodes(kPointGap), -1, 5, 0.01, -1, unchanged(), 0},
  };
}

TEST(ZFilletFilter, BridgesNarrowDipsAndKeepsEveryPoint) {
  for (const FilterRow& row : rows()) {
    PlinePtr pl = pathOf(row.zs, row.codes);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(plineZFilletFilter(pl.get(), row.r, row.t), row.result) << row.name;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30)) << row.name;

    // Every point is still there, in order, where it was in the plane.
    ASSERT_GE(pl->count, static_cast<int>(kXs.size())) << row.name;
    size_t k = 0;
    for (int i = 0; i < pl->count; ++i) {
      if (i > 0) {
        EXPECT_GT(pl->params[i], pl->params[i - 1]) << row.name;
      }
      EXPECT_EQ(pl->points[i].x, pl->params[i]) << row.name;
      if (k == kXs.size() || pl->params[i] != kXs[k]) continue;  // a put point
      const int code = static_cast<int>(k) == row.becomesGap ? kPointGap : row.codes[k];
      EXPECT_EQ(pointStatusCode(pl->status[i]), code) << row.name << " x " << kXs[k];
      const double z = pl->points[i].z;
      if (row.expected[k] == kUnchanged) {
        EXPECT_EQ(z, row.zs[k]) << row.name << " x " << kXs[k];
      } else if (row.expected[k] == kNotLower) {
        EXPECT_GE(z, row.zs[k]) << row.name << " x " << kXs[k];
      } else {
        EXPECT_NEAR(z, row.expected[k], row.tolerance) << row.name << " x " << kXs[k];
        EXPECT_GT(z, row.zs[k]) << row.name << " x " << kXs[k];
      }
      ++k;
    }
    EXPECT_EQ(k, kXs.size()) << row.name;
  }
}

TEST(ZFilletFilter, PutPointsLieOnTheClosedGroove) {
  PlinePtr pl = pathOf(kGroove, allCodes(kPointCut));
  ASSERT_EQ(plineZFilletFilter(pl.get(), 5, 0.01), 1);
  ASSERT_GT(pl->count, static_cast<int>(kXs.size()));
  for (int i = 0; i < pl->count; ++i) {
    const double x = pl->params[i];
    if (x > 8.05 && x < 11.95) {
      EXPECT_NEAR(pl->points[i].z, circleOverGroove(x), 0.01) << x;
    }
    EXPECT_EQ(pointStatusKind(pl->status[i]), kPointKindContact) << x;
  }
}

struct StepRow {
  const char* name;
  double fillet;
  int edgeMode;
  int infeedKind;
  int result;
  bool unflaggedIsGap;  // the point without contact became a gap
  bool grooveFilled;
};

// The drivers' step: a point without contact (kind 0) at x = 3 becomes a gap
// with edge mode 1 unless the infeed follows the previous path.
TEST(ZFilletFilter, DriverStepGapsPointsWithoutContactOnlyWithEdgeMode) {
  const StepRow rows[] = {
      {"no fillet", 0, 1, 1, 0, false, false},
      {"fillet below the limit", 0.000009, 1, 1, 0, false, false},
      {"negative radius: opening, nothing rises", -5, 0, 1, 1, false, false},
      {"edge mode 0", 5, 0, 1, 1, false, true},
      {"edge mode 1", 5, 1, 1, 1, true, true},
      {"edge mode 1, previous-path infeed", 5, 1, 4, 1, false, true},
  };
  for (const StepRow& row : rows) {
    PlinePtr pl = pathOf(kGroove, allCodes(kPointCut));
    pl->status[3] = pointStatusMake(kPointKindNoContact, kPointCut);
    EXPECT_EQ(profLineZFillet(pl.get(), row.fillet, 0.01, row.edgeMode, row.infeedKind), row.result)
        << row.name;
    EXPECT_EQ(pointStatusCode(pl->status[3]) == kPointGap, row.unflaggedIsGap) << row.name;
    double bottom = 0;
    for (int i = 0; i < pl->count; ++i) {
      if (pl->params[i] == 10) bottom = pl->points[i].z;
    }
    EXPECT_EQ(bottom > -1, row.grooveFilled) << row.name;
  }
}

}  // namespace
