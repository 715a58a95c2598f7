/*
 * Wraps the contour offset and orientation helpers for the ring passes. pktOffsetContour writes
 * all loops of one offset into the element room out_, and PktOffsetLoops records a start pointer
 * and element count for each loop. Callers then index the loops, and keep prunes them. The loop
 * pointers point into out_, and the next offset overwrites that room.
 */
#include "cycles/pocket/rings/ring_lists.h"

#include "cycles/pocket/elements/element_corners.h"
#include "cycles/pocket/offset/contour_offset.h"
#include "cycles/pocket/offset/offset_state.h"

int pktOrientationByte(const PktElement* elements, int n) {
  return pktContourOrientation(elements, n) == 1 ? 1 : 0;
}

int pktSideOf(const PktContour& header) { return header.side != 0 ? 1 : -1; }

int PktOffsetLoops::offset(const PktElement* elements, int n, int s, double d) {
  if (out_ == nullptr) out_ = std::make_unique_for_overwrite<PktElement[]>(kPktMaxElements);
  std::vector<PktElement*> starts(kPktMaxLoops + 1, nullptr);
  std::vector<int> counts(kPktMaxLoops, 0);
  const int m = pktOffsetContour(elements, n, s, d, out_.get(), kPktMaxElements, starts.data(),
                                 counts.data());
  starts_.clear();
  counts_.clear();
  // When pktOffsetContour returns -1 this loop does not run, so the loops of the previous offset
  // are dropped and count() becomes 0.
  for (int i = 0; i < m; ++i) {
    starts_.push_back(starts[static_cast<std::size_t>(i)]);
    counts_.push_back(counts[static_cast<std::size_t>(i)]);
  }
  return m;
}

void PktOffsetLoops::keep(const std::vector<char>& flags) {
  // Compacts in place, with k trailing i, so the kept loops keep their order. A loop beyond the
  // end of flags counts as unflagged and is dropped.
  std::size_t k = 0;
  for (std::size_t i = 0; i < counts_.size(); ++i) {
    if (i < flags.size() && flags[i] != 0) {
      starts_[k] = starts_[i];
      counts_[k] = counts_[i];
      ++k;
    }
  }
  starts_.resize(k);
  counts_.resize(k);
}
