#include "model/drop/curve/drop_along_curve.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "base/messages/messages.h"
#include "base/parallel_team.h"
#include "geometry/curves/curve.h"
#include "model/contact/contact_settings.h"
#include "model/drop/point/contact_drop.h"
#include "support/test_models.h"

namespace {

using testmodels::TestModel;

constexpr double kPi = 3.14159265358979323846;

class DropAlongCurveTest : public ::testing::Test {
 protected:
  void SetUp() override { contactSettingsReset(); }
  void TearDown() override {
    contactSettingsReset();
    cycSetBreakHook(nullptr);
  }
};

// A line that owns its points.
CurveRec* lineCurve(double x0, double y0, double x1, double y1) {
  CurveRec* c = curveNewOwned(2, 'p', false);
  c->points[0] = {x0, y0};
  c->points[1] = {x1, y1};
  curveUpdateLengths(c);
  return c;
}

// Frees a curve when the test ends.
struct CurveHolder {
  explicit CurveHolder(CurveRec* c) : curve(c) {}
  ~CurveHolder() { curveFree(curve); }
  CurveRec* curve;
};

std::vector<double> fill(double length, double first, double step, int random) {
  CurveRec* c = lineCurve(0.0, 0.0, length, 0.0);
  ItemArray* list = contactSampleParamsNew(2);
  EXPECT_EQ(contactSampleParamsFill(list, c, first, step, random), 1);
  const auto* v = static_cast<const double*>(list->items);
  std::vector<double> out(v, v + list->count);
  itemArrayFree(list);
  curveFree(c);
  return out;
}

TEST_F(DropAlongCurveTest, SampleParameters) {
  const std::vector<double> p = fill(10.0, 0.01, 1.0, 0);
  ASSERT_EQ(p.size(), 13u);
  EXPECT_EQ(p[0], 0.0);
  EXPECT_NEAR(p[1], 0.01, 1e-12);
  for (int k = 2; k <= 10; ++k) EXPECT_NEAR(p[static_cast<std::size_t>(k)], k - 1 + 0.01, 1e-12);
  EXPECT_NEAR(p[11], 9.98999, 1e-12);
  EXPECT_NEAR(p[12], 9.99999, 1e-12);

  EXPECT_EQ(fill(0.005, 0.01, 1.0, 0), std::vector<double>{0.0});
  // Steps that cannot advance end the list instead of looping.
  EXPECT_EQ(fill(10.0, 0.0, 0.0, 0), std::vector<double>{0.0});
  EXPECT_EQ(fill(10.0, 0.01, std::nan(""), 0).size(), 2u);

  // Random mode: repeatable, ascending, the first step and the end as usual.
  const std::vector<double> r1 = fill(10.0, 0.01, 1.0, 1);
  const std::vector<double> r2 = fill(10.0, 0.01, 1.0, 1);
  EXPECT_EQ(r1, r2);
  ASSERT_GE(r1.size(), 4u);
  EXPECT_NEAR(r1[1], 0.01, 1e-12);
  EXPECT_GE(r1[2] - r1[1], 0.01);
  EXPECT_LE(r1[2] - r1[1], 1.0);
  EXPECT_NEAR(r1.back(), 9.99999, 1e-12);
  for (std::size_t k = 1; k < r1.size(); ++k) EXPECT_GT(r1[k], r1[k - 1]);
  // Other lines are staggered differently.
  int differing = 0;
  for (const double len : {9.0, 11.0, 12.0}) {
    if (std::fabs((fill(len, 0.01, 1.0, 1)[2] - 0.01) - (r1[2] - 0.01)) > 1e-12) ++differing;
  }
  EXPECT_GE(differing, 2);
}

TEST_F(DropAlongCurveTest, ThreadContainers) {
  ItemArray* st = threadStatusNew(4);
  EXPECT_EQ(threadStatusFill(st, 1), 4);
  EXPECT_EQ(threadStatusMin(st), 1);
  static_cast<int32_t*>(st->items)[2] = -3;
  EXPECT_EQ(threadStatusMin(st), -3);
  itemArrayFree(st);

  ThreadPlines* set = threadPlinesNew(3);
  ASSERT_NE(set, nullptr);
  Pline* path = plineNew(4, 1);
  const Vec3d p{0, 0, 0};
  // Thread 1 and the path hold a point at the same parameter: the thread's
  // point wins; points within 0.00002 are one point.
  plineAppend(set->plines[0], 1.0, &p, 0, nullptr, 1);
  plineAppend(set->plines[1], 2.0, &p, 0x0101, nullptr, 1);
  plineAppend(set->plines[2], 2.00001, &p, 0, nullptr, 1);
  plineAppend(path, 0.0, &p, 0, nullptr, 0);
  plineAppend(path, 2.0, &p, 0x0200, nullptr, 0);
  EXPECT_EQ(threadPlinesMerge(set, path), 1);
  ASSERT_EQ(path->count, 3);
  EXPECT_EQ(path->params[0], 0.0);
  EXPECT_EQ(path->params[1], 1.0);
  EXPECT_EQ(path->params[2], 2.0);
  EXPECT_EQ(path->status[2], 0x0101);
  EXPECT_EQ(threadPlinesClear(set), 3);
  EXPECT_EQ(threadPlinesMerge(set, path), 0);
  EXPECT_EQ(threadPlinesFree(set), 1);
  EXPECT_EQ(threadPlinesFree(nullptr), 0);
  plineFree(path);
}

// Every point of a line drop lies at the closed-form height of its xy.
TEST_F(DropAlongCurveTest, LineDropsOverClosedFormSurfacesAreExact) {
  const double m = std::tan(kPi / 6), c = std::cos(kPi / 6), s = std::sin(kPi / 6);
  struct Row {
    const char* name;
    std::vector<Tri> tris;
    std::function<double(double)> ball;  // height of a ball of radius 3 at x
  };
  const std::vector<Row> rows = {
      {"roof", testmodels::roof(30.0, 10.0, 20.0, 4),
       [=](double x) {
         const double e = std::fabs(x);
         return e <= 3.0 * s ? 10.0 + std::sqrt(9.0 - e * e) : 10.0 - m * e + 3.0 / c;
       }},
      {"groove", testmodels::vGroove(30.0, 20.0, 4),
       [=](double x) { return m * std::fabs(x) + 3.0 / c; }},
      {"step", testmodels::step(4.0, 20.0, 4),
       [](double x) {
         if (x > 0.0) return 7.0;
         return -x < 3.0 ? 4.0 + std::sqrt(9.0 - x * x) : 3.0;
       }},
  };
  for (const Row& row : rows) {
    for (const int kind : {kModelKindFacets, kModelKindTriangles}) {
      TestModel tm(row.tris, kind, testmodels::ballTool(3.0));
      tm.buildGrid();
      tm.enableCandidates();
      CurveHolder line(lineCurve(-12.0, 0.7, 12.0, 0.7));
      tm.model()->guideCurve = line.curve;
      Pline* path = plineNew(100, 1);
      const int r = kind == kModelKindFacets ? contactDropAlongCurve(tm.model(), path)
                                             : projDropAlongCurve(tm.model(), path);
      EXPECT_EQ(r, 1) << row.name;
      EXPECT_GT(path->count, 24);
      for (int i = 0; i < path->count; ++i) {
        EXPECT_NEAR(path->points[i].z, row.ball(path->points[i].x), 1e-9)
            << row.name << " kind " << kind << " point " << i;
        EXPECT_NEAR(path->points[i].x, -12.0 + path->params[i], 1e-9);
        if (i > 0) {
          EXPECT_GT(path->params[i], path->params[i - 1]);
        }
      }
      plineFree(path);
    }
  }
}

TEST_F(DropAlongCurveTest, HemisphereWithinTheChordError) {
  const double R = 40.0, r = 3.0;
  TestModel tm(testmodels::hemisphereOnPlate(R, 32, 128, 60.0, 24), kModelKindFacets,
               testmodels::ballTool(r));
  tm.buildGrid(2.0);
  tm.enableCandidates();
  CurveHolder line(lineCurve(-55.0, 3.0, 55.0, 3.0));
  tm.model()->guideCurve = line.curve;
  Pline* path = plineNew(100, 1);
  ASSERT_EQ(contactDropAlongCurve(tm.model(), path), 1);
  // A quad of the mesh lies inside the sphere by at most the sags of its
  // chords along both directions (90/32 and 360/128 degrees): the ball centre
  // keeps its radius from the facets, so it lies within that of the exact
  // offset sphere, or rests on the plate.
  const double sag =
      R * (1.0 - std::cos(0.5 * kPi / 2.0 / 32.0)) + R * (1.0 - std::cos(0.5 * 2.0 * kPi / 128.0));
  for (int i = 0; i < path->count; ++i) {
    const Vec3d& p = path->points[i];
    const double centre = std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z);
    EXPECT_GE(p.z, r - 1e-9) << i;
    EXPECT_GE(centre, R + r - sag - 1e-9) << i;
    EXPECT_TRUE(std::fabs(p.z - r) < 1e-9 || centre <= R + r + 1e-9) << i;
  }
  plineFree(path);
}

