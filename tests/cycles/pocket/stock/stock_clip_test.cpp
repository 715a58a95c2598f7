// Clipping rings to the stock region: rings inside, around, apart from and
// across a square region, either way round, against Clipper's intersection
// of the same shapes; the stretches of the border that a clip inserts are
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

// kSplit: what stays falls apart into pieces joined along the border.
enum class Expect { kUnchanged, kNothing, kIntersection, kSplit };

struct ClipCase {
  std::string name;
  Contour ring;
  Expect expect;
};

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
  };
  const Contour b = region();
  for (const ClipCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Contour a = tagged(c.ring, kRingTag);
    std::vector<PktElement> out;
    const int n = pktClipToRegion(a.data(), static_cast<int>(a.size()), b.data(),
                                  static_cast<int>(b.size()), &out);
    EXPECT_EQ(pktEnlargeStock, 0);
    switch (c.expect) {
      case Expect::kSplit:  // an intersection never falls apart here
        ADD_FAILURE();
        break;
      case Expect::kUnchanged:
        ASSERT_EQ(n, static_cast<int>(a.size()));
        EXPECT_NEAR(areaOf(out), areaOf(a), 1e-9);
        for (const PktElement& e : out) EXPECT_EQ(e.tag, kRingTag);
        break;
      case Expect::kNothing:
        EXPECT_EQ(n, 0);
        EXPECT_TRUE(out.empty());
        break;
      case Expect::kIntersection: {
        ASSERT_GT(n, 0);
        ASSERT_EQ(n, static_cast<int>(out.size()));
        const double want = pocket_stock_test::combinedArea(a, b, kChord);
        EXPECT_NEAR(std::fabs(areaOf(out)), want, 1e-3 * want);
        // The clipped ring runs the ring's way round.
        EXPECT_GT(areaOf(out) * areaOf(a), 0.0);
        int free = 0;
        for (const PktElement& e : out) {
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
        // Closed: each element starts where the one before ends.
        for (std::size_t i = 0; i < out.size(); ++i) {
          const Vec2d p = endOf(out[i]);
          const Vec2d q = startOf(out[(i + 1) % out.size()]);
          EXPECT_LT(std::hypot(p.x - q.x, p.y - q.y), 1e-6) << i;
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
      // Two stubs, joined along the border through the region.
      {"across the region", startingAt(rectangle(-5, 8, 25, 12), 1), Expect::kSplit},
      {"round, half out", circle(0, 10, 5), Expect::kIntersection},
  };
  for (const bool regionReversed : {false, true}) {
    const Contour b = regionReversed ? reversed(region()) : region();
    for (const ClipCase& c : cases) {
      SCOPED_TRACE(c.name + (regionReversed ? ", region reversed" : ""));
      const Contour a = tagged(c.ring, kRingTag);
      std::vector<PktElement> out;
      const int n = pktClipToRegion(a.data(), static_cast<int>(a.size()), b.data(),
                                    static_cast<int>(b.size()), &out);
      if (c.expect == Expect::kNothing) {
        EXPECT_EQ(n, 0);
        continue;
      }
      ASSERT_GT(n, 0);
      if (c.expect != Expect::kSplit) {
        const double want =
            c.expect == Expect::kUnchanged
                ? std::fabs(areaOf(a))
                : pocket_stock_test::combinedArea(a, b, kChord, ClipperLib::ctDifference);
        EXPECT_NEAR(std::fabs(areaOf(out)), want, 1e-3 * want);
      }
      // The ring's own pieces stay off the region, the inserted stretches
      // on its border.
      double bound = 0.0;
      for (const PktElement& e : out) {
        const Vec2d m = midOf(e);
        if (e.tag == kRingTag) {
          EXPECT_TRUE(contourDistance(m, b) < 1e-6 || !insideRegion(m)) << m.x << " " << m.y;
          if (e.type == kPktLine) bound += std::hypot(e.p1.x - e.p0.x, e.p1.y - e.p0.y);
        } else {
          EXPECT_EQ(e.tag, kPktTagOpen);
          EXPECT_LT(contourDistance(m, b), 1e-6) << m.x << " " << m.y;
        }
      }
      if (c.expect == Expect::kSplit) {
        EXPECT_NEAR(bound, 2 * (5 + 4 + 5), 1e-9);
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
