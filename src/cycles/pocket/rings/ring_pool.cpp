/*
 * Keeps every ring of a region as a node in one process-wide vector, addressed by index. Each node
 * holds a pool-owned element copy and two neighbour lists threaded through a shared vector of link
 * pairs. pktRingPoolPrepare reserves room for kPktMaxRings nodes and kPktRingLinkPairs pairs, so
 * adds within those limits never move nodes or pairs. pktRingAdd appends nodes, and
 * pktRingAddChild links a child and a parent in one step. The sequencing queries walk the lists by
 * count: pick by depth and state, find the first class-1 child, or find the smallest reachable
 * leaf. pktRingAdd also tracks the ring element nearest to the kernel's start point.
 */
#include "cycles/pocket/rings/ring_pool.h"

#include <memory>
#include <new>

#include "cycles/pocket/elements/contour_distance.h"
#include "cycles/pocket/elements/element_corners.h"
#include "cycles/pocket/offset/offset_state.h"
#include "cycles/pocket/run/kernel_settings.h"
#include "cycles/pocket/run/level_phases.h"
#include "cycles/pocket/run/run_state.h"

namespace {

// One link of a neighbour list. value is a ring number and next is the index of the following
// pair; next is read only for members before the last.
struct LinkPair {
  int value;
  int next;
};

// The whole pool state. rings and pairs are reset by prepare and freed by release, and copies owns
// every PktElementCopy that nodes point at.
struct RingPool {
  std::vector<PktRingNode> rings;
  std::vector<LinkPair> pairs;  // taken from the front, never given back
  std::vector<std::unique_ptr<PktElementCopy>> copies;
  double bestStartDistance = kPktNoStartDistance;
  Vec2d bestStartPoint{0.0, 0.0};
};

// Shared across all calls in this file; nothing here locks it.
RingPool pool;

bool inPool(int ring) { return ring >= 0 && ring < static_cast<int>(pool.rings.size()); }

// Counts only pairs never taken, because a removal does not give its pair back.
int freePairs() { return kPktRingLinkPairs - static_cast<int>(pool.pairs.size()); }

// Pairs an append to a list of count c takes: the second member also moves
// the first out of the head.
int pairsToAppend(int count) { return count == 0 ? 0 : (count == 1 ? 2 : 1); }

// The new pair's next stays 0 until append links a later pair to it. Callers check freePairs
// first, so the push stays within the reserved room.
int takePair(int value) {
  pool.pairs.push_back({value, 0});
  return static_cast<int>(pool.pairs.size()) - 1;
}

// The pair that holds member k (from 0) of a list of two or more.
int pairAt(int head, int k) {
  // Follows next k times from the head pair, so reaching member k costs k steps.
  int p = head;
  for (int i = 0; i < k; ++i) p = pool.pairs[static_cast<std::size_t>(p)].next;
  return p;
}

// In a one-member list the head is the member itself, not a pair index. For a list a, b, c with
// head pair p0, member(head, 3, 2) walks p0 to p1 to p2 and returns c.
int member(int head, int count, int k) {
  if (count == 1) return head;
  return pool.pairs[static_cast<std::size_t>(pairAt(head, k))].value;
}

// Appends value; the caller has checked that the pairs suffice.
void append(int* head, int* count, int value) {
  // Example: appending 5 to an empty list sets head to 5. Appending 7 then moves 5 into a new pair
  // p, makes p the head, takes a pair q for 7 and sets p.next to q.
  if (*count == 0) {
    *head = value;
  } else {
    // This must run before pairAt, which expects the head to be a pair index once there are two or
    // more members.
    if (*count == 1) *head = takePair(*head);
    const int last = pairAt(*head, *count - 1);
    const int p = takePair(value);
    pool.pairs[static_cast<std::size_t>(last)].next = p;
  }
  ++*count;
}

// Each member call walks again from the head, so this check is quadratic in the list length.
bool listed(int head, int count, int value) {
  for (int k = 0; k < count; ++k) {
    if (member(head, count, k) == value) return true;
  }
  return false;
}

// Walks the children depth first and returns the smallest index among rings with no children. seen
// skips any ring already walked, so a shared ring is counted once and a cycle ends. Meeting ring 0
// sets metZero, which stops every level of the walk at once.
int smallestLeaf(int ring, std::vector<char>* seen, bool* metZero) {
  int best = -1;
  const PktRingNode& node = pool.rings[static_cast<std::size_t>(ring)];
  for (int k = 0; k < node.childCount && !*metZero; ++k) {
    const int c = member(node.children, node.childCount, k);
    if (!inPool(c) || (*seen)[static_cast<std::size_t>(c)]) continue;
    (*seen)[static_cast<std::size_t>(c)] = 1;
    if (c == 0) {
      *metZero = true;
      return 0;
    }
    const int leaf = pool.rings[static_cast<std::size_t>(c)].childCount == 0
                         ? c
                         : smallestLeaf(c, seen, metZero);
    if (*metZero) return 0;
    if (leaf >= 0 && (best < 0 || leaf < best)) best = leaf;
  }
  return best;
}

}  // namespace

