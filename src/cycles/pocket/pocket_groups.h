// The pocket collection: with "stepStrategy" "pocket" the rest regions of
// a nesting level are not cut as each depth level finds them but collected
// into POCKET, one group per region and depth level, and cut afterwards
// region by region, each through all its depths.  Cycle thread only.
#pragma once

#include "cycles/pocket/contours/contour_store.h"

// Appends every contour of the list to POCKET with the current level's z
// range (top pktLevelTop, bottom pktLevelTop - pktLevelDepth) and the next
// group number (pktLastPocketGroup + 1).  1; -1 when POCKET refuses a
// contour (kernel code 3020).
int pktCopyToPocket(PktList list);

// The position of the first contour after position i (from the start when i
// is negative) whose group number differs from that of contour i; -1 when
// there is none.
int pktNextGroup(int i, PktList list);

// Moves, for each group in turn, the first later group whose first contour
// starts at the same point (pktPointsEqual) directly behind it, so that the
// depth levels of one region follow each other.  1; -1 when the list
// cannot be written back (kernel code 3020).
int pktJoinPocketGroups(PktList list);

// Cuts the groups of the list in order: each becomes INPUT alone, with
// pktLevelTop and pktLevelDepth from its first contour's z range, and its
// first contour's first element (the larger tool's circle) as the rest
// circle, started 10 % beyond the circle's centre away from the middle of
// its chord; then the INPUT level loop runs with pktMainOrientation.  INPUT
// holds what it held before afterwards.  1; -1 when INPUT cannot be
// written (kernel code 3020).  A group whose cut fails is told by its
// message and the next group is cut.
int pktRunPocketGroups(PktList list);

// Keeps the arc (a rest region's first element) as the rest circle and
// makes the point 10 % beyond its centre, away from the middle of its
// chord, the given start of the cut, with the rest reach as start reach.
void pktStartAtRestCircle(const PktElement& arc);
