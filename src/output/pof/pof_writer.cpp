// POF writers: shared helpers, the simple channel writers, literal blocks,
// user parameters and the layer scan.  The two sources that build on these
// are above them, and nothing here calls into them: pof_status.cpp (the
// status writer with the level bookkeeping, and the time stamp and run UUID
// of the cycle header with their test pins) and pof_moves.cpp (the argument,
// geometry and NC writers with the first-position bracket).

#include "output/pof/pof_writer.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "base/files/text_helpers.h"
#include "base/memory.h"
#include "base/number_format.h"
#include "formats/settings/cfg_lines.h"
#include "formats/settings/param_list.h"
#include "output/output_channels.h"
#include "output/output_emitters.h"
#include "output/output_record.h"
#include "output/pof/pof_internal.h"

namespace {

// Highest user parameter index.
constexpr long kPofUserParamMax = 20;

// Parses the decimal index that follows prefix in text.  The rest must be
// a non-empty run of digits; returns false otherwise (also on overflow).
bool pofParseIndex(const char* text, std::string_view prefix, long* index) {
  if (text == nullptr) return false;
  std::string_view s(text);
  if (s.size() <= prefix.size() || s.substr(0, prefix.size()) != prefix) return false;
  std::string_view digits = s.substr(prefix.size());
  for (char c : digits) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  }
  long v = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
  if (ec != std::errc() || end != digits.data() + digits.size()) return false;
  *index = v;
  return true;
}

// One indexed entry (literal line or user parameter) in list order.
struct PofIndexed {
  long index;
  std::string value;
};

// Entries whose name is prefix + index, in list order (parameters newest
// first, cfg lines in file order).
std::vector<PofIndexed> pofCollectIndexed(const CycleDescriptor* ctx, std::string_view paramPrefix,
                                          std::string_view cfgPrefix) {
  std::vector<PofIndexed> out;
  long k = 0;
  if (ctx->cfgMode == 1) {
    for (const CfgLine* l = ctx->cfgLines; l != nullptr; l = l->next) {
      if (pofParseIndex(l->keyword, cfgPrefix, &k)) out.push_back({k, l->value ? l->value : ""});
    }
  } else {
    for (const ParamEntry* e = ctx->params; e != nullptr; e = e->next) {
      if (pofParseIndex(e->name, paramPrefix, &k)) out.push_back({k, e->value ? e->value : ""});
    }
  }
  // Stable: the first entry of each index stays first among its equals.
  std::stable_sort(out.begin(), out.end(),
                   [](const PofIndexed& a, const PofIndexed& b) { return a.index < b.index; });
  return out;
}

void pofWriteFixedLine(const char* line) { pofPutLine(line); }

// The first write error of a stream: the errno value of the write that
// failed, kept until the level that owns the stream reports it (errno itself
// is overwritten long before that).
struct PofWriteError {
  std::FILE* stream = nullptr;
  int err = 0;
};
PofWriteError gPofWriteError;

}  // namespace

// ---------------------------------------------------------------------------
// Shared helpers.

std::FILE* pofStream() {
  std::FILE* f = pofGetStream();
  return f != nullptr ? f : stdout;
}

namespace {

// Keeps the errno value of a failed write unless the stream has one already.
void rememberWriteError(std::FILE* f) {
  if (gPofWriteError.stream != f) gPofWriteError = {f, errno};
}

}  // namespace

void pofPutLine(std::string_view text) {
  std::FILE* f = pofStream();
  errno = 0;
  const bool written =
      std::fwrite(text.data(), 1, text.size(), f) == text.size() && std::fputc('\n', f) != EOF;
  if (!written) rememberWriteError(f);
}

void pofPutText(std::string_view text) {
  std::FILE* f = pofStream();
  errno = 0;
  if (std::fwrite(text.data(), 1, text.size(), f) != text.size()) rememberWriteError(f);
}

int pofTakeWriteError(std::FILE* stream) {
  if (stream == nullptr || gPofWriteError.stream != stream) return 0;
  const int err = gPofWriteError.err != 0 ? gPofWriteError.err : EIO;
  gPofWriteError = {};
  return err;
}

std::string_view pofRecText(const OutputRecord* record, std::size_t offset) {
  const char* p = outRecText(record, offset);
  std::size_t room = std::min<std::size_t>(kRecTextField, sizeof(OutputRecord) - offset);
  return std::string_view(p, strnlen(p, room));
}

