#include "cycles/pocket/rings/island_subtract.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "cycles/pocket/contours/contour_store.h"
#include "cycles/pocket/elements/contour_distance.h"
#include "cycles/pocket/elements/element_corners.h"
#include "cycles/pocket/elements/element_geometry.h"
#include "cycles/pocket/offset/contour_clean.h"
#include "cycles/pocket/offset/loop_trace.h"
#include "cycles/pocket/offset/offset_state.h"
#include "cycles/pocket/rings/ring_lists.h"
#include "cycles/pocket/rings/ring_pool.h"
#include "cycles/pocket/run/kernel_errors.h"
#include "cycles/pocket/run/kernel_settings.h"
#include "cycles/pocket/run/run_state.h"

namespace {

// Retries of one subtraction pass that move a failing island slightly.
constexpr int kMaxIslandRetries = 10;
// How far a retry moves the island: inwards a little, or outwards with the
// pocket-contour rule.
constexpr double kRetryShift = -0.0006;
constexpr double kRetryShiftPocketContour = 0.01;
// Crossings this near an earlier valid one are dropped under the pocket
// contour rule (times the tolerance).
constexpr double kCloseCrossingFactor = 10.0;

// The island rows, indexed by group id: the level ids of the islands already
// subtracted from the contours of that group.
std::vector<std::vector<int>> islandRows;

bool flagsEqual(const PktContour& h) { return h.orientation == h.side; }

struct TraceContours {
  const PktElement* a;
  int nA;
  const PktElement* b;
  int nB;
  // Indexes of A and B, built when a loop first asks for distances.
  PktRingIndex indexA;
  PktRingIndex indexB;
  bool indexed = false;

