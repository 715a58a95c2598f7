/*
 * Cuts the material that a larger tool left at the pocket walls. pktBuildReferenceRest runs the
 * finishing offset with a given radius and sends its rings into the REST list instead of a rest
 * file. pktRestPockets loads a larger tool's rings into SPAN, either from a list or from the rest
 * file. It then finds the rest regions, parks INPUT in ORIG and cuts each region in turn as INPUT
 * with its islands. INPUT is restored from ORIG at the end.
 */
#include "cycles/pocket/rest_pockets.h"

#include <algorithm>
#include <vector>

#include "cycles/pocket/contours/contour_store.h"
#include "cycles/pocket/contours/held_contour.h"
#include "cycles/pocket/elements/contour_distance.h"
#include "cycles/pocket/elements/element_corners.h"
#include "cycles/pocket/elements/element_geometry.h"
#include "cycles/pocket/elements/element_repair.h"
#include "cycles/pocket/job/pcf_settings.h"
#include "cycles/pocket/offset/contour_clean.h"
#include "cycles/pocket/pocket_groups.h"
#include "cycles/pocket/pocket_run.h"
#include "cycles/pocket/rest/rest_file.h"
#include "cycles/pocket/rest/rest_regions.h"
#include "cycles/pocket/rings/level_rings.h"
#include "cycles/pocket/rings/ring_pool.h"
#include "cycles/pocket/run/kernel_errors.h"
#include "cycles/pocket/run/kernel_settings.h"
#include "cycles/pocket/run/run_state.h"

namespace {

// Rest tolerances are this much finer for a larger tool below radius 1.
constexpr double kSmallToolToleranceDivisor = 25.0;
constexpr double kSmallTool = 1.0;

// Copies every contour to the end of the target list, then empties the source. On the first
// failure it returns false, leaving the source whole and the target partly filled.
bool moveAll(PktList from, PktList to) {
  for (int i = 0; i < pktListCount(from); ++i) {
    PktHeldContour c;
    if (!pktHoldContour(from, i, &c) || pktInsertHeld(to, c, -1) == 0) return false;
  }
  pktListRemoveAll(from);
  return true;
}

// Reports the kernel's no-memory code and gives -1, which callers return directly.
int noMemory() {
  pktKernelError(kPktCodeNoMemory);
  return -1;
}

// The region's length without its leading tool arc.
double lengthAfterFirst(const PktHeldContour& c) {
  return pktContourLength(c.elements.data(), c.count()) - pktElementLength(&c.elements[0]);
}

// Makes the region INPUT alone, with the input contours that start inside
// it as its islands.
bool regionAsInput(PktHeldContour* region, const std::vector<PktHeldContour>& inputs) {
  const int n = region->count();
  // After reversal the tool arc is last, and the one-step right rotation moves it to the front.
  // For example [arc, s1, s2] becomes [s2', s1', arc'] and then [arc', s2', s1'].
  if (pktContourOrientation(region->elements.data(), n) != pktMainOrientation) {
    // Turned, the region still begins with its tool circle: the pocket
    // collection takes the circle from the first element.
    pktReverseContour(region->elements.data(), n);
    std::rotate(region->elements.begin(), region->elements.end() - 1, region->elements.end());
  }
  const bool ccw = pktMainOrientation == 1;
  region->header.orientation = static_cast<uint8_t>(ccw);
  region->header.side = static_cast<uint8_t>(ccw);
  region->header.level = 1;
  region->header.parent = -1;
  region->header.allowance = pktRestAllowance;
  pktFixArcCentres(region->elements.data(), n);
  if (pktListRemoveAll(PktList::Input) != 1 || pktInsertHeld(PktList::Input, *region, -1) == 0)
    return false;
  for (const PktHeldContour& c : inputs) {
    if (c.count() == 0) continue;
    const Vec2d first = pktStartOf(&c.elements[0]);
    // Only contours whose first point lies strictly inside the region become islands; a start on
    // the boundary within the tolerance is skipped.
    if (pktWindingNumber(region->elements.data(), n, &first) == 0 ||
        pktPointRingDistance(&first, region->elements.data(), n) <= pktTolerance) {
      continue;
    }
    PktHeldContour island = c;
    // Islands run against the main orientation.
    if (pktContourOrientation(island.elements.data(), island.count()) == pktMainOrientation) {
      pktReverseContour(island.elements.data(), island.count());
    }
    island.header.orientation = static_cast<uint8_t>(!ccw);
    island.header.side = static_cast<uint8_t>(ccw);
    island.header.level = 1;
    if (pktInsertHeld(PktList::Input, island, -1) == 0) return false;
  }
  return true;
}

}  // namespace

