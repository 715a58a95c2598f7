#include "cycles/pocket/rings/corner_rounding.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "cycles/pocket/elements/contour_distance.h"
#include "cycles/pocket/elements/element_corners.h"
#include "cycles/pocket/elements/element_geometry.h"
#include "cycles/pocket/elements/element_intersect.h"
#include "cycles/pocket/elements/element_repair.h"
#include "cycles/pocket/offset/contour_clean.h"
#include "cycles/pocket/offset/contour_reduce.h"
#include "cycles/pocket/offset/offset_state.h"
#include "cycles/pocket/rings/ring_lists.h"
#include "cycles/pocket/run/kernel_settings.h"
#include "cycles/pocket/run/run_state.h"
#include "geometry/primitives/primitives.h"

namespace {

double filletReach = kPktFilletReachStart;

// A corner is sharp from this cosine of its opening on; below this opening
// angle its limit radius is halved.
constexpr double kSharpCosine = 0.5;
constexpr double kNarrowOpening = 0.5;
// A direct fillet halves its radius at most this many times.
constexpr int kFilletTries = 5;
// A rounded contour must keep its start points within this many radii.
constexpr double kStayNearRadii = 3.0;
// Fillets by offsets: the arc must have the radius within this, and two
// touch points on consecutive elements must lie at least this far apart.
constexpr double kFilletRadiusTol = 0.0001;
constexpr double kMinTouchSpacing = 0.1;

int cornerKind(const PktElement* prev, const PktElement* next) {
  int turn = 0;
  if (pktCornerTurn(prev, next, &turn) == 0) return 0;
  return turn;
}

// The first non-negative tag of the contour, or -1.
int firstBoundTag(const PktElement* c, int n) {
  for (int i = 0; i < n; ++i) {
    if (c[i].tag >= 0) return c[i].tag;
  }
  return -1;
}

// The element moved by r to side k (a line along its normal, an arc by its
// radius); false when an arc's radius would fall below the tolerance.
bool movedBy(const PktElement* e, double r, int k, PktElement* out) {
  *out = *e;
  if (pktIsLine(e)) {
    Vec2d nrm;
    if (pktElementNormal(e, &nrm, kPktStart, k) == 0) return false;
    out->p0 = {e->p0.x + r * nrm.x, e->p0.y + r * nrm.y};
    out->p1 = {e->p1.x + r * nrm.x, e->p1.y + r * nrm.y};
    return true;
  }
  // The side k of an arc is its centre's side when k and its direction agree.
  const double radius = k * e->direction > 0 ? e->radius - r : e->radius + r;
  if (radius < pktTolerance) return false;
  out->radius = radius;
  return true;
}

// The crossing of the moved elements (as whole lines and circles) nearest
// to the corner point v.
bool centreOf(const PktElement* a, const PktElement* b, const Vec2d& v, Vec2d* centre) {
  Vec2d p[2];
  int found = 0;
  if (pktIsLine(a) && pktIsLine(b)) {
    found = pktLineLineIntersect(a, b, &p[0]) == 1 ? 1 : 0;
  } else if (pktIsLine(a) || pktIsLine(b)) {
    const PktElement* line = pktIsLine(a) ? a : b;
    const PktElement* circle = pktIsLine(a) ? b : a;
    found = pktLineCircleIntersect(line, circle, &p[0], &p[1]);
  } else {
    found = pktCircleCircleIntersect(a, b, &p[0], &p[1]);
  }
  if (found <= 0) return false;
  *centre = p[0];
  if (found == 2 && pktPointDistance(&p[1], &v) < pktPointDistance(&p[0], &v)) *centre = p[1];
  return true;
}

// Where the circle about centre touches the element: the foot on a line, the
// point towards the centre on an arc.  False when that point is not on it,
// or when the line is too short to have a direction: its foot would be its
// end point, wherever the circle touches the line's extension, and a fillet
// ending there would leave its circle.
bool touchPoint(const PktElement* e, const Vec2d& centre, Vec2d* t) {
  if (pktIsLine(e)) {
    if (pktFootOnLine(e, centre.x, centre.y, &t->x, &t->y) == 0) return false;
    return pktPointInLineRange(t, e);
  }
  const double d = std::hypot(centre.x - e->p0.x, centre.y - e->p0.y);
  if (d < pktTolerance) return false;
  t->x = e->p0.x + (centre.x - e->p0.x) / d * e->radius;
  t->y = e->p0.y + (centre.y - e->p0.y) / d * e->radius;
  return pktPointOnArc(t, e);
}

// The fillet of radius r into the corner of kind k from prev into next:
// prev's end and next's start move to its ends.  False (both unchanged)
// when it does not fit.
bool filletArc(PktElement* prev, PktElement* next, double r, int k, int tag, PktElement* arc) {
  PktElement mp;
  PktElement mn;
  if (!movedBy(prev, r, k, &mp) || !movedBy(next, r, k, &mn)) return false;
  Vec2d corner;
  pktElementPoint(prev, &corner, kPktEnd);
  Vec2d c;
  if (!centreOf(&mp, &mn, corner, &c)) return false;
  Vec2d t1;
  Vec2d t2;
  if (!touchPoint(prev, c, &t1) || !touchPoint(next, c, &t2)) return false;
  double rest = 0.0;
  if (pktElementLengthSplit(prev, &t1, &rest) < pktTolerance) return false;
  pktElementLengthSplit(next, &t2, &rest);
  if (rest < pktTolerance) return false;
  *arc = PktElement{};
  arc->type = kPktArc;
  arc->tag = tag;
  arc->p0 = c;
  arc->p1 = t1;
  arc->p2 = t2;
  arc->radius = r;
  arc->direction = k;
  pktSetElementEnd(prev, &t1, kPktEnd);
  pktSetElementEnd(next, &t2, kPktStart);
  return true;
}

double stepover() { return 2.0 * pktKernelSettings.toolRadius * pktKernelSettings.stepoverRatio; }

bool fitsOut(int count, int capacity) { return count <= std::min(capacity, kPktRawOffsetLimit); }

// One offset pair: c by x to side d, its single loop back to side -d.  The
// count in out, or the opening's codes; *backFailed tells that the way back
// gave no single loop.
int offsetPair(const PktElement* c, int n, double x, int d, PktElement* out, int capacity,
               bool* backFailed) {
  *backFailed = false;
  PktOffsetLoops there;
  const int m = there.offset(c, n, d, x);
  if (m <= 0) return -2;
  if (m > 1) return -3;
  PktOffsetLoops back;
  const double distance = pktOffsetState.lastOffsetDistance;
  const int k = back.offset(there.loop(0), there.size(0), -d, distance);
  if (k != 1) {
    *backFailed = true;
    return k > 1 ? -3 : -2;
  }
  if (!fitsOut(back.size(0), capacity)) return -1;
  std::copy(back.loop(0), back.loop(0) + back.size(0), out);
  return back.size(0);
}

int openingSide(const PktElement* c, int n, int inner) {
  const int d = pktContourOrientation(c, n) > 0 ? -1 : 1;
  return inner != 0 ? -d : d;
}

// Every start point of c lies within reach of the result.
bool staysNear(const PktElement* c, int n, const PktElement* r, int m, double reach) {
  PktRingIndex index;
  index.build(r, m);
  for (int i = 0; i < n; ++i) {
    const Vec2d p = pktStartOf(&c[i]);
    if (!index.anyWithin(&p, reach)) return false;
  }
  return true;
}

int copyOut(const PktElement* c, int n, PktElement* out, int capacity) {
  if (n > capacity) return -1;
  std::copy(c, c + n, out);
  return n;
}

// The nearest element found so far: loop and element index.
struct Nearest {
  int loop = -1;
  int element = -1;
  double distance = std::numeric_limits<double>::infinity();
};

int nearestElement(const PktElement* c, int n, const Vec2d& p) {
  int best = 0;
  double bestD = std::numeric_limits<double>::infinity();
  for (int i = 0; i < n; ++i) {
    Vec2d on;
    const double d = pktPointElementDistance(&p, &c[i], &on);
    if (d < bestD) {
      bestD = d;
      best = i;
    }
  }
  return best;
}

// An arc to put between element a (cut at the arc's start) and element b
// (cut at its end); the elements after a up to before b go.
struct Insertion {
  int a;
  int b;
  PktElement arc;
};

// The cyclic run a+1 .. b-1 of an n-element contour holds element i.
bool strictlyBetween(int a, int b, int i, int n) {
  for (int k = (a + 1) % n; k != b; k = (k + 1) % n) {
    if (k == i) return true;
  }
  return false;
}

}  // namespace

