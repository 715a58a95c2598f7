// The contour offset on a corpus of contours filed by shape, checked on every
// case for the properties every offset must have, and against two
// independent offsets of the flattened contours: Clipper's (round joins)
// and Boost.Geometry's buffer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <polyclipping/clipper.hpp>
#include <random>
#include <string>
#include <vector>

#include "cycles/pocket/offset/contour_offset.h"
#include "cycles/pocket/offset/offset_shapes.h"
#include "cycles/pocket/offset/offset_state.h"
#include "cycles/pocket/offset/raw_offset.h"
#include "support/polygon_oracle.h"

namespace {

using namespace pocket_offset_test;

constexpr double kChordError = 1e-4;  // flattening of the contours for the oracles
constexpr double kAreaRelTol = 1e-3;  // oracle areas agree within this share
// Result points lie this near the offset distance, plus kCornerSlack x d: a
// joint that turns by less than a sine of 0.005 counts as tangent, which
// moves the offset's ends by up to that share of the distance.
constexpr double kDistanceTol = 0.002;
constexpr double kCornerSlack = 0.005;
constexpr double kLoopSimplifyTol = 0.1;  // the merge length of the loop simplification
constexpr double kClipperScale = 1e6;
constexpr double kBoostMinArea = 1.0;
constexpr double kBoostArcBias = 0.002;

struct Loops {
  int count = 0;
  std::vector<Contour> loops;
};

Loops offsetOf(const Contour& c, int side, double d) {
  std::vector<PktElement> out(kPktMaxElements);
  std::vector<PktElement*> starts(kPktMaxLoops + 1);
  std::vector<int> counts(kPktMaxLoops);
  Loops r;
  r.count = pktOffsetContour(c.data(), static_cast<int>(c.size()), side, d, out.data(),
                             static_cast<int>(out.size()), starts.data(), counts.data());
  for (int l = 0; l < r.count; ++l) {
    r.loops.emplace_back(starts[static_cast<std::size_t>(l)],
                         starts[static_cast<std::size_t>(l)] + counts[static_cast<std::size_t>(l)]);
  }
  return r;
}

// ---- Oracles ------------------------------------------------------------------

struct OracleResult {
  int loops = 0;
  double area = 0.0;  // outer areas less hole areas
};

OracleResult clipperOffset(const Contour& c, double delta) {
  ClipperLib::Path path;
  for (const Vec2d& p : flatten(c, kChordError)) {
    path.emplace_back(static_cast<ClipperLib::cInt>(std::llround(p.x * kClipperScale)),
                      static_cast<ClipperLib::cInt>(std::llround(p.y * kClipperScale)));
  }
  ClipperLib::ClipperOffset co(2.0, kChordError * kClipperScale);
  co.AddPath(path, ClipperLib::jtRound, ClipperLib::etClosedPolygon);
  ClipperLib::Paths out;
  co.Execute(out, delta * kClipperScale);
  OracleResult r;
  for (const ClipperLib::Path& p : out) {
    ++r.loops;
    r.area += ClipperLib::Area(p) / (kClipperScale * kClipperScale);
  }
  return r;
}

OracleResult boostBuffer(const Contour& c, double delta) {
  const double ad = std::fabs(delta);
  const int perCircle = std::max(
      8, static_cast<int>(std::ceil(std::numbers::pi / std::acos(1.0 - kChordError / ad))));
  const tsupport::OracleBuffer out =
      tsupport::oracleRoundBuffer(flatten(c, kChordError), delta, perCircle);
  return {out.loops, out.area};
}

// ---- Properties --------------------------------------------------------------------

// The flattened loop as segments.
std::vector<std::pair<Vec2d, Vec2d>> segmentsOf(const Contour& loop) {
  const std::vector<Vec2d> pts = flatten(loop, kChordError);
  std::vector<std::pair<Vec2d, Vec2d>> segs;
  for (std::size_t i = 0; i < pts.size(); ++i) segs.emplace_back(pts[i], pts[(i + 1) % pts.size()]);
  return segs;
}

// Side of c relative to the line a->b, points within 1e-7 of it on it.
int sideOf(const Vec2d& a, const Vec2d& b, const Vec2d& c) {
  const double len = std::hypot(b.x - a.x, b.y - a.y);
  if (len == 0.0) return 0;
  const double v = ((b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x)) / len;
  return v > 1e-7 ? 1 : (v < -1e-7 ? -1 : 0);
}

// Proper crossings between the segments of s (not neighbours when same) and
// those of t, found by a sweep along x; Boost.Geometry confirms each.
int crossingsBetween(const std::vector<std::pair<Vec2d, Vec2d>>& s,
                     const std::vector<std::pair<Vec2d, Vec2d>>& t, bool same) {
  struct Item {
    double lo, hi;
    int set, index;
  };
  std::vector<Item> items;
  for (int i = 0; i < static_cast<int>(s.size()); ++i) {
    items.push_back(
        {std::min(s[i].first.x, s[i].second.x), std::max(s[i].first.x, s[i].second.x), 0, i});
  }
  if (!same) {
    for (int i = 0; i < static_cast<int>(t.size()); ++i) {
      items.push_back(
          {std::min(t[i].first.x, t[i].second.x), std::max(t[i].first.x, t[i].second.x), 1, i});
    }
  }
  std::sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.lo < b.lo; });
  const int n = static_cast<int>(s.size());
  int count = 0;
  for (std::size_t u = 0; u < items.size(); ++u) {
    for (std::size_t v = u + 1; v < items.size() && items[v].lo <= items[u].hi; ++v) {
      const Item& a = items[u];
      const Item& b = items[v];
      if (!same && a.set == b.set) continue;
      if (same && (std::abs(a.index - b.index) <= 1 || std::abs(a.index - b.index) == n - 1))
        continue;
      const auto& p = a.set == 0 ? s[a.index] : t[a.index];
      const auto& q = b.set == 0 ? s[b.index] : t[b.index];
      if (sideOf(p.first, p.second, q.first) * sideOf(p.first, p.second, q.second) < 0 &&
          sideOf(q.first, q.second, p.first) * sideOf(q.first, q.second, p.second) < 0) {
        count += tsupport::oracleSegmentsMeet(p.first, p.second, q.first, q.second) ? 1 : 0;
      }
    }
  }
  return count;
}

