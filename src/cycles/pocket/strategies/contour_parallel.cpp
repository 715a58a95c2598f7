#include "cycles/pocket/strategies/contour_parallel.h"

#include <algorithm>
#include <vector>

#include "cycles/pocket/contours/contour_store.h"
#include "cycles/pocket/contours/held_contour.h"
#include "cycles/pocket/elements/contour_distance.h"
#include "cycles/pocket/elements/element_geometry.h"
#include "cycles/pocket/elements/element_repair.h"
#include "cycles/pocket/job/pcf_settings.h"
#include "cycles/pocket/nesting/contour_nesting.h"
#include "cycles/pocket/offset/offset_state.h"
#include "cycles/pocket/rest/rest_regions.h"
#include "cycles/pocket/rings/corner_moves.h"
#include "cycles/pocket/rings/level_rings.h"
#include "cycles/pocket/rings/ring_pool.h"
#include "cycles/pocket/rings/stepover_rings.h"
#include "cycles/pocket/run/kernel_errors.h"
#include "cycles/pocket/run/kernel_messages.h"
#include "cycles/pocket/run/kernel_settings.h"
#include "cycles/pocket/run/level_phases.h"
#include "cycles/pocket/run/run_state.h"
#include "cycles/pocket/sequencing/ring_sequence.h"
#include "cycles/pocket/sequencing/whole_rings.h"
#include "cycles/pocket/stock/element_marks.h"
#include "cycles/pocket/stock/stock_rings.h"

namespace {

PktLevelOutputHooks hooks{};

// The free width of direct sequencing is evened out less this margin.
constexpr double kFreeWidthMargin = 0.05;

void call(void (*hook)()) {
  if (hook != nullptr) hook();
}

void clearLevelLists() {
  for (const PktList name : {PktList::Span, PktList::Gkt, PktList::Main, PktList::Insel})
    pktListRemoveAll(name);
}

// The pool, a list or a ring copy could not be made: memory ran short.
int fail() {
  pktKernelError(kPktCodeNoMemory);
  return -1;
}

// Whether the level is cut from a stock outline around part contours.
bool stockRegion(int n) { return pktStockActive != 0 && n > 1; }

// The first offsets of the level: the island offsets and the finishing
// offset, or with stockPasses the stock region and the first rings around
// the parts.  The finishing offset's result, -1 after clearing the lists.
int firstOffsets(int n, bool stockPasses) {
  const double R = pktKernelSettings.toolRadius;
  if (stockPasses) {
    if (pktStockFirstOffset(R, pktMainOrientation) < 0) return pktRingsFailed();
  } else {
    // A single stock contour is cut from outside in: reversed and bound
    // all round to contour 0.
    if (pktStockActive != 0 && n == 1 &&
        (pktReverseContours(PktList::Main) < 0 || pktBindContours(PktList::Main) < 0)) {
      return fail();
    }
    if (pktOffsetIslands(R) < 0) return pktRingsFailed();
  }
  const int done = stockPasses
                       ? pktStockFirstRings(R, pktMainOrientation)
                       : pktFinishingOffset(R, pktAllowanceOf(0), pktKernelSettings.stepoverRatio,
                                            pktMainOrientation);
  if (done < 0) {
    clearLevelLists();
    return pktRingsFailed();
  }
  return done;
}

int pickNext() {
  return pktOrientationReversed != 0 ? pktRingPickShallowest() : pktRingPickDeepest();
}

}  // namespace

int pktRingsFailed() {
  if (pktRunFailed == 0) {
    pktKernelError(pktRingCount() >= kPktMaxRings ? kPktCodeNoMemory : kPktCodeRingsFailed);
  }
  return -1;
}

void pktSetLevelOutputHooks(const PktLevelOutputHooks* h) {
  hooks = h != nullptr ? *h : PktLevelOutputHooks{};
}

const PktLevelOutputHooks& pktLevelOutput() { return hooks; }

