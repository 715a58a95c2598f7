#include "cycles/profile/infeeds/flow_paths.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>

#include "base/messages/messages.h"
#include "base/tolerances.h"
#include "cycles/profile/guides/flow_curve.h"
#include "cycles/profile/guides/sync_lines.h"
#include "cycles/profile/infeeds/previous_path.h"
#include "cycles/profile/infeeds/stepover_place.h"
#include "cycles/profile/infeeds/surface_constant.h"
#include "cycles/profile/output/level_output.h"
#include "cycles/profile/sync_profiles/cross_profiles.h"
#include "cycles/profile/sync_profiles/flow_direct.h"
#include "cycles/profile/sync_profiles/flow_layer_refine.h"
#include "geometry/pline/filters/pline_reduce.h"
#include "geometry/pline/filters/pline_thin.h"
#include "links/checks/holder_check.h"
#include "model/contact/contact_settings.h"
#include "output/adapter/output_adapter.h"

namespace {

struct LayerSetFree {
  void operator()(PlineLayerSet* set) const { plineLayerSetFree(set); }
};
using LayerSetPtr = std::unique_ptr<PlineLayerSet, LayerSetFree>;

// ---- Output --------------------------------------------------------------------

int holderCheck(ModelRec* model, LinkParams* params, Pline* path, double widen) {
  if (params->holderCheck == 1) {
    return holderCheckPath(model, params, path, params->holderCheckMode, widen);
  }
  if (params->holderCheck == 2) {
    return holderCheckPathShank(model, params, path, params->holderCheckMode, widen);
  }
  return 1;
}

bool flowPathsIsGap(const Pline* path, int i) {
  return pointStatusCode(path->status[i]) == kPointGap;
}
bool isDropped(const Pline* path, int i) {
  return pointStatusCode(path->status[i]) == kPointDropped;
}

}  // namespace

int flowAlongPaths(JobRecord& job, LinkParams* params, ModelRec* model,
                   const BoundaryRec* boundary) {
  CurveRec* flow = model != nullptr ? model->guideCurve : nullptr;
  if (flow == nullptr || flow->kind != kCurveKindFlow || flow->ext == nullptr ||
      model->tool == nullptr || params == nullptr) {
    return -1;
  }
  const auto* ext = static_cast<const FlowCurveExt*>(flow->ext);
  // The closed test and the length follow both guide curves, or with the
  // direct variant only the chosen one.
  const int mode = job.flowDirect != 0 ? (job.invRicht != 0 ? 2 : 1) : 0;
  if (job.flowDirect != 0 && job.syncFlow != 0) {
    flowDirectJumpIntervals(flow, model->maxStep, job.profil3d);
  }
  FlowPathsSetup setup;
  setup.alternate = job.lauf == 2 ? 1 : 0;
  setup.spiral = job.spiral != 0 ? 1 : 0;
  if (setup.spiral != 0) {
    if (flowGuidesClosed(flow, mode) != 0) {
      params->macro.returnFlag = 0;
      setup.alternate = 0;
    } else {
      msgNumbered(9, kMsgFlowNotClosed, "* Warning: Profil curve not closed", nullptr);
      job.spiral = 0;
      setup.spiral = 0;
    }
  }
  if (mode == 0) {
    setup.length = curveSyncLength(flow);
  } else {
    const CurveRec* chosen = mode == 2 ? ext->second : ext->first;
    setup.length = chosen != nullptr ? chosen->t1 - chosen->t0 : 0.0;
  }
  if (!(setup.length >= kFlowMinLength)) return -1;
  setup.stepover = job.horizustel;
  setup.thinRuns = job.plred;
  setup.holderWiden = job.holdcheckClearDiameter;
  setup.boundary = boundary;

  LayerSetPtr cross(
      plineLayerSetNew(setup.length, model->maxStep, kFlowLayerCapacity, 0, 0.0, 1.0));
  if (cross == nullptr) {
    msgNumbered(9, kMsgFlowNoMemory, "* Error: Memory problem", nullptr);
    return -1;
  }
  setup.job = &job;
  const int computed = crossProfilesCompute(cross.get(), flow, model, job);
  if (computed < 0) return computed;
  return flowPathsFromProfiles(cross.get(), setup, params, model);
}

