#include "cycles/pocket/links/link_collisions.h"

#include <algorithm>
#include <cmath>

#include "cycles/pocket/contours/contour_store.h"
#include "cycles/pocket/elements/contour_crossings.h"
#include "cycles/pocket/elements/element_geometry.h"
#include "cycles/pocket/elements/element_intersect.h"
#include "cycles/pocket/offset/contour_distance.h"
#include "cycles/pocket/rings/level_rings.h"
#include "cycles/pocket/settings/kernel_settings.h"

namespace {

// The reach of the tool's envelope around a link move near INPUT contour i.
double envelopeOf(int i) {
  return pktKernelSettings.toolRadius + pktAllowanceOf(i) - kPktLinkEnvelopeMargin;
}

// The distance from p to the segment (its nearest point, an end when the
// foot of the perpendicular lies outside).
double pointSegmentDistance(const Vec2d& p, const PktElement* seg) {
  const double dx = seg->p1.x - seg->p0.x, dy = seg->p1.y - seg->p0.y;
  const double len2 = dx * dx + dy * dy;
  const double t =
      len2 > 0.0 ? std::clamp(((p.x - seg->p0.x) * dx + (p.y - seg->p0.y) * dy) / len2, 0.0, 1.0)
                 : 0.0;
  return std::hypot(p.x - (seg->p0.x + t * dx), p.y - (seg->p0.y + t * dy));
}

}  // namespace

double pktSegmentElementDistance(const PktElement* segment, const PktElement* e) {
  Vec2d pts[2];
  if (pktIsLine(e)) {
    if (pktSegmentSegmentIntersect(segment, e, pts) != 0) return 0.0;
    return std::min({pointSegmentDistance(e->p0, segment), pointSegmentDistance(e->p1, segment),
                     pointSegmentDistance(segment->p0, e), pointSegmentDistance(segment->p1, e)});
  }
  if (!pktIsArc(e)) return -1.0;
  if (pktSegmentArcIntersect(segment, e, pts) != 0) return 0.0;
  double d = std::min({pktPointElementDistance(&segment->p0, e, nullptr),
                       pktPointElementDistance(&segment->p1, e, nullptr),
                       pointSegmentDistance(e->p1, segment), pointSegmentDistance(e->p2, segment)});
  // Between the ends, the arc comes nearest where its radius is normal to
  // the segment, on the side of the segment's line.
  const double dx = segment->p1.x - segment->p0.x, dy = segment->p1.y - segment->p0.y;
  const double len2 = dx * dx + dy * dy;
  if (len2 > 0.0) {
    const double t = ((e->p0.x - segment->p0.x) * dx + (e->p0.y - segment->p0.y) * dy) / len2;
    const Vec2d foot{segment->p0.x + t * dx, segment->p0.y + t * dy};
    const double c = std::hypot(foot.x - e->p0.x, foot.y - e->p0.y);
    if (t > 0.0 && t < 1.0 && c > e->radius) {
      const Vec2d q{e->p0.x + e->radius * (foot.x - e->p0.x) / c,
                    e->p0.y + e->radius * (foot.y - e->p0.y) / c};
      if (pktPointOnArc(&q, e)) d = std::min(d, c - e->radius);
    }
  }
  return d;
}

int pktArcHitsInput(const PktElement* arc, const Vec2d* p0, const Vec2d* p1) {
  const int count = pktListCount("INPUT");
  for (int i = 0; i < count; ++i) {
    PktContour h;
    if (pktListGetHeader("INPUT", &h, i) < 0 || h.elementCount <= 0) continue;
    PktElement circle = *arc;
    circle.radius = arc->radius + envelopeOf(i);
    if (pktCircleCrossesContour(&circle, h.elements, h.elementCount) > 0) return 1;
  }
  Vec2d m;
  pktElementPoint(arc, &m, kPktMid);
  const double ahead = (p1->x - p0->x) * (m.x - p0->x) + (p1->y - p0->y) * (m.y - p0->y);
  return ahead < 0.0 ? 1 : 0;
}

int pktSegmentHitsInput(const PktElement* line) {
  const int count = pktListCount("INPUT");
  Vec2d lo{std::min(line->p0.x, line->p1.x), std::min(line->p0.y, line->p1.y)};
  Vec2d hi{std::max(line->p0.x, line->p1.x), std::max(line->p0.y, line->p1.y)};
  for (int i = 0; i < count; ++i) {
    PktContour h;
    if (pktListGetHeader("INPUT", &h, i) < 0 || h.elementCount <= 0) continue;
    if (pktSegmentCrossesContour(line, h.elements, h.elementCount) > 0) return 1;
    // The tool beside the line: an element within the envelope.  Elements
    // whose box keeps farther away are passed over.
    const double reach = envelopeOf(i);
    for (int k = 0; k < h.elementCount; ++k) {
      const PktElement* e = &h.elements[k];
      Vec2d elo, ehi;
      pktElementBox(&elo, &ehi, e);
      if (elo.x > hi.x + reach || ehi.x < lo.x - reach || elo.y > hi.y + reach ||
          ehi.y < lo.y - reach) {
        continue;
      }
      const double d = pktSegmentElementDistance(line, e);
      if (d >= 0.0 && d < reach) return 1;
    }
  }
  return 0;
}
