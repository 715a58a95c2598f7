#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "cycles/profile/output/level_output.h"
#include "geometry/curves/bezier_link.h"
#include "links/checks/holder_check.h"
#include "links/output/link_output.h"
#include "model/collision/holder_clearance.h"
#include "model/collision/holder_meshes.h"
#include "model/contact/contact_settings.h"
#include "support/link_trace.h"
#include "support/test_models.h"

namespace {

using testmodels::TestModel;

std::vector<std::string>& gTrace = tsupport::LinkTrace::lines();

constexpr PointStatus kCut = pointStatusMake(kPointKindContact, kPointCut);

struct Pt {
  double x, y;
  PointStatus status = kCut;
};

int count(const std::string& line) {
  return static_cast<int>(std::count(gTrace.begin(), gTrace.end(), line));
}

// A path through pts at height z with tag 1, kept in paths until the test
// ends.
Pline* makePath(const std::vector<Pt>& pts, double z, std::vector<Pline*>* paths) {
  Pline* p = plineNew(static_cast<int>(pts.size()), 0);
  for (size_t i = 0; i < pts.size(); ++i) {
    const Vec3d v{pts[i].x, pts[i].y, z};
    plineAppend(p, static_cast<double>(i), &v, pts[i].status, nullptr, 0);
  }
  p->tag = 1;
  paths->push_back(p);
  return p;
}

// A triangle list: the plate z = 0 and, when asked, boxes standing on it,
// under a ball of radius 2 (tool positions on the plate lie at z 2).
class TriangleLinkOutput : public ::testing::Test {
 protected:
  void SetUp() override {
    contactSettingsReset();
    trace_ = std::make_unique<tsupport::LinkTrace>();
    linkStateLoad();
    params_ = tsupport::straightMacroLinkParams(10);
  }
  void TearDown() override {
    linkStateLoad();
    trace_.reset();
    for (Pline* p : paths_) plineFree(p);
  }

  void build(const std::vector<std::vector<Tri>>& boxes = {}) {
    std::vector<Tri> tris =
        testmodels::heightField([](double, double) { return 0.0; }, -60, 60, -60, 60, 4, 4);
    for (const std::vector<Tri>& b : boxes) tris.insert(tris.end(), b.begin(), b.end());
    model_ = std::make_unique<TestModel>(tris, kModelKindTriangles, testmodels::ballTool(2));
    model_->buildGrid();
    model()->maxStep = 1;
    model()->minStep = 0.01;
    linkResetState(linkRunOutput());
  }

  ModelRec* model() { return model_->model(); }

  Pline* path(const std::vector<Pt>& pts, double z = 2) { return makePath(pts, z, &paths_); }

  int output(const std::vector<Pt>& pts, double z = 2) {
    return linkOutputPath(linkRunOutput(), path(pts, z), &params_, model());
  }
  int finish() { return linkFinishOutput(linkRunOutput(), &params_, model()); }

