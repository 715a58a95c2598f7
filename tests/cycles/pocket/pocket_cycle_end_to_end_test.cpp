// The pocket cycle end to end: jobs through the kernel, each in its own
// working directory, moves read back from the POF the run writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <polyclipping/clipper.hpp>
#include <string>
#include <utility>
#include <vector>

// GCC's flow analysis loses track of a scale factor that Boost's rescale
// policy sets before it reads it.
#pragma GCC diagnostic push
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <boost/geometry.hpp>
#pragma GCC diagnostic pop

#include "cycles/pocket/job/effective_pcf.h"
#include "cycles/pocket/job/pcf_settings.h"
#include "cycles/pocket/pocket_paths.h"
#include "support/golden.h"
#include "support/pocket_job.h"
#include "support/subprocess.h"
#include "support/temp_dir.h"

namespace {

using pocket_paths_test::cuttingPieces;
using pocket_paths_test::distanceToMove;
using pocket_paths_test::lineInside;
using pocket_paths_test::Move;
using pocket_paths_test::movePoints;
using pocket_paths_test::movesOf;
using pocket_paths_test::Piece;
using pocket_paths_test::piecePoints;
using pocket_paths_test::PocketJobKind;
using pocket_paths_test::pocketJobKinds;

using tsupport::pocketKfy;
using tsupport::PocketRun;
using tsupport::pocketSquare;

const char* kSquareJob =
    "pofFilename := out.pof\ngeoSource := geo.kfy\ntoolDiameter := 4\ninfeedFactor := 0.4\n"
    "surface := 0\ndepth := 3\nclearancePlane := 20\nclearanceDistance := 2\n";

double shoelace(const std::vector<std::pair<double, double>>& p) {
  double a = 0.0;
  for (std::size_t i = 0; i < p.size(); ++i) {
    const auto& u = p[i];
    const auto& v = p[(i + 1) % p.size()];
    a += u.first * v.second - v.first * u.second;
  }
  return std::fabs(a) / 2.0;
}

// The area Clipper's mitered offset of the square of side a at the origin
// leaves at inward distance d.
double clipperSquareOffsetArea(double a, double d) {
  constexpr double kScale = 1e6;
  const auto c = [&](double v) { return static_cast<ClipperLib::cInt>(std::llround(v * kScale)); };
  ClipperLib::Path square = {{c(0), c(0)}, {c(a), c(0)}, {c(a), c(a)}, {c(0), c(a)}};
  ClipperLib::ClipperOffset offset(4.0);
  offset.AddPath(square, ClipperLib::jtMiter, ClipperLib::etClosedPolygon);
  ClipperLib::Paths out;
  offset.Execute(out, -d * kScale);
  double area = 0.0;
  for (const ClipperLib::Path& p : out) area += std::fabs(ClipperLib::Area(p));
  return area / (kScale * kScale);
}

std::string joined(const std::vector<std::string>& lines) {
  std::string s;
  for (const std::string& l : lines) s += l + "\n";
  return s;
}

int plunges(const std::vector<Move>& moves) {
  int n = 0;
  for (const Move& m : moves) n += m.kind == 'L' && !m.xy && !m.cut;
  return n;
}

class PocketEndToEnd : public ::testing::Test {
 protected:
  tsupport::ScopedWorkDir dir_;
};

TEST_F(PocketEndToEnd, ASquareIsCutInRingsOneStepoverApartFromTheMiddleOut) {
  ASSERT_TRUE(tsupport::writeFile("job.pcf", kSquareJob));
  ASSERT_TRUE(tsupport::writeFile("geo.kfy", pocketKfy(pocketSquare(0, 0, 20))));
  const PocketRun r = tsupport::runPocketJob();
  ASSERT_EQ(r.code, 0);
  EXPECT_EQ(r.signal, 0);
  const std::vector<Move> moves = movesOf(r.pof);
  EXPECT_EQ(plunges(moves), 1);
  // The cutting path split into rings by the distance of its points from
  // the middle (the square's rings are squares).
  std::map<long, std::vector<std::pair<double, double>>> rings;
  std::vector<long> order;
  for (const Move& m : moves) {
    if (m.cut) {
      EXPECT_EQ(m.kind, 'L');
      EXPECT_DOUBLE_EQ(m.z, -3.0);
      const long key = std::lround(1e6 * std::max(std::fabs(m.x - 10.0), std::fabs(m.y - 10.0)));
      if (order.empty() || order.back() != key) order.push_back(key);
      rings[key].emplace_back(m.x, m.y);
    }
  }
  // Each ring is entered once, innermost first, and they are the offsets of
  // the square by the tool radius plus whole stepovers.
  const std::vector<double> sides = {0.16, 3.328, 6.496, 9.664, 12.832, 16.0};
  ASSERT_EQ(order.size(), sides.size());
  for (std::size_t k = 0; k < sides.size(); ++k) {
    EXPECT_EQ(order[k], std::lround(1e6 * sides[k] / 2.0)) << k;
    const double d = 2.0 + static_cast<double>(sides.size() - 1 - k) * 1.584;
    const double want = clipperSquareOffsetArea(20.0, d);
    EXPECT_NEAR(shoelace(rings[order[k]]), want, 1e-6 * want) << "side " << sides[k];
  }
  tsupport::expectGolden(joined(r.pof), "pocket/square_pocket.pof");
}

// The square job's POF as a run of its own gives it.
std::vector<std::string> squareJobPof() {
  EXPECT_TRUE(tsupport::writeFile("job.pcf", kSquareJob));
  EXPECT_TRUE(tsupport::writeFile("geo.kfy", pocketKfy(pocketSquare(0, 0, 20))));
  const PocketRun r = tsupport::runPocketJob();
  EXPECT_EQ(r.code, 0);
  return r.pof;
}

constexpr const char* kFreshMarker = "--- pocket POF ---\n";

// The square job's POF as a process of its own writes it: the test below,
// run alone in a child process with the variable set, prints it.
std::vector<std::string> freshProcessSquareJobPof() {
  tsupport::ProcessOptions options;
  options.env = {"TESSARO_POCKET_FRESH=1"};
  const tsupport::ProcessResult fresh = tsupport::runProcess(
      {"/proc/self/exe",
       "--gtest_filter=PocketEndToEnd.ALaterRunInTheProcessGivesWhatAFreshProcessGives"},
      options);
  EXPECT_EQ(fresh.exitCode, 0) << fresh.err;
  const std::size_t at = fresh.out.find(kFreshMarker);
  EXPECT_NE(at, std::string::npos) << fresh.out;
  if (at == std::string::npos) return {};
  std::string text = fresh.out.substr(at + std::string(kFreshMarker).size());
  text = text.substr(0, text.find("[       OK ]"));
  return tsupport::splitLines(text);
}

// In a process of its own (the variable set) the test only prints the square
// job's POF; otherwise it runs a small-tool job and a failing job first and
// compares the square job's POF with that of a fresh process.
TEST_F(PocketEndToEnd, ALaterRunInTheProcessGivesWhatAFreshProcessGives) {
  if (std::getenv("TESSARO_POCKET_FRESH") != nullptr) {
    std::printf("%s%s", kFreshMarker, joined(squareJobPof()).c_str());
    return;
  }
  // A tool small enough for a working scale of its own.
  ASSERT_TRUE(tsupport::writeFile(
      "job.pcf", std::string(kSquareJob) + "toolDiameter := 0.1\ninfeedFactor := 0.5\n"));
  ASSERT_TRUE(tsupport::writeFile("geo.kfy", pocketKfy(pocketSquare(0, 0, 1))));
  EXPECT_EQ(tsupport::runPocketJob().code, 0);
  // A run that fails on an open contour.
  ASSERT_TRUE(tsupport::writeFile(
      "geo.kfy", pocketKfy("oContour( )\n{\noL( x[0/10] y[0/0] )\noL( x[/10] y[/10] )\n"
                           "oL( x[/0] y[/10] )\n}\n")));
  ASSERT_TRUE(tsupport::writeFile("job.pcf", kSquareJob));
  EXPECT_NE(tsupport::runPocketJob().code, 0);
  const std::vector<std::string> later = squareJobPof();
  EXPECT_EQ(later, freshProcessSquareJobPof());
}

// A job names its strategy, smooth links, rounded corners and rest
// machining from a file; the plain job after it in the same process is cut
// as in a fresh process: no setting of the earlier job reaches it.
TEST_F(PocketEndToEnd, SettingsOfAnEarlierJobDoNotReachALaterOne) {
  ASSERT_TRUE(tsupport::writeFile("geo.kfy", pocketKfy(pocketSquare(0, 0, 20))));
  const std::string rest = "rifSource := ./rest.rif\nuseReferenceDiameter := false\n";
  ASSERT_TRUE(tsupport::writeFile(
      "job.pcf", std::string(kSquareJob) + rest + "toolDiameter := 10\ngenerateRif := true\n"));
  ASSERT_EQ(tsupport::runPocketJob().code, 0);
  ASSERT_TRUE(tsupport::writeFile(
      "job.pcf", std::string(kSquareJob) + rest +
                     "evaluateRif := true\nstrategy := axisParallel\ninfeedRadius := 0.7\n"
                     "trochoidSteps := 2\nfilletRadius := 0.3\nfilletCorners := true\n"
                     "forceInside := true\npocketContour := true\nreduceContours := false\n"
                     "lengthOfUnit := inch\nhelixRadius := 3\n"));
  const PocketRun named = tsupport::runPocketJob();
  EXPECT_EQ(named.code, 0) << ::testing::PrintToString(named.pof);
  EXPECT_EQ(pktSettings.strategy, kPktAxisParallel);
  EXPECT_EQ(pktSettings.evaluateRest, 1);
  std::remove("rest.rif");
  EXPECT_EQ(squareJobPof(), freshProcessSquareJobPof());
}

// Three concentric squares nest as a pocket, its island and a pocket inside
// the island; a second pocket beside the first is cut too.
TEST_F(PocketEndToEnd, NestedSquaresCutThePocketInsideAnIslandAndAPocketBeside) {
  ASSERT_TRUE(tsupport::writeFile("job.pcf", kSquareJob));
  ASSERT_TRUE(tsupport::writeFile("geo.kfy",
                                  pocketKfy(pocketSquare(0, 0, 40) + pocketSquare(10, 10, 20) +
                                            pocketSquare(15, 15, 10) + pocketSquare(50, 0, 20))));
  const PocketRun r = tsupport::runPocketJob();
  ASSERT_EQ(r.code, 0) << ::testing::PrintToString(r.pof);
  int around = 0, inside = 0, beside = 0;
  for (const Move& m : movesOf(r.pof)) {
    if (!m.cut) continue;
    const double c = std::max(std::fabs(m.x - 20.0), std::fabs(m.y - 20.0));
    if (m.x > 45.0) {
      ++beside;
      EXPECT_LE(std::max(std::fabs(m.x - 60.0), std::fabs(m.y - 10.0)), 8.0 + 1e-9);
    } else if (c <= 3.0 + 1e-9) {
      ++inside;
    } else {
      ++around;
      // The tool stays a radius off the pocket's wall and the island's.
      const double dx = std::max(std::fabs(m.x - 20.0) - 10.0, 0.0);
      const double dy = std::max(std::fabs(m.y - 20.0) - 10.0, 0.0);
      EXPECT_GE(std::hypot(dx, dy), 2.0 - 1e-6) << m.x << " " << m.y;
      EXPECT_LE(c, 18.0 + 1e-9) << m.x << " " << m.y;
    }
  }
  EXPECT_GT(around, 0);
  EXPECT_GT(inside, 0);
  EXPECT_GT(beside, 0);
}
// The closed rings the pieces form, each piece's end the next one's start;
// empty when a point does not start exactly one piece and end exactly one.
std::vector<std::vector<Piece>> chainRings(const std::vector<Piece>& pieces) {
  const auto key = [](double x, double y) {
    return std::make_pair(std::llround(x * 1e5), std::llround(y * 1e5));
  };
  std::map<std::pair<long long, long long>, int> starts;
  std::map<std::pair<long long, long long>, int> ends;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const Piece& c = pieces[i];
    if (!starts.emplace(key(c.x0, c.y0), static_cast<int>(i)).second) return {};
    if (!ends.emplace(key(c.m.x, c.m.y), static_cast<int>(i)).second) return {};
  }
  if (starts.size() != ends.size()) return {};
  std::vector<std::vector<Piece>> rings;
  std::vector<char> used(pieces.size(), 0);
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (used[i] != 0) continue;
    std::vector<Piece> ring;
    for (int at = static_cast<int>(i); used[static_cast<std::size_t>(at)] == 0;) {
      used[static_cast<std::size_t>(at)] = 1;
      ring.push_back(pieces[static_cast<std::size_t>(at)]);
      const auto next = starts.find(key(ring.back().m.x, ring.back().m.y));
      if (next == starts.end()) return {};
      at = next->second;
    }
    rings.push_back(ring);
  }
  return rings;
}

