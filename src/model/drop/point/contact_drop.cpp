#include "model/drop/point/contact_drop.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "model/contact/contact_triangle.h"
#include "model/drop/point/drop_walk_internal.h"
#include "model/mesh/model_grid.h"
#include "model/mesh/offset_model.h"

using drop_walk_detail::ballFullWalkByFaceCandidates;
using drop_walk_detail::ballFullWalkByWinner;
using drop_walk_detail::BallWinner;
using drop_walk_detail::CandidateAfter;
using drop_walk_detail::candidateWalkFloor;
using drop_walk_detail::CellOrder;
using drop_walk_detail::collectCandidates;
using drop_walk_detail::finishWalk;
using drop_walk_detail::foundScratch;
using drop_walk_detail::scanAll;
using drop_walk_detail::scanBallFullByWinner;
using drop_walk_detail::scanBallFullOrdered;
using drop_walk_detail::scanCandidatesLazy;
using drop_walk_detail::torusFullWalkLazily;
using drop_walk_detail::walkOne;
using drop_walk_detail::walkSurfaces;

namespace {

template <bool kFacets>
int scanList(const ContactContext* ctx, const CandidateList* list, Vec3d* position, double startZ,
             const ToolShape* tool, Vec3d* contact, int* kind) {
  const Vec3d start{position->x, position->y, startZ};
  int touched = 0;
  int faceFound = 0;
  for (int k = 0; k < list->count; ++k) {
    const CandidateEntry& e = list->entries[k];
    if (e.bound < position->z) break;
    walkOne<kFacets>(ctx, e.index, &start, tool, position, contact, kind, &touched, &faceFound);
  }
  return finishWalk(ctx, tool, position, touched, faceFound, contact);
}

// The candidate walks, where the context keeps a candidate list; a flat
// tool's walk, in index order, reads no list and applies without one (a job
// keeps a list for a ball only).
bool candidateWalkApplies(const ContactContext* ctx, const ToolShape* tool) {
  return (ctx->candidates != nullptr || tool->type == kToolFlat) && ctx->maxCorners != nullptr &&
         ctx->minCorners != nullptr && tool->type != kToolConeFrustum && !ctx->taperOn;
}

void refreshCone(ContactContext* ctx, const ToolShape* tool) {
  if (ctx->taperOn && ctx->coneStale) {
    contactContextSetCone(ctx, tool);
    ctx->coneStale = 0;
  }
}

}  // namespace

// ---- Lists and boxes -----------------------------------------------------------

CandidateList* contactListNew(int capacity) {
  capacity = std::max(capacity, 1);
  auto* list = static_cast<CandidateList*>(std::calloc(1, sizeof(CandidateList)));
  if (list == nullptr) return nullptr;
  list->entries = static_cast<CandidateEntry*>(
      std::malloc(sizeof(CandidateEntry) * static_cast<std::size_t>(capacity)));
  if (list->entries == nullptr) {
    std::free(list);
    return nullptr;
  }
  list->complete = 1;
  list->capacity = capacity;
  list->lastPosition = -1;
  list->lastIndex = -1;
  return list;
}

CandidateList* modelCandidateListNew(int capacity) { return contactListNew(capacity); }

void contactListFree(CandidateList* list) {
  if (list == nullptr) return;
  std::free(list->entries);
  std::free(list);
}

void contactBoxSetClear(FacetBoxSet* boxes) {
  *boxes = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
}

void contactBoxSetInit(FacetBoxSet* boxes, const Vec3d* minCorners, const Vec3d* maxCorners,
                       const double* diagMin, const double* diagMax) {
  *boxes = {maxCorners, minCorners, diagMin, diagMax, nullptr, nullptr, nullptr, nullptr};
}

int contactCandidatesAt(const FacetBoxSet* boxes, CandidateList* list, const int* indices,
                        int count, const ToolShape* tool, const Vec3d* position) {
  list->complete = 1;
  list->count = 0;
  int lastPos = -1;
  int lastIndex = list->lastIndex;
  const int n = collectCandidates(boxes, list->entries, list->capacity, indices, count, tool,
                                  position, &lastPos, &lastIndex);
  list->lastPosition = lastPos;
  list->lastIndex = lastIndex;
  if (n < 0) {
    list->complete = 0;
    list->count = list->capacity;
    return -1;
  }
  list->count = n;
  std::sort(list->entries, list->entries + n, [](const CandidateEntry& a, const CandidateEntry& b) {
    return CandidateAfter()(b, a);
  });
  return n;
}

