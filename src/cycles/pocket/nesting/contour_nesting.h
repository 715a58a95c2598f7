// The nesting of a pocket's input contours: which contour lies inside which
// (decided pairwise with a tolerance), the level at which each is cut, the
// direction each runs (outer contours in the main orientation, islands
// against it), the z ranges of nested contours cut at their container's
// floor or top, and the list reordered level by level with each contour's
// container.  Also the list operations the strategies use: the test for
// negated group marks and the order by distance.
//
// Works on named lists of the contour store and uses GKT as scratch.  Cycle
// thread only.
#pragma once

#include <vector>

#include "cycles/pocket/contours/contour_store.h"
#include "geometry/lists/lists.h"

// The tolerances of a nesting: a point nearer than the on-contour tolerance
// lies on a contour (it is also the chord tolerance of full circles), one
// farther than the far distance is far from it.  Direct sequencing takes the
// tighter pair.
inline constexpr double kPktNestOnContour = 0.02;
inline constexpr double kPktNestFar = 2.0;
inline constexpr double kPktNestOnContourDirect = 0.005;
inline constexpr double kPktNestFarDirect = 0.2;

// The containment of n contours: cells[i * n + j] is 1 when contour i lies
// inside contour j, -1 when j lies inside i (or the pair was decided the
// other way), 0 undecided.
struct PktContainment {
  int n = 0;
  std::vector<int> cells;
  int at(int i, int j) const { return cells[static_cast<std::size_t>(i * n + j)]; }
  // A view for pktNestDirectParent, valid while the cells are unchanged.
  CountedArray view() { return CountedArray{n, cells.data()}; }
};

// The containment of the list's contours, with the tolerances given; a
// contour of exactly two arcs about one centre (a full circle) is tested as
// chords.  False when two contours coincide (every test point of one lies
// on the other and the pair is undecided) or memory runs out.
bool pktContainmentMatrix(PktList list, double onContour, double far, PktContainment* out);

// Nests the list's contours for the main orientation b (+1 or -1); with
// keep set, islands that run in the main orientation stay unreversed.  The
// list is reordered level by level, outer contours before islands, each
// contour's parent field the position of its direct container (-1 none).
// Reversing a contour negates its non-zero group mark; *outFlag becomes 1
// when that happened under direct sequencing.  The number of levels, 0 for
// an empty list, -1 on failure (coinciding contours, no memory).
int pktNestContours(PktList list, int b, int keep, int* outFlag);

// 1 when a contour of the list has a negative group mark, else 0.
int pktHasNegativeGroup(PktList list);

// Reorders the list's contours from position 1 on by their distance to
// contour 1, farthest first (contour 1 itself last); contour 0 stays.  1;
// 0 when the list holds at most two contours.
int pktOrderByDistance(PktList list);
