/*
 * Holds the table of PCF names the system knows, and answers two questions about a name: which
 * entry describes it, and whether a value fits that entry's kind. Each row of kPcfKeys gives a
 * name, its kind (text, one number, or three numbers joined by commas), a "*"-prefixed name or
 * null, a unit, a default text and a help text. The row with a null name ends the table and stops
 * the scan in pcfKeyFind. That lookup tries the rows in order, then falls back to one shared entry
 * for numbered and "TRef." names. pcfValueIssue checks a value against the kind a lookup yields,
 * leaving each number check to jobNumberIssue.
 */
#include "formats/settings/pcf_keys.h"

#include <cstring>
#include <string>
#include <vector>

#include "base/files/text_helpers.h"
#include "formats/settings/job_keywords.h"

namespace {

// Short aliases for the value kinds, used in the kind column of kPcfKeys and nowhere outside this
// file. A text row gets no value check at all. Several rows hold lengths or diameters yet are
// text, such as toolLength, tipDiameter and the other tool definition rows. For these,
// pcfValueIssue accepts any value, and a number-looking string is never tested.
constexpr PcfValueKind T = kPcfValueText;
// A value that must read as one number, judged by jobNumberIssue. Not every such row names a "*"
// name: precision, ppJobID and the five-axis rows are numbers with null there. retractPlane and
// clearancePlane are two rows naming the same *SICHEBENE.
constexpr PcfValueKind N = kPcfValueNumber;
// A value of numbers separated by commas, such as "0,0,0", the default text of frameCs_o. The
// frameCs_, toolCs_ and polyCs_ rows and startPoint use it. pcfValueIssue splits such a value at
// each comma and wants exactly three parts.
constexpr PcfValueKind X = kPcfValueXyz;

}  // namespace

