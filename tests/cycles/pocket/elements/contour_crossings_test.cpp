#include "cycles/pocket/elements/contour_crossings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "cycles/pocket/contours/contour_store.h"
#include "cycles/pocket/elements/contour_distance.h"
#include "cycles/pocket/elements/element_geometry.h"
#include "cycles/pocket/offset/offset_shapes.h"
#include "cycles/pocket/run/kernel_errors.h"
#include "cycles/pocket/run/kernel_settings.h"
#include "pocket_shapes.h"
#include "support/polygon_oracle.h"

namespace {

using pocket_test::arcAngles;
using pocket_test::fullCircle;
using pocket_test::line;
using pocket_test::polygon;
using pocket_test::square;

constexpr double kPi = 3.14159265358979323846;

using Contour = std::vector<PktElement>;

// The first n records of two arrays agree in every field.
bool sameCrossings(const PktCrossing* a, const PktCrossing* b, int n) {
  for (int i = 0; i < n; ++i) {
    if (a[i].x != b[i].x || a[i].y != b[i].y || a[i].param != b[i].param ||
        a[i].first != b[i].first || a[i].second != b[i].second || a[i].state != b[i].state) {
      return false;
    }
  }
  return true;
}

// ---- Crossings of two contours: one row per rule ------------------------------

struct Expected {
  double x, y;
  int first, second;
};

struct CrossingCase {
  const char* name;
  Contour a, b;
  std::vector<Expected> crossings;
};

class FindCrossings : public ::testing::TestWithParam<CrossingCase> {};

TEST_P(FindCrossings, PointsAttributionAndOrder) {
  const CrossingCase& c = GetParam();
  std::vector<PktCrossing> out(64);
  const int na = static_cast<int>(c.a.size());
  const int nb = static_cast<int>(c.b.size());
  const int n = pktFindCrossings(c.a.data(), na, c.b.data(), nb, out.data(), 64);
  ASSERT_EQ(n, static_cast<int>(c.crossings.size()));
  for (int i = 0; i < n; ++i) {
    EXPECT_NEAR(out[i].x, c.crossings[i].x, 1e-9) << "crossing " << i;
    EXPECT_NEAR(out[i].y, c.crossings[i].y, 1e-9) << "crossing " << i;
    EXPECT_EQ(out[i].first, c.crossings[i].first) << "crossing " << i;
    EXPECT_EQ(out[i].second, c.crossings[i].second) << "crossing " << i;
    EXPECT_EQ(out[i].state, 1);
  }
  std::vector<PktCrossing> ref(64);
  ASSERT_EQ(pkt_detail::findCrossingsAllPairs(c.a.data(), na, c.b.data(), nb, ref.data(), 64), n);
  EXPECT_TRUE(sameCrossings(out.data(), ref.data(), n));
  // A search kept over B gives the same, here and for A the other way round.
  const PktCrossingSearch search(c.b.data(), nb);
  for (const Contour& a : {c.a, pocket_offset_test::reversed(c.a)}) {
    std::vector<PktCrossing> once(64);
    std::vector<PktCrossing> kept(64);
    const int m = pktFindCrossings(a.data(), na, c.b.data(), nb, once.data(), 64);
    ASSERT_EQ(search.find(a.data(), na, kept.data(), 64), m);
    EXPECT_TRUE(sameCrossings(once.data(), kept.data(), m));
  }
}

const double kS = std::sqrt(24.0);     // where y = +-1 meets the circle of radius 5
const double kH = 5 / std::sqrt(2.0);  // the circle of radius 5 at 45 degrees

INSTANTIATE_TEST_SUITE_P(
    Contours, FindCrossings,
    ::testing::Values(
        CrossingCase{"Apart", square(0, 0, 10), square(20, 0, 5), {}},
        CrossingCase{"SquaresSharingAnEdgeStretch", square(0, 0, 10), square(10, 2, 6), {}},
        CrossingCase{"TwoSquaresCrossing",
                     square(0, 0, 10),
                     square(5, 5, 10),
                     {{10, 5, 2, 1}, {5, 10, 3, 4}}},
        // B's vertex (5, 10) on A's top edge, B outside: a touch.
        CrossingCase{
            "TouchAtAVertexOfB", square(0, 0, 10), polygon({{5, 10}, {8, 15}, {2, 15}}), {}},
        // B comes from inside to its vertex (5, 10) and leaves outside: a
        // crossing, recorded once.
        CrossingCase{"PassThroughAtAVertexOfB",
                     square(0, 0, 10),
                     polygon({{5, 10}, {7, 15}, {7, 5}}),
                     {{7, 10, 3, 2}, {5, 10, 3, 3}}},
        // Through A's corner (10, 10): the edge that ends there gets it.
        CrossingCase{"HitAtAVertexOfAGoesToTheEndingElement",
                     square(0, 0, 10),
                     polygon({{5, 5}, {15, 15}, {5, 15}}),
                     {{10, 10, 2, 1}, {5, 10, 3, 3}}},
        // B runs along A's right edge and leaves at A's corner: the exit is
        // taken at the start of A's top edge and stepped back to the edge
        // that B overlaps; the way in along the edge is a touch.
        CrossingCase{"OverlapThenLeaveAtACornerOfA",
                     square(0, 0, 10),
                     polygon({{8, 5}, {10, 5}, {10, 15}, {8, 15}}),
                     {{10, 10, 2, 2}, {8, 10, 3, 4}}},
        // A clockwise circle: its crossings follow it clockwise from (5, 0).
        CrossingCase{"ClockwiseArcInRunningOrder",
                     {fullCircle(0, 0, 5, -1)},
                     polygon({{-10, -1}, {10, -1}, {10, 1}, {-10, 1}}),
                     {{kS, -1, 1, 1}, {-kS, -1, 1, 1}, {-kS, 1, 1, 3}, {kS, 1, 1, 3}}},
        CrossingCase{"CounterClockwiseArcInRunningOrder",
                     {fullCircle(0, 0, 5, 1)},
                     polygon({{-10, -1}, {10, -1}, {10, 1}, {-10, 1}}),
                     {{kS, 1, 1, 3}, {-kS, 1, 1, 3}, {-kS, -1, 1, 1}, {kS, -1, 1, 1}}},
        // B lies outside the half disk A and shares a stretch of its arc.
        CrossingCase{"ArcsOfOneCircleSharingAStretch",
                     {arcAngles(0, 0, 5, 0, kPi, 1), line(-5, 0, 5, 0)},
                     {arcAngles(0, 0, 5, 3 * kPi / 4, kPi / 4, -1), line(kH, kH, kH, 8),
                      line(kH, 8, -kH, 8), line(-kH, 8, -kH, kH)},
                     {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FindCrossings, MoreCrossingsThanTheArrayHoldsAreRefusedUnwritten) {
  const Contour a = {fullCircle(0, 0, 5, 1)};
  const Contour b = polygon({{-10, -1}, {10, -1}, {10, 1}, {-10, 1}});
  PktCrossing out[5];
  std::memset(out, 0x5a, sizeof(out));
  EXPECT_EQ(pktFindCrossings(a.data(), 1, b.data(), 4, out, 3), kPktCrossingsOverflow);
  EXPECT_EQ(out[0].first, 0x5a5a5a5a);
  EXPECT_EQ(pktFindCrossings(a.data(), 1, b.data(), 4, out, 4), 4);
  EXPECT_EQ(out[4].first, 0x5a5a5a5a);
  EXPECT_EQ(pktFindCrossings(a.data(), 1, b.data(), 0, out, 4), 0);
}

TEST(CrossingsDescending, NeverEqualAndDescending) {
  const PktCrossing a = {0, 0, 0.5, 2, 1, 1};
  PktCrossing b = a;
  EXPECT_EQ(pktCrossingsDescending(&a, &b), -1);
  b.param = 0.7;
  EXPECT_EQ(pktCrossingsDescending(&a, &b), 1);
  b.first = 1;
  EXPECT_EQ(pktCrossingsDescending(&a, &b), -1);
  EXPECT_EQ(pktCrossingsDescendingVoid(&b, &a), 1);
}

// ---- Random contours: the box tree against every pair, and Boost.Geometry ----

// A star-shaped contour about (cx, cy): n corners at sorted random angles,
// every other edge an arc bulging outwards.
Contour randomContour(std::mt19937& rng, int n, double cx, double cy, double size) {
  std::vector<double> angles;
  for (int i = 0; i < n; ++i)
    angles.push_back(std::uniform_real_distribution<double>(0, 2 * kPi)(rng));
  std::sort(angles.begin(), angles.end());
  std::vector<Vec2d> pts;
  for (double a : angles) {
    const double r = size * std::uniform_real_distribution<double>(0.5, 1.0)(rng);
    pts.push_back({cx + r * std::cos(a), cy + r * std::sin(a)});
  }
  Contour c;
  for (int i = 0; i < n; ++i) {
    const Vec2d p = pts[i];
    const Vec2d q = pts[(i + 1) % n];
    if (i % 2 == 1) {
      c.push_back(line(p.x, p.y, q.x, q.y));
      continue;
    }
    // A counter-clockwise arc with its centre left of the chord bulges right.
    const double sweep = std::uniform_real_distribution<double>(0.2, 1.2)(rng);
    const double chord = std::hypot(q.x - p.x, q.y - p.y);
    const double r = chord / 2 / std::sin(sweep / 2);
    const double h = std::sqrt(std::max(0.0, r * r - chord * chord / 4));
    const Vec2d m = {(p.x + q.x) / 2, (p.y + q.y) / 2};
    const Vec2d left = {-(q.y - p.y) / chord, (q.x - p.x) / chord};
    c.push_back(PktElement{kPktArc, 0, {m.x + left.x * h, m.y + left.y * h}, p, q, r, 1});
  }
  return c;
}

std::vector<Vec2d> toLine(const Contour& c) {
  std::vector<Vec2d> l = pocket_test::flatten(c.data(), static_cast<int>(c.size()), 1e-6);
  l.push_back(l.front());
  return l;
}

bool nearAVertex(const Contour& c, double x, double y) {
  for (const PktElement& e : c) {
    Vec2d s;
    pktElementPoint(&e, &s, kPktStart);
    if (std::hypot(s.x - x, s.y - y) < 1e-3) return true;
  }
  return false;
}

TEST(FindCrossings, RandomContoursMatchEveryPairAndBoostGeometry) {
  std::mt19937 rng(3030);
  int compared = 0;
  int total = 0;
  for (int trial = 0; trial < 150; ++trial) {
    const int na = 4 + static_cast<int>(rng() % 60);
    const int nb = 4 + static_cast<int>(rng() % 60);
    const Contour a = randomContour(rng, na, 0, 0, 10);
    const Contour b =
        randomContour(rng, nb, std::uniform_real_distribution<double>(-8, 8)(rng), 3, 8);
    std::vector<PktCrossing> fast(4096);
    std::vector<PktCrossing> all(4096);
    const int n = pktFindCrossings(a.data(), na, b.data(), nb, fast.data(), 4096);
    ASSERT_GE(n, 0);
    ASSERT_EQ(pkt_detail::findCrossingsAllPairs(a.data(), na, b.data(), nb, all.data(), 4096), n);
    ASSERT_TRUE(sameCrossings(fast.data(), all.data(), n)) << "trial " << trial;
    const std::vector<Vec2d> pts = tsupport::oraclePolylineCrossings(toLine(a), toLine(b));
    bool degenerate = false;
    for (const Vec2d& p : pts)
      degenerate = degenerate || nearAVertex(a, p.x, p.y) || nearAVertex(b, p.x, p.y);
    if (degenerate) continue;
    ++compared;
    total += n;
    EXPECT_EQ(n, static_cast<int>(pts.size())) << "trial " << trial;
  }
  EXPECT_GT(compared, 100);
  EXPECT_GT(total, 200);
}

// The search passes over elements whose circle's box lies clear of the
// other contour; what it finds must be what every pair gives, bit for bit.
// A stadium of six elements whose half circles bulge past their ends, and a
// small square about the right bulge at gaps from well inside it to a few
// search margins beyond, in both directions of the stadium and both orders
// of the two (the square, of four elements, is searched for without a
// tree).  The crossing rows find their crossings only on the arc, whose
// ends lie 5 away from the square.
TEST(FindCrossings, ArcsBulgingTowardsBGiveWhatEveryPairGives) {
  const Contour stadium = {
      line(0, 0, 5, 0),    line(5, 0, 10, 0),  arcAngles(10, 5, 5, -kPi / 2, kPi / 2, 1),
      line(10, 10, 5, 10), line(5, 10, 0, 10), arcAngles(0, 5, 5, kPi / 2, 3 * kPi / 2, 1)};
  struct Row {
    double gap;  // from the bulge's tip (15, 5) to the square's near side
    bool crosses;
  };
  const Row rows[] = {{-1.0, true},  {-0.2, true},  {-0.01, true},  {0.0, false},   {1e-7, false},
                      {1e-5, false}, {1e-3, false}, {0.005, false}, {0.015, false}, {0.03, false},
                      {0.06, false}, {0.5, false},  {4.0, false}};
  for (const Contour& a : {stadium, pocket_offset_test::reversed(stadium)}) {
    for (const Row& r : rows) {
      const Contour b = square(15 + r.gap, 4, 2);
      const int na = static_cast<int>(a.size());
      const int nb = static_cast<int>(b.size());
      for (const bool aFirst : {true, false}) {
        const Contour& x = aFirst ? a : b;
        const Contour& y = aFirst ? b : a;
        const int nx = aFirst ? na : nb;
        const int ny = aFirst ? nb : na;
        std::vector<PktCrossing> fast(64);
        std::vector<PktCrossing> all(64);
        const int n = pktFindCrossings(x.data(), nx, y.data(), ny, fast.data(), 64);
        ASSERT_EQ(pkt_detail::findCrossingsAllPairs(x.data(), nx, y.data(), ny, all.data(), 64), n)
            << "gap " << r.gap;
        EXPECT_TRUE(sameCrossings(fast.data(), all.data(), n)) << "gap " << r.gap;
        if (r.crosses) {
          EXPECT_EQ(n, 2) << "gap " << r.gap;
        }
      }
    }
  }
}

// The indexed circle test against the test over every element: random
// circles about points near contours of lines and arcs (stars with arcs
// above the radius that shrinks the compare factor, and a wavy rectangle of
// short elements), with radii that cut, miss and just touch the contour.
TEST(CircleTest, AnswersAsTheTestOverEveryElement) {
  std::mt19937 rng(3123);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  const Contour wavy = pocket_offset_test::wavyRectangle(30.0, 20.0, 0.4, 3.0, 600, 0.0);
  int crossing = 0, clear = 0;
  for (int trial = 0; trial < 60; ++trial) {
    const Contour c =
        trial % 3 == 0 ? wavy : randomContour(rng, 4 + static_cast<int>(rng() % 40), 0, 0, 40);
    const int n = static_cast<int>(c.size());
    const PktCircleTest test(c.data(), n);
    Vec2d lo, hi;
    pktContourBox(c.data(), n, &lo, &hi);
    for (int k = 0; k < 200; ++k) {
      PktElement circle{};
      circle.type = kPktArc;
      circle.direction = 1;
      circle.p0 = {lo.x + (hi.x - lo.x) * unit(rng), lo.y + (hi.y - lo.y) * unit(rng)};
      const double near = pktPointRingDistance(&circle.p0, c.data(), n);
      // Every fourth circle touches the contour, within the tolerances.
      circle.radius = k % 4 == 0 ? near + (unit(rng) - 0.5) * 2e-4 : 8.0 * unit(rng) + 0.01;
      circle.p1 = circle.p2 = {circle.p0.x + circle.radius, circle.p0.y};
      const int all = pktCircleCrossesContour(&circle, c.data(), n);
      ASSERT_EQ(test.crosses(&circle), all) << "trial " << trial << " circle " << k;
      (all > 0 ? crossing : clear) += 1;
    }
  }
  EXPECT_GT(crossing, 1000);
  EXPECT_GT(clear, 1000);
}

// ---- Segment and circle against a contour ---------------------------------------

struct TestCase {
  const char* name;
  PktElement probe;
  Contour contour;
  int result;
};

class SegmentCrosses : public ::testing::TestWithParam<TestCase> {};

TEST_P(SegmentCrosses, Result) {
  const TestCase& c = GetParam();
  EXPECT_EQ(
      pktSegmentCrossesContour(&c.probe, c.contour.data(), static_cast<int>(c.contour.size())),
      c.result);
}

Contour slot() {
  return {line(0, -1, 10, -1), arcAngles(10, 0, 1, -kPi / 2, kPi / 2, 1), line(10, 1, 0, 1),
          arcAngles(0, 0, 1, kPi / 2, 1.5 * kPi, 1)};
}

Contour withBadElement() {
  Contour c = square(0, 0, 10);
  c[2].type = 7;
  return c;
}

INSTANTIATE_TEST_SUITE_P(
    Probes, SegmentCrosses,
    ::testing::Values(TestCase{"ThroughAnEdge", line(5, 5, 15, 5), square(0, 0, 10), 1},
                      TestCase{"EndingOnAnEdge", line(5, 5, 10, 5), square(0, 0, 10), 0},
                      TestCase{"StartingOnAnEdge", line(10, 5, 15, 5), square(0, 0, 10), 0},
                      TestCase{"AlongAnEdge", line(10, 2, 10, 4), square(0, 0, 10), 1},
                      TestCase{"Inside", line(2, 2, 8, 8), square(0, 0, 10), 0},
                      TestCase{"TwiceThroughAnArc", line(10.5, -3, 10.5, 3), slot(), 1},
                      TestCase{"OnceThroughAnArc", line(10.5, 0, 10.5, 3), slot(), 1},
                      TestCase{"TangentToAnArc", line(11, -3, 11, 3), slot(), 0},
                      TestCase{"BadElement", line(20, 20, 30, 30), withBadElement(), -1}),
    [](const auto& info) { return std::string(info.param.name); });

class CircleCrosses : public ::testing::TestWithParam<TestCase> {};

TEST_P(CircleCrosses, Result) {
  const TestCase& c = GetParam();
  EXPECT_EQ(pktCircleCrossesContour(&c.probe, c.contour.data(), static_cast<int>(c.contour.size())),
            c.result);
}

INSTANTIATE_TEST_SUITE_P(
    Probes, CircleCrosses,
    ::testing::Values(
        TestCase{"TouchingALineFromOutside", fullCircle(5, -2, 2, 1), square(0, 0, 10), 0},
        TestCase{"TouchingALineFromInside", fullCircle(5, 2, 2, 1), square(0, 0, 10), 0},
        TestCase{"ThroughTheMiddleOfALine", fullCircle(5, 0, 2, 1), square(0, 0, 10), 1},
        TestCase{"AroundACorner", fullCircle(0, 0, 1, 1), square(0, 0, 10), 1},
        TestCase{"InsideClear", fullCircle(5, 5, 2, 1), square(0, 0, 10), 0},
        TestCase{"AroundTheContour", fullCircle(5, 5, 20, 1), square(0, 0, 10), 0},
        TestCase{"ThroughAnArc", fullCircle(11, 0, 0.5, 1), slot(), 1},
        TestCase{"TheArcsOwnCircle", fullCircle(10, 0, 1, 1), slot(), 0},
        TestCase{"TouchingAnArcFromOutside", fullCircle(12.5, 0, 1.5, 1), slot(), 0},
        TestCase{"BadElement", fullCircle(50, 50, 1, 1), withBadElement(), -1}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Helix circle against the input contours ---------------------------------------

std::vector<int> reported;
int recordCode(int code) {
  reported.push_back(code);
  return code;
}

class HelixClear : public ::testing::Test {
 protected:
  void SetUp() override {
    reported.clear();
    pktSetKernelErrorSink(recordCode);
    pktKernelSettings.toolRadius = 1.0;
    ASSERT_EQ(pktListOpen(PktList::Input), 1);
  }
  void TearDown() override {
    pktSetKernelErrorSink(nullptr);
    pktKernelSettings.toolRadius = 0.0;
    pktListClear(PktList::Input);
  }
  static void addInput(const Contour& c, double top) {
    PktContour h{};
    h.elementCount = static_cast<int>(c.size());
    h.topZ = top;
    h.bottomZ = top - 5;
    ASSERT_EQ(pktListInsert(PktList::Input, c.data(), &h, -1), 1);
  }
};

TEST_F(HelixClear, ClearCirclePasses) {
  addInput(square(0, 0, 10), 0);
  const Vec2d p = {5, 5};
  EXPECT_EQ(pktHelixClearOfInput(&p, 0.5, -1), 1);
  EXPECT_TRUE(reported.empty());
}

TEST_F(HelixClear, CircleThatCrossesTheInputReports3123) {
  addInput(square(0, 0, 10), 0);
  const Vec2d p = {1, 5};
  EXPECT_EQ(pktHelixClearOfInput(&p, 0.5, -1), 0);
  EXPECT_EQ(reported, std::vector<int>{kPktCodeHelixHitsContour});
}

TEST_F(HelixClear, ContourInsideTheCircleReports3123) {
  addInput(square(0, 0, 10), 0);
  addInput(square(4, 4, 2), 0);  // an island inside the helix
  const Vec2d p = {5, 5};
  EXPECT_EQ(pktHelixClearOfInput(&p, 2.0, -1), 0);
  EXPECT_EQ(reported, std::vector<int>{kPktCodeHelixHitsContour});
}

TEST_F(HelixClear, ContoursBelowTheLevelAreLeftOut) {
  addInput(square(0, 0, 10), 0);
  addInput(square(4, 4, 2), -2);  // its top lies below z
  const Vec2d p = {5, 5};
  EXPECT_EQ(pktHelixClearOfInput(&p, 2.0, -1), 1);
  EXPECT_TRUE(reported.empty());
}

// ---- Vertices of B on A: a true crossing against a touch --------------------

// Star-shaped polygons with integer corners in [0, 10]^2 put many of their
// corners on the edges and corners of the square A.  Walking along B, every
// true crossing switches B between the inside and the outside of A and a
// touch does not: the crossings found must equal the switches that a dense
// sampling of B sees (points of B on A's boundary are skipped; polygons
// with an edge along A's boundary are left out, their overlaps count by the
// overlap rule).
TEST(FindCrossings, TouchesAtVerticesDoNotCountAndCrossingsDo) {
  const Contour a = square(0, 0, 10);
  std::mt19937 rng(11);
  std::uniform_int_distribution<int> coord(0, 10);
  int tried = 0;
  int withVertexHits = 0;
  while (tried < 300) {
    const Vec2d centre{5.3, 4.7};
    std::vector<Vec2d> pts;
    const int n = 3 + static_cast<int>(rng() % 6);
    for (int i = 0; i < n; ++i) {
      pts.push_back({static_cast<double>(coord(rng)), static_cast<double>(coord(rng))});
    }
    std::sort(pts.begin(), pts.end(), [&](const Vec2d& p, const Vec2d& q) {
      return std::atan2(p.y - centre.y, p.x - centre.x) <
             std::atan2(q.y - centre.y, q.x - centre.x);
    });
    bool usable = true;
    int onBoundary = 0;
    for (std::size_t i = 0; i < pts.size() && usable; ++i) {
      const Vec2d& p = pts[i];
      const Vec2d& q = pts[(i + 1) % pts.size()];
      const double turn = (q.x - p.x) * (centre.y - p.y) - (q.y - p.y) * (centre.x - p.x);
      usable = turn > 0.5;  // distinct directions, the centre strictly inside
      const bool alongX = p.x == q.x && (p.x == 0 || p.x == 10);
      const bool alongY = p.y == q.y && (p.y == 0 || p.y == 10);
      usable = usable && !alongX && !alongY;
      onBoundary += (p.x == 0 || p.x == 10 || p.y == 0 || p.y == 10) ? 1 : 0;
    }
    if (!usable) continue;
    ++tried;
    withVertexHits += onBoundary > 0 ? 1 : 0;
    const Contour b = polygon(pts);
    std::vector<PktCrossing> out(64);
    const int found =
        pktFindCrossings(a.data(), 4, b.data(), static_cast<int>(b.size()), out.data(), 64);
    // -1 outside, +1 inside, 0 on the boundary.
    auto where = [](double x, double y) {
      if (x > 0 && x < 10 && y > 0 && y < 10) return 1;
      if (x < 0 || x > 10 || y < 0 || y > 10) return -1;
      return 0;
    };
    int switches = 0;
    int last = 0;
    int first = 0;
    constexpr int kSamples = 4096;
    for (std::size_t i = 0; i < pts.size(); ++i) {
      const Vec2d& p = pts[i];
      const Vec2d& q = pts[(i + 1) % pts.size()];
      for (int k = 0; k < kSamples; ++k) {
        const double t = (k + 0.5) / kSamples;
        const int w = where(p.x + t * (q.x - p.x), p.y + t * (q.y - p.y));
        if (w == 0) continue;
        if (first == 0) first = w;
        if (last != 0 && w != last) ++switches;
        last = w;
      }
    }
    if (first != 0 && last != first) ++switches;
    EXPECT_EQ(found, switches) << "polygon " << tried;
    EXPECT_EQ(found % 2, 0) << "polygon " << tried;
  }
  EXPECT_GT(withVertexHits, 100);
}

}  // namespace
