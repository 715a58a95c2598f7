/*
 * Finds runs of wall elements on a closed contour, marks or copies them, and turns them into pool
 * rings or offset pieces; every walk takes indices modulo n, so a run may wrap past the last
 * element. Offsets use PktOffsetLoops with pktOffsetState.outerMode set to 0 just before. The
 * crossing helpers cut a piece between two crossings, keep the part whose middle element lies
 * inside the other contour, and either add it to the ring pool or splice it back into the contour.
 */
#include "cycles/pocket/rings/element_runs.h"

#include <cmath>
#include <utility>

#include "cycles/pocket/elements/element_corners.h"
#include "cycles/pocket/elements/element_geometry.h"
#include "cycles/pocket/elements/element_repair.h"
#include "cycles/pocket/offset/offset_state.h"
#include "cycles/pocket/rings/ring_pool.h"
#include "cycles/pocket/run/kernel_settings.h"

namespace {

// Crossings searched for where exactly two are wanted: room for one more
// tells "more than two" from "two".
constexpr int kPairSearch = 3;

bool isOpen(const PktElement& e) { return e.tag < 0; }

// The run's elements in order into *out.
void copyRun(const PktElement* elements, int n, int start, int end, std::vector<PktElement>* out) {
  const int len = pktRunLength(n, start, end);
  out->clear();
  out->reserve(static_cast<std::size_t>(len));
  for (int i = 0; i < len; ++i) out->push_back(elements[(start + i) % n]);
}

// The depth of the next ring added after the pool's last one.
int nextDepth() {
  const int count = pktRingCount();
  return count > 0 ? pktRingNode(count - 1)->depth + 1 : 0;
}

int addRing(const std::vector<PktElement>& e, const PktContour* header) {
  return pktRingAdd(e.data(), static_cast<int>(e.size()), header, 0, nextDepth()) < 0 ? -1 : 1;
}

// The crossings of a by b when there are exactly two; false otherwise.
bool twoCrossings(const std::vector<PktElement>& a, const PktElement* b, int nB,
                  PktCrossing pair[2]) {
  // Room for three lets a third crossing show up, so a count of 3 reads as more than two and is
  // refused.
  PktCrossing found[kPairSearch];
  const int m = pktFindCrossings(a.data(), static_cast<int>(a.size()), b, nB, found, kPairSearch);
  if (m != 2) return false;
  pair[0] = found[0];
  pair[1] = found[1];
  return true;
}

// Whether the mid point of the piece's middle element lies inside c.
bool middleInside(const std::vector<PktElement>& piece, const PktElement* c, int nC) {
  if (piece.empty()) return false;
  Vec2d mid{};
  if (pktElementPoint(&piece[piece.size() / 2], &mid, kPktMid) == 0) return false;
  return pktWindingNumber(c, nC, &mid) != 0;
}

Vec2d elementRunsPointOf(const PktCrossing& c) { return Vec2d{c.x, c.y}; }

}  // namespace

int pktRunLength(int n, int start, int end) {
  if (n <= 0) return 0;
  // A wrapped run counts the tail and the head: n 8, start 6, end 1 gives 8 - 6 + 1 + 1 = 4, the
  // elements 6, 7, 0, 1.
  return end >= start ? end - start + 1 : n - start + end + 1;
}

int pktNextWallRun(const PktElement* elements, int n, int* start, int* end) {
  if (n <= 0) return -1;
  if (isOpen(elements[0])) {
    int s = 1;
    while (s < n && isOpen(elements[s])) ++s;
    if (s == n) return -1;
    int e = s;
    while (e + 1 < n && !isOpen(elements[e + 1])) ++e;
    *start = s;
    *end = e;
    return 1;
  }
  // The first element is a wall: the trailing walls and the leading ones
  // form one run over the contour's end.
  int s = n - 1;
  // Example: wall, wall, open, open, wall, wall (n 6): s steps back from 5 to 4, e reaches 1, so
  // the run is 4..1 with four elements.
  if (!isOpen(elements[s])) {
    while (s > 0 && !isOpen(elements[s - 1])) --s;
    if (s > 0) {
      int e = 0;
      while (e + 1 < n && !isOpen(elements[e + 1])) ++e;
      *start = s;
      *end = e;
      return 1;
    }
  }
  // Reached when the last element is open, giving a run from 0, or when every element is a wall,
  // where e reaches n - 1 and the run is the whole contour.
  int e = 0;
  while (e + 1 < n && !isOpen(elements[e + 1])) ++e;
  *start = 0;
  *end = e;
  return 1;
}

