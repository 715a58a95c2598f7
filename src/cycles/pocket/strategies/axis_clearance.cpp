#include "cycles/pocket/strategies/axis_clearance.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <new>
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

// A point this far outside the box of an island's elements and arc
// circles lies outside every arc circle too, whatever the rounding of the
// distance to its centre.
constexpr double kOutsideMargin = 1e-3;

// One contour that bounds the region, with what its questions need built
// once: its crossing search, its winding prepared for many points, the
// index of its distances, and for an island the box outside which no point
// is wound about.
struct RegionBound {
  RegionBound(const PktHeldContour& c, bool outerContour)
      : outer(outerContour),
        crossings(c.elements.data(), c.count()),
        winding(c.elements.data(), c.count()) {
    near.build(c.elements.data(), c.count());
    boxed = !outer && closedChain(c.elements.data(), c.count());
    if (!boxed) return;
    const double big = std::numeric_limits<double>::max();
    lo = {big, big};
    hi = {-big, -big};
    for (const PktElement& e : c.elements) {
      Vec2d a;
      Vec2d b;
      pktElementBox(&a, &b, &e);
      if (pktIsArc(&e)) {
        // The whole circle: the winding reads an arc's circle as well.
        a = {std::fmin(a.x, e.p0.x - e.radius), std::fmin(a.y, e.p0.y - e.radius)};
        b = {std::fmax(b.x, e.p0.x + e.radius), std::fmax(b.y, e.p0.y + e.radius)};
      }
      pktBoxAdd(&a, &lo, &hi);
      pktBoxAdd(&b, &lo, &hi);
    }
    const double m = kOutsideMargin + 4.0 * pktTolerance;
    lo = {lo.x - m, lo.y - m};
    hi = {hi.x + m, hi.y + m};
  }

  // Whether every element is a line or an arc and each ends where the next
  // one starts (the last where the first starts): the only chains whose
  // winding is surely 0 away from their box.
  static bool closedChain(const PktElement* e, int n) {
    for (int i = 0; i < n; ++i) {
      if (!pktIsLine(&e[i]) && !pktIsArc(&e[i])) return false;
      const Vec2d end = pktEndOf(&e[i]);
      const Vec2d next = pktStartOf(&e[(i + 1) % n]);
      if (pktPointDistance(&end, &next) > pktTolerance) return false;
    }
    return true;
  }

  // The contour's winding number about p.
  int windingAt(const Vec2d& p) const {
    if (boxed && (p.x < lo.x || p.x > hi.x || p.y < lo.y || p.y > hi.y)) return 0;
    return winding.at(&p);
  }

  bool outer;
  PktCrossingSearch crossings;
  PktWindingTree winding;
  PktRingIndex near;
  bool boxed = false;
  Vec2d lo{};
  Vec2d hi{};
};

// The region the tool centre may reach.  Building it throws std::bad_alloc
// when memory runs out.
class Region {
 public:
  explicit Region(const std::vector<PktHeldContour>& centres) {
    for (std::size_t k = 0; k < centres.size(); ++k) {
      const PktHeldContour& c = centres[k];
      if (c.count() > 0 && pktHasOpenEdge(c.elements.data(), c.count()) == 0) {
        bounds_.push_back(std::make_unique<RegionBound>(c, k == 0));
      }
    }
  }

  bool holds(const Vec2d& p) const {
    for (const auto& b : bounds_) {
      const bool inside = b->windingAt(p) != 0;
      if (inside != b->outer && b->near.distance(&p) > kOnContour) return false;
    }
    return true;
  }

  // The points where e crosses a bounding contour, in e's direction; false
  // after a kernel code.
  bool splits(const PktElement& e, std::vector<std::pair<double, Vec2d>>* out) const {
    out->clear();
    PktCrossing cross[kCrossingCapacity];
    for (const auto& b : bounds_) {
      const int n = pktCrossingsChecked(b->crossings.find(&e, 1, cross, kCrossingCapacity));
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
  std::vector<std::unique_ptr<RegionBound>> bounds_;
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
  std::vector<AxisClearancePiece> pieces;
  bool changed = false;
  try {
    const Region region(centres);
    for (int r = 0; r < pktRingCount(); ++r) {
      const PktElement* e = pktRingElements(r);
      const int n = e == nullptr ? 0 : pktRingNode(r)->elementCount;
      if (n <= 0) continue;
      if (!clipRing(region, e, n, pktRingNode(r)->depth, &pieces, &changed)) return -1;
    }
  } catch (const std::bad_alloc&) {
    pktKernelError(kPktCodeNoMemory);
    return -1;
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
