/*
 * Copies each run's coordinates into a PathPoint buffer, lets ptThinBlocks thin them, writes its
 * drops back as status codes, then runs the process-wide plineReduce over the whole Pline.
 */
#include "geometry/pline/filters/pline_thin.h"

#include <new>
#include <vector>

#include "geometry/pline/filters/pline_reduce.h"
#include "geometry/pline/path_points.h"

int plineThinRuns(Pline* pl, double tol, double maxLen) {
  if (pl == nullptr) return -1;
  std::vector<PathPoint> run;
  int first = -1, last = -1, from = 0;
  while (plineNextRun(from, pl, &first, &last) == 1) {
    const int n = last - first + 1;
    try {
      // Every point starts as kind path, so any dropped kind comes from ptThinBlocks.
      run.assign(static_cast<std::size_t>(n),
                 PathPoint{0, 0, 0, kPtKindPath, kPtMarkNo, kPtMarkNo});
    } catch (const std::bad_alloc&) {
      return -1;
    }
    for (int k = 0; k < n; ++k) {
      const Vec3d& p = pl->points[first + k];
      run[static_cast<std::size_t>(k)].x = p.x;
      run[static_cast<std::size_t>(k)].y = p.y;
      run[static_cast<std::size_t>(k)].z = p.z;
    }
    // Codes change only when ptThinBlocks returns 0; the later plineReduce clears these dropped
    // marks first.
    if (ptThinBlocks(tol, maxLen, run.data(), n) == 0) {
      for (int k = 0; k < n; ++k) {
        const bool dropped = run[static_cast<std::size_t>(k)].kind == kPtKindDropped;
        PointStatus& s = pl->status[first + k];
        s = pointStatusWithCode(s, dropped ? kPointDropped : kPointCut);
      }
    }
    // The next run search starts after this run's last point.
    from = last + 1;
  }
  plineReduce(pl, maxLen, tol);
  return 1;
}
