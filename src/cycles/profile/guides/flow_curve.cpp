/*
 * Builds and steps a flow guide curve. Its two guide curves and their sync pairs sit in a
 * FlowCurveExt, and the flow line is the blend between them at fraction d / lastStep.
 * flowBuildLine samples the sync parameter, blends the paired points, refines where the line turns
 * and stores the plan points in the curve. guideFlowNew builds the line at 0, guideFlowStep moves
 * blendPosition only when the rebuild succeeds, and guideFlowReset goes back to 0. plineTurnsAt is
 * the turn test of the refinement, and flowGuidesClosed compares the guides' ends.
 */
#include "cycles/profile/guides/flow_curve.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include "base/messages/messages.h"
#include "boundaries/generated/curve_fit.h"
#include "cycles/profile/guides/guide_curves.h"
#include "cycles/profile/guides/sync_lines.h"
#include "geometry/pline/pline.h"

namespace {

// The blended point at sync parameter s.
bool blendAt(const FlowCurveExt* e, double s, double t, Vec3d* out) {
  Vec2d p{};
  Vec2d q{};
  if (syncEvalPoints(e->first, e->second, s, &p, &q) < 0) return false;
  *out = Vec3d{(1 - t) * p.x + t * q.x, (1 - t) * p.y + t * q.y, 0.0};
  return true;
}

struct FlowFailure {
  int message;
};

void insertBlend(Pline* pl, const FlowCurveExt* e, double s, double t) {
  Vec3d p{};
  if (!blendAt(e, s, t, &p)) throw FlowFailure{kMsgSyncAccess};
  if (InsertPline(pl, s, &p, 0, nullptr, 0) < 0) throw FlowFailure{kMsgSyncInsert};
}

}  // namespace

int plineTurnsAt(const Pline* pl, int a, int b, int c) {
  // Any index outside the polyline gives no turn.
  if (a < 0 || b < 0 || c < 0 || a >= pl->count || b >= pl->count || c >= pl->count) return 0;
  const Vec3d& pa = pl->points[a];
  const Vec3d& pb = pl->points[b];
  const Vec3d& pc = pl->points[c];
  const double ux = pb.x - pa.x;
  const double uy = pb.y - pa.y;
  const double vx = pc.x - pb.x;
  const double vy = pc.y - pb.y;
  const double lu = std::hypot(ux, uy);
  const double lv = std::hypot(vx, vy);
  if (lu <= kCurveTol || lv <= kCurveTol) return 0;
  // The cosine of the plan angle between the two legs: a right-angle turn gives 0, a straight run
  // gives 1. The point turns when the cosine is at most kFlowTurnCos.
  return (ux * vx + uy * vy) / (lu * lv) <= kFlowTurnCos ? 1 : 0;
}

CurveRec* guideFlowNew(const char* file1, const char* file2, const char* syncFile, int swap,
                       int side, int reverseFirst, int reverseSecond, double length) {
  const char* fa = swap ? file2 : file1;
  const char* fb = swap ? file1 : file2;
  CurveRecPtr first(
      curveReadPrfFitted(fa, nullptr, kGuideBaseStep, (reverseFirst != 0) != (side != 0), 0, 1));
  if (first == nullptr) return nullptr;
  CurveRecPtr second(
      curveReadPrfFitted(fb, nullptr, kGuideBaseStep, (reverseSecond != 0) != (side != 0), 0, 1));
  // On this return CurveRecPtr frees the first curve.
  if (second == nullptr) return nullptr;
  CurveRecPtr curve(curveNewOwned(2, kCurveKindFlow, false));
  // calloc zeroes the extension, so blendPosition starts at 0.
  auto* e = static_cast<FlowCurveExt*>(std::calloc(1, sizeof(FlowCurveExt)));
  if (curve == nullptr || e == nullptr) {
    std::free(e);
    return nullptr;
  }
  curve->reverse = static_cast<int16_t>(swap);
  curve->side = static_cast<int16_t>(side);
  e->length = length;
  e->first = first.release();
  e->second = second.release();
  curve->ext = e;
  if (syncAttachFile(e->first, e->second, syncFile, kSyncMaxFlowLines) < 0) return nullptr;
  curve->firstStep = 0.0;
  // lastStep must be set before the first build, because flowBuildLine reads it as the blend
  // range.
  curve->lastStep = syncMaxGap(e->first, e->second);
  if (flowBuildLine(curve.get(), 0.0) < 0) {
    msgNumbered(9, kMsgFlowNoStart, "* Startprofil nicht zu ermitteln", nullptr);
    return nullptr;
  }
  return curve.release();
}

