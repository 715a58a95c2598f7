// Bound runs on a ring of eight elements, bound (b) and free (f) as
// b b f f b b b f: where runs start and end seen from positions on bound and
// free elements, across the ring's end; rings without a free or a bound
// element; and a visit turned round with its ring.
#include "cycles/pocket/sequencing/bound_runs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cycles/pocket/offset/offset_shapes.h"

namespace {

using namespace pocket_offset_test;

// The square 0..8 with two elements per side, from (0, 0) counter-clockwise.
Contour ringWith(const std::vector<int>& tags) {
  // Eight lines, two per side. Element i, counted from 1, carries tags[i - 1], so the tags must
  // have eight entries.
  Contour c = polygon({{0, 0}, {4, 0}, {8, 0}, {8, 4}, {8, 8}, {4, 8}, {0, 8}, {0, 4}});
  for (std::size_t i = 0; i < c.size(); ++i) c[i].tag = tags[i];
  return c;
}

// Tag 0 marks a bound element and -1 a free one: the bound runs are elements 1..2 and 5..7, and
// elements 3, 4 and 8 are free.
const std::vector<int> kTags = {0, 0, -1, -1, 0, 0, 0, -1};

// A position on element number element, counted from 1: its start point, or the midpoint of its
// two ends.
PktRingPos at(const Contour& c, int element, bool mid) {
  const PktElement& e = c[static_cast<std::size_t>(element - 1)];
  if (!mid) return {element, startOf(e)};
  return {element, {(e.p0.x + e.p1.x) / 2, (e.p0.y + e.p1.y) / 2}};
}

enum class Query { kStart, kEnd, kPrevEnd };

struct RunCase {
  std::string name;
  Query query;
  int element;
  bool mid;
  int wantElement;  // 0: no such run (-1)
  bool wantEnd;     // the wanted point is the element's end, else its start
};

TEST(BoundRuns, RunsStartAndEndWhereBoundAndFreeElementsMeet) {
  const Contour c = ringWith(kTags);
  const int n = static_cast<int>(c.size());
  // Traced on the tags: from inside run 5..7 the run end is the start of free element 8, and from
  // element 8 it wraps over the ring's end to the start of 3, after run 1..2. From 8 the run start
  // is found backwards at 5. The previous end from free element 3 is the end of 2, and from
  // element 1 it wraps back to the end of 7.
  const std::vector<RunCase> cases = {
      {"start, inside the second run", Query::kStart, 6, true, 5, false},
      {"start, from a free element", Query::kStart, 3, true, 1, false},
      {"start, on a run's first element", Query::kStart, 5, true, 5, false},
      {"start, on the ring's first element", Query::kStart, 1, true, 1, false},
      {"start, back over the ring's start", Query::kStart, 8, true, 5, false},
      {"end, at a run's start", Query::kEnd, 5, false, 5, false},
      {"end, inside a run", Query::kEnd, 6, true, 8, false},
      {"end, from a free element", Query::kEnd, 3, true, 8, false},
      {"end, over the ring's end", Query::kEnd, 8, true, 3, false},
      {"previous end", Query::kPrevEnd, 3, true, 2, true},
      {"previous end, over the ring's start", Query::kPrevEnd, 1, true, 7, true},
  };
  for (const RunCase& k : cases) {
    SCOPED_TRACE(k.name);
    PktRingPos out{};
    const PktRingPos pos = at(c, k.element, k.mid);
    // The three queries share one signature; a return of 1 means a run was found, -1 that there is
    // none.
    const int r = k.query == Query::kStart ? pktBoundRunStart(c.data(), n, pos, &out)
                  : k.query == Query::kEnd ? pktBoundRunEnd(c.data(), n, pos, &out)
                                           : pktPrevBoundRunEnd(c.data(), n, pos, &out);
    ASSERT_EQ(r, 1);
    EXPECT_EQ(out.element, k.wantElement);
    const PktElement& e = c[static_cast<std::size_t>(k.wantElement - 1)];
    const Vec2d want = k.wantEnd ? endOf(e) : startOf(e);
    EXPECT_DOUBLE_EQ(out.p.x, want.x);
    EXPECT_DOUBLE_EQ(out.p.y, want.y);
  }
}

TEST(BoundRuns, APositionIsARunStartOnlyOnTheStartOfItsFirstElement) {
  const Contour c = ringWith(kTags);
  const int n = static_cast<int>(c.size());
  EXPECT_EQ(pktAtBoundRunStart(c.data(), n, at(c, 5, false)), 1);
  EXPECT_EQ(pktAtBoundRunStart(c.data(), n, at(c, 1, false)), 1);
  // The ring's start marker, kPktPosStart, given with an empty point, counts as a run start.
  EXPECT_EQ(pktAtBoundRunStart(c.data(), n, {kPktPosStart, {}}), 1);
  PktRingPos near = at(c, 5, false);
  // A start point off by 0.00005 in x is still taken as the run start, so the match allows at
  // least that much.
  near.p.x += 0.00005;
  EXPECT_EQ(pktAtBoundRunStart(c.data(), n, near), 1);
  // The midpoint of a run's first element, the start of a later bound element and the start of a
  // free element are not run starts.
  EXPECT_EQ(pktAtBoundRunStart(c.data(), n, at(c, 5, true)), 0);
  EXPECT_EQ(pktAtBoundRunStart(c.data(), n, at(c, 6, false)), 0);
  EXPECT_EQ(pktAtBoundRunStart(c.data(), n, at(c, 3, false)), 0);
}

TEST(BoundRuns, RingsWithoutAFreeOrABoundElementHaveNoRuns) {
  PktRingPos out{};
  const Contour bound = ringWith(std::vector<int>(8, 0));
  const Contour free = ringWith(std::vector<int>(8, -1));
  EXPECT_EQ(pktBoundRunStart(bound.data(), 8, at(bound, 3, true), &out), -1);
  EXPECT_EQ(pktBoundRunEnd(bound.data(), 8, at(bound, 3, true), &out), -1);
  // On an all-bound ring the run start and end searches give -1, yet the previous run end is
  // found.
  EXPECT_EQ(pktPrevBoundRunEnd(bound.data(), 8, at(bound, 3, true), &out), 1);
  EXPECT_EQ(pktBoundRunStart(free.data(), 8, at(free, 3, true), &out), -1);
  EXPECT_EQ(pktBoundRunEnd(free.data(), 8, at(free, 3, true), &out), -1);
  EXPECT_EQ(pktPrevBoundRunEnd(free.data(), 8, at(free, 3, true), &out), -1);
  EXPECT_EQ(pktAtBoundRunStart(free.data(), 8, at(free, 3, false)), 0);
}

TEST(BoundRuns, AReversedVisitMirrorsItsElementsAndKeepsItsPoints) {
  const Contour c = ringWith(kTags);
  // Ring 4 is entered at the midpoint of element 2 and left at the ring's end marker.
  const PktRingVisit v{4, at(c, 2, true), {kPktPosEnd, {}}};
  PktRingVisit r{};
  std::vector<PktElement> out;
  // The call returns the element count, 8, and fills out with the reversed ring.
  ASSERT_EQ(pktReverseVisit(v, c.data(), 8, &r, &out), 8);
  EXPECT_EQ(r.ring, 4);
  // Entry element 2 maps to 9 - 2 = 7. The end marker becomes element 1, whose start is the
  // original start point (0, 0).
  EXPECT_EQ(r.entry.element, 7);
  EXPECT_DOUBLE_EQ(r.entry.p.x, v.entry.p.x);
  EXPECT_EQ(r.exit.element, 1);
  EXPECT_DOUBLE_EQ(r.exit.p.y, 0.0);
  // Element k of the reversed ring is element 9 - k run backwards.
  for (int k = 1; k <= 8; ++k) {
    const PktElement& e = out[static_cast<std::size_t>(k - 1)];
    const PktElement& o = c[static_cast<std::size_t>(8 - k)];
    EXPECT_DOUBLE_EQ(startOf(e).x, endOf(o).x) << k;
    EXPECT_DOUBLE_EQ(endOf(e).y, startOf(o).y) << k;
    EXPECT_EQ(e.tag, o.tag) << k;
  }
  // The entry point lies on its mirrored element.
  const PktElement& entry = out[static_cast<std::size_t>(r.entry.element - 1)];
  // Original element 2 runs from (4, 0) to (8, 0). Its mirror, element 7, lies on y = 0, and the
  // entry x, 6, falls between its ends.
  EXPECT_EQ(entry.p0.y, 0.0);
  EXPECT_EQ(entry.p1.y, 0.0);
  EXPECT_GE(r.entry.p.x, std::min(entry.p0.x, entry.p1.x));
  EXPECT_LE(r.entry.p.x, std::max(entry.p0.x, entry.p1.x));
}

}  // namespace
