// Macros fitted to the model: the builder the link output uses for every
// approach and retract (normal mode turns vertical macros and arcs toward
// the surface normal at the path end), the drop of a built macro onto the
// model with its collision test, the reversed-macro attach that moves or
// shortens a macro whose far end or inner points would collide, and the
// lift of dropped macro points.
//
// Lengths are internal units.  Every operation works on model copies of its
// own (the caller's model is only read) and on the process-wide contact
// settings (the extra allowance is set and put back to 0), so they run on
// the cycle thread.
#pragma once

#include "geometry/pline/pline.h"
#include "geometry/primitives/vec.h"
#include "links/macros/macro_rec.h"
#include "links/params/link_params.h"
#include "model/mesh/model.h"

// Growth of the tool for the surface normal: this share of the tool radius,
// at most kMacroNormalGrowMax.
inline constexpr double kMacroNormalGrowShare = 0.1;
inline constexpr double kMacroNormalGrowMax = 0.5;
// Growth of the tool for the far-end tests of the attach: the share of the
// tool radius when that stays below kMacroAttachGrowMax, else that value.
inline constexpr double kMacroAttachGrowShare = 0.1;
inline constexpr double kMacroAttachGrowMax = 0.2;
// A dropped macro point this far above the macro's own height collides.
inline constexpr double kMacroDropCollisionRise = 0.4;
// Extra allowance of the second-chance contact during macro drops.
inline constexpr double kMacroDropExtraAllowance = 0.05;
// Turn between the candidates of the far-end search, and the turn they stay
// below.
inline constexpr double kMacroSearchTurnStep = 0.174;
inline constexpr double kMacroSearchTurnMax = 1.0;

// The macro of type (kMacroApproach, kMacroRetract) at pathEnd, as macroBuild
// builds it, on a private copy of params: with normal mode on for this macro
// kinds 0 become 20 and 1 and 3 become 21, built toward the surface normal
// at pathEnd (macroSurfaceNormal, replacing extra); when there is no normal
// the macro keeps its own kind.  Normal mode is the setting
// (macroNormalMode); a retract is still built in the mode that was on when
// its path ended (pending flags: pending-on makes it 1, pending-off 0, off
// winning); both pending flags are cleared by every call.  Ownership as
// macroBuild.
MacroRec* macroBuildChecked(ModelRec* model, int type, const Vec3d& pathEnd, const Vec3d& neighbour,
                            const MacroParams* params, int side, const Pline* path, int index,
                            const Vec3d* extra);

// The unit surface normal under point: the tool, grown by its share (at
// most kMacroNormalGrowMax), is dropped at point's x, y; the normal leads
// from the contact (moved by point z - tool z) to point.  1, or 0 when the
// tool touches nothing or the two lie closer than 0.00001.
int macroSurfaceNormal(const ModelRec* model, const Vec3d& point, Vec3d* normal);

// The macro dropped onto the model along its own 3D curve (an approach
// taken from its far end to the path end) with the extra allowance
// kMacroDropExtraAllowance; the path end of the result is the macro's point
// 0 exactly.  With collision not null: a point after the first (an
// approach's path end excluded) lying more than kMacroDropCollisionRise
// above the macro's curve is a collision: *collision = 1 and null.  Null
// also when the curve or the drop fails.  The caller frees the result.
Pline* macroDropOnModel(const ModelRec* model, const MacroRec* macro, int* collision);

// 1 when the tool dropped at point's x, y stays within the model tolerance
// of point and, with params->holderCheck above 0, holder, head and shank
// (the shank alone without a height grid) are free there; else 0.
int macroPointFree(ModelRec* model, const LinkParams* params, const Vec3d& point);

// The macro as the reversed-macro setting emits it.  A macro that leads
// away in plan view (kinds other than 0, 6, 8 and 20) is tested first: its
// far end with the tool grown, its inner points and the macro as a path
// with the holder.  When a test fails, its far end moves: to the first free
// candidate beside the first point (behind it by a fifth of the tool
// radius, raised by the macro's radius, turned about the first point by 0,
// +-0.174, +-0.348, ...), else straight above the first point; the macro's
// points are laid evenly toward it and cut before the first that is not
// free.  Then the macro is dropped with the tool shrunk by the tolerance,
// climbs upward with climb mode 2, its gaps become cutting points and it is
// reduced.  *modified (when not null) is 0 only for a tested macro that
// passed without a move.  Null when the drop fails; the caller frees the
// result.  The macro's points may be changed.
Pline* macroAttachChecked(MacroRec* macro, const LinkParams* params, ModelRec* model,
                          int* modified);

// Raises by lift every point of the dropped path that lies higher than the
// model's guide curve (its 3D point at the point's parameter) by more than
// the model tolerance.  Nothing when |lift| < 0.00001 or the guide curve has
// no heights.  1 when a point was raised, else 0.
int macroRaiseAboveCurve(Pline* path, const ModelRec* model, double lift);
