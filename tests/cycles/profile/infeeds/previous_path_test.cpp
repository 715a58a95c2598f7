#include "cycles/profile/infeeds/previous_path.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "base/messages/messages.h"
#include "base/parallel_team.h"
#include "cycles/profile/infeeds/path_segment_index.h"
#include "cycles/profile/infeeds/stepover_place.h"
#include "geometry/curves/curve.h"
#include "geometry/primitives/nearest3d.h"
#include "model/contact/contact_settings.h"
#include "model/drop/curve/drop_along_curve.h"
#include "support/test_models.h"
#include "support/test_plines.h"

namespace {

using testmodels::TestModel;
using tsupport::PlinePtr;

constexpr double kPi = std::numbers::pi;
constexpr double kBall = 2.0;

class PreviousPathTest : public ::testing::Test {
 protected:
  void SetUp() override { contactSettingsReset(); }
  void TearDown() override {
    contactSettingsReset();
    cycSetBreakHook(nullptr);
  }
};

double distance3(const Vec3d& a, const Vec3d& b) {
  return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) +
                   (a.z - b.z) * (a.z - b.z));
}

// An arc of radius r about (cx, cy) from angle a0 to a1 (radians), its points
// about every millimetre, with the exact end points.
CurveRecPtr arcCurve(double cx, double cy, double r, double a0, double a1) {
  const int n = std::max(8, static_cast<int>(std::fabs(a1 - a0) * r));
  CurveRecPtr c(curveNewOwned(n + 1, kCurveKindPolyline, false));
  for (int k = 0; k <= n; ++k) {
    const double a = a0 + (a1 - a0) * k / n;
    c->points[k] = {cx + r * std::cos(a), cy + r * std::sin(a)};
  }
  curveUpdateLengths(c.get());
  return c;
}

// The tool dropped along the curve, as the sequential driver drops a path.
PlinePtr dropAlong(ModelRec* model, CurveRec* curve) {
  model->guideCurve = curve;
  PlinePtr path(plineNew(100, 1));
  EXPECT_EQ(contactDropAlongCurve(model, path.get()), 1);
  return path;
}

// The tool dropped at every point of the curve, its ends included.
PlinePtr dropAtPoints(const ModelRec* model, const CurveRec* curve) {
  PlinePtr path(plineNew(curve->count, 1));
  for (int k = 0; k < curve->count; ++k) {
    Vec3d p{curve->points[k].x, curve->points[k].y, 0.0};
    dropToolAtPoint(model, &p);
    plineAppend(path.get(), curve->lengths[k], &p, pointStatusMake(kPointKindContact, kPointCut),
                &p, 1);
  }
  return path;
}

// A hemisphere of radius 20 on a plate, ball of radius 2.
struct HemisphereScene {
  HemisphereScene()
      : tm(testmodels::hemisphereOnPlate(20.0, 16, 64, 40.0, 16), kModelKindFacets,
           testmodels::ballTool(kBall)) {
    tm.buildGrid(2.0);
  }
  TestModel tm;
};

// The scene with the path dropped under a circle of radius 13 about the
// origin (the path before) and the path dropped under the circle of centre
// (cx, 0) and radius r.  The paths keep their curves.
struct HemispherePaths {
  HemispherePaths(double cx, double r)
      : prevCurve(arcCurve(0.0, 0.0, 13.0, 0.0, 2.0 * kPi)),
        curve(arcCurve(cx, 0.0, r, 0.0, 2.0 * kPi)),
        prev(dropAlong(scene.tm.model(), prevCurve.get())),
        path(dropAlong(scene.tm.model(), curve.get())) {}
  HemisphereScene scene;
  CurveRecPtr prevCurve;
  CurveRecPtr curve;
  PlinePtr prev;
  PlinePtr path;
};

bool samePath(const Pline* a, const Pline* b) {
  if (a->count != b->count) return false;
  const auto n = static_cast<std::size_t>(a->count);
  return std::memcmp(a->points, b->points, n * sizeof(Vec3d)) == 0 &&
         std::memcmp(a->axes, b->axes, n * sizeof(Vec3d)) == 0 &&
         std::memcmp(a->params, b->params, n * sizeof(double)) == 0 &&
         std::memcmp(a->status, b->status, n * sizeof(PointStatus)) == 0;
}

