// The rings of a depth level cut from a stock contour inwards when MAIN
// holds more than one contour: MAIN's first contour is the stock outline,
// the others are the part contours the tool goes around.  The stock
// outline, offset outwards by the tool radius and its allowance, is the
// stock region (INSEL); the part contours offset by the tool radius are the
// first rings, and each further pass offsets the rings of the pass before
// by the stepover and clips them against the stock region, until nothing
// of them is left in it.
//
// Each pass merges the offsets that overlap and adds every ring it keeps to
// the ring pool, the pass number as its depth; from the second pass on the
// rings named by a ring's bound elements become its children.  While the
// cut lists of the level are active (rings/cut_hooks.h), every pass from
// the second on also finds what its rings and the rings before leave
// uncut between them and adds it to the pool as leftover rings.  The
// passes work on the store lists MAIN, INSEL, SPAN and GKT, and CUT_SPAN
// and CUT_BACK.
//
// Lengths in the kernel's working unit.  Cycle thread only.
#pragma once

// Passes beyond which the stepovers stop (kernel code 3020): the ring pool
// refuses a ring before, as every pass that leaves a ring adds one.
inline constexpr int kPktMaxStockPasses = 4000;

// The stock region and the part contours of a level: empties SPAN, INSEL
// and GKT, offsets MAIN's first contour by d + its allowance to side -s into
// INSEL (each loop with the outline's header, level id 0) and reduces it
// (tolerance 0.02 d), copies MAIN's further contours to SPAN (level id
// lowered by one; with rapid stock movement, free elements farther than 0.1
// from the stock outline bound to the contour's position).  1, or -1 when
// the offset or the store fails.
int pktStockFirstOffset(double d, int s);

// One pass over the SPAN contours (see the file comment): each offset by x
// (with its own contour's allowance when addAllowance is set) to the side of
// its side byte, the overlapping offsets merged, clipped to the stock region
// from pass 1 on, those whose bound elements cross a part contour dropped
// (when x is above 0.02 R + 0.1), corners rounded with a fillet radius, the
// short bound arcs between free elements freed, and the rest made rings of
// depth `pass`.  From pass 1 on, with the cut lists active, each contour's
// swept region (CUT_SPAN) is taken before its offset and each new ring's
// region behind it (CUT_BACK) after it joins the pool, and the leftovers
// between them become rings (kernel code 3298, silent, when computed); a
// region that cannot be made leaves the pass without a leftover search.
// 1; -1 when an offset, the store, the pool or the leftover search fails
// or there is no stock region; a negative result of a clip.
int pktStockRingPass(double x, int addAllowance, int pass);

// The first rings: the rest-information file started with r, then
// pktStockRingPass with the tool radius r, the allowances and pass 0 (every
// kept ring of a pass is written to the file).  s is not used (each contour
// is offset to its own side).  -1 also when the file cannot be written.
int pktStockFirstRings(double r, int s);

// The stepover rings: pktStockRingPass with x and passes 1, 2, ... while
// SPAN holds contours, at most kPktMaxStockPasses; then SPAN and GKT are
// emptied (INSEL keeps the stock region for the start ring).  1; the
// negative result of a pass; -1 after kernel code 3020 past the pass limit.
int pktStockStepovers(double x, int s);
