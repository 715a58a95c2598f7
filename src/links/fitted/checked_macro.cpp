/*
 * Builds approach and retract macros, checks them against the model and the tool holder, and turns
 * them into dropped paths. macroBuildChecked picks the surface-normal variant of a macro kind and
 * supplies the normal from macroSurfaceNormal. macroAttachChecked tests the macro's far end with
 * an enlarged tool and its other points with the plain one. If any test fails, searchFarEnd picks
 * a new end and relayToward re-lays the points toward it. The macro is then dropped on a slightly
 * shrunk tool through macroDropOnModel. Every model change is made on a copy that is freed before
 * returning.
 */
#include "links/fitted/checked_macro.h"

#include <algorithm>
#include <cmath>

#include "geometry/curves/curve.h"
#include "geometry/pline/filters/pline_reduce.h"
#include "geometry/primitives/primitives.h"
#include "links/checks/holder_check.h"
#include "links/fitted/tool_drops.h"
#include "links/macros/macro_build.h"
#include "model/contact/contact_settings.h"

namespace {

// Serves as the zero threshold for lengths and as the lower bound of the tolerance that divides
// lengths.
constexpr double kCheckedMacroEps = 0.00001;
// Capacity of a dropped path beyond one point per tolerance of its length.
constexpr int kDropPathSlack = 10;

double toolRadius(const ModelRec* model) {
  return model->tool != nullptr ? model->tool->radius : 0;
}

// A tolerance that a length may be divided by.
double safeTolerance(const ModelRec* model) { return std::max(model->minStep, kCheckedMacroEps); }

// The model's tool dropped at (x, y) from below the model: the tool height
// in *top, the contact in *contact.  The drop's result (0: nothing touched,
// *top is then the start height).
int dropToolAt(const ModelRec* model, double x, double y, double* top, Vec3d* contact) {
  // The drop starts at linkDropStartZ and the resting height is read back from p.z.
  Vec3d p{x, y, linkDropStartZ(model)};
  const int r = linkDropToolAt(model, &p, contact);
  *top = p.z;
  return r;
}

// The holder part of macroPointFree: 1 free, 0 collision.
int holderFreeAt(ModelRec* model, const LinkParams* params, const Vec3d& point) {
  // Settings of 0 or below disable the holder test. With a height grid, the holder, head and shank
  // are all checked; without one, only the shank. The -2 result becomes 0.
  if (params->holderCheck <= 0) return 1;
  const int r = params->holderCollisionData != nullptr
                    ? holderCheckPosition(model, params, &point)
                    : holderCheckPositionShank(model, params, &point);
  return r < 0 ? 0 : 1;
}

// The macro's points as a path with 3D arc-length parameters.
Pline* macroAsPath(const MacroRec* macro) {
  Pline* path = plineNew(macro->count, 0);
  if (path == nullptr) return nullptr;
  // Every point gets the cut status rather than a gap code, so the holder check tests each one.
  const PointStatus cut = pointStatusMake(kPointKindContact, kPointCut);
  for (int k = 0; k < macro->count; ++k) {
    if (plineAppend(path, 0, &macro->points[k], cut, nullptr, 0) < 0) {
      plineFree(path);
      return nullptr;
    }
  }
  plineArcLengthParams(path);
  return path;
}

// The holder test of the whole macro in mode 0: 1 when nothing collides.
int holderFreeAlong(ModelRec* model, const LinkParams* params, const MacroRec* macro) {
  // The mode-0 check cuts its own copy, so the macro is never changed. A failed copy counts as a
  // collision, and so does any result other than 1.
  if (params->holderCheck <= 0) return 1;
  Pline* path = macroAsPath(macro);
  if (path == nullptr) return 0;
  const int r = params->holderCollisionData != nullptr
                    ? holderCheckPath(model, params, path, kHolderModeCut, 0)
                    : holderCheckPathShank(model, params, path, kHolderModeCut, 0);
  plineFree(path);
  return r == 1 ? 1 : 0;
}

// The far end tested with the grown tool: free unless the tool stands higher
// than the point by more than both the tolerance and the growth; the holder
// too when it is checked.
bool farEndFree(ModelRec* grown, const LinkParams* params, const Vec3d& end, double growth) {
  double top = 0;
  dropToolAt(grown, end.x, end.y, &top, nullptr);
  const double rise = top - end.z;
  // Both limits must be exceeded. For example, with minStep 0.01 and growth 0.5, a tool standing
  // 0.3 above the end is still free.
  if (rise > grown->minStep && rise > growth) return false;
  return holderFreeAt(grown, params, end) != 0;
}

// The new far end of a macro whose own one failed: the first free candidate
// beside its first point (behind it by a fifth of the tool radius r), else
// the first point raised to the last point's height.
Vec3d searchFarEnd(ModelRec* grown, const LinkParams* params, const MacroRec* macro, double r) {
  const Vec3d& first = macro->points[0];
  const Vec3d& last = macro->points[macro->count - 1];
  const double dx = first.x - last.x, dy = first.y - last.y;
  const double l = std::hypot(dx, dy);
  const double behind = 0.2 * r;
  const double rise =
      macro->type == kMacroApproach ? params->macro.approachRadius : params->macro.retractRadius;
  // l is nonzero when called from macroAttachChecked, because a far end is only searched when the
  // first and last points differ in x or y. The candidates lie on a circle of radius 0.2·r around
  // the first point; with r = 5 that radius is 1. They start on the side facing away from the last
  // point.
  const double ux = dx / l, uy = dy / l;
  const auto candidate = [&](double t) {
    const double c = std::cos(t), s = std::sin(t);
    return Vec3d{first.x + behind * (c * ux - s * uy), first.y + behind * (s * ux + c * uy),
                 first.z + rise};
  };
  if (macroPointFree(grown, params, candidate(0)) != 0) return candidate(0);
  // Angles are tried as 0, then +step and −step, then +2·step and −2·step, and so on, while below
  // kMacroSearchTurnMax.
  for (int k = 1; k * kMacroSearchTurnStep < kMacroSearchTurnMax; ++k) {
    const double t = k * kMacroSearchTurnStep;
    for (const double turn : {t, -t}) {
      const Vec3d p = candidate(turn);
      if (macroPointFree(grown, params, p) != 0) return p;
    }
  }
  return Vec3d{first.x, first.y, last.z};
}

// Lays the macro's points after the first evenly from the first point to
// end, cut before the first point that is not free.
void relayToward(MacroRec* macro, const Vec3d& end, ModelRec* model, const LinkParams* params) {
  const Vec3d first = macro->points[0];
  // A single-point macro has no steps, so nothing is divided by zero. With 5 points, the fractions
  // are 0.25, 0.5, 0.75 and 1, and the last point becomes end when every point is free.
  const int steps = macro->count - 1;
  for (int k = 1; k <= steps; ++k) {
    const double f = static_cast<double>(k) / steps;
    const Vec3d p{first.x + f * (end.x - first.x), first.y + f * (end.y - first.y),
                  first.z + f * (end.z - first.z)};
    // Points are tested with the ungrown tool. Points before k keep their new positions, and the
    // count drops to k.
    if (macroPointFree(model, params, p) == 0) {
      macro->count = k;
      return;
    }
    macro->points[k] = p;
  }
}

// Kinds 0, 6, 8 and 20 skip the far-end test in macroAttachChecked.
bool isMovingKind(int kind) { return kind != 0 && kind != 6 && kind != 8 && kind != 20; }

}  // namespace