int flowBuildLine(CurveRec* curve, double d) {
  if (curve == nullptr || curve->kind != kCurveKindFlow || curve->ext == nullptr) return -1;
  const auto* e = static_cast<const FlowCurveExt*>(curve->ext);
  const double span = curve->lastStep;
  double t = 0.0;
  // Example: span 20 and d 5 give t 0.25, d 30 gives 1 and d -5 clamps to 0. A span below
  // kCurveTol keeps t at 0.
  if (std::fabs(span) >= kCurveTol) t = std::clamp(span < d ? 1.0 : d / span, 0.0, 1.0);
  std::unique_ptr<Pline, PlineFree> pl(plineNew(kFlowLineCapacity, 0));
  if (pl == nullptr) {
    msgNumbered(9, kMsgSyncInsert, "* Error InsertPline", nullptr);
    return -1;
  }
  const double length = syncLength(syncParamsOf(e->first), syncParamsOf(e->second));
  try {
    syncForEachSample(length, [&](double s) {
      insertBlend(pl.get(), e, s, t);
      return true;
    });
    plineRefineAtTurns(pl.get(), [&](double s) {
      insertBlend(pl.get(), e, s, t);
      return true;
    });
  } catch (const FlowFailure& f) {
    msgNumbered(
        9, f.message,
        f.message == kMsgSyncAccess ? "* Error accessing sync points" : "* Error InsertPline",
        nullptr);
    return -1;
  }
  try {
    // Only x and y go into the curve; the blend's z is always 0.
    std::vector<Vec2d> pts(static_cast<std::size_t>(pl->count));
    for (int i = 0; i < pl->count; ++i) pts[i] = Vec2d{pl->points[i].x, pl->points[i].y};
    if (curveSetPlanPoints(curve, pts.data(), pl->count) < 0) return -1;
  } catch (const std::bad_alloc&) {
    return -1;
  }
  return 0;
}

int guideFlowStep(CurveRec* curve, double step) {
  if (curve == nullptr || curve->ext == nullptr || std::fabs(step) < kCurveTol) return -1;
  auto* e = static_cast<FlowCurveExt*>(curve->ext);
  // blendPosition is written only after the rebuild succeeds, so a failed step leaves the position
  // unchanged.
  const double d = e->blendPosition + step;
  if (flowBuildLine(curve, d) < 0) return -1;
  e->blendPosition = d;
  return 0;
}

int guideFlowReset(CurveRec* curve) {
  if (curve == nullptr || curve->ext == nullptr) return -1;
  if (flowBuildLine(curve, 0.0) < 0) return -1;
  static_cast<FlowCurveExt*>(curve->ext)->blendPosition = 0.0;
  return 0;
}

int flowGuidesClosed(const CurveRec* curve, int mode) {
  if (curve == nullptr || curve->kind != kCurveKindFlow || curve->ext == nullptr) return 0;
  const auto* e = static_cast<const FlowCurveExt*>(curve->ext);
  auto closed = [](const CurveRec* c) {
    if (c == nullptr) return false;
    // A guide with fewer than two points counts as closed.
    if (c->count < 2) return true;
    const Vec2d& a = c->points[0];
    const Vec2d& b = c->points[c->count - 1];
    return std::fabs(a.x - b.x) <= kFlowClosedTol && std::fabs(a.y - b.y) <= kFlowClosedTol;
  };
  // Mode 2 treats the first guide as closed and mode 1 the second, so only the other guide is
  // tested.
  const bool first = mode == 2 || closed(e->first);
  const bool second = mode == 1 || closed(e->second);
  return first && second ? 1 : 0;
}
