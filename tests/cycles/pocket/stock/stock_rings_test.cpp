// The rings of a level cut from stock: a round part in a square stock
// grows full circles until they reach the stock region, then clipped
// rings whose areas match Clipper's intersection with the region, each
// ring a child of the ring it grew from; a full ring pool ends the passes
// with code 3020; rings more than half the tool apart have what they leave
// between them cut as rings of its own, checked against Clipper's swept
// bands of the rings.  Also the element marks of stock levels: the marking
// against the stock outline, the short arcs freed between free elements,
// the start ring's runs outside the stock, and the list helpers.
#include "cycles/pocket/stock/stock_rings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "cycles/pocket/contours/contour_store.h"
#include "cycles/pocket/contours/held_contour.h"
#include "cycles/pocket/leftovers/cut_lists.h"
#include "cycles/pocket/offset/offset_shapes.h"
#include "cycles/pocket/offset/offset_state.h"
#include "cycles/pocket/rings/level_rings.h"
#include "cycles/pocket/rings/level_setup.h"
#include "cycles/pocket/rings/ring_pool.h"
#include "cycles/pocket/run/kernel_errors.h"
#include "cycles/pocket/run/kernel_settings.h"
#include "cycles/pocket/run/run_state.h"
#include "cycles/pocket/stock/clipper_area.h"
#include "cycles/pocket/stock/element_marks.h"

namespace {

using namespace pocket_offset_test;

using pocket_level_test::kRadius;
constexpr double kStepover = 1.6;
constexpr double kChord = 1e-3;

std::vector<int> codes;

Contour circle(double cx, double cy, double r) {
  return {arc(cx, cy, cx + r, cy, cx - r, cy, 1), arc(cx, cy, cx - r, cy, cx + r, cy, 1)};
}

Contour withTags(Contour c, const std::vector<int>& tags) {
  for (std::size_t i = 0; i < c.size(); ++i) c[i].tag = tags[i];
  return c;
}

std::vector<int> tagsOf(const std::vector<PktElement>& c) {
  std::vector<int> t;
  for (const PktElement& e : c) t.push_back(e.tag);
  return t;
}

class StockRings : public pocket_level_test::LevelFixture {
 protected:
  void SetUp() override {
    LevelFixture::SetUp();
    pktKernelSettings.stepoverRatio = kStepover / (2.0 * kRadius);
    pktStockActive = 1;
    pktStockOnly = 0;
    pktMultiStock = 0;
    pktSwitches.rapidStock = 0;
    codes.clear();
    pktSetKernelErrorSink([](int code) {
      codes.push_back(code);
      return code;
    });
  }
  void TearDown() override {
    pktSetKernelErrorSink(nullptr);
    pktStockActive = 0;
    LevelFixture::TearDown();
  }

