#include "cycles/pocket/elements/element_geometry.h"

#include <cmath>
#include <limits>
#include <utility>

#include "cycles/pocket/run/kernel_settings.h"
#include "cycles/pocket/run/working_scale.h"
#include "geometry/primitives/primitives.h"

namespace {

// The range slack is doubled while the working scale is below this.
constexpr double kRangeDoubleScale = 5.0;
// A horizontal line (y extent below this x the tolerance) also bounds x by t.
constexpr double kFlatLineFactor = 0.001;
// Fraction of the angle from p to q of pktArcPointTowards.
constexpr double kTowardsFraction = 0.1;
// Slack of the angle order on arcs.
constexpr double kOrderAngleSlack = 0.00001;

double angleAbout(const Vec2d& centre, const Vec2d& p) {
  return pktPolarAngle(p.y - centre.y, p.x - centre.x);
}

}  // namespace

// ---- Accessors and vectors --------------------------------------------------

int pktElementPoint(const PktElement* e, Vec2d* out, int kind) {
  if (!pktIsLine(e) && !pktIsArc(e)) return 0;
  switch (kind) {
    case kPktStart:
      *out = pktStartOf(e);
      return 1;
    case kPktEnd:
      *out = pktEndOf(e);
      return 1;
    case kPktMid:
      break;
    default:
      return 0;
  }
  if (pktIsLine(e)) {
    *out = {(e->p0.x + e->p1.x) / 2.0, (e->p0.y + e->p1.y) / 2.0};
    return 1;
  }
  double a0 = angleAbout(e->p0, e->p1);
  double a1 = angleAbout(e->p0, e->p2);
  double mid;
  if (pktElementIsClosed(e)) {
    // A full circle: half way round from its start.
    mid = a0 + kPktPi;
  } else {
    // Along the arc's direction: the later angle raised past the earlier.
    if (e->direction > 0 && a1 < a0) a1 += kPktTwoPi;
    if (e->direction < 0 && a0 < a1) a0 += kPktTwoPi;
    mid = (a0 + a1) / 2.0;
  }
  *out = {e->p0.x + e->radius * std::cos(mid), e->p0.y + e->radius * std::sin(mid)};
  return 1;
}

int pktSetElementEnd(PktElement* e, const Vec2d* point, int kind) {
  if (pktIsLine(e)) {
    (kind == kPktStart ? e->p0 : e->p1) = *point;
    return 1;
  }
  if (!pktIsArc(e)) return 0;
  (kind == kPktStart ? e->p1 : e->p2) = *point;
  e->radius = std::hypot(point->x - e->p0.x, point->y - e->p0.y);
  return 1;
}

int pktElementTangent(const PktElement* e, Vec2d* out, int kind) {
  Vec2d v;
  if (pktIsLine(e)) {
    v = {e->p1.x - e->p0.x, e->p1.y - e->p0.y};
  } else if (pktIsArc(e)) {
    const Vec2d p = kind == kPktStart ? e->p1 : e->p2;
    const double d = e->direction < 0 ? -1.0 : 1.0;
    // The radius direction turned a quarter to the running side.
    v = {-(p.y - e->p0.y) * d, (p.x - e->p0.x) * d};
  } else {
    return 0;
  }
  const double len = std::hypot(v.x, v.y);
  if (len < kPktDirectionTol) return 0;
  *out = {v.x / len, v.y / len};
  return 1;
}

int pktElementNormal(const PktElement* e, Vec2d* out, int kind, int side) {
  if (pktIsLine(e)) {
    Vec2d t;
    if (pktElementTangent(e, &t, kind) == 0) return 0;
    *out = side == 1 ? Vec2d{-t.y, t.x} : Vec2d{t.y, -t.x};
    return 1;
  }
  if (!pktIsArc(e)) return 0;
  const Vec2d p = kind == kPktStart ? e->p1 : e->p2;
  Vec2d v = {e->p0.x - p.x, e->p0.y - p.y};
  const double len = std::hypot(v.x, v.y);
  if (len < kPktDirectionTol) return 0;
  if (side * e->direction < 0) v = {-v.x, -v.y};
  *out = {v.x / len, v.y / len};
  return 1;
}

