// Points and links of the link output: moves through the hooks, links
// through the retract plane and direct links along the surface.
#include <algorithm>
#include <cmath>

#include "base/job_scale.h"
#include "base/messages/messages.h"
#include "geometry/curves/bezier_link.h"
#include "geometry/curves/curve.h"
#include "geometry/frame/working_frame.h"
#include "geometry/pline/filters/pline_reduce.h"
#include "geometry/primitives/primitives.h"
#include "links/checks/holder_check.h"
#include "links/fitted/short_link.h"
#include "links/fitted/surface_lift.h"
#include "links/fitted/tool_drops.h"
#include "links/output/link_output.h"
#include "links/output/link_pass.h"
#include "links/output/move_hooks.h"
#include "model/contact/contact_settings.h"
#include "model/drop/curve/drop_along_curve.h"
#include "output/adapter/output_adapter.h"
#include "output/adapter/path_output.h"

namespace {

// The first link of a pass without a last point starts this far in x from
// its target.
constexpr double kFirstLinkOffsetX = 0.02;
// Direct links whose curve is shorter than two sample steps sample at most
// this many tolerances apart.
constexpr double kDirectLinkStepTols = 40.0;
// Second-chance allowance of smooth links and dropped macros of the
// triangle-list output; tools below kTriAllowanceRadius take
// kTriAllowanceRadiusShare of their radius.
constexpr double kTriExtraAllowance = 0.05;
constexpr double kTriAllowanceRadius = 10.0;
constexpr double kTriAllowanceRadiusShare = 0.005;
// Direct links of the triangle-list output sample at most this many
// tolerances apart when the curve is shorter than two sample steps.
constexpr double kTriShortLinkStepTols = 50.0;
// Raises every point of the path by x times its parameter distance from the
// first point over half the parameter span: x at the middle, 0 at both ends.
void raiseTent(Pline* path, double x) {
  if (std::fabs(x) < kLinkEps || path->count < 2) return;
  const double t0 = path->params[0];
  const double half = 0.5 * (path->params[path->count - 1] - t0);
  if (std::fabs(half) < 1e-12) return;
  for (int i = 0; i < path->count; ++i) {
    const double u = (path->params[i] - t0) / half;
    path->points[i].z += x * (u <= 1 ? u : 2 - u);
  }
}

// The tool dropped along curve on copy: by the output's engine with the
// clip pass off when ctx is null, else with ctx's settings.
int dropAlongWith(const LinkLayer& l, const ContactContext* ctx, ModelRec* copy, CurveRec* curve,
                  Pline* path) {
  copy->guideCurve = curve;
  int result = 0;
  if (ctx != nullptr) {
    ContactContext own = *ctx;
    result = linkDropAlongByKindIn(&own, copy, path);
  } else {
    const int clip = contactGetClipPass();
    contactSetClipPass(0);
    result = l.drop(copy, path);
    contactSetClipPass(clip);
  }
  copy->guideCurve = nullptr;
  return result;
}

int dropWithTent(const LinkLayer& l, const ContactContext* ctx, ModelRec* copy, CurveRec* curve,
                 double tent, Pline* path) {
  const int result = dropAlongWith(l, ctx, copy, curve, path);
  if (result >= 0) raiseTent(path, tent);
  return result;
}

// A link that climbs over a hump is reshaped; when that fails it is dropped
// again along the straight line between its ends.  0, or kLinkDropFailed.
int reshapeOrRedrop(const LinkLayer& l, const ContactContext* ctx, Pline* path,
                    const CurveRec* curve, ModelRec* copy, const LinkParams* params, double tent) {
  Vec3d a = path->points[0];
  Vec3d b = path->points[path->count - 1];
  const double l3 = ptDistance3d(&a, &b);
  Vec3d direction{0, 0, 1};
  if (l3 >= kLinkEps) direction = {(b.x - a.x) / l3, (b.y - a.y) / l3, (b.z - a.z) / l3};
  if (linkReshapeShortLink(path, curve, copy, params, &direction) >= 0) return 0;
  CurveRec* line = curveNewLine3d(&a, &b);
  if (line == nullptr) return kLinkDropFailed;
  path->count = 0;
  const int r = dropWithTent(l, ctx, copy, line, tent, path);
  curveFree(line);
  if (r < 0) return kLinkDropFailed;
  linkGapsToKept(path);
  return 0;
}

// Emits a readied link at the infeed feed.
int emitReadyLink(const LinkPass& lp, Pline* path, double zOffset) {
  outFeedInfeed(1);
  const int r = linkEmitPathPoints(lp, zOffset, path);
  outFeedInfeed(0);
  return r;
}

// Thins a dropped link, keeps it over the surface and emits it at the
// infeed feed.  0 or a failure.
int emitDroppedLink(const LinkPass& lp, Pline* path, const LinkParams* params,
                    const ModelRec* model, double zOffset) {
  if (linkSurfaceLinkReady(nullptr, path, params, model) < 0) return kLinkDropFailed;
  return emitReadyLink(lp, path, zOffset);
}

// A direct link along the surface following curve to target.  1 done, 0
// replaced by a link through the retract plane, negative on failure.  The
// link's drop is taken from those dropped ahead when one matches key.
int linkAlongSurface(const LinkPass& lp, LinkParams* params, CurveRec* curve, const Vec3d& target,
                     ModelRec* model, const SurfaceLinkKey& key) {
  double tent = 0;
  ModelRec* copy = linkSurfaceLinkCopy(lp.out.surfaceLinkLift != 0, model, curve, &tent);
  if (copy == nullptr) return kLinkDropFailed;
  SurfaceLinkDrop ahead;
  const bool taken = linkAheadTake(lp.out, key, &ahead);
  if (taken && copy->tool != nullptr && curve->count >= 1) {
    // The drop made ahead left the settings alone; in its turn it would have
    // left the copy's selection there for the point entries that follow.
    ContactContext now;
    contactContextLoad(&now);
    contactDropSelectFacetModel(copy, now.keepTouch);
  }
  Pline* path =
      taken ? ahead.dropped : linkSurfaceLinkDropped(lp.l, nullptr, copy, curve, params, tent);
  if (path == nullptr) {
    modelFreeCopy(copy);
    return kLinkDropFailed;
  }
  int result;
  if (ahead.readied) {
    // No holder check runs on a link that was readied ahead.
    result =
        ahead.readyResult < 0 ? ahead.readyResult : emitReadyLink(lp, path, linkTipOffset(copy));
    if (result >= 0) result = 1;
  } else if (path->count > 0 && linkHolderTestPath(copy, params, path, false) != 1) {
    // A link the holder check shortens is not made along the surface at
    // all: the tool goes over the retract plane to the link's target, which
    // the check of its own path has passed.  Stopping where the check cut
    // the link would leave the way from there to the target unchecked.
    result = linkViaRetractPlane(lp, params->safetyPlane, params->safetyDistance,
                                 linkTipOffset(copy), target);
  } else {
    result = emitDroppedLink(lp, path, params, model, linkTipOffset(copy));
    if (result >= 0) result = 1;
  }
  plineFree(path);
  modelFreeCopy(copy);
  return result;
}

// Ends a direct link: a last feed move down or up onto target when the link
// ended at another height.
int endDirectLink(const LinkPass& lp, int r, const Vec3d& target, const ModelRec* model) {
  if (r >= 0 && std::fabs(lp.s.lastPoint.z - target.z) >= kLinkEps &&
      linkOutputPoint(lp, kPointFeed, linkTipOffset(model), target) < 0) {
    r = kLinkMoveFailed;
  }
  contactSetVertexSamples(0);
  return r < 0 ? r : 0;
}

// The direct link of the facet output from lastPoint to target along the
// surface: the smooth curve for link mode 2 and up, else the straight line.
int linkDirect(const LinkPass& lp, const Vec3d& target, const Vec3d& direction, LinkParams* params,
               ModelRec* model) {
  SurfaceLinkKey key{lp.s.lastPoint, lp.s.prevPoint, target, direction, 0, 0};
  CurveRec* curve = nullptr;
  if (params->pathLinkMode >= 2 && !linkSameWithin(target, direction, kLinkSamePointTol)) {
    key.form = params->pathLinkMode == 3 ? 2 : 1;
    curve = linkSurfaceLinkCurve(key);
  }
  if (curve == nullptr) {
    key.form = 0;
    outMarkInfeed();
    curve = linkSurfaceLinkCurve(key);
    if (curve == nullptr) return kLinkDropFailed;
  } else {
    outMarkSmooth();
    contactSetVertexSamples(1);
  }
  ContactContext now;
  contactContextLoad(&now);
  key.vertexSamples = now.vertexSamples;
  const int r = linkAlongSurface(lp, params, curve, target, model, key);
  curveFree(curve);
  return endDirectLink(lp, r, target, model);
}

// The tool dropped along the link curve of the triangle-list output; null
// when the drop fails.  The tool override stays off during the drop.
Pline* dropAlongLinkCurve(const LinkPass& lp, ModelRec* model, CurveRec* curve,
                          double* sampleStep) {
  ModelRec* copy = modelCopy(model);
  if (copy == nullptr) return nullptr;
  copy->boundaryChain = nullptr;
  copy->slopeMode = 0;
  const double span = std::fabs(curve->t1 - curve->t0);
  if (2 * copy->maxStep > span && copy->maxStep > kTriShortLinkStepTols * copy->minStep) {
    copy->maxStep = kTriShortLinkStepTols * copy->minStep;
  }
  *sampleStep = copy->maxStep;
  Pline* path = linkNewDropPath(curve, copy->minStep);
  ToolShape override{};
  const int overrideOn = contactGetToolOverride(&override);
  if (overrideOn != 0) contactSetToolOverride(0, nullptr);
  if (path != nullptr && linkDropAlong(lp, copy, curve, path) < 0) {
    plineFree(path);
    path = nullptr;
  }
  if (overrideOn != 0) contactSetToolOverride(1, &override);
  modelFreeCopy(copy);
  if (path != nullptr) linkGapsToKept(path);
  return path;
}

// Whether a dropped link may be used: kLinkDropFailed when an inner point
// rises above the curve by more than half a sample step, else the holder
// check's result (negative rejects), or 1 without a holder check.
int checkDropAgainstCurve(Pline* path, const CurveRec* curve, const LinkParams* params,
                          ModelRec* model, double sampleStep) {
  const double rise = 0.5 * jobLengthScale() * sampleStep;
  for (int i = 1; i + 1 < path->count; ++i) {
    Vec3d c{};
    if (curveEvalAt3d(curve, path->params[i], &c) < 0) continue;
    if (path->points[i].z > c.z + rise) return kLinkDropFailed;
  }
  return linkHolderCheck(model, params, path);
}

int moveToStartPlain(const LinkPass& lp, const Vec3d& target, const Vec3d& direction, int near,
                     LinkParams* params, ModelRec* model);

// The direct link of the triangle-list output: the smooth curve (link mode
// 2 and up), then the straight line, each dropped and accepted only when it
// stays near its curve; when neither is accepted, the link through the
// retract plane.
int linkDirectLevelled(const LinkPass& lp, const Vec3d& target, const Vec3d& direction,
                       LinkParams* params, ModelRec* model) {
  for (int level = params->pathLinkMode; level > 0; --level) {
    CurveRec* curve = nullptr;
    if (level >= 2) {
      if (linkSameWithin(target, direction, kLinkEps)) continue;
      curve = curveLinkCreate(&lp.s.lastPoint, &lp.s.prevPoint, &target, &direction, 1);
      if (curve == nullptr) continue;
      contactSetVertexSamples(1);
    } else {
      curve = curveNewLine3d(&lp.s.lastPoint, &target);
      if (curve == nullptr) return kLinkDropFailed;
    }
    double step = 0;
    Pline* path = dropAlongLinkCurve(lp, model, curve, &step);
    if (path == nullptr || checkDropAgainstCurve(path, curve, params, model, step) < 0) {
      plineFree(path);
      curveFree(curve);
      contactSetVertexSamples(0);
      continue;
    }
    if (level < 2) {
      outMarkInfeed();
    } else {
      outMarkSmooth();
    }
    const int r = emitDroppedLink(lp, path, params, model, linkTipOffset(model));
    plineFree(path);
    curveFree(curve);
    return endDirectLink(lp, r, target, model);
  }
  return moveToStartPlain(lp, target, direction, 0, params, model);
}

int directLink(const LinkPass& lp, const Vec3d& target, const Vec3d& direction, LinkParams* params,
               ModelRec* model) {
  return lp.l.levelledDirectLink ? linkDirectLevelled(lp, target, direction, params, model)
                                 : linkDirect(lp, target, direction, params, model);
}

int moveToStartPlain(const LinkPass& lp, const Vec3d& target, const Vec3d& direction, int near,
                     LinkParams* params, ModelRec* model) {
  LinkState& s = lp.s;
  double plane = params->safetyPlane;
  const double tip = linkTipOffset(model);
  if (s.lastValid != 0 && linkSameWithin(s.lastPoint, target, lp.l.sameStartTol)) return 0;
  if (s.lastValid == 0) near = 0;
  s.linkTarget = direction;
  const bool toolPending = lp.l.pendingToolTilts && lp.out.pendingTool > 0;
  bool tiltStep = toolPending;
  if (!toolPending) {
    if (near != 0) return directLink(lp, target, direction, params, model);
    if (params->linkMode != 0 && s.lastValid != 0) {
      if (params->linkMode == 1) {
        ModelRec* copy = linkModelCopy(model);
        if (copy == nullptr) return kLinkDropFailed;
        double h = 0;
        const int r = linkSurfaceHeight(lp, target, s.lastPoint, params, copy, &h);
        modelFreeCopy(copy);
        if (r < 0) return r;
        plane = h;
      } else if (params->linkMode == 2) {
        double lift = 0;
        // A lift that cannot be computed must not leave the link without it.
        if (linkPlaneLift(lp, target, s.lastPoint, params, model, &lift) < 0) {
          return kLinkDropFailed;
        }
        plane += lift;
      }
      const int r = linkViaRetractPlane(lp, plane, params->safetyDistance, tip, target);
      return r < 0 ? r : 0;
    }
    tiltStep = params->linkMode == 0;
  }
  if (tiltStep && s.lastValid != 0 && frameSystemsEqual() == 0) {
    return linkTiltedLift(lp, target, params, model, plane);
  }
  const bool liftFromLast = params->linkMode == 2 ||
                            (params->linkMode == 1 && s.lastValid == 0 && params->checkPlane != 0);
  if (liftFromLast) {
    double lift = 0;
    int r = 0;
    if (s.lastValid != 0) {
      r = linkPlaneLift(lp, target, s.lastPoint, params, model, &lift);
    } else if (params->checkPlane == 2) {
      r = linkPlaneLift(lp, target, target, params, model, &lift);
      if (r >= 0 && lift > kLinkEps) {
        msgNumberedReal(9, kMsgStartInCollision, "* Error startpoint in collision", 0.0);
        return kLinkStartColliding;
      }
    }
    if (r < 0) return r;
    plane += lift;
  }
  if (near != 0) return directLink(lp, target, direction, params, model);
  const int r = linkViaRetractPlane(lp, plane, params->safetyDistance, tip, target);
  return r < 0 ? r : 0;
}

}  // namespace

