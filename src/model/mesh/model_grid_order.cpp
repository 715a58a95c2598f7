#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>
#include <optional>
#include <vector>

#include "base/memory.h"
#include "base/parallel_team.h"
#include "model/mesh/model_grid.h"

using model_grid_cells::CellRange;
using model_grid_cells::CellRect;
using model_grid_cells::cellRectOf;
using model_grid_cells::itemRange;
using model_grid_cells::kOrderKeySlack;
using model_grid_cells::kOrderTorusTol;
using model_grid_cells::orderApplies;
using model_grid_cells::orderSlots;

namespace {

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
}  // namespace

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

// The plan distance from v to the interval [lo, hi] (0 within it).
inline double intervalDistance(double v, double lo, double hi) {
  return v < lo ? lo - v : (v > hi ? v - hi : 0.0);
}

// Block b's bins in one direction: from b * kItemBinBlock up to n - 1 at
// most; the side of its rectangle from origin, widened by eps.
inline double blockLow(int b, double origin, double size, double eps) {
  return origin + b * kItemBinBlock * size - eps;
}
inline double blockHigh(int b, double origin, double size, int n, double eps) {
  return origin + std::min(n, (b + 1) * kItemBinBlock) * size + eps;
}

// Relative slack of the bin tests below against the rounding of the
// centres' bins and of the engines' reach test.
constexpr double kBinSlack = 1e-9;

// The slack of the bin tests of a search of radius R around (x, y): relative
// to the largest coordinate the tests work out.
double binSlack(const ItemBins* bins, double x, double y, double R) {
  const double scale = std::fabs(bins->x0) + std::fabs(bins->y0) +
                       bins->size * (bins->rows + bins->cols) + std::fabs(x) + std::fabs(y) + R;
  return kBinSlack * scale;
}

// Writes the items marked in bits to out in ascending order and clears their
// marks: summary holds a bit per word of bits that holds a mark, and only
// its words first to last (those past count left out) can hold one.
void takeMarkedItems(uint64_t* bits, uint64_t* summary, std::size_t first, std::size_t last,
                     std::size_t count, int32_t* out) {
  for (std::size_t v = first; v <= last && v < count; ++v) {
    for (uint64_t used = summary[v]; used != 0; used &= used - 1) {
      const std::size_t w = v * 64 + static_cast<std::size_t>(__builtin_ctzll(used));
      for (uint64_t b = bits[w]; b != 0; b &= b - 1) {
        *out++ = static_cast<int32_t>(w * 64 + static_cast<std::size_t>(__builtin_ctzll(b)));
      }
      bits[w] = 0;
    }
    summary[v] = 0;
  }
}

// Writes the items marked in bits[0 .. words) to out in ascending order and
// clears their marks, word by word: for marks too many for a summary to pay.
void takeMarkedWords(uint64_t* bits, std::size_t words, int32_t* out) {
  for (std::size_t w = 0; w < words; ++w) {
    uint64_t b = bits[w];
    if (b == 0) continue;
    bits[w] = 0;
    const auto base = static_cast<int32_t>(w * 64);
    for (; b != 0; b &= b - 1) *out++ = base + static_cast<int32_t>(__builtin_ctzll(b));
  }
}

}  // namespace

