// Profile jobs of the guide-curve strategies run end to end through the
// host program on a flat plate: equidistant, perpendicular, regular,
// profile and flow lines.  Each job runs in a directory of its own.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/golden.h"
#include "support/host_job.h"
#include "support/host_status.h"
#include "support/pof_moves.h"
#include "support/subprocess.h"
#include "support/temp_dir.h"
#include "tessaro.h"

namespace {

using tsupport::ProcessResult;
using tsupport::TempDir;

constexpr double kBallRadius = 3.0;
constexpr double kStepover = 4.0;
constexpr double kTol = 2e-3;

using Point = tsupport::PofPoint;
using Piece = std::vector<Point>;
using tsupport::pofCuttingPieces;

// The plate z = 0 over [0, 40]^2.
const char* const kPlateStl =
    "solid plate\n"
    "facet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 40 0 0\nvertex 40 40 0\nendloop\n"
    "endfacet\n"
    "facet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 40 40 0\nvertex 0 40 0\nendloop\n"
    "endfacet\n"
    "endsolid plate\n";

std::string profile(const std::vector<std::vector<Point>>& profiles) {
  std::string text;
  int k = 0;
  for (const auto& pts : profiles) {
    text += "**PRF " + std::to_string(++k) + "\n";
    for (const Point& p : pts) {
      text += "X" + std::to_string(p.x) + " Y" + std::to_string(p.y) + " Z0\n";
    }
    text += "**END\n";
  }
  return text;
}

const std::vector<Point> kSquare{{5, 5, 0}, {35, 5, 0}, {35, 35, 0}, {5, 35, 0}, {5, 5, 0}};
const std::vector<Point> kLow{{5, 10, 0}, {35, 10, 0}};
const std::vector<Point> kHigh{{5, 30, 0}, {35, 30, 0}};
const std::vector<Point> kKink{{5, 30, 0}, {20, 25, 0}, {35, 30, 0}};

// A job of the strategy on the plate (ball of radius 3, stepover 4, one
// way, one level) with the given extra lines and files.
struct GuideJob {
  std::string extra;
  std::vector<std::pair<std::string, std::string>> files;
  bool boundary = true;
};

std::string jobText(const GuideJob& job) {
  std::string text =
      "*APT out.pof\n*APPROX plate.stl\n*TMP_DIR tmp\n*FRTYP 1\n*FRRADIUS 3\n*HORIZUSTEL 4\n"
      "*VERTZUSTEL 100\n*LAUF 1\n*TIEF -1\n*SICHEBENE 50\n*SICHDIST 2\n*PRECISION 0.01\n"
      "*ZUSTELL_ART 1\n";
  if (job.boundary) text += "*BOUNDARY square.bnd\n";
  return text + job.extra;
}

// The job's files in dir (a TempDir or a ScopedWorkDir).
template <class Dir>
void writeGuideJob(const Dir& dir, const GuideJob& job) {
  EXPECT_TRUE(tsupport::writeFile(dir.file("plate.stl"), kPlateStl));
  EXPECT_TRUE(tsupport::writeFile(dir.file("square.bnd"),
                                  "**BND 1\nX5 Y5 Z0\nX35 Y5 Z0\nX35 Y35 Z0\nX5 Y35 Z0\n**END\n"));
  for (const auto& [name, text] : job.files) {
    EXPECT_TRUE(tsupport::writeFile(dir.file(name), text));
  }
  EXPECT_TRUE(tsupport::writeFile(dir.file("job.CFG"), jobText(job)));
  std::filesystem::create_directory(dir.file("tmp"));
}

ProcessResult runGuideJob(const TempDir& dir, const GuideJob& job, const char* threads = "2",
                          const std::vector<std::string>& env = {}) {
  writeGuideJob(dir, job);
  return tsupport::runHostCfgJob(dir, jobText(job), threads, env);
}

// Every cutting move on the plate (ball centre 3 above it) inside the
// boundary square.
void expectOnThePlateInside(const std::vector<Piece>& pieces, double lo = 5, double hi = 35) {
  for (const Piece& piece : pieces) {
    for (const Point& p : piece) {
      EXPECT_NEAR(p.z, kBallRadius, kTol);
      EXPECT_GE(p.x, lo - kTol);
      EXPECT_LE(p.x, hi + kTol);
      EXPECT_GE(p.y, lo - kTol);
      EXPECT_LE(p.y, hi + kTol);
    }
  }
}

// The distinct values of f over the pieces (each piece one value), sorted.
std::vector<double> pieceValues(const std::vector<Piece>& pieces,
                                const std::function<double(const Point&)>& f) {
  std::vector<double> values;
  for (const Piece& piece : pieces) {
    const double v = f(piece.front());
    for (const Point& p : piece) EXPECT_NEAR(f(p), v, kTol);
    values.push_back(v);
  }
  std::sort(values.begin(), values.end());
  return values;
}

// Neighbouring values one stepover apart; the last step of a range may be
// shorter, so that the last line lies at its end.
void expectStepoverApart(const std::vector<double>& v) {
  ASSERT_GE(v.size(), 3u);
  int shorter = 0;
  for (std::size_t i = 1; i < v.size(); ++i) {
    const double d = v[i] - v[i - 1];
    if (std::fabs(d - kStepover) > kTol) {
      EXPECT_LT(d, kStepover) << i;
      ++shorter;
    }
  }
  EXPECT_LE(shorter, 1);
}

std::vector<Piece> runAndRead(const GuideJob& job) {
  TempDir dir;
  const ProcessResult r = runGuideJob(dir, job);
  EXPECT_EQ(r.exitCode, kStatusDone) << r.err;
  return pofCuttingPieces(tsupport::readFile(dir.file("out.pof")));
}

TEST(GuideStrategyJob, EquidistantClosedProfileRingsAtMultiplesOfTheStepover) {
  const std::vector<Piece> pieces =
      runAndRead({"*BEARBEITRICHT 3\n*PROFIL sq.prf\n", {{"sq.prf", profile({kSquare})}}});
  ASSERT_EQ(pieces.size(), 4u);
  expectOnThePlateInside(pieces);
  // Each ring is a square about the centre, 15 - 4k from it.
  const std::vector<double> inset = pieceValues(pieces, [](const Point& p) {
    return 15 - std::max(std::fabs(p.x - 20), std::fabs(p.y - 20));
  });
  for (std::size_t k = 0; k < inset.size(); ++k) EXPECT_NEAR(inset[k], kStepover * k, kTol);
}

TEST(GuideStrategyJob, EquidistantOpenProfileLinesStepoverApart) {
  const std::vector<Piece> pieces =
      runAndRead({"*BEARBEITRICHT 3\n*PROFIL line.prf\n",
                  {{"line.prf", profile({{{5, 20, 0}, {35, 20, 0}}})}}});
  expectOnThePlateInside(pieces);
  expectStepoverApart(pieceValues(pieces, [](const Point& p) { return p.y; }));
}

TEST(GuideStrategyJob, PerpendicularLinesStandNormalOnTheProfile) {
  const std::vector<Piece> pieces =
      runAndRead({"*BEARBEITRICHT 5\n*PROFIL line.prf\n",
                  {{"line.prf", profile({{{5, 20, 0}, {35, 20, 0}}})}}});
  expectOnThePlateInside(pieces);
  // Straight across the profile (along y), their feet one stepover apart.
  expectStepoverApart(pieceValues(pieces, [](const Point& p) { return p.x; }));
  for (const Piece& piece : pieces) {
    EXPECT_LT(std::min(piece.front().y, piece.back().y), 20.0);
    EXPECT_GT(std::max(piece.front().y, piece.back().y), 20.0);
  }
}

// Regular lines run from the first guide curve (y 10) to the second (y 30);
// the drop ends a slanted line within a few thousandths of its end.
void expectFromFirstToSecond(const std::vector<Piece>& pieces) {
  ASSERT_GE(pieces.size(), 8u);
  for (const Piece& piece : pieces) {
    EXPECT_NEAR(piece.front().y, 10.0, 0.01);
    EXPECT_NEAR(piece.back().y, 30.0, 0.01);
    for (const Point& p : piece) {
      EXPECT_GE(p.y, 10.0 - kTol);
      EXPECT_LE(p.y, 30.0 + kTol);
    }
  }
}

TEST(GuideStrategyJob, RegularLinesRunBetweenTheGuideCurves) {
  const auto files = std::vector<std::pair<std::string, std::string>>{
      {"low.prf", profile({kLow})}, {"high.prf", profile({kHigh})}};
  const std::string keys = "*BEARBEITRICHT 6\n*PROFIL low.prf\n*PROFIL2 high.prf\n";
  // With the boundary file, and without it: then the region between the
  // guide curves is the boundary.
  for (const bool boundary : {true, false}) {
    const std::vector<Piece> pieces = runAndRead({keys, files, boundary});
    expectOnThePlateInside(pieces);
    expectFromFirstToSecond(pieces);
    expectStepoverApart(pieceValues(pieces, [](const Point& p) { return p.x; }));
  }
  // A sync line from (20, 10) to (12, 30) pulls the lines aslant.
  auto synced = files;
  synced.push_back({"lines.syn", "*SYNC\nx20 y10 z0 X12 Y30 Z0\n"});
  const std::vector<Piece> pieces =
      runAndRead({keys + "*SYNC_OK 1\n*NAME_SYNC lines.syn\n", synced});
  expectOnThePlateInside(pieces);
  expectFromFirstToSecond(pieces);
  // The point at x on the first guide curve joins the point on the second
  // that the sync line maps it to: x 5 -> 5, 20 -> 12, 35 -> 35, linear
  // between.
  for (const Piece& piece : pieces) {
    const double a = piece.front().x;
    const double b = a <= 20 ? 5 + (a - 5) * 7 / 15 : 12 + (a - 20) * 23 / 15;
    EXPECT_NEAR(piece.back().x, b, 0.01) << a;
  }
}

// Exactly one piece runs along the straight guide (y 10) and one along the
// kinked one (y 25 at x 20, rising by a third to either side).
void expectOnePieceOnEachGuide(const std::vector<Piece>& pieces) {
  int onLow = 0;
  int onKink = 0;
  for (const Piece& piece : pieces) {
    bool low = true;
    bool kink = true;
    for (const Point& p : piece) {
      low = low && std::fabs(p.y - 10) < kTol;
      kink = kink && std::fabs(p.y - (25 + std::fabs(p.x - 20) / 3)) < kTol;
    }
    onLow += low;
    onKink += kink;
  }
  EXPECT_EQ(onLow, 1);
  EXPECT_EQ(onKink, 1);
}

TEST(GuideStrategyJob, ProfileStrategyMachinesEachProfileOfTheFile) {
  const std::vector<Piece> pieces =
      runAndRead({"*BEARBEITRICHT 8\n*PROFIL two.prf\n*PROFIL_MIN 0\n*PROFIL_MAX 0\n",
                  {{"two.prf", profile({kLow, kKink})}}});
  expectOnThePlateInside(pieces);
  ASSERT_EQ(pieces.size(), 2u);
  expectOnePieceOnEachGuide(pieces);
}

TEST(GuideStrategyJob, FlowLinesBlendFromTheFirstGuideCurveToTheSecond) {
  const std::vector<Piece> pieces =
      runAndRead({"*BEARBEITRICHT 9\n*PROFIL low.prf\n*PROFIL2 kink.prf\n",
                  {{"low.prf", profile({kLow})}, {"kink.prf", profile({kKink})}}});
  expectOnThePlateInside(pieces);
  ASSERT_GE(pieces.size(), 5u);
  expectOnePieceOnEachGuide(pieces);
}

// Flow paths along open guide curves (infeed kind 4) cannot wind into a
// spiral (*SPIRAL is on by default): the warning says so in the flow
// strategy's own words, never as the pocket cycle's open contour of the same
// number.
TEST(GuideStrategyJob, OpenFlowGuidesWarnThatTheSpiralIsOff) {
  TempDir dir;
  const ProcessResult r =
      runGuideJob(dir, {"*BEARBEITRICHT 9\n*PROFIL low.prf\n*PROFIL2 kink.prf\n*ZUSTELL_ART 4\n",
                        {{"low.prf", profile({kLow})}, {"kink.prf", profile({kKink})}}});
  EXPECT_EQ(r.exitCode, kStatusDone) << r.err;
  EXPECT_NE(r.err.find("warning 1102: the flow guide curves are not closed"), std::string::npos)
      << r.err;
  EXPECT_EQ(r.err.find("pocket"), std::string::npos) << r.err;
}

// Flow lines in contact mode without a boundary file over a strip of plate
// (y 10 to 30) whose long edges lie half a unit inside the guide curves.
const char* const kStripStl =
    "solid strip\n"
    "facet normal 0 0 1\nouter loop\nvertex 0 10 0\nvertex 40 10 0\nvertex 40 30 0\nendloop\n"
    "endfacet\n"
    "facet normal 0 0 1\nouter loop\nvertex 0 10 0\nvertex 40 30 0\nvertex 0 30 0\nendloop\n"
    "endfacet\n"
    "endsolid strip\n";

GuideJob contactFlowJob() {
  return {"*BEARBEITRICHT 9\n*PROFIL low.prf\n*PROFIL2 high.prf\n*BOUND_MODE 1\n",
          {{"plate.stl", kStripStl},
           {"low.prf", profile({{{5, 9.5, 0}, {35, 9.5, 0}}})},
           {"high.prf", profile({{{5, 30.5, 0}, {35, 30.5, 0}}})}},
          false};
}

// The tool's contact stays on the strip until its centre is a radius
// beyond the edge: the contact profiles, and the outermost flow lines with
// them, run a radius outside the strip's edges (y 7 and 33).  They are
// shorter than the guide curves: the samples at the ends lie on the
// region's closing edges and find nothing, and the first and last sample
// found are left out (x 9 to 31).
TEST(GuideStrategyJob, FlowInContactModeRunsBetweenTheContactProfiles) {
  const std::vector<Piece> pieces = runAndRead(contactFlowJob());
  const std::vector<double> ys = pieceValues(pieces, [](const Point& p) { return p.y; });
  ASSERT_GE(ys.size(), 3u);
  EXPECT_NEAR(ys.front(), 10 - kBallRadius, 0.01);
  EXPECT_NEAR(ys.back(), 30 + kBallRadius, 0.01);
  expectStepoverApart(ys);
  for (const Piece& piece : pieces) {
    for (const Point& p : piece) {
      EXPECT_GE(p.x, 9 - kTol);
      EXPECT_LE(p.x, 31 + kTol);
    }
  }
}

// The probes' debug files "1.kfy" and "2.kfy" are written only when the
// debug marker asks for them, and then into the job's temporary directory,
// never over files of those names in the working directory.
TEST(GuideStrategyJob, ContactProfileDebugFilesOnlyOnRequestInTheTemporaryDirectory) {
  for (const bool debug : {false, true}) {
    TempDir dir;
    ASSERT_TRUE(tsupport::writeFile(dir.file("1.kfy"), "mine\n"));
    std::vector<std::string> env;
    if (debug) {
      ASSERT_TRUE(tsupport::writeFile(dir.file("marker"), "DEBUG 1\n"));
      env.push_back("TESSARO_VYRDEBUG=" + dir.file("marker"));
    }
    const ProcessResult r = runGuideJob(dir, contactFlowJob(), "2", env);
    ASSERT_EQ(r.exitCode, kStatusDone) << r.err;
    EXPECT_EQ(tsupport::readFile(dir.file("1.kfy")), "mine\n");
    EXPECT_FALSE(std::filesystem::exists(dir.file("2.kfy")));
    for (const char* name : {"1.kfy", "2.kfy"}) {
      EXPECT_EQ(std::filesystem::exists(dir.file(std::string("tmp/") + name)), debug) << name;
    }
    if (!debug) continue;
    // The kFY contour of the probe positions of the first profile: the
    // samples x 7 to 33 a radius outside the strip's lower edge.
    const std::vector<std::string> lines =
        tsupport::splitLines(tsupport::readFile(dir.file("tmp/1.kfy")));
    ASSERT_EQ(lines.size(), 9u + 13u + 1u);
    EXPECT_EQ(lines[1], "kFY-Version: 1.0");
    EXPECT_EQ(lines[5], "vprecision(4) ; Nachkommastellen");
    EXPECT_EQ(lines[7], "oContour[1]()");
    EXPECT_EQ(lines[9].rfind("  oL( x[7.000000/9.000000] y[7.00", 0), 0u) << lines[9];
    EXPECT_EQ(lines.back(), "}");
  }
}

// The POF text with its move numbers taken out ("oL[12](" becomes
// "oL[]("): they continue from one run to the next in a process.
std::string withoutMoveNumbers(const std::string& pof) {
  std::string out;
  for (const std::string& line : tsupport::splitLines(pof)) {
    const std::size_t open = line.find("[");
    const std::size_t close = line.find("](", open);
    const bool move = line.find(": o") != std::string::npos && open != std::string::npos &&
                      close != std::string::npos &&
                      line.find_first_not_of("0123456789", open + 1) == close;
    out += (move ? line.substr(0, open + 1) + line.substr(close) : line) + "\n";
  }
  return out;
}

// Two runs of the job in one process write the same POF but for the move
// numbers.
TEST(GuideStrategyJob, ContactFlowRunTwiceInOneProcessWritesTheSamePof) {
  const tsupport::ScopedWorkDir dir;
  writeGuideJob(dir, contactFlowJob());
  char arg[] = "-Sjob.CFG";
  char* argv[] = {arg};
  std::string pofs[2];
  for (std::string& pof : pofs) {
    ASSERT_EQ(qzCSexecCycle(nullptr, 1, argv, nullptr), 1);
    EXPECT_EQ(qzCSgetSignal(nullptr), 0);
    pof = withoutMoveNumbers(tsupport::stablePof(tsupport::readFile("out.pof")));
    std::filesystem::remove("out.pof");
  }
  ASSERT_FALSE(pofCuttingPieces(pofs[0]).empty());
  EXPECT_TRUE(pofs[0] == pofs[1]);
}

// Every strategy writes the same POF with one thread and with eight.
TEST(GuideStrategyJob, OutputIsTheSameForOneAndEightThreads) {
  const std::vector<GuideJob> jobs{
      {"*BEARBEITRICHT 3\n*PROFIL sq.prf\n", {{"sq.prf", profile({kSquare})}}},
      {"*BEARBEITRICHT 5\n*PROFIL sq.prf\n*HORIZUSTEL 0.5\n", {{"sq.prf", profile({kLow})}}},
      {"*BEARBEITRICHT 6\n*PROFIL low.prf\n*PROFIL2 high.prf\n*HORIZUSTEL 0.5\n",
       {{"low.prf", profile({kLow})}, {"high.prf", profile({kKink})}},
       false},
      {"*BEARBEITRICHT 9\n*PROFIL low.prf\n*PROFIL2 kink.prf\n*HORIZUSTEL 0.5\n",
       {{"low.prf", profile({kLow})}, {"kink.prf", profile({kKink})}}},
      contactFlowJob()};
  for (std::size_t k = 0; k < jobs.size(); ++k) {
    std::string first;
    for (const char* threads : {"1", "8"}) {
      TempDir dir;
      const ProcessResult r = runGuideJob(dir, jobs[k], threads);
      ASSERT_EQ(r.exitCode, kStatusDone) << k << r.err;
      const std::string pof = tsupport::stablePof(tsupport::readFile(dir.file("out.pof")));
      ASSERT_FALSE(pofCuttingPieces(pof).empty()) << k;
      if (first.empty()) {
        first = pof;
      } else {
        EXPECT_TRUE(pof == first) << "job " << k;
      }
    }
  }
}

struct FailureRow {
  const char* name;
  GuideJob job;
  std::vector<std::string> messages;
};

class GuideStrategyFailure : public ::testing::TestWithParam<FailureRow> {};

TEST_P(GuideStrategyFailure, EndsWithItsMessagesAndAFailedStatus) {
  const FailureRow& row = GetParam();
  TempDir dir;
  const ProcessResult r = runGuideJob(dir, row.job);
  EXPECT_EQ(r.exitCode, kStatusFailed) << r.err;
  for (const std::string& m : row.messages) {
    EXPECT_NE(r.err.find("error " + m + ":"), std::string::npos) << m << "\n" << r.err;
  }
  EXPECT_TRUE(pofCuttingPieces(tsupport::readFile(dir.file("out.pof"))).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Jobs, GuideStrategyFailure,
    ::testing::Values(
        FailureRow{"missing_profile", {"*BEARBEITRICHT 5\n*PROFIL none.prf\n", {}}, {"310"}},
        // A reduce offset wider than the region between the guide curves.
        FailureRow{"region_cannot_shrink",
                   {"*BEARBEITRICHT 6\n*PROFIL low.prf\n*PROFIL2 high.prf\n*BOUND_MODE 1\n"
                    "*BND_REDUCTION 30\n",
                    {{"low.prf", profile({kLow})}, {"high.prf", profile({kHigh})}},
                    false},
                   {"309"}},
        // Flow lines in contact mode without a boundary run between contact
        // profiles; guide curves beside the plate give none.
        FailureRow{"flow_contact_curves",
                   {"*BEARBEITRICHT 9\n*PROFIL low.prf\n*PROFIL2 high.prf\n*BOUND_MODE 1\n",
                    {{"low.prf", profile({{{5, 50, 0}, {35, 50, 0}}})},
                     {"high.prf", profile({{{5, 70, 0}, {35, 70, 0}}})}},
                    false},
                   {"661", "811"}},
        // A constant 3D stepover steps only equidistant rings and flow lines.
        FailureRow{
            "constant_3d_stepover_of_perpendicular_lines",
            {"*BEARBEITRICHT 5\n*PROFIL low.prf\n*ZUSTELL_ART 4\n", {{"low.prf", profile({kLow})}}},
            {"350"}},
        // A pocket geometry that is no kFY file: the pocket run fails.
        FailureRow{"pocket",
                   {"*BEARBEITRICHT 10\n*PROFIL sq.prf\n", {{"sq.prf", profile({kSquare})}}},
                   {"852", "310"}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