int flowPathsFromProfiles(const PlineLayerSet* cross, const FlowPathsSetup& setup,
                          LinkParams* params, ModelRec* model) {
  const double longest = plineLayerSetMaxLength(cross);
  LayerSetPtr paths(
      plineLayerSetNew(longest, setup.stepover, kFlowLayerCapacity, setup.spiral, 0.0, 1.0));
  if (paths == nullptr) {
    msgNumbered(9, kMsgFlowNoMemory, "* Errro: Memory problem", nullptr);
    return -1;
  }
  // Every path layer takes from each cross profile the point at its share of
  // the profile's length, with the profile's place as parameter; a spiral
  // moves the share on from one path to the next along the guide length.
  const double tol = std::max(model->minStep, kFlowSpreadTol);
  for (int k = 0; k < cross->used; ++k) {
    const PlineLayer& profile = cross->layers[k];
    if (profile.line == nullptr || profile.line->count < 1) continue;
    const double span = setup.spiral != 0 ? setup.length : profile.position;
    plineLayerSetAddLine(paths.get(), &profile, span, 0, tol);
  }

  int result = 1;
  int reverse = 0;
  for (int i = 0; i < paths->used; ++i) {
    Pline* path = paths->layers[i].line;
    if (path == nullptr || path->count < 1) continue;
    if (cycCheckBreak() != 0) {
      result = -2;
      break;
    }
    // A path that its further cross profiles cannot refine is used as it is.
    if (setup.job != nullptr &&
        flowLayerRefine(paths.get(), i, model, model->guideCurve, *setup.job) == -2) {
      return -2;
    }
    int r = flowLayerPathRefine(path, model, model->maxStep);
    if (r == 1) r = plineDropCloseParams(path, 2.0 * model->minStep);
    if (r != 1) return r;
    // The layer's heights come from the cross profiles' places on the
    // stepover sphere, not from the surface under the path: every point and
    // every move is brought onto the surface as a placed path is.
    if (blendFollowSurface(model, path) < 0) return -1;
    // The paths span the whole region between the guide curves; only what
    // lies inside the boundary is cut.
    if (surfaceConstantClip(path, setup.boundary) < 0) return -1;
    if (reverse != 0) plineReverse(path);
    const int holder = holderCheck(model, params, path, setup.holderWiden);
    if (holder == -2) {
      msgNumbered(9, kMsgHolderCollision, kMsgHolderCollisionText, nullptr);
      msgNumbered(9, 6012, "* Stop calculation", nullptr);
    }
    if (setup.thinRuns != 0) {
      plineThinRuns(path, params->stepMin, params->stepMax);
      plineReduce(path, params->stepMax, params->stepMin);
      plineCompact(path);
    }
    // An output that fails loses the path: the level fails rather than
    // report the region as machined.
    // The path and the links to it go out with the job's own tool: its
    // points rest on the surface, and links dropped with a thinner tool
    // would run into the part by the difference.
    if (path->count > 0 && pathOutputPath(path, params, model) < 0) return -1;
    if (holder < 0) {
      const PathEmitters emitters = pathOutputEmitters();
      if (emitters.finish != nullptr) emitters.finish(params, model);
      Vec3d at{};
      if (holderGetFirstCollision(&at) > 0) outDisplayMarker(&at);
      result = -2;
      break;
    }
    if (setup.alternate != 0) reverse = 1 - reverse;
  }
  return result;
}

int flowLayerPathRefine(Pline* path, const ModelRec* model, double s) {
  if (path == nullptr || model == nullptr) return -1;
  plineArcLengthParams(path);
  std::unique_ptr<ModelRec, ModelCopyFree> work(modelCopy(model));
  if (work == nullptr) return -1;
  const double tol = model->minStep;
  ContactContext ctx;
  contactContextLoad(&ctx);
  const double angle = kFlowTurnAngle * std::numbers::pi / 180.0;
  ctx.cosStep = std::cos(angle);
  ctx.cosTwiceStep = std::cos(2.0 * angle);
  const ToolShape* tool = model->tool;
  for (bool inserted = true; inserted;) {
    inserted = false;
    for (int i = 1; i < path->count; ++i) {
      if (cycCheckBreak() != 0) return -2;
      const Vec3d& a = path->points[i - 1];
      const Vec3d& b = path->points[i];
      int state = 0;
      if (path->params[i] - path->params[i - 1] < tol + kGeoEqualTol ||
          std::hypot(b.x - a.x, b.y - a.y) < tol) {
        state = -1;
      } else {
        const double e = vec3Distance(a, b);
        state = e < s ? -1 : (e > 2.0 * s ? 1 : 0);
      }
      if (state == 0 && !flowPathsIsGap(path, i - 1) && !flowPathsIsGap(path, i)) {
        if (contactNeedsRefine(&ctx, path, tool, s, i - 1, i, i + 1, kBlendSlopeFactor) == 1 ||
            contactNeedsRefine(&ctx, path, tool, s, i, i - 1, i - 2, kBlendSlopeFactor) == 1) {
          state = 1;
        }
      }
      if (state != 1) continue;
      Vec3d m{0.5 * (a.x + b.x), 0.5 * (a.y + b.y), 0.5 * (a.z + b.z)};
      const double param = 0.5 * (path->params[i - 1] + path->params[i]);
      const int hit = dropToolAtPoint(work.get(), &m);
      if (InsertPline(path, param, &m, pointStatusMake(kPointKindContact, kPointCut), &m, hit) <
          0) {
        return -1;
      }
      inserted = true;
      --i;  // the gap before the new point next
    }
  }
  return 1;
}

int plineDropCloseParams(Pline* path, double m) {
  if (path == nullptr) return 1;
  plineArcLengthParams(path);
  bool marked = false;
  // A mark changes only the two gaps beside the marked point, and both then
  // have a dropped end: the scan goes on where it found the pair.
  for (int i = 1; i < path->count; ++i) {
    if (cycCheckBreak() != 0) return -2;
    if (isDropped(path, i - 1) || isDropped(path, i)) continue;
    const double gap = path->params[i] - path->params[i - 1];
    if (gap > m) continue;
    const bool earlier =
        i == path->count - 1 || (i > 1 && path->params[i - 1] - path->params[i - 2] < gap);
    const int victim = earlier ? i - 1 : i;
    path->status[victim] = pointStatusWithCode(path->status[victim], kPointDropped);
    marked = true;
  }
  if (marked) plineCompact(path);
  return 1;
}
