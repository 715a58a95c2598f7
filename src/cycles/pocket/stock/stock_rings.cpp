#include "cycles/pocket/stock/stock_rings.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "cycles/pocket/contours/contour_store.h"
#include "cycles/pocket/contours/held_contour.h"
#include "cycles/pocket/elements/contour_distance.h"
#include "cycles/pocket/leftovers/cut_lists.h"
#include "cycles/pocket/offset/contour_reduce.h"
#include "cycles/pocket/offset/offset_state.h"
#include "cycles/pocket/rest/rest_file.h"
#include "cycles/pocket/rings/corner_rounding.h"
#include "cycles/pocket/rings/cut_hooks.h"
#include "cycles/pocket/rings/island_subtract.h"
#include "cycles/pocket/rings/level_rings.h"
#include "cycles/pocket/rings/ring_lists.h"
#include "cycles/pocket/rings/ring_pool.h"
#include "cycles/pocket/rings/stepover_rings.h"
#include "cycles/pocket/run/kernel_errors.h"
#include "cycles/pocket/run/kernel_settings.h"
#include "cycles/pocket/run/level_phases.h"
#include "cycles/pocket/run/run_state.h"
#include "cycles/pocket/stock/element_marks.h"
#include "cycles/pocket/stock/stock_clip.h"

namespace {

// Reduction tolerances, as fractions of the offset distance or tool radius.
constexpr double kReduceOfDistance = 0.02;
// Free elements of a part contour this far from the stock outline are
// bound when the tool moves fast over stock (1000 x the kernel tolerance).
constexpr double kRapidBindReach = 0.1;
// Rings whose bound elements cross a part contour are dropped from this
// stepover on: 0.02 R + 0.1.
constexpr double kCrossCheckOfRadius = 0.02;
constexpr double kCrossCheckMargin = 0.1;
// Short bound arcs between free elements are freed below this chord, as a
// fraction of the tool radius.
constexpr double kShortArcOfRadius = 0.5;

// Set once the first ring pass of a level has reduced its rings.
int firstPassDone = 0;

bool stockRingsFlagsEqual(const PktContour& h) { return h.orientation == h.side; }

// Moves the GKT contours back into SPAN, from the last, merging each with
// the offsets still in GKT that overlap it.
int mergeOffsets(double x, bool merge) {
  while (pktListCount(PktList::Gkt) > 0) {
    PktHeldContour c;
    pktHoldContour(PktList::Gkt, -1, &c);
    pktListRemove(PktList::Gkt, -1);
    if (pktInsertHeld(PktList::Span, c, -1) == 0) return -1;
    if (merge &&
        pktSubtractIslands(PktList::Span, x, 1, pktSideOf(c.header), c.header.level, 0) < 0) {
      return -1;
    }
  }
  return 1;
}

// Clips every SPAN contour to the stock region; a contour with nothing in
// the region is removed, one whose part in the region falls apart is
// followed by a contour for each further part.
int clipToRegion(std::vector<PktElement>* region) {
  std::vector<PktElement> clipped;
  std::vector<std::vector<PktElement>> others;
  for (int i = 0; i < pktListCount(PktList::Span);) {
    PktHeldContour c;
    pktHoldContour(PktList::Span, i, &c);
    std::vector<PktElement> grown = *region;
    const int r = pktClipToRegionRetry(c.elements.data(), c.count(), &grown, &clipped, &others);
    if (r < 0) return r;
    if (r == 0) {
      pktListRemove(PktList::Span, i);
      continue;
    }
    c.elements = clipped;
    c.header.orientation = static_cast<uint8_t>(pktOrientationByte(c.elements.data(), c.count()));
    if (pktReplaceHeld(PktList::Span, c, i) == 0) return -1;
    ++i;
    for (std::vector<PktElement>& part : others) {
      c.elements = std::move(part);
      c.header.orientation = static_cast<uint8_t>(pktOrientationByte(c.elements.data(), c.count()));
      if (pktInsertHeld(PktList::Span, c, i) == 0) return -1;
      ++i;
    }
  }
  return 1;
}

// Makes the SPAN contours rings of depth `pass`.  A ring whose region
// behind it cannot be made clears *regionsWhole.
int addPassRings(double x, int pass, bool* regionsWhole) {
  const double R = pktKernelSettings.toolRadius;
  const bool crossCheck = x > kCrossCheckOfRadius * R + kCrossCheckMargin;
  for (int i = 0; i < pktListCount(PktList::Span);) {
    PktHeldContour c;
    pktHoldContour(PktList::Span, i, &c);
    if (crossCheck && pktBoundCrossesMain(c) != 0) {
      pktListRemove(PktList::Span, i);
      continue;
    }
    const PktHeldContour sharp = c;
    const bool round =
        pktSwitches.filletRadius != 0.0 && (pass > 0 || pktSwitches.filletCorners != 0);
    if (round) {
      pktRoundHeldCorners(&c, pktSwitches.filletRadius, stockRingsFlagsEqual(c.header) ? 1 : 0,
                          false);
    }
    pktFreeShortArcs(&c, kShortArcOfRadius * R);
    if (pktReplaceHeld(PktList::Span, c, i) == 0) return -1;
    if (c.count() > 0) {
      const int ring = pktRingAdd(c.elements.data(), c.count(), &c.header, 0, pass);
      if (ring < 0) {
        pktKernelError(kPktCodeNoMemory);
        return -1;
      }
      // The corners the rounding gave up come back as rings of their own.
      if (round && pktAddCornerRings(sharp, c, ring) < 0) return -1;
      pktListSetLevel(PktList::Span, ring, i);
      if (pass > 0) pktLinkTaggedRings(ring, c.elements, -1);
      if (pktRestFileAdd(c.elements.data(), c.count(), &c.header) < 0) return -1;
      if (pass > 0) {
        // What the ring's tool leaves on its way back to the ring before,
        // its regions naming the ring.
        c.header.level = static_cast<int16_t>(ring);
        if (pktCutRegionsOfHeld(c, PktList::CutBack, R, -1) < 0) *regionsWhole = false;
      }
    }
    ++i;
  }
  return 1;
}

}  // namespace

