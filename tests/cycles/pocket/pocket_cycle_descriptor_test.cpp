#include "cycles/pocket/pocket_cycle_descriptor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "base/number_format.h"
#include "cycle_kernel/cycle_setup.h"
#include "cycle_kernel/phase_runner.h"
#include "cycles/pocket/contours/contour_store.h"
#include "cycles/pocket/job/pcf_settings.h"
#include "cycles/pocket/output/move_output.h"
#include "cycles/pocket/output/technology.h"
#include "cycles/pocket/pocket_operations.h"
#include "cycles/pocket/pocket_run.h"
#include "cycles/pocket/rings/corner_rounding.h"
#include "cycles/pocket/run/kernel_settings.h"
#include "cycles/pocket/run/run_state.h"
#include "cycles/pocket/run/working_scale.h"
#include "formats/kfy/kfy_file.h"
#include "output/output_cycle.h"
#include "support/golden.h"
#include "support/pocket_job.h"
#include "support/temp_dir.h"

namespace {

using tsupport::PocketRun;

std::string kfy(const std::string& body) { return tsupport::pocketKfy(body); }

std::string square(double x, double y, double a, const std::string& values = "", bool cw = false) {
  return tsupport::pocketSquare(x, y, a, values, cw);
}

PocketRun runPocket(const char* settings = "job.pcf") { return tsupport::runPocketJob(settings); }

bool has(const std::vector<std::string>& lines, const std::string& text) {
  return std::any_of(lines.begin(), lines.end(),
                     [&](const std::string& l) { return l.find(text) != std::string::npos; });
}

int countOf(const std::vector<std::string>& lines, const std::string& head) {
  return static_cast<int>(std::count_if(
      lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(head, 0) == 0; }));
}

const char* kJob =
    "pofFilename := out.pof\ngeoSource := geo.kfy\ntoolDiameter := 4\ninfeedFactor := 0.4\n"
    "surface := 0\ndepth := 3\nclearancePlane := 20\nclearanceDistance := 2\n";

// Stand-ins for the ring computation: the depth levels from each range's
// top down by the step to the lowest bottom, and a strategy that cuts
// every MAIN contour once along itself.
std::vector<std::string> strategyCalls;
// The nesting level of MAIN's first contour at each call.
std::vector<int> strategyLevels;
// The allowance of each MAIN contour by position at each call.
std::vector<std::vector<double>> strategyAllowances;

int stubLevels(const std::vector<PktLevelRange>& ranges, double step, std::vector<double>* z) {
  double top = ranges[0].top;
  double bottom = ranges[0].bottom;
  for (const PktLevelRange& r : ranges) {
    top = std::max(top, r.top);
    bottom = std::min(bottom, r.bottom);
    z->push_back(r.bottom);
  }
  z->push_back(top);
  if (step >= 0.00001) {
    for (double v = top - step; v > bottom; v -= step) z->push_back(v);
  }
  std::sort(z->rbegin(), z->rend());
  z->erase(std::unique(z->begin(), z->end()), z->end());
  return 1;
}

int cutEachMainContour(const char* kind) {
  pktWriteTechnology();
  std::string call = std::string(kind) + " " + std::to_string(pktLevelTop) + " " +
                     std::to_string(pktListCount(PktList::Main));
  strategyCalls.push_back(call);
  PktContour h;
  pktListGetHeader(PktList::Main, &h, 0);
  strategyLevels.push_back(h.level);
  strategyAllowances.emplace_back(pktContourAllowance,
                                  pktContourAllowance + pktListCount(PktList::Main));
  std::vector<PktElement> e(1000);
  for (int i = 0; i < pktListCount(PktList::Main); ++i) {
    pktListGet(PktList::Main, e.data(), 1000, &h, i);
    for (int k = 0; k < h.elementCount; ++k) pktEmitElement(&e[k]);
    pktPlungeNeeded = 1;
  }
  pktFinishLevelOutput();
  return 0;
}
// Nests by position: the n-th INPUT contour is an outer contour of level n.
int nestByPosition(PktList list, int, int, int*) {
  const int n = pktListCount(list);
  for (int i = 0; i < n; ++i) {
    PktContour h;
    pktListGetHeader(list, &h, i);
    h.level = static_cast<int16_t>(i + 1);
    h.orientation = 1;
    h.side = 1;
    pktListSetHeader(list, &h, i);
  }
  return n;
}