// ---- Walks -----------------------------------------------------------------------

int contactScanFacets(const ContactContext* ctx, const FacetBoxSet* boxes, Vec3d* position,
                      double startZ, const ToolShape* tool, const int* indices, int count,
                      Vec3d* contact, int* kind) {
  if (ctx->facets == nullptr) count = 0;
  return scanAll<true>(ctx, boxes, position, startZ, tool, indices, count, contact, kind);
}

int contactScanTriangles(const ContactContext* ctx, const FacetBoxSet* boxes, Vec3d* position,
                         double startZ, const ToolShape* tool, const int* indices, int count,
                         Vec3d* contact, int* kind) {
  if (ctx->triangles == nullptr) count = 0;
  return scanAll<false>(ctx, boxes, position, startZ, tool, indices, count, contact, kind);
}

int contactScanCandidates(const ContactContext* ctx, const CandidateList* list, Vec3d* position,
                          double startZ, const ToolShape* tool, Vec3d* contact, int* kind) {
  return scanList<true>(ctx, list, position, startZ, tool, contact, kind);
}

int contactScanTriCandidates(const ContactContext* ctx, const CandidateList* list, Vec3d* position,
                             double startZ, const ToolShape* tool, Vec3d* contact, int* kind) {
  return scanList<false>(ctx, list, position, startZ, tool, contact, kind);
}

void contactOffsetModelStart(const ContactContext* ctx, Vec3d* position,
                             const OffsetModel* offsetModel, double startZ) {
  if (offsetModel == nullptr || offsetModel->offsetCopy == nullptr) return;
  const ModelRec* m = offsetModel->offsetCopy;
  if (m->facets == nullptr || m->maxCorners == nullptr || m->minCorners == nullptr) return;
  ToolShape point{};
  if (m->tool != nullptr) point = *m->tool;
  point.type = kToolFlat;
  point.radius = 0.0;
  point.cornerRadius = 0.0;
  const int* indices = nullptr;
  int count = m->facetCount;
  if (m->grid != nullptr) modelGridCellItems(m->grid, position->x, position->y, &indices, &count);
  const Vec3d start{position->x, position->y, startZ};
  Vec3d contact;
  int kind = 0;
  for (int k = 0; k < count; ++k) {
    const int i = indices != nullptr ? indices[k] : k;
    const Vec3d& mx = m->maxCorners[i];
    const Vec3d& mn = m->minCorners[i];
    if (position->z > mx.z) break;
    if (position->x < mn.x || position->x > mx.x || position->y < mn.y || position->y > mx.y) {
      continue;
    }
    Vec3d scratch[4];
    contactFacetShape(ctx, facetVertices(m->facets, m->minCorners, m->maxCorners, i, scratch),
                      &start, &point, &position->z, &contact, &kind);
  }
}

// ---- Engines ---------------------------------------------------------------------

