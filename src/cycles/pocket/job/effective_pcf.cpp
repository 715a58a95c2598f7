/*
 * Builds the effective PCF text from pktJobRecord, one setting at a time through PcfText, which
 * also records each setting in the cycle's parameter list as it goes; the finished text is then
 * written to a file in one piece. The date line's time comes from a clock that can be replaced, so
 * the output can be made reproducible. Writing also changes the job record (GEN_RIF,
 * COMPLETE_POCKET) and pktParamSwitches. Separately, the job file's tool reference value lives in
 * a file-level variable: pktReadToolReference sets it, pktToolReferenceValue reads it and
 * pktResetToolReference clears it.
 */
#include "cycles/pocket/job/effective_pcf.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "base/files/text_helpers.h"
#include "base/number_format.h"
#include "cycles/common3d/common3d_record.h"
#include "cycles/pocket/job/pcf_settings.h"
#include "cycles/pocket/job/pocket_job_record.h"
#include "formats/settings/param_list.h"
#include "geometry/frame/working_frame.h"
#include "output/output_emitters.h"

namespace {

// Optional settings whose magnitude is within this of zero are left out of both the file and the
// parameter list.
constexpr double kUnset = 0.00001;
constexpr const char* kDashes =
    "; ----------------------------------------------------------------------\n";

// Null means std::time is used; it changes only through pktSetPcfClock.
PktClock pcfClock = nullptr;
// Zero until pktReadToolReference finds a value line; a value that does not parse also stores 0.
double toolReferenceValue = 0.0;

// The date as "Tue Dec  8 22:38:00 2026", with English names whatever the
// locale.
std::string dateText(std::time_t t) {
  static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::tm tm{};
  // localtime_r fills the local tm given, not a shared static buffer.
  localtime_r(&t, &tm);
  char text[64];
  // The modulo keeps each index inside its table, %2d pads a one-digit day with a blank, and
  // tm_year counts from 1900.
  std::snprintf(text, sizeof text, "%s %s %2d %02d:%02d:%02d %d", kDays[tm.tm_wday % 7],
                kMonths[tm.tm_mon % 12], tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                tm.tm_year + 1900);
  return text;
}

// The lines of the file and the entries of the parameter list.
class PcfText {
 public:
  // ctx must stay valid for the object's life, because every put writes into its parameter list.
  explicit PcfText(CycleDescriptor* ctx) : ctx_(ctx) {}
  void raw(const char* text) { text_ += text; }
  // prefix holds the padded key and ":=" with its blanks; the key of the
  // list is the name in it.
  void put(const char* prefix, const std::string& fileValue, const std::string& listValue) {
    text_ += prefix;
    text_ += fileValue;
    text_ += '\n';
    // The list key is the prefix before ":=" with its blanks trimmed, so "  geoSource         :=
    // " gives "geoSource". The file line keeps the prefix's own padding.
    std::string key = prefix;
    key = key.substr(0, key.find(":="));
    const std::size_t first = key.find_first_not_of(' ');
    const std::size_t last = key.find_last_not_of(' ');
    key = key.substr(first, last - first + 1);
    // The list is replaced by what paramListSet returns, with local origin.
    ctx_->params = paramListSet(ctx_->params, key.c_str(), listValue.c_str(), kParamOriginLocal);
  }
  void word(const char* prefix, const char* value) { put(prefix, value, value); }
  // The file gets numFixed's text with the given decimals, while the list gets numFormat's text,
  // so the two may differ.
  void fixed(const char* prefix, double v, int decimals) {
    char buf[kNumTextSize];
    put(prefix, numFixed(v, decimals), numFormat(buf, v));
  }
  // All three components use six decimals, and the same text goes to both the file and the list.
  void xyz(const char* prefix, const Vec3d& v) {
    const std::string t = numFixed(v.x, 6) + "," + numFixed(v.y, 6) + "," + numFixed(v.z, 6);
    put(prefix, t, t);
  }
  const std::string& text() const { return text_; }

 private:
  CycleDescriptor* ctx_;
  std::string text_;
};

}  // namespace

void pktSetPcfClock(PktClock clock) { pcfClock = clock; }

// For example, TMP_DIR "/tmp" with name "a.pcf" gives "/tmp/a.pcf". An empty TMP_DIR gives just
// "a.pcf", and a null name gives the directory followed by its slash.
std::string pktTempPath(const char* name) {
  std::string path = pktJobRecord.TMP_DIR;
  if (!path.empty()) path += "/";
  return path + (name != nullptr ? name : "");
}

