#include "cycles/profile/job/job_checks.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "base/files/input_files.h"
#include "base/files/text_helpers.h"
#include "base/job_scale.h"
#include "base/messages/messages.h"
#include "boundaries/generated/curve_fit.h"
#include "cycles/profile/job/job_key_info.h"
#include "formats/settings/pcf_keys.h"
#include "links/macros/macro_file.h"

namespace {

// "%g" of a value in the job's units.
std::string jobUnits(double internal) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", internal / jobLengthScale());
  return text;
}

// The key as the job gave it: the PCF setting that set keyword when the
// job came from PCF settings ("infeedLength" for *HORIZUSTEL), else keyword.
std::string keyAsGiven(const std::string& keyword) {
  if (!jobReadFromPcf) return keyword;
  for (const PcfKey* k = kPcfKeys; k->name != nullptr; ++k) {
    if (k->jobKey != nullptr && strEqualsNoCase(k->jobKey, keyword.c_str())) return k->name;
  }
  return keyword;
}

// Refuses count when it passes limit (NaN included); what names the things
// counted, range (may be empty) adds to it.
bool refuseCount(const char* keyword, double internal, double count, double limit, const char* what,
                 const std::string& range) {
  if (count <= limit) return false;
  char text[160];
  std::snprintf(text, sizeof text, "%s %s: %.15g %s%s (at most %.15g)", keyAsGiven(keyword).c_str(),
                jobUnits(internal).c_str(), count, what, range.c_str(), limit);
  msgNumbered(9, kMsgJobTooLarge, "* Error: %s", text);
  return true;
}

int refuseNotFinite(const std::string& keyword, const std::string& value) {
  const std::string text = keyAsGiven(keyword) + " " + value;
  msgNumbered(9, kMsgJobValueNotFinite, "* Error: %s is not a finite number", text.c_str());
  return -1;
}

// Number of reals a row of this store type holds (0 for texts and
// integers, which cannot hold a value that is not finite).
int realsOf(int32_t storeType) {
  switch (storeType) {
    case kJobStoreF64:
      return 1;
    case kJobStoreF64x3:
      return 3;
    case kJobStoreF64x4:
      return 4;
    default:
      return 0;
  }
}

}  // namespace

int profCheckJobNumbers(const JobRecord& job) {
  if (!jobNumberFault.keyword.empty()) {
    return refuseNotFinite(jobNumberFault.keyword, jobNumberFault.value);
  }
  // Rows in table order: a field that synonyms share is named by its first
  // keyword.
  for (int row = 0; profJobKeywords[row].keyword != nullptr; ++row) {
    const JobKeywordTable& r = profJobKeywords[row];
    const int count = realsOf(r.storeType);
    if (count == 0) continue;
    const auto* field = static_cast<const double*>(jobRowField(r, &job));
    for (int k = 0; k < count; ++k) {
      if (std::isfinite(field[k])) continue;
      char value[32];
      std::snprintf(value, sizeof value, "%g", field[k]);
      return refuseNotFinite(r.keyword, value);
    }
  }
  return 1;
}

int profCheckStepover(const JobRecord& job) {
  if (job.horizustel > 0) return 1;
  const std::string text = keyAsGiven("*HORIZUSTEL") + " " + jobUnits(job.horizustel);
  msgNumbered(9, kMsgJobNoStepover, "* Error: stepover %s is not greater than 0", text.c_str());
  return -1;
}

std::string profGuideFilesText(const JobRecord& job) {
  // The pocket strategy's *PROFIL is the pocket's kFY geometry, which its
  // cycle reads and reports on itself: it is not read as a profile here.
  const bool pocket = job.bearbeitricht == 10;
  std::string all;
  for (const auto& [key, name] : {std::pair{"*PROFIL", job.profil}, {"*PROFIL2", job.profil2}}) {
    if (name[0] == '\0' || name[0] == ' ') continue;
    const std::string named = std::string(key) + " " + name;
    std::string reason = fileUnreadableReason(name);
    if (reason.empty() && !pocket) {
      const CurveRecPtr curve(curveReadPrfFitted(name, nullptr, 0, 0, 0, 0));
      if (!curve || curve->count < 2) reason = "no profile in it";
    }
    if (!reason.empty()) return named + ": " + reason;
    all += (all.empty() ? "" : ", ") + named;
  }
  return all;
}

