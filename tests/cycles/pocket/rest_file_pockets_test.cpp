// Rest machining through the rest-information file, end to end: a larger
// tool writes its finishing ring, a smaller one reads it and cuts what it
// left, region by region; a file that cannot be read fails the run.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "cycles/pocket/pocket_end_to_end.h"
#include "cycles/pocket/pocket_paths.h"
#include "support/pocket_job.h"
#include "support/temp_dir.h"

namespace {

using pocket_paths_test::Move;
using pocket_paths_test::movesOf;

using tsupport::pocketKfy;
using tsupport::PocketRun;
using tsupport::pocketSquare;

using pocket_end_to_end_test::kSquareJob;
using pocket_end_to_end_test::PocketEndToEnd;

const char* kRestJob =
    "pofFilename := out.pof\ngeoSource := geo.kfy\ninfeedFactor := 0.4\nsurface := 0\n"
    "depth := 3\nclearancePlane := 20\nclearanceDistance := 2\nrifSource := ./rest.rif\n";

// Writes the 40 x 30 rectangle and cuts it with a tool of radius 5, which
// writes its finishing ring to "rest.rif".
void cutTheRectangleWithRadiusFive() {
  const std::string rectangle =
      "oContour( )\n{\noL( x[0/40] y[0/0] )\noL( x[/40] y[/30] )\noL( x[/0] y[/30] )\n"
      "oL( x[/0] y[/0] )\n}\n";
  ASSERT_TRUE(tsupport::writeFile("geo.kfy", pocketKfy(rectangle)));
  ASSERT_TRUE(tsupport::writeFile(
      "job.pcf",
      std::string(kRestJob) + "toolDiameter := 10\ngenerateRif := true\nevaluateRif := false\n"));
  const PocketRun large = tsupport::runPocketJob();
  ASSERT_EQ(large.code, 0) << ::testing::PrintToString(large.pof);
}

// The corner of the rectangle a position lies in: 0 lower left, 1 lower
// right, 2 upper left, 3 upper right.
int rectangleCorner(double x, double y) { return (x > 20.0 ? 1 : 0) + (y > 15.0 ? 2 : 0); }

// A 40 x 30 rectangle cut with a tool of radius 5 writes its finishing ring
// to the rest-information file; a tool of radius 2 that reads it cuts the
// four corners that the larger tool left, and no more than a few rings
// about each, never nearer a wall than its radius.
TEST_F(PocketEndToEnd, ASmallerToolCutsTheCornersTheRestFileLeaves) {
  ASSERT_NO_FATAL_FAILURE(cutTheRectangleWithRadiusFive());
  const std::string common = kRestJob;
  const std::string rif = tsupport::readFile("rest.rif");
  EXPECT_EQ(rif.substr(0, rif.find('\n', rif.find("G41"))), "G191 R5.0000\nG41 X5.0000 Y5.0000");
  EXPECT_EQ(rif.find('\r'), std::string::npos);

  // The rings of the file about each nesting level, the rings of a
  // reference diameter of 10 built in the run, and the rings of a file
  // whose radius record is "G192", cut as one level whatever the
  // orientation mode says.
  for (const char* ori : {"full", "reference", "G192"}) {
    if (std::string(ori) == "G192") {
      ASSERT_TRUE(tsupport::writeFile("rest.rif", "G192" + rif.substr(4)));
    }
    const std::string mode =
        std::string(ori) == "reference"
            ? "evaluateRif := false\nuseReferenceDiameter := true\nreferenceDiameter := 10\n"
            : "evaluateRif := true\nuseReferenceDiameter := false\noriAutomatic := " +
                  std::string(std::string(ori) == "G192" ? "full" : ori) + "\n";
    ASSERT_TRUE(tsupport::writeFile("job.pcf", common + "toolDiameter := 4\n" + mode));
    const PocketRun small = tsupport::runPocketJob();
    ASSERT_EQ(small.code, 0) << ori << ::testing::PrintToString(small.pof);
    EXPECT_EQ(small.signal, 0) << ori;
    const auto wall = [](double x, double y) { return std::min({x, 40.0 - x, y, 30.0 - y}); };
    int corners[4] = {0, 0, 0, 0};
    int cutMoves = 0;
    for (const Move& m : movesOf(small.pof)) {
      if (!m.cut || !m.xy) continue;
      ++cutMoves;
      EXPECT_GE(wall(m.x, m.y), 2.0 - 1e-6) << ori << " " << m.x << " " << m.y;
      // The small tool's corner positions, 2 off both walls.
      const double dx = std::min(m.x, 40.0 - m.x), dy = std::min(m.y, 30.0 - m.y);
      if (dx < 2.0 + 1e-6 && dy < 2.0 + 1e-6) ++corners[rectangleCorner(m.x, m.y)];
      // Only the corners are cut: every move stays within the larger
      // tool's circle about its corner.
      const double cx = m.x > 20.0 ? 35.0 : 5.0, cy = m.y > 15.0 ? 25.0 : 5.0;
      EXPECT_LE(std::hypot(m.x - cx, m.y - cy), 5.0 + 1e-6) << ori << " " << m.x << " " << m.y;
    }
    EXPECT_GT(cutMoves, 0) << ori;
    for (int k = 0; k < 4; ++k) EXPECT_GT(corners[k], 0) << ori << " corner " << k;
  }
}

// One cut of a rest region: where the tool goes down (the last rapid
// position), how deep, and the corners its cutting moves lie in.
struct RegionCut {
  double x = 0.0, y = 0.0, z = 0.0;
  std::vector<int> corners;
};

std::vector<RegionCut> regionCuts(const std::vector<Move>& moves) {
  std::vector<RegionCut> cuts;
  Move rapid;
  for (const Move& m : moves) {
    if (m.kind == 'M' && m.xy) rapid = m;
    if (m.kind == 'L' && !m.xy && !m.cut) cuts.push_back({rapid.x, rapid.y, m.z, {}});
    if (m.cut && m.xy && !cuts.empty()) cuts.back().corners.push_back(rectangleCorner(m.x, m.y));
  }
  return cuts;
}

// The rest regions of two depth levels after the tool of radius 5: by
// nesting levels cut depth level by depth level, or with "stepStrategy"
// "pocket" collected and cut region by region, each corner through both
// depths before the next (as the rest of a reference diameter, cut as one
// level, already is).  Each region is started 10 % beyond its corner's
// centre (the larger tool's circle about (5, 5) touches the walls at
// (5, 0) and (0, 5): the start is (5.25, 5.25)); by nesting levels each
// depth of it is.
TEST_F(PocketEndToEnd, CollectedRestRegionsAreCutRegionByRegionThroughTheDepths) {
  ASSERT_NO_FATAL_FAILURE(cutTheRectangleWithRadiusFive());
  const std::string file = "evaluateRif := true\nuseReferenceDiameter := false\n";
  const std::string reference =
      "evaluateRif := false\nuseReferenceDiameter := true\nreferenceDiameter := 10\n";
  const struct {
    const char* name;
    std::string settings;
    bool regionByRegion;
    bool everyDepthStarted;
  } rows[] = {
      {"by nesting levels", file + "oriAutomatic := full\n", false, true},
      {"collected", file + "oriAutomatic := full\nstepStrategy := pocket\n", true, true},
      {"reference, collected", reference + "stepStrategy := pocket\n", true, false},
  };
  for (const auto& row : rows) {
    ASSERT_TRUE(tsupport::writeFile(
        "job.pcf",
        std::string(kRestJob) + "toolDiameter := 4\ninfeedDepth := 1.5\n" + row.settings));
    const PocketRun r = tsupport::runPocketJob();
    ASSERT_EQ(r.code, 0) << row.name << ::testing::PrintToString(r.pof);
    EXPECT_EQ(r.signal, 0) << row.name;
    const std::vector<RegionCut> cuts = regionCuts(movesOf(r.pof));
    ASSERT_EQ(cuts.size(), 8u) << row.name << ::testing::PrintToString(r.pof);
    std::vector<int> order;
    for (std::size_t i = 0; i < cuts.size(); ++i) {
      const RegionCut& c = cuts[i];
      ASSERT_FALSE(c.corners.empty()) << row.name << " cut " << i;
      const int corner = c.corners.front();
      for (const int k : c.corners) EXPECT_EQ(k, corner) << row.name << " cut " << i;
      const double cx = corner % 2 == 1 ? 35.0 : 5.0, cy = corner >= 2 ? 25.0 : 5.0;
      const std::size_t depth = row.regionByRegion ? i % 2 : i / 4;
      if (depth == 0 || row.everyDepthStarted) {
        EXPECT_NEAR(c.x, cx + (cx < 20.0 ? 0.25 : -0.25), 1e-6) << row.name << " cut " << i;
        EXPECT_NEAR(c.y, cy + (cy < 15.0 ? 0.25 : -0.25), 1e-6) << row.name << " cut " << i;
      }
      EXPECT_NEAR(c.z, depth == 0 ? -1.5 : -3.0, 1e-6) << row.name << " cut " << i;
      order.push_back(corner);
    }
    // Each corner's second depth follows its first directly, or after the
    // other three corners.
    std::vector<int> corners;
    for (std::size_t i = 0; i < 4; ++i) {
      const std::size_t first = row.regionByRegion ? 2 * i : i;
      EXPECT_EQ(order[first], order[row.regionByRegion ? first + 1 : i + 4])
          << row.name << " region " << i;
      corners.push_back(order[first]);
    }
    std::sort(corners.begin(), corners.end());
    EXPECT_EQ(corners, (std::vector<int>{0, 1, 2, 3})) << row.name;
  }
}

// A rest-information file that is missing or damaged fails the run, in
// either orientation mode: no run takes a misread file for no rest.
TEST_F(PocketEndToEnd, ARestFileThatCannotBeReadFailsTheRun) {
  ASSERT_TRUE(tsupport::writeFile("geo.kfy", pocketKfy(pocketSquare(0, 0, 20))));
  for (const char* ori : {"full", "single"}) {
    for (const char* rif : {"", "G191 R5.0000\nG41 X0 Y0\nG1 X4\nG40\n"}) {
      std::remove("rest.rif");
      if (*rif != '\0') {
        ASSERT_TRUE(tsupport::writeFile("rest.rif", rif));
      }
      ASSERT_TRUE(
          tsupport::writeFile("job.pcf", std::string(kSquareJob) +
                                             "evaluateRif := true\nuseReferenceDiameter := false\n"
                                             "rifSource := ./rest.rif\n" +
                                             "oriAutomatic := " + ori + "\n"));
      const PocketRun r = tsupport::runPocketJob();
      EXPECT_NE(r.code, 0) << ori << " " << rif;
      EXPECT_EQ(movesOf(r.pof).size(), 0u) << ori << " " << rif;
    }
  }
}

// With rifSource naming a contour list the rings stay in the cycle: no
// file is written.  Outside a rest run the run opens that list for them and
// cuts the level as it would without rest rings.
void expectARestListOutsideARestRunCut() {
  ASSERT_TRUE(tsupport::writeFile("job.pcf", kSquareJob));
  const PocketRun plain = tsupport::runPocketJob();
  ASSERT_EQ(plain.code, 0);
  ASSERT_TRUE(tsupport::writeFile(
      "job.pcf", std::string(kSquareJob) +
                     "generateRif := true\nevaluateRif := false\nrifSource := ./REST\n"));
  const PocketRun r = tsupport::runPocketJob();
  EXPECT_EQ(r.code, 0) << ::testing::PrintToString(r.pof);
  EXPECT_EQ(r.status, 0);
  const std::vector<Move> cut = movesOf(r.pof);
  const std::vector<Move> expected = movesOf(plain.pof);
  ASSERT_FALSE(expected.empty());
  ASSERT_EQ(cut.size(), expected.size());
  for (std::size_t i = 0; i < cut.size(); ++i) {
    EXPECT_TRUE(cut[i].kind == expected[i].kind && cut[i].x == expected[i].x &&
                cut[i].y == expected[i].y && cut[i].z == expected[i].z)
        << "move " << i;
  }
  EXPECT_FALSE(std::ifstream("REST").good());
}

TEST_F(PocketEndToEnd, ARestSourceNamingAListWritesNoFile) {
  ASSERT_TRUE(tsupport::writeFile("geo.kfy", pocketKfy(pocketSquare(0, 0, 20))));
  expectARestListOutsideARestRunCut();
}

// A rest run keeps its regions in the contour list that a rest source may
// name; a later run in the same process finds that list closed, as a run in
// a fresh process does, and opens it afresh.
TEST_F(PocketEndToEnd, ARestListOfAnEarlierRunIsNotOpenToALaterOne) {
  ASSERT_TRUE(tsupport::writeFile("geo.kfy", pocketKfy(pocketSquare(0, 0, 20))));
  const std::string rest = "rifSource := ./rest.rif\nuseReferenceDiameter := false\n";
  ASSERT_TRUE(tsupport::writeFile(
      "job.pcf", std::string(kSquareJob) + rest + "toolDiameter := 10\ngenerateRif := true\n"));
  ASSERT_EQ(tsupport::runPocketJob().code, 0);
  ASSERT_TRUE(
      tsupport::writeFile("job.pcf", std::string(kSquareJob) + rest + "evaluateRif := true\n"));
  ASSERT_EQ(tsupport::runPocketJob().code, 0);
  std::remove("rest.rif");
  expectARestListOutsideARestRunCut();
}

// Where the rings of a run cannot be written: the name of a working list of
// the level (rings appended to MAIN or SPAN would become walls or rings of
// the level itself), or a name where something else than a regular file
// stands, made here in the job's own directory.  The run is refused with
// the message of a rest file that cannot be written and fails, nothing is
// cut, and what stands at the name stays as it is.
struct UnwritableRest {
  const char* name;
  const char* source;              // rifSource
  bool (*make)(const char* path);  // what stands at the name; null: nothing
};

class PocketUnwritableRest : public PocketEndToEnd,
                             public ::testing::WithParamInterface<UnwritableRest> {};

TEST_P(PocketUnwritableRest, IsRefusedAndFailsTheRun) {
  const UnwritableRest& row = GetParam();
  const std::string path = std::string(row.source).substr(2);
  if (row.make != nullptr) {
    ASSERT_TRUE(row.make(path.c_str()));
  }
  struct stat before {};
  const bool stood = lstat(path.c_str(), &before) == 0;
  ASSERT_TRUE(tsupport::writeFile("geo.kfy", pocketKfy(pocketSquare(0, 0, 20))));
  ASSERT_TRUE(tsupport::writeFile("job.pcf", std::string(kSquareJob) +
                                                 "generateRif := true\nevaluateRif := false\n"
                                                 "infeedDepth := 1\nrifSource := " +
                                                 row.source + "\n"));
  const PocketRun r = tsupport::runPocketJob();
  EXPECT_NE(std::find(r.pof.begin(), r.pof.end(), "0: error(1514)"), r.pof.end())
      << ::testing::PrintToString(r.pof);
  EXPECT_NE(r.code, 0);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.signal, 1);
  for (const Move& m : movesOf(r.pof)) EXPECT_FALSE(m.cut) << m.x << " " << m.y << " " << m.z;
  struct stat after {};
  EXPECT_EQ(lstat(path.c_str(), &after) == 0, stood);
  if (stood) {
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_rdev, before.st_rdev);
  }
}

