/*
 * Marks stock-mode elements bound or free and reshapes whole lists of contours for stock cutting.
 * The list helpers take each contour as a held copy with pktHoldContour, change its elements, tags
 * or header bytes, and store it back with pktReplaceHeld. They stop with -1 when a store fails,
 * and they skip a contour that cannot be held. The inside tests rest on the winding number of an
 * element's mid point and on crossing counts from pktFindCrossings. The ring helpers work instead
 * on a pool ring's elements and write changes back with pktRingCopyIn.
 */
#include "cycles/pocket/stock/element_marks.h"

#include <cstddef>
#include <vector>

#include "cycles/pocket/contours/contour_store.h"
#include "cycles/pocket/elements/contour_crossings.h"
#include "cycles/pocket/elements/element_corners.h"
#include "cycles/pocket/elements/element_geometry.h"
#include "cycles/pocket/elements/element_intersect.h"
#include "cycles/pocket/elements/element_repair.h"
#include "cycles/pocket/offset/contour_clean.h"
#include "cycles/pocket/offset/offset_state.h"
#include "cycles/pocket/rings/ring_lists.h"
#include "cycles/pocket/rings/ring_pool.h"
#include "cycles/pocket/run/kernel_errors.h"
#include "cycles/pocket/run/kernel_settings.h"
#include "cycles/pocket/run/run_state.h"

namespace {

// The number of crossings of the chain with the contour, counted up to
// `upTo` (a larger number gives upTo); the first crossing's point in at.
int countCrossings(const PktElement* a, int na, const PktElement* b, int nb, int upTo,
                   Vec2d* at = nullptr) {
  // The buffer holds only upTo crossings, so an overflow reports upTo rather than the true count;
  // every caller passes 1 or 2.
  std::vector<PktCrossing> c(static_cast<std::size_t>(upTo));
  const int n = pktFindCrossings(a, na, b, nb, c.data(), upTo);
  if (n == kPktCrossingsOverflow) return upTo;
  // Any count below 1, failures included, reads as no crossing.
  if (n <= 0) return 0;
  if (at != nullptr) *at = Vec2d{c[0].x, c[0].y};
  return n;
}

// Any nonzero winding number counts as inside, whichever way the contour turns.
bool midInside(const PktElement& e, const PktElement* c, int n) {
  Vec2d mid{};
  pktElementPoint(&e, &mid, kPktMid);
  return pktWindingNumber(c, n, &mid) != 0;
}

int markInside(const PktElement& e, const PktElement* c, int n) {
  return midInside(e, c, n) ? kPktTagWall : kPktTagOpen;
}

}  // namespace

// When m has no first contour nothing is marked and 1 is returned.
int pktMarkInsideFirst(PktList list, PktList m) {
  PktHeldContour first;
  if (!pktHoldContour(m, 0, &first)) return 1;
  const PktElement* f = first.elements.data();
  const int nf = first.count();
  for (int i = 0; i < pktListCount(list); ++i) {
    PktHeldContour c;
    if (!pktHoldContour(list, i, &c)) continue;
    std::vector<PktElement> marked;
    // The reserve is only a hint: each split adds one element, and more than eight splits just
    // grow the vector.
    marked.reserve(c.elements.size() + 8);
    for (const PktElement& e : c.elements) {
      Vec2d at{};
      // Asking for at most two crossings is enough to tell none, one and several apart; at
      // receives the single crossing's point.
      const int k = countCrossings(&e, 1, f, nf, 2, &at);
      const Vec2d s = pktStartOf(&e);
      const Vec2d t = pktEndOf(&e);
      // A single crossing at an end point is not a split; such an element is marked whole by its
      // mid point below.
      if (k == 1 && !pktPointsEqual(&at, &s) && !pktPointsEqual(&at, &t)) {
        PktElement head = e;
        PktElement tail = e;
        // head keeps the start and ends at the crossing, and tail starts there and keeps the end;
        // for example, a line (0,0)-(10,0) crossed at (4,0) gives (0,0)-(4,0) and (4,0)-(10,0).
        pktSetElementEnd(&head, &at, kPktEnd);
        pktSetElementEnd(&tail, &at, kPktStart);
        head.tag = markInside(head, f, nf);
        tail.tag = markInside(tail, f, nf);
        marked.push_back(head);
        marked.push_back(tail);
        continue;
      }
      PktElement out = e;
      // Two or more crossings make the element bound without a mid point test.
      out.tag = k >= 2 ? kPktTagWall : markInside(e, f, nf);
      marked.push_back(out);
    }
    // The stored contour grows by one element for each split.
    c.elements = std::move(marked);
    if (pktReplaceHeld(list, c, i) == 0) return -1;
  }
  return 1;
}

