// Rest regions: where a larger tool, whose rings lie in SPAN, left material
// at the walls of the pocket in MAIN, and the rest circle that keeps the
// smaller tool's rings of such a region out of the material already cut.
//
// A region is a closed contour: an arc of the larger tool's circle (radius
// x + the rest allowance about a corner of its ring, tag 1) followed by the
// wall stretch between the two points where that circle touches the walls
// (tag 0), with more arcs and stretches where one ring corner touches more
// than two walls.  Each arc runs so that its centre lies inside the region:
// a region is the rest material together with the larger tool's circle at
// its corner, so that the smaller tool plunges into cut material and only
// its rings that reach the rest are cut.
//
// Lengths in the kernel's working unit.  Cycle thread only.
#pragma once

#include <vector>

#include "cycles/pocket/contours/held_contour.h"
#include "cycles/pocket/contours/pocket_records.h"
#include "geometry/primitives/vec.h"

// The most corners a rest run collects.
inline constexpr int kPktMaxRestCorners = 10000;
// The rest tolerance at the start of a rest run; divided by 25 for a larger
// tool of radius below 1, doubled above 20.
inline constexpr double kPktRestTolerance = 0.04;

// One place where the larger tool touches a wall at a corner of its ring.
struct PktRestCorner {
  int state;     // 0 free, 1 start of the current region, 2 taken by it
  int side;      // -1: the touch point lies behind the corner along the ring
  int wall;      // the wall contour's position in MAIN
  Vec2d corner;  // the tool centre at the ring's corner
  int element;   // the wall element touched
  Vec2d touch;   // the touch point on it
};

// The rest tolerance of the current rest run, and its allowance (of the
// first MAIN contour, of the second when MAIN holds two or more).
extern double pktRestTolerance;
extern double pktRestAllowance;
// Set once a rest run has happened in the run; the contour-parallel driver
// then machines every ring of a level, not only those reached from the
// start ring.
extern int pktRestRunHappened;

// Puts the rest state back to its start: no rest circle, no rest run, the
// tolerance 0.04, allowance 0.  The cycle calls it at the start of every run.
void pktRestReset();

// Appends to table the corners where a ring's corner (a joint that is
// not tangent) lies x + the rest allowance from a bound element of wall w
// (within the rest tolerance), each touch once; the rings are those that
// pktFindRestRegions took from SPAN.  The count of the table, or -1 when it
// would pass kPktMaxRestCorners.
int pktCollectCorners(const PktHeldContour& wall, int w, double x,
                      std::vector<PktRestCorner>* table);

// Builds one region from the corners into REST.  1 when a region was made or
// given up, 0 when no region can be built any more, -1 when REST refuses it.
int pktBuildRestRegion(std::vector<PktRestCorner>* table, double x);

// Finds every rest region between the walls of MAIN and the rings of a
// tool of radius x in SPAN and appends them to REST.  1, or -1 on failure.
int pktFindRestRegions(double x);

// Keeps a copy of the arc as the rest circle of the region being cut.
void pktSetRestCircle(const PktElement* arc);
// The rest reach: the rest circle's radius, less (1 - 2 x stepover ratio) x
// the tool radius when the kernel's stepover ratio is below 0.5.
double pktRestReach();
// 1 when a ring of the region may be cut: no rest circle is set, the circle
// crosses it, or it starts at least the rest reach from the circle's centre;
// else 0 (it lies in material already cut).
int pktRestCircleTest(const PktElement* elements, int n);
