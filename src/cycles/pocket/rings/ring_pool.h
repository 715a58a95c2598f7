// The ring pool: every ring of one pocket region as a node of a directed
// graph, with a kept copy of its elements, its offset depth and two neighbour
// lists.  A ring's children are the rings it was offset from (its outer
// neighbours); adding a child lists the ring as a parent of that child, so a
// ring's parents are the rings offset from it (its inner neighbours).
//
// The neighbour lists share one pool of kPktRingLinkPairs (value, next)
// pairs, taken from the start and never compacted.  A list of one member
// keeps the member itself in its head; from two members on the head is the
// index of the first pair.  Lists are walked by their count.
//
// Threads: process-wide, cycle thread only.  The pool is prepared before a
// region's rings are built and released after they were sequenced; element
// copies live until the next preparation or release.
#pragma once

#include <cstdint>
#include <vector>

#include "cycles/pocket/contours/pocket_records.h"
#include "geometry/primitives/vec.h"

inline constexpr int kPktMaxRings = 4000;
inline constexpr int kPktRingLinkPairs = 2000;
// The best start distance after a preparation.
inline constexpr double kPktNoStartDistance = 100000.0;

// Ring states of pktRingMark (the sequencer's meanings; 1 is final).
inline constexpr int kPktRingOpen = 0;
inline constexpr int kPktRingDone = 1;
inline constexpr int kPktRingStacked = 2;
inline constexpr int kPktRingHeld = 3;

// A kept copy of a ring's elements.
struct PktElementCopy {
  std::vector<PktElement> elements;
};

struct PktRingNode {
  int32_t elementCount;
  PktElementCopy* elements;  // owned by the pool's copy list
  int32_t depth;             // offset depth: 0 for the first rings of a pass
  int32_t children;          // head of the children list (before the first child: the source ring)
  int32_t parents;           // head of the parents list
  int32_t childCount;
  int32_t parentCount;
  uint8_t state;      // kPktRingOpen .. kPktRingHeld
  uint8_t ringClass;  // 1 when the ring runs to the side its header's side byte names, else 2
  uint8_t openEdge;   // while the level is cut from stock: 1 when an element has a negative tag
};

// Prepares the pool (only mode 1 acts; other modes return 0): releases every
// element copy, makes room for kPktMaxRings rings and the link pairs, empties
// it and sets the best start distance to kPktNoStartDistance.  1, or 0 when
// memory runs out.
int pktRingPoolPrepare(int mode);
// Frees the rings, the link pairs and every element copy; 1.
int pktRingPoolRelease();
// The number of rings in the pool.
int pktRingCount();
// The ring's node, or null outside the pool.  Valid until the pool changes.
PktRingNode* pktRingNode(int ring);
// The ring's kept elements (pktRingNode(ring)->elementCount of them), or null
// outside the pool or without a copy.
PktElement* pktRingElements(int ring);

// Adds a ring with a copy of the n elements, the class from their
// orientation and the header's side byte, the open-edge flag while the level
// is cut from stock, depth as given and source in its children head.  While
// a start point is given (pktKernelSettings.startGiven), the ring's element
// nearest to it is found; one nearer than the best so far becomes the start
// ring and element of the kernel settings and marks the start ring as known.
// The ring's index, or -1 when kPktMaxRings rings exist or memory runs out.
int pktRingAdd(const PktElement* elements, int n, const PktContour* header, int source, int depth);

// Lists child among the ring's children and the ring among child's parents.
// 0 when child is negative, the ring itself, outside the pool or already a
// parent of the ring (also for a ring outside the pool); -1 when the link
// pairs run out, the pool then unchanged; else the ring's new child count.
// A child already listed is listed again.
int pktRingAddChild(int ring, int child);
// Removes the first listing of child from the ring's children (the later
// members move up one pair; the last pair stays taken).  The new count; the
// count unchanged when child is not listed; -1 outside the pool.
int pktRingRemoveChild(int ring, int child);
// Appends parent to the ring's parents.  The new count; -1 when the ring is
// outside the pool or the link pairs run out (nothing changed then).
int pktRingAddParent(int ring, int parent);
// The n-th (from 1) child or parent; -1 when n is below 1 or above the count,
// or the ring is outside the pool.
int pktRingChild(int ring, int n);
int pktRingParent(int ring, int n);
// 1 when r is listed, else 0.
int pktRingHasChild(int ring, int r);
int pktRingHasParent(int ring, int r);

// Sets the ring's state unless it is kPktRingDone; nothing outside the pool.
void pktRingMark(int ring, int value);
// The ring's state; 0 outside the pool.
int pktRingIsMarked(int ring);
// Of the open rings, the one of the largest depth (the first on ties).  While
// the level is cut from stock, a choice with the open-edge flag is replaced
// only by a ring that has it too.  -1 when no ring is open.
int pktRingPickDeepest();
// Of the open rings, the one of the smallest depth (the first on ties); -1.
int pktRingPickShallowest();
// The ring's first child of class 1; -1 when none.
int pktRingFirstClass1Child(int ring);
// The smallest ring number among the leaves (rings without children) reached
// through the children, depth first; 0 at once when ring 0 is reached; -1
// when the ring has no children.
int pktRingSmallestLeaf(int ring);

// The point nearest to the start point on the start ring, as found by
// pktRingAdd.
Vec2d pktRingStartPoint();

// The smallest distance from point to one of the n elements (the first on
// ties), the nearest point of that element in out and its index (from 0) in
// index.  kPktNoStartDistance and index -1 for n <= 0.
double pktNearestElement(const PktElement* elements, int n, const Vec2d* point, Vec2d* out,
                         int* index);

// A new element copy of the n elements, kept until the pool is prepared or
// released; null when memory runs out.
PktElementCopy* pktRingCopyNew(const PktElement* elements, int n);
// Copies the copy's first n elements into elements.  1; 0 without a copy or
// when it holds fewer than n.
int pktRingCopyOut(PktElement* elements, int n, const PktElementCopy* copy);
// Makes the copy hold the n elements.  1; 0 without a copy.
int pktRingCopyIn(const PktElement* elements, int n, PktElementCopy* copy);
