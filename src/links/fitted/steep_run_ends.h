// The steep ends of the point runs of a path, taken out before the path is
// linked with reversed macros: a macro attached to a nearly vertical end
// segment would start inside a wall.
#pragma once

#include "geometry/pline/pline.h"

// Runs are the longest stretches of points that are neither gaps nor ends
// of a special stretch (codes kPointGap, kPointSpecial).  A run of one point
// becomes a gap.  When a run's first segment is shorter in parameter than
// lengthLimit and rises or falls by more than heightLimit, its first point
// becomes a gap (both points of a two-point run); the same for its last
// segment and last point.  Returns 1.
int linkDropSteepRunEnds(Pline* path, double heightLimit, double lengthLimit);
