#include "cycles/profile/profile_cycle_descriptor.h"

#include <string>

#include "base/files/run_dir.h"
#include "base/files/text_helpers.h"
#include "base/job_scale.h"
#include "base/messages/messages.h"
#include "base/number_format.h"
#include "boundaries/generated/bnd_library.h"
#include "boundaries/records/bnd_file.h"
#include "cycles/common3d/common3d_record.h"
#include "cycles/common3d/common_cycle_descriptor.h"
#include "cycles/common3d/geometry_convert.h"
#include "cycles/profile/job/job_checks.h"
#include "cycles/profile/job/job_line_checks.h"
#include "cycles/profile/job/job_prepare.h"
#include "cycles/profile/job/profile_job_record.h"
#include "cycles/profile/job/profile_params.h"
#include "cycles/profile/output/level_output.h"
#include "cycles/profile/profile_run.h"
#include "geometry/contour2d/kont2d.h"
#include "geometry/curves/kfy_contours.h"
#include "geometry/frame/working_frame.h"
#include "links/checks/holder_check.h"
#include "links/macros/macro_rec.h"
#include "links/output/link_output.h"
#include "links/output/move_hooks.h"
#include "links/params/link_params.h"
#include "links/trim/trim_link_output.h"
#include "model/collision/holder_clearance.h"
#include "model/collision/holder_meshes.h"
#include "model/collision/stock_model.h"
#include "model/collision/tool_axis_collision.h"
#include "model/contact/contact_settings.h"
#include "model/io/model_load.h"
#include "model/mesh/diagonal_extents.h"
#include "model/mesh/model_grid.h"
#include "output/adapter/output_adapter.h"
#include "output/adapter/path_output.h"
#include "output/output_channels.h"
#include "output/output_cycle.h"
#include "output/output_emitters.h"

namespace {

// Signal words the host sets to stop a run, and what the break hook answers.
constexpr int32_t kSignalStop = 100;
constexpr int32_t kSignalStop104 = 104;

}  // namespace

// Constant-initialised: ready before any code of the process runs.
constinit CycleDescriptor profCycleDescriptor = {
    .parent = &cyc3dCycleDescriptor,
    .cycleNumber = kProfCycleNumber,
    .versionMajor = 6,
    .versionMinor = 0,
    .versionYear = 2001,
    .versionMonth = 6,
    .versionDay = 8,
    .title = "Talvora 3D Profile Finishing Cycle",
    .id = "qzProf",
    .slots =
        {
            nullptr,              // 0 inherited
            nullptr,              // 1 inherited
            nullptr,              // 2 inherited
            nullptr,              // 3 inherited
            nullptr,              // 4 inherited
            nullptr,              // 5 inherited
            nullptr,              // 6 inherited
            cycHelpAlgorithm,     // 7 -A
            cycHelpLayers,        // 8 -Y
            nullptr,              // 9 inherited
            profReadParams,       // 10 read parameters, PCF mode
            profReadJobLines,     // 11 read parameters, cfg mode
            profSetRetractPlane,  // 12 prepare
            profExecute,          // 13 execute
            profFinalRetract,     // 14 post-process
            nullptr,              // 15 inherited
        },
};

CycleDescriptor* cycGetProfileCycle() { return &profCycleDescriptor; }

int profReadParams(CycleDescriptor* ctx) {
  // Told first: a misspelt required key is named beside the missing one.
  // A job they refuse is refused by the preparation of its run.
  profReportParamLines(ctx);
  const CycleSlot parentRead = cyc3dCycleDescriptor.slots[kSlotReadPcfParams];
  if (parentRead == nullptr || parentRead(ctx) == 0) return 0;
  profReadOwnParams(ctx);
  return 1;
}

int profReadJobLines(CycleDescriptor* ctx) {
  jobApplyCfgLines(ctx->cfgLines);
  // Told while the settings are read; a job they refuse is refused by the
  // preparation of its run.
  profReportJobLines(ctx->settingsFile);
  // The settings file as the kernel read it: ".CFG" is added to a name that
  // does not end so (cycLoadCfg).
  std::string file = ctx->settingsFile != nullptr ? ctx->settingsFile : "";
  if (!file.empty() && !strEndsWithNoCase(file, ".CFG")) file += ".CFG";
  profNoteCfgRanges(ctx->cfgLines, file.c_str());
  return 1;
}

