#include "cycles/pocket/strategies/stock_outside_in.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <optional>
#include <vector>

#include "cycles/pocket/contours/contour_store.h"
#include "cycles/pocket/contours/held_contour.h"
#include "cycles/pocket/elements/contour_crossings.h"
#include "cycles/pocket/elements/contour_distance.h"
#include "cycles/pocket/elements/element_corners.h"
#include "cycles/pocket/elements/element_geometry.h"
#include "cycles/pocket/elements/element_intersect.h"
#include "cycles/pocket/elements/element_repair.h"
#include "cycles/pocket/job/pcf_settings.h"
#include "cycles/pocket/nesting/contour_nesting.h"
#include "cycles/pocket/offset/offset_state.h"
#include "cycles/pocket/rings/corner_moves.h"
#include "cycles/pocket/rings/element_runs.h"
#include "cycles/pocket/rings/level_rings.h"
#include "cycles/pocket/rings/ring_lists.h"
#include "cycles/pocket/rings/ring_pool.h"
#include "cycles/pocket/rings/stepover_rings.h"
#include "cycles/pocket/run/kernel_errors.h"
#include "cycles/pocket/run/kernel_settings.h"
#include "cycles/pocket/run/level_phases.h"
#include "cycles/pocket/run/run_state.h"
#include "cycles/pocket/run/working_scale.h"
#include "cycles/pocket/sequencing/ring_sequence.h"
#include "cycles/pocket/stock/element_marks.h"
#include "cycles/pocket/strategies/contour_parallel.h"
#include "cycles/pocket/strategies/single_cuts.h"