// Mid point of an element by the tests' own geometry.
Vec2d midOf(const PktElement& e) {
  if (e.type != kPktArc) return {(e.p0.x + e.p1.x) / 2.0, (e.p0.y + e.p1.y) / 2.0};
  const double a = std::atan2(e.p1.y - e.p0.y, e.p1.x - e.p0.x) + sweepOf(e) / 2.0;
  return {e.p0.x + e.radius * std::cos(a), e.p0.y + e.radius * std::sin(a)};
}

// farSlack: how much farther than the distance a loop point may lie.
void checkProperties(const Contour& input, int side, double asked, const Loops& r,
                     const std::string& what, double farSlack = 0.0) {
  SCOPED_TRACE(what);
  // A doubtful pass is retried with a slightly changed distance.
  const double d = std::fabs(pktOffsetState.lastOffsetDistance);
  EXPECT_NEAR(d, asked, 0.02);
  ASSERT_GE(r.count, 0);
  const double inputArea = areaOf(input);
  const bool inward = side * inputArea > 0.0;
  double total = 0.0;
  double largest = 0.0;
  for (const Contour& loop : r.loops) {
    const double a = areaOf(loop);
    total += a;
    if (std::fabs(a) > std::fabs(largest)) largest = a;
    // Every loop lies at the offset distance from the input.
    for (const PktElement& e : loop) {
      for (const Vec2d& p : {startOf(e), midOf(e), endOf(e)}) {
        const double tol = kDistanceTol + kCornerSlack * d;
        const double dist = contourDistance(p, input);
        EXPECT_GE(dist, d - tol) << p.x << " " << p.y;
        EXPECT_LE(dist, d + tol + farSlack) << p.x << " " << p.y;
      }
    }
    const auto segs = segmentsOf(loop);
    EXPECT_EQ(crossingsBetween(segs, segs, true), 0) << "a loop crosses itself";
  }
  for (std::size_t i = 0; i < r.loops.size(); ++i) {
    for (std::size_t j = i + 1; j < r.loops.size(); ++j) {
      EXPECT_EQ(crossingsBetween(segmentsOf(r.loops[i]), segmentsOf(r.loops[j]), false), 0)
          << "loops cross";
    }
  }
  const double eps = 1e-6 * std::max(1.0, std::fabs(inputArea));
  if (inward) {
    EXPECT_LE(std::fabs(total), std::fabs(inputArea) + eps) << "an inward offset gained area";
    for (const Contour& loop : r.loops) {
      EXPECT_GT(areaOf(loop) * inputArea, 0.0) << "an inward loop runs the other way";
    }
  } else {
    EXPECT_GE(std::fabs(total), std::fabs(inputArea) - eps) << "an outward offset lost area";
    for (const Contour& loop : r.loops) {
      const double a = areaOf(loop);
      // The outer loop runs as the input, holes the other way.
      if (a == largest) {
        EXPECT_GT(a * inputArea, 0.0);
      } else {
        EXPECT_LT(a * inputArea, 0.0);
      }
    }
  }
}