int profSetRetractPlane(CycleDescriptor* ctx) {
  Cyc3dRecord* rec = cyc3dRecordOf(ctx);
  if (rec != nullptr) {
    if (!cyc3dParam(ctx, "retractPlane") || rec->clearancePlane <= rec->retractPlane) {
      rec->retractPlane = rec->clearancePlane;
    }
  }
  // Every run names its cycle from its own job: the number a run before
  // chose must not stay.
  ctx->cycleNumber = kProfCycleNumber;
  if (jobRecord.crossOpti != 0) ctx->cycleNumber = kProfCycleNumberCross;
  if (jobRecord.slopeMode != 0) ctx->cycleNumber = kProfCycleNumberSlope;
  return 1;
}

void profResetRunState() {
  msgSetLevel(nullptr, kMsgDefaultLevel);
  numSetPrecision(kNumDefaultPrecision);
  frameReset();
  contactSettingsReset();
  macroSetHolderCollided(0);
  linkParamsReset();
  linkResetLastMove();
  linkStateLoad();
  linkTrimReset();
  modelLoadReset();
  modelSetDiagonalBoxes(0);
  holderClearanceReset();
  holderMeshReset();
  kfyContourFrameReset();
  kontBndReset();
  bndFileReset();
  bndLibraryReset();
  jobSetLengthScale(1);
  crossPassActive = 0;
  passOfRun = 0;
  collToolAxisReset();
  stockReset();
  holderCheckReset();
  // Collision markers of the holder check go to the display channel.
  holderSetMarkerHook(outDisplayMarker);
}

// The settings of a PCF job: the frames, the kind of profile files, the
// converted geometry, the NC format and the frame arguments, then the
// parameters copied into the job record.  False when the converted geometry
// lost what was written to its files (message kMsgOutputNotWritten) or its
// run directory could not be made (message kMsgRunDirNotMade).
bool setUpPcfJob(CycleDescriptor* ctx) {
  Cyc3dRecord* rec = cyc3dRecordOf(ctx);
  if (rec == nullptr) return true;
  // The converted files go to the run's own directory, begun when the
  // settings were read; the job's preparation goes on in it.
  runDirSetParentUnlessMade(rec->tempDirectory.c_str());
  cycSetPolyFrame(&rec->polyCs_o, &rec->polyCs_x, &rec->polyCs_y, &rec->polyCs_z);
  frameSetNcSystem(&rec->frameCs_o, &rec->frameCs_x, &rec->frameCs_y, &rec->frameCs_z);
  frameSetToolSystem(&rec->toolCs_o, &rec->toolCs_x, &rec->toolCs_y, &rec->toolCs_z);
  frameActivate();
  if (profParams.strategy == 6 || profParams.strategy == 9) {
    cyc3dSetPointProfiles(1);
  } else {
    cyc3dSetProfileAppend(1);
  }
  const bool converted = rec->geoSource.empty() || cyc3dConvertGeometry(ctx) != -2;
  outSetNcFormat(rec->ncFormat);
  if (!rec->frame.empty()) {
    outSendArg(ctx, "frame", rec->frame.c_str());
    if (rec->frameOn == 1) outSendArg(ctx, "tr", "frameOn");
  }
  profJobFromParams(ctx);
  return converted;
}

// The frame arguments a PCF job closes with; the conversion switches go
// back to their start values.
void finishPcfJob(CycleDescriptor* ctx) {
  cyc3dSetPointProfiles(0);
  cyc3dSetProfileAppend(0);
  Cyc3dRecord* rec = cyc3dRecordOf(ctx);
  if (rec == nullptr || rec->frame.empty()) return;
  if (rec->frameOff == 1) outSendArg(ctx, "tr", "frameOff");
  rec->frame.clear();
}

int profExecute(CycleDescriptor* ctx) {
  outSetContext(ctx);
  cycSetBreakHook(profBreakHook);
  profResetRunState();
  linkInstallFacetEmitters();
  const bool pcf = ctx->cfgMode == 0;
  const bool setUp = !pcf || setUpPcfJob(ctx);
  // A stop asked for before the run still reads as cancelled; a job whose
  // converted geometry was lost fails before any work.
  const int result = cycCheckBreak() != 0 ? kCycResultCancelled
                     : !setUp             ? -1
                                          : profRunCycle(nullptr);
  cycSetSignalOut(ctx, result);
  if (pcf) finishPcfJob(ctx);
  cyc3dRemoveTempFiles(ctx);
  return 1;
}

int profFinalRetract(CycleDescriptor* ctx) {
  const Cyc3dRecord* rec = cyc3dRecordOf(ctx);
  if (rec != nullptr && rec->clearancePlane > rec->retractPlane)
    outRapidZ(ctx, rec->clearancePlane);
  return 1;
}

int profBreakHook() {
  const int32_t signal = profCycleDescriptor.signalIn.load(std::memory_order_relaxed);
  if (signal == kSignalStop) return 1;
  if (signal == kSignalStop104) return 2;
  return 0;
}