int pktContourParallel() {
  KernelSettings& ks = pktKernelSettings;
  // The stepover evened out over the free width below holds for this level
  // only: every level starts again from the run's own stepover.
  struct KeepRatio {
    double& ratio;
    const double saved;
    ~KeepRatio() { ratio = saved; }
  } keepRatio{ks.stepoverRatio, ks.stepoverRatio};
  const bool firstRunOnly = ks.startRingKnown != 0 && pktOrientationReversed == 0 &&
                            pktStockActive == 0 && pktSettings.retractEachPlane != 0 &&
                            pktRestRunHappened == 0;
  if (pktRingPoolPrepare(1) == 0) return fail();
  call(hooks.setupTechnology);
  const int n = pktListCount(PktList::Main);
  if (n > kPktOrderContoursAbove) pktOrderByDistance(PktList::Main);
  const double R = ks.toolRadius;
  const int done = firstOffsets(n, stockRegion(n));
  if (done < 0) return -1;
  if (done == 0) ks.startRingKnown = 0;
  pktSetCornerSettings(R, 2.0 * R * ks.stepoverRatio, pktMainOrientation, pktSettings.edgeMovement);
  const bool split = pktSettings.splitPath != 0;
  if (split) {
    // The ring along every wall comes first: one step inwards and one
    // outwards around each island.
    const double step = 2.0 * R * ks.stepoverRatio;
    if (pktStepoverRings(step, pktMainOrientation, 1) < 0 || pktIslandRingPass(step) < 0) {
      clearLevelLists();
      return pktRingsFailed();
    }
  }
  if (pktOrientationReversed != 0) {
    // From the outside in, the stepover is evened out over the free width
    // between the finishing ring and the island offsets.
    const double w = pktSpanGktMinDistance() - kFreeWidthMargin;
    const int k = static_cast<int>(w / (2.0 * R * ks.stepoverRatio)) + 1;
    if (k > 1) ks.stepoverRatio = w / (2.0 * k * R);
  }
  const double x = 2.0 * R * ks.stepoverRatio;
  pktSetCornerSettings(R, x, pktMainOrientation, pktSettings.edgeMovement);
  const int rings = stockRegion(n) ? pktStockStepovers(x, pktMainOrientation)
                                   : pktStepoverRings(x, pktMainOrientation, 0);
  if (rings < 0) {
    clearLevelLists();
    return pktRingsFailed();
  }
  pktAttachIsolatedRings(R + pktAllowanceOf(0), x);
  // A whole ring that cannot be written is no shortage of memory unless
  // the move output said so (it reports its own full list).
  if (split && (pktCutFullRings() < 0 || pktCutOutermostRings() < 0)) return pktRingsFailed();
  auto collect = [&]() { return !split || hooks.collectRun == nullptr || hooks.collectRun() >= 0; };
  auto flush = [&]() {
    if (split) call(hooks.flushRun);
  };
  int start = ks.startRingKnown != 0 ? ks.startRing : pickNext();
  if (ks.startRingKnown == 0 && start >= 0 && pktStockActive == 0) {
    if (pktRingStartAtLongestLine(start) < 0) return fail();
  }
  if (start < 0) {
    pktKernelError(kPktCodeNoStartRing);
    pktRingPoolRelease();
    call(hooks.noLevelsLeft);
    call(hooks.finishLevel);
    return rings;
  }
  int single = 0;
  if (pktStockActive != 0) {
    ks.startRingKnown = 0;
    if (n == 1) {
      start = 0;
      single = 1;
    }
    // A failed offset of the stock region leaves the start ring as it is.
    pktFreeStartRingOutside(start, pktMainOrientation, pktParamSwitches.stockTolerance);
  }
  auto sequence = [&](int ring, int singleContour) {
    return pktOrientationReversed != 0 ? pktSequenceRingsDirect(ring, x, 0)
                                       : pktSequenceRings(ring, x, singleContour);
  };
  if (!collect()) return fail();
  int result = sequence(start, single);
  if (result < 0) return fail();
  flush();
  while (!firstRunOnly) {
    const int next = pickNext();
    if (next < 0) break;
    pktKernelError(kPktCodeNextRun);
    if (!collect()) return fail();
    if (pktStockActive == 0 && pktRingStartAtLongestLine(next) < 0) return fail();
    ks.startRingKnown = 0;
    call(hooks.startRun);
    result = sequence(next, 0);
    if (result < 0) return fail();
    flush();
  }
  pktRingPoolRelease();
  call(hooks.finishLevel);
  return result;
}

