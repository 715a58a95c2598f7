// A tool dropped on surfaces of facets whose heights are known in closed
// form (a tilted plane, a roof, a groove, a step), and single cases of the
// facet entry.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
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
using contact_oracles_test::makeTool;
using contact_oracles_test::plainContext;
using contact_oracles_test::taperContext;

// ---- Closed-form surfaces ------------------------------------------------------------

using Surface = std::vector<Facet>;

// Quads of a 1 x 1 grid over [x0, x1] x [-12, 12] on z(x, y), every other
// one stored as two triangle facets (fourth vertex repeating the third).
void addGrid(Surface* s, double x0, double x1, const std::function<double(double, double)>& z) {
  // The 1e-9 margin keeps a rounding error in the loop from adding one more column or row of
  // quads.
  for (double x = x0; x < x1 - 1e-9; x += 1.0) {
    for (double y = -12.0; y < 12.0 - 1e-9; y += 1.0) {
      const Vec3d a{x, y, z(x, y)}, b{x + 1, y, z(x + 1, y)}, c{x + 1, y + 1, z(x + 1, y + 1)},
          d{x, y + 1, z(x, y + 1)};
      // The checkerboard parity mixes four-vertex quads with pairs of triangles split along the
      // a-c diagonal, so both facet forms meet along shared edges.
      if ((static_cast<int>(std::floor(x + y)) & 1) == 0) {
        s->push_back(facetOf(a, b, c, d));
      } else {
        s->push_back(facetOf(a, b, c, c));
        s->push_back(facetOf(a, c, d, d));
      }
    }
  }
}

struct DropResult {
  // Starts far below every surface, so the first contact always raises it.
  double height = -1e9;
  Vec3d contact{};
  int kind = 0;
  int result = 0;
};

DropResult dropOn(const Surface& s, const ContactContext& ctx, const ToolShape& tool, double px,
                  double py) {
  // The same height, contact and kind go to every facet call, and result keeps the largest code
  // returned. The expected heights in the tests are the highest contact over the whole surface.
  DropResult d;
  // z = 100 is above every surface used here; the tilted plane peaks at 8.4 at the grid corner.
  const Vec3d p{px, py, 100.0};
  for (const Facet& f : s) {
    const int r = contactFacetShape(&ctx, f.v, &p, &tool, &d.height, &d.contact, &d.kind);
    d.result = std::max(d.result, r);
  }
  return d;
}

constexpr double kS = 0.5;  // slope of the tilted surfaces
// On a slope s, a sphere of radius r touching the surface has its centre r·sqrt(1 + s²) above it
// vertically. The tilted plane's gradient (0.3, 0.4) also has length 0.5, so kRoot applies there
// too.
const double kRoot = std::sqrt(1.0 + kS * kS);

Surface tiltedPlane() {
  Surface s;
  addGrid(&s, -12.0, 12.0, [](double x, double y) { return 0.3 * x + 0.4 * y; });
  return s;
}
Surface roof() {
  Surface s;
  addGrid(&s, -12.0, 12.0, [](double x, double) { return 5.0 - kS * std::fabs(x); });
  return s;
}
Surface vGroove() {
  Surface s;
  addGrid(&s, -12.0, 12.0, [](double x, double) { return kS * std::fabs(x); });
  return s;
}
constexpr double kStep = 2.0;
Surface step() {
  Surface s;
  addGrid(&s, -12.0, 0.0, [](double, double) { return 0.0; });
  addGrid(&s, 0.0, 12.0, [](double, double) { return kStep; });
  for (double y = -12.0; y < 12.0 - 1e-9; y += 1.0) {  // the wall
    s.push_back(facetOf({0, y, 0}, {0, y + 1, 0}, {0, y + 1, kStep}, {0, y, kStep}));
  }
  return s;
}

struct ClosedFormRow {
  const char* name;
  std::function<Surface()> surface;
  ToolShape tool;
  std::function<double(double x, double y)> expected;
};

class ClosedFormTest : public ::testing::TestWithParam<ClosedFormRow> {};

TEST_P(ClosedFormTest, HeightsAlongALine) {
  const ClosedFormRow& row = GetParam();
  const Surface s = row.surface();
  // Only a tool with taperOn set gets a context with its cone; the others are dropped without a
  // taper.
  const ContactContext ctx = row.tool.taperOn ? taperContext(row.tool) : plainContext();
  // Each height must match the closed form to within 1e-9, and every drop must report a positive
  // contact kind.
  for (double x = -6.0; x <= 6.0; x += 0.37) {
    for (double y : {0.3, -2.45}) {
      const DropResult d = dropOn(s, ctx, row.tool, x, y);
      EXPECT_NEAR(d.height, row.expected(x, y), 1e-9) << "at " << x << ", " << y;
      EXPECT_GT(d.kind, 0);
    }
  }
}