  // Outer contours counter-clockwise with equal flag bytes, parts clockwise
  // with differing ones.
  static void put(PktList list, const Contour& c, bool outer) {
    PktContour h{};
    h.orientation = outer ? 1 : 0;
    h.side = 1;
    h.level = outer ? 1 : 2;
    h.elementCount = static_cast<int>(c.size());
    ASSERT_EQ(pktListInsert(list, c.data(), &h, -1), 1);
  }
  static Contour held(PktList list, int i) {
    PktHeldContour c;
    EXPECT_TRUE(pktHoldContour(list, i, &c));
    return c.elements;
  }
};

// The region reaches 32 from the middle along the axes and 30 sqrt 2 + 2 to
// the corners: rings of radius 7 + 1.6 k stay whole up to k = 15, are
// clipped from k = 16 and end when they enclose the region.
TEST_F(StockRings, APartInsideTheStockGrowsWholeRingsUntilTheyReachTheRegion) {
  put(PktList::Main, rectangle(0, 0, 60, 60), true);
  put(PktList::Main, reversed(circle(30, 30, 5)), false);
  ASSERT_EQ(pktStockFirstOffset(kRadius, 1), 1);
  ASSERT_EQ(pktListCount(PktList::Insel), 1);
  const Contour region = held(PktList::Insel, 0);
  EXPECT_NEAR(std::fabs(areaOf(region)), 64.0 * 64.0 - (4.0 - std::numbers::pi) * 4.0, 1e-6);
  ASSERT_EQ(pktStockFirstRings(kRadius, 1), 1);
  ASSERT_EQ(pktRingCount(), 1);
  ASSERT_EQ(pktStockStepovers(kStepover, 1), 1);
  EXPECT_EQ(pktListCount(PktList::Span), 0);
  const double corner = 30.0 * std::numbers::sqrt2 + kRadius;
  const int rings = pktRingCount();
  EXPECT_EQ(rings, static_cast<int>((corner - 7.0) / kStepover) + 1);
  for (int k = 0; k < rings; ++k) {
    SCOPED_TRACE(k);
    const Contour c = ring(k);
    const double r = 7.0 + kStepover * k;
    EXPECT_EQ(pktRingNode(k)->depth, k);
    if (k > 0) {
      EXPECT_EQ(pktRingHasChild(k, k - 1), 1);
    }
    bool anyFree = false;
    for (const PktElement& e : c) anyFree = anyFree || e.tag < 0;
    if (r < 32.0) {
      EXPECT_FALSE(anyFree);
      EXPECT_NEAR(std::fabs(areaOf(c)), std::numbers::pi * r * r, 1e-6 * r * r);
    } else {
      EXPECT_TRUE(anyFree);
      const double want = pocket_stock_test::combinedArea(circle(30, 30, r), region, kChord);
      EXPECT_NEAR(std::fabs(areaOf(c)), want, 1e-3 * want);
    }
  }
}

// A ring of the pool as the leftover tests read it.
struct PoolRing {
  Contour elements;
  int depth;
  std::vector<int> children;
};

// The rings of a stock level: the outline and the parts into MAIN, the
// first rings and the stepovers at x, with the cut lists open or not.
std::vector<PoolRing> stockLevel(const Contour& outline, const std::vector<Contour>& parts,
                                 double x, bool cutLists) {
  for (const PktList name : pocket_level_test::kLevelLists) pktListRemoveAll(name);
  EXPECT_EQ(pktRingPoolPrepare(1), 1);
  EXPECT_EQ(pktCutListsOpen(cutLists ? 1 : 0), 0);
  pktKernelSettings.stepoverRatio = x / (2.0 * kRadius);
  const auto put = [](const Contour& c, bool outer) {
    PktContour h{};
    h.orientation = outer ? 1 : 0;
    h.side = 1;
    h.level = outer ? 1 : 2;
    h.elementCount = static_cast<int>(c.size());
    EXPECT_EQ(pktListInsert(PktList::Main, c.data(), &h, -1), 1);
  };
  put(outline, true);
  for (const Contour& p : parts) put(reversed(p), false);
  EXPECT_EQ(pktStockFirstOffset(kRadius, 1), 1);
  EXPECT_EQ(pktStockFirstRings(kRadius, 1), 1);
  EXPECT_EQ(pktStockStepovers(x, 1), 1);
  pktCutListsClose();
  std::vector<PoolRing> out;
  for (int r = 0; r < pktRingCount(); ++r) {
    const PktRingNode* n = pktRingNode(r);
    PoolRing pr{Contour(pktRingElements(r), pktRingElements(r) + n->elementCount), n->depth, {}};
    for (int k = 1; k <= n->childCount; ++k) pr.children.push_back(pktRingChild(r, k));
    out.push_back(pr);
  }
  return out;
}

std::vector<Contour> elementsOf(const std::vector<PoolRing>& rings) {
  std::vector<Contour> out;
  for (const PoolRing& r : rings) out.push_back(r.elements);
  return out;
}

// A part with a notch of 60 degrees in a 60 x 40 stock: the rings around it
// have corners of 60 degrees in the notch, where rings more than 0.75 D
// apart leave material between them.
const Contour kStockOutline = rectangle(0, 0, 60, 40);
const std::vector<Contour> kNotchedPart = {
    polygon({{10, 6}, {50, 6}, {50, 30}, {38, 30}, {30, 16.1436}, {22, 30}, {10, 30}})};

// The rings a plain run has not: the leftovers.
std::vector<int> leftoversOf(const std::vector<PoolRing>& with,
                             const std::vector<PoolRing>& plain) {
  std::vector<int> extra;
  for (std::size_t i = 0; i < with.size(); ++i) {
    const bool found = std::any_of(plain.begin(), plain.end(), [&](const PoolRing& q) {
      return std::fabs(areaOf(q.elements) - areaOf(with[i].elements)) < 1e-9;
    });
    if (!found) extra.push_back(static_cast<int>(i));
  }
  return extra;
}

TEST_F(StockRings, AStepoverOfHalfTheToolOrLessLeavesNoLeftovers) {
  // Even with the cut lists open.
  const std::vector<PoolRing> plain = stockLevel(kStockOutline, kNotchedPart, 2.0, false);
  const std::vector<PoolRing> with = stockLevel(kStockOutline, kNotchedPart, 2.0, true);
  ASSERT_EQ(with.size(), plain.size());
  for (std::size_t i = 0; i < with.size(); ++i) {
    EXPECT_EQ(areaOf(with[i].elements), areaOf(plain[i].elements)) << i;
  }
}

// At 0.8 D the rings leave a sliver beyond each corner in the notch: each
// becomes a ring one depth below the ring it lies beyond, that ring among
// its children, and with them the tool leaves no more than a stepover of
// half the tool does (the notch's tip, which no round tool reaches).
TEST_F(StockRings, AWideStepoverCutsTheLeftoversBetweenRingsAsRingsOfTheirOwn) {
  const double floor = pocket_stock_test::uncutArea(
      kStockOutline, kNotchedPart, elementsOf(stockLevel(kStockOutline, kNotchedPart, 2.0, false)),
      kRadius, kChord);
  const std::vector<PoolRing> plain = stockLevel(kStockOutline, kNotchedPart, 3.2, false);
  const std::vector<PoolRing> with = stockLevel(kStockOutline, kNotchedPart, 3.2, true);
  EXPECT_NE(std::find(codes.begin(), codes.end(), 3298), codes.end());
  const std::vector<int> extra = leftoversOf(with, plain);
  ASSERT_EQ(with.size(), plain.size() + extra.size());
  ASSERT_EQ(extra.size(), 2u);
  double leftover = 0.0;
  for (const int l : extra) {
    SCOPED_TRACE(l);
    const PoolRing& g = with[static_cast<std::size_t>(l)];
    leftover += std::fabs(areaOf(g.elements));
    bool owner = false;
    for (const int c : g.children) {
      const bool isLeftover = std::find(extra.begin(), extra.end(), c) != extra.end();
      owner = owner || (!isLeftover && with[static_cast<std::size_t>(c)].depth == g.depth - 1);
    }
    EXPECT_TRUE(owner);
    for (const Vec2d& p : flatten(g.elements, kChord)) {
      EXPECT_NEAR(p.x, 30.0, 4.0);
      EXPECT_GT(p.y, 16.1436 + 2.0 * kRadius);
    }
  }
  const double before =
      pocket_stock_test::uncutArea(kStockOutline, kNotchedPart, elementsOf(plain), kRadius, kChord);
  const double after =
      pocket_stock_test::uncutArea(kStockOutline, kNotchedPart, elementsOf(with), kRadius, kChord);
  EXPECT_GT(before - floor, 0.1);
  EXPECT_NEAR(leftover, before - floor, 0.02 * (before - floor));
  EXPECT_NEAR(after, floor, 1e-3);
}

// Two round parts whose rings merge while the rings' regions behind them
// are still apart, at a stepover just above half the tool: the material
// between the rings is all swept, and no ring is added about a part.
TEST_F(StockRings, RingsOfTwoPartsThatMergeLeaveNoLeftoversAboutTheParts) {
  const std::vector<Contour> parts = {circle(22, 20, 5), circle(38, 20, 5)};
  const std::vector<PoolRing> plain = stockLevel(kStockOutline, parts, 2.5, false);
  const std::vector<PoolRing> with = stockLevel(kStockOutline, parts, 2.5, true);
  EXPECT_EQ(leftoversOf(with, plain), std::vector<int>{});
  EXPECT_EQ(with.size(), plain.size());
}

// Each part keeps its own allowance: the second part's first ring lies at
// R + 1, not at R + the first part's 0.25.
TEST_F(StockRings, EachPartsFirstRingKeepsThatPartsAllowance) {
  put(PktList::Main, rectangle(0, 0, 60, 60), true);
  put(PktList::Main, reversed(circle(15, 30, 5)), false);
  put(PktList::Main, reversed(circle(45, 30, 5)), false);
  double allowances[] = {0.0, 0.25, 1.0};
  pktContourAllowance = allowances;
  pktContourAllowanceCount = 3;
  ASSERT_EQ(pktStockFirstOffset(kRadius, 1), 1);
  ASSERT_EQ(pktStockFirstRings(kRadius, 1), 1);
  pktContourAllowance = nullptr;
  pktContourAllowanceCount = 0;
  ASSERT_EQ(pktRingCount(), 2);
  for (int k = 0; k < 2; ++k) {
    const Contour c = ring(k);
    const bool left = c[0].p0.x < 30.0;
    const double r = 5.0 + kRadius + (left ? 0.25 : 1.0);
    EXPECT_NEAR(std::fabs(areaOf(c)), std::numbers::pi * r * r, 1e-6 * r * r) << k;
  }
}

// Two parts side by side: their rings merge into one once they overlap.
TEST_F(StockRings, OverlappingRingsOfTwoPartsMerge) {
  put(PktList::Main, rectangle(0, 0, 60, 40), true);
  put(PktList::Main, reversed(circle(23, 20, 4)), false);
  put(PktList::Main, reversed(circle(37, 20, 4)), false);
  ASSERT_EQ(pktStockFirstOffset(kRadius, 1), 1);
  ASSERT_EQ(pktStockFirstRings(kRadius, 1), 1);
  ASSERT_EQ(pktRingCount(), 2);
  ASSERT_EQ(pktStockRingPass(kStepover, 0, 1), 1);
  // Radius 7.6 about centres 14 apart: one ring around both, a child of
  // each part's first ring.
  ASSERT_EQ(pktRingCount(), 3);
  EXPECT_EQ(pktRingHasChild(2, 0), 1);
  EXPECT_EQ(pktRingHasChild(2, 1), 1);
  const double want = pocket_stock_test::combinedArea(circle(23, 20, 7.6), circle(37, 20, 7.6),
                                                      kChord, ClipperLib::ctUnion);
  EXPECT_NEAR(std::fabs(areaOf(ring(2))), want, 1e-3 * want);
}

// A part far outside a small stock grows rings that never reach it before
// the pool is full: the passes end with 3020 instead of running on.
TEST_F(StockRings, AFullRingPoolEndsThePassesWithCode3020) {
  put(PktList::Main, rectangle(0, 0, 10, 10), true);
  put(PktList::Main, reversed(circle(5000, 5, 2)), false);
  const Contour dummy = rectangle(0, 0, 1, 1);
  PktContour h{};
  h.orientation = 1;
  h.side = 1;
  for (int i = 0; i < kPktMaxRings - 5; ++i) {
    ASSERT_GE(pktRingAdd(dummy.data(), static_cast<int>(dummy.size()), &h, 0, 0), 0);
  }
  ASSERT_EQ(pktStockFirstOffset(kRadius, 1), 1);
  ASSERT_EQ(pktStockFirstRings(kRadius, 1), 1);
  EXPECT_EQ(pktStockStepovers(kStepover, 1), -1);
  EXPECT_EQ(pktRingCount(), kPktMaxRings);
  ASSERT_FALSE(codes.empty());
  EXPECT_EQ(codes.back(), kPktCodeNoMemory);
}

TEST_F(StockRings, ElementsAreMarkedAgainstTheStockOutline) {
  put(PktList::Main, rectangle(0, 0, 10, 10), true);
  // Edges: split (inside, then out), outside, split (out, then in), inside;
  // then twice across (bound), outside, twice across, outside.
  put(PktList::Gkt, rectangle(5, 2, 15, 8), true);
  put(PktList::Gkt, rectangle(-5, 4, 15, 6), true);
  ASSERT_EQ(pktMarkInsideFirst(PktList::Gkt, PktList::Main), 1);
  EXPECT_EQ(tagsOf(held(PktList::Gkt, 0)), (std::vector<int>{0, -1, -1, -1, 0, 0}));
  EXPECT_EQ(tagsOf(held(PktList::Gkt, 1)), (std::vector<int>{0, -1, 0, -1}));
  const Contour split = held(PktList::Gkt, 0);
  EXPECT_DOUBLE_EQ(endOf(split[0]).x, 10.0);
  EXPECT_DOUBLE_EQ(startOf(split[1]).x, 10.0);
}

TEST_F(StockRings, ShortBoundArcsBetweenFreeElementsAreFreed) {
  // Elements: free line, short bound arc, free line, long bound arc, free
  // line, short bound arc, bound line.
  PktHeldContour c;
  c.elements = {line(0, 0, 1, 0),          arc(1, 0.5, 1, 0, 1, 1, 1), line(1, 1, 0, 1),
                arc(0, 3, 0, 1, 0, 5, -1), line(0, 5, 1, 5),           arc(1, 5.5, 1, 5, 1, 6, 1),
                line(1, 6, 0, 0)};
  c.elements = withTags(c.elements, {-1, 0, -1, 0, -1, 0, 0});
  pktFreeShortArcs(&c, 1.5);
  EXPECT_EQ(tagsOf(c.elements), (std::vector<int>{-1, -1, -1, 0, -1, 0, 0}));
}

// The stock region 0..20 offset inwards by the tolerance 0.5: a bound run
// wholly beyond it is freed; one that crosses it stays.
TEST_F(StockRings, TheStartRingsRunsOutsideTheStockAreFreed) {
  struct Case {
    std::string name;
    double freeEnd;  // where the free stretch before the outer run ends
    std::vector<int> want;
  };
  const std::vector<Case> cases = {
      {"run beyond the stock", 22.0, {0, -1, -1, -1, -1, -1, 0, 0}},
      {"run across the stock's edge", 19.0, {0, -1, 0, 0, 0, -1, 0, 0}},
  };
  put(PktList::Insel, rectangle(0, 0, 20, 20), true);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const Contour r = withTags(
        polygon({{5, 5}, {18, 5}, {k.freeEnd, 5}, {30, 5}, {30, 15}, {22, 15}, {18, 15}, {5, 15}}),
        {0, -1, 0, 0, 0, -1, 0, 0});
    PktContour h{};
    h.orientation = 1;
    h.side = 1;
    const int index = pktRingAdd(r.data(), static_cast<int>(r.size()), &h, 0, 0);
    ASSERT_GE(index, 0);
    ASSERT_EQ(pktFreeStartRingOutside(index, 1, 0.5), 1);
    EXPECT_EQ(tagsOf(ring(index)), k.want);
    EXPECT_EQ(pktRingAllFree(index), 0);
  }
  ASSERT_EQ(pktListRemoveAll(PktList::Insel), 1);
  EXPECT_EQ(pktFreeStartRingOutside(0, 1, 0.5), 0);
}

