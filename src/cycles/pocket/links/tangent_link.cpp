#include "cycles/pocket/links/tangent_link.h"

#include <algorithm>
#include <cassert>
#include <cmath>

#include "cycles/pocket/elements/element_geometry.h"
#include "cycles/pocket/elements/element_intersect.h"
#include "cycles/pocket/links/link_collisions.h"
#include "cycles/pocket/links/trochoid_link.h"
#include "cycles/pocket/offset/contour_clean.h"
#include "cycles/pocket/run/run_state.h"

namespace {

// Coefficients, discriminants and roots within this count as 0 or equal.
constexpr double kQuadraticTol = 0.00001;
// A radius equal to the touching radius within this gives the touching arcs.
constexpr double kRadiusTol = 0.0001;
// Centres closer than this give no link.
constexpr double kCentreTol = 1e-12;

Vec2d add(const Vec2d& a, const Vec2d& b) { return {a.x + b.x, a.y + b.y}; }
Vec2d sub(const Vec2d& a, const Vec2d& b) { return {a.x - b.x, a.y - b.y}; }
Vec2d mul(const Vec2d& a, double f) { return {a.x * f, a.y * f}; }
double dot(const Vec2d& a, const Vec2d& b) { return a.x * b.x + a.y * b.y; }
Vec2d leftOf(const Vec2d& t) { return {-t.y, t.x}; }
Vec2d rightOf(const Vec2d& t) { return {t.y, -t.x}; }

// The unit normal of t on the side of v with the turning sense of an arc
// that leaves or arrives along t with its centre there (+1 left, -1 right).
int sideOf(const Vec2d& t, const Vec2d& v, Vec2d* normal) {
  if (pktCross(&t, &v) < 0.0) {
    *normal = rightOf(t);
    return -1;
  }
  *normal = leftOf(t);
  return 1;
}

}  // namespace

int pktSolveQuadratic(double a, double b, double c, double roots[2]) {
  if (std::fabs(a) < kQuadraticTol) {
    if (std::fabs(b) < kQuadraticTol) return 0;
    roots[0] = -c / b;
    return 1;
  }
  double disc = b * b - 4.0 * a * c;
  if (disc < -kQuadraticTol) return 0;
  disc = std::sqrt(std::max(disc, 0.0));
  const double r1 = (-b - disc) / (2.0 * a);
  const double r2 = (-b + disc) / (2.0 * a);
  roots[0] = std::min(r1, r2);
  roots[1] = std::max(r1, r2);
  return roots[1] - roots[0] < kQuadraticTol ? 1 : 2;
}

int pktTangentFromPoint(const Vec2d* q, const Vec2d* c, double a, int g, Vec2d* out) {
  const double b = std::hypot(c->x - q->x, c->y - q->y);
  if (b < kPktPointTol || a > b) return 0;
  // The tangent point T lies a^2 / b back from c towards q and a d / b to
  // the side of the sense (d the tangent length); (T - q) / d, written so
  // that q on the circle (d = 0) gives the circle's own tangent there.
  const double d = std::sqrt(b * b - a * a);
  const Vec2d u = mul(sub(*c, *q), 1.0 / b);
  *out = add(mul(u, d / b), mul(rightOf(u), g * a / b));
  return 1;
}

