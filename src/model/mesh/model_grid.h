// Bucket grids over the items of a model.
//
// A ModelGrid covers an xy box with rows (along y) x cols (along x) cells.
// Each cell lists, in ascending item index, the items (facets or triangles of
// a model or group) whose xy box grown by the build margin reaches into the
// cell.  Items are sorted by top z, highest first, so every cell list is in
// top-z order; the contact walks rely on that for their early stop.  Any grid
// over the same items and margin gives the same drop heights: a cell holds a
// superset of the items that can touch a tool at a position in it, in the
// same relative order, and the walks test each item's box themselves.
//
// Cell indices are truncated toward zero and clamped into the grid, so a
// point outside the grid maps to the nearest border cell.  A box without
// extent in x or y is one column or one row wide.
//
// Threads: grids are built on the cycle thread before the parallel drops and
// only read during them.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "model/mesh/ball_face_bins.h"
#include "model/mesh/item_bins.h"
#include "model/mesh/model_rec.h"
#include "model/mesh/triangle_plane.h"

// Cells the model grid aims at, and groups built while loading.
inline constexpr int kModelGridCells = 400;
inline constexpr int kModelGridLoadCells = 30;
// Reach count whose crossing within a cell makes the grid count that cell's
// reach per sub-cell, and the sub-cells per side.
inline constexpr int kModelGridReachSplit = 3000;
inline constexpr int kModelGridReachSub = 8;
// Indices a cell of the model grid holds at first (it doubles when full).
inline constexpr int kModelGridCellCapacity = 100;
// Mean cell list above which the 400-cell rule gives way to finer cells on
// dense meshes, and the index entries per item the finer cells may spend.
inline constexpr int kModelGridDenseList = 750;
inline constexpr int kModelGridEntriesPerItem = 10;
// Most cells of a grid with a chosen cell size, in total and per item: a
// finer request gets larger cells.
inline constexpr int kModelGridMaxCells = 1 << 22;
inline constexpr int kModelGridCellsPerItem = 4;

struct GridCell {
  int32_t count;
  int32_t capacity;
  int32_t* items;  // capacity slots, the first count used, ascending
};

// The plane of an item's first triangle (V0 V1 V2) as the height bounds of
// the drop engines use it: the first vertex a, the cross product n of the
// edges V1 - V0 and V2 - V0 (not normalised), the length of its horizontal
// part (hxy) and its whole length (len).  nz is 0 for a triangle too steep
// or too thin to bound, and NaN for an item whose bound and contact need its
// vertices (a facet of two triangles).
struct SurfacePlane {
  double ax, ay, az;
  double nx, ny, nz;
  double hxy, len;
};

// The plane of the triangle a, b, c.  Inline: the grid's planes and the
// bounds an engine computes during a drop come from this one computation,
// so they agree to the bit.
inline SurfacePlane surfacePlaneOf(const Vec3d& a, const Vec3d& b, const Vec3d& c) {
  const double e1x = b.x - a.x, e1y = b.y - a.y, e1z = b.z - a.z;
  const double e2x = c.x - a.x, e2y = c.y - a.y, e2z = c.z - a.z;
  const double nx = e1y * e2z - e1z * e2y;
  const double ny = e1z * e2x - e1x * e2z;
  const double nz = e1x * e2y - e1y * e2x;
  const double nxy2 = nx * nx + ny * ny;
  const double scale = (e1x * e1x + e1y * e1y + e1z * e1z) * (e2x * e2x + e2y * e2y + e2z * e2z);
  SurfacePlane p{a.x, a.y, a.z, nx, ny, nz, std::sqrt(nxy2), std::sqrt(nxy2 + nz * nz)};
  // Slopes beyond about 84 degrees and slivers give no bound.
  if (!(nz * nz > 0.01 * (nxy2 + nz * nz)) || !(nz * nz > 1e-12 * scale)) p.nz = 0.0;
  return p;
}