MacroRec* macroBuildChecked(ModelRec* model, int type, const Vec3d& pathEnd, const Vec3d& neighbour,
                            const MacroParams* params, int side, const Pline* path, int index,
                            const Vec3d* extra) {
  if (params == nullptr) return nullptr;
  MacroParams copy = *params;
  int normal = macroNormalMode();
  if (type == kMacroRetract) {
    // The off flag is checked second, so it wins when both flags are pending.
    if (macroNormalPendingOn() != 0) normal = 1;
    if (macroNormalPendingOff() != 0) normal = 0;
  }
  // Pending flags are cleared on every build that has parameters. A null params return leaves them
  // set.
  macroClearNormalPending();
  Vec3d surfaceNormal{};
  if (normal != 0 && model != nullptr) {
    int16_t& kind = type == kMacroApproach ? copy.approachKind : copy.retractKind;
    // Kind 0 maps to 20, and kinds 1 and 3 map to 21. Only kinds 20 and 21 receive the normal.
    if (kind == 0) kind = 20;
    if (kind == 1 || kind == 3) kind = 21;
    if (kind == 20 || kind == 21) {
      if (macroSurfaceNormal(model, pathEnd, &surfaceNormal) != 0) {
        extra = &surfaceNormal;
      } else {
        // Without a normal, every kind change is undone and the caller's extra stays.
        copy = *params;
      }
    }
  }
  return macroBuild(type, pathEnd, neighbour, &copy, side, path, index, extra);
}