double roofBall(double x, double) {
  const double e = std::fabs(x);
  // Near the ridge, the radius-2 ball rests on the ridge line itself. Past 2·kS/kRoot (about
  // 0.894), its point of contact has moved onto the slope, and the height follows the slope plus
  // 2·kRoot.
  if (e < 2.0 * kS / kRoot) return 5.0 + std::sqrt(4.0 - e * e);
  return 5.0 - kS * e + 2.0 * kRoot;
}
double roofFlat(double x, double) {
  const double e = std::fabs(x);
  // While the ridge lies under the flat bottom (within 2), the tool sits at the ridge height of 5;
  // beyond that, the rim touches the slope at e - 2 from the ridge.
  return e <= 2.0 ? 5.0 : 5.0 - kS * (e - 2.0);
}
double roofTorus(double x, double) {
  const double e = std::fabs(x);
  if (e <= 2.0) return 6.0;
  // Like the ball, but measured from the flat bottom's edge at 2 and using the corner arc of
  // radius 1.
  if (e - 2.0 < kS / kRoot) return 5.0 + std::sqrt(1.0 - (e - 2.0) * (e - 2.0));
  return 5.0 - kS * (e - 2.0) + kRoot;
}
double stepBall(double x, double) {
  if (x >= 0.0) return kStep + 2.0;
  const double e = -x;
  // Left of the wall, the ball touches the wall's top edge while it is within 2; otherwise it
  // rests on the lower floor at height 2.
  return e < 2.0 ? std::max(2.0, kStep + std::sqrt(4.0 - e * e)) : 2.0;
}
double stepFlat(double x, double) { return (x >= 0.0 || -x <= 2.0) ? kStep : 0.0; }
double stepTorus(double x, double) {
  const double e = -x;
  if (x >= 0.0 || e <= 2.0) return kStep + 1.0;
  // Within 2 the flat bottom reaches over the edge. Between 2 and 3 the corner arc of radius 1
  // touches the edge. Further out, the tool rests on the floor.
  if (e < 3.0) return std::max(1.0, kStep + std::sqrt(1.0 - (e - 2.0) * (e - 2.0)));
  return 1.0;
}
// A tapered ball beside the wall: the ball up to the taper's inner radius,
// then the taper's side, touch the wall's top edge.
double stepTaperBall(double x, double) {
  ToolCone cone;
  toolConeFromTool(&kTaperBall, &cone);
  if (x >= 0.0) return kStep + 2.0;
  const double e = -x;
  if (e <= cone.innerRadius) return std::max(2.0, kStep + std::sqrt(4.0 - e * e));
  if (e < cone.outerRadius) {
    // This is the height of the cone's side at distance e, interpolated from (innerRadius, innerZ)
    // to (outerRadius, outerZ). Touching the edge at kStep puts the tool's height at kStep minus
    // that side height.
    const double side = cone.innerZ + (cone.outerZ - cone.innerZ) * (e - cone.innerRadius) /
                                          (cone.outerRadius - cone.innerRadius);
    return std::max(2.0, kStep - side);
  }
  return 2.0;
}

INSTANTIATE_TEST_SUITE_P(
    Surfaces, ClosedFormTest,
    ::testing::Values(
        ClosedFormRow{"tilted_ball", tiltedPlane, kBall,
                      [](double x, double y) { return 0.3 * x + 0.4 * y + 2.0 * kRoot; }},
        ClosedFormRow{"tilted_flat", tiltedPlane, kFlat,
                      [](double x, double y) { return 0.3 * x + 0.4 * y + 2.0 * kS; }},
        ClosedFormRow{"tilted_torus", tiltedPlane, kTorus,
                      [](double x, double y) { return 0.3 * x + 0.4 * y + 2.0 * kS + kRoot; }},
        ClosedFormRow{"roof_ball", roof, kBall, roofBall},
        ClosedFormRow{"roof_flat", roof, kFlat, roofFlat},
        ClosedFormRow{"roof_torus", roof, kTorus, roofTorus},
        ClosedFormRow{"groove_ball", vGroove, kBall,
                      [](double x, double) { return kS * std::fabs(x) + 2.0 * kRoot; }},
        ClosedFormRow{"groove_flat", vGroove, kFlat,
                      [](double x, double) { return kS * (std::fabs(x) + 2.0); }},
        ClosedFormRow{"groove_torus", vGroove, kTorus,
                      [](double x, double) { return kS * (std::fabs(x) + 2.0) + kRoot; }},
        ClosedFormRow{"step_ball", step, kBall, stepBall},
        ClosedFormRow{"step_flat", step, kFlat, stepFlat},
        ClosedFormRow{"step_torus", step, kTorus, stepTorus},
        ClosedFormRow{"step_tapered_ball", step, kTaperBall, stepTaperBall}),
    [](const ::testing::TestParamInfo<ClosedFormRow>& info) {
      return std::string(info.param.name);
    });