// ---- Placement ---------------------------------------------------------------

TEST_F(PreviousPathTest, PlaceTowardReachesTheDistanceOrLeavesThePoint) {
  // Ball of radius 2 on a plate: every tool position lies at z 2.
  TestModel tm(testmodels::tiltedPlane(0.0, 30.0, 6), kModelKindFacets,
               testmodels::ballTool(kBall));
  const Vec3d target{0.0, 0.0, kBall};
  struct Row {
    const char* name;
    Vec3d start;
    double x;
    double expected;  // plane distance from the target afterwards
  };
  const Row rows[] = {
      {"far point moves in", {7.0, 0.0, kBall}, 2.0, 2.0},
      {"diagonal", {-4.0, 5.0, kBall}, 1.5, 1.5},
      {"already at the distance", {0.0, 3.0, kBall}, 3.0, 3.0},
      {"closer than the distance", {1.0, 0.0, kBall}, 2.0, 1.0},
      {"onto the target", {4.0, 0.0, kBall}, 0.0, 0.0},
  };
  for (const Row& row : rows) {
    Vec3d p = row.start;
    stepoverPlaceToward(tm.model(), row.x, &p, target);
    EXPECT_NEAR(std::hypot(p.x, p.y), row.expected, kStepoverStepMax) << row.name;
    EXPECT_DOUBLE_EQ(p.z, kBall) << row.name;
    // It moves along the line to the target, never sideways.
    EXPECT_NEAR(p.x * row.start.y - p.y * row.start.x, 0.0, 1e-9) << row.name;
  }
  Vec3d unchanged{0.0, 3.0, kBall};
  stepoverPlaceToward(tm.model(), 3.0, &unchanged, target);
  EXPECT_EQ(unchanged.y, 3.0);
}

TEST_F(PreviousPathTest, BallOnTheSegmentsFromAboveAndBelow) {
  const Vec3d seg[] = {{-5.0, 0.0, 0.0}, {5.0, 0.0, 0.0}};
  double h = 0.0;
  // Beside the segment's middle: the ball touches its inside.
  ASSERT_TRUE(stepoverBallHeight(seg, 2, {0.0, 1.0, 9.0}, 2.0, -100.0, 100.0, false, &h));
  EXPECT_NEAR(h, std::sqrt(3.0), 1e-12);
  ASSERT_TRUE(stepoverBallHeight(seg, 2, {0.0, 1.0, 9.0}, 2.0, -100.0, 100.0, true, &h));
  EXPECT_NEAR(h, -std::sqrt(3.0), 1e-12);
  // Beyond its end: only the end point is reached.
  ASSERT_TRUE(stepoverBallHeight(seg, 2, {6.0, 0.0, 9.0}, 2.0, -100.0, 100.0, false, &h));
  EXPECT_NEAR(h, std::sqrt(3.0), 1e-12);
  // A rising segment: the ball rests where the segment is highest in reach.
  const Vec3d ramp[] = {{0.0, 0.0, 0.0}, {10.0, 0.0, 10.0}};
  ASSERT_TRUE(stepoverBallHeight(ramp, 2, {5.0, 0.0, 0.0}, 1.0, -100.0, 100.0, false, &h));
  EXPECT_NEAR(h, 5.0 + std::sqrt(2.0), 1e-12);
  // Out of reach, or outside the searched heights.
  EXPECT_FALSE(stepoverBallHeight(seg, 2, {0.0, 3.0, 0.0}, 2.0, -100.0, 100.0, false, &h));
  EXPECT_FALSE(stepoverBallHeight(seg, 2, {0.0, 1.0, 0.0}, 2.0, 2.0, 100.0, false, &h));
}

// A distance for stepoverPlaceXY that takes every liberty its contract
// leaves: below the bound, the largest value still below it (the index
// answers with the first segment nearer than the bound, which may lie just
// under it).  context is a PathSegmentStretch.
double distanceJustUnderTheBound(const void* context, const Vec3d& point, double below) {
  const double d =
      pathSegmentStretchDistance(context, point, -std::numeric_limits<double>::infinity());
  return d < below ? std::nextafter(below, -std::numeric_limits<double>::infinity()) : d;
}

