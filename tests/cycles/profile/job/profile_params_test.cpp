/*
 * Tests how profReadParams reads the profile cycle's parameters from a CycleDescriptor and how
 * profJobFromParams carries them into the global jobRecord. It also covers profCheckJobRanges
 * messages, the retract plane clamp and the cycle number set by profSetRetractPlane. The read
 * helper rebuilds the parameter list each time, starting with polySource and toolDiameter, and
 * clears the 3D record and the job record. It then calls profReadParams and profJobFromParams in
 * that order and returns the first call's result. profParams is not cleared by read, so tests
 * reset it themselves when a row must start fresh.
 */
#include "cycles/profile/job/profile_params.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "cycle_kernel/cycle_descriptor.h"
#include "cycles/common3d/common3d_record.h"
#include "cycles/profile/job/job_checks.h"
#include "cycles/profile/job/profile_job_record.h"
#include "cycles/profile/profile_cycle_descriptor.h"
#include "formats/settings/param_list.h"
#include "support/message_capture.h"
#include "support/temp_dir.h"

namespace {

using Params = std::vector<std::pair<std::string, std::string>>;

// Reads params as the profile cycle's settings (with the two keys every job
// must name) and copies them into a fresh job record.
class ProfParamsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    profParams = ProfParams{};
    jobRecordReset();
  }
  // The list built by the last read is freed and the pointer nulled; read frees it the same way
  // before building a new one.
  void TearDown() override {
    paramListFree(ctx_.params);
    ctx_.params = nullptr;
    profParams = ProfParams{};
    jobRecordReset();
  }

  int read(const Params& params) {
    paramListFree(ctx_.params);
    ctx_.params = nullptr;
    ctx_.params = paramListSet(ctx_.params, "polySource", "m.stl", 21);
    ctx_.params = paramListSet(ctx_.params, "toolDiameter", "10", 21);
    for (const auto& [k, v] : params)
      ctx_.params = paramListSet(ctx_.params, k.c_str(), v.c_str(), 21);
    *cyc3dRecordOf(&ctx_) = Cyc3dRecord{};
    jobRecordReset();
    const int result = profReadParams(&ctx_);
    profJobFromParams(&ctx_);
    return result;
  }

  tsupport::ScopedWorkDir work_;
  CycleDescriptor ctx_{};
};

// Each row names its case for failure output and adds params to the two required keys. check is a
// predicate on the resulting jobRecord.
struct MappingRow {
  const char* name;
  Params params;
  bool (*check)(const JobRecord&);
};

TEST_F(ProfParamsTest, SettingsReachTheJobRecordAsTheJobFileWouldSetThem) {
  const MappingRow rows[] = {
      {"diameter becomes the radius", {}, [](const JobRecord& j) { return j.frradius == 5; }},
      {"standard Y",
       {{"strategy", "standardY"}},
       [](const JobRecord& j) { return j.bearbeitricht == 1; }},
      {"one way, climbing up",
       {{"cuttingLine", "oneWay"}, {"climbMode", "upWard"}},
       [](const JobRecord& j) { return j.lauf == 1 && j.aufstieg == 2; }},
      {"perpendicular lines run reversed",
       {{"strategy", "perpendicular"}},
       [](const JobRecord& j) { return j.bearbeitricht == 5 && j.invRicht == 1; }},
      {"perpendicular lines asked reversed run forward",
       {{"strategy", "perpendicular"}, {"reverseDirection", "true"}},
       [](const JobRecord& j) { return j.bearbeitricht == 5 && j.invRicht == 0; }},
      {"perpendicular with inverted infeed keeps the direction",
       {{"strategy", "perpendicular"}, {"infeedDirection", "true"}},
       [](const JobRecord& j) { return j.invRicht == 0 && j.invZust == 1; }},
      {"the depth counts down from the surface whatever its sign",
       {{"surface", "20"}, {"depth", "-21"}},
       [](const JobRecord& j) { return j.oberfl == 20 && j.tief == -1; }},
      {"taper height wins over tip length",
       {{"tipLength", "3"}, {"taperHeight", "5"}},
       [](const JobRecord& j) { return j.taperHeight == 5 && j.tipLength == 5; }},
      {"tip length alone",
       {{"tipLength", "3"}},
       [](const JobRecord& j) { return j.taperHeight == 3 && j.tipLength == 3; }},
      {"taper check and avoidance together",
       {{"considerTaperAngle", "true"}},
       [](const JobRecord& j) { return j.taperCheck == 1 && j.taperAvoid == 1; }},
      {"cross optimisation before",
       {{"crossOptimization", "before"}},
       [](const JobRecord& j) { return j.crossOpti == 2; }},
      {"scallop infeed",
       {{"infeedStrategy", "scallop"}, {"minScallopHeight", "0.02"}},
       [](const JobRecord& j) { return j.zustellArt == 2 && j.scalHeight == 0.02; }},
      {"sorted paths and trimmed macros",
       {{"sortToolpath", "true"}, {"macroAvoidance", "trim"}},
       [](const JobRecord& j) { return j.clipSort == 2 && j.macroAvoidance == 1; }},
      {"stepover",
       {{"infeedLength", "0.25"}},
       [](const JobRecord& j) { return j.horizustel == 0.25; }},
  };
  // Reset per row because read leaves profParams alone, so a strategy set by an earlier row would
  // otherwise persist.
  for (const MappingRow& row : rows) {
    profParams = ProfParams{};
    ASSERT_EQ(read(row.params), 1) << row.name;
    EXPECT_TRUE(row.check(jobRecord)) << row.name;
  }
}

