#include "links/trim/trim_link_output.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "geometry/curves/bezier_link.h"
#include "geometry/curves/curve.h"
#include "geometry/primitives/primitives.h"
#include "links/checks/holder_check.h"
#include "links/fitted/checked_macro.h"
#include "links/fitted/tool_drops.h"
#include "links/macros/macro_build.h"
#include "links/output/link_output.h"
#include "model/contact/contact_settings.h"

namespace {

constexpr double kEps = 0.00001;
// Points closer than this in each coordinate are the same link point.
constexpr double kSamePointTol = 0.001;

TrimState T{};
int gTrimMode = 0;
TrimCounts gCounts{};

// The link output of the model's kind, and its pass functions.
int emitPiece(Pline* piece, LinkParams* params, ModelRec* model) {
  const int r = linkOutputPath(linkRunOutput(), piece, params, model);
  // A tool change the link output has written is no longer to come.
  if (linkRunOutput().pendingTool <= 0) T.pendingTool = 0;
  return r;
}
void storeRetractParams(const ModelRec* model, const MacroParams& macro) {
  macroParamsStore(linkRunOutput(), model, macro);
}
int finishPass(LinkParams* params, ModelRec* model) {
  return linkFinishOutput(linkRunOutput(), params, model);
}
void startSection(ModelRec* model) { linkStartNewSection(linkRunOutput(), model); }

enum class MoveClass { kNone, kNormal, kSpecial, kGap };

MoveClass classOf(const Pline* path, int i) {
  switch (pointStatusCode(path->status[i])) {
    case kPointCut:
    case kPointBridged:
      return MoveClass::kNormal;
    case kPointSpecial:
      return MoveClass::kSpecial;
    case kPointGap:
      return MoveClass::kGap;
    default:
      return MoveClass::kNone;
  }
}

// No gap, and every classed point of one class (an empty path too).
bool plineIsOneClass(const Pline* path) {
  MoveClass seen = MoveClass::kNone;
  for (int i = 0; i < path->count; ++i) {
    const MoveClass c = classOf(path, i);
    if (c == MoveClass::kGap) return false;
    if (c == MoveClass::kNone) continue;
    if (seen != MoveClass::kNone && c != seen) return false;
    seen = c;
  }
  return true;
}

// The next piece from *at on: its first classed point and every point after
// it up to a gap or a point of the other class.  False when none is left.
bool plineNextClassPiece(const Pline* path, int* at, int* from, int* to) {
  int i = *at;
  while (i < path->count &&
         (classOf(path, i) == MoveClass::kNone || classOf(path, i) == MoveClass::kGap)) {
    ++i;
  }
  if (i >= path->count) return false;
  const MoveClass c = classOf(path, i);
  *from = i;
  while (i + 1 < path->count) {
    const MoveClass next = classOf(path, i + 1);
    if (next == MoveClass::kGap || (next != MoveClass::kNone && next != c)) break;
    ++i;
  }
  *to = i;
  *at = i + 1;
  return true;
}

bool linkTrimIsNear(const LinkParams* params, const Pline* piece) {
  double limit = 3 * params->trimLength;
  if (params->pathLinkMode != 0) limit = T.newSection != 0 ? 0 : params->maxLinkDistance;
  T.newSection = 0;
  if (T.held == nullptr || T.held->count == 0 || piece->count == 0) return false;
  const double d = ptDistance3d(&T.held->points[T.held->count - 1], &piece->points[0]);
  return d < limit && T.pendingTool <= 0;
}

// Empties the path (a piece trimmed away whole).
void emptyPath(Pline* path) { path->count = 0; }

// The link curve between held (shortened by x at its end) and piece
// (shortened by x at its start), from the ends of the macros when they
// return.  Null, and the path concerned emptied, when a point cannot be
// found; null when the curve cannot be made.
CurveRec* linkTrimLinkCurve(const LinkParams* heldParams, Pline* piece, const LinkParams* params,
                            int returning, double x, Pline* held) {
  Vec3d p{}, pd{}, q{}, qd{};
  if (plinePointFromEnd(x, 1, held, &p, &pd) < 0) {
    emptyPath(held);
    return nullptr;
  }
  if (plinePointFromEnd(x, 0, piece, &q, &qd) < 0) {
    emptyPath(piece);
    return nullptr;
  }
  if (returning != 0) {
    MacroParams retract = heldParams->macro;
    MacroRec* m = macroBuild(kMacroRetract, p, pd, &retract, held->tag, nullptr, 0, nullptr);
    if (m != nullptr && m->count >= 2) {
      p = m->points[m->count - 1];
      pd = m->points[m->count - 2];
    }
    macroFree(m);
    MacroParams approach = params->macro;
    m = macroBuild(kMacroApproach, q, qd, &approach, piece->tag, nullptr, 0, nullptr);
    if (m != nullptr && m->count >= 2) {
      q = m->points[m->count - 1];
      qd = m->points[m->count - 2];
    }
    macroFree(m);
  }
  const bool sameDirection = std::fabs(q.x - qd.x) < kSamePointTol &&
                             std::fabs(q.y - qd.y) < kSamePointTol &&
                             std::fabs(q.z - qd.z) < kSamePointTol;
  CurveRec* curve = nullptr;
  if (params->pathLinkMode >= 2 && !sameDirection) {
    curve = curveLinkCreate(&p, &pd, &q, &qd, params->pathLinkMode == 3 ? 1 : 0);
  }
  if (curve == nullptr) curve = curveNewLine3d(&p, &q);
  return curve;
}

// 1 when the tool dropped along the link curve rises above it by more than
// the tolerance between its ends, or the holder collides on it.  A drop
// that fails leaves the link to the link output, which reports it.
int linkTrimLinkBlocked(bool smooth, CurveRec* curve, ModelRec* model, const LinkParams* params,
                        int returning) {
  ModelRec* copy = linkCurveModelCopy(model, curve, kTrimLinkStepTols);
  if (copy == nullptr) return 0;
  if (smooth) {
    contactSetVertexSamples(1);
    modelGrowTool(copy,
                  (returning != 0 ? kTrimReturnGrowTols : kTrimSmoothGrowTols) * model->minStep);
  }
  std::unique_ptr<Pline, PlineFree> path(plineNew(kTrimLinkDropCapacity, 1));
  const int r = path != nullptr ? linkDropAlongByKind(copy, path.get()) : -1;
  if (smooth) contactSetVertexSamples(0);
  int blocked = 0;
  if (r >= 0) {
    for (int i = 1; i + 1 < path->count && blocked == 0; ++i) {
      Vec3d at{};
      if (curveEvalAt3d(curve, path->params[i], &at) < 0) continue;
      if (path->points[i].z > at.z + model->minStep) blocked = 1;
    }
    if (blocked == 0 && params->holderCheck > 0) {
      const int h = params->holderCollisionData != nullptr
                        ? holderCheckPath(copy, params, path.get(), kHolderModeCut, 0)
                        : holderCheckPathShank(copy, params, path.get(), kHolderModeCut, 0);
      if (h <= 0) blocked = 1;
    }
  }
  copy->guideCurve = nullptr;
  modelFreeCopy(copy);
  return blocked;
}

// The link between held and piece at trim distance x: 1 blocked, 0 free,
// -1 no curve.
int blockedAt(double x, Pline* held, Pline* piece, const LinkParams* params, int returning,
              ModelRec* model) {
  CurveRec* curve = linkTrimLinkCurve(&T.heldParams, piece, params, returning, x, held);
  if (curve == nullptr) return -1;
  const int r = linkTrimLinkBlocked(params->pathLinkMode > 1, curve, model, params, returning);
  curveFree(curve);
  return r;
}

// Cuts both held and piece back by the same length until the link between
// them is free, within kTrimBisectStop of the shortest such length.  1 when
// nothing could be tested, 0 when the link is free as it is, 2 trimmed.
int linkTrimBisect(int returning, Pline* held, Pline* piece, const LinkParams* params,
                   ModelRec* model) {
  const int at0 = blockedAt(0, held, piece, params, returning, model);
  if (at0 < 0) return 1;
  if (at0 == 0) return 0;
  const double c = ptDistance3d(&held->points[held->count - 1], &piece->points[0]);
  double cut = c;
  const int atC = blockedAt(c, held, piece, params, returning, model);
  if (atC < 0) return 1;
  if (atC == 0) {
    double lo = 0, hi = c;
    while (hi - lo > kTrimBisectStop) {
      const double mid = 0.5 * (lo + hi);
      const int r = blockedAt(mid, held, piece, params, returning, model);
      if (r < 0) return 1;
      if (r != 0) {
        lo = mid;
      } else {
        hi = mid;
      }
    }
    cut = hi;
  }
  // A piece shorter than the cut goes whole: its link would stay blocked.
  if (plineTrimByLength(cut, 1, held) == 0) emptyPath(held);
  if (plineTrimByLength(cut, 0, piece) == 0) emptyPath(piece);
  return 2;
}

// The trim step of one piece: holds it back and lets the piece before it go.
int linkTrimPiece(ModelRec* model, LinkParams* params, Pline* piece) {
  const int returning = params->macro.returnFlag;
  ++gCounts.pieces;
  int b = 1;
  if (T.held == nullptr) {
    b = linkTrimEnds(piece, params, model, 0);
    if (b == 0) return 0;
    T.held = plineNew(kTrimHeldCapacity, 1);
    if (T.held == nullptr) return -1;
  }
  const bool near = linkTrimIsNear(params, piece);
  if (near) ++gCounts.nearLinks;
  storeRetractParams(model, params->macro);
  int d = 1;
  if (returning != 0 || !near) {
    d = T.held->count > 0 ? linkTrimEnds(T.held, &T.heldParams, model, 1) : 0;
    b = linkTrimEnds(piece, params, model, 0);
  }
  if (d >= 1 && b > 0 && near) {
    if (linkTrimBisect(returning, T.held, piece, params, model) == 2) ++gCounts.bisected;
    if (T.held->count < 2) {
      d = 0;
      b = linkTrimEnds(piece, params, model, 0);
    }
    if (piece->count < 2) {
      b = 0;
      d = linkTrimEnds(T.held, &T.heldParams, model, 1);
    }
  }
  int result = 0;
  if (d >= 1) result = emitPiece(T.held, &T.heldParams, model);
  if (plineCopy(T.held, piece) < 0) return -1;
  if (b == 0) emptyPath(T.held);
  T.heldParams = *params;
  return result;
}

}  // namespace

