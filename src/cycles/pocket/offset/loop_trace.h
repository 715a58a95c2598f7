// The loop removal on the self-crossings of a raw offset: which crossings
// may start or continue a result loop, the trace of one loop from crossing
// to crossing along the raw offset, and the extraction of one loop at a
// time.
//
// R is the raw offset (nR elements) of the input chain C (n elements) by the
// distance d (> 0) to side s (+1 left, -1 right).  The crossings are those
// of pktFindSelfCrossings, possibly with a record for R's start in front.
// Cycle thread only; the functions report through pktOffsetState.
#pragma once

#include "cycles/pocket/contours/pocket_records.h"
#include "cycles/pocket/elements/contour_crossings.h"

// Crossing states.
inline constexpr int kPktCrossingReverse = 0;  // reached along the first element
inline constexpr int kPktCrossingForward = 1;  // reached along the second: a loop may start
inline constexpr int kPktCrossingUsed = 2;     // invalid or used
inline constexpr int kPktCrossingFailed = 3;   // start of a failed trace

// Sets the state of each of the m crossings, from the last to the first: 2
// when a circle about it (radius d less the crossing tolerance) crosses C,
// so that the offset comes too close to C there; else 1 or 0 by the turn of
// the two branches that leave it, or by a probe a tenth of the way along a
// branch when the crossing lies on a joint.  The first crossing is never
// classified by its turn (see the source).
void pktClassifyCrossings(PktCrossing* c, int m, const PktElement* r, int nR,
                          const PktElement* input, int n, double d, int s);

// Traces the loop that starts at c[0] (state 1) along R into out (room for
// capacity elements): from crossing to crossing, each piece along the raw
// offset's elements, until the trace is back at c[0]'s point.  Reached
// crossings become used.  Returns the loop's element count, or -1 when the
// trace fails (c[0] is then used and the offset doubtful) or passes the
// element limit (kernel code 3029).
int pktTraceLoop(PktCrossing* c, int m, const PktElement* r, int nR, PktElement* out, int capacity);

// Extracts the next loop: the first crossing of state 1 is swapped to the
// front and traced into out (room up to outLimit); the loop is cleaned.  A
// huge flat arc of the loop far from C makes the offset doubtful.  Returns
// the position after the loop's last element (out itself for a loop that
// cleaning emptied), or null when no crossing of state 1 is left or the
// trace failed.
PktElement* pktExtractLoop(PktCrossing* c, int m, const PktElement* r, int nR, PktElement* out,
                           PktElement* outLimit, const PktElement* input, int n, double d);
