// The leftovers between rings: the material that a ring's tool leaves
// inside it and that neither its inner rings nor the first rings of the
// islands reach (the cut lists, cut_lists.h), cut as further rings.
//
// Lengths in the kernel's working unit.  Cycle thread only.
#pragma once

#include "cycles/pocket/contours/pocket_records.h"

// After a ring step: CUT_SPAN less CUT_BACK and CUT_GKT (with marks on a
// stock level, through the combination steps otherwise).  Every region
// left (its corners rounded by a tenth of the fillet radius when there is
// one) that pktCutRegionUsable accepts becomes a ring of the pool one depth
// below the ring it lies in (its level id), with that ring and the rings
// named by its other tags as children.  CUT_SPAN is emptied.  1 when the
// leftovers were computed, 0 when the lists are not active or nothing was
// to do, -1 on failure (the pool full: kernel code 3020).
int pktCutLeftovers();

// Whether the region G is fit to be cut as a ring for the distance x: it
// crosses no MAIN contour, lies inside the first and inside none of the
// others, and (for x above the tolerance) keeps x plus the contour's
// allowance, and at least a tenth of the tool radius, from every MAIN
// contour; with a stepover ratio below 0.5 it is no longer than 25 tool
// radii.  On a level cut from stock the stock outline (MAIN's first
// contour) is no wall: G may cross it or come near it, but must hold some
// of the stock (cross it or lie inside it).
bool pktCutRegionUsable(const PktElement* g, int n, double x);
