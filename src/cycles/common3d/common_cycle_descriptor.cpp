/*
 * Defines the 3D Common Cycle descriptor as a child of the kernel, with no-op slots for cfg
 * parameters, prepare and post-execute; in cfg mode, therefore, the record is not filled from
 * ctx->params. Init registers the output channels and sends the begin, message file and layer
 * records. Read-parameters fills the descriptor's Cyc3dRecord through a table of setters, checks
 * the required keys, and reserves the run directory and its cfg file. Execute sets the polyhedron,
 * NC and tool frames, converts geometry, checks the polyhedron file and removes the temporary
 * files; close removes them again, together with the run directory.
 */
#include "cycles/common3d/common_cycle_descriptor.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/files/run_dir.h"
#include "base/files/text_helpers.h"
#include "base/memory.h"
#include "base/messages/messages.h"
#include "base/number_format.h"
#include "cycle_kernel/phase_runner.h"
#include "cycles/common3d/common3d_record.h"
#include "cycles/common3d/geometry_convert.h"
#include "formats/settings/cfg_lines.h"
#include "formats/settings/param_list.h"
#include "geometry/frame/working_frame.h"
#include "geometry/primitives/mat4.h"
#include "model/io/poly3df_file.h"
#include "output/adapter/output_adapter.h"
#include "output/adapter/path_output.h"
#include "output/kfy/kfy_writer.h"
#include "output/output_channels.h"
#include "output/output_cycle.h"
#include "output/output_emitters.h"
#include "output/output_record.h"
#include "output/pof/pof_writer.h"
#include "output/tool_data/tool_definition.h"

// Constant-initialised: ready before any code of the process runs.
constinit CycleDescriptor cyc3dCycleDescriptor = {
    .parent = &kernelCycleDescriptor,
    .cycleNumber = 0,
    .versionMajor = 5,
    .versionMinor = 0,
    .versionYear = 2001,
    .versionMonth = 3,
    .versionDay = 28,
    .title = "Talvora 3D Common Cycle",
    .id = "qzCyc3d",
    .slots = cycKernelChildSlots({
        .init = cyc3dInit,
        .readPcfParams = cyc3dReadParams,
        .readCfgParams = cycNoOpOne,
        .prepare = cycNoOpOne,
        .execute = cyc3dExecute,
        .postExecute = cycNoOpOne,
        .close = cyc3dClose,
    }),
};

