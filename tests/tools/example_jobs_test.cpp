// Every job of examples/ runs through the host program as a user would run
// it: in a copy of its folder, with the settings named as the job's
// comment says.  Each must end with status 0, cut a number of paths within
// its range, and show the property its example is about (the tool's height
// over the part, the line direction, the macros, the holder, the stock).
// The checks read the POF file and leave the number of points of a path
// free, so that a finer drop does not break them.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include "cycles/profile/job/profile_job_record.h"
#include "formats/settings/cfg_lines.h"
#include "support/subprocess.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

struct Point {
  double x, y, z;
};

// One move of the POF file's geometry channels, with the move-kind marker
// ("1 pth", "1 apprch", ...) that came last before it.
struct Move {
  int channel;
  Point to;
  std::string kind;
};

// The moves of channels 31 and 36 in file order.  Move records name only
// the axes that change.
std::vector<Move> movesOf(const std::string& pof) {
  std::vector<Move> moves;
  Point at{0, 0, 0};
  std::string kind;
  for (const std::string& line : tsupport::splitLines(pof)) {
    if (line.rfind("12: G ", 0) == 0) {
      kind = line.substr(6);
      continue;
    }
    const bool geometry = line.rfind("31: o", 0) == 0 || line.rfind("36: o", 0) == 0;
    if (!geometry) continue;
    for (const char axis : {'x', 'y', 'z'}) {
      const std::size_t k = line.find(std::string(1, axis) + "[/");
      if (k == std::string::npos) continue;
      const double v = std::strtod(line.c_str() + k + 3, nullptr);
      (axis == 'x' ? at.x : axis == 'y' ? at.y : at.z) = v;
    }
    moves.push_back({line[0] == '3' && line[1] == '1' ? 31 : 36, at, kind});
  }
  return moves;
}

// Runs of consecutive channel-31 moves under one marker kind; each run
// starts at the point the move before it reached.
std::vector<std::vector<Point>> runsOf(const std::vector<Move>& moves, const std::string& kind) {
  std::vector<std::vector<Point>> runs;
  Point before{0, 0, 0};
  bool inRun = false;
  for (const Move& m : moves) {
    if (m.channel != 31) continue;
    if (m.kind == kind) {
      if (!inRun) runs.push_back({before});
      runs.back().push_back(m.to);
    }
    inRun = m.kind == kind;
    before = m.to;
  }
  return runs;
}

std::vector<Point> pointsOf(const std::vector<std::vector<Point>>& runs) {
  std::vector<Point> points;
  for (const auto& run : runs) points.insert(points.end(), run.begin(), run.end());
  return points;
}

double distanceToBox(const Point& p, double x0, double y0, double x1, double y1) {
  const double dx = std::max({x0 - p.x, 0.0, p.x - x1});
  const double dy = std::max({y0 - p.y, 0.0, p.y - y1});
  return std::hypot(dx, dy);
}

constexpr double kTol = 0.01;

// Every cutting point lies between low and high.
void expectHeights(const std::vector<Point>& cut, double low, double high) {
  for (const Point& p : cut) {
    EXPECT_GE(p.z, low - kTol) << p.x << " " << p.y;
    EXPECT_LE(p.z, high + kTol) << p.x << " " << p.y;
  }
}

// Every path runs along one axis (0 x, 1 y): the other coordinate stays.
void expectLinesAlong(const std::vector<std::vector<Point>>& paths, int axis) {
  for (const auto& path : paths) {
    for (const Point& p : path) {
      const double across = axis == 0 ? p.y - path.front().y : p.x - path.front().x;
      EXPECT_NEAR(across, 0, 1e-3) << p.x << " " << p.y;
    }
  }
}

// The direction of travel of every path along axis: +1 or -1.
std::vector<int> directionsAlong(const std::vector<std::vector<Point>>& paths, int axis) {
  std::vector<int> signs;
  for (const auto& path : paths) {
    const double d = axis == 0 ? path.back().x - path.front().x : path.back().y - path.front().y;
    signs.push_back(d > 0 ? 1 : -1);
  }
  return signs;
}

struct ExampleCase {
  const char* name;
  const char* folder;
  const char* settings;  // the -S argument
  std::size_t minPaths, maxPaths;
  std::function<void(const std::vector<Move>&)> check;
  // The warnings the example's comment explains, in the order they come;
  // it prints no other warning and no error.
  std::vector<int> warnings = {};
};

