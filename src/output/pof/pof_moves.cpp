// POF writers of the geometry channels (31, 33, 35, 36), the NC channel (32)
// and the argument channel (10): numbered move lines, arcs, G-code blocks,
// arguments, and the first-position bracket around the first complete tool
// position of a cycle level.

#include <charconv>
#include <cstring>
#include <string>
#include <string_view>

#include "base/files/text_helpers.h"
#include "base/number_format.h"
#include "output/output_record.h"
#include "output/pof/pof_internal.h"
#include "output/pof/pof_writer.h"

namespace {

// Number of the last move line written; a run that no other encloses sets
// it back to 0 (pofSetMoveCounter) before its first move.
long gPofMoveCounter = 0;
const CycleDescriptor* gPofOutermostRun = nullptr;

// Geometry record offsets (see the record layout of the geometry channels).
constexpr std::size_t kGeoX = 40, kGeoY = 48, kGeoZ = 56;
constexpr std::size_t kGeoU = 64, kGeoV = 72, kGeoW = 80;
constexpr std::size_t kGeoCx = 64, kGeoCy = 72, kGeoCz = 80;
constexpr std::size_t kGeoDirection = 8;
// Axis-flagged records (geometry 3107, 3109, 3114, 3118 and NC 4007, 4016,
// 4019, 4020): i32 presence flags, then the values; u, v, w at 64, 72, 80.
constexpr std::size_t kGeoFlagX = 8, kGeoFlagY = 12, kGeoFlagZ = 16;
constexpr std::size_t kGeoFlagU = 48, kGeoFlagV = 52, kGeoFlagW = 56;
constexpr std::size_t kGeoValX = 24, kGeoValY = 32, kGeoValZ = 40;

// NC record offsets.  Blocks of one axis (4012-4015) keep x and y where the
// X Y blocks keep them.
constexpr std::size_t kNcX = 8, kNcY = 16, kNcZ = 24;
constexpr std::size_t kNcI = 32, kNcJ = 40, kNcK = 48;
constexpr std::size_t kNcU = 32, kNcV = 40;

bool pofGeoOpensBracket(int code) {
  return (code >= kRecRapidXY && code <= kRecRapidXYZ) ||
         (code >= kRecRapidX && code <= kRecRapidAxes) || code == kRecRapid5X ||
         (code >= kRecLineXY && code <= kRecLineY) || code == kRecLine5X || code == kRecArcXY ||
         code == kRecArcXYZ || code == kRecPositionZ;
}

bool pofNcOpensBracket(int code) {
  return (code >= kRecNcRapidXY && code <= kRecNcRapidAxes) || code == kRecNcRapid5X ||
         code == kRecNcLine5X || code == kRecNcG100Z;
}

bool pofFlag(const OutputRecord* r, std::size_t offset) { return outRecGetI32(r, offset) == 1; }

// Appends prefix (at most 4 characters), v as pofNum writes it, and the
// suffix character unless it is '\0', to out in one piece.
void appendNumber(std::string* out, std::string_view prefix, double v, char suffix) {
  char part[4 + kNumTextSize];
  char* p = part;
  for (const char c : prefix) *p++ = c;
  p = numWrite(p, v);
  if (suffix != '\0') *p++ = suffix;
  out->append(part, static_cast<std::size_t>(p - part));
}

// The " x[/" that opens the part of axis in a move line.
std::string_view axisOpening(char axis, char (&text)[4]) {
  text[0] = ' ';
  text[1] = axis;
  text[2] = '[';
  text[3] = '/';
  return {text, sizeof text};
}

// Appends " x[/v]", the part of a move line.
void appendAxis(std::string* out, char axis, double v) {
  char opening[4];
  appendNumber(out, axisOpening(axis, opening), v, ']');
}

// Appends " x[/end/centre]", the part of an arc line.
void appendArcAxis(std::string* out, char axis, double end, double centre) {
  char opening[4];
  appendNumber(out, axisOpening(axis, opening), end, '/');
  appendNumber(out, "", centre, ']');
}

// One axis of the axis-flagged records: its i32 presence flag, its value
// and its bit.  Geometry (3107, 3109, 3114, 3118) and NC records (4007,
// 4016, 4019, 4020) keep them at the same offsets.
struct PofFlaggedAxis {
  std::size_t flagOffset;
  std::size_t valueOffset;
  char geoName;
  char ncName;
  int bit;
  bool rotary;  // u, v, w: written with eight fixed decimals
};

constexpr PofFlaggedAxis kPofFlaggedAxes[] = {
    {kGeoFlagX, kGeoValX, 'x', 'X', kPofAxisX, false},
    {kGeoFlagY, kGeoValY, 'y', 'Y', kPofAxisY, false},
    {kGeoFlagZ, kGeoValZ, 'z', 'Z', kPofAxisZ, false},
    {kGeoFlagU, kGeoU, 'u', 'U', kPofAxisU, true},
    {kGeoFlagV, kGeoV, 'v', 'V', kPofAxisV, true},
    {kGeoFlagW, kGeoW, 'w', 'W', kPofAxisW, true},
};

// Appends the body of an axis-flagged move to out: each flagged axis in x
// y z u v w order; u, v, w only for the five-axis codes.  Geometry parts
// read " x[/1]", NC parts " X1".  The axes written.
int appendFlaggedBody(std::string* out, const OutputRecord* r, bool fiveAxis, bool nc) {
  int axes = 0;
  for (const PofFlaggedAxis& a : kPofFlaggedAxes) {
    if (a.rotary && !fiveAxis) break;
    if (!pofFlag(r, a.flagOffset)) continue;
    const double v = outRecGetF64(r, a.valueOffset);
    if (nc) {
      const char opening[2] = {' ', a.ncName};
      if (a.rotary) {
        out->append(opening, sizeof opening);
        out->append(pofFixed8(v));
      } else {
        appendNumber(out, std::string_view(opening, sizeof opening), v, '\0');
      }
    } else if (a.rotary) {
      char opening[4];
      out->append(axisOpening(a.geoName, opening));
      out->append(pofFixed8(v));
      out->push_back(']');
    } else {
      appendAxis(out, a.geoName, v);
    }
    axes |= a.bit;
  }
  return axes;
}

// Room for the head of a move line: "4294967295: oL[-9223372036854775808](".
constexpr std::size_t kHeadRoom = 40;

// The text buffer of the move lines, lent to one line at a time: a line
// takes the buffer, keeps its capacity and gives it back when it is
// written, so that the lines of a run reuse one allocation.  A line begun
// while another is still being built takes a fresh buffer of its own.
class LineBuffer {
 public:
  LineBuffer() { text_.swap(spare()); }
  ~LineBuffer() {
    text_.clear();
    text_.swap(spare());
  }
  LineBuffer(const LineBuffer&) = delete;
  LineBuffer& operator=(const LineBuffer&) = delete;