namespace {

// True when the full walk of a ball may be led by the grid's order of the
// cell (scanBallFullOrdered).
bool orderedBallWalkApplies(const ContactContext* ctx, const FacetBoxSet* boxes,
                            const ToolShape* tool, const int* indices, const CellOrder* cell) {
  return cell != nullptr && cell->items != nullptr && indices != nullptr &&
         tool->type == kToolBall && !ctx->taperOn && boxes->minCorners != nullptr &&
         boxes->maxCorners != nullptr;
}

// The engines, with the grid's order of the cell (or null).
int dropOnFacetSet(ContactContext* ctx, Vec3d* position, double startZ, const ToolShape* tool,
                   const int* indices, int count, const CellOrder* cell, Vec3d* contact,
                   int* kind) {
  FacetBoxSet boxes;
  contactBoxSetInit(&boxes, ctx->minCorners, ctx->maxCorners, ctx->diagMin, ctx->diagMax);
  if (cell != nullptr) {
    boxes.planes = cell->planes;
    boxes.trianglePlanes = cell->trianglePlanes;
    boxes.levelShapes = cell->levelShapes;
    boxes.flatTriangles = cell->flatTriangles;
  }
  if (indices == nullptr) count = ctx->facetCount;
  if (ctx->facets == nullptr) count = 0;
  *kind = 0;
  refreshCone(ctx, tool);
  if (ctx->offsetModel != nullptr && tool->type == kToolBall) {
    contactOffsetModelStart(ctx, position, ctx->offsetModel, startZ);
    return contactScanFacets(ctx, &boxes, position, startZ, tool, indices, count, contact, kind);
  }
  if (candidateWalkApplies(ctx, tool)) {
    const int r = scanCandidatesLazy<true>(ctx, &boxes, position, startZ, tool, indices, count,
                                           cell, contact, kind);
    if (r != -3) return r;
  }
  // The full walk of a torus makes the planes the grid holds for its items
  // where it holds none (a job's grid): on a cell, not on other lists.
  if (ctx->facets != nullptr && tool->type == kToolTorus &&
      (cell != nullptr || boxes.planes != nullptr)) {
    const int r = torusFullWalkLazily<true>(ctx, &boxes, position, startZ, tool, indices, count,
                                            contact, kind);
    if (r != -3) return r;
  }
  if (ctx->facets != nullptr && orderedBallWalkApplies(ctx, &boxes, tool, indices, cell)) {
    return scanBallFullOrdered<true>(ctx, &boxes, position, startZ, tool, indices, count, cell,
                                     contact, kind);
  }
  return contactScanFacets(ctx, &boxes, position, startZ, tool, indices, count, contact, kind);
}

int dropOnTriangleSet(ContactContext* ctx, Vec3d* position, double startZ, const ToolShape* tool,
                      const int* indices, int count, const CellOrder* cell, Vec3d* contact,
                      int* kind) {
  FacetBoxSet boxes;
  contactBoxSetInit(&boxes, ctx->minCorners, ctx->maxCorners, nullptr, nullptr);
  if (cell != nullptr) {
    boxes.planes = cell->planes;
    boxes.trianglePlanes = cell->trianglePlanes;
    boxes.levelShapes = cell->levelShapes;
    boxes.flatTriangles = cell->flatTriangles;
  }
  if (ctx->triangles == nullptr) {
    count = 0;
  } else if (indices == nullptr) {
    count = ctx->triangles->count;
  }
  *kind = 0;
  refreshCone(ctx, tool);
  if (candidateWalkApplies(ctx, tool) && count > 0) {
    const int r = scanCandidatesLazy<false>(ctx, &boxes, position, startZ, tool, indices, count,
                                            cell, contact, kind);
    if (r != -3) return r;
  }
  if (ctx->triangles != nullptr && count > 0 && tool->type == kToolTorus &&
      (cell != nullptr || boxes.planes != nullptr)) {
    const int r = torusFullWalkLazily<false>(ctx, &boxes, position, startZ, tool, indices, count,
                                             contact, kind);
    if (r != -3) return r;
  }
  if (ctx->triangles != nullptr && count > 0 &&
      orderedBallWalkApplies(ctx, &boxes, tool, indices, cell)) {
    return scanBallFullOrdered<false>(ctx, &boxes, position, startZ, tool, indices, count, cell,
                                      contact, kind);
  }
  return contactScanTriangles(ctx, &boxes, position, startZ, tool, indices, count, contact, kind);
}

}  // namespace

int contactDropOnFacetSet(ContactContext* ctx, Vec3d* position, double startZ,
                          const ToolShape* tool, const int* indices, int count, Vec3d* contact,
                          int* kind) {
  return dropOnFacetSet(ctx, position, startZ, tool, indices, count, nullptr, contact, kind);
}

int contactDropOnTriangleSet(ContactContext* ctx, Vec3d* position, double startZ,
                             const ToolShape* tool, const int* indices, int count, Vec3d* contact,
                             int* kind) {
  return dropOnTriangleSet(ctx, position, startZ, tool, indices, count, nullptr, contact, kind);
}

// ---- Wrappers and point entries -----------------------------------------------------

