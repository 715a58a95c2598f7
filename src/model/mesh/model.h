// Machining model: the part surfaces (facets or triangles), their boxes, the
// tool shape that is projected onto them, and further surface groups (clip
// surfaces, walls, surfaces with their own allowance) with their own grown tool.
//
// Ownership: a model made by modelInit and loaded by the loaders owns its
// surfaces, corner arrays, grid and group list; its ToolShape is owned by the
// caller that set it.  A working copy (modelCopy) owns only its ToolShape and
// its group nodes; everything else stays shared with the source model, which
// must outlive it.
//
// Threads: models are built and changed on the cycle's thread only; during the
// parallel drops they are read by every thread and never written.  Every
// thread that needs a different tool works on its own working copy.
#ifndef TESSARO_MODEL_MODEL_H_
#define TESSARO_MODEL_MODEL_H_

#include <algorithm>
#include <cstddef>

#include "model/mesh/model_rec.h"

// Defaults of a freshly initialised model: the sample step of the drops and
// the minimum step (also the model tolerance).
inline constexpr double kModelDefaultMaxStep = 1.0;
inline constexpr double kModelDefaultMinStep = 0.008;

// Sets kind, maxStep = 1.0, minStep = 0.008 and every other field to zero or
// null (the tool too).  Returns model.  model must not be null.
ModelRec* modelInit(ModelRec* model, int kind);

// Working copy: a new record with every field copied, its own ToolShape (null
// when the source has none) and its own copy of every group node in list order.
// Surfaces, boxes, grids, candidates, boundaries and the guide curve stay
// shared.  Null on allocation failure (nothing of the copy remains).  Free with
// modelFreeCopy.
ModelRec* modelCopy(const ModelRec* model);

// Frees a working copy's group nodes, its ToolShape and the record; shared data
// stays.  Null is allowed.
void modelFreeCopy(ModelRec* copy);

// Owner of a working copy: frees it with modelFreeCopy.
struct ModelCopyFree {
  void operator()(ModelRec* copy) const { modelFreeCopy(copy); }
};

// Frees the group nodes (not their surface data) and sets groups to null.
void modelFreeGroups(ModelRec* model);

// Frees the model's own triangles or facets, both corner arrays, the grid and,
// while the diagonal-boxes switch is on, the process-wide diagonal extents;
// then for every group its surfaces, corner arrays and grid and the node
// itself.  Each pointer becomes null and facetCount 0.  The record, its tool,
// boundaries and guide curve are untouched.  Before that the forget hook
// (modelSetForgetHook) takes the model out of whatever still points into it.
// Null is allowed.
void modelFreeSurfaces(ModelRec* model);

// The contact settings (model/contact) keep pointers into the surfaces of
// models.  They sit above the mesh, so they hand down the function that takes
// a model out of them (contactForgetModel); modelFreeSurfaces calls it first.
// Null until then: no settings hold anything to forget.  Set once, before any
// model is freed.
using ModelForgetFn = void (*)(const ModelRec* model);
void modelSetForgetHook(ModelForgetFn forget);

// 1 when neither the model nor any group holds a facet or triangle, else 0.
int modelIsEmpty(const ModelRec* model);

// 1 when the model (not a group) holds items of its own.
int modelHasOwnItems(const ModelRec* model);

// Grows the radius of the model's tool and of every group's tool by delta; a
// radius change is kept only when the result exceeds kModelTol.  A negative
// delta shrinks the shank diameter by 2 x delta (never below 0), also where
// the radius change is refused.  Returns 1 when the model's own radius
// changed, else 0.
int modelGrowTool(ModelRec* model, double delta);

// The same radius change (shank unchanged), then the type of the model's tool
// and of every group's tool is derived again from its radii: ball when
// cornerRadius equals radius, flat when cornerRadius is 0, else torus (each
// within kModelTol).
void modelGrowToolRetype(ModelRec* model, double delta);

// The allowance rule, in place: grows the tool by the allowance a (negative for
// undersize), turning a flat tool with positive allowance into a torus and a
// torus whose corner shrinks to nothing into a flat tool.  tipMode 1 places the
// reference point at the corner centre.  A radius below -kModelTol is reported
// with message 330 and set to 0; the corner radius always ends in [0, radius].
// Tools of other types keep their radii.  Writes a process-wide message: call
// on the cycle's thread.
void toolShapeApplyAllowance(ToolShape* tool, double allowance, int tipMode);

// A new, unlinked group of the given kind and clip mark with an empty box, the
// model's tool passed through the allowance rule, room for n items (a facet
// array for kind 4, a TriList for any other kind) and two corner arrays of n
// entries.  Null on allocation failure.  Free with surfaceGroupFree.
SurfaceGroup* surfaceGroupNew(const ModelRec* model, double allowance, int tipMode, int kind,
                              int clip, int n);

// Frees a group's surfaces, corner arrays, grid and the node.  Null allowed.
void surfaceGroupFree(SurfaceGroup* group);