bool linkSameWithin(const Vec3d& a, const Vec3d& b, double tol) {
  return std::fabs(a.x - b.x) < tol && std::fabs(a.y - b.y) < tol && std::fabs(a.z - b.z) < tol;
}

double linkToolRadius(const ModelRec* model) {
  return model->tool != nullptr ? model->tool->radius : 0;
}
double linkTipOffset(const ModelRec* model) {
  return model->tool != nullptr ? model->tool->tipOffset : 0;
}

double linkSecondChanceAllowance(const ModelRec* model) {
  const double r = linkToolRadius(model);
  return r < kTriAllowanceRadius ? r * kTriAllowanceRadiusShare : kTriExtraAllowance;
}

Vec3d linkHookPoint(const Vec3d& point, double zOffset, bool alwaysMap) {
  Vec3d p = point;
  p.z -= zOffset;
  if (alwaysMap || frameCurrent().frameActive != 0) framePtToolToNc(&p);
  return p;
}

int linkOutputPoint(const LinkPass& lp, int moveType, double zOffset, const Vec3d& point) {
  LinkState& s = lp.s;
  const Vec3d p = linkHookPoint(point, zOffset, false);
  if (s.lastValid != 0) {
    if (!linkSameWithin(s.lastPoint, point, lp.l.prevPointStep)) s.prevPoint = s.lastPoint;
    s.lastPoint = point;
  } else {
    s.lastPoint = s.prevPoint = point;
  }
  s.lastValid = 1;
  const double a[3] = {p.x, p.y, p.z};
  return linkEmitMove(a, moveType);
}

