/*
 * Tests the boundary record queries: even-odd point containment against a contour, parameter
 * containment against stored intervals (with a small slack), and the walk over a list that uses
 * only outer records. It also tests the growable pair list and the crossing list built from a
 * curve's intervals and nearby polylines, with both of its services replaced by test doubles.
 * TestBoundary keeps the segment and interval storage alive and points a BoundaryRec into it. The
 * last test checks the holder-collided flag's default and that a set value can be read back.
 */
#include "boundaries/records/boundary_rec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "boundaries/bnd_active.h"
#include "boundaries/bnd_intervals.h"
#include "geometry/curves/curve.h"
#include "links/macros/macro_rec.h"

namespace {

// A boundary record over a closed chain through pts (closing segment added).
struct TestBoundary {
  // The modulo wraps the last point back to the first, so the chain is always closed.
  explicit TestBoundary(const std::vector<Vec2d>& pts) {
    for (size_t i = 0; i < pts.size(); ++i) {
      const Vec2d& a = pts[i];
      const Vec2d& b = pts[(i + 1) % pts.size()];
      segs.push_back(Seg2{a.x, a.y, b.x, b.y});
    }
    // rec holds raw pointers into the vectors, so the vectors must not grow or be reassigned
    // without pointing rec at them again.
    rec.segs = segs.data();
    rec.segCount = static_cast<int32_t>(segs.size());
    rec.isOuter = 1;
  }
  // Points rec at the interval vector again after replacing it, since assignment may reallocate
  // the storage.
  void setIntervals(const std::vector<BndPair>& iv) {
    intervals = iv;
    rec.intervals = intervals.data();
    rec.intervalCount = static_cast<int32_t>(intervals.size());
  }
  std::vector<Seg2> segs;
  std::vector<BndPair> intervals;
  BoundaryRec rec{};
};

// A U shape: the notch between x 1 and 2 above y 1 is outside.
const std::vector<Vec2d> kU{{0, 0}, {3, 0}, {3, 3}, {2, 3}, {2, 1}, {1, 1}, {1, 3}, {0, 3}};

TEST(BndPointInsideTest, EvenOddAgainstContour) {
  TestBoundary u(kU);
  struct Row {
    Vec3d p;
    int inside;
  };
  // The point with z 99 shows that height is ignored. The last row lies on the horizontal line y
  // 1, which passes through the notch vertices (2,1) and (1,1), yet it still counts as inside.
  const Row rows[] = {
      {{0.5, 2, 0}, 1}, {{2.5, 2, 0}, 1}, {{1.5, 0.5, 99}, 1}, {{1.5, 2, 0}, 0},
      {{-1, 1, 0}, 0},  {{4, 0.5, 0}, 0}, {{0.5, 1, 0}, 1},  // on the ray through two vertices
  };
  for (const Row& r : rows) {
    EXPECT_EQ(bndPointInside(&u.rec, &r.p), r.inside) << r.p.x << "," << r.p.y;
  }
  // The winding direction of the contour does not matter.
  std::vector<Vec2d> reversed(kU.rbegin(), kU.rend());
  // Same U listed clockwise; inside and outside answers match the counter-clockwise case.
  TestBoundary cw(reversed);
  EXPECT_EQ(bndPointInside(&cw.rec, &rows[0].p), 1);
  EXPECT_EQ(bndPointInside(&cw.rec, &rows[3].p), 0);
}

TEST(BndPointInsideTest, NullBoundaryIsInsideAndEmptyIsOutside) {
  const Vec3d p{1e9, -1e9, 0};
  // A null boundary puts no limit on the point, while a record with zero segments encloses
  // nothing.
  EXPECT_EQ(bndPointInside(nullptr, &p), 1);
  BoundaryRec empty{};
  EXPECT_EQ(bndPointInside(&empty, &p), 0);
}

// Installed as the active point query: a result of 1 or 0 answers directly, and -1 means no
// answer.
int activeSaysInsideLeftHalf(const Vec2d* p) { return p->x < 0 ? 1 : 0; }
int noActiveBoundary(const Vec2d*) { return -1; }

TEST(BndPointInsideTest, ActiveBoundaryAnswersFirst) {
  TestBoundary u(kU);
  const Vec3d left{-5, 0, 0};
  const Vec3d inU{0.5, 2, 0};
  bndSetActivePointQuery(&activeSaysInsideLeftHalf);
  EXPECT_EQ(bndPointInside(&u.rec, &left), 1);
  EXPECT_EQ(bndPointInside(&u.rec, &inU), 0);
  // A null boundary still gives 1 even though the active query would answer 0 for x 0.5, so the
  // null check comes before the active query.
  EXPECT_EQ(bndPointInside(nullptr, &inU), 1);
  bndSetActivePointQuery(&noActiveBoundary);
  // A -1 from the active query falls back to the contour, which holds (0.5, 2).
  EXPECT_EQ(bndPointInside(&u.rec, &inU), 1);
  bndSetActivePointQuery(nullptr);
  EXPECT_EQ(bndPointInside(&u.rec, &left), 0);
}

// Interval ends are inclusive with slack: 9e-6 past an end still counts, 2e-5 past does not, so
// the tolerance lies between those two.
TEST(BndParamInsideTest, IntervalsWithSlack) {
  TestBoundary b(kU);
  b.setIntervals({{1, 2}, {4, 5}});
  struct Row {
    double t;
    int inside;
  };
  const Row rows[] = {{1 - 0.000009, 1},
                      {1 - 0.00002, 0},
                      {1.5, 1},
                      {2 + 0.000009, 1},
                      {2 + 0.00002, 0},
                      {3, 0},
                      {4, 1},
                      {5.000009, 1},
                      {6, 0}};
  for (const Row& r : rows) EXPECT_EQ(bndParamInside(&b.rec, r.t), r.inside) << r.t;
  EXPECT_EQ(bndParamInside(nullptr, 3), 1);
  b.setIntervals({});
  EXPECT_EQ(bndParamInside(&b.rec, 1.5), 0);
}

// Records are walked through next. The island's interval 0 to 10 is ignored because isOuter is 0.
// An outer record with no intervals holds nothing, and 0.99999 falls within the slack of second's
// interval that starts at 1.
TEST(BndListParamInsideTest, OuterIntervalsOnly) {
  EXPECT_EQ(bndListParamInside(nullptr, 0), 1);
  TestBoundary first(kU), island(kU), second(kU);
  first.setIntervals({});
  island.setIntervals({{0, 10}});
  island.rec.isOuter = 0;
  second.setIntervals({{1, 2}, {6, 7}});
  first.rec.next = &island.rec;
  island.rec.next = &second.rec;
  EXPECT_EQ(bndListParamInside(&first.rec, 6.5), 1);
  EXPECT_EQ(bndListParamInside(&first.rec, 4), 0);  // only the island holds it
  EXPECT_EQ(bndListParamInside(&first.rec, 0.99999), 1);
}

TEST(BndPairListTest, GrowsByDoubling) {
  // Five appends starting from capacity 2 double it twice, to 4 and then 8. Starting from 0 still
  // lets appends grow the list, and a null list gives -1.
  ItemArray* list = bndPairListNew(2);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->count, 0);
  EXPECT_EQ(list->capacity, 2);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(bndPairListAppend(list, i, 10 * i), 1);
  EXPECT_EQ(list->count, 5);
  EXPECT_EQ(list->capacity, 8);
  const auto* pairs = static_cast<const BndPair*>(list->items);
  EXPECT_EQ(pairs[4].first, 4);
  EXPECT_EQ(pairs[4].second, 40);
  itemArrayFree(list);
  ItemArray* tiny = bndPairListNew(0);
  ASSERT_NE(tiny, nullptr);
  EXPECT_EQ(bndPairListAppend(tiny, 1, 2), 1);
  EXPECT_EQ(bndPairListAppend(tiny, 3, 4), 1);
  itemArrayFree(tiny);
  EXPECT_EQ(bndPairListAppend(nullptr, 1, 2), -1);
}