void linkSetTrimMode(int mode) { gTrimMode = mode; }
int linkTrimMode() { return gTrimMode; }

void linkTrimReset() {
  plineFree(T.held);
  T = TrimState{};
  gTrimMode = 0;
  gCounts = TrimCounts{};
}

void linkTrimStartNewSection(ModelRec* model) {
  T.newSection = 1;
  startSection(model);
}

void linkTrimSetPendingTool(int tool) {
  T.pendingTool = tool;
  linkRunOutput().pendingTool = tool;
}

const TrimState& linkTrimState() { return T; }
TrimCounts linkTrimCounts() { return gCounts; }

int plineTrimByLength(double x, int atEnd, Pline* path) {
  if (path == nullptr || path->count == 0) return 0;
  const double length = path->params[path->count - 1];
  if (x > length - kEps) return 0;
  const double cut = atEnd != 0 ? length - x : path->params[0] + x;
  if (plineSplitAtParam(path, cut, kEps) < 0) return -1;
  const int i = plineFindParam(path, cut, nullptr, nullptr, nullptr);
  if (i < 0) return -1;
  if (atEnd != 0) {
    path->count = i + 1;
    return 1;
  }
  std::unique_ptr<Pline, PlineFree> rest(plineNew(path->count - i, path->axes != nullptr));
  if (!rest || plineCopyRange(rest.get(), path, i, path->count - 1) < 0 ||
      plineCopy(path, rest.get()) < 0) {
    return -1;
  }
  plineArcLengthParams(path);
  return 1;
}

