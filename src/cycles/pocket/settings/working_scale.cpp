/*
 * Undoes the working scale on output, dividing single values and whole element arrays by
 * pktWorkScale.
 */
#include "cycles/pocket/settings/working_scale.h"

#include <cmath>
#include <initializer_list>

double pktWorkScale = 1.0;

namespace {
// A scale this close to 1 leaves lengths alone.
constexpr double kUnitScaleTol = 0.00001;
}  // namespace

void pktUnscaleValue(double* value) { *value /= pktWorkScale; }

void pktUnscaleElements(PktElement* elements, int count) {
  // Only the array version skips a scale near 1; pktUnscaleValue always divides.
  if (std::fabs(pktWorkScale - 1.0) < kUnitScaleTol) return;
  const double f = 1.0 / pktWorkScale;
  for (int i = 0; i < count; ++i) {
    PktElement& e = elements[i];
    // The three points and the radius are multiplied by the reciprocal, one division for the whole
    // array.
    for (Vec2d* p : {&e.p0, &e.p1, &e.p2}) {
      p->x *= f;
      p->y *= f;
    }
    e.radius *= f;
  }
}
