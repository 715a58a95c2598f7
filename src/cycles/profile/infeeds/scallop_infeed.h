// Scallop-height infeed: the distance to the next path line that leaves no
// more than the scallop height h between the lines, from the slope the last
// drop met (the model's slope factor) or from probes dropped ahead of the
// current line across the guide curve.  Lengths in internal units.
//
// Threads: cycle thread; the probe drops open their own parallel regions.
#pragma once

#include <vector>

#include "boundaries/records/boundary_rec.h"
#include "geometry/curves/curve.h"
#include "geometry/pline/pline.h"
#include "model/mesh/model.h"

// Below this the root's argument 2Rh - h^2 gives a stepover of 0.
inline constexpr double kScallopRootMin = 0.00001;
// Probe points closer than this in 3D cannot be measured.
inline constexpr double kScallopProbeCoincident = 0.00001;
// The probe tool's radius is at least this.
inline constexpr double kScallopProbeMinRadius = 1.0;
// The first probe of an interval lies this share into it; the probes are
// spread over this share of it.
inline constexpr double kScallopProbeStartShare = 0.05;
inline constexpr double kScallopProbeSpreadShare = 0.9;
// The smallest number of probes per interval.
inline constexpr int kScallopProbeMinCount = 2;

// Message of a probed stepover that could not be measured (the minimum
// infeed is used).
inline constexpr int kMsgScallopProbeFailed = 323;

// The stepover over a slope whose factor (the cosine of the slope across
// the lines) is c, for the ball radius r, the scallop height h and the
// minimum infeed m: s = 2 c sqrt(2 r h - h^2) (0 when the root's argument is
// below kScallopRootMin).  When m + 0.00001 > s, *step = m and 1; else
// *step = s and 0.
int scallopStepFromSlope(double h, double m, double c, double r, double* step);

// The probes ahead of a guide curve: count probe lines per inside interval
// of the boundary along the curve (the whole curve without a boundary or
// intervals), each from its curve point one flat-ground stepover along the
// left normal, and a path for each.  Owns its lines and paths.
struct ScallopProbe {
  int count = 0;
  double h = 0;  // scallop height
  double m = 0;  // minimum infeed
  double r = 0;  // tool radius of the stepover formula
  const CurveRec* guide = nullptr;
  const BoundaryRec* boundary = nullptr;
  std::vector<CurveRec*> lines;
  std::vector<Pline*> paths;
  double largest = 0;  // the flat-ground stepover: the probe length
};

// The probes (count at least kScallopProbeMinCount).  Null when memory runs
// out or the guide curve cannot be evaluated.  Free with scallopProbeFree.
ScallopProbe* scallopProbeNew(const CurveRec* guide, const BoundaryRec* boundary, int count,
                              double h, double r, double m);
void scallopProbeFree(ScallopProbe* probe);

// Drops the tool along every probe line (on a copy of model whose sample
// step and tolerance are m, without scallop switch and boundary, with a
// probe tool of radius at least kScallopProbeMinRadius) and measures the
// stepover from the probe paths (scallopStepFromProbePaths).  0, or -1 when
// a drop fails or two probe points coincide.
int scallopProbeMeasure(ScallopProbe* probe, const ModelRec* model, double* step);

// The stepover from probe paths whose points lie m apart in plan: starting
// at m, it grows by m while 2 ratio sqrt(2 r h - h^2) (at least m) allows,
// ratio the smallest m / d met so far, d the 3D distance of neighbouring
// points of a path.  It stops at the end of the shortest path and where a
// path leaves the model or comes back onto it (a point without contact or
// a gap next to one with contact).  0, or -1 when two
// neighbouring points coincide.  A first path of at most one point gives m.
int scallopStepFromProbePaths(const Pline* const* paths, int pathCount, double r, double h,
                              double m, double* step);

// The probed stepover along the model's guide curve over its boundary, the
// model tool's radius in the formula.  0, or -1 (*step is then m).
int scallopProbedStep(const ModelRec* model, int count, double h, double m, double* step);
