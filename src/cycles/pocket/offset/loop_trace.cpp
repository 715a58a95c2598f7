#include "cycles/pocket/offset/loop_trace.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <optional>
#include <vector>

#include "cycles/pocket/elements/contour_distance.h"
#include "cycles/pocket/elements/element_geometry.h"
#include "cycles/pocket/elements/element_intersect.h"
#include "cycles/pocket/elements/element_repair.h"
#include "cycles/pocket/offset/contour_clean.h"
#include "cycles/pocket/offset/offset_state.h"
#include "cycles/pocket/run/kernel_errors.h"
#include "cycles/pocket/run/kernel_settings.h"
#include "geometry/offset2d/offset_loops.h"
#include "geometry/primitives/primitives.h"

namespace {

// Classification.
constexpr double kStepoverCrossingTol = 0.04;  // crossing tolerance of stepover rings
constexpr double kSuspiciousReach = 3.0;       // x e: a crossing this near makes P0 suspicious
constexpr double kProbeShare = 0.1;            // probe point along the branch piece
// Tracing.
constexpr double kPieceGap = 0.001;         // larger gaps inside a piece must be closed
constexpr double kShortFirstPiece = 0.001;  // a first piece this short back to P0 fails
// Extraction.
constexpr double kFlatArcRadius = 5000.0;
constexpr double kFlatArcChord = 1.0;
constexpr double kFlatArcReach = 2.0;  // x d

Vec2d loopTracePointOf(const PktElement* e, int kind) {
  Vec2d p{0.0, 0.0};
  pktElementPoint(e, &p, kind);
  return p;
}

Vec2d at(const PktCrossing& c) { return {c.x, c.y}; }

// Position of p (on e) along e: a line's distance from its start, an arc's
// angle swept from its start in its direction.
double positionOn(const PktElement* e, const Vec2d& p) {
  const Vec2d s = loopTracePointOf(e, kPktStart);
  if (e->type == kPktArc) {
    const double a0 = pktPolarAngle(s.y - e->p0.y, s.x - e->p0.x);
    const double a1 = pktPolarAngle(p.y - e->p0.y, p.x - e->p0.x);
    double sw = e->direction == 1 ? a1 - a0 : a0 - a1;
    if (sw < 0.0) sw += kPktTwoPi;
    return sw;
  }
  const Vec2d t = loopTracePointOf(e, kPktEnd);
  const double len = std::hypot(t.x - s.x, t.y - s.y);
  return len > 0.0 ? ((p.x - s.x) * (t.x - s.x) + (p.y - s.y) * (t.y - s.y)) / len : 0.0;
}

// Direction angle in which e leaves p.
double leavingAngle(const PktElement* e, const Vec2d& p) {
  if (e->type == kPktArc) {
    const double rx = p.x - e->p0.x, ry = p.y - e->p0.y;
    return pktPolarAngle(rx * e->direction, -ry * e->direction);
  }
  Vec2d t{1.0, 0.0};
  pktElementTangent(e, &t, kPktStart);
  return pktPolarAngle(t.y, t.x);
}

// test: the circle test on the input, or null to test every element.
bool circleCrosses(const Vec2d& centre, double radius, const PktCircleTest* test,
                   const PktElement* input, int n) {
  PktElement circle{};
  circle.type = kPktArc;
  circle.p0 = centre;
  circle.p1 = circle.p2 = {centre.x + radius, centre.y};
  circle.radius = radius;
  circle.direction = 1;
  if (test == nullptr) return pktCircleCrossesContour(&circle, input, n) > 0;
  return test->crosses(&circle) > 0;
}

bool sharesElement(const PktCrossing& a, const PktCrossing& b) {
  return a.first == b.first || a.first == b.second || a.second == b.first || a.second == b.second;
}

// The point a share of the way from p along e to q (on e).
Vec2d shareAlong(const PktElement* e, const Vec2d& p, const Vec2d& q, double share) {
  if (e->type == kPktArc) {
    const double a0 = pktPolarAngle(p.y - e->p0.y, p.x - e->p0.x);
    double sw = positionOn(e, q) - positionOn(e, p);
    if (sw < 0.0) sw += kPktTwoPi;
    const double a = a0 + e->direction * share * sw;
    const double r = std::hypot(p.x - e->p0.x, p.y - e->p0.y);
    return {e->p0.x + r * std::cos(a), e->p0.y + r * std::sin(a)};
  }
  return {p.x + share * (q.x - p.x), p.y + share * (q.y - p.y)};
}

struct Classifier {
  PktCrossing* c;
  int m;
  const PktElement* r;
  int nR;
  const PktElement* input;
  int n;
  double radius;  // test radius
  double e;       // crossing tolerance

