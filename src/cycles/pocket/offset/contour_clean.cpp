#include "cycles/pocket/offset/contour_clean.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <optional>

#include "cycles/pocket/elements/contour_crossings.h"
#include "cycles/pocket/elements/contour_distance.h"
#include "cycles/pocket/elements/element_corners.h"
#include "cycles/pocket/elements/element_geometry.h"
#include "cycles/pocket/elements/element_intersect.h"
#include "cycles/pocket/elements/element_repair.h"
#include "cycles/pocket/run/kernel_settings.h"
#include "cycles/pocket/run/working_scale.h"
#include "geometry/offset2d/seg2_box_tree.h"

namespace {

constexpr double kTinyElement = 0.0002;    // removed when shorter in x and in y
constexpr double kZeroArcRadius = 0.005;   // arcs this small become lines
constexpr double kShortElement = 0.01;     // merged into the neighbours
constexpr double kInsideFirstTry = 0.2;    // clearances of the containment test
constexpr double kInsideSecondTry = 0.02;  // (the double just above 0.02)
constexpr double kNarrowReach = 1.5;       // x d: a sample farther from all is wide
constexpr double kNarrowStep = 3.0;        // x d: sample spacing
constexpr double kNeighbourShare = 0.3;    // neighbours count nearer than this x end distance
// Contours of more elements than this find an element near each sample
// through a box tree; the boxes grow by the margin, well clear of the
// distance's rounding and of the point tolerance an arc's ends get.
constexpr int kNarrowIndexAbove = 32;
constexpr double kNarrowBoxMargin = 0.01;

Vec2d contourCleanPointOf(const PktElement* e, int kind) {
  Vec2d p{0.0, 0.0};
  pktElementPoint(e, &p, kind);
  return p;
}

// The point at fraction f of the element's length.
Vec2d pointAtFraction(const PktElement* e, double f) {
  if (e->type == kPktArc) {
    Vec2d p;
    pktArcPointAt(e, f, &p);
    return p;
  }
  const Vec2d s = contourCleanPointOf(e, kPktStart), t = contourCleanPointOf(e, kPktEnd);
  return {s.x + f * (t.x - s.x), s.y + f * (t.y - s.y)};
}

void removeAt(PktElement* elements, int* n, int i) {
  std::memmove(&elements[i], &elements[i + 1],
               sizeof(PktElement) * static_cast<std::size_t>(*n - i - 1));
  --*n;
}

// The containment test of A with one clearance t: 1 or 0 decided, -1
// undecided.  lengthOfA() gives A's length, distanceToB(p) and windingOfB(p)
// B's distance and winding number at p.
template <class Length, class Distance, class Winding>
int insideWith(const PktElement* a, int nA, double t, Length&& lengthOfA, Distance&& distanceToB,
               Winding&& windingOfB) {
  double margin = t;
  if (pktKernelSettings.toolRadius < 1.0) {
    margin = 0.2 * t;
  } else {
    const double len = lengthOfA();
    if (len < 10.0 * t) margin = len / 10.0;
  }
  for (int i = nA / 2; i < nA; ++i) {
    const Vec2d m = contourCleanPointOf(&a[i], kPktMid);
    // A point this far from B lies on none of its elements.
    if (distanceToB(m) < margin) continue;
    return windingOfB(m) != 0 ? 1 : 0;
  }
  return -1;
}

// The containment test with the first clearance, then the second: 1 when A
// lies inside B.
template <class Length, class Distance, class Winding>
int insideEither(const PktElement* a, int nA, Length&& lengthOfA, Distance&& distanceToB,
                 Winding&& windingOfB) {
  int r = insideWith(a, nA, kInsideFirstTry, lengthOfA, distanceToB, windingOfB);
  if (r < 0) {
    r = insideWith(a, nA, std::nextafter(kInsideSecondTry, std::numeric_limits<double>::infinity()),
                   lengthOfA, distanceToB, windingOfB);
  }
  return r > 0 ? 1 : 0;
}

// Where a sample lies on its element: nearer than d to one of its ends, and
// its distance from the nearer end.
struct Sample {
  bool nearEnd;
  double endDist;
};

// Whether element j counts for a sample of element i at distance dj: an
// element's own neighbours count near its ends, elsewhere only when much
// nearer than the end.
bool counts(int i, int j, int n, double dj, const Sample& at) {
  const bool neighbour = j == (i + 1) % n || i == (j + 1) % n;
  return !neighbour || at.nearEnd || dj < kNeighbourShare * at.endDist;
}

// The samples of every element, spaced about kNarrowStep d apart, each
// asked near(i, p, sample) whether another element comes within
// kNarrowReach d: 0 as soon as one does not, else 1.
template <class Near>
int narrowEverywhere(const PktElement* elements, int n, double d, Near&& near) {
  for (int i = 0; i < n; ++i) {
    const PktElement* e = &elements[i];
    const Vec2d s = contourCleanPointOf(e, kPktStart), t = contourCleanPointOf(e, kPktEnd);
    const int m = static_cast<int>(std::floor(pktElementLength(e) / (kNarrowStep * d))) + 2;
    for (int k = 1; k < m; ++k) {
      const Vec2d p = pointAtFraction(e, static_cast<double>(k) / m);
      const double endDist = std::min(pktPointDistance(&p, &s), pktPointDistance(&p, &t));
      const Sample at{endDist < d, endDist};
      if (n <= 3 && i == 1 && at.nearEnd) continue;
      if (!near(i, p, at)) return 0;
    }
  }
  return 1;
}

// Whether every element is a line or an arc of finite radius, whose
// distances from a point never fall below that of its box.
bool boxesHoldEveryElement(const PktElement* elements, int n) {
  for (int i = 0; i < n; ++i) {
    const PktElement& e = elements[i];
    if (e.type != kPktLine && (e.type != kPktArc || !std::isfinite(e.radius))) return false;
  }
  return true;
}

}  // namespace

