// Collision tests of the moves that link two cuts in the plane: an arc or a
// line of a link against the INPUT contours of the level, with the tool's
// envelope (the kernel tool radius and each contour's allowance, less a
// small margin so that a move starting on a finished ring does not count).
//
// Lengths in the kernel's working unit; cycle thread only (the tests read
// the process-wide contour store and kernel settings in place).
#pragma once

#include "cycles/pocket/contours/pocket_records.h"
#include "geometry/primitives/vec.h"

// The envelope of a link move is this much narrower than the tool radius
// plus the allowance.
inline constexpr double kPktLinkEnvelopeMargin = 0.01;

// 1 when the tool moving along the arc (centre and radius) may touch an
// INPUT contour: the circle about its centre with the arc's radius plus the
// tool radius plus the contour's allowance less the margin crosses the
// contour.  1 also when the arc's middle lies behind p0 seen along p0 -> p1
// (the link would bulge backwards).  Else 0.
int pktArcHitsInput(const PktElement* arc, const Vec2d* p0, const Vec2d* p1);

// 1 when the line crosses an INPUT contour (its ends on the contour do not
// count), or when the tool moving along it comes nearer to a contour than
// the tool radius plus the contour's allowance less the margin.  Else 0.
int pktSegmentHitsInput(const PktElement* line);
// 1 when any of the n lines hits as pktSegmentHitsInput says, else 0: one
// pass over each contour picks the elements near the lines.  0 after kernel
// code 3020 when memory runs out.
int pktLinesHitInput(const PktElement* lines, int n);

// The smallest distance between the segment and the element (a line or an
// arc); 0 when they cross.  A negative value for another element type.
double pktSegmentElementDistance(const PktElement* segment, const PktElement* e);