// The numbers of the warnings and errors on the host's standard error, in
// order; an error counts as its number negated, an error without number as
// 0.
std::vector<int> warningsAndErrorsOf(const std::string& err) {
  std::vector<int> found;
  for (const std::string& line : tsupport::splitLines(err)) {
    for (const std::string kind : {"warning", "error"}) {
      const std::string head = "tessaro: " + kind + " ";
      if (line.rfind(head, 0) == 0) {
        const int n = std::atoi(line.c_str() + head.size());
        found.push_back(kind == "error" ? -n : n);
      } else if (line.rfind("tessaro: " + kind + ":", 0) == 0) {
        found.push_back(0);
      }
    }
  }
  return found;
}

// The sample: a ball of radius 3 on a plate at z 0 under a core 12 high,
// centre reference; X lines in zigzag.
void checkBallSample(const std::vector<Move>& moves) {
  const auto paths = runsOf(moves, "1 pth");
  expectHeights(pointsOf(paths), 3, 15);
  expectLinesAlong(paths, 0);
  const std::vector<int> dirs = directionsAlong(paths, 0);
  for (std::size_t k = 1; k < dirs.size(); ++k) EXPECT_NE(dirs[k], dirs[k - 1]) << k;
}

// A flat end mill on the step: its tip never goes below the plate top (z
// 0) nor above the block (z 6); Y lines, all the same way.
void checkFlatYLines(const std::vector<Move>& moves) {
  const auto paths = runsOf(moves, "1 pth");
  const std::vector<Point> cut = pointsOf(paths);
  expectHeights(cut, 0, 6);
  expectLinesAlong(paths, 1);
  for (const int d : directionsAlong(paths, 1)) EXPECT_EQ(d, directionsAlong(paths, 1)[0]);
}

// A torus with the tip as reference: the tip reaches the plate top (z 0),
// where the centre of its corner would stay 1 above; X lines in zigzag.
void checkTorusTip(const std::vector<Move>& moves) {
  const auto paths = runsOf(moves, "1 pth");
  const std::vector<Point> cut = pointsOf(paths);
  expectHeights(cut, 0, 6);
  double lowest = 1e9;
  for (const Point& p : cut) lowest = std::min(lowest, p.z);
  EXPECT_NEAR(lowest, 0, kTol);
  expectLinesAlong(paths, 0);
  const std::vector<int> dirs = directionsAlong(paths, 0);
  for (std::size_t k = 1; k < dirs.size(); ++k) EXPECT_NE(dirs[k], dirs[k - 1]) << k;
}

// Vertical arcs of radius 5 in chords of 10 degrees: every approach and
// every retract has at least five chords of length 2 x 5 x sin(5 degrees).
void checkArcMacros(const std::vector<Move>& moves) {
  const double chord = 2 * 5 * std::sin(5 * std::numbers::pi / 180);
  for (const char* kind : {"1 apprch", "1 rtrct"}) {
    const auto macros = runsOf(moves, kind);
    ASSERT_FALSE(macros.empty()) << kind;
    for (const auto& macro : macros) {
      // The approach's first move plunges to the arc's start.
      std::size_t arcChords = 0;
      for (std::size_t i = 1; i < macro.size(); ++i) {
        const double d = std::hypot(macro[i].x - macro[i - 1].x, macro[i].z - macro[i - 1].z);
        if (std::fabs(d - chord) < 0.02) ++arcChords;
      }
      EXPECT_GE(arcChords, 5u) << kind;
    }
  }
  expectHeights(pointsOf(runsOf(moves, "1 pth")), 3, 9);
}

// The holder (radius 15, 15 above the tip) may not cut where it would meet
// the tower (x 30..50, y 20..40, top z 30): no cutting point whose holder
// bottom lies below the tower top stands within the holder's radius of it.
// The stretches left out are written as points on channel 36.
void checkHolder(const std::vector<Move>& moves) {
  const double radius = 3, holderRadius = 15, reach = 15, towerTop = 30;
  for (const Point& centre : pointsOf(runsOf(moves, "1 pth"))) {
    const double tip = centre.z - radius;
    if (tip + reach >= towerTop - 1) continue;
    EXPECT_GE(distanceToBox(centre, 30, 20, 50, 40), holderRadius - 1)
        << centre.x << " " << centre.y << " " << centre.z;
  }
  std::size_t marked = 0;
  for (const Move& m : moves) marked += m.channel == 36 ? 1 : 0;
  EXPECT_GT(marked, 0u);
}

