#include "model/mesh/model_grid.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <new>
#include <numbers>
#include <utility>
#include <vector>

#include "base/memory.h"
#include "base/parallel_team.h"
#include "geometry/lists/lists.h"
#include "model/mesh/diagonal_extents.h"
#include "model/mesh/item_bands.h"
#include "model/mesh/tool_cone.h"

using model_grid_cells::boundedCount;
using model_grid_cells::CellRange;
using model_grid_cells::CellRect;
using model_grid_cells::cellRectOf;
using model_grid_cells::itemRange;
using model_grid_cells::kMaxGridSide;
using model_grid_cells::orderSlots;

namespace {

std::atomic<ModelGridConeFn> gConeHook{nullptr};

// The contact settings' cone of the tool that grids are built for.
void setCone(const ToolShape* tool) {
  if (const ModelGridConeFn f = gConeHook.load()) f(tool);
}

// The most bands of a parallel grid build that keep each item's bands (one
// byte each).
constexpr int kMaxGridBuildBands = 256;
// Items of a band's list by which the corners of an item are asked for
// before the item is placed.
constexpr std::size_t kGridBuildFetchAhead = 16;
// Counters of a parallel build by ranges of items (cells times threads) per
// item at most: beyond, the counters would outweigh the grid's own block.
constexpr std::size_t kRangeCountersPerItem = 1;
// Items per thread of the flat tool's records.
constexpr int kFlatTrianglesPerThread = 1 << 14;
// Items per thread of the items' planes.
constexpr int kPlanesPerThread = 1 << 14;
// Slots per thread of the marks of a flat tool's slots: a mark costs a few
// comparisons.
constexpr long long kLevelSlotsPerThread = 1 << 16;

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
// With vertices the bins' blocks get their roofs.
void addBins(ModelGrid* grid, int count, const Vec3d* minCorners, const Vec3d* maxCorners,
             const ItemVertices* vertices) {
  if (grid != nullptr && largestCell(grid) > kModelGridReachSplit) {
    grid->bins = itemBinsBuild(count, minCorners, maxCorners, vertices);
  }
}

int itemCountOf(int kind, FacetArray facets, int facetCount, const TriList* tris) {
  if (kind == kModelKindTriangles) return tris != nullptr ? tris->count : 0;
  return facets != nullptr ? facetCount : 0;
}

// True when the drops of a model on its own grid gather the items near a
// point from the grid's bins wherever a cell lists more than a candidate
// list holds: for a plain ball, flat or torus without a taper, and no
// 45-degree extents (the drops would test them).
bool binsServeDrops(const ToolShape* tool) {
  return tool != nullptr && !tool->taperOn && diagMin == nullptr &&
         (tool->type == kToolBall || tool->type == kToolFlat || tool->type == kToolTorus);
}

// modelGridBuild, but when no cell would list more than crowded items (and
// crowded is not negative) the items are only counted: null, as nothing
// else is wanted of such a grid.
ModelGrid* buildPooled(int rows, int cols, int count, const Vec3d* boxMin, const Vec3d* boxMax,
                       const Vec3d* minCorners, const Vec3d* maxCorners, double margin, int crowded,
                       long long itemsPerThread = kGridItemsPerThread);

// Replaces *slot by a new grid over the items: by the cell-count rule when
// cellSize <= 0, else by cells of about cellSize.  ownGrid: the grid is a
// model's own, whose drops may gather from its bins; vertices (or null): the
// items', from which its bins' blocks get their roofs.  Returns -1 when filling
// failed (slot then null), else 1 (slot null when nothing could be
// allocated).
int rebuildGrid(ModelGrid** slot, int count, const Vec3d& boxMin, const Vec3d& boxMax,
                const Vec3d* minCorners, const Vec3d* maxCorners, double margin, int cells,
                double cellSize, const ToolShape* tool, bool ownGrid,
                const ItemVertices* vertices = nullptr) {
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
    if (ownGrid && binsServeDrops(tool)) {
      // Where the cells of the rule are crowded enough to get bins, the
      // drops gather from the bins and never walk those cells: finer cells
      // would only cost their entries (several per item).  Cells that no
      // bins would serve are counted, not filled.
      int ruleRows = 1;
      int ruleCols = 1;
      modelGridDimsForCells(dx, dy, cells, &ruleRows, &ruleCols);
      ModelGrid* g = buildPooled(ruleRows, ruleCols, count, &boxMin, &boxMax, minCorners,
                                 maxCorners, margin, kModelGridReachSplit);
      addBins(g, count, minCorners, maxCorners, vertices);
      if (g != nullptr && g->bins != nullptr) {
        *slot = g;
        return 1;
      }
      modelGridFree(g);
    }
    *slot = modelGridBuild(rows, cols, count, &boxMin, &boxMax, minCorners, maxCorners, margin);
    addBins(*slot, count, minCorners, maxCorners, vertices);
    return 1;
  }
  modelGridDimsForCells(dx, dy, cells, &rows, &cols);
  ModelGrid* g = modelGridNew(rows, cols, kModelGridCellCapacity);
  if (g == nullptr) return 1;
  if (modelGridFill(g, count, &boxMin, &boxMax, minCorners, maxCorners, margin) < 0) {
    modelGridFree(g);
    return -1;
  }
  if (cells == kModelGridCells) addBins(g, count, minCorners, maxCorners, vertices);
  *slot = g;
  return 1;
}

