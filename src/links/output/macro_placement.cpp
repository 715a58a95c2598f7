// Macro placement of the link output: the retract after a piece and the
// approach before the next one, dropped onto the model, checked against the
// holder and emitted, with the link to the piece start.
#include <algorithm>
#include <cmath>

#include "base/job_scale.h"
#include "base/messages/messages.h"
#include "geometry/curves/curve.h"
#include "geometry/pline/filters/pline_reduce.h"
#include "geometry/primitives/primitives.h"
#include "links/fitted/checked_macro.h"
#include "links/macros/macro_build.h"
#include "links/output/link_output.h"
#include "links/output/link_pass.h"
#include "links/output/move_hooks.h"
#include "model/contact/contact_settings.h"
#include "output/adapter/output_adapter.h"
#include "output/adapter/path_output.h"

namespace {

// Height of the plunge that replaces an approach whose dropped path is empty
// when the approach radius is zero.
constexpr double kPlungeDefaultHeight = 0.1;
// Message of a macro whose drop onto a triangle-list model gave no path.
constexpr int kMsgMacroDropNoPath = 763;
// A dropped retract of kind 3 follows its curve until it lies this many
// tolerances above it.
constexpr double kTriFlattenTols = 2.0;
// A dropped macro path starting this close to lastPoint needs no link.
constexpr double kTriMacroJoinDist = 0.02;
// A path starting this close to where the tool stands does not return.
constexpr double kTriReturnDist = 0.0001;
// A helix circle is blocked where its drop rises above its centre by this
// share of the internal scale (at most 1).
constexpr double kHelixCircleRise = 0.1;
// An approach or retract macro between its preparation and its emission:
// the macro and, when it is dropped onto the model, the dropped path.  The
// record owns both until macroInfoFree.
struct MacroPathInfo {
  int use;      // 1 when the macro is to be dropped onto the model
  int trimmed;  // 1 when the holder check shortened the dropped path
  Pline* path;  // the macro dropped onto the model, or null
  MacroRec* macro;
};

void macroInfoFree(MacroPathInfo* info) {
  plineFree(info->path);
  macroFree(info->macro);
  *info = MacroPathInfo{};
}

MacroRec* buildMacro(ModelRec* model, int type, const Vec3d& end, const Vec3d& neighbour,
                     const MacroParams* macro, int side, const Pline* path, int index) {
  return macroBuildChecked(model, type, end, neighbour, macro, side, path, index, nullptr);
}

// Whether a macro is run as its own points, never dropped: a vertical one
// (kind 20 whose ends share their xy).
bool macroVertical(const MacroRec* macro) {
  if (macro->kind != 20 || macro->count == 0) return false;
  const Vec3d& a = macro->points[0];
  const Vec3d& b = macro->points[macro->count - 1];
  return std::fabs(a.x - b.x) < kLinkEps && std::fabs(a.y - b.y) < kLinkEps;
}

// The model copy a macro is dropped on: no boundaries, slope mode 0, and
// sampled no coarser than the macro's first step (at least 0.1).
ModelRec* macroDropCopy(ModelRec* model, const MacroRec* macro) {
  ModelRec* copy = modelCopy(model);
  if (copy == nullptr) return nullptr;
  copy->boundaryChain = nullptr;
  copy->slopeMode = 0;
  double d = 1.0;
  if (macro->count >= 2) d = std::max(0.1, ptDistance3d(&macro->points[0], &macro->points[1]));
  if (d < copy->maxStep) {
    copy->maxStep = d;
    if (d / 2 < copy->minStep) copy->minStep = d / 2;
  }
  return copy;
}

// The copy's tool dropped along curve; null when the drop fails.
Pline* dropOnCopy(const LinkPass& lp, ModelRec* copy, CurveRec* curve) {
  Pline* path = linkNewDropPath(curve, copy->minStep);
  if (path != nullptr && linkDropAlong(lp, copy, curve, path) < 0) {
    plineFree(path);
    path = nullptr;
  }
  return path;
}

// The macro dropped onto a facet model; null when the drop fails.
Pline* macroDropPath(const LinkPass& lp, ModelRec* model, const MacroRec* macro,
                     const LinkParams* params) {
  CurveRec* curve = curveFromMacro(macro);
  if (curve == nullptr) return nullptr;
  ModelRec* copy = macroDropCopy(model, macro);
  Pline* path = copy != nullptr ? dropOnCopy(lp, copy, curve) : nullptr;
  curveFree(curve);
  if (copy != nullptr) modelFreeCopy(copy);
  if (path == nullptr) return nullptr;
  linkGapsToKept(path);
  plineReduce(path, params->stepMax, params->stepMin);
  plineCompact(path);
  return path;
}

// From the second point on, each point takes the curve's z until one lies
// more than margin above it; when one does, the path becomes its first
// point and that point raised by rise.
void macroFlattenToCurve(Pline* path, const CurveRec* curve, double margin, double rise) {
  for (int i = 1; i < path->count; ++i) {
    Vec3d c{};
    if (curveEvalAt3d(curve, path->params[i], &c) < 0) continue;
    if (path->points[i].z > c.z + margin) {
      path->points[1] = path->points[0];
      path->points[1].z += rise;
      path->params[1] = path->params[0];
      path->status[1] = path->status[0];
      path->count = 2;
      return;
    }
    path->points[i].z = c.z;
  }
}

// The macro dropped onto a triangle-list model; null when the drop fails.
// Arcs and lines drop with the second-chance allowance, points within a
// tolerance of the curve take its height, and an approach never ends below
// its curve.
Pline* macroDropPathTri(const LinkPass& lp, ModelRec* model, const MacroRec* macro,
                        const LinkParams* params) {
  CurveRec* curve = curveFromMacro(macro);
  if (curve == nullptr) return nullptr;
  ModelRec* copy = macroDropCopy(model, macro);
  if (copy == nullptr) {
    curveFree(curve);
    return nullptr;
  }
  const double tolerance = model->minStep;
  const int kind = macro->kind;
  const bool allowance = kind == 3 || kind == 4 || kind == 5 || kind == 12 || kind == 16;
  if (allowance) contactSetExtraAllowance(linkSecondChanceAllowance(model));
  if (kind == 3 || kind == 4 || kind == 16) modelGrowTool(copy, -tolerance);
  Pline* path = dropOnCopy(lp, copy, curve);
  if (allowance) contactSetExtraAllowance(0);
  modelFreeCopy(copy);
  if (path == nullptr) {
    curveFree(curve);
    return nullptr;
  }
  const bool approach = macro->type == kMacroApproach;
  if (!approach && kind == 3 && path->count > 1) {
    macroFlattenToCurve(path, curve, kTriFlattenTols * tolerance, params->macro.approachRadius);
  }
  for (int i = 0; i < path->count; ++i) {
    Vec3d c{};
    if (curveEvalAt3d(curve, path->params[i], &c) < 0) continue;
    if (std::fabs(path->points[i].z - c.z) <= tolerance) path->points[i].z = c.z;
    if (approach && kind != 8 && i == path->count - 1 && path->points[i].z < c.z) {
      path->points[i].z = c.z;
    }
  }
  curveFree(curve);
  if (linkPathOverSurface(path, params, model) < 0) {
    plineFree(path);
    return nullptr;
  }
  if (params->climbMode == 2) plineApplyClimbMode(path, 2);
  linkGapsToKept(path);
  plineReduce(path, params->stepMax, params->stepMin);
  return path;
}

// Two points from the macro's first point raised by the approach radius
// down to it.
Pline* macroPlungeFallback(const MacroRec* macro, const LinkParams* params) {
  Pline* path = plineNew(2, 0);
  if (path == nullptr) return nullptr;
  const double h =
      params->macro.approachRadius < kLinkEps ? kPlungeDefaultHeight : params->macro.approachRadius;
  Vec3d top = macro->points[0];
  top.z += h;
  const PointStatus cut = pointStatusMake(kPointKindContact, kPointCut);
  plineAppend(path, 0, &top, cut, nullptr, 0);
  plineAppend(path, h, &macro->points[0], cut, nullptr, 0);
  return path;
}

// Drops a macro of the facet output onto the model ahead of its emission;
// info takes the macro over.
void macroPrepare(const LinkPass& lp, MacroRec* macro, MacroPathInfo* info, LinkParams* params,
                  ModelRec* model) {
  *info = MacroPathInfo{1, 0, nullptr, macro};
  if (macro->kind == 0 || macro->kind == 8 || macroVertical(macro)) info->use = 0;
  if (info->use == 0) return;
  if (params->macroReverse != 0) {
    // A macro the attach moved or shortened is emitted as it stands.
    int modified = 0;
    info->path = macroAttachChecked(macro, params, model, &modified);
    info->trimmed = modified;
  } else {
    info->path = macroDropPath(lp, model, macro, params);
  }
  // A path the surface check cannot finish is not run: the macro's own
  // points are, as after a failed drop.
  if (info->path != nullptr && linkPathOverSurface(info->path, params, model) < 0) {
    plineFree(info->path);
    info->path = nullptr;
  }
  if (info->path == nullptr || info->trimmed != 0) return;
  const bool approach = macro->type == kMacroApproach;
  if (approach && info->path->count > 0) {
    info->path->points[info->path->count - 1].z = macro->points[0].z;
  }
  if (linkHolderTestPath(model, params, info->path, approach) != 1) info->trimmed = 1;
  if (approach && info->path->count == 0) {
    plineFree(info->path);
    info->path = macroPlungeFallback(macro, params);
  }
}

// Emits a prepared macro.  near < 0 for a retract (no link before it);
// an approach is linked to from lastPoint first.
int emitPrepared(const LinkPass& lp, MacroPathInfo* info, int near, LinkParams* params,
                 ModelRec* model) {
  const MacroRec* macro = info->macro;
  if (macro == nullptr || macro->count == 0) return 0;
  const double tip = linkTipOffset(model);
  const bool approach = macro->type == kMacroApproach;
  const Pline* dropped = info->path != nullptr && info->path->count > 0 ? info->path : nullptr;
  const Vec3d farEnd = dropped != nullptr ? dropped->points[0] : macro->points[macro->count - 1];
  if (approach && near >= 0) {
    Vec3d start = farEnd;
    macroApplyShift(macro, &start);
    const Vec3d direction = dropped != nullptr ? linkNextDistinctPoint(dropped, 1, start) : start;
    const int r = linkMoveToStart(lp, start, direction, near, params, model);
    if (r < 0) return r;
  }
  if (approach) {
    outMarkApproach();
    outFeedApproach(1);
    if (linkOutputPoint(lp, kPointFeed, tip, farEnd) < 0) return kLinkMoveFailed;
  } else {
    outMarkRetract();
    outFeedRetract(1);
  }
  int r = 0;
  if (info->path != nullptr) {
    r = linkEmitPathPoints(lp, tip, info->path);
  } else {
    r = linkEmitMacroPoints(lp, macro, kPointFeed, tip);
  }
  if (r < 0) return kLinkMoveFailed;
  if (approach) {
    outFeedApproach(0);
    return 0;
  }
  outFeedRetract(0);
  Vec3d shifted = lp.s.lastPoint;
  macroApplyShift(macro, &shifted);
  return linkOutputPoint(lp, kPointFeed, tip, shifted) < 0 ? kLinkMoveFailed : 0;
}

// Emits a macro of the triangle-list output, dropped onto the model unless
// it is vertical or a helix, ramp or circle.  near < 0 for a retract (no
// link before it).  With target, a link from the macro's end to it follows.
int emitDropped(const LinkPass& lp, MacroRec* macro, LinkParams* params, ModelRec* model, int near,
                const Vec3d* target) {
  if (macro == nullptr || macro->count == 0) return 0;
  const double tip = linkTipOffset(model);
  const bool approach = macro->type == kMacroApproach;
  const int kind = macro->kind;
  const bool drop = kind != 0 && kind != 6 && kind != 8 && kind != 13 && !macroVertical(macro);
  Pline* path = nullptr;
  if (drop) {
    if (params->macroReverse != 0) {
      int modified = 0;
      path = macroAttachChecked(macro, params, model, &modified);
      if (path != nullptr && linkPathOverSurface(path, params, model) < 0) {
        plineFree(path);
        path = nullptr;
      }
    } else {
      path = macroDropPathTri(lp, model, macro, params);
    }
    if (path == nullptr) {
      msgNumberedReal(9, kMsgMacroDropNoPath, "* Warnung: Kein Memory fuer Zustell-Kollisionstest",
                      0.0);
    }
  }
  int r = 0;
  if (path != nullptr) {
    if (approach && kind == 12 && path->count > 0) path->points[path->count - 1] = macro->points[0];
    linkHolderTestPath(model, params, path, approach);
    if (path->count == 0) {
      // Nothing of the macro is left to run: no move from an unknown point.
      plineFree(path);
      return 0;
    }
    plineReduce(path, params->stepMax, params->stepMin);
    Vec3d first = path->points[0];
    if (lp.s.lastValid == 0 || ptDistance3d(&first, &lp.s.lastPoint) > kTriMacroJoinDist) {
      if (approach) macroApplyShift(macro, &first);
      if (near >= 0) {
        const Vec3d second = path->count > 1 ? path->points[1] : first;
        r = linkMoveToStart(lp, first, second, near, params, model);
        if (r < 0) {
          plineFree(path);
          return r;
        }
      }
      if (approach) {
        outMarkApproach();
        outFeedApproach(1);
        if (linkOutputPoint(lp, kPointFeed, tip, path->points[0]) < 0) r = kLinkMoveFailed;
      } else {
        outMarkRetract();
        outFeedRetract(1);
      }
    } else if (approach) {
      outFeedApproach(1);
    } else {
      outFeedRetract(1);
    }
    if (r >= 0 && linkEmitPathPoints(lp, tip, path) < 0) r = kLinkMoveFailed;
    plineFree(path);
    if (approach) {
      outFeedApproach(0);
    } else {
      outFeedRetract(0);
      Vec3d shifted = lp.s.lastPoint;
      macroApplyShift(macro, &shifted);
      if (r >= 0 && linkOutputPoint(lp, kPointFeed, tip, shifted) < 0) r = kLinkMoveFailed;
    }
  } else {
    MacroPathInfo info{0, 0, nullptr, macro};
    r = emitPrepared(lp, &info, near, params, model);
  }
  if (r < 0 || target == nullptr) return r < 0 ? r : 0;
  Vec3d t = *target;
  if (params->climbMode == 2 && t.z < lp.s.lastPoint.z) t.z = lp.s.lastPoint.z;
  r = linkMoveToStart(lp, t, t, 1, params, model);
  return r < 0 ? r : 0;
}

// Whether a circle of the given radius around p touches the model or, when
// the holder is checked, makes the holder check shorten or refuse it.
bool helixCircleBlocked(const LinkPass& lp, const MacroParams& macro, double radius,
                        ModelRec* model, LinkParams* params, const Vec3d& p) {
  MacroParams circleParams = macro;
  circleParams.plungeRadius = radius;
  MacroRec* circle = macroBuildCircle(p, &circleParams);
  if (circle == nullptr) return false;
  Pline* path = macroDropPathTri(lp, model, circle, params);
  macroFree(circle);
  if (path == nullptr) return false;
  const double limit = p.z + kHelixCircleRise * std::min(jobLengthScale(), 1.0);
  bool blocked = false;
  for (int i = 0; i < path->count && !blocked; ++i) blocked = path->points[i].z > limit;
  if (!blocked) blocked = linkHolderTestPath(model, params, path, false) != 1;
  plineFree(path);
  return blocked;
}

// Whether a helix approach at p would touch the model: its own circle, then
// circles of whole tool diameters inside it.
bool helixBlocked(const LinkPass& lp, const MacroParams& macro, ModelRec* model, LinkParams* params,
                  const Vec3d& p) {
  if (macro.approachKind != 6) return false;
  if (helixCircleBlocked(lp, macro, macro.plungeRadius, model, params, p)) return true;
  const double diameter = 2 * linkToolRadius(model);
  if (diameter < kLinkEps || macro.plungeRadius < diameter) return false;
  const int rings = static_cast<int>(std::floor(macro.plungeRadius / diameter));
  for (int k = 1; k <= rings; ++k) {
    if (helixCircleBlocked(lp, macro, diameter * k, model, params, p)) return true;
  }
  return false;
}

// Places a retract the caller built and hands over.  0 or a failure.
int placeRetract(const LinkPass& lp, MacroRec* retract, LinkParams* params, ModelRec* model) {
  if (lp.l.macroPlacement == MacroPlacement::kAsEmitted) {
    const int r = emitDropped(lp, retract, params, model, -1, nullptr);
    macroFree(retract);
    return r;
  }
  MacroPathInfo info{};
  macroPrepare(lp, retract, &info, params, model);
  const int r = emitPrepared(lp, &info, -1, params, model);
  macroInfoFree(&info);
  return r;
}

MacroRec* buildPendingRetract(const LinkPass& lp, ModelRec* model) {
  const LinkState& s = lp.s;
  return buildMacro(model, kMacroRetract, s.pathEnd, s.prevEnd, &s.storedMacro, s.lastTag, nullptr,
                    0);
}

// Counts the infeed along the path: a far piece after a cut piece, with a
// first point of an earlier path near enough, starts one (shortLink 1).
void countShortLink(const LinkPass& lp, PathCursor* c, const Pline* path, int s, int near,
                    const LinkParams* params) {
  const LinkState& st = lp.s;
  if (near == 0 && params->infeedAlongPath != 0 && st.firstValid != 0 && st.pendingRetract != 0) {
    ++c->shortLink;
  }
  const bool rampOff =
      lp.l.macroPlacement == MacroPlacement::kAhead && params->macro.approachKind == 8;
  if (c->shortLink == 1 &&
      (ptDistance3d(&st.firstPoint, &path->points[s]) > params->maxLinkDistance || rampOff)) {
    c->shortLink = 0;
  }
}

// The infeed along the path has reached the piece start s: the path follows
// the climb mode and starts there.
void takeShortLinkStart(Pline* path, int s, const LinkParams* params, PathCursor* c) {
  plineApplyClimbMode(path, params->climbMode);
  c->pathFirst = path->points[s];
  c->pathSecond = path->points[s + 1];
  c->haveFirst = true;
  c->shortLink = 2;
}

// The infeed along the path without an approach: to the first point of the
// earlier path, then along to the piece start.
int shortLinkIn(const LinkPass& lp, Pline* path, int s, int near, PathCursor* c, LinkParams* params,
                ModelRec* model) {
  Vec3d* p = path->points;
  int r = linkMoveToStart(lp, lp.s.firstPoint, lp.s.secondPoint, near, params, model);
  if (r < 0) return r;
  r = linkMoveToStart(lp, p[s], p[s + 1], 1, params, model);
  if (r < 0) return r;
  if (p[s].z < lp.s.lastPoint.z) p[s].z = lp.s.lastPoint.z;
  takeShortLinkStart(path, s, params, c);
  return 0;
}

int enterPieceAhead(const LinkPass& lp, Pline* path, int s, int near, PathCursor* c,
                    LinkParams* params, ModelRec* model) {
  LinkState& st = lp.s;
  Vec3d* p = path->points;
  const MacroParams& mp = params->macro;
  st.macroTag = st.lastTag;
  const bool returnHere = st.storedMacro.returnFlag != 0 && s == c->firstIdx;
  MacroPathInfo retractInfo{};
  MacroPathInfo approachInfo{};
  MacroRec* retract = nullptr;
  if (st.pendingRetract != 0) {
    if (st.storedMacro.retractRadius > kLinkEps && (returnHere || near == 0)) {
      retract = buildPendingRetract(lp, model);
    }
    linkCallElementEnd(1);
    if (retract != nullptr) macroPrepare(lp, retract, &retractInfo, params, model);
  }
  countShortLink(lp, c, path, s, near, params);
  st.macroTag = path->tag;
  const bool returnNow = mp.returnFlag != 0 && s == c->firstIdx;

  MacroRec* approach = nullptr;
  if (s + 1 < path->count && mp.approachRadius > kLinkEps &&
      (near == 0 || (returnNow && mp.approachKind != 8))) {
    if (c->shortLink == 1) {
      approach = buildMacro(model, kMacroApproach, st.firstPoint, st.secondPoint, &mp, st.macroTag,
                            nullptr, 0);
    } else {
      approach = buildMacro(model, kMacroApproach, p[s], p[s + 1], &mp, st.macroTag, path, s);
    }
    if (approach != nullptr) macroPrepare(lp, approach, &approachInfo, params, model);
    if (c->shortLink == 1) {
      if (near != 0 && p[s].z < st.lastPoint.z) p[s].z = st.lastPoint.z;
      takeShortLinkStart(path, s, params, c);
    }
  }
  if (params->macroReverse != 0 && returnNow && near != 0 &&
      (approachInfo.trimmed != 0 || retractInfo.trimmed != 0)) {
    macroInfoFree(&approachInfo);
    macroInfoFree(&retractInfo);
    approach = nullptr;
    retract = nullptr;
  } else if (retract != nullptr) {
    const int r = emitPrepared(lp, &retractInfo, -1, params, model);
    macroInfoFree(&retractInfo);
    if (r < 0) {
      macroInfoFree(&approachInfo);
      return r;
    }
  }
  if (st.pendingRetract != 0) linkCallPieceEnd();
  linkCallPieceBegin();

  if (approach != nullptr) {
    st.connectionPending = 1;
    const int r = emitPrepared(lp, &approachInfo, near, params, model);
    macroInfoFree(&approachInfo);
    if (r < 0) return r;
  } else if (c->shortLink == 1) {
    const int r = shortLinkIn(lp, path, s, near, c, params, model);
    if (r < 0) return r;
  }
  if (mp.approachRadius > kLinkEps) near = 1;
  st.connectionPending = 1;
  const Vec3d d = linkNextDistinctPoint(path, s + 1, p[s]);
  const int r = linkMoveToStart(lp, p[s], d, near, params, model);
  return r < 0 ? r : 0;
}

int enterPieceAsEmitted(const LinkPass& lp, Pline* path, int s, int near, PathCursor* c,
                        LinkParams* params, ModelRec* model) {
  LinkState& st = lp.s;
  Vec3d* p = path->points;
  const MacroParams& mp = params->macro;
  if (near != 0 && st.storedMacro.returnFlag != 0 && st.lastValid != 0 &&
      ptDistance3d(&st.lastPoint, &p[s]) <= kTriReturnDist) {
    st.storedMacro.returnFlag = 0;
  }
  st.macroTag = st.lastTag;
  if (st.pendingRetract != 0) {
    MacroRec* retract = nullptr;
    if (st.storedMacro.retractRadius > kLinkEps && (st.storedMacro.returnFlag != 0 || near == 0)) {
      retract = buildPendingRetract(lp, model);
    }
    linkCallElementEnd(1);
    if (retract != nullptr) {
      const int r = placeRetract(lp, retract, params, model);
      if (r < 0) return r;
    }
  }
  countShortLink(lp, c, path, s, near, params);
  st.macroTag = path->tag;

  MacroRec* approach = nullptr;
  if (mp.approachRadius > kLinkEps && (mp.returnFlag != 0 || near == 0)) {
    MacroParams own = mp;
    const Vec3d& a = c->shortLink == 1 ? st.firstPoint : p[s];
    const Vec3d& b = c->shortLink == 1 ? st.secondPoint : p[s + 1];
    if (helixBlocked(lp, own, model, params, a)) own.approachKind = 8;
    approach = buildMacro(model, kMacroApproach, a, b, &own, st.macroTag,
                          c->shortLink == 1 ? nullptr : path, c->shortLink == 1 ? 0 : s);
  }
  if (approach != nullptr) {
    int r = 0;
    if (c->shortLink == 1) {
      r = emitDropped(lp, approach, params, model, near, &p[s]);
      st.connectionPending = 1;
      if (p[s].z < st.lastPoint.z) p[s].z = st.lastPoint.z;
      takeShortLinkStart(path, s, params, c);
    } else {
      st.connectionPending = 1;
      r = emitDropped(lp, approach, params, model, near, nullptr);
    }
    macroFree(approach);
    if (r < 0) {
      st.storedMacro.retractRadius = 0;
      return r;
    }
    return 0;
  }
  if (c->shortLink == 1) return shortLinkIn(lp, path, s, near, c, params, model);
  st.connectionPending = 1;
  // Only the first piece of a path may take a smooth link.
  LinkParams own = *params;
  if (c->pieces > 0 && own.pathLinkMode == 2) own.pathLinkMode = 1;
  const int r = linkMoveToStart(lp, p[s], p[s + 1], near, &own, model);
  return r < 0 ? r : 0;
}

}  // namespace

int linkEnterPiece(const LinkPass& lp, Pline* path, int s, int near, PathCursor* cursor,
                   LinkParams* params, ModelRec* model) {
  return lp.l.macroPlacement == MacroPlacement::kAhead
             ? enterPieceAhead(lp, path, s, near, cursor, params, model)
             : enterPieceAsEmitted(lp, path, s, near, cursor, params, model);
}

int linkEmitPendingRetract(const LinkPass& lp, LinkParams* params, ModelRec* model) {
  if (lp.s.pendingRetract == 0 || lp.s.storedMacro.retractRadius <= kLinkEps) return 0;
  MacroRec* retract = buildPendingRetract(lp, model);
  if (retract == nullptr) return 0;
  return placeRetract(lp, retract, params, model);
}
