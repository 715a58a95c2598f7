/*
 * Tests the element checks used on pocket contours. pktCheckContour returns 1 for a usable closed
 * contour: it repairs an arc whose end lies a little off its circle by moving the centre, and it
 * returns 0 for larger misses, gaps and open chains. pktArcCentreFromChord recomputes an arc's
 * centre from its ends, radius and direction. pktLeavingElement builds a line or an arc from the
 * end of a given element, or returns 0.
 */
#include "cycles/pocket/elements/contour_check.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "cycles/pocket/run/kernel_settings.h"
#include "pocket_shapes.h"

namespace {

using pocket_test::arcAngles;
using pocket_test::line;

constexpr double kPi = 3.14159265358979323846;

// A 10 x 10 square whose right side is a half circle; its end is moved
// along the circle's radius by miss.
std::vector<PktElement> roundedSquare(double miss) {
  PktElement arc = arcAngles(10, 5, 5, -kPi / 2, kPi / 2, 1);
  // The end now lies 5 + miss from the centre (10, 5), while the start stays at 5.
  arc.p2.y += miss;
  // The next line starts at the moved end, so the arc's end is the only error in the contour.
  return {line(0, 0, 10, 0), arc, line(10, 10 + miss, 0, 10), line(0, 10, 0, 0)};
}

TEST(CheckContour, RepairsSmallCentreErrorsAndRefusesLargeOnes) {
  const struct {
    double miss;  // in tolerances
    // The value pktCheckContour should return: repaired rows give 1, and the row with a miss of
    // 200 tolerances gives 0.
    int usable;
  } rows[] = {{0, 1}, {0.5, 1}, {50, 1}, {200, 0}};
  for (const auto& row : rows) {
    std::vector<PktElement> c = roundedSquare(row.miss * pktTolerance);
    EXPECT_EQ(pktCheckContour(c.data(), 4), row.usable) << row.miss;
    if (row.usable) {
      // After the repair, the moved centre must leave the start and end equally far from it.
      const double toStart = std::hypot(c[1].p1.x - c[1].p0.x, c[1].p1.y - c[1].p0.y);
      const double toEnd = std::hypot(c[1].p2.x - c[1].p0.x, c[1].p2.y - c[1].p0.y);
      EXPECT_NEAR(toStart, toEnd, pktTolerance) << row.miss;
    }
  }
}

TEST(CheckContour, RefusesGapsAndOpenContours) {
  // The second edge starts 0.02 above the first edge's end.
  std::vector<PktElement> gap = {line(0, 0, 10, 0), line(10, 0.02, 10, 10), line(10, 10, 0, 10),
                                 line(0, 10, 0, 0)};
  EXPECT_EQ(pktCheckContour(gap.data(), 4), 0);
  std::vector<PktElement> open = {line(0, 0, 10, 0), line(10, 0, 10, 10), line(10, 10, 0, 10)};
  EXPECT_EQ(pktCheckContour(open.data(), 3), 0);
}

TEST(ArcCentreFromChord, PutsTheCentreOnTheSideOfTheDirection) {
  for (int dir : {1, -1}) {
    PktElement a = arcAngles(0, 0, 5, 0, kPi / 2, dir);
    // The chord (5, 0) to (0, 5) with radius 5 allows centres (0, 0) and (5, 5), and the direction
    // chooses between them.
    a.p0 = {0.3, -0.2};
    ASSERT_EQ(pktArcCentreFromChord(&a), 1);
    // Counter-clockwise from (5, 0) to (0, 5): the centre left of the chord.
    const double expect = dir > 0 ? 0.0 : 5.0;
    EXPECT_NEAR(a.p0.x, expect, 1e-12) << dir;
    EXPECT_NEAR(a.p0.y, expect, 1e-12) << dir;
  }
  PktElement tooSmall = arcAngles(0, 0, 5, 0, kPi / 2, 1);
  // Half the chord is about 3.54, so no circle of radius 3 passes through both ends.
  tooSmall.radius = 3;
  EXPECT_EQ(pktArcCentreFromChord(&tooSmall), 0);
  PktElement l = line(0, 0, 1, 0);
  EXPECT_EQ(pktArcCentreFromChord(&l), 0);
}

TEST(LeavingElement, BuildsALineOrAQuarterArcOnTheSide) {
  const PktElement e = line(0, 0, 10, 0, 4);
  PktElement out;
  ASSERT_EQ(pktLeavingElement(1, 2, 1, &out, &e), 1);
  EXPECT_EQ(out.type, kPktLine);
  EXPECT_EQ(out.tag, 4);
  EXPECT_NEAR(out.p1.x, 10, 1e-12);
  EXPECT_NEAR(out.p1.y, 2, 1e-12);
  // With the first argument 3, the result is a clockwise arc whose centre lies 2 to the right of
  // the end, at (10, -2).
  ASSERT_EQ(pktLeavingElement(3, 2, -1, &out, &e), 1);
  EXPECT_EQ(out.type, kPktArc);
  EXPECT_EQ(out.direction, -1);
  EXPECT_NEAR(out.p0.y, -2, 1e-12);  // centre q + m, m to the right
  EXPECT_NEAR(out.p2.x, 12, 1e-12);
  EXPECT_NEAR(out.p2.y, -2, 1e-12);
  // With the first argument 2, no element is built.
  EXPECT_EQ(pktLeavingElement(2, 2, 1, &out, &e), 0);
}

}  // namespace