namespace {

// Sets *field to value unless it holds it already.  A context mostly drops
// on one selection after another, and the engine reads these fields back at
// once, pairwise: a load that spans two fresh stores waits until they have
// reached the cache.
template <class T>
inline void assignIfChanged(T* field, T value) {
  if (*field != value) *field = value;
}

// The wrappers' selection: the surfaces with their corners, no 45-degree
// extents.
void selectSurfaces(ContactContext* ctx, Vec3d* minCorners, Vec3d* maxCorners,
                    CandidateList* candidates, FacetArray facets, int facetCount,
                    TriList* triangles) {
  assignIfChanged(&ctx->maxCorners, maxCorners);
  assignIfChanged(&ctx->minCorners, minCorners);
  assignIfChanged(&ctx->candidates, candidates);
  assignIfChanged(&ctx->facets, facets);
  assignIfChanged(&ctx->facetCount, facetCount);
  assignIfChanged(&ctx->triangles, triangles);
  assignIfChanged(&ctx->diagMin, static_cast<double*>(nullptr));
  assignIfChanged(&ctx->diagMax, static_cast<double*>(nullptr));
}

}  // namespace

namespace {

// True when the surfaces near a drop point may stand in for the grid's cell
// (modelGridNearItems): the plain shapes without the cone, whose walks pass
// over a surface by its plan box at the tool's radius, and no 45-degree
// extents, by which the count of the reach would differ.
bool nearItemsApply(const ContactContext* ctx, const ToolShape* tool) {
  return (tool->type == kToolBall || tool->type == kToolFlat || tool->type == kToolTorus) &&
         !ctx->taperOn && ctx->diagMin == nullptr && ctx->diagMax == nullptr &&
         std::isfinite(tool->radius * tool->radius) &&
         std::isfinite(tool->cornerRadius * tool->cornerRadius);
}

// Per-thread scratch of the surfaces near a drop point, and whether the
// thread's last torus drop on a crowded cell reached more surfaces than a
// list holds.
struct NearScratch {
  std::vector<uint64_t> marks;
  std::vector<int32_t> items;
  bool torusOverflowed = false;
};

NearScratch& nearScratch() {
  thread_local NearScratch scratch;
  return scratch;
}

// What dropOnNearSurfaces returns when the grid cannot gather the surfaces
// near the position (the caller walks the cell).
constexpr int kNotGathered = -100;

// The drop of the model's engine on the thread's gathered surfaces near the
// position, with what the grid holds for the cell (cell), the number the
// tool reaches (or a bound on the same side of a list's size) and the
// floor the gather took.
int dropOnNearList(ContactContext* ctx, const ModelRec* model, const ToolShape* tool,
                   Vec3d* position, double startZ, const CellOrder& cell, int reach, double floor,
                   Vec3d* contact, int* kind) {
  const std::vector<int32_t>& near = nearScratch().items;
  CellOrder nearCell{nullptr,          nullptr, reach,   reach,   cell.planes, cell.trianglePlanes,
                     cell.levelShapes, nullptr, nullptr, nullptr, floor};
  const int count = static_cast<int>(near.size());
  // No list at all means every surface to the engines: an empty gather (a
  // point off the model) passes an empty list, never the null data() of a
  // list this thread has not filled yet.
  static const int kNoSurface = 0;
  const int* items = count > 0 ? near.data() : &kNoSurface;
  return model->kind == kModelKindFacets
             ? dropOnFacetSet(ctx, position, startZ, tool, items, count, &nearCell, contact, kind)
             : dropOnTriangleSet(ctx, position, startZ, tool, items, count, &nearCell, contact,
                                 kind);
}

// candidateWalkFloor on the model's kind of surface.
double walkFloorOf(const ContactContext* ctx, const ModelRec* model, const FacetBoxSet* boxes,
                   const Vec3d* position, double startZ, const ToolShape* tool, const int* items,
                   int count, Vec2d* aim) {
  return model->kind == kModelKindFacets
             ? candidateWalkFloor<true>(ctx, boxes, position, startZ, tool, items, count, aim)
             : candidateWalkFloor<false>(ctx, boxes, position, startZ, tool, items, count, aim);
}

// A floor for the walks of a drop on the surfaces near the position: the
// highest contact of the surfaces under the axis, of those under the point
// at which the tool would touch the plane of the highest of them, and of the
// surface that decided the thread's last drop (candidateWalkFloor), minus
// infinity where there is none.
double floorUnderAxis(ContactContext* ctx, const ModelRec* model, const ToolShape* tool,
                      const Vec3d* position, double startZ) {
  NearScratch& near = nearScratch();
  FacetBoxSet boxes;
  contactBoxSetInit(&boxes, model->minCorners, model->maxCorners, nullptr, nullptr);
  const auto floorUnder = [&](double x, double y, Vec2d* aim) {
    int reach = 0;
    if (!modelGridNearItems(model->grid, model->minCorners, model->maxCorners, x, y, 0.0, nullptr,
                            -HUGE_VAL, kContactCandidateCapacity, &near.marks, &near.items,
                            &reach)) {
      return -HUGE_VAL;
    }
    return walkFloorOf(ctx, model, &boxes, position, startZ, tool, near.items.data(),
                       static_cast<int>(near.items.size()), aim);
  };
  Vec2d aim{position->x, position->y};
  double floor = floorUnder(position->x, position->y, &aim);
  if (aim.x != position->x || aim.y != position->y) {
    floor = std::max(floor, floorUnder(aim.x, aim.y, nullptr));
  }
  // The surface that decided this thread's last drop: along a path the tool
  // mostly touches it, or one beside it, again; where it rests on walls
  // away from the axis, far above the surfaces under it.
  const void* walked = nullptr;
  const int last = contactWalkLastSurface(&walked);
  const void* surfaces =
      model->kind == kModelKindFacets ? walkSurfaces<true>(ctx) : walkSurfaces<false>(ctx);
  if (last >= 0 && walked != nullptr && walked == surfaces) {
    floor =
        std::max(floor, walkFloorOf(ctx, model, &boxes, position, startZ, tool, &last, 1, nullptr));
  }
  return floor;
}

// The drop of a flat tool on the surfaces near the position: its walk goes
// by descending top and ends at the first surface below its height, so
// only the surfaces whose top reaches a floor found beforehand are
// gathered (modelGridNearItemsAbove), however many more the tool reaches.
// The floor is the contact of the highest surface that lies wholly within
// the tool's radius, which is that surface's top: on a dense mesh mostly a
// hair below the height the walk ends at.  Where no surface lies so, it is
// that of floorUnderAxis.
int dropFlatOnNearSurfaces(ContactContext* ctx, const ModelRec* model, const ToolShape* tool,
                           Vec3d* position, double startZ, const CellOrder& cell, Vec3d* contact,
                           int* kind) {
  const ModelGrid* grid = model->grid;
  const int highest = modelGridHighestWithin(grid, position->x, position->y, tool->radius);
  double floor;
  if (highest >= 0) {
    FacetBoxSet boxes;
    contactBoxSetInit(&boxes, model->minCorners, model->maxCorners, nullptr, nullptr);
    floor = walkFloorOf(ctx, model, &boxes, position, startZ, tool, &highest, 1, nullptr);
  } else {
    floor = floorUnderAxis(ctx, model, tool, position, startZ);
  }
  NearScratch& near = nearScratch();
  if (!modelGridNearItemsAbove(grid, model->minCorners, model->maxCorners, position->x, position->y,
                               tool->radius, floor, &near.marks, &near.items)) {
    return kNotGathered;
  }
  // The list's length stands in for the reach: a walk that finds it longer
  // than a list holds walks it in full, to the same end.
  const int count = static_cast<int>(near.items.size());
  return dropOnNearList(ctx, model, tool, position, startZ, cell, count, floor, contact, kind);
}

// The drop of dropOnModelCell on the surfaces near the position, gathered
// from the grid's bins (modelGridNearItems) in place of its crowded cell:
// the same walks on fewer surfaces, with the number they reach counted on
// the way (it settles whether the candidate walk has room).  cell: what the
// grid holds for the cell (its planes and level shape flags are passed on).
int dropOnNearSurfaces(ContactContext* ctx, const ModelRec* model, const ToolShape* tool,
                       Vec3d* position, double startZ, const CellOrder& cell, Vec3d* contact,
                       int* kind) {
  const ModelGrid* grid = model->grid;
  const bool facets = model->kind == kModelKindFacets;
  NearScratch& near = nearScratch();
  int reach = 0;
  // A ball or torus walks the candidates by their bounds and ends at its
  // highest contact: the surfaces whose bound lies below a contact found
  // beforehand (on the surfaces under the axis) never count, and most of
  // them are left out.  A full walk (more than a list reached, or no
  // candidate walk) needs them all.  (A flat tool gathers its own way:
  // dropFlatOnNearSurfaces.)
  const bool byBounds =
      candidateWalkApplies(ctx, tool) && !(ctx->offsetModel != nullptr && tool->type == kToolBall);
  // A torus that reaches more surfaces than a list holds walks them all,
  // whatever the floor: the gather records that for the thread's next torus
  // drop, which then walks its cell (dropOnModelCell).
  const bool torus = tool->type == kToolTorus;
  const double floor = byBounds ? floorUnderAxis(ctx, model, tool, position, startZ) : -HUGE_VAL;
  // The reach only settles whether a list has room, so the grid may give a
  // bound on the same side of the list's size in place of the count.
  const auto gather = [&](double below) {
    return modelGridNearItems(grid, model->minCorners, model->maxCorners, position->x, position->y,
                              tool->radius, tool, below, kContactCandidateCapacity, &near.marks,
                              &near.items, &reach);
  };
  bool gathered = gather(floor);
  if (gathered && torus) near.torusOverflowed = reach > kContactCandidateCapacity;
  if (gathered && floor > -HUGE_VAL && reach > kContactCandidateCapacity) {
    // The full walk of a ball ends as its highest contact's first surface
    // does when that is a face within range: the surfaces left out cannot
    // reach it.  Else the surfaces whose face case may hold at the position
    // (the grid's face bins) tell whether a raise before it was a face, or,
    // where they cannot, the walk in index order up to that surface does, on
    // every surface the box test passes.
    if (tool->type == kToolBall) {
      FacetBoxSet boxes;
      contactBoxSetInit(&boxes, model->minCorners, model->maxCorners, nullptr, nullptr);
      *kind = 0;
      const int nearCount = static_cast<int>(near.items.size());
      BallWinner won;
      int foundCount = 0;
      int r =
          facets
              ? scanBallFullByWinner<true>(ctx, &boxes, position, startZ, tool, near.items.data(),
                                           nearCount, floor, contact, kind, &won, &foundCount)
              : scanBallFullByWinner<false>(ctx, &boxes, position, startZ, tool, near.items.data(),
                                            nearCount, floor, contact, kind, &won, &foundCount);
      if (r != -3) return r;
      // The walks below end at the winner's surface: without one (no
      // surface rose above the floor) the near surfaces are walked in full.
      const bool surfaces =
          won.index >= 0 && (facets ? ctx->facets != nullptr : ctx->triangles != nullptr);
      const BallFaceBins* faceBins = grid->faceBins;
      if (surfaces && faceBins != nullptr && tool->radius == faceBins->radius &&
          ballFaceBinsNear(faceBins, position->x, position->y, won.index, &near.items)) {
        boxes.trianglePlanes = cell.trianglePlanes;
        const int* items = near.items.data();
        const int count = static_cast<int>(near.items.size());
        const CandidateEntry* found = foundScratch().data();
        r = facets ? ballFullWalkByFaceCandidates<true>(ctx, &boxes, position, startZ, tool, items,
                                                        count, won, floor, found, foundCount,
                                                        contact, kind)
                   : ballFullWalkByFaceCandidates<false>(ctx, &boxes, position, startZ, tool, items,
                                                         count, won, floor, found, foundCount,
                                                         contact, kind);
        if (r != -3) return r;
      }
      if (surfaces &&
          modelGridNearItemsUpTo(grid, model->minCorners, model->maxCorners, position->x,
                                 position->y, tool->radius, won.index, &near.marks, &near.items)) {
        // The boxes of the walks over the cell, with the grid's planes.
        boxes.planes = cell.planes;
        boxes.trianglePlanes = cell.trianglePlanes;
        boxes.levelShapes = cell.levelShapes;
        const int* items = near.items.data();
        const int count = static_cast<int>(near.items.size());
        const CandidateEntry* found = foundScratch().data();
        r = facets ? ballFullWalkByWinner<true>(ctx, &boxes, position, startZ, tool, items, count,
                                                won, found, foundCount, contact, kind)
                   : ballFullWalkByWinner<false>(ctx, &boxes, position, startZ, tool, items, count,
                                                 won, found, foundCount, contact, kind);
        if (r != -3) return r;
      }
    }
    gathered = gather(-HUGE_VAL);
  }
  if (!gathered) return kNotGathered;
  return dropOnNearList(ctx, model, tool, position, startZ, cell, reach, floor, contact, kind);
}

// The drop of the engine of the model's kind over the model grid's cell of
// the position (indices/count), with what the grid holds for that cell: its
// order for the tool (when it has one), the planes of the items, and the
// grid itself for its bins.  ctx's selection is the model's.
int dropOnModelCell(ContactContext* ctx, const ModelRec* model, const ToolShape* tool,
                    Vec3d* position, double startZ, const int* indices, int count, Vec3d* contact,
                    int* kind) {
  const ModelGrid* grid = model->grid;
  // The grid's key order of the same cell, when it was made for this tool.
  const float* keys = nullptr;
  int orderCount = 0;
  const int32_t* order = modelGridOrderAt(grid, position->x, position->y, tool, &keys, &orderCount);
  const bool ordered = order != nullptr && orderCount == count;
  CellOrder cell{ordered ? order : nullptr,
                 ordered ? keys : nullptr,
                 -1,
                 -1,
                 grid != nullptr ? grid->planes : nullptr,
                 grid != nullptr ? grid->trianglePlanes : nullptr,
                 grid != nullptr ? grid->levelShapes : nullptr,
                 ordered && grid->orderSlotMarks != nullptr
                     ? grid->orderSlotMarks + (order - grid->orderItems)
                     : nullptr,
                 ordered ? grid->flatTriangles : nullptr,
                 grid};
  if (ordered &&
      !modelGridOrderReach(grid, position->x, position->y, tool, &cell.sure, &cell.maybe)) {
    cell.sure = -1;
    cell.maybe = -1;
  }
  const bool bins = grid != nullptr && grid->bins != nullptr;
  if (bins && !ordered && count > kContactCandidateCapacity && nearItemsApply(ctx, tool)) {
    // The cell lists more surfaces than a list holds: on a dense mesh, most
    // of them lie beyond the tool's reach.  A torus that reaches more than a
    // list of them walks them all, which its full walk does on the cell by
    // descending top, stopping early, with no need to gather them: where
    // the thread's last torus drop reached that many, this one, most likely
    // its neighbour, counts its reach first.
    bool walkCell = false;
    NearScratch& near = nearScratch();
    if (tool->type == kToolTorus && near.torusOverflowed) {
      const int reach = modelGridCellReach(grid, model->minCorners, model->maxCorners, position->x,
                                           position->y, tool->radius, kContactCandidateCapacity);
      walkCell = reach > kContactCandidateCapacity;
      if (walkCell) {
        cell.sure = reach;
        cell.maybe = reach;
      } else {
        near.torusOverflowed = false;
      }
    }
    if (!walkCell) {
      const int r =
          tool->type == kToolFlat
              ? dropFlatOnNearSurfaces(ctx, model, tool, position, startZ, cell, contact, kind)
              : dropOnNearSurfaces(ctx, model, tool, position, startZ, cell, contact, kind);
      if (r != kNotGathered) return r;
    }
  }
  const CellOrder* cellOrder = ordered || cell.planes != nullptr || bins ? &cell : nullptr;
  if (model->kind == kModelKindFacets) {
    return dropOnFacetSet(ctx, position, startZ, tool, indices, count, cellOrder, contact, kind);
  }
  return dropOnTriangleSet(ctx, position, startZ, tool, indices, count, cellOrder, contact, kind);
}

}  // namespace

