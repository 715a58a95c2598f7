#include "cycles/pocket/strategies/axis_parallel.h"

#include <vector>

#include "cycles/pocket/contours/contour_store.h"
#include "cycles/pocket/contours/held_contour.h"
#include "cycles/pocket/elements/element_geometry.h"
#include "cycles/pocket/nesting/contour_nesting.h"
#include "cycles/pocket/offset/offset_state.h"
#include "cycles/pocket/rings/element_runs.h"
#include "cycles/pocket/rings/level_rings.h"
#include "cycles/pocket/rings/ring_lists.h"
#include "cycles/pocket/rings/ring_pool.h"
#include "cycles/pocket/run/kernel_errors.h"
#include "cycles/pocket/run/kernel_settings.h"
#include "cycles/pocket/run/run_state.h"
#include "cycles/pocket/sequencing/whole_rings.h"
#include "cycles/pocket/strategies/axis_clearance.h"
#include "cycles/pocket/strategies/axis_lanes.h"
#include "cycles/pocket/strategies/axis_order.h"
#include "cycles/pocket/strategies/contour_parallel.h"

namespace {

// Offset attempts of a wall: d = s m / 10 for m = 10 down to 1.
constexpr int kOffsetAttempts = 10;

int axisParallelFail(int code = kPktCodeNoMemory) {
  pktKernelError(code);
  return -1;
}

// The loop with the largest box of the offset; -1 when none has elements.
int largestLoop(const PktOffsetLoops& loops) {
  int best = -1;
  double area = 0.0;
  for (int l = 0; l < loops.count(); ++l) {
    if (loops.size(l) <= 0) continue;
    Vec2d lo{}, hi{};
    pktContourBox(loops.loop(l), loops.size(l), &lo, &hi);
    const double a = (hi.x - lo.x) * (hi.y - lo.y);
    if (best < 0 || a > area) {
      best = l;
      area = a;
    }
  }
  return best;
}

// The held contour with the offset loop as its elements.
void axisParallelTakeLoop(PktHeldContour* c, const PktOffsetLoops& loops, int l) {
  c->elements.assign(loops.loop(l), loops.loop(l) + loops.size(l));
  c->header.elementCount = c->count();
}

void axisParallelCall(void (*hook)()) {
  if (hook != nullptr) hook();
}

// pktAxisToolCentre with the offset checks on.
int toolCentreOffsets(double R, int s) {
  PktOffsetState& st = pktOffsetState;
  PktOffsetLoops loops;
  for (int k = pktListCount(PktList::Main) - 1; k >= 0; --k) {
    PktHeldContour c;
    if (!pktHoldContour(PktList::Main, k, &c)) return axisParallelFail();
    st.outerMode = 1;
    st.gapSnap = 0;
    if (loops.offset(c.elements.data(), c.count(), s, R + pktAllowanceOf(k)) < 0)
      return axisParallelFail();
    const int l = largestLoop(loops);
    if (l < 0) {
      // No room for the tool inside the pocket: nothing is cut; an island
      // that vanished would be cut through.
      if (k == 0) return 0;
      return axisParallelFail();
    }
    axisParallelTakeLoop(&c, loops, l);
    if (pktReplaceHeld(PktList::Main, c, k) == 0) return axisParallelFail();
  }
  return 1;
}

// A contour without open edges: a copy to INSEL per attempt, the first
// offset by d = s m / 10 that is one loop to GKT, and the contour moved by
// d / 2 (kept where that is not one loop).  1, or -1 after kernel code 3020.
int prepareWall(PktHeldContour* c, double s, int side) {
  std::vector<PktElement> loop;
  for (int m = kOffsetAttempts; m >= 1; --m) {
    if (pktInsertHeld(PktList::Insel, *c, -1) == 0) return axisParallelFail();
    const double d = s * m / kOffsetAttempts;
    if (pktOffsetWhole(c->elements.data(), c->count(), d, &loop, side) <= 0) continue;
    PktHeldContour g = *c;
    g.elements = loop;
    g.header.elementCount = g.count();
    if (pktInsertHeld(PktList::Gkt, g, -1) == 0) return axisParallelFail();
    pktJoinOffsetIntoContour(&c->elements, -1, d, side, -1);
    return 1;
  }
  return 1;
}

// A contour with open edges: each wall run is cut as a ring after the
// piece of its offset that lies inside the contour (the first distance
// d = s m / 10 that gives one), and the contour takes the run's offset by
// half the last distance in its place, marked so that the next search
// passes over it.  1, or -1 after kernel code 3020.
int prepareRuns(PktHeldContour* c, double s, int side) {
  // Every pass marks a run: the search ends within as many passes as the
  // contour has elements, a bound kept in case a join brings walls back.
  const int passes = 2 * c->count() + 2;
  int start = 0;
  int end = 0;
  PktOffsetLoops loops;
  for (int pass = 0; pass < passes; ++pass) {
    const int n = c->count();
    if (pktNextWallRun(c->elements.data(), n, &start, &end) < 0) return 1;
    double d = s;
    for (int m = kOffsetAttempts; m >= 1; --m) {
      d = s * m / kOffsetAttempts;
      if (pktOffsetRun(c->elements.data(), n, start, end, d, side, &loops) < 0) continue;
      const std::vector<PktElement> piece(loops.loop(0), loops.loop(0) + loops.size(0));
      if (pktAddOffsetPiece(piece, c->elements.data(), n, &c->header) > 0) break;
    }
    if (pktRingFromRun(start, end, c->elements.data(), n, &c->header) < 0)
      return axisParallelFail();
    pktMarkRun(c->elements.data(), n, start, end);
    pktJoinOffsetIntoContour(&c->elements, end, d, side, start);
  }
  return 1;
}

}  // namespace

