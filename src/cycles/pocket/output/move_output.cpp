/*
 * Turns the kernel's path elements into motion output on pktCycle. pktEmitElement either collects
 * elements into a deferred list (collect mode) or converts them to output units, buffering them
 * for a ramp when a ramp plunge is due; pktEmitFeedElement then decides whether the gap from the
 * last point is linked by a line or blend or needs a plunge, and writes the move. The file-wide
 * MoveState holds the last point and element in kernel coordinates, the current height, whether a
 * cut is open and the ramp buffer, while pktPlungeNeeded asks the next element for a plunge.
 * pktMoveOutputLevelStart and pktFinishLevelOutput bracket each level, and pktResetMoveOutput
 * clears all of it.
 */
#include "cycles/pocket/output/move_output.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <string>

#include "base/number_format.h"
#include "cycles/pocket/contours/contour_store.h"
#include "cycles/pocket/elements/contour_check.h"
#include "cycles/pocket/elements/contour_crossings.h"
#include "cycles/pocket/elements/contour_distance.h"
#include "cycles/pocket/elements/element_geometry.h"
#include "cycles/pocket/elements/element_intersect.h"
#include "cycles/pocket/elements/element_repair.h"
#include "cycles/pocket/job/geometry_reader.h"
#include "cycles/pocket/job/pcf_settings.h"
#include "cycles/pocket/job/read_params.h"
#include "cycles/pocket/links/tangent_link.h"
#include "cycles/pocket/output/cutter_compensation.h"
#include "cycles/pocket/run/kernel_errors.h"
#include "cycles/pocket/run/kernel_settings.h"
#include "cycles/pocket/run/level_phases.h"
#include "cycles/pocket/run/run_state.h"
#include "cycles/pocket/run/working_scale.h"
#include "geometry/primitives/primitives.h"
#include "output/output_emitters.h"

// 1 when the next written element must start with a plunge or ramp; a plunge, ramp or link clears
// it.
int pktPlungeNeeded = 0;