int pktTangentLinkOnce(const Vec2d* p0, const Vec2d* t0, const Vec2d* p1, const Vec2d* t1, double r,
                       PktElement* out) {
  if (r < kPktLinkMinRadius) {
    out[0] = pktLineElement(*p0, *p1, 0);
    return 1;
  }
  // The end arc lies on the side of p0, seen from p1 along t1; the way from
  // p0 meets its circle along a tangent with the end arc's sense.
  Vec2d s1;
  const int turn1 = sideOf(*t1, sub(*p0, *p1), &s1);
  Vec2d u;
  Vec2d c = add(*p1, mul(s1, r));
  if (pktTangentFromPoint(p0, &c, r, turn1, &u) == 0) {
    // p0 inside the end circle: a circle of at most half the distance.
    const double half = 0.5 * pktPointDistance(p0, p1);
    const double a = std::min(r, half);
    r = a;
    c = add(*p1, mul(s1, a));
    if (pktTangentFromPoint(p0, &c, a, turn1, &u) == 0) {
      u = sub(add(*p1, mul(sub(s1, *t1), r)), *p0);
    }
  }
  Vec2d s0;
  const int turn0 = sideOf(*t0, u, &s0);
  // The radius at which circles about p0 + g s0 and p1 + g s1 touch:
  // |p1 - p0 + g (s1 - s0)| = 2 g.
  const Vec2d ds = sub(s1, s0);
  const Vec2d dp = sub(*p1, *p0);
  double roots[2];
  const int k = pktSolveQuadratic(dot(ds, ds) - 4.0, 2.0 * dot(dp, ds), dot(dp, dp), roots);
  if (k == 0) return -1;
  const double g = roots[k - 1];
  if (g < 0.0) return -1;
  const bool sShape = turn0 != turn1;
  const bool touching = sShape && r >= g - kRadiusTol;
  const double rho = touching ? g : std::min(r, g);
  if (rho < kPktLinkMinRadius) {
    out[0] = pktLineElement(*p0, *p1, 0);
    return 1;
  }
  const Vec2d c0 = add(*p0, mul(s0, rho));
  const Vec2d c1 = add(*p1, mul(s1, rho));
  const double dist = pktPointDistance(&c0, &c1);
  if (dist < kCentreTol) return -1;
  const Vec2d e = mul(sub(c1, c0), 1.0 / dist);
  // The tangent points lie on the side of the line of centres that the
  // start arc's sense gives: to its right when it turns left.  So the line
  // always continues the start arc, and the junction never reverses.
  const Vec2d n = mul(leftOf(e), -turn0);
  Vec2d q0, q1;
  if (sShape) {
    const double half = 0.5 * dist;
    const double w = touching ? 0.0 : std::sqrt(std::max(half * half - rho * rho, 0.0));
    const Vec2d along = mul(e, rho * rho / half);
    const Vec2d across = mul(n, w * rho / half);
    q0 = add(add(c0, along), across);
    q1 = sub(sub(c1, along), across);
  } else {
    q0 = add(c0, mul(n, rho));
    q1 = add(c1, mul(n, rho));
  }
  int count = 0;
  out[count++] = pktArcElement(c0, *p0, q0, rho, turn0, 0);
  if (!touching) out[count++] = pktLineElement(q0, q1, 0);
  out[count++] = pktArcElement(c1, touching ? q0 : q1, *p1, rho, turn1, 0);
  pktFixArcCentres(out, count);
  return count;
}

int pktTangentLink(const Vec2d* p0, const Vec2d* t0, const Vec2d* p1, const Vec2d* t1, double r,
                   PktElement* out, int capacity) {
  assert(capacity >= kPktTangentLinkElements);
  if (r < kPktLinkMinRadius) {
    out[0] = pktLineElement(*p0, *p1, 0);
    return 1;
  }
  if (pktSwitches.trochoidSteps > 0) {
    const int n = bezierBlendLink(p0, t0, p1, t1, r, out, capacity, kPktTrochoidTolerance,
                                  pktSwitches.trochoidSteps);
    if (n > 0) return n;
  }
  for (; r > kPktLinkMinRadius; r *= 0.5) {
    const int n = pktTangentLinkOnce(p0, t0, p1, t1, r, out);
    if (n < 0) return -1;
    bool hit = false;
    for (int k = 0; k < n && !hit; ++k) {
      if (pktIsArc(&out[k])) {
        hit = pktArcHitsInput(&out[k], p0, p1) != 0;
      } else if (k > 0 && k < n - 1) {
        hit = pktSegmentHitsInput(&out[k]) != 0;
      }
    }
    if (!hit) return pktShortArcsToLines(out, n);
  }
  out[0] = pktLineElement(*p0, *p1, 0);
  return 1;
}

int pktShortArcsToLines(PktElement* elements, int n) {
  for (int i = 0; i < n; ++i) {
    PktElement* e = &elements[i];
    if (!pktIsArc(e)) continue;
    if (pktPointDistance(&e->p1, &e->p2) < kPktLinkMinRadius) {
      *e = pktLineElement(e->p1, e->p2, e->tag);
    }
  }
  return n;
}

int pktTangentAtContourPoint(const PktElement* elements, int n, int k, const Vec2d* p,
                             int takePrevious, Vec2d* out) {
  if (n <= 0 || k < 1 || k > n) return 0;
  int i = k - 1;
  if (takePrevious != 0) {
    const Vec2d s = pktStartOf(&elements[i]);
    if (pktPointsEqual(p, &s)) i = (i + n - 1) % n;
    PktElement e = elements[i];
    pktSetElementEnd(&e, p, kPktEnd);
    return pktElementTangent(&e, out, kPktEnd);
  }
  const Vec2d t = pktEndOf(&elements[i]);
  if (pktPointsEqual(p, &t)) i = (i + 1) % n;
  PktElement e = elements[i];
  pktSetElementEnd(&e, p, kPktStart);
  return pktElementTangent(&e, out, kPktStart);
}
