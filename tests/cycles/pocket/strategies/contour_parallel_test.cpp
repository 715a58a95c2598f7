// The contour-parallel driver and the contour-only pass on the square and
// on a pocket with an island: every ring cut, each stretch once, links
// short, nothing gouged and nothing left; the contour-only pass cuts the finishing and island rings
// alone; rings start in the middle of their longest line; the distance of SPAN to GKT;
// a ring pass that fails ends the level with the message that says why.
#include "cycles/pocket/strategies/contour_parallel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "cycles/pocket/elements/element_geometry.h"
#include "cycles/pocket/job/pcf_settings.h"
#include "cycles/pocket/rest/rest_file.h"
#include "cycles/pocket/rings/cut_hooks.h"
#include "cycles/pocket/rings/level_setup.h"
#include "cycles/pocket/run/kernel_errors.h"
#include "cycles/pocket/run/kernel_messages.h"
#include "cycles/pocket/run/run_state.h"
#include "cycles/pocket/sequencing/ring_sequence.h"
#include "support/record_capture.h"

namespace {

using namespace pocket_offset_test;
using namespace pocket_level_test;

struct Out {
  std::vector<PktElement> cuts;
  double cut = 0.0;
  double longestLink = 0.0;
  int elements = 0;
  int lifts = 0;
  int finished = 0;
  int runs = 0;
  bool inLink = false;
  Vec2d first{};
  // The cuts between the "full" labels, one list per label pair.
  std::vector<std::vector<PktElement>> full;
  bool inFull = false;
  // The element writer refuses the first element inside (or outside) the
  // "full" labels; with noRoom it says it has no room, as the move output
  // does when it cannot hold an element.
  enum class Refuse { kNone, kInsideFull, kOutsideFull } refuse = Refuse::kNone;
  bool noRoom = false;
};
Out out;

int onElement(const PktElement* e) {
  if (out.refuse != Out::Refuse::kNone && out.inFull == (out.refuse == Out::Refuse::kInsideFull)) {
    if (out.noRoom) pktKernelError(kPktCodeNoMemory);
    return -1;
  }
  if (out.elements++ == 0) out.first = pktStartOf(e);
  const double len = pktElementLength(e);
  if (out.inLink) {
    out.longestLink = std::max(out.longestLink, len);
  } else {
    out.cut += len;
    out.cuts.push_back(*e);
    if (out.inFull) out.full.back().push_back(*e);
  }
  return 1;
}
void onLift() { ++out.lifts; }
void onLabel(const char* name, const char* value) {
  if (std::string(name) == "infeed") out.inLink = std::string(value) == "start";
  if (std::string(name) == "full") {
    out.inFull = std::string(value) == "start";
    if (out.inFull) out.full.emplace_back();
  }
}
void onFinish() { ++out.finished; }
void onRun() { ++out.runs; }

class ContourParallel : public LevelFixture {
 protected:
  void SetUp() override {
    LevelFixture::SetUp();
    out = Out{};
    const PktSequenceOutput seq{onElement, onLift, nullptr, onLabel, nullptr};
    pktSetSequenceOutput(&seq);
    const PktLevelOutputHooks level{nullptr, onRun, nullptr, onFinish, nullptr, nullptr};
    pktSetLevelOutputHooks(&level);
    pktKernelSettings.stepoverRatio = kRatio;
    pktMainOrientation = 1;
  }
  void TearDown() override {
    pktSetSequenceOutput(nullptr);
    pktSetLevelOutputHooks(nullptr);
    pktMainOrientation = 0;
    pktSettings.splitPath = 0;
    LevelFixture::TearDown();
  }
};

TEST_F(ContourParallel, TheSquareIsCutRingByRing) {
  setPocket(rectangle(0, 0, 20, 20), {});
  EXPECT_EQ(pktContourParallel(), 1);
  double rings = 0.0;
  for (double side : {16.0, 12.832, 9.664, 6.496, 3.328, 0.16}) rings += 4.0 * side;
  EXPECT_NEAR(out.cut, rings, 1e-6 * rings);
  EXPECT_LE(out.longestLink, 2.0 * kStepover + 1e-4);
  EXPECT_EQ(out.lifts, 0);
  EXPECT_EQ(out.finished, 1);
  EXPECT_EQ(pktRingCount(), 0);  // the pool is released
  // The innermost ring (0.16 wide, its lines shorter than the tool radius)
  // keeps its own start.
  EXPECT_NEAR(out.first.x, 9.92, 1e-9);
}

// Direct sequencing (outside in): the outer contour runs clockwise with
// the orientation inverted; the rings are cut from the finishing ring
// inwards, each stretch once.
TEST_F(ContourParallel, DirectSequencingCutsFromTheOutsideIn) {
  const Contour square = reversed(rectangle(0, 0, 20, 20));
  PktContour h{};
  h.elementCount = 4;
  h.level = 1;
  ASSERT_EQ(pktListInsert(PktList::Main, square.data(), &h, -1), 1);
  ASSERT_EQ(pktListInsert(PktList::Input, square.data(), &h, -1), 1);
  pktMainOrientation = -1;
  pktOrientationReversed = 1;
  const int result = pktContourParallel();
  pktOrientationReversed = 0;
  EXPECT_EQ(result, 1);
  double rings = 0.0;
  for (double side : {16.0, 12.832, 9.664, 6.496, 3.328, 0.16}) rings += 4.0 * side;
  EXPECT_NEAR(out.cut, rings, 1e-6 * rings);
  EXPECT_LE(out.longestLink, 2.0 * kStepover + 1e-4);
  // The first cut runs on the finishing ring.
  EXPECT_TRUE(std::fabs(out.first.x - 2.0) < 1e-9 || std::fabs(out.first.x - 18.0) < 1e-9 ||
              std::fabs(out.first.y - 2.0) < 1e-9 || std::fabs(out.first.y - 18.0) < 1e-9)
      << out.first.x << " " << out.first.y;
}

// Split path: the ring inside the finishing ring and the ring around the
// island ring come first, each whole between "full" labels, then the
// finishing and island rings, then the rest.
TEST_F(ContourParallel, SplitPathCutsTheRingsAlongTheWallsFirst) {
  setPocket(rectangle(0, 0, 40, 30), {rectangle(16, 11, 24, 19)});
  pktSettings.splitPath = 1;
  EXPECT_EQ(pktContourParallel(), 1);
  ASSERT_EQ(out.full.size(), 2u);
  const double d = kRadius + kStepover;
  const double lengths[] = {2.0 * (40.0 - 2.0 * d + 30.0 - 2.0 * d),
                            32.0 + 2.0 * std::numbers::pi * d};
  std::size_t next = 0;
  for (int k = 0; k < 2; ++k) {
    const std::vector<PktElement>& ring = out.full[static_cast<std::size_t>(k)];
    EXPECT_TRUE(pktContourIsClosed(ring.data(), static_cast<int>(ring.size()))) << k;
    EXPECT_NEAR(pktContourLength(ring.data(), static_cast<int>(ring.size())), lengths[k], 1e-3);
    next += ring.size();
  }
  // The first cuts are the full rings, then the finishing ring (36 x 26)
  // and the island ring (8 x 8 rounded by the tool radius).
  ASSERT_GE(out.cuts.size(), next + 8);
  double outer = 0.0;
  for (std::size_t i = next; i < next + 4; ++i) outer += pktElementLength(&out.cuts[i]);
  EXPECT_NEAR(outer, 2.0 * (36.0 + 26.0), 1e-6);
  EXPECT_LE(out.longestLink, 2.0 * kStepover + 1e-4);
  EXPECT_EQ(out.finished, 1);
}

TEST_F(ContourParallel, APocketWithAnIslandIsCutWhole) {
  const Contour pocket = rectangle(0, 0, 40, 30);
  const Contour island = rectangle(16, 11, 24, 19);
  setPocket(pocket, {island});
  EXPECT_EQ(pktContourParallel(), 1);
  EXPECT_GT(out.cut, 2.0 * (36 + 26) + 2.0 * (12 + 12));  // more than the first rings
  EXPECT_LE(out.longestLink, 2.0 * kStepover + 1e-4);
  EXPECT_EQ(out.finished, 1);
}

// A 100 x 60 rectangle with a round island (radius 10, two half arcs) cut
// with a tool of diameter 6 at an infeed factor of 0.5, inside out and
// (direct) outside in: no cut comes nearer than the tool radius to a wall
// or the island, and every point the tool may reach lies within the tool
// radius of a cut.
// With split path the rings along the walls are cut first.
enum class Order { kInsideOut, kOutsideIn, kSplitPath };
class RoundIsland : public ContourParallel, public ::testing::WithParamInterface<Order> {};

TEST_P(RoundIsland, CutWithoutGougeOrRest) {
  const bool direct = GetParam() == Order::kOutsideIn;
  pktSettings.splitPath = GetParam() == Order::kSplitPath ? 1 : 0;
  constexpr double kR = 3.0;
  pktKernelSettings.toolRadius = kR;
  pktKernelSettings.stepoverRatio = 0.5 * 0.99;
  const double x = 2.0 * kR * 0.5 * 0.99;
  const Contour pocket = rectangle(0, 0, 100, 60);
  const Contour island = {arc(50, 30, 60, 30, 40, 30, 1), arc(50, 30, 40, 30, 60, 30, 1)};
  if (direct) {
    // The orientation inverted: the outer contour clockwise, the island
    // counter-clockwise, outer contours marked as running clockwise.
    add(reversed(pocket), 0);
    add(island, 1);
    for (int i = 0; i < 2; ++i) {
      for (const PktList list : {PktList::Main, PktList::Input}) {
        PktContour h{};
        pktListGetHeader(list, &h, i);
        h.side = 0;
        pktListSetHeader(list, &h, i);
      }
    }
    pktMainOrientation = -1;
    pktOrientationReversed = 1;
  } else {
    setPocket(pocket, {island});
  }
  const int result = pktContourParallel();
  pktOrientationReversed = 0;
  EXPECT_EQ(result, 1);
  EXPECT_LE(out.longestLink, 2.0 * x + 1e-4);
  std::vector<Vec2d> pts;
  for (const PktElement& e : out.cuts) {
    for (const Vec2d& p : flatten(&e, 1, 1e-3)) pts.push_back(p);
    pts.push_back(pktEndOf(&e));
  }
  for (const Vec2d& p : pts) {
    ASSERT_GE(contourDistance(p, pocket), kR - 1e-3) << p.x << " " << p.y;
    ASSERT_GE(contourDistance(p, island), kR - 1e-3) << p.x << " " << p.y;
  }
  int tested = 0;
  for (double py = 0.25; py < 60; py += 0.5) {
    for (double px = 0.25; px < 100; px += 0.5) {
      const Vec2d p{px, py};
      if (contourDistance(p, pocket) < kR || std::hypot(px - 50, py - 30) < 10 + kR) continue;
      ++tested;
      double best = 1e9;
      for (const PktElement& e : out.cuts) best = std::min(best, elementDistance(p, e));
      ASSERT_LE(best, kR) << px << " " << py;
    }
  }
  EXPECT_GT(tested, 15000);
}

std::string orderName(const ::testing::TestParamInfo<Order>& info) {
  switch (info.param) {
    case Order::kInsideOut:
      return "InsideOut";
    case Order::kOutsideIn:
      return "OutsideIn";
    default:
      return "SplitPath";
  }
}

INSTANTIATE_TEST_SUITE_P(Sequencing, RoundIsland,
                         ::testing::Values(Order::kInsideOut, Order::kOutsideIn, Order::kSplitPath),
                         orderName);

// A ring pass that fails ends the level with -1 and one failing message:
// the pass's own when it sent one (a rest file that cannot be written, a
// move output without room), else the unassigned internal error, since its
// offset found no loops or a ring cut whole could not be written; no
// shortage of memory is reported where none happened.  The leftover
// searches stand in for an offset that finds no loops and says nothing.
enum class Failing {
  kFinishingOffset,
  kStepoverRings,
  kRestFile,
  kFullRingNotWritten,
  kOutermostRingNotWritten,
  kWriterOutOfRoom
};
struct FailingPass {
  const char* name;
  Failing what;
  const char* sent;
};
void PrintTo(const FailingPass& p, std::ostream* os) { *os << p.name; }

class FailingRingPass : public ContourParallel, public ::testing::WithParamInterface<FailingPass> {
 protected:
  void SetUp() override {
    ContourParallel::SetUp();
    pktCycle = &capture.ctx;
    pktSetKernelErrorSink(pktSendKernelError);
    pktRunFailed = 0;
  }
  void TearDown() override {
    pktCutHooks = PktCutHooks{};
    pktRestSwitches.generate = 0;
    pktRestSwitches.name.clear();
    pktSetKernelErrorSink(nullptr);
    pktCycle = nullptr;
    pktRunFailed = 0;
    pktLastError = 0;
    ContourParallel::TearDown();
  }
  RecordCapture capture{0};
};

TEST_P(FailingRingPass, FailsTheLevelWithItsOwnReason) {
  setPocket(rectangle(0, 0, 40, 30), {rectangle(16, 11, 24, 19)});
  const std::filesystem::path missing =
      std::filesystem::temp_directory_path() / "no-such-directory-of-the-pocket-tests";
  std::filesystem::remove_all(missing);
  switch (GetParam().what) {
    case Failing::kFinishingOffset:
      pktCutHooks.gktFromIslands = [](double) { return -1; };
      break;
    case Failing::kStepoverRings:
      pktCutHooks.leftovers = []() { return -1; };
      break;
    case Failing::kRestFile:
      pktRestSwitches.generate = 1;
      pktRestSwitches.name = (missing / "rest.rif").string();
      break;
    case Failing::kFullRingNotWritten:
      pktSettings.splitPath = 1;
      out.refuse = Out::Refuse::kInsideFull;
      break;
    case Failing::kOutermostRingNotWritten:
      pktSettings.splitPath = 1;
      out.refuse = Out::Refuse::kOutsideFull;
      break;
    case Failing::kWriterOutOfRoom:
      pktSettings.splitPath = 1;
      out.refuse = Out::Refuse::kInsideFull;
      out.noRoom = true;
      break;
  }
  EXPECT_EQ(pktContourParallel(), -1);
  std::vector<std::string> sent;
  for (const CapturedRecord& r : capture.take()) {
    if (r.code == 101) sent.push_back(r.value);
  }
  EXPECT_EQ(sent, std::vector<std::string>{GetParam().sent});
  EXPECT_EQ(pktRunFailed, 1);
  EXPECT_FALSE(std::filesystem::exists(missing));
}

INSTANTIATE_TEST_SUITE_P(
    Passes, FailingRingPass,
    ::testing::Values(FailingPass{"FinishingOffset", Failing::kFinishingOffset, "1511"},
                      FailingPass{"StepoverRings", Failing::kStepoverRings, "1511"},
                      FailingPass{"RestFileNotWritten", Failing::kRestFile, "1514"},
                      FailingPass{"FullRingNotWritten", Failing::kFullRingNotWritten, "1511"},
                      FailingPass{"OutermostRingNotWritten", Failing::kOutermostRingNotWritten,
                                  "1511"},
                      FailingPass{"WriterOutOfRoom", Failing::kWriterOutOfRoom, "1103"}),
    [](const ::testing::TestParamInfo<FailingPass>& info) { return info.param.name; });

TEST_F(ContourParallel, TheContourOnlyPassCutsTheFirstRingsAlone) {
  const Contour pocket = rectangle(0, 0, 40, 30);
  const Contour island = rectangle(16, 11, 24, 19);
  setPocket(pocket, {island});
  pktKernelSettings.stepoverRatio = 0.0;
  EXPECT_EQ(pktContourOnlyPass(), 1);
  // The finishing ring (36 x 26) and the island ring (8 x 8, rounded by 2).
  const double island2 = 4.0 * 8.0 + 2.0 * std::numbers::pi * kRadius;
  EXPECT_NEAR(out.cut, 2.0 * (36.0 + 26.0) + island2, 1e-3);
  EXPECT_GE(out.lifts + out.runs, 1);  // two rings without a link between them
  EXPECT_EQ(out.finished, 1);
}

TEST_F(ContourParallel, RingsStartInTheMiddleOfTheirLongestLine) {
  ASSERT_EQ(pktRingPoolPrepare(1), 1);
  const Contour rect = rectangle(0, 0, 10, 4);
  PktContour h{};
  h.side = 1;
  ASSERT_EQ(pktRingAdd(rect.data(), 4, &h, 0, 0), 0);
  ASSERT_EQ(pktRingStartAtLongestLine(0), 1);
  ASSERT_EQ(pktRingNode(0)->elementCount, 5);
  const PktElement* e = pktRingElements(0);
  EXPECT_EQ(pktStartOf(&e[0]).x, 5.0);
  EXPECT_EQ(pktEndOf(&e[4]).x, 5.0);
  EXPECT_EQ(pktEndOf(&e[4]).y, 0.0);
  const Contour circle = {arc(0, 0, 3, 0, -3, 0, 1), arc(0, 0, -3, 0, 3, 0, 1)};
  ASSERT_EQ(pktRingAdd(circle.data(), 2, &h, 0, 0), 1);
  EXPECT_EQ(pktRingStartAtLongestLine(1), 0);
  const Contour tiny = rectangle(0, 0, 1, 1);  // lines shorter than the tool radius
  ASSERT_EQ(pktRingAdd(tiny.data(), 4, &h, 0, 0), 2);
  EXPECT_EQ(pktRingStartAtLongestLine(2), 0);
}

TEST_F(ContourParallel, SpanToGktDistance) {
  EXPECT_EQ(pktSpanGktMinDistance(), 0.0);
  const Contour a = rectangle(0, 0, 10, 10);
  const Contour b = rectangle(13, 0, 20, 10);
  const Contour c = rectangle(0, 12, 10, 20);
  PktContour h{};
  h.elementCount = 4;
  ASSERT_EQ(pktListInsert(PktList::Span, a.data(), &h, -1), 1);
  EXPECT_EQ(pktSpanGktMinDistance(), 0.0);
  ASSERT_EQ(pktListInsert(PktList::Gkt, b.data(), &h, -1), 1);
  ASSERT_EQ(pktListInsert(PktList::Gkt, c.data(), &h, -1), 1);
  EXPECT_NEAR(pktSpanGktMinDistance(), 2.0, 1e-12);
}

}  // namespace
