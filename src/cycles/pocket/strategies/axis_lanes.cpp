/*
 * Builds parallel straight lanes over a contour and cuts them back to contours. pktContourStrip
 * finds the narrowest direction across the contour's convex hull and a base line along it.
 * pktMakeLanes lays rows one stepover apart from that base across the strip, and pktClipLanes
 * splits each lane where it crosses a contour, keeping the pieces on the wanted side. Lanes live
 * in a PktLaneTable whose count and capacity are kept beside the vector; insert and remove keep
 * the order, so a clipped lane's pieces take its place.
 */
#include "cycles/pocket/strategies/axis_lanes.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <optional>
#include <utility>

#include "cycles/pocket/elements/convex_hull.h"
#include "cycles/pocket/elements/element_corners.h"
#include "cycles/pocket/elements/element_geometry.h"
#include "cycles/pocket/rings/ring_pool.h"
#include "cycles/pocket/run/kernel_errors.h"
#include "cycles/pocket/run/kernel_settings.h"

namespace {

// Room the table is made with at least.
constexpr int kLaneTableMinimum = 1000;

// Every failure of the lane builders reports the kernel's no-memory code, including a crossing
// search that returns a negative count.
int axisLanesFail() {
  pktKernelError(kPktCodeNoMemory);
  return -1;
}

Vec2d midOf(const Vec2d& a, const Vec2d& b) { return {(a.x + b.x) / 2.0, (a.y + b.y) / 2.0}; }

}  // namespace

// Resets the whole table first, so any earlier lanes are dropped. A capacity below 1 still
// reserves room for one lane.
int pktLaneTableInit(PktLaneTable* table, int capacity) {
  *table = PktLaneTable{};
  const int room = std::max(capacity, 1);
  try {
    table->lanes.reserve(static_cast<std::size_t>(room));
  } catch (const std::bad_alloc&) {
    return -1;
  }
  table->capacity = room;
  return 1;
}

int pktLaneInsert(PktLaneTable* table, const PktLane& lane, int position) {
  // Any position outside 0..count, such as -1, appends.
  if (position < 0 || position > table->count) position = table->count;
  if (table->count >= table->capacity) {
    // Grows by half, but by at least one, so a capacity of 1 becomes 2 rather than staying at 1.
    const int grown = std::max(table->capacity + table->capacity / 2, table->capacity + 1);
    try {
      table->lanes.reserve(static_cast<std::size_t>(grown));
    } catch (const std::bad_alloc&) {
      return -1;
    }
    table->capacity = grown;
  }
  table->lanes.insert(table->lanes.begin() + position, lane);
  ++table->count;
  // The row range only widens here; removing a lane leaves it as it is.
  table->lowRow = std::min(table->lowRow, lane.row);
  table->highRow = std::max(table->highRow, lane.row);
  return position;
}

void pktLaneRemove(PktLaneTable* table, int position) {
  // Positions out of range are ignored.
  if (position < 0 || position >= table->count) return;
  table->lanes.erase(table->lanes.begin() + position);
  --table->count;
}

// The crossing and contour data move with their ends, so a reversed lane still knows which contour
// it starts and ends on.
void pktLaneReverse(PktLane* lane) {
  std::swap(lane->start, lane->end);
  std::swap(lane->startContour, lane->endContour);
  std::swap(lane->startCrossing, lane->endCrossing);
}

PktElement pktLaneLine(const PktLane& lane) {
  return pktLineElement(lane.start, lane.end, lane.row);
}