  std::string& text() { return text_; }

 private:
  static std::string& spare() {
    thread_local std::string buffer;
    return buffer;
  }
  std::string text_;
};

}  // namespace

void pofBracketOpen(CycleDescriptor* ctx) {
  pofWriteLiteralBlock(ctx, "BFP");
  pofPutLine("10: arg(I:firstPosition:=1)");
  pofCurrentLevel()->fpState = kPofFpOpen;
}

void pofBracketClose(CycleDescriptor* ctx, bool withProc) {
  PofLevelState* level = pofCurrentLevel();
  pofPutLine("10: arg(I:firstPosition:=0)");
  level->fpState = kPofFpClosed;
  if (withProc) {
    pofPutLine(level->targetAxes == kPofTarget3D ? "10: proc(firstPosition3D)"
                                                 : "10: proc(firstPosition5X)");
  }
  pofWriteLiteralBlock(ctx, "AFP");
}

int pofWriteContour(CycleDescriptor* ctx, unsigned channel, OutputRecord* record) {
  if (record == nullptr) return 1;
  const int code = record->code;
  const OutputRecord* r = record;

  // Complete lines without move number or bracket.
  switch (code) {
    case kRecContourBegin: {
      std::string line = std::to_string(channel) + ": oContour";
      std::string_view name = pofRecText(r, kRecName);
      std::string_view value = pofRecText(r, kRecValue);
      if (!name.empty()) {
        line += '[';
        line += name;
        line += ']';
      }
      if (value.empty()) {
        line += "( )   {";
      } else {
        line += "( ";
        line += value;
        line += " )   {";
      }
      pofPutLine(line);
      return 1;
    }
    case kRecContourEnd:
      pofPutLine(std::to_string(channel) + ": }");
      return 1;
    case kRecVariable:
      pofPutLine(std::to_string(channel) + ": v" + std::string(pofRecText(r, kRecName)) + "(" +
                 std::string(pofRecText(r, kRecValue)) + ")");
      return 1;
    case kRecRawText:
      pofPutLine(std::to_string(channel) + ": ; " + std::string(pofRecText(r, kRecName)));
      return 1;
    default:
      break;
  }

  // Move and position lines: head kind, body and axes.  The body is
  // written first, the head (with its move number) is put in front of it
  // once the bracket is open.
  LineBuffer buffer;
  std::string& line = buffer.text();
  // The head is not known before the bracket is open; it goes in front of
  // the body, into room kept for it.
  line.assign(kHeadRoom, ' ');
  const char* kind = nullptr;  // "oM", "oL", "oA", or null for oPos
  int axes = 0;
  auto xy = [&] {
    appendAxis(&line, 'x', outRecGetF64(r, kGeoX));
    appendAxis(&line, 'y', outRecGetF64(r, kGeoY));
    axes = kPofAxisX | kPofAxisY;
  };
  auto xyz = [&] {
    xy();
    appendAxis(&line, 'z', outRecGetF64(r, kGeoZ));
    axes |= kPofAxisZ;
  };
  auto xyuv = [&] {
    appendAxis(&line, 'x', outRecGetF64(r, kGeoX));
    appendAxis(&line, 'y', outRecGetF64(r, kGeoY));
    appendAxis(&line, 'u', outRecGetF64(r, kGeoU));
    appendAxis(&line, 'v', outRecGetF64(r, kGeoV));
    axes = 0;  // u v moves leave the bracket alone
  };
  auto onlyZ = [&] {
    appendAxis(&line, 'z', outRecGetF64(r, kGeoZ));
    axes = kPofAxisZ;
  };
  auto onlyX = [&] {
    appendAxis(&line, 'x', outRecGetF64(r, kGeoX));
    axes = kPofAxisX;
  };
  auto onlyY = [&] {
    appendAxis(&line, 'y', outRecGetF64(r, kGeoY));
    axes = kPofAxisY;
  };
  switch (code) {
    case kRecRapidXY:
      kind = "oM";
      xy();
      break;
    case kRecRapidZ:
      kind = "oM";
      onlyZ();
      break;
    case kRecRapidXYZ:
      kind = "oM";
      xyz();
      break;
    case kRecRapidX:
      kind = "oM";
      onlyX();
      break;
    case kRecRapidY:
      kind = "oM";
      onlyY();
      break;
    case kRecRapidAxes:
      kind = "oM";
      axes = appendFlaggedBody(&line, r, false, false);
      break;
    case kRecRapid5X:
      kind = "oM";
      axes = appendFlaggedBody(&line, r, true, false);
      break;
    case kRecRapidUV:
      kind = "oM";
      xyuv();
      break;
    case kRecLineXY:
      kind = "oL";
      xy();
      break;
    case kRecLineZ:
      kind = "oL";
      onlyZ();
      break;
    case kRecLineXYZ:
      kind = "oL";
      xyz();
      break;
    case kRecLineX:
      kind = "oL";
      onlyX();
      break;
    case kRecLineY:
      kind = "oL";
      onlyY();
      break;
    case kRecLineAxes:
      kind = "oL";
      axes = appendFlaggedBody(&line, r, false, false);
      break;
    case kRecLine5X:
      kind = "oL";
      axes = appendFlaggedBody(&line, r, true, false);
      break;
    case kRecLineUV:
      kind = "oL";
      xyuv();
      break;
    case kRecArcXY:
    case kRecArcXYZ: {
      kind = "oA";
      line += outRecGetI32(r, kGeoDirection) == 1 ? " o[-]" : " o[+]";
      appendArcAxis(&line, 'x', outRecGetF64(r, kGeoX), outRecGetF64(r, kGeoCx));
      appendArcAxis(&line, 'y', outRecGetF64(r, kGeoY), outRecGetF64(r, kGeoCy));
      axes = kPofAxisX | kPofAxisY;
      if (code == kRecArcXYZ) {
        appendArcAxis(&line, 'z', outRecGetF64(r, kGeoZ), outRecGetF64(r, kGeoCz));
        axes |= kPofAxisZ;
      }
      break;
    }
    case kRecPositionZ:
      onlyZ();
      break;
    default:
      return 1;  // not a geometry record
  }

  PofLevelState* level = pofCurrentLevel();
  const bool bracket = pofGeoOpensBracket(code);
  // With the NC channel in the layer list the geometry channels leave the
  // bracket to the NC writer entirely; a bracket closed here as well would
  // be closed twice.
  const bool geoOwnsBracket = level->layerFlag == 0;
  if (bracket && geoOwnsBracket && level->geoAxes == 0) pofBracketOpen(ctx);

  // The head: "31: oL[12](" or "31: oPos(".
  char head[kHeadRoom];
  char* end = head + sizeof head;
  char* p = std::to_chars(head, end, channel).ptr;
  *p++ = ':';
  *p++ = ' ';
  const long before = gPofMoveCounter;
  if (kind != nullptr) {
    *p++ = kind[0];
    *p++ = kind[1];
    *p++ = '[';
    p = std::to_chars(p, end, ++gPofMoveCounter).ptr;
    *p++ = ']';
    *p++ = '(';
  } else {
    for (const char c : std::string_view("oPos(")) *p++ = c;
  }
  const std::size_t headSize = static_cast<std::size_t>(p - head);
  std::memcpy(line.data() + (kHeadRoom - headSize), head, headSize);
  line += " )\n";
  pofPutText(std::string_view(line).substr(kHeadRoom - headSize));
  // A run nested inside another one does not use up the outer run's numbers.
  const CycleDescriptor* outer = pofOutermostRun();
  if (outer != nullptr && outer != ctx) gPofMoveCounter = before;

  if (bracket) {
    const int old = level->geoAxes;
    level->geoAxes |= axes;
    if (geoOwnsBracket && level->geoAxes != old && level->geoAxes == level->targetAxes) {
      if (level->fpState == kPofFpOpen) {
        pofBracketClose(ctx, true);
      } else if (level->fpState == kPofFpOpenTwice) {
        level->fpState = kPofFpOpen;  // the NC writer closes it
      }
    }
  }
  return 1;
}

