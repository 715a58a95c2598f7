#include "cycles/pocket/output/technology.h"

#include <cmath>
#include <optional>
#include <string>

#include "base/number_format.h"
#include "cycles/common3d/common_cycle_descriptor.h"
#include "cycles/pocket/output/move_output.h"
#include "cycles/pocket/params/pocket_settings.h"
#include "cycles/pocket/settings/run_state.h"
#include "output/output_emitters.h"

namespace {

constexpr double kShortestDirection = 1e-6;

bool technologyPending = true;

std::string num(double v) {
  char buf[kNumTextSize];
  return numFormat(buf, v);
}

void sendRealWithCopy(const char* name, const char* copy, double v) {
  outSendRealArg(pktCycle, name, v);
  outSendArg(pktCycle, copy, num(v).c_str());
}

}  // namespace

void pktResetTechnology() { technologyPending = true; }

void pktWriteTechnology() {
  pktMoveOutputLevelStart();
  if (!technologyPending || pktCollectMode) return;
  technologyPending = false;
  CycleDescriptor* ctx = pktCycle;
  const PktSettings& s = pktSettings;
  outSendAliasDef(ctx, "FX", "FX", num(s.planeFeedrate).c_str(), "1");
  outSendAliasDef(ctx, "FZ", "FZ", num(s.zFeedrate).c_str(), "1");
  outSendAliasDef(ctx, "reducedFeedrate", "FX", num(s.reducedFeedrate).c_str(), "1");
  const struct {
    const char* param;
    const char* arg;
  } args[] = {{"toolName", "T"},
              {"planeFeedrate", "FX"},
              {"zFeedrate", "FZ"},
              {"spindleSpeed", "S"},
              {"spindleRotation", "SR"}};
  for (const auto& a : args) {
    if (const std::optional<std::string> v = cyc3dParam(ctx, a.param)) {
      outSendArg(ctx, a.arg, v->c_str());
    }
  }
  outSendArg(ctx, "aliasUse", "FX");
  outSendArg(ctx, "tr", "FX");
  outSendArg(ctx, "tr", "S");
  outSendArg(ctx, "tr", "SR");
  outSendArg(ctx, "cycleFct", "pocketMilling");
  sendRealWithCopy("clearancePlane", "CPLANE", s.clearancePlane);
  sendRealWithCopy("clearanceDistance", "CDIST", s.clearanceDistance);
  sendRealWithCopy("retractPlane", "RPLANE", s.retractPlane);
  if (!s.frame.empty()) {
    outSendArg(ctx, "frame", s.frame.c_str());
    if (s.frameOn == 1) outSendArg(ctx, "tr", "frameOn");
    pktSettings.frameOn = 0;
  }
}

int pktSendCutterDirection(const PktElement* e) {
  if (pktCollectMode) return 0;
  double x = 0.0;
  double y = 0.0;
  if (pktIsLine(e)) {
    x = e->p1.x - e->p0.x;
    y = e->p1.y - e->p0.y;
  } else if (e->direction > 0) {
    x = e->p0.y - e->p1.y;
    y = e->p1.x - e->p0.x;
  } else {
    x = e->p1.y - e->p0.y;
    y = e->p0.x - e->p1.x;
  }
  const double length = std::hypot(x, y);
  if (length <= kShortestDirection) return 0;
  const std::string text = std::string(pktSettings.orientation < 0 ? "-1;" : "+1;") +
                           num(x / length) + ";" + num(y / length);
  outSendArg(pktCycle, "CCdirX", text.c_str());
  return 0;
}

int pktSendCutterSide() {
  if (pktCollectMode) return 0;
  outSendArg(pktCycle, "CCX", pktSettings.orientation > 0 ? "leftOfContour" : "rightOfContour");
  outSendArg(pktCycle, "tr", "CCX");
  return 0;
}

int pktSendCutterOff() {
  if (pktCollectMode) return 0;
  outSendArg(pktCycle, "tr", "CC0X");
  return 0;
}
