#include "geometry/pline/filters/pline_reduce.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <new>
#include <queue>
#include <vector>

#include "base/memory.h"
#include "base/parallel_team.h"
#include "base/tolerances.h"

namespace {

std::atomic<int> gReduceMode{kPlineReduceChord};
std::atomic<int> gReduceLnRed{0};

int plineReduceCodeAt(const Pline* pl, int i) { return pointStatusCode(pl->status[i]); }
void setCode(Pline* pl, int i, int code) {
  pl->status[i] = pointStatusWithCode(pl->status[i], code);
}

// Dropped for good or by the first chord pass.
bool isGone(int code) { return code == kPointDropped || code == kPointChordMark; }
// Gap class: gaps and special pieces bound the reductions.
bool isBarrier(int code) { return code == kPointGap || code == kPointSpecial; }
bool isApart(const Pline* pl, int i) { return pointStatusKind(pl->status[i]) == kPointKindApart; }
// Points and their neighbours agree on the gap class and on kind 100.
bool sameClass(const Pline* pl, int a, int b, int c) {
  const bool ga = isBarrier(plineReduceCodeAt(pl, a));
  const bool ka = isApart(pl, a);
  return ga == isBarrier(plineReduceCodeAt(pl, b)) && ga == isBarrier(plineReduceCodeAt(pl, c)) &&
         ka == isApart(pl, b) && ka == isApart(pl, c);
}

double plineReduceDist3(const Vec3d& a, const Vec3d& b) {
  return std::sqrt((b.x - a.x) * (b.x - a.x) + (b.y - a.y) * (b.y - a.y) +
                   (b.z - a.z) * (b.z - a.z));
}

// Length of the span between points a and b.  A span with a coordinate that
// is not a number counts as endless: it sorts last and never merges, so the
// span orders stay strict.
double spanLength(const Pline* pl, int a, int b) {
  const double len = plineReduceDist3(pl->points[a], pl->points[b]);
  return std::isnan(len) ? HUGE_VAL : len;
}

void recodeAll(Pline* pl, int code, int newCode) {
  for (int i = 0; i < pl->count; ++i) {
    if (plineReduceCodeAt(pl, i) == code) setCode(pl, i, newCode);
  }
}

// The candidate test of the ranked and shortest-first filters.  Locks i
// (status kPointLocked) and returns false when it cannot drop: no kept
// neighbour on a side, a neighbour outside [from, to], a different gap class
// or kind, or a chord longer than maxLen.  Otherwise *dev is the deviation of
// the chord between its kept neighbours.
bool candidateDeviation(Pline* pl, int i, double maxLen, int from, int to,
                        const PlineMoveBudget* budget, double* dev) {
  int prev = -1;
  int next = -1;
  bool locked = plineKeptNeighbours(pl, i, &prev, &next) != 0 || prev < from || next > to ||
                !sameClass(pl, prev, i, next) ||
                plineReduceDist3(pl->points[prev], pl->points[next]) > maxLen;
  if (locked) {
    setCode(pl, i, kPointLocked);
    return false;
  }
  *dev = plineMergedDeviation(prev, pl, next, budget);
  return true;
}

// Tests both ends of a span and drops one of them by the common rule: the
// one whose removal deviates less, when that stays below tol; otherwise both
// are locked.  Returns the dropped index, or -1.
int decideSpan(Pline* pl, int i, int j, double maxLen, double tol, int from, int to,
               const PlineMoveBudget* budget) {
  double devI = 0.0;
  double devJ = 0.0;
  const bool freeI = plineReduceCodeAt(pl, i) != kPointLocked &&
                     candidateDeviation(pl, i, maxLen, from, to, budget, &devI);
  const bool freeJ = plineReduceCodeAt(pl, j) != kPointLocked &&
                     candidateDeviation(pl, j, maxLen, from, to, budget, &devJ);
  int dropped = -1;
  if (freeI && freeJ) {
    if (devJ > devI && devI < tol) {
      dropped = i;
    } else if (devJ < tol) {
      dropped = j;
    }
  } else if (freeI) {
    if (devI < tol) dropped = i;
  } else if (freeJ) {
    if (devJ < tol) dropped = j;
  }
  if (dropped >= 0) {
    setCode(pl, dropped, kPointDropped);
  } else {
    setCode(pl, i, kPointLocked);
    setCode(pl, j, kPointLocked);
  }
  return dropped;
}

// After point d dropped, the table entry of the span from its kept
// neighbour on one side (a, b) becomes the span of its two kept neighbours.
// A span that never entered the table (an end of another status) has no
// entry to update.
void replaceSpan(SpanTable* table, const Pline* pl, int a, int b, int p, int n) {
  const int at = spanTableFind(table, spanLength(pl, a, b), a, b);
  if (at < 0) return;
  const SpanEntry entry{spanLength(pl, p, n), p, n};
  spanTableMove(table, at, spanTableInsertPos(table, entry.length), &entry);
}

void rankedPass(Pline* pl, int from, int to, double maxLen, double tol,
                const PlineMoveBudget* budget) {
  SpanTable* table = spanTableNew(pl, from, to);
  if (table == nullptr) return;  // this chunk stays unreduced
  for (int k = 0; k < table->count; ++k) {
    const SpanEntry e = table->entries[k];
    if (e.length > maxLen) break;
    // An entry whose end has gone is stale: its span no longer exists.
    if (plineReduceCodeAt(pl, e.first) == kPointDropped ||
        plineReduceCodeAt(pl, e.second) == kPointDropped)
      continue;
    const int d = decideSpan(pl, e.first, e.second, maxLen, tol, from, to, budget);
    if (d < 0) continue;
    int p = -1;
    int n = -1;
    if (plineKeptNeighbours(pl, d, &p, &n) != 0) continue;
    if (d == e.first) {
      replaceSpan(table, pl, p, d, p, n);
    } else {
      replaceSpan(table, pl, d, n, p, n);
    }
  }
  recodeAll(pl, kPointLocked, kPointCut);
  spanTableFree(table);
}

bool isActive(int code) {
  return code != kPointGap && code != kPointDropped && code != kPointSpecial;
}

struct HeapSpan {
  double length;
  int first;
  int second;
};
// std::priority_queue puts the largest first: "larger" is the longer span,
// then the later first index.
struct LaterSpan {
  bool operator()(const HeapSpan& a, const HeapSpan& b) const {
    return a.length > b.length || (a.length == b.length && a.first > b.first);
  }
};

// The shortest-span-first steps with the spans in a heap.  The active points
// form a linked list (locks keep a point active, drops remove it); a heap
// entry is current while its first point is active, its second is still the
// next active one and the two are not both locked.  Returns false, with the
// marks made so far, when the memory for the heap is missing.
bool shortestFirstByHeap(Pline* pl, double maxLen, double tol, const PlineMoveBudget* budget) {
  const int n = pl->count;
  std::vector<int> prevA;
  std::vector<int> nextA;
  std::priority_queue<HeapSpan, std::vector<HeapSpan>, LaterSpan> heap;
  try {
    prevA.assign(n, -1);
    nextA.assign(n, -1);
    std::vector<HeapSpan> room;
    // Every drop adds at most one entry to the n - 1 of the start.
    room.reserve(2 * static_cast<std::size_t>(n));
    heap = std::priority_queue<HeapSpan, std::vector<HeapSpan>, LaterSpan>(LaterSpan{},
                                                                           std::move(room));
  } catch (const std::bad_alloc&) {
    return false;
  }
  auto span = [pl](int a, int b) { return HeapSpan{spanLength(pl, a, b), a, b}; };
  int last = -1;
  for (int i = 0; i < n; ++i) {
    if (!isActive(plineReduceCodeAt(pl, i))) continue;
    if (last >= 0) {
      nextA[last] = i;
      prevA[i] = last;
      heap.push(span(last, i));
    }
    last = i;
  }
  const int end = n - 1;
  while (!heap.empty()) {
    const HeapSpan top = heap.top();
    heap.pop();
    const int ci = plineReduceCodeAt(pl, top.first);
    if (!isActive(ci) || nextA[top.first] != top.second ||
        (ci == kPointLocked && plineReduceCodeAt(pl, top.second) == kPointLocked)) {
      continue;  // stale
    }
    if (top.length > maxLen) break;
    const int d = decideSpan(pl, top.first, top.second, maxLen, tol, 0, end, budget);
    if (d < 0) continue;
    const int p = prevA[d];
    const int q = nextA[d];
    if (p >= 0) nextA[p] = q;
    if (q >= 0) prevA[q] = p;
    if (p >= 0 && q >= 0) heap.push(span(p, q));
  }
  return true;
}

}  // namespace