// The worst distances of the straight moves of a path (every move between
// two consecutive points that are not gaps, sampled every 0.05 mm) from the tool's
// height on both sides: below it (into the part, vertical) and above it
// (material left standing, across the move in the plane of the path).
struct MoveDeviation {
  double into = 0.0;
  double air = 0.0;
};

MoveDeviation worstDeviationOfMoves(const ModelRec* model, const Pline* path) {
  constexpr double kSampleSpacing = 0.05;
  ContactContext ctx;
  contactContextLoad(&ctx);
  MoveDeviation worst;
  for (int i = 1; i < path->count; ++i) {
    if (pointStatusCode(path->status[i - 1]) == kPointGap ||
        pointStatusCode(path->status[i]) == kPointGap) {
      continue;
    }
    const Vec3d& a = path->points[i - 1];
    const Vec3d& b = path->points[i];
    const double length = std::hypot(b.x - a.x, b.y - a.y);
    const double across = length > 0.0 ? length / std::hypot(length, b.z - a.z) : 1.0;
    for (double s = 0.0; s <= length; s += kSampleSpacing) {
      const double f = length > 0.0 ? s / length : 0.0;
      Vec3d at{a.x + f * (b.x - a.x), a.y + f * (b.y - a.y), model->floorZ};
      Vec3d contact{};
      int kind = 0;
      contactDropOnModelSurface(&ctx, model, model->tool, &at, &contact, &kind);
      const double gap = a.z + f * (b.z - a.z) - at.z;
      worst.into = std::max(worst.into, -gap);
      worst.air = std::max(worst.air, across * gap);
    }
  }
  return worst;
}

// The straight moves between the points of a drop stay within the drop's
// tolerance of the tool's height, also across ridges, facet creases and the
// facets of a sphere, where both ends of a move see only half of the turn.
TEST_F(DropAlongCurveTest, MovesBetweenPathPointsStayWithinTheTolerance) {
  struct Surface {
    const char* name;
    std::vector<Tri> tris;
  };
  const std::vector<Surface> surfaces = {
      {"roof ridge", testmodels::roof(30.0, 10.0, 20.0, 4)},
      {"faceted hemisphere", testmodels::hemisphereOnPlate(12.0, 8, 24, 20.0, 8)},
      {"crease field", testmodels::heightField(
                           [](double x, double y) {
                             return 2.0 * std::fabs(std::sin(0.3 * x + 0.1 * y)) -
                                    0.25 * std::fabs(y - 0.5 * x);
                           },
                           -20.0, 20.0, -20.0, 20.0, 16, 16)},
  };
  struct Line {
    double x0, y0, x1, y1;
  };
  const Line lines[] = {
      {-18.0, -13.0, 18.0, 11.0}, {-17.0, 4.3, 17.0, -6.1}, {-2.7, -18.0, 4.9, 18.0}};
  for (const Surface& surface : surfaces) {
    for (const ToolShape& tool :
         {testmodels::ballTool(3.0), testmodels::flatTool(3.0), testmodels::torusTool(3.0, 1.0)}) {
      for (const int kind : {kModelKindFacets, kModelKindTriangles}) {
        TestModel tm(surface.tris, kind, tool);
        tm.buildGrid(1.0);
        tm.enableCandidates();
        for (const Line& l : lines) {
          CurveHolder line(lineCurve(l.x0, l.y0, l.x1, l.y1));
          tm.model()->guideCurve = line.curve;
          Pline* path = plineNew(100, 1);
          const int r = kind == kModelKindFacets ? contactDropAlongCurve(tm.model(), path)
                                                 : projDropAlongCurve(tm.model(), path);
          ASSERT_EQ(r, 1);
          EXPECT_LE(worstDeviationOfMoves(tm.model(), path).into, tm.model()->minStep + 0.001)
              << surface.name << ", tool type " << tool.type << ", kind " << kind << ", line from ("
              << l.x0 << ", " << l.y0 << ")";
          plineFree(path);
        }
      }
    }
  }
}

