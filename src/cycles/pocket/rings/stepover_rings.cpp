/*
 * Builds the rings of a pocket level by repeated stepover offsets. pktStepoverRings takes the last
 * SPAN contour and offsets it inward by x through PktOffsetLoops, then filters the loops and puts
 * them back in SPAN tagged with their source ring. It subtracts the islands and turns the
 * resulting contours into pooled rings through addStepRings. When SPAN runs dry while island
 * contours wait in Gkt, pktTakeIslandRing moves one of them into SPAN as new rings.
 * pktIslandRingPass turns every Gkt contour into a ring and refills Gkt with those rings' outward
 * offsets for the next step. The contour lists, pktOffsetState and the ring pool are all shared
 * state across these calls.
 */
#include "cycles/pocket/rings/stepover_rings.h"

#include <vector>

#include "cycles/pocket/contours/contour_store.h"
#include "cycles/pocket/elements/contour_crossings.h"
#include "cycles/pocket/elements/element_geometry.h"
#include "cycles/pocket/offset/contour_clean.h"
#include "cycles/pocket/offset/offset_state.h"
#include "cycles/pocket/rings/corner_moves.h"
#include "cycles/pocket/rings/corner_rounding.h"
#include "cycles/pocket/rings/cut_hooks.h"
#include "cycles/pocket/rings/island_subtract.h"
#include "cycles/pocket/rings/level_rings.h"
#include "cycles/pocket/rings/ring_lists.h"
#include "cycles/pocket/rings/ring_pool.h"
#include "cycles/pocket/run/kernel_errors.h"
#include "cycles/pocket/run/kernel_settings.h"
#include "cycles/pocket/run/level_phases.h"
#include "cycles/pocket/run/run_state.h"

namespace {

// A contour of at most this many elements that is shorter than the
// stepover has no offset.
constexpr int kTinyRingElements = 4;
// The tag that stands for the ring a loop was offset from.
constexpr int kTagSourceRing = -2;
// Makes the last k SPAN contours rings offset from source.  -1 when the
// pool refuses one.
int addStepRings(int k, int source) {
  const int total = pktListCount(PktList::Span);
  const PktRingNode* src = pktRingNode(source);
  // A source outside the pool, such as -1, gives depth 1.
  const int depth = src != nullptr ? src->depth + 1 : 1;
  // The last k contours are the ones pktSubtractIslands just produced at the end of SPAN.
  for (int i = total - k; i < total; ++i) {
    PktHeldContour c;
    pktHoldContour(PktList::Span, i, &c);
    // An empty contour gets no ring, and its level stays unset.
    if (c.count() == 0) continue;
    if (pktSwitches.filletRadius > pktTolerance) {
      pktRoundHeldCorners(&c, pktSwitches.filletRadius, 1, true);
      if (pktReplaceHeld(PktList::Span, c, i) == 0) return -1;
    }
    // Any failure returns -1 at once, leaving the rings already added in the pool.
    if (pktCutRegionsOfHeld(c, PktList::CutBack, pktKernelSettings.toolRadius, -1) < 0) return -1;
    // The corner moves go into the pooled ring only: the stepover goes on
    // from the ring itself.
    std::vector<PktElement> pooled = c.elements;
    pktAddCornerMoves(source, &pooled);
    const int ring =
        pktRingAdd(pooled.data(), static_cast<int>(pooled.size()), &c.header, source, depth);
    if (ring < 0) return -1;
    // Links use the unpooled elements, so tags that pktAddCornerMoves might have added do not
    // create links.
    pktLinkTaggedRings(ring, c.elements, source);
    // For stock or open pockets the source is always a child, and open-edge tags are renamed to
    // the source. Only the pooled copy is rewritten; the SPAN contour keeps its original tags.
    if ((pktSwitches.stockOutin != 0 || pktSwitches.openPocket != 0) && source >= 0) {
      if (pktRingHasChild(ring, source) == 0) pktRingAddChild(ring, source);
      for (PktElement& e : pooled) {
        if (e.tag == kPktTagOpen) e.tag = source;
      }
      pktRingCopyIn(pooled.data(), static_cast<int>(pooled.size()), pktRingNode(ring)->elements);
    }
    // The SPAN contour's level now names its ring, and the next step reads that level as its
    // source.
    pktListSetLevel(PktList::Span, ring, i);
  }
  return 1;
}

}  // namespace

