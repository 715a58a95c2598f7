/*
 * Tests of the pocket kernel's move output: each test changes the shared kernel globals that SetUp
 * filled in, drives pktEmitElement or calls a plunge, approach, technology or cutter-compensation
 * routine directly, and compares the captured records in a compact text form. show() turns a
 * record into one string, moves() keeps the motion channel 31 (and the argument channel 10 on
 * request), and plunges() picks out the straight downward moves. The globals outlive each test, so
 * SetUp sets every value the tests rely on and TearDown releases the list, the parameter list and
 * the error sink.
 */
#include "cycles/pocket/output/move_output.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "cycles/pocket/contours/contour_store.h"
#include "cycles/pocket/job/pcf_settings.h"
#include "cycles/pocket/output/cutter_compensation.h"
#include "cycles/pocket/output/deferred_output.h"
#include "cycles/pocket/output/technology.h"
#include "cycles/pocket/run/kernel_errors.h"
#include "cycles/pocket/run/kernel_messages.h"
#include "cycles/pocket/run/kernel_settings.h"
#include "cycles/pocket/run/run_state.h"
#include "cycles/pocket/run/working_scale.h"
#include "formats/settings/param_list.h"
#include "output/output_record.h"
#include "support/record_capture.h"

namespace {

// Fills the element in aggregate order rather than field by field; only the two end points are
// set, so p2, radius and direction stay zero.
PktElement line(double x0, double y0, double x1, double y1) {
  return PktElement{kPktLine, 0, {x0, y0}, {x1, y1}, {0, 0}, 0.0, 0};
}

// Six significant digits keep the expected strings short, and anything within 1e-12 of zero prints
// as "0", so a -0.0 or -1e-15 left by arc arithmetic still matches "0".
std::string fmt(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.6g", std::fabs(v) < 1e-12 ? 0.0 : v);
  return buf;
}

// The moves, labels and arguments in a compact form.
std::string show(const CapturedRecord& r) {
  // Channel 10 carries named arguments, shown as "arg name=value"; every other record is shown by
  // its code. For arcs, flag 1 is written as clockwise and U, V as the centre.
  if (r.channel == 10) return "arg " + r.name + "=" + r.value;
  switch (r.code) {
    case kRecRapidXY:
      return "rapid " + fmt(r.f64(kRecGeoX)) + " " + fmt(r.f64(kRecGeoY));
    case kRecRapidZ:
      return "rapidZ " + fmt(r.f64(kRecGeoZ));
    case kRecLineXY:
      return "line " + fmt(r.f64(kRecGeoX)) + " " + fmt(r.f64(kRecGeoY));
    case kRecLineZ:
      return "lineZ " + fmt(r.f64(kRecGeoZ));
    case kRecLineXYZ:
      return "lineXYZ " + fmt(r.f64(kRecGeoX)) + " " + fmt(r.f64(kRecGeoY)) + " " +
             fmt(r.f64(kRecGeoZ));
    case kRecArcXY:
      return std::string(r.i32(kRecGeoFlag) == 1 ? "arcCW " : "arcCCW ") + fmt(r.f64(kRecGeoX)) +
             " " + fmt(r.f64(kRecGeoY)) + " about " + fmt(r.f64(kRecGeoU)) + " " +
             fmt(r.f64(kRecGeoV));
    case kRecContourBegin:
      return "begin";
    case kRecContourEnd:
      return "end";
    // Codes with no case here, such as the 3131 labels, appear as the number with the record's
    // name and value, which is how the tests spell them.
    default:
      return std::to_string(r.code) + " " + r.name + "=" + r.value;
  }
}

class MoveOutput : public ::testing::Test {
 protected:
  // The level runs from top 0 down by 3, so a straight plunge shows as "lineZ -3". The stepover of
  // 0.396 and tool radius 2 set the gap a cut may bridge. The technology is written here and the
  // records it produced are dropped by take(), so each test sees only its own records; writing it
  // also leaves pktPlungeNeeded at 1, so the first emitted element plunges.
  void SetUp() override {
    capture_.ctx.cycleNumber = 1100;
    pktCycle = &capture_.ctx;
    pktSetKernelErrorSink(pktSendKernelError);
    pktSettings = PktSettings{};
    pktSettings.retractPlane = 20;
    pktSettings.clearanceDistance = 2;
    pktSettings.planeFeedrate = 1000;
    pktSettings.zFeedrate = 100;
    pktParamSwitches = PktParamSwitches{};
    pktKernelSettings.toolRadius = 2;
    pktKernelSettings.stepoverRatio = 0.4 * 0.99;
    pktWorkScale = 1.0;
    pktLevelTop = 0;
    pktLevelDepth = 3;
    pktLevelsLeft = 0;
    pktStockActive = 0;
    pktCollectMode = 0;
    pktPartNumber = -1;
    pktListOpen(PktList::Input);
    pktResetMoveOutput();
    pktResetTechnology();
    pktWriteTechnology();
    capture_.take();
  }
  // pktCycle pointed at this fixture's context and the error sink at a kernel function, so both
  // are cleared before the fixture goes away.
  void TearDown() override {
    pktResetMoveOutput();
    pktListClear(PktList::Input);
    paramListFree(capture_.ctx.params);
    capture_.ctx.params = nullptr;
    pktCycle = nullptr;
    pktStockActive = 0;
    pktCollectMode = 0;
    pktSetKernelErrorSink(nullptr);
  }
  void emit(const std::vector<PktElement>& path) {
    for (const PktElement& e : path) pktEmitElement(&e);
  }
  // take() empties the capture, so each call returns only the records made since the previous
  // call.
  std::vector<std::string> moves(bool withArgs = false) {
    std::vector<std::string> out;
    for (const CapturedRecord& r : capture_.take()) {
      if (r.channel == 31 || (withArgs && r.channel == 10)) out.push_back(show(r));
    }
    return out;
  }
  static int countOf(const std::vector<std::string>& m, const std::string& s) {
    return static_cast<int>(std::count(m.begin(), m.end(), s));
  }
  // The z of every record that moves the tool down to the floor.
  static std::vector<std::string> plunges(const std::vector<std::string>& m) {
    std::vector<std::string> out;
    for (const std::string& s : m) {
      // A prefix test: "lineXYZ" starts with "lineX", so helical and ramp moves are not counted,
      // only straight plunges.
      if (s.rfind("lineZ", 0) == 0) out.push_back(s);
    }
    return out;
  }
  RecordCapture capture_{0, 1, 10, 12, 31};
};

// The expected order: rapid over the start, up to the retract plane 20, down to the clearance 2
// above top 0, the plunge to 0 - 3, the labels, the contour between begin and end, and the final
// retract.
TEST_F(MoveOutput, FirstCutRetractsMovesOverAndPlunges) {
  emit({line(0, 0, 10, 0), line(10, 0, 10, 10)});
  pktFinishLevelOutput();
  EXPECT_EQ(moves(),
            (std::vector<std::string>{"rapid 0 0", "rapidZ 20", "rapidZ 2", "lineZ -3",
                                      "3131 start=drill", "3131 surface=0", "3131 depth=3", "begin",
                                      "line 10 0", "line 10 10", "end", "rapidZ 20"}));
  EXPECT_EQ(pktPlungeCount(), 1);
}

TEST_F(MoveOutput, AShortGapIsBridgedWhileThePocketIsOpen) {
  emit({line(0, 0, 10, 0)});
  // A lift asked for across a gap of 1, less than 1.8 x 2 x 0.396.
  pktPlungeNeeded = 1;
  emit({line(10, 1, 20, 1)});
  const std::vector<std::string> m = moves();
  EXPECT_EQ(pktPlungeCount(), 1);
  EXPECT_EQ(plunges(m).size(), 1u);
  EXPECT_EQ(m.back(), "line 20 1");
  EXPECT_EQ(m[m.size() - 2], "line 10 1");
}

// With a blend radius the gap is bridged by tangent arcs, built where the
// kernel works (here at twice the output's scale) and written in output
// coordinates: back the other way 1 above, two quarter arcs and the line
// between them.  Their radius is 0.25, at which circles about the two ends
// touch, below the blend radius of 0.4.
TEST_F(MoveOutput, AShortGapIsBridgedByTangentArcsWithABlendRadius) {
  // In kernel units the tool radius 4 and the blend 0.8 are 2 and 0.4 at the output scale, and the
  // gap of 2 is the output gap of 1.
  pktWorkScale = 2.0;
  pktKernelSettings.toolRadius = 4;
  pktSwitches.blendRadius = 0.8;
  emit({line(0, 0, 20, 0)});
  pktPlungeNeeded = 1;
  emit({line(20, 2, 0, 2)});
  // pktSwitches is not reset by SetUp or TearDown, so the blend radius is put back before later
  // tests run.
  pktSwitches.blendRadius = 0.0;
  const std::vector<std::string> m = moves();
  EXPECT_EQ(plunges(m).size(), 1u);
  ASSERT_GE(m.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(m.end() - 4, m.end()),
            (std::vector<std::string>{"arcCCW 10.25 0.25 about 10 0.25", "line 10.25 0.75",
                                      "arcCCW 10 1 about 10 0.75", "line 0 1"}));
}

// A gap of 5 is beyond 1.4256, so the second element plunges even though no lift was asked for.
TEST_F(MoveOutput, AWideGapPlungesAgain) {
  emit({line(0, 0, 10, 0), line(10, 5, 20, 5)});
  EXPECT_EQ(plunges(moves()).size(), 2u);
}

// Even a gap of 0.01 plunges here. The label's side follows the orientation, 1 giving left and -1
// right, and the reset with a new level start keeps the first pass from affecting the second.
TEST_F(MoveOutput, InStockModeEveryGapPlungesOnItsSide) {
  pktStockActive = 1;
  for (int orientation : {1, -1}) {
    pktSettings.orientation = orientation;
    pktResetMoveOutput();
    pktMoveOutputLevelStart();
    emit({line(0, 0, 10, 0), line(10, 0.01, 20, 0.01)});
    std::vector<std::string> labels;
    for (const std::string& s : moves()) {
      if (s.rfind("3131 start=", 0) == 0) labels.push_back(s);
    }
    const std::string side = orientation > 0 ? "3131 start=left" : "3131 start=right";
    EXPECT_EQ(labels, (std::vector<std::string>{side, side})) << orientation;
  }
}

// While collecting, emitting writes nothing. Reversed, the path starts with a rapid to (0, 10),
// the old end, and each line ends where the original one began.
TEST_F(MoveOutput, CollectModeWritesThePathBackwards) {
  const std::vector<PktElement> path = {line(0, 0, 10, 0), line(10, 0, 10, 10),
                                        line(10, 10, 0, 10)};
  ASSERT_EQ(pktStartRingCollect(), 1);
  emit(path);
  EXPECT_TRUE(moves().empty());
  PktDeferredList* list = pktDeferred();
  pktDeferredReverse(list);
  pktCollectMode = 0;
  EXPECT_EQ(pktOutputDeferred(list), 1);
  pktDeferredFree(list);
  const std::vector<std::string> m = moves();
  std::vector<std::string> cuts;
  for (const std::string& s : m) {
    if (s.rfind("line ", 0) == 0 || s.rfind("rapid ", 0) == 0) cuts.push_back(s);
  }
  EXPECT_EQ(cuts, (std::vector<std::string>{"rapid 0 10", "line 10 10", "line 10 0", "line 0 0"}));
}

// With collect mode on and no deferred list, the element cannot be kept: the call returns -1,
// reports error 1103 and leaves the no-memory code as the last kernel error.
TEST_F(MoveOutput, AnElementCollectModeCannotHoldFailsTheLevel) {
  pktCollectMode = 1;  // without a deferred list
  const PktElement e = line(0, 0, 1, 0);
  EXPECT_EQ(pktEmitElement(&e), -1);
  std::vector<std::string> errors;
  for (const CapturedRecord& r : capture_.take()) {
    if (r.name == "error") errors.push_back(r.value);
  }
  EXPECT_EQ(errors, std::vector<std::string>{"1103"});
  EXPECT_EQ(pktLastKernelError(), kPktCodeNoMemory);
  // The global error would otherwise remain set after this test.
  pktLastError = 0;
}

// With a level left and no retractEachPlane, the tool rises only to -3 + 2 = -1; with it, the tool
// goes to the retract plane 20.
TEST_F(MoveOutput, BetweenLevelsTheToolRisesByTheClearanceOnly) {
  const struct {
    int retractEachPlane;
    int plungeAtLast;
    const char* last;
  } rows[] = {{0, 0, "rapidZ -1"}, {1, 0, "rapidZ 20"}};
  for (const auto& row : rows) {
    pktSettings.retractEachPlane = row.retractEachPlane;
    pktSettings.plungeAtLastPosition = row.plungeAtLast;
    pktLevelsLeft = 1;
    pktResetMoveOutput();
    pktMoveOutputLevelStart();
    emit({line(0, 0, 10, 0)});
    pktFinishLevelOutput();
    EXPECT_EQ(moves().back(), row.last) << row.retractEachPlane;
  }
  // With plungeAtLastPosition the next level starts where the cut ended.
  pktSettings.retractEachPlane = 0;
  pktSettings.plungeAtLastPosition = 1;
  pktResetMoveOutput();
  pktMoveOutputLevelStart();
  emit({line(0, 0, 10, 0)});
  pktFinishLevelOutput();
  EXPECT_EQ(moves().back(), "end");
  EXPECT_EQ(pktKernelSettings.startX, 10.0);
  EXPECT_EQ(pktKernelSettings.startRingKnown, 1);
}

// With the tool reference at the centre of a ball, the level's z range
// already holds the lift: neither plunge adds it again.
TEST_F(MoveOutput, StraightAndHelicalPlungesEndAtTheLevelBottom) {
  // A ball of diameter 6 has radius 3, which lifts the retract plane from 20 to 23 once; both
  // plunges still end at -3, not 3 lower.
  capture_.ctx.params = paramListSet(nullptr, "toolReference", "center", 0);
  pktSettings.toolType = kPktBallMill;
  pktSettings.toolDiameter = 6;
  pktSettings.helixRadius = 1;
  for (int type : {kPktPlungeStraight, kPktPlungeHelical}) {
    pktSettings.plungeType = type;
    pktResetMoveOutput();
    pktMoveOutputLevelStart();
    emit({line(20, 20, 30, 20)});
    const std::vector<std::string> m = moves();
    std::string down;
    for (const std::string& s : m) {
      if (s.rfind("lineZ", 0) == 0 || s.rfind("lineXYZ", 0) == 0) down = s;
    }
    EXPECT_EQ(down, type == kPktPlungeStraight ? "lineZ -3" : "lineXYZ 20 20 -3") << type;
    EXPECT_EQ(m[1], "rapidZ 23") << "the retract plane is lifted once";
  }
}

TEST_F(MoveOutput, AFlatHelixIsAStraightPlunge) {
  std::vector<PktHelixPoint> points;
  const Vec2d p{0, 0};
  // Both calls start from the origin. The first, with a 0.0 slope angle, yields no points. The
  // second turns clockwise at 45 degrees, so the quarter turn at points[2] lies at (0, -2).
  EXPECT_FALSE(pktHelixPoints(&p, 2, 10 * 0.017453292519943295, 0.0, 1, 0, -3, &points));
  ASSERT_TRUE(
      pktHelixPoints(&p, 2, 90 * 0.017453292519943295, 0.7853981633974483, -1, 0, -3, &points));
  // A rise of tan(45) x 2 x 2 x sin(45) per quarter turn, about 2.83.
  ASSERT_EQ(points.size(), 5u);
  EXPECT_NEAR(points[2].x, 0.0, 1e-12);
  EXPECT_NEAR(points[2].y, -2.0, 1e-12);  // clockwise
  EXPECT_NEAR(points[2].z, -3 + 2 * 2 * std::sqrt(0.5), 1e-12);
  // From points[3] on the z stays at 0, the level top, though another quarter turn from -3 + 2.83
  // would carry it above 0.
  EXPECT_EQ(points[3].z, 0.0);
  EXPECT_EQ(points.back().z, 0.0);

  pktSettings.plungeType = kPktPlungeHelical;
  // A plunge angle of 0 gives no helix, so the helical setting falls back to one straight "lineZ
  // -3".
  pktSettings.plungeAngle = 0;
  pktSettings.helixRadius = 1;
  emit({line(20, 20, 30, 20)});
  EXPECT_EQ(plunges(moves()), std::vector<std::string>{"lineZ -3"});
}

// The ramp needs 3 / tan 10 = 17.01 of travel along a path only 10 long, so it turns back at least
// once. Its z values never rise, and it ends at full depth at the path's start.
TEST_F(MoveOutput, AShortRampRunsBackAndForthAndEndsAtFullDepth) {
  pktSettings.plungeType = kPktPlungeRamp;
  pktSettings.plungeAngle = 10;
  pktSettings.angleResolution = 10;
  emit({line(0, 0, 5, 0), line(5, 0, 5, 5)});
  pktFinishLevelOutput();
  const std::vector<std::string> m = moves();
  std::vector<double> zs;
  std::string lastRamp;
  for (const std::string& s : m) {
    double x, y, z;
    if (std::sscanf(s.c_str(), "lineXYZ %lf %lf %lf", &x, &y, &z) == 3) {
      zs.push_back(z);
      lastRamp = s;
    }
  }
  // The drop of 3 at 10 degrees needs 17 of travel: more than one way back
  // and forth along the 10 long path.
  ASSERT_GT(zs.size(), 4u);
  for (std::size_t i = 1; i < zs.size(); ++i) EXPECT_LE(zs[i], zs[i - 1] + 1e-12);
  EXPECT_EQ(lastRamp, "lineXYZ 0 0 -3");
  EXPECT_EQ(m.back(), "rapidZ 20");
  EXPECT_TRUE(plunges(m).empty());
}

// The second path starts far from the first, so with ramping there are still no straight plunges;
// the second cut starts after its own depth label and "begin".
TEST_F(MoveOutput, ASecondRampPlungesOnceAndCutsOnFromItsStart) {
  pktSettings.plungeType = kPktPlungeRamp;
  pktSettings.plungeAngle = 10;
  pktSettings.retractEachPlane = 0;
  emit({line(0, 0, 5, 0)});
  pktPlungeNeeded = 1;
  emit({line(0, 30, 5, 30), line(5, 30, 5, 35)});
  pktFinishLevelOutput();
  const std::vector<std::string> m = moves();
  EXPECT_TRUE(plunges(m).empty());
  EXPECT_EQ(countOf(m, "begin"), 2);
  // Without retractEachPlane the tool rose by the clearance and links over.
  const auto second = std::find(m.begin(), m.end(), "line 0 30");
  ASSERT_NE(second, m.end());
  const auto cut = std::find(second, m.end(), "line 5 30");
  ASSERT_NE(cut, m.end());
  EXPECT_EQ(*(cut - 1), "begin");
  EXPECT_EQ(*(cut - 2), "3131 depth=3");
}

// A ramp along an arc follows the arc, whichever way it turns: every ramp
// point lies on the arc's circle (a clockwise arc was once ramped along its
// chord, through the island the arc runs round).
TEST_F(MoveOutput, ARampAlongAnArcOfEitherDirectionStaysOnItsCircle) {
  pktSettings.plungeType = kPktPlungeRamp;
  pktSettings.plungeAngle = 20;
  pktSettings.angleResolution = 10;
  for (const int direction : {1, -1}) {
    SCOPED_TRACE(direction);
    // Drops the previous direction's records so that each pass checks only its own ramp points.
    capture_.take();
    pktPlungeNeeded = 1;
    // Half a circle of radius 10 about the origin from (10, 0) to (-10, 0).
    const PktElement arc{kPktArc, 0, {0, 0}, {10, 0}, {-10, 0}, 10.0, direction};
    emit({arc});
    pktFinishLevelOutput();
    int ramp = 0;
    for (const std::string& m : moves()) {
      double x, y, z;
      if (std::sscanf(m.c_str(), "lineXYZ %lf %lf %lf", &x, &y, &z) != 3) continue;
      ++ramp;
      // Each ramp point must lie within 0.05 of radius 10 about the origin, so a point on the
      // chord through (0, 0) fails.
      EXPECT_NEAR(std::hypot(x, y), 10.0, 0.05) << m;
    }
    EXPECT_GT(ramp, 2);
  }
}

// A line from (3, 3) to itself leaves no length to ramp along, so a straight plunge to -3 is
// written instead.
TEST_F(MoveOutput, ARampWithoutLengthIsAStraightPlunge) {
  pktSettings.plungeType = kPktPlungeRamp;
  emit({line(3, 3, 3, 3)});
  pktFinishLevelOutput();
  EXPECT_EQ(plunges(moves()), std::vector<std::string>{"lineZ -3"});
}

// At distance 2, approach types 1 to 4 start at (0, 2), (-2, 0), (-2, 2) and (0, 4), each ending
// exactly at the element's start (0, 0); type 0 gives no approach and returns 0.
TEST_F(MoveOutput, ApproachElementsEndAtTheStart) {
  const PktElement e = line(0, 0, 10, 0);
  const struct {
    int type;
    Vec2d from;
  } rows[] = {{1, {0, 2}}, {2, {-2, 0}}, {3, {-2, 2}}, {4, {0, 4}}};
  for (const auto& row : rows) {
    PktElement a;
    ASSERT_EQ(pktApproachElement(&e, 1, row.type, 2, &a), 1);
    const Vec2d s = pktStartOf(&a);
    const Vec2d t = pktEndOf(&a);
    EXPECT_NEAR(s.x, row.from.x, 1e-12) << row.type;
    EXPECT_NEAR(s.y, row.from.y, 1e-12) << row.type;
    EXPECT_EQ(t.x, 0.0);
    EXPECT_EQ(t.y, 0.0);
  }
  PktElement a;
  EXPECT_EQ(pktApproachElement(&e, 1, 0, 2, &a), 0);
}

TEST_F(MoveOutput, TechnologyIsWrittenOncePerRun) {
  capture_.ctx.params = paramListSet(nullptr, "toolName", "T7", 21);
  pktSettings.reducedFeedrate = 500;
  pktSettings.clearancePlane = 50;
  pktSettings.frame = "1/2/3/4/5/6";
  pktSettings.frameOn = 1;
  pktResetTechnology();
  pktWriteTechnology();
  // Seventeen argument records: the feed aliases, the tool, the cycle name, the three planes each
  // as an argument and a short form, the frame and its flag.
  EXPECT_EQ(moves(true), (std::vector<std::string>{
                             "arg aliasDef=FX,FX,1000,1", "arg aliasDef=FZ,FZ,100,1",
                             "arg aliasDef=reducedFeedrate,FX,500,1", "arg T=T7", "arg aliasUse=FX",
                             "arg tr=FX", "arg tr=S", "arg tr=SR", "arg cycleFct=pocketMilling",
                             "arg arg=F:\"clearancePlane\":=50", "arg CPLANE=50",
                             "arg arg=F:\"clearanceDistance\":=2", "arg CDIST=2",
                             "arg arg=F:\"retractPlane\":=20", "arg RPLANE=20",
                             "arg frame=1/2/3/4/5/6", "arg tr=frameOn"}));
  EXPECT_EQ(pktPlungeNeeded, 1);
  // A second write in the same run adds nothing.
  pktWriteTechnology();
  EXPECT_TRUE(moves(true).empty());
  pktResetTechnology();
  pktWriteTechnology();
  // 17 minus the "tr=frameOn" record, which is not written again after the reset.
  EXPECT_EQ(moves(true).size(), 16u);  // frameOn was used up
}

TEST_F(MoveOutput, CutterCompensationRecords) {
  const PktElement e = line(0, 0, 10, 0);
  // A line along +x gives direction "+1;1;0", and the default orientation puts the cutter left of
  // the contour; the arc is sent after the orientation changes to -1.
  pktSendCutterDirection(&e);
  pktSendCutterSide();
  pktSendCutterOff();
  pktSettings.orientation = -1;
  const PktElement arc{kPktArc, 0, {0, 0}, {0, -5}, {5, 0}, 5.0, 1};
  pktSendCutterDirection(&arc);
  EXPECT_EQ(moves(true),
            (std::vector<std::string>{"arg CCdirX=+1;1;0", "arg CCX=leftOfContour", "arg tr=CCX",
                                      "arg tr=CC0X", "arg CCdirX=-1;1;0"}));
}

}  // namespace
