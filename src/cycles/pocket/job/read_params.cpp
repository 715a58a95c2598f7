/*
 * Reads the pocket cycle's parameter list for one run. pktReadParams takes the mandatory keys into
 * pktNamedSettings and lets pktCheckParamValues refuse bad values. readOptionalKeys then fills the
 * rest of pktNamedSettings and pktParamSwitches. The named settings are then copied into
 * pktSettings, where the derived values are worked out: the capped stepover, the kernel settings
 * text, the tolerance copies, the unit and the retract rule. mirrorIntoJobRecord copies part of
 * the result into pktJobRecord before the geometry is read and the run size is checked.
 */
#include "cycles/pocket/job/read_params.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>

#include "base/files/text_helpers.h"
#include "cycle_kernel/cycle_descriptor.h"
#include "cycles/common3d/common_cycle_descriptor.h"
#include "cycles/pocket/job/geometry_reader.h"
#include "cycles/pocket/job/param_checks.h"
#include "cycles/pocket/job/pcf_settings.h"
#include "cycles/pocket/job/pocket_job_record.h"
#include "cycles/pocket/run/kernel_settings.h"
#include "cycles/pocket/run/run_state.h"
#include "output/output_channels.h"
#include "output/output_record.h"

namespace {

using ReadParamsText = std::optional<std::string>;

// Pi over 180. Angles stay in degrees in the settings, and pktPlungeAngleRad and
// pktAngleResolutionRad convert them on each call.
constexpr double kDegToRad = 0.017453292519943295;
// A tool thinner than this is taken as an inch tool.
constexpr double kInchToolDiameter = 1.4;
// The stepover never reaches the whole diameter.
constexpr double kMaxStepoverFactor = 0.99;
// Infeed and fillet radius are at most this part of the stepover.
constexpr double kRadiusOfStepover = 0.25;
// The kernel's own tolerance beside the "epsilon" setting.
constexpr double kKernelTolerance = 0.0001;
constexpr double kAngleToleranceFactor = 1e-8;
// Unknown words of the approach, leaving and stock-movement keys.
constexpr int kUnknownWordNumber = 4712;
// A frame value is taken only with exactly five commas, that is six comma-separated fields. Four
// or six commas leave the frame, frameOn and frameOff as they were, because those two keys are
// then not read at all.
constexpr std::size_t kFrameCommas = 5;
// "rifSource" names the rest file from its third character on.
constexpr std::size_t kRestNameSkip = 2;

// Reads the leading number of v. When the parse consumes nothing (end still at the start), the
// result is 0.0, so a value such as "abc" or "" counts as zero rather than failing.
double readParamsNumber(const std::string& v) {
  char* end = nullptr;
  const double x = strToDoubleC(v.c_str(), &end);
  return end != v.c_str() ? x : 0.0;
}

// isTrue takes only the exact word "true", while notFalse takes every value except the exact word
// "false". So "yes" or "" give 0 from isTrue and 1 from notFalse.
bool isTrue(const std::string& v) { return v == "true"; }
bool notFalse(const std::string& v) { return v != "false"; }

// The value of word in words, or fallback.
struct Word {
  const char* word;
  int value;
};
// Compares v with each word in table order and returns the first match's value. With no match it
// returns fallback, which for edgeMovement is the field's current value, so an unknown word there
// keeps what was set before.
template <std::size_t N>
int wordValue(const std::string& v, const Word (&words)[N], int fallback) {
  for (const Word& w : words) {
    if (v == w.word) return w.value;
  }
  return fallback;
}

// A word of the approach, leaving or stock-movement keys: unknown words
// give 0 and a detail error record naming the word.
template <std::size_t N>
int checkedWord(CycleDescriptor* ctx, const std::string& v, const Word (&words)[N]) {
  for (const Word& w : words) {
    if (v == w.word) return w.value;
  }
  // No word matched, so the record goes to detail channel 1 with the value "4712,(word)"; for
  // example leavingType "arc" sends "4712,(arc)". The field still gets 0, which is the value of
  // "none" for leaving and approach and of "contour" for stockMovement.
  OutputRecord rec;
  outRecClear(&rec, kRecError);
  outRecSetText(&rec, kRecName, "error");
  const std::string value = std::to_string(kUnknownWordNumber) + ",(" + v + ")";
  outRecSetText(&rec, kRecValue, value.c_str());
  outSendRecord(ctx, kChanDetail1, &rec);
  return 0;
}

// Each key that the parameter list holds writes its field in pktNamedSettings, pktParamSwitches,
// pktJobRecord, pktSwitches or pktForceInside. A key that is absent leaves its field untouched.
void readOptionalKeys(CycleDescriptor* ctx) {
  PktSettings& s = pktNamedSettings;
  PktParamSwitches& w = pktParamSwitches;
  PktJobRecord& job = pktJobRecord;
  const auto get = [ctx](const char* key) { return cyc3dParam(ctx, key); };
  ReadParamsText v;
  if ((v = get("clearancePlane"))) s.clearancePlane = readParamsNumber(*v);
  if ((v = get("clearanceDistance"))) s.clearanceDistance = readParamsNumber(*v);
  if ((v = get("planeFeedrate"))) s.planeFeedrate = std::fabs(readParamsNumber(*v));
  if ((v = get("zFeedrate"))) s.zFeedrate = std::fabs(readParamsNumber(*v));
  if ((v = get("planeAllowance"))) s.planeAllowance = readParamsNumber(*v);
  // infeedLength sets the stepover directly. infeedFactor, read next, overwrites it with a factor
  // of the diameter that pktReadParams has already read: diameter 8 and factor 0.4 give 3.2.
  if ((v = get("infeedLength"))) s.stepover = readParamsNumber(*v);
  if ((v = get("infeedFactor"))) s.stepover = readParamsNumber(*v) * s.toolDiameter;
  if ((v = get("epsilon"))) s.tolerance = std::fabs(readParamsNumber(*v));
  if ((v = get("infeedDepth"))) s.infeedDepth = std::fabs(readParamsNumber(*v));
  if ((v = get("surface"))) s.surface = readParamsNumber(*v);
  if ((v = get("depth"))) s.depth = std::fabs(readParamsNumber(*v));
  // For example "xyrest" names "rest". snprintf cuts the name to the field's 257 characters plus
  // the terminator.
  if ((v = get("rifSource"))) {
    // The copy is bounded both ways: a value of fewer than three characters
    // names no file.
    const std::string name = v->size() > kRestNameSkip ? v->substr(kRestNameSkip) : "";
    std::snprintf(job.RIF_NAME, sizeof job.RIF_NAME, "%s", name.c_str());
  }
  if ((v = get("generateRif"))) s.generateRest = isTrue(*v);
  if ((v = get("evaluateRif"))) s.evaluateRest = isTrue(*v);
  if ((v = get("rifMinLength"))) s.restMinLength = readParamsNumber(*v);
  if ((v = get("oriAutomatic")))
    s.oriMode =
        wordValue(*v, {Word{"single", kPktOriSingle}, Word{"full", kPktOriFull}}, kPktOriNone);
  if ((v = get("orientation"))) s.orientation = *v == "clockwise" ? -1 : 1;
  if ((v = get("clamps"))) s.clampFile = *v;
  if ((v = get("startExplicit"))) s.startGiven = isTrue(*v);
  if ((v = get("startX"))) s.startX = readParamsNumber(*v);
  if ((v = get("startY"))) s.startY = readParamsNumber(*v);
  if ((v = get("edgeMovement")))
    s.edgeMovement = wordValue(*v, {Word{"true", 1}, Word{"force", 2}}, s.edgeMovement);
  if ((v = get("useReferenceToolDiameter"))) s.useReference = isTrue(*v);
  // The diameter is halved into the radius (12 gives 6) and the reference is switched on. A
  // useReferenceDiameter key, read later, can still switch it off; useReferenceToolDiameter, read
  // before, cannot.
  if ((v = get("referenceToolDiameter"))) {
    s.referenceRadius = readParamsNumber(*v) / 2.0;
    s.useReference = 1;
  }
  if ((v = get("stock")))
    s.stock = wordValue(*v,
                        {Word{"true", kPktStockOn}, Word{"force", kPktStockForce},
                         Word{"stockOnly", kPktStockOnly}, Word{"multi", kPktStockMulti}},
                        kPktStockNone);
  if ((v = get("frame")) && std::count(v->begin(), v->end(), ',') == kFrameCommas) {
    s.frame = *v;
    std::replace(s.frame.begin(), s.frame.end(), ',', '/');
    if ((v = get("frameOn"))) s.frameOn = isTrue(*v);
    if ((v = get("frameOff"))) s.frameOff = isTrue(*v);
  }
  if ((v = get("lengthOfUnit"))) s.inch = *v == "inch";
  if ((v = get("strategy")))
    s.strategy =
        wordValue(*v,
                  {Word{"outsideIn", kPktOutsideIn}, Word{"outsideInDirect", kPktOutsideInDirect},
                   Word{"axisParallel", kPktAxisParallel}, Word{"stockOutin", kPktStockOutin},
                   Word{"openPocket", kPktOpenPocket}},
                  kPktContourParallel);
  if ((v = get("plungeType")))
    s.plungeType = wordValue(*v, {Word{"helical", kPktPlungeHelical}, Word{"ramp", kPktPlungeRamp}},
                             kPktPlungeStraight);
  if ((v = get("helixRadius"))) s.helixRadius = readParamsNumber(*v);
  if ((v = get("helixPlungeAngle"))) s.plungeAngle = readParamsNumber(*v);
  if ((v = get("helixAngleResolution"))) s.angleResolution = readParamsNumber(*v);
  if ((v = get("leavingLength"))) s.leavingLength = readParamsNumber(*v);
  if ((v = get("retractEachPlane"))) s.retractEachPlane = notFalse(*v);
  if ((v = get("leavingType")))
    s.leavingType = checkedWord(ctx, *v,
                                {Word{"none", 0}, Word{"perpendicular", 1},
                                 Word{"contourParallel", 2}, Word{"quarterCircle", 3}});
  if ((v = get("stockMovement")))
    s.stockMovement = checkedWord(ctx, *v, {Word{"rapid", 1}, Word{"contour", 0}});
  if ((v = get("approachType")))
    s.approachType =
        checkedWord(ctx, *v,
                    {Word{"none", 0}, Word{"perpendicular", 1}, Word{"contourParallel", 2},
                     Word{"quarterCircle", 3}, Word{"halfCircle", 4}});
  if ((v = get("approachLength"))) s.approachLength = std::fabs(readParamsNumber(*v));
  if ((v = get("wallAngle"))) s.wallAngle = readParamsNumber(*v);
  if ((v = get("cornerRadius"))) s.cornerRadius = readParamsNumber(*v);
  if ((v = get("toolType")))
    s.toolType = wordValue(*v, {Word{"ballMill", kPktBallMill}, Word{"radiusMill", kPktRadiusMill}},
                           kPktEndMill);
  // helixPlungeAngle and rampAngle both write plungeAngle, and rampAngle, being read later, wins
  // when both are given.
  if ((v = get("rampAngle"))) s.plungeAngle = readParamsNumber(*v);
  if ((v = get("depthOffset"))) s.depthOffset = readParamsNumber(*v);
  if ((v = get("referenceDiameter"))) {
    s.referenceRadius = readParamsNumber(*v) / 2.0;
    s.useReference = 1;
  }
  if ((v = get("useReferenceDiameter"))) s.useReference = isTrue(*v);
  // approachFactor and leavingFactor, read after approachLength and leavingLength, overwrite those
  // lengths with a factor of the diameter: 0.5 with diameter 10 gives 5.
  if ((v = get("approachFactor"))) s.approachLength = readParamsNumber(*v) * s.toolDiameter;
  if ((v = get("leavingFactor"))) s.leavingLength = readParamsNumber(*v) * s.toolDiameter;
  if ((v = get("infeedRadius"))) s.infeedRadius = readParamsNumber(*v);
  if ((v = get("filletRadius"))) s.filletRadius = readParamsNumber(*v);
  if ((v = get("completePocket"))) s.completePocket = isTrue(*v);
  if ((v = get("stockTolerance"))) s.stockTolerance = readParamsNumber(*v);
  if ((v = get("retractPlane"))) s.retractPlane = readParamsNumber(*v);
  if ((v = get("filletCorners"))) s.filletCorners = isTrue(*v);
  if ((v = get("considerToolType"))) s.considerToolType = isTrue(*v);
  if ((v = get("cutterCompensation"))) s.cutterCompensation = isTrue(*v);
  if ((v = get("splitPath"))) s.splitPath = isTrue(*v);
  if ((v = get("invertSequence"))) w.invertSequence = isTrue(*v);
  if ((v = get("pocketContour"))) pktSwitches.pocketContour = isTrue(*v);
  if ((v = get("reduceContours"))) w.reduceContours = notFalse(*v);
  if ((v = get("stepStrategy"))) w.stepStrategyPocket = *v == "pocket";
  if ((v = get("overlap"))) w.overlap = readParamsNumber(*v);
  if ((v = get("reducedFeedrate"))) s.reducedFeedrate = std::fabs(readParamsNumber(*v));
  if ((v = get("plungeAtLastPosition"))) s.plungeAtLastPosition = notFalse(*v);
  if ((v = get("openInsideOut"))) w.openInsideOut = isTrue(*v);
  if ((v = get("noPlunge"))) w.noPlunge = isTrue(*v);
  if ((v = get("rampAddClearance"))) w.rampAddClearance = std::fabs(readParamsNumber(*v));
  // spiral here and forceInside below are only ever set to 1 in this function; a "false" value
  // leaves their earlier state.
  if ((v = get("spiral")) && isTrue(*v)) w.spiral = 1;
  if ((v = get("allowSingleCut"))) s.allowSingleCut = isTrue(*v);
  if ((v = get("singleCutOverlapFactor")))
    s.singleCutOverlapFactor = std::fabs(readParamsNumber(*v));
  if ((v = get("spiralTolerance"))) w.spiralTolerance = std::fabs(readParamsNumber(*v));
  if ((v = get("surfaceOffset"))) s.surfaceOffset = readParamsNumber(*v);
  if ((v = get("forceInside")) && isTrue(*v)) pktForceInside = 1;
  if ((v = get("stockOffset"))) w.stockOffset = isTrue(*v);
  if ((v = get("optimizeSingleCut"))) w.optimizeSingleCut = notFalse(*v);
  if ((v = get("suppressReduction"))) w.suppressReduction = notFalse(*v);
  if ((v = get("triggerInfeed"))) w.triggerInfeed = notFalse(*v);
  if ((v = get("reduceFactor"))) w.reduceFactor = std::fabs(readParamsNumber(*v));
  if ((v = get("trochoidSteps"))) w.trochoidSteps = static_cast<int>(readParamsNumber(*v));
  if ((v = get("arcCorrection"))) w.arcCorrection = notFalse(*v);
}

// The settings' values that the job record mirrors.
void mirrorIntoJobRecord() {
  // Reads pktSettings rather than the named copy, so it must run after pktReadParams has copied
  // named into pktSettings. EPSILON and the GEN_RIF reset under evaluateRest are written later by
  // pktReadParams itself.
  const PktSettings& s = pktSettings;
  PktJobRecord& job = pktJobRecord;
  job.GEN_RIF = static_cast<int16_t>(s.generateRest);
  job.EVAL_RIF = static_cast<int16_t>(s.evaluateRest);
  job.MIN_LENGTH = s.restMinLength;
  job.ZUSTELL_OK = static_cast<int16_t>(s.startGiven);
  job.ZUSTELL_X = s.startX;
  job.ZUSTELL_Y = s.startY;
  job.EDGE_MOVEMENT = static_cast<int16_t>(s.edgeMovement);
  job.STRATEGY = static_cast<int16_t>(s.strategy);
  job.MACRO_TMODE = static_cast<int16_t>(s.plungeType);
  job.MACRO_TRAD = s.helixRadius;
  job.MACRO_TSWIN = s.plungeAngle;
  job.MACRO_IWIN = s.angleResolution;
  job.OBERFL = s.surface;
  job.TIEF = s.depth;
  job.INFEED_RADIUS = s.infeedRadius;
  job.FILLET_RADIUS = s.filletRadius;
  job.COMPLETE_POCKET = static_cast<int16_t>(s.completePocket);
  job.FILLET_CORNERS = static_cast<int16_t>(s.filletCorners);
  job.CONSIDER_TOOLTYPE = static_cast<int16_t>(s.considerToolType);
}

void setToleranceCopies() {
  pktParamSwitches.tolerance = pktSettings.tolerance;
  pktParamSwitches.tolerance2 = kKernelTolerance;
}

}  // namespace

