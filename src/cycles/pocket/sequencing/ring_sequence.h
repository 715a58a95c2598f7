// Ring sequencing: turns the rings of the ring pool into one tool path.
// From a start ring the walk goes to inner neighbours before outer ones,
// decides where the tool leaves each ring and enters the next, comes back to
// finish a ring it left early, and links the rings with cutting lines (or
// lifts the tool when a link would be too long or cross the pocket's
// walls).  Every piece and link goes element by element to the move output
// through the hooks below.
//
// Lengths in the kernel's working unit.  Process-wide, cycle thread only.
#pragma once

#include "cycles/pocket/contours/pocket_records.h"
#include "cycles/pocket/sequencing/ring_links.h"
#include "geometry/primitives/vec.h"

// The largest number of visits waiting on the ring stack.
inline constexpr int kPktMaxRingVisits = 1000;

// Kernel codes of the sequencing.
inline constexpr int kPktCodeStartRing = 3023;  // the start ring is not in the pool
inline constexpr int kPktCodeRingStep = 3024;   // a ring could not be read during a step

// Step kinds.
inline constexpr int kPktStepNone = 0;
inline constexpr int kPktStepInner = 1;
inline constexpr int kPktStepOuter = 2;
inline constexpr int kPktStepBack = 3;
inline constexpr int kPktStepSingle = 4;
inline constexpr int kPktStepFailed = -2;

// The move output as the sequencer sees it.  Any hook may be null: a null
// element hook drops the element, a null plunge query follows the lifts and
// cuts made through these hooks.
struct PktSequenceOutput {
  // A cutting element; a negative result when it cannot be written.
  int (*element)(const PktElement* e);
  // The tool lifts before the next cut: the pending ramp ends, a plunge is
  // needed.
  void (*lift)();
  // 1 while the next cut starts with a plunge.
  int (*plungeNeeded)();
  // A label record (name and value).
  void (*label)(const char* name, const char* value);
  // Checks the point where a cut begins and may move it.
  void (*rampLinkCheck)(Vec2d* p);
};

// Installs the hooks (copied; null restores the empty set).
void pktSetSequenceOutput(const PktSequenceOutput* out);
// The hooks installed, for the passes that cut rings whole without the
// sequencer.
const PktSequenceOutput& pktSequenceOutputHooks();

// Sequences the rings reachable from the start ring with stepover x.  The
// first visit runs the start ring from its start to its end, or, when the
// ring pool found it nearest to an explicit start point, around from that
// point after a straight line from the start point (dropped in collect
// mode).  With singleContour set a step to an inner neighbour cuts the
// whole ring first.  1 when the run ended (also after kernel code 3024 or
// 3020, which end it); -1 when the start ring is not in the pool (3023).
int pktSequenceRings(int startRing, double x, int singleContour);

// pktSequenceRings with direct sequencing (outside-in strategies):
// variant 0 chooses the next ring with pktRingStepDirect; variant 1 (the
// stock-outside-in and open-pocket strategies) takes outer and inner
// neighbours as candidates together, the earliest leave point first.
int pktSequenceRingsDirect(int startRing, double x, int variant);

// The next step from visit v (see the source for the rules): the step kind,
// the leave position on v's ring, the entry position on the next ring and
// that ring.
int pktRingStep(const PktRingVisit& v, double x, PktRingPos* leave, PktRingPos* entry, int* next);
// The step of direct sequencing.
int pktRingStepDirect(const PktRingVisit& v, double x, PktRingPos* leave, PktRingPos* entry,
                      int* next);

// Cuts the part of the ring from v's entry to its exit; the number of
// pieces sent to the move output.
int pktEmitRingPart(const PktRingVisit& v);

// Links every ring without neighbours to each ring with inner neighbours
// that lies nearer than d, when a circle of radius r about the middle of
// their closest points crosses no INPUT contour.  1.
int pktAttachIsolatedRings(double r, double d);
