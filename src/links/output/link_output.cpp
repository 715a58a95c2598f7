/*
 * Emits the paths of a pass as tool moves through one of two outputs, chosen by model kind in
 * linkPassOf, which pairs that output's LinkState with a constant LinkLayer of behaviour switches.
 * linkOutputPath walks a path piece by piece. nextPieceStart skips gaps and dropped points and
 * draws special runs; linkEnterPiece links to the piece's start using a near distance from
 * firstNearDistance or nextNearDistance; cutPiece writes the feed moves and arms the pending
 * retract. linkFinishOutput then makes that retract and the final move. The run's LinkOutput is
 * one global, reset by linkStateLoad.
 */
#include "links/output/link_output.h"

#include <cmath>

#include "base/job_scale.h"
#include "geometry/frame/working_frame.h"
#include "links/fitted/short_link.h"
#include "links/macros/macro_build.h"
#include "links/output/link_pass.h"
#include "links/output/move_hooks.h"
#include "model/drop/curve/drop_along_curve.h"
#include "output/adapter/output_adapter.h"
#include "output/adapter/path_output.h"

namespace {

// Facet models use contact drops, fine steps of 0.001, a clamped surface height, and a positive
// descent margin.
constexpr LinkLayer kFacetLayer{.drop = contactDropAlongCurve,
                                .prevPointStep = 0.001,
                                .sameStartTol = 0.001,
                                .descentMargin = kLinkEps,
                                .surfaceHeightClamped = true,
                                .skipReduceAfterLift = false,
                                .levelledDirectLink = false,
                                .reducedHoldApproach = false,
                                .pendingToolTilts = true,
                                .skipsDroppedCuts = true,
                                .refinesPathEnd = true,
                                .nearByPathLinkMode = false,
                                .atPlaneEndsPass = false,
                                .macroPlacement = MacroPlacement::kAhead};
// Triangle lists use projection drops, steps of 0.01, and a negative descent margin; pieces are
// closed once per path.
constexpr LinkLayer kTriLayer{.drop = projDropAlongCurve,
                              .prevPointStep = 0.01,
                              .sameStartTol = 0.01,
                              .descentMargin = -kLinkEps,
                              .surfaceHeightClamped = false,
                              .skipReduceAfterLift = true,
                              .levelledDirectLink = true,
                              .reducedHoldApproach = true,
                              .pendingToolTilts = false,
                              .skipsDroppedCuts = false,
                              .refinesPathEnd = false,
                              .nearByPathLinkMode = true,
                              .atPlaneEndsPass = true,
                              .macroPlacement = MacroPlacement::kAsEmitted};

LinkOutput gRunOutput{};

// A null model counts as a facet model, so it gets the facet output.
bool isTriangleList(const ModelRec* model) {
  return model != nullptr && model->kind == kModelKindTriangles;
}

// Draws a run of special points on the display channel.  Returns the index
// the piece loop goes on from.
int outputSpecialPiece(Pline* path, LinkParams* params, int s, double zOffset) {
  const int n = path->count;
  const Vec3d* p = path->points;
  // A special run at a path start or after a gap starts fresh, so it may be led in by the approach
  // macro; otherwise it is joined from the point before it.
  if (s == 0 || linkCodeAt(path, s - 1) == kPointGap) {
    bool afterMacro = false;
    const int kind = params->macro.approachKind;
    // Only approach kinds 6 and 8 draw the macro, and only when a following point gives it a
    // direction.
    if ((kind == 6 || kind == 8) && s + 1 < n) {
      MacroRec* m =
          macroBuild(kMacroApproach, p[s], p[s + 1], &params->macro, path->tag, path, s, nullptr);
      if (m != nullptr && m->count >= 2) {
        // Macro points are drawn backwards from the second-to-last, which is the only one flagged
        // 0; the macro's last point is not drawn, and p[s] follows.
        for (int k = m->count - 2; k >= 0; --k) {
          linkOutputAuxPoint(m->points[k], zOffset, k == m->count - 2 ? 0 : 1);
        }
        afterMacro = true;
      }
      // Freed even when the macro came back with fewer than two points.
      macroFree(m);
    }
    linkOutputAuxPoint(p[s], zOffset, afterMacro ? 1 : 0);
  } else {
    linkOutputAuxPoint(p[s - 1], zOffset, 1);
    linkOutputAuxPoint(p[s], zOffset, 1);
  }
  int j = s;
  while (j + 1 < n && linkCodeAt(path, j + 1) == kPointSpecial) {
    ++j;
    linkOutputAuxPoint(p[j], zOffset, 1);
  }
  // A non-gap point after the run is drawn and returned, so the loop restarts there as a piece
  // start: with special codes at 3 and 4 and a normal point at 5, points 3, 4 and 5 are drawn and
  // 5 is returned.
  if (j + 1 < n && linkCodeAt(path, j + 1) != kPointGap) {
    linkOutputAuxPoint(p[j + 1], zOffset, 1);
    return j + 1;
  }
  return j;
}

// The start of the next piece from i on: gaps and dropped points are
// skipped, special runs drawn (specialSeen and result then set).
int nextPieceStart(Pline* path, LinkParams* params, int i, double zOffset, bool* specialSeen,
                   int* result) {
  const int n = path->count;
  // Skip gaps, dropped points and special runs (drawn, never machined).
  for (;;) {
    if (linkCodeAt(path, i) == kPointSpecial) {
      i = outputSpecialPiece(path, params, i, zOffset);
      *specialSeen = true;
      *result = 1;
    }
    const int c = linkCodeAt(path, i);
    // The last index is returned even when it is a gap or dropped, since i + 1 < n then fails; the
    // caller's run-end check handles it.
    if ((c == kPointGap || c == kPointDropped) && i + 1 < n) {
      ++i;
      continue;
    }
    return i;
  }
}

// The cutting moves of the piece starting at s, up to the next gap or
// special point; then where the piece ended and, when it cut, its pending
// retract with the path's macro settings.  The index after the piece, or
// kLinkMoveFailed.
int cutPiece(const LinkPass& lp, const Pline* path, int s, double zOffset, int* lastCut,
             const MacroParams& macro) {
  LinkState& st = lp.s;
  const int n = path->count;
  const Vec3d* p = path->points;
  bool cutThisPiece = false;
  int j = s + 1;
  // Feeding starts at s + 1 because the link has already brought the tool to p[s].
  for (; j < n && linkCodeAt(path, j) != kPointGap && linkCodeAt(path, j) != kPointSpecial; ++j) {
    // Only the facet layer skips dropped points; the triangle layer feeds through them.
    if (lp.l.skipsDroppedCuts && linkCodeAt(path, j) == kPointDropped) continue;
    if (linkOutputPoint(lp, kPointFeed, zOffset, p[j]) < 0) return kLinkMoveFailed;
    *lastCut = j;
    cutThisPiece = true;
  }
  // lastCut lives across all pieces of the path and starts at 0, so below 1 means nothing has been
  // cut yet and no retract is armed.
  if (*lastCut < 1) {
    st.pendingRetract = 0;
    return j;
  }
  if (cutThisPiece) {
    const int k = *lastCut;
    st.pathEnd = p[k];
    st.prevEnd = p[k - 1];
    // When the last two cut points share x and y, the end is a vertical move, so the facet layer
    // looks one point further back for the retract direction; k > 1 keeps p[k-2] in range.
    if (lp.l.refinesPathEnd && std::fabs(st.pathEnd.x - st.prevEnd.x) < kLinkEps &&
        std::fabs(st.pathEnd.y - st.prevEnd.y) < kLinkEps && k > 1) {
      st.prevEnd = p[k - 2];
    }
  } else {
    // A piece without a cutting move ends where its link left the tool.
    st.pathEnd = st.lastPoint;
    st.prevEnd = st.prevPoint;
  }
  st.storedMacro = macro;
  st.pendingRetract = 1;
  return j;
}

// How near the first piece of a path must lie to the last point to be
// linked along the surface.
double firstNearDistance(const LinkPass& lp, const LinkParams* params) {
  if (lp.l.nearByPathLinkMode) {
    // In the triangle layer, a new section or a link mode below 1 gives 0, so the first piece is
    // never near.
    return lp.s.newSection != 0 || params->pathLinkMode < 1 ? 0 : params->maxLinkDistance;
  }
  // With link mode 0, the facet layer allows three trim lengths: a trim length of 2 gives 6.
  if (params->pathLinkMode == 0) return 3 * params->trimLength;
  return lp.s.newSection != 0 ? 0 : params->maxLinkDistance;
}

// The same for the pieces after the first.
double nextNearDistance(const LinkPass& lp, const LinkParams* params) {
  // Several vertical steps with feedJump 1 make every later piece go through the retract plane.
  if (params->verticalStepCount > 1 && params->feedJump == 1) return 0;
  const bool noNear =
      lp.l.nearByPathLinkMode ? params->pathLinkMode < 1 : params->pathLinkMode == 0;
  return noNear ? 0 : params->maxLinkDistance;
}

}  // namespace