namespace {

// Arcs with a shorter chord are dropped, and their centre is rebuilt below
// the second.
constexpr double kDroppedArcChord = 0.005;
constexpr double kRebuiltArcChord = 0.05;
// Part of the stepover within which a gap is linked instead of plunged.
constexpr double kLinkRatioCap = 0.5;
// Gaps below kShortLinkFactor tool radii times the capped stepover ratio are linked instead of
// plunged (see shortLinkLimit).
constexpr double kShortLinkFactor = 1.8;
// The plunge starts this part of the infeed depth above the surface.
constexpr double kPlungeLead = 0.1;
constexpr double kLengthTol = 0.00001;
// Smallest rise per helix step; a smaller rise gives no helix.
constexpr double kHelixMinRise = 1e-9;
// Points allowed beyond the computed step count before a helix is given up.
constexpr int kHelixSpare = 10;
// rampAppend reports the ramp buffer full at this many elements.
constexpr int kRampMaxElements = 500;
constexpr int kRampMaxPoints = 1000;
constexpr double kRampMinArcRadius = 0.0001;
constexpr double kRampSweepSlack = 0.0001;
constexpr double kRampMinLength = 1e-9;
// How many times a leaving move may be shortened while it still hits an input contour.
constexpr int kLeaveRounds = 10;
constexpr double kLabelTolerance = 0.00001;
// Entries reserved per growth step of a deferred list.
constexpr int kDeferredBlock = 1000;
// The most elements of a blend link between two cuts.
constexpr int kBlendLinkElements = 50000;
// Cycle numbers with their own plunge labels and link limits.
constexpr int kProfileCycleNumber = 1001;
constexpr int kCycleNumber1002 = 1002;

// Output state of one run, replaced by pktResetMoveOutput.
struct MoveState {
  // 1 while no cut is open; openCut's brackets are closed by closeCut when a plunge, ramp or level
  // finish leaves an open cut.
  int pocketClosed = 1;
  // The first plunge or ramp of a run also rapids to the retract plane after its XY move.
  int firstRetract = 1;
  // Set once st.last and st.lastElement hold a written position; pktFinishLevelOutput may clear it
  // so the next plunge starts from clearance.
  int lastValid = 0;
  Vec2d last{0, 0};          // kernel coordinates
  PktElement lastElement{};  // kernel coordinates
  double currentHeight = 0.0;
  int plungeCount = 0;
  // Elements go into st.ramp instead of being written until the ramp can be made.
  int rampActive = 0;
  std::vector<PktElement> ramp;  // output coordinates
  // The last "pocket" label state sent, so pktSetPocketLabel writes only changes.
  int pocketLabel = 0;
  std::vector<PktElement> labelPieces;  // output coordinates
  // While set, collect mode drops elements instead of storing them.
  int approachWriting = 0;
  // Owned list, freed by pktDeferredFree; holds kernel coordinates.
  PktDeferredList* deferred = nullptr;
  std::vector<PktElement> blendLink;  // the elements of a blend link (kernel coordinates)
};

MoveState st;

// Kernel units per output unit: output coordinates times this give kernel coordinates.
double scale() { return pktWorkScale; }

PktElement toOutput(const PktElement& e) {
  PktElement o = e;
  pktUnscaleElements(&o, 1);
  return o;
}

Vec2d lastOutput() { return Vec2d{st.last.x / scale(), st.last.y / scale()}; }

double toolRadiusOut() { return pktKernelSettings.toolRadius / scale(); }
double ratio() { return pktKernelSettings.stepoverRatio; }
double offset() { return pktToolReferenceOffset(pktCycle); }
double levelTop() { return pktLevelTop; }
// Uses the depth's magnitude, so its sign does not matter.
double levelBottom() { return pktLevelTop - std::fabs(pktLevelDepth); }

// How far above the level's top a plunge starts: a tenth of the infeed
// depth, or of the level's own depth when one level spans the whole range
// (a tenth of the stand-in depth would start it metres above the part).
double plungeLead() {
  const double step = pktSettings.infeedDepth >= kPktWholeRangeInfeed ? std::fabs(pktLevelDepth)
                                                                      : pktSettings.infeedDepth;
  return kPlungeLead * step;
}

// With stock active or cycle 1001, only gaps within pktTolerance are linked.
bool tightLinks() {
  return pktStockActive || (pktCycle != nullptr && pktCycle->cycleNumber == kProfileCycleNumber);
}
// Gaps above this force a plunge in pktEmitFeedElement: 2·r·min(ratio, 0.5) + tolerance, so radius
// 5 and ratio 0.8 give 5 + tolerance.
double linkLimit() {
  if (tightLinks()) return pktTolerance;
  return 2.0 * toolRadiusOut() * std::min(ratio(), kLinkRatioCap) + pktTolerance;
}
double shortLinkLimit() {
  if (tightLinks()) return pktTolerance;
  return kShortLinkFactor * toolRadiusOut() * std::min(ratio(), kLinkRatioCap) + pktTolerance;
}

void feedAlias(const char* name) {
  outSendArg(pktCycle, "aliasUse", name);
  outSendArg(pktCycle, "tr", name);
}

// The feed is sent as a factor of the plane feed (reduced 300, plane 1000 give "FX*" followed by
// 0.3 as numFormat writes it); skipped when the reduced feed is within tolerance or the plane feed
// is not positive, which also keeps the division defined.
void reducedFeedAlias() {
  const PktSettings& s = pktSettings;
  if (s.reducedFeedrate <= pktTolerance || s.planeFeedrate <= 0.0) return;
  outSendArg(pktCycle, "aliasUse", "reducedFeedrate");
  outSendArg(pktCycle, "tr", ("FX*" + pktNumText(s.reducedFeedrate / s.planeFeedrate)).c_str());
}

// Keeps currentHeight equal to the written height; direct outRapidZ calls elsewhere set
// currentHeight themselves.
void rapidZ(double z) {
  outRapidZ(pktCycle, z);
  st.currentHeight = z;
}

// Writes the element as a move and makes it the last one.
void writeElement(const PktElement& e) {
  // e is in output coordinates; arcs are written with 1 for clockwise (direction < 0) and p0 as
  // centre.
  const Vec2d t = pktEndOf(&e);
  if (pktIsArc(&e)) {
    outArcXY(pktCycle, e.direction < 0 ? 1 : 0, t.x, t.y, e.p0.x, e.p0.y);
  } else {
    outLineXY(pktCycle, t.x, t.y);
  }
  // The last point and element are kept in kernel coordinates (points and radius scaled), where
  // tangents, blend links and ramp link checks use them.
  st.last = Vec2d{t.x * scale(), t.y * scale()};
  st.lastElement = e;
  for (Vec2d* p : {&st.lastElement.p0, &st.lastElement.p1, &st.lastElement.p2}) {
    p->x *= scale();
    p->y *= scale();
  }
  st.lastElement.radius *= scale();
  st.lastValid = 1;
}

// The smooth link from the end of the last element (its end tangent) to the
// start of next (output coordinates, its start tangent), with the radius
// (kernel unit): built in kernel coordinates, where the tests against the
// input contours run, and written as lines and arcs.  When no link can be
// built, the straight line to next's start.
void outputBlendLink(const PktElement& next, double radius) {
  PktElement e = next;
  // Scaled into kernel coordinates to match st.lastElement and the tangent link.
  pktScaleElement(&e);
  const Vec2d from = pktEndOf(&st.lastElement);
  const Vec2d to = pktStartOf(&e);
  Vec2d t0{}, t1{};
  int n = -1;
  std::vector<PktElement>& link = st.blendLink;
  // Both end tangents must be available; otherwise n stays -1 and the straight line is written.
  if (pktElementTangent(&st.lastElement, &t0, kPktEnd) != 0 &&
      pktElementTangent(&e, &t1, kPktStart) != 0) {
    try {
      // An allocation failure for the 50000-element buffer falls back to the straight line like
      // any failed link.
      link.resize(kBlendLinkElements);
      n = pktTangentLink(&from, &t0, &to, &t1, radius, link.data(), kBlendLinkElements);
    } catch (const std::bad_alloc&) {
      n = -1;
    }
  }
  if (n < 0) {
    const Vec2d s = pktStartOf(&next);
    outLineXY(pktCycle, s.x, s.y);
    return;
  }
  // The link is written in output units; st.last is left for the following writeElement of next,
  // whose start the link reaches.
  pktUnscaleElements(link.data(), n);
  for (int k = 0; k < n; ++k) {
    const PktElement& l = link[static_cast<std::size_t>(k)];
    const Vec2d t = pktEndOf(&l);
    if (pktIsArc(&l)) {
      outArcXY(pktCycle, l.direction < 0 ? 1 : 0, t.x, t.y, l.p0.x, l.p0.y);
    } else {
      outLineXY(pktCycle, t.x, t.y);
    }
  }
}

// The element counts as on the pocket contour when both its ends lie within 1e-5 of one single
// label piece; pktSetPocketLabel sends the label only on change.
void updatePocketLabel(const PktElement& e) {
  const Vec2d s = pktStartOf(&e);
  const Vec2d t = pktEndOf(&e);
  int on = 0;
  for (const PktElement& piece : st.labelPieces) {
    if (pktPointElementDistance(&s, &piece, nullptr) <= kLabelTolerance &&
        pktPointElementDistance(&t, &piece, nullptr) <= kLabelTolerance) {
      on = 1;
      break;
    }
  }
  pktSetPocketLabel(on);
}

// The "start" label of a plunge at the start of e.
const char* plungeLabel(const PktElement& e) {
  // The first matching case wins: stock side, evaluateRest, cycle 1001 (drill for the level's
  // first plunge, then plunge), cycle 1002, no stockOutin, negative tag, then a start at an end of
  // a collected element.
  if (pktStockActive) return pktSettings.orientation > 0 ? "left" : "right";
  if (pktSettings.evaluateRest) return "plunge";
  const int number = pktCycle != nullptr ? pktCycle->cycleNumber : 0;
  if (number == kProfileCycleNumber) return st.plungeCount == 0 ? "drill" : "plunge";
  if (number == kCycleNumber1002) return "plunge";
  if (!pktSwitches.stockOutin) return "drill";
  if (e.tag < 0) return "plunge";
  const Vec2d s = pktStartOf(&e);
  if (st.deferred != nullptr) {
    // Scaled to kernel coordinates, in which the deferred list stores its elements.
    const Vec2d k{s.x * scale(), s.y * scale()};
    if (pktDeferredHasEnd(st.deferred, &k)) return pktSettings.orientation > 0 ? "left" : "right";
  }
  return "drill";
}

// The brackets and labels that open a cut after the tool went down.
void openCut(const PktElement& e) {
  // plungeLabel reads plungeCount before it is counted up, which makes cycle 1001's first plunge
  // of a level "drill".
  outSendVariable(pktCycle, "start", plungeLabel(e));
  ++st.plungeCount;
  outSendVariable(pktCycle, "surface", pktNumText(levelTop()).c_str());
  outSendVariable(pktCycle, "depth", pktNumText(pktLevelDepth).c_str());
  if (pktPartNumber >= 0) outPartBegin(pktCycle, pktPartNumber, nullptr, nullptr);
  if (pktSettings.cutterCompensation) pktSendCutterSide();
  outContourBegin(pktCycle, nullptr, nullptr, nullptr);
}

// Leaves the open cut: compensation off, contour and part closed.
void closeCut() {
  if (pktSettings.cutterCompensation) pktSendCutterOff();
  outContourEnd(pktCycle);
  if (pktPartNumber >= 0) outPartEnd(pktCycle, pktPartNumber, nullptr, nullptr);
}

void plungeTo(const PktElement& e) {
  const PktSettings& s = pktSettings;
  const Vec2d start = pktStartOf(&e);
  // An open cut is closed, the part number advanced and the tool retracted before moving to the
  // new start.
  if (!st.pocketClosed) {
    closeCut();
    pktNextPartNumber();
    rapidZ(s.retractPlane + offset());
  }
  pktPlungeNeeded = 0;
  if (s.cutterCompensation) pktSendCutterDirection(&e);
  // Rapid when each plane retracts or when no cut was open on entry; otherwise a feed line to the
  // start.
  if (s.retractEachPlane || st.pocketClosed) {
    outRapidXY(pktCycle, start.x, start.y);
  } else {
    outLineXY(pktCycle, start.x, start.y);
  }
  if (st.firstRetract) {
    rapidZ(s.retractPlane + offset());
    st.firstRetract = 0;
  }
  st.pocketClosed = 0;
  const bool helical = s.plungeType == kPktPlungeHelical;
  const double lead = plungeLead();
  const double clearance = levelTop() + s.clearanceDistance;
  // The tool goes down to clearance only when no position is known or it is above clearance; a
  // helix starts its lead higher, though currentHeight records the clearance.
  if (!st.lastValid || clearance < st.currentHeight) {
    outRapidZ(pktCycle, clearance + (helical ? lead : 0.0));
    st.currentHeight = clearance;
  }
  if (s.plungeType == kPktPlungeStraight) feedAlias("FZ");
  bool helixWritten = false;
  if (helical) {
    std::vector<PktHelixPoint> points;
    // The helix top lies the lead plus the ramp clearance above the level's top, and it turns
    // against the orientation setting.
    const double top = lead + pktParamSwitches.rampAddClearance + levelTop();
    if (pktHelixPoints(&start, s.helixRadius, pktAngleResolutionRad(), pktPlungeAngleRad(),
                       -s.orientation, top, levelBottom(), &points)) {
      pktWriteHelix(points);
      helixWritten = true;
    }
  }
  // Without a helix (not helical, or pktHelixPoints refused) the plunge is a straight feed to the
  // level's bottom.
  if (!helixWritten) outLineZ(pktCycle, levelBottom());
  st.currentHeight = levelBottom();
  feedAlias("FX");
  openCut(e);
}

double moveOutputPolylineLength(const std::vector<Vec2d>& pts) {
  double w = 0.0;
  for (std::size_t i = 1; i < pts.size(); ++i) w += pktPointDistance(&pts[i - 1], &pts[i]);
  return w;
}

// The ramp's points along the buffered elements, at most kRampMaxPoints:
// the ramp needs only its length, so sampling stops at the cap.
std::vector<Vec2d> rampPoints(double step) {
  std::vector<Vec2d> pts;
  pts.push_back(pktStartOf(&st.ramp.front()));
  for (const PktElement& e : st.ramp) {
    if (pts.size() >= kRampMaxPoints) break;
    if (pktIsArc(&e)) {
      if (e.radius < kRampMinArcRadius) continue;
      // The sweep is signed; the samples step along the arc's own direction.
      const double sweep = std::fabs(pktArcSweep(&e));
      const double a0 = std::atan2(e.p1.y - e.p0.y, e.p1.x - e.p0.x);
      const double dir = e.direction < 0 ? -1.0 : 1.0;
      for (double swept = step; swept < sweep - kRampSweepSlack && pts.size() < kRampMaxPoints;
           swept += step) {
        const double a = a0 + dir * swept;
        pts.push_back(Vec2d{e.p0.x + e.radius * std::cos(a), e.p0.y + e.radius * std::sin(a)});
      }
    }
    if (pts.size() < kRampMaxPoints) pts.push_back(pktEndOf(&e));
  }
  return pts;
}

// Runs along pts from index 0 (forward) or back, for length at most left,
// writing each point at its height; returns the length run.
double rampRun(const std::vector<Vec2d>& pts, bool forward, double left, double* s, double top,
               double bottom, double slope) {
  const int n = static_cast<int>(pts.size());
  double run = 0.0;
  for (int k = 1; k < n && run < left; ++k) {
    const Vec2d& a = forward ? pts[k - 1] : pts[n - k];
    const Vec2d& b = forward ? pts[k] : pts[n - k - 1];
    const double d = pktPointDistance(&a, &b);
    const double take = std::min(d, left - run);
    const double f = d > 0.0 ? take / d : 1.0;
    const Vec2d p{a.x + (b.x - a.x) * f, a.y + (b.y - a.y) * f};
    run += take;
    *s += take;
    outLineXYZ(pktCycle, p.x, p.y, std::max(bottom, top - *s * slope));
  }
  return run;
}

// Writes the buffered elements through the feed output with a plunge of
// their own; used when no ramp can be made.
void emitRampBufferPlunging() {
  // Moved out so st.ramp is empty afterwards; the first element plunges, later ones only when
  // their gap exceeds the link limits.
  std::vector<PktElement> buffer;
  buffer.swap(st.ramp);
  pktPlungeNeeded = 1;
  for (const PktElement& e : buffer) pktEmitFeedElement(&e);
}

// Returns 1 when the ramp was written, -1 when there is none.
int rampPlunge() {
  // 0 in collect mode or with an empty buffer, which writeRamp treats as done.
  if (pktCollectMode || st.ramp.empty()) return 0;
  const PktSettings& s = pktSettings;
  double top = levelTop();
  const double bottom = levelBottom();
  double drop = top - bottom;
  const double lead = plungeLead() + pktParamSwitches.rampAddClearance;
  // Without a known position or when each plane retracts, the ramp begins the lead above the top.
  if (!st.lastValid || s.retractEachPlane) {
    top += lead;
    drop += lead;
  }
  const double angle = pktPlungeAngleRad();
  const double step = pktAngleResolutionRad();
  // A zero drop, angle resolution or plunge angle gives no ramp.
  if (drop < kLengthTol || step < kLengthTol || angle < kLengthTol) return -1;
  const std::vector<Vec2d> pts = rampPoints(step);
  const double w = moveOutputPolylineLength(pts);
  // A path without length holds no ramp.
  if (w < kRampMinLength) return -1;

  const Vec2d first = pts.front();
  // A start farther than 2·r·ratio (ratio not capped) from the last point, or retracting each
  // plane, closes the open cut and lifts the tool first.
  const double reach = 2.0 * toolRadiusOut() * ratio() + pktTolerance;
  if (st.lastValid) {
    const Vec2d last = lastOutput();
    if (pktPointDistance(&first, &last) >= reach || s.retractEachPlane) {
      if (!st.pocketClosed) closeCut();
      if (s.retractEachPlane) {
        rapidZ(s.retractPlane + offset());
      } else {
        rapidZ(st.currentHeight + s.clearanceDistance);
      }
    }
  }
  st.pocketClosed = 0;
  if (!st.lastValid || s.retractEachPlane ||
      s.clearanceDistance - pktTolerance < st.currentHeight) {
    outRapidXY(pktCycle, first.x, first.y);
  } else {
    outLineXY(pktCycle, first.x, first.y);
  }
  if (st.firstRetract) {
    rapidZ(s.retractPlane + offset());
    st.firstRetract = 0;
  }
  if (!st.lastValid || levelTop() + s.clearanceDistance < st.currentHeight) {
    rapidZ(levelTop() + s.clearanceDistance + plungeLead());
  }
  reducedFeedAlias();
  const double slope = std::tan(angle);
  // The ramp zigzags along the path, and half is the horizontal run for half the drop. Drop 2 with
  // tan(angle) 0.1 gives half 10; a path of w = 3 gives 3 full forward-and-back rounds (18) and
  // rest 1, run forward and back (2), 20 in all, for 20·0.1 = 2.
  const double half = drop / slope / 2.0;
  const int rounds = static_cast<int>(half / w);
  outLineXYZ(pktCycle, first.x, first.y, top);
  double run = 0.0;
  for (int k = 0; k < rounds; ++k) {
    rampRun(pts, true, w, &run, top, bottom, slope);
    rampRun(pts, false, w, &run, top, bottom, slope);
  }
  const double rest = half - rounds * w;
  if (rest > 0.0) {
    // Forward to the cut point and back to the start.
    std::vector<Vec2d> cut{pts.front()};
    double along = 0.0;
    for (std::size_t k = 1; k < pts.size() && along < rest; ++k) {
      const double d = pktPointDistance(&pts[k - 1], &pts[k]);
      const double take = std::min(d, rest - along);
      const double f = d > 0.0 ? take / d : 1.0;
      cut.push_back(Vec2d{pts[k - 1].x + (pts[k].x - pts[k - 1].x) * f,
                          pts[k - 1].y + (pts[k].y - pts[k - 1].y) * f});
      along += take;
    }
    rampRun(cut, true, rest, &run, top, bottom, slope);
    rampRun(cut, false, rest, &run, top, bottom, slope);
  }
  feedAlias("FX");
  st.currentHeight = bottom;
  pktPlungeNeeded = 0;
  // The ramp opens the cut as a plunge does, and leaves the tool at the
  // path's start: its elements follow without a link or another plunge.
  openCut(st.ramp.front());
  // The ramp ends at the path's start, so the first buffered element has no gap and, with the
  // plunge flag cleared, follows directly.
  st.last = Vec2d{first.x * scale(), first.y * scale()};
  st.lastValid = 1;
  std::vector<PktElement> buffer;
  buffer.swap(st.ramp);
  for (const PktElement& e : buffer) pktEmitFeedElement(&e);
  return 1;
}

// -2 when e starts too far from the buffer's end, -1 when the buffer is
// full, 1 when e was taken.
int rampAppend(const PktElement& e) {
  if (!st.ramp.empty()) {
    const Vec2d end = pktEndOf(&st.ramp.back());
    const Vec2d start = pktStartOf(&e);
    const double gap = pktPointDistance(&end, &start);
    // A gap beyond 2·r·ratio + tolerance is too far to be part of one ramp; a smaller gap above
    // tolerance is bridged by a line carrying e's tag, which needs room for two elements.
    if (gap > 2.0 * toolRadiusOut() * ratio() + pktTolerance) return -2;
    if (gap > pktTolerance) {
      if (st.ramp.size() + 2 > kRampMaxElements) return -1;
      PktElement link{};
      link.type = kPktLine;
      link.tag = e.tag;
      link.p0 = end;
      link.p1 = start;
      st.ramp.push_back(link);
    }
  }
  if (st.ramp.size() >= kRampMaxElements) return -1;
  st.ramp.push_back(e);
  return 1;
}

// Writes the ramp, or, without one, plunges straight before its elements.
void writeRamp() {
  if (rampPlunge() < 0) emitRampBufferPlunging();
}

}  // namespace

