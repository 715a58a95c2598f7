#include "cycles/pocket/elements/element_repair.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "cycles/pocket/elements/element_geometry.h"
#include "pocket_shapes.h"

namespace {

using pocket_test::arcAngles;
using pocket_test::line;
using pocket_test::polygon;

constexpr double kPi = 3.14159265358979323846;

TEST(ReverseContour, TwiceRestoresTheContourExactly) {
  std::vector<PktElement> c = {line(0, 0, 10, 0), arcAngles(10, 5, 5, -kPi / 2, kPi / 2, 1),
                               line(10, 10, 0, 10), arcAngles(0, 5, 5, kPi / 2, 1.5 * kPi, 1)};
  c[1].tag = -1;
  const std::vector<PktElement> before = c;
  pktReverseContour(c.data(), 4);
  EXPECT_EQ(c[0].type, kPktArc);
  EXPECT_EQ(c[0].direction, -1);
  EXPECT_EQ(c[2].tag, -1);
  Vec2d s;
  pktElementPoint(&c[3], &s, kPktStart);
  EXPECT_EQ(s.x, 10);
  pktReverseContour(c.data(), 4);
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(pocket_test::sameElement(c[i], before[i])) << i;
}

TEST(FixArcCentre, RepairsSmallErrorsAndFlattensHopelessArcs) {
  // The centre off by 0.005: moved back onto the bisector.
  PktElement a = arcAngles(0, 0, 10, 0, kPi / 2, 1);
  a.p0 = {0.005, -0.003};
  pktFixArcCentre(&a);
  EXPECT_NEAR(a.p0.x, 0.0, 1e-3);
  EXPECT_NEAR(a.p0.y, 0.0, 1e-3);
  EXPECT_EQ(a.type, kPktArc);
  // A centre far off: the repaired one would lie more than 0.9 r away.
  PktElement b = arcAngles(0, 0, 1, 0, kPi / 2, 1);
  b.p0 = {3, 3};
  pktFixArcCentre(&b);
  EXPECT_EQ(b.type, kPktLine);
  EXPECT_EQ(b.p0.x, 1.0);
  EXPECT_NEAR(b.p1.y, 1.0, 1e-12);
  // A full circle keeps its centre.
  PktElement c = pocket_test::fullCircle(1, 1, 2, 1);
  pktFixArcCentre(&c);
  EXPECT_EQ(c.p0.x, 1.0);
}

TEST(ArcPoints, AlongTheDirectionFromAStartOrAPoint) {
  const PktElement cw = arcAngles(0, 0, 2, kPi / 2, 0, -1);
  Vec2d p;
  pktArcPointAt(&cw, 0.5, &p);
  EXPECT_NEAR(p.x, std::sqrt(2.0), 1e-12);
  EXPECT_NEAR(p.y, std::sqrt(2.0), 1e-12);
  const Vec2d from = {0, 2};
  const Vec2d to = {2, 0};
  pktArcPointTowards(&cw, &from, &to, &p);
  EXPECT_NEAR(std::atan2(p.y, p.x), kPi / 2 - 0.1 * kPi / 2, 1e-12);
  const PktElement circle = pocket_test::fullCircle(0, 0, 1, 1);
  pktArcPointAt(&circle, 0.25, &p);
  EXPECT_NEAR(p.y, 1.0, 1e-12);
}

TEST(EndMoveFlipsArc, MovesAcrossTheOtherEndFlip) {
  const PktElement a = arcAngles(0, 0, 1, 0, 0.5, 1);
  const Vec2d along = {std::cos(0.4), std::sin(0.4)};
  EXPECT_EQ(pktEndMoveFlipsArc(&a, &along, kPktEnd), 0);
  const Vec2d past = {std::cos(-0.1), std::sin(-0.1)};
  EXPECT_EQ(pktEndMoveFlipsArc(&a, &past, kPktEnd), 1);
  const Vec2d onStart = {1, 0};
  EXPECT_EQ(pktEndMoveFlipsArc(&a, &onStart, kPktEnd), 1);
  EXPECT_EQ(a.p2.x, std::cos(0.5));  // the arc itself is left alone
}

TEST(FlattenHugeArcs, AllButTheLastElement) {
  std::vector<PktElement> c = {arcAngles(0, -20000, 20000, kPi / 2, kPi / 2 - 0.001, -1),
                               line(20, 0, 0, 0),
                               arcAngles(0, -20000, 20000, kPi / 2, kPi / 2 - 0.001, -1)};
  EXPECT_EQ(pktFlattenHugeArcs(c.data(), 3), 1);
  EXPECT_EQ(c[0].type, kPktLine);
  EXPECT_EQ(c[2].type, kPktArc);
  EXPECT_EQ(pktFlattenHugeArcs(c.data(), 3), 0);
}

TEST(RemoveShortElements, ATinyStepInAnEdgeGoes) {
  // A square whose bottom edge has a step of 0.002 (two corners that turn
  // opposite ways).
  std::vector<PktElement> c = polygon({{0, 0}, {5, 0}, {5, 0.002}, {10, 0.002}, {10, 10}, {0, 10}});
  const int n = pktRemoveShortElements(c.data(), 6, 0.01);
  EXPECT_EQ(n, 5);
  EXPECT_NEAR(c[0].p1.y, 0.001, 1e-12);
  EXPECT_NEAR(c[1].p0.y, 0.001, 1e-12);
  EXPECT_TRUE(pktContourIsClosed(c.data(), n));
  // Open edges are kept.
  std::vector<PktElement> d = polygon({{0, 0}, {5, 0}, {5, 0.002}, {10, 0.002}, {10, 10}, {0, 10}});
  d[1].tag = -1;
  EXPECT_EQ(pktRemoveShortElements(d.data(), 6, 0.01), 6);
  // Longer than the length: kept.
  EXPECT_EQ(pktRemoveShortElements(d.data(), 6, 0.001), 6);
}

TEST(RemoveShortLineCorners, AShortSpikeGoes) {
  // Out along the bottom, a short line back, and on: the contour turns back
  // sharply on both sides of the short line.
  std::vector<PktElement> c = {line(0, 0, 10, 0),         line(10, 0, 9.995, 0.001),
                               line(9.995, 0.001, 20, 1), line(20, 1, 20, 10),
                               line(20, 10, 0, 10),       line(0, 10, 0, 0)};
  const int n = pktRemoveShortLineCorners(c.data(), 6, 0.01);
  EXPECT_EQ(n, 5);
  EXPECT_NEAR(c[0].p1.x, 9.9975, 1e-12);
  EXPECT_NEAR(c[1].p0.x, 9.9975, 1e-12);
}

TEST(SimplifyContour, OnlyFromFortyElements) {
  std::vector<Vec2d> pts;
  for (int i = 0; i < 40; ++i) {
    const double a = 2 * kPi * i / 40;
    pts.push_back({10 * std::cos(a), 10 * std::sin(a)});
    if (i == 5) pts.push_back({10 * std::cos(a) - 0.003, 10 * std::sin(a) + 0.002});
  }
  std::vector<PktElement> c = polygon(pts);
  int n = 39;
  EXPECT_EQ(pktSimplifyContour(c.data(), &n, 0.01), 0);
  n = static_cast<int>(c.size());
  EXPECT_EQ(pktSimplifyContour(c.data(), &n, 0.01), 1);
  EXPECT_EQ(n, 40);
}

}  // namespace
