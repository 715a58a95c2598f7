// Rounded corners of rings: fillet arcs put directly into the corners, the
// rounding by an offset out and back (an opening or closing of the
// contour), and the fillets taken from such an offset pair.
//
// Radii and distances are in the kernel's working unit.  Cycle thread only:
// the offsets share the work areas of the contour offset.
#pragma once

#include <vector>

#include "cycles/pocket/contours/held_contour.h"
#include "cycles/pocket/contours/pocket_records.h"

// The smallest fillet radius tried; smaller radii leave a contour as it is.
inline constexpr double kPktMinFilletRadius = 0.01;
// The fillet reach at the start of every cycle run.
inline constexpr double kPktFilletReachStart = 0.1;

// The fillet reach: how near to a corner the fillets by offsets look.  It
// shrinks to half the smallest radius asked for and starts again at
// kPktFilletReachStart with every run of the cycle.
double pktFilletReach();
void pktResetFilletReach();

// The limit radius of the corner from prev's end into next's start for the
// tool radius R and the stepover s: with u the unit direction at prev's end
// and v the reversed unit direction at next's start, a corner with
// u . v >= 0.5 and u x v >= 0 is sharp, theta = acos(u . v), and the limit is
// (s - R + tan(theta / 2) R) / (1 - tan(theta / 2)), halved when
// theta < 0.5.  +infinity when the corner is not sharp (or has no
// direction).
double pktCornerLimit(const PktElement* prev, const PktElement* next, double R, double s);

// 1 when some convex corner of the closed contour (its turn equal to the
// contour's orientation) has a limit radius below x - pktTolerance.
int pktCornerNeedsSmaller(const PktElement* c, int n, double R, double x, double s);

// Puts a fillet arc into every convex corner of the closed contour: radius
// x, or the corner's limit radius (tool radius and stepover of the kernel
// settings) when that is smaller, halved up to five times (not below
// kPktMinFilletRadius) while it does not fit.  The arcs take the first
// non-negative tag of the contour (-1 when none).  The new count in out
// (room for capacity elements), or -1 when the result would pass 49999
// elements or capacity.
int pktInsertFillets(const PktElement* c, int n, double x, PktElement* out, int capacity);

// Rounds the corners by an offset by x and back: to the outside first for
// inner 0 (rounding the corners that turn against the contour's
// orientation), to the inside first for inner 1 (those that turn with it).
// The new count in out; -2 when an offset gives no loop or fails, -3 when
// one gives two or more loops, -1 when the loop does not fit into capacity.
int pktRoundByOpening(const PktElement* c, int n, double x, PktElement* out, int capacity,
                      int inner);

// The corner rounding of a ring with radius x into out: the contour as it is
// below kPktMinFilletRadius; direct fillets where a convex corner needs a
// smaller radius than x (for inner 0 or while the level is cut from stock);
// else the rounding by an offset pair (tried again with x / 2 when the way
// back gives no single loop), whose result must keep every start point of
// the contour within 3 x; direct fillets when it fails.  The result is
// cleaned.  The new count, or -1 on failure.
int pktRoundCorners(const PktElement* c, int n, double x, PktElement* out, int capacity, int inner);

// Fillets taken from an offset pair: the contour is offset by x (to the
// outside first for flag 1, to the inside first for flag 0) and each loop
// back; where a loop leaves a corner of the contour by more than the fillet
// reach and its nearest element there is an arc of radius x whose ends lie
// within the reach of the contour, that arc is put into the contour between
// the elements it touches.  The result is cleaned.  The new count in out;
// the contour as it is below kPktMinFilletRadius; -2 when the first offset
// gives no loop; -1 when the result does not fit or memory runs out.
int pktFilletByOffsets(const PktElement* c, int n, double x, PktElement* out, int capacity,
                       int flag);

// What a rounding of the closed contour sharp (n elements) into rounded (m
// elements, the same direction) gave up: for every run of rounded elements
// that leaves sharp (by more than kPktCornerPieceTol), the closed piece
// from where the run leaves sharp along sharp to where it comes back, then
// back along the run.  A tool going round the pieces reaches what the sharp
// contour's tool reached and the rounded one's does not, and keeps to the
// sharp contour's side.  The elements keep their tags.  None when no
// element of rounded lies on sharp.
inline constexpr double kPktCornerPieceTol = 0.001;
std::vector<std::vector<PktElement>> pktRoundedCornerPieces(const PktElement* sharp, int n,
                                                            const PktElement* rounded, int m);

// The corner rounding of a ring held out of its list, in place (its arcs of
// a quarter circle or more first split at their middle when asked).  A
// rounding that fails leaves the ring as it was.
void pktRoundHeldCorners(PktHeldContour* c, double x, int inner, bool splitArcs);
