// Keeping the axis-parallel rings clear of the walls.  The strategy offsets
// every contour of a level on its own, so the ring around an island near a
// wall (or near another island), and its offset by a stepover, can run
// where the tool would cut into that wall; the outer wall ring can run
// across an island the same way.  The rings are cut back to the region the
// tool centre may reach: inside the outer contour's tool-centre offset and
// outside every island's.
#pragma once

#include <vector>

#include "cycles/pocket/contours/held_contour.h"

// Cuts every ring of the pool back to the region of the tool-centre
// contours (the first one the outer contour, the others islands; contours
// with open edges bound nothing).  The pool is rebuilt in its order, a ring
// split into its pieces, only when a ring leaves the region; the rings made
// anew take the header.  1, or -1 after a kernel code (3020 out of memory,
// 3030 too many crossings).
int pktAxisKeepClear(const std::vector<PktHeldContour>& centres, const PktContour& header);