int macroSurfaceNormal(const ModelRec* model, const Vec3d& point, Vec3d* normal) {
  if (model == nullptr || model->tool == nullptr) return 0;
  ModelRec* copy = modelCopy(model);
  if (copy == nullptr) return 0;
  // The growth is the smaller of the radius share and kMacroNormalGrowMax.
  modelGrowTool(copy, std::min(kMacroNormalGrowShare * toolRadius(model), kMacroNormalGrowMax));
  double top = 0;
  Vec3d contact{};
  const int r = dropToolAt(copy, point.x, point.y, &top, &contact);
  modelFreeCopy(copy);
  if (r <= 0) return 0;
  // Shifts the contact as if the tool rested at point's height. The normal is then the unit vector
  // from that contact to point.
  contact.z += point.z - top;
  const Vec3d d{point.x - contact.x, point.y - contact.y, point.z - contact.z};
  const double l = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
  if (l < kCheckedMacroEps) return 0;
  *normal = {d.x / l, d.y / l, d.z / l};
  return 1;
}

Pline* macroDropOnModel(const ModelRec* model, const MacroRec* macro, int* collision) {
  if (collision != nullptr) *collision = 0;
  if (model == nullptr || macro == nullptr || macro->count == 0) return nullptr;
  CurveRec* curve = curveFromMacro(macro);
  if (curve == nullptr) return nullptr;
  const double span = std::fabs(curve->t1 - curve->t0);
  // For example, a span of 20 with tolerance 0.1 gives 210 slots, which is capped at
  // kPlineCapacityCap.
  const double slots = span / safeTolerance(model) + kDropPathSlack;
  Pline* path =
      plineNewCapped(slots < kPlineCapacityCap ? static_cast<int>(slots) : kPlineCapacityCap, 0);
  ModelRec* copy = path != nullptr ? linkCurveModelCopy(model, curve, 0) : nullptr;
  if (copy == nullptr) {
    plineFree(path);
    curveFree(curve);
    return nullptr;
  }
  double a = 1.0;
  // a is the spacing of the first two points, at least 0.1. It can only lower the copy's maxStep,
  // and a/2 can only lower its minStep.
  if (macro->count >= 2) a = std::max(0.1, ptDistance3d(&macro->points[0], &macro->points[1]));
  if (a < copy->maxStep) copy->maxStep = a;
  if (a / 2 < copy->minStep) copy->minStep = a / 2;
  contactSetExtraAllowance(kMacroDropExtraAllowance);
  const int r = linkDropAlongByKind(copy, path);
  // The allowance is reset whatever the drop returned.
  contactSetExtraAllowance(0);
  modelFreeCopy(copy);
  bool failed = r < 0;
  const bool approach = macro->type == kMacroApproach;
  if (!failed && collision != nullptr) {
    // The first point is never tested, and for an approach neither is the last. Points whose
    // evaluation fails are skipped, and so is every point when the curve has no z.
    const int end = approach ? path->count - 1 : path->count;
    for (int i = 1; i < end; ++i) {
      Vec2d at{};
      double z = 0;
      if (curveEvalAt(curve, path->params[i], &at, &z) < 0 || curve->z == nullptr) continue;
      if (path->points[i].z > z + kMacroDropCollisionRise) {
        *collision = 1;
        failed = true;
        break;
      }
    }
  }
  curveFree(curve);
  if (failed) {
    plineFree(path);
    return nullptr;
  }
  // Pins the macro's first point to the path end that joins the tool path: the last point for an
  // approach, the first otherwise.
  if (path->count > 0) path->points[approach ? path->count - 1 : 0] = macro->points[0];
  return path;
}

