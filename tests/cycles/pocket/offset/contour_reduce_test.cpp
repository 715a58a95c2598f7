#include "cycles/pocket/offset/contour_reduce.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "cycles/pocket/contours/contour_store.h"
#include "cycles/pocket/contours/held_contour.h"
#include "cycles/pocket/run/run_state.h"
#include "offset_shapes.h"

namespace {

using namespace pocket_offset_test;

constexpr double kTol = 0.01;

// n lines through points of a circle of radius r about the origin,
// counter-clockwise.
Contour facetedCircle(int n, double r) {
  std::vector<Vec2d> pts;
  for (int i = 0; i < n; ++i) {
    const double a = 2.0 * std::numbers::pi * i / n;
    pts.push_back({r * std::cos(a), r * std::sin(a)});
  }
  return polygon(pts);
}

// k lines (tag 0) through points of an arc of radius 20 and the sweep,
// closed by two lines of tag 1 through the arc's centre.
Contour facetedSector(int k, double sweep) {
  Contour c;
  const double r = 20.0;
  for (int i = 0; i < k; ++i) {
    const double a0 = sweep * i / k, a1 = sweep * (i + 1) / k;
    c.push_back(line(r * std::cos(a0), r * std::sin(a0), r * std::cos(a1), r * std::sin(a1)));
  }
  PktElement in = line(r * std::cos(sweep), r * std::sin(sweep), 0, 0);
  PktElement out = line(0, 0, r, 0);
  in.tag = out.tag = 1;
  c.push_back(in);
  c.push_back(out);
  return c;
}

int arcsIn(const Contour& c) {
  int k = 0;
  for (const PktElement& e : c) k += e.type == kPktArc ? 1 : 0;
  return k;
}

// The reduced contour keeps the points of the input within the tolerance,
// closes, and has no arc of a half circle or more (the fitted arcs of a
// quarter circle or more are split).
void expectFaithful(const Contour& in, const Contour& out) {
  for (const PktElement& e : in) EXPECT_LE(contourDistance(startOf(e), out), kTol + 1e-9);
  for (std::size_t i = 0; i < out.size(); ++i) {
    const Vec2d a = endOf(out[i]), b = startOf(out[(i + 1) % out.size()]);
    EXPECT_LT(std::hypot(a.x - b.x, a.y - b.y), 1e-6) << i;
    if (out[i].type == kPktArc) {
      EXPECT_LT(std::fabs(sweepOf(out[i])), std::numbers::pi);
    }
  }
  EXPECT_NEAR(areaOf(out), areaOf(in), 1e-2 * std::fabs(areaOf(in)));
}

Contour reduce(Contour c, int force) {
  const int n = static_cast<int>(c.size());
  c.resize(static_cast<std::size_t>(5 * n));
  const int m = pktReduceContour(c.data(), n, 5 * n, kTol, force);
  c.resize(static_cast<std::size_t>(m));
  return c;
}

TEST(ContourReduce, ContoursAboveTheElementLimitOrForcedAreFitted) {
  struct Case {
    int n;  // elements in all: n - 2 lines on the arc, two closing lines
    int force;
    bool reduced;
  };
  const Case cases[] = {{64, 0, false}, {65, 0, true}, {64, 1, true}, {200, 0, true}};
  for (const Case& k : cases) {
    const Contour in = facetedSector(k.n - 2, std::numbers::pi);
    const Contour out = reduce(in, k.force);
    if (!k.reduced) {
      ASSERT_EQ(out.size(), in.size()) << k.n;
      for (std::size_t i = 0; i < in.size(); ++i) {
        EXPECT_EQ(out[i].type, kPktLine);
        EXPECT_EQ(out[i].p0.x, in[i].p0.x);
      }
      continue;
    }
    EXPECT_LE(out.size(), 6u) << k.n;
    EXPECT_GE(arcsIn(out), 2) << k.n;
    for (const PktElement& e : out) {
      if (e.type == kPktArc) {
        EXPECT_NEAR(e.radius, 20.0, kTol) << k.n;
      }
    }
    expectFaithful(in, out);
  }
}

TEST(ContourReduce, RunsOfTenLinesAreFittedAndShorterRunsCopied) {
  for (int k : {9, 10, 30}) {
    const Contour in = facetedSector(k, std::numbers::pi / 6.0);
    const Contour out = reduce(in, 1);
    if (k < kPktReduceMinRun) {
      ASSERT_EQ(out.size(), in.size());
      EXPECT_EQ(arcsIn(out), 0);
      continue;
    }
    // One arc for the run, with the run's tag; the two lines of tag 1 stay.
    ASSERT_EQ(out.size(), 3u) << k;
    EXPECT_EQ(out[0].type, kPktArc);
    EXPECT_EQ(out[0].direction, 1);
    EXPECT_EQ(out[0].tag, 0);
    EXPECT_NEAR(out[0].radius, 20.0, kTol);
    EXPECT_EQ(out[1].tag, 1);
    EXPECT_EQ(out[2].tag, 1);
    expectFaithful(in, out);
  }
}

TEST(ContourReduce, SuppressionLeavesTheContourAlone) {
  const Contour in = facetedSector(100, std::numbers::pi);
  pktSwitches.suppressReduction = 1;
  const Contour out = reduce(in, 1);
  pktSwitches.suppressReduction = 0;
  EXPECT_EQ(out.size(), in.size());
}

TEST(ContourReduce, TheListIsReducedInPlace) {
  ASSERT_NE(pktListOpen(PktList::Temp), 0);
  PktHeldContour big;
  big.elements = facetedSector(198, std::numbers::pi);
  PktHeldContour small;
  small.elements = facetedCircle(12, 5.0);
  ASSERT_EQ(pktInsertHeld(PktList::Temp, big, -1), 1);
  ASSERT_EQ(pktInsertHeld(PktList::Temp, small, -1), 1);
  ASSERT_EQ(pktReduceList(PktList::Temp, kTol, 0), 1);
  PktHeldContour a;
  PktHeldContour b;
  ASSERT_TRUE(pktHoldContour(PktList::Temp, 0, &a));
  ASSERT_TRUE(pktHoldContour(PktList::Temp, 1, &b));
  EXPECT_LE(a.count(), 6);
  expectFaithful(big.elements, a.elements);
  EXPECT_EQ(b.count(), 12);
  pktListRemoveAll(PktList::Temp);
}

}  // namespace
