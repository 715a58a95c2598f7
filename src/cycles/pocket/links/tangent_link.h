// The tangent link between two cuts in the plane: from a point leaving along
// its direction to another point arriving along its direction, on two arcs
// joined by their common tangent line, or on two arcs that touch.  The radius
// is halved while the link would hit an INPUT contour; a straight line is
// the last resort.  With trochoidal steps set the trochoidal link is tried
// first.  Also the tangent of a contour at a point, the arcs too short to
// keep, and the small quadratic solver the construction uses.
//
// Directions are unit vectors; lengths in the kernel's working unit.  Cycle
// thread only.
#pragma once

#include "cycles/pocket/contours/pocket_records.h"
#include "geometry/primitives/vec.h"

// Radii below this give the straight line.
inline constexpr double kPktLinkMinRadius = 0.01;
// The trochoidal link's flattening tolerance.
inline constexpr double kPktTrochoidTolerance = 0.01;
// The fewest elements a link buffer must hold: arc, line, arc.
inline constexpr int kPktTangentLinkElements = 3;

// The link from p0 (direction t0) to p1 (direction t1) with radius at most r
// into out, which holds capacity (at least kPktTangentLinkElements)
// elements: with pktSwitches.trochoidSteps above 0 first the trochoidal link
// of width r; then the tangent link, its radius halved while an arc
// (pktArcHitsInput) or its middle line (pktSegmentHitsInput) hits the INPUT
// contours, short arcs turned into lines.  Below radius kPktLinkMinRadius
// the one line from p0 to p1.  The number of elements, or -1 when the
// construction fails.
int pktTangentLink(const Vec2d* p0, const Vec2d* t0, const Vec2d* p1, const Vec2d* t1, double r,
                   PktElement* out, int capacity);

// One tangent link of radius at most r, untested: 1 (a line, r below
// kPktLinkMinRadius), 2 (two touching arcs of the touching radius, an S
// shape whose radius allows it) or 3 (arc, line, arc) elements into out;
// -1 when no touching radius exists.
int pktTangentLinkOnce(const Vec2d* p0, const Vec2d* t0, const Vec2d* p1, const Vec2d* t1, double r,
                       PktElement* out);

// The unit direction from q along the tangent to the circle (centre c,
// radius a) that meets the circle turning with sense g (+1 counter-clockwise,
// -1 clockwise) into out: 1 (for q on the circle the circle's tangent
// there); 0 when q is the centre (within 0.0001) or lies inside the circle.
int pktTangentFromPoint(const Vec2d* q, const Vec2d* c, double a, int g, Vec2d* out);

// The unit tangent of the contour (n elements) at point p on element k
// (1-based) into out.  With takePrevious, the direction in which the contour
// arrives at p (the element before when p is k's start); else the direction
// in which it leaves p (the element after when p is k's end).  1, or 0 when
// no tangent can be formed.
int pktTangentAtContourPoint(const PktElement* elements, int n, int k, const Vec2d* p,
                             int takePrevious, Vec2d* out);

// Every arc whose ends lie closer than kPktLinkMinRadius becomes the line
// between them.  The count, unchanged.
int pktShortArcsToLines(PktElement* elements, int n);

// The real roots of a x^2 + b x + c = 0 into roots, the smaller first: 0, 1
// or 2.  |a| below 0.00001 is linear (no root when |b| is below it too); a
// discriminant down to -0.00001 counts as 0; roots closer than 0.00001 are
// one.
int pktSolveQuadratic(double a, double b, double c, double roots[2]);
