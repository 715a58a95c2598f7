#include "cycles/profile/guides/contact_profiles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "boundaries/generated/guide_boundary.h"
#include "boundaries/records/bnd_file.h"
#include "cycles/profile/guides/flow_curve.h"
#include "model/contact/contact_settings.h"
#include "support/guide_profiles.h"
#include "support/message_capture.h"
#include "support/temp_dir.h"
#include "support/test_models.h"

namespace {

using testmodels::TestModel;

constexpr double kRadius = 3.0;
// The bisection stops at the model's tolerance in parameter units; the
// probes below are about 21 long and 5.6 wide, so positions come out
// within a quarter of it.
constexpr double kPosTol = 0.004;

struct BoundaryFree {
  void operator()(BoundaryRec* b) const { bndFreeList(b); }
};
using BoundaryPtr = std::unique_ptr<BoundaryRec, BoundaryFree>;

// The plate z = 0 over x 0..40, y 10..30.
std::vector<Tri> plate() {
  return testmodels::heightField([](double, double) { return 0.0; }, 0, 40, 10, 30, 4, 2);
}

// The flow guide curve between the straight guide curves y = y1 and y = y2
// over x 5..35.
CurveRecPtr flowBetween(const tsupport::TempDir& dir, double y1, double y2) {
  return tsupport::flowGuideBetween(dir, {{5, y1}, {35, y1}}, {{5, y2}, {35, y2}});
}

const FlowCurveExt& ext(const CurveRecPtr& flow) {
  return *static_cast<const FlowCurveExt*>(flow->ext);
}

class ContactProfiles : public ::testing::Test {
 protected:
  ContactProfiles() : model_(plate(), kModelKindFacets, testmodels::ballTool(kRadius)) {
    model_.buildGrid();
  }
  ModelRec* model() { return model_.model(); }