LinkPass linkPassOf(LinkOutput& out, const ModelRec* model) {
  if (isTriangleList(model)) return LinkPass{out, out.triangles, kTriLayer};
  return LinkPass{out, out.facets, kFacetLayer};
}

LinkOutput& linkRunOutput() { return gRunOutput; }

// Every field of the output returns to its value at load, including pendingTool -1 and no links
// ahead.
void linkStateLoad() {
  linkShortLinkReset();
  gRunOutput = LinkOutput{};
}

int linkResetState(LinkOutput& out) {
  // Both outputs are reset whatever the model kind, so a pass begins clean on each.
  for (LinkState* s : {&out.facets, &out.triangles}) {
    s->lastValid = 0;
    s->pendingRetract = 0;
    s->firstValid = 0;
    s->newSection = 0;
    s->connectionPending = 1;
  }
  return frameToolAxisDiffers();
}

int linkStartNewSection(LinkOutput& out, const ModelRec* model) {
  LinkState& s = linkPassOf(out, model).s;
  s.newSection = 1;
  s.sectionFirstLink = 1;
  s.connectionPending = 1;
  return 1;
}

void macroParamsStore(LinkOutput& out, const ModelRec* model, const MacroParams& macro) {
  linkPassOf(out, model).s.storedMacro = macro;
}

