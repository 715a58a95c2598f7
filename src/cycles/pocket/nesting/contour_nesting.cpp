/*
 * Decides which input contour lies inside which by sampling element midpoints and start points
 * against every other contour, then gives each contour a level, direction and z range, container
 * before contained, through the recursive assign. Contours are then moved to GKT and reinserted
 * level by level, outer contours before islands at each level. The parent header field carries
 * each contour's original index through the reordering and is rewritten at the end as its
 * container's new position. The global pktOrientationReversed picks the tolerances and switches
 * near pairs to nesting by list order.
 */
#include "cycles/pocket/nesting/contour_nesting.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "cycles/pocket/contours/contour_store.h"
#include "cycles/pocket/contours/held_contour.h"
#include "cycles/pocket/elements/contour_distance.h"
#include "cycles/pocket/elements/element_corners.h"
#include "cycles/pocket/elements/element_geometry.h"
#include "cycles/pocket/elements/element_repair.h"
#include "cycles/pocket/offset/offset_state.h"
#include "cycles/pocket/run/run_state.h"
#include "geometry/lists/containment.h"

namespace {

// A contour is unassigned while its level is this.
constexpr int kUnassigned = 1000;
// Z values closer than this are one height.
constexpr double kContourNestingZTol = 0.00001;

using Held = PktHeldContour;

bool hold(PktList list, int position, Held* out) { return pktHoldContour(list, position, out); }

bool store(PktList list, const Held& c, int position) {
  return pktReplaceHeld(list, c, position) != 0;
}

// Full circles given as two arcs about one centre are tested as chords
// within tolerance t.
std::vector<PktElement> prepared(const Held& c, double t) {
  const auto& e = c.elements;
  if (c.count() != 2 || !pktIsArc(&e[0]) || !pktIsArc(&e[1]) ||
      !pktPointsEqual(&e[0].p0, &e[1].p0)) {
    return e;
  }
  std::vector<PktElement> out;
  for (const PktElement& a : e) {
    const Vec2d s = pktStartOf(&a);
    const Vec2d end = pktEndOf(&a);
    PktElement l{};
    l.type = kPktLine;
    l.tag = a.tag;
    // A tolerance above the radius keeps the whole arc as one chord.
    if (t > a.radius) {
      l.p0 = s;
      l.p1 = end;
      out.push_back(l);
      continue;
    }
    const double sweep = pktArcSweep(&a);
    // half is the half-angle of a chord whose sagitta r(1 - cos half) equals t. For example, r = 1
    // and t = 0.02 give half ≈ 0.2003, so a half-turn gets n = floor(3.1416 / 0.4006) = 7 inner
    // points and 8 chords of about 0.393 rad each.
    const double half = std::acos((a.radius - t) / a.radius);
    const int n = half > 0.0 ? static_cast<int>(std::floor(std::fabs(sweep / (2.0 * half)))) : 0;
    // Since n + 1 exceeds sweep / (2 half), each of the n + 1 equal steps spans at most 2 half, so
    // no chord strays more than t from the arc.
    const double step = sweep / (n + 1);
    const double a0 = std::atan2(s.y - a.p0.y, s.x - a.p0.x);
    Vec2d from = s;
    for (int k = 1; k <= n + 1; ++k) {
      // The last chord ends on the arc's stored end, not a recomputed point, so the chain closes
      // exactly.
      const Vec2d to = k == n + 1 ? end
                                  : Vec2d{a.p0.x + a.radius * std::cos(a0 + k * step),
                                          a.p0.y + a.radius * std::sin(a0 + k * step)};
      l.p0 = from;
      l.p1 = to;
      out.push_back(l);
      from = to;
    }
  }
  return out;
}

// kOn means every sampled point lies within the on-contour tolerance; kOff means some point is
// beyond it but none beyond far; kFar means a point beyond far ended the scan.
enum class Class { kOn, kOff, kFar };

// b is the main orientation (+1 or -1), keep spares main-running islands from reversal, counter is
// the last level issued, and groupNegated records a flipped group mark.
struct NestState {
  PktList list;
  int b;
  int keep;
  int counter;
  bool groupNegated;
  PktContainment* m;
};

int orientationOf(const Held& c) { return pktContourOrientation(c.elements.data(), c.count()); }

// Only a non-zero group mark is negated and flagged.
void reverse(Held* c, NestState* st) {
  pktReverseContour(c->elements.data(), c->count());
  if (c->header.groupMark != 0) {
    c->header.groupMark = static_cast<int16_t>(-c->header.groupMark);
    st->groupNegated = true;
  }
}

// Gives contour a its level, direction and z range, its container first.
bool assign(int a, NestState* st) {
  CountedArray view = st->m->view();
  // p is the direct container (negative for none), read from the matrix by the contour's current
  // position.
  const int p = pktNestDirectParent(&view, a);
  Held c;
  if (!hold(st->list, a, &c)) return false;
  if (p < 0) {
    // A contour already given a level is left as it is, whoever reached it first.
    if (c.header.level < kUnassigned) return true;
    if (orientationOf(c) != st->b) reverse(&c, st);
    c.header.level = static_cast<int16_t>(++st->counter);
    c.header.orientation = static_cast<uint8_t>(st->b == 1 ? 1 : 0);
    c.header.side = c.header.orientation;
    return store(st->list, c, a);
  }
  if (c.header.level < kUnassigned) return true;
  Held parent;
  if (!hold(st->list, p, &parent)) return false;
  if (parent.header.level >= kUnassigned) {
    // The parent is read again because assign stored its new level and z range in the list.
    if (!assign(p, st) || !hold(st->list, p, &parent)) return false;
  }
  const int parentOrientation = parent.header.orientation == 1 ? 1 : -1;
  // Below an outer contour the floor decides, below an island its top.
  const double z = parentOrientation == st->b ? parent.header.bottomZ : parent.header.topZ;
  const bool runsMain = orientationOf(c) == st->b;
  // Worked case: a parent outer contour with bottomZ -5 and a child whose topZ is 0 gives an
  // island at the parent's level with bottomZ -5. A child whose topZ is -8 instead runs the main
  // way, gets a new level, and has its top clipped to -5.
  if (c.header.topZ > z + kContourNestingZTol) {
    if (runsMain && st->keep == 0) reverse(&c, st);
    c.header.bottomZ = z;
    c.header.level = parent.header.level;
  } else {
    if (!runsMain) reverse(&c, st);
    c.header.topZ = z;
    c.header.level = static_cast<int16_t>(++st->counter);
  }
  // The orientation is read after any reversal; side always records the main orientation.
  c.header.orientation = static_cast<uint8_t>(orientationOf(c) == 1 ? 1 : 0);
  c.header.side = static_cast<uint8_t>(st->b == 1 ? 1 : 0);
  return store(st->list, c, a);
}

}  // namespace

