// Profile finishing jobs run end to end through the host program: a job
// file, a model, a boundary, and the POF file the run writes.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "formats/kfy/kfy_file.h"
#include "model/collision/tool_axis_collision.h"
#include "support/golden.h"
#include "support/host_status.h"
#include "support/pof_moves.h"
#include "support/subprocess.h"
#include "support/temp_dir.h"
#include "support/test_models.h"

namespace {

using tsupport::ProcessOptions;
using tsupport::ProcessResult;
using tsupport::TempDir;

ProcessOptions hostOptions(const TempDir& dir, std::vector<std::string> env = {}) {
  ProcessOptions options;
  options.workDir = dir.path();
  options.env = std::move(env);
  options.env.push_back(std::string("TESSARO_LIBRARY=") + TESSARO_LIBRARY_PATH);
  return options;
}

ProcessResult runJob(const TempDir& dir, std::vector<std::string> env = {}) {
  return tsupport::runProcess({TESSARO_HOST_PATH, "-Sjob.CFG"}, hostOptions(dir, std::move(env)));
}

// The roof of the example under a ball of radius 3: standard X
// lines (along x), stepover 5, zigzag, one level, the BND square
// (5,5)-(35,35); temporary files go to tmp/.
std::string roofJob(const std::string& extra = "") {
  return "*APT out.pof\n*APPROX roof.stl\n*BOUNDARY square.bnd\n*TMP_DIR tmp\n"
         "*FRTYP 1\n*FRRADIUS 3\n*HORIZUSTEL 5\n*VERTZUSTEL 100\n*BEARBEITRICHT 2\n"
         "*LAUF 2\n*TIEF -1\n*SICHEBENE 50\n*SICHDIST 2\n*PRECISION 0.01\n*ZUSTELL_ART 1\n" +
         extra;
}

void writeRoofFiles(const TempDir& dir, const std::string& job) {
  ASSERT_TRUE(tsupport::writeFile(dir.file("roof.stl"), testmodels::roofStl()));
  ASSERT_TRUE(tsupport::writeFile(dir.file("square.bnd"),
                                  "**BND 1\nX5 Y5 Z0\nX35 Y5 Z0\nX35 Y35 Z0\nX5 Y35 Z0\n**END\n"));
  ASSERT_TRUE(tsupport::writeFile(dir.file("job.CFG"), job));
  std::filesystem::create_directory(dir.file("tmp"));
}

using Point = tsupport::PofPoint;
using tsupport::pofCuttingPieces;
using tsupport::pofReadAxes;

// Height of the centre of a ball of radius r over the roof: on a facet, or
// on the ridge.
double roofCentreZ(double x, double r) {
  const double a = std::atan(0.5);
  const double d = std::fabs(x - 20);
  return d >= r * std::sin(a) ? 10 - 0.5 * d + r / std::cos(a) : 10 + std::sqrt(r * r - d * d);
}

bool emptyDirectory(const std::string& path) {
  return std::filesystem::is_directory(path) && std::filesystem::is_empty(path);
}

// Radii below 2 and below 1 make the run work in units scaled by 2 and 25:
// the moves come out in the job's units all the same.
TEST(ProfileJob, RoofCutsInsideTheBoundaryOnTheBallCentreHeightInAlternatingDirections) {
  for (const double r : {3.0, 1.5, 0.5}) {
    TempDir dir;
    writeRoofFiles(dir, roofJob("*FRRADIUS " + std::to_string(r) + "\n"));
    const ProcessResult result = runJob(dir);
    ASSERT_EQ(result.exitCode, kStatusDone) << result.err;
    const std::vector<std::vector<Point>> pieces =
        pofCuttingPieces(tsupport::readFile(dir.file("out.pof")));
    ASSERT_EQ(pieces.size(), 7u) << r;  // y = 35, 30, ..., 5
    for (size_t k = 0; k < pieces.size(); ++k) {
      const std::vector<Point>& piece = pieces[k];
      ASSERT_GE(piece.size(), 2u);
      for (const Point& p : piece) {
        EXPECT_GE(p.x, 5 - 1e-4) << r;
        EXPECT_LE(p.x, 35 + 1e-4) << r;
        EXPECT_NEAR(p.y, 35 - 5.0 * k, 1e-4) << r;
        EXPECT_NEAR(p.z, roofCentreZ(p.x, r), 0.01) << "r " << r << " x " << p.x;
      }
      // Zigzag: every line runs the other way than the one before.
      const double dir0 = piece.back().x - piece.front().x;
      EXPECT_GT(std::fabs(dir0), 29.0) << r;
      if (k > 0) {
        const double before = pieces[k - 1].back().x - pieces[k - 1].front().x;
        EXPECT_LT(dir0 * before, 0) << r << " " << k;
      }
    }
    EXPECT_TRUE(emptyDirectory(dir.file("tmp"))) << r;
  }
}

TEST(ProfileJob, OutputIsTheSameForAnyThreadCountAndSpillSetting) {
  std::string first;
  for (const char* threads : {"1", "2", "8"}) {
    for (const char* spill : {"0", "1", "5000"}) {
      TempDir dir;
      writeRoofFiles(dir, roofJob("*HORIZUSTEL 0.5\n*PATH_CASH_CT " + std::string(spill) + "\n"));
      const ProcessResult r = runJob(dir, {std::string("OMP_NUM_THREADS=") + threads});
      ASSERT_EQ(r.exitCode, kStatusDone) << r.err;
      // The settings echo names the spill setting; everything else must agree.
      std::string pof = tsupport::stablePof(tsupport::readFile(dir.file("out.pof")));
      const std::string echo = "1: cfg(*PATH_CASH_CT " + std::string(spill) + ")\n";
      ASSERT_NE(pof.find(echo), std::string::npos);
      pof.erase(pof.find(echo), echo.size());
      ASSERT_GT(pofCuttingPieces(pof).size(), 50u);
      if (first.empty()) first = pof;
      EXPECT_TRUE(pof == first) << threads << " threads, spill " << spill;
      EXPECT_TRUE(emptyDirectory(dir.file("tmp"))) << threads << " threads, spill " << spill;
    }
  }
}

// The links of a level go out one after another, the tool dropped along
// each of them by the output's team: the POF is that of one thread, with
// the paths joined across the surface (zigzag, a shorter stepover for more
// links, and smooth link curves) and over the retract plane (one way).
struct LinkTeamCase {
  const char* name;
  const char* threads;
  const char* keys;
};

class LinkOutputTeam : public testing::TestWithParam<LinkTeamCase> {};

// The POF of the roof job with the keys added at 1 thread (pof[0]) and at
// the case's thread count (pof[1]).
void roofPofOfThreads(const LinkTeamCase& c, std::string pof[2]) {
  for (int k = 0; k < 2; ++k) {
    TempDir dir;
    writeRoofFiles(dir, roofJob(c.keys));
    const ProcessResult r =
        runJob(dir, {std::string("OMP_NUM_THREADS=") + (k == 0 ? "1" : c.threads)});
    ASSERT_EQ(r.exitCode, kStatusDone) << r.err;
    pof[k] = tsupport::stablePof(tsupport::readFile(dir.file("out.pof")));
  }
}

TEST_P(LinkOutputTeam, MovesAreThoseOfOneThread) {
  const LinkTeamCase& c = GetParam();
  std::string pof[2];
  ASSERT_NO_FATAL_FAILURE(roofPofOfThreads(c, pof));
  ASSERT_GT(pofCuttingPieces(pof[0]).size(), 10u);
  EXPECT_TRUE(pof[1] == pof[0]) << c.threads << " threads";
}

INSTANTIATE_TEST_SUITE_P(
    Teams, LinkOutputTeam,
    testing::Values(LinkTeamCase{"ZigzagThreeThreads", "3", "*HORIZUSTEL 2\n"},
                    LinkTeamCase{"ZigzagEightThreads", "8", "*HORIZUSTEL 2\n"},
                    LinkTeamCase{"FineStepoverEightThreads", "8", "*HORIZUSTEL 0.2\n"},
                    LinkTeamCase{"SmoothLinksEightThreads", "8",
                                 "*HORIZUSTEL 2\n*CONNECT_SMOOTH 1\n"},
                    LinkTeamCase{"OneWayEightThreads", "8", "*HORIZUSTEL 2\n*LAUF 1\n"}),
    [](const testing::TestParamInfo<LinkTeamCase>& info) { return std::string(info.param.name); });

// A level of fewer lines than threads gives every thread work: each line's
// thread shares its drop's samples and its holder check's points as tasks
// with the threads that have no line.  The POF is that of one thread.
class LevelFewLinesTeam : public testing::TestWithParam<LinkTeamCase> {};

TEST_P(LevelFewLinesTeam, MovesAreThoseOfOneThread) {
  const LinkTeamCase& c = GetParam();
  std::string pof[2];
  ASSERT_NO_FATAL_FAILURE(roofPofOfThreads(c, pof));
  ASSERT_GE(pofCuttingPieces(pof[0]).size(), 2u);
  EXPECT_TRUE(pof[1] == pof[0]) << c.threads << " threads";
}

INSTANTIATE_TEST_SUITE_P(
    Teams, LevelFewLinesTeam,
    testing::Values(LinkTeamCase{"ThreeLinesEightThreads", "8", "*HORIZUSTEL 15\n"},
                    LinkTeamCase{"TwoLinesFiveThreads", "5", "*HORIZUSTEL 40\n"},
                    LinkTeamCase{"ThreeLinesEightThreadsFinePrecision", "8",
                                 "*HORIZUSTEL 15\n*PRECISION 0.001\n"},
                    LinkTeamCase{"ThreeLinesEightThreadsHolderCheck", "8",
                                 "*HORIZUSTEL 15\n*TOTAL_TOOL_LENGTH 40\n*LENGTH1 30\n"
                                 "*DIAMETER1 20\n*LENGTH2 0\n*DIAMETER2 20\n"
                                 "*HOLDCHECK_MODE 0\n*HOLDCHECK 1\n"}),
    [](const testing::TestParamInfo<LinkTeamCase>& info) { return std::string(info.param.name); });

// A block 30..60 x 20..50, 15 high, on a plate 100 x 80 (the part), with
// the block's surfaces as the 3DF file whose automatic boundaries the job
// asks for (*USE_PBOUND mode) from the stand-in boundary library.
void writeBlockJob(const TempDir& dir, int mode) {
  std::vector<Tri> part = testmodels::box({0, 0, -1}, {100, 80, 0});
  const std::vector<Tri> block = testmodels::box({30, 20, 0}, {60, 50, 15});
  part.insert(part.end(), block.begin(), block.end());
  ASSERT_TRUE(testmodels::writeBinaryStl(dir.file("part.stl"), part));
  ASSERT_TRUE(tsupport::writeFile(dir.file("block.3df"), testmodels::poly3dfText(block)));
  ASSERT_TRUE(tsupport::writeFile(
      dir.file("job.CFG"),
      "*APT out.pof\n*APPROX part.stl\n*TMP_DIR tmp\n*FRTYP 1\n*FRRADIUS 3\n*HORIZUSTEL 2\n"
      "*VERTZUSTEL 100\n*BEARBEITRICHT 2\n*LAUF 2\n*SICHEBENE 50\n*SICHDIST 2\n"
      "*PRECISION 0.01\n*ZUSTELL_ART 1\n*OBERFL 20\n*TIEF -1\n*BOTTOM_OK 1\n"
      "*BOUND_STRATEGY 1\n*MILL_3DF block.3df\n*DLL_DIR " TESSARO_BINARY_DIR
      "/lib/boundary_library\n*USE_PBOUND " +
          std::to_string(mode) + "\n"));
  std::filesystem::create_directory(dir.file("tmp"));
}

// Offset boundaries (the outline grown by the tool radius and 0.01),
// outline boundaries with walls (the cut ends within the tool's reach of
// the outline: a depth of twice the precision) and z-boundaries (the
// outline grown by the radius and 1): every cutting move stays inside, the
// run sends its generation messages, and the output is the same for any
// number of threads.
TEST(ProfileJob, AutomaticBoundariesKeepTheCutAroundTheOutlinedBlock) {
  const struct {
    int mode;
    double grown;  // how far the cut may reach beyond the block
    bool messages;
  } rows[] = {
      {1, 3.01, true},
      {2, std::sqrt(0.02 * 6.02), true},
      {3, 4, false},
  };
  const double slack = 0.3;  // the outline step and its smoothing
  for (const auto& row : rows) {
    std::string first;
    for (const char* threads : {"1", "8"}) {
      TempDir dir;
      writeBlockJob(dir, row.mode);
      const ProcessResult r = runJob(dir, {std::string("OMP_NUM_THREADS=") + threads});
      ASSERT_EQ(r.exitCode, kStatusDone) << row.mode << r.err;
      EXPECT_EQ(r.err.find("note 875:") != std::string::npos, row.messages) << row.mode;
      EXPECT_EQ(r.err.find("note 5007: boundaries generated: 1") != std::string::npos, row.messages)
          << row.mode;
      const std::string pof = tsupport::stablePof(tsupport::readFile(dir.file("out.pof")));
      const std::vector<std::vector<Point>> pieces = pofCuttingPieces(pof);
      ASSERT_GT(pieces.size(), 5u) << row.mode;
      bool onTop = false;
      for (const std::vector<Point>& piece : pieces) {
        for (size_t k = 1; k < piece.size(); ++k) {
          const Point& p = piece[k];
          EXPECT_GE(p.x, 30 - row.grown - slack) << row.mode;
          EXPECT_LE(p.x, 60 + row.grown + slack) << row.mode;
          EXPECT_GE(p.y, 20 - row.grown - slack) << row.mode;
          EXPECT_LE(p.y, 50 + row.grown + slack) << row.mode;
          if (std::fabs(p.z - 18) < 1e-3) onTop = true;
        }
      }
      EXPECT_TRUE(onTop) << row.mode;
      if (first.empty()) first = pof;
      EXPECT_TRUE(pof == first) << row.mode << ", " << threads << " threads";
      EXPECT_TRUE(emptyDirectory(dir.file("tmp"))) << row.mode;
    }
  }
}

// A part flat at z 0 up to x 20, rising with slope 2 to z 20 at x 30 and
// flat beyond, over [0, 50] x [0, 40]; the job machines the square
// (5, 5) - (45, 35) with lines along Y, then crosses them with lines along X
// where the first lines lie too far apart: on the ramp only, each kept to
// its steep part and two stepovers beyond; the same output for 1 and 8
// threads.
TEST(ProfileJob, CrossOptimisationMachinesTheSecondPassOnlyWhereThePartIsSteep) {
  std::string first;
  for (const char* threads : {"1", "8"}) {
    TempDir dir;
    const auto ramp = [](double x, double) { return x < 20 ? 0 : x < 30 ? 2 * (x - 20) : 20; };
    ASSERT_TRUE(testmodels::writeBinaryStl(dir.file("ramp.stl"),
                                           testmodels::heightField(ramp, 0, 50, 0, 40, 100, 40)));
    ASSERT_TRUE(tsupport::writeFile(
        dir.file("square.bnd"), "**BND 1\nX5 Y5 Z0\nX45 Y5 Z0\nX45 Y35 Z0\nX5 Y35 Z0\n**END\n"));
    ASSERT_TRUE(tsupport::writeFile(
        dir.file("job.CFG"),
        "*APT out.pof\n*APPROX ramp.stl\n*BOUNDARY square.bnd\n*TMP_DIR tmp\n*FRTYP 1\n"
        "*FRRADIUS 3\n*HORIZUSTEL 1\n*VERTZUSTEL 100\n*BEARBEITRICHT 1\n*LAUF 2\n"
        "*SICHEBENE 50\n*SICHDIST 2\n*PRECISION 0.01\n*ZUSTELL_ART 1\n*OBERFL 25\n*TIEF -1\n"
        "*CROSS_OPTI 1\n"));
    std::filesystem::create_directory(dir.file("tmp"));
    const ProcessResult r = runJob(dir, {std::string("OMP_NUM_THREADS=") + threads});
    ASSERT_EQ(r.exitCode, kStatusDone) << r.err;
    EXPECT_NE(r.err.find("note 877:"), std::string::npos);
    const std::string pof = tsupport::stablePof(tsupport::readFile(dir.file("out.pof")));
    if (first.empty()) first = pof;
    EXPECT_TRUE(pof == first) << threads << " threads";
    int firstPass = 0, secondPass = 0;
    double firstFrom = 1e9, firstTo = -1e9;
    for (const std::vector<Point>& piece : pofCuttingPieces(pof)) {
      if (piece.size() < 3) continue;
      const bool alongY = std::fabs(piece[1].x - piece.back().x) < 1e-6;
      (alongY ? firstPass : secondPass) += 1;
      for (size_t k = 1; k < piece.size(); ++k) {
        if (alongY) {
          firstFrom = std::min(firstFrom, piece[k].x);
          firstTo = std::max(firstTo, piece[k].x);
          continue;
        }
        // The ball's centre is steep from about x 18.7 to x 28.7.
        EXPECT_GT(piece[k].x, 15.5);
        EXPECT_LT(piece[k].x, 32.0);
      }
    }
    EXPECT_GT(firstPass, 30);
    EXPECT_GT(secondPass, 20);
    EXPECT_LT(firstFrom, 6);
    EXPECT_GT(firstTo, 44);
    EXPECT_TRUE(emptyDirectory(dir.file("tmp")));
  }
}

// Slope mode on a hemisphere of radius 20 on a plate under a ball of radius
// 3, the range 30 to 85 degrees, inside the square (-35, -35) - (35, 35)
// (downward climbing: a slope job that climbs freely sorts its paths and
// makes no slope boundaries): the slope boundaries hold the ring where
// the ball's centre lies between (20 + 3) sin 30 = 11.5 and 23 from the
// axis (grown by 1.1 cells of one stepover when read back), and every
// cutting move lies in that ring; the same output for 1 and 8 threads.
TEST(ProfileJob, SlopeModeMachinesTheSteepRingOfAHemisphere) {
  std::string first;
  for (const char* threads : {"1", "8"}) {
    TempDir dir;
    ASSERT_TRUE(testmodels::writeBinaryStl(dir.file("dome.stl"),
                                           testmodels::hemisphereOnPlate(20, 24, 64, 40, 8)));
    ASSERT_TRUE(tsupport::writeFile(
        dir.file("job.CFG"),
        "*APT out.pof\n*APPROX dome.stl\n*TMP_DIR tmp\n*FRTYP 1\n*FRRADIUS 3\n"
        "*HORIZUSTEL 1\n*VERTZUSTEL 100\n*BEARBEITRICHT 2\n*LAUF 2\n*SICHEBENE 50\n"
        "*SICHDIST 2\n*PRECISION 0.01\n*ZUSTELL_ART 1\n*OBERFL 25\n*TIEF -1\n"
        "*SLOPE_MODE 1\n*SLOPE_ANGLE 85\n*SLOPE_FLAT_ANGLE 30\n*AUFSTIEG 3\n"
        "*BOUNDARY square.bnd\n"));
    ASSERT_TRUE(tsupport::writeFile(
        dir.file("square.bnd"),
        "**BND 1\nX-35 Y-35 Z0\nX35 Y-35 Z0\nX35 Y35 Z0\nX-35 Y35 Z0\n**END\n"));
    std::filesystem::create_directory(dir.file("tmp"));
    const ProcessResult r = runJob(dir, {std::string("OMP_NUM_THREADS=") + threads});
    ASSERT_EQ(r.exitCode, kStatusDone) << r.err;
    EXPECT_NE(r.err.find("note 822:"), std::string::npos);
    const std::string pof = tsupport::stablePof(tsupport::readFile(dir.file("out.pof")));
    const std::vector<std::vector<Point>> pieces = pofCuttingPieces(pof);
    ASSERT_GT(pieces.size(), 20u);
    for (const std::vector<Point>& piece : pieces) {
      for (size_t k = 1; k < piece.size(); ++k) {
        const double radius = std::hypot(piece[k].x, piece[k].y);
        EXPECT_GT(radius, 11.5 - 2.2) << piece[k].x << " " << piece[k].y;
        EXPECT_LT(radius, 23 + 2.2) << piece[k].x << " " << piece[k].y;
      }
    }
    if (first.empty()) first = pof;
    EXPECT_TRUE(pof == first) << threads << " threads";
    EXPECT_TRUE(emptyDirectory(dir.file("tmp")));
  }
}

// The roof job as PCF settings: the boundary square comes as a kFY
// geometry file; the depth reaches from the surface 20 down to -1.
void writeRoofPcfFiles(const TempDir& dir) {
  writeRoofFiles(dir, "");
  std::filesystem::remove(dir.file("job.CFG"));
  ASSERT_TRUE(tsupport::writeFile(
      dir.file("geo.kfy"),
      std::string(kfyBanner) +
          "\nkFY-Version: 1.0\nGeometry\nsquare\noContour( )\n{\nv3Dtype(boundary)\n"
          "oL( x[5/35] y[5/5] z[0/0] )\noL( x[/35] y[/35] )\noL( x[/5] y[/35] )\n"
          "oL( x[/5] y[/5] )\n}\n"));
  ASSERT_TRUE(tsupport::writeFile(
      dir.file("job.pcf"),
      "pofFilename := out.pof\npolySource := roof.stl\ngeoSource := geo.kfy\ntempDirectory := tmp\n"
      "toolType := ballMill\ntoolDiameter := 6\ncornerRadius := 3\ninfeedLength := 5\n"
      "infeedDepth := 100\nsurface := 20\ndepth := 21\nclearancePlane := 50\n"
      "clearanceDistance := 2\nmachiningTolerance := 0.01\nstrategy := standardX\n"
      // The macro and link values of a job file that names none of them.
      "approachLength := 3\nleavingLength := 3\njumpStepDistance := 10\n"
      "circularMacroSegmentAngle := 10\ncircularMacroDirection := 45\n"));
}

// A PCF job names no longest output line: the run keeps the default and
// cuts the same roof as the job file does.
TEST(ProfileJob, PcfSettingsCutTheSameRoofAsTheJobFile) {
  TempDir cfg;
  writeRoofFiles(cfg, roofJob());
  const ProcessResult byCfg = runJob(cfg);
  ASSERT_EQ(byCfg.exitCode, kStatusDone) << byCfg.err;
  TempDir pcf;
  writeRoofPcfFiles(pcf);
  const ProcessResult byPcf = tsupport::runProcess({TESSARO_HOST_PATH, "-Sjob"}, hostOptions(pcf));
  ASSERT_EQ(byPcf.exitCode, kStatusDone) << byPcf.err;
  const auto a = pofCuttingPieces(tsupport::readFile(cfg.file("out.pof")));
  const auto b = pofCuttingPieces(tsupport::readFile(pcf.file("out.pof")));
  ASSERT_EQ(a.size(), 7u);
  ASSERT_EQ(b.size(), a.size()) << byPcf.err;
  for (size_t k = 0; k < a.size(); ++k) {
    ASSERT_EQ(b[k].size(), a[k].size()) << k;
    for (size_t i = 1; i < a[k].size(); ++i) {
      EXPECT_NEAR(b[k][i].x, a[k][i].x, 1e-6) << k << " " << i;
      EXPECT_NEAR(b[k][i].y, a[k][i].y, 1e-6) << k << " " << i;
      EXPECT_NEAR(b[k][i].z, a[k][i].z, 1e-6) << k << " " << i;
    }
  }
  EXPECT_TRUE(emptyDirectory(pcf.file("tmp")));
}

// Distance in x and y from p to the rectangle [x0, x1] x [y0, y1].
double distanceToRect(const Point& p, double x0, double x1, double y0, double y1) {
  const double dx = std::max({x0 - p.x, 0.0, p.x - x1});
  const double dy = std::max({y0 - p.y, 0.0, p.y - y1});
  return std::hypot(dx, dy);
}

// A pillar 50 high in the middle of a plate, machined in lines along x
// 10 apart with a ball of radius 3 that sticks out of a holder of diameter
// 40 by 10 only.  Without the holder check the ball climbs the pillar; with
// it the cut stops before the holder comes within its radius of the pillar,
// and the run fails saying why.
TEST(ProfileJob, HolderCheckStopsTheCutBeforeTheHolderHitsThePillar) {
  std::vector<Tri> part =
      testmodels::heightField([](double, double) { return 0.0; }, 0, 100, 0, 100, 4, 4);
  const std::vector<Tri> pillar = testmodels::box({45, 45, 0}, {55, 55, 50});
  part.insert(part.end(), pillar.begin(), pillar.end());
  const std::string job =
      "*APT out.pof\n*APPROX pillar.stl\n*TMP_DIR tmp\n*FRTYP 1\n*FRRADIUS 3\n"
      "*HORIZUSTEL 10\n*VERTZUSTEL 100\n*BEARBEITRICHT 2\n*LAUF 1\n*TIEF -1\n"
      "*SICHEBENE 80\n*PRECISION 0.01\n*ZUSTELL_ART 1\n*TOTAL_TOOL_LENGTH 10\n"
      "*LENGTH1 30\n*DIAMETER1 40\n*LENGTH2 0\n*DIAMETER2 40\n*HOLDCHECK_MODE 0\n";
  for (const int check : {0, 1}) {
    TempDir dir;
    ASSERT_TRUE(testmodels::writeBinaryStl(dir.file("pillar.stl"), part));
    std::filesystem::create_directory(dir.file("tmp"));
    ASSERT_TRUE(tsupport::writeFile(dir.file("job.CFG"),
                                    job + "*HOLDCHECK " + std::to_string(check) + "\n"));
    const ProcessResult r = runJob(dir);
    const auto pieces = pofCuttingPieces(tsupport::readFile(dir.file("out.pof")));
    ASSERT_FALSE(pieces.empty()) << r.err;
    double top = 0;
    double nearest = 1e9;
    for (const auto& piece : pieces) {
      for (size_t k = 1; k < piece.size(); ++k) {
        top = std::max(top, piece[k].z);
        nearest = std::min(nearest, distanceToRect(piece[k], 45, 55, 45, 55));
      }
    }
    const std::vector<std::string> err = tsupport::splitLines(r.err);
    const bool collided = std::find(err.begin(), err.end(),
                                    "tessaro: warning 6007: tool holder collision") != err.end();
    if (check == 0) {
      EXPECT_EQ(r.exitCode, kStatusDone) << r.err;
      EXPECT_NEAR(top, 53, 0.01) << "the ball climbs the pillar";
      EXPECT_FALSE(collided);
    } else {
      EXPECT_TRUE(collided) << r.err;
      // The collision fails the run with its messages; it is no stop.
      EXPECT_EQ(r.exitCode, kStatusFailed) << r.err;
      EXPECT_NE(std::find(err.begin(), err.end(), "tessaro: error 6012: computation stopped"),
                err.end())
          << r.err;
      EXPECT_LT(top, 3.01) << "never on the pillar";
      EXPECT_GE(nearest, 20) << "the holder keeps its radius from the pillar";
    }
    EXPECT_TRUE(emptyDirectory(dir.file("tmp")));
  }
}

// The moves of the POF file's blocks of the given kind ("12: G 1 rtrct"),
// each block with the point it starts from first.
std::vector<std::vector<Point>> movesOfBlocks(const std::string& pof, const std::string& kind) {
  std::vector<std::vector<Point>> blocks;
  Point at{0, 0, 0};
  bool inside = false;
  for (const std::string& line : tsupport::splitLines(pof)) {
    if (line.rfind("12: G ", 0) == 0) {
      inside = line == kind;
      if (inside) blocks.push_back({at});
      continue;
    }
    if (line.rfind("31: o", 0) != 0) continue;
    pofReadAxes(line, &at);
    if (inside) blocks.back().push_back(at);
  }
  return blocks;
}

// A retract macro from a file (kind 100): a path that leaves (the last one;
// the others are linked along the surface) does so with the file's move, 4
// ahead along the direction of the path's end, in place of the job's
// default retract.
TEST(ProfileJob, RetractMacroFileGivesTheFilesMoves) {
  TempDir dir;
  writeRoofFiles(dir, roofJob("*MACRO_END 100\n*MACRO_ENAME leave.mac\n"));
  ASSERT_TRUE(tsupport::writeFile(dir.file("leave.mac"), "# leave the path\nLINE(4)\n"));
  const ProcessResult r = runJob(dir);
  ASSERT_EQ(r.exitCode, kStatusDone) << r.err;
  const std::string pof = tsupport::readFile(dir.file("out.pof"));
  const auto retracts = movesOfBlocks(pof, "12: G 1 rtrct");
  const auto paths = pofCuttingPieces(pof);
  ASSERT_EQ(retracts.size(), 1u);
  ASSERT_EQ(retracts[0].size(), 2u);
  const Point& a = retracts[0][0];
  const Point& b = retracts[0][1];
  EXPECT_NEAR(
      std::sqrt((b.x - a.x) * (b.x - a.x) + (b.y - a.y) * (b.y - a.y) + (b.z - a.z) * (b.z - a.z)),
      4, 1e-4);  // as the POF text rounds it
  // Straight on from the last cutting move.
  ASSERT_FALSE(paths.empty());
  ASSERT_GE(paths.back().size(), 2u);
  const Point& p = paths.back()[paths.back().size() - 2];
  const Point& q = paths.back().back();
  EXPECT_NEAR((b.x - a.x) * (q.z - p.z) - (b.z - a.z) * (q.x - p.x), 0, 1e-3);
  EXPECT_GT((b.x - a.x) * (q.x - p.x), 0);
  EXPECT_TRUE(emptyDirectory(dir.file("tmp")));
}

// Every tool position of the POF file's moves (channel 31: rapid, feed
// and arc records alike, arcs taken as their chord), sampled at most step
// apart along each move, from the first position on.  The contour records
// name only the axes that change (from 0 at the start of the file).
std::vector<Point> movePositions(const std::string& pof, double step) {
  std::vector<Point> out;
  Point at{0, 0, 0};
  bool started = false;
  for (const std::string& line : tsupport::splitLines(pof)) {
    if (line.rfind("31: o", 0) != 0 || line.rfind("31: oPos", 0) == 0) continue;
    Point next = at;
    pofReadAxes(line, &next);
    if (started) {
      const double length =
          std::sqrt((next.x - at.x) * (next.x - at.x) + (next.y - at.y) * (next.y - at.y) +
                    (next.z - at.z) * (next.z - at.z));
      const int n = std::max(1, static_cast<int>(std::ceil(length / step)));
      for (int i = 1; i <= n; ++i) {
        const double u = static_cast<double>(i) / n;
        out.push_back(
            {at.x + u * (next.x - at.x), at.y + u * (next.y - at.y), at.z + u * (next.z - at.z)});
      }
    } else {
      out.push_back(next);
    }
    started = true;
    at = next;
  }
  return out;
}

// A block with a boss, machined in zigzag lines with the holder check
// marking the rest of the level from the first collision on (mode 2) or
// only the colliding points (mode 3), and near runs joined along the
// surface far across the block.  Every move the
// run writes, links, macros and rapids included, keeps the holder (a
// cylinder of diameter 30 whose bottom stands 8 above the tip) out of the
// part: tested at every 0.1 of every move by the tool-axis collision test.
// A link along the surface that the holder check cuts short must go over
// the retract plane to its target, never from where the check cut it.
TEST(ProfileJob, HolderCheckWritesNoMoveWithTheHolderInTheBoss) {
  std::vector<Tri> part =
      testmodels::heightField([](double, double) { return 0.0; }, 0, 100, 0, 60, 4, 4);
  const std::vector<Tri> boss = testmodels::box({40, 20, 0}, {60, 40, 15});
  part.insert(part.end(), boss.begin(), boss.end());
  constexpr double kHolderRadius = 15;
  constexpr double kHolderAboveTip = 8;
  constexpr double kHolderLength = 30;
  constexpr double kBallRadius = 3;  // the POF gives the ball's centre
  testmodels::TestModel model(part, kModelKindFacets, testmodels::flatTool(kHolderRadius));
  const std::string job =
      "*APT out.pof\n*APPROX boss.stl\n*TMP_DIR tmp\n*FRTYP 1\n*FRRADIUS 3\n"
      "*VERTZUSTEL 100\n*LAUF 2\n*TIEF -1\n*SICHEBENE 60\n*SICHDIST 2\n*PRECISION 0.01\n"
      "*ZUSTELL_ART 1\n*TOTAL_TOOL_LENGTH 8\n*LENGTH1 30\n*DIAMETER1 30\n*LENGTH2 0\n"
      "*DIAMETER2 30\n*HOLDCHECK 1\n*SICH_MAXDIST 100\n";
  struct Row {
    const char* name;
    const char* lines;
  };
  for (const Row& row :
       {Row{"x lines 5 apart", "*HOLDCHECK_MODE 2\n*BEARBEITRICHT 2\n*HORIZUSTEL 5\n"},
        Row{"x lines 2 apart", "*HOLDCHECK_MODE 2\n*BEARBEITRICHT 2\n*HORIZUSTEL 2\n"},
        Row{"y lines 5 apart", "*HOLDCHECK_MODE 2\n*BEARBEITRICHT 1\n*HORIZUSTEL 5\n"},
        Row{"y lines 5 apart, colliding points only",
            "*HOLDCHECK_MODE 3\n*BEARBEITRICHT 1\n*HORIZUSTEL 5\n"}}) {
    SCOPED_TRACE(row.name);
    TempDir dir;
    ASSERT_TRUE(testmodels::writeBinaryStl(dir.file("boss.stl"), part));
    std::filesystem::create_directory(dir.file("tmp"));
    ASSERT_TRUE(tsupport::writeFile(dir.file("job.CFG"), job + row.lines));
    const ProcessResult r = runJob(dir);
    ASSERT_EQ(r.exitCode, kStatusDone) << r.err;
    const std::vector<std::string> err = tsupport::splitLines(r.err);
    EXPECT_NE(std::find(err.begin(), err.end(), "tessaro: warning 6007: tool holder collision"),
              err.end())
        << r.err;
    const std::string pof = tsupport::readFile(dir.file("out.pof"));
    ASSERT_FALSE(pofCuttingPieces(pof).empty());
    const std::vector<Point> positions = movePositions(pof, 0.1);
    ASSERT_GT(positions.size(), 1000u);
    const Vec3d up{0, 0, 1};
    int inside = 0;
    for (const Point& p : positions) {
      const Vec3d bottom{p.x, p.y, p.z - kBallRadius + kHolderAboveTip};
      if (collToolAxisTest(model.model(), &bottom, &up, kHolderLength, nullptr, M_PI) !=
          kCollFree) {
        if (++inside <= 3)
          ADD_FAILURE() << "holder in the part at " << p.x << " " << p.y << " " << p.z;
      }
    }
    EXPECT_EQ(inside, 0);
    EXPECT_TRUE(emptyDirectory(dir.file("tmp")));
  }
}

// A surface file added to the job is machined with the part: a plate at
// z 12 over the roof's left part carries the ball there; a missing added
// file is reported and the part alone is machined.
TEST(ProfileJob, AddedSurfaceIsMachinedWithThePart) {
  const std::vector<Tri> plate =
      testmodels::heightField([](double, double) { return 12.0; }, 0, 10, 0, 40, 2, 2);
  for (const bool present : {true, false}) {
    TempDir dir;
    writeRoofFiles(dir, roofJob("*ADD_3DF plate.stl\n*ADD_OFFSET 0\n"));
    if (present) {
      ASSERT_TRUE(testmodels::writeBinaryStl(dir.file("plate.stl"), plate));
    }
    const ProcessResult r = runJob(dir);
    ASSERT_EQ(r.exitCode, kStatusDone) << r.err;
    const std::vector<std::string> err = tsupport::splitLines(r.err);
    EXPECT_EQ(
        std::find(err.begin(), err.end(),
                  "tessaro: warning 509: a model file is not given or cannot be read") != err.end(),
        !present);
    const auto pieces = pofCuttingPieces(tsupport::readFile(dir.file("out.pof")));
    ASSERT_EQ(pieces.size(), 7u) << r.err;
    for (const auto& piece : pieces) {
      for (size_t k = 1; k < piece.size(); ++k) {
        const Point& p = piece[k];
        const double want =
            present && p.x <= 10 ? std::max(15.0, roofCentreZ(p.x, 3)) : roofCentreZ(p.x, 3);
        if (present && p.x > 10 && p.x < 13) continue;  // the ball rolls over the plate's edge
        EXPECT_NEAR(p.z, want, 0.01) << present << " x " << p.x;
      }
    }
  }
}

// The approach macro has the size the job asks for: a vertical approach
// (*MACRO_START 1) of length *MACRO_SRAD ends at the start of the first path.
TEST(ProfileJob, ApproachMacroHasTheAskedLength) {
  for (const double length : {2.0, 4.5}) {
    TempDir dir;
    writeRoofFiles(dir, roofJob("*MACRO_START 1\n*MACRO_SRAD " + std::to_string(length) + "\n"));
    const ProcessResult r = runJob(dir);
    ASSERT_EQ(r.exitCode, kStatusDone) << r.err;
    // The z targets of the approach moves, in order: the macro's top, then
    // the path's start.
    std::vector<double> approach;
    bool inApproach = false;
    for (const std::string& line : tsupport::splitLines(tsupport::readFile(dir.file("out.pof")))) {
      if (line.rfind("12: G ", 0) == 0) inApproach = line == "12: G 1 apprch";
      const std::size_t z = line.find("z[/");
      if (inApproach && line.rfind("31: oL", 0) == 0 && z != std::string::npos) {
        approach.push_back(std::strtod(line.c_str() + z + 3, nullptr));
      }
    }
    ASSERT_GE(approach.size(), 2u) << length;
    EXPECT_NEAR(approach[0] - approach[1], length, 1e-6) << length;
  }
}

// Macros and links fitted to the roof, one way (every line starts with an
// approach and ends with a retract): macro files, macros along the surface
// normal, reversed macros with the steep run ends taken out, the macro
// avoidance that trims the paths.  No move of
// the run lies below the ball's centre height over the roof (where the
// ball stands wholly over it) by more than the precision, and the run
// writes the same POF with 1 and 8 threads.
TEST(ProfileJob, FittedMacrosStayAboveTheRoofForAnyThreadCount) {
  struct Row {
    const char* name;
    std::string settings;
    double retractLean;  // dx / dz of the first retract move, 0: not checked
  };
  const std::string oneWay = "*LAUF 1\n*HORIZUSTEL 2.5\n";
  const Row rows[] = {
      {"macro files",
       "*MACRO_START 100\n*MACRO_SNAME come.mac\n*MACRO_END 100\n*MACRO_ENAME leave.mac\n", 0},
      // The lines end on the facet falling toward +x: its normal leans 1 in
      // x for 2 in z.
      {"normal mode",
       "*MACRO_START 1\n*MACRO_END 1\n*MACRO_SRAD 4\n*MACRO_ERAD 4\n*MACRO_NORMAL 1\n", 0.5},
      {"reversed macros",
       "*MACRO_START 2\n*MACRO_END 2\n*MACRO_SRAD 4\n*MACRO_ERAD 4\n*ALLOW_MACRO_REVERSE 1\n", 0},
      {"macro avoidance",
       "*MACRO_START 2\n*MACRO_END 2\n*MACRO_SRAD 4\n*MACRO_ERAD 4\n*MACRO_AVOIDANCE 1\n", 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::string first;
    for (const char* threads : {"1", "8"}) {
      TempDir dir;
      writeRoofFiles(dir, roofJob(oneWay + row.settings));
      ASSERT_TRUE(tsupport::writeFile(dir.file("come.mac"), "ROTY(-20)\nLINE(3)\nARC(2,90,1)\n"));
      ASSERT_TRUE(tsupport::writeFile(dir.file("leave.mac"),
                                      "# up and aside\nROTY(-45)\n"
                                      "LINE(2)\nROTZ(90)\nLINE(1)\n"));
      const ProcessResult r = runJob(dir, {std::string("OMP_NUM_THREADS=") + threads});
      ASSERT_EQ(r.exitCode, kStatusDone) << r.err;
      const std::string pof = tsupport::readFile(dir.file("out.pof"));
      ASSERT_EQ(pofCuttingPieces(pof).size(), 13u);  // y = 35, 32.5, ..., 5
      // Each line: the feed down of its plane link, then its approach.
      EXPECT_EQ(movesOfBlocks(pof, "12: G 1 apprch").size(), 26u);
      const auto retracts = movesOfBlocks(pof, "12: G 1 rtrct");
      ASSERT_EQ(retracts.size(), 13u);
      if (row.retractLean != 0) {
        ASSERT_GE(retracts[0].size(), 2u);
        const Point& a = retracts[0][0];
        const Point& b = retracts[0][1];
        EXPECT_NEAR((b.x - a.x) / (b.z - a.z), row.retractLean, 0.01);
      }
      int below = 0;
      for (const Point& p : movePositions(pof, 0.1)) {
        if (p.x < 3 || p.x > 37 || p.y < 3 || p.y > 37) continue;
        if (p.z < roofCentreZ(p.x, 3) - 0.01 && ++below <= 3) {
          ADD_FAILURE() << threads << " threads: " << p.x << " " << p.y << " " << p.z;
        }
      }
      EXPECT_EQ(below, 0);
      const std::string stable = tsupport::stablePof(pof);
      if (first.empty()) first = stable;
      EXPECT_TRUE(stable == first) << threads << " threads";
      EXPECT_TRUE(emptyDirectory(dir.file("tmp")));
    }
  }
}

struct BadJob {
  const char* name;
  std::string job;
  std::string bnd;
  const char* message;
  int status;
};

TEST(ProfileJob, BadInputEndsWithItsNumberedMessageAndLeavesNoFiles) {
  const BadJob cases[] = {
      {"missing model", roofJob("*APPROX nowhere.stl\n"), "",
       "tessaro: error 332: file cannot be read: *APPROX nowhere.stl: No such file or directory",
       kStatusFailed},
      {"boundary without a contour", roofJob(), "not a boundary\n1 2 3\n",
       "tessaro: error 304: boundary file square.bnd cannot be read", kStatusFailed},
      {"boundary of one point", roofJob(), "**BND 1\nX5 Y5 Z0\n**END\n",
       "tessaro: error 304: boundary file square.bnd cannot be read", kStatusFailed},
      // Jobs that validation turns down are refused, never reported as a
      // stopped run.
      {"tool radius zero", roofJob("*FRRADIUS 0\n"), "",
       "tessaro: error 341: tool radius 0 is not greater than 0", kStatusRefused},
      {"automatic boundaries without the boundary library",
       roofJob("*BOUND_STRATEGY 1\n*USE_PBOUND 0\n*MILL_3DF roof.stl\n"), "",
       "tessaro: error 304: the boundary cannot be made", kStatusRefused},
  };
  for (const BadJob& c : cases) {
    TempDir dir;
    writeRoofFiles(dir, c.job);
    if (!c.bnd.empty()) {
      ASSERT_TRUE(tsupport::writeFile(dir.file("square.bnd"), c.bnd));
    }
    const ProcessResult r = runJob(dir);
    EXPECT_EQ(r.exitCode, c.status) << c.name << "\n" << r.err;
    const std::vector<std::string> err = tsupport::splitLines(r.err);
    EXPECT_NE(std::find(err.begin(), err.end(), c.message), err.end()) << c.name << "\n" << r.err;
    EXPECT_TRUE(pofCuttingPieces(tsupport::readFile(dir.file("out.pof"))).empty()) << c.name;
    EXPECT_TRUE(emptyDirectory(dir.file("tmp"))) << c.name;
  }
}

struct StopSignalRow {
  const char* name;
  int signal;
};

class StopSignalDuringALevel : public ::testing::TestWithParam<StopSignalRow> {};

// Ctrl-C, or a request to end from a terminal or a process manager, during
// the computation of a level: the run ends stopped, the level is not written
// in part (this job has one level, so nothing is cut), the POF file ends as
// a stopped run's does, and the spill files the level had written are gone.
TEST_P(StopSignalDuringALevel, StopsWithoutHalfALevelAndRemovesItsFiles) {
  TempDir dir;
  // A fine height field (about 200,000 triangles) under many lines.
  const std::vector<Tri> field = testmodels::heightField(
      [](double x, double y) { return 5 * std::sin(x / 7) * std::cos(y / 9); }, 0, 100, 0, 100, 316,
      316);
  ASSERT_TRUE(testmodels::writeBinaryStl(dir.file("field.stl"), field));
  // Every stored line beyond the first of a slot goes to its spill file.
  ASSERT_TRUE(tsupport::writeFile(dir.file("job.CFG"),
                                  "*APT out.pof\n*APPROX field.stl\n*TMP_DIR tmp\n*FRTYP 1\n"
                                  "*FRRADIUS 3\n*HORIZUSTEL 0.02\n*VERTZUSTEL 100\n"
                                  "*BEARBEITRICHT 2\n*LAUF 2\n*TIEF -10\n*SICHEBENE 50\n"
                                  "*PRECISION 0.001\n*ZUSTELL_ART 1\n*PATH_CASH_CT 1\n"));
  std::filesystem::create_directory(dir.file("tmp"));
  tsupport::Process host({TESSARO_HOST_PATH, "-Sjob.CFG"}, hostOptions(dir));
  // The signal comes once the level's lines are being stored.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (emptyDirectory(dir.file("tmp")) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_FALSE(emptyDirectory(dir.file("tmp"))) << "no spill file before the signal";
  host.signal(GetParam().signal);
  const ProcessResult r = host.wait();
  EXPECT_EQ(r.termSignal, 0);
  EXPECT_EQ(r.exitCode, kStatusStopped) << r.err;
  const std::string pof = tsupport::readFile(dir.file("out.pof"));
  EXPECT_TRUE(pofCuttingPieces(pof).empty());
  const std::vector<std::string> lines = tsupport::splitLines(pof);
  ASSERT_FALSE(lines.empty());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "0: sigstat(100,100)"), lines.end());
  EXPECT_EQ(lines.back(), "0: cycleEnd(Talvora 3D Profile Finishing Cycle)");
  EXPECT_TRUE(emptyDirectory(dir.file("tmp")));
}

INSTANTIATE_TEST_SUITE_P(Signals, StopSignalDuringALevel,
                         ::testing::Values(StopSignalRow{"CtrlC", SIGINT},
                                           StopSignalRow{"Terminate", SIGTERM},
                                           StopSignalRow{"HangUp", SIGHUP}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
