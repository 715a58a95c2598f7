#include "cycles/pocket/sequencing/ring_links.h"

#include <cmath>
#include <cstddef>
#include <optional>
#include <vector>

#include "cycles/pocket/elements/contour_crossings.h"
#include "cycles/pocket/elements/contour_distance.h"
#include "cycles/pocket/elements/element_geometry.h"
#include "cycles/pocket/elements/element_intersect.h"
#include "cycles/pocket/elements/element_repair.h"

namespace {

// After the first element within the limit, this many more are looked at.
constexpr int kMoreElements = 20;
// A later element replaces the link only when this much nearer.
constexpr double kBetterShare = 0.9;
// The outward link is shortened at each end by this share for its crossing
// check, and its limit lowered in these steps.
constexpr double kLinkTrim = 0.1;
constexpr int kLimitSteps = 10;

double along(const PktElement* e, const Vec2d& p) { return pktAlongElement(e, &p); }

// The length along e from its start to p.
double ringLinksLengthTo(const PktElement* e, const Vec2d& p) {
  return pktIsArc(e) ? along(e, p) * e->radius : along(e, p);
}

// The most lengthTo gives for a point of e: a contact may lie beyond a
// line's end by the margin of the boxes; an arc's angle stays below a full
// turn.
double mostLengthTo(const PktElement& e) {
  return pktIsArc(&e) ? kPktTwoPi * e.radius : pktElementLength(&e) + 2.0 * PktRingRuns::margin();
}

PktElement piece(const PktElement& e, const Vec2d* from, const Vec2d* to) {
  PktElement out = e;
  if (from != nullptr) pktSetElementEnd(&out, from, kPktStart);
  if (to != nullptr) pktSetElementEnd(&out, to, kPktEnd);
  return out;
}

// The normalised position, one at an element's end moved to the start of
// the next element.
PktRingPos canonical(const PktRingPos& pos, const PktElement* ring, int n) {
  PktRingPos c = pktRingPosNormalize(pos, ring, n);
  if (c.element < 1 || c.element > n) return c;
  const Vec2d end = pktEndOf(&ring[c.element - 1]);
  if (pktPointsEqual(&c.p, &end)) {
    c.element = c.element % n + 1;
    c.p = pktStartOf(&ring[c.element - 1]);
  }
  return c;
}

struct Piece {
  int index;  // element of the ring, from 0
  PktElement e;
};

// The ring's elements going forward from start: the rest of the start
// element, the following ones wrapping round; the part before the start
// point in tail (count 0 when the start is an element's start).
std::vector<Piece> piecesFrom(const PktElement* c, int n, const PktRingPos& start, Piece* tail,
                              bool* hasTail) {
  const PktRingPos s = canonical(start, c, n);
  const int i0 = s.element - 1;
  std::vector<Piece> out;
  const Vec2d s0 = pktStartOf(&c[i0]);
  *hasTail = !pktPointsEqual(&s.p, &s0);
  out.push_back({i0, *hasTail ? piece(c[i0], &s.p, nullptr) : c[i0]});
  for (int k = 1; k < n; ++k) {
    const int i = (i0 + k) % n;
    out.push_back({i, c[i]});
  }
  if (*hasTail) *tail = {i0, piece(c[i0], nullptr, &s.p)};
  return out;
}

struct Found {
  double d;
  Vec2d onC;
  Vec2d onR;
  int indexC;
  int indexR;
};

Found approach(const Piece& p, const PktElement* r, int nR, const PktRingRuns& runs) {
  Found f{0.0, {}, {}, p.index, 0};
  f.d = pktElementRingApproach(&p.e, r, nR, &f.onC, &f.onR, &f.indexR, &runs);
  return f;
}

void writeLink(const Found& f, PktRingPos* leave, PktRingPos* entry) {
  *leave = {f.indexC + 1, f.onC};
  *entry = {f.indexR + 1, f.onR};
}

}  // namespace

