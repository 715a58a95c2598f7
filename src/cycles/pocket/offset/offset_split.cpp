#include "cycles/pocket/offset/offset_split.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>

#include "cycles/pocket/elements/contour_distance.h"
#include "cycles/pocket/elements/element_corners.h"
#include "cycles/pocket/elements/element_geometry.h"
#include "cycles/pocket/elements/element_intersect.h"
#include "cycles/pocket/elements/element_repair.h"
#include "cycles/pocket/offset/contour_clean.h"
#include "cycles/pocket/offset/raw_offset.h"
#include "cycles/pocket/offset/self_crossings.h"

namespace {

// A piece with a sample nearer than d less this to the chain is dropped.
constexpr double kPieceReach = 0.001;
// The most crossings the cut takes (the records would pass 100 MB).
constexpr std::size_t kMaxCrossings = std::size_t{1} << 22;
// Crossings this near are one point where the pieces join.
constexpr double kSamePoint = 0.001;

Vec2d offsetSplitPointOf(const PktElement* e, int kind) {
  Vec2d p{0.0, 0.0};
  pktElementPoint(e, &p, kind);
  return p;
}

// Position of p on e from its start: a line's length along it, an arc's
// swept angle; a point just before the start counts as negative.
double offsetSplitPositionOn(const PktElement* e, const Vec2d& p) {
  const Vec2d s = offsetSplitPointOf(e, kPktStart);
  if (e->type != kPktArc) {
    const Vec2d t = offsetSplitPointOf(e, kPktEnd);
    const double len = std::hypot(t.x - s.x, t.y - s.y);
    return len > 0.0 ? ((p.x - s.x) * (t.x - s.x) + (p.y - s.y) * (t.y - s.y)) / len : 0.0;
  }
  const double sweep = std::fabs(pktArcSweep(e));
  const double a0 = pktPolarAngle(s.y - e->p0.y, s.x - e->p0.x);
  const double a1 = pktPolarAngle(p.y - e->p0.y, p.x - e->p0.x);
  double at = e->direction == 1 ? a1 - a0 : a0 - a1;
  while (at < 0.0) at += kPktTwoPi;
  while (at >= kPktTwoPi) at -= kPktTwoPi;
  if (at > sweep + (kPktTwoPi - sweep) / 2.0) at -= kPktTwoPi;
  return at;
}

// One end of a piece: a crossing's point on one of its two elements.
struct Cut {
  int element;
  double position;
  Vec2d point;
  int partner;  // index of the other cut of the same crossing
};

// The elements of the raw offset from cut a to cut b along the offset.
void offsetSplitAppendPiece(const std::vector<PktElement>& raw, const Cut& a, const Cut& b,
                            bool wraps, std::vector<PktElement>* loop) {
  const int n = static_cast<int>(raw.size());
  int e = a.element;
  for (int steps = 0;; ++steps) {
    PktElement piece = raw[static_cast<std::size_t>(e)];
    const bool first = steps == 0;
    const bool last = e == b.element && (!wraps || steps > 0);
    if (first) pktSetElementEnd(&piece, &a.point, kPktStart);
    if (last) pktSetElementEnd(&piece, &b.point, kPktEnd);
    const Vec2d s = offsetSplitPointOf(&piece, kPktStart), t = offsetSplitPointOf(&piece, kPktEnd);
    // A trimmed element whose ends meet is a point here, not a full circle.
    if (!((first || last) && pktPointsEqual(&s, &t))) loop->push_back(piece);
    if (last) return;
    e = (e + 1) % n;
  }
}

// Whether the piece keeps the distance d from the chain: the mid points of
// its elements (and its middle, on one element) are tested.  *near is the
// chain element found nearer than that last (see PktRingIndex::nearerThan):
// where the raw offset folds over, it is cut into thousands of short pieces
// one after another, and most lie too near the element that the one before
// lay too near.
bool pieceKeepsDistance(const std::vector<PktElement>& piece, PktRingIndex* chain, double d,
                        int* near) {
  const double reach = d - kPieceReach;
  for (const PktElement& e : piece) {
    const Vec2d m = offsetSplitPointOf(&e, kPktMid);
    if (chain->nearerThan(&m, reach, near)) return false;
  }
  return !piece.empty();
}

}  // namespace