int pktStockFirstOffset(double d, int s) {
  const PktPhaseScope phase(kPktPhaseOffsets);
  firstPassDone = 0;
  const double a0 = pktAllowanceOf(0);
  const int allReduced = a0 + d == 0.0 ? 1 : 0;
  const double t = kReduceOfDistance * d;
  for (const PktList name : {PktList::Span, PktList::Insel, PktList::Gkt}) {
    if (pktListOpen(name) == 0) return -1;
  }
  PktHeldContour outline;
  if (!pktHoldContour(PktList::Main, 0, &outline)) return 1;
  PktOffsetState& st = pktOffsetState;
  st.outerMode = 1;
  st.gapSnap = 0;
  PktOffsetLoops loops;
  if (loops.offset(outline.elements.data(), outline.count(), -s, d + a0) < 0) return -1;
  for (int l = 0; l < loops.count(); ++l) {
    PktHeldContour c;
    c.header = outline.header;
    c.header.level = 0;
    c.elements.assign(loops.loop(l), loops.loop(l) + loops.size(l));
    if (pktInsertHeld(PktList::Insel, c, -1) == 0) return -1;
  }
  for (int i = 1; i < pktListCount(PktList::Main); ++i) {
    PktHeldContour c;
    pktHoldContour(PktList::Main, i, &c);
    c.header.level = static_cast<int16_t>(c.header.level - 1);
    if (pktSwitches.rapidStock != 0) {
      for (PktElement& e : c.elements) {
        if (pktElementBound(e)) continue;
        const double reach = pktElementRingApproach(&e, outline.elements.data(), outline.count(),
                                                    nullptr, nullptr, nullptr);
        if (reach > kRapidBindReach) e.tag = i;
      }
    }
    if (pktInsertHeld(PktList::Span, c, -1) == 0) return -1;
  }
  if (pktReduceList(PktList::Insel, t, allReduced) < 0) return -1;
  return 1;
}

