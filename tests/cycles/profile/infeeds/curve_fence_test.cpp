/*
 * Tests reading a fence of 3D points from a text file and using it to size the steps of a guide
 * line across a surface. readText writes text to a temporary file and reads it back, and lineAtX
 * builds a straight guide line whose x the step tests watch. Each call to curveFenceStep can
 * record where the line crosses the fence in the fence's crossing and crossPoint fields, and later
 * steps read them back. The remaining tests check the walk along the segments from that crossing,
 * the height at a plan position, the facets built from the segments and filling a fence from a
 * polyline.
 */
#include "cycles/profile/infeeds/curve_fence.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "support/temp_dir.h"
#include "support/test_plines.h"

namespace {

// Every call writes the same fence.crv, so the rows of one loop overwrite each other's file; a
// failed write only marks the test failed and the read still runs.
std::unique_ptr<CurveFence> readText(const tsupport::TempDir& dir, const std::string& text) {
  const std::string path = dir.file("fence.crv");
  EXPECT_TRUE(tsupport::writeFile(path, text));
  return std::unique_ptr<CurveFence>(curveFenceRead(path.c_str()));
}

TEST(CurveFence, ReadsOnePointPerLineUpToTheEndMark) {
  tsupport::TempDir dir;
  // The Z coordinate sits past 300 characters, so the row checks that the reader does not stop
  // partway through a long line.
  const std::string longLine = "X7 Y8" + std::string(300, ' ') + "Z9\n";
  ASSERT_GT(longLine.size(), 300u);
  const struct {
    const char* name;
    std::string text;
    std::vector<Vec3d> points;
  } rows[] = {
      {"end mark", "**CRV\nX1 Y2 Z3\n* note\nX4 Z5\n**END\nX9 Y9 Z9\n", {{1, 2, 3}, {4, 2, 5}}},
      {"no end mark", "X1 Y2 Z3\nY6\n", {{1, 2, 3}, {1, 6, 3}}},
      {"long line", "X1 Y2 Z3\n" + longLine + longLine, {{1, 2, 3}, {7, 8, 9}, {7, 8, 9}}},
      {"empty", "", {}},
  };
  // The rows pin the format: lines starting with * are skipped, reading stops at **END, a missing
  // letter keeps the previous point's value (X4 Z5 keeps y 2), and an empty file gives an empty
  // fence, not a null one.
  for (const auto& row : rows) {
    const std::unique_ptr<CurveFence> fence = readText(dir, row.text);
    ASSERT_NE(fence, nullptr) << row.name;
    ASSERT_EQ(fence->points.size(), row.points.size()) << row.name;
    for (std::size_t i = 0; i < row.points.size(); ++i) {
      EXPECT_EQ(fence->points[i].x, row.points[i].x) << row.name << " " << i;
      EXPECT_EQ(fence->points[i].y, row.points[i].y) << row.name << " " << i;
      EXPECT_EQ(fence->points[i].z, row.points[i].z) << row.name << " " << i;
    }
    // A freshly read fence has no crossing yet; curveFenceStep is what sets it.
    EXPECT_EQ(fence->crossing, -1);
  }
  // A missing file gives null, but a null name gives an empty fence with no segments.
  EXPECT_EQ(curveFenceRead(dir.file("missing.crv").c_str()), nullptr);
  const std::unique_ptr<CurveFence> none(curveFenceRead(nullptr));
  ASSERT_NE(none, nullptr);
  EXPECT_EQ(none->segCount(), 0);
}

// A guide line along +y at x, 100 long: a positive step moves it to -x.
CurveRecPtr lineAtX(double x) {
  CurveRecPtr c(curveNewOwned(2, kCurveKindPolyline, false));
  c->points[0] = Vec2d{x, -50};
  c->points[1] = Vec2d{x, 50};
  curveUpdateLengths(c.get());
  return c;
}

double lineX(const CurveRec* c) { return c->points[0].x; }

// Steps of 10 from x = 100 over a fence rising by 45 degrees towards -x.
TEST(CurveFence, StepsAlongA45DegreeFenceAreStepoverTimesCos45InThePlane) {
  // Both directions must give the same steps; with the points swapped, the fence starts at x 0, z
  // 100.
  for (const bool against : {false, true}) {
    CurveFence fence;
    fence.points = {{100, 0, 0}, {50, 0, 50}, {0, 0, 100}};
    if (against) std::swap(fence.points[0], fence.points[2]);
    CurveRecPtr guide = lineAtX(100);
    double taken = 0;
    // No crossing yet: the plain step.
    ASSERT_EQ(curveFenceStep(guide.get(), &fence, 10, 0.05, &taken), 0);
    EXPECT_DOUBLE_EQ(taken, 10);
    EXPECT_NEAR(lineX(guide.get()), 90, 1e-9);
    ASSERT_GE(fence.crossing, 0);
    // The first step moves the line from x 100 to 90, and there the fence has risen 10.
    EXPECT_NEAR(fence.crossPoint.z, 10, 1e-9);
    for (int k = 0; k < 5; ++k) {
      const double x = lineX(guide.get());
      ASSERT_EQ(curveFenceStep(guide.get(), &fence, 10, 0.05, &taken), 0) << against;
      // Worked: on a 45 degree fence, a step of 10 along it covers 10 * cos 45 = 7.071 in the
      // plane.
      EXPECT_NEAR(taken, 10 / std::sqrt(2.0), 1e-9) << against << " " << k;
      EXPECT_NEAR(lineX(guide.get()), x - taken, 1e-9);
    }
  }
}

TEST(CurveFence, WithoutACrossingOrBelowTheMinimumTheStepIsPlain) {
  // The fence lies beside the line's range: no crossing, every step plain.
  CurveFence beside;
  beside.points = {{100, 60, 0}, {0, 60, 100}};
  CurveRecPtr guide = lineAtX(100);
  double taken = 0;
  for (int k = 0; k < 3; ++k) {
    ASSERT_EQ(curveFenceStep(guide.get(), &beside, 4, 0.05, &taken), 0);
    EXPECT_DOUBLE_EQ(taken, 4);
    EXPECT_EQ(beside.crossing, -1);
  }
  // A nearly vertical fence turns a step of 1 into 0.01 in the plane: the
  // minimum step wins.
  CurveFence steep;
  steep.points = {{100, 0, 0}, {99, 0, 100}};
  guide = lineAtX(100);
  // This first step sets the crossing, so the second step is the one measured along the fence.
  ASSERT_EQ(curveFenceStep(guide.get(), &steep, 0.5, 0.05, &taken), 0);
  ASSERT_EQ(curveFenceStep(guide.get(), &steep, 1, 0.05, &taken), 0);
  EXPECT_DOUBLE_EQ(taken, 0.05);
  // Past the fence's end the walk runs off: the plain step.
  CurveFence shortFence;
  shortFence.points = {{100, 0, 0}, {85, 0, 0}};
  guide = lineAtX(100);
  ASSERT_EQ(curveFenceStep(guide.get(), &shortFence, 10, 0.05, &taken), 0);
  // The first step reaches x 90 and the fence ends at 85, so the second step of 10 runs past the
  // fence's end.
  ASSERT_EQ(curveFenceStep(guide.get(), &shortFence, 10, 0.05, &taken), 0);
  EXPECT_DOUBLE_EQ(taken, 10);
}

TEST(CurveFence, WalkAndHeightFollowTheSegments) {
  CurveFence fence;
  fence.points = {{0, 0, 0}, {3, 4, 0}, {3, 4, 10}, {6, 8, 10}};
  fence.crossing = 0;
  // Segments are 5, 10 and 5 long, so the crossing at (1.5, 2, 0) lies 2.5 along the first one.
  fence.crossPoint = {1.5, 2, 0};
  // A walk that ends at a segment's end stays on that segment.
  FenceWalk w = curveFenceWalk(fence, 2.5);
  EXPECT_EQ(w.ahead, 0);
  EXPECT_NEAR(w.aheadPoint.x, 3, 1e-12);
  EXPECT_EQ(w.behind, 0);
  EXPECT_NEAR(w.behindPoint.x, 0, 1e-12);
  // Ahead: 2.5 + 7.5 = 10 from the start is 5 into the vertical segment, z 5; behind: 7.5 back
  // runs past the start, so -1.
  w = curveFenceWalk(fence, 7.5);
  EXPECT_EQ(w.ahead, 1);
  EXPECT_NEAR(w.aheadPoint.z, 5, 1e-12);
  EXPECT_EQ(w.behind, -1);
  // 15.5 from the start is 0.5 into the last segment: x 3 + 0.5 * 0.6 = 3.3.
  w = curveFenceWalk(fence, 13);
  EXPECT_EQ(w.ahead, 2);
  EXPECT_NEAR(w.aheadPoint.x, 3.3, 1e-12);
  EXPECT_NEAR(w.aheadPoint.z, 10, 1e-12);
  // 22.5 from the start is past the fence's total length of 20.
  w = curveFenceWalk(fence, 20);
  EXPECT_EQ(w.ahead, -1);
  w = curveFenceWalk(fence, 1.5);
  EXPECT_EQ(w.behind, 0);
  EXPECT_NEAR(w.behindPoint.x, 0.6, 1e-12);
  EXPECT_NEAR(curveFenceZAt(fence, 0, 1.5, 2), 0, 1e-12);
  CurveFence slope;
  slope.points = {{0, 0, 0}, {10, 0, 5}};
  // Worked: (4, 3) lies 5 from the start in plan, half of 10, so z is half of 5.
  EXPECT_NEAR(curveFenceZAt(slope, 0, 4, 3), 2.5, 1e-12);  // by plan distance from the start
}

TEST(CurveFence, FacetsAreZeroAreaQuadsHighestFirst) {
  CurveFence fence;
  fence.points = {{0, 0, 0}, {10, 0, 5}, {20, 0, 1}};
  FenceFacets facets;
  ASSERT_EQ(curveFenceFacets(fence, &facets), 1);
  ASSERT_EQ(facets.facets.size(), 2u);
  // Each segment becomes a quad whose corners repeat the two end points, so it has no area; both
  // segments top out at z 5, and the first one keeps first place.
  EXPECT_EQ(facets.facets[0].v[0].x, 0);  // top z 5 on both: stable order
  EXPECT_EQ(facets.facets[0].v[2].x, 10);
  EXPECT_EQ(facets.facets[0].v[3].x, 0);
  EXPECT_EQ(facets.maxCorners[1].z, 5);
  EXPECT_EQ(facets.minCorners[1].z, 1);
  EXPECT_EQ(facets.lowZ, 0);
  EXPECT_EQ(facets.highZ, 5);
  CurveFence one;
  one.points = {{0, 0, 0}};
  // A single point has no segment, so no facets.
  EXPECT_EQ(curveFenceFacets(one, &facets), -1);
  tsupport::PlinePtr path = tsupport::plineThrough({{1, 2, 3}, {4, 5, 6}});
  // The polyline's two points replace the fence's single one.
  ASSERT_EQ(curveFenceFromPline(&one, path.get()), 1);
  EXPECT_EQ(one.segCount(), 1);
  EXPECT_EQ(one.points[1].z, 6);
}

}  // namespace