// The in-plane placement asks the previous path's index for its distances
// where it is given one: the placed point, its result and its rise are the
// bits of the placement that scans the nearby points, also when every
// distance below the bound the placement compares it with comes back just
// under that bound.  The nearby points are
// the near range of the move, and stretches that cut through it (one or a
// few segments beside the partner, the path's first and last points), where
// a segment too many or too few changes the distance, and a stretch too far
// away for the distance to be reached.
TEST_F(PreviousPathTest, PlaceInThePlaneThroughTheIndexAsByTheScan) {
  HemispherePaths paths(1.5, 16.0);
  const ModelRec* model = paths.scene.tm.model();
  const Pline* prev = paths.prev.get();
  const Pline* path = paths.path.get();
  const PathSegmentIndex index(prev->points, prev->count);
  const int last = prev->count - 1;
  struct Stretch {
    const char* name;
    int first;
    int last;
  };
  int compared = 0;
  int outcomes[3] = {0, 0, 0};
  for (int i = 0; i < path->count; i += 3) {
    const Vec3d start = path->points[i];
    Vec3d partner{};
    int at = 0;
    index.nearest(start, true, &partner, &at);
    int nearFirst = 0;
    int nearLast = 0;
    index.nearRange(start, partner, 2.0, &nearFirst, &nearLast);
    // Too far from the partner for the bisection to reach the distance.
    const int away = (at + last / 4) % last;
    const Stretch stretches[] = {
        {"near range", nearFirst, nearLast},
        {"partner's segment", std::max(0, at - 1), std::min(last, at)},
        {"one segment before it", std::max(0, at - 2), std::max(0, at - 1)},
        {"three about it", std::max(0, at - 2), std::min(last, at + 1)},
        {"partner's point alone", at, at},
        {"from the start", 0, std::min(last, at + 4)},
        {"to the end", std::max(0, at - 3), last},
        {"a quarter turn away", away, std::min(last, away + 3)},
    };
    for (const Stretch& s : stretches) {
      SCOPED_TRACE(std::string(s.name) + ", point " + std::to_string(i));
      // What the blend hands the placement.
      const PathSegmentStretch stretch{&index, s.first, s.last};
      const Vec3d* near = prev->points + s.first;
      const int count = s.last - s.first + 1;
      Vec3d scanned = start;
      Vec3d indexed = start;
      double scannedRise = -7.0;
      double indexedRise = -7.0;
      const int want =
          stepoverPlaceXY(model, 2.0, near, count, partner, &scanned, &scannedRise, nullptr);
      const int got = stepoverPlaceXY(model, 2.0, near, count, partner, &indexed, &indexedRise,
                                      pathSegmentStretchDistance, &stretch);
      EXPECT_EQ(got, want);
      EXPECT_EQ(std::memcmp(&scanned, &indexed, sizeof scanned), 0)
          << scanned.x << " " << scanned.y << " " << scanned.z << " / " << indexed.x << " "
          << indexed.y << " " << indexed.z;
      EXPECT_EQ(std::memcmp(&scannedRise, &indexedRise, sizeof scannedRise), 0);
      Vec3d under = start;
      double underRise = -7.0;
      EXPECT_EQ(stepoverPlaceXY(model, 2.0, near, count, partner, &under, &underRise,
                                distanceJustUnderTheBound, &stretch),
                want);
      EXPECT_EQ(std::memcmp(&scanned, &under, sizeof scanned), 0) << "just under the bound";
      EXPECT_EQ(std::memcmp(&scannedRise, &underRise, sizeof scannedRise), 0)
          << "just under the bound";
      ++outcomes[want];
      ++compared;
    }
  }
  EXPECT_GT(compared, 200);
  // The bisection ends both ways: at the distance, and short of it.
  EXPECT_GT(outcomes[kStepoverPlaced], 0);
  EXPECT_GT(outcomes[kStepoverLower] + outcomes[kStepoverHigher], 0);
}

// ---- The blend ---------------------------------------------------------------