void linkOutputAuxPoint(const Vec3d& point, double zOffset, int lineTo) {
  const Vec3d p = linkHookPoint(point, zOffset, true);
  outAuxPathPoint(&p, lineTo);
}

ModelRec* linkModelCopy(const ModelRec* model) {
  ModelRec* copy = modelCopy(model);
  if (copy == nullptr) return nullptr;
  copy->boundaryChain = nullptr;
  copy->slopeMode = 0;
  const double r = linkToolRadius(copy);
  copy->maxStep = r > kLinkEps ? 0.5 * r : 0.001;
  copy->minStep = std::min(0.01, copy->maxStep);
  return copy;
}

int linkDropAlong(const LinkPass& lp, ModelRec* copy, CurveRec* curve, Pline* path) {
  return dropAlongWith(lp.l, nullptr, copy, curve, path);
}

CurveRec* linkSurfaceLinkCurve(const SurfaceLinkKey& key) {
  if (key.form == 0) return curveNewLine3d(&key.from, &key.target);
  return curveLinkCreate(&key.from, &key.prev, &key.target, &key.direction, key.form == 2 ? 1 : 0);
}

ModelRec* linkSurfaceLinkCopy(bool tentOn, const ModelRec* model, const CurveRec* curve,
                              double* tent) {
  ModelRec* copy = modelCopy(model);
  if (copy == nullptr) return nullptr;
  copy->boundaryChain = nullptr;
  copy->slopeMode = 0;
  *tent = 0;
  if (tentOn) {
    modelGrowTool(copy, -copy->minStep);
    *tent = copy->minStep;
  }
  const double length = std::fabs(curve->t1 - curve->t0);
  if (2 * copy->maxStep > length && copy->maxStep > kDirectLinkStepTols * copy->minStep) {
    copy->maxStep = kDirectLinkStepTols * copy->minStep;
  }
  return copy;
}

