// The stock-outside-in strategy: a level without open edges is cut as the
// contour-parallel strategy cuts the contours turned back; a narrow fully
// open contour is cut by one line through its middle, and so is a narrow
// ring entered from an open edge of the ring around it; the entry is the
// longest open edge within reach whose approach crosses no wall; a ring
// turned to start at its entry point; a wall run too long for its band is
// refused before any work.
#include "cycles/pocket/strategies/stock_outside_in.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "cycles/pocket/contours/held_contour.h"
#include "cycles/pocket/elements/element_geometry.h"
#include "cycles/pocket/job/pcf_settings.h"
#include "cycles/pocket/rings/cut_hooks.h"
#include "cycles/pocket/rings/level_setup.h"
#include "cycles/pocket/run/kernel_errors.h"
#include "cycles/pocket/run/kernel_messages.h"
#include "cycles/pocket/run/run_state.h"
#include "cycles/pocket/sequencing/ring_sequence.h"
#include "cycles/pocket/strategies/contour_parallel.h"
#include "cycles/pocket/strategies/single_cuts.h"
#include "support/record_capture.h"

namespace {

using namespace pocket_offset_test;
using namespace pocket_level_test;

std::vector<PktElement> cuts;

int onElement(const PktElement* e) {
  cuts.push_back(*e);
  return 1;
}

class StockOutsideIn : public LevelFixture {
 protected:
  void SetUp() override {
    LevelFixture::SetUp();
    cuts.clear();
    const PktSequenceOutput seq{onElement, nullptr, nullptr, nullptr, nullptr};
    pktSetSequenceOutput(&seq);
    pktKernelSettings.stepoverRatio = kRatio;
    pktMainOrientation = 1;
    pktSwitches.stockOutin = 1;
  }
  void TearDown() override {
    pktSetSequenceOutput(nullptr);
    pktSwitches.stockOutin = 0;
    pktMainOrientation = 0;
    pktOrientationReversed = 0;
    pktSettings.allowSingleCut = 0;
    LevelFixture::TearDown();
  }
  // A contour as the outside-in strategies get it: outer contours run
  // clockwise and are marked so, islands counter-clockwise.
  static void addTurned(const Contour& t, bool outer) {
    PktContour h{};
    h.orientation = static_cast<uint8_t>(outer ? 0 : 1);
    h.side = 0;
    h.level = 1;
    h.elementCount = static_cast<int>(t.size());
    ASSERT_EQ(pktListInsert(PktList::Main, t.data(), &h, -1), 1);
    ASSERT_EQ(pktListInsert(PktList::Input, t.data(), &h, -1), 1);
  }
  static void expectSameCuts(const std::vector<PktElement>& a, const std::vector<PktElement>& b) {
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
      const Vec2d sa = pktStartOf(&a[i]), sb = pktStartOf(&b[i]);
      const Vec2d ea = pktEndOf(&a[i]), eb = pktEndOf(&b[i]);
      EXPECT_TRUE(pktPointsEqual(&sa, &sb) && pktPointsEqual(&ea, &eb)) << i;
    }
  }
};

TEST_F(StockOutsideIn, WithoutOpenEdgesTheLevelIsCutAsContourParallel) {
  const Contour pocket = rectangle(0, 0, 40, 30);
  const Contour island = rectangle(16, 11, 24, 19);
  setPocket(pocket, {island});
  pktSwitches.stockOutin = 0;
  ASSERT_EQ(pktContourParallel(), 1);
  const std::vector<PktElement> inOrder = cuts;
  ASSERT_FALSE(inOrder.empty());
  for (int (*strategy)() : {pktStockOutsideIn, pktOpenPocket}) {
    for (const PktList list : {PktList::Main, PktList::Input}) pktListRemoveAll(list);
    addTurned(reversed(pocket), true);
    addTurned(island, false);
    cuts.clear();
    pktMainOrientation = -1;
    pktOrientationReversed = 1;
    pktSwitches.stockOutin = 1;
    EXPECT_EQ(strategy(), 1);
    expectSameCuts(cuts, inOrder);
    // The run's switches are back for the next level.
    EXPECT_EQ(pktSwitches.stockOutin, 1);
    EXPECT_EQ(pktOrientationReversed, 1);
  }
}

