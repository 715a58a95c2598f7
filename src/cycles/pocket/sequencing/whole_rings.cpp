#include "cycles/pocket/sequencing/whole_rings.h"

#include "cycles/pocket/elements/element_geometry.h"
#include "cycles/pocket/elements/element_intersect.h"
#include "cycles/pocket/rings/ring_pool.h"
#include "cycles/pocket/run/kernel_settings.h"
#include "cycles/pocket/run/level_phases.h"
#include "cycles/pocket/sequencing/ring_sequence.h"

namespace {

// Cuts the ring whole through the element hook.  The tool lifts first
// unless *haveLast is set and the ring starts within pktTolerance of *last;
// *last becomes the ring's end.  False when an element cannot be written.
bool cutWhole(int ring, Vec2d* last, bool* haveLast) {
  const PktSequenceOutput& out = pktSequenceOutputHooks();
  const PktElement* e = pktRingElements(ring);
  const int n = pktRingNode(ring)->elementCount;
  if (e == nullptr || n <= 0) return true;
  const Vec2d start = pktStartOf(&e[0]);
  if ((!*haveLast || pktPointDistance(&start, last) > pktTolerance) && out.lift != nullptr) {
    out.lift();
  }
  for (int i = 0; i < n; ++i) {
    if (out.element != nullptr && out.element(&e[i]) < 0) return false;
  }
  *last = pktEndOf(&e[n - 1]);
  *haveLast = true;
  return true;
}

void wholeRingsLabel(const char* name, const char* value) {
  const PktSequenceOutput& out = pktSequenceOutputHooks();
  if (out.label != nullptr) out.label(name, value);
}

bool wholeRingsIsOpen(int ring) { return pktRingIsMarked(ring) == kPktRingOpen; }

}  // namespace

int pktEmitRingsInOrder() {
  const PktPhaseScope phase(kPktPhaseSequencing);
  // The first ring goes on from where the tool stands: its plunge is the
  // move output's business.
  Vec2d last{};
  bool haveLast = false;
  for (int r = 0; r < pktRingCount(); ++r) {
    const PktElement* e = pktRingElements(r);
    if (e == nullptr || pktRingNode(r)->elementCount <= 0) continue;
    if (!haveLast) {
      last = pktStartOf(&e[0]);
      haveLast = true;
    }
    if (!cutWhole(r, &last, &haveLast)) return -1;
  }
  return 1;
}

int pktCutFullRings() {
  const PktPhaseScope phase(kPktPhaseSequencing);
  Vec2d last{};
  bool haveLast = false;
  for (int r = 0; r < pktRingCount(); ++r) {
    const PktRingNode* node = pktRingNode(r);
    if (!wholeRingsIsOpen(r) || node->childCount != 1) continue;
    const PktRingNode* outer = pktRingNode(pktRingChild(r, 1));
    if (outer == nullptr || outer->childCount != 0) continue;
    wholeRingsLabel("full", "start");
    const bool cut = cutWhole(r, &last, &haveLast);
    wholeRingsLabel("full", "end");
    if (!cut) return -1;
    pktRingMark(r, kPktRingDone);
  }
  return 1;
}

int pktCutOutermostRings() {
  const PktPhaseScope phase(kPktPhaseSequencing);
  Vec2d last{};
  bool haveLast = false;
  for (int r = 0; r < pktRingCount(); ++r) {
    if (!wholeRingsIsOpen(r) || pktRingNode(r)->childCount != 0) continue;
    if (!cutWhole(r, &last, &haveLast)) return -1;
    pktRingMark(r, kPktRingDone);
  }
  return 1;
}