// The stock covers x 0..30: no cutting point lies further than the tool
// radius beyond it, and the part under the stock is cut.
void checkStock(const std::vector<Move>& moves) {
  const std::vector<Point> cut = pointsOf(runsOf(moves, "1 pth"));
  bool underStock = false;
  for (const Point& p : cut) {
    EXPECT_LE(p.x, 30 + 3 + kTol) << p.y;
    underStock = underStock || p.x < 20;
  }
  EXPECT_TRUE(underStock);
  expectHeights(cut, 3, 9);
}

// The PCF job: a ball of radius 3 over the step, X lines.
void checkPcfBall(const std::vector<Move>& moves) {
  const auto paths = runsOf(moves, "1 pth");
  expectHeights(pointsOf(paths), 3, 9);
  expectLinesAlong(paths, 0);
}

// The dome examples: a ball of radius 3 over a dome 10 high on a plate at
// z 0, its centre inside the boundary (5, 5) - (75, 55).
void expectOnTheDomeInside(const std::vector<Point>& cut) {
  expectHeights(cut, 3, 13);
  for (const Point& p : cut) EXPECT_LE(distanceToBox(p, 5, 5, 75, 55), kTol) << p.x << " " << p.y;
}

// The points of a profile file of an example ("X.. Y.. Z.." lines).
std::vector<Point> profileOf(const char* folder, const char* file) {
  std::vector<Point> points;
  const fs::path path = fs::path(TESSARO_SOURCE_DIR) / "examples" / folder / file;
  for (const std::string& line : tsupport::splitLines(tsupport::readFile(path.string()))) {
    if (line.empty() || line[0] != 'X') continue;
    Point p{0, 0, 0};
    if (std::sscanf(line.c_str(), "X%lf Y%lf Z%lf", &p.x, &p.y, &p.z) >= 2) points.push_back(p);
  }
  return points;
}

// Distance in plan from p to the polyline.
double planDistance(const Point& p, const std::vector<Point>& line) {
  double best = 1e300;
  for (std::size_t i = 1; i < line.size(); ++i) {
    const Point& a = line[i - 1];
    const Point& b = line[i];
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double len2 = dx * dx + dy * dy;
    const double t =
        len2 > 0 ? std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / len2, 0.0, 1.0) : 0.0;
    best = std::min(best, std::hypot(p.x - a.x - t * dx, p.y - a.y - t * dy));
  }
  return best;
}

// Equidistant to the circle around (40, 30): every ring keeps one distance
// from the centre (within the chords of the 72-gon), inside and outside the
// circle.
void checkEquidistant(const std::vector<Move>& moves) {
  const auto paths = runsOf(moves, "1 pth");
  expectOnTheDomeInside(pointsOf(paths));
  bool inside = false, outside = false;
  for (const auto& path : paths) {
    double low = 1e300, high = 0;
    for (const Point& p : path) {
      const double r = std::hypot(p.x - 40, p.y - 30);
      low = std::min(low, r);
      high = std::max(high, r);
    }
    EXPECT_LE(high - low, 0.1) << low;
    inside = inside || high < 14;
    outside = outside || low > 14;
  }
  EXPECT_TRUE(inside);
  EXPECT_TRUE(outside);
}

// Perpendicular lines: every path is straight in plan.
void checkPerpendicular(const std::vector<Move>& moves) {
  const auto paths = runsOf(moves, "1 pth");
  expectOnTheDomeInside(pointsOf(paths));
  for (const auto& path : paths) {
    for (const Point& p : path) {
      EXPECT_LE(planDistance(p, {path.front(), path.back()}), kTol) << p.x << " " << p.y;
    }
  }
}

// Regular lines: every path runs from one guide profile to the other.
void checkRegular(const std::vector<Move>& moves) {
  const auto paths = runsOf(moves, "1 pth");
  expectOnTheDomeInside(pointsOf(paths));
  const std::vector<Point> low = profileOf("regular_lines", "low.prf");
  const std::vector<Point> high = profileOf("regular_lines", "high.prf");
  for (const auto& path : paths) {
    const Point& a = path.front();
    const Point& b = path.back();
    const double fits = std::min(std::max(planDistance(a, low), planDistance(b, high)),
                                 std::max(planDistance(a, high), planDistance(b, low)));
    EXPECT_LE(fits, 0.05) << a.x << " " << a.y << " to " << b.x << " " << b.y;
  }
}

