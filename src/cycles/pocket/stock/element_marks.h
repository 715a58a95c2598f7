// Bound and free elements of stock-mode rings and contours.  A bound
// element (tag 0 or more) lies on material that the tool follows; a free
// element (tag -1) lies on the stock side, where the tool may move fast.
// The helpers here mark elements, free the stretches of a ring that lie
// outside the stock, and turn, bind and check whole lists of contours.
//
// Lengths in the kernel's working unit.  Cycle thread only.
#pragma once

#include "cycles/pocket/contours/held_contour.h"
#include "cycles/pocket/contours/pocket_records.h"

// Kernel codes of pktContoursWithinFirst.
inline constexpr int kPktCodeNoContours = 3024;
inline constexpr int kPktCodeOutsideFirst = 3042;

// 1 when element e is bound (tag 0 or more).
inline bool pktElementBound(const PktElement& e) { return e.tag >= 0; }

// Marks every element of every contour of list against the first contour
// of list m: an element that does not cross it is bound (tag 0) when its
// mid point lies inside, else free; one crossed once inside its span is
// split there, each half marked so; one crossed twice or more is bound.
// The contours are stored back.  1, or -1 when one cannot be stored.
int pktMarkInsideFirst(PktList list, PktList m);

// Frees the bound arcs of the contour whose two neighbours are free and
// whose chord is shorter than limit.
void pktFreeShortArcs(PktHeldContour* c, double limit);

// 1 when a bound element of the contour crosses a MAIN contour from the
// second on; else 0.
int pktBoundCrossesMain(const PktHeldContour& c);

// Frees the runs of bound elements of pool ring `ring` that lie wholly
// outside the stock: INSEL's first contour offset by tolerance to side,
// the loop of the most elements (the first of equal counts) taken.  A run
// stays bound when it crosses that loop or its first element's mid point
// lies inside it.  The ring's copy and open-edge flag are updated when a
// run changed.  1; 0 when INSEL is empty; -1 when the offset gives no loop
// or the ring is not in the pool.
int pktFreeStartRingOutside(int ring, int side, double tolerance);

// Reverses every contour of the list (order and direction), toggles both
// flag bytes and sets the tag of its bound elements to its position.  0,
// or -1 when a contour cannot be stored back.
int pktReverseContours(PktList list);
// Sets the tag of every element of each contour of the list to the
// contour's position.  0, or -1 when a contour cannot be stored back.
int pktBindContours(PktList list);

// Puts the list's first stock contour (stock flag set) first, for a level
// cut from a stock contour that is not its outermost one: the contour is
// moved to position 0 with its elements reversed (order and direction; the
// header is kept) and pktMultiStock is set.  A stock contour that is
// already first stays as it is.  Every later stock contour is reversed in
// place.  1 when a stock contour was found, 0 when none; -1 when the move
// cannot be stored (the list is then as it was, unless memory ran out
// while the contour was put back).
int pktStockContoursFirst(PktList list);

// 1 when every contour of the list after the first crosses the first or
// lies inside it; 0 after kernel code 3042 when one does not; -1 after
// kernel code 3024 when the list is empty.
int pktContoursWithinFirst(PktList list);

// 1 when every element of pool ring `ring` is free; 0 otherwise, and when
// the ring is not in the pool.
int pktRingAllFree(int ring);
