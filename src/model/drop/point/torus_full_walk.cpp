// The full walk of a torus over a crowded cell (drop_walk_internal.h), with
// the contacts of most surfaces left out.

#include <algorithm>
#include <cmath>

#include "model/contact/contact_triangle.h"
#include "model/drop/point/drop_walk_internal.h"

namespace drop_walk_detail {

namespace {

// Relative slack of the vertex floor below.
constexpr double kTorusVertexFloorSlack = 1e-9;

// A floor of the contact height of a torus at p on the triangle v whose face
// case does not hold: its highest vertex contact (of the vertices within the
// reach of the vertex case), lowered by a slack far above any rounding;
// minus infinity without such a vertex.  The triangle's contact, when the
// vertex case reaches, is at least that high.
inline double torusVertexFloor(const Vec3d* v, int vertices, const Vec3d* p, double ring,
                               double rc) {
  const double reach = ring + rc - kContactTorusReachTol;
  if (!(reach >= 0.0)) return -HUGE_VAL;
  double floor = -HUGE_VAL;
  for (int n = 0; n < vertices; ++n) {
    const double dx = v[n].x - p->x;
    const double dy = v[n].y - p->y;
    const double g2 = dx * dx + dy * dy;
    if (g2 > reach * reach) continue;
    const double off = std::sqrt(g2) - ring;
    const double lift = off > 0.0 ? std::sqrt(std::max(0.0, rc * rc - off * off)) : rc;
    floor = std::max(floor, v[n].z + lift);
  }
  return floor - kTorusVertexFloorSlack * (1.0 + std::fabs(floor));
}

// True when no surface with top z (or lower) reaches h: a torus reaches at
// most its corner radius above a surface's top.
inline bool torusBeyondAll(double z, double rc, double h) {
  const double top = z + rc;
  // The slack only lifts the top: a top at h or above is never beyond, and
  // most tops of a walk are, so their slack is not worked out.
  if (top >= h) return false;
  return top + kBoundSlack * (1.0 + std::fabs(top)) < h;
}

// What a walk over a grid without planes keeps of a surface that passes the
// box tests: its vertices, decoded once; the bound's plane, which tells
// most surfaces' face case (torusFaceSurelyFails) and the plane test of a
// waiting surface reads; and its triangle's plane, which the face case
// needs where that does not tell, made then or at the first test of the
// waiting surface that reads it (triangleMade says whether it is made).
struct OwnPlanes {
  Vec3d v[3];
  TrianglePlane triangle;
  SurfacePlane plane;
  bool triangleMade;
};

// Per-thread planes of the waiting surfaces of such a walk, one per entry of
// the waiting list and one more, for the surface under test before it waits:
// the tests of a waiting surface read them back.
DefaultInitVector<OwnPlanes>& waitingPlanesScratch() {
  thread_local DefaultInitVector<OwnPlanes> scratch(kContactCandidateCapacity + 1);
  return scratch;
}

// Per-thread marks of the waiting surfaces of a walk whose face case fails
// (their contact tests skip it), one per entry of the waiting list.
DefaultInitVector<uint8_t>& offFaceScratch() {
  thread_local DefaultInitVector<uint8_t> scratch(kContactCandidateCapacity);
  return scratch;
}

// torusFullWalkLazily with the planes of the grid's items (gridPlanes) or,
// where it holds none, those the walk makes for the few surfaces that pass
// the box tests: one body for each, as lean as it can be.
template <bool kFacets, bool gridPlanes>
int torusWalk(const ContactContext* ctx, const FacetBoxSet* boxes, Vec3d* position, double startZ,
              const ToolShape* tool, const int* indices, int count, Vec3d* contact, int* kind) {
  const SurfacePlane* planes = boxes->planes;
  const TrianglePlane* triangles = boxes->trianglePlanes;
  const Vec3d start{position->x, position->y, startZ};
  const DropPoint p = dropPointOf(position);
  const double R = tool->radius;
  const double rc = tool->cornerRadius;
  const double ring = R - rc;
  const auto vertices = [&](int i, Vec3d* scratch) -> const Vec3d* {
    return kFacets ? contactFacetVertices(ctx, i, scratch) : ctx->triangles->items[i].v;
  };
  const BoxWindow window = boxWindowOf(boxes, p, R);
  CandidateEntry* waiting = candidateScratch().data();
  // Where the grid holds no planes, those made for the waiting surfaces,
  // entry by entry: made once a surface, not again at each of its tests.
  // The surface under test makes its triangle's plane in the entry after
  // the last, where it stays when the surface waits.
  OwnPlanes* waitingOwn = gridPlanes ? nullptr : waitingPlanesScratch().data();
  int waitCount = 0;
  // The triangle's plane of waiting entry w, made at its first use where
  // the grid holds none.
  const auto waitingTriangle = [&](int w) -> const TrianglePlane& {
    if (gridPlanes) return triangles[waiting[w].index];
    OwnPlanes& own = waitingOwn[w];
    if (!own.triangleMade) {
      trianglePlaneOf(own.v[0], own.v[1], own.v[2], &own.triangle);
      own.triangleMade = true;
    }
    return own.triangle;
  };
  uint8_t* offFace = offFaceScratch().data();
  // The contact test of waiting entry w offered *h (see surfaceContact): its
  // planes have a normal.  One whose face case fails needs neither the face
  // case nor its triangle's plane.
  const auto testWaiting = [&](int w, double* h, Vec3d* at, int* k) {
    Vec3d scratch[4];
    const Vec3d* v = gridPlanes ? vertices(waiting[w].index, scratch) : waitingOwn[w].v;
    if (offFace[w] != 0) return contactTorusOffFace(v, &start, tool, kFacets, h, at, k);
    return contactTriangleShapePlain(v, waitingTriangle(w), &start, tool, kFacets, h, at, k);
  };
  // Waiting entry w surely below h: by its box (boxBelow, from the limit it
  // waits with) or by its plane (surelyBelow).
  const auto below = [&](int w, double h) {
    if (waiting[w].bound < h) return true;
    const int j = waiting[w].index;
    if (gridPlanes) {
      return planeSurelyBelow(planes[j], &triangles[j], boxes->minCorners[j], boxes->maxCorners[j],
                              &start, ring, rc, h);
    }
    return planeSurelyBelowWith(
        waitingOwn[w].plane, [&] { return &waitingTriangle(w); }, boxes->minCorners[j],
        boxes->maxCorners[j], &start, ring, rc, h);
  };
  // Puts surface i, whose own planes (where the grid holds none) lie in the
  // entry after the last, on the waiting list, with its box's limit
  // (boxLimitAt) as its bound and whether its face case fails.
  const auto wait = [&](int i, double limit, bool faceFails) {
    offFace[waitCount] = faceFails ? 1 : 0;
    waiting[waitCount++] = {i, limit};
  };
  // A height the walk has surely reached so far.
  double known = position->z;
  // The last face that stored, and whether a face stored within the z range.
  int face = -1;
  double faceHeight = 0.0;
  Vec3d faceContact{0.0, 0.0, 0.0};
  int faceKind = 0;
  bool faceFound = false;
  // The plan sides of the window, x and y in one register each.
  const __m128d windowLo = _mm_setr_pd(window.loX, window.loY);
  const __m128d windowHi = _mm_setr_pd(window.hiX, window.hiY);
  // Entries from here on have no entry kPrefetchAhead after them to fetch.
  const int prefetchEnd = indices != nullptr ? count - kPrefetchAhead : 0;
  for (int k = 0; k < count; ++k) {
    const int i = indices != nullptr ? indices[k] : k;
    if (k < prefetchEnd) {
      const int ahead = indices[k + kPrefetchAhead];
      __builtin_prefetch(&boxes->maxCorners[ahead]);
      __builtin_prefetch(&boxes->minCorners[ahead]);
    }
    const Vec3d& mx = boxes->maxCorners[i];
    // The surfaces come by descending top z: none from here on stores.
    if (torusBeyondAll(mx.z, rc, known)) break;
    // Most boxes of a crowded cell lie beyond the reach in x or y: that test
    // goes first, both axes in one comparison a side (boxRejectsIn's, which
    // a NaN side passes likewise), and the plan distance of the others is
    // worked out without a branch (which side of a box the point lies on
    // follows no pattern).
    const Vec3d& mn = boxes->minCorners[i];
    const __m128d outside = _mm_or_pd(_mm_cmplt_pd(_mm_loadu_pd(&mx.x), windowLo),
                                      _mm_cmpgt_pd(_mm_loadu_pd(&mn.x), windowHi));
    if (_mm_movemask_pd(outside) != 0) continue;
    if (window.diagonals && boxRejectsIn(boxes, i, window)) continue;
    if (gridPlanes) __builtin_prefetch(&planes[i]);
    bool ordered;
    const double d2 = orderedBoxPlanDistance2(mn, mx, p, &ordered);
    const double d2Box = ordered ? d2 : boxPlanDistance2(mn, mx, p);
    if (boxBeyondAt(tool, d2Box)) continue;
    if (torusLiftShort(d2Box, mx.z, R, ring, rc, known)) continue;
    const double limit = boxLimitAt(tool, d2Box, mx);
    if (limit < known) continue;
    // Where the grid holds no planes, the surface's vertices, decoded once
    // for its planes (a facet of two triangles has none) and its tests.
    // Most surfaces of a crowded cell are far from the point where the face
    // case would touch them (settled): they wait without their triangle's
    // plane, and on a grid with planes without their vertices.
    Vec3d scratch[4];
    const Vec3d* v = nullptr;
    Vec3d v0;
    bool settled;
    if (gridPlanes) {
      const SurfacePlane& pl = planes[i];
      if (!(pl.nz == pl.nz)) return -3;
      v0 = {pl.ax, pl.ay, pl.az};
      settled = torusFaceSurelyFails(pl, mn, mx, p, ring, rc);
    } else {
      v = vertices(i, scratch);
      if (kFacets && !facetOneTriangle(v)) return -3;
      OwnPlanes& own = waitingOwn[waitCount];
      own.v[0] = v[0];
      own.v[1] = v[1];
      own.v[2] = v[2];
      own.plane = surfacePlaneOf(v[0], v[1], v[2]);
      v0 = v[0];
      settled = torusFaceSurelyFails(own.plane, mn, mx, p, ring, rc);
      own.triangleMade = !settled;
      if (!settled) trianglePlaneOf(v[0], v[1], v[2], &own.triangle);
    }
    // The face case, and the touch from which the contact test goes on
    // where it holds.
    TorusFaceTouch touch;
    if (settled ||
        !contactTorusFaceCase(&v0, gridPlanes ? triangles[i] : waitingOwn[waitCount].triangle,
                              &start, ring, rc, &touch)) {
      if (waitCount == kContactCandidateCapacity) return -3;
      // A settled surface on a grid with planes: the floor from the vertex
      // the plane holds, the others not decoded for it (the walk's end is
      // the same from any floor).
      if (v == nullptr && !settled) v = vertices(i, scratch);
      known = std::max(known, v != nullptr ? torusVertexFloor(v, 3, &start, ring, rc)
                                           : torusVertexFloor(&v0, 1, &start, ring, rc));
      wait(i, limit, true);
      continue;
    }
    if (faceFound) {
      // Only the highest contact is left to find.
      if (waitCount == kContactCandidateCapacity) return -3;
      wait(i, limit, false);
      continue;
    }
    double h = known;
    Vec3d at;
    int kd = 0;
    const int r = contactTorusFaceContact(touch, &start, tool, kFacets, &h, &at, &kd);
    if (r <= 0) continue;
    if (r != kContactFace) {
      if (waitCount == kContactCandidateCapacity) return -3;
      wait(i, limit, false);
      continue;
    }
    // A waiting surface above h keeps this face from storing.
    const double above = std::nextafter(h, HUGE_VAL);
    bool beaten = false;
    for (int w = 0; w < waitCount && !beaten; ++w) {
      if (below(w, above)) continue;
      double hj = above;
      Vec3d atJ;
      int kindJ = 0;
      if (testWaiting(w, &hj, &atJ, &kindJ) > 0) {
        known = hj;
        beaten = true;
      }
    }
    if (beaten) continue;
    // It stores: no surface before it lies above it.
    face = i;
    faceHeight = h;
    faceContact = at;
    faceKind = kd;
    faceFound = inZRange(ctx, h);
    known = h;
    waitCount = 0;
  }
  // The highest contact among the surfaces since the last face that stored
  // (all of them after it), the last of them in the walk reaching it: they
  // are tried from the last one on, and an equal contact does not replace.
  int winner = -1;
  double best = known;
  Vec3d winnerContact{0.0, 0.0, 0.0};
  int winnerKind = 0;
  for (int w = waitCount - 1; w >= 0; --w) {
    if (below(w, best)) continue;
    double h = best;
    Vec3d at;
    int kd = 0;
    if (testWaiting(w, &h, &at, &kd) <= 0 || (winner >= 0 && !(h > best))) continue;
    winner = waiting[w].index;
    best = h;
    winnerContact = at;
    winnerKind = kd;
  }
  if (winner < 0 && face >= 0) {
    winner = face;
    best = faceHeight;
    winnerContact = faceContact;
    winnerKind = faceKind;
  }
  if (winner < 0) return finishWalk(ctx, tool, position, 0, 0, contact);
  // The walk stops where its lowest reach passes a surface's top: at the
  // final height that must not pass the winner's top.
  if (lowestReach(tool, best) > boxes->maxCorners[winner].z) return -3;
  position->z = best;
  *contact = winnerContact;
  *kind = winnerKind;
  return faceFound ? kContactFace : kContactEdge;
}

}  // namespace

template <bool kFacets>
int torusFullWalkLazily(const ContactContext* ctx, const FacetBoxSet* boxes, Vec3d* position,
                        double startZ, const ToolShape* tool, const int* indices, int count,
                        Vec3d* contact, int* kind) {
  if (ctx->taperOn || tool->type != kToolTorus || boxes->maxCorners == nullptr ||
      boxes->minCorners == nullptr) {
    return -3;
  }
  if (boxes->planes != nullptr && boxes->trianglePlanes != nullptr) {
    return torusWalk<kFacets, true>(ctx, boxes, position, startZ, tool, indices, count, contact,
                                    kind);
  }
  return torusWalk<kFacets, false>(ctx, boxes, position, startZ, tool, indices, count, contact,
                                   kind);
}

// The engines of contact_drop.cpp walk facets and triangles.
template int torusFullWalkLazily<true>(const ContactContext* ctx, const FacetBoxSet* boxes,
                                       Vec3d* position, double startZ, const ToolShape* tool,
                                       const int* indices, int count, Vec3d* contact, int* kind);
template int torusFullWalkLazily<false>(const ContactContext* ctx, const FacetBoxSet* boxes,
                                        Vec3d* position, double startZ, const ToolShape* tool,
                                        const int* indices, int count, Vec3d* contact, int* kind);

}  // namespace drop_walk_detail