double pktFilletReach() { return filletReach; }
void pktResetFilletReach() { filletReach = kPktFilletReachStart; }

double pktCornerLimit(const PktElement* prev, const PktElement* next, double R, double s) {
  const double none = std::numeric_limits<double>::infinity();
  Vec2d u;
  Vec2d w;
  if (pktElementTangent(prev, &u, kPktEnd) == 0 || pktElementTangent(next, &w, kPktStart) == 0) {
    return none;
  }
  const Vec2d v{-w.x, -w.y};
  const double dot = vec2Dot(&u, &v);
  const double cross = u.x * v.y - u.y * v.x;
  if (dot < kSharpCosine || cross < 0.0) return none;
  const double theta = std::acos(std::min(1.0, dot));
  const double t = std::tan(theta / 2.0);
  double limit = (s - R + t * R) / (1.0 - t);
  if (theta < kNarrowOpening) limit /= 2.0;
  return limit;
}

int pktCornerNeedsSmaller(const PktElement* c, int n, double R, double x, double s) {
  const int o = pktContourOrientation(c, n);
  for (int i = 0; i < n; ++i) {
    const PktElement* prev = &c[i];
    const PktElement* next = &c[(i + 1) % n];
    if (cornerKind(prev, next) != o || o == 0) continue;
    if (pktCornerLimit(prev, next, R, s) < x - pktTolerance) return 1;
  }
  return 0;
}