const LinkState& linkStateOf(const LinkOutput& out, const ModelRec* model) {
  return isTriangleList(model) ? out.triangles : out.facets;
}

int linkOutputPath(LinkOutput& out, Pline* path, LinkParams* params, ModelRec* model) {
  if (path == nullptr) return 0;
  const LinkPass lp = linkPassOf(out, model);
  LinkState& st = lp.s;
  const int n = path->count;
  const Vec3d* p = path->points;
  const double tip = linkTipOffset(model);
  double nearDist = firstNearDistance(lp, params);
  // The facet output always checks nearness in mode 1.
  const int nearMode = lp.l.nearByPathLinkMode ? params->pathLinkMode : 1;
  PathCursor cursor;
  int lastCut = 0;
  bool specialSeen = false;
  int result = 0;

  int i = 0;
  while (i < n) {
    const int s = nextPieceStart(path, params, i, tip, &specialSeen, &result);
    if (plineIsRunEnd(path, s) != 0) {  // a lone point is never output
      i = s + 1;
      continue;
    }
    // firstIdx and pathFirst keep the first usable piece of the path, not index 0.
    if (cursor.firstIdx < 0) cursor.firstIdx = s;
    if (!cursor.haveFirst) {
      cursor.pathFirst = p[s];
      cursor.pathSecond = p[s + 1];
      cursor.haveFirst = true;
    }
    const Vec3d q = linkHookPoint(p[s], tip, false);
    const double qa[3] = {q.x, q.y, q.z};
    // The distance is divided by jobLengthScale() before the nearness test.
    int near = linkIsNearLast(qa, nearDist / jobLengthScale(), nearMode);
    // specialSeen stays set for the rest of the path, so after any special run no later piece is
    // near.
    if (specialSeen) near = 0;
    st.newSection = 0;
    result = 1;
    // A tool change is written in the next link through the retract plane.
    if (out.pendingTool > 0) near = 0;
    const int r = linkEnterPiece(lp, path, s, near, &cursor, params, model);
    if (r < 0) return r;

    linkCallElementBegin(1);
    // The first piece uses firstNearDistance; every later piece uses this distance.
    nearDist = nextNearDistance(lp, params);
    outMarkPath();

    // cutPiece returns the index after the piece, so the loop continues from there.
    i = cutPiece(lp, path, s, tip, &lastCut, params->macro);
    if (i < 0) return i;
    ++cursor.pieces;
    st.lastTag = path->tag;
  }
  // The triangle layer ends its pieces once per path, and only when a piece was entered.
  if (lp.l.macroPlacement == MacroPlacement::kAsEmitted && cursor.pieces > 0) linkCallPieceEnd();
  st.lastTag = path->tag;
  // A path with no usable piece leaves the first points of an earlier path in place.
  if (cursor.haveFirst) {
    st.firstPoint = cursor.pathFirst;
    st.secondPoint = cursor.pathSecond;
    st.firstValid = 1;
  }
  return result;
}

int linkFinishOutput(LinkOutput& out, LinkParams* params, ModelRec* model) {
  const LinkPass lp = linkPassOf(out, model);
  LinkState& st = lp.s;
  int result = 0;
  // The element closes only when a cut left a retract pending.
  if (st.pendingRetract != 0) linkCallElementEnd(1);
  // The triangle layer writes no final move when the tool already sits at the safety plane.
  const bool atPlane = lp.l.atPlaneEndsPass && st.lastValid != 0 &&
                       std::fabs(st.lastPoint.z - params->safetyPlane) < kLinkEps;
  if (!atPlane) {
    result = linkEmitPendingRetract(lp, params, model);
    result = linkFinalContext(lp, result, params, model);
  }
  if (st.pendingRetract != 0) linkCallPieceEnd();
  st.pendingRetract = 0;
  st.lastValid = 0;
  // A positive result from the final context is reported as 0.
  return result < 0 ? result : 0;
}
