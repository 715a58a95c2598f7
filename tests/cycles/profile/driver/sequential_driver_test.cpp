#include "cycles/profile/driver/sequential_driver.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cycles/profile/driver/parallel_driver.h"
#include "cycles/profile/job/job_prepare.h"
#include "cycles/profile/output/level_output.h"
#include "cycles/profile/profile_run.h"
#include "support/message_capture.h"
#include "support/temp_dir.h"
#include "support/test_models.h"

namespace {

std::vector<std::vector<Vec3d>> gPieces;
int recordPiece(Pline* path, LinkParams*, ModelRec*) {
  gPieces.emplace_back(path->points, path->points + path->count);
  return 1;
}

// Runs of the roof job in this process, the paths recorded as they are
// emitted: 'y' lines over the square (5,5)-(35,35), ball of radius 3.
class SequentialDriverRoof : public ::testing::Test {
 protected:
  void SetUp() override {
    jobRecordReset();
    gPieces.clear();
    PathEmitters e;
    e.facets = recordPiece;
    saved_ = pathOutputSetEmitters(e);
    ASSERT_TRUE(tsupport::writeFile(dir_.file("roof.stl"), testmodels::roofStl()));
    ASSERT_TRUE(tsupport::writeFile(dir_.file("square.bnd"),
                                    "**BND\nX5 Y5 Z0\nX35 Y5 Z0\nX35 Y35 Z0\nX5 Y35 Z0\n**END\n"));
    ASSERT_TRUE(tsupport::writeFile(dir_.file("ridge.crv"),
                                    "**PRF 1\nX5 Y20 Z2.5\nX20 Y20 Z10\nX35 Y20 Z2.5\n**END\n"));
    setText(jobRecord.approx, dir_.file("roof.stl"));
    setText(jobRecord.boundary, dir_.file("square.bnd"));
    setText(jobRecord.tmpDir, dir_.path());
    jobRecord.frtyp = 1;
    jobRecord.frradius = 3;
    jobRecord.horizustel = 2;
    jobRecord.bearbeitricht = 1;
    jobRecord.lauf = 2;
    jobRecord.tief = -1;
    jobRecord.sichebene = 50;
    jobRecord.precision = 0.01;
    jobRecord.scalHeight = 0.05;
    jobRecord.zustMin = 0.1;
  }
  void TearDown() override {
    pathOutputSetEmitters(saved_);
    jobRecordReset();
  }
  template <std::size_t N>
  static void setText(char (&field)[N], const std::string& text) {
    std::snprintf(field, N, "%s", text.c_str());
  }
  tsupport::TempDir dir_;
  PathEmitters saved_;
};

TEST_F(SequentialDriverRoof, ASecondRunInTheProcessEmitsTheSamePathsAndMessages) {
  const struct {
    const char* name;
    int16_t infeed;
    const char* table;
  } rows[] = {{"scallop", 2, ""}, {"3D guide curve", 3, ""}, {"tool life", 3, "1,3"}};
  for (const auto& row : rows) {
    jobRecord.zustellArt = row.infeed;
    setText(jobRecord.bahnCrv, row.infeed == 3 ? dir_.file("ridge.crv") : "");
    setText(jobRecord.twinTable, row.table);
    jobRecord.twinMax = 0.05;
    std::vector<std::vector<Vec3d>> first;
    std::vector<std::string> firstMessages;
    for (int run = 0; run < 2; ++run) {
      gPieces.clear();
      tsupport::MessageCapture capture;
      ASSERT_EQ(profRunCycle(nullptr), 0) << row.name;
      ASSERT_GT(gPieces.size(), 10u) << row.name;
      if (run == 0) {
        first = gPieces;
        firstMessages = capture.values;
        continue;
      }
      EXPECT_EQ(capture.values, firstMessages) << row.name;
      ASSERT_EQ(gPieces.size(), first.size()) << row.name;
      for (std::size_t k = 0; k < first.size(); ++k) {
        ASSERT_EQ(gPieces[k].size(), first[k].size()) << row.name << " " << k;
        EXPECT_EQ(std::memcmp(gPieces[k].data(), first[k].data(), sizeof(Vec3d) * first[k].size()),
                  0)
            << row.name << " " << k;
      }
    }
    if (row.table[0] != '\0') {
      EXPECT_NE(std::find(firstMessages.begin(), firstMessages.end(), "905,3"),
                firstMessages.end());
    }
  }
}

TEST_F(SequentialDriverRoof, SurfaceConstantStepoverRepeatsInOneProcess) {
  // Rings inward from the square around the roof, each the stepover in
  // space from the one before.
  ASSERT_TRUE(tsupport::writeFile(dir_.file("ring.prf"),
                                  "**PRF 1\nX5 Y5 Z0\nX35 Y5 Z0\nX35 Y35 Z0\nX5 Y35 Z0\nX5 Y5 Z0\n"
                                  "**END\n"));
  setText(jobRecord.profil, dir_.file("ring.prf"));
  jobRecord.zustellArt = 4;
  jobRecord.bearbeitricht = 3;
  jobRecord.lauf = 1;
  std::vector<std::vector<Vec3d>> first;
  for (int run = 0; run < 2; ++run) {
    gPieces.clear();
    ASSERT_EQ(profRunCycle(nullptr), 0);
    ASSERT_GT(gPieces.size(), 3u);
    if (run == 0) {
      first = gPieces;
      continue;
    }
    ASSERT_EQ(gPieces.size(), first.size());
    for (std::size_t k = 0; k < first.size(); ++k) {
      ASSERT_EQ(gPieces[k].size(), first[k].size()) << k;
      EXPECT_EQ(std::memcmp(gPieces[k].data(), first[k].data(), sizeof(Vec3d) * first[k].size()), 0)
          << k;
    }
  }
}

TEST_F(SequentialDriverRoof, SurfaceConstantStepoverNeedsTheEquidistantOrFlowStrategy) {
  jobRecord.zustellArt = 4;
  jobRecord.bearbeitricht = 5;
  tsupport::MessageCapture refused;
  EXPECT_EQ(profRunCycle(nullptr), kDriverNoCandidates);
  EXPECT_EQ(refused.values.back(), std::to_string(kMsgSurfaceConstantStrategy));
  EXPECT_TRUE(gPieces.empty());
}

TEST_F(SequentialDriverRoof, ABadToolTableIsReportedAndChangesNoTool) {
  jobRecord.zustellArt = 2;
  jobRecord.twinMax = 0.001;
  setText(jobRecord.twinTable, "1;3");
  tsupport::MessageCapture capture;
  ASSERT_EQ(profRunCycle(nullptr), 0);
  EXPECT_NE(std::find(capture.values.begin(), capture.values.end(), "902,1;3"),
            capture.values.end());
  for (const std::string& v : capture.values) EXPECT_NE(v.rfind("905,", 0), 0u) << v;
  EXPECT_FALSE(gPieces.empty());
}

TEST(SequentialDriver, SurfaceConstantStepoverStepsToTenThousandJobUnits) {
  const struct {
    int infeed;
    double last, d, scale, end;
  } rows[] = {
      {4, 30, 1, 1, 10000},   {4, 30, -1, 1, -10000}, {4, 30, 1, 25, 250000},
      {4, 30, -1, 2, -20000}, {2, 30, 1, 25, 30},     {3, -7, -1, 25, -7},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(seqLastOffset(row.infeed, row.last, row.d, row.scale), row.end)
        << row.infeed << " " << row.scale;
  }
}

}  // namespace
