#include "links/fitted/checked_macro.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "links/fitted/steep_run_ends.h"
#include "links/macros/macro_build.h"
#include "model/contact/contact_settings.h"
#include "support/test_models.h"
#include "support/test_plines.h"

namespace {

using testmodels::TestModel;
using tsupport::PlinePtr;

constexpr double kR = 2.0;
constexpr double kDeg = 3.14159265358979323846 / 180.0;

struct MacroDeleter {
  void operator()(MacroRec* m) const { macroFree(m); }
};
using MacroPtr = std::unique_ptr<MacroRec, MacroDeleter>;

std::vector<Tri> plate() {
  return testmodels::heightField([](double, double) { return 0.0; }, -30, 30, -30, 30, 6, 6);
}

// The plate with a box standing on it from x 4 to 8 across the x axis.
std::vector<Tri> plateWithHump(double height) {
  std::vector<Tri> tris = plate();
  const std::vector<Tri> box = testmodels::box({4, -4, -1}, {8, 4, height});
  tris.insert(tris.end(), box.begin(), box.end());
  return tris;
}

class CheckedMacro : public ::testing::Test {
 protected:
  void SetUp() override {
    contactSettingsReset();
    linkParamsReset();
    params_ = linkParamsDefaults();
    params_.macro.approachDistance = -1;
    params_.macro.retractDistance = -1;
  }
  void TearDown() override {
    contactSettingsReset();
    linkParamsReset();
  }

  static std::unique_ptr<TestModel> model(const std::vector<Tri>& tris) {
    auto tm = std::make_unique<TestModel>(tris, kModelKindFacets, testmodels::ballTool(kR));
    tm->buildGrid();
    tm->model()->maxStep = 0.5;
    tm->model()->minStep = 0.01;
    return tm;
  }