double pktPlungeAngleRad() { return pktSettings.plungeAngle * kDegToRad; }
double pktAngleResolutionRad() { return pktSettings.angleResolution * kDegToRad; }

// These fields are cleared first so that a start point or fillet radius from an earlier run does
// not carry over when this run names none. reduceContours starts on, and only an explicit "false"
// turns it off.
int pktReadParams(CycleDescriptor* ctx) {
  PktSettings& named = pktNamedSettings;
  PktParamSwitches& w = pktParamSwitches;
  named.startGiven = 0;
  pktJobRecord.ZUSTELL_OK = 0;
  w.filletRadius = 0.0;
  named.filletRadius = 0.0;
  w.reduceContours = 1;

  int result = 1;
  if (const ReadParamsText geo = cyc3dParam(ctx, "geoSource")) {
    // In KFY output mode the key is ignored and the geometry file kept from before is used. The
    // check below then fails only when neither of them gives a name.
    if (ctx->outputMode != kOutputKfy) named.geometryFile = *geo;
  }
  if (named.geometryFile.empty()) {
    cycSendStatusRecord(ctx, kRecAbort, "error", "1,(geoSource)");
    result = 0;
  }
  if (const ReadParamsText d = cyc3dParam(ctx, "toolDiameter")) {
    named.toolDiameter = std::fabs(readParamsNumber(*d));
  } else {
    // A missing key does not stop reading here, so each missing mandatory key gets its own record.
    cycSendStatusRecord(ctx, kRecAbort, "error", "1,(toolDiameter)");
    result = 0;
  }
  // A value that is not finite or lies beyond its range is refused before
  // anything is derived from it.
  if (!pktCheckParamValues(ctx)) return 0;
  // The default stepover is half the diameter. It is set before the optional keys so that
  // infeedLength or infeedFactor can replace it.
  named.stepover = 0.5 * named.toolDiameter;
  readOptionalKeys(ctx);
  // What follows derives the run's own values.
  pktSettings = named;
  // Everything below works on pktSettings, so the capped stepover and the other derived values
  // never flow back into pktNamedSettings.
  PktSettings& s = pktSettings;
  mirrorIntoJobRecord();

  // Evaluating a rest file turns off generating one, both in the settings and in the job record
  // that mirrorIntoJobRecord has already filled.
  if (s.evaluateRest) {
    s.generateRest = 0;
    pktJobRecord.GEN_RIF = 0;
  }
  // Diameter 10 with infeedLength 12 gives a stepover of 9.9, and the infeed and fillet radii are
  // then each at most 9.9 x 0.25 = 2.475. The capped radii go to pktParamSwitches, while
  // pktSettings keeps them as read.
  s.stepover = std::min(s.stepover, kMaxStepoverFactor * s.toolDiameter);
  w.infeedRadius = std::min(s.infeedRadius, s.stepover * kRadiusOfStepover);
  w.filletRadius = std::min(s.filletRadius, s.stepover * kRadiusOfStepover);
  // Skipped for a zero diameter, which would make the stepover ratio divide by zero. The text gets
  // the radius and stepover/diameter: diameter 10 and stepover 4 give 5 and 0.4.
  if (s.toolDiameter > 0.0) {
    pktKernelText = pktKernelSettingsText(s.toolDiameter * 0.5, s.stepover / s.toolDiameter,
                                          s.startGiven != 0, s.startX, s.startY);
    pktParseKernelSettings(pktKernelText.c_str());
  }
  setToleranceCopies();
  // A tool thinner than 1.4 switches inch on even without lengthOfUnit "inch", and nothing here
  // switches it off once the key has set it.
  s.inch = s.inch || s.toolDiameter < kInchToolDiameter;
  w.angleTolerance = s.tolerance * kAngleToleranceFactor;
  pktJobRecord.EPSILON = s.tolerance;
  // Any stock mode forces a retract at each plane, in both the settings and the switches, whatever
  // retractEachPlane said. Without stock, the switch follows the setting.
  if (s.stock != kPktStockNone) {
    s.retractEachPlane = 1;
    w.retractEachPlane = 1;
  } else {
    w.retractEachPlane = s.retractEachPlane;
  }

  // The geometry is read only when both mandatory keys were found. Otherwise result stays 0 and
  // the run size check below is skipped as well.
  if (result == 1) result = pktReadGeometry(ctx, 0);
  w.stockMovement = s.stockMovement;

  // A start point that the geometry gave joins the kernel settings.
  if (pktGeometryStartGiven() && pktJobRecord.ZUSTELL_OK == 0 && s.toolDiameter > 0.0) {
    // The text is rebuilt with the start flag forced on only when no startExplicit key set one
    // (ZUSTELL_OK still 0) and the diameter is non-zero. The tolerance copies are set again after
    // this parse, as after the first one.
    pktKernelText = pktKernelSettingsText(s.toolDiameter * 0.5, s.stepover / s.toolDiameter, true,
                                          s.startX, s.startY);
    pktParseKernelSettings(pktKernelText.c_str());
    setToleranceCopies();
  }
  if (result == 1 && !pktCheckRunSize(ctx)) result = 0;
  return result;
}
