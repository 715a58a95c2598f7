/*
 * Tests the 3D common cycle's read-parameters step and whole cycle runs. The fixture's readParams
 * fills a parameter list into a RecordCapture context, clears the record and calls
 * cyc3dReadParams. It then removes the record's temporary files and frees the list, so each call
 * starts from an empty list. Whole-run tests call tsupport::runOn3dCycle inside a scoped work
 * directory, capture stdout, and check the exit code, the status, the printed "channel: text"
 * lines and that the temporary directory is left empty. SetUp and TearDown reset the pof levels,
 * and TearDown clears the output context so that no run leaves state for the next test.
 */
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "base/files/run_dir.h"
#include "cycles/common3d/common3d_record.h"
#include "cycles/common3d/common_cycle_descriptor.h"
#include "cycles/common3d/geometry_convert.h"
#include "formats/kfy/kfy_file.h"
#include "formats/settings/cfg_lines.h"
#include "formats/settings/param_list.h"
#include "output/adapter/adapter_state.h"
#include "output/adapter/output_adapter.h"
#include "output/kfy/kfy_writer.h"
#include "output/output_channels.h"
#include "output/output_cycle.h"
#include "output/pof/pof_writer.h"
#include "support/common3d_run.h"
#include "support/record_capture.h"
#include "support/temp_dir.h"

namespace {

using tsupport::Params;
using tsupport::readFile;
using tsupport::splitLines;
using V = std::vector<std::string>;

// A minimal model of one polyhedron face over three points, written as m.3df by the test that
// needs a readable model.
const std::string kModel = std::string(kfyBanner) +
                           "\nkFY-Version: 1.0\nGeometry\nsurfaces\n"
                           "oPolyhedron[top](nFace[1])\n{\n oPset[1]()\n {\n"
                           "  oP[1](x[0] y[0] z[1])\n  oP[2](x[10] y[0] z[1])\n"
                           "  oP[3](x[10] y[10] z[2])\n }\n oFace(vx[1/1] vx[1/2] vx[1/3])\n}\n";

// Only a whole-line match counts; a line that merely contains the text does not.
bool has(const V& lines, const std::string& line) {
  for (const std::string& l : lines) {
    if (l == line) return true;
  }
  return false;
}

// Entry names of dir, skipping every name that starts with '.', which drops "." and ".." as well
// as hidden files. A directory that cannot be opened gives an empty list, so a missing directory
// checks the same as an empty one.
std::vector<std::string> filesIn(const std::string& dir) {
  std::vector<std::string> out;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      if (e->d_name[0] != '.') out.push_back(e->d_name);
    }
    closedir(d);
  }
  return out;
}

class CommonCycleTest : public ::testing::Test {
 protected:
  void SetUp() override { pofResetLevels(); }
  void TearDown() override {
    pofResetLevels();
    // The output context is cleared after each test so that no later test writes through this
    // fixture's capture.
    outSetContext(nullptr);
  }
  // Runs the read-parameters slot on a context holding params.
  Cyc3dRecord* readParams(const Params& params, int* result = nullptr) {
    // Keys accumulate on ctx_.ctx.params, which the previous call left as nullptr.
    for (const auto& [k, v] : params)
      ctx_.ctx.params = paramListSet(ctx_.ctx.params, k.c_str(), v.c_str(), 21);
    // The record is reset before reading, so a value set by an earlier call in the same test
    // cannot survive; FrameTextNeedsExactlyFiveCommas relies on this for its second call.
    Cyc3dRecord* rec = cyc3dRecordOf(&ctx_.ctx);
    *rec = Cyc3dRecord{};
    const int r = cyc3dReadParams(&ctx_.ctx);
    // The result is only reported when the caller asks for it.
    if (result != nullptr) *result = r;
    // Temporary files are removed and the list is freed before returning, so repeated calls in one
    // test neither leak nor see each other's keys.
    cyc3dRemoveTempFiles(&ctx_.ctx);
    paramListFree(ctx_.ctx.params);
    ctx_.ctx.params = nullptr;
    return rec;
  }

  tsupport::ScopedWorkDir work_;
  // Records written during a test are read back with take(); MissingRequiredKeysAreReportedEach
  // keeps only those on channel 0.
  RecordCapture ctx_{{0, 2, 10, 11, 12}};
};

