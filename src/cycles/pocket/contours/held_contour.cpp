/*
 * Moves contours between PktHeldContour and the store. Holding reads the header and copies the
 * entry's elements into the vector. Writing back builds a header whose count is the vector's size
 * and lets pktListInsert or pktListReplace copy the elements again. The held copy shares no memory
 * with the store, so it stays valid while the list is reordered or its entry freed.
 */
#include "cycles/pocket/contours/held_contour.h"

#include "cycles/pocket/contours/contour_store.h"

namespace {

PktContour headerOf(const PktHeldContour& contour) {
  PktContour h = contour.header;
  h.elementCount = contour.count();
  h.elements = nullptr;
  return h;
}

}  // namespace

bool pktHoldContour(PktList list, int position, PktHeldContour* out) {
  PktContour h{};
  if (pktListGetHeader(list, &h, position) < 0) return false;
  out->header = h;
  out->header.elements = nullptr;
  if (h.elementCount > 0) {
    out->elements.assign(h.elements, h.elements + h.elementCount);
  } else {
    out->elements.clear();
  }
  return true;
}

int pktInsertHeld(PktList list, const PktHeldContour& contour, int position) {
  const PktContour h = headerOf(contour);
  return pktListInsert(list, contour.elements.data(), &h, position);
}

int pktReplaceHeld(PktList list, const PktHeldContour& contour, int position) {
  const PktContour h = headerOf(contour);
  return pktListReplace(list, contour.elements.data(), &h, position);
}