void plineReduceSetMode(int mode) { gReduceMode.store(mode, std::memory_order_relaxed); }
void plineReduceSetLnRed(int flag) { gReduceLnRed.store(flag, std::memory_order_relaxed); }
int plineReduceMode() { return gReduceMode.load(std::memory_order_relaxed); }
int plineReduceLnRed() { return gReduceLnRed.load(std::memory_order_relaxed); }

int plineKeptNeighbours(const Pline* pl, int i, int* prev, int* next) {
  int p = i - 1;
  while (p >= 0 && isGone(plineReduceCodeAt(pl, p))) --p;
  int n = i + 1;
  while (n < pl->count && isGone(plineReduceCodeAt(pl, n))) ++n;
  *prev = p;
  *next = n < pl->count ? n : -1;
  return (*prev < 0 || *next < 0) ? -1 : 0;
}

int plineNextActive(int i, const Pline* pl, int* next) {
  for (int k = i + 1; k < pl->count; ++k) {
    const int c = plineReduceCodeAt(pl, k);
    if (c != kPointGap && c != kPointDropped && c != kPointSpecial) {
      *next = k;
      return 1;
    }
  }
  return 0;
}

namespace {

// plineChordDeviation, cut short once the deviation is above limit: it then
// returns a value above limit that need not be the deviation.  The whole
// walk is kept when limit could pass kPlineReduceOffChord, which a point
// further on may still give.
double chordDeviationUpTo(int a, const Pline* pl, int b, double limit) {
  const double stop = limit < kPlineReduceOffChord ? limit : HUGE_VAL;
  const Vec3d& pa = pl->points[a];
  const Vec3d& pb = pl->points[b];
  const double len = plineReduceDist3(pa, pb);
  if (len < kGeoEqualTol) return 0.0;
  const Vec3d u{(pb.x - pa.x) / len, (pb.y - pa.y) / len, (pb.z - pa.z) / len};
  const double planSq = (pb.x - pa.x) * (pb.x - pa.x) + (pb.y - pa.y) * (pb.y - pa.y);
  double worst = 0.0;
  for (int k = a + 1; k < b; ++k) {
    const Vec3d v{pl->points[k].x - pa.x, pl->points[k].y - pa.y, pl->points[k].z - pa.z};
    const Vec3d c{v.y * u.z - v.z * u.y, v.z * u.x - v.x * u.z, v.x * u.y - v.y * u.x};
    double d = std::sqrt(c.x * c.x + c.y * c.y + c.z * c.z);
    // A point above a sloping chord lies higher above it than its distance
    // from the chord's line: the tool would pass that far below it.
    if (planSq >= kGeoEqualTol * kGeoEqualTol) {
      const double f = (v.x * (pb.x - pa.x) + v.y * (pb.y - pa.y)) / planSq;
      if (f > 0.0 && f < 1.0) d = std::max(d, v.z - f * (pb.z - pa.z));
    }
    const double vl = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    if (vl >= kGeoEqualTol &&
        std::fabs((v.x * u.x + v.y * u.y + v.z * u.z) / vl) < kPlineReduceCosLimit) {
      return kPlineReduceOffChord;
    }
    worst = std::max(worst, d);
    if (worst > stop) return worst;
  }
  return worst;
}

// dev, the chord deviation from a to b, or kPlineReduceOffChord when the
// budget rules the merge out (plineMergedDeviation).
double budgetDeviation(int a, const Pline* pl, int b, const PlineMoveBudget* budget, double dev) {
  if (budget == nullptr || dev >= kPlineReduceOffChord || b - a < 2) return dev;
  // Each move between a and b follows the surface within what the drop found
  // of it; the chord from a to b lies off that move by at most the larger
  // offset of the move's two ends from the chord, on each side.  The sum
  // must stay within the precision where the move itself did.
  const Vec3d& pa = pl->points[a];
  const Vec3d& pb = pl->points[b];
  const double len = plineReduceDist3(pa, pb);
  if (len < kGeoEqualTol) return dev;
  const Vec3d u{(pb.x - pa.x) / len, (pb.y - pa.y) / len, (pb.z - pa.z) / len};
  const double planSq = (pb.x - pa.x) * (pb.x - pa.x) + (pb.y - pa.y) * (pb.y - pa.y);
  // Offsets of point k above the chord (the tool passes below it) and below
  // it (across the chord); both 0 at a and b.
  auto offsets = [&](int k, double* above, double* below) {
    *above = 0.0;
    *below = 0.0;
    if (k == a || k == b) return;
    const Vec3d v{pl->points[k].x - pa.x, pl->points[k].y - pa.y, pl->points[k].z - pa.z};
    const double along = v.x * u.x + v.y * u.y + v.z * u.z;
    const Vec3d off{v.x - along * u.x, v.y - along * u.y, v.z - along * u.z};
    const double d = std::sqrt(off.x * off.x + off.y * off.y + off.z * off.z);
    double rise = off.z;
    if (planSq >= kGeoEqualTol * kGeoEqualTol) {
      const double f = (v.x * (pb.x - pa.x) + v.y * (pb.y - pa.y)) / planSq;
      rise = v.z - f * (pb.z - pa.z);
    }
    if (rise > 0.0) {
      *above = std::max(rise, d);
    } else {
      *below = d;
    }
  };
  double aboveK = 0.0;
  double belowK = 0.0;
  offsets(a, &aboveK, &belowK);
  for (int k = a; k < b; ++k) {
    double aboveN = 0.0;
    double belowN = 0.0;
    offsets(k + 1, &aboveN, &belowN);
    const PlineMoveDeviation& m = budget->moves[static_cast<std::size_t>(k)];
    // A move the drop did not measure keeps the plain rule; a move already
    // beyond the precision may still merge where the chord runs through its
    // ends.
    const double intoRoom = std::max(budget->precision - m.into, kPlineReduceCollinearTol);
    const double airRoom = std::max(budget->precision - m.air, kPlineReduceCollinearTol);
    if ((m.into >= 0.0 && std::max(aboveK, aboveN) > intoRoom) ||
        (m.air >= 0.0 && std::max(belowK, belowN) > airRoom)) {
      return kPlineReduceOffChord;
    }
    aboveK = aboveN;
    belowK = belowN;
  }
  return dev;
}

// Whether plineMergedDeviation(a, pl, b, budget) is within limit.
bool mergesWithin(int a, const Pline* pl, int b, const PlineMoveBudget* budget, double limit) {
  const double dev = chordDeviationUpTo(a, pl, b, limit);
  return dev <= limit && budgetDeviation(a, pl, b, budget, dev) <= limit;
}

}  // namespace

