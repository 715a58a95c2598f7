/*
 * Finds where pocket elements meet. The solvers for infinite lines and full circles
 * (pktLineLineIntersect, pktCircleCircleIntersect, pktLineCircleIntersect) produce candidate
 * points. The bounded versions run those candidates through pktPointInLineRange and pktPointOnArc,
 * using keepPoints. A single tangent candidate that passes comes back as -1 rather than as a count
 * of 1. Two arcs on one circle go to sameCircleArcs, which compares their counter-clockwise angle
 * intervals instead of points. Each call reads only its arguments and the kernel tolerances.
 */
#include "cycles/pocket/elements/element_intersect.h"

#include <cmath>
#include <utility>

#include "cycles/pocket/elements/element_geometry.h"
#include "cycles/pocket/run/kernel_settings.h"
#include "geometry/primitives/primitives.h"

namespace {

// Gives the polar angle of p about centre in [0, 2 pi); pktPolarAngle takes dy before dx.
double elementIntersectAngleAbout(const Vec2d& centre, const Vec2d& p) {
  return pktPolarAngle(p.y - centre.y, p.x - centre.x);
}

Vec2d pointAt(const Vec2d& centre, double r, double angle) {
  return {centre.x + r * std::cos(angle), centre.y + r * std::sin(angle)};
}

// Keeps the points of in that pass, at the front of out; their number.
template <class Keep>
int keepPoints(const Vec2d* in, int n, Vec2d out[2], Keep keep) {
  // Kept points are collected in a local array first, so out may alias in. The local buffer holds
  // two points, so n must not exceed 2.
  Vec2d kept[2];
  int count = 0;
  for (int i = 0; i < n; ++i) {
    if (keep(in[i])) kept[count++] = in[i];
  }
  for (int i = 0; i < count; ++i) out[i] = kept[i];
  return count;
}

// The counter-clockwise angle interval [from, to] of an arc (to > from; a
// full circle spans 2 pi).
void ccwInterval(const PktElement* arc, double* from, double* to) {
  const PktElement* e = arc;
  double a = elementIntersectAngleAbout(e->p0, e->p1);
  double b = elementIntersectAngleAbout(e->p0, e->p2);
  // A clockwise arc runs from p1 to p2, so read counter-clockwise it runs from p2 to p1.
  if (e->direction < 0) std::swap(a, b);
  if (pktElementIsClosed(e)) {
    b = a + kPktTwoPi;
  } else if (b < a) {
    // This unwraps across angle 0. For example, a start of 6.11 rad and an end of 0.17 rad give
    // the interval [6.11, 6.45].
    b += kPktTwoPi;
  }
  *from = a;
  *to = b;
}

// Two arcs of one circle (see pktArcArcIntersect).
int sameCircleArcs(const PktElement* a1, const PktElement* a2, Vec2d out[2]) {
  double s1;
  double e1;
  double s2;
  double e2;
  ccwInterval(a1, &s1, &e1);
  ccwInterval(a2, &s2, &e2);
  // A radius of 0 or less is taken as 1, so the divisions below never divide by zero.
  const double r = a1->radius > 0.0 ? a1->radius : 1.0;
  // Turns 0.0001 of arc length into an angle. At r = 10 that is 1e-5 rad.
  const double meet = kPktPointTol / r;  // ends within 0.0001 along the circle
  const double over = pktTolerance / r;  // overlaps beyond the tolerance
  // The second interval starts at or after the first's start.
  if (s2 < s1 - meet) {
    s2 += kPktTwoPi;
    e2 += kPktTwoPi;
  }
  auto near = [meet](double a, double b) { return std::fabs(a - b) < meet; };
  const double wrap = s1 + kPktTwoPi;  // the first's start, once round
  const Vec2d firstStart = pointAt(a1->p0, a1->radius, s1);
  const Vec2d firstEnd = pointAt(a1->p0, a1->radius, e1);
  // Each arc begins where the other ends, so together they close the circle. Both joints are
  // returned, the first's end first.
  if (near(e1, s2) && near(e2, wrap)) {
    out[0] = firstEnd;
    out[1] = firstStart;
    return 2;
  }
  // A shared start or a shared end means the arcs overlap from that point. This is tested only
  // after the case where the arcs join end to end.
  if (near(s1, s2) || near(e1, e2)) return -3;
  if (near(e1, s2)) {
    // The second starts at the first's end but runs past the first's start by more than the
    // tolerance, so it overlaps.
    if (e2 > wrap + over) return -3;
    out[0] = firstEnd;
    return 1;
  }
  if (near(e2, wrap)) {
    // The second ends at the first's start but begins more than the tolerance before the first's
    // end, so it overlaps.
    if (s2 < e1 - over) return -3;
    out[0] = firstStart;
    return 1;
  }
  // The second begins inside the first: -4 when it also runs past the first's start, else -2. When
  // it begins after the first's end, it only overlaps if it wraps back past that start.
  if (s2 < e1) return e2 > wrap ? -4 : -2;
  return e2 > wrap ? -2 : 0;
}

}  // namespace