// Flow lines: every path runs the whole length of the guide profiles, from
// x 8 to x 72, between them.
void checkFlow(const std::vector<Move>& moves) {
  const auto paths = runsOf(moves, "1 pth");
  expectOnTheDomeInside(pointsOf(paths));
  for (const auto& path : paths) {
    EXPECT_NEAR(std::min(path.front().x, path.back().x), 8, 0.05);
    EXPECT_NEAR(std::max(path.front().x, path.back().x), 72, 0.05);
    for (const Point& p : path) {
      EXPECT_GE(p.y, 7 - kTol);
      EXPECT_LE(p.y, 50 + kTol);
    }
  }
}

// The y of every line along X, in ascending order.  A line's first point
// is where the link left the tool, a few micrometres off the line with the
// infeed kinds that step by the model: the line runs from its second.
std::vector<double> lineOrdinates(const std::vector<std::vector<Point>>& paths) {
  std::vector<double> ys;
  for (const auto& path : paths) {
    for (const Point& p : path) EXPECT_NEAR(p.y, path.back().y, 0.01) << p.x;
    for (std::size_t i = 1; i < path.size(); ++i) {
      EXPECT_NEAR(path[i].y, path.back().y, 1e-3) << path[i].x;
    }
    ys.push_back(path.back().y);
  }
  std::sort(ys.begin(), ys.end());
  return ys;
}

// Scallop height 0.2 under a ball of radius 3: no step is wider than the
// one on the flat, 2 sqrt(2 r h - h^2), nor narrower than *ZUST_MIN; the
// lines crossing the dome's flanks lie closer than those over its top.
void checkScallop(const std::vector<Move>& moves) {
  const auto paths = runsOf(moves, "1 pth");
  expectOnTheDomeInside(pointsOf(paths));
  const std::vector<double> ys = lineOrdinates(paths);
  const double flat = 2 * std::sqrt(2 * 3 * 0.2 - 0.2 * 0.2);
  double top = 0, flank = 1e9;
  for (std::size_t k = 1; k < ys.size(); ++k) {
    const double step = ys[k] - ys[k - 1];
    EXPECT_LE(step, flat + kTol) << ys[k];
    EXPECT_GE(step, 0.2 - kTol) << ys[k];
    const double a = std::fabs(ys[k - 1] - 30), b = std::fabs(ys[k] - 30);
    if (a < 3 && b < 3) top = std::max(top, step);
    if (std::min(a, b) > 7 && std::max(a, b) < 15) flank = std::min(flank, step);
  }
  EXPECT_GT(top, flank + 0.1);
}

// Height of a guide curve given as points along y at one x.
double curveHeightAt(const std::vector<Point>& curve, double y) {
  for (std::size_t i = 1; i < curve.size(); ++i) {
    if (y < curve[i - 1].y || y > curve[i].y) continue;
    const double t = (y - curve[i - 1].y) / (curve[i].y - curve[i - 1].y);
    return curve[i - 1].z + t * (curve[i].z - curve[i - 1].z);
  }
  return 0;
}

// Lines along X stepped 2 apart along the 3D guide curve over the crest:
// measured on the curve every step is 2 (but the last, which ends the
// range), so in plan the steps on the flanks are shorter.
void checkGuideCurve(const std::vector<Move>& moves) {
  const auto paths = runsOf(moves, "1 pth");
  expectOnTheDomeInside(pointsOf(paths));
  const std::vector<Point> crest = profileOf("guide_curve_infeed", "crest.crv");
  const std::vector<double> ys = lineOrdinates(paths);
  double shortest = 1e9;
  for (std::size_t k = 1; k + 1 < ys.size(); ++k) {
    const double rise = curveHeightAt(crest, ys[k]) - curveHeightAt(crest, ys[k - 1]);
    EXPECT_NEAR(std::hypot(ys[k] - ys[k - 1], rise), 2, 0.08) << ys[k];
    shortest = std::min(shortest, ys[k] - ys[k - 1]);
  }
  EXPECT_LT(shortest, 1.9);
}

// Distance in space from p to the polyline.
double spaceDistance(const Point& p, const std::vector<Point>& line) {
  double best = 1e300;
  for (std::size_t i = 1; i < line.size(); ++i) {
    const Point& a = line[i - 1];
    const Point& b = line[i];
    const double dx = b.x - a.x, dy = b.y - a.y, dz = b.z - a.z;
    const double len2 = dx * dx + dy * dy + dz * dz;
    const double t =
        len2 > 0
            ? std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy + (p.z - a.z) * dz) / len2, 0.0, 1.0)
            : 0.0;
    best = std::min(best, std::hypot(p.x - a.x - t * dx, p.y - a.y - t * dy, p.z - a.z - t * dz));
  }
  return best;
}

