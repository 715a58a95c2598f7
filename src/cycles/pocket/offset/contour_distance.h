// Distances from points to pocket elements and contours, and an index over a
// contour's elements that answers "how near is the contour to this point"
// without measuring every element.
//
// Lengths in the kernel's working unit.  Cycle thread only (the index keeps
// scratch space; build one per contour and thread).
#pragma once

#include <optional>

#include "cycles/pocket/contours/pocket_records.h"
#include "geometry/offset2d/seg2_box_tree.h"
#include "geometry/primitives/vec.h"

// Distance from p to the element and, in nearest (may be null), the nearest
// point of it.  A line: the foot of the perpendicular when it lies in the
// line's range (pktPointInLineRange), else the nearer end (the start on a
// tie).  An arc: the nearer of its ends and of the points of its circle on
// the line through p and the centre that lie on the arc (the start when p is
// the centre).  A full circle (an arc whose ends coincide) is its whole
// circle; any other element whose ends coincide is its start point.  0 for
// another element type (nearest untouched).
double pktPointElementDistance(const Vec2d* p, const PktElement* e, Vec2d* nearest);

// The smallest pktPointElementDistance over the n elements, a later element
// replacing an earlier one only when strictly nearer; 0 when n <= 0.
double pktPointRingDistance(const Vec2d* p, const PktElement* elements, int n);

// An index over the elements of one contour.  The elements must stay in
// place and unchanged while the index is used.
class PktRingIndex {
 public:
  void build(const PktElement* elements, int n);
  // The smallest distance from p to an element that lies within reach of p,
  // or a value above reach when none does.  Equal to pktPointRingDistance
  // whenever that is below reach.
  double distanceWithin(const Vec2d* p, double reach);
  // Whether an element lies within reach of p (pktPointElementDistance at
  // most reach).
  bool anyWithin(const Vec2d* p, double reach);

 private:
  const PktElement* elements_ = nullptr;
  std::optional<Seg2BoxTree> tree_;
};