int pofWriteContourCh31(CycleDescriptor* ctx, OutputRecord* record) {
  return pofWriteContour(ctx, 31, record);
}
int pofWriteContourCh33(CycleDescriptor* ctx, OutputRecord* record) {
  return pofWriteContour(ctx, 33, record);
}
int pofWriteContourCh35(CycleDescriptor* ctx, OutputRecord* record) {
  return pofWriteContour(ctx, 35, record);
}
int pofWriteContourCh36(CycleDescriptor* ctx, OutputRecord* record) {
  return pofWriteContour(ctx, 36, record);
}

int pofWriteNcBlock(CycleDescriptor* ctx, OutputRecord* record) {
  if (record == nullptr) return 1;
  const OutputRecord* r = record;
  const int code = r->code;
  auto num = [&](std::size_t off) { return pofNum(outRecGetF64(r, off)); };
  std::string text;
  int axes = 0;
  switch (code) {
    case kRecNcRapidXY:
    case kRecNcLineXY:
      text = std::string(code == kRecNcRapidXY ? "G0" : "G1") + " X" + num(kNcX) + " Y" + num(kNcY);
      axes = kPofAxisX | kPofAxisY;
      break;
    case kRecNcRapidZ:
    case kRecNcLineZ:
      text = std::string(code == kRecNcRapidZ ? "G0" : "G1") + " Z" + num(kNcZ);
      axes = kPofAxisZ;
      break;
    case kRecNcRapidXYZ:
    case kRecNcLineXYZ:
      text = std::string(code == kRecNcRapidXYZ ? "G0" : "G1") + " X" + num(kNcX) + " Y" +
             num(kNcY) + " Z" + num(kNcZ);
      axes = kPofTarget3D;
      break;
    case kRecNcLineAxes:
    case kRecNcLine5X:
    case kRecNcRapidAxes:
    case kRecNcRapid5X: {
      const bool rapid = code == kRecNcRapidAxes || code == kRecNcRapid5X;
      text = rapid ? "G0" : "G1";
      axes = appendFlaggedBody(&text, r, code == kRecNcLine5X || code == kRecNcRapid5X, true);
      break;
    }
    case kRecNcArcCw:
    case kRecNcArcCcw:
      text = std::string(code == kRecNcArcCw ? "G2" : "G3") + " X" + num(kNcX) + " Y" + num(kNcY) +
             " I" + num(kNcI) + " J" + num(kNcJ);
      axes = kPofAxisX | kPofAxisY;
      break;
    case kRecNcArcCwZ:
    case kRecNcArcCcwZ:
      text = std::string(code == kRecNcArcCwZ ? "G2" : "G3") + " X" + num(kNcX) + " Y" + num(kNcY) +
             " Z" + num(kNcZ) + " I" + num(kNcI) + " J" + num(kNcJ) + " K" + num(kNcK);
      axes = kPofTarget3D;
      break;
    case kRecNcRapidX:
    case kRecNcLineX:
      text = std::string(code == kRecNcRapidX ? "G0" : "G1") + " X" + num(kNcX);
      axes = kPofAxisX;
      break;
    case kRecNcRapidY:
    case kRecNcLineY:
      text = std::string(code == kRecNcRapidY ? "G0" : "G1") + " Y" + num(kNcY);
      axes = kPofAxisY;
      break;
    case kRecNcRapidUV:
    case kRecNcLineUV:
      text = std::string(code == kRecNcRapidUV ? "G0" : "G1") + " X" + num(kNcX) + " Y" +
             num(kNcY) + " U" + num(kNcU) + " V" + num(kNcV);
      break;
    case kRecNcG100Z:
      text = "G100 Z" + num(kNcZ);
      axes = kPofAxisZ;
      break;
    case kRecNcText:
      text = std::string(pofRecText(r, kRecName));
      break;
    default:
      return 1;
  }

  PofLevelState* level = pofCurrentLevel();
  const bool bracket = pofNcOpensBracket(code);
  if (bracket && level->ncAxes == 0) {
    if (level->fpState == kPofFpOpen) {
      level->fpState = kPofFpOpenTwice;
    } else {
      pofBracketOpen(ctx);
    }
  }
  pofPutLine("32: " + text);
  if (bracket) {
    const int old = level->ncAxes;
    level->ncAxes |= axes;
    if (level->ncAxes != old && level->ncAxes == level->targetAxes) pofBracketClose(ctx, true);
  }
  return 1;
}

