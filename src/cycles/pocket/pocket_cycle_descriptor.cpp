/*
 * Defines the pocket cycle's descriptor, a child of the kernel cycle, together with the slots that
 * open and close a run. pktInitOutput resets the run state, settles the output switches and writes
 * the opening status records. pktReadJobLines fills the job record, sets the frames and hands on
 * to the readPcfParams slot. pktPostCleanup drops the input and span lists and lifts the tool.
 * pktEnd closes the part, turns a failed run into a failed status and closes the cycle.
 */
#include "cycles/pocket/pocket_cycle_descriptor.h"

#include <cstdio>
#include <optional>
#include <string>

#include "base/files/text_helpers.h"
#include "base/number_format.h"
#include "cycle_kernel/phase_runner.h"
#include "cycles/common3d/common_cycle_descriptor.h"
#include "cycles/pocket/contours/contour_store.h"
#include "cycles/pocket/job/effective_pcf.h"
#include "cycles/pocket/job/pcf_settings.h"
#include "cycles/pocket/job/pocket_job_record.h"
#include "cycles/pocket/job/read_params.h"
#include "cycles/pocket/offset/offset_state.h"
#include "cycles/pocket/output/move_output.h"
#include "cycles/pocket/output/technology.h"
#include "cycles/pocket/pocket_operations.h"
#include "cycles/pocket/pocket_run.h"
#include "cycles/pocket/rest/rest_regions.h"
#include "cycles/pocket/rings/corner_rounding.h"
#include "cycles/pocket/run/kernel_errors.h"
#include "cycles/pocket/run/kernel_messages.h"
#include "cycles/pocket/run/pocket_errors.h"
#include "cycles/pocket/run/run_state.h"
#include "cycles/pocket/run/working_scale.h"
#include "formats/settings/param_list.h"
#include "geometry/frame/working_frame.h"
#include "output/output_channels.h"
#include "output/output_cycle.h"
#include "output/output_emitters.h"
#include "output/output_record.h"
#include "output/pof/pof_writer.h"
#include "output/readback/pof_reader.h"

// Constant-initialised: ready before any code of the process runs.
constinit CycleDescriptor pktCycleDescriptor = {
    .parent = &kernelCycleDescriptor,
    .cycleNumber = 1100,
    .versionMajor = 6,
    .versionMinor = 0,
    .versionYear = 2001,
    .versionMonth = 6,
    .versionDay = 8,
    .title = "Talvora 2D Contour Parallel Pocket Cycle",
    .id = "qzCCP",
    .slots = cycKernelChildSlots({
        .init = pktInitOutput,
        .readPcfParams = pktReadParams,
        .readCfgParams = pktReadJobLines,
        .prepare = pktPrepareKernel,
        .execute = pktRunLevels,
        .postExecute = pktPostCleanup,
        .close = pktEnd,
    }),
};

namespace {

using PocketCycleDescriptorText = std::optional<std::string>;

// True only for the exact text "true"; a missing parameter, "True" or "1" gives false.
bool pocketCycleDescriptorParamIsTrue(const CycleDescriptor* ctx, const char* name) {
  const PocketCycleDescriptorText v = cyc3dParam(ctx, name);
  return v && *v == "true";
}

int intParam(const CycleDescriptor* ctx, const char* name) {
  const PocketCycleDescriptorText v = cyc3dParam(ctx, name);
  if (!v) return 0;
  char* end = nullptr;
  const double x = strToDoubleC(v->c_str(), &end);
  // Gives the value's leading number truncated toward zero: "3.7" gives 3 and "-2.5" gives -2. No
  // number, a number outside ±2e9 (which keeps the cast within int), or a missing parameter gives
  // 0.
  return end != v->c_str() && x > -2e9 && x < 2e9 ? static_cast<int>(x) : 0;
}

void pocketCycleDescriptorSetParam(CycleDescriptor* ctx, const char* name,
                                   const std::string& value) {
  // Stores name = value through paramListSet and keeps the list it returns as the new head.
  ctx->params = paramListSet(ctx->params, name, value.c_str(), kParamOriginRuntime);
}

// Every run starts from the state at load: neither what an earlier run
// derived nor a setting it named reaches this one.
void startRunState(CycleDescriptor* ctx) {
  pktResetSettings();
  pktResetToolReference();
  pktResetRunState();
  // No contour list an earlier run left open (the rest run's list among
  // them) is open to this one.
  for (int i = 0; i < kPktListCount; ++i) pktListClear(static_cast<PktList>(i));
  pktRunFailed = 0;
  pktResetFilletReach();
  pktRestReset();
  pktCycle = ctx;
  pktWorkScale = 1.0;
  // Clears the signal that pktEnd raises for a failed run.
  ctx->signalIn.store(0);
  pktResetTechnology();
  pktResetMoveOutput();
  pktSetKernelErrorSink(pktSendKernelError);
  pktResetOffsetState();
  pktConnectRingOutput();
  pofReaderSetErrorMapper(pofPocketErrorMessage);
}

}  // namespace

