// The z fillet of a profile finishing job end to end: a ball runs across a
// V-groove narrower than the fillet circle with constant and with scallop
// infeed, through the host program and in one process twice.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "support/golden.h"
#include "support/pof_moves.h"
#include "support/subprocess.h"
#include "support/temp_dir.h"
#include "support/test_models.h"
#include "tessaro.h"

namespace {

using tsupport::PofPoint;
using tsupport::ProcessOptions;
using tsupport::ProcessResult;
using tsupport::TempDir;

constexpr double kBall = 1;        // ball radius
constexpr double kGrooveX = 20;    // the groove's bottom line, along y
constexpr double kGrooveHalf = 2;  // half its width at the top; 2 deep
constexpr double kPrecision = 0.01;

// The plate z = 0 with the 90-degree V-groove along y.
double surfaceZ(double x) { return std::min(0.0, std::fabs(x - kGrooveX) - kGrooveHalf); }

// The ball centre's height where the tool is dropped at x: the highest
// contact over the surface under the ball.
double dropZ(double x) {
  double z = -1e9;
  for (double u = x - kBall; u <= x + kBall; u += 0.0002) {
    const double d = u - x;
    z = std::max(z, surfaceZ(u) + std::sqrt(std::max(0.0, kBall * kBall - d * d)));
  }
  return z;
}

// Constant infeed (the parallel driver) and scallop-height infeed (the
// sequential driver).
const std::string kConstantInfeed = "*ZUSTELL_ART 1\n";
const std::string kScallopInfeed = "*ZUSTELL_ART 2\n*SCAL_HEIGHT 0.05\n*ZUST_MIN 0.1\n";

// X lines over the groove (every 5 with constant infeed), one level; infeed
// and fillet as given.
std::string grooveJob(const std::string& fillet, const std::string& infeed = kConstantInfeed) {
  return "*APT out.pof\n*APPROX groove.stl\n*BOUNDARY square.bnd\n*TMP_DIR tmp\n*FRTYP 1\n"
         "*FRRADIUS 1\n*HORIZUSTEL 5\n*VERTZUSTEL 100\n*BEARBEITRICHT 2\n*LAUF 2\n*TIEF -5\n"
         "*SICHEBENE 50\n*SICHDIST 2\n*PRECISION 0.01\n" +
         infeed + fillet;
}

void writeGrooveFiles(const std::string& dir, const std::string& job) {
  const std::vector<Tri> part =
      testmodels::heightField([](double x, double) { return surfaceZ(x); }, 0, 40, 0, 40, 40, 4);
  ASSERT_TRUE(testmodels::writeBinaryStl(dir + "/groove.stl", part));
  ASSERT_TRUE(tsupport::writeFile(dir + "/square.bnd",
                                  "**BND 1\nX5 Y5 Z0\nX35 Y5 Z0\nX35 Y35 Z0\nX5 Y35 Z0\n**END\n"));
  ASSERT_TRUE(tsupport::writeFile(dir + "/job.CFG", job));
  std::filesystem::create_directory(dir + "/tmp");
}

std::string runHost(const std::string& fillet, const std::string& infeed, const char* threads) {
  TempDir dir;
  writeGrooveFiles(dir.path(), grooveJob(fillet, infeed));
  ProcessOptions options;
  options.workDir = dir.path();
  options.env = {std::string("TESSARO_LIBRARY=") + TESSARO_LIBRARY_PATH,
                 std::string("OMP_NUM_THREADS=") + threads};
  const ProcessResult r = tsupport::runProcess({TESSARO_HOST_PATH, "-Sjob.CFG"}, options);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  return tsupport::readFile(dir.file("out.pof"));
}

// The lowest cutting point over the groove.
double lowestInGroove(const std::vector<std::vector<PofPoint>>& pieces) {
  double low = 1e9;
  for (const auto& piece : pieces) {
    for (size_t i = 1; i < piece.size(); ++i) {
      if (std::fabs(piece[i].x - kGrooveX) < kGrooveHalf) low = std::min(low, piece[i].z);
    }
  }
  return low;
}

TEST(ZFilletJob, AGrooveNarrowerThanTheFilletIsBridgedAndNoPointSinksBelowTheDrop) {
  // Without the fillet the ball sinks into the groove.
  const auto plain = tsupport::pofCuttingPieces(runHost("", kConstantInfeed, "8"));
  ASSERT_EQ(plain.size(), 7u);
  EXPECT_NEAR(lowestInGroove(plain), -2 + kBall * std::sqrt(2.0), 0.02);

  for (const std::string& infeed : {kConstantInfeed, kScallopInfeed}) {
    const std::string pof = runHost("*ZFILLET 10\n", infeed, "8");
    const auto pieces = tsupport::pofCuttingPieces(pof);
    if (infeed == kConstantInfeed) {
      ASSERT_EQ(pieces.size(), 7u);
    } else {
      ASSERT_GT(pieces.size(), 7u);  // the scallop height asks for closer lines
    }
    // The circle of radius 10 on the rims of the ball's dip (x = 18 and 22,
    // height 1) bottoms out at 1 + sqrt(96) - 10 = 0.80; the rims round the
    // dip off, so the circle rests a little higher.
    EXPECT_GT(lowestInGroove(pieces), 0.79) << infeed;
    EXPECT_LT(lowestInGroove(pieces), 0.9) << infeed;
    size_t points = 0;
    for (const auto& piece : pieces) {
      for (size_t i = 1; i < piece.size(); ++i) {
        const PofPoint& p = piece[i];
        EXPECT_GE(p.z, dropZ(p.x) - kPrecision) << infeed << p.x << " " << p.y;
        // Away from the groove the path stays on the plate.
        if (std::fabs(p.x - kGrooveX) > kGrooveHalf + 1) {
          EXPECT_NEAR(p.z, kBall, kPrecision) << infeed << p.x << " " << p.y;
        }
        ++points;
      }
    }
    EXPECT_GT(points, pieces.size() * 3) << infeed;

    // Any team gives the same output.
    EXPECT_TRUE(tsupport::stablePof(runHost("*ZFILLET 10\n", infeed, "1")) ==
                tsupport::stablePof(pof))
        << infeed;
  }
}

int execJob() {
  char arg[] = "-Sjob.CFG";
  char* argv[] = {arg};
  return qzCSexecCycle(nullptr, 1, argv, nullptr);
}

TEST(ZFilletJob, TwoRunsInOneProcessWriteTheSamePaths) {
  tsupport::ScopedWorkDir dir;
  writeGrooveFiles(dir.path(), grooveJob("*ZFILLET 10\n"));
  std::vector<std::string> pofs;
  for (int run = 0; run < 2; ++run) {
    ASSERT_EQ(execJob(), 1) << run;
    EXPECT_EQ(qzCSgetSignal(nullptr), 0) << run;
    pofs.push_back(tsupport::stablePof(tsupport::readFile(dir.file("out.pof"))));
    std::filesystem::remove(dir.file("out.pof"));
  }
  ASSERT_EQ(tsupport::pofCuttingPieces(pofs[0]).size(), 7u);
  EXPECT_GT(lowestInGroove(tsupport::pofCuttingPieces(pofs[0])), 0.79);
  EXPECT_TRUE(pofs[0] == pofs[1]);
}

}  // namespace