int plinePointFromEnd(double x, int fromEnd, const Pline* path, Vec3d* point, Vec3d* before) {
  if (path == nullptr || path->count == 0) return -1;
  const double length = path->params[path->count - 1];
  if (x > length + kEps) return -1;
  const double at = fromEnd != 0 ? length - x : x;
  const int i = plinePointAtParamFwd(path, std::max(at, path->params[0]), point);
  if (i < 0) return -1;
  const auto differs = [&](int k) {
    return std::fabs(path->points[k].x - point->x) >= kEps ||
           std::fabs(path->points[k].y - point->y) >= kEps ||
           std::fabs(path->points[k].z - point->z) >= kEps;
  };
  if (fromEnd != 0) {
    // The segment's start, seen from the end: the point before this one.
    for (int k = i; k >= 0; --k) {
      if (differs(k)) {
        *before = path->points[k];
        return 0;
      }
    }
  } else {
    for (int k = i + 1; k < path->count; ++k) {
      if (differs(k)) {
        *before = path->points[k];
        return 0;
      }
    }
  }
  return -1;
}

int linkTrimEnds(Pline* path, const LinkParams* params, ModelRec* model, int atEnd) {
  if (path == nullptr || path->count < 2) return 0;
  const int n = path->count;
  // macroBuild may change the kinds of the block it gets.
  MacroParams macro = params->macro;
  MacroRec* m = atEnd != 0 ? macroBuild(kMacroRetract, path->points[n - 1], path->points[n - 2],
                                        &macro, path->tag, nullptr, 0, nullptr)
                           : macroBuild(kMacroApproach, path->points[0], path->points[1], &macro,
                                        path->tag, path, 0, nullptr);
  if (m == nullptr) return 1;
  const int kind = m->kind;
  if (kind == 0 || kind == 6 || kind == 7 || kind == 8 || kind == 20 || m->count < 2) {
    macroFree(m);
    return 1;
  }
  bool free = true;
  for (int k = m->count - 1; k >= 1 && free; --k) {
    free = macroPointFree(model, params, m->points[k]) != 0;
  }
  if (free) {
    const Vec3d& a = m->points[0];
    const Vec3d& b = m->points[1];
    const double l = ptDistance3d(&a, &b);
    if (l >= kEps) {
      const double f = std::min(1.0, model->minStep / l);
      const Vec3d near{a.x + f * (b.x - a.x), a.y + f * (b.y - a.y), a.z + f * (b.z - a.z)};
      free = macroPointFree(model, params, near) != 0;
    }
  }
  if (free) {
    macroFree(m);
    return 1;
  }
  const double extent = macroForwardExtent(m);
  macroFree(m);
  const int r = plineTrimByLength(extent, atEnd, path);
  // A cut that cannot be placed leaves the piece as it is: never dropped.
  return r < 0 ? 1 : r;
}

