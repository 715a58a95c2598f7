#include "cycles/profile/guides/guide_curves.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <polyclipping/clipper.hpp>
#include <string>
#include <vector>

#include "boundaries/records/bnd_file.h"
#include "cycles/profile/guides/guide_steppers.h"
#include "cycles/profile/guides/scallop_stepover.h"
#include "cycles/profile/paths/line_set.h"
#include "geometry/offset2d/polygon_offset.h"
#include "support/temp_dir.h"

namespace {

using CurvePtr = CurveRecPtr;

struct BoundaryDeleter {
  void operator()(BoundaryRec* b) const { bndFreeList(b); }
};
using BoundaryPtr = std::unique_ptr<BoundaryRec, BoundaryDeleter>;

using Loop = std::vector<Vec2d>;

// A profile file of one profile through the points.
std::string writeProfile(const tsupport::TempDir& dir, const std::string& name, const Loop& pts) {
  std::string text = "**PRF 1\n";
  for (const Vec2d& p : pts) {
    text += "X" + std::to_string(p.x) + " Y" + std::to_string(p.y) + " Z0\n";
  }
  text += "**END\n";
  EXPECT_TRUE(tsupport::writeFile(dir.file(name), text));
  return dir.file(name);
}

Loop pointsOf(const CurveRec* c) { return Loop(c->points, c->points + c->count); }

// An equidistant guide curve from a profile file of loop, with the
// steppers installed.
CurvePtr equidistantCurve(const tsupport::TempDir& dir, const Loop& loop, double step) {
  guideInstallSteppers();
  const std::string file = writeProfile(dir, "loop.prf", loop);
  return CurvePtr(guideEquidistantNew(file.c_str(), nullptr, step, 0, 0, 0));
}

double loopArea(const Loop& loop) {
  double a = 0.0;
  for (std::size_t i = 1; i < loop.size(); ++i) {
    a += loop[i - 1].x * loop[i].y - loop[i].x * loop[i - 1].y;
  }
  return 0.5 * a;
}

// The square (x0, y0)-(x0 + w, y0 + w), counter-clockwise, closed.
Loop square(double x0, double y0, double w) {
  return {{x0, y0}, {x0 + w, y0}, {x0 + w, y0 + w}, {x0, y0 + w}, {x0, y0}};
}

// ---- Kinds and steps ---------------------------------------------------------

struct ClosureRow {
  const char* name;
  double gap;
  char kind;
};

class EquidistantClosure : public ::testing::TestWithParam<ClosureRow> {};

TEST_P(EquidistantClosure, EndsWithinATenthMakeAClosedCurve) {
  tsupport::TempDir dir;
  const ClosureRow& row = GetParam();
  const std::string file =
      writeProfile(dir, "p.prf", {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {row.gap, 0}});
  CurvePtr c(guideEquidistantNew(file.c_str(), nullptr, 1.0, 0, 0, 0));
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->kind, row.kind);
  EXPECT_EQ(c->ext != nullptr, row.kind == kCurveKindEquidistant);
}

INSTANTIATE_TEST_SUITE_P(Gaps, EquidistantClosure,
                         ::testing::Values(ClosureRow{"closed", 0.0, 'e'},
                                           ClosureRow{"tenth", 0.1, 'e'},
                                           ClosureRow{"beyond", 0.1001, 'p'}),
                         [](const auto& info) { return std::string(info.param.name); });

// One curve of each stepped kind, over straight profiles.
struct KindCurves {
  tsupport::TempDir dir;
  BoundaryPtr box{bndNewRect(-5, 35, -10, 20)};
  CurvePtr e, n, r;
  KindCurves() {
    guideInstallSteppers();
    const std::string sq = writeProfile(dir, "sq.prf", square(0, 0, 20));
    const std::string low = writeProfile(dir, "low.prf", {{0, 0}, {30, 0}});
    const std::string high = writeProfile(dir, "high.prf", {{0, 10}, {30, 10}});
    e.reset(guideEquidistantNew(sq.c_str(), nullptr, 1.0, 0, 0, 0));
    n.reset(guidePerpNew(low.c_str(), box.get(), 0, 0));
    r.reset(guideRegularNew(low.c_str(), high.c_str(), nullptr, 0, 0, 0, 0, 2.0));
  }
};