namespace {

// Kernel code of a level left without plunges ("noPlunge"): silent.
constexpr int kCodeNoPlunge = 3298;
// An open element's mid point this much beyond the limit still counts.
constexpr double kEntrySlack = 300.0;
// A ring starting this near an input contour runs the other way.
constexpr double kNearInput = 100.0;
// The open pocket's approach starts this share of the tool radius farther
// out.
constexpr double kOpenApproachPullBack = 0.1;
// How far, in tolerances, an approach may come inside the walls' band.
constexpr double kWallGapSlack = 10.0;
// The open pocket's rings keep this share of the tool radius inside the end
// of the walls' bands.
constexpr double kOverlapMargin = 0.1;
// ... and run at least this share of it past the open edges.
constexpr double kLeastOverlap = 0.01;
// A walled run ends before a last element shorter than this that turns
// back by more than 120 degrees.
constexpr double kShortTurnBack = 1.0;
constexpr double kTurnBackCosine = -0.5;
// The entry search on a ring of more elements than this finds the nearest
// element through an index.
constexpr int kIndexedEntryAbove = 32;

// Open-pocket mode: the stock-outside-in driver runs for the open pocket.
bool openMode = false;

void stockOutsideInCall(void (*hook)()) {
  if (hook != nullptr) hook();
}

int stockOutsideInFail() {
  pktKernelError(kPktCodeNoMemory);
  return -1;
}

void stockOutsideInClearLevelLists() {
  for (const PktList name : {PktList::Span, PktList::Gkt, PktList::Main, PktList::Insel})
    pktListRemoveAll(name);
}

const PktSequenceOutput& out() { return pktSequenceOutputHooks(); }

void stockOutsideInLift() {
  if (out().lift != nullptr) out().lift();
}

int stockOutsideInEmit(const PktElement& e) {
  return out().element != nullptr ? out().element(&e) : 1;
}

bool anyOpen(const PktHeldContour& c) {
  for (const PktElement& e : c.elements) {
    if (e.tag == kPktTagOpen) return true;
  }
  return false;
}

bool mainHasOpenEdge() {
  for (int i = 0; i < pktListCount(PktList::Main); ++i) {
    PktHeldContour c;
    if (pktHoldContour(PktList::Main, i, &c) && anyOpen(c)) return true;
  }
  return false;
}

bool fullyOpen(const PktHeldContour& c) {
  if (c.elements.empty()) return false;
  for (const PktElement& e : c.elements) {
    if (e.tag != kPktTagOpen) return false;
  }
  return true;
}

// The ring's elements as a vector.
std::vector<PktElement> ringElements(int ring) {
  const PktElement* e = pktRingElements(ring);
  if (e == nullptr) return {};
  return std::vector<PktElement>(e, e + pktRingNode(ring)->elementCount);
}

bool storeRing(int ring, const std::vector<PktElement>& e) {
  PktRingNode* node = pktRingNode(ring);
  if (node == nullptr || pktRingCopyIn(e.data(), static_cast<int>(e.size()), node->elements) == 0) {
    return false;
  }
  node->elementCount = static_cast<int>(e.size());
  return true;
}

void reverseRing(int ring) {
  std::vector<PktElement> e = ringElements(ring);
  pktReverseContour(e.data(), static_cast<int>(e.size()));
  storeRing(ring, e);
}

// The lowest open ring with an open element, or -1.
int nextRingWithOpenEdge() {
  for (int r = 0; r < pktRingCount(); ++r) {
    if (pktRingIsMarked(r) != kPktRingOpen) continue;
    const PktElement* e = pktRingElements(r);
    for (int i = 0; e != nullptr && i < pktRingNode(r)->elementCount; ++i) {
      if (e[i].tag == kPktTagOpen) return r;
    }
  }
  return -1;
}

// Whether the outline (the first contour of MAIN) is open on some of its
// sides and walled on others.
bool outlinePartlyOpen() {
  if (pktListCount(PktList::Main) == 0) return false;
  PktHeldContour c;
  return pktHoldContour(PktList::Main, 0, &c) && anyOpen(c) && !fullyOpen(c);
}

// A level without open edges is cut by the contour-parallel strategy:
// inside out on the contours turned back to their own orientation, or
// outside in with "forceInside".  The strategy switches are restored for
// the next level.
int cutWithoutOpenEdges() {
  if (pktParamSwitches.noPlunge != 0) {
    pktKernelError(kPktCodeNoStartRing);
    return 1;
  }
  const PktSwitches saved = pktSwitches;
  const int reversed = pktOrientationReversed;
  const int orientation = pktMainOrientation;
  pktSwitches.stockOutin = 0;
  pktSwitches.openPocket = 0;
  if (pktForceInside != 0) {
    pktOrientationReversed = 1;
  } else {
    pktOrientationReversed = 0;
    if (pktReverseContours(PktList::Main) < 0) return stockOutsideInFail();
    pktMainOrientation = -pktMainOrientation;
  }
  const int result = pktContourParallel();
  pktSwitches.stockOutin = saved.stockOutin;
  pktSwitches.openPocket = saved.openPocket;
  pktOrientationReversed = reversed;
  pktMainOrientation = orientation;
  return result;
}

// Whether the approach from a to b crosses a wall element of the input
// contours (of MAIN in open-pocket mode): more than one crossing, or one
// farther than pktTolerance from b.
bool crossesWall(const Vec2d& a, const Vec2d& b) {
  const PktElement seg = pktLineElement(a, b, kPktTagOpen);
  PktList list = pktSwitches.openPocket != 0 ? PktList::Main : PktList::Input;
  int hits = 0;
  for (int i = 0; i < pktListCount(list); ++i) {
    PktHeldContour c;
    pktHoldContour(list, i, &c);
    for (const PktElement& e : c.elements) {
      if (e.tag < 0) continue;
      PktCrossing x[3];
      const int m = pktFindCrossings(&seg, 1, &e, 1, x, 3);
      if (m == kPktCrossingsOverflow) return true;
      for (int k = 0; k < m; ++k) {
        const Vec2d p{x[k].x, x[k].y};
        if (++hits > 1 || pktPointDistance(&p, &b) > pktTolerance) return true;
      }
    }
  }
  return false;
}

// The open pocket's approach starts a little beyond the ring it comes
// from, on the line from the ring it goes to.
Vec2d pulledBack(const Vec2d& outer, const Vec2d& inner) {
  const double d = pktPointDistance(&outer, &inner);
  if (d < pktTolerance) return outer;
  const double pull = kOpenApproachPullBack * pktKernelSettings.toolRadius / d;
  return Vec2d{outer.x + (outer.x - inner.x) * pull, outer.y + (outer.y - inner.y) * pull};
}

// Whether the open pocket's approach from a to b passes nearer a wall or
// an island than the tool radius and the allowance: it crosses no wall,
// yet beyond an open side it may come round a wall's end.
bool approachNearWall(const Vec2d& a, const Vec2d& b) {
  const PktElement seg = pktLineElement(pulledBack(a, b), b, kPktTagOpen);
  const double keep =
      pktKernelSettings.toolRadius + pktAllowanceOf(0) - kWallGapSlack * pktTolerance;
  for (int i = 0; i < pktListCount(PktList::Input); ++i) {
    PktHeldContour c;
    pktHoldContour(PktList::Input, i, &c);
    for (const PktElement& e : c.elements) {
      if (e.tag < 0) continue;
      Vec2d p{};
      Vec2d q{};
      if (pktElementDistance(&seg, &e, &p, &q) < keep) return true;
    }
  }
  return false;
}

// Whether the open pocket's ring lies wholly behind the outline's walls:
// none of its points inside the outline, and each nearer a wall than an
// open edge.  The outline grown across its open edges also fills bays of
// its walls narrower than twice the growth, and what stays of them past
// the walls' bands is material that no ring may cut.
bool behindWalls(int ring, const PktHeldContour& outline) {
  const PktElement* e = pktRingElements(ring);
  if (e == nullptr || outline.elements.empty()) return false;
  for (int i = 0; i < pktRingNode(ring)->elementCount; ++i) {
    for (const int where : {kPktStart, kPktMid}) {
      Vec2d p{};
      pktElementPoint(&e[i], &p, where);
      if (pktWindingNumber(outline.elements.data(), outline.count(), &p) != 0) return false;
      Vec2d q{};
      int k = -1;
      pktNearestElement(outline.elements.data(), outline.count(), &p, &q, &k);
      if (k < 0 || outline.elements[static_cast<std::size_t>(k)].tag < 0) return false;
    }
  }
  return true;
}

// How far the first ring must run past the outline's open edges to pass
// outside the bands of the islands near them, with a tenth of the tool
// radius to spare; 0 when no island comes that near.
// Under the pocket contour rule a wall run that does not close is offset
// as the band around it, the run there and back: twice its elements.
// Whether a wall run of MAIN's contours makes a band past the element
// limit, which the island offsets refuse only after the open pocket's
// preparation, whose work grows with the outline's elements times the
// islands'.
bool wallBandPastLimit() {
  for (int i = 0; i < pktListCount(PktList::Main); ++i) {
    PktHeldContour c;
    if (!pktHoldContour(PktList::Main, i, &c) || pktHasOpenEdge(c.elements.data(), c.count()) == 0)
      continue;
    const int n = c.count();
    int start = 0;
    int end = 0;
    while (pktNextWallRun(c.elements.data(), n, &start, &end) == 1) {
      const int m = pktRunLength(n, start, end);
      if (2 * m > kPktMaxElements) {
        std::vector<PktElement> run;
        for (int k = 0; k < m; ++k)
          run.push_back(c.elements[static_cast<std::size_t>((start + k) % n)]);
        if (!pktContourIsClosed(run.data(), m)) return true;
      }
      pktMarkRun(c.elements.data(), n, start, end);
    }
  }
  return false;
}

double islandOverlap(double R) {
  PktHeldContour outline;
  if (pktListCount(PktList::Main) < 2 || !pktHoldContour(PktList::Main, 0, &outline)) return 0.0;
  double need = 0.0;
  for (int i = 1; i < pktListCount(PktList::Main); ++i) {
    PktHeldContour island;
    if (!pktHoldContour(PktList::Main, i, &island)) continue;
    const double band = R + pktAllowanceOf(i);
    for (const PktElement& edge : outline.elements) {
      if (edge.tag != kPktTagOpen) continue;
      for (const PktElement& e : island.elements) {
        Vec2d p{};
        Vec2d q{};
        const double gap = pktElementDistance(&edge, &e, &p, &q);
        if (gap < band) need = std::max(need, band - gap + kOverlapMargin * R);
      }
    }
  }
  return need;
}

// Cuts ring c from its entry: the approach line from outer to the ring's
// start, then the direct sequencing from c (inside out when asked).  The
// sequencing result.
int enterRing(int c, const Vec2d& outer, double s, bool insideOut) {
  stockOutsideInLift();
  const PktElement* e = pktRingElements(c);
  const Vec2d start = pktStartOf(&e[0]);
  if (stockOutsideInEmit(pktLineElement(outer, start, kPktTagOpen)) < 0) return -1;
  if (!insideOut) return pktSequenceRingsDirect(c, s, 1);
  // Inside out after the side entry: every other ring runs the other way.
  const int reversed = pktOrientationReversed;
  const int stockOutin = pktSwitches.stockOutin;
  pktOrientationReversed = 0;
  pktSwitches.stockOutin = 0;
  for (int r = 0; r < pktRingCount(); ++r) {
    if (r != c) reverseRing(r);
  }
  pktKernelSettings.startRingKnown = 0;
  const int result = pktSequenceRings(c, s, 0);
  pktOrientationReversed = reversed;
  pktSwitches.stockOutin = stockOutin;
  pktKernelSettings.startRingKnown = 0;
  return result;
}

// Searches the entry from t into ring c with the two limits, rotates c to
// it and cuts from there.  0 when no entry was found, 1 when c was cut
// from it, -1 after kernel code 3020 when the sequencing failed.
int enter(int t, int c, double first, double second, bool crossingTest, double s, bool insideOut) {
  Vec2d outer{};
  Vec2d inner{};
  int k = pktFindEntry(t, c, first, crossingTest, &outer, &inner);
  if (k < 0) k = pktFindEntry(t, c, second, crossingTest, &outer, &inner);
  if (k < 0) return 0;
  if (openMode) outer = pulledBack(outer, inner);
  if (pktRingStartAt(c, k, inner) == 0) return 0;
  const int result = enterRing(c, outer, s, insideOut);
  if (result < 0) pktKernelError(kPktCodeNoMemory);
  return result < 0 ? -1 : 1;
}

// The runs of ring t's elements whose tags are walls (open == false) or
// open (open == true), in order; a walled run ends before a short last
// element that turns back by more than 120 degrees.
std::vector<std::vector<PktElement>> ringRuns(int t, bool open) {
  std::vector<PktElement> e = ringElements(t);
  const std::vector<PktElement> own = e;
  // The search finds walls: for the open runs the tags swap roles.
  if (open) {
    for (PktElement& el : e) el.tag = el.tag < 0 ? kPktTagWall : kPktTagOpen;
  }
  const int n = static_cast<int>(e.size());
  std::vector<std::vector<PktElement>> runs;
  int start = 0;
  int end = 0;
  while (n > 0 && pktNextWallRun(e.data(), n, &start, &end) == 1) {
    if (!open && pktRunLength(n, start, end) > 1) {
      const PktElement& last = e[static_cast<std::size_t>(end)];
      const PktElement& before = e[static_cast<std::size_t>((end + n - 1) % n)];
      Vec2d t1{};
      Vec2d t2{};
      if (pktElementLength(&last) < kShortTurnBack && pktElementTangent(&before, &t1, kPktEnd) &&
          pktElementTangent(&last, &t2, kPktStart) && t1.x * t2.x + t1.y * t2.y < kTurnBackCosine) {
        e[static_cast<std::size_t>(end)].tag = kPktTagOpen;
        end = (end + n - 1) % n;
      }
    }
    std::vector<PktElement> run;
    for (int i = 0; i < pktRunLength(n, start, end); ++i) {
      const std::size_t k = static_cast<std::size_t>((start + i) % n);
      run.push_back(own[k]);
      e[k].tag = kPktTagOpen;
    }
    runs.push_back(std::move(run));
  }
  return runs;
}

// Cuts the walled runs of ring t, each as an open ring of its own with t's
// former inner neighbours, then its open runs: the material between an open
// edge and the rings inside it would stay otherwise.
void cutRingRuns(int t, double s, const std::vector<int>& inners) {
  std::vector<std::vector<PktElement>> runs = ringRuns(t, false);
  for (std::vector<PktElement>& run : ringRuns(t, true)) runs.push_back(std::move(run));
  for (const std::vector<PktElement>& run : runs) {
    stockOutsideInLift();
    // The run is cut as the ring itself, open again, with its former inner
    // neighbours back.
    pktRingNode(t)->state = kPktRingOpen;
    pktRingNode(t)->parentCount = 0;
    for (int c : inners) pktRingAddChild(c, t);
    if (!storeRing(t, run)) return;
    pktSequenceRingsDirect(t, s, 1);
    for (int c : inners) pktRingRemoveChild(c, t);
    pktRingNode(t)->parentCount = 0;
  }
}

}  // namespace

