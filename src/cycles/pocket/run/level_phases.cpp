#include "cycles/pocket/run/level_phases.h"

#include <ctime>

PktLevelPhases* pktLevelPhases = nullptr;

namespace {

// The phase the time since the last mark belongs to (-1: none).
int current = -1;
double mark = 0.0;

// The cycle thread's processor time in seconds: the phases of a run on a
// busy machine keep their cost.
double now() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// Charges the time since the last mark to the current phase.
void charge() {
  const double t = now();
  if (current >= 0 && pktLevelPhases != nullptr) pktLevelPhases->seconds[current] += t - mark;
  mark = t;
}

}  // namespace

void pktSetLevelPhases(PktLevelPhases* record) {
  pktLevelPhases = record;
  current = -1;
}

void PktPhaseScope::enter(PktPhase phase) {
  // A scope inside one of its own phase changes nothing: the time stays
  // with that phase, and the clock is not read (the move output opens a
  // scope per element).
  if (phase == current) return;
  charge();
  active_ = true;
  outer_ = current;
  current = phase;
}

void PktPhaseScope::leave() {
  charge();
  current = outer_;
}
