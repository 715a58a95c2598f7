#include "links/macros/macro_rec.h"

#include <atomic>

namespace {
// Written by the holder checks from inside parallel regions, so atomic.
std::atomic<int> gHolderCollided{0};
}  // namespace

void macroSetHolderCollided(int flag) { gHolderCollided.store(flag, std::memory_order_relaxed); }

int macroHolderCollided() { return gHolderCollided.load(std::memory_order_relaxed); }

CurveRec* curveFromMacro(const MacroRec* m) {
  if (m == nullptr || m->count < 1 || m->points == nullptr) return nullptr;
  CurveRec* curve = curveNewOwned(m->count, kCurveKindPolyline, true);
  if (curve == nullptr) return nullptr;
  const int n = m->count;
  for (int i = 0; i < n; ++i) {
    // An approach macro is built from the path outward: reverse it so the
    // curve runs towards the path.
    const Vec3d& p = m->points[m->type == kMacroApproach ? n - 1 - i : i];
    curve->points[i] = Vec2d{p.x, p.y};
    curve->z[i] = p.z;
  }
  curveUpdateLengths(curve);
  return curve;
}
