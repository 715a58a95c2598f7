#include "cycles/pocket/links/link_collisions.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <utility>
#include <vector>

#include "cycles/pocket/contours/contour_store.h"
#include "cycles/pocket/elements/contour_crossings.h"
#include "cycles/pocket/elements/contour_distance.h"
#include "cycles/pocket/elements/element_geometry.h"
#include "cycles/pocket/elements/element_intersect.h"
#include "cycles/pocket/rings/level_rings.h"
#include "cycles/pocket/run/kernel_errors.h"
#include "cycles/pocket/run/kernel_settings.h"

namespace {

// Elements this much farther than the envelope from the lines' box are
// passed over.
constexpr double kNearSlack = 0.001;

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
  const int count = pktListCount(PktList::Input);
  for (int i = 0; i < count; ++i) {
    PktContour h;
    if (pktListGetHeader(PktList::Input, &h, i) < 0 || h.elementCount <= 0) continue;
    PktElement circle = *arc;
    circle.radius = arc->radius + envelopeOf(i);
    if (pktCircleCrossesContour(&circle, h.elements, h.elementCount) > 0) return 1;
  }
  Vec2d m;
  pktElementPoint(arc, &m, kPktMid);
  const double ahead = (p1->x - p0->x) * (m.x - p0->x) + (p1->y - p0->y) * (m.y - p0->y);
  return ahead < 0.0 ? 1 : 0;
}

int pktSegmentHitsInput(const PktElement* line) { return pktLinesHitInput(line, 1); }

int pktLinesHitInput(const PktElement* lines, int n) {
  if (n <= 0) return 0;
  Vec2d lo = lines[0].p0, hi = lines[0].p0;
  for (int k = 0; k < n; ++k) {
    pktBoxAdd(&lines[k].p0, &lo, &hi);
    pktBoxAdd(&lines[k].p1, &lo, &hi);
  }
  std::vector<PktElement> near;
  std::vector<std::pair<Vec2d, Vec2d>> boxes;
  const int count = pktListCount(PktList::Input);
  for (int i = 0; i < count; ++i) {
    PktContour h;
    if (pktListGetHeader(PktList::Input, &h, i) < 0 || h.elementCount <= 0) continue;
    const double reach = envelopeOf(i);
    // Only elements near the lines can cross one or reach into the tool's
    // envelope; the crossing tests keep a slack of their own.
    const double grow = std::max(reach, 0.0) + kNearSlack;
    try {
      near.clear();
      boxes.clear();
      for (int k = 0; k < h.elementCount; ++k) {
        Vec2d elo, ehi;
        // Most elements lie far off: an arc's angles are worked out only
        // for those its circle's box does not rule out.
        pktElementBoxBound(&elo, &ehi, &h.elements[k]);
        if (pktBoxFinite(elo, ehi) && pktBoxesApart(elo, ehi, lo, hi, grow)) continue;
        pktElementBox(&elo, &ehi, &h.elements[k]);
        if (pktBoxesApart(elo, ehi, lo, hi, grow)) continue;
        near.push_back(h.elements[k]);
        boxes.emplace_back(elo, ehi);
      }
    } catch (const std::bad_alloc&) {
      pktKernelError(kPktCodeNoMemory);
      return 0;
    }
    if (near.empty()) continue;
    const int m = static_cast<int>(near.size());
    for (int k = 0; k < n; ++k) {
      const PktElement* line = &lines[k];
      if (pktSegmentCrossesContour(line, near.data(), m) > 0) return 1;
      Vec2d llo = line->p0, lhi = line->p0;
      pktBoxAdd(&line->p1, &llo, &lhi);
      for (int j = 0; j < m; ++j) {
        const auto& [elo, ehi] = boxes[static_cast<std::size_t>(j)];
        if (pktBoxesApart(elo, ehi, llo, lhi, reach)) continue;
        const double d = pktSegmentElementDistance(line, &near[static_cast<std::size_t>(j)]);
        if (d >= 0.0 && d < reach) return 1;
      }
    }
  }
  return 0;
}
