#include "cycles/pocket/elements/contour_crossings.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>
#include <vector>

#include "cycles/pocket/contours/contour_store.h"
#include "cycles/pocket/elements/element_geometry.h"
#include "cycles/pocket/elements/element_intersect.h"
#include "cycles/pocket/run/kernel_errors.h"
#include "cycles/pocket/run/kernel_settings.h"
#include "cycles/pocket/run/run_state.h"
#include "cycles/pocket/run/working_scale.h"
#include "geometry/offset2d/seg2_box_tree.h"
#include "geometry/primitives/primitives.h"

namespace {

// Arcs above this radius shrink the compare factor of the circle test.
constexpr double kCircleFactorRadius = 100.0;
constexpr double kArcFactorRadius = 30.0;
// A point deeper inside the circle than this (on squared distances) is in.
constexpr double kCircleInsideSq = 0.001;

// Unit tangent of e in running direction at a point on it; false when none.
bool tangentAt(const PktElement* e, const Vec2d& p, Vec2d* t) {
  Vec2d v;
  if (pktIsLine(e)) {
    v = {e->p1.x - e->p0.x, e->p1.y - e->p0.y};
  } else {
    const double d = e->direction < 0 ? -1.0 : 1.0;
    v = {-(p.y - e->p0.y) * d, (p.x - e->p0.x) * d};
  }
  const double len = std::hypot(v.x, v.y);
  if (len < kPktDirectionTol) return false;
  *t = {v.x / len, v.y / len};
  return true;
}

double directionAngle(const Vec2d& t) { return pktPolarAngle(t.y, t.x); }

// The position of p along A's element (see pktFindCrossings).
double paramOn(const PktElement* e, const Vec2d& p) {
  if (pktIsArc(e)) {
    const Vec2d first = e->direction < 0 ? e->p2 : e->p1;
    const double a0 = pktPolarAngle(first.y - e->p0.y, first.x - e->p0.x);
    double a = pktPolarAngle(p.y - e->p0.y, p.x - e->p0.x);
    if (a < a0) a += kPktTwoPi;
    return a;
  }
  const double dx = e->p1.x - e->p0.x;
  const double dy = e->p1.y - e->p0.y;
  if (!geoAlmostEqual(dx, 0.0)) return (p.x - e->p0.x) / dx;
  if (dy == 0.0) return 0.0;
  return (p.y - e->p0.y) / dy;
}

// Points of one pair of elements, A's element first; the pair is marked as
// overlapping through overlap.
int pairPoints(const PktElement* ea, const PktElement* eb, Vec2d pts[2], bool* overlap) {
  *overlap = false;
  int k;
  if (pktIsLine(ea) && pktIsLine(eb)) {
    k = pktSegmentSegmentIntersect(ea, eb, &pts[0]);
    if (k == -1) {
      *overlap = true;
      return 0;
    }
    return k;
  }
  if (pktIsLine(ea) && pktIsArc(eb)) {
    k = pktSegmentArcIntersect(ea, eb, pts);
  } else if (pktIsArc(ea) && pktIsLine(eb)) {
    k = pktSegmentArcIntersect(eb, ea, pts);
  } else if (pktIsArc(ea) && pktIsArc(eb)) {
    k = pktArcArcIntersect(ea, eb, pts);
    if (k < -1) {
      *overlap = true;
      return 0;
    }
  } else {
    return 0;
  }
  if (k == -1) {
    // A tangent point counts once, where B's element ends.
    const Vec2d end = pktEndOf(eb);
    return pktPointsEqual(&pts[0], &end) ? 1 : 0;
  }
  return k;
}

// The order along A: by element, then in each element's running direction
// (descending parameters on clockwise arcs).  Strict: ties of the parameter
// fall back to the rest of the record.
struct AlongA {
  const PktElement* a;
  bool operator()(const PktCrossing& x, const PktCrossing& y) const {
    if (x.first != y.first) return x.first < y.first;
    if (x.param != y.param && pktIsArc(&a[x.first - 1]) && a[x.first - 1].direction < 0) {
      return x.param > y.param;
    }
    return seg2IsectCompare(&x, &y) < 0;
  }
};

// Marked overlapping pairs of the row before and of the current row of A
// (B element indices, ascending as they are met).
struct OverlapRows {
  std::vector<int> before;
  std::vector<int> current;
  static bool has(const std::vector<int>& row, int j) {
    return std::binary_search(row.begin(), row.end(), j);
  }
  void nextRow() {
    before.swap(current);
    current.clear();
  }
};

// Candidate finders: every B element, or those of the box tree.
struct AllPairs {
  int nB;
  template <class Visit>
  void each(const PktElement*, Visit&& visit) const {
    for (int j = 0; j < nB; ++j) visit(j);
  }
};

// The reach of the element tests beyond the elements' boxes: the widest
// range slack of a segment (about ten times the doubled tolerance), the
// tangency tolerances and the margins on arcs, with room to spare.
double meetReach() { return 0.01 + 40.0 * std::fmax(pktTolerance, pktTolerance2); }

// The element boxes of a contour as the segments of a box tree, and the
// box of them all (finite only when every one is).
struct ElementBoxes {
  std::vector<Seg2> boxes;
  bool bounded = false;
  Vec2d lo{};
  Vec2d hi{};
  ElementBoxes(const PktElement* elements, int n) : boxes(static_cast<size_t>(std::max(n, 0))) {
    bounded = n > 0;
    for (int i = 0; i < n; ++i) {
      Vec2d elo;
      Vec2d ehi;
      pktElementBox(&elo, &ehi, &elements[i]);
      // A segment from one corner to the other has the element's box.
      boxes[static_cast<size_t>(i)] = {elo.x, elo.y, ehi.x, ehi.y};
      bounded = bounded && pktBoxFinite(elo, ehi);
      if (i == 0) {
        lo = elo;
        hi = ehi;
      }
      pktBoxAdd(&elo, &lo, &hi);
      pktBoxAdd(&ehi, &lo, &hi);
    }
  }
};

struct TreePairs {
  ElementBoxes all;
  Seg2BoxTree tree;
  TreePairs(const PktElement* b, int nB) : all(b, nB), tree(all.boxes.data(), nB, meetReach()) {}
  template <class Visit>
  void each(const PktElement* ea, Visit&& visit) const {
    // An element whose bound lies clear of B's box grown by twice the
    // tree's margin meets no box of the tree: its angles are not needed.
    if (all.bounded) {
      Vec2d lo;
      Vec2d hi;
      pktElementBoxBound(&lo, &hi, ea);
      if (pktBoxesApart(lo, hi, all.lo, all.hi, 2.0 * meetReach())) return;
    }
    Vec2d lo;
    Vec2d hi;
    pktElementBox(&lo, &hi, ea);
    Seg2 q = {lo.x, lo.y, hi.x, hi.y};
    const Seg2Box box = seg2QueryBox(q);
    tree.query(box.minX, box.minY, box.maxX, box.maxY, 0, [&](int j) {
      visit(j);
      return false;
    });
  }
};

// For an A of a few elements: the B elements a tree over B would report,
// in the same order, without building the tree.  An element of B is
// passed over by its bound when that lies clear of the query grown by
// twice the margin; the rest are judged by their grown boxes as the tree
// judges them.
struct ScanPairs {
  const PktElement* b;
  int nB;
  template <class Visit>
  void each(const PktElement* ea, Visit&& visit) const {
    const double margin = meetReach();
    Vec2d lo;
    Vec2d hi;
    pktElementBox(&lo, &hi, ea);
    const Seg2Box q = seg2QueryBox(Seg2{lo.x, lo.y, hi.x, hi.y});
    const Vec2d qLo{q.minX, q.minY};
    const Vec2d qHi{q.maxX, q.maxY};
    for (int j = 0; j < nB; ++j) {
      Vec2d blo;
      Vec2d bhi;
      pktElementBoxBound(&blo, &bhi, &b[j]);
      if (pktBoxesApart(blo, bhi, qLo, qHi, 2.0 * margin)) continue;
      pktElementBox(&blo, &bhi, &b[j]);
      const Seg2Box e = seg2QueryBox(Seg2{blo.x, blo.y, bhi.x, bhi.y});
      const Seg2Box g = {e.minX - margin, e.minY - margin, e.maxX + margin, e.maxY + margin};
      if (g.maxX < q.minX || g.minX > q.maxX || g.maxY < q.minY || g.minY > q.maxY) continue;
      visit(j);
    }
  }
};

// Up to this many elements of A, the pairs are found by ScanPairs.
constexpr int kScanPairsMaxA = 4;

template <class Pairs>
int findCrossings(const Pairs& pairs, const PktElement* a, int nA, const PktElement* b, int nB,
                  PktCrossing* out, int capacity) {
  std::vector<PktCrossing> found;
  OverlapRows rows;
  for (int i = 0; i < nA; ++i) {
    rows.nextRow();
    const PktElement* ea = &a[i];
    pairs.each(ea, [&](int j) {
      const PktElement* eb = &b[j];
      Vec2d pts[2];
      bool overlap;
      const int k = pairPoints(ea, eb, pts, &overlap);
      if (overlap) rows.current.push_back(j);
      for (int m = 0; m < k; ++m) {
        int ai = i;
        int bj = j;
        const Vec2d aStart = pktStartOf(ea);
        const Vec2d bStart = pktStartOf(eb);
        // A vertex hit belongs to the element that ends there; it is taken
        // at a start only where the element before overlaps the other
        // contour, whose end would not report it.
        if (pktPointsEqual(&pts[m], &aStart)) {
          if (i == 0 || !OverlapRows::has(rows.before, j)) continue;
          ai = i - 1;
        }
        if (pktPointsEqual(&pts[m], &bStart)) {
          if (j == 0 || !OverlapRows::has(rows.current, j - 1)) continue;
          bj = j - 1;
        }
        PktCrossing c = {pts[m].x, pts[m].y, 0.0, ai + 1, bj + 1, 1};
        if (pktVertexCrosses(a, nA, b, nB, &c) == 0) continue;
        c.param = paramOn(&a[ai], pts[m]);
        found.push_back(c);
      }
    });
  }
  std::sort(found.begin(), found.end(), AlongA{a});
  if (found.size() > static_cast<size_t>(capacity)) return kPktCrossingsOverflow;
  std::copy(found.begin(), found.end(), out);
  return static_cast<int>(found.size());
}

}  // namespace