// A 100 x 60 pocket with a round island of radius 10 in its middle, cut
// with a tool of radius 3 at half the diameter's stepover.
const char* kIslandJob =
    "pofFilename := out.pof\ngeoSource := geo.kfy\ntoolDiameter := 6\ninfeedFactor := 0.5\n"
    "surface := 0\ndepth := 2\nclearancePlane := 20\nclearanceDistance := 2\n";
const char* kRectangleWithIsland =
    "oContour( )\n{\noL( x[0/100] y[0/0] )\noL( x[/100] y[/60] )\noL( x[/0] y[/60] )\n"
    "oL( x[/0] y[/0] )\n}\n"
    "oContour( )\n{\noA( o[+] x[60/40/50] y[30/30/30] )\noA( o[+] x[/60/50] y[/30/30] )\n}\n";
double islandWall(double x, double y) { return std::min({x, 100.0 - x, y, 60.0 - y}); }
double islandDistance(double x, double y) { return std::hypot(x - 50.0, y - 30.0) - 10.0; }

// The round-island job with the extra settings; the rectangle's bottom
// side open ("clip") when asked.
PocketRun runRoundIslandJob(const std::string& extra, bool openBottom = false) {
  EXPECT_TRUE(tsupport::writeFile("job.pcf", kIslandJob + extra));
  const std::string rectangle = std::string("oContour( )\n{\n") +
                                (openBottom ? "vclip(true)\n" : "") + "oL( x[0/100] y[0/0] )\n" +
                                (openBottom ? "vclip(false)\n" : "") +
                                "oL( x[/100] y[/60] )\noL( x[/0] y[/60] )\noL( x[/0] y[/0] )\n}\n";
  const std::string island =
      "oContour( )\n{\noA( o[+] x[60/40/50] y[30/30/30] )\noA( o[+] x[/60/50] y[/30/30] )\n}\n";
  EXPECT_TRUE(tsupport::writeFile("geo.kfy", pocketKfy(rectangle + island)));
  return tsupport::runPocketJob();
}

constexpr double kIslandJobR = 3.0;
constexpr double kIslandJobTol = 1e-6;

// The cutting moves of the round-island job, each checked to keep the tool
// radius from the walls and the island (the bottom side is no wall when the
// tool may run past it); every point the tool can reach (a tool circle
// inside the pocket covers it) lies within the tool radius of the path.
std::vector<Piece> clearedAroundTheIsland(const std::vector<Move>& moves,
                                          bool pastOpenBottom = false) {
  constexpr double kR = kIslandJobR;
  constexpr double kTol = kIslandJobTol;
  const auto wall = [&](double x, double y) {
    if (!pastOpenBottom) return islandWall(x, y);
    // Below the open side the side walls are as far as their ends.
    return y < 0.0 ? std::min(std::hypot(x, y), std::hypot(100.0 - x, y))
                   : std::min({x, 100.0 - x, 60.0 - y});
  };
  const auto isle = islandDistance;
  std::vector<Piece> cuts;
  for (std::size_t i = 1; i < moves.size(); ++i) {
    const Move& m = moves[i];
    if (!m.cut || !m.xy) continue;
    cuts.push_back({moves[i - 1].x, moves[i - 1].y, m});
    EXPECT_GE(wall(m.x, m.y), kR - kTol) << m.x << " " << m.y;
    EXPECT_GE(isle(m.x, m.y), kR - kTol) << m.x << " " << m.y;
    // A line (an entry from outside among them) crosses no wall on its way.
    for (const auto& [x, y] : lineInside(cuts.back())) {
      EXPECT_GE(wall(x, y), kR - kTol) << x << " " << y;
    }
  }
  EXPECT_FALSE(cuts.empty());
  // A grid over the pocket: a point the tool can reach (a tool circle
  // inside the pocket covers it) lies within the tool radius of the path.
  constexpr double kStep = 0.5;
  double uncut = 0.0;
  int missed = 0;
  for (double x = kStep / 2; x < 100.0; x += kStep) {
    for (double y = kStep / 2; y < 60.0; y += kStep) {
      if (isle(x, y) <= 0.0) continue;
      double d = 1e300;
      for (const Piece& c : cuts) d = std::min(d, distanceToMove(x, y, c.x0, c.y0, c.m));
      if (d <= kR + kTol) continue;
      uncut += kStep * kStep;
      // Only the rectangle's corners are out of the tool's reach.
      const double cx = std::min(x, 100.0 - x), cy = std::min(y, 60.0 - y);
      if (!(cx < kR && cy < kR)) ++missed;
    }
  }
  EXPECT_EQ(missed, 0);
  std::printf("uncut area %.2f mm2 of %.2f\n", uncut, 6000.0 - M_PI * 100.0);
  return cuts;
}

// A 100 x 60 pocket with a round island of radius 10 in its middle: the
// tool keeps its radius off the walls and the island, and reaches every
// point a tool of its radius can reach.
TEST_F(PocketEndToEnd, ARectangleWithARoundIslandIsClearedAroundTheIsland) {
  const PocketRun r = runRoundIslandJob("");
  ASSERT_EQ(r.code, 0) << ::testing::PrintToString(r.pof);
  const std::vector<Move> moves = movesOf(r.pof);
  constexpr double kR = kIslandJobR;
  constexpr double kTol = kIslandJobTol;
  const std::vector<Piece> cuts = clearedAroundTheIsland(moves);
  ASSERT_FALSE(cuts.empty());
  EXPECT_EQ(plunges(moves), 1);

  // Ring pieces run along the walls' and the island's offsets (lines
  // parallel to a wall at the tool radius plus whole stepovers, arcs about
  // the island's centre); every other cutting move links two rings.
  constexpr double kStepover = 2.0 * kR * 0.5 * 0.99;
  const auto onLevel = [&](double d, double first) {
    const double k = std::round((d - first) / kStepover);
    return k >= 0.0 && std::fabs(d - first - k * kStepover) < 1e-5;
  };
  const auto ringPiece = [&](const Piece& c) {
    if (c.m.kind == 'A') {
      return std::hypot(c.m.cx - 50.0, c.m.cy - 30.0) < 1e-9 &&
             onLevel(std::hypot(c.x0 - 50.0, c.y0 - 30.0), 10.0 + kR);
    }
    if (c.y0 == c.m.y) return onLevel(std::min(c.y0, 60.0 - c.y0), kR);
    if (c.x0 == c.m.x) return onLevel(std::min(c.x0, 100.0 - c.x0), kR);
    return false;
  };
  std::vector<Piece> pieces;
  int links = 0;
  for (const Piece& c : cuts) {
    if (ringPiece(c)) {
      pieces.push_back(c);
      continue;
    }
    ++links;
    EXPECT_LE(std::hypot(c.m.x - c.x0, c.m.y - c.y0), 2.0 * kStepover + kTol)
        << "link to " << c.m.x << " " << c.m.y;
  }
  EXPECT_GT(links, 0);
  // Between the plunge and the end of the pocket the tool never leaves the
  // floor: the cutting moves follow the plunge in one run at the level's
  // depth (a move starts where the last one ended).
  const auto plunge = std::find_if(moves.begin(), moves.end(),
                                   [](const Move& m) { return m.kind == 'L' && !m.xy && !m.cut; });
  ASSERT_NE(plunge, moves.end());
  const auto runEnd = std::find_if(plunge + 1, moves.end(), [](const Move& m) { return !m.cut; });
  EXPECT_EQ(runEnd - (plunge + 1),
            std::count_if(moves.begin(), moves.end(), [](const Move& m) { return m.cut; }));
  for (auto m = plunge + 1; m != runEnd; ++m) {
    EXPECT_NE(m->kind, 'M');
    EXPECT_DOUBLE_EQ(m->z, -2.0);
  }

  // No stretch is cut twice: no point inside a piece lies on another piece.
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const std::vector<std::pair<double, double>> pts = piecePoints(pieces[i]);
    for (std::size_t j = 0; j < pieces.size(); ++j) {
      const Piece& o = pieces[j];
      const bool twice = j != i && std::any_of(pts.begin() + 1, pts.end() - 1, [&](const auto& p) {
                           return distanceToMove(p.first, p.second, o.x0, o.y0, o.m) <= kTol;
                         });
      EXPECT_FALSE(twice) << "cut twice: to " << pieces[i].m.x << " " << pieces[i].m.y << " and to "
                          << o.m.x << " " << o.m.y;
    }
  }
  // The pieces close into rings, each cut once round.
  const std::vector<std::vector<Piece>> rings = chainRings(pieces);
  ASSERT_FALSE(rings.empty());
  // No ring crosses or touches another or itself (the flattened rings, by
  // Boost.Geometry: each a valid polygon ring, no two boundaries meeting).
  namespace bg = boost::geometry;
  using Point = bg::model::d2::point_xy<double>;
  using Line = bg::model::linestring<Point>;
  std::vector<Line> flat;
  for (const std::vector<Piece>& ring : rings) {
    Line line;
    for (const Piece& c : ring) {
      const std::vector<std::pair<double, double>> pts = piecePoints(c);
      for (std::size_t k = line.empty() ? 0 : 1; k < pts.size(); ++k) {
        line.emplace_back(pts[k].first, pts[k].second);
      }
    }
    bg::model::ring<Point> closed(line.begin(), line.end());
    bg::correct(closed);
    std::string why;
    EXPECT_TRUE(bg::is_valid(closed, why)) << "ring " << flat.size() << ": " << why;
    flat.push_back(line);
  }
  for (std::size_t i = 0; i < flat.size(); ++i) {
    for (std::size_t j = i + 1; j < flat.size(); ++j) {
      EXPECT_FALSE(bg::intersects(flat[i], flat[j])) << "rings " << i << " and " << j;
    }
  }
}

