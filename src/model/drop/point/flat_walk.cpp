// The candidate walk of a flat tool (drop_walk_internal.h): the index order,
// with the runs of level surfaces that a flat tool ties passed over where
// they cannot decide the contact.
#include <cstdint>
#include <type_traits>

#include "model/drop/point/drop_walk_internal.h"
#include "model/mesh/model_grid.h"

namespace drop_walk_detail {

// ---- Flat tools: the candidate walk in index order -----------------------------

namespace {

// The boxes of the surfaces as the walk reads them: the selection's corners,
// or the copies in the flat tool's records beside the rest of what the walk
// and the contact test read of a surface.
struct CornerBoxes {
  const Vec3d* minCorners;
  const Vec3d* maxCorners;
  const Vec3d& lo(int i) const { return minCorners[i]; }
  const Vec3d& hi(int i) const { return maxCorners[i]; }
};

struct RecordBoxes {
  const FlatToolTriangle* records;
  const Vec3d& lo(int i) const { return records[i].lo; }
  const Vec3d& hi(int i) const { return records[i].hi; }
};

// The candidate walk of a flat tool.  Its bound is a surface's max z, and
// surfaces are stored by descending max z, so the sorted order of the
// candidates (bound, then index) is the index order: the walk follows the
// index list and stops at the first surface below the height.
//
// Level runs.  On a level plate many surfaces share one max z = B, and each
// one that the tool reaches ties the height and is stored (flat contacts
// store on equal heights): the last one decides the contact and the kind.
// A surface that lies level at B and cannot give the face case touches at
// exactly B with result 1 or not at all, whatever the height it meets (up to
// B).  Between two other surfaces of the run, such surfaces only matter
// through the last one that touches: the walk looks for it from the end and
// skips the rest.  Every other surface of the run is walked in its turn, so
// the height, contact, kind, result and face flag are those of the plain
// walk.
//
// marks, when given, are the grid's marks of the list (modelGridLevelSlots):
// a surface marked level-clear with the same top as the one before it lies
// in the run and is edge-only from anywhere in the cell, so it is passed
// over without loading its box.
template <bool kFacets, class Boxes>
int walkFlat(const ContactContext* ctx, const FacetBoxSet* boxes, const Boxes& box, Vec3d* position,
             double startZ, const ToolShape* tool, const int* indices, int count,
             const uint8_t* marks, Vec3d* contact, int* kind) {
  constexpr uint8_t kEdgeOnlyInRun = kGridSlotLevelClear | kGridSlotSameTop;
  const Vec3d start{position->x, position->y, startZ};
  const DropPoint p = dropPointOf(position);
  const double R = tool->radius;
  int touched = 0;
  int faceFound = 0;
  // The box test of the candidate walks (boxRejects, then candidateBound,
  // whose bound for a flat tool is the max z, a number), in one pass over the
  // box; the 45-degree extents, where they exist, by boxRejects.
  const bool diagonal = boxes->diagMin != nullptr && boxes->diagMax != nullptr;
  const double xLo = p.x - R, xHi = p.x + R, yLo = p.y - R, yHi = p.y + R;
  const double R2 = R * R;
  // The tests below capture copies, which stay in registers across the
  // contact tests.
  const auto reachable = [=](int i) __attribute__((always_inline)) {
    const Vec3d& mx = box.hi(i);
    const Vec3d& mn = box.lo(i);
    if (xLo > mx.x || yLo > mx.y || mn.x > xHi || mn.y > yHi) return false;
    if (diagonal && boxRejects(boxes, i, p, R)) return false;
    return planDistance2(p.x, p.y, mn, mx) <= R2 && mx.z == mx.z;
  };
  // A surface's contact test and its bookkeeping, without the plane bound
  // of walkOne: the bound almost never decides for a flat tool whose walk
  // stops at the first top below the height, and costs about what the test
  // does (on a triangle with a record, made by the grid for this tool's
  // radius, the test reads that record).
  const auto visit = [&](int i) __attribute__((always_inline)) {
    if constexpr (std::is_same_v<Boxes, RecordBoxes>) {
      const FlatToolTriangle& r = box.records[i];
      if (r.oneTriangle != 0 && !ctx->taperOn) {
        return noteContact(ctx,
                           contactFlatToolTriangle(r, boxes->trianglePlanes[i], &start, R,
                                                   &position->z, contact, kind),
                           position, &touched, &faceFound);
      }
    }
    return noteContact(
        ctx, surfaceContact<kFacets>(ctx, i, &start, tool, &position->z, contact, kind, boxes),
        position, &touched, &faceFound);
  };
  // The edge-only surfaces of the run at list positions [from, to): the last
  // that touches is walked (when the height has not passed B).
  const auto walkLastTouching = [&](int from, int to, double B) {
    if (position->z > B) return;
    for (int k = to - 1; k >= from; --k) {
      const int i = indices[k];
      if (!reachable(i)) continue;
      if (visit(i) > 0) {
        return;
      }
    }
  };
  // A surface of one triangle whose plan lies out of reach beyond a side
  // finds nothing: its contact test is left out.
  const bool planes = boxes->planes != nullptr && boxes->trianglePlanes != nullptr;
  const auto outOfReach = [=](int i) __attribute__((always_inline)) {
    if constexpr (std::is_same_v<Boxes, RecordBoxes>) {
      const FlatToolTriangle& r = box.records[i];
      const Vec3d* v = r.v;
      return beyondSide(r.sides, v[0].x, v[0].y, v[1].x - v[0].x, v[1].y - v[0].y, v[2].x - v[0].x,
                        v[2].y - v[0].y, p.x, p.y);
    }
    if (!planes) return false;
    const TrianglePlane& t = boxes->trianglePlanes[i];
    return planBeyondSide(boxes->planes[i], t.e1, t.e2, p.x, p.y, R2);
  };
  int k = 0;
  while (k < count) {
    const int i = indices[k];
    const double B = box.hi(i).z;
    if (B < position->z) break;
    if (!(box.lo(i).z == B)) {
      if (reachable(i) && !outOfReach(i)) {
        visit(i);
      }
      ++k;
      continue;
    }
    // A run of surfaces with max z B; edge-only surfaces wait in [pending, k).
    const int run = k;
    int pending = k;
    while (k < count) {
      if (k > run && marks != nullptr && marks[k] == kEdgeOnlyInRun) {
        ++k;
        continue;
      }
      const int j = indices[k];
      if (!(box.hi(j).z == B)) break;
      if (!reachable(j) || levelEdgeOnly<kFacets>(ctx, boxes, j, B, p.x, p.y)) {
        ++k;
        continue;
      }
      walkLastTouching(pending, k, B);
      // A face contact a rounding above B ends the walk here, as the sorted
      // walk stops at the first bound below the height.
      if (B < position->z) return finishWalk(ctx, tool, position, touched, faceFound, contact);
      visit(j);
      pending = ++k;
    }
    walkLastTouching(pending, k, B);
  }
  return finishWalk(ctx, tool, position, touched, faceFound, contact);
}

}  // namespace

template <bool kFacets>
int scanFlatInOrder(const ContactContext* ctx, const FacetBoxSet* boxes, Vec3d* position,
                    double startZ, const ToolShape* tool, const int* indices, int count,
                    const uint8_t* marks, Vec3d* contact, int* kind) {
  if (boxes->flatTriangles != nullptr) {
    return walkFlat<kFacets>(ctx, boxes, RecordBoxes{boxes->flatTriangles}, position, startZ, tool,
                             indices, count, marks, contact, kind);
  }
  return walkFlat<kFacets>(ctx, boxes, CornerBoxes{boxes->minCorners, boxes->maxCorners}, position,
                           startZ, tool, indices, count, marks, contact, kind);
}

// The candidate walks of both engines (ball_torus_walk.cpp).
template int scanFlatInOrder<true>(const ContactContext* ctx, const FacetBoxSet* boxes,
                                   Vec3d* position, double startZ, const ToolShape* tool,
                                   const int* indices, int count, const uint8_t* marks,
                                   Vec3d* contact, int* kind);
template int scanFlatInOrder<false>(const ContactContext* ctx, const FacetBoxSet* boxes,
                                    Vec3d* position, double startZ, const ToolShape* tool,
                                    const int* indices, int count, const uint8_t* marks,
                                    Vec3d* contact, int* kind);

}  // namespace drop_walk_detail
