#include "model/bounds/optimisation_bounds.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <string>
#include <vector>

#include "base/messages/messages.h"
#include "boundaries/records/bnd_file.h"
#include "geometry/frame/working_frame.h"
#include "model/contact/contact_settings.h"
#include "support/message_capture.h"
#include "support/temp_dir.h"
#include "support/test_models.h"
#include "support/test_plines.h"

namespace {

using tsupport::plineCodes;
using tsupport::plineThrough;

struct ChainFree {
  void operator()(BoundaryRec* b) const { bndFreeList(b); }
};
using Chain = std::unique_ptr<BoundaryRec, ChainFree>;

// z = 0 for x < 10, rising with slope 2 to z = 10 at x 15, flat beyond;
// over [0, 30] x [0, 20].
double ramp(double x, double) { return x < 10 ? 0 : x < 15 ? 2 * (x - 10) : 10; }

class OptimisationBoundaries : public ::testing::Test {
 protected:
  void SetUp() override {
    frameReset();
    bndFileReset();
    contactSettingsReset();
  }
  void TearDown() override {
    cycSetBreakHook(nullptr);
    contactSettingsReset();
  }
  static std::unique_ptr<testmodels::TestModel> model(
      const std::function<double(double, double)>& f) {
    auto m =
        std::make_unique<testmodels::TestModel>(testmodels::heightField(f, 0, 30, 0, 20, 60, 40),
                                                kModelKindTriangles, testmodels::ballTool(2));
    m->buildGrid();
    return m;
  }
  tsupport::TempDir dir_;
};

// Neighbouring lines across the ramp lie farther apart than the threshold:
// the column scan finds the ramp (grown by a cell), the row scan along it
// finds nothing to add.
TEST_F(OptimisationBoundaries, ARampBetweenFirstPassLinesGetsOneBoundary) {
  auto m = model(ramp);
  Chain box(bndNewRect(0, 30, 0, 20));
  int status = 0;
  tsupport::MessageCapture messages;
  Chain made(bndMakeOptBoundary(m->model(), box.get(), 1, kCrossScanColumns, 1.5, 0, &status,
                                dir_.path().c_str()));
  ASSERT_EQ(status, kOptMade);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->next, nullptr);
  // The ramp spans x 10..15; the lines are x = 0, 1, ...; the tool's
  // centre climbs over a wider stretch than the ramp itself.
  EXPECT_GT(made->xMin, 5);
  EXPECT_LT(made->xMin, 11);
  EXPECT_GT(made->xMax, 14);
  EXPECT_LT(made->xMax, 20);
  EXPECT_LT(made->yMin, 1);
  EXPECT_GT(made->yMax, 19);
  EXPECT_FALSE(tsupport::readFile(dir_.file("tmp.bnd")).empty());

  Chain none(bndMakeOptBoundary(m->model(), box.get(), 1, kCrossScanRows, 1.5, 0, &status,
                                dir_.path().c_str()));
  EXPECT_EQ(status, kOptNotNeeded);
  EXPECT_EQ(none, nullptr);
}

TEST_F(OptimisationBoundaries, AFlatPartNeedsNoSecondPass) {
  auto m = model([](double, double) { return 3.0; });
  Chain box(bndNewRect(0, 30, 0, 20));
  tsupport::MessageCapture messages;
  Chain made(bndMakeOptimizationBoundaries(m->model(), box.get(), 1, kCrossScanRows, 1.5, 0,
                                           dir_.path().c_str()));
  EXPECT_EQ(made, nullptr);
  EXPECT_EQ(messages.values, (std::vector<std::string>{"875", "877", "878", "877"}));
}

