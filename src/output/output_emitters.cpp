/*
 * Each emitter builds an OutputRecord and dispatches it with outSendRecord. It clears the record
 * with its code, fills text, integer or double fields at fixed offsets, and sends it on a channel.
 * Path moves (rapids, lines, arcs) go out twice: as a geometry record on the contour channel and
 * as an NC record on the NC-block channel. They return the larger of the two dispatch results, so
 * 1 when either was written. Markers go on channel 12, display polylines on 41 and display points
 * on 42. A null context makes each emitter return 0 without sending anything.
 */
#include "output/output_emitters.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "base/cs_matrix.h"
#include "base/memory.h"
#include "base/number_format.h"
#include "formats/settings/param_list.h"
#include "output/output_channels.h"
#include "output/output_record.h"

namespace {

// Null and empty both count as not given; beginValue, outSendAliasDef, outSendNcText and the
// context markers rely on this.
bool isGiven(const char* text) { return text != nullptr && *text != '\0'; }

// The result is the dispatch result: 0 for a null context, or for an absent or disabled channel.
int sendText(CycleDescriptor* ctx, uint16_t channel, int32_t code, const char* name,
             const char* value) {
  if (ctx == nullptr) return 0;
  OutputRecord rec;
  outRecClear(&rec, code);
  outRecSetText(&rec, kRecName, name);
  outRecSetText(&rec, kRecValue, value);
  return outSendRecord(ctx, channel, &rec);
}

// Value of a contour or display begin: "cmnt[c] u[u]", each part only when
// given.
std::string beginValue(const char* comment, const char* usage) {
  // Examples: comment "rough" with no usage gives "cmnt[rough]"; both given gives "cmnt[rough]
  // u[mill]"; neither gives an empty value.
  std::string value;
  if (isGiven(comment)) value.append("cmnt[").append(comment).append("]");
  if (isGiven(usage)) {
    if (!value.empty()) value.push_back(' ');
    value.append("u[").append(usage).append("]");
  }
  return value;
}

int sendBegin(CycleDescriptor* ctx, uint16_t channel, const char* name, const char* comment,
              const char* usage) {
  // The temporary string lives until the end of the full expression, so its c_str stays valid for
  // the whole dispatch.
  return sendText(ctx, channel, kRecContourBegin, name, beginValue(comment, usage).c_str());
}

int sendCode(CycleDescriptor* ctx, uint16_t channel, int32_t code) {
  if (ctx == nullptr) return 0;
  OutputRecord rec;
  outRecClear(&rec, code);
  return outSendRecord(ctx, channel, &rec);
}

// A record with up to three doubles at the given offsets.
int sendPoint(CycleDescriptor* ctx, uint16_t channel, int32_t code, std::size_t o1, double v1,
              std::size_t o2 = 0, double v2 = 0, std::size_t o3 = 0, double v3 = 0) {
  if (ctx == nullptr) return 0;
  OutputRecord rec;
  outRecClear(&rec, code);
  outRecSetF64(&rec, o1, v1);
  if (o2 != 0) outRecSetF64(&rec, o2, v2);
  if (o3 != 0) outRecSetF64(&rec, o3, v3);
  return outSendRecord(ctx, channel, &rec);
}

int sendMarker(CycleDescriptor* ctx, int32_t code, int number, int kind, const char* name,
               const char* data, const char* usage) {
  // kRecMarkTextMax is passed as the limit for each of the three texts; null texts are passed on
  // as they are.
  if (ctx == nullptr) return 0;
  OutputRecord rec;
  outRecClear(&rec, code);
  outRecSetI32(&rec, kRecMarkNumber, number);
  outRecSetI32(&rec, kRecMarkKind, kind);
  outRecSetText(&rec, kRecMarkName, name, kRecMarkTextMax);
  outRecSetText(&rec, kRecMarkData, data, kRecMarkTextMax);
  outRecSetText(&rec, kRecMarkUsage, usage, kRecMarkTextMax);
  return outSendRecord(ctx, kChanMarkers, &rec);
}

// Values stored in the marker's kind field, which tells part markers (numbered, no name) from
// context markers (named, number 0).
constexpr int kMarkKindPart = 1;
constexpr int kMarkKindContext = 4;

// The index of a parameter name of the form "comment_<i>" (i written as
// "%d" writes it: no sign, no leading zeros), or 0.
long commentIndex(const char* name) {
  // Examples: "comment_12" gives 12; "comment_0", "comment_012", "comment_-1" and "comment_1a"
  // give 0. Checking i before each multiply keeps it at most 1000000009, which fits even a 32-bit
  // long; longer numbers give 0.
  static constexpr char kPrefix[] = "comment_";
  if (name == nullptr || std::strncmp(name, kPrefix, sizeof kPrefix - 1) != 0) return 0;
  const char* digits = name + sizeof kPrefix - 1;
  if (*digits < '1' || *digits > '9') return 0;
  long i = 0;
  for (const char* p = digits; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9' || i > 100000000) return 0;
    i = i * 10 + (*p - '0');
  }
  return i;
}

// A move kind is a marker with number 0, the kind in its kind field and no texts.
int outputEmittersSendMoveKind(CycleDescriptor* ctx, int kind) {
  return sendMarker(ctx, kRecMarkMoveKind, 0, kind, nullptr, nullptr, nullptr);
}

}  // namespace

