/*
 * Loads a run's settings in one of two ways, chosen by cycLoadSettings from the settings file
 * name: PCF text (the cycle's ".def" defaults, then the settings file) into ctx->params, or a
 * ".CFG" file into ctx->cfgLines. After either loader fills its list, both coordinate systems are
 * rebuilt from identity. frameCs is read from its keys first; toolCs then starts as a copy of
 * frameCs and is overwritten by its own keys, so any tool axis left unset follows the frame. The
 * places of the PCF pairs are kept process-wide for messages, and cycEchoSettings later sends
 * every parameter and cfg line as output records.
 */
#include "cycle_kernel/settings_loader.h"

#include <cmath>
#include <cstring>
#include <string>

#include "base/cs_matrix.h"
#include "base/files/text_helpers.h"
#include "base/memory.h"
#include "formats/kfy/kfy_file.h"
#include "formats/settings/cfg_lines.h"
#include "formats/settings/param_list.h"
#include "formats/settings/pcf_file.h"
#include "output/output_channels.h"
#include "output/output_record.h"

namespace {

// An axis this short (or shorter) has no direction and is ignored.
constexpr double kCsAxisMinLength = 1e-8;

// The settings-source record of the status channel.
constexpr int32_t kRecSettingsSource = 112;
// In the echo, origins at or below this count as defaults. The ".def" origin 13 falls inside; the
// settings origin 21 and the runtime origin 31 do not.
constexpr int kLastDefaultOrigin = 20;  // origins up to here echo as "def"

// The places of the pairs of the last cycLoadPcf.
std::vector<PcfPairLine> gPcfPairLines;

// True when name has at least minLength characters and ends in suffix,
// compared without regard to ASCII case.
bool endsWithNoCase(const std::string& name, const char* suffix, size_t minLength) {
  // minLength lets cycLoadSettings ask for 5 characters for ".CFG" while the loaders pass 4. For
  // example, "a.CFG" (5 characters) selects cfg mode, but a name of just ".cfg" does not.
  return name.size() >= minLength && strEndsWithNoCase(name, suffix);
}

// Parses "x,y,z" of a settings value.  False unless three finite numbers
// were found.
bool readTriple(const char* text, double v[3]) {
  // Fewer than three numbers (for example "1,2") or any non-finite value such as "inf" returns
  // false, and the caller's matrix stays untouched.
  if (strParseNumbers3(text, &v[0], &v[1], &v[2]) != 3) return false;
  return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
}

// Writes the unit direction into rows 0-2 of column. For example, "0,3,4" has length 5 and becomes
// 0, 0.6, 0.8. A rejected value keeps what the column held before: identity, or the axis copied
// from frameCs.
void applyAxis(CsMat* m, const char* text, int column) {
  double v[3] = {0, 0, 0};
  if (!readTriple(text, v)) return;
  const double len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  // An overflowing length is as unusable as a zero one.
  if (!(len > kCsAxisMinLength) || !std::isfinite(len)) return;
  for (int r = 0; r < 3; ++r) m->m[r][column] = v[r] / len;
}

// The origin is used as given, with no length check, into rows 0-2 of column 3. Row 3 is not
// touched.
void applyOrigin(CsMat* m, const char* text) {
  double v[3] = {0, 0, 0};
  if (!readTriple(text, v)) return;
  for (int r = 0; r < 3; ++r) m->m[r][3] = v[r];
}

// These overloads let one template walk both list kinds: parameters keep their key in name, cfg
// lines in keyword.
const char* entryKey(const ParamEntry* e) { return e->name; }
const char* entryKey(const CfgLine* e) { return e->keyword; }

// PCF keys use lower-case suffixes (for example "frameCs_x") with firstOnly 1. Only the first
// matching entry of ctx->params counts.
void readFrame(CsMat* m, const ParamEntry* list, const char* prefix) {
  const std::string p = prefix;
  cycReadAxis(m, list, (p + "x").c_str(), 1, 0);
  cycReadAxis(m, list, (p + "y").c_str(), 1, 1);
  cycReadAxis(m, list, (p + "z").c_str(), 1, 2);
  cycReadOrigin(m, list, (p + "o").c_str(), 1);
}

// CFG keys use upper-case suffixes (for example "*NCKO_X") with firstOnly 0. Every line of that
// keyword is applied in file order, so the last valid one wins.
void readFrame(CsMat* m, const CfgLine* list, const char* prefix) {
  const std::string p = prefix;
  cycReadAxis(m, list, (p + "X").c_str(), 0, 0);
  cycReadAxis(m, list, (p + "Y").c_str(), 0, 1);
  cycReadAxis(m, list, (p + "Z").c_str(), 0, 2);
  cycReadOrigin(m, list, (p + "O").c_str(), 0);
}

// Builds one record of the given code with a name field and a value field, and sends it on
// channel.
void sendText(CycleDescriptor* ctx, uint16_t channel, int32_t code, const char* name,
              const std::string& value) {
  OutputRecord rec;
  outRecClear(&rec, code);
  outRecSetText(&rec, kRecName, name);
  // Bounded: a longer text is cut to the field.
  outRecSetText(&rec, kRecValue, value.c_str());
  outSendRecord(ctx, channel, &rec);
}

}  // namespace

