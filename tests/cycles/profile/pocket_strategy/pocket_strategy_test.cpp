// The pocket strategy run inside this process: the pocket cycle over a
// square, its rings read back as guide curves.
#include "cycles/profile/pocket_strategy/pocket_strategy.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/files/run_dir.h"
#include "base/job_scale.h"
#include "base/number_format.h"
#include "cycles/profile/job/profile_job_record.h"
#include "geometry/curves/curve.h"
#include "output/output_cycle.h"
#include "output/readback/pof_reader.h"
#include "support/message_capture.h"
#include "support/pocket_job.h"
#include "support/temp_dir.h"

namespace {

class PocketStrategy : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directory("tmp");
    runDirSetParent("tmp");
    jobSetLengthScale(1);
    // The geometry sets its own number precision.
    ASSERT_TRUE(tsupport::writeFile(
        "geo.kfy", tsupport::pocketKfy("vprecision(3)\n" + tsupport::pocketSquare(0, 0, 20))));
    std::snprintf(job_->profil, sizeof job_->profil, "%s", "geo.kfy");
    job_->horizustel = 2;
    job_->offset = 3;
    job_->stepMin = 0.01;
  }
  void TearDown() override { runDirRemove(); }

  std::string pcfText() const { return tsupport::readFile(std::string(runDirPath()) + "/tmp.pcf"); }
  std::string pofText() const { return tsupport::readFile(std::string(runDirPath()) + "/tmp.pof"); }

  tsupport::ScopedWorkDir dir_;
  std::unique_ptr<JobRecord> job_ = std::make_unique<JobRecord>();
};

// Twice the signed area the curve encloses with its closing chord:
// positive when it runs counter-clockwise.
double signedArea(const CurveRec& c) {
  double a = 0.0;
  for (int k = 0; k < c.count; ++k) {
    const Vec2d p = c.points[k];
    const Vec2d q = c.points[(k + 1) % c.count];
    a += p.x * q.y - q.x * p.y;
  }
  return a;
}

std::vector<Vec2d> pointsOf(const CurveRec* chain) {
  std::vector<Vec2d> pts;
  for (const CurveRec* c = chain; c != nullptr; c = c->next)
    pts.insert(pts.end(), c->points, c->points + c->count);
  return pts;
}

// The rings run counter-clockwise unless *INV_RICHT asks otherwise;
// *INV_ZUST reverses every curve.  Every point lies the offset or more
// inside the square, on a ring a whole number of stepovers in.
TEST_F(PocketStrategy, RingsFollowTheDirectionFlagsAndLieOnTheOffsets) {
  struct Row {
    int reverse, side;
    const char* orientation;
    double sign;
  };
  for (const Row row : {Row{0, 0, "counterClockwise", 1}, Row{0, 1, "counterClockwise", -1},
                        Row{1, 0, "clockwise", -1}, Row{1, 1, "clockwise", 1}}) {
    job_->invRicht = static_cast<int16_t>(row.reverse);
    job_->invZust = static_cast<int16_t>(row.side);
    const CurveRecPtr chain(pocketStrategyGuides(*job_));
    ASSERT_NE(chain, nullptr) << row.reverse << row.side;
    EXPECT_NE(pcfText().find(std::string("  orientation        :=  ") + row.orientation + "\n"),
              std::string::npos);
    EXPECT_EQ(chain->kind, kCurveKindPocket);
    EXPECT_GT(row.sign * signedArea(*chain), 0.0) << row.reverse << row.side;
    for (const Vec2d& p : pointsOf(chain.get())) {
      const double in = std::min({p.x, 20 - p.x, p.y, 20 - p.y});
      EXPECT_GE(in, 3.0 - 1e-6);
      const double steps = (in - 3.0) / 2.0;
      EXPECT_NEAR(steps, std::round(steps), 0.2) << p.x << " " << p.y;
    }
  }
}

