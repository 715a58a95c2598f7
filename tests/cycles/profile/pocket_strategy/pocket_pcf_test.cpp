// The settings file of the pocket strategy, byte for byte.
#include "cycles/profile/pocket_strategy/pocket_pcf.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "cycles/profile/job/profile_job_record.h"
#include "support/temp_dir.h"

namespace {

const std::string kDashes = "; " + std::string(70, '-') + "\n";

std::unique_ptr<JobRecord> pocketJob(double stepover, double offset) {
  auto job = std::make_unique<JobRecord>();
  std::snprintf(job->profil, sizeof job->profil, "%s", "C:\\parts\\pocket.kfy");
  job->horizustel = stepover;
  job->offset = offset;
  return job;
}

TEST(PocketPcf, StepoverOneOffsetThreeGivesItsToolAndAllowance) {
  const auto job = pocketJob(1, 3);
  const std::string want = kDashes + "; PCF qzprofhc - pocket strategy\n" + kDashes + "\n" +
                           "  geoSource         :=  \"C:/parts/pocket.kfy\"\n"
                           "  pofFilename       :=  \"run/tmp.pof\"\n"
                           "  toolDiameter      :=  2.0000\n"
                           "  planeAllowance    :=  2.0000\n"
                           "  orientation        :=  counterClockwise\n"
                           "\n"
                           "  clearancePlane    :=  1.0\n"
                           "  clearanceDistance :=  0.0\n"
                           "  infeedDepth       :=  100000.0\n"
                           "  infeedFactor      :=  0.5\n"
                           "  oriAutomatic      :=  full\n"
                           "  reduceFactor      := 0.200\n"
                           "\n"
                           "  NCOutp             :=  false\n"
                           "\n" +
                           kDashes;
  EXPECT_EQ(pocketPcfText(*job, 1.0, true, "run\\tmp.pof"), want);
}

// Lengths are divided by the scale; the optional lines follow the job.
TEST(PocketPcf, InchJobWithEveryOptionalLine) {
  const auto job = pocketJob(2 * 25.4, 3 * 25.4);
  job->frradius = 2 * 25.4;
  job->filletRadius = 0.5 * 25.4;
  job->infeedRadius = 1.25 * 25.4;
  job->filletCorners = 1;
  job->flatConnectFactor = 0.3;
  job->pocketReduce = 0;
  job->edgeMovement = 1;
  const std::string text = pocketPcfText(*job, 25.4, false, "tmp.pof");
  const char* const lines[] = {
      "  toolDiameter      :=  4.0000\n",     "  planeAllowance    :=  1.0000\n",
      "  orientation        :=  clockwise\n", "  lengthOfUnit      :=  inch\n",
      "  reduceFactor      := 0.100\n",       "  filletRadius      :=  0.500000\n",
      "  infeedRadius      :=  1.250000\n",   "  filletCorners     :=  true\n",
      "  triggerInfeed     :=  true\n",       "  suppressReduction :=  true\n",
      "  edgeMovement      :=  force\n"};
  std::size_t at = 0;
  for (const char* line : lines) {
    const std::size_t found = text.find(line, at);
    EXPECT_NE(found, std::string::npos) << line << text;
    if (found != std::string::npos) at = found;
  }
  // A stepover of 0.4 or less in the job's units takes the small factor.
  job->horizustel = 0.3 * 25.4;
  EXPECT_NE(pocketPcfText(*job, 25.4, false, "tmp.pof").find("  reduceFactor      := 0.500\n"),
            std::string::npos);
}

// The tool the pocket is told: up to the ball's radius the stepover as the
// radius at half the diameter's step; beyond it the ball itself, with the
// stepover as its share of the diameter.  Either way the first ring lies
// the offset inside (radius + allowance), the rings a stepover apart
// (factor x diameter), and the reduction distance (radius x reduce factor)
// is that of the stepover.
struct ToldToolRow {
  const char* name;
  double stepover, ballRadius, offset, scale;
  const char* diameter;
  const char* allowance;
  const char* factor;
  const char* reduce;
};

class PocketPcfToldTool : public ::testing::TestWithParam<ToldToolRow> {};

TEST_P(PocketPcfToldTool, KeepsTheOffsetAndTheStepover) {
  const ToldToolRow& row = GetParam();
  const auto job = pocketJob(row.stepover, row.offset);
  job->frradius = row.ballRadius;
  const std::string text = pocketPcfText(*job, row.scale, true, "tmp.pof");
  for (const std::string& line : {"  toolDiameter      :=  " + std::string(row.diameter) + "\n",
                                  "  planeAllowance    :=  " + std::string(row.allowance) + "\n",
                                  "  infeedFactor      :=  " + std::string(row.factor) + "\n",
                                  "  reduceFactor      := " + std::string(row.reduce) + "\n"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line << text;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Stepovers, PocketPcfToldTool,
    ::testing::Values(
        ToldToolRow{"below_the_radius", 2.9, 3, 3.5, 1, "5.8000", "0.6000", "0.5", "0.069"},
        ToldToolRow{"at_the_radius", 3, 3, 3.5, 1, "6.0000", "0.5000", "0.5", "0.067"},
        ToldToolRow{"beyond_the_radius", 4.8, 3, 3.5, 1, "6.0000", "0.5000", "0.8000000", "0.067"},
        // A ball whose diameter has no digit in four decimals is not told.
        ToldToolRow{"ball_too_thin_to_write", 1, 0.00001, 3, 1, "2.0000", "2.0000", "0.5", "0.200"},
        ToldToolRow{"beyond_the_radius_small_step_in_inch", 0.2 * 25.4, 0.125 * 25.4, 0.25 * 25.4,
                    25.4, "0.2500", "0.1250", "0.8000000", "0.800"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PocketPcf, AFileThatCannotBeWrittenGivesMinusOne) {
  tsupport::TempDir dir;
  const auto job = pocketJob(1, 3);
  EXPECT_EQ(pocketWritePcf(*job, 1.0, true, dir.file("tmp.pcf").c_str(), "tmp.pof"), 1);
  EXPECT_EQ(pocketWritePcf(*job, 1.0, true, dir.file("none/tmp.pcf").c_str(), "tmp.pof"), -1);
}

}  // namespace
