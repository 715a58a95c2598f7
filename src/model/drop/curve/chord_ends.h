// What the heights and slopes at the ends of a segment of a dropped path
// tell of the straight move between them: the test by which the drop along
// a curve decides where a middle sample must show whether the move stays
// within the tolerance.  Internal to the drop along a curve; plain
// arithmetic on the path, the same on every thread.
#pragma once

#include "geometry/pline/pline.h"
#include "model/mesh/model_rec.h"

namespace drop_curve_detail {

// Lengths and heights below which the drop along a curve takes two values as
// the same.
inline constexpr double kDropCurveTol = 0.00001;
// Share of the tolerance above which the bound of a segment taken from its
// neighbouring segments asks for a sample at its middle (the chord test).
inline constexpr double kChordSampleShare = 0.5;
// The share of the tolerance a move may stand clear of the surface: the
// point reduction that follows may leave a point out over a hollow as well.
inline constexpr double kChordAirShare = 0.75;

// What the slopes at the ends of a segment (b - 1, b) tell of its chord;
// chordEnds writes every field of a segment it tests.
struct ChordEnds {
  int a;
  int b;
  double sc;  // the chord's slope
  double s1;  // the slopes at the ends
  double s2;
  double span;    // the parameter span
  double across;  // a vertical dip below the chord, as a distance across it
  double normal;  // a vertical offset, as a distance normal to the chord
  double dir[2];  // the chord's direction in plan
  bool ask;       // whether a middle sample must decide
  // What the round found of the segment: its figures where it passed
  // (below 0: none), and whether its middle showed the chord within the
  // target.  The segment's test writes them first, whatever it decides.
  double into;
  double air;
  bool accepted;
};

// The slope along the plan direction dir of the tool's heights at a tool
// position whose contact is contacts[i]; false where the contact gives none
// (a flat end touching with its rim, no contact).
bool contactSlope(const ToolShape* tool, const Vec3d& position, const Vec3d* contacts, int i,
                  PointStatus status, const double dir[2], double* slope);

// The ends of segment (b - 1, b) of path and whether they ask for a middle
// sample against target; false when the segment is not tested (shorter than
// shortest, a gap or a break).
bool chordEnds(const Pline* path, const ToolShape* tool, double shortest, int b, double target,
               ChordEnds* e);

}  // namespace drop_curve_detail
