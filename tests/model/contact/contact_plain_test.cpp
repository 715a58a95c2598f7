// The plane and the flat tool's record made beforehand give the facet and
// triangle entries' outcomes to the bit; a facet's repeated half changes
// nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "model/contact/contact_oracles.h"
#include "model/contact/contact_triangle.h"
#include "model/mesh/model_grid.h"

namespace {

using contact_oracles_test::facetOf;
using contact_oracles_test::kBall;
using contact_oracles_test::kFlat;
using contact_oracles_test::kTaperBall;
using contact_oracles_test::kTorus;
using contact_oracles_test::plainContext;
using contact_oracles_test::randomTriangles;
using contact_oracles_test::record;
using contact_oracles_test::taperContext;
using contact_oracles_test::taperedTool;
using contact_oracles_test::Tri3;

// Two contact answers agree bit for bit: result, height, contact point and
// the kind of feature touched.
::testing::AssertionResult sameAnswer(int r1, double h1, int k1, const Vec3d& c1, int r2, double h2,
                                      int k2, const Vec3d& c2) {
  if (r1 == r2 && h1 == h2 && k1 == k2 && c1.x == c2.x && c1.y == c2.y && c1.z == c2.z) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure()
         << "result " << r1 << " / " << r2 << ", height " << h1 << " / " << h2 << ", feature " << k1
         << " / " << k2 << ", contact (" << c1.x << ", " << c1.y << ", " << c1.z << ") / (" << c2.x
         << ", " << c2.y << ", " << c2.z << ")";
}

// A triangle stored as a facet is tested once: the same heights and results
// as when its degenerate second half is tested too (a fourth vertex a hair
// away from the third makes the second half count).
TEST(ContactFacetTest, RepeatedHalfOfATriangleFacetChangesNothing) {
  const ToolShape tools[] = {kBall, kFlat, kTorus, kTaperBall,
                             taperedTool(kToolTorus, 2.0, 0.5, 15.0, 3.0)};
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> pos(-1.5, 1.5);
  for (const ToolShape& tool : tools) {
    const ContactContext ctx = tool.taperOn ? taperContext(tool) : plainContext();
    for (const Tri3& t : randomTriangles(303, 200)) {
      const Vec3d p{pos(rng), pos(rng), 100.0};
      const Facet once = facetOf(t);
      Facet twice = once;
      twice.v[3].x = std::nextafter(twice.v[3].x, 1e9);
      double h1 = -1e9, h2 = -1e9;
      Vec3d c1{}, c2{};
      int k1 = 0, k2 = 0;
      const int r1 = contactFacetShape(&ctx, once.v, &p, &tool, &h1, &c1, &k1);
      const int r2 = contactFacetShape(&ctx, twice.v, &p, &tool, &h2, &c2, &k2);
      EXPECT_EQ(r1, r2);
      EXPECT_NEAR(h1, h2, 1e-12);
    }
  }
}

// A plane made beforehand gives the facet and triangle entries' outcomes to
// the bit: random, steep, level and degenerate triangles, the three plain
// tools (the torus also under its flat end, where the facet entry reports the
// axis), offered from far below, from just below and at the height the
// triangle gives.
TEST(ContactPlainTest, PlaneMadeBeforehandGivesTheEntriesOutcomes) {
  std::vector<Tri3> tris = randomTriangles(505, 240);
  tris.push_back({{{0.5, 0, -1}, {0.5, 0, 2}, {3, 2, 0}}});
  tris.push_back({{{-1, -1, 0}, {-1, -1, 0}, {2, 1, 1}}});
  tris.push_back({{{-3, -1, -1}, {0, 0, 0.5}, {3, 1, 2}}});
  tris.push_back({{{-10, -10, 1}, {10, -10, 1}, {0, 10, 1}}});
  const ContactContext ctx = plainContext();
  std::mt19937 rng(17);
  std::uniform_real_distribution<double> pos(-4.0, 4.0);
  int touched = 0;
  for (const ToolShape& tool : {kBall, kFlat, kTorus}) {
    for (const Tri3& t : tris) {
      TrianglePlane pl;
      trianglePlaneOf(t.v[0], t.v[1], t.v[2], &pl);
      const Facet f = facetOf(t);
      const double nine[9] = {t.v[0].x, t.v[0].y, t.v[0].z, t.v[1].x, t.v[1].y,
                              t.v[1].z, t.v[2].x, t.v[2].y, t.v[2].z};
      const Vec3d p{pos(rng), pos(rng), 100.0};
      double own = -1e9;
      Vec3d at{};
      int k = 0;
      if (contactFacetShape(&ctx, f.v, &p, &tool, &own, &at, &k) > 0) ++touched;
      for (const double offered : {-1e9, std::nextafter(own, -1e9), own}) {
        for (const bool facetRule : {true, false}) {
          SCOPED_TRACE(testing::Message() << "type " << tool.type << " offered " << offered
                                          << (facetRule ? " facet" : " triangle"));
          double h1 = offered, h2 = offered;
          Vec3d c1{7, 7, 7}, c2{7, 7, 7};
          int k1 = -1, k2 = -1;
          const int r1 = facetRule ? contactFacetShape(&ctx, f.v, &p, &tool, &h1, &c1, &k1)
                                   : contactTriangleShape(&ctx, nine, &p, &tool, &h1, &c1, &k1);
          const int r2 = contactTriangleShapePlain(t.v, pl, &p, &tool, facetRule, &h2, &c2, &k2);
          ASSERT_TRUE(sameAnswer(r1, h1, k1, c1, r2, h2, k2, c2));
        }
      }
    }
  }
  EXPECT_GT(touched, 100);
}

// A flat tool's record made beforehand gives the plain contact's outcome to
// the bit: random, steep, level and degenerate triangles and tilted ones
// with a level edge (the rings of a faceted dome), axes about each triangle
// and under its vertices, offered from far below, from just below and at the
// height the triangle gives.
TEST(ContactPlainTest, FlatToolRecordGivesThePlainOutcome) {
  std::vector<Tri3> tris = randomTriangles(707, 200);
  std::mt19937 rng(29);
  std::uniform_real_distribution<double> xy(-5.0, 5.0), z(-3.0, 3.0);
  for (int i = 0; i < 60; ++i) {
    // The level edge below the third vertex, or above it.
    const double ring = z(rng), apex = ring + (i % 2 == 0 ? 1.0 : -1.0) * (0.5 + 0.1 * (i % 7));
    tris.push_back(
        {{{xy(rng), xy(rng), ring}, {xy(rng), xy(rng), ring}, {xy(rng), xy(rng), apex}}});
  }
  std::uniform_real_distribution<double> pos(-6.0, 6.0);
  int faces = 0, edges = 0;
  for (const Tri3& t : tris) {
    TrianglePlane pl;
    trianglePlaneOf(t.v[0], t.v[1], t.v[2], &pl);
    FlatToolTriangle packed;
    flatToolTriangleOf({}, {}, t.v, pl, surfacePlaneOf(t.v[0], t.v[1], t.v[2]).nz, kFlat.radius,
                       &packed);
    std::vector<Vec3d> axes{t.v[0], t.v[1], t.v[2]};
    for (int n = 0; n < 8; ++n) axes.push_back({pos(rng), pos(rng), 100.0});
    for (const Vec3d& p : axes) {
      double own = -1e9;
      Vec3d at{};
      int k = 0;
      contactTriangleShapePlain(t.v, pl, &p, &kFlat, false, &own, &at, &k);
      for (const double offered : {-1e9, std::nextafter(own, -1e9), own}) {
        SCOPED_TRACE(testing::Message() << "at " << p.x << ", " << p.y << " offered " << offered);
        double h1 = offered, h2 = offered;
        Vec3d c1{7, 7, 7}, c2{7, 7, 7};
        int k1 = -1, k2 = -1;
        const int r1 = contactTriangleShapePlain(t.v, pl, &p, &kFlat, false, &h1, &c1, &k1);
        const int r2 = contactFlatToolTriangle(packed, pl, &p, kFlat.radius, &h2, &c2, &k2);
        ASSERT_TRUE(sameAnswer(r1, h1, k1, c1, r2, h2, k2, c2));
        if (offered == -1e9) {
          faces += r1 == kContactFace;
          edges += r1 == kContactEdge;
        }
      }
    }
  }
  EXPECT_GT(faces, 100);
  EXPECT_GT(edges, 300);
}

// A wall standing on one plan line: the rim reaches the top of its vertical
// edge just beyond the reach of the edge lines, so only the vertical edge
// case finds it, on the record as on the plain triangle.
TEST(ContactPlainTest, FlatToolRecordFindsAVerticalEdgeAtTheRim) {
  const Tri3 t{{{0, 0, 0}, {0, 0, 2}, {3, 0, 1}}};
  TrianglePlane pl;
  trianglePlaneOf(t.v[0], t.v[1], t.v[2], &pl);
  FlatToolTriangle packed;
  flatToolTriangleOf({}, {}, t.v, pl, surfacePlaneOf(t.v[0], t.v[1], t.v[2]).nz, kFlat.radius,
                     &packed);
  for (const double across : {kFlat.radius - 5e-9, kFlat.radius + 1e-6}) {
    SCOPED_TRACE(across);
    const Vec3d p{0.0, across, 100.0};
    double h1 = -1e9, h2 = -1e9;
    Vec3d c1{}, c2{};
    int k1 = -1, k2 = -1;
    const int r1 = contactTriangleShapePlain(t.v, pl, &p, &kFlat, false, &h1, &c1, &k1);
    const int r2 = contactFlatToolTriangle(packed, pl, &p, kFlat.radius, &h2, &c2, &k2);
    EXPECT_EQ(r2, across < kFlat.radius ? kContactEdge : kContactNone);
    EXPECT_EQ(r1, r2);
    EXPECT_EQ(h1, h2);
    if (r2 == kContactEdge) {
      EXPECT_EQ(h2, 2.0);
    }
  }
}

// The face-case predicates of the ball and the torus decide the face result
// of the plain contact: where they hold, a contact offered from below is a
// face contact (for the ball at the height its predicate gives); where they
// fail, none is.
TEST(ContactPlainTest, FaceCasePredicatesDecideTheFaceResult) {
  const std::vector<Tri3> tris = randomTriangles(606, 400);
  std::mt19937 rng(23);
  std::uniform_real_distribution<double> pos(-3.0, 3.0);
  for (const ToolShape& tool : {kBall, kTorus}) {
    int faces = 0, others = 0;
    for (const Tri3& t : tris) {
      TrianglePlane pl;
      trianglePlaneOf(t.v[0], t.v[1], t.v[2], &pl);
      for (int n = 0; n < 8; ++n) {
        const Vec3d p{pos(rng), pos(rng), 100.0};
        double face = 0.0;
        const bool holds = tool.type == kToolBall
                               ? contactBallFaceDecides(t.v, pl, &p, tool.radius, &face)
                               : contactTorusFaceCase(t.v, pl, &p, tool.radius - tool.cornerRadius,
                                                      tool.cornerRadius);
        double h = -1e9;
        Vec3d at{};
        int k = 0;
        const int r = contactTriangleShapePlain(t.v, pl, &p, &tool, false, &h, &at, &k);
        ASSERT_EQ(r == kContactFace, holds) << "type " << tool.type;
        if (holds && tool.type == kToolBall) {
          ASSERT_EQ(h, face);
        }
        ++(holds ? faces : others);
      }
    }
    EXPECT_GT(faces, 200) << "type " << tool.type;
    EXPECT_GT(others, 200) << "type " << tool.type;
  }
}

// The torus' face case worked out once, its touch then giving the contact
// test, yields the plain contact's outcome to the bit wherever the case
// holds: random triangles and level ones (the flat end over the face, where
// the facet entry reports the axis), offered from far below, from just
// below, at and just above the height the triangle gives, as a triangle and
// as a facet.
TEST(ContactPlainTest, TorusFaceTouchGivesThePlainOutcome) {
  std::vector<Tri3> tris = randomTriangles(808, 300);
  tris.push_back({{{-10, -10, 1}, {10, -10, 1}, {0, 10, 1}}});
  tris.push_back({{{-4, -3, -0.5}, {5, -2, -0.5}, {1, 6, -0.5}}});
  std::mt19937 rng(41);
  std::uniform_real_distribution<double> pos(-3.0, 3.0);
  int faces = 0, lower = 0;
  for (const Tri3& t : tris) {
    TrianglePlane pl;
    trianglePlaneOf(t.v[0], t.v[1], t.v[2], &pl);
    for (int n = 0; n < 8; ++n) {
      const Vec3d p{pos(rng), pos(rng), 100.0};
      TorusFaceTouch touch;
      if (!contactTorusFaceCase(t.v, pl, &p, kTorus.radius - kTorus.cornerRadius,
                                kTorus.cornerRadius, &touch)) {
        continue;
      }
      double own = -1e9;
      Vec3d at{};
      int k = 0;
      contactTriangleShapePlain(t.v, pl, &p, &kTorus, false, &own, &at, &k);
      for (const double offered :
           {-1e9, std::nextafter(own, -1e9), own, std::nextafter(own, 1e9)}) {
        for (const bool facetRule : {true, false}) {
          SCOPED_TRACE(testing::Message()
                       << "offered " << offered << (facetRule ? " facet" : " triangle"));
          double h1 = offered, h2 = offered;
          Vec3d c1{7, 7, 7}, c2{7, 7, 7};
          int k1 = -1, k2 = -1;
          const int r1 = contactTriangleShapePlain(t.v, pl, &p, &kTorus, facetRule, &h1, &c1, &k1);
          const int r2 = contactTorusFaceContact(touch, &p, &kTorus, facetRule, &h2, &c2, &k2);
          ASSERT_TRUE(sameAnswer(r1, h1, k1, c1, r2, h2, k2, c2));
          faces += r2 == kContactFace;
          lower += r2 == kContactNone;
        }
      }
    }
  }
  EXPECT_GT(faces, 200);
  EXPECT_GT(lower, 100);
}

}  // namespace
