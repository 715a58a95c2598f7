#include "model/mesh/model_grid.h"

#include <omp.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>
#include <numbers>
#include <utility>
#include <vector>

#include "base/memory.h"
#include "base/parallel_team.h"
#include "geometry/lists/lists.h"
#include "model/mesh/tool_cone.h"

double* diagMin = nullptr;
double* diagMax = nullptr;

namespace {

int gDiagonalBoxes = 0;
std::atomic<ModelGridConeFn> gConeHook{nullptr};

// The contact settings' cone of the tool that grids are built for.
void setCone(const ToolShape* tool) {
  if (const ModelGridConeFn f = gConeHook.load()) f(tool);
}

// Items from which a grid is built by several threads.
constexpr int kParallelGridMin = 1 << 14;
// Items per thread of the flat tool's records.
constexpr int kFlatTrianglesPerThread = 1 << 14;

// Largest side of a grid from the cell-count rule; bounds boxes with absurd
// or non-finite extents.
constexpr double kMaxGridSide = 1 << 16;

// A count from a double: at least 1, at most limit, 1 for NaN.
int boundedCount(double v, double limit) {
  if (!(v >= 1.0)) return 1;
  if (v > limit) return static_cast<int>(limit);
  return static_cast<int>(v);
}

int appendIndex(GridCell* cell, int index) {
  if (cell->count >= cell->capacity) {
    const int grown = cell->capacity > 0 ? cell->capacity * 2 : 4;
    void* items = std::realloc(cell->items, sizeof(int32_t) * static_cast<std::size_t>(grown));
    if (items == nullptr) return -1;
    cell->items = static_cast<int32_t*>(items);
    cell->capacity = grown;
  }
  cell->items[cell->count++] = index;
  return 1;
}

void setBox(ModelGrid* g, const Vec3d* boxMin, const Vec3d* boxMax) {
  g->minX = boxMin->x;
  g->minY = boxMin->y;
  g->maxX = boxMax->x;
  g->maxY = boxMax->y;
  g->cellHeight = (g->maxY - g->minY) / g->rows;
  g->cellWidth = (g->maxX - g->minX) / g->cols;
}

// Cell range of an item's grown box.
struct CellRange {
  int r0, r1, c0, c1;
};

CellRange itemRange(const ModelGrid* g, const Vec3d& lo, const Vec3d& hi, double margin) {
  return CellRange{itemGridIndex(lo.y - margin, g->minY, g->cellHeight, g->rows),
                   itemGridIndex(hi.y + margin, g->minY, g->cellHeight, g->rows),
                   itemGridIndex(lo.x - margin, g->minX, g->cellWidth, g->cols),
                   itemGridIndex(hi.x + margin, g->minX, g->cellWidth, g->cols)};
}

ModelGrid* allocGrid(int rows, int cols) {
  auto* g = static_cast<ModelGrid*>(std::calloc(1, sizeof(ModelGrid)));
  if (g == nullptr) return nullptr;
  g->rows = rows;
  g->cols = cols;
  g->cells = static_cast<GridCell**>(std::calloc(rows, sizeof(GridCell*)));
  GridCell* block =
      static_cast<GridCell*>(std::calloc(static_cast<std::size_t>(rows) * cols, sizeof(GridCell)));
  if (g->cells == nullptr || block == nullptr) {
    std::free(g->cells);
    std::free(block);
    std::free(g);
    return nullptr;
  }
  for (int r = 0; r < rows; ++r) g->cells[r] = block + static_cast<std::size_t>(r) * cols;
  return g;
}

// The rectangle of cell (r, c).  Both the order keys and the test of a drop
// point use this one computation, so a point it accepts lies in the very
// rectangle the keys were made for.
struct CellRect {
  double x0, x1, y0, y1;
};

CellRect cellRectOf(const ModelGrid* g, int r, int c) {
  return {g->minX + c * g->cellWidth, g->minX + (c + 1) * g->cellWidth, g->minY + r * g->cellHeight,
          g->minY + (r + 1) * g->cellHeight};
}

bool orderApplies(const ToolShape* tool) {
  if (tool == nullptr || tool->taperOn) return false;
  if (!(tool->radius > 0.0) || !std::isfinite(tool->radius)) return false;
  if (tool->type == kToolBall || tool->type == kToolFlat) return true;
  return tool->type == kToolTorus && tool->cornerRadius >= 0.0 &&
         tool->cornerRadius <= tool->radius;
}

// Relative slack added to a key before it is rounded up to a float.
constexpr double kOrderKeySlack = 1e-9;
// Below this ring distance a torus may add its full corner radius.
constexpr double kOrderTorusTol = 0.00001;

// The key of an item in a cell: see modelGridOrderForTool.  Every plan
// distance from a point of the rectangle to the item's box is at least the
// one computed here (rounding is monotone), and the tool's lift does not grow
// with the distance.
float orderKey(const ToolShape* tool, const Vec3d& mn, const Vec3d& mx, const CellRect& rc) {
  const double dx = mx.x < rc.x0 ? rc.x0 - mx.x : (mn.x > rc.x1 ? mn.x - rc.x1 : 0.0);
  const double dy = mx.y < rc.y0 ? rc.y0 - mx.y : (mn.y > rc.y1 ? mn.y - rc.y1 : 0.0);
  const double d2 = dx * dx + dy * dy;
  const double r = tool->radius;
  if (!(d2 <= r * r)) return -HUGE_VALF;
  double lift;
  if (tool->type == kToolFlat) {
    lift = 0.0;
  } else if (tool->type == kToolBall) {
    lift = std::sqrt(r * r - d2);
  } else {
    const double c = tool->cornerRadius;
    const double f = std::sqrt(d2) - (r - c);
    lift = f < kOrderTorusTol ? c : std::sqrt(std::max(0.0, c * c - f * f));
  }
  double key = mx.z + lift;
  if (key != key) return -HUGE_VALF;  // such an item is never reachable
  key += kOrderKeySlack * (1.0 + std::fabs(key));
  float k = static_cast<float>(key);
  if (static_cast<double>(k) < key) k = std::nextafter(k, HUGE_VALF);
  return k;
}

// Relative slack of the sure-reach test below against the rounding of the
// engines' own test at a point of the rectangle.
constexpr double kSureReachSlack = 1e-9;

// True when the engines' reach test (the box no farther than the radius in
// x, in y and in plan, max z a number) passes at every point of the
// rectangle: the largest distance from a point of it to the box, grown by a
// slack far above the rounding of the test, stays within the radius.
bool surelyReached(const ToolShape* tool, const Vec3d& mn, const Vec3d& mx, const CellRect& rc) {
  const double r = tool->radius;
  if (mx.z != mx.z || !std::isfinite(r * r) ||
      !std::isfinite(tool->cornerRadius * tool->cornerRadius)) {
    return false;
  }
  const double m = kSureReachSlack *
                   (r + std::fabs(rc.x0) + std::fabs(rc.x1) + std::fabs(rc.y0) + std::fabs(rc.y1) +
                    std::fabs(mn.x) + std::fabs(mn.y) + std::fabs(mx.x) + std::fabs(mx.y));
  const double dx = std::max({0.0, mn.x - rc.x0, rc.x1 - mx.x}) + m;
  const double dy = std::max({0.0, mn.y - rc.y0, rc.y1 - mx.y}) + m;
  return dx <= r && dy <= r && dx * dx + dy * dy <= r * r * (1.0 - kSureReachSlack);
}

// Orders the cells of row r into items and keys, and counts their reach
// (see modelGridOrderForTool and modelGridOrderReach).
void orderRow(const ModelGrid* grid, int r, const Vec3d* minCorners, const Vec3d* maxCorners,
              const ToolShape* tool, int32_t* items, float* keys, int32_t* reach) {
  std::vector<std::pair<float, int32_t>> cell;
  for (int c = 0; c < grid->cols; ++c) {
    const GridCell& gc = grid->cells[r][c];
    const CellRect rect = cellRectOf(grid, r, c);
    cell.clear();
    int32_t sure = 0;
    int32_t maybe = 0;
    for (int k = 0; k < gc.count; ++k) {
      const int32_t i = gc.items[k];
      const float key = orderKey(tool, minCorners[i], maxCorners[i], rect);
      cell.emplace_back(key, i);
      // A key of minus infinity: out of reach from all of the rectangle.
      if (key != -HUGE_VALF) ++maybe;
      if (surelyReached(tool, minCorners[i], maxCorners[i], rect)) ++sure;
    }
    int32_t* slot = reach + 2 * (static_cast<std::ptrdiff_t>(r) * grid->cols + c);
    slot[0] = sure;
    slot[1] = maybe;
    if (tool->type == kToolFlat) {
      // A flat tool's walk follows the items' own order: the items in reach
      // keep it, the others follow.
      std::stable_partition(cell.begin(), cell.end(),
                            [](const auto& a) { return a.first != -HUGE_VALF; });
    } else {
      // Highest key first; equal keys by ascending item (any order would do).
      std::sort(cell.begin(), cell.end(), [](const auto& a, const auto& b) {
        return a.first != b.first ? a.first > b.first : a.second < b.second;
      });
    }
    const std::ptrdiff_t offset = gc.items - grid->pool;
    for (int k = 0; k < gc.count; ++k) {
      keys[offset + k] = cell[static_cast<std::size_t>(k)].first;
      items[offset + k] = cell[static_cast<std::size_t>(k)].second;
    }
  }
}

// The slots of an order of the grid's cells: one per item of a cell (at
// least one in all, so that an empty grid still allocates).
std::size_t orderSlots(const ModelGrid* grid) {
  std::size_t total = 0;
  for (int r = 0; r < grid->rows; ++r) {
    for (int c = 0; c < grid->cols; ++c) total += static_cast<std::size_t>(grid->cells[r][c].count);
  }
  return std::max<std::size_t>(total, 1);
}

// Sub-cell (j, k) (row j, column k) of a cell's rectangle.  Both the counts
// and the test of a drop point use this one computation.
CellRect subRectOf(const CellRect& rc, int j, int k) {
  const double w = (rc.x1 - rc.x0) / kModelGridReachSub;
  const double h = (rc.y1 - rc.y0) / kModelGridReachSub;
  return {rc.x0 + k * w, k + 1 == kModelGridReachSub ? rc.x1 : rc.x0 + (k + 1) * w, rc.y0 + j * h,
          j + 1 == kModelGridReachSub ? rc.y1 : rc.y0 + (j + 1) * h};
}

// The sub-cell column (row) of v in [lo, hi]: 0 for a span without extent.
int subIndexOf(double v, double lo, double hi) {
  const double f = (v - lo) / (hi - lo) * kModelGridReachSub;
  if (!(f >= 0.0)) return 0;
  if (f >= kModelGridReachSub - 1) return kModelGridReachSub - 1;
  return static_cast<int>(f);
}

// True when the box lies within the radius of some point of the rectangle
// (the key's test: a key of minus infinity is out of reach).
bool maybeReached(const ToolShape* tool, const Vec3d& mn, const Vec3d& mx, const CellRect& rc) {
  return orderKey(tool, mn, mx, rc) != -HUGE_VALF;
}

// The reach counts of every sub-cell of cell (r, c) into out (two entries
// per sub-cell).  An item reached from all of the cell, or from none of it,
// counts alike in every sub-cell.
void countSubReach(const ModelGrid* grid, int r, int c, const Vec3d* minCorners,
                   const Vec3d* maxCorners, const ToolShape* tool, int32_t* out) {
  constexpr int kSubs = kModelGridReachSub * kModelGridReachSub;
  const GridCell& gc = grid->cells[r][c];
  const CellRect rect = cellRectOf(grid, r, c);
  CellRect subs[kSubs];
  for (int j = 0; j < kModelGridReachSub; ++j) {
    for (int k = 0; k < kModelGridReachSub; ++k) {
      subs[j * kModelGridReachSub + k] = subRectOf(rect, j, k);
    }
  }
  int32_t sureAll = 0;
  for (int s = 0; s < 2 * kSubs; ++s) out[s] = 0;
  for (int n = 0; n < gc.count; ++n) {
    const int32_t i = gc.items[n];
    const Vec3d& mn = minCorners[i];
    const Vec3d& mx = maxCorners[i];
    if (!maybeReached(tool, mn, mx, rect)) continue;
    if (surelyReached(tool, mn, mx, rect)) {
      ++sureAll;
      continue;
    }
    for (int s = 0; s < kSubs; ++s) {
      if (!maybeReached(tool, mn, mx, subs[s])) continue;
      ++out[2 * s + 1];
      if (surelyReached(tool, mn, mx, subs[s])) ++out[2 * s];
    }
  }
  for (int s = 0; s < kSubs; ++s) {
    out[2 * s] += sureAll;
    out[2 * s + 1] += sureAll;
  }
}

// Counts per sub-cell the reach of the cells whose bounds straddle
// kModelGridReachSplit.  Without memory the grid keeps only the cell counts
// (the bounds stay true, only looser).
void orderSubCells(ModelGrid* grid, const Vec3d* minCorners, const Vec3d* maxCorners,
                   const ToolShape* tool) {
  constexpr int kBlock = 2 * kModelGridReachSub * kModelGridReachSub;
  const std::size_t cells = static_cast<std::size_t>(grid->rows) * grid->cols;
  std::vector<int32_t> split;
  for (std::size_t n = 0; n < cells; ++n) {
    const int32_t* slot = grid->orderReach + 2 * n;
    if (slot[0] <= kModelGridReachSplit && slot[1] > kModelGridReachSplit) {
      split.push_back(static_cast<int32_t>(n));
    }
  }
  if (split.empty()) return;
  auto* index = static_cast<int32_t*>(std::malloc(sizeof(int32_t) * cells));
  auto* counts = static_cast<int32_t*>(std::malloc(sizeof(int32_t) * kBlock * split.size()));
  if (index == nullptr || counts == nullptr) {
    std::free(index);
    std::free(counts);
    return;
  }
  std::fill(index, index + cells, -1);
  const int n = static_cast<int>(split.size());
  for (int s = 0; s < n; ++s) index[split[static_cast<std::size_t>(s)]] = s * kBlock;
  const int cols = grid->cols;
#pragma omp parallel for schedule(dynamic, 1)
  for (int s = 0; s < n; ++s) {
    const int cell = split[static_cast<std::size_t>(s)];
    countSubReach(grid, cell / cols, cell % cols, minCorners, maxCorners, tool,
                  counts + static_cast<std::ptrdiff_t>(s) * kBlock);
  }
  grid->orderSubIndex = index;
  grid->orderSubReach = counts;
}

// The most items a cell of the grid lists.
int largestCell(const ModelGrid* grid) {
  int most = 0;
  for (int r = 0; r < grid->rows; ++r) {
    for (int c = 0; c < grid->cols; ++c) most = std::max(most, grid->cells[r][c].count);
  }
  return most;
}

// Cells that list more than a candidate list holds make a drop count the
// surfaces it reaches; the bins spare it reading the whole cell.  Without
// them (no such cell, or no memory) the drops give the same heights.
void addBins(ModelGrid* grid, int count, const Vec3d* minCorners, const Vec3d* maxCorners) {
  if (grid != nullptr && largestCell(grid) > kModelGridReachSplit) {
    grid->bins = itemBinsBuild(count, minCorners, maxCorners);
  }
}

int itemCountOf(int kind, const Facet* facets, int facetCount, const TriList* tris) {
  if (kind == kModelKindTriangles) return tris != nullptr ? tris->count : 0;
  return facets != nullptr ? facetCount : 0;
}

// Replaces *slot by a new grid over the items: by the cell-count rule when
// cellSize <= 0, else by cells of about cellSize.  Returns -1 when filling
// failed (slot then null), else 1 (slot null when nothing could be
// allocated).
int rebuildGrid(ModelGrid** slot, int count, const Vec3d& boxMin, const Vec3d& boxMax,
                const Vec3d* minCorners, const Vec3d* maxCorners, double margin, int cells,
                double cellSize, const ToolShape* tool) {
  modelGridFree(*slot);
  *slot = nullptr;
  const double dx = boxMax.x - boxMin.x;
  const double dy = boxMax.y - boxMin.y;
  int rows = 1;
  int cols = 1;
  if (cellSize > 0.0) {
    modelGridDimsForCellSize(dx, dy, cellSize, count, &rows, &cols);
    *slot = modelGridBuild(rows, cols, count, &boxMin, &boxMax, minCorners, maxCorners, margin);
    // Without its order the grid still gives the same heights, only slower.
    if (*slot != nullptr) modelGridOrderForTool(*slot, minCorners, maxCorners, tool);
    return 1;
  }
  if (cells == kModelGridCells &&
      modelGridDimsForDensity(dx, dy, count, minCorners, maxCorners, margin, &rows, &cols)) {
    // Cells of a dense mesh: too many entries for cells that grow one by one.
    *slot = modelGridBuild(rows, cols, count, &boxMin, &boxMax, minCorners, maxCorners, margin);
    addBins(*slot, count, minCorners, maxCorners);
    return 1;
  }
  modelGridDimsForCells(dx, dy, cells, &rows, &cols);
  ModelGrid* g = modelGridNew(rows, cols, kModelGridCellCapacity);
  if (g == nullptr) return 1;
  if (modelGridFill(g, count, &boxMin, &boxMax, minCorners, maxCorners, margin) < 0) {
    modelGridFree(g);
    return -1;
  }
  if (cells == kModelGridCells) addBins(g, count, minCorners, maxCorners);
  *slot = g;
  return 1;
}

// The model's own grid.  A tapered tool's cone is rebuilt first: the contact
// settings take the cone from the tool that the grids were built for.
int buildOwnGrid(ModelRec* model, double cellSize) {
  if (model->tool != nullptr && model->tool->taperOn) setCone(model->tool);
  const int own = itemCountOf(model->kind, model->facets, model->facetCount, model->triangles);
  if (own <= 0 || model->tool == nullptr) return 1;
  const int result = rebuildGrid(&model->grid, own, model->boxMin, model->boxMax, model->minCorners,
                                 model->maxCorners, modelGridToolMargin(model->tool),
                                 kModelGridCells, cellSize, model->tool);
  // Grids with a cell size also get the planes of the items (without them
  // the drops give the same heights, only slower).
  if (cellSize > 0.0 && model->grid != nullptr) {
    modelGridPlanes(model->grid, model->kind == kModelKindFacets ? model->facets : nullptr,
                    model->triangles, own);
    modelGridLevelSlots(model->grid, model->minCorners, model->maxCorners);
    modelGridFlatTriangles(model->grid, model->kind == kModelKindFacets ? model->facets : nullptr,
                           model->triangles, own, model->minCorners, model->maxCorners);
  }
  return result;
}

int buildGrids(ModelRec* model, double cellSize) {
  int result = buildOwnGrid(model, cellSize);
  for (SurfaceGroup* g = model->groups; g != nullptr; g = g->next) {
    const int n = itemCountOf(g->kind, g->facets, g->facetCount, g->triangles);
    if (n <= 0) continue;
    if (g->tool.taperOn) setCone(&g->tool);
    if (rebuildGrid(&g->grid, n, g->boxMin, g->boxMax, g->minCorners, g->maxCorners,
                    modelGridToolMargin(&g->tool), kModelGridCells, cellSize, &g->tool) < 0) {
      result = -1;
    }
  }
  // The groups may have left the cone at one of their tools.
  if (model->tool != nullptr && model->tool->taperOn && model->groups != nullptr) {
    setCone(model->tool);
  }
  return result;
}

}  // namespace