namespace {

using Text = std::optional<std::string>;

// Origin of values the cycle sets itself.
constexpr int kOriginRuntime = 31;

// The polyhedron frame and its inverse (file to job coordinates).
Mat4 gPolyFrame;
// This inverse is valid only while gPolyFrameSet is true. cycSetPolyFrame recomputes both at every
// execute.
Mat4 gPolyFrameInv;
bool gPolyFrameSet = false;

// The tool reference name of the last "*TOOL_REFERENCE".
std::string gToolReferenceName;

// Values the cycle sets itself get origin 31, so cycEchoSettings lists them as "call".
void setParam(CycleDescriptor* ctx, const char* name, const std::string& value) {
  ctx->params = paramListSet(ctx->params, name, value.c_str(), kOriginRuntime);
}

// 1 when the parameter name holds exactly "true".
bool paramIsTrue(const CycleDescriptor* ctx, const char* name) {
  // A missing key, or any other text such as "TRUE" or "1", reads as false.
  const Text v = cyc3dParam(ctx, name);
  return v && *v == "true";
}

// Numbers as the C runtime reads them in the C locale (0 when none).
double atofC(const std::string& text) {
  // "nan", "inf" and "infinity" are numbers too; they stay what they are,
  // and a job that takes them over is refused.
  char* end = nullptr;
  // A leading non-finite word such as "inf" is returned as it is. Otherwise the first number is
  // used, but only when the first non-blank character can start one: " x5" gives 0, and blank text
  // gives 0.
  const double word = strToDoubleC(text.c_str(), &end);
  if (end != text.c_str() && !std::isfinite(word)) return word;
  double v = 0;
  strParseNumbers3(text.c_str(), &v, nullptr, nullptr);
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return 0;
  // strParseNumbers3 skips leading text; atof does not.
  const char c = text[first];
  if (!(c == '+' || c == '-' || c == '.' || (c >= '0' && c <= '9'))) return 0;
  return v;
}

int atoiC(const std::string& text) {
  const double v = atofC(text);
  // Non-finite values and values outside ±2e9 give 0, which keeps the cast inside int range.
  // Fractions are cut toward zero, so "7.9" gives 7 and "-7.9" gives -7.
  return std::isfinite(v) && std::fabs(v) < 2e9 ? static_cast<int>(v) : 0;
}

using Setter = std::function<void(Cyc3dRecord&, const std::string&)>;

// A parameter key, and the setter that stores that key's text into the record.
struct KeyRow {
  const char* key;
  Setter set;
};

// Each factory captures a pointer to a record field. The text setter copies the value, the number
// setter stores atofC, absolute stores the magnitude ("-2.5" becomes 2.5), and triple leaves the
// field as it was when a comma is missing.
Setter commonCycleDescriptorText(std::string Cyc3dRecord::*field) {
  return [field](Cyc3dRecord& r, const std::string& v) { r.*field = v; };
}
Setter commonCycleDescriptorNumber(double Cyc3dRecord::*field) {
  return [field](Cyc3dRecord& r, const std::string& v) { r.*field = atofC(v); };
}
Setter absolute(double Cyc3dRecord::*field) {
  return [field](Cyc3dRecord& r, const std::string& v) { r.*field = std::fabs(atofC(v)); };
}
Setter triple(Vec3d Cyc3dRecord::*field) {
  return [field](Cyc3dRecord& r, const std::string& v) { cycParseXyz(v.c_str(), &(r.*field)); };
}
// The value of the first row whose text equals v exactly, else other.
Setter commonCycleDescriptorChoice(int Cyc3dRecord::*field,
                                   std::vector<std::pair<const char*, int>> rows, int other) {
  // Matching is exact and case-sensitive, and the first matching row wins. For toolType,
  // "ballMill" gives 1 and "BallMill" gives the fallback 3.
  return [field, rows, other](Cyc3dRecord& r, const std::string& v) {
    int value = other;
    for (const auto& [t, n] : rows) {
      if (v == t) {
        value = n;
        break;
      }
    }
    r.*field = value;
  };
}
// "true" gives 1; any other text gives 0.
Setter flag(int Cyc3dRecord::*field) {
  return commonCycleDescriptorChoice(field, {{"true", 1}}, 0);
}

// Every key of the record after the two required ones, in table order.
const std::vector<KeyRow>& keyTable() {
  using R = Cyc3dRecord;
  // The table is built once, on first use. A key that is absent leaves its field unchanged, so
  // values carry over from an earlier run of the same descriptor. When both spellings of the
  // stepover key are present, "smoothStepOver" wins because it comes later in the table.
  static const std::vector<KeyRow> rows = {
      {"geoSource", commonCycleDescriptorText(&R::geoSource)},
      {"extraPolySource", commonCycleDescriptorText(&R::extraPolySource)},
      {"toolName", commonCycleDescriptorText(&R::toolName)},
      {"toolType", commonCycleDescriptorChoice(&R::toolType, {{"ballMill", 1}, {"endMill", 2}}, 3)},
      {"cornerRadius", absolute(&R::cornerRadius)},
      {"allowance", commonCycleDescriptorNumber(&R::allowance)},
      {"coolant", commonCycleDescriptorChoice(&R::coolant, {{"true", 1}}, 2)},
      {"spindleSpeed", commonCycleDescriptorNumber(&R::spindleSpeed)},
      {"spindleRotation",
       commonCycleDescriptorChoice(&R::spindleRotation, {{"counterClockwise", 2}}, 1)},
      {"planeFeedrate", commonCycleDescriptorNumber(&R::planeFeedrate)},
      {"zFeedrate", commonCycleDescriptorNumber(&R::zFeedrate)},
      {"frameCs_o", triple(&R::frameCs_o)},
      {"frameCs_x", triple(&R::frameCs_x)},
      {"frameCs_y", triple(&R::frameCs_y)},
      {"frameCs_z", triple(&R::frameCs_z)},
      {"toolCs_o", triple(&R::toolCs_o)},
      {"toolCs_x", triple(&R::toolCs_x)},
      {"toolCs_y", triple(&R::toolCs_y)},
      {"toolCs_z", triple(&R::toolCs_z)},
      {"polyCs_o", triple(&R::polyCs_o)},
      {"polyCs_x", triple(&R::polyCs_x)},
      {"polyCs_y", triple(&R::polyCs_y)},
      {"polyCs_z", triple(&R::polyCs_z)},
      {"infeedDepth", absolute(&R::infeedDepth)},
      {"infeedLength", absolute(&R::infeedLength)},
      {"clearanceDistance", absolute(&R::clearanceDistance)},
      {"clearancePlane", commonCycleDescriptorNumber(&R::clearancePlane)},
      {"jumpStepDistance", commonCycleDescriptorNumber(&R::jumpStepDistance)},
      {"rapidMode", commonCycleDescriptorChoice(&R::rapidMode, {{"plane", 0}}, 1)},
      {"surface", commonCycleDescriptorNumber(&R::surface)},
      {"depth", commonCycleDescriptorNumber(&R::depth)},
      {"boundaryMode",
       commonCycleDescriptorChoice(&R::boundaryMode, {{"axis", 0}, {"to", 2}, {"past", 3}}, 1)},
      {"approachType",
       commonCycleDescriptorChoice(&R::approachType, {{"axis", 1}, {"circle", 2}, {"ramp", 8}}, 3)},
      {"leavingType",
       commonCycleDescriptorChoice(&R::leavingType, {{"axis", 1}, {"circle", 2}}, 3)},
      {"returnMacro", commonCycleDescriptorChoice(&R::returnMacro, {{"true", 2}}, 1)},
      {"approachLength", commonCycleDescriptorNumber(&R::approachLength)},
      {"leavingLength", commonCycleDescriptorNumber(&R::leavingLength)},
      {"infeedDirection", flag(&R::infeedDirection)},
      {"reverseDirection", flag(&R::reverseDirection)},
      {"circularMacroSegmentAngle", absolute(&R::circularMacroSegmentAngle)},
      {"circularMacroDirection", absolute(&R::circularMacroDirection)},
      {"maxOutputLine", commonCycleDescriptorNumber(&R::maxOutputLine)},
      {"toolReference", commonCycleDescriptorChoice(&R::toolReference, {{"tip", 1}}, 2)},
      {"lengthOfUnit", commonCycleDescriptorChoice(&R::lengthOfUnit, {{"inch", 1}}, 0)},
      {"machiningTolerance", absolute(&R::machiningTolerance)},
      {"ncFormat",
       commonCycleDescriptorChoice(&R::ncFormat, {{"dsplineFormat", 1}, {"polyFormat", 2}}, 0)},
      {"feedrateReductionAngle", absolute(&R::feedrateReductionAngle)},
      {"startPoint",
       [](R& r, const std::string& v) {
         // startPointSet is only raised, when the text has two commas; nothing here clears it.
         if (cycParseXyz(v.c_str(), &r.startPoint) == 1) r.startPointSet = 1;
       }},
      {"smoothStepover", flag(&R::smoothStepover)},
      {"smoothStepOver", flag(&R::smoothStepover)},
      {"tempDirectory", commonCycleDescriptorText(&R::tempDirectory)},
      {"removeTempFiles", commonCycleDescriptorChoice(&R::removeTempFiles, {{"false", 0}}, 1)},
      {"slopeCondition",
       commonCycleDescriptorChoice(
           &R::slopeCondition, {{"zlevel", 2}, {"mixed", 1}, {"true", 1}, {"horizontal", 3}}, 0)},
      {"slopeAngle", absolute(&R::slopeAngle)},
      {"tiltStrategy",
       commonCycleDescriptorChoice(
           &R::tiltStrategy,
           {{"tilt", 3}, {"radial", 5}, {"lead", 1}, {"climb", 2}, {"lag", 2}, {"offset", 1}}, 0)},
      {"tiltAngle", commonCycleDescriptorNumber(&R::tiltAngle)},
      {"maxTiltAngle", commonCycleDescriptorNumber(&R::maxTiltAngle)},
      {"tiltOffset", commonCycleDescriptorNumber(&R::tiltOffset)},
      {"fanDistance", commonCycleDescriptorNumber(&R::fanDistance)},
      {"checkToolHolder", flag(&R::checkToolHolder)},
      {"avoidCollision", flag(&R::avoidCollision)},
      {"approachAxialLength", commonCycleDescriptorNumber(&R::approachAxialLength)},
      {"leavingAxialLength", commonCycleDescriptorNumber(&R::leavingAxialLength)},
      {"maxOutputAngle", commonCycleDescriptorNumber(&R::maxOutputAngle)},
      {"smoothVectors", flag(&R::smoothVectors)},
      {"smoothInterval", commonCycleDescriptorNumber(&R::smoothInterval)},
      {"pivotSmooth", flag(&R::pivotSmooth)},
      {"pivotHeight", commonCycleDescriptorNumber(&R::pivotHeight)},
      {"autoIndex", flag(&R::autoIndex)},
      {"maxSegmentAngle", commonCycleDescriptorNumber(&R::maxSegmentAngle)},
      {"connectMacroRadius", commonCycleDescriptorNumber(&R::connectMacroRadius)},
      {"connectMacroHeight", commonCycleDescriptorNumber(&R::connectMacroHeight)},
      {"fixedInclination", flag(&R::fixedInclination)},
      {"angleB", commonCycleDescriptorNumber(&R::angleB)},
      {"angleC", commonCycleDescriptorNumber(&R::angleC)},
      {"reducedFeedrate", commonCycleDescriptorNumber(&R::reducedFeedrate)},
  };
  return rows;
}

// "frame" with exactly five commas, stored with each comma as "/"; with it
// "frameOn" and "frameOff".
void readFrame(CycleDescriptor* ctx, Cyc3dRecord* rec) {
  // For example, "1,2,3,4,5,6" is stored as "1/2/3/4/5/6". A value with four or six commas leaves
  // frame, frameOn and frameOff as they were, and the two switches are read only for an accepted
  // frame.
  const Text frame = cyc3dParam(ctx, "frame");
  if (!frame) return;
  std::string stored = *frame;
  int commas = 0;
  for (char& c : stored) {
    if (c == ',') {
      c = '/';
      ++commas;
    }
  }
  if (commas != 5) return;
  rec->frame = stored;
  if (const Text on = cyc3dParam(ctx, "frameOn")) rec->frameOn = *on == "true" ? 1 : 0;
  if (const Text off = cyc3dParam(ctx, "frameOff")) rec->frameOff = *off == "true" ? 1 : 0;
}

// An empty name, or one that starts with a blank, is not removed, but the field is cleared in
// either case.
void removeIfNamed(std::string& name) {
  if (!name.empty() && name[0] != ' ') std::remove(name.c_str());
  name.clear();
}

}  // namespace

