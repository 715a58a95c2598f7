#include "cycles/pocket/elements/element_repair.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <utility>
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

// Short-element removals against the plain walk that closes up the array
// after each removal and measures every length afresh: the same elements,
// bit for bit, in the same order.
struct RemovalCase {
  const char* name;
  std::vector<PktElement> contour;
};

// A line from a to b, or an arc from a to b bulging to either side.
PktElement lineOrArc(const Vec2d& a, const Vec2d& b, double bulge) {
  if (bulge == 0.0) return line(a.x, a.y, b.x, b.y);
  const double cx = b.x - a.x, cy = b.y - a.y;
  const double chord = std::hypot(cx, cy);
  const double r = chord * (0.6 + std::fabs(bulge));
  const double h = std::sqrt(r * r - chord * chord / 4.0) * (bulge > 0 ? 1.0 : -1.0);
  // The centre left of a -> b: the short way round is counter-clockwise.
  const Vec2d centre{(a.x + b.x) / 2.0 - cy / chord * h, (a.y + b.y) / 2.0 + cx / chord * h};
  return PktElement{kPktArc, 0, centre, a, b, r, bulge > 0 ? 1 : -1};
}

// About a circle of radius 10: steps of about 0.5 with tiny steps of 0.001
// to 0.02 between them (back, aside, on), some elements arcs, a few kept
// by their tag.  With atStart, a staircase of tiny steps runs across the
// start of the ring, where the walk steps back to the second element.
std::vector<PktElement> jaggedRing(unsigned seed, bool atStart = false) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::vector<Vec2d> pts;
  const int steps = 60 + static_cast<int>(seed % 40);
  for (int i = 0; i < steps; ++i) {
    const double a = 2 * kPi * i / steps;
    const double r = 10.0 + 0.2 * unit(random);
    Vec2d p{r * std::cos(a), r * std::sin(a)};
    pts.push_back(p);
    const bool staircase = atStart && (i == 0 || i == steps - 1);
    const int tiny = staircase            ? 3 + static_cast<int>(4 * unit(random))
                     : unit(random) < 0.5 ? static_cast<int>(4 * unit(random))
                                          : 0;
    for (int k = 0; k < tiny; ++k) {
      const double len = 0.001 + 0.019 * unit(random);
      const double dir = 2 * kPi * unit(random);
      p = {p.x + len * std::cos(dir), p.y + len * std::sin(dir)};
      pts.push_back(p);
    }
  }
  std::vector<PktElement> c;
  for (std::size_t i = 0; i < pts.size(); ++i) {
    const double pick = unit(random);
    const double bulge = pick < 0.25 ? unit(random) : pick < 0.5 ? -unit(random) : 0.0;
    c.push_back(lineOrArc(pts[i], pts[(i + 1) % pts.size()], bulge));
    if (unit(random) < 0.03) c.back().tag = -1;
  }
  return c;
}

std::vector<RemovalCase> removalCases() {
  std::vector<RemovalCase> cases = {
      {"ShortFirstElement", polygon({{5, 0}, {5, 0.002}, {10, 0.002}, {10, 10}, {0, 10}, {0, 0}})},
      {"ShortLastElement", polygon({{5, 0.002}, {10, 0.002}, {10, 10}, {0, 10}, {0, 0}, {5, 0}})},
      {"ShortNeighboursInARow", polygon({{0, 0},
                                         {5, 0},
                                         {5, 0.002},
                                         {5.003, 0.002},
                                         {5.003, 0.004},
                                         {5.006, 0.004},
                                         {10, 0.004},
                                         {10, 10},
                                         {0, 10}})},
      {"StepsAcrossTheStart", polygon({{5.003, 0.002},
                                       {5.003, 0.004},
                                       {5.006, 0.004},
                                       {10, 0.004},
                                       {10, 10},
                                       {0, 10},
                                       {0, 0},
                                       {5, 0},
                                       {5, 0.002}})},
      {"SpikesBothWays",
       polygon({{0, 0}, {10, 0}, {9.995, 0.001}, {20, 1}, {20, 10}, {20.004, 10.003}, {0, 10}})},
      // The first element goes last in the walk's turn; the next one,
      // measured first and kept for a straight corner, grows past the
      // length as its start moves back to the removed one's middle.
      {"ShortFirstElementLengthensTheNext",
       polygon({{5, 0}, {5, 0.009}, {5.0098, 0.009}, {10, 0.009}, {10, 10}, {0, 10}, {0, 0}})},
      // The same for the element before a removed one, which the walk
      // steps back to.
      {"ShortElementLengthensTheOneBefore",
       polygon({{0, 0}, {4.9902, 0}, {5, 0}, {5, 0.009}, {10, 0.009}, {10, 10}, {0, 10}})},
      {"FourElementsAStepOfThem", polygon({{0, 0}, {10, 0}, {10, 0.004}, {0, 10}})},
  };
  std::vector<PktElement> arcs;
  for (int i = 0; i < 24; ++i) {
    const double a0 = 2 * kPi * i / 24, a1 = 2 * kPi * (i + 1) / 24;
    arcs.push_back(arcAngles(0, 0, 10, a0, a1 - 0.0004, 1));
    const Vec2d s = pktEndOf(&arcs.back());
    const Vec2d t{10 * std::cos(a1), 10 * std::sin(a1)};
    // A tiny step out and back in to the next arc's start.
    const Vec2d out{s.x * 1.0004, s.y * 1.0004};
    arcs.push_back(line(s.x, s.y, out.x, out.y));
    arcs.push_back(line(out.x, out.y, t.x, t.y));
  }
  cases.push_back({"ArcsWithStepsBetween", arcs});
  static const char* const kSeeds[] = {"Jagged1", "Jagged2", "Jagged3", "Jagged4", "Jagged5",
                                       "Jagged6", "Jagged7", "Jagged8", "Jagged9", "Jagged10"};
  for (unsigned seed = 1; seed <= 10; ++seed) cases.push_back({kSeeds[seed - 1], jaggedRing(seed)});
  // Seeds whose staircases remove the first element and then the new first
  // one in the walk's turn: the order of those removals shows.
  static const std::pair<const char*, unsigned> kStairs[] = {
      {"StairsAtStart322", 322}, {"StairsAtStart370", 370}, {"StairsAtStart372", 372},
      {"StairsAtStart551", 551}, {"StairsAtStart655", 655}, {"StairsAtStart700", 700},
      {"StairsAtStart743", 743}, {"StairsAtStart745", 745}, {"StairsAtStart791", 791},
      {"StairsAtStart844", 844}};
  for (const auto& [name, seed] : kStairs) cases.push_back({name, jaggedRing(seed, true)});
  return cases;
}