double pktCross(const Vec2d* a, const Vec2d* b) { return a->x * b->y - a->y * b->x; }

double pktPolarAngle(double dy, double dx) {
  if (std::fabs(dx) <= pktAngleTolerance) {
    if (std::fabs(dy) <= pktAngleTolerance) return 0.0;
    return dy > 0.0 ? kPktPi / 2.0 : 1.5 * kPktPi;
  }
  double a = std::atan(dy / dx);
  if (dx < 0.0) {
    a += kPktPi;
  } else if (dy < 0.0) {
    a += kPktTwoPi;
  }
  // atan of a tiny negative ratio plus 2 pi rounds to 2 pi.
  if (a >= kPktTwoPi) a -= kPktTwoPi;
  return a;
}

double pktTurnAngle(double ax, double ay, double bx, double by, double cx, double cy) {
  const double ux = bx - ax;
  const double uy = by - ay;
  const double vx = cx - bx;
  const double vy = cy - by;
  const double cross = ux * vy - uy * vx;
  if (geoAlmostEqual(cross, 0.0)) return 0.0;
  double turn = pktPolarAngle(vy, vx) - pktPolarAngle(uy, ux);
  if (cross > 0.0 && turn < 0.0) turn += kPktTwoPi;
  if (cross < 0.0 && turn > 0.0) turn -= kPktTwoPi;
  return turn;
}

void pktArcPointTowards(const PktElement* arc, const Vec2d* p, const Vec2d* q, Vec2d* out) {
  const double ap = angleAbout(arc->p0, *p);
  double d = angleAbout(arc->p0, *q) - ap;
  if (arc->direction > 0 && d < 0.0) d += kPktTwoPi;
  if (arc->direction < 0 && d > 0.0) d -= kPktTwoPi;
  const double a = ap + kTowardsFraction * d;
  *out = {arc->p0.x + arc->radius * std::cos(a), arc->p0.y + arc->radius * std::sin(a)};
}

void pktArcPointAt(const PktElement* arc, double f, Vec2d* out) {
  const double a = angleAbout(arc->p0, arc->p1) + f * pktArcSweep(arc);
  *out = {arc->p0.x + arc->radius * std::cos(a), arc->p0.y + arc->radius * std::sin(a)};
}

// ---- Lengths and boxes --------------------------------------------------------

double pktElementLength(const PktElement* e) {
  if (!pktIsLine(e) && !pktIsArc(e)) return 0.0;
  const Vec2d s = pktStartOf(e);
  const Vec2d t = pktEndOf(e);
  if (geoAlmostEqual(s.x, t.x) && geoAlmostEqual(s.y, t.y)) {
    // An arc that ends where it starts is a full circle, not a point.
    return pktIsArc(e) ? kPktTwoPi * e->radius : 0.0;
  }
  const double chord = std::hypot(t.x - s.x, t.y - s.y);
  if (chord < kPktShortChord || pktIsLine(e)) return chord;
  return std::fabs(pktArcSweep(e)) * e->radius;
}

double pktContourLength(const PktElement* elements, int n) {
  double sum = 0.0;
  for (int i = 0; i < n; ++i) sum += pktElementLength(&elements[i]);
  return sum;
}

double pktArcSweep(const PktElement* e) {
  if (!pktIsArc(e)) return 0.0;
  const double d = e->direction < 0 ? -1.0 : 1.0;
  if (pktElementIsClosed(e)) return kPktTwoPi * d;
  Vec2d t0;
  Vec2d t1;
  if (pktElementTangent(e, &t0, kPktStart) == 0 || pktElementTangent(e, &t1, kPktEnd) == 0) {
    return 0.0;
  }
  const double turn = pktTurnAngle(-t0.x, -t0.y, 0.0, 0.0, t1.x, t1.y);
  if (turn == 0.0) {
    // Parallel tangents: no turn, or half a circle.
    return vec2Dot(&t0, &t1) > 0.0 ? 0.0 : kPktPi * d;
  }
  if (turn * d < 0.0) return turn + kPktTwoPi * d;
  return turn;
}

