// A uniform grid over axis-parallel boxes, for finding the elements of a
// contour that may meet each other or come near a point without testing
// every pair.
//
// The grid only narrows the candidates: two boxes that do not overlap (after
// widening by the margin) are never reported, every pair that does is
// reported once.  Callers run their exact tests on the candidates, in the
// order of the element numbers, so their results are those of a search over
// all pairs whenever the margin covers the tolerances of those tests.
//
// Threads: a grid is read-only after build; different grids are independent.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

struct PktBox {
  double minX;
  double minY;
  double maxX;
  double maxY;
};

class PktBoxGrid {
 public:
  // Files boxes[0..n-1], each widened by margin on every side.  The cell size
  // follows the mean box size, so that a contour of n elements takes O(n)
  // cells and each box a few of them.
  void build(const PktBox* boxes, int n, double margin);

  // Appends to out every pair (i, j), i < j, whose widened boxes overlap,
  // sorted by i and then j.
  void selfPairs(std::vector<std::pair<int, int>>* out) const;

  // Replaces out by the indices, ascending and each once, of the boxes whose
  // widened box overlaps q widened by reach.
  void query(const PktBox& q, double reach, std::vector<int>* out);

  int size() const { return static_cast<int>(boxes_.size()); }
  // Bytes held by the grid (for the benchmarks).
  std::size_t bytes() const;

 private:
  int cellX(double x) const;
  int cellY(double y) const;

  std::vector<PktBox> boxes_;  // widened
  double x0_ = 0.0, y0_ = 0.0, cell_ = 1.0;
  int nx_ = 0, ny_ = 0;
  std::vector<int> cellStart_;  // nx_ * ny_ + 1 offsets into items_
  std::vector<int> items_;
  std::vector<uint32_t> stamp_;  // per box, for the de-duplication of query
  uint32_t stampNow_ = 0;
};