// Test doubles of the services the crossing list builds on: the polylines are
// horizontal lines at a height (z) given by a fake record.
struct FakePolyline {
  // The polyline is the horizontal line at this y. z is the height reported as the nearest point's
  // third coordinate and ends up in the pair's second value.
  double y;
  double z;
};

std::vector<BndPair> gFakeIntervals;
int gIntervalResult = 0;

// Replaces the record's intervals with gFakeIntervals. A negative gIntervalResult is returned as
// the failure code; otherwise the result is the number of intervals.
int fakeIntervals(const BoundaryRec*, const CurveRec*, ItemArray* pairs) {
  pairs->count = 0;
  for (const BndPair& p : gFakeIntervals) bndPairListAppend(pairs, p.first, p.second);
  return gIntervalResult < 0 ? gIntervalResult : static_cast<int>(gFakeIntervals.size());
}

// The nearest point keeps the probe's x, and the distance is only the vertical gap to the line.
double fakeNearest(const ArcLenPline* pline, const Vec3d* p, Vec3d* out) {
  const auto* f = reinterpret_cast<const FakePolyline*>(pline);
  *out = Vec3d{p->x, f->y, f->z};
  return std::fabs(p->y - f->y);
}

class BndCrossingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Polylines are tried in list order: near (y 0.5, z 7) first, then far (y 0.2, z 9). Pairs
    // starts with capacity 1, so results must grow the list.
    bndSetCrossingServices(&fakeIntervals, &fakeNearest);
    gIntervalResult = 0;
    node2 = BndPolylineNode{reinterpret_cast<ArcLenPline*>(&far), nullptr};
    node1 = BndPolylineNode{reinterpret_cast<ArcLenPline*>(&near), &node2};
    set.boundaryChain = &square.rec;
    set.polylines = &node1;
    pairs = bndPairListNew(1);
  }
  void TearDown() override {
    bndSetCrossingServices(nullptr, nullptr);
    itemArrayFree(pairs);
    curveFree(curve);
  }
  // Asserts success, then copies the pair list out so each call can be checked by itself.
  std::vector<BndPair> run(double distance) {
    EXPECT_EQ(bndSetCurveCrossings(&set, curve, distance, pairs), 1);
    const auto* p = static_cast<const BndPair*>(pairs->items);
    return std::vector<BndPair>(p, p + pairs->count);
  }
  TestBoundary square{{{0, 0}, {10, 0}, {10, 10}, {0, 10}}};
  FakePolyline near{0.5, 7.0};
  FakePolyline far{0.2, 9.0};  // strictly nearer: replaces the first
  BndPolylineNode node1{}, node2{};
  BoundarySet set{};
  ItemArray* pairs = nullptr;
  CurveRec* curve = nullptr;
};