void checkOracles(const Contour& input, int side, const Loops& r, const std::string& what) {
  SCOPED_TRACE(what);
  const double d = std::fabs(pktOffsetState.lastOffsetDistance);
  const double inputArea = areaOf(input);
  const bool inward = side * inputArea > 0.0;
  const double delta = inward ? -d : d;
  double total = 0.0, perimeter = 0.0;
  for (const Contour& loop : r.loops) {
    total += areaOf(loop);
    const std::vector<Vec2d> pts = flatten(loop, kChordError);
    for (std::size_t i = 0; i < pts.size(); ++i) {
      const Vec2d& a = pts[i];
      const Vec2d& b = pts[(i + 1) % pts.size()];
      perimeter += std::hypot(b.x - a.x, b.y - a.y);
    }
  }
  total = std::fabs(total);
  const OracleResult clip = clipperOffset(input, delta);
  const OracleResult buf = boostBuffer(input, delta);
  EXPECT_EQ(r.count, clip.loops) << "Clipper";
  EXPECT_EQ(r.count, buf.loops) << "Boost.Geometry";
  // The flattening moves the boundary by up to the chord error.
  const double tol = kAreaRelTol * total + kChordError * perimeter;
  EXPECT_NEAR(total, std::fabs(clip.area), tol) << "Clipper";
  // Boost's buffer moves the inward offset of a densely flattened arc by up
  // to kBoostArcBias (measured: a circle of radius 5 inward by 4 comes out
  // 0.0014 too small), and tiny remains by more (a loop of radius 0.1 loses
  // 7 % of its area): its areas count from a remaining area of 1 on, with
  // that bias along the perimeter.
  if (total >= kBoostMinArea) {
    EXPECT_NEAR(total, std::fabs(buf.area), tol + kBoostArcBias * perimeter) << "Boost.Geometry";
  }
}

// ---- The corpus ---------------------------------------------------------------------

struct ShapeCase {
  const char* name;
  Contour (*make)();
  std::vector<double> inward;
  std::vector<double> outward;
};

Contour regular(int n, double r) {
  std::vector<Vec2d> pts;
  for (int i = 0; i < n; ++i) {
    const double a = 2.0 * std::numbers::pi * i / n;
    pts.push_back({r * std::cos(a), r * std::sin(a)});
  }
  return polygon(pts);
}

Contour star() {
  std::vector<Vec2d> pts;
  for (int i = 0; i < 10; ++i) {
    const double a = std::numbers::pi / 2.0 + std::numbers::pi * i / 5.0;
    const double r = i % 2 == 0 ? 10.0 : 4.0;
    pts.push_back({r * std::cos(a), r * std::sin(a)});
  }
  return polygon(pts);
}

// A square block with a cavity that opens to the right through a mouth 2
// wide: an outward offset beyond 1 closes the mouth and leaves a hole.
Contour cavity() {
  return polygon({{0, 0},
                  {12, 0},
                  {12, 5},
                  {10, 5},
                  {10, 3},
                  {3, 3},
                  {3, 9},
                  {10, 9},
                  {10, 7},
                  {12, 7},
                  {12, 12},
                  {0, 12}});
}

Contour quarterArcs() {
  return {arc(0, 0, 5, 0, 0, 5, 1), arc(0, 0, 0, 5, -5, 0, 1), arc(0, 0, -5, 0, 0, -5, 1),
          arc(0, 0, 0, -5, 5, 0, 1)};
}

// Two arcs of radius 10 meeting at sharp corners (-6, 0) and (6, 0): 4 wide.
Contour lens() { return {arc(0, -8, 6, 0, -6, 0, 1), arc(0, 8, -6, 0, 6, 0, 1)}; }