int pktInsertFillets(const PktElement* c, int n, double x, PktElement* out, int capacity) {
  if (n <= 0) return 0;
  const int o = pktContourOrientation(c, n);
  const int tag = firstBoundTag(c, n);
  const double R = pktKernelSettings.toolRadius;
  const double s = stepover();
  std::vector<PktElement> w(c, c + n);
  std::vector<PktElement> arcs(static_cast<std::size_t>(n));
  std::vector<char> has(static_cast<std::size_t>(n), 0);
  int total = n;
  for (int i = 0; i < n && o != 0 && n > 1; ++i) {
    PktElement* prev = &w[static_cast<std::size_t>(i)];
    PktElement* next = &w[static_cast<std::size_t>((i + 1) % n)];
    const int k = cornerKind(prev, next);
    if (k != o) continue;
    double r = std::min(x, pktCornerLimit(prev, next, R, s));
    for (int attempt = 0; attempt < kFilletTries && r >= kPktMinFilletRadius; ++attempt) {
      if (filletArc(prev, next, r, k, tag, &arcs[static_cast<std::size_t>(i)])) {
        has[static_cast<std::size_t>(i)] = 1;
        ++total;
        break;
      }
      r /= 2.0;
    }
  }
  if (!fitsOut(total, capacity)) return -1;
  int m = 0;
  for (int i = 0; i < n; ++i) {
    out[m++] = w[static_cast<std::size_t>(i)];
    if (has[static_cast<std::size_t>(i)] != 0) out[m++] = arcs[static_cast<std::size_t>(i)];
  }
  return m;
}

