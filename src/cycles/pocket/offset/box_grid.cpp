/*
 * Files axis-parallel boxes into a uniform grid kept in compressed form, then answers overlap
 * questions from it. build widens every box, picks a cell size, counts the cells each box covers,
 * turns those counts into offsets in cellStart_, and writes box indices into items_ cell by cell.
 * selfPairs walks each cell's list and reports every overlapping pair exactly once. query visits
 * the cells under a widened query box and uses per-box stamps so that each box is tested only
 * once. build must run before either query; query writes the stamps, so it is not const.
 */
#include "cycles/pocket/offset/box_grid.h"

#include <algorithm>
#include <cmath>

namespace {

// The grid holds at most this many cells per box (and at least one cell).
constexpr double kCellsPerBox = 2.0;

}  // namespace

// Points outside the grid clamp to the first or last column, so a query reaching past the grid
// still visits the edge cells. With x0_ = 0, cell_ = 2 and nx_ = 3: x = 5 gives column 2, x = -1
// gives column 0, and x = 10 gives column 2.
int PktBoxGrid::cellX(double x) const {
  const double c = std::floor((x - x0_) / cell_);
  return static_cast<int>(std::clamp(c, 0.0, static_cast<double>(nx_ - 1)));
}

int PktBoxGrid::cellY(double y) const {
  const double c = std::floor((y - y0_) / cell_);
  return static_cast<int>(std::clamp(c, 0.0, static_cast<double>(ny_ - 1)));
}

// Every member is reset before anything else, so a rebuild with n <= 0 leaves an empty grid. query
// and selfPairs then report nothing for it.
void PktBoxGrid::build(const PktBox* boxes, int n, double margin) {
  boxes_.assign(boxes, boxes + std::max(n, 0));
  stamp_.assign(boxes_.size(), 0);
  stampNow_ = 0;
  nx_ = ny_ = 0;
  cellStart_.clear();
  items_.clear();
  if (boxes_.empty()) return;
  double minX = boxes_[0].minX, minY = boxes_[0].minY;
  double maxX = boxes_[0].maxX, maxY = boxes_[0].maxY;
  double extent = 0.0;
  for (PktBox& b : boxes_) {
    b.minX -= margin;
    b.minY -= margin;
    b.maxX += margin;
    b.maxY += margin;
    minX = std::min(minX, b.minX);
    minY = std::min(minY, b.minY);
    maxX = std::max(maxX, b.maxX);
    maxY = std::max(maxY, b.maxY);
    // Sums each widened box's larger side, so the first cell size is the mean of these sides.
    extent += std::max(b.maxX - b.minX, b.maxY - b.minY);
  }
  const double w = maxX - minX, h = maxY - minY;
  // Cells about the size of a mean box, but never more than kCellsPerBox
  // cells per box in all.
  double cell = extent / static_cast<double>(boxes_.size());
  const double cap = kCellsPerBox * static_cast<double>(boxes_.size());
  // The test also catches NaN. When every box is a point and the margin is 0, the size falls back
  // to the larger bounding side, or to 1e-9.
  if (!(cell > 0.0)) cell = std::max(std::max(w, h), 1e-9);
  while ((std::floor(w / cell) + 1.0) * (std::floor(h / cell) + 1.0) > cap) cell *= 1.5;
  cell_ = cell;
  x0_ = minX;
  y0_ = minY;
  nx_ = static_cast<int>(std::floor(w / cell)) + 1;
  ny_ = static_cast<int>(std::floor(h / cell)) + 1;
  const std::size_t cells = static_cast<std::size_t>(nx_) * static_cast<std::size_t>(ny_);
  // There is one slot more than there are cells. The counting pass writes into slot c + 1, so
  // after the prefix sum cell c owns items [cellStart_[c], cellStart_[c+1]).
  cellStart_.assign(cells + 1, 0);
  for (const PktBox& b : boxes_) {
    for (int cy = cellY(b.minY); cy <= cellY(b.maxY); ++cy) {
      for (int cx = cellX(b.minX); cx <= cellX(b.maxX); ++cx) {
        ++cellStart_[static_cast<std::size_t>(cy) * nx_ + cx + 1];
      }
    }
  }
  // Prefix sum: per-cell counts 2, 0, 3 become offsets 0, 2, 2, 5.
  for (std::size_t c = 0; c < cells; ++c) cellStart_[c + 1] += cellStart_[c];
  items_.assign(static_cast<std::size_t>(cellStart_[cells]), 0);
  // fill holds each cell's next free slot. The second pass visits the same cells as the counting
  // pass, so each cell fills exactly its range, and the indices within a cell ascend.
  std::vector<int> fill(cellStart_.begin(), cellStart_.end() - 1);
  for (int i = 0; i < static_cast<int>(boxes_.size()); ++i) {
    const PktBox& b = boxes_[static_cast<std::size_t>(i)];
    for (int cy = cellY(b.minY); cy <= cellY(b.maxY); ++cy) {
      for (int cx = cellX(b.minX); cx <= cellX(b.maxX); ++cx) {
        items_[static_cast<std::size_t>(fill[static_cast<std::size_t>(cy) * nx_ + cx]++)] = i;
      }
    }
  }
}

