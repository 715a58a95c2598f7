// What the parts of the link output share: the pass a path is emitted in
// (one output's state and the table of what that output does differently),
// the emission of points and links, the lifts and the macro placement.
// Internal to links/output.
#pragma once

#include "geometry/curves/curve.h"
#include "geometry/pline/pline.h"
#include "links/macros/macro_rec.h"
#include "links/params/link_params.h"
#include "model/contact/contact_settings.h"
#include "model/mesh/model.h"

struct LinkOutput;
struct LinkState;

inline constexpr double kLinkEps = 0.00001;
// Points closer than this in each coordinate are the same link point.
inline constexpr double kLinkSamePointTol = 0.001;

// How the macros of a piece are placed.
enum class MacroPlacement {
  // Both macros are built and dropped before any move of the piece; a return
  // whose macros the attach trimmed leaves both out.  A path's return flag
  // applies to its first piece, and a ramp approach is neither made on a
  // near return nor taken for an infeed along the path.  Every piece ends
  // the one before and begins its own piece call, and the link to the piece
  // start follows its approach.
  kAhead,
  // Each macro is dropped as it is emitted, a retract as soon as the piece
  // before has ended, and an approach ends at the piece start.  A path's
  // return flag applies to each of its pieces and is cleared when the next
  // piece starts where the tool stands; a helix approach whose circle
  // touches the model becomes a ramp.  The pieces of a path end together.
  kAsEmitted,
};

// What the two link outputs do differently.  Everything not named here is
// the same code for both.
struct LinkLayer {
  int (*drop)(ModelRec* model, Pline* path);  // the drop engine of the model kind
  double prevPointStep;       // lastPoint moves at least this far before prevPoint follows
  double sameStartTol;        // a link to a point this close to lastPoint is left out
  double descentMargin;       // the descent point is used below plane + this margin
  bool surfaceHeightClamped;  // the surface height is clamped to the line and lowered by the tip
  bool skipReduceAfterLift;   // the holder's skip-reduce switch is put back to 0 after a lift
  bool levelledDirectLink;    // direct links try the link modes from pathLinkMode down
  bool reducedHoldApproach;   // helix and ramp approaches are sent at the held reduced feed
  bool pendingToolTilts;      // a pending tool sends every link over the tilted-axis lift
  bool skipsDroppedCuts;      // points a filter dropped are no cutting moves
  bool refinesPathEnd;        // the retract direction skips a point straight below the end
  // The near test runs in the path link mode and path link mode 0 (or less)
  // makes no piece near; else the test runs in mode 1, and path link mode 0
  // lets a path's first piece be near within three trim lengths.
  bool nearByPathLinkMode;
  bool atPlaneEndsPass;  // a pass ending with the tool at the safety plane writes no final move
  MacroPlacement macroPlacement;
};

// One path's pass through one output: the run's output, the state of the
// model kind's output and that output's differences.
struct LinkPass {
  LinkOutput& out;
  LinkState& s;
  const LinkLayer& l;
};

LinkPass linkPassOf(LinkOutput& out, const ModelRec* model);

// ---- Points and links (link_moves.cpp) ---------------------------------------

inline int linkCodeAt(const Pline* p, int i) { return pointStatusCode(p->status[i]); }
bool linkSameWithin(const Vec3d& a, const Vec3d& b, double tol);
double linkToolRadius(const ModelRec* model);
double linkTipOffset(const ModelRec* model);
// The second-chance allowance the triangle-list output drops smooth links
// and arc and line macros with.
double linkSecondChanceAllowance(const ModelRec* model);

// The point as the hooks receive it: lowered by the z offset, in NC
// coordinates when the frame is active (always with alwaysMap).
Vec3d linkHookPoint(const Vec3d& point, double zOffset, bool alwaysMap);
// Sends one move and makes point the output's last point.  The hook's result.
int linkOutputPoint(const LinkPass& lp, int moveType, double zOffset, const Vec3d& point);
// Draws a point on the display channel.
void linkOutputAuxPoint(const Vec3d& point, double zOffset, int lineTo);

// A working copy of the model for drops along link lines: its own tool, no
// boundaries, slope mode 0, sampled at half the tool radius.  Null when the
// copy fails; freed with modelFreeCopy.
ModelRec* linkModelCopy(const ModelRec* model);
// Drops the copy's tool along curve with the output's engine and the clip
// pass off.  Returns the drop's result; path may be null (probe).
int linkDropAlong(const LinkPass& lp, ModelRec* copy, CurveRec* curve, Pline* path);
// An empty path for a drop along curve at the given tolerance.
Pline* linkNewDropPath(const CurveRec* curve, double tolerance);
// Turns the gaps of a dropped path into cutting points.
void linkGapsToKept(Pline* path);

// A link or macro path checked against the surface between its points:
// every move that passes deeper below the dropped tool than the link
// output's own thinning allows is raised over the surface.  0, or
// kLinkDropFailed.
int linkPathOverSurface(Pline* path, const LinkParams* params, const ModelRec* model);
// The holder check of a dropped path: 1 without a check, else the check's result.
int linkHolderCheck(ModelRec* model, const LinkParams* params, Pline* path);
// The holder test of a dropped macro or link path.  1 free (or no test), 0
// or -2 when the check shortened or cut the path.
int linkHolderTestPath(ModelRec* model, const LinkParams* params, Pline* path, bool reversed);

// Whether dropped paths get a holder check: with the holder's collision
// data, or with a shank wider than the tool under check 2.
bool linkHolderChecks(const ModelRec* model, const LinkParams* params);

// ---- Direct links along the surface (link_moves.cpp, links_ahead.cpp) -------

