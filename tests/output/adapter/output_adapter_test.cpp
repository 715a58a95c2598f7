/*
 * Tests the output adapter by pointing it at a capture context and reading back the records each
 * call sends on channels 0, 10, 12, 31, 32, 36, 41 and 42. The adapter keeps module-wide state
 * between calls and runs, so the fixture resets the adapter, the working frame, the job length
 * scale and the number precision around every test. Records are compared either as channel, code,
 * name and value tuples or field by field through typed getters. State the records cannot show,
 * such as the reduced feed, the alias index, the held-rapid flag and the link-closed flag, is read
 * through outAdapterState().
 */
#include "output/adapter/output_adapter.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <string>
#include <vector>

#include "base/job_scale.h"
#include "base/number_format.h"
#include "cycle_kernel/cycle_setup.h"
#include "cycle_kernel/phase_runner.h"
#include "geometry/frame/working_frame.h"
#include "output/adapter/adapter_state.h"
#include "output/output_channels.h"
#include "output/output_cycle.h"
#include "output/output_record.h"
#include "support/record_capture.h"
#include "support/test_cycle.h"

namespace {

using Sent = SentText;

// A capture context made the output cycle for the test's lifetime.
class AdapterTest : public ::testing::Test {
 protected:
  // The context is set last, after every reset, so that all records the test's own calls send go
  // into cap_.
  void SetUp() override {
    outAdapterResetRun();
    frameReset();
    jobSetLengthScale(1.0);
    numSetPrecision(kNumDefaultPrecision);
    outSetContext(&cap_.ctx);
  }
  // The adapter, frame and scale are module-wide, so they are put back as at load; otherwise later
  // tests would depend on the order in which tests run.
  void TearDown() override {
    outSetContext(nullptr);
    outAdapterResetRun();
    frameReset();
    jobSetLengthScale(1.0);
  }

  // take() drains the capture, so each call to sent() or raw() returns only the records sent since
  // the previous call.
  std::vector<Sent> sent() {
    std::vector<Sent> out;
    for (const CapturedRecord& r : cap_.take()) out.push_back({r.channel, r.code, r.name, r.value});
    return out;
  }
  std::vector<CapturedRecord> raw() { return cap_.take(); }

