// Helpers of the ring passes: the orientation byte and offset side of a
// contour, and the loops of one offset with their buffers.
//
// Cycle thread only.
#pragma once

#include <memory>
#include <vector>

#include "cycles/pocket/contours/held_contour.h"
#include "cycles/pocket/contours/pocket_records.h"

// 1 for a counter-clockwise chain, 0 otherwise: the orientation byte.
int pktOrientationByte(const PktElement* elements, int n);
// The offset side of a header: +1 when its side byte is set, else -1.
int pktSideOf(const PktContour& header);

// The loops of one contour offset, kept in their own buffers.
class PktOffsetLoops {
 public:
  // Offsets the chain by d to side s (pktOffsetContour) and keeps the loops.
  // Their number, or -1 as pktOffsetContour.
  int offset(const PktElement* elements, int n, int s, double d);
  int count() const { return static_cast<int>(counts_.size()); }
  const PktElement* loop(int i) const { return starts_[static_cast<std::size_t>(i)]; }
  PktElement* loop(int i) { return starts_[static_cast<std::size_t>(i)]; }
  int size(int i) const { return counts_[static_cast<std::size_t>(i)]; }
  // Keeps the loops whose flag is set, in their order.
  void keep(const std::vector<char>& flags);

 private:
  // The loops' room, allocated by the first offset and never cleared: the
  // offset writes what it returns, and clearing the whole room for every
  // offset cost more than most offsets.
  std::unique_ptr<PktElement[]> out_;
  std::vector<PktElement*> starts_;
  std::vector<int> counts_;
};
