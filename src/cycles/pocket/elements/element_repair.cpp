#include "cycles/pocket/elements/element_repair.h"

#include <cmath>
#include <cstddef>
#include <utility>
#include <vector>

#include "cycles/pocket/elements/element_corners.h"
#include "cycles/pocket/elements/element_geometry.h"
#include "cycles/pocket/elements/element_intersect.h"
#include "geometry/primitives/primitives.h"

namespace {

// A centre that moves farther than this x radius makes the arc a line.
constexpr double kCentreLineFactor = 0.9;
// Chords shorter than this make an end move a flip.
constexpr double kFlipChord = 1e-6;
// Short line corners: the tangents turn back at least this sharply (dot
// product) on both sides.
constexpr double kSharpBackDot = -0.8;

void makeLine(PktElement* e, const Vec2d& s, const Vec2d& f) {
  e->type = kPktLine;
  e->p0 = s;
  e->p1 = f;
  e->p2 = {0.0, 0.0};
  e->radius = 0.0;
  e->direction = 0;
}

// Moves p's end and s's start to the point, repairing arc centres.
void joinAt(PktElement* p, PktElement* s, const Vec2d& point) {
  pktSetElementEnd(p, &point, kPktEnd);
  pktSetElementEnd(s, &point, kPktStart);
  if (pktIsArc(p)) pktFixArcCentre(p);
  if (pktIsArc(s)) pktFixArcCentre(s);
}

// Whether the element e, between p and s, may go by the short-element rule;
// the point its neighbours move to.  eLength() gives e's length.
template <class Length>
bool shortElementGoes(PktElement* p, PktElement* e, PktElement* s, const Length& eLength,
                      double length, Vec2d* mid) {
  if (eLength() > length || e->tag < 0 || !pktElementsChain(p, e, s)) return false;
  int t1;
  int t2;
  if (pktCornerTurn(p, e, &t1) == 0 || pktCornerTurn(e, s, &t2) == 0) return false;
  if (t1 == kPktTurnStraight || t2 == kPktTurnStraight) return false;
  if (t1 == t2 && t1 != kPktTurnReversal && pktTurnReverses(p, s, t1) == 0) return false;
  pktElementPoint(e, mid, kPktMid);
  if (pktIsArc(p) && pktEndMoveFlipsArc(p, mid, kPktEnd) != 0) return false;
  if (pktIsArc(s) && pktEndMoveFlipsArc(s, mid, kPktStart) != 0) return false;
  return true;
}

// Whether the element e, between p and s, is a short line in a sharp
// corner; the point its neighbours move to.  eLength() gives e's length.
template <class Length>
bool shortCornerGoes(PktElement* p, PktElement* e, PktElement* s, const Length& eLength,
                     double length, Vec2d* to) {
  if (e->type != kPktLine || e->tag < 0 || eLength() > length) return false;
  if (!pktElementsChain(p, e, s) || (pktIsArc(p) && pktIsArc(s))) return false;
  Vec2d pe;
  Vec2d es;
  Vec2d ss;
  if (pktElementTangent(p, &pe, kPktEnd) == 0 || pktElementTangent(e, &es, kPktStart) == 0 ||
      pktElementTangent(s, &ss, kPktStart) == 0) {
    return false;
  }
  if (vec2Dot(&pe, &es) > kSharpBackDot || vec2Dot(&es, &ss) > kSharpBackDot) return false;
  if (pktIsArc(p)) {
    pktElementPoint(e, to, kPktStart);
  } else if (pktIsArc(s)) {
    pktElementPoint(e, to, kPktEnd);
  } else {
    pktElementPoint(e, to, kPktMid);
  }
  return true;
}

// Walks the contour cyclically from its second element and removes what
// goes, joining its neighbours, then steps back one place (to the second
// element when the first or second went).  The walk ends after a whole
// turn without a removal, or at three elements.
//
// The elements stay in their slots, linked in a ring, while the walk runs;
// the survivors close up in one pass at the end, in their order.  `at` is
// the place the element under the walk would have in the closed-up array,
// so the walk visits the elements in the order of one that closed up the
// array after each removal.  Each element's length is kept until a removal
// moves one of its ends.
template <class Goes>
int removeWalk(PktElement* elements, int n, Goes goes) {
  if (n <= 3) return n;
  const auto count = static_cast<std::size_t>(n);
  std::vector<int> next(count);
  std::vector<int> prev(count);
  std::vector<double> lengths(count);
  std::vector<char> measured(count, 0);
  for (int k = 0; k < n; ++k) {
    next[static_cast<std::size_t>(k)] = (k + 1) % n;
    prev[static_cast<std::size_t>(k)] = (k + n - 1) % n;
  }
  auto lengthOf = [&](int k) {
    const auto u = static_cast<std::size_t>(k);
    if (measured[u] == 0) {
      lengths[u] = pktElementLength(&elements[k]);
      measured[u] = 1;
    }
    return lengths[u];
  };
  int head = 0;  // the first element left, in array order
  int live = n;
  int at = 1;
  int node = 1;
  int visited = 0;
  while (live > 3 && visited < live) {
    const int p = prev[static_cast<std::size_t>(node)];
    const int s = next[static_cast<std::size_t>(node)];
    Vec2d point{};
    if (goes(
            &elements[p], &elements[node], &elements[s], [&] { return lengthOf(node); }, &point)) {
      joinAt(&elements[p], &elements[s], point);
      measured[static_cast<std::size_t>(p)] = 0;
      measured[static_cast<std::size_t>(s)] = 0;
      next[static_cast<std::size_t>(p)] = s;
      prev[static_cast<std::size_t>(s)] = p;
      if (node == head) head = s;
      --live;
      if (at > 1) {
        --at;
        node = p;
      } else {
        at = 1;
        node = next[static_cast<std::size_t>(head)];
      }
      visited = 0;
      continue;
    }
    at = (at + 1) % live;
    node = s;
    ++visited;
  }
  if (live < n) {
    // The ring runs from head in array order: each survivor moves down to
    // its place, never over one still to move.
    int to = 0;
    for (int k = head, left = live; left > 0; --left, k = next[static_cast<std::size_t>(k)]) {
      if (k != to) elements[to] = elements[k];
      ++to;
    }
  }
  return live;
}

auto shortElementRule(double length) {
  return [length](PktElement* p, PktElement* e, PktElement* s, const auto& eLength, Vec2d* point) {
    return shortElementGoes(p, e, s, eLength, length, point);
  };
}

auto shortCornerRule(double length) {
  return [length](PktElement* p, PktElement* e, PktElement* s, const auto& eLength, Vec2d* point) {
    return shortCornerGoes(p, e, s, eLength, length, point);
  };
}

}  // namespace

