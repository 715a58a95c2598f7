#include "cycles/pocket/run/kernel_settings.h"

#include <cstdio>
#include <cstring>

#include "base/files/text_helpers.h"
#include "cycles/pocket/run/kernel_errors.h"
#include "cycles/pocket/run/run_state.h"

double pktTolerance = kPktKernelTolerance;
double pktTolerance2 = kPktKernelTolerance;
double pktAngleTolerance = kPktKernelAngleTolerance;

KernelSettings pktKernelSettings = kPktKernelSettingsAtLoad;

namespace {

constexpr int kPktCodeRadiusTooSmall = 3040;
constexpr int kPktCodeBadStepover = 3201;
constexpr double kMinToolRadius = 0.0001;
constexpr double kDefaultZm = 0.5;
constexpr double kDefaultSi = 2.0;
constexpr double kDefaultTi = -2.0;
// The kernel works a little inside the asked stepover.
constexpr double kStepoverShrink = 0.99;
// How far around the start point the nearest ring is looked for, in
// stepovers.
constexpr double kStartReachFactor = 2.01;

// The number after the first occurrence of token; false when the token is
// absent.
bool tokenValue(const char* text, const char* token, double* value) {
  const char* at = std::strstr(text, token);
  if (at == nullptr) return false;
  const char* number = at + std::strlen(token);
  char* end = nullptr;
  const double v = strToDoubleC(number, &end);
  *value = end != number ? v : 0.0;
  return true;
}

}  // namespace

void pktResetKernelTolerances() {
  pktTolerance = kPktKernelTolerance;
  pktTolerance2 = kPktKernelTolerance;
  pktAngleTolerance = kPktKernelAngleTolerance;
}

std::string pktKernelSettingsText(double toolRadius, double ratio, bool startGiven, double startX,
                                  double startY) {
  // snprintf prints in the C locale: the library never sets another one,
  // and a host's LC_NUMERIC would only change the decimal point, which the
  // check below puts back.
  char text[160];
  int n = std::snprintf(text, sizeof text, "TI0.0 R%.4lf ZM%4lf", toolRadius, ratio);
  if (startGiven && n > 0 && static_cast<std::size_t>(n) < sizeof text) {
    std::snprintf(text + n, sizeof text - static_cast<std::size_t>(n), "XA%.4lf YA%.4lf", startX,
                  startY);
  }
  std::string out = text;
  for (char& c : out) {
    if (c == ',') c = '.';
  }
  return out;
}

int pktParseKernelSettings(const char* text) {
  if (text == nullptr) text = "";
  KernelSettings& k = pktKernelSettings;
  pktResetKernelTolerances();
  k.startReach = 0.0;
  k.startGiven = 0;
  k.startRingKnown = 0;
  k.startElement = 0;
  k.startRing = -1;
  pktMainOrientation = 0;
  if (!tokenValue(text, "SI", &k.siValue)) k.siValue = kDefaultSi;
  if (!tokenValue(text, "TI", &k.tiValue)) k.tiValue = kDefaultTi;
  tokenValue(text, "R", &k.toolRadius);
  if (k.toolRadius < kMinToolRadius) {
    pktKernelError(kPktCodeRadiusTooSmall);
    return -1;
  }
  if (!tokenValue(text, "AM", &k.amValue)) k.amValue = 0.0;
  double zm = kDefaultZm;
  if (tokenValue(text, "ZM", &zm) && !(zm >= 0.0 && zm < 1.0)) {
    pktKernelError(kPktCodeBadStepover);
    zm = kDefaultZm;
  }
  double x = 0.0;
  double y = 0.0;
  if (tokenValue(text, "XA", &x) && tokenValue(text, "YA", &y)) {
    k.startGiven = 1;
    k.startX = x;
    k.startY = y;
    k.startReach = zm * k.toolRadius * kStartReachFactor;
  }
  k.stepoverRatio = zm * kStepoverShrink;
  return 0;
}
