// The face bins of a ball: at any point, the items they give must hold every
// item whose face case the contact test finds there (checked against that
// test over all items), up to the index asked, ascending; and models they
// cannot serve get none.
#include "model/mesh/ball_face_bins.h"

#include <gtest/gtest.h>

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