double pktElementLengthSplit(const PktElement* e, const Vec2d* point, double* rest) {
  PktElement head = *e;
  PktElement tail = *e;
  pktSetElementEnd(&head, point, kPktEnd);
  pktSetElementEnd(&tail, point, kPktStart);
  *rest = pktElementLength(&tail);
  return pktElementLength(&head);
}

void pktBoxAdd(const Vec2d* point, Vec2d* min, Vec2d* max) {
  min->x = std::fmin(min->x, point->x);
  min->y = std::fmin(min->y, point->y);
  max->x = std::fmax(max->x, point->x);
  max->y = std::fmax(max->y, point->y);
}

void pktContourBox(const PktElement* elements, int n, Vec2d* min, Vec2d* max) {
  const double big = std::numeric_limits<double>::max();
  *min = {big, big};
  *max = {-big, -big};
  for (int i = 0; i < n; ++i) {
    Vec2d lo;
    Vec2d hi;
    pktElementBox(&lo, &hi, &elements[i]);
    pktBoxAdd(&lo, min, max);
    pktBoxAdd(&hi, min, max);
  }
}

// ---- Comparisons ----------------------------------------------------------------

bool pktEqualWithin005(double a, double b) { return std::fabs(a - b) < kPktNearTol; }
bool pktGreaterBy1e4(double a, double b) { return b - a > kPktPointTol; }
bool pktGreaterBy1e3(double a, double b) { return b - a > kPktCoarseTol; }
bool pktNotLessBy1e4(double a, double b) { return b - a > -kPktPointTol; }

bool pktPointsEqual(const Vec2d* p, const Vec2d* q) {
  return std::fabs(p->x - q->x) < kPktPointTol && std::fabs(p->y - q->y) < kPktPointTol;
}

bool pktElementIsClosed(const PktElement* e) {
  if (!pktIsLine(e) && !pktIsArc(e)) return false;
  const Vec2d s = pktStartOf(e);
  const Vec2d t = pktEndOf(e);
  return pktPointsEqual(&s, &t);
}

PktElement pktCircleAbout(const Vec2d& centre, double radius) {
  PktElement c{};
  c.type = kPktArc;
  c.p0 = centre;
  c.p1 = {centre.x + radius, centre.y};
  c.p2 = c.p1;
  c.radius = radius;
  c.direction = 1;
  return c;
}

bool pktContourIsClosed(const PktElement* elements, int n) {
  if (n <= 0) return false;
  const Vec2d s = pktStartOf(&elements[0]);
  const Vec2d t = pktEndOf(&elements[n - 1]);
  return std::fabs(s.x - t.x) < kPktClosedGap && std::fabs(s.y - t.y) < kPktClosedGap;
}

bool pktElementsChain(const PktElement* a, const PktElement* b, const PktElement* c) {
  const Vec2d ae = pktEndOf(a);
  const Vec2d bs = pktStartOf(b);
  const Vec2d be = pktEndOf(b);
  const Vec2d cs = pktStartOf(c);
  return geoAlmostEqual(ae.x, bs.x) && geoAlmostEqual(ae.y, bs.y) && geoAlmostEqual(be.x, cs.x) &&
         geoAlmostEqual(be.y, cs.y);
}

// ---- Range tests ------------------------------------------------------------------

namespace pkt_detail {

bool pointInLineRange(const Vec2d* p, const PktElement* line, bool mayDouble) {
  double t = pktTolerance;
  if (mayDouble && pktWorkScale < kRangeDoubleScale) t *= 2.0;
  const double dx = line->p1.x - line->p0.x;
  const double dy = line->p1.y - line->p0.y;
  if (std::fabs(dy) < kFlatLineFactor * pktTolerance) {
    const double lo = std::fmin(line->p0.x, line->p1.x);
    const double hi = std::fmax(line->p0.x, line->p1.x);
    if (p->x < lo - t || p->x > hi + t) return false;
  }
  double extent;
  double param;
  if (std::fabs(dx) >= std::fabs(dy)) {
    extent = std::fabs(dx);
    if (extent == 0.0) return pktPointsEqual(p, &line->p0);
    param = (p->x - line->p0.x) / dx;
  } else {
    extent = std::fabs(dy);
    param = (p->y - line->p0.y) / dy;
  }
  // The parameter is scaled with the length, so that the slack in length
  // grows with it up to about ten times t.
  const double scale = 1.0 + std::trunc(extent / 10.0);
  param *= scale;
  return param >= -t && param <= scale + t;
}

}  // namespace pkt_detail

