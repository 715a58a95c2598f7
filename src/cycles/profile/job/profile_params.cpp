/*
 * Reads the profile cycle's settings from a cycle descriptor's parameter list into the
 * process-wide profParams, then copies them into the global jobRecord by job keyword, together
 * with the 3D common record's values. profReadOwnParams matches choice words exactly and reads
 * numbers in the C locale. A key that is absent leaves its field untouched; a few keys go straight
 * into the job record. profJobFromParams clears jobNumberFault and stores every value through the
 * job keyword table. It records the first non-finite number it meets, then notes ranged settings
 * with the file each came from. It reads profParams, so profReadOwnParams has to run first for
 * this run's profile values to reach the job.
 */
#include "cycles/profile/job/profile_params.h"

#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/files/text_helpers.h"
#include "base/memory.h"
#include "cycles/common3d/common3d_record.h"
#include "cycles/common3d/common_cycle_descriptor.h"
#include "cycles/profile/job/job_checks.h"
#include "cycles/profile/job/profile_job_record.h"
#include "formats/kfy/kfy_file.h"
#include "formats/settings/job_keywords.h"
#include "formats/settings/param_list.h"

// Starts at the struct's defaults and is only overwritten per key, so values persist from one run
// to the next.
ProfParams profParams;

namespace {

// The leading number of text in the C locale, 0 when there is none.  A
// number that is not finite stays so: the job is refused for it.
double profileParamsNumber(const std::string& text) { return strToDoubleC(text.c_str(), nullptr); }

// The tool number a tool name starts with; 0 when it starts with none or
// with a word such as "inf" (a name, not a value of the job).
double toolNumber(const std::string& text) {
  // For example "12 ball" gives 12, "ball" gives 0, and "inf" parses as infinity and is turned
  // into 0 below.
  const double v = profileParamsNumber(text);
  return std::isfinite(v) ? v : 0;
}

// Notes the first value taken over whose number is not finite.
void noteFault(const char* key, double v) {
  // Finite values are never noted, and once a keyword is recorded later faults are ignored until
  // profJobFromParams clears the record.
  if (std::isfinite(v) || !jobNumberFault.keyword.empty()) return;
  char text[32];
  // %g writes the non-finite value as text (an infinity or NaN form), which fits easily in 32
  // bytes.
  std::snprintf(text, sizeof text, "%g", v);
  jobNumberFault = JobNumberFault{key, text};
}

// Exact, case-sensitive comparison; the first matching word wins, and any other text, including
// empty text, gives other. For example "oneWay" gives 1 while "OneWay" falls to the default.
int profileParamsChoice(const std::string& text,
                        const std::vector<std::pair<const char*, int>>& words, int other) {
  for (const auto& [word, value] : words) {
    if (text == word) return value;
  }
  return other;
}

// Stores a value into the job record's field of keyword, as a job-file line
// would (integers truncated and saturated, texts cut to their field).
void setJob(const char* keyword, double v) {
  const int row = jobKeywordFind(keyword);
  // A keyword that is not in the job table is dropped without storing and without a fault note.
  if (row < 0) return;
  noteFault(keyword, v);
  // The value fills all four number slots, so whichever slot the keyword's field reads receives v.
  const double numbers[4] = {v, v, v, v};
  jobStoreValue(&profJobKeywords[row], &jobRecord, numbers, "", false);
}
void setJob(const char* keyword, const Vec3d& v) {
  const int row = jobKeywordFind(keyword);
  if (row < 0) return;
  noteFault(keyword, v.x);
  noteFault(keyword, v.y);
  noteFault(keyword, v.z);
  const double numbers[4] = {v.x, v.y, v.z, 0};
  jobStoreValue(&profJobKeywords[row], &jobRecord, numbers, "", false);
}
void setJob(const char* keyword, const std::string& text) {
  const int row = jobKeywordFind(keyword);
  if (row < 0) return;
  // A text store passes zeroed numbers and is never checked for a fault.
  const double numbers[4] = {};
  jobStoreValue(&profJobKeywords[row], &jobRecord, numbers, text.c_str(), false);
}

// The settings whose numbers go into a key with a range.
constexpr std::pair<const char*, const char*> kRangedParams[] = {
    {"toolDiameter", "*FRRADIUS"},
    {"cornerRadius", "*FRBOGEN"},
    {"planeFeedrate", "*XVORSCHUB"},
    {"zFeedrate", "*ZVORSCHUB"},
    {"reducedFeedrate", "*RVORSCHUB"},
    {"spindleSpeed", "*DREHZAHL"},
    {"infeedLength", "*HORIZUSTEL"},
    {"infeedDepth", "*VERTZUSTEL"},
    {"approachLength", "*MACRO_SRAD"},
    {"leavingLength", "*MACRO_ERAD"},
    {"circularMacroSegmentAngle", "*MACRO_IWIN"},
    {"maxOutputLine", "*STEP_MAX"},
    {"machiningTolerance", "*PRECISION"},
    {"jumpStepDistance", "*SICH_MAXDIST"},
    {"stockHeight", "*STOCK_HEIGHT"},
    {"minScallopHeight", "*SCAL_HEIGHT"},
    {"minInfeed", "*ZUST_MIN"},
    {"slopeAngle", "*SLOPE_ANGLE"},
    {"slopeFlatAngle", "*SLOPE_FLAT_ANGLE"},
    {"taperAngle", "*TAPER_ANGLE"},
    {"tipLength", "*TIP_LENGTH"},
};

// Notes every setting the job gives of kRangedParams whose key's value lies
// outside its range, named by the file it came from.
void noteParamRanges(const CycleDescriptor* ctx) {
  for (const auto& [name, keyword] : kRangedParams) {
    short origin = 0;
    // origin reports where the setting came from; the returned text is freed as soon as it has
    // been copied into source.
    char* value = paramListGet(ctx->params, name, &origin);
    if (value == nullptr) continue;
    std::string source = std::string(name) + " " + value;
    memFree(value);
    std::string file;
    // A default-file setting is named after the cycle id, for example "profile.def".
    if (origin == kParamOriginDefFile && ctx->id != nullptr) file = std::string(ctx->id) + ".def";
    if (origin == kParamOriginSettings && ctx->settingsFile != nullptr) {
      file = ctx->settingsFile;
      // A settings file read from standard input is named as such. Otherwise ".pcf" is added
      // unless the name already ends with it in any case, so "job" becomes "job.pcf" and "JOB.PCF"
      // stays as it is.
      if (file == kKfyStdinName) {
        file = "standard input";
      } else if (!strEndsWithNoCase(file, ".pcf")) {
        file += ".pcf";
      }
    }
    // For example "job.pcf: toolDiameter 6"; with no known file only "toolDiameter 6" is passed.
    if (!file.empty()) source = file + ": " + source;
    profNoteValueRange(keyword, source);
  }
}

}  // namespace

