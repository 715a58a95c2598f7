#include "cycles/pocket/leftovers/leftover_rings.h"

#include <algorithm>
#include <vector>

#include "cycles/pocket/contours/contour_store.h"
#include "cycles/pocket/contours/held_contour.h"
#include "cycles/pocket/elements/contour_crossings.h"
#include "cycles/pocket/elements/contour_distance.h"
#include "cycles/pocket/elements/element_geometry.h"
#include "cycles/pocket/leftovers/cut_regions.h"
#include "cycles/pocket/offset/contour_clean.h"
#include "cycles/pocket/rings/corner_rounding.h"
#include "cycles/pocket/rings/cut_hooks.h"
#include "cycles/pocket/rings/level_rings.h"
#include "cycles/pocket/rings/ring_pool.h"
#include "cycles/pocket/run/kernel_errors.h"
#include "cycles/pocket/run/kernel_settings.h"
#include "cycles/pocket/run/run_state.h"

namespace {

// Leftovers take their corners rounded by this part of the fillet radius.
constexpr double kLeftoverFilletPart = 0.1;
// Below this tool radius plus allowance the usable distance shrinks to a
// part of the stepover.
constexpr double kSmallToolReach = 0.1;
constexpr double kSmallToolStepoverPart = 0.8;
// A leftover keeps at least this part of the tool radius from the walls.
constexpr double kLeastWallPart = 0.1;
// With a stepover ratio below this, a leftover longer than kLongestLeftover
// tool radii is not cut.
constexpr double kShortLeftoverRatio = 0.5;
constexpr double kLongestLeftover = 25.0;

// The subtractions of a stock level.  1 when leftovers may remain, 0 when
// nothing is to do, -1.
int subtractStock() {
  if (pktCutMergeOverlaps(PktList::CutSpan) < 0) return -1;
  if (pktListCount(PktList::CutBack) == 0) {
    // A ring that made no ring inside it (its offset by the stepover
    // vanished) leaves the middle its tool does not reach: all of it is
    // left over, less what the islands' first rings sweep.
    const int g = pktCutSubtract(PktList::CutSpan, PktList::CutGkt, 2);
    return g <= 0 ? g : 1;
  }
  const int meet = pktCutListsInteract(PktList::CutSpan, PktList::CutBack);
  if (meet <= 0) return meet;
  const int k = pktCutSubtract(PktList::CutSpan, PktList::CutBack, 1);
  if (k < 0) return -1;
  const int mode = pktCutState.cutMode;
  if (k == 0 && (mode == kPktCutModeNormal ||
                 (mode == kPktCutModeEnd && pktListCount(PktList::CutGkt) == 0))) {
    return 0;
  }
  const int g = pktCutSubtract(PktList::CutSpan, PktList::CutGkt, 2);
  if (g <= 0) return g;
  if (pktListCount(PktList::CutBack) > 0 &&
      pktCutSubtract(PktList::CutSpan, PktList::CutBack, 2) < 0)
    return -1;
  return 1;
}

// The subtractions of other levels.  1, or -1.
int subtractThroughSec() {
  if (pktCutSubtractSec(PktList::CutSpan, PktList::CutBack, 1) < 0) return -1;
  if (pktCutDropCovered(PktList::CutGkt, PktList::CutBack) < 0) return -1;
  const int moveGkt = pktCutState.cutMode == kPktCutModeEnd ? 1 : 0;
  if (pktCutSubtractSec(PktList::CutSpan, PktList::CutGkt, moveGkt) < 0) return -1;
  return 1;
}

}  // namespace

