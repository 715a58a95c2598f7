// Jobs of infeed kind 4 (a constant 3D stepover from the path before) run
// end to end through the host program on a hemisphere on a plate: every
// path lies the stepover in space from the one before it, on the flanks as
// on the plate.  Each job runs in a directory of its own.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <ostream>
#include <string>
#include <vector>

#include "geometry/primitives/nearest3d.h"
#include "geometry/primitives/primitives.h"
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

constexpr double kStepover = 2.0;
// Points at either end of a path that are not measured.
constexpr std::size_t kEndPoints = 3;

// Rings of the equidistant strategy inward from a circle of radius 26 about
// a hemisphere of radius 15 (ball of radius 2, one way, one level), inside a
// round boundary of radius 28: the rings start where the boundary reaches
// farthest, and each stays whole inside it.
std::string hemisphereJob() {
  return "*APT out.pof\n*APPROX part.stl\n*BOUNDARY round.bnd\n*PROFIL ring.prf\n*TMP_DIR tmp\n"
         "*FRTYP 1\n*FRRADIUS 2\n*HORIZUSTEL 2\n*VERTZUSTEL 100\n*BEARBEITRICHT 3\n*LAUF 1\n"
         "*TIEF -1\n*SICHEBENE 50\n*SICHDIST 2\n*PRECISION 0.01\n*ZUSTELL_ART 4\n";
}

// Flow paths along two straight guide curves on either side of the
// hemisphere, from one to the other.
std::string flowJob() {
  return "*APT out.pof\n*APPROX part.stl\n*BOUNDARY square.bnd\n*PROFIL first.prf\n"
         "*PROFIL2 second.prf\n*TMP_DIR tmp\n*FRTYP 1\n*FRRADIUS 2\n*HORIZUSTEL 2\n"
         "*VERTZUSTEL 100\n*BEARBEITRICHT 9\n*LAUF 1\n*TIEF -1\n*SICHEBENE 50\n*SICHDIST 2\n"
         "*PRECISION 0.01\n*ZUSTELL_ART 4\n";
}

// A circle of radius r as the body of a profile or boundary file.
std::string circlePoints(double r) {
  std::string points;
  for (int k = 0; k <= 96; ++k) {
    const double a = 2 * std::numbers::pi * (k % 96) / 96;
    points +=
        "X" + std::to_string(r * std::cos(a)) + " Y" + std::to_string(r * std::sin(a)) + " Z0\n";
  }
  return points;
}

std::string ringProfile() { return "**PRF 1\n" + circlePoints(26) + "**END\n"; }

ProcessResult runJob(const TempDir& dir, const char* threads = "2",
                     const std::string& job = hemisphereJob()) {
  EXPECT_TRUE(testmodels::writeBinaryStl(dir.file("part.stl"),
                                         testmodels::hemisphereOnPlate(15, 24, 96, 30, 12)));
  EXPECT_TRUE(tsupport::writeFile(dir.file("square.bnd"),
                                  "**BND 1\nX-28 Y-28 Z0\nX28 Y-28 Z0\nX28 Y28 Z0\nX-28 Y28 Z0\n"
                                  "**END\n"));
  EXPECT_TRUE(
      tsupport::writeFile(dir.file("round.bnd"), "**BND 1\n" + circlePoints(28) + "**END\n"));
  EXPECT_TRUE(tsupport::writeFile(dir.file("ring.prf"), ringProfile()));
  EXPECT_TRUE(
      tsupport::writeFile(dir.file("first.prf"), "**PRF 1\nX-25 Y-20 Z0\nX25 Y-20 Z0\n**END\n"));
  EXPECT_TRUE(
      tsupport::writeFile(dir.file("second.prf"), "**PRF 1\nX-25 Y20 Z0\nX25 Y20 Z0\n**END\n"));
  return tsupport::runHostCfgJob(dir, job, threads);
}

// The 3D distance of every point of a cutting piece (but kEndPoints at
// either end) to the piece before it, with the piece's number.
struct PathDistance {
  std::size_t piece;
  double distance;
};

