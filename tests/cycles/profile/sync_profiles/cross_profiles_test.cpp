#include "cycles/profile/sync_profiles/cross_profiles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "base/messages/messages.h"
#include "model/contact/contact_settings.h"
#include "support/guide_profiles.h"
#include "support/message_capture.h"
#include "support/temp_dir.h"
#include "support/test_models.h"

namespace {

using testmodels::TestModel;

constexpr double kRadius = 3.0;

struct SetFree {
  void operator()(PlineLayerSet* s) const { plineLayerSetFree(s); }
};
using LayerSetPtr = std::unique_ptr<PlineLayerSet, SetFree>;
struct LayerFree {
  void operator()(PlineLayer* l) const { plineLayerFree(l); }
};
using LayerPtr = std::unique_ptr<PlineLayer, LayerFree>;

// The tens reported and the layers shown over n layers.
struct ProgressRow {
  int layers;
  std::vector<int> percents;
  std::vector<int> shown;
};

class SyncProgress : public ::testing::TestWithParam<ProgressRow> {};

// Progress goes out in tens of percent, the profile is shown at the first
// layer and where the tens change before the last; a single layer is the
// whole work (no division by its zero span).
TEST_P(SyncProgress, ReportsTensAndShowsProfiles) {
  const ProgressRow& row = GetParam();
  std::vector<int> percents;
  std::vector<int> shown;
  for (int i = 0; i < row.layers; ++i) {
    const SyncProgressStep s = syncProgressAt(i, row.layers - 1);
    if (s.percent >= 0) percents.push_back(s.percent);
    if (s.display) shown.push_back(i);
  }
  EXPECT_EQ(percents, row.percents);
  EXPECT_EQ(shown, row.shown);
}

INSTANTIATE_TEST_SUITE_P(Layers, SyncProgress,
                         ::testing::Values(ProgressRow{1, {100}, {0}}, ProgressRow{2, {100}, {0}},
                                           ProgressRow{4, {30, 60, 100}, {0, 1, 2}},
                                           ProgressRow{11,
                                                       {10, 20, 30, 40, 50, 60, 70, 80, 90, 100},
                                                       {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
                                           ProgressRow{25,
                                                       {10, 20, 30, 40, 50, 60, 70, 80, 90, 100},
                                                       {0, 3, 5, 8, 10, 12, 15, 17, 20, 22}}),
                         [](const auto& info) { return std::to_string(info.param.layers); });

// A plate z = 0 over x 0..40, y 0..40 with a hole over x 20..30, y 15..25.
std::vector<Tri> plateWithHole() {
  std::vector<Tri> out;
  for (const Tri& t :
       testmodels::heightField([](double, double) { return 0.0; }, 0, 40, 0, 40, 8, 8)) {
    const double cx = (t.v[0].x + t.v[1].x + t.v[2].x) / 3;
    const double cy = (t.v[0].y + t.v[1].y + t.v[2].y) / 3;
    if (cx > 20 && cx < 30 && cy > 15 && cy < 25) continue;
    out.push_back(t);
  }
  return out;
}

class CrossProfiles : public ::testing::Test {
 protected:
  CrossProfiles() : model_(plateWithHole(), kModelKindFacets, testmodels::ballTool(kRadius)) {
    model_.buildGrid();
    model_.tool()->tipOffset = 0.0;
    contactSettingsReset();
  }
  ~CrossProfiles() override { contactSettingsReset(); }
  ModelRec* model() { return model_.model(); }

  TestModel model_;
  tsupport::TempDir dir_;
  JobRecord job_{};
};

// Across the hole the tool touches nothing: those points are raised to the
// depth (*TIEF plus the tip offset) and keep no gap status; the rest lie on
// the plate.  The layers run from the first guide curve to the second, with
// 3D arc lengths as parameters and the profile's length as the layer's.
TEST_F(CrossProfiles, AreFlooredAtTheDepthAndKeepNoGaps) {
  CurveRecPtr flow = tsupport::flowGuideBetween(dir_, {{0, 5}, {40, 5}}, {{0, 35}, {40, 35}});
  ASSERT_NE(flow, nullptr);
  LayerSetPtr set(plineLayerSetNew(40, 10, kCrossProfileCapacity, 0, 0.0, 1.0));
  ASSERT_NE(set, nullptr);
  job_.tief = 1.0;
  tsupport::MessageCapture messages;
  ASSERT_EQ(crossProfilesCompute(set.get(), flow.get(), model(), job_), 1);
  ASSERT_FALSE(messages.values.empty());
  EXPECT_EQ(messages.values.front(), "6081");
  EXPECT_EQ(messages.values.back(), "6083");
  EXPECT_EQ(model()->guideCurve, flow.get());
  int inHole = 0;
  for (int k = 0; k < set->count; ++k) {
    const PlineLayer& layer = set->layers[k];
    const Pline* pl = layer.line;
    ASSERT_GE(pl->count, 2) << k;
    EXPECT_NEAR(pl->points[0].y, 5.0, 1e-4) << k;
    EXPECT_NEAR(pl->points[pl->count - 1].y, 35.0, 1e-4) << k;
    EXPECT_DOUBLE_EQ(pl->params[0], 0.0);
    EXPECT_DOUBLE_EQ(layer.length, pl->params[pl->count - 1]);
    for (int i = 0; i < pl->count; ++i) {
      const Vec3d& p = pl->points[i];
      EXPECT_NE(pointStatusCode(pl->status[i]), kPointGap) << k << " " << i;
      EXPECT_GE(p.z, 1.0) << k << " " << i;
      if (i > 0) {
        const Vec3d& q = pl->points[i - 1];
        const double d = std::sqrt((p.x - q.x) * (p.x - q.x) + (p.y - q.y) * (p.y - q.y) +
                                   (p.z - q.z) * (p.z - q.z));
        EXPECT_NEAR(pl->params[i] - pl->params[i - 1], d, 1e-9);
      }
      // Beyond the tool's reach of the hole's rim it stands on the plate
      // or on the floor.
      if (std::fabs(p.x - 25) < 5 - kRadius && std::fabs(p.y - 20) < 5 - kRadius) {
        EXPECT_NEAR(p.z, 1.0, 1e-9);
        ++inHole;
      }
      if (std::fabs(p.x - 25) > 5 + kRadius || std::fabs(p.y - 20) > 5 + kRadius) {
        EXPECT_NEAR(p.z, kRadius, 1e-6);
      }
    }
  }
  EXPECT_GT(inHole, 0);
}

// With *PARTIAL_MODE a profile keeps *PARTIAL_TO before and *PARTIAL_FROM
// after the point above the first guide curve, measured in 3D along the
// dropped path (here on a slope), and the sample step is halved.
TEST_F(CrossProfiles, PartialModeKeepsItsLengthsAroundTheFirstGuideCurve) {
  TestModel slope(
      testmodels::heightField([](double, double y) { return 0.5 * y; }, 0, 40, 0, 40, 4, 4),
      kModelKindFacets, testmodels::ballTool(kRadius));
  slope.buildGrid();
  CurveRecPtr flow = tsupport::flowGuideBetween(dir_, {{0, 10}, {40, 10}}, {{0, 35}, {40, 35}});
  ASSERT_NE(flow, nullptr);
  job_.partialMode = 1;
  job_.partialFrom = 4.0;
  job_.partialTo = 2.0;
  LayerSetPtr set(plineLayerSetNew(40, 20, kCrossProfileCapacity, 0, 0.0, 1.0));
  ASSERT_NE(set, nullptr);
  const double step = slope.model()->maxStep;
  ASSERT_EQ(crossProfilesCompute(set.get(), flow.get(), slope.model(), job_), 1);
  EXPECT_DOUBLE_EQ(slope.model()->maxStep, step / 2);
  const double planPerLength = 1.0 / std::sqrt(1.25);
  for (int k = 0; k < set->count; ++k) {
    const Pline* pl = set->layers[k].line;
    ASSERT_GE(pl->count, 2);
    EXPECT_NEAR(set->layers[k].length, 6.0, 1e-6) << k;
    EXPECT_NEAR(pl->points[0].y, 10 - 2 * planPerLength, 1e-3) << k;
    EXPECT_NEAR(pl->points[pl->count - 1].y, 10 + 4 * planPerLength, 1e-3) << k;
  }
}

// The flow-direct variant pairs each point of the first guide curve with
// the nearest point of the second, not with its sync partner: between
// y = 5 from x 0 to 40 and y = 35 from x 10 to 50 the sync partner of
// (20, 5) is (30, 35), its nearest point (20, 35).
TEST_F(CrossProfiles, FlowDirectWithoutSyncFlowTakesTheNearestPartner) {
  CurveRecPtr flow = tsupport::flowGuideBetween(dir_, {{0, 5}, {40, 5}}, {{10, 35}, {50, 35}});
  ASSERT_NE(flow, nullptr);
  job_.syncFlow = 0;
  struct Row {
    int direct;
    double endX;
  };
  for (const Row& row : {Row{0, 30.0}, Row{1, 20.0}}) {
    job_.flowDirect = static_cast<int16_t>(row.direct);
    LayerPtr layer(plineLayerNew(20.0, kCrossProfileCapacity));
    ASSERT_EQ(crossProfileBuildFor(layer.get(), flow.get(), model(), job_, 0.0, 1.0), 1);
    const Pline* pl = layer->line;
    ASSERT_GE(pl->count, 2);
    EXPECT_NEAR(pl->points[0].x, 20.0, 1e-6) << row.direct;
    EXPECT_NEAR(pl->points[0].y, 5.0, 1e-6) << row.direct;
    // The drop's last sample lies 0.00001 before the line's end.
    EXPECT_NEAR(pl->points[pl->count - 1].x, row.endX, 1e-4) << row.direct;
    EXPECT_NEAR(pl->points[pl->count - 1].y, 35.0, 1e-4) << row.direct;
  }
}

// A stop asked for before a layer ends the loop with message 821.
TEST_F(CrossProfiles, AStopEndsTheLoop) {
  CurveRecPtr flow = tsupport::flowGuideBetween(dir_, {{0, 5}, {40, 5}}, {{0, 35}, {40, 35}});
  LayerSetPtr set(plineLayerSetNew(40, 10, kCrossProfileCapacity, 0, 0.0, 1.0));
  cycSetBreakHook([] { return 1; });
  tsupport::MessageCapture messages;
  EXPECT_EQ(crossProfilesCompute(set.get(), flow.get(), model(), job_), -2);
  cycSetBreakHook(nullptr);
  EXPECT_EQ(messages.values, (std::vector<std::string>{"6081", "821"}));
  EXPECT_EQ(set->layers[0].line->count, 0);
}

}  // namespace
