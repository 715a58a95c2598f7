/*
 * Tests building flow paths along guide curves and the whole flow operation. The fixture swaps the
 * path output for captureEmit, which records each path's points and the tool's radius and shank in
 * gEmitted, and restores the output, the contact settings and the break hook afterwards.
 * plateProfiles supplies cross profiles over a flat plate so that path positions can be checked
 * exactly. The tests cover paths at the stepover, one way, alternating and spiral, stopping and
 * failing output, refining gaps and dropping close parameters, and flowAlongPaths on open, closed
 * and zero-length guides.
 */
#include "cycles/profile/infeeds/flow_paths.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "base/messages/messages.h"
#include "cycles/profile/infeeds/stepover_place.h"
#include "cycles/profile/output/level_output.h"
#include "cycles/profile/sync_profiles/cross_profiles.h"
#include "model/contact/contact_settings.h"
#include "support/flow_guides.h"
#include "support/message_capture.h"
#include "support/temp_dir.h"
#include "support/test_models.h"
#include "support/test_plines.h"

namespace {

using testmodels::TestModel;
using tsupport::PlinePtr;

// The ball radius, also used as the profiles' z so that the ball rests on the plate.
constexpr double kBall = 2.0;

// What the link output saw of one path.
struct Emitted {
  std::vector<Vec3d> points;
  double radius;
  double shank;
};
// Global because the emitter signature has no place for test data; cleared in SetUp and before
// each row that emits.
std::vector<Emitted> gEmitted;

// Records the tool as it is at output time, so the tests can check that paths leave with the job's
// own tool; returning 0 lets the level go on, while a negative value such as -3 fails it.
int captureEmit(Pline* path, LinkParams*, ModelRec* model) {
  Emitted e{{}, model->tool->radius, model->tool->shankDiameter};
  for (int i = 0; i < path->count; ++i) e.points.push_back(path->points[i]);
  gEmitted.push_back(e);
  return 0;
}

class FlowPathsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    contactSettingsReset();
    gEmitted.clear();
    PathEmitters e;
    e.facets = captureEmit;
    // The previous emitters are kept and restored in TearDown, so later tests see the real output.
    saved_ = pathOutputSetEmitters(e);
    params_ = linkParamsDefaults();
    params_.holderCheck = 0;
  }
  void TearDown() override {
    pathOutputSetEmitters(saved_);
    contactSettingsReset();
    // Cleared here as well, so a test that fails while stopAlways is set does not stop the tests
    // after it.
    cycSetBreakHook(nullptr);
  }
  PathEmitters saved_;
  LinkParams params_{};
};

struct LayerSetFree {
  void operator()(PlineLayerSet* set) const { plineLayerSetFree(set); }
};
using LayerSetPtr = std::unique_ptr<PlineLayerSet, LayerSetFree>;

// Cross profiles over a plate: straight lines from y 0 to y 10 at the layer
// positions x = 0 .. 20, the ball resting on the plate (z = 2), parameters
// their arc length.
LayerSetPtr plateProfiles() {
  LayerSetPtr cross(plineLayerSetNew(20.0, 1.0, kFlowLayerCapacity, 0, 0.0, 1.0));
  // Each layer gets 21 points, 0.5 apart from y 0 to 10, with each point's parameter equal to its
  // y, so every profile is 10 long.
  for (int k = 0; k < cross->used; ++k) {
    PlineLayer& layer = cross->layers[k];
    for (int j = 0; j <= 20; ++j) {
      const Vec3d p{layer.position, 0.5 * j, kBall};
      plineAppend(layer.line, 0.5 * j, &p, pointStatusMake(kPointKindContact, kPointCut), &p, 1);
    }
    layer.length = 10.0;
  }
  return cross;
}

