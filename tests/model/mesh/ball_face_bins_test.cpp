// The face bins of a ball: at any point, the items they give must hold every
// item whose face case the contact test finds there (checked against that
// test over all items), up to the index asked, ascending; and models they
// cannot serve get none.
#include "model/mesh/ball_face_bins.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "model/contact/contact_triangle.h"
#include "model/mesh/triangle_plane.h"
#include "support/test_models.h"

namespace {

struct FaceField {
  const char* name;
  std::vector<Tri> tris;
};

void PrintTo(const FaceField& f, std::ostream* os) { *os << f.name; }

// The triangles of a wavy field, a steep one (slopes up to about 70
// degrees), one with a few large and sliver triangles among small ones (they
// are listed apart), and one at coordinates far from the origin.
std::vector<FaceField> faceFields() {
  std::vector<FaceField> fields;
  fields.push_back(
      {"wavy", testmodels::heightField(
                   [](double x, double y) { return 2.0 * std::sin(x / 3.0) * std::cos(y / 4.0); },
                   0.0, 12.0, 0.0, 12.0, 60, 60)});
  fields.push_back(
      {"steep", testmodels::heightField(
                    [](double x, double y) { return 3.0 * std::sin(x) + std::cos(1.3 * y); }, 0.0,
                    8.0, 0.0, 8.0, 50, 50)});
  std::vector<Tri> mixed = testmodels::heightField(
      [](double x, double y) { return 0.3 * x + std::sin(y); }, 0.0, 6.0, 0.0, 6.0, 30, 30);
  mixed.push_back(Tri{{{-4.0, -4.0, 1.0}, {10.0, -4.0, 2.0}, {-4.0, 10.0, 3.0}}});
  mixed.push_back(Tri{{{1.0, 1.0, 4.0}, {5.0, 5.0, 4.5}, {3.0, 3.0 + 1e-9, 4.2}}});
  mixed.push_back(Tri{{{2.0, 0.5, 5.0}, {2.0 + 1e-6, 4.5, 5.0}, {2.0, 2.5, 6.0}}});
  fields.push_back({"mixed", mixed});
  fields.push_back({"far", testmodels::heightField(
                               [](double x, double y) { return 500.0 + std::sin(x) * std::sin(y); },
                               4000.0, 4010.0, -3010.0, -3000.0, 40, 40)});
  return fields;
}

class BallFaceBinsTest : public ::testing::TestWithParam<FaceField> {};

TEST_P(BallFaceBinsTest, ItemsHoldEveryFaceCaseUpToTheIndexAsked) {
  const std::vector<Tri>& tris = GetParam().tris;
  const int n = static_cast<int>(tris.size());
  std::vector<Vec3d> mins(tris.size()), maxs(tris.size());
  double lx = HUGE_VAL, ly = HUGE_VAL, lz = HUGE_VAL, hx = -HUGE_VAL, hy = -HUGE_VAL,
         hz = -HUGE_VAL;
  for (int i = 0; i < n; ++i) {
    mins[i] = maxs[i] = tris[i].v[0];
    for (const Vec3d& v : tris[i].v) {
      mins[i] = {std::min(mins[i].x, v.x), std::min(mins[i].y, v.y), std::min(mins[i].z, v.z)};
      maxs[i] = {std::max(maxs[i].x, v.x), std::max(maxs[i].y, v.y), std::max(maxs[i].z, v.z)};
    }
    lx = std::min(lx, mins[i].x);
    ly = std::min(ly, mins[i].y);
    hx = std::max(hx, maxs[i].x);
    hy = std::max(hy, maxs[i].y);
    lz = std::min(lz, mins[i].z);
    hz = std::max(hz, maxs[i].z);
  }
  TriList list{};
  list.items = const_cast<Tri*>(tris.data());
  list.count = n;
  list.capacity = n;
  std::mt19937 random(7);
  for (const double radius : {3.0, 0.4}) {
    BallFaceBins* bins = ballFaceBinsBuild(n, nullptr, &list, mins.data(), maxs.data(),
                                           {lx, ly, lz}, {hx, hy, hz}, radius);
    ASSERT_NE(bins, nullptr);
    std::uniform_real_distribution<double> ux(lx - radius, hx + radius),
        uy(ly - radius, hy + radius);
    std::uniform_int_distribution<int> pick(0, n - 1);
    int faces = 0;
    std::vector<int32_t> near;
    for (int k = 0; k < 400; ++k) {
      const double x = ux(random), y = uy(random);
      // Half the queries stop at an index.
      const int last = k % 2 == 0 ? n - 1 : pick(random);
      SCOPED_TRACE("radius " + std::to_string(radius) + " at " + std::to_string(x) + ", " +
                   std::to_string(y) + " up to " + std::to_string(last));
      ASSERT_TRUE(ballFaceBinsNear(bins, x, y, last, &near));
      EXPECT_TRUE(std::is_sorted(near.begin(), near.end()));
      EXPECT_TRUE(near.empty() || near.back() <= last);
      const Vec3d at{x, y, 100.0 + 1e4};
      for (int i = 0; i <= last; ++i) {
        TrianglePlane pl;
        trianglePlaneOf(tris[i].v[0], tris[i].v[1], tris[i].v[2], &pl);
        double h;
        if (!contactBallFaceDecides(tris[i].v, pl, &at, radius, &h)) continue;
        ++faces;
        EXPECT_TRUE(std::binary_search(near.begin(), near.end(), i)) << "item " << i;
      }
      if (HasFailure()) break;
    }
    // Many of the points lie on some face.
    EXPECT_GT(faces, 40);
    ballFaceBinsFree(bins);
  }
}

INSTANTIATE_TEST_SUITE_P(Fields, BallFaceBinsTest, ::testing::ValuesIn(faceFields()),
                         [](const ::testing::TestParamInfo<FaceField>& info) {
                           return std::string(info.param.name);
                         });

// Many items are placed by a team, each thread the items of one range of
// bins: every bin must list the same items in the same ascending order as one
// thread lists them, and the same items must be listed apart.  The counts:
// none, one, the fewest that give a team of 8 (the team is sized by the
// items) and a few more, so that neither the items nor the bins divide
// evenly among 3 or 8 threads.  A few large triangles among them are listed
// apart, and a cluster of small ones crowds a few bins.
TEST(BallFaceBins, SameBinsForAnyTeam) {
  std::vector<Tri> tris = testmodels::heightField(
      [](double x, double y) { return std::sin(x / 5.0) * std::cos(y / 7.0); }, 0.0, 60.0, 0.0,
      60.0, 363, 363);
  for (int k = 0; k < 5; ++k) {
    const double at = 5.0 + 10.0 * k;
    tris[40000 * k + 17] =
        Tri{{{at - 4.0, at - 4.0, 1.0}, {at + 4.0, at, 2.0}, {at, at + 4.0, 3.0}}};
  }
  for (int k = 0; k < 2000; ++k) {
    const double d = 1e-4 * k;
    tris[100000 + 7 * k] = Tri{{{30.0 + d, 30.0, 0.5}, {30.01 + d, 30.0, 0.5}, {30.0, 30.01, 0.6}}};
  }
  std::vector<Vec3d> mins(tris.size()), maxs(tris.size());
  Vec3d lo{HUGE_VAL, HUGE_VAL, HUGE_VAL}, hi{-HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
  for (std::size_t i = 0; i < tris.size(); ++i) {
    mins[i] = maxs[i] = tris[i].v[0];
    for (const Vec3d& v : tris[i].v) {
      mins[i] = {std::min(mins[i].x, v.x), std::min(mins[i].y, v.y), std::min(mins[i].z, v.z)};
      maxs[i] = {std::max(maxs[i].x, v.x), std::max(maxs[i].y, v.y), std::max(maxs[i].z, v.z)};
    }
    lo = {std::min(lo.x, mins[i].x), std::min(lo.y, mins[i].y), std::min(lo.z, mins[i].z)};
    hi = {std::max(hi.x, maxs[i].x), std::max(hi.y, maxs[i].y), std::max(hi.z, maxs[i].z)};
  }
  TriList list{};
  list.items = tris.data();
  list.count = static_cast<int>(tris.size());
  list.capacity = list.count;
  struct Listing {
    std::vector<int32_t> start, items, apart;
    bool operator==(const Listing&) const = default;
  };
  const int saved = omp_get_max_threads();
  for (const int count : {0, 1, 8 << 15, (8 << 15) + 5, list.count}) {
    SCOPED_TRACE(testing::Message() << count << " items");
    Listing reference;
    for (const int threads : {1, 3, 8}) {
      omp_set_num_threads(threads);
      BallFaceBins* bins =
          ballFaceBinsBuild(count, nullptr, &list, mins.data(), maxs.data(), lo, hi, 0.6);
      omp_set_num_threads(saved);
      if (count == 0) {
        EXPECT_EQ(bins, nullptr);
        continue;
      }
      ASSERT_NE(bins, nullptr) << threads << " threads";
      const std::size_t binCount = static_cast<std::size_t>(bins->rows) * bins->cols;
      Listing listing{{bins->start, bins->start + binCount + 1},
                      {bins->items, bins->items + bins->start[binCount]},
                      {bins->apart, bins->apart + bins->apartCount}};
      ballFaceBinsFree(bins);
      EXPECT_EQ(listing.start.front(), 0);
      EXPECT_TRUE(std::is_sorted(listing.start.begin(), listing.start.end()));
      EXPECT_EQ(listing.items.size() + listing.apart.size(), static_cast<std::size_t>(count));
      EXPECT_TRUE(std::is_sorted(listing.apart.begin(), listing.apart.end()));
      for (std::size_t b = 0; b < binCount; ++b) {
        ASSERT_TRUE(std::is_sorted(listing.items.begin() + listing.start[b],
                                   listing.items.begin() + listing.start[b + 1]))
            << "bin " << b << ", " << threads << " threads";
      }
      if (threads == 1) {
        reference = std::move(listing);
      } else {
        EXPECT_TRUE(listing == reference) << threads << " threads";
      }
    }
  }
}

// A facet of two triangles has two face cases, no radius gives a moved box,
// and nothing at all gives no bins.
TEST(BallFaceBins, ModelsTheBinsCannotServeGetNone) {
  Facet facets[2] = {{0, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {1, 1, 0}}},
                     {0, {{0, 0, 0}, {1, 1, 0}, {0, 1, 0}, {-1, 1, 0}}}};
  const Vec3d mins[2] = {{0, 0, 0}, {-1, 0, 0}};
  const Vec3d maxs[2] = {{1, 1, 0}, {1, 1, 0}};
  BallFaceBins* one = ballFaceBinsBuild(1, facets, nullptr, mins, maxs, mins[1], maxs[0], 1.0);
  EXPECT_NE(one, nullptr);
  ballFaceBinsFree(one);
  EXPECT_EQ(ballFaceBinsBuild(2, facets, nullptr, mins, maxs, mins[1], maxs[0], 1.0), nullptr);
  EXPECT_EQ(ballFaceBinsBuild(1, facets, nullptr, mins, maxs, mins[1], maxs[0], 0.0), nullptr);
  EXPECT_EQ(ballFaceBinsBuild(1, facets, nullptr, mins, maxs, mins[1], maxs[0], NAN), nullptr);
  EXPECT_EQ(ballFaceBinsBuild(0, facets, nullptr, mins, maxs, mins[1], maxs[0], 1.0), nullptr);
}

}  // namespace