double plineChordDeviation(int a, const Pline* pl, int b) {
  return chordDeviationUpTo(a, pl, b, HUGE_VAL);
}

double plineMergedDeviation(int a, const Pline* pl, int b, const PlineMoveBudget* budget) {
  return budgetDeviation(a, pl, b, budget, plineChordDeviation(a, pl, b));
}

void plineClearDropped(Pline* pl) { recodeAll(pl, kPointDropped, kPointCut); }

namespace {

// Points of a chord pass below which a task of its own does not pay.
constexpr int kChordPassMinPerTask = 4096;

// The walk of one chord pass.  Its only state is the kept point before the
// point it visits: whether a point drops depends on that point, on the
// point itself and on the statuses the pass started with (a pass marks only
// points it has passed, and a mark of the first pass never changes).  Run in
// one piece, the walk marks its drops as it goes; run in pieces at once, it
// notes them in drops (one per point) and leaves the statuses as the pass
// found them for every reader.
class ChordWalk {
 public:
  ChordWalk(Pline* pl, double length, double deviation, const PlineMoveBudget* budget,
            unsigned char* drops)
      : pl_(pl), length_(length), deviation_(deviation), budget_(budget), drops_(drops) {}

  bool goneAtStart(int i) const { return isGone(plineReduceCodeAt(pl_, i)); }
  // Kept so far: with drops noted apart only.
  bool kept(int i) const { return !goneAtStart(i) && drops_[i] == 0; }