  TraceContours(const PktElement* ea, int na, const PktElement* eb, int nb)
      : a(ea), nA(na), b(eb), nB(nb) {}
  // The distances of p from A and from B.
  void distances(const Vec2d& p, double* dA, double* dB) {
    *dA = distanceTo(true, p);
    *dB = distanceTo(false, p);
  }
  // The distance of p from A (toA) or from B.
  double distanceTo(bool toA, const Vec2d& p) { return indexOf(toA).distance(&p); }
  PktRingIndex& indexOf(bool ofA) {
    if (!indexed) {
      indexA.build(a, nA);
      indexB.build(b, nB);
      indexed = true;
    }
    return ofA ? indexA : indexB;
  }
};

// Position keys of the crossings along B: element and place along it.
struct BKey {
  int element;
  double along;
};

double alongOf(const PktElement* e, const PktCrossing& c) {
  const Vec2d p{c.x, c.y};
  return pktAlongElement(e, &p);
}

bool keyLess(const BKey& x, const BKey& y) {
  return x.element < y.element || (x.element == y.element && x.along < y.along - 1e-12);
}

// Whether the loop's place fits the kinds of A and B (see the header).
bool loopAccepted(const std::vector<PktElement>& loop, TraceContours& t, const PktContour& ha,
                  const PktContour& hb) {
  const int n = static_cast<int>(loop.size());
  if (n == 0) return false;
  const bool aEq = flagsEqual(ha);
  const bool bEq = flagsEqual(hb);
  if (aEq == bEq) {
    Vec2d mid{};
    pktElementPoint(&loop[0], &mid, kPktMid);
    double dA = 0.0, dB = 0.0;
    t.distances(mid, &dA, &dB);
    const bool inside =
        dA >= dB ? pktWindingNumber(t.a, t.nA, &mid) != 0 : pktWindingNumber(t.b, t.nB, &mid) != 0;
    return aEq ? inside : !inside;
  }
  // The loop's stretch that lies relatively nearest to the contour of the
  // other kind must lie inside the contour of this kind.
  const bool nearA = !aEq;  // A an island: look at the stretch along A, test B
  // The stretch is found by the element mid point with the greatest margin,
  // the distance from the far contour less that from the near one (the
  // first along the loop of equal ones).  A margin is at most its far
  // distance: those are measured first, and the near distance only of mid
  // points, farthest first, whose far distance can still reach the best.
  // A mid point whose distance from some element of the far contour is no
  // more than its gap to the near contour's box has a margin of 0 at most
  // and is left out.  Along a stretch of the far contour the element after
  // the one nearest to the mid point before mostly shows it.
  PktRingIndex& farIndex = t.indexOf(!nearA);
  PktRingIndex& nearIndex = t.indexOf(nearA);
  const PktElement* farElements = nearA ? t.b : t.a;
  const int nFar = nearA ? t.nB : t.nA;
  int hint = -1;
  auto outOfTheRunning = [&](const Vec2d& mid) {
    if (hint < 0) return false;
    const double gap = nearIndex.gapFrom(&mid);
    for (const int step : {1, 0}) {
      const int h = (hint + step) % nFar;
      if (pktPointElementDistance(&mid, &farElements[h], nullptr) <= gap) {
        hint = h;
        return true;
      }
    }
    return false;
  };
  std::vector<Vec2d> mids(static_cast<std::size_t>(n));
  std::vector<std::pair<double, int>> byFar;
  byFar.reserve(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    Vec2d& mid = mids[static_cast<std::size_t>(i)];
    pktElementPoint(&loop[static_cast<std::size_t>(i)], &mid, kPktMid);
    if (outOfTheRunning(mid)) continue;
    Vec2d on{};
    byFar.emplace_back(farIndex.nearest(&mid, &on, &hint), i);
  }
  // Farthest first (a distance that is not a number last), then in loop
  // order.
  std::sort(byFar.begin(), byFar.end(), [](const auto& x, const auto& y) {
    if (std::isnan(x.first) || std::isnan(y.first)) {
      return !std::isnan(x.first) || (std::isnan(y.first) && x.second < y.second);
    }
    return x.first > y.first || (x.first == y.first && x.second < y.second);
  });
  double best = 0.0;
  bool found = false;
  int bestAt = -1;
  for (const auto& [far, i] : byFar) {
    if (!(far > 0.0) || (found && far < best)) break;
    const double margin = far - t.distanceTo(nearA, mids[static_cast<std::size_t>(i)]);
    if (margin > 0.0 && (!found || margin > best || (margin == best && i < bestAt))) {
      best = margin;
      bestAt = i;
      found = true;
    }
  }
  if (!found) return true;
  const Vec2d bestMid = mids[static_cast<std::size_t>(bestAt)];
  return nearA ? pktWindingNumber(t.b, t.nB, &bestMid) != 0
               : pktWindingNumber(t.a, t.nA, &bestMid) != 0;
}

}  // namespace

void pktCopyStretch(const PktElement* c, int n, int i, const Vec2d& p, int j, const Vec2d& q,
                    bool qAfterP, std::vector<PktElement>* out) {
  auto piece = [out](const PktElement& src, const Vec2d* from, const Vec2d* to) {
    PktElement e = src;
    if (from != nullptr) pktSetElementEnd(&e, from, kPktStart);
    if (to != nullptr) pktSetElementEnd(&e, to, kPktEnd);
    const Vec2d s = pktStartOf(&e);
    const Vec2d t = pktEndOf(&e);
    if (pktPointsEqual(&s, &t) && (from != nullptr || to != nullptr)) return;
    out->push_back(e);
  };
  if (i == j && qAfterP) {
    piece(c[i], &p, &q);
    return;
  }
  piece(c[i], &p, nullptr);
  for (int k = (i + 1) % n; k != j; k = (k + 1) % n) piece(c[k], nullptr, nullptr);
  piece(c[j], nullptr, &q);
}

