/*
 * Turns the cycles' calls into arguments, alias definitions, contexts and records on the current
 * output cycle, fetched afresh through outGetContext on each call. One process-wide
 * OutAdapterState carries the feed state, the clearance offset, the held-rapid flag and whether
 * the run's first link context was closed. outCycleHeader fills its feed fields and
 * outPathContextBegin/End read and set its flags. outAdapterResetRun puts it back to its default
 * value. Only the display calls take the dispatch mutex, because they may run on worker threads.
 */
#include "output/adapter/output_adapter.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "base/job_scale.h"
#include "base/number_format.h"
#include "geometry/frame/working_frame.h"
#include "output/adapter/adapter_state.h"
#include "output/output_channels.h"
#include "output/output_cycle.h"
#include "output/output_emitters.h"
#include "output/output_record.h"

// Alias names of feeds and speeds by index, kFeedAliasCount entries; outCycleHeader spells its
// alias names out itself and does not read this table.
const char* const FeedAliasTable[kFeedAliasCount] = {
    "FZ",
    "FX",
    "reducedFeedrate",
    "approachFeedrate",
    "retractFeedrate",
    "infeedFeedrate",
    "fullSectionFeedrate",
    "clearanceFeedrate",
    "leadingEdgeFeedrate",
    "trailingEdgeFeedrate",
    "finalPathFeedrate",
    "springPathFeedrate",
    "fastRetractFeedrate",
    "hatchFeedrate",
    "S",
    "finalPathSpindleSpeed",
    "springPathSpindleSpeed",
    "fullSectionSpindleSpeed",
    "roughingSpeed",
    "approachSpeed",
};

namespace {

// The single adapter state; outAdapterState hands out a reference to it, and outAdapterResetRun
// overwrites it with a default-constructed value.
OutAdapterState gOutputAdapterState;

// Feeds and speeds below this size count as not set.
constexpr double kOutRateSetMin = 0.00001;

// Maps a cycle id to the "cycleFct" name that outAlgorithmName returns; an id not in the table
// gets kOutDefaultAlgorithm.
struct AlgorithmRow {
  const char* cycleId;
  const char* name;
};

constexpr AlgorithmRow kAlgorithmNames[] = {
    {"qzProf", "profileFinishing"},
};

const char* kOutDefaultAlgorithm = "qzCycle";

// The numFormat result becomes a std::string before buf goes out of scope, so callers never hold a
// pointer into the stack buffer.
std::string outputAdapterNum(double v) {
  char buf[kNumTextSize];
  return numFormat(buf, v);
}

// "%.4lf" in the C locale (the library never changes the locale).
std::string fixed4(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.4lf", v);
  return buf;
}

// Sends one value twice with the same four-decimal text: as "arg" = "F:<name>:=<text>" and under
// the short name; clearancePlane 12.5 gives "F:clearancePlane:=12.5000" and CPLANE "12.5000".
void sendPlaneArgs(CycleDescriptor* ctx, const char* argName, const char* shortName, double v) {
  const std::string text = fixed4(v);
  outSendArg(ctx, "arg", (std::string("F:") + argName + ":=" + text).c_str());
  outSendArg(ctx, shortName, text.c_str());
}

// Defines the alias on its reference with the value in the current number format; the last
// argument is always "1".
void sendAlias(CycleDescriptor* ctx, const char* name, const char* reference, double v) {
  outSendAliasDef(ctx, name, reference, outputAdapterNum(v).c_str(), "1");
}

// Calls the emitter only when an output cycle is set; without one the marker returns 0 and sends
// nothing.
int sendMoveKind(int (*emit)(CycleDescriptor*)) {
  CycleDescriptor* ctx = outGetContext();
  return ctx != nullptr ? emit(ctx) : 0;
}

}  // namespace

OutAdapterState& outAdapterState() { return gOutputAdapterState; }

