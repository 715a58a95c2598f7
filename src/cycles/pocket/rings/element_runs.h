// Runs of wall elements: the stretches of a contour whose elements carry a
// non-negative tag (walls) between its open edges (negative tags), their
// search, marks and copies, the rings and offset pieces made from them, and
// the join of an offset piece into the contour it was made from.
//
// A run is a start and an end index into a contour of n elements; an end
// below the start wraps over the contour's end (start to n - 1, then 0 to
// end).  An element taken from a run is marked with kPktTagOpenBnd so that
// the next search passes over it.
//
// Lengths in the kernel's working unit.  Cycle thread only: the offsets and
// the ring pool are process-wide.
#pragma once

#include <vector>

#include "cycles/pocket/contours/pocket_records.h"
#include "cycles/pocket/elements/contour_crossings.h"
#include "cycles/pocket/rings/ring_lists.h"

// The number of elements of the run start..end of a contour of n elements.
int pktRunLength(int n, int start, int end);

// The next run of wall elements.  When the first element is open the run
// starts at the first wall and ends before the next open element; otherwise
// it starts where the trailing walls start and, when that is not element 0,
// wraps over the end to the last wall of the leading walls.  1 with
// *start and *end set; -1 when every element is open (or n <= 0).
int pktNextWallRun(const PktElement* elements, int n, int* start, int* end);
// Marks the run's elements kPktTagOpenBnd.
void pktMarkRun(PktElement* elements, int n, int start, int end);
// 1 when some element has a negative tag, else 0.
int pktHasOpenEdge(const PktElement* elements, int n);

// The run followed by its reversed copy: a closed chain there and back
// around the run, in *out.  Its element count, twice the run's length.
int pktRunThereAndBack(std::vector<PktElement>* out, const PktElement* elements, int n, int start,
                       int end);
// Offsets the run's there-and-back chain by distance to side (stepover
// mode of the offset).  1 when that gives exactly one loop, which is then
// out->loop(0); -1 otherwise (also when the offset fails).
int pktOffsetRun(const PktElement* elements, int n, int start, int end, double distance, int side,
                 PktOffsetLoops* out);
// Offsets the whole contour by distance to side (stepover mode).  The
// element count of the loop, copied into *out, when there is exactly one;
// else -1.
int pktOffsetWhole(const PktElement* elements, int n, double distance, std::vector<PktElement>* out,
                   int side);

// Adds the run as a ring of the pool with the header, one depth below the
// last ring of the pool (depth 0 for the first ring).  1; -1 when the pool
// refuses the ring (full or out of memory).
int pktRingFromRun(int start, int end, const PktElement* elements, int n, const PktContour* header);

// The piece of a contour of n elements from crossing a to crossing b, in
// *out: the elements from a's element number to b's (their first numbers,
// or their second ones with bySecond), wrapping over the end, the first
// starting at a's point and the last ending at b's.  Two crossings on one
// element give the stretch between them when b comes after a, else the
// piece goes once around.  A crossing on the end of its element starts the
// piece on the next element, one on the start of the last element ends it
// on the element before (no element of no length).  Its element count (0
// for element numbers outside the contour).
int pktPieceBetween(int n, std::vector<PktElement>* out, const PktElement* elements,
                    const PktCrossing& a, const PktCrossing& b, bool bySecond);
// The open elements that follow the crossing on the contour, in *out: from
// the crossing's second element on, while their tags are negative (at most
// once around), the first starting at the crossing's point.  Their count.
int pktOpenRunFrom(std::vector<PktElement>* out, const PktElement* elements, int n,
                   const PktCrossing& crossing);

// Adds the part of an offset piece that lies inside contour c as a ring
// (with the header, one depth below the last ring), and the open elements
// of c that follow its end as a further ring.  The piece is reversed first
// and must cross c exactly twice.  1; -1 when it crosses c other than
// twice, neither part between the crossings lies inside c, or the pool
// refuses a ring.
int pktAddOffsetPiece(std::vector<PktElement> piece, const PktElement* c, int nC,
                      const PktContour* header);

// Moves the contour by half the distance: without a run (runStart
// negative) the contour becomes its offset by distance / 2 (one loop); with
// the run runStart..runEnd the offset of the run's there-and-back chain is
// cut at its two crossings with the contour and the part inside the
// contour, reversed, followed by the contour's own piece between the two
// crossings, replaces the contour.  1 (also when the result is empty); 0
// when half the distance is 0 (within pktTolerance), the contour unchanged;
// -1 when the offset has other than one loop, the loop crosses the contour
// other than twice, or no part lies inside (the contour unchanged).
int pktJoinOffsetIntoContour(std::vector<PktElement>* contour, int runEnd, double distance,
                             int side, int runStart);
