/*
 * Tests three pocket-run steps on contours held in the MAIN list: widening a contour's allowance
 * by the wall angle, opening the edges of a contour that lie on or outside the stock, and finding
 * the centre of a pocket that is a single circle. The fixture resets the settings, work scale and
 * level before each test (top 0, depth 3) and clears MAIN after it. Each test builds its contours
 * through putContour, and the first contour is read as the outer wall or stock.
 */
#include "cycles/pocket/pocket_run.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "cycles/pocket/contours/contour_store.h"
#include "cycles/pocket/job/pcf_settings.h"
#include "cycles/pocket/run/run_state.h"
#include "cycles/pocket/run/working_scale.h"
#include "elements/pocket_shapes.h"

namespace {

using pocket_test::arcAngles;
using pocket_test::polygon;

constexpr double kPi = 3.14159265358979323846;

// Appends one level-1 contour without a parent, its bottom 10 below its top; the ASSERT only
// leaves this helper, so the test goes on after a failed insert.
void putContour(PktList list, std::vector<PktElement> e, double top, double allowance) {
  PktContour h{};
  h.orientation = 1;
  h.side = 1;
  h.level = 1;
  h.elementCount = static_cast<int>(e.size());
  h.topZ = top;
  h.bottomZ = top - 10;
  h.parent = -1;
  h.allowance = allowance;
  ASSERT_EQ(pktListInsert(list, e.data(), &h, -1), 1);
}

std::vector<PktElement> square(double x, double y, double a) {
  return polygon({{x, y}, {x + a, y}, {x + a, y + a}, {x, y + a}});
}

class PocketRunContours : public ::testing::Test {
 protected:
  void SetUp() override {
    pktListOpen(PktList::Main);
    pktSettings = PktSettings{};
    pktWorkScale = 1.0;
    pktLevelTop = 0;
    pktLevelDepth = 3;
  }
  void TearDown() override { pktListClear(PktList::Main); }
  static double allowance(int i) {
    PktContour h;
    pktListGetHeader(PktList::Main, &h, i);
    return h.allowance;
  }
};

TEST_F(PocketRunContours, WallAnglesWidenTheAllowanceByTheHeightAboveTheBottom) {
  putContour(PktList::Main, square(0, 0, 20), 0, 0.5);
  putContour(PktList::Main, square(5, 5, 4), -4, 0.25);  // below the level's bottom
  // With no wall angle set nothing changes and the result is 0.
  EXPECT_EQ(pktWallAllowances(PktList::Main), 0);
  EXPECT_EQ(allowance(0), 0.5);
  const struct {
    double angle;
    int toolType;
    double expect;
  } rows[] = {
      {45, kPktEndMill, 0.5 + 3},
      // tan 30 (3 - 0.5 x 3) - (1 - cos 30) x 3 for a ball of radius 3.
      {30, kPktBallMill, 0.5 + std::tan(kPi / 6) * 1.5 - (1 - std::cos(kPi / 6)) * 3},
  };
  // Each row rebuilds both contours, so the allowance widened by the previous row is not widened
  // again.
  for (const auto& row : rows) {
    pktListRemoveAll(PktList::Main);
    putContour(PktList::Main, square(0, 0, 20), 0, 0.5);
    putContour(PktList::Main, square(5, 5, 4), -4, 0.25);
    pktSettings.wallAngle = row.angle;
    pktSettings.toolType = row.toolType;
    pktSettings.toolDiameter = 6;
    EXPECT_EQ(pktWallAllowances(PktList::Main), 1);
    EXPECT_NEAR(allowance(0), row.expect, 1e-12) << row.angle;
    EXPECT_EQ(allowance(1), 0.25) << row.angle;
  }
}

TEST_F(PocketRunContours, StockOnlyOpensTheEdgesOnOrOutsideTheStock) {
  putContour(PktList::Main, square(0, 0, 20), 0, 0);
  // Its left and bottom sides lie on the stock, the right one outside.
  putContour(PktList::Main, polygon({{0, 0}, {25, 0}, {25, 10}, {0, 10}}), 0, 0);
  // Only the second contour is tested against the first; the stock's own edges keep tag 0.
  pktMarkStockOnlyEdges(PktList::Main);
  PktContour h;
  std::vector<PktElement> e(4);
  pktListGet(PktList::Main, e.data(), 4, &h, 1);
  EXPECT_EQ(e[0].tag, kPktTagOpen);  // on the bottom side
  EXPECT_EQ(e[1].tag, kPktTagOpen);  // outside
  EXPECT_EQ(e[2].tag, 0);            // inside the stock
  EXPECT_EQ(e[3].tag, kPktTagOpen);  // on the left side
  pktListGet(PktList::Main, e.data(), 4, &h, 0);
  EXPECT_EQ(e[0].tag, 0);
}

TEST_F(PocketRunContours, ASingleCircleGivesItsCentre) {
  double c[2] = {0, 0};
  // Two half arcs about (3, 4), radius 5, make one full circle.
  putContour(PktList::Main, {arcAngles(3, 4, 5, 0, kPi, 1), arcAngles(3, 4, 5, kPi, 2 * kPi, 1)}, 0,
             0);
  ASSERT_EQ(pktSingleCircleCentre(PktList::Main, c), 1);
  EXPECT_EQ(c[0], 3.0);
  EXPECT_EQ(c[1], 4.0);
  putContour(PktList::Main, square(0, 0, 1), 0, 0);
  // A second contour means no single circle, and a square left alone is no circle either.
  EXPECT_EQ(pktSingleCircleCentre(PktList::Main, c), 0);
  pktListRemove(PktList::Main, 0);
  EXPECT_EQ(pktSingleCircleCentre(PktList::Main, c), 0);
}

}  // namespace