int outCycleHeader(const CycleTechRecord* tech) {
  if (tech == nullptr) return 0;
  OutAdapterState& s = gOutputAdapterState;
  // The reduced feed falls back to FX when the record gives exactly 0, the current feed starts at
  // FX, and a top of -1 empties the feed stack.
  s.feedFX = tech->planeFeedrate;
  s.feedReduced = tech->reducedFeedrate != 0.0 ? tech->reducedFeedrate : s.feedFX;
  s.feedCurrent = s.feedFX;
  s.feedState = kFeedNormal;
  s.stack.top = -1;
  // Rotation 0 is none, 2 counter-clockwise, and every other value, 1 included, clockwise.
  s.spindleRotationText = tech->spindleRotation == 0   ? "none"
                          : tech->spindleRotation == 2 ? "counterClockwise"
                                                       : "clockwise";

  CycleDescriptor* ctx = outGetContext();
  outSendArg(ctx, "cycleFct", outAlgorithmName());
  // Lengths are divided by the job's length scale, and the clearance offset is added after the
  // division, unscaled: retract 40 at scale 2 with offset 5 gives RPLANE 20.0000 and CPLANE
  // 25.0000.
  const double scale = jobLengthScale();
  sendPlaneArgs(ctx, "clearancePlane", "CPLANE", tech->retractPlane / scale + s.clearanceOffset);
  sendPlaneArgs(ctx, "retractPlane", "RPLANE", tech->retractPlane / scale);
  sendPlaneArgs(ctx, "clearanceDistance", "CDIST", tech->clearanceDistance / scale);
  outSendArg(ctx, "T", std::to_string(tech->toolNumber).c_str());

  // FX and FZ aliases are always defined, even at 0; every other feed only when its size reaches
  // kOutRateSetMin, each referencing FX.
  sendAlias(ctx, "FX", "FX", tech->planeFeedrate);
  sendAlias(ctx, "FZ", "FZ", tech->zFeedrate);
  const struct {
    const char* alias;
    double rate;
  } feeds[] = {
      {"reducedFeedrate", tech->reducedFeedrate},
      {"fullSectionFeedrate", tech->fullSectionFeedrate},
      {"approachFeedrate", tech->approachFeedrate},
      {"retractFeedrate", tech->retractFeedrate},
      {"infeedFeedrate", tech->infeedFeedrate},
      {"clearanceFeedrate", tech->clearanceFeedrate},
      {"leadingEdgeFeedrate", tech->leadingEdgeFeedrate},
      {"trailingEdgeFeedrate", tech->trailingEdgeFeedrate},
      {"finalPathFeedrate", tech->finalPathFeedrate},
      {"springPathFeedrate", tech->springPathFeedrate},
      // Spelled with a lower-case r here, unlike the alias table.
      {"fastretractFeedrate", tech->fastRetractFeedrate},
  };
  for (const auto& f : feeds) {
    if (std::fabs(f.rate) >= kOutRateSetMin) sendAlias(ctx, f.alias, "FX", f.rate);
  }
  // S is always defined; the other spindle speeds only when set, each referencing S.
  sendAlias(ctx, "S", "S", tech->spindleSpeed);
  const struct {
    const char* alias;
    double speed;
  } speeds[] = {
      {"finalPathSpindleSpeed", tech->finalPathSpindleSpeed},
      {"springPathSpindleSpeed", tech->springPathSpindleSpeed},
      {"fullSectionSpindleSpeed", tech->fullSectionSpindleSpeed},
  };
  for (const auto& sp : speeds) {
    if (std::fabs(sp.speed) >= kOutRateSetMin) sendAlias(ctx, sp.alias, "S", sp.speed);
  }

  // Selects S as the alias in use, sends S and the rotation text, then one "tr" for each of the
  // two.
  outSendArg(ctx, "aliasUse", "S");
  outSendArg(ctx, "S", outputAdapterNum(tech->spindleSpeed).c_str());
  outSendArg(ctx, "SR", s.spindleRotationText);
  outSendArg(ctx, "tr", "S");
  outSendArg(ctx, "tr", "SR");

  // The spline feed and the alias index both end on FX, matching the last "aliasUse" sent just
  // before.
  s.splineFeed = tech->planeFeedrate;
  outSendArg(ctx, "FX", outputAdapterNum(tech->planeFeedrate).c_str());
  outSendArg(ctx, "FZ", outputAdapterNum(tech->zFeedrate).c_str());
  outSendArg(ctx, "aliasUse", "FX");
  outSendArg(ctx, "tr", "FX");
  s.aliasIndex = kAliasFX;
  return 0;
}

