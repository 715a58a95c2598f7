#include "cycles/pocket/rings/level_rings.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "cycles/pocket/contours/contour_store.h"
#include "cycles/pocket/elements/contour_crossings.h"
#include "cycles/pocket/elements/contour_distance.h"
#include "cycles/pocket/elements/element_corners.h"
#include "cycles/pocket/elements/element_geometry.h"
#include "cycles/pocket/elements/element_intersect.h"
#include "cycles/pocket/elements/element_repair.h"
#include "cycles/pocket/offset/contour_clean.h"
#include "cycles/pocket/offset/contour_reduce.h"
#include "cycles/pocket/offset/offset_state.h"
#include "cycles/pocket/rest/rest_file.h"
#include "cycles/pocket/rest/rest_regions.h"
#include "cycles/pocket/rings/corner_rounding.h"
#include "cycles/pocket/rings/cut_hooks.h"
#include "cycles/pocket/rings/island_subtract.h"
#include "cycles/pocket/rings/ring_lists.h"
#include "cycles/pocket/rings/ring_pool.h"
#include "cycles/pocket/run/kernel_errors.h"
#include "cycles/pocket/run/kernel_settings.h"
#include "cycles/pocket/run/level_phases.h"
#include "cycles/pocket/run/run_state.h"

PktOffsetBound pktOffsetBound = {0, {0.0, 0.0}, 0.0};

namespace {

// Kernel codes reported silently when a subtraction changed the number of
// island offsets.
constexpr int kCodeIslandsMerged = 3211;
constexpr int kCodeIslandOffsetsMerged = 3212;

// The offset bound: tool radii beyond the outer contour's box, and a margin.
constexpr double kBoundToolRadii = 4.0;
constexpr double kBoundMargin = 0.1;

// The loop filter: inward loops of a larger distance must lie inside the
// contour; the test circle about the contour's first point keeps this
// margin, and the end of a loop's first element this one.
constexpr double kInsideCheckDistance = 0.5;
constexpr double kLevelRingsFirstPointMargin = 0.1;
constexpr double kFirstEndMargin = 0.006;

// The usable island offset: the test circle stays this far inside the
// offset distance, and is tested only above this radius.
constexpr double kUsableCircleMargin = 0.01;
constexpr double kUsableMinRadius = 0.001;

bool crossesContour(const PktElement* a, int nA, const PktElement* b, int nB) {
  std::vector<PktCrossing> scratch(1);
  // One crossing is enough to know: an overflow of a one-record array says
  // there are more.
  const int n = pktFindCrossings(a, nA, b, nB, scratch.data(), 1);
  return n != 0;
}

// Whether any MAIN contour, up to the first with the stock flag, needs its
// offset subtracted from the rings.
bool islandsNeedOffset(double R) {
  if (pktStockActive != 0) return true;
  const int n = pktListCount(PktList::Main);
  for (int i = 0; i < n; ++i) {
    PktContour h{};
    pktListGetHeader(PktList::Main, &h, i);
    if (h.stock != 0) return true;
    if (R + pktAllowanceOf(i) != 0.0) return true;
  }
  return false;
}

void setBoundFrom(const PktHeldContour& outer) {
  Vec2d lo{};
  Vec2d hi{};
  pktContourBox(outer.elements.data(), outer.count(), &lo, &hi);
  pktOffsetBound.set = 1;
  pktOffsetBound.centre = {(lo.x + hi.x) / 2.0, (lo.y + hi.y) / 2.0};
  pktOffsetBound.radius = std::hypot(hi.x - lo.x, hi.y - lo.y) / 2.0 +
                          kBoundToolRadii * pktKernelSettings.toolRadius + pktAllowanceOf(0) +
                          kBoundMargin;
}

// Appends the loops to the list, each with the header, its own orientation
// byte and the level id.
int appendLoops(PktList list, const PktOffsetLoops& loops, const PktContour& header, int levelId) {
  for (int l = 0; l < loops.count(); ++l) {
    PktHeldContour c;
    c.header = header;
    c.header.level = static_cast<int16_t>(levelId);
    c.elements.assign(loops.loop(l), loops.loop(l) + loops.size(l));
    c.header.orientation = static_cast<uint8_t>(pktOrientationByte(c.elements.data(), c.count()));
    if (pktInsertHeld(list, c, -1) == 0) return -1;
  }
  return 1;
}

// Whether the rings' corners are rounded ("filletCorners" with a fillet
// radius).
bool filletsAsked() {
  return pktSwitches.filletCorners != 0 && pktSwitches.filletRadius > pktTolerance;
}

}  // namespace

