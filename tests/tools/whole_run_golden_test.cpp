// Whole jobs through the host program, their POF files held against goldens:
// a change to the moves, links, macros, feeds or records of a run shows up
// here end to end.  Only the clock, the elapsed time and the run id are
// masked.  Set TESSARO_UPDATE_GOLDENS=1 to rewrite the goldens.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "support/golden.h"
#include "support/subprocess.h"
#include "support/temp_dir.h"
#include "support/test_models.h"

namespace {

using tsupport::ProcessOptions;
using tsupport::ProcessResult;
using tsupport::TempDir;

const std::string kJobs = std::string(TESSARO_TEST_DATA) + "/whole_runs";

// The POF text with the clock, the elapsed time and the run id masked.
std::string maskRunTexts(const std::string& text) {
  std::string out;
  for (const std::string& line : tsupport::splitLines(text)) {
    bool varies = false;
    for (const char* head : {"0: time(", "0: elapsed(", "0: ucid("}) {
      varies = varies || line.rfind(head, 0) == 0;
    }
    out += (varies ? line.substr(0, line.find('(')) + "(...)" : line) + "\n";
  }
  return out;
}

// A plate of 100 x 60 mm with a square pillar of 20 mm, 15 mm high.
std::vector<Tri> plateWithPillar() {
  std::vector<Tri> part =
      testmodels::heightField([](double, double) { return 0.0; }, 0, 100, 0, 60, 10, 6);
  const std::vector<Tri> pillar = testmodels::box({40, 20, 0}, {60, 40, 15});
  part.insert(part.end(), pillar.begin(), pillar.end());
  return part;
}

// A wavy field; its stock (stockModels) stands higher over the left half.
std::vector<Tri> waveField() {
  return testmodels::heightField(
      [](double x, double y) { return 4.0 + 3.0 * std::sin(x / 9.0) * std::cos(y / 7.0); }, 0, 60,
      0, 40, 60, 40);
}

struct WholeRun {
  const char* name;
  // The folder of the job's files (job.CFG and what it names).
  std::string folder;
  // Writes the models that the folder does not hold into dir.
  void (*models)(const TempDir& dir);
};

void noModels(const TempDir&) {}

void roofModels(const TempDir& dir) {
  ASSERT_TRUE(tsupport::writeFile(dir.file("roof.stl"), testmodels::roofStl()));
}

void pillarModels(const TempDir& dir) {
  ASSERT_TRUE(testmodels::writeBinaryStl(dir.file("pillar.stl"), plateWithPillar()));
}

void stockModels(const TempDir& dir) {
  ASSERT_TRUE(testmodels::writeBinaryStl(dir.file("wave.stl"), waveField()));
  ASSERT_TRUE(testmodels::writeBinaryStl(
      dir.file("stock.stl"),
      testmodels::heightField([](double x, double) { return x < 30 ? 9.0 : 5.0; }, -5, 65, -5, 45,
                              14, 10)));
}

const WholeRun kRuns[] = {
    {"sample", std::string(TESSARO_SOURCE_DIR) + "/examples/profile_job", noModels},
    {"ball_roof_tip_arcs", kJobs + "/ball_roof_tip_arcs", roofModels},
    {"torus_y_holder_lift", kJobs + "/torus_y_holder_lift", pillarModels},
    {"flat_stock_two_levels", kJobs + "/flat_stock_two_levels", stockModels},
};

class WholeRunGolden : public testing::TestWithParam<WholeRun> {};

TEST_P(WholeRunGolden, PofMatchesItsGolden) {
  const WholeRun& run = GetParam();
  TempDir dir;
  for (const auto& entry : std::filesystem::directory_iterator(run.folder)) {
    std::filesystem::copy_file(entry.path(), dir.file(entry.path().filename().string()));
  }
  std::filesystem::create_directory(dir.file("tmp"));
  run.models(dir);
  ProcessOptions options;
  options.workDir = dir.path();
  options.env.push_back(std::string("TESSARO_LIBRARY=") + TESSARO_LIBRARY_PATH);
  const ProcessResult r = tsupport::runProcess({TESSARO_HOST_PATH, "-Sjob.CFG"}, options);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  tsupport::expectGolden(maskRunTexts(tsupport::readFile(dir.file("out.pof"))),
                         std::string("whole_runs/") + run.name + ".pof");
}

INSTANTIATE_TEST_SUITE_P(Jobs, WholeRunGolden, testing::ValuesIn(kRuns),
                         [](const testing::TestParamInfo<WholeRun>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
