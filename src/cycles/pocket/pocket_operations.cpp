/*
 * Adapts the ring computation's functions to the two hook tables the pocket run reads.
 * kRingOperations fills PktRunHooks by position, so the order of its entries must match the order
 * of the struct's fields. pktRunHooks starts as a copy of that table, and pktRingOperations keeps
 * an unchanged copy. pktConnectRingOutput hands the element output, lift, plunge, label and ramp
 * callbacks to the ring sequencing, and the technology and level callbacks to the level output.
 */
#include "cycles/pocket/pocket_operations.h"

#include <cstring>
#include <memory>

#include "cycles/pocket/levels/depth_levels.h"
#include "cycles/pocket/nesting/contour_nesting.h"
#include "cycles/pocket/output/deferred_output.h"
#include "cycles/pocket/output/move_output.h"
#include "cycles/pocket/output/technology.h"
#include "cycles/pocket/pocket_groups.h"
#include "cycles/pocket/rest_pockets.h"
#include "cycles/pocket/run/run_state.h"
#include "cycles/pocket/run/working_scale.h"
#include "cycles/pocket/sequencing/ring_sequence.h"
#include "cycles/pocket/strategies/axis_parallel.h"
#include "cycles/pocket/strategies/contour_parallel.h"
#include "cycles/pocket/strategies/stock_outside_in.h"

namespace {

// Clears levels first, so any failure returns 0 with an empty result. The z-range list and level
// list are freed by their unique_ptrs on every return path. Only the first count entries of
// z->levels are copied.
int depthLevels(const std::vector<PktLevelRange>& ranges, double step,
                std::vector<double>* levels) {
  levels->clear();
  const std::unique_ptr<PktZRangeList> list = pktZRangesNew(static_cast<int>(ranges.size()));
  if (list == nullptr) return 0;
  for (std::size_t i = 0; i < ranges.size(); ++i) {
    const PktLevelRange& r = ranges[i];
    if (pktZRangeSet(list.get(), static_cast<int>(i), r.top, r.bottom, r.allDepths, r.index) != 1) {
      return 0;
    }
  }
  const std::unique_ptr<PktLevelList> z = pktLevelListNew(list.get(), step);
  if (z == nullptr) return 0;
  levels->assign(z->levels.begin(), z->levels.begin() + z->count);
  return 1;
}

void scaleList(PktList list) { pktScaleList(list); }

int pocketOperationsEmitElement(const PktElement* e) { return pktEmitElement(e); }

// The tool lifts: a pending ramp is written and the next cut plunges.
void pocketOperationsLift() {
  pktFlushRamp();
  pktPlungeNeeded = 1;
}

int pocketOperationsPlungeNeeded() { return pktPlungeNeeded; }

// A value of exactly "start" passes true; any other value passes false. "end" ignores the value,
// and any unknown name is ignored.
void pocketOperationsLabel(const char* name, const char* value) {
  if (std::strcmp(name, "infeed") == 0) {
    pktSendInfeedLabel(std::strcmp(value, "start") == 0);
  } else if (std::strcmp(name, "full") == 0) {
    pktSendFullLabel(std::strcmp(value, "start") == 0);
  } else if (std::strcmp(name, "end") == 0) {
    pktSendRingEndLabel(0);
  }
}

void rampLinkCheck(Vec2d* p) { pktRampLinkCheck(p); }

// A ring pool without rings: the output ends as after the last depth level.
void noLevelsLeft() { pktLevelsLeft = 0; }

void flushRun() { pktFlushSplitList(); }

}  // namespace

namespace {

// The entries are matched to the PktRunHooks fields by position, so reordering them changes which
// operation each hook calls.
constexpr PktRunHooks kRingOperations = {
    depthLevels,         pktNestContours,    pktSetWorkScale,    pktScaleValue,
    scaleList,           pktContourParallel, pktContourOnlyPass, pktBuildReferenceRest,
    pktRestPockets,      pktAxisParallel,    pktStockOutsideIn,  pktOpenPocket,
    pktJoinPocketGroups, pktRunPocketGroups,
};

}  // namespace

const PktRunHooks pktRingOperations = kRingOperations;

// Because it is constinit, the table is set before any dynamic initialisation, so the hooks can be
// reached from the first call.
constinit PktRunHooks pktRunHooks = kRingOperations;

void pktConnectRingOutput() {
  const PktSequenceOutput sequence = {pocketOperationsEmitElement, pocketOperationsLift,
                                      pocketOperationsPlungeNeeded, pocketOperationsLabel,
                                      rampLinkCheck};
  pktSetSequenceOutput(&sequence);
  // noLevelsLeft sets pktLevelsLeft to 0, so the output finishes as it does after the last depth
  // level.
  const PktLevelOutputHooks level = {pktWriteTechnology,   pktMoveOutputLevelStart, noLevelsLeft,
                                     pktFinishLevelOutput, pktStartRingCollect,     flushRun};
  pktSetLevelOutputHooks(&level);
}