void pktMarkRun(PktElement* elements, int n, int start, int end) {
  const int len = pktRunLength(n, start, end);
  for (int i = 0; i < len; ++i) elements[(start + i) % n].tag = kPktTagOpenBnd;
}

int pktHasOpenEdge(const PktElement* elements, int n) {
  for (int i = 0; i < n; ++i) {
    if (isOpen(elements[i])) return 1;
  }
  return 0;
}

int pktRunThereAndBack(std::vector<PktElement>* out, const PktElement* elements, int n, int start,
                       int end) {
  copyRun(elements, n, start, end, out);
  std::vector<PktElement> back = *out;
  pktReverseContour(back.data(), static_cast<int>(back.size()));
  out->insert(out->end(), back.begin(), back.end());
  return static_cast<int>(out->size());
}

int pktOffsetRun(const PktElement* elements, int n, int start, int end, double distance, int side,
                 PktOffsetLoops* out) {
  std::vector<PktElement> chain;
  const int m = pktRunThereAndBack(&chain, elements, n, start, end);
  if (m == 0) return -1;
  pktOffsetState.outerMode = 0;
  return out->offset(chain.data(), m, side, distance) == 1 ? 1 : -1;
}

int pktOffsetWhole(const PktElement* elements, int n, double distance, std::vector<PktElement>* out,
                   int side) {
  if (n <= 0) return -1;
  pktOffsetState.outerMode = 0;
  PktOffsetLoops loops;
  if (loops.offset(elements, n, side, distance) != 1) return -1;
  out->assign(loops.loop(0), loops.loop(0) + loops.size(0));
  return loops.size(0);
}

int pktRingFromRun(int start, int end, const PktElement* elements, int n,
                   const PktContour* header) {
  std::vector<PktElement> run;
  copyRun(elements, n, start, end, &run);
  return addRing(run, header);
}

int pktPieceBetween(int n, std::vector<PktElement>* out, const PktElement* elements,
                    const PktCrossing& a, const PktCrossing& b, bool bySecond) {
  out->clear();
  // Crossing element numbers are 1-based; first numbers the contour given first to the crossing
  // search, second the other one.
  const int k0 = (bySecond ? a.second : a.first) - 1;
  const int k1 = (bySecond ? b.second : b.first) - 1;
  if (n <= 0 || k0 < 0 || k0 >= n || k1 < 0 || k1 >= n) return 0;
  const Vec2d pa = elementRunsPointOf(a);
  const Vec2d pb = elementRunsPointOf(b);
  // Example: n 5, a on element 4 (k0 3), b on element 2 (k1 1): len 5 - 3 + 1 + 1 = 4, the
  // elements 3, 4, 0, 1.
  int len = k1 >= k0 ? k1 - k0 + 1 : n - k0 + k1 + 1;
  // When b does not follow a on the same element, n + 1 elements go once around and come back to
  // k0, so b is set on that last copy.
  if (k0 == k1 && pktPointsOrderOnElement(&elements[k0], &pb, &pa) != 1) len = n + 1;
  // A crossing on the end of its element (or on the start of the last)
  // would leave an element of no length, which an arc would turn into a
  // full circle: the piece starts on the next element instead.
  int first = 0;
  const Vec2d endOfFirst = pktEndOf(&elements[k0]);
  // The len > 1 and len - first > 1 guards always leave at least one element, so front and back
  // below exist.
  if (len > 1 && pktPointsEqual(&pa, &endOfFirst)) ++first;
  const Vec2d startOfLast = pktStartOf(&elements[k1]);
  if (len - first > 1 && pktPointsEqual(&pb, &startOfLast)) --len;
  out->reserve(static_cast<std::size_t>(len - first));
  for (int i = first; i < len; ++i) out->push_back(elements[(k0 + i) % n]);
  pktSetElementEnd(&out->front(), &pa, kPktStart);
  pktSetElementEnd(&out->back(), &pb, kPktEnd);
  return static_cast<int>(out->size());
}

