#include "cycles/pocket/elements/element_corners.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "cycles/pocket/elements/element_geometry.h"
#include "cycles/pocket/elements/element_repair.h"
#include "cycles/pocket/run/kernel_settings.h"
#include "pocket_shapes.h"
#include "support/polygon_oracle.h"

namespace {

using pocket_test::arcAngles;
using pocket_test::fullCircle;
using pocket_test::line;
using pocket_test::polygon;

constexpr double kPi = 3.14159265358979323846;

std::vector<Vec2d> toRing(const std::vector<PktElement>& c) {
  return pocket_test::flatten(c.data(), static_cast<int>(c.size()), 1e-4);
}

// A rectangle with rounded corners, counter-clockwise.
std::vector<PktElement> roundedRect(double w, double h, double r) {
  return {line(r, 0, w - r, 0), arcAngles(w - r, r, r, -kPi / 2, 0, 1),
          line(w, r, w, h - r), arcAngles(w - r, h - r, r, 0, kPi / 2, 1),
          line(w - r, h, r, h), arcAngles(r, h - r, r, kPi / 2, kPi, 1),
          line(0, h - r, 0, r), arcAngles(r, r, r, kPi, 1.5 * kPi, 1)};
}

// The crescent between a circle of radius 2 and one of radius 1 inside it,
// touching at (2, 0): two cusps.
std::vector<PktElement> crescent() { return {fullCircle(0, 0, 2, 1), fullCircle(1, 0, 1, -1)}; }

// ---- Corner kinds -----------------------------------------------------------

struct CornerCase {
  const char* name;
  PktElement e1, e2;
  int result;
  int turn;
};

class CornerTurn : public ::testing::TestWithParam<CornerCase> {};

TEST_P(CornerTurn, Kind) {
  const CornerCase& c = GetParam();
  int turn = 99;
  EXPECT_EQ(pktCornerTurn(&c.e1, &c.e2, &turn), c.result);
  if (c.result == 1) {
    EXPECT_EQ(turn, c.turn);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Corners, CornerTurn,
    ::testing::Values(
        CornerCase{"Left", line(0, 0, 1, 0), line(1, 0, 1, 1), 1, kPktTurnLeft},
        CornerCase{"Right", line(0, 0, 1, 0), line(1, 0, 1, -1), 1, kPktTurnRight},
        CornerCase{"Straight", line(0, 0, 1, 0), line(1, 0, 2, 0.004), 1, kPktTurnStraight},
        CornerCase{"SlightLeftBeyondTolerance", line(0, 0, 1, 0), line(1, 0, 2, 0.006), 1,
                   kPktTurnLeft},
        CornerCase{"ReversalOfLines", line(0, 0, 1, 0), line(1, 0, 0.5, 0), 1, kPktTurnReversal},
        // Into an arc the tolerance is nine times larger: 0.03 is tangent.
        CornerCase{"LineIntoArcTangentWithin9x", line(0, 0, 1, 0),
                   arcAngles(1, 1, 1, -kPi / 2 + 0.03, 0, 1), 1, kPktTurnStraight},
        // A reversal into an arc: the arc's first tenth tells the way back.
        CornerCase{"ReversalIntoArcBelowTurnsRight", line(0, 0, 1, 0),
                   arcAngles(1, -1, 1, kPi / 2, kPi, 1), 1, kPktTurnRight},
        CornerCase{"ReversalIntoArcAboveTurnsLeft", line(0, 0, 1, 0),
                   arcAngles(1, 1, 1, -kPi / 2, -kPi, -1), 1, kPktTurnLeft},
        CornerCase{"NoTangent", line(0, 0, 0, 0), line(0, 0, 1, 0), 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CornerTurn, CornerFactorWidensTheTangentTolerance) {
  const PktElement a = line(0, 0, 1, 0);
  const PktElement b = line(1, 0, 2, 0.02);
  int turn;
  pktCornerTurn(&a, &b, &turn);
  EXPECT_EQ(turn, kPktTurnLeft);
  cornerFactor = 10.0;
  pktCornerTurn(&a, &b, &turn);
  cornerFactor = 1.0;
  EXPECT_EQ(turn, kPktTurnStraight);
}

// ---- Orientation ------------------------------------------------------------

struct OrientationCase {
  const char* name;
  std::vector<PktElement> contour;
  int orientation;
};

class Orientation : public ::testing::TestWithParam<OrientationCase> {};

TEST_P(Orientation, ItsDirectionAndTheReversedOne) {
  std::vector<PktElement> c = GetParam().contour;
  const int n = static_cast<int>(c.size());
  EXPECT_EQ(pktContourOrientation(c.data(), n), GetParam().orientation);
  pktReverseContour(c.data(), n);
  EXPECT_EQ(pktContourOrientation(c.data(), n), -GetParam().orientation);
}

INSTANTIATE_TEST_SUITE_P(
    Contours, Orientation,
    ::testing::Values(
        OrientationCase{"Square", pocket_test::square(0, 0, 10), 1},
        OrientationCase{"FullCircleCcw", {fullCircle(3, 3, 2, 1)}, 1},
        OrientationCase{"FullCircleCw", {fullCircle(3, 3, 2, -1)}, -1},
        OrientationCase{"RoundedRectangle", roundedRect(20, 10, 3), 1},
        OrientationCase{"TwoHalfCircles",
                        {arcAngles(0, 0, 5, 0, kPi, 1), arcAngles(0, 0, 5, kPi, 2 * kPi, 1)},
                        1},
        OrientationCase{"SlotOfTwoLinesAndTwoArcs",
                        {line(0, -1, 10, -1), arcAngles(10, 0, 1, -kPi / 2, kPi / 2, 1),
                         line(10, 1, 0, 1), arcAngles(0, 0, 1, kPi / 2, 1.5 * kPi, 1)},
                        1},
        OrientationCase{"CrescentWithTwoCusps", crescent(), 1},
        OrientationCase{"ConcaveL", polygon({{0, 0}, {10, 0}, {10, 2}, {2, 2}, {2, 10}, {0, 10}}),
                        1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Orientation, UndecidedContours) {
  const PktElement l = line(0, 0, 1, 0);
  EXPECT_EQ(pktContourOrientation(&l, 1), 0);
  // Two elements whose mid points are closer than the tool radius / 50.
  pktKernelSettings.toolRadius = 5.0;
  const std::vector<PktElement> flat = {line(0, 0, 0.1, 0), line(0.1, 0, 0, 0)};
  EXPECT_EQ(pktContourOrientation(flat.data(), 2), 0);
  pktKernelSettings.toolRadius = 0.0;
  // Three nearly collinear start points.
  const std::vector<PktElement> sliver = polygon({{0, 0}, {5, 0.00005}, {10, 0}});
  EXPECT_EQ(pktThreeElementDegenerate(sliver.data()), 1);
  EXPECT_EQ(pktContourOrientation(sliver.data(), 3), 0);
  const std::vector<PktElement> tri = polygon({{0, 0}, {5, 1}, {10, 0}});
  EXPECT_EQ(pktThreeElementDegenerate(tri.data()), 0);
  EXPECT_EQ(pktContourOrientation(tri.data(), 3), -1);
}

TEST(Orientation, CuspAnglesFollowTheArcs) {
  const std::vector<PktElement> c = crescent();
  EXPECT_EQ(pktCuspAngle(&c[0], &c[1]), kPi);
  EXPECT_EQ(pktCuspAngle(&c[1], &c[0]), kPi);
  const PktElement l = line(0, 0, 1, 0);
  EXPECT_EQ(pktCuspAngle(&l, &c[0]), -kPi);
  EXPECT_EQ(pktCuspAngle(&l, &l), 0.0);
}

// Random simple polygons (star-shaped about the origin): the orientation
// has the sign of the area, both ways round.
TEST(Orientation, RandomPolygonsFollowTheSignedArea) {
  std::mt19937 rng(2000);
  std::uniform_real_distribution<double> radius(1.0, 10.0);
  for (int trial = 0; trial < 2000; ++trial) {
    const int n = 3 + static_cast<int>(rng() % 30);
    std::vector<double> angles;
    for (int i = 0; i < n; ++i)
      angles.push_back(std::uniform_real_distribution<double>(0, 2 * kPi)(rng));
    std::sort(angles.begin(), angles.end());
    // Simple only when every angle gap stays below pi (the origin inside).
    double gap = angles.front() + 2 * kPi - angles.back();
    for (int i = 1; i < n; ++i) gap = std::max(gap, angles[i] - angles[i - 1]);
    if (gap > kPi - 0.1) continue;
    std::vector<Vec2d> pts;
    for (double a : angles) {
      const double r = radius(rng);
      pts.push_back({r * std::cos(a), r * std::sin(a)});
    }
    if (trial % 2 == 1) std::reverse(pts.begin(), pts.end());
    const std::vector<PktElement> c = polygon(pts);
    const double area = tsupport::oracleRingArea(toRing(c));
    if (std::fabs(area) < 0.01) continue;
    const int expected = area > 0 ? 1 : -1;
    const int got = pktContourOrientation(c.data(), n);
    if (got == 0 && n == 3) continue;  // a degenerate triangle is undecided
    ASSERT_EQ(got, expected) << "trial " << trial << " area " << area;
    ASSERT_EQ(pktPolygonOrientation(c.data(), n), expected) << "trial " << trial;
  }
}

// ---- Winding number -----------------------------------------------------------

TEST(WindingNumber, InsideOutsideAgreeWithBoostGeometry) {
  const std::vector<std::vector<PktElement>> shapes = {
      roundedRect(20, 10, 3),
      {fullCircle(5, 5, 4, 1)},
      polygon({{0, 0}, {10, 0}, {10, 2}, {2, 2}, {2, 10}, {0, 10}}),
      {line(0, -1, 10, -1), arcAngles(10, 0, 1, -kPi / 2, kPi / 2, 1), line(10, 1, 0, 1),
       arcAngles(0, 0, 1, kPi / 2, 1.5 * kPi, 1)}};
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> pos(-3.0, 23.0);
  for (const std::vector<PktElement>& shape : shapes) {
    std::vector<PktElement> c = shape;
    const int n = static_cast<int>(c.size());
    const std::vector<Vec2d> ring = toRing(c);
    int inside = 0;
    for (int trial = 0; trial < 400; ++trial) {
      const Vec2d p = {pos(rng), pos(rng) / 2.0};
      // Points near the boundary are left out: the flattened oracle cannot
      // decide them.
      if (tsupport::oracleDistanceToRing(p, ring) < 1e-3) continue;
      const int expected = tsupport::oracleInsideRing(p, ring) ? 1 : 0;
      inside += expected;
      EXPECT_EQ(pktWindingNumber(c.data(), n, &p), expected) << p.x << " " << p.y;
      pktReverseContour(c.data(), n);
      EXPECT_EQ(pktWindingNumber(c.data(), n, &p), -expected) << p.x << " " << p.y;
      pktReverseContour(c.data(), n);
    }
    EXPECT_GT(inside, 10);
  }
}

// The prepared contour gives pktWindingNumber's value at every point: a
// grid over each shape and beyond it, with points on its elements, on arc
// centres and inside arcs' circles on either side of their chords.
struct PreparedWindingCase {
  const char* name;
  std::vector<PktElement> contour;
};

// A square whose top is an arc of radius 1000 (too flat for the arc rules),
// with a half circle of radius 0.001 (its chord too short for the half-turn
// rule) in its right side.
std::vector<PktElement> flatAndTinyArcs() {
  const PktElement top = arcAngles(5, -995, 1000, 0.5 * kPi - 0.005, 0.5 * kPi + 0.005, 1);
  Vec2d right{}, left{};
  pktElementPoint(&top, &right, kPktStart);
  pktElementPoint(&top, &left, kPktEnd);
  return {line(left.x, 0, right.x, 0),
          line(right.x, 0, right.x, 2),
          arcAngles(right.x, 2.001, 0.001, -0.5 * kPi, 0.5 * kPi, 1),
          line(right.x, 2.002, right.x, right.y),
          top,
          line(left.x, left.y, left.x, 0)};
}

// A closed wavy star about (10, 5) of n lines; with gapEvery > 0 the start
// of every such line is moved off the end before it by 1e-7.
std::vector<PktElement> wavyStar(int n, int gapEvery) {
  std::vector<Vec2d> pts;
  for (int i = 0; i < n; ++i) {
    const double a = 2.0 * kPi * i / n;
    const double r = 4.0 + 0.8 * std::sin(7.0 * a);
    pts.push_back({10.0 + r * std::cos(a), 5.0 + r * std::sin(a)});
  }
  std::vector<PktElement> c = polygon(pts);
  for (int i = 0; gapEvery > 0 && i < n; i += gapEvery) c[static_cast<std::size_t>(i)].p0.x += 1e-7;
  return c;
}

// A circle about (10, 5) of n equal arcs, and a line across its inside
// and out again where one arc would be.
std::vector<PktElement> circleOfArcs(int n) {
  std::vector<PktElement> c;
  for (int i = 0; i + 1 < n; ++i) {
    c.push_back(arcAngles(10, 5, 4, 2.0 * kPi * i / n, 2.0 * kPi * (i + 1) / n, 1));
  }
  const PktElement& last = c.back();
  const PktElement& first = c.front();
  c.push_back(line(last.p2.x, last.p2.y, 10, 5));
  c.push_back(line(10, 5, first.p1.x, first.p1.y));
  return c;
}

class PreparedWinding : public ::testing::TestWithParam<PreparedWindingCase> {};

TEST_P(PreparedWinding, GivesTheWindingNumberAtEveryPoint) {
  std::vector<PktElement> c = GetParam().contour;
  const int n = static_cast<int>(c.size());
  std::vector<Vec2d> points;
  for (double x = -4.0; x <= 24.0; x += 0.5) {
    for (double y = -4.0; y <= 14.0; y += 0.5) points.push_back({x, y});
  }
  for (const PktElement& e : c) {
    for (const int kind : {kPktStart, kPktMid, kPktEnd}) {
      Vec2d q{};
      pktElementPoint(&e, &q, kind);
      points.push_back(q);
    }
    if (e.type == kPktArc) {
      points.push_back(e.p0);
      for (const double share : {0.5, 0.99, 1.01}) {
        Vec2d mid{};
        pktElementPoint(&e, &mid, kPktMid);
        points.push_back({e.p0.x + share * (mid.x - e.p0.x), e.p0.y + share * (mid.y - e.p0.y)});
        points.push_back({e.p0.x - share * (mid.x - e.p0.x), e.p0.y - share * (mid.y - e.p0.y)});
      }
    }
  }
  for (const bool reverse : {false, true}) {
    if (reverse) pktReverseContour(c.data(), n);
    const PktWindingContour prepared(c.data(), n);
    const PktWindingTree tree(c.data(), n);
    int inside = 0;
    for (const Vec2d& p : points) {
      const int expected = pktWindingNumber(c.data(), n, &p);
      inside += expected != 0;
      ASSERT_EQ(prepared.at(&p), expected) << p.x << " " << p.y << (reverse ? " reversed" : "");
      ASSERT_EQ(tree.at(&p), expected) << p.x << " " << p.y << (reverse ? " reversed" : "");
    }
    EXPECT_GT(inside, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Contours, PreparedWinding,
    ::testing::Values(
        PreparedWindingCase{"RoundedRectangle", roundedRect(20, 10, 3)},
        PreparedWindingCase{"FullCircle", {fullCircle(5, 5, 4, 1)}},
        PreparedWindingCase{"ConcaveL",
                            polygon({{0, 0}, {10, 0}, {10, 2}, {2, 2}, {2, 10}, {0, 10}})},
        PreparedWindingCase{"Slot",
                            {line(0, -1, 10, -1), arcAngles(10, 0, 1, -kPi / 2, kPi / 2, 1),
                             line(10, 1, 0, 1), arcAngles(0, 0, 1, kPi / 2, 1.5 * kPi, 1)}},
        // Arcs longer than half their circle, each way round.
        PreparedWindingCase{"TwoBulges",
                            {arcAngles(5, 5, 5, -0.3 * kPi, 1.3 * kPi, 1),
                             arcAngles(5, 2, 3.7, 0.75 * kPi, 0.25 * kPi, -1)}},
        // Arcs too short against their radius for the arc rules, and an
        // arc whose chord is too short for the half-turn rule.
        PreparedWindingCase{"FlatAndTinyArcs", flatAndTinyArcs()},
        PreparedWindingCase{"CrescentWithTwoCusps", crescent()},
        // Long enough that most points see whole runs of elements from
        // outside their boxes; runs with gaps between their elements.
        PreparedWindingCase{"WavyStar", wavyStar(300, 0)},
        PreparedWindingCase{"WavyStarWithGaps", wavyStar(300, 5)},
        PreparedWindingCase{"CircleOfArcsWithANotch", circleOfArcs(64)}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
