// Links between rings along a ring: a small ring beside a large one finds its
// link where the rings come near while the large ring's elements are longer
// than the distance slack, and finds none once they are shorter: the
// approach then accepts every element in turn and ends on the distance of
// the large ring's last element, however near the rest of the ring lies.
#include "cycles/pocket/sequencing/ring_links.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "cycles/pocket/elements/contour_distance.h"
#include "cycles/pocket/elements/element_geometry.h"
#include "cycles/pocket/offset/offset_shapes.h"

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

struct FineRingCase {
  const char* name;
  int outerElements;  // of a circle of radius 20 about the origin
  bool linked;        // with limit 6, the small ring lying 3 from it
};

class LinkToAFineRing : public ::testing::TestWithParam<FineRingCase> {};

// The small ring (radius 2 about (-15, 0)) lies 3 from the large one, on the
// side away from the large ring's start and end at (20, 0).
TEST_P(LinkToAFineRing, IsFoundOnlyWhileTheElementsAreLongerThanTheSlack) {
  const FineRingCase& c = GetParam();
  const Contour outer = circleOfLines(0.0, 0.0, 20.0, c.outerElements);
  const Contour small = circleOfLines(-15.0, 0.0, 2.0, 40);
  const int nO = static_cast<int>(outer.size()), nS = static_cast<int>(small.size());
  ASSERT_EQ(pktElementLength(&outer[0]) > kPktDistanceSlack, c.linked);
  PktRingPos leave{}, entry{};
  EXPECT_EQ(
      pktLinkAlongRing(small.data(), nS, outer.data(), nO, {kPktPosStart, {}}, 6.0, &leave, &entry),
      c.linked ? 1 : 0);
  const double approach =
      pktElementRingApproach(&small[20], outer.data(), nO, nullptr, nullptr, nullptr);
  if (c.linked) {
    EXPECT_LT(approach, 6.0 + kPktDistanceSlack);
    EXPECT_LT(std::hypot(leave.p.x + 15.0, leave.p.y), 2.0 + 1e-9);
    EXPECT_NEAR(std::hypot(entry.p.x, entry.p.y), 20.0, 0.01);
  } else {
    // The element of the small ring nearest the large one, from (-17, 0):
    // its approach is about its distance from the large ring's last
    // elements near (20, 0), 37, not the 3 it lies from the ring.
    EXPECT_GT(approach, 30.0);
  }
}

INSTANTIATE_TEST_SUITE_P(Rings, LinkToAFineRing,
                         ::testing::Values(FineRingCase{"CoarseRing", 600, true},
                                           FineRingCase{"FineRing", 6000, false}),
                         [](const ::testing::TestParamInfo<FineRingCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