// The pieces of the corners that rounding the ring's corners gave up
// (sharp before the rounding, rounded after it), as rings one deeper than
// the ring, so that its tool still reaches what the sharp corners reached;
// only while leftovers are cut.  1, or -1 when the pool refuses one.
int pktAddCornerRings(const PktHeldContour& sharp, const PktHeldContour& rounded, int ring) {
  if (pktCutState.active == 0) return 1;
  const PktRingNode* node = pktRingNode(ring);
  const int depth = node != nullptr ? node->depth + 1 : 1;
  for (const std::vector<PktElement>& piece : pktRoundedCornerPieces(
           sharp.elements.data(), sharp.count(), rounded.elements.data(), rounded.count())) {
    PktContour header = rounded.header;
    const int n = static_cast<int>(piece.size());
    header.orientation = static_cast<uint8_t>(pktOrientationByte(piece.data(), n));
    const int corner = pktRingAdd(piece.data(), n, &header, ring, depth);
    if (corner < 0 || pktRingAddChild(corner, ring) < 0) {
      pktKernelError(kPktCodeNoMemory);
      return -1;
    }
  }
  return 1;
}

double pktAllowanceOf(int i) {
  return (pktContourAllowance != nullptr && i >= 0 && i < pktContourAllowanceCount)
             ? pktContourAllowance[i]
             : 0.0;
}

int pktOffsetIslands(double distance) {
  const PktPhaseScope phase(kPktPhaseOffsets);
  PktOffsetState& st = pktOffsetState;
  st.offsetDoubtful = 0;
  st.subtractFailed = 0;
  st.narrowCheck = 0;
  if (pktListOpen(PktList::Gkt) == 0) return -1;
  PktHeldContour outer;
  if (!pktHoldContour(PktList::Main, 0, &outer)) return 1;
  setBoundFrom(outer);
  PktOffsetLoops loops;
  for (int i = 1; i < pktListCount(PktList::Main); ++i) {
    PktHeldContour c;
    pktHoldContour(PktList::Main, i, &c);
    st.outerMode = 1;
    st.gapSnap = 0;
    const int n = loops.offset(c.elements.data(), c.count(), pktSideOf(c.header),
                               distance + pktAllowanceOf(i));
    if (n < 0) return -1;
    if (pktSwitches.openPocket != 0 && filletsAsked()) {
      for (int l = 0; l < loops.count(); ++l) {
        PktHeldContour r;
        r.elements.assign(loops.loop(l), loops.loop(l) + loops.size(l));
        pktRoundHeldCorners(&r, pktSwitches.filletRadius, 0, false);
        r.header = c.header;
        r.header.level = static_cast<int16_t>(i);
        r.header.orientation =
            static_cast<uint8_t>(pktOrientationByte(r.elements.data(), r.count()));
        if (pktInsertHeld(PktList::Gkt, r, -1) == 0) return -1;
      }
      continue;
    }
    if (appendLoops(PktList::Gkt, loops, c.header, i) < 0) return -1;
  }
  return 1;
}