Contour fullCircle() { return {arc(0, 0, 5, 0, 5, 0, 1)}; }

// A stadium whose straight sides are tilted by 0.002 rad: every joint turns
// by less than the corner tolerance.
Contour nearlyTangent() {
  return {line(0, 0, 10, -0.02), arc(10, 5, 10, -0.02, 10, 10.02, 1), line(10, 10.02, 0, 10),
          arc(0, 5, 0, 10, 0, 0, 1)};
}

// A square with a chamfer of 0.005 and a 0.02 piece in one side.
Contour shortElements() {
  return polygon({{0, 0}, {5, 0}, {5.02, 0}, {10, 0}, {10, 9.995}, {9.995, 10}, {0, 10}});
}

// A triangle 20 long and at most 0.8 wide: its inscribed circle has radius
// about 0.392.
Contour sliver() { return polygon({{0, 0}, {20, 0}, {20, 0.8}}); }

Contour lShape() { return polygon({{0, 0}, {10, 0}, {10, 4}, {4, 4}, {4, 10}, {0, 10}}); }

// A 30 x 20 rectangle with a bay of radius about 2.24 out of its top side,
// which meets the side at corners: an inward offset farther than that runs
// round both corners and meets itself above the bay's middle.
Contour bay() {
  return {line(0, 0, 30, 0),    line(30, 0, 30, 20),
          line(30, 20, 17, 20), arc(15, 19, 17, 20, 13, 20, 1),
          line(13, 20, 0, 20),  line(0, 20, 0, 0)};
}

// A 200 x 120 rectangle whose edges carry a wave of amplitude 0.4 and
// wavelength 3, in 1,000 elements: its troughs curve with a radius of about
// 0.57, so the offsets by 2 and 5 fold over themselves at every wave, and
// the elements are short against those distances.
Contour wavy() { return wavyRectangle(200.0, 120.0, 0.4, 3.0, 1000, 0.0); }

Contour narrowRectangle() { return rectangle(0, 0, 10, 3); }
Contour square() { return rectangle(0, 0, 10, 10); }
Contour hexagon() { return regular(6, 6.0); }

const ShapeCase kCorpus[] = {
    {"convex_square", square, {0.5, 2.0, 4.9}, {0.5, 2.0}},
    {"convex_hexagon", hexagon, {1.0, 3.0}, {1.5}},
    {"concave_l", lShape, {0.5, 1.5, 1.99, 2.01}, {1.0, 3.0}},
    {"concave_star", star, {0.5, 1.5}, {1.0}},
    {"concave_cavity", cavity, {0.5, 1.2}, {0.5, 1.2}},
    {"arcs_quarters", quarterArcs, {1.0, 4.0, 4.9}, {2.0}},
    {"arcs_lens", lens, {0.5, 1.5, 2.5}, {1.0}},
    {"full_circle", fullCircle, {1.0, 4.0, 4.99, 5.01}, {2.0}},
    {"nearly_tangent", nearlyTangent, {1.0, 3.0}, {1.0}},
    {"short_elements", shortElements, {1.0, 2.0}, {1.0}},
    {"sliver", sliver, {0.1, 0.3, 0.45}, {0.2}},
    {"dumbbell_neck", dumbbell, {0.8, 1.2}, {0.5}},
    {"half_width", narrowRectangle, {1.49, 1.51, 2.0}, {1.0}},
    {"wavy_short_elements", wavy, {0.5, 2.0, 5.0}, {1.0}},
    {"bay_narrower_than_distance", bay, {1.0, 3.0, 6.0}, {1.0}},
};

// Offsets of outer contours, without the pocket contour rule.
template <typename Case>
class OffsetTest : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    pktOffsetState.outerMode = 1;
    pktOffsetState.pocketContourRule = 0;
  }
};

class OffsetCorpus : public OffsetTest<ShapeCase> {};

TEST_P(OffsetCorpus, PropertiesAndOraclesHoldOnEveryDistance) {
  const ShapeCase& sc = GetParam();
  const Contour c = sc.make();
  const int inside = areaOf(c) > 0.0 ? 1 : -1;
  for (double d : sc.inward) {
    const Loops r = offsetOf(c, inside, d);
    const std::string what = std::string(sc.name) + " inward " + std::to_string(d);
    checkProperties(c, inside, d, r, what);
    checkOracles(c, inside, r, what);
  }
  for (double d : sc.outward) {
    const Loops r = offsetOf(c, -inside, d);
    const std::string what = std::string(sc.name) + " outward " + std::to_string(d);
    checkProperties(c, -inside, d, r, what);
    checkOracles(c, -inside, r, what);
  }
}

