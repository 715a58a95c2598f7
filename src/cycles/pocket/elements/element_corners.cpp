#include "cycles/pocket/elements/element_corners.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "cycles/pocket/elements/element_geometry.h"
#include "cycles/pocket/elements/element_intersect.h"
#include "cycles/pocket/run/kernel_settings.h"
#include "cycles/pocket/run/run_state.h"
#include "geometry/primitives/primitives.h"

double cornerFactor = 1.0;
int pktArcJoinFlag = 0;

namespace {

// Factors of the corner tolerance: from a line into an arc (while the
// arc-join flag is clear), and from an arc into a line longer than
// kLongLineAfterArc.
constexpr double kLineIntoArcFactor = 9.0;
constexpr double kArcIntoLongLineFactor = 10.0;
constexpr double kLongLineAfterArc = 100.0;
// Below this cross product the open-pocket strategy takes a reversal into an
// arc as it is.
constexpr double kOpenPocketReversalCross = 1e-7;
// Fraction of an arc whose end tangent decides a reversal into it.
constexpr double kReversalProbe = 0.1;
// Turns within this of pi take the cusp rule when an arc takes part.
constexpr double kCuspSlack = 0.02;
// Turn sums that decide the orientation, and the range outside which the
// signed area decides instead.
constexpr double kOrientationMinSum = 0.03;
constexpr double kOrientationDecided = 1.0;
// Two elements whose mid points are closer than the tool radius / this are
// undecided.
constexpr double kTwoElementMidFactor = 50.0;
// An arc this long x 50 against its radius keeps three elements decidable.
constexpr double kThreeElementArcFactor = 50.0;
// Winding: arcs shorter than this x radius are taken as their chord, and
// chords below kWindingMinChord do not take the 2 pi rule.
constexpr double kWindingChordFactor = 0.01;
constexpr double kWindingMinChord = 0.005;

// Signed turn from direction u to direction v (left positive), 0 within the
// kernel's cross tolerance.
double turnBetween(const Vec2d& u, const Vec2d& v) {
  return pktTurnAngle(-u.x, -u.y, 0.0, 0.0, v.x, v.y);
}

// Signed angle of the element seen from p, from its start to its end.
double seenAngle(const Vec2d& p, const Vec2d& s, const Vec2d& e) {
  return pktTurnAngle(p.x, p.y, s.x, s.y, s.x + (e.x - p.x), s.y + (e.y - p.y));
}

// An arc's own turn from its start tangent to its end tangent, brought to its
// direction.  A full circle turns 2 pi.
double ownTurn(const PktElement* arc) {
  const double d = arc->direction < 0 ? -1.0 : 1.0;
  if (pktElementIsClosed(arc)) return kPktTwoPi * d;
  Vec2d t0;
  Vec2d t1;
  if (pktElementTangent(arc, &t0, kPktStart) == 0 || pktElementTangent(arc, &t1, kPktEnd) == 0) {
    return 0.0;
  }
  double turn = turnBetween(t0, t1);
  if (turn == 0.0) {
    Vec2d s{};
    Vec2d e{};
    pktElementPoint(arc, &s, kPktStart);
    pktElementPoint(arc, &e, kPktEnd);
    return pktPointDistance(&s, &e) > arc->radius ? kPktPi * d : 0.0;
  }
  if (turn * d < 0.0) turn += kPktTwoPi * d;
  return turn;
}

}  // namespace

int pktCornerTurn(const PktElement* e1, const PktElement* e2, int* turn) {
  Vec2d t1;
  Vec2d t2;
  if (pktElementTangent(e1, &t1, kPktEnd) == 0 || pktElementTangent(e2, &t2, kPktStart) == 0) {
    return 0;
  }
  const double cross = t2.y * t1.x - t1.y * t2.x;
  double threshold = kPktCornerSineTol * cornerFactor;
  if (e1->type == kPktLine && pktIsArc(e2) && pktArcJoinFlag == 0) {
    threshold *= kLineIntoArcFactor;
  } else if (pktIsArc(e1) && e2->type == kPktLine && pktElementLength(e2) > kLongLineAfterArc) {
    threshold *= kArcIntoLongLineFactor;
  }
  if (cross > threshold) {
    *turn = kPktTurnLeft;
    return 1;
  }
  if (cross < -threshold) {
    *turn = kPktTurnRight;
    return 1;
  }
  if (vec2Dot(&t1, &t2) > 0.0) {
    *turn = kPktTurnStraight;
    return 1;
  }
  *turn = kPktTurnReversal;
  const bool probeArc =
      pktIsArc(e2) && (pktSwitches.openPocket == 0 || std::fabs(cross) >= kOpenPocketReversalCross);
  if (!probeArc) return 1;
  // A reversal into an arc: the first tenth of the arc tells which way it
  // turns off.
  PktElement piece = *e2;
  Vec2d at;
  pktArcPointAt(e2, kReversalProbe, &at);
  pktSetElementEnd(&piece, &at, kPktEnd);
  Vec2d tp;
  if (pktElementTangent(&piece, &tp, kPktEnd) == 0) return 1;
  const double probe = tp.y * t1.x - t1.y * tp.x;
  if (probe > threshold) *turn = kPktTurnLeft;
  if (probe < -threshold) *turn = kPktTurnRight;
  return 1;
}