// With "forceInside" a level without open edges keeps its contours as they
// are and is cut as the contour-parallel strategy cuts them with direct
// sequencing, from the walls inwards.
TEST_F(StockOutsideIn, WithoutOpenEdgesAndForceInsideTheLevelIsCutFromTheWallsInwards) {
  const Contour pocket = reversed(rectangle(0, 0, 40, 30));
  const Contour island = rectangle(16, 11, 24, 19);
  pktMainOrientation = -1;
  pktForceInside = 1;
  std::vector<PktElement> direct;
  for (bool strategy : {false, true}) {
    for (const PktList list : {PktList::Main, PktList::Input}) pktListRemoveAll(list);
    addTurned(pocket, true);
    addTurned(island, false);
    cuts.clear();
    pktSwitches.stockOutin = strategy ? 1 : 0;
    pktOrientationReversed = 1;
    EXPECT_EQ(strategy ? pktStockOutsideIn() : pktContourParallel(), 1);
    if (!strategy) direct = cuts;
  }
  pktForceInside = 0;
  expectSameCuts(cuts, direct);
  ASSERT_FALSE(cuts.empty());
  // The first ring cut is the one along the walls.
  const Vec2d first = pktStartOf(&cuts[0]);
  EXPECT_NEAR(std::min({first.x, 40.0 - first.x, first.y, 30.0 - first.y}), kRadius, 1e-9);
  EXPECT_EQ(pktSwitches.stockOutin, 1);
  EXPECT_EQ(pktOrientationReversed, 1);
}

TEST_F(StockOutsideIn, ANarrowFullyOpenContourIsCutByOneLineThroughItsMiddle) {
  Contour strip = rectangle(0, 0, 40, 4);
  for (PktElement& e : strip) e.tag = kPktTagOpen;
  PktContour h{};
  h.orientation = 1;
  h.side = 1;
  h.elementCount = 4;
  ASSERT_EQ(pktListInsert(PktList::Main, strip.data(), &h, -1), 1);
  pktSettings.allowSingleCut = 1;
  EXPECT_EQ(pktStockOutsideIn(), 1);
  ASSERT_EQ(cuts.size(), 1u);
  EXPECT_NEAR(cuts[0].p0.y, 2.0, 1e-9);
  EXPECT_NEAR(cuts[0].p1.y, 2.0, 1e-9);
  // From one unit before the strip to one unit beyond it, less the tool
  // radius at the end.
  EXPECT_NEAR(pktElementLength(&cuts[0]), 42.0 - kRadius, 1e-9);
  // Wider than 2 R x (overlap factor + 1) it is cut in rings.
  cuts.clear();
  strip = rectangle(0, 0, 40, 8);
  for (PktElement& e : strip) e.tag = kPktTagOpen;
  pktListRemoveAll(PktList::Main);
  ASSERT_EQ(pktListInsert(PktList::Main, strip.data(), &h, -1), 1);
  pktStockOutsideIn();
  EXPECT_GT(cuts.size(), 1u);
}

