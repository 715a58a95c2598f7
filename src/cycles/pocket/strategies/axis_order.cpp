/*
 * Turns the clipped lanes of the axis-parallel strategy into rings of the ring pool, in cutting
 * order. pktOrderLanes drives it. pktOrientLanes first fixes one direction and the row numbering.
 * Each sweep then picks at most one unused lane per row, alternates its direction and joins it to
 * the previous lane along their shared MAIN contour through pktLaneConnection. A lane ending at an
 * island is shortened at the GKT offset, so that pktIslandRings can cut that island's rings and
 * take its GKT and INSEL contours out of their lists; pktRemainingIslandRings covers islands no
 * lane ended on, and runs after this.
 */
#include "cycles/pocket/strategies/axis_order.h"

#include <algorithm>
#include <new>

#include "cycles/pocket/contours/contour_store.h"
#include "cycles/pocket/elements/contour_crossings.h"
#include "cycles/pocket/elements/contour_distance.h"
#include "cycles/pocket/elements/element_geometry.h"
#include "cycles/pocket/elements/element_intersect.h"
#include "cycles/pocket/elements/element_repair.h"
#include "cycles/pocket/rings/element_runs.h"
#include "cycles/pocket/rings/ring_pool.h"
#include "cycles/pocket/run/kernel_errors.h"
#include "cycles/pocket/run/kernel_settings.h"

namespace {

// The distance from a lane to leftovers when the previous row left none.
constexpr double kNoLeftover = 100000.0;

// Reports the no-memory kernel code, so that callers can return its -1 directly.
int axisOrderFail() {
  pktKernelError(kPktCodeNoMemory);
  return -1;
}

// An element with a negative tag counts as open; any other tag counts as a wall.
bool axisOrderIsOpen(const PktElement& e) { return e.tag < 0; }

// The first contour of the list with the level id; -1 when none.
int findByLevel(PktList list, int level) {
  // A linear scan; a header that cannot be read is skipped rather than ending the search.
  for (int i = 0; i < pktListCount(list); ++i) {
    PktContour h;
    if (pktListGetHeader(list, &h, i) >= 0 && h.level == level) return i;
  }
  return -1;
}

// The element e from point a to point b (both on it).
PktElement between(const PktElement& e, const Vec2d& a, const Vec2d& b) {
  // Type and tag stay those of e; only the two ends are set, through pktSetElementEnd.
  PktElement c = e;
  pktSetElementEnd(&c, &a, kPktStart);
  pktSetElementEnd(&c, &b, kPktEnd);
  return c;
}

double lengthOf(const std::vector<PktElement>& piece) {
  return pktContourLength(piece.data(), static_cast<int>(piece.size()));
}

PktElement lineBetween(const Vec2d& a, const Vec2d& b) { return pktLineElement(a, b, 0); }

}  // namespace

double pktLaneOpenLength(const std::vector<PktHeldContour>& main, int c, const PktCrossing& x) {
  if (c < 0 || c >= static_cast<int>(main.size())) return 0.0;
  const std::vector<PktElement>& K = main[static_cast<std::size_t>(c)].elements;
  const int n = static_cast<int>(K.size());
  // The crossing's element number is 1-based, hence the -1.
  const int i = x.second - 1;
  if (i < 0 || i >= n || !axisOrderIsOpen(K[static_cast<std::size_t>(i)])) return 0.0;
  const Vec2d at{x.x, x.y};
  double after = 0.0;
  const double before = pktElementLengthSplit(&K[static_cast<std::size_t>(i)], &at, &after);
  // Each walk stops at the first wall element or on coming back to element i, so on an all-open
  // contour each direction counts every other element once. Example: the crossing splits an open
  // element of length 10 into 3 before and 7 after; after it come an open element of length 5 and
  // then a wall, and before it is a wall. Forward is 12, backward is 3, and the result is 3.
  double forward = after;
  for (int k = (i + 1) % n; k != i && axisOrderIsOpen(K[static_cast<std::size_t>(k)]);
       k = (k + 1) % n) {
    forward += pktElementLength(&K[static_cast<std::size_t>(k)]);
  }
  double backward = before;
  for (int k = (i + n - 1) % n; k != i && axisOrderIsOpen(K[static_cast<std::size_t>(k)]);
       k = (k + n - 1) % n) {
    backward += pktElementLength(&K[static_cast<std::size_t>(k)]);
  }
  return std::min(forward, backward);
}

