// Runs of bound elements on a ring (tag 0 or more: material the tool
// follows) between free ones (tag -1: over stock), and the positions where
// such runs start and end: where a link over stock leaves one ring and
// enters the next.  Also the reversal of a ring visit.
//
// Positions are ring positions (ring_links.h), normalised first.  The
// searches go from the given element towards the end (or the start) of the
// ring and then wrap round.  Cycle thread only.
#pragma once

#include <vector>

#include "cycles/pocket/contours/pocket_records.h"
#include "cycles/pocket/sequencing/ring_links.h"

// Within this of an element's start a position counts as on it.
inline constexpr double kPktRunStartReach = 0.0001;

// 1 when the position lies on the start point of a bound element whose
// predecessor (cyclically) is free; else 0.
int pktAtBoundRunStart(const PktElement* ring, int n, const PktRingPos& pos);

// The start of the bound run that holds the position, or of the run before
// it when the position lies on a free element: from the position's element
// back to the nearest bound element, then back to the nearest free one; the
// run starts at the element after it, and *out is that element's start
// point.  1, or -1 when the ring has no bound or no
// free element.
int pktBoundRunStart(const PktElement* ring, int n, const PktRingPos& pos, PktRingPos* out);

// The end of the bound run at or after the position: the position itself
// when it is the start of a bound run; else from the position's element
// forward to the next bound element and on to the next free one, whose
// start point *out is.  1, or -1 when the ring has no bound or no free
// element.
int pktBoundRunEnd(const PktElement* ring, int n, const PktRingPos& pos, PktRingPos* out);

// The end point of the nearest bound element before the position's element
// (the last element's when the position is on the first).  1, or -1 when
// the ring has no bound element.
int pktPrevBoundRunEnd(const PktElement* ring, int n, const PktRingPos& pos, PktRingPos* out);

// The visit of a ring run the other way: both positions of `visit`
// normalised, the n elements copied reversed (order and direction) into
// out, and the visit on the reversed elements in *reversed (element k
// becomes n - k + 1, entry and exit keep their points).  Returns n.
int pktReverseVisit(const PktRingVisit& visit, const PktElement* ring, int n,
                    PktRingVisit* reversed, std::vector<PktElement>* out);