TEST(ContactFacetTest, FlatOnALevelQuadTouchesWithItsFlatEnd) {
  Surface s;
  addGrid(&s, -3.0, 3.0, [](double, double) { return 1.0; });
  const DropResult d = dropOn(s, plainContext(), kFlat, 0.25, 0.4);
  EXPECT_EQ(d.result, kContactFace);
  EXPECT_EQ(d.height, 1.0);
  EXPECT_GT(d.kind, 0);
}

// With the taper on, a contact of the taper alone is a contact like any
// other: its kind is 1 and its point lies on the wall's edge.
TEST(ContactFacetTest, TaperAloneBesideAWallReportsKindAndContact) {
  ToolCone cone;
  toolConeFromTool(&kTaperBall, &cone);
  // Halfway between the ball radius and the cone's outer radius, only the taper's side can reach
  // the wall at x = 0.
  const double e = 0.5 * (kTaperBall.radius + cone.outerRadius);
  const Facet wall = facetOf({0, -5, -10}, {0, 5, -10}, {0, 5, kStep}, {0, -5, kStep});
  const ContactContext ctx = taperContext(kTaperBall);
  const Vec3d p{-e, 0.3, 100.0};
  double h = -1e9;
  Vec3d c{};
  int kind = 0;
  EXPECT_EQ(contactFacetShape(&ctx, wall.v, &p, &kTaperBall, &h, &c, &kind), kContactEdge);
  const double side = cone.innerZ + (cone.outerZ - cone.innerZ) * (e - cone.innerRadius) /
                                        (cone.outerRadius - cone.innerRadius);
  EXPECT_NEAR(h, kStep - side, 1e-9);
  EXPECT_EQ(kind, kContactKindRim);
  // The contact point is on the wall's top edge, at the drop point's y.
  EXPECT_NEAR(c.x, 0.0, 1e-12);
  EXPECT_NEAR(c.y, 0.3, 1e-9);
  EXPECT_NEAR(c.z, kStep, 1e-12);

  // The same through the triangle entry: the cone's result.
  const double tri[9] = {0, -5, -10, 0, 5, kStep, 0, -5, kStep};
  double h2 = -1e9;
  int kind2 = 0;
  EXPECT_EQ(contactTriangleShape(&ctx, tri, &p, &kTaperBall, &h2, &c, &kind2), kContactEdge);
  EXPECT_NEAR(h2, h, 1e-12);
  EXPECT_EQ(kind2, kContactKindRim);
  // Without the taper the wall is out of reach.
  const ContactContext plain = plainContext();
  double h3 = -1e9;
  EXPECT_EQ(contactFacetShape(&plain, wall.v, &p, &kTaperBall, &h3, &c, &kind), kContactNone);
}

TEST(ContactFacetTest, UnknownToolTypeTouchesNothing) {
  const Facet f = facetOf({-5, -5, 0}, {5, -5, 0}, {5, 5, 0}, {-5, 5, 0});
  // Type 4 is not a tool type the contact code handles.
  ToolShape tool = makeTool(4, 2.0, 0.5);
  const ContactContext ctx = plainContext();
  const Vec3d p{0, 0, 100};
  double h = -1e9;
  // Sentinel outputs show that neither entry writes height, contact or kind when it reports no
  // contact.
  Vec3d c{7, 7, 7};
  int kind = 9;
  EXPECT_EQ(contactFacetShape(&ctx, f.v, &p, &tool, &h, &c, &kind), 0);
  const double tri[9] = {-5, -5, 0, 5, -5, 0, 0, 5, 0};
  EXPECT_EQ(contactTriangleShape(&ctx, tri, &p, &tool, &h, &c, &kind), 0);
  EXPECT_EQ(h, -1e9);
  EXPECT_EQ(kind, 9);
  EXPECT_EQ(c.x, 7);
}

TEST(ContactFacetTest, ConeFrustumToolTouchesWithItsSideAndRim) {
  // Type 10: frustum from radius 2 at the tool length 6 to the shank radius 4
  // at 6 + 3.
  ToolShape tool = makeTool(kToolConeFrustum, 2.0, 0.0);
  tool.shankDiameter = 8.0;
  tool.taperLength = 3.0;
  // A vertical face at x = 3 whose top edge lies at z = 0, one unit outside the frustum's small
  // radius.
  const Facet edge = facetOf({3, -5, 0}, {3, 5, 0}, {3, 5, -10}, {3, -5, -10});
  const ContactContext ctx = plainContext();
  const Vec3d p{0, 0, 100};
  double h = -1e9;
  Vec3d c{};
  int kind = 0;
  EXPECT_EQ(contactFacetShape(&ctx, edge.v, &p, &tool, &h, &c, &kind), kContactEdge);
  // The side at 3 from the axis lies 6 + 3 * (3 - 2) / (4 - 2) above the centre.
  EXPECT_NEAR(h, -7.5, 1e-12);
  EXPECT_EQ(kind, kContactKindRim);
}

}  // namespace