void pktOrientLanes(PktLaneTable* table, const std::vector<PktHeldContour>& main) {
  if (table->count == 0) return;
  const auto openAt = [&](const PktLane& l, bool start) {
    return start ? pktLaneOpenLength(main, l.startContour, l.startCrossing)
                 : pktLaneOpenLength(main, l.endContour, l.endCrossing);
  };
  const PktLane& first = table->lanes.front();
  const PktLane& last = table->lanes[static_cast<std::size_t>(table->count - 1)];
  const bool turnFirst = openAt(first, false) > openAt(first, true);
  const bool turnLast = openAt(last, false) > openAt(last, true);
  // firstStart and lastStart are the open lengths where each lane will start after its turn: the
  // larger of its two, or the start's on a tie.
  const double firstStart = openAt(first, !turnFirst);
  const double lastStart = openAt(last, !turnLast);
  bool turn = turnFirst;
  if (lastStart > firstStart) {
    for (int i = 0; i < table->count; ++i) {
      PktLane& l = table->lanes[static_cast<std::size_t>(i)];
      // Mirroring keeps the row bounds: with rows 1..5, row 1 becomes 5 and row 2 becomes 4. The
      // sweep in pktOrderLanes, which begins at lowRow, then begins at the last lane.
      l.row = table->highRow + table->lowRow - l.row;
    }
    turn = turnLast;
  }
  if (!turn) return;
  for (int i = 0; i < table->count; ++i) pktLaneReverse(&table->lanes[static_cast<std::size_t>(i)]);
}

void pktLaneConnection(const PktElement* K, int n, const PktCrossing& from, const PktCrossing& to,
                       double limit, std::vector<PktElement>* out) {
  // Cleared first, so that any failure leaves no connection.
  out->clear();
  std::vector<PktElement> there;
  std::vector<PktElement> back;
  if (pktPieceBetween(n, &there, K, from, to, true) <= 0 ||
      pktPieceBetween(n, &back, K, to, from, true) <= 0) {
    return;
  }
  // back runs from to to from, so it is reversed to start at from, like there.
  pktReverseContour(back.data(), static_cast<int>(back.size()));
  const double lThere = lengthOf(there);
  const double lBack = lengthOf(back);
  if (lThere > limit && lBack > limit) return;
  *out = lThere < lBack ? std::move(there) : std::move(back);
}

std::vector<PktElement> pktRotateAtNearest(const std::vector<PktElement>& contour, const Vec2d& p) {
  const int n = static_cast<int>(contour.size());
  Vec2d at{};
  int k = -1;
  pktNearestElement(contour.data(), n, &p, &at, &k);
  // Without a nearest element the contour comes back unrotated.
  if (k < 0) return contour;
  const PktElement& e = contour[static_cast<std::size_t>(k)];
  const Vec2d s = pktStartOf(&e);
  const Vec2d t = pktEndOf(&e);
  std::vector<PktElement> out;
  out.reserve(contour.size() + 1);
  if (pktPointsEqual(&at, &s) || pktPointsEqual(&at, &t)) {
    // At a corner: start with the element that leaves it.
    const int first = pktPointsEqual(&at, &s) ? k : (k + 1) % n;
    for (int i = 0; i < n; ++i) out.push_back(contour[static_cast<std::size_t>((first + i) % n)]);
    return out;
  }
  // Between corners the element is split at at, giving n + 1 elements: first the piece from at to
  // its end, last the piece from its start to at, so the ring closes at at.
  out.push_back(between(e, at, t));
  for (int i = 1; i < n; ++i) out.push_back(contour[static_cast<std::size_t>((k + i) % n)]);
  out.push_back(between(e, s, at));
  return out;
}

int pktAddLaneRing(const std::vector<PktElement>& elements, const PktContour& header) {
  const int n = static_cast<int>(elements.size());
  // The whole vector is one run, from its first to its last element.
  return pktRingFromRun(0, n - 1, elements.data(), n, &header);
}

int pktClipAtIslandOffset(PktElement* line, int v) {
  // Without an INSEL contour of level v, including after pktIslandRings took it out, the line is
  // left whole.
  if (v < 0 || findByLevel(PktList::Insel, v) < 0) return 0;
  const int g = findByLevel(PktList::Gkt, v);
  PktHeldContour gkt;
  if (g < 0 || !pktHoldContour(PktList::Gkt, g, &gkt)) return 0;
  std::vector<PktCrossing> cs;
  try {
    // Room for twice the GKT elements plus two crossings.
    cs.resize(static_cast<std::size_t>(2 * gkt.count() + 2));
  } catch (const std::bad_alloc&) {
    return axisOrderFail();
  }
  const int m = pktFindCrossings(line, 1, gkt.elements.data(), gkt.count(), cs.data(),
                                 static_cast<int>(cs.size()));
  if (m < 0) return axisOrderFail();
  if (m == 0) return 0;
  // The crossings come sorted along the line: the last lies nearest its end.
  const Vec2d at{cs[static_cast<std::size_t>(m - 1)].x, cs[static_cast<std::size_t>(m - 1)].y};
  pktSetElementEnd(line, &at, kPktEnd);
  return 1;
}

