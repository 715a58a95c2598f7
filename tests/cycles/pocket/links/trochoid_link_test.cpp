// The trochoidal link: one loop to the left per step, the lines within the
// flattening tolerance of the cubic pieces computed from their control
// points, the width halved to clear an island, and step counts whose lines
// cannot fit into the buffer refused without writing past it.
#include "cycles/pocket/links/trochoid_link.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <vector>

#include "cycles/pocket/elements/pocket_shapes.h"
#include "cycles/pocket/links/link_fixture.h"
#include "cycles/pocket/run/kernel_settings.h"

namespace {

using pocket_link_test::LinkFixture;
using pocket_test::polygon;

constexpr double kTolerance = 0.01;
// The flattening tests each interval at its middle parameter; between the
// lines and the cubic up to about twice the tolerance remains (1.92 x at
// most on these pieces).
constexpr double kMidpointTestSlack = 2.0;
constexpr int kCapacity = 10000;

Vec2d lerp(const Vec2d& a, const Vec2d& b, double t) {
  return {a.x + t * (b.x - a.x), a.y + t * (b.y - a.y)};
}

double segmentDistance(const Vec2d& p, const Vec2d& a, const Vec2d& b) {
  const double dx = b.x - a.x, dy = b.y - a.y;
  const double len2 = dx * dx + dy * dy;
  const double t =
      len2 > 0.0 ? std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / len2, 0.0, 1.0) : 0.0;
  return std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

double polylineDistance(const Vec2d& p, const std::vector<Vec2d>& pts) {
  double d = 1e300;
  for (std::size_t i = 1; i < pts.size(); ++i)
    d = std::min(d, segmentDistance(p, pts[i - 1], pts[i]));
  return d;
}

// The piece from a (leaving along da) to b (arriving along db) as a cubic
// in Bernstein form, from its control points: handles of 8 h / (3 |d0 + d1|)
// with h half the chord, d0 = da, d1 = -db.
struct Piece {
  Vec2d b0, b1, b2, b3;
  Vec2d at(double t) const {
    const double s = 1.0 - t;
    const double w0 = s * s * s, w1 = 3 * s * s * t, w2 = 3 * s * t * t, w3 = t * t * t;
    return {w0 * b0.x + w1 * b1.x + w2 * b2.x + w3 * b3.x,
            w0 * b0.y + w1 * b1.y + w2 * b2.y + w3 * b3.y};
  }
};
Piece pieceOf(const Vec2d& a, const Vec2d& da, const Vec2d& b, const Vec2d& db) {
  const double h = 0.5 * std::hypot(b.x - a.x, b.y - a.y);
  const Vec2d d1{-db.x, -db.y};
  const double l = 8.0 * h / (3.0 * std::hypot(da.x + d1.x, da.y + d1.y));
  return {a, {a.x + l * da.x, a.y + l * da.y}, {b.x + l * d1.x, b.y + l * d1.y}, b};
}

// The points of the link: the start of the first line and every end.
std::vector<Vec2d> pointsOf(const std::vector<PktElement>& link, int n) {
  std::vector<Vec2d> pts = {link[0].p0};
  for (int k = 0; k < n; ++k) pts.push_back(link[static_cast<std::size_t>(k)].p1);
  return pts;
}

// Segments i and j (not neighbours) cross properly.
bool crosses(const Vec2d& a, const Vec2d& b, const Vec2d& c, const Vec2d& d) {
  const auto side = [](const Vec2d& p, const Vec2d& q, const Vec2d& r) {
    return (q.x - p.x) * (r.y - p.y) - (q.y - p.y) * (r.x - p.x);
  };
  return side(a, b, c) * side(a, b, d) < 0.0 && side(c, d, a) * side(c, d, b) < 0.0;
}

class TrochoidLink : public LinkFixture {
 protected:
  std::vector<PktElement> link_ = std::vector<PktElement>(kCapacity);
  int run(const Vec2d& p0, const Vec2d& t0, const Vec2d& p1, const Vec2d& t1, double w, int steps) {
    return bezierBlendLink(&p0, &t0, &p1, &t1, w, link_.data(), kCapacity, kTolerance, steps);
  }
};

TEST_F(TrochoidLink, OneStepOnAStraightWayIsOneLoopToTheLeft) {
  const int n = run({0, 0}, {1, 0}, {4, 0}, {1, 0}, 1.0, 1);
  ASSERT_GT(n, 2);
  const std::vector<Vec2d> pts = pointsOf(link_, n);
  for (int k = 0; k < n; ++k) {
    const PktElement& e = link_[static_cast<std::size_t>(k)];
    EXPECT_TRUE(pktIsLine(&e));
    EXPECT_EQ(e.tag, 0);
    if (k > 0) {
      EXPECT_EQ(e.p0.x, link_[static_cast<std::size_t>(k - 1)].p1.x);
      EXPECT_EQ(e.p0.y, link_[static_cast<std::size_t>(k - 1)].p1.y);
    }
  }
  EXPECT_EQ(pts.front().x, 0.0);
  EXPECT_NEAR(pts.back().x, 4.0, 1e-12);
  EXPECT_NEAR(pts.back().y, 0.0, 1e-12);
  double top = -1.0;
  for (const Vec2d& p : pts) {
    EXPECT_GE(p.y, -1e-12);  // never right of the way
    top = std::max(top, p.y);
  }
  EXPECT_DOUBLE_EQ(top, 1.0);  // the turn point, the width to the left
  int crossings = 0;
  for (std::size_t i = 1; i < pts.size(); ++i) {
    for (std::size_t j = i + 2; j < pts.size(); ++j) {
      crossings += crosses(pts[i - 1], pts[i], pts[j - 1], pts[j]) ? 1 : 0;
    }
  }
  EXPECT_EQ(crossings, 1);
  // Fewer than one step counts as one.
  EXPECT_EQ(run({0, 0}, {1, 0}, {4, 0}, {1, 0}, 1.0, 0), n);
}

// Every piece's lines against its cubic sampled from the control points:
// the lines' points lie on the cubic, and the cubic keeps near the lines.
TEST_F(TrochoidLink, TheLinesFollowTheCubicsOfTheirControlPoints) {
  struct Row {
    Vec2d p0, t0, p1, t1;
    double w;
    int steps;
  };
  const double s = std::sqrt(0.5);
  const Row rows[] = {
      {{0, 0}, {1, 0}, {4, 0}, {1, 0}, 1.0, 1},
      {{0, 0}, {1, 0}, {6, 0}, {1, 0}, 0.8, 2},
      {{1, 2}, {0, 1}, {4, 5}, {s, s}, 0.5, 2},
  };
  for (const Row& r : rows) {
    const int n = run(r.p0, r.t0, r.p1, r.t1, r.w, r.steps);
    ASSERT_GT(n, 0);
    const std::vector<Vec2d> pts = pointsOf(link_, n);
    std::size_t from = 0;  // the point where the piece starts
    Vec2d at = r.p0, d = r.t0;
    for (int k = 1; k <= r.steps; ++k) {
      const Vec2d q = lerp(r.p0, r.p1, static_cast<double>(k) / r.steps);
      const Vec2d turn{at.x - r.w * d.y, at.y + r.w * d.x};
      const Vec2d back{-d.x, -d.y};
      for (const Piece& piece : {pieceOf(at, d, turn, back), pieceOf(turn, back, q, r.t1)}) {
        std::size_t to = from + 1;
        while (to < pts.size() &&
               std::hypot(pts[to].x - piece.b3.x, pts[to].y - piece.b3.y) > 1e-9) {
          ++to;
        }
        ASSERT_LT(to, pts.size()) << "piece end not found";
        const std::vector<Vec2d> part(pts.begin() + static_cast<long>(from),
                                      pts.begin() + static_cast<long>(to) + 1);
        std::vector<Vec2d> dense;
        for (int i = 0; i <= 4000; ++i) dense.push_back(piece.at(i / 4000.0));
        for (const Vec2d& c : dense) {
          EXPECT_LE(polylineDistance(c, part), kMidpointTestSlack * kTolerance);
        }
        for (const Vec2d& p : part) EXPECT_LE(polylineDistance(p, dense), 1e-6);
        from = to;
      }
      at = q;
      d = r.t1;
    }
    EXPECT_EQ(from, pts.size() - 1);
  }
}

// An island 1 to the left of the way: the loops of width 1 reach it, those
// of width 0.5 keep the tool (radius 0.2) clear.
TEST_F(TrochoidLink, TheWidthIsHalvedToClearAnIsland) {
  pktKernelSettings.toolRadius = 0.2;
  addInput(polygon({{-3, 1}, {6, 1}, {6, 2}, {-3, 2}}));
  const int n = run({0, 0}, {1, 0}, {4, 0}, {1, 0}, 1.0, 2);
  ASSERT_GT(n, 0);
  double top = -1.0;
  for (const Vec2d& p : pointsOf(link_, n)) top = std::max(top, p.y);
  EXPECT_DOUBLE_EQ(top, 0.5);
  // With the island nearer than the narrowest loop allows: no link.
  pktKernelSettings.toolRadius = 1.0;
  pktListRemoveAll(PktList::Input);
  addInput(polygon({{-3, 1.003}, {6, 1.003}, {6, 2}, {-3, 2}}));
  EXPECT_EQ(run({0, 0}, {1, 0}, {4, 0}, {1, 0}, 1.0, 2), -1);
}

// Step counts whose lines exceed the buffer: refused, nothing written past
// its end.
TEST_F(TrochoidLink, StepCountsBeyondTheBufferAreRefused) {
  for (const int steps : {INT_MAX, kCapacity / 2 + 1, 3000}) {
    std::vector<PktElement> buffer(kCapacity + 1);
    buffer.back().type = 99;
    const Vec2d p0{0, 0}, t{1, 0}, p1{4, 0};
    EXPECT_EQ(bezierBlendLink(&p0, &t, &p1, &t, 1.0, buffer.data(), kCapacity, kTolerance, steps),
              -1)
        << steps;
    EXPECT_EQ(buffer.back().type, 99) << steps;
  }
}

}  // namespace