int pktLineLineIntersect(const PktElement* l1, const PktElement* l2, Vec2d* out) {
  const double d1x = l1->p1.x - l1->p0.x;
  const double d1y = l1->p1.y - l1->p0.y;
  const double d2x = l2->p1.x - l2->p0.x;
  const double d2y = l2->p1.y - l2->p0.y;
  const double len1 = std::hypot(d1x, d1y);
  const double len2 = std::hypot(d2x, d2y);
  // A zero-length line has no direction, so it gives no normal.
  if (len1 == 0.0 || len2 == 0.0) return 0;
  // Unit normals and right-hand sides: n . p = c on each line.
  const Vec2d n1 = {-d1y / len1, d1x / len1};
  const Vec2d n2 = {-d2y / len2, d2x / len2};
  const double c1 = n1.x * l1->p0.x + n1.y * l1->p0.y;
  const double c2 = n2.x * l2->p0.x + n2.y * l2->p0.y;
  // Cramer's rule on n1.p = c1 and n2.p = c2. With unit normals, det is the sine of the angle
  // between the lines. For example, l1 (0,0)-(1,0) and l2 (2,-1)-(2,1) give det = 1 and the point
  // (2, 0).
  const double det = n1.x * n2.y - n1.y * n2.x;
  if (std::fabs(det) < pktTolerance2) {
    // Parallel: the same line when l2 lies on l1.
    const double dist = std::fabs(n1.x * l2->p0.x + n1.y * l2->p0.y - c1);
    return dist < pktTolerance2 ? -1 : 0;
  }
  *out = {(c1 * n2.y - c2 * n1.y) / det, (n1.x * c2 - n2.x * c1) / det};
  return 1;
}

int pktSegmentSegmentIntersect(const PktElement* s1, const PktElement* s2, Vec2d* out) {
  Vec2d p;
  const int k = pktLineLineIntersect(s1, s2, &p);
  if (k == 1) {
    // The slack of pktPointInLineRange lets a crossing just past a segment end still count.
    if (!pktPointInLineRange(&p, s1) || !pktPointInLineRange(&p, s2)) return 0;
    *out = p;
    return 1;
  }
  if (k == 0) return 0;
  // One line: the stretch that both cover, along s1.
  const double dx = s1->p1.x - s1->p0.x;
  const double dy = s1->p1.y - s1->p0.y;
  const double len = std::hypot(dx, dy);
  const Vec2d u = {dx / len, dy / len};
  const double a = (s2->p0.x - s1->p0.x) * u.x + (s2->p0.y - s1->p0.y) * u.y;
  const double b = (s2->p1.x - s1->p0.x) * u.x + (s2->p1.y - s1->p0.y) * u.y;
  // Both of s2's ends are projected onto s1's axis and clipped to [0, len]. With s1 (0,0)-(10,0):
  // s2 (8,0)-(15,0) overlaps by 2 and gives -1; s2 (10,0)-(15,0) overlaps by 0 and falls through
  // to the end test.
  const double overlap = std::fmin(len, std::fmax(a, b)) - std::fmax(0.0, std::fmin(a, b));
  if (overlap > kPktPointTol) return -1;
  const Vec2d* ends1[2] = {&s1->p0, &s1->p1};
  const Vec2d* ends2[2] = {&s2->p0, &s2->p1};
  for (const Vec2d* e1 : ends1) {
    for (const Vec2d* e2 : ends2) {
      if (pktPointsEqual(e1, e2)) {
        *out = *e1;
        return 1;
      }
    }
  }
  return 0;
}