Pline* linkSurfaceLinkDropped(const LinkLayer& l, const ContactContext* ctx, ModelRec* copy,
                              CurveRec* curve, const LinkParams* params, double tent) {
  Pline* path = linkNewDropPath(curve, copy->minStep);
  if (path == nullptr || dropWithTent(l, ctx, copy, curve, tent, path) < 0) {
    plineFree(path);
    return nullptr;
  }
  linkGapsToKept(path);
  if (path->count >= 2 && reshapeOrRedrop(l, ctx, path, curve, copy, params, tent) < 0) {
    plineFree(path);
    return nullptr;
  }
  return path;
}

int linkSurfaceLinkReady(const ContactContext* plain, Pline* path, const LinkParams* params,
                         const ModelRec* model) {
  plineReduce(path, params->stepMax, params->stepMin);
  if (linkLiftOverSurfaceIn(plain, path, model, params->stepMin, params->stepMax) < 0) {
    return kLinkDropFailed;
  }
  if (params->climbMode == 2) plineApplyClimbMode(path, 2);
  return 0;
}

Pline* linkNewDropPath(const CurveRec* curve, double tolerance) {
  const double span = std::fabs(curve->t1 - curve->t0);
  const double cap = span / std::max(tolerance, kLinkEps) + 10;
  return plineNew(cap < 40000 ? static_cast<int>(cap) : 40000, 1);
}

