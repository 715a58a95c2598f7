// Ring sequencing: a single ring cut once, the rings of the square pocket
// and of a pocket with islands cut from the inside out with every stretch
// cut once and every link short, the first move from an explicit start
// point, an open ring that is not wrapped, the lift over a link that would
// be too long, tangent links with a blend radius, the lift over a blend
// link left straight through an island, and the closest points of two
// rings against the plain loop.
#include "cycles/pocket/sequencing/ring_sequence.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "cycles/pocket/elements/contour_distance.h"
#include "cycles/pocket/elements/element_geometry.h"
#include "cycles/pocket/rings/level_setup.h"
#include "cycles/pocket/run/run_state.h"

namespace {

using namespace pocket_offset_test;
using namespace pocket_level_test;

// What the move output received.
struct Move {
  PktElement e;
  bool link;  // between "infeed" "start" and "end"
  bool afterLift;
};

struct Recorder {
  std::vector<Move> moves;
  bool inLink = false;
  bool lifted = false;
  int lifts = 0;
};
Recorder rec;

int recordElement(const PktElement* e) {
  rec.moves.push_back({*e, rec.inLink, rec.lifted});
  rec.lifted = false;
  return 1;
}
void recordLift() {
  rec.lifted = true;
  ++rec.lifts;
}
int recordPlunge() { return rec.lifted ? 1 : 0; }
void recordLabel(const char* name, const char* value) {
  if (std::string(name) == "infeed") rec.inLink = std::string(value) == "start";
}

class RingSequence : public LevelFixture {
 protected:
  void SetUp() override {
    LevelFixture::SetUp();
    rec = Recorder{};
    const PktSequenceOutput out{recordElement, recordLift, recordPlunge, recordLabel, nullptr};
    pktSetSequenceOutput(&out);
  }
  void TearDown() override {
    pktSetSequenceOutput(nullptr);
    LevelFixture::TearDown();
  }

  // Sequences until every ring is done, deepest first, as the driver does.
  static void sequenceAll() {
    for (int guard = 0; guard < 100; ++guard) {
      const int start = pktRingPickDeepest();
      if (start < 0) return;
      ASSERT_EQ(pktSequenceRings(start, kStepover, 0), 1);
      rec.lifted = true;  // a new run starts with a plunge
    }
    FAIL() << "rings left unsequenced";
  }

  // Ring 0 the square (0, 0) to (20, 20), ring 1 inside it inset by d,
  // ring 0 its outer neighbour.  Ring 0 is not the main outer neighbour
  // (its side byte is clear).
  static void nestedSquareRings(double d) {
    const Contour outer = rectangle(0, 0, 20, 20);
    const Contour inner = rectangle(d, d, 20 - d, 20 - d);
    PktContour h{};
    ASSERT_EQ(pktRingAdd(outer.data(), 4, &h, 0, 0), 0);
    h.side = 1;
    ASSERT_EQ(pktRingAdd(inner.data(), 4, &h, 0, 1), 1);
    ASSERT_EQ(pktRingAddChild(1, 0), 1);
  }

  // Every ring done; the cut length is the rings' length (no stretch cut
  // twice, none left); the path continuous between lifts; links short.
  static void checkPath() {
    double rings = 0.0;
    for (int r = 0; r < pktRingCount(); ++r) {
      EXPECT_EQ(pktRingIsMarked(r), kPktRingDone) << r;
      const Contour c = ring(r);
      rings += pktContourLength(c.data(), static_cast<int>(c.size()));
    }
    double cut = 0.0;
    for (std::size_t i = 0; i < rec.moves.size(); ++i) {
      const Move& m = rec.moves[i];
      const double len = pktElementLength(&m.e);
      if (m.link) {
        EXPECT_LE(len, 2.0 * kStepover + 1e-4) << i;
      } else {
        cut += len;
      }
      if (i > 0 && !m.afterLift) {
        const Vec2d a = pktEndOf(&rec.moves[i - 1].e);
        const Vec2d b = pktStartOf(&m.e);
        EXPECT_NEAR(a.x, b.x, 1e-6) << i;
        EXPECT_NEAR(a.y, b.y, 1e-6) << i;
      }
    }
    EXPECT_NEAR(cut, rings, 1e-6 * rings);
  }
};

TEST_F(RingSequence, ASingleRingIsCutOnceFromItsStart) {
  const Contour sq = rectangle(0, 0, 10, 10);
  PktContour h{};
  h.side = 1;
  ASSERT_EQ(pktRingAdd(sq.data(), 4, &h, 0, 0), 0);
  ASSERT_EQ(pktSequenceRings(0, kStepover, 0), 1);
  ASSERT_EQ(rec.moves.size(), 4u);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(rec.moves[static_cast<std::size_t>(i)].e.p0.x, sq[static_cast<std::size_t>(i)].p0.x);
    EXPECT_EQ(rec.moves[static_cast<std::size_t>(i)].e.p1.y, sq[static_cast<std::size_t>(i)].p1.y);
  }
  EXPECT_EQ(pktRingIsMarked(0), kPktRingDone);
  EXPECT_EQ(pktSequenceRings(1, kStepover, 0), -1);
}

