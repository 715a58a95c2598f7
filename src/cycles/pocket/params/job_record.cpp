/*
 * Maps the job file's "*" keywords onto the fields of the global pktJobRecord. Each row of
 * pktJobKeywords names a keyword, how its value is stored, a 0/1 column, how its value text is
 * parsed, the field it writes and, for text fields only, that field's byte size. pktJobEnums
 * supplies the word lists for rows whose parse column holds an enumeration kind. pktApplyJobLines
 * hands both tables and the lines to jobApplyLines, and pktKeywordIndex finds the row of a
 * keyword.
 */
#include "cycles/pocket/params/job_record.h"

#include <cstring>

#include "formats/settings/cfg_lines.h"

// Zero-initialised at load, and every keyword row points into it, so applying the lines writes
// here directly. pktResetSettings returns it to this state at each run's start.
PktJobRecord pktJobRecord{};

namespace {

// The enumeration kind of the drawing-mode keywords.
constexpr int32_t kPktEnumCadMode = 101;

// The words of that kind and the value each stores: DXF stores 0 and MI stores 1. The null word
// ends the list, as the -1 row ends pktJobEnums.
constexpr JobEnumWord kCadModeWords[] = {{"DXF", 0}, {"MI", 1}, {nullptr, 0}};

}  // namespace

// Binds kind kPktEnumCadMode to its words. A row of pktJobKeywords whose parse column holds
// kPktEnumCadMode, as *CAD_MODE and *ORI_AUTO do, refers to this list by that kind. The row with
// kind -1 ends the list.
const JobEnumList pktJobEnums[] = {{kPktEnumCadMode, kCadModeWords}, {-1, nullptr}};

