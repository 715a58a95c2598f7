// Profile jobs of the pocket strategy end to end: a 100 x 60 pocket with a
// round island of radius 10 at its centre, on a plate whose top is z 0,
// machined with a ball of radius 3 along the pocket cycle's rings (stepover
// 4, first ring 3.5 inside).  The geometry comes as kFY contours, or as a
// boundary file that becomes the pocket geometry.  Every cutting move lies
// on the plate, 3.5 or more inside the walls and outside the island, on a
// ring level; no move crosses another; the ball reaches the whole pocket
// inside the first ring.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <numbers>
#include <string>
#include <vector>

#include "base/messages/messages.h"
#include "base/number_format.h"
#include "formats/kfy/kfy_file.h"
#include "geometry/frame/working_frame.h"
#include "output/output_cycle.h"
#include "support/golden.h"
#include "support/pof_moves.h"
#include "support/subprocess.h"
#include "support/temp_dir.h"
#include "tessaro.h"

namespace {

using Point = tsupport::PofPoint;
using Piece = std::vector<Point>;
using tsupport::ProcessOptions;
using tsupport::ProcessResult;
using tsupport::TempDir;

constexpr double kBallRadius = 3.0;
constexpr double kStepover = 4.0;
constexpr double kOffset = 3.5;
constexpr double kTol = 2e-3;
// Corners of the boundary file's island polygon.
constexpr int kIslandCorners = 720;

// The box [-10, 110] x [-10, 70] x [-10, 0].
std::string plateStl() {
  const double x[2] = {-10, 110}, y[2] = {-10, 70}, z[2] = {-10, 0};
  const auto v = [&](int i, int j, int k) {
    return "vertex " + std::to_string(x[i]) + " " + std::to_string(y[j]) + " " +
           std::to_string(z[k]) + "\n";
  };
  const auto quad = [&](auto a, auto b, auto c, auto d) {
    return "facet normal 0 0 0\nouter loop\n" + a + b + c + "endloop\nendfacet\n" +
           "facet normal 0 0 0\nouter loop\n" + a + c + d + "endloop\nendfacet\n";
  };
  std::string s = "solid box\n";
  s += quad(v(0, 0, 1), v(1, 0, 1), v(1, 1, 1), v(0, 1, 1));  // top
  s += quad(v(0, 0, 0), v(0, 1, 0), v(1, 1, 0), v(1, 0, 0));  // bottom
  s += quad(v(0, 0, 0), v(1, 0, 0), v(1, 0, 1), v(0, 0, 1));
  s += quad(v(1, 0, 0), v(1, 1, 0), v(1, 1, 1), v(1, 0, 1));
  s += quad(v(1, 1, 0), v(0, 1, 0), v(0, 1, 1), v(1, 1, 1));
  s += quad(v(0, 1, 0), v(0, 0, 0), v(0, 0, 1), v(0, 1, 1));
  return s + "endsolid box\n";
}

// The rectangle in lines, the island in two half arcs.
std::string pocketKfy() {
  return std::string(kfyBanner) +
         "\nkFY-Version: 1.0\nGeometry\ntest\n"
         "oContour( )\n{\noL( x[0/100] y[0/0] )\noL( x[/100] y[/60] )\noL( x[/0] y[/60] )\n"
         "oL( x[/0] y[/0] )\n}\n"
         "oContour( )\n{\noA( o[+] x[60/40/50] y[30/30/30] )\noA( o[+] x[/60/50] y[/30/30] )\n}\n";
}

std::string point(double x, double y) {
  return "X" + numFixed(x, 6) + " Y" + numFixed(y, 6) + " Z0\n";
}

// The same pocket as boundaries: the island a polygon round the circle
// (its sides touch it, so the tool keeps its distance from the circle).
std::string pocketBnd() {
  std::string s = "**BND 1\n" + point(0, 0) + point(100, 0) + point(100, 60) + point(0, 60) +
                  point(0, 0) + "**END\n**BND 2\n";
  const double r = 10 / std::cos(std::numbers::pi / kIslandCorners);
  for (int k = 0; k <= kIslandCorners; ++k) {
    const double a = 2 * std::numbers::pi * k / kIslandCorners;
    s += point(50 + r * std::cos(a), 30 + r * std::sin(a));
  }
  return s + "**END\n";
}

struct PocketJob {
  bool fromBoundary = false;
  std::string extra;
};

std::string jobText(const PocketJob& job) {
  std::string text =
      "*APT out.pof\n*APPROX plate.stl\n*TMP_DIR tmp\n*FRTYP 1\n*FRRADIUS 3\n*HORIZUSTEL 4\n"
      "*OFFSET 3.5\n*VERTZUSTEL 100\n*LAUF 1\n*TIEF -1\n*SICHEBENE 50\n*SICHDIST 2\n"
      "*PRECISION 0.01\n*ZUSTELL_ART 1\n*BEARBEITRICHT 10\n";
  text += job.fromBoundary ? "*BOUNDARY pocket.bnd\n*IGNORE_PROFILE 1\n" : "*PROFIL geo.kfy\n";
  return text + job.extra;
}

void writeJob(const std::string& dir, const PocketJob& job) {
  EXPECT_TRUE(tsupport::writeFile(dir + "/plate.stl", plateStl()));
  EXPECT_TRUE(tsupport::writeFile(dir + "/geo.kfy", pocketKfy()));
  EXPECT_TRUE(tsupport::writeFile(dir + "/pocket.bnd", pocketBnd()));
  EXPECT_TRUE(tsupport::writeFile(dir + "/job.CFG", jobText(job)));
  std::filesystem::create_directory(dir + "/tmp");
}

ProcessResult runJob(const TempDir& dir, const PocketJob& job, const char* threads = "2") {
  writeJob(dir.path(), job);
  ProcessOptions options;
  options.workDir = dir.path();
  options.env = {std::string("TESSARO_LIBRARY=") + TESSARO_LIBRARY_PATH,
                 std::string("OMP_NUM_THREADS=") + threads};
  return tsupport::runProcess({TESSARO_HOST_PATH, "-Sjob.CFG"}, options);
}

double wallDistance(double x, double y) { return std::min({x, 100 - x, y, 60 - y}); }
double islandDistance(double x, double y) { return std::hypot(x - 50, y - 30) - 10; }
// Distance from the pocket's walls and island (negative outside the pocket).
double depthIn(double x, double y) { return std::min(wallDistance(x, y), islandDistance(x, y)); }

double segmentDistance(double x, double y, const Point& a, const Point& b) {
  const double dx = b.x - a.x, dy = b.y - a.y;
  const double len2 = dx * dx + dy * dy;
  const double t = len2 > 0 ? std::clamp(((x - a.x) * dx + (y - a.y) * dy) / len2, 0.0, 1.0) : 0;
  return std::hypot(x - a.x - t * dx, y - a.y - t * dy);
}

bool segmentsCross(const Point& a, const Point& b, const Point& c, const Point& d) {
  const auto side = [](const Point& p, const Point& q, const Point& r) {
    return (q.x - p.x) * (r.y - p.y) - (q.y - p.y) * (r.x - p.x);
  };
  const double d1 = side(c, d, a), d2 = side(c, d, b), d3 = side(a, b, c), d4 = side(a, b, d);
  return ((d1 > 1e-9 && d2 < -1e-9) || (d1 < -1e-9 && d2 > 1e-9)) &&
         ((d3 > 1e-9 && d4 < -1e-9) || (d3 < -1e-9 && d4 > 1e-9));
}

// True when v lies on a ring level: the offset plus a whole number of steps.
bool onLevel(double v, double step, double tol) {
  const double k = std::round((v - kOffset) / step);
  return k >= 0 && std::fabs(v - kOffset - k * step) <= tol;
}

// The pocket offsets its walls inwards and its island outwards in rings of
// one step (the stepover, or a little less so that the rings share the
// depth evenly): every point of the path lies on a level of the one or of
// the other, but for the small loops that cut what a wall's ring and the
// island's ring leave between them (the stepover is wider than the ball's
// radius), at most a tenth of the points.  The step that puts the points
// on a level, tried from the distances that several points share; 0 when
// there is none.
double ringStep(const std::vector<Point>& pts, double tol) {
  const auto mostOff = static_cast<std::ptrdiff_t>(pts.size() / 10);
  std::map<long, int> counts;
  for (const Point& p : pts) {
    ++counts[std::lround(wallDistance(p.x, p.y) * 100)];
    ++counts[std::lround(islandDistance(p.x, p.y) * 100)];
  }
  for (const auto& [key, n] : counts) {
    const double v = static_cast<double>(key) / 100;
    for (int k = 1; n >= 3 && k <= 8; ++k) {
      const double step = (v - kOffset) / k;
      if (step < kStepover / 2 || step > kStepover + 0.01) continue;
      if (std::count_if(pts.begin(), pts.end(), [&](const Point& p) {
            return !onLevel(wallDistance(p.x, p.y), step, tol) &&
                   !onLevel(islandDistance(p.x, p.y), step, tol);
          }) <= mostOff) {
        return step;
      }
    }
  }
  return 0;
}

// Every point of the cutting moves lies on the plate, the offset or more
// inside the walls and outside the island; tol is how far the geometry may
// stand off the round island.  The points.
std::vector<Point> expectClearOfWalls(const std::vector<Piece>& pieces, double tol) {
  EXPECT_FALSE(pieces.empty());
  std::vector<Point> pts;
  for (const Piece& piece : pieces) {
    for (const Point& p : piece) {
      EXPECT_NEAR(p.z, kBallRadius, kTol);  // the ball's centre on the plate
      EXPECT_GE(wallDistance(p.x, p.y), kOffset - kTol) << p.x << " " << p.y;
      EXPECT_GE(islandDistance(p.x, p.y), kOffset - tol) << p.x << " " << p.y;
      pts.push_back(p);
    }
  }
  return pts;
}

// The checks of one run's cutting moves (the file's comment lists them).
void expectPocketRings(const std::vector<Piece>& pieces, double tol) {
  ASSERT_FALSE(pieces.empty());
  const std::vector<Point> pts = expectClearOfWalls(pieces, tol);
  // The rings lie on the levels, the outermost at the offset, neighbours at
  // most a stepover apart, the innermost within a stepover of the pocket's
  // deepest point.
  const double step = ringStep(pts, 0.01 + tol);
  ASSERT_GT(step, 0.0);
  double innermost = 0;
  for (const Point& p : pts) innermost = std::max(innermost, depthIn(p.x, p.y));
  double deepest = 0;
  for (double x = 0; x <= 100; x += 0.25) {
    for (double y = 0; y <= 60; y += 0.25) deepest = std::max(deepest, depthIn(x, y));
  }
  EXPECT_LE(deepest - innermost, kStepover);

  // No move of the path crosses another.
  std::vector<std::pair<Point, Point>> moves;
  for (const Piece& piece : pieces) {
    for (std::size_t k = 1; k < piece.size(); ++k) moves.emplace_back(piece[k - 1], piece[k]);
  }
  int crossings = 0;
  for (std::size_t i = 0; i < moves.size(); ++i) {
    for (std::size_t j = i + 2; j < moves.size(); ++j) {
      crossings += segmentsCross(moves[i].first, moves[i].second, moves[j].first, moves[j].second);
    }
  }
  EXPECT_EQ(crossings, 0);

  // The ball reaches every point of the pocket inside the first ring (the
  // rings' corners are rounded, and the narrow strip between the innermost
  // wall ring and island ring is cut along one of them, so a point may lie
  // more than half a step from the path); the area no ball position
  // reaches is printed.
  constexpr double kGrid = 0.5;
  double uncut = 0;
  int farther = 0;
  double farthest = 0;
  for (double x = kGrid / 2; x < 100; x += kGrid) {
    for (double y = kGrid / 2; y < 60; y += kGrid) {
      const double d = depthIn(x, y);
      if (d <= 0) continue;
      double near = 1e300;
      for (const auto& [a, b] : moves) near = std::min(near, segmentDistance(x, y, a, b));
      if (near > kBallRadius) uncut += kGrid * kGrid;
      if (d < kOffset) continue;
      farther += near > kBallRadius;
      farthest = std::max(farthest, near);
    }
  }
  EXPECT_EQ(farther, 0);
  std::printf("step %.4f, uncut area %.2f mm2 of %.2f, farthest inside the first ring %.3f\n", step,
              uncut, 6000 - 100 * std::numbers::pi, farthest);
}

TEST(PocketStrategyJob, RingsClearThePocketAtTheOffsetAroundTheIsland) {
  for (const bool fromBoundary : {false, true}) {
    TempDir dir;
    const ProcessResult r = runJob(dir, {fromBoundary, ""});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("note 853"), std::string::npos) << r.err;
    const double tol = fromBoundary ? 1e-3 : kTol;
    expectPocketRings(tsupport::pofCuttingPieces(tsupport::readFile(dir.file("out.pof"))), tol);
    // Nothing of the run stays in its temporary directory.
    EXPECT_TRUE(std::filesystem::is_empty(dir.file("tmp")));
  }
}