bool pktContainmentMatrix(PktList list, double onContour, double far, PktContainment* out) {
  const int n = pktListCount(list);
  try {
    out->n = n;
    // Every cell starts undecided; only proven pairs are set below.
    out->cells.assign(static_cast<std::size_t>(n) * static_cast<std::size_t>(n), 0);
    std::vector<std::vector<PktElement>> contours(static_cast<std::size_t>(n));
    std::vector<int> groups(static_cast<std::size_t>(n), 0);
    for (int i = 0; i < n; ++i) {
      Held c;
      hold(list, i, &c);
      contours[static_cast<std::size_t>(i)] = prepared(c, onContour);
      groups[static_cast<std::size_t>(i)] = c.header.groupMark;
    }
    auto cell = [out, n](int i, int j) -> int& {
      return out->cells[static_cast<std::size_t>(i * n + j)];
    };
    for (int i = 0; i < n; ++i) {
      const auto& ci = contours[static_cast<std::size_t>(i)];
      for (int j = 0; j < n; ++j) {
        if (j == i) continue;
        const auto& cj = contours[static_cast<std::size_t>(j)];
        const int nj = static_cast<int>(cj.size());
        // Each element contributes its midpoint and then its start point; the farthest point
        // beyond the on-contour tolerance becomes the winding test point.
        Class cls = Class::kOn;
        Vec2d test{};
        double farthest = -1.0;
        for (const PktElement& e : ci) {
          Vec2d pts[2];
          pktElementPoint(&e, &pts[0], kPktMid);
          pktElementPoint(&e, &pts[1], kPktStart);
          bool stop = false;
          for (const Vec2d& pt : pts) {
            const double d = pktPointRingDistance(&pt, cj.data(), nj);
            if (d > far) {
              cls = Class::kFar;
              test = pt;
              stop = true;
              break;
            }
            if (d > onContour) {
              cls = Class::kOff;
              if (d > farthest) {
                farthest = d;
                test = pt;
              }
            }
          }
          if (stop) break;
        }
        // When j < i, cell (i, j) takes the opposite of what (j, i) holds: -1 when (j, i) is 1,
        // otherwise 1. When j > i, a contour j with a non-zero group mark counts as the container
        // of i.
        if (pktOrientationReversed != 0 && cls != Class::kFar) {
          // Direct sequencing nests near contours by their order.
          if (j < i) {
            cell(i, j) = cell(j, i) == 1 ? -1 : 1;
          } else if (groups[static_cast<std::size_t>(j)] != 0) {
            cell(i, j) = 1;
            cell(j, i) = -1;
          } else {
            cell(i, j) = -1;
            cell(j, i) = 1;
          }
          continue;
        }
        if (cls == Class::kOn) {
          // Inner j passes can decide (i, j) earlier, so a coincident pair fails only if it is
          // still 0.
          if (cell(i, j) == 0) return false;  // the two coincide
          continue;
        }
        // The test point lies off contour j, so the winding number is well defined there; a
        // non-zero value puts i inside j.
        if (pktWindingNumber(cj.data(), nj, &test) != 0) {
          cell(i, j) = 1;
          cell(j, i) = -1;
        }
      }
    }
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

int pktNestContours(PktList list, int b, int keep, int* outFlag) {
  // The tolerances follow the current sequencing, for every nesting anew.
  const bool direct = pktOrientationReversed != 0;
  const double onContour = direct ? kPktNestOnContourDirect : kPktNestOnContour;
  const double far = direct ? kPktNestFarDirect : kPktNestFar;
  if (outFlag != nullptr) *outFlag = 0;
  PktContainment m;
  if (!pktContainmentMatrix(list, onContour, far, &m)) return -1;
  const int n = m.n;
  if (n == 0) return 0;
  for (int i = 0; i < n; ++i) {
    PktContour h{};
    pktListGetHeader(list, &h, i);
    // The parent field holds the original index until the reordering is done.
    h.level = kUnassigned;
    h.parent = static_cast<int16_t>(i);
    pktListSetHeader(list, &h, i);
  }
  NestState st{list, b, keep, 0, false, &m};
  for (int i = 0; i < n; ++i) {
    if (!assign(i, &st)) return -1;
  }
  if (pktListOpen(PktList::Gkt) == 0) return -1;
  for (int i = 0; i < n; ++i) {
    Held c;
    // Position 0 is taken every time because each copied contour is removed right after.
    hold(list, 0, &c);
    PktContour h = c.header;
    h.elementCount = c.count();
    if (pktListInsert(PktList::Gkt, c.elements.data(), &h, -1) == 0) return -1;
    pktListRemove(list, 0);
  }
  // Level numbers run from 1 to st.counter; pass 0 inserts outer contours (orientation equal to
  // side), pass 1 inserts islands.
  for (int e = 1; e <= st.counter; ++e) {
    for (int pass = 0; pass < 2; ++pass) {
      for (int g = 0; g < pktListCount(PktList::Gkt); ++g) {
        PktContour h{};
        pktListGetHeader(PktList::Gkt, &h, g);
        const bool outer = h.orientation == h.side;
        if (h.level != e || outer != (pass == 0)) continue;
        if (pktListInsert(list, h.elements, &h, -1) == 0) return -1;
      }
    }
  }
  pktListClear(PktList::Gkt);
  // The parent fields still hold the positions from before the reordering.
  const int placed = pktListCount(list);
  std::vector<int> newPosition(static_cast<std::size_t>(n), -1);
  for (int i = 0; i < placed; ++i) {
    PktContour h{};
    pktListGetHeader(list, &h, i);
    // newPosition maps an original index to its place in the reordered list.
    if (h.parent >= 0 && h.parent < n) newPosition[static_cast<std::size_t>(h.parent)] = i;
  }
  CountedArray view = m.view();
  std::vector<int> parents(static_cast<std::size_t>(placed), -1);
  for (int i = 0; i < placed; ++i) {
    PktContour h{};
    pktListGetHeader(list, &h, i);
    // The matrix is indexed by original positions, so the container is found by the old index and
    // then mapped to its new position.
    const int container = pktNestDirectParent(&view, h.parent);
    parents[static_cast<std::size_t>(i)] =
        container >= 0 ? newPosition[static_cast<std::size_t>(container)] : -1;
  }
  for (int i = 0; i < placed; ++i) {
    PktContour h{};
    pktListGetHeader(list, &h, i);
    h.parent = static_cast<int16_t>(parents[static_cast<std::size_t>(i)]);
    pktListSetHeader(list, &h, i);
  }
  if (outFlag != nullptr && direct && st.groupNegated) *outFlag = 1;
  return st.counter;
}

int pktHasNegativeGroup(PktList list) {
  for (int i = 0; i < pktListCount(list); ++i) {
    PktContour h{};
    pktListGetHeader(list, &h, i);
    if (h.groupMark < 0) return 1;
  }
  return 0;
}

int pktOrderByDistance(PktList list) {
  const int n = pktListCount(list);
  if (n <= 2) return 0;
  Held reference;
  // Contour 1 is the reference and keeps distance 0. With the descending stable sort it ends up
  // behind every contour with a larger distance.
  hold(list, 1, &reference);
  struct Entry {
    double distance;
    Held contour;
  };
  std::vector<Entry> entries;
  for (int i = 1; i < n; ++i) {
    Entry e{0.0, {}};
    hold(list, i, &e.contour);
    if (i != 1) {
      e.distance = pktRingMinDistance(e.contour.elements.data(), e.contour.count(),
                                      reference.elements.data(), reference.count());
    }
    entries.push_back(std::move(e));
  }
  std::stable_sort(entries.begin(), entries.end(),
                   [](const Entry& a, const Entry& b) { return a.distance > b.distance; });
  // Position 0 is never written, and positions 1 to n - 1 receive the sorted contours.
  for (int i = 1; i < n; ++i) store(list, entries[static_cast<std::size_t>(i - 1)].contour, i);
  return 1;
}