// Reads the output switches, sets the precision and rewires geoSource in kFY mode, all before any
// channel is registered. It then registers the channels and sends the opening records. Always
// returns 1.
int cyc3dInit(CycleDescriptor* ctx) {
  Cyc3dRecord* rec = cyc3dRecordOf(ctx);
  const bool nc = paramIsTrue(ctx, "NCOutp");
  const bool drill = paramIsTrue(ctx, "drillPointsOutp");
  const bool original = paramIsTrue(ctx, "originalOutp");
  // A precision that is not a number sets 0 through atoiC.
  if (const Text precision = cyc3dParam(ctx, "precision")) numSetPrecision(atoiC(*precision));
  if (const Text geo = cyc3dParam(ctx, "geoSource")) setParam(ctx, "sourceGeometry", *geo);
  if (ctx->outputMode == kOutputKfy) {
    if (const Text geo = cyc3dParam(ctx, "geoSource")) {
      rec->geoSource = *geo;
      setParam(ctx, "sourceGeometry", *geo);
    }
    // Later readers of "geoSource" see the output file.
    if (const Text out = cyc3dParam(ctx, "geoOut")) setParam(ctx, "geoSource", *out);
  }
  // This uses the parameters as they stand after the geoSource changes above; the record's log
  // file name is the last fallback.
  const std::string msgFile = cycMessageFileName(ctx, rec->logFileName);
  cycRegisterCycleChannels(ctx, nc, drill, original);
  // Channels without kFY text get the writer that writes nothing.
  const OutWriterFn none = pofWriteNothing;
  // These four channels are registered on every run. The kFY side of each writes nothing.
  outRegisterChannel(ctx, kChanGeometry35, pofWriteContourCh35, none, 1);
  outRegisterChannel(ctx, kChanGeometry36, pofWriteContourCh36, none, 1);
  outRegisterChannel(ctx, kChanDisplayPolylines, nullptr, none, 1);
  outRegisterChannel(ctx, kChanDisplayPoints, nullptr, none, 1);
  // Cfg mode always turns tool output on before the tool definition output is installed.
  if (ctx->cfgMode == 1) ctx->toolOutput = 1;
  toolInstallDefinitionOutput();

  // The layer list follows a fixed order: NC mark, drill points, NC blocks and original path when
  // switched on, then 12, 35, 36, 41 and 42.
  std::string layers;
  const auto addLayer = [&layers](unsigned channel) { cycAppendLayer(&layers, channel); };
  if (nc) addLayer(kChanNcMark);
  if (drill) addLayer(kChanDrillPoints);
  if (nc) addLayer(kChanNcBlocks);
  if (original) addLayer(kChanOriginalPath);
  for (unsigned channel : {12u, 35u, 36u, 41u, 42u}) addLayer(channel);

  // The records go out in this order: begin, message file and layers. Parameter comments and the
  // tool axis (0, 0, 1) follow.
  cycSendStatusRecord(ctx, kRecCycleBegin, "cycle", ctx->title);
  cycSendStatusRecord(ctx, kRecMsgFile, "msgFile", msgFile.c_str());
  cycSendStatusRecord(ctx, kRecLayers, "layers", layers.c_str());
  outSendParamComments(ctx);
  outSendToolAxis(ctx, 0, 0, 1);
  if (const Text job = cyc3dParam(ctx, "ppJobID")) {
    // Only a positive whole part of ppJobID starts a part. "0", "-3" or text send nothing.
    const int part = atoiC(*job);
    if (part > 0) outPartBegin(ctx, part, nullptr, nullptr);
  }
  // The numbered messages of the phases before execute (the job's keys and
  // values read in the read-parameters phase) leave through this run too:
  // a run that no other encloses is the output cycle as soon as its
  // channels exist, not only from its execute phase on.  It numbers its
  // moves from the first, as a fresh process would.
  if (cycGetOutermostRun() == ctx) {
    outSetContext(ctx);
    pofSetMoveCounter(0);
  }
  return 1;
}