int pktCircleCircleIntersect(const PktElement* c1, const PktElement* c2, Vec2d* out1, Vec2d* out2) {
  const double dx = c2->p0.x - c1->p0.x;
  const double dy = c2->p0.y - c1->p0.y;
  const double d2 = dx * dx + dy * dy;
  const double r1 = c1->radius;
  const double r2 = c2->radius;
  // Centres and radii that agree within pktTolerance2 count as one circle.
  if (d2 < pktTolerance2 && std::fabs(r1 - r2) < pktTolerance2) return -1;
  const double d = std::sqrt(d2);
  if (d >= r1 + r2 + pktTolerance2) return 0;
  // Reached only for concentric circles whose radii differ. The division by d below would fail on
  // them.
  if (d == 0.0) return 0;  // concentric, different radii
  const Vec2d u = {dx / d, dy / d};
  if (std::fabs(d - (r1 + r2)) < pktTolerance2) {
    *out1 = {c1->p0.x + u.x * r1, c1->p0.y + u.y * r1};
    return 1;
  }
  if (std::fabs(d - std::fabs(r1 - r2)) < pktTolerance2) {
    // Touching inside: on the far side of the smaller circle's centre.
    const double s = r1 >= r2 ? r1 : -r1;
    *out1 = {c1->p0.x + u.x * s, c1->p0.y + u.y * s};
    return 1;
  }
  if (d < std::fabs(r1 - r2)) return 0;
  // a is the distance from c1 to the common chord, and h is half the chord's length. out1 lies
  // left of u and the second point right of it. For example, centres (0,0) and (6,0) with radius 5
  // each give a = 3, h = 4, out1 (3,4) and (3,-4).
  const double a = (d2 + r1 * r1 - r2 * r2) / (2.0 * d);
  const double h = geoSqrtNonNeg(r1 * r1 - a * a);
  const Vec2d m = {c1->p0.x + u.x * a, c1->p0.y + u.y * a};
  *out1 = {m.x - u.y * h, m.y + u.x * h};
  const Vec2d second = {m.x + u.y * h, m.y - u.x * h};
  // When the two points nearly coincide, only the first is reported and out2 is left untouched.
  if (std::hypot(second.x - out1->x, second.y - out1->y) < pktTolerance2) return 1;
  *out2 = second;
  return 2;
}

int pktLineCircleIntersect(const PktElement* line, const PktElement* circle, Vec2d* out1,
                           Vec2d* out2) {
  const double dx = line->p1.x - line->p0.x;
  const double dy = line->p1.y - line->p0.y;
  const double len = std::hypot(dx, dy);
  if (len == 0.0) return 0;
  const Vec2d u = {dx / len, dy / len};
  const Vec2d c = circle->p0;
  // t is the foot's parameter along the unit direction; it is not clipped to the segment.
  const double t = (c.x - line->p0.x) * u.x + (c.y - line->p0.y) * u.y;
  const Vec2d foot = {line->p0.x + u.x * t, line->p0.y + u.y * t};
  const double dist = std::hypot(c.x - foot.x, c.y - foot.y);
  const double r = circle->radius;
  if (dist > r + pktTolerance2) return 0;
  if (std::fabs(dist - r) < pktTolerance2) {
    *out1 = foot;
    return 1;
  }
  const double h = geoSqrtNonNeg(r * r - dist * dist);
  *out1 = {foot.x - u.x * h, foot.y - u.y * h};
  // A nearly coincident pair returns 1, so the bounded callers report it as -1, like a tangent.
  if (2.0 * h < pktTolerance2) return 1;
  *out2 = {foot.x + u.x * h, foot.y + u.y * h};
  return 2;
}

namespace pkt_detail {

int segmentCircleIntersect(const PktElement* seg, const PktElement* circle, Vec2d out[2],
                           bool mayDouble) {
  Vec2d pts[2];
  const int k = pktLineCircleIntersect(seg, circle, &pts[0], &pts[1]);
  if (k == 0) return 0;
  auto inRange = [&](const Vec2d& p) { return pointInLineRange(&p, seg, mayDouble); };
  if (k == 1) {
    if (!inRange(pts[0])) return 0;
    out[0] = pts[0];
    return -1;
  }
  return keepPoints(pts, 2, out, inRange);
}

}  // namespace pkt_detail

