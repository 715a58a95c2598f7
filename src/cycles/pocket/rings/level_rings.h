// The first rings of a depth level: the island offsets, the finishing
// offset of the outer contour with the islands subtracted, the island
// offsets that are rings themselves and the island offsets of the next step,
// the filter that drops offset loops in the wrong place, and the input
// contours taken as rings under the pocket-contour rule.
//
// The passes work on the store lists MAIN (the level's contours, the outer
// contour first), GKT (island offsets still to be subtracted), SPAN (the
// rings of the current step) and INSEL (island offsets that are rings), and
// add every ring they keep to the ring pool.  Header fields: the level field
// holds the level id (a ring index or a source contour index; 0 none yet,
// negative merged), the group mark the group id of the island rows.
//
// Lengths in the kernel's working unit.  Cycle thread only.
#pragma once

#include <vector>

#include "cycles/pocket/contours/held_contour.h"
#include "cycles/pocket/contours/pocket_records.h"
#include "cycles/pocket/rings/ring_lists.h"
#include "geometry/primitives/vec.h"

// The circle that offset loops must start in: about the middle of the outer
// contour's box, half its diagonal + 4 x tool radius + its allowance + 0.1.
// A loop starting outside it ran away (kernel code 3029).
struct PktOffsetBound {
  int set;
  Vec2d centre;
  double radius;
};
extern PktOffsetBound pktOffsetBound;

// The allowance of MAIN contour i (0 without an allowance array or beyond
// its end).
double pktAllowanceOf(int i);

// Empties GKT and fills it with the offsets of MAIN's contours from the
// second on, each by distance + its allowance to the side of its side byte,
// orientation byte from each loop and level id the contour's position; sets
// the offset bound from MAIN's first contour.  1, or -1 when an offset
// fails.
int pktOffsetIslands(double distance);

// The finishing offset: MAIN's first contour offset by R + a0 to side s
// into SPAN as the first rings (depth 0), the islands subtracted when any
// needs an offset; the island offsets merged among themselves into INSEL,
// those that are usable added as rings; GKT refilled with the island
// offsets of the next step (one stepover 2 R ratio further out).  1, 0 when
// the outer contour leaves no loop, -1 on failure.
int pktFinishingOffset(double R, double a0, double ratio, int s);

// The pieces of the corners that rounding a ring's corners gave up (sharp
// before the rounding, rounded after it), as rings one deeper than the
// ring, so that its tool still reaches what the sharp corners reached;
// only while leftovers are cut.  1, or -1 when the pool refuses one.
int pktAddCornerRings(const PktHeldContour& sharp, const PktHeldContour& rounded, int ring);

// Drops the loops that lie in the wrong place for an offset of contour c by
// d to side s (c's orientation byte o): open loops, loops that cross c or,
// offset inwards, contain it, inward loops of d > 0.5 not inside c, loops
// that come nearer than about d to c's first point, loops starting outside
// the offset bound (kernel code 3029) and, with restCheck while rest regions
// are cut, loops that lie in material the larger tool has cut
// (pktRestCircleTest).  The number kept.
int pktFilterOffsetLoops(const PktElement* c, int nC, PktOffsetLoops* loops, double d, int s, int o,
                         int restCheck = 0);

// Whether island offset j of INSEL is usable as a ring (see the source).
bool pktIslandOffsetUsable(const PktElement* j, int nJ, double R);

// The MAIN contours (only the first when firstOnly) whose "pocket" flag is
// set as rings of depth 0; a contour with open stretches is first rotated to
// start at an open stretch that follows a bound one.  Afterwards every MAIN
// contour's elements take the tag of its first bound element.  1, or -1
// when the ring pool refuses a ring.
int pktPocketContourRings(int firstOnly);