void linkGapsToKept(Pline* path) {
  for (int i = 0; i < path->count; ++i) {
    if (linkCodeAt(path, i) == kPointGap)
      path->status[i] = pointStatusWithCode(path->status[i], kPointCut);
  }
}

int linkPathOverSurface(Pline* path, const LinkParams* params, const ModelRec* model) {
  return linkLiftOverSurface(path, model, params->stepMin, params->stepMax) < 0 ? kLinkDropFailed
                                                                                : 0;
}

// Whether dropped paths get a holder check: with the holder's collision
// data, or with a shank wider than the tool under check 2.
bool linkHolderChecks(const ModelRec* model, const LinkParams* params) {
  const ToolShape* tool = model->tool;
  const bool shankWider = tool != nullptr && params->holderCheck == 2 &&
                          2 * tool->radius + kLinkEps < tool->shankDiameter;
  return params->holderCollisionData != nullptr || shankWider;
}

int linkHolderCheck(ModelRec* model, const LinkParams* params, Pline* path) {
  if (!linkHolderChecks(model, params)) return 1;
  const int mode = params->holderCheckMode == 4 ? 4 : 0;
  return params->holderCollisionData != nullptr
             ? holderCheckPath(model, params, path, mode, 0)
             : holderCheckPathShank(model, params, path, mode, 0);
}