TEST_F(RingSequence, TheSquarePocketIsCutFromTheInsideOut) {
  setPocket(rectangle(0, 0, 20, 20), {});
  runLevel();
  ASSERT_EQ(pktRingCount(), 6);
  sequenceAll();
  checkPath();
  EXPECT_EQ(rec.lifts, 0);
  // The first cut runs on the innermost ring, the last on the outermost.
  const Vec2d first = pktStartOf(&rec.moves.front().e);
  const Vec2d last = pktEndOf(&rec.moves.back().e);
  EXPECT_NEAR(std::fabs(first.x - 10.0), 0.08, 1e-9);
  EXPECT_TRUE(std::fabs(last.x - 2.0) < 1e-9 || std::fabs(last.x - 18.0) < 1e-9 ||
              std::fabs(last.y - 2.0) < 1e-9 || std::fabs(last.y - 18.0) < 1e-9);
}

TEST_F(RingSequence, APocketWithIslandsIsCutWithEveryStretchOnce) {
  const Contour pocket = rectangle(0, 0, 60, 40);
  const Contour a = rectangle(15, 15, 22, 25);
  const Contour b = {arc(42, 20, 47, 20, 37, 20, 1), arc(42, 20, 37, 20, 47, 20, 1)};
  setPocket(pocket, {a, b});
  runLevel();
  ASSERT_EQ(pktAttachIsolatedRings(kRadius, kStepover), 1);
  sequenceAll();
  checkPath();
}

TEST_F(RingSequence, AnExplicitStartPointGivesTheFirstMove) {
  pktKernelSettings.startGiven = 1;
  pktKernelSettings.startX = 5.0;
  pktKernelSettings.startY = 9.0;
  setPocket(rectangle(0, 0, 20, 20), {});
  runLevel();
  ASSERT_EQ(pktKernelSettings.startRingKnown, 1);
  const int start = pktKernelSettings.startRing;
  ASSERT_EQ(pktSequenceRings(start, kStepover, 0), 1);
  ASSERT_FALSE(rec.moves.empty());
  const PktElement& first = rec.moves.front().e;
  EXPECT_EQ(first.type, kPktLine);
  EXPECT_EQ(first.p0.x, 5.0);
  EXPECT_EQ(first.p0.y, 9.0);
  const Vec2d nearest = pktRingStartPoint();
  EXPECT_EQ(first.p1.x, nearest.x);
  EXPECT_EQ(first.p1.y, nearest.y);
  // The start ring's cut begins at that point.
  EXPECT_NEAR(pktStartOf(&rec.moves[1].e).x, nearest.x, 1e-9);
  EXPECT_NEAR(pktStartOf(&rec.moves[1].e).y, nearest.y, 1e-9);
}

// An open ring (its ends apart) is never wrapped: a visit whose exit lies
// before its entry ends at the ring's last element.
TEST_F(RingSequence, AnOpenRingIsNeverWrapped) {
  const Contour open = {line(0, 0, 10, 0), line(10, 0, 10, 10), line(10, 10, 0, 10)};
  PktContour h{};
  h.side = 1;
  ASSERT_EQ(pktRingAdd(open.data(), 3, &h, 0, 0), 0);
  const PktRingVisit v{0, {2, {10, 4}}, {1, {3, 0}}};
  EXPECT_EQ(pktEmitRingPart(v), 2);
  ASSERT_EQ(rec.moves.size(), 2u);
  EXPECT_EQ(rec.moves[0].e.p0.y, 4.0);
  EXPECT_EQ(rec.moves[1].e.p1.x, 0.0);  // the last element's end
  EXPECT_EQ(rec.moves[1].e.p1.y, 10.0);
}

TEST_F(RingSequence, ALinkLongerThanTwoStepoversLifts) {
  // Ring 1 inside ring 0, 4 apart: more than 2 x 1.584.  Ring 0 is not
  // the main outer neighbour (its side byte is clear), so the link is
  // searched at the rings' distance.
  nestedSquareRings(4.0);
  ASSERT_EQ(pktSequenceRings(1, kStepover, 0), 1);
  EXPECT_GE(rec.lifts, 1);
  for (const Move& m : rec.moves) EXPECT_FALSE(m.link);
  EXPECT_EQ(pktRingIsMarked(0), kPktRingDone);
  EXPECT_EQ(pktRingIsMarked(1), kPktRingDone);
}

}  // namespace

