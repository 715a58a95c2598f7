/*
 * Checks the element intersection routines in two ways. The first is a parametrised table of
 * hand-built cases. Each row holds a call, the code it must return and the points it must write,
 * in order. The second is a randomised comparison against crossings that Boost.Geometry finds
 * between the elements flattened to polylines. In that comparison, cases near an end, a tangent or
 * parallel lines are skipped. The rest must match the oracle in point count, and each point must
 * lie within 1e-4 of an oracle point.
 */
#include "cycles/pocket/elements/element_intersect.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "cycles/pocket/elements/element_geometry.h"
#include "pocket_shapes.h"
#include "support/polygon_oracle.h"

namespace {

using pocket_test::arcAngles;
using pocket_test::fullCircle;
using pocket_test::line;

constexpr double kPi = 3.14159265358979323846;

// Uses a counter-clockwise full circle: fullCircle passes equal start and end angles of 0, so both
// ends sit at (cx + r, cy).
PktElement circle(double cx, double cy, double r) { return fullCircle(cx, cy, r, 1); }

// One row per result code of each intersection: the call, its code and the
// points it must give (in order).
struct IsectCase {
  const char* name;
  // Gets the output array, writes up to two points into it and returns the code under test.
  std::function<int(Vec2d* out)> call;
  int code;
  std::vector<Vec2d> points;
};

class IntersectionCodes : public ::testing::TestWithParam<IsectCase> {};

TEST_P(IntersectionCodes, CodeAndPoints) {
  const IsectCase& c = GetParam();
  // Presets both slots to -99 so that a point the call fails to write is caught by EXPECT_NEAR.
  // Only the first points.size() slots are checked, so rows that expect no points check nothing
  // here.
  Vec2d out[2] = {{-99, -99}, {-99, -99}};
  EXPECT_EQ(c.call(out), c.code);
  for (size_t i = 0; i < c.points.size(); ++i) {
    EXPECT_NEAR(out[i].x, c.points[i].x, 1e-9) << "point " << i;
    EXPECT_NEAR(out[i].y, c.points[i].y, 1e-9) << "point " << i;
  }
}

// Adapts calls that take both elements and one output array. The elements are captured by value,
// so each lambda owns its copies after the table's temporaries are gone.
template <class F>
std::function<int(Vec2d*)> two(F f, PktElement a, PktElement b) {
  return [=](Vec2d* out) { return f(&a, &b, out); };
}
// Adapts calls that report their two points through separate pointers, mapping them onto out[0]
// and out[1].
template <class F>
std::function<int(Vec2d*)> twoOut(F f, PktElement a, PktElement b) {
  return [=](Vec2d* out) { return f(&a, &b, &out[0], &out[1]); };
}

const double kR2 = std::sqrt(2.0);

// Example for LineLineCross: the first line is y = x and the second is y = 2 - 0.5x. Setting x = 2
// - 0.5x gives x = 4/3, which is the single point the row expects with code 1.
const IsectCase kCases[] = {
    // Infinite lines.
    {"LineLineCross",
     two(pktLineLineIntersect, line(0, 0, 1, 1), line(0, 2, 1, 1.5)),
     1,
     {{4.0 / 3, 4.0 / 3}}},
    {"LineLineParallel", two(pktLineLineIntersect, line(0, 0, 1, 0), line(0, 1, 5, 1)), 0, {}},
    {"LineLineSame", two(pktLineLineIntersect, line(0, 0, 1, 1), line(5, 5, 7, 7)), -1, {}},
    // Segments.
    {"SegSegCross",
     two(pktSegmentSegmentIntersect, line(0, 0, 2, 2), line(0, 2, 2, 0)),
     1,
     {{1, 1}}},
    {"SegSegOutOfRange",
     two(pktSegmentSegmentIntersect, line(0, 0, 1, 1), line(0, 4, 4, 0)),
     0,
     {}},
    {"SegSegParallel", two(pktSegmentSegmentIntersect, line(0, 0, 1, 0), line(0, 1, 1, 1)), 0, {}},
    {"SegSegEndToEnd",
     two(pktSegmentSegmentIntersect, line(0, 0, 1, 0), line(1, 0, 3, 0)),
     1,
     {{1, 0}}},
    {"SegSegEndToEndFacing",
     two(pktSegmentSegmentIntersect, line(0, 0, 1, 0), line(2, 0, 1, 0)),
     1,
     {{1, 0}}},
    {"SegSegOverlap", two(pktSegmentSegmentIntersect, line(0, 0, 2, 0), line(1, 0, 3, 0)), -1, {}},
    {"SegSegCollinearApart",
     two(pktSegmentSegmentIntersect, line(0, 0, 1, 0), line(2, 0, 3, 0)),
     0,
     {}},
    {"SegSegTouchAtEnd",
     two(pktSegmentSegmentIntersect, line(0, 0, 2, 0), line(1, 0, 1, 5)),
     1,
     {{1, 0}}},
    // Full circles.
    {"CircleCircleApart",
     twoOut(pktCircleCircleIntersect, circle(0, 0, 1), circle(3, 0, 1)),
     0,
     {}},
    {"CircleCircleInside",
     twoOut(pktCircleCircleIntersect, circle(0, 0, 3), circle(0.5, 0, 1)),
     0,
     {}},
    {"CircleCircleConcentric",
     twoOut(pktCircleCircleIntersect, circle(0, 0, 3), circle(0, 0, 1)),
     0,
     {}},
    {"CircleCircleSame",
     twoOut(pktCircleCircleIntersect, circle(1, 1, 2), circle(1, 1, 2)),
     -1,
     {}},
    {"CircleCircleTouchOutside",
     twoOut(pktCircleCircleIntersect, circle(0, 0, 1), circle(3, 0, 2)),
     1,
     {{1, 0}}},
    {"CircleCircleTouchInside",
     twoOut(pktCircleCircleIntersect, circle(0, 0, 3), circle(1, 0, 2)),
     1,
     {{3, 0}}},
    {"CircleCircleTouchInsideSmallFirst",
     twoOut(pktCircleCircleIntersect, circle(1, 0, 2), circle(0, 0, 3)),
     1,
     {{3, 0}}},
    {"CircleCircleTwo",
     twoOut(pktCircleCircleIntersect, circle(0, 0, 1), circle(1, 0, 1)),
     2,
     {{0.5, std::sqrt(0.75)}, {0.5, -std::sqrt(0.75)}}},
    // Infinite line and circle.
    {"LineCircleNone", twoOut(pktLineCircleIntersect, line(0, 2, 1, 2), circle(0, 0, 1)), 0, {}},
    {"LineCircleTangent",
     twoOut(pktLineCircleIntersect, line(5, 1, 6, 1), circle(0, 0, 1)),
     1,
     {{0, 1}}},
    {"LineCircleTwo",
     twoOut(pktLineCircleIntersect, line(5, 0, 6, 0), circle(0, 0, 1)),
     2,
     {{-1, 0}, {1, 0}}},
    // Segment and circle.
    {"SegCircleTwo",
     two(pktSegmentCircleIntersect, line(-2, 0, 2, 0), circle(0, 0, 1)),
     2,
     {{-1, 0}, {1, 0}}},
    {"SegCircleOne",
     two(pktSegmentCircleIntersect, line(0, 0, 2, 0), circle(0, 0, 1)),
     1,
     {{1, 0}}},
    {"SegCircleNone",
     two(pktSegmentCircleIntersect, line(-0.5, 0, 0.5, 0), circle(0, 0, 1)),
     0,
     {}},
    {"SegCircleTangent",
     two(pktSegmentCircleIntersect, line(-1, 1, 1, 1), circle(0, 0, 1)),
     -1,
     {{0, 1}}},
    {"SegCircleTangentOffSegment",
     two(pktSegmentCircleIntersect, line(1, 1, 2, 1), circle(0, 0, 1)),
     0,
     {}},
    // Segment and arc.
    {"SegArcTwo",
     two(pktSegmentArcIntersect, line(-2, 0.5, 2, 0.5), arcAngles(0, 0, 1, 0, kPi, 1)),
     2,
     {{-std::sqrt(0.75), 0.5}, {std::sqrt(0.75), 0.5}}},
    {"SegArcOneOnTheArc",
     two(pktSegmentArcIntersect, line(-2, 0, 2, 0), arcAngles(0, 0, 1, -kPi / 2, kPi / 2, 1)),
     1,
     {{1, 0}}},
    {"SegArcNone",
     two(pktSegmentArcIntersect, line(-2, -0.5, 2, -0.5), arcAngles(0, 0, 1, 0, kPi, 1)),
     0,
     {}},
    {"SegArcTangent",
     two(pktSegmentArcIntersect, line(-1, 1, 1, 1), arcAngles(0, 0, 1, 0, kPi, 1)),
     -1,
     {{0, 1}}},
    {"SegArcTangentOffArc",
     two(pktSegmentArcIntersect, line(-1, -1, 1, -1), arcAngles(0, 0, 1, 0, kPi, 1)),
     0,
     {}},
    // Arc and circle.
    {"ArcCircleSameCircle",
     two(pktArcCircleIntersect, arcAngles(0, 0, 2, 0, 1, 1), circle(0, 0, 2)),
     -2,
     {}},
    {"ArcCircleTangentOnArc",
     two(pktArcCircleIntersect, arcAngles(0, 0, 1, 0, kPi, 1), circle(0, 2, 1)),
     -1,
     {{0, 1}}},
    {"ArcCircleTangentNearEnd",
     two(pktArcCircleIntersect, arcAngles(0, 0, 1, 0, kPi / 2 - 0.04, 1), circle(0, 2, 1)),
     -1,
     {{0, 1}}},
    {"ArcCircleTangentOffArc",
     two(pktArcCircleIntersect, arcAngles(0, 0, 1, kPi, 2 * kPi, 1), circle(0, 2, 1)),
     0,
     {}},
    {"ArcCircleTwo",
     two(pktArcCircleIntersect, arcAngles(0, 0, 1, -kPi / 2, kPi / 2, 1), circle(1, 0, 1)),
     2,
     {{0.5, std::sqrt(0.75)}, {0.5, -std::sqrt(0.75)}}},
    {"ArcCircleOne",
     two(pktArcCircleIntersect, arcAngles(0, 0, 1, 0, kPi, 1), circle(1, 0, 1)),
     1,
     {{0.5, std::sqrt(0.75)}}},
    {"ArcCircleNone",
     two(pktArcCircleIntersect, arcAngles(0, 0, 1, 0, kPi, 1), circle(5, 0, 1)),
     0,
     {}},
    // Arcs of distinct circles.
    {"ArcArcTwo",
     two(pktArcArcIntersect, arcAngles(0, 0, 1, -kPi / 2, kPi / 2, 1),
         arcAngles(1, 0, 1, kPi / 2, 3 * kPi / 2, 1)),
     2,
     {{0.5, std::sqrt(0.75)}, {0.5, -std::sqrt(0.75)}}},
    {"ArcArcOne",
     two(pktArcArcIntersect, arcAngles(0, 0, 1, 0, kPi / 2, 1),
         arcAngles(1, 0, 1, kPi / 2, 3 * kPi / 2, 1)),
     1,
     {{0.5, std::sqrt(0.75)}}},
    {"ArcArcNone",
     two(pktArcArcIntersect, arcAngles(0, 0, 1, 0, kPi / 2, 1), arcAngles(5, 0, 1, 0, kPi, 1)),
     0,
     {}},
    {"ArcArcTangent",
     two(pktArcArcIntersect, arcAngles(0, 0, 1, -1, 1, 1), arcAngles(2, 0, 1, 2, 4, 1)),
     -1,
     {{1, 0}}},
    // Arcs of one circle.
    {"SameCircleHalvesMeetTwice",
     two(pktArcArcIntersect, arcAngles(0, 0, 1, 0, kPi, 1), arcAngles(0, 0, 1, kPi, 2 * kPi, 1)),
     2,
     {{-1, 0}, {1, 0}}},
    {"SameCircleMeetAtOneEnd",
     two(pktArcArcIntersect, arcAngles(0, 0, 1, 0, kPi / 2, 1),
         arcAngles(0, 0, 1, kPi / 2, kPi, 1)),
     1,
     {{0, 1}}},
    {"SameCircleMeetAtOneEndOtherWay",
     two(pktArcArcIntersect, arcAngles(0, 0, 1, kPi, kPi / 2, -1),
         arcAngles(0, 0, 1, kPi, 1.5 * kPi, 1)),
     1,
     {{-1, 0}}},
    {"SameCircleMeetAndOverlap",
     two(pktArcArcIntersect, arcAngles(0, 0, 1, 0, kPi / 2, 1), arcAngles(0, 0, 1, 0, kPi / 4, 1)),
     -3,
     {}},
    {"SameCircleSecondRunsPastFirstStart",
     two(pktArcArcIntersect, arcAngles(0, 0, 1, 0, kPi, 1),
         arcAngles(0, 0, 1, kPi / 2, 2 * kPi + 0.5, 1)),
     -4,
     {}},
    {"SameCircleOverlap",
     two(pktArcArcIntersect, arcAngles(0, 0, 1, 0, kPi, 1), arcAngles(0, 0, 1, 1, 0.5, -1)),
     -2,
     {}},
    {"SameCircleDisjoint",
     two(pktArcArcIntersect, arcAngles(0, 0, 1, 0, 1, 1), arcAngles(0, 0, 1, 2, 3, 1)),
     0,
     {}},
};

// Names each instance after its row, so the names must be unique and valid test identifiers.
INSTANTIATE_TEST_SUITE_P(Codes, IntersectionCodes, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The first line lies along the x-axis, so (7, 3) has its foot at (7, 0), 3 away. The 0.001-long
// line is reported as degenerate with code 0, and its foot is written as its end x of 1.001. Its
// distance to (4, 5) is 5, which is hypot(3, 4) from (1, 1), not the perpendicular distance of 4.
TEST(FootOnLine, FootDistanceAndDegenerateLine) {
  const PktElement l = line(0, 0, 4, 0);
  double x;
  double y;
  EXPECT_EQ(pktFootOnLine(&l, 7, 3, &x, &y), 1);
  EXPECT_EQ(x, 7);
  EXPECT_EQ(y, 0);
  EXPECT_EQ(pktPointLineDistance(7, 3, &l), 3);
  const PktElement dot = line(1, 1, 1.001, 1);
  EXPECT_EQ(pktFootOnLine(&dot, 7, 3, &x, &y), 0);
  EXPECT_EQ(x, 1.001);
  EXPECT_NEAR(pktPointLineDistance(4, 5, &dot), 5, 1e-12);
  const Vec2d p = {0, 0};
  const Vec2d q = {3, 4};
  EXPECT_EQ(pktPointDistance(&p, &q), 5);
}

// ---- Against Boost.Geometry on random lines and arcs --------------------------

std::vector<Vec2d> toLine(const PktElement& e) {
  // Flattens with a 1e-6 chord error so that arc chords stay well under the 1e-4 match tolerance.
  // flatten leaves out the closing point, so the end is appended here.
  std::vector<Vec2d> l = pocket_test::flatten(&e, 1, 1e-6);
  Vec2d end;
  pktElementPoint(&e, &end, kPktEnd);
  l.push_back(end);
  return l;
}

// Two polyline pieces that share a vertex can both report a crossing at that vertex. Points within
// 1e-6 of one already kept are therefore dropped, so each true crossing counts once.
std::vector<Vec2d> oraclePoints(const PktElement& a, const PktElement& b) {
  std::vector<Vec2d> out;
  for (const Vec2d& p : tsupport::oraclePolylineCrossings(toLine(a), toLine(b))) {
    bool dup = false;
    for (const Vec2d& q : out) dup = dup || std::hypot(q.x - p.x, q.y - p.y) < 1e-6;
    if (!dup) out.push_back(p);
  }
  return out;
}

// Line ends fall in the square [0, 10] x [0, 10], and arc radii fall in [0.5, 5]. The sweep stays
// between 0.2 and 2π - 0.2, so no arc is almost empty or almost a full circle. dir picks the
// turning sense, and the end angle follows it.
PktElement randomElement(std::mt19937& rng, bool arc) {
  std::uniform_real_distribution<double> pos(0.0, 10.0);
  std::uniform_real_distribution<double> rad(0.5, 5.0);
  std::uniform_real_distribution<double> ang(0.0, 2 * kPi);
  if (!arc) return line(pos(rng), pos(rng), pos(rng), pos(rng));
  const double a0 = ang(rng);
  const double sweep = std::uniform_real_distribution<double>(0.2, 2 * kPi - 0.2)(rng);
  const int dir = rng() % 2 == 0 ? 1 : -1;
  return arcAngles(pos(rng), pos(rng), rad(rng), a0, a0 + dir * sweep, dir);
}

// Cases near a touch, an end or a tangent are left to the tables: the
// flattened oracle cannot decide them.
bool nearDegenerate(const PktElement& a, const PktElement& b, const std::vector<Vec2d>& pts) {
  // A point within 1e-3 of either end of either element makes the case one the flattened oracle
  // cannot settle.
  for (const PktElement* e : {&a, &b}) {
    Vec2d s;
    Vec2d f;
    pktElementPoint(e, &s, kPktStart);
    pktElementPoint(e, &f, kPktEnd);
    for (const Vec2d& p : pts) {
      if (pktPointDistance(&p, &s) < 1e-3 || pktPointDistance(&p, &f) < 1e-3) return true;
    }
  }
  // For an arc, p0 is its centre. An arc against a line is near tangent when the centre-to-line
  // distance is within 1e-3 of the radius. Two arcs are near tangent when the centre distance is
  // near r1 + r2 (outside) or |r1 - r2| (inside).
  const PktElement* arcs[2] = {&a, &b};
  for (int i = 0; i < 2; ++i) {
    const PktElement* e = arcs[i];
    const PktElement* o = arcs[1 - i];
    if (e->type != kPktArc) continue;
    if (o->type == kPktLine) {
      if (std::fabs(pktPointLineDistance(e->p0.x, e->p0.y, o) - e->radius) < 1e-3) return true;
    } else {
      const double d = pktPointDistance(&e->p0, &o->p0);
      if (std::fabs(d - e->radius - o->radius) < 1e-3 ||
          std::fabs(d - std::fabs(e->radius - o->radius)) < 1e-3) {
        return true;
      }
    }
  }
  // c is the cross product of the two direction vectors, so a value near zero means the lines are
  // nearly parallel.
  if (a.type == kPktLine && b.type == kPktLine) {
    const double c = (a.p1.x - a.p0.x) * (b.p1.y - b.p0.y) - (a.p1.y - a.p0.y) * (b.p1.x - b.p0.x);
    if (std::fabs(c) < 1e-3) return true;
  }
  return false;
}

// Treats lines as segments and sends each pair to the matching routine. A mixed pair is always
// passed with the segment first, whichever argument holds it.
int pktPoints(const PktElement& a, const PktElement& b, Vec2d out[2]) {
  if (a.type == kPktLine && b.type == kPktLine) return pktSegmentSegmentIntersect(&a, &b, out);
  if (a.type == kPktLine) return pktSegmentArcIntersect(&a, &b, out);
  if (b.type == kPktLine) return pktSegmentArcIntersect(&b, &a, out);
  return pktArcArcIntersect(&a, &b, out);
}

// The fixed seed makes every run draw the same 1000 pairs. a is an arc in two trials out of three,
// and b is an arc on even trials, so line-line, line-arc and arc-arc pairs are all covered.
TEST(IntersectionOracle, RandomLinesAndArcsAgreeWithBoostGeometry) {
  std::mt19937 rng(35);
  int compared = 0;
  int withPoints = 0;
  for (int trial = 0; trial < 1000; ++trial) {
    const PktElement a = randomElement(rng, trial % 3 != 0);
    const PktElement b = randomElement(rng, trial % 2 == 0);
    const std::vector<Vec2d> expected = oraclePoints(a, b);
    Vec2d got[2];
    const int k = pktPoints(a, b, got);
    std::vector<Vec2d> all = expected;
    // The k > 0 guard keeps negative codes from adding any points.
    for (int i = 0; i < k && k > 0; ++i) all.push_back(got[i]);
    // Both the oracle points and the routine's points are tested, so a near-degenerate point seen
    // by either side skips the trial.
    if (nearDegenerate(a, b, all)) continue;
    ++compared;
    // ASSERT_EQ stops the test at the first count mismatch, so later checks never index points
    // that are missing.
    ASSERT_EQ(k, static_cast<int>(expected.size())) << "trial " << trial;
    if (k > 0) ++withPoints;
    for (int i = 0; i < k; ++i) {
      double best = 1e9;
      // Finds the nearest oracle point to each returned point, because the two lists need not
      // share an order.
      for (const Vec2d& q : expected) best = std::fmin(best, pktPointDistance(&got[i], &q));
      EXPECT_LT(best, 1e-4) << "trial " << trial << " point " << i;
    }
  }
  // These floors keep the skip filter from hiding most trials and make sure enough of the compared
  // trials actually have crossings.
  EXPECT_GT(compared, 700);
  EXPECT_GT(withPoints, 150);
}

}  // namespace
