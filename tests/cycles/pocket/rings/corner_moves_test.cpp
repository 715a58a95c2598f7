// Corner moves: out into each corner that turns with the orientation and
// back, only when the corner's uncut distance s / g reaches 2 r + the
// tolerance, cut back at the outer ring; none when the setting is off.
#include "cycles/pocket/rings/corner_moves.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "cycles/pocket/elements/element_geometry.h"
#include "cycles/pocket/offset/offset_shapes.h"
#include "cycles/pocket/rings/ring_pool.h"
#include "cycles/pocket/run/kernel_settings.h"
#include "cycles/pocket/run/run_state.h"

namespace {

using namespace pocket_offset_test;

struct CornerCase {
  const char* name;
  double r, s;
  int orientation;
  int edgeMovement;
  int count;  // elements after the pass (4 of the square)
};

class CornerMoves : public ::testing::TestWithParam<CornerCase> {
 protected:
  void SetUp() override {
    ASSERT_EQ(pktRingPoolPrepare(1), 1);
    pktKernelSettings.startGiven = 0;
    pktStockActive = 0;
  }
  void TearDown() override {
    pktSetCornerSettings(0.0, 0.0, 1, kPktEdgeMovementOff);
    pktRingPoolRelease();
  }
};

// A counter-clockwise 10 x 10 square turns left at each corner; a right
// angle has g = sin 45 degrees, so s / g = s sqrt 2.
TEST_P(CornerMoves, OnlyCornersTurningWithTheOrientationWhereTheToolLeavesMaterial) {
  const CornerCase& c = GetParam();
  pktSetCornerSettings(c.r, c.s, c.orientation, c.edgeMovement);
  std::vector<PktElement> ring = rectangle(0, 0, 10, 10);
  ASSERT_EQ(pktAddCornerMoves(-1, &ring), c.count);
  if (c.count == 4) return;
  // Before the element that starts at (10, 0): out along (1, -1) / sqrt 2
  // by u = min(s, tolerance + s sqrt 2 - 2 r), and back.
  const double u = std::min(c.s, pktTolerance + c.s * std::sqrt(2.0) - 2.0 * c.r);
  const PktElement& out = ring[3];
  const PktElement& back = ring[4];
  EXPECT_NEAR(out.p0.x, 10.0, 1e-12);
  EXPECT_NEAR(out.p1.x, 10.0 + u / std::sqrt(2.0), 1e-12);
  EXPECT_NEAR(out.p1.y, -u / std::sqrt(2.0), 1e-12);
  EXPECT_NEAR(back.p1.x, 10.0, 1e-12);
  EXPECT_TRUE(pktContourIsClosed(ring.data(), c.count));
}

INSTANTIATE_TEST_SUITE_P(
    Square, CornerMoves,
    ::testing::Values(CornerCase{"every_corner", 2.0, 3.0, 1, kPktEdgeMovementOn, 12},
                      CornerCase{"against_the_orientation", 2.0, 3.0, -1, kPktEdgeMovementOn, 4},
                      CornerCase{"corner_cut_by_the_tool", 2.0, 2.8, 1, kPktEdgeMovementForce, 4},
                      CornerCase{"stepover_below_the_radius", 3.0, 2.9, 1, kPktEdgeMovementOn, 4},
                      CornerCase{"off", 2.0, 3.0, 1, kPktEdgeMovementOff, 4}),
    [](const ::testing::TestParamInfo<CornerCase>& info) { return std::string(info.param.name); });

TEST_F(CornerMoves, AMoveEndsWhereItCrossesTheOuterRing) {
  const std::vector<PktElement> outer = rectangle(-0.1, -0.1, 10.1, 10.1);
  PktContour h{};
  ASSERT_EQ(pktRingAdd(outer.data(), 4, &h, 0, 0), 0);
  pktSetCornerSettings(1.0, 3.0, 1, kPktEdgeMovementOn);
  std::vector<PktElement> ring = rectangle(0, 0, 10, 10);
  ASSERT_EQ(pktAddCornerMoves(0, &ring), 12);
  EXPECT_NEAR(ring[3].p1.x, 10.1, 1e-9);
  EXPECT_NEAR(ring[3].p1.y, -0.1, 1e-9);
}

}  // namespace