namespace {

// True when more than limit (at least 0) binned items lie in bins of the
// rows j0..j1 whose rectangles, grown by eps, lie within inner of (x, y)
// (as the reach count below tests them): a bound from
// the bins' offsets alone, by runs of such bins about the point's column,
// the rows from the point's outward (the widest first), ending as soon as
// it passes the limit.  A run need not be the longest of its row: only
// its two end bins are tested, as the farthest point of a bin's rectangle
// from the point grows with the bin's distance from the point's column.
bool surelyAbove(const ItemBins* bins, double x, double y, double inner, double eps, int j0, int j1,
                 int limit) {
  if (!(inner > 0.0) || limit < 0) return false;
  const double size = bins->size;
  const int c = itemBinIndex(x, bins->x0, size, bins->cols);
  const auto within = [&](int i, double dyMax) {
    const double dx = std::max(std::fabs(x - (bins->x0 + i * size - eps)),
                               std::fabs(x - (bins->x0 + (i + 1) * size + eps)));
    return dx * dx + dyMax * dyMax <= inner * inner;
  };
  // The items of the run of row j, 0 when the row has none.
  const auto runItems = [&](int j) {
    const double y0 = bins->y0 + j * size - eps;
    const double y1 = bins->y0 + (j + 1) * size + eps;
    const double dyMax = std::max(std::fabs(y - y0), std::fabs(y - y1));
    if (!(dyMax < inner)) return 0;
    const double w = std::sqrt(inner * inner - dyMax * dyMax);
    const int s0 = std::max(itemBinIndex(x - w, bins->x0, size, bins->cols) + 1, 0);
    const int s1 = std::min(itemBinIndex(x + w, bins->x0, size, bins->cols) - 1, bins->cols - 1);
    if (s0 > c || c > s1 || !within(s0, dyMax) || !within(s1, dyMax)) return 0;
    const int32_t* start = bins->start + static_cast<std::ptrdiff_t>(j) * bins->cols;
    return start[s1 + 1] - start[s0];
  };
  const int r = std::clamp(itemBinIndex(y, bins->y0, size, bins->rows), j0, j1);
  int sure = 0;
  for (int d = 0; r - d >= j0 || r + d <= j1; ++d) {
    if (r - d >= j0) sure += runItems(r - d);
    if (d > 0 && r + d <= j1) sure += runItems(r + d);
    if (sure > limit) return true;
  }
  return false;
}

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
    const double dx = intervalDistance(x, mn.x, mx.x);
    const double dy = intervalDistance(y, mn.y, mx.y);
    if (!(dx * dx + dy * dy <= r2) || mx.z != mx.z) return false;
    const CellRange cr = itemRange(grid, mn, mx, m);
    return cr.r0 <= row && row <= cr.r1 && cr.c0 <= col && col <= cr.c1;
  };
  const double size = bins->size;
  const double eps = binSlack(bins, x, y, R);
  const double inner = R - eps;
  const double outer = R + std::numbers::sqrt2 * bins->maxHalf + eps;
  int n = 0;
  for (int k = 0; k < bins->apartCount; ++k) {
    if (counted(bins->apart[k]) && ++n > limit) return n;
  }
  if (!std::isfinite(x) || !std::isfinite(y)) return n;
  const int j0 = itemBinIndex(y - outer - eps, bins->y0, size, bins->rows);
  const int j1 = itemBinIndex(y + outer + eps, bins->y0, size, bins->rows);
  if (surelyAbove(bins, x, y, inner, eps, j0, j1, limit - n)) return limit + 1;
  for (int j = j0; j <= j1; ++j) {
    const double y0 = bins->y0 + j * size - eps;
    const double y1 = bins->y0 + (j + 1) * size + eps;
    const double dyMin = intervalDistance(y, y0, y1);
    const double dyMax = std::max(std::fabs(y - y0), std::fabs(y - y1));
    if (dyMin > outer) continue;
    const double wOut = std::sqrt(outer * outer - dyMin * dyMin);
    const int i0 = itemBinIndex(x - wOut - eps, bins->x0, size, bins->cols);
    const int i1 = itemBinIndex(x + wOut + eps, bins->x0, size, bins->cols);
    const int32_t* start = bins->start + static_cast<std::ptrdiff_t>(j) * bins->cols;
    const ItemBinBounds* bounds = bins->bounds + static_cast<std::ptrdiff_t>(j) * bins->cols;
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
        const double dxMin = intervalDistance(x, x0, x1);
        const double far = R + std::numbers::sqrt2 * bounds[i].half + eps;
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

// A ball of radius r above (x, y) and a plane z = top + gx (px - cx) +
// gy (py - cy) over items (their vertices on or below it).  On an item
// whose plan box lies in a rectangle the ball reaches at most the largest
// f(q) = plane(q) + sqrt(r^2 - |q - (x, y)|^2) over the rectangle, and f is
// concave: at most f(q0) + grad f(q0) . (q - q0), for q0 the point of the
// rectangle nearest to where f peaks (where the ball touches the whole
// plane), which is that peak itself when it lies in the rectangle.
struct BallUnderRoof {
  BallUnderRoof(const ItemBinRoof& roof, double cx, double cy, double x, double y, double r)
      : gx(roof.gx / kItemBinRoofSlopeUnit),
        gy(roof.gy / kItemBinRoofSlopeUnit),
        top(roof.top),
        cx(cx),
        cy(cy),
        x(x),
        y(y),
        r(r) {
    const double s = std::sqrt(1.0 + gx * gx + gy * gy);
    peakX = x + r * gx / s;
    peakY = y + r * gy / s;
  }
  // True when the ball surely stays below floor on every such item within
  // the rectangle lx..hx, ly..hy; false also where q0 lies too near the rim
  // of the ball for the bound.
  bool below(double lx, double ly, double hx, double hy, double floor) const {
    const double qx = std::clamp(peakX, lx, hx);
    const double qy = std::clamp(peakY, ly, hy);
    const double dx = qx - x, dy = qy - y;
    const double w2 = r * r - (dx * dx + dy * dy);
    if (!(w2 > 1e-6 * r * r)) return false;
    const double w = std::sqrt(w2);
    const double fx = gx - dx / w, fy = gy - dy / w;
    const double bound = top + gx * (qx - cx) + gy * (qy - cy) + w +
                         std::max(fx * (lx - qx), fx * (hx - qx)) +
                         std::max(fy * (ly - qy), fy * (hy - qy));
    return bound + kOrderKeySlack * (1.0 + std::fabs(bound) + std::fabs(floor)) < floor;
  }

  double gx, gy, top, cx, cy, x, y, r;
  double peakX, peakY;
};

}  // namespace

namespace {

// The plan distance squared from (x, y) to the box mn, mx, as the drop
// engines' reach test works it out.
inline double exactDistance2(double x, double y, const Vec3d& mn, const Vec3d& mx) {
  const double dx = intervalDistance(x, mn.x, mx.x);
  const double dy = intervalDistance(y, mn.y, mx.y);
  return dx * dx + dy * dy;
}

// The box test of the drop engines on the box from (lx, ly) to (hx, hy): no
// side of the box beyond the radius R from (x, y).
inline bool boxOverlaps(double x, double y, double R, double lx, double ly, double hx, double hy) {
  return !(x - R > hx || y - R > hy || lx > x + R || ly > y + R);
}

// The plan distance squared from (x, y) to the box from (lx, ly) to (hx, hy).
inline double boxDistance2(double x, double y, double lx, double ly, double hx, double hy) {
  const double dx = std::max({lx - x, x - hx, 0.0});
  const double dy = std::max({ly - y, y - hy, 0.0});
  return dx * dx + dy * dy;
}

// The rounded box of a bin's slot (ItemBins::boxes), which holds the item's
// exact box, and the box one float inside it, which lies within the exact
// box.  A test that passes for a larger box whenever it passes for a smaller
// one (the box test, the reach test: the roundings of the differences and
// squares below keep that order) fails for the exact box when it fails for
// the outer one, and passes for it when it passes for the inner one; only
// between the two must the corners decide.
struct SlotBox {
  double lx, ly, hx, hy;      // outer
  double ilx, ily, ihx, ihy;  // inner (may be empty for a tiny box)

  // The box test of the drop engines: no side of the box beyond the
  // radius.
  bool overlaps(double x, double y, double R, bool inner) const {
    return inner ? boxOverlaps(x, y, R, ilx, ily, ihx, ihy) : boxOverlaps(x, y, R, lx, ly, hx, hy);
  }
  // The plan distance squared to the box (to the outer one never more than
  // to the exact box, to the inner one never less).
  double distance2(double x, double y, bool inner) const {
    return inner ? boxDistance2(x, y, ilx, ily, ihx, ihy) : boxDistance2(x, y, lx, ly, hx, hy);
  }
  // Whether the exact box lies within reach (squared distance r2): from the
  // rounded boxes where they agree, else from the corners.
  bool inReach(double x, double y, double r2, const Vec3d& mn, const Vec3d& mx) const {
    if (distance2(x, y, false) > r2) return false;
    if (distance2(x, y, true) <= r2) return true;
    return exactDistance2(x, y, mn, mx) <= r2;
  }
};

inline SlotBox slotBox(const ItemBins* bins, int k) {
  const float* b = bins->boxes + kItemBinBoxValues * static_cast<std::size_t>(k);
  float in[kItemBinBoxValues];
  itemBinBoxInward(b, in);
  return {b[0], b[1], b[2], b[3], in[0], in[1], in[2], in[3]};
}

}  // namespace