// Pairs already in out are left in place; only the appended part is sorted.
void PktBoxGrid::selfPairs(std::vector<std::pair<int, int>>* out) const {
  const std::size_t first = out->size();
  for (int cy = 0; cy < ny_; ++cy) {
    for (int cx = 0; cx < nx_; ++cx) {
      const std::size_t c = static_cast<std::size_t>(cy) * nx_ + cx;
      for (int a = cellStart_[c]; a < cellStart_[c + 1]; ++a) {
        const int i = items_[static_cast<std::size_t>(a)];
        const PktBox& bi = boxes_[static_cast<std::size_t>(i)];
        for (int b = a + 1; b < cellStart_[c + 1]; ++b) {
          const int j = items_[static_cast<std::size_t>(b)];
          const PktBox& bj = boxes_[static_cast<std::size_t>(j)];
          // The comparisons are strict, so boxes that only touch still count as overlapping.
          if (bi.maxX < bj.minX || bj.maxX < bi.minX || bi.maxY < bj.minY || bj.maxY < bi.minY) {
            continue;
          }
          // Report the pair only in the cell of the lower left corner of the
          // boxes' overlap, which both boxes cover: once in all.
          if (cellX(std::max(bi.minX, bj.minX)) != cx || cellY(std::max(bi.minY, bj.minY)) != cy) {
            continue;
          }
          out->emplace_back(std::min(i, j), std::max(i, j));
        }
      }
    }
  }
  // Cells are visited in grid order, not index order, so the sort restores the (i, j) order.
  std::sort(out->begin() + static_cast<std::ptrdiff_t>(first), out->end());
}

void PktBoxGrid::query(const PktBox& q, double reach, std::vector<int>* out) {
  out->clear();
  if (boxes_.empty()) return;
  // On wrap-around to 0 all stamps are cleared, so a stamp left by an old query can never match
  // the current one.
  if (++stampNow_ == 0) {
    std::fill(stamp_.begin(), stamp_.end(), 0);
    stampNow_ = 1;
  }
  const double minX = q.minX - reach, minY = q.minY - reach;
  const double maxX = q.maxX + reach, maxY = q.maxY + reach;
  for (int cy = cellY(minY); cy <= cellY(maxY); ++cy) {
    for (int cx = cellX(minX); cx <= cellX(maxX); ++cx) {
      const std::size_t c = static_cast<std::size_t>(cy) * nx_ + cx;
      for (int a = cellStart_[c]; a < cellStart_[c + 1]; ++a) {
        const int i = items_[static_cast<std::size_t>(a)];
        // A box is stamped before its overlap test, so a box spanning several cells is examined
        // once whether it is kept or rejected.
        if (stamp_[static_cast<std::size_t>(i)] == stampNow_) continue;
        stamp_[static_cast<std::size_t>(i)] = stampNow_;
        const PktBox& b = boxes_[static_cast<std::size_t>(i)];
        if (b.maxX < minX || maxX < b.minX || b.maxY < minY || maxY < b.minY) continue;
        out->push_back(i);
      }
    }
  }
  std::sort(out->begin(), out->end());
}

// Capacities rather than sizes are counted, so reserved but unused space is included.
std::size_t PktBoxGrid::bytes() const {
  return boxes_.capacity() * sizeof(PktBox) + cellStart_.capacity() * sizeof(int) +
         items_.capacity() * sizeof(int) + stamp_.capacity() * sizeof(uint32_t);
}
