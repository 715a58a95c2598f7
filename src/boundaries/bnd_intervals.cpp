/*
 * Finds the parameter ranges in which a guide curve runs inside a boundary's contour, moved by the
 * boundary's contact offset, and cuts out the ranges of its islands. insideIntervals splits the
 * curve at its crossings with the contour and keeps each piece whose midpoint the contour winds
 * around. subtract then removes the island ranges, and the public functions copy the result into a
 * malloc'd array, into the boundary record or into an ItemArray. Three atomic function pointers
 * set by the cycle thread are shared by every caller: the active-boundary hook, which
 * bndSetCurveIntervals asks before computing anything, and the interval and nearest-polyline
 * services of the crossing list.
 */
#include "boundaries/bnd_intervals.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/messages/messages.h"
#include "boundaries/generated/curve_fit.h"
#include "geometry/curves/curve.h"
#include "geometry/offset2d/planar_offset.h"
#include "geometry/offset2d/seg2_crossings.h"
#include "geometry/primitives/primitives.h"

namespace {

constexpr int kMsgLevel = 9;
// Message numbers of the three failures reported below, all at level kMsgLevel.
constexpr int kMsgNoOrientation = 702;
constexpr int kMsgContactOffset = 703;
constexpr int kMsgSubtractMemory = 704;

// A 2-point curve whose ends lie this close to a boundary edge runs along it.
constexpr double kEdgeMatchTol = 0.001;
// Candidate intervals shorter than this are not kept.
constexpr double kMinInterval = 0.002;
// General tolerance: a contact offset below it counts as none, a shorter curve segment has no
// length, and island ends within it of an interval end count as touching that end.
constexpr double kTol = 0.00001;

// Each call loads a pointer once and uses that value throughout, so a store made meanwhile cannot
// mix two services within one call.
std::atomic<BndActiveIntervalsFn> gActiveIntervals{nullptr};
std::atomic<BndCurveIntervalsFn> gCurveIntervals{nullptr};
std::atomic<BndPolylineNearestFn> gPolylineNearest{nullptr};

// Nearest polyline point of the set to p; false when the set has none.
bool nearestPolylinePoint(const BoundarySet* set, BndPolylineNearestFn nearest, const Vec3d& p,
                          double* distance, Vec3d* out) {
  // Leaves distance and out untouched when the set has no polylines.
  bool found = false;
  for (const BndPolylineNode* n = set->polylines; n != nullptr; n = n->next) {
    Vec3d q{};
    const double d = nearest(n->pline, &p, &q);
    // The first polyline sets the best; a later one must be strictly nearer.
    if (!found || d < *distance) {
      *distance = d;
      *out = q;
      found = true;
    }
  }
  return found;
}

bool near2(double ax, double ay, double bx, double by, double tol) {
  // A square test per axis, not a circle: (0, 0) and (0.0009, 0.0009) match at tol 0.001 although
  // they are about 0.00127 apart.
  return std::fabs(ax - bx) < tol && std::fabs(ay - by) < tol;
}

// A 2-point curve lying on one edge of the boundary (in either direction).
bool curveIsEdge(const BoundaryRec* b, const CurveRec* c) {
  // Only a curve of exactly two points can be an edge.
  if (c->count != 2 || c->points == nullptr) return false;
  const Vec2d& p = c->points[0];
  const Vec2d& q = c->points[1];
  for (int i = 0; i < b->segCount; ++i) {
    const Seg2& s = b->segs[i];
    if (!near2(p.x, p.y, s.x0, s.y0, kEdgeMatchTol)) continue;
    // The first point must match a segment start; the second must match either that segment's end
    // (same direction) or the start of the segment before it (running back along the previous
    // edge, wrapping from the first segment to the last).
    const Seg2& before = b->segs[i == 0 ? b->segCount - 1 : i - 1];
    if (near2(q.x, q.y, s.x1, s.y1, kEdgeMatchTol) ||
        near2(q.x, q.y, before.x0, before.y0, kEdgeMatchTol)) {
      return true;
    }
  }
  return false;
}

// The parameter of a crossing on segment k of the curve (points k, k + 1).
double crossingParam(const CurveRec* c, int k, double x, double y) {
  const Vec2d& a = c->points[k];
  const Vec2d& b = c->points[k + 1];
  const double pa = c->lengths[k];
  const double pb = c->lengths[k + 1];
  const double len = std::hypot(b.x - a.x, b.y - a.y);
  // A segment shorter than kTol takes the parameter of its start, which avoids dividing by zero.
  if (len < kTol) return pa;
  // Crossing parameters are interpolated linearly by distance from the segment start: with lengths
  // 10 and 14 at the ends of a segment 2 long, a crossing 0.5 from the start gets 10 + 0.5 * 4 / 2
  // = 11.
  return pa + std::hypot(x - a.x, y - a.y) * (pb - pa) / len;
}

int insideIntervals(const BoundaryRec* b, const CurveRec* c, std::vector<BndPair>* out) {
  out->clear();
  // A curve that matches the boundary or lies on one of its edges gets the whole range [t0, t1] as
  // one interval, with no crossing test.
  if (curveMatchesBoundary(c, b) != 0 || curveIsEdge(b, c)) {
    out->push_back(BndPair{c->t0, c->t1});
    return 1;
  }
  // The contour, with the contact offset when there is one.
  std::vector<Seg2> offsetSegs;
  const Seg2* contour = b->segs;
  int contourCount = b->segCount;
  if (std::fabs(b->contactOffset) >= kTol) {
    const int o = seg2ChainOrientation(b->segs, b->segCount);
    if (o == 0) {
      msgNumberedInt(kMsgLevel, kMsgNoOrientation,
                     "* Fehler: Boundary Orientierung nicht bestimmbar", 0);
      return -1;
    }
    const int capacity = offset2dResultCapacity(b->segCount);
    offsetSegs.resize(static_cast<std::size_t>(capacity));
    // The offset runs outward for an outer boundary and inward for an island, because the side
    // argument is negated for an outer boundary, so a single positive contact offset grows the
    // region and shrinks an island.
    const int m = offset2dSegChain(b->segs, b->segCount, b->contactOffset, offsetSegs.data(),
                                   capacity, b->isOuter ? -o : o);
    if (m > 0) {
      contour = offsetSegs.data();
      contourCount = m;
    } else {
      // Without its contact offset the boundary would let the tool's
      // contact out of the region (or into an island): no intervals.
      msgNumberedInt(kMsgLevel, kMsgContactOffset,
                     "* Fehler: Boundary im Kontaktmodus nicht zu berechnen", 0);
      return -1;
    }
  }
  int curveSegCount = 0;
  Seg2* curveSegs = curveToSeg2(c, 1, &curveSegCount);
  if (curveSegs == nullptr) return -1;
  Seg2IsectArray* crossings = seg2IsectArrayNew(64);
  // n is the number of crossings, or -1 when the crossing array could not be made or the
  // intersection fails.
  const int n = crossings != nullptr ? seg2ChainIntersectList(curveSegs, curveSegCount, contour,
                                                              contourCount, crossings)
                                     : -1;
  std::free(curveSegs);
  if (n < 0) {
    if (crossings != nullptr) seg2IsectArrayFree(crossings);
    return -1;
  }
  std::vector<double> cuts;
  // The cuts are t0, then each crossing's parameter in the order the intersection lists them, then
  // t1; consecutive cuts bound the candidate pieces.
  cuts.push_back(c->t0);
  for (int i = 0; i < n; ++i) {
    const Seg2Isect& x = crossings->items[i];
    cuts.push_back(crossingParam(c, x.first - 1, x.x, x.y));  // segment numbers are 1-based
  }
  cuts.push_back(c->t1);
  seg2IsectArrayFree(crossings);
  for (std::size_t i = 0; i + 1 < cuts.size(); ++i) {
    const double a = std::clamp(cuts[i], c->t0, c->t1);
    const double e = std::clamp(cuts[i + 1], c->t0, c->t1);
    // Each cut is clamped into [t0, t1], and a piece shorter than kMinInterval is dropped, as is
    // one whose midpoint cannot be evaluated.
    if (e - a < kMinInterval) continue;
    Vec2d mid{};
    double z = 0.0;
    if (curveEvalAt(c, 0.5 * (a + e), &mid, &z) < 0) continue;
    // A piece counts as inside when the contour winds around its midpoint, whatever the direction.
    // Example: t0 0, t1 10, crossings at 3 and 7 give midpoints 1.5, 5 and 8.5; if only 5 is wound
    // around, the result is [3, 7].
    if (seg2ChainWinding(contour, contourCount, &mid) == 0) continue;
    // With exactly one crossing, a piece whose midpoint lies on the contour (within kTol) is not
    // kept.
    if (n == 1 && seg2ArrayNearest(&mid, contour, contourCount, nullptr) < kTol) continue;
    out->push_back(BndPair{a, e});
  }
  return static_cast<int>(out->size());
}

// Both lists must ascend: the walk over the islands stops at the first island that begins at or
// after the interval's end.
void subtract(std::vector<BndPair>* intervals, const BndPair* islands, int islandCount) {
  std::vector<BndPair> result;
  for (const BndPair& iv : *intervals) {
    double a = iv.first;
    double b = iv.second;
    bool removed = false;
    for (int k = 0; k < islandCount; ++k) {
      const double c = islands[k].first;
      const double d = islands[k].second;
      // Example: interval [0, 10] with islands [2, 3] and [5, 12]. [2, 3] lies inside it, so [0,
      // 2] is emitted and a becomes 3; [5, 12] covers the end, so b becomes 5. The result is [0,
      // 2], [3, 5].
      if (c > b - kTol) break;
      if (d < a + kTol) continue;
      const bool coversStart = c < a + kTol;
      const bool coversEnd = d > b - kTol;
      if (coversStart && coversEnd) {
        removed = true;
        break;
      }
      if (coversStart) {
        a = d;
      } else if (coversEnd) {
        b = c;
      } else {
        result.push_back(BndPair{a, c});
        a = d;
      }
    }
    // An island that covers the whole interval removes it; otherwise the part left after the last
    // island cut is kept.
    if (!removed) result.push_back(BndPair{a, b});
  }
  intervals->swap(result);
}

// The intervals of the boundary minus those of each of its islands.
int intervalsMinusIslands(const BoundaryRec* b, const CurveRec* c, std::vector<BndPair>* out) {
  const int n = insideIntervals(b, c, out);
  if (n < 0) return n;
  std::vector<BndPair> island;
  for (const BoundaryIslandNode* node = b->islands; node != nullptr; node = node->next) {
    // Each island's intervals come from insideIntervals with its own contact offset, and any
    // island that fails makes the whole call fail.
    if (node->island == nullptr) continue;
    // An island left out would be cut through.
    if (insideIntervals(node->island, c, &island) < 0) return -1;
    subtract(out, island.data(), static_cast<int>(island.size()));
  }
  return static_cast<int>(out->size());
}

BndPair* copyPairs(const std::vector<BndPair>& pairs) {
  // Null both for an empty list and when malloc fails, so callers tell the two apart by checking
  // whether the list was empty.
  if (pairs.empty()) return nullptr;
  auto* p = static_cast<BndPair*>(std::malloc(pairs.size() * sizeof(BndPair)));
  if (p != nullptr) std::memcpy(p, pairs.data(), pairs.size() * sizeof(BndPair));
  return p;
}

}  // namespace