INSTANTIATE_TEST_SUITE_P(Shapes, OffsetCorpus, ::testing::ValuesIn(kCorpus),
                         [](const auto& info) { return std::string(info.param.name); });

// Dense wavy contours: the wave of the corpus's wavy contour on a small
// rectangle, its elements about 0.064 long (the benchmark's 10,000-element
// density).  At the troughs the offset of an arc shrinks to a small part of
// its length while the lines keep theirs, so the raw offset folds over
// itself within a few elements there.  A single pass must give the loop: no
// retry, nothing doubtful.
struct DenseWave {
  const char* name;
  double width, height;
  int elements;
  double d;
};

class DenseWavyOffset : public OffsetTest<DenseWave> {};

TEST_P(DenseWavyOffset, OnePassGivesTheLoop) {
  const DenseWave& w = GetParam();
  const Contour c = wavyRectangle(w.width, w.height, 0.4, 3.0, w.elements, 0.0);
  std::vector<PktElement> out(kPktMaxElements);
  std::vector<PktElement*> starts(kPktMaxLoops + 1);
  std::vector<int> counts(kPktMaxLoops);
  pktOffsetState.offsetDoubtful = pktOffsetState.offsetNotClosed = pktOffsetState.offsetRotate = 0;
  pktOffsetState.crossingTolerance = kPktCrossingTol;
  pktOffsetState.lastOffsetDistance = w.d;
  Loops r;
  r.count = pktOffsetContourOnce(c.data(), static_cast<int>(c.size()), 1, w.d, out.data(),
                                 static_cast<int>(out.size()), starts.data(), counts.data());
  EXPECT_EQ(pktOffsetState.offsetDoubtful, 0);
  EXPECT_EQ(pktOffsetState.offsetNotClosed, 0);
  ASSERT_EQ(r.count, 1);
  r.loops.emplace_back(starts[0], starts[0] + counts[0]);
  const std::string what = std::string(w.name) + " inward " + std::to_string(w.d);
  // The pass merges elements shorter than its simplification tolerance, which
  // may take a loop farther from the input, never nearer.
  checkProperties(c, 1, w.d, r, what, kLoopSimplifyTol);
  // Boost's buffer leaves slivers at these troughs; Clipper is the oracle.
  const OracleResult clip = clipperOffset(c, -w.d);
  EXPECT_EQ(clip.loops, 1);
  EXPECT_NEAR(areaOf(r.loops[0]), clip.area, kAreaRelTol * clip.area);
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, DenseWavyOffset,
    ::testing::Values(DenseWave{"below_the_trough_radius", 12.0, 9.0, 656, 0.5},
                      DenseWave{"well_below_the_trough_radius", 12.0, 9.0, 656, 0.3}),
    [](const auto& info) { return std::string(info.param.name); });

// The wave of the pocket benchmarks' outline on a small rectangle, grown
// by the tool radius and shrunk by it again: the crests' arcs shrink back
// onto their centres, and the loop bridges the troughs between them (the
// outline closed by the radius), in one pass and with the retries.
TEST(WavyOutlineClosing, GrownAndShrunkByOneDistanceKeepsItsLoop) {
  constexpr double kR = 3.0;
  for (const int elements : {80, 200}) {
    const std::string what = std::to_string(elements) + " elements";
    SCOPED_TRACE(what);
    pktOffsetState.outerMode = 1;
    pktOffsetState.pocketContourRule = 0;
    const Contour c = wavyRectangle(30.0, 24.0, 0.4, 3.0, elements, 0.0);
    const Loops grown = offsetOf(c, -1, kR);
    ASSERT_EQ(grown.count, 1);
    const Contour& g = grown.loops[0];
    std::vector<PktElement> out(kPktMaxElements);
    std::vector<PktElement*> starts(kPktMaxLoops + 1);
    std::vector<int> counts(kPktMaxLoops);
    pktOffsetState.offsetDoubtful = pktOffsetState.offsetNotClosed = 0;
    pktOffsetState.crossingTolerance = kPktCrossingTol;
    pktOffsetState.lastOffsetDistance = kR;
    EXPECT_EQ(pktOffsetContourOnce(g.data(), static_cast<int>(g.size()), 1, kR, out.data(),
                                   static_cast<int>(out.size()), starts.data(), counts.data()),
              1);
    EXPECT_EQ(pktOffsetState.offsetDoubtful, 0);
    EXPECT_EQ(pktOffsetState.offsetNotClosed, 0);
    const Loops back = offsetOf(g, 1, kR);
    ASSERT_EQ(back.count, 1);
    checkProperties(g, 1, kR, back, what, kLoopSimplifyTol);
    const OracleResult clip = clipperOffset(g, -kR);
    EXPECT_EQ(clip.loops, 1);
    EXPECT_NEAR(areaOf(back.loops[0]), clip.area, kAreaRelTol * clip.area);
  }
}

