// The trochoidal link: the way from one point to another cut in equal steps,
// each step a small loop to the left of the way (out, back beside it, on to
// the next step point) made of two cubic Bezier pieces flattened into lines.
// The loops are narrowed while a line would touch an INPUT contour.
//
// Lengths in the kernel's working unit; cycle thread only.
#pragma once

#include "cycles/pocket/contours/pocket_records.h"
#include "geometry/primitives/vec.h"

// Loops narrower than this are not made.
inline constexpr double kPktTrochoidMinWidth = 0.01;

// The trochoidal link from p0 (leaving along t0) to p1 (arriving along t1)
// in steps loops of width w (fewer than 1 step count as 1), the pieces
// flattened within tolerance, as line elements (tag 0) into out, which holds
// capacity elements.  The width is halved while a line hits the INPUT
// contours (pktSegmentHitsInput).  The number of lines; -1 when the width
// falls to kPktTrochoidMinWidth, a piece cannot be made (directions of
// length 0, memory, a flattened piece longer than its chord plus twice its
// width) or the lines would not fit into out.
int bezierBlendLink(const Vec2d* p0, const Vec2d* t0, const Vec2d* p1, const Vec2d* t1, double w,
                    PktElement* out, int capacity, double tolerance, int steps);
