// A link or macro path that crosses a ridge between its points is raised
// over it, on facet and triangle-list models alike, and measured against an
// exact oracle of the tool's admissible height; a path that clears the
// surface is left as it stands.

#include "links/fitted/surface_lift.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "links/fitted/tool_drops.h"
#include "model/contact/contact_settings.h"
#include "support/test_models.h"
#include "support/tool_heights.h"

namespace {

using testmodels::TestModel;

constexpr double kAllowed = 0.005;
// What the measure itself may be off by.
constexpr double kSlack = 0.002;

// A plate z 0 with a sharp ridge along y, 0.3 high and 0.6 wide at its foot.
std::vector<Tri> ridgeTris() {
  return testmodels::heightField([](double x, double) { return std::max(0.0, 0.3 - std::fabs(x)); },
                                 -6, 6, -6, 6, 40, 40);
}

struct Row {
  const char* name;
  int kind;  // kModelKindFacets or kModelKindTriangles
  ToolShape tool;
  double lift;  // height of the path above the plate's tool height
  bool raised;
};

void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

class SurfaceLift : public ::testing::TestWithParam<Row> {};

TEST_P(SurfaceLift, MovesAcrossARidgeAreRaisedOverItAndClearOnesStay) {
  const Row& row = GetParam();
  contactSettingsReset();
  TestModel model(ridgeTris(), row.kind, row.tool);
  model.buildGrid();
  model.model()->maxStep = 1;
  model.model()->minStep = 0.008;
  const tsupport::ToolHeights heights(ridgeTris(),
                                      tsupport::ToolEnd{row.tool.radius, row.tool.cornerRadius});
  // The tool's reference above its tip, from a drop on the plate.
  Vec3d probe{-5, 0, linkDropStartZ(model.model())};
  linkDropToolAt(model.model(), &probe, nullptr);
  const double reference = probe.z - heights.at(-5, 0);
  const double z = probe.z + row.lift;

  // Two moves on the plate's tool height across the ridge, with a point
  // the thinning left out between them.
  Pline* path = plineNew(4, 0);
  const PointStatus cut = pointStatusMake(kPointKindContact, kPointCut);
  const PointStatus dropped = pointStatusMake(kPointKindContact, kPointDropped);
  const std::vector<std::pair<Vec3d, PointStatus>> points = {
      {{-4, -1, z}, cut}, {{-2, -0.5, z}, dropped}, {{4, 1, z}, cut}, {{4, 3, z}, cut}};
  for (std::size_t i = 0; i < points.size(); ++i) {
    plineAppend(path, static_cast<double>(i), &points[i].first, points[i].second, nullptr, 0);
  }
  const std::vector<std::pair<Vec3d, PointStatus>> before = points;
  // The fixture shows the fault: unraised, the move across the ridge cuts.
  const Vec3d a{-4, -1, z - reference}, b{4, 1, z - reference};
  EXPECT_EQ(heights.move(a, b, 0.01).into > 0.1, row.raised);

  const int r = linkLiftOverSurface(path, model.model(), kAllowed, 10);
  ASSERT_EQ(r, row.raised ? kSurfaceLiftRaised : kSurfaceLiftUnchanged);
  if (!row.raised) {
    ASSERT_EQ(path->count, 4);
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(path->points[i].z, before[static_cast<std::size_t>(i)].first.z) << i;
    }
  }
  // Every emitted move, sampled finely, stays out of the part; nothing was
  // lowered, the ends stay, and the left-out point is kept as it was.
  ASSERT_GT(path->count, 4 - (row.raised ? 0 : 1));
  EXPECT_EQ(path->points[0].x, -4);
  EXPECT_EQ(path->points[path->count - 1].y, 3);
  EXPECT_EQ(pointStatusCode(path->status[1]), kPointDropped);
  Vec3d last{};
  bool haveLast = false;
  for (int i = 0; i < path->count; ++i) {
    EXPECT_GE(path->points[i].z, z - 1e-12) << i;
    if (pointStatusCode(path->status[i]) == kPointDropped) continue;
    Vec3d p = path->points[i];
    p.z -= reference;
    if (haveLast) {
      const tsupport::ToolHeights::Deviation d = heights.move(last, p, 0.01);
      EXPECT_LE(d.into, kAllowed + kSlack) << i;
    }
    last = p;
    haveLast = true;
  }
  plineFree(path);
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, SurfaceLift,
    ::testing::Values(
        Row{"facets_ball", kModelKindFacets, testmodels::ballTool(2), 0, true},
        Row{"facets_torus", kModelKindFacets, testmodels::torusTool(2, 0.5), 0, true},
        Row{"triangles_ball", kModelKindTriangles, testmodels::ballTool(2), 0, true},
        Row{"triangles_torus", kModelKindTriangles, testmodels::torusTool(2, 0.5), 0, true},
        Row{"facets_ball_clear", kModelKindFacets, testmodels::ballTool(2), 0.5, false},
        Row{"triangles_torus_clear", kModelKindTriangles, testmodels::torusTool(2, 0.5), 0.5,
            false}),
    [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

}  // namespace