// The value of SystemLanguage names another parameter that holds the file. For example,
// SystemLanguage "en" and a parameter "en" of "en.msg" give "en.msg". Without that parameter the
// name falls back to MessageFile, then to fallback, then to "".
std::string cycMessageFileName(const CycleDescriptor* ctx, const char* fallback) {
  Text msgFile;
  if (const Text language = cyc3dParam(ctx, "SystemLanguage"))
    msgFile = cyc3dParam(ctx, language->c_str());
  if (!msgFile) msgFile = cyc3dParam(ctx, "MessageFile");
  return msgFile ? *msgFile : std::string(fallback != nullptr ? fallback : "");
}

void cycAppendLayer(std::string* layers, unsigned channel) {
  char buf[16];
  // The comma goes before every number but the first. 16 bytes hold a comma, the ten digits of a
  // 32-bit unsigned, and the terminator.
  std::snprintf(buf, sizeof buf, layers->empty() ? "%u" : ",%u", channel);
  *layers += buf;
}

// Registers the channels in table order. Detail channels are registered up to ctx->detailLevel, so
// level 2 registers the first two, and the NC, drill and original channels only when switched on.
void cycRegisterCycleChannels(CycleDescriptor* ctx, bool nc, bool drill, bool original) {
  struct Channel {
    uint16_t channel;
    OutWriterFn pof;
    OutWriterFn kfy;
    bool on;
  };
  // Channels without kFY text get the writer that writes nothing.
  const OutWriterFn none = pofWriteNothing;
  const Channel channels[] = {
      {kChanStatus, pofWriteStatus, kfyWriteStatus, true},
      {kChanSettings, pofWriteSettingLine, none, true},
      {kChanComments, pofWriteComment, kfyWriteComment, true},
      {kChanNcMark, pofWriteNcMark, none, nc},
      {kChanDetail1, pofWriteDetailMark1, none, ctx->detailLevel >= 1},
      {kChanDetail2, pofWriteDetailMark2, none, ctx->detailLevel >= 2},
      {kChanDetail3, pofWriteDetailMark3, none, ctx->detailLevel >= 3},
      {kChanArguments, pofWriteArg, kfyWriteArg, true},
      {kChanVariables, pofWriteVariable, kfyWriteVariable, true},
      {kChanMarkers, pofWriteMarker, none, true},
      {kChanDrillPoints, pofWriteDrillPoint, kfyWriteDrillPoint, drill},
      {kChanContour, pofWriteContourCh31, kfyWriteContour, true},
      {kChanNcBlocks, pofWriteNcBlock, kfyWriteNcBlock, nc},
      {kChanOriginalPath, pofWriteContourCh33, none, original},
  };
  for (const Channel& c : channels) {
    if (c.on) outRegisterChannel(ctx, c.channel, c.pof, c.kfy, 1);
  }
}

