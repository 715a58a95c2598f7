#include "model/bounds/outline_clip.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "support/test_models.h"
#include "support/test_plines.h"

namespace {

using tsupport::plineCodes;
using tsupport::plineThrough;

constexpr PointStatus kCut = pointStatusMake(kPointKindContact, kPointCut);
constexpr PointStatus kGap = pointStatusMake(kPointKindNoContact, kPointGap);

// Points along x at 0, 1, 2, ... with the given z.
std::vector<Vec3d> along(const std::vector<double>& z) {
  std::vector<Vec3d> pts;
  for (size_t i = 0; i < z.size(); ++i) pts.push_back({static_cast<double>(i), 0, z[i]});
  return pts;
}

std::vector<PointStatus> statusOf(const std::string& pattern) {
  std::vector<PointStatus> s;
  for (char c : pattern) s.push_back(c == 'g' ? kGap : kCut);
  return s;
}

std::string patternOf(const Pline* p) {
  std::string s;
  for (int code : plineCodes(p)) s += code == kPointGap ? 'g' : 'c';
  return s;
}

TEST(BndCutPathEndsAndBelowZ, CutsOutsideTheWallsAndBelowTheLevel) {
  const struct {
    const char* name;
    std::string status;
    std::vector<double> z;
    const char* cut;
  } rows[] = {
      {"a line without a gap never crossed a wall", "cccc", {5, 5, 5, 5}, "gggg"},
      {"runs before the first and after the last gap", "ccgccgc", {5, 5, 5, 5, 5, 5, 5}, "gggccgg"},
      {"points at or below the level", "gcccg", {5, 5, 0, 0.5, 5}, "gcggg"},
      {"a single gap", "cgc", {5, 5, 5}, "ggg"},
  };
  for (const auto& row : rows) {
    tsupport::PlinePtr p = plineThrough(along(row.z), statusOf(row.status));
    EXPECT_EQ(bndCutPathEndsAndBelowZ(p.get(), 0.5), 1);
    EXPECT_EQ(patternOf(p.get()), row.cut) << row.name;
    // Only the status code changes.
    for (int i = 0; i < p->count; ++i) {
      EXPECT_EQ(pointStatusKind(p->status[i]), pointStatusKind(statusOf(row.status)[i]));
    }
  }
  EXPECT_EQ(bndCutPathEndsAndBelowZ(nullptr, 0), 1);
}

TEST(BndExtendPathRuns, ExtendsEachRunByTheToolsReach) {
  const ToolShape flat = testmodels::flatTool(3);
  const ToolShape ball = testmodels::ballTool(3);
  const ToolShape torus = testmodels::torusTool(3, 1);
  const double d = 0.5;
  const struct {
    const char* name;
    const ToolShape* tool;
    std::string status;
    double from, to;  // x of the first and last cutting point after
  } rows[] = {
      {"flat: by d", &flat, "ggggcccgggg", 4 - d, 6 + d},
      {"ball: by sqrt(d (2r + d))", &ball, "ggggcccgggg", 4 - std::sqrt(d * 6.5),
       6 + std::sqrt(d * 6.5)},
      {"torus: by its corner radius", &torus, "ggggcccgggg", 4 - std::sqrt(d * 2.5),
       6 + std::sqrt(d * 2.5)},
      {"a run at the path start is not extended before it", &flat, "cccgggggggg", 0, 2 + d},
      {"a run at the path end stops there", &ball, "ggggggggccc", 8 - std::sqrt(d * 6.5), 10},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    tsupport::PlinePtr p =
        plineThrough(along(std::vector<double>(row.status.size(), 0)), statusOf(row.status), 1);
    ASSERT_EQ(bndExtendPathRuns(p.get(), row.tool, d), 1);
    double first = 1e9, last = -1e9;
    for (int i = 0; i < p->count; ++i) {
      if (pointStatusCode(p->status[i]) == kPointGap) continue;
      first = std::min(first, p->points[i].x);
      last = std::max(last, p->points[i].x);
      // Parameters are the arc length from the first point.
      EXPECT_NEAR(p->params[i], p->points[i].x, 1e-12);
      EXPECT_EQ(pointStatusKind(p->status[i]), kPointKindContact);
    }
    EXPECT_NEAR(first, row.from, 1e-9);
    EXPECT_NEAR(last, row.to, 1e-9);
    // The second vector of a new end is shifted from the run's end: axes
    // were (i, 0, 1) at x = i.
    for (int i = 0; i < p->count; ++i) {
      if (std::fabs(p->points[i].x - row.from) < 1e-9 ||
          std::fabs(p->points[i].x - row.to) < 1e-9) {
        EXPECT_NEAR(p->axes[i].x, p->points[i].x, 1e-9);
      }
    }
  }
}

TEST(BndExtendPathRuns, RunsThatGrowIntoEachOtherJoin) {
  const ToolShape flat = testmodels::flatTool(3);
  tsupport::PlinePtr p = plineThrough(along(std::vector<double>(9, 0)), statusOf("ggccgccgg"), 0);
  ASSERT_EQ(bndExtendPathRuns(p.get(), &flat, 1.2), 1);
  EXPECT_EQ(patternOf(p.get()).find("cg"), patternOf(p.get()).rfind("cg"));
}

// A plate with a clip box above the middle of the path and a wall group
// (the last group) above all of it: only the clip box cuts.
TEST(BndMarkUnderGroupSurfaces, CutsWhereAClipSurfaceLiesAbove) {
  contactSettingsReset();
  const ToolShape tool = testmodels::ballTool(1);
  testmodels::TestModel m(testmodels::box({-5, -5, -1}, {15, 5, 0}), kModelKindTriangles, tool);
  m.buildGrid();
  m.addGroup(testmodels::box({4, -5, 4}, {6, 5, 5}), 0, 1);
  m.addGroup(testmodels::box({4, -5, 8}, {6, 5, 9}), 0, 0);    // not a clip group
  m.addGroup(testmodels::box({-5, -5, 8}, {15, 5, 9}), 0, 1);  // the walls
  m.model()->minStep = 0.01;
  tsupport::PlinePtr p =
      plineThrough(along(std::vector<double>(11, 1)), statusOf("gcccccccccg"), 1);
  ContactContext ctx;
  contactContextLoad(&ctx);
  ctx.boundWalls = 0;
  ASSERT_EQ(bndMarkUnderGroupSurfaces(&ctx, m.model(), p.get()), 1);
  // The ball of radius 1 reaches the box from x 3 to x 7: the cut stretch
  // ends within the model tolerance of those.
  double cutFrom = 1e9, cutTo = -1e9, keptBelow = -1e9, keptAbove = 1e9;
  for (int i = 1; i + 1 < p->count; ++i) {
    const double x = p->points[i].x;
    if (pointStatusCode(p->status[i]) == kPointGap) {
      cutFrom = std::min(cutFrom, x);
      cutTo = std::max(cutTo, x);
    } else if (x < 5) {
      keptBelow = std::max(keptBelow, x);
    } else {
      keptAbove = std::min(keptAbove, x);
    }
    EXPECT_NE(pointStatusCode(p->status[i]), kPointForeignMark);
  }
  EXPECT_NEAR(cutFrom, 3, 0.02);
  EXPECT_NEAR(cutTo, 7, 0.02);
  EXPECT_LT(cutFrom - keptBelow, 0.02);
  EXPECT_LT(keptAbove - cutTo, 0.02);
  contactSettingsReset();
}

}  // namespace