int pktSubtractTrace(std::vector<PktElement>* aElements, const PktContour& ha, const PktElement* b,
                     int nB, const PktContour& hb, PktCrossing* p, int m, PktTracedLoops* out) {
  std::vector<PktElement>& av = *aElements;
  const int nA = static_cast<int>(av.size());
  out->elements.clear();
  out->starts.clear();
  out->counts.clear();
  if (m < 2 || nA == 0 || nB == 0) return 0;
  // A starts at its first crossing's element when the front record is a
  // crossing itself.
  if (p[0].second != 0 && p[1].first > 1) {
    const int k = p[1].first - 1;
    std::rotate(av.begin(), av.begin() + k, av.end());
    for (int c = 1; c < m; ++c) p[c].first -= k;
    const Vec2d s = pktStartOf(&av[0]);
    p[0].x = s.x;
    p[0].y = s.y;
    p[0].first = 1;
    p[0].param = 0.0;
  }
  TraceContours t(av.data(), nA, b, nB);
  const bool pocketContour = pktSwitches.pocketContour != 0;
  std::vector<BKey> keys(static_cast<std::size_t>(m), BKey{0, 0.0});
  for (int c = 0; c < m; ++c) {
    if (p[c].second >= 1 && p[c].second <= nB) {
      keys[static_cast<std::size_t>(c)] = {p[c].second, alongOf(&b[p[c].second - 1], p[c])};
    }
  }
  auto pointOf = [p](int c) { return Vec2d{p[c].x, p[c].y}; };
  auto usable = [p](int c, int start) { return c == start || p[c].state == kPktCrossingForward; };
  // The next crossing along A after crossing c: the records are sorted along
  // A; the front record is passed through unless the trace started there.
  auto nextAlongA = [&](int c, int start) {
    for (int step = 1; step <= m; ++step) {
      const int d = (c + step) % m;
      if (d == 0 && start != 0) continue;
      if (d != c && usable(d, start)) return d;
    }
    return -1;
  };
  auto nextAlongB = [&](int c, int start) {
    const BKey& kc = keys[static_cast<std::size_t>(c)];
    int after = -1;
    int first = -1;
    for (int d = 0; d < m; ++d) {
      if (d == c || p[d].second < 1 || !usable(d, start)) continue;
      const BKey& kd = keys[static_cast<std::size_t>(d)];
      if (keyLess(kc, kd) && (after < 0 || keyLess(kd, keys[static_cast<std::size_t>(after)]))) {
        after = d;
      }
      if (first < 0 || keyLess(kd, keys[static_cast<std::size_t>(first)])) first = d;
    }
    return after >= 0 ? after : first;
  };
  std::vector<PktElement> loop;
  std::vector<int> reached;
  while (true) {
    int start = -1;
    for (int c = 0; c < m; ++c) {
      if (p[c].state != kPktCrossingUsed && p[c].state != kPktCrossingFailed) {
        start = c;
        break;
      }
    }
    if (start < 0) break;
    loop.clear();
    reached.clear();
    int cur = start;
    bool onA = true;
    bool closed = false;
    for (int step = 0; step <= m + 1; ++step) {
      const int next = onA ? nextAlongA(cur, start) : nextAlongB(cur, start);
      if (next < 0) break;
      const Vec2d from = pointOf(cur);
      const Vec2d to = pointOf(next);
      if (onA) {
        const int i = p[cur].first - 1;
        const int j = p[next].first - 1;
        const bool after = next > cur && i == j;
        pktCopyStretch(t.a, nA, i, from, j, to, after, &loop);
      } else {
        const int i = p[cur].second - 1;
        const int j = p[next].second - 1;
        const bool after = i == j && keyLess(keys[static_cast<std::size_t>(cur)],
                                             keys[static_cast<std::size_t>(next)]);
        pktCopyStretch(t.b, nB, i, from, j, to, after, &loop);
      }
      if (static_cast<int>(loop.size() + out->elements.size()) > kPktMaxElements) {
        pktKernelError(kPktCodeTooManyElements);
        return -1;
      }
      if (next == start) {
        closed = true;
        break;
      }
      p[next].state = kPktCrossingUsed;
      reached.push_back(next);
      cur = next;
      onA = !onA;
    }
    p[start].state = kPktCrossingUsed;
    if (!closed) {
      pktOffsetState.subtractFailed = 1;
      return pocketContour ? static_cast<int>(out->counts.size()) : 0;
    }
    int n = static_cast<int>(loop.size());
    if (n > 3) n = pktCleanContour(loop.data(), n);
    loop.resize(static_cast<std::size_t>(std::max(n, 0)));
    if (!loopAccepted(loop, t, ha, hb)) {
      // Only this trace's crossings are given back: those of loops kept
      // before stay used, or they would be traced and kept twice.
      for (int c : reached) p[c].state = kPktCrossingForward;
      p[start].state = kPktCrossingFailed;
      if (pocketContour) break;
      continue;
    }
    if (static_cast<int>(out->elements.size() + loop.size()) > kPktMaxElements) {
      pktKernelError(kPktCodeTooManyElements);
      return -1;
    }
    out->starts.push_back(static_cast<int>(out->elements.size()));
    out->counts.push_back(static_cast<int>(loop.size()));
    out->elements.insert(out->elements.end(), loop.begin(), loop.end());
  }
  return static_cast<int>(out->counts.size());
}

