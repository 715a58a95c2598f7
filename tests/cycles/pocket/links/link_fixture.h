// The set-up of the link tests: an INPUT list with the contours a link must
// keep clear of, the kernel tool radius, and the trochoidal steps off.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "cycles/pocket/contours/contour_store.h"
#include "cycles/pocket/contours/pocket_records.h"
#include "cycles/pocket/run/kernel_settings.h"
#include "cycles/pocket/run/run_state.h"

namespace pocket_link_test {

class LinkFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(pktListOpen(PktList::Input), 1);
    savedRadius_ = pktKernelSettings.toolRadius;
    pktKernelSettings.toolRadius = 1.0;
    pktSwitches.trochoidSteps = 0;
  }
  void TearDown() override {
    pktListClear(PktList::Input);
    pktKernelSettings.toolRadius = savedRadius_;
    pktSwitches.trochoidSteps = 0;
  }
  // Appends a contour to INPUT.
  static void addInput(const std::vector<PktElement>& c) {
    PktContour h{};
    h.orientation = 1;
    h.side = 1;
    h.level = 1;
    h.elementCount = static_cast<int>(c.size());
    ASSERT_EQ(pktListInsert(PktList::Input, c.data(), &h, -1), 1);
  }

 private:
  double savedRadius_ = 0.0;
};

}  // namespace pocket_link_test