int linkHolderTestPath(ModelRec* model, const LinkParams* params, Pline* path, bool reversed) {
  if (!linkHolderChecks(model, params)) return 1;
  if (reversed) plineReverse(path);
  const int count = path->count;
  const int result = linkHolderCheck(model, params, path);
  if (reversed) plineReverse(path);
  if (result == 1 && path->count == count) return 1;
  return result == -2 ? -2 : 0;
}

Vec3d linkNextDistinctPoint(const Pline* path, int from, const Vec3d& ref) {
  for (int j = from; j < path->count; ++j) {
    if (!linkSameWithin(path->points[j], ref, kLinkSamePointTol)) return path->points[j];
  }
  return ref;
}

namespace {

int emitMacroPointsAll(const LinkPass& lp, const MacroRec* macro, int moveType, double zOffset) {
  if (macro->type == kMacroApproach) {
    for (int k = macro->count - 2; k >= 0; --k) {
      if (linkOutputPoint(lp, moveType, zOffset, macro->points[k]) < 0) return kLinkMoveFailed;
    }
  } else {
    for (int k = 1; k < macro->count; ++k) {
      if (linkOutputPoint(lp, moveType, zOffset, macro->points[k]) < 0) return kLinkMoveFailed;
    }
  }
  return 0;
}

}  // namespace

int linkEmitMacroPoints(const LinkPass& lp, const MacroRec* macro, int moveType, double zOffset) {
  // Helix and ramp approaches of the triangle-list output run at the held
  // reduced feed instead of the approach feed.
  const int kind = macro->kind;
  const bool held = lp.l.reducedHoldApproach && macro->type == kMacroApproach &&
                    (kind == 6 || kind == 8 || kind == 13);
  if (!held) return emitMacroPointsAll(lp, macro, moveType, zOffset);
  outFeedApproach(0);
  outFeedReducedHold(1);
  const int r = emitMacroPointsAll(lp, macro, moveType, zOffset);
  outFeedReducedHold(0);
  return r;
}