TEST(GuideSteps, StepsBelowTheSmallestFailAndLeaveTheCurve) {
  KindCurves k;
  for (CurveRec* c : {k.e.get(), k.n.get(), k.r.get()}) {
    ASSERT_NE(c, nullptr);
    const Loop before = pointsOf(c);
    EXPECT_EQ(curveStepOver(c, 0.000009), -1) << c->kind;
    EXPECT_EQ(curveStepOver(c, -0.000009), -1) << c->kind;
    const Loop after = pointsOf(c);
    ASSERT_EQ(after.size(), before.size()) << c->kind;
    for (std::size_t i = 0; i < after.size(); ++i) {
      EXPECT_EQ(after[i].x, before[i].x) << c->kind;
      EXPECT_EQ(after[i].y, before[i].y) << c->kind;
    }
  }
}

// A driver that halves its step may step back: the line kinds take steps
// of either sign, back to where they came from.
TEST(GuideSteps, LineKindsStepBackByANegativeStep) {
  KindCurves k;
  for (CurveRec* c : {k.n.get(), k.r.get()}) {
    ASSERT_NE(c, nullptr);
    const Loop start = pointsOf(c);
    ASSERT_EQ(curveStepOver(c, 3.0), 0) << c->kind;
    ASSERT_EQ(curveStepOver(c, -3.0), 0) << c->kind;
    for (int i = 0; i < 2; ++i) {
      EXPECT_NEAR(c->points[i].x, start[i].x, 1e-9) << c->kind;
      EXPECT_NEAR(c->points[i].y, start[i].y, 1e-9) << c->kind;
    }
  }
}

// The base line runs from (0, 0) to (30, 0); with reverse and side both
// clear the base is walked backwards, so the feet start at x = 30.  Each
// line is normal to the base and spans the boundary's reach across it.
TEST(GuideSteps, PerpendicularLinesStandOnTheBaseOneStepApart) {
  KindCurves k;
  CurveRec* n = k.n.get();
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(n->kind, kCurveKindNormal);
  EXPECT_NEAR(n->lastStep - n->firstStep, 30.0, 1e-6);
  ASSERT_EQ(curveStepRestart(n), 0);
  for (int i = 0; i <= 6; ++i) {
    if (i > 0) {
      ASSERT_EQ(curveStepOver(n, 5.0), 0);
    }
    EXPECT_NEAR(n->points[0].x, 30.0 - 5.0 * i, 1e-6) << i;
    EXPECT_NEAR(n->points[1].x, 30.0 - 5.0 * i, 1e-6) << i;
    // The reach is found to within the base step of 0.1.
    EXPECT_NEAR(std::fmin(n->points[0].y, n->points[1].y), -10.0, kGuideBaseStep);
    EXPECT_NEAR(std::fmax(n->points[0].y, n->points[1].y), 20.0, kGuideBaseStep);
    EXPECT_NEAR(n->t1, std::fabs(n->points[1].y - n->points[0].y), 1e-9);
  }
  // Past the end of the base.
  EXPECT_EQ(curveStepOver(n, 5.0), -1);
  EXPECT_NEAR(n->points[0].x, 0.0, 1e-6);
}

TEST(GuideSteps, RegularLinesRunBetweenTheProfilesWithTheirOverlap) {
  KindCurves k;
  CurveRec* r = k.r.get();
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->kind, kCurveKindSync);
  EXPECT_NEAR(r->lastStep, 30.0, 1e-9);
  // Guide points 10 apart with an overlap of 2: a line of 14 from y -2.
  EXPECT_NEAR(r->t0, 0.0, 0.0);
  EXPECT_NEAR(r->t1, 14.0, 1e-9);
  EXPECT_NEAR(r->points[0].y, -2.0, 1e-9);
  EXPECT_NEAR(r->points[1].y, 12.0, 1e-9);
  ASSERT_EQ(curveStepOver(r, 7.5), 0);
  EXPECT_NEAR(r->points[0].x, 7.5, 1e-9);
  EXPECT_NEAR(r->points[1].x, 7.5, 1e-9);
  ASSERT_EQ(curveStepRestart(r), 0);
  EXPECT_NEAR(r->points[0].x, 0.0, 1e-9);
}