std::vector<PathDistance> distancesToThePathBefore(const std::string& pof) {
  const std::vector<std::vector<PofPoint>> pieces = tsupport::pofCuttingPieces(pof);
  std::vector<PathDistance> out;
  for (std::size_t k = 1; k < pieces.size(); ++k) {
    // A piece's first point is where the link left the tool.
    std::vector<Vec3d> prev;
    for (std::size_t i = 1; i < pieces[k - 1].size(); ++i) {
      prev.push_back({pieces[k - 1][i].x, pieces[k - 1][i].y, pieces[k - 1][i].z});
    }
    const std::vector<PofPoint>& path = pieces[k];
    for (std::size_t i = 1 + kEndPoints; i + kEndPoints < path.size(); ++i) {
      const Vec3d p{path[i].x, path[i].y, path[i].z};
      Vec3d foot{};
      int index = 0;
      out.push_back({k, vec3ArrayNearestPoint(prev.data(), static_cast<int>(prev.size()), &p, &foot,
                                              &index)});
    }
  }
  return out;
}

TEST(SurfaceConstantJob, EveryPathAtTheStepoverFromTheOneBefore) {
  TempDir dir;
  const ProcessResult r = runJob(dir);
  ASSERT_EQ(r.exitCode, kStatusDone) << r.err;
  const std::string pof = tsupport::readFile(dir.file("out.pof"));
  ASSERT_GE(tsupport::pofCuttingPieces(pof).size(), 10u);
  const std::vector<PathDistance> distances = distancesToThePathBefore(pof);
  for (const PathDistance& d : distances) {
    EXPECT_NEAR(d.distance, kStepover, 0.05 * kStepover) << "path " << d.piece;
  }
  EXPECT_GT(distances.size(), 1000u);
}

// The same rings inside the square boundary, on a plate whose edge stands
// 10 above the floor: they start at the boundary's corners, beyond the
// plate.  There the paths (whole, cut to the boundary only for their
// output) fall off the part and climb the edge in few steps in the plane;
// the rings still go on to the middle, and no band of the area inside the
// boundary is left uncut between two rings.
TEST(SurfaceConstantJob, RingsThatStartBeyondThePartReachTheMiddle) {
  std::string job = hemisphereJob();
  job.replace(job.find("round.bnd"), 9, "square.bnd");
  job.replace(job.find("*HORIZUSTEL 2"), 13, "*HORIZUSTEL 0.5");
  job.replace(job.find("*TIEF -1"), 8, "*TIEF -10");
  TempDir dir;
  const ProcessResult r = runJob(dir, "2", job);
  ASSERT_EQ(r.exitCode, kStatusDone) << r.err;
  // The cut points by their plan distance from the middle, in bands of two
  // stepovers out to the boundary's corners.
  constexpr double kBand = 1.0;
  std::vector<int> cuts(static_cast<std::size_t>(std::ceil(28 * std::numbers::sqrt2 / kBand)), 0);
  for (const std::vector<PofPoint>& piece :
       tsupport::pofCuttingPieces(tsupport::readFile(dir.file("out.pof")))) {
    for (const PofPoint& p : piece) {
      const auto band = static_cast<std::size_t>(std::hypot(p.x, p.y) / kBand);
      if (band < cuts.size()) ++cuts[band];
    }
  }
  for (std::size_t band = 0; band < cuts.size(); ++band) {
    EXPECT_GT(cuts[band], 0) << "no cut " << band * kBand << " to " << (band + 1) * kBand
                             << " from the middle";
  }
}

// Infeed kind 4 steps every path on from the one before it, with no last
// offset known in advance: the paths end once they have left the boundary.
// Inside the square boundary: rings from the circle stepped outward (the
// inverted infeed), and lines from an open profile that crosses the
// boundary below the hemisphere, stepped either way across it (the guide of
// an open profile stays open).  Each job ends, and every point of the
// boundary lies within the stepover of a cut in the plane.
struct LeavingRow {
  const char* name;
  const char* profile;
  const char* stepover;
  bool inverted;
};

void PrintTo(const LeavingRow& row, std::ostream* os) { *os << row.name; }

class SurfaceConstantLeaving : public ::testing::TestWithParam<LeavingRow> {};

