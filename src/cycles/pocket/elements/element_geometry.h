// Geometry of single pocket elements (lines and arcs): point accessors,
// tangents and normals, angles, lengths, sweeps and boxes, the number and
// point comparisons of the pocket kernel, and the range tests.
//
// Lengths are in the kernel's working unit.  The tolerances are the kernel's
// (run/kernel_settings.h) and the fixed ones below.  An element of
// another type than line or arc gives 0 (or false) from every operation.
// All operations are pure functions of their arguments and the kernel
// tolerances, except where a comment says that an element is changed.  They
// run on the cycle thread.
#pragma once

#include "cycles/pocket/contours/pocket_records.h"
#include "geometry/primitives/vec.h"

// Point kinds of the accessors.
inline constexpr int kPktStart = 1;
inline constexpr int kPktEnd = 2;
inline constexpr int kPktMid = 3;

// Fixed tolerances of the element operations.
inline constexpr double kPktPointTol = 0.0001;      // equal points and number orders
inline constexpr double kPktCoarseTol = 0.001;      // pktGreaterBy1e3, arc radius repair
inline constexpr double kPktNearTol = 0.005;        // pktEqualWithin005
inline constexpr double kPktClosedGap = 0.01;       // a contour's closing gap
inline constexpr double kPktShortChord = 0.01;      // lengths taken as the chord below it
inline constexpr double kPktDirectionTol = 1e-7;    // shortest tangent or normal
inline constexpr double kPktTinyArcRadius = 0.001;  // an arc this small holds no point
inline constexpr double kPktPi = 3.14159265358979323846;
inline constexpr double kPktTwoPi = 2.0 * kPktPi;

// ---- Accessors and vectors --------------------------------------------------

// The start (kind 1), end (2) or mid point (3).  The mid point of an arc lies
// at the mean of its end angles taken along its direction (a full circle's
// mid point is opposite its start).  1, or 0 for another kind or type.
int pktElementPoint(const PktElement* e, Vec2d* out, int kind);
// Moves the start (kind 1) or the end (any other kind) to point; an arc's
// radius becomes the distance from its centre to the point.  1, or 0 for a
// bad type (e unchanged).
int pktSetElementEnd(PktElement* e, const Vec2d* point, int kind);
// Unit tangent in running direction at the start (1) or end (2).  1, or 0
// when the vector is shorter than 1e-7 (out untouched).
int pktElementTangent(const PktElement* e, Vec2d* out, int kind);
// Unit normal at the start (1) or end (2): side 1 the left normal, any other
// side the right one; for an arc the direction from the point to the centre,
// negated when side x direction is negative.  1, or 0 as for the tangent.
int pktElementNormal(const PktElement* e, Vec2d* out, int kind, int side);
// a.x b.y - a.y b.x.
double pktCross(const Vec2d* a, const Vec2d* b);
// Angle of (dx, dy) in [0, 2 pi); pi / 2 or 3 pi / 2 when dx is within
// pktAngleTolerance of 0, 0 when both are.  Note the order dy, dx.
double pktPolarAngle(double dy, double dx);
// Signed turn at b from direction a->b to direction b->c, left turns
// positive; 0 when the cross product is within 0.0001 of 0.
double pktTurnAngle(double ax, double ay, double bx, double by, double cx, double cy);

// The point of the arc's circle at 10 % of the angle from p to q, along the
// arc's direction.
void pktArcPointTowards(const PktElement* arc, const Vec2d* p, const Vec2d* q, Vec2d* out);
// The point at fraction f of the sweep from the start.
void pktArcPointAt(const PktElement* arc, double f, Vec2d* out);

// ---- Lengths and boxes --------------------------------------------------------

