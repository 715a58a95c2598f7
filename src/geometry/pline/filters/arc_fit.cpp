#include "geometry/pline/filters/arc_fit.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

namespace {

// Radius limits of one fit.
struct ArcfitLimits {
  double rMin;
  double rMax;
};

ArcfitLimits arcfitLimits(double rMin, double rMax) {
  ArcfitLimits l;
  l.rMin = std::max(rMin, kArcfitMinRadius);
  l.rMax = rMax > l.rMin ? rMax : 2 * l.rMin;
  return l;
}

// Smallest and largest distance from a centre to the points s..e.
struct ArcfitExtremes {
  double lo;
  double hi;
  int iLo;  // a point at the smallest distance (where the caller asks for one)
  int iHi;  // a point at the largest
};

double arcfitDistance(const PathPoint& q, Vec2d c) { return std::hypot(q.x - c.x, q.y - c.y); }

ArcfitExtremes arcfitPlainExtremes(const PathPoint* p, int s, int e, Vec2d c) {
  ArcfitExtremes x{std::numeric_limits<double>::max(), 0, s, s};
  for (int k = s; k <= e; ++k) {
    const double d = arcfitDistance(p[k], c);
    x.lo = std::min(x.lo, d);
    x.hi = std::max(x.hi, d);
  }
  return x;
}

// The mean distance from the centre to the points s..e, summed in point
// order.
double arcfitMeanRadius(const PathPoint* p, int s, int e, Vec2d c) {
  double sum = 0;
  for (int k = s; k <= e; ++k) sum += arcfitDistance(p[k], c);
  return sum / (e - s + 1);
}

// Coordinates up to this size keep squared distances (also from a centre a
// few thousand units off) far from overflow.
constexpr double kArcfitSquaredRange = 1e100;
// Squared distances within this share of the largest (smallest) one may
// still round to the largest (smallest) distance: their squares and roots
// carry a few units of rounding, far below it.
constexpr double kArcfitSquaredShare = 1e-12;
// A root of a square and the rounded distance of the same point differ by
// at most four units of rounding (the square two, its root one, the distance
// one); this margin, relative to the distances, keeps eight times that
// between two of them and the spread they are held against.
constexpr double kArcfitRootMargin = 1e-14;
// Squared distances below this (distances below 1e-100) are all measured:
// there the rounding of the squares is no longer relative.
constexpr double kArcfitSquaredFloor = 1e-200;

// The coordinates of the points one after another: what the fast centre
// search reads, packed tightly.  Only for points within kArcfitSquaredRange.
struct ArcfitPlane {
  std::vector<double> x;
  std::vector<double> y;
};

// Two doubles worked on at once (one SSE2 register on x86-64).
typedef double ArcfitPair __attribute__((vector_size(16)));

ArcfitPair arcfitLoadPair(const double* v) {
  ArcfitPair r;
  std::memcpy(&r, v, sizeof r);
  return r;
}

// The same extremes as arcfitPlainExtremes, bit for bit, with a point at
// each, and a root only for the points whose squared distance comes near
// the smallest or the largest square: a square costs a few multiplications,
// a correctly rounded distance many times that.  One pass finds the
// smallest and largest square, two points at a time; a second measures the
// points near either.
ArcfitExtremes arcfitSquaredExtremes(const ArcfitPlane& plane, int s, int e, Vec2d c) {
  const double* xs = plane.x.data();
  const double* ys = plane.y.data();
  const ArcfitPair cx = {c.x, c.x}, cy = {c.y, c.y};
  auto squares = [&](int k) {
    const ArcfitPair dx = arcfitLoadPair(xs + k) - cx, dy = arcfitLoadPair(ys + k) - cy;
    return dx * dx + dy * dy;
  };
  auto square = [&](int k) {
    const double dx = xs[k] - c.x, dy = ys[k] - c.y;
    return dx * dx + dy * dy;
  };
  ArcfitPair hi = {0, 0};
  ArcfitPair lo = {std::numeric_limits<double>::max(), std::numeric_limits<double>::max()};
  int k = s;
  for (; k < e; k += 2) {
    const ArcfitPair q = squares(k);
    hi = q > hi ? q : hi;
    lo = q < lo ? q : lo;
  }
  double qHi = std::max(hi[0], hi[1]), qLo = std::min(lo[0], lo[1]);
  if (k == e) {
    qHi = std::max(qHi, square(e));
    qLo = std::min(qLo, square(e));
  }
  const double nearTop = qHi * (1 - kArcfitSquaredShare) - kArcfitSquaredFloor;
  const double nearBottom = qLo * (1 + kArcfitSquaredShare) + kArcfitSquaredFloor;
  ArcfitExtremes x{std::numeric_limits<double>::max(), 0, s, s};
  auto take = [&](int i) {
    const double d = std::hypot(xs[i] - c.x, ys[i] - c.y);
    if (d < x.lo) {
      x.lo = d;
      x.iLo = i;
    }
    if (d > x.hi) {
      x.hi = d;
      x.iHi = i;
    }
  };
  const ArcfitPair top = {nearTop, nearTop}, bottom = {nearBottom, nearBottom};
  for (k = s; k < e; k += 2) {
    const ArcfitPair q = squares(k);
    const auto near = (q >= top) | (q <= bottom);
    if ((near[0] | near[1]) == 0) continue;
    if (near[0] != 0) take(k);
    if (near[1] != 0) take(k + 1);
  }
  if (k == e && (square(e) >= nearTop || square(e) <= nearBottom)) take(e);
  return x;
}

double arcfitSpreadOf(const ArcfitExtremes& x) { return (x.hi - x.lo) / 2; }

// The walk of the centre search along the perpendicular bisector of the
// chord s -> e: the centre, the step along the bisector and its length.
struct ArcfitWalk {
  Vec2d c;
  double nx;
  double ny;
  double step;
};

// The walk's start: the chord's midpoint and the first step.  False for a
// zero chord (no bisector).
bool arcfitWalkStart(const PathPoint* p, int s, int e, ArcfitWalk* w) {
  w->nx = p[s].y - p[e].y;
  w->ny = p[e].x - p[s].x;
  const double len = std::hypot(w->nx, w->ny);
  if (!(len > 0)) return false;
  w->step = kArcfitCentreStep;
  w->nx *= w->step / len;
  w->ny *= w->step / len;
  w->c = {(p[s].x + p[e].x) / 2, (p[s].y + p[e].y) / 2};
  return true;
}

// Halves the step; false when it has reached the smallest.
bool arcfitWalkHalve(ArcfitWalk* w) {
  if (w->step <= kArcfitCentreMinStep) return false;
  w->step /= 2;
  w->nx /= 2;
  w->ny /= 2;
  return true;
}

// Pattern search for the centre on the perpendicular bisector of the chord
// s -> e: from the chord's midpoint, step along the bisector to whichever
// neighbour lowers the radial spread (half of the largest minus the smallest
// distance to the centre), halving the step when neither does.  False for a
// zero chord (no bisector).  Measures every point at every step.
bool arcfitFindCentre(const PathPoint* p, int s, int e, Vec2d* centre, ArcfitExtremes* best) {
  ArcfitWalk w{};
  if (!arcfitWalkStart(p, s, e, &w)) return false;
  Vec2d& c = w.c;
  ArcfitExtremes cur = arcfitPlainExtremes(p, s, e, c);
  for (int it = 0; it < kArcfitCentreIterations; ++it) {
    const Vec2d cp{c.x + w.nx, c.y + w.ny}, cm{c.x - w.nx, c.y - w.ny};
    const ArcfitExtremes sp = arcfitPlainExtremes(p, s, e, cp);
    const ArcfitExtremes sm = arcfitPlainExtremes(p, s, e, cm);
    if (arcfitSpreadOf(sp) < arcfitSpreadOf(cur) && arcfitSpreadOf(sp) <= arcfitSpreadOf(sm)) {
      c = cp;
      cur = sp;
    } else if (arcfitSpreadOf(sm) < arcfitSpreadOf(cur)) {
      c = cm;
      cur = sm;
    } else if (!arcfitWalkHalve(&w)) {
      break;
    }
  }
  *centre = c;
  *best = cur;
  return true;
}

// arcfitFindCentre with the same steps and the same centre, bit for bit, for
// points within kArcfitSquaredRange, measuring less: most neighbours of a
// centre are refused, and a refusal needs only a few points.  The spread of
// some of the points is never more than the spread of all (the largest
// can only grow and the smallest only fall, and rounding keeps that order),
// so when the points that were the extremes of late already spread as far
// as the spread to beat, the neighbour cannot beat it and goes unmeasured.
bool arcfitFindCentreFast(const PathPoint* p, ArcfitPlane* plane, int s, int e, Vec2d* centre,
                          ArcfitExtremes* best) {
  ArcfitWalk w{};
  if (!arcfitWalkStart(p, s, e, &w)) return false;
  Vec2d& c = w.c;
  ArcfitExtremes cur = arcfitSquaredExtremes(*plane, s, e, c);
  // The extremes of the current centre and of the latest measured one.
  int hints[4] = {cur.iLo, cur.iHi, cur.iLo, cur.iHi};
  // Whether the hints alone spread at least limit around q.  The roots of
  // their squares stand in for their rounded distances, with a margin far
  // above the rounding of both, and decide unless they come within that
  // margin of limit; then the distances of the hints decide.
  auto reaches = [&](Vec2d q, double limit) {
    double qLo = std::numeric_limits<double>::max(), qHi = 0;
    for (int k : hints) {
      const double dx = plane->x[static_cast<std::size_t>(k)] - q.x;
      const double dy = plane->y[static_cast<std::size_t>(k)] - q.y;
      const double sq = dx * dx + dy * dy;
      qLo = std::min(qLo, sq);
      qHi = std::max(qHi, sq);
    }
    if (qLo >= kArcfitSquaredFloor) {
      const double hi = std::sqrt(qHi), lo = std::sqrt(qLo);
      const double margin = kArcfitRootMargin * (hi + lo);
      if ((hi - lo) - margin >= 2 * limit) return true;
      if ((hi - lo) + margin < 2 * limit) return false;
    }
    double lo = std::numeric_limits<double>::max(), hi = 0;
    for (int k : hints) {
      const double d = arcfitDistance(p[k], q);
      lo = std::min(lo, d);
      hi = std::max(hi, d);
    }
    return (hi - lo) / 2 >= limit;
  };
  auto measure = [&](Vec2d q) {
    const ArcfitExtremes x = arcfitSquaredExtremes(*plane, s, e, q);
    hints[2] = x.iLo;
    hints[3] = x.iHi;
    return x;
  };
  for (int it = 0; it < kArcfitCentreIterations; ++it) {
    const Vec2d cp{c.x + w.nx, c.y + w.ny}, cm{c.x - w.nx, c.y - w.ny};
    // The choice of arcfitFindCentre: cp when it beats the centre and is no
    // worse than cm, else cm when it beats the centre.
    int choice = 0;
    ArcfitExtremes sp{}, sm{};
    if (!reaches(cp, arcfitSpreadOf(cur)) &&
        arcfitSpreadOf(sp = measure(cp)) < arcfitSpreadOf(cur)) {
      const bool cmWorse =
          reaches(cm, arcfitSpreadOf(sp)) || arcfitSpreadOf(sp) <= arcfitSpreadOf(sm = measure(cm));
      choice = cmWorse ? 1 : -1;
    } else if (!reaches(cm, arcfitSpreadOf(cur)) &&
               arcfitSpreadOf(sm = measure(cm)) < arcfitSpreadOf(cur)) {
      choice = -1;
    }
    if (choice != 0) {
      c = choice > 0 ? cp : cm;
      cur = choice > 0 ? sp : sm;
      hints[0] = cur.iLo;
      hints[1] = cur.iHi;
    } else if (!arcfitWalkHalve(&w)) {
      break;
    }
  }
  *centre = c;
  *best = cur;
  return true;
}

// Whether chords whose lengths sum to total (the shortest given), whose
// largest sagitta ratio (sagitta over radius) is sagitta and whose turns
// (sines between consecutive chords) lie in wMin..wMax bend like one arc of
// radius r within tol, over chords chords.
bool arcfitTurnsFit(double total, double shortest, double sagitta, double wMin, double wMax,
                    int chords, double r, double tol) {
  // The turns must stand out from what the tolerance allows a straight run.
  const double E = std::atan2(2 * tol, shortest);
  const double F = 0.2 * (total / r) / chords;
  const double H = std::sin(F - std::min(E, F));
  if (H >= std::fabs(wMin) || H >= std::fabs(wMax)) return false;
  if (std::max(std::fabs(wMin), std::fabs(wMax)) > kArcfitMaxTurn) return false;
  if (r * sagitta > tol) return false;
  if (total > kArcfitMaxSweep * r) return false;
  return true;
}

// The sagitta ratio of a chord of length c on radius r (1 from a diameter
// on).  It never falls as c grows, also in rounded arithmetic (each step
// rounds a monotone operation), so the longest chord gives the largest.
double arcfitSagittaRatio(double c, double r) {
  return c < 2 * r ? 1 - std::sqrt(1 - (c / (2 * r)) * (c / (2 * r))) : 1.0;
}

// Whether the chords of s..e bend like one arc of radius r within tol.
bool arcfitCheckArc(const PathPoint* p, int s, int e, double r, double tol) {
  double sagitta = 0, total = 0, shortest = std::numeric_limits<double>::max();
  double wMin = std::numeric_limits<double>::max(), wMax = -wMin;
  double ux0 = 0, uy0 = 0;
  for (int k = s; k < e; ++k) {
    const double dx = p[k + 1].x - p[k].x, dy = p[k + 1].y - p[k].y;
    const double c = std::hypot(dx, dy);
    // A repeated point has no direction: no arc runs over it.
    if (!(c > 0)) return false;
    sagitta = std::max(sagitta, arcfitSagittaRatio(c, r));
    total += c;
    shortest = std::min(shortest, c);
    const double ux = dx / c, uy = dy / c;
    if (k > s) {
      if (ux0 * ux + uy0 * uy < kArcfitMinChordCos) return false;
      const double w = ux0 * uy - uy0 * ux;
      wMin = std::min(wMin, w);
      wMax = std::max(wMax, w);
    }
    ux0 = ux;
    uy0 = uy;
  }
  return arcfitTurnsFit(total, shortest, sagitta, wMin, wMax, e - s, r, tol);
}

bool arcfitTryArc(const PathPoint* p, int s, int e, double tol, const ArcfitLimits& limits,
                  Vec2d* centre) {
  ArcfitExtremes x{};
  if (!arcfitFindCentre(p, s, e, centre, &x)) return false;
  if (arcfitSpreadOf(x) > tol) return false;
  const double radius = arcfitMeanRadius(p, s, e, *centre);
  if (radius < limits.rMin || radius > limits.rMax) return false;
  return arcfitCheckArc(p, s, e, radius, tol);
}

// What the chords of s..e tell of any arc over them, kept while e grows one
// point at a time (the same numbers as arcfitCheckArc's loop): the sum of
// their lengths in point order, the shortest and longest, the least and
// largest turn, and whether a repeated point or a turn of 30 degrees or more
// rules every arc out.
struct ArcfitChords {
  int s = -1;
  int e = -1;
  double total = 0;
  double shortest = 0;
  double longest = 0;
  double wMin = 0;
  double wMax = 0;
  double ux0 = 0;
  double uy0 = 0;
  bool broken = false;
};

void arcfitChordsUpTo(const PathPoint* p, int s, int e, ArcfitChords* h) {
  if (h->s != s || h->e > e) {
    *h = ArcfitChords{};
    h->s = s;
    h->e = s;
    h->shortest = std::numeric_limits<double>::max();
    h->wMin = std::numeric_limits<double>::max();
    h->wMax = -h->wMin;
  }
  for (; h->e < e && !h->broken; ++h->e) {
    const int k = h->e;
    const double dx = p[k + 1].x - p[k].x, dy = p[k + 1].y - p[k].y;
    const double c = std::hypot(dx, dy);
    if (!(c > 0)) {
      h->broken = true;
      break;
    }
    h->total += c;
    h->shortest = std::min(h->shortest, c);
    h->longest = std::max(h->longest, c);
    const double ux = dx / c, uy = dy / c;
    if (k > s) {
      if (h->ux0 * ux + h->uy0 * uy < kArcfitMinChordCos) {
        h->broken = true;
        break;
      }
      const double w = h->ux0 * uy - h->uy0 * ux;
      h->wMin = std::min(h->wMin, w);
      h->wMax = std::max(h->wMax, w);
    }
    h->ux0 = ux;
    h->uy0 = uy;
  }
}

// Relative slack of the radius bounds: the mean of the distances, summed in
// rounded arithmetic, lies within the extremes up to far less than this.
constexpr double kArcfitRadiusSlack = 1e-9;
// Absolute slack, relative to the size of the numbers compared, that keeps
// the rounding of a check away from its outcome.
constexpr double kArcfitCheckSlack = 1e-12;

// The outcome of one check over a whole interval of radii: 1 it passes for
// every radius in it, 0 it fails for every one, -1 not known.
int arcfitOutcome(bool passesAll, bool failsAll) { return passesAll ? 1 : failsAll ? 0 : -1; }

// Whether the arc of the mean radius of the points s..e around c passes the
// radius limits and the chord checks.  The mean is a sum over the whole
// range; it lies between the nearest and the farthest distance, and every
// check moves one way with the radius (once the longest chord is shorter
// than the diameter and the turn allowance F below a right angle).  So when
// each check comes out the same at both ends of that interval, with room
// for rounding, it comes out so at the mean too, and the sum is left out.
bool arcfitRadiusFits(const PathPoint* p, int s, int e, Vec2d c, const ArcfitExtremes& x,
                      const ArcfitChords& h, double tol, const ArcfitLimits& limits) {
  const double slack = kArcfitRadiusSlack * (1 + x.hi);
  const double rLo = x.lo - slack, rHi = x.hi + slack;
  const int chords = e - s;
  const double E = std::atan2(2 * tol, h.shortest);
  auto turnAllowance = [&](double r) {
    const double F = 0.2 * (h.total / r) / chords;
    return std::sin(F - std::min(E, F));
  };
  const bool monotone = std::isfinite(rHi) && rLo > 0 && h.longest < 2 * rLo &&
                        0.2 * (h.total / rLo) / chords <= 1.5 && chords < (1 << 20);
  if (monotone) {
    int outcome[5];
    outcome[0] = arcfitOutcome(rLo >= limits.rMin, rHi < limits.rMin);
    outcome[1] = arcfitOutcome(rHi <= limits.rMax, rLo > limits.rMax);
    const double turns = std::min(std::fabs(h.wMin), std::fabs(h.wMax));
    outcome[2] = arcfitOutcome(turnAllowance(rLo) < turns - kArcfitCheckSlack,
                               turnAllowance(rHi) > turns + kArcfitCheckSlack);
    const double sagSlack = kArcfitCheckSlack * (rHi + tol);
    outcome[3] = arcfitOutcome(rLo * arcfitSagittaRatio(h.longest, rLo) < tol - sagSlack,
                               rHi * arcfitSagittaRatio(h.longest, rHi) > tol + sagSlack);
    const double sweepSlack = kArcfitCheckSlack * (h.total + kArcfitMaxSweep * rHi);
    outcome[4] = arcfitOutcome(
        h.total<kArcfitMaxSweep * rLo - sweepSlack, h.total> kArcfitMaxSweep * rHi + sweepSlack);
    bool known = true;
    for (int o : outcome) {
      if (o == 0) return false;
      if (o < 0) known = false;
    }
    if (known) return true;
  }
  const double r = arcfitMeanRadius(p, s, e, c);
  if (r < limits.rMin || r > limits.rMax) return false;
  return arcfitTurnsFit(h.total, h.shortest, arcfitSagittaRatio(h.longest, r), h.wMin, h.wMax,
                        chords, r, tol);
}

// arcfitTryArc with the chord checks carried from the try before (same s,
// one point less), the radius sum only where its bounds leave the outcome
// open, and the centre search through the squares when there is a plane.
bool arcfitTryArcFast(const PathPoint* p, int s, int e, double tol, const ArcfitLimits& limits,
                      ArcfitPlane* plane, ArcfitChords* chords, Vec2d* centre) {
  arcfitChordsUpTo(p, s, e, chords);
  // What rules out every radius needs no centre.
  if (chords->broken) return false;
  if (std::max(std::fabs(chords->wMin), std::fabs(chords->wMax)) > kArcfitMaxTurn) return false;
  ArcfitExtremes x{};
  const bool found = plane != nullptr ? arcfitFindCentreFast(p, plane, s, e, centre, &x)
                                      : arcfitFindCentre(p, s, e, centre, &x);
  if (!found) return false;
  if (arcfitSpreadOf(x) > tol) return false;
  return arcfitRadiusFits(p, s, e, *centre, x, *chords, tol, limits);
}

// '+' when the arc turns counter-clockwise around c, judged from point s and
// a point a quarter of the way along.
char arcfitDirection(const PathPoint* p, int s, int e, Vec2d c) {
  const int m = s + std::max(2, (e - s) / 4);
  const double sx = p[s].x - c.x, sy = p[s].y - c.y;
  const double mx = p[m].x - c.x, my = p[m].y - c.y;
  return sx * my - sy * mx >= 0 ? kPtKindArcCcw : kPtKindArcCw;
}

void arcfitMarkArc(PathPoint* p, int s, int e, Vec2d c) {
  p[s].kind = arcfitDirection(p, s, e, c);
  p[s].arcBegin = kPtMarkYes;
  p[s + 1].x = c.x;
  p[s + 1].y = c.y;
  p[e].arcEnd = kPtMarkYes;
}

}  // namespace

