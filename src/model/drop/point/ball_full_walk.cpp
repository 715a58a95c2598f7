// The full walk of a ball over a crowded cell (drop_walk_internal.h): the
// search by the winner, the walk led by the grid's order of a cell, the
// floor a candidate walk starts from, and the test of whether a face
// contact came among the raises before the winner.

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "model/contact/contact_triangle.h"
#include "model/drop/point/drop_walk_internal.h"
#include "model/mesh/model_grid.h"

namespace drop_walk_detail {

DefaultInitVector<CandidateEntry>& foundScratch() {
  thread_local DefaultInitVector<CandidateEntry> scratch(kFoundMax);
  return scratch;
}

namespace {

// Relative slack of the floor below.
constexpr double kVertexFloorSlack = 1e-9;

// A floor of the contact height of a ball at p on the triangle v: its highest
// vertex contact (of the vertices within the reach of the vertex case),
// lowered by a slack far above any rounding; minus infinity without such a
// vertex.  Every case of the triangle that stores reaches that high.
inline double ballVertexFloor(const Vec3d* v, const Vec3d* p, double r) {
  const double reach = r - kContactBallReachTol;
  double floor = -HUGE_VAL;
  for (int n = 0; n < 3; ++n) {
    const double dx = v[n].x - p->x;
    const double dy = v[n].y - p->y;
    const double g2 = dx * dx + dy * dy;
    if (reach < 0.0 || g2 > reach * reach) continue;
    floor = std::max(floor, v[n].z + std::sqrt(r * r - g2));
  }
  return floor - kVertexFloorSlack * (1.0 + std::fabs(floor));
}

[[gnu::always_inline]] inline bool ballBoxBelow(double rr, const Vec3d& mn, const Vec3d& mx,
                                                const DropPoint& p, double h) {
  return ballBelowAt(rr, boxPlanDistance2(mn, mx, p), mx, h);
}

// The first position from k on (before end) of a list of surfaces that
// ballBoxBelow does not pass over at height h, or at which stop(k, i, mx)
// holds (i the surface there, mx its box's top corner); end when none.
// Most surfaces of a crowded cell lie below the height or beyond the
// radius: the walks skip them here, two boxes at a time, a few boxes
// fetched ahead.
template <class Stop>
[[gnu::always_inline]] inline int firstNotBallBoxBelow(const FacetBoxSet* boxes, const int* list,
                                                       int k, int end, const DropPoint& p,
                                                       double rr, double h, const Stop& stop) {
  const Vec3d* const mins = boxes->minCorners;
  const Vec3d* const maxs = boxes->maxCorners;
  const PlanPair at = {p.x, p.y};
  for (; k + 1 < end; k += 2) {
    const int i = list[k];
    const int j = list[k + 1];
    if (k + 1 + kPrefetchAhead < end) {
      const int aheadI = list[k + kPrefetchAhead];
      const int aheadJ = list[k + 1 + kPrefetchAhead];
      __builtin_prefetch(&maxs[aheadI]);
      __builtin_prefetch(&mins[aheadI]);
      __builtin_prefetch(&maxs[aheadJ]);
      __builtin_prefetch(&mins[aheadJ]);
    }
    const Vec3d& mxI = maxs[i];
    const Vec3d& mxJ = maxs[j];
    int ordered;
    const PlanPair d2 = boxPlanDistance2Pair(mins[i], mxI, mins[j], mxJ, at, &ordered);
    const int below = ballBelowPair(rr, d2, PlanPair{mxI.z, mxJ.z}, h) & ordered;
    if (((below & 1) == 0) | stop(k, i, mxI)) return k;
    if (((below & 2) == 0) | stop(k + 1, j, mxJ)) return k + 1;
  }
  if (k < end) {
    const int i = list[k];
    const Vec3d& mx = maxs[i];
    bool ordered;
    const double d2 = orderedBoxPlanDistance2(mins[i], mx, p, &ordered);
    const bool below = ordered & ballBelowAt(rr, d2, mx, h);
    if ((!below) | stop(k, i, mx)) return k;
    ++k;
  }
  return k;
}

// Whether the full walk of a ball in index order meets a face contact within
// the z range among the raises before surface winner (the one that reaches
// the walk's final height first), found without the contacts of most
// surfaces: a raise is a surface whose contact lies above the start height
// z0 and above every contact before it, and only a surface whose face case
// decides its contact (contactBallFaceDecides) can give a face contact.  So
// the walk tests those faces in index order and each one's rivals before
// it: `known` is the highest contact found so far (a surface whose bound
// lies below it can be no raise and no rival), and a surface that is not a
// face waits in a list until a face needs to know whether it reaches that
// face's height.  A face above known and every rival is a raise: within the
// z range it answers; else it becomes known (and nothing waiting can reach
// it any more).  known may also be a floor of the contact of a surface passed
// (its vertices).  1 when such a face is met, 0 when none, -1 when the answer
// needs the plain walk (a facet of two triangles, whose results depend on
// the height offered, or more waiting surfaces than the list holds).  The
// planes of the surfaces are the grid's, or, where it holds none, made here
// as the grid makes them.
//
// found (count of them, ascending by index) holds contacts known beforehand:
// each surface's exact contact height, which from the surface on is a floor
// of known.
// Kept out of line: the walks it leaves alone stay inlined into the engines.
template <bool kFacets>
[[gnu::noinline]] int faceRaiseBeforeWinner(const ContactContext* ctx, const FacetBoxSet* boxes,
                                            const Vec3d* start, const ToolShape* tool,
                                            const int* indices, int count, int winner, double z0,
                                            const CandidateEntry* found, int foundCount) {
  const SurfacePlane* planes = boxes->planes;
  const TrianglePlane* triangles = boxes->trianglePlanes;
  const bool gridPlanes = planes != nullptr && triangles != nullptr;
  if (gridPlanes ? !(planes[winner].nz == planes[winner].nz)
                 : !surfaceOneTriangle<kFacets>(ctx, winner)) {
    return -1;
  }
  const DropPoint p = dropPointOf(start);
  const double R = tool->radius;
  // The vertices of surface i, a facet's possibly held in scratch.
  const auto vertices = [&](int i, Vec3d* scratch) {
    if constexpr (kFacets) {
      return contactFacetVertices(ctx, i, scratch);
    } else {
      (void)scratch;
      return static_cast<const Vec3d*>(ctx->triangles->items[i].v);
    }
  };
  // A surface surely below h: by its box or by its plane.
  const auto below = [&](int i, double h) {
    return boxBelow(tool, boxes->minCorners[i], boxes->maxCorners[i], p, h) ||
           surelyBelow<kFacets>(ctx, i, start, tool, h, boxes);
  };
  CandidateEntry* waiting = candidateScratch().data();
  // The planes of the waiting surfaces where the grid holds none.
  thread_local DefaultInitVector<TrianglePlane> waitingPlanes(kContactCandidateCapacity);
  int waitCount = 0;
  double known = z0;
  int next = 0;
  // Out of the walk's way: below known, or out of reach in plan.  The box
  // and its height settle most surfaces before the 45-degree extents are
  // read (which test skips a surface changes nothing).  The plane bound is
  // not tried here: on the surfaces that the box leaves, it costs more than
  // the tests it would save, and a surface below known only adds a vertex
  // floor below known, a face no higher, or a rival that reaches no face.
  const double rr = R * R;
  const auto passed = [&](int i) {
    return ballBoxBelow(rr, boxes->minCorners[i], boxes->maxCorners[i], p, known) ||
           boxRejects(boxes, i, p, R);
  };
  // The list ascends: the surfaces before the winner are a prefix of it.
  const int end = static_cast<int>(std::lower_bound(indices, indices + count, winner) - indices);
  int nextFound = foundCount > 0 ? found[0].index : std::numeric_limits<int>::max();
  for (int k = 0; k < end; ++k) {
    // The positions passed by the box test alone, while known stays as it
    // is (no contact found beforehand is passed on the way).
    const double lowest = known - R;
    k = firstNotBallBoxBelow(
        boxes, indices, k, end, p, rr, known,
        [&](int, int i, const Vec3d& mx) { return (nextFound < i) | (lowest > mx.z); });
    if (k == end) break;
    const int i = indices[k];
    if (nextFound < i) {
      for (; next < foundCount && found[next].index < i; ++next) {
        known = std::max(known, found[next].bound);
      }
      nextFound = next < foundCount ? found[next].index : std::numeric_limits<int>::max();
    }
    // A ball reaches no lower than its radius below its centre.
    if (known - R > boxes->maxCorners[i].z) return -1;
    if (passed(i)) continue;
    if (gridPlanes && !(planes[i].nz == planes[i].nz)) return -1;
    Vec3d scratch[4];
    const Vec3d* v = vertices(i, scratch);
    if (kFacets && !gridPlanes && !facetOneTriangle(v)) return -1;
    TrianglePlane own;
    if (!gridPlanes) trianglePlaneOf(v[0], v[1], v[2], &own);
    const TrianglePlane& plane = gridPlanes ? triangles[i] : own;
    // The surface's vertices lift known at little cost (a surface whose bound
    // lies below the floor gives neither a raise nor a rival).
    known = std::max(known, ballVertexFloor(v, start, R));
    double h;
    if (!contactBallFaceDecides(v, plane, start, R, &h)) {
      if (waitCount == kContactCandidateCapacity) return -1;
      if (!gridPlanes) waitingPlanes[waitCount] = own;
      waiting[waitCount++] = {i, 0.0};
      continue;
    }
    // known never lies below z0: a face at or below it is no raise.
    if (!(h > known)) continue;
    // A waiting surface that reaches h takes the raise from this face.
    Vec3d at;
    int kind = 0;
    bool beaten = false;
    for (int w = 0; w < waitCount && !beaten; ++w) {
      const int j = waiting[w].index;
      if (below(j, h)) continue;
      double hj = nextBelow(h);
      Vec3d scratchJ[4];
      const TrianglePlane& planeJ = gridPlanes ? triangles[j] : waitingPlanes[w];
      if (contactTriangleShapePlain(vertices(j, scratchJ), planeJ, start, tool, kFacets, &hj, &at,
                                    &kind) > 0) {
        known = hj;
        beaten = true;
      }
    }
    if (beaten) continue;
    if (inZRange(ctx, h)) return 1;
    known = h;
    waitCount = 0;
  }
  return 0;
}

}  // namespace

// The full walk of a ball in index order over indices (count of them,
// ascending) from what the search by its highest contact found (won): the
// walk visits the surfaces in index order and a ball stores only strictly
// higher contacts, so its outcome is: the highest contact H of all surfaces;
// the contact of the first surface (lowest index) that reaches H, the
// winner; touched when H lies above the start; and the face flag, set when
// one of the raises on the way was a face contact within the z range.  When
// the winner's own raise is a face contact within range (for a facet of one
// triangle, whose result does not depend on the height offered), the face
// flag is set whatever came before.  Otherwise faceRaiseBeforeWinner tells
// whether a raise before the winner was a face contact within range; where
// it cannot, the walk in index order runs up to the winner (nothing after it
// can raise the height) or to the first face contact, and must arrive at
// the same height and contact.  Only the surfaces up to the winner are read,
// so indices may end there.  found: contacts known beforehand (see
// faceRaiseBeforeWinner), ascending by index.  -3, with the position,
// contact and kind as they came, when only the complete walk can tell.
template <bool kFacets>
int ballFullWalkByWinner(const ContactContext* ctx, const FacetBoxSet* boxes, Vec3d* position,
                         double startZ, const ToolShape* tool, const int* indices, int count,
                         const BallWinner& won, const CandidateEntry* found, int foundCount,
                         Vec3d* contact, int* kind) {
  const auto settle = [&](int result) {
    position->z = won.height;
    *contact = won.contact;
    *kind = won.kind;
    return result;
  };
  if (surfaceOneTriangle<kFacets>(ctx, won.index) && won.result == kContactFace &&
      inZRange(ctx, won.height)) {
    return settle(kContactFace);
  }
  const Vec3d start{position->x, position->y, startZ};
  const int faced = faceRaiseBeforeWinner<kFacets>(ctx, boxes, &start, tool, indices, count,
                                                   won.index, position->z, found, foundCount);
  if (faced >= 0) return settle(faced ? kContactFace : kContactEdge);
  const double z0 = position->z;
  const Vec3d contact0 = *contact;
  const int kind0 = *kind;
  const int r = scanAll<kFacets>(ctx, boxes, position, startZ, tool, indices, count, contact, kind,
                                 won.index);
  if (r == kContactFace) return settle(r);
  if (position->z == won.height && contact->x == won.contact.x && contact->y == won.contact.y &&
      contact->z == won.contact.z && *kind == won.kind) {
    return r;
  }
  position->z = z0;
  *contact = contact0;
  *kind = kind0;
  return -3;
}

// The face flag of ballFullWalkByWinner from the items whose face case may
// hold at the position (candidates, count of them, ascending; see
// ball_face_bins.h) instead of a walk of every surface before the winner:
// only a surface whose face case holds there can give a face contact, and
// it gives one in the walk only when it raises the height, that is when no
// surface before it reaches its face height h.  Where h lies above the
// search's start (floor0: the larger of z0 and the floor it started from),
// the search by the winner met the first surface before it that reaches h,
// if any, and listed its contact among found (foundCount of them, ascending
// by index, fewer than the list holds): that list settles it.  Below, only
// a listed contact before it that reaches h does; else the answer is left
// to the walk (-1).  1 when a raise before the winner is a face contact
// within the z range, 0 when none is.
template <bool kFacets>
int faceRaiseAmongCandidates(const ContactContext* ctx, const FacetBoxSet* boxes,
                             const Vec3d* start, const ToolShape* tool, const int* candidates,
                             int count, int winner, double z0, double floor0,
                             const CandidateEntry* found, int foundCount) {
  if (foundCount >= kFoundMax) return -1;
  const TrianglePlane* triangles = boxes->trianglePlanes;
  for (int k = 0; k < count && candidates[k] < winner; ++k) {
    const int i = candidates[k];
    Vec3d scratch[4];
    const Vec3d* v = kFacets ? contactFacetVertices(ctx, i, scratch) : ctx->triangles->items[i].v;
    if (kFacets && !facetOneTriangle(v)) return -1;
    TrianglePlane own;
    if (triangles == nullptr) trianglePlaneOf(v[0], v[1], v[2], &own);
    double h;
    if (!contactBallFaceDecides(v, triangles != nullptr ? triangles[i] : own, start, tool->radius,
                                &h)) {
      continue;
    }
    // A face at or below the start is no raise.
    if (!(h > z0)) continue;
    bool beaten = false;
    for (int f = 0; f < foundCount && found[f].index < i && !beaten; ++f) {
      beaten = found[f].bound >= h;
    }
    if (beaten) continue;
    if (!(h > floor0)) return -1;
    if (inZRange(ctx, h)) return 1;
  }
  return 0;
}

template <bool kFacets>
int ballFullWalkByFaceCandidates(const ContactContext* ctx, const FacetBoxSet* boxes,
                                 Vec3d* position, double startZ, const ToolShape* tool,
                                 const int* candidates, int count, const BallWinner& won,
                                 double floor, const CandidateEntry* found, int foundCount,
                                 Vec3d* contact, int* kind) {
  if (!surfaceOneTriangle<kFacets>(ctx, won.index)) return -3;
  const Vec3d start{position->x, position->y, startZ};
  const int faced = faceRaiseAmongCandidates<kFacets>(
      ctx, boxes, &start, tool, candidates, count, won.index, position->z,
      std::max(position->z, floor), found, foundCount);
  if (faced < 0) return -3;
  position->z = won.height;
  *contact = won.contact;
  *kind = won.kind;
  return faced ? kContactFace : kContactEdge;
}

// The full walk of a ball over a grid cell, led by the grid's order of the
// cell: the highest contact and its first surface do not depend on the
// order, so the surfaces are offered in key order, each only when its bound
// may reach the height found so far, and each reports its own contact (a
// ball's contact on one surface does not depend on the height offered, as
// long as it lies above it).  ballFullWalkByWinner ends the walk from them;
// where it cannot, the complete walk runs from the start.
template <bool kFacets>
int scanBallFullOrdered(const ContactContext* ctx, const FacetBoxSet* boxes, Vec3d* position,
                        double startZ, const ToolShape* tool, const int* indices, int count,
                        const CellOrder* cell, Vec3d* contact, int* kind) {
  const Vec3d start{position->x, position->y, startZ};
  const DropPoint p = dropPointOf(position);
  const double R = tool->radius;
  const double rr = R * R;
  BallWinner won{position->z, -1, 0, 0, {0.0, 0.0, 0.0}};
  double& best = won.height;
  // The contacts found on the way (height as the bound), for the walk in
  // index order.
  CandidateEntry* found = foundScratch().data();
  int foundCount = 0;
  const auto offer = [&](int i) {
    const Vec3d& mn = boxes->minCorners[i];
    const Vec3d& mx = boxes->maxCorners[i];
    if (ballBoxBelow(rr, mn, mx, p, best) || boxRejects(boxes, i, p, R)) return;
    if (surelyBelow<kFacets>(ctx, i, &start, tool, best, boxes)) return;
    // Offered just below the best, so that a tie reports itself.
    double h = nextBelow(best);
    Vec3d at;
    int k = 0;
    const int r = surfaceContact<kFacets>(ctx, i, &start, tool, &h, &at, &k, boxes);
    if (r <= 0) return;
    if (foundCount < kFoundMax) found[foundCount++] = {i, h};
    if (h > best || (h == best && won.index >= 0 && i < won.index)) {
      won = {h, i, r, k, at};
    }
  };
  // The surface that decided this thread's last drop raises the best early.
  const void* surfaces = walkSurfaces<kFacets>(ctx);
  WalkMemo& memo = walkMemo();
  const int offeredFirst = memo.within(surfaces, indices, count);
  if (offeredFirst >= 0) offer(offeredFirst);
  // No surface from position k on has a bound above its key.
  const auto keyBelow = [&](int k) {
    const double key = cell->keys[k];
    const double limit = key + kBoundSlack * (1.0 + std::fabs(key));
    return limit + kBoxBelowSlack * (1.0 + std::fabs(limit)) < best;
  };
  for (int k = 0; k < count; ++k) {
    // The surfaces the offer would pass over by their boxes.
    k = firstNotBallBoxBelow(boxes, cell->items, k, count, p, rr, best,
                             [&](int at, int, const Vec3d&) { return keyBelow(at); });
    if (k == count || keyBelow(k)) break;
    // Offered again it would only tie with itself.
    if (cell->items[k] != offeredFirst) offer(cell->items[k]);
  }
  if (won.index < 0) return finishWalk(ctx, tool, position, 0, 0, contact);
  memo = {surfaces, won.index};
  std::sort(found, found + foundCount,
            [](const CandidateEntry& a, const CandidateEntry& b) { return a.index < b.index; });
  const int r = ballFullWalkByWinner<kFacets>(ctx, boxes, position, startZ, tool, indices, count,
                                              won, found, foundCount, contact, kind);
  if (r != -3) return r;
  return scanAll<kFacets>(ctx, boxes, position, startZ, tool, indices, count, contact, kind);
}

// Slack of the floor below, in units of the bound slack: the floor lies
// below the end of the walk by more than the floors the walks themselves
// derive from a contact (one bound slack).
constexpr double kWalkFloorSlack = 4.0;

template <bool kFacets>
double candidateWalkFloor(const ContactContext* ctx, const FacetBoxSet* boxes,
                          const Vec3d* position, double startZ, const ToolShape* tool,
                          const int* items, int count, Vec2d* aim) {
  const Vec3d start{position->x, position->y, startZ};
  const DropPoint p = dropPointOf(position);
  double best = -HUGE_VAL;
  int winner = -1;
  for (int k = 0; k < count; ++k) {
    const int i = items[k];
    double bound;
    if (boxRejects(boxes, i, p, tool->radius) ||
        !candidateBound(tool, boxes->minCorners[i], boxes->maxCorners[i], p, &bound)) {
      continue;
    }
    double h = position->z;
    if (probeContact<kFacets>(ctx, i, &start, tool, &h, boxes) > 0 && h > best) {
      best = h;
      winner = i;
    }
  }
  if (aim != nullptr) {
    *aim = {position->x, position->y};
    if (winner >= 0) {
      // Where the tool would touch the plane of the highest surface: the
      // contact moves uphill from the axis, by the ring along the plane's
      // plan direction and by the corner radius along its normal.
      Vec3d scratch[4];
      const Vec3d* v =
          kFacets ? contactFacetVertices(ctx, winner, scratch) : ctx->triangles->items[winner].v;
      const double e1x = v[1].x - v[0].x, e1y = v[1].y - v[0].y, e1z = v[1].z - v[0].z;
      const double e2x = v[2].x - v[0].x, e2y = v[2].y - v[0].y, e2z = v[2].z - v[0].z;
      double nx = e1y * e2z - e1z * e2y, ny = e1z * e2x - e1x * e2z, nz = e1x * e2y - e1y * e2x;
      if (nz < 0.0) {
        nx = -nx;
        ny = -ny;
        nz = -nz;
      }
      const double len = std::sqrt(nx * nx + ny * ny + nz * nz);
      const double hxy = std::sqrt(nx * nx + ny * ny);
      const double rc = tool->type == kToolBall ? tool->radius : tool->cornerRadius;
      const double ring = tool->type == kToolBall ? 0.0 : tool->radius - tool->cornerRadius;
      if (len > 0.0 && hxy > 0.0 && std::isfinite(len)) {
        aim->x -= nx * (ring / hxy + rc / len);
        aim->y -= ny * (ring / hxy + rc / len);
      }
    }
  }
  if (best == -HUGE_VAL) return best;
  return best - kWalkFloorSlack * kBoundSlack * (1.0 + std::fabs(best));
}

template <bool kFacets>
int scanBallFullByWinner(const ContactContext* ctx, const FacetBoxSet* boxes, Vec3d* position,
                         double startZ, const ToolShape* tool, const int* indices, int count,
                         double floor, Vec3d* contact, int* kind, BallWinner* won,
                         int* foundCount) {
  const Vec3d start{position->x, position->y, startZ};
  const DropPoint p = dropPointOf(position);
  const double R = tool->radius;
  // The winner's contact lies above the floor: contacts at or below it
  // are passed over as those below any height reached.
  *won = {std::max(position->z, floor), -1, 0, 0, {0.0, 0.0, 0.0}};
  double& best = won->height;
  CandidateEntry* found = foundScratch().data();
  *foundCount = 0;
  // Each surface offered just below the best, so that a tie reports itself;
  // of the surfaces that reach the highest contact, the first in the list
  // wins (the list ascends, a later tie never replaces it).
  // The list ascends, the surfaces are stored by descending top z: none
  // from a surface with top z on reaches above z plus the radius.
  const auto beyondAll = [&](double z) {
    return z + R + kBoundSlack * (1.0 + std::fabs(z + R)) < best;
  };
  const double rr = R * R;
  // Most surfaces that pass the box test are read whole (surelyBelow): their
  // vertices are fetched a few places ahead, each list position once.
  int fetched = 0;
  for (int k = 0; k < count; ++k) {
    // The surfaces that the box test below passes over.
    k = firstNotBallBoxBelow(boxes, indices, k, count, p, rr, best,
                             [&](int, int, const Vec3d& mx) { return beyondAll(mx.z); });
    if (k == count) break;
    fetched = std::max(fetched, k + 1);
    for (const int ahead = std::min(count, k + 1 + kPrefetchAhead); fetched < ahead; ++fetched) {
      surfacePrefetch<kFacets>(ctx, indices[fetched]);
    }
    const int i = indices[k];
    const Vec3d& mn = boxes->minCorners[i];
    const Vec3d& mx = boxes->maxCorners[i];
    if (beyondAll(mx.z)) break;
    if (boxBelow(tool, mn, mx, p, best) || boxRejects(boxes, i, p, R)) continue;
    if (surelyBelow<kFacets>(ctx, i, &start, tool, best, boxes)) continue;
    double h = won->index >= 0 ? nextBelow(best) : best;
    Vec3d at;
    int kd = 0;
    const int r = surfaceContact<kFacets>(ctx, i, &start, tool, &h, &at, &kd, boxes);
    if (r <= 0) continue;
    if (*foundCount < kFoundMax) found[(*foundCount)++] = {i, h};
    if (!(h > best)) continue;
    *won = {h, i, r, kd, at};
  }
  // The winner is the highest contact whatever the walk that ends the drop:
  // the thread's next drop starts from it.
  if (won->index >= 0) walkMemo() = {walkSurfaces<kFacets>(ctx), won->index};
  if (won->index < 0 || !surfaceOneTriangle<kFacets>(ctx, won->index) ||
      won->result != kContactFace || !inZRange(ctx, best)) {
    return -3;
  }
  position->z = best;
  *contact = won->contact;
  *kind = won->kind;
  return kContactFace;
}

// The engines of contact_drop.cpp walk facets and triangles.
template double candidateWalkFloor<true>(const ContactContext* ctx, const FacetBoxSet* boxes,
                                         const Vec3d* position, double startZ,
                                         const ToolShape* tool, const int* items, int count,
                                         Vec2d* aim);
template double candidateWalkFloor<false>(const ContactContext* ctx, const FacetBoxSet* boxes,
                                          const Vec3d* position, double startZ,
                                          const ToolShape* tool, const int* items, int count,
                                          Vec2d* aim);
template int scanBallFullByWinner<true>(const ContactContext* ctx, const FacetBoxSet* boxes,
                                        Vec3d* position, double startZ, const ToolShape* tool,
                                        const int* indices, int count, double floor, Vec3d* contact,
                                        int* kind, BallWinner* won, int* foundCount);
template int scanBallFullByWinner<false>(const ContactContext* ctx, const FacetBoxSet* boxes,
                                         Vec3d* position, double startZ, const ToolShape* tool,
                                         const int* indices, int count, double floor,
                                         Vec3d* contact, int* kind, BallWinner* won,
                                         int* foundCount);
template int ballFullWalkByWinner<true>(const ContactContext* ctx, const FacetBoxSet* boxes,
                                        Vec3d* position, double startZ, const ToolShape* tool,
                                        const int* indices, int count, const BallWinner& won,
                                        const CandidateEntry* found, int foundCount, Vec3d* contact,
                                        int* kind);
template int ballFullWalkByWinner<false>(const ContactContext* ctx, const FacetBoxSet* boxes,
                                         Vec3d* position, double startZ, const ToolShape* tool,
                                         const int* indices, int count, const BallWinner& won,
                                         const CandidateEntry* found, int foundCount,
                                         Vec3d* contact, int* kind);
template int ballFullWalkByFaceCandidates<true>(const ContactContext* ctx, const FacetBoxSet* boxes,
                                                Vec3d* position, double startZ,
                                                const ToolShape* tool, const int* candidates,
                                                int count, const BallWinner& won, double floor,
                                                const CandidateEntry* found, int foundCount,
                                                Vec3d* contact, int* kind);
template int ballFullWalkByFaceCandidates<false>(
    const ContactContext* ctx, const FacetBoxSet* boxes, Vec3d* position, double startZ,
    const ToolShape* tool, const int* candidates, int count, const BallWinner& won, double floor,
    const CandidateEntry* found, int foundCount, Vec3d* contact, int* kind);
template int scanBallFullOrdered<true>(const ContactContext* ctx, const FacetBoxSet* boxes,
                                       Vec3d* position, double startZ, const ToolShape* tool,
                                       const int* indices, int count, const CellOrder* cell,
                                       Vec3d* contact, int* kind);
template int scanBallFullOrdered<false>(const ContactContext* ctx, const FacetBoxSet* boxes,
                                        Vec3d* position, double startZ, const ToolShape* tool,
                                        const int* indices, int count, const CellOrder* cell,
                                        Vec3d* contact, int* kind);

}  // namespace drop_walk_detail
