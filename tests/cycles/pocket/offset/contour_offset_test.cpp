// The contour offset's own fixtures and edge cases: the distances around
// zero, the square in and out, the rectangle too narrow for its offset, the
// dumbbell, the rotation of a chain that starts with an almost full circle,
// and the contour helpers (cleaning, containment, narrowness).
#include "cycles/pocket/offset/contour_offset.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "cycles/pocket/elements/element_corners.h"
#include "cycles/pocket/offset/contour_clean.h"
#include "cycles/pocket/offset/offset_shapes.h"
#include "cycles/pocket/offset/offset_split.h"
#include "cycles/pocket/offset/offset_state.h"
#include "cycles/pocket/offset/raw_offset.h"
#include "cycles/pocket/run/kernel_errors.h"
#include "cycles/pocket/run/kernel_settings.h"

namespace {

using namespace pocket_offset_test;

struct Result {
  int count = 0;
  std::vector<Contour> loops;
};

class ContourOffset : public ::testing::Test {
 protected:
  void SetUp() override {
    pktOffsetState.outerMode = 1;
    pktOffsetState.pocketContourRule = 0;
  }

  Result offset(const Contour& c, int side, double d, bool once = false) {
    out_.assign(kPktMaxElements, PktElement{});
    starts_.assign(kPktMaxLoops + 1, nullptr);
    counts_.assign(kPktMaxLoops, 0);
    auto fn = once ? pktOffsetContourOnce : pktOffsetContour;
    Result r;
    r.count = fn(c.data(), static_cast<int>(c.size()), side, d, out_.data(),
                 static_cast<int>(out_.size()), starts_.data(), counts_.data());
    for (int l = 0; l < r.count; ++l) {
      r.loops.emplace_back(
          starts_[static_cast<std::size_t>(l)],
          starts_[static_cast<std::size_t>(l)] + counts_[static_cast<std::size_t>(l)]);
    }
    return r;
  }