// Grouped by the reader that looks the names up first; a name read by
// several readers stands once.
const PcfKey kPcfKeys[] = {
    // The 3D Common Cycle: its begin and its record.
    {"NCOutp", T, nullptr, "", "", "\"true\": NC blocks and their marks are output too."},
    {"drillPointsOutp", T, nullptr, "", "", "\"true\": drill points are output too."},
    {"originalOutp", T, nullptr, "", "", "\"true\": the original path is output too."},
    {"precision", N, nullptr, "", "", "Decimal places of the numbers written."},
    {"geoSource", T, nullptr, "", "",
     "The kFY geometry file: its profile, boundary and sync contours become the run's files."},
    {"geoOut", T, nullptr, "", "", "kFY mode: the file the converted geometry goes to."},
    {"SystemLanguage", T, nullptr, "", "",
     "Names the setting that holds the message file of the language."},
    {"MessageFile", T, nullptr, "", "", "Message file when no language names one."},
    {"ppJobID", N, nullptr, "", "", "Part number of the output (above 0: a part begin record)."},
    {"polySource", T, nullptr, "", "required (error 1)",
     "The part: a model file (STL, 3DF or binary facets)."},
    {"toolDiameter", N, "*FRRADIUS", "mm", "required (error 1)",
     "Tool diameter; the job's radius is half of it."},
    {"extraPolySource", T, nullptr, "", "", "Extra surfaces machined with the part."},
    {"toolName", T, nullptr, "", "",
     "Tool name; the number it starts with becomes the tool number."},
    {"toolType", T, nullptr, "", "0 (*FRTYP 0)",
     "\"ballMill\" 1, \"endMill\" 2, anything else 3 (a torus); sets *FRTYP."},
    {"cornerRadius", N, "*FRBOGEN", "mm", "0", "Corner radius of a torus tool."},
    {"allowance", N, "*AUFMASS", "mm", "0", "Allowance (stock to leave) on the part."},
    {"coolant", T, nullptr, "", "0", "\"true\" 1 (on), anything else 2; sets *KUEHLMITTEL."},
    {"spindleSpeed", N, "*DREHZAHL", "rpm", "0", "Spindle speed."},
    {"spindleRotation", T, nullptr, "", "0",
     "\"counterClockwise\" 2, anything else 1 (clockwise); sets *DREHRICHT."},
    {"planeFeedrate", N, "*XVORSCHUB", "mm/min", "0", "Plane feedrate of the cutting moves."},
    {"zFeedrate", N, "*ZVORSCHUB", "mm/min", "0", "Plunge feedrate."},
    {"frameCs_o", X, "*NCKO_O", "mm", "0,0,0", "Origin of the NC frame \"x,y,z\"."},
    {"frameCs_x", X, "*NCKO_X", "", "", "X axis of the NC frame."},
    {"frameCs_y", X, "*NCKO_Y", "", "", "Y axis of the NC frame."},
    {"frameCs_z", X, "*NCKO_Z", "", "", "Z axis of the NC frame."},
    {"toolCs_o", X, "*WZKO_O", "mm", "frameCs_o", "Origin of the tool system."},
    {"toolCs_x", X, "*WZKO_X", "", "frameCs_x", "X axis of the tool system."},
    {"toolCs_y", X, "*WZKO_Y", "", "frameCs_y", "Y axis of the tool system."},
    {"toolCs_z", X, "*WZKO_Z", "", "frameCs_z", "Z axis of the tool system: the tool axis."},
    {"polyCs_o", X, nullptr, "mm", "", "Origin of the model's system."},
    {"polyCs_x", X, nullptr, "", "", "X axis of the model's system."},
    {"polyCs_y", X, nullptr, "", "", "Y axis of the model's system."},
    {"polyCs_z", X, nullptr, "", "", "Z axis of the model's system."},
    {"infeedDepth", N, "*VERTZUSTEL", "mm", "0",
     "Vertical step between infeed levels (its absolute value)."},
    {"infeedLength", N, "*HORIZUSTEL", "mm", "0: refuses the job (error 343)",
     "Stepover between neighbouring lines (its absolute value); a PCF job must give it."},
    {"clearanceDistance", N, "*SICHDIST", "mm", "0",
     "Safety distance above the model (its absolute value)."},
    {"retractPlane", N, "*SICHEBENE", "mm", "clearancePlane",
     "Retract plane (at most clearancePlane)."},
    {"clearancePlane", N, "*SICHEBENE", "mm", "0",
     "Clearance plane; the retract plane when no retractPlane is given."},
    {"jumpStepDistance", N, "*SICH_MAXDIST", "mm", "0", "Longest link along the surface."},
    {"rapidMode", T, nullptr, "", "0",
     "\"plane\" 0, anything else 1; sets the link mode *ZUST_EILGANG."},
    {"surface", N, "*OBERFL", "mm", "0", "Top of the machining range."},
    {"depth", N, "*TIEF", "mm", "0", "Depth below the top (its absolute value)."},
    {"boundaryMode", T, nullptr, "", "0 (tool centre)",
     "\"axis\" 0 tool centre, \"to\" 2 whole tool, \"past\" 3, anything else 1 contact point; sets "
     "*BOUND_MODE."},
    {"approachType", T, nullptr, "", "0",
     "\"axis\" 1, \"circle\" 2, \"ramp\" 8, anything else 3 (inclined line); sets *MACRO_START."},
    {"leavingType", T, nullptr, "", "0",
     "\"axis\" 1, \"circle\" 2, anything else 3 (inclined line); sets *MACRO_END."},
    {"returnMacro", T, nullptr, "", "0",
     "\"true\" 2: retract and approach at every path, anything else 1; sets *MACRO_RETURN."},
    {"approachLength", N, "*MACRO_SRAD", "mm", "0", "Size of the approach."},
    {"leavingLength", N, "*MACRO_ERAD", "mm", "0", "Size of the retract."},
    {"infeedDirection", T, nullptr, "", "0",
     "\"true\": steps from the other side; sets *INV_ZUST."},
    {"reverseDirection", T, nullptr, "", "0", "\"true\": reverses the lines; sets *INV_RICHT."},
    {"circularMacroSegmentAngle", N, "*MACRO_IWIN", "degrees", "0", "Angular step of arc macros."},
    {"circularMacroDirection", N, "*MACRO_EWIN", "degrees", "0",
     "Copied to *MACRO_EWIN, which no macro kind reads."},
    {"maxOutputLine", N, "*STEP_MAX", "mm", "0", "Longest distance between output points."},
    {"toolReference", T, nullptr, "", "0",
     "\"tip\" 1: positions at the tool tip, anything else 2 the centre; sets *TOOL_TIP."},
    {"lengthOfUnit", T, nullptr, "", "0 (millimetres)",
     "\"inch\": the lengths are in inches; sets *INCH_MODE."},
    {"machiningTolerance", N, "*PRECISION", "mm", "0", "Machining tolerance."},
    {"ncFormat", T, nullptr, "", "0", "\"dsplineFormat\" 1, \"polyFormat\" 2."},
    {"feedrateReductionAngle", N, "*FRED_ANGLE", "degrees", "0",
     "Feed reduction angle of the output."},
    {"startPoint", X, nullptr, "mm", "", "Start point \"x,y,z\"."},
    {"smoothStepover", T, nullptr, "", "0",
     "\"true\": smooth links between the paths; sets *CONNECT_SMOOTH."},
    {"smoothStepOver", T, nullptr, "", "0", "The same as smoothStepover."},
    {"tempDirectory", T, nullptr, "", "", "Directory of the run's temporary files."},
    {"removeTempFiles", T, nullptr, "", "1",
     "\"false\": the converted geometry files are left to the removal of the run's directory."},
    {"slopeCondition", T, nullptr, "", "0",
     "Slope mode: \"zlevel\" 2, \"mixed\" or \"true\" 1, \"horizontal\" 3; sets *SLOPE_MODE."},
    {"slopeAngle", N, "*SLOPE_ANGLE", "degrees", "0", "Steepest slope machined in slope mode."},
    {"tiltStrategy", T, nullptr, "", "",
     "Five-axis setting: kept, read by nothing this system runs."},
    {"tiltAngle", N, nullptr, "", "", "Five-axis setting: kept, read by nothing this system runs."},
    {"maxTiltAngle", N, nullptr, "", "",
     "Five-axis setting: kept, read by nothing this system runs."},
    {"tiltOffset", N, nullptr, "", "",
     "Five-axis setting: kept, read by nothing this system runs."},
    {"fanDistance", N, nullptr, "", "",
     "Five-axis setting: kept, read by nothing this system runs."},
    {"checkToolHolder", T, nullptr, "", "",
     "Five-axis setting: kept, read by nothing this system runs."},
    {"avoidCollision", T, nullptr, "", "",
     "Five-axis setting: kept, read by nothing this system runs."},
    {"approachAxialLength", N, nullptr, "", "",
     "Five-axis setting: kept, read by nothing this system runs."},
    {"leavingAxialLength", N, nullptr, "", "",
     "Five-axis setting: kept, read by nothing this system runs."},
    {"maxOutputAngle", N, nullptr, "", "",
     "Five-axis setting: kept, read by nothing this system runs."},
    {"smoothVectors", T, nullptr, "", "",
     "Five-axis setting: kept, read by nothing this system runs."},
    {"smoothInterval", N, nullptr, "", "",
     "Five-axis setting: kept, read by nothing this system runs."},
    {"pivotSmooth", T, nullptr, "", "",
     "Five-axis setting: kept, read by nothing this system runs."},
    {"pivotHeight", N, nullptr, "", "",
     "Five-axis setting: kept, read by nothing this system runs."},
    {"autoIndex", T, nullptr, "", "", "Five-axis setting: kept, read by nothing this system runs."},
    {"maxSegmentAngle", N, nullptr, "", "",
     "Five-axis setting: kept, read by nothing this system runs."},
    {"connectMacroRadius", N, nullptr, "", "",
     "Five-axis setting: kept, read by nothing this system runs."},
    {"connectMacroHeight", N, nullptr, "", "",
     "Five-axis setting: kept, read by nothing this system runs."},
    {"fixedInclination", T, nullptr, "", "",
     "Five-axis setting: kept, read by nothing this system runs."},
    {"angleB", N, nullptr, "", "", "Five-axis setting: kept, read by nothing this system runs."},
    {"angleC", N, nullptr, "", "", "Five-axis setting: kept, read by nothing this system runs."},
    {"reducedFeedrate", N, "*RVORSCHUB", "mm/min", "0", "Reduced feedrate."},
    {"frame", T, nullptr, "", "", "Frame comment \"a,b,c,d,e,f\" (exactly five commas)."},
    {"frameOn", T, nullptr, "", "", "\"true\": the frame is switched on."},
    {"frameOff", T, nullptr, "", "", "\"true\": the frame is switched off."},
    // The profile cycle's own names.
    {"strategy", T, nullptr, "", "X lines (2)",
     "\"standardX\" 2, \"standardY\" 1, \"equidistant\" 3, \"perpendicular\" 5, \"regular\" 6, "
     "\"profile\" 8, \"flow\" 9; sets *BEARBEITRICHT."},
    {"cuttingLine", T, nullptr, "", "zigzag (2)",
     "\"oneWay\" 1, anything else zigzag 2; sets *LAUF."},
    {"climbMode", T, nullptr, "", "none (1)",
     "\"upWard\" 2, \"downWard\" 3, anything else 1; sets *AUFSTIEG."},
    {"feedJump", T, nullptr, "", "1", "\"true\" 1, anything else 2; sets *FEED_JUMP."},
    {"profileMin", N, "*PROFIL_MIN", "mm", "0", "Lower limit of the profile strategy."},
    {"profileMax", N, "*PROFIL_MAX", "mm", "0", "Upper limit of the profile strategy."},
    {"infeedStrategy", T, nullptr, "", "constant (1)",
     "\"constant\" 1, anything else scallop height 2; sets *ZUSTELL_ART."},
    {"minScallopHeight", N, "*SCAL_HEIGHT", "mm", "0.1", "Scallop height of the scallop infeed."},
    {"minInfeed", N, "*ZUST_MIN", "mm", "0.05", "Smallest stepover of the scallop infeed."},
    {"originalPath", T, nullptr, "", "0",
     "\"true\": infeed along the path between passes; sets *ZUST_BAHN."},
    {"crossOptimization", T, nullptr, "", "0",
     "\"true\" 1 after, \"before\" 2, \"only\" 3; sets *CROSS_OPTI."},
    {"boundaryReduction", N, "*BND_REDUCTION", "mm", "0.2",
     "Reduce offset of the boundary in contact mode."},
    {"randomPoints", T, nullptr, "", "0", "\"true\": random sample points; sets *RANDOM_POINTS."},
    {"collisionHeight", N, "*LIMIT_HEIGHT", "mm", "99999",
     "Loads the model only up to the depth plus this height."},
    {"limitToDepth", T, nullptr, "", "0", "\"true\": copied to *PLANAR_CUT, which nothing reads."},
    {"slopeFlatAngle", N, "*SLOPE_FLAT_ANGLE", "degrees", "0",
     "Flattest slope machined in slope mode."},
    {"considerTaperAngle", T, nullptr, "", "0",
     "\"true\": checks and avoids the taper; sets *TAPER_CHECK and *TAPER_AVOID."},
    {"taperAngle", N, "*TAPER_ANGLE", "degrees", "0", "Taper angle of the shank."},
    {"tipLength", N, "*TIP_LENGTH", "mm", "0", "Length of the cutting tip."},
    {"taperHeight", N, "*TAPER_HEIGHT", "mm", "0",
     "Length of the cutting tip; wins over tipLength."},
    {"sortToolpath", T, nullptr, "", "", "\"true\": sorts the paths of a level."},
    {"clearAngle", N, "*CLEAR_ANGLE", "degrees", "", "Rotates the X and Y lines about z."},
    {"macroAvoidance", T, nullptr, "", "", "\"trim\" 1, \"modify\" 2."},
    {"stockHeight", N, "*STOCK_HEIGHT", "mm", "", "Stock above the part."},
    {"stockSource", T, nullptr, "", "", "Stock model file."},
    // The kernel: the POF bypass file and the help texts' files.
    {"POFbypass", T, nullptr, "", "", "File copied to the start of the POF output."},
    {"parameters", T, nullptr, "", "", "Help text file shown by -P."},
    {"algorithm", T, nullptr, "", "", "Help text file shown by -A."},
    {"layers", T, nullptr, "", "", "Help text file shown by -Y."},
    // The POF and kFY writers.
    {"lastComment", N, nullptr, "", "", "Read by the POF and kFY writers."},
    {"writeAlias", T, nullptr, "", "", "Read by the POF and kFY writers."},
    {"pofFilename", T, nullptr, "", "", "Read by the POF and kFY writers."},
    {"jobName", T, nullptr, "", "", "Read by the POF and kFY writers."},
    {"cycleType", T, nullptr, "", "", "Read by the POF and kFY writers."},
    {"frameComment", T, nullptr, "", "", "Read by the POF and kFY writers."},
    {"zeroPointID", T, nullptr, "", "", "Read by the POF and kFY writers."},
    {"compRegister", T, nullptr, "", "", "Read by the POF and kFY writers."},
    {"compRegister2", T, nullptr, "", "", "Read by the POF and kFY writers."},
    {"compRegisterComment", T, nullptr, "", "", "Read by the POF and kFY writers."},
    {"sourceGeometry", T, nullptr, "", "", "Read by the POF and kFY writers."},
    // The tool definition; it writes its values as they stand.
    {"toolComment", T, nullptr, "", "", "Written with the tool definition as it stands."},
    {"toolComment2", T, nullptr, "", "", "Written with the tool definition as it stands."},
    {"toolOrientation", T, nullptr, "", "", "Written with the tool definition as it stands."},
    {"NCstop", T, nullptr, "", "", "Written with the tool definition as it stands."},
    {"toolContour", T, nullptr, "", "", "Written with the tool definition as it stands."},
    {"toolHolderType", T, nullptr, "", "", "Written with the tool definition as it stands."},
    {"toolHolderComment", T, nullptr, "", "", "Written with the tool definition as it stands."},
    {"toolHolderComment2", T, nullptr, "", "", "Written with the tool definition as it stands."},
    {"toolHolderLength1", T, nullptr, "", "", "Written with the tool definition as it stands."},
    {"toolHolderDiameter1", T, nullptr, "", "", "Written with the tool definition as it stands."},
    {"toolHolderLength2", T, nullptr, "", "", "Written with the tool definition as it stands."},
    {"toolHolderDiameter2", T, nullptr, "", "", "Written with the tool definition as it stands."},
    {"toolHeadLength1", T, nullptr, "", "", "Written with the tool definition as it stands."},
    {"toolHeadDiameter1", T, nullptr, "", "", "Written with the tool definition as it stands."},
    {"toolHeadLength2", T, nullptr, "", "", "Written with the tool definition as it stands."},
    {"toolHeadDiameter2", T, nullptr, "", "", "Written with the tool definition as it stands."},
    {"tipDiameter", T, nullptr, "", "", "Written with the tool definition as it stands."},
    {"discHeight", T, nullptr, "", "", "Written with the tool definition as it stands."},
    {"barrelHeight", T, nullptr, "", "", "Written with the tool definition as it stands."},
    {"centerHeight", T, nullptr, "", "", "Written with the tool definition as it stands."},
    {"barrelRadius", T, nullptr, "", "", "Written with the tool definition as it stands."},
    {"lensRadius", T, nullptr, "", "", "Written with the tool definition as it stands."},
    {"chamferAngle", T, nullptr, "", "", "Written with the tool definition as it stands."},
    {"nominalDiameter", T, nullptr, "", "", "Written with the tool definition as it stands."},
    {"toolRadiusAllowance", T, nullptr, "", "", "Written with the tool definition as it stands."},
    {"toolLengthAllowance", T, nullptr, "", "", "Written with the tool definition as it stands."},
    {"coneAngle", T, nullptr, "", "", "Written with the tool definition as it stands."},
    {"toolLength", T, nullptr, "", "", "Written with the tool definition as it stands."},
    {"totalToolLength", T, nullptr, "", "", "Written with the tool definition as it stands."},
    {"cuttingLength", T, nullptr, "", "", "Written with the tool definition as it stands."},
    {"initialSpindleSpeed", T, nullptr, "", "", "Written with the tool definition as it stands."},
    {"toolShaftDiameter", T, nullptr, "", "", "Written with the tool definition as it stands."},
    {"toolShaftChamferLength", T, nullptr, "", "",
     "Written with the tool definition as it stands."},
    {"referenceOffsetZ", T, nullptr, "", "", "Written with the tool definition as it stands."},
    {"referenceOffsetX", T, nullptr, "", "", "Written with the tool definition as it stands."},
    {"coolant2", T, nullptr, "", "", "Written with the tool definition as it stands."},
    // The pocket cycle's parameters and its geometry reader.
    {"allowSingleCut", T, nullptr, "", "",
     "A parameter of the pocket cycle (docs/pocket-keys.md); read only when the pocket cycle "
     "runs."},
    {"approachFactor", N, nullptr, "", "",
     "A parameter of the pocket cycle (docs/pocket-keys.md); read only when the pocket cycle "
     "runs."},
    {"arcCorrection", T, nullptr, "", "",
     "A parameter of the pocket cycle (docs/pocket-keys.md); read only when the pocket cycle "
     "runs."},
    {"clamps", T, nullptr, "", "",
     "A parameter of the pocket cycle (docs/pocket-keys.md); read only when the pocket cycle "
     "runs."},
    {"completePocket", T, nullptr, "", "",
     "A parameter of the pocket cycle (docs/pocket-keys.md); read only when the pocket cycle "
     "runs."},
    {"considerToolType", T, nullptr, "", "",
     "A parameter of the pocket cycle (docs/pocket-keys.md); read only when the pocket cycle "
     "runs."},
    {"currentX", N, nullptr, "", "",
     "A parameter of the pocket cycle (docs/pocket-keys.md); read only when the pocket cycle "
     "runs."},
    {"currentY", N, nullptr, "", "",
     "A parameter of the pocket cycle (docs/pocket-keys.md); read only when the pocket cycle "
     "runs."},
    {"cutterCompensation", T, nullptr, "", "",
     "A parameter of the pocket cycle (docs/pocket-keys.md); read only when the pocket cycle "
     "runs."},
    {"depthOffset", N, nullptr, "", "",
     "A parameter of the pocket cycle (docs/pocket-keys.md); read only when the pocket cycle "
     "runs."},
    {"edgeMovement", T, nullptr, "", "",
     "A parameter of the pocket cycle (docs/pocket-keys.md); read only when the pocket cycle "
     "runs."},
    {"epsilon", N, nullptr, "", "",
     "A parameter of the pocket cycle (docs/pocket-keys.md); read only when the pocket cycle "
     "runs."},
    {"evaluateRif", T, nullptr, "", "",
     "A parameter of the pocket cycle (docs/pocket-keys.md); read only when the pocket cycle "
     "runs."},
    {"filletCorners", T, nullptr, "", "",
     "A parameter of the pocket cycle (docs/pocket-keys.md); read only when the pocket cycle "
     "runs."},
    {"filletRadius", N, nullptr, "", "",
     "A parameter of the pocket cycle (docs/pocket-keys.md); read only when the pocket cycle "
     "runs."},
    {"forceInside", T, nullptr, "", "",
     "A parameter of the pocket cycle (docs/pocket-keys.md); read only when the pocket cycle "
     "runs."},
    {"generateRif", T, nullptr, "", "",
     "A parameter of the pocket cycle (docs/pocket-keys.md); read only when the pocket cycle "
     "runs."},
    {"helixAngleResolution", N, nullptr, "", "",
     "A parameter of the pocket cycle (docs/pocket-keys.md); read only when the pocket cycle "
     "runs."},
    {"helixPlungeAngle", N, nullptr, "", "",
     "A parameter of the pocket cycle (docs/pocket-keys.md); read only when the pocket cycle "
     "runs."},
    {"helixRadius", N, nullptr, "", "",
     "A parameter of the pocket cycle (docs/pocket-keys.md); read only when the pocket cycle "
     "runs."},
    {"infeedFactor", N, nullptr, "", "",
     "A parameter of the pocket cycle (docs/pocket-keys.md); read only when the pocket cycle "
     "runs."},
    {"infeedRadius", N, nullptr, "", "",
     "A parameter of the pocket cycle (docs/pocket-keys.md); read only when the pocket cycle "
     "runs."},
    {"invertSequence", T, nullptr, "", "",
     "A parameter of the pocket cycle (docs/pocket-keys.md); read only when the pocket cycle "
     "runs."},
    {"leavingFactor", N, nullptr, "", "",
     "A parameter of the pocket cycle (docs/pocket-keys.md); read only when the pocket cycle "
     "runs."},
    {"noPlunge", T, nullptr, "", "",
     "A parameter of the pocket cycle (docs/pocket-keys.md); read only when the pocket cycle "
     "runs."},
    {"openInsideOut", T, nullptr, "", "",
     "A parameter of the pocket cycle (docs/pocket-keys.md); read only when the pocket cycle "
     "runs."},
    {"optimizeSingleCut", T, nullptr, "", "",
     "A parameter of the pocket cycle (docs/pocket-keys.md); read only when the pocket cycle "
     "runs."},
    {"oriAutomatic", T, nullptr, "", "",
     "A parameter of the pocket cycle (docs/pocket-keys.md); read only when the pocket cycle "
     "runs."},
    {"orientation", T, nullptr, "", "",
     "A parameter of the pocket cycle (docs/pocket-keys.md); read only when the pocket cycle "
     "runs."},
    {"overlap", N, nullptr, "", "",
     "A parameter of the pocket cycle (docs/pocket-keys.md); read only when the pocket cycle "
     "runs."},
    {"planeAllowance", N, nullptr, "", "",
     "A parameter of the pocket cycle (docs/pocket-keys.md); read only when the pocket cycle "
     "runs."},
    {"plungeAtLastPosition", T, nullptr, "", "",
     "A parameter of the pocket cycle (docs/pocket-keys.md); read only when the pocket cycle "
     "runs."},
    {"plungeType", T, nullptr, "", "",
     "A parameter of the pocket cycle (docs/pocket-keys.md); read only when the pocket cycle "
     "runs."},
    {"pocketContour", T, nullptr, "", "",
     "A parameter of the pocket cycle (docs/pocket-keys.md); read only when the pocket cycle "
     "runs."},
    {"rampAddClearance", N, nullptr, "", "",
     "A parameter of the pocket cycle (docs/pocket-keys.md); read only when the pocket cycle "
     "runs."},
    {"rampAngle", N, nullptr, "", "",
     "A parameter of the pocket cycle (docs/pocket-keys.md); read only when the pocket cycle "
     "runs."},
    {"reduceContours", T, nullptr, "", "",
     "A parameter of the pocket cycle (docs/pocket-keys.md); read only when the pocket cycle "
     "runs."},
    {"reduceFactor", N, nullptr, "", "",
     "A parameter of the pocket cycle (docs/pocket-keys.md); read only when the pocket cycle "
     "runs."},
    {"referenceDiameter", N, nullptr, "", "",
     "A parameter of the pocket cycle (docs/pocket-keys.md); read only when the pocket cycle "
     "runs."},
    {"referenceToolDiameter", N, nullptr, "", "",
     "A parameter of the pocket cycle (docs/pocket-keys.md); read only when the pocket cycle "
     "runs."},
    {"retractEachPlane", T, nullptr, "", "",
     "A parameter of the pocket cycle (docs/pocket-keys.md); read only when the pocket cycle "
     "runs."},
    {"rifMinLength", N, nullptr, "", "",
     "A parameter of the pocket cycle (docs/pocket-keys.md); read only when the pocket cycle "
     "runs."},
    {"rifSource", T, nullptr, "", "",
     "A parameter of the pocket cycle (docs/pocket-keys.md); read only when the pocket cycle "
     "runs."},
    {"singleCutOverlapFactor", N, nullptr, "", "",
     "A parameter of the pocket cycle (docs/pocket-keys.md); read only when the pocket cycle "
     "runs."},
    {"spiral", T, nullptr, "", "",
     "A parameter of the pocket cycle (docs/pocket-keys.md); read only when the pocket cycle "
     "runs."},
    {"spiralTolerance", N, nullptr, "", "",
     "A parameter of the pocket cycle (docs/pocket-keys.md); read only when the pocket cycle "
     "runs."},
    {"splitPath", T, nullptr, "", "",
     "A parameter of the pocket cycle (docs/pocket-keys.md); read only when the pocket cycle "
     "runs."},
    {"startExplicit", T, nullptr, "", "",
     "A parameter of the pocket cycle (docs/pocket-keys.md); read only when the pocket cycle "
     "runs."},
    {"startX", N, nullptr, "", "",
     "A parameter of the pocket cycle (docs/pocket-keys.md); read only when the pocket cycle "
     "runs."},
    {"startY", N, nullptr, "", "",
     "A parameter of the pocket cycle (docs/pocket-keys.md); read only when the pocket cycle "
     "runs."},
    {"stepStrategy", T, nullptr, "", "",
     "A parameter of the pocket cycle (docs/pocket-keys.md); read only when the pocket cycle "
     "runs."},
    {"stock", T, nullptr, "", "",
     "A parameter of the pocket cycle (docs/pocket-keys.md); read only when the pocket cycle "
     "runs."},
    {"stockMovement", T, nullptr, "", "",
     "A parameter of the pocket cycle (docs/pocket-keys.md); read only when the pocket cycle "
     "runs."},
    {"stockOffset", T, nullptr, "", "",
     "A parameter of the pocket cycle (docs/pocket-keys.md); read only when the pocket cycle "
     "runs."},
    {"stockTolerance", N, nullptr, "", "",
     "A parameter of the pocket cycle (docs/pocket-keys.md); read only when the pocket cycle "
     "runs."},
    {"suppressReduction", T, nullptr, "", "",
     "A parameter of the pocket cycle (docs/pocket-keys.md); read only when the pocket cycle "
     "runs."},
    {"surfaceOffset", N, nullptr, "", "",
     "A parameter of the pocket cycle (docs/pocket-keys.md); read only when the pocket cycle "
     "runs."},
    {"triggerInfeed", T, nullptr, "", "",
     "A parameter of the pocket cycle (docs/pocket-keys.md); read only when the pocket cycle "
     "runs."},
    {"trochoidSteps", N, nullptr, "", "",
     "A parameter of the pocket cycle (docs/pocket-keys.md); read only when the pocket cycle "
     "runs."},
    {"useReferenceDiameter", T, nullptr, "", "",
     "A parameter of the pocket cycle (docs/pocket-keys.md); read only when the pocket cycle "
     "runs."},
    {"useReferenceToolDiameter", T, nullptr, "", "",
     "A parameter of the pocket cycle (docs/pocket-keys.md); read only when the pocket cycle "
     "runs."},
    {"wallAngle", N, nullptr, "", "",
     "A parameter of the pocket cycle (docs/pocket-keys.md); read only when the pocket cycle "
     "runs."},
    {nullptr, T, nullptr, "", "", ""},
};