  const PktCircleTest* test;  // the circle test on C, or null

  bool hits(const Vec2d& p) const { return circleCrosses(p, radius, test, input, n); }

  // The probe along element number el (1-based) from crossing k: true when
  // the circle about the point a tenth of the way to the next crossing on
  // that element (or its end) crosses C.
  bool probe(int k, int el) const {
    const PktElement* e = &r[el - 1];
    const Vec2d p = at(c[k]);
    const double pos = positionOn(e, p);
    Vec2d end = loopTracePointOf(e, kPktEnd);
    double best = positionOn(e, end);
    if (e->type == kPktArc && best <= pos) best = kPktTwoPi;
    for (int q = 0; q < m; ++q) {
      if (q == k || (c[q].first != el && c[q].second != el)) continue;
      const Vec2d cp = at(c[q]);
      const double cpos = positionOn(e, cp);
      if (cpos > pos && cpos < best && !pktPointsEqual(&cp, &p)) {
        best = cpos;
        end = cp;
      }
    }
    return hits(shareAlong(e, p, end, kProbeShare));
  }

  void run(int s) {
    const Vec2d rStart = loopTracePointOf(&r[0], kPktStart);
    for (int k = m - 1; k >= 0; --k) {
      PktCrossing& x = c[k];
      const Vec2d p = at(x);
      x.state = kPktCrossingForward;
      if (k == 0 && x.first == 1 && m >= 2 && c[1].state != kPktCrossingReverse &&
          std::fabs(p.x - rStart.x) < pktTolerance && std::fabs(p.y - rStart.y) < pktTolerance) {
        x.state = kPktCrossingReverse;
        return;
      }
      if (hits(p)) {
        x.state = kPktCrossingUsed;
        continue;
      }
      if (k == 0) {
        if (suspicious() && (m == 1 || c[1].state == kPktCrossingForward)) {
          x.state = kPktCrossingUsed;
        }
        continue;
      }
      const PktElement* firstEl = &r[x.first - 1];
      int secondNo = x.second;
      const Vec2d secondEnd = loopTracePointOf(&r[secondNo - 1], kPktEnd);
      if (pktPointsEqual(&p, &secondEnd)) secondNo = secondNo % nR + 1;
      const Vec2d firstEnd = loopTracePointOf(firstEl, kPktEnd);
      const bool onStart =
          std::fabs(p.x - rStart.x) < pktTolerance && std::fabs(p.y - rStart.y) < pktTolerance;
      if (pktPointsEqual(&p, &firstEnd) || onStart) {
        bool shared = false;
        for (int q = 0; q < m && !shared; ++q) {
          const Vec2d qp = at(c[q]);
          shared = q != k && pktPointsEqual(&qp, &p) && sharesElement(c[q], x);
        }
        if (!shared) {
          x.state = probe(k, x.first) ? kPktCrossingReverse : kPktCrossingForward;
        } else {
          x.state = probe(k, secondNo) ? kPktCrossingForward : kPktCrossingReverse;
        }
        continue;
      }
      double diff = leavingAngle(firstEl, p) - leavingAngle(&r[secondNo - 1], p);
      while (diff <= -kPktPi) diff += kPktTwoPi;
      while (diff > kPktPi) diff -= kPktTwoPi;
      const bool left = diff >= 0.0 && diff <= kPktPi;
      x.state = (left && s == 1) || (!left && s == -1) ? kPktCrossingForward : kPktCrossingReverse;
    }
  }

