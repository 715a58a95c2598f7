// A tool against one triangle: single cases of the ball, flat, torus and
// cone frustum, the rule for equal heights, and degenerate triangles.
#include "model/contact/contact_triangle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "model/contact/contact_oracles.h"
#include "model/mesh/model_grid.h"

namespace {

using contact_oracles_test::ballOracle;
using contact_oracles_test::facetOf;
using contact_oracles_test::flatProfile;
using contact_oracles_test::kNone;
using contact_oracles_test::kPi;
using contact_oracles_test::makeTool;
using contact_oracles_test::plainContext;
using contact_oracles_test::profileOracle;
using contact_oracles_test::record;
using contact_oracles_test::torusProfile;
using contact_oracles_test::torusRecord;
using contact_oracles_test::Tri3;

// ---- Single cases --------------------------------------------------------------

TEST(ContactBallTest, InsideATiltedPlaneTouchesTheFace) {
  const double tan30 = std::tan(kPi / 6.0);
  const Tri3 t{{{-10, -10, -10 * tan30}, {10, -10, 10 * tan30}, {0, 10, 0}}};
  ContactTriangle r = record(t, 0.0, 0.0, 2.0);
  EXPECT_EQ(contactBallTriangle(&r), kContactFace);
  EXPECT_NEAR(r.height, 2.0 / std::cos(kPi / 6.0), 1e-12);
  EXPECT_NEAR(r.contact.x, 2.0 * std::sin(kPi / 6.0), 1e-12);
  EXPECT_NEAR(r.contact.z, r.contact.x * tan30, 1e-12);
  EXPECT_EQ(r.kind, -1);  // the ball leaves the kind to its caller
}

TEST(ContactBallTest, BesideAPeakTouchesTheVertex) {
  const Tri3 t{{{1, 0, 0}, {8, -6, -10}, {8, 6, -10}}};
  ContactTriangle r = record(t, 0.0, 0.0, 3.0);
  EXPECT_EQ(contactBallTriangle(&r), kContactEdge);
  EXPECT_NEAR(r.height, std::sqrt(9.0 - 1.0), 1e-12);
  EXPECT_EQ(r.contact.x, 1.0);
  EXPECT_EQ(r.contact.z, 0.0);
}

TEST(ContactFlatTest, LevelTriangleOverTheAxisTouchesTheFace) {
  const Tri3 t{{{-10, -10, 2}, {10, -10, 2}, {0, 10, 2}}};
  ContactTriangle r = record(t, 0.5, 0.5, 2.0);
  EXPECT_EQ(contactFlatTriangle(&r), kContactFace);
  EXPECT_EQ(r.kind, kContactKindRim);
  EXPECT_EQ(r.height, 2.0);
  EXPECT_EQ(r.contact.x, 0.5);
  EXPECT_EQ(r.contact.y, 0.5);
}

TEST(ContactFlatTest, DiskReachingOnlyALevelEdgeTouchesWithItsFlatEnd) {
  const Tri3 t{{{1, -5, 2}, {8, 0, 2}, {1, 5, 2}}};
  ContactTriangle r = record(t, 0.0, 0.25, 2.0);
  EXPECT_EQ(contactFlatTriangle(&r), kContactEdge);
  EXPECT_EQ(r.kind, kContactKindFlat);
  EXPECT_EQ(r.height, 2.0);
  EXPECT_NEAR(r.contact.x, 1.0, 1e-12);  // nearest point of the edge
  EXPECT_NEAR(r.contact.y, 0.25, 1e-12);
}

// The top edge of a triangle falling away from it is level: the disk touches
// it exactly where the edge comes within the radius, beside the edge or
// beyond either end, at its nearest point.  Axes at a ten-thousandth of the
// radius inside and outside, the steps where the case decides without its
// roots and where it takes them.
TEST(ContactFlatTest, LevelEdgeTouchesExactlyWithinTheRadius) {
  const double R = 2.0;
  const Tri3 t{{{0, 0, 1}, {4, 0, 1}, {2, 3, -1}}};
  struct Axis {
    double x, y;   // the axis at distance 1 beyond the edge, scaled below
    double nearX;  // the nearest point of the edge (y = 0)
  };
  const double c = std::sqrt(0.5);
  const Axis axes[] = {{0.2, -1.0, 0.2},   {2.0, -1.0, 2.0}, {3.9, -1.0, 3.9}, {-c, -c, 0.0},
                       {4.0 + c, -c, 4.0}, {-1.0, 0.0, 0.0}, {5.0, -0.0, 4.0}};
  for (const Axis& a : axes) {
    for (const double scale : {0.5, 1.0 - 1e-4, 1.0 + 1e-4, 1.5}) {
      // Beyond the edge by R times scale, from its nearest point.
      const double x = a.nearX + (a.x - a.nearX) * R * scale;
      const double y = a.y * R * scale;
      SCOPED_TRACE("axis " + std::to_string(x) + ", " + std::to_string(y));
      ContactTriangle r = record(t, x, y, R);
      if (scale < 1.0) {
        EXPECT_EQ(contactFlatTriangle(&r), kContactEdge);
        EXPECT_EQ(r.height, 1.0);
        EXPECT_EQ(r.kind, kContactKindFlat);
        EXPECT_NEAR(r.contact.x, a.nearX, 1e-12);
        EXPECT_NEAR(r.contact.y, 0.0, 1e-12);
      } else {
        EXPECT_EQ(contactFlatTriangle(&r), kContactNone);
      }
    }
  }
}

TEST(ContactFlatTest, TiltedPlaneTouchesWithTheUphillRimPoint) {
  // z = 0.3 x + 0.4 y + 1 rises fastest along (0.6, 0.8).
  const auto z = [](double x, double y) { return 0.3 * x + 0.4 * y + 1.0; };
  const Tri3 t{{{-10, -10, z(-10, -10)}, {10, -10, z(10, -10)}, {0, 10, z(0, 10)}}};
  ContactTriangle r = record(t, 0.0, 0.0, 2.0);
  EXPECT_EQ(contactFlatTriangle(&r), kContactFace);
  EXPECT_NEAR(r.contact.x, 1.2, 1e-12);
  EXPECT_NEAR(r.contact.y, 1.6, 1e-12);
  EXPECT_NEAR(r.height, z(1.2, 1.6), 1e-12);
  EXPECT_EQ(r.kind, kContactKindRim);
}

// A nearly level triangle counts as level for the flat tool; its height under
// the axis is the plane's, not the mean of its vertices' heights (those
// differ by 0.03 here).
TEST(ContactFlatTest, NearlyLevelLargeTriangleRestsOnThePlaneUnderTheAxis) {
  const double slope = 1e-4;
  const auto z = [&](double x) { return 5.0 + slope * x; };
  const Tri3 t{{{-500, -500, z(-500)}, {500, -500, z(500)}, {0, 500, z(0)}}};
  ContactTriangle r = record(t, 400.0, -400.0, 3.0);
  EXPECT_EQ(contactFlatTriangle(&r), kContactFace);
  EXPECT_NEAR(r.height, z(400.0), 1e-9);
  EXPECT_NEAR(r.contact.z, z(400.0), 1e-9);

  ContactTriangle q = torusRecord(t, 400.0, -400.0, 2.0, 1.0);
  EXPECT_EQ(contactTorusTriangle(&q), kContactFace);
  EXPECT_NEAR(q.height, z(400.0) + 1.0, 1e-9);
  EXPECT_NEAR(q.contact.z, z(400.0), 1e-9);
}

TEST(ContactTorusTest, CornerUnderTheFlatInnerDiskTouchesWithTheFlatEnd) {
  const Tri3 t{{{0.5, 0.3, 1.0}, {6, -3, 1.0}, {6, 4, 1.0}}};
  ContactTriangle r = torusRecord(t, 0.0, 0.0, 2.0, 1.0);
  EXPECT_EQ(contactTorusTriangle(&r), kContactEdge);
  EXPECT_EQ(r.kind, kContactKindFlat);
  EXPECT_EQ(r.height, 2.0);
}

TEST(ContactTorusTest, ContactUnderTheFlatEndIsReportedOnTheAxisByTheFacetEntry) {
  const Tri3 t{{{0.5, 0.0, 1.0}, {5, -3, -5}, {5, 3, -5}}};
  ContactTriangle r = torusRecord(t, 0.0, 0.0, 2.0, 1.0);
  EXPECT_EQ(contactTorusTriangle(&r), kContactEdge);
  EXPECT_EQ(r.contact.x, 0.5);  // the vertex itself

  const ContactContext ctx = plainContext();
  const Facet f = facetOf(t);
  const ToolShape tool = makeTool(kToolTorus, 3.0, 1.0);
  const Vec3d p{0.0, 0.0, 100.0};
  double h = -1e9;
  Vec3d c{};
  int kind = 0;
  EXPECT_EQ(contactFacetShape(&ctx, f.v, &p, &tool, &h, &c, &kind), kContactEdge);
  EXPECT_EQ(h, 2.0);
  EXPECT_EQ(kind, kContactKindFlat);
  EXPECT_EQ(c.x, 0.0);
  EXPECT_EQ(c.y, 0.0);
  EXPECT_EQ(c.z, 1.0);
}

// ---- Store rule -----------------------------------------------------------------

struct StoreRow {
  const char* name;
  int16_t type;
  double offset;  // record height = the triangle's contact height + offset
  bool stored;
};

class StoreRuleTest : public ::testing::TestWithParam<StoreRow> {};

TEST_P(StoreRuleTest, EqualHeightReplacesOnlyForFlatAndTorus) {
  const StoreRow& row = GetParam();
  const Tri3 level{{{-10, -10, 1}, {10, -10, 1}, {0, 10, 1}}};
  const Tri3 tilted{{{-10, -10, -3}, {10, -10, 3}, {0, 10, 0}}};
  const auto run = [&](double height, ContactTriangle* r) {
    switch (row.type) {
      case kToolBall:
        *r = record(tilted, 0.3, 0.2, 2.0, 0.0, 0.0, height);
        return contactBallTriangle(r);
      case kToolFlat:
        *r = record(level, 0.3, 0.2, 2.0, 0.0, 0.0, height);
        return contactFlatTriangle(r);
      default:
        *r = torusRecord(level, 0.3, 0.2, 2.0, 1.0, height);
        return contactTorusTriangle(r);
    }
  };
  ContactTriangle first;
  ASSERT_EQ(run(-1e9, &first), kContactFace);
  const double start = first.height + row.offset;
  ContactTriangle again;
  const int result = run(start, &again);
  EXPECT_EQ(result != 0, row.stored);
  EXPECT_EQ(again.height, row.stored ? first.height : start);
  if (!row.stored) {
    EXPECT_EQ(again.kind, -1);
  }
}

INSTANTIATE_TEST_SUITE_P(Shapes, StoreRuleTest,
                         ::testing::Values(StoreRow{"ball_below", kToolBall, -1e-9, true},
                                           StoreRow{"ball_equal", kToolBall, 0.0, false},
                                           StoreRow{"ball_above", kToolBall, 1e-9, false},
                                           StoreRow{"flat_below", kToolFlat, -1e-9, true},
                                           StoreRow{"flat_equal", kToolFlat, 0.0, true},
                                           StoreRow{"flat_above", kToolFlat, 1e-9, false},
                                           StoreRow{"torus_below", kToolTorus, -1e-9, true},
                                           StoreRow{"torus_equal", kToolTorus, 0.0, true},
                                           StoreRow{"torus_above", kToolTorus, 1e-9, false}),
                         [](const ::testing::TestParamInfo<StoreRow>& info) {
                           return std::string(info.param.name);
                         });

// ---- Degenerate triangles ---------------------------------------------------------

struct DegenerateRow {
  const char* name;
  Tri3 t;
};

class DegenerateTest : public ::testing::TestWithParam<DegenerateRow> {};

// Vertical and zero-length edges are skipped without dividing by their
// length; what is left (the other edges, the vertices) still gives the right
// height.
TEST_P(DegenerateTest, FiniteHeightsThatMatchTheOracles) {
  const Tri3& t = GetParam().t;
  // Positions off the exact reach of every vertex and edge.
  for (double px = -3.03; px <= 3.0; px += 0.77) {
    for (double py = -2.01; py <= 2.0; py += 0.93) {
      SCOPED_TRACE(testing::Message() << "at " << px << ", " << py);
      ContactTriangle ball = record(t, px, py, 2.0);
      const int rb = contactBallTriangle(&ball);
      const double ob = ballOracle(t, px, py, 2.0);
      if (ob == kNone) {
        EXPECT_EQ(rb, 0);
      } else {
        ASSERT_NE(rb, 0);
        EXPECT_NEAR(ball.height, ob, 1e-9);
      }

      ContactTriangle flat = record(t, px, py, 2.0);
      const int rf = contactFlatTriangle(&flat);
      const double of = profileOracle(t, px, py, flatProfile(2.0));
      if (of == kNone) {
        EXPECT_EQ(rf, 0);
      } else {
        ASSERT_NE(rf, 0);
        EXPECT_NEAR(flat.height, of, 1e-4);
        EXPECT_TRUE(std::isfinite(flat.contact.x) && std::isfinite(flat.contact.z));
      }

      ContactTriangle torus = torusRecord(t, px, py, 1.5, 0.5);
      const int rt = contactTorusTriangle(&torus);
      const double ot = profileOracle(t, px, py, torusProfile(1.5, 0.5));
      if (ot == kNone) {
        EXPECT_EQ(rt, 0);
      } else {
        ASSERT_NE(rt, 0);
        EXPECT_NEAR(torus.height, ot, 1e-4);
        EXPECT_TRUE(std::isfinite(torus.contact.x) && std::isfinite(torus.contact.z));
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Corpus, DegenerateTest,
    ::testing::Values(
        DegenerateRow{"vertical_wall", {{{0.5, -3, -1}, {0.5, 3, -1}, {0.5, 3, 2}}}},
        DegenerateRow{"vertical_edge_tilted_face", {{{0.5, 0, -1}, {0.5, 0, 2}, {3, 2, 0}}}},
        DegenerateRow{"needle", {{{0.4, 0.3, -2}, {0.4, 0.3, 1.5}, {0.4, 0.3, 0}}}},
        DegenerateRow{"zero_length_edge", {{{-1, -1, 0}, {-1, -1, 0}, {2, 1, 1}}}},
        DegenerateRow{"coincident", {{{0.2, 0.1, 0.7}, {0.2, 0.1, 0.7}, {0.2, 0.1, 0.7}}}},
        DegenerateRow{"collinear_level", {{{-3, 0.5, 1}, {0, 0.5, 1}, {3, 0.5, 1}}}},
        DegenerateRow{"collinear_sloped", {{{-3, -1, -1}, {0, 0, 0.5}, {3, 1, 2}}}}),
    [](const ::testing::TestParamInfo<DegenerateRow>& info) {
      return std::string(info.param.name);
    });

TEST(ContactFlatTest, NeedleUnderTheDiskTouchesWithItsTop) {
  const Tri3 t{{{0.4, 0.3, -2}, {0.4, 0.3, 1.5}, {0.4, 0.3, 0}}};
  ContactTriangle r = record(t, 0.0, 0.0, 1.0);
  EXPECT_EQ(contactFlatTriangle(&r), kContactEdge);
  EXPECT_EQ(r.height, 1.5);
  EXPECT_EQ(r.contact.z, 1.5);
  ContactTriangle far = record(t, 2.0, 0.0, 1.0);
  EXPECT_EQ(contactFlatTriangle(&far), kContactNone);
}

// ---- Cone frustum ----------------------------------------------------------------

TEST(ContactConeTest, FrustumWithoutASideNeverTouches) {
  const Tri3 t{{{-3, -3, 5}, {3, -3, 5}, {0, 3, 5}}};
  struct Row {
    double ri, ro, zi, zo;
  };
  const Row rows[] = {{2.0, 2.0, 0.0, 3.0},
                      {2.0, 2.0 + 0.000005, 0.0, 3.0},
                      {3.0, 2.0, 0.0, 3.0},
                      {1.0, 3.0, 3.0 + 0.00002, 3.0}};
  for (const Row& row : rows) {
    ContactTriangle r = record(t, 0.5, 0.0, 1.0);
    r.kind = 7;
    EXPECT_EQ(contactConeTriangle(&r, row.ri, row.ro, row.zi, row.zo), 0);
    EXPECT_EQ(r.height, -1e9);
    EXPECT_EQ(r.kind, 0);
  }
}

TEST(ContactConeTest, TopDiskRimReportsItsContactPoint) {
  // A gently rising plane far below reaches the frustum only at the uphill
  // rim of its top disk.
  const Tri3 t{{{-10, -10, -1.0}, {10, -10, 1.0}, {0, 10, 0.0}}};
  ContactTriangle r = record(t, 0.0, 0.0, 1.0);
  r.contact = {99.0, 99.0, 99.0};
  EXPECT_EQ(contactConeTriangle(&r, 1.0, 3.0, 0.0, 4.0), 1);
  EXPECT_EQ(r.kind, kContactKindRim);
  EXPECT_NEAR(r.height, 0.3 - 4.0, 1e-12);
  EXPECT_NEAR(r.contact.x, 3.0, 1e-12);
  EXPECT_NEAR(r.contact.y, 0.0, 1e-12);
  EXPECT_NEAR(r.contact.z, 0.3, 1e-12);
}

// The side of the frustum touches an edge line where the line is tangent to
// it, also when the line passes the axis inside the inner radius: here at
// distance 0.9 (inner radius 1) with slope 0.6 on a side of slope 1, the
// point of tangency lies 1.125 from the axis.
TEST(ContactConeTest, SideTouchesAnEdgePassingInsideTheInnerRadius) {
  const Tri3 t{{{-2, 0.9, -1.2}, {2, 0.9, 1.2}, {0, 8, -10}}};
  ContactTriangle r = record(t, 0.0, 0.0, 1.0);
  EXPECT_EQ(contactConeTriangle(&r, 1.0, 3.0, 0.0, 2.0), 1);
  EXPECT_NEAR(r.height, 1.0 - 0.9 * 0.8, 1e-12);
  EXPECT_NEAR(r.contact.x, 0.675, 1e-12);
  EXPECT_NEAR(r.contact.z, 0.405, 1e-12);
}

// A tangency of the side's extension beyond the top rim is no contact: the
// line then meets the frustum first at the rim of its top disk.
TEST(ContactConeTest, SideIgnoresTangencyBeyondTheTopRim) {
  const Tri3 t{{{-3, 1.5, -2.4}, {3, 1.5, 2.4}, {0, -8, -10}}};
  ContactTriangle r = record(t, 0.0, 0.0, 1.0);
  EXPECT_EQ(contactConeTriangle(&r, 1.0, 2.0, 0.0, 1.0), 1);
  EXPECT_NEAR(r.height, 0.8 * std::sqrt(1.75) - 1.0, 1e-12);
  EXPECT_NEAR(std::hypot(r.contact.x, r.contact.y), 2.0, 1e-9);
}

}  // namespace