struct ModelGrid {
  int32_t rows;
  int32_t cols;
  double minX, minY, maxX, maxY;  // the xy box the grid covers
  double cellHeight;              // extent of a row along y (0: one row)
  double cellWidth;               // extent of a column along x (0: one column)
  GridCell** cells;               // rows arrays of cols cells
  int32_t* pool;                  // when set, every cell's items lie in this one block (fixed size)
  // Optional order of every cell's items by a tool's height bound (pool
  // grids only, see modelGridOrderForTool): parallel to pool, null without.
  int32_t* orderItems;
  float* orderKeys;
  // Per cell (row-major, two entries each): how many items a drop anywhere
  // in the cell's rectangle surely reaches, and how many it may reach (see
  // modelGridOrderReach).  Made with the order.
  int32_t* orderReach;
  // Cells whose reach counts straddle kModelGridReachSplit also count per
  // sub-cell (kModelGridReachSub x kModelGridReachSub per cell, row-major,
  // two entries each): per cell the offset of its block in orderSubReach, or
  // -1 without one.
  int32_t* orderSubIndex;
  int32_t* orderSubReach;
  // Optional planes of the items (see modelGridPlanes), one per item index:
  // for the height bounds and for the contact cases of the first triangle.
  SurfacePlane* planes;
  TrianglePlane* trianglePlanes;
  // With the planes, per item: 1 for one triangle that lies level (its
  // vertices at one z) and is well shaped (levelShapeGood), else 0.
  uint8_t* levelShapes;
  // With an order for a flat tool and the level shape flags, per slot of the
  // order: its marks (kGridSlotLevelClear, kGridSlotSameTop; see
  // modelGridLevelSlots), null without.
  uint8_t* orderSlotMarks;
  // With an order for a flat tool and the planes, per item: its box and
  // first triangle as that tool's walk and contact test read them (see
  // modelGridFlatTriangles), null without.
  FlatToolTriangle* flatTriangles;
  // The margin the items' boxes were grown by (modelGridFill,
  // modelGridBuild).
  double margin;
  // The items binned for counting the reach of a drop (see item_bins.h), on
  // grids of the 400-cell rule (modelBuildGrids) with a cell that lists more
  // than kModelGridReachSplit items; null without.
  ItemBins* bins;
  // With the bins, on a model's own grid whose tool is a plain ball: its
  // items binned by where that ball finds their face case (see
  // ball_face_bins.h); null without.
  BallFaceBins* faceBins;
  int16_t orderToolType;
  double orderRadius;
  double orderCornerRadius;
};

// A rows x cols grid whose cells have room for capacity indices each (0: the
// first append allocates).  Null when rows or cols is not positive or on
// allocation failure.  The box and cell sizes are set by modelGridFill.
ModelGrid* modelGridNew(int rows, int cols, int capacity);

// Frees the cells, rows and the grid.  Null allowed.
void modelGridFree(ModelGrid* grid);

// The cell of (x, y): row (y - minY) / cellHeight and column (x - minX) /
// cellWidth, truncated toward zero and clamped into the grid.  Null only for a
// null grid.
GridCell* modelGridCellAt(const ModelGrid* grid, double x, double y);

// The items of the cell of (x, y) as an index list for the drop engines:
// *indices/*count.  An empty cell gives an empty, non-null list (never "walk
// all"); a null grid gives null and 0.
void modelGridCellItems(const ModelGrid* grid, double x, double y, const int** indices, int* count);

// Sets the grid's box from boxMin/boxMax and its cell sizes from rows and
// cols, then appends each item i of count, in ascending order, to every cell
// its corner box grown by margin reaches (row by row).  1, or -1 when a cell
// cannot grow (the grid then holds part of the items) or the grid has fixed
// cells (built by modelGridBuild).
int modelGridFill(ModelGrid* grid, int count, const Vec3d* boxMin, const Vec3d* boxMax,
                  const Vec3d* minCorners, const Vec3d* maxCorners, double margin);

