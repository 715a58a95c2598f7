#include "cycles/profile/infeeds/path_segment_index.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "cycles/profile/infeeds/stepover_place.h"
#include "geometry/primitives/nearest3d.h"

namespace {

constexpr double kPi = std::numbers::pi;

bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }
bool sameBits(const Vec3d& a, const Vec3d& b) {
  return sameBits(a.x, b.x) && sameBits(a.y, b.y) && sameBits(a.z, b.z);
}

// Polylines filed by what makes a nearest search go wrong: ties between
// segments, repeated and zero-length segments, paths that come back on
// themselves, far-away coordinates, very short and very long paths.
struct Shape {
  const char* name;
  std::vector<Vec3d> (*make)();
};
void PrintTo(const Shape& shape, std::ostream* os) { *os << shape.name; }

std::vector<Vec3d> ring(double r, int n, double cx, double cy, double wave) {
  std::vector<Vec3d> pts;
  for (int k = 0; k <= n; ++k) {
    const double a = 2 * kPi * (k % n) / n;
    pts.push_back({cx + r * std::cos(a), cy + r * std::sin(a), wave * std::sin(5 * a)});
  }
  return pts;
}

const Shape kShapes[] = {
    {"single_point",
     [] {
       return std::vector<Vec3d>{{1, 2, 3}};
     }},
    {"one_segment",
     [] {
       return std::vector<Vec3d>{{0, 0, 0}, {10, 0, 5}};
     }},
    {"closed_ring", [] { return ring(20, 400, 0, 0, 3); }},
    {"ring_far_from_origin", [] { return ring(20, 300, 5000, -7000, 2); }},
    {"collinear_repeats",
     [] {
       // The same straight line walked three times: every query ties.
       std::vector<Vec3d> pts;
       for (int pass = 0; pass < 3; ++pass)
         for (int k = 0; k <= 60; ++k) pts.push_back({pass % 2 ? 60.0 - k : k * 1.0, 0, 0});
       return pts;
     }},
    {"zero_length_segments",
     [] {
       std::vector<Vec3d> pts;
       for (int k = 0; k < 200; ++k) {
         const Vec3d p{k * 0.5, std::sin(k * 0.1) * 4, 0};
         pts.push_back(p);
         if (k % 3 == 0) pts.push_back(p);
       }
       return pts;
     }},
    {"coincident_points",
     [] {
       return std::vector<Vec3d>(50, Vec3d{3, 3, 3});
     }},
    {"zigzag_over_itself",
     [] {
       std::vector<Vec3d> pts;
       for (int k = 0; k < 500; ++k) pts.push_back({k % 2 ? 40.0 : -40.0, k * 0.2, (k % 7) * 0.5});
       return pts;
     }},
    {"not_a_number_inside",
     [] {
       std::vector<Vec3d> pts = ring(10, 100, 0, 0, 1);
       pts[40].z = std::nan("");
       return pts;
     }},
    {"vertical_wall",
     [] {
       std::vector<Vec3d> pts;
       for (int k = 0; k < 100; ++k) pts.push_back({k * 0.3, 0, 0});
       for (int k = 0; k < 50; ++k) pts.push_back({30, 0, k * 0.4});
       for (int k = 0; k < 100; ++k) pts.push_back({30 + k * 0.3, 0, 20});
       return pts;
     }},
};

// nearestUnless against the scan's distance exact, for bounds about it: the
// distance itself (a tie), a bit above and below it, well above and below
// it, and no bound at all.  Not below the bound: exact's bits; below it: a
// value below the bound.
void expectNearestUnless(const PathSegmentIndex& index, const Vec3d& p, int first, int last,
                         double exact) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  const double bounds[] = {exact,       std::nextafter(exact, kInf), std::nextafter(exact, -kInf),
                           0.5 * exact, 2.0 * exact + 1.0,           -kInf,
                           kInf};
  for (const double below : bounds) {
    const double got = index.nearestUnless(p, first, last, below);
    if (exact < below) {
      EXPECT_LT(got, below) << "bound " << below << ", distance " << exact;
    } else {
      EXPECT_TRUE(sameBits(got, exact) || (std::isnan(got) && std::isnan(exact)))
          << "bound " << below << ", distance " << exact << ", got " << got;
    }
  }
}

class PathSegmentIndexAgreesWithScan : public ::testing::TestWithParam<Shape> {};

