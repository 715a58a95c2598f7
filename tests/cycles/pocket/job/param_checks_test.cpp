// Values that no pocket can be milled with, given to the pocket cycle as
// PCF settings or in its kFY geometry and run through the kernel: each is
// refused with an error record that names the parameter (or the file) and
// the value, the run fails, and no cutting move is written.
#include "cycles/pocket/job/param_checks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "cycle_kernel/phase_runner.h"
#include "cycles/pocket/job/pcf_settings.h"
#include "cycles/pocket/job/pocket_param_info.h"
#include "support/pocket_job.h"
#include "support/temp_dir.h"

namespace {

const char* kJob =
    "pofFilename := out.pof\ngeoSource := geo.kfy\ntoolDiameter := 4\ninfeedFactor := 0.4\n"
    "surface := 0\ndepth := 3\nclearancePlane := 20\nclearanceDistance := 2\n";

struct BadValue {
  std::string name;      // the row's name
  std::string pcf;       // lines after kJob (a later key wins)
  std::string geometry;  // the kFY body
  std::string record;    // the error record's value
  int code;              // cycRun's result
};

class PocketBadValues : public ::testing::TestWithParam<BadValue> {
 protected:
  void SetUp() override { pktResetSettings(); }
  tsupport::ScopedWorkDir dir_;
};

TEST_P(PocketBadValues, AreRefusedNamingTheValueAndFailTheRun) {
  const BadValue& row = GetParam();
  ASSERT_TRUE(tsupport::writeFile("job.pcf", std::string(kJob) + row.pcf));
  ASSERT_TRUE(tsupport::writeFile("geo.kfy", tsupport::pocketKfy(row.geometry)));
  const tsupport::PocketRun r = tsupport::runPocketJob();
  ASSERT_EQ(r.setup, 1);
  EXPECT_EQ(r.code, row.code);
  EXPECT_EQ(r.signal, 1);
  const std::string record = "0: error(" + row.record + ")";
  EXPECT_TRUE(std::find(r.pof.begin(), r.pof.end(), record) != r.pof.end())
      << record << "\n"
      << ::testing::PrintToString(r.pof);
  for (const std::string& line : r.pof) {
    EXPECT_TRUE(line.rfind("31: ", 0) != 0 || line.rfind("31: rapid", 0) == 0) << line;
  }
}

const std::string kSquare = tsupport::pocketSquare(0, 0, 20);

// One row per key and value: the settings that refuse it.
std::vector<BadValue> settingRows() {
  struct Key {
    const char* key;
    int recordKey;
    std::vector<std::pair<const char*, const char*>> values;  // as written, as "%g" prints it
  };
  const std::vector<Key> keys = {
      // The tool: nothing to mill with, or a scale no ring survives.
      {"toolDiameter",
       kPktKeyBadValue,
       {{"nan", "nan"},
        {"inf", "inf"},
        {"0", "0"},
        {"-1e-9", "-1e-09"},
        {"1e-9", "1e-09"},
        {"1e300", "1e+300"},
        {"tool", "\"tool\""}}},
      // The stepover: 0 is the contour-only pass, a tiny one a runaway of
      // rings, a negative one no step at all.
      {"infeedLength",
       kPktKeyBadInfeed,
       {{"nan", "nan"}, {"inf", "inf"}, {"-1", "-1"}, {"1e-9", "1e-09"}, {"1e300", "1e+300"}}},
      {"infeedFactor",
       kPktKeyBadInfeed,
       {{"nan", "nan"},
        {"-inf", "-inf"},
        {"-0.5", "-0.5"},
        {"1e-9", "1e-09"},
        {"1e300", "1e+300"}}},
      {"infeedDepth", kPktKeyBadInfeed, {{"nan", "nan"}, {"inf", "inf"}, {"-1e300", "-1e+300"}}},
      // Lengths read as their magnitude, or of either sign.
      {"depth", kPktKeyBadValue, {{"nan", "nan"}, {"-inf", "-inf"}, {"1e300", "1e+300"}}},
      {"planeAllowance", kPktKeyBadValue, {{"nan", "nan"}, {"inf", "inf"}, {"-1e300", "-1e+300"}}},
      {"surface", kPktKeyBadValue, {{"nan", "nan"}, {"1e300", "1e+300"}}},
      {"clearancePlane", kPktKeyBadValue, {{"inf", "inf"}}},
      {"stockTolerance", kPktKeyBadValue, {{"nan", "nan"}}},
      {"filletRadius", kPktKeyBadValue, {{"1e300", "1e+300"}}},
      // Factors of the diameter and tolerances.
      {"approachFactor", kPktKeyBadValue, {{"nan", "nan"}, {"1e300", "1e+300"}}},
      {"reduceFactor", kPktKeyBadValue, {{"inf", "inf"}}},
      {"epsilon", kPktKeyBadValue, {{"nan", "nan"}, {"inf", "inf"}, {"1e300", "1e+300"}}},
      {"spiralTolerance", kPktKeyBadValue, {{"-1e300", "-1e+300"}}},
      // Angles and counts.
      {"helixAngleResolution", kPktKeyBadValue, {{"nan", "nan"}, {"1e300", "1e+300"}}},
      {"trochoidSteps", kPktKeyBadValue, {{"1e300", "1e+300"}}},
      {"planeFeedrate", kPktKeyBadValue, {{"inf", "inf"}}},
  };
  std::vector<BadValue> rows;
  for (const Key& k : keys) {
    for (const auto& [value, printed] : k.values) {
      std::string name = std::string(k.key) + "_" + value;
      std::replace_if(
          name.begin(), name.end(), [](char c) { return !std::isalnum(c) && c != '_'; }, '_');
      rows.push_back(BadValue{name, std::string(k.key) + " := " + value + "\n", kSquare,
                              std::to_string(k.recordKey) + ",(" + k.key + " " + printed + ")",
                              kRunReadParams});
    }
  }
  return rows;
}

INSTANTIATE_TEST_SUITE_P(Settings, PocketBadValues, ::testing::ValuesIn(settingRows()),
                         [](const auto& info) { return info.param.name; });

// Every number setting of the pocket (as its reference lists them), so that
// a setting added later is checked too: not a number, either infinity and a
// value far beyond any pocket are refused whatever the setting.
std::vector<BadValue> everyNumberRows() {
  const std::pair<const char*, const char*> values[] = {
      {"nan", "nan"}, {"inf", "inf"}, {"-inf", "-inf"}, {"1e300", "1e+300"}, {"-1e300", "-1e+300"}};
  std::vector<BadValue> rows;
  for (const PktParamInfo* p = kPktParamInfo; p->name != nullptr; ++p) {
    if (std::string(p->value) != "number") continue;
    const std::string key = p->name;
    const bool infeed = key == "infeedLength" || key == "infeedFactor" || key == "infeedDepth";
    for (const auto& [value, printed] : values) {
      std::string name = key + "_" + value;
      std::replace_if(
          name.begin(), name.end(), [](char c) { return !std::isalnum(c) && c != '_'; }, '_');
      rows.push_back(BadValue{name, key + " := " + value + "\n", kSquare,
                              std::to_string(infeed ? kPktKeyBadInfeed : kPktKeyBadValue) + ",(" +
                                  key + " " + printed + ")",
                              kRunReadParams});
    }
  }
  return rows;
}

INSTANTIATE_TEST_SUITE_P(EveryNumber, PocketBadValues, ::testing::ValuesIn(everyNumberRows()),
                         [](const auto& info) { return info.param.name; });

// The kFY geometry: a coordinate or a contour value that no ring can be
// made from names the file and the value (the message of a damaged file).
INSTANTIATE_TEST_SUITE_P(
    Geometry, PocketBadValues,
    ::testing::Values(
        BadValue{"StartX", "", "oContour( )\n{\noL( x[nan/20] y[0/0] )\n}\n",
                 "1107,(geo.kfy: x nan)", kRunReadParams},
        BadValue{"EndY", "", "oContour( )\n{\noL( x[0/20] y[0/-inf] )\n}\n",
                 "1107,(geo.kfy: y -inf)", kRunReadParams},
        BadValue{"ArcCentre", "", "oContour( )\n{\noA( o[+] x[10/-10/1e300] y[0/0/0] )\n}\n",
                 "1107,(geo.kfy: x 1e+300)", kRunReadParams},
        BadValue{"ContourDepth", "", tsupport::pocketSquare(0, 0, 20, "vdepth(nan)\n"),
                 "1107,(geo.kfy: depth nan)", kRunReadParams},
        BadValue{"ContourAllowance", "", tsupport::pocketSquare(0, 0, 20, "vplaneAllowance(inf)\n"),
                 "1107,(geo.kfy: planeAllowance inf)", kRunReadParams},
        // Steps that each pass on their own but ask too much of this pocket.
        BadValue{"RingsAcrossAWidePocket", "infeedFactor := 0.1\n",
                 tsupport::pocketSquare(0, 0, 100000), "1502,(infeedFactor 0.1: 125000 rings)",
                 kRunReadParams},
        BadValue{"RingsOfTheDefaultStepover", "toolDiameter := 0.001\ninfeedFactor := 0.5\n",
                 tsupport::pocketSquare(0, 0, 200), "1502,(infeedFactor 0.5: 200000 rings)",
                 kRunReadParams},
        BadValue{"LevelsDownADeepPocket", "infeedDepth := 0.0002\ndepth := 1000\n", kSquare,
                 "1502,(infeedDepth 0.0002: 5e+06 levels)", kRunReadParams}),
    [](const auto& info) { return info.param.name; });

// Values at the edges of their ranges still run: the tool of the smallest
// diameter and the smallest stepover (over no depth: thousands of rings),
// the contour-only pass, a stepover clamped to the diameter, lengths read as
// their magnitude and the tolerance of a job file without one.
TEST(PocketValueRanges, UsableValuesAtTheLimitsRun) {
  tsupport::ScopedWorkDir dir;
  ASSERT_TRUE(tsupport::writeFile("geo.kfy", tsupport::pocketKfy(kSquare)));
  for (const char* extra :
       {"toolDiameter := 0.001\ninfeedFactor := 0.9\ndepth := 0\n",
        "infeedFactor := 0.0002\ndepth := 0\n", "infeedFactor := 0\n", "infeedLength := 40\n",
        "toolDiameter := -4\ndepth := -3\n", "epsilon := 0\n"}) {
    pktResetSettings();
    ASSERT_TRUE(tsupport::writeFile("job.pcf", std::string(kJob) + extra));
    const tsupport::PocketRun r = tsupport::runPocketJob();
    EXPECT_EQ(r.code, kRunOk) << extra << ::testing::PrintToString(r.pof);
    EXPECT_EQ(r.signal, 0) << extra;
  }
}

}  // namespace
