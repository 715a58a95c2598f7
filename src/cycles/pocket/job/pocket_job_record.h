// The pocket cycle's job record: the fields that the keyword lines of a
// ".CFG" job file set, with the keyword table that maps each keyword to its
// field.  One process-wide record, cleared at the start of every run
// (pktResetSettings).  Cycle thread only.
#pragma once

#include <cstdint>

#include "formats/settings/job_keywords.h"
#include "geometry/primitives/vec.h"

struct CfgLine;

struct PktJobRecord {
  char RIF_NAME[258];
  int16_t GEN_RIF;
  int16_t EVAL_RIF;
  int16_t MIN_ELEM;
  double EPSILON;
  double MIN_LENGTH;
  char KFY[257];
  char APT[257];
  char REPORT[288];
  int16_t UMLAUF;
  int16_t REPORT_CLASS;
  double AUFMASS;
  double OBERFL;
  double TIEF;
  double SICHDIST;
  double SICHEBENE;
  int16_t FRTYP;
  double FRRADIUS;
  double FRLAENGE;
  double XVORSCHUB;
  double ZVORSCHUB;
  double HORIZUSTEL;
  double DREHZAHL;
  int32_t WKZNUMMER;
  int16_t DREHRICHT;
  int16_t KUEHLMITTEL;
  Vec3d WZKO_O, WZKO_X, WZKO_Y, WZKO_Z;
  Vec3d NCKO_O, NCKO_X, NCKO_Y, NCKO_Z;
  int16_t X11;
  int16_t NC_BODY;
  char TMP_DIR[257];
  char RIF_DIR[257];
  double VERTZUSTEL;
  double AUFMASS_Z;
  double ZUSTELL_X, ZUSTELL_Y;
  int16_t ZUSTELL_OK;
  int16_t JOBID;
  int16_t EDGE_MOVEMENT;
  Vec3d G0_COLOR_RGB;
  Vec3d G1_COLOR_RGB;
  int16_t CAD_MODE;
  int16_t ORI_AUTO;
  double REF_RADIUS;
  int16_t STRATEGY;
  int16_t MACRO_TMODE;
  double MACRO_TRAD;
  double MACRO_IWIN;
  double MACRO_TSWIN;
  int16_t PLANE_RETRACT;
  int16_t MACRO_END;
  double MACRO_ERAD;
  int16_t STOCK;
  double WALL_ANGLE;
  double FRBOGEN;
  double TOTAL_TOOL_LENGTH, CUTTING_LENGTH, LENGTH1, LENGTH2, DIAMETER1, DIAMETER2;
  double RVORSCHUB;
  double VVORSCHUB;
  int16_t INCH;
  int16_t MACRO_START;
  double MACRO_SRAD;
  int16_t REF_JOBTYPE;
  int16_t SEITE;
  Vec3d STARTPT;
  char PRG_DIR[257];
  char LOC_DIR[263];
  double STEP_MAX, STEP_MIN;
  int16_t STOCKONLY;
  double INFEED_RADIUS;
  double FILLET_RADIUS;
  int16_t COMPLETE_POCKET;
  int16_t FILLET_CORNERS;
  int16_t CONSIDER_TOOLTYPE;
  double TAPER_ANGLE, TAPER_HEIGHT;
  int16_t TOOL_TIP;
  int16_t CONTOUR_PROJECTION;
  double STEP_FACTOR;
  int16_t OPEN_POCKET;
  int16_t STEP_STRATEGY;
  double OVERLAP;
  int16_t PLUNGE_LAST;
  int16_t OPEN_INOUT;
  double MACRO_HWIN;
  double MACRO_TABST;
  int16_t SPIRAL;
  double SPIRAL_TOL;
  double SURFACE_OFFSET;
  int16_t TROCH_COUNT;
  int16_t ARC_CORRECT;
};

extern PktJobRecord pktJobRecord;

// Rows of the keyword table, without its end row.
inline constexpr int kPktJobKeywordCount = 109;
// The keyword table, ended by a row with a null keyword.
extern const JobKeywordTable pktJobKeywords[kPktJobKeywordCount + 1];
// Its enumerations: kind 101 {"DXF" 0, "MI" 1}, ended by kind -1.
extern const JobEnumList pktJobEnums[];

// The row of exactly this keyword (case included), -1 when absent.
int pktKeywordIndex(const char* keyword);

// Applies the job lines through the table into pktJobRecord; lines with
// unknown keywords and words outside their enumeration are skipped.  1.
int pktApplyJobLines(const CfgLine* lines);