int pktFilterOffsetLoops(const PktElement* c, int nC, PktOffsetLoops* loops, double d, int s, int o,
                         int restCheck) {
  const bool inward = (s == 1 && o == 1) || (s == -1 && o == 0);
  const Vec2d first = pktStartOf(&c[0]);
  double r = d - kLevelRingsFirstPointMargin;
  if (r < 0.0) r = d / 2.0;
  const PktElement circle = pktCircleAbout(first, r);
  std::vector<char> keep(static_cast<std::size_t>(loops->count()), 0);
  int kept = 0;
  for (int l = 0; l < loops->count(); ++l) {
    const PktElement* e = loops->loop(l);
    const int n = loops->size(l);
    if (n <= 0 || !pktContourIsClosed(e, n) || crossesContour(e, n, c, nC)) continue;
    if (inward && pktContourInside(c, nC, e, n) != 0) continue;
    if (d > kInsideCheckDistance && inward && pktContourInside(e, n, c, nC) == 0) continue;
    if (pktCircleCrossesContour(&circle, e, n) == 1) continue;
    const Vec2d end = pktEndOf(&e[0]);
    if (pktPointDistance(&end, &first) < d - kFirstEndMargin) continue;
    if (restCheck != 0 && pktRestSwitches.evaluate != 0 && pktRestCircleTest(e, n) == 0) continue;
    if (pktOffsetBound.set != 0) {
      const Vec2d p = pktStartOf(&e[0]);
      if (pktPointDistance(&p, &pktOffsetBound.centre) > pktOffsetBound.radius) {
        pktKernelError(kPktCodeTooManyElements);
        continue;
      }
    }
    keep[static_cast<std::size_t>(l)] = 1;
    ++kept;
  }
  loops->keep(keep);
  return kept;
}

bool pktIslandOffsetUsable(const PktElement* j, int nJ, double R) {
  if (nJ <= 0) return false;
  const Vec2d first = pktStartOf(&j[0]);
  if (pktAllowanceOf(0) + R - kUsableCircleMargin > kUsableMinRadius) {
    // Cut as the open pocket from the outside in, the first contour is the
    // outline grown past the open sides, no wall: an island's band beside
    // an open side may come near it.
    const bool grownOutline = pktSwitches.openPocket != 0 && pktOrientationReversed != 0;
    for (int i = grownOutline ? 1 : 0; i < pktListCount(PktList::Main); ++i) {
      PktHeldContour m;
      pktHoldContour(PktList::Main, i, &m);
      const PktElement circle = pktCircleAbout(first, R + pktAllowanceOf(i) - kUsableCircleMargin);
      if (pktCircleCrossesContour(&circle, m.elements.data(), m.count()) == 1) return false;
    }
  }
  if (pktSwitches.openPocket == 0 && pktOrientationReversed == 0) return true;
  // Cut from the outside in, the offset stays where some point of it lies
  // inside an input contour.  The first point off the contour decides for
  // most; an island near an open side has its offset partly beyond the
  // open side, and where that part holds the first point the others are
  // looked at too: dropped, the island would have no ring and the rings
  // about it would run through it.
  for (int i = 0; i < pktListCount(PktList::Input); ++i) {
    PktHeldContour in;
    pktHoldContour(PktList::Input, i, &in);
    for (int k = 0; k < nJ; ++k) {
      const Vec2d p = pktStartOf(&j[k]);
      if (pktPointRingDistance(&p, in.elements.data(), in.count()) <= pktTolerance) continue;
      if (pktWindingNumber(in.elements.data(), in.count(), &p) != 0) return true;
    }
  }
  return false;
}