std::string pofNum(double v) {
  char buf[kNumTextSize];
  return numFormat(buf, v);
}

std::string pofFixed8(double v) {
  char buf[kPofFixed8Size];
  return std::string(buf, pofWriteFixed8(buf, v));
}

char* pofWriteFixed8(char* p, double v) {
  // to_chars is locale-independent and rounds like printf's "%.8f".
  auto [end, ec] = std::to_chars(p, p + kPofFixed8Size, v, std::chars_format::fixed, 8);
  if (ec == std::errc()) return end;
  constexpr std::string_view kZero = "0.00000000";
  std::memcpy(p, kZero.data(), kZero.size());
  return p + kZero.size();
}

const char* pofCfgValue(const CycleDescriptor* ctx, const char* keyword) {
  const char* found = nullptr;
  if (ctx == nullptr) return found;
  for (const CfgLine* l = ctx->cfgLines; l != nullptr; l = l->next) {
    if (l->keyword != nullptr && std::strcmp(l->keyword, keyword) == 0) found = l->value;
  }
  return found;
}

std::string pofParam(const CycleDescriptor* ctx, const char* name) {
  if (ctx == nullptr) return std::string();
  char* v = paramListGet(ctx->params, name, nullptr);
  if (v == nullptr) return std::string();
  std::string s(v);
  memFree(v);
  return s;
}

bool pofHasParam(const CycleDescriptor* ctx, const char* name) {
  if (ctx == nullptr) return false;
  for (const ParamEntry* e = ctx->params; e != nullptr; e = e->next) {
    if (e->name != nullptr && std::strcmp(e->name, name) == 0) return true;
  }
  return false;
}

// ---------------------------------------------------------------------------
// Simple writers.

int pofWriteSettingLine(CycleDescriptor*, OutputRecord* record) {
  if (record->code < kRecCall || record->code > kRecCfg) return 1;
  std::string line = "1: ";
  line += pofRecText(record, kRecName);
  line += '(';
  line += pofRecText(record, kRecValue);
  line += ')';
  pofPutLine(line);
  return 1;
}

int pofWriteComment(CycleDescriptor*, OutputRecord* record) {
  if (record->code != kRecComment) return 1;
  // The escaped text may grow fourfold; like every POF text it is kept to
  // one record field, cut where no escape is split.
  std::string src(pofRecText(record, kRecName));
  char escaped[kRecTextField];
  kfyEscapeText(escaped, sizeof(escaped), src.c_str());
  std::string line = "2: ";
  line += escaped;
  pofPutLine(line);
  return 1;
}

int pofWriteNcMark(CycleDescriptor*, OutputRecord*) {
  pofWriteFixedLine("3: ---");
  return 1;
}

int pofWriteDetailMark1(CycleDescriptor*, OutputRecord*) {
  pofWriteFixedLine("4: ---");
  return 1;
}

int pofWriteDetailMark2(CycleDescriptor*, OutputRecord*) {
  pofWriteFixedLine("5: ---");
  return 1;
}

int pofWriteDetailMark3(CycleDescriptor*, OutputRecord*) {
  pofWriteFixedLine("6: ---");
  return 1;
}

int pofWriteNothing(CycleDescriptor*, OutputRecord*) { return 1; }

int pofWriteVariable(CycleDescriptor*, OutputRecord* record) {
  std::string line;
  if (record->code == kRecVariable) {
    line = "11: v";
    line += pofRecText(record, kRecName);
    line += '(';
    line += pofRecText(record, kRecValue);
    line += ')';
  } else if (record->code == kRecRawText) {
    line = "11: ";
    line += pofRecText(record, kRecName);
  } else {
    return 1;
  }
  pofPutLine(line);
  return 1;
}

int pofWriteDrillPoint(CycleDescriptor*, OutputRecord* record) {
  if (record->code != kRecDrillPoint) return 1;
  std::string line = "30: oP( x[" + pofNum(outRecGetF64(record, 40)) + "] y[" +
                     pofNum(outRecGetF64(record, 48)) + "] z[" + pofNum(outRecGetF64(record, 56)) +
                     "]";
  if (outRecGetI32(record, 8) == 1) line += " s[" + pofNum(outRecGetF64(record, 80)) + "]";
  line += " u[d] )";
  pofPutLine(line);
  return 1;
}