// Rows and columns that the model grid gives a box of extent dx x dy for
// about cells cells: e = (dx + 1) / (dy + 1), rows = floor(sqrt(cells / e)) +
// 1, cols = floor(rows e) + 1 (each at least 1, and bounded for absurd boxes).
void modelGridDimsForCells(double dx, double dy, int cells, int* rows, int* cols);

// Rows and columns of the model grid for count items with the given corners,
// grown by margin, over a box of extent dx x dy: those of the 400-cell rule
// (modelGridDimsForCells with kModelGridCells), or, where the items crowd so
// that a cell would list more than kModelGridDenseList of them on average
// (their mean extents taken as spread evenly over the box), square cells of a
// side s at which the mean list is about that many, but no smaller than lets
// the items' entries stay within kModelGridEntriesPerItem per item, and never
// coarser than the rule's.  True when the cells are finer than the rule's.
// Boxes without area, items without a finite mean extent and a negative or
// non-finite margin keep the rule.
bool modelGridDimsForDensity(double dx, double dy, int count, const Vec3d* minCorners,
                             const Vec3d* maxCorners, double margin, int* rows, int* cols);

// Rows and columns for cells of about cellSize: floor(extent / cellSize) + 1
// each, with the cell size raised until the grid has at most
// max(kModelGridCells, kModelGridCellsPerItem x itemCount) and at most
// kModelGridMaxCells cells.
void modelGridDimsForCellSize(double dx, double dy, double cellSize, int itemCount, int* rows,
                              int* cols);

// Items per thread of a parallel grid build: the team is sized by them.  An
// item costs some 30 ns a pass, and each pass ends at a barrier: a thread's
// share is about a millisecond, well above the runtime's spin there.
inline constexpr long long kGridItemsPerThread = 1 << 15;

// A filled rows x cols grid over count items in one block of exact size, for
// grids too fine for per-cell growth.  Same contents as modelGridNew plus
// modelGridFill, for any team; each thread of the team gets at least
// itemsPerThread items (see parallelTeam).  Null on allocation failure.
ModelGrid* modelGridBuild(int rows, int cols, int count, const Vec3d* boxMin, const Vec3d* boxMax,
                          const Vec3d* minCorners, const Vec3d* maxCorners, double margin,
                          long long itemsPerThread = kGridItemsPerThread);

// Orders the items of every cell of a pool grid (made by modelGridBuild over
// the same corners) for a plain ball, torus or flat tool: per cell, descending
// by a key that is at least the height bound the tool can reach on the item
// from any point of the cell's rectangle (the item's max z plus what the tool
// adds at the plan distance from the rectangle to the item's box; minus
// infinity when that distance exceeds the radius, plus infinity for a max z
// that is not a number).  A candidate walk can then stop as soon as the next
// key lies below the height reached.  For a flat tool the items whose key is
// not minus infinity keep their order in the cell instead (its walk follows
// the items' order) and the others follow.  Replaces an earlier order.  1
// when ordered, 0 when the grid or tool does not apply (no pool, a tapered
// tool, another type), -1 when memory runs out (the grid then has no order).
int modelGridOrderForTool(ModelGrid* grid, const Vec3d* minCorners, const Vec3d* maxCorners,
                          const ToolShape* tool);

// The ordered items of the cell of (x, y), their keys in *keys and their
// number in *count, when the grid holds an order for exactly this tool's
// type, radius and corner radius and (x, y) lies in the cell's rectangle
// (points outside the grid's box do not).  Null otherwise.
const int32_t* modelGridOrderAt(const ModelGrid* grid, double x, double y, const ToolShape* tool,
                                const float** keys, int* count);

// Bounds of the number of items of the cell of (x, y) whose box lies within
// the tool's radius of (x, y) in plan (by the test of the drop engines:
// neither x, y nor the plan distance beyond the radius, max z a number):
// *sure of them are reachable from every point of the cell's rectangle, at
// most *maybe from any.  In a cell whose bounds straddle
// kModelGridReachSplit, the bounds are those of the sub-cell's rectangle
// that holds (x, y).  False under the conditions in which modelGridOrderAt
// gives null.
bool modelGridOrderReach(const ModelGrid* grid, double x, double y, const ToolShape* tool,
                         int* sure, int* maybe);

