#include "links/trim/trim_link_output.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "links/output/link_output.h"
#include "model/contact/contact_settings.h"
#include "support/link_trace.h"
#include "support/test_models.h"
#include "support/test_plines.h"

namespace {

using testmodels::TestModel;
using tsupport::PlinePtr;

constexpr double kR = 2.0;
constexpr double kDeg = 3.14159265358979323846 / 180.0;
constexpr PointStatus kCut = pointStatusMake(kPointKindContact, kPointCut);
constexpr PointStatus kSpecial = pointStatusMake(kPointKindContact, kPointSpecial);

std::vector<std::string>& gTrace = tsupport::LinkTrace::lines();

int count(const std::string& line) {
  return static_cast<int>(std::count(gTrace.begin(), gTrace.end(), line));
}

class TrimLinkOutput : public ::testing::Test {
 protected:
  void SetUp() override {
    contactSettingsReset();
    trace_ = std::make_unique<tsupport::LinkTrace>();
    linkStateLoad();
    linkTrimReset();
    linkResetState(linkRunOutput());
    params_ = tsupport::straightMacroLinkParams(100);
  }
  void TearDown() override {
    linkTrimReset();
    linkStateLoad();
    trace_.reset();
  }

  void useModel(const std::vector<Tri>& tris) {
    tm_ = std::make_unique<TestModel>(tris, kModelKindFacets, testmodels::ballTool(kR));
    tm_->buildGrid();
    tm_->model()->maxStep = 0.5;
    tm_->model()->minStep = 0.01;
  }
  ModelRec* model() { return tm_->model(); }

  int output(const std::vector<Vec3d>& pts, const std::vector<PointStatus>& status = {}) {
    PlinePtr path = tsupport::plineThrough(pts, status, 1);
    return linkTrimOutputPath(path.get(), &params_, model());
  }