int stubParallel() { return cutEachMainContour("parallel"); }
int stubContourOnly() { return cutEachMainContour("contourOnly"); }

class PocketCycle : public ::testing::Test {
 protected:
  void SetUp() override {
    pktResetSettings();
    pktRunHooks = pktRingOperations;
    strategyCalls.clear();
    strategyLevels.clear();
    strategyAllowances.clear();
  }
  void TearDown() override {
    pktRunHooks = pktRingOperations;
    pktListClear(PktList::Input);
  }
  void installStubs() {
    pktRunHooks.depthLevels = stubLevels;
    pktRunHooks.contourParallel = stubParallel;
    pktRunHooks.contourOnlyPass = stubContourOnly;
  }
  tsupport::ScopedWorkDir dir_;
};

TEST_F(PocketCycle, HeaderRecordsNameTheCycleAndItsLayers) {
  ASSERT_TRUE(tsupport::writeFile("job.pcf", std::string(kJob) + "depth := 0\nppJobID := 7\n"));
  ASSERT_TRUE(tsupport::writeFile("geo.kfy", kfy(square(0, 0, 20))));
  const PocketRun r = runPocket();
  ASSERT_GE(r.pof.size(), 4u);
  EXPECT_TRUE(has(r.pof, "0: cycle(Talvora 2D Contour Parallel Pocket Cycle)"));
  EXPECT_TRUE(has(r.pof, "0: msgFile(qzpockhc.loc)"));
  EXPECT_TRUE(has(r.pof, "0: layers(12)"));
  EXPECT_TRUE(has(r.pof, "\"toolDiameter\":=\"4\""));
  EXPECT_EQ(r.pof.back(), "0: cycleEnd(Talvora 2D Contour Parallel Pocket Cycle)");
}

struct ErrorJob {
  const char* name;
  std::string pcf;
  std::string geometry;
  const char* error;  // the error record's text; null: none
  int code;           // cycRun's result
  int32_t signal;     // the signal word the caller reads the failure from
};

class PocketCycleErrors : public PocketCycle, public ::testing::WithParamInterface<ErrorJob> {};

TEST_P(PocketCycleErrors, AreNumberedAndEndTheRun) {
  const ErrorJob& job = GetParam();
  // With the stand-ins and with the ring computation itself.
  for (const bool stubs : {true, false}) {
    SCOPED_TRACE(stubs ? "stand-ins" : "ring computation");
    pktRunHooks = pktRingOperations;
    if (stubs) installStubs();
    ASSERT_TRUE(tsupport::writeFile("job.pcf", job.pcf));
    ASSERT_TRUE(tsupport::writeFile("geo.kfy", job.geometry));
    const PocketRun r = runPocket();
    ASSERT_EQ(r.setup, 1);
    EXPECT_EQ(r.code, job.code);
    EXPECT_EQ(r.signal, job.signal);
    if (job.error != nullptr) {
      EXPECT_TRUE(has(r.pof, std::string("(") + job.error + ")"))
          << ::testing::PrintToString(r.pof);
    }
    EXPECT_EQ(countOf(r.pof, "31: ") - countOf(r.pof, "31: rapid"), 0);
  }
}

std::string bigContour() {
  std::string big = "oContour( )\n{\noL( x[0/1] y[0/0] )\n";
  for (int i = 2; i <= kPktMaxElements; ++i) big += "oL( x[/" + std::to_string(i) + "] )\n";
  return big + "oL( x[/0] y[/1] )\n}\n";
}

