// The pocket cycle's move output: turns the stream of cutting elements that
// a level's strategy produces (kernel coordinates, multiplied by the
// working scale) into moves, plunges, labels and contour and part brackets
// on pktCycle.  For every element it decides whether the tool goes on
// cutting from where it stands or lifts and plunges again (straight,
// helical, or as a ramp along the path).  In collect mode the elements are
// held back in a deferred list and written backwards at the level's end.
//
// Heights: the level's top and bottom (pktLevelTop, pktLevelTop -
// |pktLevelDepth|) already hold the tool reference offset, which the
// contours' z ranges carry; only the retract plane gets it added.  A
// straight plunge and a helix therefore end at one height.
//
// Process-wide state, reset per run (pktResetMoveOutput) and per level as
// stated below.  Cycle thread only.
#pragma once

#include <vector>

#include "cycles/pocket/contours/pocket_records.h"

// 1: the next cut starts with a lift, a move to its start and a plunge.
extern int pktPlungeNeeded;

// The start of a run: the pocket closed, the first retract pending, no last
// point, no ramp, no labels, nothing deferred.
void pktResetMoveOutput();
// The start of a level's output: plunge count 0, plunge needed.
void pktMoveOutputLevelStart();
// The number of plunges written since the level started.
int pktPlungeCount();
// 1 while the last point of a cut is known; its place (kernel coordinates).
int pktLastPointValid();
Vec2d pktLastPoint();
// The z the tool stands at after its last vertical move.
double pktCurrentHeight();

// Writes one element of the path (kernel coordinates).  1, also when the
// element was only held back (collect mode, ramp); -1 when collect mode
// cannot hold it (kernel code 3020: the level fails rather than leave a gap
// in the path); otherwise the result of pktEmitFeedElement.
int pktEmitElement(const PktElement* element);
// Writes one element in output coordinates, plunging or linking first as
// needed.  1 when a cutting move was written, 0 when the element was
// dropped (an arc with a chord below 0.005).
int pktEmitFeedElement(const PktElement* element);
// Writes a pending ramp with the elements collected for it.
void pktFlushRamp();
// Ends the output of a level or ring group: ramp, leave move, contour end,
// part end, retract (to the retract plane on the last level or with
// retractEachPlane; else by the clearance distance, or none with
// plungeAtLastPosition, whose next level starts at the last point).
void pktFinishLevelOutput();

// Ramp plunge (plungeType "ramp"): the sequencer asks before a cut whether
// the tool may link to point (kernel coordinates) on the floor or must ramp
// down there.
void pktRampLinkCheck(const Vec2d* point);

// Labels: "pocket" start/end (only on a change), "infeed" start/end around
// a link between rings (unless triggerInfeed is off), "end" "0" after a
// piece of ring 0 with forceInside.
void pktSetPocketLabel(int on);
void pktSendInfeedLabel(int start);
// "full" start/end around a ring that split-path mode cuts whole.
void pktSendFullLabel(int start);
void pktSendRingEndLabel(int ring);
// The label pieces of "pocketContour": the MAIN elements whose tag is not
// negative; built at a level's start, freed at its end (an open "pocket"
// label is closed then).
void pktBuildLabelPieces();
void pktFreeLabelPieces();

// The approach element ending at the start S of element (output
// coordinates), t its unit tangent there and n = (-t.y, t.x): type 1 the
// line from S + o l n, type 2 the line from S - l t, type 3 the arc of
// radius l and direction o about S + o l n from that centre - l t, type 4
// the same circle from S + 2 o l n.  1, or 0 for another type or no
// tangent.
int pktApproachElement(const PktElement* element, int orientation, int type, double length,
                       PktElement* out);
// The leave move after element (output coordinates): pktLeavingElement,
// then its end is pulled back to its middle, up to 10 times, while the tool
// circle about it (radius: allowance + tool radius - tolerance) crosses an
// INPUT contour or comes near its first point, or the move crosses it.  1,
// or 0 when there is none.
int pktLeaveMove(const PktElement* element, int orientation, int type, double length,
                 PktElement* out);

// A helix point (output coordinates, z).
struct PktHelixPoint {
  double x, y, z;
};
// The helix about point from z1 down to z0, bottom up: (P, z0), P + (r, 0)
// at z0, then turns of angle step a in direction d rising by tan(b) 2 r
// sin(a / 2) each (never above z1), and (P, z1).  False (no helix) when the
// height, radius or step is below 0.00001, the rise per step is below 1e-9
// (a plunge angle of 0), the circle is not clear of the INPUT contours
// (kernel code 3123), or more points than the height asks for would be
// needed.
bool pktHelixPoints(const Vec2d* point, double r, double a, double b, int d, double z1, double z0,
                    std::vector<PktHelixPoint>* out);
// Announces the reduced feed (when set) and writes the points from the last
// to the first.
void pktWriteHelix(const std::vector<PktHelixPoint>& points);

// Elements held back in collect mode, in path order, each with the
// plunge-needed value of its moment.
struct PktDeferredList {
  struct Entry {
    PktElement element;
    int plungeNeeded;
  };
  std::vector<Entry> entries;
  int blockSize = 0;
};
// A list that grows by blockSize entries at a time; null when out of memory.
PktDeferredList* pktDeferredNew(int blockSize);
// 1, or -1 when no room can be had (the list unchanged).
int pktDeferredAppend(PktDeferredList* list, const PktElement* element, int plungeNeeded);
// The path backwards: the entries in reverse order, each element reversed.
void pktDeferredReverse(PktDeferredList* list);
void pktDeferredFree(PktDeferredList* list);
// 1 when an element of the list starts or ends at point (pktTolerance).
int pktDeferredHasEnd(const PktDeferredList* list, const Vec2d* point);
// The deferred list of the level; null when none.
PktDeferredList* pktDeferred();
void pktSetDeferred(PktDeferredList* list);
// Collect mode for linking: sets pktCollectMode and creates the deferred
// list (blocks of 1000).  1, or -1 with collect mode off.
int pktStartRingCollect();
// 1 while the approach line of an explicit start point is being written:
// collect mode drops those elements.
void pktSetApproachWriting(int on);