void pktFreeShortArcs(PktHeldContour* c, double limit) {
  const int n = c->count();
  // With fewer than three elements an arc's two neighbours would not be distinct elements.
  if (n < 3) return;
  std::vector<PktElement>& e = c->elements;
  // Tags change in place, so an arc freed here is already a free neighbour when the next arc is
  // tested; only the last arc sees element 0 as it was before the walk.
  for (int i = 0; i < n; ++i) {
    PktElement& arc = e[static_cast<std::size_t>(i)];
    if (!pktIsArc(&arc) || !pktElementBound(arc)) continue;
    const PktElement& prev = e[static_cast<std::size_t>((i + n - 1) % n)];
    const PktElement& next = e[static_cast<std::size_t>((i + 1) % n)];
    if (pktElementBound(prev) || pktElementBound(next)) continue;
    const Vec2d s = pktStartOf(&arc);
    const Vec2d t = pktEndOf(&arc);
    // The chord from start to end is measured, not the arc's length, so a nearly full circle whose
    // ends are close is freed too.
    if (pktPointDistance(&s, &t) < limit) arc.tag = kPktTagOpen;
  }
}

int pktBoundCrossesMain(const PktHeldContour& c) {
  const int n = pktListCount(PktList::Main);
  // Starts at the second MAIN contour and returns at the first bound element that crosses any of
  // them.
  for (int j = 1; j < n; ++j) {
    PktHeldContour m;
    if (!pktHoldContour(PktList::Main, j, &m)) continue;
    for (const PktElement& e : c.elements) {
      if (pktElementBound(e) && countCrossings(&e, 1, m.elements.data(), m.count(), 1) > 0) {
        return 1;
      }
    }
  }
  return 0;
}

int pktFreeStartRingOutside(int ring, int side, double tolerance) {
  PktHeldContour region;
  if (!pktHoldContour(PktList::Insel, 0, &region)) return 0;
  PktRingNode* node = pktRingNode(ring);
  PktElement* r = pktRingElements(ring);
  if (node == nullptr || r == nullptr) return -1;
  PktOffsetState& st = pktOffsetState;
  // The shared offset state's outerMode is cleared before offsetting and stays cleared after
  // return.
  st.outerMode = 0;
  PktOffsetLoops loops;
  if (loops.offset(region.elements.data(), region.count(), side, tolerance) <= 0) return -1;
  int widest = 0;
  // Strict > keeps the first loop on a tie; size counts elements, not area.
  for (int l = 1; l < loops.count(); ++l) {
    if (loops.size(l) > loops.size(widest)) widest = l;
  }
  const PktElement* edge = loops.loop(widest);
  const int nEdge = loops.size(widest);

  const int n = node->elementCount;
  // The work is done on a copy, and the pool ring changes only when a run was freed.
  std::vector<PktElement> e(r, r + n);
  // The runs start after a free element; a ring bound all round is one run
  // from its first element.
  int first = 0;
  // For example, tags bound, free, bound, bound (n=4) give first = 2: the walk takes 2, 3, 0 as
  // one run, then the free element 1.
  for (int i = 0; i < n; ++i) {
    if (!pktElementBound(e[static_cast<std::size_t>(i)])) {
      first = (i + 1) % n;
      break;
    }
  }
  bool changed = false;
  // step counts visited elements, so each element is visited once even when a run wraps past index
  // n-1.
  for (int step = 0; step < n;) {
    const int i = (first + step) % n;
    if (!pktElementBound(e[static_cast<std::size_t>(i)])) {
      ++step;
      continue;
    }
    std::vector<int> run;
    while (step < n && pktElementBound(e[static_cast<std::size_t>((first + step) % n)])) {
      run.push_back((first + step) % n);
      ++step;
    }
    // The first reason to keep ends the search, so the crossing tests run only when the mid point
    // lies outside.
    bool keep = midInside(e[static_cast<std::size_t>(run.front())], edge, nEdge);
    for (std::size_t k = 0; k < run.size() && !keep; ++k) {
      keep = countCrossings(&e[static_cast<std::size_t>(run[k])], 1, edge, nEdge, 1) > 0;
    }
    if (keep) continue;
    for (int k : run) e[static_cast<std::size_t>(k)].tag = kPktTagOpen;
    changed = true;
  }
  if (changed) {
    if (pktRingCopyIn(e.data(), n, node->elements) == 0) return -1;
    // The open-edge flag is set only after a successful write-back.
    node->openEdge = 1;
  }
  return 1;
}