PathPoint* arcfitAllocPoints(int count) {
  if (count < 0) return nullptr;
  auto* p =
      static_cast<PathPoint*>(std::calloc(static_cast<std::size_t>(count) + 1, sizeof(PathPoint)));
  if (p == nullptr) return nullptr;
  for (int i = 0; i < count; ++i) {
    p[i].kind = kPtKindPath;
    p[i].arcBegin = kPtMarkNo;
    p[i].arcEnd = kPtMarkNo;
  }
  return p;
}

PathPoint* arcfitMakePoints(const Vec2d* xy, int count) {
  if (xy == nullptr && count > 0) return nullptr;
  PathPoint* p = arcfitAllocPoints(count);
  if (p == nullptr) return nullptr;
  for (int i = 0; i < count; ++i) {
    p[i].x = xy[i].x;
    p[i].y = xy[i].y;
  }
  return p;
}

void arcfitFreePoints(PathPoint* points) { std::free(points); }

namespace {

// The arc growth: from s, grow e while the points s..e fit an arc, mark the
// last arc that fitted and start again at its end; else slide the window of
// four points on.  fast chooses arcfitTryArcFast over arcfitTryArc.
int arcfitGrowArcsWith(PathPoint* points, int count, double tol, double rMin, double rMax,
                       bool fast) {
  const ArcfitLimits limits = arcfitLimits(rMin, rMax);
  ArcfitPlane plane;
  bool packed = fast;
  for (int k = 0; packed && k < count; ++k) {
    packed = std::fabs(points[k].x) <= kArcfitSquaredRange &&
             std::fabs(points[k].y) <= kArcfitSquaredRange;
  }
  try {
    if (packed) {
      plane.x.reserve(static_cast<std::size_t>(count));
      plane.y.reserve(static_cast<std::size_t>(count));
      for (int k = 0; k < count; ++k) {
        plane.x.push_back(points[k].x);
        plane.y.push_back(points[k].y);
      }
    }
  } catch (const std::bad_alloc&) {
    // Without room for the copy the points are measured one by one.
    packed = false;
  }
  const int last = count - 1;
  int s = 0, e = 3;
  bool open = false, marked = false;
  Vec2d kept{0, 0};
  ArcfitChords chords;
  for (;;) {
    Vec2d c{0, 0};
    const bool fits =
        fast ? arcfitTryArcFast(points, s, e, tol, limits, packed ? &plane : nullptr, &chords, &c)
             : arcfitTryArc(points, s, e, tol, limits, &c);
    if (fits) {
      if (e >= last) {
        arcfitMarkArc(points, s, e, c);
        marked = true;
        break;
      }
      kept = c;
      open = true;
      ++e;
    } else if (open) {
      arcfitMarkArc(points, s, e - 1, kept);
      marked = true;
      s = e - 1;
      e = s + 3;
      open = false;
      if (e > last) break;
    } else {
      if (e >= last) break;
      ++s;
      ++e;
    }
  }
  return marked ? 1 : 0;
}

}  // namespace

