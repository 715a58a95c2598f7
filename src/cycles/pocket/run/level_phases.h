// Where the time of a contour-parallel level goes: the island and finishing
// offsets, the stepover rings, the sequencing and the move output, with the
// rings the level made, in processor time of the cycle thread.  For
// benchmarks and profiling: nothing is measured until a caller installs a
// record, and then a phase scope costs two clock reads (none inside a scope
// of its own phase); with no record a scope is one test of a null pointer.
//
// Phases nest: the time of an inner scope (the move output that the
// sequencing calls) counts for the inner phase alone.  Cycle thread only.
#pragma once

enum PktPhase : int {
  kPktPhaseOffsets = 0,     // island offsets and the finishing offset
  kPktPhaseStepover = 1,    // the stepover rings
  kPktPhaseSequencing = 2,  // ring sequencing and links
  kPktPhaseOutput = 3,      // the move output
};
inline constexpr int kPktPhaseCount = 4;

// What the levels run while the record is installed add up to.
struct PktLevelPhases {
  double seconds[kPktPhaseCount] = {};
  long rings = 0;         // rings added to the ring pool
  long ringElements = 0;  // their elements
};

// The installed record; null (the default) measures nothing.
extern PktLevelPhases* pktLevelPhases;

// Installs the record the following levels add to (null: none).  The caller
// keeps it alive while it is installed.
void pktSetLevelPhases(PktLevelPhases* record);

// Counts a ring of n elements added to the ring pool.
inline void pktCountRing(int n) {
  if (pktLevelPhases == nullptr) return;
  ++pktLevelPhases->rings;
  pktLevelPhases->ringElements += n;
}

// Charges the time from its construction to its end to the phase (less the
// time of the scopes opened inside it).
class PktPhaseScope {
 public:
  explicit PktPhaseScope(PktPhase phase) {
    if (pktLevelPhases != nullptr) enter(phase);
  }
  ~PktPhaseScope() {
    if (active_) leave();
  }
  PktPhaseScope(const PktPhaseScope&) = delete;
  PktPhaseScope& operator=(const PktPhaseScope&) = delete;

 private:
  void enter(PktPhase phase);
  void leave();
  bool active_ = false;
  int outer_ = -1;
};
