// Links between rings along a ring: a small ring beside a large one finds its
// link where the rings come near, whether the large ring's elements are
// longer or far shorter than the distance slack (an approach that let the
// slack run on from one accepted element to the next would follow such a
// ring to its last element and answer with that element's distance).
#include "cycles/pocket/sequencing/ring_links.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "cycles/pocket/elements/contour_crossings.h"
#include "cycles/pocket/elements/contour_distance.h"
#include "cycles/pocket/elements/element_geometry.h"
#include "cycles/pocket/offset/offset_shapes.h"
#include "cycles/pocket/run/kernel_errors.h"

namespace {

using namespace pocket_offset_test;

// A counter-clockwise circle of n lines about (cx, cy) that starts and ends
// at angle 0.
Contour circleOfLines(double cx, double cy, double r, int n) {
  Contour c;
  for (int i = 0; i < n; ++i) {
    const double a0 = 2.0 * M_PI * i / n, a1 = 2.0 * M_PI * (i + 1) / n;
    c.push_back(line(cx + r * std::cos(a0), cy + r * std::sin(a0), cx + r * std::cos(a1),
                     cy + r * std::sin(a1)));
  }
  return c;
}

struct CutRingCase {
  const char* name;
  int outerElements;  // of a circle of radius 20 about the origin
};

class LinkToACutRing : public ::testing::TestWithParam<CutRingCase> {};

int droppedContacts = 0;
int countDroppedContacts(int code) {
  if (code == kPktCodeTooManyContacts) ++droppedContacts;
  return code;
}

// The small ring (radius 2 about (-15, 0)) lies 3 from the large one, on the
// side away from the large ring's start and end at (20, 0); the link limit
// is 6.  With contacts kept, as in a sequencing run, no contact is dropped:
// only the few elements near the least distance are kept.
TEST_P(LinkToACutRing, IsFoundHoweverFinelyTheRingIsCut) {
  const CutRingCase& c = GetParam();
  const Contour outer = circleOfLines(0.0, 0.0, 20.0, c.outerElements);
  const Contour small = circleOfLines(-15.0, 0.0, 2.0, 40);
  const int nO = static_cast<int>(outer.size()), nS = static_cast<int>(small.size());
  droppedContacts = 0;
  pktSetKernelErrorSink(countDroppedContacts);
  for (const int keep : {0, 1}) {
    pktKeepApproachContacts(keep);
    PktRingPos leave{}, entry{};
    EXPECT_EQ(pktLinkAlongRing(small.data(), nS, outer.data(), nO, {kPktPosStart, {}}, 6.0, &leave,
                               &entry),
              1)
        << keep;
    EXPECT_LT(std::hypot(leave.p.x + 15.0, leave.p.y), 2.0 + 1e-9);
    EXPECT_NEAR(std::hypot(entry.p.x, entry.p.y), 20.0, 0.01);
    // The link is no longer than the limit (with the slack).
    EXPECT_LT(std::hypot(entry.p.x - leave.p.x, entry.p.y - leave.p.y), 6.0 + kPktDistanceSlack);
    // The element of the small ring nearest the large one, from (-17, 0),
    // lies 3 from it (the ring's chords lie inside its circle).
    Vec2d onE{}, onRing{};
    int k = -1;
    const double approach = pktElementRingApproach(&small[20], outer.data(), nO, &onE, &onRing, &k);
    EXPECT_NEAR(approach, 3.0, 0.01) << keep;
    ASSERT_GE(k, 0);
    EXPECT_LT(pktPointElementDistance(&onRing, &outer[static_cast<std::size_t>(k)], nullptr), 1e-9);
    // The contact lies within the slack of the least distance.
    EXPECT_LT(std::hypot(onE.x - onRing.x, onE.y - onRing.y), approach + kPktDistanceSlack);
  }
  pktKeepApproachContacts(0);
  pktSetKernelErrorSink(nullptr);
  EXPECT_EQ(droppedContacts, 0);
}

// Elements of 0.21, 0.021 and 0.0021: longer than the slack, and ever
// shorter.
INSTANTIATE_TEST_SUITE_P(Rings, LinkToACutRing,
                         ::testing::Values(CutRingCase{"LongElements", 600},
                                           CutRingCase{"ShortElements", 6000},
                                           CutRingCase{"VeryShortElements", 60000}),
                         [](const ::testing::TestParamInfo<CutRingCase>& info) {
                           return std::string(info.param.name);
                         });

// A closed polygon through pts with each side cut into perSide lines.
Contour cutPolygon(const std::vector<Vec2d>& pts, int perSide) {
  Contour c;
  for (std::size_t i = 0; i < pts.size(); ++i) {
    const Vec2d& a = pts[i];
    const Vec2d& b = pts[(i + 1) % pts.size()];
    for (int k = 0; k < perSide; ++k) {
      const double t0 = static_cast<double>(k) / perSide, t1 = static_cast<double>(k + 1) / perSide;
      c.push_back(line(a.x + t0 * (b.x - a.x), a.y + t0 * (b.y - a.y), a.x + t1 * (b.x - a.x),
                       a.y + t1 * (b.y - a.y)));
    }
  }
  if (!c.empty()) c.back().p1 = pts.front();
  return c;
}

// The outward link the plain search finds at the limit x, then 0.9 x, ...
// 0.1 x, each search run afresh, until the link shortened by a tenth at
// each end crosses c no more: the step it was found at (10 for x), or 0.
int plainCheckedLink(const Contour& c, const Contour& p, int pRing, const PktRingVisit& v, double x,
                     PktRingPos* leave, PktRingPos* entry) {
  const int nC = static_cast<int>(c.size()), nP = static_cast<int>(p.size());
  for (int step = 10; step >= 1; --step) {
    if (pktLinkOutward(c.data(), nC, p.data(), nP, pRing, v, x * step / 10, leave, entry) == 0) {
      return 0;
    }
    const Vec2d a = leave->p, b = entry->p;
    const PktElement seg = line(a.x + 0.1 * (b.x - a.x), a.y + 0.1 * (b.y - a.y),
                                b.x - 0.1 * (b.x - a.x), b.y - 0.1 * (b.y - a.y));
    PktCrossing hit{};
    if (pktFindCrossings(&seg, 1, c.data(), nC, &hit, 1) == 0) return step;
  }
  return 0;
}

struct OutwardCase {
  const char* name;
  int outerPerSide;  // lines per side of the square ring (-20, -20) - (20, 20)
  PktRingPos exit;   // of the visit of the inner ring
  double limit;
  int step;  // the step the link is found at, 0 for none
};

class CheckedOutwardLink : public ::testing::TestWithParam<OutwardCase> {};

// The inner ring, a quadrilateral with its far side (x = 14, 8 long) 6 and
// its near side (x = 17, 12 long) 3 inside the outer ring's right side, 30
// lines a side, starts on its far side: a link from there crosses the near
// side, and the limit comes down to half before the walk takes the bottom
// side's end.  Its elements are not offset from the outer ring, so each
// link is found by the walk; with contacts kept or not.
TEST_P(CheckedOutwardLink, AnswersAsThePlainSearchAtEachLimit) {
  const OutwardCase& tc = GetParam();
  const Contour outer =
      cutPolygon({{-20.0, -20.0}, {20.0, -20.0}, {20.0, 20.0}, {-20.0, 20.0}}, tc.outerPerSide);
  const Contour inner = cutPolygon({{14.0, 4.0}, {14.0, -4.0}, {17.0, -6.0}, {17.0, 6.0}}, 30);
  const int nO = static_cast<int>(outer.size()), nI = static_cast<int>(inner.size());
  constexpr int kOuterRing = 7;
  const PktRingVisit visit{0, tc.exit, tc.exit};
  droppedContacts = 0;
  pktSetKernelErrorSink(countDroppedContacts);
  for (const int keep : {0, 1}) {
    pktKeepApproachContacts(keep);
    PktRingPos leave{}, entry{}, plainLeave{}, plainEntry{};
    const int found = pktLinkOutwardChecked(inner.data(), nI, outer.data(), nO, kOuterRing, visit,
                                            tc.limit, &leave, &entry);
    const int step =
        plainCheckedLink(inner, outer, kOuterRing, visit, tc.limit, &plainLeave, &plainEntry);
    EXPECT_EQ(step, tc.step) << keep;
    ASSERT_EQ(found, step > 0 ? 1 : 0) << keep;
    if (found == 0) continue;
    EXPECT_EQ(leave.element, plainLeave.element) << keep;
    EXPECT_EQ(leave.p.x, plainLeave.p.x) << keep;
    EXPECT_EQ(leave.p.y, plainLeave.p.y) << keep;
    EXPECT_EQ(entry.element, plainEntry.element) << keep;
    EXPECT_EQ(entry.p.x, plainEntry.p.x) << keep;
    EXPECT_EQ(entry.p.y, plainEntry.p.y) << keep;
  }
  pktKeepApproachContacts(0);
  pktSetKernelErrorSink(nullptr);
  EXPECT_EQ(droppedContacts, 0);
}

// Exits at the start of the far side, inside its sixth element (the walk
// ends with the part of that element before the exit), and at the start of
// the near side (a clear link at once); the outer ring in 40 lines or in
// 4,800 (with contacts kept, measured by the scan); a limit below every
// distance (no link).
INSTANTIATE_TEST_SUITE_P(
    Rings, CheckedOutwardLink,
    ::testing::Values(OutwardCase{"FarSide", 10, {1, {14.0, 4.0}}, 10.0, 5},
                      OutwardCase{"InsideAnElement", 10, {6, {14.0, 2.8}}, 10.0, 5},
                      OutwardCase{"NearSide", 10, {61, {17.0, -6.0}}, 10.0, 10},
                      OutwardCase{"FarSideFinelyCut", 1200, {1, {14.0, 4.0}}, 10.0, 5},
                      OutwardCase{"InsideAnElementFinelyCut", 1200, {6, {14.0, 2.8}}, 10.0, 5},
                      OutwardCase{"NarrowLimit", 10, {1, {14.0, 4.0}}, 2.5, 0}),
    [](const ::testing::TestParamInfo<OutwardCase>& info) { return std::string(info.param.name); });

}  // namespace
