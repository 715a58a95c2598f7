/*
 * Fills and keeps the CUT_GKT, CUT_SPAN and CUT_BACK lists of a depth level. pktCutListsOpen opens
 * the three lists and installs the hooks that the ring passes call. pktCutRegionsOfRing and
 * pktCutGktFromIslands then offset a ring or each island contour and insert the loops that result.
 * Each of those two works under a ScopedOffsetState, so the ring passes find their offset state
 * unchanged afterwards.
 */
#include "cycles/pocket/leftovers/cut_lists.h"

#include "cycles/pocket/contours/contour_store.h"
#include "cycles/pocket/contours/held_contour.h"
#include "cycles/pocket/elements/contour_crossings.h"
#include "cycles/pocket/elements/element_geometry.h"
#include "cycles/pocket/elements/element_intersect.h"
#include "cycles/pocket/elements/element_repair.h"
#include "cycles/pocket/leftovers/leftover_rings.h"
#include "cycles/pocket/offset/offset_state.h"
#include "cycles/pocket/rings/cut_hooks.h"
#include "cycles/pocket/rings/level_rings.h"
#include "cycles/pocket/rings/ring_lists.h"
#include "cycles/pocket/run/run_state.h"

namespace {

constexpr PktList kCutLists[] = {PktList::CutGkt, PktList::CutSpan, PktList::CutBack};

// A region keeps this far inside the offset distance from the ring's first
// point.
constexpr double kFirstPointMargin = 0.05;

// The offset of one contour with the offset state put back afterwards: the
// cut lists are built between the ring passes' own offsets, whose state
// must not change under them.
class ScopedOffsetState {
 public:
  // Copies the whole offset state on entry and writes it back on every exit, the early -1 returns
  // included.
  ScopedOffsetState() : saved_(pktOffsetState) {}
  ~ScopedOffsetState() { pktOffsetState = saved_; }
  ScopedOffsetState(const ScopedOffsetState&) = delete;
  ScopedOffsetState& operator=(const ScopedOffsetState&) = delete;

 private:
  PktOffsetState saved_;
};

}  // namespace

int pktCutListsOpen(int flag) {
  if (flag == 0) return 0;
  for (const PktList name : kCutLists) {
    // A list that fails to open closes all three, those already opened included, so no half-open
    // set stays active.
    if (pktListOpen(name) == 0) {
      pktCutListsClose();
      return -1;
    }
  }
  pktCutState.active = 1;
  pktCutState.cutMode = kPktCutModeNormal;
  pktCutHooks = {pktCutRegionsOfRing, pktCutGktFromIslands, pktCutLeftovers};
  return 0;
}

void pktCutListsClose() {
  for (const PktList name : kCutLists) pktListClear(name);
  pktCutState.active = 0;
  pktCutState.cutMode = kPktCutModeNormal;
  pktCutHooks = {nullptr, nullptr, nullptr};
}

void pktCutListReset(PktList list) {
  // Nothing happens while the lists are inactive, so a ring pass may call this whether or not the
  // cut lists were opened.
  if (pktCutState.active != 0 && pktListCount(list) > 0) pktListRemoveAll(list);
}

int pktCutRegionsOfRing(const PktElement* ring, int n, const PktContour* h, PktList list, double r,
                        int sign) {
  if (pktCutState.active == 0 || n <= 0) return 0;
  const ScopedOffsetState keep;
  PktOffsetState& st = pktOffsetState;
  // The offset distance is the effective diameter ratio times r, for example 0.9 x 5 = 4.5. The
  // side byte is flipped for sign -1.
  const double d = pktCutState.effectiveRatio * r;
  const int side = sign * pktSideOf(*h);
  st.outerMode = 0;
  if (sign < 0) st.narrowCheck = 0;
  st.lastOffsetDistance = d;
  PktOffsetLoops loops;
  if (loops.offset(ring, n, side, d) < 0) return -1;
  // Taken from the state after the offset rather than from d. A distance of 4.5 gives a reach of
  // 4.45, while 0.04 gives -0.01 and so falls back to half of it, 0.02.
  double reach = st.lastOffsetDistance - kFirstPointMargin;
  if (reach < 0.0) reach = st.lastOffsetDistance / 2.0;
  const Vec2d first = pktStartOf(&ring[0]);
  const PktElement circle = pktCircleAbout(first, reach);
  int added = 0;
  for (int l = 0; l < loops.count(); ++l) {
    PktHeldContour c;
    c.header = *h;
    c.elements.assign(loops.loop(l), loops.loop(l) + loops.size(l));
    if (c.count() == 0) continue;
    // The loop is reversed before its orientation byte is computed, so the byte describes the loop
    // as it is stored.
    if (sign < 0) pktReverseContour(c.elements.data(), c.count());
    c.header.orientation = static_cast<uint8_t>(pktOrientationByte(c.elements.data(), c.count()));
    const Vec2d start = pktStartOf(&c.elements[0]);
    if (pktCircleCrossesContour(&circle, c.elements.data(), c.count()) == 1 ||
        pktPointDistance(&start, &first) < reach) {
      continue;
    }
    // Inside a stock level the loop keeps the tags that the offset gave its elements.
    if (pktStockActive == 0) {
      for (PktElement& e : c.elements) e.tag = sign > 0 ? h->level : -1;
    }
    // Loops inserted before a failed insertion stay in the list.
    if (pktInsertHeld(list, c, -1) == 0) return -1;
    ++added;
  }
  return added;
}

int pktCutGktFromIslands(double r) {
  if (pktCutState.active == 0) return 0;
  const ScopedOffsetState keep;
  PktOffsetState& st = pktOffsetState;
  const double d = pktCutState.effectiveRatio * r;
  int made = 0;
  for (int i = 0; i < pktListCount(PktList::Insel); ++i) {
    PktHeldContour isl;
    // An island that cannot be held, or that has no elements, is skipped rather than treated as an
    // error.
    if (!pktHoldContour(PktList::Insel, i, &isl) || isl.count() == 0) continue;
    const int side = pktSideOf(isl.header);
    st.outerMode = 0;
    // The narrow test refuses every loop that encloses the contour, and the
    // swept region of an island ring always encloses it: under direct
    // sequencing it would drop them all, and the leftovers beside the
    // islands would merge with what the island rings sweep.
    st.narrowCheck = 0;
    st.lastOffsetDistance = d;
    PktOffsetLoops loops;
    if (loops.offset(isl.elements.data(), isl.count(), side, d) < 0) return -1;
    // Filtered only when a positive distance is left after the offset; with zero or less, every
    // loop is kept as the offset gave it.
    if (st.lastOffsetDistance > 0.0) {
      pktFilterOffsetLoops(isl.elements.data(), isl.count(), &loops, st.lastOffsetDistance, side,
                           isl.header.orientation);
    }
    for (int l = 0; l < loops.count(); ++l) {
      PktHeldContour c;
      c.header = isl.header;
      c.elements.assign(loops.loop(l), loops.loop(l) + loops.size(l));
      c.header.orientation = static_cast<uint8_t>(pktOrientationByte(c.elements.data(), c.count()));
      // Every element gets the island's level id whether or not a stock level is active, unlike in
      // pktCutRegionsOfRing.
      for (PktElement& e : c.elements) e.tag = isl.header.level;
      if (pktInsertHeld(PktList::CutGkt, c, -1) == 0) return -1;
      ++made;
    }
  }
  return made;
}