int pktCleanContour(PktElement* elements, int n) {
  for (int i = 0; i < n;) {
    PktElement* e = &elements[i];
    const Vec2d s = contourCleanPointOf(e, kPktStart), t = contourCleanPointOf(e, kPktEnd);
    // A contour of one arc whose ends meet is a full circle; inside a longer
    // contour such an arc has shrunk to nothing.
    if (std::fabs(t.x - s.x) < kTinyElement && std::fabs(t.y - s.y) < kTinyElement && n > 1) {
      if (i + 1 < n && elements[i + 1].type == kPktLine) {
        pktSetElementEnd(&elements[i + 1], &s, kPktStart);
      }
      removeAt(elements, &n, i);
      continue;
    }
    ++i;
  }
  for (int i = 0; i < n; ++i) {
    PktElement* e = &elements[i];
    if (e->type == kPktArc && e->radius < kZeroArcRadius) {
      const Vec2d s = contourCleanPointOf(e, kPktStart), t = contourCleanPointOf(e, kPktEnd);
      e->type = kPktLine;
      e->p0 = s;
      e->p1 = t;
    }
  }
  n = pktRemoveShortElements(elements, n, kShortElement);
  n = pktRemoveShortLineCorners(elements, n, kShortElement * pktWorkScale);
  return n;
}

void pktFixArcCentres(PktElement* elements, int n) {
  for (int i = 0; i < n; ++i) {
    PktElement* e = &elements[i];
    if (e->type != kPktArc) continue;
    const Vec2d s = contourCleanPointOf(e, kPktStart), t = contourCleanPointOf(e, kPktEnd);
    const double cx = t.x - s.x, cy = t.y - s.y;
    const double chord = std::hypot(cx, cy);
    if (chord < pktTolerance) continue;
    const Vec2d mid{(s.x + t.x) / 2.0, (s.y + t.y) / 2.0};
    // Unit normal of the chord and the old centre's side of it.
    const Vec2d nrm{-cy / chord, cx / chord};
    const double side = (e->p0.x - mid.x) * nrm.x + (e->p0.y - mid.y) * nrm.y;
    if (std::fabs(side) < pktTolerance) {
      e->p0 = mid;
      continue;
    }
    const double h = std::sqrt(std::max(0.0, e->radius * e->radius - chord * chord / 4.0));
    const double sign = side > 0.0 ? 1.0 : -1.0;
    e->p0 = {mid.x + sign * h * nrm.x, mid.y + sign * h * nrm.y};
  }
}