// Copies are cleared first, which frees the element storage that the old nodes point at, before
// the nodes themselves go.
int pktRingPoolPrepare(int mode) {
  if (mode != 1) return 0;
  try {
    pool.copies.clear();
    pool.rings.clear();
    pool.pairs.clear();
    pool.rings.reserve(kPktMaxRings);
    pool.pairs.reserve(kPktRingLinkPairs);
  } catch (const std::bad_alloc&) {
    return 0;
  }
  // Only the distance is reset; bestStartPoint keeps its old value until a new ring comes nearer
  // than kPktNoStartDistance.
  pool.bestStartDistance = kPktNoStartDistance;
  return 1;
}

// Swapping with empty vectors frees their capacity, which clear alone would keep.
int pktRingPoolRelease() {
  std::vector<PktRingNode>().swap(pool.rings);
  std::vector<LinkPair>().swap(pool.pairs);
  std::vector<std::unique_ptr<PktElementCopy>>().swap(pool.copies);
  return 1;
}

int pktRingCount() { return static_cast<int>(pool.rings.size()); }

PktRingNode* pktRingNode(int ring) {
  return inPool(ring) ? &pool.rings[static_cast<std::size_t>(ring)] : nullptr;
}

// The pointer points into the copy's vector and stays valid until pktRingCopyIn resizes that copy
// or the pool is prepared or released.
PktElement* pktRingElements(int ring) {
  PktRingNode* node = pktRingNode(ring);
  if (node == nullptr || node->elements == nullptr) return nullptr;
  return node->elements->elements.data();
}

int pktRingAdd(const PktElement* elements, int n, const PktContour* header, int source, int depth) {
  // The copy is made only after the count check, so a refused ring leaves no copy behind.
  if (pktRingCount() >= kPktMaxRings) return -1;
  PktElementCopy* copy = pktRingCopyNew(elements, n);
  if (copy == nullptr) return -1;
  PktRingNode node{};
  node.elementCount = n;
  node.elements = copy;
  node.depth = depth;
  // With childCount 0 the children head is not a list member, so it can hold the source ring. The
  // first append overwrites it.
  node.children = source;
  const int orientation = pktContourOrientation(elements, n);
  const bool sideSet = header != nullptr && header->side != 0;
  // A counter-clockwise ring (orientation 1) with the side byte set is class 1, and so is a
  // clockwise one (-1) without it. Every other combination, including a null header with
  // orientation 1, is class 2.
  node.ringClass = ((orientation == 1 && sideSet) || (orientation == -1 && !sideSet)) ? 1 : 2;
  if (pktStockActive != 0) {
    for (int i = 0; i < n; ++i) {
      if (elements[i].tag < 0) node.openEdge = 1;
    }
  }
  pool.rings.push_back(node);
  pktCountRing(n);
  const int ring = pktRingCount() - 1;
  // The comparison is strict, so on equal distances the earlier ring stays the start ring. No ring
  // farther than kPktNoStartDistance can become the start ring.
  if (pktKernelSettings.startGiven != 0 && n > 0) {
    const Vec2d start{pktKernelSettings.startX, pktKernelSettings.startY};
    Vec2d nearest{};
    int index = -1;
    const double d = pktNearestElement(elements, n, &start, &nearest, &index);
    if (d < pool.bestStartDistance) {
      pool.bestStartDistance = d;
      pool.bestStartPoint = nearest;
      pktKernelSettings.startRing = ring;
      // The stored element number counts from 1, while pktNearestElement returns an index from 0.
      pktKernelSettings.startElement = index + 1;
      pktKernelSettings.startRingKnown = 1;
    }
  }
  return ring;
}