// Arc midpoints join the end points so that a bulging arc widens the hull; each element's start is
// the end of the element before it.
int pktContourStrip(const PktElement* elements, int n, Vec2d base[2], double* width) {
  if (n <= 0) return 0;
  std::vector<Vec2d> points;
  points.reserve(static_cast<std::size_t>(2 * n));
  for (int i = 0; i < n; ++i) {
    points.push_back(pktEndOf(&elements[i]));
    if (pktIsArc(&elements[i])) {
      Vec2d mid{};
      pktElementPoint(&elements[i], &mid, kPktMid);
      points.push_back(mid);
    }
  }
  std::vector<Vec2d> hull(points.size() + 1);
  const int h = pktConvexHull(points.data(), static_cast<int>(points.size()), hull.data());
  int best = -1;
  double bestWidth = 0.0;
  Vec2d bestU{1.0, 0.0};
  for (int i = 0; i < h; ++i) {
    const Vec2d a = hull[static_cast<std::size_t>(i)];
    const Vec2d b = hull[static_cast<std::size_t>((i + 1) % h)];
    const double len = std::hypot(b.x - a.x, b.y - a.y);
    if (len <= kPktDirectionTol) continue;
    const Vec2d u{(b.x - a.x) / len, (b.y - a.y) / len};
    double w = 0.0;
    for (int j = 0; j < h; ++j) {
      const Vec2d p = hull[static_cast<std::size_t>(j)];
      // Signed distance of hull point p from edge a→b: positive on its left. For a 10 x 10
      // square's bottom edge, the far corners give 10, so the width is 10.
      const double d = u.x * (p.y - a.y) - u.y * (p.x - a.x);
      if (std::fabs(d) > std::fabs(w)) w = d;
    }
    // The narrowest strip over all hull edges is kept; degenerate edges shorter than the direction
    // tolerance are skipped.
    if (best < 0 || std::fabs(w) < std::fabs(bestWidth)) {
      best = i;
      bestWidth = w;
      bestU = u;
    }
  }
  Vec2d origin = h > 0 ? hull[static_cast<std::size_t>(best < 0 ? 0 : best)] : points[0];
  // Turns u so that the hull lies to its left, the side pktMakeLanes offsets its rows toward.
  if (bestWidth < 0.0) bestU = {-bestU.x, -bestU.y};
  double lo = 0.0;
  double hi = 0.0;
  // Projects the hull onto u to get its extent along the base line. With no hull, origin alone
  // gives lo = hi = 0 before the overshoot.
  for (int j = 0; j < std::max(h, 1); ++j) {
    const Vec2d p = h > 0 ? hull[static_cast<std::size_t>(j)] : origin;
    const double t = (p.x - origin.x) * bestU.x + (p.y - origin.y) * bestU.y;
    if (j == 0 || t < lo) lo = t;
    if (j == 0 || t > hi) hi = t;
  }
  lo -= kPktStripOvershoot;
  hi += kPktStripOvershoot;
  base[0] = {origin.x + lo * bestU.x, origin.y + lo * bestU.y};
  base[1] = {origin.x + hi * bestU.x, origin.y + hi * bestU.y};
  *width = std::fabs(bestWidth);
  return 1;
}

int pktMakeLanes(PktLaneTable* table, const Vec2d base[2], double width, double R, double s) {
  *table = PktLaneTable{};
  // A stepover of 0 would make no progress across the strip.
  if (!(s > pktTolerance)) return 0;
  // Example: width 20, stepover 4, radius 5 gives trunc(11 / 4) = 2, so f = 4 rows at offsets 4,
  // 8, 12 and 16. The negated test also turns away a NaN.
  const double q = std::trunc((width - s - R) / s);
  if (!(q >= -2.0)) return 0;
  // Every lane becomes a ring of the pool: more rows than it holds cannot
  // be cut.
  if (q + 2.0 > kPktMaxRings) return axisLanesFail();
  const int f = static_cast<int>(q) + 2;
  // q = -2 gives no rows.
  if (f < 1) return 0;
  if (pktLaneTableInit(table, std::max(f, kLaneTableMinimum)) < 0) return axisLanesFail();
  const double len = std::hypot(base[1].x - base[0].x, base[1].y - base[0].y);
  if (len <= kPktDirectionTol) return 0;
  // Left normal of the base line, which points into the strip because of the turn of u in
  // pktContourStrip.
  const Vec2d nrm{-(base[1].y - base[0].y) / len, (base[1].x - base[0].x) / len};
  for (int r = 1; r <= f; ++r) {
    const double k = r * s;
    PktLane lane{};
    lane.start = {base[0].x + k * nrm.x, base[0].y + k * nrm.y};
    lane.end = {base[1].x + k * nrm.x, base[1].y + k * nrm.y};
    lane.row = r;
    lane.startContour = -1;
    lane.endContour = -1;
    if (pktLaneInsert(table, lane, -1) < 0) return axisLanesFail();
  }
  return table->count;
}

