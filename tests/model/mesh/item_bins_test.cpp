#include "model/mesh/item_bins.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "model/mesh/facet_test_model.h"

namespace {

struct BinsRow {
  const char* name;
  double width, height;  // of the area the boxes lie in
  double largeEvery;     // every so many items a box much larger than a bin (0: none)
  bool nanTops;
};

class ItemBinsTable : public ::testing::TestWithParam<BinsRow> {};

// Every item lies in exactly one place: a bin whose square holds its box's
// centre (the bins ascending) with its half extent and max z within the
// bin's bounds and its plan box beside it, or, when its box is not finite
// or large against a bin, the list apart.
TEST_P(ItemBinsTable, EveryItemOnceInTheBinOfItsCentre) {
  const BinsRow& row = GetParam();
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> x(0, row.width), y(0, row.height), size(0, 0.4);
  const int n = 5000;
  std::vector<Vec3d> lo(n), hi(n);
  for (int i = 0; i < n; ++i) {
    const bool large = row.largeEvery > 0 && i % static_cast<int>(row.largeEvery) == 0;
    const double w = large ? 30.0 : size(rng);
    lo[i] = {x(rng), y(rng), 0};
    hi[i] = {lo[i].x + w, lo[i].y + size(rng), row.nanTops && i % 7 == 0 ? NAN : 1.0};
  }
  ItemBins* bins = itemBinsBuild(n, lo.data(), hi.data());
  ASSERT_NE(bins, nullptr);
  std::vector<int> seen(n, 0);
  const double slack = 1e-9 * (row.width + row.height + 1);
  for (int r = 0; r < bins->rows; ++r) {
    for (int c = 0; c < bins->cols; ++c) {
      const int b = r * bins->cols + c;
      for (int k = bins->start[b]; k < bins->start[b + 1]; ++k) {
        const int i = bins->items[k];
        ++seen[i];
        if (k > bins->start[b]) {
          EXPECT_LT(bins->items[k - 1], i);
        }
        const double cx = 0.5 * (lo[i].x + hi[i].x), cy = 0.5 * (lo[i].y + hi[i].y);
        EXPECT_GE(cx, bins->x0 + c * bins->size - slack);
        EXPECT_LE(cx, bins->x0 + (c + 1) * bins->size + slack);
        EXPECT_GE(cy, bins->y0 + r * bins->size - slack);
        EXPECT_LE(cy, bins->y0 + (r + 1) * bins->size + slack);
        EXPECT_LE(0.5 * std::max(hi[i].x - lo[i].x, hi[i].y - lo[i].y), bins->bounds[b].half);
        EXPECT_LE(bins->bounds[b].half, bins->maxHalf);
        EXPECT_LE(hi[i].z, bins->bounds[b].top);
        // The box rounded outward to the nearest floats: it holds the
        // item's box, and one float inward each bound lies inside it.
        const float* box = bins->boxes + kItemBinBoxValues * static_cast<std::size_t>(k);
        EXPECT_LE(box[0], lo[i].x);
        EXPECT_LE(box[1], lo[i].y);
        EXPECT_GE(box[2], hi[i].x);
        EXPECT_GE(box[3], hi[i].y);
        EXPECT_GT(itemBinFloatInward(box[0], true), lo[i].x);
        EXPECT_GT(itemBinFloatInward(box[1], true), lo[i].y);
        EXPECT_LT(itemBinFloatInward(box[2], false), hi[i].x);
        EXPECT_LT(itemBinFloatInward(box[3], false), hi[i].y);
      }
    }
  }
  for (int k = 0; k < bins->apartCount; ++k) {
    const int i = bins->apart[k];
    ++seen[i];
    EXPECT_TRUE(hi[i].z != hi[i].z || hi[i].x - lo[i].x > 2 * bins->size);
  }
  for (int i = 0; i < n; ++i) EXPECT_EQ(seen[i], 1) << i;
  itemBinsFree(bins);
}

INSTANTIATE_TEST_SUITE_P(Table, ItemBinsTable,
                         ::testing::Values(BinsRow{"Square", 50, 50, 0, false},
                                           BinsRow{"Strip", 200, 0, 0, false},
                                           BinsRow{"LargeBoxesApart", 50, 50, 50, false},
                                           BinsRow{"NanTopsApart", 50, 50, 0, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Many items are binned by a team, each thread the bins of its own rows: the
// bins, their bounds and their lists are those one thread makes.
TEST(ItemBinsTest, SameBinsForAnyTeam) {
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> x(0, 100), y(0, 60), size(0, 0.3), z(-5, 5);
  const int n = 300000;
  std::vector<Vec3d> lo(n), hi(n);
  for (int i = 0; i < n; ++i) {
    lo[i] = {x(rng), y(rng), z(rng)};
    const bool apart = i % 997 == 0;
    hi[i] = {lo[i].x + (apart ? 40.0 : size(rng)), lo[i].y + size(rng),
             i % 1009 == 0 ? NAN : lo[i].z + size(rng)};
  }
  const int saved = omp_get_max_threads();
  omp_set_num_threads(1);
  ItemBins* one = itemBinsBuild(n, lo.data(), hi.data());
  omp_set_num_threads(8);
  ItemBins* team = itemBinsBuild(n, lo.data(), hi.data());
  omp_set_num_threads(saved);
  ASSERT_NE(one, nullptr);
  ASSERT_NE(team, nullptr);
  ASSERT_EQ(one->rows, team->rows);
  ASSERT_EQ(one->cols, team->cols);
  EXPECT_EQ(one->x0, team->x0);
  EXPECT_EQ(one->y0, team->y0);
  EXPECT_EQ(one->size, team->size);
  EXPECT_EQ(one->maxHalf, team->maxHalf);
  const auto bins = static_cast<std::size_t>(one->rows) * one->cols;
  EXPECT_TRUE(std::equal(one->start, one->start + bins + 1, team->start));
  EXPECT_TRUE(std::equal(one->bounds, one->bounds + bins, team->bounds,
                         [](const ItemBinBounds& a, const ItemBinBounds& b) {
                           return a.half == b.half && a.top == b.top;
                         }));
  const int32_t binned = one->start[bins];
  EXPECT_TRUE(std::equal(one->items, one->items + binned, team->items));
  EXPECT_TRUE(std::equal(one->boxes, one->boxes + kItemBinBoxValues * binned, team->boxes));
  ASSERT_EQ(one->apartCount, team->apartCount);
  EXPECT_GT(one->apartCount, 0);
  EXPECT_TRUE(std::equal(one->apart, one->apart + one->apartCount, team->apart));
  itemBinsFree(one);
  itemBinsFree(team);
}

// The four bounds of a box moved inward at once are bit for bit those moved
// one by one, the mins up and the maxes down: for zeros of both signs, the
// least and largest floats, infinities and ordinary values of both signs,
// each bound in every lane.
TEST(ItemBinsTest, BoxMovedInwardAsEachBound) {
  std::vector<float> values = {0.0f,
                               -0.0f,
                               std::bit_cast<float>(1u),
                               -std::bit_cast<float>(1u),
                               std::numeric_limits<float>::min(),
                               -std::numeric_limits<float>::min(),
                               std::numeric_limits<float>::max(),
                               -std::numeric_limits<float>::max(),
                               HUGE_VALF,
                               -HUGE_VALF,
                               1.0f,
                               -1.0f,
                               123.456f,
                               -7.5f};
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> any(-1000.0f, 1000.0f);
  for (int i = 0; i < 200; ++i) values.push_back(any(rng));
  const std::size_t n = values.size();
  for (std::size_t first = 0; first < n; ++first) {
    const float box[4] = {values[first], values[(first + 3) % n], values[(first + 7) % n],
                          values[(first + 11) % n]};
    float inner[4];
    itemBinBoxInward(box, inner);
    for (int k = 0; k < 4; ++k) {
      const float expected = itemBinFloatInward(box[k], k < 2);
      EXPECT_EQ(std::bit_cast<uint32_t>(inner[k]), std::bit_cast<uint32_t>(expected))
          << "bound " << k << " of " << box[k];
    }
  }
}

double waveField(double x, double y) { return 2.0 * std::sin(x / 3.0) * std::cos(y / 4.0); }
double rampField(double x, double y) { return 0.8 * x - 0.3 * y; }
double cliffField(double x, double y) { return -12.0 * x + 0.1 * y; }

// Every vertex of a block's items lies on or below the block's roof, worked
// out as a query works it out, and the lowest roof that does: one vertex
// touches it up to the top's rounding to a float.  Over a smooth field the
// roof follows the slope (no vertex lies far below it); with upright facets
// among the items, or slopes steeper than a roof takes, it still lies above
// them.  A team makes the roofs one thread makes.
TEST(ItemBinsTest, BlockRoofsLieOverTheirItems) {
  struct Row {
    const char* name;
    double (*surface)(double, double);
    int uprightEvery;
    double farthest;  // the most a vertex of a block may lie below its roof
  };
  for (const Row& row :
       {Row{"wave", waveField, 0, 0.05}, Row{"ramp", rampField, 0, 1e-3},
        Row{"upright", waveField, 37, HUGE_VAL}, Row{"cliff", cliffField, 0, HUGE_VAL}}) {
    SCOPED_TRACE(row.name);
    model_test::FacetTestModel model(
        model_test::heightFieldFacets(row.surface, 20.0, 0.1, row.uprightEvery));
    const ModelRec& m = model.rec;
    const int n = m.facetCount;
    const ItemVertices vertices{m.facets, nullptr};
    const int saved = omp_get_max_threads();
    omp_set_num_threads(1);
    ItemBins* bins = itemBinsBuild(n, m.minCorners, m.maxCorners, &vertices);
    omp_set_num_threads(8);
    ItemBins* team = itemBinsBuild(n, m.minCorners, m.maxCorners, &vertices);
    omp_set_num_threads(saved);
    ASSERT_NE(bins, nullptr);
    ASSERT_NE(team, nullptr);
    ASSERT_NE(bins->blockRoofs, nullptr);
    const auto blocks = static_cast<std::size_t>(bins->blockRows) * bins->blockCols;
    EXPECT_TRUE(std::equal(bins->blockRoofs, bins->blockRoofs + blocks, team->blockRoofs,
                           [](const ItemBinRoof& a, const ItemBinRoof& b) {
                             return a.gx == b.gx && a.gy == b.gy && a.top == b.top;
                           }));
    // Per block the least and largest gap of a vertex below the roof.
    std::vector<double> least(blocks, HUGE_VAL), most(blocks, -HUGE_VAL);
    for (int r = 0; r < bins->rows; ++r) {
      for (int c = 0; c < bins->cols; ++c) {
        const int b = r * bins->cols + c;
        const int br = r / kItemBinBlock, bc = c / kItemBinBlock;
        const std::size_t block = static_cast<std::size_t>(br) * bins->blockCols + bc;
        const ItemBinRoof& roof = bins->blockRoofs[block];
        if (bins->start[b] == bins->start[b + 1]) continue;
        ASSERT_NE(roof.gx, kItemBinNoRoof);
        const double gx = roof.gx / kItemBinRoofSlopeUnit, gy = roof.gy / kItemBinRoofSlopeUnit;
        const double cx = itemBinBlockCentre(bins->x0, bins->size, bc);
        const double cy = itemBinBlockCentre(bins->y0, bins->size, br);
        for (int k = bins->start[b]; k < bins->start[b + 1]; ++k) {
          for (const Vec3d& v : m.facets.full[bins->items[k]].v) {
            const double gap = roof.top - (v.z - gx * (v.x - cx) - gy * (v.y - cy));
            least[block] = std::min(least[block], gap);
            most[block] = std::max(most[block], gap);
          }
        }
      }
    }
    int roofed = 0;
    for (std::size_t k = 0; k < blocks; ++k) {
      if (least[k] == HUGE_VAL) continue;
      ++roofed;
      EXPECT_GE(least[k], 0.0) << "block " << k;
      // A float's rounding at the top's size: a few parts in ten million.
      EXPECT_LE(least[k], 2e-7 * (1.0 + std::fabs(bins->blockRoofs[k].top))) << "block " << k;
      EXPECT_LE(most[k], row.farthest) << "block " << k;
    }
    EXPECT_GT(roofed, 1000);
    itemBinsFree(bins);
    itemBinsFree(team);
  }
}

TEST(ItemBinsTest, NoItemsNoBins) {
  EXPECT_EQ(itemBinsBuild(0, nullptr, nullptr), nullptr);
  itemBinsFree(nullptr);
}

}  // namespace
