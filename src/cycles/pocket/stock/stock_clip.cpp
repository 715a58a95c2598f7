#include "cycles/pocket/stock/stock_clip.h"

#include <new>
#include <utility>

#include "cycles/pocket/elements/contour_crossings.h"
#include "cycles/pocket/elements/contour_distance.h"
#include "cycles/pocket/elements/element_corners.h"
#include "cycles/pocket/elements/element_geometry.h"
#include "cycles/pocket/elements/element_repair.h"
#include "cycles/pocket/offset/contour_clean.h"
#include "cycles/pocket/offset/offset_state.h"
#include "cycles/pocket/rings/island_subtract.h"
#include "cycles/pocket/rings/ring_lists.h"
#include "cycles/pocket/run/kernel_errors.h"
#include "cycles/pocket/run/kernel_settings.h"
#include "cycles/pocket/run/run_state.h"

int pktEnlargeStock = 0;

namespace {

Vec2d stockClipPointOf(const PktCrossing& c) { return Vec2d{c.x, c.y}; }

// Drops a crossing that repeats the one before it: the same point, the same
// element of the region, on the next element of the ring (a ring vertex on
// the region's border found from both of its elements).
int dropRepeats(std::vector<PktCrossing>* cross, int m) {
  std::vector<PktCrossing>& c = *cross;
  int k = 0;
  for (int i = 0; i < m; ++i) {
    if (k > 0) {
      const PktCrossing& prev = c[static_cast<std::size_t>(k - 1)];
      const PktCrossing& cur = c[static_cast<std::size_t>(i)];
      const Vec2d p = stockClipPointOf(prev);
      const Vec2d q = stockClipPointOf(cur);
      if (cur.second == prev.second && cur.first == prev.first + 1 && pktPointsEqual(&p, &q)) {
        continue;
      }
    }
    c[static_cast<std::size_t>(k++)] = c[static_cast<std::size_t>(i)];
  }
  return k;
}

// Whether the piece lies in the region: the mid point of its middle element
// that lies clear of the border, tried from the middle outwards, decides;
// a piece that runs along the border everywhere counts as inside.
bool pieceInside(const std::vector<PktElement>& piece, const PktElement* b, int nb) {
  const int n = static_cast<int>(piece.size());
  for (int step = 0; step < n; ++step) {
    const int k = (n / 2 + (step % 2 == 0 ? step / 2 : n - 1 - step / 2)) % n;
    Vec2d mid{};
    if (pktElementPoint(&piece[static_cast<std::size_t>(k)], &mid, kPktMid) == 0) continue;
    if (pktPointRingDistance(&mid, b, nb) <= pktTolerance) continue;
    return pktWindingNumber(b, nb, &mid) != 0;
  }
  return true;
}

// The piece of the ring from crossing i to crossing j (indexes into the
// crossings sorted along the ring; j == i: once round).
void ringPiece(const PktElement* a, int na, const std::vector<PktCrossing>& c, int i, int j,
               std::vector<PktElement>* out) {
  const PktCrossing& from = c[static_cast<std::size_t>(i)];
  const PktCrossing& to = c[static_cast<std::size_t>(j)];
  const bool after = j > i && from.first == to.first;
  pktCopyStretch(a, na, from.first - 1, stockClipPointOf(from), to.first - 1, stockClipPointOf(to),
                 after, out);
}

// Whether crossing q comes after crossing p along the region's element they
// share.
bool laterOnRegion(const PktElement* b, const PktCrossing& p, const PktCrossing& q) {
  const Vec2d pp = stockClipPointOf(p);
  const Vec2d qq = stockClipPointOf(q);
  const PktElement* e = &b[p.second - 1];
  return pktAlongElement(e, &qq) > pktAlongElement(e, &pp);
}

// Appends the stretch of the region from crossing `from` to crossing `to`
// as free elements: along the region's direction when forward, else
// against it.  False when a crossing names no region element.
bool regionStretch(const PktElement* b, int nb, const PktCrossing& from, const PktCrossing& to,
                   bool forward, std::vector<PktElement>* out) {
  if (from.second < 1 || from.second > nb || to.second < 1 || to.second > nb) return false;
  const Vec2d p = stockClipPointOf(from);
  const Vec2d q = stockClipPointOf(to);
  if (pktPointsEqual(&p, &q)) return true;
  std::vector<PktElement> stretch;
  if (forward) {
    const bool after = from.second == to.second && laterOnRegion(b, from, to);
    pktCopyStretch(b, nb, from.second - 1, p, to.second - 1, q, after, &stretch);
  } else {
    const bool after = from.second == to.second && laterOnRegion(b, to, from);
    pktCopyStretch(b, nb, to.second - 1, q, from.second - 1, p, after, &stretch);
    pktReverseContour(stretch.data(), static_cast<int>(stretch.size()));
  }
  for (PktElement& e : stretch) e.tag = kPktTagOpen;
  out->insert(out->end(), stretch.begin(), stretch.end());
  return true;
}

// Where a crossing lies along the region: its element, then its place on
// the element.
struct RegionSpot {
  int element;
  double along;
  bool operator<(const RegionSpot& o) const {
    return element != o.element ? element < o.element : along < o.along;
  }
};

RegionSpot spotOf(const PktElement* b, const PktCrossing& c) {
  const Vec2d p = stockClipPointOf(c);
  return {c.second, pktAlongElement(&b[c.second - 1], &p)};
}

// The loops of the clipped ring: from the end of each kept piece along the
// region (forward or against it) to the nearest start of a kept piece, until
// the loop is back at its first piece.  A ring that leaves the region and
// comes back into another part of it (past a narrow inlet of the region)
// gives a loop for each part.  False when a walk comes to a piece another
// loop has taken, or a crossing names no region element.
bool walkLoops(const PktElement* b, int nb, const std::vector<PktCrossing>& cross, int m,
               const std::vector<std::vector<PktElement>>& pieces, const std::vector<char>& keep,
               bool forward, std::vector<std::vector<PktElement>>* loops) {
  for (int i = 0; i < m; ++i) {
    const PktCrossing& c = cross[static_cast<std::size_t>(i)];
    if (c.second < 1 || c.second > nb) return false;
  }
  // Every crossing's place along the region, found once.
  std::vector<RegionSpot> spots(static_cast<std::size_t>(m));
  for (int i = 0; i < m; ++i) {
    spots[static_cast<std::size_t>(i)] = spotOf(b, cross[static_cast<std::size_t>(i)]);
  }
  std::vector<char> used(static_cast<std::size_t>(m), 0);
  for (int first = 0; first < m; ++first) {
    if (keep[static_cast<std::size_t>(first)] == 0 || used[static_cast<std::size_t>(first)] != 0) {
      continue;
    }
    std::vector<PktElement> loop;
    for (int i = first;;) {
      used[static_cast<std::size_t>(i)] = 1;
      const std::vector<PktElement>& piece = pieces[static_cast<std::size_t>(i)];
      loop.insert(loop.end(), piece.begin(), piece.end());
      const PktCrossing& end = cross[static_cast<std::size_t>((i + 1) % m)];
      const RegionSpot from = spots[static_cast<std::size_t>((i + 1) % m)];
      // The nearest kept start along the walk: those not passed before the
      // walk wraps round the region, the nearest first.
      int next = -1;
      bool nextWraps = true;
      RegionSpot at{};
      for (int j = 0; j < m; ++j) {
        if (keep[static_cast<std::size_t>(j)] == 0) continue;
        const RegionSpot s = spots[static_cast<std::size_t>(j)];
        const bool wraps = forward ? s < from : from < s;
        const bool nearer = forward ? s < at : at < s;
        if (next < 0 || (nextWraps && !wraps) || (wraps == nextWraps && nearer)) {
          next = j, nextWraps = wraps, at = s;
        }
      }
      if (next < 0 ||
          !regionStretch(b, nb, end, cross[static_cast<std::size_t>(next)], forward, &loop)) {
        return false;
      }
      if (next == first) break;
      if (used[static_cast<std::size_t>(next)] != 0) return false;
      i = next;
    }
    loops->push_back(std::move(loop));
  }
  return !loops->empty();
}

}  // namespace