int pktWriteEffectivePcf(CycleDescriptor* ctx, const char* path) {
  PktJobRecord& j = pktJobRecord;
  const double infeedDepth = j.VERTZUSTEL;
  PcfText p(ctx);
  p.raw(kDashes);
  // A clock set by pktSetPcfClock replaces the system time, so the date line can be fixed.
  const std::time_t now = pcfClock != nullptr ? pcfClock() : std::time(nullptr);
  p.raw(("; PCF qzpockhc - " + dateText(now) + "\n").c_str());
  p.raw(kDashes);
  p.raw("\n");
  // The file shows the name in quotes; the list gets it without them.
  p.put("  geoSource         :=  ", std::string("\"") + j.KFY + "\"", j.KFY);
  if (j.OPEN_POCKET) {
    p.word("  strategy          :=  ", "openPocket");
    if (std::fabs(j.OVERLAP) > kUnset) p.fixed("  overlap           :=  ", j.OVERLAP, 6);
    if (j.OPEN_INOUT) p.word("  openInsideOut     :=  ", "true");
  }
  p.fixed("  clearancePlane    :=  ", j.SICHEBENE, 4);
  p.fixed("  clearanceDistance :=  ", j.SICHDIST, 4);
  p.word("  toolReference       :=  ", j.TOOL_TIP == 1 ? "tip" : "center");
  // FRTYP 1 and 3 select their own names; any other value is written as endMill.
  p.word("  toolType          :=  ", j.FRTYP == 1   ? "ballMill"
                                     : j.FRTYP == 3 ? "radiusMill"
                                                    : "endMill");
  // The record holds a radius but the setting is a diameter: FRRADIUS 3 is written as 6 with four
  // decimals.
  p.fixed("  toolDiameter      :=  ", 2.0 * j.FRRADIUS, 4);
  if (j.FRTYP == 3) p.fixed("  cornerRadius      :=  ", j.FRBOGEN, 4);
  p.fixed("  spindleSpeed      :=  ", j.DREHZAHL, 3);
  p.fixed("  planeFeedrate     :=  ", j.XVORSCHUB, 3);
  p.fixed("  zFeedrate         :=  ", j.ZVORSCHUB, 3);
  if (std::fabs(j.RVORSCHUB) >= kUnset) p.fixed("  reducedFeedrate   :=  ", j.RVORSCHUB, 3);
  p.fixed("  planeAllowance    :=  ", j.AUFMASS, 3);
  if (std::fabs(j.MACRO_TABST) >= kUnset) p.fixed("  rampAddClearance  :=  ", j.MACRO_TABST, 3);
  if (std::fabs(j.SURFACE_OFFSET) >= kUnset)
    p.fixed("  surfaceOffset     :=  ", j.SURFACE_OFFSET, 4);
  p.fixed("  infeedDepth       :=  ", infeedDepth, 4);
  p.fixed("  epsilon           :=  ", j.EPSILON, 7);
  p.fixed("  infeedFactor      :=  ", j.HORIZUSTEL, 7);
  if (j.ZUSTELL_OK) {
    Vec3d start = j.STARTPT;
    // STARTPT is converted to the tool frame before X and Y are written; Z is not written.
    framePtWorldToTool(&start);
    p.word("  startExplicit     :=  ", "true");
    p.fixed("  startX            :=  ", start.x, 4);
    p.fixed("  startY            :=  ", start.y, 4);
  }
  p.raw("\n");
  p.word("  oriAutomatic       :=  ", "full");
  p.word("  orientation        :=  ", j.UMLAUF == 1 ? "counterClockwise" : "clockwise");
  if (j.SPIRAL) {
    p.word("  spiral             :=  ", "true");
    p.fixed("  spiralTolerance    :=  ", j.SPIRAL_TOL, 6);
  }
  p.raw("\n");
  if (j.MACRO_TMODE == 2) {
    p.word("  plungeType         :=  ", "helical");
    p.fixed("  helixRadius        :=  ", j.MACRO_TRAD, 4);
    p.fixed("  helixPlungeAngle   :=  ", j.MACRO_TSWIN, 4);
    p.fixed("  helixAngleResolution :=  ", j.MACRO_HWIN, 4);
  } else if (j.MACRO_TMODE == 3) {
    p.word("  plungeType         :=  ", "ramp");
    p.fixed("  rampAngle          :=  ", j.MACRO_TSWIN, 4);
    p.fixed("  helixAngleResolution :=  ", j.MACRO_IWIN, 4);
  }
  p.word("  spindleRotation     :=  ", j.DREHRICHT == 1   ? "clockwise"
                                       : j.DREHRICHT == 2 ? "counterClockwise"
                                                          : "none");
  if (j.PLANE_RETRACT != 1) p.word("  retractEachPlane    :=  ", "false");
  if (j.PLUNGE_LAST == 0) p.word("  plungeAtLastPosition :=  ", "false");
  if (j.MACRO_END == 1 || j.MACRO_END == 3) {
    p.word("  leavingType         :=  ", j.MACRO_END == 1 ? "perpendicular" : "quarterCircle");
    p.fixed("  leavingLength       :=  ", j.MACRO_ERAD, 4);
  }
  if (j.STOCK && (j.MACRO_START == 1 || j.MACRO_START == 3)) {
    p.word("  approachType         :=  ", j.MACRO_START == 1 ? "perpendicular" : "quarterCircle");
    p.fixed("  approachLength       :=  ", j.MACRO_SRAD, 4);
  }
  if (j.WALL_ANGLE > kUnset) p.fixed("  wallAngle          :=  ", j.WALL_ANGLE, 4);
  if (j.STOCK) p.word("  stock              :=  ", j.STOCKONLY ? "stockOnly" : "force");
  p.raw("\n");
  p.word("  NCOutp             :=  ", "true");
  if (j.INCH) p.word("  lengthOfUnit      :=  ", "inch");
  // GEN_RIF is cleared on every write, whatever its value was.
  j.GEN_RIF = 0;
  p.fixed("  infeedRadius       :=  ", j.INFEED_RADIUS, 4);
  if (j.TROCH_COUNT > 0) {
    const std::string steps = std::to_string(j.TROCH_COUNT);
    p.put("  trochoidSteps      :=  ", steps, steps);
  }
  p.fixed("  filletRadius       :=  ", j.FILLET_RADIUS, 4);
  // This must come before the completePocket line: a stock job always writes completePocket false
  // and also sets stockPocket in the switches.
  if (j.STOCK) {
    j.COMPLETE_POCKET = 0;
    pktParamSwitches.stockPocket = 1;
  }
  p.word("  completePocket     := ", j.COMPLETE_POCKET ? "true" : "false");
  p.word("  edgeMovement      := ", j.EDGE_MOVEMENT ? "true" : "false");
  if (j.FILLET_CORNERS) p.word("  filletCorners     := ", "true");
  if (j.CONSIDER_TOOLTYPE) p.word("  considerToolType  := ", "true");
  p.raw("\n");
  p.xyz("  frameCs_o       := ", j.NCKO_O);
  p.xyz("  frameCs_x       := ", j.NCKO_X);
  p.xyz("  frameCs_y       := ", j.NCKO_Y);
  p.xyz("  frameCs_z       := ", j.NCKO_Z);
  p.raw("\n");
  p.raw(kDashes);

  // By this point the parameter list already holds every setting, so a null path or a file that
  // cannot be opened still leaves ctx updated.
  if (path == nullptr) return 0;
  std::FILE* f = std::fopen(path, "wb");
  if (f == nullptr) return 0;
  const std::string& text = p.text();
  // The file is closed even after a short write; a failure of either the write or the close
  // returns 0.
  const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  const bool closed = std::fclose(f) == 0;
  return written && closed ? 1 : 0;
}

int pktReadToolReference(CycleDescriptor* ctx) {
  if (ctx == nullptr) return 0;
  // Without a non-empty reference name, nothing is sent and the stored value stays as it was.
  const CfgLineValue ref = cfgLineGet(ctx->cfgLines, "*TOOL_REFERENCE");
  if (!ref.found || ref.value.empty()) return 0;
  // The value line's key is built from the name, so reference "A" looks up "*TREF_A".
  const CfgLineValue line = cfgLineGet(ctx->cfgLines, ("*TREF_" + ref.value).c_str());
  if (!line.found) {
    outSendError(ctx, ("770," + ref.value).c_str());
    return 0;
  }
  char* end = nullptr;
  const double v = strToDoubleC(line.value.c_str(), &end);
  // Text that does not start with a number stores 0, but the reference still counts as found.
  toolReferenceValue = end != line.value.c_str() ? v : 0.0;
  outSendError(ctx, ("771," + ref.value).c_str());
  return 1;
}

double pktToolReferenceValue() { return toolReferenceValue; }
void pktResetToolReference() { toolReferenceValue = 0.0; }
