#include "cycles/pocket/strategies/single_cuts.h"

#include <cmath>
#include <utility>

#include "cycles/pocket/elements/contour_crossings.h"
#include "cycles/pocket/elements/element_geometry.h"
#include "cycles/pocket/job/pcf_settings.h"
#include "cycles/pocket/rings/cut_hooks.h"
#include "cycles/pocket/rings/ring_pool.h"
#include "cycles/pocket/run/kernel_settings.h"
#include "cycles/pocket/sequencing/ring_sequence.h"
#include "cycles/pocket/strategies/axis_lanes.h"
#include "cycles/pocket/strategies/contour_parallel.h"

namespace {

// With this many rings in the pool the single cut between two rings takes
// the innermost ring along with the one it cuts.
constexpr int kThreeRings = 3;
constexpr int kInnermostOfThree = 2;

// The widest strip one line clears: the tool's effective diameter times
// the factor.
double singleCutWidth(double factor) {
  return 2.0 * pktKernelSettings.toolRadius * pktCutState.effectiveRatio * factor;
}

// Sends the line through the sequencing output; its start through the ramp
// start check first when asked.  The hook's result (1 without a hook).
int emitLine(Vec2d a, const Vec2d& b, bool rampCheck) {
  const PktSequenceOutput& out = pktSequenceOutputHooks();
  if (rampCheck && out.rampLinkCheck != nullptr) out.rampLinkCheck(&a);
  const PktElement e = pktLineElement(a, b, kPktTagOpen);
  return out.element != nullptr ? out.element(&e) : 1;
}

// Room for the crossings of a single cut with the ring around it.
constexpr int kCutCrossings = 64;

// Ends the cut from a to b where its overshoot beyond the strip (the part
// farther than beyond from a) leaves ring t (n elements) across an element
// that is not open: past t the tool would come nearer the wall than the
// allowance, which a stepover below the overshoot allows.  false when the
// crossings cannot be found.
bool stopAtRing(const PktElement* t, int n, const Vec2d& a, Vec2d* b, double beyond) {
  const PktElement line = pktLineElement(a, *b, kPktTagOpen);
  PktCrossing x[kCutCrossings];
  const int m = pktFindCrossings(&line, 1, t, n, x, kCutCrossings);
  if (m < 0) return false;
  const double len = pktElementLength(&line);
  for (int i = 0; i < m; ++i) {
    if (t[x[i].second - 1].tag < 0 || x[i].param * len <= beyond) continue;
    *b = Vec2d{x[i].x, x[i].y};
    break;
  }
  return true;
}

// The distance from p to ring t's nearest element and, through nearest,
// that element's nearest point; infinity unless that element is open.
double openReach(const PktElement* t, int n, const Vec2d& p, Vec2d* nearest) {
  int k = -1;
  const double d = pktNearestElement(t, n, &p, nearest, &k);
  if (k < 0 || t[k].tag != kPktTagOpen) return INFINITY;
  return d;
}

}  // namespace

bool pktSingleCutLine(const PktElement* elements, int n, double maxWidth, Vec2d* a, Vec2d* b) {
  Vec2d base[2];
  double w = 0.0;
  if (pktContourStrip(elements, n, base, &w) == 0 || w > maxWidth) return false;
  const Vec2d d{base[1].x - base[0].x, base[1].y - base[0].y};
  const double len = std::hypot(d.x, d.y);
  if (len <= 0.0) return false;
  const Vec2d normal{-d.y / len, d.x / len};
  *a = Vec2d{base[0].x + normal.x * w / 2.0, base[0].y + normal.y * w / 2.0};
  *b = Vec2d{base[1].x + normal.x * w / 2.0, base[1].y + normal.y * w / 2.0};
  return true;
}

void pktPullBackCutEnd(const Vec2d& a, Vec2d* b) {
  const double R = pktKernelSettings.toolRadius;
  const Vec2d d{b->x - a.x, b->y - a.y};
  const double len = std::hypot(d.x, d.y);
  if (pktParamSwitches.optimizeSingleCut == 0 || len <= R) return;
  *b = Vec2d{b->x - d.x / len * R, b->y - d.y / len * R};
}

int pktSingleCutOfContour(const PktElement* elements, int n) {
  Vec2d a{};
  Vec2d b{};
  if (!pktSingleCutLine(elements, n, singleCutWidth(pktSettings.singleCutOverlapFactor + 1.0), &a,
                        &b)) {
    return 0;
  }
  pktPullBackCutEnd(a, &b);
  if (emitLine(a, b, true) < 0) return -1;
  if (pktLevelOutput().finishLevel != nullptr) pktLevelOutput().finishLevel();
  return 1;
}

int pktSingleCutBetweenRings(int t, int c, double limit) {
  const PktRingNode* outer = pktRingNode(t);
  const PktRingNode* inner = pktRingNode(c);
  const PktElement* te = pktRingElements(t);
  const PktElement* ce = pktRingElements(c);
  if (te == nullptr || ce == nullptr) return 0;
  if (pktRingCount() == kThreeRings && inner->parentCount == 0) return 0;
  Vec2d a{};
  Vec2d b{};
  if (!pktSingleCutLine(ce, inner->elementCount, singleCutWidth(pktSettings.singleCutOverlapFactor),
                        &a, &b)) {
    return 0;
  }
  // The line starts at the end beside an open edge of t; the tool then
  // stops short at the far end, never at the edge it came in from.
  Vec2d fromStart{};
  Vec2d fromEnd{};
  Vec2d entry{};
  if (openReach(te, outer->elementCount, a, &fromStart) <= limit) {
    entry = fromStart;
  } else if (openReach(te, outer->elementCount, b, &fromEnd) <= limit) {
    entry = fromEnd;
    std::swap(a, b);
  } else {
    return 0;
  }
  const double strip = std::hypot(b.x - a.x, b.y - a.y) - kPktStripOvershoot - pktTolerance;
  pktPullBackCutEnd(a, &b);
  if (!stopAtRing(te, outer->elementCount, a, &b, strip)) return 0;
  if (emitLine(entry, a, true) < 0 || emitLine(a, b, false) < 0) return -1;
  pktRingMark(c, kPktRingDone);
  if (pktRingCount() == kThreeRings) pktRingMark(kInnermostOfThree, kPktRingDone);
  return 1;
}