void pktReverseContour(PktElement* elements, int n) {
  for (int i = 0, j = n - 1; i < j; ++i, --j) std::swap(elements[i], elements[j]);
  for (int i = 0; i < n; ++i) {
    PktElement& e = elements[i];
    if (e.type == kPktLine) {
      std::swap(e.p0, e.p1);
    } else if (e.type == kPktArc) {
      std::swap(e.p1, e.p2);
      e.direction = -e.direction;
    }
  }
}

void pktFixArcCentre(PktElement* arc) {
  if (!pktIsArc(arc)) return;
  const Vec2d c = arc->p0;
  const double d1 = std::hypot(arc->p1.x - c.x, arc->p1.y - c.y);
  const double d2 = std::hypot(arc->p2.x - c.x, arc->p2.y - c.y);
  const double mean = (d1 + d2) / 2.0;
  if (std::fabs(mean - arc->radius) < kPktCoarseTol) arc->radius = mean;
  const double r = arc->radius;
  const Vec2d m = {(arc->p1.x + arc->p2.x) / 2.0, (arc->p1.y + arc->p2.y) / 2.0};
  const double cx = arc->p2.x - arc->p1.x;
  const double cy = arc->p2.y - arc->p1.y;
  const double chord = std::hypot(cx, cy);
  if (chord == 0.0) return;  // a full circle keeps its centre
  const double h = geoSqrtNonNeg(r * r - chord * chord / 4.0);
  // On the perpendicular bisector, on the old centre's side.
  Vec2d n = {-cy / chord, cx / chord};
  if ((c.x - m.x) * n.x + (c.y - m.y) * n.y < 0.0) n = {-n.x, -n.y};
  const Vec2d centre = {m.x + n.x * h, m.y + n.y * h};
  const double moved = std::hypot(centre.x - c.x, centre.y - c.y);
  if (moved > kCentreLineFactor * r) {
    makeLine(arc, arc->p1, arc->p2);
  } else if (moved > kPktCoarseTol) {
    arc->p0 = centre;
  }
}

int pktEndMoveFlipsArc(const PktElement* arc, const Vec2d* p, int kind) {
  auto chordOf = [](const PktElement& e) {
    Vec2d s{};
    Vec2d f{};
    pktElementPoint(&e, &s, kPktStart);
    pktElementPoint(&e, &f, kPktEnd);
    return pktPointDistance(&s, &f);
  };
  if (chordOf(*arc) < kFlipChord) return 1;
  PktElement moved = *arc;
  pktSetElementEnd(&moved, p, kind);
  pktFixArcCentre(&moved);
  if (!pktIsArc(&moved) || chordOf(moved) < kFlipChord) return 1;
  // A move across the other end turns a short arc into the long way round.
  return std::fabs(pktArcSweep(&moved) - pktArcSweep(arc)) > kPktPi ? 1 : 0;
}

int pktFlattenHugeArcs(PktElement* elements, int n) {
  int changed = 0;
  for (int i = 0; i < n - 1; ++i) {
    PktElement* e = &elements[i];
    if (pktIsArc(e) && e->radius > kPktHugeArcRadius) {
      makeLine(e, e->p1, e->p2);
      changed = 1;
    }
  }
  return changed;
}

int pktRemoveShortElements(PktElement* elements, int n, double length) {
  return removeWalk(elements, n, shortElementRule(length));
}

int pktRemoveShortLineCorners(PktElement* elements, int n, double length) {
  return removeWalk(elements, n, shortCornerRule(length));
}

int pktSimplifyContour(PktElement* elements, int* n, double length) {
  if (*n < kPktSimplifyMinElements) return 0;
  const int before = *n;
  pktFlattenHugeArcs(elements, *n);
  // One walk leaves nothing to remove: it ends at three elements, or after
  // a whole turn over the elements as they are left, each tested with its
  // neighbours as they are left and kept.
  *n = pktRemoveShortElements(elements, *n, length);
  return *n < before ? 1 : 0;
}

namespace pkt_detail {

bool shortElementGoes(PktElement* p, PktElement* e, PktElement* s, double eLength, double length,
                      Vec2d* point) {
  return ::shortElementGoes(
      p, e, s, [eLength] { return eLength; }, length, point);
}

bool shortCornerGoes(PktElement* p, PktElement* e, PktElement* s, double eLength, double length,
                     Vec2d* point) {
  return ::shortCornerGoes(
      p, e, s, [eLength] { return eLength; }, length, point);
}

}  // namespace pkt_detail