PktCrossing pktTraceStartRecord(const PktElement* a) {
  PktCrossing front{};
  const Vec2d s0 = pktStartOf(a);
  front.x = s0.x;
  front.y = s0.y;
  front.first = 1;
  front.second = 0;
  front.state = kPktCrossingForward;
  return front;
}

PktHeldContour pktTracedLoop(const PktTracedLoops& loops, int l, const PktContour& header) {
  PktHeldContour piece;
  piece.header = header;
  const PktElement* e = loops.elements.data() + loops.starts[static_cast<std::size_t>(l)];
  piece.elements.assign(e, e + loops.counts[static_cast<std::size_t>(l)]);
  pktFixArcCentres(piece.elements.data(), piece.count());
  piece.header.orientation =
      static_cast<uint8_t>(pktOrientationByte(piece.elements.data(), piece.count()));
  return piece;
}

namespace {

int islandSubtractGroupOf(const PktContour& h) { return h.groupMark; }

std::vector<int>& rowOf(int group) {
  if (group < 0) group = 0;
  if (static_cast<std::size_t>(group) >= islandRows.size()) {
    islandRows.resize(static_cast<std::size_t>(group) + 1);
  }
  return islandRows[static_cast<std::size_t>(group)];
}

void setGroup(PktList list, int position, int group) {
  PktContour h{};
  if (pktListGetHeader(list, &h, position) < 0) return;
  h.groupMark = static_cast<int16_t>(group);
  pktListSetHeader(list, &h, position);
}

void setLevel(PktList list, int position, int level) { pktListSetLevel(list, level, position); }

// Removes the contours of the list with a negative level id; the number
// removed.
int removeMerged(PktList list) {
  int removed = 0;
  for (int i = pktListCount(list) - 1; i >= 0; --i) {
    PktContour h{};
    if (pktListGetHeader(list, &h, i) >= 0 && h.level < 0) {
      pktListRemove(list, i);
      ++removed;
    }
  }
  return removed;
}

// Under the pocket-contour rule a crossing this near an earlier valid one
// is dropped.
void dropCloseCrossings(PktCrossing* c, int m) {
  const double reach = kCloseCrossingFactor * pktTolerance;
  for (int i = 1; i < m; ++i) {
    for (int j = 0; j < i; ++j) {
      if (c[j].state == kPktCrossingUsed) continue;
      if (std::fabs(c[i].x - c[j].x) < reach && std::fabs(c[i].y - c[j].y) < reach) {
        c[i].state = kPktCrossingUsed;
        break;
      }
    }
  }
}

// The islands of GKT prepared for containment tests, by position, each
// with its own copy of the elements; an entry is dropped where the island
// at its position changes or goes.  Entries are kept (keep) only while the
// list worked on is not GKT itself.
class PreparedIslands {
 public:
  explicit PreparedIslands(bool keep) : keep_(keep) {}
  PktInsideContour& at(int j, const PktHeldContour& isl) {
    const auto k = static_cast<std::size_t>(j);
    if (k >= entries_.size()) entries_.resize(k + 1);
    if (!keep_ || !entries_[k]) entries_[k] = std::make_unique<Entry>(isl.elements);
    return entries_[k]->inside;
  }
  void changed(int j) {
    if (static_cast<std::size_t>(j) < entries_.size())
      entries_[static_cast<std::size_t>(j)].reset();
  }
  void removed(int j) {
    if (static_cast<std::size_t>(j) < entries_.size()) entries_.erase(entries_.begin() + j);
  }

