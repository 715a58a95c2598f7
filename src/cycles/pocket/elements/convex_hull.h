// The convex hull of a point set by gift wrapping, with the pseudo-angle that
// orders the wrapping steps.
//
// Cycle thread only (no shared state; the functions work on their
// arguments).
#pragma once

#include "geometry/primitives/vec.h"

// A monotone stand-in for the direction angle of p - q, in [0, 360): 0 to
// 90 in the first quadrant, up to 270 through the left half, up to 360 in
// the fourth quadrant.  Components below 0.00001 in magnitude count as 0;
// 0 when both do.
double pktPseudoAngle(const Vec2d* p, const Vec2d* q);

// The convex hull of the n points into out, which has room for n + 1
// points: counter-clockwise, starting at the lowest point (points within
// 0.00001 in y count as level, the one with the larger x wins).  Returns the
// number of hull points written (0 for n <= 0).
int pktConvexHull(const Vec2d* points, int n, Vec2d* out);
