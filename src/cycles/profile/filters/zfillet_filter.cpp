/*
 * Bridges narrow dips in a path's height profile. Isolated points become gaps, and a reduction
 * thins the path just long enough to read its run profiles. Each profile is then closed by an
 * upper envelope with +r followed by a lower envelope with -r, and the path is lifted onto the
 * result. profLineZFillet is the driver step: it skips tiny radii and may first turn points
 * without contact into gaps.
 */
#include "cycles/profile/filters/zfillet_filter.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "cycles/profile/filters/z_profile.h"
#include "geometry/pline/filters/pline_reduce.h"

namespace {

bool zfilletFilterIsGap(const Pline* pl, int i) {
  return pointStatusCode(pl->status[i]) == kPointGap;
}

}  // namespace

void plineGapIsolatedPoints(Pline* path) {
  if (path == nullptr) return;
  const int n = path->count;
  for (int i = 0; i < n; ++i) {
    if (zfilletFilterIsGap(path, i)) continue;
    // Path ends count as gap neighbours. With statuses gap, point, gap the middle point becomes a
    // gap, and a one-point path always does.
    const bool before = i == 0 || zfilletFilterIsGap(path, i - 1);
    const bool after = i == n - 1 || zfilletFilterIsGap(path, i + 1);
    if (before && after) path->status[i] = pointStatusWithCode(path->status[i], kPointGap);
  }
}

int plineZFilletFilter(Pline* path, double r, double t) {
  if (path == nullptr) return -1;
  plineGapIsolatedPoints(path);

  // The reduction thins the profiles only: the codes it overwrites with its
  // marks come back afterwards, so no point leaves the path and no gap
  // candidate turns into a cutting point.
  ZProfileChain profiles;
  try {
    const std::vector<PointStatus> before(path->status, path->status + path->count);
    plineReduce(path, kZFilletReduceLength, t / 2);
    profiles = zProfileChainFromPline(path);
    // The restore must come after zProfileChainFromPline, because that call reads the reduction's
    // marks.
    std::copy(before.begin(), before.end(), path->status);
  } catch (const std::bad_alloc&) {
    return -1;
  }
  const ZEnvelopeParams params = zEnvelopeParamsInit(t);
  if (profiles.empty()) return -1;

  ZProfileChain upper = zEnvelopeChain(profiles, r, params, true);
  profiles.clear();
  if (upper.empty()) return -1;
  ZProfileChain closed = zEnvelopeChain(upper, -r, params, false);
  upper.clear();
  if (closed.empty()) return -1;
  return zProfileChainLift(closed, path, 2 * t, r) < 0 ? -1 : 1;
}

int profLineZFillet(Pline* path, double fillet, double precision, int edgeMode, int infeedKind) {
  if (!(std::fabs(fillet) >= kZFilletMinRadius)) return 0;
  if (edgeMode == 1 && infeedKind != 4) plineGapUnflagged(path);
  return plineZFilletFilter(path, fillet, precision);
}