// Flow lines at most 2 apart in space: every point of a line (but a few
// at its ends, where the link joins) lies no further than 2 from the line
// before it; 2 where the cross profile is longest, closer elsewhere.
void checkStepover3d(const std::vector<Move>& moves) {
  const auto paths = runsOf(moves, "1 pth");
  expectOnTheDomeInside(pointsOf(paths));
  constexpr std::size_t kEnds = 3;
  double widest = 0, closest = 1e9;
  for (std::size_t k = 1; k < paths.size(); ++k) {
    // A path's first point is where the link left the tool.
    const std::vector<Point> before(paths[k - 1].begin() + 1, paths[k - 1].end());
    for (std::size_t i = 1 + kEnds; i + kEnds < paths[k].size(); ++i) {
      const Point& p = paths[k][i];
      const double d = spaceDistance(p, before);
      EXPECT_LE(d, 2 * 1.05) << k << ": " << p.x << " " << p.y;
      widest = std::max(widest, d);
      closest = std::min(closest, d);
    }
  }
  EXPECT_GE(widest, 2 * 0.95);
  EXPECT_LT(closest, 1.8);
}

// Levels 3 apart over the mound (top z 8) with a ball of radius 3: the
// ball's centre keeps to the floors 11, 8 and 5 on the plateau's levels and
// above, the levels come in order from the top down, and over the V-groove
// at x 16 (4 wide, 2 deep) the fillet keeps the centre near the plate's 3
// where the plain drop would sink it to sqrt(5) between the rims.
void checkLevelsZFillet(const std::vector<Move>& moves) {
  const auto paths = runsOf(moves, "1 pth");
  std::vector<double> floors;
  for (const auto& path : paths) {
    double low = 1e9;
    for (std::size_t i = 1; i < path.size(); ++i) low = std::min(low, path[i].z);
    if (floors.empty() || low < floors.back() - 0.5) floors.push_back(low);
    // No path of a lower level comes back up to the floor of the one above.
    if (floors.size() > 1) {
      EXPECT_LT(low, floors[floors.size() - 2] - 0.5) << path.back().y;
    }
  }
  ASSERT_GE(floors.size(), 4u);
  for (std::size_t k = 0; k < 3; ++k) EXPECT_NEAR(floors[k], 11 - 3.0 * k, kTol) << k;
  bool overGroove = false;
  for (const Point& p : pointsOf(paths)) {
    EXPECT_LE(distanceToBox(p, 4, 4, 56, 36), kTol) << p.x << " " << p.y;
    if (std::fabs(p.x - 16) > 2) continue;
    overGroove = true;
    EXPECT_GT(p.z, 2.7) << p.x << " " << p.y;
  }
  EXPECT_TRUE(overGroove);
}

// Slope mode over the mound at (26, 20) (top 8 within 2 of its centre,
// flanks of 2 in 1 down to the plate 6 from it) with a ball of radius 3:
// no cutting point over the plate beyond the ball's reach of the flanks,
// nor on the top, where the centre would stand at 11.  The main pass runs
// along X; then the cross lines run along Y, on the flanks facing Y only.
void checkSlopeCross(const std::vector<Move>& moves) {
  const auto paths = runsOf(moves, "1 pth");
  for (const Point& p : pointsOf(paths)) {
    EXPECT_LE(std::max(std::fabs(p.x - 26), std::fabs(p.y - 20)), 6 + 3 + kTol)
        << p.x << " " << p.y;
    EXPECT_LT(p.z, 11 - 0.2) << p.x << " " << p.y;
    EXPECT_GE(p.z, 3 - kTol) << p.x << " " << p.y;
  }
  std::size_t main = 0, cross = 0;
  for (const auto& path : paths) {
    // A path's first point is where the link left the tool.
    const std::vector<Point> line(path.begin() + 1, path.end());
    const bool alongX = std::fabs(line.back().y - line.front().y) < 1e-3;
    if (alongX) {
      EXPECT_EQ(cross, 0u) << "an X line after the cross lines";
      ++main;
      continue;
    }
    ++cross;
    for (const Point& p : line) {
      EXPECT_NEAR(p.x, line.front().x, 1e-3) << p.y;
      EXPECT_GT(std::fabs(p.y - 20), 2) << p.x << " " << p.y;
    }
  }
  EXPECT_GE(main, 15u);
  EXPECT_GE(cross, 10u);
}