int pktFinishingOffset(double R, double a0, double ratio, int s) {
  const PktPhaseScope phase(kPktPhaseOffsets);
  PktOffsetState& st = pktOffsetState;
  st.narrowCheck = pktOrientationReversed;
  const double D = R + a0;
  const double x = 2.0 * R * ratio;
  const double reduction = R * pktSwitches.reduceFactor;
  const int allReduced = R == -a0 ? 1 : 0;
  if (pktRestFileBegin(R) < 0) return -1;
  if (pktListOpen(PktList::Span) == 0) return -1;
  if (pktSwitches.pocketContour != 0 && pktPocketContourRings(0) < 0) return -1;
  PktHeldContour outer;
  if (!pktHoldContour(PktList::Main, 0, &outer)) return 0;

  st.outerMode = 1;
  st.gapSnap = 0;
  PktOffsetLoops loops;
  const int n = loops.offset(outer.elements.data(), outer.count(), s, D);
  if (n < 0) return -1;
  if (n == 0) return 0;
  if (2.0 * pktTolerance < D) {
    pktFilterOffsetLoops(outer.elements.data(), outer.count(), &loops, st.lastOffsetDistance, s,
                         outer.header.orientation);
  }
  if (appendLoops(PktList::Span, loops, outer.header, 0) < 0) return -1;
  if (islandsNeedOffset(R)) {
    const int before = pktListCount(PktList::Gkt);
    if (pktSubtractIslands(PktList::Span, D, loops.count(), s, outer.header.level, 1) < 0)
      return -1;
    if (pktListCount(PktList::Gkt) != before) pktKernelError(kCodeIslandsMerged);
  }

  st.outerMode = 0;
  st.gapSnap = 1;
  for (int i = 0; i < pktListCount(PktList::Span); ++i) {
    PktHeldContour c;
    pktHoldContour(PktList::Span, i, &c);
    const PktHeldContour sharp = c;
    const bool round = filletsAsked() && pktSwitches.openPocket == 0;
    if (round) {
      pktRoundHeldCorners(&c, pktSwitches.filletRadius, 1, false);
      if (pktReplaceHeld(PktList::Span, c, i) == 0) return -1;
    }
    if (c.count() == 0) continue;
    const int ring = pktRingAdd(c.elements.data(), c.count(), &c.header, 0, 0);
    if (ring < 0) return -1;
    if (round && pktAddCornerRings(sharp, c, ring) < 0) return -1;
    pktListSetLevel(PktList::Span, ring, i);
    if (pktSwitches.pocketContour != 0) pktRingAddChild(ring, 0);
    if (pktRestFileAdd(c.elements.data(), c.count(), &c.header) < 0) return -1;
  }
  if (pktSwitches.reduceContours != 0 && pktReduceList(PktList::Span, reduction, allReduced) < 0) {
    return -1;
  }

  // The island offsets merge among themselves into INSEL.
  if (pktListOpen(PktList::Insel) == 0) return -1;
  while (pktListCount(PktList::Gkt) > 0) {
    PktHeldContour isl;
    pktHoldContour(PktList::Gkt, -1, &isl);
    pktListRemove(PktList::Gkt, -1);
    if (pktInsertHeld(PktList::Insel, isl, -1) == 0) return -1;
    const int before = pktListCount(PktList::Gkt);
    if (pktSubtractIslands(PktList::Insel, R, 1, pktSideOf(isl.header), isl.header.level, 0) < 0) {
      return -1;
    }
    if (pktListCount(PktList::Gkt) != before) pktKernelError(kCodeIslandOffsetsMerged);
  }
  for (int i = 0; i < pktListCount(PktList::Insel);) {
    PktHeldContour isl;
    pktHoldContour(PktList::Insel, i, &isl);
    if (!pktIslandOffsetUsable(isl.elements.data(), isl.count(), R)) {
      pktListRemove(PktList::Insel, i);
      continue;
    }
    const PktHeldContour sharp = isl;
    const bool round = filletsAsked() && pktSwitches.openPocket == 0;
    if (round) {
      pktRoundHeldCorners(&isl, pktSwitches.filletRadius, 0, false);
      if (pktReplaceHeld(PktList::Insel, isl, i) == 0) return -1;
    }
    // With "forceInside" the pool keeps the island ring reversed.
    std::vector<PktElement> pooled = isl.elements;
    if (pktForceInside != 0) pktReverseContour(pooled.data(), isl.count());
    const int ring = pktRingAdd(pooled.data(), isl.count(), &isl.header, 0, 0);
    if (ring < 0) return -1;
    if (round && pktAddCornerRings(sharp, isl, ring) < 0) return -1;
    pktListSetLevel(PktList::Insel, ring, i);
    if (pktRestFileAdd(isl.elements.data(), isl.count(), &isl.header) < 0) return -1;
    ++i;
  }
  if (pktCutHooks.gktFromIslands != nullptr && pktCutHooks.gktFromIslands(R) < 0) return -1;

  // The island offsets of the next step, one stepover further out.
  if (pktListOpen(PktList::Gkt) == 0) return -1;
  for (int i = 0; i < pktListCount(PktList::Insel); ++i) {
    PktHeldContour isl;
    pktHoldContour(PktList::Insel, i, &isl);
    const int side = pktSideOf(isl.header);
    st.outerMode = 0;
    st.narrowCheck = 0;
    st.gapSnap = 1;
    // The island ring reduced for its offset; the stored ring stays whole.
    std::vector<PktElement> reduced;
    const int nr = pktReduceInto(isl.elements.data(), isl.count(), kPktMaxElements, reduction,
                                 allReduced, &reduced);
    const bool wasReduced = nr > 0 && nr != isl.count();
    if (wasReduced) {
      reduced.resize(static_cast<std::size_t>(nr));
    } else {
      reduced = isl.elements;
    }
    int m = loops.offset(reduced.data(), static_cast<int>(reduced.size()), side, x);
    if (m >= 0 && st.offsetDoubtful && wasReduced) {
      m = loops.offset(isl.elements.data(), isl.count(), side, x);
    }
    if (m < 0) {
      st.narrowCheck = pktOrientationReversed;
      return -1;
    }
    if (st.lastOffsetDistance > 0.0) {
      pktFilterOffsetLoops(isl.elements.data(), isl.count(), &loops, st.lastOffsetDistance, side,
                           isl.header.orientation, 1);
      if (loops.count() == 0 && wasReduced) {
        m = loops.offset(isl.elements.data(), isl.count(), side, x);
        if (m < 0) {
          st.narrowCheck = pktOrientationReversed;
          return -1;
        }
        pktFilterOffsetLoops(isl.elements.data(), isl.count(), &loops, st.lastOffsetDistance, side,
                             isl.header.orientation, 1);
      }
    }
    st.narrowCheck = pktOrientationReversed;
    for (int l = 0; l < loops.count(); ++l) {
      PktElement* e = loops.loop(l);
      const int ne = loops.size(l);
      const int o = pktOrientationByte(e, ne);
      if (o == isl.header.side &&
          pktContourInside(e, ne, outer.elements.data(), outer.count()) == 0) {
        continue;
      }
      PktHeldContour g;
      g.header = isl.header;
      g.header.orientation = static_cast<uint8_t>(o);
      g.elements.assign(e, e + ne);
      for (PktElement& el : g.elements) {
        if (el.tag >= 0) el.tag = isl.header.level;
      }
      if (pktInsertHeld(PktList::Gkt, g, -1) == 0) return -1;
    }
  }
  return 1;
}