bool pktCutRegionUsable(const PktElement* g, int n, double x) {
  if (n <= 0) return false;
  const double R = pktKernelSettings.toolRadius;
  Vec2d lo{};
  Vec2d hi{};
  pktContourBox(g, n, &lo, &hi);
  std::vector<PktCrossing> cross(1);
  std::vector<PktElement> near;
  for (int i = 0; i < pktListCount(PktList::Main); ++i) {
    PktHeldContour m;
    if (!pktHoldContour(PktList::Main, i, &m) || m.count() == 0) continue;
    if (i == 0 && pktStockActive != 0) {
      // On a level cut from stock the first contour is the stock outline,
      // no wall: the rings reach over it by the tool radius, and material
      // they leave may lie across it.  Only a region with no stock in it
      // (outside the outline, or all of it inside the region) is not cut.
      if (pktFindCrossings(g, n, m.elements.data(), m.count(), cross.data(), 1) == 0 &&
          pktContourInside(g, n, m.elements.data(), m.count()) == 0) {
        return false;
      }
      continue;
    }
    if (pktFindCrossings(g, n, m.elements.data(), m.count(), cross.data(), 1) != 0) return false;
    // A stretch of wall of the open pocket has no inside: only its
    // distance counts.
    if (pktContourIsClosed(m.elements.data(), m.count()) || i == 0) {
      const bool in = pktContourInside(g, n, m.elements.data(), m.count()) != 0;
      if (in != (i == 0)) return false;
    }
    if (x <= pktTolerance) continue;
    // Only the elements whose boxes come within the least distance of G's
    // box can be nearer than it.
    const double least = std::max(x + pktAllowanceOf(i), kLeastWallPart * R);
    near.clear();
    for (const PktElement& e : m.elements) {
      Vec2d a{};
      Vec2d b{};
      pktElementBox(&a, &b, &e);
      if (a.x <= hi.x + least && b.x >= lo.x - least && a.y <= hi.y + least &&
          b.y >= lo.y - least) {
        near.push_back(e);
      }
    }
    if (!near.empty() &&
        pktRingMinDistance(g, n, near.data(), static_cast<int>(near.size())) < least) {
      return false;
    }
  }
  return !(pktKernelSettings.stepoverRatio < kShortLeftoverRatio &&
           pktContourLength(g, n) > kLongestLeftover * R);
}

int pktCutLeftovers() {
  if (pktCutState.active == 0) return 0;
  const int go = pktStockActive != 0 ? subtractStock() : subtractThroughSec();
  if (go <= 0) return go;
  const double R = pktKernelSettings.toolRadius;
  const double x = R + pktAllowanceOf(0) > kSmallToolReach
                       ? R
                       : kSmallToolStepoverPart * pktKernelSettings.stepoverRatio * R;
  const double fillet = kLeftoverFilletPart * pktSwitches.filletRadius;
  const std::vector<PktHeldContour> regions = pktRegionsOf(PktList::CutSpan);
  pktListRemoveAll(PktList::CutSpan);
  for (PktHeldContour c : regions) {
    if (c.count() == 0) continue;
    if (fillet != 0.0) pktRoundHeldCorners(&c, fillet, pktRegionIsOuter(c.header) ? 1 : 0, false);
    if (!pktCutRegionUsable(c.elements.data(), c.count(), x)) continue;
    const int source = c.header.level;
    if ((pktSwitches.stockOutin != 0 || pktSwitches.openPocket != 0) && pktStockActive == 0) {
      // Cut from the outside in, a free element is an open edge, where the
      // tool enters from beyond the material.  The leftover's free border
      // runs along the ring inside it, in the material: as the stepover
      // rings' free elements, it is taken as lying against its own ring.
      for (PktElement& e : c.elements) {
        if (e.tag == kPktTagOpen) e.tag = source;
      }
    }
    const PktRingNode* node = pktRingNode(source);
    const int depth = node != nullptr ? node->depth + 1 : 1;
    const int ring = pktRingAdd(c.elements.data(), c.count(), &c.header, source, depth);
    if (ring < 0) {
      pktKernelError(kPktCodeNoMemory);
      return -1;
    }
    for (const PktElement& e : c.elements) {
      if (e.tag >= 0 && e.tag < pktRingCount() && pktRingHasChild(ring, e.tag) == 0) {
        if (pktRingAddChild(ring, e.tag) < 0) {
          pktKernelError(kPktCodeNoMemory);
          return -1;
        }
      }
    }
  }
  return 1;
}
