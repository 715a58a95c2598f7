#include "cycles/profile/infeeds/surface_constant.h"

#include <utility>

#include "cycles/profile/guides/guide_curves.h"
#include "cycles/profile/infeeds/previous_path.h"
#include "geometry/pline/pline_copies.h"
#include "geometry/pline/pline_stack.h"

namespace {

// Room of the previous path and of the copy (they grow), and of the piece.
constexpr int kPathCapacity = 10;
constexpr int kPieceCapacity = 100;

struct SurfaceConstantState {
  Pline* previous = nullptr;
  Pline* current = nullptr;
  Pline* piece = nullptr;
  PlineStack* loops = nullptr;
};

SurfaceConstantState gState;

// The curve puts a loop aside: the previous path goes with it.
void pushLoop(const Vec2d*, int) {
  if (gState.loops != nullptr && gState.previous != nullptr) {
    plineStackPushCopy(gState.loops, gState.previous);
  }
}

// The curve takes a loop back: so does the previous path.
void popLoop(const Vec2d*, int) {
  Pline* saved = plineStackPop(gState.loops);
  if (saved == nullptr) return;
  plineFree(gState.previous);
  gState.previous = saved;
}

}  // namespace

int surfaceConstantBegin() {
  surfaceConstantEnd();
  gState.previous = plineNew(kPathCapacity, 1);
  gState.current = plineNew(kPathCapacity, 1);
  gState.piece = plineNew(kPieceCapacity, 1);
  if (gState.previous == nullptr || gState.current == nullptr || gState.piece == nullptr) {
    surfaceConstantEnd();
    return -1;
  }
  return 1;
}

void surfaceConstantEnd() {
  plineFree(gState.previous);
  plineFree(gState.current);
  plineFree(gState.piece);
  plineStackFree(gState.loops);
  gState = SurfaceConstantState{};
}

void surfaceConstantNewCurve() {
  if (gState.previous != nullptr) gState.previous->count = 0;
  if (gState.piece != nullptr) gState.piece->count = 0;
  plineStackFree(gState.loops);
  gState.loops = nullptr;
}

int surfaceConstantHasPrevious() {
  return gState.previous != nullptr && gState.previous->count > 0 ? 1 : 0;
}

Pline* surfaceConstantPendingPiece() {
  return gState.piece != nullptr && gState.piece->count > 0 ? gState.piece : nullptr;
}

int surfaceConstantPath(ModelRec* model, CurveRec* curve, Pline* path, double d, double b,
                        int skipFirst, Pline** piece) {
  *piece = nullptr;
  if (gState.previous == nullptr) return -1;
  if (gState.previous->count == 0) {
    for (int i = 0; i < path->count; ++i) {
      path->status[i] = pointStatusWithCode(path->status[i], kPointCut);
    }
    if (gState.loops == nullptr) {
      gState.loops = plineStackNew();
      if (gState.loops == nullptr) return -1;
      guideEquidistantSetHooks(curve, pushLoop, popLoop);
    }
    if (skipFirst != 0) {
      if (plineCopyUnmarked(path, gState.previous) < 0) return -1;
      return guideFromPath(curve, gState.previous) < 0 ? -1 : 0;
    }
  } else if (blendToPreviousPath(model, path, gState.previous, d) == -2) {
    return -2;
  }
  if (plineCopy(gState.current, path) < 0) return -1;
  if (gState.previous->count > 0) {
    const int ramp = blendStartRamp(model, path, gState.previous, d, b, gState.piece);
    if (ramp == -2) return -2;
    if (ramp < 0) return -1;
    if (ramp == 0 && gState.piece->count > 0) *piece = gState.piece;
  }
  std::swap(gState.previous, gState.current);
  return guideFromPath(curve, gState.previous) < 0 ? -1 : 1;
}
