#include "formats/settings/pcf_keys.h"

#include <cstring>
#include <string>
#include <vector>

#include "base/files/text_helpers.h"
#include "formats/settings/job_keywords.h"

namespace {

constexpr PcfValueKind T = kPcfValueText;
constexpr PcfValueKind N = kPcfValueNumber;
constexpr PcfValueKind X = kPcfValueXyz;

}  // namespace

// Grouped by the reader that looks the names up first; a name read by
// several readers stands once.
const PcfKey kPcfKeys[] = {
    // The 3D Common Cycle: its begin and its record.
    {"NCOutp", T, nullptr},
    {"drillPointsOutp", T, nullptr},
    {"originalOutp", T, nullptr},
    {"precision", N, nullptr},
    {"geoSource", T, nullptr},
    {"geoOut", T, nullptr},
    {"SystemLanguage", T, nullptr},
    {"MessageFile", T, nullptr},
    {"ppJobID", N, nullptr},
    {"polySource", T, nullptr},
    {"toolDiameter", N, "*FRRADIUS"},
    {"extraPolySource", T, nullptr},
    {"toolName", T, nullptr},
    {"toolType", T, nullptr},
    {"cornerRadius", N, "*FRBOGEN"},
    {"allowance", N, "*AUFMASS"},
    {"coolant", T, nullptr},
    {"spindleSpeed", N, "*DREHZAHL"},
    {"spindleRotation", T, nullptr},
    {"planeFeedrate", N, "*XVORSCHUB"},
    {"zFeedrate", N, "*ZVORSCHUB"},
    {"frameCs_o", X, "*NCKO_O"},
    {"frameCs_x", X, "*NCKO_X"},
    {"frameCs_y", X, "*NCKO_Y"},
    {"frameCs_z", X, "*NCKO_Z"},
    {"toolCs_o", X, "*WZKO_O"},
    {"toolCs_x", X, "*WZKO_X"},
    {"toolCs_y", X, "*WZKO_Y"},
    {"toolCs_z", X, "*WZKO_Z"},
    {"polyCs_o", X, nullptr},
    {"polyCs_x", X, nullptr},
    {"polyCs_y", X, nullptr},
    {"polyCs_z", X, nullptr},
    {"infeedDepth", N, "*VERTZUSTEL"},
    {"infeedLength", N, "*HORIZUSTEL"},
    {"clearanceDistance", N, "*SICHDIST"},
    // The retract plane when no retractPlane is given.
    {"clearancePlane", N, "*SICHEBENE"},
    {"retractPlane", N, "*SICHEBENE"},
    {"jumpStepDistance", N, "*SICH_MAXDIST"},
    {"rapidMode", T, nullptr},
    {"surface", N, "*OBERFL"},
    {"depth", N, "*TIEF"},
    {"boundaryMode", T, nullptr},
    {"approachType", T, nullptr},
    {"leavingType", T, nullptr},
    {"returnMacro", T, nullptr},
    {"approachLength", N, "*MACRO_SRAD"},
    {"leavingLength", N, "*MACRO_ERAD"},
    {"infeedDirection", T, nullptr},
    {"reverseDirection", T, nullptr},
    {"circularMacroSegmentAngle", N, "*MACRO_IWIN"},
    {"circularMacroDirection", N, "*MACRO_EWIN"},
    {"maxOutputLine", N, "*STEP_MAX"},
    {"toolReference", T, nullptr},
    {"lengthOfUnit", T, nullptr},
    {"machiningTolerance", N, "*PRECISION"},
    {"ncFormat", T, nullptr},
    {"feedrateReductionAngle", N, "*FRED_ANGLE"},
    {"startPoint", X, nullptr},
    {"smoothStepover", T, nullptr},
    {"smoothStepOver", T, nullptr},
    {"tempDirectory", T, nullptr},
    {"removeTempFiles", T, nullptr},
    {"slopeCondition", T, nullptr},
    {"slopeAngle", N, "*SLOPE_ANGLE"},
    {"tiltStrategy", T, nullptr},
    {"tiltAngle", N, nullptr},
    {"maxTiltAngle", N, nullptr},
    {"tiltOffset", N, nullptr},
    {"fanDistance", N, nullptr},
    {"checkToolHolder", T, nullptr},
    {"avoidCollision", T, nullptr},
    {"approachAxialLength", N, nullptr},
    {"leavingAxialLength", N, nullptr},
    {"maxOutputAngle", N, nullptr},
    {"smoothVectors", T, nullptr},
    {"smoothInterval", N, nullptr},
    {"pivotSmooth", T, nullptr},
    {"pivotHeight", N, nullptr},
    {"autoIndex", T, nullptr},
    {"maxSegmentAngle", N, nullptr},
    {"connectMacroRadius", N, nullptr},
    {"connectMacroHeight", N, nullptr},
    {"fixedInclination", T, nullptr},
    {"angleB", N, nullptr},
    {"angleC", N, nullptr},
    {"reducedFeedrate", N, "*RVORSCHUB"},
    {"frame", T, nullptr},
    {"frameOn", T, nullptr},
    {"frameOff", T, nullptr},
    // The profile cycle's own names.
    {"strategy", T, nullptr},
    {"cuttingLine", T, nullptr},
    {"climbMode", T, nullptr},
    {"feedJump", T, nullptr},
    {"profileMin", N, "*PROFIL_MIN"},
    {"profileMax", N, "*PROFIL_MAX"},
    {"infeedStrategy", T, nullptr},
    {"minScallopHeight", N, "*SCAL_HEIGHT"},
    {"minInfeed", N, "*ZUST_MIN"},
    {"originalPath", T, nullptr},
    {"crossOptimization", T, nullptr},
    {"boundaryReduction", N, "*BND_REDUCTION"},
    {"randomPoints", T, nullptr},
    {"collisionHeight", N, "*LIMIT_HEIGHT"},
    {"limitToDepth", T, nullptr},
    {"slopeFlatAngle", N, "*SLOPE_FLAT_ANGLE"},
    {"considerTaperAngle", T, nullptr},
    {"taperAngle", N, "*TAPER_ANGLE"},
    {"tipLength", N, "*TIP_LENGTH"},
    {"taperHeight", N, "*TAPER_HEIGHT"},
    {"sortToolpath", T, nullptr},
    {"clearAngle", N, "*CLEAR_ANGLE"},
    {"macroAvoidance", T, nullptr},
    {"stockHeight", N, "*STOCK_HEIGHT"},
    {"stockSource", T, nullptr},
    // The kernel: the POF bypass file and the help texts' files.
    {"POFbypass", T, nullptr},
    {"parameters", T, nullptr},
    {"algorithm", T, nullptr},
    {"layers", T, nullptr},
    // The POF and kFY writers.
    {"lastComment", N, nullptr},
    {"writeAlias", T, nullptr},
    {"pofFilename", T, nullptr},
    {"jobName", T, nullptr},
    {"cycleType", T, nullptr},
    {"frameComment", T, nullptr},
    {"zeroPointID", T, nullptr},
    {"compRegister", T, nullptr},
    {"compRegister2", T, nullptr},
    {"compRegisterComment", T, nullptr},
    {"sourceGeometry", T, nullptr},
    // The tool definition; it writes its values as they stand.
    {"toolComment", T, nullptr},
    {"toolComment2", T, nullptr},
    {"toolOrientation", T, nullptr},
    {"NCstop", T, nullptr},
    {"toolContour", T, nullptr},
    {"toolHolderType", T, nullptr},
    {"toolHolderComment", T, nullptr},
    {"toolHolderComment2", T, nullptr},
    {"toolHolderLength1", T, nullptr},
    {"toolHolderDiameter1", T, nullptr},
    {"toolHolderLength2", T, nullptr},
    {"toolHolderDiameter2", T, nullptr},
    {"toolHeadLength1", T, nullptr},
    {"toolHeadDiameter1", T, nullptr},
    {"toolHeadLength2", T, nullptr},
    {"toolHeadDiameter2", T, nullptr},
    {"tipDiameter", T, nullptr},
    {"discHeight", T, nullptr},
    {"barrelHeight", T, nullptr},
    {"centerHeight", T, nullptr},
    {"barrelRadius", T, nullptr},
    {"lensRadius", T, nullptr},
    {"chamferAngle", T, nullptr},
    {"nominalDiameter", T, nullptr},
    {"toolRadiusAllowance", T, nullptr},
    {"toolLengthAllowance", T, nullptr},
    {"coneAngle", T, nullptr},
    {"toolLength", T, nullptr},
    {"totalToolLength", T, nullptr},
    {"cuttingLength", T, nullptr},
    {"initialSpindleSpeed", T, nullptr},
    {"toolShaftDiameter", T, nullptr},
    {"toolShaftChamferLength", T, nullptr},
    {"referenceOffsetZ", T, nullptr},
    {"referenceOffsetX", T, nullptr},
    {"coolant2", T, nullptr},
    // The pocket cycle's parameters and its geometry reader.
    {"allowSingleCut", T, nullptr},
    {"approachFactor", N, nullptr},
    {"arcCorrection", T, nullptr},
    {"clamps", T, nullptr},
    {"completePocket", T, nullptr},
    {"considerToolType", T, nullptr},
    {"currentX", N, nullptr},
    {"currentY", N, nullptr},
    {"cutterCompensation", T, nullptr},
    {"depthOffset", N, nullptr},
    {"edgeMovement", T, nullptr},
    {"epsilon", N, nullptr},
    {"evaluateRif", T, nullptr},
    {"filletCorners", T, nullptr},
    {"filletRadius", N, nullptr},
    {"forceInside", T, nullptr},
    {"generateRif", T, nullptr},
    {"helixAngleResolution", N, nullptr},
    {"helixPlungeAngle", N, nullptr},
    {"helixRadius", N, nullptr},
    {"infeedFactor", N, nullptr},
    {"infeedRadius", N, nullptr},
    {"invertSequence", T, nullptr},
    {"leavingFactor", N, nullptr},
    {"noPlunge", T, nullptr},
    {"openInsideOut", T, nullptr},
    {"optimizeSingleCut", T, nullptr},
    {"oriAutomatic", T, nullptr},
    {"orientation", T, nullptr},
    {"overlap", N, nullptr},
    {"planeAllowance", N, nullptr},
    {"plungeAtLastPosition", T, nullptr},
    {"plungeType", T, nullptr},
    {"pocketContour", T, nullptr},
    {"rampAddClearance", N, nullptr},
    {"rampAngle", N, nullptr},
    {"reduceContours", T, nullptr},
    {"reduceFactor", N, nullptr},
    {"referenceDiameter", N, nullptr},
    {"referenceToolDiameter", N, nullptr},
    {"retractEachPlane", T, nullptr},
    {"rifMinLength", N, nullptr},
    {"rifSource", T, nullptr},
    {"singleCutOverlapFactor", N, nullptr},
    {"spiral", T, nullptr},
    {"spiralTolerance", N, nullptr},
    {"splitPath", T, nullptr},
    {"startExplicit", T, nullptr},
    {"startX", N, nullptr},
    {"startY", N, nullptr},
    {"stepStrategy", T, nullptr},
    {"stock", T, nullptr},
    {"stockMovement", T, nullptr},
    {"stockOffset", T, nullptr},
    {"stockTolerance", N, nullptr},
    {"suppressReduction", T, nullptr},
    {"surfaceOffset", N, nullptr},
    {"triggerInfeed", T, nullptr},
    {"trochoidSteps", N, nullptr},
    {"useReferenceDiameter", T, nullptr},
    {"useReferenceToolDiameter", T, nullptr},
    {"wallAngle", N, nullptr},
    {nullptr, T, nullptr},
};

