#include "cycles/profile/sync_profiles/flow_layer_refine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "cycles/profile/sync_profiles/cross_profiles.h"
#include "model/contact/contact_settings.h"
#include "support/guide_profiles.h"
#include "support/test_models.h"

namespace {

constexpr double kRadius = 3.0;

struct SetFree {
  void operator()(PlineLayerSet* s) const { plineLayerSetFree(s); }
};

// Paths along the guide curves y = 5 and y = 35 over a flat plate: the
// eight path layers lie 30 / 7 apart along the cross profiles (y 5 to 35),
// their points' parameters are the cross profiles' positions (x).
class FlowLayerRefine : public ::testing::Test {
 protected:
  FlowLayerRefine()
      : model_(testmodels::heightField([](double, double) { return 0.0; }, -5, 45, 0, 40, 5, 4),
               kModelKindFacets, testmodels::ballTool(kRadius)) {
    model_.buildGrid();
    contactSettingsReset();
    flow_ = tsupport::flowGuideBetween(dir_, {{0, 5}, {40, 5}}, {{0, 35}, {40, 35}});
    paths_.reset(plineLayerSetNew(30, 5, kCrossProfileCapacity, 0, 0.0, 1.0));
    // Open guide curves: no spiral.
    job_.spiral = 0;
  }
  ~FlowLayerRefine() override { contactSettingsReset(); }

  // Layer k's path: the points at x of the layer's y on the plate.
  void setPath(int k, const std::vector<double>& xs) {
    Pline* pl = paths_->layers[k].line;
    pl->count = 0;
    for (double x : xs) {
      const Vec3d p{x, 5 + paths_->layers[k].position, kRadius};
      plineAppend(pl, x, &p, pointStatusMake(1, 0), &p, 0);
    }
  }

  testmodels::TestModel model_;
  tsupport::TempDir dir_;
  CurveRecPtr flow_;
  std::unique_ptr<PlineLayerSet, SetFree> paths_;
  JobRecord job_{};
};

// A gap longer than the sample step (1) is filled by cross profiles halfway
// until no gap is longer (points at 11, 12 and 13 between 10 and 14); the
// new points lie on the path's line.  A gap shorter than 10 tolerances in
// plan is left alone.
TEST_F(FlowLayerRefine, FillsLongGapsAndLeavesShortOnes) {
  ASSERT_NE(flow_, nullptr);
  ASSERT_NE(paths_, nullptr);
  ASSERT_EQ(paths_->count, 8);
  const double tol = model_.model()->minStep;
  setPath(2, {10.0, 14.0, 14.0 + 5 * tol});
  ASSERT_EQ(flowLayerRefine(paths_.get(), 2, model_.model(), flow_.get(), job_), 1);
  const Pline* pl = paths_->layers[2].line;
  // The cross profiles end 0.00001 short of the second guide curve, so the
  // points between may lie a hair off the line and a gap of 1 a hair
  // longer: allow the halves of those.
  ASSERT_GE(pl->count, 6);
  ASSERT_LE(pl->count, 9);
  for (double x : {11.0, 12.0, 13.0}) {
    EXPECT_NE(plineFindParam(const_cast<Pline*>(pl), x, nullptr, nullptr, nullptr), -1) << x;
  }
  for (int i = 1; i < pl->count; ++i) {
    const double gap =
        std::hypot(pl->points[i].x - pl->points[i - 1].x, pl->points[i].y - pl->points[i - 1].y);
    EXPECT_LE(gap, model_.model()->maxStep) << i;
    EXPECT_NEAR(pl->points[i].y, pl->points[0].y, 1e-5) << i;
    EXPECT_NEAR(pl->points[i].z, kRadius, 1e-6) << i;
    EXPECT_NEAR(pl->points[i].x, pl->params[i], 1e-6) << i;
  }
  EXPECT_NEAR(pl->points[pl->count - 1].x - pl->points[pl->count - 2].x, 5 * tol, 1e-12);
}

}  // namespace