INSTANTIATE_TEST_SUITE_P(
    Jobs, PocketCycleErrors,
    ::testing::Values(
        ErrorJob{"NoGeometrySource", "pofFilename := out.pof\ntoolDiameter := 4\n",
                 kfy(square(0, 0, 20)), "1,(geoSource)", kRunReadParams, 0},
        ErrorJob{"UnreadableGeometry",
                 "pofFilename := out.pof\ngeoSource := missing.kfy\ntoolDiameter := 4\n",
                 kfy(square(0, 0, 20)), "6,(missing.kfy)", kRunReadParams, 0},
        ErrorJob{"TooManyElements", kJob, kfy(bigContour()), "1500", kRunReadParams, 1},
        ErrorJob{"OpenContour", kJob,
                 kfy("oContour( )\n{\noL( x[0/10] y[0/0] )\noL( x[/10] y[/10] )\n"
                     "oL( x[/0] y[/10] )\n}\n"),
                 "1102", kRunPrepare, 1},
        ErrorJob{"DepthZeroCutsNothing", std::string(kJob) + "depth := 0\n", kfy(square(0, 0, 20)),
                 nullptr, kRunOk, 0}),
    [](const ::testing::TestParamInfo<ErrorJob>& info) { return std::string(info.param.name); });

// A strategy that reports a kernel code on the first level it cuts, then
// cuts it as the stand-in does.
int reportedCode = 0;
int stubParallelReporting() {
  if (strategyCalls.empty()) pktKernelError(reportedCode);
  return cutEachMainContour("parallel");
}

struct StatusRow {
  const char* name;
  int code;            // the kernel code the first level reports
  const char* record;  // the error record it sends; null: none
  bool fails;          // the run fails: status, code and signal
};

class PocketRunStatus : public PocketCycle, public ::testing::WithParamInterface<StatusRow> {};

// An error after which material stays uncut fails the run and stops the
// level loop at the level that sent it; a helix that would touch a wall is
// only reported, since the level is then entered by a straight plunge, and
// so are warnings.
TEST_P(PocketRunStatus, FollowsWhetherTheErrorLeavesMaterial) {
  const StatusRow& row = GetParam();
  installStubs();
  pktRunHooks.contourParallel = stubParallelReporting;
  reportedCode = row.code;
  ASSERT_TRUE(tsupport::writeFile("job.pcf", std::string(kJob) + "infeedDepth := 1\n"));
  ASSERT_TRUE(tsupport::writeFile("geo.kfy", kfy(square(0, 0, 20))));
  const PocketRun r = runPocket();
  ASSERT_EQ(r.setup, 1);
  if (row.record != nullptr) {
    EXPECT_TRUE(has(r.pof, std::string("0: error(") + row.record + ")"))
        << ::testing::PrintToString(r.pof);
  }
  EXPECT_EQ(r.code, row.fails ? kRunExecute : kRunOk);
  EXPECT_EQ(r.status, row.fails ? 1 : 0);
  EXPECT_EQ(r.signal, row.fails ? 1 : 0);
  // Three levels of 1 down to -3; a failed run cuts none below the first.
  EXPECT_EQ(strategyCalls.size(), row.fails ? 1u : 3u);
}

INSTANTIATE_TEST_SUITE_P(
    Codes, PocketRunStatus,
    ::testing::Values(
        StatusRow{"no_memory", 3020, "1103", true}, StatusRow{"ring_step", 3024, "1106", true},
        StatusRow{"crossings", 3030, "1522", true},
        StatusRow{"island_ring_crosses", 3119, "1114", true},
        StatusRow{"stepover", 3201, "1502", true}, StatusRow{"contacts", 3241, "1509", true},
        StatusRow{"unassigned", 1, "1511", true}, StatusRow{"rest_damaged", 3252, "1516", false},
        StatusRow{"helix_touches_a_contour", 3123, "1522", false},
        StatusRow{"tool_too_large", 3213, "1507", false},
        StatusRow{"silent", 3210, nullptr, false}),
    [](const ::testing::TestParamInfo<StatusRow>& info) { return std::string(info.param.name); });