// The value is copied into a std::string and the buffer from paramListGet is freed. nullopt means
// the key is absent, which is distinct from an empty value.
std::optional<std::string> cyc3dParam(const CycleDescriptor* ctx, const char* name) {
  char* value = paramListGet(ctx->params, name, nullptr);
  if (value == nullptr) return std::nullopt;
  std::string s = value;
  memFree(value);
  return s;
}

// Checks continue after a failure, so each problem sends its own abort record. Result becomes 0,
// but the key table, the frame and the run directory are still processed.
int cyc3dReadParams(CycleDescriptor* ctx) {
  Cyc3dRecord* rec = cyc3dRecordOf(ctx);
  if (rec == nullptr) return 0;
  int result = 1;
  // The kFY output file replaces its file at the cycle begin: it must never
  // be one of the job's own inputs.
  if (kfyOutputIsJobInput(ctx) == 1) {
    cycSendStatusRecord(ctx, kRecAbort, "error", "geoOut names an input file of the job");
    result = 0;
  }
  const Text poly = cyc3dParam(ctx, "polySource");
  // A polySource kept from an earlier run of this descriptor is enough. Only when neither that nor
  // this run's parameter exists is the key reported missing.
  if (poly) rec->polySource = *poly;
  if (!poly && rec->polySource.empty()) {
    cycSendStatusRecord(ctx, kRecAbort, "error", "1,(polySource)");
    result = 0;
  }
  if (const Text d = cyc3dParam(ctx, "toolDiameter")) {
    // toolDiameter is not in the key table; it is read here with its sign as given.
    rec->toolDiameter = atofC(*d);
  } else {
    cycSendStatusRecord(ctx, kRecAbort, "error", "1,(toolDiameter)");
    result = 0;
  }
  for (const KeyRow& row : keyTable()) {
    if (const Text v = cyc3dParam(ctx, row.key)) row.set(*rec, *v);
  }
  readFrame(ctx, rec);
  // The run's temporary files, from the converted geometry on, go to a
  // directory of its own: a run ended by force leaves nothing the host
  // does not remove, and two runs in one directory never share a name.
  cyc3dBeginRunDir(rec);
  // The cfg name can only be taken inside the run directory, so cyc3dBeginRunDir must run first.
  rec->cfgFile = cyc3dTakeTempName(rec, "cfg");
  if (rec->cfgFile.empty()) {
    // A run directory that cannot be made is told by message
    // kMsgRunDirNotMade; a file that cannot be made in it here.
    const int err = errno != 0 ? errno : EIO;
    if (const char* runDir = runDirPath()) {
      char value[kMsgMaxText];
      msgNumbered(9, kMsgOutputNotWritten, "* Error: output file %s could not be written",
                  msgOutputNotWrittenText(value, sizeof value,
                                          cycTempFileName(runDir, "cfg").c_str(), err));
    }
    result = 0;
  }
  // An absent retractPlane takes clearancePlane. The result is then capped at clearancePlane: with
  // clearance 50, a retract of 80 becomes 50 (offset 0), and a retract of 20 gives offset 30.
  if (!cyc3dParam(ctx, "retractPlane")) {
    rec->retractPlane = rec->clearancePlane;
  } else {
    rec->retractPlane = atofC(*cyc3dParam(ctx, "retractPlane"));
  }
  if (rec->clearancePlane < rec->retractPlane) rec->retractPlane = rec->clearancePlane;
  outSetClearanceOffset(rec->clearancePlane - rec->retractPlane);
  return result;
}

