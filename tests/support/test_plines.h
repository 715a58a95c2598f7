// Plines for the tests of the polyline filters: owned through PlinePtr.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "geometry/pline/pline.h"

namespace tsupport {

using ::PlinePtr;

// A Pline through pts with the given status words (kind 1, code 0 when
// none are given) and parameters 0, 1, 2, ...; with axes (i, 0, 1) and flag
// bytes i % 256 when withAxes is set.
inline PlinePtr plineThrough(const std::vector<Vec3d>& pts,
                             const std::vector<PointStatus>& status = {}, int withAxes = 0) {
  PlinePtr pl(plineNew(static_cast<int>(pts.size()), withAxes));
  for (size_t i = 0; i < pts.size(); ++i) {
    const int s = status.empty() ? pointStatusMake(kPointKindContact, kPointCut) : status[i];
    const Vec3d axis{static_cast<double>(i), 0.0, 1.0};
    plineAppend(pl.get(), static_cast<double>(i), &pts[i], s, &axis, static_cast<int>(i % 256));
  }
  return pl;
}

// The status codes of every point.
inline std::vector<int> plineCodes(const Pline* pl) {
  std::vector<int> codes;
  for (int i = 0; i < pl->count; ++i) codes.push_back(pointStatusCode(pl->status[i]));
  return codes;
}

// Whether point i is the same in both Plines, in every array.
inline bool samePoint(const Pline* a, const Pline* b, int i) {
  const auto same3 = [](const Vec3d& u, const Vec3d& v) {
    return u.x == v.x && u.y == v.y && u.z == v.z;
  };
  if (!(a->params[i] == b->params[i] && a->status[i] == b->status[i] &&
        same3(a->points[i], b->points[i]))) {
    return false;
  }
  if ((a->axes != nullptr) != (b->axes != nullptr)) return false;
  if (a->axes != nullptr && !same3(a->axes[i], b->axes[i])) return false;
  if ((a->flags != nullptr) != (b->flags != nullptr)) return false;
  return a->flags == nullptr || a->flags[i] == b->flags[i];
}

// Exact equality of two Plines, array by array.  The trace and the
// field-by-field checks are made only for a point that differs: the densify
// tests compare millions of points, and a trace per point made the
// comparison most of their time.
inline void expectSamePline(const Pline* a, const Pline* b) {
  ASSERT_EQ(a->count, b->count);
  EXPECT_EQ(a->tag, b->tag);
  for (int i = 0; i < a->count; ++i) {
    if (samePoint(a, b, i)) continue;
    SCOPED_TRACE(i);
    EXPECT_EQ(a->params[i], b->params[i]);
    EXPECT_EQ(a->status[i], b->status[i]);
    EXPECT_EQ(a->points[i].x, b->points[i].x);
    EXPECT_EQ(a->points[i].y, b->points[i].y);
    EXPECT_EQ(a->points[i].z, b->points[i].z);
    ASSERT_EQ(a->axes != nullptr, b->axes != nullptr);
    if (a->axes != nullptr) {
      EXPECT_EQ(a->axes[i].x, b->axes[i].x);
      EXPECT_EQ(a->axes[i].y, b->axes[i].y);
      EXPECT_EQ(a->axes[i].z, b->axes[i].z);
    }
    ASSERT_EQ(a->flags != nullptr, b->flags != nullptr);
    if (a->flags != nullptr) {
      EXPECT_EQ(a->flags[i], b->flags[i]);
    }
  }
}

}  // namespace tsupport