// The number of items of the cell of (x, y) whose box lies within radius of
// (x, y) in plan, by the drop engines' test: neither x nor y of the box
// farther than radius (x - radius > max x and the like), the plan distance
// at most radius (its square at most radius^2), and max z a number.  Counted
// by the grid's bins (see ItemBins): the bins wholly within reach by their
// offsets, the items of the bins about the circle (and those kept apart) one
// by one, each counted only when the cell lists it.  The count stops once it
// exceeds limit (the result is then some number above limit).  -1 when the grid has no bins, or
// radius is negative, not finite, or beyond the grid's margin.  The corners are those the grid was
// built over.
int modelGridCellReach(const ModelGrid* grid, const Vec3d* minCorners, const Vec3d* maxCorners,
                       double x, double y, double radius, int limit);

// The items near (x, y) for a drop there, gathered from the grid's bins
// (see ItemBins) instead of read from the cell of (x, y), which on a dense
// mesh lists several times more: every item whose plan box lies within
// radius of (x, y) in x and in y (the box test of the drop engines: neither
// x - radius > max x, y - radius > max y, min x > x + radius nor min y > y +
// radius), in ascending order, in *items (resized to their number), and in
// *reach how many of them also lie within radius in plan with a max z that
// is a number (the count of modelGridCellReach).  The cell lists every such
// item (the margin is at least the radius), so a walk of the drop engines
// over the list, which passes over the items outside the box test, ends as
// its walk over the cell.
//
// With a tool whose order applies (see modelGridOrderForTool) and a floor
// above minus infinity, *items leaves out items whose height bound for that
// tool at (x, y) surely lies below the floor (*reach still counts them):
// for a walk that never tests such an item.
//
// With a limit of 0 or more, *reach need only fall on the same side of the
// limit as that count: it is the count, or, where the bins' offsets alone
// show the count above the limit or at most it, a bound on that side (the
// items about the circle are then not counted).  A negative limit asks for
// the count.
//
// marks: scratch of a bit per item (and one per 64 of them), all clear on
// entry and again on return (per thread).  False, with *items and *reach
// untouched, when the grid has no bins, x or y is not finite, or radius is
// negative, not finite or beyond the grid's margin.  The corners are those
// the grid was built over.
bool modelGridNearItems(const ModelGrid* grid, const Vec3d* minCorners, const Vec3d* maxCorners,
                        double x, double y, double radius, const ToolShape* tool, double floor,
                        int limit, std::vector<uint64_t>* marks, std::vector<int32_t>* items,
                        int* reach);

// The items near (x, y) of modelGridNearItems without a floor whose index is
// at most last: every item whose plan box passes the box test of the drop
// engines at radius, in ascending order, in *items (resized to their
// number).  For a walk that ends at item last.  marks as for
// modelGridNearItems.  False, with *items untouched, where modelGridNearItems
// is, and when last is negative.
bool modelGridNearItemsUpTo(const ModelGrid* grid, const Vec3d* minCorners, const Vec3d* maxCorners,
                            double x, double y, double radius, int last,
                            std::vector<uint64_t>* marks, std::vector<int32_t>* items);

// The first item of the bin with the highest top among the bins whose
// items all lie within radius of (x, y) in plan, as the bins' blocks tell
// (a block is taken whole or not at all); -1 when there is none, or where
// modelGridNearItems returns false.  On a model stored by descending top it
// is the highest of those items: its contact with a flat tool at (x, y) is
// its top, a floor for the drop there.
int modelGridHighestWithin(const ModelGrid* grid, double x, double y, double radius);