// Through the ring computation: a helix that does not fit the pocket is
// reported, and the level is entered by a straight plunge and cut whole.
TEST_F(PocketCycle, AHelixThatDoesNotFitIsReportedAndTheRunIsDone) {
  ASSERT_TRUE(tsupport::writeFile(
      "job.pcf", std::string(kJob) + "plungeType := helical\nhelixRadius := 30\n"));
  ASSERT_TRUE(tsupport::writeFile("geo.kfy", kfy(square(0, 0, 20))));
  const PocketRun r = runPocket();
  EXPECT_TRUE(has(r.pof, "0: error(1522)")) << ::testing::PrintToString(r.pof);
  EXPECT_EQ(r.code, kRunOk);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.signal, 0);
  EXPECT_GT(countOf(r.pof, "31: ") - countOf(r.pof, "31: rapid"), 0);
}

// Through the ring computation: a pocket that needs more rings than the
// ring pool holds is refused with its message and fails.
TEST_F(PocketCycle, MoreRingsThanThePoolHoldsFailTheRun) {
  ASSERT_TRUE(
      tsupport::writeFile("job.pcf", std::string(kJob) + "infeedFactor := 0.1\ndepth := 1\n"));
  ASSERT_TRUE(tsupport::writeFile("geo.kfy", kfy(square(0, 0, 3400))));
  const PocketRun r = runPocket();
  EXPECT_TRUE(has(r.pof, "0: error(1103)")) << ::testing::PrintToString(r.pof);
  EXPECT_EQ(r.code, kRunExecute);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.signal, 1);
}

// Bytes that are no rest-information file (no radius of a tool among them)
// leave the rest machining nothing to start from: the run is refused before
// it cuts, with the message of a file that cannot be read.
TEST_F(PocketCycle, ARestFileOfOtherBytesIsRefused) {
  std::mt19937 random(48);
  std::string bytes(4096, '\0');
  for (char& c : bytes) c = static_cast<char>(random() & 0xff);
  ASSERT_TRUE(tsupport::writeFile("rest.rif", bytes));
  ASSERT_TRUE(tsupport::writeFile("geo.kfy", kfy(square(0, 0, 20))));
  for (const char* reference : {"false", "true"}) {
    ASSERT_TRUE(tsupport::writeFile("job.pcf", std::string(kJob) +
                                                   "evaluateRif := true\nrifSource := ./rest.rif\n"
                                                   "useReferenceDiameter := " +
                                                   reference + "\n"));
    const PocketRun r = runPocket();
    if (std::string(reference) == "true") {
      // The rings come from the reference tool: the file is not read.
      EXPECT_EQ(r.code, kRunOk);
      continue;
    }
    EXPECT_EQ(r.code, kRunPrepare);
    EXPECT_TRUE(has(r.pof, "0: error(1516)")) << ::testing::PrintToString(r.pof);
    EXPECT_FALSE(has(r.pof, "0: error(1517)"));
    EXPECT_EQ(countOf(r.pof, "31: "), countOf(r.pof, "31: rapid"));
  }
}