  std::unique_ptr<TestModel> model_;
  std::unique_ptr<tsupport::LinkTrace> trace_;
  LinkParams params_{};
  std::vector<Pline*> paths_;
};

// The pieces are 5 apart: near for every link mode but 0.
TEST_F(TriangleLinkOutput, LinkModeZeroLinksEveryPieceThroughThePlane) {
  struct Case {
    int pathLinkMode;
    double gap;
    int links;  // link contexts through the retract plane, the first one included
  };
  const Case cases[] = {{0, 5, 2}, {0, 0.5, 2}, {1, 5, 1}, {1, 0.5, 1}, {1, 15, 2}};
  for (const Case& c : cases) {
    build();
    params_.pathLinkMode = c.pathLinkMode;
    ASSERT_EQ(output({{-20, 0}, {-10, 0}, {0, 0}}), 1);
    ASSERT_EQ(output({{0, c.gap}, {-10, c.gap}}), 1);
    EXPECT_EQ(count("m101"), c.links) << c.pathLinkMode << " " << c.gap;
    EXPECT_EQ(count("m114"), 2 - c.links) << c.pathLinkMode << " " << c.gap;
    gTrace.clear();
  }
}

// A smooth link dips toward its middle; over the plate the tool's drop stays
// above that dip, so the link is refused by its height and the straight
// link is made.  A wall across the way refuses the straight link too, and
// the tool goes through the retract plane.
TEST_F(TriangleLinkOutput, ASmoothLinkRefusedFallsBackToStraightThenToThePlane) {
  const Vec3d last{0, 0, 2}, before{-10, 0, 2}, start{0, 5, 2}, after{-10, 5, 2};
  CurveRec* curve = curveLinkCreate(&last, &before, &start, &after, 1);
  ASSERT_NE(curve, nullptr);  // the smooth level has a curve to try
  curveFree(curve);
  struct Case {
    bool wall;
    const char* marker;  // the link's marker
  };
  for (const Case c : {Case{false, "m114"}, Case{true, "m101"}}) {
    if (c.wall) {
      build({testmodels::box({-30, 2, -1}, {30, 3, 6})});
    } else {
      build();
    }
    params_.pathLinkMode = 2;
    ASSERT_EQ(output({{-20, 0}, {-10, 0}, {0, 0}}), 1);
    gTrace.clear();
    ASSERT_EQ(output({{0, 5}, {-10, 5}}), 1);
    EXPECT_EQ(count(c.marker), 1) << c.wall;
    EXPECT_EQ(count("m113") + count("m114") + count("m101"), 1) << c.wall;
    if (c.wall) {
      // Over the wall, not through it.
      for (const std::string& t : gTrace) {
        double x = 0, y = 0, z = 0;
        if (std::sscanf(t.c_str(), "%*c %lf %lf %lf", &x, &y, &z) == 3 && y > 1 && y < 4) {
          EXPECT_GT(z, 6) << t;
        }
      }
    }
  }
}

// Largest |y| of the feed moves before the cut starts.
double approachWidth() {
  double w = 0;
  for (const std::string& t : gTrace) {
    if (t == "m115") break;
    double x = 0, y = 0, z = 0;
    if (std::sscanf(t.c_str(), "f %lf %lf %lf", &x, &y, &z) == 3) w = std::max(w, std::fabs(y));
  }
  return w;
}

// A helix approach at a path start beside a wall: its circle would touch
// the wall, so the approach ramps down along the path instead.
TEST_F(TriangleLinkOutput, AHelixWhoseCircleTouchesTheModelBecomesARamp) {
  for (const bool wall : {false, true}) {
    if (wall) {
      build({testmodels::box({4, -10, -1}, {10, 10, 10})});
    } else {
      build();
    }
    params_.macro.approachKind = 6;
    params_.macro.approachRadius = 2;
    params_.macro.plungeRadius = 3;
    params_.macro.approachPlungeAngle = 0.2;
    ASSERT_EQ(output({{0, 0}, {-10, 0}, {-20, 0}}), 1);
    if (wall) {
      EXPECT_LT(approachWidth(), 0.01);
    } else {
      EXPECT_GT(approachWidth(), 2.5);
    }
    gTrace.clear();
  }
}

// A pass that ends at the safety plane's height needs neither the last
// retract nor the move up; one that ends lower gets both.
TEST_F(TriangleLinkOutput, NoFinalMoveWhenTheToolStandsAtTheSafetyPlane) {
  for (const double z : {2.0, 100.0}) {
    build();
    params_.safetyPlane = 100;
    params_.macro.retractRadius = 5;
    ASSERT_EQ(output({{-20, 0}, {-10, 0}, {0, 0}}, z), 1);
    gTrace.clear();
    ASSERT_EQ(finish(), 0);
    const bool atPlane = z == 100.0;
    EXPECT_EQ(count("m112"), atPlane ? 0 : 1) << z;
    EXPECT_EQ(count("m101"), atPlane ? 0 : 1) << z;
    EXPECT_EQ(linkRunOutput().triangles.lastValid, 0) << z;
    EXPECT_EQ(linkRunOutput().triangles.pendingRetract, 0) << z;
    gTrace.clear();
  }
}

// A tool change asked for while a triangle list is machined is written
// once, in the next link through the retract plane, even when the pieces
// lie near each other.
TEST_F(TriangleLinkOutput, APendingToolChangeIsWrittenInThePlaneLink) {
  build();
  params_.maxLinkDistance = 100;
  ASSERT_EQ(output({{-20, 0}, {0, 0}}), 1);
  gTrace.clear();
  linkRunOutput().pendingTool = 5;
  ASSERT_EQ(output({{0, 5}, {-20, 5}}), 1);
  ASSERT_EQ(output({{-20, 10}, {0, 10}}), 1);
  ASSERT_EQ(count("T5"), 1);
  const auto change = std::find(gTrace.begin(), gTrace.end(), "T5");
  EXPECT_EQ(*(change - 1), "m121");
  EXPECT_EQ(count("m101"), 1);  // the third piece is near again
  EXPECT_EQ(linkRunOutput().pendingTool, -1);
}

// The two outputs keep their own states: a pass on a triangle list leaves
// the facet state as it was.  The installed reset starts a pass on both, so
// nothing of a pass broken off carries into the next one, and a triangle
// list's paths find their emitter.
TEST_F(TriangleLinkOutput, ItsStateIsItsOwnAndTheInstalledResetClearsIt) {
  build();
  const PathEmitters saved = pathOutputEmitters();
  linkInstallFacetEmitters();
  ASSERT_EQ(linkOutputPathByKind(model(), path({{-20, 0}, {-10, 0}}), &params_), 1);
  EXPECT_EQ(linkRunOutput().triangles.lastValid, 1);
  EXPECT_EQ(linkRunOutput().triangles.pendingRetract, 1);
  EXPECT_EQ(linkRunOutput().triangles.firstValid, 1);
  EXPECT_EQ(linkRunOutput().facets.lastValid, 0);
  EXPECT_EQ(linkRunOutput().facets.firstValid, 0);
  pathOutputEmitters().reset();
  EXPECT_EQ(linkRunOutput().triangles.lastValid, 0);
  EXPECT_EQ(linkRunOutput().triangles.pendingRetract, 0);
  EXPECT_EQ(linkRunOutput().triangles.firstValid, 0);
  EXPECT_EQ(linkRunOutput().triangles.connectionPending, 1);
  // A new pass starts with a first link beside its target, as after load.
  gTrace.clear();
  ASSERT_EQ(linkOutputPathByKind(model(), path({{30, 0}, {40, 0}}), &params_), 1);
  EXPECT_EQ(std::find(gTrace.begin(), gTrace.end(), "m112"), gTrace.end());
  EXPECT_EQ(pathOutputEmitters().finish(&params_, model()), 0);
  EXPECT_EQ(linkRunOutput().triangles.lastValid, 0);
  pathOutputSetEmitters(saved);
}

// A wall (x 10 to 20, 15 high) on a plate, machined with a ball of radius 3
// under a holder whose nose, 22 wide, starts 8 above the ball centre: on
// the plate the holder touches the wall wherever x > -1.
class TriangleLinkOutputHolder : public ::testing::Test {
 protected:
  void SetUp() override {
    contactSettingsReset();
    trace_ = std::make_unique<tsupport::LinkTrace>();
    linkStateLoad();
    holderFreeModels();
    ToolShape tool = testmodels::ballTool(3);
    tool.length = 6.0;
    tool.shankDiameter = 8.0;
    model_ = std::make_unique<TestModel>(testmodels::plateWithWall(60, 6, 10, 20, 15),
                                         kModelKindTriangles, tool);
    model_->buildGrid();
    model()->maxStep = 1;
    model()->minStep = 0.01;
    holderClearanceReset();
    HolderClearance c{};
    holderClearanceInit(&c, model_->tool(), 0.0, 10.0, 10.0, 12.0, 40.0, 20.0);
    holderClearanceAddHead(&c, 0.0, 60.0, 10.0, 80.0, 10.0);
    ASSERT_EQ(holderBuildDefault(model(), &c, holderClearanceMargin(), 0.0), 1);
    holderCheckReset();
    params_ = linkParamsDefaults();
    params_.holderCollisionData = reinterpret_cast<HeightGrid*>(&gridStandIn_);
    params_.holderCheck = 1;
    params_.macro.approachKind = 0;
    params_.macro.retractKind = 0;
    params_.macro.approachDistance = 0;
    params_.macro.retractDistance = 0;
    linkResetState(linkRunOutput());
  }
  void TearDown() override {
    linkStateLoad();
    trace_.reset();
    for (Pline* p : paths_) plineFree(p);
    holderFreeModels();
    holderCheckReset();
    holderClearanceReset();
    contactSettingsReset();
  }