void pktResetMoveOutput() {
  // The deferred list is freed before st is replaced, which would otherwise drop its pointer.
  pktDeferredFree(st.deferred);
  st = MoveState{};
  pktPlungeNeeded = 0;
}

void pktMoveOutputLevelStart() {
  const PktPhaseScope phase(kPktPhaseOutput);
  st.plungeCount = 0;
  // Each level's first element plunges.
  pktPlungeNeeded = 1;
}

int pktPlungeCount() { return st.plungeCount; }
int pktLastPointValid() { return st.lastValid; }
Vec2d pktLastPoint() { return st.last; }
double pktCurrentHeight() { return st.currentHeight; }

int pktEmitElement(const PktElement* element) {
  const PktPhaseScope phase(kPktPhaseOutput);
  const PktSettings& s = pktSettings;
  if (pktCollectMode) {
    // Collect mode stores each element with the current plunge flag, then clears the flag, which
    // then only marks the first element after a plunge request; while approachWriting is set
    // elements are dropped.
    if (st.approachWriting) return 1;
    if (pktDeferredAppend(st.deferred, element, pktPlungeNeeded) < 0) {
      pktKernelError(kPktCodeNoMemory);
      return -1;
    }
    pktPlungeNeeded = 0;
    return 1;
  }
  // Under stockOutin the elements written are also recorded in the deferred list, where
  // plungeLabel looks up the ends of earlier cuts.
  if (pktSwitches.stockOutin && st.deferred != nullptr &&
      pktDeferredAppend(st.deferred, element, pktPlungeNeeded) < 0) {
    pktKernelError(kPktCodeNoMemory);
    return -1;
  }
  const PktElement e = toOutput(*element);
  if (st.rampActive) {
    const int taken = rampAppend(e);
    if (taken == 1) return 1;
    // Not taken: the buffered ramp is written first. Too far (-2) starts a new ramp buffer with e;
    // full (-1) writes e normally with no plunge pending.
    writeRamp();
    if (taken == -2) {
      pktPlungeNeeded = 1;
      st.rampActive = 1;
      st.ramp.assign(1, e);
      return 1;
    }
    pktPlungeNeeded = 0;
    st.rampActive = 0;
  } else if (pktPlungeNeeded && s.plungeType == kPktPlungeRamp) {
    st.rampActive = 1;
    st.ramp.assign(1, e);
    return 1;
  }
  if (pktPlungeNeeded) {
    // For stock only, a leaving move from the last element is written before the new plunge.
    if (pktStockOnly && s.leavingType != 0 && st.lastValid) {
      PktElement leave;
      const PktElement last = toOutput(st.lastElement);
      if (pktLeaveMove(&last, s.orientation, s.leavingType, s.leavingLength, &leave)) {
        writeElement(leave);
      }
    }
    if (s.approachType != 0) {
      PktElement approach;
      if (pktApproachElement(&e, s.orientation, s.approachType, s.approachLength, &approach)) {
        // The approach goes through the feed output while the plunge is still pending, so the
        // plunge lands at the approach's start and e follows it.
        pktEmitFeedElement(&approach);
      }
    }
  }
  return pktEmitFeedElement(&e);
}

