/*
 * Builds a convex hull by gift wrapping. pktConvexHull copies the points into out, swaps the
 * lowest point (rightmost among level ones) to the front and copies it to out[n]. It then keeps
 * taking, among the points not yet placed, the one with the smallest pseudo-angle not below the
 * previous step's, and swaps it into the next slot. pktPseudoAngle supplies that order.
 */
#include "cycles/pocket/elements/convex_hull.h"

#include <cmath>
#include <utility>

namespace {

// Coordinates and differences below this count as zero.
constexpr double kHullTol = 0.00001;

}  // namespace

double pktPseudoAngle(const Vec2d* p, const Vec2d* q) {
  const double dx = p->x - q->x;
  const double dy = p->y - q->y;
  double t = 0.0;
  if (std::fabs(dx) >= kHullTol || std::fabs(dy) >= kHullTol)
    t = dy / (std::fabs(dx) + std::fabs(dy));
  if (dx < -kHullTol) return (2.0 - t) * 90.0;
  // Fourth quadrant: for dx=1, dy=-1, t is -0.5, giving 315.
  if (dy < -kHullTol) return (t + 4.0) * 90.0;
  return t * 90.0;
}

int pktConvexHull(const Vec2d* points, int n, Vec2d* out) {
  if (n <= 0) return 0;
  int start = 0;
  for (int i = 0; i < n; ++i) {
    out[i] = points[i];
    const double dy = points[i].y - points[start].y;
    if (dy < -kHullTol || (std::fabs(dy) <= kHullTol && points[i].x > points[start].x)) start = i;
  }
  // The copy at out[n] lets the wrap choose its start again, so out needs n + 1 slots.
  out[n] = out[start];
  std::swap(out[0], out[start]);
  // The wrap ends when it chooses the copy of the start behind the last
  // point, or finds nothing ahead.
  double previous = 0.0;
  int placed = 1;
  for (int cur = 0; cur < n; ++cur) {
    int best = -1;
    double bestAngle = 0.0;
    for (int j = cur + 1; j <= n; ++j) {
      const double a = pktPseudoAngle(&out[j], &out[cur]);
      // Equal angles count as ahead only after the first step.
      const bool ahead = a > previous || (previous > 0.0 && a == previous);
      if (ahead && (best < 0 || a < bestAngle)) {
        best = j;
        bestAngle = a;
      }
    }
    if (best < 0 || best == n) break;
    std::swap(out[cur + 1], out[best]);
    previous = bestAngle;
    ++placed;
  }
  return placed;
}
