// The stepover sequence of a depth level: each SPAN ring offset by the
// stepover again and again, the island offsets subtracted at every step,
// until nothing remains; then the rings around the island offsets that the
// outer rings never reached.
//
// Every new ring enters the ring pool one depth below the ring it was
// offset from, with that ring and the rings named by its elements' tags as
// its outer neighbours.  Lengths in the kernel's working unit.  Cycle thread
// only.
#pragma once

#include <vector>

#include "cycles/pocket/contours/pocket_records.h"

// Kernel code of an island ring that crosses an input contour.
inline constexpr int kPktCodeIslandRingCrosses = 3119;
// Kernel code of an offset that found no loop while its result was
// doubtful (the general message).
inline constexpr int kPktCodeGeneral = 1;

// Offsets the last SPAN contour by x (to the side of its side byte) until
// SPAN is empty, making every kept loop a ring; with singleStep set returns
// after the first step that gave loops.  At the end empties SPAN and GKT,
// MAIN unless the sequencing is direct, INSEL unless the move output
// collects.  orientation is not used.  1, or -1 on failure.
int pktStepoverRings(double x, int orientation, int singleStep);

// When the outer rings are used up but island offsets remain in GKT: drops
// the merged ones, takes the first that runs the way its side byte says (an
// offset that closed a hole between islands) into SPAN with the other
// islands subtracted, and makes its pieces rings of depth 1 (a piece inside
// an input island is emptied instead; one that crosses an input contour is
// reported with kernel code 3119).  0, or -1 for an empty GKT or a failure.
int pktTakeIslandRing(double x);

// Makes the rings named by the elements' tags outer neighbours of ring: a
// tag of 0 or more names a ring, -2 stands for source (no ring when source
// is negative); rings outside the pool and children already listed are
// passed over.
void pktLinkTaggedRings(int ring, const std::vector<PktElement>& elements, int source);

// Split-path mode, after the first stepover step: the island offsets of
// GKT, merged among themselves, become rings of their own (one depth below
// the island ring each was offset from, that ring and the rings named by
// their tags as outer neighbours, every element tagged with the new ring),
// and GKT is refilled with their offsets by x, each loop with the ring's
// index as its level id.  1, or -1 on failure.
int pktIslandRingPass(double x);