ModelGrid* modelGridNew(int rows, int cols, int capacity) {
  if (rows <= 0 || cols <= 0) return nullptr;
  ModelGrid* g = allocGrid(rows, cols);
  if (g == nullptr) return nullptr;
  if (capacity > 0) {
    for (int r = 0; r < rows; ++r) {
      for (int c = 0; c < cols; ++c) {
        GridCell& cell = g->cells[r][c];
        cell.items = static_cast<int32_t*>(std::malloc(sizeof(int32_t) * capacity));
        if (cell.items == nullptr) {
          modelGridFree(g);
          return nullptr;
        }
        cell.capacity = capacity;
      }
    }
  }
  return g;
}

void modelGridFree(ModelGrid* grid) {
  if (grid == nullptr) return;
  if (grid->cells != nullptr) {
    if (grid->pool == nullptr) {
      for (int r = 0; r < grid->rows; ++r) {
        for (int c = 0; c < grid->cols; ++c) std::free(grid->cells[r][c].items);
      }
    }
    std::free(grid->cells[0]);
    std::free(grid->cells);
  }
  std::free(grid->pool);
  std::free(grid->orderItems);
  std::free(grid->orderKeys);
  std::free(grid->orderReach);
  std::free(grid->orderSubIndex);
  std::free(grid->orderSubReach);
  std::free(grid->planes);
  std::free(grid->trianglePlanes);
  std::free(grid->levelShapes);
  std::free(grid->orderSlotMarks);
  std::free(grid->flatTriangles);
  itemBinsFree(grid->bins);
  std::free(grid);
}

