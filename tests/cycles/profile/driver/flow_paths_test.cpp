#include "cycles/profile/driver/flow_paths.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/mesh/model.h"
#include "support/message_capture.h"
#include "support/test_plines.h"

namespace {

using tsupport::PlinePtr;

PlinePtr pathAlongX(const std::vector<double>& xs) {
  std::vector<Vec3d> pts;
  for (double x : xs) pts.push_back({x, 0, 0});
  return tsupport::plineThrough(pts);
}

std::vector<double> xsOf(const Pline* pl) {
  std::vector<double> xs;
  for (int i = 0; i < pl->count; ++i) xs.push_back(pl->points[i].x);
  return xs;
}

struct CloseRow {
  const char* name;
  std::vector<double> xs;
  std::vector<double> kept;
};

// Of two neighbours at most the minimum gap apart one goes: the first of
// the pair at the path's end, else the second.
TEST(FlowPaths, CloseNeighboursLeaveOneOfThem) {
  const CloseRow rows[] = {
      {"none close", {0, 1, 2, 3}, {0, 1, 2, 3}},
      {"at the start", {0, 0.01, 1, 2}, {0, 1, 2}},
      {"inside", {0, 1, 1.01, 2}, {0, 1, 2}},
      {"at the end", {0, 1, 2, 2.01}, {0, 1, 2.01}},
      {"exactly the gap", {0, 1, 1.015625, 2}, {0, 1, 2}},
      {"just wider", {0, 1, 1.0157, 2}, {0, 1, 1.0157, 2}},
      {"two pairs", {0, 0.01, 1, 2, 2.01}, {0, 1, 2.01}},
      {"one point", {4}, {4}},
  };
  for (const CloseRow& row : rows) {
    PlinePtr pl = pathAlongX(row.xs);
    EXPECT_EQ(plineDropCloseParams(pl.get(), 0.015625), 1) << row.name;
    EXPECT_EQ(xsOf(pl.get()), row.kept) << row.name;
    // The parameters are the arc lengths the test went by.
    for (int i = 0; i < pl->count; ++i) {
      EXPECT_NEAR(pl->params[i], pl->points[i].x - row.xs.front(), 1e-12) << row.name;
    }
  }
}

TEST(FlowPaths, RefinementLeavesShortSegmentsAndMeasuresArcLength) {
  ModelRec model{};
  modelInit(&model, kModelKindFacets);
  // Steps of 0.3 in x and 0.4 in z: 0.5 in 3D, below the spacing 0.6.
  PlinePtr pl = tsupport::plineThrough({{0, 0, 0}, {0.3, 0, 0.4}, {0.6, 0, 0.8}, {0.9, 0, 1.2}});
  EXPECT_EQ(flowLayerPathRefine(pl.get(), &model, 0.6), 1);
  ASSERT_EQ(pl->count, 4);
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(pl->params[i], 0.5 * i, 1e-12);
}

// Without a guide curve there is nothing to spread the profiles over: -1
// and no output.  *SPIRAL over guide curves that are not closed is switched
// off in the pass's own record, with message 1102.
TEST(FlowPaths, SpiralOverOpenGuidesIsSwitchedOffInThePassRecord) {
  ModelRec model{};
  modelInit(&model, kModelKindFacets);
  const LinkParams link = linkParamsDefaults();
  for (const int spiral : {0, 1}) {
    JobRecord pass{};
    pass.spiral = static_cast<int16_t>(spiral);
    pass.zustellArt = 4;
    tsupport::MessageCapture capture;
    EXPECT_EQ(flowAlongPaths(pass, &link, &model), -1) << spiral;
    const std::vector<std::string> expected =
        spiral == 1 ? std::vector<std::string>{std::to_string(kMsgFlowNotClosed)}
                    : std::vector<std::string>{};
    EXPECT_EQ(capture.values, expected) << spiral;
    EXPECT_EQ(pass.spiral, 0) << spiral;
  }
}

}  // namespace
