#include "cycles/profile/driver/flow_paths.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "base/messages/messages.h"
#include "cycles/profile/guides/flow_curve.h"
#include "cycles/profile/guides/sync_lines.h"
#include "geometry/pline/filters/pline_reduce.h"
#include "geometry/pline/filters/pline_thin.h"
#include "geometry/pline/pline_layers.h"
#include "geometry/primitives/primitives.h"
#include "links/checks/holder_check.h"
#include "links/output/facet_link_output.h"
#include "model/contact/contact_settings.h"
#include "model/mesh/model.h"
#include "output/adapter/output_adapter.h"

namespace {

// The run's message for an infeed kind without a driver: the stand-ins
// below end with it until the pieces they stand for are built.
constexpr int kMsgFlowNotBuilt = 4310;

constexpr double kParamTol = 0.00001;
// The last argument of the turn test of a path's refinement.
constexpr double kTurnStep = 5.0;

// Stand-in for the cross profiles of the flow region: one per layer of the
// cross set, dropped along the blended lines between the guide curves (with
// *FLOW_DIRECT and *SYNC_FLOW after the chosen curve's jump intervals).
int flowCrossProfiles(const JobRecord& job, ModelRec*, PlineLayerSet*) {
  msgNumberedInt(9, kMsgFlowNotBuilt, nullptr, job.zustellArt);
  return -1;
}

// Stand-in for the refinement of a path layer between its cross profiles.
int flowLayerRefineAt(const JobRecord& job, ModelRec*, PlineLayerSet*, int) {
  msgNumberedInt(9, kMsgFlowNotBuilt, nullptr, job.zustellArt);
  return -1;
}

// Stand-in for the drop of the tool at one point of a path (its z becomes
// the tool's height there).
int dropToolAt(ModelRec*, Vec3d*) {
  msgNumberedInt(9, kMsgFlowNotBuilt, nullptr, 4);
  return -1;
}

struct LayerSetFree {
  void operator()(PlineLayerSet* set) const { plineLayerSetFree(set); }
};
using LayerSetPtr = std::unique_ptr<PlineLayerSet, LayerSetFree>;

struct CopyFree {
  void operator()(ModelRec* model) const { modelFreeCopy(model); }
};

// The tool (and every group's) smaller by kFlowPathOutputShrink in radius
// and twice that in shank diameter while it lives; the tools come back
// exactly as they were.
class ShrunkTool {
 public:
  explicit ShrunkTool(ModelRec* model) : model_(model) {
    if (model->tool != nullptr) saved_.push_back(*model->tool);
    for (SurfaceGroup* g = model->groups; g != nullptr; g = g->next) saved_.push_back(g->tool);
    modelGrowTool(model, -kFlowPathOutputShrink);
  }
  ~ShrunkTool() {
    size_t k = 0;
    if (model_->tool != nullptr) *model_->tool = saved_[k++];
    for (SurfaceGroup* g = model_->groups; g != nullptr; g = g->next) g->tool = saved_[k++];
  }
  ShrunkTool(const ShrunkTool&) = delete;
  ShrunkTool& operator=(const ShrunkTool&) = delete;

 private:
  ModelRec* model_;
  std::vector<ToolShape> saved_;
};

bool isGap(const Pline* pl, int i) { return pointStatusCode(pl->status[i]) == kPointGap; }
bool isDropped(const Pline* pl, int i) { return pointStatusCode(pl->status[i]) == kPointDropped; }

// The length the cross profiles are spread over: the sync length, or with
// *FLOW_DIRECT the chosen guide curve's length.
double flowCrossLength(const JobRecord& job, const CurveRec* curve) {
  if (job.flowDirect == 0) return curveSyncLength(curve);
  if (curve == nullptr || curve->kind != kCurveKindFlow || curve->ext == nullptr) return 0;
  const auto* e = static_cast<const FlowCurveExt*>(curve->ext);
  const CurveRec* chosen = job.invRicht != 0 ? e->second : e->first;
  return chosen == nullptr ? 0 : chosen->t1 - chosen->t0;
}

// Checks, reduces and emits one path layer; 1, -2 after a holder collision
// (the output is finished), -1 when the output fails.
int emitFlowPath(const JobRecord& job, LinkParams* params, ModelRec* model, Pline* path) {
  int holder = 0;
  if (params->holderCheck == 1) {
    holder =
        holderCheckPath(model, params, path, params->holderCheckMode, job.holdcheckClearDiameter);
  } else if (params->holderCheck == 2) {
    holder = holderCheckPathShank(model, params, path, params->holderCheckMode,
                                  job.holdcheckClearDiameter);
  }
  if (holder == -2) {
    msgNumbered(9, 6007, "* Tool holder Collision", nullptr);
    msgNumbered(9, 6012, "* Stop calculation", nullptr);
  }
  if (job.plred != 0) plineThinRuns(path, params->stepMin, params->stepMax);
  plineReduce(path, params->stepMax, params->stepMin);
  plineCompact(path);
  int out = 0;
  {
    ShrunkTool shrunk(model);
    out = linkOutputPathOfKind(path, params, model);
  }
  if (out < 0) return -1;
  if (holder < 0) {
    if (linkFinishOutputOfKind(params, model) < 0) return -1;
    Vec3d at;
    if (holderGetFirstCollision(&at) == 1) outDisplayMarker(&at);
    return -2;
  }
  return 1;
}

}  // namespace

