#include "cycles/pocket/links/trochoid_link.h"

#include <cmath>
#include <cstdlib>

#include "cycles/pocket/links/link_collisions.h"
#include "geometry/curves/bezier_link.h"

namespace {

// One Bezier piece from a (leaving along da) to b (arriving along db),
// flattened, appended to out as lines.  False when the piece cannot be made
// or its lines do not fit.
bool appendPiece(const Vec2d& a, const Vec2d& da, const Vec2d& b, const Vec2d& db, PktElement* out,
                 int capacity, double tolerance, int* n) {
  const Vec3d start{a.x, a.y, 0.0};
  const Vec3d before{a.x - da.x, a.y - da.y, 0.0};
  const Vec3d end{b.x, b.y, 0.0};
  const Vec3d after{b.x + db.x, b.y + db.y, 0.0};
  const double width = 0.5 * std::hypot(b.x - a.x, b.y - a.y);
  Vec3d* points = nullptr;
  int count = 0;
  if (curveLinkPolyline(&start, &before, &end, &after, width, tolerance, &points, &count) != 0) {
    return false;
  }
  const bool fits = count - 1 <= capacity - *n;
  for (int k = 1; fits && k < count; ++k) {
    out[(*n)++] = pktLineElement({points[k - 1].x, points[k - 1].y}, {points[k].x, points[k].y}, 0);
  }
  std::free(points);
  return fits;
}

// The loops of all steps at width w; the number of lines or -1.
int trochoidSteps(const Vec2d& p0, const Vec2d& t0, const Vec2d& p1, const Vec2d& t1, double w,
                  PktElement* out, int capacity, double tolerance, int steps) {
  int n = 0;
  Vec2d s = p0;
  Vec2d d = t0;
  for (int k = 1; k <= steps; ++k) {
    const double f = static_cast<double>(k) / steps;
    const Vec2d q{p0.x + f * (p1.x - p0.x), p0.y + f * (p1.y - p0.y)};
    // The loop turns w to the left of the way it leaves on.
    const Vec2d turn{s.x - w * d.y, s.y + w * d.x};
    const Vec2d back{-d.x, -d.y};
    if (!appendPiece(s, d, turn, back, out, capacity, tolerance, &n) ||
        !appendPiece(turn, back, q, t1, out, capacity, tolerance, &n)) {
      return -1;
    }
    s = q;
    d = t1;
  }
  return n;
}

}  // namespace

int bezierBlendLink(const Vec2d* p0, const Vec2d* t0, const Vec2d* p1, const Vec2d* t1, double w,
                    PktElement* out, int capacity, double tolerance, int steps) {
  if (steps < 1) steps = 1;
  // Every piece gives at least one line: a count that cannot fit is refused
  // before any loop is built.
  if (steps > capacity / 2) return -1;
  for (; w > kPktTrochoidMinWidth; w *= 0.5) {
    const int n = trochoidSteps(*p0, *t0, *p1, *t1, w, out, capacity, tolerance, steps);
    if (n < 0) return -1;
    if (pktLinesHitInput(out, n) == 0) return n;
  }
  return -1;
}