int pktContourInside(const PktElement* a, int nA, const PktElement* b, int nB) {
  return insideEither(
      a, nA, [&] { return pktContourLength(a, nA); },
      [&](const Vec2d& m) { return pktPointRingDistance(&m, b, nB); },
      [&](const Vec2d& m) { return pktWindingNumber(b, nB, &m); });
}

double PktInsideContour::length() {
  if (!length_) length_ = pktContourLength(elements_, n_);
  return *length_;
}

double PktInsideContour::distance(const Vec2d* p) {
  if (!index_ && !plainDistance_) {
    try {
      index_.emplace().build(elements_, n_);
    } catch (const std::bad_alloc&) {
      index_.reset();
      plainDistance_ = true;
    }
  }
  return index_ ? index_->distance(p) : pktPointRingDistance(p, elements_, n_);
}

int PktInsideContour::winding(const Vec2d* p) {
  // The tree costs about as much to build as a few sums in order: it is
  // built for a contour asked more often than that.
  if (!tree_ && !plainWinding_ && ++windingAsks_ <= kPlainWindingAsks) {
    return pktWindingNumber(elements_, n_, p);
  }
  if (!tree_ && !plainWinding_) {
    try {
      tree_.emplace(elements_, n_);
    } catch (const std::bad_alloc&) {
      plainWinding_ = true;
    }
  }
  return tree_ ? tree_->at(p) : pktWindingNumber(elements_, n_, p);
}

int pktContourInsidePrepared(PktInsideContour* a, PktInsideContour* b) {
  return insideEither(
      a->elements(), a->count(), [&] { return a->length(); },
      [&](const Vec2d& m) { return b->distance(&m); },
      [&](const Vec2d& m) { return b->winding(&m); });
}

int pktContourNarrowEverywhere(const PktElement* elements, int n, double d) {
  if (n <= kNarrowIndexAbove || !boxesHoldEveryElement(elements, n)) {
    return pkt_detail::contourNarrowEverywhereAllPairs(elements, n, d);
  }
  std::optional<Seg2BoxTree> index;
  try {
    index.emplace(pktElementBoxTree(elements, n, kNarrowBoxMargin));
  } catch (const std::bad_alloc&) {
    return pkt_detail::contourNarrowEverywhereAllPairs(elements, n, d);
  }
  const Seg2BoxTree& tree = *index;
  const double reach = kNarrowReach * d;
  return narrowEverywhere(elements, n, d, [&](int i, const Vec2d& p, const Sample& at) {
    // Only an element whose box lies within reach of p can come that near.
    return tree.query(p.x - reach, p.y - reach, p.x + reach, p.y + reach, 0, [&](int j) {
      if (j == i) return false;
      const double dj = pktPointElementDistance(&p, &elements[j], nullptr);
      return dj <= reach && counts(i, j, n, dj, at);
    });
  });
}

namespace pkt_detail {

int contourNarrowEverywhereAllPairs(const PktElement* elements, int n, double d) {
  return narrowEverywhere(elements, n, d, [&](int i, const Vec2d& p, const Sample& at) {
    double best = std::numeric_limits<double>::infinity();
    for (int j = 0; j < n; ++j) {
      if (j == i) continue;
      const double dj = pktPointElementDistance(&p, &elements[j], nullptr);
      if (!counts(i, j, n, dj, at)) continue;
      best = std::min(best, dj);
    }
    return !(best > kNarrowReach * d);
  });
}

}  // namespace pkt_detail
