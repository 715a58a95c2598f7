// Jobs of the sequential driver run end to end through the host program on
// the roof (a ridge along y at x 20, z 10, slopes of 1:2 down to z 0 at x 0
// and x 40): scallop-height infeed, the stepover along a 3D guide curve, the
// constant 3D stepover from the path before and tool changes by tool life.  Each job runs in a
// directory of its own.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "support/golden.h"
#include "support/host_job.h"
#include "support/host_status.h"
#include "support/pof_moves.h"
#include "support/subprocess.h"
#include "support/temp_dir.h"
#include "support/test_models.h"

namespace {

using tsupport::PofPoint;
using tsupport::ProcessResult;
using tsupport::TempDir;

constexpr double kR = 3;
constexpr double kScallop = 0.05;
constexpr double kMinInfeed = 0.1;
constexpr double kPrecision = 0.01;
constexpr double kFenceStep = 2;

// 'y' lines (along y, stepping across the slopes in x) over the square
// (5,5)-(35,35), ball of radius 3, zigzag, one level.
std::string roofJob(const std::string& extra) {
  return "*APT out.pof\n*APPROX roof.stl\n*BOUNDARY square.bnd\n*TMP_DIR tmp\n*FRTYP 1\n"
         "*FRRADIUS 3\n*HORIZUSTEL 5\n*VERTZUSTEL 100\n*BEARBEITRICHT 1\n*LAUF 2\n*TIEF -1\n"
         "*SICHEBENE 50\n*SICHDIST 2\n*PRECISION 0.01\n" +
         extra;
}

const std::string kScallopJob = roofJob("*ZUSTELL_ART 2\n*SCAL_HEIGHT 0.05\n*ZUST_MIN 0.1\n");
// The 3D guide curve runs over the ridge at y = 20.
const std::string kFenceJob = roofJob("*ZUSTELL_ART 3\n*BAHN_CRV ridge.crv\n*HORIZUSTEL 2\n");
// 'y' lines 30 long, five apart: the limit of 50 is passed every second line.
// Rings inward from the square at a constant 3D stepover from the ring
// before, over the ridge.
const std::string kPreviousPathJob =
    "*APT out.pof\n*APPROX roof.stl\n*BOUNDARY square.bnd\n*PROFIL ring.prf\n*TMP_DIR tmp\n"
    "*FRTYP 1\n*FRRADIUS 3\n*HORIZUSTEL 2\n*VERTZUSTEL 100\n*BEARBEITRICHT 3\n*LAUF 1\n*TIEF -1\n"
    "*SICHEBENE 50\n*SICHDIST 2\n*PRECISION 0.01\n*ZUSTELL_ART 4\n";
const std::string kToolLifeJob =
    roofJob("*ZUSTELL_ART 3\n*BAHN_CRV far.crv\n*TWIN_TABLE 1,3\n*TWIN_MAX 0.05\n");

ProcessResult runJob(const TempDir& dir, const std::string& job, const char* threads = "2") {
  EXPECT_TRUE(tsupport::writeFile(dir.file("roof.stl"), testmodels::roofStl()));
  EXPECT_TRUE(tsupport::writeFile(dir.file("square.bnd"),
                                  "**BND 1\nX5 Y5 Z0\nX35 Y5 Z0\nX35 Y35 Z0\nX5 Y35 Z0\n**END\n"));
  EXPECT_TRUE(tsupport::writeFile(dir.file("ridge.crv"),
                                  "**PRF 1\nX5 Y20 Z2.5\nX20 Y20 Z10\nX35 Y20 Z2.5\n**END\n"));
  EXPECT_TRUE(tsupport::writeFile(
      dir.file("ring.prf"),
      "**PRF 1\nX8 Y8 Z0\nX32 Y8 Z0\nX32 Y32 Z0\nX8 Y32 Z0\nX8 Y8 Z0\n**END\n"));
  // A guide curve the lines never cross: every step is the plain one.
  EXPECT_TRUE(
      tsupport::writeFile(dir.file("far.crv"), "**PRF 1\nX100 Y100 Z0\nX110 Y100 Z0\n**END\n"));
  return tsupport::runHostCfgJob(dir, job, threads);
}

double roofZ(double x) { return 10 - 0.5 * std::fabs(x - 20); }

// A cutting line: its x and the ball centre's height where it crosses y.
struct Line {
  double x, z;
};

// The lines of the POF (each at one x) in ascending x, with their height at
// y = 20.
std::vector<Line> linesAcross(const std::string& pof) {
  std::vector<Line> lines;
  for (const std::vector<PofPoint>& piece : tsupport::pofCuttingPieces(pof)) {
    for (std::size_t i = 1; i < piece.size(); ++i) {
      const PofPoint& a = piece[i - 1];
      const PofPoint& b = piece[i];
      if (std::fabs(a.x - b.x) > 1e-4 || (a.y - 20) * (b.y - 20) > 0 || a.y == b.y) continue;
      const double t = (20 - a.y) / (b.y - a.y);
      lines.push_back({a.x, a.z + t * (b.z - a.z)});
      break;
    }
  }
  std::sort(lines.begin(), lines.end(), [](const Line& a, const Line& b) { return a.x < b.x; });
  return lines;
}

// Height of the cusp that two balls of radius r at the centres a and b (in
// the xz plane across the roof) leave: the lower crossing of their circles,
// measured from the roof along its normal.
double cuspHeight(const Line& a, const Line& b, double r) {
  const double dx = b.x - a.x;
  const double dz = b.z - a.z;
  const double d = std::hypot(dx, dz);
  const double half = d / 2;
  const double h = std::sqrt(std::max(0.0, r * r - half * half));
  // The crossing below the chord of the centres.
  const double px = (a.x + b.x) / 2 + h * dz / d;
  const double pz = (a.z + b.z) / 2 - h * dx / d;
  // Distance from p to the roof: to either slope's plane, or to the ridge.
  const double n = std::sqrt(1.25);
  double dist = 1e9;
  for (const double side : {-1.0, 1.0}) {
    const double u = side * (px - 20);  // along the slope's downhill x
    if (u >= 0) dist = std::min(dist, (pz - (10 - 0.5 * u)) / n);
  }
  return std::min(dist, std::hypot(px - 20, pz - 10));
}

TEST(SequentialDriverJob, ScallopInfeedKeepsTheCuspBelowTheScallopHeight) {
  // The stepover from the slope the last line met, and from probes ahead.
  for (const char* mode : {"0", "2"}) {
    TempDir dir;
    const ProcessResult r = runJob(dir, kScallopJob + "*SCAL_MODE " + mode + "\n");
    ASSERT_EQ(r.exitCode, kStatusDone) << r.err;
    const std::vector<Line> lines = linesAcross(tsupport::readFile(dir.file("out.pof")));
    ASSERT_GT(lines.size(), 20u);
    EXPECT_NEAR(lines.front().x, 5, 1e-3);
    EXPECT_NEAR(lines.back().x, 35, 1e-3);
    const double flat = 2 * std::sqrt(2 * kR * kScallop - kScallop * kScallop);
    const double cosSlope = 1 / std::sqrt(1.25);
    double ratioSum = 0;
    int slopePairs = 0;
    for (std::size_t k = 1; k < lines.size(); ++k) {
      const Line& a = lines[k - 1];
      const Line& b = lines[k];
      EXPECT_NEAR(a.z, roofZ(a.x) + kR / cosSlope, 0.02 + (std::fabs(a.x - 20) < 2 ? 1 : 0));
      EXPECT_GE(b.x - a.x, kMinInfeed - 1e-6) << a.x;
      EXPECT_LE(cuspHeight(a, b, kR), kScallop + kPrecision) << a.x << " " << b.x;
      // On the slopes, away from the ridge and the ends.
      if (std::fabs(a.x - 20) > 2 && std::fabs(b.x - 20) > 2 && a.x > 5.5 && b.x < 34.5 &&
          (a.x - 20) * (b.x - 20) > 0) {
        ratioSum += (b.x - a.x) / (flat * cosSlope);
        ++slopePairs;
      }
    }
    ASSERT_GT(slopePairs, 10);
    std::printf(
        "*SCAL_MODE %s: spacing on the slopes %.4f of 2 sqrt(2Rh - h^2) cos(theta) = %.4f\n", mode,
        ratioSum / slopePairs, flat * cosSlope);
  }
}

TEST(SequentialDriverJob, ScallopInfeedRunsWithThePerpendicularAndRegularStrategies) {
  // Both strategies give lines along y, stepped in x, as the 'y' lines do;
  // a line the scallop check halves steps back.
  const struct {
    const char* name;
    std::string extra;
  } rows[] = {
      {"perpendicular", "*BEARBEITRICHT 5\n*PROFIL base.prf\n"},
      {"regular", "*BEARBEITRICHT 6\n*PROFIL low.prf\n*PROFIL2 high.prf\n"},
  };
  for (const auto& row : rows) {
    TempDir dir;
    ASSERT_TRUE(tsupport::writeFile(dir.file("base.prf"), "**PRF 1\nX5 Y5 Z0\nX35 Y5 Z0\n**END\n"));
    ASSERT_TRUE(tsupport::writeFile(dir.file("low.prf"), "**PRF 1\nX5 Y5 Z0\nX35 Y5 Z0\n**END\n"));
    ASSERT_TRUE(
        tsupport::writeFile(dir.file("high.prf"), "**PRF 1\nX5 Y35 Z0\nX35 Y35 Z0\n**END\n"));
    const ProcessResult r = runJob(dir, kScallopJob + row.extra);
    ASSERT_EQ(r.exitCode, kStatusDone) << row.name << r.err;
    const std::vector<Line> lines = linesAcross(tsupport::readFile(dir.file("out.pof")));
    ASSERT_GT(lines.size(), 20u) << row.name;
    // The lines reach across the whole range: no level ended early.
    EXPECT_LT(lines.front().x, 6) << row.name;
    EXPECT_GT(lines.back().x, 34) << row.name;
    for (std::size_t k = 1; k < lines.size(); ++k) {
      EXPECT_LE(cuspHeight(lines[k - 1], lines[k], kR), kScallop + kPrecision)
          << row.name << " " << lines[k].x;
    }
  }
}

TEST(SequentialDriverJob, LinesLieOneStepoverApartAlongTheGuideCurveOverTheRidge) {
  TempDir dir;
  const ProcessResult r = runJob(dir, kFenceJob);
  ASSERT_EQ(r.exitCode, kStatusDone) << r.err;
  const std::vector<Line> lines = linesAcross(tsupport::readFile(dir.file("out.pof")));
  ASSERT_GT(lines.size(), 10u);
  // The first step has no crossing with the curve yet and is the plain
  // step; the last one ends the range at its last offset.
  for (std::size_t k = 2; k + 1 < lines.size(); ++k) {
    const double along = std::hypot(lines[k].x - lines[k - 1].x, lines[k].z - lines[k - 1].z);
    EXPECT_NEAR(along, kFenceStep, 0.02 * kFenceStep) << lines[k].x;
  }
  // In the plane the lines on the slopes lie stepover x cos(theta) apart.
  EXPECT_NEAR(lines[3].x - lines[2].x, kFenceStep / std::sqrt(1.25), 1e-3);
}

// The tool numbers the POF changes to, in order.
std::vector<int> toolChanges(const std::string& pof) {
  std::vector<int> tools;
  const std::vector<std::string> lines = tsupport::splitLines(pof);
  for (std::size_t i = 0; i + 2 < lines.size(); ++i) {
    if (lines[i].rfind("10: T(", 0) == 0 && lines[i + 2] == "10: tr(TC)") {
      tools.push_back(std::atoi(lines[i].c_str() + 6));
    }
  }
  return tools;
}

TEST(SequentialDriverJob, ToolLifeChangesTheToolsOfTheTableInTurn) {
  // Through the link output, and through the trim layer in front of it.
  for (const char* extra : {"", "*MACRO_AVOIDANCE 1\n"}) {
    TempDir dir;
    const ProcessResult r = runJob(dir, kToolLifeJob + extra);
    ASSERT_EQ(r.exitCode, kStatusDone) << r.err;
    std::vector<int> noted;
    for (const std::string& line : tsupport::splitLines(r.err)) {
      const std::string head = "tessaro: note 905: tool change to ";
      if (line.rfind(head, 0) == 0) noted.push_back(std::atoi(line.c_str() + head.size()));
    }
    EXPECT_EQ(noted, (std::vector<int>{1, 3, 1})) << extra;
    EXPECT_EQ(toolChanges(tsupport::readFile(dir.file("out.pof"))), (std::vector<int>{1, 3, 1}))
        << extra;
  }
}

// Each infeed kind of the driver with 1, 8 and 64 threads (more threads
// than the machine has, so that tasks wait for threads held off their
// cores): the lines' drops, blends and holder checks share their work, and
// the POF stays the same to the byte.
struct ThreadRow {
  const char* name;
  std::string job;
};

class SequentialDriverThreads : public ::testing::TestWithParam<ThreadRow> {};

TEST_P(SequentialDriverThreads, OutputIsTheSameForAnyThreadCount) {
  std::string first;
  for (const char* threads : {"1", "8", "64"}) {
    TempDir dir;
    const ProcessResult r = runJob(dir, GetParam().job, threads);
    ASSERT_EQ(r.exitCode, kStatusDone) << r.err;
    const std::string pof = tsupport::stablePof(tsupport::readFile(dir.file("out.pof")));
    ASSERT_FALSE(tsupport::pofCuttingPieces(pof).empty());
    if (first.empty()) {
      first = pof;
    } else {
      EXPECT_TRUE(pof == first) << threads << " threads";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    InfeedKinds, SequentialDriverThreads,
    ::testing::Values(
        ThreadRow{"scallop", kScallopJob},
        ThreadRow{"scallop_probes_ahead", kScallopJob + "*SCAL_MODE 2\n*SCAL_COUNT 5\n"},
        ThreadRow{"guide_curve_3d", kFenceJob}, ThreadRow{"tool_life", kToolLifeJob},
        ThreadRow{"by_distance_holder_check",
                  roofJob("*ZUSTELL_ART 0\n*HORIZUSTEL 2\n*TOTAL_TOOL_LENGTH 40\n*LENGTH1 30\n"
                          "*DIAMETER1 20\n*LENGTH2 0\n*DIAMETER2 20\n*HOLDCHECK_MODE 0\n"
                          "*HOLDCHECK 1\n")},
        ThreadRow{"by_distance_smooth_links",
                  roofJob("*ZUSTELL_ART 0\n*BEARBEITRICHT 2\n*HORIZUSTEL 0.8\n"
                          "*CONNECT_SMOOTH 1\n")},
        ThreadRow{"previous_path", kPreviousPathJob}),
    [](const ::testing::TestParamInfo<ThreadRow>& info) { return std::string(info.param.name); });

}  // namespace