GridCell* modelGridCellAt(const ModelGrid* grid, double x, double y) {
  if (grid == nullptr) return nullptr;
  const int r = itemGridIndex(y, grid->minY, grid->cellHeight, grid->rows);
  const int c = itemGridIndex(x, grid->minX, grid->cellWidth, grid->cols);
  return &grid->cells[r][c];
}

void modelGridCellItems(const ModelGrid* grid, double x, double y, const int** indices,
                        int* count) {
  static const int kNoItem = 0;
  *indices = nullptr;
  *count = 0;
  const GridCell* cell = modelGridCellAt(grid, x, y);
  if (cell == nullptr) return;
  *indices = cell->items != nullptr ? cell->items : &kNoItem;
  *count = cell->items != nullptr ? cell->count : 0;
}

int modelGridFill(ModelGrid* grid, int count, const Vec3d* boxMin, const Vec3d* boxMax,
                  const Vec3d* minCorners, const Vec3d* maxCorners, double margin) {
  if (grid->pool != nullptr) return -1;
  setBox(grid, boxMin, boxMax);
  grid->margin = margin;
  for (int i = 0; i < count; ++i) {
    const CellRange cr = itemRange(grid, minCorners[i], maxCorners[i], margin);
    for (int r = cr.r0; r <= cr.r1; ++r) {
      for (int c = cr.c0; c <= cr.c1; ++c) {
        if (appendIndex(&grid->cells[r][c], i) < 0) return -1;
      }
    }
  }
  return 1;
}