// Both lambdas write their field only when the key exists, so a missing key keeps the value from
// the previous run or the default.
void profReadOwnParams(CycleDescriptor* ctx) {
  ProfParams& p = profParams;
  auto readChoice = [&](const char* key, int32_t* field,
                        const std::vector<std::pair<const char*, int>>& words, int other) {
    if (const auto v = cyc3dParam(ctx, key)) *field = profileParamsChoice(*v, words, other);
  };
  auto readNumber = [&](const char* key, double* field) {
    if (const auto v = cyc3dParam(ctx, key)) *field = profileParamsNumber(*v);
  };
  if (const auto v = cyc3dParam(ctx, "strategy")) {
    // Unlike the other choices, an unknown strategy word keeps the current strategy instead of
    // falling to a fixed value; "flow", for example, gives 9.
    p.strategy = profileParamsChoice(*v,
                                     {{"standardX", 2},
                                      {"standardY", 1},
                                      {"equidistant", 3},
                                      {"perpendicular", 5},
                                      {"regular", 6},
                                      {"profile", 8},
                                      {"flow", 9}},
                                     p.strategy);
  }
  // Any value other than "oneWay", such as "twoWay", gives 2, while an absent key keeps the
  // default of 2.
  readChoice("cuttingLine", &p.cuttingLine, {{"oneWay", 1}}, 2);
  readChoice("climbMode", &p.climbMode, {{"upWard", 2}, {"downWard", 3}}, 1);
  // A present key that is not "true" gives 2, whereas an absent key leaves the default of 1.
  readChoice("feedJump", &p.feedJump, {{"true", 1}}, 2);
  readNumber("profileMin", &p.profileMin);
  readNumber("profileMax", &p.profileMax);
  readChoice("infeedStrategy", &p.infeedStrategy, {{"constant", 1}}, 2);
  readNumber("minScallopHeight", &p.minScallopHeight);
  readNumber("minInfeed", &p.minInfeed);
  readChoice("originalPath", &p.originalPath, {{"true", 1}}, 0);
  readChoice("crossOptimization", &p.crossOptimization, {{"true", 1}, {"before", 2}, {"only", 3}},
             0);
  readNumber("boundaryReduction", &p.boundaryReduction);
  readChoice("randomPoints", &p.randomPoints, {{"true", 1}}, 0);
  readNumber("collisionHeight", &p.collisionHeight);
  readChoice("limitToDepth", &p.limitToDepth, {{"true", 1}}, 0);
  readNumber("slopeFlatAngle", &p.slopeFlatAngle);
  readChoice("considerTaperAngle", &p.considerTaperAngle, {{"true", 1}}, 0);
  readNumber("taperAngle", &p.taperAngle);
  readNumber("tipLength", &p.tipLength);
  readNumber("taperHeight", &p.tipLength);  // read after tipLength: it wins
  // "true" is stored as 2 and any other value as 0.
  if (const auto v = cyc3dParam(ctx, "sortToolpath"))
    setJob("*CLIP_SORT", *v == "true" ? 2.0 : 0.0);
  if (const auto v = cyc3dParam(ctx, "clearAngle")) setJob("*CLEAR_ANGLE", profileParamsNumber(*v));
  if (const auto v = cyc3dParam(ctx, "macroAvoidance")) {
    // "modify" gives 2, "trim" gives 1, and any other word gives 0.
    setJob("*MACRO_AVOIDANCE", profileParamsChoice(*v, {{"modify", 2}, {"trim", 1}}, 0));
  }
  if (const auto v = cyc3dParam(ctx, "stockHeight"))
    setJob("*STOCK_HEIGHT", profileParamsNumber(*v));
  // The file name is cut to at most 256 characters before it goes into its text field.
  if (const auto v = cyc3dParam(ctx, "stockSource")) setJob("*STOCK_3DF", v->substr(0, 256));
}

