// Distances between pocket elements and rings: a table of element pairs
// with their distance and contact points, crossing elements kept apart by
// their best candidate, the slack of the ring approach and its kept
// contacts.
#include "cycles/pocket/elements/contour_distance.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "cycles/pocket/offset/offset_shapes.h"
#include "cycles/pocket/run/kernel_errors.h"

namespace {

using namespace pocket_offset_test;

// The i-th element of a random query: a line from p of length len at angle
// a0 (even i), or an arc (odd i, each way in turn) about c = p - len (cos a0,
// sin a0) from p to p - len (cos (a0 + turn), sin (a0 + turn)).
PktElement elementAt(const Vec2d& p, double a0, double len, double turn, int i) {
  if (i % 2 == 0) return line(p.x, p.y, p.x + len * std::cos(a0), p.y + len * std::sin(a0));
  return arc(p.x - len * std::cos(a0), p.y - len * std::sin(a0), p.x, p.y,
             p.x - len * std::cos(a0 + turn), p.y - len * std::sin(a0 + turn), i % 4 == 1 ? 1 : -1);
}

struct PairCase {
  const char* name;
  PktElement a;
  PktElement b;
  double distance;
  Vec2d onA;
  Vec2d onB;
};

class ElementDistance : public ::testing::TestWithParam<PairCase> {};

TEST_P(ElementDistance, BestCandidatePair) {
  const PairCase& c = GetParam();
  Vec2d pa{}, pb{};
  EXPECT_NEAR(pktElementDistance(&c.a, &c.b, &pa, &pb), c.distance, 1e-9);
  EXPECT_NEAR(pa.x, c.onA.x, 1e-9);
  EXPECT_NEAR(pa.y, c.onA.y, 1e-9);
  EXPECT_NEAR(pb.x, c.onB.x, 1e-9);
  EXPECT_NEAR(pb.y, c.onB.y, 1e-9);
  // The same pair the other way round.
  EXPECT_NEAR(pktElementDistance(&c.b, &c.a, &pb, &pa), c.distance, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(
    Pairs, ElementDistance,
    ::testing::Values(
        PairCase{"ParallelLines", line(0, 0, 10, 0), line(0, 1, 10, 1), 1.0, {0, 0}, {0, 1}},
        PairCase{"LineAndArcByTheCentresFoot",
                 line(-5, 0, 5, 0),
                 arc(0, 3, 1, 3, -1, 3, -1),
                 2.0,
                 {0, 0},
                 {0, 2}},
        PairCase{"ArcsOnTheirCentreLine",
                 arc(0, 0, 0, -1, 0, 1, 1),
                 arc(5, 0, 5, 1, 5, -1, 1),
                 3.0,
                 {1, 0},
                 {4, 0}},
        // Crossing elements: the distance of the first end pair, not 0.
        PairCase{"CrossingLines", line(-1, 0, 1, 0), line(0, -1, 0, 1), 1.0, {-1, 0}, {0, 0}}),
    [](const ::testing::TestParamInfo<PairCase>& info) { return std::string(info.param.name); });

TEST(RingApproach, AcceptsLaterElementsWithinTheSlackOfTheLeast) {
  // The ring's second element is 0.03 farther than its first: within the
  // slack it is accepted (its contact is the last accepted one), but the
  // answer stays the least distance.
  const Contour ring = {line(0, 1, 4, 1), line(4, 1.03, 8, 1.03), line(8, 3, 12, 3)};
  const PktElement e = line(0, 0, 8, 0);
  Vec2d onE{}, onRing{};
  int k = -1;
  EXPECT_NEAR(pktElementRingApproach(&e, ring.data(), 3, &onE, &onRing, &k), 1.0, 1e-12);
  EXPECT_EQ(k, 1);
  EXPECT_NEAR(pktRingMinDistance(&e, 1, ring.data(), 3), 1.0, 1e-12);
  const Contour square = rectangle(0, 0, 10, 10);
  const Contour inner = rectangle(3, 3, 7, 7);
  EXPECT_NEAR(pktRingMinDistance(inner.data(), 4, square.data(), 4), 3.0, 1e-12);
  EXPECT_EQ(pktRingMinDistance(inner.data(), 0, square.data(), 4), 0.0);
}

// The slack is counted from the least distance so far, never from the last
// accepted element: a ring that drifts away from the element in steps each
// within the slack, or comes near only after a far start, still gives its
// least distance, with a contact there.
struct DriftCase {
  const char* name;
  std::vector<double> heights;  // of unit lines above the element's line
  double least;
  int element;  // the last accepted one
};

class RingApproachDrift : public ::testing::TestWithParam<DriftCase> {};

TEST_P(RingApproachDrift, GivesTheLeastDistance) {
  const DriftCase& c = GetParam();
  Contour ring;
  for (const double y : c.heights) {
    const double x = static_cast<double>(ring.size());
    ring.push_back(line(x, y, x + 1.0, y));
  }
  const int n = static_cast<int>(ring.size());
  const PktElement e = line(0, 0, n, 0);
  const PktRingRuns runs(ring.data(), n);
  for (const int keep : {0, 1}) {
    pktKeepApproachContacts(keep);
    for (const PktRingRuns* r : {static_cast<const PktRingRuns*>(nullptr), &runs}) {
      Vec2d onE{}, onRing{};
      int k = -1;
      EXPECT_NEAR(pktElementRingApproach(&e, ring.data(), n, &onE, &onRing, &k, r), c.least, 1e-12);
      // The contact lies on the element it names, at most the slack above
      // the least distance.
      ASSERT_GE(k, 0);
      EXPECT_LT(pktPointElementDistance(&onRing, &ring[static_cast<std::size_t>(k)], nullptr),
                1e-12);
      EXPECT_LT(onRing.y, c.least + kPktDistanceSlack);
      if (keep == 0) {
        EXPECT_EQ(k, c.element);
      }
    }
  }
  pktKeepApproachContacts(0);
}

std::vector<double> heightsFrom(double from, double step, int count) {
  std::vector<double> out;
  for (int i = 0; i < count; ++i) out.push_back(from + step * i);
  return out;
}

std::vector<double> joined(std::vector<double> a, const std::vector<double>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

INSTANTIATE_TEST_SUITE_P(
    Rings, RingApproachDrift,
    ::testing::Values(
        // Each step 0.03 farther: a slack counted from the last accepted
        // element would run on to 1 + 99 x 0.03.
        DriftCase{"DriftsAwayInSmallSteps", heightsFrom(1.0, 0.03, 100), 1.0, 1},
        // Far, then near, then drifting away again.
        DriftCase{"NearInTheMiddle",
                  joined(heightsFrom(9.0, -0.02, 300), heightsFrom(3.0, 0.02, 300)), 3.0, 302},
        // Within the slack of the least at the end again: accepted last.
        DriftCase{"BackNearAtTheEnd", joined(heightsFrom(2.0, 0.03, 50), {2.04}), 2.0, 50}),
    [](const ::testing::TestParamInfo<DriftCase>& info) { return std::string(info.param.name); });

int contactCodes = 0;
int countContactCode(int code) {
  if (code == kPktCodeTooManyContacts) ++contactCodes;
  return code;
}

// While contacts are kept, the contact first along the element among those
// near the final distance wins instead of the last accepted one; past
// kPktMaxContacts - 1 contacts the rest are left out, reported once while
// contacts are kept (a dense ring drops thousands in every search of a
// sequencing run).
TEST(RingApproach, KeptContactsTakeTheFirstAlongTheElement) {
  const Contour ring = {line(0, 1, 4, 1), line(4, 1.03, 8, 1.03)};
  const PktElement e = line(0, 0, 8, 0);
  Vec2d onE{}, onRing{};
  int k = -1;
  pktElementRingApproach(&e, ring.data(), 2, &onE, &onRing, &k);
  EXPECT_EQ(k, 1);
  EXPECT_NEAR(onE.x, 4.0, 1e-12);
  pktKeepApproachContacts(1);
  EXPECT_NEAR(pktElementRingApproach(&e, ring.data(), 2, &onE, &onRing, &k), 1.0, 1e-12);
  EXPECT_EQ(k, 0);
  EXPECT_NEAR(onE.x, 0.0, 1e-12);

  Contour many;
  for (int i = 0; i < kPktMaxContacts + 2; ++i) many.push_back(line(i, 1, i + 1, 1));
  const PktElement longLine = line(0, 0, kPktMaxContacts + 2, 0);
  pktSetKernelErrorSink(countContactCode);
  pktElementRingApproach(&longLine, many.data(), static_cast<int>(many.size()), &onE, &onRing, &k);
  EXPECT_EQ(contactCodes, 1);
  pktElementRingApproach(&longLine, many.data(), static_cast<int>(many.size()), &onE, &onRing, &k);
  EXPECT_EQ(contactCodes, 1);
  // The next run reports again.
  pktKeepApproachContacts(0);
  pktKeepApproachContacts(1);
  pktElementRingApproach(&longLine, many.data(), static_cast<int>(many.size()), &onE, &onRing, &k);
  pktSetKernelErrorSink(nullptr);
  pktKeepApproachContacts(0);
  EXPECT_EQ(contactCodes, 2);
}

// A ring that comes nearer in steps far below the slack has every element
// accepted, thousands more than the buffer holds, but only those within the
// slack of the least distance so far stay in it: nothing is dropped, and
// the winner is the first along the element among the nearest.
TEST(RingApproach, ContactsFarFromTheLeastAreNotKept) {
  Contour nearing;
  for (int i = 0; i < 3 * kPktMaxContacts; ++i) {
    const double x = 0.01 * i;
    nearing.push_back(line(x, 20.0 - 0.001 * i, x + 0.01, 20.0 - 0.001 * (i + 1)));
  }
  const int n = static_cast<int>(nearing.size());
  const PktElement e = line(0, 0, 0.01 * n, 0);
  contactCodes = 0;
  pktSetKernelErrorSink(countContactCode);
  pktKeepApproachContacts(1);
  Vec2d onE{}, onRing{};
  int k = -1;
  const double d = pktElementRingApproach(&e, nearing.data(), n, &onE, &onRing, &k);
  pktKeepApproachContacts(0);
  pktSetKernelErrorSink(nullptr);
  EXPECT_EQ(contactCodes, 0);
  EXPECT_NEAR(d, 20.0 - 0.001 * (n - 1), 1e-9);
  // The contacts kept lie within the slack of the end: about 49 elements
  // before it.
  EXPECT_GE(k, n - 50);
  EXPECT_LT(onRing.y, d + kPktDistanceSlack);
}

// The ring searches of the link passes against plain scans, on random
// points and elements about wavy rings (elements longer and shorter than
// the slack): the first element near a point is the scan's, bit for bit; an
// element the search passes over has an approach of at least the reach,
// and an approach below the reach is the scan's;
// the smallest approach of two rings is the plain loop's (contacts kept or
// not).
TEST(RingSearches, PassingOverKeepsThePlainScansAnswers) {
  std::mt19937 random(41);
  std::uniform_real_distribution<double> xs(-6.0, 36.0), ys(-6.0, 26.0), unit(0.0, 1.0);
  int passed = 0, measured = 0;
  for (const int n : {40, 600, 3000}) {
    const Contour ring = wavyRectangle(30.0, 20.0, 0.4, 3.0, n, 0.0);
    const int nR = static_cast<int>(ring.size());
    const PktRingRuns runs(ring.data(), nR);
    for (int i = 0; i < 60; ++i) {
      const Vec2d p{xs(random), ys(random)};
      const double reach = 0.05 + 3.0 * unit(random);
      int first = -1;
      Vec2d q{};
      for (int k = 0; k < nR && first < 0; ++k) {
        if (pktPointElementDistance(&p, &ring[static_cast<std::size_t>(k)], &q) < reach) first = k;
      }
      Vec2d near{};
      EXPECT_EQ(runs.firstNear(p, reach, &near), first) << n << " " << i;
      if (first >= 0) {
        EXPECT_EQ(near.x, q.x);
        EXPECT_EQ(near.y, q.y);
      }
      // A line or an arc from p.
      const double a0 = 6.3 * unit(random), len = 0.02 + 2.0 * unit(random);
      const PktElement e = elementAt(p, a0, len, 1.5, i);
      const double d = pktElementRingApproach(&e, ring.data(), nR, nullptr, nullptr, nullptr);
      if (runs.mayPassOver(&e, reach)) {
        ++passed;
        EXPECT_GE(d, reach) << n << " " << i;
      } else {
        ++measured;
      }
      const double below = runs.approachBelow(&e, reach);
      if (d < reach) {
        EXPECT_EQ(below, d) << n << " " << i;
      } else {
        EXPECT_GE(below, reach) << n << " " << i;
      }
    }
    if (n > 600) continue;
    Contour inner = wavyRectangle(24.0, 14.0, 0.3, 2.0, n / 8 + 8, 2.0);
    Contour moved = inner;
    for (PktElement& e : moved) {
      for (Vec2d* v : {&e.p0, &e.p1, &e.p2}) *v = {v->x + 3.0, v->y + 3.0};
    }
    for (const Contour* c : {&inner, &moved}) {
      const int nC = static_cast<int>(c->size());
      for (const int keep : {0, 1}) {
        pktKeepApproachContacts(keep);
        double best = 0.0;
        for (int i = 0; i < nC; ++i) {
          const double d = pktElementRingApproach(&(*c)[static_cast<std::size_t>(i)], ring.data(),
                                                  nR, nullptr, nullptr, nullptr);
          if (i == 0 || d < best) best = d;
        }
        EXPECT_EQ(pktRingMinDistance(c->data(), nC, ring.data(), nR), best) << n;
      }
      pktKeepApproachContacts(0);
    }
  }
  // Both kinds of answer were asked for.
  EXPECT_GT(passed, 20);
  EXPECT_GT(measured, 20);
}

// While a run keeps contacts and has not yet reported a dropped one, an
// approach to a ring that could drop one is never left out: the report
// comes where the plain scan would give it.  The far line runs beside the
// whole ring, every element of it at one distance; a short line as far
// away has only a few elements in any band as wide as the slack and is
// passed over all the same.
TEST(RingSearches, ALargeRingIsMeasuredUntilTheDroppedContactIsReported) {
  Contour many;
  for (int i = 0; i < kPktMaxContacts + 2; ++i) many.push_back(line(i, 1, i + 1, 1));
  const PktRingRuns runs(many.data(), static_cast<int>(many.size()));
  const PktElement far = line(0, 100, kPktMaxContacts + 2, 100);
  const PktElement shortFar = line(0, 100, 1, 100);
  EXPECT_TRUE(runs.mayPassOver(&far, 10.0));
  pktKeepApproachContacts(1);
  EXPECT_FALSE(runs.mayPassOver(&far, 10.0));
  EXPECT_TRUE(runs.mayPassOver(&shortFar, 10.0));
  const PktElement longLine = line(0, 0, kPktMaxContacts + 2, 0);
  pktSetKernelErrorSink([](int code) { return code; });
  pktElementRingApproach(&longLine, many.data(), static_cast<int>(many.size()), nullptr, nullptr,
                         nullptr);
  pktSetKernelErrorSink(nullptr);
  EXPECT_TRUE(runs.mayPassOver(&far, 10.0));
  pktKeepApproachContacts(0);
}

// The index's nearest-first searches and the ring approach that passes over
// runs of far elements give the answers of the plain scans, bit for bit:
// points and elements all about a wavy ring (lines and arcs, elements
// longer and shorter than the slack), contacts kept or not.
TEST(RingSearches, IndexAndRunsGiveThePlainScansAnswers) {
  for (const int n : {40, 600, 3000}) {
    const Contour ring = wavyRectangle(30.0, 20.0, 0.4, 3.0, n, 0.0);
    const int nR = static_cast<int>(ring.size());
    PktRingIndex index;
    index.build(ring.data(), nR);
    for (double x = -6.0; x <= 36.0; x += 1.7) {
      for (double y = -6.0; y <= 26.0; y += 1.3) {
        const Vec2d p{x, y};
        const double d = pktPointRingDistance(&p, ring.data(), nR);
        EXPECT_EQ(index.distance(&p), d) << x << " " << y;
        for (const double reach : {0.3, 1.0, 2.5}) {
          const double within = index.distanceWithin(&p, reach);
          if (d < reach) {
            EXPECT_EQ(within, d) << x << " " << y;
          } else {
            EXPECT_GT(within, reach) << x << " " << y;
          }
          EXPECT_EQ(index.anyWithin(&p, reach), d <= reach) << x << " " << y;
        }
      }
    }
    const PktRingRuns runs(ring.data(), nR);
    const Contour other = wavyRectangle(24.0, 14.0, 0.3, 2.0, 200, 2.0);
    for (const int keep : {0, 1}) {
      pktKeepApproachContacts(keep);
      for (std::size_t i = 0; i < other.size(); i += 7) {
        PktElement e = other[i];
        e.p0.y += 3.0;
        e.p1.y += 3.0;
        e.p2.y += 3.0;
        Vec2d onE{}, onR{}, runE{}, runR{};
        int k = -1, runK = -2;
        const double d = pktElementRingApproach(&e, ring.data(), nR, &onE, &onR, &k);
        const double r = pktElementRingApproach(&e, ring.data(), nR, &runE, &runR, &runK, &runs);
        EXPECT_EQ(r, d) << n << " " << i;
        EXPECT_EQ(runK, k);
        EXPECT_EQ(runE.x, onE.x);
        EXPECT_EQ(runE.y, onE.y);
        EXPECT_EQ(runR.x, onR.x);
        EXPECT_EQ(runR.y, onR.y);
      }
    }
    pktKeepApproachContacts(0);
  }
  // Runs of 32 unit lines at 1, 1.03 and 1.2 below the element's line: the
  // second run lies within the slack of the first and is accepted, the
  // third is passed over; the answer is the first run's.
  Contour steps;
  for (const double y : {1.0, 1.03, 1.2}) {
    for (int i = 0; i < PktRingRuns::kLength; ++i) {
      const double x = static_cast<double>(steps.size());
      steps.push_back(line(x, y, x + 1.0, y));
    }
  }
  const int nS = static_cast<int>(steps.size());
  const PktRingRuns runs(steps.data(), nS);
  const PktElement e = line(0, 0, nS, 0);
  int k = -1;
  EXPECT_NEAR(pktElementRingApproach(&e, steps.data(), nS, nullptr, nullptr, &k, &runs), 1.0,
              1e-12);
  EXPECT_EQ(k, 2 * PktRingRuns::kLength - 1);
}

// Rings of straight lines at many angles, long and short, and points
// about them (many beside a line's extension, where the line's distance is
// that of an end and far above its distance to the line through its ends):
// every search of the index gives the plain scan's answer bit for bit, and
// no distance comes below the gap to the index's box.
struct LineRingCase {
  const char* name;
  Contour ring;
};

Contour starRing(int points, double outer, double inner, double turn) {
  std::vector<Vec2d> corners;
  for (int i = 0; i < 2 * points; ++i) {
    const double r = i % 2 == 0 ? outer : inner;
    const double a = turn + M_PI * i / points;
    corners.push_back({r * std::cos(a), r * std::sin(a)});
  }
  return polygon(corners);
}

// The star's lines cut into pieces of about step (the last of each shorter).
Contour cutRing(const Contour& ring, double step) {
  Contour pieces;
  for (const PktElement& e : ring) {
    const double len = std::hypot(e.p1.x - e.p0.x, e.p1.y - e.p0.y);
    const int k = std::max(1, static_cast<int>(len / step));
    for (int i = 0; i < k; ++i) {
      const double f0 = static_cast<double>(i) / k, f1 = static_cast<double>(i + 1) / k;
      pieces.push_back(line(e.p0.x + f0 * (e.p1.x - e.p0.x), e.p0.y + f0 * (e.p1.y - e.p0.y),
                            e.p0.x + f1 * (e.p1.x - e.p0.x), e.p0.y + f1 * (e.p1.y - e.p0.y)));
    }
  }
  return pieces;
}

class IndexOverLines : public ::testing::TestWithParam<LineRingCase> {};

TEST_P(IndexOverLines, SearchesGiveThePlainScansAnswers) {
  const Contour& ring = GetParam().ring;
  const int nR = static_cast<int>(ring.size());
  PktRingIndex index;
  index.build(ring.data(), nR);
  int hint = -1;
  for (double x = -13.0; x <= 13.0; x += 0.37) {
    for (double y = -13.0; y <= 13.0; y += 0.41) {
      const Vec2d p{x, y};
      const double d = pktPointRingDistance(&p, ring.data(), nR);
      EXPECT_EQ(index.distance(&p), d) << x << " " << y;
      EXPECT_LE(index.gapFrom(&p), d) << x << " " << y;
      Vec2d at{};
      int k = -1;
      EXPECT_EQ(index.nearest(&p, &at, &k), d) << x << " " << y;
      EXPECT_EQ(pktPointElementDistance(&p, &ring[static_cast<std::size_t>(k)], nullptr), d);
      for (int i = 0; i < k; ++i) {
        EXPECT_GT(pktPointElementDistance(&p, &ring[static_cast<std::size_t>(i)], nullptr), d);
      }
      for (const double reach : {0.05, 0.4, 1.5, 4.0}) {
        const double within = index.distanceWithin(&p, reach);
        if (d < reach) {
          EXPECT_EQ(within, d) << x << " " << y << " " << reach;
        } else {
          EXPECT_GT(within, reach) << x << " " << y << " " << reach;
        }
        EXPECT_EQ(index.anyWithin(&p, reach), d <= reach) << x << " " << y << " " << reach;
        EXPECT_EQ(index.nearerThan(&p, reach, &hint), d < reach) << x << " " << y << " " << reach;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    RingSearches, IndexOverLines,
    ::testing::Values(LineRingCase{"star", starRing(7, 11.0, 3.0, 0.1)},
                      LineRingCase{"starInShortLines", cutRing(starRing(7, 11.0, 3.0, 0.1), 0.3)},
                      LineRingCase{"starInTinyLines", cutRing(starRing(5, 9.0, 4.0, 0.7), 0.02)},
                      LineRingCase{"triangle", starRing(3, 12.0, 6.0, 0.0)}),
    [](const ::testing::TestParamInfo<LineRingCase>& info) {
      return std::string(info.param.name);
    });

// An index's box gap: 0 for an empty index and for elements with a bound
// that is not finite (no box), else never above a distance.
TEST(RingSearches, TheBoxGapIsZeroWithoutAFiniteBox) {
  const Vec2d far{100.0, 100.0};
  PktRingIndex empty;
  empty.build(nullptr, 0);
  EXPECT_EQ(empty.gapFrom(&far), 0.0);
  const Contour infinite = {line(0, 0, 1, 0), line(1, 0, INFINITY, 1), line(INFINITY, 1, 0, 0)};
  PktRingIndex index;
  index.build(infinite.data(), 3);
  EXPECT_EQ(index.gapFrom(&far), 0.0);
  const Contour square = {line(0, 0, 1, 0), line(1, 0, 1, 1), line(1, 1, 0, 1), line(0, 1, 0, 0)};
  index.build(square.data(), 4);
  EXPECT_NEAR(index.gapFrom(&far), std::hypot(99.0, 99.0) - std::sqrt(2.0) * 0.01, 1e-9);
  const Vec2d inside{0.5, 0.5};
  EXPECT_EQ(index.gapFrom(&inside), 0.0);
}

// On rings of more elements than the contact buffer holds, with contacts
// kept, the approach through the runs gives the plain scan's answer and
// contact bit for bit, and reports a dropped contact where the scan does:
// elements near a fine wavy ring (a few contacts each), and a line along a
// ring that keeps thousands of elements at one distance from it (the buffer
// fills), and short lines far from the rings' first elements, which
// thousands of elements lie nearer than but few within any band as wide as
// the slack.
TEST(RingSearches, LargeRingsWithContactsKeptGiveThePlainScansAnswers) {
  Contour even;
  for (int i = 0; i < kPktMaxContacts + 500; ++i) even.push_back(line(i, 1, i + 1, 1));
  const Contour& level = even;
  const Contour wavy = wavyRectangle(30.0, 20.0, 0.4, 3.0, 6000, 0.0);
  const Contour other = wavyRectangle(24.0, 14.0, 0.3, 2.0, 200, 2.0);
  std::vector<PktElement> asked;
  for (std::size_t i = 0; i < other.size(); i += 5) {
    PktElement e = other[i];
    for (Vec2d* v : {&e.p0, &e.p1, &e.p2}) v->y += 3.0;
    asked.push_back(e);
  }
  asked.push_back(line(0, 0, kPktMaxContacts + 500, 0));
  asked.push_back(line(2000, 0.5, 2001, 0.5));
  asked.push_back(line(4000, 40, 4001, 40.5));
  asked.push_back(line(28, 19, 28.5, 18));
  for (const Contour* ring : {&wavy, &level}) {
    const int nR = static_cast<int>(ring->size());
    const PktRingRuns runs(ring->data(), nR);
    for (const PktElement& e : asked) {
      int codes[2] = {0, 0};
      Vec2d onE[2] = {}, onR[2] = {};
      int k[2] = {-1, -2};
      double d[2] = {0.0, 0.0};
      for (int way = 0; way < 2; ++way) {
        contactCodes = 0;
        pktSetKernelErrorSink(countContactCode);
        pktKeepApproachContacts(1);
        d[way] = pktElementRingApproach(&e, ring->data(), nR, &onE[way], &onR[way], &k[way],
                                        way == 0 ? nullptr : &runs);
        pktKeepApproachContacts(0);
        pktSetKernelErrorSink(nullptr);
        codes[way] = contactCodes;
      }
      EXPECT_EQ(d[1], d[0]);
      EXPECT_EQ(k[1], k[0]);
      EXPECT_EQ(onE[1].x, onE[0].x);
      EXPECT_EQ(onE[1].y, onE[0].y);
      EXPECT_EQ(onR[1].x, onR[0].x);
      EXPECT_EQ(onR[1].y, onR[0].y);
      EXPECT_EQ(codes[1], codes[0]);
    }
  }
}

// Rings on which the walk about an element's nearest elements has to find
// the scan's answer among many equal or nearly equal distances.  The arcs
// asked about end off their circles (the end is not at the start's
// radius): what the distance measures on such an arc lies beyond the box of
// its ends and extremes, and the walk must not pass over an element for
// that.
struct WalkCase {
  const char* name;
  Contour ring;
  // The elements asked about lie about (x, y), up to spread away.
  Vec2d about;
  double spread;
};

// A counter-clockwise circle of n equal arcs about (cx, cy).
Contour circleOfArcs(double cx, double cy, double r, int n) {
  Contour c;
  for (int i = 0; i < n; ++i) {
    const double a0 = 2.0 * M_PI * i / n, a1 = 2.0 * M_PI * (i + 1) / n;
    c.push_back(arc(cx, cy, cx + r * std::cos(a0), cy + r * std::sin(a0), cx + r * std::cos(a1),
                    cy + r * std::sin(a1), 1));
  }
  return c;
}

// A rectangle whose sides are cut into pieces of the given length.
Contour cutRectangle(double w, double h, double piece) {
  Contour c;
  const Vec2d corners[5] = {{0, 0}, {w, 0}, {w, h}, {0, h}, {0, 0}};
  for (int s = 0; s < 4; ++s) {
    const Vec2d a = corners[s], b = corners[s + 1];
    const int k =
        std::max(1, static_cast<int>(std::lround(std::hypot(b.x - a.x, b.y - a.y) / piece)));
    for (int i = 0; i < k; ++i) {
      c.push_back(line(a.x + (b.x - a.x) * i / k, a.y + (b.y - a.y) * i / k,
                       a.x + (b.x - a.x) * (i + 1) / k, a.y + (b.y - a.y) * (i + 1) / k));
    }
  }
  return c;
}

class RingWalk : public ::testing::TestWithParam<WalkCase> {};

// Against the plain scan, for lines and arcs about the case's place and
// reaches from below to above their approach: an element passed over has
// an approach of at least the reach, an approach below the reach is the
// scan's bit for bit, and the smallest approach of a chain of such
// elements is the plain loop's.
TEST_P(RingWalk, GivesThePlainScansAnswers) {
  const WalkCase& c = GetParam();
  const int nR = static_cast<int>(c.ring.size());
  const PktRingRuns runs(c.ring.data(), nR);
  std::mt19937 random(7);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  int passed = 0, below = 0;
  Contour chain;
  for (int i = 0; i < 80; ++i) {
    const Vec2d p{c.about.x + c.spread * (2.0 * unit(random) - 1.0),
                  c.about.y + c.spread * (2.0 * unit(random) - 1.0)};
    const double a0 = 6.3 * unit(random), len = 0.01 + 0.5 * unit(random);
    const PktElement e = elementAt(p, a0, len, 0.7, i);
    chain.push_back(e);
    const double d = pktElementRingApproach(&e, c.ring.data(), nR, nullptr, nullptr, nullptr);
    for (const double reach : {0.5 * d, d, d + 0.01, d + kPktDistanceSlack, 1.5 * d + 0.2}) {
      if (runs.mayPassOver(&e, reach)) {
        ++passed;
        EXPECT_GE(d, reach) << i << " reach " << reach;
      }
      const double got = runs.approachBelow(&e, reach);
      if (d < reach) {
        ++below;
        EXPECT_EQ(got, d) << i << " reach " << reach;
      } else {
        EXPECT_GE(got, reach) << i << " reach " << reach;
      }
    }
  }
  EXPECT_GT(passed, 0);
  EXPECT_GT(below, 0);
  const int nC = static_cast<int>(chain.size());
  double best = 0.0;
  for (int i = 0; i < nC; ++i) {
    const double d = pktElementRingApproach(&chain[static_cast<std::size_t>(i)], c.ring.data(), nR,
                                            nullptr, nullptr, nullptr);
    if (i == 0 || d < best) best = d;
  }
  EXPECT_EQ(pktRingMinDistance(chain.data(), nC, c.ring.data(), nR), best);
}

// Whether an element lies nearer than a reach, with the hint the search
// starts from: none, out of range, a far element, the element the point
// before found, is the plain scan's answer; the element it names lies
// nearer than the reach.
TEST_P(RingWalk, NearerThanGivesThePlainScansAnswerFromAnyHint) {
  const WalkCase& c = GetParam();
  const int nR = static_cast<int>(c.ring.size());
  PktRingIndex index;
  index.build(c.ring.data(), nR);
  std::mt19937 random(11);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  int near = 0, far = 0;
  int carried = -1;
  for (int i = 0; i < 200; ++i) {
    const Vec2d p{c.about.x + c.spread * (2.0 * unit(random) - 1.0),
                  c.about.y + c.spread * (2.0 * unit(random) - 1.0)};
    const double d = pktPointRingDistance(&p, c.ring.data(), nR);
    for (const double reach : {0.5 * d, d, std::nextafter(d, 1e9), d + 0.01, 1.5 * d + 0.2}) {
      bool scan = false;
      for (int k = 0; k < nR && !scan; ++k) {
        scan = pktPointElementDistance(&p, &c.ring[static_cast<std::size_t>(k)], nullptr) < reach;
      }
      (scan ? near : far) += 1;
      for (const int start : {-1, nR + 3, nR / 2, carried}) {
        int hint = start;
        ASSERT_EQ(index.nearerThan(&p, reach, &hint), scan)
            << i << " reach " << reach << " hint " << start;
        if (scan) {
          ASSERT_GE(hint, 0);
          ASSERT_LT(hint, nR);
          EXPECT_LT(pktPointElementDistance(&p, &c.ring[static_cast<std::size_t>(hint)], nullptr),
                    reach);
          carried = hint;
        } else {
          EXPECT_EQ(hint, start);
        }
      }
    }
  }
  EXPECT_GT(near, 0);
  EXPECT_GT(far, 0);
}

// Whether an element lies within a reach (at most the reach away), with
// the hint the search starts from: none, out of range, a far element, the
// element the point before found, is the plain scan's answer, the same as
// without a hint; the element it names lies within the reach.
TEST_P(RingWalk, AnyWithinGivesThePlainScansAnswerFromAnyHint) {
  const WalkCase& c = GetParam();
  const int nR = static_cast<int>(c.ring.size());
  PktRingIndex index;
  index.build(c.ring.data(), nR);
  std::mt19937 random(17);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  int within = 0, beyond = 0;
  int carried = -1;
  for (int i = 0; i < 200; ++i) {
    const Vec2d p{c.about.x + c.spread * (2.0 * unit(random) - 1.0),
                  c.about.y + c.spread * (2.0 * unit(random) - 1.0)};
    const double d = pktPointRingDistance(&p, c.ring.data(), nR);
    for (const double reach : {0.5 * d, std::nextafter(d, 0.0), d, d + 0.01, 1.5 * d + 0.2}) {
      bool scan = false;
      for (int k = 0; k < nR && !scan; ++k) {
        scan = pktPointElementDistance(&p, &c.ring[static_cast<std::size_t>(k)], nullptr) <= reach;
      }
      (scan ? within : beyond) += 1;
      ASSERT_EQ(index.anyWithin(&p, reach), scan) << i << " reach " << reach;
      for (const int start : {-1, nR + 3, nR / 2, carried}) {
        int hint = start;
        ASSERT_EQ(index.anyWithin(&p, reach, &hint), scan)
            << i << " reach " << reach << " hint " << start;
        if (scan) {
          ASSERT_GE(hint, 0);
          ASSERT_LT(hint, nR);
          EXPECT_LE(pktPointElementDistance(&p, &c.ring[static_cast<std::size_t>(hint)], nullptr),
                    reach);
          carried = hint;
        } else {
          EXPECT_EQ(hint, start);
        }
      }
    }
  }
  EXPECT_GT(within, 0);
  EXPECT_GT(beyond, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Rings, RingWalk,
    ::testing::Values(
        // From about the centre every arc lies at nearly the same distance.
        WalkCase{"CircleOfEqualArcsFromTheCentre", circleOfArcs(0, 0, 6, 720), {0, 0}, 0.3},
        WalkCase{"CircleOfEqualArcsFromAside", circleOfArcs(0, 0, 6, 720), {2, 1}, 2.0},
        // Elements far shorter than the slack: the scan takes nearly
        // every one as it goes along.
        WalkCase{"FineWavyRing", wavyRectangle(30, 20, 0.4, 3, 6000, 0), {15, 3}, 3.0},
        // About the middle line both long sides lie at one distance.
        WalkCase{"BothSidesAtOneDistance", cutRectangle(40, 6, 0.02), {20, 3}, 0.05},
        WalkCase{"ClosedCorner", cutRectangle(40, 6, 0.02), {1, 1}, 1.0}),
    [](const ::testing::TestParamInfo<WalkCase>& info) { return std::string(info.param.name); });

}  // namespace