int flowAlongPaths(JobRecord& job, const LinkParams* link, ModelRec* model) {
  if (link == nullptr || model == nullptr) return -1;
  LinkParams params = *link;
  const CurveRec* curve = model->guideCurve;
  const int mode = job.flowDirect != 0 ? (job.invRicht != 0 ? 2 : 1) : 0;
  int cuttingMode = job.lauf;
  if (job.spiral != 0) {
    if (flowGuidesClosed(curve, mode) == 1) {
      params.macro.returnFlag = 0;
      cuttingMode = 1;
    } else {
      msgNumbered(9, kMsgFlowNotClosed, "* Warning: Profil curve not closed", nullptr);
      job.spiral = 0;
    }
  }
  const double c = flowCrossLength(job, curve);
  if (!(c >= kParamTol)) return -1;

  LayerSetPtr cross(plineLayerSetNew(c, model->maxStep, kFlowPathCapacity, 0, 0, 1));
  if (!cross) {
    msgNumbered(9, kMsgFlowMemory, "* Error: Memory problem", nullptr);
    return -1;
  }
  const int profiles = flowCrossProfiles(job, model, cross.get());
  if (profiles < 0) return profiles;

  const double d = plineLayerSetMaxLength(cross.get());
  LayerSetPtr paths(
      plineLayerSetNew(d, job.horizustel, kFlowPathCapacity, job.spiral != 0 ? 1 : 0, 0, 1));
  if (!paths) {
    msgNumbered(9, kMsgFlowMemory, "* Errro: Memory problem", nullptr);
    return -1;
  }
  const double tolerance = std::max(model->minStep, kFlowPathMinTolerance);
  for (int k = 0; k < cross->used; ++k) {
    const PlineLayer& layer = cross->layers[k];
    plineLayerSetAddLine(paths.get(), &layer, job.spiral != 0 ? c : layer.position, 0, tolerance);
  }

  int result = 1;
  bool reverse = false;
  for (int k = 0; k < paths->used; ++k) {
    Pline* path = paths->layers[k].line;
    if (path == nullptr || path->count == 0) continue;
    if (cycCheckBreak() != 0) {
      result = -2;
      break;
    }
    if (flowLayerRefineAt(job, model, paths.get(), k) == -2) return -2;
    int refined = flowLayerPathRefine(path, model, model->maxStep);
    if (refined >= 0) refined = plineDropCloseParams(path, 2 * model->minStep);
    if (refined < 0) {
      result = refined;
      break;
    }
    if (reverse) plineReverse(path);
    const int emitted = emitFlowPath(job, &params, model, path);
    if (emitted < 0) {
      result = emitted;
      break;
    }
    if (cuttingMode == 2) reverse = !reverse;
  }
  return result;
}

int flowLayerPathRefine(Pline* path, ModelRec* model, double minSpacing) {
  if (path == nullptr || model == nullptr) return 1;
  plineArcLengthParams(path);
  std::unique_ptr<ModelRec, CopyFree> copy(modelCopy(model));
  if (!copy) return -1;
  const double tol = model->minStep;
  for (bool inserted = true; inserted;) {
    inserted = false;
    for (int i = 1; i < path->count; ++i) {
      if (cycCheckBreak() != 0) return -2;
      const Vec3d& a = path->points[i - 1];
      const Vec3d& b = path->points[i];
      int state = 0;
      if (path->params[i] - path->params[i - 1] < tol + kParamTol || ptDistance2d(&a, &b) < tol) {
        state = -1;
      } else {
        const double e = ptDistance3d(&a, &b);
        state = e < minSpacing ? -1 : e > 2 * minSpacing ? 1 : 0;
      }
      if (state == 0 && !isGap(path, i - 1) && !isGap(path, i)) {
        const bool turns =
            (i + 1 < path->count && contactNeedsRefineAt(path, model->tool, minSpacing, i - 1, i,
                                                         i + 1, kTurnStep) == 1) ||
            (i >= 2 &&
             contactNeedsRefineAt(path, model->tool, minSpacing, i, i - 1, i - 2, kTurnStep) == 1);
        state = turns ? 1 : 0;
      }
      if (state != 1) continue;
      Vec3d mid{0.5 * (a.x + b.x), 0.5 * (a.y + b.y), 0.5 * (a.z + b.z)};
      const double param = 0.5 * (path->params[i - 1] + path->params[i]);
      if (dropToolAt(copy.get(), &mid) < 0) continue;
      const int at =
          InsertPline(path, param, &mid, pointStatusMake(kPointKindContact, kPointCut), &mid, 1);
      if (at < 0) return -1;
      inserted = true;
      // The first half is looked at again.
      i = std::max(at - 1, 0);
    }
  }
  return 1;
}

int plineDropCloseParams(Pline* path, double minGap) {
  if (path == nullptr) return 1;
  plineArcLengthParams(path);
  bool marked = false;
  // A mark changes only the pairs of the marked point, which then no longer
  // qualify: the scan goes on from where it found the pair.
  for (int i = 1; i < path->count; ++i) {
    if (cycCheckBreak() != 0) return -2;
    if (isDropped(path, i - 1) || isDropped(path, i)) continue;
    const double gap = path->params[i] - path->params[i - 1];
    if (gap > minGap) continue;
    const bool dropFirst =
        i == path->count - 1 || (i > 1 && path->params[i - 1] - path->params[i - 2] < gap);
    const int k = dropFirst ? i - 1 : i;
    path->status[k] = pointStatusWithCode(path->status[k], kPointDropped);
    marked = true;
  }
  if (marked) plineCompact(path);
  return 1;
}
