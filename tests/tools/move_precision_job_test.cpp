// Every move of a job follows the surface within the job's precision on both
// sides: no sample of a cutting move lies deeper in the part than the
// precision, and none stands more than the precision clear of the surface
// (both measured normal to the surface of the tool's admissible heights,
// from an exact oracle of its own).  The jobs run end to end through the host
// program over models that hide bends between the drop's samples: a noisy
// height field, a field of oblique creases, a round pocket whose 75 degree
// wall runs into its floor through a fillet of radius 5, and a coarsely
// faceted hemisphere.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <numbers>
#include <ostream>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/host_job.h"
#include "support/host_status.h"
#include "support/subprocess.h"
#include "support/temp_dir.h"
#include "support/test_models.h"
#include "support/tool_heights.h"

namespace {

using tsupport::PofMove;
using tsupport::ProcessResult;
using tsupport::TempDir;
using tsupport::ToolEnd;
using tsupport::ToolHeights;

// Samples of a move per mm.
constexpr double kSampleStep = 0.05;
// What the measure itself may be off by (the points are written with six
// decimals, the model is read as floats).
constexpr double kSlack = 0.002;
// Half the side of the square boundary of every job, about the origin.
constexpr double kBoundaryHalf = 11;

enum class Model { kNoisy, kCreases, kPocket, kHemisphere };

std::vector<Tri> modelTris(Model m) {
  switch (m) {
    case Model::kNoisy: {
      // A gentle wave under noise on a 0.5 mm lattice, the same on every run.
      constexpr int kN = 56;
      std::mt19937 gen(49);
      std::uniform_real_distribution<double> noise(-0.08, 0.08);
      std::vector<double> bump((kN + 1) * (kN + 1));
      for (double& b : bump) b = noise(gen);
      auto f = [bump](double x, double y) {
        const int i = static_cast<int>(std::lround((x + 14) * 2));
        const int j = static_cast<int>(std::lround((y + 14) * 2));
        return 1.5 * std::sin(x / 3) * std::cos(y / 4) + bump[j * (kN + 1) + i];
      };
      return testmodels::heightField(f, -14, 14, -14, 14, kN, kN);
    }
    case Model::kCreases:
      return testmodels::heightField(
          [](double x, double y) {
            return 4 - 0.7 * std::fabs(x - 0.4 * y) + 0.5 * std::fabs(y - 0.3 * x - 2);
          },
          -14, 14, -14, 14, 56, 56);
    case Model::kPocket: {
      // Floor z 0 inside radius 4, a fillet of radius 5 up to where the wall
      // stands at 75 degrees, the wall up to z 10, then the top.
      const double a = 75 * std::numbers::pi / 180;
      const double r0 = 4, rf = 5;
      const double r1 = r0 + rf * std::sin(a), z1 = rf - rf * std::cos(a);
      const double r2 = r1 + (10 - z1) / std::tan(a);
      auto g = [=](double x, double y) {
        const double r = std::hypot(x, y);
        if (r <= r0) return 0.0;
        if (r <= r1) return rf - std::sqrt(rf * rf - (r - r0) * (r - r0));
        if (r <= r2) return z1 + (r - r1) * std::tan(a);
        return 10.0;
      };
      return testmodels::heightField(g, -14, 14, -14, 14, 70, 70);
    }
    case Model::kHemisphere:
      return testmodels::hemisphereOnPlate(8, 8, 24, 14, 14);
  }
  return {};
}

struct ToolRow {
  int kind;  // *FRTYP: 1 ball, 2 flat, 3 torus
  double radius, corner;
};
constexpr ToolRow kBall{1, 2, 2};
constexpr ToolRow kSmallBall{1, 1.5, 1.5};
constexpr ToolRow kFlat{2, 2, 0};
constexpr ToolRow kTorus{3, 2, 0.5};

// A strategy's keys and the profiles it reads.
struct Strategy {
  const char* name;
  const char* keys;
};
constexpr Strategy kXLines{"x lines", "*BEARBEITRICHT 2\n"};
constexpr Strategy kYLines{"y lines", "*BEARBEITRICHT 1\n"};
constexpr Strategy kEquidistant{"equidistant", "*BEARBEITRICHT 3\n*PROFIL ring.prf\n"};
constexpr Strategy kPerpendicular{"perpendicular", "*BEARBEITRICHT 5\n*PROFIL diagonal.prf\n"};
constexpr Strategy kRegular{"regular", "*BEARBEITRICHT 6\n*PROFIL low.prf\n*PROFIL2 high.prf\n"};
// Rings at a constant 3D stepover from the ring before (infeed kind 4).
constexpr Strategy kPreviousPath{"previous path",
                                 "*BEARBEITRICHT 3\n*PROFIL ring.prf\n*ZUSTELL_ART 4\n"};
// X lines on the slopes between 2 and 85 degrees, with cross lines along Y
// where the X lines lie far apart on the part.
constexpr Strategy kCrossLines{"cross lines",
                               "*BEARBEITRICHT 2\n*SLOPE_MODE 1\n*SLOPE_FLAT_ANGLE 2\n"
                               "*SLOPE_ANGLE 85\n*CROSS_OPTI 1\n"};
constexpr Strategy kFlow{"flow", "*BEARBEITRICHT 9\n*PROFIL low.prf\n*PROFIL2 high.prf\n"};
// Flow lines at a constant 3D stepover from the line before (infeed kind 4):
// their points come from the cross profiles' places on the stepover sphere.
constexpr Strategy kFlowPreviousPath{
    "flow, path before",
    "*BEARBEITRICHT 9\n*PROFIL low.prf\n*PROFIL2 high.prf\n*ZUSTELL_ART 4\n"
    "*SPIRAL 0\n"};

struct Row {
  const char* name;
  Model model;
  ToolRow tool;
  Strategy strategy;
  double precision;
  // Half the side of the job's square boundary about the origin (the models
  // span 14 either way).
  double boundaryHalf = kBoundaryHalf;
};

void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

std::string ringProfile() {
  std::string prf = "**PRF 1\n";
  for (int k = 0; k <= 64; ++k) {
    const double a = 2 * std::numbers::pi * (k % 64) / 64;
    prf +=
        "X" + std::to_string(10 * std::cos(a)) + " Y" + std::to_string(10 * std::sin(a)) + " Z0\n";
  }
  return prf + "**END\n";
}

std::string jobText(const Row& row) {
  return "*APT out.pof\n*APPROX part.stl\n*BOUNDARY square.bnd\n*TMP_DIR tmp\n*FRTYP " +
         std::to_string(row.tool.kind) + "\n*FRRADIUS " + std::to_string(row.tool.radius) + "\n" +
         (row.tool.kind == 3 ? "*FRBOGEN " + std::to_string(row.tool.corner) + "\n" : "") +
         "*TOOL_TIP 1\n*HORIZUSTEL 1.5\n*VERTZUSTEL 100\n*LAUF 2\n*TIEF -5\n*SICHEBENE 50\n"
         "*SICHDIST 2\n*ZUSTELL_ART 1\n*PRECISION " +
         std::to_string(row.precision) + "\n" + row.strategy.keys;
}

// The job's output, or an empty text after a failure (reported).
std::string runJob(const TempDir& dir, const Row& row) {
  EXPECT_TRUE(testmodels::writeBinaryStl(dir.file("part.stl"), modelTris(row.model)));
  const std::string h = std::to_string(row.boundaryHalf);
  EXPECT_TRUE(tsupport::writeFile(
      dir.file("square.bnd"), "**BND 1\nX-" + h + " Y-" + h + " Z0\nX" + h + " Y-" + h + " Z0\nX" +
                                  h + " Y" + h + " Z0\nX-" + h + " Y" + h + " Z0\n**END\n"));
  EXPECT_TRUE(tsupport::writeFile(dir.file("ring.prf"), ringProfile()));
  EXPECT_TRUE(
      tsupport::writeFile(dir.file("diagonal.prf"), "**PRF 1\nX-9 Y-7 Z0\nX9 Y7 Z0\n**END\n"));
  EXPECT_TRUE(tsupport::writeFile(dir.file("low.prf"),
                                  "**PRF 1\nX-10 Y-9 Z0\nX0 Y-10 Z0\nX10 Y-8 Z0\n"
                                  "**END\n"));
  EXPECT_TRUE(tsupport::writeFile(dir.file("high.prf"),
                                  "**PRF 1\nX-10 Y9 Z0\nX0 Y10 Z0\nX10 Y8 Z0\n"
                                  "**END\n"));
  const ProcessResult r = tsupport::runHostCfgJob(dir, jobText(row), "2");
  EXPECT_EQ(r.exitCode, kStatusDone) << r.err;
  if (r.exitCode != kStatusDone) return {};
  return tsupport::readFile(dir.file("out.pof"));
}

// The moves of the row's job; none after a failure (reported).
std::vector<PofMove> jobMoves(const Row& row) {
  TempDir dir;
  const std::string pof = runJob(dir, row);
  return pof.empty() ? std::vector<PofMove>{} : tsupport::pofMoves(pof);
}

// The oracle of the row's model and tool.
ToolHeights rowHeights(const Row& row) {
  return ToolHeights(modelTris(row.model), ToolEnd{row.tool.radius, row.tool.corner});
}

// The worst deviation of the moves of one kind, with the move that shows it.
struct Worst {
  ToolHeights::Deviation d;
  int moves = 0;
  PofMove intoMove{}, airMove{};
};

Worst measure(const ToolHeights& heights, const std::vector<PofMove>& moves, PofMove::Kind kind) {
  Worst w;
  for (const PofMove& m : moves) {
    if (m.kind != kind || m.arc) continue;
    ++w.moves;
    const ToolHeights::Deviation d = heights.move(m.from, m.to, kSampleStep);
    if (d.into > w.d.into) {
      w.d.into = d.into;
      w.intoMove = m;
    }
    if (d.air > w.d.air) {
      w.d.air = d.air;
      w.airMove = m;
    }
  }
  return w;
}

std::string describe(const PofMove& m) {
  return "(" + std::to_string(m.from.x) + ", " + std::to_string(m.from.y) + ", " +
         std::to_string(m.from.z) + ") - (" + std::to_string(m.to.x) + ", " +
         std::to_string(m.to.y) + ", " + std::to_string(m.to.z) + ")";
}

class MovePrecisionJob : public ::testing::TestWithParam<Row> {};

TEST_P(MovePrecisionJob, EveryCuttingMoveFollowsTheSurfaceWithinThePrecision) {
  const Row& row = GetParam();
  const std::vector<PofMove> moves = jobMoves(row);
  ASSERT_FALSE(moves.empty());
  const ToolHeights heights = rowHeights(row);
  const Worst cut = measure(heights, moves, PofMove::kCut);
  ASSERT_GT(cut.moves, 100);
  std::cout << "[ deviation] " << row.name << ": into " << cut.d.into << " air " << cut.d.air
            << " over " << cut.moves << " moves\n";
  EXPECT_LE(cut.d.into, row.precision + kSlack) << describe(cut.intoMove);
  EXPECT_LE(cut.d.air, row.precision + kSlack) << describe(cut.airMove);
}

// The links between the lines and the macros at their ends run along the
// surface over the noisy field (zigzag lines, short links, checked macros):
// none of their samples lies deeper in the part than the precision.
TEST(MovePrecisionLinks, LinksAndMacrosOverANoisyFieldStayOutOfThePart) {
  for (const ToolRow& tool : {kBall, kTorus}) {
    const Row row{"noisy_links", Model::kNoisy, tool, kXLines, 0.01};
    const std::vector<PofMove> moves = jobMoves(row);
    ASSERT_FALSE(moves.empty());
    const ToolHeights heights = rowHeights(row);
    for (const PofMove::Kind kind : {PofMove::kLink, PofMove::kMacro}) {
      const Worst w = measure(heights, moves, kind);
      std::cout << "[ deviation] links of tool " << tool.kind << ", kind " << kind << ": into "
                << w.d.into << " over " << w.moves << " moves\n";
      EXPECT_GT(w.moves, 0) << kind;
      EXPECT_LE(w.d.into, row.precision + kSlack)
          << "tool " << tool.kind << ", kind " << kind << ": " << describe(w.intoMove);
    }
  }
}

// Infeed kind 4 places its rings whole, each from the ring before, also
// where they run beyond the boundary (the guide's first rings reach the
// boundary's corners): what it cuts keeps to the boundary, tool centre
// inside, like the paths of every other strategy, and goes nowhere into the
// part.  A torus around the pocket, the boundary within the model.
TEST(MovePrecisionPreviousPath, RingsKeepToTheBoundaryAndOutOfThePart) {
  const Row row{"pocket_torus_previous_path", Model::kPocket, kTorus, kPreviousPath, 0.01};
  const std::vector<PofMove> moves = jobMoves(row);
  ASSERT_FALSE(moves.empty());
  const ToolHeights heights = rowHeights(row);
  double outside = 0;
  for (const PofMove& m : moves) {
    if (m.kind != PofMove::kCut) continue;
    for (const Vec3d& p : {m.from, m.to}) {
      outside = std::max(outside, std::max(std::fabs(p.x), std::fabs(p.y)) - kBoundaryHalf);
    }
  }
  EXPECT_LE(outside, 0.00001);
  const Worst cut = measure(heights, moves, PofMove::kCut);
  ASSERT_GT(cut.moves, 100);
  EXPECT_LE(cut.d.into, row.precision + kSlack) << describe(cut.intoMove);
}

// The triangles of a binary or text STL file (none when it cannot be read).
std::vector<Tri> readStl(const std::string& path) {
  const std::string bytes = tsupport::readFile(path);
  std::vector<Tri> tris;
  if (bytes.rfind("solid", 0) == 0 && bytes.find("vertex") != std::string::npos) {
    std::istringstream text(bytes);
    std::string word;
    std::vector<Vec3d> corners;
    while (text >> word) {
      if (word != "vertex") continue;
      Vec3d v{};
      if (!(text >> v.x >> v.y >> v.z)) return {};
      corners.push_back(v);
    }
    if (corners.size() % 3 != 0) return {};
    for (std::size_t k = 0; k < corners.size(); k += 3) {
      Tri tri;
      for (int v = 0; v < 3; ++v) tri.v[v] = corners[k + static_cast<std::size_t>(v)];
      tris.push_back(tri);
    }
    return tris;
  }
  if (bytes.size() < 84) return tris;
  std::uint32_t count = 0;
  std::memcpy(&count, bytes.data() + 80, sizeof count);
  if (bytes.size() < 84 + 50 * static_cast<std::size_t>(count)) return tris;
  for (std::uint32_t t = 0; t < count; ++t) {
    float f[12];
    std::memcpy(f, bytes.data() + 84 + 50 * static_cast<std::size_t>(t), sizeof f);
    Tri tri;
    for (int v = 0; v < 3; ++v) tri.v[v] = {f[3 + 3 * v], f[4 + 3 * v], f[5 + 3 * v]};
    tris.push_back(tri);
  }
  return tris;
}

// Example jobs as they stand, each run in a copy of its folder: every
// cutting move within the job's precision on both sides.  The sample part
// (X lines of a ball over a rounded core on a plate, with a concave fillet at
// its foot) and three jobs over a faceted dome whose flanks are saddles, so
// that the ball meets hollow and ridged facet edges in turn: lines stepped
// along a 3D guide curve over the crest (a move there used to straddle a
// hollow edge followed by a ridge and stand 0.012 clear of it), regular
// lines between two profiles, and lines at a constant scallop height.
struct ExampleRow {
  const char* name;
  const char* folder;
  const char* model;
  double radius;  // ball
};

void PrintTo(const ExampleRow& row, std::ostream* os) { *os << row.name; }

// The moves of an example job run as it stands in a copy of its folder
// (files names files written over their copies), measured at the tool's
// tip; none after a failure (reported).
std::vector<PofMove> exampleMoves(
    const char* folder, const std::vector<std::pair<std::string, std::string>>& files = {}) {
  const std::filesystem::path example =
      std::filesystem::path(TESSARO_SOURCE_DIR) / "examples" / folder;
  TempDir dir;
  for (const auto& entry : std::filesystem::directory_iterator(example)) {
    const std::string name = entry.path().filename().string();
    if (name == "job.CFG" || name == "out.pof") continue;
    EXPECT_TRUE(tsupport::writeFile(dir.file(name), tsupport::readFile(entry.path().string())))
        << name;
  }
  for (const auto& [name, text] : files) EXPECT_TRUE(tsupport::writeFile(dir.file(name), text));
  const ProcessResult r =
      tsupport::runHostCfgJob(dir, tsupport::readFile((example / "job.CFG").string()), "2");
  EXPECT_EQ(r.exitCode, kStatusDone) << r.err;
  if (r.exitCode != kStatusDone) return {};
  const std::string pof = tsupport::readFile(dir.file("out.pof"));
  std::vector<PofMove> moves = tsupport::pofMoves(pof);
  // The job writes the tool's centre: the oracle measures its tip.
  const std::size_t ref = pof.find("toolReferenceLength(");
  if (pof.find("toolReference(center)") != std::string::npos && ref != std::string::npos) {
    const double lift = std::atof(pof.c_str() + ref + std::strlen("toolReferenceLength("));
    for (PofMove& m : moves) {
      m.from.z -= lift;
      m.to.z -= lift;
    }
  }
  return moves;
}

// The oracle of an example's model and ball.
ToolHeights exampleHeights(const char* folder, const char* model, double radius) {
  const std::vector<Tri> tris =
      readStl((std::filesystem::path(TESSARO_SOURCE_DIR) / "examples" / folder / model).string());
  EXPECT_FALSE(tris.empty());
  return ToolHeights(tris, ToolEnd{radius, radius});
}

class MovePrecisionExample : public ::testing::TestWithParam<ExampleRow> {};

TEST_P(MovePrecisionExample, EveryCuttingMoveFollowsTheSurfaceWithinThePrecision) {
  const ExampleRow& row = GetParam();
  const std::vector<PofMove> moves = exampleMoves(row.folder);
  ASSERT_FALSE(moves.empty());
  const ToolHeights heights = exampleHeights(row.folder, row.model, row.radius);
  const Worst cut = measure(heights, moves, PofMove::kCut);
  ASSERT_GT(cut.moves, 100);
  std::cout << "[ deviation] " << row.name << ": into " << cut.d.into << " air " << cut.d.air
            << " over " << cut.moves << " moves\n";
  constexpr double kPrecision = 0.01;
  EXPECT_LE(cut.d.into, kPrecision + kSlack) << describe(cut.intoMove);
  EXPECT_LE(cut.d.air, kPrecision + kSlack) << describe(cut.airMove);
}

// The flow paths of infeed kind 4 over the dome example with a boundary
// that cuts the region between the guide curves across the dome: they cut
// only inside it, and neither the cuts nor the links between their pieces,
// which run along the boundary over the dome's flanks, go deeper into the
// part than the precision.
TEST(MovePrecisionFlowBoundary, FlowPathsOverTheDomeCutByABoundary) {
  const char* folder = "stepover_3d";
  const std::vector<PofMove> moves = exampleMoves(
      folder, {{"dome.bnd", "**BND 1\nX30 Y10 Z0\nX50 Y10 Z0\nX50 Y50 Z0\nX30 Y50 Z0\n**END\n"}});
  ASSERT_FALSE(moves.empty());
  double outside = 0;
  for (const PofMove& m : moves) {
    if (m.kind != PofMove::kCut) continue;
    for (const Vec3d& p : {m.from, m.to}) {
      outside = std::max({outside, 30 - p.x, p.x - 50, 10 - p.y, p.y - 50});
    }
  }
  EXPECT_LE(outside, 0.00001);
  const ToolHeights heights = exampleHeights(folder, "dome.stl", 3);
  constexpr double kPrecision = 0.01;
  for (const PofMove::Kind kind : {PofMove::kCut, PofMove::kLink}) {
    const Worst w = measure(heights, moves, kind);
    std::cout << "[ deviation] flow paths in the boundary, kind " << kind << ": into " << w.d.into
              << " over " << w.moves << " moves\n";
    EXPECT_GT(w.moves, 0) << kind;
    EXPECT_LE(w.d.into, kPrecision + kSlack) << kind << ": " << describe(w.intoMove);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Jobs, MovePrecisionExample,
    ::testing::Values(ExampleRow{"sample_part", "profile_job", "part.stl", 3},
                      ExampleRow{"dome_guide_curve", "guide_curve_infeed", "dome.stl", 3},
                      ExampleRow{"dome_regular_lines", "regular_lines", "dome.stl", 3},
                      ExampleRow{"dome_scallop", "scallop_infeed", "dome.stl", 3}),
    [](const ::testing::TestParamInfo<ExampleRow>& info) { return std::string(info.param.name); });

// Links and macros that run along the surface over the noisy field, each
// job one that a straight link used to cut into the part: the links along
// the boundary edge between equidistant rings (single moves of 3 mm), zigzag
// links three stepovers apart, and tangential macros at every path.  No
// sample of a link or macro lies deeper in the part than the precision.
class MovePrecisionLinkJobs : public ::testing::TestWithParam<Row> {};

TEST_P(MovePrecisionLinkJobs, LinksAndMacrosAlongTheSurfaceStayOutOfThePart) {
  const Row& row = GetParam();
  const std::vector<PofMove> moves = jobMoves(row);
  ASSERT_FALSE(moves.empty());
  const ToolHeights heights = rowHeights(row);
  for (const PofMove::Kind kind : {PofMove::kLink, PofMove::kMacro}) {
    const Worst w = measure(heights, moves, kind);
    std::cout << "[ deviation] " << row.name << ", kind " << kind << ": into " << w.d.into
              << " over " << w.moves << " moves\n";
    EXPECT_LE(w.d.into, row.precision + kSlack) << kind << ": " << describe(w.intoMove);
  }
}

constexpr Strategy kXLinesWide{"x lines", "*BEARBEITRICHT 2\n*HORIZUSTEL 3\n"};
constexpr Strategy kXLinesMacros{
    "x lines", "*BEARBEITRICHT 2\n*MACRO_RETURN 2\n*MACRO_START 4\n*MACRO_END 4\n"};

INSTANTIATE_TEST_SUITE_P(
    Jobs, MovePrecisionLinkJobs,
    ::testing::Values(Row{"noisy_ball_equidistant_edge", Model::kNoisy, kBall, kEquidistant, 0.01},
                      Row{"noisy_ball_x_lines_wide", Model::kNoisy, kBall, kXLinesWide, 0.01},
                      Row{"noisy_torus_x_lines_macros", Model::kNoisy, kTorus, kXLinesMacros,
                          0.01}),
    [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

const Row kJobs[] = {
    Row{"noisy_ball_x_lines", Model::kNoisy, kBall, kXLines, 0.01},
    Row{"noisy_torus_regular", Model::kNoisy, kTorus, kRegular, 0.01},
    Row{"noisy_ball_regular", Model::kNoisy, kBall, kRegular, 0.01},
    Row{"noisy_flat_flow", Model::kNoisy, kFlat, kFlow, 0.01},
    Row{"noisy_torus_flow", Model::kNoisy, kTorus, kFlow, 0.01},
    Row{"noisy_torus_cross_lines", Model::kNoisy, kTorus, kCrossLines, 0.01},
    Row{"noisy_ball_cross_lines", Model::kNoisy, kBall, kCrossLines, 0.01},
    Row{"noisy_ball_previous_path", Model::kNoisy, kBall, kPreviousPath, 0.01},
    Row{"noisy_ball_flow_fine", Model::kNoisy, kBall, kFlow, 0.001},
    Row{"creases_torus_y_lines", Model::kCreases, kTorus, kYLines, 0.01},
    Row{"creases_flat_perpendicular", Model::kCreases, kFlat, kPerpendicular, 0.01},
    Row{"creases_ball_x_lines_fine", Model::kCreases, kBall, kXLines, 0.001},
    Row{"pocket_ball_x_lines", Model::kPocket, kBall, kXLines, 0.01},
    Row{"pocket_small_ball_equidistant", Model::kPocket, kSmallBall, kEquidistant, 0.01},
    Row{"pocket_torus_y_lines_fine", Model::kPocket, kTorus, kYLines, 0.001},
    Row{"hemisphere_ball_equidistant", Model::kHemisphere, kBall, kEquidistant, 0.01},
    Row{"hemisphere_flat_x_lines", Model::kHemisphere, kFlat, kXLines, 0.01},
    Row{"hemisphere_torus_flow_fine", Model::kHemisphere, kTorus, kFlow, 0.001},
    Row{"hemisphere_ball_flow_previous_path", Model::kHemisphere, kBall, kFlowPreviousPath, 0.01},
    Row{"noisy_ball_flow_previous_path", Model::kNoisy, kBall, kFlowPreviousPath, 0.01},
    Row{"pocket_torus_previous_path", Model::kPocket, kTorus, kPreviousPath, 0.01},
    Row{"pocket_torus_previous_path_wide", Model::kPocket, kTorus, kPreviousPath, 0.01, 20},
};

INSTANTIATE_TEST_SUITE_P(Jobs, MovePrecisionJob, ::testing::ValuesIn(kJobs),
                         [](const ::testing::TestParamInfo<Row>& info) {
                           return std::string(info.param.name);
                         });

// With TESSARO_PRECISION_REPORT set, runs every job of the table once more
// and prints the worst depth into the part and the worst air of the cutting
// moves per strategy (a figure for the notes, not a check).
TEST(MovePrecisionReport, WorstDeviationPerStrategy) {
  if (std::getenv("TESSARO_PRECISION_REPORT") == nullptr) {
    GTEST_SKIP() << "set TESSARO_PRECISION_REPORT to print the figures";
  }
  struct Figures {
    std::string strategy;
    double into = 0, air = 0;
    std::string intoJob, airJob;
  };
  std::vector<Figures> table;
  for (const Row& row : kJobs) {
    const std::vector<PofMove> moves = jobMoves(row);
    const Worst cut = measure(rowHeights(row), moves, PofMove::kCut);
    std::cout << "[    report] " << row.name << ": into " << cut.d.into << " air " << cut.d.air
              << " over " << cut.moves << " moves\n";
    auto at = std::find_if(table.begin(), table.end(),
                           [&](const Figures& f) { return f.strategy == row.strategy.name; });
    if (at == table.end()) {
      Figures f;
      f.strategy = row.strategy.name;
      at = table.insert(table.end(), f);
    }
    if (cut.d.into >= at->into) {
      at->into = cut.d.into;
      at->intoJob = row.name;
    }
    if (cut.d.air >= at->air) {
      at->air = cut.d.air;
      at->airJob = row.name;
    }
  }
  for (const Figures& f : table) {
    std::cout << "[    report] " << f.strategy << ": into " << f.into << " (" << f.intoJob
              << "), air " << f.air << " (" << f.airJob << ")\n";
  }
}

}  // namespace
