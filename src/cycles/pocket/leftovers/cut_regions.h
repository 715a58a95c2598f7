// Set operations on the regions of the cut lists.  A region is a closed
// contour whose two flag bytes tell its kind: equal bytes an outer region
// (what lies inside it), differing bytes a hole region (what it holds is
// taken out of the outer region around it).  A list of regions stands for
// the outer regions less the holes inside them.
//
// Two regions that cross in two or more points are combined by the
// subtraction trace of the island passes; otherwise their containment
// decides.  More than kPktMaxRegionCrossings crossings between two regions
// give kernel code 3030 and a failure (-1).  A trace that finds no way
// round leaves the region it worked on whole, so a region is never lost to
// a failed trace.
//
// Lists by store name; lengths in the kernel's working unit.  Cycle thread
// only.
#pragma once

#include <vector>

#include "cycles/pocket/contours/held_contour.h"

inline constexpr int kPktMaxRegionCrossings = 4999;

// Whether the region is an outer region (its two flag bytes equal).
bool pktRegionIsOuter(const PktContour& h);

// The contours of a store list, and the list made to hold exactly these.
std::vector<PktHeldContour> pktRegionsOf(PktList list);
// 1, or -1 when the store refuses a contour (kernel code 3020).
int pktStoreRegions(PktList list, const std::vector<PktHeldContour>& regions);

// One combination step of the subtraction through SEC, appended to out:
// with two or more crossings the pieces the trace keeps (an outer region A
// less what a hole region B holds, the common part of two outer regions);
// otherwise by containment: both outer, the one inside the other
// (or none); A outer and B a hole, nothing when A lies inside B, else A,
// followed by B when B lies inside A; A a hole and B outer, both when A lies
// inside B, else B unless B lies inside A; both holes, both when neither
// lies inside the other, else the one that holds the other.  0, or -1.
int pktSecStep(const PktHeldContour& a, const PktHeldContour& b, std::vector<PktHeldContour>* out);

// A minus the hole regions of B: for each hole region of B, every outer
// region of A is combined with it, and the holes of A are put back into the
// outer regions that result; with move set, B's outer regions are then
// moved to A.  A's new count, or -1.
int pktCutSubtractSec(PktList a, PktList b, int move);

// A minus B with marks: every region of B is traced out of each A region it
// crosses (and then dropped); a region of A inside a hole region of B, or
// holding a region of B while being a hole itself, is dropped; an outer
// region of B inside an outer region of A is dropped when both run the same
// way, else kept and added to A.  In cut mode 2, and in cut mode 1 for mode
// 1, every outer region of B that was not dropped is added to A as well.
// The regions of B that were traced or dropped leave B.  A's new count, or
// -1.
int pktCutSubtract(PktList a, PktList b, int mode);

// Replaces every two regions of the list that cross by the outline of the
// two together, of their kind: two outer regions by what they hold
// together, two hole regions by the outline of both holes.  The new count,
// or -1.
int pktCutMergeOverlaps(PktList list);

// 1 when some region of A and some region of B cross, or one lies inside
// the other and the one around runs clockwise; 0 when not; -1.
int pktCutListsInteract(PktList a, PktList b);

// Removes every outer region of A that a hole region of B crosses or holds.
// The number removed, or -1.
int pktCutDropCovered(PktList a, PktList b);