int pktRoundByOpening(const PktElement* c, int n, double x, PktElement* out, int capacity,
                      int inner) {
  bool backFailed = false;
  return offsetPair(c, n, x, openingSide(c, n, inner), out, capacity, &backFailed);
}

int pktRoundCorners(const PktElement* c, int n, double x, PktElement* out, int capacity,
                    int inner) {
  if (x < kPktMinFilletRadius || n <= 0) return copyOut(c, n, out, capacity);
  int m = -2;
  const bool direct = (inner == 0 || pktStockActive != 0) &&
                      pktCornerNeedsSmaller(c, n, pktKernelSettings.toolRadius, x, stepover()) != 0;
  if (!direct) {
    const int side = openingSide(c, n, inner);
    bool backFailed = false;
    m = offsetPair(c, n, x, side, out, capacity, &backFailed);
    if (m == -1) return -1;
    if (m > 0 && !staysNear(c, n, out, m, kStayNearRadii * x)) m = -2;
    if (m < 0 && backFailed) {
      const double half = x / 2.0;
      m = offsetPair(c, n, half, side, out, capacity, &backFailed);
      if (m == -1) return -1;
      if (m > 0 && !staysNear(c, n, out, m, kStayNearRadii * half)) m = -2;
    }
  }
  if (m < 0) m = pktInsertFillets(c, n, x, out, capacity);
  if (m < 0) return -1;
  return pktCleanContour(out, m);
}

