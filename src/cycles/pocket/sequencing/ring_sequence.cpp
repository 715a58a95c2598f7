#include "cycles/pocket/sequencing/ring_sequence.h"

#include <cmath>
#include <map>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "cycles/pocket/contours/contour_store.h"
#include "cycles/pocket/contours/held_contour.h"
#include "cycles/pocket/elements/contour_crossings.h"
#include "cycles/pocket/elements/contour_distance.h"
#include "cycles/pocket/elements/element_geometry.h"
#include "cycles/pocket/elements/element_intersect.h"
#include "cycles/pocket/links/link_collisions.h"
#include "cycles/pocket/links/tangent_link.h"
#include "cycles/pocket/offset/offset_state.h"
#include "cycles/pocket/rings/ring_pool.h"
#include "cycles/pocket/run/kernel_errors.h"
#include "cycles/pocket/run/kernel_settings.h"
#include "cycles/pocket/run/level_phases.h"
#include "cycles/pocket/run/run_state.h"
#include "cycles/pocket/sequencing/bound_runs.h"
#include "geometry/primitives/primitives.h"

namespace {

// The walked-length bound of the inward link search at the start of a step.
constexpr double kNoWalkBound = 100000.0;
// A link longer than x / 2 is checked against the input contours.
constexpr double kCheckedLinkShare = 0.5;
// The step that takes outer and inner neighbours together: the second
// outward search reaches 1.2 x; an inner neighbour nearer than 2 x (1.5 x
// from ring 0) is searched once more at its distance plus the slack.
constexpr double kBothOuterReach = 1.2;
constexpr double kBothInnerReach = 2.0;
constexpr double kBothFirstInnerReach = 1.5;
constexpr double kBothInnerSlack = 0.1;
// The most elements a blend link between two rings may have.
constexpr int kRingSequenceBlendLinkElements = 10000;

PktSequenceOutput output{};
// Follows the lifts and cuts when the move output does not answer.
int ownPlungeNeeded = 0;

// An input contour held while a run sequences, with its crossing search
// (null when there was no memory for it).
struct HeldInput {
  bool held = false;
  PktHeldContour contour;
  std::unique_ptr<PktCrossingSearch> search;
};

struct Run {
  std::vector<PktRingVisit> stack;
  bool startUsed = false;
  bool both = false;             // direct sequencing, outer and inner neighbours together
  std::vector<PktElement> link;  // the elements of a blend link
  // While a run sequences the rings: the least distances of pairs of rings
  // measured so far, by (ring, other ring).
  bool sequencing = false;
  std::map<std::pair<int, int>, double> least;
  // The input contours the links are checked against, held on first need.
  std::vector<HeldInput> inputs;
};
Run run;

int emitElement(const PktElement* e) {
  ownPlungeNeeded = 0;
  return output.element != nullptr ? output.element(e) : 1;
}

void lift() {
  ownPlungeNeeded = 1;
  if (output.lift != nullptr) output.lift();
}

bool plungeNeeded() {
  return output.plungeNeeded != nullptr ? output.plungeNeeded() != 0 : ownPlungeNeeded != 0;
}

void label(const char* name, const char* value) {
  if (output.label != nullptr) output.label(name, value);
}

void checkStart(Vec2d* p) {
  if (output.rampLinkCheck != nullptr) output.rampLinkCheck(p);
}

const PktElement* elementsOf(int ring) { return pktRingElements(ring); }
int countOf(int ring) {
  const PktRingNode* n = pktRingNode(ring);
  return n != nullptr ? n->elementCount : 0;
}

// pktRingMinDistance of ring a to ring b.  The rings stay as they are while
// a run sequences them, and its steps ask for the same pairs again and
// again: a run measures each pair once.
double ringMinDistance(int a, int b) {
  const std::pair<int, int> key{a, b};
  if (run.sequencing) {
    const auto known = run.least.find(key);
    if (known != run.least.end()) return known->second;
  }
  const double d = pktRingMinDistance(elementsOf(a), countOf(a), elementsOf(b), countOf(b));
  if (run.sequencing) run.least.emplace(key, d);
  return d;
}

int stateOf(int ring) { return pktRingIsMarked(ring); }
int innerCount(int ring) { return pktRingNode(ring)->parentCount; }
int outerCount(int ring) { return pktRingNode(ring)->childCount; }
int inner(int ring, int k) { return pktRingParent(ring, k); }
int outer(int ring, int k) { return pktRingChild(ring, k); }
int mainOuter(int ring) { return pktRingFirstClass1Child(ring); }

bool hasOuterWithOuters(int ring, int m) {
  for (int k = 1; k <= outerCount(ring); ++k) {
    const int o = outer(ring, k);
    if (o == m || (o >= 0 && outerCount(o) > 0)) return true;
  }
  return false;
}

// Calls visit(ring, elements, count) for every open inner neighbour of ring
// r; false when the elements of one cannot be read.
template <class Visit>
bool eachOpenInner(int r, Visit visit) {
  for (int k = 1; k <= innerCount(r); ++k) {
    const int kr = inner(r, k);
    if (kr < 0 || stateOf(kr) != kPktRingOpen) continue;
    const PktElement* ke = elementsOf(kr);
    if (ke == nullptr) return false;
    visit(kr, ke, countOf(kr));
  }
  return true;
}

// False when an inner neighbour S of p other than c is not visited, has
// more than one outer neighbour, and among them c's main outer neighbour or
// a ring with outer neighbours of its own.
bool siblingsSettled(int p, int c) {
  const int m = mainOuter(c);
  for (int k = 1; k <= innerCount(p); ++k) {
    const int s = inner(p, k);
    if (s == c || s < 0) continue;
    if (stateOf(s) == kPktRingOpen && outerCount(s) > 1 && hasOuterWithOuters(s, m)) return false;
  }
  return true;
}

bool otherOuterReady(const std::vector<int>& candidates, int m, int c) {
  for (int b : candidates) {
    if (b == m) continue;
    if (innerCount(b) == 0) return true;
    bool allDone = true;
    for (int k = 1; k <= innerCount(b); ++k) {
      const int s = inner(b, k);
      if (s == c || s < 0 || outerCount(s) <= 1) continue;
      if (mainOuter(s) < 0 && stateOf(s) == kPktRingOpen) return true;
      if ((mainOuter(s) >= 0 || stateOf(s) != kPktRingOpen) && stateOf(s) != kPktRingDone) {
        allDone = false;
      }
    }
    if (allDone) return true;
  }
  return false;
}

bool allInnerVisited(int c, int except) {
  for (int k = 1; k <= innerCount(c); ++k) {
    const int s = inner(c, k);
    if (s != except && s >= 0 && stateOf(s) == kPktRingOpen) return false;
  }
  return true;
}

bool doneWithNeighbours(int ring) {
  if (stateOf(ring) != kPktRingDone) return false;
  for (int k = 1; k <= innerCount(ring); ++k) {
    if (stateOf(inner(ring, k)) != kPktRingDone) return false;
  }
  for (int k = 1; k <= outerCount(ring); ++k) {
    if (stateOf(outer(ring, k)) != kPktRingDone) return false;
  }
  return true;
}

// R and the rings of the visits below the top of the stack are done with
// all their neighbours.
bool stackSettled(int r) {
  if (!doneWithNeighbours(r)) return false;
  for (std::size_t i = 0; i + 1 < run.stack.size(); ++i) {
    if (!doneWithNeighbours(run.stack[i].ring)) return false;
  }
  return true;
}

int push(const PktRingVisit& v) {
  if (static_cast<int>(run.stack.size()) >= kPktMaxRingVisits) return -1;
  run.stack.push_back(v);
  if (stateOf(v.ring) != kPktRingHeld) pktRingMark(v.ring, kPktRingStacked);
  return 1;
}

struct Candidate {
  int ring;
  PktRingPos leave;
  PktRingPos entry;
};

// Whether the tool going straight from the candidate's leave point to its
// entry comes nearer a wall or an island than its allowance.
bool linkHitsInput(const Candidate& k) {
  const PktElement line = pktLineElement(k.leave.p, k.entry.p, kPktTagOpen);
  return pktSegmentHitsInput(&line) != 0;
}

bool hasFreeElement(const PktElement* e, int n) {
  for (int i = 0; i < n; ++i) {
    if (e[i].tag < 0) return true;
  }
  return false;
}

// With rapid moves over stock, a link to a ring with free elements leaves
// c at the end of a bound run and enters that ring at the start of the
// bound run that holds the entry.  Into a ring without free elements (only
// when bothWays), a link that would leave at the start of a bound run
// leaves at the end of the run before it instead, and enters the ring at
// its point nearest to there.  Positions stay where no such run exists.
void linkBetweenBoundRuns(const PktElement* c, int nC, const PktElement* p, int nP, bool bothWays,
                          Candidate* cand) {
  if (pktStockActive == 0 || pktSwitches.rapidStock == 0) return;
  PktRingPos at{};
  if (hasFreeElement(p, nP)) {
    if (pktBoundRunEnd(c, nC, cand->leave, &at) == 1) cand->leave = at;
    if (pktBoundRunStart(p, nP, cand->entry, &at) == 1) cand->entry = at;
    return;
  }
  if (!bothWays || pktAtBoundRunStart(c, nC, cand->leave) == 0) return;
  if (pktPrevBoundRunEnd(c, nC, cand->leave, &at) != 1) return;
  cand->leave = at;
  Vec2d nearest{};
  int index = -1;
  pktNearestElement(p, nP, &at.p, &nearest, &index);
  if (index >= 0) cand->entry = {index + 1, nearest};
}

// Whether leaving visit v at leave would pass its exit: the stretch from the
// exit on was cut before, and cutting up to the leave point would cut it
// again.
bool passesExit(const PktRingVisit& v, const PktRingPos& leave, const PktElement* c, int n) {
  if (pktRingPosEqual(v.entry, v.exit, c, n)) return false;  // a full turn
  return pktRingPosBefore(v.exit, leave, v.entry, c, n);
}

// Leaves the ring at pos instead, entering ring r at its point nearest to
// it.
void leaveAt(const PktRingPos& pos, const PktElement* c, int n, int r, Candidate* k) {
  k->leave = pktRingPosNormalize(pos, c, n);
  Vec2d q{};
  int index = -1;
  pktNearestElement(elementsOf(r), countOf(r), &k->leave.p, &q, &index);
  k->entry = {index + 1, q};
}

// The candidate whose leave position comes first going forward from ref.
int earliestCandidate(const std::vector<Candidate>& cs, const PktRingPos& ref, const PktElement* c,
                      int n, int skip) {
  int best = -1;
  for (int i = 0; i < static_cast<int>(cs.size()); ++i) {
    const Candidate& k = cs[static_cast<std::size_t>(i)];
    if (i == skip || k.leave.element == kPktPosUnusable) continue;
    if (best < 0 ||
        pktRingPosBefore(k.leave, cs[static_cast<std::size_t>(best)].leave, ref, c, n)) {
      best = i;
    }
  }
  return best;
}

// The segment P->Q as a cutting link, or a lift when it is longer than
// 2 x + tolerance or, above x / 2, crosses an input contour more than once.
// pktFindCrossings of the segment with input contour i.  The inputs stay as
// they are while a run sequences, and every link is checked against them: a
// run holds each contour and builds its crossing search once.
int inputCrossings(int i, const PktElement* segment, PktCrossing* out, int capacity) {
  if (!run.sequencing) {
    PktHeldContour in;
    pktHoldContour(PktList::Input, i, &in);
    return pktFindCrossings(segment, 1, in.elements.data(), in.count(), out, capacity);
  }
  if (static_cast<int>(run.inputs.size()) <= i) run.inputs.resize(static_cast<std::size_t>(i) + 1);
  HeldInput& in = run.inputs[static_cast<std::size_t>(i)];
  if (!in.held) {
    pktHoldContour(PktList::Input, i, &in.contour);
    in.held = true;
    try {
      in.search =
          std::make_unique<PktCrossingSearch>(in.contour.elements.data(), in.contour.count());
    } catch (const std::bad_alloc&) {
      in.search.reset();
    }
  }
  if (!in.search) {
    return pktFindCrossings(segment, 1, in.contour.elements.data(), in.contour.count(), out,
                            capacity);
  }
  return in.search->find(segment, 1, out, capacity);
}

void straightLink(const Vec2d& p, const Vec2d& q, double x) {
  if (plungeNeeded()) return;
  const double len = pktPointDistance(&p, &q);
  PktElement seg{};
  seg.type = kPktLine;
  seg.p0 = p;
  seg.p1 = q;
  bool lifts = len > 2.0 * x + pktTolerance;
  if (!lifts && len > kCheckedLinkShare * x) {
    std::vector<PktCrossing> scratch(2);
    for (int i = 0; i < pktListCount(PktList::Input) && !lifts; ++i) {
      const int k = inputCrossings(i, &seg, scratch.data(), 2);
      lifts = k > 1 || k == kPktCrossingsOverflow;
    }
  }
  if (lifts) {
    lift();
    return;
  }
  emitElement(&seg);
}

// The smooth link from P (direction dp) to Q (direction dq) with the radius,
// or a lift when it is longer than 2 x + tolerance.  When no smooth link can
// be built, or it comes out as the straight line, the straight link with its
// checks is made instead.
void blendLink(const Vec2d& p, const Vec2d& dp, const Vec2d& q, const Vec2d& dq, double radius,
               double x) {
  if (plungeNeeded()) return;
  if (pktPointDistance(&p, &q) > 2.0 * x + pktTolerance) {
    lift();
    return;
  }
  try {
    run.link.resize(kRingSequenceBlendLinkElements);
  } catch (const std::bad_alloc&) {
    straightLink(p, q, x);
    return;
  }
  const int n =
      pktTangentLink(&p, &dp, &q, &dq, radius, run.link.data(), kRingSequenceBlendLinkElements);
  if (n < 0 || (n == 1 && pktIsLine(&run.link[0]))) {
    straightLink(p, q, x);
    return;
  }
  for (int k = 0; k < n; ++k) emitElement(&run.link[static_cast<std::size_t>(k)]);
}

}  // namespace