// The macro files over the step, X lines in +x: each approach comes 5
// straight down to a point 4 before the path's start and runs along the
// path into it (come.mac read from the start backwards); each retract
// rises 3 at 45 degrees along the path, then goes 2 to its left, +y
// (leave.mac).
void checkMacroFiles(const std::vector<Move>& moves) {
  const auto paths = runsOf(moves, "1 pth");
  const auto approaches = runsOf(moves, "1 apprch");
  const auto retracts = runsOf(moves, "1 rtrct");
  ASSERT_EQ(approaches.size(), paths.size());
  ASSERT_EQ(retracts.size(), paths.size());
  constexpr double kNear = 0.02;
  for (const auto& run : approaches) {
    // The run's first point is where the tool came down to above it.
    const Point& top = run[1];
    const Point& start = run.back();
    EXPECT_NEAR(top.x, start.x - 4, kNear) << start.y;
    EXPECT_NEAR(top.y, start.y, kNear);
    EXPECT_NEAR(top.z, start.z + 5, kNear) << start.y;
    bool corner = false;
    for (const Point& p : run) {
      corner = corner || (std::fabs(p.x - top.x) < kNear && std::fabs(p.z - start.z) < kNear);
    }
    EXPECT_TRUE(corner) << start.y;
  }
  const double leg = 3 / std::sqrt(2.0);
  for (const auto& run : retracts) {
    ASSERT_GE(run.size(), 3u);
    const Point& end = run[0];
    EXPECT_NEAR(run[1].x - end.x, leg, kNear) << end.y;
    EXPECT_NEAR(run[1].y - end.y, 0, kNear) << end.y;
    EXPECT_NEAR(run[1].z - end.z, leg, kNear) << end.y;
    EXPECT_NEAR(run.back().x, run[1].x, kNear) << end.y;
    EXPECT_NEAR(run.back().y - run[1].y, 2, kNear) << end.y;
    EXPECT_NEAR(run.back().z, run[1].z, kNear) << end.y;
  }
  expectHeights(pointsOf(paths), 3, 9);
}

// Strategy 8 with the offsets -3 to 3 in steps of 1.5: five rings about
// (40, 30) of radius 10 + offset, and five paths each at one plan distance
// from the wave (the second profile of the file), 0, 1.5 or 3 to either
// side of it.
void checkProfileOffsets(const std::vector<Move>& moves) {
  const auto paths = runsOf(moves, "1 pth");
  expectOnTheDomeInside(pointsOf(paths));
  std::vector<Point> wave;
  bool second = false;
  const fs::path file = fs::path(TESSARO_SOURCE_DIR) / "examples/profile_offsets/paths.prf";
  for (const std::string& line : tsupport::splitLines(tsupport::readFile(file.string()))) {
    second = second || line == "**PRF 2";
    Point p{0, 0, 0};
    if (second && std::sscanf(line.c_str(), "X%lf Y%lf", &p.x, &p.y) == 2) wave.push_back(p);
  }
  ASSERT_EQ(wave.size(), 13u);
  std::vector<double> radii, waveDistances;
  for (const auto& path : paths) {
    // A path's first point is where the link left the tool.
    const Point& at = path[1];
    const bool ring = std::hypot(at.x - 40, at.y - 30) < 15;
    const double d = ring ? std::hypot(at.x - 40, at.y - 30) : planDistance(at, wave);
    for (std::size_t i = 1; i < path.size(); ++i) {
      const Point& p = path[i];
      EXPECT_NEAR(ring ? std::hypot(p.x - 40, p.y - 30) : planDistance(p, wave), d, 0.02)
          << p.x << " " << p.y;
    }
    (ring ? radii : waveDistances).push_back(d);
  }
  std::sort(radii.begin(), radii.end());
  std::sort(waveDistances.begin(), waveDistances.end());
  const std::vector<double> wantRadii = {7, 8.5, 10, 11.5, 13};
  const std::vector<double> wantWave = {0, 1.5, 1.5, 3, 3};
  ASSERT_EQ(radii.size(), wantRadii.size());
  ASSERT_EQ(waveDistances.size(), wantWave.size());
  for (std::size_t k = 0; k < wantRadii.size(); ++k) {
    EXPECT_NEAR(radii[k], wantRadii[k], 0.02) << k;
    EXPECT_NEAR(waveDistances[k], wantWave[k], 0.02) << k;
  }
}

