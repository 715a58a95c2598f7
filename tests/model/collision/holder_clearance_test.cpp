/*
 * Tests the holder clearance record. holderClearanceInit fills a HolderClearance from a tool
 * shape, an extra allowance and holder lengths and diameters, growing the diameters by a margin
 * whose mode lives in module state. holderClearanceSetMargin, holderClearanceSetExact and
 * holderClearanceReset change that state, and holderClearanceAddHead stacks a head above the
 * holder and can raise the clearance angle. The state persists between calls, so the fixtures
 * reset it around each test. holderClearanceGrid is also tested: it builds model grids whose cell
 * size follows the holder's sideways reach.
 */
#include "model/collision/holder_clearance.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "model/mesh/facet_test_model.h"

namespace {

// Every field not set here is zeroed; the length of 20 feeds the cutting length.
ToolShape tool(int16_t type, double r, double rc) {
  ToolShape t{};
  t.type = type;
  t.radius = r;
  t.cornerRadius = rc;
  t.length = 20.0;
  return t;
}

class HolderClearanceTest : public ::testing::Test {
 protected:
  void SetUp() override { holderClearanceReset(); }
  void TearDown() override { holderClearanceReset(); }
};

struct InitRow {
  const char* name;
  ToolShape tool;
  double extra, length1, length2, total, diameter1, diameter2;
  double margin, freeLength, noseDiameter, bodyDiameter;
};

class HolderClearanceInitTable : public ::testing::TestWithParam<InitRow> {
 protected:
  void SetUp() override { holderClearanceReset(); }
};

TEST_P(HolderClearanceInitTable, FillsTheRecord) {
  const InitRow& r = GetParam();
  HolderClearance c;
  // A nonzero fill shows which fields init leaves unwritten; the reserved bytes must come back
  // zeroed.
  std::memset(&c, 0x5a, sizeof c);
  holderClearanceInit(&c, &r.tool, r.extra, r.length1, r.length2, r.total, r.diameter1,
                      r.diameter2);
  EXPECT_DOUBLE_EQ(holderClearanceMargin(), r.margin);
  // Per the rows, freeLength is total - tip - margin - extra, floored at 0: Ball gives 60 - 5 - 1
  // = 54, TorusWithExtra 60 - 1 - 1 - 0.5 = 57.5, FlatBodyMargin 60 - 0 - 2 = 58. Diameters grow
  // by 2·(margin + extra), so body 40 becomes 42, 43 with extra 0.5, and 80 becomes 84 with margin
  // 2.
  EXPECT_DOUBLE_EQ(c.freeLength, r.freeLength);
  EXPECT_DOUBLE_EQ(c.noseDiameter, r.noseDiameter);
  EXPECT_DOUBLE_EQ(c.bodyDiameter, r.bodyDiameter);
  EXPECT_DOUBLE_EQ(c.noseTop, r.freeLength + r.length2);
  // Nose and holder are stacked above the free length: for Ball, 54 + 10 = 64 and 64 + 50 = 114.
  EXPECT_DOUBLE_EQ(c.holderTop, r.freeLength + r.length2 + r.length1);
  // With no head added, the head matches the body and headTop stays 0.
  EXPECT_DOUBLE_EQ(c.headDiameter1, c.bodyDiameter);
  EXPECT_EQ(c.headTop, 0.0);
  EXPECT_EQ(c.radius, r.tool.radius);
  EXPECT_EQ(c.toolType, r.tool.type);
  for (unsigned char b : c.reserved) EXPECT_EQ(b, 0);
  double angle = 0.0;
  // The expected angle is the larger of the nose-corner angle, skipped for a near-zero free
  // length, and the body angle; each is atan2 of radial rise over height.
  if (c.freeLength >= 0.00001) angle = std::atan2(c.noseDiameter / 2 - c.radius, c.freeLength);
  angle = std::max(angle, std::atan2(c.bodyDiameter / 2 - c.radius, c.noseTop));
  EXPECT_DOUBLE_EQ(c.clearanceAngle, angle);
}

// Ball R5, holder body 40 and nose 30: m = max(1, 1) = 1; the tip is the
// radius for balls (and type 12), the corner radius for tori, else 0.
INSTANTIATE_TEST_SUITE_P(
    Table, HolderClearanceInitTable,
    ::testing::Values(
        InitRow{"Ball", tool(1, 5, 5), 0.0, 50, 10, 60, 40, 30, 1.0, 54, 32, 42},
        InitRow{"BallAlias", tool(12, 5, 5), 0.0, 50, 10, 60, 40, 30, 1.0, 54, 32, 42},
        InitRow{"TorusWithExtra", tool(3, 5, 1), 0.5, 50, 10, 60, 40, 30, 1.0, 57.5, 33, 43},
        InitRow{"FlatBodyMargin", tool(2, 2, 0), 0.0, 50, 10, 60, 80, 30, 2.0, 58, 34, 84},
        InitRow{"TooShortGivesZeroFreeLength", tool(1, 5, 5), 0.0, 50, 10, 5, 40, 30, 1.0, 0, 32,
                42}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(HolderClearanceTest, ZeroFreeLengthGivesNoNoseCornerAngle) {
  const ToolShape t = tool(1, 5, 5);
  HolderClearance c{};
  // Total 5 and a nose length of 0 leave both heights at 0, and then no angle is taken.
  holderClearanceInit(&c, &t, 0.0, 50, 0, 5, 40, 30);
  EXPECT_EQ(c.freeLength, 0.0);
  EXPECT_EQ(c.noseTop, 0.0);
  EXPECT_EQ(c.clearanceAngle, 0.0);
}

// With a fixed margin of 0.75, every diameter grows by 3 whatever the extra and tool radius: 40 to
// 43, 30 to 33, 100 to 103 and 150 to 153.
TEST_F(HolderClearanceTest, FixedMarginGrowsEveryDiameterByFourTimesItsValue) {
  holderClearanceSetMargin(0.75);
  for (double extra : {0.0, 2.0}) {
    for (double r : {1.0, 8.0}) {
      const ToolShape t = tool(2, r, 0);
      HolderClearance c{};
      holderClearanceInit(&c, &t, extra, 50, 10, 60, 40, 30);
      holderClearanceAddHead(&c, extra, 100, 20, 150, 30);
      EXPECT_DOUBLE_EQ(c.bodyDiameter, 43.0);
      EXPECT_DOUBLE_EQ(c.noseDiameter, 33.0);
      EXPECT_DOUBLE_EQ(c.headDiameter1, 103.0);
      EXPECT_DOUBLE_EQ(c.headDiameter2, 153.0);
      EXPECT_DOUBLE_EQ(holderClearanceMargin(), 0.75);
    }
  }
}

TEST_F(HolderClearanceTest, TinyFixedMarginIsRaisedToTheMinimum) {
  holderClearanceSetMargin(1e-9);
  const ToolShape t = tool(2, 3, 0);
  HolderClearance c{};
  holderClearanceInit(&c, &t, 0.0, 50, 10, 60, 40, 30);
  EXPECT_DOUBLE_EQ(holderClearanceMargin(), kHolderMinFixedMargin);
  EXPECT_DOUBLE_EQ(c.bodyDiameter, 40.0 + 4 * kHolderMinFixedMargin);
}

// Exact mode drops the margin: body 40 + 2·0.25 = 40.5 and free length 60 - 0.25 = 59.75 for a
// flat tool.
TEST_F(HolderClearanceTest, ExactModeAddsOnlyTheExtra) {
  holderClearanceSetExact(1);
  const ToolShape t = tool(2, 3, 0);
  HolderClearance c{};
  holderClearanceInit(&c, &t, 0.25, 50, 10, 60, 40, 30);
  EXPECT_DOUBLE_EQ(c.bodyDiameter, 40.5);
  EXPECT_DOUBLE_EQ(c.freeLength, 59.75);
}

// Reset clears both the fixed margin and exact mode, so the default margin of 1 gives body 42
// again.
TEST_F(HolderClearanceTest, ResetForgetsTheFixedMarginOfTheRunBefore) {
  holderClearanceSetMargin(3.0);
  holderClearanceSetExact(1);
  holderClearanceReset();
  const ToolShape t = tool(2, 5, 0);
  HolderClearance c{};
  holderClearanceInit(&c, &t, 0.0, 50, 10, 60, 40, 30);
  EXPECT_DOUBLE_EQ(holderClearanceMargin(), 1.0);
  EXPECT_DOUBLE_EQ(c.bodyDiameter, 42.0);
}

struct HeadRow {
  const char* name;
  double d3, d4;
  double head1, head2;
  bool angleRises;
};

class HolderClearanceHeadTable : public ::testing::TestWithParam<HeadRow> {
 protected:
  void SetUp() override { holderClearanceReset(); }
};

// Head diameters grow by the margin and are then raised to at least the body (42), the second to
// at least the first: Narrower becomes 42/42, WiderSecond 42/202, WiderBoth 102/202. Only a head
// wider than the body raises the angle.
TEST_P(HolderClearanceHeadTable, HeadDiametersNeverShrink) {
  const HeadRow& r = GetParam();
  const ToolShape t = tool(2, 5, 0);
  HolderClearance c{};
  holderClearanceInit(&c, &t, 0.0, 50, 10, 60, 40, 30);  // body 42, margin 1
  const double before = c.clearanceAngle;
  holderClearanceAddHead(&c, 0.0, r.d3, 20, r.d4, 30);
  EXPECT_DOUBLE_EQ(c.headDiameter1, r.head1);
  EXPECT_DOUBLE_EQ(c.headDiameter2, r.head2);
  EXPECT_GE(c.headDiameter1, c.bodyDiameter);
  EXPECT_GE(c.headDiameter2, c.headDiameter1);
  // The step sits 20 above the holder top and the head top 20 + 30 above it.
  EXPECT_DOUBLE_EQ(c.headStepTop, c.holderTop + 20);
  EXPECT_DOUBLE_EQ(c.headTop, c.holderTop + 50);
  if (r.angleRises) {
    EXPECT_GT(c.clearanceAngle, before);
  } else {
    EXPECT_EQ(c.clearanceAngle, before);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, HolderClearanceHeadTable,
                         ::testing::Values(HeadRow{"Narrower", 10, 10, 42, 42, false},
                                           HeadRow{"EqualToBody", 40, 40, 42, 42, false},
                                           HeadRow{"WiderSecond", 10, 200, 42, 202, true},
                                           HeadRow{"WiderBoth", 100, 200, 102, 202, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(HolderClearanceTest, ShanklessToolTakesTwiceTheRadiusAndNoShankAngle) {
  ToolShape t = tool(2, 5, 0);
  // A zero shank diameter is taken as twice the radius, here 10.
  t.shankDiameter = 0.0;
  t.taperLength = 5.0;
  HolderClearance c{};
  holderClearanceInit(&c, &t, 0.0, 50, 10, 60, 40, 30);
  EXPECT_DOUBLE_EQ(c.shankDiameter, 10.0);
  const double noShank = c.clearanceAngle;

  t.shankDiameter = 30.0;
  holderClearanceInit(&c, &t, 0.0, 50, 10, 60, 40, 30);
  EXPECT_DOUBLE_EQ(c.shankDiameter, 30.0);
  EXPECT_DOUBLE_EQ(c.cuttingLength, 20.0);
  EXPECT_DOUBLE_EQ(c.shankLength, 5.0);
  // The shank of radius 15 rises over the cutter radius 5 up to height 20 + 5 = 25.
  EXPECT_DOUBLE_EQ(c.clearanceAngle, std::max(noShank, std::atan2(15.0 - 5.0, 25.0)));
}

TEST_F(HolderClearanceTest, CuttingAndShankLengthsAreCappedByTheFreeLength) {
  ToolShape t = tool(2, 5, 0);
  t.length = 100.0;
  t.taperLength = 100.0;
  HolderClearance c{};
  // Free length 30 - 0 - 1 = 29 caps the cutting length of 100, which leaves no room for a shank.
  holderClearanceInit(&c, &t, 0.0, 50, 10, 30, 40, 30);  // freeLength 29
  EXPECT_DOUBLE_EQ(c.cuttingLength, 29.0);
  EXPECT_DOUBLE_EQ(c.shankLength, 0.0);
}

using model_test::FacetTestModel;

// A horizontal triangle whose xy box is (x0, y0)..(x1, y1).
Facet flatTriangle(double x0, double y0, double x1, double y1) {
  // The fourth point repeats the third, so the facet spans just the triangle.
  return Facet{0, {{x0, y0, 0}, {x1, y0, 0}, {x1, y1, 0}, {x1, y1, 0}}};
}

struct HolderRow {
  const char* name;
  double length, angle, radius;
  int cols;
};

class HolderGrid : public ::testing::TestWithParam<HolderRow> {};

// A model 100 wide and 10 deep; cells about 2 x reach.
TEST_P(HolderGrid, CellsFromReach) {
  // Reach 10 gives cells of 20, which is 6 columns across 100. A reach of 0.1, or no reach at all,
  // would need far more, and the side limit holds them to 30.
  const HolderRow& row = GetParam();
  FacetTestModel m({flatTriangle(0, 0, 100, 10)}, row.radius);
  ModelGrid* g = holderClearanceGrid(&m.rec, row.length, row.angle);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->cols, row.cols);
  // The cell at the middle of the model holds its one triangle.
  EXPECT_EQ(modelGridCellAt(g, 50, 5)->count, 1);
  modelGridFree(g);
}

INSTANTIATE_TEST_SUITE_P(Table, HolderGrid,
                         ::testing::Values(
                             // Angle 0 counts as 0.001 rad: reach 10000 sin(0.001), about 10.
                             HolderRow{"ZeroAngleUsesMinimum", 10000, 0, 0, 6},
                             HolderRow{"SmallAngleKept", 10000, 0.00001, 0, 30},
                             HolderRow{"RadiusOnly", 0, 0.5, 10, 6},
                             // No reach at all: the cell size is 0 and the side limit holds.
                             HolderRow{"NoReach", 0, 0.5, 0, 30}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(HolderGridTest, TaperAddsToTheAngleAndEmptyModelGivesNull) {
  FacetTestModel m({flatTriangle(0, 0, 100, 10)}, 0);
  m.tool.taperOn = 1;
  // The 90° taper plus 0.3 rad is capped at a right angle, so the reach is 10·sin(π/2) = 10.
  m.tool.taperAngle = 90;  // with any angle: capped at a right angle
  ModelGrid* g = holderClearanceGrid(&m.rec, 10, 0.3);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->cols, 6);  // reach 10: cells of 20
  modelGridFree(g);
  ModelRec empty{};
  modelInit(&empty, kModelKindFacets);
  empty.tool = &m.tool;
  // A model with no facets yields no grid.
  EXPECT_EQ(holderClearanceGrid(&empty, 10, 0.3), nullptr);
}

}  // namespace
