// Links and macros kept out of the part between their points.
//
// The link output emits a link or macro path as straight moves between its
// points.  Those points come from a drop along the link's or macro's own
// curve, but where that curve carries heights (a straight link between two
// path ends, an inclined approach) the drop keeps the curve's height
// wherever the surface lies lower and leaves the move between two such
// points unsampled: a bump of the surface between them lies in the tool's
// way, and the straight link cuts into the part.  The lift samples the path
// once more, along its plan, with the drop engine of the model's kind,
// whose chord rule refines the dropped points until the moves between them
// follow the surface.  A move of the path that passes more than the allowed
// depth below a dropped point is raised to the higher of itself and the
// dropped surface, with a point wherever the two cross.  Moves that pass are
// left as they stand.
#pragma once

#include "geometry/pline/pline.h"
#include "model/contact/contact_settings.h"
#include "model/mesh/model.h"

// Results of linkLiftOverSurface.
inline constexpr int kSurfaceLiftRaised = 1;
inline constexpr int kSurfaceLiftUnchanged = 0;
inline constexpr int kSurfaceLiftFailed = -1;

// Raises the moves of path (tool positions in the model's frame, before any
// tip offset) that pass more than allowed below the tool dropped on model
// along the path's plan.  A raised move takes the dropped points between its
// ends and the points where it crosses the dropped surface; those new points
// are thinned as the link output thins its paths (plineReduce with maxChord
// and allowed), its ends are raised to the dropped height where that is
// higher, and nothing is ever lowered.  Vertical moves (no length in plan)
// are not sampled.  The drop runs on a working copy of model without
// boundaries, with the model's own tool, without the clip pass and without
// the second-chance allowance (settings put back afterwards).
// kSurfaceLiftRaised when a move was raised, kSurfaceLiftUnchanged (also for
// a null path, fewer than two points, no tool), kSurfaceLiftFailed when the
// drop or an allocation fails (path unchanged).  Cycle thread: it changes
// process-wide contact settings for the drop's duration.
int linkLiftOverSurface(Pline* path, const ModelRec* model, double allowed, double maxChord);

// The same with the drop's settings given: plain, the contact settings with
// the clip pass and the second-chance allowance off, as the lift above puts
// them.  Any thread: it changes no process-wide setting.  A null plain is
// the lift above.
int linkLiftOverSurfaceIn(const ContactContext* plain, Pline* path, const ModelRec* model,
                          double allowed, double maxChord);