// PCF values that are not finite numbers reach the job record as they are
// and are noted by the job keyword they set (the clearance plane, which
// stays in the 3D record, by its own key); a tool name is no job value.
TEST_F(ProfParamsTest, AValueThatIsNotAFiniteNumberIsNotedByTheKeyItSets) {
  // A toolDiameter of "1e999" is noted under *FRRADIUS as "inf", and "-inf" for infeedLength is
  // noted as "inf": the value is the number as printed, not the text given.
  const struct {
    const char* name;
    Params params;
    const char* keyword;
    const char* value;
  } rows[] = {
      {"all finite", {{"infeedLength", "0.5"}, {"retractPlane", "20"}}, "", ""},
      {"retract plane", {{"retractPlane", "nan"}}, "*SICHEBENE", "nan"},
      {"tool diameter", {{"toolDiameter", "1e999"}}, "*FRRADIUS", "inf"},
      {"stepover", {{"infeedLength", "-inf"}}, "*HORIZUSTEL", "inf"},
      {"a key of the profile cycle", {{"minScallopHeight", "NaN"}}, "*SCAL_HEIGHT", "nan"},
      {"clearance plane", {{"clearancePlane", "inf"}}, "clearancePlane", "inf"},
      {"tool name", {{"toolName", "infinity mill"}}, "", ""},
  };
  for (const auto& row : rows) {
    profParams = ProfParams{};
    ASSERT_EQ(read(row.params), 1) << row.name;
    EXPECT_EQ(jobNumberFault.keyword, row.keyword) << row.name;
    EXPECT_EQ(jobNumberFault.value, row.value) << row.name;
  }
  // The tool name "infinity mill" is never read as a number, so wkznummer keeps 0.
  EXPECT_EQ(jobRecord.wkznummer, 0);
}