int arcfitGrowArcs(PathPoint* points, int count, double tol, double rMin, double rMax) {
  if (points == nullptr || count < 4) return 0;
  return arcfitGrowArcsWith(points, count, tol, rMin, rMax, true);
}

int arcfitGrowArcsPlain(PathPoint* points, int count, double tol, double rMin, double rMax) {
  if (points == nullptr || count < 4) return 0;
  return arcfitGrowArcsWith(points, count, tol, rMin, rMax, false);
}

int arcfitThinRuns(PathPoint* points, int count, double tol, double maxLen) {
  if (points == nullptr || count < 3) return 0;
  int dropped = 0;
  int start = 0;
  while (start < count) {
    int len = 0;
    const int i = ptFindRun(points, count, start, &len);
    if (i < 0) break;
    if (ptThinBlocks(tol, maxLen, points + i, len) == 0) dropped = 1;
    start = i + len;
  }
  return dropped;
}

int arcfitRun(PathPoint* points, int count, double tol, double rMin, double rMax, double maxLen) {
  const int arcs = arcfitGrowArcs(points, count, tol, rMin, rMax);
  const int thinned = arcfitThinRuns(points, count, tol, maxLen);
  return arcs || thinned ? 1 : 0;
}

int arcfitFirstPoint(const PathPoint* points, int count, double* x, double* y, double* z) {
  if (points == nullptr || count <= 0) return -1;
  *x = points[0].x;
  *y = points[0].y;
  *z = points[0].z;
  return 0;
}

int arcfitNextElement(int i, const PathPoint* points, int count, int* type, double* x, double* y,
                      double* z, double* cx, double* cy) {
  *type = -1;
  if (points == nullptr || i < 0 || i >= count - 1) return -1;
  int j;
  if (points[i].arcBegin == kPtMarkYes) {
    j = i + 2;
    while (j < count && points[j].arcEnd != kPtMarkYes) ++j;
    if (j >= count) return -1;  // marks out of step: no end
    *type = points[i].kind == kPtKindArcCw ? kArcfitArcCw : kArcfitArcCcw;
    *cx = points[i + 1].x;
    *cy = points[i + 1].y;
  } else {
    j = i + 1;
    while (j < count && points[j].kind == kPtKindDropped) ++j;
    if (j >= count) return -1;
    *type = kArcfitLine;
  }
  *x = points[j].x;
  *y = points[j].y;
  *z = points[j].z;
  return j;
}
