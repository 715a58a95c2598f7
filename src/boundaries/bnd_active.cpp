/*
 * Keeps one active boundary for the process and answers point and curve queries against it,
 * alongside helpers that copy and reorder boundary records. bndSetActive builds a contour tree
 * from the boundary, its chained records, its islands and its holes, triangulates it, and
 * separately keeps an offset copy of the boundary and its islands. bndClearActive frees both.
 * Point queries go first to the active tree, then to an installed query hook, then to the
 * boundary's own winding. Curve intervals come only from the offset copy, through a hook installed
 * at load. Thread copies give each thread its own segments and islands of a chain, and the order
 * functions relink lists in the order the path optimiser picks.
 */
#include "boundaries/bnd_active.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "base/messages/messages.h"
#include "boundaries/bnd_intervals.h"
#include "boundaries/path_optimizer.h"
#include "geometry/contour2d/kont2d.h"
#include "geometry/contour2d/tripoly.h"
#include "geometry/curves/curve.h"
#include "geometry/offset2d/planar_offset.h"
#include "geometry/primitives/primitives.h"

namespace {

constexpr int kBndActiveMsgLevel = 9;

// Classification answers of kontClassifyPoint.
constexpr int kKontInsideMaterial = 2;

// Set only by bndSetActive and cleared only by bndClearActive, together with activeOffsetCopy. The
// tree owns the mesh stored in it.
Kont2d* activeKont = nullptr;
// May stay null while activeKont is set, when the offset failed. Point queries still work then,
// but bndActiveCurveIntervals returns -1.
BoundaryRec* activeOffsetCopy = nullptr;
// The hook bndPointInside falls back to when no tree is active. It is stored sequentially
// consistent and loaded relaxed; only the pointer itself is shared.
std::atomic<BndActivePointQuery> gActivePointQuery{nullptr};

// The curve intervals sit below the active boundary and reach it through
// this hook.  Installed while the library loads, before any boundary is
// active.
[[maybe_unused]] const bool kIntervalsHookInstalled = [] {
  bndSetActiveIntervals(bndActiveCurveIntervals);
  return true;
}();

// A byte copy of the record with its own copy of the segments and the
// intervals, next, holes and islands cleared; CLN points shared.
BoundaryRec* recordCopy(const BoundaryRec* src) {
  auto* copy = static_cast<BoundaryRec*>(std::malloc(sizeof(BoundaryRec)));
  if (copy == nullptr) return nullptr;
  std::memcpy(copy, src, sizeof(BoundaryRec));
  copy->next = nullptr;
  copy->intervals = nullptr;
  copy->intervalCount = 0;
  copy->holes = nullptr;
  copy->islands = nullptr;
  copy->segs = nullptr;
  // A null segment array with a positive count, or a count of zero or less, both leave the copy
  // with no segments and a count of 0.
  if (src->segs != nullptr && src->segCount > 0) {
    copy->segs = static_cast<Seg2*>(std::malloc(sizeof(Seg2) * src->segCount));
    if (copy->segs == nullptr) {
      std::free(copy);
      return nullptr;
    }
    std::memcpy(copy->segs, src->segs, sizeof(Seg2) * src->segCount);
  } else {
    copy->segCount = 0;
  }
  return copy;
}

// Frees a copy made here: its islands (own copies, through the nodes), its
// segments and intervals.  The CLN points belong to the source.
void freeCopy(BoundaryRec* b) {
  // Only for copies made in this file. recordCopy clears islands and holes, so the recursion
  // reaches one level below a thread copy or an offset copy. Holes and CLN points are never freed
  // here.
  BoundaryIslandNode* node = b->islands;
  while (node != nullptr) {
    BoundaryIslandNode* next = node->next;
    if (node->island != nullptr) freeCopy(node->island);
    std::free(node);
    node = next;
  }
  std::free(b->segs);
  std::free(b->intervals);
  std::free(b);
}

void freeCopyChain(BoundaryRec* b) {
  while (b != nullptr) {
    BoundaryRec* next = b->next;
    freeCopy(b);
    b = next;
  }
}

// Appends a node for island to the end of b's islands list.
bool appendIsland(BoundaryRec* b, BoundaryRec* island) {
  auto* node = static_cast<BoundaryIslandNode*>(std::malloc(sizeof(BoundaryIslandNode)));
  if (node == nullptr) return false;
  node->island = island;
  node->next = nullptr;
  // Walks to the end so the islands keep their source order. Each append is linear in the islands
  // already listed.
  BoundaryIslandNode** at = &b->islands;
  while (*at != nullptr) at = &(*at)->next;
  *at = node;
  return true;
}

// A thread copy of one chain record: own segments, own island copies.
BoundaryRec* threadCopy(const BoundaryRec* src) {
  // Islands are copied with recordCopy, so an island copy lists no islands of its own. On any
  // failure everything copied so far is freed.
  BoundaryRec* copy = recordCopy(src);
  if (copy == nullptr) return nullptr;
  for (const BoundaryIslandNode* n = src->islands; n != nullptr; n = n->next) {
    if (n->island == nullptr) continue;
    BoundaryRec* island = recordCopy(n->island);
    if (island == nullptr || !appendIsland(copy, island)) {
      if (island != nullptr) freeCopy(island);
      freeCopy(copy);
      return nullptr;
    }
  }
  return copy;
}

BoundaryRec* threadCopyChain(const BoundaryRec* source) {
  BoundaryRec* head = nullptr;
  // The tail pointer keeps the copies in source order. A null source gives null, the same result
  // as a failed copy.
  BoundaryRec** tail = &head;
  for (const BoundaryRec* b = source; b != nullptr; b = b->next) {
    BoundaryRec* copy = threadCopy(b);
    if (copy == nullptr) {
      freeCopyChain(head);
      return nullptr;
    }
    *tail = copy;
    tail = &copy->next;
  }
  return head;
}

// The contour tree of the boundary, the records chained after it and the
// islands each of them lists (every record once).
Kont2d* activeTreeOf(const BoundaryRec* boundary) {
  // Linear lookup keeps each record once, even one that is listed both as an island and in the
  // chain. Records without segments are skipped.
  std::vector<const BoundaryRec*> recs;
  auto add = [&recs](const BoundaryRec* b) {
    if (b == nullptr || b->segs == nullptr || b->segCount <= 0) return;
    for (const BoundaryRec* r : recs) {
      if (r == b) return;
    }
    recs.push_back(b);
  };
  try {
    for (const BoundaryRec* b = boundary; b != nullptr; b = b->next) {
      add(b);
      for (const BoundaryIslandNode* n = b->islands; n != nullptr; n = n->next) add(n->island);
      for (const BoundaryRec* h = b->holes; h != nullptr; h = h->next) add(h);
    }
    // The boundary itself must have segments, or no tree is built even when its islands have some.
    // Chains reach kontFromChains in this order: each record, then its islands, then its holes.
    if (recs.empty() || recs.front() != boundary) return nullptr;
    std::vector<const Seg2*> segs;
    std::vector<int> counts;
    for (const BoundaryRec* r : recs) {
      segs.push_back(r->segs);
      counts.push_back(r->segCount);
    }
    return kontFromChains(segs.data(), counts.data(), static_cast<int>(segs.size()));
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

// The entry point of a boundary in the travel order: the start of its first
// segment, at z 0.
Vec2d boundaryEntry(const BoundaryRec* b) {
  if (b->segs == nullptr || b->segCount <= 0) return {0.0, 0.0};
  return {b->segs[0].x0, b->segs[0].y0};
}

Vec2d curveEntry(const CurveRec* c) {
  if (c->points == nullptr || c->count <= 0) return {0.0, 0.0};
  return c->points[0];
}

// Runs the order list over items (zero-length segments at their entries) and
// writes the optimised order to *ordered.  1, or -1 on failure.
template <typename T, typename Entry>
int optimiseOrder(const std::vector<T*>& items, Entry entry, double x, double y, double z,
                  std::vector<T*>* ordered) {
  LpoOrderList* list = lpoOrderListNew();
  if (list == nullptr) return -1;
  // result stays 1 only while every step succeeds. The loop stops at the first add that fails.
  // Each item goes in as a zero-length segment at its entry point, at z 0.
  int result = lpoOrderListSetStart(list, x, y, z) > 0 ? 1 : -1;
  for (std::size_t i = 0; i < items.size() && result > 0; ++i) {
    const Vec2d p = entry(items[i]);
    if (lpoOrderListAdd(list, p.x, p.y, 0.0, p.x, p.y, 0.0, items[i]) != 1) result = -1;
  }
  if (result > 0) {
    msgNumberedInt(kBndActiveMsgLevel, kMsgStartOptimizing, "* Start optimizing", 0);
    if (lpoOrderListOptimize(list) != 1) result = -1;
    msgNumberedInt(kBndActiveMsgLevel, kMsgEndOptimizing, "* End optimizing", 0);
  }
  if (result > 0) {
    try {
      // ordered is cleared only after optimising succeeded. On -1 it may hold a partial order, and
      // callers drop it.
      ordered->clear();
      for (void* u = lpoOrderListFirst(list); u != nullptr; u = lpoOrderListNext(list)) {
        ordered->push_back(static_cast<T*>(u));
      }
    } catch (const std::bad_alloc&) {
      result = -1;
    }
    // Every item exactly once, or the order is not used.
    if (result > 0 && ordered->size() != items.size()) result = -1;
    // Same size alone would pass a repeated item. Items {A, B} returned as {A, A} match in size
    // but not once sorted, so the result is -1.
    if (result > 0) {
      std::vector<T*> seen(*ordered);
      std::vector<T*> all(items);
      std::sort(seen.begin(), seen.end());
      std::sort(all.begin(), all.end());
      if (seen != all) result = -1;
    }
  }
  lpoOrderListFree(list);
  return result;
}

}  // namespace

int bndSetActive(const BoundaryRec* boundary) {
  // Returns before clearing, so a null or non-outer boundary leaves the previous active boundary
  // in place.
  if (boundary == nullptr || boundary->isOuter == 0) return 0;
  // From here on, any failure leaves no boundary active.
  bndClearActive();
  Kont2d* tree = activeTreeOf(boundary);
  if (tree == nullptr) return 0;
  TripolyMesh* mesh = tripolyTriangulate(tree);
  if (mesh == nullptr) {
    kontFree(tree);
    return 0;
  }
  tree->mesh = mesh;
  activeKont = tree;
  // A failed offset copy does not fail the call: 1 is returned with a null offset copy.
  activeOffsetCopy = bndOffsetCopyWithIslands(boundary);
  return 1;
}

void bndClearActive() {
  // The mesh is freed and its pointer cleared before the tree is freed. bndFreeOffsetCopy accepts
  // null.
  if (activeKont != nullptr) {
    tripolyFree(activeKont->mesh);
    activeKont->mesh = nullptr;
    kontFree(activeKont);
  }
  bndFreeOffsetCopy(activeOffsetCopy);
  activeKont = nullptr;
  activeOffsetCopy = nullptr;
}

const Kont2d* bndActiveTree() { return activeKont; }

int bndActivePointInside(const Vec2d* point) {
  const Kont2d* tree = activeKont;
  if (tree == nullptr) return -1;
  // The first node along the tree's next list that classifies the point as inside material gives
  // 1. The answer is 0 when none does, and -1 when nothing is active.
  for (const Kont2d* node = tree; node != nullptr; node = node->next) {
    if (kontClassifyPoint(node, point) == kKontInsideMaterial) return 1;
  }
  return 0;
}

// The geometry of the boundary passed in is not used. Its intervals are the curve's inside
// intervals on the outer offset copy, less those on each island offset copy. The island loop stops
// once nothing is left. A null boundary gives 0 and is left untouched. Negative counts from
// bndCurveInsideIntervals are passed on.
int bndActiveCurveIntervals(BoundaryRec* boundary, const CurveRec* curve) {
  const BoundaryRec* copy = activeOffsetCopy;
  if (activeKont == nullptr || copy == nullptr) return -1;
  if (boundary == nullptr) return 0;
  BndPair* pairs = nullptr;
  int count = bndCurveInsideIntervals(copy, curve, &pairs);
  if (count < 0) return count;
  for (const BoundaryIslandNode* n = copy->islands; n != nullptr && count > 0; n = n->next) {
    BndPair* island = nullptr;
    const int m = bndCurveInsideIntervals(n->island, curve, &island);
    if (m < 0) {
      std::free(pairs);
      return m;
    }
    // An island with no intervals of its own leaves the pairs as they are (r is 1).
    const int r = m > 0 ? bndIntervalsSubtract(&pairs, &count, island, m) : 1;
    std::free(island);
    if (r < 0) {
      std::free(pairs);
      return -1;
    }
  }
  // The boundary takes ownership of pairs only when count is positive. Otherwise they are freed
  // and intervals is set to null.
  boundary->intervals = count > 0 ? pairs : nullptr;
  boundary->intervalCount = count;
  if (count == 0) std::free(pairs);
  return count;
}

BoundaryRec* bndOffsetCopy(const BoundaryRec* boundary) {
  if (boundary == nullptr || boundary->segs == nullptr || boundary->segCount <= 0) return nullptr;
  // An orientation of 0 gives no offset copy.
  const int o = seg2ChainOrientation(boundary->segs, boundary->segCount);
  if (o == 0) return nullptr;
  auto* copy = static_cast<BoundaryRec*>(std::malloc(sizeof(BoundaryRec)));
  if (copy == nullptr) return nullptr;
  std::memcpy(copy, boundary, sizeof(BoundaryRec));
  copy->next = nullptr;
  copy->intervals = nullptr;
  copy->intervalCount = 0;
  copy->holes = nullptr;
  copy->islands = nullptr;
  // Unlike recordCopy, the offset copy shares no CLN points.
  copy->clnPoints = nullptr;
  copy->clnCount = 0;
  // Room for every result the offset can give (more than three per segment
  // for short chains).
  const int capacity = offset2dResultCapacity(boundary->segCount);
  copy->segs = static_cast<Seg2*>(std::calloc(static_cast<std::size_t>(capacity), sizeof(Seg2)));
  if (copy->segs == nullptr) {
    std::free(copy);
    return nullptr;
  }
  // An outer boundary is offset to the side opposite its orientation and an island to the same
  // side. With o = 1, the outer uses side -1 and an island uses side 1.
  const int side = boundary->isOuter ? -o : o;
  const int m = offset2dSegChain(boundary->segs, boundary->segCount, boundary->contactOffset,
                                 copy->segs, capacity, side);
  // Zero or a negative number of results both drop the copy.
  if (m <= 0) {
    std::free(copy->segs);
    std::free(copy);
    return nullptr;
  }
  copy->segCount = m;
  // The offset is in the contour now: applying it again when intervals are
  // computed on the copy would move the contour twice as far.
  copy->contactOffset = 0.0;
  return copy;
}

BoundaryRec* bndOffsetCopyWithIslands(const BoundaryRec* boundary) {
  BoundaryRec* copy = bndOffsetCopy(boundary);
  if (copy == nullptr) return nullptr;
  // Only the boundary's direct islands are offset; holes and chained records are not. One failed
  // island drops the whole copy.
  for (const BoundaryIslandNode* n = boundary->islands; n != nullptr; n = n->next) {
    if (n->island == nullptr) continue;
    BoundaryRec* island = bndOffsetCopy(n->island);
    if (island == nullptr || !appendIsland(copy, island)) {
      if (island != nullptr) freeCopy(island);
      freeCopy(copy);
      return nullptr;
    }
  }
  return copy;
}

void bndFreeOffsetCopy(BoundaryRec* copy) {
  if (copy != nullptr) freeCopy(copy);
}

BndThreadLists* bndThreadListsCopy(BndThreadLists* lists, const BoundaryRec* source, int n) {
  // Reset first, so every failure leaves count 0 and heads null. A null source with n of 1 or more
  // succeeds with n null heads.
  lists->count = 0;
  lists->heads = nullptr;
  if (n < 1) return nullptr;
  auto* heads = static_cast<BoundaryRec**>(std::calloc(static_cast<std::size_t>(n), sizeof(void*)));
  if (heads == nullptr) return nullptr;
  lists->heads = heads;
  lists->count = n;
  // Each head is a separate deep copy of the whole chain, so no two threads share segments or
  // islands.
  for (int i = 0; i < n; ++i) {
    if (source == nullptr) continue;
    heads[i] = threadCopyChain(source);
    if (heads[i] == nullptr) {
      bndThreadListsFree(lists);
      return nullptr;
    }
  }
  return lists;
}

void bndThreadListsFree(BndThreadLists* lists) {
  if (lists == nullptr) return;
  for (int i = 0; i < lists->count; ++i) freeCopyChain(lists->heads[i]);
  std::free(lists->heads);
  lists->heads = nullptr;
  lists->count = 0;
}

int lpoOrderBoundaryList(BoundaryRec** head, double x, double y, double z) {
  if (head == nullptr || *head == nullptr) return -1;
  try {
    // Only outers are ordered. Each is followed by the islands it lists that stand in the chain,
    // in its own islands order. Islands no outer lists go last, in chain order. The chain O1, I1,
    // O2, I2, with O2 listing I1, O1 listing I2, and O2 ordered first, becomes O2, I1, O1, I2.
    std::vector<BoundaryRec*> outers;
    std::vector<BoundaryRec*> islands;
    for (BoundaryRec* b = *head; b != nullptr; b = b->next) {
      (b->isOuter ? outers : islands).push_back(b);
    }
    // On every -1 the links are untouched, because they are rewritten only after the whole order
    // is built.
    if (outers.empty()) return -1;
    std::vector<BoundaryRec*> ordered;
    if (optimiseOrder(outers, boundaryEntry, x, y, z, &ordered) < 0) return -1;
    // Each outer boundary is followed by the islands it lists that stand in
    // the chain, so that the chain still owns every record.
    std::vector<BoundaryRec*> chain;
    std::vector<char> placed(islands.size(), 0);
    for (BoundaryRec* outer : ordered) {
      chain.push_back(outer);
      for (const BoundaryIslandNode* n = outer->islands; n != nullptr; n = n->next) {
        for (std::size_t k = 0; k < islands.size(); ++k) {
          // placed keeps an island that two outers list to the first of them.
          if (!placed[k] && islands[k] == n->island) {
            placed[k] = 1;
            chain.push_back(islands[k]);
          }
        }
      }
    }
    for (std::size_t k = 0; k < islands.size(); ++k) {
      if (!placed[k]) chain.push_back(islands[k]);
    }
    for (std::size_t i = 0; i + 1 < chain.size(); ++i) chain[i]->next = chain[i + 1];
    chain.back()->next = nullptr;
    *head = chain.front();
    return 1;
  } catch (const std::bad_alloc&) {
    return -1;
  }
}

int lpoOrderCurveList(CurveRec** head, double x, double y, double z) {
  if (head == nullptr || *head == nullptr) return -1;
  try {
    std::vector<CurveRec*> curves;
    for (CurveRec* c = *head; c != nullptr; c = c->next) curves.push_back(c);
    std::vector<CurveRec*> ordered;
    if (optimiseOrder(curves, curveEntry, x, y, z, &ordered) < 0) return -1;
    // ordered holds every curve, at least one, so back() and front() exist.
    for (std::size_t i = 0; i + 1 < ordered.size(); ++i) ordered[i]->next = ordered[i + 1];
    ordered.back()->next = nullptr;
    *head = ordered.front();
    return 1;
  } catch (const std::bad_alloc&) {
    return -1;
  }
}

void bndSetActivePointQuery(BndActivePointQuery query) { gActivePointQuery.store(query); }

int bndPointInside(const BoundaryRec* boundary, const Vec3d* point) {
  // A null boundary counts every point as inside. The z of the point is not used anywhere.
  if (boundary == nullptr) return 1;
  // The active boundary answers for whatever boundary was passed.
  const Vec2d at{point->x, point->y};
  const int active = bndActivePointInside(&at);
  if (active != -1) return active;
  const BndActivePointQuery query = gActivePointQuery.load(std::memory_order_relaxed);
  if (query != nullptr) {
    const Vec2d p{point->x, point->y};
    // A nonzero answer other than -1 counts as inside.
    const int answer = query(&p);
    if (answer != -1) return answer != 0 ? 1 : 0;
  }
  // Last resort: the boundary's own segments decide by a nonzero winding. An empty boundary gives
  // 0.
  if (boundary->segs == nullptr || boundary->segCount <= 0) return 0;
  const Vec2d p{point->x, point->y};
  return seg2ChainWinding(boundary->segs, boundary->segCount, &p) != 0 ? 1 : 0;
}
