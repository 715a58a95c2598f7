// A 100 x 60 pocket with a round island cut end to end: the rings keep off
// the walls and the island and clear the rest, the split path, an open
// side entered from outside, smooth links, lanes around two islands and
// the same path on every level.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "cycles/pocket/pocket_end_to_end.h"
#include "cycles/pocket/pocket_paths.h"
#include "support/pocket_job.h"
#include "support/polygon_oracle.h"
#include "support/temp_dir.h"

namespace {

using pocket_paths_test::distanceToMove;
using pocket_paths_test::lineInside;
using pocket_paths_test::Move;
using pocket_paths_test::movePoints;
using pocket_paths_test::movesOf;
using pocket_paths_test::Piece;
using pocket_paths_test::piecePoints;

using tsupport::pocketKfy;
using tsupport::PocketRun;
using tsupport::pocketSquare;

using pocket_end_to_end_test::joined;
using pocket_end_to_end_test::plunges;
using pocket_end_to_end_test::PocketEndToEnd;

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
  std::vector<std::vector<Vec2d>> flat;
  for (const std::vector<Piece>& ring : rings) {
    std::vector<Vec2d> line;
    for (const Piece& c : ring) {
      const std::vector<std::pair<double, double>> pts = piecePoints(c);
      for (std::size_t k = line.empty() ? 0 : 1; k < pts.size(); ++k) {
        line.push_back({pts[k].first, pts[k].second});
      }
    }
    std::string why;
    EXPECT_TRUE(tsupport::oracleValidRing(line, &why)) << "ring " << flat.size() << ": " << why;
    flat.push_back(line);
  }
  for (std::size_t i = 0; i < flat.size(); ++i) {
    for (std::size_t j = i + 1; j < flat.size(); ++j) {
      EXPECT_FALSE(tsupport::oraclePolylinesMeet(flat[i], flat[j]))
          << "rings " << i << " and " << j;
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
