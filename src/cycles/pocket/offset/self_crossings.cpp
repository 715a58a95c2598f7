#include "cycles/pocket/offset/self_crossings.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <utility>
#include <vector>

#include "cycles/pocket/elements/contour_distance.h"
#include "cycles/pocket/elements/element_geometry.h"
#include "cycles/pocket/elements/element_intersect.h"
#include "cycles/pocket/run/kernel_settings.h"
#include "geometry/primitives/primitives.h"

namespace {

// A point of two arcs of one circle lies this near both.
constexpr double kSameCircleReach = 0.001;

// Widening of the element boxes of the candidate search: five times the
// farthest any element intersection reports a point beyond an element's
// box (the range test of a long line accepts up to about 20 x pktTolerance
// beyond its ends; points of two arcs of one circle lie within
// kSameCircleReach).
double candidateMargin() { return std::max(0.005, 100.0 * pktTolerance); }

Vec2d selfCrossingsPointOf(const PktElement* e, int kind) {
  Vec2d p{0.0, 0.0};
  pktElementPoint(e, &p, kind);
  return p;
}

// Polar angle of the counter-clockwise-first end of an arc about its centre.
double arcReferenceAngle(const PktElement* a) {
  const Vec2d p = selfCrossingsPointOf(a, a->direction == 1 ? kPktStart : kPktEnd);
  return pktPolarAngle(p.y - a->p0.y, p.x - a->p0.x);
}

double parameterOn(const PktElement* a, const Vec2d& p) {
  if (a->type == kPktArc) {
    double ang = pktPolarAngle(p.y - a->p0.y, p.x - a->p0.x);
    if (ang < arcReferenceAngle(a)) ang += kPktTwoPi;
    return ang;
  }
  const Vec2d s = selfCrossingsPointOf(a, kPktStart), t = selfCrossingsPointOf(a, kPktEnd);
  if (geoAlmostEqual(s.x, t.x)) {
    return t.y != s.y ? (p.y - s.y) / (t.y - s.y) : 0.0;
  }
  return (p.x - s.x) / (t.x - s.x);
}

// Direction angle of the unit vector v.
double angleOf(const Vec2d& v) { return pktPolarAngle(v.y, v.x); }

// Direction of the element leaving p (forward = 1) or pointing back from p
// (forward = 0); p lies on it.
double directionAt(const PktElement* e, const Vec2d& p, bool forward) {
  Vec2d t{1.0, 0.0};
  if (e->type == kPktArc) {
    const double rx = p.x - e->p0.x, ry = p.y - e->p0.y;
    const double len = std::hypot(rx, ry);
    if (len > 0.0) t = {-ry / len * e->direction, rx / len * e->direction};
  } else {
    const Vec2d s = selfCrossingsPointOf(e, kPktStart), f = selfCrossingsPointOf(e, kPktEnd);
    if (!forward) {
      // Back along a line: towards its start (straight up or down when the
      // start lies above or below p).
      return pktPolarAngle(s.y - p.y, s.x - p.x);
    }
    const double len = std::hypot(f.x - s.x, f.y - s.y);
    if (len > 0.0) t = {(f.x - s.x) / len, (f.y - s.y) / len};
  }
  if (!forward) t = {-t.x, -t.y};
  return angleOf(t);
}

// Brings angle a into [base, base + 2 pi).
double wrapFrom(double a, double base) {
  while (a < base) a += kPktTwoPi;
  while (a >= base + kPktTwoPi) a -= kPktTwoPi;
  return a;
}

// The branch test at a joint p: one element runs back from p along d2 and
// on along d4, the other comes back along d1 and leaves along d3.  True
// when the second pair stays on one side of the first (a touch, not a
// crossing); with sameAsTouch, also when it leaves along one of the first
// pair's directions.
bool branchesTouch(double d2, double d4, double d1, double d3, bool sameAsTouch) {
  const double t = pktTolerance;
  const double base = d2 - t;
  d2 = wrapFrom(d2, base);
  d4 = wrapFrom(d4, base);
  d1 = wrapFrom(d1, base);
  d3 = wrapFrom(d3, base);
  if ((d4 < d1 && d4 + t < d3) || (d1 < d4 && d2 + t < d3 && d3 < d4 - t)) return true;
  return sameAsTouch && (geoAlmostEqual(d3, d2) || geoAlmostEqual(d3, d4));
}

// Intersection of two elements by type.  Returns the number of points (0, 1,
// 2), or -1 for an overlap (collinear lines, arcs sharing a stretch of one
// circle).  A tangent touch gives a point only at b's end, where the branch
// test decides.
int intersectPair(const PktElement* a, const PktElement* b, Vec2d pts[2]) {
  int k = 0;
  if (a->type == kPktLine && b->type == kPktLine) {
    k = pktSegmentSegmentIntersect(a, b, &pts[0]);
    if (k == -1) return -1;
  } else if (a->type == kPktArc && b->type == kPktArc) {
    k = pktArcArcIntersect(a, b, pts);
    if (k < -1) return -1;
    Vec2d p, q;
    if (k > 0 && pktCircleCircleIntersect(a, b, &p, &q) == -1) {
      // Arcs of (nearly) one circle meet at their ends; with centres up to
      // 0.01 apart such an end may lie off the other arc altogether.  Keep
      // the points that lie on both.
      int kept = 0;
      for (int i = 0; i < k; ++i) {
        if (pktPointElementDistance(&pts[i], a, nullptr) < kSameCircleReach &&
            pktPointElementDistance(&pts[i], b, nullptr) < kSameCircleReach) {
          pts[kept++] = pts[i];
        }
      }
      return kept;
    }
  } else if (a->type == kPktLine) {
    k = pktSegmentArcIntersect(a, b, pts);
  } else if (b->type == kPktLine) {
    k = pktSegmentArcIntersect(b, a, pts);
  } else {
    return 0;
  }
  if (k == -1) {
    const Vec2d end = selfCrossingsPointOf(b, kPktEnd);
    return pktPointsEqual(&pts[0], &end) ? 1 : 0;
  }
  return std::max(k, 0);
}

// Whether the pair (a, b) gives the point p (an overlap counts as giving
// it: the overlap rules decide there).
bool pairGives(const PktElement* a, const PktElement* b, const Vec2d& p) {
  Vec2d pts[2];
  const int k = intersectPair(a, b, pts);
  if (k < 0) return true;
  for (int m = 0; m < k; ++m) {
    if (pktPointsEqual(&pts[m], &p)) return true;
  }
  return false;
}

bool precedes(const PktCrossing& a, const PktCrossing& b, bool descending) {
  if (descending) return pktCrossingsDescending(&a, &b) < 0 && pktCrossingsDescending(&b, &a) > 0;
  return seg2IsectCompare(&a, &b) < 0;
}

// The search over the candidate pairs that next(i, &j) yields for each i,
// with j ascending.
template <typename Candidates>
int findSelfCrossings(const PktElement* r, int n, PktCrossing* out, int limit, int rawResult,
                      Candidates&& candidates) {
  std::vector<unsigned char> open(static_cast<std::size_t>(n), 0);
  if (rawResult == -1) {
    for (int i = 0; i < n; ++i) {
      const Vec2d e = selfCrossingsPointOf(&r[i], kPktEnd),
                  s = selfCrossingsPointOf(&r[(i + 1) % n], kPktStart);
      open[static_cast<std::size_t>(i)] = !geoAlmostEqual(e.x, s.x) || !geoAlmostEqual(e.y, s.y);
    }
  }
  // Open joints from element a up to (not including) element b.
  std::vector<int> openBefore(static_cast<std::size_t>(n) + 1, 0);
  for (int i = 0; i < n; ++i) {
    openBefore[static_cast<std::size_t>(i) + 1] =
        openBefore[static_cast<std::size_t>(i)] + open[static_cast<std::size_t>(i)];
  }
  auto openBetween = [&](int a, int b) {
    return openBefore[static_cast<std::size_t>(b)] - openBefore[static_cast<std::size_t>(a)] > 0;
  };
  // Whether element k ends where the next one starts.
  auto joined = [&](int k) {
    const Vec2d e = selfCrossingsPointOf(&r[k], kPktEnd),
                s = selfCrossingsPointOf(&r[(k + 1) % n], kPktStart);
    return !open[static_cast<std::size_t>(k)] && pktPointsEqual(&e, &s);
  };
  // overlapFor[j] == i: element j overlaps element i (found with A = i).
  std::vector<int> overlapFor(static_cast<std::size_t>(n), -1);
  int count = 0;
  int previousOverlap = -1;
  for (int i = 0; i < n; ++i) {
    int regionStart = count;
    int currentOverlap = -1;
    bool failed = false;
    candidates(i, [&](int j) {
      if (failed) return;
      const PktElement* b = &r[j];
      Vec2d pts[2];
      const int k = intersectPair(&r[i], b, pts);
      if (k < 0) {
        overlapFor[static_cast<std::size_t>(j)] = i;
        currentOverlap = j;
        return;
      }
      if (k == 0) return;
      const bool neighbours = j == i + 1 || (i == 0 && j == n - 1);
      if (neighbours && k == 1 && !open[static_cast<std::size_t>(i)]) {
        const Vec2d endA = selfCrossingsPointOf(&r[i], kPktEnd),
                    startB = selfCrossingsPointOf(b, kPktStart);
        if (pktPointsEqual(&pts[0], &endA) && pktPointsEqual(&pts[0], &startB)) return;
      }
      for (int m = 0; m < k; ++m) {
        const Vec2d p = pts[m];
        int ai = i, bj = j;
        bool viaOverlap = false;
        bool predecessorMissed = false;
        const Vec2d startB = selfCrossingsPointOf(&r[bj], kPktStart);
        if (pktPointsEqual(&p, &startB)) {
          // Found at the end of B's predecessor, unless that one overlaps A.
          // A predecessor too short for its range test to reach p misses
          // it: it is taken at that end here.
          if (bj > 0 && overlapFor[static_cast<std::size_t>(bj) - 1] == i) {
            --bj;
            viaOverlap = true;
          } else if (bj - 1 > i && joined(bj - 1) && !pairGives(&r[i], &r[bj - 1], p)) {
            --bj;
          } else {
            continue;
          }
        }
        const Vec2d startA = selfCrossingsPointOf(&r[ai], kPktStart);
        if (pktPointsEqual(&p, &startA)) {
          // Found with A's predecessor, unless B overlapped that one, or
          // the predecessor misses it as above.
          if (ai > 0 && previousOverlap >= 0 && bj == previousOverlap) {
            --ai;
          } else if (ai > 0 && ai - 1 != bj && joined(ai - 1) &&
                     !pairGives(&r[ai - 1], &r[bj], p)) {
            --ai;
            predecessorMissed = true;
          } else {
            continue;
          }
        }
        const PktElement* ea = &r[ai];
        const PktElement* eb = &r[bj];
        const Vec2d endB = selfCrossingsPointOf(eb, kPktEnd);
        const Vec2d endA = selfCrossingsPointOf(ea, kPktEnd);
        if (pktPointsEqual(&p, &endB)) {
          if (bj == n - 1) continue;
          const bool openBetweenAB = rawResult == -1 && openBetween(ai, bj);
          if (openBetweenAB && open[static_cast<std::size_t>(bj)]) continue;
          // B turns at its joint: A runs through p, or turns there too.
          const double d2 = directionAt(ea, p, false);
          const double d4 = pktPointsEqual(&p, &endA) && ai + 1 < n
                                ? directionAt(&r[ai + 1], p, true)
                                : d2 + kPktPi;
          if (branchesTouch(d2, d4, directionAt(eb, p, false), directionAt(&r[bj + 1], p, true),
                            !openBetweenAB)) {
            continue;
          }
        } else if (pktPointsEqual(&p, &endA) && ai + 1 < n) {
          // A turns at its joint inside B: the same test with B running
          // through (a joint that only touches B gives no crossing).
          const double d2 = directionAt(eb, p, false);
          if (branchesTouch(d2, d2 + kPktPi, directionAt(ea, p, false),
                            directionAt(&r[ai + 1], p, true),
                            !(rawResult == -1 && open[static_cast<std::size_t>(ai)]))) {
            continue;
          }
        }
        if (count >= limit) {
          failed = true;
          return;
        }
        const PktCrossing record = {p.x, p.y, parameterOn(ea, p), ai + 1, bj + 1, 0};
        if (predecessorMissed) {
          // The record ends the predecessor's records, before this
          // element's.
          std::copy_backward(out + regionStart, out + count, out + count + 1);
          out[regionStart++] = record;
          ++count;
        } else {
          out[count++] = record;
        }
        if (viaOverlap) break;
      }
    });
    if (failed) return -1;
    const bool descending = r[i].type == kPktArc && r[i].direction == -1;
    std::stable_sort(out + regionStart, out + count,
                     [descending](const PktCrossing& a, const PktCrossing& b) {
                       return precedes(a, b, descending);
                     });
    previousOverlap = currentOverlap;
  }
  return count;
}

// The search over the candidate pairs of a box tree of the elements; fails
// when it would record limit crossings.
int findWithTree(const PktElement* r, int n, PktCrossing* out, int limit, int rawResult) {
  if (n <= 0) return 0;
  try {
    const Seg2BoxTree tree = pktElementBoxTree(r, n, candidateMargin());
    return findSelfCrossings(r, n, out, limit, rawResult, [&](int i, auto&& visit) {
      Vec2d lo, hi;
      pktElementBox(&lo, &hi, &r[i]);
      const Seg2Box box = seg2QueryBox({lo.x, lo.y, hi.x, hi.y});
      tree.query(box.minX, box.minY, box.maxX, box.maxY, i + 1, [&](int j) {
        visit(j);
        return false;
      });
    });
  } catch (const std::bad_alloc&) {
    return -1;
  }
}

}  // namespace

int pktFindSelfCrossings(const PktElement* r, int n, PktCrossing* out, int capacity,
                         int rawResult) {
  return findWithTree(r, n, out, std::min(capacity, kPktSelfCrossingLimit), rawResult);
}

int pktFindSelfCrossingsWithin(const PktElement* r, int n, PktCrossing* out, int capacity) {
  return findWithTree(r, n, out, capacity, 1);
}

int pkt_detail::findSelfCrossingsAllPairs(const PktElement* r, int n, PktCrossing* out,
                                          int capacity, int rawResult) {
  if (n <= 0) return 0;
  return findSelfCrossings(r, n, out, std::min(capacity, kPktSelfCrossingLimit), rawResult,
                           [&](int i, auto&& visit) {
                             for (int j = i + 1; j < n; ++j) visit(j);
                           });
}