// The model's own grid.  A tapered tool's cone is rebuilt first: the contact
// settings take the cone from the tool that the grids were built for.
int buildOwnGrid(ModelRec* model, double cellSize) {
  if (model->tool != nullptr && model->tool->taperOn) setCone(model->tool);
  const int own = itemCountOf(model->kind, model->facets, model->facetCount, model->triangles);
  if (own <= 0 || model->tool == nullptr) return 1;
  // A ball's drops that reach more items than a candidate list holds pass
  // over the blocks of bins whose roof keeps it below a floor: its bins'
  // blocks get roofs.
  const bool ball = binsServeDrops(model->tool) && model->tool->type == kToolBall;
  const ItemVertices vertices{model->kind == kModelKindFacets ? model->facets : nullptr,
                              model->triangles};
  const int result =
      rebuildGrid(&model->grid, own, model->boxMin, model->boxMax, model->minCorners,
                  model->maxCorners, modelGridToolMargin(model->tool), kModelGridCells, cellSize,
                  model->tool, true, ball ? &vertices : nullptr);
  // A ball's drops that gather from the bins find the items whose face case
  // may hold from the face bins (without them the drops give the same
  // heights, only slower).
  ModelGrid* grid = model->grid;
  if (grid != nullptr && grid->bins != nullptr && binsServeDrops(model->tool) &&
      model->tool->type == kToolBall) {
    grid->faceBins = ballFaceBinsBuild(
        own, model->kind == kModelKindFacets ? model->facets : nullptr, model->triangles,
        model->minCorners, model->maxCorners, model->boxMin, model->boxMax, model->tool->radius);
  }
  // Grids with a cell size also get the planes of the items (without them
  // the drops give the same heights, only slower).
  if (cellSize > 0.0 && model->grid != nullptr) {
    modelGridPlanes(model->grid, model->kind == kModelKindFacets ? model->facets : nullptr,
                    model->triangles, own, model->minCorners, model->maxCorners);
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
                    modelGridToolMargin(&g->tool), kModelGridCells, cellSize, &g->tool,
                    false) < 0) {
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
  ballFaceBinsFree(grid->faceBins);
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

namespace {

// Gives the cells of g, their capacities counted, their room in one block.
// False, with g freed, when no cell lists more than crowded items (crowded
// not negative) or memory runs out.
bool poolCells(ModelGrid* g, int crowded) {
  std::size_t total = 0;
  int largest = 0;
  for (int r = 0; r < g->rows; ++r) {
    for (int c = 0; c < g->cols; ++c) {
      total += static_cast<std::size_t>(g->cells[r][c].capacity);
      largest = std::max(largest, g->cells[r][c].capacity);
    }
  }
  if (crowded >= 0 && largest <= crowded) {
    modelGridFree(g);
    return false;
  }
  g->pool = static_cast<int32_t*>(memAllocLarge(sizeof(int32_t) * std::max<std::size_t>(total, 1)));
  if (g->pool == nullptr) {
    modelGridFree(g);
    return false;
  }
  std::size_t offset = 0;
  for (int r = 0; r < g->rows; ++r) {
    for (int c = 0; c < g->cols; ++c) {
      GridCell& cell = g->cells[r][c];
      cell.items = g->pool + offset;
      offset += cell.capacity;
    }
  }
  return true;
}

// The parallel build of a grid of few cells: each thread of the team takes
// one range of items, in order, counts its entries per cell in counters of
// its own and then places them in each cell after those of the ranges
// before it, so that every cell lists its items in ascending order as one
// thread lists them.  Every item's cell range is worked out once a pass, as
// on one thread; bands of rows work it out again in every band it spans.
// counters: cells times team, all zero.  Result and crowded as buildPooled.
ModelGrid* buildByItemRanges(ModelGrid* g, int team, int32_t* counters, int count,
                             const Vec3d* minCorners, const Vec3d* maxCorners, double margin,
                             int crowded) {
  const int cols = g->cols;
  const std::size_t cells = static_cast<std::size_t>(g->rows) * cols;
  const auto rangeFirst = [&](int range) {
    return static_cast<int>(static_cast<long long>(count) * range / team);
  };
  const auto forRangeCells = [&](int range, auto&& visit) {
    int32_t* own = counters + static_cast<std::size_t>(range) * cells;
    const int end = rangeFirst(range + 1);
    for (int i = rangeFirst(range); i < end; ++i) {
      const CellRange cr = itemRange(g, minCorners[i], maxCorners[i], margin);
      for (int r = cr.r0; r <= cr.r1; ++r) {
        GridCell* row = g->cells[r];
        int32_t* ownRow = own + static_cast<std::size_t>(r) * cols;
        for (int c = cr.c0; c <= cr.c1; ++c) visit(row[c], ownRow[c], i);
      }
    }
  };
#pragma omp parallel for schedule(static) num_threads(team)
  for (int range = 0; range < team; ++range) {
    forRangeCells(range, [](GridCell&, int32_t& counter, int) { ++counter; });
  }
  // Each counter becomes where its range's entries start in the cell.
  for (int r = 0; r < g->rows; ++r) {
    for (int c = 0; c < cols; ++c) {
      int32_t listed = 0;
      for (int range = 0; range < team; ++range) {
        int32_t& counter = counters[range * cells + static_cast<std::size_t>(r) * cols + c];
        const int32_t entries = counter;
        counter = listed;
        listed += entries;
      }
      g->cells[r][c].capacity = listed;
    }
  }
  if (!poolCells(g, crowded)) return nullptr;
#pragma omp parallel for schedule(static) num_threads(team)
  for (int range = 0; range < team; ++range) {
    forRangeCells(range, [](GridCell& cell, int32_t& at, int i) { cell.items[at++] = i; });
  }
  for (int r = 0; r < g->rows; ++r) {
    for (int c = 0; c < cols; ++c) g->cells[r][c].count = g->cells[r][c].capacity;
  }
  return g;
}

ModelGrid* buildPooled(int rows, int cols, int count, const Vec3d* boxMin, const Vec3d* boxMax,
                       const Vec3d* minCorners, const Vec3d* maxCorners, double margin, int crowded,
                       long long itemsPerThread) {
  if (rows <= 0 || cols <= 0) return nullptr;
  ModelGrid* g = allocGrid(rows, cols);
  if (g == nullptr) return nullptr;
  setBox(g, boxMin, boxMax);
  g->margin = margin;
  // Many items are placed by several threads, each in a band of rows of
  // its own and in item order: every cell lists its items in ascending
  // order whatever the team, as one thread would list them.  Each pass
  // works out an item's cell range again rather than keeping the ranges of
  // all items, which would add a fifth of a dense mesh's grid to its peak.
  // There is one band per thread: each further band would list more items
  // twice, in two bands.
  // Grids of few cells for their items go by ranges of items instead
  // (buildByItemRanges), with neither lists nor ranges worked out twice.
  const int team = parallelTeam(count, itemsPerThread);
  const std::size_t counters = static_cast<std::size_t>(rows) * cols * team;
  if (team > 1 && counters <= kRangeCountersPerItem * static_cast<std::size_t>(count)) {
    std::unique_ptr<int32_t[]> block(new (std::nothrow) int32_t[counters]());
    if (block) {
      return buildByItemRanges(g, team, block.get(), count, minCorners, maxCorners, margin,
                               crowded);
    }
  }
  const int bands = std::min(rows, team);
  const auto bandFirst = [&](int band) {
    return static_cast<int>(static_cast<long long>(rows) * band / bands);
  };
  const auto firstRow = [&](int i) {
    return itemGridIndex(minCorners[i].y - margin, g->minY, g->cellHeight, g->rows);
  };
  const auto lastRow = [&](int i) {
    return itemGridIndex(maxCorners[i].y + margin, g->minY, g->cellHeight, g->rows);
  };
  // The first and the last band of each item's rows, worked out once by the
  // team (two bytes an item while the grid is built).  The block holds the
  // band of every row, then the bands of the items.  Without the room every
  // band works out the rows of all items.
  const bool keepBands = bands > 1 && bands <= kMaxGridBuildBands;
  const std::size_t itemBandsAt = static_cast<std::size_t>(rows);
  std::unique_ptr<uint8_t[]> bandBlock(
      keepBands ? new (std::nothrow) uint8_t[itemBandsAt + 2 * static_cast<std::size_t>(count)]
                : nullptr);
  const uint8_t* itemBands = nullptr;
  // From the bands of the items, the items of every band in ascending order
  // (four bytes an item and band it spans, while the grid is built): the
  // passes of a band then read its items only, where walking the bands of
  // all items would cost every band a pass over the whole item range.  The
  // team lists the items of `bands` equal ranges of items, one range a
  // task; a band's list is the lists of its ranges one after the other.
  // Without the room a band walks the bands of all items for its own.
  std::unique_ptr<int32_t[]> bandItems;
  std::vector<std::size_t> bandItemsAt;
  if (bandBlock) {
    uint8_t* rowBand = bandBlock.get();
    for (int band = 0; band < bands; ++band) {
      for (int row = bandFirst(band); row < bandFirst(band + 1); ++row) {
        rowBand[row] = static_cast<uint8_t>(band);
      }
    }
    uint8_t* out = rowBand + itemBandsAt;
    const int ranges = bands;
    const auto rangeFirst = [&](int range) {
      return static_cast<int>(static_cast<long long>(count) * range / ranges);
    };
    // at[range * bands + band]: the entries of the range's items in the
    // band, then where the range's first item of the band is listed.
    std::vector<std::size_t> at(static_cast<std::size_t>(ranges) * bands, 0);
#pragma omp parallel for schedule(static) num_threads(bands)
    for (int range = 0; range < ranges; ++range) {
      std::size_t* entries = at.data() + static_cast<std::size_t>(range) * bands;
      for (int i = rangeFirst(range); i < rangeFirst(range + 1); ++i) {
        const uint8_t first = rowBand[firstRow(i)];
        const uint8_t last = rowBand[lastRow(i)];
        out[2 * static_cast<std::size_t>(i)] = first;
        out[2 * static_cast<std::size_t>(i) + 1] = last;
        for (int band = first; band <= last; ++band) ++entries[band];
      }
    }
    itemBands = out;
    bandItemsAt.assign(static_cast<std::size_t>(bands) + 1, 0);
    std::size_t listed = 0;
    for (int band = 0; band < bands; ++band) {
      bandItemsAt[band] = listed;
      for (int range = 0; range < ranges; ++range) {
        std::size_t& slot = at[static_cast<std::size_t>(range) * bands + band];
        const std::size_t entries = slot;
        slot = listed;
        listed += entries;
      }
    }
    bandItemsAt[bands] = listed;
    bandItems.reset(new (std::nothrow) int32_t[std::max<std::size_t>(listed, 1)]);
    if (bandItems) {
      int32_t* lists = bandItems.get();
#pragma omp parallel for schedule(static) num_threads(bands)
      for (int range = 0; range < ranges; ++range) {
        std::size_t* next = at.data() + static_cast<std::size_t>(range) * bands;
        for (int i = rangeFirst(range); i < rangeFirst(range + 1); ++i) {
          const int first = out[2 * static_cast<std::size_t>(i)];
          const int last = out[2 * static_cast<std::size_t>(i) + 1];
          for (int band = first; band <= last; ++band) lists[next[band]++] = i;
        }
      }
      // The lists hold all the passes need.
      bandBlock.reset();
      itemBands = nullptr;
    }
  }
  const auto forBandCells = [&](int band, auto&& visit) {
    const int first = bandFirst(band);
    const int last = bandFirst(band + 1) - 1;
    // Inlined at each of the walks below, as in a build of one walk.
    const auto place = [&](int i) __attribute__((always_inline)) {
      const CellRange cr = itemRange(g, minCorners[i], maxCorners[i], margin);
      for (int r = std::max(cr.r0, first); r <= std::min(cr.r1, last); ++r) {
        for (int c = cr.c0; c <= cr.c1; ++c) visit(g->cells[r][c], i);
      }
    };
    const auto ahead = [&](int i) {
      fetchAhead(minCorners + i);
      fetchAhead(maxCorners + i);
    };
    if (bandItems) {
      // A band's items lie scattered over the item range: their corners
      // are asked for a few items before they are placed.
      const int32_t* items = bandItems.get() + bandItemsAt[band];
      const std::size_t n = bandItemsAt[band + 1] - bandItemsAt[band];
      for (std::size_t k = 0; k < n; ++k) {
        if (k + kGridBuildFetchAhead < n) ahead(items[k + kGridBuildFetchAhead]);
        place(items[k]);
      }
      return;
    }
    if (itemBands != nullptr) {
      forItemsSpanningBand(itemBands, count, static_cast<uint8_t>(band), place, ahead);
      return;
    }
    if (bands == 1) {
      // The rows of every item lie in the one band.
      for (int i = 0; i < count; ++i) place(i);
      return;
    }
    for (int i = 0; i < count; ++i) {
      if (firstRow(i) <= last && lastRow(i) >= first) place(i);
    }
  };
  // Two passes: count the entries per cell, then place them into one block.
#pragma omp parallel for schedule(static) num_threads(bands) if (bands > 1)
  for (int band = 0; band < bands; ++band) {
    forBandCells(band, [](GridCell& cell, int) { ++cell.capacity; });
  }
  if (!poolCells(g, crowded)) return nullptr;
#pragma omp parallel for schedule(static) num_threads(bands) if (bands > 1)
  for (int band = 0; band < bands; ++band) {
    forBandCells(band, [](GridCell& cell, int i) { cell.items[cell.count++] = i; });
  }
  return g;
}

}  // namespace

ModelGrid* modelGridBuild(int rows, int cols, int count, const Vec3d* boxMin, const Vec3d* boxMax,
                          const Vec3d* minCorners, const Vec3d* maxCorners, double margin,
                          long long itemsPerThread) {
  return buildPooled(rows, cols, count, boxMin, boxMax, minCorners, maxCorners, margin, -1,
                     itemsPerThread);
}

int modelGridPlanes(ModelGrid* grid, FacetArray facets, const TriList* tris, int count,
                    const Vec3d* minCorners, const Vec3d* maxCorners) {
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
  parallelFor(count, kPlanesPerThread, [&](int i) {
    Vec3d scratch[4];
    const Vec3d* v = facets != nullptr ? facetVertices(facets, minCorners, maxCorners, i, scratch)
                                       : tris->items[i].v;
    planes[i] = surfacePlaneOf(v[0], v[1], v[2]);
    TrianglePlane& t = triangles[i];
    trianglePlaneOf(v[0], v[1], v[2], &t);
    const bool oneTriangle = facets == nullptr || facetOneTriangle(v);
    if (!oneTriangle) planes[i].nz = NAN;
    shapes[i] = oneTriangle && v[1].z == v[0].z && v[2].z == v[0].z &&
                levelShapeGood(t.e1.x, t.e1.y, t.e2.x, t.e2.y);
  });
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
  const std::size_t slots = orderSlots(grid);
  auto* marks = static_cast<uint8_t*>(memAllocLarge(slots));
  if (marks == nullptr) return -1;
  const int rows = grid->rows;
  const int team = parallelTeam(static_cast<long long>(slots), kLevelSlotsPerThread);
#pragma omp parallel for schedule(dynamic, 4) num_threads(team) if (team > 1)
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

int modelGridFlatTriangles(ModelGrid* grid, FacetArray facets, const TriList* tris, int count,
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
    Vec3d scratch[4];
    const Vec3d* v = facets != nullptr ? facetVertices(facets, minCorners, maxCorners, i, scratch)
                                       : tris->items[i].v;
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
                     group->maxCorners, group->tool.radius, kModelGridLoadCells, 0.0, nullptr,
                     false);
}