namespace {

// "<prefix><digits>" with at least one digit.
bool isNumbered(std::string_view name, std::string_view prefix) {
  // A name equal to the prefix has no digit, so "P" alone and "comment_" alone are refused here.
  // The prefix must match byte for byte, so "p12" and "Comment_1" fail.
  if (!name.starts_with(prefix) || name.size() == prefix.size()) return false;
  // Every character after the prefix must be an ASCII digit. "P12" and "comment_007" pass: leading
  // zeros are fine, and the digits are never converted, so a long run of them cannot overflow.
  // "P1a", "Pocket" and "literal_-3" fail, because find_first_not_of stops at the letter or the
  // sign.
  return name.substr(prefix.size()).find_first_not_of("0123456789") == std::string_view::npos;
}

// True for names that are accepted without a row of their own. These are comment_, literal_ and P
// followed by digits, and names starting with "TRef." and having at least one character after it.
bool isFamilyName(std::string_view name) {
  // The three numbered families share the rule of isNumbered. A match in any one of them ends the
  // test at once, before the "TRef." check is reached.
  if (isNumbered(name, "comment_") || isNumbered(name, "literal_") || isNumbered(name, "P")) {
    // Such a name is then given the shared text entry in pcfKeyFind, whatever its digits, so its
    // value is never checked as a number.
    return true;
  }
  // At least one character must follow the five of "TRef.", so "TRef." alone is no family name.
  // Only the first five characters go to strEqualsNoCase; the rest may be anything, further dots
  // included, as in "TRef.a.b".
  return name.size() > 5 && strEqualsNoCase(name.substr(0, 5), "TRef.");
}

}  // namespace