TEST_F(CommonCycleTest, EnumeratedKeysMatchTheirTextsExactly) {
  const struct {
    const char* value;
    int toolType;
  } rows[] = {{"ballMill", 1}, {"endMill", 2}, {"endmill", 3}, {"torus", 3}};
  for (const auto& row : rows) {
    const Cyc3dRecord* rec =
        readParams({{"polySource", "m.3df"}, {"toolDiameter", "6"}, {"toolType", row.value}});
    EXPECT_EQ(rec->toolType, row.toolType) << row.value;
  }
  // A negative corner radius of -2 is expected back as 2. "False" with a capital letter still
  // removes the files. "1,2,3" sets the start point and its set flag.
  const Cyc3dRecord* rec = readParams({{"polySource", "m.3df"},
                                       {"toolDiameter", "6"},
                                       {"cornerRadius", "-2"},
                                       {"ncFormat", "polyFormat"},
                                       {"tiltStrategy", "offset"},
                                       {"smoothStepOver", "true"},
                                       {"removeTempFiles", "False"},
                                       {"startPoint", "1,2,3"}});
  EXPECT_EQ(rec->toolDiameter, 6.0);
  EXPECT_EQ(rec->cornerRadius, 2.0) << "stored as its size";
  EXPECT_EQ(rec->ncFormat, 2);
  EXPECT_EQ(rec->tiltStrategy, 1);
  EXPECT_EQ(rec->smoothStepover, 1);
  EXPECT_EQ(rec->removeTempFiles, 1) << "only \"false\" keeps the files";
  EXPECT_EQ(rec->startPointSet, 1);
  EXPECT_EQ(rec->startPoint.z, 3.0);
}

// Rows: a retract of 50 above a clearance of 20 is pulled down to 20 with offset 0. No retract at
// all takes the clearance of 20. A retract of 10 under a clearance of 25 stays at 10, and the
// offset is 25 - 10 = 15.
TEST_F(CommonCycleTest, RetractPlaneNeverAboveTheClearancePlane) {
  const struct {
    const char* retract;
    const char* clearance;
    double plane;
    double offset;
  } rows[] = {{"50", "20", 20, 0}, {nullptr, "20", 20, 0}, {"10", "25", 10, 15}};
  for (const auto& row : rows) {
    Params p = {{"polySource", "m.3df"}, {"toolDiameter", "6"}, {"clearancePlane", row.clearance}};
    // The retract key is only added when the row gives one, so the middle row tests the default.
    if (row.retract != nullptr) p.push_back({"retractPlane", row.retract});
    const Cyc3dRecord* rec = readParams(p);
    EXPECT_EQ(rec->retractPlane, row.plane);
    EXPECT_EQ(outClearanceOffset(), row.offset);
  }
}

TEST_F(CommonCycleTest, FrameTextNeedsExactlyFiveCommas) {
  const Cyc3dRecord* rec = readParams({{"polySource", "m.3df"},
                                       {"toolDiameter", "6"},
                                       {"frame", "1,0,0,0,1,0"},
                                       {"frameOn", "true"}});
  EXPECT_EQ(rec->frame, "1/0/0/0/1/0");
  EXPECT_EQ(rec->frameOn, 1);
  // "1,0,0" has two commas, so the frame is left empty and frameOn stays 0 even though "true" was
  // given.
  rec = readParams(
      {{"polySource", "m.3df"}, {"toolDiameter", "6"}, {"frame", "1,0,0"}, {"frameOn", "true"}});
  EXPECT_EQ(rec->frame, "");
  EXPECT_EQ(rec->frameOn, 0);
}

TEST_F(CommonCycleTest, MissingRequiredKeysAreReportedEach) {
  // Starts at 1 so the check proves the call wrote 0.
  int result = 1;
  readParams({}, &result);
  EXPECT_EQ(result, 0);
  V got;
  for (const CapturedRecord& r : ctx_.take()) {
    if (r.channel == 0) got.push_back(std::to_string(r.code) + " " + r.name + "(" + r.value + ")");
  }
  // One error per required key, in the order polySource, then toolDiameter.
  EXPECT_EQ(got, (V{"102 error(1,(polySource))", "102 error(1,(toolDiameter))"}));
}

