/*
 * Holds one row per job keyword: its group, kind of value, unit, allowed range or list of codes,
 * whether a code outside that list refuses the job, and a description, then answers questions
 * about those rows. Rows are built at compile time by small helper functions that fill the
 * aggregate in one fixed member order, so each row in the table states only what sets it apart.
 * jobKeyInfoFind looks a keyword up and replaces an alias row with the row it stands for.
 * jobKeyInRange and jobKeyRangeText then test a value against that row and spell its range out in
 * the form the range messages show ("10 to 100", "1, 2 or 3"), and jobKeyGroupTitle gives each
 * group's heading. The table and its count are fixed and never written after start, so these
 * lookups share no changing state and may be called in any order.
 */
#include "cycles/profile/job/job_key_info.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <vector>

#include "base/files/text_helpers.h"

namespace {

// Positive infinity marks an open end of a range. A row whose ends are -kOpen and kOpen accepts
// every finite number, and jobKeyRangeText leaves any infinite end out of its text, so such a row
// shows no range at all.
constexpr double kOpen = std::numeric_limits<double>::infinity();

// Short names of the groups keep each table row compact; kLines stands for the strategy group.
// jobKeyGroupTitle gives the heading of each of these groups.
constexpr JobKeyGroup kTool = kKeyGroupTool;
constexpr JobKeyGroup kLines = kKeyGroupStrategy;
constexpr JobKeyGroup kGuides = kKeyGroupGuides;
constexpr JobKeyGroup kPocket = kKeyGroupPocket;
constexpr JobKeyGroup kInfeed = kKeyGroupInfeed;
constexpr JobKeyGroup kBounds = kKeyGroupBoundaries;
constexpr JobKeyGroup kMacros = kKeyGroupMacros;
constexpr JobKeyGroup kStock = kKeyGroupStock;
constexpr JobKeyGroup kModel = kKeyGroupModel;
constexpr JobKeyGroup kOutput = kKeyGroupOutput;
constexpr JobKeyGroup kFiles = kKeyGroupFiles;
// kKept is the group both of keys that are read and stored but steer nothing and of every alias
// row made by same(), so an alias never sits under a working group of its own.
constexpr JobKeyGroup kKept = kKeyGroupKept;

// A number in [low, high].
constexpr JobKeyInfo number(const char* key, JobKeyGroup group, const char* unit, double low,
                            double high, const char* what) {
  // Every helper fills the members in one order: keyword, the keyword this row stands for (null
  // for a row of its own), group, kind of value, unit, low end, high end, list of codes, the flag
  // that makes other codes refuse the job, and the description. Only strictChoice sets that flag
  // to true.
  return {key, nullptr, group, kKeyValueNumber, unit, low, high, nullptr, false, what};
}
// A number without a range.
constexpr JobKeyInfo number(const char* key, JobKeyGroup group, const char* unit,
                            const char* what) {
  // Both ends open. jobKeyInRange still rejects NaN for such a row, since every comparison with
  // NaN is false, but accepts either infinity, because -inf >= -inf and +inf <= +inf both hold.
  return number(key, group, unit, -kOpen, kOpen, what);
}
// A length of at least 0, in the job's length unit.
constexpr JobKeyInfo size(const char* key, JobKeyGroup group, const char* what) {
  // Only the low end is closed, so a negative length falls outside and jobKeyRangeText gives "at
  // least 0". The unit text is always "mm"; the table notes that lengths follow the job's unit,
  // which is inches under *INCH_MODE.
  return number(key, group, "mm", 0, kOpen, what);
}
// A feedrate of at least 0.
constexpr JobKeyInfo feed(const char* key, JobKeyGroup group, const char* what) {
  // The same shape as size with a feed unit: 0 and above, shown as "at least 0", so a negative
  // feedrate is noted as out of range.
  return number(key, group, "mm/min", 0, kOpen, what);
}
// A switch carries neither range nor codes: jobKeyInRange accepts any value for it and
// jobKeyRangeText gives an empty text.
constexpr JobKeyInfo onOff(const char* key, JobKeyGroup group, const char* what) {
  return {key, nullptr, group, kKeyValueSwitch, "", -kOpen, kOpen, nullptr, false, what};
}
// A choice lists its codes as numbers separated by spaces ("1 2 3"). Its ends stay open because
// the codes alone decide: jobKeyInRange accepts only a value equal to one of them. Without the
// strict flag a value outside the list is only warned about, and the job goes on with it.
constexpr JobKeyInfo choice(const char* key, JobKeyGroup group, const char* codes,
                            const char* what) {
  return {key, nullptr, group, kKeyValueChoice, "", -kOpen, kOpen, codes, false, what};
}
// A vector takes several numbers (three in most rows of the table). Its kind is neither number nor
// choice, so no range is checked or shown for it, whatever unit it carries.
constexpr JobKeyInfo vector(const char* key, JobKeyGroup group, const char* unit,
                            const char* what) {
  return {key, nullptr, group, kKeyValueVector, unit, -kOpen, kOpen, nullptr, false, what};
}
// Files, directories and texts have no range: jobKeyInRange answers true and jobKeyRangeText gives
// an empty text for each of them.
constexpr JobKeyInfo file(const char* key, JobKeyGroup group, const char* what) {
  return {key, nullptr, group, kKeyValueFile, "", -kOpen, kOpen, nullptr, false, what};
}
// Set apart from a file only by its kind of value. The table uses it for *TMP_DIR and *DLL_DIR
// alone.
constexpr JobKeyInfo directory(const char* key, JobKeyGroup group, const char* what) {
  return {key, nullptr, group, kKeyValueDirectory, "", -kOpen, kOpen, nullptr, false, what};
}
// Free text as the job writes it; the table uses it for *REPORT, *A1 and *TWIN_TABLE.
constexpr JobKeyInfo text(const char* key, JobKeyGroup group, const char* what) {
  return {key, nullptr, group, kKeyValueText, "", -kOpen, kOpen, nullptr, false, what};
}
// An alias row: key is another name for the key as, with no description or range of its own.
// jobKeyInfoFind swaps it for the row of as, so looking up "*HATCHDIST" returns the "*HORIZUSTEL"
// row. as must name a row that is not itself an alias, because the lookup follows a single step;
// every alias in the table points at such a row.
constexpr JobKeyInfo same(const char* key, const char* as) {
  // The text kind and kKept group never reach a caller of jobKeyInfoFind, which returns the target
  // row in their place; only code that walks jobKeyInfo directly sees them.
  return {key, as, kKept, kKeyValueText, "", -kOpen, kOpen, nullptr, false, ""};
}
// Read and kept in the job, used by nothing this system runs.
constexpr JobKeyInfo kept(const char* key, JobKeyValue value, const char* unit, const char* what) {
  // Both ends are open whatever kind is given, so a kept number passes any finite value, and
  // jobKeyRangeText shows no range for it.
  return {key, nullptr, kKept, value, unit, -kOpen, kOpen, nullptr, false, what};
}
// A choice whose other values refuse the job.
constexpr JobKeyInfo strictChoice(const char* key, JobKeyGroup group, const char* codes,
                                  const char* what) {
  // The strict flag is the only difference from choice. In the table only *FRTYP is built this
  // way, so a tool type other than 1, 2 or 3 is the one choice whose stray value refuses the job
  // rather than giving a warning.
  return {key, nullptr, group, kKeyValueChoice, "", -kOpen, kOpen, codes, true, what};
}

// Short names of the value kinds, used as the second argument of kept(), where a key of any kind
// is stored without a range.
constexpr JobKeyValue kNum = kKeyValueNumber;
constexpr JobKeyValue kOnOff = kKeyValueSwitch;
constexpr JobKeyValue kVec = kKeyValueVector;
constexpr JobKeyValue kFile = kKeyValueFile;
constexpr JobKeyValue kText = kKeyValueText;

}  // namespace

