/*
 * Tests how curveFromMacro turns a macro's points into a polyline curve: a retract keeps the point
 * order, an approach is reversed, and each point's z is stored in its own array.
 */
#include "links/macros/macro_rec.h"

#include <gtest/gtest.h>

namespace {

TEST(CurveFromMacroTest, ApproachReversedRetractInOrder) {
  Vec3d pts[3] = {{0, 0, 0}, {1, 0, 2}, {1, 3, 4}};
  MacroRec m{};
  m.count = 3;
  m.capacity = 3;
  m.points = pts;
  // As a retract the points go over in order, so the third point keeps y 3 and the second keeps z
  // 2.
  m.type = kMacroRetract;
  CurveRec* retract = curveFromMacro(&m);
  ASSERT_NE(retract, nullptr);
  EXPECT_EQ(retract->points[2].y, 3);
  EXPECT_EQ(retract->z[1], 2);
  EXPECT_DOUBLE_EQ(retract->t1, 4);
  // The same three points as an approach come out reversed: the last point, z 4, is first.
  m.type = kMacroApproach;
  CurveRec* approach = curveFromMacro(&m);
  ASSERT_NE(approach, nullptr);
  EXPECT_EQ(approach->points[0].y, 3);
  EXPECT_EQ(approach->z[0], 4);
  EXPECT_EQ(approach->z[2], 0);
  EXPECT_EQ(approach->kind, kCurveKindPolyline);
  curveFree(retract);
  curveFree(approach);
  // A macro with no points gives no curve.
  m.count = 0;
  EXPECT_EQ(curveFromMacro(&m), nullptr);
}

}  // namespace
