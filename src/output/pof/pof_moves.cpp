// POF writers of the geometry channels (31, 33, 35, 36), the NC channel (32)
// and the argument channel (10): numbered move lines, arcs, G-code blocks,
// arguments, and the first-position bracket around the first complete tool
// position of a cycle level.

#include <algorithm>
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

// Writes " x[/" that opens the part of axis in a move line at p; returns
// the end.
char* putAxisOpening(char* p, char axis) {
  p[0] = ' ';
  p[1] = axis;
  p[2] = '[';
  p[3] = '/';
  return p + 4;
}

// Writes " x[/v]", the part of a move line, at p; returns the end.
char* putAxis(char* p, char axis, double v) {
  p = numWrite(putAxisOpening(p, axis), v);
  *p++ = ']';
  return p;
}

// Writes " x[/end/centre]", the part of an arc line, at p; returns the end.
char* putArcAxis(char* p, char axis, double end, double centre) {
  p = numWrite(putAxisOpening(p, axis), end);
  *p++ = '/';
  p = numWrite(p, centre);
  *p++ = ']';
  return p;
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

// Room for the body of any move line: " o[-]" and three arc parts, or three
// linear and three rotary parts of the axis-flagged records (each part at
// most its opening, the widest number with the terminator numWrite puts
// after it, and the closing "]").
constexpr std::size_t kArcPartRoom = 4 + 2 * kNumTextSize + 1;
constexpr std::size_t kFlaggedBodyRoom = 3 * (4 + kNumTextSize + 1) + 3 * (4 + kPofFixed8Size + 1);
constexpr std::size_t kBodyRoom = std::max(5 + 3 * kArcPartRoom, kFlaggedBodyRoom);

// Writes the body of an axis-flagged move at p (kFlaggedBodyRoom bytes):
// each flagged axis in x y z u v w order; u, v, w only for the five-axis
// codes.  Geometry parts read " x[/1]", NC parts " X1".  Sets *axes to the
// axes written; returns the end.
char* putFlaggedBody(char* p, const OutputRecord* r, bool fiveAxis, bool nc, int* axes) {
  *axes = 0;
  for (const PofFlaggedAxis& a : kPofFlaggedAxes) {
    if (a.rotary && !fiveAxis) break;
    if (!pofFlag(r, a.flagOffset)) continue;
    const double v = outRecGetF64(r, a.valueOffset);
    if (nc) {
      *p++ = ' ';
      *p++ = a.ncName;
      p = a.rotary ? pofWriteFixed8(p, v) : numWrite(p, v);
    } else {
      p = putAxisOpening(p, a.geoName);
      p = a.rotary ? pofWriteFixed8(p, v) : numWrite(p, v);
      *p++ = ']';
    }
    *axes |= a.bit;
  }
  return p;
}

// Room for the head of a move line: "4294967295: oL[-9223372036854775808](".
constexpr std::size_t kHeadRoom = 40;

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
  // The head is not known before the bracket is open; the body is written
  // behind room kept for it, on the stack: a line costs no allocation.
  char line[kHeadRoom + kBodyRoom + 3];
  char* p = line + kHeadRoom;
  const char* kind = nullptr;  // "oM", "oL", "oA", or null for oPos
  int axes = 0;
  auto xy = [&] {
    p = putAxis(p, 'x', outRecGetF64(r, kGeoX));
    p = putAxis(p, 'y', outRecGetF64(r, kGeoY));
    axes = kPofAxisX | kPofAxisY;
  };
  auto xyz = [&] {
    xy();
    p = putAxis(p, 'z', outRecGetF64(r, kGeoZ));
    axes |= kPofAxisZ;
  };
  auto xyuv = [&] {
    p = putAxis(p, 'x', outRecGetF64(r, kGeoX));
    p = putAxis(p, 'y', outRecGetF64(r, kGeoY));
    p = putAxis(p, 'u', outRecGetF64(r, kGeoU));
    p = putAxis(p, 'v', outRecGetF64(r, kGeoV));
    axes = 0;  // u v moves leave the bracket alone
  };
  auto onlyZ = [&] {
    p = putAxis(p, 'z', outRecGetF64(r, kGeoZ));
    axes = kPofAxisZ;
  };
  auto onlyX = [&] {
    p = putAxis(p, 'x', outRecGetF64(r, kGeoX));
    axes = kPofAxisX;
  };
  auto onlyY = [&] {
    p = putAxis(p, 'y', outRecGetF64(r, kGeoY));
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
      p = putFlaggedBody(p, r, false, false, &axes);
      break;
    case kRecRapid5X:
      kind = "oM";
      p = putFlaggedBody(p, r, true, false, &axes);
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
      p = putFlaggedBody(p, r, false, false, &axes);
      break;
    case kRecLine5X:
      kind = "oL";
      p = putFlaggedBody(p, r, true, false, &axes);
      break;
    case kRecLineUV:
      kind = "oL";
      xyuv();
      break;
    case kRecArcXY:
    case kRecArcXYZ: {
      kind = "oA";
      for (const char c : std::string_view(outRecGetI32(r, kGeoDirection) == 1 ? " o[-]" : " o[+]"))
        *p++ = c;
      p = putArcAxis(p, 'x', outRecGetF64(r, kGeoX), outRecGetF64(r, kGeoCx));
      p = putArcAxis(p, 'y', outRecGetF64(r, kGeoY), outRecGetF64(r, kGeoCy));
      axes = kPofAxisX | kPofAxisY;
      if (code == kRecArcXYZ) {
        p = putArcAxis(p, 'z', outRecGetF64(r, kGeoZ), outRecGetF64(r, kGeoCz));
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
  char* const headEnd = head + sizeof head;
  char* h = std::to_chars(head, headEnd, channel).ptr;
  *h++ = ':';
  *h++ = ' ';
  const long before = gPofMoveCounter;
  if (kind != nullptr) {
    *h++ = kind[0];
    *h++ = kind[1];
    *h++ = '[';
    h = std::to_chars(h, headEnd, ++gPofMoveCounter).ptr;
    *h++ = ']';
    *h++ = '(';
  } else {
    for (const char c : std::string_view("oPos(")) *h++ = c;
  }
  const std::size_t headSize = static_cast<std::size_t>(h - head);
  char* const lineStart = line + (kHeadRoom - headSize);
  std::memcpy(lineStart, head, headSize);
  *p++ = ' ';
  *p++ = ')';
  *p++ = '\n';
  pofPutText(std::string_view(lineStart, static_cast<std::size_t>(p - lineStart)));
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
      char body[kFlaggedBodyRoom];
      const char* end =
          putFlaggedBody(body, r, code == kRecNcLine5X || code == kRecNcRapid5X, true, &axes);
      text = rapid ? "G0" : "G1";
      text.append(body, static_cast<std::size_t>(end - body));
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