// Where the surface bends between the drop's samples, the drop adds points
// until every move follows it within the tolerance on both sides: over a
// noisy field (bumps that the slopes at both ends of a move do not show) and
// down a steep wall into a concave fillet (the move's middle in the air).
TEST_F(DropAlongCurveTest, MovesFollowBendsBetweenSamplesOnBothSides) {
  std::vector<double> bump(41 * 41);
  uint64_t state = 49;
  for (double& v : bump) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    v = 0.16 * (static_cast<double>(state >> 11) / 9007199254740992.0 - 0.5);
  }
  auto noisy = [bump](double x, double y) {
    const int i = static_cast<int>(std::lround((x + 10.0) * 2.0));
    const int j = static_cast<int>(std::lround((y + 10.0) * 2.0));
    return 1.5 * std::sin(x / 3.0) * std::cos(y / 4.0) + bump[static_cast<std::size_t>(j * 41 + i)];
  };
  // A wall of 75 degrees running into the floor through a fillet of radius 5.
  auto fillet = [](double x, double) {
    const double a = 75.0 * kPi / 180.0, rf = 5.0;
    const double x1 = rf * std::sin(a), z1 = rf - rf * std::cos(a);
    if (x <= 0.0) return 0.0;
    if (x <= x1) return rf - std::sqrt(rf * rf - x * x);
    return std::min(10.0, z1 + (x - x1) * std::tan(a));
  };
  struct Surface {
    const char* name;
    std::vector<Tri> tris;
  };
  const std::vector<Surface> surfaces = {
      {"noisy field", testmodels::heightField(noisy, -10.0, 10.0, -10.0, 10.0, 40, 40)},
      {"wall into a fillet", testmodels::heightField(fillet, -6.0, 10.0, -4.0, 4.0, 64, 8)},
  };
  for (const Surface& surface : surfaces) {
    for (const ToolShape& tool :
         {testmodels::ballTool(2.0), testmodels::flatTool(2.0), testmodels::torusTool(2.0, 0.5)}) {
      for (const int kind : {kModelKindFacets, kModelKindTriangles}) {
        TestModel tm(surface.tris, kind, tool);
        tm.buildGrid(1.0);
        tm.enableCandidates();
        tm.model()->minStep = 0.008;
        for (const double y : {-1.3, 0.4, 2.1}) {
          CurveHolder line(lineCurve(-5.5, y, 7.5, y + 0.2));
          tm.model()->guideCurve = line.curve;
          Pline* path = plineNew(100, 1);
          const int r = kind == kModelKindFacets ? contactDropAlongCurve(tm.model(), path)
                                                 : projDropAlongCurve(tm.model(), path);
          ASSERT_EQ(r, 1);
          const MoveDeviation d = worstDeviationOfMoves(tm.model(), path);
          const std::string where = std::string(surface.name) + ", tool type " +
                                    std::to_string(tool.type) + ", kind " + std::to_string(kind) +
                                    ", line at y " + std::to_string(y);
          EXPECT_LE(d.into, tm.model()->minStep + 0.001) << where;
          // The rule that keeps moves clear of a hollow reads the bends from
          // the slopes at a few points, and a noisy field can still hide one
          // between them: half the tolerance more stays within the job's
          // precision (the tolerance is 0.8 of it).
          EXPECT_LE(d.air, 1.5 * tm.model()->minStep) << where;
          plineFree(path);
        }
      }
    }
  }
}

// How far a flat or torus tool whose tip stands at (x, tip) enters a step
// of height h with its wall at x = 0 (material at x > 0), in the plane across
// the wall: the shortest of the shifts that free it, away from the wall, up,
// or, where the wall's edge lies under the corner's centre (tool beside the
// wall), away from that centre.  Its radius at height e above the tip is
// R - rc + sqrt(rc^2 - (rc - e)^2) up to rc, R above.
double stepEntry(const ToolShape& tool, double x, double tip, double h) {
  if (tip >= h) return 0.0;
  const double rc = tool.cornerRadius;
  const double e = std::min(h - tip, rc);
  const double reach = tool.radius - rc + std::sqrt(std::max(rc * rc - (rc - e) * (rc - e), 0.0));
  double entry = std::min(x + reach, h - tip);
  const double cx = x + tool.radius - rc, cz = tip + rc;
  if (rc > 0.0 && cx <= 0.0 && cz >= h) entry = std::min(entry, rc - std::hypot(cx, cz - h));
  return std::max(0.0, entry);
}