void outToolChange(int toolNumber) {
  CycleDescriptor* ctx = outGetContext();
  outSendArg(ctx, "T", std::to_string(toolNumber).c_str());
  outSendArg(ctx, "tr", "TC");
}

// Compares the output cycle's id with each row's id by strcmp; a missing cycle or a null id falls
// through to the default name.
const char* outAlgorithmName() {
  const CycleDescriptor* ctx = outGetContext();
  if (ctx != nullptr && ctx->id != nullptr) {
    for (const AlgorithmRow& row : kAlgorithmNames) {
      if (std::strcmp(row.cycleId, ctx->id) == 0) return row.name;
    }
  }
  return kOutDefaultAlgorithm;
}

void outSetClearanceOffset(double offset) { gOutputAdapterState.clearanceOffset = offset; }
double outClearanceOffset() { return gOutputAdapterState.clearanceOffset; }

// The link kind opens a context only while a cycle is set and no link context of this run has been
// closed; the final kind only sets holdRapid and sends nothing.
int outPathContextBegin(int kind) {
  CycleDescriptor* ctx = outGetContext();
  switch (kind) {
    case kPathContextCut:
      return outContextBegin(ctx, "3dPath", nullptr, "poly");
    case kPathContextLink:
      if (gOutputAdapterState.linkClosed == 1 || ctx == nullptr) return 0;
      return outContextBegin(ctx, "link", nullptr, nullptr);
    case kPathContextFinal:
      gOutputAdapterState.holdRapid = 1;
      return 0;
    default:
      return 0;
  }
}

int outPathContextEnd(int kind) {
  CycleDescriptor* ctx = outGetContext();
  switch (kind) {
    case kPathContextCut:
      return outContextEnd(ctx, "3dPath", nullptr, "poly");
    case kPathContextLink: {
      // Closing the first link sets linkClosed, so every later link begin and end of the run
      // returns 0 until outAdapterResetRun clears the state.
      if (gOutputAdapterState.linkClosed == 1 || ctx == nullptr) return 0;
      const int result = outContextEnd(ctx, "link", nullptr, nullptr);
      gOutputAdapterState.linkClosed = 1;
      return result;
    }
    case kPathContextFinal:
      gOutputAdapterState.holdRapid = 0;
      return 0;
    default:
      return 0;
  }
}

int outRestMaterialContext(const char* data) {
  return outContextBegin(outGetContext(), "rmat", data, "path");
}

int outMarkRapidUp() { return sendMoveKind(outKindRapidUp); }
int outMarkRapidDown() { return sendMoveKind(outKindRapidDown); }
int outMarkRapidXY() { return sendMoveKind(outKindRapidXY); }
int outMarkRapidArea() { return sendMoveKind(outKindRapidArea); }
int outMarkApproach() { return sendMoveKind(outKindApproach); }
int outMarkRetract() { return sendMoveKind(outKindRetract); }
int outMarkSmooth() { return sendMoveKind(outKindSmooth); }
int outMarkInfeed() { return sendMoveKind(outKindInfeed); }
int outMarkPath() { return sendMoveKind(outKindPath); }
int outMarkConnection() { return sendMoveKind(outKindConnection); }