int pktReverseContours(PktList list) {
  for (int i = 0; i < pktListCount(list); ++i) {
    PktHeldContour c;
    if (!pktHoldContour(list, i, &c)) continue;
    pktReverseContour(c.elements.data(), c.count());
    // Each flag byte flips between 0 and 1, and any nonzero value becomes 0.
    c.header.orientation = static_cast<uint8_t>(c.header.orientation == 0 ? 1 : 0);
    c.header.side = static_cast<uint8_t>(c.header.side == 0 ? 1 : 0);
    for (PktElement& e : c.elements) {
      // Only bound elements take the position as tag, so free elements stay free after the
      // reversal.
      if (pktElementBound(e)) e.tag = i;
    }
    if (pktReplaceHeld(list, c, i) == 0) return -1;
  }
  return 0;
}

int pktBindContours(PktList list) {
  for (int i = 0; i < pktListCount(list); ++i) {
    PktHeldContour c;
    if (!pktHoldContour(list, i, &c)) continue;
    // Every element, free ones included, becomes bound; for example, all elements of the third
    // contour get tag 2.
    for (PktElement& e : c.elements) e.tag = i;
    if (pktReplaceHeld(list, c, i) == 0) return -1;
  }
  return 0;
}

int pktStockContoursFirst(PktList list) {
  int found = -1;
  for (int i = 0; i < pktListCount(list); ++i) {
    PktHeldContour c;
    if (!pktHoldContour(list, i, &c) || c.header.stock == 0) continue;
    // The first stock contour is reversed only when it must move, while every later one is always
    // reversed.
    if (found >= 0 || i > 0) pktReverseContour(c.elements.data(), c.count());
    if (found >= 0 || i == 0) {
      // A later stock contour is stored back where it stands; one that is already first needs no
      // store.
      if (i > 0 && pktReplaceHeld(list, c, i) == 0) return -1;
      if (found < 0) found = i;
      continue;
    }
    // Inserted before it is removed, so that a refused move loses nothing;
    // a full list makes room first and takes the contour back on failure.
    if (pktInsertHeld(list, c, 0) == 1) {
      // After the insert at 0 the original sits at i + 1, and removing it leaves every later
      // contour at its old index, so the loop goes on unchanged.
      pktListRemove(list, i + 1);
    } else {
      PktHeldContour original;
      // The original is held before it is removed, so that it can be put back at i if the insert
      // still fails.
      if (!pktHoldContour(list, i, &original)) return -1;
      pktListRemove(list, i);
      if (pktInsertHeld(list, c, 0) == 0) {
        pktInsertHeld(list, original, i);
        return -1;
      }
    }
    // pktMultiStock, read by pktClipToRegion to keep the pieces outside the region, is set only
    // when a contour was moved.
    pktMultiStock = 1;
    // found only needs to be non-negative from here on, so that later stock contours are reversed
    // in place.
    found = i;
  }
  return found >= 0 ? 1 : 0;
}

int pktContoursWithinFirst(PktList list) {
  PktHeldContour first;
  if (!pktHoldContour(list, 0, &first)) {
    pktKernelError(kPktCodeNoContours);
    return -1;
  }
  // A list of one contour passes.
  for (int i = 1; i < pktListCount(list); ++i) {
    PktHeldContour c;
    if (!pktHoldContour(list, i, &c)) continue;
    const PktElement* f = first.elements.data();
    // One crossing with the first contour accepts a contour without the inside test.
    if (countCrossings(f, first.count(), c.elements.data(), c.count(), 1) > 0) continue;
    // Any answer other than exactly 1 counts as outside.
    if (pktContourInside(c.elements.data(), c.count(), f, first.count()) == 1) continue;
    pktKernelError(kPktCodeOutsideFirst);
    // The check stops at the first contour outside, and later contours are not checked.
    return 0;
  }
  return 1;
}

int pktRingAllFree(int ring) {
  const PktRingNode* node = pktRingNode(ring);
  const PktElement* e = pktRingElements(ring);
  if (node == nullptr || e == nullptr) return 0;
  // A ring with zero elements gives 1.
  for (int i = 0; i < node->elementCount; ++i) {
    if (pktElementBound(e[i])) return 0;
  }
  return 1;
}