Seg2BoxTree pktElementBoxTree(const PktElement* elements, int n, double margin) {
  const ElementBoxes all(elements, n);
  return Seg2BoxTree(all.boxes.data(), n, margin);
}

int pktCrossingsDescending(const PktCrossing* a, const PktCrossing* b) {
  if (b->first > a->first || (b->first == a->first && b->param > a->param)) return 1;
  return -1;
}

int pktCrossingsDescendingVoid(const void* a, const void* b) {
  return pktCrossingsDescending(static_cast<const PktCrossing*>(a),
                                static_cast<const PktCrossing*>(b));
}

int pktFindCrossings(const PktElement* a, int nA, const PktElement* b, int nB, PktCrossing* out,
                     int capacity) {
  if (nA <= 0 || nB <= 0) return 0;
  try {
    if (nA <= kScanPairsMaxA) return findCrossings(ScanPairs{b, nB}, a, nA, b, nB, out, capacity);
    const TreePairs pairs(b, nB);
    return findCrossings(pairs, a, nA, b, nB, out, capacity);
  } catch (const std::bad_alloc&) {
    return -1;
  }
}

int pktFindCrossingsChecked(const PktElement* a, int nA, const PktElement* b, int nB,
                            PktCrossing* out, int capacity) {
  return pktCrossingsChecked(pktFindCrossings(a, nA, b, nB, out, capacity));
}

