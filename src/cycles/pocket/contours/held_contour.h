// A contour taken out of a store list with its own copy of the elements, for
// the passes that read a contour, change it and put it back while the list
// itself changes.
//
// Cycle thread only.
#pragma once

#include <vector>

#include "cycles/pocket/contours/contour_store.h"

// A contour's header and a copy of its elements (the header's element
// pointer and count are not used; the vector holds the elements).
struct PktHeldContour {
  PktContour header{};
  std::vector<PktElement> elements;
  int count() const { return static_cast<int>(elements.size()); }
};

// Copies the contour at the position (-1 the last) of the list.  False when
// the position or the name names none.
bool pktHoldContour(PktList list, int position, PktHeldContour* out);
// Inserts the held contour at the position (-1 appends).  1, or 0 as
// pktListInsert.
int pktInsertHeld(PktList list, const PktHeldContour& contour, int position);
// Overwrites the contour at the position with the held one.  1 or 0 as
// pktListReplace.
int pktReplaceHeld(PktList list, const PktHeldContour& contour, int position);
