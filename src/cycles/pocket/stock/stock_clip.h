// Clipping a ring against the stock region: the ring's pieces that lie in
// the region, joined by the stretches of the region's border between them.
// The ring's own pieces keep their tags; the inserted stretches are free
// (tag -1), where the tool moves over stock edges in the air.
//
// Lengths in the kernel's working unit.  Cycle thread only.
#pragma once

#include <vector>

#include "cycles/pocket/contours/pocket_records.h"

// Crossings of a ring with the region above which the clip fails (kernel
// code 3030).
inline constexpr int kPktMaxClipCrossings = 5000;
// How much a retry grows the region, and how many clips a retry makes.
inline constexpr double kPktRegionGrowth = 0.1;
inline constexpr int kPktClipAttempts = 10;

// Set by a clip whose ring met the region in exactly one point and left no
// piece in it: the region should grow a little and the clip be made again.
// Cleared at the start of every clip.
extern int pktEnlargeStock;

// Clips ring a (na elements, closed) against region b (nb elements,
// closed) into out.  Without a crossing the ring stays whole, unless the
// region lies inside it (with pktMultiStock: unless the ring lies inside
// the region), clear of it by more than the tolerance: then nothing
// remains.  With crossings, the pieces of a between consecutive crossings
// that lie in the region are kept (with pktMultiStock: those outside it),
// and after each piece follows the stretch of b from the piece's end to the
// nearest start of a kept piece along b, running the way that keeps the
// region on the ring's side (with pktMultiStock: off it).  Where the ring's
// part in the region falls apart (the ring reaches past a narrow inlet of
// the region), out holds the loop of the first kept piece and others, when
// given, the loops of the other parts.  The element count of out; 0 when
// nothing remains (pktEnlargeStock set when the ring met the region in one
// point only); -1 after kernel code 3030 (too many crossings), 3029 (more
// than kPktMaxElements elements) or 3020 (no memory); -2 when a crossing
// names no element of the region.
int pktClipToRegion(const PktElement* a, int na, const PktElement* b, int nb,
                    std::vector<PktElement>* out,
                    std::vector<std::vector<PktElement>>* others = nullptr);

// pktClipToRegion, made again up to kPktClipAttempts times in all while
// its result is negative or pktEnlargeStock is set, each time with the
// region grown outwards by kPktRegionGrowth.  The grown region is left in
// region.  The last clip's result; -1 when a growth does not give exactly
// one loop.
int pktClipToRegionRetry(const PktElement* a, int na, std::vector<PktElement>* region,
                         std::vector<PktElement>* out,
                         std::vector<std::vector<PktElement>>* others = nullptr);