  // Only records on these channels are collected; anything sent on another channel is not seen by
  // the tests.
  RecordCapture cap_{{0, 10, 12, 31, 32, 36, 41, 42}};
};

// Each test changes fields on its own copy; rotation 2 is the value the header test expects as
// "counterClockwise".
CycleTechRecord techRecord() {
  CycleTechRecord t{};
  t.toolNumber = 7;
  t.planeFeedrate = 1000;
  t.zFeedrate = 200;
  t.spindleSpeed = 8000;
  t.spindleRotation = 2;
  t.clearanceDistance = 4;
  t.retractPlane = 50;
  return t;
}

TEST_F(AdapterTest, CycleHeaderWritesPlanesAliasesSpindleAndFeedsInOrder) {
  // With scale 2 the retract plane 50 and the clearance distance 4 come out as 25 and 2, and the
  // clearance plane as 30, five above the scaled retract plane.
  jobSetLengthScale(2.0);
  outSetClearanceOffset(5);
  CycleTechRecord t = techRecord();
  t.reducedFeedrate = 0;  // no alias; FX serves as the reduced feed
  t.approachFeedrate = 300;
  t.fastRetractFeedrate = 5000;
  t.springPathSpindleSpeed = 9000;
  EXPECT_EQ(outCycleHeader(&t), 0);
  // Compared as a whole vector, so record order is part of the contract; reducedFeedrate 0 writes
  // no aliasDef line of its own.
  const std::vector<Sent> want = {
      {10, 301, "cycleFct", "qzCycle"},
      {10, 301, "arg", "F:clearancePlane:=30.0000"},
      {10, 301, "CPLANE", "30.0000"},
      {10, 301, "arg", "F:retractPlane:=25.0000"},
      {10, 301, "RPLANE", "25.0000"},
      {10, 301, "arg", "F:clearanceDistance:=2.0000"},
      {10, 301, "CDIST", "2.0000"},
      {10, 301, "T", "7"},
      {10, 301, "aliasDef", "FX,FX,1000,1"},
      {10, 301, "aliasDef", "FZ,FZ,200,1"},
      {10, 301, "aliasDef", "approachFeedrate,FX,300,1"},
      {10, 301, "aliasDef", "fastretractFeedrate,FX,5000,1"},
      {10, 301, "aliasDef", "S,S,8000,1"},
      {10, 301, "aliasDef", "springPathSpindleSpeed,S,9000,1"},
      {10, 301, "aliasUse", "S"},
      {10, 301, "S", "8000"},
      {10, 301, "SR", "counterClockwise"},
      {10, 301, "tr", "S"},
      {10, 301, "tr", "SR"},
      {10, 301, "FX", "1000"},
      {10, 301, "FZ", "200"},
      {10, 301, "aliasUse", "FX"},
      {10, 301, "tr", "FX"},
  };
  EXPECT_EQ(sent(), want);
  // With no reduced rate the adapter's reduced feed takes FX's rate of 1000.
  EXPECT_EQ(outAdapterState().feedReduced, 1000.0);
  EXPECT_EQ(outAdapterState().aliasIndex, 1);
}

TEST_F(AdapterTest, SpindleRotationTextsAndReducedFeedAlias) {
  const struct {
    int16_t rotation;
    const char* text;
  } rows[] = {{0, "none"}, {1, "clockwise"}, {2, "counterClockwise"}, {7, "clockwise"}};
  for (const auto& row : rows) {
    CycleTechRecord t = techRecord();
    t.spindleRotation = row.rotation;
    t.reducedFeedrate = 400;
    outCycleHeader(&t);
    bool sawSr = false, sawReduced = false;
    // sent() drains the capture, so each row checks only the records of its own header.
    for (const Sent& s : sent()) {
      if (s.name == "SR") sawSr = s.value == row.text;
      if (s.value == "reducedFeedrate,FX,400,1") sawReduced = true;
    }
    EXPECT_TRUE(sawSr) << row.text;
    EXPECT_TRUE(sawReduced);
    EXPECT_EQ(outAdapterState().feedReduced, 400.0);
  }
}

// The algorithm name follows the context's id; a null context gives "qzCycle".
TEST(AdapterAlgorithmName, ByOutputCycleId) {
  const struct {
    const char* id;
    const char* name;
  } rows[] = {{"qzProf", "profileFinishing"}, {"qzCCP", "qzCycle"}, {"qzCyc3d", "qzCycle"}};
  for (const auto& row : rows) {
    CycleDescriptor ctx{};
    ctx.id = row.id;
    outSetContext(&ctx);
    EXPECT_STREQ(outAlgorithmName(), row.name) << row.id;
  }
  outSetContext(nullptr);
  EXPECT_STREQ(outAlgorithmName(), "qzCycle");
}

// Only the first link context of a run writes its begin and end marks (5001, 5002); the second
// writes nothing, while the cut context still writes its pair.
TEST_F(AdapterTest, OnlyTheFirstLinkContextOfARunIsWritten) {
  outPathContextBegin(kPathContextLink);
  outPathContextEnd(kPathContextLink);
  outPathContextBegin(kPathContextLink);
  outPathContextEnd(kPathContextLink);
  outPathContextBegin(kPathContextCut);
  outPathContextEnd(kPathContextCut);
  // A begin of context 3 is called last; the four records checked below contain nothing for it.
  outPathContextBegin(3);
  const std::vector<Sent> want = {
      {12, 5001, "", ""}, {12, 5002, "", ""}, {12, 5001, "", ""}, {12, 5002, "", ""}};
  const std::vector<CapturedRecord> got = raw();
  ASSERT_EQ(got.size(), want.size());
  const char* names[] = {"link", "link", "3dPath", "3dPath"};
  const char* usages[] = {"", "", "poly", "poly"};
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].code, want[i].code);
    // Every mark record checked here has kind 4; link marks carry the name "link" with an empty
    // usage, cut marks "3dPath" with usage "poly".
    EXPECT_EQ(got[i].i32(kRecMarkKind), 4);
    EXPECT_EQ(got[i].text(kRecMarkName), names[i]);
    EXPECT_EQ(got[i].text(kRecMarkUsage), usages[i]);
  }
}

