// Distances from points to pocket elements and contours, and an index over a
// contour's elements that answers "how near is the contour to this point"
// without measuring every element.
//
// Lengths in the kernel's working unit.  Cycle thread only (the index keeps
// scratch space; build one per contour and thread).
#pragma once

#include <optional>
#include <utility>
#include <vector>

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

// Distances between elements and rings compare with this slack: a later
// candidate replaces the best only when it is smaller by the slack.
inline constexpr double kPktDistanceSlack = 0.049;

// The distance of elements a and b from a few candidate point pairs: each
// element's ends against the other element, and for a line and an arc the
// foot of the arc centre's perpendicular on the line against the arc, for
// two arcs the points on the line through both centres.  The first
// candidate wins unless a later one is smaller by kPktDistanceSlack or more;
// two crossing elements therefore keep the distance of their best candidate
// rather than 0.  The points of the winning pair go to onA and onB (either
// may be null).  0 for another element type.
double pktElementDistance(const PktElement* a, const PktElement* b, Vec2d* onA, Vec2d* onB);
// Boxes of runs of consecutive ring elements, for pktElementRingApproach: a
// run whose box keeps farther from the element than the least distance so
// far plus the slack holds no element the scan would accept, so the scan passes
// over it whole and its result stays the same.  A tree of the elements'
// boxes answers for the link searches whether the ring comes near an
// element or a point at all.  The elements must stay in place and unchanged
// while the runs are used.
class PktRingRuns {
 public:
  PktRingRuns(const PktElement* ring, int n);
  // Whether the scan of ring elements for the element with box (lo, hi) may
  // pass over the run that starts at element k (k a multiple of kLength)
  // while the least distance so far is least.
  bool passOver(int k, const Vec2d& lo, const Vec2d& hi, double least) const;
  static constexpr int kLength = 32;

  // Whether a search may leave out pktElementRingApproach of e to this ring
  // because it cannot come below reach: e a line or an arc and the ring of
  // lines and arcs.  Measures only the elements nearer than reach.  False
  // also while leaving the approach out would lose the run's report of a
  // dropped contact (see pktKeepApproachContacts).
  bool mayPassOver(const PktElement* e, double reach) const;
  // pktElementRingApproach of e to this ring (without its contact) when it
  // lies below reach; else a value that is not below reach.  Measured as
  // mayPassOver measures where it can, else by the whole scan.
  double approachBelow(const PktElement* e, double reach) const;
  // pktElementRingApproach of e to this ring, its contact included, found
  // through the tree of the elements' boxes: false when it must be found by
  // the scan (e or the ring not of lines and arcs, or a distance that is not
  // a number).
  bool approach(const PktElement* e, Vec2d* onE, Vec2d* onRing, int* element, double* value) const;
  // The first element of the ring, in ring order, whose
  // pktPointElementDistance to p is below reach, with its nearest point;
  // -1 when there is none.  The answer of a scan of every element.
  int firstNear(const Vec2d& p, double reach, Vec2d* nearest) const;
  // The margin the boxes are grown by: the points a distance is measured
  // between lie within an element's box grown by it.
  static double margin();

 private:
  struct Run {
    Vec2d lo, hi;  // grown by the margin
    bool plain;    // lines and arcs only
  };
  struct Box {
    Vec2d lo, hi;  // grown by the margin
  };
  // The approach of e when below reach, or a value not below it, into
  // *value; false when it cannot be told without the whole scan.
  bool walk(const PktElement* e, double reach, double* value) const;
  // Whether fewer than kPktMaxContacts elements can measure within one
  // band as wide as the slack from an element whose grown box is (lo, hi):
  // then an approach cannot fill the buffer of kept contacts.
  bool fewInOneBand(const Vec2d& lo, const Vec2d& hi) const;
  // The most elements that can measure within one band from the box (lo,
  // hi), counted up to kPktMaxContacts (also when a bound is not finite).
  // Loose: each run's range of distances is widened once more by its
  // rounding allowance, so that it holds the range from any box inside (lo,
  // hi) however the bounds round.
  int mostInOneBand(const Vec2d& lo, const Vec2d& hi, bool loose) const;
  const PktElement* ring_;
  int n_;
  bool plain_ = true;  // the whole ring of lines and arcs
  std::vector<Run> runs_;
  std::vector<Box> boxes_;
  std::optional<Seg2BoxTree> tree_;
  // Scratch of mostInOneBand.
  mutable std::vector<std::pair<double, int>> bandEnds_;
  // A box that fewInOneBand found few for, loosely, and so every box inside
  // it; the boxes of one search's elements, asked one after another along a
  // ring, mostly lie inside the box grown about one of them by fewGrow_ (a
  // few runs' size).
  mutable std::optional<Box> fewBox_;
  double fewGrow_ = 0.0;
};

