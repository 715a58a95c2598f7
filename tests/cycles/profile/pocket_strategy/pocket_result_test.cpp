// The pocket result read back into guide curves: arcs, ring changes, the
// finishing pass and a hand-written result file.
#include "cycles/profile/pocket_strategy/pocket_result.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "geometry/curves/curve.h"
#include "output/readback/pof_reader.h"
#include "support/temp_dir.h"

namespace {

PocketPointList listOf(const std::vector<Vec2d>& pts) {
  PocketPointList l;
  for (const Vec2d& p : pts) pocketListAdd(&l, p);
  return l;
}

// The largest distance of a chord's middle from the circle.
double worstSagitta(const std::vector<Vec2d>& pts, Vec2d c, double r) {
  double worst = 0.0;
  for (std::size_t k = 1; k < pts.size(); ++k) {
    const Vec2d m{(pts[k - 1].x + pts[k].x) / 2, (pts[k - 1].y + pts[k].y) / 2};
    worst = std::max(worst, r - std::hypot(m.x - c.x, m.y - c.y));
  }
  return worst;
}

struct ArcRow {
  double stepMin;
  double scale;
};

// The arc of bulge +0.5 from (10, 0) to (20, 0): centre (15, 3.75), radius
// 6.25, passing below the chord.  However fine (or zero) the chord
// accuracy, the arc ends at its end and with a bounded number of points.
TEST(PocketResult, ArcsKeepTheirChordsWithinTheAccuracyAndEnd) {
  for (const ArcRow row : {ArcRow{0.01, 1}, ArcRow{0.01, 2}, ArcRow{1e-12, 1}, ArcRow{0.0, 1}}) {
    PocketPointList l = listOf({{10, 0}});
    pocketListAddArc(&l, Vec2d{20, 0}, 0.5, row.stepMin, row.scale);
    ASSERT_GE(l.points.size(), 3u) << row.stepMin;
    EXPECT_LE(l.points.size(), static_cast<std::size_t>(kPocketArcMaxPoints) + 1);
    // The end, or an arc point that stands for it.
    EXPECT_LT(std::hypot(l.points.back().x - 20, l.points.back().y), 0.0032);
    double lowest = 0.0;
    for (const Vec2d& p : l.points) {
      EXPECT_NEAR(std::hypot(p.x - 15, p.y - 3.75), 6.25, 1e-9);
      lowest = std::min(lowest, p.y);
    }
    EXPECT_NEAR(lowest, -2.5, 0.01);
    // The accuracy is in internal units: the list's times the scale.
    EXPECT_LE(worstSagitta(l.points, {15, 3.75}, 6.25) * row.scale,
              std::max(row.stepMin, 1e-6) + 1e-12);
    for (std::size_t k = 1; k < l.points.size(); ++k) {
      EXPECT_GT(l.lengths[k], l.lengths[k - 1]);
    }
  }
  // A clockwise arc (negative bulge) passes above the chord; a bulge below
  // 0.00001 is a straight move.
  PocketPointList cw = listOf({{10, 0}});
  pocketListAddArc(&cw, Vec2d{20, 0}, -0.5, 0.01, 1);
  for (const Vec2d& p : cw.points) EXPECT_GE(p.y, -1e-12);
  PocketPointList straight = listOf({{10, 0}});
  pocketListAddArc(&straight, Vec2d{20, 0}, 0.000009, 0.01, 1);
  EXPECT_EQ(straight.points.size(), 2u);
}

// A ring change from (10, 0) up to (10, 2) smoothed over 2 becomes the S
// y = 1 - cos(pi (x - 8) / 4) from x 8 to x 12: the change's end goes, the
// points before it move up, those after it down.
TEST(PocketResult, RingChangesBecomeHalfCosineCurves) {
  struct Row {
    std::vector<Vec2d> pts;
    double length;
    double from;        // where the S starts
    std::size_t count;  // points afterwards
  };
  const Row rows[] = {
      {{{0, 0}, {10, 0}, {10, 2}, {20, 2}}, 2.0, 8.0, 13},
      // Only 1 back to the first point: the S is 1 wide on either side.
      {{{9, 0}, {10, 0}, {10, 2}, {20, 2}}, 2.0, 9.0, 12},
  };
  for (const Row& row : rows) {
    PocketPointList l = listOf(row.pts);
    l.marks[1] = 1;
    pocketSmoothInfeeds(&l, row.length);
    EXPECT_EQ(l.points.size(), row.count);
    const double c = 10.0 - row.from;
    for (std::size_t k = 0; k < l.points.size(); ++k) {
      const Vec2d p = l.points[k];
      const double u = std::clamp((p.x - row.from) / (2 * c), 0.0, 1.0);
      EXPECT_NEAR(p.y, 1 - std::cos(std::numbers::pi * u), 1e-12) << k << " x " << p.x;
      if (k > 0) {
        EXPECT_GT(p.x, l.points[k - 1].x) << k;
      }
    }
  }
}

CurveRec* curveOf(const std::vector<Vec2d>& pts) {
  CurveRec* c = curveNewOwned(static_cast<int>(pts.size()), kCurveKindPocket, false);
  for (std::size_t k = 0; k < pts.size(); ++k) c->points[k] = pts[k];
  curveUpdateLengths(c);
  return c;
}

// Three square rings about (5, 5), each entered from below: only the
// change into the last ring and that ring stay.
TEST(PocketResult, TheFinishingPassKeepsTheLastRingFromTheRingBeforeIt) {
  const CurveRecPtr c(curveOf({{5, 4},
                               {6, 4},
                               {6, 6},
                               {4, 6},
                               {4, 4},
                               {5, 4},
                               {5, 2},
                               {8, 2},
                               {8, 8},
                               {2, 8},
                               {2, 2},
                               {5, 2},
                               {5, 0},
                               {10, 0},
                               {10, 10},
                               {0, 10},
                               {0, 0},
                               {5, 0}}));
  curveKeepFinishPass(c.get(), 0.2);
  const std::vector<Vec2d> want{{5, 2}, {5, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}, {5, 0}};
  ASSERT_EQ(c->count, static_cast<int>(want.size()));
  for (std::size_t k = 0; k < want.size(); ++k) {
    EXPECT_EQ(c->points[k].x, want[k].x) << k;
    EXPECT_EQ(c->points[k].y, want[k].y) << k;
  }
  EXPECT_DOUBLE_EQ(c->lengths[0], 0.0);
  EXPECT_DOUBLE_EQ(c->t1, 2 + 40);
  // A single ring has nothing before its last one.
  const CurveRecPtr one(curveOf({{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}}));
  curveKeepFinishPass(one.get(), 0.2);
  EXPECT_EQ(one->count, 5);
}

int otherMapper(const char*) { return 0; }

// A result file: a plunge, a cut along x, a ring change, a cut up, an arc
// of bulge +0.5, a lift; then a contour of one point.  Scale 2.
TEST(PocketResult, AResultFileBecomesCurvesInInternalUnits) {
  // The reader writes its drawing file into the working directory.
  tsupport::ScopedWorkDir dir;
  const std::string pof = dir.file("tmp.pof");
  ASSERT_TRUE(tsupport::writeFile(pof,
                                  "0: cycle(test)\n"
                                  "31: oM( x[/0] y[/0] )\n31: oM( z[/5] )\n31: oL( z[/-1] )\n"
                                  "31: oL( x[/10] y[/0] )\n31: vinfeed(start)\n"
                                  "31: oL( x[/10] y[/4] )\n31: vinfeed(end)\n"
                                  "31: oA( o[+] x[/20/15] y[/4/7.75] )\n"
                                  "31: oM( z[/5] )\n31: oM( x[/50] y[/50] )\n31: oL( z[/-1] )\n"
                                  "31: oL( x[/50.000001] y[/50] )\n31: oM( z[/5] )\n"
                                  "0: cycleEnd(test)\n"));
  pofReaderSetErrorMapper(otherMapper);
  const CurveRecPtr chain(pocketReadResult(pof.c_str(), PocketReadSettings{2.0, 0.01, 0.0}));
  EXPECT_EQ(pofReaderErrorMapper(), otherMapper);
  pofReaderSetErrorMapper(nullptr);
  ASSERT_NE(chain, nullptr);
  EXPECT_EQ(chain->next, nullptr);  // the one-point contour made none
  const CurveRec& c = *chain;
  EXPECT_EQ(c.kind, kCurveKindPocket);
  ASSERT_GT(c.count, 5);
  const Vec2d head[] = {{0, 0}, {20, 0}, {20, 8}};
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(c.points[k].x, head[k].x) << k;
    EXPECT_EQ(c.points[k].y, head[k].y) << k;
  }
  EXPECT_EQ(c.points[c.count - 1].x, 40.0);
  EXPECT_EQ(c.points[c.count - 1].y, 8.0);
  std::vector<Vec2d> arc(c.points + 2, c.points + c.count);
  for (const Vec2d& p : arc) EXPECT_NEAR(std::hypot(p.x - 30, p.y - 15.5), 12.5, 1e-9);
  EXPECT_LE(worstSagitta(arc, {30, 15.5}, 12.5), 0.01 + 1e-12);
  EXPECT_DOUBLE_EQ(c.lengths[0], 0.0);
  EXPECT_DOUBLE_EQ(c.t1, c.lengths[c.count - 1]);
  EXPECT_NEAR(c.t1, 20 + 8 + 12.5 * 4 * std::atan(0.5), 0.01);
}

TEST(PocketResult, AMissingOrEmptyResultGivesNull) {
  tsupport::ScopedWorkDir dir;
  EXPECT_EQ(pocketReadResult(dir.file("none.pof").c_str(), PocketReadSettings{1, 0.01, 0}),
            nullptr);
  ASSERT_TRUE(tsupport::writeFile(dir.file("empty.pof"), "0: cycle(test)\n0: cycleEnd(test)\n"));
  EXPECT_EQ(pocketReadResult(dir.file("empty.pof").c_str(), PocketReadSettings{1, 0.01, 0}),
            nullptr);
}

}  // namespace