namespace {

// "<prefix><digits>" with at least one digit.
bool isNumbered(std::string_view name, std::string_view prefix) {
  if (!name.starts_with(prefix) || name.size() == prefix.size()) return false;
  return name.substr(prefix.size()).find_first_not_of("0123456789") == std::string_view::npos;
}

bool isFamilyName(std::string_view name) {
  if (isNumbered(name, "comment_") || isNumbered(name, "literal_") || isNumbered(name, "P")) {
    return true;
  }
  return name.size() > 5 && strEqualsNoCase(name.substr(0, 5), "TRef.");
}

}  // namespace

const PcfKey* pcfKeyFind(std::string_view name) {
  for (const PcfKey* k = kPcfKeys; k->name != nullptr; ++k) {
    if (name == k->name) return k;
  }
  static constexpr PcfKey kFamily = {"", kPcfValueText, nullptr};
  return isFamilyName(name) ? &kFamily : nullptr;
}

int pcfValueIssue(PcfValueKind kind, const char* value) {
  if (kind == kPcfValueText) return 0;
  if (value == nullptr) return kJobIssueNoNumber;
  if (kind == kPcfValueNumber) return jobNumberIssue(value, 1);
  // Each of the three parts between the commas holds one number.
  std::vector<std::string> parts(1);
  for (const char* c = value; *c != '\0'; ++c) {
    if (*c == ',') {
      parts.emplace_back();
    } else {
      parts.back().push_back(*c);
    }
  }
  if (jobNumberIssue(parts[0].c_str(), 1) == kJobIssueNoNumber) return kJobIssueNoNumber;
  if (parts.size() != 3) return kJobIssueTrailingText;
  for (const std::string& part : parts) {
    if (jobNumberIssue(part.c_str(), 1) != 0) return kJobIssueTrailingText;
  }
  return 0;
}
