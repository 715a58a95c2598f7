/*
 * Builds the kernel's root descriptor and the shared slot functions that cycles fill their tables
 * with. The root descriptor is fixed at compile time and marked inherited, so the inheritance of a
 * parent chain stops there. cycCallSlot is the one path by which a slot runs: it brackets the call
 * between a begin event looked up per slot and an end event 8 higher. cycSetSignalOut turns a
 * run's result into the status word that the host reads.
 */
#include "cycle_kernel/cycle_descriptor.h"

#include "cycle_kernel/language_texts.h"
#include "cycle_kernel/settings_loader.h"
#include "output/output_channels.h"
#include "output/output_record.h"

namespace {

// Begin events of slots 0-15 (end = begin + 8).  Slots 2 and 3 share the
// settings events; 10 and 11 share the read-parameters events.
constexpr int kSlotBeginEvents[kSlotCount] = {
    kEventOnArgsBegin,  kEventInitBegin,        kEventLoadSettingsBegin, kEventLoadSettingsBegin,
    kEventOptionVBegin, kEventOptionQueryBegin, kEventOptionPBegin,      kEventOptionABegin,
    kEventOptionYBegin, kEventOptionDBegin,     kEventReadParamsBegin,   kEventReadParamsBegin,
    kEventPrepareBegin, kEventExecuteBegin,     kEventPostExecuteBegin,  kEventCloseBegin,
};

// Example: slot 13 raises kEventExecuteBegin and then kEventExecuteBegin + 8, while slots 2 and 3
// raise the same pair of events.
constexpr int kEventEndOffset = 8;

}  // namespace

// Constant-initialised: ready before any code of the process runs.
constinit CycleDescriptor kernelCycleDescriptor = {
    .inherited = 1,
    .cycleNumber = 1,
    .versionMajor = 5,
    .versionMinor = 0,
    .versionYear = 1999,
    .versionMonth = 3,
    .versionDay = 25,
    .title = "Zyklenkern",
    .slots =
        {
            cycNoOpOne,         // 0 positional arguments
            cycNoOpOne,         // 1 init
            cycLoadPcf,         // 2 PCF settings
            cycLoadCfg,         // 3 ".CFG" settings
            cycNoOpOne,         // 4 -V
            cycNoOpOne,         // 5 -?
            cycHelpParameters,  // 6 -P
            cycHelpAlgorithm,   // 7 -A
            cycHelpLayers,      // 8 -Y
            cycNoOpOne,         // 9 -D
            cycNoOpOne,         // 10 read parameters, PCF mode
            cycNoOpOne,         // 11 read parameters, cfg mode
            cycNoOpOne,         // 12 prepare
            cycNoOpOne,         // 13 execute
            cycNoOpOne,         // 14 post-process
            cycBaseClose,       // 15 close
        },
};

void cycNoOp() {}

int cycNoOpOne(CycleDescriptor*) { return 1; }

int cycNoOpZero(CycleDescriptor*) { return 0; }

int cycHelpParameters(CycleDescriptor* ctx) { return langHelpText(ctx, "parameters"); }

int cycHelpAlgorithm(CycleDescriptor* ctx) { return langHelpText(ctx, "algorithm"); }

int cycHelpLayers(CycleDescriptor* ctx) { return langHelpText(ctx, "layers"); }

int cycSendStatusRecord(CycleDescriptor* ctx, int code, const char* name, const char* value) {
  OutputRecord record;
  // The record is cleared with its code first, so that fields left over from an earlier use of the
  // same storage cannot leak into it.
  outRecClear(&record, code);
  outRecSetText(&record, kRecName, name);
  outRecSetText(&record, kRecValue, value);
  return outSendRecord(ctx, kChanStatus, &record);
}

int cycBaseClose(CycleDescriptor* ctx) {
  // The record must be sent before outFreeChannels runs, because freeing removes the listeners
  // that would receive it.
  cycSendStatusRecord(ctx, kRecCycleEnd, "cycleEnd", ctx->title);
  outFreeChannels(ctx);
  return 1;
}

int cycSlotBeginEvent(int slot) {
  // A slot outside 0-15 gets event 0 instead of reading past the table.
  return (slot >= 0 && slot < kSlotCount) ? kSlotBeginEvents[slot] : 0;
}

int cycCallSlot(CycleDescriptor* ctx, int slot) {
  const int begin = cycSlotBeginEvent(slot);
  cycRaiseEvent(ctx, begin);
  const CycleSlot fn = ctx->slots[slot];
  const int result = fn != nullptr ? fn(ctx) : 0;
  // The end event is raised even when the slot failed or was empty, so listeners always see
  // matched begin/end pairs.
  cycRaiseEvent(ctx, begin + kEventEndOffset);
  return result;
}

int cycSetSignalOut(CycleDescriptor* ctx, int result) {
  // Example: -2 gives 100, -10 gives 3, -1 or -7 gives 1, and 0 or 5 gives 0. The two specific
  // codes are tested before the general negative branch, which would otherwise swallow them.
  int status = kCycStatusDone;
  if (result == kCycResultCancelled) {
    status = kCycStatusStopped;
  } else if (result == kCycResultRefused) {
    status = kCycStatusRefused;
  } else if (result < 0) {
    status = kCycStatusFailed;
  }
  if (ctx != nullptr) ctx->statusOut.store(status);
  return status;
}
