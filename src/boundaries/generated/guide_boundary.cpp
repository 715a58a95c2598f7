/*
 * Builds one closed outer boundary from the two guide curves of a sync or flow curve. guidePair
 * reads both curves from the curve's extension and accepts them only when each has points;
 * bndFromGuideCurves then joins them into a single loop of segments, stores the offsets and sets
 * the box, shrinking the contour when a reduce offset is given.
 */
#include "boundaries/generated/guide_boundary.h"

#include <cmath>
#include <cstdlib>

#include "base/messages/messages.h"
#include "boundaries/records/bnd_file.h"

namespace {

// The two guide curves of an 'r' or 'f' curve; false for any other kind.
bool guidePair(const CurveRec* profile, const CurveRec** first, const CurveRec** second) {
  if (profile == nullptr || profile->ext == nullptr) return false;
  if (profile->kind == kCurveKindSync) {
    const auto* e = static_cast<const SyncCurveExt*>(profile->ext);
    *first = e->first;
    *second = e->second;
  } else if (profile->kind == kCurveKindFlow) {
    const auto* e = static_cast<const FlowCurveExt*>(profile->ext);
    *first = e->first;
    *second = e->second;
  } else {
    return false;
  }
  // Both curves need points, so the segment count built from them is at least 2.
  return *first != nullptr && *second != nullptr && (*first)->count > 0 && (*second)->count > 0;
}

}  // namespace

BoundaryRec* bndFromGuideCurves(const CurveRec* profile, double contactOffset,
                                double reduceOffset) {
  const CurveRec* a = nullptr;
  const CurveRec* b = nullptr;
  if (!guidePair(profile, &a, &b)) return nullptr;
  auto* bnd = static_cast<BoundaryRec*>(std::calloc(1, sizeof(BoundaryRec)));
  if (bnd == nullptr) return nullptr;
  // One segment per point, because the last segment closes the loop: with 3 and 2 points the order
  // is a0 a1 a2 b1 b0, and five segments end at a0.
  const int n = a->count + b->count;
  bnd->segs = static_cast<Seg2*>(std::calloc(static_cast<std::size_t>(n), sizeof(Seg2)));
  if (bnd->segs == nullptr) {
    std::free(bnd);
    return nullptr;
  }
  // The contour's points in order; segment k runs from point k to k + 1.
  auto point = [&](int k) -> const Vec2d& {
    // Wrapping makes point n equal point 0, so the last segment returns to the start.
    k %= n;
    // The second curve is read backwards: k = a->count gives its last point.
    return k < a->count ? a->points[k] : b->points[b->count - 1 - (k - a->count)];
  };
  for (int k = 0; k < n; ++k) {
    const Vec2d& p = point(k);
    const Vec2d& q = point(k + 1);
    bnd->segs[k] = Seg2{p.x, p.y, q.x, q.y};
  }
  bnd->segCount = n;
  bnd->originKind = kBndOriginRead;
  bnd->isOuter = 1;
  bnd->contactOffset = contactOffset;
  bnd->reduceOffset = reduceOffset;
  bndSetBox(bnd);
  if (std::fabs(reduceOffset) >= 0.00001) {
    if (bndOffset(bnd, -reduceOffset) < 0) {
      msgNumbered(9, kBndMsgNotReducible, "* Boundary fuer Kontaktpunkt nicht verkleinerbar",
                  nullptr);
      bndFreeList(bnd);
      return nullptr;
    }
    // Shrinking moves the contour, so the box set before it no longer fits.
    bndSetBox(bnd);
  }
  return bnd;
}