  // Visits point i with prev the kept point before it (-1: none) and
  // returns the kept point before i + 1.  Sets *ended when the pass ends at
  // i (no kept neighbour on a side).
  int visit(int i, int prev, bool* ended) {
    const int code = plineReduceCodeAt(pl_, i);
    if (isGone(code)) return prev;
    if (isBarrier(code)) return i;
    // The points after i are as the pass found them.
    int next = i + 1;
    while (next < pl_->count && goneAtStart(next)) ++next;
    if (prev < 0 || next >= pl_->count) {
      *ended = true;
      return prev;
    }
    const bool drop = dropsBetween(prev, i, next);
    if (drops_ != nullptr) {
      drops_[i] = drop ? 1 : 0;
    } else if (drop) {
      setCode(pl_, i, kPointDropped);
    }
    return drop ? prev : i;
  }

 private:
  bool dropsBetween(int prev, int i, int next) const {
    if (!sameClass(pl_, prev, i, next)) return false;
    const double chord = plineReduceDist3(pl_->points[prev], pl_->points[next]);
    if (chord > length_) return false;
    // A point dropped by the first pass is not a candidate again: it stays
    // marked, and the points next to it that are not its kept neighbours
    // stay too.
    if ((i - 1 != prev && plineReduceCodeAt(pl_, i - 1) == kPointChordMark) ||
        (i + 1 != next && plineReduceCodeAt(pl_, i + 1) == kPointChordMark)) {
      return false;
    }
    return chord < kGeoEqualTol || mergesWithin(prev, pl_, next, budget_, deviation_);
  }

