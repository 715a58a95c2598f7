// Stock cut end to end: rings grown outwards from parts and clipped to the
// stock outline, cores marked as stock, a stock level before a pocket,
// a wide stepover and a narrow strip between the rings.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "cycles/pocket/pocket_end_to_end.h"
#include "cycles/pocket/pocket_paths.h"
#include "support/pocket_job.h"
#include "support/temp_dir.h"

namespace {

using pocket_paths_test::cuttingPieces;
using pocket_paths_test::distanceToMove;
using pocket_paths_test::Move;
using pocket_paths_test::movePoints;
using pocket_paths_test::movesOf;
using pocket_paths_test::Piece;
using pocket_paths_test::piecePoints;

using tsupport::pocketKfy;
using tsupport::PocketRun;
using tsupport::pocketSquare;

using pocket_end_to_end_test::cutsKeeping;
using pocket_end_to_end_test::joined;
using pocket_end_to_end_test::plunges;
using pocket_end_to_end_test::PocketEndToEnd;
using pocket_end_to_end_test::sweptShare;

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

// A strip of material 100 long, open all round, cut from stock outside in:
// the rings inside the first one leave a strip no wider than the tool
// clears in one pass, which one line along the middle cuts, entered from
// one end.  Its far end stops the tool radius short of the strip, or, with
// the whole length asked for, runs 1 past it (no wall stops it there).
// (An outline open on some sides only is cut as the open pocket cuts it,
// its rings run past the open sides.)
TEST_F(PocketEndToEnd, ANarrowStripBetweenRingsIsCutByOneLineFromTheOpenEnd) {
  struct Row {
    const char* name;
    const char* settings;
    double width, R;
    double lineEnd;  // from the nearer end of the strip
  };
  const Row rows[] = {
      {"pulled_back", "toolDiameter := 6\ninfeedFactor := 0.4\n", 16.0, 3.0, 5.376 - 1.0 + 3.0},
      // The second ring lies 1.5356 in from the ends.
      {"whole_length", "toolDiameter := 2.2\ninfeedFactor := 0.2\noptimizeSingleCut := false\n",
       5.0, 1.1, 1.5356 - 1.0},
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
        "geo.kfy",
        pocketKfy("oContour( )\n{\nvclip(true)\noL( x[0/100] y[0/0] )\noL( x[/100] y[/" + w +
                  "] )\noL( x[/0] y[/" + w + "] )\noL( x[/0] y[/0] )\nvclip(false)\n}\n")));
    const PocketRun r = tsupport::runPocketJob();
    ASSERT_EQ(r.code, 0) << ::testing::PrintToString(r.pof);
    EXPECT_EQ(r.status, 0);
    const double width = row.width;
    const auto fromEnd = [](double x) { return std::min(x, 100.0 - x); };
    const auto depthIn = [&](double x, double y) { return std::min({fromEnd(x), y, width - y}); };
    const std::vector<Move> moves = movesOf(r.pof);
    // Open all round: the cuts stay over the strip, nothing more.
    const std::vector<Piece> cuts = cutsKeeping(moves, depthIn, 0.0);
    ASSERT_FALSE(cuts.empty());
    const auto line = std::find_if(cuts.begin(), cuts.end(), [&](const Piece& c) {
      return c.m.kind == 'L' && std::fabs(c.y0 - width / 2) < 1e-9 &&
             std::fabs(c.m.y - width / 2) < 1e-9 && std::fabs(c.m.x - c.x0) > 80.0;
    });
    ASSERT_NE(line, cuts.end());
    EXPECT_NEAR(fromEnd(line->m.x), row.lineEnd, 1e-3);
    // The tool goes down beside the end the line starts from, and its
    // first cut starts there.
    const auto plunge = std::find_if(
        moves.begin(), moves.end(), [](const Move& m) { return m.kind == 'L' && !m.xy && !m.cut; });
    ASSERT_NE(plunge, moves.end());
    EXPECT_LE(fromEnd(plunge->x), row.R + 1e-6) << plunge->x << " " << plunge->y;
    EXPECT_LE(fromEnd(cuts.front().x0), row.R + 1e-6);
    EXPECT_LT((plunge->x - 50.0) * (line->m.x - 50.0), 0.0);
    EXPECT_GE(sweptShare(cuts, depthIn, 100.0, width, row.R, 0.0), 0.995);
  }
}

}  // namespace
