// Lifts of the link output: how high a link through the retract plane must
// go so that the move across clears the surface and the holder, and the
// lift along a tilted tool axis.
#include <algorithm>
#include <cmath>

#include "geometry/curves/curve.h"
#include "links/checks/holder_check.h"
#include "links/macros/macro_build.h"
#include "links/output/link_output.h"
#include "links/output/link_pass.h"
#include "output/adapter/path_output.h"

namespace {

// Tool radius of the model copy that searches a lift along a tilted axis.
constexpr double kTiltLiftMinRadius = 1.0;

// The tool dropped along the straight line from a to b at height z.
// Returns 1 with the path in *out, or kLinkDropFailed.
int dropLine(const LinkPass& lp, ModelRec* copy, Vec3d a, Vec3d b, double z, Pline** out) {
  a.z = z;
  b.z = z;
  CurveRec* curve = curveNewLine3d(&a, &b);
  if (curve == nullptr) return kLinkDropFailed;
  Pline* path = linkNewDropPath(curve, copy->minStep);
  const int result = path != nullptr ? linkDropAlong(lp, copy, curve, path) : -1;
  curveFree(curve);
  if (result < 0) {
    plineFree(path);
    return kLinkDropFailed;
  }
  *out = path;
  return 1;
}

// The extra lift the holder check adds at height z over path (mode 4).
double holderExtraLiftOver(const LinkPass& lp, ModelRec* model, const LinkParams* params,
                           Pline* path, double z) {
  if (params->holderCollisionData == nullptr || params->holderCheck <= 0) return 0;
  for (int i = 0; i < path->count; ++i) path->points[i].z = z;
  const double before = holderGetExtraLift();
  holderSetSkipReduce(1);
  holderCheckPath(model, params, path, 4, 0);
  if (lp.l.skipReduceAfterLift) holderSetSkipReduce(0);
  const double after = holderGetExtraLift();
  holderSetExtraLift(before);
  return std::max(0.0, after - before);
}

int planeLiftOn(const LinkPass& lp, const Vec3d& target, const Vec3d& from,
                const LinkParams* params, ModelRec* copy, double* lift) {
  *lift = 0;
  const double base = params->safetyPlane - params->safetyDistance;
  Pline* path = nullptr;
  if (dropLine(lp, copy, from, target, base, &path) < 0) return kLinkDropFailed;
  double top = base;
  for (int i = 0; i < path->count; ++i) top = std::max(top, path->points[i].z);
  *lift = top - base;
  *lift += holderExtraLiftOver(lp, copy, params, path, base + *lift);
  plineFree(path);
  *lift = std::max(0.0, *lift - linkTipOffset(copy));
  return *lift >= kLinkEps ? 1 : 0;
}

// Raises p along z in steps of the tool radius until the tool drops free
// up to the safety plane.  1 when it was lifted, 0 when not, kLinkDropFailed.
int findLift(const LinkPass& lp, Vec3d p, ModelRec* copy, const LinkParams* params, double* lift) {
  *lift = 0;
  const double r = linkToolRadius(copy);
  while (r > kLinkEps && p.z + r < copy->boxMax.z) {
    const Vec3d top{p.x, p.y, params->safetyPlane};
    CurveRec* curve = curveNewLine3d(&p, &top);
    if (curve == nullptr) return kLinkDropFailed;
    const int result = linkDropAlong(lp, copy, curve, nullptr);
    curveFree(curve);
    if (result < 0) return kLinkDropFailed;
    if (result == 1) break;
    p.z += r;
    *lift += r;
  }
  return *lift >= kLinkEps ? 1 : 0;
}

// The lift out of lastPoint along the tilted axis, as a straight retract of
// that height.  0 or a failure.
int retractLifted(const LinkPass& lp, ModelRec* copy, LinkParams* params, double tip) {
  double lift = 0;
  const int r = findLift(lp, lp.s.lastPoint, copy, params, &lift);
  if (r != 1) return r;
  MacroParams up = params->macro;
  up.retractKind = 0;
  up.retractRadius = lift;
  MacroRec* m =
      macroBuild(kMacroRetract, lp.s.lastPoint, lp.s.prevPoint, &up, 1, nullptr, 0, nullptr);
  if (m == nullptr) return r;
  const int e = linkEmitMacroPoints(lp, m, kPointRapid, tip);
  macroFree(m);
  return e < 0 ? e : r;
}

}  // namespace

int linkSurfaceHeight(const LinkPass& lp, const Vec3d& target, const Vec3d& from,
                      const LinkParams* params, ModelRec* copy, double* h) {
  *h = std::max(target.z, from.z);
  const ToolShape* tool = copy->tool;
  if (tool != nullptr && 0.5 * tool->shankDiameter > tool->radius + kLinkEps) {
    modelGrowTool(copy, 0.5 * tool->shankDiameter - tool->radius);
  }
  Pline* path = nullptr;
  if (dropLine(lp, copy, from, target, *h, &path) < 0) return kLinkDropFailed;
  const bool empty = modelIsEmpty(copy) != 0;
  const double lineZ = *h;
  for (int i = 0; i < path->count; ++i) {
    double z = path->points[i].z;
    if (empty && lp.l.surfaceHeightClamped) z = std::min(z, lineZ);
    *h = std::max(*h, z + params->safetyDistance);
  }
  *h += holderExtraLiftOver(lp, copy, params, path, *h);
  plineFree(path);
  if (lp.l.surfaceHeightClamped) *h -= linkTipOffset(copy);
  return 0;
}

int linkPlaneLift(const LinkPass& lp, const Vec3d& target, const Vec3d& from, LinkParams* params,
                  ModelRec* model, double* lift) {
  ModelRec* copy = linkModelCopy(model);
  if (copy == nullptr) return kLinkDropFailed;
  const int r = planeLiftOn(lp, target, from, params, copy, lift);
  modelFreeCopy(copy);
  return r;
}

int linkTiltedLift(const LinkPass& lp, const Vec3d& target, LinkParams* params, ModelRec* model,
                   double plane) {
  ModelRec* copy = linkModelCopy(model);
  if (copy == nullptr) return kLinkDropFailed;
  if (copy->tool->radius < kTiltLiftMinRadius) copy->tool->radius = kTiltLiftMinRadius;
  copy->maxStep = copy->minStep = copy->tool->radius;
  const double tip = linkTipOffset(model);
  int r = retractLifted(lp, copy, params, tip);
  if (r < 0) {
    modelFreeCopy(copy);
    return r;
  }
  double lift = 0;
  r = findLift(lp, target, copy, params, &lift);
  modelFreeCopy(copy);
  if (r < 0) return r;
  Vec3d raised = target;
  if (r == 1) raised.z += lift;
  r = linkViaRetractPlane(lp, plane, params->safetyDistance, tip, raised);
  if (r < 0 || lift < kLinkEps) return r < 0 ? r : 0;
  MacroParams down = params->macro;
  down.approachKind = 0;
  down.approachRadius = lift;
  MacroRec* m = macroBuild(kMacroApproach, target, lp.s.linkTarget, &down, 1, nullptr, 0, nullptr);
  if (m == nullptr) return 0;
  r = linkEmitMacroPoints(lp, m, kPointFeed, tip);
  macroFree(m);
  return r < 0 ? r : 0;
}
