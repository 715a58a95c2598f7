/*
 * Checks that bndFromGuideCurves turns a curve holding two guide polylines into one closed outer
 * boundary. Helpers build the polylines and the guide curve, a unique_ptr deleter frees the
 * result, and a shoelace area checks the enclosed region. The tests cover both guide kinds,
 * shrinking by a reduce offset (and failing with message 700), and null or non-guide input.
 */
#include "boundaries/generated/guide_boundary.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "boundaries/records/bnd_file.h"
#include "geometry/primitives/primitives.h"
#include "support/message_capture.h"

namespace {

using CurvePtr = CurveRecPtr;

struct BoundaryDeleter {
  // Frees through bndFreeList, so the whole chain hanging off the returned record is released.
  void operator()(BoundaryRec* b) const { bndFreeList(b); }
};
using BoundaryPtr = std::unique_ptr<BoundaryRec, BoundaryDeleter>;

CurveRec* polyline(const std::vector<Vec2d>& pts) {
  CurveRec* c = curveNewOwned(static_cast<int>(pts.size()), kCurveKindPolyline, false);
  for (std::size_t i = 0; i < pts.size(); ++i) c->points[i] = pts[i];
  // Called after every point is set, so the lengths match the final points.
  curveUpdateLengths(c);
  return c;
}

// A guide curve of the kind holding the two guide curves.
CurvePtr twoCurveGuide(char kind, const std::vector<Vec2d>& a, const std::vector<Vec2d>& b) {
  CurvePtr g(curveNewOwned(2, kind, false));
  // Any kind other than kCurveKindSync gets a FlowCurveExt; calloc leaves the other fields zeroed.
  if (kind == kCurveKindSync) {
    auto* e = static_cast<SyncCurveExt*>(std::calloc(1, sizeof(SyncCurveExt)));
    e->first = polyline(a);
    e->second = polyline(b);
    g->ext = e;
  } else {
    auto* e = static_cast<FlowCurveExt*>(std::calloc(1, sizeof(FlowCurveExt)));
    e->first = polyline(a);
    e->second = polyline(b);
    g->ext = e;
  }
  return g;
}

// Shoelace sum over segment ends, correct only for a closed contour; fabs drops orientation.
// Example: the 30 by 10 strip gives 300.
double area(const BoundaryRec* b) {
  double a = 0.0;
  for (int i = 0; i < b->segCount; ++i) {
    a += b->segs[i].x0 * b->segs[i].y1 - b->segs[i].x1 * b->segs[i].y0;
  }
  return 0.5 * std::fabs(a);
}

class GuideBoundary : public ::testing::TestWithParam<char> {};

// Two straight guide curves 10 apart: the contour runs along the first,
// across, back along the second and across again.
TEST_P(GuideBoundary, EnclosesTheRegionBetweenTheGuideCurves) {
  CurvePtr g = twoCurveGuide(GetParam(), {{0, 0}, {15, 0}, {30, 0}}, {{0, 10}, {30, 10}});
  BoundaryPtr b(bndFromGuideCurves(g.get(), 1.5, 0.0));
  ASSERT_NE(b, nullptr);
  // Two segments along the three-point first curve, one across, one along the two-point second
  // curve, one back across: 5.
  EXPECT_EQ(b->segCount, 5);
  EXPECT_EQ(b->isOuter, 1);
  EXPECT_EQ(b->originKind, kBndOriginRead);
  EXPECT_EQ(b->contactOffset, 1.5);
  EXPECT_EQ(b->next, nullptr);
  // The modulo wraps the last segment onto the first, so this also checks closure.
  for (int i = 0; i < b->segCount; ++i) {
    const Seg2& next = b->segs[(i + 1) % b->segCount];
    EXPECT_EQ(b->segs[i].x1, next.x0) << i;
    EXPECT_EQ(b->segs[i].y1, next.y0) << i;
  }
  EXPECT_EQ(b->segs[2].x0, 30.0);
  EXPECT_EQ(b->segs[2].y1, 10.0);
  EXPECT_DOUBLE_EQ(area(b.get()), 300.0);
  EXPECT_EQ(b->xMin, 0.0);
  EXPECT_EQ(b->xMax, 30.0);
  EXPECT_EQ(b->yMax, 10.0);
}

INSTANTIATE_TEST_SUITE_P(Kinds, GuideBoundary, ::testing::Values('r', 'f'));

TEST(GuideBoundaryReduce, ShrinksByTheReduceOffsetOrFailsWith700) {
  CurvePtr g = twoCurveGuide('r', {{0, 0}, {30, 0}}, {{0, 10}, {30, 10}});
  {
    BoundaryPtr b(bndFromGuideCurves(g.get(), 0.0, 2.0));
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->reduceOffset, 2.0);
    // A reduce offset of 2 on every side leaves (30 - 4) by (10 - 4).
    EXPECT_NEAR(area(b.get()), 26.0 * 6.0, 1e-6);
    EXPECT_NEAR(b->xMin, 2.0, 1e-9);
    EXPECT_NEAR(b->yMax, 8.0, 1e-9);
  }
  // Wider than half the strip even at the offset's retry with 0.8 of it.
  tsupport::MessageCapture messages;
  // 7 exceeds half the 10-wide strip, and so does 0.8 × 7 = 5.6.
  EXPECT_EQ(bndFromGuideCurves(g.get(), 0.0, 7.0), nullptr);
  EXPECT_EQ(messages.values, (std::vector<std::string>{"700"}));
}

TEST(GuideBoundaryReduce, OtherKindsGiveNone) {
  CurvePtr p(polyline({{0, 0}, {30, 0}}));
  // A plain polyline is neither guide kind.
  EXPECT_EQ(bndFromGuideCurves(p.get(), 0.0, 0.0), nullptr);
  EXPECT_EQ(bndFromGuideCurves(nullptr, 0.0, 0.0), nullptr);
}

}  // namespace