long pofMoveCounter() { return gPofMoveCounter; }

void pofSetOutermostRun(const CycleDescriptor* ctx) { gPofOutermostRun = ctx; }

const CycleDescriptor* pofOutermostRun() { return gPofOutermostRun; }

void pofSetMoveCounter(long value) { gPofMoveCounter = value; }

namespace {

// The compensation register lines that follow a tool number argument.
void pofWriteCompRegisters(CycleDescriptor* ctx) {
  const bool has1 = pofHasParam(ctx, "compRegister");
  const bool has2 = pofHasParam(ctx, "compRegister2");
  if (!has1 && !has2) {
    pofPutLine("10: arg(I:\"compRegisterChanged\":=0)");
    return;
  }
  if (has1) pofPutLine("10: arg(I:\"compRegister\":=" + pofParam(ctx, "compRegister") + ")");
  if (has2) pofPutLine("10: arg(I:\"compRegister2\":=" + pofParam(ctx, "compRegister2") + ")");
  pofPutLine("10: arg(S:\"compRegisterComment\":=\"" + pofParam(ctx, "compRegisterComment") +
             "\")");
  pofPutLine("10: arg(I:\"compRegisterChanged\":=1)");
}

}  // namespace

int pofWriteArg(CycleDescriptor* ctx, OutputRecord* record) {
  if (record->code != kRecArgument) return 1;
  std::string_view n = pofRecText(record, kRecName);
  std::string_view v = pofRecText(record, kRecValue);
  PofLevelState* level = pofCurrentLevel();
  if ((n == "aliasDef" || n == "aliasUse") && level->writeAlias == 0) return 1;
  std::string line = "10: ";
  line += n;
  line += '(';
  line += v;
  line += ')';
  pofPutLine(line);
  if (n == "T") {
    pofWriteCompRegisters(ctx);
  } else if (n == "tr" && strEqualsNoCase(v, "5X")) {
    // Five-axis output starts a new first position that needs all six axes.
    level->geoAxes = 0;
    level->ncAxes = 0;
    level->targetAxes = kPofTarget5X;
  }
  return 1;
}
