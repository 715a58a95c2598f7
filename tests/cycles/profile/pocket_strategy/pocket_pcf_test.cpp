// The settings file of the pocket strategy, byte for byte.
#include "cycles/profile/pocket_strategy/pocket_pcf.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "cycles/profile/job/job_record.h"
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

TEST(PocketPcf, AFileThatCannotBeWrittenGivesMinusOne) {
  tsupport::TempDir dir;
  const auto job = pocketJob(1, 3);
  EXPECT_EQ(pocketWritePcf(*job, 1.0, true, dir.file("tmp.pcf").c_str(), "tmp.pof"), 1);
  EXPECT_EQ(pocketWritePcf(*job, 1.0, true, dir.file("none/tmp.pcf").c_str(), "tmp.pof"), -1);
}

}  // namespace