// ---- Loop restart --------------------------------------------------------------

struct RestartRow {
  const char* name;
  Vec2d ref;
  int count;
  Vec2d first;
  Vec2d second;
};

class LoopRestart : public ::testing::TestWithParam<RestartRow> {};

TEST_P(LoopRestart, StartsAtThePointNearestTheReference) {
  const RestartRow& row = GetParam();
  Loop pts = square(0, 0, 10);
  pts.resize(6);
  const int n = guideLoopRestartAt(pts.data(), 5, row.ref);
  ASSERT_EQ(n, row.count);
  EXPECT_NEAR(pts[0].x, row.first.x, 1e-12);
  EXPECT_NEAR(pts[0].y, row.first.y, 1e-12);
  EXPECT_NEAR(pts[1].x, row.second.x, 1e-12);
  EXPECT_NEAR(pts[1].y, row.second.y, 1e-12);
  EXPECT_EQ(pts[n - 1].x, pts[0].x);
  EXPECT_EQ(pts[n - 1].y, pts[0].y);
  pts.resize(static_cast<std::size_t>(n));
  EXPECT_NEAR(loopArea(pts), 100.0, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(
    References, LoopRestart,
    ::testing::Values(RestartRow{"on_the_first_vertex", {0, -1}, 5, {0, 0}, {10, 0}},
                      RestartRow{"mid_first_segment", {5, -1}, 6, {5, 0}, {10, 0}},
                      RestartRow{"at_the_segment_end", {11, -1}, 5, {10, 0}, {10, 10}},
                      RestartRow{"mid_last_segment", {-1, 5}, 6, {0, 5}, {0, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Equidistant offsets ---------------------------------------------------------

constexpr double kClipperScale = 1e6;

double clipperMiterArea(const Loop& in, double d) {
  ClipperLib::Path path;
  for (std::size_t i = 0; i + 1 < in.size(); ++i) {
    path.emplace_back(static_cast<ClipperLib::cInt>(std::llround(in[i].x * kClipperScale)),
                      static_cast<ClipperLib::cInt>(std::llround(in[i].y * kClipperScale)));
  }
  ClipperLib::ClipperOffset co(1e6);
  co.AddPath(path, ClipperLib::jtMiter, ClipperLib::etClosedPolygon);
  ClipperLib::Paths out;
  co.Execute(out, -d * kClipperScale);
  double a = 0.0;
  for (const auto& p : out) a += ClipperLib::Area(p);
  return a / (kClipperScale * kClipperScale);
}

struct OffsetRow {
  const char* name;
  Loop loop;
  double step;
  int steps;
};

class EquidistantOffsets : public ::testing::TestWithParam<OffsetRow> {};

// Each step offsets the loop inward by the step: after k steps the curve
// encloses what the oracle's offset by k steps encloses.
TEST_P(EquidistantOffsets, StepsEncloseTheOraclesOffsetArea) {
  const OffsetRow& row = GetParam();
  guideInstallSteppers();
  tsupport::TempDir dir;
  const std::string file = writeProfile(dir, "p.prf", row.loop);
  CurvePtr c(guideEquidistantNew(file.c_str(), nullptr, row.step, 0, 0, 0));
  ASSERT_NE(c, nullptr);
  ASSERT_EQ(c->kind, kCurveKindEquidistant);
  for (int k = 1; k <= row.steps; ++k) {
    ASSERT_EQ(curveStepOver(c.get(), row.step), 0) << k;
    const double expected = clipperMiterArea(row.loop, k * row.step);
    EXPECT_NEAR(loopArea(pointsOf(c.get())), expected, 1e-3 * expected) << k;
    EXPECT_EQ(c->points[0].x, c->points[c->count - 1].x);
    EXPECT_EQ(c->points[0].y, c->points[c->count - 1].y);
  }
}

INSTANTIATE_TEST_SUITE_P(
    ConvexLoops, EquidistantOffsets,
    ::testing::Values(
        OffsetRow{"square", square(0, 0, 40), 2.5, 7},
        OffsetRow{"triangle", {{0, 0}, {60, 0}, {20, 40}, {0, 0}}, 1.5, 6},
        OffsetRow{
            "hexagon",
            {{10, 0}, {30, 0}, {40, 17.3205}, {30, 34.641}, {10, 34.641}, {0, 17.3205}, {10, 0}},
            0.75,
            12}),
    [](const auto& info) { return std::string(info.param.name); });

// A guide made from a path may end within the tolerance of its start
// without ending on it (here 1e-5 short of it, on a loop whose offset by
// the step still leaves a loop): the step offsets it as the closed loop it
// is.  Kept, its closing side, too short to have a direction, turned the
// offset empty, and the curve ended there.
TEST(EquidistantLoops, ALoopEndingWithinTheToleranceOfItsStartIsOffset) {
  tsupport::TempDir dir;
  const CurvePtr c = equidistantCurve(dir, square(0, 0, 40), 0.5);
  ASSERT_NE(c, nullptr);
  const Loop loop{{16.797772, 0.085065},  {16.802647, 0.236446},  {8.482155, 14.456472},
                  {16.613838, -2.186611}, {16.728182, -1.107236}, {16.792828, -0.044025},
                  {16.797771, 0.085055}};
  ASSERT_EQ(curveSetPlanPoints(c.get(), loop.data(), static_cast<int>(loop.size())), 0);
  ASSERT_EQ(curveStepOver(c.get(), 0.5), 0);
  Loop closed = loop;
  closed.back() = closed.front();
  const double expected = clipperMiterArea(closed, 0.5);
  EXPECT_NEAR(loopArea(pointsOf(c.get())), expected, 1e-3 * expected);
  EXPECT_EQ(c->points[0].x, c->points[c->count - 1].x);
  EXPECT_EQ(c->points[0].y, c->points[c->count - 1].y);
}

// Two rooms joined by a corridor narrower than two steps: the offset splits
// into two loops; the curve goes on with one while the other waits, and
// takes the waiting one when its own loop vanishes.
TEST(EquidistantLoops, SplitRoomsAreMachinedOneAfterTheOther) {
  guideInstallSteppers();
  tsupport::TempDir dir;
  const std::string file = writeProfile(dir, "rooms.prf",
                                        {{0, 0},
                                         {20, 0},
                                         {20, 9},
                                         {40, 9},
                                         {40, 0},
                                         {60, 0},
                                         {60, 20},
                                         {40, 20},
                                         {40, 11},
                                         {20, 11},
                                         {20, 20},
                                         {0, 20},
                                         {0, 0}});
  CurvePtr c(guideEquidistantNew(file.c_str(), nullptr, 1.5, 0, 0, 0));
  ASSERT_NE(c, nullptr);
  auto* stack = static_cast<LoopStack*>(c->ext);
  ASSERT_EQ(curveStepOver(c.get(), 1.5), 0);
  ASSERT_NE(stack->top, nullptr);
  auto centreX = [&] {
    double lo = 1e9, hi = -1e9;
    for (int i = 0; i < c->count; ++i) {
      lo = std::fmin(lo, c->points[i].x);
      hi = std::fmax(hi, c->points[i].x);
    }
    EXPECT_LT(hi - lo, 20.0);  // one room only
    return 0.5 * (lo + hi);
  };
  const double firstRoom = centreX();
  int steps = 1;
  while (stack->top != nullptr && steps < 20) {
    const Vec2d lastStart = c->points[0];
    ASSERT_EQ(curveStepOver(c.get(), 1.5), 0) << steps;
    ++steps;
    if (std::fabs(centreX() - firstRoom) > 20.0) {
      // The waiting room starts where the vanished loop started.
      double nearest = 1e9;
      for (int i = 0; i < c->count; ++i) {
        nearest = std::fmin(nearest,
                            std::hypot(c->points[i].x - lastStart.x, c->points[i].y - lastStart.y));
      }
      EXPECT_NEAR(std::hypot(c->points[0].x - lastStart.x, c->points[0].y - lastStart.y), nearest,
                  1e-6);
      break;
    }
  }
  EXPECT_EQ(stack->top, nullptr);
  EXPECT_GT(std::fabs(centreX() - firstRoom), 20.0);
}

// A waiting loop may hold far more points than the current curve: the
// buffer is sized from the loop taken, never from the curve.
TEST(EquidistantLoops, WaitingLoopLargerThanTheCurveIsTakenWhole) {
  tsupport::TempDir dir;
  const CurvePtr c = equidistantCurve(dir, square(0, 0, 4), 3.0);
  ASSERT_NE(c, nullptr);
  Loop big;
  constexpr int kBig = 9000;
  for (int i = 0; i < kBig; ++i) {
    const double a = 2 * M_PI * i / kBig;
    big.push_back({100 + 50 * std::cos(a), 50 * std::sin(a)});
  }
  big.push_back(big.front());
  ASSERT_EQ(loopStackPush(static_cast<LoopStack*>(c->ext), big.data(), kBig + 1), 1);
  // The small square vanishes under the step; the big loop follows.
  ASSERT_EQ(curveStepOver(c.get(), 3.0), 0);
  EXPECT_GE(c->count, kBig + 1);
  EXPECT_NEAR(loopArea(pointsOf(c.get())), M_PI * 2500, 1.0);
}

// ---- Stepover from the scallop height ----------------------------------------------

struct ScallopRow {
  const char* name;
  int16_t type;
  double radius, corner, h, slopeDeg, stepover;
};

class ScallopStepover : public ::testing::TestWithParam<ScallopRow> {};

TEST_P(ScallopStepover, FollowsTheToolShape) {
  const ScallopRow& row = GetParam();
  ToolShape tool{};
  tool.type = row.type;
  tool.radius = row.radius;
  tool.cornerRadius = row.corner;
  EXPECT_NEAR(stepoverFromScallop(tool, row.h, row.slopeDeg * M_PI / 180), row.stepover, 1e-5);
}

INSTANTIATE_TEST_SUITE_P(Tools, ScallopStepover,
                         ::testing::Values(ScallopRow{"ball", kToolBall, 5, 5, 0.1, 0, 1.98997487},
                                           ScallopRow{"ball_higher_than_radius", kToolBall, 5, 5, 6,
                                                      0, 9},
                                           ScallopRow{"ball_capped", kToolBall, 5, 5, 4.9, 0, 9},
                                           ScallopRow{"torus_flat", kToolTorus, 5, 1, 0.1, 0, 9},
                                           ScallopRow{"flat_flat", kToolFlat, 5, 0, 0.1, 0, 9},
                                           ScallopRow{"flat_sloped", kToolFlat, 5, 0, 0.1, 30, 2.8},
                                           ScallopRow{"flat_too_high", kToolFlat, 5, 0, 3, 30, 9}),
                         [](const auto& info) { return std::string(info.param.name); });

// On a slope the torus leaves its corner's section: the stepover grows with
// the scallop height, stays within the section's width, and a torus whose
// corner is almost the whole radius comes close to the ball.
TEST(ScallopStepoverTorus, GrowsWithTheScallopWithinTheSection) {
  ToolShape tool{};
  tool.type = kToolTorus;
  tool.radius = 5;
  tool.cornerRadius = 1;
  const double slope = 30 * M_PI / 180;
  double previous = 0.0;
  for (const double h : {0.01, 0.05, 0.1, 0.5}) {
    const double s = stepoverFromScallop(tool, h, slope);
    EXPECT_GT(s, previous) << h;
    EXPECT_LT(s, 2 * (4 + 1)) << h;
    previous = s;
  }
  tool.cornerRadius = 4.999;
  ToolShape ball = tool;
  ball.type = kToolBall;
  ball.cornerRadius = 5;
  EXPECT_NEAR(stepoverFromScallop(tool, 0.1, slope), stepoverFromScallop(ball, 0.1, slope), 0.01);
}

}  // namespace