int cyc3dExecute(CycleDescriptor* ctx) {
  Cyc3dRecord* rec = cyc3dRecordOf(ctx);
  if (rec == nullptr) return 0;
  // The polyhedron frame is set before the NC and tool frames are rebuilt and activated, and
  // before the run becomes the output context.
  cycSetPolyFrame(&rec->polyCs_o, &rec->polyCs_x, &rec->polyCs_y, &rec->polyCs_z);
  frameReset();
  frameSetNcSystem(&rec->frameCs_o, &rec->frameCs_x, &rec->frameCs_y, &rec->frameCs_z);
  frameSetToolSystem(&rec->toolCs_o, &rec->toolCs_x, &rec->toolCs_y, &rec->toolCs_z);
  frameActivate();
  outSetContext(ctx);
  // Temporary files that lost what was written fail the run (the message
  // names the file).
  if (!rec->geoSource.empty() && cyc3dConvertGeometry(ctx) == -2) {
    cyc3dRemoveTempFiles(ctx);
    return 0;
  }
  outSetNcFormat(rec->ncFormat);
  if (!rec->frame.empty()) {
    outSendArg(ctx, "frame", rec->frame.c_str());
    if (rec->frameOn == 1) outSendArg(ctx, "tr", "frameOn");
  }
  // Both the triangle read and the facet read must succeed. Their data are only checked and then
  // freed at once.
  PolyTriangleSet* tris = poly3dfReadTriangles(rec->polySource.c_str(), "POLY", 0);
  PolyFacetSet* facets = poly3dfReadFacets(rec->polySource.c_str(), "POLY", 0, 0);
  const bool read = tris != nullptr && facets != nullptr;
  poly3dfFreeTriangleSets(tris);
  poly3dfFreeFacetSets(facets);
  if (!read) {
    msgNumbered(9, 332, "* Fehler beim lesen der Datei %s", rec->polySource.c_str());
    cyc3dRemoveTempFiles(ctx);
    return 0;
  }
  if (!rec->frame.empty()) {
    if (rec->frameOff == 1) outSendArg(ctx, "tr", "frameOff");
    // Clearing the frame means a later run whose frame key is missing or rejected sends no frame
    // argument.
    rec->frame.clear();
  }
  // Temporary files are removed on success as well as on failure.
  cyc3dRemoveTempFiles(ctx);
  return 1;
}