// The open pocket's outline grows by d, its walled stretches become open
// contours of their own, a closed island stays, all with the outline's
// allowance.
TEST_F(StockOutsideIn, OpenPocketPreparationTurnsTheWallsIntoOpenContours) {
  Contour pocket = rectangle(0, 0, 40, 30);
  pocket[0].tag = kPktTagOpen;  // the bottom side
  PktContour h{};
  h.orientation = 1;
  h.side = 1;
  h.elementCount = 4;
  h.allowance = 0.5;
  ASSERT_EQ(pktListInsert(PktList::Main, pocket.data(), &h, -1), 1);
  const Contour island = reversed(rectangle(16, 11, 24, 19));
  h.orientation = 0;
  h.allowance = 0.0;
  ASSERT_EQ(pktListInsert(PktList::Main, island.data(), &h, -1), 1);
  ASSERT_EQ(pktOpenPocketPrepare(2.0), 0);
  ASSERT_EQ(pktListCount(PktList::Main), 3);
  PktHeldContour grown;
  PktHeldContour walls;
  PktHeldContour kept;
  pktHoldContour(PktList::Main, 0, &grown);
  pktHoldContour(PktList::Main, 1, &walls);
  pktHoldContour(PktList::Main, 2, &kept);
  // 44 x 34 with corners rounded by 2.
  EXPECT_NEAR(areaOf(grown.elements), 44.0 * 34.0 - (4.0 - std::numbers::pi) * 4.0, 1e-6);
  ASSERT_EQ(walls.count(), 3);
  EXPECT_DOUBLE_EQ(walls.elements[0].p0.x, 40.0);
  EXPECT_DOUBLE_EQ(walls.elements[2].p1.y, 0.0);
  EXPECT_EQ(kept.count(), 4);
  for (const PktHeldContour* c : {&grown, &walls, &kept}) {
    EXPECT_DOUBLE_EQ(c->header.allowance, 0.5);
  }
}