int pktRingStartAt(int ring, int k, const Vec2d& p) {
  std::vector<PktElement> e = ringElements(ring);
  const int n = static_cast<int>(e.size());
  if (k < 0 || k >= n) return 0;
  const Vec2d s = pktStartOf(&e[static_cast<std::size_t>(k)]);
  const Vec2d t = pktEndOf(&e[static_cast<std::size_t>(k)]);
  std::vector<PktElement> rotated;
  rotated.reserve(static_cast<std::size_t>(n) + 1);
  // An end point of k needs no split: an element of no length would be a
  // full circle for an arc.
  const bool atStart = pktPointsEqual(&p, &s);
  const bool atEnd = !atStart && pktPointsEqual(&p, &t);
  const int first = atEnd ? (k + 1) % n : k;
  for (int i = 0; i < n; ++i) rotated.push_back(e[static_cast<std::size_t>((first + i) % n)]);
  if (!atStart && !atEnd) {
    PktElement head = e[static_cast<std::size_t>(k)];
    pktSetElementEnd(&rotated.front(), &p, kPktStart);
    pktSetElementEnd(&head, &p, kPktEnd);
    rotated.push_back(head);
  }
  return storeRing(ring, rotated) ? 1 : 0;
}

int pktFindEntry(int t, int c, double limit, bool crossingTest, Vec2d* outer, Vec2d* inner) {
  const PktElement* te = pktRingElements(t);
  const PktElement* ce = pktRingElements(c);
  if (te == nullptr || ce == nullptr) return -1;
  const int nT = pktRingNode(t)->elementCount;
  const int nC = pktRingNode(c)->elementCount;
  const double reach = limit + kEntrySlack * pktTolerance;
  // The element of c nearest to each open element's middle, through an
  // index of c's elements on a long ring.
  std::optional<PktRingIndex> index;
  if (nC > kIndexedEntryAbove) {
    try {
      index.emplace();
      index->build(ce, nC);
    } catch (const std::bad_alloc&) {
      index.reset();
    }
  }
  const auto nearestOfC = [&](const Vec2d& a, Vec2d* b, int* element) {
    return index ? index->nearest(&a, b, element) : pktNearestElement(ce, nC, &a, b, element);
  };
  for (int pass = 0; pass < 2; ++pass) {
    for (int how = 0; how < 2; ++how) {
      int best = -1;
      double bestLength = 0.0;
      Vec2d bestOuter{};
      Vec2d bestInner{};
      for (int i = 0; i < nT; ++i) {
        const PktElement& e = te[i];
        if (e.tag >= 0 || (pass == 0 && e.tag == kPktTagOpenBnd)) continue;
        Vec2d a{};
        Vec2d b{};
        int element = -1;
        double d = 0.0;
        if (how == 0) {
          pktElementPoint(&e, &a, kPktMid);
          d = nearestOfC(a, &b, &element);
        } else {
          d = pktElementRingApproach(&e, ce, nC, &a, &b, &element);
        }
        if (element < 0 || d > reach) continue;
        const double len = pktElementLength(&e);
        if (best >= 0 && len <= bestLength) continue;
        if (crossingTest && crossesWall(a, b)) continue;
        if (crossingTest && openMode && approachNearWall(a, b)) continue;
        best = element;
        bestLength = len;
        bestOuter = a;
        bestInner = b;
      }
      if (best >= 0) {
        *outer = bestOuter;
        *inner = bestInner;
        return best;
      }
    }
  }
  return -1;
}