// A setting whose number leaves the key it sets outside its range is named
// with the file it came from (the settings or the cycle's defaults), its
// value and the key; the settings of an earlier reading are not named again.
TEST_F(ProfParamsTest, ASettingOutsideTheRangeOfItsKeyIsNamedWithItsFile) {
  // settingsFile "job" yields "job.pcf" in messages, and the id yields "qzProf.def" for keys whose
  // origin is the defaults file.
  char settings[] = "job";
  ctx_.settingsFile = settings;
  ctx_.id = "qzProf";
  ASSERT_EQ(read({{"spindleSpeed", "-500"}, {"planeFeedrate", "2400"}, {"slopeAngle", "120"}}), 1);
  // The slope angle as the cycle's defaults file gave it.
  ctx_.params = paramListSet(ctx_.params, "slopeAngle", "120", kParamOriginDefFile);
  profJobFromParams(&ctx_);
  {
    tsupport::MessageCapture capture;
    EXPECT_EQ(profCheckJobRanges(), 1);
    EXPECT_EQ(capture.values,
              (std::vector<std::string>{
                  "360,job.pcf: spindleSpeed -500 (*DREHZAHL -500): allowed at least 0",
                  "360,qzProf.def: slopeAngle 120 (*SLOPE_ANGLE 120): allowed 0 to 90"}));
  }
  // A fresh read with spindleSpeed 500 leaves nothing out of range, so no message repeats the
  // earlier reading.
  ASSERT_EQ(read({{"spindleSpeed", "500"}}), 1);
  tsupport::MessageCapture capture;
  EXPECT_EQ(profCheckJobRanges(), 1);
  EXPECT_TRUE(capture.values.empty());
  // Cleared so ctx_ does not keep pointing at the local settings array or the id literal once the
  // test body ends.
  ctx_.settingsFile = nullptr;
  ctx_.id = nullptr;
}

TEST_F(ProfParamsTest, AnUnknownStrategyKeepsTheOneBefore) {
  ASSERT_EQ(read({{"strategy", "equidistant"}}), 1);
  ASSERT_EQ(read({{"strategy", "spiral"}}), 1);
  // "equidistant" set 3, and "spiral" is unknown, so the value of the first read stays.
  EXPECT_EQ(jobRecord.bearbeitricht, 3);
}

TEST_F(ProfParamsTest, AMissingRequiredKeyReadsNothingOfTheCycle) {
  // polySource is left out, so profReadParams gives 0. strategy stays at the 2 that ProfParams{}
  // gave in SetUp, which shows "standardY" was not read.
  ctx_.params = paramListSet(nullptr, "toolDiameter", "10", 21);
  ctx_.params = paramListSet(ctx_.params, "strategy", "standardY", 21);
  *cyc3dRecordOf(&ctx_) = Cyc3dRecord{};
  EXPECT_EQ(profReadParams(&ctx_), 0);
  EXPECT_EQ(profParams.strategy, 2);
}

TEST_F(ProfParamsTest, TheRetractPlaneNeverLiesAboveTheClearancePlane) {
  // The retract plane is clamped to the clearance plane: unset gives 50, 20 stays 20, and 80
  // becomes 50.
  const struct {
    Params params;
    double retract;
  } rows[] = {
      {{{"clearancePlane", "50"}}, 50},
      {{{"clearancePlane", "50"}, {"retractPlane", "20"}}, 20},
      {{{"clearancePlane", "50"}, {"retractPlane", "80"}}, 50},
      {{{"clearancePlane", "50"}, {"retractPlane", "50"}}, 50},
  };
  for (const auto& row : rows) {
    ASSERT_EQ(read(row.params), 1);
    EXPECT_EQ(profSetRetractPlane(&ctx_), 1);
    EXPECT_EQ(cyc3dRecordOf(&ctx_)->retractPlane, row.retract) << row.params.size();
  }
}

// The header of each run names the run's own cycle: a cross-optimised or
// slope job before does not leave its number behind.
TEST_F(ProfParamsTest, EachRunNamesItsOwnCycleNumber) {
  // slopeMode 1 wins over any crossOpti, a nonzero crossOpti alone gives the cross number, and the
  // final plain row shows nothing carries over from an earlier run.
  const struct {
    int16_t crossOpti, slopeMode;
    int32_t number;
  } rows[] = {{1, 0, kProfCycleNumberCross},
              {0, 0, kProfCycleNumber},
              {0, 1, kProfCycleNumberSlope},
              {2, 1, kProfCycleNumberSlope},
              {0, 0, kProfCycleNumber}};
  for (const auto& row : rows) {
    jobRecord.crossOpti = row.crossOpti;
    jobRecord.slopeMode = row.slopeMode;
    // The cycle number is set as a side effect here; the return value is not checked in this test.
    profSetRetractPlane(&ctx_);
    EXPECT_EQ(ctx_.cycleNumber, row.number) << row.crossOpti << " " << row.slopeMode;
  }
}

}  // namespace