PktRingPos pktRingPosNormalize(const PktRingPos& pos, const PktElement* ring, int n) {
  if (n <= 0) return pos;
  if (pos.element == kPktPosStart) return {1, pktStartOf(&ring[0])};
  if (pos.element == kPktPosEnd) return {n, pktEndOf(&ring[n - 1])};
  return pos;
}

namespace {

struct PosKey {
  int rank;
  double param;
};

PosKey keyOf(const PktRingPos& pos, const PktRingPos& ref, const PktElement* ring, int n) {
  const PktRingPos c = canonical(pos, ring, n);
  const PktRingPos r = canonical(ref, ring, n);
  const double param = along(&ring[c.element - 1], c.p);
  const double refParam = along(&ring[r.element - 1], r.p);
  if (c.element == r.element && std::fabs(param - refParam) < kPktPointTol) {
    return {3 * n, 0.0};  // the reference itself ends the turn
  }
  int rank = c.element;
  if (c.element < r.element || (c.element == r.element && param < refParam)) rank += n;
  return {rank, param};
}

}  // namespace

bool pktRingPosBefore(const PktRingPos& a, const PktRingPos& b, const PktRingPos& ref,
                      const PktElement* ring, int n) {
  const PosKey ka = keyOf(a, ref, ring, n);
  const PosKey kb = keyOf(b, ref, ring, n);
  if (ka.rank != kb.rank) return ka.rank < kb.rank;
  return ka.param < kb.param - kPktPointTol;
}

bool pktRingPosEqual(const PktRingPos& a, const PktRingPos& b, const PktElement* ring, int n) {
  const PktRingPos ca = canonical(a, ring, n);
  const PktRingPos cb = canonical(b, ring, n);
  return ca.element == cb.element && pktPointsEqual(&ca.p, &cb.p);
}

namespace {

// The pieces of a walk along c from one start, with the approach of each
// to the ring r once it has been measured.  The searches of one outward
// link at falling limits walk the same pieces against the same ring, and an
// approach depends on nothing else, so each is measured once.  A walk
// belongs to one ring r and its runs.
class Walk {
 public:
  Walk(const PktElement* c, int nC, const PktRingPos& start)
      : pieces_(piecesFrom(c, nC, start, &tail_, &hasTail_)), found_(pieces_.size() + 1) {}
  const std::vector<Piece>& pieces() const { return pieces_; }
  // The part of the start element before the start point, if any.
  const Piece* tail() const { return hasTail_ ? &tail_ : nullptr; }
  // The approach to r of piece k, the tail being piece pieces().size().
  const Found& approachOf(std::size_t k, const PktElement* r, int nR, const PktRingRuns& runs) {
    if (!found_[k]) found_[k] = approach(k < pieces_.size() ? pieces_[k] : tail_, r, nR, runs);
    return *found_[k];
  }

 private:
  Piece tail_{};
  bool hasTail_ = false;
  std::vector<Piece> pieces_;
  std::vector<std::optional<Found>> found_;  // measured approaches, by piece
};

// pktLinkAlongRing with the runs of r, over the pieces of walk.  A piece
// whose approach cannot come below what would take it is passed over:
// within the limit before the first link, then below the share of the
// best.
int alongRing(Walk* walk, const PktElement* r, int nR, const PktRingRuns& runs, double limit,
              PktRingPos* leave, PktRingPos* entry) {
  const std::vector<Piece>& pieces = walk->pieces();
  bool found = false;
  Found best{};
  int after = 0;
  for (std::size_t k = 0; k < pieces.size(); ++k) {
    if (found && ++after > kMoreElements) break;
    if (runs.mayPassOver(&pieces[k].e, found ? kBetterShare * best.d : limit + kPktDistanceSlack)) {
      continue;
    }
    const Found& f = walk->approachOf(k, r, nR, runs);
    if (!found) {
      if (f.d < limit + kPktDistanceSlack) {
        best = f;
        found = true;
      }
    } else if (f.d < kBetterShare * best.d) {
      best = f;
    }
  }
  const Piece* tail = walk->tail();
  if (!found && tail != nullptr && !runs.mayPassOver(&tail->e, limit + kPktDistanceSlack)) {
    const Found& f = walk->approachOf(pieces.size(), r, nR, runs);
    if (f.d < limit + kPktDistanceSlack) {
      best = f;
      found = true;
    }
  }
  if (found) writeLink(best, leave, entry);
  return found ? 1 : 0;
}

}  // namespace