// A flat end or a torus goes up and down a vertical wall in one move between
// two points that lie less than the tolerance apart: the side of the tool
// enters the wall by less than the tolerance on that move, whatever the angle
// between the line and the wall, up or down.
TEST_F(DropAlongCurveTest, StepsAtAVerticalWallEnterItByLessThanTheTolerance) {
  constexpr double kHeight = 6.0;
  struct Line {
    double x0, y0, x1, y1;
  };
  const Line lines[] = {{-15.0, 0.3, 15.0, 0.3},
                        {15.0, 1.1, -15.0, 1.1},
                        {-12.0, -9.0, 12.0, 8.0},
                        {9.0, 13.0, -7.0, -14.0}};
  for (const ToolShape& tool : {testmodels::flatTool(4.0), testmodels::torusTool(4.0, 1.0)}) {
    for (const int kind : {kModelKindFacets, kModelKindTriangles}) {
      TestModel tm(testmodels::step(kHeight, 20.0, 4), kind, tool);
      tm.buildGrid(1.0);
      tm.enableCandidates();
      tm.model()->minStep = 0.008;
      for (const Line& l : lines) {
        // Starts moved back by parts of the finest span put the wall at
        // several places between the last two samples of its refinement.
        for (const double back : {0.0, 0.0021, 0.0043, 0.0064}) {
          const double length = std::hypot(l.x1 - l.x0, l.y1 - l.y0);
          const double x0 = l.x0 - back * (l.x1 - l.x0) / length;
          const double y0 = l.y0 - back * (l.y1 - l.y0) / length;
          CurveHolder line(lineCurve(x0, y0, l.x1, l.y1));
          tm.model()->guideCurve = line.curve;
          Pline* path = plineNew(100, 1);
          const int r = kind == kModelKindFacets ? contactDropAlongCurve(tm.model(), path)
                                                 : projDropAlongCurve(tm.model(), path);
          ASSERT_EQ(r, 1);
          // The path's height on the floor far from the wall is that of its
          // reference above the tip.
          const double reference = (l.x0 < 0.0 ? path->points[0] : path->points[path->count - 1]).z;
          double worst = 0.0, climb = 0.0;
          for (int i = 1; i < path->count; ++i) {
            const Vec3d& a = path->points[i - 1];
            const Vec3d& b = path->points[i];
            climb = std::max(climb, std::fabs(b.z - a.z));
            for (int k = 0; k <= 400; ++k) {
              const double f = k / 400.0;
              const double tip = a.z + f * (b.z - a.z) - reference;
              worst = std::max(worst, stepEntry(tool, a.x + f * (b.x - a.x), tip, kHeight));
            }
          }
          const std::string where = "tool type " + std::to_string(tool.type) + ", kind " +
                                    std::to_string(kind) + ", line from (" + std::to_string(x0) +
                                    ", " + std::to_string(y0) + ")";
          EXPECT_GT(climb, 0.5) << where;  // the path went over the wall
          EXPECT_LE(worst, tm.model()->minStep + 0.00001) << where;
          plineFree(path);
        }
      }
    }
  }
}

// A shallow ridge turns the tool's path by less than the angle step at
// either end of a move across it, so only the test of the move's chord,
// with its middle sample, finds the crest: the straight moves must still
// keep out of the part, for lines crossing the crest anywhere between the
// base samples.
TEST_F(DropAlongCurveTest, ChordTestFindsACrestTheAngleTestMisses) {
  struct Case {
    double slopeDeg;
    ToolShape tool;
  };
  const Case cases[] = {
      {3.0, testmodels::ballTool(3.0)},
      {4.5, testmodels::ballTool(3.0)},
      {4.5, testmodels::flatTool(3.0)},
      {4.0, testmodels::torusTool(3.0, 1.0)},
  };
  for (const Case& c : cases) {
    TestModel tm(testmodels::roof(c.slopeDeg, 5.0, 12.0, 6), kModelKindFacets, c.tool);
    tm.buildGrid(1.0);
    tm.enableCandidates();
    for (const double shift : {0.0, 0.13, 0.31, 0.47}) {
      CurveHolder line(lineCurve(-9.0 + shift, -2.0, 9.0 + shift, 1.0));
      tm.model()->guideCurve = line.curve;
      Pline* path = plineNew(100, 1);
      ASSERT_EQ(contactDropAlongCurve(tm.model(), path), 1);
      EXPECT_LE(worstDeviationOfMoves(tm.model(), path).into, tm.model()->minStep + 0.001)
          << "slope " << c.slopeDeg << ", tool type " << c.tool.type << ", shift " << shift;
      plineFree(path);
    }
  }
}

bool samePline(const Pline* a, const Pline* b) {
  const auto n = static_cast<std::size_t>(a->count);
  return a->count == b->count && std::memcmp(a->points, b->points, n * sizeof(Vec3d)) == 0 &&
         std::memcmp(a->axes, b->axes, n * sizeof(Vec3d)) == 0 &&
         std::memcmp(a->flags, b->flags, n) == 0 &&
         std::memcmp(a->params, b->params, n * sizeof(double)) == 0 &&
         std::memcmp(a->status, b->status, n * sizeof(PointStatus)) == 0;
}

// Drops the model's guide curve onto a copy of the model (facets or
// triangles by kind) with the thread count, as the loop of a task team or
// not; the drop's result and its path (the caller frees it).
std::pair<int, Pline*> dropGuideCurve(const ModelRec* model, int kind, int threads, bool tasks) {
  omp_set_num_threads(threads);
  ModelRec* copy = modelCopy(model);
  Pline* path = plineNew(10, 1);
  int r = 0;
  auto drop = [&]() {
    r = kind == kModelKindFacets ? contactDropAlongCurve(copy, path)
                                 : projDropAlongCurve(copy, path);
  };
  if (tasks) {
    parallelTaskTeam(1LL << 30, 1, drop);
  } else {
    drop();
  }
  modelFreeCopy(copy);
  return {r, path};
}

