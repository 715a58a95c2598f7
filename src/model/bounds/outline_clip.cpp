/*
 * Clips a dropped path line by rewriting point status codes and inserting points, in three steps.
 * bndCutPathEndsAndBelowZ turns into gaps the ends beyond the first and last gap and every point
 * below the level. bndExtendPathRuns widens each run of non-gap points by the tool's reach.
 * bndMarkUnderGroupSurfaces turns kept points that lie under a clip surface into gaps. The last
 * step places its midpoints by the path's arc-length parameters, such as bndExtendPathRuns sets.
 * Until its refinement ends it keeps found points under a temporary foreign-mark code, apart from
 * real gaps.
 */
#include "model/bounds/outline_clip.h"

#include <algorithm>
#include <cmath>

#include "model/drop/point/contact_drop.h"

namespace {

// The status of every point that bndExtendPathRuns makes or overwrites: a contact-kind cutting
// point, whatever the point held before.
constexpr PointStatus kExtendedPoint = pointStatusMake(kPointKindContact, kPointCut);

bool outlineClipIsGap(const Pline* p, int i) { return pointStatusCode(p->status[i]) == kPointGap; }
bool isMarked(const Pline* p, int i) { return pointStatusCode(p->status[i]) == kPointForeignMark; }
void setCode(Pline* p, int i, int code) { p->status[i] = pointStatusWithCode(p->status[i], code); }

// Moves a second vector along with its point, axis + (to - from), so it keeps its offset from the
// point it is copied to.
Vec3d shifted(const Vec3d& axis, const Vec3d& to, const Vec3d& from) {
  return Vec3d{axis.x + to.x - from.x, axis.y + to.y - from.y, axis.z + to.z - from.z};
}

// Whether a clip surface (a clip group other than the last) lies above the
// point: its group's tool, dropped at x and y, ends higher than z + slack.
bool underClipSurface(const ContactContext* ctx, const ModelRec* model, const Vec3d& p) {
  const double slack = 0.5 * model->minStep;
  for (const SurfaceGroup* g = model->groups; g != nullptr; g = g->next) {
    // The last group is skipped even when its clip flag is set, since it holds the walls rather
    // than a clip surface.
    if (g->clip == 0 || g->next == nullptr) continue;
    // A fresh copy per group, so no drop sees state left by the one before and ctx itself stays
    // unchanged.
    ContactContext gctx = *ctx;
    Vec3d position{p.x, p.y, kContactDefaultZFloor};
    Vec3d contact{};
    int kind = 0;
    const int touched = contactDropOnGroupSurface(&gctx, g, &g->tool, &position, &contact, &kind);
    // Only a contact (touched > 0) counts, and only when the tool ends above the point by more
    // than the slack.
    if (touched > 0 && position.z > p.z + slack) return true;
  }
  return false;
}

}  // namespace

int bndCutPathEndsAndBelowZ(Pline* path, double level) {
  if (path == nullptr) return 1;
  const int n = path->count;
  // With statuses K K G K G K, first is 2, so points 0 and 1 become gaps; last is 4, so point 5
  // does too, giving G G G K G G.
  int first = 0;
  while (first < n && !outlineClipIsGap(path, first)) ++first;
  for (int i = 0; i < first; ++i) setCode(path, i, kPointGap);
  if (first < n) {
    int last = n - 1;
    while (last >= 0 && !outlineClipIsGap(path, last)) --last;
    for (int i = last + 1; i < n; ++i) setCode(path, i, kPointGap);
  }
  for (int i = 0; i < n; ++i) {
    if (path->points[i].z < level + kOutlineLevelSlack) setCode(path, i, kPointGap);
  }
  return 1;
}