int pktLinkAlongRing(const PktElement* c, int nC, const PktElement* r, int nR,
                     const PktRingPos& start, double limit, PktRingPos* leave, PktRingPos* entry) {
  if (nC <= 0 || nR <= 0) return 0;
  Walk walk(c, nC, start);
  return alongRing(&walk, r, nR, PktRingRuns(r, nR), limit, leave, entry);
}

int pktLinkAlongReversed(const PktElement* c, int nC, const PktElement* r, int nR,
                         const PktRingPos& start, double limit, PktRingPos* leave,
                         PktRingPos* entry) {
  if (nC <= 0) return 0;
  std::vector<PktElement> back(c, c + nC);
  pktReverseContour(back.data(), nC);
  const PktRingPos s = pktRingPosNormalize(start, c, nC);
  const PktRingPos mirrored{nC - s.element + 1, s.p};
  if (pktLinkAlongRing(back.data(), nC, r, nR, mirrored, limit, leave, entry) == 0) return 0;
  leave->element = nC - leave->element + 1;
  return 1;
}

int pktLinkInward(const PktElement* c, int nC, const PktElement* k, int nK, const PktRingPos& start,
                  double limit, double* bound, PktRingPos* leave, PktRingPos* entry) {
  if (nC <= 0 || nK <= 0) return 0;
  Piece tail{};
  bool hasTail = false;
  std::vector<Piece> pieces = piecesFrom(c, nC, start, &tail, &hasTail);
  if (hasTail) pieces.push_back(tail);
  const PktRingRuns runs(k, nK);
  bool found = false;
  Found best{};
  double bestWalked = 0.0;
  double walked = 0.0;
  for (const Piece& p : pieces) {
    // Before the link, a piece that cannot come within the limit and whose
    // contact could not lie beyond the bound is passed over.
    if (!found && walked + mostLengthTo(p.e) <= *bound &&
        runs.mayPassOver(&p.e, limit + kPktDistanceSlack)) {
      walked += pktElementLength(&p.e);
      continue;
    }
    const Found f = approach(p, k, nK, runs);
    const double toContact = walked + ringLinksLengthTo(&p.e, f.onC);
    if (toContact > *bound) return 0;
    if (!found) {
      if (f.d < limit + kPktDistanceSlack) {
        best = f;
        bestWalked = toContact;
        found = true;
      }
    } else if (f.d < best.d - kPktDistanceSlack) {
      best = f;
      bestWalked = toContact;
    } else {
      break;
    }
    walked += pktElementLength(&p.e);
  }
  if (!found) return 0;
  *bound = bestWalked;
  writeLink(best, leave, entry);
  return 1;
}

