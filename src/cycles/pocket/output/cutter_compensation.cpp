/*
 * Writes cutter compensation records to pktCycle: the unit start direction of an element, the
 * compensation side taken from the orientation setting, and compensation off. Each returns 0 and
 * writes nothing in collect mode.
 */
#include "cycles/pocket/output/cutter_compensation.h"

#include <cmath>
#include <string>

#include "base/number_format.h"
#include "cycles/pocket/job/pcf_settings.h"
#include "cycles/pocket/run/run_state.h"
#include "output/output_emitters.h"

namespace {

constexpr double kShortestDirection = 1e-6;

}  // namespace

std::string pktNumText(double value) {
  char buf[kNumTextSize];
  return numFormat(buf, value);
}

int pktSendCutterDirection(const PktElement* e) {
  if (pktCollectMode) return 0;
  double x = 0.0;
  double y = 0.0;
  if (pktIsLine(e)) {
    x = e->p1.x - e->p0.x;
    y = e->p1.y - e->p0.y;
  } else if (e->direction > 0) {
    // An arc's start tangent is the radius vector from its centre p0 to its start p1 turned a
    // quarter turn, counter-clockwise for direction > 0 and clockwise otherwise; centre (0,0),
    // start (1,0), counter-clockwise gives (0,1).
    x = e->p0.y - e->p1.y;
    y = e->p1.x - e->p0.x;
  } else {
    x = e->p1.y - e->p0.y;
    y = e->p0.x - e->p1.x;
  }
  const double length = std::hypot(x, y);
  // A direction this short cannot be normalised, so no record is sent.
  if (length <= kShortestDirection) return 0;
  const std::string text = std::string(pktSettings.orientation < 0 ? "-1;" : "+1;") +
                           pktNumText(x / length) + ";" + pktNumText(y / length);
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