// Split path: the ring one stepover inside the finishing ring and the one
// around the island ring are cut first, each whole between "full" labels;
// the pocket is still cleared without touching a wall or the island.
TEST_F(PocketEndToEnd, SplitPathCutsTheRingsAlongTheWallsFirst) {
  const PocketRun r = runRoundIslandJob("splitPath := true\n");
  ASSERT_EQ(r.code, 0) << ::testing::PrintToString(r.pof);
  const std::vector<Move> moves = movesOf(r.pof);
  const std::vector<Piece> cuts = clearedAroundTheIsland(moves);
  ASSERT_FALSE(cuts.empty());
  const std::string pof = joined(r.pof);
  const auto count = [&](const std::string& what) {
    int n = 0;
    for (std::size_t at = pof.find(what); at != std::string::npos; at = pof.find(what, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count("\"full\":=\"start\""), 2);
  EXPECT_EQ(count("\"full\":=\"end\""), 2);
  // The first cut runs one stepover inside the finishing ring or around the
  // island ring.
  const double d = kIslandJobR + 2.0 * kIslandJobR * 0.5 * 0.99;
  const Move& first = cuts.front().m;
  const double wall = std::min({first.x, 100.0 - first.x, first.y, 60.0 - first.y});
  const double isle = std::hypot(first.x - 50.0, first.y - 30.0) - 10.0;
  EXPECT_TRUE(std::fabs(wall - d) < 1e-6 || std::fabs(isle - d) < 1e-6)
      << first.x << " " << first.y;
}

// The strategies that enter the material from an open side, the bottom
// side of the rectangle open: the pocket is cleared without touching a wall
// or the island, and the tool first goes down beside the open side (the
// open pocket, and stock outside-in on an outline open on a side: beyond
// it, at the outer end of its approach, and its rings run past it).
// Without open sides the open pocket is cut inside out.
struct OpenSideCase {
  const char* name;
  const char* settings;
  bool openBottom;
  bool pastOpenBottom = false;
  int order = 0;  // 1: the rings are cut outside in, -1: inside out
};

class OpenSide : public PocketEndToEnd, public ::testing::WithParamInterface<OpenSideCase> {};

TEST_P(OpenSide, ThePocketIsEnteredFromTheOpenSide) {
  const OpenSideCase& c = GetParam();
  const PocketRun r = runRoundIslandJob(c.settings, c.openBottom);
  const std::vector<Move> moves = movesOf(r.pof);
  ASSERT_EQ(r.code, 0) << ::testing::PrintToString(r.pof);
  clearedAroundTheIsland(moves, c.pastOpenBottom);
  const auto plunge = std::find_if(moves.begin(), moves.end(),
                                   [](const Move& m) { return m.kind == 'L' && !m.xy && !m.cut; });
  ASSERT_NE(plunge, moves.end());
  if (c.openBottom) {
    EXPECT_LE(plunge->y, kIslandJobR + 1e-6) << plunge->x << " " << plunge->y;
  }
  if (c.order != 0) {
    // The first cut along the ring one stepover inside the walls' ring
    // comes before the first along the ring two stepovers deeper when the
    // rings are cut outside in, after it when they are cut inside out.
    const auto firstAlong = [&](double wall) {
      for (std::size_t i = 1; i < moves.size(); ++i) {
        const Move& a = moves[i - 1];
        const Move& b = moves[i];
        if (b.cut && b.kind == 'L' && std::hypot(b.x - a.x, b.y - a.y) > 1.0 &&
            std::fabs(islandWall(a.x, a.y) - wall) < 1e-3 &&
            std::fabs(islandWall(b.x, b.y) - wall) < 1e-3) {
          return i;
        }
      }
      return moves.size();
    };
    constexpr double kStepover = 6.0 * 0.5 * 0.99;
    const std::size_t entered = firstAlong(kIslandJobR + kStepover);
    const std::size_t deeper = firstAlong(kIslandJobR + 3.0 * kStepover);
    ASSERT_LT(std::max(entered, deeper), moves.size());
    const bool outsideIn = entered < deeper;
    EXPECT_EQ(outsideIn, c.order > 0) << entered << " " << deeper;
  }
  if (c.pastOpenBottom) {
    // Beyond the open side: at the middle of the pocket's outline grown by
    // the tool radius and the least overlap (a hundredth of the radius),
    // moved a tenth of the radius farther out.
    EXPECT_NEAR(plunge->x, 50.0, 1e-6);
    EXPECT_NEAR(plunge->y, -1.11 * kIslandJobR, 1e-6);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Strategies, OpenSide,
    ::testing::Values(OpenSideCase{"stock_outside_in", "strategy := stockOutin\n", true, true, 1},
                      OpenSideCase{"inside_out_after_the_entry",
                                   "strategy := stockOutin\nopenInsideOut := true\n", true, true,
                                   -1},
                      OpenSideCase{"stock_outside_in_closed", "strategy := stockOutin\n", false},
                      OpenSideCase{"open_pocket_closed", "strategy := openPocket\n", false},
                      OpenSideCase{"open_pocket", "strategy := openPocket\n", true, true}),
    [](const ::testing::TestParamInfo<OpenSideCase>& info) {
      return std::string(info.param.name);
    });

// The open pocket's first ring runs the overlap past the open bottom side:
// its lowest long straight cut lies there, in the job's unit also for a
// tool small enough to be worked in a magnified unit.
TEST_F(PocketEndToEnd, TheOpenPocketsRingsRunTheOverlapPastTheOpenSide) {
  struct Row {
    const char* tool;
    double overlap;
  };
  for (const Row& row : {Row{"6", 1.0}, Row{"2", 0.5}}) {
    const PocketRun r =
        runRoundIslandJob(std::string("strategy := openPocket\ntoolDiameter := ") + row.tool +
                              "\noverlap := " + std::to_string(row.overlap) + "\n",
                          true);
    ASSERT_EQ(r.code, 0) << row.tool;
    const std::vector<Move> moves = movesOf(r.pof);
    double lowest = 1e300;
    for (std::size_t i = 1; i < moves.size(); ++i) {
      const Move& m = moves[i];
      const Move& from = moves[i - 1];
      if (m.cut && m.kind == 'L' && m.y == from.y && std::fabs(m.x - from.x) > 10.0) {
        lowest = std::min(lowest, m.y);
      }
    }
    EXPECT_NEAR(lowest, -row.overlap, 1e-6) << row.tool;
  }
}

// An open pocket whose top wall is a wave of half circles of radius 2.5,
// smaller than the tool, its bottom side open, cut without an overlap: its
// outline grown by the tool radius and shrunk by it again would come back
// onto the wave's crests, and the level was left uncut.  It is cleared, the
// tool keeping its radius off the wave, and the same again in a second run.
TEST_F(PocketEndToEnd, AnOpenPocketWithAWavyWallIsCutWithoutAnOverlap) {
  ASSERT_TRUE(tsupport::writeFile("job.pcf", std::string(kIslandJob) + "strategy := openPocket\n"));
  std::string wave;
  for (int i = 0; i < 20; ++i) {
    const double to = 95.0 - 5.0 * i;
    wave += std::string("oA( o[") + (i % 2 == 0 ? "+" : "-") + "] x[/" + std::to_string(to) + "/" +
            std::to_string(to + 2.5) + "] y[/60/60] )\n";
  }
  ASSERT_TRUE(tsupport::writeFile(
      "geo.kfy", pocketKfy("oContour( )\n{\nvclip(true)\noL( x[0/100] y[0/0] )\nvclip(false)\n"
                           "oL( x[/100] y[/60] )\n" +
                           wave + "oL( x[/0] y[/0] )\n}\n")));
  const PocketRun r = tsupport::runPocketJob();
  ASSERT_EQ(r.code, 0) << ::testing::PrintToString(r.pof);
  // A second run in the process cuts the same path (the offsets start from
  // their load values again).
  const PocketRun again = tsupport::runPocketJob();
  EXPECT_EQ(movesOf(again.pof).size(), movesOf(r.pof).size());
  // Distance to the wall: the sides (to their ends below the open side),
  // and the wave's half circles, upwards for even i, downwards into the
  // pocket for odd i.
  const auto wall = [](double x, double y) {
    double d =
        y < 0.0 ? std::min(std::hypot(x, y), std::hypot(100.0 - x, y)) : std::min(x, 100.0 - x);
    for (int i = 0; i < 20; ++i) {
      const double cx = 97.5 - 5.0 * i;
      const bool onItsSide = i % 2 == 0 ? y >= 60.0 : y <= 60.0;
      d = std::min(d, onItsSide ? std::fabs(std::hypot(x - cx, y - 60.0) - 2.5)
                                : std::min(std::hypot(x - cx - 2.5, y - 60.0),
                                           std::hypot(x - cx + 2.5, y - 60.0)));
    }
    return d;
  };
  const std::vector<Move> moves = movesOf(r.pof);
  int cuts = 0;
  double lowest = 1e300;
  for (const Move& m : moves) {
    if (!m.cut || !m.xy) continue;
    ++cuts;
    lowest = std::min(lowest, m.y);
    EXPECT_LT(m.y, 60.0);
    EXPECT_GE(wall(m.x, m.y), kIslandJobR - 1e-4) << m.x << " " << m.y;
  }
  EXPECT_GT(cuts, 20);
  EXPECT_LT(lowest, 0.0);
}

// Smooth links between the rings: tangent arcs with "infeedRadius", loops
// along the way with "trochoidSteps" as well.  The job still succeeds, the
// links are there, and no point of any cutting move (arcs followed along
// their circle) brings the tool nearer to a wall or the island than its
// radius, less the links' margin of 0.01.
TEST_F(PocketEndToEnd, SmoothLinksBetweenRingsKeepTheToolOffTheWalls) {
  struct Row {
    const char* name;
    const char* settings;
  };
  const Row rows[] = {{"tangent arcs", "infeedRadius := 0.7\n"},
                      {"trochoidal loops", "infeedRadius := 0.7\ntrochoidSteps := 2\n"}};
  ASSERT_TRUE(tsupport::writeFile("geo.kfy", pocketKfy(kRectangleWithIsland)));
  ASSERT_TRUE(tsupport::writeFile("job.pcf", kIslandJob));
  const std::size_t plainMoves = movesOf(tsupport::runPocketJob().pof).size();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::remove("out.pof");
    ASSERT_TRUE(tsupport::writeFile("job.pcf", std::string(kIslandJob) + row.settings));
    const PocketRun r = tsupport::runPocketJob();
    ASSERT_EQ(r.code, 0) << ::testing::PrintToString(r.pof);
    const std::vector<Move> moves = movesOf(r.pof);
    constexpr double kR = 3.0;
    constexpr double kTol = 0.01 + 1e-6;
    int linkArcs = 0;
    for (std::size_t i = 1; i < moves.size(); ++i) {
      const Move& m = moves[i];
      if (!m.cut || !m.xy) continue;
      const Piece c{moves[i - 1].x, moves[i - 1].y, m};
      if (m.kind == 'A' && std::hypot(m.cx - 50.0, m.cy - 30.0) > 1e-6) ++linkArcs;
      for (const auto& [x, y] : piecePoints(c)) {
        ASSERT_GE(islandWall(x, y), kR - kTol) << x << " " << y;
        ASSERT_GE(islandDistance(x, y), kR - kTol) << x << " " << y;
      }
    }
    std::printf("%s: %zu moves (plain %zu), %d link arcs\n", row.name, moves.size(), plainMoves,
                linkArcs);
    EXPECT_GT(moves.size(), plainMoves);
    EXPECT_EQ(plunges(moves), 1);
    if (std::string(row.name) == "tangent arcs") {
      EXPECT_GT(linkArcs, 0);
    }
  }
}

// Lanes across a 100 x 60 pocket with a round and a square island, an
// allowance of 0.5: the run succeeds, no cutting move comes nearer to a
// wall or an island than the tool radius and the allowance, and the path
// sweeps what a tool kept that far off can reach.
TEST_F(PocketEndToEnd, AxisParallelLanesClearAPocketWithTwoIslands) {
  ASSERT_TRUE(tsupport::writeFile(
      "job.pcf",
      "pofFilename := out.pof\ngeoSource := geo.kfy\ntoolDiameter := 6\ninfeedFactor := 0.5\n"
      "surface := 0\ndepth := 2\nclearancePlane := 20\nclearanceDistance := 2\n"
      "strategy := axisParallel\nplaneAllowance := 0.5\n"));
  const std::string rectangle =
      "oContour( )\n{\noL( x[0/100] y[0/0] )\noL( x[/100] y[/60] )\noL( x[/0] y[/60] )\n"
      "oL( x[/0] y[/0] )\n}\n";
  const std::string round =
      "oContour( )\n{\noA( o[+] x[38/22/30] y[30/30/30] )\noA( o[+] x[/38/30] y[/30/30] )\n}\n";
  ASSERT_TRUE(tsupport::writeFile(
      "geo.kfy", pocketKfy(rectangle + round + tsupport::pocketSquare(60, 20, 18))));
  const PocketRun r = tsupport::runPocketJob();
  ASSERT_EQ(r.code, 0) << ::testing::PrintToString(r.pof);
  const std::vector<Move> moves = movesOf(r.pof);
  constexpr double kKeep = 3.0 + 0.5;
  constexpr double kTol = 1e-4;
  // Signed clearance from the walls and islands (negative inside them).
  const auto clearance = [](double x, double y) {
    const double dx = std::max({60.0 - x, x - 78.0, 0.0});
    const double dy = std::max({20.0 - y, y - 38.0, 0.0});
    const double square = dx > 0.0 || dy > 0.0
                              ? std::hypot(dx, dy)
                              : -std::min({x - 60.0, 78.0 - x, y - 20.0, 38.0 - y});
    return std::min({x, 100.0 - x, y, 60.0 - y, std::hypot(x - 30.0, y - 30.0) - 8.0, square});
  };
  std::vector<Piece> cuts;
  for (std::size_t i = 1; i < moves.size(); ++i) {
    const Move& m = moves[i];
    if (!m.cut || !m.xy) continue;
    cuts.push_back({moves[i - 1].x, moves[i - 1].y, m});
    for (const auto& [x, y] : movePoints(cuts.back(), 0.2)) {
      ASSERT_GE(clearance(x, y), kKeep - kTol) << "move to " << m.x << " " << m.y;
    }
  }
  ASSERT_FALSE(cuts.empty()) << joined(r.pof);
  // A grid point is reachable when a tool circle kept clear covers it.
  constexpr double kStep = 0.5;
  int reachable = 0;
  int covered = 0;
  for (double x = kStep / 2; x < 100.0; x += kStep) {
    for (double y = kStep / 2; y < 60.0; y += kStep) {
      bool reach = clearance(x, y) >= kKeep;
      for (int k = 0; k < 32 && !reach; ++k) {
        const double a = k * M_PI / 16.0;
        reach = clearance(x + 2.999 * std::cos(a), y + 2.999 * std::sin(a)) >= kKeep;
      }
      if (!reach) continue;
      ++reachable;
      double d = 1e300;
      for (const Piece& c : cuts) d = std::min(d, distanceToMove(x, y, c.x0, c.y0, c.m));
      covered += d <= 3.0 + kTol;
    }
  }
  EXPECT_GE(covered, 0.995 * reachable) << covered << " of " << reachable;
}

std::time_t fixedClock() { return 1796769480; }  // Tue Dec  8 22:38:00 2026 UTC

// The corners of the square rings the path cuts.
std::vector<std::pair<double, double>> ringCorners(const std::vector<std::string>& pof) {
  std::vector<std::pair<double, double>> corners;
  for (const Move& m : movesOf(pof)) {
    if (m.cut && std::fabs(std::fabs(m.x - 10.0) - std::fabs(m.y - 10.0)) < 1e-9) {
      corners.emplace_back(m.x, m.y);
    }
  }
  std::sort(corners.begin(), corners.end());
  corners.erase(std::unique(corners.begin(), corners.end()), corners.end());
  return corners;
}

// The square as a job file: its effective PCF is pinned, and its rings are
// those of the settings file job.
// A 100 x 60 stock outline (its values first) with a round part of radius
// 10 about (30, 30) (allowance 0.5), a 25 x 25 square part from (70, 20)
// (allowance 1) and the further parts given.  With outlineLast the outline
// follows the parts in the file.
std::string stockPartsKfy(const std::string& outlineValues, const std::string& parts = "",
                          bool outlineLast = false) {
  const std::string outline = "oContour( )\n{\n" + outlineValues +
                              "oL( x[0/100] y[0/0] )\noL( x[/100] y[/60] )\noL( x[/0] y[/60] )\n"
                              "oL( x[/0] y[/0] )\n}\n";
  const std::string round =
      "oContour( )\n{\nvplaneAllowance(0.5)\noA( o[-] x[40/20/30] y[30/30/30] )\n"
      "oA( o[-] x[/40/30] y[/30/30] )\n}\n";
  const std::string square = tsupport::pocketSquare(70, 20, 25, "vplaneAllowance(1)\n", true);
  return tsupport::pocketKfy(outlineLast ? round + square + parts + outline
                                         : outline + round + square + parts);
}

const char* kStockJob =
    "pofFilename := out.pof\ngeoSource := geo.kfy\ntoolDiameter := 6\nsurface := 0\n"
    "depth := 2\nclearancePlane := 20\nclearanceDistance := 2\n";

// The tool radius of kStockJob and the allowances of the round and the
// square part of stockPartsKfy.
constexpr double kStockR = 3.0;
constexpr double kRoundAllowance = 0.5;
constexpr double kSquareAllowance = 1.0;

// The cutting moves of a run on stockPartsKfy, each checked to keep the tool
// radius and the part's allowance from the round and the square part (the
// square's border taken every 0.1).
std::vector<Piece> stockCutsClearOfTheParts(const PocketRun& r) {
  static const std::vector<std::pair<double, double>> squareBorder = [] {
    std::vector<std::pair<double, double>> b;
    for (int i = 0; i < 250; ++i) {
      const double t = 0.1 * i;
      b.insert(b.end(), {{70 + t, 20}, {95, 20 + t}, {95 - t, 45}, {70, 45 - t}});
    }
    return b;
  }();
  const std::vector<Move> moves = movesOf(r.pof);
  std::vector<Piece> cuts;
  for (std::size_t i = 1; i < moves.size(); ++i) {
    const Move& m = moves[i];
    if (!m.cut || !m.xy) continue;
    const Piece c{moves[i - 1].x, moves[i - 1].y, m};
    cuts.push_back(c);
    double square = 1e300;
    for (const auto& p : squareBorder) {
      square = std::min(square, distanceToMove(p.first, p.second, c.x0, c.y0, m));
    }
    EXPECT_GE(distanceToMove(30, 30, c.x0, c.y0, m) - 10.0, kStockR + kRoundAllowance - 1e-4)
        << c.x0 << " " << c.y0 << " to " << m.x << " " << m.y;
    EXPECT_GE(square, kStockR + kSquareAllowance - 1e-3)
        << c.x0 << " " << c.y0 << " to " << m.x << " " << m.y;
  }
  return cuts;
}

// Stock cut around parts: a 100 x 60 stock outline with a round part of
// radius 10 (allowance 0.5) and a 25 x 25 square part (allowance 1) that
// stands 5 off the stock's edge, nearer than a ring's reach, cut with stock
// forced or from a contour marked as stock.  The rings grow from the parts
// outwards and are clipped to the stock region; with the tool following the
// rings or moving fast over stock between them, no cutting move comes
// nearer a part than the tool radius and that part's own allowance, and the
// tool clears the stock to its edge.
TEST_F(PocketEndToEnd, StockAroundTwoPartsIsClearedOutwardsFromTheParts) {
  constexpr double kR = kStockR;
  constexpr double kTol = 1e-4;
  struct Row {
    const char* name;
    const char* settings;
    const char* outlineValues;
    const char* infeedFactor;
    bool outlineLast = false;
  };
  const Row rows[] = {
      {"stock forced", "stock := force\nstockMovement := contour\n", "", "0.4"},
      {"rapid over stock", "stock := force\nstockMovement := rapid\n", "", "0.4"},
      {"a stock contour", "stock := true\n", "vstock(true)\n", "0.4"},
      // Rings farther apart than the tool's radius leave material between
      // them, cut as rings of its own.
      {"a wide stepover", "stock := force\nstockMovement := contour\n", "", "0.8"},
      // The stock contour found among the parts, wherever the file has it.
      {"stock contours found", "stock := multi\n", "vstock(true)\n", "0.4"},
      {"stock contour after the parts", "stock := multi\n", "vstock(true)\n", "0.4", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_TRUE(
        tsupport::writeFile("geo.kfy", stockPartsKfy(row.outlineValues, "", row.outlineLast)));
    ASSERT_TRUE(tsupport::writeFile("job.pcf", std::string(kStockJob) + "infeedFactor := " +
                                                   row.infeedFactor + "\n" + row.settings));
    const PocketRun r = tsupport::runPocketJob();
    ASSERT_EQ(r.code, 0) << ::testing::PrintToString(r.pof);
    ASSERT_EQ(r.status, 0);
    const std::vector<Piece> cuts = stockCutsClearOfTheParts(r);
    ASSERT_FALSE(cuts.empty());
    // The tool runs round the stock's edge outside it.
    EXPECT_TRUE(std::any_of(cuts.begin(), cuts.end(), [](const Piece& c) {
      return c.m.x < 0.0 || c.m.x > 100.0 || c.m.y < 0.0 || c.m.y > 60.0;
    }));
    // Every point of the stock that a tool keeping the allowance can reach
    // lies within the tool radius of the path.
    const auto roundGap = [](double x, double y) { return std::hypot(x - 30.0, y - 30.0) - 10.0; };
    const auto nearSquare = [](double x, double y, double d) {
      return x > 70.0 - d && x < 95.0 + d && y > 20.0 - d && y < 45.0 + d;
    };
    constexpr double kStep = 1.0;
    int reachable = 0;
    int missed = 0;
    for (double x = kStep / 2; x < 100.0; x += kStep) {
      for (double y = kStep / 2; y < 60.0; y += kStep) {
        if (roundGap(x, y) <= kRoundAllowance + kStep ||
            nearSquare(x, y, kSquareAllowance + kStep)) {
          continue;
        }
        ++reachable;
        double d = 1e300;
        for (const Piece& c : cuts) d = std::min(d, distanceToMove(x, y, c.x0, c.y0, c.m));
        if (d > kR + kTol) ++missed;
      }
    }
    EXPECT_LE(missed, reachable / 200) << missed << " of " << reachable;
  }
}

// Without a stepover a stock level cuts the finishing rings of its
// contours only: inside the stock outline, around the parts.
TEST_F(PocketEndToEnd, WithoutAStepoverAStockLevelCutsOnlyTheFinishingRings) {
  ASSERT_TRUE(tsupport::writeFile("geo.kfy", stockPartsKfy("")));
  ASSERT_TRUE(tsupport::writeFile("job.pcf",
                                  std::string(kStockJob) + "infeedFactor := 0\nstock := force\n"));
  const PocketRun r = tsupport::runPocketJob();
  ASSERT_EQ(r.code, 0) << ::testing::PrintToString(r.pof);
  ASSERT_EQ(r.status, 0);
  int cuts = 0;
  for (const Move& m : movesOf(r.pof)) {
    if (!m.cut || !m.xy) continue;
    ++cuts;
    EXPECT_GE(std::min({m.x, 100.0 - m.x, m.y, 60.0 - m.y}), 3.0 - 1e-4) << m.x << " " << m.y;
  }
  EXPECT_GT(cuts, 0);
}

TEST_F(PocketEndToEnd, TheSquareAsAJobFileCutsTheRingsOfItsSettingsFile) {
  ASSERT_TRUE(tsupport::writeFile("geo.kfy", pocketKfy(pocketSquare(0, 0, 20))));
  const std::vector<std::pair<double, double>> want = ringCorners(squareJobPof());
  ASSERT_EQ(want.size(), 24u);
  ASSERT_TRUE(tsupport::writeFile(
      "job.CFG",
      "*KFY geo.kfy\n*FRRADIUS 2\n*HORIZUSTEL 0.4\n*SICHEBENE 20\n*SICHDIST 2\n*TIEF 3\n"
      "*VERTZUSTEL 0\n*NCKO_X 1 0 0\n*NCKO_Y 0 1 0\n*NCKO_Z 0 0 1\n*PLANE_RETRACT 1\n"
      "*PLUNGE_LAST 1\n*COMPLETE_POCKET 1\n"));
  // A job file names no POF file: the POF goes to standard output.
  pktSetPcfClock(fixedClock);
  ::testing::internal::CaptureStdout();
  PocketRun r = tsupport::runPocketJob("job.CFG");
  r.pof = tsupport::splitLines(tsupport::stablePof(::testing::internal::GetCapturedStdout()));
  pktSetPcfClock(nullptr);
  ASSERT_EQ(r.code, 0) << ::testing::PrintToString(r.pof);
  tsupport::expectGolden(tsupport::readFile("tmp.pcf"), "pocket/square_effective.pcf");
  // The same rings, cut the other way round (a job file's orientation is
  // clockwise).
  EXPECT_EQ(ringCorners(r.pof), want);
  // Its infeed depth 0 cuts the whole depth at once; the helix starts a
  // tenth of that depth above the surface, not a tenth of the stand-in
  // depth of the whole range.
  double highest = -1e300;
  for (const Move& m : movesOf(r.pof)) highest = std::max(highest, m.z);
  EXPECT_LE(highest, 20.0);
}

const char* kRestJob =
    "pofFilename := out.pof\ngeoSource := geo.kfy\ninfeedFactor := 0.4\nsurface := 0\n"
    "depth := 3\nclearancePlane := 20\nclearanceDistance := 2\nrifSource := ./rest.rif\n";

// Writes the 40 x 30 rectangle and cuts it with a tool of radius 5, which
// writes its finishing ring to "rest.rif".
void cutTheRectangleWithRadiusFive() {
  const std::string rectangle =
      "oContour( )\n{\noL( x[0/40] y[0/0] )\noL( x[/40] y[/30] )\noL( x[/0] y[/30] )\n"
      "oL( x[/0] y[/0] )\n}\n";
  ASSERT_TRUE(tsupport::writeFile("geo.kfy", pocketKfy(rectangle)));
  ASSERT_TRUE(tsupport::writeFile(
      "job.pcf",
      std::string(kRestJob) + "toolDiameter := 10\ngenerateRif := true\nevaluateRif := false\n"));
  const PocketRun large = tsupport::runPocketJob();
  ASSERT_EQ(large.code, 0) << ::testing::PrintToString(large.pof);
}

// The corner of the rectangle a position lies in: 0 lower left, 1 lower
// right, 2 upper left, 3 upper right.
int rectangleCorner(double x, double y) { return (x > 20.0 ? 1 : 0) + (y > 15.0 ? 2 : 0); }

// A 40 x 30 rectangle cut with a tool of radius 5 writes its finishing ring
// to the rest-information file; a tool of radius 2 that reads it cuts the
// four corners that the larger tool left, and no more than a few rings
// about each, never nearer a wall than its radius.
TEST_F(PocketEndToEnd, ASmallerToolCutsTheCornersTheRestFileLeaves) {
  ASSERT_NO_FATAL_FAILURE(cutTheRectangleWithRadiusFive());
  const std::string common = kRestJob;
  const std::string rif = tsupport::readFile("rest.rif");
  EXPECT_EQ(rif.substr(0, rif.find('\n', rif.find("G41"))), "G191 R5.0000\nG41 X5.0000 Y5.0000");
  EXPECT_EQ(rif.find('\r'), std::string::npos);

  // The rings of the file about each nesting level, the rings of a
  // reference diameter of 10 built in the run, and the rings of a file
  // whose radius record is "G192", cut as one level whatever the
  // orientation mode says.
  for (const char* ori : {"full", "reference", "G192"}) {
    if (std::string(ori) == "G192") {
      ASSERT_TRUE(tsupport::writeFile("rest.rif", "G192" + rif.substr(4)));
    }
    const std::string mode =
        std::string(ori) == "reference"
            ? "evaluateRif := false\nuseReferenceDiameter := true\nreferenceDiameter := 10\n"
            : "evaluateRif := true\nuseReferenceDiameter := false\noriAutomatic := " +
                  std::string(std::string(ori) == "G192" ? "full" : ori) + "\n";
    ASSERT_TRUE(tsupport::writeFile("job.pcf", common + "toolDiameter := 4\n" + mode));
    const PocketRun small = tsupport::runPocketJob();
    ASSERT_EQ(small.code, 0) << ori << ::testing::PrintToString(small.pof);
    EXPECT_EQ(small.signal, 0) << ori;
    const auto wall = [](double x, double y) { return std::min({x, 40.0 - x, y, 30.0 - y}); };
    int corners[4] = {0, 0, 0, 0};
    int cutMoves = 0;
    for (const Move& m : movesOf(small.pof)) {
      if (!m.cut || !m.xy) continue;
      ++cutMoves;
      EXPECT_GE(wall(m.x, m.y), 2.0 - 1e-6) << ori << " " << m.x << " " << m.y;
      // The small tool's corner positions, 2 off both walls.
      const double dx = std::min(m.x, 40.0 - m.x), dy = std::min(m.y, 30.0 - m.y);
      if (dx < 2.0 + 1e-6 && dy < 2.0 + 1e-6) ++corners[rectangleCorner(m.x, m.y)];
      // Only the corners are cut: every move stays within the larger
      // tool's circle about its corner.
      const double cx = m.x > 20.0 ? 35.0 : 5.0, cy = m.y > 15.0 ? 25.0 : 5.0;
      EXPECT_LE(std::hypot(m.x - cx, m.y - cy), 5.0 + 1e-6) << ori << " " << m.x << " " << m.y;
    }
    EXPECT_GT(cutMoves, 0) << ori;
    for (int k = 0; k < 4; ++k) EXPECT_GT(corners[k], 0) << ori << " corner " << k;
  }
}

// One cut of a rest region: where the tool goes down (the last rapid
// position), how deep, and the corners its cutting moves lie in.
struct RegionCut {
  double x = 0.0, y = 0.0, z = 0.0;
  std::vector<int> corners;
};

std::vector<RegionCut> regionCuts(const std::vector<Move>& moves) {
  std::vector<RegionCut> cuts;
  Move rapid;
  for (const Move& m : moves) {
    if (m.kind == 'M' && m.xy) rapid = m;
    if (m.kind == 'L' && !m.xy && !m.cut) cuts.push_back({rapid.x, rapid.y, m.z, {}});
    if (m.cut && m.xy && !cuts.empty()) cuts.back().corners.push_back(rectangleCorner(m.x, m.y));
  }
  return cuts;
}

// The rest regions of two depth levels after the tool of radius 5: by
// nesting levels cut depth level by depth level, or with "stepStrategy"
// "pocket" collected and cut region by region, each corner through both
// depths before the next (as the rest of a reference diameter, cut as one
// level, already is).  Each region is started 10 % beyond its corner's
// centre (the larger tool's circle about (5, 5) touches the walls at
// (5, 0) and (0, 5): the start is (5.25, 5.25)); by nesting levels each
// depth of it is.
TEST_F(PocketEndToEnd, CollectedRestRegionsAreCutRegionByRegionThroughTheDepths) {
  ASSERT_NO_FATAL_FAILURE(cutTheRectangleWithRadiusFive());
  const std::string file = "evaluateRif := true\nuseReferenceDiameter := false\n";
  const std::string reference =
      "evaluateRif := false\nuseReferenceDiameter := true\nreferenceDiameter := 10\n";
  const struct {
    const char* name;
    std::string settings;
    bool regionByRegion;
    bool everyDepthStarted;
  } rows[] = {
      {"by nesting levels", file + "oriAutomatic := full\n", false, true},
      {"collected", file + "oriAutomatic := full\nstepStrategy := pocket\n", true, true},
      {"reference, collected", reference + "stepStrategy := pocket\n", true, false},
  };
  for (const auto& row : rows) {
    ASSERT_TRUE(tsupport::writeFile(
        "job.pcf",
        std::string(kRestJob) + "toolDiameter := 4\ninfeedDepth := 1.5\n" + row.settings));
    const PocketRun r = tsupport::runPocketJob();
    ASSERT_EQ(r.code, 0) << row.name << ::testing::PrintToString(r.pof);
    EXPECT_EQ(r.signal, 0) << row.name;
    const std::vector<RegionCut> cuts = regionCuts(movesOf(r.pof));
    ASSERT_EQ(cuts.size(), 8u) << row.name << ::testing::PrintToString(r.pof);
    std::vector<int> order;
    for (std::size_t i = 0; i < cuts.size(); ++i) {
      const RegionCut& c = cuts[i];
      ASSERT_FALSE(c.corners.empty()) << row.name << " cut " << i;
      const int corner = c.corners.front();
      for (const int k : c.corners) EXPECT_EQ(k, corner) << row.name << " cut " << i;
      const double cx = corner % 2 == 1 ? 35.0 : 5.0, cy = corner >= 2 ? 25.0 : 5.0;
      const std::size_t depth = row.regionByRegion ? i % 2 : i / 4;
      if (depth == 0 || row.everyDepthStarted) {
        EXPECT_NEAR(c.x, cx + (cx < 20.0 ? 0.25 : -0.25), 1e-6) << row.name << " cut " << i;
        EXPECT_NEAR(c.y, cy + (cy < 15.0 ? 0.25 : -0.25), 1e-6) << row.name << " cut " << i;
      }
      EXPECT_NEAR(c.z, depth == 0 ? -1.5 : -3.0, 1e-6) << row.name << " cut " << i;
      order.push_back(corner);
    }
    // Each corner's second depth follows its first directly, or after the
    // other three corners.
    std::vector<int> corners;
    for (std::size_t i = 0; i < 4; ++i) {
      const std::size_t first = row.regionByRegion ? 2 * i : i;
      EXPECT_EQ(order[first], order[row.regionByRegion ? first + 1 : i + 4])
          << row.name << " region " << i;
      corners.push_back(order[first]);
    }
    std::sort(corners.begin(), corners.end());
    EXPECT_EQ(corners, (std::vector<int>{0, 1, 2, 3})) << row.name;
  }
}

// A rest-information file that is missing or damaged fails the run, in
// either orientation mode: no run takes a misread file for no rest.
TEST_F(PocketEndToEnd, ARestFileThatCannotBeReadFailsTheRun) {
  ASSERT_TRUE(tsupport::writeFile("geo.kfy", pocketKfy(pocketSquare(0, 0, 20))));
  for (const char* ori : {"full", "single"}) {
    for (const char* rif : {"", "G191 R5.0000\nG41 X0 Y0\nG1 X4\nG40\n"}) {
      std::remove("rest.rif");
      if (*rif != '\0') {
        ASSERT_TRUE(tsupport::writeFile("rest.rif", rif));
      }
      ASSERT_TRUE(
          tsupport::writeFile("job.pcf", std::string(kSquareJob) +
                                             "evaluateRif := true\nuseReferenceDiameter := false\n"
                                             "rifSource := ./rest.rif\n" +
                                             "oriAutomatic := " + ori + "\n"));
      const PocketRun r = tsupport::runPocketJob();
      EXPECT_NE(r.code, 0) << ori << " " << rif;
      EXPECT_EQ(movesOf(r.pof).size(), 0u) << ori << " " << rif;
    }
  }
}

// With rifSource naming a contour list the rings stay in the cycle: no
// file is written.
TEST_F(PocketEndToEnd, ARestSourceNamingAListWritesNoFile) {
  ASSERT_TRUE(tsupport::writeFile("geo.kfy", pocketKfy(pocketSquare(0, 0, 20))));
  ASSERT_TRUE(tsupport::writeFile(
      "job.pcf", std::string(kSquareJob) +
                     "generateRif := true\nevaluateRif := false\nrifSource := ./REST\n"));
  const PocketRun r = tsupport::runPocketJob();
  EXPECT_EQ(r.code, 0) << ::testing::PrintToString(r.pof);
  EXPECT_FALSE(std::ifstream("REST").good());
}

}  // namespace

namespace {

// The share of a raster over [0, width] x [0, height] (step 0.25) that the
// path's tool of radius r sweeps, among the points it must reach: points in
// the material that a tool centre within r of them can reach, a centre
// being allowed where room (its distance from all the tool must keep off,
// allowances included) is at least r.
double sweptShare(const std::vector<Piece>& cuts, double width, double height, double r,
                  const std::function<bool(double, double)>& inMaterial,
                  const std::function<double(double, double)>& room) {
  constexpr double kStep = 0.25;
  constexpr double kTol = 1e-4;
  const int nx = static_cast<int>(std::lround(width / kStep));
  const int ny = static_cast<int>(std::lround(height / kStep));
  std::vector<char> swept(static_cast<std::size_t>(nx * ny), 0);
  for (const Piece& c : cuts) {
    const std::vector<std::pair<double, double>> pts = piecePoints(c);
    double x0 = 1e300, x1 = -1e300, y0 = 1e300, y1 = -1e300;
    for (const auto& [x, y] : pts) {
      x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
    }
    const int i0 = std::max(0, static_cast<int>((x0 - r) / kStep) - 1);
    const int i1 = std::min(nx - 1, static_cast<int>((x1 + r) / kStep) + 1);
    const int j0 = std::max(0, static_cast<int>((y0 - r) / kStep) - 1);
    const int j1 = std::min(ny - 1, static_cast<int>((y1 + r) / kStep) + 1);
    for (int i = i0; i <= i1; ++i) {
      for (int j = j0; j <= j1; ++j) {
        char& s = swept[static_cast<std::size_t>(i * ny + j)];
        if (s == 0 &&
            distanceToMove((i + 0.5) * kStep, (j + 0.5) * kStep, c.x0, c.y0, c.m) <= r + kTol) {
          s = 1;
        }
      }
    }
  }
  int reachable = 0, covered = 0;
  for (int i = 0; i < nx; ++i) {
    for (int j = 0; j < ny; ++j) {
      const double x = (i + 0.5) * kStep, y = (j + 0.5) * kStep;
      if (!inMaterial(x, y)) continue;
      bool reach = false;
      for (int k = 0; k <= 4 && !reach; ++k) {
        for (int a = 0; a < 24 && !reach; ++a) {
          const double t = r * k / 4.0, phi = a * M_PI / 12.0;
          reach = room(x + t * std::cos(phi), y + t * std::sin(phi)) >= r;
        }
      }
      if (!reach) continue;
      ++reachable;
      covered += swept[static_cast<std::size_t>(i * ny + j)];
    }
  }
  return reachable > 0 ? static_cast<double>(covered) / reachable : 0.0;
}

// A 100 x 60 pocket with two round islands of radius 8, an allowance of 0.5
// on every contour, cut with a tool of radius 3 by every strategy and in
// the settings of pocketJobKinds.
class PocketBetweenRings : public ::testing::TestWithParam<PocketJobKind> {
 protected:
  tsupport::ScopedWorkDir dir_;
};

// The cutting moves, each point of them (arcs followed along their circle)
// checked to keep the clearance from the walls and islands, whose signed
// distance depthIn gives (positive inside the pocket).
template <class Depth>
std::vector<Piece> cutsKeeping(const std::vector<Move>& moves, const Depth& depthIn,
                               double clearance) {
  constexpr double kTol = 1e-4;
  const std::vector<Piece> cuts = cuttingPieces(moves);
  for (const Piece& c : cuts) {
    for (const auto& [x, y] : piecePoints(c)) {
      EXPECT_GE(depthIn(x, y), clearance - kTol) << x << " " << y;
    }
  }
  return cuts;
}

// A raster of the pocket in the box from the origin to (width, height): of
// the points a tool circle of radius R inside the pocket less the
// allowance can reach, the share that the cuts' tool sweeps.
template <class Depth>
double sweptShare(const std::vector<Piece>& cuts, const Depth& depthIn, double width, double height,
                  double R, double allowance) {
  return sweptShare(
      cuts, width, height, R, [&](double x, double y) { return depthIn(x, y) > allowance; },
      [&](double x, double y) { return depthIn(x, y) - allowance; });
}

// Every strategy and setting: the run succeeds; no move below the top of
// the pocket (a cut, a link, an approach, a plunge) brings the tool nearer
// to a wall or an island than the allowance, so that no entry crosses a
// wall or an island; and the tool sweeps what a tool keeping the allowance
// can reach.
TEST_P(PocketBetweenRings, TheToolReachesThePocketAndKeepsTheAllowance) {
  const PocketJobKind& job = GetParam();
  ASSERT_TRUE(tsupport::writeFile(
      "job.pcf", std::string("pofFilename := out.pof\ngeoSource := geo.kfy\ntoolDiameter := 6\n"
                             "surface := 0\ndepth := 2\nclearancePlane := 20\n"
                             "clearanceDistance := 2\nplaneAllowance := 0.5\n") +
                     "infeedFactor := " + std::to_string(job.stepover) + "\n" + job.settings));
  const std::string open = job.openCorner ? "vclip(true)\n" : "";
  const std::string walled = job.openCorner ? "vclip(false)\n" : "";
  const std::string rectangle = std::string("oContour( )\n{\n") +
                                (job.stockOutline ? "vstock(true)\n" : "") + open +
                                "oL( x[0/100] y[0/0] )\noL( x[/100] y[/60] )\n" + walled +
                                "oL( x[/0] y[/60] )\noL( x[/0] y[/0] )\n}\n";
  const std::string islands =
      "oContour( )\n{\noA( o[+] x[38/22/30] y[30/30/30] )\noA( o[+] x[/38/30] y[/30/30] )\n}\n"
      "oContour( )\n{\noA( o[+] x[78/62/70] y[30/30/30] )\noA( o[+] x[/78/70] y[/30/30] )\n}\n";
  ASSERT_TRUE(tsupport::writeFile("geo.kfy", pocketKfy(rectangle + islands)));
  const PocketRun r = tsupport::runPocketJob();
  ASSERT_EQ(r.code, 0) << ::testing::PrintToString(r.pof);
  EXPECT_EQ(r.status, 0);
  constexpr double kR = 3.0;
  constexpr double kAllowance = 0.5;
  constexpr double kTol = 1e-4;
  // With open sides only the left and the top side are walls, and the tool
  // may run past the open ones: beyond a wall's end its distance is the
  // distance to that end.  A stock outline is no wall at all.
  const auto wallDepth = [&](double x, double y) {
    if (job.stockOutline) return 1e300;
    if (!job.openCorner) return std::min({x, 100.0 - x, y, 60.0 - y});
    const double left = y < 0.0 ? std::hypot(x, y) : x;
    const double top = x > 100.0 ? std::hypot(x - 100.0, y - 60.0) : 60.0 - y;
    return std::min(left, top);
  };
  // Distance from the nearest wall or island, negative inside an island or
  // beyond a wall.
  const auto depthIn = [&](double x, double y) {
    return std::min({wallDepth(x, y), std::hypot(x - 30.0, y - 30.0) - 8.0,
                     std::hypot(x - 70.0, y - 30.0) - 8.0});
  };
  const std::vector<Move> moves = movesOf(r.pof);
  std::vector<Piece> cuts;
  int entries = 0;
  for (std::size_t i = 1; i < moves.size(); ++i) {
    const Move& at = moves[i - 1];
    const Move& m = moves[i];
    if (std::min(at.z, m.z) >= -kTol) continue;
    const Piece piece{at.x, at.y, m};
    if (m.cut && m.xy) cuts.push_back(piece);
    // A move from above the top to below it enters the material: a plunge,
    // or the first piece of a helix or a ramp.
    if (!m.cut && at.z >= -kTol && m.z < -kTol) ++entries;
    for (const auto& [x, y] : movePoints(piece, 0.2)) {
      EXPECT_GE(depthIn(x, y), kR + kAllowance - kTol)
          << (m.cut ? "cut" : "entry") << " to " << m.x << " " << m.y << " at " << x << " " << y;
    }
    // A line (an entry from outside among them) crosses no wall on its way.
    for (const auto& [x, y] : lineInside(piece)) {
      EXPECT_GE(depthIn(x, y), kR + kAllowance - kTol) << x << " " << y;
    }
  }
  ASSERT_FALSE(cuts.empty());
  EXPECT_GT(entries, 0);
  const double share = sweptShare(cuts, depthIn, 100.0, 60.0, kR, kAllowance);
  EXPECT_GE(share, 0.995) << job.name;
  std::printf("%s: %zu cutting moves, %d entries, %.4f of the reachable pocket swept\n", job.name,
              cuts.size(), entries, share);
}

INSTANTIATE_TEST_SUITE_P(Jobs, PocketBetweenRings, ::testing::ValuesIn(pocketJobKinds()),
                         [](const auto& info) { return std::string(info.param.name); });

// A 100 x 60 pocket in which squares marked as stock, running the way the
// wall runs, stand for material already taken away (cores): the wall's
// rings run inwards and are clipped at the first core, and a further
// core's rings grow out from it.  Whether the tool follows the rings or
// moves fast over the cores, no cutting move comes nearer the wall than the
// tool radius, and the material between the wall and the cores is swept.
TEST_F(PocketEndToEnd, CoresMarkedAsStockEndTheRingsFromTheWall) {
  constexpr double kR = 3.0;
  constexpr double kTol = 1e-4;
  const std::string wall =
      "oContour( )\n{\noL( x[0/100] y[0/0] )\noL( x[/100] y[/60] )\noL( x[/0] y[/60] )\n"
      "oL( x[/0] y[/0] )\n}\n";
  const auto wallIn = [](double x, double y) { return std::min({x, 100.0 - x, y, 60.0 - y}); };
  const auto coreIn = [](double x, double y, double x0) {
    return std::min({x - x0, x0 + 20.0 - x, y - 20.0, 40.0 - y});
  };
  struct Row {
    const char* name;
    bool twoCores;
    const char* stockMovement;
  };
  const Row rows[] = {{"one core", false, "contour"},
                      {"two cores, rapid over them", true, "rapid"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const bool twoCores = row.twoCores;
    std::string body = wall + tsupport::pocketSquare(20, 20, 20, "vstock(true)\n");
    if (twoCores) body += tsupport::pocketSquare(60, 20, 20, "vstock(true)\n");
    ASSERT_TRUE(tsupport::writeFile("geo.kfy", pocketKfy(body)));
    ASSERT_TRUE(tsupport::writeFile(
        "job.pcf",
        std::string(kStockJob) +
            "infeedFactor := 0.4\nstock := multi\nstockMovement := " + row.stockMovement + "\n"));
    const PocketRun r = tsupport::runPocketJob();
    ASSERT_EQ(r.code, 0) << ::testing::PrintToString(r.pof);
    ASSERT_EQ(r.status, 0);
    const std::vector<Piece> cuts = cuttingPieces(movesOf(r.pof));
    for (const Piece& c : cuts) {
      for (const auto& [x, y] : piecePoints(c)) EXPECT_GE(wallIn(x, y), kR - kTol) << x << " " << y;
    }
    ASSERT_FALSE(cuts.empty());
    const double share = sweptShare(
        cuts, 100.0, 60.0, kR,
        [&](double x, double y) {
          return coreIn(x, y, 20.0) < 0.0 && (!twoCores || coreIn(x, y, 60.0) < 0.0);
        },
        wallIn);
    EXPECT_GE(share, 0.995);
  }
}

// A level cut from stock plunges straight down; the next level, a pocket
// without stock beside it, plunges on the helix the job asks for.
TEST_F(PocketEndToEnd, AStockLevelLeavesTheAskedPlungeToTheLevelsAfterIt) {
  ASSERT_TRUE(tsupport::writeFile("geo.kfy",
                                  pocketKfy(tsupport::pocketSquare(0, 0, 40) +
                                            tsupport::pocketSquare(10, 10, 10, "vstock(true)\n") +
                                            tsupport::pocketSquare(60, 0, 30))));
  ASSERT_TRUE(tsupport::writeFile(
      "job.pcf",
      std::string(kStockJob) +
          "infeedFactor := 0.4\nstock := multi\nplungeType := helical\nhelixRadius := 2\n"));
  const PocketRun r = tsupport::runPocketJob();
  ASSERT_EQ(r.code, 0) << ::testing::PrintToString(r.pof);
  ASSERT_EQ(r.status, 0);
  // Helix moves go down while they go round, outside the contour brackets.
  int stockLevel = 0, besideLevel = 0;
  const std::vector<Move> moves = movesOf(r.pof);
  for (std::size_t i = 1; i < moves.size(); ++i) {
    const Move& m = moves[i];
    if (m.cut || !m.xy || m.kind == 'M' || m.z >= moves[i - 1].z) continue;
    ++(m.x < 50.0 ? stockLevel : besideLevel);
  }
  EXPECT_EQ(stockLevel, 0);
  EXPECT_GT(besideLevel, 0);
}

}  // namespace

namespace {

// A part between those of stockPartsKfy with a notch of 60 degrees from
// its top (clockwise): rings 0.8 D apart leave material beyond their
// corners in the notch.
const std::vector<std::pair<double, double>> kNotchedPart = {
    {45, 6}, {45, 46}, {49, 46}, {55, 35.6077}, {61, 46}, {65, 46}, {65, 6}};

std::string notchedPartKfy() {
  std::string s = "oContour( )\n{\n";
  for (std::size_t i = 0; i < kNotchedPart.size(); ++i) {
    const auto& [x0, y0] = kNotchedPart[i];
    const auto& [x1, y1] = kNotchedPart[(i + 1) % kNotchedPart.size()];
    s += i == 0 ? "oL( x[" + std::to_string(x0) + "/" + std::to_string(x1) + "] y[" +
                      std::to_string(y0) + "/" + std::to_string(y1) + "] )\n"
                : "oL( x[/" + std::to_string(x1) + "] y[/" + std::to_string(y1) + "] )\n";
  }
  return s + "}\n";
}

// Signed distance from the notched part's border, negative inside.
double notchedPartDistance(double x, double y) {
  double d = 1e300;
  bool inside = false;
  for (std::size_t i = 0; i < kNotchedPart.size(); ++i) {
    const auto& [x0, y0] = kNotchedPart[i];
    const auto& [x1, y1] = kNotchedPart[(i + 1) % kNotchedPart.size()];
    Move edge;
    edge.x = x1;
    edge.y = y1;
    d = std::min(d, distanceToMove(x, y, x0, y0, edge));
    if ((y0 > y) != (y1 > y) && x < x0 + (y - y0) * (x1 - x0) / (y1 - y0)) inside = !inside;
  }
  return inside ? -d : d;
}

// The parts of stockPartsKfy and the notched part inside an outline marked
// as stock, cut with a stepover of 0.8 of the tool: what the rings leave
// between them is cut too.  The run succeeds, no cutting move comes nearer
// a part than the tool radius and that part's allowance, and the tool
// sweeps what it can reach of the stock.
TEST_F(PocketEndToEnd, StockContoursCutWithAWideStepoverLeaveNothingBetweenTheRings) {
  ASSERT_TRUE(tsupport::writeFile("geo.kfy", stockPartsKfy("vstock(true)\n", notchedPartKfy())));
  ASSERT_TRUE(tsupport::writeFile("job.pcf",
                                  std::string(kStockJob) + "infeedFactor := 0.8\nstock := true\n"));
  const PocketRun r = tsupport::runPocketJob();
  ASSERT_EQ(r.code, 0) << ::testing::PrintToString(r.pof);
  ASSERT_EQ(r.status, 0);
  const std::vector<Piece> cuts = stockCutsClearOfTheParts(r);
  ASSERT_FALSE(cuts.empty()) << joined(r.pof);
  for (const Piece& c : cuts) {
    for (const auto& [x, y] : movePoints(c, 0.05)) {
      ASSERT_GE(notchedPartDistance(x, y), kStockR - 1e-4) << x << " " << y;
    }
  }
  const double share = sweptShare(
      cuts,
      [&](double x, double y) {
        const double dx = std::max({70.0 - x, x - 95.0, 0.0});
        const double dy = std::max({20.0 - y, y - 45.0, 0.0});
        const double square = dx > 0.0 || dy > 0.0
                                  ? std::hypot(dx, dy)
                                  : -std::min({x - 70.0, 95.0 - x, y - 20.0, 45.0 - y});
        return std::min({std::hypot(x - 30.0, y - 30.0) - 10.0 - kRoundAllowance,
                         square - kSquareAllowance, notchedPartDistance(x, y)});
      },
      100.0, 60.0, kStockR, 0.0);
  EXPECT_GE(share, 0.995);
  // The sliver between the corners of the first two rings in the notch
  // (their tools reach up to 47.61 and down to 47.98 on its middle line) is
  // cut by a leftover ring.
  for (const double y : {47.7, 47.8, 47.9}) {
    double d = 1e300;
    for (const Piece& c : cuts) d = std::min(d, distanceToMove(55.0, y, c.x0, c.y0, c.m));
    EXPECT_LE(d, kStockR) << y;
  }
  std::printf("stock contours at 0.8 D: %zu cutting moves, %.4f of the reachable stock swept\n",
              cuts.size(), share);
}

}  // namespace

namespace {

// A corridor 100 long, its left end open, cut from stock outside in: the
// rings inside the first one leave a strip no wider than the tool clears in
// one pass, which one line along the corridor's middle cuts, entered from
// the open end.  Its far end stops the tool radius short of the strip, or,
// with a stepover below the strip's overshoot and the whole length asked
// for, on the first ring, which keeps the tool off the wall.
TEST_F(PocketEndToEnd, ANarrowStripBetweenRingsIsCutByOneLineFromTheOpenEnd) {
  struct Row {
    const char* name;
    const char* settings;
    double width, R;
    double lineEnd;
  };
  const Row rows[] = {
      {"pulled_back", "toolDiameter := 6\ninfeedFactor := 0.4\n", 16.0, 3.0,
       100.0 - 5.376 + 1.0 - 3.0},
      {"stopped_on_the_first_ring",
       "toolDiameter := 2.2\ninfeedFactor := 0.2\noptimizeSingleCut := false\n", 5.0, 1.1,
       100.0 - 1.1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string w = std::to_string(row.width);
    ASSERT_TRUE(tsupport::writeFile(
        "job.pcf", std::string("pofFilename := out.pof\ngeoSource := geo.kfy\nsurface := 0\n"
                               "depth := 2\nclearancePlane := 20\nclearanceDistance := 2\n"
                               "strategy := stockOutin\nallowSingleCut := true\n") +
                       row.settings));
    ASSERT_TRUE(tsupport::writeFile(
        "geo.kfy", pocketKfy("oContour( )\n{\noL( x[0/100] y[0/0] )\noL( x[/100] y[/" + w +
                             "] )\noL( x[/0] y[/" + w +
                             "] )\nvclip(true)\noL( x[/0] y[/0] )\nvclip(false)\n}\n")));
    const PocketRun r = tsupport::runPocketJob();
    ASSERT_EQ(r.code, 0) << ::testing::PrintToString(r.pof);
    EXPECT_EQ(r.status, 0);
    const double width = row.width;
    const auto depthIn = [width](double x, double y) {
      return std::min({100.0 - x, y, width - y});
    };
    const std::vector<Move> moves = movesOf(r.pof);
    const std::vector<Piece> cuts = cutsKeeping(moves, depthIn, row.R);
    ASSERT_FALSE(cuts.empty());
    const auto line = std::find_if(cuts.begin(), cuts.end(), [&](const Piece& c) {
      return c.m.kind == 'L' && std::fabs(c.y0 - width / 2) < 1e-9 &&
             std::fabs(c.m.y - width / 2) < 1e-9 && c.m.x - c.x0 > 80.0;
    });
    ASSERT_NE(line, cuts.end());
    EXPECT_NEAR(line->m.x, row.lineEnd, 1e-3);
    // The tool goes down beside the open end, and its first cut starts
    // there.
    const auto plunge = std::find_if(
        moves.begin(), moves.end(), [](const Move& m) { return m.kind == 'L' && !m.xy && !m.cut; });
    ASSERT_NE(plunge, moves.end());
    EXPECT_LE(plunge->x, row.R + 1e-6) << plunge->x << " " << plunge->y;
    EXPECT_LE(cuts.front().x0, row.R + 1e-6);
    EXPECT_GE(sweptShare(cuts, depthIn, 100.0, width, row.R, 0.0), 0.995);
  }
}

}  // namespace

namespace {

// Outside in, the stepover is evened out over the free width of a level;
// the next level starts from the job's stepover again, so that every level
// of a pocket three levels deep is cut along the same path.
TEST_F(PocketEndToEnd, EveryLevelCutOutsideInFollowsTheSamePath) {
  for (const char* settings :
       {"strategy := outsideInDirect\n", "strategy := stockOutin\nforceInside := true\n"}) {
    SCOPED_TRACE(settings);
    const PocketRun r = runRoundIslandJob(std::string(settings) + "depth := 6\ninfeedDepth := 2\n");
    ASSERT_EQ(r.code, 0) << ::testing::PrintToString(r.pof);
    std::map<long long, std::vector<std::pair<double, double>>> levels;
    for (const Move& m : movesOf(r.pof)) {
      if (m.cut && m.xy) levels[std::llround(m.z * 1000.0)].emplace_back(m.x, m.y);
    }
    ASSERT_EQ(levels.size(), 3u);
    for (const auto& [z, path] : levels) {
      EXPECT_EQ(path, levels.begin()->second) << "level " << z / 1000.0;
    }
  }
}

}  // namespace