// Walks the whole list. With firstOnly it stops after the first entry whose key matches, even when
// that entry's value was rejected. A malformed first entry therefore hides any later valid ones.
template <typename Entry>
static void readAxisImpl(CsMat* m, const Entry* list, const char* key, int firstOnly, int column) {
  if (m == nullptr || key == nullptr || column < 0 || column > 2) return;
  for (const Entry* e = list; e != nullptr; e = e->next) {
    const char* k = entryKey(e);
    if (k == nullptr || std::strcmp(k, key) != 0) continue;
    applyAxis(m, e->value, column);
    if (firstOnly) return;
  }
}

// Same search rule as readAxisImpl, but the value goes to column 3 unnormalised.
template <typename Entry>
static void readOriginImpl(CsMat* m, const Entry* list, const char* key, int firstOnly) {
  if (m == nullptr || key == nullptr) return;
  for (const Entry* e = list; e != nullptr; e = e->next) {
    const char* k = entryKey(e);
    if (k == nullptr || std::strcmp(k, key) != 0) continue;
    applyOrigin(m, e->value);
    if (firstOnly) return;
  }
}

void cycReadAxis(CsMat* m, const ParamEntry* list, const char* key, int firstOnly, int column) {
  readAxisImpl(m, list, key, firstOnly, column);
}

void cycReadAxis(CsMat* m, const CfgLine* list, const char* key, int firstOnly, int column) {
  readAxisImpl(m, list, key, firstOnly, column);
}

void cycReadOrigin(CsMat* m, const ParamEntry* list, const char* key, int firstOnly) {
  readOriginImpl(m, list, key, firstOnly);
}

void cycReadOrigin(CsMat* m, const CfgLine* list, const char* key, int firstOnly) {
  readOriginImpl(m, list, key, firstOnly);
}

// cfgMode is set before the begin event, so the load slot and the later phases see the same
// choice; cycReadParams picks slot 11 or 10 by it. A null settingsFile counts as an empty name and
// gives PCF mode.
int cycLoadSettings(CycleDescriptor* ctx) {
  if (ctx == nullptr) return 0;
  const std::string name = ctx->settingsFile ? ctx->settingsFile : "";
  ctx->cfgMode = endsWithNoCase(name, ".CFG", 5) ? 1 : 0;
  cycRaiseEvent(ctx, kEventLoadSettingsBegin);
  const int index = ctx->cfgMode ? kSlotLoadCfg : kSlotLoadPcf;
  int result;
  // A load slot set in the descriptor's table takes over. Without one, the kernel loader for the
  // mode runs directly.
  if (ctx->slots[index] != nullptr) {
    result = ctx->slots[index](ctx);
  } else {
    // A descriptor set up without inheritance still loads like the kernel.
    result = ctx->cfgMode ? cycLoadCfg(ctx) : cycLoadPcf(ctx);
  }
  cycRaiseEvent(ctx, kEventLoadSettingsEnd);
  return result;
}

// For each of the four suffixes, an existing tool key is kept. Otherwise the frame value, if there
// is one, is copied in with the runtime origin, so the echo later lists it as "call". Both
// looked-up values are released with memFree once used.
void cycDefaultToolCs(CycleDescriptor* ctx) {
  if (ctx == nullptr) return;
  static const char* const kAxes[] = {"x", "y", "z", "o"};
  for (const char* axis : kAxes) {
    const std::string toolKey = std::string("toolCs_") + axis;
    const std::string frameKey = std::string("frameCs_") + axis;
    char* tool = paramListGet(ctx->params, toolKey.c_str(), nullptr);
    if (tool == nullptr) {
      char* frame = paramListGet(ctx->params, frameKey.c_str(), nullptr);
      if (frame != nullptr) {
        // The list that paramListSet returns replaces ctx->params.
        ctx->params = paramListSet(ctx->params, toolKey.c_str(), frame, kParamOriginRuntime);
      }
      memFree(frame);
    }
    memFree(tool);
  }
}

