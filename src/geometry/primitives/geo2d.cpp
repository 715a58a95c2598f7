/*
 * Plane geometry helpers for points and segments: signed triangle area, unit-normal line equations
 * and the line intersection, foot-point and range tests built on them, an orientation test, and a
 * segment crossing test that combines a bounding-box rejection with that orientation test.
 * Degenerate segments are reported through the return value (0 or -3) instead of dividing by a
 * near-zero length.
 */
#include "geometry/primitives/geo2d.h"

#include <cmath>

#include "base/tolerances.h"

double geo2dTriangleArea(const Vec2d* a, const Vec2d* b, const Vec2d* c) {
  // The area is positive when a, b, c run counterclockwise: (0,0), (1,0), (0,1) gives 0.5.
  return ((b->y - c->y) * (a->x - c->x) - (a->y - c->y) * (b->x - c->x)) / 2.0;
}

int geo2dLineEquation(const Seg2* s, double* a, double* b, double* c) {
  const double length =
      std::sqrt((s->x1 - s->x0) * (s->x1 - s->x0) + (s->y1 - s->y0) * (s->y1 - s->y0));
  if (length < kGeoLineTol) {
    *a = *b = *c = 0.0;
    return 0;
  }
  *a = (s->y1 - s->y0) / length;
  *b = (s->x0 - s->x1) / length;
  *c = -(*a * s->x0 + *b * s->y0);
  return 1;
}

int geo2dLineIntersect(const Seg2* s, const Seg2* t, double tol, Vec2d* out) {
  double as, bs, cs, at, bt, ct;
  if (geo2dLineEquation(s, &as, &bs, &cs) == 0 || geo2dLineEquation(t, &at, &bt, &ct) == 0)
    return 0;
  const double det = as * bt - at * bs;
  // With unit normals, det is the sine of the angle between the lines, so tol bounds that sine;
  // the lines are unbounded, so the intersection may lie outside both segments.
  if (std::fabs(det) <= tol) return 0;
  out->x = (bs * ct - bt * cs) / det;
  out->y = (at * cs - as * ct) / det;
  return 1;
}

int geo2dProjectOnSegment(const Vec2d* p, const Seg2* s, Vec2d* foot) {
  double a, b, c;
  if (geo2dLineEquation(s, &a, &b, &c) == 0) return 0;
  const double d = a * p->x + b * p->y + c;
  foot->x = p->x - d * a;
  foot->y = p->y - d * b;
  // Compare on the longer axis of the segment: |a| < |b| means more run in x.
  double v, e0, e1;
  // The foot is written even when the function returns 0 after the range test.
  if (std::fabs(a) < std::fabs(b)) {
    v = foot->x, e0 = s->x0, e1 = s->x1;
  } else {
    v = foot->y, e0 = s->y0, e1 = s->y1;
  }
  const double lo = e0 < e1 ? e0 : e1;
  const double hi = e0 < e1 ? e1 : e0;
  return (v >= lo && v <= hi) ? 1 : 0;
}

double geo2dDistance(const Vec2d* p, const Vec2d* q) {
  const double dx = p->x - q->x, dy = p->y - q->y;
  return std::sqrt(dx * dx + dy * dy);
}

int geo2dPointsEqual(const Vec2d* p, const Vec2d* q, double tol) {
  // Compares each axis separately (a square box), not the Euclidean distance.
  return (std::fabs(p->x - q->x) <= tol && std::fabs(p->y - q->y) <= tol) ? 1 : 0;
}

int geo2dProjectsOntoSegment(const Seg2* s, const Vec2d* p) {
  const double dx = s->x1 - s->x0, dy = s->y1 - s->y0;
  // Both degenerate cases return -3; d is the projection of p along the segment, measured from its
  // start.
  if (std::fabs(dx) < kGeoEqualTol && std::fabs(dy) < kGeoEqualTol) return -3;
  const double length = std::sqrt(dx * dx + dy * dy);
  if (length < kGeoShortSegmentTol) return -3;
  const double d = ((p->x - s->x0) * dx + (p->y - s->y0) * dy) / length;
  return (d >= 0.0 && d <= length) ? 1 : 0;
}

int geo2dCcw(const Vec2d* a, const Vec2d* b, const Vec2d* c) {
  const double dx1 = b->x - a->x, dy1 = b->y - a->y;
  const double dx2 = c->x - a->x, dy2 = c->y - a->y;
  // Without tolerance: 1 when c is left of a to b, -1 right. For collinear points, -1 when c lies
  // behind a, 1 when c lies beyond b, and 0 when c lies from a to b inclusive.
  if (dx1 * dy2 > dy1 * dx2) return 1;
  if (dx1 * dy2 < dy1 * dx2) return -1;
  if (dx1 * dx2 < 0.0 || dy1 * dy2 < 0.0) return -1;
  if (dx1 * dx1 + dy1 * dy1 < dx2 * dx2 + dy2 * dy2) return 1;
  return 0;
}

int geo2dSegmentsCross(const Seg2* s, const Seg2* t) {
  const double sMinX = std::fmin(s->x0, s->x1), sMaxX = std::fmax(s->x0, s->x1);
  const double sMinY = std::fmin(s->y0, s->y1), sMaxY = std::fmax(s->y0, s->y1);
  const double tMinX = std::fmin(t->x0, t->x1), tMaxX = std::fmax(t->x0, t->x1);
  const double tMinY = std::fmin(t->y0, t->y1), tMaxY = std::fmax(t->y0, t->y1);
  // Disjoint bounding boxes rule out any contact, which also separates collinear segments that do
  // not overlap.
  if (sMaxX < tMinX || tMaxX < sMinX || sMaxY < tMinY || tMaxY < sMinY) return 0;
  const Vec2d s0 = seg2Start(*s), s1 = seg2End(*s), t0 = seg2Start(*t), t1 = seg2End(*t);
  // A product of 0 (an endpoint on the other line) counts as crossing, so touching or collinear
  // overlapping segments return 1.
  if (geo2dCcw(&s0, &s1, &t0) * geo2dCcw(&s0, &s1, &t1) > 0) return 0;
  if (geo2dCcw(&t0, &t1, &s0) * geo2dCcw(&t0, &t1, &s1) > 0) return 0;
  return 1;
}
