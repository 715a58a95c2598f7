// The ring pool: the neighbour lists' edge cases, a random sequence of
// operations checked against a plain adjacency model (through the
// exhaustion of the link pairs), the picks and the nearest start ring.
#include "cycles/pocket/rings/ring_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "cycles/pocket/elements/contour_distance.h"
#include "cycles/pocket/offset/offset_shapes.h"
#include "cycles/pocket/offset/offset_state.h"
#include "cycles/pocket/run/kernel_settings.h"
#include "cycles/pocket/run/run_state.h"

namespace {

using namespace pocket_offset_test;

class RingPool : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(pktRingPoolPrepare(1), 1);
    pktKernelSettings.startGiven = 0;
    pktStockActive = 0;
  }
  void TearDown() override {
    pktRingPoolRelease();
    pktKernelSettings.startGiven = 0;
    pktStockActive = 0;
  }
  // A ring of the square at the given offset depth.
  int addRing(int depth, double size = 10.0, int side = 1) {
    const Contour sq = rectangle(0, 0, size, size);
    PktContour h{};
    h.side = static_cast<uint8_t>(side);
    return pktRingAdd(sq.data(), static_cast<int>(sq.size()), &h, 0, depth);
  }
  void addRings(int n) {
    for (int i = 0; i < n; ++i) ASSERT_EQ(addRing(0), i);
  }
  std::vector<int> children(int ring) {
    std::vector<int> v;
    for (int k = 1; k <= pktRingNode(ring)->childCount; ++k) v.push_back(pktRingChild(ring, k));
    return v;
  }
};

TEST_F(RingPool, AddChildRefusesBadChildrenAndAParentOfTheRing) {
  addRings(3);
  EXPECT_EQ(pktRingAddChild(0, 1), 1);
  EXPECT_EQ(pktRingHasParent(1, 0), 1);
  EXPECT_EQ(pktRingAddChild(1, 0), 0);   // 0 is already a parent of 1
  EXPECT_EQ(pktRingAddChild(1, 1), 0);   // itself
  EXPECT_EQ(pktRingAddChild(1, -1), 0);  // negative
  EXPECT_EQ(pktRingAddChild(1, 3), 0);   // beyond the pool
  EXPECT_EQ(pktRingAddChild(0, 1), 2);   // listed again
  EXPECT_EQ(children(0), (std::vector<int>{1, 1}));
}

TEST_F(RingPool, RemovingTheOnlyChildNeedsItsNumber) {
  addRings(3);
  ASSERT_EQ(pktRingAddChild(0, 1), 1);
  EXPECT_EQ(pktRingRemoveChild(0, 2), 1);  // another ring: the list stays
  EXPECT_EQ(children(0), (std::vector<int>{1}));
  EXPECT_EQ(pktRingRemoveChild(0, 1), 0);
  EXPECT_TRUE(children(0).empty());
}

TEST_F(RingPool, TwoChildrenLessOneKeepTheOtherInTheHead) {
  addRings(3);
  ASSERT_EQ(pktRingAddChild(0, 1), 1);
  ASSERT_EQ(pktRingAddChild(0, 2), 2);
  EXPECT_EQ(pktRingRemoveChild(0, 1), 1);
  EXPECT_EQ(pktRingNode(0)->children, 2);  // the member itself, no pair index
  EXPECT_EQ(pktRingChild(0, 1), 2);
  EXPECT_EQ(pktRingChild(0, 2), -1);
  EXPECT_EQ(pktRingChild(0, 0), -1);
}

TEST_F(RingPool, RemovingAMiddleChildMovesTheLaterOnesUp) {
  addRings(5);
  for (int c = 1; c <= 4; ++c) ASSERT_EQ(pktRingAddChild(0, c), c);
  EXPECT_EQ(pktRingRemoveChild(0, 2), 3);
  EXPECT_EQ(children(0), (std::vector<int>{1, 3, 4}));
  EXPECT_EQ(pktRingRemoveChild(0, 9), 3);
}