void pktSetSequenceOutput(const PktSequenceOutput* out) {
  output = out != nullptr ? *out : PktSequenceOutput{};
  ownPlungeNeeded = 0;
}

const PktSequenceOutput& pktSequenceOutputHooks() { return output; }

int pktEmitRingPart(const PktRingVisit& v) {
  const int ring = v.ring;
  const PktElement* c = elementsOf(ring);
  const int n = countOf(ring);
  // A held ring waits; a done ring was cut whole and is never cut again.
  if (c == nullptr || n <= 0 || stateOf(ring) == kPktRingHeld || stateOf(ring) == kPktRingDone) {
    return 0;
  }
  // The elements go out one by one: the whole part counts as move output.
  const PktPhaseScope phase(kPktPhaseOutput);
  const PktRingPos a = pktRingPosNormalize(v.entry, c, n);
  const PktRingPos b = pktRingPosNormalize(v.exit, c, n);
  const bool fullTurn = pktRingPosEqual(a, b, c, n);
  int d = a.element - 1;
  const Vec2d dEnd = pktEndOf(&c[d]);
  if (pktPointsEqual(&a.p, &dEnd)) d = (d + 1) % n;
  int e = b.element - 1;
  const Vec2d eStart = pktStartOf(&c[e]);
  if (pktPointsEqual(&b.p, &eStart)) e = (e + n - 1) % n;
  Vec2d from = a.p;
  checkStart(&from);
  PktElement first = c[d];
  pktSetElementEnd(&first, &from, kPktStart);
  if (!fullTurn && e == d && pktElementPointOrder(&c[d], &from, &b.p) == 1) {
    pktSetElementEnd(&first, &b.p, kPktEnd);
    emitElement(&first);
    return 1;
  }
  int pieces = 0;
  emitElement(&first);
  ++pieces;
  auto last = [&](int i) {
    PktElement el = c[i];
    if (i == e) pktSetElementEnd(&el, &b.p, kPktEnd);
    emitElement(&el);
    ++pieces;
  };
  if (d < e) {
    for (int i = d + 1; i <= e; ++i) last(i);
  } else {
    for (int i = d + 1; i < n; ++i) last(i);
    if (pktContourIsClosed(c, n)) {
      for (int i = 0; i <= e; ++i) last(i);
    }
  }
  return pieces;
}