void modelGridDimsForCells(double dx, double dy, int cells, int* rows, int* cols) {
  const double e = (dx + 1.0) / (dy + 1.0);
  const double r = std::floor(std::sqrt(cells / e)) + 1.0;
  *rows = boundedCount(r, kMaxGridSide);
  *cols = boundedCount(std::floor(*rows * e) + 1.0, kMaxGridSide);
}

bool modelGridDimsForDensity(double dx, double dy, int count, const Vec3d* minCorners,
                             const Vec3d* maxCorners, double margin, int* rows, int* cols) {
  modelGridDimsForCells(dx, dy, kModelGridCells, rows, cols);
  const double area = dx * dy;
  if (count <= 0 || !(area > 0.0) || !std::isfinite(area) || !(margin >= 0.0) ||
      !std::isfinite(margin)) {
    return false;
  }
  double w = 0.0;
  double h = 0.0;
  for (int i = 0; i < count; ++i) {
    w += maxCorners[i].x - minCorners[i].x;
    h += maxCorners[i].y - minCorners[i].y;
  }
  // The mean extents of the grown boxes.
  const double a = w / count + 2.0 * margin;
  const double b = h / count + 2.0 * margin;
  if (!std::isfinite(a) || !std::isfinite(b) || a < 0.0 || b < 0.0) return false;
  // Items spread evenly: a cell of sx x sy lists about count (a + sx) (b +
  // sy) / area of them.
  const double sx = dx / *cols;
  const double sy = dy / *rows;
  const double n = count;
  if (!(n * (a + sx) * (b + sy) > kModelGridDenseList * area)) return false;
  // Square cells of side s: the list is kModelGridDenseList where
  // (a + s) (b + s) = kModelGridDenseList area / count, and each item takes
  // about (a + s) (b + s) / s^2 entries, at most E where
  // (E - 1) s^2 - (a + b) s - a b = 0.
  const double k = kModelGridDenseList * area / n;
  const double sum = a + b;
  const double sList = a * b < k ? 0.5 * (std::sqrt(sum * sum - 4.0 * (a * b - k)) - sum) : 0.0;
  const double e = kModelGridEntriesPerItem - 1.0;
  const double sEntries = (sum + std::sqrt(sum * sum + 4.0 * e * a * b)) / (2.0 * e);
  const double s = std::max(sList, sEntries);
  if (!(s > 0.0) || !(s < std::min(sx, sy))) return false;
  int r = boundedCount(std::floor(dy / s) + 1.0, kMaxGridSide);
  int c = boundedCount(std::floor(dx / s) + 1.0, kMaxGridSide);
  while (static_cast<double>(r) * c > kModelGridMaxCells) {
    r = std::max(1, r / 2);
    c = std::max(1, c / 2);
  }
  if (static_cast<double>(r) * c <= static_cast<double>(*rows) * *cols) return false;
  *rows = r;
  *cols = c;
  return true;
}

void modelGridDimsForCellSize(double dx, double dy, double cellSize, int itemCount, int* rows,
                              int* cols) {
  const double limit = std::min<double>(
      kModelGridMaxCells,
      std::max<double>(kModelGridCells, static_cast<double>(kModelGridCellsPerItem) * itemCount));
  double s = cellSize;
  double nx = std::floor(std::max(dx, 0.0) / s) + 1.0;
  double ny = std::floor(std::max(dy, 0.0) / s) + 1.0;
  if (!(nx * ny <= limit)) {
    // Grow the cells by the factor that brings the count under the limit.
    s *= std::sqrt(nx * ny / limit) * 1.01;
    nx = std::floor(std::max(dx, 0.0) / s) + 1.0;
    ny = std::floor(std::max(dy, 0.0) / s) + 1.0;
  }
  *cols = boundedCount(nx, kMaxGridSide);
  *rows = boundedCount(ny, kMaxGridSide);
  while (static_cast<double>(*rows) * *cols > limit && (*rows > 1 || *cols > 1)) {
    if (*rows >= *cols) {
      *rows = std::max(1, *rows / 2);
    } else {
      *cols = std::max(1, *cols / 2);
    }
  }
}

ModelGrid* modelGridBuild(int rows, int cols, int count, const Vec3d* boxMin, const Vec3d* boxMax,
                          const Vec3d* minCorners, const Vec3d* maxCorners, double margin) {
  if (rows <= 0 || cols <= 0) return nullptr;
  ModelGrid* g = allocGrid(rows, cols);
  if (g == nullptr) return nullptr;
  setBox(g, boxMin, boxMax);
  g->margin = margin;
  std::vector<CellRange> ranges;
  try {
    ranges.resize(static_cast<std::size_t>(std::max(count, 0)));
  } catch (const std::bad_alloc&) {
    modelGridFree(g);
    return nullptr;
  }
  // Many items are placed by several threads, each in a band of rows of
  // its own and in item order: every cell lists its items in ascending
  // order whatever the team, as one thread would list them.
  const bool parallel = count >= kParallelGridMin && omp_get_active_level() == 0;
  const int bands = parallel ? std::min(rows, 2 * omp_get_max_threads()) : 1;
  const auto forBandCells = [&](int band, auto&& visit) {
    const int first = static_cast<int>(static_cast<long long>(rows) * band / bands);
    const int last = static_cast<int>(static_cast<long long>(rows) * (band + 1) / bands) - 1;
    for (int i = 0; i < count; ++i) {
      const CellRange& cr = ranges[static_cast<std::size_t>(i)];
      for (int r = std::max(cr.r0, first); r <= std::min(cr.r1, last); ++r) {
        for (int c = cr.c0; c <= cr.c1; ++c) visit(g->cells[r][c], i);
      }
    }
  };
#pragma omp parallel for schedule(static) if (parallel)
  for (int i = 0; i < count; ++i) {
    ranges[static_cast<std::size_t>(i)] = itemRange(g, minCorners[i], maxCorners[i], margin);
  }
  // Two passes: count the entries per cell, then place them into one block.
#pragma omp parallel for schedule(dynamic, 1) if (parallel)
  for (int band = 0; band < bands; ++band) {
    forBandCells(band, [](GridCell& cell, int) { ++cell.capacity; });
  }
  std::size_t total = 0;
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < cols; ++c) total += static_cast<std::size_t>(g->cells[r][c].capacity);
  }
  g->pool = static_cast<int32_t*>(memAllocLarge(sizeof(int32_t) * std::max<std::size_t>(total, 1)));
  if (g->pool == nullptr) {
    modelGridFree(g);
    return nullptr;
  }
  std::size_t offset = 0;
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < cols; ++c) {
      GridCell& cell = g->cells[r][c];
      cell.items = g->pool + offset;
      offset += cell.capacity;
    }
  }
#pragma omp parallel for schedule(dynamic, 1) if (parallel)
  for (int band = 0; band < bands; ++band) {
    forBandCells(band, [](GridCell& cell, int i) { cell.items[cell.count++] = i; });
  }
  return g;
}

