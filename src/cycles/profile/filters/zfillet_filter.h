// The z fillet filter of a finished path line: dips of the path's height
// profile narrower than a circle of the fillet radius are bridged.
//
// Threads: each call works on its own path only (the drivers filter their
// lines from OpenMP workers).
#pragma once

#include "geometry/pline/pline.h"

// Fillet radii of smaller magnitude leave a line unfiltered.
inline constexpr double kZFilletMinRadius = 0.00001;
// Longest chord of the reduction that thins the height profiles.
inline constexpr double kZFilletReduceLength = 10000.0;

// Every point that is not a gap and whose neighbours on both sides are gaps
// or path ends becomes a gap (its kind byte is kept); a one-point path
// becomes one gap.  Nothing for a null path.
void plineGapIsolatedPoints(Pline* path);

// Bridges the dips of path's height profile narrower than a circle of radius
// r, within tolerance t: isolated points become gaps, the path is reduced
// (chord length kZFilletReduceLength, deviation t / 2) to thin the profiles
// of its runs, the reduction's marks are taken back (every point keeps its
// status code: the path loses no point), each run's profile is closed with
// the circle (upper envelope with +r widened by r at both ends, then the
// lower envelope of that with -r) and the path is lifted to the closed
// profiles (tolerance 2 t, window r, see zProfileChainLift).  The point
// count never drops.  1, or -1 when no profile or envelope can be made (no
// run, memory, an absurd radius): the path then keeps only the isolated-point
// change.
int plineZFilletFilter(Pline* path, double r, double t);

// The drivers' z fillet step of a finished line, before its other filters:
// nothing when |fillet| < kZFilletMinRadius (or NaN); otherwise, with edge
// mode 1 and an infeed kind other than 4, the points without contact become
// gaps (plineGapUnflagged), then plineZFilletFilter with fillet and
// precision.  The filter's result, or 0 when nothing was done.
int profLineZFillet(Pline* path, double fillet, double precision, int edgeMode, int infeedKind);