void outCompDirection(const Vec3d* p1, const Vec3d* p2, int side) {
  if (p1 == nullptr || p2 == nullptr) return;
  const double dx = p2->x - p1->x;
  const double dy = p2->y - p1->y;
  // Points at most kOutCompMinDistance apart in both x and y send nothing; this also keeps len
  // above zero for the divisions below.
  if (std::fabs(dx) <= kOutCompMinDistance && std::fabs(dy) <= kOutCompMinDistance) return;
  const double len = std::hypot(dx, dy);
  // From (0, 0) to (3, 4) with side -1 the value is "-1;" followed by 0.6 and 0.8 joined by ";".
  std::string value = side < 0 ? "-1;" : "+1;";
  value += outputAdapterNum(dx / len) + ";" + outputAdapterNum(dy / len);
  outSendArg(outGetContext(), "CCdirX", value.c_str());
}

void outCompSide(int side) {
  CycleDescriptor* ctx = outGetContext();
  // Any side above 0 is left of the contour; 0 and below count as right.
  outSendArg(ctx, "CCX", side > 0 ? "leftOfContour" : "rightOfContour");
  outSendArg(ctx, "tr", "CCX");
}

void outCompOff() { outSendArg(outGetContext(), "tr", "CC0X"); }

int outAuxPathPoint(const Vec3d* point, int flag) {
  if (point == nullptr) return 0;
  OutputRecord rec;
  // A non-zero flag makes a linear move record, 0 a rapid one; both carry x, y and z and go to
  // kChanGeometry36.
  outRecClear(&rec, flag != 0 ? kRecLineXYZ : kRecRapidXYZ);
  outRecSetF64(&rec, kRecGeoX, point->x);
  outRecSetF64(&rec, kRecGeoY, point->y);
  outRecSetF64(&rec, kRecGeoZ, point->z);
  outSendRecord(outGetContext(), kChanGeometry36, &rec);
  return 0;
}

int outMacroArc(const MacroArcElement* arc) {
  if (arc == nullptr) return 0;
  // A direction of 0 or less passes 1 (clockwise) as outArcXY's first argument, anything above 0
  // passes 0.
  outArcXY(outGetContext(), arc->direction <= 0.0 ? 1 : 0, arc->endX, arc->endY, arc->centerX,
           arc->centerY);
  return 0;
}

void outDisplayPolyline(const Vec3d* points, int count, const char* name, const char* comment,
                        const char* usage) {
  if (points == nullptr || count <= 0) return;
  CycleDescriptor* ctx = outGetContext();
  if (ctx == nullptr) return;
  // One lock for the whole polyline: worker threads send these, and the
  // host must see each polyline whole.
  std::lock_guard<DispatchMutex> lock(outDispatchMutex());
  // The first point is sent as move-to and then again as line-to, so a polyline of n points yields
  // n line-tos; each point is a mapped copy and the caller's array stays unchanged.
  outDisplayBegin(ctx, name, comment, usage);
  for (int i = 0; i < count; ++i) {
    Vec3d p = points[i];
    framePtToolToNc(&p);
    if (i == 0) outDisplayMoveTo(ctx, p.x, p.y, p.z);
    outDisplayLineTo(ctx, p.x, p.y, p.z);
  }
  outDisplayEnd(ctx);
}

void outDisplayMarker(const Vec3d* point) {
  if (point == nullptr) return;
  CycleDescriptor* ctx = outGetContext();
  if (ctx == nullptr) return;
  Vec3d p = *point;
  // The point is mapped before the lock is taken, so the lock covers only the send.
  framePtToolToNc(&p);
  std::lock_guard<DispatchMutex> lock(outDispatchMutex());
  outDisplayPoint(ctx, p.x, p.y, p.z);
}

// Assigning a default-constructed state resets every field at once, feeds, flags and the clearance
// offset included.
void outAdapterResetRun() { gOutputAdapterState = OutAdapterState{}; }