  // P0 is suspicious when another crossing lies near it, or when no other
  // crossing lies on its first element and the middle of that element's
  // rest comes too close to C.
  bool suspicious() const {
    const Vec2d p = at(c[0]);
    bool otherOnFirst = false;
    for (int q = 1; q < m; ++q) {
      const Vec2d qp = at(c[q]);
      if (pktPointDistance(&qp, &p) < kSuspiciousReach * e) return true;
      otherOnFirst = otherOnFirst || c[q].first == c[0].first || c[q].second == c[0].first;
    }
    if (otherOnFirst) return false;
    PktElement rest = r[c[0].first - 1];
    pktSetElementEnd(&rest, &p, kPktStart);
    return hits(loopTracePointOf(&rest, kPktMid));
  }
};

// Closes a gap above kPieceGap between a and its successor b by stretching a
// line whose direction agrees with the other element's; false when it
// cannot.
bool closeGap(PktElement* a, PktElement* b) {
  const Vec2d ae = loopTracePointOf(a, kPktEnd), bs = loopTracePointOf(b, kPktStart);
  if (std::fabs(ae.x - bs.x) <= kPieceGap && std::fabs(ae.y - bs.y) <= kPieceGap) return true;
  if (a->type != kPktLine && b->type != kPktLine) return false;
  Vec2d ta, tb;
  if (pktElementTangent(a, &ta, kPktEnd) == 0 || pktElementTangent(b, &tb, kPktStart) == 0) {
    return false;
  }
  if (vec2Dot(&ta, &tb) <= 0.0) return false;
  if (a->type == kPktLine) {
    pktSetElementEnd(a, &bs, kPktEnd);
  } else {
    pktSetElementEnd(b, &ae, kPktStart);
  }
  return true;
}

// Copies the piece of R from point p on element b to point q on element h
// into piece; false when a gap inside it cannot be closed.
bool copyPiece(const PktElement* r, int b, const Vec2d& p, int h, const Vec2d& q,
               std::vector<PktElement>* piece) {
  piece->assign(r + (b - 1), r + h);
  pktSetElementEnd(&piece->front(), &p, kPktStart);
  pktSetElementEnd(&piece->back(), &q, kPktEnd);
  for (std::size_t i = 0; i + 1 < piece->size(); ++i) {
    if (!closeGap(&(*piece)[i], &(*piece)[i + 1])) return false;
  }
  return true;
}

}  // namespace

void pktClassifyCrossings(PktCrossing* c, int m, const PktElement* r, int nR,
                          const PktElement* input, int n, double d, int s) {
  double e = pktOffsetState.outerMode ? pktOffsetState.crossingTolerance : kStepoverCrossingTol;
  if (d > 0.5 && d < 1.0) {
    e /= 5.0;
  } else if (d <= 0.5) {
    e /= 10.0;
  } else if (d >= 1.0 && d < 4.8) {
    e *= 0.5;
  } else if (d > 50.0) {
    e *= 2.0;
  }
  std::optional<PktCircleTest> test;
  try {
    test.emplace(input, n);
  } catch (const std::bad_alloc&) {
    // Without memory for the index every circle tests every element.
  }
  Classifier cl{c, m, r, nR, input, n, d > e ? d - e : d, e, test ? &*test : nullptr};
  cl.run(s);
}

