/*
 * Maps the keyword lines of a pocket job file onto the fields of one process-wide job record. Each
 * row of pktJobKeywords gives a keyword, how its value is stored and parsed, and the byte offset
 * of its field in PktJobRecord, with the field's size for text. The drawing-mode rows take a word
 * from the list that pktJobEnums pairs with their kind. pktApplyJobLines hands the table, the
 * record and the lines to jobApplyLines, and pktKeywordIndex finds a keyword's row. The record
 * keeps what earlier lines set until pktResetSettings clears it at the start of a run.
 */
#include "cycles/pocket/job/pocket_job_record.h"

#include <cstring>

#include "formats/settings/cfg_lines.h"

// Value-initialized, so every number starts at 0 and every text field empty until pktResetSettings
// or the job lines change it.
PktJobRecord pktJobRecord{};

namespace {

// The enumeration kind of the drawing-mode keywords.
constexpr int32_t kPktEnumCadMode = 101;

// Word list for the drawing-mode keywords: "DXF" stands for 0 and "MI" for 1; the row with a null
// word ends the list, so a search stops there rather than at a count.
constexpr JobEnumWord kCadModeWords[] = {{"DXF", 0}, {"MI", 1}, {nullptr, 0}};

}  // namespace

// Pairs each enumeration kind with its word list; the kind -1 with a null list ends it. The
// *CAD_MODE and *ORI_AUTO rows hold kPktEnumCadMode in their parse column, which is the kind that
// links them to this pair, so the value here and in those rows must stay equal.
const JobEnumList pktJobEnums[] = {{kPktEnumCadMode, kCadModeWords}, {-1, nullptr}};