  Pline* pl_;
  double length_;
  double deviation_;
  const PlineMoveBudget* budget_;
  unsigned char* drops_;  // null: the drops are marked as they are found
};

// The walk over [1, count - 2] in one piece.
void chordWalkInOrder(ChordWalk* walk, int count) {
  int prev = walk->goneAtStart(0) ? -1 : 0;
  bool ended = false;
  for (int i = 1; i <= count - 2 && !ended; ++i) prev = walk->visit(i, prev, &ended);
}

// The walk in `tasks` pieces at once.  Each piece after the first starts
// from the kept point it would have if no point of the pieces before it
// dropped, and notes its state at every point; then, piece by piece in
// order, the walk runs again from the true state until that meets the
// noted one, from where the piece's decisions are those of the walk in one
// piece.  Point 0 must be kept (so the walk never ends for want of a point
// before), noted must hold count entries.
void chordWalkInPieces(ChordWalk* walk, int count, int tasks, int* noted) {
  const int first = 1;
  const int points = count - 2;
  auto pieceStart = [&](int k) {
    return first + static_cast<int>(static_cast<long long>(points) * k / tasks);
  };
  parallelTaskLoop(tasks, tasks, [&](int k) {
    const int to = pieceStart(k + 1);
    int prev = pieceStart(k) - 1;
    while (walk->goneAtStart(prev)) --prev;
    bool ended = false;
    for (int i = pieceStart(k); i < to && !ended; ++i) {
      noted[i] = prev;
      prev = walk->visit(i, prev, &ended);
    }
  });
  for (int k = 1; k < tasks; ++k) {
    const int to = pieceStart(k + 1);
    int prev = pieceStart(k) - 1;
    while (!walk->kept(prev)) --prev;
    bool ended = false;
    for (int i = pieceStart(k); i < to && !ended && noted[i] != prev; ++i) {
      prev = walk->visit(i, prev, &ended);
    }
  }
}

}  // namespace