int pktEmitFeedElement(const PktElement* element) {
  PktElement e = *element;
  if (pktSwitches.pocketContour) updatePocketLabel(e);
  const Vec2d s = pktStartOf(&e);
  const Vec2d t = pktEndOf(&e);
  if (pktIsArc(&e)) {
    const double chord = pktPointDistance(&s, &t);
    // The dropping threshold is 0.005 kernel units (divided into output units); the rebuild
    // threshold is 0.05 output units. A dropped arc only moves st.last to its end, leaving
    // lastElement unchanged.
    if (chord < kDroppedArcChord / scale()) {
      st.last = Vec2d{t.x * scale(), t.y * scale()};
      return 0;
    }
    if (chord < kRebuiltArcChord) pktArcCentreFromChord(&e);
  }
  double gap = 0.0;
  if (st.lastValid) {
    const Vec2d last = lastOutput();
    gap = pktPointDistance(&last, &s);
  }
  // A gap beyond the link limit forces a plunge even when none was requested.
  if (!pktPlungeNeeded && st.lastValid && gap > linkLimit()) pktPlungeNeeded = 1;
  // A pending plunge is replaced by a link when a cut is open and the gap is between tolerance and
  // the short link limit; a zero blend radius gives a straight line.
  if (pktPlungeNeeded && !st.pocketClosed && st.lastValid && gap > pktTolerance &&
      gap < shortLinkLimit()) {
    if (geoAlmostEqual(pktSwitches.blendRadius, 0.0) != 0) {
      outLineXY(pktCycle, s.x, s.y);
    } else {
      outputBlendLink(e, pktSwitches.blendRadius);
    }
    pktPlungeNeeded = 0;
  }
  if (pktPlungeNeeded) plungeTo(e);
  writeElement(e);
  return 1;
}