// One row per keyword: the keyword with its leading '*', the store kind, a 0/1 flag, the parse
// kind, the field's offset in PktJobRecord and, for text fields, the field's size (0 for numbers
// and triples). The row holds only the offset, so its store kind has to match the type of the
// field there. Several keywords write one field: "*KFY_DATEI" with "*KFY", "*START" with
// "*STARTPT", "*RGB_G0" and "*RGB_G1" with the colour triples, "*INCH_MODE" with "*INCH". The null
// row ends the table; the array has room for kPktJobKeywordCount rows plus that one, so a new
// keyword needs a larger count.
const JobKeywordTable pktJobKeywords[kPktJobKeywordCount + 1] = {
    {"*RIF_NAME", kJobStoreText, 1, kJobParseRest, offsetof(PktJobRecord, RIF_NAME),
     sizeof(PktJobRecord::RIF_NAME)},
    {"*GEN_RIF", kJobStoreI16, 1, kJobParseNumber, offsetof(PktJobRecord, GEN_RIF), 0},
    {"*EVAL_RIF", kJobStoreI16, 1, kJobParseNumber, offsetof(PktJobRecord, EVAL_RIF), 0},
    {"*MIN_ELEM", kJobStoreI16, 1, kJobParseNumber, offsetof(PktJobRecord, MIN_ELEM), 0},
    {"*EPSILON", kJobStoreF64, 1, kJobParseNumber, offsetof(PktJobRecord, EPSILON), 0},
    {"*MIN_LENGTH", kJobStoreF64, 1, kJobParseNumber, offsetof(PktJobRecord, MIN_LENGTH), 0},
    {"*KFY", kJobStoreText, 1, kJobParseNumber, offsetof(PktJobRecord, KFY),
     sizeof(PktJobRecord::KFY)},
    {"*KFY_DATEI", kJobStoreText, 1, kJobParseNumber, offsetof(PktJobRecord, KFY),
     sizeof(PktJobRecord::KFY)},
    {"*APT", kJobStoreText, 0, kJobParseRest, offsetof(PktJobRecord, APT),
     sizeof(PktJobRecord::APT)},
    {"*REPORT", kJobStoreText, 0, kJobParseRest, offsetof(PktJobRecord, REPORT),
     sizeof(PktJobRecord::REPORT)},
    {"*UMLAUF", kJobStoreI16, 1, kJobParseNumber, offsetof(PktJobRecord, UMLAUF), 0},
    {"*REPORT_CLASS", kJobStoreI16, 0, kJobParseNumber, offsetof(PktJobRecord, REPORT_CLASS), 0},
    {"*AUFMASS", kJobStoreF64, 1, kJobParseNumber, offsetof(PktJobRecord, AUFMASS), 0},
    {"*OBERFL", kJobStoreF64, 1, kJobParseNumber, offsetof(PktJobRecord, OBERFL), 0},
    {"*TIEF", kJobStoreF64, 1, kJobParseNumber, offsetof(PktJobRecord, TIEF), 0},
    {"*SICHDIST", kJobStoreF64, 1, kJobParseNumber, offsetof(PktJobRecord, SICHDIST), 0},
    {"*SICHEBENE", kJobStoreF64, 1, kJobParseNumber, offsetof(PktJobRecord, SICHEBENE), 0},
    {"*FRTYP", kJobStoreI16, 1, kJobParseNumber, offsetof(PktJobRecord, FRTYP), 0},
    {"*FRRADIUS", kJobStoreF64, 1, kJobParseNumber, offsetof(PktJobRecord, FRRADIUS), 0},
    {"*FRLAENGE", kJobStoreF64, 1, kJobParseNumber, offsetof(PktJobRecord, FRLAENGE), 0},
    {"*XVORSCHUB", kJobStoreF64, 1, kJobParseNumber, offsetof(PktJobRecord, XVORSCHUB), 0},
    {"*ZVORSCHUB", kJobStoreF64, 1, kJobParseNumber, offsetof(PktJobRecord, ZVORSCHUB), 0},
    {"*HORIZUSTEL", kJobStoreF64, 1, kJobParseNumber, offsetof(PktJobRecord, HORIZUSTEL), 0},
    {"*DREHZAHL", kJobStoreF64, 1, kJobParseNumber, offsetof(PktJobRecord, DREHZAHL), 0},
    {"*WKZNUMMER", kJobStoreI32, 1, kJobParseNumber, offsetof(PktJobRecord, WKZNUMMER), 0},
    {"*DREHRICHT", kJobStoreI16, 1, kJobParseNumber, offsetof(PktJobRecord, DREHRICHT), 0},
    {"*KUEHLMITTEL", kJobStoreI16, 1, kJobParseNumber, offsetof(PktJobRecord, KUEHLMITTEL), 0},
    {"*WZKO_O", kJobStoreF64x3, 1, kJobParse3, offsetof(PktJobRecord, WZKO_O), 0},
    {"*WZKO_X", kJobStoreF64x3, 1, kJobParse3, offsetof(PktJobRecord, WZKO_X), 0},
    {"*WZKO_Y", kJobStoreF64x3, 1, kJobParse3, offsetof(PktJobRecord, WZKO_Y), 0},
    {"*WZKO_Z", kJobStoreF64x3, 1, kJobParse3, offsetof(PktJobRecord, WZKO_Z), 0},
    {"*NCKO_O", kJobStoreF64x3, 0, kJobParse3, offsetof(PktJobRecord, NCKO_O), 0},
    {"*NCKO_X", kJobStoreF64x3, 0, kJobParse3, offsetof(PktJobRecord, NCKO_X), 0},
    {"*NCKO_Y", kJobStoreF64x3, 0, kJobParse3, offsetof(PktJobRecord, NCKO_Y), 0},
    {"*NCKO_Z", kJobStoreF64x3, 0, kJobParse3, offsetof(PktJobRecord, NCKO_Z), 0},
    {"*X11", kJobStoreI16, 0, kJobParseNumber, offsetof(PktJobRecord, X11), 0},
    {"*NC_BODY", kJobStoreI16, 0, kJobParseNumber, offsetof(PktJobRecord, NC_BODY), 0},
    {"*RIF_DIR", kJobStoreText, 0, kJobParseToken, offsetof(PktJobRecord, RIF_DIR),
     sizeof(PktJobRecord::RIF_DIR)},
    {"*TMP_DIR", kJobStoreText, 0, kJobParseToken, offsetof(PktJobRecord, TMP_DIR),
     sizeof(PktJobRecord::TMP_DIR)},
    {"*VERTZUSTEL", kJobStoreF64, 1, kJobParseNumber, offsetof(PktJobRecord, VERTZUSTEL), 0},
    {"*AUFMASS_Z", kJobStoreF64, 1, kJobParseNumber, offsetof(PktJobRecord, AUFMASS_Z), 0},
    {"*ZUSTELL_X", kJobStoreF64, 1, kJobParseNumber, offsetof(PktJobRecord, ZUSTELL_X), 0},
    {"*ZUSTELL_Y", kJobStoreF64, 1, kJobParseNumber, offsetof(PktJobRecord, ZUSTELL_Y), 0},
    {"*JOBID", kJobStoreI16, 0, kJobParseNumber, offsetof(PktJobRecord, JOBID), 0},
    {"*ZUSTELL_OK", kJobStoreI16, 1, kJobParseNumber, offsetof(PktJobRecord, ZUSTELL_OK), 0},
    {"*START_GIVEN", kJobStoreI16, 1, kJobParseNumber, offsetof(PktJobRecord, ZUSTELL_OK), 0},
    {"*EDGE_MOVEMENT", kJobStoreI16, 1, kJobParseNumber, offsetof(PktJobRecord, EDGE_MOVEMENT), 0},
    {"*G0_COLOR_RGB", kJobStoreF64x3, 1, kJobParse3, offsetof(PktJobRecord, G0_COLOR_RGB), 0},
    {"*G1_COLOR_RGB", kJobStoreF64x3, 1, kJobParse3, offsetof(PktJobRecord, G1_COLOR_RGB), 0},
    {"*RGB_G0", kJobStoreF64x3, 1, kJobParse3, offsetof(PktJobRecord, G0_COLOR_RGB), 0},
    {"*RGB_G1", kJobStoreF64x3, 1, kJobParse3, offsetof(PktJobRecord, G1_COLOR_RGB), 0},
    {"*CAD_MODE", kJobStoreI16, 1, kPktEnumCadMode, offsetof(PktJobRecord, CAD_MODE), 0},
    {"*ORI_AUTO", kJobStoreI16, 1, kPktEnumCadMode, offsetof(PktJobRecord, ORI_AUTO), 0},
    {"*REF_RADIUS", kJobStoreF64, 1, kJobParseNumber, offsetof(PktJobRecord, REF_RADIUS), 0},
    {"*MACRO_TRAD", kJobStoreF64, 1, kJobParseNumber, offsetof(PktJobRecord, MACRO_TRAD), 0},
    {"*MACRO_TMODE", kJobStoreI16, 1, kJobParseNumber, offsetof(PktJobRecord, MACRO_TMODE), 0},
    {"*STRATEGY", kJobStoreI16, 1, kJobParseNumber, offsetof(PktJobRecord, STRATEGY), 0},
    {"*MACRO_IWIN", kJobStoreF64, 1, kJobParseNumber, offsetof(PktJobRecord, MACRO_IWIN), 0},
    {"*MACRO_TSWIN", kJobStoreF64, 1, kJobParseNumber, offsetof(PktJobRecord, MACRO_TSWIN), 0},
    {"*MACRO_END", kJobStoreI16, 1, kJobParseNumber, offsetof(PktJobRecord, MACRO_END), 0},
    {"*PLANE_RETRACT", kJobStoreI16, 1, kJobParseNumber, offsetof(PktJobRecord, PLANE_RETRACT), 0},
    {"*MACRO_ERAD", kJobStoreF64, 1, kJobParseNumber, offsetof(PktJobRecord, MACRO_ERAD), 0},
    {"*STOCK", kJobStoreI16, 1, kJobParseNumber, offsetof(PktJobRecord, STOCK), 0},
    {"*WALL_ANGLE", kJobStoreF64, 1, kJobParseNumber, offsetof(PktJobRecord, WALL_ANGLE), 0},
    {"*FRTYP", kJobStoreI16, 1, kJobParseNumber, offsetof(PktJobRecord, FRTYP), 0},
    {"*FRBOGEN", kJobStoreF64, 1, kJobParseNumber, offsetof(PktJobRecord, FRBOGEN), 0},
    {"*TOTAL_TOOL_LENGTH", kJobStoreF64, 1, kJobParseNumber,
     offsetof(PktJobRecord, TOTAL_TOOL_LENGTH), 0},
    {"*CUTTING_LENGTH", kJobStoreF64, 1, kJobParseNumber, offsetof(PktJobRecord, CUTTING_LENGTH),
     0},
    {"*LENGTH1", kJobStoreF64, 1, kJobParseNumber, offsetof(PktJobRecord, LENGTH1), 0},
    {"*LENGTH2", kJobStoreF64, 1, kJobParseNumber, offsetof(PktJobRecord, LENGTH2), 0},
    {"*DIAMETER1", kJobStoreF64, 1, kJobParseNumber, offsetof(PktJobRecord, DIAMETER1), 0},
    {"*DIAMETER2", kJobStoreF64, 1, kJobParseNumber, offsetof(PktJobRecord, DIAMETER2), 0},
    {"*RVORSCHUB", kJobStoreF64, 1, kJobParseNumber, offsetof(PktJobRecord, RVORSCHUB), 0},
    {"*VVORSCHUB", kJobStoreF64, 1, kJobParseNumber, offsetof(PktJobRecord, VVORSCHUB), 0},
    {"*INCH", kJobStoreI16, 1, kJobParseNumber, offsetof(PktJobRecord, INCH), 0},
    {"*INCH_MODE", kJobStoreI16, 1, kJobParseNumber, offsetof(PktJobRecord, INCH), 0},
    {"*MACRO_START", kJobStoreI16, 1, kJobParseNumber, offsetof(PktJobRecord, MACRO_START), 0},
    {"*MACRO_SRAD", kJobStoreF64, 1, kJobParseNumber, offsetof(PktJobRecord, MACRO_SRAD), 0},
    {"*REF_JOBTYPE", kJobStoreI16, 1, kJobParseNumber, offsetof(PktJobRecord, REF_JOBTYPE), 0},
    {"*SEITE", kJobStoreI16, 1, kJobParseNumber, offsetof(PktJobRecord, SEITE), 0},
    {"*STARTPT", kJobStoreF64x3, 1, kJobParse3, offsetof(PktJobRecord, STARTPT), 0},
    {"*START", kJobStoreF64x3, 1, kJobParse3, offsetof(PktJobRecord, STARTPT), 0},
    {"*PRG_DIR", kJobStoreText, 0, kJobParseToken, offsetof(PktJobRecord, PRG_DIR),
     sizeof(PktJobRecord::PRG_DIR)},
    {"*LOC_DIR", kJobStoreText, 0, kJobParseToken, offsetof(PktJobRecord, LOC_DIR),
     sizeof(PktJobRecord::LOC_DIR)},
    {"*STEP_MAX", kJobStoreF64, 0, kJobParseNumber, offsetof(PktJobRecord, STEP_MAX), 0},
    {"*STEP_MIN", kJobStoreF64, 0, kJobParseNumber, offsetof(PktJobRecord, STEP_MIN), 0},
    {"*STOCKONLY", kJobStoreI16, 1, kJobParseNumber, offsetof(PktJobRecord, STOCKONLY), 0},
    {"*INFEED_RADIUS", kJobStoreF64, 0, kJobParseNumber, offsetof(PktJobRecord, INFEED_RADIUS), 0},
    {"*FILLET_RADIUS", kJobStoreF64, 0, kJobParseNumber, offsetof(PktJobRecord, FILLET_RADIUS), 0},
    {"*COMPLETE_POCKET", kJobStoreI16, 1, kJobParseNumber, offsetof(PktJobRecord, COMPLETE_POCKET),
     0},
    {"*FILLET_CORNERS", kJobStoreI16, 1, kJobParseNumber, offsetof(PktJobRecord, FILLET_CORNERS),
     0},
    {"*CONSIDER_TOOLTYPE", kJobStoreI16, 1, kJobParseNumber,
     offsetof(PktJobRecord, CONSIDER_TOOLTYPE), 0},
    {"*TAPER_ANGLE", kJobStoreF64, 1, kJobParseNumber, offsetof(PktJobRecord, TAPER_ANGLE), 0},
    {"*TAPER_HEIGHT", kJobStoreF64, 1, kJobParseNumber, offsetof(PktJobRecord, TAPER_HEIGHT), 0},
    {"*TOOL_TIP", kJobStoreI16, 1, kJobParseNumber, offsetof(PktJobRecord, TOOL_TIP), 0},
    {"*CONTOUR_PROJECTION", kJobStoreI16, 1, kJobParseNumber,
     offsetof(PktJobRecord, CONTOUR_PROJECTION), 0},
    {"*STEP_FACTOR", kJobStoreF64, 1, kJobParseNumber, offsetof(PktJobRecord, STEP_FACTOR), 0},
    {"*OPEN_POCKET", kJobStoreI16, 1, kJobParseNumber, offsetof(PktJobRecord, OPEN_POCKET), 0},
    {"*STEP_STRATEGY", kJobStoreI16, 1, kJobParseNumber, offsetof(PktJobRecord, STEP_STRATEGY), 0},
    {"*OVERLAP", kJobStoreF64, 1, kJobParseNumber, offsetof(PktJobRecord, OVERLAP), 0},
    {"*PLUNGE_LAST", kJobStoreI16, 1, kJobParseNumber, offsetof(PktJobRecord, PLUNGE_LAST), 0},
    {"*OPEN_INOUT", kJobStoreI16, 1, kJobParseNumber, offsetof(PktJobRecord, OPEN_INOUT), 0},
    {"*MACRO_HWIN", kJobStoreF64, 1, kJobParseNumber, offsetof(PktJobRecord, MACRO_HWIN), 0},
    {"*MACRO_TABST", kJobStoreF64, 1, kJobParseNumber, offsetof(PktJobRecord, MACRO_TABST), 0},
    {"*SPIRAL", kJobStoreI16, 1, kJobParseNumber, offsetof(PktJobRecord, SPIRAL), 0},
    {"*SPIRAL_TOL", kJobStoreF64, 1, kJobParseNumber, offsetof(PktJobRecord, SPIRAL_TOL), 0},
    {"*SURFACE_OFFSET", kJobStoreF64, 1, kJobParseNumber, offsetof(PktJobRecord, SURFACE_OFFSET),
     0},
    {"*TROCH_COUNT", kJobStoreI16, 1, kJobParseNumber, offsetof(PktJobRecord, TROCH_COUNT), 0},
    {"*ARC_CORRECT", kJobStoreI16, 1, kJobParseNumber, offsetof(PktJobRecord, ARC_CORRECT), 0},
    {nullptr, 0, 0, 0, 0, 0},
};

// Finds a keyword's row by exact, case-sensitive comparison of the whole keyword including its
// '*'; where a keyword stands in more than one row, the first row wins. Example: "*TIEF" gives the
// index of its row, "TIEF" without the star gives -1.
int pktKeywordIndex(const char* keyword) {
  // A null keyword would reach strcmp, where null is undefined behaviour, so it is refused before
  // the scan.
  if (keyword == nullptr) return -1;
  // The scan ends at the null-keyword row rather than at kPktJobKeywordCount, so it relies on that
  // end row being present.
  for (int i = 0; pktJobKeywords[i].keyword != nullptr; ++i) {
    if (std::strcmp(pktJobKeywords[i].keyword, keyword) == 0) return i;
  }
  return -1;
}

// Applies a job file's lines to pktJobRecord through the keyword and enum tables and returns 1
// whatever the lines held, so the caller learns nothing from the result about which lines were
// taken over. The record is written in place, so pktResetSettings has to run before a new job's
// lines are applied.
int pktApplyJobLines(const CfgLine* lines) {
  jobApplyLines(pktJobKeywords, &pktJobRecord, pktJobEnums, lines, nullptr, nullptr);
  return 1;
}