namespace {

int ringStep(const PktRingVisit& v, double x, bool direct, PktRingPos* leave, PktRingPos* entry,
             int* next);
int ringStepBoth(const PktRingVisit& v, double x, PktRingPos* leave, PktRingPos* entry, int* next);

// The step with a done ring left where the tool stands.
int step(const PktRingVisit& v, double x, bool direct, PktRingPos* leave, PktRingPos* entry,
         int* next) {
  const int kind = run.both ? ringStepBoth(v, x, leave, entry, next)
                            : ringStep(v, x, direct, leave, entry, next);
  // A done ring is not cut again: the tool leaves it where it stands.
  if ((kind == kPktStepInner || kind == kPktStepOuter) && stateOf(v.ring) == kPktRingDone) {
    Candidate k{*next, {}, {}};
    leaveAt(v.entry, elementsOf(v.ring), countOf(v.ring), *next, &k);
    *leave = k.leave;
    *entry = k.entry;
  }
  return kind;
}

}  // namespace

int pktRingStep(const PktRingVisit& v, double x, PktRingPos* leave, PktRingPos* entry, int* next) {
  return step(v, x, false, leave, entry, next);
}

int pktRingStepDirect(const PktRingVisit& v, double x, PktRingPos* leave, PktRingPos* entry,
                      int* next) {
  return step(v, x, true, leave, entry, next);
}