int pktIslandRings(const PktLane& lane, const Vec2d& p, const PktContour& header) {
  // The lane's end contour position serves as the level id, which pktAxisParallel makes equal to
  // the MAIN position.
  const int v = lane.endContour;
  bool gktCut = false;
  Vec2d q = p;
  const auto addLine = [&](const Vec2d& a, const Vec2d& b) {
    if (pktPointDistance(&a, &b) <= pktTolerance) return 1;
    return pktAddLaneRing({lineBetween(a, b)}, header) < 0 ? -1 : 1;
  };
  // The contour leaves its list even when it yields no ring, and then 0 is returned. The tool
  // reaches the ring's start by a line from near, which addLine skips when it is within the
  // tolerance.
  const auto ringFrom = [&](PktList list, int position, const Vec2d& near, Vec2d* start) {
    PktHeldContour c;
    if (!pktHoldContour(list, position, &c)) return 0;
    const std::vector<PktElement> ring = pktRotateAtNearest(c.elements, near);
    pktListRemove(list, position);
    if (ring.empty()) return 0;
    *start = pktStartOf(&ring.front());
    if (addLine(near, *start) < 0 || pktAddLaneRing(ring, header) < 0) return -1;
    return 1;
  };
  const int g = findByLevel(PktList::Gkt, v);
  if (g >= 0) {
    // q becomes the GKT ring's start, which is also its end, so the INSEL ring is entered from
    // there.
    const int r = ringFrom(PktList::Gkt, g, p, &q);
    if (r < 0) return -1;
    gktCut = r > 0;
  }
  const int s = findByLevel(PktList::Insel, v);
  if (s >= 0) {
    Vec2d start{};
    if (ringFrom(PktList::Insel, s, q, &start) < 0) return -1;
  }
  // The closing line goes to lane.end, the unshortened end on the MAIN contour, which is where the
  // connection to the next lane begins.
  if (gktCut && addLine(q, lane.end) < 0) return -1;
  return 1;
}

int pktRemainingIslandRings(const PktContour& header) {
  for (int g = 0; g < pktListCount(PktList::Gkt); ++g) {
    PktContour h{};
    // Level 0 is skipped; only a GKT contour of level 1 or more that has an INSEL contour of the
    // same level is cut here.
    if (pktListGetHeader(PktList::Gkt, &h, g) < 0 || h.level < 1) continue;
    const int v = h.level;
    const int s = findByLevel(PktList::Insel, v);
    PktHeldContour gkt;
    PktHeldContour insel;
    if (s < 0 || !pktHoldContour(PktList::Gkt, g, &gkt) ||
        !pktHoldContour(PktList::Insel, s, &insel))
      continue;
    if (gkt.elements.empty() || insel.elements.empty()) continue;
    // From where the tool stands; the pool plunges anew at the ring.
    Vec2d at = pktStartOf(&gkt.elements.front());
    // The tool stands at the end of the newest ring in the pool that has elements; the search runs
    // from the last ring down.
    for (int r = pktRingCount() - 1; r >= 0; --r) {
      const PktElement* e = pktRingElements(r);
      if (e == nullptr || pktRingNode(r)->elementCount <= 0) continue;
      at = pktEndOf(&e[pktRingNode(r)->elementCount - 1]);
      break;
    }
    const std::vector<PktElement> outer = pktRotateAtNearest(gkt.elements, at);
    const Vec2d q = pktStartOf(&outer.front());
    const std::vector<PktElement> inner = pktRotateAtNearest(insel.elements, q);
    const Vec2d t = pktStartOf(&inner.front());
    pktListRemove(PktList::Gkt, g);
    pktListRemove(PktList::Insel, s);
    // Both lists shrank by one, so g steps back to read the next GKT contour at the same position.
    --g;
    if (pktAddLaneRing(outer, header) < 0) return -1;
    if (pktPointDistance(&q, &t) > pktTolerance &&
        pktAddLaneRing({lineBetween(q, t)}, header) < 0) {
      return -1;
    }
    if (pktAddLaneRing(inner, header) < 0) return -1;
  }
  return 1;
}