TEST_F(RingPool, TheTwoThousandAndFirstPairIsRefusedAndChangesNothing) {
  addRings(4);
  // 2000 parents of ring 2 take every pair: two for the second member, one
  // for each later one.
  for (int k = 1; k <= 2000; ++k) ASSERT_EQ(pktRingAddParent(2, 0), k) << k;
  EXPECT_EQ(pktRingAddParent(2, 0), -1);
  EXPECT_EQ(pktRingNode(2)->parentCount, 2000);
  // Members kept in the heads take no pair.
  ASSERT_EQ(pktRingAddChild(0, 1), 1);
  ASSERT_EQ(pktRingAddParent(0, 3), 1);
  // A second member would move the first into a pair: refused, the head
  // still holds the member.
  EXPECT_EQ(pktRingAddParent(0, 1), -1);
  EXPECT_EQ(pktRingNode(0)->parentCount, 1);
  EXPECT_EQ(pktRingParent(0, 1), 3);
  // Ring 0's second child would need pairs; ring 3's first parent would not:
  // neither list changes.
  EXPECT_EQ(pktRingAddChild(0, 2), -1);
  EXPECT_EQ(pktRingNode(0)->childCount, 1);
  EXPECT_EQ(pktRingChild(0, 1), 1);
  EXPECT_EQ(pktRingNode(2)->parentCount, 2000);
}

// Random operations on the pool and on a model of plain vectors agree after
// every step, until long after the link pairs have run out.
TEST_F(RingPool, AgreesWithAnAdjacencyModel) {
  constexpr int kRings = 40;
  addRings(kRings);
  std::vector<std::vector<int>> kids(kRings), parents(kRings);
  int pairsUsed = 0;
  auto pairsFor = [](std::size_t count) { return count == 0 ? 0 : (count == 1 ? 2 : 1); };
  std::mt19937 rng(20261212);
  std::uniform_int_distribution<int> pick(-2, kRings + 1);
  for (int step = 0; step < 6000; ++step) {
    const int a = std::clamp(pick(rng), 0, kRings - 1);
    const int b = pick(rng);
    const int op = static_cast<int>(rng() % 3);
    if (op == 0) {
      int expect;
      const bool bad = b < 0 || b == a || b >= kRings ||
                       std::count(parents[static_cast<std::size_t>(a)].begin(),
                                  parents[static_cast<std::size_t>(a)].end(), b) > 0;
      if (bad) {
        expect = 0;
      } else {
        auto& k = kids[static_cast<std::size_t>(a)];
        auto& p = parents[static_cast<std::size_t>(b)];
        const int need = pairsFor(k.size()) + pairsFor(p.size());
        if (pairsUsed + need > kPktRingLinkPairs) {
          expect = -1;
        } else {
          pairsUsed += need;
          k.push_back(b);
          p.push_back(a);
          expect = static_cast<int>(k.size());
        }
      }
      ASSERT_EQ(pktRingAddChild(a, b), expect) << "step " << step;
    } else if (op == 1) {
      auto& k = kids[static_cast<std::size_t>(a)];
      auto it = std::find(k.begin(), k.end(), b);
      if (it != k.end()) k.erase(it);
      ASSERT_EQ(pktRingRemoveChild(a, b), static_cast<int>(k.size())) << "step " << step;
    } else {
      auto& p = parents[static_cast<std::size_t>(a)];
      int expect = -1;
      if (pairsUsed + pairsFor(p.size()) <= kPktRingLinkPairs) {
        pairsUsed += pairsFor(p.size());
        p.push_back(b);
        expect = static_cast<int>(p.size());
      }
      ASSERT_EQ(pktRingAddParent(a, b), expect) << "step " << step;
    }
    for (int r = 0; r < kRings; ++r) {
      const auto& k = kids[static_cast<std::size_t>(r)];
      const auto& p = parents[static_cast<std::size_t>(r)];
      ASSERT_EQ(pktRingNode(r)->childCount, static_cast<int>(k.size())) << "step " << step;
      ASSERT_EQ(pktRingNode(r)->parentCount, static_cast<int>(p.size())) << "step " << step;
      for (std::size_t i = 0; i < k.size(); ++i) {
        ASSERT_EQ(pktRingChild(r, static_cast<int>(i) + 1), k[i]) << "step " << step;
      }
      for (std::size_t i = 0; i < p.size(); ++i) {
        ASSERT_EQ(pktRingParent(r, static_cast<int>(i) + 1), p[i]) << "step " << step;
      }
    }
  }
  EXPECT_GT(pairsUsed, kPktRingLinkPairs - 3);  // the pairs did run out
}