namespace {

// Direct sequencing links inner neighbours against the ring's direction,
// outer neighbours only along it from the entry and only when their other
// inner neighbours are settled, and goes back only with no outer neighbour
// pending.
int ringStep(const PktRingVisit& v, double x, bool direct, PktRingPos* leave, PktRingPos* entry,
             int* next) {
  const int cRing = v.ring;
  const PktElement* c = elementsOf(cRing);
  const int nC = countOf(cRing);
  if (c == nullptr) return kPktStepFailed;
  const int s = stateOf(cRing);

  // Inner neighbours first.
  std::vector<Candidate> inners;
  double limit = x;
  double bound = kNoWalkBound;
  const bool read = eachOpenInner(cRing, [&](int kr, const PktElement* ke, int nK) {
    Candidate cand{kr, {}, {}};
    auto search = [&](double lim) {
      if (direct)
        return pktLinkAlongReversed(c, nC, ke, nK, v.entry, lim, &cand.leave, &cand.entry);
      return s == kPktRingHeld
                 ? pktLinkAlongRing(c, nC, ke, nK, v.entry, lim, &cand.leave, &cand.entry)
                 : pktLinkInward(c, nC, ke, nK, v.entry, lim, &bound, &cand.leave, &cand.entry);
    };
    const double boundBefore = bound;
    int found = search(limit);
    if (found == 0) {
      limit = ringMinDistance(cRing, kr);
      found = search(limit);
    }
    // A straight link that would take the tool nearer a wall or an island
    // than its allowance (an inner ring beside the ring rather than inside
    // it, as a corner given back by the rounding) goes where the two rings
    // come nearest instead; kept when no such link is found.
    if (found != 0 && linkHitsInput(cand)) {
      const Candidate far = cand;
      const double farBound = bound;
      bound = boundBefore;
      if (search(ringMinDistance(cRing, kr) + kBothInnerSlack) == 0 || linkHitsInput(cand)) {
        cand = far;
        bound = farBound;
      }
    }
    if (found != 0 && !passesExit(v, cand.leave, c, nC)) inners.push_back(cand);
  });
  if (!read) return kPktStepFailed;
  if (!inners.empty()) {
    int pick = 0;
    if (inners.size() > 1) {
      pick = -1;
      if (s == kPktRingHeld) {
        for (int i = 0; i < static_cast<int>(inners.size()) && pick < 0; ++i) {
          if (pktRingPosEqual(inners[static_cast<std::size_t>(i)].leave, v.entry, c, nC)) pick = i;
        }
      }
      if (pick < 0) pick = earliestCandidate(inners, v.entry, c, nC, -1);
    }
    const Candidate& k = inners[static_cast<std::size_t>(pick)];
    *leave = k.leave;
    *entry = k.entry;
    *next = k.ring;
    return kPktStepInner;
  }

  // Outer neighbours.
  const int m = mainOuter(cRing);
  std::vector<Candidate> outers;
  std::vector<int> outerRings;
  if (m >= 0 && stateOf(m) == kPktRingOpen) {
    outers.push_back({m, {kPktPosUnusable, {}}, {}});
    outerRings.push_back(m);
  }
  bool outerPending = false;
  for (int k = 1; k <= outerCount(cRing); ++k) {
    const int p = outer(cRing, k);
    if (p == m || p < 0) continue;
    if (direct) {
      const bool stock = pktStockActive != 0;
      if (!stock && !siblingsSettled(p, cRing)) continue;
      if (!stock && stateOf(p) != kPktRingDone) outerPending = true;
      if (stateOf(p) != kPktRingOpen) continue;
      Candidate cand{p, {}, {}};
      if (pktLinkAlongRing(c, nC, elementsOf(p), countOf(p), v.entry, x, &cand.leave,
                           &cand.entry) == 0) {
        continue;
      }
      if (stateOf(cRing) != kPktRingDone && passesExit(v, cand.leave, c, nC)) {
        leaveAt(v.exit, c, nC, p, &cand);
      }
      linkBetweenBoundRuns(c, nC, elementsOf(p), countOf(p), false, &cand);
      outers.push_back(cand);
      outerRings.push_back(p);
      continue;
    }
    if (pktStockActive == 0) {
      bool passOver = false;
      for (int j = 1; j <= innerCount(p) && !passOver; ++j) {
        const int sr = inner(p, j);
        passOver = sr != cRing && sr >= 0 && stateOf(sr) == kPktRingOpen && outerCount(sr) > 1 &&
                   hasOuterWithOuters(sr, m);
      }
      if (passOver) continue;
    }
    if (stateOf(p) != kPktRingOpen) continue;
    const PktElement* pe = elementsOf(p);
    if (pe == nullptr) return kPktStepFailed;
    Candidate cand{p, {}, {}};
    int found = pktLinkOutwardChecked(c, nC, pe, countOf(p), p, v, x, &cand.leave, &cand.entry);
    if (found == 0) {
      const double dmin = ringMinDistance(cRing, p);
      found = pktLinkOutwardChecked(c, nC, pe, countOf(p), p, v, dmin, &cand.leave, &cand.entry);
    }
    if (found == 0) continue;
    if (stateOf(cRing) != kPktRingDone && passesExit(v, cand.leave, c, nC)) {
      leaveAt(v.exit, c, nC, p, &cand);
    }
    linkBetweenBoundRuns(c, nC, pe, countOf(p), true, &cand);
    outers.push_back(cand);
    outerRings.push_back(p);
  }

  // Back to the visit waiting on the stack.
  if (!run.stack.empty()) {
    const PktRingVisit& t = run.stack.back();
    const bool mOk = m < 0 || m == t.ring || pktRingSmallestLeaf(cRing) == 0;
    const bool startOk =
        direct ? !outerPending
               : (!run.startUsed || outers.empty() || m < 0 || !siblingsSettled(m, cRing));
    if (!otherOuterReady(outerRings, m, cRing) && mOk && startOk) {
      *leave = v.exit;
      *entry = t.entry;
      *next = t.ring;
      return kPktStepBack;
    }
  }
  if (outers.empty()) return kPktStepNone;
  if (outers.size() == 1 && outers[0].ring == m) {
    const PktElement* me = elementsOf(m);
    const PktRingPos from = stateOf(cRing) == kPktRingDone ? v.entry : v.exit;
    if (pktLinkAlongRing(c, nC, me, countOf(m), from, x, leave, entry) == 0 &&
        pktLinkAlongRing(c, nC, me, countOf(m), from, 2.0 * x, leave, entry) == 0) {
      return kPktStepFailed;
    }
    if (stateOf(cRing) != kPktRingDone && passesExit(v, *leave, c, nC)) {
      Candidate k{m, {}, {}};
      leaveAt(v.exit, c, nC, m, &k);
      *leave = k.leave;
      *entry = k.entry;
    }
    if (pktStockActive != 0 && pktSwitches.rapidStock != 0 && hasFreeElement(c, nC)) {
      // From the end of C's bound run into the bound run of M.
      PktRingPos at{};
      if (pktBoundRunEnd(c, nC, *leave, &at) == 1) *leave = at;
      if (pktBoundRunStart(me, countOf(m), *entry, &at) == 1) *entry = at;
    }
    *next = m;
    return kPktStepOuter;
  }
  const int skip = (m >= 0 && !outers.empty() && outers[0].ring == m) ? 0 : -1;
  const int pick = earliestCandidate(outers, v.entry, c, nC, skip);
  if (pick < 0) return kPktStepNone;
  *leave = outers[static_cast<std::size_t>(pick)].leave;
  *entry = outers[static_cast<std::size_t>(pick)].entry;
  *next = outers[static_cast<std::size_t>(pick)].ring;
  return kPktStepOuter;
}

// Outer and inner neighbours are candidates together: the outer ones
// linked outwards (their other inner neighbours settled), the inner ones
// against the ring's direction; the earliest leave point wins.
int ringStepBoth(const PktRingVisit& v, double x, PktRingPos* leave, PktRingPos* entry, int* next) {
  const int cRing = v.ring;
  const PktElement* c = elementsOf(cRing);
  const int nC = countOf(cRing);
  if (c == nullptr) return kPktStepFailed;
  std::vector<Candidate> cands;
  std::vector<int> kinds;
  int deferred = -1;
  for (int k = 1; k <= outerCount(cRing); ++k) {
    const int p = outer(cRing, k);
    const PktElement* pe = elementsOf(p);
    if (p < 0 || pe == nullptr) continue;
    const int nP = countOf(p);
    bool allOpen = true;
    for (int i = 0; i < nP && allOpen; ++i) allOpen = pe[i].tag == kPktTagOpen;
    if (allOpen) continue;
    if (pktStockActive == 0 && !siblingsSettled(p, cRing)) {
      deferred = p;
      continue;
    }
    if (stateOf(p) != kPktRingOpen) continue;
    Candidate cand{p, {}, {}};
    if (pktLinkOutwardChecked(c, nC, pe, nP, p, v, x, &cand.leave, &cand.entry) == 0 &&
        pktLinkOutwardChecked(c, nC, pe, nP, p, v, kBothOuterReach * x, &cand.leave, &cand.entry) ==
            0) {
      continue;
    }
    if (stateOf(cRing) != kPktRingDone && passesExit(v, cand.leave, c, nC)) {
      leaveAt(v.exit, c, nC, p, &cand);
    }
    cands.push_back(cand);
    kinds.push_back(kPktStepOuter);
  }
  const bool read = eachOpenInner(cRing, [&](int kr, const PktElement* ke, int nK) {
    Candidate cand{kr, {}, {}};
    int found = pktLinkAlongReversed(c, nC, ke, nK, v.entry, x, &cand.leave, &cand.entry);
    if (found == 0) {
      const double d = ringMinDistance(cRing, kr);
      const double reach = (cRing == 0 ? kBothFirstInnerReach : kBothInnerReach) * x;
      if (d < reach) {
        found = pktLinkAlongReversed(c, nC, ke, nK, v.entry, d + kBothInnerSlack, &cand.leave,
                                     &cand.entry);
      }
    }
    if (found != 0 && !passesExit(v, cand.leave, c, nC)) {
      cands.push_back(cand);
      kinds.push_back(kPktStepInner);
    }
  });
  if (!read) return kPktStepFailed;
  if (!cands.empty()) {
    int pick = cands.size() == 1 ? 0 : -1;
    if (pick < 0 && stateOf(cRing) == kPktRingHeld) {
      for (int i = 0; i < static_cast<int>(cands.size()) && pick < 0; ++i) {
        if (pktRingPosEqual(cands[static_cast<std::size_t>(i)].leave, v.entry, c, nC)) pick = i;
      }
    }
    if (pick < 0) pick = earliestCandidate(cands, v.entry, c, nC, -1);
    if (pick >= 0) {
      const Candidate& k = cands[static_cast<std::size_t>(pick)];
      *leave = k.leave;
      *entry = k.entry;
      *next = k.ring;
      return kinds[static_cast<std::size_t>(pick)];
    }
  }
  const int m = mainOuter(cRing);
  if (!run.stack.empty()) {
    const PktRingVisit& t = run.stack.back();
    if (m < 0 || m == t.ring || pktRingSmallestLeaf(cRing) == 0) {
      *leave = v.exit;
      *entry = t.entry;
      *next = t.ring;
      return kPktStepBack;
    }
  }
  if (deferred >= 0 && run.stack.empty()) {
    const PktElement* pe = elementsOf(deferred);
    if (pktLinkOutwardChecked(c, nC, pe, countOf(deferred), deferred, v, x, leave, entry) != 0) {
      *next = deferred;
      return kPktStepOuter;
    }
  }
  return kPktStepNone;
}

int emitRingStep(const PktRingVisit& v, int kind, const PktRingPos& leaveIn,
                 const PktRingPos& entryIn, int next, double x, bool direct) {
  const int cRing = v.ring;
  const PktElement* c = elementsOf(cRing);
  const int nC = countOf(cRing);
  if (kind == kPktStepNone) {
    pktEmitRingPart(v);
    pktRingMark(cRing, kPktRingDone);
    return 1;
  }
  const PktRingVisit w{cRing, v.entry, leaveIn};
  PktRingPos leaveOut = leaveIn;
  PktRingPos entryOut = entryIn;
  const bool wEmpty = pktRingPosEqual(w.entry, w.exit, c, nC);
  bool noPush = false;
  int cut = 0;
  // Under direct sequencing an empty part still counts as a part.
  const bool skipToLink = kind == kPktStepInner && wEmpty && !direct;
  if (!skipToLink) {
    if (kind == kPktStepSingle) {
      // A single contour is cut whole before the tool goes inwards; its
      // part up to the leave point is not cut a second time.
      cut = pktEmitRingPart(v);
      pktRingMark(cRing, kPktRingDone);
      noPush = true;
    } else {
      cut = pktEmitRingPart(w);
      if (pktForceInside != 0 && cRing == 0) label("end", "0");
      const int m = mainOuter(cRing);
      bool complete = stateOf(cRing) == kPktRingDone;
      if (!complete) {
        const PktRingPos ex = pktRingPosNormalize(v.exit, c, nC);
        complete =
            pktRingPosEqual(ex, leaveIn, c, nC) || pktRingPosBefore(ex, leaveIn, v.entry, c, nC);
      }
      if (!complete) {
        // The closing rule: leaving for the main outer neighbour with every
        // inner neighbour visited, the ring is finished now.  Its rest is
        // cut up to the visit's exit, where the ring closes, and the link
        // leaves from there: a full turn from the leave point would cut the
        // stretch up to it twice.
        if (next == m && allInnerVisited(cRing, -1)) {
          cut += pktEmitRingPart({cRing, leaveIn, v.exit});
          pktRingMark(cRing, kPktRingDone);
          noPush = true;
          Candidate k{next, {}, {}};
          leaveAt(v.exit, c, nC, next, &k);
          leaveOut = k.leave;
          entryOut = k.entry;
        }
      } else {
        pktRingMark(cRing, kPktRingDone);
        if (outerCount(cRing) > 0) {
          noPush = next == m || kind == kPktStepBack;
        } else {
          noPush = !run.startUsed || allInnerVisited(cRing, next);
        }
      }
    }
    if (!(cut == 0 && stateOf(cRing) == kPktRingDone) && !noPush) {
      if (push({cRing, leaveIn, v.exit}) < 0) return -1;
    }
  } else if (stateOf(cRing) != kPktRingDone && push({cRing, leaveIn, v.exit}) < 0) {
    return -1;
  }
  const PktElement* r = elementsOf(next);
  const PktRingPos l = pktRingPosNormalize(leaveOut, c, nC);
  const PktRingPos n = pktRingPosNormalize(entryOut, r, countOf(next));
  const bool settledSkip =
      (pktStockActive != 0 || (kind == kPktStepBack && direct)) && stackSettled(next);
  if (!settledSkip) {
    label("infeed", "start");
    // The link leaves C in the direction C arrives at L and reaches R in the
    // direction R leaves N (arrives at N when the walk goes back to it).
    Vec2d dl{}, dn{};
    const double radius = pktSwitches.blendRadius;
    if (pktPointDistance(&l.p, &n.p) < kPktPointTol || geoAlmostEqual(radius, 0.0) != 0 ||
        pktTangentAtContourPoint(c, nC, l.element, &l.p, 1, &dl) == 0 ||
        pktTangentAtContourPoint(r, countOf(next), n.element, &n.p, kind == kPktStepBack ? 1 : 0,
                                 &dn) == 0) {
      straightLink(l.p, n.p, x);
    } else {
      blendLink(l.p, dl, n.p, dn, radius, x);
    }
    label("infeed", "end");
  }
  if (kind == kPktStepBack) return 1;
  return push({next, n, n});
}

}  // namespace