// The same path from every team, and from the tasks of a task team (the
// loop of a driver that drops its lines one after the other), however its
// passes are split: a long line, and a short one whose passes hold a few
// samples each, as a link between two paths does.
TEST_F(DropAlongCurveTest, PathIsBitwiseTheSameForAnyThreadCount) {
  const std::vector<Tri> field = testmodels::heightField(
      [](double x, double y) { return 5.0 * std::sin(x / 7.0) * std::cos(y / 9.0); }, 0.0, 60.0,
      0.0, 60.0, 60, 60);
  struct Line {
    double x0, y0, x1, y1;
    int minPoints;
  };
  const Line lines[] = {{2.0, 3.0, 57.0, 51.0, 100}, {20.0, 20.0, 22.5, 21.5, 3}};
  const int saved = omp_get_max_threads();
  for (const int kind : {kModelKindFacets, kModelKindTriangles}) {
    for (const ToolShape& tool : {testmodels::ballTool(3.0), testmodels::torusTool(3.0, 1.0)}) {
      TestModel tm(field, kind, tool);
      tm.buildGrid(1.0);
      tm.enableCandidates();
      tm.model()->minStep = 0.004;  // fine tolerance: more refinement rounds
      for (const Line& l : lines) {
        CurveHolder line(lineCurve(l.x0, l.y0, l.x1, l.y1));
        tm.model()->guideCurve = line.curve;
        Pline* reference = nullptr;
        for (const int threads : {1, 2, 8, 16, 64}) {
          for (const bool tasks : {false, true}) {
            const auto [r, path] = dropGuideCurve(tm.model(), kind, threads, tasks);
            EXPECT_EQ(r, 1);
            if (reference == nullptr) {
              reference = path;
              EXPECT_GE(path->count, l.minPoints);
            } else {
              EXPECT_TRUE(samePline(reference, path))
                  << threads << " threads, tasks " << tasks << ", kind " << kind << ", line to x "
                  << l.x1;
              plineFree(path);
            }
          }
        }
        plineFree(reference);
      }
    }
  }
  omp_set_num_threads(saved);
}

// A zigzag's inner vertices get samples of their own, which a team drops as
// tasks of a few vertices each, after the first pass: the path is the one
// thread's for any team.
TEST_F(DropAlongCurveTest, VertexSamplesAreTheSameForAnyTeam) {
  const std::vector<Tri> field = testmodels::heightField(
      [](double x, double y) { return 5.0 * std::sin(x / 7.0) * std::cos(y / 9.0); }, 0.0, 60.0,
      0.0, 60.0, 60, 60);
  const int saved = omp_get_max_threads();
  constexpr int kCorners = 21;
  for (const int kind : {kModelKindFacets, kModelKindTriangles}) {
    for (const ToolShape& tool : {testmodels::ballTool(3.0), testmodels::torusTool(3.0, 1.0)}) {
      TestModel tm(field, kind, tool);
      tm.buildGrid(1.0);
      tm.enableCandidates();
      CurveHolder zigzag(curveNewOwned(kCorners, 'p', false));
      for (int k = 0; k < kCorners; ++k)
        zigzag.curve->points[k] = {5.0 + 2.5 * k, k % 2 != 0 ? 31.0 : 25.0};
      curveUpdateLengths(zigzag.curve);
      tm.model()->guideCurve = zigzag.curve;
      Pline* reference = nullptr;
      for (const int threads : {1, 2, 8, 16}) {
        for (const bool tasks : {false, true}) {
          const auto [r, path] = dropGuideCurve(tm.model(), kind, threads, tasks);
          EXPECT_EQ(r, 1);
          if (reference == nullptr) {
            reference = path;
          } else {
            EXPECT_TRUE(samePline(reference, path))
                << threads << " threads, tasks " << tasks << ", kind " << kind;
            plineFree(path);
          }
        }
      }
      plineFree(reference);
    }
  }
  omp_set_num_threads(saved);
}

int stopNow() { return 1; }

// Drops the line onto a copy of the model with the thread count, as the
// loop of a task team or not; the drop's result and its path (the caller
// frees it).
std::pair<int, Pline*> dropLine(ModelRec* model, CurveRec* line, int threads, bool tasks) {
  ModelRec lined = *model;
  lined.guideCurve = line;
  return dropGuideCurve(&lined, kModelKindFacets, threads, tasks);
}

// A drop hands its lists on to the next drop on its thread.  Whatever the
// drops before it on the thread were (longer or shorter lines, more or
// fewer threads, inside a task team or not, stopped half way), a line's path
// is the one a thread that never dropped before gives.
TEST_F(DropAlongCurveTest, PathDoesNotDependOnTheDropsBeforeOnItsThread) {
#ifdef KMP_VERSION_MAJOR
  // LLVM's OpenMP runtime (the ThreadSanitizer build's) aborts in its own
  // task memory (kmp_alloc.cpp: q_th != NULL) when threads that opened task
  // teams of their own end one after another, as the threads below do; it
  // does so whether or not the drops keep their room.  The library ships
  // with GCC's runtime, on which the plain and AddressSanitizer builds run
  // this test.
  GTEST_SKIP() << "short-lived threads with task teams abort LLVM's OpenMP runtime";
#endif
  const std::vector<Tri> field = testmodels::heightField(
      [](double x, double y) { return 5.0 * std::sin(x / 7.0) * std::cos(y / 9.0); }, 0.0, 60.0,
      0.0, 60.0, 60, 60);
  TestModel tm(field, kModelKindFacets, testmodels::ballTool(3.0));
  tm.buildGrid(1.0);
  tm.enableCandidates();
  tm.model()->minStep = 0.004;
  tm.model()->maxStep = 0.1;  // passes of some 700 samples: teams without a task team
  CurveHolder longLine(lineCurve(2.0, 3.0, 57.0, 51.0));
  CurveHolder shortLine(lineCurve(20.0, 20.0, 22.5, 21.5));
  struct Drop {
    CurveRec* line;
    int threads;
    bool tasks;
    bool stopped;
  };
  const Drop targets[] = {{longLine.curve, 8, true, false},
                          {shortLine.curve, 8, true, false},
                          {longLine.curve, 3, false, false},
                          {shortLine.curve, 1, false, false}};
  const std::vector<std::pair<const char*, std::vector<Drop>>> before = {
      {"a long line in a task team", {{longLine.curve, 8, true, false}}},
      {"a long line on 64 threads", {{longLine.curve, 64, false, false}}},
      {"a short line on one thread", {{shortLine.curve, 1, false, false}}},
      {"a long line stopped in a task team", {{longLine.curve, 8, true, true}}},
      {"a long line stopped, then a short one",
       {{longLine.curve, 16, false, true}, {shortLine.curve, 2, true, false}}},
  };
  const int saved = omp_get_max_threads();
  for (const Drop& target : targets) {
    // The reference comes from a thread of its own, which never dropped.
    std::pair<int, Pline*> reference{0, nullptr};
    std::thread fresh(
        [&]() { reference = dropLine(tm.model(), target.line, target.threads, target.tasks); });
    fresh.join();
    ASSERT_EQ(reference.first, 1);
    for (const auto& entry : before) {
      const char* name = entry.first;
      const std::vector<Drop>& drops = entry.second;
      std::thread worker([&]() {
        for (const Drop& d : drops) {
          if (d.stopped) cycSetBreakHook(stopNow);
          const std::pair<int, Pline*> earlier = dropLine(tm.model(), d.line, d.threads, d.tasks);
          cycSetBreakHook(nullptr);
          EXPECT_EQ(earlier.first, d.stopped ? -3 : 1) << name;
          plineFree(earlier.second);
        }
        const std::pair<int, Pline*> path =
            dropLine(tm.model(), target.line, target.threads, target.tasks);
        EXPECT_EQ(path.first, 1) << name;
        EXPECT_TRUE(samePline(reference.second, path.second))
            << "after " << name << ": " << target.threads << " threads, tasks " << target.tasks
            << ", line to x " << target.line->points[1].x;
        plineFree(path.second);
      });
      worker.join();
    }
    plineFree(reference.second);
  }
  omp_set_num_threads(saved);
}

