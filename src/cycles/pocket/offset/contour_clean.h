// The contour helpers that every offset shares: cleaning a contour of tiny
// and degenerate elements, putting arc centres back on their chords'
// bisectors, whether one contour lies inside another, and whether a contour
// is narrow everywhere for a distance.
//
// Contours are closed arrays of line and arc elements in the kernel's
// working unit.  Cycle thread only.
#pragma once

#include <optional>

#include "cycles/pocket/contours/pocket_records.h"
#include "cycles/pocket/elements/contour_distance.h"
#include "cycles/pocket/elements/element_corners.h"

// Cleans the contour in place and returns its new count: removes elements
// shorter than 0.0002 in both coordinates (a following line then starts at
// the removed element's start; the arc of a one-element contour, a full
// circle, is kept), turns arcs of radius
// below 0.005 into lines, then merges elements up to 0.01 long into their
// neighbours and removes straight corner lines up to 0.01 x the working
// scale.
int pktCleanContour(PktElement* elements, int n);

// Puts the centre of every arc whose chord is at least pktTolerance back on
// the perpendicular bisector of the chord, at sqrt(r^2 - chord^2 / 4) from
// its middle on the side of the old centre (the chord's middle when the old
// centre lies on the chord's line).
void pktFixArcCentres(PktElement* elements, int n);

// 1 when contour A lies inside contour B, 0 when not or when it cannot be
// decided: the first mid point of an element of A, from A's middle element
// on, that lies clear of B decides by B's winding number; tried with a
// clearance of 0.2 and then of 0.02 (scaled by the tool radius and A's
// length).
int pktContourInside(const PktElement* a, int nA, const PktElement* b, int nB);

// A contour prepared to take either part in many containment tests: as A
// its length is worked out once; as B its distances and winding numbers
// are found through an index built when first needed, and a winding tree
// built when it is asked for more than a few winding numbers.
// The elements must stay in place and unchanged while it is used.
class PktInsideContour {
 public:
  PktInsideContour(const PktElement* elements, int n) : elements_(elements), n_(n) {}
  const PktElement* elements() const { return elements_; }
  int count() const { return n_; }
  // pktContourLength of the contour.
  double length();
  // pktPointRingDistance of p to the contour.
  double distance(const Vec2d* p);
  // pktWindingNumber of the contour at p.
  int winding(const Vec2d* p);

 private:
  const PktElement* elements_;
  int n_;
  std::optional<double> length_;
  std::optional<PktRingIndex> index_;
  std::optional<PktWindingTree> tree_;
  // No memory for the index or the tree: measured or summed in order.
  bool plainDistance_ = false;
  bool plainWinding_ = false;
  // Winding numbers summed in order so far, and the most before the tree.
  int windingAsks_ = 0;
  static constexpr int kPlainWindingAsks = 2;
};

// pktContourInside of a in b, the same answer.
int pktContourInsidePrepared(PktInsideContour* a, PktInsideContour* b);

// 1 when the contour is narrow everywhere for the distance d: every sample
// of every element (spaced about 3 d apart) has another element within
// 1.5 d; 0 as soon as one sample has not.  A long contour is searched
// through a box tree of its elements.
int pktContourNarrowEverywhere(const PktElement* elements, int n, double d);

namespace pkt_detail {
// pktContourNarrowEverywhere measuring every element from every sample
// (exposed for tests: quadratic time, the same result).
int contourNarrowEverywhereAllPairs(const PktElement* elements, int n, double d);
}  // namespace pkt_detail
