#include "cycles/profile/job/job_checks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "base/job_scale.h"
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

}  // namespace