int modelGridOrderForTool(ModelGrid* grid, const Vec3d* minCorners, const Vec3d* maxCorners,
                          const ToolShape* tool) {
  if (grid == nullptr || grid->pool == nullptr) return 0;
  std::free(grid->orderItems);
  std::free(grid->orderKeys);
  std::free(grid->orderReach);
  std::free(grid->orderSubIndex);
  std::free(grid->orderSubReach);
  std::free(grid->orderSlotMarks);
  std::free(grid->flatTriangles);
  grid->orderItems = nullptr;
  grid->orderSlotMarks = nullptr;
  grid->flatTriangles = nullptr;
  grid->orderKeys = nullptr;
  grid->orderReach = nullptr;
  grid->orderSubIndex = nullptr;
  grid->orderSubReach = nullptr;
  if (!orderApplies(tool)) return 0;
  const std::size_t slots = orderSlots(grid);
  auto* items = static_cast<int32_t*>(memAllocLarge(sizeof(int32_t) * slots));
  auto* keys = static_cast<float*>(memAllocLarge(sizeof(float) * slots));
  auto* reach = static_cast<int32_t*>(
      std::malloc(sizeof(int32_t) * 2 * static_cast<std::size_t>(grid->rows) * grid->cols));
  if (items == nullptr || keys == nullptr || reach == nullptr) {
    std::free(items);
    std::free(keys);
    std::free(reach);
    return -1;
  }
  // Cells are independent (each fills its own range), so the rows may be
  // shared out among threads without changing the outcome.
  const int rows = grid->rows;
  int failed = 0;
#pragma omp parallel for schedule(dynamic, 4) reduction(| : failed)
  for (int r = 0; r < rows; ++r) {
    try {
      orderRow(grid, r, minCorners, maxCorners, tool, items, keys, reach);
    } catch (const std::bad_alloc&) {
      failed = 1;  // no exception may leave the parallel region
    }
  }
  if (failed) {
    std::free(items);
    std::free(keys);
    std::free(reach);
    return -1;
  }
  grid->orderItems = items;
  grid->orderKeys = keys;
  grid->orderReach = reach;
  orderSubCells(grid, minCorners, maxCorners, tool);
  grid->orderToolType = tool->type;
  grid->orderRadius = tool->radius;
  grid->orderCornerRadius = tool->cornerRadius;
  return 1;
}

namespace {

// The cell of (x, y) when the grid holds an order for this tool and the
// point lies in the cell's rectangle (see modelGridOrderAt).
bool orderedCellAt(const ModelGrid* grid, double x, double y, const ToolShape* tool, int* row,
                   int* col) {
  if (grid == nullptr || grid->orderItems == nullptr || tool->taperOn ||
      tool->type != grid->orderToolType || !(tool->radius == grid->orderRadius) ||
      !(tool->cornerRadius == grid->orderCornerRadius)) {
    return false;
  }
  const int r = itemGridIndex(y, grid->minY, grid->cellHeight, grid->rows);
  const int c = itemGridIndex(x, grid->minX, grid->cellWidth, grid->cols);
  const CellRect rect = cellRectOf(grid, r, c);
  if (!(rect.x0 <= x && x <= rect.x1 && rect.y0 <= y && y <= rect.y1)) return false;
  *row = r;
  *col = c;
  return true;
}

}  // namespace

const int32_t* modelGridOrderAt(const ModelGrid* grid, double x, double y, const ToolShape* tool,
                                const float** keys, int* count) {
  int r, c;
  if (!orderedCellAt(grid, x, y, tool, &r, &c)) return nullptr;
  const GridCell& gc = grid->cells[r][c];
  const std::ptrdiff_t offset = gc.items - grid->pool;
  *keys = grid->orderKeys + offset;
  *count = gc.count;
  return grid->orderItems + offset;
}

bool modelGridOrderReach(const ModelGrid* grid, double x, double y, const ToolShape* tool,
                         int* sure, int* maybe) {
  int r, c;
  if (!orderedCellAt(grid, x, y, tool, &r, &c)) return false;
  const std::ptrdiff_t cell = static_cast<std::ptrdiff_t>(r) * grid->cols + c;
  const int32_t* slot = grid->orderReach + 2 * cell;
  if (grid->orderSubIndex != nullptr && grid->orderSubIndex[cell] >= 0) {
    // The sub-cell of the point, when the point lies in its rectangle.
    const CellRect rect = cellRectOf(grid, r, c);
    const int k = subIndexOf(x, rect.x0, rect.x1);
    const int j = subIndexOf(y, rect.y0, rect.y1);
    const CellRect sub = subRectOf(rect, j, k);
    if (sub.x0 <= x && x <= sub.x1 && sub.y0 <= y && y <= sub.y1) {
      slot = grid->orderSubReach + grid->orderSubIndex[cell] + 2 * (j * kModelGridReachSub + k);
    }
  }
  *sure = slot[0];
  *maybe = slot[1];
  return true;
}

namespace {

// Relative slack of the bin tests below against the rounding of the
// centres' bins and of the engines' reach test.
constexpr double kBinSlack = 1e-9;

}  // namespace

// Every item of a bin whose rectangle (grown by a slack) lies within the
// radius (less a slack) of the point has its box within reach, and, the
// margin being at least the radius, is listed in the cell.  An item lies
// within its bin's half extent times sqrt(2) of its centre, so the bins
// farther than that beyond the radius hold none in reach.
int modelGridCellReach(const ModelGrid* grid, const Vec3d* minCorners, const Vec3d* maxCorners,
                       double x, double y, double radius, int limit) {
  if (grid == nullptr || grid->bins == nullptr || !(radius >= 0.0) || !std::isfinite(radius) ||
      !(radius <= grid->margin)) {
    return -1;
  }
  const ItemBins* bins = grid->bins;
  const double R = radius;
  const double r2 = R * R;
  const int row = itemGridIndex(y, grid->minY, grid->cellHeight, grid->rows);
  const int col = itemGridIndex(x, grid->minX, grid->cellWidth, grid->cols);
  const double m = grid->margin;
  const auto counted = [&](int i) {
    const Vec3d& mn = minCorners[i];
    const Vec3d& mx = maxCorners[i];
    if (x - R > mx.x || y - R > mx.y || mn.x > x + R || mn.y > y + R) return false;
    const double dx = x < mn.x ? mn.x - x : (x > mx.x ? x - mx.x : 0.0);
    const double dy = y < mn.y ? mn.y - y : (y > mx.y ? y - mx.y : 0.0);
    if (!(dx * dx + dy * dy <= r2) || mx.z != mx.z) return false;
    const CellRange cr = itemRange(grid, mn, mx, m);
    return cr.r0 <= row && row <= cr.r1 && cr.c0 <= col && col <= cr.c1;
  };
  const double size = bins->size;
  const double scale = std::fabs(bins->x0) + std::fabs(bins->y0) +
                       size * (bins->rows + bins->cols) + std::fabs(x) + std::fabs(y) + R;
  const double eps = kBinSlack * scale;
  const double inner = R - eps;
  const double outer = R + std::numbers::sqrt2 * bins->maxHalf + eps;
  int n = 0;
  for (int k = 0; k < bins->apartCount; ++k) {
    if (counted(bins->apart[k]) && ++n > limit) return n;
  }
  if (!std::isfinite(x) || !std::isfinite(y)) return n;
  const int j0 = itemBinIndex(y - outer - eps, bins->y0, size, bins->rows);
  const int j1 = itemBinIndex(y + outer + eps, bins->y0, size, bins->rows);
  for (int j = j0; j <= j1; ++j) {
    const double y0 = bins->y0 + j * size - eps;
    const double y1 = bins->y0 + (j + 1) * size + eps;
    const double dyMin = y < y0 ? y0 - y : (y > y1 ? y - y1 : 0.0);
    const double dyMax = std::max(std::fabs(y - y0), std::fabs(y - y1));
    if (dyMin > outer) continue;
    const double wOut = std::sqrt(outer * outer - dyMin * dyMin);
    const int i0 = itemBinIndex(x - wOut - eps, bins->x0, size, bins->cols);
    const int i1 = itemBinIndex(x + wOut + eps, bins->x0, size, bins->cols);
    const int32_t* start = bins->start + static_cast<std::ptrdiff_t>(j) * bins->cols;
    const float* half = bins->half + static_cast<std::ptrdiff_t>(j) * bins->cols;
    const auto farX = [&](int i) {
      return std::max(std::fabs(x - (bins->x0 + i * size - eps)),
                      std::fabs(x - (bins->x0 + (i + 1) * size + eps)));
    };
    // The bins of the row wholly within reach: a run about the point's
    // column.
    int s0 = 0, s1 = -1;
    const int c = itemBinIndex(x, bins->x0, size, bins->cols);
    const auto within = [&](int i) {
      const double dx = farX(i);
      return dx * dx + dyMax * dyMax <= inner * inner;
    };
    if (inner > 0.0 && c >= i0 && c <= i1 && within(c)) {
      // Bins beyond the one that holds x -+ w reach farther than w.
      const double w = std::sqrt(inner * inner - dyMax * dyMax);
      s0 = std::max(i0, itemBinIndex(x - w, bins->x0, size, bins->cols));
      s1 = std::min(i1, itemBinIndex(x + w, bins->x0, size, bins->cols));
      while (s0 < c && !within(s0)) ++s0;
      while (s1 > c && !within(s1)) --s1;
      n += start[s1 + 1] - start[s0];
      if (n > limit) return n;
    } else {
      s0 = i1 + 1;
      s1 = i1;
    }
    // The bins about the circle, item by item.
    const auto ring = [&](int from, int to) {
      for (int i = from; i <= to; ++i) {
        if (start[i] == start[i + 1]) continue;
        const double x0 = bins->x0 + i * size - eps;
        const double x1 = bins->x0 + (i + 1) * size + eps;
        const double dxMin = x < x0 ? x0 - x : (x > x1 ? x - x1 : 0.0);
        const double far = R + std::numbers::sqrt2 * half[i] + eps;
        if (dxMin * dxMin + dyMin * dyMin > far * far) continue;
        for (int k = start[i]; k < start[i + 1]; ++k) {
          if (counted(bins->items[k]) && ++n > limit) return true;
        }
      }
      return false;
    };
    if (ring(i0, s0 - 1) || ring(s1 + 1, i1)) return n;
  }
  return n;
}

