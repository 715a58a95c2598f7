#include "cycles/pocket/rest/rest_regions.h"

#include <cmath>
#include <new>

#include "cycles/pocket/contours/contour_store.h"
#include "cycles/pocket/elements/contour_crossings.h"
#include "cycles/pocket/elements/contour_distance.h"
#include "cycles/pocket/elements/element_corners.h"
#include "cycles/pocket/elements/element_geometry.h"
#include "cycles/pocket/elements/element_intersect.h"
#include "cycles/pocket/run/kernel_settings.h"
#include "cycles/pocket/run/run_state.h"

double pktRestTolerance = kPktRestTolerance;
double pktRestAllowance = 0.0;
int pktRestRunHappened = 0;

namespace {

// Tangent tolerances (sine) of a ring corner: a joint whose tangents agree
// within them is no corner.
constexpr double kCornerSine = 0.05;
constexpr double kCornerSineLineArc = 0.045;
// A touch point is the same as an earlier one within this many rest
// tolerances.
constexpr double kSameTouchFactor = 10.0;
// A matching corner is taken when its touch point lies this far along the
// wall (in tolerances) or this far apart (x the radius).
constexpr double kMatchApart = 0.6;
// Touch points at least this far apart (x the radius) have the middle of
// the wall stretch between them checked against the larger tool's rings.
constexpr double kCheckStretchApart = 0.03;
constexpr int kTagToolArc = 1;

// The bound elements of wall whose distance from the corner point c is the
// reach within the rest tolerance, each with its nearest point.
void touchingElements(const PktHeldContour& wall, const Vec2d& c, double reach,
                      std::vector<Vec2d>* touches, std::vector<char>* touching) {
  for (int e = 0; e < wall.count(); ++e) {
    const std::size_t at = static_cast<std::size_t>(e);
    const PktElement* we = &wall.elements[at];
    (*touching)[at] = 0;
    if (we->tag < 0) continue;
    const double d = pktPointElementDistance(&c, we, &(*touches)[at]);
    (*touching)[at] = std::fabs(d - reach) <= pktRestTolerance ? 1 : 0;
  }
}

// Marks the touching elements that go on the contact of the element
// before them: the joint between the two lies within the reach and the
// tolerance as well, so the tool's circle runs along the wall there and
// touches it once.  A finely divided wall can hold one contact over more
// elements than the touch points' own nearness can merge; a second touch
// point of that one contact would read as a corner of its own and pair
// with the neighbouring corner's touch across the material the tool took.
// A contact runs from its first element in wall order; on a closed wall a
// contact across the wall's start runs from the first element.
void sameContact(const PktHeldContour& wall, const Vec2d& c, double reach, bool closedWall,
                 const std::vector<char>& touching, std::vector<char>* later) {
  const int m = wall.count();
  const auto joinedToPrevious = [&](int e) {
    const int before = e > 0 ? e - 1 : m - 1;
    if (touching[static_cast<std::size_t>(e)] == 0 ||
        touching[static_cast<std::size_t>(before)] == 0) {
      return false;
    }
    const Vec2d joint = pktStartOf(&wall.elements[static_cast<std::size_t>(e)]);
    return pktPointDistance(&joint, &c) <= reach + pktRestTolerance;
  };
  for (int e = 0; e < m; ++e) (*later)[static_cast<std::size_t>(e)] = e > 0 && joinedToPrevious(e);
  if (!closedWall || m < 2 || !joinedToPrevious(0)) return;
  for (int e = m - 1; e > 0; --e) {
    (*later)[static_cast<std::size_t>(e)] = 1;
    if (!joinedToPrevious(e)) break;
  }
}

struct RestCircle {
  int set = 0;
  PktElement arc{};
};
RestCircle restCircle;

// What the region building reads: the walls (MAIN) with the length along
// each wall to the start of each of its elements, and the larger tool's
// rings (SPAN).
struct RestScene {
  std::vector<PktHeldContour> walls;
  std::vector<std::vector<double>> wallStarts;
  std::vector<PktHeldContour> rings;
};
RestScene scene;

std::vector<PktHeldContour> holdAll(PktList list) {
  std::vector<PktHeldContour> out(static_cast<std::size_t>(pktListCount(list)));
  for (std::size_t i = 0; i < out.size(); ++i) pktHoldContour(list, static_cast<int>(i), &out[i]);
  return out;
}

// Whether the joint of a into b is a corner of the ring.
bool ringCorner(const PktElement* a, const PktElement* b, Vec2d* mean) {
  Vec2d t1{}, t2{};
  if (pktElementTangent(a, &t1, 2) == 0 || pktElementTangent(b, &t2, 1) == 0) return false;
  *mean = {(t1.x + t2.x) / 2.0, (t1.y + t2.y) / 2.0};
  const double sine = pktCross(&t1, &t2);
  const double dot = t1.x * t2.x + t1.y * t2.y;
  const double tol = pktIsLine(a) && pktIsArc(b) ? kCornerSineLineArc : kCornerSine;
  return !(std::fabs(sine) < tol && dot > 0.0);
}

double distance(const Vec2d& a, const Vec2d& b) { return pktPointDistance(&a, &b); }

// The direction in which the wall element runs at p (not unit length).
Vec2d wallDirectionAt(const PktElement* e, const Vec2d& p) {
  if (pktIsLine(e)) return {e->p1.x - e->p0.x, e->p1.y - e->p0.y};
  const Vec2d r = {p.x - e->p0.x, p.y - e->p0.y};
  return {-r.y * e->direction, r.x * e->direction};
}

// The length along the element from its start to p.
double lengthTo(const PktElement* e, const Vec2d& p) {
  const double along = pktAlongElement(e, &p);
  return pktIsArc(e) ? along * e->radius : along;
}

// The length along closed wall w from p on element i to q on element j,
// once around when q lies before p.
double wallLength(int w, int i, const Vec2d& p, int j, const Vec2d& q) {
  const PktElement* e = scene.walls[static_cast<std::size_t>(w)].elements.data();
  const std::vector<double>& starts = scene.wallStarts[static_cast<std::size_t>(w)];
  const double atP = starts[static_cast<std::size_t>(i)] + lengthTo(&e[i], p);
  const double atQ = starts[static_cast<std::size_t>(j)] + lengthTo(&e[j], q);
  if (atQ >= atP - pktTolerance) return atQ - atP;
  return starts.back() - atP + atQ;
}

// The lengths along each wall to the starts of its elements, the whole
// length last.
void measureWalls() {
  scene.wallStarts.clear();
  for (const PktHeldContour& wall : scene.walls) {
    std::vector<double> starts(1, 0.0);
    for (const PktElement& e : wall.elements)
      starts.push_back(starts.back() + pktElementLength(&e));
    scene.wallStarts.push_back(std::move(starts));
  }
}

// The point the given length along the wall from p on element i.
Vec2d restRegionsPointAtLength(const PktHeldContour& wall, int i, const Vec2d& p, double length) {
  const PktElement* e = wall.elements.data();
  const int n = wall.count();
  double left = length + lengthTo(&e[i], p);
  for (int step = 0, k = i; step <= n; ++step, k = (k + 1) % n) {
    const double l = pktElementLength(&e[k]);
    if (left <= l || step == n) {
      const double f = l > 0.0 ? std::min(left / l, 1.0) : 0.0;
      if (pktIsLine(&e[k])) {
        return {e[k].p0.x + f * (e[k].p1.x - e[k].p0.x), e[k].p0.y + f * (e[k].p1.y - e[k].p0.y)};
      }
      Vec2d out{};
      pktArcPointAt(&e[k], f, &out);
      return out;
    }
    left -= l;
  }
  return p;
}

// Appends the wall's elements from p on element i to q on element j (bound,
// tag 0); pieces shorter than the tolerance are left out.
void copyWallStretch(const PktHeldContour& wall, int i, const Vec2d& p, int j, const Vec2d& q,
                     std::vector<PktElement>* out) {
  const PktElement* e = wall.elements.data();
  const int n = wall.count();
  const auto piece = [&](int k, const Vec2d* from, const Vec2d* to) {
    PktElement c = e[k];
    if (from != nullptr) pktSetElementEnd(&c, from, 1);
    if (to != nullptr) pktSetElementEnd(&c, to, 2);
    c.tag = 0;
    if (pktElementLength(&c) >= pktTolerance) out->push_back(c);
  };
  if (i == j && lengthTo(&e[i], q) >= lengthTo(&e[i], p) - pktTolerance) {
    piece(i, &p, &q);
    return;
  }
  piece(i, &p, nullptr);
  for (int k = (i + 1) % n; k != j; k = (k + 1) % n) piece(k, nullptr, nullptr);
  piece(j, nullptr, &q);
}

// The middle of the stretch is free when no ring of the larger tool comes
// nearer to it than its reach.
bool wallStretchFree(const PktHeldContour& wall, const PktRestCorner& a, const PktRestCorner& b,
                     double x) {
  const double length = wallLength(a.wall, a.element, a.touch, b.element, b.touch);
  const Vec2d mid = restRegionsPointAtLength(wall, a.element, a.touch, length / 2.0);
  const double reach = x + pktRestAllowance + pktRestTolerance;
  for (const PktHeldContour& r : scene.rings) {
    if (pktPointRingDistance(&mid, r.elements.data(), r.count()) < reach) return false;
  }
  return true;
}

// The corner of the other side on cur's wall whose touch point comes first
// along the wall from cur's; -1 when none.
int nextCornerOnWall(const std::vector<PktRestCorner>& table, int cur, bool freeOnly, double x) {
  const PktRestCorner& c = table[static_cast<std::size_t>(cur)];
  int best = -1;
  double bestLength = 0.0;
  for (std::size_t k = 0; k < table.size(); ++k) {
    const PktRestCorner& t = table[k];
    if (static_cast<int>(k) == cur || t.wall != c.wall || t.side == c.side) continue;
    if (freeOnly && t.state != 0) continue;
    const double length = wallLength(c.wall, c.element, c.touch, t.element, t.touch);
    if (length < pktRestTolerance && distance(c.touch, t.touch) < kMatchApart * x) continue;
    if (best < 0 || length < bestLength) {
      best = static_cast<int>(k);
      bestLength = length;
    }
  }
  return best;
}

// The free corner at the point of corner k whose touch point lies farthest
// from k's; -1 when none.
int nextCornerAtPoint(const std::vector<PktRestCorner>& table, int k) {
  const PktRestCorner& c = table[static_cast<std::size_t>(k)];
  int best = -1;
  double bestDistance = -1.0;
  for (std::size_t i = 0; i < table.size(); ++i) {
    const PktRestCorner& t = table[i];
    if (t.state != 0 || distance(t.corner, c.corner) > pktRestTolerance) continue;
    const double d = distance(t.touch, c.touch);
    if (d > bestDistance) {
      best = static_cast<int>(i);
      bestDistance = d;
    }
  }
  return best;
}

PktElement toolArc(const Vec2d& centre, const Vec2d& from, double radius) {
  return pktArcElement(centre, from, from, radius, 1, kTagToolArc);
}

void resetTaken(std::vector<PktRestCorner>* table) {
  for (PktRestCorner& c : *table) {
    if (c.state == 2) c.state = 0;
  }
}

// Turns every tool arc so that its centre lies inside the region; false
// when an arc has no length (its circle touches the walls at one point).
bool orientToolArcs(std::vector<PktElement>* region) {
  const int n = static_cast<int>(region->size());
  for (PktElement& a : *region) {
    if (a.tag != kTagToolArc) continue;
    if (pktPointsEqual(&a.p1, &a.p2)) return false;
    if (pktWindingNumber(region->data(), n, &a.p0) == 0) a.direction = -a.direction;
  }
  return true;
}

int appendRegion(const std::vector<PktElement>& region) {
  const int n = static_cast<int>(region.size());
  PktContour h{};
  h.orientation = static_cast<uint8_t>(pktContourOrientation(region.data(), n) == 1);
  h.side = h.orientation;
  h.elementCount = n;
  h.parent = -1;
  h.allowance = pktRestAllowance;
  return pktListInsert(PktList::Rest, region.data(), &h, -1) == 1 ? 1 : -1;
}

}  // namespace