int pktOrderLanes(PktLaneTable* table, const std::vector<PktHeldContour>& main, double limit,
                  const PktContour& header) {
  pktOrientLanes(table, main);
  std::vector<PktLane>& lanes = table->lanes;
  int left = table->count;
  std::vector<int> candidates;
  std::vector<int> leftovers;
  std::vector<PktElement> way;
  // Each sweep cuts at least its first lane: with no previous lane c is 0, and e, a distance, is
  // never below 0. So left falls on every pass and the loop ends.
  while (left > 0) {
    int prev = -1;
    int turn = -1;  // unset until the sweep's first lane
    leftovers.clear();
    for (int row = table->lowRow; row <= table->highRow; ++row) {
      candidates.clear();
      for (int i = 0; i < table->count; ++i) {
        const PktLane& l = lanes[static_cast<std::size_t>(i)];
        if (l.row == row && l.used == 0) candidates.push_back(i);
      }
      if (candidates.empty()) continue;
      int chosen = candidates.front();
      if (prev >= 0) {
        const Vec2d end = lanes[static_cast<std::size_t>(prev)].end;
        double best = 0.0;
        for (std::size_t k = 0; k < candidates.size(); ++k) {
          const PktElement line = pktLaneLine(lanes[static_cast<std::size_t>(candidates[k])]);
          const double d = pktPointElementDistance(&end, &line, nullptr);
          // Distance runs from the previous lane's end to the whole candidate line; on a tie the
          // earlier candidate is kept.
          if (k == 0 || d < best) {
            best = d;
            chosen = candidates[k];
          }
        }
      }
      PktLane& lane = lanes[static_cast<std::size_t>(chosen)];
      const PktElement chosenLine = pktLaneLine(lane);
      double c = 0.0;
      if (prev >= 0) {
        const PktElement prevLine = pktLaneLine(lanes[static_cast<std::size_t>(prev)]);
        c = pktElementDistance(&prevLine, &chosenLine, nullptr, nullptr);
      }
      double e = kNoLeftover;
      for (const int o : leftovers) {
        const PktElement other = pktLaneLine(lanes[static_cast<std::size_t>(o)]);
        e = std::min(e, pktElementDistance(&chosenLine, &other, nullptr, nullptr));
      }
      // Example: the last lane is 5 away, so c = 5, and a leftover of the previous row is 4 away;
      // 4 < 6 ends the sweep. The next sweep starts over from lowRow with the unused lanes.
      // Leftovers carry over rows that have no candidates.
      if (e < kPktLeftoverFactor * c) break;
      // Consecutive lanes run in opposite directions.
      if (turn < 0) {
        // The sweep's first lane is turned to start at its more open end. From then on turn flips
        // with each lane, and because pktOrientLanes gave all lanes one direction, every second
        // lane is reversed.
        turn = pktLaneOpenLength(main, lane.endContour, lane.endCrossing) >
                       pktLaneOpenLength(main, lane.startContour, lane.startCrossing)
                   ? 1
                   : 0;
        if (turn == 1) pktLaneReverse(&lane);
      } else if (turn == 1) {
        pktLaneReverse(&lane);
      }
      turn = 1 - turn;
      if (prev >= 0) {
        const PktLane& p = lanes[static_cast<std::size_t>(prev)];
        const int k = p.endContour;
        // A connection is made only when the previous lane ends and this one starts on the same
        // MAIN contour.
        if (k >= 0 && k == lane.startContour && k < static_cast<int>(main.size())) {
          const std::vector<PktElement>& K = main[static_cast<std::size_t>(k)].elements;
          pktLaneConnection(K.data(), static_cast<int>(K.size()), p.endCrossing, lane.startCrossing,
                            limit, &way);
          if (!way.empty() && pktAddLaneRing(way, header) < 0) return axisOrderFail();
        }
      }
      PktElement line = pktLaneLine(lane);
      // A cut of 1 means the line now ends on the island's GKT offset, where pktIslandRings takes
      // over; a -1 has already been reported.
      const int cut = pktClipAtIslandOffset(&line, lane.endContour);
      if (cut < 0) return -1;
      if (pktAddLaneRing({line}, header) < 0) return axisOrderFail();
      if (cut == 1 && pktIslandRings(lane, pktEndOf(&line), header) < 0) return axisOrderFail();
      lane.used = 1;
      --left;
      leftovers.clear();
      for (const int o : candidates) {
        if (o != chosen) leftovers.push_back(o);
      }
      prev = chosen;
    }
  }
  // Every lane is now a ring, so the table is emptied; its row bounds are left as they are.
  table->count = 0;
  table->lanes.clear();
  return 1;
}
