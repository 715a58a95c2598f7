#include "cycles/profile/sync_profiles/flow_layer_refine.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>

#include "base/messages/messages.h"
#include "base/tolerances.h"
#include "cycles/profile/guides/sync_lines.h"
#include "cycles/profile/sync_profiles/cross_profiles.h"
#include "cycles/profile/sync_profiles/flow_direct.h"
#include "model/contact/contact_settings.h"

namespace {

// Climb test of the turn test, as the drops use it for round tools.
constexpr double kFlowRefineSlopeFactor = 3.0;

struct LayerFree {
  void operator()(PlineLayer* l) const { plineLayerFree(l); }
};

// The turn test at b (from a, on to c) with the thresholds of the angle
// step: its cosine, and after a short segment the cosine of twice it.
int turnsBeyond(const Pline* path, const ToolShape* tool, double sampleStep, double angleDeg, int a,
                int b, int c) {
  ContactContext ctx{};
  contactContextLoad(&ctx);
  const double rad = angleDeg * std::numbers::pi / 180.0;
  ctx.cosStep = std::cos(rad);
  ctx.cosTwiceStep = std::cos(2.0 * rad);
  return contactNeedsRefine(&ctx, path, tool, sampleStep, a, b, c, kFlowRefineSlopeFactor);
}

double refineAngle(const ToolShape& tool, double sampleStep) {
  const bool fine =
      tool.type == kToolFlat || (tool.type == kToolTorus && tool.cornerRadius < sampleStep);
  return fine ? kFlowRefineFineAngle : kFlowRefineAngle;
}

// The full length across which the layers lie.
double fullLength(const CurveRec* flow, const JobRecord& job) {
  if (job.flowDirect == 0) return curveSyncLength(flow);
  const CurveRec* chosen = flowDirectChosen(flow);
  return chosen != nullptr ? chosen->t1 - chosen->t0 : 0.0;
}

}  // namespace

int flowLayerRefine(PlineLayerSet* set, int index, ModelRec* model, CurveRec* flow,
                    const JobRecord& job) {
  if (set == nullptr || index < 0 || index >= set->count || model == nullptr ||
      model->tool == nullptr) {
    return -1;
  }
  const double tol = model->minStep;
  const double spreadTol = std::max(tol, kFlowRefineSpreadTol);
  const double step = model->maxStep;
  const double angle = refineAngle(*model->tool, step);
  const double full = fullLength(flow, job);
  std::unique_ptr<PlineLayer, LayerFree> work(plineLayerNew(0.0, kCrossProfileCapacity));
  if (work == nullptr) return -1;
  bool inserted = true;
  while (inserted) {
    inserted = false;
    // The set's layers may move their Plines while they grow: look the
    // path up afresh after every spread.
    for (int g = 1; g < set->layers[index].line->count; ++g) {
      if (cycCheckBreak() != 0) return -2;
      const Pline* path = set->layers[index].line;
      const Vec3d& a = path->points[g - 1];
      const Vec3d& b = path->points[g];
      const double plan = std::hypot(b.x - a.x, b.y - a.y);
      if (plan < kFlowRefineMinGapTols * tol) continue;
      const double gap = path->params[g] - path->params[g - 1];
      const bool refine =
          plan > step || (gap >= tol + kGeoEqualTol &&
                          (turnsBeyond(path, model->tool, step, angle, g - 1, g, g + 1) != 0 ||
                           turnsBeyond(path, model->tool, step, angle, g, g - 1, g - 2) != 0));
      if (!refine) continue;
      const double t = 0.5 * (path->params[g - 1] + path->params[g]);
      work->position = t;
      const int built =
          crossProfileBuildFor(work.get(), flow, model, job, set->userValueA, set->userValueB);
      if (built < 0) return built;
      const int r =
          plineLayerSetAddLine(set, work.get(), job.spiral != 0 ? full : t, index, spreadTol);
      if (r < 0) continue;
      inserted = true;
      // The pass goes on at the new point.
      g = std::max(r, 1) - 1;
    }
  }
  return 1;
}
