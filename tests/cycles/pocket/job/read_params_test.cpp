/*
 * Tests how pktReadParams turns a context's parameter list into the global pocket settings, the
 * job record, the kernel settings and text, and the switch structs. readInto resets the globals
 * and prepends a geometry source and a tool diameter that every row needs; the parameterised Keys
 * suite then checks the values one row's keys set or derive. Because the settings persist between
 * reads, the last test reads three times on one context to show that derived values are recomputed
 * from the keys and not from their own earlier result. Each test ends with closePocketRun to free
 * the parameter list and clear the shared lists.
 */
#include "cycles/pocket/job/read_params.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "cycles/pocket/run/kernel_settings.h"
#include "cycles/pocket/run/run_state.h"
#include "pcf_fixture.h"
#include "support/temp_dir.h"

namespace {

using pocket_params_test::Params;

// Reads params (after a geometry file and a tool that every row shares)
// into fresh settings; returns the records sent.
std::vector<CapturedRecord> readInto(RecordCapture& capture, const Params& extra, int* result) {
  pocket_params_test::freshSettings(&capture.ctx);
  // Extra pairs come after these, so a row that names toolDiameter again, as ThinToolIsAnInchTool
  // does with 1.0, overrides the 6 given here.
  Params params = {{"geoSource", "square.kfy"}, {"toolDiameter", "6"}};
  params.insert(params.end(), extra.begin(), extra.end());
  pocket_params_test::setParams(&capture.ctx, params);
  *result = pktReadParams(&capture.ctx);
  return capture.take();
}

// A named row of the Keys suite: the extra parameters to read and a check run against the globals
// after the read.
struct KeyRow {
  const char* name;
  Params params;
  std::function<void()> check;
};

class ReadParamsKeys : public ::testing::TestWithParam<KeyRow> {};

TEST_P(ReadParamsKeys, SetTheSettings) {
  tsupport::ScopedWorkDir dir;
  // Every row reads with geoSource square.kfy, so the file is written into the work directory
  // first.
  ASSERT_TRUE(tsupport::writeFile(
      "square.kfy", pocket_params_test::kfyGeometry(pocket_params_test::squareContour(0, 0, 20))));
  RecordCapture capture({0, 4});
  int result = 0;
  readInto(capture, GetParam().params, &result);
  EXPECT_EQ(result, 1);
  GetParam().check();
  pocket_params_test::closePocketRun(&capture.ctx);
}

// Reference to the global, so each row's check sees the values of the read that has just run.
const PktSettings& s = pktSettings;

INSTANTIATE_TEST_SUITE_P(
    Keys, ReadParamsKeys,
    ::testing::Values(
        KeyRow{"StepoverIsHalfTheToolWithoutKeys",
               {},
               [] {
                 // With no infeed keys the stepover is half the diameter, 6 / 2 = 3; in the next
                 // row the factor 0.25, given after infeedLength 2, wins: 0.25 * 6 = 1.5.
                 EXPECT_EQ(s.stepover, 3.0);
                 // The 6 mm tool keeps the job metric; a diameter of 1.0 sets inch to 1.
                 EXPECT_EQ(s.inch, 0);
               }},
        KeyRow{"InfeedFactorAfterInfeedLengthWins",
               {{"infeedLength", "2"}, {"infeedFactor", "0.25"}},
               [] { EXPECT_EQ(s.stepover, 1.5); }},
        KeyRow{"StepoverIsBelowTheDiameter",
               {{"infeedLength", "10"}},
               [] {
                 // An infeed length of 10 exceeds the 6 mm tool, so the stepover is held at 0.99
                 // of the diameter, 5.94, and the kernel's ratio becomes 0.99 * 0.99.
                 EXPECT_DOUBLE_EQ(s.stepover, 0.99 * 6);
                 EXPECT_NEAR(pktKernelSettings.stepoverRatio, 0.99 * 0.99, 1e-12);
               }},
        KeyRow{"ThinToolIsAnInchTool", {{"toolDiameter", "1.0"}}, [] { EXPECT_EQ(s.inch, 1); }},
        KeyRow{"OrientationClockwise",
               {{"orientation", "clockwise"}},
               [] { EXPECT_EQ(s.orientation, -1); }},
        KeyRow{"OrientationAnyOtherWordIsCounterClockwise",
               {{"orientation", "Clockwise"}},
               [] { EXPECT_EQ(s.orientation, 1); }},
        KeyRow{"StrategyWordsAreCaseSensitive",
               {{"strategy", "OutsideIn"}},
               [] { EXPECT_EQ(s.strategy, kPktContourParallel); }},
        KeyRow{"StrategyOutsideIn",
               {{"strategy", "outsideIn"}},
               [] { EXPECT_EQ(s.strategy, kPktOutsideIn); }},
        KeyRow{"ReferenceSwitchedOffKeepsItsRadius",
               {{"referenceDiameter", "8"}, {"useReferenceDiameter", "false"}},
               [] {
                 // The reference radius is half of referenceDiameter 8 even though its switch is
                 // off.
                 EXPECT_EQ(s.referenceRadius, 4.0);
                 EXPECT_EQ(s.useReference, 0);
               }},
        KeyRow{"RetractEachPlaneOnlyFalseClears",
               {{"retractEachPlane", "no"}},
               [] { EXPECT_EQ(s.retractEachPlane, 1); }},
        KeyRow{"RetractEachPlaneFalse",
               {{"retractEachPlane", "false"}},
               [] { EXPECT_EQ(s.retractEachPlane, 0); }},
        KeyRow{"StockForcesRetractEachPlane",
               {{"retractEachPlane", "false"}, {"stock", "stockOnly"}},
               [] {
                 // Asking for stockOnly sets retractEachPlane back to 1, although the same row set
                 // it false.
                 EXPECT_EQ(s.stock, kPktStockOnly);
                 EXPECT_EQ(s.retractEachPlane, 1);
               }},
        KeyRow{"FrameOfSixNumbers",
               {{"frame", "1,2,3,4,5,6"}, {"frameOn", "true"}},
               [] {
                 // Six comma-separated numbers are stored slash-separated, and frameOn takes
                 // effect.
                 EXPECT_EQ(s.frame, "1/2/3/4/5/6");
                 EXPECT_EQ(s.frameOn, 1);
               }},
        KeyRow{"FrameOfThreeNumbersIsIgnoredWithItsSwitch",
               {{"frame", "1,2,3"}, {"frameOn", "true"}},
               [] {
                 // With only three numbers both the frame and its switch are cleared.
                 EXPECT_EQ(s.frame, "");
                 EXPECT_EQ(s.frameOn, 0);
               }},
        KeyRow{"RestNameFromItsThirdCharacter",
               {{"rifSource", "->rest.rif"}},
               [] { EXPECT_STREQ(pktJobRecord.RIF_NAME, "rest.rif"); }},
        KeyRow{"ShortRestNameIsNoName",
               {{"rifSource", "a"}},
               [] { EXPECT_STREQ(pktJobRecord.RIF_NAME, ""); }},
        KeyRow{"LongRestNameIsCutToItsField",
               {{"rifSource", std::string(600, 'r')}},
               [] {
                 // A 600-character name is cut to the field's size less one, leaving room for the
                 // terminating null.
                 EXPECT_EQ(std::string(pktJobRecord.RIF_NAME).size(),
                           sizeof pktJobRecord.RIF_NAME - 1);
               }},
        KeyRow{"AnglesInRadians",
               {{"helixPlungeAngle", "30"}, {"helixAngleResolution", "5"}},
               [] {
                 // Degrees become radians by the factor pi / 180 written out; the job record keeps
                 // the plunge angle in degrees.
                 EXPECT_DOUBLE_EQ(pktPlungeAngleRad(), 30 * 0.017453292519943295);
                 EXPECT_DOUBLE_EQ(pktAngleResolutionRad(), 5 * 0.017453292519943295);
                 EXPECT_EQ(pktJobRecord.MACRO_TSWIN, 30.0);
               }},
        KeyRow{"RampAngleWritesThePlungeAngle",
               {{"helixPlungeAngle", "30"}, {"rampAngle", "4"}},
               [] { EXPECT_EQ(s.plungeAngle, 4.0); }},
        KeyRow{"SwitchesOnAnyValueButFalse",
               {{"reduceContours", "no"}, {"triggerInfeed", "yes"}, {"pocketContour", "yes"}},
               [] {
                 // reduceContours and triggerInfeed read as 1 for both "no" and "yes";
                 // pocketContour stays 0 with "yes".
                 EXPECT_EQ(pktParamSwitches.reduceContours, 1);
                 EXPECT_EQ(pktParamSwitches.triggerInfeed, 1);
                 EXPECT_EQ(pktSwitches.pocketContour, 0);
               }},
        KeyRow{"KernelTextWithTheStartPoint",
               {{"startExplicit", "true"}, {"startX", "1.5"}, {"startY", "2"}},
               [] {
                 // The kernel text holds R3.0000, half the 6 mm diameter, and the start point from
                 // startX and startY printed with four decimals.
                 EXPECT_EQ(pktKernelText, "TI0.0 R3.0000 ZM0.500000XA1.5000 YA2.0000");
                 EXPECT_EQ(pktKernelSettings.startGiven, 1);
               }},
        KeyRow{"EvaluatingTheRestGeneratesNone",
               {{"generateRif", "true"}, {"evaluateRif", "true"}},
               [] {
                 // Asking both to generate and to evaluate the rest file leaves generation off, in
                 // the settings and in the job record.
                 EXPECT_EQ(s.generateRest, 0);
                 EXPECT_EQ(pktJobRecord.GEN_RIF, 0);
               }}),
    [](const ::testing::TestParamInfo<KeyRow>& info) { return std::string(info.param.name); });

TEST(ReadParams, MissingMandatoryKeysAreNamedAndTheOthersStillRead) {
  RecordCapture capture({0});
  pocket_params_test::freshSettings(&capture.ctx);
  // Only depth is given, so both mandatory keys are missing.
  pocket_params_test::setParams(&capture.ctx, {{"depth", "4"}});
  EXPECT_EQ(pktReadParams(&capture.ctx), 0);
  const std::vector<CapturedRecord> sent = capture.take();
  std::vector<std::string> aborts;
  for (const CapturedRecord& r : sent) {
    if (r.code == 102) aborts.push_back(r.value);
  }
  // Both missing keys are reported, geoSource before toolDiameter, as records of code 102; the
  // read returns 0 but still stores depth 4.
  EXPECT_EQ(aborts, (std::vector<std::string>{"1,(geoSource)", "1,(toolDiameter)"}));
  EXPECT_EQ(pktSettings.depth, 4.0);
  pocket_params_test::closePocketRun(&capture.ctx);
}

TEST(ReadParams, UnknownMacroWordsAreZeroAndTold) {
  tsupport::ScopedWorkDir dir;
  ASSERT_TRUE(tsupport::writeFile(
      "square.kfy", pocket_params_test::kfyGeometry(pocket_params_test::squareContour(0, 0, 20))));
  RecordCapture capture({0, 4});
  int result = 0;
  const auto sent = readInto(
      capture,
      {{"leavingType", "quarterCircle"}, {"approachType", "spiral"}, {"stockMovement", "rapid"}},
      &result);
  // quarterCircle and rapid are read as 3 and 1 without an error; only spiral is unknown, giving 0
  // and one channel-4 error record that names it.
  EXPECT_EQ(pktSettings.leavingType, 3);
  EXPECT_EQ(pktSettings.approachType, 0);
  EXPECT_EQ(pktSettings.stockMovement, 1);
  EXPECT_EQ(pocket_params_test::errorValues(sent, 4), std::vector<std::string>{"4712,(spiral)"});
  pocket_params_test::closePocketRun(&capture.ctx);
}

// The settings outlast a run; what a read derives from them (radians, the
// inch mode of a thin tool) must not be derived again from its own result.
TEST(ReadParams, ASecondReadWithoutTheKeysDerivesTheSameValues) {
  tsupport::ScopedWorkDir dir;
  ASSERT_TRUE(tsupport::writeFile(
      "square.kfy", pocket_params_test::kfyGeometry(pocket_params_test::squareContour(0, 0, 20))));
  RecordCapture capture({0, 4});
  int result = 0;
  // The first read fixes the plunge angle at 30 degrees and the unit at mm.
  readInto(capture, {{"helixPlungeAngle", "30"}, {"lengthOfUnit", "mm"}}, &result);
  const double angle = pktPlungeAngleRad();
  // The second read gives only toolDiameter 1.0; geoSource and the angle are absent, so their
  // values come from the settings kept from the first read.
  pocket_params_test::setParams(&capture.ctx, {{"toolDiameter", "1.0"}});
  EXPECT_EQ(pktReadParams(&capture.ctx), 1);
  EXPECT_EQ(pktSettings.inch, 1);
  // Compared exactly with the first read's radians.
  EXPECT_EQ(pktPlungeAngleRad(), angle);
  EXPECT_EQ(pktSettings.geometryFile, "square.kfy");
  // A third read with a 6 mm tool brings inch back to 0 while the angle still matches.
  pocket_params_test::setParams(&capture.ctx, {{"toolDiameter", "6"}});
  EXPECT_EQ(pktReadParams(&capture.ctx), 1);
  EXPECT_EQ(pktPlungeAngleRad(), angle);
  // The thin tool of the run before does not keep the job in inch.
  EXPECT_EQ(pktSettings.inch, 0);
  pocket_params_test::closePocketRun(&capture.ctx);
}

}  // namespace