// The chord test's figures for the reduction are worked out only for a
// caller that asks for them; whether it asks changes no point of the path.
TEST_F(DropAlongCurveTest, AskingForTheChordFiguresLeavesThePathAsItIs) {
  const std::vector<Tri> field = testmodels::heightField(
      [](double x, double y) {
        return 5.0 * std::sin(x / 7.0) * std::cos(y / 9.0) + 0.05 * std::sin(3.1 * x + 1.7 * y);
      },
      0.0, 40.0, 0.0, 40.0, 50, 50);
  for (const ToolShape& tool :
       {testmodels::ballTool(3.0), testmodels::flatTool(3.0), testmodels::torusTool(3.0, 1.0)}) {
    TestModel tm(field, kModelKindFacets, tool);
    tm.buildGrid(1.0);
    tm.enableCandidates();
    tm.model()->minStep = 0.008;
    CurveHolder line(lineCurve(2.0, 3.0, 37.0, 31.0));
    tm.model()->guideCurve = line.curve;
    Pline* paths[2] = {plineNew(10, 1), plineNew(10, 1)};
    std::vector<DropMoveDeviation> measured;
    for (int k = 0; k < 2; ++k) {
      ModelRec* copy = modelCopy(tm.model());
      ContactContext ctx;
      contactContextLoad(&ctx);
      EXPECT_EQ(contactDropAlongCurveMeasured(&ctx, copy, paths[k], k == 0 ? &measured : nullptr),
                1);
      modelFreeCopy(copy);
    }
    EXPECT_FALSE(measured.empty()) << "tool type " << tool.type;
    EXPECT_GT(paths[0]->count, 50) << "tool type " << tool.type;
    EXPECT_TRUE(samePline(paths[0], paths[1])) << "tool type " << tool.type;
    plineFree(paths[0]);
    plineFree(paths[1]);
  }
}

// The figures of a drop's moves as a sorted list (the drop hands them back
// in any order), to compare bit for bit.
std::vector<DropMoveDeviation> sortedFigures(std::vector<DropMoveDeviation> v) {
  std::sort(v.begin(), v.end(), [](const DropMoveDeviation& u, const DropMoveDeviation& w) {
    return std::tie(u.from, u.to, u.deviation.into, u.deviation.air) <
           std::tie(w.from, w.to, w.deviation.into, w.deviation.air);
  });
  return v;
}

// Square rings about the field's middle, from the outside in, each joined
// to the next by a step across: one curve, as a pocket's rings come.
CurveRec* squareRings(int rings, double first, double step, double size) {
  CurveRec* c = curveNewOwned(5 * rings, 'c', false);
  int k = 0;
  for (int r = 0; r < rings; ++r) {
    const double lo = first + r * step;
    const double hi = size - lo;
    const Vec2d corners[] = {{lo, lo}, {hi, lo}, {hi, hi}, {lo, hi}, {lo, lo + step}};
    for (const Vec2d& p : corners) c->points[k++] = p;
  }
  curveUpdateLengths(c);
  return c;
}

// How a test runs a drop: on the calling thread (whose passes open teams of
// their own), as the loop of a task team, or as the one line of a parallel
// loop whose thread shares its passes as tasks with the loop's other threads
// (the level driver's way with a pocket's chain of rings).
enum class DropTeam { kPlain, kTaskTeam, kLoopLine };

void runDrop(DropTeam team, const std::function<void()>& drop) {
  if (team == DropTeam::kPlain) {
    drop();
  } else if (team == DropTeam::kTaskTeam) {
    parallelTaskTeam(1LL << 30, 1, drop);
  } else {
    const int threads = omp_get_max_threads();
#pragma omp parallel for schedule(dynamic, 1) num_threads(threads)
    for (int line = 0; line < 1; ++line) {
      const ParallelTaskShare tasks;
      drop();
    }
  }
}