  std::vector<PktElement> out_;
  std::vector<PktElement*> starts_;
  std::vector<int> counts_;
};

// Distances at and near zero: the input itself below 0.00011, no loop up to
// 0.0005 (the copy lies nearer than 0.9 d to the input).
struct NearZero {
  const char* name;
  double d;
  int loops;
};

class DistanceNearZero : public ContourOffset, public ::testing::WithParamInterface<NearZero> {};

TEST_P(DistanceNearZero, GivesTheInputOrNothing) {
  const Contour sq = rectangle(0, 0, 10, 10);
  const Result r = offset(sq, 1, GetParam().d);
  ASSERT_EQ(r.count, GetParam().loops);
  if (r.count == 1) {
    ASSERT_EQ(r.loops[0].size(), sq.size());
    for (std::size_t i = 0; i < sq.size(); ++i) {
      EXPECT_EQ(r.loops[0][i].p0.x, sq[i].p0.x);
      EXPECT_EQ(r.loops[0][i].p0.y, sq[i].p0.y);
      EXPECT_EQ(r.loops[0][i].p1.x, sq[i].p1.x);
      EXPECT_EQ(r.loops[0][i].p1.y, sq[i].p1.y);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Offsets, DistanceNearZero,
                         ::testing::Values(NearZero{"zero", 0.0, 1},
                                           NearZero{"below_the_test", 0.0001, 1},
                                           NearZero{"copied_but_too_near", 0.0003, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ContourOffset, SquareInwardKeepsSharpCorners) {
  const Result r = offset(rectangle(0, 0, 10, 10), 1, 2.0);
  ASSERT_EQ(r.count, 1);
  ASSERT_EQ(r.loops[0].size(), 4u);
  for (const PktElement& e : r.loops[0]) {
    EXPECT_EQ(e.type, kPktLine);
    for (const Vec2d& p : {e.p0, e.p1}) {
      EXPECT_NEAR(std::fabs(p.x - 5.0), 3.0, 1e-9);
      EXPECT_NEAR(std::fabs(p.y - 5.0), 3.0, 1e-9);
    }
  }
  EXPECT_NEAR(areaOf(r.loops[0]), 36.0, 1e-9);
}

TEST_F(ContourOffset, SquareOutwardGetsCornerArcs) {
  const Result r = offset(rectangle(0, 0, 10, 10), -1, 2.0);
  ASSERT_EQ(r.count, 1);
  int arcs = 0;
  for (const PktElement& e : r.loops[0]) {
    if (e.type != kPktArc) continue;
    ++arcs;
    EXPECT_NEAR(e.radius, 2.0, 1e-9);
    EXPECT_EQ(e.direction, 1);
  }
  EXPECT_EQ(arcs, 4);
  EXPECT_EQ(r.loops[0].size(), 8u);
  EXPECT_NEAR(areaOf(r.loops[0]), 196.0 - (4.0 - std::numbers::pi) * 4.0, 1e-9);
}

TEST_F(ContourOffset, RectangleNarrowerThanTwiceTheDistanceGivesNoLoop) {
  EXPECT_EQ(offset(rectangle(0, 0, 10, 3), 1, 2.0).count, 0);
}

TEST_F(ContourOffset, DumbbellSplitsWhereItsNeckCloses) {
  const Result open = offset(dumbbell(), 1, 0.8);
  ASSERT_EQ(open.count, 1);
  const Result split = offset(dumbbell(), 1, 1.2);
  ASSERT_EQ(split.count, 2);
  // Two mirror images, each a 7.6 square with a bulge towards the neck.
  EXPECT_NEAR(areaOf(split.loops[0]), areaOf(split.loops[1]), 1e-9);
  EXPECT_GT(areaOf(split.loops[0]), 7.6 * 7.6);
}

// A keyhole: 340 degrees of a circle of radius 5 and a tab 1.74 wide out
// to x = 8.  Inward by 1 the tab's walls cross, and the raw offset starts
// with an almost full circle.
Contour keyhole() {
  const double a = 10.0 * std::numbers::pi / 180.0;
  const Vec2d s{5 * std::cos(a), 5 * std::sin(a)};
  const Vec2d e{5 * std::cos(-a), 5 * std::sin(-a)};
  return {arc(0, 0, s.x, s.y, e.x, e.y, 1), line(e.x, e.y, 8, e.y), line(8, e.y, 8, s.y),
          line(8, s.y, s.x, s.y)};
}

TEST_F(ContourOffset, ChainStartingWithAnAlmostFullCircleIsRotated) {
  pktOffsetState.offsetRotate = 0;
  const Result once = offset(keyhole(), 1, 1.0, true);
  EXPECT_EQ(pktOffsetState.offsetRotate, 1);
  ASSERT_EQ(once.count, 1);
  const double area = areaOf(once.loops[0]);
  // The rotated chain gives the same loop from another start.
  const Result r = offset(keyhole(), 1, 1.0);
  ASSERT_EQ(r.count, 1);
  EXPECT_NEAR(areaOf(r.loops[0]), area, 1e-9);
  EXPECT_LT(area, areaOf(keyhole()));
}

// A stretch of wall between open edges: an L from (0, 0) along 10 and up 6,
// its ends apart.
Contour openL() { return {line(0, 0, 10, 0), line(10, 0, 10, 6)}; }

// The raw offset of an open chain has no closing joint: the two offsets
// trimmed at the inner corner, their ends apart.
TEST(RawOffset, AnOpenChainGetsNoClosingJoint) {
  const Contour c = openL();
  std::vector<PktElement> out(8);
  int n = 0;
  EXPECT_EQ(pktRawOffset(1.0, c.data(), 2, out.data(), &n, 1), 1);
  ASSERT_EQ(n, 2);
  EXPECT_NEAR(startOf(out[0]).x, 0.0, 1e-12);
  EXPECT_NEAR(startOf(out[0]).y, 1.0, 1e-12);
  EXPECT_NEAR(endOf(out[0]).x, 9.0, 1e-12);
  EXPECT_NEAR(startOf(out[1]).y, 1.0, 1e-12);
  EXPECT_NEAR(endOf(out[1]).x, 9.0, 1e-12);
  EXPECT_NEAR(endOf(out[1]).y, 6.0, 1e-12);
}

// Under the pocket contour rule an open chain is offset as the band around
// it, to either side: one loop at the distance from every point of the L,
// with half circles about its two ends, an arc about its outer corner, the
// inner corner sharp, running against the side like an island's offset.
TEST_F(ContourOffset, AnOpenChainUnderThePocketContourRuleGivesTheBandAroundIt) {
  pktOffsetState.pocketContourRule = 1;
  const Contour c = openL();
  constexpr double d = 1.0;
  // Two strips of 2 d, the ends' half circles and the outer corner's
  // quarter circle, less the square that the strips share inside the
  // corner.
  const double area = 2.0 * d * 16.0 + std::numbers::pi * d * d * 1.25 - d * d;
  for (const int side : {1, -1}) {
    const Result r = offset(c, side, d);
    ASSERT_EQ(r.count, 1) << side;
    const Contour& band = r.loops[0];
    EXPECT_NEAR(std::fabs(areaOf(band)), area, 1e-9) << side;
    EXPECT_EQ(areaOf(band) > 0.0 ? 1 : -1, -side);
    int halfCircles = 0;
    for (const PktElement& e : band) {
      halfCircles +=
          e.type == kPktArc && std::fabs(std::fabs(sweepOf(e)) - std::numbers::pi) < 1e-9;
    }
    EXPECT_EQ(halfCircles, 2) << side;
    for (const Vec2d& p : flatten(band, 1e-4)) {
      EXPECT_NEAR(contourDistance(p, c), d, 2e-4) << p.x << " " << p.y;
    }
  }
  pktOffsetState.pocketContourRule = 0;
}

// Raw offset results.
TEST(RawOffset, ReportsAnElementWithoutDirection) {
  const Contour c = {line(0, 0, 10, 0), line(10, 0, 10, 0), line(10, 0, 10, 10),
                     line(10, 10, 0, 0)};
  std::vector<PktElement> out(kPktMaxElements);
  int n = -1;
  EXPECT_EQ(pktRawOffset(1.0, c.data(), 4, out.data(), &n, 1), 0);
  EXPECT_EQ(n, 0);
}

TEST(RawOffset, FullCircleOffsetPastItsCentreIsDropped) {
  const Contour c = {arc(0, 0, 5, 0, 5, 0, 1)};
  std::vector<PktElement> out(8);
  int n = -1;
  pktRawOffset(5.5, c.data(), 1, out.data(), &n, 1);
  EXPECT_EQ(n, 0);
  pktRawOffset(4.5, c.data(), 1, out.data(), &n, 1);
  ASSERT_EQ(n, 1);
  EXPECT_NEAR(out[0].radius, 0.5, 1e-12);
}

// On a dense wave the offsets of the arcs at the troughs meet the lines
// beside them almost tangentially; an arc whose offset would start at its
// own end is left out, not turned into a full circle by the next trim.
TEST(RawOffset, ArcShrunkAtATangentJointIsLeftOut) {
  const Contour c = wavyRectangle(12.0, 9.0, 0.4, 3.0, 656, 0.0);
  std::vector<PktElement> out(kPktMaxElements);
  int n = 0;
  EXPECT_EQ(pktRawOffset(0.5, c.data(), static_cast<int>(c.size()), out.data(), &n, 1), 1);
  ASSERT_GT(n, 0);
  for (int i = 0; i < n; ++i) {
    if (out[static_cast<std::size_t>(i)].type != kPktArc) continue;
    EXPECT_LT(std::fabs(sweepOf(out[static_cast<std::size_t>(i)])), std::numbers::pi)
        << "element " << i;
  }
}

// A 10 x 10 square whose top carries two bumps of radius 3 about (7, 10)
// and (3, 10), tangent to the sides and meeting in a notch at
// (5, 10 + sqrt 5).  Inward by 3 both bumps shrink onto their centres: the
// notch's corner arc bridges them, and the loop is the rectangle 3..7 x
// 3..10 less the circle segment below y = 10 that the arc cuts off.
TEST_F(ContourOffset, ArcsShrunkOntoTheirCentresAtANotchAreBridgedByItsCornerArc) {
  const double notchY = 10.0 + std::sqrt(5.0);
  const Contour c = {line(0, 0, 10, 0), line(10, 0, 10, 10), arc(7, 10, 10, 10, 5, notchY, 1),
                     arc(3, 10, 5, notchY, 0, 10, 1), line(0, 10, 0, 0)};
  std::vector<PktElement> raw(64);
  int n = 0;
  EXPECT_EQ(pktRawOffset(3.0, c.data(), static_cast<int>(c.size()), raw.data(), &n, 1), 1);
  const double sweep = 2.0 * std::asin(2.0 / 3.0);
  const double area = 28.0 - 4.5 * (sweep - std::sin(sweep));
  for (const bool once : {true, false}) {
    SCOPED_TRACE(once ? "one pass" : "with retries");
    pktOffsetState.offsetDoubtful = pktOffsetState.offsetNotClosed = 0;
    const Result r = offset(c, 1, 3.0, once);
    EXPECT_EQ(pktOffsetState.offsetDoubtful, 0);
    EXPECT_EQ(pktOffsetState.offsetNotClosed, 0);
    ASSERT_EQ(r.count, 1);
    EXPECT_NEAR(areaOf(r.loops[0]), area, 1e-9);
  }
}

// A contour of lines whose lower edge is a saw of `teeth` teeth 0.1 wide and
// 0.1 deep.
Contour saw(int teeth) {
  std::vector<Vec2d> pts;
  for (int i = 0; i <= 2 * teeth; ++i) pts.push_back({0.05 * i, i % 2 == 0 ? 0.0 : -0.1});
  pts.push_back({0.1 * teeth, 5.0});
  pts.push_back({0.0, 5.0});
  return polygon(pts);
}

int lastKernelCode = 0;
int recordKernelCode(int code) {
  lastKernelCode = code;
  return code;
}

// Corner arcs that would pass the element limit: where the offsets of the
// outer corners meet within the tolerance of their arcs (the small turns of
// the wavy contour) they are mitred and the offset stays within the limit;
// where they do not (the saw's sharp teeth) the offset fails with code 3029.
struct LimitCase {
  const char* name;
  Contour (*make)();
  int side;
  double d;
  bool fits;
};

class RawOffsetLimit : public ContourOffset, public ::testing::WithParamInterface<LimitCase> {};

TEST_P(RawOffsetLimit, MitresSmallTurnsOrFailsWithItsCode) {
  const LimitCase& lc = GetParam();
  const Contour c = lc.make();
  std::vector<PktElement> out(kPktMaxElements);
  int n = -1;
  lastKernelCode = 0;
  pktSetKernelErrorSink(recordKernelCode);
  const int result =
      pktRawOffset(lc.d, c.data(), static_cast<int>(c.size()), out.data(), &n, lc.side);
  pktSetKernelErrorSink(nullptr);
  if (!lc.fits) {
    EXPECT_EQ(result, 0);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(lastKernelCode, kPktCodeTooManyElements);
    // The offset fails with it, rather than find nothing.
    lastKernelCode = 0;
    pktSetKernelErrorSink(recordKernelCode);
    EXPECT_EQ(offset(c, lc.side, lc.d).count, -1);
    pktSetKernelErrorSink(nullptr);
    EXPECT_EQ(lastKernelCode, kPktCodeTooManyElements);
    return;
  }
  EXPECT_EQ(lastKernelCode, 0);
  EXPECT_GE(result, 0);
  ASSERT_GT(n, 0);
  EXPECT_LE(n, kPktRawOffsetLimit);
  // No joint lies farther from the input than the tolerance beyond the
  // distance: a mitre replaces its arc only that close (the pieces nearer
  // than the distance are the loop removal's to cut).
  const double reach = lc.d + 1.0;  // input elements are far shorter
  for (int i = 0; i < n; i += n / 200) {
    const Vec2d p = startOf(out[static_cast<std::size_t>(i)]);
    double dist = 1e300;
    for (const PktElement& e : c) {
      const Vec2d s = startOf(e);
      if (std::fabs(s.x - p.x) < reach && std::fabs(s.y - p.y) < reach) {
        dist = std::min(dist, elementDistance(p, e));
      }
    }
    EXPECT_LE(dist, lc.d + pktTolerance + 1e-9) << "element " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Contours, RawOffsetLimit,
    ::testing::Values(LimitCase{"dense_wave_inward",
                                [] { return wavyRectangle(200.0, 120.0, 0.4, 3.0, 49900, 0.0); }, 1,
                                0.5, true},
                      LimitCase{"sharp_saw_outward", [] { return saw(17000); }, -1, 0.01, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ContourClean, KeepsAFullCircleAndDropsTinyElements) {
  Contour circle = {arc(0, 0, 5, 0, 5, 0, 1)};
  EXPECT_EQ(pktCleanContour(circle.data(), 1), 1);
  Contour sq = polygon({{0, 0}, {10, 0}, {10, 0.0001}, {10, 10}, {0, 10}});
  EXPECT_EQ(pktCleanContour(sq.data(), static_cast<int>(sq.size())), 4);
}

TEST(ContourInside, TouchingAlongAWholeEdgeIsDecidedOnlyAtTheFinerClearance) {
  pktKernelSettings.toolRadius = 0.5;
  const Contour big = rectangle(0, 0, 10, 10);
  // 0.03 high on the bottom edge of big: no mid point of its second half
  // lies 0.04 clear of big, the top edge's lies 0.004 clear.
  const Contour thin = rectangle(0, 0, 10, 0.03);
  EXPECT_EQ(pktContourInside(thin.data(), 4, big.data(), 4), 1);
  const Contour flat = rectangle(0, 0, 10, 0.003);
  EXPECT_EQ(pktContourInside(flat.data(), 4, big.data(), 4), 0);
  const Contour outside = rectangle(20, 0, 30, 10);
  EXPECT_EQ(pktContourInside(outside.data(), 4, big.data(), 4), 0);
  const Contour inner = rectangle(2, 2, 4, 4);
  EXPECT_EQ(pktContourInside(inner.data(), 4, big.data(), 4), 1);
}

// Contours prepared once and asked about each other in both parts give the
// plain test's answers, at a tool radius below 1 and above it: contours
// inside, outside, crossing, along an edge within either clearance, short
// against the clearances (its own length sets them), and a wavy outline of lines and arcs about
// round islands of arcs.
TEST(ContourInside, PreparedContoursGiveThePlainAnswers) {
  const double radius = pktKernelSettings.toolRadius;
  const std::vector<Contour> contours = {
      rectangle(0, 0, 10, 10),
      rectangle(0, 0, 10, 0.03),
      rectangle(0, 0, 10, 0.003),
      rectangle(20, 0, 30, 10),
      rectangle(2, 2, 4, 4),
      rectangle(8, 8, 14, 14),
      rectangle(5, 5, 5.05, 5.05),
      // Short: its own length sets the first clearance, which its left
      // edge's mid point keeps and its top edge's does not.
      rectangle(9.81, 4, 10.41, 4.3),
      wavyRectangle(30.0, 20.0, 0.4, 3.0, 600, 0.0),
      {arc(7, 7, 9, 7, 9, 7, 1)},
      {arc(15, 10, 17, 10, 13, 10, 1), arc(15, 10, 13, 10, 17, 10, 1)},
      {arc(29, 10, 32, 10, 26, 10, 1), arc(29, 10, 26, 10, 32, 10, 1)},
  };
  for (const double toolRadius : {0.5, 3.0}) {
    pktKernelSettings.toolRadius = toolRadius;
    std::vector<PktInsideContour> prepared;
    for (const Contour& c : contours) prepared.emplace_back(c.data(), static_cast<int>(c.size()));
    for (std::size_t a = 0; a < contours.size(); ++a) {
      for (std::size_t b = 0; b < contours.size(); ++b) {
        const int plain =
            pktContourInside(contours[a].data(), static_cast<int>(contours[a].size()),
                             contours[b].data(), static_cast<int>(contours[b].size()));
        EXPECT_EQ(pktContourInsidePrepared(&prepared[a], &prepared[b]), plain)
            << a << " in " << b << ", tool radius " << toolRadius;
      }
    }
  }
  pktKernelSettings.toolRadius = radius;
}

TEST(ContourNarrow, AStripIsNarrowAndASquareIsNot) {
  const Contour strip = rectangle(0, 0, 20, 1);
  EXPECT_EQ(pktContourNarrowEverywhere(strip.data(), 4, 0.8), 1);
  const Contour sq = rectangle(0, 0, 10, 10);
  EXPECT_EQ(pktContourNarrowEverywhere(sq.data(), 4, 0.8), 0);
}

// Long contours look for a near element through a box tree: it must decide
// as the search over every element does, about the width and on the short
// wavy elements whose own neighbours count only near their ends.
TEST(ContourNarrow, TheIndexedSearchDecidesAsTheSearchOverEveryElement) {
  std::mt19937 rng(20261212);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  int narrow = 0;
  int wide = 0;
  for (int round = 0; round < 200; ++round) {
    const double height = 0.5 + 5.0 * unit(rng);
    const Contour c = wavyRectangle(5.0 + 25.0 * unit(rng), height, 0.4 * unit(rng),
                                    0.5 + 3.5 * unit(rng), 36 + round % 90, 0.0);
    const int n = static_cast<int>(c.size());
    // From well below an element's length to above the width.
    const double d = 0.05 * std::pow(60.0, unit(rng));
    const int indexed = pktContourNarrowEverywhere(c.data(), n, d);
    ASSERT_EQ(indexed, pkt_detail::contourNarrowEverywhereAllPairs(c.data(), n, d))
        << "round " << round << ", " << n << " elements, d " << d;
    (indexed != 0 ? narrow : wide) += 1;
  }
  // Both answers come up often enough to count.
  EXPECT_GT(narrow, 40);
  EXPECT_GT(wide, 40);
}

// The elements of a ring file: one element a line (type, tag, p0, p1, p2,
// radius, direction); lines starting with '#' are comments.
std::vector<PktElement> readRingFile(const std::string& path) {
  std::vector<PktElement> e;
  std::FILE* f = std::fopen(path.c_str(), "r");
  if (f == nullptr) return e;
  char line[512];
  while (std::fgets(line, sizeof line, f) != nullptr) {
    PktElement x{};
    if (line[0] != '#' &&
        std::sscanf(line, "%d %d %lf %lf %lf %lf %lf %lf %lf %d", &x.type, &x.tag, &x.p0.x, &x.p0.y,
                    &x.p1.x, &x.p1.y, &x.p2.x, &x.p2.y, &x.radius, &x.direction) == 10) {
      e.push_back(x);
    }
  }
  std::fclose(f);
  return e;
}

// A ring narrower than twice the distance has no inward offset: the raw
// offset folds over to the far side of the ring, where pieces of it keep
// the distance from every element.  The cut by distance must not take them
// for loops (they did not join up, and the stepover failed the level).
TEST(SplitOffset, ARingNarrowerThanTwiceTheDistanceLeavesNoLoop) {
  const std::vector<PktElement> ring =
      readRingFile(std::string(TESSARO_TEST_DATA) + "/pocket/narrow_cusp_ring.txt");
  ASSERT_EQ(ring.size(), 74u);
  ASSERT_EQ(pktContourOrientation(ring.data(), 74), 1);
  for (const double d : {0.5, 3.0, 4.752}) {
    std::vector<std::vector<PktElement>> loops;
    EXPECT_TRUE(pktSplitOffsetLoops(ring.data(), 74, 1, d, 0.1, true, &loops)) << d;
    EXPECT_TRUE(loops.empty()) << d;
  }
}

}  // namespace