int pktStockRingPass(double x, int addAllowance, int pass) {
  const PktPhaseScope phase(pass == 0 ? kPktPhaseOffsets : kPktPhaseStepover);
  const double R = pktKernelSettings.toolRadius;
  PktOffsetState& st = pktOffsetState;
  st.narrowCheck = 0;
  pktCutListReset(PktList::CutSpan);
  pktCutListReset(PktList::CutBack);

  // Each contour offset by the pass distance into GKT, its bound elements
  // naming the ring it came from; from the second pass on the region its
  // tool sweeps goes to the cut list first.  The regions only serve the
  // leftover search: where one cannot be made (an offset of a clipped ring
  // can fail where the ring itself is sound), the pass searches for no
  // leftovers, as a missing region would make up leftovers that are not
  // there, and its rings stand.
  bool regionsWhole = true;
  PktOffsetLoops loops;
  while (pktListCount(PktList::Span) > 0) {
    const int p = pktListCount(PktList::Span) - 1;
    PktHeldContour c;
    pktHoldContour(PktList::Span, p, &c);
    if (pass > 0 && pktCutRegionsOfHeld(c, PktList::CutSpan, R, 1) < 0) regionsWhole = false;
    // SPAN position p of the first pass holds MAIN contour p + 1, the stock
    // outline being MAIN's first: the ring keeps its own contour's
    // allowance.
    const double dist = x + (addAllowance != 0 ? pktAllowanceOf(p + 1) : 0.0);
    if (loops.offset(c.elements.data(), c.count(), pktSideOf(c.header), dist) < 0) return -1;
    pktListRemove(PktList::Span, p);
    for (int l = 0; l < loops.count(); ++l) {
      PktHeldContour g;
      g.header = c.header;
      g.header.level = 0;
      g.elements.assign(loops.loop(l), loops.loop(l) + loops.size(l));
      g.header.orientation = static_cast<uint8_t>(pktOrientationByte(g.elements.data(), g.count()));
      for (PktElement& e : g.elements) {
        if (pktElementBound(e)) e.tag = c.header.level;
      }
      if (pktInsertHeld(PktList::Gkt, g, -1) == 0) return -1;
    }
  }
  if (pktStockOnly != 0 && pass == 0 && pktMarkInsideFirst(PktList::Gkt, PktList::Main) < 0)
    return -1;
  if (mergeOffsets(x, x + pktAllowanceOf(0) != 0.0) < 0) return -1;

  PktHeldContour region;
  if (!pktHoldContour(PktList::Insel, 0, &region)) return -1;
  if (pass > 0) {
    const int r = clipToRegion(&region.elements);
    if (r < 0) return r;
  }
  if (addPassRings(x, pass, &regionsWhole) < 0) return -1;

  st.outerMode = 0;
  if (firstPassDone == 0) {
    const double t = std::min(kReduceOfDistance * R, pktKernelSettings.stepoverRatio * R);
    if (pktReduceList(PktList::Span, t, x == 0.0 ? 1 : 0) < 0) return -1;
    firstPassDone = 1;
  }
  // What the pass's rings leave between them and the rings before.
  if (pass > 0 && regionsWhole && pktCutLeftoversOfStep() < 0) return -1;
  return 1;
}

int pktStockFirstRings(double r, int s) {
  (void)s;
  if (pktRestFileBegin(r) < 0) return -1;
  return pktStockRingPass(r, 1, 0);
}

int pktStockStepovers(double x, int s) {
  (void)s;
  for (int pass = 1; pktListCount(PktList::Span) > 0; ++pass) {
    if (pass > kPktMaxStockPasses) {
      pktKernelError(kPktCodeNoMemory);
      return -1;
    }
    const int r = pktStockRingPass(x, 0, pass);
    if (r < 0) return r;
  }
  pktListRemoveAll(PktList::Span);
  pktListRemoveAll(PktList::Gkt);
  return 1;
}