// The items near (x, y) of a flat tool's drop whose top reaches floor: a
// list in ascending order, in *items, that holds every item whose plan box
// lies within radius of the point and whose max z is not below the floor
// by more than the slack of the order keys (liftBelow), and may hold
// further items near the point.  A flat tool's walk stops at the first
// surface below its height: with a floor at most the height the walk ends
// at, the items left out are those it never tests.  marks as for
// modelGridNearItems.  False, with *items untouched, where modelGridNearItems
// is.
bool modelGridNearItemsAbove(const ModelGrid* grid, const Vec3d* minCorners,
                             const Vec3d* maxCorners, double x, double y, double radius,
                             double floor, std::vector<uint64_t>* marks,
                             std::vector<int32_t>* items);

// Makes the grid's planes of count items (both kinds, of each item's first
// triangle, and the level shape flags): facets when facets is not null, else
// the triangles of tris, with the items' corners.  Replaces earlier planes
// (and drops the slot marks of modelGridLevelSlots).  1 when made, -1 when
// memory runs out (the grid then has none).
int modelGridPlanes(ModelGrid* grid, FacetArray facets, const TriList* tris, int count,
                    const Vec3d* minCorners, const Vec3d* maxCorners);

// Marks of a slot of a flat tool's order.  kGridSlotLevelClear: the item's
// level shape flag is set, its box has one z, and its plan box is cleared
// (levelBoxClearedOver) from the whole rectangle of the cell.
// kGridSlotSameTop: the item's max z equals that of the item in the slot
// before it in the same cell.
inline constexpr uint8_t kGridSlotLevelClear = 1;
inline constexpr uint8_t kGridSlotSameTop = 2;

// Marks the slots of the grid's order (orderSlotMarks) when the order is one
// for a flat tool and the grid holds the level shape flags, made over the
// same corners.  Replaces earlier marks (a new order or new planes drop them).
// 1 when made, 0 when the grid has no such order or flags, -1 when memory
// runs out (the grid then has no marks).
int modelGridLevelSlots(ModelGrid* grid, const Vec3d* minCorners, const Vec3d* maxCorners);

// Makes the grid's records of count items for the flat tool of its order
// (FlatToolTriangle of each item's box and first triangle, from the grid's
// planes): facets when facets is not null, else the triangles of tris, with
// the corners the grid was built over.  Replaces earlier records (a new
// order or new planes drop them).  1 when made, 0 when the grid has no order
// for a flat tool or no planes, -1 when memory runs out (the grid then has
// none).  Grids for other tools never hold them.
int modelGridFlatTriangles(ModelGrid* grid, FacetArray facets, const TriList* tris, int count,
                           const Vec3d* minCorners, const Vec3d* maxCorners);

// The reach of a tool for the grid margin: its radius, plus the radius growth
// of its taper cone when taperOn is set, at least half its shank diameter.
double modelGridToolMargin(const ToolShape* tool);

// The contact settings keep the taper cone of the tool that the grids were
// last built for (toolShapeSetCone).  They sit above the mesh, so they hand
// that function down; the grid builders below call it for a tapered tool.
// Null until then.  Set once, before any grid is built.
using ModelGridConeFn = void (*)(const ToolShape* tool);
void modelGridSetConeHook(ModelGridConeFn hook);

// Builds the grids of the model and of every group with items (each with its
// own tool's margin, box and corners) by the 400-cell rule, with the finer
// cells of modelGridDimsForDensity on dense meshes (then in one block, as
// modelGridBuild makes it), and with bins (ModelGrid::bins) where a cell
// still lists more than kModelGridReachSplit items; each new grid replaces
// the earlier one.  The model's own grid keeps the cells of the rule on a
// dense mesh when they get bins and its tool's drops gather from them (a
// plain ball, flat or torus without a taper, no 45-degree extents): those
// drops never walk a crowded cell, and finer cells would cost several
// entries per item.  A grid
// that cannot be allocated leaves the model or group without one (no
// failure); a fill failure frees that grid, goes on with the rest and makes
// the result -1.  Otherwise 1.  When a tool has a taper, the process-wide
// tool cone is rebuilt from it before its grid; at the end it is rebuilt from
// the model's tool when that has a taper and the model has groups.  Cycle
// thread only.
int modelBuildGrids(ModelRec* model);

