// Small repairs of pocket contours: reversal, arc centre repair and the
// removal of tiny elements and sharp short corners.  These
// change the elements given.  Cycle thread only.
#pragma once

#include "cycles/pocket/contours/pocket_records.h"
#include "geometry/primitives/vec.h"

// Arcs above this radius are flattened by pktFlattenHugeArcs.
inline constexpr double kPktHugeArcRadius = 9999.9;
// Contours with fewer elements are left alone by pktSimplifyContour.
inline constexpr int kPktSimplifyMinElements = 40;

// Reverses the order of the elements and each element.
void pktReverseContour(PktElement* elements, int n);
// Repairs the centre of an arc from its ends and radius (see the source);
// an arc whose centre would move by more than 0.9 x radius becomes a line.
void pktFixArcCentre(PktElement* arc);
// Whether moving the start (kind 1) or end of the arc to p and repairing its
// centre would flip it: 1 when the chord is shorter than 1e-6 before or after
// the move or the direction reversed, else 0.  arc itself is not changed.
int pktEndMoveFlipsArc(const PktElement* arc, const Vec2d* p, int kind);
// Arcs above 9999.9 in radius among the first n - 1 elements become lines
// with the same ends; 1 when one changed.
int pktFlattenHugeArcs(PktElement* elements, int n);
// Removes elements not longer than length between their neighbours, moving
// the neighbours' ends to the removed element's mid point; the new count.
int pktRemoveShortElements(PktElement* elements, int n, double length);
// Removes short lines where the contour turns back sharply on both sides;
// the new count.
int pktRemoveShortLineCorners(PktElement* elements, int n, double length);
// For 40 or more elements: flattens huge arcs and removes short elements until
// the count no longer falls; 1 when it fell (n updated), else 0.
int pktSimplifyContour(PktElement* elements, int* n, double length);

namespace pkt_detail {
// The rules the two removals go by, for the element e of length eLength
// between p and s: whether it goes, and the point its neighbours' ends then
// move to (exposed for tests).
bool shortElementGoes(PktElement* p, PktElement* e, PktElement* s, double eLength, double length,
                      Vec2d* point);
bool shortCornerGoes(PktElement* p, PktElement* e, PktElement* s, double eLength, double length,
                     Vec2d* point);
}  // namespace pkt_detail