// An item binned in bin b has its box centre within the bin's rectangle
// (up to the rounding that the slack covers), and its box holds that centre
// and lies within bounds[b].half of it in x and in y.  So a bin farther than the
// radius plus bounds[b].half from the point in x or in y holds no item the box test
// passes, and every item of a bin whose rectangle lies within the radius of
// the point in x and in y passes it: per row, such bins form a run whose
// items follow each other in the bins' list, marked without reading their
// boxes.  The reach is counted as modelGridCellReach counts it: the bins
// whose farthest point lies within the radius by their offsets, those
// farther than the radius plus sqrt(2) bounds[b].half not at all, the items of the
// others one by one.
namespace {

// Whether a query of radius at (x, y) on the grid is one the bins answer.
bool binQueryValid(const ModelGrid* grid, double x, double y, double radius) {
  return grid != nullptr && grid->bins != nullptr && radius >= 0.0 && std::isfinite(radius) &&
         radius <= grid->margin && std::isfinite(x) && std::isfinite(y);
}

// The items of a bin store, marks included.
std::size_t binnedItemCount(const ItemBins* bins) {
  return static_cast<std::size_t>(bins->start[static_cast<std::size_t>(bins->rows) * bins->cols]) +
         static_cast<std::size_t>(bins->apartCount);
}

// A bit per item of the bins, and a bit per word of those that tells
// whether it holds a mark, on a thread's scratch (clear on entry, and again
// once taken): the items marked, read back in ascending order without
// passing over the empty words between them.  Each item is marked at most
// once.  Marks so many that the read-back passes over nearly every word
// anyway are better made without the summary (markBit, takeWords).
class ItemMarks {
 public:
  ItemMarks(const ItemBins* bins, std::vector<uint64_t>* scratch) {
    words_ = (binnedItemCount(bins) + 63) / 64;
    summaryWords_ = (words_ + 63) / 64;
    scratch->resize(std::max(scratch->size(), words_ + summaryWords_));
    bits_ = scratch->data();
    summary_ = bits_ + words_;
    first_ = summaryWords_;
  }
  void mark(int i) {
    const auto w = static_cast<std::size_t>(i) >> 6;
    markBit(i);
    summary_[w >> 6] |= uint64_t{1} << (w & 63);
    first_ = std::min(first_, w >> 6);
    last_ = std::max(last_, w >> 6);
  }
  void markBit(int i) {
    bits_[static_cast<std::size_t>(i) >> 6] |= uint64_t{1} << (i & 63);
    ++count_;
  }
  // The marked items, ascending, into *items; the marks cleared (once, at
  // the end of a query): by the summary, or (takeWords, after markBit) word
  // by word.
  void take(std::vector<int32_t>* items) const {
    items->resize(count_);
    if (count_ > 0) takeMarkedItems(bits_, summary_, first_, last_, summaryWords_, items->data());
  }
  void takeWords(std::vector<int32_t>* items) const {
    items->resize(count_);
    takeMarkedWords(bits_, words_, items->data());
  }