// Rows are compared byte for byte with no case folding, which is why smoothStepover and
// smoothStepOver stand as two rows. The first matching row wins, and rows are tried before the
// families. So a row whose name also fits a family keeps its own kind and help text. Null means
// the name is neither a row nor a family member.
const PcfKey* pcfKeyFind(std::string_view name) {
  // The scan ends only at the row whose name is null, so a row placed after it is never found.
  // Each lookup walks the table from its first row, so its cost grows with the table's length.
  for (const PcfKey* k = kPcfKeys; k->name != nullptr; ++k) {
    // The returned pointer points into kPcfKeys, which lives for the whole program, so a caller
    // may keep it. The string_view takes the row's C string up to its terminator, so a name with
    // an embedded NUL byte matches no row.
    if (name == k->name) return k;
  }
  // One shared entry stands for every family name. Its name is empty rather than the name looked
  // up, so a caller that needs the name must keep its own. Its kind is text, so pcfValueIssue
  // accepts any value for it. Being static, it outlives the call.
  static constexpr PcfKey kFamily = {"", kPcfValueText, nullptr, "", "", ""};
  // Examples: "comment_3", "P7" and "TRef.x" get &kFamily; "comment_", "TRef." and "Q1" get null.
  return isFamilyName(name) ? &kFamily : nullptr;
}