TEST_F(StockRings, ListsAreReversedBoundAndCheckedAgainstTheirFirstContour) {
  put(PktList::Main, rectangle(0, 0, 20, 20), true);
  put(PktList::Main, withTags(reversed(rectangle(5, 5, 10, 10)), {3, -1, 3, 3}), false);
  const double before = areaOf(held(PktList::Main, 1));
  EXPECT_EQ(pktContoursWithinFirst(PktList::Main), 1);
  ASSERT_EQ(pktReverseContours(PktList::Main), 0);
  PktContour h{};
  pktListGetHeader(PktList::Main, &h, 1);
  EXPECT_EQ(h.orientation, 1);
  EXPECT_EQ(h.side, 0);
  EXPECT_DOUBLE_EQ(areaOf(held(PktList::Main, 1)), -before);
  EXPECT_EQ(tagsOf(held(PktList::Main, 1)), (std::vector<int>{1, 1, -1, 1}));
  ASSERT_EQ(pktBindContours(PktList::Main), 0);
  EXPECT_EQ(tagsOf(held(PktList::Main, 1)), (std::vector<int>{1, 1, 1, 1}));
  EXPECT_EQ(tagsOf(held(PktList::Main, 0)), (std::vector<int>{0, 0, 0, 0}));

  put(PktList::Main, rectangle(30, 0, 40, 10), true);
  EXPECT_EQ(pktContoursWithinFirst(PktList::Main), 0);
  ASSERT_EQ(pktListRemoveAll(PktList::Main), 1);
  EXPECT_EQ(pktContoursWithinFirst(PktList::Main), -1);
  EXPECT_EQ(codes, (std::vector<int>{kPktCodeOutsideFirst, kPktCodeNoContours}));
}