// The removal walk as plainly as it reads: from the second element, an
// element that goes is taken out, its neighbours joined at the rule's
// point and the array closed up at once; the walk then steps back one
// place (to the second element from the first two) and ends after a whole
// turn without a removal, or at three elements.  Every length is measured
// afresh.
template <class Goes>
int plainRemoveWalk(PktElement* elements, int n, Goes goes) {
  int i = 1;
  int visited = 0;
  while (n > 3 && visited < n) {
    const int at = i % n;
    PktElement* p = &elements[(at + n - 1) % n];
    PktElement* e = &elements[at];
    PktElement* s = &elements[(at + 1) % n];
    Vec2d point{};
    if (goes(p, e, s, pktElementLength(e), &point)) {
      pktSetElementEnd(p, &point, kPktEnd);
      pktSetElementEnd(s, &point, kPktStart);
      if (pktIsArc(p)) pktFixArcCentre(p);
      if (pktIsArc(s)) pktFixArcCentre(s);
      std::copy(elements + at + 1, elements + n, elements + at);
      --n;
      i = at > 1 ? at - 1 : 1;
      visited = 0;
      continue;
    }
    ++i;
    ++visited;
  }
  return n;
}

int plainRemoveShortElements(PktElement* elements, int n, double length) {
  return plainRemoveWalk(
      elements, n,
      [length](PktElement* p, PktElement* e, PktElement* s, double eLength, Vec2d* point) {
        return pkt_detail::shortElementGoes(p, e, s, eLength, length, point);
      });
}

int plainRemoveShortLineCorners(PktElement* elements, int n, double length) {
  return plainRemoveWalk(
      elements, n,
      [length](PktElement* p, PktElement* e, PktElement* s, double eLength, Vec2d* point) {
        return pkt_detail::shortCornerGoes(p, e, s, eLength, length, point);
      });
}

class ShortRemovals : public ::testing::TestWithParam<RemovalCase> {};

void expectSameElements(const std::vector<PktElement>& got, int nGot,
                        const std::vector<PktElement>& want, int nWant, const std::string& what) {
  ASSERT_EQ(nGot, nWant) << what;
  for (int i = 0; i < nGot; ++i) {
    EXPECT_TRUE(pocket_test::sameElement(got[static_cast<std::size_t>(i)],
                                         want[static_cast<std::size_t>(i)]))
        << what << " element " << i;
  }
}

TEST_P(ShortRemovals, GiveThePlainWalksElements) {
  const std::vector<PktElement>& c = GetParam().contour;
  const int n = static_cast<int>(c.size());
  int removed = 0;
  for (const double length : {0.003, 0.01, 0.03}) {
    const std::string at = " at " + std::to_string(length);
    std::vector<PktElement> fast = c, plain = c;
    const int nFast = pktRemoveShortElements(fast.data(), n, length);
    const int nPlain = plainRemoveShortElements(plain.data(), n, length);
    expectSameElements(fast, nFast, plain, nPlain, "short elements" + at);
    removed += n - nPlain;
    fast = c;
    plain = c;
    const int cFast = pktRemoveShortLineCorners(fast.data(), n, length);
    const int cPlain = plainRemoveShortLineCorners(plain.data(), n, length);
    expectSameElements(fast, cFast, plain, cPlain, "short corners" + at);
    removed += n - cPlain;
    // The simplification repeats the plain walk until the count holds.
    fast = c;
    plain = c;
    int sFast = n;
    const int fell = pktSimplifyContour(fast.data(), &sFast, length);
    int sPlain = n;
    if (n >= kPktSimplifyMinElements) {
      pktFlattenHugeArcs(plain.data(), n);
      for (;;) {
        const int m = plainRemoveShortElements(plain.data(), sPlain, length);
        if (m >= sPlain) break;
        sPlain = m;
      }
    }
    expectSameElements(fast, sFast, plain, sPlain, "simplified" + at);
    EXPECT_EQ(fell, sPlain < n ? 1 : 0) << at;
  }
  // Every case removes something at one length or another.
  EXPECT_GT(removed, 0);
}

INSTANTIATE_TEST_SUITE_P(Contours, ShortRemovals, ::testing::ValuesIn(removalCases()),
                         [](const ::testing::TestParamInfo<RemovalCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
