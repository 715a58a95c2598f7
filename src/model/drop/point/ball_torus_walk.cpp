// The candidate walks of the engines (drop_walk_internal.h): the bounds by
// which they order the reachable surfaces, the walk of a list of candidates
// produced lazily by a heap, the searches that settle the walk of a ball or
// torus by its highest contact without walking every candidate (with the
// runs of level surfaces that tie a torus), and the memo of the surface a
// walk starts from.  The full walks of a ball are in ball_full_walk.cpp.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "model/contact/contact_triangle.h"
#include "model/drop/point/drop_walk_internal.h"
#include "model/mesh/model_grid.h"

namespace drop_walk_detail {

// Per-thread candidate scratch of the engines (the list of kContactCandidate-
// Capacity entries each drop would otherwise allocate).
DefaultInitVector<CandidateEntry>& candidateScratch() {
  thread_local DefaultInitVector<CandidateEntry> scratch(kContactCandidateCapacity);
  return scratch;
}

// The surface that decided the thread's last candidate walk.
WalkMemo& walkMemo() {
  thread_local WalkMemo memo;
  return memo;
}
namespace {

// Relative slack of the square-root-free floor test below.
constexpr double kFloorTestSlack = 1e-12;

// True when a ball's bound at squared plan distance d2 (<= r^2) from a box
// with top z surely lies below floorH.  Compared on squares (no root), with
// a slack that keeps every rounding of the root and the sum on the safe
// side: false wherever the bound might reach floorH.
inline bool ballLiftBelow(double r, double z, double d2, double floorH) {
  const double gap = floorH - z - kFloorTestSlack * (1.0 + std::fabs(floorH) + std::fabs(z));
  if (!(gap > 0.0)) return false;
  return r * r - d2 < gap * gap * (1.0 - kFloorTestSlack);
}

// The bound of surface i for the tool (as candidateBound gives it) when its
// box is in reach and the bound reaches floorH, in one pass over the box:
// judged first without a root where that is sure (a ball by ballLiftBelow,
// any tool by its largest lift, boundLiftMax).  w: the box window of p at
// the tool's radius (boxWindowOf).
[[gnu::always_inline]] inline bool boundReaches(const FacetBoxSet* boxes, int i,
                                                const ToolShape* tool, const DropPoint& p,
                                                const BoxWindow& w, double lift, double floorH,
                                                double* bound) {
  const double R = tool->radius;
  if (boxRejectsIn(boxes, i, w)) return false;
  const Vec3d& mx = boxes->maxCorners[i];
  const double d2 = planDistance2(p.x, p.y, boxes->minCorners[i], mx);
  if (!(d2 <= R * R) || mx.z + lift < floorH ||
      (tool->type == kToolBall && ballLiftBelow(R, mx.z, d2, floorH))) {
    return false;
  }
  return boundAtDistance(tool, mx.z, d2, bound) && !(*bound < floorH);
}

}  // namespace

// Collects the reachable surfaces into out (room for cap).  Returns the count,
// or -1 when more than cap are reachable.  *lastPos / *lastIndex receive the
// last list position and surface walked.
int collectCandidates(const FacetBoxSet* boxes, CandidateEntry* out, int cap, const int* indices,
                      int count, const ToolShape* tool, const Vec3d* position, int* lastPos,
                      int* lastIndex) {
  if (tool->type != kToolBall && tool->type != kToolFlat && tool->type != kToolTorus) {
    return 0;
  }
  const DropPoint p = dropPointOf(position);
  const double R = tool->radius;
  int n = 0;
  for (int k = 0; k < count; ++k) {
    const int i = indices != nullptr ? indices[k] : k;
    *lastPos = indices != nullptr ? k : -1;
    *lastIndex = i;
    if (boxRejects(boxes, i, p, R)) continue;
    double bound;
    if (!candidateBound(tool, boxes->minCorners[i], boxes->maxCorners[i], p, &bound)) continue;
    if (n == cap) return -1;
    out[n++] = {i, bound};
  }
  return n;
}

namespace {

// Surfaces fetched ahead of the one counted.
constexpr int kCountAhead = 16;

// True when more than cap surfaces are reachable, by the test of
// collectCandidates, counted without their bounds: a bound is a number
// wherever the top z is one and the tool's radii are finite.
bool reachableExceeds(const FacetBoxSet* boxes, int cap, const int* indices, int count,
                      const ToolShape* tool, const Vec3d* position) {
  if (tool->type != kToolBall && tool->type != kToolFlat && tool->type != kToolTorus) {
    return false;
  }
  const DropPoint p = dropPointOf(position);
  const double R = tool->radius;
  const double r2 = tool->radius * tool->radius;
  const bool finite = std::isfinite(r2) && std::isfinite(tool->cornerRadius * tool->cornerRadius);
  int n = 0;
  for (int k = 0; k < count; ++k) {
    const int i = indices != nullptr ? indices[k] : k;
    // The surfaces of a cell lie scattered through the corner arrays: fetch
    // ahead so the misses overlap.
    if (indices != nullptr && k + kCountAhead < count) {
      __builtin_prefetch(&boxes->maxCorners[indices[k + kCountAhead]]);
      __builtin_prefetch(&boxes->minCorners[indices[k + kCountAhead]]);
    }
    if (boxRejects(boxes, i, p, R)) continue;
    const Vec3d& mn = boxes->minCorners[i];
    const Vec3d& mx = boxes->maxCorners[i];
    if (finite) {
      const double dx = p.x < mn.x ? mn.x - p.x : (p.x > mx.x ? p.x - mx.x : 0.0);
      const double dy = p.y < mn.y ? mn.y - p.y : (p.y > mx.y ? p.y - mx.y : 0.0);
      if (!(dx * dx + dy * dy <= r2) || mx.z != mx.z) continue;
    } else {
      double bound;
      if (!candidateBound(tool, mn, mx, p, &bound)) continue;
    }
    if (++n > cap) return true;
  }
  return false;
}

// True when the grid's bins may count the reach of a drop over its cell
// (modelGridCellReach): by the test of reachableExceeds without 45-degree
// extents, for finite radii.
bool binsApply(const FacetBoxSet* boxes, const CellOrder* cell, const ToolShape* tool) {
  if (cell == nullptr || cell->grid == nullptr || cell->grid->bins == nullptr) return false;
  if (boxes->diagMin != nullptr || boxes->diagMax != nullptr) return false;
  if (tool->type != kToolBall && tool->type != kToolFlat && tool->type != kToolTorus) return false;
  return std::isfinite(tool->radius * tool->radius) &&
         std::isfinite(tool->cornerRadius * tool->cornerRadius) && tool->radius >= 0.0 &&
         tool->radius <= cell->grid->margin;
}

// The end of the items of a flat tool's order that some point of the cell
// reaches (those out of reach of the whole cell come last, keyed minus
// infinity).
int reachOrderEnd(const float* keys, int count) {
  return static_cast<int>(
      std::partition_point(keys, keys + count, [](float k) { return k != -HUGE_VALF; }) - keys);
}

// Per-thread scratch of the level ties of a torus search (scanByHighestContact).
DefaultInitVector<CandidateEntry>& tieScratch() {
  thread_local DefaultInitVector<CandidateEntry> scratch(kContactCandidateCapacity);
  return scratch;
}

// True when surface i lies level at a height B whose bound for a tool with
// corner radius rc is T (B + rc == T) and the tool's flat disk at (px, py)
// meets it only on its edges (levelEdgeOnly): then it reaches at most T,
// never with a face.
template <bool kFacets>
bool levelEdgeOnlyAt(const ContactContext* ctx, const FacetBoxSet* boxes, int i, double T,
                     double rc, double px, double py) {
  const double B = boxes->maxCorners[i].z;
  return B + rc == T && levelEdgeOnly<kFacets>(ctx, boxes, i, B, px, py);
}

// The highest face contact that surface i, a facet of two triangles, may
// store for a torus with the given ring and corner radius at the position:
// its contact test tries the face of each of its triangles only where the
// face case holds, with the planes it makes of them (made here the same
// way), and a face stores only at or below the height that case gives.
// first: the plane of its first triangle, made by trianglePlaneOf from its
// first three vertices (the grid's, or the walk's own).
// Minus infinity where the case holds on neither; plus infinity (nothing
// known) for anything but a facet of two triangles.
template <bool kFacets>
double torusFacetFaceTop(const ContactContext* ctx, int i, const TrianglePlane& first,
                         const Vec3d* position, double ring, double rc) {
  if constexpr (!kFacets) {
    return HUGE_VAL;
  } else {
    Vec3d scratch[4];
    const Vec3d* v = contactFacetVertices(ctx, i, scratch);
    if (facetOneTriangle(v)) return HUGE_VAL;
    double top = -HUGE_VAL;
    TorusFaceTouch touch;
    if (contactTorusFaceCase(&v[0], first, position, ring, rc, &touch)) top = touch.height;
    TrianglePlane second;
    trianglePlaneOf(v[0], v[2], v[3], &second);
    if (contactTorusFaceCase(&v[0], second, position, ring, rc, &touch)) {
      top = std::max(top, touch.height);
    }
    // A height that is not a number bounds nothing.
    return top == top ? top : HUGE_VAL;
  }
}

// Largest lift of a bound over a surface's max z (at distance 0), and the
// slack that keeps rounding out of the order decisions below.
double boundLiftMax(const ToolShape* tool) {
  switch (tool->type) {
    case kToolBall:
      return std::max(tool->radius, std::sqrt(tool->radius * tool->radius));
    case kToolTorus:
      return std::max(tool->cornerRadius, std::sqrt(tool->cornerRadius * tool->cornerRadius));
    default:
      return 0.0;
  }
}

// The key or max z at list position k: the keys of the grid's order, else
// the max z there (the list ascends, the surfaces are stored by descending
// top z).
inline double topAt(const FacetBoxSet* boxes, const int* indices, const float* keys, int k) {
  return keys != nullptr ? static_cast<double>(keys[k]) : boxes->maxCorners[indices[k]].z;
}

// A limit of the bounds of the surfaces from list position k on
// (boundLimitOfTop of the top there).
inline double boundLimitFrom(const FacetBoxSet* boxes, const int* indices, const float* keys, int k,
                             double lift) {
  return boundLimitOfTop(topAt(boxes, indices, keys, k), lift, keys != nullptr);
}

// The end of the candidate walk of a ball or torus: its height, and the
// surface that decides it (-1 when the height is only known as a contact on
// the way, a floor of the end) with that contact's point and kind.
struct KnownWalkEnd {
  double height;
  int winner;
  Vec3d contact;
  int kind;
};

// The candidate walk of a short index list (at most one list of candidates,
// so it cannot overflow) in the order of a sorted list, without collecting
// surfaces that cannot be reached.  The index list ascends and the surfaces
// are stored by descending top z, so every surface not yet collected has a
// bound of at most M + lift, M the max z of the next surface of the list.
// An entry of the heap whose bound exceeds that comes before every surface
// not yet collected and is walked at once; once M + lift lies below the
// height reached, no surface left can raise it (or tie it) and collecting
// stops.  The visiting order and the stop are exactly those of the sorted
// list.
//
// With order and keys (the grid's order of the same cell for this tool, see
// modelGridOrderForTool), surfaces are collected by descending key instead:
// every surface not yet collected has a bound of at most the next key, which
// then takes the place of M + lift.  Surfaces far from the axis come late, so
// collecting stops much earlier; the visiting order is the same.
//
// known, when given, comes from the search of a ball or torus that ran before
// (see scanByHighestContact): its height, lowered by the bound slack, takes the
// place of the probes as the floor, and with its winner the walk ends with it
// as soon as the winner or a face contact within the z range has stored.
template <bool kFacets>
int scanCandidatesMerged(const ContactContext* ctx, const FacetBoxSet* boxes, Vec3d* position,
                         double startZ, const ToolShape* tool, const int* indices, int count,
                         const int32_t* order, const float* keys, CandidateEntry* e, Vec3d* contact,
                         int* kind, const KnownWalkEnd* known = nullptr) {
  const int* const collectOrder = order != nullptr ? order : indices;
  const Vec3d start{position->x, position->y, startZ};
  const DropPoint p = dropPointOf(position);
  const double R = tool->radius;
  const BoxWindow w = boxWindowOf(boxes, p, R);
  const double lift = boundLiftMax(tool);
  const bool shaped =
      tool->type == kToolBall || tool->type == kToolFlat || tool->type == kToolTorus;
  int touched = 0;
  int faceFound = 0;
  int n = 0;
  int k = shaped ? 0 : count;
  // Entries below floorH are never walked (see the probes below).
  double floorH = position->z;
  bool probed = known != nullptr;
  if (known != nullptr) {
    floorH = std::max(floorH, known->height - kBoundSlack * (1.0 + std::fabs(known->height)));
  }
  // Drops of one thread follow each other closely (grid rows, curve
  // samples): the surface that decided the last drop usually touches here
  // too.  Any reachable surface of the list gives a lower bound of the
  // final height (the walk reaches it, or stops at a height above its bound).
  const void* surfaces = walkSurfaces<kFacets>(ctx);
  WalkMemo& memo = walkMemo();
  const int remembered = probed ? -1 : memo.within(surfaces, indices, count);
  if (remembered >= 0) {
    const int i = remembered;
    double bound;
    if (!boxRejects(boxes, i, p, R) &&
        candidateBound(tool, boxes->minCorners[i], boxes->maxCorners[i], p, &bound)) {
      double h = position->z;
      probeContact<kFacets>(ctx, i, &start, tool, &h, boxes);
      floorH = std::max(floorH, h - kBoundSlack * (1.0 + std::fabs(h)));
    }
  }
  int decided = -1;
  const auto walk = [&](int i) {
    if (walkOne<kFacets>(ctx, i, &start, tool, position, contact, kind, &touched, &faceFound,
                         boxes) > 0) {
      decided = i;
    }
  };
  // The known end, once the winner stored (nothing after it stores) or a
  // face contact within range was met on the way.
  const auto settled = [&]() {
    return known != nullptr && known->winner >= 0 && (faceFound || decided == known->winner);
  };
  const auto settle = [&]() {
    memo = {surfaces, known->winner};
    if (decided == known->winner) {
      return finishWalk(ctx, tool, position, touched, faceFound, contact);
    }
    position->z = known->height;
    *contact = known->contact;
    *kind = known->kind;
    return kContactFace;
  };
  // Torus runs.  Surfaces that lie level at one height B within the ring of
  // the axis share the bound T = B + rc, and each one the flat inner disk
  // reaches ties the height (torus contacts store on equal heights).  A
  // level surface that cannot give the face case reaches at most T (its
  // edges and vertices under the disk exactly T, under the corner less), so
  // between two other surfaces of the run, such surfaces only matter through
  // the last one that reaches T: the walk looks for it from the end, without
  // changing anything, and walks only that one.  When none of them reaches
  // T, they are walked in their order.  Every other surface of the run is
  // walked in its turn, and the run ends where the height passes T, as the
  // sorted walk stops there.
  const bool torusRuns = tool->type == kToolTorus;
  const double rc = tool->cornerRadius;
  const auto reachesExactly = [&](int i, double T) {
    double h = position->z;
    return probeContact<kFacets>(ctx, i, &start, tool, &h, boxes) > 0 && h == T;
  };
  // Pops the top entry and walks it, or, for a torus, the run of entries tied
  // with it.  Popped entries stay behind the heap: member t of a run of m
  // lies at e[n + m - 1 - t].
  const auto walkTop = [&]() {
    const double T = e[0].bound;
    const int top = n;
    std::pop_heap(e, e + n, CandidateAfter());
    --n;
    while (torusRuns && n > 0 && e[0].bound == T) {
      std::pop_heap(e, e + n, CandidateAfter());
      --n;
    }
    const int m = top - n;
    const auto member = [&](int t) { return e[top - 1 - t].index; };
    if (m == 1) {
      walk(member(0));
      return;
    }
    const auto walkLastReachingT = [&](int from, int to) {
      if (from >= to || position->z > T) return;
      for (int t = to - 1; t >= from; --t) {
        if (reachesExactly(member(t), T)) {
          walk(member(t));
          return;
        }
      }
      for (int t = from; t < to; ++t) walk(member(t));
    };
    int pending = 0;
    for (int t = 0; t < m; ++t) {
      const int i = member(t);
      if (levelEdgeOnlyAt<kFacets>(ctx, boxes, i, T, rc, p.x, p.y)) continue;
      walkLastReachingT(pending, t);
      if (T < position->z) return;
      walk(i);
      pending = t + 1;
    }
    walkLastReachingT(pending, m);
  };
  for (;;) {
    const double limit = k < count ? boundLimitFrom(boxes, indices, keys, k, lift) : -HUGE_VAL;
    // Walk every entry that precedes all surfaces not yet collected.
    while (n > 0 && e[0].bound > limit) {
      if (e[0].bound < position->z) {
        if (decided >= 0) memo = {surfaces, decided};
        return finishWalk(ctx, tool, position, touched, faceFound, contact);
      }
      walkTop();
      if (settled()) return settle();
    }
    if (k >= count || limit < std::max(position->z, floorH)) break;
    // The surfaces of a cell lie scattered through the corner arrays (they
    // are stored by height): fetch a few ahead so the misses overlap.
    if (k + kPrefetchAhead < count) {
      const int ahead = collectOrder[k + kPrefetchAhead];
      __builtin_prefetch(&boxes->maxCorners[ahead]);
      __builtin_prefetch(&boxes->minCorners[ahead]);
    }
    const int i = collectOrder[k++];
    const Vec3d& mx = boxes->maxCorners[i];
    double bound;
    if (!boundReaches(boxes, i, tool, p, w, lift, floorH, &bound)) continue;
    const Vec3d& mn = boxes->minCorners[i];
    if (!probed && mn.x <= p.x && p.x <= mx.x && mn.y <= p.y && p.y <= mx.y) {
      // The height on a surface under the axis is a lower bound of the final
      // height, found out of turn: a surface whose bound lies below it comes
      // after that surface in the walk, when the height is already at least
      // that high, so the walk would stop before it.
      // The slack: a contact's height may exceed its surface's bound by a
      // rounding, and the surface itself must stay above the floor.
      probed = true;
      double h = position->z;
      probeContact<kFacets>(ctx, i, &start, tool, &h, boxes);
      floorH = std::max(floorH, h - kBoundSlack * (1.0 + std::fabs(h)));
      if (bound < floorH) continue;
    }
    e[n++] = {i, bound};
    std::push_heap(e, e + n, CandidateAfter());
    // Most collected surfaces are tested soon: start loading their vertices.
    if constexpr (kFacets) {
      facetPrefetch(ctx->facets, i);
    } else {
      __builtin_prefetch(&ctx->triangles->items[i]);
      __builtin_prefetch(reinterpret_cast<const char*>(&ctx->triangles->items[i]) + 64);
    }
  }
  // Nothing left to collect can reach the height: the rest of the heap in order.
  while (n > 0 && !(e[0].bound < position->z)) {
    walkTop();
    if (settled()) return settle();
  }
  if (decided >= 0) memo = {surfaces, decided};
  return finishWalk(ctx, tool, position, touched, faceFound, contact);
}

// ---- Balls and tori: the candidate walk settled by its highest contact --------

// The candidate walk of a ball or torus without the cone, most often without
// walking it.  The contact of such a tool on a surface does not depend on the
// height offered (as long as the tool reaches it), so the walk ends at the
// highest contact H of the surfaces it reaches, on its winner W: of the
// surfaces that reach H, the first in the walk's order (bound, then index)
// for a ball, which stores only higher contacts, the last for a torus, which
// stores equal ones too.  When W's bound is at least H, the walk reaches W and
// every surface after it has a bound below H or stores nothing new: the
// surfaces whose bound lies below H may be left out.  The result is a face
// when one of the walk's stores was a face contact within the z range, and W
// stores last: a face of W within the range settles it (for a facet of one
// triangle, whose result does not depend on the height offered).  So the
// surfaces are offered by descending key, each tested only while its bound and
// plane may reach the best height so far (no heap; the surface that decided
// the thread's last drop is offered first, and the best soon lies near H).
// Faces are stored only on surfaces before W in the walk's order, so when
// the face case holds on none of those the result is settled as 1.
// Otherwise the walk runs, from H lowered by the bound slack as its floor,
// and when W is known it ends as soon as W stored (no surface after it
// stores) or a face contact within the range was stored on the way: its
// height, contact and result are settled then.
//
// A torus stores every surface that reaches H (the walk reaches each one
// whose bound is at least H while its height is at most H), so a face
// contact at exactly H within the range, on such a surface of one triangle,
// settles the result as well.  Level runs: many surfaces lying level at one
// height B share the bound T = B + rc and tie there.  One that cannot give
// the face case (levelEdgeOnly) reaches at most T, never with a face, so of
// those only the last in the walk's order that reaches T can be W: they
// wait until the scan is over, and if the best is then T, the others are
// offered and these are tried from the highest index down until one reaches
// T.  floor: minus infinity, or a height below H (see
// scanBallFullByWinner), from which the search starts.
template <bool kFacets>
int scanByHighestContact(const ContactContext* ctx, const FacetBoxSet* boxes, Vec3d* position,
                         double startZ, const ToolShape* tool, const int* indices, int count,
                         const int32_t* order, const float* keys, double floor, CandidateEntry* e,
                         Vec3d* contact, int* kind) {
  const int* const visitOrder = order != nullptr ? order : indices;
  const Vec3d start{position->x, position->y, startZ};
  const DropPoint p = dropPointOf(position);
  const BoxWindow w = boxWindowOf(boxes, p, tool->radius);
  const double lift = boundLiftMax(tool);
  // The winner's contact lies above the floor: the search starts there.
  double best = std::max(position->z, floor);
  int winner = -1;
  double winnerBound = 0.0;
  int winnerResult = 0;
  int winnerKind = 0;
  Vec3d winnerContact{0.0, 0.0, 0.0};
  // A torus stores on equal heights: the last surface that reaches H wins,
  // and a face of one triangle that reaches it (with its bound) settles the
  // result.
  const bool lastTieWins = tool->type == kToolTorus;
  bool faceAtBest = false;
  // Of the surfaces offered that reached the best, the first in the walk's
  // order (index -1 before any; a torus only).
  CandidateEntry firstReach{-1, 0.0};
  // Surface i, reachable with the given bound, offered the best (a ball just
  // below it once there is a winner, so that a tie reports itself).  True
  // when it reaches the best.
  const auto offer = [&](int i, double bound) {
    const auto offered = [&]() { return winner >= 0 && !lastTieWins ? nextBelow(best) : best; };
    double h = best;
    Vec3d at;
    int k = 0;
    const int r =
        contactUnlessBelow<kFacets>(ctx, i, &start, tool, best, offered, &h, &at, &k, boxes);
    if (r <= 0 || h < best) return false;
    if (lastTieWins) {
      const CandidateEntry reached{i, bound};
      if (h > best || firstReach.index < 0 || CandidateAfter()(firstReach, reached)) {
        firstReach = reached;
      }
      const bool face = r == kContactFace && bound >= h && surfaceOneTriangle<kFacets>(ctx, i);
      faceAtBest = (h == best && faceAtBest) || face;
    }
    if (h == best && winner >= 0) {
      const CandidateEntry was{winner, winnerBound};
      const CandidateEntry now{i, bound};
      if (lastTieWins ? CandidateAfter()(was, now) : CandidateAfter()(now, was)) return true;
    }
    best = h;
    winner = i;
    winnerBound = bound;
    winnerResult = r;
    winnerKind = k;
    winnerContact = at;
    return true;
  };
  const void* surfaces = walkSurfaces<kFacets>(ctx);
  WalkMemo& memo = walkMemo();
  // Level surfaces that tie a torus' best wait in tie, each at most once.
  CandidateEntry* const tie = tieScratch().data();
  int ties = 0;
  // The edge-only ties at the best once the scan is over, by descending
  // index (tie[0] on), and how many.
  int edgeOnlyTies = 0;
  const auto levelTie = [&](int i, double bound) {
    if (!(lastTieWins && winner >= 0 && bound == best &&
          boxes->minCorners[i].z == boxes->maxCorners[i].z)) {
      return false;
    }
    tie[ties++] = {i, bound};
    return true;
  };
  // Surfaces whose box holds the axis are offered at once: they soon raise
  // the best near the end.  The others wait in e and are offered after the
  // scan, if still above the best.  Every surface kept is reachable, and the
  // search runs only on cells that reach at most kContactCandidateCapacity,
  // so e and tie have room.
  int deferred = 0;
  const int offeredFirst = memo.within(surfaces, indices, count);
  double firstBound;
  if (offeredFirst >= 0 && boundReaches(boxes, offeredFirst, tool, p, w, lift, best, &firstBound)) {
    offer(offeredFirst, firstBound);
  }
  // Renewed whenever the best rises.
  double sureTop = topSurelyReaching(best, lift, keys != nullptr);
  // List position k; false where the scan ends (no surface from there on
  // can reach the best).  kKeyed: the list has the grid's keys.
  const auto visit = [&]<bool kKeyed>(int k) __attribute__((always_inline)) {
    const double top = kKeyed ? static_cast<double>(keys[k]) : boxes->maxCorners[indices[k]].z;
    if (!(top >= sureTop) && boundLimitOfTop(top, lift, kKeyed) < best) return false;
    const int i = visitOrder[k];
    if (i == offeredFirst) return true;
    double bound;
    if (!boundReaches(boxes, i, tool, p, w, lift, best, &bound)) return true;
    if (levelTie(i, bound)) return true;
    const Vec3d& mn = boxes->minCorners[i];
    const Vec3d& mx = boxes->maxCorners[i];
    if (mn.x <= p.x && p.x <= mx.x && mn.y <= p.y && p.y <= mx.y) {
      if (offer(i, bound)) sureTop = topSurelyReaching(best, lift, kKeyed);
    } else {
      e[deferred++] = {i, bound};
      // Its plane, or where the grid holds none its vertices, are read when
      // it is offered, after the scan.
      if (boxes->planes != nullptr) {
        __builtin_prefetch(&boxes->planes[i]);
      } else {
        surfacePrefetch<kFacets>(ctx, i);
      }
    }
    return true;
  };
  // The surfaces of a cell lie scattered through the corner arrays (they are
  // stored by height): the boxes a few places ahead are fetched, up to the
  // last few, which have none ahead.
  const auto scan = [&]<bool kKeyed>() {
    bool ended = false;
    int k = 0;
    for (; !ended && k + kPrefetchAhead < count; ++k) {
      const int ahead = visitOrder[k + kPrefetchAhead];
      __builtin_prefetch(&boxes->maxCorners[ahead]);
      __builtin_prefetch(&boxes->minCorners[ahead]);
      ended = !visit.template operator()<kKeyed>(k);
    }
    for (; !ended && k < count; ++k) ended = !visit.template operator()<kKeyed>(k);
  };
  if (keys != nullptr) {
    scan.template operator()<true>();
  } else {
    scan.template operator()<false>();
  }
  for (int t = 0; t < deferred; ++t) {
    if (e[t].bound < best || levelTie(e[t].index, e[t].bound)) continue;
    offer(e[t].index, e[t].bound);
  }
  if (ties > 0) {
    // The ties still at the best: the others are offered, the edge-only ones
    // (moved to the front) tried from the highest index down.
    const double T = best;
    int edgeOnly = 0;
    for (int t = 0; t < ties; ++t) {
      const CandidateEntry c = tie[t];
      if (c.bound != T) continue;
      if (levelEdgeOnlyAt<kFacets>(ctx, boxes, c.index, T, tool->cornerRadius, p.x, p.y)) {
        tie[edgeOnly++] = c;
      } else {
        offer(c.index, c.bound);
      }
    }
    if (best == T) {
      std::sort(tie, tie + edgeOnly,
                [](const CandidateEntry& a, const CandidateEntry& b) { return a.index > b.index; });
      edgeOnlyTies = edgeOnly;
      for (int t = 0; t < edgeOnly; ++t) {
        // Surfaces of one bound before the winner in the walk's order: the
        // winner stays.
        if (winnerBound == T && tie[t].index < winner) break;
        if (offer(tie[t].index, tie[t].bound)) break;
      }
    }
  }
  if (winner < 0) return finishWalk(ctx, tool, position, 0, 0, contact);
  const bool endKnown = surfaceOneTriangle<kFacets>(ctx, winner) && winnerBound >= best;
  const auto settleAt = [&](int result) {
    memo = {surfaces, winner};
    position->z = best;
    *contact = winnerContact;
    *kind = winnerKind;
    return result;
  };
  if (endKnown && (winnerResult == kContactFace || faceAtBest) && inZRange(ctx, best)) {
    return settleAt(kContactFace);
  }
  // True when a torus' surface i (with the given bound), whose face stores
  // only at or below top, surely stores none: top lies under the best, and
  // a surface before it in the walk's order reaches the best (so the walk's
  // height passes top before i) - the first of those offered that reached
  // it, else, for i at the best's bound, the edge-only tie of the highest
  // index below i, probed.
  const auto faceSurelyBeaten = [&](int i, double bound, double top) {
    if (!(top < best)) return false;
    const CandidateEntry at{i, bound};
    if (firstReach.index >= 0 && CandidateAfter()(at, firstReach)) {
      return true;
    }
    if (bound != best) return false;
    for (int t = 0; t < edgeOnlyTies; ++t) {
      const CandidateEntry u = tie[t];
      if (u.index >= i || u.bound != best) continue;
      double h = position->z;
      return probeContact<kFacets>(ctx, u.index, &start, tool, &h, boxes) > 0 && h == best;
    }
    return false;
  };
  // The walk stores a face only on a surface before W in its order (bound,
  // then index), and only where the face case holds: when it holds on none
  // of them, the walk ends at H on W with result 1.  Every such surface has
  // a bound of at least W's, so the scan met it.  A torus' face stores only
  // at or below the height its face case gives (on either triangle of a
  // facet of two): where that lies under H and a surface before it reaches
  // H, it stores none either (faceSurelyBeaten).
  // Without the grid's planes each surface's planes are made here, from
  // the same computation: a few surfaces at most, against a walk of them all.
  const auto faceCaseBeforeWinner = [&]() {
    const bool gridPlanes = boxes->planes != nullptr && boxes->trianglePlanes != nullptr;
    const double ring = tool->radius - tool->cornerRadius;
    for (int k = 0; k < count; ++k) {
      if (boundLimitFrom(boxes, indices, keys, k, lift) < winnerBound) break;
      const int i = visitOrder[k];
      double bound;
      if (i == winner || !boundReaches(boxes, i, tool, p, w, lift, winnerBound, &bound)) continue;
      if (bound == winnerBound && i > winner) continue;
      SurfacePlane ownPlane;
      TrianglePlane ownTriangle;
      if (!gridPlanes) ownPlanesOf<kFacets>(ctx, i, &ownPlane, &ownTriangle);
      const SurfacePlane& pl = gridPlanes ? boxes->planes[i] : ownPlane;
      const TrianglePlane& tp = gridPlanes ? boxes->trianglePlanes[i] : ownTriangle;
      if (!(pl.nz == pl.nz)) {
        if (!lastTieWins) return true;
        const double top = torusFacetFaceTop<kFacets>(ctx, i, tp, &start, ring, tool->cornerRadius);
        if (top == -HUGE_VAL || faceSurelyBeaten(i, bound, top)) continue;
        return true;
      }
      const Vec3d v0{pl.ax, pl.ay, pl.az};
      if (lastTieWins) {
        TorusFaceTouch touch;
        if (contactTorusFaceCase(&v0, tp, &start, ring, tool->cornerRadius, &touch) &&
            !(touch.height == touch.height && faceSurelyBeaten(i, bound, touch.height))) {
          return true;
        }
        continue;
      }
      double faceHeight;
      if (contactBallFaceDecides(&v0, tp, &start, tool->radius, &faceHeight)) return true;
    }
    return false;
  };
  if (endKnown && !faceCaseBeforeWinner()) return settleAt(kContactEdge);
  const KnownWalkEnd end{best, endKnown ? winner : -1, winnerContact, winnerKind};
  return scanCandidatesMerged<kFacets>(ctx, boxes, position, startZ, tool, indices, count, order,
                                       keys, e, contact, kind, &end);
}

}  // namespace

// The candidate walk on the per-thread scratch: the same visiting order as a
// sorted list, but the order is produced lazily by a heap, so a walk that
// stops after a few candidates does not pay for sorting all of them.
// Returns -3 when the candidates overflow the list (the caller walks all).
// cell: the grid's order of the cell indices, or null.
template <bool kFacets>
int scanCandidatesLazy(const ContactContext* ctx, const FacetBoxSet* boxes, Vec3d* position,
                       double startZ, const ToolShape* tool, const int* indices, int count,
                       const CellOrder* cell, Vec3d* contact, int* kind) {
  const int32_t* order = cell != nullptr ? cell->items : nullptr;
  const float* keys = cell != nullptr ? cell->keys : nullptr;
  if (!(indices != nullptr && count <= kContactCandidateCapacity)) {
    // Cells too full for the list walk all their surfaces when more than a
    // list of them is reachable: find that out first without the bounds.
    // The grid's counts of the cell often settle it without looking at the
    // surfaces.
    const bool known = indices != nullptr && cell != nullptr && cell->sure >= 0;
    if (known && cell->sure > kContactCandidateCapacity) return -3;
    if (!(known && cell->maybe <= kContactCandidateCapacity) &&
        (binsApply(boxes, cell, tool)
             ? modelGridCellReach(cell->grid, boxes->minCorners, boxes->maxCorners, position->x,
                                  position->y, tool->radius,
                                  kContactCandidateCapacity) > kContactCandidateCapacity
             : reachableExceeds(boxes, kContactCandidateCapacity, indices, count, tool,
                                position))) {
      return -3;
    }
  }
  // At most a list of surfaces is reachable, and the walks below keep only
  // reachable ones, so they have room: they read the cell lazily, led by the
  // grid's order when it has one, and stop early.
  CandidateEntry* e = candidateScratch().data();
  if (indices != nullptr) {
    if (tool->type == kToolFlat) {
      // The grid's order for a flat tool: the items of the cell in their
      // order, those out of reach of the whole cell (last) left out.
      const int* list = order != nullptr ? order : indices;
      const int n = order != nullptr ? reachOrderEnd(keys, count) : count;
      const uint8_t* marks = order != nullptr ? cell->slotMarks : nullptr;
      return scanFlatInOrder<kFacets>(ctx, boxes, position, startZ, tool, list, n, marks, contact,
                                      kind);
    }
    if ((tool->type == kToolBall || tool->type == kToolTorus) && !ctx->taperOn) {
      return scanByHighestContact<kFacets>(ctx, boxes, position, startZ, tool, indices, count,
                                           order, keys, cell != nullptr ? cell->floor : -HUGE_VAL,
                                           e, contact, kind);
    }
    return scanCandidatesMerged<kFacets>(ctx, boxes, position, startZ, tool, indices, count, order,
                                         keys, e, contact, kind);
  }
  int lastPos = -1;
  int lastIndex = -1;
  int n = collectCandidates(boxes, e, kContactCandidateCapacity, indices, count, tool, position,
                            &lastPos, &lastIndex);
  if (n < 0) return -3;
  const Vec3d start{position->x, position->y, startZ};
  int touched = 0;
  int faceFound = 0;
  std::make_heap(e, e + n, CandidateAfter());
  while (n > 0 && !(e[0].bound < position->z)) {
    const int i = e[0].index;
    std::pop_heap(e, e + n, CandidateAfter());
    --n;
    walkOne<kFacets>(ctx, i, &start, tool, position, contact, kind, &touched, &faceFound, boxes);
  }
  return finishWalk(ctx, tool, position, touched, faceFound, contact);
}

// The engines of contact_drop.cpp walk facets and triangles.
template int scanCandidatesLazy<true>(const ContactContext* ctx, const FacetBoxSet* boxes,
                                      Vec3d* position, double startZ, const ToolShape* tool,
                                      const int* indices, int count, const CellOrder* cell,
                                      Vec3d* contact, int* kind);
template int scanCandidatesLazy<false>(const ContactContext* ctx, const FacetBoxSet* boxes,
                                       Vec3d* position, double startZ, const ToolShape* tool,
                                       const int* indices, int count, const CellOrder* cell,
                                       Vec3d* contact, int* kind);

}  // namespace drop_walk_detail

// ---- The surface a walk starts from ------------------------------------------

int contactWalkLastSurface(const void** surfaces) {
  const drop_walk_detail::WalkMemo& memo = drop_walk_detail::walkMemo();
  *surfaces = memo.surfaces;
  return memo.index;
}

void contactWalkStartFrom(const void* surfaces, int index) {
  drop_walk_detail::walkMemo() = {surfaces, index};
}