  LinkParams params_{};
};

// The direction from a macro's path end to its last point.
Vec3d leadOf(const MacroRec* m) {
  const Vec3d& a = m->points[0];
  const Vec3d& b = m->points[m->count - 1];
  const double l =
      std::sqrt((b.x - a.x) * (b.x - a.x) + (b.y - a.y) * (b.y - a.y) + (b.z - a.z) * (b.z - a.z));
  return {(b.x - a.x) / l, (b.y - a.y) / l, (b.z - a.z) / l};
}

// Vertical macros (kind 0) in normal mode lead along the surface normal; a
// retract keeps the mode that was on when its path ended, the switch made
// in between holds for the approach, and every macro clears what is
// pending.
TEST_F(CheckedMacro, NormalModeTurnsVerticalMacrosAlongTheSurfaceNormal) {
  auto tm = model(testmodels::tiltedPlane(30, 30, 6));
  // The ball resting on the plane z = tan 30 x at x 0: its centre lies R
  // along the normal (-sin 30, 0, cos 30) from the plane.
  const Vec3d end{0, 0, kR / std::cos(30 * kDeg)};
  const Vec3d behind{-1, 0, end.z - std::tan(30 * kDeg)};
  const Vec3d normal{-std::sin(30 * kDeg), 0, std::cos(30 * kDeg)};
  const Vec3d up{0, 0, 1};
  struct Row {
    const char* name;
    int before, after;  // normal mode set before and after the path ended
    int type;
    Vec3d lead;
  };
  const Row rows[] = {
      {"OnApproach", 1, 1, kMacroApproach, normal},
      {"OnRetract", 1, 1, kMacroRetract, normal},
      {"SwitchedOffRetractKeepsIt", 1, 0, kMacroRetract, normal},
      {"SwitchedOffApproachHasNone", 1, 0, kMacroApproach, up},
      {"SwitchedOnRetractHasNone", 0, 1, kMacroRetract, up},
      {"SwitchedOnApproach", 0, 1, kMacroApproach, normal},
  };
  params_.macro.approachRadius = 5;
  params_.macro.retractRadius = 5;
  for (const Row& row : rows) {
    linkParamsReset();
    macroSetNormalMode(row.before);
    macroClearNormalPending();  // the macros of the path before this one
    macroSetNormalMode(row.after);
    MacroPtr m(macroBuildChecked(tm->model(), row.type, end, behind, &params_.macro, 1, nullptr, 0,
                                 nullptr));
    ASSERT_TRUE(m) << row.name;
    const Vec3d lead = leadOf(m.get());
    EXPECT_NEAR(lead.x, row.lead.x, 1e-6) << row.name;
    EXPECT_NEAR(lead.z, row.lead.z, 1e-6) << row.name;
    EXPECT_EQ(macroNormalPendingOn(), 0) << row.name;
    EXPECT_EQ(macroNormalPendingOff(), 0) << row.name;
  }
  // The caller's settings are never changed.
  EXPECT_EQ(params_.macro.approachKind, 0);
  EXPECT_EQ(params_.macro.retractKind, 0);
}

// On a flat floor the normal is vertical; where the tool touches nothing
// there is no normal and the macro keeps its own kind.
TEST_F(CheckedMacro, NormalOfAFlatFloorIsVerticalAndNoneOffTheModel) {
  auto tm = model(plate());
  Vec3d n{};
  ASSERT_EQ(macroSurfaceNormal(tm->model(), {3, 4, kR}, &n), 1);
  EXPECT_NEAR(n.x, 0, 1e-12);
  EXPECT_NEAR(n.y, 0, 1e-12);
  EXPECT_NEAR(n.z, 1, 1e-12);
  EXPECT_EQ(macroSurfaceNormal(tm->model(), {100, 100, kR}, &n), 0);

  macroSetNormalMode(1);
  params_.macro.retractKind = 1;  // vertical arc: kind 21 toward the normal
  MacroPtr m(macroBuildChecked(tm->model(), kMacroRetract, {100, 100, kR}, {99, 100, kR},
                               &params_.macro, 1, nullptr, 0, nullptr));
  ASSERT_TRUE(m);
  EXPECT_EQ(m->kind, 1);
}

// A dropped macro collides where it rises more than 0.4 above its own
// curve: over a hump of 0.5, not over one of 0.3, for both types.
TEST_F(CheckedMacro, DropReportsACollisionAboveTheRise) {
  params_.macro.retractKind = 9;  // a level line leading on
  params_.macro.approachKind = 9;
  params_.macro.retractRadius = 12;
  params_.macro.approachRadius = 12;
  params_.macro.retractPlungeAngle = 0;
  params_.macro.approachPlungeAngle = 0;
  for (const double height : {0.3, 0.5}) {
    auto tm = model(plateWithHump(height));
    for (const int type : {kMacroRetract, kMacroApproach}) {
      // The retract leads on along +x from x 0; the approach comes in
      // along +x to x 12.
      const Vec3d end = type == kMacroRetract ? Vec3d{0, 0, kR} : Vec3d{12, 0, kR};
      const Vec3d next = type == kMacroRetract ? Vec3d{-1, 0, kR} : Vec3d{13, 0, kR};
      MacroPtr m(macroBuild(type, end, next, &params_.macro, 1, nullptr, 0, nullptr));
      ASSERT_TRUE(m);
      int collision = -1;
      PlinePtr path(macroDropOnModel(tm->model(), m.get(), &collision));
      const bool collides = height > kMacroDropCollisionRise;
      EXPECT_EQ(collision, collides ? 1 : 0) << height << " " << type;
      EXPECT_EQ(path == nullptr, collides) << height << " " << type;
      if (path == nullptr) continue;
      double top = 0;
      for (int i = 0; i < path->count; ++i) top = std::max(top, path->points[i].z);
      EXPECT_NEAR(top, kR + height, 0.06);
      // The path end is the macro's first point exactly.
      const Vec3d& atEnd = path->points[type == kMacroRetract ? 0 : path->count - 1];
      EXPECT_EQ(atEnd.x, end.x);
      EXPECT_EQ(atEnd.z, end.z);
      // Without a flag asked for, the same drop comes back.
      PlinePtr again(macroDropOnModel(tm->model(), m.get(), nullptr));
      EXPECT_TRUE(again);
    }
  }
}

// A free macro leading away is attached as it is (not modified); one whose
// far end lies in a wall is moved back beside its first point, every point
// of it free; a vertical macro has nothing to search.
TEST_F(CheckedMacro, AttachMovesAMacroWhoseFarEndCollides) {
  auto tm = model(testmodels::plateWithWall(30, 6, 6, 10, 8));
  params_.macro.retractKind = 2;
  params_.macro.retractRadius = 5;
  params_.macro.retractPlungeAngle = 20 * kDeg;
  struct Row {
    const char* name;
    Vec3d end, next;
    int modified;
  };
  const Row rows[] = {
      {"FreeLeadsAway", {2, 0, kR}, {3, 0, kR}, 0},
      {"FarEndInTheWall", {2, 0, kR}, {1, 0, kR}, 1},
  };
  for (const Row& row : rows) {
    MacroPtr m(
        macroBuild(kMacroRetract, row.end, row.next, &params_.macro, 1, nullptr, 0, nullptr));
    ASSERT_TRUE(m) << row.name;
    const Vec3d farEnd = m->points[m->count - 1];
    int modified = -1;
    PlinePtr path(macroAttachChecked(m.get(), &params_, tm->model(), &modified));
    ASSERT_TRUE(path) << row.name;
    EXPECT_EQ(modified, row.modified) << row.name;
    const Vec3d& last = path->points[path->count - 1];
    if (row.modified == 0) {
      EXPECT_NEAR(last.x, farEnd.x, 1e-3) << row.name;
      EXPECT_NEAR(last.z, farEnd.z, 1e-3) << row.name;
    } else {
      // Behind the first point (toward the path) and up by the radius.
      EXPECT_LT(last.x, row.end.x) << row.name;
      EXPECT_NEAR(last.z, row.end.z + 5, 1e-3) << row.name;
    }
    for (int k = 0; k < m->count; ++k) {
      EXPECT_EQ(macroPointFree(tm->model(), &params_, m->points[k]), 1) << row.name << " " << k;
    }
  }
  // A vertical line: no far-end search, reported as modified.
  params_.macro.retractPlungeAngle = 90 * kDeg;
  MacroPtr m(
      macroBuild(kMacroRetract, {2, 0, kR}, {1, 0, kR}, &params_.macro, 1, nullptr, 0, nullptr));
  ASSERT_TRUE(m);
  const Vec3d top = m->points[1];
  int modified = -1;
  PlinePtr path(macroAttachChecked(m.get(), &params_, tm->model(), &modified));
  ASSERT_TRUE(path);
  EXPECT_EQ(modified, 1);
  EXPECT_EQ(m->points[1].z, top.z);
}

// Points of a dropped macro that stand above their curve by more than the
// tolerance are raised by the lift; a lift of 0 changes nothing.
TEST_F(CheckedMacro, RaiseLiftsOnlyPointsAboveTheCurve) {
  auto tm = model(plate());
  const Vec3d a{0, 0, 2}, b{10, 0, 2};
  CurveRec* curve = curveNewLine3d(&a, &b);
  tm->model()->guideCurve = curve;
  PlinePtr path = tsupport::plineThrough({{0, 0, 2}, {1, 0, 2.5}, {2, 0, 2.005}, {3, 0, 2}});
  EXPECT_EQ(macroRaiseAboveCurve(path.get(), tm->model(), 0), 0);
  EXPECT_EQ(macroRaiseAboveCurve(path.get(), tm->model(), 1), 1);
  EXPECT_EQ(path->points[1].z, 3.5);
  EXPECT_EQ(path->points[2].z, 2.005);
  EXPECT_EQ(path->points[0].z, 2);
  tm->model()->guideCurve = nullptr;
  curveFree(curve);
}

// Steep run ends: a short segment that rises more than the height limit
// loses its end point (both points of a two-point run); lone points go.
TEST(SteepRunEnds, BecomeGaps) {
  constexpr PointStatus kCut = pointStatusMake(kPointKindContact, kPointCut);
  constexpr PointStatus kGap = pointStatusMake(kPointKindContact, kPointGap);
  constexpr PointStatus kSpecial = pointStatusMake(kPointKindContact, kPointSpecial);
  struct Row {
    const char* name;
    std::vector<double> z;  // one point per parameter 0, 1, 2, ...
    std::vector<PointStatus> status;
    std::vector<int> codes;
  };
  const Row rows[] = {
      {"TwoPointRunBoth", {0, 5}, {}, {2, 2}},
      {"SteepStartOnly", {0, 5, 5, 5}, {}, {2, 0, 0, 0}},
      {"SteepEndOnly", {5, 5, 5, 0}, {}, {0, 0, 0, 2}},
      {"BothEnds", {0, 5, 5, 0}, {}, {2, 0, 0, 2}},
      {"FlatStays", {0, 1, 2, 3}, {}, {0, 0, 0, 0}},
      {"LonePointBetweenGaps", {0, 0, 0}, {kGap, kCut, kGap}, {2, 2, 2}},
      {"SpecialSplitsRuns", {0, 5, 5, 5, 5}, {kCut, kCut, kSpecial, kCut, kCut}, {2, 2, 10, 0, 0}},
  };
  for (const Row& row : rows) {
    std::vector<Vec3d> pts;
    for (std::size_t i = 0; i < row.z.size(); ++i) pts.push_back({0, 0, row.z[i]});
    PlinePtr path = tsupport::plineThrough(pts, row.status);
    // Height limit 2 (the tool radius), length limit 1.5 (segments are 1).
    EXPECT_EQ(linkDropSteepRunEnds(path.get(), 2, 1.5), 1);
    EXPECT_EQ(tsupport::plineCodes(path.get()), row.codes) << row.name;
  }
  // Segments as long as the length limit are not short.
  PlinePtr path = tsupport::plineThrough({{0, 0, 0}, {1, 0, 5}, {2, 0, 5}});
  linkDropSteepRunEnds(path.get(), 2, 1);
  EXPECT_EQ(tsupport::plineCodes(path.get()), (std::vector<int>{0, 0, 0}));
}

}  // namespace
