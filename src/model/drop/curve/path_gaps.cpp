/*
 * Marks Pline points as gaps by overwriting their status code, scanning by parameter order.
 * projWidenGapIntervals finds the nearest gap in each half of an interval with plineFirstGapFrom
 * and plineLastGapBefore, then gaps the points between it and the interval end. projGapShortRuns
 * walks the runs and measures each with plineRunLength3d.
 */
#include "model/drop/curve/path_gaps.h"

#include <cmath>

#include "base/tolerances.h"

namespace {

bool pathGapsIsGap(const Pline* pl, int i) { return pointStatusCode(pl->status[i]) == kPointGap; }

void pathGapsMakeGap(Pline* pl, int i) {
  pl->status[i] = pointStatusWithCode(pl->status[i], kPointGap);
}

}  // namespace

int plineFirstGapFrom(const Pline* path, double a, double b) {
  int i = 0;
  while (i < path->count && !(path->params[i] > a - kGeoEqualTol)) ++i;
  // Parameters ascend, so the skip stops at the first point inside the window, this scan stops at
  // the first point past b, and the gap it returns has the lowest parameter in the window.
  for (; i < path->count && !(path->params[i] > b + kGeoEqualTol); ++i) {
    if (pathGapsIsGap(path, i)) return i;
  }
  return -1;
}

int plineLastGapBefore(const Pline* path, double a, double b) {
  int i = path->count - 1;
  while (i >= 0 && !(path->params[i] < b + kGeoEqualTol)) --i;
  // This is the same walk as plineFirstGapFrom run downwards, so the gap it returns has the
  // highest parameter in the window.
  for (; i >= 0 && !(path->params[i] < a - kGeoEqualTol); --i) {
    if (pathGapsIsGap(path, i)) return i;
  }
  return -1;
}

double plineRunLength3d(int i, int j, const Pline* path) {
  double len = 0.0;
  for (int k = j + 1; k <= i; ++k) {
    const Vec3d& p = path->points[k - 1];
    const Vec3d& q = path->points[k];
    len += std::sqrt((q.x - p.x) * (q.x - p.x) + (q.y - p.y) * (q.y - p.y) +
                     (q.z - p.z) * (q.z - p.z));
  }
  return len;
}

void projWidenGapIntervals(Pline* path, double step, const double* intervals, int count) {
  if (path == nullptr || intervals == nullptr) return;
  // For example, step 0.5 gives w 2.5, so with a = 10 the points with parameters in (10, 12.5)
  // become gaps.
  const double w = kGapWidenSteps * step;
  const double tol = kGeoEqualTol;
  for (int k = 0; k < count; ++k) {
    const double a = intervals[2 * k];
    const double b = intervals[2 * k + 1];
    const double m = 0.5 * (a + b);
    const int n = plineFirstGapFrom(path, a, m);
    // When the lower half has no gap, n is -1, so this loop marks nothing.
    for (int i = 0; i < n; ++i) {
      const double t = path->params[i];
      if (t > a - tol && t < a + w + tol) pathGapsMakeGap(path, i);
    }
    const int g = plineLastGapBefore(path, m, b);
    if (g < 0) continue;
    for (int i = g + 1; i < path->count; ++i) {
      const double t = path->params[i];
      if (t > b - w - tol && t < b + tol) pathGapsMakeGap(path, i);
    }
  }
}

void projGapShortRuns(Pline* path, double minLength) {
  if (path == nullptr) return;
  int j = 0;
  while (j < path->count) {
    if (pathGapsIsGap(path, j)) {
      ++j;
      continue;
    }
    int i = j;
    while (i + 1 < path->count && !pathGapsIsGap(path, i + 1)) ++i;
    // A run of coincident points also has length 0, so it becomes gaps for any positive minLength.
    // A minLength of 0 or below keeps every run.
    if (minLength > plineRunLength3d(i, j, path)) {
      for (int k = j; k <= i; ++k) pathGapsMakeGap(path, k);
    }
    j = i + 1;
  }
}
