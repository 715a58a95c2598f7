#include "cycles/pocket/strategies/axis_parallel.h"

#include <vector>

#include "cycles/pocket/contours/contour_store.h"
#include "cycles/pocket/contours/held_contour.h"
#include "cycles/pocket/elements/element_geometry.h"
#include "cycles/pocket/offset/offset_state.h"
#include "cycles/pocket/rings/level_rings.h"
#include "cycles/pocket/rings/ring_lists.h"
#include "cycles/pocket/settings/kernel_errors.h"
#include "cycles/pocket/settings/kernel_settings.h"
#include "cycles/pocket/strategies/axis_lanes.h"
#include "cycles/pocket/strategies/axis_order.h"

namespace {

// Offset attempts of a wall: d = s m / 10 for m = 10 down to 1.
constexpr int kOffsetAttempts = 10;

int fail(int code = kPktCodeNoMemory) {
  pktKernelError(code);
  return -1;
}

bool hasOpenEdge(const PktHeldContour& c) {
  for (const PktElement& e : c.elements) {
    if (e.tag < 0) return true;
  }
  return false;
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
void takeLoop(PktHeldContour* c, const PktOffsetLoops& loops, int l) {
  c->elements.assign(loops.loop(l), loops.loop(l) + loops.size(l));
  c->header.elementCount = c->count();
}

}  // namespace

int pktAxisToolCentre(double R, int s) {
  PktOffsetState& st = pktOffsetState;
  PktOffsetLoops loops;
  for (int k = pktListCount("MAIN") - 1; k >= 0; --k) {
    PktHeldContour c;
    if (!pktHoldContour("MAIN", k, &c)) return fail();
    st.outerMode = 1;
    st.gapSnap = 0;
    if (loops.offset(c.elements.data(), c.count(), s, R + pktAllowanceOf(k)) < 0) return fail();
    const int l = largestLoop(loops);
    if (l < 0) {
      // No room for the tool inside the pocket: nothing is cut; an island
      // that vanished would be cut through.
      if (k == 0) return 0;
      return fail();
    }
    takeLoop(&c, loops, l);
    if (pktReplaceHeld("MAIN", c, k) == 0) return fail();
  }
  return 1;
}

int pktAxisPrepare(double s, int side) {
  PktOffsetState& st = pktOffsetState;
  PktOffsetLoops loops;
  for (int k = 0; k < pktListCount("MAIN"); ++k) {
    PktHeldContour c;
    if (!pktHoldContour("MAIN", k, &c)) return fail();
    if (hasOpenEdge(c)) return fail(kPktCodeAxisNotInPlace);
    for (int m = kOffsetAttempts; m >= 1; --m) {
      if (pktInsertHeld("INSEL", c, -1) == 0) return fail();
      const double d = s * m / kOffsetAttempts;
      st.outerMode = 0;
      const int found = loops.offset(c.elements.data(), c.count(), side, d);
      if (found != 1 || loops.size(0) <= 0) continue;
      PktHeldContour g = c;
      takeLoop(&g, loops, 0);
      if (pktInsertHeld("GKT", g, -1) == 0) return fail();
      // The lanes end half way to the wall's offset.
      // (A contour whose half offset is not one loop stays as it is.)
      st.outerMode = 0;
      if (d / 2.0 > kPktPointTol &&
          loops.offset(c.elements.data(), c.count(), side, d / 2.0) == 1 && loops.size(0) > 0) {
        takeLoop(&c, loops, 0);
      }
      break;
    }
    if (pktReplaceHeld("MAIN", c, k) == 0) return fail();
  }
  return 1;
}

int pktAxisLanes(double R, double s) {
  std::vector<PktHeldContour> main(static_cast<std::size_t>(pktListCount("MAIN")));
  for (std::size_t k = 0; k < main.size(); ++k) {
    if (!pktHoldContour("MAIN", static_cast<int>(k), &main[k])) return -1;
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
  return 1;
}