namespace {

// True when a plain ball, torus or flat tool (orderApplies) surely stays
// below floor on every item with a max z of at most top whose plan box lies
// at a squared distance of at least d2: out of reach, or its largest lift
// there (that of the order keys) added to top lies below floor by more than
// the key slack.  A ball is judged on squares, without a root.
inline bool liftBelow(const ToolShape* tool, double top, double d2, double floor) {
  const double r = tool->radius;
  if (!(d2 <= r * r)) return true;
  const double slack = kOrderKeySlack * (1.0 + std::fabs(top) + std::fabs(floor));
  const double gap = floor - top - slack;
  if (!(gap > 0.0)) return false;
  double lift;
  if (tool->type == kToolBall) {
    return r * r - d2 < gap * gap * (1.0 - kOrderKeySlack);
  } else if (tool->type == kToolFlat) {
    lift = 0.0;
  } else {
    const double c = tool->cornerRadius;
    const double f = std::sqrt(d2) - (r - c);
    lift = f < kOrderTorusTol ? c : std::sqrt(std::max(0.0, c * c - f * f));
  }
  return lift < gap;
}

}  // namespace

// An item binned in bin b has its box centre within the bin's rectangle
// (up to the rounding that the slack covers), and its box holds that centre
// and lies within half[b] of it in x and in y.  So a bin farther than the
// radius plus half[b] from the point in x or in y holds no item the box test
// passes, and every item of a bin whose rectangle lies within the radius of
// the point in x and in y passes it: per row, such bins form a run whose
// items follow each other in the bins' list, marked without reading their
// boxes.  The reach is counted as modelGridCellReach counts it: the bins
// whose farthest point lies within the radius by their offsets, those
// farther than the radius plus sqrt(2) half[b] not at all, the items of the
// others one by one.
bool modelGridNearItems(const ModelGrid* grid, const Vec3d* minCorners, const Vec3d* maxCorners,
                        double x, double y, double radius, const ToolShape* tool, double floor,
                        std::vector<uint64_t>* marks, std::vector<int32_t>* items, int* reach) {
  if (grid == nullptr || grid->bins == nullptr || !(radius >= 0.0) || !std::isfinite(radius) ||
      !(radius <= grid->margin) || !std::isfinite(x) || !std::isfinite(y)) {
    return false;
  }
  const ItemBins* bins = grid->bins;
  const double R = radius;
  const double r2 = R * R;
  const bool filtered = tool != nullptr && floor > -HUGE_VAL && orderApplies(tool);
  const std::size_t itemCount =
      static_cast<std::size_t>(bins->start[static_cast<std::size_t>(bins->rows) * bins->cols]) +
      static_cast<std::size_t>(bins->apartCount);
  // One bit per item, then one bit per word of those that says whether the
  // word holds a mark, so that the marks are read back without passing
  // over the empty words between them.
  const std::size_t words = (itemCount + 63) / 64;
  const std::size_t summaryWords = (words + 63) / 64;
  marks->resize(std::max(marks->size(), words + summaryWords));
  uint64_t* const bits = marks->data();
  uint64_t* const summary = bits + words;
  // Each item is marked at most once: it lies in one bin or apart.
  int marked = 0;
  int n = 0;
  const auto mark = [bits, summary](int i) {
    const auto w = static_cast<std::size_t>(i) >> 6;
    bits[w] |= uint64_t{1} << (i & 63);
    summary[w >> 6] |= uint64_t{1} << (w & 63);
  };
  // Item i by its box: marked when the box test passes, counted when it is
  // in reach too.
  const auto test = [&](int i, bool listed, bool count) {
    const Vec3d& mn = minCorners[i];
    const Vec3d& mx = maxCorners[i];
    if (x - R > mx.x || y - R > mx.y || mn.x > x + R || mn.y > y + R) return;
    if (listed) {
      mark(i);
      ++marked;
    }
    if (!count) return;
    const double dx = x < mn.x ? mn.x - x : (x > mx.x ? x - mx.x : 0.0);
    const double dy = y < mn.y ? mn.y - y : (y > mx.y ? y - mx.y : 0.0);
    if (dx * dx + dy * dy <= r2 && mx.z == mx.z) ++n;
  };
  for (int k = 0; k < bins->apartCount; ++k) test(bins->apart[k], true, true);
  const double size = bins->size;
  const double scale = std::fabs(bins->x0) + std::fabs(bins->y0) +
                       size * (bins->rows + bins->cols) + std::fabs(x) + std::fabs(y) + R;
  const double eps = kBinSlack * scale;
  const double outer = R + bins->maxHalf + eps;
  const double inner = R - eps;
  const int j0 = itemBinIndex(y - outer - eps, bins->y0, size, bins->rows);
  const int j1 = itemBinIndex(y + outer + eps, bins->y0, size, bins->rows);
  const int i0 = itemBinIndex(x - outer - eps, bins->x0, size, bins->cols);
  const int i1 = itemBinIndex(x + outer + eps, bins->x0, size, bins->cols);
  const auto binX0 = [&](int i) { return bins->x0 + i * size - eps; };
  const auto binX1 = [&](int i) { return bins->x0 + (i + 1) * size + eps; };
  // The run of columns whose rectangles lie within [x - R, x + R]: from the
  // column of x - R on, to that of x + R, each end moved inward until its
  // rectangle fits (empty when none does).
  int q0 = itemBinIndex(x - R, bins->x0, size, bins->cols);
  int q1 = itemBinIndex(x + R, bins->x0, size, bins->cols);
  while (q0 <= q1 && binX0(q0) < x - R) ++q0;
  while (q1 >= q0 && binX1(q1) > x + R) --q1;
  q0 = std::max(q0, i0);
  q1 = std::min(q1, i1);
  // Per column of the window: the plan distance in x from the point to its
  // rectangle, the largest one squared, and the squared distance in x that
  // the floor test takes (the first less the largest half extent).
  thread_local std::vector<double> columns;
  columns.resize(3 * static_cast<std::size_t>(i1 - i0 + 1));
  double* const colMin = columns.data();
  double* const colFar2 = colMin + (i1 - i0 + 1);
  double* const colList2 = colFar2 + (i1 - i0 + 1);
  for (int i = i0; i <= i1; ++i) {
    const double x0 = binX0(i), x1 = binX1(i);
    const double d = x < x0 ? x0 - x : (x > x1 ? x - x1 : 0.0);
    const double far = std::max(std::fabs(x - x0), std::fabs(x - x1));
    const double list = std::max(0.0, d - bins->maxHalf);
    colMin[i - i0] = d;
    colFar2[i - i0] = far * far;
    colList2[i - i0] = list * list;
  }
  for (int j = j0; j <= j1; ++j) {
    const double y0 = bins->y0 + j * size - eps;
    const double y1 = bins->y0 + (j + 1) * size + eps;
    const double dyMin = y < y0 ? y0 - y : (y > y1 ? y - y1 : 0.0);
    const double dyMax = std::max(std::fabs(y - y0), std::fabs(y - y1));
    const int32_t* start = bins->start + static_cast<std::ptrdiff_t>(j) * bins->cols;
    const float* half = bins->half + static_cast<std::ptrdiff_t>(j) * bins->cols;
    // Bin i of the row: whether all, none or some of its items are in reach.
    const auto dxMinOf = [&](int i) { return colMin[i - i0]; };
    const double dyMax2 = dyMax * dyMax;
    const auto allReach = [&](int i) {
      return inner > 0.0 && colFar2[i - i0] + dyMax2 <= inner * inner;
    };
    const double dyMin2 = dyMin * dyMin;
    const auto noneReach = [&](int i) {
      const double dx = dxMinOf(i);
      const double ring = R + std::numbers::sqrt2 * half[i] + eps;
      return dx * dx + dyMin2 > ring * ring;
    };
    // Whether bin i may hold an item the tool reaches at the floor: its
    // items' boxes lie at least the distance to its rectangle less the
    // largest half extent away in x and in y, and no higher than top[i].
    const float* top = bins->top + static_cast<std::ptrdiff_t>(j) * bins->cols;
    const double dyList = std::max(0.0, dyMin - bins->maxHalf);
    const double dyList2 = dyList * dyList;
    const auto listed = [&](int i) {
      return !filtered || !liftBelow(tool, top[i], colList2[i - i0] + dyList2, floor);
    };
    const bool rowInside = y - R <= y0 && y1 <= y + R;
    const int r0 = rowInside ? q0 : i1 + 1;
    const int r1 = rowInside ? q1 : i1;
    // The bins about the run, item by item.
    for (int i = i0; i <= i1; ++i) {
      if (i == r0) i = r1 + 1;
      if (i > i1) break;
      if (start[i] == start[i + 1]) continue;
      const double far = R + half[i] + eps;
      if (dxMinOf(i) > far || dyMin > far) continue;
      const bool count = !noneReach(i);
      const bool list = listed(i);
      if (!count && !list) continue;
      for (int k = start[i]; k < start[i + 1]; ++k) test(bins->items[k], list, count);
    }
    if (r0 > r1) continue;
    // The run: every item marked; counted by the offsets where the whole
    // bin is in reach, one by one where part of it may be.
    if (filtered) {
      for (int i = r0; i <= r1; ++i) {
        if (start[i] == start[i + 1] || !listed(i)) continue;
        for (int k = start[i]; k < start[i + 1]; ++k) mark(bins->items[k]);
        marked += start[i + 1] - start[i];
      }
    } else {
      for (int k = start[r0]; k < start[r1 + 1]; ++k) mark(bins->items[k]);
      marked += start[r1 + 1] - start[r0];
    }
    // The bins wholly within reach: a run about the point's column.
    int s0 = r1 + 1, s1 = r1;
    const int c = itemBinIndex(x, bins->x0, size, bins->cols);
    if (c >= r0 && c <= r1 && allReach(c)) {
      const double w = std::sqrt(std::max(0.0, inner * inner - dyMax * dyMax));
      s0 = std::max(r0, itemBinIndex(x - w, bins->x0, size, bins->cols));
      s1 = std::min(r1, itemBinIndex(x + w, bins->x0, size, bins->cols));
      while (s0 < c && !allReach(s0)) ++s0;
      while (s1 > c && !allReach(s1)) --s1;
      n += start[s1 + 1] - start[s0];
    }
    for (int i = r0; i <= r1; ++i) {
      if (i == s0) i = s1 + 1;
      if (i > r1) break;
      if (start[i] == start[i + 1]) continue;
      if (allReach(i)) {
        n += start[i + 1] - start[i];
      } else if (!noneReach(i)) {
        for (int k = start[i]; k < start[i + 1]; ++k) {
          const int item = bins->items[k];
          const Vec3d& mn = minCorners[item];
          const Vec3d& mx = maxCorners[item];
          const double dx = x < mn.x ? mn.x - x : (x > mx.x ? x - mx.x : 0.0);
          const double dy = y < mn.y ? mn.y - y : (y > mx.y ? y - mx.y : 0.0);
          if (dx * dx + dy * dy <= r2 && mx.z == mx.z) ++n;
        }
      }
    }
  }
  // The marked items in ascending order, the marks cleared on the way.
  items->resize(static_cast<std::size_t>(marked));
  int32_t* out = items->data();
  for (std::size_t v = 0; v < summaryWords; ++v) {
    uint64_t used = summary[v];
    summary[v] = 0;
    while (used != 0) {
      const std::size_t w = v * 64 + static_cast<std::size_t>(__builtin_ctzll(used));
      used &= used - 1;
      uint64_t b = bits[w];
      bits[w] = 0;
      while (b != 0) {
        *out++ = static_cast<int32_t>(w * 64 + static_cast<std::size_t>(__builtin_ctzll(b)));
        b &= b - 1;
      }
    }
  }
  *reach = n;
  return true;
}

