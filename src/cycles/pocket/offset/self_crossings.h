// Self-crossings of a raw offset: where the offset of a closed chain crosses
// itself, as crossing records sorted along the offset, ready for the loop
// removal to classify and trace.
#pragma once

#include "cycles/pocket/contours/pocket_records.h"
#include "cycles/pocket/elements/contour_crossings.h"

// The self-crossing search fails when it would record this many crossings.
inline constexpr int kPktSelfCrossingLimit = 4999;

// The self-crossings of the raw offset R (n elements, the closing joint from
// the last back to the first) into out, which holds capacity records.
//
// A record has the point, the parameter along its first element (a line's
// fraction from its start, on x, or on y for a line with no x extent; an
// arc's polar angle about its centre, raised by 2 pi below that of its
// counter-clockwise-first end), the 1-based numbers of the two elements
// (first < second, but for a crossing that an overlap moves one back) and
// state 0.  Neighbours meeting at their joint give no record.  A crossing
// at a joint is recorded once, on the element that ends there, and only
// when the two pairs of branches cross there rather than touch; that
// holds also for a crossing found within the point tolerance of a joint
// beyond the end of an element too short for its range test to reach it.  Stretches
// on which two elements overlap (collinear lines, arcs of one circle) give
// none.  The records of each first element are sorted along it in its
// running direction (seg2IsectCompare; pktCrossingsDescending on a clockwise
// arc).
//
// rawResult is the raw offset's result: -1 tells that some joints of R may
// be open (their ends apart), and a crossing at an open joint is then taken
// as no joint of the chain.
//
// Returns the count, or -1 when more than min(capacity, 4999) crossings
// would be recorded (out then holds the first of them) or memory runs out.
// Candidate pairs come from a box tree of the elements in chain order
// (pktElementBoxTree), so the search takes O(n log n) plus the pairs whose
// widened boxes meet; the records are those of testing every pair in order.
int pktFindSelfCrossings(const PktElement* r, int n, PktCrossing* out, int capacity, int rawResult);

// The same search on a closed chain (every joint closed) with no limit but
// the capacity of out: -1 when more crossings than capacity would be
// recorded or memory runs out.
int pktFindSelfCrossingsWithin(const PktElement* r, int n, PktCrossing* out, int capacity);

namespace pkt_detail {
// pktFindSelfCrossings testing every pair of elements (for tests: quadratic
// time, the same result).
int findSelfCrossingsAllPairs(const PktElement* r, int n, PktCrossing* out, int capacity,
                              int rawResult);
}  // namespace pkt_detail