int pktCrossingsChecked(int n) {
  if (n == kPktCrossingsOverflow) {
    pktKernelError(kPktCodeTooManyCrossings);
    return -1;
  }
  if (n < 0) {
    pktKernelError(kPktCodeNoMemory);
    return -1;
  }
  return n;
}

struct PktCrossingSearch::Pairs : TreePairs {
  using TreePairs::TreePairs;
};

PktCrossingSearch::PktCrossingSearch(const PktElement* b, int nB)
    : b_(b), nB_(nB), pairs_(nB > 0 ? std::make_unique<Pairs>(b, nB) : nullptr) {}

PktCrossingSearch::~PktCrossingSearch() = default;

int PktCrossingSearch::find(const PktElement* a, int nA, PktCrossing* out, int capacity) const {
  if (nA <= 0 || nB_ <= 0) return 0;
  try {
    return findCrossings(*pairs_, a, nA, b_, nB_, out, capacity);
  } catch (const std::bad_alloc&) {
    return -1;
  }
}

namespace pkt_detail {

int findCrossingsAllPairs(const PktElement* a, int nA, const PktElement* b, int nB,
                          PktCrossing* out, int capacity) {
  if (nA <= 0 || nB <= 0) return 0;
  try {
    return findCrossings(AllPairs{nB}, a, nA, b, nB, out, capacity);
  } catch (const std::bad_alloc&) {
    return -1;
  }
}

}  // namespace pkt_detail