// The rounds of refinement and of the chord test each go out as one pass
// over the segments that ask for a middle sample, whose tasks end anywhere
// along the line; inside a team the tests of a round go out as tasks too,
// a round of many segments tests and samples them in the same tasks, and
// the middles of the first pass are made ahead by its tasks.  On a noisy
// field at a fine tolerance (many rounds, each asking for a few samples or
// for many), along a line and along rings with corners, and at a base step
// fine enough that the first rounds test over a thousand segments as tasks
// of their own, every thread count and every way of running the drop gives
// the path and the move figures of one thread.
TEST_F(DropAlongCurveTest, PathAndFiguresAreTheSameForAnyThreadCount) {
  const std::vector<Tri> field = testmodels::heightField(
      [](double x, double y) {
        return 5.0 * std::sin(x / 7.0) * std::cos(y / 9.0) + 0.05 * std::sin(3.1 * x + 1.7 * y);
      },
      0.0, 40.0, 0.0, 40.0, 50, 50);
  struct Case {
    const char* name;
    ToolShape tool;
    double tolerance;
    bool rings;
    double step;  // the base step, or 0 for the model's
  };
  const Case cases[] = {
      {"ball", testmodels::ballTool(3.0), 0.004, false, 0.0},
      {"flat", testmodels::flatTool(3.0), 0.01, false, 0.0},
      {"torus", testmodels::torusTool(3.0, 1.0), 0.004, false, 0.0},
      {"ball, rings", testmodels::ballTool(3.0), 0.01, true, 0.0},
      {"torus, rings", testmodels::torusTool(3.0, 1.0), 0.01, true, 0.0},
      {"ball, 1,100 samples", testmodels::ballTool(3.0), 0.01, false, 0.04},
  };
  const int saved = omp_get_max_threads();
  for (const Case& c : cases) {
    TestModel tm(field, kModelKindFacets, c.tool);
    tm.buildGrid(1.0);
    tm.enableCandidates();
    tm.model()->minStep = c.tolerance;
    if (c.step > 0.0) tm.model()->maxStep = c.step;
    CurveHolder line(c.rings ? squareRings(6, 4.0, 2.5, 40.0) : lineCurve(2.0, 3.0, 37.0, 31.0));
    tm.model()->guideCurve = line.curve;
    Pline* reference = nullptr;
    std::vector<DropMoveDeviation> referenceFigures;
    for (const int threads : {1, 3, 8}) {
      for (const DropTeam team : {DropTeam::kPlain, DropTeam::kTaskTeam, DropTeam::kLoopLine}) {
        omp_set_num_threads(threads);
        ModelRec* copy = modelCopy(tm.model());
        Pline* path = plineNew(10, 1);
        std::vector<DropMoveDeviation> measured;
        int r = 0;
        runDrop(team, [&]() {
          ContactContext ctx;
          contactContextLoad(&ctx);
          r = contactDropAlongCurveMeasured(&ctx, copy, path, &measured);
        });
        modelFreeCopy(copy);
        EXPECT_EQ(r, 1) << c.name;
        const std::vector<DropMoveDeviation> figures = sortedFigures(measured);
        if (reference == nullptr) {
          reference = path;
          referenceFigures = figures;
          EXPECT_GT(path->count, 100) << c.name;
          EXPECT_GT(figures.size(), 100u) << c.name;
          continue;
        }
        const int how = static_cast<int>(team);
        EXPECT_TRUE(samePline(reference, path))
            << c.name << ", " << threads << " threads, team kind " << how;
        bool same = figures.size() == referenceFigures.size();
        for (std::size_t k = 0; same && k < figures.size(); ++k) {
          const DropMoveDeviation& u = figures[k];
          const DropMoveDeviation& w = referenceFigures[k];
          same = u.from == w.from && u.to == w.to && u.deviation.into == w.deviation.into &&
                 u.deviation.air == w.deviation.air;
        }
        EXPECT_TRUE(same) << c.name << ", " << threads << " threads, team kind " << how << ": "
                          << figures.size() << " figures against " << referenceFigures.size();
        plineFree(path);
      }
    }
    plineFree(reference);
  }
  omp_set_num_threads(saved);
}

// Refinement ends only when no segment of the path asks for another sample:
// every segment is shorter than the tolerance, or turns and climbs little at
// both of its ends.
TEST_F(DropAlongCurveTest, RefinedPathNeedsNoFurtherSample) {
  const std::vector<Tri> field = testmodels::heightField(
      [](double x, double y) { return 4.0 * std::sin(x / 3.0) * std::cos(y / 5.0); }, 0.0, 40.0,
      0.0, 40.0, 40, 40);
  for (const int kind : {kModelKindFacets, kModelKindTriangles}) {
    for (const ToolShape& tool : {testmodels::ballTool(2.0), testmodels::flatTool(2.0)}) {
      TestModel tm(field, kind, tool);
      tm.buildGrid(1.0);
      tm.enableCandidates();
      CurveHolder line(lineCurve(1.0, 2.0, 39.0, 37.0));
      tm.model()->guideCurve = line.curve;
      ContactContext ctx;
      contactContextLoad(&ctx);
      Pline* path = plineNew(10, 1);
      const int r = kind == kModelKindFacets ? contactDropAlongCurveParallel(&ctx, tm.model(), path)
                                             : projDropAlongCurveParallel(&ctx, tm.model(), path);
      ASSERT_EQ(r, 1);
      const ModelRec* m = tm.model();
      const double factor = tool.type == kToolFlat ? 1.5 : (kind == kModelKindFacets ? 3.0 : 5.0);
      int refined = 0;
      for (int c = 1; c < path->count; ++c) {
        if (path->params[c] - path->params[c - 1] < m->minStep + 0.00001) continue;
        ++refined;
        EXPECT_EQ(plineIsBreakBetween(path, c - 1, c), 0) << c;
        EXPECT_EQ(contactNeedsRefine(&ctx, path, m->tool, m->maxStep, c - 1, c, c + 1, factor), 0)
            << c;
        EXPECT_EQ(contactNeedsRefine(&ctx, path, m->tool, m->maxStep, c, c - 1, c - 2, factor), 0)
            << c;
      }
      EXPECT_GT(path->count, 60);  // the surface made the drop refine
      EXPECT_GT(refined, 0);
      plineFree(path);
    }
  }
}

TEST_F(DropAlongCurveTest, SlopeModesAtAVerticalWall) {
  // A line beside the wall of a step: the ball rests on the wall's edge, a
  // steep slope across the path.
  for (const int mode : {1, 2}) {
    TestModel tm(testmodels::step(4.0, 20.0, 4), kModelKindFacets, testmodels::ballTool(3.0));
    tm.buildGrid();
    CurveHolder line(lineCurve(-2.9, -10.0, -2.9, 10.0));
    tm.model()->guideCurve = line.curve;
    tm.model()->slopeMode = mode;
    tm.model()->slopeLimit = 0.5;
    Pline* path = plineNew(100, 1);
    const int r = contactDropAlongCurve(tm.model(), path);
    const double dz = std::sqrt(9.0 - 2.9 * 2.9);
    const double cross = dz / 3.0;
    if (mode == 2) {
      EXPECT_EQ(r, 0);
    } else {
      EXPECT_EQ(r, 1);
      EXPECT_NEAR(tm.model()->slopeLimit, 0.9 * cross, 1e-9);
    }
    plineFree(path);
  }
}