TEST_F(BndCrossingsTest, PairsAtIntervalEndsNearPolylines) {
  Vec2d pts[2] = {{-5, 0}, {15, 0}};
  curve = curveNew(pts, 2, kCurveKindPolyline);
  gFakeIntervals = {{5, 15}};
  // The curve runs along y 0: far is 0.2 away, inside 0.3, while near is 0.5 away. So both
  // interval ends, 5 and 15, pair with far's height 9.
  const std::vector<BndPair> got = run(0.3);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].first, 5);
  EXPECT_EQ(got[0].second, 9.0);
  EXPECT_EQ(got[1].first, 15);
  // Too far from every polyline: nothing.
  EXPECT_TRUE(run(0.1).empty());
}

TEST_F(BndCrossingsTest, StartOnBoundaryWithoutEarlyCrossingAddsStartPair) {
  // At y 0.05, far is 0.15 away and near is 0.45 away, so only far qualifies and the start pair
  // carries height 9.
  Vec2d pts[2] = {{0, 0.05}, {5, 0.05}};  // starts on the square's left edge
  curve = curveNew(pts, 2, kCurveKindPolyline);
  gFakeIntervals = {};
  std::vector<BndPair> got = run(0.3);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].first, 0);
  EXPECT_EQ(got[0].second, 9.0);
  // A crossing right after the start suppresses the start pair.
  gFakeIntervals = {{0.1, 4}};
  got = run(0.3);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_DOUBLE_EQ(got[0].first, 0.1);
}

TEST_F(BndCrossingsTest, FailuresAndMissingServices) {
  Vec2d pts[2] = {{-5, 0}, {15, 0}};
  curve = curveNew(pts, 2, kCurveKindPolyline);
  gFakeIntervals = {{5, 15}};
  // A failing interval service makes the whole call fail with -1.
  gIntervalResult = -1;
  EXPECT_EQ(bndSetCurveCrossings(&set, curve, 0.3, pairs), -1);
  // With no services installed, the call succeeds and adds nothing; a null set succeeds as well.
  bndSetCrossingServices(nullptr, nullptr);
  EXPECT_EQ(bndSetCurveCrossings(&set, curve, 0.3, pairs), 1);
  EXPECT_EQ(pairs->count, 0);
  EXPECT_EQ(bndSetCurveCrossings(nullptr, curve, 0.3, pairs), 1);
}

TEST(MacroHolderCollidedTest, FlagIsStored) {
  EXPECT_EQ(macroHolderCollided(), 0);
  macroSetHolderCollided(1);
  EXPECT_EQ(macroHolderCollided(), 1);
  // Clears the flag so later tests see the default of 0 again.
  macroSetHolderCollided(0);
}

}  // namespace
