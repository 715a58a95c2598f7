// The lanes of the axis-parallel strategy: the narrowest strip that holds a
// contour, the straight lanes across it one stepover apart, and their
// clipping to the pocket contour and its islands.
//
// Lengths in the kernel's working unit.  Cycle thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "cycles/pocket/contours/pocket_records.h"
#include "cycles/pocket/elements/contour_crossings.h"
#include "geometry/primitives/vec.h"

// One lane: a segment across the pocket.
struct PktLane {
  Vec2d start;
  Vec2d end;
  int32_t row;                // counted from 1 away from the strip's base; the tag of its line
  int32_t startContour;       // MAIN position of the contour that bounds the start; -1 unclipped
  int32_t endContour;         // likewise for the end
  PktCrossing startCrossing;  // the crossing with that contour (valid when it is >= 0)
  PktCrossing endCrossing;
  int32_t used;  // 1 once the lane was cut
};

// Row bounds of an empty table.
inline constexpr int kPktNoLowRow = 10000;
inline constexpr int kPktNoHighRow = -10000;

// The lanes of one level with the smallest and largest row present.  The
// capacity grows by half (capacity + capacity / 2) when the table is full.
struct PktLaneTable {
  int capacity = 0;
  int count = 0;
  std::vector<PktLane> lanes;  // count of them in use
  int lowRow = kPktNoLowRow;
  int highRow = kPktNoHighRow;
};

// Makes the table empty with room for capacity lanes (at least 1).  1, or
// -1 when memory runs out (the table then holds nothing).
int pktLaneTableInit(PktLaneTable* table, int capacity);
// Inserts the lane at position (0..count; -1 appends), growing the table
// when it is full, and widens the row bounds.  The lane's position, or -1
// when the table cannot grow (the table unchanged).
int pktLaneInsert(PktLaneTable* table, const PktLane& lane, int position);
// Removes the lane at position; the later lanes move down.
void pktLaneRemove(PktLaneTable* table, int position);
// Swaps the lane's ends with their contours and crossings.
void pktLaneReverse(PktLane* lane);
// The lane as a line element tagged with its row.
PktElement pktLaneLine(const PktLane& lane);

// The base segment of a strip reaches this far beyond the hull's extent.
inline constexpr double kPktStripOvershoot = 1.0;

// The narrowest strip that holds the contour: of the convex hull of its
// element ends and arc mid points, the edge whose farthest hull point lies
// nearest (the first on ties).  base receives the segment along that edge
// from 1 unit before the smallest projection of the hull points onto it to
// 1 unit beyond the largest, directed so that the contour lies to its left;
// width the strip's width.  A contour of one point gives width 0 and a
// segment along x.  1 (0 for n <= 0).
int pktContourStrip(const PktElement* elements, int n, Vec2d base[2], double* width);

// The lanes of a strip of the given width above the base segment, stepover
// s apart for a tool of radius R: rows 1 .. f, f = e + 2, e the integer
// part of (w - s - R) / s, each the base moved by row x s along its left
// normal, both ends unclipped.  The table is made with room for max(f,
// 1000).  The number of lanes; 0 for a stepover not above the tolerance or
// no room (f < 1); -1 after kernel code 3020 when more lanes than the ring
// pool holds would be made or memory runs out.
int pktMakeLanes(PktLaneTable* table, const Vec2d base[2], double width, double R, double s);

// Clips every lane with contour K (MAIN position v): a lane that crosses K
// is replaced by its pieces between its ends and the crossings whose mid
// point lies inside K (inside set) or outside it (inside clear); an end at a
// crossing takes that crossing and contour v.  A lane that does not cross K
// is kept when its mid point lies on the side asked for and dropped
// otherwise, so that no lane outside the pocket or inside an island stays.
// The number of lanes left, or -1 after kernel code 3020 when crossings or
// lanes cannot be stored.
int pktClipLanes(PktLaneTable* table, const PktElement* K, int n, int v, int inside);