int pktFilletByOffsets(const PktElement* c, int n, double x, PktElement* out, int capacity,
                       int flag) {
  filletReach = std::min(filletReach, x / 2.0);
  if (x < kPktMinFilletRadius || n <= 0) return copyOut(c, n, out, capacity);
  const double reach = filletReach;
  try {
    int d = pktContourOrientation(c, n) < 1 ? 1 : -1;
    if (flag == 0) d = -d;
    PktOffsetLoops there;
    const int m = there.offset(c, n, d, x);
    if (m <= 0) return -2;
    const double distance = pktOffsetState.lastOffsetDistance;
    // The loops back, gathered into one set.
    PktOffsetLoops back;
    std::vector<std::vector<PktElement>> loops;
    for (int l = 0; l < m; ++l) {
      const int k = back.offset(there.loop(l), there.size(l), -d, distance);
      for (int b = 0; b < k; ++b) loops.emplace_back(back.loop(b), back.loop(b) + back.size(b));
    }
    std::vector<PktRingIndex> near(loops.size());
    for (std::size_t l = 0; l < loops.size(); ++l) {
      near[l].build(loops[l].data(), static_cast<int>(loops[l].size()));
    }
    PktRingIndex onC;
    onC.build(c, n);
    std::vector<Insertion> inserts;
    PktElement lastArc{};
    bool anyArc = false;
    for (int i = 0; i < n; ++i) {
      const Vec2d p = pktStartOf(&c[i]);
      bool touched = false;
      for (PktRingIndex& idx : near) touched = touched || idx.anyWithin(&p, reach);
      if (touched) continue;
      // The nearest element of the nearest loop must be a fillet arc.
      Nearest best;
      for (std::size_t l = 0; l < loops.size(); ++l) {
        for (std::size_t e = 0; e < loops[l].size(); ++e) {
          Vec2d on;
          const double dd = pktPointElementDistance(&p, &loops[l][e], &on);
          if (dd < best.distance) best = {static_cast<int>(l), static_cast<int>(e), dd};
        }
      }
      if (best.loop < 0) continue;
      const PktElement& arc =
          loops[static_cast<std::size_t>(best.loop)][static_cast<std::size_t>(best.element)];
      if (!pktIsArc(&arc) || std::fabs(arc.radius - x) > kFilletRadiusTol) continue;
      const Vec2d s = pktStartOf(&arc);
      const Vec2d e = pktEndOf(&arc);
      if (!onC.anyWithin(&s, reach) || !onC.anyWithin(&e, reach)) continue;
      const int a = nearestElement(c, n, s);
      const int b = nearestElement(c, n, e);
      if (a == b) continue;
      if (loops.size() > 1) {
        bool other = false;
        for (std::size_t l = 0; l < loops.size() && !other; ++l) {
          if (static_cast<int>(l) == best.loop) continue;
          for (const PktElement& q : loops[l]) {
            const Vec2d qs = pktStartOf(&q);
            for (int k = a; !other; k = (k + 1) % n) {
              Vec2d on;
              if (pktPointElementDistance(&qs, &c[k], &on) < reach) other = true;
              if (k == b) break;
            }
            if (other) break;
          }
        }
        if (other) continue;
        if (anyArc && pktPointsEqual(&s, &lastArc.p1) && pktPointsEqual(&e, &lastArc.p2)) {
          continue;
        }
      }
      if (b == (a + 1) % n && pktPointDistance(&s, &e) < kMinTouchSpacing) continue;
      // Arcs already taken for this corner or overlapping ones stay single.
      bool clash = false;
      for (const Insertion& q : inserts) {
        clash = clash || (q.a == a && q.b == b) || strictlyBetween(q.a, q.b, a, n) ||
                strictlyBetween(a, b, q.a, n);
      }
      if (clash) continue;
      inserts.push_back({a, b, arc});
      lastArc = arc;
      anyArc = true;
    }
    if (inserts.empty()) return copyOut(c, n, out, capacity);
    // Cut the touched elements and put the arcs between them.
    std::vector<PktElement> w(c, c + n);
    std::vector<int> arcAfter(static_cast<std::size_t>(n), -1);
    std::vector<char> gone(static_cast<std::size_t>(n), 0);
    for (std::size_t q = 0; q < inserts.size(); ++q) {
      const Insertion& in = inserts[q];
      const Vec2d s = pktStartOf(&in.arc);
      const Vec2d e = pktEndOf(&in.arc);
      pktSetElementEnd(&w[static_cast<std::size_t>(in.a)], &s, kPktEnd);
      pktSetElementEnd(&w[static_cast<std::size_t>(in.b)], &e, kPktStart);
      arcAfter[static_cast<std::size_t>(in.a)] = static_cast<int>(q);
      for (int k = (in.a + 1) % n; k != in.b; k = (k + 1) % n)
        gone[static_cast<std::size_t>(k)] = 1;
    }
    std::vector<PktElement> r;
    for (int i = 0; i < n; ++i) {
      if (gone[static_cast<std::size_t>(i)] == 0) r.push_back(w[static_cast<std::size_t>(i)]);
      const int q = arcAfter[static_cast<std::size_t>(i)];
      if (q >= 0) r.push_back(inserts[static_cast<std::size_t>(q)].arc);
    }
    const int count = static_cast<int>(r.size());
    if (!fitsOut(count, capacity)) return -1;
    std::copy(r.begin(), r.end(), out);
    return pktCleanContour(out, count);
  } catch (const std::bad_alloc&) {
    return -1;
  }
}

