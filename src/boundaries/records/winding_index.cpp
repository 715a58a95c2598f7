#include "boundaries/records/winding_index.h"

#include <algorithm>
#include <cmath>

namespace {

// At most this many row entries per segment: a contour whose segments span
// many rows (a comb of long teeth) gets fewer rows, never quadratic memory.
constexpr long long kEntriesPerSegment = 4;

double segLow(const Seg2& s) { return std::min(s.y0, s.y1) - kWindingIndexClearance; }
double segHigh(const Seg2& s) { return std::max(s.y0, s.y1) + kWindingIndexClearance; }

// Distance from p to the segment s.
double pointSegDistance(const Seg2& s, Vec2d p) {
  const double dx = s.x1 - s.x0, dy = s.y1 - s.y0;
  const double len2 = dx * dx + dy * dy;
  double t = len2 > 0 ? ((p.x - s.x0) * dx + (p.y - s.y0) * dy) / len2 : 0.0;
  t = std::clamp(t, 0.0, 1.0);
  return std::hypot(p.x - (s.x0 + t * dx), p.y - (s.y0 + t * dy));
}

}  // namespace

WindingIndex::WindingIndex(const Seg2* segs, int count) : segs_(segs), count_(count) {
  if (segs == nullptr || count < 3) return;
  for (int i = 0; i < count; ++i) {
    const Seg2& s = segs[i];
    const Seg2& n = segs[(i + 1) % count];
    if (s.x1 != n.x0 || s.y1 != n.y0 || !std::isfinite(s.x0) || !std::isfinite(s.y0)) return;
  }
  xMin_ = xMax_ = segs[0].x0;
  yMin_ = yMax_ = segs[0].y0;
  for (int i = 0; i < count; ++i) {
    xMin_ = std::min(xMin_, segs[i].x0);
    xMax_ = std::max(xMax_, segs[i].x0);
    yMin_ = std::min(yMin_, segs[i].y0);
    yMax_ = std::max(yMax_, segs[i].y0);
  }
  // As many rows as segments, halved while the segments would fill more
  // than kEntriesPerSegment entries each.
  rows_ = count;
  std::vector<int> counts;
  for (;;) {
    rowHeight_ = (yMax_ - yMin_) / rows_;
    long long entries = 0;
    for (int i = 0; i < count; ++i) entries += row(segHigh(segs[i])) - row(segLow(segs[i])) + 1;
    if (entries <= kEntriesPerSegment * count || rows_ == 1) break;
    rows_ = std::max(1, rows_ / 2);
  }
  counts.assign(static_cast<std::size_t>(rows_) + 1, 0);
  for (int i = 0; i < count; ++i) {
    for (int r = row(segLow(segs[i])); r <= row(segHigh(segs[i])); ++r) {
      ++counts[static_cast<std::size_t>(r)];
    }
  }
  start_.assign(counts.size(), 0);
  for (std::size_t r = 1; r < counts.size(); ++r) start_[r] = start_[r - 1] + counts[r - 1];
  items_.resize(static_cast<std::size_t>(start_.back()));
  std::vector<int> fill(start_.begin(), start_.end() - 1);
  for (int i = 0; i < count; ++i) {
    for (int r = row(segLow(segs[i])); r <= row(segHigh(segs[i])); ++r) {
      items_[static_cast<std::size_t>(fill[static_cast<std::size_t>(r)]++)] = i;
    }
  }
  indexed_ = true;
}

int WindingIndex::row(double y) const {
  if (!(rowHeight_ > 0)) return 0;
  const double r = std::floor((y - yMin_) / rowHeight_);
  return static_cast<int>(std::clamp(r, 0.0, static_cast<double>(rows_ - 1)));
}

int WindingIndex::winding(Vec2d p) const {
  if (!indexed_) return seg2ChainWinding(segs_, count_, &p);
  const double c = kWindingIndexClearance;
  if (p.x < xMin_ - c || p.x > xMax_ + c || p.y < yMin_ - c || p.y > yMax_ + c) return 0;
  // Every segment within the clearance of p in y is listed in p's row.
  const int r = row(p.y);
  int crossings = 0;
  for (int k = start_[static_cast<std::size_t>(r)]; k < start_[static_cast<std::size_t>(r) + 1];
       ++k) {
    const Seg2& s = segs_[items_[static_cast<std::size_t>(k)]];
    if (p.y < segLow(s) || p.y > segHigh(s)) continue;
    if (pointSegDistance(s, p) < c) return seg2ChainWinding(segs_, count_, &p);
    // Half-open in y, so that a vertex on the ray counts once.
    if ((s.y0 > p.y) == (s.y1 > p.y)) continue;
    const double x = s.x0 + (p.y - s.y0) * (s.x1 - s.x0) / (s.y1 - s.y0);
    if (x > p.x) crossings += s.y1 > s.y0 ? 1 : -1;
  }
  return crossings > 0 ? 1 : crossings < 0 ? -1 : 0;
}
