// The cut lists between rings as the ring passes see them: the state of the
// lists for the level being cut, and the operations that fill them and turn
// what the rings leave uncut into further rings.
//
// The operations live above the ring passes (cycles/pocket/leftovers); they
// install themselves in pktCutHooks when the lists of a level are opened
// and take themselves out when the lists are closed, so a null hook means
// the lists are not active.  Cycle thread only.
#pragma once

#include "cycles/pocket/contours/held_contour.h"
#include "cycles/pocket/contours/pocket_records.h"

// What the leftover search does at its next call.
inline constexpr int kPktCutModeNormal = 0;
inline constexpr int kPktCutModeNoOffset = 1;  // after a step that made no ring
inline constexpr int kPktCutModeEnd = 2;       // at the end of the stepover sequence

struct PktCutState {
  int active;             // the lists are open for the level
  int cutMode;            // kPktCutModeNormal .. kPktCutModeEnd
  double effectiveRatio;  // effective cutting diameter / tool diameter (1 unless the
                          // tool type is considered)
};

// Load values: not active, normal mode, ratio 1.
extern PktCutState pktCutState;

struct PktCutHooks {
  // Appends to list the regions of the ring (n elements, header h) offset by
  // r to the side of h's side byte for sign +1, to the other side for -1.
  // The number appended, -1 on failure.
  int (*regionsOfRing)(const PktElement* ring, int n, const PktContour* h, PktList list, double r,
                       int sign);
  // The regions that the first rings of the islands (INSEL) sweep, into
  // CUT_GKT.  Their number, -1 on failure.
  int (*gktFromIslands)(double r);
  // The leftovers between the last ring and its inner rings as rings of the
  // pool.  1 when computed, 0 when nothing was to do, -1 on failure.
  int (*leftovers)();
};

// All null while the lists are not active.
extern PktCutHooks pktCutHooks;

// Sets the mode of the leftover search.
void pktSetCutMode(int mode);

// The regions of a ring held out of its list that its tool sweeps (sign +1)
// or leaves behind it (sign -1), with the tool radius r, appended to the
// cut list while the cut lists are active.  The number appended (0 while
// the lists are not active or for an empty ring), -1 on failure.
int pktCutRegionsOfHeld(const PktHeldContour& c, PktList list, double r, int sign);

// The leftovers of the last ring step as rings of the pool while the cut
// lists are active; a search that computed leftovers reports kernel code
// 3298 (silent).  1 when computed, 0 while the lists are not active or when
// nothing was to do, -1 on failure.
int pktCutLeftoversOfStep();
