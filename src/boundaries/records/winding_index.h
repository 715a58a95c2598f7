// Winding tests of many points against one closed contour, in time that
// grows with the segments near the point's height instead of with all of
// them.  The segments are listed in rows of height; a point clear of the
// contour is answered by counting the crossings of the row's segments with
// the ray from the point towards +x, a point near the contour (closer than
// kWindingIndexClearance) by seg2ChainWinding itself.  For a point clear of
// the contour the angles that seg2ChainWinding sums come to 2 pi times the
// crossing count, so both answer alike: the index changes the time of a
// test, never its result.
#pragma once

#include <vector>

#include "geometry/primitives/primitives.h"

// Distance from the contour below which a point is tested by the angle sum.
inline constexpr double kWindingIndexClearance = 0.001;

class WindingIndex {
 public:
  // Indexes the count segments at segs, which must outlive the index.  A
  // chain that is not closed and connected end to start is answered by
  // seg2ChainWinding for every point.
  WindingIndex(const Seg2* segs, int count);

  // As seg2ChainWinding(segs, count, &p): 1 counter-clockwise around p, -1
  // clockwise, 0 outside.
  int winding(Vec2d p) const;

 private:
  int row(double y) const;

  const Seg2* segs_;
  int count_;
  bool indexed_ = false;
  double xMin_ = 0, xMax_ = 0, yMin_ = 0, yMax_ = 0;
  double rowHeight_ = 0;
  int rows_ = 0;
  std::vector<int> start_, items_;  // the segments of row r: items_[start_[r] .. start_[r + 1])
};
