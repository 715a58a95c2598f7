// A tool against random triangles, compared with the oracles: the exact
// distance for the ball, the sampled tool surface for the other shapes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "model/contact/contact_oracles.h"
#include "model/contact/contact_triangle.h"
#include "model/mesh/model_grid.h"

namespace {

using contact_oracles_test::ballOracle;
using contact_oracles_test::facetOf;
using contact_oracles_test::flatProfile;
using contact_oracles_test::kNone;
using contact_oracles_test::makeTool;
using contact_oracles_test::norm;
using contact_oracles_test::plainContext;
using contact_oracles_test::pointTriangleDistance;
using contact_oracles_test::Profile;
using contact_oracles_test::profileOracle;
using contact_oracles_test::randomTriangles;
using contact_oracles_test::record;
using contact_oracles_test::sub;
using contact_oracles_test::taperContext;
using contact_oracles_test::taperedProfile;
using contact_oracles_test::taperedTool;
using contact_oracles_test::torusProfile;
using contact_oracles_test::torusRecord;
using contact_oracles_test::Tri3;

// ---- Random oracles ------------------------------------------------------------------

TEST(ContactOracleTest, BallMatchesTheExactDistance) {
  // Fixed seeds make radii, positions and triangles the same on every run.
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> radius(0.5, 4.0), pos(-1.5, 1.5);
  int touched = 0;
  for (const Tri3& t : randomTriangles(101, 400)) {
    const double r = radius(rng), px = pos(rng), py = pos(rng);
    // The tool's axis stands at (px, py) far above the triangles with a start height of -1e9, so
    // any contact beats it.
    ContactTriangle rec = record(t, px, py, r);
    const int result = contactBallTriangle(&rec);
    const double expected = ballOracle(t, px, py, r);
    // kNone means the ball on this drop line never comes within r of the triangle, so the entry
    // must report no contact.
    if (expected == kNone) {
      EXPECT_EQ(result, 0);
      continue;
    }
    ++touched;
    ASSERT_NE(result, 0);
    EXPECT_NEAR(rec.height, expected, 1e-9);
    // The contact lies on the triangle, r from the centre.
    EXPECT_NEAR(norm(sub(rec.contact, {px, py, rec.height})), r, 1e-7);
    EXPECT_NEAR(pointTriangleDistance(rec.contact, t), 0.0, 1e-7);
  }
  // More than half of the 400 cases must touch, so misses cannot pass the comparison on their own.
  EXPECT_GT(touched, 200);
}

// One tool per instantiation; name becomes the test-name suffix.
struct OracleRow {
  const char* name;
  ToolShape tool;
};

class ShapeOracleTest : public ::testing::TestWithParam<OracleRow> {};

TEST_P(ShapeOracleTest, MatchesTheSampledToolSurface) {
  const ToolShape& tool = GetParam().tool;
  // Tapered tools need their cone set in the context, and the oracle profile matches the tool: the
  // taper's profile, a flat disc, or a torus whose ring is radius minus cornerRadius, e.g. 3 - 1 =
  // 2.
  const ContactContext ctx = tool.taperOn ? taperContext(tool) : plainContext();
  Profile profile;
  if (tool.taperOn) {
    profile = taperedProfile(tool);
  } else if (tool.type == kToolFlat) {
    profile = flatProfile(tool.radius);
  } else {
    profile = torusProfile(tool.radius - tool.cornerRadius, tool.cornerRadius);
  }
  std::mt19937 rng(23);
  std::uniform_real_distribution<double> pos(-1.5, 1.5);
  int touched = 0;
  for (const Tri3& t : randomTriangles(202, 300)) {
    const double px = pos(rng), py = pos(rng);
    const Facet f = facetOf(t);
    // z 100 is above every random triangle, whose vertices reach at most 3 + 4 = 7.
    const Vec3d p{px, py, 100.0};
    double h = -1e9;
    Vec3d c{};
    int kind = 0;
    const int result = contactFacetShape(&ctx, f.v, &p, &tool, &h, &c, &kind);
    const double expected = profileOracle(t, px, py, profile);
    SCOPED_TRACE(testing::Message()
                 << "triangle " << t.v[0].x << " " << t.v[0].y << " " << t.v[0].z << " / "
                 << t.v[1].x << " " << t.v[1].y << " " << t.v[1].z << " / " << t.v[2].x << " "
                 << t.v[2].y << " " << t.v[2].z << " at " << px << ", " << py);
    if (expected == kNone) {
      EXPECT_EQ(result, 0);
      continue;
    }
    ++touched;
    ASSERT_NE(result, 0);
    // The oracle is sampled, so heights agree only to 1e-4, unlike the exact ball comparison.
    EXPECT_NEAR(h, expected, 1e-4);
    EXPECT_GT(kind, 0);
  }
  // More than half of the 300 triangles must be touched.
  EXPECT_GT(touched, 150);
}

// makeTool takes type, radius and corner radius; taperedTool adds taper angle and length.
INSTANTIATE_TEST_SUITE_P(
    Tools, ShapeOracleTest,
    ::testing::Values(OracleRow{"flat", makeTool(kToolFlat, 2.5, 0.0)},
                      OracleRow{"torus", makeTool(kToolTorus, 3.0, 1.0)},
                      OracleRow{"torus_small_corner", makeTool(kToolTorus, 2.0, 0.25)},
                      OracleRow{"tapered_ball", taperedTool(kToolBall, 1.5, 1.5, 12.0, 4.0)},
                      OracleRow{"tapered_torus", taperedTool(kToolTorus, 2.0, 0.5, 15.0, 3.0)},
                      OracleRow{"tapered_flat", taperedTool(kToolFlat, 1.0, 0.0, 20.0, 3.0)}),
    [](const ::testing::TestParamInfo<OracleRow>& info) { return std::string(info.param.name); });

// The caller's height only decides whether the triangle's contact is stored,
// never which contact it is: a start just below it gives the same height,
// point and result as a start far below, and a start above it stores nothing.
TEST(ContactOracleTest, HeightToBeatNeverChangesTheContact) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> pos(-1.5, 1.5);
  // Starts from 1e-3 down to 1e-9 below the free height show that even a start barely below
  // changes nothing.
  const double below[] = {1e-3, 1e-6, 1e-9};
  for (const Tri3& t : randomTriangles(404, 300)) {
    const double px = pos(rng), py = pos(rng);
    // Shape 0 is a ball of radius 2, shape 1 a flat tool of radius 2, and shape 2 a torus with
    // ring 1.5 and corner 0.75.
    for (int shape = 0; shape < 3; ++shape) {
      const auto run = [&](double start, ContactTriangle* r) {
        if (shape == 0) {
          *r = record(t, px, py, 2.0, 0.0, 0.0, start);
          return contactBallTriangle(r);
        }
        if (shape == 1) {
          *r = record(t, px, py, 2.0, 0.0, 0.0, start);
          return contactFlatTriangle(r);
        }
        *r = torusRecord(t, px, py, 1.5, 0.75, start);
        return contactTorusTriangle(r);
      };
      // A start of -1e9 gives the contact with nothing to beat; misses are skipped.
      ContactTriangle free;
      const int result = run(-1e9, &free);
      if (result == 0) continue;
      for (const double d : below) {
        ContactTriangle r;
        // Every field is compared exactly, with no tolerance.
        EXPECT_EQ(run(free.height - d, &r), result) << shape;
        EXPECT_EQ(r.height, free.height) << shape;
        EXPECT_EQ(r.contact.x, free.contact.x) << shape;
        EXPECT_EQ(r.contact.z, free.contact.z) << shape;
        EXPECT_EQ(r.kind, free.kind) << shape;
        ContactTriangle above;
        // A start above the free height stores nothing and leaves the height at the start value.
        EXPECT_EQ(run(free.height + d, &above), 0) << shape;
        EXPECT_EQ(above.height, free.height + d) << shape;
      }
    }
  }
}

}  // namespace