// Every point of the new path that is not a gap lies at the stepover (3D)
// from the previous path, and its axis is a point of the previous path.
void expectAtStepover(const Pline* path, const Pline* prev, double d, double share,
                      const char* name) {
  int checked = 0;
  for (int i = 0; i < path->count; ++i) {
    if (pointStatusCode(path->status[i]) == kPointGap) continue;
    Vec3d foot{};
    int index = 0;
    const double dist =
        vec3ArrayNearestPoint(prev->points, prev->count, &path->points[i], &foot, &index);
    EXPECT_NEAR(dist, d, share * d) << name << " point " << i;
    Vec3d onPrev{};
    EXPECT_NEAR(vec3ArrayNearestPoint(prev->points, prev->count, &path->axes[i], &onPrev, &index),
                0.0, 1e-6)
        << name << " partner of point " << i;
    ++checked;
  }
  EXPECT_GT(checked, 50) << name;
}

TEST_F(PreviousPathTest, EveryPointAtTheStepoverOnAHemisphere) {
  const double d = 2.0;
  struct Row {
    const char* name;
    double cx;  // centre of the new path's guide circle
    double r;
  };
  // Concentric: the nearest points in the plane and in space agree.  Off
  // centre: they part, and the in-plane placement with its lift does the work.
  const Row rows[] = {{"concentric", 0.0, 16.5}, {"off centre", 1.5, 16.0}};
  for (const Row& row : rows) {
    HemispherePaths paths(row.cx, row.r);
    ModelRec* model = paths.scene.tm.model();
    PlinePtr& prev = paths.prev;
    PlinePtr& path = paths.path;
    ASSERT_EQ(blendToPreviousPath(model, path.get(), prev.get(), d), 1) << row.name;
    expectAtStepover(path.get(), prev.get(), d, 0.05, row.name);
  }
}

TEST_F(PreviousPathTest, SamePathOnOneEightAndSixteenThreads) {
  // Sixteen threads are more than the machine's processors: the per-thread
  // state must follow the team, not the processor count.
  const int saved = omp_get_max_threads();
  std::vector<PlinePtr> results;
  for (const int threads : {1, 8, 16, 1}) {
    omp_set_num_threads(threads);
    HemispherePaths paths(1.5, 16.0);
    ModelRec* model = paths.scene.tm.model();
    PlinePtr& prev = paths.prev;
    PlinePtr& path = paths.path;
    const int dropped = path->count;
    ASSERT_EQ(blendToPreviousPath(model, path.get(), prev.get(), 2.0), 1) << threads;
    EXPECT_GT(path->count, dropped) << "the refinement passes add points";
    results.push_back(std::move(path));
  }
  omp_set_num_threads(saved);
  for (std::size_t k = 1; k < results.size(); ++k) {
    EXPECT_TRUE(samePath(results[0].get(), results[k].get())) << "run " << k;
  }
}

// The sequential driver blends inside a task team: its refinement and
// surface passes run as tasks, each with a list of its own, and the gaps of a
// later refinement pass are those the points of the pass before touched.
// Whatever the team, the placed path is the one a single thread makes.
TEST_F(PreviousPathTest, SamePathInsideTaskTeamsAsOnOneThread) {
  const int saved = omp_get_max_threads();
  struct Row {
    const char* name;
    double cx;  // centre of the new path's guide circle
    double r;
    double d;
  };
  const Row rows[] = {{"off centre", 1.5, 16.0, 2.0},
                      {"concentric, close", 0.0, 14.0, 1.0},
                      {"far off centre", 6.0, 16.0, 2.0}};
  for (const Row& row : rows) {
    PlinePtr reference;
    for (const int threads : {1, 2, 8, 16}) {
      for (const bool tasks : {false, true}) {
        omp_set_num_threads(threads);
        HemispherePaths paths(row.cx, row.r);
        ModelRec* model = paths.scene.tm.model();
        PlinePtr& prev = paths.prev;
        PlinePtr& path = paths.path;
        const int dropped = path->count;
        int blended = 0;
        int followed = 0;
        auto blend = [&]() {
          blended = blendToPreviousPath(model, path.get(), prev.get(), row.d);
          followed = blendFollowSurface(model, path.get());
        };
        if (tasks) {
          parallelTaskTeam(1LL << 30, 1, blend);
        } else {
          blend();
        }
        ASSERT_EQ(blended, 1) << row.name << ", " << threads << " threads, tasks " << tasks;
        ASSERT_EQ(followed, 1) << row.name << ", " << threads << " threads, tasks " << tasks;
        if (!reference) {
          EXPECT_GT(path->count, dropped) << row.name << ": the refinement passes add points";
          reference = std::move(path);
        } else {
          EXPECT_TRUE(samePath(reference.get(), path.get()))
              << row.name << ", " << threads << " threads, tasks " << tasks;
        }
      }
    }
  }
  omp_set_num_threads(saved);
}