TEST(PocketStrategyJob, OneAndEightThreadsWriteTheSamePof) {
  std::string first;
  for (const char* threads : {"1", "8"}) {
    TempDir dir;
    const ProcessResult r = runJob(dir, {}, threads);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string pof = tsupport::stablePof(tsupport::readFile(dir.file("out.pof")));
    ASSERT_FALSE(tsupport::pofCuttingPieces(pof).empty());
    if (first.empty()) {
      first = pof;
    } else {
      EXPECT_TRUE(pof == first);
    }
  }
}

TEST(PocketStrategyJob, TwoRunsInOneProcessWriteTheSamePof) {
  tsupport::ScopedWorkDir dir;
  writeJob(dir.path(), {});
  char arg[] = "-Sjob.CFG";
  char* argv[] = {arg};
  std::string runs[2];
  for (std::string& run : runs) {
    ASSERT_EQ(qzCSexecCycle(nullptr, 1, argv, nullptr), 1);
    EXPECT_EQ(qzCSgetSignal(nullptr), 0);
    run = tsupport::stablePof(tsupport::readFile("out.pof"));
    std::filesystem::remove("out.pof");
  }
  msgSetLevel(nullptr, kMsgDefaultLevel);
  numSetPrecision(kNumDefaultPrecision);
  frameReset();
  outSetContext(nullptr);
  cycSetBreakHook(nullptr);
  EXPECT_FALSE(tsupport::pofCuttingPieces(runs[0]).empty());
  EXPECT_TRUE(runs[0] == runs[1]);
}

