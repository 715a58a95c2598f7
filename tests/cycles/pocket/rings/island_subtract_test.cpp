// The island subtraction: a ring crossed by an island loses the island's
// area, a ring inside an island is swallowed, two crossing island offsets
// merge into one, and a list of more contours than any fixed row table
// would hold is worked all the same.
#include "cycles/pocket/rings/island_subtract.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "cycles/pocket/contours/contour_store.h"
#include "cycles/pocket/offset/offset_shapes.h"
#include "cycles/pocket/offset/offset_state.h"
#include "cycles/pocket/rings/ring_pool.h"
#include "cycles/pocket/run/run_state.h"

namespace {

using namespace pocket_offset_test;

class IslandSubtract : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(pktListOpen(PktList::Span), 1);
    ASSERT_EQ(pktListOpen(PktList::Gkt), 1);
    ASSERT_EQ(pktRingPoolPrepare(1), 1);
    pktOffsetState.subtractFailed = 0;
  }
  void TearDown() override {
    pktListClear(PktList::Span);
    pktListClear(PktList::Gkt);
    pktRingPoolRelease();
  }
  // A ring (counter-clockwise, flag bytes equal) or an island offset
  // (clockwise, flag bytes differing) with the level id.
  static void put(PktList list, const Contour& c, bool island, int level) {
    PktContour h{};
    h.orientation = island ? 0 : 1;
    h.side = 1;
    h.level = static_cast<int16_t>(level);
    h.elementCount = static_cast<int>(c.size());
    ASSERT_EQ(pktListInsert(list, c.data(), &h, -1), 1);
  }
  static double area(PktList list, int i) {
    PktContour h{};
    pktListGetHeader(list, &h, i);
    return areaOf(h.elements, h.elementCount);
  }
};

TEST_F(IslandSubtract, ACrossingIslandCutsItsAreaOutOfTheRing) {
  put(PktList::Span, rectangle(0, 0, 10, 10), false, 0);
  put(PktList::Gkt, reversed(rectangle(-2, 4, 12, 6)), true, 3);  // a band across
  ASSERT_EQ(pktSubtractIslands(PktList::Span, 1.0, 1, 1, -1, 1), 2);
  ASSERT_EQ(pktListCount(PktList::Span), 2);
  EXPECT_NEAR(area(PktList::Span, 0) + area(PktList::Span, 1), 80.0, 1e-9);
  EXPECT_NEAR(area(PktList::Span, 0), 40.0, 1e-9);
  EXPECT_EQ(pktListCount(PktList::Gkt), 0);  // merged into the ring
}

TEST_F(IslandSubtract, ARingInsideAnIslandIsSwallowed) {
  put(PktList::Span, rectangle(0, 0, 4, 4), false, 0);
  put(PktList::Gkt, reversed(rectangle(-1, -1, 5, 5)), true, 2);
  EXPECT_EQ(pktSubtractIslands(PktList::Span, 1.0, 1, 1, -1, 1), 0);
  EXPECT_EQ(pktListCount(PktList::Span), 0);
  EXPECT_EQ(pktListCount(PktList::Gkt), 0);
}

TEST_F(IslandSubtract, TwoCrossingIslandOffsetsMergeIntoOne) {
  put(PktList::Span, reversed(rectangle(0, 0, 4, 4)), true, 1);
  put(PktList::Gkt, reversed(rectangle(2, 2, 6, 6)), true, 2);
  ASSERT_EQ(pktSubtractIslands(PktList::Span, 1.0, 1, 1, 1, 0), 1);
  ASSERT_EQ(pktListCount(PktList::Span), 1);
  EXPECT_NEAR(area(PktList::Span, 0), -(16.0 + 16.0 - 4.0), 1e-9);  // the union, clockwise
  EXPECT_EQ(pktListCount(PktList::Gkt), 0);
}

// On a stock level, offsets that do not cross settle by containment: a
// contour of the other kind inside an island and within x of it goes with
// the island; an outer island inside a contour that runs as an island and
// within x of it is dropped.  Apart from stock levels both stay.
TEST_F(IslandSubtract, NestedOffsetsOfAStockLevelSettleByTheirDistance) {
  struct Case {
    const char* name;
    int stock;
    bool contourInside;  // the contour inside the island, else around it
    double x;
    int span;
    int gkt;
  };
  const Case cases[] = {
      {"inside, within x", 1, true, 5.0, 0, 0},  {"inside, beyond x", 1, true, 3.0, 1, 1},
      {"around, within x", 1, false, 5.0, 1, 0}, {"around, beyond x", 1, false, 3.0, 1, 1},
      {"inside, no stock", 0, true, 5.0, 1, 1},  {"around, no stock", 0, false, 5.0, 1, 1},
  };
  const Contour big = reversed(rectangle(0, 0, 10, 10));
  const Contour small = rectangle(4, 4, 6, 6);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    pktListRemoveAll(PktList::Span);
    pktListRemoveAll(PktList::Gkt);
    put(PktList::Span, k.contourInside ? small : big, !k.contourInside, 1);
    put(PktList::Gkt, k.contourInside ? big : small, k.contourInside, 2);
    pktStockActive = k.stock;
    EXPECT_EQ(pktSubtractIslands(PktList::Span, k.x, 1, 1, 1, 0), k.span);
    pktStockActive = 0;
    EXPECT_EQ(pktListCount(PktList::Span), k.span);
    EXPECT_EQ(pktListCount(PktList::Gkt), k.gkt);
  }
}

// Each contour of the list gets a group and a row of islands; a list of
// 2,500 contours is worked like one of three.
TEST_F(IslandSubtract, ListsOfManyContoursKeepTheirRows) {
  for (int i = 0; i < 2500; ++i) {
    put(PktList::Span, rectangle(20.0 * i, 0, 20.0 * i + 10, 10), false, i + 1);
  }
  put(PktList::Gkt, reversed(rectangle(20.0 * 2499 - 2, 4, 20.0 * 2499 + 12, 6)), true, 9000);
  ASSERT_EQ(pktSubtractIslands(PktList::Span, 1.0, 1, 1, -1, 1), 2);
  EXPECT_EQ(pktListCount(PktList::Span), 2501);
  PktContour h{};
  pktListGetHeader(PktList::Span, &h, 2500);
  EXPECT_EQ(h.groupMark, 2501);  // the pieces' new groups follow the list's
}

}  // namespace