TEST_F(FlowPathsTest, PathsRunAlongTheGuidesAtTheStepover) {
  TestModel tm(testmodels::tiltedPlane(0.0, 30.0, 6), kModelKindFacets,
               testmodels::ballTool(kBall));
  tm.model()->tool->shankDiameter = 6.0;
  LayerSetPtr cross = plateProfiles();
  struct Row {
    const char* name;
    int alternate;
  };
  for (const Row row : {Row{"one way", 0}, Row{"alternating", 1}}) {
    gEmitted.clear();
    FlowPathsSetup setup;
    setup.alternate = row.alternate;
    setup.length = 20.0;
    setup.stepover = 2.5;
    ASSERT_EQ(flowPathsFromProfiles(cross.get(), setup, &params_, tm.model()), 1) << row.name;
    // 10 / 2.5 = 4 steps, an even count: 6 paths, 2 apart.
    ASSERT_EQ(gEmitted.size(), 6u) << row.name;
    for (std::size_t k = 0; k < gEmitted.size(); ++k) {
      const Emitted& e = gEmitted[k];
      ASSERT_GE(e.points.size(), 2u);
      // In alternating mode every odd path runs from x 20 back to 0.
      const bool backward = row.alternate != 0 && k % 2 == 1;
      EXPECT_NEAR(e.points.front().x, backward ? 20.0 : 0.0, 1e-9) << row.name << " path " << k;
      EXPECT_NEAR(e.points.back().x, backward ? 0.0 : 20.0, 1e-9) << row.name << " path " << k;
      // Path k lies at y 2k, from 0 for the first to 10 for the sixth.
      for (const Vec3d& p : e.points) EXPECT_NEAR(p.y, 2.0 * k, 1e-9) << row.name << " path " << k;
      // Output with the job's own tool: links dropped with a thinner one
      // would run into the part.
      EXPECT_EQ(e.radius, kBall);
      EXPECT_EQ(e.shank, 6.0);
    }
  }
  // The model's tool must come out of the run unchanged.
  EXPECT_EQ(tm.model()->tool->radius, kBall);
  EXPECT_EQ(tm.model()->tool->shankDiameter, 6.0);
}

TEST_F(FlowPathsTest, SpiralPathsWindFromOneLayerToTheNext) {
  TestModel tm(testmodels::tiltedPlane(0.0, 30.0, 6), kModelKindFacets,
               testmodels::ballTool(kBall));
  LayerSetPtr cross = plateProfiles();
  FlowPathsSetup setup;
  setup.spiral = 1;
  setup.length = 20.0;
  setup.stepover = 2.5;
  ASSERT_EQ(flowPathsFromProfiles(cross.get(), setup, &params_, tm.model()), 1);
  // One more layer at the end (a second one at 10); every later path runs
  // from the place of the layer before it to its own over the guide length.
  const double places[] = {0, 2, 4, 6, 8, 10, 10};
  ASSERT_EQ(gEmitted.size(), 7u);
  for (std::size_t k = 1; k < gEmitted.size(); ++k) {
    for (const Vec3d& p : gEmitted[k].points) {
      // g is the fraction of the guide length of 20; y moves linearly from the previous layer's
      // place to this one's, so path 3 runs from y 4 at x 0 to y 6 at x 20, as checked below.
      const double g = p.x / 20.0;
      EXPECT_NEAR(p.y, (1.0 - g) * places[k - 1] + g * places[k], 1e-9) << "path " << k;
    }
  }
  EXPECT_NEAR(gEmitted[3].points.front().y, 4.0, 1e-9);
  EXPECT_NEAR(gEmitted[3].points.back().y, 6.0, 1e-9);
}

// A nonzero result from the break hook asks the run to stop.
int stopAlways() { return 1; }