void pktFlushRamp() {
  const PktPhaseScope phase(kPktPhaseOutput);
  // Nothing is buffered in collect mode, and an inactive ramp holds nothing.
  if (pktCollectMode || !st.rampActive) return;
  writeRamp();
  pktPlungeNeeded = 0;
  st.rampActive = 0;
}

void pktFinishLevelOutput() {
  const PktPhaseScope phase(kPktPhaseOutput);
  if (pktCollectMode) return;
  const PktSettings& s = pktSettings;
  pktFlushRamp();
  if (!st.pocketClosed) {
    if (s.leavingType != 0 && st.lastValid) {
      PktElement leave;
      const PktElement last = toOutput(st.lastElement);
      if (pktLeaveMove(&last, s.orientation, s.leavingType, s.leavingLength, &leave) &&
          pktElementLength(&leave) > pktTolerance) {
        pktEmitFeedElement(&leave);
      }
      // The position is forgotten, so the next plunge starts from clearance, except for ramp
      // plunges without per-plane retracts, which may link from it.
      if (s.plungeType != kPktPlungeRamp || s.retractEachPlane) st.lastValid = 0;
    }
    closeCut();
    if (pktPartNumber >= 0) ++pktPartNumber;
  }
  KernelSettings& k = pktKernelSettings;
  // After the last level or with per-plane retracts the tool retracts, and the start point returns
  // to the settings' state.
  if (pktLevelsLeft == 0 || s.retractEachPlane) {
    if (!st.pocketClosed) rapidZ(s.retractPlane + offset());
    k.startGiven = s.startGiven;
    k.startRingKnown = s.startGiven;
  } else if (s.plungeAtLastPosition) {
    // The next level's approach starts at the last point, in kernel coordinates as
    // pktOutputDeferred reads them.
    k.startX = st.last.x;
    k.startY = st.last.y;
    k.startGiven = 1;
    k.startRingKnown = 1;
  } else if (!st.pocketClosed) {
    rapidZ(st.currentHeight + s.clearanceDistance);
  }
  st.pocketClosed = 1;
  // The frame is switched off once, after the last level, and then cleared.
  if (pktLevelsLeft == 0 && !s.frame.empty()) {
    if (s.frameOff) outSendArg(pktCycle, "tr", "frameOff");
    pktSettings.frame.clear();
  }
}

