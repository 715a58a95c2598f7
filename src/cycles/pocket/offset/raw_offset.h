// The raw offset of a closed chain of pocket elements: every element moved by
// the distance to one side, joined at the corners by arcs (outer side) or
// trimmed at their crossing (inner side).  Where the distance exceeds the
// local width the raw offset crosses itself; the loop removal cuts it up.
#pragma once

#include <vector>

#include "cycles/pocket/contours/pocket_records.h"

// Raw offset results besides 1 (done) and 0 (an element without direction,
// or the element limit: kernel code 3029).
inline constexpr int kPktRawGap = -1;      // an inner corner was neither trimmed nor joined
inline constexpr int kPktRawOverlap = -2;  // the closing joint joins overlapping elements

// Offsets the n elements by distance d (> 0) to side s (+1 left of the
// running direction, -1 right) into out, which has room for
// kPktMaxElements elements, and sets *outCount.  Lines keep their
// direction, arcs their centre (the radius follows the moved ends; an arc
// whose radius on its centre side is at most d is dropped).  At a corner
// that turns away from the side (and at a reversal) an arc of radius d about
// the corner joins the two offsets; at one that turns towards it they are
// trimmed at their crossing.  An offset that the trim would turn round lies
// wholly on the cut-away side and is dropped, the corner then formed with
// the offset beyond it (two lines through the input corner join the two
// offsets where that is not possible).  Tangent joints are closed by moving
// the start of the next offset.  A closed chain (its ends within 0.01) gets
// its closing joint the same way.  The result is cleaned (pktCleanContour).
// When the corner arcs would take the offset past 49999 elements, it is made
// again with the outer corners mitred wherever the two offsets, extended,
// meet within pktTolerance of the arc (the small turns of a dense contour).
//
// Returns 1, kPktRawGap, kPktRawOverlap (unless the axis-parallel strategy
// runs), or 0 when an element has no direction or even the mitred offset
// would pass 49999 elements (kernel code 3029); *outCount is 0 then.
int pktRawOffset(double d, const PktElement* elements, int n, PktElement* out, int* outCount,
                 int s);

// The offset of the closed chain of n elements by d (> 0) to side s as one
// closed curve without gaps, for the loop removal that cuts it at its
// self-crossings and keeps the pieces lying at the distance d from the chain
// (pktSplitOffsetLoops).  Every element is moved by d; an arc that the offset
// turns inside out (its radius at most d on its centre side) is left out.
// Two offsets that meet at a corner turning towards the side are trimmed at
// their crossing when it lies on both; every other joint is closed exactly:
// by an arc of radius d about the input's corner where the offsets part on
// the outer side, else by lines through the input's corner points (these lie
// nearer than d to the chain, so the loop removal cuts them away).  No
// joint moves an element, so every point of an element or a corner arc lies
// at the distance d from the element or corner it comes from.
//
// Replaces out; false when an element has no direction.
bool pktClosedRawOffset(double d, const PktElement* elements, int n, int s,
                        std::vector<PktElement>* out);