TEST_F(CommonCycleTest, ToolReferenceFromTheCfgLines) {
  CycleDescriptor& c = ctx_.ctx;
  // Returns 0 until both lines exist: *TOOL_REFERENCE naming the reference, and *TREF_<name>
  // giving its value.
  EXPECT_EQ(cyc3dReadToolReference(&c), 0) << "no reference named";
  c.cfgLines = cfgLinesAppend(c.cfgLines, "*TOOL_REFERENCE", "gauge", 21);
  EXPECT_EQ(cyc3dReadToolReference(&c), 0);
  c.cfgLines = cfgLinesAppend(c.cfgLines, "*TREF_gauge", "12.5", 21);
  // With both lines present the call returns 1, stores the name and puts 12.5 into the adapter's
  // toolRefShift.
  EXPECT_EQ(cyc3dReadToolReference(&c), 1);
  EXPECT_EQ(cyc3dToolReferenceName(), "gauge");
  EXPECT_EQ(outAdapterState().toolRefShift, 12.5);
  V got;
  for (const CapturedRecord& r : ctx_.take()) got.push_back(r.name + "(" + r.value + ")");
  EXPECT_EQ(got, (V{"error(770,gauge)", "error(771,gauge)"}));
  // The cfg lines are freed and the adapter run is reset, so the 12.5 shift does not carry into
  // other tests.
  cfgLinesFree(c.cfgLines);
  c.cfgLines = nullptr;
  outAdapterResetRun();
}

// A PCF job without a polygon source fails in its read-parameters phase
// with the error line, and the run does not read as done.
TEST_F(CommonCycleTest, RunWithoutPolygonSourceFailsWithItsErrorLine) {
  int status = 0;
  testing::internal::CaptureStdout();
  // The read-parameters phase returns 21 here.
  EXPECT_EQ(tsupport::runOn3dCycle({{"toolDiameter", "6"}}, {}, nullptr, &status), 21);
  const V out = splitLines(testing::internal::GetCapturedStdout());
  EXPECT_TRUE(has(out, "0: error(1,(polySource))"));
  EXPECT_EQ(status, 1);
}

TEST_F(CommonCycleTest, RunReadsTheModelAndConvertsTheGeometry) {
  // A readable model, and a geometry file holding a single boundary contour.
  ASSERT_TRUE(tsupport::writeFile(work_.file("m.3df"), kModel));
  ASSERT_TRUE(tsupport::writeFile(
      work_.file("geo.kfy"),
      std::string(kfyBanner) +
          "\nkFY-Version: 1.0\nGeometry\ng\n"
          "oContour( )\n{\nv3Dtype(boundary)\noL( x[0/1] y[0/0] z[0/0] )\n}\n"));
  // The run makes its own directory inside tmp, so tmp has to exist first;
  // RunWhoseDirectoryCannotBeMadeFailsWithItsParent shows what a missing parent does.
  mkdir(work_.file("tmp").c_str(), 0700);
  int status = 0;
  testing::internal::CaptureStdout();
  const int code = tsupport::runOn3dCycle({{"polySource", "m.3df"},
                                           {"toolDiameter", "6"},
                                           {"geoSource", "geo.kfy"},
                                           {"tempDirectory", "tmp"},
                                           {"frame", "1,0,0,0,1,0"},
                                           {"frameOn", "true"},
                                           {"frameOff", "true"},
                                           {"NCOutp", "True"},
                                           {"ppJobID", "3"}},
                                          {}, nullptr, &status);
  const V out = splitLines(testing::internal::GetCapturedStdout());
  EXPECT_EQ(code, 0);
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(has(out, "0: msgFile(qzcyc.loc)"));
  EXPECT_TRUE(has(out, "0: layers(12,35,36,41,42)")) << "NC output needs exactly \"true\"";
  EXPECT_TRUE(has(out, "11: vtoolAxis(0,0,1)"));
  EXPECT_TRUE(has(out, "12: beg part 3"));
  EXPECT_TRUE(has(out, "10: frame(1/0/0/0/1/0)"));
  EXPECT_TRUE(has(out, "10: tr(frameOn)"));
  EXPECT_TRUE(has(out, "10: tr(frameOff)"));
  // Nothing is left in tmp once the run has ended.
  EXPECT_EQ(filesIn(work_.file("tmp")), V{}) << "temporary files are removed";
}

TEST_F(CommonCycleTest, UnreadableModelFailsTheRunAndLeavesNoTemporaryFiles) {
  mkdir(work_.file("tmp").c_str(), 0700);
  int status = 0;
  testing::internal::CaptureStdout();
  // A model that cannot be read gives 23 and error 332 naming the file.
  EXPECT_EQ(tsupport::runOn3dCycle(
                {{"polySource", "missing.3df"}, {"toolDiameter", "6"}, {"tempDirectory", "tmp"}},
                {}, nullptr, &status),
            23);
  const V out = splitLines(testing::internal::GetCapturedStdout());
  EXPECT_TRUE(has(out, "0: error(332,missing.3df)"));
  EXPECT_EQ(status, 1);
  // Even a failed run leaves tmp empty.
  EXPECT_EQ(filesIn(work_.file("tmp")), V{});
}

