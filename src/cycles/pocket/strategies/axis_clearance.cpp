#include "cycles/pocket/strategies/axis_clearance.h"

#include <algorithm>
#include <utility>

#include "cycles/pocket/elements/contour_crossings.h"
#include "cycles/pocket/elements/contour_distance.h"
#include "cycles/pocket/elements/element_corners.h"
#include "cycles/pocket/elements/element_geometry.h"
#include "cycles/pocket/elements/element_intersect.h"
#include "cycles/pocket/rings/element_runs.h"
#include "cycles/pocket/rings/ring_pool.h"
#include "cycles/pocket/run/kernel_errors.h"
#include "cycles/pocket/run/kernel_settings.h"

namespace {

// Crossings of one ring element with one contour; more fail with code 3030.
constexpr int kCrossingCapacity = 256;
// A piece whose middle lies this near a bounding contour runs along it (the
// wall rings are copies of those contours) and is kept.
constexpr double kOnContour = 1e-4;

struct AxisClearancePiece {
  std::vector<PktElement> elements;
  int depth = 0;
};

// The part of e from a to b (both on e, in its direction).
PktElement subElement(const PktElement& e, const Vec2d& a, const Vec2d& b) {
  PktElement s = e;
  if (pktIsLine(&e)) {
    s.p0 = a, s.p1 = b;
  } else {
    s.p1 = a, s.p2 = b;
  }
  return s;
}

Vec2d middleOf(const PktElement& e) {
  if (pktIsLine(&e)) return {(e.p0.x + e.p1.x) / 2.0, (e.p0.y + e.p1.y) / 2.0};
  Vec2d m{};
  pktArcPointAt(&e, 0.5, &m);
  return m;
}

class Region {
 public:
  explicit Region(const std::vector<PktHeldContour>& centres) {
    for (std::size_t k = 0; k < centres.size(); ++k) {
      const PktHeldContour& c = centres[k];
      if (c.count() > 0 && pktHasOpenEdge(c.elements.data(), c.count()) == 0) {
        bounds_.push_back({&c, k == 0});
      }
    }
  }

  bool holds(const Vec2d& p) const {
    for (const auto& [c, outer] : bounds_) {
      const PktElement* e = c->elements.data();
      const bool inside = pktWindingNumber(e, c->count(), &p) != 0;
      if (inside != outer && pktPointRingDistance(&p, e, c->count()) > kOnContour) return false;
    }
    return true;
  }

  // The points where e crosses a bounding contour, in e's direction; false
  // after a kernel code.
  bool splits(const PktElement& e, std::vector<std::pair<double, Vec2d>>* out) const {
    out->clear();
    PktCrossing cross[kCrossingCapacity];
    for (const auto& [c, outer] : bounds_) {
      const int n =
          pktFindCrossingsChecked(&e, 1, c->elements.data(), c->count(), cross, kCrossingCapacity);
      if (n < 0) return false;
      for (int i = 0; i < n; ++i) {
        const Vec2d p{cross[i].x, cross[i].y};
        double rest = 0.0;
        const double along = pktElementLengthSplit(&e, &p, &rest);
        if (along > pktTolerance && rest > pktTolerance) out->push_back({along, p});
      }
    }
    std::sort(out->begin(), out->end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    return true;
  }

 private:
  std::vector<std::pair<const PktHeldContour*, bool>> bounds_;
};

// Appends the pieces of the ring inside the region to out; *changed is set
// when something was left out.  False after a kernel code.
bool clipRing(const Region& region, const PktElement* e, int n, int depth,
              std::vector<AxisClearancePiece>* out, bool* changed) {
  const std::size_t first = out->size();
  AxisClearancePiece piece;
  piece.depth = depth;
  const auto close = [&] {
    if (!piece.elements.empty()) out->push_back(piece);
    piece.elements.clear();
  };
  std::vector<std::pair<double, Vec2d>> at;
  for (int i = 0; i < n; ++i) {
    if (!region.splits(e[i], &at)) return false;
    Vec2d from = pktStartOf(&e[i]);
    for (std::size_t j = 0; j <= at.size(); ++j) {
      const Vec2d to = j < at.size() ? at[j].second : pktEndOf(&e[i]);
      const PktElement s = at.empty() ? e[i] : subElement(e[i], from, to);
      from = to;
      if (region.holds(middleOf(s))) {
        piece.elements.push_back(s);
      } else {
        *changed = true;
        close();
      }
    }
  }
  close();
  // A closed ring cut open: its last piece runs on into its first.
  if (out->size() > first + 1) {
    AxisClearancePiece& last = out->back();
    AxisClearancePiece& head = (*out)[first];
    const Vec2d end = pktEndOf(&last.elements.back());
    const Vec2d start = pktStartOf(&head.elements.front());
    if (pktPointDistance(&start, &end) > pktTolerance) return true;
    last.elements.insert(last.elements.end(), head.elements.begin(), head.elements.end());
    head = std::move(last);
    out->pop_back();
  }
  return true;
}

}  // namespace

int pktAxisKeepClear(const std::vector<PktHeldContour>& centres, const PktContour& header) {
  const Region region(centres);
  std::vector<AxisClearancePiece> pieces;
  bool changed = false;
  for (int r = 0; r < pktRingCount(); ++r) {
    const PktElement* e = pktRingElements(r);
    const int n = e == nullptr ? 0 : pktRingNode(r)->elementCount;
    if (n <= 0) continue;
    if (!clipRing(region, e, n, pktRingNode(r)->depth, &pieces, &changed)) return -1;
  }
  if (!changed) return 1;
  if (pktRingPoolPrepare(1) == 0) {
    pktKernelError(kPktCodeNoMemory);
    return -1;
  }
  for (const AxisClearancePiece& p : pieces) {
    const int n = static_cast<int>(p.elements.size());
    if (pktRingAdd(p.elements.data(), n, &header, 0, p.depth) < 0) {
      pktKernelError(kPktCodeNoMemory);
      return -1;
    }
  }
  return 1;
}