namespace {

int sequence(int startRing, double x, int singleContour, bool direct) {
  const PktPhaseScope phase(kPktPhaseSequencing);
  run.stack.clear();
  run.stack.reserve(kPktMaxRingVisits);
  run.startUsed = false;
  if (startRing < 0 || startRing >= pktRingCount()) {
    pktKernelError(kPktCodeStartRing);
    return -1;
  }
  PktRingVisit first{startRing, {kPktPosStart, {}}, {kPktPosEnd, {}}};
  const KernelSettings& ks = pktKernelSettings;
  if (ks.startRingKnown != 0 && ks.startGiven != 0 && ks.startRing == startRing &&
      ks.startElement >= 1) {
    const Vec2d nearest = pktRingStartPoint();
    first.entry = {ks.startElement, nearest};
    first.exit = first.entry;
    run.startUsed = true;
    if (pktCollectMode == 0) {
      Vec2d from{ks.startX, ks.startY};
      checkStart(&from);
      PktElement line{};
      line.type = kPktLine;
      line.p0 = from;
      line.p1 = nearest;
      emitElement(&line);
    }
  }
  push(first);
  run.least.clear();
  run.inputs.clear();
  run.sequencing = true;
  // The link searches of the run keep their contacts and take the first
  // along the element.
  pktKeepApproachContacts(1);
  int previous = direct ? kPktStepInner : kPktStepOuter;
  while (!run.stack.empty()) {
    const PktRingVisit v = run.stack.back();
    run.stack.pop_back();
    if (previous == kPktStepNone) lift();
    PktRingPos leave{};
    PktRingPos entry{};
    int next = -1;
    int kind = step(v, x, direct, &leave, &entry, &next);
    if (kind < 0) {
      pktKernelError(kPktCodeRingStep);
      break;
    }
    if (singleContour != 0 && kind == kPktStepInner) kind = kPktStepSingle;
    if (emitRingStep(v, kind, leave, entry, next, x, direct) < 0) {
      pktKernelError(kPktCodeNoMemory);
      break;
    }
    previous = kind;
  }
  pktKeepApproachContacts(0);
  run.sequencing = false;
  run.least.clear();
  run.inputs.clear();
  run.stack.clear();
  return 1;
}

}  // namespace