int modelGridPlanes(ModelGrid* grid, const Facet* facets, const TriList* tris, int count) {
  std::free(grid->planes);
  std::free(grid->trianglePlanes);
  std::free(grid->levelShapes);
  std::free(grid->orderSlotMarks);
  std::free(grid->flatTriangles);
  grid->orderSlotMarks = nullptr;
  grid->flatTriangles = nullptr;
  grid->planes = nullptr;
  grid->trianglePlanes = nullptr;
  grid->levelShapes = nullptr;
  if (count <= 0) return 1;
  const auto n = static_cast<std::size_t>(count);
  auto* planes = static_cast<SurfacePlane*>(memAllocLarge(sizeof(SurfacePlane) * n));
  auto* triangles = static_cast<TrianglePlane*>(memAllocLarge(sizeof(TrianglePlane) * n));
  auto* shapes = static_cast<uint8_t*>(memAllocLarge(n));
  if (planes == nullptr || triangles == nullptr || shapes == nullptr) {
    std::free(planes);
    std::free(triangles);
    std::free(shapes);
    return -1;
  }
#pragma omp parallel for schedule(static)
  for (int i = 0; i < count; ++i) {
    const Vec3d* v = facets != nullptr ? facets[i].v : tris->items[i].v;
    planes[i] = surfacePlaneOf(v[0], v[1], v[2]);
    TrianglePlane& t = triangles[i];
    trianglePlaneOf(v[0], v[1], v[2], &t);
    const bool oneTriangle = facets == nullptr || facetOneTriangle(v);
    if (!oneTriangle) planes[i].nz = NAN;
    shapes[i] = oneTriangle && v[1].z == v[0].z && v[2].z == v[0].z &&
                levelShapeGood(t.e1.x, t.e1.y, t.e2.x, t.e2.y);
  }
  grid->planes = planes;
  grid->trianglePlanes = triangles;
  grid->levelShapes = shapes;
  return 1;
}