// With a blend radius the rings are linked by tangent arcs: the path turns
// without a corner wherever a link leaves a ring or reaches one.
TEST_F(RingSequence, WithABlendRadiusLinksJoinTheRingsAlongTheirDirections) {
  setPocket(rectangle(0, 0, 20, 20), {});
  runLevel();
  pktSwitches.blendRadius = kStepover / 4.0;
  sequenceAll();
  pktSwitches.blendRadius = 0.0;
  checkPath();
  EXPECT_EQ(rec.lifts, 0);
  int arcs = 0;
  for (std::size_t i = 1; i < rec.moves.size(); ++i) {
    const Move& a = rec.moves[i - 1];
    const Move& b = rec.moves[i];
    if (!a.link && !b.link) continue;
    arcs += b.link && pktIsArc(&b.e) ? 1 : 0;
    Vec2d ta, tb;
    ASSERT_EQ(pktElementTangent(&a.e, &ta, kPktEnd), 1) << i;
    ASSERT_EQ(pktElementTangent(&b.e, &tb, kPktStart), 1) << i;
    EXPECT_NEAR(ta.x, tb.x, 1e-3) << i;
    EXPECT_NEAR(ta.y, tb.y, 1e-3) << i;
  }
  EXPECT_GT(arcs, 0);
}

// An island in the way of every tangent link leaves the straight line, and
// the straight line that runs through the island lifts the tool as any
// straight link across an input contour does: nothing cuts through it.
TEST_F(RingSequence, ABlendLinkLeftStraightThroughAnIslandLifts) {
  nestedSquareRings(1.5);
  // The link from the inner ring's end (1.5, 1.5) to (1.5, 0) passes it.
  const Contour island = rectangle(1.3, 0.6, 1.7, 0.9);
  PktContour ih{};
  ih.elementCount = 4;
  ASSERT_EQ(pktListInsert(PktList::Input, island.data(), &ih, -1), 1);
  pktSwitches.blendRadius = 0.4;
  ASSERT_EQ(pktSequenceRings(1, kStepover, 0), 1);
  pktSwitches.blendRadius = 0.0;
  EXPECT_GE(rec.lifts, 1);
  for (const Move& m : rec.moves) {
    EXPECT_FALSE(m.link) << m.e.p0.x << " " << m.e.p0.y;
  }
}

namespace {

// The closest points of two wavy rings, one inside the other and one moved
// across it, are those of the plain loop over every element, bit for bit,
// with contacts kept or not.
TEST(RingClosestPoints, GivesThePlainLoopsPoints) {
  for (const int n : {60, 300}) {
    const Contour ring = wavyRectangle(30.0, 20.0, 0.4, 3.0, n, 0.0);
    Contour inner = wavyRectangle(24.0, 14.0, 0.3, 2.0, n / 2, 2.0);
    Contour moved = inner;
    for (PktElement& e : moved) {
      for (Vec2d* v : {&e.p0, &e.p1, &e.p2}) *v = {v->x + 9.0, v->y + 4.0};
    }
    const int nR = static_cast<int>(ring.size());
    for (const Contour* c : {&inner, &moved}) {
      const int nC = static_cast<int>(c->size());
      for (const int keep : {0, 1}) {
        pktKeepApproachContacts(keep);
        double best = 0.0;
        Vec2d bestOn{}, bestR{};
        int bestK = -1;
        for (int i = 0; i < nC; ++i) {
          Vec2d on{}, onR{};
          int k = -1;
          const double d = pktElementRingApproach(&(*c)[static_cast<std::size_t>(i)], ring.data(),
                                                  nR, &on, &onR, &k);
          if (i == 0 || d < best) {
            best = d;
            bestOn = on;
            bestR = onR;
            bestK = k;
          }
        }
        Vec2d onC{};
        PktRingPos onR{};
        EXPECT_EQ(pktRingClosestPoints(c->data(), nC, ring.data(), nR, &onC, &onR), best) << n;
        EXPECT_EQ(onC.x, bestOn.x);
        EXPECT_EQ(onC.y, bestOn.y);
        EXPECT_EQ(onR.element, bestK + 1);
        EXPECT_EQ(onR.p.x, bestR.x);
        EXPECT_EQ(onR.p.y, bestR.y);
      }
      pktKeepApproachContacts(0);
    }
  }
}

}  // namespace
