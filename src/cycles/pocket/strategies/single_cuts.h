// Single cuts of the stock-outside-in strategy: where the material left is
// a strip no wider than the tool sweeps in one pass, it is cut by one
// straight line through the strip's middle instead of by rings.  The strip
// is the narrowest one that holds the contour or ring (pktContourStrip);
// the line runs along its base edge, from 1 unit before the strip to 1
// unit beyond it, and with "optimizeSingleCut" it stops the tool radius
// short of its far end.
//
// Lengths in the kernel's working unit; the lines go out through the
// sequencing output hooks.  Cycle thread only.
#pragma once

#include "cycles/pocket/contours/pocket_records.h"
#include "geometry/primitives/vec.h"

// The middle line of the narrowest strip that holds the n elements, when
// that strip is no wider than maxWidth: a to b, along the strip's base edge
// (the elements to its left), both ends 1 unit beyond the strip.  false
// when the strip is wider or has no length.
bool pktSingleCutLine(const PktElement* elements, int n, double maxWidth, Vec2d* a, Vec2d* b);

// Pulls the end b of the line from a back towards a by the tool radius when
// "optimizeSingleCut" is set and the line is longer than that radius.
void pktPullBackCutEnd(const Vec2d& a, Vec2d* b);

// The single cut of one fully open contour (n elements): when its strip is
// no wider than 2 x tool radius x effective diameter ratio x (overlap
// factor + 1), the line through its middle (tag -1, its start through the
// ramp start check) and the end of the level output.  1 when made, 0 when
// the contour is too wide, -1 when the line cannot be written.
int pktSingleCutOfContour(const PktElement* elements, int n);

// The single cut of pool ring c, entered from its outer neighbour t: none
// with 3 rings in the pool when c has no inner neighbours, nor when c's
// strip is wider than 2 x tool radius x effective diameter ratio x overlap
// factor.  The line through c's middle starts at its end within limit of t
// whose nearest element of t is open (tag -1), the start end first; its
// far end, pulled back or not, stops where the line would leave t across
// an element that is not open.  The cut is the approach from that nearest
// point of t to the line's start (after the ramp start check) and the
// line, both with tag -1.  c is then done, and ring 2 too when the pool
// holds exactly 3 rings.  1 when made, 0 when not, -1 when a line cannot
// be written.
int pktSingleCutBetweenRings(int t, int c, double limit);