int pktInitOutput(CycleDescriptor* ctx) {
  startRunState(ctx);
  // With cfgMode 1, NC output is forced off before the switch is read, so no NC channel or layer
  // is set up.
  if (ctx->cfgMode == 1) pocketCycleDescriptorSetParam(ctx, "NCOutp", "false");
  const bool nc = pocketCycleDescriptorParamIsTrue(ctx, "NCOutp");
  const bool drill = pocketCycleDescriptorParamIsTrue(ctx, "drillPointsOutp");
  const bool original = pocketCycleDescriptorParamIsTrue(ctx, "originalOutp");
  // Applied only when present; a present but non-numeric value sets precision 0.
  if (cyc3dParam(ctx, "precision")) numSetPrecision(intParam(ctx, "precision"));
  if (const PocketCycleDescriptorText geo = cyc3dParam(ctx, "geoSource"))
    pocketCycleDescriptorSetParam(ctx, "sourceGeometry", *geo);
  // geoSource is copied to sourceGeometry in every mode. In kOutputKfy mode it also becomes the
  // named geometry file and is then replaced by geoOut when that is given.
  if (ctx->outputMode == kOutputKfy) {
    if (const PocketCycleDescriptorText geo = cyc3dParam(ctx, "geoSource"))
      pktNamedSettings.geometryFile = *geo;
    if (const PocketCycleDescriptorText out = cyc3dParam(ctx, "geoOut"))
      pocketCycleDescriptorSetParam(ctx, "geoSource", *out);
  }
  const std::string msgFile = cycMessageFileName(ctx, pktSettings.messageFile.c_str());
  cycRegisterCycleChannels(ctx, nc, drill, original);
  if (ctx->cfgMode == 1) ctx->toolOutput = 1;

  // Layers in this order: NC mark, markers, drill points, NC blocks, original path; only the
  // markers are always present.
  std::string layers;
  const auto addLayer = [&layers](unsigned channel) { cycAppendLayer(&layers, channel); };
  if (nc) addLayer(kChanNcMark);
  addLayer(kChanMarkers);
  if (drill) addLayer(kChanDrillPoints);
  if (nc) addLayer(kChanNcBlocks);
  if (original) addLayer(kChanOriginalPath);

  cycSendStatusRecord(ctx, kRecCycleBegin, "cycle", ctx->title);
  cycSendStatusRecord(ctx, kRecMsgFile, "msgFile", msgFile.c_str());
  cycSendStatusRecord(ctx, kRecLayers, "layers", layers.c_str());
  outSendParamComments(ctx);
  outSendToolAxis(ctx, 0, 0, 1);
  const int job = intParam(ctx, "ppJobID");
  // A positive ppJobID opens a part, and pktEnd closes the same one; 0 or a missing ID opens none.
  if (job > 0) outPartBegin(ctx, job, nullptr, nullptr);
  // A run that no other encloses is the output cycle of its own messages,
  // and numbers its moves from the first as a fresh process would.
  if (cycGetOutermostRun() == ctx) {
    outSetContext(ctx);
    pofSetMoveCounter(0);
  }
  return 1;
}

int pktReadJobLines(CycleDescriptor* ctx) {
  PktJobRecord& j = pktJobRecord;
  pktApplyJobLines(ctx->cfgLines);
  // The frames come from the job record just filled, so the lines must be applied first.
  frameSetNcSystem(&j.NCKO_O, &j.NCKO_X, &j.NCKO_Y, &j.NCKO_Z);
  frameSetToolSystem(&j.NCKO_O, &j.NCKO_X, &j.NCKO_Y, &j.NCKO_Z);
  frameActivate();
  // A tool reference that reads as 1 forces TOOL_TIP on, over what the job lines gave.
  if (pktReadToolReference(ctx) == 1) j.TOOL_TIP = 1;
  // A file that cannot be written leaves the parameters in the list all the
  // same: the read below finds them there.
  pktWriteEffectivePcf(ctx, pktTempPath("tmp.pcf").c_str());
  const CycleSlot read = ctx->slots[kSlotReadPcfParams];
  // Hands on to the readPcfParams slot (pktReadParams here), which reads the parameters written
  // above; an empty slot gives 0.
  return read != nullptr ? read(ctx) : 0;
}

int pktPostCleanup(CycleDescriptor* ctx) {
  pktListRemoveAll(PktList::Input);
  pktListRemoveAll(PktList::Span);
  // Lifts to the clearance plane only when it lies above the retract plane; otherwise no move is
  // written.
  if (pktSettings.clearancePlane > pktSettings.retractPlane) {
    outRapidZ(ctx, pktSettings.clearancePlane);
  }
  return 1;
}

int pktEnd(CycleDescriptor* ctx) {
  const int job = intParam(ctx, "ppJobID");
  if (job > 0) outPartEnd(ctx, job, nullptr, nullptr);
  // An error that failed the run fails it also when every slot went
  // through; the status is set before the end record reports it.
  const bool failed = pktRunFailed != 0;
  if (failed) {
    ctx->signalIn.store(1);
    int32_t done = kCycStatusDone;
    // Turns a done status into failed; any other status is left as it is.
    ctx->statusOut.compare_exchange_strong(done, kCycStatusFailed);
  }
  pktSetKernelErrorSink(nullptr);
  pktCycle = nullptr;
  const int closed = cycBaseClose(ctx);
  // A failed run returns 0 even when the base close succeeded.
  return failed ? 0 : closed;
}
