/*
 * Converts pocket geometry to and from a working unit whose factor depends on the tool radius.
 * pktSetWorkScale picks the factor. The element and list functions multiply points and arc radii
 * by it, and the unscale functions divide by it. The element functions do nothing while the factor
 * is within 0.00001 of 1.
 */
#include "cycles/pocket/run/working_scale.h"

#include <cmath>
#include <initializer_list>

#include "cycles/pocket/contours/contour_store.h"
#include "cycles/pocket/run/kernel_settings.h"

double pktWorkScale = 1.0;

namespace {

// A scale this close to 1 leaves lengths alone.
constexpr double kUnitScaleTol = 0.00001;

// 25 R below these gives the larger factor.
constexpr double kTinyToolReach = 0.1;
constexpr double kWorkingScaleSmallToolReach = 2.5;
constexpr double kTinyToolScale = 500.0;
constexpr double kSmallToolScale = 50.0;
constexpr double kToolScale = 25.0;

bool unitScale() { return std::fabs(pktWorkScale - 1.0) < kUnitScaleTol; }

// Only the three points and the radius are scaled; every other field keeps its value.
void multiply(PktElement* e, double f) {
  for (Vec2d* p : {&e->p0, &e->p1, &e->p2}) {
    p->x *= f;
    p->y *= f;
  }
  e->radius *= f;
}

}  // namespace

void pktSetWorkScale() {
  // Radius 0.002 gives a reach of 0.05, below 0.1, so the factor is 500. Radius 0.05 gives 1.25,
  // so 50. Radius 1 gives 25, so 25.
  const double reach = 25.0 * pktKernelSettings.toolRadius;
  pktWorkScale = reach < kTinyToolReach
                     ? kTinyToolScale
                     : (reach < kWorkingScaleSmallToolReach ? kSmallToolScale : kToolScale);
}

void pktResetWorkScale() { pktWorkScale = 1.0; }

// Unlike the element functions, these apply the factor even when it is near 1.
void pktScaleValue(double* value) { *value *= pktWorkScale; }

void pktUnscaleValue(double* value) { *value /= pktWorkScale; }

void pktScaleElement(PktElement* element) {
  if (!unitScale()) multiply(element, pktWorkScale);
}

void pktUnscaleElement(PktElement* element) {
  if (!unitScale()) multiply(element, 1.0 / pktWorkScale);
}

void pktScaleElements(PktElement* elements, int count) {
  if (unitScale()) return;
  for (int i = 0; i < count; ++i) multiply(&elements[i], pktWorkScale);
}

void pktUnscaleElements(PktElement* elements, int count) {
  if (unitScale()) return;
  // The reciprocal is taken once, not divided per element.
  const double f = 1.0 / pktWorkScale;
  for (int i = 0; i < count; ++i) multiply(&elements[i], f);
}

int pktScaleList(PktList id) {
  const int index = static_cast<int>(id);
  // An id outside the store's lists scales nothing and returns 0.
  if (index < 0 || index >= kPktListCount) return 0;
  PktContourList& list = pktContourStore.lists[index];
  for (int i = 0; i < list.count; ++i) {
    PktContour& c = list.block[i];
    pktScaleElements(c.elements, c.elementCount);
    // The allowance is a length, so it is scaled along with its contour's elements.
    pktScaleValue(&c.allowance);
  }
  return 1;
}