  std::unique_ptr<tsupport::LinkTrace> trace_;
  std::unique_ptr<TestModel> tm_;
  LinkParams params_{};
};

std::vector<Tri> plate() {
  return testmodels::heightField([](double, double) { return 0.0; }, -40, 40, -40, 40, 4, 4);
}

// A path of one class is held back whole; a path normal, special, normal
// goes on as three pieces, the last one held back; the pass finish lets it
// go.
TEST_F(TrimLinkOutput, PathsAreSplitByMoveClassAndOnePieceIsHeld) {
  useModel(plate());
  ASSERT_EQ(output({{-20, 0, kR}, {-10, 0, kR}, {0, 0, kR}}), 0);
  EXPECT_TRUE(gTrace.empty());
  ASSERT_NE(linkTrimState().held, nullptr);
  EXPECT_EQ(linkTrimState().held->count, 3);

  ASSERT_GE(
      output({{0, 30, kR}, {5, 30, kR}, {10, 30, kR}, {15, 30, kR}, {20, 30, kR}, {25, 30, kR}},
             {kCut, kCut, kSpecial, kSpecial, kCut, kCut}),
      0);
  // The first path and the first normal piece were cut, the special piece
  // drawn on its own; the last normal piece is held.
  EXPECT_EQ(count("path+"), 2);
  EXPECT_EQ(count("aux 10.00 30.00 2.00") + count("aux 15.00 30.00 2.00"), 2);
  EXPECT_EQ(count("aux 5.00 30.00 2.00") + count("aux 20.00 30.00 2.00"), 0);
  const Pline* held = linkTrimState().held;
  ASSERT_EQ(held->count, 2);
  EXPECT_EQ(held->points[0].x, 20);
  ASSERT_EQ(linkTrimFinishOutput(&params_, model()), 0);
  EXPECT_EQ(linkTrimState().held, nullptr);
}

// A first piece whose approach would end in a wall loses its start by the
// approach's reach; one shorter than that reach is dropped whole.
TEST_F(TrimLinkOutput, FirstPieceLosesTheStartWhereItsApproachCollides) {
  useModel(testmodels::plateWithWall(40, 8, 6, 10, 8));
  params_.macro.approachKind = 2;  // an inclined line leading toward the wall
  params_.macro.approachRadius = 5;
  params_.macro.approachPlungeAngle = 20 * kDeg;
  const double reach = 5 * std::cos(20 * kDeg);
  struct Row {
    const char* name;
    double length;
    bool kept;
  };
  for (const Row& row : {Row{"Short", 3, false}, Row{"Long", 10, true}}) {
    linkTrimReset();
    EXPECT_EQ(output({{1, 0, kR}, {1 - row.length, 0, kR}}), 0) << row.name;
    const Pline* held = linkTrimState().held;
    EXPECT_EQ(held != nullptr, row.kept) << row.name;
    if (held == nullptr) continue;
    ASSERT_EQ(held->count, 2) << row.name;
    EXPECT_NEAR(held->points[0].x, 1 - reach, 1e-9) << row.name;
    EXPECT_EQ(held->points[1].x, 1 - row.length) << row.name;
  }
}

// Two near pieces running down into a groove with a ridge at its bottom:
// the straight link between them crosses the ridge.  Both are cut back by
// the same length, the shortest that frees the link within 0.01.
TEST_F(TrimLinkOutput, NearPiecesOverARidgeAreCutBackEqually) {
  std::vector<Tri> tris = testmodels::vGroove(30, 30, 12);
  const std::vector<Tri> ridge = testmodels::box({-0.5, -30, -1}, {0.5, 30, 3});
  tris.insert(tris.end(), ridge.begin(), ridge.end());
  useModel(tris);
  params_.pathLinkMode = 1;
  const double t = std::tan(30 * kDeg);
  const auto flank = [&](double x) {
    return Vec3d{x, 0, t * std::fabs(x) + kR / std::cos(30 * kDeg)};
  };
  ASSERT_EQ(output({flank(-15), flank(-3)}), 0);
  ASSERT_GE(output({flank(3), flank(15)}), 0);
  // The held first piece went out ending at its new end; the second is held
  // with its new start.
  const Pline* held = linkTrimState().held;
  ASSERT_NE(held, nullptr);
  ASSERT_GE(held->count, 2);
  const double cutSecond = (held->points[0].x - 3) / std::cos(30 * kDeg);
  double lastCutX = 0;
  for (const std::string& line : gTrace) {
    if (line.rfind("f ", 0) == 0) lastCutX = std::strtod(line.c_str() + 2, nullptr);
  }
  const double cutFirst = (-3 - lastCutX) / std::cos(30 * kDeg);
  EXPECT_NEAR(cutFirst, cutSecond, 0.006);  // the trace rounds to 0.01
  // The link at height z over the ridge is free when the ball standing on
  // its top (z 3 + R) rises above z by the tolerance at most.
  const double freeX = (3 + kR - 0.01 - kR / std::cos(30 * kDeg)) / t;
  const double shortest = (freeX - 3) / std::cos(30 * kDeg);
  EXPECT_GE(cutSecond, shortest - 0.005);
  EXPECT_LE(cutSecond, shortest + 0.015);
}

// A tool change to come makes the next piece far; once the link output has
// written it, the trim layer forgets it (it is written once).
TEST_F(TrimLinkOutput, APendingToolMakesThePieceFarUntilItIsWritten) {
  useModel(plate());
  ASSERT_EQ(output({{-20, 0, kR}, {0, 0, kR}}), 0);
  linkTrimSetPendingTool(5);
  EXPECT_EQ(linkTrimState().pendingTool, 5);
  ASSERT_GE(output({{0, 5, kR}, {-20, 5, kR}}), 0);
  EXPECT_EQ(count("T5"), 1);
  EXPECT_EQ(linkTrimState().pendingTool, 0);
  EXPECT_EQ(linkRunOutput().pendingTool, -1);
  ASSERT_GE(output({{-20, 10, kR}, {0, 10, kR}}), 0);
  ASSERT_GE(linkTrimFinishOutput(&params_, model()), 0);
  EXPECT_EQ(count("T5"), 1);
}

// Cutting a path by length: at its end the points up to the cut stay, at
// its start the points after it, with arc lengths from 0 again; a length
// that reaches over the whole path cuts nothing (0), and one that puts the
// cut outside the path cannot be placed (-1): the trim step then keeps the
// piece as it is.
TEST(PlineTrimByLength, CutsAtEitherEnd) {
  struct Row {
    const char* name;
    double x;
    int atEnd;
    int result;
    std::vector<double> xs;  // the points' x afterwards
  };
  const Row rows[] = {
      {"End", 2.5, 1, 1, {0, 4, 6, 7.5}},           {"EndAtAPoint", 4, 1, 1, {0, 4, 6}},
      {"Start", 2.5, 0, 1, {2.5, 4, 6, 10}},        {"WholePath", 10, 0, 0, {0, 4, 6, 10}},
      {"OutsideThePath", -1, 1, -1, {0, 4, 6, 10}},
  };
  for (const Row& row : rows) {
    PlinePtr path = tsupport::plineThrough({{0, 0, 0}, {4, 0, 0}, {6, 0, 0}, {10, 0, 0}});
    plineArcLengthParams(path.get());
    EXPECT_EQ(plineTrimByLength(row.x, row.atEnd, path.get()), row.result) << row.name;
    std::vector<double> xs;
    for (int i = 0; i < path->count; ++i) xs.push_back(path->points[i].x);
    EXPECT_EQ(xs, row.xs) << row.name;
    EXPECT_EQ(path->params[0], 0) << row.name;
    EXPECT_EQ(path->params[path->count - 1], xs.back() - xs.front()) << row.name;
  }
}

}  // namespace