int pktOpenPocketPrepare(double d) {
  if (pktListOpen(PktList::Temp) == 0 || pktListCount(PktList::Main) == 0) return -1;
  PktHeldContour first;
  pktHoldContour(PktList::Main, 0, &first);
  PktOffsetLoops loops;
  const int side = first.header.orientation != 0 ? -1 : 1;
  // The outline is an outer contour: offset as the island and finishing
  // offsets make theirs, not with what the ring passes of the level before
  // left behind (a stepover ring's crossing tolerance and gap snapping).
  pktOffsetState.outerMode = 1;
  pktOffsetState.gapSnap = 0;
  const int m = loops.offset(first.elements.data(), first.count(), side, d);
  if (m <= 0) {
    pktListRemoveAll(PktList::Temp);
    return -1;
  }
  int id = 0;
  for (int l = 0; l < m; ++l) {
    PktHeldContour o;
    o.header = first.header;
    o.elements.assign(loops.loop(l), loops.loop(l) + loops.size(l));
    for (PktElement& e : o.elements) e.tag = kPktTagOpen;
    o.header.orientation = static_cast<uint8_t>(pktOrientationByte(o.elements.data(), o.count()));
    o.header.level = static_cast<int16_t>(id++);
    if (pktInsertHeld(PktList::Temp, o, -1) == 0) return stockOutsideInFail();
  }
  for (int i = 0; i < pktListCount(PktList::Main); ++i) {
    PktHeldContour c;
    pktHoldContour(PktList::Main, i, &c);
    if (pktHasOpenEdge(c.elements.data(), c.count()) == 0) {
      if (pktInsertHeld(PktList::Temp, c, -1) == 0) return stockOutsideInFail();
      continue;
    }
    int start = 0;
    int end = 0;
    while (pktNextWallRun(c.elements.data(), c.count(), &start, &end) == 1) {
      PktHeldContour run;
      run.header = c.header;
      for (int k = 0; k < pktRunLength(c.count(), start, end); ++k) {
        run.elements.push_back(c.elements[static_cast<std::size_t>((start + k) % c.count())]);
      }
      run.header.level = static_cast<int16_t>(id++);
      if (pktInsertHeld(PktList::Temp, run, -1) == 0) return stockOutsideInFail();
      pktMarkRun(c.elements.data(), c.count(), start, end);
    }
  }
  pktListRemoveAll(PktList::Main);
  const double allowance = first.header.allowance;
  for (int i = 0; i < pktListCount(PktList::Temp); ++i) {
    PktHeldContour c;
    pktHoldContour(PktList::Temp, i, &c);
    c.header.allowance = allowance;
    if (pktInsertHeld(PktList::Main, c, -1) == 0) return stockOutsideInFail();
  }
  pktListRemoveAll(PktList::Temp);
  return 0;
}

