#include "cycles/pocket/offset/raw_offset.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "cycles/pocket/elements/element_corners.h"
#include "cycles/pocket/elements/element_geometry.h"
#include "cycles/pocket/elements/element_intersect.h"
#include "cycles/pocket/offset/contour_clean.h"
#include "cycles/pocket/offset/offset_state.h"
#include "cycles/pocket/run/kernel_errors.h"
#include "cycles/pocket/run/kernel_settings.h"
#include "cycles/pocket/run/run_state.h"
#include "geometry/primitives/primitives.h"

namespace {

constexpr double kTrimJoinGap = 0.001;    // ends this close are joined without a crossing
constexpr double kTangentGapFloor = 0.5;  // a tangent arc keeps its own start beyond this
constexpr double kClosingStretch = 10.0;  // the closing move may not stretch more
constexpr double kTrimSlack = 0.0001;     // a trim point this far outside an element still trims

Vec2d pointOf(const PktElement* e, int kind) {
  Vec2d p{0.0, 0.0};
  pktElementPoint(e, &p, kind);
  return p;
}

// The element moved by d to side s; false when it has no direction.
bool moved(const PktElement* in, double d, int s, PktElement* o) {
  Vec2d ns, ne;
  if (pktElementNormal(in, &ns, kPktStart, s) == 0 || pktElementNormal(in, &ne, kPktEnd, s) == 0) {
    return false;
  }
  const Vec2d a = pointOf(in, kPktStart), b = pointOf(in, kPktEnd);
  Vec2d sa, sb;
  vec2Scale(d, &ns, &sa);
  vec2Scale(d, &ne, &sb);
  *o = *in;
  Vec2d p, q;
  vec2AddSigned(&a, &sa, &p, 1);
  vec2AddSigned(&b, &sb, &q, 1);
  pktSetElementEnd(o, &p, kPktStart);
  pktSetElementEnd(o, &q, kPktEnd);
  return true;
}

double lineParameter(const PktElement* line, const Vec2d& p) {
  const Vec2d s = pointOf(line, kPktStart), t = pointOf(line, kPktEnd);
  return (p.x - s.x) * (t.x - s.x) + (p.y - s.y) * (t.y - s.y);
}

// Angle swept from the arc's start to p in its direction, in [0, 2 pi).
double sweepTo(const PktElement* arc, const Vec2d& p) {
  const Vec2d s = pointOf(arc, kPktStart);
  const double a0 = pktPolarAngle(s.y - arc->p0.y, s.x - arc->p0.x);
  const double a1 = pktPolarAngle(p.y - arc->p0.y, p.x - arc->p0.x);
  double sw = arc->direction == 1 ? a1 - a0 : a0 - a1;
  while (sw < 0.0) sw += kPktTwoPi;
  while (sw >= kPktTwoPi) sw -= kPktTwoPi;
  return sw;
}

// The crossing at which the offsets prev and next of an inner corner are
// trimmed; false when they do not meet.
bool trimPoint(const PktElement* prev, const PktElement* next, Vec2d* x) {
  Vec2d a, b;
  if (prev->type == kPktLine && next->type == kPktLine) {
    return pktLineLineIntersect(prev, next, x) == 1;
  }
  if (prev->type == kPktLine) {  // an arc after a line: nearer the line's end
    const int k = pktLineCircleIntersect(prev, next, &a, &b);
    if (k <= 0) return false;
    const Vec2d end = pointOf(prev, kPktEnd);
    *x = k == 2 && pktPointDistance(&b, &end) < pktPointDistance(&a, &end) ? b : a;
    return true;
  }
  if (next->type == kPktLine) {  // a line after an arc: nearer the line's start
    const int k = pktLineCircleIntersect(next, prev, &a, &b);
    if (k <= 0) return false;
    const Vec2d start = pointOf(next, kPktStart);
    *x = k == 2 && pktPointDistance(&b, &start) < pktPointDistance(&a, &start) ? b : a;
    return true;
  }
  const int k = pktCircleCircleIntersect(prev, next, &a, &b);
  if (k <= 0) return false;
  *x = k == 2 && sweepTo(next, b) < sweepTo(next, a) ? b : a;
  return true;
}

// The joint of a corner turning by turn, offset to side s: -1 where the
// offsets part (an outer corner, joined by its corner arc), 1 where they
// cross, 0 straight on.
int jointKind(int turn, int s) { return turn == kPktTurnReversal ? -1 : turn * s; }

// Whether trimming e at x keeps its direction: for the element before the
// corner (atEnd) x must not lie before its start, for the one after it not
// beyond its end.
bool trimKeepsDirection(const PktElement* e, const Vec2d& x, bool atEnd) {
  const Vec2d s = pointOf(e, kPktStart), t = pointOf(e, kPktEnd);
  if (e->type == kPktLine) {
    const double len = pktPointDistance(&s, &t);
    const double along = lineParameter(e, x) / (len > 0.0 ? len : 1.0);
    return atEnd ? along >= -kTrimSlack : along <= len + kTrimSlack;
  }
  // Angles swept from the start: the arc, then what lies beyond its end,
  // then (the second half of the rest) what lies before its start.
  const double sweep = pktElementIsClosed(e) ? kPktTwoPi : sweepTo(e, t);
  const double at = sweepTo(e, x);
  const double slack = kTrimSlack / std::max(e->radius, kTrimSlack);
  const double half = sweep + (kPktTwoPi - sweep) / 2.0;
  if (at <= sweep + slack || at >= kPktTwoPi - slack) return true;
  return atEnd ? at <= half : at > half;
}

// The mitre of an outer corner: the point where the offsets prev and next,
// extended beyond prev's end and before next's start, meet within the
// tolerance of the corner arc of radius d about the input corner that they
// would otherwise be joined by; false when they meet farther out or not at
// all.
bool mitrePoint(const PktElement* prev, const PktElement* next, const Vec2d& corner, double d,
                Vec2d* x) {
  Vec2d a, b;
  int k = 0;
  if (prev->type == kPktLine && next->type == kPktLine) {
    k = pktLineLineIntersect(prev, next, &a);
  } else if (prev->type == kPktLine) {
    k = pktLineCircleIntersect(prev, next, &a, &b);
  } else if (next->type == kPktLine) {
    k = pktLineCircleIntersect(next, prev, &a, &b);
  } else {
    k = pktCircleCircleIntersect(prev, next, &a, &b);
  }
  if (k <= 0) return false;
  *x = k == 2 && pktPointDistance(&b, &corner) < pktPointDistance(&a, &corner) ? b : a;
  return pktPointDistance(x, &corner) <= d + pktTolerance && trimKeepsDirection(prev, *x, true) &&
         trimKeepsDirection(next, *x, false);
}

// Whether a trimmed element has shrunk to a point (an arc trimmed until its
// ends meet is a point, not a full circle).
bool shrunkToNothing(const PktElement* e) {
  const Vec2d s = pointOf(e, kPktStart), t = pointOf(e, kPktEnd);
  return pktPointsEqual(&s, &t);
}

// Whether two input elements overlap: collinear lines sharing a stretch, or
// arcs of one circle.
bool overlapping(const PktElement* a, const PktElement* b) {
  Vec2d p, q;
  if (a->type == kPktLine && b->type == kPktLine) return pktSegmentSegmentIntersect(a, b, &p) == -1;
  if (a->type == kPktArc && b->type == kPktArc) return pktCircleCircleIntersect(a, b, &p, &q) == -1;
  return false;
}

struct RawBuilder {
  double d;
  int s;
  PktElement* out;
  int count = 0;
  int result = 1;
  bool limitHit = false;
  // Outer corners whose mitre lies within the tolerance of their arc are
  // mitred instead (a contour whose corner arcs would pass the limit).
  bool mitreNearArcs = false;
  std::vector<int> after;  // per offset element: the input element it offsets or follows

