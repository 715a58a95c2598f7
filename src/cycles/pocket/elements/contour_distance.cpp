#include "cycles/pocket/elements/contour_distance.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "cycles/pocket/elements/contour_crossings.h"
#include "cycles/pocket/elements/element_geometry.h"
#include "cycles/pocket/elements/element_intersect.h"
#include "cycles/pocket/run/kernel_errors.h"
#include "cycles/pocket/run/kernel_settings.h"

namespace {

// Slack of the index boxes: the range test of a line accepts a foot a little
// beyond its ends.
constexpr double kIndexMargin = 0.01;

// The margin of the boxes the ring approach compares: the points a distance
// is measured between may lie beyond an element's box by the range and arc
// tolerances (twice the tolerance at most).
double runMargin() { return kIndexMargin + 4.0 * pktTolerance; }

// Arcs at least this large are told apart by arcSurelyBeyond, with this
// slack per unit of the coordinates' size (far above their rounding).
constexpr double kSurelyBeyondRadius = 0.01;
constexpr double kSurelyBeyondSlack = 1e-9;

// The box of every point a distance to e is measured at: the element's box
// and, for an arc, the points of its circle at the angles of its ends,
// which lie off the ends themselves when an end lies off the circle (the
// arc's range and the points measured on it follow the circle).
void reachBox(const PktElement* e, Vec2d* lo, Vec2d* hi) {
  pktElementBox(lo, hi, e);
  if (!pktIsArc(e)) return;
  for (const Vec2d& end : {pktStartOf(e), pktEndOf(e)}) {
    const double a = std::atan2(end.y - e->p0.y, end.x - e->p0.x);
    const Vec2d onCircle{e->p0.x + e->radius * std::cos(a), e->p0.y + e->radius * std::sin(a)};
    pktBoxAdd(&onCircle, lo, hi);
  }
}

// reachBox grown by the margin of the ring's boxes; false when a bound is
// not finite.
bool grownReachBox(const PktElement* e, Vec2d* lo, Vec2d* hi) {
  const double grow = runMargin();
  reachBox(e, lo, hi);
  *lo = {lo->x - grow, lo->y - grow};
  *hi = {hi->x + grow, hi->y + grow};
  return std::isfinite(lo->x) && std::isfinite(lo->y) && std::isfinite(hi->x) &&
         std::isfinite(hi->y);
}

// The gap between two boxes (0 where they meet); two elements in them lie
// at least that far apart.
double boxGap(const Vec2d& aLo, const Vec2d& aHi, const Vec2d& bLo, const Vec2d& bHi) {
  const double gx = std::max({0.0, bLo.x - aHi.x, aLo.x - bHi.x});
  const double gy = std::max({0.0, bLo.y - aHi.y, aLo.y - bHi.y});
  return std::hypot(gx, gy);
}

double lineDistance(const Vec2d* p, const PktElement* e, Vec2d* nearest) {
  Vec2d s, t;
  pktElementPoint(e, &s, kPktStart);
  pktElementPoint(e, &t, kPktEnd);
  Vec2d foot = s;
  if (pktFootOnLine(e, p->x, p->y, &foot.x, &foot.y) == 0) foot = s;
  Vec2d best;
  if (pktPointInLineRange(&foot, e)) {
    best = foot;
  } else {
    best = pktPointDistance(p, &t) < pktPointDistance(p, &s) ? t : s;
  }
  if (nearest != nullptr) *nearest = best;
  return pktPointDistance(p, &best);
}

double arcDistance(const Vec2d* p, const PktElement* e, Vec2d* nearest) {
  Vec2d s, t;
  pktElementPoint(e, &s, kPktStart);
  pktElementPoint(e, &t, kPktEnd);
  if (pktPointsEqual(p, &e->p0)) {
    if (nearest != nullptr) *nearest = s;
    return pktPointDistance(p, &s);
  }
  const bool fullCircle = pktElementIsClosed(e) && e->radius > kPktTinyArcRadius;
  Vec2d best = t;
  double bestDist = pktPointDistance(p, &t);
  PktElement ray{};
  ray.type = kPktLine;
  ray.p0 = *p;
  ray.p1 = e->p0;
  Vec2d q[2];
  const int k = pktLineCircleIntersect(&ray, e, &q[0], &q[1]);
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

// Whether pktPointElementDistance from p to the arc e surely comes out above
// bound, told without its angles.  The arc's distance is that to one of its
// ends or to a point of its circle on the line through p and the centre, so
// it is never below the least of p's distance to the circle and its gap to
// the box of the ends; the slack covers the rounding of both ways.  Arcs
// too small for the circle's points to be found as on larger ones, and
// other elements, are not told.
bool arcSurelyBeyond(const Vec2d* p, const PktElement* e, double bound) {
  if (e->type != kPktArc || !(e->radius >= kSurelyBeyondRadius)) return false;
  const Vec2d s = pktStartOf(e), t = pktEndOf(e);
  const double scale = std::max(
      {std::fabs(p->x), std::fabs(p->y), std::fabs(e->p0.x), std::fabs(e->p0.y), e->radius});
  const double limit = bound + kSurelyBeyondSlack * (1.0 + scale);
  const double toCircle = std::fabs(
      std::sqrt((p->x - e->p0.x) * (p->x - e->p0.x) + (p->y - e->p0.y) * (p->y - e->p0.y)) -
      e->radius);
  if (!(toCircle > limit)) return false;
  const Vec2d lo{std::min(s.x, t.x), std::min(s.y, t.y)};
  const Vec2d hi{std::max(s.x, t.x), std::max(s.y, t.y)};
  const double gx = std::max({0.0, lo.x - p->x, p->x - hi.x});
  const double gy = std::max({0.0, lo.y - p->y, p->y - hi.y});
  return std::sqrt(gx * gx + gy * gy) > limit;
}

// Whether pktPointElementDistance from p to the line e surely comes out
// above bound: every point the distance is measured to (the foot of the
// perpendicular or an end) lies on the line through the ends, so the
// distance is never below p's distance to that line.  Measured along the
// unit normal, its rounding stays within a few units in the last place of
// the coordinates' size, far below the slack.  A line of no length is not
// told.
bool lineSurelyBeyond(const Vec2d* p, const PktElement* e, double bound) {
  if (e->type != kPktLine) return false;
  const double dx = e->p1.x - e->p0.x;
  const double dy = e->p1.y - e->p0.y;
  const double length = std::sqrt(dx * dx + dy * dy);
  if (!(length > 0.0)) return false;
  const double scale = std::max({std::fabs(p->x), std::fabs(p->y), std::fabs(e->p0.x),
                                 std::fabs(e->p0.y), std::fabs(e->p1.x), std::fabs(e->p1.y)});
  const double limit = bound + kSurelyBeyondSlack * (1.0 + scale);
  const double across =
      std::fabs((p->x - e->p0.x) * (dy / length) - (p->y - e->p0.y) * (dx / length));
  return across > limit;
}

// Whether the distance from p to e surely comes out above bound, told by
// the cheap bounds of arcs and lines; false when it cannot be told.
bool surelyBeyond(const Vec2d* p, const PktElement* e, double bound) {
  return e->type == kPktLine ? lineSurelyBeyond(p, e, bound) : arcSurelyBeyond(p, e, bound);
}

struct PointPair {
  Vec2d a;
  Vec2d b;
  double d;
};

// The candidate pairs of two elements: the four end pairs and at most four
// more (two feet on an arc, or two points on each of two arcs).
struct PairList {
  PointPair pairs[8];
  int count = 0;
  void push_back(const PointPair& p) {
    if (count < 8) pairs[count++] = p;
  }
};

// The pair from the point p of one element to its nearest point on e.
PointPair pointAgainst(const Vec2d& p, const PktElement* e, bool pFirst) {
  Vec2d q{};
  const double d = pktPointElementDistance(&p, e, &q);
  return pFirst ? PointPair{p, q, d} : PointPair{q, p, d};
}

// Line l and arc c: where the perpendicular from the arc's centre to the
// line meets the arc, paired with its foot on the line.
void footCandidates(const PktElement* l, const PktElement* c, PairList* out) {
  Vec2d foot{};
  if (pktFootOnLine(l, c->p0.x, c->p0.y, &foot.x, &foot.y) == 0) return;
  if (!pktPointInLineRange(&foot, l)) return;
  if (pktPointDistance(&foot, &c->p0) < pktTolerance) return;  // the centre on the line
  PktElement perpendicular{};
  perpendicular.type = kPktLine;
  perpendicular.p0 = foot;
  perpendicular.p1 = c->p0;
  Vec2d q[2];
  const int k = pktSegmentArcIntersect(&perpendicular, c, q);
  for (int i = 0; i < k; ++i) out->push_back({foot, q[i], pktPointDistance(&foot, &q[i])});
}

// Two arcs of different centres: the points of each on the line through
// both centres.
void centreLineCandidates(const PktElement* a, const PktElement* b, PairList* out) {
  PktElement axis{};
  axis.type = kPktLine;
  axis.p0 = a->p0;
  axis.p1 = b->p0;
  Vec2d qa[2], qb[2];
  const int ka = pktLineCircleIntersect(&axis, a, &qa[0], &qa[1]);
  const int kb = pktLineCircleIntersect(&axis, b, &qb[0], &qb[1]);
  for (int i = 0; i < ka; ++i) {
    if (!pktPointOnArc(&qa[i], a)) continue;
    for (int j = 0; j < kb; ++j) {
      if (!pktPointOnArc(&qb[j], b)) continue;
      out->push_back({qa[i], qb[j], pktPointDistance(&qa[i], &qb[j])});
    }
  }
}

}  // namespace

double pktElementDistance(const PktElement* a, const PktElement* b, Vec2d* onA, Vec2d* onB) {
  auto result = [onA, onB](const PointPair& w) {
    if (onA != nullptr) *onA = w.a;
    if (onB != nullptr) *onB = w.b;
    return w.d;
  };
  if (pktElementIsClosed(a)) return result(pointAgainst(pktStartOf(a), b, true));
  if (pktElementIsClosed(b)) return result(pointAgainst(pktStartOf(b), a, false));
  const bool known = (pktIsLine(a) || pktIsArc(a)) && (pktIsLine(b) || pktIsArc(b));
  if (!known) return 0.0;
  // For a line and an arc the line plays A; the pairs are turned back.
  const bool swap = pktIsArc(a) && pktIsLine(b);
  const PktElement* x = swap ? b : a;
  const PktElement* y = swap ? a : b;
  PairList candidates;
  candidates.push_back(pointAgainst(pktStartOf(x), y, true));
  candidates.push_back(pointAgainst(pktStartOf(y), x, false));
  candidates.push_back(pointAgainst(pktEndOf(y), x, false));
  candidates.push_back(pointAgainst(pktEndOf(x), y, true));
  if (pktIsLine(x) && pktIsArc(y)) footCandidates(x, y, &candidates);
  if (pktIsArc(x) && pktIsArc(y) && !pktPointsEqual(&x->p0, &y->p0)) {
    centreLineCandidates(x, y, &candidates);
  }
  PointPair best = candidates.pairs[0];
  for (int i = 1; i < candidates.count; ++i) {
    if (candidates.pairs[i].d <= best.d - kPktDistanceSlack) best = candidates.pairs[i];
  }
  if (swap) std::swap(best.a, best.b);
  return result(best);
}

namespace {

struct Contact {
  Vec2d onE;
  Vec2d onRing;
  int element;
  double d;
};

bool keepContacts = false;
// Whether the sequencing run has reported a contact it could not keep.
bool contactsDropped = false;
std::vector<Contact> contacts;

}  // namespace

bool pktApproachMayBeLeftOut(int n) {
  return !keepContacts || contactsDropped || n < kPktMaxContacts;
}

void pktKeepApproachContacts(int on) {
  keepContacts = on != 0;
  contactsDropped = false;
  contacts.clear();
  if (keepContacts) contacts.reserve(kPktMaxContacts);
}

double pktAlongElement(const PktElement* e, const Vec2d* p) {
  const Vec2d s = pktStartOf(e);
  if (pktIsLine(e)) {
    const Vec2d t = pktEndOf(e);
    const double len = std::hypot(t.x - s.x, t.y - s.y);
    if (len == 0.0) return 0.0;
    return ((p->x - s.x) * (t.x - s.x) + (p->y - s.y) * (t.y - s.y)) / len;
  }
  if (!pktIsArc(e)) return 0.0;
  const double a0 = std::atan2(s.y - e->p0.y, s.x - e->p0.x);
  const double a1 = std::atan2(p->y - e->p0.y, p->x - e->p0.x);
  double sweep = (a1 - a0) * (e->direction >= 0 ? 1.0 : -1.0);
  while (sweep < 0.0) sweep += kPktTwoPi;
  while (sweep >= kPktTwoPi) sweep -= kPktTwoPi;
  return sweep;
}

int pktElementPointOrder(const PktElement* e, const Vec2d* p1, const Vec2d* p2) {
  if (!pktIsLine(e) && !pktIsArc(e)) return 0;
  const double a1 = pktAlongElement(e, p1);
  const double a2 = pktAlongElement(e, p2);
  if (std::fabs(a1 - a2) < kPktPointTol) return 0;
  return a2 < a1 - kPktDistanceSlack ? -1 : 1;
}

PktRingRuns::PktRingRuns(const PktElement* ring, int n) : ring_(ring), n_(std::max(n, 0)) {
  const double grow = margin();
  boxes_.resize(static_cast<std::size_t>(n_));
  std::vector<Seg2> corners(static_cast<std::size_t>(n_));
  for (int k = 0; k < n_; k += kLength) {
    Run run{};
    run.plain = true;
    for (int i = k; i < std::min(n_, k + kLength); ++i) {
      Vec2d lo{}, hi{};
      reachBox(&ring[i], &lo, &hi);
      if (i == k) {
        run.lo = lo;
        run.hi = hi;
      }
      pktBoxAdd(&lo, &run.lo, &run.hi);
      pktBoxAdd(&hi, &run.lo, &run.hi);
      run.plain = run.plain && (pktIsLine(&ring[i]) || pktIsArc(&ring[i]));
      // The tree grows the boxes itself; a segment from corner to corner
      // has the element's box.
      corners[static_cast<std::size_t>(i)] = {lo.x, lo.y, hi.x, hi.y};
      boxes_[static_cast<std::size_t>(i)] = {{lo.x - grow, lo.y - grow},
                                             {hi.x + grow, hi.y + grow}};
    }
    run.lo = {run.lo.x - grow, run.lo.y - grow};
    run.hi = {run.hi.x + grow, run.hi.y + grow};
    plain_ = plain_ && run.plain;
    runs_.push_back(run);
    fewGrow_ += std::hypot(run.hi.x - run.lo.x, run.hi.y - run.lo.y);
  }
  // Four times the mean size of a run.
  if (!runs_.empty()) fewGrow_ *= 4.0 / static_cast<double>(runs_.size());
  tree_.emplace(corners.data(), n_, grow);
}

double PktRingRuns::margin() { return runMargin(); }

bool PktRingRuns::passOver(int k, const Vec2d& lo, const Vec2d& hi, double least) const {
  const Run& run = runs_[static_cast<std::size_t>(k / kLength)];
  if (!run.plain) return false;
  return boxGap(run.lo, run.hi, lo, hi) >= least + kPktDistanceSlack;
}

bool PktRingRuns::mayPassOver(const PktElement* e, double reach) const {
  double value = 0.0;
  return walk(e, reach, &value) && !(value < reach);
}

double PktRingRuns::approachBelow(const PktElement* e, double reach) const {
  double value = 0.0;
  if (walk(e, reach, &value)) return value;
  return pktElementRingApproach(e, ring_, n_, nullptr, nullptr, nullptr, this);
}

bool PktRingRuns::fewInOneBand(const Vec2d& lo, const Vec2d& hi) const {
  // The elements of a run measure from a box inside another within the
  // range they measure from that one: what holds few for the larger box
  // holds for the smaller.
  if (fewBox_ && lo.x >= fewBox_->lo.x && lo.y >= fewBox_->lo.y && hi.x <= fewBox_->hi.x &&
      hi.y <= fewBox_->hi.y) {
    return true;
  }
  const Box grown{{lo.x - fewGrow_, lo.y - fewGrow_}, {hi.x + fewGrow_, hi.y + fewGrow_}};
  if (mostInOneBand(grown.lo, grown.hi, true) < kPktMaxContacts) {
    fewBox_ = grown;
    return true;
  }
  return mostInOneBand(lo, hi, false) < kPktMaxContacts;
}

int PktRingRuns::mostInOneBand(const Vec2d& lo, const Vec2d& hi, bool loose) const {
  // The elements of a run measure between the gap of the boxes and the
  // distance of their farthest corners, both widened for rounding; a band
  // holds at most the elements of the runs whose range it meets.  The
  // ranges, each opened a band's width early, are swept in order.
  constexpr double kRounding = 1e-9;
  const double width = kPktDistanceSlack + kRounding;
  bandEnds_.clear();
  for (std::size_t r = 0; r < runs_.size(); ++r) {
    const Run& run = runs_[r];
    const double fx = std::max(hi.x - run.lo.x, run.hi.x - lo.x);
    const double fy = std::max(hi.y - run.lo.y, run.hi.y - lo.y);
    const double nearest = boxGap(run.lo, run.hi, lo, hi);
    const double farthest = std::hypot(fx, fy);
    if (!std::isfinite(nearest) || !std::isfinite(farthest)) return kPktMaxContacts;
    const double slop = (loose ? 2.0 : 1.0) * kRounding * (1.0 + farthest);
    const int count = std::min(kLength, n_ - static_cast<int>(r) * kLength);
    bandEnds_.emplace_back(nearest - width - slop, count);
    bandEnds_.emplace_back(farthest + slop, -count);
  }
  // On a tie a range opens before another closes.
  std::sort(bandEnds_.begin(), bandEnds_.end(),
            [](const std::pair<double, int>& a, const std::pair<double, int>& b) {
              return a.first < b.first || (a.first == b.first && a.second > b.second);
            });
  int held = 0;
  int most = 0;
  for (const auto& [at, count] : bandEnds_) {
    held += count;
    most = std::max(most, held);
    if (most >= kPktMaxContacts) return kPktMaxContacts;
  }
  return most;
}

bool PktRingRuns::walk(const PktElement* e, double reach, double* value) const {
  if (n_ == 0 || !plain_ || !(pktIsLine(e) || pktIsArc(e)) || std::isnan(reach)) return false;
  Vec2d lo{}, hi{};
  if (!grownReachBox(e, &lo, &hi)) return false;
  // Leaving the approach out must not lose the report of a dropped
  // contact.
  if (!pktApproachMayBeLeftOut(n_) && !fewInOneBand(lo, hi)) return false;
  // The distance of an element is at least the gap of the boxes (a gap
  // that is not a number counts as near).
  auto within = [&](int i, double t) {
    const Box& b = boxes_[static_cast<std::size_t>(i)];
    return !(boxGap(b.lo, b.hi, lo, hi) >= t);
  };
  // The approach is the smallest distance, that of the first element when
  // it is not a number.  Only an element whose box lies nearer than both
  // the smallest so far and reach can bring it below reach: nearest first
  // from the middle of e's box, whose points lie within half its diagonal
  // of it.
  const double first = pktElementDistance(e, &ring_[0], nullptr, nullptr);
  if (std::isnan(first)) return false;
  double smallest = first;
  const double half = 0.5 * std::hypot(hi.x - lo.x, hi.y - lo.y);
  tree_->nearestFirst(
      0.5 * (lo.x + hi.x), 0.5 * (lo.y + hi.y),
      [&](int i) {
        if (i == 0 || !within(i, std::min(smallest, reach))) return;
        smallest = std::min(smallest, pktElementDistance(e, &ring_[i], nullptr, nullptr));
      },
      [&] { return std::min(smallest, reach) + half; });
  // When it is at least reach, so is the value.
  *value = smallest;
  return true;
}

int PktRingRuns::firstNear(const Vec2d& p, double reach, Vec2d* nearest) const {
  int first = -1;
  auto test = [&](int k) {
    Vec2d q{};
    if (!(pktPointElementDistance(&p, &ring_[k], &q) < reach)) return false;
    if (nearest != nullptr) *nearest = q;
    first = k;
    return true;
  };
  if (!plain_) {
    for (int k = 0; k < n_; ++k) {
      if (test(k)) break;
    }
    return first;
  }
  // An element whose grown box the square of reach about p misses lies
  // farther than reach.
  tree_->query(p.x - reach, p.y - reach, p.x + reach, p.y + reach, 0, test);
  return first;
}

namespace {

// Keeps the contact of an accepted element while contacts are kept.  Only
// those within the slack of the least distance so far count: when the
// buffer is full they are sorted out first, and a contact that still finds
// no room is left out.
void keepContact(const Contact& c, double least) {
  if (static_cast<int>(contacts.size()) >= kPktMaxContacts - 1) {
    std::erase_if(contacts,
                  [least](const Contact& k) { return !(k.d < least + kPktDistanceSlack); });
  }
  if (static_cast<int>(contacts.size()) < kPktMaxContacts - 1) {
    contacts.push_back(c);
  } else if (!contactsDropped) {
    // Once per run: a ring that keeps thousands of elements at one distance
    // drops contacts in every search, and a message each would flood the
    // output.
    pktKernelError(kPktCodeTooManyContacts);
    contactsDropped = true;
  }
}

// The contact among those accepted (in ring order) that the approach
// answers with: while contacts are kept the first along e of those within
// the slack of the least distance, else the last accepted one.
Contact chosenContact(const PktElement* e, const std::vector<Contact>& accepted, double least,
                      const Contact& last) {
  if (!keepContacts) return last;
  const Contact* best = nullptr;
  for (const Contact& c : accepted) {
    if (c.d >= least + kPktDistanceSlack) continue;
    if (best == nullptr || pktElementPointOrder(e, &best->onE, &c.onE) == -1) best = &c;
  }
  return best != nullptr ? *best : last;
}

void giveContact(const Contact& c, Vec2d* onE, Vec2d* onRing, int* element) {
  if (onE != nullptr) *onE = c.onE;
  if (onRing != nullptr) *onRing = c.onRing;
  if (element != nullptr) *element = c.element;
}

}  // namespace

bool PktRingRuns::approach(const PktElement* e, Vec2d* onE, Vec2d* onRing, int* element,
                           double* value) const {
  if (n_ == 0 || !plain_ || !(pktIsLine(e) || pktIsArc(e))) return false;
  Vec2d lo{}, hi{};
  if (!grownReachBox(e, &lo, &hi)) return false;
  // An element's distance is at least the gap of the boxes (one that is not
  // a number counts as near).
  auto within = [&](int i, double t) {
    const Box& b = boxes_[static_cast<std::size_t>(i)];
    return !(boxGap(b.lo, b.hi, lo, hi) >= t);
  };
  auto measure = [&](int i) {
    Contact c{};
    c.element = i;
    c.d = pktElementDistance(e, &ring_[i], &c.onE, &c.onRing);
    return c;
  };
  const Contact first = measure(0);
  if (std::isnan(first.d)) return false;
  double least = first.d;
  contacts.clear();
  // The elements after `after` whose boxes lie nearer than t, counted up
  // to stop.
  auto countNear = [&](double t, int after, int stop) {
    int count = 0;
    tree_->query(lo.x - t, lo.y - t, hi.x + t, hi.y + t, after + 1,
                 [&](int i) { return within(i, t) && ++count >= stop; });
    return count;
  };
  auto stale = [&least](const Contact& c) { return !(c.d < least + kPktDistanceSlack); };
  // The elements after `after` within the slack of the least distance, kept
  // with the contacts, all in ring order: found nearest first from the
  // middle of e's box (an element whose box lies farther from it than the
  // least so far plus the slack and half the box's diagonal lies farther
  // than the slack from e).
  const double half = 0.5 * std::hypot(hi.x - lo.x, hi.y - lo.y);
  auto nearestAfter = [&](int after) {
    tree_->nearestFirst(
        0.5 * (lo.x + hi.x), 0.5 * (lo.y + hi.y),
        [&](int i) {
          if (i <= after || !within(i, least + kPktDistanceSlack)) return;
          const Contact c = measure(i);
          if (c.d < least) least = c.d;
          if (c.d < least + kPktDistanceSlack) contacts.push_back(c);
        },
        [&] { return least + kPktDistanceSlack + half; });
    std::erase_if(contacts, stale);
    std::sort(contacts.begin(), contacts.end(),
              [](const Contact& x, const Contact& y) { return x.element < y.element; });
  };
  // A buffer of kept contacts fills only with kPktMaxContacts elements
  // within the slack of the least distance so far: all nearer than the
  // first one's distance plus the slack, and all within one band as wide
  // as the slack.
  if (!keepContacts || n_ < kPktMaxContacts || fewInOneBand(lo, hi) ||
      countNear(first.d + kPktDistanceSlack, -1, kPktMaxContacts) < kPktMaxContacts) {
    // Nothing is left out: the answer is the least distance, and the
    // elements accepted that count are those within the slack of it.
    contacts.clear();
    nearestAfter(0);
    if (first.d < least + kPktDistanceSlack) contacts.insert(contacts.begin(), first);
    giveContact(chosenContact(e, contacts, least, contacts.back()), onE, onRing, element);
    *value = least;
    return true;
  }
  // Else as the scan goes, over the elements that may be accepted only,
  // until the least distance has come so near that the kept contacts and
  // the elements still to come that may lie within the slack of it cannot
  // fill the buffer: then the rest nearest first.  The last element
  // accepted is the last one within the slack of the least distance.
  Contact last = first;
  keepContact(first, least);
  double checked = least;
  for (int k = 0;;) {
    if (least < 0.5 * checked) {
      checked = least;
      std::erase_if(contacts, stale);
      const int room = kPktMaxContacts - static_cast<int>(contacts.size());
      if (countNear(least + kPktDistanceSlack, k, room) < room) {
        nearestAfter(k);
        if (!contacts.empty() && contacts.back().element > k) last = contacts.back();
        break;
      }
    }
    const double t = least + kPktDistanceSlack;
    int next = -1;
    if (k + 1 < n_ && within(k + 1, t)) {
      next = k + 1;
    } else {
      tree_->query(lo.x - t, lo.y - t, hi.x + t, hi.y + t, k + 1, [&](int i) {
        if (!within(i, t)) return false;
        next = i;
        return true;
      });
    }
    if (next < 0) break;
    const Contact c = measure(next);
    if (c.d < least + kPktDistanceSlack) {
      if (c.d < least) least = c.d;
      last = c;
      keepContact(c, least);
    }
    k = next;
  }
  giveContact(chosenContact(e, contacts, least, last), onE, onRing, element);
  *value = least;
  return true;
}

double pktElementRingApproach(const PktElement* e, const PktElement* ring, int n, Vec2d* onE,
                              Vec2d* onRing, int* element, const PktRingRuns* runs) {
  if (n <= 0) return 0.0;
  double least = 0.0;
  if (runs != nullptr && runs->approach(e, onE, onRing, element, &least)) return least;
  Contact last{};
  contacts.clear();
  // The element's box, grown as the runs' boxes are: both hold the points
  // the distance of two elements is measured between.
  Vec2d lo{}, hi{};
  const bool skips = runs != nullptr && (pktIsLine(e) || pktIsArc(e));
  // A bound that is not finite passes nothing over.
  if (skips) grownReachBox(e, &lo, &hi);
  for (int k = 0; k < n; ++k) {
    if (skips && k > 0 && k % PktRingRuns::kLength == 0 && runs->passOver(k, lo, hi, least)) {
      k += PktRingRuns::kLength - 1;
      continue;
    }
    Vec2d pe{}, pr{};
    const double d = pktElementDistance(e, &ring[k], &pe, &pr);
    // The slack is counted from the least distance so far, so that the
    // answer is the least distance however finely the ring is cut.
    if (k == 0 || d < least + kPktDistanceSlack) {
      if (k == 0 || d < least) least = d;
      last = {pe, pr, k, d};
      if (keepContacts) keepContact(last, least);
    }
  }
  giveContact(chosenContact(e, contacts, least, last), onE, onRing, element);
  return least;
}

double pktRingMinDistance(const PktElement* c, int nC, const PktElement* r, int nR) {
  if (nC <= 0 || nR <= 0) return 0.0;
  const PktRingRuns runs(r, nR);
  double best = pktElementRingApproach(&c[0], r, nR, nullptr, nullptr, nullptr, &runs);
  // The smallest does not depend on the order the other elements are
  // measured in.  Runs of consecutive elements whose first start lies
  // nearest the ring go first: the best falls early, and more of the rest
  // cannot come below it.  One distance a run keeps the searches for the
  // order few; the elements of a run lie together.
  constexpr int kRun = PktRingRuns::kLength;
  std::vector<std::pair<double, int>> order;
  order.reserve(static_cast<std::size_t>((nC - 1) / kRun + 1));
  PktRingIndex index;
  index.build(r, nR);
  for (int i = 1; i < nC; i += kRun) {
    const Vec2d start = pktStartOf(&c[i]);
    const double key = index.distance(&start);
    order.emplace_back(std::isnan(key) ? std::numeric_limits<double>::infinity() : key, i);
  }
  std::stable_sort(order.begin(), order.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& [key, first] : order) {
    for (int i = first; i < std::min(nC, first + kRun); ++i) {
      // Only an approach below the best counts.
      const double d = runs.approachBelow(&c[i], best);
      if (d < best) best = d;
    }
  }
  return best;
}

double pktPointElementDistance(const Vec2d* p, const PktElement* e, Vec2d* nearest) {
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
  count_ = n;
  tree_.emplace(pktElementBoxTree(elements, n, kIndexMargin));
  box_.reset();
}

double PktRingIndex::gapFrom(const Vec2d* p) {
  if (!box_) {
    // An element with a bound that is not finite leaves no box (a gap of
    // 0), as does an empty index.
    const double inf = std::numeric_limits<double>::infinity();
    Vec2d lo{inf, inf}, hi{-inf, -inf};
    bool finite = count_ > 0;
    for (int i = 0; i < count_ && finite; ++i) {
      Vec2d a{}, b{};
      pktElementBox(&a, &b, &elements_[i]);
      finite = std::isfinite(a.x) && std::isfinite(a.y) && std::isfinite(b.x) && std::isfinite(b.y);
      lo = {std::min({lo.x, a.x, b.x}), std::min({lo.y, a.y, b.y})};
      hi = {std::max({hi.x, a.x, b.x}), std::max({hi.y, a.y, b.y})};
    }
    if (!finite) lo = hi = {0.0, 0.0};
    box_.emplace(Vec2d{lo.x - kIndexMargin, lo.y - kIndexMargin},
                 Vec2d{hi.x + kIndexMargin, hi.y + kIndexMargin});
    boxed_ = finite;
  }
  if (!boxed_) return 0.0;
  // Every element's distance is at least the gap to its own grown box,
  // which lies inside this one.
  return boxGap(*p, *p, box_->first, box_->second);
}

double PktRingIndex::distance(const Vec2d* p) {
  if (count_ <= 0 || !tree_) return pktPointRingDistance(p, elements_, count_);
  // The fold of pktPointRingDistance keeps the first element's value and
  // then the smallest: only an element nearer than the first can change it.
  const double first = pktPointElementDistance(p, &elements_[0], nullptr);
  if (std::isnan(first)) return first;
  return std::min(first, distanceWithin(p, first));
}

double PktRingIndex::nearest(const Vec2d* p, Vec2d* out, int* index) {
  Vec2d at{};
  double best = pktPointElementDistance(p, &elements_[0], &at);
  int k = 0;
  // A distance that is not a number keeps the first element; otherwise
  // only an element as near as the best so far can change it, and of equal
  // ones the first.
  if (!std::isnan(best) && tree_) {
    tree_->nearestFirst(
        p->x, p->y,
        [&](int i) {
          if (surelyBeyond(p, &elements_[i], best)) return;
          Vec2d q{};
          const double d = pktPointElementDistance(p, &elements_[i], &q);
          if (d < best || (d == best && i < k)) {
            best = d;
            k = i;
            at = q;
          }
        },
        [&] { return best; });
  }
  *out = at;
  *index = k;
  return best;
}

double PktRingIndex::distanceWithin(const Vec2d* p, double reach) {
  // Nearest first: an element whose box lies farther than reach, or than
  // the best so far, cannot bring a smaller distance within reach.
  double best = std::numeric_limits<double>::infinity();
  if (!tree_) return best;
  tree_->nearestFirst(
      p->x, p->y,
      [&](int i) {
        // An element beyond the bound cannot bring a smaller distance
        // within reach (what lies beyond reach is not told apart).
        if (surelyBeyond(p, &elements_[i], std::min(best, reach))) return;
        const double d = pktPointElementDistance(p, &elements_[i], nullptr);
        if (d < best) best = d;
      },
      [&] { return std::min(best, reach); });
  return best;
}

bool PktRingIndex::anyWithin(const Vec2d* p, double reach) {
  int none = -1;
  return anyWithin(p, reach, &none);
}

bool PktRingIndex::anyWithin(const Vec2d* p, double reach, int* hint) {
  const int h = *hint;
  if (h >= 0 && h < count_ && pktPointElementDistance(p, &elements_[h], nullptr) <= reach) {
    return true;
  }
  // Nearest first, and the first element found within reach ends the
  // search (a bound of 0 leaves only boxes that hold p, none of which
  // needs a look then).
  int found = -1;
  if (!tree_) return false;
  tree_->nearestFirst(
      p->x, p->y,
      [&](int i) {
        if (found < 0 && !surelyBeyond(p, &elements_[i], reach) &&
            pktPointElementDistance(p, &elements_[i], nullptr) <= reach) {
          found = i;
        }
      },
      [&] { return found >= 0 ? 0.0 : reach; });
  if (found >= 0) *hint = found;
  return found >= 0;
}

bool PktRingIndex::nearerThan(const Vec2d* p, double reach, int* hint) {
  const int h = *hint;
  if (h >= 0 && h < count_ && pktPointElementDistance(p, &elements_[h], nullptr) < reach) {
    return true;
  }
  // Nearest first until an element is found; after it only the boxes that
  // hold p are read, and passed by.
  int found = -1;
  if (!tree_) return false;
  tree_->nearestFirst(
      p->x, p->y,
      [&](int i) {
        if (found < 0 && !surelyBeyond(p, &elements_[i], reach) &&
            pktPointElementDistance(p, &elements_[i], nullptr) < reach) {
          found = i;
        }
      },
      [&] { return found < 0 ? reach : 0.0; });
  if (found >= 0) *hint = found;
  return found >= 0;
}