int linkEmitPathPoints(const LinkPass& lp, double zOffset, Pline* path) {
  if (path->count > 1 && linkCodeAt(path, 1) == kPointDropped &&
      std::fabs(path->points[0].z - lp.s.lastPoint.z) >= kLinkEps) {
    path->status[1] = pointStatusWithCode(path->status[1], kPointCut);
  }
  for (int k = 1; k < path->count; ++k) {
    if (linkCodeAt(path, k) == kPointDropped) continue;
    if (linkOutputPoint(lp, kPointFeed, zOffset, path->points[k]) < 0) return kLinkMoveFailed;
  }
  return 0;
}

int linkViaRetractPlane(const LinkPass& lp, double plane, double safety, double zOffset,
                        const Vec3d& target) {
  LinkState& s = lp.s;
  bool ok = true;
  outPathContextBegin(kPathContextLink);
  outMarkRapidUp();
  Vec3d q = target;
  if (s.lastValid != 0) {
    q = s.lastPoint;
  } else {
    q.x += kFirstLinkOffsetX;
  }
  q.z = plane;
  ok = linkOutputPoint(lp, kPointRapid, 0, q) >= 0 && ok;
  if (s.connectionPending != 0) {
    outMarkConnection();
    s.connectionPending = 0;
  }
  if (lp.out.pendingTool > 0) {
    outToolChange(lp.out.pendingTool);
    lp.out.pendingTool = -1;
    ok = linkOutputPoint(lp, kPointRapid, 0, q) >= 0 && ok;
  }
  if (s.sectionFirstLink != 0) {
    outMarkRapidArea();
  } else {
    outMarkRapidXY();
  }
  s.sectionFirstLink = 0;
  ok = linkOutputPoint(lp, kPointRapid, 0, Vec3d{target.x, target.y, plane}) >= 0 && ok;
  outMarkRapidDown();
  if (target.z + safety < plane + lp.l.descentMargin) {
    ok = linkOutputPoint(lp, kPointRapid, zOffset, Vec3d{target.x, target.y, target.z + safety}) >=
             0 &&
         ok;
  }
  outMarkApproach();
  ok = linkOutputPoint(lp, kPointFeed, zOffset, target) >= 0 && ok;
  outPathContextEnd(kPathContextLink);
  return ok ? 0 : kLinkMoveFailed;
}

int linkMoveToStart(const LinkPass& lp, const Vec3d& target, const Vec3d& direction, int near,
                    LinkParams* params, ModelRec* model) {
  // In the triangle-list output a smooth link keeps the second-chance
  // allowance on for its whole length.
  if (!lp.l.levelledDirectLink || params->pathLinkMode != 2)
    return moveToStartPlain(lp, target, direction, near, params, model);
  double allowance = linkSecondChanceAllowance(model);
  if (model->minStep < 0.01 && model->minStep < allowance) allowance = model->minStep;
  contactSetExtraAllowance(allowance);
  const int r = moveToStartPlain(lp, target, direction, near, params, model);
  contactSetExtraAllowance(0);
  return r;
}

int linkFinalContext(const LinkPass& lp, int result, LinkParams* params, ModelRec* model) {
  LinkState& s = lp.s;
  outPathContextBegin(kPathContextFinal);
  if (result >= 0 && s.lastValid != 0) {
    outMarkRapidUp();
    Vec3d q{s.lastPoint.x, s.lastPoint.y, params->safetyPlane};
    if (params->linkMode == 2 || (params->linkMode == 1 && params->checkPlane != 0)) {
      double lift = 0;
      const int r = linkPlaneLift(lp, q, s.lastPoint, params, model, &lift);
      if (r < 0) result = r;
      q.z += lift;
    }
    if (result >= 0 && linkOutputPoint(lp, kPointRapid, 0, q) < 0) result = kLinkMoveFailed;
    if (s.connectionPending != 0) {
      outMarkConnection();
      s.connectionPending = 0;
    }
  }
  outPathContextEnd(kPathContextFinal);
  return result;
}