int bndCurveInsideIntervals(const BoundaryRec* boundary, const CurveRec* curve, BndPair** out) {
  *out = nullptr;
  if (boundary == nullptr) return 0;
  if (curve == nullptr || boundary->segs == nullptr || boundary->segCount < 1) return -1;
  std::vector<BndPair> pairs;
  const int n = insideIntervals(boundary, curve, &pairs);
  if (n <= 0) return n;
  *out = copyPairs(pairs);
  return *out != nullptr ? n : -1;
}

int bndIntervalsSubtract(BndPair** intervals, int* count, const BndPair* islands, int islandCount) {
  // The subtraction works on a copy, so the caller's array stays in place until its replacement
  // exists; an empty result frees the old array and leaves a null pointer with count 0.
  std::vector<BndPair> pairs(*intervals, *intervals + *count);
  subtract(&pairs, islands, islandCount);
  BndPair* replaced = copyPairs(pairs);
  if (replaced == nullptr && !pairs.empty()) {
    msgNumberedInt(kMsgLevel, kMsgSubtractMemory,
                   "* Kein Memory fuer Schnitt zwischen Boundary und Leitkurve", 0);
    return -1;
  }
  std::free(*intervals);
  *intervals = replaced;
  *count = static_cast<int>(pairs.size());
  return 1;
}