// The pocket over the dome: outline (6, 6) - (74, 54), islands a circle
// of radius 8 about (40, 30) and the rectangle (12, 40) - (24, 48), the
// ball's centre 3 from them.  No cutting point lies nearer an island or
// the outline than 3, and every point of the plane the centre may reach
// lies within the ball's radius of the path (and a sliver of 0.1 where a
// ring turns a corner): the rings leave no gap.
void checkPocketIslands(const std::vector<Move>& moves) {
  const auto paths = runsOf(moves, "1 pth");
  const std::vector<Point> cut = pointsOf(paths);
  expectHeights(cut, 3, 13);
  const auto clearance = [](const Point& p) {
    const double outline = std::min({p.x - 6, 74 - p.x, p.y - 6, 54 - p.y});
    const double circle = std::hypot(p.x - 40, p.y - 30) - 8;
    return std::min({outline, circle, distanceToBox(p, 12, 40, 24, 48)});
  };
  for (const Point& p : cut) EXPECT_GE(clearance(p), 3 - kTol) << p.x << " " << p.y;
  std::vector<Point> plan;
  for (const auto& path : paths) plan.insert(plan.end(), path.begin() + 1, path.end());
  for (double x = 9; x <= 71; x += 1) {
    for (double y = 9; y <= 51; y += 1) {
      const Point p{x, y, 0};
      if (clearance(p) < 3) continue;
      EXPECT_LE(planDistance(p, plan), 3.1) << x << " " << y;
    }
  }
}

// The worked example of the pocket strategy: the pocket (0, 0) - (100,
// 60) over a flat plate at z 0, an island of radius 10 about (50, 30), the
// ball's centre (radius 3) on the plate.  No cutting point lies nearer the
// walls or the island than 3; the outer rings lie 3, 7 and 10.9 from the
// walls, as docs/pocket.md says; every point the centre may reach lies
// within a stepover (4) of the path: the pocket cycle makes the rings for a
// tool of twice the stepover's diameter, and leaves no point farther from
// them than that tool's radius.
void checkPocketPlate(const std::vector<Move>& moves) {
  const auto paths = runsOf(moves, "1 pth");
  const std::vector<Point> cut = pointsOf(paths);
  expectHeights(cut, 3, 3);
  const auto wall = [](const Point& p) { return std::min({p.x, 100 - p.x, p.y, 60 - p.y}); };
  const auto island = [](const Point& p) { return std::hypot(p.x - 50, p.y - 30) - 10; };
  std::vector<Point> plan;
  for (const auto& path : paths) plan.insert(plan.end(), path.begin() + 1, path.end());
  for (const Point& p : plan) {
    EXPECT_GE(wall(p), 3 - kTol) << p.x << " " << p.y;
    EXPECT_GE(island(p), 3 - kTol) << p.x << " " << p.y;
  }
  for (const double ring : {3.0, 7.0, 10.9}) {
    std::size_t on = 0;
    for (const Point& p : plan) on += std::fabs(wall(p) - ring) < 0.05 ? 1 : 0;
    EXPECT_GE(on, 4u) << ring;
  }
  for (double x = 3; x <= 97; x += 1) {
    for (double y = 3; y <= 57; y += 1) {
      const Point p{x, y, 0};
      if (island(p) < 3) continue;
      EXPECT_LE(planDistance(p, plan), 4 + kTol) << x << " " << y;
    }
  }
}

class ExampleJob : public testing::TestWithParam<ExampleCase> {};

TEST_P(ExampleJob, RunsThroughTheHostAndCutsWhatItsCommentSays) {
  const ExampleCase& c = GetParam();
  tsupport::TempDir dir;
  const fs::path source = fs::path(TESSARO_SOURCE_DIR) / "examples" / c.folder;
  for (const auto& entry : fs::directory_iterator(source)) {
    fs::copy_file(entry.path(), fs::path(dir.path()) / entry.path().filename());
  }
  tsupport::ProcessOptions options;
  options.workDir = dir.path();
  options.env = {std::string("TESSARO_LIBRARY=") + TESSARO_LIBRARY_PATH};
  const tsupport::ProcessResult r =
      tsupport::runProcess({TESSARO_HOST_PATH, std::string("-S") + c.settings}, options);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(warningsAndErrorsOf(r.err), c.warnings) << r.err;
  const std::string pof = tsupport::readFile(dir.file("out.pof"));
  // No value of an example lies outside the range of its key.
  EXPECT_EQ(pof.find("0: error(360,"), std::string::npos) << r.err;
  const std::vector<Move> moves = movesOf(pof);
  const std::size_t paths = runsOf(moves, "1 pth").size();
  EXPECT_GE(paths, c.minPaths) << r.err;
  EXPECT_LE(paths, c.maxPaths) << r.err;
  c.check(moves);
}