// The converted geometry is the run's own: while the run lasts its files
// lie in a directory of the run inside the temporary directory (where no
// other run has a name, and which the host removes when it ends the process
// by force), and they go with that directory when the run ends, whatever
// removeTempFiles says.
TEST_F(CommonCycleTest, ConvertedGeometryLivesInTheRunsOwnDirectory) {
  // Two blocks, a boundary and a profile, so a whole conversion returns 2.
  ASSERT_TRUE(
      tsupport::writeFile(work_.file("geo.kfy"),
                          std::string(kfyBanner) +
                              "\nkFY-Version: 1.0\nGeometry\ng\n"
                              "oContour( )\n{\nv3Dtype(boundary)\noL( x[0/1] y[0/0] z[0/0] )\n}\n"
                              "oContour( )\n{\nv3Dtype(profile)\noL( x[0/1] y[0/0] z[0/0] )\n}\n"));
  mkdir(work_.file("tmp").c_str(), 0700);
  V names;
  bool whole = false;
  testing::internal::CaptureStdout();
  // removeTempFiles is "false", yet tmp is still expected to be empty at the end.
  const int code = tsupport::runOn3dCycle({{"polySource", "m.3df"},
                                           {"toolDiameter", "6"},
                                           {"geoSource", "geo.kfy"},
                                           {"tempDirectory", "tmp"},
                                           {"removeTempFiles", "false"}},
                                          {}, [&](CycleDescriptor* ctx) {
                                            const Cyc3dRecord* rec = cyc3dRecordOf(ctx);
                                            whole = cyc3dConvertGeometry(ctx) == 2;
                                            names = {rec->cfgFile, rec->bndFile, rec->prfFile};
                                          });
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(whole);
  ASSERT_EQ(names.size(), 3u);
  // The run's directory is everything before the last '/' of the cfg file name, and it must start
  // with "tmp/" followed by kRunDirPrefix.
  const std::string runDir = names[0].substr(0, names[0].rfind('/'));
  EXPECT_EQ(runDir.rfind(std::string("tmp/") + kRunDirPrefix, 0), 0u) << runDir;
  const std::string pid = std::to_string(getpid());
  // Inside that directory the files are named after the process id, with the extensions cfg, bnd
  // and prf.
  EXPECT_EQ(names, (V{runDir + "/" + pid + ".cfg", runDir + "/" + pid + ".bnd",
                      runDir + "/" + pid + ".prf"}));
  EXPECT_EQ(filesIn(work_.file("tmp")), V{}) << "the run's directory outlived it";
}

// A run whose directory cannot be made fails as soon as its settings are
// read: it would lose the files of its geometry.
TEST_F(CommonCycleTest, RunWhoseDirectoryCannotBeMadeFailsWithItsParent) {
  int status = 0;
  testing::internal::CaptureStdout();
  // A temporary directory that does not exist makes the run return 21 and report error 349 with
  // the system's reason.
  EXPECT_EQ(tsupport::runOn3dCycle(
                {{"polySource", "m.3df"}, {"toolDiameter", "6"}, {"tempDirectory", "missing"}}, {},
                nullptr, &status),
            21);
  const V out = splitLines(testing::internal::GetCapturedStdout());
  EXPECT_TRUE(has(out, "0: error(349,missing: No such file or directory)"));
  EXPECT_EQ(status, 1);
  // Nothing at all is created in the work directory.
  EXPECT_EQ(filesIn(work_.path()), V{});
}

// In kFY mode each missing key keeps its line in the bypass file.
TEST_F(CommonCycleTest, KfyRunWithTwoMissingKeysKeepsBothInTheBypassFile) {
  testing::internal::CaptureStdout();
  // Only geoOut is given, so both required keys are missing and the run returns 21.
  EXPECT_EQ(tsupport::runOn3dCycle({{"geoOut", "out.kfy"}}, {"-PCF"}, nullptr), 21);
  // Nothing reaches stdout; the lines go to kPofBypassFile, led by a cycle line and a msgFile
  // line.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(splitLines(readFile(work_.file(kPofBypassFile))),
            (V{"0: cycle(Adapter Test Cycle)", "0: msgFile(qzcyc.loc)", "0: error(1,(polySource))",
               "0: error(1,(toolDiameter))"}));
}

}  // namespace