// Lengths are in the job's unit (millimetres; inches with *INCH_MODE).
const JobKeyInfo jobKeyInfo[] = {
    file("*APPROX", kModel,
         "The part: a model file (STL, 3DF or binary facets) the tool is "
         "dropped onto."),
    file("*BOUNDARY", kBounds,
         "The BND file of the boundaries the lines are clipped to; none: "
         "the whole model, widened by the tool radius."),
    file("*PROFIL", kGuides,
         "Guide curve (profile file) of strategies 3, 5, 6, 8 and 9 (its first profile; every "
         "profile for 8); the pocket geometry (kFY file) of strategy 10."),
    same("*KFY", "*PROFIL"),
    file("*PROFIL2", kGuides, "Second guide curve of the regular and flow strategies (6, 9)."),
    same("*OFFSETPROFILE", "*PROFIL2"),
    file("*BAHN_CRV", kInfeed, "3D guide curve of infeed kind 3 (a BND or profile file)."),
    file("*APT", kOutput, "The POF file the run appends its output to; none: standard output."),
    text("*REPORT", kOutput, "Report target; when set, *REPORT_CLASS sets the message level."),
    kept("*DESCRIPTION", kText, "", "Description of the job."),
    kept("*RIF_NAME", kFile, "", "Rest-material file name."),
    kept("*RIF_INNAME", kFile, "", "Rest-material input file name."),
    kept("*MOD_NAME", kText, "", "Model name."),
    kept("*SET_NAME", kText, "", "Set name."),
    kept("*DELTAKURVE", kNum, "mm", "Curve tolerance of surface conversion."),
    kept("*DELTAFLAECHE", kNum, "mm", "Surface tolerance of surface conversion."),
    size("*FRRADIUS", kTool, "Tool radius (half the diameter); 0 refuses the job."),
    size("*FRBOGEN", kTool, "Corner radius of a torus tool (*FRTYP 3)."),
    feed("*XVORSCHUB", kOutput, "Plane feedrate of the cutting moves."),
    feed("*ZVORSCHUB", kOutput, "Plunge feedrate."),
    kept("*MAXFACES", kNum, "count", "Most facets of a converted surface."),
    strictChoice("*FRTYP", kTool, "1 2 3",
                 "Tool type: 1 ball end mill, 2 flat end mill, 3 torus (corner radius *FRBOGEN)."),
    kept("*BEARBEITMODUS", kNum, "", "Machining mode."),
    choice("*BEARBEITRICHT", kLines, "1 2 3 5 6 7 8 9 10",
           "Strategy: 2 lines along X, 1 lines along Y, 7 X lines with horizontal macros; 3 "
           "equidistant, 5 perpendicular, 6 regular, 8 profile, 9 flow, 10 pocket (the rings of "
           "the pocket cycle over the geometry of *PROFIL)."),
    choice("*LAUF", kLines, "1 2", "Line order: 1 one way, 2 zigzag."),
    choice("*BEARBEITRAND", kBounds, "1 2",
           "2 machines inside the boundary; 1 ignores it (the model box grown by the tool "
           "radius)."),
    size("*VERTZUSTEL", kInfeed,
         "Vertical step between infeed levels; more than the depth gives "
         "one level."),
    same("*STEP_DOWN", "*VERTZUSTEL"),
    size("*HORIZUSTEL", kLines,
         "Stepover: the distance between neighbouring lines; 0 refuses the "
         "job."),
    same("*HATCHDIST", "*HORIZUSTEL"),
    kept("*ZUSTELL_X", kNum, "mm", "Start point x of the PCF settings."),
    kept("*ZUSTELL_Y", kNum, "mm", "Start point y of the PCF settings."),
    number("*AUFMASS", kTool, "mm",
           "Allowance (stock to leave) on the part; negative cuts into it."),
    number("*OBERFL", kInfeed, "mm",
           "Top of the machining range (height); 10000 or more: the top of the model."),
    same("*OBERFLAECHE", "*OBERFL"),
    number("*TIEF", kInfeed, "mm", "Depth: the lowest height the tool reference may reach."),
    number("*SICHDIST", kMacros, "mm",
           "Safety distance above the model for links and retracts "
           "(its absolute value)."),
    number("*SICHEBENE", kMacros, "mm",
           "Retract plane: the height of the final retract and of "
           "far links."),
    kept("*WKZWECHSEL_Z", kNum, "mm", "Tool change height."),
    kept("*WKZWECHSEL_X", kNum, "mm", "Tool change position x."),
    kept("*WKZWECHSEL_Y", kNum, "mm", "Tool change position y."),
    kept("*START", kNum, "mm", "Start value of the PCF settings."),
    kept("*ENDE", kNum, "mm", "End value."),
    number("*DREHZAHL", kOutput, "rpm", 0, kOpen, "Spindle speed."),
    number("*WKZNUMMER", kTool, "", "Tool number written with the tool definition."),
    choice("*DREHRICHT", kOutput, "0 1 2",
           "Spindle rotation: 1 clockwise, 2 counter-clockwise, 0 none."),
    number("*KUEHLMITTEL", kOutput, "", "Coolant code: 1, 3 or 4 switch the coolant on (M8)."),
    number("*AUFLMAX", kModel, "mm",
           "Sample step of the drop; the run sets it from the precision (1, at most *STEP_MAX)."),
    number("*AUFLMIN", kModel, "mm",
           "Drop tolerance; the run sets it to 0.8 x *PRECISION (at least 0.0001)."),
    choice("*AUFSTIEG", kMacros, "1 2 3",
           "Climb mode of dropped macros and links: 1 none, 2 upward, 3 downward."),
    choice("*MACRO_START", kMacros, "1 2 3 4 6 8 100",
           "Approach: 1 vertical, 2 vertical arc, 3 inclined line, 4 tangential line, 6 helix, 8 "
           "ramp along the path, 100 macro file *MACRO_SNAME."),
    choice("*MACRO_END", kMacros, "1 2 3 4 100",
           "Retract: 1 vertical, 2 vertical arc, 3 inclined line, 4 tangential line, 100 macro "
           "file *MACRO_ENAME."),
    choice("*MACRO_RETURN", kMacros, "1 2",
           "2 retracts and approaches at every path, also where the link follows the surface."),
    size("*MACRO_SRAD", kMacros,
         "Size of the approach: arc radius or line length (ramp angle in "
         "degrees for *MACRO_START 8)."),
    size("*MACRO_ERAD", kMacros, "Size of the retract: arc radius or line length."),
    number("*MACRO_SABST", kMacros, "mm",
           "Shift of the approach along the tool axis before the link reaches it (negative: "
           "none)."),
    number("*MACRO_EABST", kMacros, "mm", "Shift of the retract (negative: none)."),
    number("*MACRO_IWIN", kMacros, "degrees", 0, 180,
           "Angular step (chord angle) of arc macros and of the helix."),
    number("*MACRO_AWIN", kMacros, "degrees", 0, 90,
           "How far short of a quarter turn the arc macros stop."),
    kept("*MACRO_SWIN", kNum, "degrees", "Approach angle (read by no macro kind)."),
    kept("*MACRO_EWIN", kNum, "degrees", "Retract angle (read by no macro kind)."),
    number("*MACRO_TSWIN", kMacros, "degrees", 0, 90,
           "Inclination of approach lines, turn angle, ramp angle of helix and ramp."),
    number("*MACRO_TEWIN", kMacros, "degrees", 0, 90, "Inclination of retract lines."),
    size("*MACRO_THEIGHT", kMacros, "Height of the helix and of the ramps."),
    number("*MACRO_TDIR", kMacros, "",
           "Helix sense: 1 counter-clockwise from above, else "
           "clockwise."),
    size("*MACRO_TRAD", kMacros, "Helix radius."),
    kept("*MACRO_TMODE", kNum, "", "Plunge mode: 2 helical, 3 ramp."),
    text("*A1", kOutput,
         "Comment; the words ALL_HORI=<allowance>, ALLOW_MACRO_REVERSE and ONLAY "
         "in it are options."),
    same("*COMMENT", "*A1"),
    kept("*A2", kText, "", "Comment line 2."),
    kept("*A3", kText, "", "Comment line 3."),
    kept("*A4", kText, "", "Comment line 4."),
    kept("*A5", kText, "", "Comment line 5."),
    kept("*A6", kText, "", "Comment line 6."),
    kept("*A7", kText, "", "Comment line 7."),
    kept("*A8", kText, "", "Comment line 8."),
    kept("*A9", kText, "", "Comment line 9."),
    kept("*A10", kText, "", "Comment line 10."),
    kept("*Z1", kText, "", "Additional text 1."),
    kept("*Z2", kText, "", "Additional text 2."),
    kept("*Z3", kText, "", "Additional text 3."),
    kept("*Z4", kText, "", "Additional text 4."),
    kept("*Z5", kText, "", "Additional text 5."),
    kept("*Z6", kText, "", "Additional text 6."),
    kept("*Z7", kText, "", "Additional text 7."),
    kept("*Z8", kText, "", "Additional text 8."),
    kept("*Z9", kText, "", "Additional text 9."),
    kept("*Z10", kText, "", "Additional text 10."),
    kept("*AXS", kText, "", "Axis set name."),
    number("*REPORT_CLASS", kOutput, "", "Message level when *REPORT is set."),
    choice("*ZUSTELL_ART", kInfeed, "0 1 2 3 4",
           "Infeed kind: 0 constant stepover with the lines made one after another, 1 constant "
           "stepover, 2 scallop height, 3 along a 3D curve, 4 constant "
           "3D stepover from the previous path (equidistant and flow strategies only: other "
           "strategies fail with error 350; one level: warning 800 when *OBERFL to *TIEF is "
           "deeper than *VERTZUSTEL)."),
    size("*SCAL_HEIGHT", kInfeed, "Scallop height of infeed kind 2."),
    size("*ZUST_MIN", kInfeed, "Smallest stepover of infeed kind 2."),
    choice("*TOOL_TIP", kTool, "1 2", "Output reference of ball and torus: 1 tool tip, 2 centre."),
    kept("*RAPID_REPEAT", kNum, "", "Repeat of rapid moves."),
    choice("*FEED_JUMP", kInfeed, "1 2", "1 steps each level's top down with the levels."),
    kept("*NCI_EOC", kNum, "", "End-of-cycle output."),
    number("*STEP_MAX", kModel, "mm", 0, kOpen,
           "Longest distance between output points; the drop's sample step is at most this."),
    number("*STEP_MIN", kModel, "mm", 0, kOpen,
           "Shortest point distance kept in macros and links; the run sets it to half the "
           "precision (or *MAXDEV)."),
    onOff("*INV_RICHT", kLines, "Reverses the direction of the lines."),
    onOff("*INV_ZUST", kLines, "Steps from the other side."),
    kept("*NC_DEB", kOnOff, "", "NC debug output."),
    kept("*DEL_PRFBDY", kOnOff, "", "Removes profile boundaries after the run."),
    kept("*DEL_APPROX", kOnOff, "", "Removes the model file after the run."),
    size("*SICH_MAXDIST", kMacros,
         "Longest link made along the surface; longer ones go through "
         "the retract plane."),
    vector("*NCKO_O", kOutput, "mm", "Origin of the NC system (three numbers)."),
    vector("*NCKO_X", kOutput, "", "X axis of the NC system."),
    vector("*NCKO_Y", kOutput, "", "Y axis of the NC system."),
    vector("*NCKO_Z", kOutput, "", "Z axis of the NC system."),
    vector("*WZKO_O", kTool, "mm", "Origin of the tool system (three numbers)."),
    vector("*WZKO_X", kTool, "", "X axis of the tool system."),
    vector("*WZKO_Y", kTool, "", "Y axis of the tool system."),
    vector("*WZKO_Z", kTool, "", "Z axis of the tool system: the tool axis."),
    kept("*X11", kNum, "", "Display switch."),
    number("*SCAL_COUNT", kInfeed, "count", "Probes ahead of the scallop probe (*SCAL_MODE 2)."),
    kept("*REPORT_LINE", kNum, "", "Report line switch."),
    number("*ZUST_EILGANG", kMacros, "", "Link mode of the link output (rapid infeed)."),
    number("*PROFIL_MIN", kGuides, "mm", "Lower limit of the profile strategy (8)."),
    number("*PROFIL_MAX", kGuides, "mm", "Upper limit of the profile strategy (8)."),
    number("*SCAL_MODE", kInfeed, "",
           "Stepover of infeed kind 2: 2 probes the model ahead, else from the slope met."),
    kept("*NC_TRIMM", kOnOff, "", "NC trimming."),
    number("*FRED_ANGLE", kOutput, "degrees", "Feed reduction angle of the output."),
    kept("*GRID_DIST", kNum, "mm", "Grid distance."),
    kept("*EXCENT_FACTOR", kNum, "", "Eccentricity factor."),
    size("*PROF_STEP", kModel, "Step along guide curves."),
    vector("*STARTPT", kMacros, "mm", "Start point; a z below -99999 takes *SICHEBENE."),
    choice("*BOUND_MODE", kBounds, "0 1 2 3",
           "Boundary limits: 0 the tool centre, 1 the contact point, 2 the whole tool (boundary "
           "less the radius), 3 the centre a radius beyond it."),
    choice("*TEST_OPTI", kModel, "0 1", "1 builds an offset model for a ball tool."),
    number("*BND_REDUCTION", kBounds, "mm", "Reduce offset of the boundary with *BOUND_MODE 1."),
    kept("*APPROX_SEL", kFile, "", "Model selection file."),
    kept("*NC_BODY", kNum, "", "NC body switch."),
    size("*FRLAENGE", kTool, "Tool length, written with the tool definition."),
    onOff("*ZUST_BAHN", kMacros, "Infeed along the path between passes (one-way lines only)."),
    onOff("*RANDOM_POINTS", kModel, "Random sample points (seeded: the output is repeatable)."),
    kept("*LOC_DIR", kText, "", "Directory of the log file (no log file is written)."),
    kept("*RIF_GEN", kOnOff, "", "Generates rest-material data."),
    kept("*TOOL_SET", kFile, "", "Tool set file."),
    kept("*3DF_DIR", kText, "", "Directory of 3DF files."),
    directory("*TMP_DIR", kFiles, "Directory of the run's temporary files (first word)."),
    kept("*RIF_DIR", kText, "", "Rest-material directory."),
    kept("*RIF_COMPLETE", kOnOff, "", "Complete rest-material data."),
    kept("*BND_ONLY", kOnOff, "", "Boundaries only."),
    onOff("*INV_PROFIL1", kGuides, "Reverses the first guide curve (6, 9)."),
    onOff("*INV_PROFIL2", kGuides, "Reverses the second guide curve (6, 9)."),
    kept("*PLANE_OFFS", kNum, "mm", "Plane offset."),
    kept("*JOBID", kNum, "", "Job number."),
    onOff("*INCH_MODE", kModel, "Lengths of the job are in inches."),
    same("*INCH", "*INCH_MODE"),
    number("*GRID_XY", kModel, "count", 10, 100,
           "Cells of the model grid per side; set to 10 to "
           "100."),
    number("*PRECISION", kModel, "mm", 0, kOpen,
           "Machining tolerance: the drop tolerance and the point reduction follow it."),
    onOff("*SYNC_OK", kGuides, "Reads the sync lines of *NAME_SYNC."),
    file("*NAME_SYNC", kGuides, "Sync file of the regular and flow strategies (6, 9)."),
    kept("*HEAP_SORT", kOnOff, "", "Sort mode."),
    kept("*G0_COLOR_RGB", kVec, "", "Display colour of rapid moves (red, green, blue, 0 to 1)."),
    same("*RGB_G0", "*G0_COLOR_RGB"),
    kept("*G1_COLOR_RGB", kVec, "", "Display colour of feed moves."),
    same("*RGB_G1", "*G1_COLOR_RGB"),
    kept("*GRID_MAX", kNum, "count", "Largest grid."),
    onOff("*OPT_DIA", kModel, "Diagonal boxes of the model grid (without clip surfaces)."),
    kept("*PRG_DIR", kText, "", "Installation directory."),
    onOff("*SLOPE_MODE", kLines,
          "Limits the drop to slopes between *SLOPE_FLAT_ANGLE and *SLOPE_ANGLE; with "
          "*AUFSTIEG 2 or 3 the lines also run only inside slope boundaries, the areas of "
          "that range (cells of one stepover, ten stepovers below 0.2)."),
    number("*SLOPE_ANGLE", kLines, "degrees", 0, 90, "Steepest slope machined in slope mode."),
    kept("*SLOPE_BND", kOnOff, "", "Slope boundaries."),
    onOff("*CONNECT_SMOOTH", kMacros, "Smooth links between the paths."),
    size("*TOTAL_TOOL_LENGTH", kTool, "Length of the tool out of the holder."),
    size("*CUTTING_LENGTH", kTool, "Cutting length, written with the tool definition."),
    size("*LENGTH1", kTool, "Length of the first holder step."),
    size("*LENGTH2", kTool, "Length of the second holder step."),
    size("*DIAMETER1", kTool, "Diameter of the first holder step."),
    size("*DIAMETER2", kTool, "Diameter of the second holder step."),
    feed("*RVORSCHUB", kOutput, "Reduced feedrate."),
    feed("*VVORSCHUB", kOutput, "Full-section feedrate."),
    choice("*CROSS_OPTI", kLines, "0 1 2 3",
           "Cross optimisation of X and Y lines: 1 after, 2 before the main pass, 3 only; "
           "the cross lines run where the main lines lie more than 1.5 stepovers apart on "
           "the part, on its steep parts."),
    kept("*TILT_ANGLE", kNum, "degrees", "Tilt angle of five-axis output."),
    same("*ROT_ANGLE", "*TILT_ANGLE"),
    kept("*COLL_CHECK_5AX", kOnOff, "", "Five-axis collision check."),
    same("*COLL_CHECK", "*COLL_CHECK_5AX"),
    kept("*TILT_MAX", kNum, "degrees", "Largest tilt."),
    kept("*TILT_IPOL", kNum, "degrees", "Tilt interpolation step."),
    kept("*TILT_STRATEGY", kNum, "", "Tilt strategy."),
    same("*TILT_MODE", "*TILT_STRATEGY"),
    onOff("*CROSS_MODE", kLines,
          "Adaptive cells of the cross optimisation: a hundredth of the boundary's smaller "
          "side, at least 1 and the stepover, at most 0.3 tool radius."),
    number("*OFFSET", kPocket, "mm",
           "Distance of the pocket strategy's first ring from its geometry (10; 0: on it)."),
    text("*TWIN_TABLE", kInfeed,
         "Replacement tools of infeed kinds 2 to 4 (\"1,3-5\"): a tool change is asked for "
         "(message 905) when a tool has cut its length."),
    onOff("*TWIN_MODE", kInfeed, "The tool life *TWIN_MAX is a time: times the plane feedrate."),
    number("*TWIN_MAX", kInfeed, "",
           "Tool life of each replacement tool: a cutting length of 1000 x *TWIN_MAX."),
    onOff("*CONTACT_FAST", kBounds, "Fast contact with *BOUND_MODE 1."),
    kept("*NORMALIZE", kOnOff, "", "Normalises five-axis vectors."),
    kept("*NORM_FACTOR", kNum, "", "Normalisation factor."),
    kept("*SMOOTH_NORMAL", kOnOff, "", "Smooths normals."),
    kept("*SMOOTH_COUNT", kNum, "count", "Smoothing passes."),
    onOff("*XREDUCE_5AX", kInfeed, "Infeed kind 4: reduces the points of the blended paths again."),
    kept("*COMP_AXVAL", kNum, "", "Axis comparison tolerance."),
    kept("*OFFSET_5AX", kNum, "mm", "Five-axis offset."),
    same("*TILT_OFFSET", "*OFFSET_5AX"),
    kept("*TILT_CURVE", kFile, "", "Tilt curve file."),
    onOff("*PROFIL_3D", kGuides,
          "Flow strategy: the cross lines reach down to the model's lowest point; infeed kind "
          "4 drops its first path with a tool thinner by the tolerance."),
    kept("*SMOOTH_5AX", kOnOff, "", "Smooths five-axis paths."),
    kept("*STEP_WIN", kNum, "degrees", "Angle step."),
    kept("*AVOID_COLL", kOnOff, "", "Collision avoidance."),
    kept("*MILL_ISLAND", kNum, "", "Island mode."),
    kept("*SINTERVAL", kNum, "mm", "Sample interval."),
    kept("*CLIP_COLL", kOnOff, "", "Clips at collisions."),
    kept("*CLIP_HEIGHT", kNum, "mm", "Clip height."),
    number("*TAPER_ANGLE", kTool, "degrees", 0, 90, "Taper angle of the shank."),
    size("*TAPER_HEIGHT", kTool, "Taper height (tip length when *TIP_LENGTH is 0)."),
    number("*SLOPE_FLAT_ANGLE", kLines, "degrees", 0, 90, "Flattest slope machined in slope mode."),
    kept("*SHAFT_5AX", kOnOff, "", "Five-axis shank check."),
    number("*ADD_OFFSET", kModel, "mm", "Allowance of the added surfaces *ADD_3DF."),
    file("*ADD_3DF", kModel, "Added surfaces (3DF file), with their own allowance."),
    number("*LIMIT_HEIGHT", kModel, "mm",
           "Loads only the model up to *TIEF plus this height (99990 or more: all)."),
    kept("*PLANAR_CUT", kOnOff, "", "Limit to depth."),
    kept("*EKSELMODE", kNum, "", "Special mode."),
    number("*KEEP_TOUCH", kModel, "", "Keeps the tool touching the model (ignores the boundary)."),
    size("*LENGTH3", kTool, "Length of the second head step."),
    same("*HEAD_LENGTH2", "*LENGTH3"),
    size("*LENGTH4", kTool, "Length of the first head step."),
    same("*HEAD_LENGTH1", "*LENGTH4"),
    size("*DIAMETER3", kTool, "Diameter of the second head step."),
    same("*HEAD_DIAMETER2", "*DIAMETER3"),
    size("*DIAMETER4", kTool, "Diameter of the first head step."),
    same("*HEAD_DIAMETER1", "*DIAMETER4"),
    kept("*SURFACE", kFile, "", "Surface file."),
    onOff("*SKIP_FIRST_PATH", kInfeed, "Infeed kind 4: the first path only guides the next."),
    number("*CONNECT_FACTOR", kInfeed, "",
           "Infeed kind 4: joins the paths by start ramps this factor x the tool diameter long."),
    kept("*TILTFIX_XY", kNum, "degrees", "Fixed tilt in the plane."),
    kept("*TILTFIX_Z", kNum, "degrees", "Fixed tilt about z."),
    kept("*SEG_OPT", kOnOff, "", "Segment optimisation."),
    kept("*SEG_ANGLE", kNum, "degrees", "Segment angle."),
    kept("*SEG_RADIUS", kNum, "mm", "Segment radius."),
    kept("*PIVOT_SMOOTH", kOnOff, "", "Pivot smoothing."),
    kept("*PIVOT_HEIGHT", kNum, "mm", "Pivot height."),
    kept("*PVALUE", kNum, "", "P value."),
    kept("*CHECK_OFFSET", kNum, "mm", "Check surface offset."),
    kept("*CHECK_3DF", kFile, "", "Check surfaces."),
    kept("*DRAG_ALLOWANCE", kNum, "mm", "Drag allowance."),
    kept("*SEG_HEIGHT", kNum, "mm", "Segment height."),
    kept("*SEG_SYNC_OK", kOnOff, "", "Segment sync valid."),
    kept("*SEG_SYNC", kFile, "", "Segment sync file."),
    kept("*FACES_DSC", kFile, "", "Face description file."),
    kept("*RESOLUTION", kNum, "mm", "Resolution."),
    kept("*TILT_FIXED", kOnOff, "", "Fixed tilt."),
    onOff("*TAPER_CHECK", kTool, "Checks the taper (with *TAPER_ANGLE)."),
    onOff("*TAPER_AVOID", kTool, "Avoids taper contact (with *TAPER_CHECK)."),
    onOff("*SPIRAL", kGuides,
          "Flow strategy with infeed kind 4 (*ZUSTELL_ART 4): closed guide curves give one "
          "spiral (one way); open ones are warned about (warning 1102) and give separate lines. "
          "Other infeed kinds do not read it."),
    kept("*TILT_CENTER", kNum, "mm", "Tilt centre."),
    kept("*FLOW_COUNT", kNum, "count", "Flow count."),
    onOff("*MULTI_POLY", kModel, "Loads the model file as groups of surfaces."),
    size("*TIP_LENGTH", kTool, "Length of the cutting tip."),
    size("*SHAFT_DIAMETER", kTool, "Diameter of the shank above the cutting tip."),
    size("*CHAMFER_LENGTH", kTool, "Length of the taper between tip and shank."),
    onOff("*HOLDCHECK", kTool, "Checks paths, macros and links against shank, holder and head."),
    number("*HOLDCHECK_MODE", kTool, "", 0, 4,
           "What a holder collision does: 0 or 1 cuts the path, 2 marks the rest, 3 marks the "
           "points, 4 lifts the tool."),
    number("*HOLDCHECK_CLEARFACTOR", kTool, "", 0, kOpen,
           "Clearance diameter of the holder check as a factor of the tool diameter."),
    kept("*BACKDRAFT", kOnOff, "", "Backdraft."),
    number("*CLEAR_ANGLE", kLines, "degrees", "Rotates the lines about z (X and Y strategies)."),
    same("*LVERSATZ", "*CLEAR_ANGLE"),
    file("*MACRO_SNAME", kMacros, "Approach macro file of *MACRO_START 100."),
    file("*MACRO_ENAME", kMacros, "Retract macro file of *MACRO_END 100."),
    onOff("*FLOW_DIRECT", kGuides,
          "Flow strategy: the lines follow the first guide curve (the second with *INV_RICHT), "
          "each cross line to the nearest point of the other."),
    number("*EXTRA_COUNT", kModel, "count", 0, kOpen, "Number of extra kFY surfaces to facet."),
    size("*EXTRA_TOL", kModel, "Facetting tolerance of the extra surfaces."),
    file("*EXTRA_KFY", kModel, "Extra surfaces as a kFY file, facetted before the run."),
    same("*EQUI_SURF", "*EXTRA_KFY"),
    file("*EXTRA_3DF", kModel, "Extra surfaces (3DF file) machined with the part."),
    directory("*DLL_DIR", kFiles, "Directory of the facetting and boundary libraries."),
    kept("*MAINFORM", kOnOff, "", "Main form."),
    onOff("*ALLOW_MACRO_REVERSE", kMacros, "Attaches macros with the reversed-macro search."),
    kept("*TILT_TYPE", kNum, "", "Tilt type."),
    kept("*GAP_OFFSET", kNum, "mm", "Gap offset."),
    kept("*GAP_WIDTH", kNum, "mm", "Gap width."),
    number("*TRIM_OFFSET", kGuides, "mm", "Flow strategy: extends each cross line at its start."),
    onOff("*CLIP_SORT", kLines, "Sorts the paths of a level (a stock height sets it)."),
    kept("*USE_RULED", kOnOff, "", "Ruled surfaces."),
    kept("*CLIP_BACKDRAFT", kOnOff, "", "Clips backdraft."),
    kept("*EXTRA_CLIP", kOnOff, "", "Extra clip."),
    kept("*DIRECT_SYNC", kOnOff, "", "Direct sync."),
    onOff("*MACRO_NORMAL", kMacros, "Macros along the surface normal."),
    onOff("*WCOLL", kTool, "Holder clearance grid; the run sets it."),
    size("*WCOLL_HTOL", kTool, "Clearance margin of the holder (0: exact)."),
    kept("*FRED_FIRSTPATH", kOnOff, "", "Feed reduction of the first path."),
    kept("*INLAY_MODE", kOnOff, "", "Inlay mode."),
    kept("*GAP_MODE", kNum, "", "Gap mode."),
    kept("*ZUSTELL_PT_TCS", kVec, "mm", "Infeed point in the tool system."),
    kept("*FLANK_STRATEGY", kNum, "", "Flank strategy."),
    kept("*CHECK_MODEL", kOnOff, "", "Checks the model."),
    number("*WALL_ANGLE", kKept, "degrees", "Wall angle."),
    kept("*AUFMASS_POLY", kNum, "mm", "Allowance of the polyhedra."),
    kept("*STEP_MODE", kNum, "", "Step mode."),
    kept("*VERT_COUNT", kNum, "count", "Layer count."),
    same("*LAYERCOUNT", "*VERT_COUNT"),
    kept("*CLIMB", kOnOff, "", "Climb milling."),
    kept("*SYNC_REFINE", kOnOff, "", "Refines the sync."),
    number("*AUFMASS_HORI", kTool, "mm", "Horizontal allowance: added to the tool radius."),
    kept("*ORIENTATION", kNum, "", "Orientation."),
    kept("*ZOFFSET", kNum, "mm", "Z offset."),
    kept("*NO_SCALE", kOnOff, "", "No scaling."),
    feed("*MACRO_SFEED", kMacros, "Feedrate of the approach macros."),
    feed("*MACRO_EFEED", kMacros, "Feedrate of the retract macros."),
    feed("*MACRO_LFEED", kMacros, "Feedrate of the links."),
    number("*CLIP_COUNT", kModel, "count", 0, kOpen, "Number of clip kFY surfaces to facet."),
    size("*CLIP_TOL", kModel, "Facetting tolerance of the clip surfaces."),
    number("*CLIP_OFFSET", kModel, "mm", "Offset of the clip surfaces."),
    file("*CLIP_KFY", kModel, "Clip surfaces as a kFY file, facetted before the run."),
    file("*CLIP_3DF", kModel,
         "Clip surfaces (3DF file): the tool touches them, nothing is cut "
         "there."),
    onOff("*USE_EXTRA_AS_CLIP", kModel, "The extra surfaces become clip surfaces."),
    onOff("*SYNC_FLOW", kGuides,
          "With *FLOW_DIRECT: inside the jumps of the chosen guide curve the partner point is the "
          "one the turning direction meets."),
    number("*FILLET_RADIUS", kPocket, "mm", "Fillet radius of the pocket rings (10; 0: none)."),
    number("*INFEED_RADIUS", kPocket, "mm",
           "Radius of the arcs between the pocket rings (10; 0: none)."),
    onOff("*FILLET_CORNERS", kPocket, "Fillets the corners of the pocket rings (10)."),
    choice("*MACRO_AVOIDANCE", kMacros, "0 1 2", "Macro avoidance: 1 trim, 2 modify."),
    kept("*AVOID_EXACT", kOnOff, "", "Exact avoidance."),
    onOff("*BND_PROJECT", kBounds, "Projects the boundary onto the part along *BND_ZVEC first."),
    vector("*BND_ZVEC", kBounds, "", "Direction of the boundary projection."),
    kept("*BND_CONTACT", kOnOff, "", "Boundary contact."),
    size("*MACRO_TLENGTH", kMacros, "Ramp length of *MACRO_START 8."),
    onOff("*TEST_BND", kBounds,
          "1: infeed kinds 2 to 4 make no contact boundaries; the flow strategy fixes the ends of "
          "its cross profiles."),
    file("*CBND_NAME", kBounds, "Boundary file that automatic boundaries are written to."),
    onOff("*PROF_SORT", kPocket, "Orders the pocket strategy's curves for short moves (10)."),
    onOff("*POCK_FINONLY", kPocket, "Only the last ring of each pocket curve (10)."),
    choice("*BOUND_STRATEGY", kBounds, "0 1", "1 makes the boundaries automatically."),
    file("*MILL_KFY", kBounds, "Surfaces of the automatic boundaries (kFY)."),
    same("*BOUND_KFY", "*MILL_KFY"),
    file("*MILL_BND", kBounds, "Boundary file of the automatic boundaries."),
    same("*BOUND_BND", "*MILL_BND"),
    file("*MILL_3DF", kBounds, "Surfaces of the automatic boundaries (3DF)."),
    same("*BOUND_3DF", "*MILL_3DF"),
    onOff("*TOP_OK", kInfeed, "The allowance is not added to *OBERFL."),
    onOff("*BOTTOM_OK", kInfeed, "*TIEF holds the depth; 0: the bottom of the model."),
    kept("*Z_DYNAMIC", kOnOff, "", "Dynamic z."),
    kept("*REFPLANE", kNum, "mm", "Reference plane."),
    kept("*REFHEIGHT", kNum, "mm", "Reference height."),
    kept("*WKZGEO", kFile, "", "Tool geometry."),
    kept("*TOOL_RAYHEIGHT", kNum, "mm", "Ray height."),
    kept("*TOOL_RAYUPPERHEIGHT", kNum, "mm", "Upper ray height."),
    kept("*TOOL_RAYLOWERHEIGHT", kNum, "mm", "Lower ray height."),
    kept("*SELECTMODE", kNum, "", "Selection mode."),
    kept("*BOUND_OFFSET", kNum, "mm", "Boundary offset."),
    kept("*TRAILWIDTH", kNum, "mm", "Deposition trail width."),
    kept("*TRAILHEIGHT", kNum, "mm", "Deposition trail height."),
    kept("*TRAILDEPTH", kNum, "mm", "Deposition trail depth."),
    kept("*HEATEXPANSION", kNum, "mm", "Heat expansion."),
    kept("*LASEROUTPUT", kNum, "", "Laser output."),
    kept("*GASOUTPUT", kNum, "", "Gas output."),
    kept("*POWDEROUTPUT", kNum, "", "Powder output."),
    kept("*LASERFOCUSLENGTH", kNum, "mm", "Laser focus length."),
    kept("*RAMPLENS_FREESTART", kNum, "mm", "Start ramp length, free start."),
    kept("*RAMPLENS_PATHCONTACT", kNum, "mm", "Start ramp length at path contact."),
    kept("*RAMPLENS_MODELEDGE", kNum, "mm", "Start ramp length at a model edge."),
    kept("*RAMPLENE_FREESTART", kNum, "mm", "End ramp length, free start."),
    kept("*RAMPLENE_PATHCONTACT", kNum, "mm", "End ramp length at path contact."),
    kept("*RAMPLENE_MODELEDGE", kNum, "mm", "End ramp length at a model edge."),
    kept("*MACRO_POWDEROUTPUT", kNum, "", "Powder output of macros."),
    kept("*MACRO_GASOUTPUT", kNum, "", "Gas output of macros."),
    kept("*MACRO_LASEROUTPUT", kNum, "", "Laser output of macros."),
    kept("*MACRO_POWDERTIME", kNum, "", "Powder time of macros."),
    kept("*MACRO_GASTIME", kNum, "", "Gas time of macros."),
    kept("*RAMP_STEP", kNum, "mm", "Ramp step."),
    kept("*TXTILT", kOnOff, "", "Tilt by vector."),
    kept("*TXVEC", kVec, "", "Tilt vector (four numbers)."),
    kept("*TILT_RULE", kNum, "", "Tilt rule."),
    kept("*TX_NAME", kFile, "", "Tilt file."),
    onOff("*PLRED", kModel, "Thins runs of points along the paths."),
    kept("*HEAD_CHECK_ONLY", kOnOff, "", "Head check only."),
    kept("*TOOL_REFHEIGHT", kNum, "mm", "Tool reference height."),
    kept("*ANGLE_ZMODE", kNum, "", "Angle z mode."),
    onOff("*TEST_MC", kBounds, "Automatic boundaries take *MILL_KFY as 3DF."),
    file("*TOOL_CONTOUR", kTool, "Tool contour file: the holder and head shapes."),
    file("*HOLDER_3DF", kTool, "Holder shape as a 3DF mesh."),
    file("*HEAD_3DF", kTool, "Head shape as a 3DF mesh."),
    file("*HOLDER_KFY", kTool, "Holder shape as a kFY contour."),
    file("*HEAD_KFY", kTool, "Head shape as a kFY contour."),
    size("*HOLDER_CLEARANCE", kTool, "Clearance kept between holder and model."),
    size("*HEAD_CLEARANCE", kTool, "Clearance kept between head and model."),
    onOff("*CHECK_PLANE", kMacros, "Checks path starts against a plane."),
    number("*CLIP_FAC", kModel, "", "Clip factor of the contact."),
    onOff("*ALLOW_BACKDRAFT", kBounds, "Automatic boundaries allow backdraft."),
    number("*USE_PBOUND", kBounds, "",
           "Automatic boundaries: 1 offset, 2 outline, other: by "
           "height."),
    kept("*CHECK_ZLIFT", kNum, "", "Z lift check."),
    kept("*RAPID_LOGIC", kNum, "", "Rapid logic."),
    kept("*MAX_CLEAR_DIST", kNum, "mm", "Largest clearance distance."),
    kept("*CLEAR_FEEDRATE", kNum, "mm/min", "Clearance feedrate."),
    kept("*CLEAR_MOVEMENT", kNum, "", "Clearance movement."),
    kept("*MAX_DIST_ANGLE", kNum, "degrees", "Largest distance angle."),
    kept("*MAX_PLANE_ANGLE", kNum, "degrees", "Largest plane angle."),
    kept("*SHAFT_MESH", kOnOff, "", "Shank as mesh."),
    number("*NCSTEP", kMacros, "", "Step mode of the short links."),
    size("*HOLDER_3DF_TOL", kTool, "Chord tolerance of the holder mesh."),
    size("*HEAD_3DF_TOL", kTool, "Chord tolerance of the head mesh."),
    number("*PREC_ANGLE", kModel, "degrees", "Precision angle of the contact (0: off)."),
    kept("*TILT_PASS", kNum, "", "Tilt pass."),
    same("*DURCHGANG", "*TILT_PASS"),
    kept("*REF_CENTER", kVec, "mm", "Reference centre."),
    kept("*RADIUS", kNum, "mm", "Radius."),
    kept("*ANGLE", kNum, "degrees", "Angle."),
    kept("*AVOID_STRATEGY", kNum, "", "Avoidance strategy."),
    kept("*AVOID_MODE", kNum, "", "Avoidance mode."),
    kept("*CRANGE_NEG", kNum, "degrees", "Negative C range."),
    kept("*CRANGE_POS", kNum, "degrees", "Positive C range."),
    kept("*TILT_AUTO", kOnOff, "", "Automatic tilt."),
    kept("*TILT_AUTO_SEG", kOnOff, "", "Automatic tilt by segment."),
    size("*STOCK_HEIGHT", kStock,
         "Stock above the part: passes this much higher, one vertical "
         "step apart, before each level."),
    file("*STOCK_3DF", kStock,
         "Stock model (3DF or STL): moves that would cut only air above it "
         "become gaps."),
    kept("*ORIG_O", kVec, "mm", "Original origin."),
    kept("*ORIG_X", kVec, "", "Original x axis."),
    kept("*ORIG_Y", kVec, "", "Original y axis."),
    kept("*ORIG_Z", kVec, "", "Original z axis."),
    kept("*IPOL_ANGLE", kNum, "degrees", "Interpolation angle."),
    kept("*IPOL_CHECK", kOnOff, "", "Interpolation check."),
    onOff("*CHECK_STARTPT", kMacros, "With *CHECK_PLANE: checks the start point too."),
    kept("*TILT_NORMAL", kOnOff, "", "Tilt along normals."),
    kept("*TILT_THROUGH", kOnOff, "", "Tilt through."),
    kept("*TILT_SHORTEST_3D", kOnOff, "", "Shortest 3D tilt."),
    kept("*USE_ORIG", kOnOff, "", "Uses the original system."),
    kept("*BRANGE", kNum, "degrees", "B range."),
    kept("*PLANE_ANGLE", kNum, "degrees", "Plane angle."),
    kept("*PLANE_OFFSET", kNum, "mm", "Plane offset."),
    kept("*NC_GEN", kOnOff, "", "Generates NC."),
    same("*NC_GENERATE", "*NC_GEN"),
    kept("*WCOLL_BMODE", kNum, "", "Holder clearance boundary mode."),
    number("*ZFILLET", kModel, "mm",
           "Fillet radius: dips of a path's height narrower than a circle of this radius are "
           "bridged (0: off)."),
    kept("*LEAD_MAX", kNum, "degrees", "Largest lead angle."),
    kept("*FREE_MIN", kNum, "degrees", "Smallest free angle."),
    kept("*FREE_MAX", kNum, "degrees", "Largest free angle."),
    kept("*AUTO_CRANGE", kNum, "degrees", "Automatic C range."),
    kept("*AUTO_INHERIT", kOnOff, "", "Automatic inherit."),
    onOff("*POCKET_REDUCE", kPocket, "Point reduction of the pocket rings (10; 0: off)."),
    kept("*AUTO_CRANGE0", kNum, "degrees", "Automatic C range at 0."),
    kept("*AUTO_CRANGE90", kNum, "degrees", "Automatic C range at 90."),
    number("*FLAT_CONNECT_FACTOR", kPocket, "",
           "Smooths the pocket strategy's moves between rings over this factor x the tool "
           "diameter (10)."),
    onOff("*EDGE_MOVEMENT", kPocket,
          "Moves out into the uncut corners between the pocket rings, whatever the stepover "
          "(10)."),
    kept("*MACRO_SHEIGHT", kNum, "mm", "Macro start height."),
    kept("*EXTRA_ONLY", kOnOff, "", "Extra surfaces only."),
    onOff("*IGNORE_PROFILE", kPocket,
          "The boundary (or *CBND_NAME) becomes the pocket geometry (10)."),
    kept("*UNDERCUT_MODE", kNum, "", "Undercut mode."),
    onOff("*THICK_SHAFT", kTool, "Reports no extra tool lift of *HOLDCHECK_MODE 4."),
    kept("*PROJ_MODE", kNum, "", "Projection mode."),
    kept("*PROJ_ANGLE", kNum, "degrees", "Projection angle."),
    kept("*COMP_SIDE", kNum, "", "Compensation side."),
    kept("*CENTER_HEIGHT", kNum, "mm", "Centre height of a barrel tool."),
    kept("*BARREL_HEIGHT", kNum, "mm", "Barrel height."),
    kept("*BARREL_RADIUS", kNum, "mm", "Barrel radius."),
    number("*PATH_CASH_CT", kModel, "count", 0, kOpen,
           "Lines a thread keeps in memory before it spills them to *TMP_DIR (0: never)."),
    onOff("*PARTIAL_MODE", kGuides,
          "Flow strategy: machines only part of each cross line (and halves the sample step)."),
    number("*PARTIAL_FROM", kGuides, "mm", "With *PARTIAL_MODE: the length kept before the start."),
    number("*PARTIAL_TO", kGuides, "mm", "With *PARTIAL_MODE: the length kept after it."),
    kept("*FORCE_FIXED", kOnOff, "", "Forces a fixed axis."),
    number("*LNRED", kModel, "", "Line reduction setting of the point reduction."),
    onOff("*BND_SORT", kBounds, "Reads the boundaries sorted."),
    kept("*GENBTM_CRV", kOnOff, "", "Generates the bottom curve."),
    size("*MAXDEV", kModel, "Largest deviation of the point reduction (0: half the precision)."),
    number("*REDUCE_MODE", kModel, "", "Mode of the point reduction."),
    kept("*MESH_OFFSET", kNum, "mm", "Mesh offset."),
    kept("*PROFIL_START", kFile, "", "Start profile."),
    kept("*PROFIL_END", kFile, "", "End profile."),
    file("*HBND", kKept, "Extra boundary of a job file (each line adds one to a list)."),
    file("*HSYNC", kKept, "Extra sync file of a job file (each line adds one to a list)."),
};

