/*
 * Derives a tool's taper cone: the tip radius c (ball radius, torus corner radius, else 0) fixes
 * where the taper leaves the tip, and the taper angle carries that radius up to the tool length.
 */
#include "model/mesh/tool_cone.h"

#include <cmath>

namespace {

constexpr double kToolConeDegToRad = 3.14159265358979323846 / 180.0;

}  // namespace

ToolCone* toolConeFromTool(const ToolShape* tool, ToolCone* out) {
  const double a = tool->taperAngle * kToolConeDegToRad;
  double c = 0.0;
  if (tool->type == kToolBall) {
    c = tool->radius;
  } else if (tool->type == kToolTorus) {
    c = tool->cornerRadius;
  }
  out->taperOn = tool->taperOn;
  out->taperAngle = tool->taperAngle;
  out->length = tool->length;
  out->innerZ = -std::sin(a) * c;
  out->outerZ = tool->length;
  out->innerRadius = c * std::cos(a) + (tool->radius - c);
  // With a taper of 0, tan is 0, so the outer radius equals the inner one; for a ball tool that is
  // the radius, giving growth 0.
  out->outerRadius = std::tan(a) * (out->outerZ - out->innerZ) + out->innerRadius;
  out->growth = out->outerRadius - tool->radius;
  return out;
}
