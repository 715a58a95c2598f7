// The offset of a closed pocket contour into clean loops: the raw offset,
// the removal of its loops that come too close to the contour, and the
// retries that rotate, perturb and simplify the contour when a pass's result
// is doubtful.  Every ring of the pocket cycle is made here.
//
// Distances are in the kernel's working unit.  One offset runs at a time, on
// the cycle thread: the passes share process-wide work buffers and report
// through pktOffsetState (offset_state.h).
#pragma once

#include "cycles/pocket/contours/pocket_records.h"

// Offsets the closed chain of n elements by distance d to side s (+1 left of
// the running direction, -1 right; a negative d offsets to the other side)
// and writes the loops that remain, one after the other, into output, which
// has room for capacity elements.  loopStarts (room for kPktMaxLoops + 1
// pointers) receives a pointer to the first element of each loop and, after
// the last, the end of the output; loopCounts (room for kPktMaxLoops) their
// element counts.
//
// A loop keeps the orientation of the input for inward offsets (outward
// offsets may also give loops of the other orientation, around holes that
// the offset closes), lies at the distance d from the input (no element end
// nearer than 0.9 d) and crosses neither itself nor the other loops.  A
// distance below 0.00011 returns the input itself; one from there up to
// 0.0005 returns no loop (unless the axis-parallel strategy runs or the
// pocket contour rule is on).
//
// A result that stays doubtful through the retries gets one pass more on
// the contour reduced to arcs and lines (contour_reduce.h); one still in
// doubt, or a pass that finds no loop, is followed by the loop removal that
// keeps the pieces of the raw offset by their distance to the input
// (offset_split.h); its loops then count.
//
// Returns the number of loops (0 when nothing remains), or -1 when the
// output would pass the element limit (kernel code 3029) or 2000 loops, or
// when no pass could make the loops (offsetDoubtful stays set).
int pktOffsetContour(const PktElement* elements, int n, int s, double d, PktElement* output,
                     int capacity, PktElement** loopStarts, int* loopCounts);

// One pass of pktOffsetContour without the retries; the same arguments and
// results.  Sets offsetDoubtful, offsetNotClosed and offsetRotate of
// pktOffsetState when its result may be wrong.
int pktOffsetContourOnce(const PktElement* elements, int n, int s, double d, PktElement* output,
                         int capacity, PktElement** loopStarts, int* loopCounts);
