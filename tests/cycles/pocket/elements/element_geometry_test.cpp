#include "cycles/pocket/elements/element_geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "cycles/pocket/run/kernel_settings.h"
#include "cycles/pocket/run/working_scale.h"
#include "pocket_shapes.h"

namespace {

using pocket_test::arcAngles;
using pocket_test::fullCircle;
using pocket_test::line;

constexpr double kPi = 3.14159265358979323846;

TEST(ElementPoint, MidPointFollowsTheArcDirection) {
  Vec2d m;
  // Clockwise from (1, 0) to (-1, 0) goes through the bottom.
  const PktElement cw = arcAngles(0, 0, 1, 0, kPi, -1);
  ASSERT_EQ(pktElementPoint(&cw, &m, kPktMid), 1);
  EXPECT_NEAR(m.x, 0.0, 1e-12);
  EXPECT_NEAR(m.y, -1.0, 1e-12);
  const PktElement ccw = arcAngles(0, 0, 1, 0, kPi, 1);
  ASSERT_EQ(pktElementPoint(&ccw, &m, kPktMid), 1);
  EXPECT_NEAR(m.y, 1.0, 1e-12);
  // Across the zero angle: counter-clockwise from 315 to 45 degrees.
  const PktElement wrap = arcAngles(0, 0, 2, -kPi / 4, kPi / 4, 1);
  ASSERT_EQ(pktElementPoint(&wrap, &m, kPktMid), 1);
  EXPECT_NEAR(m.x, 2.0, 1e-12);
  EXPECT_NEAR(m.y, 0.0, 1e-12);
  const PktElement circle = fullCircle(1, 1, 2, -1);
  ASSERT_EQ(pktElementPoint(&circle, &m, kPktMid), 1);
  EXPECT_NEAR(m.x, -1.0, 1e-12);  // opposite the start (3, 1)
  EXPECT_NEAR(m.y, 1.0, 1e-12);
  const PktElement l = line(0, 0, 4, 2);
  ASSERT_EQ(pktElementPoint(&l, &m, kPktMid), 1);
  EXPECT_EQ(m.x, 2.0);
  EXPECT_EQ(pktElementPoint(&l, &m, 4), 0);
  PktElement bad = l;
  bad.type = 3;
  EXPECT_EQ(pktElementPoint(&bad, &m, kPktStart), 0);
}

TEST(ElementPoint, TangentsAndNormalsOfLinesAndArcs) {
  Vec2d t;
  const PktElement cw = arcAngles(0, 0, 2, kPi / 2, 0, -1);  // from (0, 2) to (2, 0)
  ASSERT_EQ(pktElementTangent(&cw, &t, kPktStart), 1);
  EXPECT_NEAR(t.x, 1.0, 1e-12);
  EXPECT_NEAR(t.y, 0.0, 1e-12);
  ASSERT_EQ(pktElementTangent(&cw, &t, kPktEnd), 1);
  EXPECT_NEAR(t.y, -1.0, 1e-12);
  Vec2d n;
  // Side 1 on a clockwise arc: away from the centre (its left).
  ASSERT_EQ(pktElementNormal(&cw, &n, kPktStart, 1), 1);
  EXPECT_NEAR(n.y, 1.0, 1e-12);
  ASSERT_EQ(pktElementNormal(&cw, &n, kPktStart, -1), 1);
  EXPECT_NEAR(n.y, -1.0, 1e-12);
  const PktElement l = line(1, 1, 1, 3);
  ASSERT_EQ(pktElementNormal(&l, &n, kPktStart, 1), 1);
  EXPECT_NEAR(n.x, -1.0, 1e-12);
  ASSERT_EQ(pktElementNormal(&l, &n, kPktEnd, 2), 1);
  EXPECT_NEAR(n.x, 1.0, 1e-12);
  const PktElement dot = line(1, 1, 1, 1 + 5e-8);
  EXPECT_EQ(pktElementTangent(&dot, &t, kPktStart), 0);
}

struct AngleCase {
  const char* name;
  double dy, dx, expected;
};

class PolarAngle : public ::testing::TestWithParam<AngleCase> {};

TEST_P(PolarAngle, InZeroToTwoPi) {
  const AngleCase& c = GetParam();
  EXPECT_NEAR(pktPolarAngle(c.dy, c.dx), c.expected, 1e-12);
}

INSTANTIATE_TEST_SUITE_P(Angles, PolarAngle,
                         ::testing::Values(AngleCase{"East", 0, 1, 0},
                                           AngleCase{"North", 1, 0, kPi / 2},
                                           AngleCase{"West", 0, -1, kPi},
                                           AngleCase{"South", -1, 0, 1.5 * kPi},
                                           AngleCase{"NorthWest", 1, -1, 0.75 * kPi},
                                           AngleCase{"SouthWest", -1, -1, 1.25 * kPi},
                                           AngleCase{"SouthEast", -1, 1, 1.75 * kPi},
                                           AngleCase{"NearlyVerticalIsVertical", 1, 1e-15, kPi / 2},
                                           AngleCase{"ZeroVector", 0, 0, 0},
                                           AngleCase{"TinyBelowEastStaysBelowTwoPi", -1e-18, 1, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TurnAngle, LeftPositiveRightNegativeStraightZero) {
  EXPECT_NEAR(pktTurnAngle(0, 0, 1, 0, 1, 1), kPi / 2, 1e-12);
  EXPECT_NEAR(pktTurnAngle(0, 0, 1, 0, 1, -1), -kPi / 2, 1e-12);
  EXPECT_NEAR(pktTurnAngle(0, 0, 1, 0, 0, 0.1), 3.041924001, 1e-8);  // nearly back, left
  EXPECT_EQ(pktTurnAngle(0, 0, 1, 0, 2, 0.00005), 0.0);
}

// Lengths and sweeps: one row per kind of element.
struct SizeCase {
  const char* name;
  PktElement e;
  double length;
  double sweep;
};

class LengthAndSweep : public ::testing::TestWithParam<SizeCase> {};

TEST_P(LengthAndSweep, Values) {
  const SizeCase& c = GetParam();
  EXPECT_NEAR(pktElementLength(&c.e), c.length, 1e-9);
  EXPECT_NEAR(pktArcSweep(&c.e), c.sweep, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(
    Elements, LengthAndSweep,
    ::testing::Values(SizeCase{"Line", line(0, 0, 3, 4), 5, 0},
                      SizeCase{"PointLine", line(2, 2, 2, 2.00005), 0, 0},
                      SizeCase{"QuarterCcw", arcAngles(0, 0, 2, 0, kPi / 2, 1), kPi, kPi / 2},
                      SizeCase{"QuarterCw", arcAngles(0, 0, 2, kPi / 2, 0, -1), kPi, -kPi / 2},
                      SizeCase{"ThreeQuartersCcw", arcAngles(0, 0, 1, 0, -kPi / 2, 1), 1.5 * kPi,
                               1.5 * kPi},
                      SizeCase{"HalfCw", arcAngles(0, 0, 1, 0, kPi, -1), kPi, -kPi},
                      SizeCase{"FullCircleCcw", fullCircle(5, 5, 3, 1), 6 * kPi, 2 * kPi},
                      SizeCase{"FullCircleCw", fullCircle(5, 5, 3, -1), 6 * kPi, -2 * kPi},
                      // Below a chord of 0.01 the length is the chord.
                      SizeCase{"ShortArcTakesItsChord", arcAngles(0, 0, 10, 0, 0.0008, 1),
                               20 * std::sin(0.0004), 0.0008}),
    [](const auto& info) { return std::string(info.param.name); });

// The full circle as one arc: read literally, the length rule ("0 when start
// and end agree") and the sweep rule (the turn of the end tangents, 0 when
// they point the same way) both give 0, which would end a circular pocket
// after its first ring.  The ingredients of that reading are pinned here;
// the element code counts the closed arc as the whole circle instead.
TEST(FullCircle, LiteralRulesGiveZeroTheElementCountsTheWholeCircle) {
  const PktElement c = fullCircle(0, 0, 4, 1);
  Vec2d s;
  Vec2d e;
  Vec2d t0;
  Vec2d t1;
  pktElementPoint(&c, &s, kPktStart);
  pktElementPoint(&c, &e, kPktEnd);
  pktElementTangent(&c, &t0, kPktStart);
  pktElementTangent(&c, &t1, kPktEnd);
  EXPECT_EQ(std::hypot(e.x - s.x, e.y - s.y), 0.0);              // literal length 0
  EXPECT_EQ(pktTurnAngle(-t0.x, -t0.y, 0, 0, t1.x, t1.y), 0.0);  // literal sweep 0
  EXPECT_GT(t0.x * t1.x + t0.y * t1.y, 0.0);                     // tangents agree
  EXPECT_TRUE(pktElementIsClosed(&c));
  EXPECT_NEAR(pktElementLength(&c), 8 * kPi, 1e-12);
  EXPECT_NEAR(pktArcSweep(&c), 2 * kPi, 1e-12);
  EXPECT_NEAR(pktContourLength(&c, 1), 8 * kPi, 1e-12);
  // Its box is the circle's.
  Vec2d lo;
  Vec2d hi;
  pktElementBox(&lo, &hi, &c);
  EXPECT_NEAR(lo.x, -4, 1e-12);
  EXPECT_NEAR(hi.y, 4, 1e-12);
  Vec2d any = {0, -4};
  EXPECT_TRUE(pktPointOnArc(&any, &c));
}

TEST(ElementLength, SplitAtAPointGivesBothParts) {
  const PktElement a = arcAngles(0, 0, 2, 0, kPi, 1);
  Vec2d p = {0, 2};
  double rest = 0;
  EXPECT_NEAR(pktElementLengthSplit(&a, &p, &rest), kPi, 1e-12);
  EXPECT_NEAR(rest, kPi, 1e-12);
  const PktElement l = line(0, 0, 10, 0);
  p = {2.5, 0};
  EXPECT_NEAR(pktElementLengthSplit(&l, &p, &rest), 2.5, 1e-12);
  EXPECT_NEAR(rest, 7.5, 1e-12);
}

TEST(ElementBox, ArcsTakeTheAxisPointsTheyPass) {
  Vec2d lo;
  Vec2d hi;
  const PktElement a = arcAngles(0, 0, 1, kPi / 4, 3 * kPi / 4, 1);  // over the top
  pktElementBox(&lo, &hi, &a);
  EXPECT_NEAR(hi.y, 1.0, 1e-12);
  EXPECT_NEAR(lo.y, std::sqrt(0.5), 1e-12);
  const PktElement b = arcAngles(0, 0, 1, kPi / 4, 3 * kPi / 4, -1);  // the long way round
  pktElementBox(&lo, &hi, &b);
  EXPECT_NEAR(lo.y, -1.0, 1e-12);
  EXPECT_NEAR(lo.x, -1.0, 1e-12);
  EXPECT_NEAR(hi.x, 1.0, 1e-12);
  EXPECT_NEAR(hi.y, std::sqrt(0.5), 1e-12);
  const std::vector<PktElement> sq = pocket_test::square(1, 2, 3);
  pktContourBox(sq.data(), 4, &lo, &hi);
  EXPECT_EQ(lo.x, 1);
  EXPECT_EQ(hi.y, 5);
}

// The bound found without angles holds the element's box on every side,
// and for an arc that passes its axis points it is that box to the bit.
TEST(ElementBox, BoundWithoutAnglesHoldsTheBox) {
  struct Row {
    const char* what;
    PktElement e;
    bool tight;  // the arc passes all four axis points
  };
  PktElement offCircle = arcAngles(2, 1, 3, 0.2, 2.5, 1);
  offCircle.p2.x += 0.004;  // an end a little off its circle
  PktElement negative = arcAngles(0, 0, 2, 0.1, 1.2, -1);
  negative.radius = -negative.radius;
  const Row rows[] = {
      {"line", line(3, -1, -2, 4), false},
      {"small arc inside a quadrant", arcAngles(1, 1, 5, 0.3, 0.5, 1), false},
      {"the same clockwise, the long way", arcAngles(1, 1, 5, 0.3, 0.5, -1), false},
      {"over the top", arcAngles(0, 0, 1, kPi / 4, 3 * kPi / 4, 1), false},
      {"half a circle on the right", arcAngles(10, 5, 5, -kPi / 2, kPi / 2, 1), false},
      {"full circle", fullCircle(-3, 7, 2.5, 1), true},
      {"full circle clockwise", fullCircle(-3, 7, 2.5, -1), true},
      {"end off its circle", offCircle, false},
      {"negative radius", negative, false},
      {"tiny radius", arcAngles(4, 4, 1e-7, 0.0, kPi, 1), false},
  };
  for (const Row& r : rows) {
    Vec2d lo;
    Vec2d hi;
    Vec2d blo;
    Vec2d bhi;
    pktElementBox(&lo, &hi, &r.e);
    pktElementBoxBound(&blo, &bhi, &r.e);
    ASSERT_TRUE(pktBoxFinite(blo, bhi)) << r.what;
    EXPECT_LE(blo.x, lo.x) << r.what;
    EXPECT_LE(blo.y, lo.y) << r.what;
    EXPECT_GE(bhi.x, hi.x) << r.what;
    EXPECT_GE(bhi.y, hi.y) << r.what;
    if (r.tight) {
      EXPECT_TRUE(blo.x == lo.x && blo.y == lo.y && bhi.x == hi.x && bhi.y == hi.y) << r.what;
    }
  }
  // An end at infinity gives no finite bound, so no test is passed over by it.
  const PktElement far = line(0, 0, INFINITY, 1);
  Vec2d blo;
  Vec2d bhi;
  pktElementBoxBound(&blo, &bhi, &far);
  EXPECT_FALSE(pktBoxFinite(blo, bhi));
}

TEST(Comparisons, ThresholdsAreStrict) {
  EXPECT_TRUE(pktEqualWithin005(1.0, 1.0049));
  EXPECT_FALSE(pktEqualWithin005(1.0, 1.0051));
  EXPECT_TRUE(pktGreaterBy1e4(1.0, 1.00011));
  EXPECT_FALSE(pktGreaterBy1e4(1.0, 1.00009));
  EXPECT_TRUE(pktGreaterBy1e3(1.0, 1.0011));
  EXPECT_FALSE(pktGreaterBy1e3(1.0, 1.0009));
  EXPECT_TRUE(pktNotLessBy1e4(1.0, 0.99991));
  EXPECT_FALSE(pktNotLessBy1e4(1.0, 0.99989));
  const Vec2d p = {1, 1};
  const Vec2d q = {1.00009, 0.99991};
  const Vec2d r = {1.00011, 1};
  EXPECT_TRUE(pktPointsEqual(&p, &q));
  EXPECT_FALSE(pktPointsEqual(&p, &r));
}

TEST(Comparisons, ContourClosesWithinOneHundredth) {
  std::vector<PktElement> c = pocket_test::square(0, 0, 10);
  c[3].p1 = {0.009, -0.009};
  EXPECT_TRUE(pktContourIsClosed(c.data(), 4));
  c[3].p1 = {0.011, 0};
  EXPECT_FALSE(pktContourIsClosed(c.data(), 4));
  EXPECT_FALSE(pktContourIsClosed(c.data(), 0));
  EXPECT_TRUE(pktElementsChain(&c[0], &c[1], &c[2]));
  c[1].p0.x += 0.0002;
  EXPECT_FALSE(pktElementsChain(&c[0], &c[1], &c[2]));
}

// Range tests: a point on the line of a segment, a little before its start.
struct RangeCase {
  const char* name;
  PktElement line;
  Vec2d point;
  bool inside;
};

class LineRange : public ::testing::TestWithParam<RangeCase> {};

TEST_P(LineRange, Accepts) {
  const RangeCase& c = GetParam();
  EXPECT_EQ(pktPointInLineRange(&c.point, &c.line), c.inside);
}

// t = 0.0002 (0.0001 doubled at working scale 1).  On a line of x extent
// 707 the parameter is scaled by 71, so the slack in x is 0.0002 x 707 / 71,
// close to ten times t.
const double kDiag = 1000 / std::sqrt(2.0);
INSTANTIATE_TEST_SUITE_P(
    Ranges, LineRange,
    ::testing::Values(
        RangeCase{"Inside", line(0, 0, 10, 5), {4, 2}, true},
        RangeCase{
            "LongLineTenTolerancesBefore", line(0, 0, kDiag, kDiag), {-0.0018, -0.0018}, true},
        RangeCase{"LongLineBeyondTheSlack", line(0, 0, kDiag, kDiag), {-0.0022, -0.0022}, false},
        RangeCase{"ShortLineSlackIsShort", line(0, 0, 2, 1), {-0.0005, -0.00025}, false},
        RangeCase{"ShortLineWithinSlack", line(0, 0, 2, 1), {-0.0003, -0.00015}, true},
        RangeCase{"HorizontalLineBoundsXByT", line(0, 0, 1000, 0), {-0.0005, 0}, false},
        RangeCase{"HorizontalLineWithinT", line(0, 0, 1000, 0), {1000.00015, 0}, true},
        RangeCase{"PointLine", line(3, 3, 3, 3), {3.00005, 3}, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LineRange, SlackIsNotDoubledAtLargeWorkingScales) {
  const PktElement l = line(0, 0, 2, 1);
  const Vec2d p = {-0.0003, -0.00015};
  EXPECT_TRUE(pktPointInLineRange(&p, &l));
  pktWorkScale = 25.0;
  EXPECT_FALSE(pktPointInLineRange(&p, &l));
  EXPECT_TRUE(pkt_detail::pointInLineRange(&p, &l, true) == pktPointInLineRange(&p, &l));
  pktWorkScale = 1.0;
  EXPECT_FALSE(pkt_detail::pointInLineRange(&p, &l, false));
}

TEST(ArcRange, AnglesWithinTheSweepAndItsMargin) {
  const PktElement a = arcAngles(0, 0, 10, -0.5, 0.5, 1);  // across the zero angle
  const PktElement cw = arcAngles(0, 0, 10, 0.5, -0.5, -1);
  auto at = [](double angle) { return Vec2d{10 * std::cos(angle), 10 * std::sin(angle)}; };
  for (const PktElement* e : {&a, &cw}) {
    Vec2d p = at(0.0);
    EXPECT_TRUE(pktPointOnArc(&p, e));
    p = at(0.5 + 0.000009);  // 0.00009 beyond along the arc
    EXPECT_TRUE(pktPointOnArc(&p, e));
    p = at(-0.5 - 0.000009);
    EXPECT_TRUE(pktPointOnArc(&p, e));
    p = at(0.5 + 0.00002);
    EXPECT_FALSE(pktPointOnArc(&p, e));
    p = at(kPi);
    EXPECT_FALSE(pktPointOnArc(&p, e));
  }
  const PktElement tiny = arcAngles(0, 0, 0.0009, 0, 1, 1);
  const Vec2d q = {0.0009, 0};
  EXPECT_FALSE(pktPointOnArc(&q, &tiny));
  const Vec2d p = {0, 10};
  EXPECT_TRUE(pktAngleInRange(&p, &a, 1.0, 2.0));
  EXPECT_TRUE(pktAngleInRange(&p, &a, 6.0, 2 * kPi + 1.6));  // raised by 2 pi
  EXPECT_FALSE(pktAngleInRange(&p, &a, 0.0, 1.5));
}

// The rule pktPointOnArc states, in polar angles: the point's angle
// within the sweep or within the margin beyond either end.  Whatever
// shortcut it takes must keep this answer for every point.
bool onArcByAngles(const Vec2d& p, const PktElement& arc) {
  if (arc.radius < kPktTinyArcRadius) return false;
  if (pktElementIsClosed(&arc)) return true;
  auto angle = [&](const Vec2d& q) { return pktPolarAngle(q.y - arc.p0.y, q.x - arc.p0.x); };
  double from = angle(arc.p1);
  double to = angle(arc.p2);
  if (arc.direction < 0) std::swap(from, to);
  if (to < from) to += 2 * kPi;
  const double margin = kPktPointTol / arc.radius;
  double a = angle(p);
  if (a < from - margin) a += 2 * kPi;
  return a <= to + margin || a - 2 * kPi >= from - margin;
}

struct OnArcCase {
  const char* name;
  PktElement arc;
};

void PrintTo(const OnArcCase& c, std::ostream* os) { *os << c.name; }

class ArcTurns : public ::testing::TestWithParam<OnArcCase> {};

// Points all round the circle, and about both ends and their opposites
// within a few margins on either side (where a test by turns and the angles
// come closest to disagreeing), at the radius, inside and outside it.
TEST_P(ArcTurns, AgreeWithTheAngleRuleAllRound) {
  const PktElement& arc = GetParam().arc;
  const double margin = kPktPointTol / arc.radius;
  const Vec2d c = arc.p0;
  auto angleOf = [&](const Vec2d& q) { return std::atan2(q.y - c.y, q.x - c.x); };
  std::vector<double> angles;
  for (int k = 0; k < 4096; ++k) angles.push_back(2 * kPi * k / 4096);
  for (const double end : {angleOf(arc.p1), angleOf(arc.p2)}) {
    for (const double base : {end, end + kPi}) {
      for (const double m : {0.0, 0.5, 0.99, 1.0, 1.01, 1.5, 2.0, 2.01, 2.5, 3.0, 5.0}) {
        for (const double side : {-1.0, 1.0}) {
          angles.push_back(base + side * m * margin);
          angles.push_back(base + side * (m * margin + 1e-12));
        }
      }
    }
  }
  // Straight above and below the centre, where the polar angle snaps.
  for (const double dx : {0.0, 1e-15, -1e-15, 1e-13}) {
    for (const double dy : {1.0, -1.0}) {
      const Vec2d q{c.x + dx, c.y + dy * arc.radius};
      EXPECT_EQ(pktPointOnArc(&q, &arc), onArcByAngles(q, arc)) << dx << " " << dy;
    }
  }
  // The box takes the ends and each point of the circle straight right of,
  // above, left of and below the centre that the rule puts on the arc.
  Vec2d lo{}, hi{};
  pktElementBox(&lo, &hi, &arc);
  Vec2d wantLo = arc.p1, wantHi = arc.p1;
  pktBoxAdd(&arc.p2, &wantLo, &wantHi);
  const double r = arc.radius;
  for (const Vec2d& q :
       {Vec2d{c.x + r, c.y}, Vec2d{c.x, c.y + r}, Vec2d{c.x - r, c.y}, Vec2d{c.x, c.y - r}}) {
    if (onArcByAngles(q, arc)) pktBoxAdd(&q, &wantLo, &wantHi);
  }
  EXPECT_EQ(lo.x, wantLo.x);
  EXPECT_EQ(lo.y, wantLo.y);
  EXPECT_EQ(hi.x, wantHi.x);
  EXPECT_EQ(hi.y, wantHi.y);
  int disagree = 0;
  for (const double a : angles) {
    for (const double scale : {1.0, 0.5, 2.0}) {
      const Vec2d q{c.x + scale * arc.radius * std::cos(a), c.y + scale * arc.radius * std::sin(a)};
      if (pktPointOnArc(&q, &arc) != onArcByAngles(q, arc)) {
        ++disagree;
        ADD_FAILURE() << "angle " << a << " scale " << scale;
        if (disagree > 5) return;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Arcs, ArcTurns,
    ::testing::Values(
        OnArcCase{"ShortCounterClockwise", arcAngles(1, 2, 3, 0.3, 1.1, 1)},
        OnArcCase{"ShortClockwise", arcAngles(1, 2, 3, 1.1, 0.3, -1)},
        OnArcCase{"AcrossZero", arcAngles(-4, 0, 10, -0.5, 0.5, 1)},
        OnArcCase{"LongCounterClockwise", arcAngles(0, 0, 5, 0.4, 0.1, 1)},
        OnArcCase{"LongClockwise", arcAngles(0, 0, 5, 0.1, 0.4, -1)},
        OnArcCase{"NearlyAHalfTurn", arcAngles(0, 0, 2, 0.0, kPi - 1e-9, 1)},
        OnArcCase{"JustOverAHalfTurn", arcAngles(0, 0, 2, 0.0, kPi + 3e-5, 1)},
        OnArcCase{"EndsStraightAboveAndBelow", arcAngles(3, 3, 1, kPi / 2, 1.5 * kPi, -1)},
        OnArcCase{"TinySweep", arcAngles(0, 0, 1, 1.0, 1.0 + 3e-4, 1)},
        // Ends within the margin short of the top, and just
        // beyond it, of a circle of margin 1e-4 / 3.
        OnArcCase{"EndsAMarginShortOfTheTop", arcAngles(2, -1, 3, 0.2, kPi / 2 - 2e-5, 1)},
        OnArcCase{"StartsAMarginPastTheBottom",
                  arcAngles(2, -1, 3, 1.5 * kPi + 2e-5, 2 * kPi - 0.3, 1)},
        OnArcCase{"StopsShortOfTheLeft", arcAngles(2, -1, 3, 2.0, kPi - 1e-4, 1)},
        OnArcCase{"SmallRadiusWideMargin", arcAngles(0, 0, 0.002, 2.0, 3.0, 1)},
        OnArcCase{"LargeRadius", arcAngles(100, -50, 4000, 0.7, 0.70001, 1)},
        OnArcCase{"FarFromTheOrigin", arcAngles(1e5, 1e5, 0.5, -2.0, 2.5, 1)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PointsOrder, AlongLinesAndBothArcDirections) {
  const PktElement l = line(5, 0, 5, 10);  // vertical: ordered on y
  Vec2d p = {5, 7};
  Vec2d q = {5, 3};
  EXPECT_EQ(pktPointsOrderOnElement(&l, &p, &q), 1);
  EXPECT_EQ(pktPointsOrderOnElement(&l, &q, &p), 2);
  const PktElement cw = arcAngles(0, 0, 1, kPi, 0, -1);  // over the top, left to right
  p = {std::cos(1.0), std::sin(1.0)};
  q = {std::cos(2.0), std::sin(2.0)};
  EXPECT_EQ(pktPointsOrderOnElement(&cw, &p, &q), 1);
  const PktElement ccw = arcAngles(0, 0, 1, 0, kPi, 1);
  EXPECT_EQ(pktPointsOrderOnElement(&ccw, &p, &q), 2);
}

}  // namespace