// The "multi" stock mode puts the first stock contour first, reversed;
// one already first stays; later ones are reversed in place; the flag
// tells the clip that the stock contour was moved.
TEST_F(StockRings, TheFirstStockContourIsPutFirstReversed) {
  struct Row {
    const char* name;
    std::vector<int> stock;      // stock flag by position
    std::vector<int> order;      // source positions after the call
    std::vector<bool> reversed;  // by position after the call
    int result;
    int moved;
  };
  const Row rows[] = {
      {"none", {0, 0, 0}, {0, 1, 2}, {false, false, false}, 0, 0},
      {"already first", {1, 0, 0}, {0, 1, 2}, {false, false, false}, 1, 0},
      {"second", {0, 1, 0}, {1, 0, 2}, {true, false, false}, 1, 1},
      {"last of two", {0, 0, 1, 1}, {2, 0, 1, 3}, {true, false, false, true}, 1, 1},
      {"first and later", {1, 0, 1}, {0, 1, 2}, {false, false, true}, 1, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_EQ(pktListRemoveAll(PktList::Main), 1);
    std::vector<double> areas;
    for (std::size_t i = 0; i < row.stock.size(); ++i) {
      const Contour c = rectangle(0, 0, 10.0 + static_cast<double>(i), 10);
      PktContour h{};
      h.orientation = 1;
      h.side = 1;
      h.level = 1;
      h.parent = static_cast<int16_t>(i);
      h.stock = static_cast<int16_t>(row.stock[i]);
      h.elementCount = static_cast<int>(c.size());
      ASSERT_EQ(pktListInsert(PktList::Main, c.data(), &h, -1), 1);
      areas.push_back(areaOf(c));
    }
    pktMultiStock = 0;
    EXPECT_EQ(pktStockContoursFirst(PktList::Main), row.result);
    EXPECT_EQ(pktMultiStock, row.moved);
    ASSERT_EQ(pktListCount(PktList::Main), static_cast<int>(row.order.size()));
    for (std::size_t i = 0; i < row.order.size(); ++i) {
      PktContour h{};
      pktListGetHeader(PktList::Main, &h, static_cast<int>(i));
      const std::size_t from = static_cast<std::size_t>(row.order[i]);
      EXPECT_EQ(h.parent, row.order[i]) << i;
      EXPECT_EQ(h.orientation, 1) << i;
      const double sign = row.reversed[i] ? -1.0 : 1.0;
      EXPECT_DOUBLE_EQ(areaOf(held(PktList::Main, static_cast<int>(i))), sign * areas[from]) << i;
    }
  }
}

// A full list makes room for the moved contour and loses none.
TEST_F(StockRings, AFullListStillTakesItsStockContourFirst) {
  const Contour c = rectangle(0, 0, 1, 1);
  PktContour h{};
  h.orientation = 1;
  h.side = 1;
  h.elementCount = static_cast<int>(c.size());
  for (int i = 0; i < kPktListCapacity; ++i) {
    h.parent = static_cast<int16_t>(i % 1000);
    h.stock = i == kPktListCapacity - 1 ? 1 : 0;
    ASSERT_EQ(pktListInsert(PktList::Main, c.data(), &h, -1), 1);
  }
  pktMultiStock = 0;
  EXPECT_EQ(pktStockContoursFirst(PktList::Main), 1);
  EXPECT_EQ(pktMultiStock, 1);
  EXPECT_EQ(pktListCount(PktList::Main), kPktListCapacity);
  PktContour first{};
  pktListGetHeader(PktList::Main, &first, 0);
  EXPECT_EQ(first.stock, 1);
  EXPECT_DOUBLE_EQ(areaOf(held(PktList::Main, 0)), -1.0);
  PktContour last{};
  pktListGetHeader(PktList::Main, &last, -1);
  EXPECT_EQ(last.stock, 0);
  EXPECT_EQ(last.parent, (kPktListCapacity - 2) % 1000);
}

}  // namespace
