// The leftovers between rings: none while the stepover is at most half the
// tool, corner leftovers of a wide stepover as rings inside the ring they
// belong to, their area against what Clipper's swept bands of the rings
// leave uncut, the places where a leftover may be cut, and the combination
// steps of the cut regions.
#include "cycles/pocket/leftovers/leftover_rings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <polyclipping/clipper.hpp>
#include <string>
#include <vector>

#include "cycles/pocket/contours/contour_store.h"
#include "cycles/pocket/leftovers/cut_lists.h"
#include "cycles/pocket/leftovers/cut_regions.h"
#include "cycles/pocket/offset/contour_clean.h"
#include "cycles/pocket/rings/cut_hooks.h"
#include "cycles/pocket/rings/level_setup.h"
#include "cycles/pocket/run/run_state.h"

namespace {

using namespace pocket_offset_test;
using namespace pocket_level_test;

constexpr double kClipperScale = 1e6;
constexpr double kChord = 1e-4;

struct Pocket {
  const char* name;
  Contour outer;
  std::vector<Contour> islands;
};

// An equilateral triangle of side 40: its corners of 60 degrees leave
// material between rings once the stepover passes about 0.6 of the tool.
Pocket triangle() { return {"triangle", polygon({{0, 0}, {40, 0}, {20, 34.641}}), {}}; }
Pocket squareIsland() {
  return {"square_island", rectangle(0, 0, 60, 40), {rectangle(25, 15, 35, 25)}};
}

// A ring of the pool as the tests read it.
struct PoolRing {
  Contour elements;
  int depth;
  std::vector<int> children;
};

class LeftoverRings : public LevelFixture {
 protected:
  void TearDown() override {
    pktCutListsClose();
    LevelFixture::TearDown();
  }

  // The rings of the pocket's level at the stepover ratio, with the cut
  // lists open or not.
  std::vector<PoolRing> rings(const Pocket& p, double ratio, bool cutLists) {
    for (const PktList name : kLevelLists) pktListRemoveAll(name);
    EXPECT_EQ(pktRingPoolPrepare(1), 1);
    EXPECT_EQ(pktCutListsOpen(cutLists ? 1 : 0), 0);
    setPocket(p.outer, p.islands);
    pktKernelSettings.stepoverRatio = ratio;
    EXPECT_EQ(pktOffsetIslands(kRadius), 1);
    EXPECT_EQ(pktFinishingOffset(kRadius, 0.0, ratio, 1), 1);
    EXPECT_EQ(pktStepoverRings(2.0 * kRadius * ratio, 1, 0), 1);
    pktCutListsClose();
    std::vector<PoolRing> out;
    for (int r = 0; r < pktRingCount(); ++r) {
      PoolRing pr{ring(r), pktRingNode(r)->depth, {}};
      for (int k = 1; k <= pktRingNode(r)->childCount; ++k)
        pr.children.push_back(pktRingChild(r, k));
      out.push_back(pr);
    }
    return out;
  }

