// The axis-parallel strategy of a depth level: straight lanes one stepover
// apart across the narrow direction of the pocket, clipped to the pocket
// and its islands, cut in a zig-zag and joined along the contour, with the
// walls and islands cut as rings around them.
//
// The strategy reads MAIN (the level's contours, the outer contour first),
// the kernel settings (tool radius, stepover ratio), the contour allowances
// and the main orientation, and fills GKT (offsets of the walls by a
// stepover) and INSEL (the walls' tool-centre contours).  Lengths in the
// kernel's working unit.  Cycle thread only.
#pragma once

// The strategy: MAIN's contours moved to the tool centre (tool radius and
// allowance), prepared, cut in lanes and emitted in pool order.  1, or -1
// after kernel code 3020 when the ring pool, a lane or a ring cannot be
// stored or a wall's tool-centre contour cannot be made.
int pktAxisParallel();

// Moves every MAIN contour to the tool centre: its offset by R + its
// allowance to the side s (the largest loop when the offset splits it).
// The outer contour may vanish (0: nothing to cut); 1, or -1 after kernel
// code 3020 when an offset fails or an island leaves no loop.
int pktAxisToolCentre(double R, int s);

// Prepares MAIN for the lanes with stepover s to side s.  A contour
// without open edges is copied to INSEL, its offset by d = s m / 10 (m = 10
// down to 1, the first that gives one loop) goes to GKT and the contour
// becomes its offset by d / 2.  Each wall run of a contour with open edges
// is cut as a ring after the piece of its offset inside the contour, and
// the contour takes the run's offset by half that distance in its place.
// Copies and offsets keep the contour's level id; the elements that took a
// run's place get the contour's MAIN position as tag.  1, or -1 after
// kernel code 3020.
int pktAxisPrepare(double s, int side);

// The lanes of the level: the narrowest strip of MAIN's first contour, its
// lanes clipped inside that contour and outside every further one, ordered
// and cut with the connection limit 10 R.  1; -1 when the first contour
// cannot be read or after kernel code 3020.
int pktAxisLanes(double R, double s);