int pktVertexCrosses(const PktElement* a, int nA, const PktElement* b, int nB,
                     const PktCrossing* c) {
  const Vec2d p = {c->x, c->y};
  const PktElement* eb = &b[c->second - 1];
  const Vec2d bEnd = pktEndOf(eb);
  if (!pktPointsEqual(&p, &bEnd)) return 1;
  const PktElement* ebNext = &b[c->second % nB];
  const PktElement* ea = &a[c->first - 1];
  const PktElement* eaNext = &a[c->first % nA];
  if (pktIsArc(eb) && pktIsArc(ebNext) && eb->direction != ebNext->direction) {
    if (pktIsLine(ea)) return 1;
    if (eb->radius < ea->radius || ebNext->radius < ea->radius) return 1;
  }
  Vec2d tb;
  Vec2d tbNext;
  Vec2d ta;
  if (!tangentAt(eb, bEnd, &tb) || !tangentAt(ebNext, pktStartOf(ebNext), &tbNext) ||
      !tangentAt(ea, p, &ta)) {
    return 1;
  }
  // Directions as angles: S back along B, Z on along B's next element, V
  // back along A, W on along A.
  double s = directionAngle({-tb.x, -tb.y});
  double z = directionAngle(tbNext);
  const double v = directionAngle({-ta.x, -ta.y});
  double w;
  const Vec2d aEnd = pktEndOf(ea);
  Vec2d taNext;
  if (pktPointsEqual(&p, &aEnd) && tangentAt(eaNext, pktStartOf(eaNext), &taNext)) {
    w = directionAngle(taNext);
    if (w < v) w += kPktTwoPi;
  } else {
    w = v + kPktPi;  // A runs straight through
  }
  const double t = pktTolerance;
  if (s < v - t) s += kPktTwoPi;
  if (z < v - t) z += kPktTwoPi;
  // B comes and goes on the same side of A: a touch.
  if (s > w - t && z > w - t) return 0;
  if (s < w + t && z > v - t && z < w + t) return 0;
  return 1;
}

int pktSegmentCrossesContour(const PktElement* segment, const PktElement* elements, int n) {
  for (int i = 0; i < n; ++i) {
    const PktElement* e = &elements[i];
    Vec2d pts[2];
    int k;
    if (pktIsLine(e)) {
      k = pktSegmentSegmentIntersect(segment, e, &pts[0]);
      if (k == -1) return 1;
    } else if (pktIsArc(e)) {
      k = pktSegmentArcIntersect(segment, e, pts);
      if (k == 2) return 1;
    } else {
      return -1;
    }
    if (k != 1) continue;
    const bool atStart =
        geoAlmostEqual(pts[0].x, segment->p0.x) && geoAlmostEqual(pts[0].y, segment->p0.y);
    const bool atEnd =
        geoAlmostEqual(pts[0].x, segment->p1.x) && geoAlmostEqual(pts[0].y, segment->p1.y);
    if (!atStart && !atEnd) return 1;
  }
  return 0;
}