int pktBuildReferenceRest(double radius) {
  KernelSettings& k = pktKernelSettings;
  const double toolRadius = k.toolRadius;
  // The switches and tool radius are changed below and must be put back whatever the outcome, so
  // they are copied here first.
  const PktRestSwitches switches = pktRestSwitches;
  pktResetKernelTolerances();
  if (pktListOpen(PktList::Rest) != 1) return noMemory();
  k.toolRadius = radius;
  pktRestSwitches.evaluate = 0;
  pktRestSwitches.generate = 1;
  // With the name of REST, the rest-file routines put the rings into that list and write no file.
  pktRestSwitches.name = pktListName(PktList::Rest);
  bool ok = pktRingPoolPrepare(1) != 0;
  ok = ok && pktOffsetIslands(radius) >= 0;
  // With stock set, no finishing offset is made.
  ok = ok &&
       (pktSettings.stock != kPktStockNone ||
        pktFinishingOffset(radius, pktAllowanceOf(0), k.stepoverRatio, pktMainOrientation) >= 0);
  pktRingPoolRelease();
  pktListRemoveAll(PktList::Span);
  pktListRemoveAll(PktList::Gkt);
  pktListRemoveAll(PktList::Insel);
  k.toolRadius = toolRadius;
  pktRestSwitches = switches;
  return ok ? 1 : noMemory();
}

int pktRestPockets(std::optional<PktList> list, double x) {
  pktRestTolerance = kPktRestTolerance;
  pktRestRunHappened = 1;
  if (pktListOpen(PktList::Span) != 1) return noMemory();
  // When the file holds no radius record, x is kept.
  double radius = x;
  if (list) {
    if (!moveAll(*list, PktList::Span)) return noMemory();
  } else if (pktRestFileRead(PktList::Span, &radius) < 0) {
    pktKernelError(kPktCodeRestDamaged);
    return -1;
  }
  if (pktListOpen(PktList::Rest) != 1) return noMemory();
  // For example, a radius of 0.8 gives 0.04 / 25 = 0.0016.
  if (radius < kSmallTool) pktRestTolerance /= kSmallToolToleranceDivisor;
  // The larger tool must exceed the current one by the tolerance. For example, 5 - 0.04 = 4.96 is
  // below 4.99, so it is refused with code 3253 and 0.
  if (radius - pktRestTolerance < pktKernelSettings.toolRadius) {
    pktListRemoveAll(PktList::Span);
    pktKernelError(kPktCodeRestNotLarger);
    return 0;
  }
  const int found = pktFindRestRegions(radius);
  pktListRemoveAll(PktList::Span);
  pktListRemoveAll(PktList::Main);
  if (found < 0) return noMemory();
  // Held copies of the original inputs, offered to every region as islands once INPUT has moved to
  // ORIG.
  std::vector<PktHeldContour> inputs(static_cast<std::size_t>(pktListCount(PktList::Input)));
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    pktHoldContour(PktList::Input, static_cast<int>(i), &inputs[i]);
  }
  if (pktListOpen(PktList::Orig) != 1 || !moveAll(PktList::Input, PktList::Orig)) return noMemory();
  pktRestAllowance = pktAllowanceOf(0);
  // Reports code 3251 but goes on, so the cleanup below still runs.
  if (pktListCount(PktList::Rest) == 0) pktKernelError(kPktCodeRestOpen);
  int result = 1;
  // Walking from the end keeps the lower indices valid as each region is removed.
  for (int i = pktListCount(PktList::Rest) - 1; i >= 0 && result > 0; --i) {
    PktHeldContour region;
    pktHoldContour(PktList::Rest, i, &region);
    pktListRemove(PktList::Rest, i);
    if (region.count() == 0) continue;
    // A region shorter than the minimum by more than the tolerance is reported and skipped.
    if (lengthAfterFirst(region) < pktSettings.restMinLength - pktTolerance) {
      pktKernelError(kPktCodeRestShort);
      continue;
    }
    const bool collect = pktParamSwitches.stepStrategyPocket != 0;
    // A collected region is started when its group is cut.
    if (!collect) pktStartAtRestCircle(region.elements[0]);
    if (!regionAsInput(&region, inputs)) {
      result = noMemory();
      break;
    }
    if (collect) {
      result = pktCopyToPocket(PktList::Input);
    } else {
      // A region that fails is told by its code; the next one is cut.
      (void)pktRunInputLevels(pktMainOrientation);
    }
  }
  pktListRemoveAll(PktList::Input);
  // Puts the original inputs back in INPUT for the rest of the run.
  if (!moveAll(PktList::Orig, PktList::Input)) result = noMemory();
  pktListClear(PktList::Orig);
  pktListRemoveAll(PktList::Rest);
  return result;
}
