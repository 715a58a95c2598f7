/*
 * Writes the technology block that comes before a level's cutting moves. It sends three feed
 * aliases, the tool and spindle arguments the cycle's parameters hold, translation markers, the
 * cycle function, the three planes as reals with text copies, and the frame. A file-level flag
 * lets the block go out once per run, and pktResetTechnology arms it again.
 */
#include "cycles/pocket/output/technology.h"

#include <optional>
#include <string>

#include "base/number_format.h"
#include "cycles/common3d/common_cycle_descriptor.h"
#include "cycles/pocket/job/pcf_settings.h"
#include "cycles/pocket/output/cutter_compensation.h"
#include "cycles/pocket/output/move_output.h"
#include "cycles/pocket/run/level_phases.h"
#include "cycles/pocket/run/run_state.h"
#include "output/output_emitters.h"

namespace {

bool technologyPending = true;

// Sends v twice: as a real under name and as formatted text under copy.
void sendRealWithCopy(const char* name, const char* copy, double v) {
  outSendRealArg(pktCycle, name, v);
  outSendArg(pktCycle, copy, pktNumText(v).c_str());
}

}  // namespace

void pktResetTechnology() { technologyPending = true; }

void pktWriteTechnology() {
  const PktPhaseScope phase(kPktPhaseOutput);
  pktMoveOutputLevelStart();
  // The move output is reset on every call. In collect mode the block stays pending and goes out
  // at the next call made outside it.
  if (!technologyPending || pktCollectMode) return;
  technologyPending = false;
  CycleDescriptor* ctx = pktCycle;
  const PktSettings& s = pktSettings;
  outSendAliasDef(ctx, "FX", "FX", pktNumText(s.planeFeedrate).c_str(), "1");
  outSendAliasDef(ctx, "FZ", "FZ", pktNumText(s.zFeedrate).c_str(), "1");
  outSendAliasDef(ctx, "reducedFeedrate", "FX", pktNumText(s.reducedFeedrate).c_str(), "1");
  const struct {
    const char* param;
    const char* arg;
  } args[] = {{"toolName", "T"},
              {"planeFeedrate", "FX"},
              {"zFeedrate", "FZ"},
              {"spindleSpeed", "S"},
              {"spindleRotation", "SR"}};
  for (const auto& a : args) {
    // A parameter the cycle does not hold sends nothing for that argument.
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
    // Cleared once the frame has gone out, so frameOn reads 0 from here until the settings are
    // reset.
    pktSettings.frameOn = 0;
  }
}