int contactDropOnModelSurface(ContactContext* ctx, const ModelRec* model, const ToolShape* tool,
                              Vec3d* position, Vec3d* contact, int* kind) {
  const int* indices = nullptr;
  int count = 0;
  modelGridCellItems(model->grid, position->x, position->y, &indices, &count);
  selectSurfaces(ctx, model->minCorners, model->maxCorners, model->candidates, model->facets,
                 model->facetCount, model->triangles);
  const double radius = model->tool != nullptr ? model->tool->radius : tool->radius;
  const double startZ = radius + model->boxMax.z + kContactStartLift;
  return dropOnModelCell(ctx, model, tool, position, startZ, indices, count, contact, kind);
}

int contactDropOnModelCell(ContactContext* ctx, const ModelRec* model, const ToolShape* tool,
                           Vec3d* position, double startZ, const int* indices, int count,
                           Vec3d* contact, int* kind) {
  const int* cellItems = nullptr;
  int cellCount = 0;
  modelGridCellItems(model->grid, position->x, position->y, &cellItems, &cellCount);
  const bool facets = model->kind == kModelKindFacets;
  const bool modelSelection =
      ctx->minCorners == model->minCorners && ctx->maxCorners == model->maxCorners &&
      (facets ? ctx->facets == model->facets : ctx->triangles == model->triangles);
  if (model->grid != nullptr && indices != nullptr && indices == cellItems && count == cellCount &&
      modelSelection) {
    return dropOnModelCell(ctx, model, tool, position, startZ, indices, count, contact, kind);
  }
  return facets
             ? contactDropOnFacetSet(ctx, position, startZ, tool, indices, count, contact, kind)
             : contactDropOnTriangleSet(ctx, position, startZ, tool, indices, count, contact, kind);
}

