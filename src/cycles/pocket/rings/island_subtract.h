// Subtraction of island offsets from rings: the trace over the crossings of
// a ring and an island that gives the ring's pieces outside the island, and
// the pass that subtracts every island of GKT from the last contours of a
// list, merging islands into the rings they touch.
//
// Each contour of the worked list belongs to a group (its group mark); the
// island rows remember, per group, the islands already subtracted from it,
// so that an island is not subtracted twice from the pieces of one contour.
// The rows grow with the number of contours.
//
// Lengths in the kernel's working unit.  Cycle thread only.
#pragma once

#include <vector>

#include "cycles/pocket/contours/held_contour.h"
#include "cycles/pocket/contours/pocket_records.h"
#include "cycles/pocket/elements/contour_crossings.h"

// Crossings of a ring with one island above which the subtraction fails
// (kernel code 3030), and above which the pocket-contour rule counts the
// subtraction as failed.
inline constexpr int kPktMaxIslandCrossings = 5000;
inline constexpr int kPktPocketContourCrossings = 100;

// The loops of one subtraction trace, one after the other in elements.
struct PktTracedLoops {
  std::vector<PktElement> elements;
  std::vector<int> starts;
  std::vector<int> counts;
};

// Appends to out the stretch of the closed chain c of n elements from point
// p on element i to point q on element j (both from 0), going forward and
// wrapping past the end.  For i == j, qAfterP tells whether q comes after p
// on the element (else the stretch runs once round).  Pieces that shrink to
// a point are left out.
void pktCopyStretch(const PktElement* c, int n, int i, const Vec2d& p, int j, const Vec2d& q,
                    bool qAfterP, std::vector<PktElement>* out);

// 1 when the level is cut from stock and the contour lies inside a MAIN
// contour that has the stock flag and runs as an island (its two flag bytes
// differ); else 0.
int pktInsideStockContour(const PktElement* elements, int n);

// Traces the pieces of contour A (with header ha) that lie outside island B
// (header hb) over their m crossings p, p[0] being the record of A's first
// point (second element 0).  Each loop follows A from a crossing to the next
// crossing along A, then B to its next crossing along B, and so on, until it
// is back at its start; reached crossings become used (2).  A loop is kept
// when its place fits the two contours' kinds (equal flag bytes: an outer
// contour; differing: an island); a rejected loop gives its crossings back
// and marks its start failed (3).  A may be rotated to start at its first
// crossing's element when p[0] has a second element.  The number of loops;
// 0 when a trace finds no next crossing (pktOffsetState.subtractFailed set;
// with the pocket-contour rule the loops made so far count); -1 above the
// element limit (kernel code 3029).
int pktSubtractTrace(std::vector<PktElement>* a, const PktContour& ha, const PktElement* b, int nB,
                     const PktContour& hb, PktCrossing* p, int m, PktTracedLoops* out);

// The record of A's first point that a trace's crossings start with (A's
// first element, no element of B, forward).
PktCrossing pktTraceStartRecord(const PktElement* a);
// Loop l of a trace as a contour: the header with the loop's own
// orientation byte, the arc centres put back on their chords.
PktHeldContour pktTracedLoop(const PktTracedLoops& loops, int l, const PktContour& header);

// Subtracts every GKT island from each of the last k contours of the list
// (offset distance x of the islands, side s).  Mode 1 (rings): an island
// inside which a contour lies swallows it (the ring named by levelId becomes
// a child of the island's ring and of the rings in the contour's row), and
// merged islands and contours get negative level ids and are removed at the
// end.  Mode 0 (islands against islands): a crossing island is removed from
// GKT; on a stock level an island and a contour that do not cross settle by
// containment: a contour of the other kind inside the island and within x
// of it goes with the island, and an island inside the contour is dropped
// when it lies inside a stock island of MAIN, or when it is an outer
// contour within x of a contour that runs as an island.  A crossed contour
// is replaced by its traced pieces.  The number of contours now standing
// for the k; -1 on failure (3030 for too many crossings, 3020 for no
// memory, 3029 for the element limit).
int pktSubtractIslands(PktList list, double x, int k, int s, int levelId, int mode);