// Length: the chord for a line or when the chord is below 0.01; |sweep| x
// radius for an arc.  An arc whose start equals its end (pktElementIsClosed)
// is a full circle of length 2 pi r; any other element whose ends coincide
// has length 0.
double pktElementLength(const PktElement* e);
// Sum of the element lengths.
double pktContourLength(const PktElement* elements, int n);
// Signed sweep of an arc (positive counter-clockwise) from its end tangents;
// +-2 pi for a full circle (pktElementIsClosed), 0 for a line.
double pktArcSweep(const PktElement* e);
// The length of e up to point (its end moved there), and in rest the length
// that remains from the point to the end.
double pktElementLengthSplit(const PktElement* e, const Vec2d* point, double* rest);
// Widens the box (min, max) by the point.
void pktBoxAdd(const Vec2d* point, Vec2d* min, Vec2d* max);
// Box of the element: its ends and, for an arc, the axis-extreme points of
// its circle that lie on it.
void pktElementBox(Vec2d* min, Vec2d* max, const PktElement* e);
// A box that holds pktElementBox's, found without angles: the ends and, for
// an arc, the box of its whole circle; the whole plane when an end, the
// centre or the radius is not finite.  Every bound of pktElementBox lies on
// or inside this one's, so a box test that rules this box out rules out the
// element's own.
void pktElementBoxBound(Vec2d* min, Vec2d* max, const PktElement* e);
// Whether the box (min, max) has finite bounds.
bool pktBoxFinite(const Vec2d& min, const Vec2d& max);
// Whether the box (lo, hi) lies farther than grow from the box (bLo, bHi)
// on some side.
inline bool pktBoxesApart(const Vec2d& lo, const Vec2d& hi, const Vec2d& bLo, const Vec2d& bHi,
                          double grow) {
  return lo.x > bHi.x + grow || hi.x < bLo.x - grow || lo.y > bHi.y + grow || hi.y < bLo.y - grow;
}
// Union of the element boxes (min above max for n <= 0).
void pktContourBox(const PktElement* elements, int n, Vec2d* min, Vec2d* max);

// ---- Comparisons ----------------------------------------------------------------

// |a - b| < 0.005.
bool pktEqualWithin005(double a, double b);
// b - a > 0.0001.
bool pktGreaterBy1e4(double a, double b);
// b - a > 0.001.
bool pktGreaterBy1e3(double a, double b);
// b - a > -0.0001.
bool pktNotLessBy1e4(double a, double b);
// |dx| < 0.0001 and |dy| < 0.0001.
bool pktPointsEqual(const Vec2d* p, const Vec2d* q);
// The element's start and end are pktPointsEqual (for an arc: a full circle).
bool pktElementIsClosed(const PktElement* e);
// The first start and the last end differ by less than 0.01 in x and in y.
bool pktContourIsClosed(const PktElement* elements, int n);
// The full counter-clockwise circle about centre, starting on its right,
// as one arc element (the form the circle crossing tests take).
PktElement pktCircleAbout(const Vec2d& centre, double radius);
// a ends where b starts and b ends where c starts (geoAlmostEqual per
// coordinate).
bool pktElementsChain(const PktElement* a, const PktElement* b, const PktElement* c);

// ---- Range tests ------------------------------------------------------------------

// Whether a point on the line of a segment lies within it: its parameter on
// the axis of the larger extent, scaled by 1 + trunc(extent / 10), within
// [-t, scale + t], t = pktTolerance (doubled while the working scale is below
// 5).  So on long lines the slack grows to about ten times t.
bool pktPointInLineRange(const Vec2d* p, const PktElement* line);

namespace pkt_detail {
// pktPointInLineRange, the tolerance doubled below working scale 5 only when
// mayDouble is set (the circle test takes it undoubled).
bool pointInLineRange(const Vec2d* p, const PktElement* line, bool mayDouble);
}  // namespace pkt_detail
// Whether the polar angle of p about the arc's centre lies within its sweep
// (a margin of 0.0001 along the arc).  A full circle contains every angle; an
// arc of radius below 0.001 contains nothing.
bool pktPointOnArc(const Vec2d* p, const PktElement* arc);
// Whether the polar angle of p about the circle's centre (raised by 2 pi when
// below from - 0.0001) lies in [from - 0.0001, to + 0.0001].
bool pktAngleInRange(const Vec2d* p, const PktElement* circle, double from, double to);
// 1 when p lies beyond q in the element's running direction, else 2.
int pktPointsOrderOnElement(const PktElement* e, const Vec2d* p, const Vec2d* q);