namespace {

// Points equal after both are multiplied by the factor.
bool scaledEqual(const Vec2d& p, const Vec2d& q, double f) {
  const Vec2d ps = {p.x * f, p.y * f};
  const Vec2d qs = {q.x * f, q.y * f};
  return pktPointsEqual(&ps, &qs);
}

bool scaledNear(const Vec2d& p, const Vec2d& q, double f) {
  return std::fabs((p.x - q.x) * f) < kPktArcEndReach &&
         std::fabs((p.y - q.y) * f) < kPktArcEndReach;
}

double distSq(const Vec2d& p, const Vec2d& q) {
  return (p.x - q.x) * (p.x - q.x) + (p.y - q.y) * (p.y - q.y);
}

// The circle touches the arc from inside: centre distance equal to the
// radius difference (compared on the squares).
bool insideTangent(const PktElement* circle, const PktElement* arc) {
  const double diff = circle->radius - arc->radius;
  return geoAlmostEqual(distSq(circle->p0, arc->p0), diff * diff);
}

}  // namespace

namespace {

// One element e of the circle test (pktCircleCrossesContour), before it the
// element before e (null for the first), factor the compare factor on arcs
// up to e and pending the touch at the end of the element before: 1 when
// the circle crosses the contour at e, -1 for an element of another type, 0
// to go on.
int circleStep(const PktElement* circle, const PktElement* e, const PktElement* before,
               double factor, bool* pending) {
  const double cr = circle->radius;
  Vec2d pts[2];
  if (pktIsLine(e)) {
    const int k = pkt_detail::segmentCircleIntersect(e, circle, pts, false);
    if (k == 2) return 1;
    if (k == 1) {
      if (!pktPointsEqual(&pts[0], &e->p0) && !pktPointsEqual(&pts[0], &e->p1)) return 1;
      *pending = false;
    } else if (k == -1 && pktPointsEqual(&pts[0], &e->p1)) {
      *pending = true;
    } else if (k == -1 && *pending && pktPointsEqual(&pts[0], &e->p0) && before != nullptr &&
               pktIsArc(before) && before->radius < cr && insideTangent(circle, before)) {
      return 1;
    } else {
      *pending = false;
    }
    return 0;
  }
  if (!pktIsArc(e)) return -1;
  const int k = pktArcCircleIntersect(e, circle, pts);
  if (k == -1) {
    if (scaledNear(pts[0], e->p2, factor)) {
      *pending = true;
      return 0;
    }
    if (*pending && scaledNear(pts[0], e->p1, factor)) {
      double kBefore = 0.0;
      if (before != nullptr && pktIsArc(before)) {
        kBefore = (before->direction == e->direction ? 1.0 : -1.0) / before->radius;
      }
      const double kCircle = (insideTangent(circle, e) ? 1.0 : -1.0) / cr;
      const double kArc = 1.0 / e->radius;
      if ((pktGreaterBy1e3(kBefore, kCircle) && pktGreaterBy1e3(kCircle, kArc)) ||
          (pktGreaterBy1e3(kArc, kCircle) && pktGreaterBy1e3(kCircle, kBefore))) {
        return 1;
      }
    }
    *pending = false;
    return 0;
  }
  if (k <= 0) {
    *pending = false;
    return 0;
  }
  for (int m = 0; m < k; ++m) {
    if (!scaledEqual(pts[m], e->p1, factor) && !scaledEqual(pts[m], e->p2, factor)) return 1;
  }
  // Only the ends meet the circle: the arc crosses when it bulges into it
  // or runs from inside to outside.
  Vec2d mid;
  pktElementPoint(e, &mid, kPktMid);
  const double r2 = cr * cr;
  if (r2 - distSq(mid, circle->p0) > kCircleInsideSq) return 1;
  const double s = distSq(e->p1, circle->p0) - r2;
  const double f = distSq(e->p2, circle->p0) - r2;
  if ((s < -pktTolerance && f > pktTolerance) || (s > pktTolerance && f < -pktTolerance)) {
    return 1;
  }
  *pending = false;
  return 0;
}

}  // namespace

