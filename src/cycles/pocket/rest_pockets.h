// Rest machining in the level loop: the rings of a larger tool (built here
// from a reference radius, or read from the rest-information file), the rest
// regions they leave at the walls of MAIN, and each region cut as a pocket
// of its own with the smaller tool.  Cycle thread only.
#pragma once

#include <optional>

#include "cycles/pocket/contours/contour_store.h"

// The finishing rings of a tool of the radius about the contours of MAIN,
// built into REST (nothing written to a file).  The kernel's tool radius and
// the rest switches are as before afterwards.  1, or -1 (kernel code 3020).
int pktBuildReferenceRest(double radius);

// Cuts the rest regions of the level in MAIN: the larger tool's rings are
// taken from the list (radius x) or, without a list, read with their radius
// from the rest-information file.  Each region becomes INPUT alone (with the
// input contours inside it as islands), is started 10 % beyond its tool
// circle's centre, away from the chord of the circle's arc, and is cut by
// the INPUT level loop, or with "stepStrategy" "pocket" is appended to
// POCKET as a group of its own (pktCopyToPocket), to be cut with the other
// depth levels of its region; INPUT is restored afterwards.  MAIN and SPAN are
// emptied.  1 when done; 0 when the larger tool is not larger than the
// current one by the rest tolerance (kernel code 3253); -1 on failure
// (3252 for a rest file that cannot be read).
int pktRestPockets(std::optional<PktList> list, double x);