TEST_F(FlowPathsTest, AStopOrAFailedOutputEndsTheLevel) {
  TestModel tm(testmodels::tiltedPlane(0.0, 30.0, 6), kModelKindFacets,
               testmodels::ballTool(kBall));
  LayerSetPtr cross = plateProfiles();
  FlowPathsSetup setup;
  setup.length = 20.0;
  setup.stepover = 2.5;
  cycSetBreakHook(stopAlways);
  // Stopping gives -2, before any path reaches the output.
  EXPECT_EQ(flowPathsFromProfiles(cross.get(), setup, &params_, tm.model()), -2);
  EXPECT_TRUE(gEmitted.empty());
  cycSetBreakHook(nullptr);
  // An output that fails fails the level, with the tool as it was.
  PathEmitters failing;
  failing.facets = [](Pline*, LinkParams*, ModelRec*) { return -3; };
  pathOutputSetEmitters(failing);
  // The emitter's -3 is not passed on: the level reports -1.
  EXPECT_EQ(flowPathsFromProfiles(cross.get(), setup, &params_, tm.model()), -1);
  EXPECT_EQ(tm.model()->tool->radius, kBall);
}

TEST_F(FlowPathsTest, RefineUntilNoGapIsLongerThanTwiceTheSpacing) {
  TestModel tm(testmodels::tiltedPlane(10.0, 30.0, 6), kModelKindFacets,
               testmodels::ballTool(kBall));
  // Two points 10 apart up the slope, and one closer than the tolerance
  // (0.008) to the second.
  std::vector<Vec3d> pts = {{0.0, 0.0, 0.0}, {10.0, 0.0, 0.0}, {10.004, 0.0, 0.0}};
  // Each point is dropped onto the tilted plane so its z lies on the surface.
  for (Vec3d& p : pts) dropToolAtPoint(tm.model(), &p);
  PlinePtr path = tsupport::plineThrough(pts, {}, 1);
  ASSERT_EQ(flowLayerPathRefine(path.get(), tm.model(), 1.0), 1);
  // The slope's 10.15 in halves down to 8 gaps of 1.27.
  ASSERT_EQ(path->count, 10);
  for (int i = 1; i < path->count; ++i) {
    const Vec3d& p = path->points[i];
    Vec3d dropped{p.x, p.y, 0.0};
    dropToolAtPoint(tm.model(), &dropped);
    // Inserted points are dropped onto the model again, not just interpolated between their
    // neighbours.
    EXPECT_NEAR(p.z, dropped.z, 1e-9) << i;
    EXPECT_GT(path->params[i], path->params[i - 1]) << i;
    if (i < 9) {
      EXPECT_NEAR(p.x - path->points[i - 1].x, 1.25, 1e-9) << i;
    }
  }
}

TEST_F(FlowPathsTest, CloseParametersLeaveOnePoint) {
  struct Row {
    const char* name;
    std::vector<double> xs;
    std::vector<double> kept;
  };
  // Arc lengths along x; the minimum gap is 0.016.
  const Row rows[] = {
      {"the later point of a pair goes", {0, 1, 1.01, 2}, {0, 1, 2}},
      {"the later one also after a longer gap", {0, 1, 1.005, 1.015, 2}, {0, 1, 1.015, 2}},
      {"the earlier one after a shorter gap", {0, 0.005, 0.01, 0.02, 1}, {0, 0.02, 1}},
      {"a pair at the end keeps the last point", {0, 1, 1.01}, {0, 1.01}},
      {"nothing close", {0, 1, 2}, {0, 1, 2}},
  };
  for (const Row& row : rows) {
    std::vector<Vec3d> pts;
    for (const double x : row.xs) pts.push_back({x, 0.0, 0.0});
    PlinePtr path = tsupport::plineThrough(pts, {}, 1);
    // In every row the first and last points of the path survive, and only points inside the path
    // are removed.
    ASSERT_EQ(plineDropCloseParams(path.get(), 0.016), 1) << row.name;
    std::vector<double> kept;
    for (int i = 0; i < path->count; ++i) kept.push_back(path->points[i].x);
    EXPECT_EQ(kept, row.kept) << row.name;
  }
}

// ---- The whole operation -------------------------------------------------------

