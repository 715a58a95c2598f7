// Corners, orientation and winding of pocket contours.
//
// A contour is an array of n elements, each normally starting where the one
// before ends, closed from the last back to the first.  Pure functions of
// their arguments, the kernel settings and the two values below, which the
// offset code sets.
#pragma once

#include <vector>

#include "cycles/pocket/contours/pocket_records.h"
#include "geometry/primitives/vec.h"

// Factor of the tangent tolerance of pktCornerTurn: 1.0, raised to 10.0 by the
// offset's perturbation retries.
extern double cornerFactor;
// While clear, a corner from a line into an arc takes nine times the tangent
// tolerance.  Clear at load.
extern int pktArcJoinFlag;

// |sine| of a corner below which (x cornerFactor) the tangents count as
// straight or reversed.
inline constexpr double kPktCornerSineTol = 0.005;

// Corner kinds of pktCornerTurn.
inline constexpr int kPktTurnLeft = 1;
inline constexpr int kPktTurnRight = -1;
inline constexpr int kPktTurnStraight = 0;
inline constexpr int kPktTurnReversal = -2;

// The kind of the corner from e1's end into e2's start in turn: +1 left, -1
// right, 0 tangent, -2 reversal (a reversal into an arc is decided by the
// arc's first tenth).  1, or 0 when a tangent cannot be formed.
int pktCornerTurn(const PktElement* e1, const PktElement* e2, int* turn);
// 1 when the corner of e1 into e2 is not turn, or when their chords point
// against each other; else 0.
int pktTurnReverses(const PktElement* e1, const PktElement* e2, int turn);
// +1 counter-clockwise, -1 clockwise, 0 undecided, from the turns along the
// contour (the signed area for sums out of range).
int pktContourOrientation(const PktElement* elements, int n);
// +pi or -pi for a reversal at the junction of e1 and e2.
double pktCuspAngle(const PktElement* e1, const PktElement* e2);
// Sign of the area of the polygon of the start points: +1, -1, 0 when about
// 0 or n is 1.
int pktPolygonOrientation(const PktElement* elements, int n);
// For three elements: 0 when an arc is long against its radius; else 1 when a
// start point lies within pktTolerance of the segment through the other two.
int pktThreeElementDegenerate(const PktElement* elements);
// +1 or -1 when the contour winds around the point (by its direction), else
// 0; 0 for n = 1.
int pktWindingNumber(const PktElement* elements, int n, const Vec2d* point);

// A contour prepared for pktWindingNumber at many points: what the sum reads
// of each element alone (its ends, whether an arc takes the arc rules) is
// worked out once, and each point gets the value pktWindingNumber gives.
// Keeps no pointer to the elements.
class PktWindingContour {
 public:
  PktWindingContour(const PktElement* elements, int n);
  int at(const Vec2d* point) const;

  // The parts of one element the winding sum reads.
  struct Element {
    Vec2d s, f;
    // An arc long enough against its radius: its centre, radius, direction
    // (+1 or -1), whether it is a full circle and whether its chord is long
    // enough for the half-turn rule.
    bool arcRule;
    Vec2d centre;
    double radius, way;
    bool closed, longChord;
  };

 private:
  std::vector<Element> elements_;
};

// The winding number of one contour at many points, each in about log n
// element reads: the prepared elements sit in a tree of runs, and a run
// whose elements meet end to start and whose box (arc circles included)
// keeps clear of the point adds the angle of its first start to its last
// end, which is what its elements add (within a bound for the angles the
// turn test takes for 0); runs near the point add their elements one by
// one as pktWindingNumber does.  Where the sum lies within that bound and
// its rounding of the edge of a winding, the point takes the sum over
// every element in order, and so does every point of a contour with a value that is not
// finite.  The value is that of pktWindingNumber.  Keeps no pointer to the
// elements; the build throws std::bad_alloc when memory runs out.
class PktWindingTree {
 public:
  PktWindingTree(const PktElement* elements, int n);
  int at(const Vec2d* point) const;

 private:
  struct Node {
    Vec2d lo, hi;
    int first, last;  // the elements [first, last)
    int left, right;  // children, -1 for a run read element by element
    bool joined;      // each element ends exactly where the next one starts
  };
  int build(int first, int last);
  // The sum at p; *slack grows by how far it may lie from the sum in order.
  double sumAt(int node, const Vec2d& p, double* slack) const;

  std::vector<PktWindingContour::Element> elements_;
  std::vector<Node> nodes_;
  int root_ = -1;
  bool inOrder_ = false;  // an element value that is not finite: every point sums in order
};
