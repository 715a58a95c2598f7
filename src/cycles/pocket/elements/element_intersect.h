// Intersections of pocket elements: infinite lines and full circles, and the
// bounded segments and arcs, with their result codes; projections onto
// lines.
//
// "circle" is the full circle of an arc element (its centre and radius).
// Points are written to the front of out arrays; unused entries are left
// untouched.  Pure functions of their arguments and the kernel tolerances.
#pragma once

#include "cycles/pocket/contours/pocket_records.h"
#include "geometry/primitives/vec.h"

// Tangent points of an arc and a circle within this of an arc end count.
inline constexpr double kPktArcEndReach = 0.05;

// Infinite lines: 1 with the point; 0 parallel (determinant of the unit
// normals below pktTolerance2); -1 the same line.
int pktLineLineIntersect(const PktElement* l1, const PktElement* l2, Vec2d* out);
// Segments: 1 with the point when it lies in both ranges; on one line: 1 with
// the shared end when they meet end to end, -1 when they overlap, 0 when
// apart; 0 otherwise.
int pktSegmentSegmentIntersect(const PktElement* s1, const PktElement* s2, Vec2d* out);
// Full circles: 0 none; -1 the same circle; 1 with the tangent point; 2 with
// both points (1 when the second lies within pktTolerance2 of the first).
int pktCircleCircleIntersect(const PktElement* c1, const PktElement* c2, Vec2d* out1, Vec2d* out2);
// Infinite line and circle: 0 none; 1 with the foot of the perpendicular
// (tangent); 2 with both points.
int pktLineCircleIntersect(const PktElement* line, const PktElement* circle, Vec2d* out1,
                           Vec2d* out2);
// Segment and circle: the points in the segment's range (0, 1, 2); -1 for a
// tangent point on the segment.
int pktSegmentCircleIntersect(const PktElement* seg, const PktElement* circle, Vec2d out[2]);
// Segment and arc: the points in the segment's range and on the arc (0, 1,
// 2); -1 for a tangent point on both.
int pktSegmentArcIntersect(const PktElement* seg, const PktElement* arc, Vec2d out[2]);
// Arc and circle: -2 the same circle; -1 a tangent point on the arc (or
// within 0.05 of an end), else 0; two points: the number on the arc; -1 with
// their mid point when both are on the arc and the circles touch from
// outside within geoAlmostEqual.
int pktArcCircleIntersect(const PktElement* arc, const PktElement* circle, Vec2d out[2]);
// Arcs: distinct circles give the number of points on both arcs (-1 for a
// tangent point on both).  Arcs of one circle: 2 when each begins where the
// other ends, 1 with the shared point when they meet at one end only, -3 when
// they meet at one end and overlap, -4 when the second begins inside the
// first and runs past its start, -2 for another overlap, 0 when disjoint.
int pktArcArcIntersect(const PktElement* a1, const PktElement* a2, Vec2d out[2]);

namespace pkt_detail {
// pktSegmentCircleIntersect, its range tolerance doubled below working scale
// 5 only when mayDouble is set.
int segmentCircleIntersect(const PktElement* seg, const PktElement* circle, Vec2d out[2],
                           bool mayDouble);
}  // namespace pkt_detail

// The foot of the perpendicular from (x, y) on the infinite line: 1; 0 with
// the line's end point when its squared length is below pktTolerance2.
int pktFootOnLine(const PktElement* line, double x, double y, double* outX, double* outY);
// Distance from (x, y) to the foot (to the start for a degenerate line).
double pktPointLineDistance(double x, double y, const PktElement* line);
// Distance of two points.
double pktPointDistance(const Vec2d* p, const Vec2d* q);