int pofWriteMarker(CycleDescriptor*, OutputRecord* record) {
  const int kind = outRecGetI32(record, kRecMarkKind);
  const long number = outRecGetI32(record, kRecMarkNumber);
  std::string_view name = pofRecText(record, kRecMarkName);
  std::string_view data = pofRecText(record, kRecMarkData);
  std::string_view usage = pofRecText(record, kRecMarkUsage);
  std::string line;
  auto addDataUsage = [&] {
    if (!data.empty()) {
      line += " dat(";
      line += data;
      line += ')';
    }
    if (!usage.empty()) {
      line += " usg(";
      line += usage;
      line += ')';
    }
  };
  switch (record->code) {
    case kRecMarkBegin:
    case kRecMarkEnd: {
      const char* verb = record->code == kRecMarkBegin ? "beg" : "end";
      if (kind == 1) {
        line = std::string("12: ") + verb + " part " + std::to_string(number);
      } else if (kind == 4) {
        line = std::string("12: ") + verb + " ctx ";
        line += name;
      } else {
        return 1;
      }
      addDataUsage();
      break;
    }
    case kRecMarkClear:
      if (kind != 1) return 1;
      line = "12: clr part " + std::to_string(number);
      break;
    case kRecMarkClearAll:
      line = "12: clr all";
      break;
    case kRecMarkMoveKind:
      switch (kind) {
        case 101:
          line = "12: G 0 z+";
          break;
        case 102:
          line = "12: G 0 z-";
          break;
        case 103:
          line = "12: G 0 xy";
          break;
        case 104:
          line = "12: G 0 area";
          break;
        case 111:
          line = "12: G 1 apprch";
          break;
        case 112:
          line = "12: G 1 rtrct";
          break;
        case 113:
          line = "12: G 1 smth";
          break;
        case 114:
          line = "12: G 1 infd";
          break;
        case 115:
          line = "12: G 1 pth";
          break;
        case 121:
          line = "12: G x connection";
          break;
        default:
          return 1;
      }
      break;
    default:
      return 1;
  }
  pofPutLine(line);
  return 1;
}

// ---------------------------------------------------------------------------
// Literal blocks and user parameters.

int pofWriteLiteralBlock(CycleDescriptor* ctx, const char* block) {
  if (ctx == nullptr || block == nullptr) return 0;
  const std::string head = std::string(block) + ":";
  std::vector<PofIndexed> entries = pofCollectIndexed(ctx, "literal_", "*LITERAL_");
  outSendArg(ctx, "nctx", block);
  int sent = 0;
  bool havePrev = false;
  long prev = 0;
  for (const PofIndexed& e : entries) {
    if (e.value.compare(0, head.size(), head) != 0) continue;
    if (havePrev && e.index == prev) continue;  // the first entry of an index counts
    havePrev = true;
    prev = e.index;
    char escaped[kRecTextField];
    kfyEscapeText(escaped, sizeof(escaped), e.value.c_str() + head.size());
    outSendArg(ctx, "Gcode", escaped);
    ++sent;
  }
  outSendArg(ctx, "nctx", "0");
  return sent;
}

int pofWriteUserParams(CycleDescriptor* ctx) {
  if (ctx == nullptr) return 0;
  pofPutLine("10: del(S:P%d[1;20;1])");
  std::vector<PofIndexed> entries = pofCollectIndexed(ctx, "P", "*P");
  int written = 0;
  bool havePrev = false;
  long prev = 0;
  for (const PofIndexed& e : entries) {
    if (e.index < 1 || e.index > kPofUserParamMax || e.value.empty()) continue;
    if (havePrev && e.index == prev) continue;
    havePrev = true;
    prev = e.index;
    pofPutLine("10: arg(S:P" + std::to_string(e.index) + ":=\"" + e.value + "\")");
    ++written;
  }
  return written;
}

// ---------------------------------------------------------------------------
// Layers.

int pofScanLayers(const char* text) {
  if (text == nullptr) return 0;
  const char* p = text;
  while (*p != '\0') {
    if (!std::isdigit(static_cast<unsigned char>(*p))) {
      ++p;
      continue;
    }
    const char* start = p;
    while (std::isdigit(static_cast<unsigned char>(*p))) ++p;
    // Compare the digit run as text, so long runs cannot overflow.
    std::string_view run(start, static_cast<std::size_t>(p - start));
    while (run.size() > 1 && run.front() == '0') run.remove_prefix(1);
    if (run == "32") return 1;
  }
  return 0;
}