TEST_F(AdapterTest, FinalContextHoldsRapidPointsUntilItEnds) {
  outPathContextBegin(kPathContextFinal);
  // The flag is set while the final context is open and cleared by its end; neither call sends a
  // record.
  EXPECT_EQ(outAdapterState().holdRapid, 1);
  outPathContextEnd(kPathContextFinal);
  EXPECT_EQ(outAdapterState().holdRapid, 0);
  EXPECT_TRUE(sent().empty());
}

TEST_F(AdapterTest, MarkersAndContextsNeedAnOutputCycle) {
  // With no output cycle set, the markers and the link context send nothing, and linkClosed stays
  // 0, so the first link after a context is set would still be written.
  outSetContext(nullptr);
  outMarkPath();
  outPathContextBegin(kPathContextLink);
  outPathContextEnd(kPathContextLink);
  EXPECT_EQ(outAdapterState().linkClosed, 0) << "a link context that was never written";
  outSetContext(&cap_.ctx);
  outMarkRapidUp();
  outMarkConnection();
  const std::vector<CapturedRecord> got = raw();
  ASSERT_EQ(got.size(), 2u);
  // The rapid-up mark has kind 101 and the connection mark kind 121.
  EXPECT_EQ(got[0].i32(kRecMarkKind), 101);
  EXPECT_EQ(got[1].i32(kRecMarkKind), 121);
}

TEST_F(AdapterTest, CompensationRecords) {
  const Vec3d a{0, 0, 0}, b{0, 2, 5}, c{3, 4, 0}, near{1e-6, -1e-6, 9};
  // Directions are unit vectors in XY with Z ignored: b gives (0,1) with sign -1, c gives (3,4)/5
  // = (0.6,0.8); near lies about 1.4e-6 from a in XY and writes no record.
  outCompDirection(&a, &b, -1);
  outCompDirection(&a, &c, 1);
  outCompDirection(&a, &near, 1);
  outCompSide(0);
  // Side 0 is written as right of contour and side 1 as left; outCompOff sends only the CC0X
  // trigger.
  outCompSide(1);
  outCompOff();
  const std::vector<Sent> want = {
      {10, 301, "CCdirX", "-1;0;1"},
      {10, 301, "CCdirX", "+1;0.6;0.8"},
      {10, 301, "CCX", "rightOfContour"},
      {10, 301, "tr", "CCX"},
      {10, 301, "CCX", "leftOfContour"},
      {10, 301, "tr", "CCX"},
      {10, 301, "tr", "CC0X"},
  };
  EXPECT_EQ(sent(), want);
}

TEST_F(AdapterTest, AuxPointsAndMacroArcs) {
  const Vec3d p{1, 2, 3};
  outAuxPathPoint(&p, 1);
  outAuxPathPoint(&p, 0);
  const MacroArcElement cw{0.0, 4, 5, 6, 7}, ccw{1.0, 4, 5, 6, 7};
  outMacroArc(&cw);
  outMacroArc(&ccw);
  const std::vector<CapturedRecord> got = raw();
  // Flag 1 writes code 3113 and flag 0 code 3103; each arc writes a 3121 record, with flag 1 for a
  // first field of 0 and flag 0 for 1, then 4008 for the first arc and 4009 for the second.
  ASSERT_EQ(got.size(), 6u);
  EXPECT_EQ(got[0].channel, 36);
  EXPECT_EQ(got[0].code, 3113);
  EXPECT_EQ(got[1].code, 3103);
  EXPECT_EQ(got[1].f64(kRecGeoZ), 3.0);
  EXPECT_EQ(got[2].code, 3121);
  EXPECT_EQ(got[2].i32(kRecGeoFlag), 1);
  EXPECT_EQ(got[3].code, 4008);
  EXPECT_EQ(got[4].i32(kRecGeoFlag), 0);
  EXPECT_EQ(got[5].code, 4009);
}

