// The pocket cycle's result read back into guide curves: each polyline of
// its POF file (one per stretch the pocket cuts without lifting the tool)
// becomes a curve of kind 'c', its arcs flattened into points, its moves
// from one ring to the next optionally smoothed into S-curves.
//
// Cycle thread only: the reading state is process-wide while one file is
// read.
#pragma once

#include <vector>

#include "geometry/primitives/vec.h"

struct CurveRec;

// How a result file is read.
struct PocketReadSettings {
  double scale;         // POF values times it are internal lengths
  double stepMin;       // largest distance of an arc from its chords (internal)
  double smoothLength;  // length over which a ring change is smoothed
                        // (internal); below 0.00001: none
};

// One result contour while it is read, in the POF file's units: points,
// the cumulative plan length at each point and a mark per point (1: the
// move to the next ring starts here).
struct PocketPointList {
  std::vector<Vec2d> points;
  std::vector<double> lengths;
  std::vector<unsigned char> marks;
};

// Appends p (unmarked); a point within 0.00001 of the last one is not
// appended twice.
void pocketListAdd(PocketPointList* list, Vec2d p);

// Appends the arc of bulge (tan of a quarter of its signed sweep) from the
// list's last point to end: points on the circle at equal angle steps that
// keep each chord within stepMin (internal units; scale turns the list's
// units into them) of the arc, then end itself unless the last arc point
// lies within 0.0032 of it.  A bulge below 0.00001 in size is a straight
// move.  However small stepMin (also 0), an arc gets at most
// kPocketArcMaxPoints points.
void pocketListAddArc(PocketPointList* list, Vec2d end, double bulge, double stepMin, double scale);
inline constexpr int kPocketArcMaxPoints = 10000;

// Spreads every marked ring change (from point i to i + 1) over up to
// length before and after it as a half-cosine S-curve: the change's end
// point goes, the points within the length on either side (points are
// inserted at fifths of it) move across by a share of the change.
void pocketSmoothInfeeds(PocketPointList* list, double length);

// Keeps only the last ring of the curve: a return is a point that comes
// within distance of a point of the same ring (not its two predecessors);
// with two returns or more, everything before the second-to-last return
// goes, so that the curve starts where its last ring is entered.  Lengths
// are recomputed.
void curveKeepFinishPass(CurveRec* curve, double distance);

// Reads the pocket's POF file into a chain of 'c' curves in internal units
// (lengths recomputed).  The reader's callbacks and error mapper are the
// pocket's while it reads, and those in place before afterwards.  Null when
// the file cannot be read, an error record failed it or it holds no
// contour of two points or more.
CurveRec* pocketReadResult(const char* pofPath, const PocketReadSettings& settings);