  ModelRec* model() { return model_->model(); }

  Pline* path(const std::vector<Pt>& pts, double z = 3) { return makePath(pts, z, &paths_); }

  std::unique_ptr<TestModel> model_;
  std::unique_ptr<tsupport::LinkTrace> trace_;
  LinkParams params_{};
  std::vector<Pline*> paths_;
  int gridStandIn_ = 0;
};

// The lift of a plane link checks the holder without its reduction, and
// leaves the switch off again: a later collision-free check reduces its path.
TEST_F(TriangleLinkOutputHolder, ThePlaneLiftLeavesTheHolderReductionOn) {
  params_.linkMode = 2;
  params_.pathLinkMode = 0;
  ASSERT_EQ(linkOutputPath(linkRunOutput(), path({{-50, -20}, {-40, -20}}), &params_, model()), 1);
  ASSERT_EQ(linkOutputPath(linkRunOutput(), path({{-50, 20}, {-40, 20}}), &params_, model()), 1);
  ASSERT_EQ(count("m101"), 2);
  LinkParams check = params_;
  check.stepMax = 10.0;
  check.stepMin = 0.01;
  Pline* line = plineNew(11, 0);
  for (int i = 0; i <= 10; ++i) {
    const Vec3d v{-40.0 + i, -30, 3};
    plineAppend(line, i, &v, kCut, nullptr, 0);
  }
  paths_.push_back(line);
  ASSERT_EQ(holderCheckPath(model(), &check, line, 4, 0), 1);
  bool reduced = false;
  for (int i = 0; i < line->count; ++i) reduced = reduced || pointStatusCode(line->status[i]) == 3;
  EXPECT_TRUE(reduced);
}

// A retract arc at the wall collides with the holder over its whole length:
// the holder check leaves nothing of it, and nothing of it is sent.
TEST_F(TriangleLinkOutputHolder, AMacroTheHolderCheckEmptiesEmitsNothing) {
  params_.macro.retractKind = 1;
  params_.macro.retractRadius = 2;
  ASSERT_EQ(linkOutputPath(linkRunOutput(), path({{-10, 0}, {0, 0}, {2, 0}}), &params_, model()),
            1);
  gTrace.clear();
  ASSERT_EQ(linkFinishOutput(linkRunOutput(), &params_, model()), 0);
  EXPECT_EQ(count("m112"), 0);
  EXPECT_EQ(std::vector<std::string>(gTrace.begin(), gTrace.begin() + 2),
            (std::vector<std::string>{"path-", "m101"}));
  // The move up starts where the cut ended.
  EXPECT_EQ(gTrace[2], "r 2.00 0.00 100.00");
}

}  // namespace
