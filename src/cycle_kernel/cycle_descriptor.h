// Cycle descriptors: the kernel's root descriptor, the shared slot stubs,
// the help and close slots, and the calling of slots with their begin and
// end events.
// The descriptor record itself is in base/cycle_context.h.
#pragma once

#include <array>

#include "base/cycle_context.h"

// The root of every parent chain ("Zyklenkern"): all sixteen slots hold the
// kernel defaults, and it counts as inherited from the start.
extern CycleDescriptor kernelCycleDescriptor;

// Results a cycle's run hands to cycSetSignalOut beside 0 (done) and -1
// (failed): a run cancelled through the break hook, and a job the cycle
// refused before any work because of its values (a tool without radius, a
// value that is not a finite number, more lines or levels than a job may
// ask for).  The refusal is none of the results a driver returns.
inline constexpr int kCycResultCancelled = -2;
inline constexpr int kCycResultRefused = -10;

// Status words of a run (ctx->statusOut, qzCSgetSignal): done, failed,
// refused (kCycResultRefused: the run's message names the value) and stopped
// by the signal word.  Only 0 means done; a refusal is never read as a stop.
inline constexpr int32_t kCycStatusDone = 0;
inline constexpr int32_t kCycStatusFailed = 1;
inline constexpr int32_t kCycStatusRefused = 3;
inline constexpr int32_t kCycStatusStopped = 100;

// Status of a result: kCycStatusStopped for kCycResultCancelled,
// kCycStatusRefused for kCycResultRefused, kCycStatusFailed for any other
// negative result, kCycStatusDone otherwise; stored in ctx->statusOut when
// ctx is not null.  Returns the status.
int cycSetSignalOut(CycleDescriptor* ctx, int result);

// Shared stubs for slots and hooks: cycNoOp does nothing, cycNoOpOne returns
// 1 and cycNoOpZero returns 0.  ctx is not touched (null is fine).
void cycNoOp();
int cycNoOpOne(CycleDescriptor* ctx);
int cycNoOpZero(CycleDescriptor* ctx);

// Help slots of the options -P, -A and -Y: 1 when the help file named by the
// run's parameter "parameters", "algorithm" or "layers" has a block in the
// configured language, else 0 (langHelpText).  Cycle thread only.
int cycHelpParameters(CycleDescriptor* ctx);
int cycHelpAlgorithm(CycleDescriptor* ctx);
int cycHelpLayers(CycleDescriptor* ctx);

// The slots a cycle built directly on the kernel fills itself: init, the
// two read-parameters slots, prepare, execute, post-process and close.
struct CyclePhaseSlots {
  CycleSlot init;
  CycleSlot readPcfParams;
  CycleSlot readCfgParams;
  CycleSlot prepare;
  CycleSlot execute;
  CycleSlot postExecute;
  CycleSlot close;
};

// The slot table of a cycle built directly on the kernel that takes no
// positional arguments: slot 0 answers 0, the settings slots 2 and 3 and
// the options -V and -? stay empty (the kernel's, by inheritance), -P, -A
// and -Y answer from the help files, -D does nothing; the rest is phases.
constexpr std::array<CycleSlot, kSlotCount> cycKernelChildSlots(const CyclePhaseSlots& phases) {
  std::array<CycleSlot, kSlotCount> slots = {};
  slots[kSlotOnArgs] = cycNoOpZero;
  slots[kSlotInit] = phases.init;
  slots[kSlotOptionP] = cycHelpParameters;
  slots[kSlotOptionA] = cycHelpAlgorithm;
  slots[kSlotOptionY] = cycHelpLayers;
  slots[kSlotOptionD] = cycNoOpOne;
  slots[kSlotReadPcfParams] = phases.readPcfParams;
  slots[kSlotReadCfgParams] = phases.readCfgParams;
  slots[kSlotPrepare] = phases.prepare;
  slots[kSlotExecute] = phases.execute;
  slots[kSlotPostExecute] = phases.postExecute;
  slots[kSlotClose] = phases.close;
  return slots;
}

// The kernel's close slot: sends the channel-0 record 104 "cycleEnd" with
// the cycle title, then frees the context's channel registry with its
// listeners (the next run starts without them).  Returns 1.
int cycBaseClose(CycleDescriptor* ctx);

// Sends a channel-0 text record (code, name, value) on ctx; texts are cut to
// fit the record.  Returns the dispatch result.
int cycSendStatusRecord(CycleDescriptor* ctx, int code, const char* name, const char* value);

// The begin event of slot (0-15); the end event is begin + 8.
int cycSlotBeginEvent(int slot);

// Raises the slot's begin event, calls the slot with ctx, raises the end
// event (whatever the slot returned) and returns the slot's result.  An
// empty slot (possible only before inheritance) counts as a failure, 0.
int cycCallSlot(CycleDescriptor* ctx, int slot);