// Counts every row, alias rows included, from the array's size at compile time, so adding or
// removing a row changes it with no other edit.
const int kJobKeyInfoCount = sizeof jobKeyInfo / sizeof jobKeyInfo[0];

namespace {

// Linear search in table order where the first match wins, so a keyword listed twice would only
// ever find its first row. A null keyword finds nothing. Unlike jobKeyInfoFind, an alias row is
// returned as it stands.
const JobKeyInfo* findRow(const char* keyword) {
  if (keyword == nullptr) return nullptr;
  for (const JobKeyInfo& row : jobKeyInfo) {
    // Each call walks up to kJobKeyInfoCount rows; a keyword that is not in the table costs one
    // full pass before null comes back.
    if (strEqualsNoCase(row.keyword, keyword)) return &row;
  }
  return nullptr;
}

// The codes of a choice, in the order the row lists them.
std::vector<double> codesOf(const char* choices) {
  // The list is parsed anew on every call and nothing is cached, so each range test or range text
  // of a choice reads the code text again.
  std::vector<double> codes;
  const char* p = choices;
  // A null list gives no codes, and so does an empty one. Each parse starts where the previous one
  // ended: "1 2 3" gives 1, then 2, then 3 in three passes.
  while (p != nullptr && *p != '\0') {
    char* end = nullptr;
    const double v = strToDoubleC(p, &end);
    // When the parser reads nothing the loop stops, so trailing text or a word that is no number
    // ends the list with the codes read so far instead of looping on the same spot.
    if (end == p) break;
    // Codes keep the order of the text, which jobKeyRangeText follows when it lists them.
    codes.push_back(v);
    p = end;
  }
  return codes;
}

std::string numberText(double v) {
  // %g keeps six significant digits and drops trailing zeros: 100 gives "100", 0.5 gives "0.5",
  // 100000 gives "100000" and 1000000 gives "1e+06". 32 characters hold any double written this
  // way.
  char text[32];
  std::snprintf(text, sizeof text, "%g", v);
  return text;
}

}  // namespace