// Following the surface keeps every placed point (its parameter, plan
// position, axis and flag) in order and puts each new point between two
// points that were neighbours when it came: its parameter and axis are
// theirs halved, its flag and status kind its contact.  A point above a
// neighbour where the tool leaves the model repeats that neighbour.
TEST_F(PreviousPathTest, FollowingTheSurfaceInsertsMiddlesBetweenKeptPoints) {
  struct Row {
    const char* name;
    double cx;
    double r;
    double d;
  };
  const Row rows[] = {{"off centre", 1.5, 16.0, 2.0},
                      {"concentric, close", 0.0, 14.0, 1.0},
                      {"over the rim", 0.0, 21.0, 3.0}};
  for (const Row& row : rows) {
    HemispherePaths paths(row.cx, row.r);
    ModelRec* model = paths.scene.tm.model();
    Pline* path = paths.path.get();
    ASSERT_EQ(blendToPreviousPath(model, path, paths.prev.get(), row.d), 1) << row.name;
    const PlinePtr placed(plineNew(path->count, 1));
    ASSERT_EQ(plineCopy(placed.get(), path), 1);
    ASSERT_EQ(blendFollowSurface(model, path), 1) << row.name;
    const auto same = [](double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; };
    const auto sameVec = [](const Vec3d& a, const Vec3d& b) {
      return std::memcmp(&a, &b, sizeof a) == 0;
    };
    int kept = 0;
    int middles = 0;
    for (int j = 0; j < path->count; ++j) {
      SCOPED_TRACE(std::string(row.name) + ", point " + std::to_string(j));
      if (j > 0) {
        ASSERT_GE(path->params[j], path->params[j - 1]);
      }
      if (kept < placed->count && same(path->params[j], placed->params[kept]) &&
          same(path->points[j].x, placed->points[kept].x) &&
          same(path->points[j].y, placed->points[kept].y)) {
        EXPECT_TRUE(sameVec(path->axes[j], placed->axes[kept]));
        EXPECT_EQ(path->flags[j], placed->flags[kept]);
        ++kept;
        continue;
      }
      // A step repeats a neighbour's parameter and plan position.
      const auto repeats = [&](int k) {
        return k >= 0 && k < path->count && same(path->params[k], path->params[j]) &&
               same(path->points[k].x, path->points[j].x) &&
               same(path->points[k].y, path->points[j].y);
      };
      if (repeats(j - 1) || repeats(j + 1)) continue;
      // A middle: the neighbours it came between still hold it between them.
      bool found = false;
      for (int a = j - 1; a >= 0 && !found; --a) {
        for (int b = j + 1; b < path->count && !found; ++b) {
          const Vec3d& u = path->axes[a];
          const Vec3d& v = path->axes[b];
          found = same(path->params[j], 0.5 * (path->params[a] + path->params[b])) &&
                  sameVec(path->axes[j], {0.5 * (u.x + v.x), 0.5 * (u.y + v.y), 0.5 * (u.z + v.z)});
        }
      }
      EXPECT_TRUE(found);
      const int kind = path->flags[j] != 0 ? kPointKindContact : kPointKindNoContact;
      EXPECT_EQ(path->status[j], pointStatusMake(kind, kPointCut));
      ++middles;
    }
    EXPECT_EQ(kept, placed->count) << row.name << ": every placed point stays";
    EXPECT_GT(middles, 0) << row.name << ": the rows insert middles";
  }
}

