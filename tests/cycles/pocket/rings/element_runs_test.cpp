// Runs of wall elements: the search over open edges (wrapping, marked runs
// passed over, none left), the there-and-back chain, pieces between
// crossings, the offset piece that must cross its contour exactly twice,
// and the join of an offset into its contour.
#include "cycles/pocket/rings/element_runs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "cycles/pocket/elements/element_geometry.h"
#include "cycles/pocket/offset/offset_shapes.h"
#include "cycles/pocket/offset/offset_state.h"
#include "cycles/pocket/rings/ring_pool.h"
#include "cycles/pocket/run/kernel_settings.h"
#include "cycles/pocket/run/run_state.h"

namespace {

using namespace pocket_offset_test;

// A closed polygon of n unit steps whose tags are given by the text: 'w' a
// wall (0), 'o' open (-1).
Contour tagged(const std::string& tags) {
  // The vertices are n evenly spaced points on a circle of radius 10, so every element is a chord
  // of the same length; any character other than 'o' is taken as a wall.
  const int n = static_cast<int>(tags.size());
  std::vector<Vec2d> pts;
  for (int i = 0; i < n; ++i) {
    const double a = 2.0 * kPktPi * i / n;
    pts.push_back({10.0 * std::cos(a), 10.0 * std::sin(a)});
  }
  Contour c = polygon(pts);
  for (int i = 0; i < n; ++i) c[static_cast<std::size_t>(i)].tag = tags[i] == 'o' ? -1 : 0;
  return c;
}

// One row of the table below: found is the expected return of pktNextWallRun, 1 for a run and -1
// for none; start and end are checked only when found is 1, and end is smaller than start when the
// run wraps over the last element.
struct RunCase {
  const char* name;
  const char* tags;
  int found;
  int start;
  int end;
};

class NextWallRun : public ::testing::TestWithParam<RunCase> {};

TEST_P(NextWallRun, FindsTheRunBetweenOpenEdges) {
  const RunCase& c = GetParam();
  const Contour e = tagged(c.tags);
  // Both start at -5, which no element index can equal, so an output the search leaves unwritten
  // fails the comparison.
  int start = -5;
  int end = -5;
  ASSERT_EQ(pktNextWallRun(e.data(), static_cast<int>(e.size()), &start, &end), c.found);
  if (c.found == 1) {
    EXPECT_EQ(start, c.start);
    EXPECT_EQ(end, c.end);
  }
}

// Trace of "wwoww": element 2 is open, so the run starts after it at 3 and goes on through 4, 0
// and 1 to the element before the open edge, giving start 3 and end 1; in "woooo" the lone wall 0
// is a run of its own.
INSTANTIATE_TEST_SUITE_P(
    Tags, NextWallRun,
    ::testing::Values(RunCase{"no_open_edge", "wwwww", 1, 0, 4},
                      RunCase{"wraps_over_the_end", "wwoww", 1, 3, 1},
                      RunCase{"starts_open", "owwow", 1, 1, 2},
                      RunCase{"ends_open", "wwowo", 1, 0, 1},
                      RunCase{"one_wall_inside", "oowoo", 1, 2, 2},
                      RunCase{"last_element_alone", "oooow", 1, 4, 4},
                      RunCase{"first_element_alone_wraps_nothing", "woooo", 1, 0, 0},
                      RunCase{"all_open", "ooooo", -1, 0, 0}),
    [](const ::testing::TestParamInfo<RunCase>& info) { return std::string(info.param.name); });

// On "wwowwwooww" the first run found wraps, 8 through 1, and the second is 3 through 5; once both
// are marked every tag is below zero and the search returns something other than 1. The ASSERT_LE
// stops the loop should a marked run be found again.
TEST(WallRuns, MarkedRunsArePassedOverUntilNoneIsLeft) {
  Contour e = tagged("wwowwwooww");
  const int n = static_cast<int>(e.size());
  EXPECT_EQ(pktHasOpenEdge(e.data(), n), 1);
  std::vector<std::pair<int, int>> runs;
  int start = 0;
  int end = 0;
  while (pktNextWallRun(e.data(), n, &start, &end) == 1) {
    runs.emplace_back(start, end);
    pktMarkRun(e.data(), n, start, end);
    ASSERT_LE(runs.size(), 3u);
  }
  EXPECT_EQ(runs, (std::vector<std::pair<int, int>>{{8, 1}, {3, 5}}));
  for (const PktElement& el : e) EXPECT_LT(el.tag, 0);
  const Contour closed = tagged("wwww");
  EXPECT_EQ(pktHasOpenEdge(closed.data(), 4), 0);
}

// The run 3..1 has four elements (3, 4, 0, 1); the chain holds them and then the same four
// reversed, so element i starts where element 7 - i ends, which closes the chain.
TEST(WallRuns, ThereAndBackRunsTheRunAndReturnsAlongIt) {
  const Contour e = tagged("wwoww");
  std::vector<PktElement> chain;
  ASSERT_EQ(pktRunThereAndBack(&chain, e.data(), 5, 3, 1), 8);
  EXPECT_TRUE(pktContourIsClosed(chain.data(), 8));
  for (int i = 0; i < 4; ++i) {
    const Vec2d a = pktStartOf(&chain[static_cast<std::size_t>(i)]);
    const Vec2d b = pktEndOf(&chain[static_cast<std::size_t>(7 - i)]);
    EXPECT_TRUE(pktPointsEqual(&a, &b)) << i;
  }
  EXPECT_DOUBLE_EQ(chain[0].p0.x, e[3].p0.x);
  EXPECT_DOUBLE_EQ(chain[3].p1.x, e[1].p1.x);
}

// The crossings in these tests always have state 1; by the cases below, element number 1 of the
// square is its bottom side and 4 its left side.
PktCrossing crossingAt(double x, double y, int first, int second) {
  PktCrossing c{};
  c.x = x;
  c.y = y;
  c.first = first;
  c.second = second;
  c.state = 1;
  return c;
}

TEST(WallRuns, PiecesBetweenCrossingsFollowTheContour) {
  const Contour sq = rectangle(0, 0, 10, 10);
  struct Case {
    const char* name;
    PktCrossing a, b;
    bool bySecond;
    int count;
    Vec2d start, end;
  };
  // "wraps_over_the_end" runs from the left side over the bottom to the right side, three
  // elements; in "once_around" the second crossing lies behind the first on the same side, so the
  // piece goes all the way round, five elements; "by_second_numbers" reads the second numbers 2
  // and 3, while first holds 9; number 5 on a four-element square gives nothing.
  const Case cases[] = {
      {"wraps_over_the_end",
       crossingAt(0, 5, 4, 0),
       crossingAt(10, 5, 2, 0),
       false,
       3,
       {0, 5},
       {10, 5}},
      {"one_element", crossingAt(2, 0, 1, 0), crossingAt(7, 0, 1, 0), false, 1, {2, 0}, {7, 0}},
      {"once_around", crossingAt(7, 0, 1, 0), crossingAt(2, 0, 1, 0), false, 5, {7, 0}, {2, 0}},
      {"by_second_numbers",
       crossingAt(10, 5, 9, 2),
       crossingAt(5, 10, 9, 3),
       true,
       2,
       {10, 5},
       {5, 10}},
      {"crossing_on_an_element_end",
       crossingAt(10, 0, 1, 0),
       crossingAt(10, 5, 2, 0),
       false,
       1,
       {10, 0},
       {10, 5}},
      {"element_outside", crossingAt(0, 0, 5, 0), crossingAt(0, 0, 1, 0), false, 0, {}, {}},
  };
  for (const Case& c : cases) {
    std::vector<PktElement> piece;
    // The leading 4 is the element count of sq.
    ASSERT_EQ(pktPieceBetween(4, &piece, sq.data(), c.a, c.b, c.bySecond), c.count) << c.name;
    if (c.count == 0) continue;
    const Vec2d s = pktStartOf(&piece.front());
    const Vec2d t = pktEndOf(&piece.back());
    EXPECT_TRUE(pktPointsEqual(&s, &c.start)) << c.name;
    EXPECT_TRUE(pktPointsEqual(&t, &c.end)) << c.name;
  }
}

// Elements 1 and 2 (the right and top sides) are open. From (10, 4) on the right side the run goes
// up to the corner and then along the top to x = 0, two elements; a crossing on the bottom wall
// gives none; with all sides open all four are taken.
TEST(WallRuns, OpenRunFromACrossingTakesTheOpenElementsAfterIt) {
  Contour sq = rectangle(0, 0, 10, 10);
  sq[1].tag = -1;
  sq[2].tag = -1;
  std::vector<PktElement> open;
  EXPECT_EQ(pktOpenRunFrom(&open, sq.data(), 4, crossingAt(10, 4, 0, 2)), 2);
  EXPECT_DOUBLE_EQ(open[0].p0.y, 4.0);
  EXPECT_DOUBLE_EQ(open[1].p1.x, 0.0);
  EXPECT_EQ(pktOpenRunFrom(&open, sq.data(), 4, crossingAt(5, 0, 0, 1)), 0);
  for (PktElement& e : sq) e.tag = -1;
  EXPECT_EQ(pktOpenRunFrom(&open, sq.data(), 4, crossingAt(10, 4, 0, 2)), 4);
}

// The ring pool and the global settings are shared state, so each test starts from a pool of one,
// no start point, no stock and a default offset state with only the crossing tolerance set.
class OffsetPieces : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(pktRingPoolPrepare(1), 1);
    pktKernelSettings.startGiven = 0;
    pktStockActive = 0;
    pktOffsetState = PktOffsetState{};
    pktOffsetState.crossingTolerance = kPktCrossingTol;
  }
  void TearDown() override { pktRingPoolRelease(); }
  PktContour header_{};
};