// What the drop of a direct link of the facet output depends on besides the
// model and the link settings: where it starts (and the point before, which
// shapes a smooth curve), its target and the point after it, the curve's
// form (0 the straight line, 1 the smooth curve, 2 the smooth curve of link
// mode 3) and the vertex-sample setting its drop runs with.
struct SurfaceLinkKey {
  Vec3d from;
  Vec3d prev;
  Vec3d target;
  Vec3d direction;
  int form;
  int vertexSamples;
};

// A direct link dropped ahead of its emission: the dropped link (gaps kept,
// reshaped), null when the drop failed; when no holder check runs, readied
// as well (thinned, kept over the surface, in climb mode) with the result of
// that.
struct SurfaceLinkDrop {
  Pline* dropped = nullptr;
  bool readied = false;
  int readyResult = 0;
};

// The key's curve; null when it cannot be made.
CurveRec* linkSurfaceLinkCurve(const SurfaceLinkKey& key);
// The working copy a direct link along curve is dropped on: no boundaries,
// slope mode 0, the tool thinner by a tolerance under a tent (tentOn; *tent
// the tent's rise at the middle, else 0), a short link sampled finer.
ModelRec* linkSurfaceLinkCopy(bool tentOn, const ModelRec* model, const CurveRec* curve,
                              double* tent);
// The tool of copy dropped along curve and raised by the tent, gaps kept, a
// hump reshaped or the link dropped again along the straight line.  ctx:
// the drop's settings (clip pass off), or null for the process-wide
// settings with the clip pass put off for the drop.  Null on failure.
Pline* linkSurfaceLinkDropped(const LinkLayer& l, const ContactContext* ctx, ModelRec* copy,
                              CurveRec* curve, const LinkParams* params, double tent);
// Readies a dropped link for its emission: thinned, kept over the surface
// (plain: the lift's settings, or null, see linkLiftOverSurfaceIn), in climb
// mode 2 when asked.  0 or kLinkDropFailed.
int linkSurfaceLinkReady(const ContactContext* plain, Pline* path, const LinkParams* params,
                         const ModelRec* model);
// Takes the link dropped ahead for key from the output's links ahead, the
// first one that matches bit for bit after those taken before: true with
// *drop (its paths the caller's), after waiting for it when another thread
// is dropping it or dropping it here when none has begun; false when none
// matches or the settings are no longer those the links were dropped with.
// Cycle thread.
bool linkAheadTake(LinkOutput& out, const SurfaceLinkKey& key, SurfaceLinkDrop* drop);

// The point after index from on whose xy or z differs from ref; ref itself
// when there is none.
Vec3d linkNextDistinctPoint(const Pline* path, int from, const Vec3d& ref);
// The macro's points as moves of moveType: an approach from its next-to-last
// point down to its first, a retract from its second to its last.
int linkEmitMacroPoints(const LinkPass& lp, const MacroRec* macro, int moveType, double zOffset);
// The path's points from the second on as feed moves (dropped points left out).
int linkEmitPathPoints(const LinkPass& lp, double zOffset, Pline* path);
// Up from lastPoint to plane, across to target and down onto it.  0 or
// kLinkMoveFailed.
int linkViaRetractPlane(const LinkPass& lp, double plane, double safety, double zOffset,
                        const Vec3d& target);
// The link from lastPoint to a piece start target (direction: the point the
// piece goes on to); near pieces are linked along the surface.  0 or a
// failure.
int linkMoveToStart(const LinkPass& lp, const Vec3d& target, const Vec3d& direction, int near,
                    LinkParams* params, ModelRec* model);
// The final context of a pass: up from lastPoint to the safety plane, raised
// where the move across would touch.  Returns result or the failure.
int linkFinalContext(const LinkPass& lp, int result, LinkParams* params, ModelRec* model);

// ---- Lifts (link_lifts.cpp) --------------------------------------------------

// The height of a link through the retract plane from `from` to target that
// stays the safety distance above the surface.  0 or kLinkDropFailed.
int linkSurfaceHeight(const LinkPass& lp, const Vec3d& target, const Vec3d& from,
                      const LinkParams* params, ModelRec* copy, double* h);
// How far the retract plane must rise so that the move across from `from`
// to target clears the surface, on a link model copy.  1 when it must rise,
// 0 when not, kLinkDropFailed.
int linkPlaneLift(const LinkPass& lp, const Vec3d& target, const Vec3d& from, LinkParams* params,
                  ModelRec* model, double* lift);
// The link along a tilted tool axis: up from lastPoint until free, through
// the retract plane, and down onto target.
int linkTiltedLift(const LinkPass& lp, const Vec3d& target, LinkParams* params, ModelRec* model,
                   double plane);

// ---- Macro placement (macro_placement.cpp) -----------------------------------

// Where a path stands while its pieces are emitted.
struct PathCursor {
  int firstIdx = -1;  // the first piece start of the path
  int shortLink = 0;  // 1 while an infeed along the path is being made, 2 once made
  int pieces = 0;
  bool haveFirst = false;
  Vec3d pathFirst{};
  Vec3d pathSecond{};
};

// The retract after the last piece and the approach and link to the piece
// starting at s, placed as the output's layer asks.  0 or a failure.
int linkEnterPiece(const LinkPass& lp, Pline* path, int s, int near, PathCursor* cursor,
                   LinkParams* params, ModelRec* model);
// Builds, places and frees the pending retract of the last piece (none
// without a retract radius).  0 or a failure.
int linkEmitPendingRetract(const LinkPass& lp, LinkParams* params, ModelRec* model);