// Sent on the status channel under the name "error"; the output cycle's message sink sends every
// numbered message through here.
int outSendError(CycleDescriptor* ctx, const char* text) {
  return sendText(ctx, kChanStatus, kRecError, "error", text);
}

int outSendComment(CycleDescriptor* ctx, const char* text) {
  // The comment text travels in the name field; the value stays null.
  return sendText(ctx, kChanComments, kRecComment, text, nullptr);
}

int outContourBegin(CycleDescriptor* ctx, const char* name, const char* comment,
                    const char* usage) {
  return sendBegin(ctx, kChanContour, name, comment, usage);
}

int outContourEnd(CycleDescriptor* ctx) { return sendCode(ctx, kChanContour, kRecContourEnd); }

int outRapidXY(CycleDescriptor* ctx, double x, double y) {
  // Example: with no contour channel registered (0) and an NC writer that returns 1, the call
  // returns 1.
  const int a = sendPoint(ctx, kChanContour, kRecRapidXY, kRecGeoX, x, kRecGeoY, y);
  const int b = sendPoint(ctx, kChanNcBlocks, kRecNcRapidXY, kRecNcX, x, kRecNcY, y);
  return std::max(a, b);
}

int outRapidZ(CycleDescriptor* ctx, double z) {
  const int a = sendPoint(ctx, kChanContour, kRecRapidZ, kRecGeoZ, z);
  const int b = sendPoint(ctx, kChanNcBlocks, kRecNcRapidZ, kRecNcZ, z);
  return std::max(a, b);
}

int outLineXY(CycleDescriptor* ctx, double x, double y) {
  const int a = sendPoint(ctx, kChanContour, kRecLineXY, kRecGeoX, x, kRecGeoY, y);
  const int b = sendPoint(ctx, kChanNcBlocks, kRecNcLineXY, kRecNcX, x, kRecNcY, y);
  return std::max(a, b);
}

int outLineZ(CycleDescriptor* ctx, double z) {
  const int a = sendPoint(ctx, kChanContour, kRecLineZ, kRecGeoZ, z);
  const int b = sendPoint(ctx, kChanNcBlocks, kRecNcLineZ, kRecNcZ, z);
  return std::max(a, b);
}

