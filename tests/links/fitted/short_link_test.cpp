#include "links/fitted/short_link.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "links/fitted/tool_drops.h"
#include "links/output/link_output.h"
#include "model/contact/contact_settings.h"
#include "model/drop/curve/drop_along_curve.h"
#include "support/test_models.h"
#include "support/test_plines.h"

namespace {

using testmodels::TestModel;
using tsupport::PlinePtr;

struct CurveDeleter {
  void operator()(CurveRec* c) const { curveFree(c); }
};
using CurvePtr = std::unique_ptr<CurveRec, CurveDeleter>;

std::vector<Tri> plateWith(const std::vector<Tri>& more) {
  std::vector<Tri> tris =
      testmodels::heightField([](double, double) { return 0.0; }, -30, 30, -30, 30, 6, 6);
  tris.insert(tris.end(), more.begin(), more.end());
  return tris;
}

double topOf(const Pline* p) {
  double top = -1e9;
  for (int i = 0; i < p->count; ++i) top = std::max(top, p->points[i].z);
  return top;
}

class ShortLink : public ::testing::Test {
 protected:
  void SetUp() override {
    contactSettingsReset();
    linkParamsReset();
    linkShortLinkReset();
    linkSetMacroReverse(1);
  }
  void TearDown() override {
    linkParamsReset();
    linkShortLinkReset();
  }

  void useModel(const std::vector<Tri>& tris, double r, double tolerance) {
    tm_ = std::make_unique<TestModel>(tris, kModelKindFacets, testmodels::ballTool(r));
    tm_->buildGrid();
    tm_->model()->maxStep = 0.1;
    tm_->model()->minStep = tolerance;
  }
  ModelRec* model() { return tm_->model(); }

  // The tool dropped along the straight link between the tool positions at
  // (x, y0) and (x, y1), as the link output drops it.
  PlinePtr link(double x, double y0, double y1) {
    Vec3d a{x, y0, linkDropStartZ(model())};
    Vec3d b{x, y1, a.z};
    linkDropToolAt(model(), &a, nullptr);
    linkDropToolAt(model(), &b, nullptr);
    curve_.reset(curveNewLine3d(&a, &b));
    PlinePtr path(plineNew(1000, 1));
    model()->guideCurve = curve_.get();
    EXPECT_GE(contactDropAlongCurve(model(), path.get()), 0);
    model()->guideCurve = nullptr;
    return path;
  }

  int reshape(Pline* path) {
    Vec3d direction{0, 1, 0};
    const LinkParams params = linkParamsDefaults();
    return linkReshapeShortLink(path, curve_.get(), model(), &params, &direction);
  }

  std::unique_ptr<TestModel> tm_;
  CurvePtr curve_;
};

// A link over the shoulder of a hemisphere is lowered in every form: it
// keeps its ends and no longer climbs to the hump; the curved form leaves
// the extra-step flag off, the others on.
TEST_F(ShortLink, HumpOnAShoulderIsLoweredInEveryForm) {
  useModel(plateWith(testmodels::hemisphereOnPlate(3, 24, 48, 1, 1)), 2, 0.01);
  struct Row {
    const char* name;
    int mode;
    int extraStepAfter;
  };
  for (const Row& row : {Row{"ThreePoints", 1, 1}, Row{"FivePoints", 2, 1}, Row{"Curved", 0, 0}}) {
    linkSetStepMode(row.mode);
    linkShortLinkReset();
    PlinePtr path = link(-4, -1.9, 1.9);
    const double before = topOf(path.get());
    ASSERT_GT(before, curve_->z[0] + 0.2) << row.name;
    ASSERT_EQ(reshape(path.get()), kShortLinkReshaped) << row.name;
    EXPECT_LT(topOf(path.get()), before - 0.2) << row.name;
    EXPECT_LT(path->points[0].y, -1.8) << row.name;
    EXPECT_GT(path->points[path->count - 1].y, 1.8) << row.name;
    EXPECT_EQ(linkShortLinkExtraStep(), row.extraStepAfter) << row.name;
  }
  // A new run starts with the flag at its load value, whatever the last
  // link of the run before left in it.
  linkStateLoad();
  EXPECT_EQ(linkShortLinkExtraStep(), 1);
}

// Links that are not reshaped: reversed macros off, ends more than two
// tool radii apart, no hump of a tenth of the radius.
TEST_F(ShortLink, IsLeftAloneWithoutReverseFarEndsOrHump) {
  useModel(plateWith(testmodels::hemisphereOnPlate(3, 24, 48, 1, 1)), 2, 0.01);
  struct Row {
    const char* name;
    int reverse;
    double x, y0, y1;
  };
  const Row rows[] = {
      {"ReverseOff", 0, -4, -1.9, 1.9},
      {"EndsFartherThanTwoRadii", 1, -4, -2.1, 2.1},
      {"NoHumpOnThePlate", 1, -15, -1.9, 1.9},
  };
  for (const Row& row : rows) {
    linkSetMacroReverse(row.reverse);
    PlinePtr path = link(row.x, row.y0, row.y1);
    const int count = path->count;
    const double top = topOf(path.get());
    EXPECT_EQ(reshape(path.get()), kShortLinkUnchanged) << row.name;
    EXPECT_EQ(path->count, count) << row.name;
    EXPECT_EQ(topOf(path.get()), top) << row.name;
  }
}

// On the flat top of a box the contact lies straight below the tool: no
// sideways try gets free, and after ten the hump has no free height.
TEST_F(ShortLink, FlatTopGivesNoFreeHeight) {
  useModel(plateWith(testmodels::box({-1, -0.5, -1}, {1, 0.5, 1})), 2, 0.01);
  linkSetStepMode(0);
  PlinePtr path = link(0, -1.9, 1.9);
  EXPECT_EQ(reshape(path.get()), kShortLinkNoFreeHeight);
}

// Five points on a link shorter than two tolerances: the inner end points
// stay within the first and last quarter, so the link still runs from its
// first end to its last.
TEST_F(ShortLink, FivePointsOnAVeryShortLinkRunForward) {
  useModel(plateWith(testmodels::box({-5, -0.05, -1}, {5, 0.05, 1})), 0.5, 0.5);
  linkSetStepMode(2);
  PlinePtr path = link(0, -0.45, 0.45);
  ASSERT_EQ(reshape(path.get()), kShortLinkReshaped);
  ASSERT_GE(path->count, 2);
  EXPECT_LT(path->points[0].y, -0.2);
  EXPECT_GT(path->points[path->count - 1].y, 0.2);
  for (int i = 1; i < path->count; ++i) {
    EXPECT_GE(path->points[i].y, path->points[i - 1].y - 1e-9) << i;
  }
}

}  // namespace