// Resolves aliases one step: "*STEP_DOWN" finds its alias row, whose target "*VERTZUSTEL" then
// yields the row carrying the group, kind and range. An unknown keyword, or an alias whose target
// is not in the table, gives null, so a caller must check the result.
const JobKeyInfo* jobKeyInfoFind(const char* keyword) {
  const JobKeyInfo* row = findRow(keyword);
  // One hop is enough because no alias in the table names another alias; were one to, the lookup
  // would stop at the middle row.
  if (row != nullptr && row->sameAs != nullptr) row = findRow(row->sameAs);
  return row;
}

// Maps each of the twelve groups to its heading. The guides and pocket headings name the strategy
// numbers they belong to, the same numbers the rows' descriptions use.
const char* jobKeyGroupTitle(JobKeyGroup group) {
  switch (group) {
    case kKeyGroupTool:
      return "Tool and holder";
    case kKeyGroupStrategy:
      return "Strategy and lines";
    case kKeyGroupGuides:
      return "Guide curves (strategies 3, 5, 6, 8 and 9)";
    case kKeyGroupPocket:
      return "Pocket strategy (10)";
    case kKeyGroupInfeed:
      return "Infeed and levels";
    case kKeyGroupBoundaries:
      return "Boundaries";
    case kKeyGroupMacros:
      return "Macros and links";
    case kKeyGroupStock:
      return "Stock";
    case kKeyGroupModel:
      return "Model and precision";
    case kKeyGroupOutput:
      return "Output";
    case kKeyGroupFiles:
      return "Files and directories";
    // Alias rows and kept rows share this heading.
    case kKeyGroupKept:
      return "Read and kept, used by nothing the system runs";
    // Any other value, such as a number cast to the enum that names no group, gets an empty text.
    default:
      return "";
  }
}