int outLineXYZ(CycleDescriptor* ctx, double x, double y, double z) {
  const int a = sendPoint(ctx, kChanContour, kRecLineXYZ, kRecGeoX, x, kRecGeoY, y, kRecGeoZ, z);
  const int b = sendPoint(ctx, kChanNcBlocks, kRecNcLineXYZ, kRecNcX, x, kRecNcY, y, kRecNcZ, z);
  return std::max(a, b);
}

// The geometry record keeps the raw direction in its flag, while the NC record only distinguishes
// 1 (clockwise code) from everything else (counterclockwise). The centre goes to U/V on one and
// I/J on the other.
int outArcXY(CycleDescriptor* ctx, int direction, double x, double y, double cx, double cy) {
  if (ctx == nullptr) return 0;
  OutputRecord geo;
  outRecClear(&geo, kRecArcXY);
  outRecSetI32(&geo, kRecGeoFlag, direction);
  outRecSetF64(&geo, kRecGeoX, x);
  outRecSetF64(&geo, kRecGeoY, y);
  outRecSetF64(&geo, kRecGeoU, cx);
  outRecSetF64(&geo, kRecGeoV, cy);
  const int a = outSendRecord(ctx, kChanContour, &geo);

  OutputRecord nc;
  outRecClear(&nc, direction == 1 ? kRecNcArcCw : kRecNcArcCcw);
  outRecSetF64(&nc, kRecNcX, x);
  outRecSetF64(&nc, kRecNcY, y);
  outRecSetF64(&nc, kRecNcI, cx);
  outRecSetF64(&nc, kRecNcJ, cy);
  const int b = outSendRecord(ctx, kChanNcBlocks, &nc);
  return std::max(a, b);
}

int outSendVariable(CycleDescriptor* ctx, const char* name, const char* value) {
  // Besides the contour record, a "loc" record goes to the settings channel. Example: name a,
  // value b gives the text "a":="b", and null parts become empty.
  const int a = sendText(ctx, kChanContour, kRecVariable, name, value);
  std::string loc = "\"";
  loc.append(name == nullptr ? "" : name).append("\":=\"");
  loc.append(value == nullptr ? "" : value).append("\"");
  const int b = sendText(ctx, kChanSettings, kRecLoc, "loc", loc.c_str());
  return std::max(a, b);
}

int outSendArg(CycleDescriptor* ctx, const char* name, const char* value) {
  return sendText(ctx, kChanArguments, kRecArgument, name, value);
}

// Example: name "feed" gives the argument "arg" with value F:"feed":= followed by v as numFormat
// writes it.
int outSendRealArg(CycleDescriptor* ctx, const char* name, double v) {
  char num[kNumTextSize];
  std::string value = "F:\"";
  value.append(name == nullptr ? "" : name).append("\":=").append(numFormat(num, v));
  return outSendArg(ctx, "arg", value.c_str());
}

// Example: ("a", "b", "c", null) gives "a,b,c,1"; the value defaults to "1" when null or empty,
// while null names and text become empty.
int outSendAliasDef(CycleDescriptor* ctx, const char* name, const char* name2, const char* text,
                    const char* value) {
  std::string def;
  def.append(name == nullptr ? "" : name).push_back(',');
  def.append(name2 == nullptr ? "" : name2).push_back(',');
  def.append(text == nullptr ? "" : text).push_back(',');
  def.append(isGiven(value) ? value : "1");
  return outSendArg(ctx, "aliasDef", def.c_str());
}

int outSendVariableText(CycleDescriptor* ctx, const char* text) {
  return sendText(ctx, kChanVariables, kRecRawText, text, nullptr);
}

int outSendToolVariable(CycleDescriptor* ctx, const char* name, const char* value) {
  return sendText(ctx, kChanVariables, kRecVariable, name, value);
}