void plineReduceChordPass(Pline* pl, double length, double deviation,
                          const PlineMoveBudget* budget) {
  if (pl->count < 3) return;
  const int tasks = parallelTaskCount(pl->count, kChordPassMinPerTask);
  if (tasks > 1 && !isGone(plineReduceCodeAt(pl, 0))) {
    std::vector<unsigned char> drops;
    std::vector<int> noted;
    try {
      drops.assign(static_cast<std::size_t>(pl->count), 0);
      noted.assign(static_cast<std::size_t>(pl->count), -1);
    } catch (const std::bad_alloc&) {
      drops.clear();
    }
    if (!drops.empty()) {
      ChordWalk walk(pl, length, deviation, budget, drops.data());
      chordWalkInPieces(&walk, pl->count, tasks, noted.data());
      for (int i = 0; i < pl->count; ++i) {
        if (drops[static_cast<std::size_t>(i)] != 0) setCode(pl, i, kPointDropped);
      }
      return;
    }
  }
  // Without memory for the notes the walk runs in one piece.
  ChordWalk walk(pl, length, deviation, budget, nullptr);
  chordWalkInOrder(&walk, pl->count);
}

void plineReduceRanked(Pline* pl, double maxLen, double tol, const PlineMoveBudget* budget) {
  plineClearDropped(pl);
  const int last = pl->count - 1;
  for (int f = 0; f < last;) {
    const int t = std::min(last, f + kPlineReduceChunk);
    rankedPass(pl, f, t, maxLen, tol, budget);
    f = t;
  }
}

int plineShortestSpan(const Pline* pl, int* first, int* second, double* length) {
  int found = 0;
  double best = 0.0;
  for (int i = 0; i < pl->count; ++i) {
    const int c = plineReduceCodeAt(pl, i);
    if (c == kPointGap || c == kPointDropped || c == kPointSpecial) continue;
    int j = -1;
    if (!plineNextActive(i, pl, &j)) break;
    if (c == kPointLocked && plineReduceCodeAt(pl, j) == kPointLocked) continue;
    const double len = spanLength(pl, i, j);
    if (!found || len < best) {
      found = 1;
      best = len;
      *first = i;
      *second = j;
    }
  }
  if (found) *length = best;
  return found;
}

void plineReduceShortestFirst(Pline* pl, double maxLen, double tol, const PlineMoveBudget* budget) {
  if (pl->count < 2) return;
  plineClearDropped(pl);
  // A heap of the spans finds the same shortest span as a scan of the whole
  // path (the key is the length, then the first index, as the scan's "first
  // on ties"), in O(log n) per step instead of O(n).  Without memory for it,
  // the scan takes over from the same marks.
  if (!shortestFirstByHeap(pl, maxLen, tol, budget)) {
    pline_reduce_detail::shortestFirstByScan(pl, maxLen, tol, budget);
  }
  recodeAll(pl, kPointLocked, kPointCut);
}

namespace pline_reduce_detail {

void shortestFirstByScan(Pline* pl, double maxLen, double tol, const PlineMoveBudget* budget) {
  int i = -1;
  int j = -1;
  double len = 0.0;
  const int last = pl->count - 1;
  while (plineShortestSpan(pl, &i, &j, &len) && len <= maxLen) {
    decideSpan(pl, i, j, maxLen, tol, 0, last, budget);
  }
}

}  // namespace pline_reduce_detail

void plineReduce(Pline* pl, double maxLen, double tol) {
  plineReduceWithin(pl, maxLen, tol, nullptr);
}

