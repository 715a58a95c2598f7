// Every strategy and setting end to end on a pocket with two round
// islands: no move below the top comes nearer a wall or an island than
// the allowance, and the tool sweeps what it can reach.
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

using pocket_paths_test::lineInside;
using pocket_paths_test::Move;
using pocket_paths_test::movePoints;
using pocket_paths_test::movesOf;
using pocket_paths_test::Piece;
using pocket_paths_test::PocketJobKind;
using pocket_paths_test::pocketJobKinds;

using tsupport::pocketKfy;
using tsupport::PocketRun;

using pocket_end_to_end_test::sweptShare;

// A 100 x 60 pocket with two round islands of radius 8, an allowance of 0.5
// on every contour, cut with a tool of radius 3 by every strategy and in
// the settings of pocketJobKinds.
class PocketBetweenRings : public ::testing::TestWithParam<PocketJobKind> {
 protected:
  tsupport::ScopedWorkDir dir_;
};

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

}  // namespace