// point is in kernel coordinates. Any move beyond tolerance asks for a plunge; within 2·r·ratio of
// the last point with a cut open, a feed line links instead, otherwise the next element starts a
// ramp buffer. The plunge flag is cleared either way.
void pktRampLinkCheck(const Vec2d* point) {
  const PktPhaseScope phase(kPktPhaseOutput);
  if (pktSettings.plungeType != kPktPlungeRamp || pktCollectMode) return;
  if (st.lastValid && pktPointDistance(point, &st.last) > pktTolerance) pktPlungeNeeded = 1;
  if (!pktPlungeNeeded) return;
  const double reach = 2.0 * pktKernelSettings.toolRadius * ratio() + pktTolerance;
  if (st.lastValid && !st.pocketClosed && pktPointDistance(point, &st.last) <= reach) {
    pktPlungeNeeded = 0;
    outLineXY(pktCycle, point->x / scale(), point->y / scale());
  }
  if (pktPlungeNeeded) st.rampActive = 1;
  pktPlungeNeeded = 0;
}

void pktSetPocketLabel(int on) {
  // Normalised to 0 or 1 so any nonzero value counts as on.
  on = on != 0;
  if (on == st.pocketLabel) return;
  st.pocketLabel = on;
  outSendVariable(pktCycle, "pocket", on ? "start" : "end");
}