// Tags of 0 or more name rings, and kTagSourceRing stands for source. Any other tag, and any ring
// outside the pool, adds no link. The result of pktRingAddChild is ignored, so a refusal (a cycle,
// or pairs running out) is skipped silently.
void pktLinkTaggedRings(int ring, const std::vector<PktElement>& elements, int source) {
  for (const PktElement& e : elements) {
    int r = -1;
    if (e.tag >= 0) r = e.tag;
    if (e.tag == kTagSourceRing) r = source;
    if (r >= 0 && r < pktRingCount() && pktRingHasChild(ring, r) == 0) pktRingAddChild(ring, r);
  }
}

int pktStepoverRings(double x, int orientation, int singleStep) {
  const PktPhaseScope phase(kPktPhaseStepover);
  (void)orientation;
  PktOffsetState& st = pktOffsetState;
  PktOffsetLoops loops;
  const double R = pktKernelSettings.toolRadius;
  bool firstStep = true;
  // Each pass of the loop handles the contour at the end of SPAN. New offset contours are appended
  // there too, so one chain of offsets is followed inward before older contours are handled.
  while (pktListCount(PktList::Span) > 0) {
    st.narrowCheck = 1;
    PktHeldContour s;
    pktHoldContour(PktList::Span, -1, &s);
    const int side = pktSideOf(s.header);
    if (pktCutHooks.regionsOfRing != nullptr) {
      pktListRemoveAll(PktList::CutSpan);
      pktListRemoveAll(PktList::CutBack);
      // A ring cut from stock sweeps with the whole tool on its first step.
      const double r = firstStep && s.header.stock != 0 ? R / pktCutState.effectiveRatio : R;
      if (pktCutRegionsOfHeld(s, PktList::CutSpan, r, 1) < 0) return -1;
    }
    firstStep = false;
    int n = 0;
    // Example: 3 elements of total length 2 with x = 3 count as tiny. That contour is not offset,
    // n stays 0, and it goes to the no-offset branch.
    const bool tiny =
        s.count() <= kTinyRingElements && pktContourLength(s.elements.data(), s.count()) < x;
    if (!tiny && s.count() > 0) {
      st.outerMode = 0;
      st.gapSnap = 1;
      st.lastOffsetDistance = x;
      n = loops.offset(s.elements.data(), s.count(), side, x);
      if (n < 0) return -1;
      // A doubtful empty offset is reported, but the pass goes on.
      if (n == 0 && st.offsetDoubtful != 0) pktKernelError(kPktCodeGeneral);
      // The filter may drop loops and returns the new count, which is why n is reassigned.
      if (n > 0 && st.lastOffsetDistance > 0.0) {
        n = pktFilterOffsetLoops(s.elements.data(), s.count(), &loops, st.lastOffsetDistance, side,
                                 s.header.orientation, 1);
      }
    }
    // The source contour goes before the loops are appended, so the new loops and the island
    // pieces take the end of SPAN.
    pktListRemove(PktList::Span, -1);
    if (n > 0) {
      const int source = s.header.level;
      for (int l = 0; l < loops.count(); ++l) {
        PktHeldContour c;
        c.header = s.header;
        // Level 0 is a placeholder until addStepRings sets the ring number.
        c.header.level = 0;
        c.elements.assign(loops.loop(l), loops.loop(l) + loops.size(l));
        c.header.orientation =
            static_cast<uint8_t>(pktOrientationByte(c.elements.data(), c.count()));
        for (PktElement& e : c.elements) {
          if (e.tag >= 0) e.tag = source;
        }
        if (pktInsertHeld(PktList::Span, c, -1) == 0) return -1;
      }
      // k is the number of contours that island subtraction leaves at the end of SPAN.
      const int k = pktSubtractIslands(PktList::Span, x, loops.count(), side, source, 1);
      if (k < 0) return -1;
      if (addStepRings(k, source) < 0) return -1;
      if (pktCutLeftoversOfStep() < 0) return -1;
      // Once SPAN is empty, island rings from Gkt keep the pass going. A nonzero result from
      // pktTakeIslandRing ends the pass with that value.
      if (pktListCount(PktList::Span) == 0 && pktListCount(PktList::Gkt) > 0) {
        const int r = pktTakeIslandRing(x);
        if (r != 0) return r;
        if (pktListCount(PktList::Span) > 0 && pktCutLeftoversOfStep() < 0) return -1;
      }
      // In single-step mode the pass returns after the first step that produced loops.
      if (singleStep != 0) return 1;
    } else {
      if (pktListCount(PktList::Span) == 0 && pktListCount(PktList::Gkt) > 0) {
        const int r = pktTakeIslandRing(x);
        if (r != 0) return r;
        // When no island ring was found, the leftovers are cut in the no-offset mode, and that
        // mode stays set until the end of the pass.
        pktSetCutMode(kPktCutModeNoOffset);
      }
      if (pktCutLeftoversOfStep() < 0) return -1;
    }
  }
  // The end mode is set for the final leftovers call, and the normal mode is restored before the
  // result is checked, so a failure does not leave the end mode set.
  pktSetCutMode(kPktCutModeEnd);
  const int last = pktCutLeftoversOfStep();
  pktSetCutMode(kPktCutModeNormal);
  if (last < 0) return -1;
  pktListRemoveAll(PktList::Span);
  pktListRemoveAll(PktList::Gkt);
  // Main and Insel are kept when the orientation is reversed or contours are being collected.
  if (pktOrientationReversed == 0) pktListRemoveAll(PktList::Main);
  if (pktCollectMode == 0) pktListRemoveAll(PktList::Insel);
  return 1;
}