TEST_F(AdapterTest, DisplayPolylineMapsIntoTheNcSystem) {
  // NC system shifted by (10, 0, 0): NC coordinates are x - 10.
  const Vec3d origin{10, 0, 0}, ex{1, 0, 0}, ey{0, 1, 0}, ez{0, 0, 1}, zero{0, 0, 0};
  // With the NC origin at x = 10, point (11,1,1) is written with x 1 and (13,3,3) with x 3.
  frameSetNcSystem(&origin, &ex, &ey, &ez);
  frameSetToolSystem(&zero, &ex, &ey, &ez);
  ASSERT_EQ(frameActivate(), 1);
  const Vec3d pts[3] = {{11, 1, 1}, {12, 2, 2}, {13, 3, 3}};
  outDisplayPolyline(pts, 3, "d", nullptr, "u");
  // A polyline with zero points writes no records, so the seven checked come from the first
  // polyline (begin, one 3103, two 3113, end on channel 41) and the marker (7001 on 42).
  outDisplayPolyline(pts, 0, "none", nullptr, nullptr);
  outDisplayMarker(&pts[2]);
  const std::vector<CapturedRecord> got = raw();
  const int codes[] = {3001, 3103, 3113, 3113, 3113, 3002, 7001};
  ASSERT_EQ(got.size(), 7u);
  for (int i = 0; i < 7; ++i) {
    EXPECT_EQ(got[i].code, codes[i]) << i;
    EXPECT_EQ(got[i].channel, i < 6 ? 41 : 42);
  }
  EXPECT_EQ(got[0].value, "u[u]");
  EXPECT_EQ(got[1].f64(kRecGeoX), 1.0);
  EXPECT_EQ(got[4].f64(kRecGeoX), 3.0);
  EXPECT_EQ(got[6].f64(kRecDisplayPoint1), 3.0);
}

// Eight threads write 64 polylines at once; the modulo check over the seven codes fails if records
// of two polylines interleave.
TEST_F(AdapterTest, DisplayPolylinesFromWorkerThreadsArriveWhole) {
  constexpr int kLines = 64;
  const Vec3d pts[4] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
#pragma omp parallel for num_threads(8) schedule(dynamic)
  for (int i = 0; i < kLines; ++i) outDisplayPolyline(pts, 4, "w", nullptr, nullptr);
  const std::vector<CapturedRecord> got = raw();
  ASSERT_EQ(got.size(), static_cast<std::size_t>(kLines * 7));
  const int codes[] = {3001, 3103, 3113, 3113, 3113, 3113, 3002};
  for (std::size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i].code, codes[i % 7]) << i;
}

// A run through the phase runner starts with the adapter as at load, so
// the link context closed by a first run is written again by the second.
TEST(AdapterRunReset, EveryRunStartsWithAFreshAdapter) {
  std::vector<int> kinds;
  tsupport::TestCycle cycle;
  cycle.setAction(kSlotInit, [](CycleDescriptor* ctx) {
    tsupport::registerQuietChannels(ctx, {0, 10});
    outRegisterChannel(
        ctx, 12, [](CycleDescriptor*, OutputRecord*) { return 1; }, nullptr, 1);
  });
  cycle.setAction(kSlotExecute, [&kinds](CycleDescriptor* ctx) {
    outAddListener(
        ctx, 12,
        [](CycleDescriptor*, OutputRecord* r, intptr_t user) {
          reinterpret_cast<std::vector<int>*>(user)->push_back(r->code);
          return 1;
        },
        reinterpret_cast<intptr_t>(&kinds), nullptr, 0);
    outSetContext(ctx);
    outPathContextBegin(kPathContextFinal);
    outPathContextBegin(kPathContextLink);
    outPathContextEnd(kPathContextLink);
    outSetContext(nullptr);
  });
  for (int run = 0; run < 2; ++run) {
    char arg[] = "-Sjob";
    char* argv[] = {arg};
    ASSERT_EQ(cycSetup(cycle.ctx(), argv, 1, 0), 1);
    EXPECT_EQ(cycRun(cycle.ctx()), 0);
    // Both runs must see the link's 5001 and 5002, so cycRun resets the link-closed flag set by
    // the first run.
    EXPECT_EQ(kinds, (std::vector<int>{5001, 5002})) << "run " << run;
    kinds.clear();
  }
  // This test has no fixture, so it resets the adapter itself to leave later tests a fresh state.
  outAdapterResetRun();
}

}  // namespace