TEST_F(OptimisationBoundaries, GridsThatCannotBeMarkedFail) {
  auto m = model(ramp);
  const struct {
    const char* name;
    double xMax, yMax, s;
    int direction;
  } rows[] = {
      {"two rows in the row scan", 30, 1, 1, kCrossScanRows},
      {"two columns in the column scan", 1, 20, 1, kCrossScanColumns},
      {"a cell size of zero", 30, 20, 0, kCrossScanRows},
      {"a negative cell size", 30, 20, -1, kCrossScanRows},
      {"a cell size that is not a number", 30, 20, std::nan(""), kCrossScanRows},
      {"no scan direction", 30, 20, 1, 0},
  };
  for (const auto& row : rows) {
    Chain box(bndNewRect(0, row.xMax, 0, row.yMax));
    int status = 0;
    Chain made(bndMakeOptBoundary(m->model(), box.get(), row.s, row.direction, 1.5, 0, &status,
                                  dir_.path().c_str()));
    EXPECT_EQ(status, kOptFailed) << row.name;
    EXPECT_EQ(made, nullptr) << row.name;
  }
}

// A stop asked for while the first boundary is sampled ends the whole
// generation: the second boundary is not sampled.
TEST_F(OptimisationBoundaries, ACancelStopsTheLoopOverTheBoundaries) {
  auto m = model(ramp);
  Chain chain(bndNewRect(0, 30, 0, 20));
  chain->next = bndNewRect(0, 30, 0, 20);
  static std::atomic<int> polls;
  polls = 0;
  cycSetBreakHook([] { return ++polls >= 3 ? 1 : 0; });
  tsupport::MessageCapture messages;
  int cancelled = 0;
  Chain made(bndMakeOptimizationBoundaries(m->model(), chain.get(), 1, kCrossScanColumns, 1.5, 0,
                                           dir_.path().c_str(), &cancelled));
  EXPECT_EQ(made, nullptr);
  EXPECT_EQ(cancelled, 1);
  EXPECT_EQ(messages.values, (std::vector<std::string>{"875", "876"}));
}

TEST(BndTrimLineToSteepPart, AFlatLineStaysAsItIs) {
  tsupport::PlinePtr p = plineThrough({{0, 0, 0}, {1, 0, 0.2}, {2, 0, 0.4}, {3, 0, 0.4}});
  EXPECT_EQ(bndTrimLineToSteepPart(p.get(), 1), 0);
  EXPECT_EQ(plineCodes(p.get()), (std::vector<int>{0, 0, 0, 0}));
  EXPECT_EQ(p->points[0].x, 0);
}

// One steep segment from x 5 to x 6: the path is kept 2 to either side in
// plan view; the points where that distance is reached are moved onto it.
TEST(BndTrimLineToSteepPart, KeepsTheSteepPartWithItsMargin) {
  std::vector<Vec3d> pts;
  for (int i = 0; i <= 11; ++i) pts.push_back({i + 0.0, 0, i <= 5 ? 0.0 : 3.0});
  tsupport::PlinePtr p = plineThrough(pts);
  ASSERT_EQ(bndTrimLineToSteepPart(p.get(), 2.5), 1);
  EXPECT_EQ(plineCodes(p.get()), (std::vector<int>{2, 2, 0, 0, 0, 0, 0, 0, 0, 0, 2, 2}));
  // Before: anchor x 5, point 2 moved from x 2 to x 2.5; after: anchor x 6,
  // point 9 moved from x 9 to x 8.5 (z interpolated along its segment).
  EXPECT_NEAR(p->points[2].x, 2.5, 1e-12);
  EXPECT_NEAR(p->points[9].x, 8.5, 1e-12);
  EXPECT_NEAR(p->points[9].z, 3.0, 1e-12);
}

TEST(BndTrimLineToSteepPart, AZeroLengthSegmentCountsAsSteep) {
  tsupport::PlinePtr p =
      plineThrough({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {2, 0, 0}, {3, 0, 0}, {4, 0, 0}});
  ASSERT_EQ(bndTrimLineToSteepPart(p.get(), 1), 1);
  EXPECT_EQ(plineCodes(p.get()), (std::vector<int>{2, 0, 0, 0, 0, 2}));
}

}  // namespace