bool jobKeyInRange(const JobKeyInfo& row, double value) {
  // A choice row without a code list skips this branch; its kind is not a number, so it then
  // passes below. The match is exact, so 2.0000001 is not code 2.
  if (row.value == kKeyValueChoice && row.choices != nullptr) {
    for (const double code : codesOf(row.choices)) {
      if (value == code) return true;
    }
    // No listed code matched: for instance 4 for *FRTYP, or NaN for any choice, since NaN equals
    // nothing.
    return false;
  }
  // Switches, vectors, files, directories and texts are accepted whatever the value, NaN included.
  if (row.value != kKeyValueNumber) return true;
  // NaN fails every number row here, even one with both ends open, because both comparisons are
  // false. An infinite value passes a row whose matching end is open, and fails one whose end is
  // finite.
  return value >= row.low && value <= row.high;
}

// Spells a row's range as the range messages show it after the value: the codes of a choice joined
// as "1, 2 or 3", a number range as "10 to 100", "at least 0" or "at most N", and an empty text
// when the row has no range. It takes the same kind branches as jobKeyInRange, so the text
// describes what that test accepts.
std::string jobKeyRangeText(const JobKeyInfo& row) {
  if (row.value == kKeyValueChoice && row.choices != nullptr) {
    const std::vector<double> codes = codesOf(row.choices);
    // An empty code list leaves this text empty.
    std::string text;
    for (std::size_t i = 0; i < codes.size(); ++i) {
      // Commas come between codes except before the last, which takes " or ": *MACRO_START gives
      // "1, 2, 3, 4, 6, 8 or 100", a single code gives just "1", and two codes give "1 or 2".
      if (i > 0) text += i + 1 == codes.size() ? " or " : ", ";
      text += numberText(codes[i]);
    }
    return text;
  }
  // Kinds other than choice and number have no range to show. A choice row with a null code list
  // also ends here with an empty text, matching jobKeyInRange, which accepts any value for it.
  if (row.value != kKeyValueNumber) return "";
  // An infinite end is left out of the text; the helpers set -kOpen only as a low end and kOpen
  // only as a high end.
  const bool low = std::isfinite(row.low);
  const bool high = std::isfinite(row.high);
  // *MACRO_IWIN has 0 and 180 and gives "0 to 180"; *GRID_XY gives "10 to 100".
  if (low && high) return numberText(row.low) + " to " + numberText(row.high);
  // Rows built by size and feed, and the number rows given 0 and kOpen such as *DREHZAHL, end here
  // with "at least 0".
  if (low) return "at least " + numberText(row.low);
  // No row in the table has only a finite high end, so this text appears only for a row written
  // with a low of -kOpen and a finite high.
  if (high) return "at most " + numberText(row.high);
  // Both ends open: number rows given no range, and every kept number, show an empty text.
  return "";
}