int pktTurnReverses(const PktElement* e1, const PktElement* e2, int turn) {
  int k;
  if (pktCornerTurn(e1, e2, &k) == 0) return 0;
  if (k != turn) return 1;
  Vec2d s1{};
  Vec2d f1{};
  Vec2d s2{};
  Vec2d f2{};
  pktElementPoint(e1, &s1, kPktStart);
  pktElementPoint(e1, &f1, kPktEnd);
  pktElementPoint(e2, &s2, kPktStart);
  pktElementPoint(e2, &f2, kPktEnd);
  const Vec2d c1 = {f1.x - s1.x, f1.y - s1.y};
  const Vec2d c2 = {f2.x - s2.x, f2.y - s2.y};
  return vec2Dot(&c1, &c2) < 0.0 ? 1 : 0;
}

double pktCuspAngle(const PktElement* e1, const PktElement* e2) {
  const bool arc1 = pktIsArc(e1);
  const bool arc2 = pktIsArc(e2);
  if (!arc1 && !arc2) return 0.0;
  // Between a line and an arc, or two arcs turning the same way, the cusp
  // points into the material (the path doubles back round the outside of
  // the arc): a turn against the arc's direction.
  if (!arc1) return -kPktPi * e2->direction;
  if (!arc2) return -kPktPi * e1->direction;
  if (e1->direction == e2->direction) return -kPktPi * e1->direction;
  // Arcs of opposite directions touch from inside: the larger one decides.
  const PktElement* larger = pktNotLessBy1e4(e1->radius, e2->radius) ? e2 : e1;
  return kPktPi * larger->direction;
}

int pktPolygonOrientation(const PktElement* elements, int n) {
  if (n <= 1) return 0;
  double sum = 0.0;
  for (int i = 0; i < n; ++i) {
    Vec2d p{};
    Vec2d next{};
    Vec2d prev{};
    pktElementPoint(&elements[i], &p, kPktStart);
    pktElementPoint(&elements[(i + 1) % n], &next, kPktStart);
    pktElementPoint(&elements[(i + n - 1) % n], &prev, kPktStart);
    sum += p.x * (next.y - prev.y);
  }
  if (geoAlmostEqual(sum, 0.0)) return 0;
  return sum > 0.0 ? 1 : -1;
}

int pktThreeElementDegenerate(const PktElement* elements) {
  for (int i = 0; i < 3; ++i) {
    const PktElement* e = &elements[i];
    if (pktIsArc(e) && pktElementLength(e) * kThreeElementArcFactor > e->radius) return 0;
  }
  Vec2d s[3];
  for (int i = 0; i < 3; ++i) pktElementPoint(&elements[i], &s[i], kPktStart);
  for (int i = 0; i < 3; ++i) {
    const Seg2 other = {s[(i + 1) % 3].x, s[(i + 1) % 3].y, s[(i + 2) % 3].x, s[(i + 2) % 3].y};
    if (seg2PointDistance(&s[i], &other) < pktTolerance) return 1;
  }
  return 0;
}