// Every query returns the very bits of the scan: distance, foot, index and
// the near range of a move.
TEST_P(PathSegmentIndexAgreesWithScan, OnRandomQueries) {
  const std::vector<Vec3d> pts = GetParam().make();
  const int count = static_cast<int>(pts.size());
  const PathSegmentIndex index(pts.data(), count);
  Vec3d lo = pts[0];
  Vec3d hi = pts[0];
  for (const Vec3d& p : pts) {
    lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
    hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
  }
  std::mt19937 random(52);
  std::uniform_real_distribution<double> unit(-0.3, 1.3);
  std::uniform_int_distribution<int> pick(0, count - 1);
  auto around = [&] {
    return Vec3d{lo.x + unit(random) * (hi.x - lo.x + 1), lo.y + unit(random) * (hi.y - lo.y + 1),
                 lo.z + unit(random) * (hi.z - lo.z + 1)};
  };
  for (int q = 0; q < 400; ++q) {
    // Queries about the path, on its points and on its segments' middles.
    Vec3d p = around();
    if (q % 4 == 1) p = pts[static_cast<std::size_t>(pick(random))];
    if (q % 4 == 2 && count > 1) {
      const int i = 1 + pick(random) % (count - 1);
      const Vec3d& a = pts[static_cast<std::size_t>(i - 1)];
      const Vec3d& b = pts[static_cast<std::size_t>(i)];
      p = {0.5 * (a.x + b.x), 0.5 * (a.y + b.y), 0.5 * (a.z + b.z)};
    }
    if (q == 3) p.y = std::nan("");  // not a number: the scan's answer all the same
    SCOPED_TRACE("query " + std::to_string(q));
    for (const bool plan : {false, true}) {
      int first = pick(random);
      int last = pick(random);
      if (first > last) std::swap(first, last);
      if (q % 2 == 0) {
        first = 0;
        last = count - 1;
      }
      Vec3d want{};
      Vec3d got{};
      int wantIndex = -7;
      int gotIndex = -7;
      const Vec3d* from = pts.data() + first;
      const int n = last - first + 1;
      const double wantD = plan ? vec3ArrayNearestPointXY(from, n, &p, &want, &wantIndex)
                                : vec3ArrayNearestPoint(from, n, &p, &want, &wantIndex);
      const double gotD = index.nearest(p, plan, first, last, &got, &gotIndex);
      EXPECT_TRUE(sameBits(wantD, gotD)) << (plan ? "plan " : "space ") << wantD << " " << gotD;
      EXPECT_TRUE(sameBits(want, got)) << (plan ? "plan" : "space");
      EXPECT_EQ(wantIndex, gotIndex) << (plan ? "plan" : "space");
      if (!plan) expectNearestUnless(index, p, first, last, wantD);
    }
    // A short stretch from a random point, on and about the length below
    // which it is scanned rather than searched.
    for (const int segments : {1, kSegmentIndexScanRun - 1, kSegmentIndexScanRun}) {
      const int first = pick(random);
      const int last = std::min(count - 1, first + segments);
      Vec3d want{};
      Vec3d got{};
      int wantIndex = -7;
      int gotIndex = -7;
      const double wantD =
          vec3ArrayNearestPoint(pts.data() + first, last - first + 1, &p, &want, &wantIndex);
      const double gotD = index.nearest(p, false, first, last, &got, &gotIndex);
      EXPECT_TRUE(sameBits(wantD, gotD)) << "stretch " << first << " " << last;
      EXPECT_TRUE(sameBits(want, got)) << "stretch " << first << " " << last;
      EXPECT_EQ(wantIndex, gotIndex) << "stretch " << first << " " << last;
      expectNearestUnless(index, p, first, last, wantD);
    }
    const Vec3d partner = pts[static_cast<std::size_t>(pick(random))];
    for (const double x : {0.0, 0.5, 3.0, 40.0}) {
      int wantFirst = -7;
      int wantLast = -7;
      int gotFirst = -7;
      int gotLast = -7;
      prevPathNearRange(pts.data(), count, p, partner, x, &wantFirst, &wantLast);
      index.nearRange(p, partner, x, &gotFirst, &gotLast);
      EXPECT_EQ(wantFirst, gotFirst) << "x " << x;
      EXPECT_EQ(wantLast, gotLast) << "x " << x;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Corpus, PathSegmentIndexAgreesWithScan, ::testing::ValuesIn(kShapes),
                         [](const ::testing::TestParamInfo<Shape>& info) {
                           return std::string(info.param.name);
                         });

// The answers of nearestUnless about the query (5, 2, 0) on pts, whose
// first five points lay out the segments below; end is the last point of
// the stretches that run to the end.
void expectEndsOnlyBelowTheBound(const std::vector<Vec3d>& pts, int end) {
  const PathSegmentIndex index(pts.data(), static_cast<int>(pts.size()));
  const Vec3d p{5, 2, 0};
  struct Case {
    const char* name;
    int first;
    int last;
    double below;
    double want;  // the exact distance, or the bound the answer must be under
    bool exact;
  };
  const Case cases[] = {
      {"bound at the first segment, a nearer one after it", 0, end, 2.0, 2.0, false},
      {"bound at the nearest segment", 0, end, 1.0, 1.0, true},
      {"bound above every segment", 0, end, 10.0, 10.0, false},
      {"bound at the first segment, alone", 0, 1, 2.0, 2.0, true},
      {"bound at the farther segment, alone", 3, 4, 3.0, 3.0, true},
      {"bound just above the nearest", 1, end, std::nextafter(1.0, 2.0), std::nextafter(1.0, 2.0),
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const double got = index.nearestUnless(p, c.first, c.last, c.below);
    if (c.exact) {
      EXPECT_TRUE(sameBits(got, c.want)) << got;
    } else {
      EXPECT_LT(got, c.want);
    }
  }
}

// A search that ends early ends at a segment strictly nearer than the
// bound: here the first segment lies exactly at the bound (2 from the
// query) and a later one of the same leaf nearer (1), and the bound is
// every one of the distances that can tie.  The stretch is scanned, and
// searched through the tree where far-away segments make the path long.
TEST(PathSegmentIndexNearestUnless, EndsOnlyBelowTheBound) {
  // Segment 1 meets the query's foot at its middle, segment 2 ends 1 below
  // the query, segment 3 lies 3 away.
  std::vector<Vec3d> pts{{0, 0, 0}, {10, 0, 0}, {5, 1, 0}, {5, 1, -3}, {5, 5, -3}};
  for (const bool searched : {false, true}) {
    SCOPED_TRACE(searched ? "searched" : "scanned");
    if (searched) {
      for (int k = 0; k < 4 * kSegmentIndexScanRun; ++k) pts.push_back({1000.0 + k, 50, 0});
    }
    expectEndsOnlyBelowTheBound(pts, searched ? static_cast<int>(pts.size()) - 1 : 4);
  }
}

}  // namespace
