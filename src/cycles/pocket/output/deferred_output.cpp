/*
 * Writes a collected list after the technology: a straight approach from the known start point to
 * the first element when one is given, then each entry through pktEmitElement with its stored
 * plunge flag, then the level's finish. pktFlushSplitList detaches, reverses, writes and frees the
 * current list.
 */
#include "cycles/pocket/output/deferred_output.h"

#include "cycles/pocket/output/move_output.h"
#include "cycles/pocket/output/technology.h"
#include "cycles/pocket/run/kernel_settings.h"
#include "cycles/pocket/run/level_phases.h"
#include "cycles/pocket/run/run_state.h"

int pktOutputDeferred(PktDeferredList* list) {
  const PktPhaseScope phase(kPktPhaseOutput);
  pktWriteTechnology();
  if (list == nullptr || list->entries.empty()) return 0;
  const KernelSettings& k = pktKernelSettings;
  if (k.startRingKnown && k.startGiven) {
    PktElement approach{};
    approach.type = kPktLine;
    approach.p0 = Vec2d{k.startX, k.startY};
    approach.p1 = pktStartOf(&list->entries.front().element);
    pktEmitElement(&approach);
  }
  for (const PktDeferredList::Entry& entry : list->entries) {
    pktEmitElement(&entry.element);
    pktPlungeNeeded = entry.plungeNeeded;
  }
  pktFinishLevelOutput();
  return 1;
}

int pktFlushSplitList() {
  PktDeferredList* list = pktDeferred();
  // Detached first, so that pktEmitElement, which appends to the current deferred list under
  // stockOutin, does not append to the list being written.
  pktSetDeferred(nullptr);
  pktDeferredReverse(list);
  pktCollectMode = 0;
  pktOutputDeferred(list);
  pktDeferredFree(list);
  return 1;
}
