// The store and pool set-up of the ring and sequencing tests: a pocket put
// into MAIN and INPUT, and the passes that make its rings, run as the
// contour-parallel strategy runs them.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "cycles/pocket/contours/contour_store.h"
#include "cycles/pocket/offset/offset_shapes.h"
#include "cycles/pocket/offset/offset_state.h"
#include "cycles/pocket/rings/level_rings.h"
#include "cycles/pocket/rings/ring_pool.h"
#include "cycles/pocket/rings/stepover_rings.h"
#include "cycles/pocket/run/kernel_settings.h"
#include "cycles/pocket/run/run_state.h"

namespace pocket_level_test {

using pocket_offset_test::Contour;
using pocket_offset_test::reversed;

// The 20 x 20 square job's tool: diameter 4 at an infeed factor of 0.4, the
// kernel's ratio 0.4 x 0.99 and the stepover 2 x 2 x 0.396.
inline constexpr double kRadius = 2.0;
inline constexpr double kRatio = 0.4 * 0.99;
inline constexpr double kStepover = 2.0 * kRadius * kRatio;

inline const PktList kLevelLists[] = {PktList::Main,  PktList::Gkt,   PktList::Span,
                                      PktList::Insel, PktList::Input, PktList::Temp};

class LevelFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const PktList name : kLevelLists) ASSERT_EQ(pktListOpen(name), 1);
    ASSERT_EQ(pktRingPoolPrepare(1), 1);
    pktKernelSettings.toolRadius = kRadius;
    pktKernelSettings.startGiven = 0;
    pktKernelSettings.startRingKnown = 0;
    pktOffsetState = PktOffsetState{};
    pktOffsetState.outerMode = 1;
    pktOffsetState.crossingTolerance = kPktCrossingTol;
    pktOffsetBound.set = 0;
    pktStockActive = 0;
    pktOrientationReversed = 0;
  }
  void TearDown() override {
    for (const PktList name : kLevelLists) pktListClear(name);
    pktRingPoolRelease();
    pktKernelSettings.startGiven = 0;
    pktKernelSettings.startRingKnown = 0;
  }

  // The outer contour counter-clockwise, the islands clockwise; into MAIN
  // and INPUT.
  static void setPocket(const Contour& outer, const std::vector<Contour>& islands) {
    add(outer, 1);
    for (const Contour& isl : islands) add(reversed(isl), 0);
  }
  static void add(const Contour& c, int orientation) {
    PktContour h{};
    h.orientation = static_cast<uint8_t>(orientation);
    h.side = 1;
    h.level = 1;
    h.elementCount = static_cast<int>(c.size());
    ASSERT_EQ(pktListInsert(PktList::Main, c.data(), &h, -1), 1);
    ASSERT_EQ(pktListInsert(PktList::Input, c.data(), &h, -1), 1);
  }

  // The island offsets, the finishing offset and the stepover rings of MAIN.
  static void runLevel(int singleStep = 0) {
    ASSERT_EQ(pktOffsetIslands(kRadius), 1);
    ASSERT_EQ(pktFinishingOffset(kRadius, 0.0, kRatio, 1), 1);
    ASSERT_EQ(pktStepoverRings(kStepover, 1, singleStep), 1);
  }

  static Contour ring(int r) {
    const PktRingNode* n = pktRingNode(r);
    return Contour(pktRingElements(r), pktRingElements(r) + n->elementCount);
  }
};

}  // namespace pocket_level_test
