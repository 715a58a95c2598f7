// Profile jobs of the pocket strategy at stepovers below, at and above the
// ball's radius, on a pocket whose top side waves in arcs and that holds a
// round and a square island, on a plate whose top is z 0.  The ball must
// keep the offset from every wall and island, and on the plate it must
// sweep what a ball keeping the offset can reach: the pocket shrunk by the
// offset and grown back by the ball's radius.  Both areas are computed with
// Clipper 1 (a test-only oracle) from the moves the run writes.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>
#include <vector>

#include "base/number_format.h"
#include "formats/kfy/kfy_file.h"
#include "support/host_job.h"
#include "support/pof_moves.h"
#include "support/swept_coverage.h"
#include "support/temp_dir.h"
#include "support/test_models.h"

namespace {

using tsupport::PofPoint;

constexpr double kBallRadius = 3.0;
constexpr double kOffset = 3.5;
// The largest gap between the pocket's arcs and their chords here.
constexpr double kChordError = 1e-3;
// How far a cutting point may come nearer a wall than the offset: the
// path's chords of the rings' arcs.
constexpr double kWallTol = 0.01;
// A cutting move lies on the plate when its ball centre is this near the
// ball's radius above it.
constexpr double kPlaneTol = 1e-3;

struct Point2 {
  double x, y;
};

// An element of a contour from the previous element's end: a line, or an
// arc about a centre (turn +1 counter-clockwise, -1 clockwise).
struct Element {
  Point2 end;
  bool arc = false;
  Point2 centre{};
  int turn = 0;
};

struct Contour {
  Point2 start;
  std::vector<Element> elements;
};

// The outline: the bottom and the sides straight; the top from (100, 60)
// to (0, 60) in five arcs of chord 20 that bulge 4 out and in by turns.
Contour outline() {
  constexpr double kChord = 20.0, kSagitta = 4.0;
  const double radius = (kChord * kChord / 4 + kSagitta * kSagitta) / (2 * kSagitta);
  Contour c{{0, 0}, {{{100, 0}}, {{100, 60}}}};
  for (int k = 0; k < 5; ++k) {
    const double x0 = 100 - kChord * k;
    const bool out = k % 2 == 0;
    const double cy = out ? 60 - (radius - kSagitta) : 60 + (radius - kSagitta);
    c.elements.push_back({{x0 - kChord, 60}, true, {x0 - kChord / 2, cy}, out ? 1 : -1});
  }
  c.elements.push_back({{0, 0}});
  return c;
}

// A round island of radius 8 and a square one of side 14.
std::vector<Contour> islands() {
  const Contour round{{36, 26}, {{{20, 26}, true, {28, 26}, 1}, {{36, 26}, true, {28, 26}, 1}}};
  const Contour square{{60, 14}, {{{74, 14}}, {{74, 28}}, {{60, 28}}, {{60, 14}}}};
  return {round, square};
}

std::string kfyContour(const Contour& c) {
  const auto n = [](double v) { return numFixed(v, 6); };
  std::string s = "oContour( )\n{\n";
  Point2 at = c.start;
  for (std::size_t k = 0; k < c.elements.size(); ++k) {
    const Element& e = c.elements[k];
    const std::string from = k == 0 ? n(at.x) : "", fromY = k == 0 ? n(at.y) : "";
    if (e.arc) {
      s += std::string("oA( o[") + (e.turn > 0 ? "+" : "-") + "] x[" + from + "/" + n(e.end.x) +
           "/" + n(e.centre.x) + "] y[" + fromY + "/" + n(e.end.y) + "/" + n(e.centre.y) + "] )\n";
    } else {
      s += "oL( x[" + from + "/" + n(e.end.x) + "] y[" + fromY + "/" + n(e.end.y) + "] )\n";
    }
    at = e.end;
  }
  return s + "}\n";
}

std::string pocketKfy() {
  std::string s = std::string(kfyBanner) + "\nkFY-Version: 1.0\nGeometry\ntest\n";
  s += kfyContour(outline());
  for (const Contour& c : islands()) s += kfyContour(c);
  return s;
}

// The contour's points, arcs flattened within kChordError.
std::vector<Point2> flatten(const Contour& c) {
  std::vector<Point2> pts = {c.start};
  for (const Element& e : c.elements) {
    if (e.arc) {
      const Point2 from = pts.back();
      const double r = std::hypot(from.x - e.centre.x, from.y - e.centre.y);
      const double a0 = std::atan2(from.y - e.centre.y, from.x - e.centre.x);
      double sweep = std::atan2(e.end.y - e.centre.y, e.end.x - e.centre.x) - a0;
      if (e.turn > 0 && sweep <= 0) sweep += 2 * std::numbers::pi;
      if (e.turn < 0 && sweep >= 0) sweep -= 2 * std::numbers::pi;
      const double step = 2 * std::acos(1 - kChordError / r);
      const int k = std::max(2, static_cast<int>(std::ceil(std::fabs(sweep) / step)));
      for (int i = 1; i < k; ++i) {
        const double a = a0 + sweep * i / k;
        pts.push_back({e.centre.x + r * std::cos(a), e.centre.y + r * std::sin(a)});
      }
    }
    pts.push_back(e.end);
  }
  pts.pop_back();  // the closing point repeats the start
  return pts;
}

// The pocket as Clipper paths: the outline counter-clockwise, the islands
// clockwise.
ClipperLib::Paths pocketPaths() {
  ClipperLib::Paths paths;
  std::vector<Contour> all = {outline()};
  for (const Contour& c : islands()) all.push_back(c);
  for (std::size_t k = 0; k < all.size(); ++k) {
    ClipperLib::Path p;
    for (const Point2& q : flatten(all[k])) p.push_back(tsupport::coverageInt(q.x, q.y));
    if (ClipperLib::Orientation(p) != (k == 0)) ClipperLib::ReversePath(p);
    paths.push_back(p);
  }
  return paths;
}

// Distance from (x, y) to the nearest wall or island; negative outside the
// pocket.
double depthIn(const ClipperLib::Paths& pocket, double x, double y) {
  const ClipperLib::IntPoint q = tsupport::coverageInt(x, y);
  double d = 1e300;
  int inside = 0;
  for (const ClipperLib::Path& p : pocket) {
    const int in = ClipperLib::PointInPolygon(q, p);
    inside += &p == &pocket.front() ? in != 0 : -(in > 0);
    for (std::size_t k = 0; k < p.size(); ++k) {
      const ClipperLib::IntPoint& a = p[k];
      const ClipperLib::IntPoint& b = p[(k + 1) % p.size()];
      const double ax = a.X / tsupport::kCoverageScale, ay = a.Y / tsupport::kCoverageScale;
      const double dx = b.X / tsupport::kCoverageScale - ax,
                   dy = b.Y / tsupport::kCoverageScale - ay;
      const double len2 = dx * dx + dy * dy;
      const double t =
          len2 > 0 ? std::clamp(((x - ax) * dx + (y - ay) * dy) / len2, 0.0, 1.0) : 0.0;
      d = std::min(d, std::hypot(x - ax - t * dx, y - ay - t * dy));
    }
  }
  return inside > 0 ? d : -d;
}

// The pieces of the path that run on the plate, as open Clipper paths.
ClipperLib::Paths pathOnThePlate(const std::vector<std::vector<PofPoint>>& pieces) {
  ClipperLib::Paths out;
  for (const std::vector<PofPoint>& piece : pieces) {
    ClipperLib::Path run;
    for (const PofPoint& p : piece) {
      if (std::fabs(p.z - kBallRadius) <= kPlaneTol) {
        run.push_back(tsupport::coverageInt(p.x, p.y));
        continue;
      }
      if (run.size() > 1) out.push_back(run);
      run.clear();
    }
    if (run.size() > 1) out.push_back(run);
  }
  return out;
}

std::string jobText(double stepover) {
  return "*APT out.pof\n*APPROX plate.stl\n*TMP_DIR tmp\n*FRTYP 1\n*FRRADIUS 3\n*HORIZUSTEL " +
         numFixed(stepover, 4) + "\n*OFFSET " + numFixed(kOffset, 4) +
         "\n*VERTZUSTEL 100\n*LAUF 1\n*TIEF -1\n*SICHEBENE 50\n*SICHDIST 2\n*PRECISION 0.01\n"
         "*ZUSTELL_ART 1\n*BEARBEITRICHT 10\n*PROFIL geo.kfy\n";
}

struct StepoverRow {
  const char* name;
  double stepover;
};

class PocketStrategyCoverage : public ::testing::TestWithParam<StepoverRow> {};

TEST_P(PocketStrategyCoverage, TheBallSweepsWhatItCanReachAndKeepsTheOffset) {
  const StepoverRow& row = GetParam();
  tsupport::TempDir dir;
  ASSERT_TRUE(testmodels::writeBinaryStl(dir.file("plate.stl"),
                                         testmodels::box({-10, -10, -10}, {110, 80, 0})));
  ASSERT_TRUE(tsupport::writeFile(dir.file("geo.kfy"), pocketKfy()));
  const tsupport::ProcessResult r = tsupport::runHostCfgJob(dir, jobText(row.stepover), "2");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::vector<std::vector<PofPoint>> pieces =
      tsupport::pofCuttingPieces(tsupport::readFile(dir.file("out.pof")));
  const ClipperLib::Paths pocket = pocketPaths();
  const ClipperLib::Paths path = pathOnThePlate(pieces);
  ASSERT_FALSE(path.empty());
  // No cutting point comes nearer a wall or an island than the offset.
  for (const std::vector<PofPoint>& piece : pieces) {
    for (const PofPoint& p : piece) {
      EXPECT_GE(depthIn(pocket, p.x, p.y), kOffset - kWallTol) << p.x << " " << p.y;
    }
  }
  // What the ball must sweep: the pocket shrunk by the offset, grown back
  // by the ball's radius.
  const ClipperLib::Paths reachable =
      tsupport::coverageOffset(tsupport::coverageOffset(pocket, -kOffset), kBallRadius);
  const tsupport::SweptCoverage c = tsupport::sweptCoverage(reachable, path, kBallRadius, 0.5);
  const double share = c.share();
  std::printf(
      "%s: %.4f%% of %.1f mm2 swept, %.3f mm2 uncut, largest piece %.3f mm2, %d of 0.5 "
      "mm2 or more\n",
      row.name, 100 * share, c.required, c.uncut, c.largest, c.pieces);
  EXPECT_GE(share, 0.999);
  EXPECT_EQ(c.pieces, 0);
}

INSTANTIATE_TEST_SUITE_P(Stepovers, PocketStrategyCoverage,
                         ::testing::Values(StepoverRow{"three_tenths_of_the_diameter", 1.8},
                                           StepoverRow{"half_the_diameter", 3.0},
                                           StepoverRow{"eight_tenths_of_the_diameter", 4.8}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