bool pktPointInLineRange(const Vec2d* p, const PktElement* line) {
  return pkt_detail::pointInLineRange(p, line, true);
}

namespace {

// The sign of a x b when the angle between them keeps farther than asin(s)
// from 0 and from pi: 1 or -1, else 0 (also for a coordinate that is not a
// number).
int clearTurn(const Vec2d& a, const Vec2d& b, double s) {
  const double cross = a.x * b.y - a.y * b.x;
  const double bound = s * s * (a.x * a.x + a.y * a.y) * (b.x * b.x + b.y * b.y);
  if (!(bound > 0.0) || !(cross * cross > bound)) return 0;
  return cross > 0.0 ? 1 : -1;
}

// pktPointOnArc told by turns instead of angles where that cannot differ:
// no direction about the centre lies where the polar angle snaps (but for
// the point's straight up or down, whose snapped angle is exact), and the
// point's direction keeps clear of both ends' directions and their
// opposites (and the ends of each other) by more than twice the margin, far
// beyond the rounding of the angles.  Then the point lies on the arc
// exactly when it lies strictly inside the sweep.  The arc's part is worked
// out once for the points asked about it.
class ArcTurns {
 public:
  ArcTurns(const PktElement* arc, double margin)
      : centre_(arc->p0),
        u_{arc->p1.x - arc->p0.x, arc->p1.y - arc->p0.y},
        v_{arc->p2.x - arc->p0.x, arc->p2.y - arc->p0.y},
        s_(2.0 * margin + 1e-9) {
    if (arc->direction < 0) std::swap(u_, v_);
    const double snap = pktAngleTolerance;
    usable_ = std::fabs(u_.x) > snap && std::fabs(v_.x) > snap;
    if (usable_) uv_ = clearTurn(u_, v_, s_);
  }

  // 1 when p lies on the arc, 0 when not, -1 when the turns cannot tell.
  int holds(const Vec2d* p) const {
    if (!usable_) return -1;
    const Vec2d w{p->x - centre_.x, p->y - centre_.y};
    const double snap = pktAngleTolerance;
    const bool upright = w.x == 0.0 && std::fabs(w.y) > snap;
    if (!(std::fabs(w.x) > snap || upright)) return -1;
    const int uw = clearTurn(u_, w, s_);
    const int wv = clearTurn(w, v_, s_);
    if (uv_ == 0 || uw == 0 || wv == 0) return -1;
    // A sweep below a half turn holds what lies left of the start and right
    // of the end; a longer one all but what lies right of the start and
    // left of the end.
    if (uv_ > 0) return uw > 0 && wv > 0 ? 1 : 0;
    return uw < 0 && wv < 0 ? 0 : 1;
  }

 private:
  Vec2d centre_;
  Vec2d u_;
  Vec2d v_;
  double s_;
  bool usable_ = false;
  int uv_ = 0;
};

// The angle rule of pktPointOnArc for an arc that is neither tiny nor
// closed.
bool onArcByAngles(const Vec2d* p, const PktElement* arc) {
  double from = angleAbout(arc->p0, arc->p1);
  double to = angleAbout(arc->p0, arc->p2);
  if (arc->direction < 0) std::swap(from, to);
  if (to < from) to += kPktTwoPi;
  const double margin = kPktPointTol / arc->radius;
  double a = angleAbout(arc->p0, *p);
  if (a < from - margin) a += kPktTwoPi;
  if (a <= to + margin) return true;
  // Just before the first end, across the wrap of the angles.
  return a - kPktTwoPi >= from - margin;
}

}  // namespace

