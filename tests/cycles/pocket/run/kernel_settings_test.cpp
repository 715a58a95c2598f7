/*
 * Checks the parse of the kernel's settings text into pktKernelSettings and the printing of that
 * text. Each parse row starts from a radius of 7, a known start ring 5, main orientation 1 and
 * tolerance 0.5, and whatever the text it expects the parse to reset the tolerance, the
 * orientation and the start ring. Error codes are caught by a sink that records them. The text
 * tests check the printed layout, and that a print and a parse give the same values under a locale
 * with a decimal comma.
 */
#include "cycles/pocket/run/kernel_settings.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>

#include "cycles/pocket/run/kernel_errors.h"
#include "cycles/pocket/run/run_state.h"

namespace {

// Codes handed to the error sink during one parse, in order; each row clears it first.
std::vector<int> reported;
// The sink records the code and passes it back unchanged.
int recordCode(int code) {
  reported.push_back(code);
  return code;
}

struct ParseRow {
  const char* name;
  const char* text;
  int result;
  double radius;  // the radius before the parse is 7
  double ratio;
  int startGiven;
  double reach;
  // Codes expected through the sink: 3201 for a stepover of 1 or below 0, and 3040 for a radius
  // under 0.0001.
  std::vector<int> codes;
};

class ParseKernelSettings : public ::testing::TestWithParam<ParseRow> {};

TEST_P(ParseKernelSettings, FillsTheBlock) {
  const ParseRow& row = GetParam();
  reported.clear();
  pktSetKernelErrorSink(recordCode);
  pktKernelSettings.toolRadius = 7.0;
  pktKernelSettings.startRing = 5;
  pktKernelSettings.startRingKnown = 1;
  pktMainOrientation = 1;
  pktTolerance = 0.5;
  EXPECT_EQ(pktParseKernelSettings(row.text), row.result);
  const KernelSettings& k = pktKernelSettings;
  EXPECT_EQ(k.toolRadius, row.radius);
  EXPECT_EQ(pktTolerance, kPktKernelTolerance);
  EXPECT_EQ(pktMainOrientation, 0);
  EXPECT_EQ(k.startRing, -1);
  EXPECT_EQ(k.startRingKnown, 0);
  EXPECT_EQ(reported, row.codes);
  // Stepover, start and reach are checked only for rows whose parse returns 0; the too-small
  // radius returns -1.
  if (row.result == 0) {
    EXPECT_DOUBLE_EQ(k.stepoverRatio, row.ratio);
    EXPECT_EQ(k.startGiven, row.startGiven);
    EXPECT_DOUBLE_EQ(k.startReach, row.reach);
  }
  pktSetKernelErrorSink(nullptr);
}

// ZM values come back times 0.99: ZM0.4 gives 0.396 and ZM0.3 gives 0.297, while a missing or
// refused ZM gives 0.495, the value of ZM0.5.
INSTANTIATE_TEST_SUITE_P(
    Texts, ParseKernelSettings,
    ::testing::Values(
        ParseRow{"Plain", "TI0.0 R3.0000 ZM0.400000", 0, 3.0, 0.4 * 0.99, 0, 0.0, {}},
        // The number of ZM ends where XA begins.
        ParseRow{"StartPoint",
                 "TI0.0 R2.0000 ZM0.500000XA1.5000 YA-2.0000",
                 0,
                 2.0,
                 0.495,
                 1,
                 0.5 * 2.0 * 2.01,
                 {}},
        ParseRow{"NoRadiusKeepsThePrevious", "TI0.0 ZM0.5", 0, 7.0, 0.495, 0, 0.0, {}},
        ParseRow{"ZeroStepoverIsAccepted", "R1 ZM0", 0, 1.0, 0.0, 0, 0.0, {}},
        ParseRow{"StepoverOfOneIsRefused", "R1 ZM1", 0, 1.0, 0.495, 0, 0.0, {3201}},
        ParseRow{"NegativeStepoverIsRefused", "R1 ZM-0.2", 0, 1.0, 0.495, 0, 0.0, {3201}},
        ParseRow{"NoStepoverIsHalf", "R1", 0, 1.0, 0.495, 0, 0.0, {}},
        ParseRow{"XaWithoutYaSetsNoStart", "R1 ZM0.3XA5", 0, 1.0, 0.297, 0, 0.0, {}},
        ParseRow{"SmallestRadiusPasses", "R0.0001 ZM0.5", 0, 0.0001, 0.495, 0, 0.0, {}},
        ParseRow{"TooSmallRadius", "R0.00009 ZM0.5", -1, 0.00009, 0.0, 0, 0.0, {3040}}),
    [](const ::testing::TestParamInfo<ParseRow>& info) { return std::string(info.param.name); });

TEST(KernelSettingsText, PrintsTheStepoverWithSixDecimalsAndNoBlankBeforeTheStart) {
  EXPECT_EQ(pktKernelSettingsText(3, 0.4, false, 0, 0), "TI0.0 R3.0000 ZM0.400000");
  EXPECT_EQ(pktKernelSettingsText(0.5, 0.25, true, 1.25, -3),
            "TI0.0 R0.5000 ZM0.250000XA1.2500 YA-3.0000");
}

TEST(KernelSettingsText, ReadsAndWritesTheSameInAnyLocale) {
  // A host may have switched to a locale with a decimal comma.
  const char* de = std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
  // Printed and parsed while the comma locale may be active, and only then is C restored, so both
  // directions must ignore the locale.
  const std::string text = pktKernelSettingsText(2.5, 0.5, true, 1.5, 2.5);
  EXPECT_EQ(pktParseKernelSettings(text.c_str()), 0);
  std::setlocale(LC_NUMERIC, "C");
  // Without a de_DE locale setlocale returns null and the test runs in C; the message says which
  // case ran.
  EXPECT_EQ(text, "TI0.0 R2.5000 ZM0.500000XA1.5000 YA2.5000") << (de ? "de" : "no de locale");
  EXPECT_EQ(pktKernelSettings.toolRadius, 2.5);
  EXPECT_EQ(pktKernelSettings.startX, 1.5);
}

}  // namespace
