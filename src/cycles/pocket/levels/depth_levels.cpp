/*
 * Builds each contour's z range and, from those ranges, the list of cutting levels from the top
 * down. Ranges go by index into a list of fixed capacity. pktZRangeBounds gives the overall top,
 * and pktLevelListNew steps down from it by the infeed. It lands on every top or bottom that
 * pktNextZBelow finds, then steps on again from there. Ranges marked for all depths add no
 * boundaries of their own.
 */
#include "cycles/pocket/levels/depth_levels.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace {

// More levels than this are a step far too small for the range: refused
// rather than allocated.
constexpr double kMaxLevels = 1e7;

// Fresh entries hold -1 here, so an index never given to pktZRangeSet is skipped by every loop.
bool isSet(const PktZRange& r) { return r.contourIndex != -1; }

}  // namespace

std::unique_ptr<PktZRangeList> pktZRangesNew(int capacity) {
  if (capacity < 0) return nullptr;
  auto list = std::unique_ptr<PktZRangeList>(new (std::nothrow) PktZRangeList{});
  if (list == nullptr) return nullptr;
  try {
    list->ranges.assign(static_cast<std::size_t>(capacity), PktZRange{0.0, 0.0, 0, -1});
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  list->capacity = capacity;
  list->count = 0;
  return list;
}

int pktZRangeSet(PktZRangeList* list, int index, double top, double bottom, int allDepths,
                 int contourIndex) {
  if (list == nullptr || index < 0 || index >= list->capacity) return -1;
  list->ranges[static_cast<std::size_t>(index)] = {top, bottom, allDepths, contourIndex};
  // Gaps below the highest index set stay empty entries, which the loops pass over.
  list->count = std::max(list->count, index + 1);
  return 1;
}

int pktZRangeActive(const PktZRange* range, double z) {
  return (z + kPktLevelTol <= range->topZ &&
          (range->allDepths != 0 || z >= range->bottomZ - kPktLevelTol))
             ? 1
             : 0;
}

int pktZRangeBounds(const PktZRangeList* list, double* top, double* bottom) {
  if (list == nullptr) return -1;
  bool first = true;
  for (int i = 0; i < list->count; ++i) {
    const PktZRange& r = list->ranges[static_cast<std::size_t>(i)];
    if (!isSet(r)) continue;
    // The first set range gives the start values even when it is marked for all depths; later
    // all-depths ranges never widen them.
    if (first) {
      *top = r.topZ;
      *bottom = r.bottomZ;
      first = false;
    } else if (r.allDepths == 0) {
      *top = std::max(*top, r.topZ);
      *bottom = std::min(*bottom, r.bottomZ);
    }
  }
  return first ? -1 : 1;
}

int pktNextZBelow(const PktZRangeList* list, double z, double* value) {
  int best = -1;
  for (int i = 0; i < list->count; ++i) {
    const PktZRange& r = list->ranges[static_cast<std::size_t>(i)];
    if (!isSet(r) || r.allDepths != 0) continue;
    for (double v : {r.topZ, r.bottomZ}) {
      // The best < 0 test lets the first candidate stand without reading value's old contents.
      if (v < z - kPktLevelTol && (best < 0 || v > *value)) {
        best = i;
        *value = v;
      }
    }
  }
  return best;
}

std::unique_ptr<PktLevelList> pktLevelListNew(const PktZRangeList* list, double step) {
  double top = 0.0;
  double bottom = 0.0;
  if (pktZRangeBounds(list, &top, &bottom) < 0) return nullptr;
  auto levels = std::unique_ptr<PktLevelList>(new (std::nothrow) PktLevelList{});
  if (levels == nullptr) return nullptr;
  const double range = top - bottom;
  // A range without height has nothing to cut: its top alone (the step
  // below would divide 0 by 0).
  if (range < kPktLevelTol) {
    levels->capacity = 1;
    levels->count = 1;
    levels->levels.assign(1, top);
    return levels;
  }
  const double s = std::fabs(step) < kPktLevelTol ? range : std::fabs(step);
  // The divisor is at most range, so steps is at least 1; a step larger than the range gives just
  // the top and the bottom.
  const double steps = range / std::min(s, range);
  // Written as a negation so that a NaN count is refused as well.
  if (!(steps <= kMaxLevels)) return nullptr;
  // Room for one level per step, plus the tops and bottoms put in between, plus slack; append
  // refuses past it, and the whole list is then null.
  levels->capacity = static_cast<int>(steps) + 2 * list->count + 10;
  try {
    levels->levels.reserve(static_cast<std::size_t>(levels->capacity));
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  auto append = [&levels](double z) {
    if (levels->count >= levels->capacity) return false;
    levels->levels.push_back(z);
    ++levels->count;
    return true;
  };
  append(top);
  double c = top;
  // Example: top 10, bottom 0, step 3, one range: 10, then 7, 4 and 1 (the next step, -2, is not
  // above 0), then the bottom 0.
  while (c > bottom + kPktLevelTol) {
    double b = 0.0;
    // With no boundary below c, the last boundary reached stays the lowest level.
    if (pktNextZBelow(list, c, &b) < 0) break;
    for (int k = 1; c - k * s > b + kPktLevelTol; ++k) {
      if (!append(c - k * s)) return nullptr;
    }
    if (!append(b)) return nullptr;
    c = b;
  }
  return levels;
}