TEST_F(OffsetPieces, APieceMustCrossItsContourExactlyTwice) {
  const Contour sq = rectangle(0, 0, 20, 20);
  struct Case {
    const char* name;
    Contour piece;
    int result;
  };
  // The pieces are given the other way round: the pass reverses them.
  const Case cases[] = {
      {"no_crossing", reversed(rectangle(5, 5, 15, 15)), -1},
      {"four_crossings", reversed(rectangle(-5, 5, 25, 15)), -1},
      {"two_crossings", reversed(rectangle(-5, 5, 10, 15)), 1},
  };
  // The pool is prepared again for each case so that pktRingCount counts only the ring this case
  // adds.
  for (const Case& c : cases) {
    ASSERT_EQ(pktRingPoolPrepare(1), 1);
    EXPECT_EQ(pktAddOffsetPiece(c.piece, sq.data(), 4, &header_), c.result) << c.name;
    EXPECT_EQ(pktRingCount(), c.result == 1 ? 1 : 0) << c.name;
  }
  // The part inside: from (0, 5) along y = 5 to x = 10, up and back to x = 0.
  EXPECT_NEAR(pktContourLength(pktRingElements(0), pktRingNode(0)->elementCount), 30.0, 1e-9);
}

// The piece crosses the open left side at y = 5 and y = 15; what is left of that side, from (0,
// 15) down to (0, 0), becomes a second ring one deeper than the first.
TEST_F(OffsetPieces, TheOpenEdgeAfterThePieceBecomesARingOfItsOwn) {
  Contour sq = rectangle(0, 0, 20, 20);
  sq[3].tag = -1;  // the left side is open
  ASSERT_EQ(pktAddOffsetPiece(reversed(rectangle(-5, 5, 10, 15)), sq.data(), 4, &header_), 1);
  ASSERT_EQ(pktRingCount(), 2);
  EXPECT_EQ(pktRingNode(0)->depth, 0);
  EXPECT_EQ(pktRingNode(1)->depth, 1);
  const PktElement* open = pktRingElements(1);
  ASSERT_EQ(pktRingNode(1)->elementCount, 1);
  EXPECT_DOUBLE_EQ(open[0].p0.y, 15.0);
  EXPECT_DOUBLE_EQ(open[0].p1.y, 0.0);
}