// How near the element comes to the ring: the least pktElementDistance of
// the ring's elements (that of the first when it is not a number; 0 for an
// empty ring).  In ring order, an element is accepted when its distance is
// below the least distance so far + kPktDistanceSlack.  The contact's
// points and the ring element's index (from 0) go out (each may be null):
// the last accepted one, or while contacts are kept (a sequencing run) the
// accepted contact within the slack of the least distance that comes first
// along e.  The runs (may be null) are those of this ring.
double pktElementRingApproach(const PktElement* e, const PktElement* ring, int n, Vec2d* onE,
                              Vec2d* onRing, int* element, const PktRingRuns* runs = nullptr);
// Keeping contacts (see pktElementRingApproach) on (1) or off (0).  At most
// kPktMaxContacts - 1 within the slack of the least distance so far are
// kept at once; a contact that finds the buffer full of them is left out,
// and the first left out while contacts are kept is reported with kernel
// code 3241.
void pktKeepApproachContacts(int on);
inline constexpr int kPktMaxContacts = 4000;
inline constexpr int kPktCodeTooManyContacts = 3241;
// Whether a pktElementRingApproach on a ring of n elements may be left out
// without losing a report: only one that keeps contacts, before the run has
// reported a dropped contact, on a ring of kPktMaxContacts elements or more,
// could report one.
bool pktApproachMayBeLeftOut(int n);

// Where p lies along e: a line's distance from its start along it, an arc's
// angle swept from its start in its direction, in [0, 2 pi).
double pktAlongElement(const PktElement* e, const Vec2d* p);
// 1 when p2 does not come before p1 along e by more than the slack, -1 when
// it does, 0 when the two lie at one place (within 0.0001) or e is neither
// line nor arc.
int pktElementPointOrder(const PktElement* e, const Vec2d* p1, const Vec2d* p2);

// The smallest pktElementRingApproach of c's elements to the ring r, a later
// element replacing the best only when strictly smaller; 0 when either is
// empty.
double pktRingMinDistance(const PktElement* c, int nC, const PktElement* r, int nR);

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
  // The same answer, with *hint an element tried before the search (none
  // when it is out of range), set to the element found: points asked one
  // after another along a chain that keeps near the contour mostly find
  // their answer in the hint of the point before.
  bool anyWithin(const Vec2d* p, double reach, int* hint);
  // Whether an element lies nearer than reach to p: the answer of
  // distanceWithin(p, reach) < reach, found by the first such element.
  // *hint is an element tried before the search (none when it is out of
  // range) and is set to the element found.  Points asked one after another
  // along a chain that runs near the contour mostly find their answer in the
  // hint of the point before.
  bool nearerThan(const Vec2d* p, double reach, int* hint);
  // pktPointRingDistance of p to the indexed elements, the same value,
  // found by a nearest-first search of the index.
  double distance(const Vec2d* p);
  // The element nearest to p as a scan of the indexed elements in order
  // finds it (the first on ties; element 0 when its distance is not a
  // number): its distance, its nearest point in *out and its index in
  // *index.  The index must hold an element.
  double nearest(const Vec2d* p, Vec2d* out, int* index);
  // A value that the distance from p to no indexed element comes below:
  // p's gap to the box of all the elements, grown as the index's boxes are
  // (0 when the box is not finite).
  double gapFrom(const Vec2d* p);

 private:
  const PktElement* elements_ = nullptr;
  int count_ = 0;
  std::optional<Seg2BoxTree> tree_;
  // The grown box of all the elements, worked out when first asked for.
  std::optional<std::pair<Vec2d, Vec2d>> box_;
  bool boxed_ = false;  // the box is finite
  // The distances a walk measures about an element's nearest ones.
  mutable std::vector<std::pair<int, double>> measured_;
};