 private:
  struct Entry {
    explicit Entry(const std::vector<PktElement>& e)
        : elements(e), inside(elements.data(), static_cast<int>(elements.size())) {}
    std::vector<PktElement> elements;
    PktInsideContour inside;
  };
  bool keep_;
  std::vector<std::unique_ptr<Entry>> entries_;
};

// Offsets the island at GKT position j slightly once more; it is replaced
// when that gives one loop.
void shiftIsland(int j) {
  PktHeldContour isl;
  if (!pktHoldContour(PktList::Gkt, j, &isl)) return;
  PktOffsetLoops loops;
  const double d = pktSwitches.pocketContour != 0 ? kRetryShiftPocketContour : kRetryShift;
  if (loops.offset(isl.elements.data(), isl.count(), pktSideOf(isl.header), d) != 1) return;
  isl.elements.assign(loops.loop(0), loops.loop(0) + loops.size(0));
  pktReplaceHeld(PktList::Gkt, isl, j);
}

}  // namespace

int pktInsideStockContour(const PktElement* elements, int n) {
  if (pktStockActive == 0) return 0;
  for (int i = 0; i < pktListCount(PktList::Main); ++i) {
    PktHeldContour m;
    if (!pktHoldContour(PktList::Main, i, &m) || m.header.stock == 0 || flagsEqual(m.header))
      continue;
    if (pktContourInside(elements, n, m.elements.data(), m.count()) != 0) return 1;
  }
  return 0;
}

