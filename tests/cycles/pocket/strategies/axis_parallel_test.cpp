// The axis-parallel lanes: the narrowest strip of a contour, the lanes of a
// rectangle one stepover apart, their clipping against Clipper's open-path
// intersection, the zig-zag with its connections and the sweeps that an
// island splits, the contour preparation, and the faults: a lane that
// cannot be stored, lanes outside the pocket, stepovers of nothing.
#include "cycles/pocket/strategies/axis_parallel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <polyclipping/clipper.hpp>
#include <string>
#include <tuple>
#include <vector>

#include "cycles/pocket/elements/element_geometry.h"
#include "cycles/pocket/rings/level_setup.h"
#include "cycles/pocket/run/kernel_errors.h"
#include "cycles/pocket/run/run_state.h"
#include "cycles/pocket/strategies/axis_clearance.h"
#include "cycles/pocket/strategies/axis_lanes.h"
#include "cycles/pocket/strategies/axis_order.h"

namespace {

using namespace pocket_offset_test;
using namespace pocket_level_test;

std::vector<int> codes;
int recordCode(int code) {
  codes.push_back(code);
  return code;
}

// One ring of the pool as the lanes left it: a lane (a line tagged with
// its row) or another piece (a connection, a wall ring).
struct Cut {
  bool lane = false;
  int row = 0;
  Vec2d from{}, to{};
  double length = 0.0;
};

std::vector<Cut> poolCuts() {
  std::vector<Cut> cuts;
  for (int r = 0; r < pktRingCount(); ++r) {
    const PktRingNode* n = pktRingNode(r);
    const PktElement* e = pktRingElements(r);
    Cut c;
    c.lane = n->elementCount == 1 && pktIsLine(e) && e->tag > 0;
    c.row = c.lane ? e->tag : 0;
    c.from = pktStartOf(&e[0]);
    c.to = pktEndOf(&e[n->elementCount - 1]);
    c.length = pktContourLength(e, n->elementCount);
    cuts.push_back(c);
  }
  return cuts;
}

class AxisLanes : public LevelFixture {
 protected:
  void SetUp() override {
    LevelFixture::SetUp();
    codes.clear();
    pktSetKernelErrorSink(recordCode);
    pktMainOrientation = 1;
  }
  void TearDown() override {
    pktSetKernelErrorSink(nullptr);
    pktMainOrientation = 0;
    LevelFixture::TearDown();
  }
  // The pocket into MAIN, each contour's position as its level id.
  static void pocket(const Contour& outer, const std::vector<Contour>& islands) {
    setPocket(outer, islands);
    for (int k = 0; k < pktListCount(PktList::Main); ++k) pktListSetLevel(PktList::Main, k, k);
  }
};

// ---- The strip ----------------------------------------------------------

struct StripCase {
  const char* name;
  Contour contour;
  double width;
};

class ContourStrip : public ::testing::TestWithParam<StripCase> {};

Contour rotatedRectangle(double w, double h, double degrees) {
  const double a = degrees * M_PI / 180.0;
  const auto at = [&](double x, double y) {
    return Vec2d{5.0 + x * std::cos(a) - y * std::sin(a), -3.0 + x * std::sin(a) + y * std::cos(a)};
  };
  return polygon({at(0, 0), at(w, 0), at(w, h), at(0, h)});
}

// The strip holds the points of the contour, the contour lies to the left
// of the base, the base reaches a unit beyond it, and the width is the
// smallest of any direction.
TEST_P(ContourStrip, HoldsTheContourInItsNarrowestWidth) {
  const StripCase& c = GetParam();
  Vec2d base[2];
  double w = -1.0;
  ASSERT_EQ(pktContourStrip(c.contour.data(), static_cast<int>(c.contour.size()), base, &w), 1);
  EXPECT_NEAR(w, c.width, 1e-9);
  const double len = std::hypot(base[1].x - base[0].x, base[1].y - base[0].y);
  const Vec2d u{(base[1].x - base[0].x) / len, (base[1].y - base[0].y) / len};
  double lo = 1e300, hi = -1e300, top = 0.0;
  for (const PktElement& e : c.contour) {
    for (const double f : {0.0, 0.25, 0.5, 0.75}) {
      Vec2d p = pktStartOf(&e);
      if (pktIsArc(&e)) {
        // An arc counts by its ends and its mid point.
        if (f == 0.25 || f == 0.75) continue;
        pktArcPointAt(&e, f, &p);
      } else {
        p = {p.x + f * (e.p1.x - e.p0.x), p.y + f * (e.p1.y - e.p0.y)};
      }
      const double along = (p.x - base[0].x) * u.x + (p.y - base[0].y) * u.y;
      const double left = u.x * (p.y - base[0].y) - u.y * (p.x - base[0].x);
      lo = std::min(lo, along);
      hi = std::max(hi, along);
      top = std::max(top, left);
      EXPECT_GE(left, -1e-9) << c.name;
    }
  }
  EXPECT_NEAR(top, c.width, 1e-9);
  EXPECT_NEAR(lo, 1.0, 1e-9);
  EXPECT_NEAR(hi, len - 1.0, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, ContourStrip,
    ::testing::Values(
        StripCase{"rectangle", rectangle(0, 0, 40, 30), 30.0},
        StripCase{"tall_rectangle_clockwise", reversed(rectangle(0, 0, 10, 25)), 10.0},
        StripCase{"rotated_rectangle", rotatedRectangle(30, 12, 33.0), 12.0},
        // 3-4-5: the narrowest strip stands on the hypotenuse.
        StripCase{"right_triangle", polygon({{0, 0}, {4, 0}, {0, 3}}), 2.4},
        // Of a circle its two ends and two mid points: a square.
        StripCase{"circle", {arc(0, 0, 5, 0, -5, 0, 1), arc(0, 0, -5, 0, 5, 0, 1)}, 5.0 * M_SQRT2},
        StripCase{"slot",
                  {line(0, 0, 20, 0), arc(20, 3, 20, 0, 20, 6, 1), line(20, 6, 0, 6),
                   arc(0, 3, 0, 6, 0, 0, 1)},
                  6.0}),
    [](const ::testing::TestParamInfo<StripCase>& i) { return std::string(i.param.name); });

// ---- Lanes of a rectangle -----------------------------------------------

// A 40 x 30 rectangle: lanes along its long side, across its narrow
// direction one stepover apart from the first a stepover off the base, each
// as long as the rectangle, in alternate directions, joined along the wall.
TEST_F(AxisLanes, ARectangleGetsLanesOneStepoverApartInAZigZag) {
  pocket(rectangle(0, 0, 40, 30), {});
  ASSERT_EQ(pktAxisLanes(kRadius, kStepover), 1);
  const std::vector<Cut> cuts = poolCuts();
  // e = trunc((30 - s - R) / s) = 16 gives 18 rows, all inside.
  std::vector<const Cut*> lanes;
  for (const Cut& c : cuts) {
    if (c.lane) lanes.push_back(&c);
  }
  ASSERT_EQ(lanes.size(), 18u);
  ASSERT_EQ(cuts.size(), 18u + 17u);
  for (std::size_t i = 0; i < lanes.size(); ++i) {
    const Cut& l = *lanes[i];
    EXPECT_EQ(l.row, static_cast<int>(i) + 1);
    // The base is the top edge: row r lies r stepovers below it.
    EXPECT_NEAR(l.from.y, 30.0 - l.row * kStepover, 1e-9);
    EXPECT_NEAR(l.to.y, l.from.y, 1e-12);
    EXPECT_NEAR(l.length, 40.0, 1e-9);
    if (i > 0) {
      EXPECT_NEAR(l.from.x, lanes[i - 1]->to.x, 1e-9) << "row " << l.row;
    }
  }
  // Every other ring joins two lanes along the wall: a stepover long, from
  // the end of one lane to the start of the next.
  for (std::size_t i = 1; i < cuts.size(); i += 2) {
    EXPECT_FALSE(cuts[i].lane);
    EXPECT_NEAR(cuts[i].length, kStepover, 1e-9);
    EXPECT_NEAR(cuts[i].from.x, cuts[i - 1].to.x, 1e-9);
    EXPECT_NEAR(cuts[i].from.y, cuts[i - 1].to.y, 1e-9);
    EXPECT_NEAR(cuts[i].to.y, cuts[i + 1].from.y, 1e-9);
  }
  // Pool order is the cutting order.
  for (int r = 1; r < pktRingCount(); ++r) {
    EXPECT_EQ(pktRingNode(r)->depth, pktRingNode(r - 1)->depth + 1);
  }
}

// An island in the middle splits the rows beside it: the first sweep takes
// the rows above, then the side the zig-zag arrives at; the first full row
// below lies as near to the other side's last lane as to the lane before
// it, so a new sweep takes the other side and the rows below.
TEST_F(AxisLanes, AnIslandSplitsLanesAndTheLeftoverRuleStartsANewSweep) {
  pocket(rectangle(0, 0, 40, 30), {rectangle(15, 10, 25, 20)});
  ASSERT_EQ(pktAxisLanes(kRadius, kStepover), 1);
  std::vector<Cut> lanes;
  for (const Cut& c : poolCuts()) {
    if (c.lane) lanes.push_back(c);
  }
  // Rows 7 to 12 (y from 18.9 down to 11.0) pass the island.
  const auto side = [](const Cut& c) {
    const double x = (c.from.x + c.to.x) / 2.0;
    return x < 15.0 ? 'L' : x > 25.0 ? 'R' : 'F';
  };
  std::string order;
  for (const Cut& c : lanes) order += std::to_string(c.row) + side(c) + " ";
  EXPECT_EQ(order,
            "1F 2F 3F 4F 5F 6F 7R 8R 9R 10R 11R 12R 7L 8L 9L 10L 11L 12L 13F 14F 15F 16F 17F 18F ");
  for (const Cut& c : lanes) {
    if (side(c) != 'F') {
      EXPECT_NEAR(c.length, 15.0, 1e-9) << c.row << side(c);
    }
  }
  // Within a sweep the directions alternate.
  for (std::size_t i = 1; i < lanes.size(); ++i) {
    if (side(lanes[i]) == 'L' && side(lanes[i - 1]) == 'R') continue;  // a new sweep
    const double a = lanes[i - 1].to.x - lanes[i - 1].from.x;
    const double b = lanes[i].to.x - lanes[i].from.x;
    EXPECT_LT(a * b, 0.0) << "row " << lanes[i].row;
  }
}

// ---- Clipping against Clipper's open-path intersection ------------------

constexpr double kScale = 1e6;

ClipperLib::IntPoint ip(const Vec2d& p) {
  return {static_cast<ClipperLib::cInt>(std::llround(p.x * kScale)),
          static_cast<ClipperLib::cInt>(std::llround(p.y * kScale))};
}

ClipperLib::Path clipperPath(const Contour& c) {
  ClipperLib::Path path;
  for (const PktElement& e : c) path.push_back(ip(pktStartOf(&e)));
  return path;
}

struct Piece {
  double x0, y0, x1, y1;
};

// The piece with its ends in a fixed order.
Piece canonical(Vec2d a, Vec2d b) {
  if (b.x < a.x || (b.x == a.x && b.y < a.y)) std::swap(a, b);
  return {a.x, a.y, b.x, b.y};
}

bool before(const Piece& a, const Piece& b) {
  if (std::fabs(a.y0 - b.y0) > 1e-4) return a.y0 < b.y0;
  return a.x0 < b.x0;
}

struct ClipCase {
  const char* name;
  Contour outer;
  std::vector<Contour> islands;  // counter-clockwise as given
  double s;
};

class ClipLanes : public AxisLanes, public ::testing::WithParamInterface<ClipCase> {};

// The clipped lanes of a pocket are the pieces Clipper's intersection of
// the unclipped lane lines with the pocket minus its islands gives.
TEST_P(ClipLanes, AreTheOpenPathIntersectionWithThePocket) {
  const ClipCase& c = GetParam();
  const Contour& outer = c.outer;
  pocket(outer, c.islands);
  const int contours = 1 + static_cast<int>(c.islands.size());
  Vec2d base[2];
  double w = 0.0;
  ASSERT_EQ(pktContourStrip(outer.data(), static_cast<int>(outer.size()), base, &w), 1);
  PktLaneTable table;
  ASSERT_GT(pktMakeLanes(&table, base, w, kRadius, c.s), 10);

  // The lane lines intersected with the clip region under even-odd
  // filling: the pocket minus its islands.
  ClipperLib::Clipper inter;
  for (int i = 0; i < table.count; ++i) {
    const PktLane& l = table.lanes[static_cast<std::size_t>(i)];
    inter.AddPath({ip(l.start), ip(l.end)}, ClipperLib::ptSubject, false);
  }
  inter.AddPath(clipperPath(outer), ClipperLib::ptClip, true);
  for (const Contour& island : c.islands)
    inter.AddPath(clipperPath(island), ClipperLib::ptClip, true);
  ClipperLib::PolyTree tree;
  ASSERT_TRUE(inter.Execute(ClipperLib::ctIntersection, tree, ClipperLib::pftNonZero,
                            ClipperLib::pftEvenOdd));
  ClipperLib::Paths open;
  ClipperLib::OpenPathsFromPolyTree(tree, open);
  std::vector<Piece> want;
  for (const ClipperLib::Path& p : open) {
    ASSERT_EQ(p.size(), 2u);
    want.push_back(
        canonical({p[0].X / kScale, p[0].Y / kScale}, {p[1].X / kScale, p[1].Y / kScale}));
  }

  std::vector<PktHeldContour> main(static_cast<std::size_t>(contours));
  for (int k = 0; k < contours; ++k) {
    ASSERT_TRUE(pktHoldContour(PktList::Main, k, &main[static_cast<std::size_t>(k)]));
  }
  ASSERT_GT(pktClipLanes(&table, main[0].elements.data(), main[0].count(), 0, 1), 0);
  for (int k = 1; k < contours; ++k) {
    ASSERT_GT(pktClipLanes(&table, main[static_cast<std::size_t>(k)].elements.data(),
                           main[static_cast<std::size_t>(k)].count(), k, 0),
              0);
  }
  std::vector<Piece> got;
  for (int i = 0; i < table.count; ++i) {
    const PktLane& l = table.lanes[static_cast<std::size_t>(i)];
    got.push_back(canonical(l.start, l.end));
    // Each clipped end knows its contour and where on it it lies.
    for (const auto& [contour, x, at] : {std::tuple(l.startContour, l.startCrossing, l.start),
                                         std::tuple(l.endContour, l.endCrossing, l.end)}) {
      ASSERT_GE(contour, 0);
      const PktHeldContour& c = main[static_cast<std::size_t>(contour)];
      ASSERT_GE(x.second, 1);
      ASSERT_LE(x.second, c.count());
      const PktElement& e = c.elements[static_cast<std::size_t>(x.second - 1)];
      const double off = (e.p1.x - e.p0.x) * (at.y - e.p0.y) - (e.p1.y - e.p0.y) * (at.x - e.p0.x);
      EXPECT_LT(std::fabs(off) / std::hypot(e.p1.x - e.p0.x, e.p1.y - e.p0.y), 1e-6);
    }
  }
  std::sort(want.begin(), want.end(), before);
  std::sort(got.begin(), got.end(), before);
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_NEAR(got[i].x0, want[i].x0, 1e-5) << i;
    EXPECT_NEAR(got[i].y0, want[i].y0, 1e-5) << i;
    EXPECT_NEAR(got[i].x1, want[i].x1, 1e-5) << i;
    EXPECT_NEAR(got[i].y1, want[i].y1, 1e-5) << i;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Pockets, ClipLanes,
    ::testing::Values(ClipCase{"rectangle_with_an_island",
                               rectangle(0, 0, 40, 30),
                               {rectangle(15, 10, 25, 20)},
                               kStepover},
                      ClipCase{"pentagon_with_two_islands",
                               polygon({{0, 0}, {50, -4}, {58, 20}, {30, 36}, {-3, 22}}),
                               {polygon({{20, 6}, {27, 13}, {20, 20}, {13, 13}}),
                                polygon({{38, 10}, {46, 14}, {37, 22}})},
                               1.3}),
    [](const ::testing::TestParamInfo<ClipCase>& i) { return std::string(i.param.name); });

// ---- The direction of the lanes -----------------------------------------

struct OpenCase {
  const char* name;
  std::vector<int> tags;  // of the rectangle's elements, from its bottom edge
  double firstY;          // where the first lane cut lies
  double firstStartX;     // and where it starts
};

class LaneDirection : public AxisLanes, public ::testing::WithParamInterface<OpenCase> {};

// The rectangle 40 x 30 with its left wall split at y = 15: lanes start at
// the open side, and from the open end of the pocket when only part of a
// wall is open.
TEST_P(LaneDirection, LanesStartAtTheOpenSide) {
  const OpenCase& c = GetParam();
  Contour outer = polygon({{0, 0}, {40, 0}, {40, 30}, {0, 30}, {0, 15}});
  for (std::size_t i = 0; i < outer.size(); ++i) outer[i].tag = c.tags[i];
  pocket(outer, {});
  ASSERT_EQ(pktAxisLanes(kRadius, kStepover), 1);
  const std::vector<Cut> cuts = poolCuts();
  ASSERT_FALSE(cuts.empty());
  EXPECT_TRUE(cuts[0].lane);
  EXPECT_NEAR(cuts[0].from.y, c.firstY, 1e-9);
  EXPECT_NEAR(cuts[0].from.x, c.firstStartX, 1e-9);
  EXPECT_EQ(cuts[0].row, 1);
}

INSTANTIATE_TEST_SUITE_P(
    OpenEdges, LaneDirection,
    ::testing::Values(OpenCase{"walls", {0, 0, 0, 0, 0}, 30.0 - kStepover, 40.0},
                      OpenCase{"left_open", {0, 0, 0, -1, -1}, 30.0 - kStepover, 0.0},
                      OpenCase{"lower_left_open", {0, 0, 0, 0, -1}, 30.0 - 18 * kStepover, 0.0}),
    [](const ::testing::TestParamInfo<OpenCase>& i) { return std::string(i.param.name); });

// ---- Connections along the contour --------------------------------------

struct WayCase {
  const char* name;
  int a;  // element of p
  Vec2d p;
  int b;  // element of q
  Vec2d q;
  double limit;
  double length;  // 0: no connection
  Vec2d second;   // the end of the way's first element
};

class LaneConnection : public ::testing::TestWithParam<WayCase> {};

// The 10 x 10 square counter-clockwise from (0, 0).
TEST_P(LaneConnection, TakesTheShorterWayWithinTheLimit) {
  const WayCase& c = GetParam();
  const Contour square = rectangle(0, 0, 10, 10);
  std::vector<PktElement> way;
  const PktCrossing xp{c.p.x, c.p.y, 0.0, 1, c.a + 1, 1};
  const PktCrossing xq{c.q.x, c.q.y, 0.0, 1, c.b + 1, 1};
  pktLaneConnection(square.data(), 4, xp, xq, c.limit, &way);
  if (c.length == 0.0) {
    EXPECT_TRUE(way.empty());
    return;
  }
  ASSERT_FALSE(way.empty());
  EXPECT_NEAR(pktContourLength(way.data(), static_cast<int>(way.size())), c.length, 1e-9);
  const Vec2d from = pktStartOf(&way.front());
  const Vec2d to = pktEndOf(&way.back());
  const Vec2d mid = pktEndOf(&way.front());
  EXPECT_NEAR(from.x, c.p.x, 1e-12);
  EXPECT_NEAR(from.y, c.p.y, 1e-12);
  EXPECT_NEAR(to.x, c.q.x, 1e-12);
  EXPECT_NEAR(to.y, c.q.y, 1e-12);
  EXPECT_NEAR(mid.x, c.second.x, 1e-12);
  EXPECT_NEAR(mid.y, c.second.y, 1e-12);
  for (std::size_t i = 1; i < way.size(); ++i) {
    const Vec2d e = pktEndOf(&way[i - 1]);
    const Vec2d s = pktStartOf(&way[i]);
    EXPECT_NEAR(e.x, s.x, 1e-12);
    EXPECT_NEAR(e.y, s.y, 1e-12);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Ways, LaneConnection,
    ::testing::Values(WayCase{"same_element_forward", 1, {10, 2}, 1, {10, 5}, 20.0, 3.0, {10, 5}},
                      WayCase{"same_element_backward", 1, {10, 5}, 1, {10, 2}, 20.0, 3.0, {10, 2}},
                      WayCase{"round_a_corner", 0, {8, 0}, 1, {10, 3}, 20.0, 5.0, {10, 0}},
                      WayCase{"back_round_two_corners", 3, {0, 8}, 1, {10, 7}, 40.0, 15.0, {0, 10}},
                      WayCase{"at_a_corner", 0, {10, 0}, 1, {10, 4}, 20.0, 4.0, {10, 4}},
                      WayCase{"equal_ways_go_back", 0, {5, 0}, 2, {5, 10}, 40.0, 20.0, {0, 0}},
                      WayCase{"at_the_limit", 1, {10, 2}, 1, {10, 5}, 3.0, 3.0, {10, 5}},
                      WayCase{"beyond_the_limit", 1, {10, 2}, 1, {10, 5}, 2.9, 0.0, {0, 0}}),
    [](const ::testing::TestParamInfo<WayCase>& i) { return std::string(i.param.name); });

// ---- Preparation --------------------------------------------------------

// Each wall goes to INSEL as it is and its offset by a stepover to GKT, both
// with the wall's level id; the lanes end half a stepover off the wall.
TEST_F(AxisLanes, PreparationOffsetsTheWallsByAStepoverAndTheContoursByHalf) {
  pocket(rectangle(0, 0, 40, 30), {rectangle(15, 10, 25, 20)});
  ASSERT_EQ(pktAxisPrepare(kStepover, 1), 1);
  ASSERT_EQ(pktListCount(PktList::Insel), 2);
  ASSERT_EQ(pktListCount(PktList::Gkt), 2);
  const auto box = [](PktList list, int i) {
    PktHeldContour c;
    EXPECT_TRUE(pktHoldContour(list, i, &c));
    Vec2d lo{}, hi{};
    pktContourBox(c.elements.data(), c.count(), &lo, &hi);
    return std::vector<double>{lo.x, lo.y, hi.x, hi.y, static_cast<double>(c.header.level)};
  };
  const auto grown = [](double x0, double y0, double x1, double y1, double d, int level) {
    return std::vector<double>{x0 - d, y0 - d, x1 + d, y1 + d, static_cast<double>(level)};
  };
  const auto near = [](const std::vector<double>& a, const std::vector<double>& b) {
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (std::fabs(a[i] - b[i]) > 1e-9) return false;
    }
    return true;
  };
  EXPECT_TRUE(near(box(PktList::Insel, 0), grown(0, 0, 40, 30, 0, 0)));
  EXPECT_TRUE(near(box(PktList::Insel, 1), grown(15, 10, 25, 20, 0, 1)));
  EXPECT_TRUE(near(box(PktList::Gkt, 0), grown(0, 0, 40, 30, -kStepover, 0)));
  EXPECT_TRUE(near(box(PktList::Gkt, 1), grown(15, 10, 25, 20, kStepover, 1)));
  EXPECT_TRUE(near(box(PktList::Main, 0), grown(0, 0, 40, 30, -kStepover / 2, 0)));
  EXPECT_TRUE(near(box(PktList::Main, 1), grown(15, 10, 25, 20, kStepover / 2, 1)));
}

// A pocket open on its left: the wall run (bottom, right, top) is cut as a
// ring after the piece of its offset inside the pocket, and the contour
// takes the run's half offset in its place, tagged as a wall of contour 0
// again; open contours go neither to INSEL nor to GKT.
TEST_F(AxisLanes, PreparationCutsTheWallRunOfAnOpenPocket) {
  Contour outer = rectangle(0, 0, 40, 30);
  outer[3].tag = kPktTagOpen;
  pocket(outer, {});
  ASSERT_EQ(pktAxisPrepare(kStepover, 1), 1);
  EXPECT_EQ(pktListCount(PktList::Insel), 0);
  EXPECT_EQ(pktListCount(PktList::Gkt), 0);
  ASSERT_GE(pktRingCount(), 2);
  // The last ring is the wall run itself.
  const Contour run = ring(pktRingCount() - 1);
  ASSERT_EQ(run.size(), 3u);
  EXPECT_NEAR(pktContourLength(run.data(), 3), 40.0 + 30.0 + 40.0, 1e-9);
  PktHeldContour c;
  ASSERT_TRUE(pktHoldContour(PktList::Main, 0, &c));
  int open = 0;
  for (const PktElement& e : c.elements) {
    EXPECT_NE(e.tag, kPktTagOpenBnd);
    open += e.tag < 0;
  }
  EXPECT_GT(open, 0);
  Vec2d lo{}, hi{};
  pktContourBox(c.elements.data(), c.count(), &lo, &hi);
  EXPECT_NEAR(lo.y, kStepover / 2, 1e-6);
  EXPECT_NEAR(hi.y, 30.0 - kStepover / 2, 1e-6);
  EXPECT_NEAR(hi.x, 40.0 - kStepover / 2, 1e-6);
}

// The lanes run on the tool centre: the pocket shrinks and the islands grow
// by the tool radius, also while the strategy's own offsets skip their
// checks; a pocket narrower than the tool leaves nothing to cut.
TEST_F(AxisLanes, ContoursMoveToTheToolCentre) {
  pktSwitches.axisParallel = 1;
  pocket(rectangle(0, 0, 40, 30), {rectangle(15, 10, 25, 20)});
  EXPECT_EQ(pktAxisToolCentre(kRadius, 1), 1);
  for (int k = 0; k < 2; ++k) {
    PktHeldContour c;
    ASSERT_TRUE(pktHoldContour(PktList::Main, k, &c));
    Vec2d lo{}, hi{};
    pktContourBox(c.elements.data(), c.count(), &lo, &hi);
    const double d = k == 0 ? kRadius : -kRadius;
    const Vec2d wantLo = k == 0 ? Vec2d{0, 0} : Vec2d{15, 10};
    const Vec2d wantHi = k == 0 ? Vec2d{40, 30} : Vec2d{25, 20};
    EXPECT_NEAR(lo.x, wantLo.x + d, 1e-9) << k;
    EXPECT_NEAR(lo.y, wantLo.y + d, 1e-9) << k;
    EXPECT_NEAR(hi.x, wantHi.x - d, 1e-9) << k;
    EXPECT_NEAR(hi.y, wantHi.y - d, 1e-9) << k;
  }
  for (const PktList name : kLevelLists) pktListRemoveAll(name);
  pocket(rectangle(0, 0, 10, 3), {});
  EXPECT_EQ(pktAxisToolCentre(kRadius, 1), 0);
  EXPECT_EQ(pktSwitches.axisParallel, 1);
  pktSwitches.axisParallel = 0;
  EXPECT_TRUE(codes.empty());
}

// ---- Faults -------------------------------------------------------------

struct StepoverCase {
  const char* name;
  double R, s, height;
  int lanes;
};

class LaneStepovers : public AxisLanes, public ::testing::WithParamInterface<StepoverCase> {};

// A stepover above the tool radius can put the last row beyond the pocket:
// that lane crosses nothing and must not be cut.  A stepover of nothing
// makes no lanes (and never loops).
TEST_P(LaneStepovers, NoLaneLiesOutsideThePocket) {
  const StepoverCase& c = GetParam();
  pocket(rectangle(0, 0, 40, c.height), {});
  ASSERT_EQ(pktAxisLanes(c.R, c.s), 1);
  int lanes = 0;
  for (const Cut& cut : poolCuts()) {
    lanes += cut.lane;
    EXPECT_GT(cut.from.y, 0.0);
    EXPECT_LT(cut.from.y, c.height);
  }
  EXPECT_EQ(lanes, c.lanes);
  EXPECT_TRUE(codes.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Stepovers, LaneStepovers,
    // 11 wide, R 1, s 2: e = 4, so row 6 lies at 12, outside.
    ::testing::Values(StepoverCase{"last_row_outside", 1.0, 2.0, 11.0, 5},
                      StepoverCase{"zero", 1.0, 0.0, 11.0, 0},
                      StepoverCase{"below_tolerance", 1.0, 1e-9, 11.0, 0},
                      StepoverCase{"narrower_than_the_tool", 3.0, 1.0, 2.0, 0}),
    [](const ::testing::TestParamInfo<StepoverCase>& i) { return std::string(i.param.name); });

struct WallGapCase {
  const char* name;
  double gap;  // between the island and the bottom wall
  // A round island of three arcs (none of them ends where the circle
  // reaches lowest, farthest left or farthest right) instead of a
  // rectangle; both 10 wide and 6 high.
  bool round;
};

class IslandNearAWall : public AxisLanes, public ::testing::WithParamInterface<WallGapCase> {};

// Every contour is offset on its own, so the rings around an island near
// the bottom wall (the island's tool-centre ring, and its offset by a
// stepover) reach past the wall's own tool-centre line, and the outer wall
// ring can run across the island: each such move would cut into the part.
// Every piece that the strategy cuts keeps the tool radius off the walls
// and off the island.
TEST_P(IslandNearAWall, NoRingComesNearerTheWallsThanTheTool) {
  const WallGapCase& c = GetParam();
  const Vec2d lo{15.0, c.gap}, hi{25.0, c.gap + 6.0};
  const Vec2d centre{20.0, c.gap + 3.0};
  constexpr double kIslandRadius = 3.0;
  Contour island = rectangle(lo.x, lo.y, hi.x, hi.y);
  if (c.round) {
    island.clear();
    for (int k = 0; k < 3; ++k) {
      const double a = M_PI / 2.0 + k * 2.0 * M_PI / 3.0;
      const double b = a + 2.0 * M_PI / 3.0;
      island.push_back(arc(centre.x, centre.y, centre.x + kIslandRadius * std::cos(a),
                           centre.y + kIslandRadius * std::sin(a),
                           centre.x + kIslandRadius * std::cos(b),
                           centre.y + kIslandRadius * std::sin(b), 1));
    }
  }
  // How far p lies from the island.
  const auto offIsland = [&](const Vec2d& p) {
    if (c.round) return std::hypot(p.x - centre.x, p.y - centre.y) - kIslandRadius;
    const double dx = std::max({lo.x - p.x, 0.0, p.x - hi.x});
    const double dy = std::max({lo.y - p.y, 0.0, p.y - hi.y});
    return std::hypot(dx, dy);
  };
  pktSwitches.axisParallel = 1;
  pocket(rectangle(0, 0, 40, 30), {island});
  ASSERT_EQ(pktAxisToolCentre(kRadius, 1), 1);
  std::vector<PktHeldContour> centres(2);
  for (int k = 0; k < 2; ++k)
    ASSERT_TRUE(pktHoldContour(PktList::Main, k, &centres[static_cast<std::size_t>(k)]));
  ASSERT_EQ(pktAxisPrepare(kStepover, 1), 1);
  ASSERT_EQ(pktAxisLanes(kRadius, kStepover), 1);
  ASSERT_EQ(pktAxisKeepClear(centres, centres[0].header), 1);
  pktSwitches.axisParallel = 0;
  ASSERT_GT(pktRingCount(), 0);
  constexpr double kTol = 1e-6;
  for (int r = 0; r < pktRingCount(); ++r) {
    const PktElement* e = pktRingElements(r);
    for (int i = 0; i < pktRingNode(r)->elementCount; ++i) {
      for (int j = 0; j <= 8; ++j) {
        Vec2d p{};
        if (pktIsLine(&e[i])) {
          p = {e[i].p0.x + (e[i].p1.x - e[i].p0.x) * j / 8.0,
               e[i].p0.y + (e[i].p1.y - e[i].p0.y) * j / 8.0};
        } else {
          pktArcPointAt(&e[i], j / 8.0, &p);
        }
        EXPECT_GE(std::min({p.x, p.y, 40.0 - p.x, 30.0 - p.y}), kRadius - kTol)
            << "ring " << r << " at " << p.x << " " << p.y;
        EXPECT_GE(offIsland(p), kRadius - kTol) << "ring " << r << " at " << p.x << " " << p.y;
      }
    }
  }
  EXPECT_TRUE(codes.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Gaps, IslandNearAWall,
    // The tool passes below the island, but not the island's stepover ring;
    // the tool does not pass, so the island's own ring crosses the wall's.
    ::testing::Values(WallGapCase{"tool_passes", 2.0 * kRadius + 0.5, false},
                      WallGapCase{"tool_does_not_pass", 1.5 * kRadius, false},
                      WallGapCase{"round_tool_passes", 2.0 * kRadius + 0.5, true},
                      WallGapCase{"round_tool_does_not_pass", 1.5 * kRadius, true}),
    [](const ::testing::TestParamInfo<WallGapCase>& i) { return std::string(i.param.name); });

// A lane that finds the ring pool full fails the strategy with 3020, and
// so does a stepover that would make more rows than the pool holds.
TEST_F(AxisLanes, ALaneThatCannotBeStoredFailsWith3020) {
  pocket(rectangle(0, 0, 40, 30), {});
  const Contour dot = {line(0, 0, 1, 0)};
  PktContour h{};
  h.elementCount = 1;
  while (pktRingCount() < kPktMaxRings - 5) {
    ASSERT_GE(pktRingAdd(dot.data(), 1, &h, -1, 0), 0);
  }
  EXPECT_EQ(pktAxisLanes(kRadius, kStepover), -1);
  EXPECT_EQ(codes, std::vector<int>{kPktCodeNoMemory});
  codes.clear();
  ASSERT_EQ(pktRingPoolPrepare(1), 1);
  EXPECT_EQ(pktAxisLanes(kRadius, 0.001), -1);
  EXPECT_EQ(codes, std::vector<int>{kPktCodeNoMemory});
  EXPECT_EQ(pktRingCount(), 0);
}

}  // namespace
