/*
 * Measures the distance from a point to a line or arc element and to a whole contour, and answers
 * nearness questions through a box tree. pktPointElementDistance dispatches to lineDistance or
 * arcDistance, and pktPointRingDistance takes the minimum over every element. PktRingIndex keeps
 * the elements pointer and a tree of their boxes widened by kIndexMargin. Its queries measure only
 * elements whose boxes meet the square of half-side reach around p. build must come first, or both
 * queries find nothing.
 */
#include "cycles/pocket/offset/contour_distance.h"

#include <cmath>
#include <limits>

#include "cycles/pocket/elements/contour_crossings.h"
#include "cycles/pocket/elements/element_geometry.h"
#include "cycles/pocket/elements/element_intersect.h"

namespace {

// Slack of the index boxes: the range test of a line accepts a foot a little
// beyond its ends.
constexpr double kIndexMargin = 0.01;

double lineDistance(const Vec2d* p, const PktElement* e, Vec2d* nearest) {
  Vec2d s, t;
  pktElementPoint(e, &s, kPktStart);
  pktElementPoint(e, &t, kPktEnd);
  Vec2d foot = s;
  // When no foot is found, the start stands in and is then tested like any other foot.
  if (pktFootOnLine(e, p->x, p->y, &foot.x, &foot.y) == 0) foot = s;
  Vec2d best;
  if (pktPointInLineRange(&foot, e)) {
    best = foot;
  } else {
    // The comparison is strict, so an equal distance keeps the start.
    best = pktPointDistance(p, &t) < pktPointDistance(p, &s) ? t : s;
  }
  if (nearest != nullptr) *nearest = best;
  return pktPointDistance(p, &best);
}

double arcDistance(const Vec2d* p, const PktElement* e, Vec2d* nearest) {
  Vec2d s, t;
  pktElementPoint(e, &s, kPktStart);
  pktElementPoint(e, &t, kPktEnd);
  // When p is the centre, every point of the circle is equally far, so the start is taken.
  if (pktPointsEqual(p, &e->p0)) {
    if (nearest != nullptr) *nearest = s;
    return pktPointDistance(p, &s);
  }
  // A full circle accepts any point of its circle, with no test against the arc's range.
  const bool fullCircle = pktElementIsClosed(e) && e->radius > kPktTinyArcRadius;
  Vec2d best = t;
  double bestDist = pktPointDistance(p, &t);
  PktElement ray{};
  ray.type = kPktLine;
  ray.p0 = *p;
  ray.p1 = e->p0;
  Vec2d q[2];
  // The line through p and the centre meets the circle at its nearest and farthest points to p.
  // For centre (0,0), r = 1 and p = (3,0), these are (1,0) at distance 2 and (-1,0) at distance 4.
  const int k = pktLineCircleIntersect(&ray, e, &q[0], &q[1]);
  // With <= and a descending loop, q[0] wins ties over q[1] and over the end t, and the start then
  // wins ties over all of them.
  for (int i = k - 1; i >= 0; --i) {
    if (!fullCircle && !pktPointOnArc(&q[i], e)) continue;
    const double d = pktPointDistance(p, &q[i]);
    if (d <= bestDist) {
      best = q[i];
      bestDist = d;
    }
  }
  if (pktPointDistance(p, &s) <= bestDist) {
    best = s;
    bestDist = pktPointDistance(p, &s);
  }
  if (nearest != nullptr) *nearest = best;
  return bestDist;
}

}  // namespace

double pktPointElementDistance(const Vec2d* p, const PktElement* e, Vec2d* nearest) {
  // For other element types the result is 0 and nearest is not written.
  if (e->type != kPktLine && e->type != kPktArc) return 0.0;
  if (e->type == kPktArc) return arcDistance(p, e, nearest);
  if (pktElementIsClosed(e)) {
    Vec2d s;
    pktElementPoint(e, &s, kPktStart);
    if (nearest != nullptr) *nearest = s;
    return pktPointDistance(p, &s);
  }
  return lineDistance(p, e, nearest);
}

double pktPointRingDistance(const Vec2d* p, const PktElement* elements, int n) {
  if (n <= 0) return 0.0;
  double best = pktPointElementDistance(p, &elements[0], nullptr);
  for (int i = 1; i < n; ++i) {
    const double d = pktPointElementDistance(p, &elements[i], nullptr);
    if (d < best) best = d;
  }
  return best;
}

void PktRingIndex::build(const PktElement* elements, int n) {
  elements_ = elements;
  tree_.emplace(pktElementBoxTree(elements, n, kIndexMargin));
}

double PktRingIndex::distanceWithin(const Vec2d* p, double reach) {
  double best = std::numeric_limits<double>::infinity();
  if (!tree_) return best;
  // Returning false keeps the query visiting every candidate. When none is found, best stays
  // infinite, which is above any reach.
  tree_->query(p->x - reach, p->y - reach, p->x + reach, p->y + reach, 0, [&](int i) {
    const double d = pktPointElementDistance(p, &elements_[i], nullptr);
    if (d < best) best = d;
    return false;
  });
  return best;
}

bool PktRingIndex::anyWithin(const Vec2d* p, double reach) {
  if (!tree_) return false;
  return tree_->query(p->x - reach, p->y - reach, p->x + reach, p->y + reach, 0, [&](int i) {
    return pktPointElementDistance(p, &elements_[i], nullptr) <= reach;
  });
}