int pktClipToRegion(const PktElement* a, int na, const PktElement* b, int nb,
                    std::vector<PktElement>* out, std::vector<std::vector<PktElement>>* others) {
  pktEnlargeStock = 0;
  out->clear();
  if (others != nullptr) others->clear();
  if (na <= 0) return 0;
  if (nb <= 0) {
    out->assign(a, a + na);
    return na;
  }
  std::vector<PktCrossing> cross;
  try {
    cross.resize(static_cast<std::size_t>(kPktMaxClipCrossings));
  } catch (const std::bad_alloc&) {
    pktKernelError(kPktCodeNoMemory);
    return -1;
  }
  int m = pktFindCrossingsChecked(a, na, b, nb, cross.data(), kPktMaxClipCrossings);
  if (m < 0) return -1;
  m = dropRepeats(&cross, m);

  if (m == 0) {
    // Apart or one inside the other: the point of the inner candidate
    // decides.
    const bool multi = pktMultiStock != 0;
    const PktElement* tested = multi ? a : b;
    const PktElement* other = multi ? b : a;
    const int nOther = multi ? nb : na;
    const Vec2d p = pktStartOf(&tested[0]);
    if (pktPointRingDistance(&p, other, nOther) > pktTolerance &&
        pktWindingNumber(other, nOther, &p) != 0) {
      return 0;
    }
    out->assign(a, a + na);
    return na;
  }

  // The pieces between consecutive crossings, and which of them stay: those
  // in the region, or, once a stock contour was put first (the region then
  // holds no material), those outside it.  Each piece is tested for
  // itself, so that where the ring starts does not decide the side.
  const bool outside = pktMultiStock != 0;
  std::vector<std::vector<PktElement>> pieces(static_cast<std::size_t>(m));
  std::vector<char> keep(static_cast<std::size_t>(m), 0);
  int kept = 0;
  for (int i = 0; i < m; ++i) {
    std::vector<PktElement>& piece = pieces[static_cast<std::size_t>(i)];
    ringPiece(a, na, cross, i, (i + 1) % m, &piece);
    const bool stays = !piece.empty() && pieceInside(piece, b, nb) != outside;
    keep[static_cast<std::size_t>(i)] = stays ? 1 : 0;
    if (stays) ++kept;
  }
  if (kept == 0) {
    if (m == 1) pktEnlargeStock = 1;
    return 0;
  }

  // The region's stretches run against the region when ring and region
  // turn opposite ways (the ring keeps its inside on the same hand), and
  // the other way round when the region is cut away from the ring.
  const bool forward = (pktContourOrientation(a, na) == pktContourOrientation(b, nb)) != outside;
  std::vector<std::vector<PktElement>> loops;
  if (!walkLoops(b, nb, cross, m, pieces, keep, forward, &loops)) {
    // The walk along the region did not close its loops: the kept pieces
    // in the ring's order, each joined to the next.
    loops.assign(1, {});
    std::vector<PktElement>& joined = loops[0];
    for (int i = 0; i < m; ++i) {
      if (keep[static_cast<std::size_t>(i)] == 0) continue;
      const std::vector<PktElement>& piece = pieces[static_cast<std::size_t>(i)];
      joined.insert(joined.end(), piece.begin(), piece.end());
      int next = (i + 1) % m;
      while (keep[static_cast<std::size_t>(next)] == 0) next = (next + 1) % m;
      const PktCrossing& end = cross[static_cast<std::size_t>((i + 1) % m)];
      const PktCrossing& start = cross[static_cast<std::size_t>(next)];
      if (!regionStretch(b, nb, end, start, forward, &joined)) return -2;
    }
  }
  std::size_t total = 0;
  for (std::vector<PktElement>& loop : loops) {
    total += loop.size();
    if (total > static_cast<std::size_t>(kPktMaxElements)) {
      pktKernelError(kPktCodeTooManyElements);
      out->clear();
      return -1;
    }
    int n = static_cast<int>(loop.size());
    if (n > 3) n = pktCleanContour(loop.data(), n);
    loop.resize(static_cast<std::size_t>(n > 0 ? n : 0));
    pktFixArcCentres(loop.data(), static_cast<int>(loop.size()));
  }
  *out = std::move(loops[0]);
  if (others != nullptr) {
    for (std::size_t l = 1; l < loops.size(); ++l) {
      if (!loops[l].empty()) others->push_back(std::move(loops[l]));
    }
  }
  return static_cast<int>(out->size());
}

int pktClipToRegionRetry(const PktElement* a, int na, std::vector<PktElement>* region,
                         std::vector<PktElement>* out,
                         std::vector<std::vector<PktElement>>* others) {
  int r = pktClipToRegion(a, na, region->data(), static_cast<int>(region->size()), out, others);
  for (int attempt = 1; attempt < kPktClipAttempts && (r < 0 || pktEnlargeStock != 0); ++attempt) {
    const int nr = static_cast<int>(region->size());
    // Outwards is to the right of a counter-clockwise region.
    const int side = -pktContourOrientation(region->data(), nr);
    PktOffsetLoops loops;
    if (loops.offset(region->data(), nr, side, kPktRegionGrowth) != 1) return -1;
    region->assign(loops.loop(0), loops.loop(0) + loops.size(0));
    r = pktClipToRegion(a, na, region->data(), static_cast<int>(region->size()), out, others);
  }
  return r;
}