void pktRestReset() {
  restCircle = RestCircle{};
  pktRestTolerance = kPktRestTolerance;
  pktRestAllowance = 0.0;
  pktRestRunHappened = 0;
  scene = RestScene{};
}

int pktCollectCorners(const PktHeldContour& wall, int w, double x,
                      std::vector<PktRestCorner>* table) {
  const double reach = x + pktRestAllowance;
  const int m = wall.count();
  const bool closedWall = pktContourIsClosed(wall.elements.data(), m);
  std::vector<Vec2d> touches(static_cast<std::size_t>(m));
  std::vector<char> touching(static_cast<std::size_t>(m));
  std::vector<char> later(static_cast<std::size_t>(m));
  for (const PktHeldContour& ring : scene.rings) {
    const PktElement* r = ring.elements.data();
    const int n = ring.count();
    const int joints = pktContourIsClosed(r, n) ? n : n - 1;
    for (int k = 0; k < joints; ++k) {
      Vec2d mean{};
      if (!ringCorner(&r[k], &r[(k + 1) % n], &mean)) continue;
      const Vec2d c = pktEndOf(&r[k]);
      touchingElements(wall, c, reach, &touches, &touching);
      sameContact(wall, c, reach, closedWall, touching, &later);
      for (int e = 0; e < m; ++e) {
        const std::size_t at = static_cast<std::size_t>(e);
        if (touching[at] == 0 || later[at] != 0) continue;
        const PktElement* we = &wall.elements[at];
        const Vec2d touch = touches[at];
        bool known = false;
        for (const PktRestCorner& t : *table) {
          known = known || (distance(t.corner, c) <= pktRestTolerance &&
                            distance(t.touch, touch) <= kSameTouchFactor * pktRestTolerance);
        }
        if (known) continue;
        if (table->size() >= static_cast<std::size_t>(kPktMaxRestCorners)) return -1;
        // The side is taken along the wall's own direction: a ring that
        // runs against the wall there (read from a file of the other
        // orientation, or about an island it merged with) turns its mean
        // direction round.
        const Vec2d along = wallDirectionAt(we, touch);
        const double turn = mean.x * along.x + mean.y * along.y < 0.0 ? -1.0 : 1.0;
        const double dot = turn * (mean.x * (touch.x - c.x) + mean.y * (touch.y - c.y));
        table->push_back({0, dot < pktTolerance ? -1 : 1, w, c, e, touch});
      }
    }
  }
  return static_cast<int>(table->size());
}