// A gap's refinement test reads the points from two before its end to one
// after it: after an insertion exactly the gaps whose test reads a new point
// are tested again, each once, within the path.
TEST_F(PreviousPathTest, GapsTestedAgainAreThoseReadingAnInsertedPoint) {
  struct Row {
    const char* name;
    int count;
    std::vector<int> inserted;
    std::vector<int> gaps;
  };
  const Row rows[] = {
      {"one inside", 12, {5}, {4, 5, 6, 7}},
      {"second point", 12, {1}, {1, 2, 3}},
      {"last point", 12, {11}, {10, 11}},
      {"next to last", 12, {10}, {9, 10, 11}},
      {"neighbours", 12, {5, 6}, {4, 5, 6, 7, 8}},
      {"two apart", 12, {3, 5}, {2, 3, 4, 5, 6, 7}},
      {"far apart", 20, {3, 12}, {2, 3, 4, 5, 11, 12, 13, 14}},
      {"none", 12, {}, {}},
  };
  for (const Row& row : rows) {
    std::vector<int> gaps{99};
    blendGapsToRetest(row.count, row.inserted, &gaps);
    EXPECT_EQ(gaps, row.gaps) << row.name;
  }
}

TEST_F(PreviousPathTest, ClosedPreviousPathRestartsAtTheTop) {
  // On a plane rising toward -x, a previous path that is a circle with a gap
  // at +x counts as closed when the gap is 1.0 wide, not when it is 1.01: only
  // then does the new path (a full circle starting at +y) start at its top.
  auto ramp = [](double x, double) { return -0.1 * x; };
  struct Row {
    double gap;
    bool restarted;
  };
  for (const Row row : {Row{1.0, true}, Row{1.01, false}}) {
    TestModel tm(testmodels::heightField(ramp, -40.0, 40.0, -40.0, 40.0, 16, 16), kModelKindFacets,
                 testmodels::ballTool(kBall));
    tm.buildGrid(2.0);
    ModelRec* model = tm.model();
    const double r = 14.0;
    const double alpha = std::asin(0.5 * row.gap / r);
    CurveRecPtr prevCurve = arcCurve(0.0, 0.0, r, alpha, 2.0 * kPi - alpha);
    PlinePtr prev = dropAtPoints(model, prevCurve.get());
    ASSERT_NEAR(distance3(prev->points[0], prev->points[prev->count - 1]), row.gap, 1e-9);
    CurveRecPtr curve = arcCurve(0.0, 0.0, 16.0, 0.5 * kPi, 2.5 * kPi);
    PlinePtr path = dropAlong(model, curve.get());
    ASSERT_EQ(blendToPreviousPath(model, path.get(), prev.get(), 1.0), 1) << row.gap;
    const Vec3d& first = path->points[0];
    if (row.restarted) {
      for (int i = 1; i < path->count; ++i) EXPECT_LE(path->points[i].z, first.z) << i;
      EXPECT_LT(first.x, -14.0);
    } else {
      EXPECT_NEAR(first.x, 0.0, 0.1);
      EXPECT_GT(first.y, 14.0);
    }
  }
}

TEST_F(PreviousPathTest, CloseAtTopKeepsAStartNearThePreviousEnd) {
  // The previous path ends at (0, 0, 0); the new path's top is its point 2.
  const std::vector<Vec3d> pts = {
      {4.0, 0.0, 0.0}, {4.0, 3.0, 1.0}, {6.0, 3.0, 2.0}, {6.0, 0.0, 0.5}};
  const PlinePtr prev = tsupport::plineThrough({{0.0, 9.0, 0.0}, {0.0, 0.0, 0.0}}, {}, 1);
  struct Row {
    double d;
    double firstX;  // where the path starts afterwards
    int count;
  };
  // 4 = 2.5 x 1.6: the start is near enough; with d 1.5 it is not, and the
  // open path is closed and restarted at its top.
  for (const Row row : {Row{1.6, 4.0, 4}, Row{1.5, 6.0, 4}}) {
    PlinePtr path = tsupport::plineThrough(pts, {}, 1);
    blendCloseAtTop(path.get(), row.d, prev.get());
    ASSERT_EQ(path->count, row.count) << row.d;
    EXPECT_EQ(path->points[0].x, row.firstX) << row.d;
    if (row.firstX == 6.0) {
      EXPECT_EQ(path->points[0].z, 2.0);
      EXPECT_EQ(path->points[path->count - 1].z, 2.0);  // closed at the top
    }
  }
}

int stopAlways() { return 1; }