bool sent(const tsupport::MessageCapture& messages, int number) {
  const std::string head = std::to_string(number);
  for (const std::string& v : messages.values) {
    // Matches the bare number or the number followed by a comma, so 69 would not match a message
    // 690.
    if (v == head || v.rfind(head + ",", 0) == 0) return true;
  }
  return false;
}

TEST_F(FlowPathsTest, SpiralOnOpenGuidesIsSwitchedOffForThisRunOnly) {
  TestModel tm(testmodels::tiltedPlane(0.0, 30.0, 6), kModelKindFacets,
               testmodels::ballTool(kBall));
  tsupport::TempDir dir;
  CurveRecPtr open = tsupport::flowCurveBetween(dir, {{0, 0}, {20, 0}}, {{0, 10}, {20, 10}});
  ASSERT_NE(open, nullptr);
  // The model only points at the curve; open owns it and keeps it alive for the test.
  tm.model()->guideCurve = open.get();
  // jobRecord is global; it is reset before and after so that other tests see the defaults.
  jobRecordReset();
  jobRecord.spiral = 1;
  // Every run works on its own copy of the job; both are told, and the job
  // record keeps its *SPIRAL for the next run.
  for (int run = 0; run < 2; ++run) {
    // Copying the record lets the run clear job.spiral while the global keeps its setting.
    JobRecord job = jobRecord;
    tsupport::MessageCapture messages;
    flowAlongPaths(job, &params_, tm.model(), nullptr);
    EXPECT_TRUE(sent(messages, kMsgFlowNotClosed)) << run;
    EXPECT_EQ(job.spiral, 0) << run;
    EXPECT_EQ(jobRecord.spiral, 1) << run;
  }
  jobRecordReset();
}

TEST_F(FlowPathsTest, SpiralOnClosedGuidesRunsOneWay) {
  TestModel tm(testmodels::tiltedPlane(0.0, 30.0, 6), kModelKindFacets,
               testmodels::ballTool(kBall));
  tsupport::TempDir dir;
  CurveRecPtr closed =
      tsupport::flowCurveBetween(dir, {{-5, -5}, {5, -5}, {5, 5}, {-5, 5}, {-5, -5}},
                                 {{-10, -10}, {10, -10}, {10, 10}, {-10, 10}, {-10, -10}});
  ASSERT_NE(closed, nullptr);
  tm.model()->guideCurve = closed.get();
  JobRecord job;
  job.spiral = 1;
  params_.macro.returnFlag = 1;
  tsupport::MessageCapture messages;
  flowAlongPaths(job, &params_, tm.model(), nullptr);
  EXPECT_FALSE(sent(messages, kMsgFlowNotClosed));
  EXPECT_EQ(job.spiral, 1);
  // A spiral run on closed guides clears the macro's returnFlag in the caller's params.
  EXPECT_EQ(params_.macro.returnFlag, 0);
}

TEST_F(FlowPathsTest, NoGuideLengthGivesNoPaths) {
  TestModel tm(testmodels::tiltedPlane(0.0, 30.0, 6), kModelKindFacets,
               testmodels::ballTool(kBall));
  tsupport::TempDir dir;
  // The direct variant measures the chosen guide curve: a single point.
  CurveRecPtr flow = tsupport::flowCurveBetween(dir, {{3, 3}, {3, 3}}, {{0, 10}, {20, 10}});
  ASSERT_NE(flow, nullptr);
  tm.model()->guideCurve = flow.get();
  JobRecord job;
  job.spiral = 0;
  job.flowDirect = 1;
  job.syncFlow = 0;
  tsupport::MessageCapture messages;
  EXPECT_EQ(flowAlongPaths(job, &params_, tm.model(), nullptr), -1);
  EXPECT_TRUE(gEmitted.empty());
  EXPECT_FALSE(sent(messages, kMsgSyncProfilesStart)) << "stopped before the cross profiles";
}

}  // namespace
