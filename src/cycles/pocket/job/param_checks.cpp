#include "cycles/pocket/job/param_checks.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <optional>
#include <string>

#include "base/files/text_helpers.h"
#include "cycles/common3d/common_cycle_descriptor.h"
#include "cycles/pocket/contours/contour_store.h"
#include "cycles/pocket/contours/held_contour.h"
#include "cycles/pocket/contours/pocket_records.h"
#include "cycles/pocket/job/pcf_settings.h"
#include "cycles/pocket/run/kernel_messages.h"

namespace {

enum class Kind {
  kLength,        // any sign, within kPktMaxLength
  kToolDiameter,  // its magnitude from kPktMinToolDiameter to kPktMaxLength
  kStepLength,    // 0, or from the smallest stepover to kPktMaxLength
  kStepFactor,    // 0, or from kPktMinStepoverRatio to kPktMaxFactor
  kFactor,        // any sign, within kPktMaxFactor
  kTolerance,     // any sign, within kPktMaxTolerance
  kAngle,         // any sign, within kPktMaxAngle
  kNumber,        // any sign, within kPktMaxCount (feedrates, counts)
};

struct Rule {
  const char* name;
  Kind kind;
};

// Every numeric key that pktReadParams takes over.  The keys read as their
// magnitude ("depth", "epsilon", the feedrates) keep that reading: only
// what no magnitude turns into a usable value is refused.
constexpr Rule kRules[] = {
    {"toolDiameter", Kind::kToolDiameter},
    {"clearancePlane", Kind::kLength},
    {"clearanceDistance", Kind::kLength},
    {"planeFeedrate", Kind::kNumber},
    {"zFeedrate", Kind::kNumber},
    {"planeAllowance", Kind::kLength},
    {"infeedLength", Kind::kStepLength},
    {"infeedFactor", Kind::kStepFactor},
    {"epsilon", Kind::kTolerance},
    {"infeedDepth", Kind::kLength},
    {"surface", Kind::kLength},
    {"depth", Kind::kLength},
    {"rifMinLength", Kind::kLength},
    {"startX", Kind::kLength},
    {"startY", Kind::kLength},
    {"referenceToolDiameter", Kind::kLength},
    {"helixRadius", Kind::kLength},
    {"helixPlungeAngle", Kind::kAngle},
    {"helixAngleResolution", Kind::kAngle},
    {"leavingLength", Kind::kLength},
    {"approachLength", Kind::kLength},
    {"wallAngle", Kind::kAngle},
    {"cornerRadius", Kind::kLength},
    {"rampAngle", Kind::kAngle},
    {"depthOffset", Kind::kLength},
    {"referenceDiameter", Kind::kLength},
    {"approachFactor", Kind::kFactor},
    {"leavingFactor", Kind::kFactor},
    {"infeedRadius", Kind::kLength},
    {"filletRadius", Kind::kLength},
    {"stockTolerance", Kind::kLength},
    {"retractPlane", Kind::kLength},
    {"overlap", Kind::kLength},
    {"reducedFeedrate", Kind::kNumber},
    {"rampAddClearance", Kind::kLength},
    {"singleCutOverlapFactor", Kind::kFactor},
    {"spiralTolerance", Kind::kTolerance},
    {"surfaceOffset", Kind::kLength},
    {"reduceFactor", Kind::kFactor},
    {"trochoidSteps", Kind::kNumber},
};

bool within(double v, double limit) { return std::isfinite(v) && std::fabs(v) <= limit; }

// 0, or a stepover of at least the smallest ratio of the tool diameter
// (when the diameter itself is usable; otherwise it has been refused).
bool usableStep(double step, double toolDiameter) {
  if (step == 0.0) return true;
  if (step < 0.0) return false;
  const double d = std::fabs(toolDiameter);
  const bool toolKnown = std::isfinite(d) && d >= kPktMinToolDiameter && d <= kPktMaxLength;
  return !toolKnown || step >= kPktMinStepoverRatio * d;
}

bool passes(Kind kind, double v, double toolDiameter) {
  switch (kind) {
    case Kind::kLength:
      return within(v, kPktMaxLength);
    case Kind::kToolDiameter:
      return within(v, kPktMaxLength) && std::fabs(v) >= kPktMinToolDiameter;
    case Kind::kStepLength:
      return within(v, kPktMaxLength) && usableStep(v, toolDiameter);
    case Kind::kStepFactor:
      return within(v, kPktMaxFactor) && (v == 0.0 || v >= kPktMinStepoverRatio);
    case Kind::kFactor:
      return within(v, kPktMaxFactor);
    case Kind::kTolerance:
      return within(v, kPktMaxTolerance);
    case Kind::kAngle:
      return within(v, kPktMaxAngle);
    case Kind::kNumber:
      return within(v, kPktMaxCount);
  }
  return false;
}

bool isInfeed(const char* name) {
  const std::string n = name;
  return n == "infeedLength" || n == "infeedFactor" || n == "infeedDepth";
}

std::string printed(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", v);
  return text;
}

// The number a parameter's text starts with; nullopt when it holds none.
std::optional<double> numberOf(const std::string& text) {
  char* end = nullptr;
  const double v = strToDoubleC(text.c_str(), &end);
  if (end == text.c_str()) return std::nullopt;
  return v;
}

// The parameter that set a step and its value as "%g" prints it.
std::string stepKey(const CycleDescriptor* ctx, std::initializer_list<const char*> keys) {
  for (const char* key : keys) {
    if (const std::optional<std::string> text = cyc3dParam(ctx, key)) {
      return std::string(key) + " " + printed(numberOf(*text).value_or(0.0));
    }
  }
  return {};
}

bool refuseSize(const std::string& key, double count, const char* what) {
  const std::string record =
      std::to_string(kPktKeyBadInfeed) + ",(" + key + ": " + printed(count) + " " + what + ")";
  pktSendErrorText(record.c_str());
  return false;
}

}  // namespace

