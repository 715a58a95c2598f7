// The tangent link between two cuts: it leaves along the first direction
// and arrives along the second (G1 at every join), its radii stay within the
// given radius and its elements join; U-turns, S steps, turns and straight
// runs; the radius halved past an island down to the straight line; the
// trochoidal link tried first; the collision tests of link moves with the
// tool's envelope; the contour tangent at a point; the quadratic solver.
#include "cycles/pocket/links/tangent_link.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "cycles/pocket/elements/element_geometry.h"
#include "cycles/pocket/elements/pocket_shapes.h"
#include "cycles/pocket/links/link_collisions.h"
#include "cycles/pocket/links/link_fixture.h"
#include "cycles/pocket/run/run_state.h"

namespace {

using pocket_link_test::LinkFixture;
using pocket_test::arcAngles;
using pocket_test::line;
using pocket_test::square;

constexpr double kJoinTol = 1e-4;
// Tangent directions agree within this (about 0.06 degrees).
constexpr double kDirectionTol = 1e-3;

double distance(const Vec2d& a, const Vec2d& b) { return std::hypot(a.x - b.x, a.y - b.y); }

// Checks the link of n elements from p0 (t0) to p1 (t1): ends, joins,
// tangent continuity and radii at most r; each arc's ends on its circle.
void expectSmoothLink(const std::vector<PktElement>& link, int n, const Vec2d& p0, const Vec2d& t0,
                      const Vec2d& p1, const Vec2d& t1, double r) {
  ASSERT_GT(n, 0);
  EXPECT_LE(distance(pktStartOf(&link[0]), p0), kJoinTol);
  EXPECT_LE(distance(pktEndOf(&link[static_cast<std::size_t>(n - 1)]), p1), kJoinTol);
  Vec2d arriving = t0;  // the direction of the way so far
  for (int k = 0; k < n; ++k) {
    const PktElement& e = link[static_cast<std::size_t>(k)];
    if (k > 0) {
      EXPECT_LE(distance(pktEndOf(&link[static_cast<std::size_t>(k - 1)]), pktStartOf(&e)),
                kJoinTol)
          << "element " << k;
    }
    if (pktIsArc(&e)) {
      EXPECT_LE(e.radius, r + 1e-9) << "element " << k;
      EXPECT_NEAR(distance(e.p0, e.p1), e.radius, 1e-6) << "element " << k;
      EXPECT_NEAR(distance(e.p0, e.p2), e.radius, 1e-6) << "element " << k;
    }
    if (pktElementLength(&e) < 1e-9) continue;  // no direction of its own
    Vec2d ts, te;
    ASSERT_EQ(pktElementTangent(&e, &ts, kPktStart), 1);
    ASSERT_EQ(pktElementTangent(&e, &te, kPktEnd), 1);
    EXPECT_LE(distance(ts, arriving), kDirectionTol) << "element " << k;
    arriving = te;
  }
  EXPECT_LE(distance(arriving, t1), kDirectionTol);
}

struct LinkCase {
  std::string name;
  Vec2d p0, t0, p1, t1;
  double r;
  int elements;           // expected count
  double expectedRadius;  // of every arc
};
void PrintTo(const LinkCase& c, std::ostream* os) { *os << c.name; }

class TangentLinkShapes : public LinkFixture, public ::testing::WithParamInterface<LinkCase> {};

TEST_P(TangentLinkShapes, LeavesAndArrivesAlongTheDirectionsWithinTheRadius) {
  const LinkCase& c = GetParam();
  std::vector<PktElement> link(kPktTangentLinkElements);
  const int n =
      pktTangentLink(&c.p0, &c.t0, &c.p1, &c.t1, c.r, link.data(), kPktTangentLinkElements);
  ASSERT_EQ(n, c.elements);
  expectSmoothLink(link, n, c.p0, c.t0, c.p1, c.t1, c.r);
  for (int k = 0; k < n; ++k) {
    const PktElement& e = link[static_cast<std::size_t>(k)];
    if (pktIsArc(&e)) {
      EXPECT_NEAR(e.radius, c.expectedRadius, 1e-9) << "element " << k;
    }
  }
}

// The same links moved and turned: the shapes move with them.
TEST_P(TangentLinkShapes, MovesAndTurnsWithItsEnds) {
  const LinkCase& c = GetParam();
  const double a = 0.7;
  const auto turn = [&](const Vec2d& v) {
    return Vec2d{v.x * std::cos(a) - v.y * std::sin(a), v.x * std::sin(a) + v.y * std::cos(a)};
  };
  const auto place = [&](const Vec2d& v) {
    const Vec2d t = turn(v);
    return Vec2d{t.x + 13.0, t.y - 7.0};
  };
  const Vec2d p0 = place(c.p0), p1 = place(c.p1), t0 = turn(c.t0), t1 = turn(c.t1);
  std::vector<PktElement> link(kPktTangentLinkElements);
  const int n = pktTangentLink(&p0, &t0, &p1, &t1, c.r, link.data(), kPktTangentLinkElements);
  ASSERT_EQ(n, c.elements);
  expectSmoothLink(link, n, p0, t0, p1, t1, c.r);
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, TangentLinkShapes,
    ::testing::Values(
        // Back the other way four apart: quarter arcs of radius 1 and the
        // line between them.
        LinkCase{"UTurnWide", {0, 0}, {1, 0}, {0, 4}, {-1, 0}, 1.0, 3, 1.0},
        // Two apart with radius 1: the start lies on the end circle, and the
        // arcs take the radius 0.5 at which the circles about the ends touch.
        LinkCase{"UTurnTight", {0, 0}, {1, 0}, {0, 2}, {-1, 0}, 1.0, 3, 0.5},
        // Side by side in one direction: two touching arcs of the touching
        // radius (16 + 4) / (4 x 2) = 2.5 when the radius allows it.
        LinkCase{"SStepTouching", {0, 0}, {1, 0}, {4, 2}, {1, 0}, 3.0, 2, 2.5},
        // The start on the end circle of radius 5: its tangent there.
        LinkCase{"SStepStartOnTheEndCircle", {0, 0}, {1, 0}, {4, 2}, {1, 0}, 5.0, 2, 2.5},
        LinkCase{"SStepTouchingAtTheRadius", {0, 0}, {1, 0}, {4, 2}, {1, 0}, 2.5, 2, 2.5},
        // A smaller radius: arc, crossing tangent, arc.
        LinkCase{"SStepSmallRadius", {0, 0}, {1, 0}, {4, 2}, {1, 0}, 1.0, 3, 1.0},
        LinkCase{"SStepDownwards", {0, 0}, {1, 0}, {4, -2}, {1, 0}, 1.0, 3, 1.0},
        LinkCase{"QuarterTurn", {0, 0}, {1, 0}, {5, 5}, {0, 1}, 1.0, 3, 1.0},
        LinkCase{"QuarterTurnRight", {0, 0}, {1, 0}, {5, -5}, {0, -1}, 1.0, 3, 1.0},
        // Up, across and down: the radius is held to 37 / 24, at which the
        // circles about the two ends touch.
        LinkCase{"HalfTurnAcross", {0, 0}, {0, 1}, {6, 1}, {0, -1}, 2.0, 3, 37.0 / 24.0}),
    [](const ::testing::TestParamInfo<LinkCase>& info) { return info.param.name; });

class TangentLink : public LinkFixture {};

// Below the smallest radius the link is the straight line.
TEST_F(TangentLink, ARadiusBelowTheSmallestGivesTheStraightLine) {
  const Vec2d p0{0, 0}, t0{1, 0}, p1{0, 4}, t1{-1, 0};
  std::vector<PktElement> link(kPktTangentLinkElements);
  ASSERT_EQ(pktTangentLink(&p0, &t0, &p1, &t1, 0.005, link.data(), kPktTangentLinkElements), 1);
  EXPECT_TRUE(pktIsLine(&link[0]));
  EXPECT_EQ(link[0].p1.y, 4.0);
}

// An island beside the U-turn: radius 1 reaches it with the tool (radius
// 1), radius 0.5 keeps clear; one beside the middle line blocks every
// radius, and the straight line is left.
TEST_F(TangentLink, ACollisionHalvesTheRadiusDownToTheStraightLine) {
  const Vec2d p0{0, 0}, t0{1, 0}, p1{0, 4}, t1{-1, 0};
  std::vector<PktElement> link(kPktTangentLinkElements);
  addInput(square(1.8, 1.0, 2.0));
  int n = pktTangentLink(&p0, &t0, &p1, &t1, 1.0, link.data(), kPktTangentLinkElements);
  ASSERT_EQ(n, 3);
  expectSmoothLink(link, n, p0, t0, p1, t1, 1.0);
  EXPECT_DOUBLE_EQ(link[0].radius, 0.5);

  pktListRemoveAll(PktList::Input);
  addInput(pocket_test::polygon({{0.5, 1.5}, {2, 1.5}, {2, 2.5}, {0.5, 2.5}}));
  n = pktTangentLink(&p0, &t0, &p1, &t1, 1.0, link.data(), kPktTangentLinkElements);
  ASSERT_EQ(n, 1);
  EXPECT_TRUE(pktIsLine(&link[0]));
}

// With trochoidal steps the link is made of the loops' lines when they
// keep clear, and of tangent arcs when no loop does.
TEST_F(TangentLink, TrochoidalStepsAreTriedFirst) {
  const Vec2d p0{0, 0}, t0{1, 0}, p1{4, 0}, t1{1, 0};
  std::vector<PktElement> link(10000);
  pktSwitches.trochoidSteps = 2;
  int n = pktTangentLink(&p0, &t0, &p1, &t1, 0.5, link.data(), 10000);
  ASSERT_GT(n, 3);
  for (int k = 0; k < n; ++k) EXPECT_TRUE(pktIsLine(&link[static_cast<std::size_t>(k)]));
  EXPECT_LE(distance(pktEndOf(&link[static_cast<std::size_t>(n - 1)]), p1), kJoinTol);

  // A wall just left of the way: no loop to the left fits, and a step to
  // the right is made by tangent arcs.
  addInput({line(-5, 1.003, 10, 1.003), line(10, 1.003, 10, 5), line(10, 5, -5, 5),
            line(-5, 5, -5, 1.003)});
  const Vec2d below{4, -2};
  n = pktTangentLink(&p0, &t0, &below, &t1, 0.5, link.data(), 10000);
  ASSERT_EQ(n, 3);
  expectSmoothLink(link, n, p0, t0, below, t1, 0.5);
  EXPECT_DOUBLE_EQ(link[0].radius, 0.5);
}

// A link buffer too small for the loops: the trochoidal link gives way to
// the tangent link, and nothing is written past the buffer.
TEST_F(TangentLink, LoopsThatDoNotFitGiveWayToTheArcs) {
  const Vec2d p0{0, 0}, t0{1, 0}, p1{0, 4}, t1{-1, 0};
  pktSwitches.trochoidSteps = 3;
  std::vector<PktElement> link(kPktTangentLinkElements + 1);
  link.back().type = 99;
  const int n = pktTangentLink(&p0, &t0, &p1, &t1, 1.0, link.data(), kPktTangentLinkElements);
  ASSERT_EQ(n, 3);
  EXPECT_EQ(link.back().type, 99);
  expectSmoothLink(link, n, p0, t0, p1, t1, 1.0);
}

// A line of a link hits when the tool along it would come nearer to a wall
// or an island than its radius plus the contour's allowance (less the
// margin of 0.01), not only when it crosses one.  Tool radius 1; the
// pocket (0, 0) to (10, 10) with its allowance; a round island of radius
// 1 about (7, 7).
TEST_F(TangentLink, ALineHitsWithinTheToolsEnvelope) {
  addInput(square(0, 0, 10));
  addInput({arcAngles(7, 7, 1, 0, M_PI, 1), arcAngles(7, 7, 1, M_PI, 2 * M_PI, 1)});
  struct Row {
    const char* what;
    PktElement line;
    double allowance;
    int hit;
  };
  const Row rows[] = {
      {"well inside", line(2, 2, 4, 2), 0.0, 0},
      {"beside the wall, outside the envelope", line(2, 0.995, 4, 0.995), 0.0, 0},
      {"beside the wall, inside the envelope", line(2, 0.985, 4, 0.985), 0.0, 1},
      {"half the tool radius off the wall", line(2, 0.5, 4, 0.5), 0.0, 1},
      {"across the wall", line(3, 3, 3, -1), 0.0, 1},
      {"the allowance widens the envelope", line(2, 1.2, 4, 1.2), 0.5, 1},
      {"beside the island", line(2, 5.5, 7, 5.5), 0.0, 1},
      {"past the island", line(2, 4.5, 9, 4.5), 0.0, 0},
  };
  for (const Row& r : rows) {
    double allowances[2] = {r.allowance, 0.0};
    pktContourAllowance = allowances;
    pktContourAllowanceCount = 2;
    EXPECT_EQ(pktSegmentHitsInput(&r.line), r.hit) << r.what;
    pktContourAllowance = nullptr;
    pktContourAllowanceCount = 0;
  }
}

// An arc of a link hits when the circle its tool sweeps crosses a contour,
// or when it bulges back behind its start.
TEST_F(TangentLink, AnArcHitsWithItsSweptCircleOrWhenItBulgesBack) {
  addInput(square(0, 0, 10));
  struct Row {
    const char* what;
    PktElement arc;
    Vec2d p0, p1;
    int hit;
  };
  const Row rows[] = {
      {"clear", arcAngles(5, 5, 1, -M_PI / 2, 0, 1), {5, 4}, {6, 6}, 0},
      {"its circle reaches the wall", arcAngles(5, 1.8, 1, -M_PI / 2, 0, 1), {5, 0.8}, {6, 3}, 1},
      // A half turn round to the left of a link that heads right.
      {"it bulges back", arcAngles(5, 5, 1, -M_PI / 2, M_PI / 2, -1), {5, 4}, {7, 4}, 1},
  };
  for (const Row& r : rows) EXPECT_EQ(pktArcHitsInput(&r.arc, &r.p0, &r.p1), r.hit) << r.what;
}

// The distance of a segment to a line or an arc against the smallest
// distance of a dense sampling of the element, on random pairs.
TEST(SegmentElementDistance, AgreesWithADenseSampling) {
  std::mt19937 rng(41);
  std::uniform_real_distribution<double> coord(-5.0, 5.0);
  std::uniform_real_distribution<double> angle(0.0, 2.0 * M_PI);
  std::uniform_real_distribution<double> radius(0.2, 4.0);
  const auto toSegment = [](const Vec2d& p, const PktElement& s) {
    const double dx = s.p1.x - s.p0.x, dy = s.p1.y - s.p0.y;
    const double t =
        std::clamp(((p.x - s.p0.x) * dx + (p.y - s.p0.y) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
    return std::hypot(p.x - s.p0.x - t * dx, p.y - s.p0.y - t * dy);
  };
  constexpr int kSamples = 4000;
  for (int i = 0; i < 300; ++i) {
    const PktElement seg = line(coord(rng), coord(rng), coord(rng), coord(rng));
    const bool isArc = i % 3 != 0;
    const double a0 = angle(rng), sweep = angle(rng);
    const int dir = i % 2 == 0 ? 1 : -1;
    const PktElement e =
        isArc ? arcAngles(coord(rng), coord(rng), radius(rng), a0, a0 + dir * sweep, dir)
              : line(coord(rng), coord(rng), coord(rng), coord(rng));
    double sampled = 1e300;
    for (int k = 0; k <= kSamples; ++k) {
      const double f = static_cast<double>(k) / kSamples;
      Vec2d p;
      if (isArc) {
        const double a = a0 + dir * sweep * f;
        p = {e.p0.x + e.radius * std::cos(a), e.p0.y + e.radius * std::sin(a)};
      } else {
        p = {e.p0.x + f * (e.p1.x - e.p0.x), e.p0.y + f * (e.p1.y - e.p0.y)};
      }
      sampled = std::min(sampled, toSegment(p, seg));
    }
    EXPECT_NEAR(pktSegmentElementDistance(&seg, &e), sampled, 0.01) << "case " << i;
  }
}

TEST(TangentFromPoint, TouchesTheCircleWithItsSense) {
  const Vec2d q{0, 0}, c{5, 0};
  for (const int g : {1, -1}) {
    Vec2d u;
    ASSERT_EQ(pktTangentFromPoint(&q, &c, 3.0, g, &u), 1);
    // The tangent length is 4: the point reached lies on the circle, its
    // radius normal to u, the centre on the side of the sense.
    const Vec2d t{4.0 * u.x, 4.0 * u.y};
    EXPECT_NEAR(std::hypot(t.x - c.x, t.y - c.y), 3.0, 1e-12);
    EXPECT_NEAR(u.x * (t.x - c.x) + u.y * (t.y - c.y), 0.0, 1e-12);
    const Vec2d toCentre{c.x - t.x, c.y - t.y};
    EXPECT_GT(g * pktCross(&u, &toCentre), 0.0);
  }
  Vec2d u{7, 7};
  const Vec2d inside{4, 0};
  EXPECT_EQ(pktTangentFromPoint(&inside, &c, 3.0, 1, &u), 0);
  EXPECT_EQ(pktTangentFromPoint(&c, &c, 3.0, 1, &u), 0);
  EXPECT_EQ(u.x, 7.0);
}

TEST(TangentAtContourPoint, ArrivingAndLeavingAtCornersAndOnElements) {
  // A counter-clockwise square of side 10 whose last side is a half
  // circle bulging out to the left.
  std::vector<PktElement> c = square(0, 0, 10);
  c[3] = arcAngles(0, 5, 5, M_PI / 2, 3 * M_PI / 2, 1);
  const int n = static_cast<int>(c.size());
  struct Row {
    int element;
    Vec2d p;
    int takePrevious;
    Vec2d expected;
  };
  const Row rows[] = {
      {2, {10, 0}, 1, {1, 0}},   // arriving at a corner: the side before
      {2, {10, 0}, 0, {0, 1}},   // leaving it: its own side
      {1, {10, 0}, 0, {0, 1}},   // leaving at the end of side 1: the next
      {1, {0, 0}, 1, {1, 0}},    // arriving at the start of side 1: the arc
      {1, {4, 0}, 1, {1, 0}},    // inside a side: the side both ways
      {1, {4, 0}, 0, {1, 0}},    //
      {4, {-5, 5}, 0, {0, -1}},  // on the arc: its tangent
      {4, {-5, 5}, 1, {0, -1}},  //
      {3, {0, 10}, 0, {-1, 0}},  // leaving onto the arc at its top
  };
  for (const Row& r : rows) {
    Vec2d t;
    ASSERT_EQ(pktTangentAtContourPoint(c.data(), n, r.element, &r.p, r.takePrevious, &t), 1);
    EXPECT_NEAR(t.x, r.expected.x, 1e-9) << r.element << " " << r.p.x << " " << r.p.y;
    EXPECT_NEAR(t.y, r.expected.y, 1e-9) << r.element << " " << r.p.x << " " << r.p.y;
  }
  Vec2d t;
  const Vec2d p{0, 0};
  EXPECT_EQ(pktTangentAtContourPoint(c.data(), n, 0, &p, 0, &t), 0);
  EXPECT_EQ(pktTangentAtContourPoint(c.data(), n, n + 1, &p, 0, &t), 0);
}

TEST(ShortArcsToLines, OnlyArcsWithCloseEndsBecomeLines) {
  std::vector<PktElement> e = {arcAngles(0, 0, 1, 0, 0.005, 1), arcAngles(0, 0, 1, 0, 0.5, 1),
                               line(0, 0, 0.001, 0)};
  ASSERT_EQ(pktShortArcsToLines(e.data(), 3), 3);
  EXPECT_TRUE(pktIsLine(&e[0]));
  EXPECT_DOUBLE_EQ(e[0].p1.x, std::cos(0.005));
  EXPECT_TRUE(pktIsArc(&e[1]));
  EXPECT_TRUE(pktIsLine(&e[2]));
}

TEST(SolveQuadratic, RootsOfTheCases) {
  struct Row {
    double a, b, c;
    int count;
    double r0, r1;
  };
  const Row rows[] = {
      {1, -3, 2, 2, 1, 2},          // two roots, the smaller first
      {-1, 3, -2, 2, 1, 2},         // a negative leading term
      {1, 2, 1, 1, -1, 0},          // a double root
      {1, 0, 1, 0, 0, 0},           // none
      {1, 0, 2e-6, 1, 0, 0},        // a discriminant just below 0 counts as 0
      {0, 2, -4, 1, 2, 0},          // linear
      {1e-6, 2, -4, 1, 2, 0},       // a leading term below the tolerance
      {0, 1e-6, 1, 0, 0, 0},        // neither
      {1, -2, 1 - 1e-12, 1, 1, 0},  // roots closer than the tolerance are one
  };
  for (const Row& r : rows) {
    double roots[2] = {0, 0};
    const int k = pktSolveQuadratic(r.a, r.b, r.c, roots);
    ASSERT_EQ(k, r.count) << r.a << " " << r.b << " " << r.c;
    if (k >= 1) {
      EXPECT_NEAR(roots[0], r.r0, 1e-5);
    }
    if (k == 2) {
      EXPECT_NEAR(roots[1], r.r1, 1e-9);
    }
  }
}

}  // namespace