  // Appends e, the offset of input element source or a joint after it.
  bool append(const PktElement& e, int source) {
    if (count >= kPktRawOffsetLimit) {
      limitHit = true;
      return false;
    }
    out[count++] = e;
    after.push_back(source);
    return true;
  }

  void pop() {
    --count;
    after.pop_back();
  }

  // Two lines from the end of prev through the input corner to the start of
  // next, where trimming at the crossing would turn an element round.
  bool cornerLines(const Vec2d& corner, const PktElement& prev, const PktElement& next,
                   int source) {
    PktElement a{};
    a.type = kPktLine;
    a.tag = prev.tag > next.tag ? prev.tag : next.tag;
    a.p0 = pointOf(&prev, kPktEnd);
    a.p1 = corner;
    PktElement b = a;
    b.p0 = corner;
    b.p1 = pointOf(&next, kPktStart);
    return append(a, source) && append(b, source);
  }

  PktElement cornerArc(const Vec2d& corner, const PktElement& prev, const PktElement& next) const {
    PktElement arc{};
    arc.type = kPktArc;
    arc.tag = prev.tag > next.tag ? prev.tag : next.tag;
    arc.p0 = corner;
    arc.p1 = pointOf(&prev, kPktEnd);
    arc.p2 = pointOf(&next, kPktStart);
    arc.radius = d;
    arc.direction = -s;
    return arc;
  }
};

// Whether the input arc i, bent towards the side s by less than d, meets a
// neighbour at an outer corner.  Its ends are then corners of the chain,
// each of whose offsets is an arc of radius d about it; the offsets of the
// arc's neighbours alone, joined at one of them, would lose the other.
bool insideOutArcHasOuterCorner(const PktElement* elements, int n, int i, bool closed, int s) {
  int turn = 0;
  if ((i > 0 || closed) && pktCornerTurn(&elements[(i + n - 1) % n], &elements[i], &turn) == 1 &&
      jointKind(turn, s) == -1) {
    return true;
  }
  return (i + 1 < n || closed) && pktCornerTurn(&elements[i], &elements[(i + 1) % n], &turn) == 1 &&
         jointKind(turn, s) == -1;
}

// The raw offset, its outer corners mitred where their mitre lies within
// the tolerance of their arc when mitre is set.  *overLimit tells a result
// of 0 for the element limit apart.
int rawOffset(double d, const PktElement* elements, int n, PktElement* out, int* outCount, int s,
              bool mitre, bool* overLimit) {
  *outCount = 0;
  *overLimit = false;
  if (n <= 0) return 0;
  RawBuilder rb{d, s, out, 0, 1, false, mitre, {}};
  const bool closed = pktContourIsClosed(elements, n);
  int lastIn = -1;  // the input element of the last offset appended
  // An offset that the trim at its start consumed whole, with its input
  // element: the outer corner at its far end is still formed.
  PktElement consumed{};
  int consumedIn = -1;
  for (int i = 0; i < n; ++i) {
    const PktElement* in = &elements[i];
    PktElement cur;
    if (!moved(in, d, s, &cur)) return 0;
    // An arc offset onto its centre is dropped, and so is one offset past
    // it: turned inside out, each of its points lies nearer than d to the
    // rest of the arc, so the loop removal would cut all of it away (and a
    // full circle would survive as a small circle).
    // Where such an arc meets a neighbour at an outer corner it is offset
    // as its chord instead: the chord runs from one of its corners' arcs to
    // the other's, and lies as wholly within d of the arc as the arc turned
    // inside out, so the loop removal cuts it away between the corner arcs.
    if (cur.type == kPktArc && in->direction == s && !geoAlmostEqual(cur.radius, 0.0) &&
        d > in->radius && !pktElementIsClosed(in) &&
        insideOutArcHasOuterCorner(elements, n, i, closed, s)) {
      cur = pktLineElement(pointOf(&cur, kPktStart), pointOf(&cur, kPktEnd), in->tag);
    }
    if (cur.type == kPktArc && in->direction == s &&
        (geoAlmostEqual(cur.radius, 0.0) || d > in->radius)) {
      // An arc offset onto its centre leaves that point.  When the offset
      // before it ends there, or reaches it by the corner arc of an outer
      // joint, the next joint turns from this arc: two such arcs at a notch
      // are bridged by the notch's corner arc, not left with a gap.
      if (geoAlmostEqual(cur.radius, 0.0) && lastIn >= 0 && rb.count > 0) {
        const Vec2d point = pointOf(&cur, kPktStart);
        const Vec2d prevEnd = pointOf(&out[rb.count - 1], kPktEnd);
        if (pktPointsEqual(&prevEnd, &point)) {
          lastIn = i;
        } else {
          int turn = 0;
          if (pktCornerTurn(&elements[lastIn], in, &turn) == 0) return 0;
          if (jointKind(turn, s) == -1) {
            if (!rb.append(rb.cornerArc(pointOf(in, kPktStart), out[rb.count - 1], cur), lastIn)) {
              break;
            }
            lastIn = i;
          }
        }
      }
      continue;
    }
    if (lastIn < 0 || rb.count == 0) {
      if (!rb.append(cur, i)) break;
      lastIn = i;
      continue;
    }
    Vec2d meet;
    if (consumedIn >= 0 && consumedIn + 1 == i && !trimPoint(&out[rb.count - 1], &cur, &meet)) {
      // The last offset and this one do not meet: the consumed offset's
      // outer corner gets its corner arc, from its end to this offset's
      // start, trimmed where the last offset crosses it (else the joint
      // is left with a gap).
      int turn = 0;
      if (pktCornerTurn(&elements[consumedIn], in, &turn) == 0) return 0;
      PktElement* last = &out[rb.count - 1];
      const PktElement bridge = rb.cornerArc(pointOf(in, kPktStart), consumed, cur);
      Vec2d x;
      if (jointKind(turn, s) == -1 && trimPoint(last, &bridge, &x) &&
          trimKeepsDirection(last, x, true) && trimKeepsDirection(&bridge, x, false)) {
        PktElement arc = bridge;
        pktSetElementEnd(last, &x, kPktEnd);
        pktSetElementEnd(&arc, &x, kPktStart);
        if (shrunkToNothing(last)) rb.pop();
        const int source = consumedIn;
        consumedIn = -1;
        if (!shrunkToNothing(&arc) && !rb.append(arc, source)) break;
        if (!rb.append(cur, i)) break;
        lastIn = i;
        continue;
      }
    }
    consumedIn = -1;
    int turn = 0;
    if (pktCornerTurn(&elements[lastIn], in, &turn) == 0) return 0;
    const int k = jointKind(turn, s);
    PktElement* prev = &out[rb.count - 1];
    const Vec2d prevEnd = pointOf(prev, kPktEnd);
    bool keep = true;
    if (k == -1) {
      const Vec2d corner = pointOf(in, kPktStart);
      Vec2d x;
      if (rb.mitreNearArcs && mitrePoint(prev, &cur, corner, d, &x)) {
        pktSetElementEnd(prev, &x, kPktEnd);
        pktSetElementEnd(&cur, &x, kPktStart);
      } else if (!rb.append(rb.cornerArc(corner, *prev, cur), lastIn)) {
        break;
      }
    } else if (k == 1) {
      Vec2d x;
      if (trimPoint(prev, &cur, &x)) {
        // Where the crossing lies beyond the end of the new offset, or
        // before the start of the last one, that offset lies wholly on the
        // cut-away side of the corner (a short element where the distance
        // exceeds the curvature): it is dropped and the corner formed with
        // the element beyond it.
        bool joined = false;
        for (;;) {
          prev = &out[rb.count - 1];
          const bool prevKeeps = trimKeepsDirection(prev, x, true);
          const bool curKeeps = trimKeepsDirection(&cur, x, false);
          if (prevKeeps && curKeeps) {
            pktSetElementEnd(prev, &x, kPktEnd);
            pktSetElementEnd(&cur, &x, kPktStart);
            if (shrunkToNothing(prev)) rb.pop();
            keep = !shrunkToNothing(&cur);
            joined = true;
            break;
          }
          if (prevKeeps) {
            keep = false;
            joined = true;
            consumed = cur;
            consumedIn = i;
            break;
          }
          // The last offset is consumed: drop it and try the one before
          // (never the first, which the closing joint needs).
          if (rb.count < 3) break;
          rb.pop();
          lastIn = rb.after.back();
          if (!trimPoint(&out[rb.count - 1], &cur, &x)) break;
        }
        if (!keep) continue;
        if (!joined && !rb.cornerLines(pointOf(in, kPktStart), out[rb.count - 1], cur, lastIn)) {
          break;
        }
      } else {
        const Vec2d cs = pointOf(&cur, kPktStart);
        if (std::fabs(cs.x - prevEnd.x) < kTrimJoinGap &&
            std::fabs(cs.y - prevEnd.y) < kTrimJoinGap) {
          pktSetElementEnd(&cur, &prevEnd, kPktStart);
        } else {
          rb.result = kPktRawGap;
        }
      }
    } else {
      // Tangent joint.  An arc whose own offset start lies far from the end
      // before it keeps its start (the crossing search closes the gap); one
      // whose offset end lies nearer shrinks to nothing.
      const Vec2d cs = pointOf(&cur, kPktStart), ce = pointOf(&cur, kPktEnd);
      Vec2d start = prevEnd;
      if (cur.type == kPktArc && in->radius > d) {
        const double gap = pktPointDistance(&cs, &prevEnd);
        if (gap > kTangentGapFloor && gap > (in->radius - d) / 2.0) {
          start = cs;
        } else if (pktPointDistance(&ce, &prevEnd) < gap) {
          // It would start at its own end and shrink to nothing: it is
          // left out here, since an arc whose ends meet is a full circle to
          // the trim at the next corner.
          continue;
        }
      }
      pktSetElementEnd(&cur, &start, kPktStart);
    }
    if (keep && !rb.append(cur, i)) break;
    lastIn = i;
  }
  if (rb.limitHit) {
    *overLimit = true;
    return 0;
  }
  if (closed && rb.count > 0) {
    int turn = 0;
    if (pktCornerTurn(&elements[lastIn], &elements[0], &turn) == 0) return 0;
    const int k = jointKind(turn, s);
    PktElement* first = &out[0];
    PktElement* last = &out[rb.count - 1];
    const Vec2d lastEnd = pointOf(last, kPktEnd);
    // The first input elements may have been dropped (arcs offset past
    // their centres): the corner arc then ends where the first of them
    // would have started, and a line leads on to the first offset kept;
    // the loop removal cuts it away with the part of the corner arc inside
    // the first offset.  Ending the arc there instead, at a point that does
    // not lie on its circle, moves its centre off the corner.
    PktElement dropped{};
    const bool droppedFirst = lastIn == n - 1 && !rb.after.empty() && rb.after[0] > 0 &&
                              moved(&elements[0], d, s, &dropped);
    if (k == -1 && droppedFirst) {
      const Vec2d corner = pointOf(&elements[0], kPktStart);
      const PktElement arc = rb.cornerArc(corner, *last, dropped);
      const Vec2d from = pointOf(&dropped, kPktStart);
      const Vec2d to = pointOf(first, kPktStart);
      if (!rb.append(arc, lastIn) ||
          (!pktPointsEqual(&from, &to) && !rb.append(pktLineElement(from, to, arc.tag), lastIn))) {
        *overLimit = true;
        return 0;
      }
    } else if (k == -1) {
      const Vec2d corner = pointOf(&elements[0], kPktStart);
      Vec2d x;
      if (rb.mitreNearArcs && rb.count > 1 && mitrePoint(last, first, corner, d, &x)) {
        pktSetElementEnd(last, &x, kPktEnd);
        pktSetElementEnd(first, &x, kPktStart);
      } else if (!rb.append(rb.cornerArc(corner, *last, *first), lastIn)) {
        *overLimit = true;
        return 0;
      }
      if (!pktSwitches.axisParallel && overlapping(&elements[n - 1], &elements[0])) {
        rb.result = kPktRawOverlap;
      }
    } else if (k == 1) {
      Vec2d x;
      if (rb.count > 1 && trimPoint(last, first, &x) &&
          !(trimKeepsDirection(last, x, true) && trimKeepsDirection(first, x, false))) {
        if (!rb.cornerLines(pointOf(&elements[0], kPktStart), *last, *first, lastIn)) {
          *overLimit = true;
          return 0;
        }
      } else if (rb.count > 1 && trimPoint(last, first, &x)) {
        pktSetElementEnd(last, &x, kPktEnd);
        pktSetElementEnd(first, &x, kPktStart);
        if (shrunkToNothing(last)) rb.pop();
        if (rb.count > 1 && shrunkToNothing(first)) {
          for (int i = 1; i < rb.count; ++i) out[i - 1] = out[i];
          --rb.count;
        }
        if (rb.count == 2 && out[0].type == kPktLine && out[1].type == kPktLine) {
          Vec2d p;
          if (pktLineLineIntersect(&out[0], &out[1], &p) == -1) rb.result = kPktRawGap;
        }
      } else {
        const Vec2d fs = pointOf(first, kPktStart);
        if (std::fabs(fs.x - lastEnd.x) < kTrimJoinGap &&
            std::fabs(fs.y - lastEnd.y) < kTrimJoinGap) {
          pktSetElementEnd(first, &lastEnd, kPktStart);
        } else {
          rb.result = kPktRawGap;
        }
      }
    } else {
      const PktElement saved = *first;
      const double before = pktElementLength(first);
      pktSetElementEnd(first, &lastEnd, kPktStart);
      if (pktElementLength(first) > kClosingStretch * before && rb.count > 1) {
        *first = saved;
        rb.result = kPktRawGap;
      }
    }
  }
  rb.count = pktCleanContour(out, rb.count);
  *outCount = rb.count;
  return rb.result;
}

}  // namespace