 private:
  std::size_t words_, summaryWords_;
  uint64_t* bits_;
  uint64_t* summary_;
  std::size_t first_, last_ = 0, count_ = 0;
};

// The window of bins of a search of radius R about (x, y): the rows j0..j1
// and columns i0..i1 of the bins within R plus the largest half extent.
struct BinWindow {
  double eps;
  int j0, j1, i0, i1;
};

inline BinWindow binWindowOf(const ItemBins* bins, double x, double y, double R) {
  const double size = bins->size;
  const double eps = binSlack(bins, x, y, R);
  const double outer = R + bins->maxHalf + eps;
  return {eps, itemBinIndex(y - outer - eps, bins->y0, size, bins->rows),
          itemBinIndex(y + outer + eps, bins->y0, size, bins->rows),
          itemBinIndex(x - outer - eps, bins->x0, size, bins->cols),
          itemBinIndex(x + outer + eps, bins->x0, size, bins->cols)};
}

// Without a floor nearly every item of the window's bins is marked.  When
// they are at least twice as many as the words of marks, the read-back
// passes over all the words, and the marks keep neither the summary nor its
// range (a few instructions a mark more than the whole pass costs).
bool marksOutnumberWords(const ItemBins* bins, const BinWindow& w) {
  const std::size_t words = (binnedItemCount(bins) + 63) / 64;
  std::size_t window = 0;
  for (int j = w.j0; j <= w.j1; ++j) {
    const int32_t* start = bins->start + static_cast<std::ptrdiff_t>(j) * bins->cols;
    window += static_cast<std::size_t>(start[w.i1 + 1] - start[w.i0]);
  }
  return window >= 2 * words;
}

// modelGridNearItems on a valid query with its window of bins, its marks
// summarised or not (see marksOutnumberWords; with a floor they always are).
template <bool kSummarised>
bool gatherNearItems(const ModelGrid* grid, const Vec3d* minCorners, const Vec3d* maxCorners,
                     double x, double y, double radius, const BinWindow& window,
                     const ToolShape* tool, double floor, int limit, std::vector<uint64_t>* marks,
                     std::vector<int32_t>* items, int* reach) {
  const ItemBins* bins = grid->bins;
  const double R = radius;
  const double r2 = R * R;
  const bool filtered = tool != nullptr && floor > -HUGE_VAL && orderApplies(tool);
  // The floor tests read the tool from a copy of their own, which the
  // stores of the marks cannot touch: its fields stay in registers.
  const ToolShape floorTool = filtered ? *tool : ToolShape{};
  // An item lies in one bin or apart: each is marked at most once.
  ItemMarks marked(bins, marks);
  const auto mark = [&marked](int i) {
    if constexpr (kSummarised) {
      marked.mark(i);
    } else {
      marked.markBit(i);
    }
  };
  const double size = bins->size;
  const double eps = window.eps;
  const int j0 = window.j0, j1 = window.j1, i0 = window.i0, i1 = window.i1;
  const double inner = R - eps;
  int n = 0;
  // Whether a box misses the square of half side R about the point.
  const auto boxMisses = [&](const Vec3d& mn, const Vec3d& mx) {
    return !boxOverlaps(x, y, R, mn.x, mn.y, mx.x, mx.y);
  };
  // Item i by its box: marked when the box test passes, counted when it is
  // in reach too.
  const auto test = [&](int i, bool listed, bool count) {
    const Vec3d& mn = minCorners[i];
    const Vec3d& mx = maxCorners[i];
    if (boxMisses(mn, mx)) return;
    if (listed) mark(i);
    if (!count) return;
    if (exactDistance2(x, y, mn, mx) <= r2 && mx.z == mx.z) ++n;
  };
  for (int k = 0; k < bins->apartCount; ++k) test(bins->apart[k], true, true);
  // A binned item by its slot: the same tests, decided on the rounded copy
  // of its box, which lies beside those of its bin, wherever the rounding
  // cannot change them, else on its corners (binned items have a max z
  // that is a number).
  const auto testSlot = [&](int k, bool listed, bool count) {
    const float* b = bins->boxes + kItemBinBoxValues * static_cast<std::size_t>(k);
    if (!boxOverlaps(x, y, R, b[0], b[1], b[2], b[3])) return;
    const SlotBox box = slotBox(bins, k);
    const int i = bins->items[k];
    if (!box.overlaps(x, y, R, true) && boxMisses(minCorners[i], maxCorners[i])) return;
    if (listed) mark(i);
    if (count && box.inReach(x, y, r2, minCorners[i], maxCorners[i])) ++n;
  };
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
    const double d = intervalDistance(x, x0, x1);
    const double far = std::max(std::fabs(x - x0), std::fabs(x - x1));
    const double list = std::max(0.0, d - bins->maxHalf);
    colMin[i - i0] = d;
    colFar2[i - i0] = far * far;
    colList2[i - i0] = list * list;
  }
  // Per block of bins in the window's columns, for the blocks' row last
  // asked for: whether the floor test holds for its highest item at the
  // least distance any of its bins gives, its top raised by the slack of
  // that test.  Then the test holds for each of its bins, whose items lie no
  // higher and no nearer: the gap to the floor grows as the top falls (by
  // more than the slack grows), and the raise covers the roundings.
  const int blockCol0 = i0 / kItemBinBlock;
  const int blockCol1 = i1 / kItemBinBlock;
  thread_local std::vector<int32_t> blockScratch;
  blockScratch.resize(static_cast<std::size_t>(blockCol1 - blockCol0 + 1));
  int blockRow = -1;
  int openCount = 0;
  // Whether only the items a ball may lift above the floor are wanted (set
  // below): then a block whose roof keeps the ball below the floor holds
  // none of them.
  bool roofed = false;
  // The ball under the roof of block br, bc (none for a block without one).
  const auto ballUnderBlock = [&](int br, int bc) -> std::optional<BallUnderRoof> {
    const ItemBinRoof& roof =
        bins->blockRoofs[static_cast<std::ptrdiff_t>(br) * bins->blockCols + bc];
    if (roof.gx == kItemBinNoRoof) return std::nullopt;
    return BallUnderRoof(roof, itemBinBlockCentre(bins->x0, size, bc),
                         itemBinBlockCentre(bins->y0, size, br), x, y, floorTool.radius);
  };
  // The blocks of the row's block row that the test leaves open, ascending
  // (their number in openCount).
  const auto openBlocks = [&](int j) {
    int32_t* const open = blockScratch.data();
    if (j / kItemBinBlock == blockRow) return static_cast<const int32_t*>(open);
    blockRow = j / kItemBinBlock;
    openCount = 0;
    const double by0 = blockLow(blockRow, bins->y0, size, eps);
    const double by1 = blockHigh(blockRow, bins->y0, size, bins->rows, eps);
    const double dy = intervalDistance(y, by0, by1);
    const double dyList = std::max(0.0, dy - bins->maxHalf);
    const float* blockTop =
        bins->blockTop + static_cast<std::ptrdiff_t>(blockRow) * bins->blockCols;
    // A block's items lie in plan within its rectangle widened by the
    // largest half extent.
    const double reach = bins->maxHalf + eps;
    const auto roofKeepsBelow = [&](int b, double bx0, double bx1) {
      const std::optional<BallUnderRoof> ball = ballUnderBlock(blockRow, b);
      return ball && ball->below(bx0 - reach, by0 - reach, bx1 + reach, by1 + reach, floor);
    };
    // The blocks within the tool's radius of the point by the distance the
    // test takes: an interval of columns about the point's.
    const double r2Tool = floorTool.radius * floorTool.radius;
    if (!(dyList * dyList <= r2Tool)) return static_cast<const int32_t*>(open);
    const double chord = std::sqrt(r2Tool - dyList * dyList) + bins->maxHalf + 2.0 * eps;
    const int b0 =
        std::max(blockCol0, itemBinIndex(x - chord, bins->x0, size, bins->cols) / kItemBinBlock);
    const int b1 =
        std::min(blockCol1, itemBinIndex(x + chord, bins->x0, size, bins->cols) / kItemBinBlock);
    for (int b = b0; b <= b1; ++b) {
      const double bx0 = blockLow(b, bins->x0, size, eps);
      const double bx1 = blockHigh(b, bins->x0, size, bins->cols, eps);
      const double dx = intervalDistance(x, bx0, bx1);
      const double dxList = std::max(0.0, dx - bins->maxHalf);
      const double top = blockTop[b];
      const double raised = top + kOrderKeySlack * (1.0 + std::fabs(top) + std::fabs(floor));
      if (!liftBelow(&floorTool, raised, dxList * dxList + dyList * dyList, floor) &&
          !(roofed && roofKeepsBelow(b, bx0, bx1))) {
        open[openCount++] = b;
      }
    }
    return static_cast<const int32_t*>(open);
  };
  // The run of the bins wholly within reach in a row (s0..s1 of the run
  // r0..r1, empty when s0 > s1): a run about the point's column.
  const auto allReachRun = [&](int r0, int r1, double dyMax, int* s0, int* s1) {
    const double dyMax2 = dyMax * dyMax;
    const auto allReach = [&](int i) {
      return inner > 0.0 && colFar2[i - i0] + dyMax2 <= inner * inner;
    };
    *s0 = r1 + 1;
    *s1 = r1;
    const int c = itemBinIndex(x, bins->x0, size, bins->cols);
    if (c < r0 || c > r1 || !allReach(c)) return;
    const double w = std::sqrt(std::max(0.0, inner * inner - dyMax * dyMax));
    *s0 = std::max(r0, itemBinIndex(x - w, bins->x0, size, bins->cols));
    *s1 = std::min(r1, itemBinIndex(x + w, bins->x0, size, bins->cols));
    while (*s0 < c && !allReach(*s0)) ++*s0;
    while (*s1 > c && !allReach(*s1)) --*s1;
  };
  // Row j of the window: its rectangle's y range (widened by the rounding),
  // the least and largest distance in y from the point to it, and the row's
  // bin offsets.
  struct Row {
    double y0, y1, dyMin, dyMax;
    const int32_t* start;
  };
  const auto rowOf = [&](int j) {
    Row row;
    row.y0 = bins->y0 + j * size - eps;
    row.y1 = bins->y0 + (j + 1) * size + eps;
    row.dyMin = intervalDistance(y, row.y0, row.y1);
    row.dyMax = std::max(std::fabs(y - row.y0), std::fabs(y - row.y1));
    row.start = bins->start + static_cast<std::ptrdiff_t>(j) * bins->cols;
    return row;
  };
  // Per row of the window: the columns a..b of the bins within the radius
  // plus the largest diagonal half extent, padded by a bin on each side
  // against the rounding (empty when a > b): no bin outside them holds an
  // item in reach.  And the run s0..s1 of the bins wholly within reach
  // (empty when s0 > s1).  Bounds of the count from the bins' offsets
  // alone: at least the items of the runs, at most those of a..b.  When they
  // settle on which side of the limit the count lies, the items about the
  // circle are not counted one by one; else the count reads the run's
  // offsets and the other bins of a..b.
  struct RowSpan {
    int a, b, s0, s1;
  };
  thread_local std::vector<RowSpan> spans;
  spans.resize(static_cast<std::size_t>(j1 - j0 + 1));
  long long lower = n, upper = n;
  const double ring = R + std::numbers::sqrt2 * bins->maxHalf + eps;
  for (int j = j0; j <= j1; ++j) {
    const auto [y0, y1, dyMin, dyMax, start] = rowOf(j);
    // The walk below reads each row's bounds from both ends of the window:
    // those lines are fetched now, a row's worth of work before they are
    // needed.
    const std::ptrdiff_t row = static_cast<std::ptrdiff_t>(j) * bins->cols;
    __builtin_prefetch(bins->bounds + row + i0);
    __builtin_prefetch(bins->bounds + row + i1);
    RowSpan& span = spans[static_cast<std::size_t>(j - j0)];
    span = {i1 + 1, i1, i1 + 1, i1};
    if (dyMin <= ring) {
      const double w = std::sqrt(std::max(0.0, ring * ring - dyMin * dyMin)) + eps;
      span.a = std::max(i0, itemBinIndex(x - w, bins->x0, size, bins->cols) - 1);
      span.b = std::min(i1, itemBinIndex(x + w, bins->x0, size, bins->cols) + 1);
      if (span.a <= span.b) upper += start[span.b + 1] - start[span.a];
    }
    if (y - R <= y0 && y1 <= y + R && q0 <= q1) {
      allReachRun(q0, q1, dyMax, &span.s0, &span.s1);
      if (span.s0 <= span.s1) lower += start[span.s1 + 1] - start[span.s0];
    }
    // Past the limit the count is settled, and the spans are not read.
    if (limit >= 0 && lower > limit) break;
  }
  bool counting = true;
  int settled = 0;
  if (limit >= 0 && (lower > limit || upper <= limit)) {
    counting = false;
    settled = static_cast<int>(lower > limit ? lower : upper);
  }
  // A ball that reaches more items than the limit walks them only for its
  // highest contact, which no item below the floor gives: the blocks whose
  // roof keeps the ball below the floor are passed over whole.
  roofed = filtered && !counting && settled > limit && bins->blockRoofs != nullptr &&
           floorTool.type == kToolBall;
  for (int j = j0; j <= j1; ++j) {
    if (filtered && !counting) {
      // Only the bins of open blocks can list an item: the rows of a row of
      // blocks without one are passed over.
      openBlocks(j);
      if (openCount == 0) {
        j = std::max(j, (blockRow + 1) * kItemBinBlock - 1);
        continue;
      }
    }
    const auto [y0, y1, dyMin, dyMax, start] = rowOf(j);
    const ItemBinBounds* bounds = bins->bounds + static_cast<std::ptrdiff_t>(j) * bins->cols;
    // Bin i of the row: whether all, none or some of its items are in reach.
    const auto dxMinOf = [&](int i) { return colMin[i - i0]; };
    const double dyMax2 = dyMax * dyMax;
    const auto allReach = [&](int i) {
      return inner > 0.0 && colFar2[i - i0] + dyMax2 <= inner * inner;
    };
    const double dyMin2 = dyMin * dyMin;
    const auto noneReach = [&](int i) {
      const double dx = dxMinOf(i);
      const double ring = R + std::numbers::sqrt2 * bounds[i].half + eps;
      return dx * dx + dyMin2 > ring * ring;
    };
    // Whether bin i may hold an item the tool reaches at the floor: its
    // items' boxes lie at least the distance to its rectangle less the
    // largest half extent away in x and in y, and no higher than bounds[i].top.
    const double dyList = std::max(0.0, dyMin - bins->maxHalf);
    const double dyList2 = dyList * dyList;
    const auto listed = [&](int i) {
      return !filtered || !liftBelow(&floorTool, bounds[i].top, colList2[i - i0] + dyList2, floor);
    };
    // Whether slot k of listed bin i may hold an item the tool reaches at
    // the floor: the same test at the distance to the slot's rounded box,
    // which holds the item's box (so lies no farther), with the bin's top.
    // On a dense mesh a bin is about as wide as its items, and the bins
    // about the circle that the bin's test lists hold many items the tool
    // cannot lift that high: a walk would read each one's corners only to
    // pass over it.
    const auto slotListed = [&](int i, int k) {
      if (!filtered) return true;
      const float* b = bins->boxes + kItemBinBoxValues * static_cast<std::size_t>(k);
      return !liftBelow(&floorTool, bounds[i].top, boxDistance2(x, y, b[0], b[1], b[2], b[3]),
                        floor);
    };
    // The roof of block column b of the row's blocks, to pass over the
    // items of an open block one by one: the bound of the block's roof over
    // a slot's rounded box, which holds its item's box.
    struct RoofSlots {
      const float* boxes;
      std::optional<BallUnderRoof> ball;
      double floor;
      bool below(int k) const {
        if (!ball) return false;
        const float* b = boxes + kItemBinBoxValues * static_cast<std::size_t>(k);
        return ball->below(b[0], b[1], b[2], b[3], floor);
      }
    };
    const auto roofSlotsOf = [&](int b) {
      return RoofSlots{bins->boxes, roofed ? ballUnderBlock(j / kItemBinBlock, b) : std::nullopt,
                       floor};
    };
    const bool rowInside = y - R <= y0 && y1 <= y + R;
    const int r0 = rowInside ? q0 : i1 + 1;
    const int r1 = rowInside ? q1 : i1;
    // The bins about the run, item by item.
    // (A lambda takes the row's offsets and distance by names of its own: a
    // structured binding cannot be captured in every compiler the builds use.)
    const int32_t* const rowStart = start;
    const double rowDyMin = dyMin;
    const auto aboutRun = [&](int from, int to) {
      // The roof of the block of the bins last listed: made once a block.
      int slotsBlock = -1;
      RoofSlots roofSlots{bins->boxes, std::nullopt, floor};
      for (int i = from; i <= to; ++i) {
        if (i >= r0 && i <= r1) i = r1 + 1;
        if (i > to) break;
        if (rowStart[i] == rowStart[i + 1]) continue;
        const double far = R + bounds[i].half + eps;
        if (dxMinOf(i) > far || rowDyMin > far) continue;
        const bool count = counting && !noneReach(i);
        const bool list = listed(i);
        if (!count && !list) continue;
        if (i / kItemBinBlock != slotsBlock) {
          slotsBlock = i / kItemBinBlock;
          roofSlots = roofSlotsOf(slotsBlock);
        }
        for (int k = rowStart[i]; k < rowStart[i + 1]; ++k) {
          testSlot(k, list && slotListed(i, k) && !roofSlots.below(k), count);
        }
      }
    };
    if (filtered && !counting) {
      // Nothing to count: only the bins of the blocks the floor leaves open
      // can list an item.
      const int32_t* open = openBlocks(j);
      for (int o = 0; o < openCount; ++o) {
        aboutRun(std::max(i0, open[o] * kItemBinBlock),
                 std::min(i1, (open[o] + 1) * kItemBinBlock - 1));
      }
    } else {
      aboutRun(i0, i1);
    }
    if (r0 > r1) continue;
    // The run: every item marked; counted by the offsets where the whole
    // bin is in reach, one by one where part of it may be.
    if (filtered) {
      // Only the columns whose bins lie within the tool's radius by the
      // floor test's distance can be listed: an interval about the point's
      // column, as that distance grows away from it on both sides.
      const double r2Tool = floorTool.radius * floorTool.radius;
      const auto inRadius = [&](int i) { return colList2[i - i0] + dyList2 <= r2Tool; };
      const double w = std::sqrt(std::max(0.0, r2Tool - dyList2)) + bins->maxHalf;
      int m0 = std::clamp(itemBinIndex(x - w, bins->x0, size, bins->cols), r0, r1);
      int m1 = std::clamp(itemBinIndex(x + w, bins->x0, size, bins->cols), r0, r1);
      if (inRadius(m0)) {
        while (m0 > r0 && inRadius(m0 - 1)) --m0;
      } else {
        while (m0 <= r1 && !inRadius(m0)) ++m0;
      }
      if (inRadius(m1)) {
        while (m1 < r1 && inRadius(m1 + 1)) ++m1;
      } else {
        while (m1 >= m0 && !inRadius(m1)) --m1;
      }
      if (m0 <= m1) {
        // Only the open blocks' bins: the others hold no item to list.
        const int32_t* open = openBlocks(j);
        for (int o = 0; o < openCount; ++o) {
          const int b = open[o];
          const int first = std::max(m0, b * kItemBinBlock);
          const int end = std::min(m1, (b + 1) * kItemBinBlock - 1);
          const RoofSlots roofSlots = roofSlotsOf(b);
          for (int i = first; i <= end; ++i) {
            if (start[i] == start[i + 1] || !listed(i)) continue;
            for (int k = start[i]; k < start[i + 1]; ++k) {
              if (slotListed(i, k) && !roofSlots.below(k)) mark(bins->items[k]);
            }
          }
        }
      }
    } else {
      for (int k = start[r0]; k < start[r1 + 1]; ++k) mark(bins->items[k]);
    }
    if (!counting) continue;
    // The bins wholly within reach: a run about the point's column; the
    // others between a and b one by one.
    const RowSpan& span = spans[static_cast<std::size_t>(j - j0)];
    const int s0 = span.s0, s1 = span.s1;
    if (s0 <= s1) n += start[s1 + 1] - start[s0];
    const int c1 = std::min(r1, span.b);
    for (int i = std::max(r0, span.a); i <= c1; ++i) {
      if (i >= s0 && i <= s1) i = s1 + 1;
      if (i > c1) break;
      if (start[i] == start[i + 1]) continue;
      if (allReach(i)) {
        n += start[i + 1] - start[i];
      } else if (!noneReach(i)) {
        for (int k = start[i]; k < start[i + 1]; ++k) {
          // Out of reach by the rounded box, which holds the exact one, is
          // out, without the box one float inside it; in reach by that one
          // is in; between the two the corners decide.
          const float* b = bins->boxes + kItemBinBoxValues * static_cast<std::size_t>(k);
          if (boxDistance2(x, y, b[0], b[1], b[2], b[3]) > r2) continue;
          if (slotBox(bins, k).distance2(x, y, true) <= r2) {
            ++n;
          } else {
            const int item = bins->items[k];
            n += exactDistance2(x, y, minCorners[item], maxCorners[item]) <= r2 ? 1 : 0;
          }
        }
      }
    }
  }
  // The marked items in ascending order, the marks cleared on the way.
  if constexpr (kSummarised) {
    marked.take(items);
  } else {
    marked.takeWords(items);
  }
  *reach = counting ? n : settled;
  return true;
}

}  // namespace