// Returns -1 when Gkt is empty or a list or pool step fails, and 0 otherwise, including when no
// contour is picked.
int pktTakeIslandRing(double x) {
  if (pktListCount(PktList::Gkt) == 0) return -1;
  // Walking backwards keeps the indices of contours not yet visited valid as contours with a
  // negative level are removed.
  for (int j = pktListCount(PktList::Gkt) - 1; j >= 0; --j) {
    PktContour h{};
    pktListGetHeader(PktList::Gkt, &h, j);
    if (h.level < 0) pktListRemove(PktList::Gkt, j);
  }
  int pick = -1;
  PktHeldContour isl;
  // The loop stops at the first contour whose refreshed orientation byte equals its side byte, and
  // isl still holds that contour afterwards.
  for (int j = 0; j < pktListCount(PktList::Gkt) && pick < 0; ++j) {
    pktHoldContour(PktList::Gkt, j, &isl);
    if (isl.count() > 0) {
      isl.header.orientation =
          static_cast<uint8_t>(pktOrientationByte(isl.elements.data(), isl.count()));
      pktReplaceHeld(PktList::Gkt, isl, j);
    }
    if (isl.header.orientation == isl.header.side) pick = j;
  }
  if (pick < 0) return 0;
  pktListRemove(PktList::Gkt, pick);
  if (pktInsertHeld(PktList::Span, isl, -1) == 0) return -1;
  const int source = isl.header.level;
  const int k = pktSubtractIslands(PktList::Span, x, 1, pktSideOf(isl.header), source, 1);
  if (k < 0) return -1;
  const int total = pktListCount(PktList::Span);
  std::vector<PktCrossing> cross(2);
  for (int i = total - k; i < total; ++i) {
    PktHeldContour c;
    pktHoldContour(PktList::Span, i, &c);
    bool insideIsland = false;
    bool crosses = false;
    for (int in = 0; in < pktListCount(PktList::Input); ++in) {
      PktHeldContour input;
      pktHoldContour(PktList::Input, in, &input);
      // Input contours whose orientation byte differs from their side byte are treated as islands
      // here. A piece inside one is emptied in place rather than removed, so the later indices
      // stay valid.
      if (input.header.orientation != input.header.side &&
          pktContourInside(c.elements.data(), c.count(), input.elements.data(), input.count()) !=
              0) {
        insideIsland = true;
        break;
      }
      const int nx = pktFindCrossings(c.elements.data(), c.count(), input.elements.data(),
                                      input.count(), cross.data(), 2);
      // More than one crossing, or more crossings than the two slots can hold, counts as crossing.
      if (nx > 1 || nx == kPktCrossingsOverflow) crosses = true;
    }
    if (insideIsland) {
      c.elements.clear();
      pktReplaceHeld(PktList::Span, c, i);
      continue;
    }
    if (c.count() == 0) continue;
    if (pktCutRegionsOfHeld(c, PktList::CutBack, pktKernelSettings.toolRadius, -1) < 0) return -1;
    // A crossing piece is reported but still becomes a ring.
    if (crosses) pktKernelError(kPktCodeIslandRingCrosses);
    // Island rings start at depth 1 whatever the source's depth.
    const int ring = pktRingAdd(c.elements.data(), c.count(), &c.header, source, 1);
    if (ring < 0) return -1;
    pktLinkTaggedRings(ring, c.elements, source);
    pktListSetLevel(PktList::Span, ring, i);
  }
  return 0;
}

