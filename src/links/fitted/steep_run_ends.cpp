/*
 * Walks the path once and turns the steep end points of each run into gaps in place. A run is a
 * stretch of points that are neither gaps nor special ends.
 */
#include "links/fitted/steep_run_ends.h"

#include <cmath>

namespace {

bool inRun(const Pline* path, int i) {
  const int code = pointStatusCode(path->status[i]);
  return code != kPointGap && code != kPointSpecial;
}

void makeGap(Pline* path, int i) {
  path->status[i] = pointStatusWithCode(path->status[i], kPointGap);
}

bool steep(const Pline* path, int a, int b, double heightLimit, double lengthLimit) {
  return std::fabs(path->params[b] - path->params[a]) < lengthLimit &&
         std::fabs(path->points[b].z - path->points[a].z) > heightLimit;
}

}  // namespace

int linkDropSteepRunEnds(Pline* path, double heightLimit, double lengthLimit) {
  if (path == nullptr) return 1;
  int i = 0;
  while (i < path->count) {
    if (!inRun(path, i)) {
      ++i;
      continue;
    }
    const int first = i;
    while (i + 1 < path->count && inRun(path, i + 1)) ++i;
    // i moves past the run, so each run is visited once and loses at most its two end points per
    // call.
    const int last = i++;
    if (first == last) {
      makeGap(path, first);
      continue;
    }
    // Both tests read the heights before either end is marked.
    const bool head = steep(path, first, first + 1, heightLimit, lengthLimit);
    const bool tail = steep(path, last - 1, last, heightLimit, lengthLimit);
    // In a two-point run both tests read the same segment, so a steep one turns both points into
    // gaps.
    const bool pair = last == first + 1;
    if (head || (tail && pair)) makeGap(path, first);
    if (tail || (head && pair)) makeGap(path, last);
  }
  return 1;
}