bool modelGridNearItems(const ModelGrid* grid, const Vec3d* minCorners, const Vec3d* maxCorners,
                        double x, double y, double radius, const ToolShape* tool, double floor,
                        int limit, std::vector<uint64_t>* marks, std::vector<int32_t>* items,
                        int* reach) {
  if (!binQueryValid(grid, x, y, radius)) return false;
  const bool filtered = tool != nullptr && floor > -HUGE_VAL && orderApplies(tool);
  const BinWindow window = binWindowOf(grid->bins, x, y, radius);
  if (!filtered && marksOutnumberWords(grid->bins, window)) {
    return gatherNearItems<false>(grid, minCorners, maxCorners, x, y, radius, window, tool, floor,
                                  limit, marks, items, reach);
  }
  return gatherNearItems<true>(grid, minCorners, maxCorners, x, y, radius, window, tool, floor,
                               limit, marks, items, reach);
}

// The bins within the radius plus their largest half extent of the point in
// x and in y hold every item the box test passes (see modelGridNearItems).
// A bin lists its items ascending: it is read up to the first item past
// last, and not at all when its first item lies past it.
bool modelGridNearItemsUpTo(const ModelGrid* grid, const Vec3d* minCorners, const Vec3d* maxCorners,
                            double x, double y, double radius, int last,
                            std::vector<uint64_t>* marks, std::vector<int32_t>* items) {
  if (!binQueryValid(grid, x, y, radius) || last < 0) return false;
  const ItemBins* bins = grid->bins;
  const double R = radius;
  ItemMarks marked(bins, marks);
  const auto mark = [&marked](int i) { marked.mark(i); };
  const auto boxMisses = [&](const Vec3d& mn, const Vec3d& mx) {
    return x - R > mx.x || y - R > mx.y || mn.x > x + R || mn.y > y + R;
  };
  for (int k = 0; k < bins->apartCount && bins->apart[k] <= last; ++k) {
    const int i = bins->apart[k];
    if (!boxMisses(minCorners[i], maxCorners[i])) mark(i);
  }
  const double size = bins->size;
  const double eps = binSlack(bins, x, y, R);
  const double outer = R + bins->maxHalf + eps;
  const int j0 = itemBinIndex(y - outer - eps, bins->y0, size, bins->rows);
  const int j1 = itemBinIndex(y + outer + eps, bins->y0, size, bins->rows);
  const int i0 = itemBinIndex(x - outer - eps, bins->x0, size, bins->cols);
  const int i1 = itemBinIndex(x + outer + eps, bins->x0, size, bins->cols);
  // The columns whose rectangles lie within [x - R, x + R]: one run, as the
  // rectangles' sides grow with the column (empty when q0 > q1).
  const auto binX0 = [&](int i) { return bins->x0 + i * size - eps; };
  const auto binX1 = [&](int i) { return bins->x0 + (i + 1) * size + eps; };
  int q0 = std::clamp(itemBinIndex(x - R, bins->x0, size, bins->cols), i0, i1);
  while (q0 > i0 && binX0(q0 - 1) >= x - R) --q0;
  while (q0 <= i1 && binX0(q0) < x - R) ++q0;
  int q1 = std::clamp(itemBinIndex(x + R, bins->x0, size, bins->cols), i0, i1);
  while (q1 < i1 && binX1(q1 + 1) <= x + R) ++q1;
  while (q1 >= i0 && binX1(q1) > x + R) --q1;
  if (q0 > q1) {
    q0 = i1 + 1;
    q1 = i1;
  }
  for (int j = j0; j <= j1; ++j) {
    const double y0 = bins->y0 + j * size - eps;
    const double y1 = bins->y0 + (j + 1) * size + eps;
    const double dy = intervalDistance(y, y0, y1);
    const int32_t* start = bins->start + static_cast<std::ptrdiff_t>(j) * bins->cols;
    const ItemBinBounds* bounds = bins->bounds + static_cast<std::ptrdiff_t>(j) * bins->cols;
    // A row within [y - R, y + R]: the bins of the run hold the box centres
    // of their items within reach in x and in y, so each item up to last
    // passes the box test.
    const bool rowInside = y - R <= y0 && y1 <= y + R;
    const int r0 = rowInside ? q0 : i1 + 1;
    const int r1 = rowInside ? q1 : i1;
    for (int i = r0; i <= r1; ++i) {
      for (int k = start[i]; k < start[i + 1] && bins->items[k] <= last; ++k) mark(bins->items[k]);
    }
    for (int i = i0; i <= i1; ++i) {
      if (i == r0) i = r1 + 1;
      if (i > i1) break;
      if (start[i] == start[i + 1] || bins->items[start[i]] > last) continue;
      const double x0 = bins->x0 + i * size - eps;
      const double x1 = bins->x0 + (i + 1) * size + eps;
      const double dx = intervalDistance(x, x0, x1);
      const double far = R + bounds[i].half + eps;
      if (dx > far || dy > far) continue;
      // A bin whose rectangle lies within the radius in x and in y holds the
      // box centres of its items there: each passes the box test.
      const bool inside = x - R <= x0 && x1 <= x + R && y - R <= y0 && y1 <= y + R;
      for (int k = start[i]; k < start[i + 1] && bins->items[k] <= last; ++k) {
        if (inside) {
          mark(bins->items[k]);
          continue;
        }
        const SlotBox box = slotBox(bins, k);
        if (!box.overlaps(x, y, R, false)) continue;
        const int item = bins->items[k];
        if (box.overlaps(x, y, R, true) || !boxMisses(minCorners[item], maxCorners[item])) {
          mark(item);
        }
      }
    }
  }
  marked.take(items);
  return true;
}

