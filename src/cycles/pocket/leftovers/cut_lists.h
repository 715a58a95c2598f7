// The cut lists of a depth level: for every ring the region the tool sweeps
// going along it (CUT_SPAN: the ring offset by the tool radius inwards) and
// the region its inner rings leave behind them (CUT_BACK: each inner ring
// offset by the tool radius outwards), and the regions the first rings of
// the islands sweep (CUT_GKT).  What CUT_SPAN still holds after CUT_BACK and
// CUT_GKT are taken away is material that no ring reaches: the leftovers
// (leftover_rings.h).
//
// Opening the lists installs the cut hooks of the ring passes
// (rings/cut_hooks.h); closing them takes the hooks out.  Lengths in the
// kernel's working unit.  Cycle thread only.
#pragma once

#include "cycles/pocket/contours/contour_store.h"

// With flag set opens CUT_GKT, CUT_SPAN and CUT_BACK empty, sets the cut
// mode to normal and installs the cut hooks.  0, or -1 when a list cannot be
// opened (the lists then stay closed).  Without flag nothing changes.
int pktCutListsOpen(int flag);
// Frees the three lists and takes the hooks out.
void pktCutListsClose();
// Empties the list while the cut lists are active.
void pktCutListReset(PktList list);

// The regions of ring Q (n elements, header h): Q offset by the effective
// diameter ratio x r, to the side of h's side byte for sign +1 (outer mode,
// as stepover rings) and to the other side for sign -1 (without the narrow
// check, each loop then reversed).  A loop stays when it keeps clear of the
// circle about Q's first point of the offset distance less 0.05 (half the
// distance when that is negative) and starts no nearer to that point.  Each
// takes h with its own orientation byte; outside a stock level its tags
// become h's level id (sign +1) or -1 (sign -1).  Appended to list.  The
// number appended, 0 while the lists are not active, -1 on failure.
int pktCutRegionsOfRing(const PktElement* ring, int n, const PktContour* h, PktList list, double r,
                        int sign);

// The regions of the island rings: every INSEL contour offset by the
// effective diameter ratio x r to the side of its side byte, the loops
// filtered as offset loops, into CUT_GKT with the island's header, their
// own orientation byte and the island's level id as every tag.  Their
// number, 0 while the lists are not active, -1 on failure.
int pktCutGktFromIslands(double r);