bool pktCheckParamValues(CycleDescriptor* ctx) {
  double toolDiameter = 0.0;
  if (const std::optional<std::string> d = cyc3dParam(ctx, "toolDiameter")) {
    toolDiameter = numberOf(*d).value_or(0.0);
  }
  bool ok = true;
  for (const Rule& rule : kRules) {
    const std::optional<std::string> text = cyc3dParam(ctx, rule.name);
    if (!text) continue;
    const std::optional<double> v = numberOf(*text);
    // A diameter that holds no number reads as 0: no tool to mill with.
    const bool none = !v && rule.kind == Kind::kToolDiameter;
    if (!none && (!v || passes(rule.kind, *v, toolDiameter))) continue;
    const int key = isInfeed(rule.name) ? kPktKeyBadInfeed : kPktKeyBadValue;
    const std::string record = std::to_string(key) + ",(" + rule.name + " " +
                               (v ? printed(*v) : "\"" + *text + "\"") + ")";
    pktSendErrorText(record.c_str());
    ok = false;
  }
  return ok;
}

bool pktCheckGeometryValue(const char* file, const char* what, double value) {
  if (within(value, kPktMaxLength)) return true;
  const std::string record = "1107,(" + std::string(file != nullptr ? file : "") + ": " + what +
                             " " + printed(value) + ")";
  pktSendErrorText(record.c_str());
  return false;
}

bool pktCheckRunSize(CycleDescriptor* ctx) {
  const PktSettings& s = pktSettings;
  Vec2d low{kPktMaxLength, kPktMaxLength};
  Vec2d high{-kPktMaxLength, -kPktMaxLength};
  double deepest = 0.0;
  const auto take = [&](const Vec2d& p, double r) {
    low = Vec2d{std::min(low.x, p.x - r), std::min(low.y, p.y - r)};
    high = Vec2d{std::max(high.x, p.x + r), std::max(high.y, p.y + r)};
  };
  PktHeldContour c;
  for (int i = 0; i < pktListCount(PktList::Input); ++i) {
    if (!pktHoldContour(PktList::Input, i, &c)) continue;
    deepest = std::max(deepest, c.header.topZ - c.header.bottomZ);
    for (const PktElement& e : c.elements) {
      // An arc's whole circle: a box that is too large only makes the
      // count larger than the rings that the pocket will have.
      if (pktIsArc(&e)) {
        take(e.p0, e.radius);
      } else {
        take(e.p0, 0.0);
        take(e.p1, 0.0);
      }
    }
  }
  if (high.x >= low.x && s.stepover > 0.0) {
    const double rings = std::min(high.x - low.x, high.y - low.y) / 2.0 / s.stepover;
    if (rings > kPktMaxRingsAcross) {
      return refuseSize(stepKey(ctx, {"infeedFactor", "infeedLength", "toolDiameter"}), rings,
                        "rings");
    }
  }
  // Steps below the tolerance (or below 0.00001) make one level.
  if (s.infeedDepth >= 0.00001 && s.infeedDepth >= s.tolerance) {
    const double levels = deepest / s.infeedDepth;
    if (levels > kPktMaxLevels) return refuseSize(stepKey(ctx, {"infeedDepth"}), levels, "levels");
  }
  return true;
}