int pktRawOffset(double d, const PktElement* elements, int n, PktElement* out, int* outCount,
                 int s) {
  bool overLimit = false;
  int result = rawOffset(d, elements, n, out, outCount, s, false, &overLimit);
  if (overLimit) {
    // The corner arcs of a dense contour may pass the limit where the
    // offsets themselves do not: its small outer turns are mitred.
    result = rawOffset(d, elements, n, out, outCount, s, true, &overLimit);
  }
  if (overLimit) pktKernelError(kPktCodeTooManyElements);
  return result;
}

namespace {

// Ends of two offsets this near are joined without a corner piece.
constexpr double kClosedJoinGap = 1e-9;

// Closes the joint from the offset prev (its input ends at corners.front())
// to the offset next (its input starts at corners.back()); the corners
// between are the ends of input elements left out.  Trims prev and next or
// appends the joining pieces to out.  false when next shrinks to nothing.
bool closeJoint(double d, int s, int turn, const std::vector<Vec2d>& corners, PktElement* prev,
                PktElement* next, std::vector<PktElement>* out) {
  const Vec2d pe = pointOf(prev, kPktEnd), ns = pointOf(next, kPktStart);
  const int tag = prev->tag > next->tag ? prev->tag : next->tag;
  if (corners.size() == 1) {
    if (pktPointDistance(&pe, &ns) <= kClosedJoinGap) {
      pktSetElementEnd(next, &pe, kPktStart);
      return true;
    }
    const int k = jointKind(turn, s);
    if (k < 0) {
      PktElement arc{};
      arc.type = kPktArc;
      arc.tag = tag;
      arc.p0 = corners[0];
      arc.p1 = pe;
      arc.p2 = ns;
      arc.radius = d;
      arc.direction = -s;
      out->push_back(arc);
      return true;
    }
    Vec2d x;
    if (k > 0 && trimPoint(prev, next, &x) && trimKeepsDirection(prev, x, true) &&
        trimKeepsDirection(next, x, false)) {
      pktSetElementEnd(prev, &x, kPktEnd);
      pktSetElementEnd(next, &x, kPktStart);
      if (shrunkToNothing(prev) && out->size() > 1) {
        out->pop_back();
        const Vec2d e = pointOf(&out->back(), kPktEnd);
        if (!pktPointsEqual(&e, &x)) out->push_back(pktLineElement(e, x, tag));
      }
      return !shrunkToNothing(next);
    }
  }
  // Both ends lie at the distance d from the corner, so the line from one to
  // the other runs inside the circle of radius d about it, nearer than d to
  // the chain.  Past left-out elements the lines run through their corners.
  if (corners.size() == 1) {
    out->push_back(pktLineElement(pe, ns, tag));
    return true;
  }
  Vec2d from = pe;
  for (const Vec2d& c : corners) {
    out->push_back(pktLineElement(from, c, tag));
    from = c;
  }
  out->push_back(pktLineElement(from, ns, tag));
  return true;
}

// The side to which the corner from e1 into e2 turns: +1 left, -1 right, 0
// straight on, kPktTurnReversal back; from the tangents alone.
int exactTurn(const PktElement* e1, const PktElement* e2) {
  Vec2d t1, t2;
  if (pktElementTangent(e1, &t1, kPktEnd) == 0 || pktElementTangent(e2, &t2, kPktStart) == 0) {
    return 0;
  }
  const double cross = pktCross(&t1, &t2);
  if (cross > 0.0) return kPktTurnLeft;
  if (cross < 0.0) return kPktTurnRight;
  return t1.x * t2.x + t1.y * t2.y < 0.0 ? kPktTurnReversal : kPktTurnStraight;
}

}  // namespace