int modelGridHighestWithin(const ModelGrid* grid, double x, double y, double radius) {
  if (!binQueryValid(grid, x, y, radius)) return -1;
  const ItemBins* bins = grid->bins;
  const double size = bins->size;
  const double eps = binSlack(bins, x, y, radius);
  // The items of a bin lie within its rectangle (widened by eps) grown by
  // the largest half extent: a block whose rectangle so grown lies within
  // this distance of the point holds only items within the radius.
  const double inner = radius - eps;
  const double grow = bins->maxHalf;
  if (!(inner > std::numbers::sqrt2 * grow)) return -1;
  const double span = kItemBinBlock * size;
  const int r0 = itemBinIndex(y - inner, bins->y0, span, bins->blockRows);
  const int r1 = itemBinIndex(y + inner, bins->y0, span, bins->blockRows);
  const int c0 = itemBinIndex(x - inner, bins->x0, span, bins->blockCols);
  const int c1 = itemBinIndex(x + inner, bins->x0, span, bins->blockCols);
  const double inner2 = inner * inner;
  int bestRow = -1, bestCol = -1;
  float best = -HUGE_VALF;
  for (int r = r0; r <= r1; ++r) {
    const double fy = std::max(std::fabs(y - blockLow(r, bins->y0, size, eps)),
                               std::fabs(y - blockHigh(r, bins->y0, size, bins->rows, eps))) +
                      grow;
    if (fy > inner) continue;
    const float* tops = bins->blockTop + static_cast<std::ptrdiff_t>(r) * bins->blockCols;
    for (int c = c0; c <= c1; ++c) {
      if (!(tops[c] > best)) continue;
      const double fx = std::max(std::fabs(x - blockLow(c, bins->x0, size, eps)),
                                 std::fabs(x - blockHigh(c, bins->x0, size, bins->cols, eps))) +
                        grow;
      if (fx * fx + fy * fy > inner2) continue;
      best = tops[c];
      bestRow = r;
      bestCol = c;
    }
  }
  if (bestRow < 0) return -1;
  int bin = -1;
  float top = -HUGE_VALF;
  for (int j = bestRow * kItemBinBlock; j < std::min(bins->rows, (bestRow + 1) * kItemBinBlock);
       ++j) {
    for (int i = bestCol * kItemBinBlock; i < std::min(bins->cols, (bestCol + 1) * kItemBinBlock);
         ++i) {
      const std::ptrdiff_t b = static_cast<std::ptrdiff_t>(j) * bins->cols + i;
      if (bins->start[b] == bins->start[b + 1] || !(bins->bounds[b].top > top)) continue;
      top = bins->bounds[b].top;
      bin = static_cast<int>(b);
    }
  }
  return bin < 0 ? -1 : bins->items[bins->start[bin]];
}