int macroPointFree(ModelRec* model, const LinkParams* params, const Vec3d& point) {
  double top = 0;
  dropToolAt(model, point.x, point.y, &top, nullptr);
  // Blocked when the tool rests more than minStep above the point. Otherwise the holder decides.
  if (top > point.z + model->minStep) return 0;
  return holderFreeAt(model, params, point);
}

Pline* macroAttachChecked(MacroRec* macro, const LinkParams* params, ModelRec* model,
                          int* modified) {
  // Every failure return reports the macro as modified.
  if (modified != nullptr) *modified = 1;
  if (macro == nullptr || macro->count == 0 || model == nullptr || model->tool == nullptr) {
    return nullptr;
  }
  const Vec3d& first = macro->points[0];
  const Vec3d& last = macro->points[macro->count - 1];
  const bool tested =
      isMovingKind(macro->kind) && (std::fabs(first.x - last.x) >= kCheckedMacroEps ||
                                    std::fabs(first.y - last.y) >= kCheckedMacroEps);
  bool searched = false;
  if (tested) {
    ModelRec* grown = modelCopy(model);
    if (grown == nullptr) return nullptr;
    double g = kMacroAttachGrowMax;
    if (kMacroAttachGrowShare * toolRadius(model) < g)
      g = kMacroAttachGrowShare * toolRadius(model);
    modelGrowTool(grown, g);
    bool free = farEndFree(grown, params, last, g);
    // Interior points are tested only after the far end passes, and the holder pass runs only
    // after all of them pass.
    for (int k = 1; free && k + 1 < macro->count; ++k) {
      free = macroPointFree(model, params, macro->points[k]) != 0;
    }
    if (free) free = holderFreeAlong(model, params, macro) != 0;
    if (!free) {
      const Vec3d end = searchFarEnd(grown, params, macro, toolRadius(model));
      relayToward(macro, end, model, params);
      searched = true;
    }
    modelFreeCopy(grown);
  }
  ModelRec* shrunk = modelCopy(model);
  if (shrunk == nullptr) return nullptr;
  // The drop uses a tool shrunk by minStep.
  modelGrowTool(shrunk, -model->minStep);
  Pline* path = macroDropOnModel(shrunk, macro, nullptr);
  modelFreeCopy(shrunk);
  if (path == nullptr) return nullptr;
  if (params->climbMode == kPlineClimbUpward) plineApplyClimbMode(path, kPlineClimbUpward);
  for (int i = 0; i < path->count; ++i) {
    // Gap codes in the dropped path become cut, so the returned path has no gaps.
    if (pointStatusCode(path->status[i]) == kPointGap) {
      path->status[i] = pointStatusWithCode(path->status[i], kPointCut);
    }
  }
  plineReduce(path, params->stepMax, params->stepMin);
  // Reports 0 only for a tested macro that needed no search. An untested macro always reports 1.
  if (modified != nullptr) *modified = tested && !searched ? 0 : 1;
  return path;
}

int macroRaiseAboveCurve(Pline* path, const ModelRec* model, double lift) {
  // A lift below kCheckedMacroEps in size changes nothing and returns 0.
  if (path == nullptr || model == nullptr || std::fabs(lift) < kCheckedMacroEps) return 0;
  const CurveRec* curve = model->guideCurve;
  if (curve == nullptr || curve->z == nullptr) return 0;
  int raised = 0;
  for (int i = 0; i < path->count; ++i) {
    Vec3d at{};
    // path->params are used as the guide curve's own parameters.
    if (curveEvalAt3d(curve, path->params[i], &at) < 0) continue;
    // Lifts points lying more than minStep above the curve. For example, with minStep 0.01, a
    // point at z 5 over a curve z of 4.5 is lifted. The return is 1 when any point rose.
    if (at.z < path->points[i].z - model->minStep) {
      path->points[i].z += lift;
      raised = 1;
    }
  }
  return raised;
}
