// Positions on rings and the searches for a link from one ring to a
// neighbouring ring: along the ring, inwards with a bound on the length
// walked, outwards from the elements offset from the target, and outwards
// with a check that the link does not cut across the ring.
//
// Distances are compared with the slack kPktDistanceSlack: d is within the
// limit l when d < l + slack.  Lengths in the kernel's working unit.  Cycle
// thread only.
#pragma once

#include "cycles/pocket/contours/pocket_records.h"
#include "geometry/primitives/vec.h"

// A position on a ring: the element holding the point (from 1); 0 the
// ring's start, -1 its end; -2 marks an unusable candidate.
struct PktRingPos {
  int element;
  Vec2d p;
};

inline constexpr int kPktPosStart = 0;
inline constexpr int kPktPosEnd = -1;
inline constexpr int kPktPosUnusable = -2;

// One visit of a ring: where the tool enters it and where this cut ends
// (equal for a full turn).
struct PktRingVisit {
  int ring;
  PktRingPos entry;
  PktRingPos exit;
};

// The position with 0 replaced by element 1 at its start and -1 by the last
// element at its end.
PktRingPos pktRingPosNormalize(const PktRingPos& pos, const PktElement* ring, int n);
// Whether a comes before b going forward around the ring from ref (ref
// itself counting as the end of the turn); false when they are equal.
bool pktRingPosBefore(const PktRingPos& a, const PktRingPos& b, const PktRingPos& ref,
                      const PktElement* ring, int n);
// Whether a and b are one position.
bool pktRingPosEqual(const PktRingPos& a, const PktRingPos& b, const PktElement* ring, int n);

// A link from ring c (from start) to ring r within limit: the first stretch
// of c, going forward from start and wrapping, that comes within the limit
// of r, then up to 20 more elements of which one at least 10 % nearer
// replaces it; the part of the start element before start last.  leave on
// c, entry on r.  1, or 0 when there is none.
int pktLinkAlongRing(const PktElement* c, int nC, const PktElement* r, int nR,
                     const PktRingPos& start, double limit, PktRingPos* leave, PktRingPos* entry);
// pktLinkAlongRing on c run backwards: the search walks c against its
// direction from start; the leave position is one of c's own.  1 or 0.
int pktLinkAlongReversed(const PktElement* c, int nC, const PktElement* r, int nR,
                         const PktRingPos& start, double limit, PktRingPos* leave,
                         PktRingPos* entry);
// As pktLinkAlongRing towards an inner neighbour k, going on while the
// distance keeps falling by more than the slack; the length walked from
// start must stay within *bound (no link as soon as it does not), which is
// lowered to the length walked to the link.  1 or 0.
int pktLinkInward(const PktElement* c, int nC, const PktElement* k, int nK, const PktRingPos& start,
                  double limit, double* bound, PktRingPos* leave, PktRingPos* entry);
// A link from visit v of ring c to its outer neighbour p (ring index pRing):
// c's elements offset from p, from v's exit backwards, each give a leave
// point at its end; the entry is the first element of p within the limit of
// it.  Without one, pktLinkAlongRing from v's exit.  1 or 0.
int pktLinkOutward(const PktElement* c, int nC, const PktElement* p, int nP, int pRing,
                   const PktRingVisit& v, double limit, PktRingPos* leave, PktRingPos* entry);
// pktLinkOutward with the limit x, then 0.9 x, ... 0.1 x while the link,
// shortened by 10 % at each end, crosses c.  1, or 0 when no clear link is
// found.
int pktLinkOutwardChecked(const PktElement* c, int nC, const PktElement* p, int nP, int pRing,
                          const PktRingVisit& v, double x, PktRingPos* leave, PktRingPos* entry);
// The closest points of rings c and r: the distance, c's point and r's
// position.
double pktRingClosestPoints(const PktElement* c, int nC, const PktElement* r, int nR, Vec2d* onC,
                            PktRingPos* onR);