int linkTrimOutputPath(Pline* path, LinkParams* params, ModelRec* model) {
  if (path == nullptr) return 0;
  plineArcLengthParams(path);
  if (plineIsOneClass(path)) return linkTrimPiece(model, params, path);
  std::unique_ptr<Pline, PlineFree> work(plineNew(path->count + 1, path->axes != nullptr));
  if (!work) return -1;
  int at = 0, from = 0, to = 0, result = 0;
  while (plineNextClassPiece(path, &at, &from, &to)) {
    if (plineCopyRange(work.get(), path, from, to) < 0) return -1;
    plineArcLengthParams(work.get());
    result = linkTrimPiece(model, params, work.get());
    if (result < 0) break;
  }
  return result;
}

int linkTrimFinishOutput(LinkParams* params, ModelRec* model) {
  int held = 0;
  if (T.held != nullptr && T.held->count > 0) {
    const int a = linkTrimEnds(T.held, &T.heldParams, model, 1);
    if (a > 0) {
      held = emitPiece(T.held, &T.heldParams, model);
    } else {
      // The end was trimmed away whole: the pass leaves it with a plain
      // vertical retract.
      MacroParams macro = params->macro;
      macro.retractKind = 0;
      storeRetractParams(model, macro);
    }
  }
  plineFree(T.held);
  T.held = nullptr;
  const int r = finishPass(params, model);
  return held < 0 ? held : r;
}