int pktContourOrientation(const PktElement* elements, int n) {
  if (n <= 0) return 0;
  if (n == 1) return pktIsArc(&elements[0]) ? (elements[0].direction < 0 ? -1 : 1) : 0;
  if (n == 2) {
    Vec2d m0;
    Vec2d m1;
    pktElementPoint(&elements[0], &m0, kPktMid);
    pktElementPoint(&elements[1], &m1, kPktMid);
    if (pktPointDistance(&m0, &m1) < pktKernelSettings.toolRadius / kTwoElementMidFactor) return 0;
  }
  if (n == 3 && pktThreeElementDegenerate(elements) != 0) return 0;

  // The end tangent that meets the next junction: the last element's first.
  Vec2d before;
  bool haveBefore = pktElementTangent(&elements[n - 1], &before, kPktEnd) != 0;
  const PktElement* beforeElement = &elements[n - 1];
  double sum = 0.0;
  for (int i = 0; i < n; ++i) {
    const PktElement* e = &elements[i];
    Vec2d start;
    Vec2d end;
    if (pktElementTangent(e, &start, kPktStart) == 0 || pktElementTangent(e, &end, kPktEnd) == 0) {
      continue;  // no direction: the element is passed over
    }
    bool reversed = false;
    if (haveBefore) {
      double turn = turnBetween(before, start);
      reversed = turn == 0.0 && vec2Dot(&before, &start) < 0.0;
      const bool arcTakesPart = pktIsArc(beforeElement) || pktIsArc(e);
      if (arcTakesPart && (reversed || std::fabs(std::fabs(turn) - kPktPi) < kCuspSlack)) {
        // The cusp angle tells the way round; the arcs' own turns count.
        turn = pktCuspAngle(beforeElement, e);
        reversed = false;
      }
      sum += turn;
    }
    // Lines that double back: the turn is measured on from the direction
    // before the reversal.
    if (reversed) continue;
    if (pktIsArc(e)) sum += ownTurn(e);
    before = end;
    beforeElement = e;
    haveBefore = true;
  }
  if (std::fabs(sum) < kOrientationMinSum || std::fabs(sum) > kPktTwoPi + 1.0) {
    return pktPolygonOrientation(elements, n);
  }
  if (sum < -kOrientationDecided) return -1;
  if (sum > kOrientationDecided) return 1;
  return 0;
}

namespace {

// The parts of e the winding sum reads; false for an element with no start
// point, which the sum passes over.
bool windingElement(const PktElement* e, PktWindingContour::Element* w) {
  if (pktElementPoint(e, &w->s, kPktStart) == 0) return false;
  pktElementPoint(e, &w->f, kPktEnd);
  w->arcRule = pktIsArc(e) && pktElementLength(e) >= kWindingChordFactor * e->radius;
  if (w->arcRule) {
    w->centre = e->p0;
    w->radius = e->radius;
    w->way = e->direction < 0 ? -1.0 : 1.0;
    w->closed = pktElementIsClosed(e);
    w->longChord = pktPointDistance(&w->s, &w->f) >= kWindingMinChord;
  }
  return true;
}

// The angle the element sweeps seen from p: its chord's, or for an arc that
// holds p inside its circle the way round the arc goes.
double windingAngle(const PktWindingContour::Element& w, const Vec2d& p) {
  double angle = seenAngle(p, w.s, w.f);
  if (!w.arcRule) return angle;
  const bool contains = w.radius > std::hypot(p.x - w.centre.x, p.y - w.centre.y);
  if (contains && w.closed) return kPktTwoPi * w.way;  // a full circle round the point
  if (contains && w.longChord) {
    if (angle == 0.0) return kPktPi * w.way;
    if (angle * w.way < 0.0) return angle + kPktTwoPi * w.way;
  }
  return angle;
}

int windingOfSum(double sum) {
  if (sum > 1.0) return 1;
  if (sum < -1.0) return -1;
  return 0;
}

}  // namespace

int pktWindingNumber(const PktElement* elements, int n, const Vec2d* point) {
  double sum = 0.0;
  for (int i = 0; i < n; ++i) {
    PktWindingContour::Element w{};
    if (windingElement(&elements[i], &w)) sum += windingAngle(w, *point);
  }
  return windingOfSum(sum);
}

PktWindingContour::PktWindingContour(const PktElement* elements, int n) {
  elements_.reserve(static_cast<std::size_t>(std::max(n, 0)));
  for (int i = 0; i < n; ++i) {
    Element w{};
    if (windingElement(&elements[i], &w)) elements_.push_back(w);
  }
}

int PktWindingContour::at(const Vec2d* point) const {
  double sum = 0.0;
  for (const Element& w : elements_) sum += windingAngle(w, *point);
  return windingOfSum(sum);
}

namespace {

// Elements of a run read one by one.
constexpr int kWindingLeaf = 8;
// A point this far outside a run's box lies outside every arc circle of it
// whatever the rounding of its distance to the centre.
constexpr double kWindingBoxMargin = 1e-6;
// A run adds its end-to-end angle only for a point at least this far
// outside its box: an element whose angle the turn test takes for 0
// (pktTurnAngle, a cross product below kGeoAlmostEqualTol) then turns by
// less than a right angle, at most pi/2 * kGeoAlmostEqualTol / d^2 at
// distance d.
constexpr double kWindingFar = 0.01;
// The most a run that adds its end-to-end angle may be off: runs nearer
// the point add their elements, so that a sum near a winding's edge, which
// falls back to the sum in order, stays rare.
constexpr double kWindingRunSlack = 1e-3;

void boxAdd(Vec2d* lo, Vec2d* hi, const Vec2d& p) {
  lo->x = std::fmin(lo->x, p.x);
  lo->y = std::fmin(lo->y, p.y);
  hi->x = std::fmax(hi->x, p.x);
  hi->y = std::fmax(hi->y, p.y);
}

}  // namespace