TEST_F(DropAlongCurveTest, ProbeModeReportsAHitAboveTheCurve) {
  TestModel tm(testmodels::tiltedPlane(0.0, 20.0, 4), kModelKindFacets, testmodels::ballTool(3.0));
  tm.buildGrid();
  for (const double z : {50.0, -5.0}) {
    Vec3d a{-5.0, 0.0, z}, b{5.0, 0.0, z};
    CurveHolder line(curveNewLine3d(&a, &b));
    tm.model()->guideCurve = line.curve;
    EXPECT_EQ(contactDropAlongCurve(tm.model(), nullptr), z > 0.0 ? 1 : 0) << z;
  }
}

TEST_F(DropAlongCurveTest, TriangleEngineOnAFacetModelFindsNothing) {
  TestModel tm(testmodels::tiltedPlane(0.0, 20.0, 4), kModelKindFacets, testmodels::ballTool(3.0));
  tm.buildGrid();
  CurveHolder line(lineCurve(-5.0, 0.0, 5.0, 0.0));
  tm.model()->guideCurve = line.curve;
  Pline* path = plineNew(100, 1);
  EXPECT_EQ(projDropAlongCurve(tm.model(), path), 1);
  ASSERT_GT(path->count, 0);
  for (int i = 0; i < path->count; ++i) {
    EXPECT_EQ(path->flags[i], 0);
    EXPECT_EQ(path->points[i].z, tm.model()->floorZ);
  }
  plineFree(path);
}

TEST_F(DropAlongCurveTest, DropSetsTheCornerRadiusOfBallAndFlatTools) {
  for (ToolShape tool : {testmodels::ballTool(2.5), testmodels::flatTool(2.5)}) {
    tool.cornerRadius = 0.7;
    TestModel tm(testmodels::tiltedPlane(0.0, 20.0, 4), kModelKindFacets, tool);
    tm.buildGrid();
    CurveHolder line(lineCurve(-5.0, 0.0, 5.0, 0.0));
    tm.model()->guideCurve = line.curve;
    Pline* path = plineNew(100, 1);
    EXPECT_EQ(contactDropAlongCurve(tm.model(), path), 1);
    EXPECT_EQ(tm.tool()->cornerRadius, tool.type == kToolBall ? 2.5 : 0.0);
    plineFree(path);
  }
}

TEST_F(DropAlongCurveTest, SamplesOffTheCurveStopTheDropAndLeaveNoPoint) {
  TestModel tm(testmodels::tiltedPlane(0.0, 20.0, 4), kModelKindFacets, testmodels::ballTool(3.0));
  tm.buildGrid();
  // Parameters start at 5: the samples below 5 have no curve point.
  CurveHolder line(lineCurve(2.0, 1.0, 8.0, 1.0));
  line.curve->t0 = 5.0;
  curveUpdateLengths(line.curve);
  tm.model()->guideCurve = line.curve;
  Pline* path = plineNew(10, 1);
  EXPECT_EQ(contactDropAlongCurve(tm.model(), path), 0);
  for (int i = 0; i < path->count; ++i) {
    EXPECT_GE(path->params[i], 5.0 - 0.00001);
    EXPECT_EQ(path->points[i].y, 1.0);
  }
  plineFree(path);
}

// The facet drop leaves its model selection in the settings for later point
// entries, but never from inside a parallel region.
TEST_F(DropAlongCurveTest, SettingsAreWrittenOnlyOutsideParallelRegions) {
  TestModel tm(testmodels::tiltedPlane(0.0, 20.0, 4), kModelKindFacets, testmodels::ballTool(3.0));
  tm.buildGrid();
  tm.model()->topZ = 123.0;
  CurveHolder line(lineCurve(-5.0, 0.0, 5.0, 0.0));
  tm.model()->guideCurve = line.curve;
  ContactContext seen;
#pragma omp parallel num_threads(2)
  {
    ModelRec* copy = modelCopy(tm.model());
    Pline* path = plineNew(10, 1);
    EXPECT_EQ(contactDropAlongCurve(copy, path), 1);
    plineFree(path);
    modelFreeCopy(copy);
  }
  contactContextLoad(&seen);
  EXPECT_EQ(seen.zTop, kContactDefaultZTop);
  EXPECT_EQ(seen.facets, nullptr);
  Pline* path = plineNew(10, 1);
  EXPECT_EQ(contactDropAlongCurve(tm.model(), path), 1);
  plineFree(path);
  contactContextLoad(&seen);
  EXPECT_EQ(seen.zTop, 123.0);
  EXPECT_EQ(seen.facets, tm.model()->facets);
}

// A stop request ends the drop however the samples are split: with 16 or 64
// threads a first pass of about 1,000 samples gives every thread fewer
// samples than the poll interval.
TEST_F(DropAlongCurveTest, BreakRequestStopsTheParallelPassesAtAnyThreadCount) {
  const int saved = omp_get_max_threads();
  for (const int kind : {kModelKindFacets, kModelKindTriangles}) {
    TestModel tm(testmodels::tiltedPlane(10.0, 60.0, 20), kind, testmodels::ballTool(3.0));
    tm.buildGrid();
    CurveHolder line(lineCurve(-50.0, 0.0, 50.0, 0.0));
    tm.model()->guideCurve = line.curve;
    tm.model()->maxStep = 0.1;  // about 1000 samples in the first pass
    auto drop = [&](Pline* path) {
      return kind == kModelKindFacets ? contactDropAlongCurve(tm.model(), path)
                                      : projDropAlongCurve(tm.model(), path);
    };
    for (const int threads : {1, 8, 16, 64}) {
      omp_set_num_threads(threads);
      Pline* path = plineNew(100, 1);
      cycSetBreakHook(stopNow);
      EXPECT_EQ(drop(path), -3) << threads << " threads, kind " << kind;
      cycSetBreakHook(nullptr);
      EXPECT_EQ(drop(path), 1) << threads << " threads, kind " << kind;
      plineFree(path);
    }
  }
  omp_set_num_threads(saved);
}

}  // namespace