// Appends group at the end of the model's list (group->next must be null).
void modelAppendGroup(ModelRec* model, SurfaceGroup* group);

// Moves every group of other to the end of the model's list, applies the
// allowance rule to each moved group's tool and marks it clip.  When other has
// surfaces of its own of the model's kind, a group holding a copy of them (its
// tool copied without the allowance) is appended as well and marked clip.
// other keeps its own surfaces and loses its groups.  Returns 0.
int modelMergeGroups(ModelRec* model, ModelRec* other, int tipMode, double allowance);

// Build a group (kind 4 or 3) from a copy of other's facets or triangles: box
// from the vertices, sorted by top z, corner arrays, a grid of about 30 cells
// with the group tool's radius as margin; appended to the model's list with
// clip 0.  1 done, -2 when other has no such items, -1 on allocation failure
// (the model is then unchanged).
int surfaceGroupCopyFacets(ModelRec* model, const ModelRec* other);
int surfaceGroupCopyTris(ModelRec* model, const ModelRec* other);

// Widens boxMin/boxMax by the box of every group that holds items.  A model
// without items of its own takes the groups' box alone (its initial zero box
// is not a box of any surface).
void modelWidenBoxByGroups(ModelRec* model);

// Widens the box lo..hi to take in the point p.  Inline: a load widens
// boxes several times a triangle.
inline void modelBoxWiden(Vec3d* lo, Vec3d* hi, const Vec3d* p) {
  lo->x = std::min(lo->x, p->x);
  lo->y = std::min(lo->y, p->y);
  lo->z = std::min(lo->z, p->z);
  hi->x = std::max(hi->x, p->x);
  hi->y = std::max(hi->y, p->y);
  hi->z = std::max(hi->z, p->z);
}

// Top z of an item: the largest z of its vertices.
double facetTopZ(const Facet* f);
double triTopZ(const Tri* t);

// Comparators for listSort (arguments point to Facet or Tri): 0 when the top z
// values differ by less than kModelTol, 1 when a's is lower, -1 when higher, so
// an ascending sort puts the highest first.  triCompareTopZ has no tolerance.
int facetCompareTopZ(const void* a, const void* b);
int triCompareTopZTol(const void* a, const void* b);
int triCompareTopZ(const void* a, const void* b);

// Sorts items by top z, highest first (deterministic; items whose top z are
// exactly equal keep their order).  False when scratch memory is missing; the
// items are then unchanged.
bool modelSortFacets(Facet* facets, int count);
bool modelSortTris(Tri* tris, int count);

// The order those sorts give to count items whose top heights are keys:
// order[k] is the index of the item that comes k-th.  For a loader that
// places its items in sorted order as it makes them.  False when scratch
// memory is missing.
bool modelTopZOrder(const double* keys, int count, int* order);

// Bytes per item of each of the two scratch blocks of modelTopZOrderIn.
inline constexpr std::size_t kTopZOrderScratchPerItem = 16;

// modelTopZOrder in the caller's scratch: two blocks of count *
// kTopZOrderScratchPerItem bytes each, 8-byte aligned, apart from each other
// and from keys and order, whose contents it leaves undefined.  It cannot
// fail, and a caller that needs that much room next anyway spares the
// system handing out and clearing fresh pages twice.
void modelTopZOrderIn(const double* keys, int count, int* order, void* scratchA, void* scratchB);

// Fills the corner arrays of count items (component-wise min and max of the
// four facet vertices or three triangle vertices).
void modelFacetCorners(const Facet* facets, int count, Vec3d* minCorners, Vec3d* maxCorners);

// The short form of the facet f whose corners are lo and hi into *out: true
// when f is one triangle (its fourth vertex bit for bit its third) and the
// short form gives every value of it back bit for bit, false otherwise (a
// quadrangle, or signed zeros or NaNs that the corners do not tell apart);
// *out is then unchanged.
bool facetTrianglePack(const Facet& f, const Vec3d& lo, const Vec3d& hi, FacetTriangle* out);

// The count facets (full form, with their corners) in the short form, in a
// new block from malloc (at least one record): null when one of them has
// none (see facetTrianglePack) or memory runs out.  The facets are not
// changed.
FacetTriangle* modelPackFacets(const Facet* facets, int count, const Vec3d* minCorners,
                               const Vec3d* maxCorners);

void modelTriCorners(const Tri* tris, int count, Vec3d* minCorners, Vec3d* maxCorners);

// Orients a facet counter-clockwise seen from above: the turn of the first
// corner (P0, P1, P2) decides, or of the next corner while the turn is below
// kModelTol in size; a clockwise facet gets vertices 1 and 3 exchanged.
void facetOrientCcw(Facet* facet);

// Rotates the vertices cyclically so that the highest comes first (the first
// of equal highest z wins); the orientation is kept.
void triTopVertexFirst(Tri* tri);

#endif  // TESSARO_MODEL_MODEL_H_