int pktContourOnlyPass() {
  KernelSettings& ks = pktKernelSettings;
  if (pktRingPoolPrepare(1) == 0) return fail();
  call(hooks.setupTechnology);
  const int n = pktListCount(PktList::Main);
  // The contour-only pass takes the finishing rings of the contours also
  // on a stock level.
  const int done = firstOffsets(n, false);
  if (done < 0) return -1;
  pktRingPoolRelease();
  if (pktRingPoolPrepare(1) == 0) return fail();
  for (int i = pktListCount(PktList::Insel) - 1; i >= 0; --i) {
    PktHeldContour c;
    pktHoldContour(PktList::Insel, i, &c);
    if (pktInsertHeld(PktList::Span, c, -1) == 0) return fail();
    pktListRemove(PktList::Insel, i);
  }
  for (int i = 0; i < pktListCount(PktList::Span); ++i) {
    PktHeldContour c;
    pktHoldContour(PktList::Span, i, &c);
    if (pktRingAdd(c.elements.data(), c.count(), &c.header, 0, 0) < 0) return fail();
  }
  const double x = 2.0 * ks.toolRadius * ks.stepoverRatio;
  int start = ks.startRingKnown != 0 ? ks.startRing : pktRingPickDeepest();
  int single = 0;
  if (start < 0) {
    pktKernelError(kPktCodeNoStartRing);
  } else {
    if (pktStockActive != 0) {
      ks.startRingKnown = 0;
      if (n == 1) {
        start = 0;
        single = 1;
      }
    }
    if (pktSequenceRings(start, x, single) < 0) return fail();
    for (int next = pktRingPickDeepest(); next >= 0; next = pktRingPickDeepest()) {
      ks.startRingKnown = 0;
      call(hooks.startRun);
      pktSequenceRings(next, x, 0);
    }
  }
  pktRingPoolRelease();
  call(hooks.finishLevel);
  return done;
}

int pktRingStartAtLongestLine(int ring) {
  const PktPhaseScope phase(kPktPhaseSequencing);
  PktRingNode* node = pktRingNode(ring);
  if (node == nullptr || node->elementCount <= 0) return 0;
  const int n = node->elementCount;
  const PktElement* e = pktRingElements(ring);
  int k = -1;
  double longest = 0.0;
  for (int i = 0; i < n; ++i) {
    if (!pktIsLine(&e[i])) continue;
    const double len = pktElementLength(&e[i]);
    if (k < 0 || len > longest) {
      k = i;
      longest = len;
    }
  }
  if (k < 0 || longest < pktKernelSettings.toolRadius) return 0;
  Vec2d mid{};
  pktElementPoint(&e[k], &mid, kPktMid);
  std::vector<PktElement> rotated;
  rotated.reserve(static_cast<std::size_t>(n) + 1);
  for (int i = k; i < n; ++i) rotated.push_back(e[i]);
  pktSetElementEnd(&rotated.front(), &mid, kPktStart);
  for (int i = 0; i <= k; ++i) rotated.push_back(e[i]);
  pktSetElementEnd(&rotated.back(), &mid, kPktEnd);
  if (pktRingCopyIn(rotated.data(), n + 1, node->elements) == 0) return -1;
  node->elementCount = n + 1;
  return 1;
}

double pktSpanGktMinDistance() {
  const int nS = pktListCount(PktList::Span);
  const int nG = pktListCount(PktList::Gkt);
  if (nS == 0 || nG == 0) return 0.0;
  double best = 0.0;
  bool first = true;
  for (int i = 0; i < nS; ++i) {
    PktHeldContour s;
    pktHoldContour(PktList::Span, i, &s);
    for (int j = 0; j < nG; ++j) {
      PktHeldContour g;
      pktHoldContour(PktList::Gkt, j, &g);
      const double d =
          pktRingMinDistance(s.elements.data(), s.count(), g.elements.data(), g.count());
      if (first || d < best) best = d;
      first = false;
    }
  }
  return best;
}