// The single cut of a narrow ring c inside ring t (40 x 12, one side
// open): the line along c's middle from the end beside the open side, the
// approach from t's nearest point first, the far end the tool radius short
// and never beyond a wall of t.
TEST_F(StockOutsideIn, ANarrowRingIsCutByOneLineFromTheOpenEdgeOfTheRingAroundIt) {
  constexpr int kBottom = 0, kRight = 1, kLeft = 3;
  struct Case {
    const char* name;
    int openSide;
    double innerWidth;  // of c, 32 long, centred on y = 6
    double limit;
    int optimize;
    double effectiveRatio;
    int innermost;  // 0: two rings; 1: ring 2 inside c; 2: ring 2 beside it
    int result;
    Vec2d entry, start, end;
    double innerEnd = 36.0;  // c's right side
  };
  const Case cases[] = {
      {"from_the_open_left_side", kLeft, 3.0, 5.0, 1, 1.0, 0, 1, {0, 6}, {3, 6}, {35, 6}},
      {"whole_length", kLeft, 3.0, 5.0, 0, 1.0, 0, 1, {0, 6}, {3, 6}, {37, 6}},
      {"from_the_open_right_side", kRight, 3.0, 5.0, 1, 1.0, 0, 1, {40, 6}, {37, 6}, {5, 6}},
      {"wider_than_the_tool_sweeps", kLeft, 4.0, 5.0, 1, 1.0, 0, 0, {}, {}, {}},
      {"narrower_effective_diameter", kLeft, 3.0, 5.0, 1, 0.5, 0, 0, {}, {}, {}},
      {"open_side_out_of_reach", kLeft, 3.0, 2.9, 1, 1.0, 0, 0, {}, {}, {}},
      {"a_wall_nearest", kBottom, 3.0, 10.0, 1, 1.0, 0, 0, {}, {}, {}},
      {"innermost_of_three_taken_along", kLeft, 3.0, 5.0, 1, 1.0, 1, 1, {0, 6}, {3, 6}, {35, 6}},
      {"three_rings_and_none_inside", kLeft, 3.0, 5.0, 1, 1.0, 2, 0, {}, {}, {}},
      // c within 1 of t's right wall: the line would pass t there.
      {"stopped_on_its_wall", kLeft, 3.0, 5.0, 0, 1.0, 0, 1, {0, 6}, {3, 6}, {40, 6}, 39.5},
      {"pulled_back_inside", kLeft, 3.0, 5.0, 1, 1.0, 0, 1, {0, 6}, {3, 6}, {38.5, 6}, 39.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(pktRingPoolPrepare(1), 1);
    cuts.clear();
    Contour outer = rectangle(0, 0, 40, 12);
    outer[static_cast<std::size_t>(c.openSide)].tag = kPktTagOpen;
    const Contour inner = rectangle(4, 6 - c.innerWidth / 2, c.innerEnd, 6 + c.innerWidth / 2);
    PktContour h{};
    ASSERT_EQ(pktRingAdd(outer.data(), 4, &h, 0, 0), 0);
    ASSERT_EQ(pktRingAdd(inner.data(), 4, &h, 0, 1), 1);
    if (c.innermost != 0) {
      const Contour third = c.innermost == 1 ? rectangle(10, 5.8, 30, 6.2) : rectangle(1, 1, 2, 2);
      ASSERT_EQ(pktRingAdd(third.data(), 4, &h, 1, 2), 2);
      if (c.innermost == 1) {
        ASSERT_GT(pktRingAddChild(2, 1), 0);
      }
    }
    pktParamSwitches.optimizeSingleCut = c.optimize;
    pktCutState.effectiveRatio = c.effectiveRatio;
    const int result = pktSingleCutBetweenRings(0, 1, c.limit);
    pktParamSwitches.optimizeSingleCut = 1;
    pktCutState.effectiveRatio = 1.0;
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(pktRingIsMarked(1), c.result == 1 ? kPktRingDone : kPktRingOpen);
    if (c.innermost == 1) {
      EXPECT_EQ(pktRingIsMarked(2), kPktRingDone);
    }
    if (c.result == 0) {
      EXPECT_TRUE(cuts.empty());
      continue;
    }
    ASSERT_EQ(cuts.size(), 2u);
    const Vec2d points[] = {pktStartOf(&cuts[0]), pktEndOf(&cuts[0]), pktStartOf(&cuts[1]),
                            pktEndOf(&cuts[1])};
    const Vec2d expected[] = {c.entry, c.start, c.start, c.end};
    for (int i = 0; i < 4; ++i) {
      EXPECT_NEAR(points[i].x, expected[i].x, 1e-9) << i;
      EXPECT_NEAR(points[i].y, expected[i].y, 1e-9) << i;
    }
    EXPECT_EQ(cuts[0].tag, kPktTagOpen);
    EXPECT_EQ(cuts[1].tag, kPktTagOpen);
  }
}

class Entries : public LevelFixture {
 protected:
  // Ring 0: a 30 x 20 rectangle with its bottom (30 long) and left (20
  // long) sides open; ring 1: a rectangle 5 inside it.
  void SetUp() override {
    LevelFixture::SetUp();
    Contour outer = rectangle(0, 0, 30, 20);
    outer[0].tag = kPktTagOpen;
    outer[3].tag = kPktTagOpen;
    const Contour inner = rectangle(5, 5, 25, 15);
    PktContour h{};
    ASSERT_EQ(pktRingAdd(outer.data(), 4, &h, 0, 0), 0);
    ASSERT_EQ(pktRingAdd(inner.data(), 4, &h, 0, 1), 1);
  }
};

TEST_F(Entries, TheLongestOpenEdgeWithinReachWhoseApproachCrossesNoWall) {
  struct Case {
    const char* name;
    double limit;
    bool wallBelow;  // a wall stands between the bottom side and the ring
    int element;
    Vec2d outer, inner;
    Vec2d corner = {5, 5};  // ring 1's lower left corner
  };
  const Case cases[] = {
      {"longest_open_edge", 5.0, false, 0, {15, 0}, {15, 5}},
      {"out_of_reach", 4.9, false, -1, {}, {}},
      {"approach_through_a_wall", 5.0, true, 3, {0, 10}, {5, 10}},
      // The ring 1 lower and 1 to the left: the bottom side is out of reach.
      {"longest_within_reach", 4.5, false, 3, {0, 10}, {4, 10}, {4, 6}},
  };
  for (const Case& c : cases) {
    const Contour ring = rectangle(c.corner.x, c.corner.y, c.corner.x + 20, c.corner.y + 10);
    ASSERT_EQ(pktRingCopyIn(ring.data(), 4, pktRingNode(1)->elements), 1);
    pktListRemoveAll(PktList::Input);
    if (c.wallBelow) {
      const Contour wall = rectangle(10, 2, 20, 3);
      PktContour h{};
      h.elementCount = 4;
      ASSERT_EQ(pktListInsert(PktList::Input, wall.data(), &h, -1), 1);
    }
    Vec2d outer{};
    Vec2d inner{};
    EXPECT_EQ(pktFindEntry(0, 1, c.limit, true, &outer, &inner), c.element) << c.name;
    if (c.element < 0) continue;
    EXPECT_TRUE(pktPointsEqual(&outer, &c.outer)) << c.name << " " << outer.x << " " << outer.y;
    EXPECT_TRUE(pktPointsEqual(&inner, &c.inner)) << c.name << " " << inner.x << " " << inner.y;
  }
}

TEST_F(Entries, ARingTurnedToStartAtItsEntry) {
  struct Case {
    const char* name;
    int element;
    Vec2d p;
    int count;
  };
  const Case cases[] = {
      {"inside_an_element", 0, {15, 5}, 5},
      {"on_the_start_of_an_element", 2, {25, 15}, 4},
      {"on_the_end_of_an_element", 1, {25, 15}, 4},
  };
  for (const Case& c : cases) {
    const Contour inner = rectangle(5, 5, 25, 15);
    ASSERT_EQ(pktRingCopyIn(inner.data(), 4, pktRingNode(1)->elements), 1);
    pktRingNode(1)->elementCount = 4;
    ASSERT_EQ(pktRingStartAt(1, c.element, c.p), 1) << c.name;
    const int n = pktRingNode(1)->elementCount;
    EXPECT_EQ(n, c.count) << c.name;
    const PktElement* e = pktRingElements(1);
    const Vec2d s = pktStartOf(&e[0]);
    EXPECT_TRUE(pktPointsEqual(&s, &c.p)) << c.name;
    EXPECT_TRUE(pktContourIsClosed(e, n)) << c.name;
    EXPECT_NEAR(pktContourLength(e, n), 60.0, 1e-9) << c.name;
  }
  EXPECT_EQ(pktRingStartAt(1, 9, {0, 0}), 0);
}

// An outline open along its bottom whose wall run (its other sides, the top
// in 24,999 pieces) would be offset as a band of 50,002 elements, past the
// element limit: the level is refused with the element limit's message
// alone, before the outline is grown or the level's output is set up.
int technologySetUps = 0;
void onSetUpTechnology() { ++technologySetUps; }

TEST_F(StockOutsideIn, AWallRunTooLongForItsBandIsRefusedAtOnce) {
  constexpr int kTopPieces = 24999;
  Contour outline;
  outline.push_back(line(0, 0, 0, 100));
  for (int i = 0; i < kTopPieces; ++i) {
    outline.push_back(line(200.0 * i / kTopPieces, 100, 200.0 * (i + 1) / kTopPieces, 100));
  }
  outline.push_back(line(200, 100, 200, 0));
  PktElement bottom = line(200, 0, 0, 0);
  bottom.tag = kPktTagOpen;
  outline.push_back(bottom);
  addTurned(outline, true);
  pktMainOrientation = -1;
  pktOrientationReversed = 1;
  RecordCapture capture{0};
  pktCycle = &capture.ctx;
  pktSetKernelErrorSink(pktSendKernelError);
  pktRunFailed = 0;
  technologySetUps = 0;
  const PktLevelOutputHooks level{onSetUpTechnology, nullptr, nullptr, nullptr, nullptr, nullptr};
  pktSetLevelOutputHooks(&level);
  const int result = pktStockOutsideIn();
  pktSetLevelOutputHooks(nullptr);
  pktSetKernelErrorSink(nullptr);
  pktCycle = nullptr;
  EXPECT_EQ(result, -1);
  std::vector<std::string> sent;
  for (const CapturedRecord& r : capture.take()) {
    if (r.code == 101) sent.push_back(r.value);
  }
  EXPECT_EQ(sent, std::vector<std::string>{"1500"});
  EXPECT_EQ(pktRunFailed, 1);
  EXPECT_EQ(technologySetUps, 0);
  EXPECT_TRUE(cuts.empty());
  EXPECT_EQ(pktSwitches.openPocket, 0);
  pktRunFailed = 0;
  pktLastError = 0;
}

}  // namespace