bool pktSplitOffsetLoops(const PktElement* elements, int n, int s, double d, double simplifyTol,
                         bool keepOrientation, std::vector<std::vector<PktElement>>* loops) {
  loops->clear();
  std::vector<PktElement> raw;
  if (n <= 0 || !pktClosedRawOffset(d, elements, n, s, &raw)) return false;
  if (raw.empty()) return true;
  const int rawN = static_cast<int>(raw.size());
  // The closed raw offset crosses itself more often than a pass's raw
  // offset: the room grows until the search fits.  The search writes each
  // record before it reads it, so a new room is not cleared, and the records
  // of a search that did not fit are not kept.
  std::unique_ptr<PktCrossing[]> crossings;
  int m = 0;
  for (std::size_t room = 4 * raw.size() + 64; rawN >= 2; room *= 4) {
    if (room > kMaxCrossings) return false;
    crossings.reset();
    crossings = std::make_unique_for_overwrite<PktCrossing[]>(room);
    m = pktFindSelfCrossingsWithin(raw.data(), rawN, crossings.get(), static_cast<int>(room));
    if (m >= 0) break;
  }
  if (m < 0) return false;
  PktRingIndex chain;
  chain.build(elements, n);
  const int orientation = pktContourOrientation(elements, n);
  auto finish = [&](std::vector<PktElement>* loop) {
    int count = pktCleanContour(loop->data(), static_cast<int>(loop->size()));
    pktSimplifyContour(loop->data(), &count, simplifyTol);
    loop->resize(static_cast<std::size_t>(count));
    pktFixArcCentres(loop->data(), count);
    if (count == 0) return;
    if (keepOrientation && pktContourOrientation(loop->data(), count) != orientation) return;
    loops->push_back(std::move(*loop));
  };
  // Where the contour is narrower than 2 d, the raw offset folds over to
  // the far side of the contour, and pieces of it there may keep the
  // distance from every element: a piece counts only on the offset's own
  // side of the contour (inside for an inward offset).
  const bool inward = s * orientation > 0;
  // The chain prepared for its winding number on first need.
  std::optional<PktWindingContour> winding;
  auto onOffsetSide = [&](const std::vector<PktElement>& piece) {
    const Vec2d mid = offsetSplitPointOf(&piece[piece.size() / 2], kPktMid);
    if (!winding) winding.emplace(elements, n);
    return (winding->at(&mid) != 0) == inward;
  };
  int near = -1;
  if (m == 0) {
    if (pieceKeepsDistance(raw, &chain, d, &near) && onOffsetSide(raw)) finish(&raw);
    return true;
  }

  // Two cuts per crossing, in the order of the raw offset.
  std::vector<Cut> cuts;
  cuts.reserve(static_cast<std::size_t>(2 * m));
  for (int k = 0; k < m; ++k) {
    const PktCrossing& c = crossings[static_cast<std::size_t>(k)];
    const Vec2d p{c.x, c.y};
    const int a = c.first - 1, b = c.second - 1;
    cuts.push_back({a, offsetSplitPositionOn(&raw[static_cast<std::size_t>(a)], p), p, 0});
    cuts.push_back({b, offsetSplitPositionOn(&raw[static_cast<std::size_t>(b)], p), p, 0});
  }
  std::vector<int> order(cuts.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
  std::stable_sort(order.begin(), order.end(), [&](int x, int y) {
    const Cut& a = cuts[static_cast<std::size_t>(x)];
    const Cut& b = cuts[static_cast<std::size_t>(y)];
    if (a.element != b.element) return a.element < b.element;
    return a.position < b.position;
  });
  // rank[i]: the place of cut i along the offset.
  std::vector<int> rank(cuts.size());
  for (std::size_t r = 0; r < order.size(); ++r) {
    rank[static_cast<std::size_t>(order[r])] = static_cast<int>(r);
  }
  std::vector<Cut> along(cuts.size());
  for (std::size_t r = 0; r < order.size(); ++r) {
    const int i = order[r];
    along[r] = cuts[static_cast<std::size_t>(i)];
    along[r].partner = rank[static_cast<std::size_t>(i ^ 1)];
  }
  const int k = static_cast<int>(along.size());
  // Piece j runs from cut j to cut j + 1 (the last back to the first); only
  // the kept ones are held.
  std::vector<std::vector<PktElement>> pieces(static_cast<std::size_t>(k));
  std::vector<char> keep(static_cast<std::size_t>(k), 0);
  std::vector<PktElement> piece;
  for (int j = 0; j < k; ++j) {
    const Cut& a = along[static_cast<std::size_t>(j)];
    const Cut& b = along[static_cast<std::size_t>((j + 1) % k)];
    // Only the last piece can run all the way round back onto its own
    // element.
    const bool wraps = j + 1 == k && b.element == a.element;
    piece.clear();
    offsetSplitAppendPiece(raw, a, b, wraps, &piece);
    if (pieceKeepsDistance(piece, &chain, d, &near) && onOffsetSide(piece)) {
      keep[static_cast<std::size_t>(j)] = 1;
      pieces[static_cast<std::size_t>(j)] = piece;
    }
  }
  // Join the kept pieces.  At the crossing a piece ends on, the offset goes
  // on along the other branch when that piece is kept, else along a piece
  // that starts at a crossing on the same point (several branches may pass
  // through one point), else along its own branch.
  std::vector<int> byX(along.size());
  for (std::size_t i = 0; i < byX.size(); ++i) byX[i] = static_cast<int>(i);
  std::sort(byX.begin(), byX.end(), [&](int x, int y) {
    return along[static_cast<std::size_t>(x)].point.x < along[static_cast<std::size_t>(y)].point.x;
  });
  std::vector<char> used(static_cast<std::size_t>(k), 0);
  auto open = [&](int j, int start) {
    return keep[static_cast<std::size_t>(j)] && (!used[static_cast<std::size_t>(j)] || j == start);
  };
  // The piece that goes on from cut `end`, or -1.
  auto next = [&](int end, int start) {
    const int other = along[static_cast<std::size_t>(end)].partner;
    if (open(other, start)) return other;
    const Vec2d p = along[static_cast<std::size_t>(end)].point;
    auto lo = std::lower_bound(byX.begin(), byX.end(), p.x - kSamePoint, [&](int i, double x) {
      return along[static_cast<std::size_t>(i)].point.x < x;
    });
    int best = -1;
    double bestDist = kSamePoint;
    for (; lo != byX.end() && along[static_cast<std::size_t>(*lo)].point.x <= p.x + kSamePoint;
         ++lo) {
      const int c = *lo;
      if (c == end || c == other || !open(c, start)) continue;
      const double dist = pktPointDistance(&along[static_cast<std::size_t>(c)].point, &p);
      if (dist <= bestDist) {
        best = c;
        bestDist = dist;
      }
    }
    if (best >= 0) return best;
    return open(end, start) ? end : -1;
  };
  for (int start = 0; start < k; ++start) {
    if (!keep[static_cast<std::size_t>(start)] || used[static_cast<std::size_t>(start)]) continue;
    std::vector<PktElement> loop;
    int j = start;
    do {
      used[static_cast<std::size_t>(j)] = 1;
      const auto& piece = pieces[static_cast<std::size_t>(j)];
      const std::size_t at = loop.size();
      loop.insert(loop.end(), piece.begin(), piece.end());
      if (at > 0 && at < loop.size()) {
        // Crossings on one point may lie apart by the search's tolerance.
        const Vec2d e = offsetSplitPointOf(&loop[at - 1], kPktEnd);
        pktSetElementEnd(&loop[at], &e, kPktStart);
      }
      const int end = (j + 1) % k;
      j = next(end, start);
      if (j < 0) {
        loops->clear();
        return false;
      }
    } while (j != start);
    if (!loop.empty()) {
      const Vec2d e = offsetSplitPointOf(&loop.back(), kPktEnd);
      pktSetElementEnd(&loop.front(), &e, kPktStart);
    }
    finish(&loop);
  }
  return true;
}
