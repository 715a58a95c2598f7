// The stock-outside-in and open-pocket strategies: a level whose contours
// have open edges (elements with a negative tag, where the material ends)
// is entered from outside instead of plunged into.  Every ring with open
// edges is entered along a straight approach line from its open edge to
// the ring inside it, and the rings are then cut outside in.  The open
// pocket first grows its outline by the tool radius + "overlap" and turns
// its walled stretches into open contours of their own.  A level without
// open edges is cut by the contour-parallel strategy.
//
// Lengths in the kernel's working unit; the rings live in the ring pool,
// the moves go out through the sequencing and level output hooks.  Cycle
// thread only.
#pragma once

#include "cycles/pocket/contours/pocket_records.h"
#include "geometry/primitives/vec.h"

// The stock-outside-in strategy on MAIN.  The result of the last
// sequencing run, 1 for a single cut, -1 after kernel code 3020 (out of
// memory) or when a ring pass fails (pktRingsFailed); the
// contour-parallel driver's result when MAIN has no open edge (1 after
// kernel code 3213 with "noPlunge").  An outline open on some of its
// sides is cut by the open-pocket strategy: the material ends there, so
// the rings run past those sides and are entered from beyond them.  No
// single cut is made from the open pocket's grown outline, which no tool
// runs along.
int pktStockOutsideIn();
// The open-pocket strategy on MAIN: without open edges as the
// contour-parallel strategy on the contours turned back; with open edges
// the stock-outside-in strategy in open-pocket mode on the prepared
// contours (pktOpenPocketPrepare with the tool radius + "overlap"), whose
// walled stretches keep the rings the tool radius + allowance off the
// walls.  The overlap is held below that width (less a tenth of the
// radius): a first ring beyond it would pass the walls' keep-out by; and it
// is at least a hundredth of the radius, so that the first ring is no
// offset back onto the outline itself.  The strategy's result; -1 after
// kernel code 3031 when the outline's offset fails (3020 when a list has
// no room for the prepared contours), or at once after 3029 when a wall
// run that does not close would be offset as a band of more than
// kPktMaxElements elements (twice the run's).
int pktOpenPocket();
// Replaces MAIN by the first contour's offset outwards by d and, for every
// contour with open edges, each of its stretches of wall elements as an
// open contour; contours without open edges are kept; every contour takes
// the first one's allowance.  The outline is offset as an outer contour,
// whatever mode an earlier offset left.  0, or -1 when the offset fails
// (no code sent) or after kernel code 3020 when a list has no room.
int pktOpenPocketPrepare(double d);

// Rotates the pool ring to start at point p on its element k (from 0): the
// elements k to the last, k starting at p, then the first to k, k ending at
// p (one element more; none more when p is an end of k).  1; 0 for a ring
// or element outside the pool.
int pktRingStartAt(int ring, int k, const Vec2d& p);

// The entry from outer ring t into ring c: of t's open elements (a first
// pass without those marked kPktTagOpenBnd) the longest whose mid point m
// lies within limit of c, the approach from m to the nearest point of c
// (failing that, from the element's closest approach to c); with the
// crossing test an approach that crosses a wall element of the input
// contours is refused.  The element of c that the approach reaches (from
// 0) with *outer and *inner the approach's ends, or -1.
int pktFindEntry(int t, int c, double limit, bool crossingTest, Vec2d* outer, Vec2d* inner);
