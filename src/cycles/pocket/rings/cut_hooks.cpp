/*
 * Holds the process-wide cut-list state and hook table, and wraps two of the hooks so that a null
 * hook yields 0 instead of a call.
 */
#include "cycles/pocket/rings/cut_hooks.h"

#include "cycles/pocket/run/kernel_errors.h"

namespace {

// Kernel code of a leftover search that computed leftovers (silent).
constexpr int kCodeLeftoversComputed = 3298;

}  // namespace

constinit PktCutState pktCutState = {0, kPktCutModeNormal, 1.0};
constinit PktCutHooks pktCutHooks = {nullptr, nullptr, nullptr};

void pktSetCutMode(int mode) { pktCutState.cutMode = mode; }

int pktCutRegionsOfHeld(const PktHeldContour& c, PktList list, double r, int sign) {
  if (pktCutHooks.regionsOfRing == nullptr || c.count() == 0) return 0;
  return pktCutHooks.regionsOfRing(c.elements.data(), c.count(), &c.header, list, r, sign);
}

int pktCutLeftoversOfStep() {
  if (pktCutHooks.leftovers == nullptr) return 0;
  const int r = pktCutHooks.leftovers();
  // Only a positive result, leftovers computed, raises the silent kernel code; 0 and -1 pass back
  // unreported.
  if (r > 0) pktKernelError(kCodeLeftoversComputed);
  return r;
}