// The axis is scaled to unit length before formatting. Example: (0, 0, 2) has length 2 and gives
// the components 0, 0 and 1 joined by commas. A length at or below kOutAxisMinLength sends
// nothing.
int outSendAxisVariable(CycleDescriptor* ctx, double x, double y, double z) {
  const double len = std::sqrt(x * x + y * y + z * z);
  // !(>) also refuses a NaN length.
  if (ctx == nullptr || !(len > kOutAxisMinLength)) return 0;
  char nx[kNumTextSize], ny[kNumTextSize], nz[kNumTextSize];
  std::string value = numFormat(nx, x / len);
  value.append(",").append(numFormat(ny, y / len)).append(",").append(numFormat(nz, z / len));
  return sendText(ctx, kChanVariables, kRecVariable, "toolAxis", value.c_str());
}

// The axis is taken from tool coordinates through toolCs and then through the inverse of frameCs,
// using only rows and columns 0 to 2 of each matrix. The result is therefore a direction, and
// outSendAxisVariable normalises it.
int outSendToolAxis(CycleDescriptor* ctx, double x, double y, double z) {
  if (ctx == nullptr) return 0;
  const double v[3] = {x, y, z};
  const auto& t = ctx->toolCs.m;
  double w[3];
  for (int r = 0; r < 3; ++r) w[r] = t[r][0] * v[0] + t[r][1] * v[1] + t[r][2] * v[2];
  CsMat frameInv;
  csMatInverse(&frameInv, &ctx->frameCs);
  const auto& f = frameInv.m;
  double u[3];
  for (int r = 0; r < 3; ++r) u[r] = f[r][0] * w[0] + f[r][1] * w[1] + f[r][2] * w[2];
  return outSendAxisVariable(ctx, u[0], u[1], u[2]);
}

int outSendNcText(CycleDescriptor* ctx, const char* text) {
  // Null or empty NC text sends nothing and returns 0.
  if (!isGiven(text)) return 0;
  return sendText(ctx, kChanNcBlocks, kRecNcText, text, nullptr);
}

int outSendParamComments(CycleDescriptor* ctx) {
  if (ctx == nullptr) return 0;
  // The returned copy is owned here and freed right after parsing. Trailing text after the digits
  // is accepted ("5x" reads as 5); no digits, a range error or n below 1 return 0.
  char* last = paramListGet(ctx->params, "lastComment", nullptr);
  if (last == nullptr) return 0;
  errno = 0;
  char* end = nullptr;
  const long n = std::strtol(last, &end, 10);
  const bool valid = end != last && errno == 0;
  memFree(last);
  if (!valid || n < 1) return 0;
  // Collect "comment_<i>" for 1 <= i <= n from one walk of the list instead
  // of looking up every i: a huge "lastComment" must not make the run hang.
  std::vector<std::pair<long, const char*>> comments;
  // Example: with "lastComment" 3 and parameters comment_2, comment_5 and comment_1, comment_1 and
  // then comment_2 are sent. comment_5 is skipped as above n.
  for (const ParamEntry* e = ctx->params; e != nullptr; e = e->next) {
    const long i = commentIndex(e->name);
    if (i >= 1 && i <= n) comments.emplace_back(i, e->value);
  }
  std::sort(comments.begin(), comments.end());
  for (const auto& c : comments) outSendComment(ctx, c.second);
  // The count is the number of comments sent, not the number that a writer took.
  return static_cast<int>(comments.size());
}

int outPartBegin(CycleDescriptor* ctx, int number, const char* data, const char* usage) {
  return sendMarker(ctx, kRecMarkBegin, number, kMarkKindPart, nullptr, data, usage);
}

int outPartEnd(CycleDescriptor* ctx, int number, const char* data, const char* usage) {
  return sendMarker(ctx, kRecMarkEnd, number, kMarkKindPart, nullptr, data, usage);
}

int outPartClear(CycleDescriptor* ctx, int number) {
  return sendMarker(ctx, kRecMarkClear, number, kMarkKindPart, nullptr, nullptr, nullptr);
}

