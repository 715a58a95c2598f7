/*
 * Validates and mends contours in place, rebuilds arc centres from chords and builds leaving
 * elements, all through the element accessors. Every threshold is a multiple of pktTolerance read
 * at the time of the call.
 */
#include "cycles/pocket/elements/contour_check.h"

#include <cmath>

#include "cycles/pocket/elements/element_geometry.h"
#include "cycles/pocket/elements/element_intersect.h"
#include "cycles/pocket/elements/element_repair.h"
#include "cycles/pocket/run/kernel_settings.h"

namespace {

// Gaps and centre errors up to this many tolerances are mended.
constexpr double kRepairableTolerances = 100.0;
// Below this the chord's unit normal, which divides by the chord length, is not taken.
constexpr double kShortestChord = 1e-6;
// The only kind values pktLeavingElement accepts.
constexpr int kLeaveLine = 1;
constexpr int kLeaveQuarterArc = 3;

}  // namespace

int pktCheckContour(PktElement* elements, int n) {
  const double reach = kRepairableTolerances * pktTolerance;
  for (int i = 0; i < n; ++i) {
    PktElement& e = elements[i];
    if (i + 1 < n) {
      const Vec2d end = pktEndOf(&e);
      const Vec2d next = pktStartOf(&elements[i + 1]);
      // A gap up to reach does not fail the contour. For example, with pktTolerance 0.001, reach
      // is 0.1: a gap of 0.05 passes and a gap of 0.2 returns 0.
      if (!pktPointsEqual(&end, &next) && pktPointDistance(&end, &next) > reach) return 0;
    }
    if (!pktIsArc(&e)) continue;
    const double toStart = pktPointDistance(&e.p0, &e.p1);
    const double toEnd = pktPointDistance(&e.p0, &e.p2);
    const double miss = std::fabs(toStart - toEnd);
    if (miss <= pktTolerance) continue;
    // A miss between pktTolerance and reach is repaired at once, so arcs before a later failure
    // stay changed.
    if (miss >= reach) return 0;
    pktFixArcCentre(&e);
  }
  // Closure is judged only after every arc repair.
  return pktContourIsClosed(elements, n) ? 1 : 0;
}

int pktArcCentreFromChord(PktElement* arc) {
  if (!pktIsArc(arc)) return 0;
  const Vec2d s = arc->p1;
  const Vec2d e = arc->p2;
  const double dx = e.x - s.x;
  const double dy = e.y - s.y;
  const double chord = std::hypot(dx, dy);
  if (chord < kShortestChord) return 0;
  const double half = chord / 2.0;
  // A radius below half the chord leaves no real centre distance h.
  if (arc->radius < half) return 0;
  // Left normal of the chord for a counter-clockwise arc, right otherwise.
  const double side = arc->direction < 0 ? -1.0 : 1.0;
  const double nx = -dy / chord * side;
  const double ny = dx / chord * side;
  const double h = std::sqrt(arc->radius * arc->radius - half * half);
  arc->p0.x = (s.x + e.x) / 2.0 + nx * h;
  // For example, start (0,0), end (2,0), radius √2 and counter-clockwise give half 1, h 1, normal
  // (0,1) and centre (1,1).
  arc->p0.y = (s.y + e.y) / 2.0 + ny * h;
  return 1;
}

int pktLeavingElement(int kind, double length, int side, PktElement* out,
                      const PktElement* element) {
  if (kind != kLeaveLine && kind != kLeaveQuarterArc) return 0;
  Vec2d q, t, m;
  if (!pktElementPoint(element, &q, 2) || !pktElementTangent(element, &t, 2) ||
      !pktElementNormal(element, &m, 2, side)) {
    return 0;
  }
  // A negative length puts the tip on the other side; the arc radius takes its absolute value. For
  // example, q (0,0), m (0,1), t (1,0) and length 2 give the line to (0,2), or the arc about (0,2)
  // from (0,0) to (2,2) with radius 2.
  const Vec2d tip{q.x + m.x * length, q.y + m.y * length};
  PktElement leave{};
  leave.tag = element->tag;
  if (kind == kLeaveLine) {
    leave.type = kPktLine;
    leave.p0 = q;
    leave.p1 = tip;
  } else {
    leave.type = kPktArc;
    leave.p0 = tip;
    leave.p1 = q;
    leave.p2 = Vec2d{tip.x + t.x * length, tip.y + t.y * length};
    leave.radius = std::fabs(length);
    leave.direction = side < 0 ? -1 : 1;
  }
  *out = leave;
  return 1;
}
