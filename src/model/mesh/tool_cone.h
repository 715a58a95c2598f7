// The taper cone of a tool: the frustum of a tapered tool above its ball or
// corner radius, derived from the tool shape.  Pure; any thread.
#pragma once

#include <cstdint>

#include "model/mesh/model_rec.h"

// The taper cone of a tool: a frustum above the ball or corner radius,
// relative to the tool's centre point (tip plus corner radius).
struct ToolCone {
  int32_t taperOn;     // the tool's taper flag
  double taperAngle;   // degrees
  double length;       // tool length (the outer z)
  double innerRadius;  // where the taper leaves the ball or corner radius
  double outerRadius;  // at the top
  double innerZ;       // -sin(angle) x tip radius
  double outerZ;       // the tool length
  double growth;       // outer radius - tool radius
};

// The cone of a tool (pure): c = radius for a ball, corner radius for a torus,
// else 0; a = taper angle; inner z = -sin(a) c; outer z = length; inner radius
// = c cos(a) + (radius - c); outer radius = tan(a) (outer z - inner z) + inner
// radius; growth = outer radius - radius.  Returns out.
ToolCone* toolConeFromTool(const ToolShape* tool, ToolCone* out);