void bndSetActiveIntervals(BndActiveIntervalsFn intervals) { gActiveIntervals.store(intervals); }

int bndSetCurveIntervals(BoundaryRec* boundary, const CurveRec* curve) {
  if (boundary == nullptr) return 0;
  // The old intervals are dropped first, so every return, including a failure, leaves the stored
  // list empty or new.
  std::free(boundary->intervals);
  boundary->intervals = nullptr;
  boundary->intervalCount = 0;
  // The active boundary answers for whatever boundary was passed.
  const BndActiveIntervalsFn activeOf = gActiveIntervals.load();
  const int active = activeOf != nullptr ? activeOf(boundary, curve) : -1;
  // A non-negative answer from the active hook has already been written into boundary; -1 (no
  // active boundary or no offset copy) falls through to the boundary's own intervals.
  if (active >= 0) return active;
  if (curve == nullptr || boundary->segs == nullptr) return -1;
  std::vector<BndPair> pairs;
  const int n = intervalsMinusIslands(boundary, curve, &pairs);
  if (n < 0) return n;
  boundary->intervals = copyPairs(pairs);
  // intervalCount is set only once the array exists, so the count never exceeds what intervals
  // holds.
  if (boundary->intervals == nullptr && n > 0) return -1;
  boundary->intervalCount = n;
  return n;
}