namespace {

// pktLinkOutward with the runs of p; the walk along c from the visit's exit
// is made on first need and kept in *walk for later limits.
int outward(const PktElement* c, int nC, const PktElement* p, int nP, const PktRingRuns& runs,
            int pRing, const PktRingVisit& v, double limit, std::optional<Walk>* walk,
            PktRingPos* leave, PktRingPos* entry) {
  if (nC <= 0 || nP <= 0) return 0;
  PktRingPos in = pktRingPosNormalize(v.entry, c, nC);
  const Vec2d inStart = pktStartOf(&c[in.element - 1]);
  if (pktPointsEqual(&in.p, &inStart)) {
    in.element = in.element == 1 ? nC : in.element - 1;
    in.p = pktEndOf(&c[in.element - 1]);
  }
  PktRingPos out = pktRingPosNormalize(v.exit, c, nC);
  const Vec2d outEnd = pktEndOf(&c[out.element - 1]);
  if (pktPointsEqual(&out.p, &outEnd)) {
    out.element = out.element % nC + 1;
    out.p = pktStartOf(&c[out.element - 1]);
  }
  // Only the stretch still to cut, from the exit back to the entry, may
  // leave: a leave point beyond the exit would cut again what was cut.
  for (int step = 0; step < nC; ++step) {
    const int i = ((out.element - 1 - step) % nC + nC) % nC;
    if (step > 0 && i == out.element - 1) break;
    const bool last = i == in.element - 1;
    if (c[i].tag != pRing) {
      if (last) break;
      continue;
    }
    PktElement e = c[i];
    if (i == out.element - 1) e = piece(e, nullptr, &out.p);
    if (i == in.element - 1) e = piece(e, &in.p, nullptr);
    const Vec2d leavePoint = pktEndOf(&e);
    Vec2d q{};
    const int k = runs.firstNear(leavePoint, limit + kPktDistanceSlack, &q);
    if (k >= 0) {
      *leave = {i + 1, leavePoint};
      *entry = {k + 1, q};
      return 1;
    }
    if (last) break;
  }
  if (!walk->has_value()) walk->emplace(c, nC, v.exit);
  return alongRing(&**walk, p, nP, runs, limit, leave, entry);
}

}  // namespace

int pktLinkOutward(const PktElement* c, int nC, const PktElement* p, int nP, int pRing,
                   const PktRingVisit& v, double limit, PktRingPos* leave, PktRingPos* entry) {
  if (nC <= 0 || nP <= 0) return 0;
  std::optional<Walk> walk;
  return outward(c, nC, p, nP, PktRingRuns(p, nP), pRing, v, limit, &walk, leave, entry);
}

int pktLinkOutwardChecked(const PktElement* c, int nC, const PktElement* p, int nP, int pRing,
                          const PktRingVisit& v, double x, PktRingPos* leave, PktRingPos* entry) {
  if (nC <= 0 || nP <= 0) return 0;
  const PktRingRuns runs(p, nP);
  std::vector<PktCrossing> scratch(1);
  std::optional<Walk> walk;
  for (int step = kLimitSteps; step >= 1; --step) {
    const double limit = x * step / kLimitSteps;
    if (outward(c, nC, p, nP, runs, pRing, v, limit, &walk, leave, entry) == 0) return 0;
    const Vec2d a = leave->p;
    const Vec2d b = entry->p;
    PktElement seg{};
    seg.type = kPktLine;
    seg.p0 = {a.x + kLinkTrim * (b.x - a.x), a.y + kLinkTrim * (b.y - a.y)};
    seg.p1 = {b.x - kLinkTrim * (b.x - a.x), b.y - kLinkTrim * (b.y - a.y)};
    if (pktFindCrossings(&seg, 1, c, nC, scratch.data(), 1) == 0) return 1;
  }
  return 0;
}

double pktRingClosestPoints(const PktElement* c, int nC, const PktElement* r, int nR, Vec2d* onC,
                            PktRingPos* onR) {
  const PktRingRuns runs(r, nR);
  double best = 0.0;
  for (int i = 0; i < nC; ++i) {
    // An element that cannot come below the best leaves it as it is.
    if (i > 0 && runs.mayPassOver(&c[i], best)) continue;
    Vec2d pc{}, pr{};
    int k = 0;
    const double d = pktElementRingApproach(&c[i], r, nR, &pc, &pr, &k, &runs);
    if (i == 0 || d < best) {
      best = d;
      *onC = pc;
      *onR = {k + 1, pr};
    }
  }
  return best;
}