int pktBuildRestRegion(std::vector<PktRestCorner>* table, double x) {
  std::vector<PktRestCorner>& t = *table;
  int start = -1;
  for (std::size_t k = 0; k < t.size() && start < 0; ++k) {
    if (t[k].side == -1 && t[k].state == 0) start = static_cast<int>(k);
  }
  if (start < 0) return 0;
  t[static_cast<std::size_t>(start)].state = 1;
  const double radius = x + pktRestAllowance;
  std::vector<PktElement> region;
  region.push_back(toolArc(t[static_cast<std::size_t>(start)].corner,
                           t[static_cast<std::size_t>(start)].touch, radius));
  int cur = start;
  // Each turn takes a free corner, so the walk ends within the table.
  for (std::size_t turn = 0; turn <= t.size(); ++turn) {
    const int match = nextCornerOnWall(t, cur, true, x);
    const int any = nextCornerOnWall(t, cur, false, x);
    const PktRestCorner& c = t[static_cast<std::size_t>(cur)];
    const PktHeldContour& wall = scene.walls[static_cast<std::size_t>(c.wall)];
    if (match < 0 || match != any ||
        (distance(c.touch, t[static_cast<std::size_t>(match)].touch) >= kCheckStretchApart * x &&
         !wallStretchFree(wall, c, t[static_cast<std::size_t>(match)], x))) {
      resetTaken(table);
      return 0;
    }
    PktRestCorner& m = t[static_cast<std::size_t>(match)];
    m.state = 2;
    const std::size_t stretchAt = region.size();
    copyWallStretch(wall, c.element, c.touch, m.element, m.touch, &region);
    // The arc before the stretch ends where the stretch starts.
    PktElement& arc = region[stretchAt - 1];
    arc.p2 = stretchAt < region.size() ? pktStartOf(&region[stretchAt]) : m.touch;
    if (distance(m.corner, t[static_cast<std::size_t>(start)].corner) <= pktRestTolerance) {
      region[0].p1 = pktEndOf(&region.back());
      const bool made = orientToolArcs(&region);
      resetTaken(table);
      if (!made) return 1;
      return appendRegion(region);
    }
    const int next = nextCornerAtPoint(t, match);
    if (next < 0) {
      resetTaken(table);
      return 1;
    }
    t[static_cast<std::size_t>(next)].state = 2;
    region.push_back(
        toolArc(t[static_cast<std::size_t>(next)].corner, pktEndOf(&region.back()), radius));
    cur = next;
  }
  resetTaken(table);
  return 1;
}