int pktTraceLoop(PktCrossing* c, int m, const PktElement* r, int nR, PktElement* out,
                 int capacity) {
  const int limit = std::min(capacity, kPktMaxElements);
  const Vec2d p0 = at(c[0]);
  int count = 0;
  int key = 1;
  int cur = 0;
  std::vector<PktElement> piece;
  auto fail = [&]() {
    c[0].state = kPktCrossingUsed;
    pktOffsetState.offsetDoubtful = 1;
    return -1;
  };
  for (bool firstPiece = true;; firstPiece = false) {
    const PktCrossing& x = c[cur];
    const Vec2d xp = at(x);
    const int b = key == 1 ? x.first : x.second;
    const int a = key == 1 ? x.second : x.first;
    const PktElement* eb = &r[b - 1];
    int best = -1, bestH = 0;
    for (int q = 0; q < m; ++q) {
      const PktCrossing& y = c[q];
      if (q == cur || y.state == kPktCrossingUsed || y.state == key) continue;
      const Vec2d yp = at(y);
      if (ptEqual2d(&yp, &xp)) continue;
      const int h = y.state == kPktCrossingForward ? y.second : y.first;
      if (h < b || (b < a && h > a)) continue;
      if (h == b && pktPointsOrderOnElement(eb, &yp, &xp) != 1) continue;
      if (best >= 0 && h == bestH) {
        const Vec2d bp = at(c[best]);
        if (pktPointsOrderOnElement(&r[h - 1], &bp, &yp) != 1) continue;
      } else if (best >= 0 && h > bestH) {
        continue;
      }
      best = q;
      bestH = h;
    }
    int endEl = best >= 0 ? bestH : c[0].second;
    Vec2d endPt = best >= 0 ? at(c[best]) : p0;
    int reached = best >= 0 ? best : 0;
    if (endEl < b || endEl > nR) return fail();
    if (!copyPiece(r, b, xp, endEl, endPt, &piece)) return fail();
    int pn = pktCleanContour(piece.data(), static_cast<int>(piece.size()));
    if (pn >= 3) {
      const Vec2d ps = loopTracePointOf(&piece[0], kPktStart);
      bool back = false;
      for (int j = 2; j < pn && !back; ++j) {
        back = pktPointElementDistance(&ps, &piece[static_cast<std::size_t>(j)], nullptr) <
               pktTolerance;
      }
      if (back) {
        endEl = c[0].second;
        endPt = p0;
        reached = 0;
        if (endEl < b || !copyPiece(r, b, xp, endEl, endPt, &piece)) return fail();
        pn = static_cast<int>(piece.size());
      }
    }
    if (firstPiece && reached == 0 && pktContourLength(piece.data(), pn) < kShortFirstPiece) {
      return fail();
    }
    if (count + pn > limit) {
      pktKernelError(kPktCodeTooManyElements);
      return fail();
    }
    std::copy(piece.begin(), piece.begin() + pn, out + count);
    count += pn;
    const int before = c[reached].state;
    c[reached].state = kPktCrossingUsed;
    key = before == kPktCrossingReverse ? 2 : 1;
    const Vec2d rp = at(c[reached]);
    if (reached == 0 || ptEqual2d(&rp, &p0)) {
      c[0].state = kPktCrossingUsed;
      return count;
    }
    cur = reached;
  }
}

PktElement* pktExtractLoop(PktCrossing* c, int m, const PktElement* r, int nR, PktElement* out,
                           PktElement* outLimit, const PktElement* input, int n, double d) {
  int start = -1;
  for (int k = 0; k < m && start < 0; ++k) {
    if (c[k].state == kPktCrossingForward) start = k;
  }
  if (start < 0) return nullptr;
  std::swap(c[0], c[start]);
  int count = pktTraceLoop(c, m, r, nR, out, static_cast<int>(outLimit - out));
  if (count < 0) return nullptr;
  for (int k = 0; k < m; ++k) {
    if (c[k].state == kPktCrossingFailed) c[k].state = kPktCrossingUsed;
  }
  count = pktCleanContour(out, count);
  for (int i = 0; i < count; ++i) {
    const PktElement* e = &out[i];
    if (e->type != kPktArc || e->radius < kFlatArcRadius) continue;
    const Vec2d s = loopTracePointOf(e, kPktStart), t = loopTracePointOf(e, kPktEnd);
    if (pktPointDistance(&s, &t) > kFlatArcChord) continue;
    const Vec2d mid = loopTracePointOf(e, kPktMid);
    if (pktPointRingDistance(&mid, input, n) > kFlatArcReach * d) {
      pktOffsetState.offsetDoubtful = 1;
    }
  }
  return out + count;
}
