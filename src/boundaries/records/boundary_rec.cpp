/*
 * Tests whether a guide-curve parameter lies in a boundary's inside intervals, or in those of any
 * outer boundary of a chain, and builds growable lists of BndPair items. Both tests share one walk
 * that relies on ascending intervals to stop early.
 */
#include "boundaries/records/boundary_rec.h"

#include <cstdlib>

namespace {

// The interval walk shared by both parameter tests: 1 when t lies in one of
// the intervals (with the slack), 0 when the walk passes t or runs out.
int intervalsHold(const BndPair* intervals, int count, double t) {
  for (int i = 0; i < count; ++i) {
    // Intervals ascend, so t before this start can lie in no later one: with [1,2] and [4,5], t =
    // 3 passes the first and returns 0 here.
    if (t < intervals[i].first - kBndTol) return 0;
    if (t < intervals[i].second + kBndTol) return 1;
  }
  return 0;
}

}  // namespace

int bndParamInside(const BoundaryRec* boundary, double t) {
  if (boundary == nullptr) return 1;
  if (boundary->intervalCount <= 0 || boundary->intervals == nullptr) return 0;
  return intervalsHold(boundary->intervals, boundary->intervalCount, t);
}

int bndListParamInside(const BoundaryRec* chain, double t) {
  if (chain == nullptr) return 1;
  for (const BoundaryRec* b = chain; b != nullptr; b = b->next) {
    // Islands never answer for the chain, only outer boundaries.
    if (!b->isOuter || b->intervalCount <= 0 || b->intervals == nullptr) continue;
    if (intervalsHold(b->intervals, b->intervalCount, t)) return 1;
  }
  return 0;
}

ItemArray* bndPairListNew(int capacity) {
  if (capacity < 1) capacity = 1;
  auto* list = static_cast<ItemArray*>(std::calloc(1, sizeof(ItemArray)));
  if (list == nullptr) return nullptr;
  list->items = std::calloc(capacity, sizeof(BndPair));
  if (list->items == nullptr) {
    std::free(list);
    return nullptr;
  }
  list->capacity = capacity;
  return list;
}

int bndPairListAppend(ItemArray* list, double a, double b) {
  if (list == nullptr || list->items == nullptr) return -1;
  if (list->count >= list->capacity) {
    const int grown = list->capacity > 0 ? list->capacity * 2 : 1;
    void* items = std::realloc(list->items, sizeof(BndPair) * static_cast<std::size_t>(grown));
    // On failure the old items stay allocated and the list is unchanged.
    if (items == nullptr) return -1;
    list->items = items;
    list->capacity = grown;
  }
  static_cast<BndPair*>(list->items)[list->count++] = BndPair{a, b};
  return 1;
}