void plineReduceWithin(Pline* pl, double maxLen, double tol, const PlineMoveBudget* budget) {
  if (pl == nullptr || pl->count < 2) return;
  // A budget that does not fit the Pline is not the Pline's.
  if (budget != nullptr && budget->moves.size() + 1 != static_cast<std::size_t>(pl->count)) {
    budget = nullptr;
  }
  switch (plineReduceMode()) {
    case kPlineReduceRanked:
      plineReduceRanked(pl, maxLen, tol, budget);
      return;
    case kPlineReduceShortestFirst:
      plineReduceShortestFirst(pl, maxLen, tol, budget);
      return;
    default:
      break;
  }
  plineClearDropped(pl);
  plineReduceChordPass(pl, plineReduceLnRed() ? kPlineReduceLongChord : maxLen,
                       kPlineReduceCollinearTol);
  recodeAll(pl, kPointDropped, kPointChordMark);
  plineReduceChordPass(pl, maxLen, tol, budget);
  recodeAll(pl, kPointChordMark, kPointDropped);
}

void plineCompact(Pline* pl) {
  if (pl == nullptr) return;
  int n = 0;
  for (int i = 0; i < pl->count; ++i) {
    if (plineReduceCodeAt(pl, i) == kPointDropped) continue;
    if (n != i) {
      pl->points[n] = pl->points[i];
      pl->params[n] = pl->params[i];
      pl->status[n] = pl->status[i];
      if (pl->axes != nullptr) pl->axes[n] = pl->axes[i];
      if (pl->flags != nullptr) pl->flags[n] = pl->flags[i];
    }
    ++n;
  }
  pl->count = n;
}

SpanTable* spanTableNew(const Pline* pl, int from, int to) {
  auto* t = static_cast<SpanTable*>(memAllocZeroed(sizeof(SpanTable)));
  if (t == nullptr) return nullptr;
  const int room = std::max(1, to - from);
  t->entries = static_cast<SpanEntry*>(memAllocZeroed(sizeof(SpanEntry) * room));
  if (t->entries == nullptr) {
    memFree(t);
    return nullptr;
  }
  t->capacity = room;
  auto cutting = [pl](int k) {
    const int c = plineReduceCodeAt(pl, k);
    return c == kPointCut || c == kPointBridged;
  };
  for (int a = from + 1; a <= to; ++a) {
    if (cutting(a - 1) && cutting(a)) {
      t->entries[t->count++] = {spanLength(pl, a - 1, a), a - 1, a};
    }
  }
  // Stable on equal lengths, so the walk order does not depend on the sort.
  std::stable_sort(t->entries, t->entries + t->count,
                   [](const SpanEntry& x, const SpanEntry& y) { return spanCompare(&x, &y) < 0; });
  return t;
}

void spanTableFree(SpanTable* table) {
  if (table == nullptr) return;
  memFree(table->entries);
  memFree(table);
}

int spanTableFind(const SpanTable* table, double length, int first, int second) {
  const SpanEntry* b = table->entries;
  const SpanEntry* e = b + table->count;
  const SpanEntry* it = b;
  if (table->count >= 3) {
    const double lo = length - kPlineSpanFindTol;
    it = std::partition_point(b, e, [lo](const SpanEntry& s) { return s.length < lo; });
  }
  for (; it != e; ++it) {
    if (it->first == first && it->second == second) return static_cast<int>(it - b);
  }
  return -1;
}

int spanTableInsertPos(const SpanTable* table, double length) {
  if (table->count == 0 || length > table->entries[table->count - 1].length) return table->count;
  const SpanEntry* b = table->entries;
  const SpanEntry* it = std::partition_point(
      b, b + table->count, [length](const SpanEntry& s) { return s.length <= length; });
  return static_cast<int>(it - b);
}

int spanTableMove(SpanTable* table, int from, int to, const SpanEntry* entry) {
  SpanEntry* e = table->entries;
  const SpanEntry copy = *entry;
  if (to > from) {
    // The entries after the removed one move down; the new one goes last.
    std::move(e + from + 1, e + to, e + from);
    e[to - 1] = copy;
    return to - 1;
  }
  std::move_backward(e + to, e + from, e + from + 1);
  e[to] = copy;
  return to;
}

int spanCompare(const void* a, const void* b) {
  const double la = static_cast<const SpanEntry*>(a)->length;
  const double lb = static_cast<const SpanEntry*>(b)->length;
  return la < lb ? -1 : (la > lb ? 1 : 0);
}
