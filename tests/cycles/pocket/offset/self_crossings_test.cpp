// The self-crossing search of raw offsets: a table of the cases that decide
// whether a contact is a crossing and where it is recorded, the limits of
// the caller's array, the candidate box tree against the search over all pairs,
// and the crossing counts against Boost.Geometry on random chains.
#include "cycles/pocket/offset/self_crossings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "cycles/pocket/offset/offset_shapes.h"
#include "cycles/pocket/offset/raw_offset.h"
#include "support/polygon_oracle.h"

namespace {

using namespace pocket_offset_test;

// A line (0, 0)-(10, 0), then an arc of 270 degrees about (7, 0) that runs
// back through the line at (4, 0), then two lines back to the start.
Contour neighboursCrossElsewhere() {
  return {line(0, 0, 10, 0), arc(7, 0, 10, 0, 7, -3, 1), line(7, -3, 7, -6), line(7, -6, 0, 0)};
}

// A chain that runs straight down through (5, 0), the middle of its first
// element, with a joint there.
Contour crossingAtAJoint() {
  return polygon({{0, 0}, {10, 0}, {10, 5}, {5, 5}, {5, 0}, {5, -5}, {0, -5}});
}

// The same place touched by a V that returns to the side it came from.
Contour touchAtAJoint() {
  return polygon({{0, 0}, {10, 0}, {10, 5}, {6, 5}, {5, 0}, {4, 5}, {0, 5}});
}

// A clockwise half circle of radius 5 (through (5, 0)) crossed twice by
// the chain that closes it.
Contour clockwiseArcCrossedTwice() {
  return {arc(0, 0, 0, 5, 0, -5, -1), line(0, -5, 7, -1), line(7, -1, 7, 1), line(7, 1, 0, 5)};
}

Contour squareOutward() {
  std::vector<PktElement> out(64);
  int n = 0;
  const Contour sq = rectangle(0, 0, 10, 10);
  pktRawOffset(2.0, sq.data(), 4, out.data(), &n, -1);
  out.resize(static_cast<std::size_t>(n));
  return out;
}

// A short line (0.01 long) whose joint lies 0.00007 from where a later
// element crosses the element after it: the point equals the joint within
// the point tolerance, but lies beyond the short line's range.
Contour crossingBesideAShortElementsJoint() {
  return {line(0, 0, 0.01, 0), line(0.01, 0, 1, 1), line(1, 1, 0.01005, 1),
          line(0.01005, 1, 0.01005, -1), line(0.01005, -1, 0, 0)};
}

struct Expected {
  double x, y;
  int first, second;
};

struct SearchCase {
  const char* name;
  Contour (*make)();
  std::vector<Expected> records;
};

const SearchCase kCases[] = {
    {"convex_raw_offset", squareOutward, {}},
    {"neighbours_meet_only_at_their_joint", [] { return rectangle(0, 0, 10, 10); }, {}},
    {"neighbours_cross_elsewhere", neighboursCrossElsewhere, {{4, 0, 1, 2}}},
    {"crossing_at_a_joint_recorded_once", crossingAtAJoint, {{5, 0, 1, 4}}},
    {"touch_at_a_joint_is_no_crossing", touchAtAJoint, {}},
    // Along the clockwise arc the crossing near (4.3, 2.5) comes first.
    {"clockwise_arc_in_running_order",
     clockwiseArcCrossedTwice,
     {{4.3077, 2.5385, 1, 4}, {4.3077, -2.5385, 1, 2}}},
    {"crossing_beside_the_joint_of_a_short_element",
     crossingBesideAShortElementsJoint,
     {{0.01005, 0.00005, 1, 4}}},
};

class SelfCrossingCases : public ::testing::TestWithParam<SearchCase> {};

TEST_P(SelfCrossingCases, RecordsEachCrossingOnceInOrder) {
  const SearchCase& sc = GetParam();
  const Contour c = sc.make();
  std::vector<PktCrossing> out(16);
  const int n = pktFindSelfCrossings(c.data(), static_cast<int>(c.size()), out.data(), 16, 1);
  ASSERT_EQ(n, static_cast<int>(sc.records.size()));
  for (int i = 0; i < n; ++i) {
    SCOPED_TRACE(i);
    EXPECT_NEAR(out[static_cast<std::size_t>(i)].x, sc.records[static_cast<std::size_t>(i)].x,
                1e-3);
    EXPECT_NEAR(out[static_cast<std::size_t>(i)].y, sc.records[static_cast<std::size_t>(i)].y,
                1e-3);
    EXPECT_EQ(out[static_cast<std::size_t>(i)].first,
              sc.records[static_cast<std::size_t>(i)].first);
    EXPECT_EQ(out[static_cast<std::size_t>(i)].second,
              sc.records[static_cast<std::size_t>(i)].second);
  }
}

INSTANTIATE_TEST_SUITE_P(Contacts, SelfCrossingCases, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A long line crossed by a zigzag of `count` segments on the way back.
Contour comb(int count) {
  const double len = 0.25 * count;
  Contour c = {line(0, 0, len, 0), line(len, 0, len, 1)};
  double x = len, y = 1.0;
  for (int k = 0; k < count; ++k) {
    const double nx = x - 0.25, ny = -y;
    c.push_back(line(x, y, nx, ny));
    x = nx;
    y = ny;
  }
  c.push_back(line(x, y, 0, 0));
  return c;
}

TEST(SelfCrossingLimits, MoreThan4999CrossingsFail) {
  const Contour few = comb(4999);
  const Contour many = comb(5001);
  std::vector<PktCrossing> out(6000);
  EXPECT_EQ(pktFindSelfCrossings(few.data(), static_cast<int>(few.size()), out.data(), 6000, 1),
            4999);
  EXPECT_EQ(pktFindSelfCrossings(many.data(), static_cast<int>(many.size()), out.data(), 6000, 1),
            -1);
}

TEST(SelfCrossingLimits, NeverWritesPastTheCallersArray) {
  const Contour c = comb(40);
  std::vector<PktCrossing> out(12);
  const PktCrossing guard{-7.0, -7.0, -7.0, -7, -7, -7};
  out[10] = out[11] = guard;
  EXPECT_EQ(pktFindSelfCrossings(c.data(), static_cast<int>(c.size()), out.data(), 10, 1), -1);
  EXPECT_EQ(out[10].first, -7);
  EXPECT_EQ(out[11].first, -7);
  std::vector<PktCrossing> room(40);
  EXPECT_EQ(pktFindSelfCrossings(c.data(), static_cast<int>(c.size()), room.data(), 39, 1), -1);
  EXPECT_EQ(pktFindSelfCrossings(c.data(), static_cast<int>(c.size()), room.data(), 40, 1), 40);
}

// A closed chain of random lines and arcs (each arc a quarter to a half turn
// of random radius from the previous end), ending where it began.
Contour randomChain(std::mt19937& rng, int n) {
  std::uniform_real_distribution<double> coord(-10.0, 10.0);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  Contour c;
  Vec2d start{coord(rng), coord(rng)};
  Vec2d p = start;
  for (int i = 0; i < n; ++i) {
    Vec2d q = i + 1 == n ? start : Vec2d{coord(rng), coord(rng)};
    if (unit(rng) < 0.4 && i + 1 < n) {
      // An arc from p about a centre beside the chord to p's mirror point.
      const double bulge = 0.2 + 0.8 * unit(rng);
      const Vec2d mid{(p.x + q.x) / 2, (p.y + q.y) / 2};
      const Vec2d nrm{-(q.y - p.y) * bulge, (q.x - p.x) * bulge};
      const Vec2d centre{mid.x + nrm.x, mid.y + nrm.y};
      const double r = std::hypot(p.x - centre.x, p.y - centre.y);
      const double aq = std::atan2(q.y - centre.y, q.x - centre.x);
      q = {centre.x + r * std::cos(aq), centre.y + r * std::sin(aq)};
      c.push_back(arc(centre.x, centre.y, p.x, p.y, q.x, q.y, unit(rng) < 0.5 ? 1 : -1));
    } else {
      c.push_back(line(p.x, p.y, q.x, q.y));
    }
    p = q;
  }
  return c;
}

// Checks that the search finds exactly the records of the search over all
// pairs on the chain; returns their count.
int searchesAgree(const Contour& c, int rawResult) {
  const int n = static_cast<int>(c.size());
  std::vector<PktCrossing> a(kPktSelfCrossingLimit), b(kPktSelfCrossingLimit);
  const int na = pktFindSelfCrossings(c.data(), n, a.data(), kPktSelfCrossingLimit, rawResult);
  const int nb = pkt_detail::findSelfCrossingsAllPairs(c.data(), n, b.data(), kPktSelfCrossingLimit,
                                                       rawResult);
  EXPECT_EQ(na, nb);
  for (int i = 0; i < std::min(na, nb); ++i) {
    const PktCrossing& x = a[static_cast<std::size_t>(i)];
    const PktCrossing& y = b[static_cast<std::size_t>(i)];
    EXPECT_TRUE(x.x == y.x && x.y == y.y && x.param == y.param && x.first == y.first &&
                x.second == y.second && x.state == y.state)
        << i;
  }
  return na;
}

TEST(SelfCrossingGrid, FindsExactlyTheRecordsOfTheSearchOverAllPairs) {
  std::mt19937 rng(35);
  int total = 0;
  for (int run = 0; run < 200; ++run) {
    SCOPED_TRACE(run);
    total += searchesAgree(randomChain(rng, 6 + run % 40), 1);
  }
  EXPECT_GT(total, 1000);  // the chains do cross themselves
}

// Inputs on which the candidate search is easiest to get wrong, each
// against the search over all pairs: chains on a coarse lattice (their
// elements meet at each other's vertices, run along each other and touch;
// on a lattice of long elements, jittered, a vertex stops just short of
// another element within the tolerance of the range tests, outside the
// elements' boxes), chains of elements shorter than the boxes' margin, and
// raw offsets by distances beyond the elements' size, whose open joints the
// search passes over (raw result -1).
Contour latticeChain(std::mt19937& rng, int n, double spacing, double jitter) {
  std::uniform_int_distribution<int> coord(0, 4);
  std::uniform_real_distribution<double> shake(-jitter, jitter);
  auto point = [&] {
    return Vec2d{spacing * coord(rng) + shake(rng), spacing * coord(rng) + shake(rng)};
  };
  Contour c;
  const Vec2d start = point();
  Vec2d p = start;
  for (int i = 0; i < n; ++i) {
    Vec2d q = i + 1 == n ? start : point();
    if (std::hypot(q.x - p.x, q.y - p.y) < spacing / 2.0) continue;
    if (i % 3 == 1 && i + 1 < n) {
      // A half circle on the chord, either way round.
      c.push_back(arc((p.x + q.x) / 2, (p.y + q.y) / 2, p.x, p.y, q.x, q.y, rng() % 2 ? 1 : -1));
    } else {
      c.push_back(line(p.x, p.y, q.x, q.y));
    }
    p = q;
  }
  return c;
}

Contour tinyStepChain(std::mt19937& rng, int n) {
  std::uniform_real_distribution<double> step(-0.02, 0.02);
  Contour c;
  Vec2d p{0.0, 0.0};
  for (int i = 0; i + 1 < n; ++i) {
    const Vec2d q{p.x + step(rng), p.y + step(rng)};
    c.push_back(line(p.x, p.y, q.x, q.y));
    p = q;
  }
  c.push_back(line(p.x, p.y, 0.0, 0.0));
  return c;
}

TEST(SelfCrossingGrid, MatchesTheSearchOverAllPairsOnTouchesOverlapsAndOpenJoints) {
  std::mt19937 rng(3506);
  std::vector<PktElement> raw(kPktMaxElements);
  int total = 0, open = 0;
  for (int run = 0; run < 320; ++run) {
    SCOPED_TRACE(run);
    Contour c;
    int rawResult = 1;
    switch (run % 4) {
      case 0:
        c = latticeChain(rng, 6 + run % 30, 1.0, 0.0);
        break;
      case 3:
        c = latticeChain(rng, 6 + run % 30, 40.0, 0.002);
        break;
      case 1:
        c = tinyStepChain(rng, 20 + run % 200);
        break;
      default: {
        const Contour wave = wavyRectangle(12.0, 8.0, 0.4, 3.0, 40 + run % 80, 0.0);
        int rn = 0;
        rawResult = pktRawOffset(0.5 + 0.05 * (run % 60), wave.data(),
                                 static_cast<int>(wave.size()), raw.data(), &rn, 1);
        c.assign(raw.begin(), raw.begin() + rn);
        open += rawResult == -1;
      }
    }
    total += searchesAgree(c, rawResult);
  }
  EXPECT_GT(total, 2000);
  EXPECT_GT(open, 10);  // raw offsets with open joints were searched
}

TEST(SelfCrossingOracle, CountsTheCrossingsBoostFindsOnRandomPolygons) {
  std::mt19937 rng(3506);
  std::uniform_real_distribution<double> coord(-10.0, 10.0);
  for (int run = 0; run < 100; ++run) {
    SCOPED_TRACE(run);
    const int n = 4 + run % 30;
    std::vector<Vec2d> pts;
    for (int i = 0; i < n; ++i) pts.push_back({coord(rng), coord(rng)});
    const Contour c = polygon(pts);
    int expected = 0;
    for (int i = 0; i < n; ++i) {
      for (int j = i + 2; j < n; ++j) {
        if (i == 0 && j == n - 1) continue;
        expected += static_cast<int>(
            tsupport::oracleSegmentCrossings(pts[i], pts[(i + 1) % n], pts[j], pts[(j + 1) % n])
                .size());
      }
    }
    std::vector<PktCrossing> out(kPktSelfCrossingLimit);
    EXPECT_EQ(pktFindSelfCrossings(c.data(), n, out.data(), kPktSelfCrossingLimit, 1), expected);
  }
}

}  // namespace