TEST_F(PreviousPathTest, FailuresAndStopsEndTheBlend) {
  HemisphereScene scene;
  ModelRec* model = scene.tm.model();
  CurveRecPtr prevCurve = arcCurve(0.0, 0.0, 13.0, 0.0, 2.0 * kPi);
  PlinePtr prev = dropAlong(model, prevCurve.get());
  CurveRecPtr curve = arcCurve(0.0, 0.0, 16.0, 0.0, 2.0 * kPi);
  PlinePtr path = dropAlong(model, curve.get());
  // The working copy of the model is made first: every early exit frees it
  // (the sanitizer builds report a leak otherwise).
  cycSetBreakHook(stopAlways);
  EXPECT_EQ(blendToPreviousPath(model, path.get(), prev.get(), 2.0), -2);
  cycSetBreakHook(nullptr);
  PlinePtr noAxes(plineNew(4, 0));
  const Vec3d p{15.0, 0.0, 5.0};
  plineAppend(noAxes.get(), 0.0, &p, 1, nullptr, 0);
  EXPECT_EQ(blendToPreviousPath(model, noAxes.get(), prev.get(), 2.0), -1);
  PlinePtr empty(plineNew(4, 1));
  EXPECT_EQ(blendToPreviousPath(model, path.get(), empty.get(), 2.0), -1);
}

TEST_F(PreviousPathTest, FlatEndsRefineAtSmallerTurnsThanBalls) {
  struct Row {
    const char* name;
    ToolShape tool;
    double degrees;
  };
  const Row rows[] = {
      {"flat", testmodels::flatTool(3.0), 3.0},
      {"ball", testmodels::ballTool(3.0), 5.0},
      {"torus, corner below the sample step", testmodels::torusTool(3.0, 0.5), 3.0},
      {"torus, corner at the sample step", testmodels::torusTool(3.0, 1.0), 5.0},
  };
  for (const Row& row : rows) EXPECT_EQ(blendAngleStep(&row.tool, 1.0), row.degrees) << row.name;
}

// ---- The start ramp ----------------------------------------------------------

TEST_F(PreviousPathTest, RampCoversHalfTheShorterPath) {
  TestModel tm(testmodels::tiltedPlane(0.0, 30.0, 6), kModelKindFacets,
               testmodels::ballTool(kBall));
  // The previous path runs 6 along y = 0, the new one 10 along y = 2.
  std::vector<Vec3d> prevPts;
  for (int k = 0; k <= 12; ++k) prevPts.push_back({0.5 * k, 0.0, kBall});
  std::vector<Vec3d> pts;
  for (int k = 0; k <= 20; ++k) pts.push_back({0.5 * k, 2.0, kBall});
  PlinePtr prev = tsupport::plineThrough(prevPts, {}, 1);
  PlinePtr path = tsupport::plineThrough(pts, {}, 1);
  PlinePtr out(plineNew(4, 1));
  // A ramp length of 100 is cut to half the previous path: 3.
  ASSERT_EQ(blendStartRamp(tm.model(), path.get(), prev.get(), 2.0, 100.0, out.get()), 1);
  ASSERT_EQ(out->count, 7);
  for (int i = 0; i < path->count; ++i) {
    const Vec3d& p = path->points[i];
    const double s = 0.5 * i;
    EXPECT_EQ(p.x, s) << i;
    if (s <= 3.0) {
      EXPECT_NEAR(p.y, 2.0 * 0.5 * (1.0 - std::cos(kPi * s / 3.0)), 2.0 * kStepoverStepMax) << i;
      EXPECT_EQ(path->axes[i].x, s) << i;
      EXPECT_EQ(path->axes[i].y, 0.0) << i;
      EXPECT_EQ(out->points[i].y, 2.0) << i;
    } else {
      EXPECT_EQ(p.y, 2.0) << i;
    }
  }
  EXPECT_EQ(path->points[0].y, 0.0);  // the ramp starts on the previous path
}