  TestModel model_;
  tsupport::TempDir dir_;
};

// Guide curves just outside the plate's long edges: the tool's contact
// stays on the plate until its centre is a radius beyond the edge, so each
// contact profile runs a radius outside its edge.  The samples at the two
// ends lie on the region's closing edges and find nothing; the profile
// then leaves out its first and last point found.
TEST_F(ContactProfiles, FollowTheEdgesARadiusOutsideThem) {
  CurveRecPtr flow = flowBetween(dir_, 9.5, 30.5);
  ASSERT_NE(flow, nullptr);
  BoundaryPtr region(bndFromGuideCurves(flow.get(), 0.0, 0.0));
  ASSERT_NE(region, nullptr);
  tsupport::MessageCapture messages;
  ASSERT_EQ(contactProfilesBuild(flow.get(), region.get(), model(), nullptr), 1);
  EXPECT_EQ(messages.values, (std::vector<std::string>{"660,1", "660,2"}));

  struct Expected {
    const CurveRec* profile;
    double y;
  };
  for (const Expected& e :
       {Expected{ext(flow).first, 10 - kRadius}, Expected{ext(flow).second, 30 + kRadius}}) {
    ASSERT_NE(e.profile, nullptr);
    EXPECT_EQ(e.profile->kind, kCurveKindPolyline);
    EXPECT_EQ(e.profile->z, nullptr);
    // Samples x = 5, 7, ..., 35: the two end samples find nothing, the
    // next two are dropped.
    ASSERT_EQ(e.profile->count, 12);
    for (int i = 0; i < e.profile->count; ++i) {
      EXPECT_NEAR(e.profile->points[i].x, 9.0 + 2 * i, 1e-9);
      EXPECT_NEAR(e.profile->points[i].y, e.y, kPosTol);
    }
  }
  // The sync pairs are the profiles' starts and ends, and the blend runs
  // over the gap between the profiles.
  EXPECT_NEAR(flow->lastStep, 20 + 2 * kRadius, 2 * kPosTol);
  ASSERT_EQ(flowBuildLine(flow.get(), flow->lastStep), 0);
  EXPECT_NEAR(flow->points[0].y, 30 + kRadius, kPosTol);
  EXPECT_NEAR(flow->points[0].x, 9.0, 1e-9);
}

// The probes load their own surface selection and z range; the settings
// the run had before come back.
TEST_F(ContactProfiles, LeaveTheContactSettingsAsTheyFoundThem) {
  CurveRecPtr flow = flowBetween(dir_, 9.5, 30.5);
  ASSERT_NE(flow, nullptr);
  BoundaryPtr region(bndFromGuideCurves(flow.get(), 0.0, 0.0));
  contactSettingsReset();
  contactSetFacetModel(nullptr, 0, nullptr, nullptr, nullptr, -5.0, 7.0, 1);
  CurveRecPtr profile(contactProfileBuild(flow.get(), region.get(), model(), 1, nullptr));
  ASSERT_NE(profile, nullptr);
  ContactContext now{};
  contactContextLoad(&now);
  EXPECT_EQ(now.facets, nullptr);
  EXPECT_EQ(now.facetCount, 0);
  EXPECT_EQ(now.zFloor, -5.0);
  EXPECT_EQ(now.zTop, 7.0);
  EXPECT_EQ(now.keepUntouched, 1);
  contactSettingsReset();
}

// Guide curves beside the plate give no contact anywhere: no profile, the
// message names it, and the flow curve keeps its guide curves.
TEST_F(ContactProfiles, WithoutContactFailAndKeepTheGuideCurves) {
  CurveRecPtr flow = flowBetween(dir_, 50, 70);
  ASSERT_NE(flow, nullptr);
  BoundaryPtr region(bndFromGuideCurves(flow.get(), 0.0, 0.0));
  const CurveRec* first = ext(flow).first;
  const CurveRec* second = ext(flow).second;
  tsupport::MessageCapture messages;
  EXPECT_EQ(contactProfilesBuild(flow.get(), region.get(), model(), nullptr), -1);
  EXPECT_EQ(messages.values, (std::vector<std::string>{"660,1", "661,1"}));
  EXPECT_EQ(ext(flow).first, first);
  EXPECT_EQ(ext(flow).second, second);
}

// A probe whose start lies on the region's edge finds nothing; the sample
// is probed again one wider on each side, which starts inside.
TEST_F(ContactProfiles, AProbeStartingOnTheEdgeIsRetriedWider) {
  CurveRecPtr flow = flowBetween(dir_, 9.5, 30.5);
  ASSERT_NE(flow, nullptr);
  // The narrow probe starts at y 12.3, within the margin of y 12.2.
  BoundaryPtr region(bndNewRect(0, 40, 12.2, 100));
  ContactProbeLine narrow{};
  ASSERT_TRUE(
      contactProbeLineMake(1, {20, 9.5}, {20, 30.5}, contactProbeHalfWidth(model()), &narrow));
  Vec3d at{};
  EXPECT_EQ(contactProbeLineEdge(model(), region.get(), &narrow, &at), -1);
  EXPECT_NEAR(at.y, 12.3, 1e-9);
  CurveRecPtr profile(contactProfileBuild(flow.get(), region.get(), model(), 1, nullptr));
  ASSERT_NE(profile, nullptr);
  // Every sample found the last contact a margin inside the edge.
  ASSERT_EQ(profile->count, 14);
  for (int i = 0; i < profile->count; ++i) {
    EXPECT_NEAR(profile->points[i].y, 12.2 + kContactEdgeMargin, kPosTol);
  }
}

struct ProbeRow {
  const char* name;
  Vec2d p, q;     // the paired guide points
  int k;          // the profile probed
  double y0, y1;  // the boundary rectangle's y range (x 0..40)
  int result;
  double y;  // the position found (result 1 or -1)
};

class ContactProbe : public ContactProfiles, public ::testing::WithParamInterface<ProbeRow> {};

TEST_P(ContactProbe, FindsTheLastInsideContact) {
  const ProbeRow& row = GetParam();
  BoundaryPtr region(bndNewRect(0, 40, row.y0, row.y1));
  ContactProbeLine line{};
  ASSERT_TRUE(contactProbeLineMake(row.k, row.p, row.q, contactProbeHalfWidth(model()), &line));
  Vec3d at{};
  EXPECT_EQ(contactProbeLineEdge(model(), region.get(), &line, &at), row.result);
  if (row.result != 0) {
    EXPECT_NEAR(at.y, row.y, kPosTol);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ContactProbe,
    ::testing::Values(
        // From the plate out past the edge: the contact stays on the edge
        // until the centre is a radius beyond it.
        ProbeRow{"leaves_the_plate", {20, 9.5}, {20, 30.5}, 1, -100, 100, 1, 7.0},
        ProbeRow{"second_profile", {20, 9.5}, {20, 30.5}, 2, -100, 100, 1, 33.0},
        // Out of the region while still on the plate.
        ProbeRow{"leaves_the_region", {20, 9.5}, {20, 30.5}, 1, 11, 100, 1, 11.2},
        // The start's contact lies outside already.
        ProbeRow{"starts_outside", {20, 9.5}, {20, 30.5}, 1, 20, 100, 0, 0},
        // Both ends on the plate inside the region: no change to find.
        ProbeRow{"ends_inside", {20, 20}, {20, 25}, 1, -100, 100, 0, 0},
        // The end's contact on the region's edge is the position.
        ProbeRow{"ends_on_the_edge", {20, 20}, {20, 25}, 1, 17.1, 100, 1, 17.2},
        // Paired points closer than the tolerance: a probe from inside to
        // outside, but no parameter range to search, and no position
        // reported as found.
        ProbeRow{"shorter_than_the_tolerance", {20, 9.5}, {20, 9.505}, 1, -100, 100, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// A small tool's half-width r - 0.2 would be 0 or negative and turn the
// probe around; it is held at the model's tolerance.
TEST_F(ContactProfiles, TheHalfWidthIsAtLeastTheTolerance) {
  struct Row {
    double radius, width;
  };
  for (const Row& row : {Row{3.0, 2.8}, Row{0.2, model()->minStep}, Row{0.1, model()->minStep}}) {
    model()->tool->radius = row.radius;
    EXPECT_DOUBLE_EQ(contactProbeHalfWidth(model()), row.width) << row.radius;
  }
  model()->tool->radius = kRadius;
}

// The sync lines' ends move to their crossings with the profiles, z taken
// along the line; a line that reaches a profile only when lengthened by the
// radius is lengthened; one that meets neither keeps its ends.
TEST(SyncLinesRefit, MovesTheEndsOntoTheProfiles) {
  std::vector<Vec2d> a{{0, 0}, {10, 0}};
  std::vector<Vec2d> b{{0, 10}, {10, 10}};
  CurveRecPtr first(curveNew(a.data(), 2, kCurveKindPolyline));
  CurveRecPtr second(curveNew(b.data(), 2, kCurveKindPolyline));
  std::vector<SyncLine> lines{
      {{2, -2, 0}, {2, 12, 14}},  // crosses both
      {{5, 1, 0}, {5, 9, 8}},     // reaches them lengthened by 3
      {{20, -2, 1}, {20, 12, 2}}  // beside both
  };
  syncLinesRefit(lines.data(), 3, first.get(), second.get(), 3.0);
  struct Expected {
    Vec3d first, second;
  };
  const Expected expected[] = {
      {{2, 0, 2}, {2, 10, 12}}, {{5, 0, -1}, {5, 10, 9}}, {{20, -2, 1}, {20, 12, 2}}};
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(lines[i].first.x, expected[i].first.x, 1e-9) << i;
    EXPECT_NEAR(lines[i].first.y, expected[i].first.y, 1e-9) << i;
    EXPECT_NEAR(lines[i].first.z, expected[i].first.z, 1e-9) << i;
    EXPECT_NEAR(lines[i].second.x, expected[i].second.x, 1e-9) << i;
    EXPECT_NEAR(lines[i].second.y, expected[i].second.y, 1e-9) << i;
    EXPECT_NEAR(lines[i].second.z, expected[i].second.z, 1e-9) << i;
  }
}

}  // namespace
