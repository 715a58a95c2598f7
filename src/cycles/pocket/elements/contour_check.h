// Checks and small builders on whole elements that the pocket run uses
// after reading a contour and at the end of a cut: the contour check with
// its repairs, an arc's centre rebuilt from its chord, and the leaving
// element at an element's end.
#pragma once

#include "cycles/pocket/contours/pocket_records.h"

// 1 when the contour is usable: each element ends where the next begins
// (within 100 x pktTolerance), each arc's centre lies at one distance from
// its ends (a difference below 100 x pktTolerance is repaired in place,
// pktFixArcCentre) and the contour is closed.  0 otherwise.
int pktCheckContour(PktElement* elements, int n);

// Rebuilds an arc's centre from its ends, radius and direction: the centre
// lies on the chord's perpendicular through its mid point, to the left of
// the chord for a counter-clockwise arc.  1, or 0 (arc unchanged) for a
// line, a chord shorter than 1e-6 or a radius shorter than half the chord.
int pktArcCentreFromChord(PktElement* arc);

// The leaving element at the end q of element, with t its end tangent and m
// its end normal on side (pktElementNormal), both of the given length:
// kind 1 the line from q to q + m, kind 3 the arc of direction side from q
// to q + m + t about q + m.  It keeps the element's tag.  1, or 0 for
// another kind or an element without a tangent.
int pktLeavingElement(int kind, double length, int side, PktElement* out,
                      const PktElement* element);
