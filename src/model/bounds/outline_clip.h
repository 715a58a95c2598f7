// The clipping of a dropped path line by automatic outline boundaries with
// walls: what lies outside the walls or below the level is cut, what
// remains is extended by the tool's reach, and points under clip surfaces
// are cut.  The walls are the last surface group of the model; the other
// clip groups are the clip surfaces.
//
// Threads: each operation changes only the path it is given and reads the
// model; the parallel level calls them for its lines on many threads at
// once.
#pragma once

#include "geometry/pline/pline.h"
#include "model/contact/contact_settings.h"
#include "model/mesh/model_rec.h"

// Points whose z lies below the level plus this are cut.
inline constexpr double kOutlineLevelSlack = 0.00001;
// Tolerance of the splits that make the ends of an extended run.
inline constexpr double kOutlineSplitTol = 0.00001;

// Cuts (status code kPointGap, kind byte kept) the points before the first
// gap and after the last gap (every point when the path has no gap: the
// line never crossed a wall) and the points whose z lies below level +
// kOutlineLevelSlack.  Null allowed.  1.
int bndCutPathEndsAndBelowZ(Pline* path, double level);

// Gives the path arc-length parameters, then extends every run of cut
// points by the reach of the tool at depth d, sqrt(d (2c + d)) with c = 0
// for a flat tool, the corner radius for a torus and the radius otherwise,
// along the path to both sides (never beyond its first or last point):
// points are made at the new ends (their second vectors, when the path has
// them, shifted from the run's end by the position difference) and the
// points between become cutting points of kind 1.  1; -1 when a point
// cannot be inserted (memory; the path is then partly extended).
int bndExtendPathRuns(Pline* path, const ToolShape* tool, double d);

// Cuts the cutting points under a clip surface: where the tool of a clip
// group of the model other than the last group, dropped at the point's x
// and y, ends higher than the point's z + 0.5 x the model tolerance.  The
// changes between cut and kept points are refined by midpoints (kind 1,
// flag 1) until neighbours lie closer than the model tolerance.  The drops
// run on copies of ctx (the line's own contact context).  1; -1 when a
// midpoint cannot be inserted.
int bndMarkUnderGroupSurfaces(const ContactContext* ctx, const ModelRec* model, Pline* path);
