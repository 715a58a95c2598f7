// Links between rings along a ring: a small ring beside a large one finds its
// link where the rings come near, whether the large ring's elements are
// longer or far shorter than the distance slack (an approach that let the
// slack run on from one accepted element to the next would follow such a
// ring to its last element and answer with that element's distance).
#include "cycles/pocket/sequencing/ring_links.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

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

}  // namespace