int cyc3dClose(CycleDescriptor* ctx) {
  // Also after a failed, refused or cancelled run: no temporary file
  // outlives it, whatever removeTempFiles says.
  cyc3dRemoveTempFiles(ctx);
  // The run directory goes after the named files, then the base close's result is returned.
  runDirRemove();
  return cycBaseClose(ctx);
}

void cyc3dRemoveTempFiles(CycleDescriptor* ctx) {
  Cyc3dRecord* rec = cyc3dRecordOf(ctx);
  // When removeTempFiles is not 1, this returns at once and no file is removed or cleared; the run
  // directory removal in close is a separate step.
  if (rec == nullptr || rec->removeTempFiles != 1) return;
  for (std::string* name : {&rec->bndFile, &rec->prfFile, &rec->pr2File, &rec->sncFile,
                            &rec->spareTempFile, &rec->cfgFile, &rec->trcFile, &rec->segmentFile}) {
    removeIfNamed(*name);
  }
  // Owned files are removed and the list is emptied, so a later run does not try to remove them
  // again.
  for (const std::string& name : rec->ownedTempFiles) std::remove(name.c_str());
  rec->ownedTempFiles.clear();
  // These fixed names are relative to the working directory, not the run directory.
  for (const char* name : {"tmp.pcf", "tmp.pof", "tmp.dxf", "tmp.kfy"}) std::remove(name);
}