bool pktClosedRawOffset(double d, const PktElement* elements, int n, int s,
                        std::vector<PktElement>* out) {
  out->clear();
  std::vector<Vec2d> corners;
  int first = -1, last = -1;
  for (int i = 0; i < n; ++i) {
    const PktElement* in = &elements[i];
    PktElement cur;
    if (!moved(in, d, s, &cur)) return false;
    // An arc bent towards the side by a radius below d is offset inside
    // out: onto the far side of its centre, at d - radius from it.  One of
    // radius d shrinks to its centre and is left out.
    if (cur.type == kPktArc && in->direction == s && std::fabs(d - in->radius) <= kClosedJoinGap) {
      continue;
    }
    if (last >= 0) {
      corners.clear();
      for (int j = last; j < i; ++j) corners.push_back(pointOf(&elements[j], kPktEnd));
      // The last element of out is the offset of the last input kept.
      if (!closeJoint(d, s, exactTurn(&elements[last], in), corners, &out->back(), &cur, out)) {
        continue;
      }
    } else {
      first = i;
    }
    out->push_back(cur);
    last = i;
  }
  if (out->empty()) return true;
  corners.clear();
  for (int j = last; j < n; ++j) corners.push_back(pointOf(&elements[j], kPktEnd));
  for (int j = 0; j < first; ++j) corners.push_back(pointOf(&elements[j], kPktEnd));
  if (out->size() == 1 && corners.size() == 1) {
    // A single element: a full circle joins itself.
    const Vec2d e = pointOf(&out->front(), kPktEnd), f = pointOf(&out->front(), kPktStart);
    if (pktPointsEqual(&e, &f)) return true;
  }
  PktElement head = out->front();
  PktElement* tail = &out->back();
  std::vector<PktElement> joint;
  joint.push_back(*tail);
  if (!closeJoint(d, s, exactTurn(&elements[last], &elements[first]), corners, &joint[0], &head,
                  &joint)) {
    out->erase(out->begin());
  } else {
    out->front() = head;
  }
  out->back() = joint[0];
  out->insert(out->end(), joint.begin() + 1, joint.end());
  return true;
}
