// Nearest-segment queries on one polyline, in logarithmic time per query.
//
// The infeed that keeps a constant stepover in space looks up, for every
// point of a new path, its nearest point on the previous path (in space and
// in the plane) and the span of the previous path near the move to it.  A
// scan of the whole previous path per point makes a path quadratic in its
// length; this index keeps a balanced tree of boxes over runs of consecutive
// segments (a polyline's segments in order stay close, so the boxes of a run
// are tight) and visits only the runs that can still hold the answer.
//
// Every query returns exactly what the matching scan returns
// (vec3ArrayNearestPoint, vec3ArrayNearestPointXY, the first and the last
// segment of prevPathNearRange): the same distance functions are evaluated
// on every segment a box cannot rule out, and ties go to the lowest index as
// in the scan.  A box rules a segment out only when its distance exceeds the
// best one found by more than the rounding of the distance functions at the
// scale of the points (kSegmentIndexRoundingShare of it).
//
// The index keeps a pointer to the points: they must stay unchanged while it
// is used.  Queries only read it: any number of threads may query at once.
#pragma once

#include <vector>

#include "geometry/primitives/vec.h"

// Segments per leaf of the tree.
inline constexpr int kSegmentIndexLeaf = 8;
// Queries on a stretch of fewer segments than this scan them in order: the
// boxes above them cost more to walk than the segments to measure.
inline constexpr int kSegmentIndexScanRun = 16;
// The share of the points' scale (extent plus largest coordinate plus the
// query's distance to them) by which a box must lie beyond the best distance
// before its segments are skipped: far above the rounding of the distances
// (about 1e-15 of the squared scale under a square root).
inline constexpr double kSegmentIndexRoundingShare = 1e-6;

class PathSegmentIndex {
 public:
  // Indexes the count - 1 segments of pts (count >= 0; fewer than two
  // points, or a coordinate that is not a finite number, give an index whose
  // queries fall back to the scans, as does a query point that is not
  // finite).
  PathSegmentIndex(const Vec3d* pts, int count);

  // vec3ArrayNearestPoint (plan false) or vec3ArrayNearestPointXY (plan
  // true) on the points from first to last (0 <= first <= last < count).
  double nearest(const Vec3d& p, bool plan, int first, int last, Vec3d* out, int* index) const;
  double nearest(const Vec3d& p, bool plan, Vec3d* out, int* index) const {
    return nearest(p, plan, 0, count_ - 1, out, index);
  }

  // nearest in space on the points from first to last, for a caller that
  // only compares the distance with below: the search ends at the first
  // segment nearer than below.  The exact distance (the bits of nearest)
  // when it is not below below, else the distance of a segment that is.
  double nearestUnless(const Vec3d& p, int first, int last, double below) const;

  // prevPathNearRange on the indexed points.
  void nearRange(const Vec3d& p, const Vec3d& partner, double x, int* first, int* last) const;

 private:
  struct Box {
    Vec3d lo;
    Vec3d hi;
  };
  struct Node {
    Box box;
    int begin;  // segments [begin, end), segment i ends at point i
    int end;
    int left;  // children, -1 at a leaf
    int right;
  };

  int build(int begin, int end);
  // nearest, ended early at a segment nearer than below (-infinity: never).
  double search(const Vec3d& p, bool plan, int first, int last, double below, Vec3d* out,
                int* index) const;
  double slack(const Vec3d& p) const;
  // The first (or last) segment in the subtree of node whose plane distance
  // to the move a-b is below reach, or -1.
  int firstNear(int node, const Vec3d& a, const Vec3d& b, const Box& move, double limit,
                double reach, bool fromEnd) const;

  const Vec3d* pts_;
  int count_;
  std::vector<Node> nodes_;
  double scale_ = 0.0;
};

// The points from first to last of an index, for stepoverPlaceXY:
// pathSegmentStretchDistance(stretch, point, below) is their 3D distance to
// point as stepoverPlaceXY asks for it (the index's nearestUnless: the bits
// of vec3ArrayNearestPoint on them unless that lies below below).
struct PathSegmentStretch {
  const PathSegmentIndex* index;
  int first;
  int last;
};
double pathSegmentStretchDistance(const void* stretch, const Vec3d& point, double below);