int pktOpenPocket() {
  KernelSettings& ks = pktKernelSettings;
  openMode = true;
  ks.startGiven = 0;
  ks.startRingKnown = 0;
  if (mainHasOpenEdge()) {
    if (wallBandPastLimit()) {
      pktKernelError(kPktCodeTooManyElements);
      openMode = false;
      return -1;
    }
    pktOffsetState.narrowCheck = 0;
    // The rings run the overlap (read in the job's unit) past the open
    // edges.  The walls' bands of the tool radius and allowance end at the
    // open edges, so a first ring farther out than their width would pass
    // them by and run through the walls: the overlap stays inside it.
    // The first ring is the grown outline offset back by the tool radius;
    // grown and shrunk by one distance, a wavy outline's offset would come
    // back onto its own crests, where the loop removal finds no loop: the
    // rings run at least a hundredth of the radius past the open edges.
    const double R = ks.toolRadius;
    double overlap = std::min(pktParamSwitches.overlap * pktWorkScale,
                              (1.0 - kOverlapMargin) * R + pktAllowanceOf(0));
    if (std::fabs(overlap) < kLeastOverlap * R) overlap = kLeastOverlap * R;
    // An island nearer an open edge than the tool radius and its allowance
    // leaves the rings no way between them: the first ring goes round the
    // island's band beyond the open edge, or the material between the
    // island and the edge stays.
    overlap = std::max(overlap,
                       std::min(islandOverlap(R), (1.0 - kOverlapMargin) * R + pktAllowanceOf(0)));
    // The prepared contours all take the first one's allowance, also where
    // the level's array is read by position.
    double* const levelAllowances = pktContourAllowance;
    const int levelCount = pktContourAllowanceCount;
    std::vector<double> allowances;
    int result = -1;
    if (pktOpenPocketPrepare(R + overlap) == 0) {
      allowances.assign(static_cast<std::size_t>(pktListCount(PktList::Main)), pktAllowanceOf(0));
      pktContourAllowance = allowances.data();
      pktContourAllowanceCount = static_cast<int>(allowances.size());
      result = pktStockOutsideIn();
    } else {
      pktRingsFailed();
    }
    pktContourAllowance = levelAllowances;
    pktContourAllowanceCount = levelCount;
    openMode = false;
    return result;
  }
  openMode = false;
  return cutWithoutOpenEdges();
}