// The ".def" file is read before the settings file into the same list, so first-only lookups see
// the settings file's entries. Pair places from an earlier load are dropped first.
int cycLoadPcf(CycleDescriptor* ctx) {
  if (ctx == nullptr) return 1;
  gPcfPairLines.clear();
  if (ctx->id != nullptr && ctx->id[0] != '\0') {
    const std::string defName = std::string(ctx->id) + ".def";
    ctx->params = pcfReadFile(ctx->params, defName.c_str(), kParamOriginDefFile, &gPcfPairLines);
  }
  if (ctx->settingsFile != nullptr && ctx->settingsFile[0] != '\0') {
    std::string name = ctx->settingsFile;
    // The stdin marker is compared exactly, before any ".pcf" suffix could be appended.
    if (name == kKfyStdinName) {
      // Input without end or not text is no settings: the run is not set up.
      if (pcfReadStdin(&ctx->params, kParamOriginSettings, &gPcfPairLines) == 0) return 0;
    } else {
      // For example, "job" becomes "job.pcf", while "JOB.PCF" is kept as it is.
      if (!endsWithNoCase(name, ".pcf", 4)) name += ".pcf";
      ctx->params = pcfReadFile(ctx->params, name.c_str(), kParamOriginSettings, &gPcfPairLines);
    }
  }
  // The order matters. With only frameCs_x set to "0,1,0", frameCs gets that X axis, toolCs
  // inherits it through the copy, and cycDefaultToolCs adds toolCs_x with the same text, so the
  // second read changes nothing.
  csMatIdentity(&ctx->frameCs);
  readFrame(&ctx->frameCs, ctx->params, "frameCs_");
  csMatCopy(&ctx->toolCs, &ctx->frameCs);
  cycDefaultToolCs(ctx);
  readFrame(&ctx->toolCs, ctx->params, "toolCs_");
  return 1;
}

// Here the ".CFG" suffix test needs only 4 characters, and the list cfgReadFile returns replaces
// ctx->cfgLines. The result is 1 in every case.
int cycLoadCfg(CycleDescriptor* ctx) {
  if (ctx == nullptr) return 1;
  if (ctx->settingsFile != nullptr && ctx->settingsFile[0] != '\0') {
    std::string name = ctx->settingsFile;
    if (!endsWithNoCase(name, ".CFG", 4)) name += ".CFG";
    ctx->cfgLines = cfgReadFile(ctx->cfgLines, name.c_str(), kCfgOriginSettingsFile);
  }
  // Only keywords that start with '*' and carry a value are mapped. "*FRAME_COMMENT" is escaped
  // for kFY text before it is stored.
  for (const CfgLine* line = ctx->cfgLines; line != nullptr; line = line->next) {
    const char* key = line->keyword;
    if (key == nullptr || key[0] != '*' || line->value == nullptr) continue;
    if (std::strcmp(key, "*APT") == 0) {
      ctx->params = paramListSet(ctx->params, "pofFilename", line->value, kParamOriginRuntime);
    } else if (std::strcmp(key, "*FRAME_ID") == 0) {
      ctx->params = paramListSet(ctx->params, "zeroPointID", line->value, kParamOriginRuntime);
    } else if (std::strcmp(key, "*FRAME_COMMENT") == 0) {
      const std::string escaped = kfyEscapeText(line->value);
      ctx->params = paramListSet(ctx->params, "frameComment", escaped.c_str(), kParamOriginRuntime);
    }
  }
  // There is no defaulting step like cycDefaultToolCs here. toolCs gets the frame axes only
  // through the copy, and "*WZKO_" lines then override them.
  csMatIdentity(&ctx->frameCs);
  readFrame(&ctx->frameCs, ctx->cfgLines, "*NCKO_");
  csMatCopy(&ctx->toolCs, &ctx->frameCs);
  readFrame(&ctx->toolCs, ctx->cfgLines, "*WZKO_");
  return 1;
}

const std::vector<PcfPairLine>& cycPcfPairLines() { return gPcfPairLines; }

// Sends the source name (empty when there is none), then every named parameter in list order as
// "\"name\":=\"value\"", then each cfg line. For example, a parameter a with value 1 is sent as
// "\"a\":=\"1\"". Entries without a name or a value are skipped.
void cycEchoSettings(CycleDescriptor* ctx) {
  if (ctx == nullptr) return;
  sendText(ctx, kChanStatus, kRecSettingsSource, "cfgSource",
           ctx->settingsFile ? ctx->settingsFile : "");
  for (const ParamEntry* e = ctx->params; e != nullptr; e = e->next) {
    if (e->name == nullptr || e->value == nullptr) continue;
    const bool fromDefaults = e->origin <= kLastDefaultOrigin;
    std::string text = "\"";
    text += e->name;
    text += "\":=\"";
    text += e->value;
    text += '"';
    sendText(ctx, kChanSettings, fromDefaults ? kRecDef : kRecCall, fromDefaults ? "def" : "call",
             text);
  }
  for (const CfgLine* line = ctx->cfgLines; line != nullptr; line = line->next) {
    if (line->keyword == nullptr || line->value == nullptr) continue;
    std::string text = line->keyword;
    // A cfg line with an empty value is sent as its keyword alone, with no trailing blank.
    if (line->value[0] != '\0') {
      text += ' ';
      text += line->value;
    }
    sendText(ctx, kChanSettings, kRecCfg, "cfg", text);
  }
}