const std::vector<ExampleCase> kExamples = {
    {"BallXLines", "profile_job", "job.CFG", 120, 160, checkBallSample},
    {"FlatYLines", "flat_y_lines", "job.CFG", 25, 35, checkFlatYLines},
    {"TorusTip", "torus_tip", "job.CFG", 20, 30, checkTorusTip},
    {"ArcMacros", "arc_macros", "job.CFG", 8, 12, checkArcMacros},
    {"HolderCheck", "holder_check", "job.CFG", 1, 30, checkHolder, {6055, 6007}},
    {"StockModel", "stock_model", "job.CFG", 5, 30, checkStock},
    {"PcfJob", "pcf_job", "job", 30, 45, checkPcfBall},
    {"EquidistantRings", "equidistant_rings", "job.CFG", 20, 40, checkEquidistant},
    {"PerpendicularLines", "perpendicular_lines", "job.CFG", 25, 40, checkPerpendicular},
    {"RegularLines", "regular_lines", "job.CFG", 25, 40, checkRegular},
    {"FlowSyncLines", "flow_sync_lines", "job.CFG", 15, 30, checkFlow},
    {"ScallopInfeed", "scallop_infeed", "job.CFG", 24, 34, checkScallop},
    {"GuideCurveInfeed", "guide_curve_infeed", "job.CFG", 24, 32, checkGuideCurve},
    {"Stepover3d", "stepover_3d", "job.CFG", 16, 30, checkStepover3d},
    {"LevelsZFillet", "levels_zfillet", "job.CFG", 35, 55, checkLevelsZFillet},
    {"SlopeCrossLines", "slope_cross_lines", "job.CFG", 35, 65, checkSlopeCross},
    {"MacroFiles", "macro_files", "job.CFG", 8, 12, checkMacroFiles},
    {"ProfileOffsets", "profile_offsets", "job.CFG", 10, 10, checkProfileOffsets},
    {"PocketIslands", "pocket_islands", "job.CFG", 1, 5, checkPocketIslands},
    {"PocketPlate", "pocket_plate", "job.CFG", 2, 2, checkPocketPlate},
};

INSTANTIATE_TEST_SUITE_P(Examples, ExampleJob, testing::ValuesIn(kExamples),
                         [](const testing::TestParamInfo<ExampleCase>& info) {
                           return std::string(info.param.name);
                         });

// Every folder of examples/ has its case above: an example added without a
// test fails here.
TEST(ExampleJobs, EveryExampleFolderHasItsCase) {
  std::vector<std::string> folders;
  for (const auto& entry : fs::directory_iterator(fs::path(TESSARO_SOURCE_DIR) / "examples")) {
    if (entry.is_directory()) folders.push_back(entry.path().filename().string());
  }
  std::vector<std::string> tested;
  for (const ExampleCase& c : kExamples) tested.push_back(c.folder);
  std::sort(folders.begin(), folders.end());
  std::sort(tested.begin(), tested.end());
  EXPECT_EQ(folders, tested);
}

// A misspelt key would be skipped and its default used: every key of an
// example's CFG job is a key of the job table, or the tool comment that
// the tool definition reads.
TEST(ExampleJobs, EveryKeyOfACfgJobIsAJobKey) {
  for (const ExampleCase& c : kExamples) {
    const fs::path job = fs::path(TESSARO_SOURCE_DIR) / "examples" / c.folder / c.settings;
    if (job.extension() != ".CFG") continue;
    CfgLine* lines = cfgReadFile(nullptr, job.c_str(), kCfgOriginSettingsFile);
    ASSERT_NE(lines, nullptr) << job;
    for (const CfgLine* l = lines; l != nullptr; l = l->next) {
      if (std::string(l->keyword) == "*WKZKOMMENTAR") continue;
      EXPECT_GE(jobKeywordFind(l->keyword), 0) << job << ":" << l->line << ": " << l->keyword;
    }
    cfgLinesFree(lines);
  }
}

}  // namespace