int profCheckScallopHeight(const JobRecord& job) {
  if (job.scalHeight >= kJobMinScallopHeight * jobLengthScale()) return 1;
  std::string text = "*SCAL_HEIGHT " + jobUnits(job.scalHeight);
  if (job.scalHeight > 0) {
    text += " (a scallop height below " + jobUnits(kJobMinScallopHeight * jobLengthScale()) + ")";
  }
  msgNumbered(9, kMsgJobNoStepover, "* Error: stepover %s is not greater than 0", text.c_str());
  return -1;
}

namespace {

// Refuses the macro file of key when the macro kind asks for one
// (kJobMacroFileKind) and it is not named, cannot be read as a regular
// file or holds a damaged line.
bool refuseMacroFile(int kind, const char* key, const char* name) {
  if (kind != kJobMacroFileKind) return false;
  std::string reason;
  MacroFileFault fault;
  if (name[0] == '\0') {
    reason = "no file named";
  } else if (macroFileCheck(name, &fault)) {
    return false;
  } else if (fault.line == 0) {
    reason = std::string(name) + ": " + fault.text;
  } else {
    reason = std::string(name) + ":" + std::to_string(fault.line) + ": " + fault.text;
  }
  const std::string text = std::string(key) + " " + reason;
  msgNumbered(9, kMsgJobMacroFileUnreadable, "* Error: macro file %s cannot be read", text.c_str());
  return true;
}

}  // namespace

int profCheckMacroFiles(const JobRecord& job) {
  if (refuseMacroFile(job.macroStart, "*MACRO_SNAME", job.macroSname) ||
      refuseMacroFile(job.macroEnd, "*MACRO_ENAME", job.macroEname)) {
    return -1;
  }
  return 1;
}

namespace {

// profCheckMacroSizes for the file of one key.
bool refuseMacroSize(int kind, const char* key, const char* name, double stepAngle, double limit,
                     double minStep) {
  MacroFileSize size;
  if (kind != kJobMacroFileKind || !macroFileSize(name, stepAngle, &size)) return false;
  char text[200];
  if (size.arcFault) {
    std::snprintf(text, sizeof text,
                  "%s %s: an ARC at a step angle of %g degrees (at most %d chords)", key, name,
                  stepAngle * 180 / std::numbers::pi, kMacroFileArcChordsMax);
    msgNumbered(9, kMsgJobMacroFileUnreadable, "* Error: macro file %s cannot be read", text);
    return true;
  }
  // Points closer than the model's smallest step are more than a path is
  // made of, and each of them is checked along the macro.
  const double points =
      std::min<double>(kMacroFilePointsMax, kJobMacroPointsFloor + size.length / minStep);
  if (!(size.length <= limit)) {
    std::snprintf(text, sizeof text, "%s %s: a macro %s long (at most %s)", key, name,
                  jobUnits(size.length).c_str(), jobUnits(limit).c_str());
  } else if (size.points > points) {
    std::snprintf(text, sizeof text, "%s %s: %.15g points on a macro %s long (at most %.15g)", key,
                  name, size.points, jobUnits(size.length).c_str(), std::floor(points));
  } else {
    return false;
  }
  msgNumbered(9, kMsgJobTooLarge, "* Error: %s", text);
  return true;
}

}  // namespace

int profCheckMacroSizes(const JobRecord& job, double stepAngle, double size, double minStep) {
  const double limit =
      std::max(kJobMacroLengthFloor * jobLengthScale(), kJobMacroLengthPerModel * size);
  if (refuseMacroSize(job.macroStart, "*MACRO_SNAME", job.macroSname, stepAngle, limit, minStep) ||
      refuseMacroSize(job.macroEnd, "*MACRO_ENAME", job.macroEname, stepAngle, limit, minStep)) {
    return -1;
  }
  return 1;
}