TEST_P(SurfaceConstantLeaving, PathsEndOnceTheyHaveLeftTheBoundary) {
  const LeavingRow& row = GetParam();
  std::string job = hemisphereJob();
  job.replace(job.find("round.bnd"), 9, "square.bnd");
  job.replace(job.find("ring.prf"), 8, row.profile);
  job.replace(job.find("*HORIZUSTEL 2"), 13, std::string("*HORIZUSTEL ") + row.stepover);
  if (row.inverted) job += "*INV_ZUST 1\n";
  TempDir dir;
  ASSERT_TRUE(
      tsupport::writeFile(dir.file("line.prf"), "**PRF 1\nX-40 Y-25 Z0\nX40 Y-15 Z0\n**END\n"));
  const ProcessResult r = runJob(dir, "2", job);
  ASSERT_EQ(r.exitCode, kStatusDone) << r.err;
  std::vector<Seg2> cuts;
  for (const std::vector<PofPoint>& piece :
       tsupport::pofCuttingPieces(tsupport::readFile(dir.file("out.pof")))) {
    for (std::size_t i = 1; i < piece.size(); ++i) {
      cuts.push_back({piece[i - 1].x, piece[i - 1].y, piece[i].x, piece[i].y});
    }
  }
  ASSERT_FALSE(cuts.empty());
  double widest = 0;
  Vec2d at{};
  for (double x = -28; x <= 28; x += 1) {
    for (double y = -28; y <= 28; y += 1) {
      const Vec2d p{x, y};
      int index = 0;
      const double gap = seg2ArrayNearest(&p, cuts.data(), static_cast<int>(cuts.size()), &index);
      if (gap > widest) {
        widest = gap;
        at = p;
      }
    }
  }
  EXPECT_LE(widest, std::stod(row.stepover)) << "no cut near (" << at.x << ", " << at.y << ")";
}

INSTANTIATE_TEST_SUITE_P(Paths, SurfaceConstantLeaving,
                         ::testing::Values(LeavingRow{"rings_outward", "ring.prf", "2", true},
                                           LeavingRow{"open_line", "line.prf", "1", false},
                                           LeavingRow{"open_line_inverted", "line.prf", "1", true}),
                         [](const ::testing::TestParamInfo<LeavingRow>& info) {
                           return std::string(info.param.name);
                         });

// Flow paths cut every cross profile at the same fractions of its length,
// as many as the longest profile needs: neighbouring paths lie the stepover
// apart where the cross profile is longest (over the top of the
// hemisphere) and nearer where it is shorter, never farther.
TEST(SurfaceConstantJob, FlowPathsNeverFartherApartThanTheStepover) {
  TempDir dir;
  const ProcessResult r = runJob(dir, "2", flowJob());
  ASSERT_EQ(r.exitCode, kStatusDone) << r.err;
  const std::string pof = tsupport::readFile(dir.file("out.pof"));
  ASSERT_GE(tsupport::pofCuttingPieces(pof).size(), 10u);
  const std::vector<PathDistance> distances = distancesToThePathBefore(pof);
  double widest = 0;
  for (const PathDistance& d : distances) {
    EXPECT_LE(d.distance, 1.05 * kStepover) << "path " << d.piece;
    widest = std::max(widest, d.distance);
  }
  EXPECT_GT(distances.size(), 300u);
  EXPECT_GE(widest, 0.95 * kStepover);
}

// The equidistant rings and the flow paths along the guide curves.
class SurfaceConstantJobs : public ::testing::TestWithParam<bool> {};

TEST_P(SurfaceConstantJobs, TheSameOutputForOneAndEightThreads) {
  const std::string job = GetParam() ? flowJob() : hemisphereJob();
  std::string first;
  for (const char* threads : {"1", "8"}) {
    TempDir dir;
    const ProcessResult r = runJob(dir, threads, job);
    ASSERT_EQ(r.exitCode, kStatusDone) << r.err;
    const std::string pof = tsupport::stablePof(tsupport::readFile(dir.file("out.pof")));
    ASSERT_GE(tsupport::pofCuttingPieces(pof).size(), 10u);
    if (first.empty()) {
      first = pof;
    } else {
      EXPECT_TRUE(pof == first) << threads << " threads";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Strategies, SurfaceConstantJobs, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "FlowAlongTheGuideCurves"
                                                         : "EquidistantRings");
                         });

}  // namespace