// Sized one past kPktJobKeywordCount for the all-null row that ends it. More rows than the count
// fail to compile, and fewer leave zeroed rows whose null keyword also ends a search. Several
// pairs of keywords write one field, so a job may use either name: *KFY and *KFY_DATEI, *RGB_G0
// and *G0_COLOR_RGB, *RGB_G1 and *G1_COLOR_RGB, *INCH and *INCH_MODE, *START and *STARTPT. Text
// rows pass sizeof their array as the limit, and all other rows pass 0.
const JobKeywordTable pktJobKeywords[kPktJobKeywordCount + 1] = {
    {"*RIF_NAME", kJobStoreText, 1, kJobParseRest, &pktJobRecord.RIF_NAME,
     sizeof pktJobRecord.RIF_NAME},
    {"*GEN_RIF", kJobStoreI16, 1, kJobParseNumber, &pktJobRecord.GEN_RIF, 0},
    {"*EVAL_RIF", kJobStoreI16, 1, kJobParseNumber, &pktJobRecord.EVAL_RIF, 0},
    {"*MIN_ELEM", kJobStoreI16, 1, kJobParseNumber, &pktJobRecord.MIN_ELEM, 0},
    {"*EPSILON", kJobStoreF64, 1, kJobParseNumber, &pktJobRecord.EPSILON, 0},
    {"*MIN_LENGTH", kJobStoreF64, 1, kJobParseNumber, &pktJobRecord.MIN_LENGTH, 0},
    {"*KFY", kJobStoreText, 1, kJobParseNumber, &pktJobRecord.KFY, sizeof pktJobRecord.KFY},
    {"*KFY_DATEI", kJobStoreText, 1, kJobParseNumber, &pktJobRecord.KFY, sizeof pktJobRecord.KFY},
    {"*APT", kJobStoreText, 0, kJobParseRest, &pktJobRecord.APT, sizeof pktJobRecord.APT},
    {"*REPORT", kJobStoreText, 0, kJobParseRest, &pktJobRecord.REPORT, sizeof pktJobRecord.REPORT},
    {"*UMLAUF", kJobStoreI16, 1, kJobParseNumber, &pktJobRecord.UMLAUF, 0},
    {"*REPORT_CLASS", kJobStoreI16, 0, kJobParseNumber, &pktJobRecord.REPORT_CLASS, 0},
    {"*AUFMASS", kJobStoreF64, 1, kJobParseNumber, &pktJobRecord.AUFMASS, 0},
    {"*OBERFL", kJobStoreF64, 1, kJobParseNumber, &pktJobRecord.OBERFL, 0},
    {"*TIEF", kJobStoreF64, 1, kJobParseNumber, &pktJobRecord.TIEF, 0},
    {"*SICHDIST", kJobStoreF64, 1, kJobParseNumber, &pktJobRecord.SICHDIST, 0},
    {"*SICHEBENE", kJobStoreF64, 1, kJobParseNumber, &pktJobRecord.SICHEBENE, 0},
    {"*FRTYP", kJobStoreI16, 1, kJobParseNumber, &pktJobRecord.FRTYP, 0},
    {"*FRRADIUS", kJobStoreF64, 1, kJobParseNumber, &pktJobRecord.FRRADIUS, 0},
    {"*FRLAENGE", kJobStoreF64, 1, kJobParseNumber, &pktJobRecord.FRLAENGE, 0},
    {"*XVORSCHUB", kJobStoreF64, 1, kJobParseNumber, &pktJobRecord.XVORSCHUB, 0},
    {"*ZVORSCHUB", kJobStoreF64, 1, kJobParseNumber, &pktJobRecord.ZVORSCHUB, 0},
    {"*HORIZUSTEL", kJobStoreF64, 1, kJobParseNumber, &pktJobRecord.HORIZUSTEL, 0},
    {"*DREHZAHL", kJobStoreF64, 1, kJobParseNumber, &pktJobRecord.DREHZAHL, 0},
    {"*WKZNUMMER", kJobStoreI32, 1, kJobParseNumber, &pktJobRecord.WKZNUMMER, 0},
    {"*DREHRICHT", kJobStoreI16, 1, kJobParseNumber, &pktJobRecord.DREHRICHT, 0},
    {"*KUEHLMITTEL", kJobStoreI16, 1, kJobParseNumber, &pktJobRecord.KUEHLMITTEL, 0},
    {"*WZKO_O", kJobStoreF64x3, 1, kJobParse3, &pktJobRecord.WZKO_O, 0},
    {"*WZKO_X", kJobStoreF64x3, 1, kJobParse3, &pktJobRecord.WZKO_X, 0},
    {"*WZKO_Y", kJobStoreF64x3, 1, kJobParse3, &pktJobRecord.WZKO_Y, 0},
    {"*WZKO_Z", kJobStoreF64x3, 1, kJobParse3, &pktJobRecord.WZKO_Z, 0},
    {"*NCKO_O", kJobStoreF64x3, 0, kJobParse3, &pktJobRecord.NCKO_O, 0},
    {"*NCKO_X", kJobStoreF64x3, 0, kJobParse3, &pktJobRecord.NCKO_X, 0},
    {"*NCKO_Y", kJobStoreF64x3, 0, kJobParse3, &pktJobRecord.NCKO_Y, 0},
    {"*NCKO_Z", kJobStoreF64x3, 0, kJobParse3, &pktJobRecord.NCKO_Z, 0},
    {"*X11", kJobStoreI16, 0, kJobParseNumber, &pktJobRecord.X11, 0},
    {"*NC_BODY", kJobStoreI16, 0, kJobParseNumber, &pktJobRecord.NC_BODY, 0},
    {"*RIF_DIR", kJobStoreText, 0, kJobParseToken, &pktJobRecord.RIF_DIR,
     sizeof pktJobRecord.RIF_DIR},
    {"*TMP_DIR", kJobStoreText, 0, kJobParseToken, &pktJobRecord.TMP_DIR,
     sizeof pktJobRecord.TMP_DIR},
    {"*VERTZUSTEL", kJobStoreF64, 1, kJobParseNumber, &pktJobRecord.VERTZUSTEL, 0},
    {"*AUFMASS_Z", kJobStoreF64, 1, kJobParseNumber, &pktJobRecord.AUFMASS_Z, 0},
    {"*ZUSTELL_X", kJobStoreF64, 1, kJobParseNumber, &pktJobRecord.ZUSTELL_X, 0},
    {"*ZUSTELL_Y", kJobStoreF64, 1, kJobParseNumber, &pktJobRecord.ZUSTELL_Y, 0},
    {"*JOBID", kJobStoreI16, 0, kJobParseNumber, &pktJobRecord.JOBID, 0},
    {"*ZUSTELL_OK", kJobStoreI16, 1, kJobParseNumber, &pktJobRecord.ZUSTELL_OK, 0},
    {"*START_GIVEN", kJobStoreI16, 1, kJobParseNumber, &pktJobRecord.ZUSTELL_OK, 0},
    {"*EDGE_MOVEMENT", kJobStoreI16, 1, kJobParseNumber, &pktJobRecord.EDGE_MOVEMENT, 0},
    {"*G0_COLOR_RGB", kJobStoreF64x3, 1, kJobParse3, &pktJobRecord.G0_COLOR_RGB, 0},
    {"*G1_COLOR_RGB", kJobStoreF64x3, 1, kJobParse3, &pktJobRecord.G1_COLOR_RGB, 0},
    {"*RGB_G0", kJobStoreF64x3, 1, kJobParse3, &pktJobRecord.G0_COLOR_RGB, 0},
    {"*RGB_G1", kJobStoreF64x3, 1, kJobParse3, &pktJobRecord.G1_COLOR_RGB, 0},
    {"*CAD_MODE", kJobStoreI16, 1, kPktEnumCadMode, &pktJobRecord.CAD_MODE, 0},
    {"*ORI_AUTO", kJobStoreI16, 1, kPktEnumCadMode, &pktJobRecord.ORI_AUTO, 0},
    {"*REF_RADIUS", kJobStoreF64, 1, kJobParseNumber, &pktJobRecord.REF_RADIUS, 0},
    {"*MACRO_TRAD", kJobStoreF64, 1, kJobParseNumber, &pktJobRecord.MACRO_TRAD, 0},
    {"*MACRO_TMODE", kJobStoreI16, 1, kJobParseNumber, &pktJobRecord.MACRO_TMODE, 0},
    {"*STRATEGY", kJobStoreI16, 1, kJobParseNumber, &pktJobRecord.STRATEGY, 0},
    {"*MACRO_IWIN", kJobStoreF64, 1, kJobParseNumber, &pktJobRecord.MACRO_IWIN, 0},
    {"*MACRO_TSWIN", kJobStoreF64, 1, kJobParseNumber, &pktJobRecord.MACRO_TSWIN, 0},
    {"*MACRO_END", kJobStoreI16, 1, kJobParseNumber, &pktJobRecord.MACRO_END, 0},
    {"*PLANE_RETRACT", kJobStoreI16, 1, kJobParseNumber, &pktJobRecord.PLANE_RETRACT, 0},
    {"*MACRO_ERAD", kJobStoreF64, 1, kJobParseNumber, &pktJobRecord.MACRO_ERAD, 0},
    {"*STOCK", kJobStoreI16, 1, kJobParseNumber, &pktJobRecord.STOCK, 0},
    {"*WALL_ANGLE", kJobStoreF64, 1, kJobParseNumber, &pktJobRecord.WALL_ANGLE, 0},
    {"*FRTYP", kJobStoreI16, 1, kJobParseNumber, &pktJobRecord.FRTYP, 0},
    {"*FRBOGEN", kJobStoreF64, 1, kJobParseNumber, &pktJobRecord.FRBOGEN, 0},
    {"*TOTAL_TOOL_LENGTH", kJobStoreF64, 1, kJobParseNumber, &pktJobRecord.TOTAL_TOOL_LENGTH, 0},
    {"*CUTTING_LENGTH", kJobStoreF64, 1, kJobParseNumber, &pktJobRecord.CUTTING_LENGTH, 0},
    {"*LENGTH1", kJobStoreF64, 1, kJobParseNumber, &pktJobRecord.LENGTH1, 0},
    {"*LENGTH2", kJobStoreF64, 1, kJobParseNumber, &pktJobRecord.LENGTH2, 0},
    {"*DIAMETER1", kJobStoreF64, 1, kJobParseNumber, &pktJobRecord.DIAMETER1, 0},
    {"*DIAMETER2", kJobStoreF64, 1, kJobParseNumber, &pktJobRecord.DIAMETER2, 0},
    {"*RVORSCHUB", kJobStoreF64, 1, kJobParseNumber, &pktJobRecord.RVORSCHUB, 0},
    {"*VVORSCHUB", kJobStoreF64, 1, kJobParseNumber, &pktJobRecord.VVORSCHUB, 0},
    {"*INCH", kJobStoreI16, 1, kJobParseNumber, &pktJobRecord.INCH, 0},
    {"*INCH_MODE", kJobStoreI16, 1, kJobParseNumber, &pktJobRecord.INCH, 0},
    {"*MACRO_START", kJobStoreI16, 1, kJobParseNumber, &pktJobRecord.MACRO_START, 0},
    {"*MACRO_SRAD", kJobStoreF64, 1, kJobParseNumber, &pktJobRecord.MACRO_SRAD, 0},
    {"*REF_JOBTYPE", kJobStoreI16, 1, kJobParseNumber, &pktJobRecord.REF_JOBTYPE, 0},
    {"*SEITE", kJobStoreI16, 1, kJobParseNumber, &pktJobRecord.SEITE, 0},
    {"*STARTPT", kJobStoreF64x3, 1, kJobParse3, &pktJobRecord.STARTPT, 0},
    {"*START", kJobStoreF64x3, 1, kJobParse3, &pktJobRecord.STARTPT, 0},
    {"*PRG_DIR", kJobStoreText, 0, kJobParseToken, &pktJobRecord.PRG_DIR,
     sizeof pktJobRecord.PRG_DIR},
    {"*LOC_DIR", kJobStoreText, 0, kJobParseToken, &pktJobRecord.LOC_DIR,
     sizeof pktJobRecord.LOC_DIR},
    {"*STEP_MAX", kJobStoreF64, 0, kJobParseNumber, &pktJobRecord.STEP_MAX, 0},
    {"*STEP_MIN", kJobStoreF64, 0, kJobParseNumber, &pktJobRecord.STEP_MIN, 0},
    {"*STOCKONLY", kJobStoreI16, 1, kJobParseNumber, &pktJobRecord.STOCKONLY, 0},
    {"*INFEED_RADIUS", kJobStoreF64, 0, kJobParseNumber, &pktJobRecord.INFEED_RADIUS, 0},
    {"*FILLET_RADIUS", kJobStoreF64, 0, kJobParseNumber, &pktJobRecord.FILLET_RADIUS, 0},
    {"*COMPLETE_POCKET", kJobStoreI16, 1, kJobParseNumber, &pktJobRecord.COMPLETE_POCKET, 0},
    {"*FILLET_CORNERS", kJobStoreI16, 1, kJobParseNumber, &pktJobRecord.FILLET_CORNERS, 0},
    {"*CONSIDER_TOOLTYPE", kJobStoreI16, 1, kJobParseNumber, &pktJobRecord.CONSIDER_TOOLTYPE, 0},
    {"*TAPER_ANGLE", kJobStoreF64, 1, kJobParseNumber, &pktJobRecord.TAPER_ANGLE, 0},
    {"*TAPER_HEIGHT", kJobStoreF64, 1, kJobParseNumber, &pktJobRecord.TAPER_HEIGHT, 0},
    {"*TOOL_TIP", kJobStoreI16, 1, kJobParseNumber, &pktJobRecord.TOOL_TIP, 0},
    {"*CONTOUR_PROJECTION", kJobStoreI16, 1, kJobParseNumber, &pktJobRecord.CONTOUR_PROJECTION, 0},
    {"*STEP_FACTOR", kJobStoreF64, 1, kJobParseNumber, &pktJobRecord.STEP_FACTOR, 0},
    {"*OPEN_POCKET", kJobStoreI16, 1, kJobParseNumber, &pktJobRecord.OPEN_POCKET, 0},
    {"*STEP_STRATEGY", kJobStoreI16, 1, kJobParseNumber, &pktJobRecord.STEP_STRATEGY, 0},
    {"*OVERLAP", kJobStoreF64, 1, kJobParseNumber, &pktJobRecord.OVERLAP, 0},
    {"*PLUNGE_LAST", kJobStoreI16, 1, kJobParseNumber, &pktJobRecord.PLUNGE_LAST, 0},
    {"*OPEN_INOUT", kJobStoreI16, 1, kJobParseNumber, &pktJobRecord.OPEN_INOUT, 0},
    {"*MACRO_HWIN", kJobStoreF64, 1, kJobParseNumber, &pktJobRecord.MACRO_HWIN, 0},
    {"*MACRO_TABST", kJobStoreF64, 1, kJobParseNumber, &pktJobRecord.MACRO_TABST, 0},
    {"*SPIRAL", kJobStoreI16, 1, kJobParseNumber, &pktJobRecord.SPIRAL, 0},
    {"*SPIRAL_TOL", kJobStoreF64, 1, kJobParseNumber, &pktJobRecord.SPIRAL_TOL, 0},
    {"*SURFACE_OFFSET", kJobStoreF64, 1, kJobParseNumber, &pktJobRecord.SURFACE_OFFSET, 0},
    {"*TROCH_COUNT", kJobStoreI16, 1, kJobParseNumber, &pktJobRecord.TROCH_COUNT, 0},
    {"*ARC_CORRECT", kJobStoreI16, 1, kJobParseNumber, &pktJobRecord.ARC_CORRECT, 0},
    {nullptr, 0, 0, 0, nullptr, 0},
};

// Returns the index of the first row whose keyword equals keyword exactly; case counts, as with
// strcmp. A keyword listed twice yields its first row. For example, "*TIEF" gives 14, the
// fifteenth row.
int pktKeywordIndex(const char* keyword) {
  // Checked first because strcmp on a null pointer is undefined; a null keyword gives -1.
  if (keyword == nullptr) return -1;
  // Stops at the terminating row's null keyword, so the loop does not read past the table.
  for (int i = 0; pktJobKeywords[i].keyword != nullptr; ++i) {
    if (std::strcmp(pktJobKeywords[i].keyword, keyword) == 0) return i;
  }
  // A keyword the table lacks gives -1.
  return -1;
}

int pktApplyJobLines(const CfgLine* lines) {
  // The result of jobApplyLines is not read, so this returns 1 whatever the lines held; the two
  // null arguments are passed as they stand.
  jobApplyLines(pktJobKeywords, pktJobEnums, lines, nullptr, nullptr);
  return 1;
}