int pktIslandRingPass(double x) {
  const PktPhaseScope phase(kPktPhaseStepover);
  PktOffsetState& st = pktOffsetState;
  st.lastOffsetDistance = x;
  st.offsetDoubtful = 0;
  st.subtractFailed = 0;
  st.outerMode = 0;
  st.gapSnap = 1;
  // Back one by one: each offset loses what the ones already back cover.
  std::vector<PktHeldContour> offsets(static_cast<std::size_t>(pktListCount(PktList::Gkt)));
  for (int i = 0; i < static_cast<int>(offsets.size()); ++i) {
    pktHoldContour(PktList::Gkt, i, &offsets[static_cast<std::size_t>(i)]);
  }
  if (pktListOpen(PktList::Gkt) == 0 || pktListOpen(PktList::Temp) == 0) return -1;
  for (const PktHeldContour& c : offsets) {
    if (pktInsertHeld(PktList::Temp, c, -1) == 0) return -1;
    // The final argument 0 differs from the 1 passed on the stepover path.
    const int k = pktSubtractIslands(PktList::Temp, x, 1, pktSideOf(c.header), c.header.level, 0);
    if (k < 0) return -1;
    // Temp is drained into Gkt after each contour, so the next contour is subtracted against Temp
    // alone.
    while (pktListCount(PktList::Temp) > 0) {
      PktHeldContour piece;
      pktHoldContour(PktList::Temp, 0, &piece);
      pktListRemove(PktList::Temp, 0);
      if (pktInsertHeld(PktList::Gkt, piece, -1) == 0) return -1;
    }
  }
  for (int i = 0; i < pktListCount(PktList::Gkt); ++i) {
    PktHeldContour c;
    pktHoldContour(PktList::Gkt, i, &c);
    if (c.count() == 0) continue;
    const int source = c.header.level;
    const PktRingNode* src = pktRingNode(source);
    const int ring = pktRingAdd(c.elements.data(), c.count(), &c.header, source,
                                src != nullptr ? src->depth + 1 : 1);
    if (ring < 0) return -1;
    pktLinkTaggedRings(ring, c.elements, source);
    // Every element of the kept copy and of the Temp contour is tagged with the new ring, and the
    // header level is set to it as well.
    for (PktElement& e : c.elements) e.tag = ring;
    pktRingCopyIn(c.elements.data(), c.count(), pktRingNode(ring)->elements);
    c.header.level = static_cast<int16_t>(ring);
    if (pktInsertHeld(PktList::Temp, c, -1) == 0) return -1;
  }
  // The island offsets of the next step, one stepover further out.
  if (pktListOpen(PktList::Gkt) == 0) return -1;
  PktOffsetLoops loops;
  for (int i = 0; i < pktListCount(PktList::Temp); ++i) {
    PktHeldContour c;
    pktHoldContour(PktList::Temp, i, &c);
    // Island offsets run in outer mode without gap snapping, and both settings are restored once
    // all offsets are done.
    st.outerMode = 1;
    st.gapSnap = 0;
    const int m = loops.offset(c.elements.data(), c.count(), pktSideOf(c.header), x);
    if (m < 0) return -1;
    for (int l = 0; l < m; ++l) {
      PktHeldContour o;
      // Each loop keeps its ring's header, so its level names the ring it was offset from.
      o.header = c.header;
      o.elements.assign(loops.loop(l), loops.loop(l) + loops.size(l));
      o.header.orientation = static_cast<uint8_t>(pktOrientationByte(o.elements.data(), o.count()));
      if (pktInsertHeld(PktList::Gkt, o, -1) == 0) return -1;
    }
  }
  st.outerMode = 0;
  st.gapSnap = 1;
  pktListRemoveAll(PktList::Temp);
  return 1;
}
