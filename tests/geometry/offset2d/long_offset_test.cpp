// Offsets of long, finely divided loops: the searches of the offsets (the
// crossings of the raw offset, the ring of crossings, the loop walk and the
// near-input test of each crossing) read trees and grids instead of every
// pair.  They must give the very result of the searches over everything:
// the hashes below are of the results those gave, bit for bit.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

#include "geometry/offset2d/planar_offset.h"
#include "geometry/offset2d/polygon_offset.h"

namespace {

enum class Shape { kCircle, kWavy, kSteps };

struct Case {
  const char* name;
  std::uint64_t hash;  // of the result the searches over every pair gave
  Shape shape;
  int points;
  double distance;
  int side;
  bool polygon;  // offset2dPolygon, else offset2dSegChain
};

// A closed loop of n points about (20, 20); the last repeats the first.
std::vector<Vec2d> loopOf(Shape shape, int n) {
  std::vector<Vec2d> p(static_cast<std::size_t>(n) + 1);
  std::uint32_t state = 12345;
  for (int i = 0; i < n; ++i) {
    const double a = 2 * std::numbers::pi * i / n;
    double r = 12;
    if (shape == Shape::kWavy) r = 12 + 2 * std::sin(37 * a) + 0.5 * std::sin(211 * a);
    if (shape == Shape::kSteps) {
      state = state * 1664525u + 1013904223u;
      r = 12 + ((i / 3) % 2 ? 3.0 : 0.0) + (state >> 24) * 0.0002;
    }
    p[static_cast<std::size_t>(i)] = {20 + r * std::cos(a), 20 + r * std::sin(a)};
  }
  p[static_cast<std::size_t>(n)] = p[0];
  return p;
}

struct Hash {
  std::uint64_t h = 1469598103934665603ull;
  void add(const void* data, std::size_t size) {
    const auto* b = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < size; ++i) h = (h ^ b[i]) * 1099511628211ull;
  }
  void add(int v) { add(&v, sizeof v); }
};

// The hash of the result count and every coordinate of the result (and of
// the loops pushed aside by a polygon offset); *count gets the count.
std::uint64_t offsetHash(const Case& c, int* count) {
  const std::vector<Vec2d> pts = loopOf(c.shape, c.points);
  const int n = c.points;
  Hash hash;
  if (c.polygon) {
    std::vector<Vec2d> out(3 * static_cast<std::size_t>(n) + 2000);
    LoopStack* extra = loopStackNew();
    const int r = offset2dPolygon(pts.data(), n + 1, out.data(), static_cast<int>(out.size()),
                                  c.distance, c.side, extra);
    *count = r;
    hash.add(r);
    if (r > 0) hash.add(out.data(), sizeof(Vec2d) * static_cast<std::size_t>(r));
    for (const LoopStackNode* node = extra->top; node != nullptr; node = node->next) {
      hash.add(node->count);
      hash.add(node->pts, sizeof(Vec2d) * static_cast<std::size_t>(node->count));
    }
    loopStackFree(extra);
  } else {
    std::vector<Seg2> in(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
      in[static_cast<std::size_t>(i)] = {
          pts[static_cast<std::size_t>(i)].x, pts[static_cast<std::size_t>(i)].y,
          pts[static_cast<std::size_t>(i) + 1].x, pts[static_cast<std::size_t>(i) + 1].y};
    }
    std::vector<Seg2> out(static_cast<std::size_t>(offset2dResultCapacity(n)));
    const int r = offset2dSegChain(in.data(), n, c.distance, out.data(),
                                   static_cast<int>(out.size()), c.side);
    *count = r;
    hash.add(r);
    if (r > 0) hash.add(out.data(), sizeof(Seg2) * static_cast<std::size_t>(r));
  }
  return hash.h;
}

class LongOffsets : public ::testing::TestWithParam<Case> {};

TEST_P(LongOffsets, GiveTheResultOfTheSearchesOverEveryPair) {
  const Case& c = GetParam();
  int count = 0;
  const std::uint64_t hash = offsetHash(c, &count);
  EXPECT_GT(count, 2) << "an offset that keeps nothing proves little";
  char text[32];
  std::snprintf(text, sizeof text, "0x%016llx", static_cast<unsigned long long>(hash));
  EXPECT_EQ(hash, c.hash) << text;
}

INSTANTIATE_TEST_SUITE_P(
    Loops, LongOffsets,
    ::testing::Values(
        // Segments shorter than the merge tolerance: the crossings of
        // neighbouring offset segments lie just outside their circles along
        // a long stretch of the input.
        Case{"FineCircleInward", 0xebec63759c6aa3e4ull, Shape::kCircle, 20000, 4.0, 1, true},
        Case{"FineCircleChainInward", 0xc189818560a18a14ull, Shape::kCircle, 20000, 4.0, 1, false},
        // Waves whose offsets cross themselves and split.
        Case{"WavyInward", 0x7929bb8df4adbc0aull, Shape::kWavy, 3000, 1.0, 1, true},
        Case{"WavyChainInward", 0x0c53719d71105337ull, Shape::kWavy, 3000, 1.0, 1, false},
        Case{"WavyChainOutward", 0x8b7cfefb1b400821ull, Shape::kWavy, 3000, 2.5, -1, false},
        // Steps with a jitter: many short loops to cut away.
        Case{"StepsChainInward", 0x93e8368cbff3026cull, Shape::kSteps, 3000, 1.0, 1, false}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