// A ring of the stock passes, clockwise: a long straight stretch along the
// bottom, then a short arc whose offset the corner before it cuts away
// whole, then an outer corner towards a large arc whose offset passes above
// the bottom's.  Offset inwards by the tool radius, the cut-away arc's outer
// corner still gets its corner arc, which the bottom's offset meets: one
// loop, where the raw offset had a gap and no loop came out.
TEST(ConsumedOffset, ItsOuterCornerStillJoinsTheOffsetsAroundIt) {
  const Contour c = {
      arc(95.0, 20.0, 102.414433154992, -1.7805933112520222, 95.606682783669015, -3.0, -1),
      line(95.606682783669015, -3.0, 24.916373235891871, -3.0),
      arc(45.0, 6.0, 24.916373235891871, -3.0, 24.513840558971445, -2.0417246506428341, -1),
      arc(30.0, 30.0, 24.513840558971445, -2.0417246506428341, -2.508, 30.0, -1),
      arc(30.0, 30.0, -2.508, 30.0, 30.441937763200468, 62.504995846999542, -1),
      arc(45.0, 46.0, 30.441937763200468, 62.504995846999542, 31.023159727606505, 63.0, -1),
      line(31.023159727606505, 63.0, 100.0, 63.0),
      arc(100.0, 60.0, 100.0, 63.0, 103.0, 60.0, -1),
      line(103.0, 60.0, 103.0, 0.0),
      arc(100.0, 0.0, 103.0, 0.0, 102.414433154992, -1.7805933112520222, -1)};
  constexpr double kR = 3.0;
  pktOffsetState.outerMode = 0;
  pktOffsetState.pocketContourRule = 0;
  std::vector<PktElement> raw(64);
  int n = 0;
  EXPECT_EQ(pktRawOffset(kR, c.data(), static_cast<int>(c.size()), raw.data(), &n, -1), 1);
  const Loops r = offsetOf(c, -1, kR);
  EXPECT_EQ(pktOffsetState.offsetDoubtful, 0);
  pktOffsetState.outerMode = 1;
  ASSERT_EQ(r.count, 1);
  checkProperties(c, -1, kR, r, "stock ring", kLoopSimplifyTol);
  const OracleResult clip = clipperOffset(c, -kR);
  EXPECT_EQ(clip.loops, 1);
  EXPECT_NEAR(std::fabs(areaOf(r.loops[0])), std::fabs(clip.area),
              kAreaRelTol * std::fabs(clip.area));
}

// Random star-shaped polygons with a fixed seed, offset both ways by random
// distances.
TEST(OffsetRandomPolygons, AgreeWithClipperAndKeepTheProperties) {
  std::mt19937 rng(20261212);
  std::uniform_real_distribution<double> radius(4.0, 10.0);
  std::uniform_real_distribution<double> dist(0.2, 2.5);
  std::uniform_int_distribution<int> corners(6, 18);
  for (int run = 0; run < 60; ++run) {
    const int n = corners(rng);
    std::vector<Vec2d> pts;
    for (int i = 0; i < n; ++i) {
      const double a = 2.0 * std::numbers::pi * i / n;
      const double r = radius(rng);
      pts.push_back({r * std::cos(a), r * std::sin(a)});
    }
    const Contour c = polygon(pts);
    const double d = dist(rng);
    const int side = run % 2 == 0 ? 1 : -1;
    const Loops r = offsetOf(c, side, d);
    const std::string what = "run " + std::to_string(run);
    checkProperties(c, side, d, r, what);
    checkOracles(c, side, r, what);
  }
}

}  // namespace