void pktSendInfeedLabel(int start) {
  const PktPhaseScope phase(kPktPhaseOutput);
  if (!pktParamSwitches.triggerInfeed) return;
  outSendVariable(pktCycle, "infeed", start ? "start" : "end");
}

void pktSendFullLabel(int start) { outSendVariable(pktCycle, "full", start ? "start" : "end"); }

void pktSendRingEndLabel(int ring) {
  const PktPhaseScope phase(kPktPhaseOutput);
  // Only ring 0, and only when inside is forced, sends the end label.
  if (ring == 0 && pktForceInside) outSendVariable(pktCycle, "end", "0");
}

// Label pieces are the Main list's elements with non-negative tags, in output coordinates;
// contours that cannot be read are skipped.
void pktBuildLabelPieces() {
  st.labelPieces.clear();
  const int count = pktListCount(PktList::Main);
  for (int i = 0; i < count; ++i) {
    PktContour header;
    if (pktListGetHeader(PktList::Main, &header, i) < 0) continue;
    std::vector<PktElement> elements(static_cast<std::size_t>(header.elementCount));
    if (pktListGet(PktList::Main, elements.data(), header.elementCount, &header, i) < 0) continue;
    for (const PktElement& e : elements) {
      if (e.tag >= 0) st.labelPieces.push_back(toOutput(e));
    }
  }
}

void pktFreeLabelPieces() {
  st.labelPieces.clear();
  pktSetPocketLabel(0);
}

int pktApproachElement(const PktElement* element, int orientation, int type, double length,
                       PktElement* out) {
  // Types 1 and 2 are lines ending at the start s: 1 from l along the left normal of the tangent t
  // times the orientation, 2 from l back along t. Types 3 and 4 are arcs of radius |l| ending at s
  // about a centre l along that normal. With s (0,0), t (1,0), orientation 1, l 2: centre (0,2);
  // type 3 starts at (-2,2), a quarter turn; type 4 starts at (0,4), a half turn.
  if (type < 1 || type > 4) return 0;
  Vec2d t;
  if (!pktElementTangent(element, &t, 1)) return 0;
  const Vec2d s = pktStartOf(element);
  const double o = orientation < 0 ? -1.0 : 1.0;
  const Vec2d n{-t.y, t.x};
  const double l = length;
  PktElement a{};
  a.tag = element->tag;
  if (type == 1 || type == 2) {
    a.type = kPktLine;
    a.p0 = type == 1 ? Vec2d{s.x + o * l * n.x, s.y + o * l * n.y}
                     : Vec2d{s.x - l * t.x, s.y - l * t.y};
    a.p1 = s;
  } else {
    a.type = kPktArc;
    a.p0 = Vec2d{s.x + o * l * n.x, s.y + o * l * n.y};
    a.p1 = type == 3 ? Vec2d{a.p0.x - l * t.x, a.p0.y - l * t.y}
                     : Vec2d{s.x + 2.0 * o * l * n.x, s.y + 2.0 * o * l * n.y};
    a.p2 = s;
    a.radius = std::fabs(l);
    a.direction = orientation < 0 ? -1 : 1;
  }
  *out = a;
  return 1;
}

int pktLeaveMove(const PktElement* element, int orientation, int type, double length,
                 PktElement* out) {
  PktElement leave;
  if (!pktLeavingElement(type, length, orientation, &leave, element)) return 0;
  // The first allowance, converted to output units, or 0 without one.
  double allowance = pktContourAllowance != nullptr ? pktContourAllowance[0] : 0.0;
  pktUnscaleValue(&allowance);
  const double reach = allowance + toolRadiusOut() - pktTolerance;
  const int count = pktListCount(PktList::Input);
  std::vector<std::vector<PktElement>> contours;
  for (int i = 0; i < count; ++i) {
    PktContour header;
    if (pktListGetHeader(PktList::Input, &header, i) < 0) continue;
    std::vector<PktElement> elements(static_cast<std::size_t>(header.elementCount));
    if (pktListGet(PktList::Input, elements.data(), header.elementCount, &header, i) < 0) continue;
    // The input contours are read and unscaled once, before the rounds.
    pktUnscaleElements(elements.data(), header.elementCount);
    contours.push_back(std::move(elements));
  }
  // Each round checks the leaving move against every input contour: its end circle of radius
  // allowance + tool radius − tolerance, the contour's first point, and the chord from start to
  // end. On a hit its end moves to the point mid from pktElementPoint; after 10 rounds the move is
  // kept as it is.
  for (int round = 0; round < kLeaveRounds; ++round) {
    const Vec2d end = pktEndOf(&leave);
    PktElement circle{};
    circle.type = kPktArc;
    circle.p0 = end;
    circle.radius = reach;
    circle.direction = 1;
    PktElement chord{};
    chord.type = kPktLine;
    chord.p0 = pktStartOf(&leave);
    chord.p1 = end;
    bool hits = false;
    for (const std::vector<PktElement>& c : contours) {
      if (c.empty()) continue;
      const int n = static_cast<int>(c.size());
      const Vec2d first = pktStartOf(&c[0]);
      if (pktCircleCrossesContour(&circle, c.data(), n) > 0 ||
          pktPointDistance(&first, &end) < reach ||
          pktSegmentCrossesContour(&chord, c.data(), n) > 0) {
        hits = true;
        break;
      }
    }
    if (!hits) break;
    Vec2d mid;
    if (!pktElementPoint(&leave, &mid, 3)) break;
    pktSetElementEnd(&leave, &mid, 2);
  }
  *out = leave;
  return 1;
}