// The run 3..1 gives ring 0 its four elements starting with e[3]; the next ring added gets depth
// 1.
TEST_F(OffsetPieces, ARunBecomesARingOneDeeperThanTheLast) {
  const Contour e = tagged("wwoww");
  ASSERT_EQ(pktRingFromRun(3, 1, e.data(), 5, &header_), 1);
  ASSERT_EQ(pktRingFromRun(0, 0, e.data(), 5, &header_), 1);
  EXPECT_EQ(pktRingNode(0)->elementCount, 4);
  EXPECT_EQ(pktRingNode(0)->depth, 0);
  EXPECT_EQ(pktRingNode(1)->depth, 1);
  EXPECT_DOUBLE_EQ(pktRingElements(0)[0].p0.x, e[3].p0.x);
}

TEST_F(OffsetPieces, JoiningAnOffsetMovesTheRunByHalfTheDistance) {
  const Contour sq = rectangle(0, 0, 20, 20);
  std::vector<PktElement> c = sq;
  // A distance of 0.00005 leaves the contour as it was and the call returns 0.
  EXPECT_EQ(pktJoinOffsetIntoContour(&c, 0, 0.00005, 1, -1), 0);
  EXPECT_EQ(c.size(), 4u);
  // Without a run the whole square moves inwards by 1.
  ASSERT_EQ(pktJoinOffsetIntoContour(&c, 0, 2.0, 1, -1), 1);
  EXPECT_NEAR(areaOf(c), 18.0 * 18.0, 1e-6);
  // The bottom side alone moves up by 1.
  c = sq;
  // A run index of 0 moves only the bottom side, from y = 0 up to y = 1: the area falls from 400
  // to 20 x 19 = 380 and every midpoint lies at y of 1 or more.
  ASSERT_EQ(pktJoinOffsetIntoContour(&c, 0, 2.0, 1, 0), 1);
  EXPECT_NEAR(std::fabs(areaOf(c)), 20.0 * 19.0, 1e-6);
  EXPECT_TRUE(pktContourIsClosed(c.data(), static_cast<int>(c.size())));
  for (const PktElement& e : c) {
    Vec2d m{};
    pktElementPoint(&e, &m, kPktMid);
    EXPECT_GE(m.y, 1.0 - 1e-9);
  }
}

}  // namespace