int pktSubtractIslands(PktList list, double x, int k, int s, int levelId, int mode) {
  (void)s;  // the trace follows each contour in its own direction
  const int count = pktListCount(list);
  k = std::clamp(k, 0, count);
  const int first = count - k;
  islandRows.assign(static_cast<std::size_t>(count), {});
  for (int i = 0; i < count; ++i) setGroup(list, i, i);
  int nextGroup = count;
  for (int i = first; i < count; ++i) {
    PktContour h{};
    pktListGetHeader(list, &h, i);
    if (h.level == 0) setLevel(list, i, pktListMaxLevel(list) + 1);
  }
  const bool pocketContour = pktSwitches.pocketContour != 0;
  // The crossings' room is made at the first island a contour is tested
  // against: a pocket without islands never needs it.
  std::vector<PktCrossing> cross;
  PktTracedLoops pieces;
  PreparedIslands prepared(list != PktList::Gkt);
  int retries = 0;
  int end = count;
  int pos = first;
  while (pos < end) {
    PktHeldContour c;
    if (!pktHoldContour(list, pos, &c)) break;
    // The contour prepared for containment tests, until it changes.
    std::optional<PktInsideContour> preparedC;
    auto inC = [&]() -> PktInsideContour& {
      if (!preparedC) preparedC.emplace(c.elements.data(), c.count());
      return *preparedC;
    };
    bool removed = false;
    int j = 0;
    while (j < pktListCount(PktList::Gkt)) {
      PktHeldContour isl;
      pktHoldContour(PktList::Gkt, j, &isl);
      const int islandId = std::abs(static_cast<int>(isl.header.level));
      const std::vector<int> row = rowOf(islandSubtractGroupOf(c.header));
      if (mode == 1 && std::find(row.begin(), row.end(), islandId) != row.end()) {
        ++j;
        continue;
      }
      if (cross.empty()) cross.resize(static_cast<std::size_t>(kPktMaxIslandCrossings) + 1);
      const int nx = pktFindCrossingsChecked(c.elements.data(), c.count(), isl.elements.data(),
                                             isl.count(), cross.data() + 1, kPktMaxIslandCrossings);
      if (nx < 0) return -1;
      if (nx > kPktPocketContourCrossings && pocketContour) pktOffsetState.subtractFailed = 1;
      if (nx < 2) {
        if (mode == 1) {
          if (pktContourInsidePrepared(&inC(), &prepared.at(j, isl))) {
            // The island swallows the contour: the ring it came from now
            // reaches the island's ring and those of the islands it met.
            if (levelId >= 0) {
              pktRingAddChild(islandId, levelId);
              for (int r : row) pktRingAddChild(r, levelId);
            }
            setLevel(PktList::Gkt, j, -islandId);
            if (c.header.level == 0) {
              pktListRemove(list, pos);
              --end;
              removed = true;
              break;
            }
            c.header.level = static_cast<int16_t>(-std::abs(static_cast<int>(c.header.level)));
            setLevel(list, pos, c.header.level);
          } else if (!pktContourInsidePrepared(&prepared.at(j, isl), &inC()) &&
                     c.header.level < 0 && flagsEqual(c.header) && flagsEqual(isl.header)) {
            setLevel(PktList::Gkt, j, -islandId);
          }
        } else if (pktStockActive != 0) {
          const PktElement* ce = c.elements.data();
          const PktElement* ie = isl.elements.data();
          if (flagsEqual(c.header) != flagsEqual(isl.header) &&
              pktContourInsidePrepared(&inC(), &prepared.at(j, isl)) != 0 &&
              pktRingMinDistance(ce, c.count(), ie, isl.count()) <= x) {
            pktListRemove(list, pos);
            pktListRemove(PktList::Gkt, j);
            prepared.removed(j);
            --end;
            removed = true;
            break;
          }
          if (pktContourInsidePrepared(&prepared.at(j, isl), &inC()) != 0) {
            if (pktInsideStockContour(ie, isl.count()) != 0 ||
                (!flagsEqual(c.header) && flagsEqual(isl.header) &&
                 pktRingMinDistance(ce, c.count(), ie, isl.count()) < x)) {
              pktListRemove(PktList::Gkt, j);
              prepared.removed(j);
            }
            break;
          }
        }
        ++j;
        continue;
      }
      const int m = nx + 1;
      cross[0] = pktTraceStartRecord(c.elements.data());
      if (pocketContour) dropCloseCrossings(cross.data(), m);
      // The trace may turn the contour to start elsewhere.
      preparedC.reset();
      const int n = pktSubtractTrace(&c.elements, c.header, isl.elements.data(), isl.count(),
                                     isl.header, cross.data(), m, &pieces);
      if (n < 0) return -1;
      if (pktOffsetState.subtractFailed != 0 && retries < kMaxIslandRetries && !pocketContour) {
        ++retries;
        pktOffsetState.subtractFailed = 0;
        shiftIsland(j);
        prepared.changed(j);
        if (!pktHoldContour(list, pos, &c)) return -1;
        continue;
      }
      if (mode == 0) {
        pktListRemove(PktList::Gkt, j);
        prepared.removed(j);
      } else {
        setLevel(PktList::Gkt, j, -islandId);
      }
      pktListRemove(list, pos);
      std::vector<int> newRow = row;
      newRow.push_back(islandId);
      for (int l = 0; l < n; ++l) {
        PktHeldContour piece = pktTracedLoop(pieces, l, c.header);
        piece.header.groupMark = static_cast<int16_t>(nextGroup);
        rowOf(nextGroup) = newRow;
        ++nextGroup;
        if (pktInsertHeld(list, piece, pos + l) == 0) {
          pktKernelError(kPktCodeNoMemory);
          return -1;
        }
      }
      end += n - 1;
      if (n == 0) {
        removed = true;
        break;
      }
      if (!pktHoldContour(list, pos, &c)) return -1;
      j = 0;
    }
    if (!removed) ++pos;
  }
  int standing = end - first;
  if (mode == 1) {
    removeMerged(PktList::Gkt);
    standing -= removeMerged(list);
  }
  return standing;
}