  // The rings made only with the cut lists open: those whose area no ring
  // of the plain run has.
  static std::vector<int> leftoversOf(const std::vector<PoolRing>& with,
                                      const std::vector<PoolRing>& plain) {
    std::vector<int> extra;
    for (std::size_t i = 0; i < with.size(); ++i) {
      bool found = false;
      for (const PoolRing& q : plain) {
        found = found || std::fabs(areaOf(q.elements) - areaOf(with[i].elements)) < 1e-9;
      }
      if (!found) extra.push_back(static_cast<int>(i));
    }
    return extra;
  }
};

TEST_F(LeftoverRings, AStepoverOfHalfTheToolOrLessLeavesNone) {
  for (const Pocket& p : {triangle(), squareIsland()}) {
    for (const double ratio : {0.4, 0.5 * 0.99}) {
      const std::vector<PoolRing> plain = rings(p, ratio, false);
      const std::vector<PoolRing> with = rings(p, ratio, true);
      ASSERT_EQ(with.size(), plain.size()) << p.name << " " << ratio;
      for (std::size_t i = 0; i < with.size(); ++i) {
        EXPECT_EQ(areaOf(with[i].elements), areaOf(plain[i].elements)) << p.name << " " << i;
      }
    }
  }
}

// At 0.8 of the tool the triangle's rings leave material in each of their
// three corners, and the innermost ring in its middle: each becomes a ring
// one depth below the ring it lies in, with that ring as its outer
// neighbour.
TEST_F(LeftoverRings, AWideStepoverLeavesCornerLeftoversInsideTheirRing) {
  const Pocket p = triangle();
  const std::vector<PoolRing> plain = rings(p, 0.8, false);
  const std::vector<PoolRing> with = rings(p, 0.8, true);
  const std::vector<int> extra = leftoversOf(with, plain);
  ASSERT_EQ(with.size(), plain.size() + extra.size());
  // Three corners of each of the two outer rings, and the middle that the
  // innermost ring's tool does not reach.
  ASSERT_EQ(extra.size(), 7u);
  int corners = 0;
  for (const int l : extra) {
    const PoolRing& g = with[static_cast<std::size_t>(l)];
    ASSERT_EQ(g.children.size(), 1u) << l;
    const PoolRing& owner = with[static_cast<std::size_t>(g.children[0])];
    EXPECT_EQ(g.depth, owner.depth + 1) << l;
    EXPECT_TRUE(std::find(extra.begin(), extra.end(), g.children[0]) == extra.end()) << l;
    EXPECT_EQ(pktContourInside(g.elements.data(), static_cast<int>(g.elements.size()),
                               owner.elements.data(), static_cast<int>(owner.elements.size())),
              1)
        << l;
    double corner = 1e300;
    for (const PktElement& e : owner.elements) {
      const Vec2d c = startOf(e);
      for (const PktElement& f : g.elements) {
        const Vec2d q = startOf(f);
        corner = std::min(corner, std::hypot(q.x - c.x, q.y - c.y));
      }
    }
    // A corner's leftover is a sliver that reaches the corner of its
    // ring's reach (2 R from the ring's corner at 60 degrees).
    corners += areaOf(g.elements) < 0.5 && corner < 2.0 * kRadius + 1e-3;
    EXPECT_GT(areaOf(g.elements), 0.0) << l;
  }
  EXPECT_EQ(corners, 6);
}

ClipperLib::Path clipperPath(const Contour& c) {
  ClipperLib::Path path;
  for (const Vec2d& p : flatten(c, kChord)) {
    path.emplace_back(static_cast<ClipperLib::cInt>(std::llround(p.x * kClipperScale)),
                      static_cast<ClipperLib::cInt>(std::llround(p.y * kClipperScale)));
  }
  return path;
}

// The material inside the first rings' reach that no ring's tool sweeps:
// the first rings offset inwards by R (sharp corners) less the islands and
// the band of width 2 R along every ring (Clipper's offset of the ring as a
// closed line, round joins).
double uncutArea(const std::vector<PoolRing>& rs, const std::vector<Contour>& islands) {
  ClipperLib::Clipper cl;
  for (const PoolRing& r : rs) {
    if (r.depth != 0 || areaOf(r.elements) < 0.0) continue;
    ClipperLib::ClipperOffset in(10.0, kChord * kClipperScale);
    in.AddPath(clipperPath(r.elements), ClipperLib::jtMiter, ClipperLib::etClosedPolygon);
    ClipperLib::Paths inner;
    in.Execute(inner, -kRadius * kClipperScale);
    cl.AddPaths(inner, ClipperLib::ptSubject, true);
  }
  ClipperLib::ClipperOffset band(10.0, kChord * kClipperScale);
  for (const PoolRing& r : rs) {
    band.AddPath(clipperPath(r.elements), ClipperLib::jtRound, ClipperLib::etClosedLine);
  }
  ClipperLib::Paths swept;
  band.Execute(swept, kRadius * kClipperScale);
  cl.AddPaths(swept, ClipperLib::ptClip, true);
  for (const Contour& isl : islands) cl.AddPath(clipperPath(isl), ClipperLib::ptClip, true);
  ClipperLib::Paths out;
  cl.Execute(ClipperLib::ctDifference, out, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
  double area = 0.0;
  for (const ClipperLib::Path& q : out) area += ClipperLib::Area(q);
  return area / (kClipperScale * kClipperScale);
}

TEST_F(LeftoverRings, TheLeftoversHoldWhatTheRingsLeaveUncut) {
  for (const Pocket& p : {triangle(), squareIsland()}) {
    const std::vector<PoolRing> plain = rings(p, 0.8, false);
    const std::vector<PoolRing> with = rings(p, 0.8, true);
    const std::vector<int> extra = leftoversOf(with, plain);
    double leftover = 0.0;
    for (const int l : extra)
      leftover += std::fabs(areaOf(with[static_cast<std::size_t>(l)].elements));
    const double uncut = uncutArea(plain, p.islands);
    EXPECT_GT(uncut, 0.1) << p.name;
    EXPECT_NEAR(leftover, uncut, 0.01 * uncut) << p.name;
    // With the leftover rings the tool leaves nothing.
    EXPECT_LT(uncutArea(with, p.islands), 1e-3) << p.name;
  }
}

struct UsableRow {
  const char* name;
  Contour region;
  double x;
  double ratio;
  bool usable;
};

// The pocket 0..40 x 0..40 (no allowance) with the island 25..35 x 15..25
// (allowance 0.5), tool radius 2.
TEST_F(LeftoverRings, ALeftoverIsCutOnlyClearOfTheWallsAndIslands) {
  setPocket(rectangle(0, 0, 40, 40), {rectangle(25, 15, 35, 25)});
  double allowances[] = {0.0, 0.5};
  pktContourAllowance = allowances;
  pktContourAllowanceCount = 2;
  const UsableRow rows[] = {
      {"well inside", rectangle(10, 10, 12, 12), kRadius, 0.8, true},
      {"just clear of the wall", rectangle(2.1, 10, 4, 12), kRadius, 0.8, true},
      {"too near the wall", rectangle(1.5, 10, 4, 12), kRadius, 0.8, false},
      {"too near without a distance asked", rectangle(1.5, 10, 4, 12), 0.0, 0.8, true},
      {"across the wall", rectangle(-1, 10, 4, 12), kRadius, 0.8, false},
      {"outside the pocket", rectangle(50, 10, 52, 12), kRadius, 0.8, false},
      {"inside the island", rectangle(28, 18, 30, 20), kRadius, 0.8, false},
      {"within the island's allowance", rectangle(20, 18, 22.7, 20), kRadius, 0.8, false},
      {"clear of the island's allowance", rectangle(20, 18, 22.4, 20), kRadius, 0.8, true},
      {"long at a small stepover", rectangle(5, 3, 6, 37), kRadius, 0.4, false},
      {"long at a wide stepover", rectangle(5, 3, 6, 37), kRadius, 0.8, true},
  };
  for (const UsableRow& row : rows) {
    pktKernelSettings.stepoverRatio = row.ratio;
    EXPECT_EQ(pktCutRegionUsable(row.region.data(), static_cast<int>(row.region.size()), row.x),
              row.usable)
        << row.name;
  }
  // Cut from stock, the outline is stock, no wall: the rings reach over it
  // and what they leave may lie across it; the island stays a wall.
  const UsableRow stockRows[] = {
      {"stock: well inside", rectangle(10, 10, 12, 12), kRadius, 0.8, true},
      {"stock: near the outline", rectangle(0.5, 10, 4, 12), kRadius, 0.8, true},
      {"stock: across the outline", rectangle(-1, 10, 4, 12), kRadius, 0.8, true},
      {"stock: outside the stock", rectangle(50, 10, 52, 12), kRadius, 0.8, false},
      {"stock: all the stock inside it", rectangle(-5, -5, 45, 45), kRadius, 0.8, false},
      {"stock: within the island's allowance", rectangle(20, 18, 22.7, 20), kRadius, 0.8, false},
  };
  pktStockActive = 1;
  for (const UsableRow& row : stockRows) {
    pktKernelSettings.stepoverRatio = row.ratio;
    EXPECT_EQ(pktCutRegionUsable(row.region.data(), static_cast<int>(row.region.size()), row.x),
              row.usable)
        << row.name;
  }
  pktStockActive = 0;
  pktContourAllowance = nullptr;
  pktContourAllowanceCount = 0;
}

// The squares of the combination tables: big holds small, apart lies
// beside big, across crosses big's right edge.
const Contour big = rectangle(0, 0, 10, 10);
const Contour small = rectangle(3, 3, 5, 5);
const Contour apart = rectangle(20, 0, 22, 2);
const Contour across = rectangle(8, 2, 14, 4);
// Two squares that each take 18 from big, one across its left edge and one
// across its right edge.
const Contour leftNotch = rectangle(-2, 2, 3, 8);
const Contour rightNotch = rectangle(7, 2, 12, 8);

// A region with its kind: an outer region runs counter-clockwise with
// both bytes set, a hole region clockwise with the side byte set.
PktHeldContour region(const Contour& square, bool outer) {
  PktHeldContour r;
  r.elements = outer ? square : reversed(square);
  r.header.orientation = outer ? 1 : 0;
  r.header.side = 1;
  return r;
}

struct SecRow {
  const char* name;
  Contour a;
  bool aOuter;
  Contour b;
  bool bOuter;
  std::vector<double> areas;  // of the results, in order (holes negative)
};

TEST(CutRegions, EachCombinationStepKeepsWhatTheKindsAsk) {
  const SecRow rows[] = {
      {"outer inside outer", small, true, big, true, {4}},
      {"outer holding outer", big, true, small, true, {4}},
      {"outers apart", small, true, apart, true, {}},
      {"outer inside a hole", small, true, big, false, {}},
      {"hole inside an outer", big, true, small, false, {100, -4}},
      {"hole apart from an outer", big, true, apart, false, {100}},
      {"a hole's outer around it", small, false, big, true, {-4, 100}},
      {"a hole apart from an outer", apart, false, big, true, {100}},
      {"an outer inside a hole", big, false, small, true, {}},
      {"holes apart", small, false, apart, false, {-4, -4}},
      {"hole inside a hole", small, false, big, false, {-100}},
      {"outer crossed by a hole", big, true, across, false, {96}},
  };
  for (const SecRow& row : rows) {
    std::vector<PktHeldContour> out;
    ASSERT_EQ(pktSecStep(region(row.a, row.aOuter), region(row.b, row.bOuter), &out), 0)
        << row.name;
    ASSERT_EQ(out.size(), row.areas.size()) << row.name;
    for (std::size_t i = 0; i < out.size(); ++i) {
      EXPECT_NEAR(areaOf(out[i].elements), row.areas[i], 1e-9) << row.name << " " << i;
      EXPECT_EQ(pktRegionIsOuter(out[i].header), row.areas[i] > 0.0) << row.name << " " << i;
    }
  }
}

struct RegionsRow {
  const char* name;
  int sign;
  double ratio;
  bool active;
  double area;  // of the one region made (holes negative); 0: none made
  int tag;
};

// The square 0..20 as a ring of level id 7: to the inside its tool sweeps
// the square 2..18, to the outside its region is the square grown by 2 with
// round corners, a hole.  The effective ratio scales the distance.
TEST_F(LeftoverRings, ARingsRegionsLieTheToolRadiusToEitherSide) {
  const double grown = 24.0 * 24.0 - (4.0 - std::numbers::pi) * 4.0;
  const RegionsRow rows[] = {
      {"inside", 1, 1.0, true, 256.0, 7},
      {"outside", -1, 1.0, true, -grown, -1},
      {"inside, half the tool cuts", 1, 0.5, true, 324.0, 7},
      {"lists closed", 1, 1.0, false, 0.0, 0},
  };
  const Contour square = rectangle(0, 0, 20, 20);
  PktContour h{};
  h.orientation = 1;
  h.side = 1;
  h.level = 7;
  for (const RegionsRow& row : rows) {
    ASSERT_EQ(pktCutListsOpen(1), 0);
    pktCutState.effectiveRatio = row.ratio;
    if (!row.active) pktCutListsClose();
    ASSERT_EQ(pktListOpen(PktList::CutSpan), 1);
    const int made = pktCutRegionsOfRing(square.data(), static_cast<int>(square.size()), &h,
                                         PktList::CutSpan, kRadius, row.sign);
    pktCutState.effectiveRatio = 1.0;
    const std::vector<PktHeldContour> got = pktRegionsOf(PktList::CutSpan);
    pktCutListsClose();
    pktListClear(PktList::CutSpan);
    ASSERT_EQ(made, row.area != 0.0 ? 1 : 0) << row.name;
    ASSERT_EQ(got.size(), static_cast<std::size_t>(made)) << row.name;
    if (made == 0) continue;
    EXPECT_NEAR(areaOf(got[0].elements), row.area, 1e-6) << row.name;
    EXPECT_EQ(pktRegionIsOuter(got[0].header), row.area > 0.0) << row.name;
    EXPECT_EQ(got[0].header.level, 7) << row.name;
    for (const PktElement& e : got[0].elements) EXPECT_EQ(e.tag, row.tag) << row.name;
  }
}

struct MarksRow {
  const char* name;
  std::vector<PktHeldContour> a;
  std::vector<PktHeldContour> b;
  int mode;
  int cutMode;
  std::vector<double> areas;  // of A afterwards
  int bLeft;                  // regions left in B
};

// An outer region as a stock level's rings give it, running clockwise.
PktHeldContour clockwiseOuter(const Contour& square) {
  PktHeldContour r;
  r.elements = reversed(square);
  return r;
}

TEST_F(LeftoverRings, TheSubtractionWithMarksKeepsWhatTheKindsAsk) {
  const MarksRow rows[] = {
      {"crossed by a hole", {region(big, true)}, {region(across, false)}, 1, 0, {96}, 0},
      {"inside a hole", {region(small, true)}, {region(big, false)}, 1, 0, {}, 1},
      {"a hole holding a region", {region(big, false)}, {region(small, true)}, 1, 0, {}, 0},
      {"an outer inside, the same way", {region(big, true)}, {region(small, true)}, 1, 0, {100}, 0},
      {"an outer inside, the other way",
       {region(big, true)},
       {clockwiseOuter(small)},
       1,
       0,
       {100, -4},
       1},
      {"an outer apart", {region(big, true)}, {region(apart, true)}, 1, 0, {100}, 1},
      {"an outer apart at the end", {region(big, true)}, {region(apart, true)}, 2, 2, {100, 4}, 1},
      {"an outer apart after no offset",
       {region(big, true)},
       {region(apart, true)},
       1,
       1,
       {100, 4},
       1},
      {"an outer apart after no offset, mode 2",
       {region(big, true)},
       {region(apart, true)},
       2,
       1,
       {100},
       1},
      // The region a merged ring leaves behind it, crossed by the swept
      // regions of two rings before it: what neither of them sweeps.
      {"an outer crossed by two holes",
       {region(leftNotch, false), region(rightNotch, false)},
       {region(big, true)},
       1,
       0,
       {64},
       0},
  };
  for (const MarksRow& row : rows) {
    ASSERT_EQ(pktCutListsOpen(1), 0);
    ASSERT_EQ(pktStoreRegions(PktList::CutSpan, row.a), 1);
    ASSERT_EQ(pktStoreRegions(PktList::CutBack, row.b), 1);
    pktSetCutMode(row.cutMode);
    const int n = pktCutSubtract(PktList::CutSpan, PktList::CutBack, row.mode);
    const std::vector<PktHeldContour> a = pktRegionsOf(PktList::CutSpan);
    const int bLeft = pktListCount(PktList::CutBack);
    pktCutListsClose();
    ASSERT_EQ(n, static_cast<int>(row.areas.size())) << row.name;
    ASSERT_EQ(a.size(), row.areas.size()) << row.name;
    for (std::size_t i = 0; i < a.size(); ++i) {
      EXPECT_NEAR(areaOf(a[i].elements), row.areas[i], 1e-9) << row.name << " " << i;
    }
    EXPECT_EQ(bLeft, row.bLeft) << row.name;
  }
}

// The helpers of a stock level's leftovers: which lists meet, which outer
// regions a hole covers, and overlapping regions merged into one.
TEST_F(LeftoverRings, StockLevelsMergeOverlapsAndDropCoveredRegions) {
  struct MeetRow {
    const char* name;
    std::vector<PktHeldContour> a;
    std::vector<PktHeldContour> b;
    int meet;
  };
  const MeetRow meets[] = {
      {"crossing", {region(big, true)}, {region(across, false)}, 1},
      {"apart", {region(big, true)}, {region(apart, true)}, 0},
      {"inside one that runs counter-clockwise", {region(big, true)}, {region(small, true)}, 0},
      {"inside one that runs clockwise", {clockwiseOuter(big)}, {region(small, true)}, 1},
  };
  for (const MeetRow& row : meets) {
    ASSERT_EQ(pktCutListsOpen(1), 0);
    ASSERT_EQ(pktStoreRegions(PktList::CutSpan, row.a), 1);
    ASSERT_EQ(pktStoreRegions(PktList::CutBack, row.b), 1);
    EXPECT_EQ(pktCutListsInteract(PktList::CutSpan, PktList::CutBack), row.meet) << row.name;
    pktCutListsClose();
  }

  ASSERT_EQ(pktCutListsOpen(1), 0);
  ASSERT_EQ(pktStoreRegions(PktList::CutGkt, {region(small, true), region(apart, true),
                                              region(across, true), region(small, false)}),
            1);
  ASSERT_EQ(pktStoreRegions(PktList::CutBack, {region(big, false)}), 1);
  EXPECT_EQ(pktCutDropCovered(PktList::CutGkt, PktList::CutBack), 2);
  const std::vector<PktHeldContour> kept = pktRegionsOf(PktList::CutGkt);
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_NEAR(areaOf(kept[0].elements), 4.0, 1e-9);   // apart
  EXPECT_NEAR(areaOf(kept[1].elements), -4.0, 1e-9);  // a hole is never dropped

  ASSERT_EQ(pktStoreRegions(PktList::CutSpan,
                            {region(big, true), region(across, true), region(apart, true)}),
            1);
  ASSERT_EQ(pktCutMergeOverlaps(PktList::CutSpan), 2);
  const std::vector<PktHeldContour> merged = pktRegionsOf(PktList::CutSpan);
  double total = 0.0;
  for (const PktHeldContour& r : merged) {
    EXPECT_TRUE(pktRegionIsOuter(r.header));
    total += areaOf(r.elements);
  }
  EXPECT_NEAR(total, 100.0 + 12.0 - 4.0 + 4.0, 1e-9);

  // Two holes that cross become one hole round both, not the part they
  // share.
  ASSERT_EQ(pktStoreRegions(PktList::CutSpan, {region(big, false), region(across, false)}), 1);
  ASSERT_EQ(pktCutMergeOverlaps(PktList::CutSpan), 1);
  const std::vector<PktHeldContour> holes = pktRegionsOf(PktList::CutSpan);
  ASSERT_EQ(holes.size(), 1u);
  EXPECT_FALSE(pktRegionIsOuter(holes[0].header));
  EXPECT_NEAR(areaOf(holes[0].elements), -(100.0 + 12.0 - 4.0), 1e-9);
  pktCutListsClose();
}

}  // namespace