int outContextBegin(CycleDescriptor* ctx, const char* name, const char* data, const char* usage) {
  // Context markers need a name; without one nothing is sent and the result is 0.
  if (!isGiven(name)) return 0;
  return sendMarker(ctx, kRecMarkBegin, 0, kMarkKindContext, name, data, usage);
}

int outContextEnd(CycleDescriptor* ctx, const char* name, const char* data, const char* usage) {
  if (!isGiven(name)) return 0;
  return sendMarker(ctx, kRecMarkEnd, 0, kMarkKindContext, name, data, usage);
}

int outClearAll(CycleDescriptor* ctx) { return sendCode(ctx, kChanMarkers, kRecMarkClearAll); }

int outKindRapidUp(CycleDescriptor* ctx) { return outputEmittersSendMoveKind(ctx, kMoveRapidUp); }
// Each move-kind emitter differs only in the constant placed in the marker's kind field.
int outKindRapidDown(CycleDescriptor* ctx) {
  return outputEmittersSendMoveKind(ctx, kMoveRapidDown);
}
int outKindRapidXY(CycleDescriptor* ctx) { return outputEmittersSendMoveKind(ctx, kMoveRapidXY); }
int outKindRapidArea(CycleDescriptor* ctx) {
  return outputEmittersSendMoveKind(ctx, kMoveRapidArea);
}
int outKindApproach(CycleDescriptor* ctx) { return outputEmittersSendMoveKind(ctx, kMoveApproach); }
int outKindRetract(CycleDescriptor* ctx) { return outputEmittersSendMoveKind(ctx, kMoveRetract); }
int outKindSmooth(CycleDescriptor* ctx) { return outputEmittersSendMoveKind(ctx, kMoveSmooth); }
int outKindInfeed(CycleDescriptor* ctx) { return outputEmittersSendMoveKind(ctx, kMoveInfeed); }
int outKindPath(CycleDescriptor* ctx) { return outputEmittersSendMoveKind(ctx, kMovePath); }
int outKindConnection(CycleDescriptor* ctx) {
  return outputEmittersSendMoveKind(ctx, kMoveConnection);
}

int outDisplayBegin(CycleDescriptor* ctx, const char* name, const char* comment,
                    const char* usage) {
  // Display polylines reuse the contour begin and end codes but go only to channel 41, with no NC
  // copy.
  return sendBegin(ctx, kChanDisplayPolylines, name, comment, usage);
}

int outDisplayEnd(CycleDescriptor* ctx) {
  return sendCode(ctx, kChanDisplayPolylines, kRecContourEnd);
}

int outDisplayMoveTo(CycleDescriptor* ctx, double x, double y, double z) {
  // Display moves always carry x, y and z, unlike the contour rapids, which split XY and Z.
  return sendPoint(ctx, kChanDisplayPolylines, kRecRapidXYZ, kRecGeoX, x, kRecGeoY, y, kRecGeoZ, z);
}

int outDisplayLineTo(CycleDescriptor* ctx, double x, double y, double z) {
  return sendPoint(ctx, kChanDisplayPolylines, kRecLineXYZ, kRecGeoX, x, kRecGeoY, y, kRecGeoZ, z);
}

int outDisplayPoint(CycleDescriptor* ctx, double x, double y, double z) {
  if (ctx == nullptr) return 0;
  OutputRecord rec;
  outRecClear(&rec, kRecDisplayPoint);
  outRecSetI32(&rec, kRecDisplayFlag, 0);
  // The same point is written into all three point slots, each holding x, y and z as doubles 8
  // bytes apart, with the display flag 0.
  for (const std::size_t at : {kRecDisplayPoint1, kRecDisplayPoint2, kRecDisplayPoint3}) {
    outRecSetF64(&rec, at, x);
    outRecSetF64(&rec, at + 8, y);
    outRecSetF64(&rec, at + 16, z);
  }
  return outSendRecord(ctx, kChanDisplayPoints, &rec);
}