// Returns 0 when value fits kind, else an issue code. For a number that code is whatever
// jobNumberIssue reports. For a triple it is only ever kJobIssueNoNumber or kJobIssueTrailingText.
int pcfValueIssue(PcfValueKind kind, const char* value) {
  // Text takes any value, a null one included, so this test comes before the null check.
  if (kind == kPcfValueText) return 0;
  // A missing value for a number or a triple counts as no number, and returns before any character
  // is read.
  if (value == nullptr) return kJobIssueNoNumber;
  // The answer is passed through unchanged. The second argument 1 is the same one each part of a
  // triple is given below. Any kind that is neither text nor number goes on to the comma split.
  if (kind == kPcfValueNumber) return jobNumberIssue(value, 1);
  // Each of the three parts between the commas holds one number.
  std::vector<std::string> parts(1);
  // Splits at each comma with no trimming. "1,2,3" gives "1", "2", "3"; "" gives one empty part;
  // "1,2,3," gives four parts, the last empty. Spaces around a comma stay inside the parts for
  // jobNumberIssue to judge.
  for (const char* c = value; *c != '\0'; ++c) {
    if (*c == ',') {
      // Starts the next part. The characters that follow go to it, since parts.back() is looked up
      // again for each character.
      parts.emplace_back();
    } else {
      // Commas never enter a part; every other byte is kept as read.
      parts.back().push_back(*c);
    }
  }
  // The first part is judged before the count. A value whose first part jobNumberIssue finds no
  // number in gives kJobIssueNoNumber, whatever follows. A value that does not begin with a number
  // is thus reported apart from one of the wrong shape.
  if (jobNumberIssue(parts[0].c_str(), 1) == kJobIssueNoNumber) return kJobIssueNoNumber;
  // With a readable first number, any count other than three parts is trailing text. "5" (one
  // part), "1,2" (two) and "1,2,3,4" (four) all return kJobIssueTrailingText here, without their
  // parts being checked.
  if (parts.size() != 3) return kJobIssueTrailingText;
  // All three parts are checked again, the first included, since the test above caught only its
  // no-number case. Any other issue in the first part is still reported here.
  for (const std::string& part : parts) {
    // Any issue in any part, whatever its code, becomes kJobIssueTrailingText. An empty middle
    // part, as in "1,,3", is judged by jobNumberIssue like the others.
    if (jobNumberIssue(part.c_str(), 1) != 0) return kJobIssueTrailingText;
  }
  // Example: "0,0,0" gives three parts "0", and returns 0 when jobNumberIssue accepts each of
  // them.
  return 0;
}