int contactDropOnGroupSurface(ContactContext* ctx, const SurfaceGroup* group, const ToolShape* tool,
                              Vec3d* position, Vec3d* contact, int* kind) {
  const int* indices = nullptr;
  int count = 0;
  modelGridCellItems(group->grid, position->x, position->y, &indices, &count);
  selectSurfaces(ctx, group->minCorners, group->maxCorners, nullptr, group->facets,
                 group->facetCount, group->triangles);
  if (ctx->taperOn) ctx->coneStale = 1;
  const double startZ = group->tool.radius + group->boxMax.z + kContactStartLift;
  if (group->kind == kModelKindFacets) {
    return contactDropOnFacetSet(ctx, position, startZ, tool, indices, count, contact, kind);
  }
  return contactDropOnTriangleSet(ctx, position, startZ, tool, indices, count, contact, kind);
}

namespace {

int dropModelAndGroups(const ModelRec* model, const ToolShape* tool, bool groupTools,
                       Vec3d* position, Vec3d* contact, int* kind) {
  ContactContext ctx;
  contactContextLoad(&ctx);
  int result = contactDropOnModelSurface(&ctx, model, tool, position, contact, kind);
  for (const SurfaceGroup* g = model->groups; g != nullptr; g = g->next) {
    ContactContext gctx;
    contactContextLoad(&gctx);
    Vec3d local{};
    int k = 0;
    const int a =
        contactDropOnGroupSurface(&gctx, g, groupTools ? &g->tool : tool, position, &local, &k);
    if (a > 0 && k > 0) {
      *contact = local;
      result = a;
    }
  }
  return result;
}

}  // namespace

int contactDropAtPoint(const ModelRec* model, Vec3d* position, Vec3d* contact, int* kind) {
  *kind = 0;
  if (model->tool == nullptr) return 0;
  return dropModelAndGroups(model, model->tool, true, position, contact, kind);
}

int contactDropShapeAtPoint(const ModelRec* model, const ToolShape* tool, Vec3d* position,
                            Vec3d* contact, int* kind) {
  return dropModelAndGroups(model, tool, false, position, contact, kind);
}

int contactDropOnGroup(const SurfaceGroup* group, Vec3d* position, Vec3d* contact, int* kind) {
  ContactContext ctx;
  contactContextLoad(&ctx);
  return contactDropOnGroupSurface(&ctx, group, &group->tool, position, contact, kind);
}
