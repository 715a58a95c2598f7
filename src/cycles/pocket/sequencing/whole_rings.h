// Rings cut whole, each on its own, outside the sequencer's walk: the
// whole pool in pool order (the axis-parallel strategy's lanes and island
// rings), and the two passes by which split-path mode cuts the rings along
// the walls before the rest is sequenced.  Every element goes to the move
// output through the sequencer's hooks (ring_sequence.h).
//
// Cycle thread only.
#pragma once

// Cuts every ring of the pool in pool order, all its elements; from the
// second ring on the tool lifts before a ring whose start lies farther than
// pktTolerance from the end of the ring before it.  1; -1 when an element
// cannot be written (the rest is not cut).
int pktEmitRingsInOrder();

// Split-path mode, first pass: every open ring whose only outer neighbour
// has no outer neighbour itself (the ring just inside a finishing or island
// ring) is cut whole between the labels "full" "start" and "full" "end",
// then marked done.  1; -1 when an element cannot be written.
int pktCutFullRings();
// Split-path mode, second pass: every open ring without outer neighbours
// is cut whole and marked done.  1; -1 when an element cannot be written.
int pktCutOutermostRings();