// Looks up the last "*TOOL_REFERENCE" line, then the "*TREF_" line for that name; reference "T1"
// needs "*TREF_T1". A missing shift sends error 770 and returns 0. A found shift sets the offset
// and sends 771. The name is kept in both cases.
int cyc3dReadToolReference(CycleDescriptor* ctx) {
  if (ctx == nullptr) return 0;
  const CfgLineValue ref = cfgLineGet(ctx->cfgLines, "*TOOL_REFERENCE");
  if (!ref.found || ref.value.empty()) return 0;
  gToolReferenceName = ref.value;
  const CfgLineValue shift = cfgLineGet(ctx->cfgLines, ("*TREF_" + gToolReferenceName).c_str());
  if (!shift.found) {
    outSendError(ctx, ("770," + gToolReferenceName).c_str());
    return 0;
  }
  outSetToolRefShift(atofC(shift.value));
  outSendError(ctx, ("771," + gToolReferenceName).c_str());
  return 1;
}

const std::string& cyc3dToolReferenceName() { return gToolReferenceName; }

// Multiplies the axes matrix by the translation to form gPolyFrame, then inverts it. A return of 0
// from mat4Invert marks the frame as set and passes the inverse to the polyhedron reader.
// Otherwise nothing is passed on, and cycPointToPolyFrame leaves points unchanged.
int cycSetPolyFrame(const Vec3d* origin, const Vec3d* x, const Vec3d* y, const Vec3d* z) {
  Mat4 axes, shift;
  mat4FromAxes(x, y, z, &axes);
  mat4FromTranslation(origin, &shift);
  mat4Multiply(&axes, &shift, &gPolyFrame);
  const int inverted = mat4Invert(&gPolyFrame, &gPolyFrameInv);
  gPolyFrameSet = inverted == 0;
  if (gPolyFrameSet) poly3dfSetPolyFrameInverse(&gPolyFrameInv);
  return inverted;
}

void cycPointToPolyFrame(Vec3d* p) {
  if (p == nullptr || !gPolyFrameSet) return;
  // The point is copied first because the transform writes its result back into p.
  Vec3d q = *p;
  mat4ApplyPoint(&q, &gPolyFrameInv, p);
}
