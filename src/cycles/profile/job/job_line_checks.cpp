#include "cycles/profile/job/job_line_checks.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/files/text_helpers.h"
#include "base/messages/messages.h"
#include "cycle_kernel/settings_loader.h"
#include "formats/kfy/kfy_file.h"
#include "formats/settings/param_list.h"
#include "formats/settings/pcf_keys.h"

namespace {

// The keys whose value shapes the tool or the path (profJobKeyShapesCut);
// synonyms share their row's field.
constexpr const char* kShapingKeys[] = {
    // the tool
    "*FRTYP", "*FRRADIUS", "*FRBOGEN", "*FRLAENGE", "*SHAFT_DIAMETER", "*TIP_LENGTH",
    "*CHAMFER_LENGTH", "*TAPER_ANGLE", "*TAPER_HEIGHT",
    // the allowances between tool and surface
    "*AUFMASS", "*AUFMASS_HORI",
    // stepover and vertical step
    "*HORIZUSTEL", "*VERTZUSTEL",
    // the heights
    "*OBERFL", "*TIEF", "*SICHEBENE", "*SICHDIST",
    // precision and sample steps
    "*PRECISION", "*STEP_MAX", "*STEP_MIN"};

// CFG keys outside the job table that other readers take from the lines:
// the tool definition (output/tool_data), the POF header (output/pof), the
// settings loader (*FRAME_ID, *FRAME_COMMENT) and the tool reference
// (*TOOL_REFERENCE).  They compare their keys exactly, case included.
constexpr const char* kKeysReadElsewhere[] = {
    "*CHAMFER_ANGLE",
    "*CYCLETYPE",
    "*DISC_HEIGHT",
    "*EXTRUSION_THICKNESS",
    "*FRAME_COMMENT",
    "*FRAME_ID",
    "*HEIGHT_OF_CUTTING_AREA",
    "*HOLDERKOMMENTAR",
    "*HOLDERKOMMENTAR2",
    "*HOLDERTYP",
    "*INITIAL_SPINDLE_SPEED",
    "*INSERT_ANGLE",
    "*INSERT_APPROACH_ANGLE",
    "*INSERT_AXIS_DISTANCE",
    "*INSERT_HEIGHT",
    "*INSERT_LENGTH",
    "*INSERT_SHAFT_DISTANCE",
    "*INSERT_THICKNESS",
    "*INSERT_TYPE",
    "*JOBNAME",
    "*KUEHLMITTEL2",
    "*LENS_RADIUS",
    "*MAXIMUM_GROOVE_DIAMETER",
    "*MINIMUM_GROOVE_DIAMETER",
    "*MOUNTING_DIRECTION",
    "*NC_STOP",
    "*NOMINAL_DIAMETER",
    "*REFERENCE_OFFSET_X",
    "*REFERENCE_OFFSET_Z",
    "*SHAFT_LENGTH",
    "*SIDE_OF_INSERT",
    "*TIP_ANGLE",
    "*TIP_DIAMETER",
    "*TOOL_LENGTH_ALLOWANCE",
    "*TOOL_ORIENTATION",
    "*TOOL_RADIUS_ALLOWANCE",
    "*TOOL_REFERENCE",
    "*WIDTH_OF_CUTTING_AREA",
    "*WKZKOMMENTAR",
    "*WKZKOMMENTAR2",
    "*WRITE_ALIAS",
};

// Families of keys read elsewhere: the reference lengths *TREF_<name> (tool
// definition, tool reference), the literal lines *LITERAL_<n> and the user
// parameters *P<n> (POF header).
bool isFamilyKey(std::string_view key) {
  if (key.starts_with("*TREF_") && key.size() > 6) return true;
  for (const std::string_view prefix : {std::string_view("*LITERAL_"), std::string_view("*P")}) {
    if (!key.starts_with(prefix) || key.size() == prefix.size()) continue;
    const std::string_view digits = key.substr(prefix.size());
    if (digits.find_first_not_of("0123456789") == std::string_view::npos) return true;
  }
  return false;
}

bool isReadElsewhere(const std::string& key) {
  for (const char* k : kKeysReadElsewhere) {
    if (key == k) return true;
  }
  return isFamilyKey(key);
}

// "FILE:LINE: " (or "FILE: " without a line number, "" without a file).
std::string place(const char* file, uint32_t line) {
  if (file == nullptr || file[0] == '\0') return {};
  std::string out = file;
  if (line != 0) {
    out += ':';
    out += std::to_string(line);
  }
  out += ": ";
  return out;
}

std::string jobLineChecksNumber(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", v);
  return text;
}

bool refuses(const JobLineNote& note) {
  return (note.issue == kJobIssueDecimalComma || note.issue == kJobIssueNoNumber) &&
         profJobKeyShapesCut(note.row);
}

void sendNote(const JobLineNote& note, const char* file) {
  std::string text = place(file, note.line) + note.keyword;
  if (!note.value.empty()) text += " " + note.value;
  if (note.issue == kJobIssueUnknownKey) {
    msgNumbered(9, kMsgJobUnknownKey, "* Warning: unknown key %s", text.c_str());
  } else if (refuses(note)) {
    if (note.issue == kJobIssueDecimalComma) {
      std::string point = note.value;
      strReplaceChar(point.data(), point.c_str(), ',', '.');
      text += " (a decimal comma: write " + point + ")";
    }
    msgNumbered(9, kMsgJobValueRefused, "* Error: %s is not a number", text.c_str());
  } else {
    text += ", read as " + jobLineChecksNumber(note.stored);
    msgNumbered(9,
                note.issue == kJobIssueDecimalComma ? kMsgJobDecimalComma : kMsgJobValueNotANumber,
                "* Warning: %s is not a number", text.c_str());
  }
}

}  // namespace

