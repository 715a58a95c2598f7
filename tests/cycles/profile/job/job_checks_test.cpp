#include "cycles/profile/job/job_checks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "base/job_scale.h"
#include "formats/settings/cfg_lines.h"
#include "support/message_capture.h"

namespace {

struct CountRow {
  const char* name;
  ProfJobCounts counts;
  std::string message;  // "" when the job passes
};

class JobCountLimits : public ::testing::TestWithParam<CountRow> {};

// Each count passes at its limit and is refused above it, named by the key
// that sets its step, with the value in the job's units (the internal units
// here are twice the job's) and the count.
TEST_P(JobCountLimits, RefuseAJobAboveALimitByItsKeyAndCount) {
  const CountRow& row = GetParam();
  jobSetLengthScale(2);
  JobRecord job;
  job.horizustel = 0.5;
  job.vertzustel = 4;
  job.stepMax = 2;
  job.stockHeight = 10;
  tsupport::MessageCapture capture;
  const int result = profCheckJobCounts(job, row.counts);
  jobSetLengthScale(1);
  EXPECT_EQ(result, row.message.empty() ? 1 : -1);
  EXPECT_EQ(capture.values, row.message.empty() ? std::vector<std::string>{}
                                                : std::vector<std::string>{row.message});
}

// Counts of a job well inside the limits.
constexpr ProfJobCounts kFine{100, 3, 20, -2, 500, 0};

ProfJobCounts with(double lines, double levels, double samples, double stockPasses) {
  ProfJobCounts c = kFine;
  c.lines = lines;
  c.levels = levels;
  c.samples = samples;
  c.stockPasses = stockPasses;
  return c;
}

INSTANTIATE_TEST_SUITE_P(
    Rows, JobCountLimits,
    ::testing::Values(
        CountRow{"within", kFine, ""},
        CountRow{"all_at_their_limits",
                 with(kJobMaxLinesPerLevel, kJobMaxLevels, kJobMaxSamplesPerLine, kJobMaxLevels),
                 ""},
        CountRow{"lines", with(7e10 + 2, 3, 500, 0),
                 "344,*HORIZUSTEL 0.25: 70000000002 lines per level (at most 100000)"},
        CountRow{"lines_one_above", with(kJobMaxLinesPerLevel + 1, 3, 500, 0),
                 "344,*HORIZUSTEL 0.25: 100001 lines per level (at most 100000)"},
        CountRow{"levels_with_their_range", with(100, 24999001, 500, 0),
                 "344,*VERTZUSTEL 2: 24999001 levels from 10 down to -1 (at most 10000)"},
        CountRow{"stock_passes", with(100, 1, 500, 1e7),
                 "344,*STOCK_HEIGHT 5: 10000000 stock passes per level (at most 10000)"},
        CountRow{"samples", with(100, 3, 9e8 + 1, 0),
                 "344,*STEP_MAX 1: 900000001 samples per line (at most 1000000)"},
        CountRow{"beyond_every_integer", with(1e300, 3, 500, 0),
                 "344,*HORIZUSTEL 0.25: 1e+300 lines per level (at most 100000)"},
        CountRow{"not_a_count", with(NAN, 3, 500, 0),
                 "344,*HORIZUSTEL 0.25: nan lines per level (at most 100000)"},
        // The first count above its limit is the one named.
        CountRow{"lines_before_levels", with(2e5, 2e4, 500, 0),
                 "344,*HORIZUSTEL 0.25: 200000 lines per level (at most 100000)"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(JobStepover, AStepoverOfZeroOrBelowIsRefusedAsSuch) {
  const struct {
    double stepover;
    std::vector<std::string> messages;
  } rows[] = {
      {0.5, {}},
      {1e-9, {}},  // positive: the line count decides
      {0, {"343,*HORIZUSTEL 0"}},
      {-1, {"343,*HORIZUSTEL -1"}},
      {NAN, {"343,*HORIZUSTEL nan"}},
  };
  for (const auto& row : rows) {
    JobRecord job;
    job.horizustel = row.stepover;
    tsupport::MessageCapture capture;
    EXPECT_EQ(profCheckStepover(job), row.messages.empty() ? 1 : -1) << row.stepover;
    EXPECT_EQ(capture.values, row.messages) << row.stepover;
  }
}

struct RangeRow {
  const char* name;
  std::vector<const char*> lines;  // "KEY VALUE", on lines 1, 2, ...
  std::vector<std::string> messages;
  int result;
};

class JobValueRanges : public ::testing::TestWithParam<RangeRow> {};

// Each line whose value, as it is stored, lies outside the range of its key
// is reported with the file, the line, the key and the value as the job
// gave them, and the range; only a key whose other values cannot be used
// refuses the job.  The notes go out once.
TEST_P(JobValueRanges, AreReportedByFileLineKeyAndRange) {
  const RangeRow& row = GetParam();
  CfgLine* lines = nullptr;
  for (std::size_t i = 0; i < row.lines.size(); ++i) {
    const std::string text = row.lines[i];
    const std::size_t blank = text.find(' ');
    lines = cfgLinesAppend(lines, text.substr(0, blank).c_str(),
                           blank == std::string::npos ? "" : text.substr(blank + 1).c_str(),
                           kCfgOriginSettingsFile);
  }
  int number = 0;
  for (CfgLine* l = lines; l != nullptr; l = l->next) l->line = ++number;
  profNoteCfgRanges(lines, "job.CFG");
  cfgLinesFree(lines);
  {
    tsupport::MessageCapture capture;
    EXPECT_EQ(profCheckJobRanges(), row.result);
    EXPECT_EQ(capture.values, row.messages);
  }
  tsupport::MessageCapture again;
  EXPECT_EQ(profCheckJobRanges(), 1);
  EXPECT_TRUE(again.values.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Rows, JobValueRanges,
    ::testing::Values(
        RangeRow{"in_range", {"*FRTYP 3", "*GRID_XY 10", "*AUFMASS -0.2"}, {}, 1},
        RangeRow{"tool_type_refused",
                 {"*FRRADIUS 3", "*FRTYP 9"},
                 {"361,job.CFG:2: *FRTYP 9: allowed 1, 2 or 3"},
                 -1},
        RangeRow{"integer_checked_as_stored", {"*FRTYP 3.7"}, {}, 1},
        RangeRow{
            "warned_and_used", {"*GRID_XY 5"}, {"360,job.CFG:1: *GRID_XY 5: allowed 10 to 100"}, 1},
        RangeRow{"approach_kind_without_macro",
                 {"*MACRO_START 5"},
                 {"360,job.CFG:1: *MACRO_START 5: allowed 1, 2, 3, 4, 6, 8 or 100"},
                 1},
        RangeRow{"synonym_in_any_case",
                 {"*hatchdist -1"},
                 {"360,job.CFG:1: *hatchdist -1: allowed at least 0"},
                 1},
        RangeRow{"no_number_stores_zero",
                 {"*GRID_XY many"},
                 {"360,job.CFG:1: *GRID_XY many: allowed 10 to 100"},
                 1},
        // Left to the check of numbers that are not finite.
        RangeRow{"not_finite", {"*FRRADIUS nan", "*GRID_XY inf"}, {}, 1},
        RangeRow{"keys_without_range", {"*NOSUCHKEY 5", "*APPROX -1", "*STARTPT -1 -1 -1"}, {}, 1},
        RangeRow{"every_line_in_file_order",
                 {"*GRID_XY 500", "*FRTYP 0", "*GRID_XY 50"},
                 {"360,job.CFG:1: *GRID_XY 500: allowed 10 to 100",
                  "361,job.CFG:2: *FRTYP 0: allowed 1, 2 or 3"},
                 -1}),
    [](const auto& info) { return std::string(info.param.name); });

// Lines that come from no file are named by their key alone; a new reading
// drops the notes of the last one.
TEST(JobValueRanges, LinesWithoutAFileAndANewReading) {
  CfgLine* lines = cfgLinesAppend(nullptr, "*FRTYP", "4", 2);
  profNoteCfgRanges(lines, "job.CFG");
  profNoteCfgRanges(nullptr, nullptr);
  {
    tsupport::MessageCapture capture;
    EXPECT_EQ(profCheckJobRanges(), 1);
    EXPECT_TRUE(capture.values.empty());
  }
  profNoteCfgRanges(lines, "job.CFG");
  cfgLinesFree(lines);
  tsupport::MessageCapture capture;
  EXPECT_EQ(profCheckJobRanges(), -1);
  EXPECT_EQ(capture.values, std::vector<std::string>{"361,*FRTYP 4: allowed 1, 2 or 3"});
}

}  // namespace