TEST_F(RingPool, TheFourThousandAndFirstRingIsRefused) {
  for (int i = 0; i < kPktMaxRings; ++i) ASSERT_EQ(addRing(0), i);
  EXPECT_EQ(addRing(0), -1);
  EXPECT_EQ(pktRingCount(), kPktMaxRings);
}

TEST_F(RingPool, PicksAndMarks) {
  ASSERT_EQ(addRing(1), 0);
  ASSERT_EQ(addRing(3), 1);
  ASSERT_EQ(addRing(3), 2);
  ASSERT_EQ(addRing(0), 3);
  EXPECT_EQ(pktRingPickDeepest(), 1);
  EXPECT_EQ(pktRingPickShallowest(), 3);
  pktRingMark(1, kPktRingDone);
  pktRingMark(1, kPktRingOpen);  // done is final
  EXPECT_EQ(pktRingIsMarked(1), kPktRingDone);
  EXPECT_EQ(pktRingPickDeepest(), 2);
  pktRingMark(3, kPktRingHeld);
  EXPECT_EQ(pktRingPickShallowest(), 0);
  EXPECT_EQ(pktRingIsMarked(99), 0);
  for (int r : {0, 2}) pktRingMark(r, kPktRingDone);
  EXPECT_EQ(pktRingPickDeepest(), -1);
  EXPECT_EQ(pktRingPickShallowest(), -1);
}

TEST_F(RingPool, FromStockAnOpenEdgeRingIsReplacedOnlyByAnother) {
  pktStockActive = 1;
  Contour open = rectangle(0, 0, 10, 10);
  open[2].tag = kPktTagOpen;
  PktContour h{};
  ASSERT_EQ(addRing(0), 0);
  ASSERT_EQ(pktRingAdd(open.data(), 4, &h, 0, 1), 1);
  ASSERT_EQ(addRing(5), 2);
  ASSERT_EQ(pktRingAdd(open.data(), 4, &h, 0, 2), 3);
  EXPECT_EQ(pktRingNode(1)->openEdge, 1);
  EXPECT_EQ(pktRingNode(2)->openEdge, 0);
  EXPECT_EQ(pktRingPickDeepest(), 3);
  pktStockActive = 0;
  EXPECT_EQ(pktRingPickDeepest(), 2);
}

TEST_F(RingPool, ClassFollowsOrientationAndSideByte) {
  ASSERT_EQ(addRing(0, 10, 1), 0);  // counter-clockwise, side set
  ASSERT_EQ(addRing(0, 10, 0), 1);
  EXPECT_EQ(pktRingNode(0)->ringClass, 1);
  EXPECT_EQ(pktRingNode(1)->ringClass, 2);
  ASSERT_EQ(pktRingAddChild(0, 1), 1);
  EXPECT_EQ(pktRingFirstClass1Child(0), -1);
  ASSERT_EQ(addRing(0, 10, 1), 2);
  ASSERT_EQ(pktRingAddChild(0, 2), 2);
  EXPECT_EQ(pktRingFirstClass1Child(0), 2);
}

TEST_F(RingPool, SmallestLeafWalksTheChildrenDepthFirst) {
  addRings(7);
  // 6 -> 5 -> {4, 3}; 6 -> 2; 4 -> 1 (leaf); 3, 2 leaves.
  ASSERT_GT(pktRingAddChild(6, 5), 0);
  ASSERT_GT(pktRingAddChild(5, 4), 0);
  ASSERT_GT(pktRingAddChild(5, 3), 0);
  ASSERT_GT(pktRingAddChild(6, 2), 0);
  ASSERT_GT(pktRingAddChild(4, 1), 0);
  EXPECT_EQ(pktRingSmallestLeaf(6), 1);
  EXPECT_EQ(pktRingSmallestLeaf(5), 1);
  EXPECT_EQ(pktRingSmallestLeaf(1), -1);
  ASSERT_GT(pktRingAddChild(3, 0), 0);
  EXPECT_EQ(pktRingSmallestLeaf(6), 0);
}