int pktPocketContourRings(int firstOnly) {
  const int count = pktListCount(PktList::Main);
  for (int i = 0; i < count && (firstOnly == 0 || i == 0); ++i) {
    PktHeldContour c;
    pktHoldContour(PktList::Main, i, &c);
    if (c.header.groupMark == 0 || c.count() == 0) continue;
    const int n = c.count();
    int start = -1;
    bool anyFree = false;
    for (int k = 0; k < n; ++k)
      anyFree = anyFree || c.elements[static_cast<std::size_t>(k)].tag < 0;
    if (anyFree) {
      if (c.elements[0].tag < 0) {
        for (int k = 0; k < n && start < 0; ++k) {
          if (c.elements[static_cast<std::size_t>(k)].tag >= 0) start = k;
        }
      } else {
        for (int k = 1; k < n && start < 0; ++k) {
          if (c.elements[static_cast<std::size_t>(k)].tag < 0 &&
              c.elements[static_cast<std::size_t>(k - 1)].tag >= 0) {
            start = k;
          }
        }
      }
      if (start > 0) std::rotate(c.elements.begin(), c.elements.begin() + start, c.elements.end());
    }
    if (pktRingAdd(c.elements.data(), n, &c.header, 0, 0) < 0) return -1;
  }
  for (int i = 0; i < count; ++i) {
    PktHeldContour c;
    pktHoldContour(PktList::Main, i, &c);
    int tag = 0;
    bool found = false;
    for (const PktElement& e : c.elements) {
      if (e.tag >= 0) {
        tag = e.tag;
        found = true;
        break;
      }
    }
    if (!found) continue;
    for (PktElement& e : c.elements) e.tag = tag;
    pktReplaceHeld(PktList::Main, c, i);
  }
  return 1;
}