int pktCircleCrossesContour(const PktElement* circle, const PktElement* elements, int n) {
  double factor = circle->radius > kCircleFactorRadius ? 1.0 / circle->radius : 1.0;
  // A touch at the end of the element before, waiting for the next element
  // to tell whether the contour passes through there.
  bool pending = false;
  for (int i = 0; i < n; ++i) {
    const PktElement* e = &elements[i];
    if (pktIsArc(e) && e->radius > kArcFactorRadius) factor /= e->radius;
    const int r = circleStep(circle, e, i > 0 ? &elements[i - 1] : nullptr, factor, &pending);
    if (r != 0) return r;
  }
  return 0;
}

PktCircleTest::PktCircleTest(const PktElement* elements, int n) : elements_(elements), n_(n) {
  factor_.resize(static_cast<std::size_t>(std::max(n, 0)));
  double factor = 1.0;
  for (int i = 0; i < n; ++i) {
    const PktElement* e = &elements[i];
    if (!pktIsLine(e) && !pktIsArc(e)) scanAll_ = true;
    if (pktIsArc(e) && e->radius > kArcFactorRadius) factor /= e->radius;
    factor_[static_cast<std::size_t>(i)] = factor;
  }
  // A tangent point of an arc counts up to kPktArcEndReach beyond its ends.
  if (!scanAll_ && n > 0) {
    tree_.emplace(pktElementBoxTree(elements, n, kPktArcEndReach + meetReach()));
  }
}

int PktCircleTest::crosses(const PktElement* circle) const {
  if (scanAll_ || !tree_ || circle->radius > kCircleFactorRadius) {
    return pktCircleCrossesContour(circle, elements_, n_);
  }
  // The elements whose boxes lie apart from the circle's give no point and
  // clear the touch waiting at the end of the element before.
  const Vec2d c = circle->p0;
  const double r = circle->radius;
  bool pending = false;
  int last = -2;
  int answer = 0;
  tree_->query(c.x - r, c.y - r, c.x + r, c.y + r, 0, [&](int i) {
    if (i != last + 1) pending = false;
    last = i;
    answer = circleStep(circle, &elements_[i], i > 0 ? &elements_[i - 1] : nullptr,
                        factor_[static_cast<std::size_t>(i)], &pending);
    return answer != 0;
  });
  return answer;
}

int pktHelixClearOfInput(const Vec2d* point, double extraRadius, double z) {
  double toolRadius = pktKernelSettings.toolRadius;
  double allowance = pktContourAllowance != nullptr ? pktContourAllowance[0] : 0.0;
  pktUnscaleValue(&toolRadius);
  pktUnscaleValue(&allowance);
  PktElement circle = {};
  circle.type = kPktArc;
  circle.p0 = *point;
  circle.radius = toolRadius + extraRadius + allowance - pktTolerance;
  circle.direction = 1;
  const int count = pktListCount(PktList::Input);
  std::vector<PktElement> buffer;
  for (int i = 0; i < count; ++i) {
    PktContour header;
    if (pktListGetHeader(PktList::Input, &header, i) < 0 || header.topZ < z + pktTolerance)
      continue;
    try {
      buffer.resize(static_cast<size_t>(header.elementCount));
    } catch (const std::bad_alloc&) {
      pktKernelError(kPktCodeNoMemory);
      return -1;
    }
    const int n = header.elementCount;
    if (pktListGet(PktList::Input, buffer.data(), n, &header, i) < 0 || n == 0) continue;
    pktUnscaleElements(buffer.data(), n);
    const Vec2d start = pktStartOf(&buffer[0]);
    if (pktCircleCrossesContour(&circle, buffer.data(), n) > 0 ||
        pktPointDistance(&start, point) < circle.radius) {
      pktKernelError(kPktCodeHelixHitsContour);
      return 0;
    }
  }
  return 1;
}