TEST_F(RingPool, TheRingNearestTheStartPointBecomesTheStartRing) {
  pktKernelSettings.startGiven = 1;
  pktKernelSettings.startX = 4.0;
  pktKernelSettings.startY = 5.0;
  pktKernelSettings.startRingKnown = 0;
  const Contour big = rectangle(0, 0, 10, 10);
  const Contour small = rectangle(3, 3, 7, 7);
  PktContour h{};
  ASSERT_EQ(pktRingAdd(big.data(), 4, &h, 0, 0), 0);
  EXPECT_EQ(pktKernelSettings.startRing, 0);
  EXPECT_EQ(pktKernelSettings.startElement, 4);  // the left side, x = 0
  ASSERT_EQ(pktRingAdd(small.data(), 4, &h, 0, 1), 1);
  EXPECT_EQ(pktKernelSettings.startRing, 1);
  EXPECT_EQ(pktKernelSettings.startElement, 4);
  EXPECT_EQ(pktKernelSettings.startRingKnown, 1);
  ASSERT_EQ(pktRingAdd(big.data(), 4, &h, 0, 0), 2);
  EXPECT_EQ(pktKernelSettings.startRing, 1);
}

TEST_F(RingPool, CopiesKeepTheElements) {
  const Contour sq = rectangle(0, 0, 10, 10);
  PktElementCopy* c = pktRingCopyNew(sq.data(), 4);
  ASSERT_NE(c, nullptr);
  Contour out(4);
  ASSERT_EQ(pktRingCopyOut(out.data(), 4, c), 1);
  EXPECT_EQ(out[2].p0.x, 10.0);
  EXPECT_EQ(pktRingCopyOut(out.data(), 5, c), 0);
  EXPECT_EQ(pktRingCopyOut(out.data(), 4, nullptr), 0);
  const Contour tri = polygon({{0, 0}, {1, 0}, {0, 1}});
  ASSERT_EQ(pktRingCopyIn(tri.data(), 3, c), 1);
  ASSERT_EQ(pktRingCopyOut(out.data(), 3, c), 1);
  EXPECT_EQ(out[1].p1.y, 1.0);
  EXPECT_EQ(pktRingPoolPrepare(0), 0);
  EXPECT_EQ(pktRingPoolPrepare(1), 1);
  EXPECT_EQ(pktRingCount(), 0);
}

// The nearest element through a ring's index is the one the scan in order
// finds, the first of equal ones: random points about wavy rings of lines
// and arcs, and the ends of their elements, where two elements meet at one
// distance.
TEST(NearestElement, TheIndexFindsTheElementOfTheScanInOrder) {
  std::mt19937 rng(1212);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (const int n : {40, 400}) {
    const Contour ring = wavyRectangle(30.0, 20.0, 0.4, 3.0, n, 0.0);
    const int nR = static_cast<int>(ring.size());
    PktRingIndex index;
    index.build(ring.data(), nR);
    std::vector<Vec2d> points;
    for (int i = 0; i < 150; ++i)
      points.push_back({-5.0 + 40.0 * unit(rng), -5.0 + 30.0 * unit(rng)});
    for (int i = 0; i < nR; i += 3) points.push_back(startOf(ring[static_cast<std::size_t>(i)]));
    for (const Vec2d& p : points) {
      Vec2d scanned{}, indexed{};
      int k = -1, m = -2;
      const double d = pktNearestElement(ring.data(), nR, &p, &scanned, &k);
      EXPECT_EQ(index.nearest(&p, &indexed, &m), d) << p.x << " " << p.y;
      EXPECT_EQ(m, k) << p.x << " " << p.y;
      EXPECT_EQ(indexed.x, scanned.x);
      EXPECT_EQ(indexed.y, scanned.y);
    }
  }
}

}  // namespace