int pktOpenRunFrom(std::vector<PktElement>* out, const PktElement* elements, int n,
                   const PktCrossing& crossing) {
  out->clear();
  const int k = crossing.second - 1;
  if (n <= 0 || k < 0 || k >= n) return 0;
  // At most n elements are taken, so a contour of only open elements stops after one round; a wall
  // at k gives an empty run.
  for (int i = 0; i < n && isOpen(elements[(k + i) % n]); ++i) {
    out->push_back(elements[(k + i) % n]);
  }
  if (!out->empty()) {
    const Vec2d p = elementRunsPointOf(crossing);
    pktSetElementEnd(&out->front(), &p, kPktStart);
  }
  return static_cast<int>(out->size());
}

int pktAddOffsetPiece(std::vector<PktElement> piece, const PktElement* c, int nC,
                      const PktContour* header) {
  pktReverseContour(piece.data(), static_cast<int>(piece.size()));
  PktCrossing x[2];
  if (!twoCrossings(piece, c, nC, x)) return -1;
  const int n = static_cast<int>(piece.size());
  std::vector<PktElement> inner;
  int endCrossing = 1;
  // The part from x[0] to x[1] is tried first, then the other way round; endCrossing names the
  // crossing where the kept part ends, and that crossing's second element starts the open run of
  // c.
  pktPieceBetween(n, &inner, piece.data(), x[0], x[1], false);
  if (!middleInside(inner, c, nC)) {
    endCrossing = 0;
    pktPieceBetween(n, &inner, piece.data(), x[1], x[0], false);
    if (!middleInside(inner, c, nC)) return -1;
  }
  if (addRing(inner, header) < 0) return -1;
  std::vector<PktElement> open;
  if (pktOpenRunFrom(&open, c, nC, x[endCrossing]) > 0 && addRing(open, header) < 0) return -1;
  return 1;
}

int pktJoinOffsetIntoContour(std::vector<PktElement>* contour, int runEnd, double distance,
                             int side, int runStart) {
  const double half = distance / 2.0;
  // Every move is by half the distance, so a distance of 2 * pktTolerance or less counts as no
  // move.
  if (std::fabs(half) < pktTolerance) return 0;
  const int n = static_cast<int>(contour->size());
  if (runStart < 0) {
    std::vector<PktElement> moved;
    if (pktOffsetWhole(contour->data(), n, half, &moved, side) < 0) return -1;
    *contour = std::move(moved);
    return 1;
  }
  PktOffsetLoops loops;
  if (pktOffsetRun(contour->data(), n, runStart, runEnd, half, side, &loops) < 0) return -1;
  std::vector<PktElement> o(loops.loop(0), loops.loop(0) + loops.size(0));
  pktReverseContour(o.data(), static_cast<int>(o.size()));
  PktCrossing x[2];
  // The offset loop is passed first, so x[k].first numbers elements of o and x[k].second elements
  // of the contour.
  if (!twoCrossings(o, contour->data(), n, x)) return -1;
  const int nO = static_cast<int>(o.size());
  std::vector<PktElement> piece;
  int from = -1;
  for (int k = 0; k < 2; ++k) {
    // The piece of o whose middle lies inside the contour is kept; from is the crossing it starts
    // at.
    pktPieceBetween(nO, &piece, o.data(), x[k], x[1 - k], false);
    if (middleInside(piece, contour->data(), n)) {
      from = k;
      break;
    }
  }
  if (from < 0) return -1;
  // Reversed, the kept piece runs from x[1 - from] back to x[from]; the contour's own piece from
  // x[from] to x[1 - from] then continues it and closes the loop.
  pktReverseContour(piece.data(), static_cast<int>(piece.size()));
  std::vector<PktElement> own;
  pktPieceBetween(n, &own, contour->data(), x[from], x[1 - from], true);
  piece.insert(piece.end(), own.begin(), own.end());
  *contour = std::move(piece);
  return 1;
}