bool pktPointOnArc(const Vec2d* p, const PktElement* arc) {
  if (!pktIsArc(arc) || arc->radius < kPktTinyArcRadius) return false;
  if (pktElementIsClosed(arc)) return true;
  const int byTurns = ArcTurns(arc, kPktPointTol / arc->radius).holds(p);
  if (byTurns >= 0) return byTurns == 1;
  return onArcByAngles(p, arc);
}

void pktElementBox(Vec2d* min, Vec2d* max, const PktElement* e) {
  const Vec2d s = pktStartOf(e);
  const Vec2d t = pktEndOf(e);
  *min = s;
  *max = s;
  pktBoxAdd(&t, min, max);
  if (!pktIsArc(e)) return;
  const Vec2d c = e->p0;
  const double r = e->radius;
  const Vec2d extremes[4] = {{c.x + r, c.y}, {c.x, c.y + r}, {c.x - r, c.y}, {c.x, c.y - r}};
  // pktPointOnArc for each, with the arc's part of the turns found once.
  if (r < kPktTinyArcRadius) return;
  const bool closed = pktElementIsClosed(e);
  const ArcTurns turns(e, kPktPointTol / r);
  for (const Vec2d& p : extremes) {
    const int byTurns = closed ? 1 : turns.holds(&p);
    if (byTurns >= 0 ? byTurns == 1 : onArcByAngles(&p, e)) pktBoxAdd(&p, min, max);
  }
}

void pktElementBoxBound(Vec2d* min, Vec2d* max, const PktElement* e) {
  const Vec2d s = pktStartOf(e);
  const Vec2d t = pktEndOf(e);
  *min = s;
  *max = s;
  pktBoxAdd(&t, min, max);
  const bool arc = pktIsArc(e);
  // The same sums as the axis points of pktElementBox.
  const double r = std::fabs(e->radius);
  const Vec2d lo{e->p0.x - r, e->p0.y - r};
  const Vec2d hi{e->p0.x + r, e->p0.y + r};
  if (arc) {
    pktBoxAdd(&lo, min, max);
    pktBoxAdd(&hi, min, max);
  }
  // pktBoxAdd passes over what is not a number, so the ends' own box may
  // be one; then the bound is the whole plane.
  if (!pktBoxFinite(s, t) || (arc && !pktBoxFinite(lo, hi))) {
    constexpr double kInf = std::numeric_limits<double>::infinity();
    *min = {-kInf, -kInf};
    *max = {kInf, kInf};
  }
}

bool pktBoxFinite(const Vec2d& min, const Vec2d& max) {
  return std::isfinite(min.x) && std::isfinite(min.y) && std::isfinite(max.x) &&
         std::isfinite(max.y);
}

bool pktAngleInRange(const Vec2d* p, const PktElement* circle, double from, double to) {
  double a = angleAbout(circle->p0, *p);
  if (a < from - kPktPointTol) a += kPktTwoPi;
  return a >= from - kPktPointTol && a <= to + kPktPointTol;
}

int pktPointsOrderOnElement(const PktElement* e, const Vec2d* p, const Vec2d* q) {
  double tp;
  double tq;
  if (pktIsArc(e)) {
    const double a0 = angleAbout(e->p0, e->p1);
    const double d = e->direction < 0 ? -1.0 : 1.0;
    tp = d * (angleAbout(e->p0, *p) - a0);
    tq = d * (angleAbout(e->p0, *q) - a0);
    if (tp < -kOrderAngleSlack) tp += kPktTwoPi;
    if (tq < -kOrderAngleSlack) tq += kPktTwoPi;
  } else {
    const double dx = e->p1.x - e->p0.x;
    const double dy = e->p1.y - e->p0.y;
    if (std::fabs(dx) < kPktPointTol) {
      tp = dy == 0.0 ? 0.0 : (p->y - e->p0.y) / dy;
      tq = dy == 0.0 ? 0.0 : (q->y - e->p0.y) / dy;
    } else {
      tp = (p->x - e->p0.x) / dx;
      tq = (q->x - e->p0.x) / dx;
    }
  }
  return tp > tq ? 1 : 2;
}