PktWindingTree::PktWindingTree(const PktElement* elements, int n) {
  elements_.reserve(static_cast<std::size_t>(std::max(n, 0)));
  for (int i = 0; i < n; ++i) {
    PktWindingContour::Element w{};
    if (!windingElement(&elements[i], &w)) continue;
    elements_.push_back(w);
    const bool finite = std::isfinite(w.s.x) && std::isfinite(w.s.y) && std::isfinite(w.f.x) &&
                        std::isfinite(w.f.y) &&
                        (!w.arcRule || (std::isfinite(w.centre.x) && std::isfinite(w.centre.y) &&
                                        std::isfinite(w.radius)));
    inOrder_ = inOrder_ || !finite;
  }
  if (!elements_.empty() && !inOrder_) root_ = build(0, static_cast<int>(elements_.size()));
}

int PktWindingTree::build(int first, int last) {
  Node node{};
  node.first = first;
  node.last = last;
  node.left = node.right = -1;
  const double big = std::numeric_limits<double>::max();
  node.lo = {big, big};
  node.hi = {-big, -big};
  node.joined = true;
  for (int i = first; i < last; ++i) {
    const PktWindingContour::Element& w = elements_[static_cast<std::size_t>(i)];
    boxAdd(&node.lo, &node.hi, w.s);
    boxAdd(&node.lo, &node.hi, w.f);
    if (w.arcRule) {
      boxAdd(&node.lo, &node.hi, {w.centre.x - w.radius, w.centre.y - w.radius});
      boxAdd(&node.lo, &node.hi, {w.centre.x + w.radius, w.centre.y + w.radius});
    }
    if (i + 1 < last) {
      const Vec2d& next = elements_[static_cast<std::size_t>(i + 1)].s;
      node.joined = node.joined && w.f.x == next.x && w.f.y == next.y;
    }
  }
  const double m = kWindingBoxMargin;
  node.lo = {node.lo.x - m, node.lo.y - m};
  node.hi = {node.hi.x + m, node.hi.y + m};
  const int k = static_cast<int>(nodes_.size());
  nodes_.push_back(node);
  if (last - first > kWindingLeaf) {
    const int mid = first + (last - first) / 2;
    const int left = build(first, mid);
    const int right = build(mid, last);
    nodes_[static_cast<std::size_t>(k)].left = left;
    nodes_[static_cast<std::size_t>(k)].right = right;
  }
  return k;
}

double PktWindingTree::sumAt(int k, const Vec2d& p, double* slack) const {
  const Node& node = nodes_[static_cast<std::size_t>(k)];
  const double d = std::fmax(std::fmax(node.lo.x - p.x, p.x - node.hi.x),
                             std::fmax(node.lo.y - p.y, p.y - node.hi.y));
  const double bound = (node.last - node.first + 1) * (kPktPi / 2.0) * kGeoAlmostEqualTol / (d * d);
  if (d >= kWindingFar && node.joined && bound <= kWindingRunSlack) {
    // Outside the run's box every element adds its chord's angle, and
    // chords joined end to start add up to the angle from the first start
    // to the last end: the chain closed by that chord does not wind about
    // the point.  Each angle the turn test takes for 0 is off by at most
    // its bound.
    *slack += bound;
    const Vec2d& s = elements_[static_cast<std::size_t>(node.first)].s;
    const Vec2d& f = elements_[static_cast<std::size_t>(node.last - 1)].f;
    return seenAngle(p, s, f);
  }
  if (node.left >= 0) return sumAt(node.left, p, slack) + sumAt(node.right, p, slack);
  double sum = 0.0;
  for (int i = node.first; i < node.last; ++i) {
    sum += windingAngle(elements_[static_cast<std::size_t>(i)], p);
  }
  return sum;
}

int PktWindingTree::at(const Vec2d* point) const {
  if (root_ >= 0 && std::isfinite(point->x) && std::isfinite(point->y)) {
    double slack = 0.0;
    const double sum = sumAt(root_, *point, &slack);
    // The rounding of either sum: each of n terms within pi, added n times.
    const double n = static_cast<double>(elements_.size());
    slack += 1e-12 + 1e-15 * n * n;
    // Where the two sums may fall on either side of a winding's edge, the
    // sum in order decides.
    if (std::fabs(std::fabs(sum) - 1.0) > slack) return windingOfSum(sum);
  }
  double inOrder = 0.0;
  for (const PktWindingContour::Element& w : elements_) inOrder += windingAngle(w, *point);
  return windingOfSum(inOrder);
}