// The blocks of bins within reach whose top reaches the floor, then their
// bins that do, then those bins' items: a floor near the height the drop
// ends at leaves out most blocks without reading their bins.
bool modelGridNearItemsAbove(const ModelGrid* grid, const Vec3d* minCorners,
                             const Vec3d* maxCorners, double x, double y, double radius,
                             double floor, std::vector<uint64_t>* marks,
                             std::vector<int32_t>* items) {
  if (!binQueryValid(grid, x, y, radius)) return false;
  const ItemBins* bins = grid->bins;
  const double R = radius;
  ItemMarks marked(bins, marks);
  const auto mark = [&marked](int i) { marked.mark(i); };
  // A flat tool cannot reach the floor on an item no higher than top
  // (liftBelow within the radius).
  const auto below = [floor](double top) {
    return top < floor - kOrderKeySlack * (1.0 + std::fabs(top) + std::fabs(floor));
  };
  const double size = bins->size;
  const double eps = binSlack(bins, x, y, R);
  // Distances are worked out on rectangles widened by eps and on boxes
  // rounded outward, so they never exceed the exact ones by more than the
  // rounding that the widened radius covers.
  const double reach = R + eps;
  const double reach2 = reach * reach;
  for (int k = 0; k < bins->apartCount; ++k) {
    const int i = bins->apart[k];
    const Vec3d& mn = minCorners[i];
    const Vec3d& mx = maxCorners[i];
    if (below(mx.z) || boxDistance2(x, y, mn.x, mn.y, mx.x, mx.y) > reach2) continue;
    mark(i);
  }
  const double span = kItemBinBlock * size;
  const double blockReach = reach + bins->maxHalf + eps;
  const int r0 = itemBinIndex(y - blockReach, bins->y0, span, bins->blockRows);
  const int r1 = itemBinIndex(y + blockReach, bins->y0, span, bins->blockRows);
  const int c0 = itemBinIndex(x - blockReach, bins->x0, span, bins->blockCols);
  const int c1 = itemBinIndex(x + blockReach, bins->x0, span, bins->blockCols);
  for (int r = r0; r <= r1; ++r) {
    const double dy =
        std::max(0.0, intervalDistance(y, blockLow(r, bins->y0, size, eps),
                                       blockHigh(r, bins->y0, size, bins->rows, eps)) -
                          bins->maxHalf);
    if (dy > reach) continue;
    const float* tops = bins->blockTop + static_cast<std::ptrdiff_t>(r) * bins->blockCols;
    const int rowEnd = std::min(bins->rows, (r + 1) * kItemBinBlock);
    for (int c = c0; c <= c1; ++c) {
      if (below(tops[c])) continue;
      const double dx =
          std::max(0.0, intervalDistance(x, blockLow(c, bins->x0, size, eps),
                                         blockHigh(c, bins->x0, size, bins->cols, eps)) -
                            bins->maxHalf);
      if (dx * dx + dy * dy > reach2) continue;
      const int colEnd = std::min(bins->cols, (c + 1) * kItemBinBlock);
      for (int j = r * kItemBinBlock; j < rowEnd; ++j) {
        const double binDy =
            intervalDistance(y, bins->y0 + j * size - eps, bins->y0 + (j + 1) * size + eps);
        const std::ptrdiff_t row = static_cast<std::ptrdiff_t>(j) * bins->cols;
        for (int i = c * kItemBinBlock; i < colEnd; ++i) {
          const int32_t* start = bins->start + row + i;
          if (start[0] == start[1]) continue;
          const ItemBinBounds& b = bins->bounds[row + i];
          if (below(b.top)) continue;
          const double ex = std::max(
              0.0, intervalDistance(x, bins->x0 + i * size - eps, bins->x0 + (i + 1) * size + eps) -
                       b.half);
          const double ey = std::max(0.0, binDy - b.half);
          if (ex * ex + ey * ey > reach2) continue;
          for (int k = start[0]; k < start[1]; ++k) {
            const int item = bins->items[k];
            if (below(maxCorners[item].z)) continue;
            const float* box = bins->boxes + kItemBinBoxValues * static_cast<std::size_t>(k);
            if (boxDistance2(x, y, box[0], box[1], box[2], box[3]) > reach2) continue;
            mark(item);
          }
        }
      }
    }
  }
  marked.take(items);
  return true;
}