struct FailureRow {
  const char* name;
  PocketJob job;
  std::vector<std::string> messages;
  std::string badKfy;              // body of the geometry "bad.kfy", when not empty
  std::vector<std::string> texts;  // in the messages too
  bool kfyHeader = true;           // "bad.kfy" starts with the kFY header lines
};

class PocketStrategyFailure : public ::testing::TestWithParam<FailureRow> {};

// A pocket run that fails ends the job with its messages; the driver then
// has no guide curve (310).
TEST_P(PocketStrategyFailure, EndsWithItsMessagesAndAFailedStatus) {
  const FailureRow& row = GetParam();
  TempDir dir;
  if (!row.badKfy.empty()) {
    const std::string header =
        row.kfyHeader ? std::string(kfyBanner) + "\nkFY-Version: 1.0\nGeometry\ntest\n" : "";
    ASSERT_TRUE(tsupport::writeFile(dir.file("bad.kfy"), header + row.badKfy));
  }
  const ProcessResult r = runJob(dir, row.job);
  EXPECT_EQ(r.exitCode, 1) << r.err;
  std::size_t at = 0;
  for (const std::string& m : row.messages) {
    const std::size_t found = r.err.find(" " + m + ":", at);
    EXPECT_NE(found, std::string::npos) << m << "\n" << r.err;
    if (found != std::string::npos) at = found;
  }
  EXPECT_EQ(r.err.find("853"), std::string::npos) << r.err;
  for (const std::string& t : row.texts)
    EXPECT_NE(r.err.find(t), std::string::npos) << t << "\n" << r.err;
  // The pocket run's own files are gone after the run: no message names them.
  EXPECT_EQ(r.err.find("tmp.pof"), std::string::npos) << r.err;
  EXPECT_TRUE(tsupport::pofCuttingPieces(tsupport::readFile(dir.file("out.pof"))).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Jobs, PocketStrategyFailure,
    ::testing::Values(
        FailureRow{
            "missing_geometry", {false, "*PROFIL none.kfy\n"}, {"851", "852", "310"}, "", {}},
        // The pocket cycle's own reason comes before
        // 852, naming what it refused.
        FailureRow{"unreadable_geometry",
                   {false, "*PROFIL none.kfy\n"},
                   {"851", "1006", "852", "310"},
                   "",
                   {"none.kfy"}},
        // A geometry file that exists but is of another kind is named as
        // such, not as one that cannot be opened.
        FailureRow{"geometry_of_another_kind",
                   {false, "*PROFIL bad.kfy\n"},
                   {"851", "1007", "852", "310"},
                   "solid part\nfacet normal 0 0 1\nendfacet\nendsolid part\n",
                   {"bad.kfy"},
                   false},
        FailureRow{"nan_coordinate",
                   {false, "*PROFIL bad.kfy\n"},
                   {"851", "1107", "852", "310"},
                   "oContour( )\n{\noL( x[0/100] y[0/0] )\n"
                   "oL( x[/nan] y[/60] )\noL( x[/0] y[/60] )\n"
                   "oL( x[/0] y[/0] )\n}\n",
                   {"bad.kfy: x nan"}},
        FailureRow{"open_contour",
                   {false, "*PROFIL bad.kfy\n"},
                   {"851", "1102", "852", "310"},
                   "oContour( )\n{\noL( x[0/100] y[0/0] )\n"
                   "oL( x[/100] y[/60] )\noL( x[/0] y[/60] )\n}\n",
                   {}}),
    [](const auto& info) { return std::string(info.param.name); });

// A pocket whose first ring would lie beyond its middle gives no guide
// curve: the pocket's own reason, then 854, which names no file of the run's
// own, and a failed job.  The pocket's geometry file is not read again as a
// profile, which would report it damaged.
TEST(PocketStrategyJob, APocketWithoutRingsFailsNamingNoFileOfItsOwn) {
  TempDir dir;
  const ProcessResult r = runJob(dir, {false, "*OFFSET 40\n"});
  EXPECT_EQ(r.exitCode, 1) << r.err;
  const std::size_t reason = r.err.find(" 1507:");
  const std::size_t none = r.err.find("error 854: the pocket rings give no guide curve\n");
  EXPECT_NE(reason, std::string::npos) << r.err;
  EXPECT_NE(none, std::string::npos) << r.err;
  EXPECT_LT(reason, none) << r.err;
  EXPECT_EQ(r.err.find("tmp.pof"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("error 346"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("no profile in it"), std::string::npos) << r.err;
}

// The pocket settings of the job: rounded ring corners (the pocket's rings,
// and with *FILLET_CORNERS its first ring too, the material they leave
// between them cut as rings of its own), tangent arcs between the rings
// (*INFEED_RADIUS) and rings without their reduction to arcs and lines
// (*POCKET_REDUCE 0).  Every cutting move keeps the offset from the walls
// and the island; the rings of the plain settings also keep their levels,
// at most a stepover apart.
TEST(PocketStrategyJob, PocketSettingsKeepTheOffset) {
  struct Row {
    const char* name;
    const char* keys;
    bool rings;    // the rings keep their levels
    bool differs;  // the path differs from the plain settings' path
  };
  const Row rows[] = {
      {"fillets", "*FILLET_RADIUS 1\n*FILLET_CORNERS 0\n", false, true},
      {"fillets at the first ring", "*FILLET_RADIUS 1\n*FILLET_CORNERS 1\n", false, true},
      {"tangent links", "*INFEED_RADIUS 1\n", false, true},
      // Rings of so few elements are not reduced: the same path.
      {"no reduction", "*POCKET_REDUCE 0\n", true, false},
  };
  TempDir plainDir;
  ASSERT_EQ(runJob(plainDir, {false, ""}).exitCode, 0);
  const std::vector<Piece> plain =
      tsupport::pofCuttingPieces(tsupport::readFile(plainDir.file("out.pof")));
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir dir;
    const ProcessResult r = runJob(dir, {false, row.keys});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::vector<Piece> pieces =
        tsupport::pofCuttingPieces(tsupport::readFile(dir.file("out.pof")));
    // The setting reached the pocket: its path differs from the plain one.
    const auto samePath = [&] {
      if (pieces.size() != plain.size()) return false;
      for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (pieces[i].size() != plain[i].size()) return false;
        for (std::size_t k = 0; k < pieces[i].size(); ++k) {
          const Point &a = pieces[i][k], &b = plain[i][k];
          if (a.x != b.x || a.y != b.y || a.z != b.z) return false;
        }
      }
      return true;
    };
    EXPECT_EQ(samePath(), !row.differs);
    if (row.rings) {
      expectPocketRings(pieces, kTol);
    } else {
      expectClearOfWalls(pieces, kTol);
    }
  }
}

// However fine the arcs are to be flattened, the job ends (the job's
// preparation takes the chord accuracy from the precision, and corrects a
// precision of 0 to its least, message 514).
TEST(PocketStrategyJob, AZeroChordAccuracyStillEnds) {
  TempDir dir;
  const ProcessResult r = runJob(dir, {false, "*STEP_MIN 0\n*PRECISION 0\n"});
  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find("warning 514"), std::string::npos) << r.err;
  expectPocketRings(tsupport::pofCuttingPieces(tsupport::readFile(dir.file("out.pof"))), kTol);
}

}  // namespace