int pktSequenceRings(int startRing, double x, int singleContour) {
  return sequence(startRing, x, singleContour, false);
}

int pktSequenceRingsDirect(int startRing, double x, int variant) {
  run.both = variant != 0;
  const int result = sequence(startRing, x, 0, true);
  run.both = false;
  return result;
}

int pktAttachIsolatedRings(double r, double d) {
  const PktPhaseScope phase(kPktPhaseSequencing);
  const int count = pktRingCount();
  if (count <= 1) return 1;
  std::vector<PktHeldContour> inputs(static_cast<std::size_t>(pktListCount(PktList::Input)));
  for (int i = 0; i < static_cast<int>(inputs.size()); ++i) {
    pktHoldContour(PktList::Input, i, &inputs[static_cast<std::size_t>(i)]);
  }
  for (int i = 1; i < count; ++i) {
    if (innerCount(i) != 0 || outerCount(i) != 0) continue;
    for (int j = 0; j < count; ++j) {
      if (j == i || innerCount(j) == 0) continue;
      Vec2d onI{};
      PktRingPos onJ{};
      const double dist =
          pktRingClosestPoints(elementsOf(i), countOf(i), elementsOf(j), countOf(j), &onI, &onJ);
      if (dist >= d) continue;
      PktElement circle{};
      circle.type = kPktArc;
      circle.p0 = {(onI.x + onJ.p.x) / 2.0, (onI.y + onJ.p.y) / 2.0};
      circle.radius = r;
      circle.p1 = {circle.p0.x + r, circle.p0.y};
      circle.p2 = circle.p1;
      circle.direction = 1;
      bool crosses = false;
      for (const PktHeldContour& in : inputs) {
        crosses = crosses || pktCircleCrossesContour(&circle, in.elements.data(), in.count()) == 1;
      }
      if (!crosses) pktRingAddChild(i, j);
    }
  }
  return 1;
}
