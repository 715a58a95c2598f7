// Whole-contour crossing questions of the pocket cycle: where two contours
// cross, whether a segment or a circle crosses a contour, and whether a helix
// circle keeps clear of the input contours.
//
// Contours are closed arrays of line and arc elements (pocket_records.h).
// The crossing search finds its candidate element pairs through a box tree
// of the second contour, so it takes O((nA + nB) log nB + k) pair tests
// instead of nA x nB; the result is that of trying every pair in order.
// Runs on the cycle thread.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "cycles/pocket/contours/pocket_records.h"
#include "geometry/offset2d/seg2_box_tree.h"
#include "geometry/offset2d/seg2_crossings.h"
#include "geometry/primitives/vec.h"

// One crossing of contour A by contour B, or of a raw offset with itself:
// x, y; param, the position along A's element; first, A's element from 1;
// second, B's element from 1; state (1 valid, 0 valid the other way round,
// 2 invalid or used, 3 the start of a failed trace).
using PktCrossing = Seg2Isect;

// pktFindCrossings: more crossings than the caller's array holds.  The caller
// reports kernel code 3030.
inline constexpr int kPktCrossingsOverflow = -2;

// A box tree over the n elements of a contour, in their order, each box
// (pktElementBox) grown by margin: the candidates of the searches that ask
// which elements come near an element or a point.  Throws std::bad_alloc.
Seg2BoxTree pktElementBoxTree(const PktElement* elements, int n, double margin);

// Comparator of the crossings on a clockwise arc, descending: 1 (a after b)
// when b's first element is greater than a's, or equal with b's parameter
// greater; else -1.  Never 0.
int pktCrossingsDescending(const PktCrossing* a, const PktCrossing* b);
// The same through void pointers, for qsort.
int pktCrossingsDescendingVoid(const void* a, const void* b);

// The crossings of contour A by contour B into out, which holds capacity
// records: each with its point, its parameter along A's element (a line's
// fraction from its start, an arc's polar angle about its centre, raised by
// 2 pi below that of its counter-clockwise-first end), the 1-based element
// numbers in A and in B, and state 1.  Sorted along A: by A's element, on
// each element in A's running direction.  A crossing at a vertex of A goes to
// the element that ends there; a touch at a vertex of B is no crossing
// (pktVertexCrosses); stretches where A and B overlap give none.  Returns the
// count; -1 when memory runs out (the caller reports code 3020);
// kPktCrossingsOverflow when there are more than capacity (out is then not
// written).
int pktFindCrossings(const PktElement* a, int nA, const PktElement* b, int nB, PktCrossing* out,
                     int capacity);
// The count n of a crossing search for a caller that fails on either
// failure: n, or -1 after kernel code 3030 (more than capacity) or 3020 (out
// of memory).
int pktCrossingsChecked(int n);
// pktFindCrossings through pktCrossingsChecked.
int pktFindCrossingsChecked(const PktElement* a, int nA, const PktElement* b, int nB,
                            PktCrossing* out, int capacity);
// pktFindCrossings of many contours A by one contour B: the box tree of B
// is built once (throws std::bad_alloc when memory runs out), and each find
// gives what pktFindCrossings gives.  B's elements must stay in place and
// unchanged, and the kernel tolerances as they were at the build, while
// the search is used.
class PktCrossingSearch {
 public:
  PktCrossingSearch(const PktElement* b, int nB);
  ~PktCrossingSearch();
  PktCrossingSearch(const PktCrossingSearch&) = delete;
  PktCrossingSearch& operator=(const PktCrossingSearch&) = delete;
  int find(const PktElement* a, int nA, PktCrossing* out, int capacity) const;

 private:
  struct Pairs;
  const PktElement* b_;
  int nB_;
  std::unique_ptr<Pairs> pairs_;
};

// 1 when the crossing c of A by B is a true crossing, 0 when B only touches A
// at a vertex of B there.
int pktVertexCrosses(const PktElement* a, int nA, const PktElement* b, int nB,
                     const PktCrossing* c);
// 1 when the segment crosses the contour (an end of the segment on it does
// not count), 0 when not, -1 for an element of another type.
int pktSegmentCrossesContour(const PktElement* segment, const PktElement* elements, int n);
// 1 when the circle (an arc element's centre and radius) crosses the
// contour, 0 when not or it only touches it, -1 for an element of another
// type.
int pktCircleCrossesContour(const PktElement* circle, const PktElement* elements, int n);
// pktCircleCrossesContour on one contour for many circles: a box tree of
// its elements gives the elements near each circle, and only those are
// tested, with the results of the test over all elements.  The elements
// must stay in place and unchanged while the test is used.  The build
// throws std::bad_alloc when memory runs out.
class PktCircleTest {
 public:
  PktCircleTest(const PktElement* elements, int n);
  int crosses(const PktElement* circle) const;

 private:
  const PktElement* elements_;
  int n_;
  bool scanAll_ = false;        // an element of another type: every call tests all
  std::vector<double> factor_;  // the compare factor at each element, from 1
  std::optional<Seg2BoxTree> tree_;
};

// Whether a helix circle about point (radius: kernel tool radius + extra
// radius + the first contour allowance - pktTolerance, unscaled) keeps
// clear of every INPUT contour whose top lies at least pktTolerance above z:
// 1 when it does; 0 after kernel code 3123 when it crosses one or the contour
// lies inside it; -1 after kernel code 3020 when memory runs out.
int pktHelixClearOfInput(const Vec2d* point, double extraRadius, double z);

namespace pkt_detail {
// pktFindCrossings over every element pair, without the box tree (exposed
// for tests: quadratic time, the same result).
int findCrossingsAllPairs(const PktElement* a, int nA, const PktElement* b, int nB,
                          PktCrossing* out, int capacity);
}  // namespace pkt_detail