int profCheckJobCounts(const JobRecord& job, const ProfJobCounts& counts) {
  const std::string range = " from " + jobUnits(counts.top) + " down to " + jobUnits(counts.bottom);
  const bool refused =
      refuseCount("*HORIZUSTEL", job.horizustel, counts.lines, kJobMaxLinesPerLevel,
                  "lines per level", "") ||
      refuseCount("*VERTZUSTEL", job.vertzustel, counts.levels, kJobMaxLevels, "levels", range) ||
      refuseCount("*STOCK_HEIGHT", job.stockHeight, counts.stockPasses, kJobMaxLevels,
                  "stock passes per level", "") ||
      refuseCount("*STEP_MAX", job.stepMax, counts.samples, kJobMaxSamplesPerLine,
                  "samples per line", "");
  return refused ? -1 : 1;
}

namespace {

// A line whose value lies outside the range of its key.
struct RangeNote {
  std::string text;  // "FILE:LINE: KEY VALUE: allowed RANGE"
  bool refused;
};

std::vector<RangeNote> gRangeNotes;

// The longest value a note quotes.
constexpr std::size_t kNoteValueMax = 40;

// The number a line of row stores: the leading number of its value (0
// without one), truncated for an integer field.
double storedNumber(const JobKeywordTable& row, const char* value) {
  char* end = nullptr;
  double v = strToDoubleC(value, &end);
  if (end == value) v = 0;
  if (row.storeType == kJobStoreI16 || row.storeType == kJobStoreI32) v = std::trunc(v);
  return v;
}

}  // namespace

void profNoteCfgRanges(const CfgLine* lines, const char* file) {
  gRangeNotes.clear();
  for (const CfgLine* l = lines; l != nullptr; l = l->next) {
    const int index = jobKeywordFind(l->keyword);
    if (index < 0) continue;
    const JobKeywordTable& row = profJobKeywords[index];
    if (row.storeType != kJobStoreI16 && row.storeType != kJobStoreI32 &&
        row.storeType != kJobStoreF64) {
      continue;
    }
    const JobKeyInfo* info = jobKeyInfoFind(l->keyword);
    if (info == nullptr) continue;
    const double v = storedNumber(row, l->value);
    // A number that is not finite is refused on its own (profCheckJobNumbers).
    if (!std::isfinite(v) || jobKeyInRange(*info, v)) continue;
    std::string text;
    if (l->line > 0 && file != nullptr && file[0] != '\0') {
      text = std::string(file) + ":" + std::to_string(l->line) + ": ";
    }
    text += std::string(l->keyword) + " " + std::string(l->value).substr(0, kNoteValueMax) +
            ": allowed " + jobKeyRangeText(*info);
    gRangeNotes.push_back({text, info->refused});
  }
}

void profNoteValueRange(const char* keyword, const std::string& source) {
  const int index = jobKeywordFind(keyword);
  const JobKeyInfo* info = jobKeyInfoFind(keyword);
  if (index < 0 || info == nullptr) return;
  const JobKeywordTable& row = profJobKeywords[index];
  double v = 0;
  switch (row.storeType) {
    case kJobStoreI16: {
      int16_t i;
      std::memcpy(&i, jobRowField(row, &jobRecord), sizeof i);
      v = i;
      break;
    }
    case kJobStoreI32: {
      int32_t i;
      std::memcpy(&i, jobRowField(row, &jobRecord), sizeof i);
      v = i;
      break;
    }
    case kJobStoreF64:
      std::memcpy(&v, jobRowField(row, &jobRecord), sizeof v);
      break;
    default:
      return;
  }
  if (!std::isfinite(v) || jobKeyInRange(*info, v)) return;
  char value[32];
  std::snprintf(value, sizeof value, "%g", v);
  gRangeNotes.push_back(
      {source + " (" + info->keyword + " " + value + "): allowed " + jobKeyRangeText(*info),
       info->refused});
}

int profCheckJobRanges() {
  bool refused = false;
  for (const RangeNote& note : gRangeNotes) {
    if (note.refused) {
      msgNumbered(9, kMsgJobValueRangeRefused, "* Error: %s", note.text.c_str());
      refused = true;
    } else {
      msgNumbered(9, kMsgJobValueOutOfRange, "* Warning: %s", note.text.c_str());
    }
  }
  gRangeNotes.clear();
  return refused ? -1 : 1;
}