int modelGridLevelSlots(ModelGrid* grid, const Vec3d* minCorners, const Vec3d* maxCorners) {
  std::free(grid->orderSlotMarks);
  grid->orderSlotMarks = nullptr;
  if (grid->orderItems == nullptr || grid->orderToolType != kToolFlat ||
      grid->levelShapes == nullptr) {
    return 0;
  }
  auto* marks = static_cast<uint8_t*>(memAllocLarge(orderSlots(grid)));
  if (marks == nullptr) return -1;
  const int rows = grid->rows;
#pragma omp parallel for schedule(dynamic, 4)
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < grid->cols; ++c) {
      const GridCell& gc = grid->cells[r][c];
      const CellRect rect = cellRectOf(grid, r, c);
      const std::ptrdiff_t offset = gc.items - grid->pool;
      const int32_t* items = grid->orderItems + offset;
      for (int k = 0; k < gc.count; ++k) {
        const int32_t i = items[k];
        const Vec3d& mn = minCorners[i];
        const Vec3d& mx = maxCorners[i];
        uint8_t m = 0;
        if (grid->levelShapes[i] != 0 && mn.z == mx.z &&
            levelBoxClearedOver(mn, mx, rect.x0, rect.x1, rect.y0, rect.y1)) {
          m |= kGridSlotLevelClear;
        }
        if (k > 0 && maxCorners[items[k - 1]].z == mx.z) m |= kGridSlotSameTop;
        marks[offset + k] = m;
      }
    }
  }
  grid->orderSlotMarks = marks;
  return 1;
}

int modelGridFlatTriangles(ModelGrid* grid, const Facet* facets, const TriList* tris, int count,
                           const Vec3d* minCorners, const Vec3d* maxCorners) {
  std::free(grid->flatTriangles);
  grid->flatTriangles = nullptr;
  if (grid->orderItems == nullptr || grid->orderToolType != kToolFlat || grid->planes == nullptr ||
      grid->trianglePlanes == nullptr || count <= 0) {
    return 0;
  }
  auto* records = static_cast<FlatToolTriangle*>(
      memAllocLarge(sizeof(FlatToolTriangle) * static_cast<std::size_t>(count)));
  if (records == nullptr) return -1;
  const double radius = grid->orderRadius;
  parallelFor(count, kFlatTrianglesPerThread, [&](int i) {
    const Vec3d* v = facets != nullptr ? facets[i].v : tris->items[i].v;
    flatToolTriangleOf(minCorners[i], maxCorners[i], v, grid->trianglePlanes[i], grid->planes[i].nz,
                       radius, &records[i]);
  });
  grid->flatTriangles = records;
  return 1;
}

double modelGridToolMargin(const ToolShape* tool) {
  double margin = tool->radius;
  if (tool->taperOn) {
    ToolCone cone;
    margin += toolConeFromTool(tool, &cone)->growth;
  }
  return std::max(margin, 0.5 * tool->shankDiameter);
}

void modelGridSetConeHook(ModelGridConeFn hook) { gConeHook.store(hook); }

int modelBuildGrids(ModelRec* model) { return buildGrids(model, 0.0); }

int modelBuildGridsSized(ModelRec* model, double cellSize) {
  return buildGrids(model, cellSize > 0.0 ? cellSize : 0.0);
}

int modelBuildOwnGrid(ModelRec* model, double cellSize) {
  return buildOwnGrid(model, cellSize > 0.0 ? cellSize : 0.0);
}

int surfaceGroupBuildLoadGrid(SurfaceGroup* group) {
  const int n = itemCountOf(group->kind, group->facets, group->facetCount, group->triangles);
  if (n <= 0) return 1;
  return rebuildGrid(&group->grid, n, group->boxMin, group->boxMax, group->minCorners,
                     group->maxCorners, group->tool.radius, kModelGridLoadCells, 0.0, nullptr);
}

ModelGrid* holderClearanceGrid(const ModelRec* model, double length, double angle) {
  if (model == nullptr || model->tool == nullptr) return nullptr;
  const ToolShape* tool = model->tool;
  double a = angle;
  if (std::fabs(a) < kHolderGridZeroAngle) a = kHolderGridMinAngle;
  if (tool->taperOn) a += tool->taperAngle * std::numbers::pi / 180.0;
  a = std::min(a, std::numbers::pi / 2.0);
  const double reach = length * std::sin(a) + tool->radius;
  const double s = 2.0 * reach;
  double dx;
  double dy;
  int count;
  if (model->kind == kModelKindTriangles) {
    if (model->triangles == nullptr || model->triangles->count <= 0) return nullptr;
    dx = model->triangles->maxX - model->triangles->minX;
    dy = model->triangles->maxY - model->triangles->minY;
    count = model->triangles->count;
  } else {
    if (model->facets == nullptr || model->facetCount <= 0) return nullptr;
    dx = model->boxMax.x - model->boxMin.x;
    dy = model->boxMax.y - model->boxMin.y;
    count = model->facetCount;
  }
  // A cell size of 0 (no reach) divides into an infinite count, which the
  // side limit caps; an extent of 0 then stays one cell.
  const auto side = [s](double extent) {
    const double e = std::fabs(extent);
    if (e == 0.0) return 1;
    return boundedCount(std::floor(e / s) + 1.0, kHolderGridMaxSide);
  };
  ModelGrid* g = modelGridNew(side(dy), side(dx), kModelGridCellCapacity);
  if (g == nullptr) return nullptr;
  if (modelGridFill(g, count, &model->boxMin, &model->boxMax, model->minCorners, model->maxCorners,
                    reach) < 0) {
    modelGridFree(g);
    return nullptr;
  }
  return g;
}

void modelSetDiagonalBoxes(int flag) { gDiagonalBoxes = flag; }

int modelDiagonalBoxesOn() { return gDiagonalBoxes; }

void modelFacetDiagExtents(const Facet* facets, int count, double* diagMin, double* diagMax) {
  const double c = kModelDiagCos;
  for (int i = 0; i < count; ++i) {
    double lo[2] = {0, 0}, hi[2] = {0, 0};
    for (int k = 0; k < 4; ++k) {
      const Vec3d& v = facets[i].v[k];
      const double d[2] = {c * v.x - c * v.y, c * v.y + c * v.x};
      for (int j = 0; j < 2; ++j) {
        lo[j] = k == 0 ? d[j] : std::min(lo[j], d[j]);
        hi[j] = k == 0 ? d[j] : std::max(hi[j], d[j]);
      }
    }
    diagMin[2 * i] = lo[0];
    diagMin[2 * i + 1] = lo[1];
    diagMax[2 * i] = hi[0];
    diagMax[2 * i + 1] = hi[1];
  }
}

int modelBuildDiagonalExtents(const Facet* facets, int count) {
  modelFreeDiagonalExtents();
  const std::size_t n = static_cast<std::size_t>(std::max(count, 1)) * 2;
  diagMin = static_cast<double*>(std::malloc(sizeof(double) * n));
  diagMax = static_cast<double*>(std::malloc(sizeof(double) * n));
  if (diagMin == nullptr || diagMax == nullptr) {
    modelFreeDiagonalExtents();
    return -1;
  }
  modelFacetDiagExtents(facets, count, diagMin, diagMax);
  return 1;
}

void modelFreeDiagonalExtents() {
  std::free(diagMin);
  std::free(diagMax);
  diagMin = nullptr;
  diagMax = nullptr;
}