bool pktHelixPoints(const Vec2d* point, double r, double a, double b, int d, double z1, double z0,
                    std::vector<PktHelixPoint>* out) {
  out->clear();
  const double height = z1 - z0;
  if (std::fabs(height) < kLengthTol || std::fabs(r) < kLengthTol || std::fabs(a) < kLengthTol) {
    return false;
  }
  // The rise per step is tan(b) times the chord of the step angle a: r 2 and a 0.2 give a chord of
  // about 0.3993, and tan(b) 0.1 then gives a rise of about 0.0399.
  const double rise = std::tan(b) * 2.0 * r * std::sin(a / 2.0);
  // A flat helix never climbs: no helix, a straight plunge instead.
  if (!(rise >= kHelixMinRise)) return false;
  if (pktHelixClearOfInput(point, r, z0) != 1) return false;
  const double steps = height / rise;
  if (!(steps < static_cast<double>(kPktMaxElements))) return false;
  // Ten points to spare above the step count; more points abandon the helix.
  const std::size_t capacity = static_cast<std::size_t>(steps) + kHelixSpare;
  const double turn = (d < 0 ? -1.0 : 1.0) * a;
  const double c = std::cos(turn);
  const double s = std::sin(turn);
  Vec2d v{r, 0.0};
  double z = z0;
  // The points are built upwards from z0: the centre, the point at angle 0, each following point
  // turned by ±a and raised by the rise (capped at z1), and finally the centre at z1.
  out->push_back({point->x, point->y, z0});
  out->push_back({point->x + v.x, point->y + v.y, z0});
  while (z < z1 - kLengthTol) {
    v = Vec2d{v.x * c - v.y * s, v.x * s + v.y * c};
    z = std::min(z + rise, z1);
    out->push_back({point->x + v.x, point->y + v.y, z});
    if (out->size() > capacity) {
      out->clear();
      return false;
    }
  }
  out->push_back({point->x, point->y, z1});
  return true;
}

void pktWriteHelix(const std::vector<PktHelixPoint>& points) {
  reducedFeedAlias();
  // Written in reverse, so the motion runs from the centre at the top down to the centre at z0.
  for (auto p = points.rbegin(); p != points.rend(); ++p) outLineXYZ(pktCycle, p->x, p->y, p->z);
}

PktDeferredList* pktDeferredNew(int blockSize) {
  PktDeferredList* list = new (std::nothrow) PktDeferredList;
  if (list == nullptr) return nullptr;
  // A block size below 1 is taken as 1.
  list->blockSize = std::max(1, blockSize);
  try {
    list->entries.reserve(static_cast<std::size_t>(list->blockSize));
  } catch (const std::bad_alloc&) {
    delete list;
    return nullptr;
  }
  return list;
}

int pktDeferredAppend(PktDeferredList* list, const PktElement* element, int plungeNeeded) {
  if (list == nullptr) return -1;
  try {
    // Capacity grows by one block when full; an allocation failure leaves the list as it was and
    // gives -1, as a null list does.
    if (list->entries.size() == list->entries.capacity()) {
      list->entries.reserve(list->entries.size() + static_cast<std::size_t>(list->blockSize));
    }
    list->entries.push_back({*element, plungeNeeded});
  } catch (const std::bad_alloc&) {
    return -1;
  }
  return 1;
}

void pktDeferredReverse(PktDeferredList* list) {
  if (list == nullptr) return;
  // Reversing both the order and each element makes the list run backwards along the same path.
  std::reverse(list->entries.begin(), list->entries.end());
  for (PktDeferredList::Entry& entry : list->entries) pktReverseContour(&entry.element, 1);
}

void pktDeferredFree(PktDeferredList* list) {
  // Clears st.deferred when it points at the freed list.
  if (st.deferred == list) st.deferred = nullptr;
  delete list;
}

// point must be in the entries' coordinates (kernel coordinates for the list that plungeLabel
// passes).
int pktDeferredHasEnd(const PktDeferredList* list, const Vec2d* point) {
  if (list == nullptr) return 0;
  for (const PktDeferredList::Entry& entry : list->entries) {
    const Vec2d s = pktStartOf(&entry.element);
    const Vec2d t = pktEndOf(&entry.element);
    if (pktPointDistance(&s, point) <= pktTolerance ||
        pktPointDistance(&t, point) <= pktTolerance) {
      return 1;
    }
  }
  return 0;
}

PktDeferredList* pktDeferred() { return st.deferred; }
void pktSetDeferred(PktDeferredList* list) { st.deferred = list; }

int pktStartRingCollect() {
  pktCollectMode = 1;
  // An existing list is kept; only a missing one is created.
  if (st.deferred == nullptr) st.deferred = pktDeferredNew(kDeferredBlock);
  if (st.deferred == nullptr) {
    // Without a list, collect mode is switched back off.
    pktCollectMode = 0;
    return -1;
  }
  return 1;
}

void pktSetApproachWriting(int on) { st.approachWriting = on; }