void profJobFromParams(CycleDescriptor* ctx) {
  // Cleared first so that only this run's first non-finite value is reported.
  jobNumberFault = JobNumberFault{};
  jobReadFromPcf = true;
  profNoteCfgRanges(nullptr, nullptr);
  const Cyc3dRecord* r = cyc3dRecordOf(ctx);
  // Without a 3D record nothing is stored and jobRecord keeps its earlier contents.
  if (r == nullptr) return;
  const ProfParams& p = profParams;
  // The clearance plane stays in the 3D record; the final retract goes to it.
  noteFault("clearancePlane", r->clearancePlane);
  setJob("*BOUNDARY", r->bndFile);
  setJob("*PROFIL", r->prfFile);
  setJob("*PROFIL2", r->pr2File);
  setJob("*NAME_SYNC", r->sncFile);
  setJob("*BAHN_CRV", r->spareTempFile);
  setJob("*APPROX", r->polySource);
  // An empty extra source is not stored, so the job's field keeps whatever it held before.
  if (!r->extraPolySource.empty()) setJob("*EXTRA_3DF", r->extraPolySource);
  setJob("*WKZNUMMER", toolNumber(r->toolName));
  setJob("*FRTYP", r->toolType);
  // The job takes a radius, so a diameter of 10 is stored as 5.
  setJob("*FRRADIUS", r->toolDiameter * 0.5);
  setJob("*FRBOGEN", r->cornerRadius);
  setJob("*AUFMASS", r->allowance);
  setJob("*KUEHLMITTEL", r->coolant);
  setJob("*DREHZAHL", r->spindleSpeed);
  setJob("*DREHRICHT", r->spindleRotation);
  setJob("*XVORSCHUB", r->planeFeedrate);
  setJob("*ZVORSCHUB", r->zFeedrate);
  setJob("*RVORSCHUB", r->reducedFeedrate);
  setJob("*NCKO_O", r->frameCs_o);
  setJob("*NCKO_X", r->frameCs_x);
  setJob("*NCKO_Y", r->frameCs_y);
  setJob("*NCKO_Z", r->frameCs_z);
  setJob("*WZKO_O", r->toolCs_o);
  setJob("*WZKO_X", r->toolCs_x);
  setJob("*WZKO_Y", r->toolCs_y);
  setJob("*WZKO_Z", r->toolCs_z);
  setJob("*VERTZUSTEL", r->infeedDepth);
  setJob("*HORIZUSTEL", r->infeedLength);
  setJob("*SICHDIST", r->clearanceDistance);
  setJob("*SICHEBENE", r->retractPlane);
  setJob("*SICH_MAXDIST", r->jumpStepDistance);
  setJob("*ZUST_EILGANG", r->rapidMode);
  setJob("*OBERFL", r->surface);
  // The depth is measured down from the surface whatever its sign: surface 20 with depth 5 or -5
  // stores 15.
  setJob("*TIEF", r->surface - std::fabs(r->depth));
  setJob("*BOUND_MODE", r->boundaryMode);
  setJob("*MACRO_START", r->approachType);
  setJob("*MACRO_END", r->leavingType);
  setJob("*MACRO_RETURN", r->returnMacro);
  setJob("*MACRO_SRAD", r->approachLength);
  setJob("*MACRO_ERAD", r->leavingLength);
  setJob("*INV_ZUST", r->infeedDirection);
  setJob("*INV_RICHT", r->reverseDirection);
  setJob("*MACRO_IWIN", r->circularMacroSegmentAngle);
  setJob("*MACRO_EWIN", r->circularMacroDirection);
  setJob("*STEP_MAX", r->maxOutputLine);
  setJob("*TOOL_TIP", r->toolReference);
  setJob("*INCH_MODE", r->lengthOfUnit);
  setJob("*PRECISION", r->machiningTolerance);
  setJob("*FRED_ANGLE", r->feedrateReductionAngle);
  setJob("*TMP_DIR", r->tempDirectory);
  setJob("*SYNC_OK", r->syncFileWritten);
  setJob("*CONNECT_SMOOTH", r->smoothStepover);
  setJob("*SLOPE_MODE", r->slopeCondition);
  setJob("*SLOPE_ANGLE", r->slopeAngle);
  setJob("*SLOPE_FLAT_ANGLE", p.slopeFlatAngle);
  setJob("*BEARBEITRICHT", p.strategy);
  setJob("*LAUF", p.cuttingLine);
  setJob("*AUFSTIEG", p.climbMode);
  setJob("*FEED_JUMP", p.feedJump);
  setJob("*PROFIL_MIN", p.profileMin);
  setJob("*PROFIL_MAX", p.profileMax);
  setJob("*ZUSTELL_ART", p.infeedStrategy);
  setJob("*SCAL_HEIGHT", p.minScallopHeight);
  setJob("*ZUST_MIN", p.minInfeed);
  setJob("*ZUST_BAHN", p.originalPath);
  setJob("*BND_REDUCTION", p.boundaryReduction);
  setJob("*RANDOM_POINTS", p.randomPoints);
  // This reads back what was stored above for strategy and infeed direction, so it has to follow
  // those stores. With strategy 5 and an infeed direction of 0, the stored direction flips: 0
  // becomes 1 and 1 becomes 0.
  if (jobRecord.bearbeitricht == 5 && jobRecord.invZust == 0) {
    setJob("*INV_RICHT", 1.0 - jobRecord.invRicht);
  }
  setJob("*CROSS_OPTI", p.crossOptimization);
  setJob("*LIMIT_HEIGHT", p.collisionHeight);
  setJob("*PLANAR_CUT", p.limitToDepth);
  // One setting drives both the taper check and the taper avoidance.
  setJob("*TAPER_CHECK", p.considerTaperAngle);
  setJob("*TAPER_AVOID", p.considerTaperAngle);
  // tipLength, which taperHeight may have overridden, fills both the taper height and the tip
  // length.
  setJob("*TAPER_HEIGHT", p.tipLength);
  setJob("*TIP_LENGTH", p.tipLength);
  setJob("*TAPER_ANGLE", p.taperAngle);
  // Done after every store, so the ranges are noted against the values as stored.
  noteParamRanges(ctx);
}