namespace {

bool onContour(const PktElement* e, const PktElement* c, int n) {
  for (const int kind : {kPktStart, kPktMid, kPktEnd}) {
    Vec2d p{};
    if (pktElementPoint(e, &p, kind) == 0) return false;
    if (pktPointRingDistance(&p, c, n) > kPktCornerPieceTol) return false;
  }
  return true;
}

// The element of the contour nearest to p (the first of equal ones).
int nearestElement(const Vec2d& p, const PktElement* c, int n) {
  int best = 0;
  double bestDistance = std::numeric_limits<double>::infinity();
  for (int i = 0; i < n; ++i) {
    Vec2d on{};
    const double d = pktPointElementDistance(&p, &c[i], &on);
    if (d < bestDistance) best = i, bestDistance = d;
  }
  return best;
}

// The stretch of the contour from s (on element a) to e (on element b)
// along its direction; empty when it would run all round.
std::vector<PktElement> stretchBetween(const PktElement* c, int n, const Vec2d& s, int a,
                                       const Vec2d& e, int b) {
  std::vector<PktElement> out;
  if (a == b) {
    double rest = 0.0;
    if (pktElementLengthSplit(&c[a], &s, &rest) >= pktElementLengthSplit(&c[a], &e, &rest)) {
      return out;
    }
    PktElement one = c[a];
    pktSetElementEnd(&one, &s, kPktStart);
    pktSetElementEnd(&one, &e, kPktEnd);
    out.push_back(one);
    return out;
  }
  PktElement first = c[a];
  pktSetElementEnd(&first, &s, kPktStart);
  out.push_back(first);
  for (int i = (a + 1) % n; i != b; i = (i + 1) % n) out.push_back(c[i]);
  PktElement last = c[b];
  pktSetElementEnd(&last, &e, kPktEnd);
  out.push_back(last);
  return out;
}

}  // namespace

std::vector<std::vector<PktElement>> pktRoundedCornerPieces(const PktElement* sharp, int n,
                                                            const PktElement* rounded, int m) {
  std::vector<std::vector<PktElement>> pieces;
  if (n <= 0 || m <= 0) return pieces;
  std::vector<char> on(static_cast<std::size_t>(m), 0);
  int firstOn = -1;
  for (int i = 0; i < m; ++i) {
    on[static_cast<std::size_t>(i)] = onContour(&rounded[i], sharp, n) ? 1 : 0;
    if (firstOn < 0 && on[static_cast<std::size_t>(i)] != 0) firstOn = i;
  }
  if (firstOn < 0) return pieces;
  const double half = pktContourLength(sharp, n) / 2.0;
  // The runs of elements off the sharp contour, walked from one on it.
  for (int k = 1; k < m;) {
    const int i = (firstOn + k) % m;
    if (on[static_cast<std::size_t>(i)] != 0) {
      ++k;
      continue;
    }
    std::vector<PktElement> run;
    while (k < m && on[static_cast<std::size_t>((firstOn + k) % m)] == 0) {
      run.push_back(rounded[(firstOn + k) % m]);
      ++k;
    }
    Vec2d s{};
    Vec2d e{};
    pktElementPoint(&run.front(), &s, kPktStart);
    pktElementPoint(&run.back(), &e, kPktEnd);
    std::vector<PktElement> piece =
        stretchBetween(sharp, n, s, nearestElement(s, sharp, n), e, nearestElement(e, sharp, n));
    if (piece.empty() || pktContourLength(piece.data(), static_cast<int>(piece.size())) > half) {
      continue;
    }
    pktReverseContour(run.data(), static_cast<int>(run.size()));
    piece.insert(piece.end(), run.begin(), run.end());
    const int count = pktCleanContour(piece.data(), static_cast<int>(piece.size()));
    if (count < 2) continue;
    piece.resize(static_cast<std::size_t>(count));
    pieces.push_back(std::move(piece));
  }
  return pieces;
}

void pktRoundHeldCorners(PktHeldContour* c, double x, int inner, bool splitArcs) {
  if (c->count() == 0 || x < kPktMinFilletRadius) return;
  try {
    std::vector<PktElement> in = c->elements;
    int n = c->count();
    if (splitArcs) {
      in.resize(2 * in.size());
      n = pktSplitQuarterArcs(in.data(), n, static_cast<int>(in.size()));
    }
    // Left uninitialised: clearing the whole room for every ring cost more
    // than the rounding itself.
    const auto out = std::make_unique_for_overwrite<PktElement[]>(kPktMaxElements);
    const int m = pktRoundCorners(in.data(), n, x, out.get(), kPktMaxElements, inner);
    if (m <= 0) return;
    c->elements.assign(out.get(), out.get() + m);
  } catch (const std::bad_alloc&) {
    // The ring stays as it was.
  }
}
