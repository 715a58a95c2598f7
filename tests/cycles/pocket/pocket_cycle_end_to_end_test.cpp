// The pocket cycle end to end on a square: its rings, its golden POF, a
// later run in the same process, nested squares and the square as a job
// file.  Each job runs in its own working directory; the moves are read
// back from the POF the run writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <polyclipping/clipper.hpp>
#include <string>
#include <utility>
#include <vector>

#include "cycles/pocket/job/effective_pcf.h"
#include "cycles/pocket/job/pcf_settings.h"
#include "cycles/pocket/pocket_end_to_end.h"
#include "cycles/pocket/pocket_paths.h"
#include "support/golden.h"
#include "support/pocket_job.h"
#include "support/subprocess.h"
#include "support/temp_dir.h"

namespace {

using pocket_paths_test::Move;
using pocket_paths_test::movesOf;

using tsupport::pocketKfy;
using tsupport::PocketRun;
using tsupport::pocketSquare;

using pocket_end_to_end_test::joined;
using pocket_end_to_end_test::kSquareJob;
using pocket_end_to_end_test::plunges;
using pocket_end_to_end_test::PocketEndToEnd;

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
  // A run split into shards must not split the child's one test away.
  options.unsetEnv = {"GTEST_TOTAL_SHARDS", "GTEST_SHARD_INDEX"};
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

}  // namespace
