// Rings cut whole: the pool in pool order with lifts only between rings
// that do not meet, and the split-path passes: the rings just inside an
// outermost ring first, between "full" labels, then the outermost rings,
// the rest left open; a failed element stops the pass.
#include "cycles/pocket/sequencing/whole_rings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cycles/pocket/elements/element_geometry.h"
#include "cycles/pocket/offset/offset_shapes.h"
#include "cycles/pocket/rings/ring_pool.h"
#include "cycles/pocket/run/kernel_settings.h"
#include "cycles/pocket/run/run_state.h"
#include "cycles/pocket/sequencing/ring_sequence.h"

namespace {

using namespace pocket_offset_test;

// What reached the output, one word per event: "lift", "full:start",
// "full:end", or "cut:<x of the element's start>".
std::vector<std::string> events;
int failAfter = -1;

int onElement(const PktElement* e) {
  if (failAfter == 0) return -1;
  if (failAfter > 0) --failAfter;
  events.push_back("cut:" + std::to_string(static_cast<int>(pktStartOf(e).x)));
  return 1;
}
void onLift() { events.emplace_back("lift"); }
void onLabel(const char* name, const char* value) {
  events.push_back(std::string(name) + ":" + value);
}

class WholeRings : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(pktRingPoolPrepare(1), 1);
    pktKernelSettings.startGiven = 0;
    pktStockActive = 0;
    events.clear();
    failAfter = -1;
    const PktSequenceOutput out{onElement, onLift, nullptr, onLabel, nullptr};
    pktSetSequenceOutput(&out);
  }
  void TearDown() override {
    pktSetSequenceOutput(nullptr);
    pktRingPoolRelease();
  }
  // A ring of one line from (x, 0) to (x, 1) and back: it starts and ends
  // at (x, 0), and its first cut says x.
  static int addRing(double x) {
    const Contour c{line(x, 0, x, 1), line(x, 1, x, 0)};
    PktContour h{};
    return pktRingAdd(c.data(), 2, &h, 0, 0);
  }
};

TEST_F(WholeRings, InPoolOrderTheToolLiftsOnlyBetweenRingsThatDoNotMeet) {
  addRing(1);
  addRing(1);  // starts where the first ends
  addRing(5);
  ASSERT_EQ(pktEmitRingsInOrder(), 1);
  EXPECT_EQ(events, (std::vector<std::string>{"cut:1", "cut:1", "cut:1", "cut:1", "lift", "cut:5",
                                              "cut:5"}));
}

TEST_F(WholeRings, SplitPathCutsTheRingsInsideTheOutermostFirstThenTheOutermost) {
  const int a = addRing(0);  // outermost
  const int b = addRing(1);  // inside a: full
  const int c = addRing(2);  // inside b: left for the sequencer
  const int d = addRing(3);  // outermost
  const int e = addRing(4);  // inside d: full
  const int f = addRing(5);  // inside a and d: left
  ASSERT_GT(pktRingAddChild(b, a), 0);
  ASSERT_GT(pktRingAddChild(c, b), 0);
  ASSERT_GT(pktRingAddChild(e, d), 0);
  ASSERT_GT(pktRingAddChild(f, a), 0);
  ASSERT_GT(pktRingAddChild(f, d), 0);
  ASSERT_EQ(pktCutFullRings(), 1);
  ASSERT_EQ(pktCutOutermostRings(), 1);
  EXPECT_EQ(events, (std::vector<std::string>{"full:start", "lift", "cut:1", "cut:1", "full:end",
                                              "full:start", "lift", "cut:4", "cut:4", "full:end",
                                              "lift", "cut:0", "cut:0", "lift", "cut:3", "cut:3"}));
  for (int r : {a, b, d, e}) EXPECT_EQ(pktRingIsMarked(r), kPktRingDone) << r;
  for (int r : {c, f}) EXPECT_EQ(pktRingIsMarked(r), kPktRingOpen) << r;
  EXPECT_EQ(pktRingPickDeepest(), c);
}

TEST_F(WholeRings, AnElementThatCannotBeWrittenStopsThePass) {
  const int a = addRing(0);
  const int b = addRing(1);
  ASSERT_GT(pktRingAddChild(b, a), 0);
  failAfter = 1;
  EXPECT_EQ(pktCutFullRings(), -1);
  EXPECT_EQ(pktRingIsMarked(b), kPktRingOpen);
  EXPECT_EQ(events.back(), "full:end");
  failAfter = 0;
  EXPECT_EQ(pktCutOutermostRings(), -1);
  EXPECT_EQ(pktRingIsMarked(a), kPktRingOpen);
  EXPECT_EQ(pktEmitRingsInOrder(), -1);
}

}  // namespace
