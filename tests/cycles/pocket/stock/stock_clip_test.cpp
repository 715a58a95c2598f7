// Clipping rings to the stock region: rings inside, around, apart from and
// across a square region (and over a slit in it, where what stays falls
// apart into loops), either way round, against Clipper's intersection of
// the same shapes; the stretches of the border that a clip inserts are
// free, the ring's own pieces keep their tags; a ring that touches the
// region in one point grows the region and is clipped again.
#include "cycles/pocket/stock/stock_clip.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

#include "cycles/pocket/offset/offset_shapes.h"
#include "cycles/pocket/offset/offset_state.h"
#include "cycles/pocket/run/kernel_errors.h"
#include "cycles/pocket/run/run_state.h"
#include "cycles/pocket/stock/clipper_area.h"

namespace {

using namespace pocket_offset_test;

constexpr double kChord = 1e-4;
constexpr int kRingTag = 7;

Contour tagged(Contour c, int tag) {
  for (PktElement& e : c) e.tag = tag;
  return c;
}

// A circle of radius r about (cx, cy) in two arcs, counter-clockwise.
Contour circle(double cx, double cy, double r) {
  return {arc(cx, cy, cx + r, cy, cx - r, cy, 1), arc(cx, cy, cx - r, cy, cx + r, cy, 1)};
}

Contour region() { return tagged(rectangle(0, 0, 20, 20), 0); }
bool insideRegion(const Vec2d& p) { return p.x > 0 && p.x < 20 && p.y > 0 && p.y < 20; }

Vec2d midOf(const PktElement& e) {
  if (e.type == kPktLine) return {(e.p0.x + e.p1.x) / 2, (e.p0.y + e.p1.y) / 2};
  const double a0 = std::atan2(e.p1.y - e.p0.y, e.p1.x - e.p0.x);
  const double a = a0 + sweepOf(e) / 2 * e.direction;
  return {e.p0.x + e.radius * std::cos(a), e.p0.y + e.radius * std::sin(a)};
}

class StockClip : public ::testing::Test {
 protected:
  void SetUp() override {
    pktOffsetState = PktOffsetState{};
    pktOffsetState.outerMode = 1;
    pktOffsetState.crossingTolerance = kPktCrossingTol;
    pktMultiStock = 0;
  }
};

// kSplit: what stays falls apart into loops of their own.
enum class Expect { kUnchanged, kNothing, kIntersection, kSplit };

struct ClipCase {
  std::string name;
  Contour ring;
  Expect expect;
  Contour region = {};  // the square region when empty
};

// The loops of a clip: out first, then the others.
std::vector<Contour> loopsOf(const std::vector<PktElement>& out,
                             const std::vector<std::vector<PktElement>>& others) {
  std::vector<Contour> loops = {out};
  loops.insert(loops.end(), others.begin(), others.end());
  return loops;
}

// Each loop is closed (each element starts where the one before ends) and
// runs the ring's way round.
void expectClosedLoops(const std::vector<Contour>& loops, const Contour& ring) {
  for (const Contour& loop : loops) {
    ASSERT_FALSE(loop.empty());
    EXPECT_GT(areaOf(loop) * areaOf(ring), 0.0);
    for (std::size_t i = 0; i < loop.size(); ++i) {
      const Vec2d p = endOf(loop[i]);
      const Vec2d q = startOf(loop[(i + 1) % loop.size()]);
      EXPECT_LT(std::hypot(p.x - q.x, p.y - q.y), 1e-6) << i;
    }
  }
}

double summedArea(const std::vector<Contour>& loops) {
  double a = 0.0;
  for (const Contour& loop : loops) a += std::fabs(areaOf(loop));
  return a;
}

// A region the square's size with a slit 1 wide from the top edge down to
// y = 4.
Contour slitRegion() {
  return tagged(
      polygon({{0, 0}, {20, 0}, {20, 20}, {10.5, 20}, {10.5, 4}, {9.5, 4}, {9.5, 20}, {0, 20}}), 0);
}

TEST_F(StockClip, RingsKeepWhatLiesInTheRegionWithFreeStretchesOfItsBorder) {
  const std::vector<ClipCase> cases = {
      {"part inside", reversed(circle(10, 10, 4)), Expect::kUnchanged},
      {"square inside", reversed(rectangle(5, 5, 12, 9)), Expect::kUnchanged},
      {"apart", reversed(rectangle(30, 0, 40, 10)), Expect::kUnchanged},
      {"encloses", reversed(rectangle(-5, -5, 25, 25)), Expect::kNothing},
      {"round enclosing", reversed(circle(10, 10, 15)), Expect::kNothing},
      {"across an edge", reversed(rectangle(15, 5, 25, 15)), Expect::kIntersection},
      {"across an edge, same way", rectangle(15, 5, 25, 15), Expect::kIntersection},
      {"over a corner", reversed(circle(18, 18, 6)), Expect::kIntersection},
      {"across the region", reversed(rectangle(-5, 8, 25, 12)), Expect::kIntersection},
      {"round, half out", reversed(circle(0, 10, 5)), Expect::kIntersection},
      // Over the slit the ring's part in the region falls apart; below it
      // the part stays whole.
      {"across a slit", reversed(rectangle(5, 10, 15, 25)), Expect::kSplit, slitRegion()},
      {"across a slit, same way", rectangle(5, 10, 15, 25), Expect::kSplit, slitRegion()},
      {"round across a slit", reversed(circle(10, 22, 8)), Expect::kSplit, slitRegion()},
      {"below a slit's end", reversed(rectangle(5, 2, 15, 25)), Expect::kIntersection,
       slitRegion()},
  };
  for (const ClipCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Contour b = c.region.empty() ? region() : c.region;
    const Contour a = tagged(c.ring, kRingTag);
    std::vector<PktElement> out;
    std::vector<std::vector<PktElement>> others;
    const int n = pktClipToRegion(a.data(), static_cast<int>(a.size()), b.data(),
                                  static_cast<int>(b.size()), &out, &others);
    EXPECT_EQ(pktEnlargeStock, 0);
    switch (c.expect) {
      case Expect::kUnchanged:
        ASSERT_EQ(n, static_cast<int>(a.size()));
        EXPECT_TRUE(others.empty());
        EXPECT_NEAR(areaOf(out), areaOf(a), 1e-9);
        for (const PktElement& e : out) EXPECT_EQ(e.tag, kRingTag);
        break;
      case Expect::kNothing:
        EXPECT_EQ(n, 0);
        EXPECT_TRUE(out.empty());
        EXPECT_TRUE(others.empty());
        break;
      case Expect::kIntersection:
      case Expect::kSplit: {
        ASSERT_GT(n, 0);
        ASSERT_EQ(n, static_cast<int>(out.size()));
        EXPECT_EQ(others.size(), c.expect == Expect::kSplit ? 1u : 0u);
        const std::vector<Contour> loops = loopsOf(out, others);
        const double want = pocket_stock_test::combinedArea(a, b, kChord);
        EXPECT_NEAR(summedArea(loops), want, 1e-3 * want);
        expectClosedLoops(loops, a);
        for (const Contour& loop : loops) {
          int free = 0;
          for (const PktElement& e : loop) {
            const Vec2d m = midOf(e);
            if (e.tag == kPktTagOpen) {
              ++free;
              EXPECT_LT(contourDistance(m, b), 1e-6) << m.x << " " << m.y;
            } else {
              EXPECT_EQ(e.tag, kRingTag);
              EXPECT_LT(contourDistance(m, a), 1e-6) << m.x << " " << m.y;
            }
          }
          EXPECT_GT(free, 0);
        }
        break;
      }
    }
  }
}

// When the stock contour was put first, the region is where no material
// is left: a ring keeps what lies outside it, whichever way either runs and
// wherever the ring starts.
TEST_F(StockClip, AfterAStockContourWasPutFirstRingsKeepWhatLiesOutsideTheRegion) {
  pktMultiStock = 1;
  const auto startingAt = [](Contour c, std::size_t k) {
    std::rotate(c.begin(), c.begin() + static_cast<std::ptrdiff_t>(k), c.end());
    return c;
  };
  const std::vector<ClipCase> cases = {
      {"inside", reversed(circle(10, 10, 4)), Expect::kNothing},
      {"apart", reversed(rectangle(30, 0, 40, 10)), Expect::kUnchanged},
      {"encloses", rectangle(-5, -5, 25, 25), Expect::kUnchanged},
      {"across an edge, from inside", rectangle(15, 5, 25, 15), Expect::kIntersection},
      {"across an edge, from outside", startingAt(rectangle(15, 5, 25, 15), 1),
       Expect::kIntersection},
      {"across, from outside, reversed", startingAt(reversed(rectangle(15, 5, 25, 15)), 2),
       Expect::kIntersection},
      // A stub on either side, each a loop of its own.
      {"across the region", startingAt(rectangle(-5, 8, 25, 12), 1), Expect::kSplit},
      {"round, half out", circle(0, 10, 5), Expect::kIntersection},
  };
  for (const bool regionReversed : {false, true}) {
    const Contour b = regionReversed ? reversed(region()) : region();
    for (const ClipCase& c : cases) {
      SCOPED_TRACE(c.name + (regionReversed ? ", region reversed" : ""));
      const Contour a = tagged(c.ring, kRingTag);
      std::vector<PktElement> out;
      std::vector<std::vector<PktElement>> others;
      const int n = pktClipToRegion(a.data(), static_cast<int>(a.size()), b.data(),
                                    static_cast<int>(b.size()), &out, &others);
      if (c.expect == Expect::kNothing) {
        EXPECT_EQ(n, 0);
        continue;
      }
      ASSERT_GT(n, 0);
      EXPECT_EQ(others.size(), c.expect == Expect::kSplit ? 1u : 0u);
      const std::vector<Contour> loops = loopsOf(out, others);
      const double want =
          c.expect == Expect::kUnchanged
              ? std::fabs(areaOf(a))
              : pocket_stock_test::combinedArea(a, b, kChord, ClipperLib::ctDifference);
      EXPECT_NEAR(summedArea(loops), want, 1e-3 * want);
      expectClosedLoops(loops, a);
      // The ring's own pieces stay off the region, the inserted stretches
      // on its border.
      for (const Contour& loop : loops) {
        for (const PktElement& e : loop) {
          const Vec2d m = midOf(e);
          if (e.tag == kRingTag) {
            EXPECT_TRUE(contourDistance(m, b) < 1e-6 || !insideRegion(m)) << m.x << " " << m.y;
          } else {
            EXPECT_EQ(e.tag, kPktTagOpen);
            EXPECT_LT(contourDistance(m, b), 1e-6) << m.x << " " << m.y;
          }
        }
      }
    }
  }
}

// The diamond's tip touches the region's right edge from outside: the first
// clip leaves nothing and asks for a larger region; grown by 0.1, the
// region holds the tip, a triangle 0.2 wide and 0.1 deep.
TEST_F(StockClip, ARingTouchingTheRegionInOnePointGrowsTheRegionAndClipsAgain) {
  const Contour a = tagged(reversed(polygon({{20, 10}, {25, 5}, {30, 10}, {25, 15}})), kRingTag);
  std::vector<PktElement> b = region();
  std::vector<PktElement> out;
  EXPECT_EQ(pktClipToRegion(a.data(), static_cast<int>(a.size()), b.data(),
                            static_cast<int>(b.size()), &out),
            0);
  EXPECT_EQ(pktEnlargeStock, 1);
  const int n = pktClipToRegionRetry(a.data(), static_cast<int>(a.size()), &b, &out);
  ASSERT_GT(n, 0);
  EXPECT_EQ(pktEnlargeStock, 0);
  EXPECT_NEAR(std::fabs(areaOf(b)), 20.2 * 20.2 - (4.0 - M_PI) * 0.01, 1e-6);
  EXPECT_NEAR(std::fabs(areaOf(out)), 0.01, 1e-6);
}

TEST_F(StockClip, TooManyCrossingsFailTheClip) {
  // A comb of 3,000 teeth across the region's bottom edge crosses it 6,000
  // times.
  std::vector<Vec2d> pts;
  for (int i = 0; i < 3000; ++i) {
    const double x = 0.5 + i * 0.006;
    pts.push_back({x, -1});
    pts.push_back({x + 0.002, 1});
    pts.push_back({x + 0.004, 1});
    pts.push_back({x + 0.005, -1});
  }
  pts.push_back({19, -3});
  pts.push_back({0.5, -3});
  const Contour a = polygon(pts);
  const Contour b = region();
  static int last = 0;
  pktSetKernelErrorSink([](int code) {
    last = code;
    return code;
  });
  std::vector<PktElement> out;
  EXPECT_EQ(pktClipToRegion(a.data(), static_cast<int>(a.size()), b.data(),
                            static_cast<int>(b.size()), &out),
            -1);
  pktSetKernelErrorSink(nullptr);
  EXPECT_EQ(last, kPktCodeTooManyCrossings);
}

}  // namespace