TEST_F(PocketCycle, LevelsWithoutNestingPutOuterContoursFirstAndRefuseOnlyIslands) {
  installStubs();
  // An outer square down to -2 around an island down to -5 (without side
  // values a later counter-clockwise contour is an island): below -2 only
  // the island is left, and that level has nothing to cut from.
  ASSERT_TRUE(tsupport::writeFile("job.pcf", std::string(kJob) +
                                                 "oriAutomatic := none\ninfeedDepth := 1\n"
                                                 "depth := 5\n"));
  ASSERT_TRUE(
      tsupport::writeFile("geo.kfy", kfy(square(0, 0, 20, "vdepth(2)\nvplaneAllowance(0.5)\n") +
                                         square(8, 8, 4, "vplaneAllowance(0.25)\n"))));
  const PocketRun r = runPocket();
  EXPECT_EQ(r.code, kRunExecute);
  EXPECT_TRUE(has(r.pof, "0: error(207)"));
  EXPECT_EQ(strategyCalls,
            (std::vector<std::string>{"parallel 0.000000 2", "parallel -1.000000 2"}));
  // Each contour's own allowance, by its place in MAIN.
  EXPECT_EQ(strategyAllowances, (std::vector<std::vector<double>>{{0.5, 0.25}, {0.5, 0.25}}));
}

// Without a stepover the rings would only copy the contour: the level is
// cut by the contour-only pass in every branch.
TEST_F(PocketCycle, AZeroStepoverCutsTheContourOnly) {
  installStubs();
  for (const char* mode : {"none", "full"}) {
    strategyCalls.clear();
    ASSERT_TRUE(tsupport::writeFile(
        "job.pcf", std::string(kJob) + "infeedFactor := 0\n" + "oriAutomatic := " + mode + "\n"));
    ASSERT_TRUE(tsupport::writeFile("geo.kfy", kfy(square(0, 0, 20))));
    const PocketRun r = runPocket();
    EXPECT_EQ(r.code, kRunOk) << mode;
    EXPECT_EQ(strategyCalls, std::vector<std::string>{"contourOnly 0.000000 1"}) << mode;
  }
}

TEST_F(PocketCycle, AJobNeedingAnOperationNotInPlaceStopsBeforeItCuts) {
  // No ring computation installed.
  pktRunHooks = PktRunHooks{};
  ASSERT_TRUE(tsupport::writeFile("job.pcf", kJob));
  ASSERT_TRUE(tsupport::writeFile("geo.kfy", kfy(square(0, 0, 20))));
  const PocketRun r = runPocket();
  EXPECT_NE(r.code, kRunOk);
  EXPECT_TRUE(has(r.pof, "0: error(1104)"));
  EXPECT_EQ(r.signal, 1);
  EXPECT_EQ(countOf(r.pof, "31: "), countOf(r.pof, "31: rapid"));
}

TEST_F(PocketCycle, ASecondRunStartsItsSettingsAndStateAfresh) {
  installStubs();
  ASSERT_TRUE(tsupport::writeFile("geo.kfy", kfy(bigContour())));
  ASSERT_TRUE(tsupport::writeFile("job.pcf", std::string(kJob) + "helixRadius := 3\n"));
  const PocketRun failed = runPocket();
  EXPECT_EQ(failed.signal, 1);
  ASSERT_TRUE(tsupport::writeFile("geo.kfy", kfy(square(0, 0, 20))));
  ASSERT_TRUE(tsupport::writeFile("job.pcf", kJob));
  pktWorkScale = 50;  // as a small tool of an earlier run leaves it
  // A tiny fillet of an earlier run shrinks the fillet reach.
  const PktElement dot[1] = {};
  PktElement copy[1];
  pktFilletByOffsets(dot, 1, 0.002, copy, 1, 0);
  ASSERT_LT(pktFilletReach(), kPktFilletReachStart);
  const PocketRun second = runPocket();
  EXPECT_EQ(second.code, kRunOk);
  EXPECT_EQ(second.signal, 0);
  EXPECT_EQ(pktLastError, 0);
  EXPECT_EQ(pktWorkScale, 1.0);
  EXPECT_EQ(pktFilletReach(), kPktFilletReachStart);
  // A key the second job does not name has its value at load again.
  EXPECT_EQ(pktSettings.helixRadius, 5.0);
  // The technology block belongs to every run.
  EXPECT_TRUE(has(second.pof, "10: cycleFct(pocketMilling)"));
  const PocketRun third = runPocket();
  EXPECT_EQ(countOf(third.pof, "10: "), countOf(second.pof, "10: "));
  EXPECT_EQ(third.pof, second.pof);
}

