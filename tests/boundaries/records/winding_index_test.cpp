#include "boundaries/records/winding_index.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "geometry/primitives/primitives.h"

namespace {

constexpr double kTwoPi = 6.283185307179586;

std::vector<Seg2> closedChain(const std::vector<Vec2d>& p) {
  std::vector<Seg2> segs;
  for (std::size_t i = 0; i < p.size(); ++i) {
    const Vec2d& a = p[i];
    const Vec2d& b = p[(i + 1) % p.size()];
    segs.push_back(Seg2{a.x, a.y, b.x, b.y});
  }
  return segs;
}

std::vector<Vec2d> circle(double r, int n, bool ccw) {
  std::vector<Vec2d> p;
  for (int a = 0; a < n; ++a) {
    const double t = kTwoPi * a / n * (ccw ? 1 : -1);
    p.push_back({r * std::cos(t), r * std::sin(t)});
  }
  return p;
}

struct WindingCase {
  const char* name;
  std::vector<Vec2d> points;
};

// A star, a comb of long thin teeth (each tooth spans every row), a square
// with points along its edges (collinear), a figure eight (winding +1 and
// -1), circles either way, and a chain that winds twice.
std::vector<WindingCase> windingCorpus() {
  std::vector<WindingCase> cases;
  cases.push_back({"circle_ccw", circle(10, 64, true)});
  cases.push_back({"circle_cw", circle(10, 64, false)});
  std::vector<Vec2d> star;
  for (int a = 0; a < 20; ++a) {
    const double r = a % 2 == 0 ? 10 : 3;
    star.push_back({r * std::cos(kTwoPi * a / 20), r * std::sin(kTwoPi * a / 20)});
  }
  cases.push_back({"star", star});
  std::vector<Vec2d> comb{{0, 0}, {40, 0}};
  for (int t = 19; t >= 0; --t) {
    comb.push_back({2.0 * t + 1.5, 30});
    comb.push_back({2.0 * t + 1.0, 1});
    comb.push_back({2.0 * t + 0.5, 30});
    comb.push_back({2.0 * t, 1});
  }
  comb.back() = {0, 30};
  cases.push_back({"comb", comb});
  cases.push_back(
      {"collinear_square", {{0, 0}, {5, 0}, {10, 0}, {10, 5}, {10, 10}, {5, 10}, {0, 10}, {0, 5}}});
  cases.push_back({"figure_eight", {{0, 0}, {10, 10}, {10, 0}, {0, 10}}});
  std::vector<Vec2d> twice = circle(10, 30, true);
  const std::vector<Vec2d> again = circle(8, 30, true);
  twice.insert(twice.end(), again.begin(), again.end());
  cases.push_back({"winds_twice", twice});
  return cases;
}

class WindingIndexCorpus : public testing::TestWithParam<WindingCase> {};

// The index answers every point as the angle sum does: points on a grid over
// the box and beyond it, every vertex, points along every edge and at
// distances from 1e-9 to 0.01 off it on both sides, and random points.
TEST_P(WindingIndexCorpus, AnswersAsTheAngleSum) {
  const std::vector<Seg2> segs = closedChain(GetParam().points);
  const int n = static_cast<int>(segs.size());
  const WindingIndex index(segs.data(), n);
  std::vector<Vec2d> probes;
  for (int i = -6; i <= 46; ++i) {
    for (int j = -12; j <= 34; ++j) probes.push_back({i * 1.0 - 0.013, j * 1.0 + 0.007});
  }
  for (const Seg2& s : segs) {
    const double dx = s.x1 - s.x0, dy = s.y1 - s.y0, len = std::hypot(dx, dy);
    probes.push_back({s.x0, s.y0});
    for (const double t : {0.0, 0.25, 0.5, 0.999}) {
      for (const double off : {0.0, 1e-9, 1e-4, 9.9e-4, 1.1e-3, 0.01, -1e-9, -1e-4, -0.01}) {
        probes.push_back({s.x0 + t * dx - off * dy / len, s.y0 + t * dy + off * dx / len});
      }
    }
  }
  std::mt19937 random(7);
  std::uniform_real_distribution<double> u(-15, 45);
  for (int k = 0; k < 2000; ++k) probes.push_back({u(random), u(random)});
  for (const Vec2d& p : probes) {
    ASSERT_EQ(index.winding(p), seg2ChainWinding(segs.data(), n, &p))
        << GetParam().name << " at " << p.x << ", " << p.y;
  }
}

INSTANTIATE_TEST_SUITE_P(Shapes, WindingIndexCorpus, testing::ValuesIn(windingCorpus()),
                         [](const testing::TestParamInfo<WindingCase>& info) {
                           return std::string(info.param.name);
                         });

// A chain that is not closed end to start is answered by the angle sum.
TEST(WindingIndexTest, OpenChainFallsBackToTheAngleSum) {
  const std::vector<Seg2> open{{0, 0, 10, 0}, {10, 0, 10, 10}, {10, 10, 0, 10}};
  const WindingIndex index(open.data(), 3);
  for (const Vec2d p : {Vec2d{5, 5}, Vec2d{5, -1}, Vec2d{-1, 5}, Vec2d{0, 5}}) {
    EXPECT_EQ(index.winding(p), seg2ChainWinding(open.data(), 3, &p)) << p.x << ", " << p.y;
  }
}

}  // namespace
