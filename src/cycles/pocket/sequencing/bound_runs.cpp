#include "cycles/pocket/sequencing/bound_runs.h"

#include "cycles/pocket/elements/element_intersect.h"
#include "cycles/pocket/elements/element_repair.h"

namespace {

bool bound(const PktElement* ring, int i) { return ring[i].tag >= 0; }

// The nearest element from index `from` (0-based), going forwards (step 1)
// or backwards (step -1) and wrapping, that is bound (want true) or free;
// -1 when none.
int search(const PktElement* ring, int n, int from, int step, bool want) {
  for (int k = 0; k < n; ++k) {
    const int i = ((from + step * k) % n + n) % n;
    if (bound(ring, i) == want) return i;
  }
  return -1;
}

// From `from` on to the nearest bound element, then on to the nearest free
// one: that free element's index, or -1 when the ring has no bound or no
// free element.
int freeBeyondBound(const PktElement* ring, int n, int from, int step) {
  const int b = search(ring, n, from, step, true);
  return b < 0 ? -1 : search(ring, n, b, step, false);
}

PktRingPos startOfElement(const PktElement* ring, int i) { return {i + 1, pktStartOf(&ring[i])}; }

}  // namespace

int pktAtBoundRunStart(const PktElement* ring, int n, const PktRingPos& pos) {
  if (n <= 0) return 0;
  const PktRingPos p = pktRingPosNormalize(pos, ring, n);
  if (p.element < 1 || p.element > n) return 0;
  const int i = p.element - 1;
  if (!bound(ring, i) || bound(ring, (i + n - 1) % n)) return 0;
  const Vec2d s = pktStartOf(&ring[i]);
  return pktPointDistance(&s, &p.p) <= kPktRunStartReach ? 1 : 0;
}

int pktBoundRunStart(const PktElement* ring, int n, const PktRingPos& pos, PktRingPos* out) {
  if (n <= 0) return -1;
  const PktRingPos p = pktRingPosNormalize(pos, ring, n);
  if (p.element < 1 || p.element > n) return -1;
  // A position on a bound element lies in that element's run, also on the
  // run's first element; from a free element the run before is meant.
  const int f = freeBeyondBound(ring, n, p.element - 1, -1);
  if (f < 0) return -1;
  *out = startOfElement(ring, (f + 1) % n);
  return 1;
}

int pktBoundRunEnd(const PktElement* ring, int n, const PktRingPos& pos, PktRingPos* out) {
  if (n <= 0) return -1;
  const PktRingPos p = pktRingPosNormalize(pos, ring, n);
  if (p.element < 1 || p.element > n) return -1;
  if (pktAtBoundRunStart(ring, n, p) != 0) {
    *out = p;
    return 1;
  }
  const int f = freeBeyondBound(ring, n, p.element - 1, 1);
  if (f < 0) return -1;
  *out = startOfElement(ring, f);
  return 1;
}

int pktPrevBoundRunEnd(const PktElement* ring, int n, const PktRingPos& pos, PktRingPos* out) {
  if (n <= 0) return -1;
  const PktRingPos p = pktRingPosNormalize(pos, ring, n);
  if (p.element < 1 || p.element > n) return -1;
  const int b = search(ring, n, p.element - 2, -1, true);
  if (b < 0) return -1;
  *out = {b + 1, pktEndOf(&ring[b])};
  return 1;
}

int pktReverseVisit(const PktRingVisit& visit, const PktElement* ring, int n,
                    PktRingVisit* reversed, std::vector<PktElement>* out) {
  out->assign(ring, ring + n);
  pktReverseContour(out->data(), n);
  auto mirror = [n](PktRingPos q) {
    if (q.element >= 1 && q.element <= n) q.element = n - q.element + 1;
    return q;
  };
  reversed->ring = visit.ring;
  reversed->entry = mirror(pktRingPosNormalize(visit.entry, ring, n));
  reversed->exit = mirror(pktRingPosNormalize(visit.exit, ring, n));
  return n;
}