TEST_F(PocketCycle, InvertSequenceTurnsTheOrderOfNestingLevelsNotOfDepths) {
  installStubs();
  pktRunHooks.nestContours = nestByPosition;
  ASSERT_TRUE(tsupport::writeFile(
      "geo.kfy", kfy(square(0, 0, 30, "vdepth(2)\n") + square(5, 5, 20, "vdepth(2)\n"))));
  for (const char* invert : {"false", "true"}) {
    strategyCalls.clear();
    strategyLevels.clear();
    ASSERT_TRUE(tsupport::writeFile("job.pcf", std::string(kJob) + "infeedDepth := 1\n" +
                                                   "invertSequence := " + invert + "\n"));
    const PocketRun r = runPocket();
    EXPECT_EQ(r.code, kRunOk);
    const std::vector<std::string> depths = {"parallel 0.000000 1", "parallel -1.000000 1",
                                             "parallel 0.000000 1", "parallel -1.000000 1"};
    EXPECT_EQ(strategyCalls, depths) << invert;
    const std::vector<int> levels =
        std::string(invert) == "true" ? std::vector<int>{2, 2, 1, 1} : std::vector<int>{1, 1, 2, 2};
    EXPECT_EQ(strategyLevels, levels) << invert;
  }
}

// Prepare turns the orientation of the outside-in strategies for its run:
// the next run, naming neither, starts from the orientation as named.
TEST_F(PocketCycle, WhatARunChangesForItselfDoesNotReachTheNextRun) {
  installStubs();
  ASSERT_TRUE(tsupport::writeFile("geo.kfy", kfy(square(0, 0, 20))));
  ASSERT_TRUE(tsupport::writeFile(
      "job.pcf", std::string(kJob) + "strategy := outsideInDirect\nstock := stockOnly\n"));
  for (int run = 0; run < 2; ++run) {
    runPocket();
    EXPECT_EQ(pktSettings.orientation, -1) << run;
    EXPECT_EQ(pktSettings.oriMode, kPktOriSingle) << run;
    EXPECT_EQ(pktNamedSettings.orientation, 1) << run;
    EXPECT_EQ(pktNamedSettings.oriMode, kPktOriFull) << run;
  }
}

TEST_F(PocketCycle, AJobFileRunsThroughItsEffectivePcf) {
  installStubs();
  ASSERT_TRUE(tsupport::writeFile("geo.kfy", kfy(square(0, 0, 20))));
  ASSERT_TRUE(tsupport::writeFile(
      "job.CFG",
      "*KFY geo.kfy\n*FRRADIUS 2\n*HORIZUSTEL 0.4\n*SICHEBENE 20\n*SICHDIST 2\n*TIEF 3\n"
      "*VERTZUSTEL 0\n*NCKO_X 1 0 0\n*NCKO_Y 0 1 0\n*NCKO_Z 0 0 1\n*PLANE_RETRACT 1\n"
      "*PLUNGE_LAST 1\n*COMPLETE_POCKET 1\n"));
  const PocketRun r = runPocket("job.CFG");
  EXPECT_EQ(r.setup, 1);
  EXPECT_EQ(r.code, kRunOk);
  const std::string pcf = tsupport::readFile("tmp.pcf");
  EXPECT_NE(pcf.find("  geoSource         :=  \"geo.kfy\"\n"), std::string::npos);
  EXPECT_EQ(pktSettings.toolDiameter, 4.0);
  EXPECT_DOUBLE_EQ(pktSettings.stepover, 1.6);
  EXPECT_EQ(pktSettings.geometryFile, "geo.kfy");
  EXPECT_EQ(strategyCalls.size(), 1u);
}

}  // namespace