// As modelBuildGrids with cells of about cellSize (for instance the tool
// diameter) in place of the 400-cell rule; cellSize <= 0 is the 400-cell
// rule.  Drop heights do not depend on the choice.  Grids with a cell size
// also get the order of their tool (modelGridOrderForTool) when it applies,
// and the model's own grid the planes of its items (modelGridPlanes); what
// cannot be allocated is left out.
int modelBuildGridsSized(ModelRec* model, double cellSize);

// Builds only the model's own grid (groups untouched), by the 400-cell rule
// or, with cellSize > 0, by cells of about cellSize.  Result as
// modelBuildGrids.  For working copies whose group grids belong to another
// model.
int modelBuildOwnGrid(ModelRec* model, double cellSize);

// The grid of a group built while loading: about kModelGridLoadCells cells,
// margin the group tool's radius.  Replaces the group's grid; 1, or -1 when
// filling failed (the group then has none).  A group without items is left
// alone (1).
int surfaceGroupBuildLoadGrid(SurfaceGroup* group);

// ---- Cell geometry -----------------------------------------------------------

// Shared by the grid's build and its reach queries: the cell range of an
// item's grown box, the rectangle of a cell, which tools an order serves, and
// the slots of an order.
namespace model_grid_cells {

// Largest side of a grid from the cell-count rule; bounds boxes with absurd
// or non-finite extents.
inline constexpr double kMaxGridSide = 1 << 16;

// A count from a double: at least 1, at most limit, 1 for NaN.
inline int boundedCount(double v, double limit) {
  if (!(v >= 1.0)) return 1;
  if (v > limit) return static_cast<int>(limit);
  return static_cast<int>(v);
}

// Cell range of an item's grown box.
struct CellRange {
  int r0, r1, c0, c1;
};

inline CellRange itemRange(const ModelGrid* g, const Vec3d& lo, const Vec3d& hi, double margin) {
  return CellRange{itemGridIndex(lo.y - margin, g->minY, g->cellHeight, g->rows),
                   itemGridIndex(hi.y + margin, g->minY, g->cellHeight, g->rows),
                   itemGridIndex(lo.x - margin, g->minX, g->cellWidth, g->cols),
                   itemGridIndex(hi.x + margin, g->minX, g->cellWidth, g->cols)};
}

// The rectangle of cell (r, c).  Both the order keys and the test of a drop
// point use this one computation, so a point it accepts lies in the very
// rectangle the keys were made for.
struct CellRect {
  double x0, x1, y0, y1;
};

inline CellRect cellRectOf(const ModelGrid* g, int r, int c) {
  return {g->minX + c * g->cellWidth, g->minX + (c + 1) * g->cellWidth, g->minY + r * g->cellHeight,
          g->minY + (r + 1) * g->cellHeight};
}

inline bool orderApplies(const ToolShape* tool) {
  if (tool == nullptr || tool->taperOn) return false;
  if (!(tool->radius > 0.0) || !std::isfinite(tool->radius)) return false;
  if (tool->type == kToolBall || tool->type == kToolFlat) return true;
  return tool->type == kToolTorus && tool->cornerRadius >= 0.0 &&
         tool->cornerRadius <= tool->radius;
}

// Relative slack added to a key before it is rounded up to a float.
inline constexpr double kOrderKeySlack = 1e-9;
// Below this ring distance a torus may add its full corner radius.
inline constexpr double kOrderTorusTol = 0.00001;

// The slots of an order of the grid's cells: one per item of a cell (at
// least one in all, so that an empty grid still allocates).
inline std::size_t orderSlots(const ModelGrid* grid) {
  std::size_t total = 0;
  for (int r = 0; r < grid->rows; ++r) {
    for (int c = 0; c < grid->cols; ++c) total += static_cast<std::size_t>(grid->cells[r][c].count);
  }
  return std::max<std::size_t>(total, 1);
}

}  // namespace model_grid_cells
