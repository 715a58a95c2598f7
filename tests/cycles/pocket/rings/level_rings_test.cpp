// The rings of a depth level: the square pocket's rings one stepover apart,
// an island that merges with the finishing ring, the single step, the
// cavity of an island whose mouth the tool cannot pass, and the areas of
// the first rings of a pocket with islands against Clipper's offsets and
// differences of the same contours, with every point of their region within
// reach of a ring.
#include "cycles/pocket/rings/level_rings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <polyclipping/clipper.hpp>
#include <vector>

#include "cycles/pocket/rings/level_setup.h"
#include "cycles/pocket/run/run_state.h"

namespace {

using namespace pocket_offset_test;
using namespace pocket_level_test;

constexpr double kClipperScale = 1e6;
constexpr double kChord = 1e-4;

ClipperLib::Path clipperPath(const PktElement* c, int n) {
  ClipperLib::Path path;
  for (const Vec2d& p : flatten(c, n, kChord)) {
    path.emplace_back(static_cast<ClipperLib::cInt>(std::llround(p.x * kClipperScale)),
                      static_cast<ClipperLib::cInt>(std::llround(p.y * kClipperScale)));
  }
  return path;
}

ClipperLib::Paths clipperOffset(const Contour& c, double delta, ClipperLib::JoinType join) {
  ClipperLib::ClipperOffset co(10.0, kChord * kClipperScale);
  co.AddPath(clipperPath(c.data(), static_cast<int>(c.size())), join, ClipperLib::etClosedPolygon);
  ClipperLib::Paths out;
  co.Execute(out, delta * kClipperScale);
  return out;
}

// The area of the pocket offset inwards by d (sharp corners) less the
// islands offset outwards by d (round corners).
double oracleRegionArea(const Contour& pocket, const std::vector<Contour>& islands, double d) {
  ClipperLib::Clipper cl;
  cl.AddPaths(clipperOffset(pocket, -d, ClipperLib::jtMiter), ClipperLib::ptSubject, true);
  for (const Contour& isl : islands) {
    cl.AddPaths(clipperOffset(isl, d, ClipperLib::jtRound), ClipperLib::ptClip, true);
  }
  ClipperLib::Paths out;
  cl.Execute(ClipperLib::ctDifference, out, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
  double area = 0.0;
  for (const auto& p : out) area += ClipperLib::Area(p);
  return area / (kClipperScale * kClipperScale);
}

class LevelRings : public pocket_level_test::LevelFixture {};

TEST_F(LevelRings, SquareRingsLieOneStepoverApart) {
  const Contour square = rectangle(0, 0, 20, 20);
  setPocket(square, {});
  runLevel();
  const std::vector<double> sides = {16, 12.832, 9.664, 6.496, 3.328, 0.16};
  ASSERT_EQ(pktRingCount(), static_cast<int>(sides.size()));
  for (int r = 0; r < pktRingCount(); ++r) {
    const Contour c = ring(r);
    const double d = kRadius + r * kStepover;
    EXPECT_NEAR(areaOf(c), sides[static_cast<std::size_t>(r)] * sides[static_cast<std::size_t>(r)],
                1e-6 * sides[0] * sides[0])
        << r;
    EXPECT_NEAR(areaOf(c), oracleRegionArea(square, {}, d), 1e-6 * areaOf(c)) << r;
    EXPECT_EQ(pktRingNode(r)->depth, r);
    // Each ring's outer neighbour is the ring it was offset from.
    if (r > 0) {
      EXPECT_EQ(pktRingNode(r)->childCount, 1) << r;
      EXPECT_EQ(pktRingChild(r, 1), r - 1) << r;
    }
  }
  EXPECT_EQ(pktListCount(PktList::Span), 0);
  EXPECT_EQ(pktListCount(PktList::Main), 0);
}

TEST_F(LevelRings, SingleStepMakesOneStep) {
  setPocket(rectangle(0, 0, 20, 20), {});
  runLevel(1);
  EXPECT_EQ(pktRingCount(), 2);
  ASSERT_EQ(pktListCount(PktList::Span), 1);
  PktContour h{};
  pktListGetHeader(PktList::Span, &h, 0);
  EXPECT_EQ(h.level, 1);  // the ring's index
}

// The island lies 2 from the left wall: its offset by the tool radius
// overlaps the finishing ring, which becomes one ring around it.
TEST_F(LevelRings, AnIslandNearTheWallMergesWithTheFinishingRing) {
  const Contour pocket = rectangle(0, 0, 40, 30);
  const Contour island = rectangle(2, 12, 8, 18);
  setPocket(pocket, {island});
  runLevel();
  ASSERT_GE(pktRingCount(), 2);
  // The finishing ring is one contour, the island's notch in it, and no
  // island ring of its own was made.
  EXPECT_NEAR(std::fabs(areaOf(ring(0))), oracleRegionArea(pocket, {island}, kRadius),
              2e-4 * std::fabs(areaOf(ring(0))));
  EXPECT_EQ(pktRingNode(1)->depth, 1);
  for (int r = 0; r < pktRingCount(); ++r) {
    EXPECT_GT(areaOf(ring(r)), 0.0) << "ring " << r << " runs around an island";
  }
}

// A pocket with two islands in the middle.  The first rings cover the
// region of the pocket offset by R less the islands offset by R; the rings
// inside come from the walls and, once they met an island's offset, from
// both.  No ring comes nearer than R to an input contour, and every point of
// the first rings' region lies within R of a ring: the tool leaves nothing.
TEST_F(LevelRings, RingsWithIslandsCoverTheRegionWithoutGouging) {
  const Contour pocket = rectangle(0, 0, 60, 40);
  const Contour a = rectangle(15, 15, 22, 25);
  Contour b;
  b.push_back(arc(42, 20, 47, 20, 37, 20, 1));
  b.push_back(arc(42, 20, 37, 20, 47, 20, 1));
  setPocket(pocket, {a, b});
  runLevel();
  double first = 0.0;
  for (int r = 0; r < pktRingCount(); ++r) {
    if (pktRingNode(r)->depth == 0) first += areaOf(ring(r));
  }
  const double expect = oracleRegionArea(pocket, {a, b}, kRadius);
  EXPECT_NEAR(first, expect, 2e-4 * expect);

  std::vector<std::vector<Vec2d>> flat;
  for (int r = 0; r < pktRingCount(); ++r) flat.push_back(flatten(ring(r), 1e-3));
  const Contour inputs[] = {pocket, a, b};
  for (const auto& pts : flat) {
    for (const Vec2d& p : pts) {
      for (const Contour& in : inputs) ASSERT_GE(contourDistance(p, in), kRadius - 1e-3);
    }
  }
  auto nearestRing = [&](const Vec2d& p) {
    double best = 1e9;
    for (const auto& pts : flat) {
      for (std::size_t i = 0; i < pts.size(); ++i) {
        best = std::min(best, segmentDistance(p, pts[i], pts[(i + 1) % pts.size()]));
      }
    }
    return best;
  };
  int tested = 0;
  for (double y = 0.25; y < 40; y += 0.5) {
    for (double x = 0.25; x < 60; x += 0.5) {
      const Vec2d p{x, y};
      if (contourDistance(p, pocket) < kRadius || contourDistance(p, a) < kRadius ||
          contourDistance(p, b) < kRadius || std::hypot(x - 42, y - 20) < 5 ||
          (x > 15 && x < 22 && y > 15 && y < 25)) {
        continue;
      }
      ++tested;
      ASSERT_LE(nearestRing(p), kRadius) << x << " " << y;
    }
  }
  EXPECT_GT(tested, 1000);
}

// A C-shaped island whose mouth (1 wide) the tool cannot pass: its offset
// closes the mouth, and the cavity behind it is cut by rings of its own
// once the outer rings are used up.
TEST_F(LevelRings, TheCavityOfAnIslandBecomesRingsOfItsOwn) {
  const Contour pocket = rectangle(0, 0, 60, 60);
  const Contour c = polygon({{15, 15},
                             {45, 15},
                             {45, 45},
                             {15, 45},
                             {15, 30.5},
                             {20, 30.5},
                             {20, 40},
                             {40, 40},
                             {40, 20},
                             {20, 20},
                             {20, 29.5},
                             {15, 29.5}});
  setPocket(pocket, {c});
  runLevel();
  int inCavity = 0;
  for (int r = 0; r < pktRingCount(); ++r) {
    const Contour rc = ring(r);
    const Vec2d s = startOf(rc[0]);
    if (s.x > 20 && s.x < 40 && s.y > 20 && s.y < 40) {
      ++inCavity;
      EXPECT_GT(areaOf(rc), 0.0);
      // The rounded corners of the mouth reach a little into the cavity.
      EXPECT_LE(std::fabs(areaOf(rc)), 16.0 * 16.0 + 0.1);
    }
  }
  EXPECT_GE(inCavity, 3);
}

}  // namespace

namespace {

class LevelRingsShaped : public LevelFixture {
 protected:
  void TearDown() override {
    pktSwitches.filletCorners = 0;
    pktSwitches.filletRadius = 0.0;
    LevelFixture::TearDown();
  }
};

// A faceted pocket: the finishing ring enters the pool with its lines, and
// SPAN keeps it reduced to arcs for the stepover offsets.
TEST_F(LevelRingsShaped, TheFinishingRingIsReducedForItsOffsets) {
  std::vector<Vec2d> pts;
  for (int i = 0; i < 200; ++i) {
    const double a = 2.0 * std::numbers::pi * i / 200.0;
    pts.push_back({20.0 * std::cos(a), 20.0 * std::sin(a)});
  }
  setPocket(polygon(pts), {});
  ASSERT_EQ(pktOffsetIslands(kRadius), 1);
  ASSERT_EQ(pktFinishingOffset(kRadius, 0.0, kRatio, 1), 1);
  ASSERT_EQ(pktRingCount(), 1);
  const Contour pooled = ring(0);
  EXPECT_EQ(pooled.size(), 200u);
  PktHeldContour span;
  ASSERT_TRUE(pktHoldContour(PktList::Span, 0, &span));
  EXPECT_LT(span.count(), 20);
  // Within the reduction's tolerance (R x 0.01) of the pooled ring.
  for (const PktElement& e : pooled) {
    EXPECT_LE(contourDistance(startOf(e), span.elements), kRadius * 0.01 + 1e-9);
  }
  pktSwitches.reduceContours = 0;
  ASSERT_EQ(pktFinishingOffset(kRadius, 0.0, kRatio, 1), 1);
  pktSwitches.reduceContours = 1;
  ASSERT_TRUE(pktHoldContour(PktList::Span, 0, &span));
  EXPECT_EQ(span.count(), 200);
}

// With "filletCorners" every ring of a square pocket has four fillets of
// the radius, and its area drops by (4 - pi) r^2.
TEST_F(LevelRingsShaped, FilletedCornersRoundEveryRing) {
  pktSwitches.filletCorners = 1;
  pktSwitches.filletRadius = 0.5;
  setPocket(rectangle(0, 0, 20, 20), {});
  runLevel();
  ASSERT_GE(pktRingCount(), 4);
  const double cut = (4.0 - std::numbers::pi) * 0.25;
  for (int r = 0; r < 4; ++r) {
    const double side = 16.0 - 2.0 * r * kStepover;
    EXPECT_NEAR(areaOf(ring(r)), side * side - cut, 1e-4) << r;
    int fillets = 0;
    for (const PktElement& e : ring(r)) {
      fillets += e.type == kPktArc && std::fabs(e.radius - 0.5) < 1e-6 ? 1 : 0;
    }
    EXPECT_EQ(fillets, 4) << r;
  }
}

}  // namespace