bool makeFifo(const char* path) { return mkfifo(path, 0644) == 0; }
bool makeDirectory(const char* path) { return mkdir(path, 0755) == 0; }

INSTANTIATE_TEST_SUITE_P(
    Names, PocketUnwritableRest,
    ::testing::Values(
        UnwritableRest{"Main", "./MAIN", nullptr}, UnwritableRest{"Gkt", "./GKT", nullptr},
        UnwritableRest{"Span", "./SPAN", nullptr}, UnwritableRest{"Insel", "./INSEL", nullptr},
        UnwritableRest{"Input", "./INPUT", nullptr}, UnwritableRest{"Orig", "./ORIG", nullptr},
        UnwritableRest{"Temp", "./TEMP", nullptr}, UnwritableRest{"Clamps", "./CLAMPS", nullptr},
        UnwritableRest{"CutGkt", "./CUT_GKT", nullptr},
        UnwritableRest{"CutSpan", "./CUT_SPAN", nullptr},
        UnwritableRest{"CutBack", "./CUT_BACK", nullptr},
        UnwritableRest{"Pocket", "./POCKET", nullptr}, UnwritableRest{"Sec", "./SEC", nullptr},
        UnwritableRest{"Fifo", "./rest.fifo", makeFifo},
        UnwritableRest{"Directory", "./rest.dir", makeDirectory},
        UnwritableRest{"MissingDirectory", "./missing/rest.rif", nullptr}),
    [](const ::testing::TestParamInfo<UnwritableRest>& i) { return std::string(i.param.name); });

}  // namespace