int pktStockOutsideIn() {
  KernelSettings& ks = pktKernelSettings;
  const double R = ks.toolRadius;
  const double A = pktAllowanceOf(0);
  if (!mainHasOpenEdge()) return cutWithoutOpenEdges();
  // Where the outline is open the material ends: offset like a wall, the
  // open side would keep the allowance and its rings would be entered from
  // inside the material.  Such a level is cut as the open pocket cuts it:
  // its rings run the overlap past the open sides, and the tool enters from
  // beyond them, single cuts (where allowed) made between its rings.
  if (!openMode && outlinePartlyOpen()) {
    const int openPocket = pktSwitches.openPocket;
    pktSwitches.openPocket = 1;
    const int result = pktOpenPocket();
    pktSwitches.openPocket = openPocket;
    return result;
  }
  if (pktRingPoolPrepare(1) == 0) return stockOutsideInFail();
  const PktLevelOutputHooks& hooks = pktLevelOutput();
  stockOutsideInCall(hooks.setupTechnology);
  const double s = 2.0 * R * ks.stepoverRatio;
  const PktSettings& set = pktSettings;
  // MAIN stays for the ring bookkeeping below.
  pktOrientationReversed = 1;
  int n = pktListCount(PktList::Main);
  if (n == 1 && set.allowSingleCut != 0) {
    PktHeldContour c;
    pktHoldContour(PktList::Main, 0, &c);
    const int cut = fullyOpen(c) ? pktSingleCutOfContour(c.elements.data(), c.count()) : 0;
    if (cut != 0) {
      pktListRemoveAll(PktList::Main);
      pktRingPoolRelease();
      return cut < 0 ? stockOutsideInFail() : 1;
    }
  }
  if (n > kPktOrderContoursAbove) pktOrderByDistance(PktList::Main);
  // Fully open contours are offset as walls; their rings get their open
  // edges back afterwards.
  std::vector<int> openContours;
  for (int i = 0; i < n; ++i) {
    PktHeldContour c;
    pktHoldContour(PktList::Main, i, &c);
    if (!fullyOpen(c)) continue;
    for (PktElement& e : c.elements) e.tag = i;
    pktReplaceHeld(PktList::Main, c, i);
    openContours.push_back(i);
  }
  if (openMode) {
    PktHeldContour c;
    pktHoldContour(PktList::Main, 0, &c);
    if (pktRingAdd(c.elements.data(), c.count(), &c.header, 0, 0) < 0) return stockOutsideInFail();
    pktSetPocketContourRule(1);
  }
  const int islands = pktOffsetIslands(R);
  if (openMode) pktSetPocketContourRule(0);
  if (islands < 0) return pktRingsFailed();
  if (pktFinishingOffset(R, openMode ? 0.0 : A, ks.stepoverRatio, pktMainOrientation) < 0) {
    stockOutsideInClearLevelLists();
    return pktRingsFailed();
  }
  pktSetCornerSettings(R, s, pktMainOrientation, set.edgeMovement);
  if (pktStepoverRings(s, pktMainOrientation, 0) < 0) {
    stockOutsideInClearLevelLists();
    return pktRingsFailed();
  }
  pktAttachIsolatedRings(R + A, s);
  pktOrientationReversed = 1;
  n = pktListCount(PktList::Main);
  for (int k : openContours) {
    const int ring = k == 0 ? 0 : n - k;
    std::vector<PktElement> e = ringElements(ring);
    for (PktElement& el : e) el.tag = kPktTagOpen;
    if (!e.empty()) storeRing(ring, e);
  }
  // Rings along an input contour run the other way round.
  std::vector<PktHeldContour> inputs(static_cast<std::size_t>(pktListCount(PktList::Input)));
  for (int i = 0; i < static_cast<int>(inputs.size()); ++i) {
    pktHoldContour(PktList::Input, i, &inputs[static_cast<std::size_t>(i)]);
  }
  for (int r = 0; r < pktRingCount(); ++r) {
    const std::vector<PktElement> e = ringElements(r);
    if (e.empty()) continue;
    Vec2d p = pktStartOf(&e[0]);
    if (pktSwitches.filletCorners != 0 && e.size() > 1) {
      for (const PktElement& el : e) {
        if (pktIsLine(&el)) {
          p = pktStartOf(&e[1]);
          break;
        }
      }
    }
    for (const PktHeldContour& in : inputs) {
      if (pktPointRingDistance(&p, in.elements.data(), in.count()) <= kNearInput * pktTolerance) {
        reverseRing(r);
        break;
      }
    }
  }
  if (openMode && pktRingCount() > 1) pktRingAddChild(1, 0);
  if (openMode && !inputs.empty()) {
    for (int r = 1; r < pktRingCount(); ++r) {
      if (behindWalls(r, inputs[0])) pktRingMark(r, kPktRingDone);
    }
  }

  // The entry loop: every ring with open edges, lowest first.
  const bool insideOut = pktParamSwitches.openInsideOut != 0;
  int result = 0;
  for (int t = nextRingWithOpenEdge(); t >= 0; t = nextRingWithOpenEdge()) {
    std::vector<PktElement> te = ringElements(t);
    for (PktElement& e : te) {
      if (e.tag == kPktTagOpenBnd) e.tag = t;
    }
    storeRing(t, te);
    std::vector<int> inners;
    for (int k = 1; k <= pktRingNode(t)->parentCount; ++k) inners.push_back(pktRingParent(t, k));
    for (int c : inners) pktRingRemoveChild(c, t);
    for (int c : inners) {
      if (pktRingIsMarked(c) == kPktRingDone) continue;
      // The open pocket's first ring is its outline grown past the open
      // sides, which no tool runs along: a line along the middle of the
      // ring inside it would leave the bands along the walls that this
      // ring's own run sweeps.
      const bool singleCut = set.allowSingleCut != 0 && !(openMode && t == 0);
      const int cut = singleCut ? pktSingleCutBetweenRings(t, c, R + s + A) : 0;
      if (cut != 0) {
        if (cut < 0) pktKernelError(kPktCodeNoMemory);
        if (cut > 0) result = cut;
        break;
      }
      const int r = enter(t, c, R + s + A, R + 2.0 * s + A, true, s, insideOut);
      if (r < 0) break;
      if (r > 0) result = r;
    }
    if (inners.empty() && pktRingNode(t)->childCount > 0) {
      std::vector<int> outers;
      for (int k = 1; k <= pktRingNode(t)->childCount; ++k) outers.push_back(pktRingChild(t, k));
      for (int p : outers) {
        if (pktRingIsMarked(p) == kPktRingDone) continue;
        const int r = enter(t, p, s, 2.0 * s, false, s, false);
        if (r < 0) break;
        if (r > 0) result = r;
      }
    }
    if (!openMode) cutRingRuns(t, s, inners);
    pktRingMark(t, kPktRingDone);
  }

  pktOrientationReversed = 0;
  if (pktParamSwitches.noPlunge != 0) {
    pktKernelError(kCodeNoPlunge);
  } else {
    for (int r = pktRingPickDeepest(); r >= 0; r = pktRingPickDeepest()) {
      if (pktRingStartAtLongestLine(r) < 0) return stockOutsideInFail();
      ks.startRingKnown = 0;
      stockOutsideInLift();
      result = pktSequenceRings(r, s, 0);
      if (result < 0) {
        pktKernelError(kPktCodeNoMemory);
        break;
      }
    }
  }
  pktListRemoveAll(PktList::Main);
  pktListRemoveAll(PktList::Insel);
  pktRingPoolRelease();
  stockOutsideInCall(hooks.finishLevel);
  return result;
}