int pktRingAddChild(int ring, int child) {
  // Refusing a child that is already a parent of the ring keeps two rings from being each other's
  // children.
  if (!inPool(ring) || child < 0 || child == ring || !inPool(child) ||
      pktRingHasParent(ring, child) != 0) {
    return 0;
  }
  PktRingNode& r = pool.rings[static_cast<std::size_t>(ring)];
  PktRingNode& c = pool.rings[static_cast<std::size_t>(child)];
  // Both lists are checked before either changes, so that a refusal leaves
  // the pool as it was.
  if (pairsToAppend(r.childCount) + pairsToAppend(c.parentCount) > freePairs()) return -1;
  // Only the ring's list and the child's list change here; no other ring's lists are touched.
  append(&r.children, &r.childCount, child);
  append(&c.parents, &c.parentCount, ring);
  return r.childCount;
}

// Only the ring's children change; child still lists the ring among its parents.
int pktRingRemoveChild(int ring, int child) {
  if (!inPool(ring)) return -1;
  PktRingNode& r = pool.rings[static_cast<std::size_t>(ring)];
  if (r.childCount == 0) return 0;
  // With one member the head holds the value itself. On a match only the count drops, and the
  // stale head is later overwritten by the next append.
  if (r.childCount == 1) {
    if (r.children == child) r.childCount = 0;
    return r.childCount;
  }
  int k = 0;
  while (k < r.childCount && member(r.children, r.childCount, k) != child) ++k;
  if (k == r.childCount) return r.childCount;
  // The surviving member goes back inline into the head. Both of its pairs stay taken.
  if (r.childCount == 2) {
    r.children = member(r.children, 2, 1 - k);
    r.childCount = 1;
    return 1;
  }
  // Shifts each later value back one pair. Example: a, b, c, d minus b leaves the pairs holding a,
  // c, d, d with count 3, and the last pair is orphaned.
  int p = pairAt(r.children, k);
  for (int i = k; i + 1 < r.childCount; ++i) {
    const int next = pool.pairs[static_cast<std::size_t>(p)].next;
    pool.pairs[static_cast<std::size_t>(p)].value =
        pool.pairs[static_cast<std::size_t>(next)].value;
    p = next;
  }
  return --r.childCount;
}

// Unlike pktRingAddChild, this neither checks for duplicates nor updates the parent's children
// list.
int pktRingAddParent(int ring, int parent) {
  if (!inPool(ring)) return -1;
  PktRingNode& r = pool.rings[static_cast<std::size_t>(ring)];
  if (pairsToAppend(r.parentCount) > freePairs()) return -1;
  append(&r.parents, &r.parentCount, parent);
  return r.parentCount;
}

int pktRingChild(int ring, int n) {
  if (!inPool(ring)) return -1;
  const PktRingNode& r = pool.rings[static_cast<std::size_t>(ring)];
  if (n < 1 || n > r.childCount) return -1;
  return member(r.children, r.childCount, n - 1);
}

int pktRingParent(int ring, int n) {
  if (!inPool(ring)) return -1;
  const PktRingNode& r = pool.rings[static_cast<std::size_t>(ring)];
  if (n < 1 || n > r.parentCount) return -1;
  return member(r.parents, r.parentCount, n - 1);
}

int pktRingHasChild(int ring, int r) {
  if (!inPool(ring)) return 0;
  const PktRingNode& node = pool.rings[static_cast<std::size_t>(ring)];
  return listed(node.children, node.childCount, r) ? 1 : 0;
}

int pktRingHasParent(int ring, int r) {
  if (!inPool(ring)) return 0;
  const PktRingNode& node = pool.rings[static_cast<std::size_t>(ring)];
  return listed(node.parents, node.parentCount, r) ? 1 : 0;
}

// kPktRingDone is final: once set, later marks are ignored.
void pktRingMark(int ring, int value) {
  if (!inPool(ring)) return;
  PktRingNode& r = pool.rings[static_cast<std::size_t>(ring)];
  if (r.state != kPktRingDone) r.state = static_cast<uint8_t>(value);
}