int bndCurveIntervalsAppend(const BoundaryRec* boundary, const CurveRec* curve, ItemArray* pairs) {
  if (pairs == nullptr) return -1;
  // The list is emptied by resetting its count; unlike bndSetCurveIntervals, this function never
  // asks the active hook.
  pairs->count = 0;
  if (boundary == nullptr) return 0;
  if (curve == nullptr || boundary->segs == nullptr) return -1;
  std::vector<BndPair> found;
  const int n = intervalsMinusIslands(boundary, curve, &found);
  if (n < 0) return n;
  for (const BndPair& p : found) {
    if (bndPairListAppend(pairs, p.first, p.second) < 0) return -1;
  }
  return n;
}

void bndSetCrossingServices(BndCurveIntervalsFn intervals, BndPolylineNearestFn nearest) {
  gCurveIntervals.store(intervals);
  gPolylineNearest.store(nearest);
}

int bndSetCurveCrossings(const BoundarySet* set, const CurveRec* curve, double distance,
                         ItemArray* pairs) {
  // The list is emptied before any early return, so a null set or curve, or a missing nearest
  // service, returns 1 with no pairs.
  if (pairs != nullptr) pairs->count = 0;
  if (set == nullptr || curve == nullptr || pairs == nullptr) return 1;
  BndCurveIntervalsFn intervalsOf = gCurveIntervals.load();
  if (intervalsOf == nullptr) intervalsOf = bndCurveIntervalsAppend;
  const BndPolylineNearestFn nearest = gPolylineNearest.load();
  if (nearest == nullptr) return 1;

  ItemArray* inside = bndPairListNew(20);
  if (inside == nullptr) return -1;
  // Only the chain's first record and its islands list are passed to the interval service; a null
  // chain leaves the inside list empty.
  if (set->boundaryChain != nullptr && intervalsOf(set->boundaryChain, curve, inside) < 0) {
    itemArrayFree(inside);
    return -1;
  }
  const auto* iv = static_cast<const BndPair*>(inside->items);
  for (int i = 0; i < inside->count; ++i) {
    // Each end of each inside interval becomes a pair (t, z of the nearest polyline point) when
    // that point lies within distance (inclusive); an end that cannot be evaluated is skipped.
    for (const double t : {iv[i].first, iv[i].second}) {
      Vec2d p{};
      double z = 0.0;
      if (curveEvalAt(curve, t, &p, &z) < 0) continue;
      double d = 0.0;
      Vec3d q{};
      if (nearestPolylinePoint(set, nearest, Vec3d{p.x, p.y, z}, &d, &q) && d <= distance) {
        bndPairListAppend(pairs, t, q.z);
      }
    }
  }
  // A curve that starts on a boundary without a crossing near its start still
  // gets a pair there.
  const bool noEarlyCrossing = inside->count == 0 || curve->t0 + distance < iv[0].first;
  if (noEarlyCrossing && curve->count > 0 && curve->points != nullptr) {
    const Vec2d& first = curve->points[0];
    bool nearBoundary = false;
    // Unlike the intervals, this test walks the whole chain and stops at the first boundary whose
    // segments come nearer than distance to the curve's first point.
    for (const BoundaryRec* b = set->boundaryChain; b != nullptr && !nearBoundary; b = b->next) {
      if (b->segs == nullptr || b->segCount <= 0) continue;
      nearBoundary = seg2ArrayNearest(&first, b->segs, b->segCount, nullptr) < distance;
    }
    double d = 0.0;
    Vec3d q{};
    if (nearBoundary && nearestPolylinePoint(set, nearest, Vec3d{first.x, first.y, 0.0}, &d, &q)) {
      // The pair is recorded at parameter 0.0, and the polyline query is made at z 0.
      bndPairListAppend(pairs, 0.0, q.z);
    }
  }
  itemArrayFree(inside);
  return 1;
}