// The nested run leaves the enclosing run's output as it was, and a later
// run is not changed by what an earlier one asked of the pocket.
TEST_F(PocketStrategy, TheNestedRunLeavesTheOuterStateAsItFoundIt) {
  const tsupport::MessageCapture capture;
  CycleDescriptor* const context = outGetContext();
  const PofErrorMapper mapper = pofReaderErrorMapper();
  const CurveRecPtr first(pocketStrategyGuides(*job_));
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(numGetPrecision(), kNumDefaultPrecision);
  EXPECT_EQ(outGetContext(), context);
  EXPECT_EQ(pofReaderErrorMapper(), mapper);
  EXPECT_EQ(capture.values, (std::vector<std::string>{"851", "853"}));

  // Ring changes marked and smoothed: the pocket writes them only when
  // asked, and the next job does not ask.
  const double radius = job_->frradius;
  job_->flatConnectFactor = 0.5;
  job_->frradius = 1;
  const CurveRecPtr smoothed(pocketStrategyGuides(*job_));
  ASSERT_NE(smoothed, nullptr);
  EXPECT_GT(pointsOf(smoothed.get()).size(), pointsOf(first.get()).size());
  EXPECT_NE(pofText().find("vinfeed(start)"), std::string::npos);
  job_->flatConnectFactor = 0;
  job_->frradius = radius;
  const CurveRecPtr again(pocketStrategyGuides(*job_));
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(pofText().find("vinfeed("), std::string::npos);
  const std::vector<Vec2d> a = pointsOf(first.get());
  const std::vector<Vec2d> b = pointsOf(again.get());
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t k = 0; k < a.size(); ++k) {
    EXPECT_EQ(a[k].x, b[k].x) << k;
    EXPECT_EQ(a[k].y, b[k].y) << k;
  }
}

// A pocket run that fails gives no curves: the pocket cycle's own reason
// and 852 follow 851, never 853; also when the run ends its phases after an
// error of its own (a pocket so wide that its rings pass the ring pool's
// limit).
TEST_F(PocketStrategy, AFailedPocketRunGivesNoCurves) {
  ASSERT_TRUE(
      tsupport::writeFile("wide.kfy", tsupport::pocketKfy(tsupport::pocketSquare(0, 0, 20000))));
  for (const bool missing : {true, false}) {
    const tsupport::MessageCapture capture;
    std::snprintf(job_->profil, sizeof job_->profil, "%s", missing ? "none.kfy" : "wide.kfy");
    EXPECT_EQ(pocketStrategyGuides(*job_), nullptr);
    const std::string reason = missing ? "1006,none.kfy" : "1103,0";
    EXPECT_EQ(capture.values, (std::vector<std::string>{"851", reason, "852"}));
    EXPECT_EQ(numGetPrecision(), kNumDefaultPrecision);
  }
}

// A pocket run that succeeds without a ring (the first ring would lie
// farther in than the square's middle) gives no curves: the pocket's own
// reason, then 854, which names no file (the result file is the run's own).
TEST_F(PocketStrategy, APocketRunWithoutRingsSaysWhyAndNamesNoFile) {
  const tsupport::MessageCapture capture;
  job_->offset = 11;
  EXPECT_EQ(pocketStrategyGuides(*job_), nullptr);
  EXPECT_EQ(capture.values, (std::vector<std::string>{"851", "853", "1507,0", "854"}));
}

// Each run of the strategy reads its own result: an old result that cannot
// be removed (here a directory in its place) fails it before the pocket
// runs, rather than have the new result appended to it.
TEST_F(PocketStrategy, AnOldResultThatCannotBeRemovedFailsTheStrategy) {
  const tsupport::MessageCapture capture;
  std::filesystem::create_directories(std::string(runDirPath()) + "/tmp.pof/kept");
  EXPECT_EQ(pocketStrategyGuides(*job_), nullptr);
  EXPECT_EQ(capture.values, (std::vector<std::string>{"850,geo.kfy"}));
}

}  // namespace
