// The depth levels of a pocket: the z range of every contour, and the list
// of z levels at which the cycle cuts, from the highest top down to the
// lowest bottom, one infeed step apart, with every contour's own top and
// bottom inserted as a level of its own (the steps start again from each).
//
// Cycle thread only.
#pragma once

#include <memory>
#include <vector>

// Two z values closer than this are one level.
inline constexpr double kPktLevelTol = 0.00001;

// The z range of one contour.
struct PktZRange {
  double topZ;
  double bottomZ;
  int allDepths;     // 1: the contour is active at every level below its top
  int contourIndex;  // -1 while the entry is empty
};

struct PktZRangeList {
  int capacity;
  int count;  // one more than the highest index set
  std::vector<PktZRange> ranges;
};

struct PktLevelList {
  int capacity;
  int count;
  std::vector<double> levels;  // from the top down
};

// A list of capacity empty ranges (zeroed, index -1); null when memory runs
// out or capacity is negative.
std::unique_ptr<PktZRangeList> pktZRangesNew(int capacity);
// Sets the range at index.  1, or -1 for a null list or an index outside
// 0 .. capacity - 1.
int pktZRangeSet(PktZRangeList* list, int index, double top, double bottom, int allDepths,
                 int contourIndex);
// 1 when z + kPktLevelTol <= top and (the all-depths mark is set or z >=
// bottom - kPktLevelTol), else 0.
int pktZRangeActive(const PktZRange* range, double z);
// The highest top and the lowest bottom: the first range set counts whole,
// later ones only when their all-depths mark is 0.  1, or -1 for a null or
// empty list.
int pktZRangeBounds(const PktZRangeList* list, double* top, double* bottom);
// The index of the range whose top or bottom is the largest value below
// z - kPktLevelTol (ranges marked for all depths skipped), that value in
// value; -1 when there is none.
int pktNextZBelow(const PktZRangeList* list, double z, double* value);
// The levels of the ranges with the step |step| (one level over the whole
// range when |step| < kPktLevelTol).  A range whose top and bottom lie
// within kPktLevelTol gives the single level of its top: nothing to cut.
// Null for a null or empty list, when memory runs out, or when the step is
// so small against the range that the levels would pass 10,000,000.
std::unique_ptr<PktLevelList> pktLevelListNew(const PktZRangeList* list, double step);