bool profJobKeyShapesCut(int row) {
  if (row < 0) return false;
  for (const char* key : kShapingKeys) {
    const int index = jobKeywordFind(key);
    if (index >= 0 && profJobKeywords[index].offset == profJobKeywords[row].offset) return true;
  }
  return false;
}

int profReportJobLines(const char* file) {
  for (const JobLineNote& note : jobLineNotes) {
    if (note.issue == kJobIssueUnknownKey && isReadElsewhere(note.keyword)) continue;
    sendNote(note, file);
  }
  return profJobLinesRefused() ? -1 : 1;
}

int profReportParamLines(const CycleDescriptor* ctx) {
  jobLineNotes.clear();
  if (ctx == nullptr) return 1;
  struct Told {
    JobLineNote note;
    uint16_t origin;
    std::string file;
  };
  std::vector<Told> told;
  // The last pair of each name gave the value in use, unless code set
  // another one since (its value or origin differs then).
  std::unordered_map<std::string_view, const PcfPairLine*> lastPair;
  for (const PcfPairLine& p : cycPcfPairLines()) lastPair[p.name] = &p;
  const char* language = nullptr;
  for (const ParamEntry* e = ctx->params; e != nullptr; e = e->next) {
    if (std::strcmp(e->name, "SystemLanguage") == 0) language = e->value;
  }
  for (const ParamEntry* e = ctx->params; e != nullptr; e = e->next) {
    if (e->origin != kParamOriginDefFile && e->origin != kParamOriginSettings) continue;
    const auto found = lastPair.find(e->name);
    const PcfPairLine* at = found != lastPair.end() ? found->second : nullptr;
    if (at != nullptr && (at->origin != e->origin || at->value != e->value)) at = nullptr;
    std::string file = at != nullptr ? at->file : std::string();
    if (file == kKfyStdinName) file = "standard input";
    const uint32_t line = at != nullptr ? at->line : 0;
    const PcfKey* key = pcfKeyFind(e->name);
    if (key == nullptr) {
      if (language == nullptr || std::strcmp(e->name, language) != 0) {
        told.push_back({{kJobIssueUnknownKey, -1, line, e->name, e->value, 0}, e->origin, file});
      }
      continue;
    }
    const int issue = pcfValueIssue(key->kind, e->value);
    if (issue == 0) continue;
    const int row = key->jobKey != nullptr ? jobKeywordFind(key->jobKey) : -1;
    told.push_back({{static_cast<JobLineIssue>(issue), row, line, e->name, e->value,
                     strToDoubleC(e->value, nullptr)},
                    e->origin,
                    file});
  }
  // The ".def" file before the job's settings, each in line order.
  std::stable_sort(told.begin(), told.end(), [](const Told& a, const Told& b) {
    return a.origin != b.origin ? a.origin < b.origin : a.note.line < b.note.line;
  });
  for (const Told& t : told) {
    jobLineNotes.push_back(t.note);
    sendNote(t.note, t.file.c_str());
  }
  return profJobLinesRefused() ? -1 : 1;
}

bool profJobLinesRefused() {
  for (const JobLineNote& note : jobLineNotes) {
    if (refuses(note)) return true;
  }
  return false;
}
