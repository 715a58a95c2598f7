// The 3D guide curve of infeed kind 3 (*BAHN_CRV): a polyline on the part
// along which the stepover is measured.  The sequential driver moves its
// guide curve so that each new line crosses the fence one stepover further
// along it in 3D (curveFenceStep), instead of one stepover in the plane.
//
// Lengths in internal units.  Cycle thread only.
#pragma once

#include <vector>

#include "geometry/curves/curve.h"
#include "geometry/pline/pline.h"
#include "geometry/primitives/vec.h"
#include "model/mesh/model_rec.h"

// Walks and crossings within this of a point or segment end are there.
inline constexpr double kFenceTol = 0.00001;

// Segment k runs from point k to point k + 1.
struct CurveFence {
  int crossing = -1;          // segment of the current crossing, -1 when none
  Vec3d crossPoint{0, 0, 0};  // the current crossing (valid with crossing >= 0)
  std::vector<Vec3d> points;  // the fence's points, in internal coordinates
  int segCount() const { return points.size() < 2 ? 0 : static_cast<int>(points.size()) - 1; }
};

// Reads the 3D curve file name: one point per line from its X, Y and Z
// values (textGetLetterValue; a missing letter keeps the value before it, 0
// before the first), mapped into internal coordinates; lines beginning with
// '*' are skipped and a line whose first word is "**END" ends the curve.
// Lines may be of any length.  An empty fence for a null or empty name; null
// when the file cannot be read.  Owned by the caller (delete).
CurveFence* curveFenceRead(const char* name);

// The fence as zero-area facets (start, end, end, start of each segment),
// sorted by top z, highest first, with their corner arrays and the lowest and
// highest height of the fence's points: the surfaces a tool dropped onto the
// fence touches.
struct FenceFacets {
  std::vector<Facet> facets;
  std::vector<Vec3d> minCorners;
  std::vector<Vec3d> maxCorners;
  double lowZ = 0;
  double highZ = 0;
};
// 1, or -1 for a fence without segments.
int curveFenceFacets(const CurveFence& fence, FenceFacets* out);

// Replaces the fence's points by those of path (no crossing afterwards).
// 1, or -1 for a path of fewer than two points.
int curveFenceFromPline(CurveFence* fence, const Pline* path);

// The points at 3D distance x ahead of and behind the current crossing along
// the fence; an index of -1 where the walk runs off the fence.  The crossing
// must be valid.
struct FenceWalk {
  int ahead = -1;
  Vec3d aheadPoint{0, 0, 0};
  int behind = -1;
  Vec3d behindPoint{0, 0, 0};
};
FenceWalk curveFenceWalk(const CurveFence& fence, double x);

// The fence's height at (x, y) on segment k, interpolated by the plan
// distance from the segment's start (its start height for a segment shorter
// than kFenceTol).
double curveFenceZAt(const CurveFence& fence, int k, double x, double y);

// Moves the guide curve by one step along the fence: by the plan distance
// from the curve to the point a along the fence from the current crossing,
// on the side the step moves the curve to (its left for a > 0, its right
// with the side flag): the point ahead in the fence's order, or the point
// behind for a fence that runs against the step.  The plain step a without
// a crossing, or when neither point exists on that side.  The step is at
// least the minimum step b (for a < 0 at most -b); *taken gets the step
// made, and the curve's first crossing with the fence becomes the current
// one (none: -1).  0, or -1 when the curve cannot be moved or its segments
// cannot be made.
int curveFenceStep(CurveRec* guide, CurveFence* fence, double a, double b, double* taken);

// The two halves of curveFenceStep, for a copy of the curve stepped apart
// from the fence: the step curveFenceStep would take from where the curve
// and the fence's crossing stand (0, or -1 when the curve's segments cannot
// be made), and the curve's first crossing with the fence made the current
// one, none: -1 (0, or -1 when the segments cannot be made).
int curveFenceStepSize(const CurveRec* guide, const CurveFence& fence, double a, double b,
                       double* size);
int curveFenceCross(const CurveRec* guide, CurveFence* fence);