int pktAxisToolCentre(double R, int s) {
  // These offsets keep the checks of every finishing offset: a pocket too
  // narrow for the tool leaves no loop rather than one turned inside out.
  const int axis = pktSwitches.axisParallel;
  pktSwitches.axisParallel = 0;
  const int result = toolCentreOffsets(R, s);
  pktSwitches.axisParallel = axis;
  return result;
}

int pktAxisPrepare(double s, int side) {
  for (int k = 0; k < pktListCount(PktList::Main); ++k) {
    PktHeldContour c;
    if (!pktHoldContour(PktList::Main, k, &c)) return axisParallelFail();
    const int done = pktHasOpenEdge(c.elements.data(), c.count()) != 0 ? prepareRuns(&c, s, side)
                                                                       : prepareWall(&c, s, side);
    if (done < 0) return -1;
    for (PktElement& e : c.elements) {
      if (e.tag == kPktTagOpenBnd) e.tag = k;
    }
    c.header.elementCount = c.count();
    if (pktReplaceHeld(PktList::Main, c, k) == 0) return axisParallelFail();
  }
  return 1;
}

int pktAxisLanes(double R, double s) {
  std::vector<PktHeldContour> main(static_cast<std::size_t>(pktListCount(PktList::Main)));
  for (std::size_t k = 0; k < main.size(); ++k) {
    if (!pktHoldContour(PktList::Main, static_cast<int>(k), &main[k])) return -1;
  }
  if (main.empty() || main[0].count() == 0) return -1;
  Vec2d base[2];
  double w = 0.0;
  pktContourStrip(main[0].elements.data(), main[0].count(), base, &w);
  PktLaneTable table;
  int left = pktMakeLanes(&table, base, w, R, s);
  if (left < 0) return -1;
  if (left > 0) left = pktClipLanes(&table, main[0].elements.data(), main[0].count(), 0, 1);
  for (std::size_t k = 1; k < main.size() && left > 0; ++k) {
    left = pktClipLanes(&table, main[k].elements.data(), main[k].count(), static_cast<int>(k), 0);
  }
  if (left < 0) return -1;
  if (left > 0 && pktOrderLanes(&table, main, kPktConnectRadii * R, main[0].header) < 0) return -1;
  // An island that only lanes starting on it reach keeps its rings: they
  // are cut after the lanes.
  if (left > 0 && pktRemainingIslandRings(main[0].header) < 0) return -1;
  return 1;
}

int pktAxisParallel() {
  const KernelSettings& ks = pktKernelSettings;
  const double R = ks.toolRadius;
  const double s = 2.0 * R * ks.stepoverRatio;
  if (pktListOpen(PktList::Gkt) == 0 || pktListOpen(PktList::Insel) == 0 ||
      pktRingPoolPrepare(1) == 0) {
    return axisParallelFail();
  }
  const PktLevelOutputHooks& out = pktLevelOutput();
  axisParallelCall(out.setupTechnology);
  if (pktListCount(PktList::Main) > kPktOrderContoursAbove) pktOrderByDistance(PktList::Main);
  for (int k = 0; k < pktListCount(PktList::Main); ++k) pktListSetLevel(PktList::Main, k, k);
  int result = pktAxisToolCentre(R, pktMainOrientation);
  if (result == 0) pktKernelError(kPktCodeNoStartRing);
  // The tool-centre contours bound every ring made from here on.
  std::vector<PktHeldContour> centres(static_cast<std::size_t>(pktListCount(PktList::Main)));
  for (std::size_t k = 0; k < centres.size() && result > 0; ++k) {
    if (!pktHoldContour(PktList::Main, static_cast<int>(k), &centres[k]))
      result = axisParallelFail();
  }
  if (result > 0) result = pktAxisPrepare(s, pktMainOrientation);
  if (result > 0) result = pktAxisLanes(R, s);
  PktHeldContour outer;
  if (result > 0 && !pktHoldContour(PktList::Main, 0, &outer)) result = axisParallelFail();
  if (result > 0) result = pktAxisKeepClear(centres, outer.header);
  if (result > 0 && pktEmitRingsInOrder() < 0) result = -1;
  pktListRemoveAll(PktList::Gkt);
  pktListRemoveAll(PktList::Insel);
  pktRingPoolRelease();
  axisParallelCall(out.finishLevel);
  return result < 0 ? -1 : 1;
}