int pktFindRestRegions(double x) {
  if (x > 20.0) pktRestTolerance *= 2.0;
  scene.walls = holdAll(PktList::Main);
  scene.rings = holdAll(PktList::Span);
  measureWalls();
  const std::size_t allowanceOf = scene.walls.size() >= 2 ? 1 : 0;
  pktRestAllowance =
      scene.walls.size() > allowanceOf ? scene.walls[allowanceOf].header.allowance : 0.0;
  std::vector<PktRestCorner> table;
  try {
    table.reserve(static_cast<std::size_t>(kPktMaxRestCorners));
  } catch (const std::bad_alloc&) {
    return -1;
  }
  int result = 1;
  for (std::size_t w = pktStockActive == 2 ? 1 : 0; w < scene.walls.size() && result > 0; ++w) {
    if (pktStockActive == 1 && scene.walls[w].header.stock != 0) continue;
    if (pktCollectCorners(scene.walls[w], static_cast<int>(w), x, &table) < 0) result = -1;
  }
  while (result > 0) {
    const int built = pktBuildRestRegion(&table, x);
    if (built < 0) result = -1;
    if (built <= 0) break;
  }
  scene = RestScene{};
  return result;
}

void pktSetRestCircle(const PktElement* arc) {
  restCircle.set = 1;
  restCircle.arc = *arc;
}

double pktRestReach() {
  if (restCircle.set == 0) return 0.0;
  const KernelSettings& k = pktKernelSettings;
  double reach = restCircle.arc.radius;
  if (k.stepoverRatio < 0.5) reach -= (1.0 - 2.0 * k.stepoverRatio) * k.toolRadius;
  return reach;
}

int pktRestCircleTest(const PktElement* elements, int n) {
  if (restCircle.set == 0 || n <= 0) return 1;
  PktElement circle = restCircle.arc;
  circle.p1 = {circle.p0.x + circle.radius, circle.p0.y};
  circle.p2 = circle.p1;
  circle.direction = 1;
  if (pktCircleCrossesContour(&circle, elements, n) == 1) return 1;
  const Vec2d first = pktStartOf(&elements[0]);
  return distance(first, circle.p0) >= pktRestReach() ? 1 : 0;
}
