// Corner moves: where a ring turns sharply with the pocket's orientation
// and the stepover is large, the corner between the ring and the ring it
// was offset from stays uncut; a short move out into that corner and back
// clears it.
//
// Lengths in the kernel's working unit.  Process-wide settings, cycle
// thread only.
#pragma once

#include <vector>

#include "cycles/pocket/contours/pocket_records.h"

// "edgeMovement" values: off, on, and forced whatever the stepover.
inline constexpr int kPktEdgeMovementOff = 0;
inline constexpr int kPktEdgeMovementOn = 1;
inline constexpr int kPktEdgeMovementForce = 2;

// The tool radius r, the stepover s, the orientation o (+1 or -1) and the
// "edgeMovement" setting of the level: corner moves are made when the
// setting is on and s >= r + pktTolerance, or when it is forced.
void pktSetCornerSettings(double toolRadius, double stepover, int orientation, int edgeMovement);

// Inserts the corner moves into the ring's elements before it enters the
// pool: at each corner c (the start of an element E) that turns with the
// orientation, t1 and t2 the unit tangents before and after it, v = t1 - t2
// normalised and g = |v x t1|, when 2r + pktTolerance <= s / g, a line from
// c to c + u v, u = min(s, pktTolerance + s / g - 2r) (cut back to where it
// first crosses the outer ring), and back, both with E's tag.  The outer
// ring is the pool ring the elements were offset from (none: no cut back).
// The new element count (unchanged when the moves are off).
int pktAddCornerMoves(int outerRing, std::vector<PktElement>* elements);