TEST_F(PreviousPathTest, RampNotApplicable) {
  TestModel tm(testmodels::tiltedPlane(0.0, 30.0, 6), kModelKindFacets,
               testmodels::ballTool(kBall));
  struct Row {
    const char* name;
    double startGap;  // between the two start points
    double a;
    double b;
    int prevPoints;
  };
  const Row rows[] = {
      {"starts too far apart", 3.1, 2.0, 4.0, 5},
      {"no ramp length", 1.0, 2.0, 0.000005, 5},
      {"previous path of one point", 1.0, 2.0, 4.0, 1},
  };
  for (const Row& row : rows) {
    std::vector<Vec3d> prevPts;
    for (int k = 0; k < row.prevPoints; ++k) prevPts.push_back({1.0 * k, 0.0, kBall});
    PlinePtr prev = tsupport::plineThrough(prevPts, {}, 1);
    PlinePtr path = tsupport::plineThrough(
        {{0.0, row.startGap, kBall}, {2.0, row.startGap, kBall}, {4.0, row.startGap, kBall}}, {},
        1);
    PlinePtr out(plineNew(4, 1));
    EXPECT_EQ(blendStartRamp(tm.model(), path.get(), prev.get(), row.a, row.b, out.get()), 0)
        << row.name;
    EXPECT_EQ(path->params[2], 2.0) << row.name << ": parameters unchanged";
    EXPECT_EQ(path->points[0].y, row.startGap) << row.name;
    EXPECT_EQ(out->count, 0) << row.name;
  }
}

// ---- The next guide curve ----------------------------------------------------

TEST_F(PreviousPathTest, GuideFromPathClosesTheCurveOfALoop) {
  struct Row {
    const char* name;
    double endGap;  // between the path's last and first point, in y
    int points;     // of the curve
  };
  // A square of side 20 (its corners survive the reduction) whose last point
  // lies endGap below its first.
  const Row rows[] = {{"open: the first point is appended", 0.5, 6},
                      {"nearly closed: the last point becomes the first", 0.05, 5},
                      {"closed", 0.0, 5}};
  for (const Row& row : rows) {
    PlinePtr path = tsupport::plineThrough(
        {{0, 0, 1}, {20, 0, 1}, {20, 20, 1}, {0, 20, 1}, {0, row.endGap, 1}}, {}, 1);
    CurveRecPtr curve(curveNewOwned(1, kCurveKindEquidistant, false));
    ASSERT_EQ(guideFromPath(curve.get(), path.get()), 1) << row.name;
    ASSERT_EQ(curve->count, row.points) << row.name;
    EXPECT_EQ(curve->points[row.points - 1].x, 0.0) << row.name;
    EXPECT_EQ(curve->points[row.points - 1].y, 0.0) << row.name;
    EXPECT_EQ(curve->t0, 0.0) << row.name;
    EXPECT_NEAR(curve->t1, 80.0, 1e-9) << row.name;
  }
  // The guide of an open profile keeps the path's ends where they are.
  PlinePtr open = tsupport::plineThrough({{0, 0, 1}, {20, 0, 1}, {20, 20, 1}}, {}, 1);
  CurveRecPtr line(curveNewOwned(1, kCurveKindPolyline, false));
  ASSERT_EQ(guideFromPath(line.get(), open.get()), 1);
  ASSERT_EQ(line->count, 3);
  EXPECT_EQ(line->points[2].x, 20.0);
  EXPECT_EQ(line->points[2].y, 20.0);
  EXPECT_NEAR(line->t1, 40.0, 1e-9);
  PlinePtr single = tsupport::plineThrough({{3, 4, 1}}, {}, 1);
  CurveRecPtr curve(curveNewOwned(1, kCurveKindEquidistant, false));
  ASSERT_EQ(guideFromPath(curve.get(), single.get()), 1);
  EXPECT_EQ(curve->count, 0);
}

TEST_F(PreviousPathTest, ReduceToleranceByExtent) {
  struct Row {
    double extent;
    double tol;
  };
  for (const Row row : {Row{5.0, 0.001}, Row{7.99, 0.001}, Row{8.0, 0.01}, Row{39.0, 0.01},
                        Row{40.0, 0.1}, Row{100.0, 0.1}}) {
    PlinePtr path = tsupport::plineThrough({{0, 0, 0}, {1, row.extent, 0}, {0.5, 0.5, 9}});
    EXPECT_EQ(pathReduceTolerance(path.get()), row.tol) << row.extent;
  }
}

}  // namespace