int pktSegmentCircleIntersect(const PktElement* seg, const PktElement* circle, Vec2d out[2]) {
  return pkt_detail::segmentCircleIntersect(seg, circle, out, true);
}

int pktSegmentArcIntersect(const PktElement* seg, const PktElement* arc, Vec2d out[2]) {
  Vec2d pts[2];
  const int k = pktLineCircleIntersect(seg, arc, &pts[0], &pts[1]);
  if (k == 0) return 0;
  auto onBoth = [&](const Vec2d& p) {
    return pktPointInLineRange(&p, seg) && pktPointOnArc(&p, arc);
  };
  if (k == 1) {
    if (!onBoth(pts[0])) return 0;
    out[0] = pts[0];
    return -1;
  }
  return keepPoints(pts, 2, out, onBoth);
}

int pktArcCircleIntersect(const PktElement* arc, const PktElement* circle, Vec2d out[2]) {
  Vec2d pts[2];
  const int k = pktCircleCircleIntersect(arc, circle, &pts[0], &pts[1]);
  // The same-circle result -1 is passed on as -2.
  if (k == -1) return -2;
  if (k == 0) return 0;
  if (k == 1) {
    // The reach test is per coordinate, so it tests a square around each arc end rather than a
    // circle.
    auto nearEnd = [&](const Vec2d& end) {
      return std::fabs(pts[0].x - end.x) < kPktArcEndReach &&
             std::fabs(pts[0].y - end.y) < kPktArcEndReach;
    };
    if (!pktPointOnArc(&pts[0], arc) && !nearEnd(arc->p1) && !nearEnd(arc->p2)) return 0;
    out[0] = pts[0];
    return -1;
  }
  const int n = keepPoints(pts, 2, out, [&](const Vec2d& p) { return pktPointOnArc(&p, arc); });
  const double d = std::hypot(circle->p0.x - arc->p0.x, circle->p0.y - arc->p0.y);
  // Two points on the arc whose circles touch from outside are treated as one tangent point split
  // by rounding, and are merged into their mid point.
  if (n == 2 && geoAlmostEqual(d, arc->radius + circle->radius)) {
    out[0] = {(out[0].x + out[1].x) / 2.0, (out[0].y + out[1].y) / 2.0};
    return -1;
  }
  return n;
}

int pktArcArcIntersect(const PktElement* a1, const PktElement* a2, Vec2d out[2]) {
  Vec2d pts[2];
  const int k = pktCircleCircleIntersect(a1, a2, &pts[0], &pts[1]);
  if (k == 0) return 0;
  if (k == -1) return sameCircleArcs(a1, a2, out);
  auto onBoth = [&](const Vec2d& p) { return pktPointOnArc(&p, a1) && pktPointOnArc(&p, a2); };
  if (k == 1) {
    if (!onBoth(pts[0])) return 0;
    out[0] = pts[0];
    return -1;
  }
  return keepPoints(pts, 2, out, onBoth);
}

int pktFootOnLine(const PktElement* line, double x, double y, double* outX, double* outY) {
  const double dx = line->p1.x - line->p0.x;
  const double dy = line->p1.y - line->p0.y;
  const double len2 = dx * dx + dy * dy;
  // A near-zero squared length makes the projection undefined, so this returns the end point p1
  // and 0.
  if (len2 < pktTolerance2) {
    *outX = line->p1.x;
    *outY = line->p1.y;
    return 0;
  }
  const double t = ((x - line->p0.x) * dx + (y - line->p0.y) * dy) / len2;
  *outX = line->p0.x + t * dx;
  *outY = line->p0.y + t * dy;
  return 1;
}

double pktPointLineDistance(double x, double y, const PktElement* line) {
  double fx;
  double fy;
  if (pktFootOnLine(line, x, y, &fx, &fy) == 0) {
    // For a degenerate line this measures to the start p0, not to the p1 that pktFootOnLine wrote.
    return std::hypot(x - line->p0.x, y - line->p0.y);
  }
  return std::hypot(x - fx, y - fy);
}

double pktPointDistance(const Vec2d* p, const Vec2d* q) {
  return std::hypot(p->x - q->x, p->y - q->y);
}