int bndExtendPathRuns(Pline* path, const ToolShape* tool, double d) {
  if (path == nullptr || path->count == 0 || tool == nullptr) return 1;
  // For example, a ball of radius 3 at depth 1 reaches sqrt(1 x 7) = 2.65, and a flat tool reaches
  // d itself.
  const double c = tool->type == kToolFlat    ? 0.0
                   : tool->type == kToolTorus ? tool->cornerRadius
                                              : tool->radius;
  const double reach = std::sqrt(std::max(0.0, d * (2 * c + d)));
  plineArcLengthParams(path);
  int i = 0;
  while (i < path->count) {
    // s is the first non-gap point from i and e the last of its unbroken run.
    int s = i;
    while (s < path->count && outlineClipIsGap(path, s)) ++s;
    if (s >= path->count) break;
    int e = s;
    while (e + 1 < path->count && !outlineClipIsGap(path, e + 1)) ++e;

    // The new ends are clamped to the first and last parameter, so the extension never leaves the
    // path.
    const double f = std::max(path->params[s] - reach, path->params[0]);
    const double g = std::min(path->params[e] + reach, path->params[path->count - 1]);
    // The split index is the calling thread's own (pline.h).
    const int before = plineSplitAtParam(path, f, kOutlineSplitTol);
    if (before < 0) return -1;
    // When the split reports 1, the new point lies before s, so the run's indices move up by one.
    if (before == 1) {
      ++s;
      ++e;
    }
    const int k = plineSplitIndex();
    if (path->axes != nullptr) {
      path->axes[k] = shifted(path->axes[s], path->points[k], path->points[s]);
    }
    // Every point from the new end up to the run becomes a cutting point, overwriting its gap.
    for (int j = k; j < s; ++j) path->status[j] = kExtendedPoint;

    // The second split lies after e, so the run's indices stay valid; the search for the next run
    // resumes past the new end.
    if (plineSplitAtParam(path, g, kOutlineSplitTol) < 0) return -1;
    const int m = plineSplitIndex();
    if (path->axes != nullptr) {
      path->axes[m] = shifted(path->axes[e], path->points[m], path->points[e]);
    }
    for (int j = e + 1; j <= m; ++j) path->status[j] = kExtendedPoint;
    i = m + 1;
  }
  return 1;
}

int bndMarkUnderGroupSurfaces(const ContactContext* ctx, const ModelRec* model, Pline* path) {
  if (path == nullptr || model == nullptr || ctx == nullptr) return 1;
  // Gaps are never tested; found points get the foreign-mark code rather than a gap, so the
  // refinement can still see the change between them and kept points.
  for (int i = 0; i < path->count; ++i) {
    if (!outlineClipIsGap(path, i) && underClipSurface(ctx, model, path->points[i])) {
      setCode(path, i, kPointForeignMark);
    }
  }
  // Midpoints between a cut and a kept neighbour until the change is
  // pinned within the model tolerance.
  const double closest = model->minStep + kOutlineSplitTol;
  // Passes repeat until one inserts nothing. For example, with minStep 0.1 the interval holding a
  // change from parameter 0 to 1 halves to 0.5, 0.25, 0.125 and 0.0625, which is below 0.10001 and
  // stops.
  for (bool inserted = true; inserted;) {
    inserted = false;
    int b = 1;
    while (b < path->count) {
      const int a = b - 1;
      const bool aMarked = isMarked(path, a);
      const bool bMarked = isMarked(path, b);
      const bool change = (aMarked && !outlineClipIsGap(path, b) && !bMarked) ||
                          (bMarked && !outlineClipIsGap(path, a) && !aMarked);
      if (std::fabs(path->params[b] - path->params[a]) < closest || !change) {
        ++b;
        continue;
      }
      const Vec3d pa = path->points[a];
      const Vec3d pb = path->points[b];
      const Vec3d mid{0.5 * (pa.x + pb.x), 0.5 * (pa.y + pb.y), 0.5 * (pa.z + pb.z)};
      const double param = 0.5 * (path->params[a] + path->params[b]);
      Vec3d axis = mid;
      // When b is the marked point, the midpoint's second vector is shifted from a's, the kept
      // side.
      if (bMarked && path->axes != nullptr) axis = shifted(path->axes[a], mid, pa);
      const int code = underClipSurface(ctx, model, mid) ? kPointForeignMark : kPointCut;
      const int at =
          InsertPline(path, param, &mid, pointStatusMake(kPointKindContact, code), &axis, 1);
      if (at < 0) return -1;
      inserted = true;
      // Resumes one pair before the new point, so both pairs it forms with its neighbours are
      // checked next.
      b = std::max(at - 2, 0) + 1;
    }
  }
  // Only now do the marks become gaps; doing it before the refinement would hide the changes it
  // looks for.
  for (int i = 0; i < path->count; ++i) {
    if (isMarked(path, i)) setCode(path, i, kPointGap);
  }
  return 1;
}
