/*
 * Tests the stock marking and stock loading built on the tool-axis collision test.
 * stockMarkAirPoints turns path points whose tool does not reach the stock into gaps (code 2) and
 * leaves touching points as cuts (code 0). When the path has axes and both flags are set, it
 * inserts one extra cut point at each change. The tests also check three other things: the marking
 * restores the shared stock mode and contact selection, and gives the same result for any thread
 * count and with or without a grid. stockLoadModel builds a separate stock model with its own
 * tool, and leaves the part's surfaces and groups untouched.
 */
#include "model/collision/stock_model.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "model/collision/tool_axis_collision.h"
#include "model/contact/contact_settings.h"
#include "support/temp_dir.h"
#include "support/test_models.h"

namespace {

using testmodels::TestModel;

// The stock: a box 40 x 40 x 10 on z = 0; the tool a ball of radius 2.
std::vector<Tri> stockBox() { return testmodels::box({-20, -20, 0}, {20, 20, 10}); }

// A straight path along x at height z from x0 to x1 in steps of 1, with the
// parameter equal to x (descending: reversed), optionally with axes.
Pline* linePath(double x0, double x1, double z, int withAxes, bool descending = false) {
  // Point count includes both ends, e.g. -30 to 30 gives 61; lround keeps a difference like
  // 59.999… from dropping a point.
  const int n = static_cast<int>(std::lround(x1 - x0)) + 1;
  Pline* pl = plineNew(n, withAxes);
  for (int i = 0; i < n; ++i) {
    // Descending keeps the same points but runs them from x1 down to x0, so the parameter
    // decreases along the path.
    const double x = descending ? x1 - i : x0 + i;
    const Vec3d p{x, 0.0, z};
    const Vec3d up{0.0, 0.0, 1.0};
    // Every point starts as a contact cut with a vertical axis, so any gap afterwards comes from
    // the marking or from the test itself.
    plineAppend(pl, x, &p, pointStatusMake(kPointKindContact, kPointCut), &up, 0);
  }
  return pl;
}

std::string codes(const Pline* pl) {
  std::string s;
  // One digit per point works only while status codes stay below 10.
  for (int i = 0; i < pl->count; ++i) s += static_cast<char>('0' + pointStatusCode(pl->status[i]));
  return s;
}

TEST(StockMarking, APathAboveTheStockBecomesGapsEndToEnd) {
  TestModel stock(stockBox(), kModelKindFacets, testmodels::ballTool(2));
  Pline* pl = linePath(-30, 30, 15, 0);
  // The ball centre at z = 15 reaches down to 13, above the box top at 10, so all 61 points are
  // air.
  EXPECT_EQ(stockMarkAirPoints(pl, stock.model(), 0, 0), 1);
  EXPECT_EQ(codes(pl), std::string(61, '2'));
  plineFree(pl);
}

TEST(StockMarking, PointsThatDoNotTouchTheStockBecomeGapsAndGapsStay) {
  for (const int kind : {kModelKindFacets, kModelKindTriangles}) {
    TestModel stock(stockBox(), kind, testmodels::ballTool(2));
    Pline* pl = linePath(-30, 30, 5, 0);
    // Index 30 is x = 0, inside the stock, so the only reason it ends as a gap is that existing
    // gaps are kept.
    pl->status[30] = pointStatusMake(0, kPointGap);  // x = 0: a gap already
    EXPECT_EQ(stockMarkAirPoints(pl, stock.model(), 0, 0), 1);
    // The ball reaches the box side from x = -22 + 2 on (exactly 2 away is
    // out of reach): air up to -22 and from 22 on.
    const std::string expected = std::string(9, '2') + std::string(21, '0') + "2" +
                                 std::string(21, '0') + std::string(9, '2');
    // The kind is printed so a failure shows which model representation broke.
    EXPECT_EQ(codes(pl), expected) << kind;
    plineFree(pl);
  }
}

TEST(StockMarking, APathInsideTheStockHasNoAirPoints) {
  TestModel stock(stockBox(), kModelKindFacets, testmodels::ballTool(2));
  Pline* pl = linePath(-10, 10, 5, 1);
  // A return of 0 means no point was turned into a gap.
  EXPECT_EQ(stockMarkAirPoints(pl, stock.model(), 1, 0), 0);
  EXPECT_EQ(codes(pl), std::string(21, '0'));
  plineFree(pl);
}

TEST(StockMarking, RefinementInsertsOneCuttingPointAtEachChange) {
  TestModel stock(stockBox(), kModelKindFacets, testmodels::ballTool(2));
  Pline* pl = linePath(-30, 30, 5, 1);
  EXPECT_EQ(stockMarkAirPoints(pl, stock.model(), 1, 1), 1);
  // 61 original points plus one inserted at each of the two changes, at x = -22 and x = 22.
  ASSERT_EQ(pl->count, 63);
  EXPECT_EQ(codes(pl), std::string(9, '2') + std::string(45, '0') + std::string(9, '2'));
  // The change points lie within the stock tolerance on the touching side of
  // the exact change at x = -22 and x = 22; the air points around stay gaps.
  EXPECT_EQ(pointStatusCode(pl->status[8]), kPointGap);
  EXPECT_EQ(pointStatusCode(pl->status[9]), kPointCut);
  EXPECT_GT(pl->points[9].x, -22.0);
  EXPECT_LE(pl->points[9].x, -22.0 + stock.model()->minStep);
  EXPECT_EQ(pointStatusCode(pl->status[10]), kPointCut);
  // The original point at x = -21 has moved up one index, behind the inserted point.
  EXPECT_EQ(pl->points[10].x, -21.0);
  EXPECT_EQ(pointStatusCode(pl->status[52]), kPointCut);
  EXPECT_LT(pl->points[53].x, 22.0);
  EXPECT_GE(pl->points[53].x, 22.0 - stock.model()->minStep);
  EXPECT_EQ(pointStatusCode(pl->status[53]), kPointCut);
  EXPECT_EQ(pointStatusCode(pl->status[54]), kPointGap);
  // The original x = 22 point is now at 54, after the second inserted point.
  EXPECT_EQ(pl->points[54].x, 22.0);
  plineFree(pl);
}

TEST(StockMarking, APathWithoutAxesIsMarkedButNotRefined) {
  TestModel stock(stockBox(), kModelKindFacets, testmodels::ballTool(2));
  Pline* pl = linePath(-30, 30, 5, 0);
  EXPECT_EQ(stockMarkAirPoints(pl, stock.model(), 1, 1), 1);
  // Refinement was requested, but without axes no point is inserted and the count stays 61.
  EXPECT_EQ(pl->count, 61);
  EXPECT_EQ(codes(pl), std::string(9, '2') + std::string(43, '0') + std::string(9, '2'));
  plineFree(pl);
}

TEST(StockMarking, AReversedPathIsMarkedAndGetsNoChangePoints) {
  TestModel stock(stockBox(), kModelKindFacets, testmodels::ballTool(2));
  // A descending parameter with refinement off; the marks match the forward path because the box
  // is symmetric.
  Pline* pl = linePath(-30, 30, 5, 1, true);
  EXPECT_EQ(stockMarkAirPoints(pl, stock.model(), 1, 0), 1);
  EXPECT_EQ(pl->count, 61);
  EXPECT_EQ(codes(pl), std::string(9, '2') + std::string(43, '0') + std::string(9, '2'));
  plineFree(pl);
}

TEST(StockMarking, LeavesTheStockModeAndTheContactSelectionAsItFoundThem) {
  TestModel stock(stockBox(), kModelKindFacets, testmodels::ballTool(2));
  // Both resets put the shared settings at their defaults before the snapshot, so the comparison
  // does not depend on earlier tests.
  contactSettingsReset();
  collToolAxisReset();
  ContactContext before;
  contactContextLoad(&before);
  Pline* pl = linePath(-30, 30, 5, 1);
  stockMarkAirPoints(pl, stock.model(), 1, 0);
  ContactContext after;
  contactContextLoad(&after);
  // Stock mode must be back to 0 after the call, even though marking uses it internally.
  EXPECT_EQ(collToolAxisStockMode(), 0);
  EXPECT_EQ(after.facets, before.facets);
  EXPECT_EQ(after.facetCount, before.facetCount);
  EXPECT_EQ(after.triangles, before.triangles);
  EXPECT_EQ(after.minCorners, before.minCorners);
  EXPECT_EQ(after.candidates, before.candidates);
  EXPECT_EQ(after.zFloor, before.zFloor);
  EXPECT_EQ(after.zTop, before.zTop);
  EXPECT_EQ(after.keepUntouched, before.keepUntouched);
  plineFree(pl);
}

// Everything the marking leaves in a path, for comparisons.
struct PathImage {
  std::vector<Vec3d> points;
  std::vector<int> status;
  bool operator==(const PathImage& o) const {
    // Coordinates are compared with exact equality, so the thread-count test demands identical
    // results, not merely close ones.
    if (status != o.status || points.size() != o.points.size()) return false;
    for (size_t i = 0; i < points.size(); ++i) {
      if (points[i].x != o.points[i].x || points[i].y != o.points[i].y ||
          points[i].z != o.points[i].z) {
        return false;
      }
    }
    return true;
  }
};

PathImage markOnce(const ModelRec* stock, int threads) {
  // This sets the OpenMP thread count for the whole process; the caller restores it.
  omp_set_num_threads(threads);
  // A wavy path over and through the stock.
  Pline* pl = plineNew(0, 1);
  // 401 points from x = -30 to 30; z swings between 5 and 13 and y by ±3, so the ball goes in and
  // out of the box top at 10.
  for (int i = 0; i <= 400; ++i) {
    const double x = -30 + 0.15 * i;
    const Vec3d p{x, 3 * std::sin(0.2 * i), 9 + 4 * std::sin(0.05 * i)};
    const Vec3d axis{0.2 * std::sin(0.1 * i), 0.0, 1.0};
    plineAppend(pl, x, &p, pointStatusMake(kPointKindContact, kPointCut), &axis, 0);
  }
  // Refinement is on, so the image may hold more than 401 points and also compares inserted
  // positions.
  stockMarkAirPoints(pl, stock, 1, 1);
  PathImage img;
  for (int i = 0; i < pl->count; ++i) {
    img.points.push_back(pl->points[i]);
    img.status.push_back(pl->status[i]);
  }
  plineFree(pl);
  return img;
}

TEST(StockMarking, SameResultWithOneOrEightThreadsAndInASecondRun) {
  TestModel stock(stockBox(), kModelKindFacets, testmodels::ballTool(2));
  // Saved so that the process-wide setting changed by markOnce is restored after the runs.
  const int saved = omp_get_max_threads();
  const PathImage one = markOnce(stock.model(), 1);
  const PathImage eight = markOnce(stock.model(), 8);
  const PathImage again = markOnce(stock.model(), 8);
  omp_set_num_threads(saved);
  EXPECT_TRUE(one == eight);
  EXPECT_TRUE(one == again);
  int gaps = 0;
  for (const int s : one.status) gaps += pointStatusCode(s) == kPointGap;
  // Both bounds make sure the path really mixes air and stock, so the equality checks compare
  // non-trivial results.
  EXPECT_GT(gaps, 20);
  EXPECT_LT(gaps, 380);
}

TEST(StockMarking, AStockWithAGridMarksAsOneWithout) {
  const std::vector<Tri> tris = testmodels::hemisphereOnPlate(15, 8, 24, 25, 8);
  TestModel plain(tris, kModelKindFacets, testmodels::ballTool(2));
  TestModel gridded(tris, kModelKindFacets, testmodels::ballTool(2));
  gridded.buildGrid();
  ASSERT_NE(gridded.model()->grid, nullptr);
  for (const double z : {1.0, 8.0, 14.0, 18.0}) {
    Pline* a = linePath(-30, 30, z, 1);
    Pline* b = linePath(-30, 30, z, 1);
    for (int i = 0; i < a->count; ++i) {
      // y runs from -11 to about 11.2, so each line crosses the dome off-centre; both paths get
      // identical coordinates.
      a->points[i].y = b->points[i].y = 0.37 * i - 11.0;
    }
    stockMarkAirPoints(a, plain.model(), 1, 0);
    stockMarkAirPoints(b, gridded.model(), 1, 0);
    EXPECT_EQ(codes(a), codes(b)) << z;
    ASSERT_EQ(a->count, b->count);
    // Comparing x of every point also covers any points inserted during marking.
    for (int i = 0; i < a->count; ++i) EXPECT_EQ(a->points[i].x, b->points[i].x);
    plineFree(a);
    plineFree(b);
  }
}

// Writes tris as an ASCII STL file.
void writeStl(const std::string& path, const std::vector<Tri>& tris) {
  FILE* f = std::fopen(path.c_str(), "w");
  // In a void helper a failed ASSERT returns only from writeStl; the test then continues and the
  // load fails.
  ASSERT_NE(f, nullptr);
  std::fprintf(f, "solid stock\n");
  for (const Tri& t : tris) {
    std::fprintf(f, " facet normal 0 0 0\n  outer loop\n");
    // %.9g keeps box coordinates such as ±20 and 10 exact in the text.
    for (const Vec3d& v : t.v) std::fprintf(f, "   vertex %.9g %.9g %.9g\n", v.x, v.y, v.z);
    std::fprintf(f, "  endloop\n endfacet\n");
  }
  std::fprintf(f, "endsolid stock\n");
  std::fclose(f);
}

TEST(StockModel, LoadsIntoACopyAndLeavesTheModelAndItsGroupsAlone) {
  tsupport::TempDir dir;
  writeStl(dir.file("stock.stl"), stockBox());
  for (const int kind : {kModelKindFacets, kModelKindTriangles}) {
    TestModel part(testmodels::plateWithWall(40, 4, 5, 8, 12), kind, testmodels::ballTool(2));
    SurfaceGroup* group = part.addGroup(testmodels::box({-5, -5, 0}, {5, 5, 3}), 0.5, 1);
    ASSERT_NE(group, nullptr);
    // Snapshots of the part's surface pointers, compared after loading to show they were not
    // replaced.
    const FacetArray facets = part.model()->facets;
    const TriList* tris = part.model()->triangles;
    ModelRec* stock = stockLoadModel(dir.file("stock.stl").c_str(), part.model());
    ASSERT_NE(stock, nullptr) << kind;
    // The stock gets no groups but does get a grid and its own tool with the part's radius.
    EXPECT_EQ(stock->groups, nullptr);
    EXPECT_NE(stock->grid, nullptr);
    EXPECT_EQ(stock->boxMax.z, 10.0);
    EXPECT_NE(stock->tool, part.model()->tool);
    EXPECT_EQ(stock->tool->radius, 2.0);
    // The model keeps its surfaces and its group.
    EXPECT_EQ(part.model()->facets, facets);
    EXPECT_EQ(part.model()->triangles, tris);
    ASSERT_EQ(part.model()->groups, group);
    EXPECT_EQ(group->boxMax.z, 3.0);
    Pline* pl = linePath(-30, 30, 5, 0);
    // Marking against the loaded stock must match marking against the same box built directly.
    EXPECT_EQ(stockMarkAirPoints(pl, stock, 0, 0), 1);
    EXPECT_EQ(codes(pl), std::string(9, '2') + std::string(43, '0') + std::string(9, '2'));
    plineFree(pl);
    stockFreeModel(stock);
  }
}

TEST(StockModel, AFileThatDoesNotLoadGivesNullAndLeavesTheModelWhole) {
  tsupport::TempDir dir;
  for (const int kind : {kModelKindFacets, kModelKindTriangles}) {
    TestModel part(testmodels::plateWithWall(40, 4, 5, 8, 12), kind, testmodels::ballTool(2));
    part.addGroup(testmodels::box({-5, -5, 0}, {5, 5, 3}), 0.5, 1);
    // The temporary directory holds no such file, so loading must fail.
    EXPECT_EQ(stockLoadModel(dir.file("missing.stl").c_str(), part.model()), nullptr);
    // 0 means the part still has its surfaces after the failed load.
    EXPECT_EQ(modelIsEmpty(part.model()), 0);
    ASSERT_NE(part.model()->groups, nullptr);
    EXPECT_EQ(part.model()->groups->boxMax.z, 3.0);
  }
}

TEST(StockModel, ResetClearsTheActiveFlag) {
  stockSetActive(1);
  EXPECT_EQ(stockActive(), 1);
  // Reset must clear a flag that was set earlier.
  stockReset();
  EXPECT_EQ(stockActive(), 0);
}

}  // namespace