// Keeps the pieces inside K when inside is nonzero, otherwise those outside it. Piece ends lying
// on a crossing record v and that crossing; lane ends keep what they had.
int pktClipLanes(PktLaneTable* table, const PktElement* K, int n, int v, int inside) {
  std::vector<PktCrossing> found;
  std::optional<PktCrossingSearch> search;
  try {
    // Room for 2n + 2 crossings per lane.
    found.resize(static_cast<std::size_t>(2 * n + 2));
    search.emplace(K, n);
  } catch (const std::bad_alloc&) {
    return axisLanesFail();
  }
  // Nothing outside K's box lies inside K: most lanes pass an island
  // without a winding count.
  Vec2d lo{}, hi{};
  pktContourBox(K, n, &lo, &hi);
  const auto inK = [&](const Vec2d& p) {
    const bool boxed = p.x >= lo.x - pktTolerance && p.x <= hi.x + pktTolerance &&
                       p.y >= lo.y - pktTolerance && p.y <= hi.y + pktTolerance;
    return boxed && pktWindingNumber(K, n, &p) != 0;
  };
  const auto wanted = [&](const Vec2d& p) { return inK(p) == (inside != 0); };
  int i = 0;
  while (i < table->count) {
    const PktLane lane = table->lanes[static_cast<std::size_t>(i)];
    const PktElement line = pktLaneLine(lane);
    const int m = search->find(&line, 1, found.data(), static_cast<int>(found.size()));
    if (m < 0) return axisLanesFail();
    // A lane that never crosses K lies wholly on one side, so its midpoint decides for all of it.
    if (m == 0) {
      if (wanted(midOf(lane.start, lane.end))) {
        ++i;
      } else {
        pktLaneRemove(table, i);
      }
      continue;
    }
    // The crossings come sorted along the lane.
    const std::vector<PktCrossing> cs(found.begin(), found.begin() + m);
    // The pieces are inserted at the lane's old position and i steps past each one, so a piece is
    // never clipped again against the same K.
    pktLaneRemove(table, i);
    // The pieces from the start over the crossings to the end: point k is
    // the start (k = 0), crossing k - 1, or the end (k = m + 1).
    const auto pointAt = [&](int k) {
      if (k == 0) return lane.start;
      if (k == m + 1) return lane.end;
      const PktCrossing& c = cs[static_cast<std::size_t>(k - 1)];
      return Vec2d{c.x, c.y};
    };
    for (int k = 0; k <= m; ++k) {
      const Vec2d a = pointAt(k);
      const Vec2d b = pointAt(k + 1);
      // Zero-length pieces between coinciding points are dropped, as are pieces whose midpoint
      // lies on the unwanted side.
      if (pktPointsEqual(&a, &b) || !wanted(midOf(a, b))) continue;
      PktLane piece = lane;
      piece.start = a;
      piece.end = b;
      if (k > 0) {
        piece.startContour = v;
        piece.startCrossing = cs[static_cast<std::size_t>(k - 1)];
      }
      if (k < m) {
        piece.endContour = v;
        piece.endCrossing = cs[static_cast<std::size_t>(k)];
      }
      if (pktLaneInsert(table, piece, i) < 0) return axisLanesFail();
      ++i;
    }
  }
  return table->count;
}