int pktRingIsMarked(int ring) {
  return inPool(ring) ? pool.rings[static_cast<std::size_t>(ring)].state : 0;
}

// Ties keep the earlier ring because the comparison is strict. While cutting from stock, once the
// current pick has an open edge, rings without one are skipped whatever their depth. Example: with
// best at depth 2 with an open edge, a closed ring at depth 5 does not replace it.
int pktRingPickDeepest() {
  int best = -1;
  for (int i = 0; i < pktRingCount(); ++i) {
    const PktRingNode& r = pool.rings[static_cast<std::size_t>(i)];
    if (r.state != kPktRingOpen) continue;
    if (best < 0) {
      best = i;
      continue;
    }
    const PktRingNode& b = pool.rings[static_cast<std::size_t>(best)];
    if (pktStockActive != 0 && b.openEdge != 0 && r.openEdge == 0) continue;
    if (r.depth > b.depth) best = i;
  }
  return best;
}

int pktRingPickShallowest() {
  int best = -1;
  for (int i = 0; i < pktRingCount(); ++i) {
    const PktRingNode& r = pool.rings[static_cast<std::size_t>(i)];
    if (r.state != kPktRingOpen) continue;
    if (best < 0 || r.depth < pool.rings[static_cast<std::size_t>(best)].depth) best = i;
  }
  return best;
}

// Children are checked in list order, and numbers outside the pool are skipped.
int pktRingFirstClass1Child(int ring) {
  if (!inPool(ring)) return -1;
  const PktRingNode& r = pool.rings[static_cast<std::size_t>(ring)];
  for (int k = 0; k < r.childCount; ++k) {
    const int c = member(r.children, r.childCount, k);
    if (inPool(c) && pool.rings[static_cast<std::size_t>(c)].ringClass == 1) return c;
  }
  return -1;
}

int pktRingSmallestLeaf(int ring) {
  if (!inPool(ring) || pool.rings[static_cast<std::size_t>(ring)].childCount == 0) return -1;
  // A ring reached twice is walked once: the lists may name a ring more than
  // once, and the walk must end even on a cycle of children.
  std::vector<char> seen(pool.rings.size(), 0);
  // Marking the start ring as seen means a cycle back to it ends the walk and the ring can never
  // report itself as a leaf.
  seen[static_cast<std::size_t>(ring)] = 1;
  bool metZero = false;
  const int leaf = smallestLeaf(ring, &seen, &metZero);
  return metZero ? 0 : leaf;
}

Vec2d pktRingStartPoint() { return pool.bestStartPoint; }

// The index < 0 test takes the first element even when its distance is not below
// kPktNoStartDistance. After that only strictly nearer elements replace it.
double pktNearestElement(const PktElement* elements, int n, const Vec2d* point, Vec2d* out,
                         int* index) {
  double best = kPktNoStartDistance;
  *index = -1;
  for (int i = 0; i < n; ++i) {
    Vec2d nearest{};
    const double d = pktPointElementDistance(point, &elements[i], &nearest);
    if (*index < 0 || d < best) {
      best = d;
      *index = i;
      *out = nearest;
    }
  }
  return best;
}

// Each copy sits behind a unique_ptr, so the raw pointer handed out stays valid while the copies
// vector grows.
PktElementCopy* pktRingCopyNew(const PktElement* elements, int n) {
  try {
    auto copy = std::make_unique<PktElementCopy>();
    if (n > 0) copy->elements.assign(elements, elements + n);
    pool.copies.push_back(std::move(copy));
    return pool.copies.back().get();
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

// Copies nothing and returns 1 for n <= 0 when a copy is given.
int pktRingCopyOut(PktElement* elements, int n, const PktElementCopy* copy) {
  if (copy == nullptr || n > static_cast<int>(copy->elements.size())) return 0;
  for (int i = 0; i < n; ++i) elements[i] = copy->elements[static_cast<std::size_t>(i)];
  return 1;
}

// A negative n is taken as 0, which empties the copy.
int pktRingCopyIn(const PktElement* elements, int n, PktElementCopy* copy) {
  if (copy == nullptr) return 0;
  try {
    copy->elements.assign(elements, elements + (n > 0 ? n : 0));
  } catch (const std::bad_alloc&) {
    return 0;
  }
  return 1;
}
