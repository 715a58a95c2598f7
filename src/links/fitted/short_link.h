// Short links reshaped over humps.  With reversed macros two close path ends
// are joined by the tool dropped along the straight link between them; when
// that climbs over a hump of the model, the hump point is moved sideways to
// where the tool stays close to the link's own height and the link is built
// again through it: as three points (step mode 1), five points (step mode
// 2) or a quadratic curve (any other mode; linkSetStepMode).
//
// State: the extra-step flag (one more step outward after a free height was
// found), 1 at load and at every run start (linkShortLinkReset); the curved
// form leaves it 0, the five-point form 1.  Cycle thread.
#pragma once

#include "geometry/curves/curve.h"
#include "geometry/pline/pline.h"
#include "geometry/primitives/vec.h"
#include "links/params/link_params.h"
#include "model/mesh/model.h"

// A hump is a link point this share of the tool radius above the link
// curve (and above the curve's highest point).
inline constexpr double kShortLinkHumpShare = 0.1;
// A position is free enough when the tool stands at most this much above
// its reference height.
inline constexpr double kShortLinkAcceptRise = 0.4;
// Sideways tries of the free-height search (offsets R, R/2, ...).
inline constexpr int kShortLinkSideTries = 10;
// The bisection of the free height stops at this offset.
inline constexpr double kShortLinkBisectStop = 0.001;
// The extra outward step beyond the distance already moved.
inline constexpr double kShortLinkExtraStep = 0.1;
// A short link samples at most this many tolerances apart.
inline constexpr double kShortLinkStepTols = 50.0;

// Results of linkReshapeShortLink.
inline constexpr int kShortLinkReshaped = 1;
inline constexpr int kShortLinkUnchanged = 0;
inline constexpr int kShortLinkFailed = -1;
inline constexpr int kShortLinkNoFreeHeight = -2;

// Puts the extra-step flag to its value at load.  Called at every run start.
void linkShortLinkReset();
// The extra-step flag (for tests).
int linkShortLinkExtraStep();

// Reshapes the dropped link over its hump.  link: the tool dropped along
// curve (a straight 3D curve between the two path ends) on model, a working
// copy with the tool of the link; direction: a non-zero vector (the link's
// direction) that the sideways search replaces by the horizontal part of
// the contact normal at the hump.  kShortLinkUnchanged when reversed
// macros are off (linkMacroReverse), the curve has no heights, the ends lie
// more than two tool radii apart in plan, or there is no hump;
// kShortLinkNoFreeHeight when the hump point finds no free height;
// kShortLinkFailed when a form cannot be built (the link may then be
// emptied: the caller drops it again along the straight line);
// kShortLinkReshaped with the new link in link.
int linkReshapeShortLink(Pline* link, const CurveRec* curve, ModelRec* model,
                         const LinkParams* params, Vec3d* direction);

// The index of the link point (from the second on, with its flag byte set
// when the link has flags) that rises most above curve, by more than
// threshold, when it also lies threshold or more above the curve's highest
// point; else -1.
int linkFindHump(const CurveRec* curve, double threshold, const Pline* link);

// Moves *point to a position where the tool dropped on model stands less
// than accept above reference: the point itself when it does, else the
// first of the positions point + m (direction x, y) at the reference height
// for m = R, R/2, ... (kShortLinkSideTries tries), refined by bisection to
// kShortLinkBisectStop and, with the extra-step flag set, one step further
// out when that is free too.  A non-zero direction is replaced by the unit
// vector from the contact to the tool at the point.  1, or -1 when no try is
// free (*point unchanged).
int linkFindFreeHeight(const ModelRec* model, double reference, double accept, Vec3d* direction,
                       Vec3d* point);
