// The nesting of pocket contours: a table of contour sets with the levels,
// kinds, z ranges and containers they get, coinciding contours, the
// containment of random nested squares against a plain point-in-polygon
// test, and the distance order.
#include "cycles/pocket/nesting/contour_nesting.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "cycles/pocket/contours/contour_store.h"
#include "cycles/pocket/offset/offset_shapes.h"
#include "cycles/pocket/offset/offset_state.h"
#include "cycles/pocket/run/run_state.h"

namespace {

using namespace pocket_offset_test;

// Tests the nesting of pocket contours. Each test opens the Input list, inserts contours with
// their z ranges through putAll, runs pktNestContours, pktContainmentMatrix or pktOrderByDistance,
// reads the headers back by index, and clears the list at the end. The table cases compare every
// resulting header with an expected signed area, level, outer or island kind, z range and
// container index. The other tests cover identical contours, group marks under
// pktOrientationReversed, the two tolerance sets, random nested boxes against an independent box
// test, and the order by distance. halfArcCircle gives a circle as two half arcs, so the nesting
// also sees contours bounded by arcs.
Contour halfArcCircle(double cx, double cy, double r) {
  return {arc(cx, cy, cx + r, cy, cx - r, cy, 1), arc(cx, cy, cx - r, cy, cx + r, cy, 1)};
}

// One contour as it is inserted, with the top and bottom z that putAll writes into its header.
struct Input {
  Contour contour;
  double top;
  double bottom;
};

// What a contour becomes, in its new place.
struct Nested {
  double size;  // the signed area, counter-clockwise positive
  int level;
  bool outer;
  double top;
  double bottom;
  // Index in the nested list of the containing contour, -1 for a contour with no container.
  int parent;
};

struct NestCase {
  const char* name;
  std::vector<Input> inputs;
  int levels;
  std::vector<Nested> nested;
  int keep = 0;  // islands of the main orientation stay unreversed
};

// SetUp clears pktOrientationReversed so every case nests in the main orientation; TearDown clears
// both Input and Gkt.
class Nesting : public ::testing::TestWithParam<NestCase> {
 protected:
  void SetUp() override {
    ASSERT_EQ(pktListOpen(PktList::Input), 1);
    pktOrientationReversed = 0;
  }
  void TearDown() override {
    pktListClear(PktList::Input);
    pktListClear(PktList::Gkt);
  }
};

void putAll(const std::vector<Input>& inputs) {
  for (const Input& in : inputs) {
    // The header starts zeroed; only the element count, the z range and a group mark of 1 are set.
    PktContour h{};
    h.elementCount = static_cast<int>(in.contour.size());
    h.topZ = in.top;
    h.bottomZ = in.bottom;
    h.groupMark = 1;
    ASSERT_EQ(pktListInsert(PktList::Input, in.contour.data(), &h, -1), 1);
  }
}

TEST_P(Nesting, LevelsKindsAndRanges) {
  const NestCase& c = GetParam();
  putAll(c.inputs);
  int flag = -1;
  // The return value is the number of levels; flag starts at -1 so the later check shows that the
  // call wrote 0 into it.
  ASSERT_EQ(pktNestContours(PktList::Input, 1, c.keep, &flag), c.levels);
  EXPECT_EQ(flag, 0);
  ASSERT_EQ(pktListCount(PktList::Input), static_cast<int>(c.nested.size()));
  for (int i = 0; i < pktListCount(PktList::Input); ++i) {
    const Nested& want = c.nested[static_cast<std::size_t>(i)];
    PktContour h{};
    pktListGetHeader(PktList::Input, &h, i);
    EXPECT_NEAR(areaOf(h.elements, h.elementCount), want.size, 1e-9) << i;
    EXPECT_EQ(h.level, want.level) << i;
    // A contour counts as outer when its orientation equals its side; since side is 1 here, that
    // means it runs counter-clockwise.
    EXPECT_EQ(h.orientation == h.side, want.outer) << i;
    EXPECT_EQ(h.orientation, areaOf(h.elements, h.elementCount) > 0 ? 1 : 0) << i;
    EXPECT_EQ(h.side, 1) << i;
    EXPECT_EQ(h.topZ, want.top) << i;
    EXPECT_EQ(h.bottomZ, want.bottom) << i;
    EXPECT_EQ(h.parent, want.parent) << i;
  }
}

// In the island case the 3..7 square (area 16, bottom -2) sits above its container's floor of -5,
// so it comes back reversed as -16 with the container's z range 0..-5 and parent 0. In the deeper
// pocket case the same square with bottom -8 goes below the floor, so it keeps its own range
// -5..-8 and its positive area at level 2. The output lists the containers first, whatever the
// input order.
INSTANTIATE_TEST_SUITE_P(
    Cases, Nesting,
    ::testing::Values(
        NestCase{"OneContourTurnsToTheMainOrientation",
                 {{reversed(rectangle(0, 0, 10, 10)), 0, -5}},
                 1,
                 {{100, 1, true, 0, -5, -1}}},
        NestCase{"AnInnerSquareAboveTheFloorIsAnIsland",
                 {{rectangle(0, 0, 10, 10), 0, -5}, {rectangle(3, 3, 7, 7), 0, -2}},
                 1,
                 {{100, 1, true, 0, -5, -1}, {-16, 1, false, 0, -5, 0}}},
        NestCase{"AnInnerSquareBelowTheFloorIsADeeperPocket",
                 {{rectangle(3, 3, 7, 7), -5, -8}, {rectangle(0, 0, 10, 10), 0, -5}},
                 2,
                 {{100, 1, true, 0, -5, -1}, {16, 2, true, -5, -8, 0}}},
        NestCase{"ThreeConcentricSquares",
                 {{rectangle(4, 4, 6, 6), 0, -5},
                  {rectangle(0, 0, 10, 10), 0, -5},
                  {rectangle(2, 2, 8, 8), 0, -5}},
                 2,
                 {{100, 1, true, 0, -5, -1}, {-36, 1, false, 0, -5, 0}, {4, 2, true, 0, -5, 1}}},
        NestCase{"ACircleOfTwoHalfArcsInASquare",
                 {{halfArcCircle(5, 5, 2), 0, -5}, {rectangle(0, 0, 10, 10), 0, -5}},
                 1,
                 {{100, 1, true, 0, -5, -1}, {-4 * std::numbers::pi, 1, false, 0, -5, 0}}},
        // Kept, the inner square runs the main way and counts as an outer
        // contour of its container's level; one running the other way is
        // an island all the same.
        NestCase{"KeptAnInnerSquareOfTheMainOrientationStaysUnreversed",
                 {{rectangle(0, 0, 10, 10), 0, -5},
                  {rectangle(1, 1, 4, 4), 0, -2},
                  {reversed(rectangle(6, 6, 8, 8)), 0, -2}},
                 1,
                 {{100, 1, true, 0, -5, -1}, {9, 1, true, 0, -5, 0}, {-4, 1, false, 0, -5, 0}},
                 1},
        NestCase{"TwoPocketsSideBySide",
                 {{rectangle(20, 0, 30, 10), 0, -5}, {rectangle(0, 0, 10, 10), 0, -5}},
                 2,
                 {{100, 1, true, 0, -5, -1}, {100, 2, true, 0, -5, -1}}}),
    [](const ::testing::TestParamInfo<NestCase>& info) { return std::string(info.param.name); });

TEST(NestingFails, IdenticalContoursCannotBeNested) {
  ASSERT_EQ(pktListOpen(PktList::Input), 1);
  putAll({{rectangle(0, 0, 10, 10), 0, -5}, {rectangle(0, 0, 10, 10), 0, -5}});
  // Two equal squares cannot be ordered by containment, so the nesting returns -1, while an empty
  // list nests to 0 levels.
  EXPECT_EQ(pktNestContours(PktList::Input, 1, 0, nullptr), -1);
  pktListClear(PktList::Input);
  ASSERT_EQ(pktListOpen(PktList::Input), 1);
  EXPECT_EQ(pktNestContours(PktList::Input, 1, 0, nullptr), 0);
  pktListClear(PktList::Input);
}

TEST(NestingGroups, AReversedContourNegatesItsGroupMark) {
  ASSERT_EQ(pktListOpen(PktList::Input), 1);
  putAll({{reversed(rectangle(0, 0, 10, 10)), 0, -5}});
  EXPECT_EQ(pktHasNegativeGroup(PktList::Input), 0);
  // The flag is reset before the checks so that later tests nest in the main orientation again.
  pktOrientationReversed = 1;
  int flag = 0;
  ASSERT_EQ(pktNestContours(PktList::Input, 1, 0, &flag), 1);
  pktOrientationReversed = 0;
  // The reversed contour was turned, the flag reports it with 1, and the list now holds a negative
  // group mark where before it held none.
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(pktHasNegativeGroup(PktList::Input), 1);
  pktListClear(PktList::Input);
}

// Squares 0.01 apart lie on each other within the usual on-contour
// tolerance (0.02), not within the direct one (0.005); a nesting under
// direct sequencing does not leave its tolerances to the next one.
TEST(NestingTolerances, FollowEachNesting) {
  // The squares are 0.01 apart on every side.
  const std::vector<Input> close = {{rectangle(0, 0, 10, 10), 0, -5},
                                    {rectangle(0.01, 0.01, 9.99, 9.99), 0, -5}};
  PktContainment m;
  ASSERT_EQ(pktListOpen(PktList::Input), 1);
  putAll(close);
  EXPECT_TRUE(pktContainmentMatrix(PktList::Input, kPktNestOnContourDirect, kPktNestFarDirect, &m));
  EXPECT_FALSE(pktContainmentMatrix(PktList::Input, kPktNestOnContour, kPktNestFar, &m));
  // With pktOrientationReversed set, the nesting works with the direct tolerances and separates
  // the squares into one level.
  pktOrientationReversed = 1;
  EXPECT_EQ(pktNestContours(PktList::Input, 1, 0, nullptr), 1);
  pktOrientationReversed = 0;
  pktListClear(PktList::Input);
  ASSERT_EQ(pktListOpen(PktList::Input), 1);
  putAll(close);
  // Reopened and nested plainly, the same squares fail again, so the direct tolerances did not
  // carry over.
  EXPECT_EQ(pktNestContours(PktList::Input, 1, 0, nullptr), -1);
  pktListClear(PktList::Input);
}

// Random squares, each either inside another or apart from all: the matrix
// agrees with a plain point-in-polygon test of their corners.
TEST(NestingMatrix, AgreesWithPointInPolygon) {
  // The fixed seed makes every round reproducible.
  std::mt19937 rng(1212);
  for (int round = 0; round < 20; ++round) {
    ASSERT_EQ(pktListOpen(PktList::Input), 1);
    struct Box {
      double x0, y0, x1, y1;
    };
    std::vector<Box> boxes;
    std::uniform_real_distribution<double> u(0.0, 1.0);
    for (int k = 0; k < 8; ++k) {
      Box b{};
      // About half the boxes are inset into an earlier box by 5 to 35 percent of its size on each
      // side, so at least 30 percent of each dimension remains and the new box lies strictly
      // inside.
      if (!boxes.empty() && u(rng) < 0.5) {
        const Box& o = boxes[rng() % boxes.size()];
        const double w = o.x1 - o.x0;
        const double h = o.y1 - o.y0;
        b = {o.x0 + w * (0.05 + 0.3 * u(rng)), o.y0 + h * (0.05 + 0.3 * u(rng)),
             o.x1 - w * (0.05 + 0.3 * u(rng)), o.y1 - h * (0.05 + 0.3 * u(rng))};
      } else {
        // The other boxes stand in columns 100 apart and are 50 to 90 wide, so two of them never
        // overlap.
        b = {k * 100.0, round * 7.0, k * 100.0 + 50 + 40 * u(rng), round * 7.0 + 60};
      }
      // Keep it only when it crosses no square kept before.
      bool crosses = false;
      for (const Box& o : boxes) {
        // The comparisons are strict, so a box touching an earlier one counts as crossing and is
        // skipped.
        const bool inside = b.x0 > o.x0 && b.x1 < o.x1 && b.y0 > o.y0 && b.y1 < o.y1;
        const bool around = o.x0 > b.x0 && o.x1 < b.x1 && o.y0 > b.y0 && o.y1 < b.y1;
        const bool apart = b.x1 < o.x0 || o.x1 < b.x0 || b.y1 < o.y0 || o.y1 < b.y0;
        crosses = crosses || !(inside || around || apart);
      }
      if (crosses) continue;
      boxes.push_back(b);
      const Contour c = rectangle(b.x0, b.y0, b.x1, b.y1);
      PktContour h{};
      // Only the element count is set; these contours carry no z range or group mark.
      h.elementCount = 4;
      ASSERT_EQ(pktListInsert(PktList::Input, c.data(), &h, -1), 1);
    }
    PktContainment m;
    ASSERT_TRUE(pktContainmentMatrix(PktList::Input, kPktNestOnContour, kPktNestFar, &m));
    const int n = static_cast<int>(boxes.size());
    ASSERT_EQ(m.n, n);
    for (int i = 0; i < n; ++i) {
      for (int j = 0; j < n; ++j) {
        if (i == j) continue;
        const Box& a = boxes[static_cast<std::size_t>(i)];
        const Box& b = boxes[static_cast<std::size_t>(j)];
        const bool inside = a.x0 > b.x0 && a.x1 < b.x1 && a.y0 > b.y0 && a.y1 < b.y1;
        const bool around = b.x0 > a.x0 && b.x1 < a.x1 && b.y0 > a.y0 && b.y1 < a.y1;
        // The matrix gives 1 when i lies in j, -1 when i contains j, and 0 when they are apart.
        EXPECT_EQ(m.at(i, j), inside ? 1 : (around ? -1 : 0)) << round << ": " << i << " " << j;
      }
    }
    pktListClear(PktList::Input);
  }
}

TEST(NestingOrder, FarthestFromTheSecondContourFirst) {
  ASSERT_EQ(pktListOpen(PktList::Input), 1);
  putAll({{rectangle(0, 0, 100, 100), 0, -1},
          {rectangle(10, 10, 12, 12), 0, -1},
          {rectangle(20, 10, 22, 12), 0, -1},
          {rectangle(60, 10, 62, 12), 0, -1},
          {rectangle(40, 10, 42, 12), 0, -1}});
  ASSERT_EQ(pktOrderByDistance(PktList::Input), 1);
  std::vector<double> xs;
  for (int i = 0; i < 5; ++i) {
    PktContour h{};
    pktListGetHeader(PktList::Input, &h, i);
    xs.push_back(h.elements[0].p0.x);
  }
  // The container stays first; the small squares at x 60, 40, 20 and 10 lie 50, 30, 10 and 0 from
  // the second input contour and follow in that order.
  EXPECT_EQ(xs, (std::vector<double>{0, 60, 40, 20, 10}));
  pktListClear(PktList::Input);
  ASSERT_EQ(pktListOpen(PktList::Input), 1);
  putAll({{rectangle(0, 0, 1, 1), 0, -1}, {rectangle(2, 0, 3, 1), 0, -1}});
  // Two squares side by side, neither containing the other, give 0 here rather than 1.
  EXPECT_EQ(pktOrderByDistance(PktList::Input), 0);
  pktListClear(PktList::Input);
}

}  // namespace
