#include "model/mesh/model_grid.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "model/contact/contact_settings.h"
#include "model/mesh/diagonal_extents.h"
#include "model/mesh/facet_test_model.h"

namespace {

// What a near-item query must answer, from a plain walk of the cell: its
// items whose plan boxes meet the square of half side R about (x, y), in
// cell order, and how many of those come within R in plan with a top that
// is a number.
struct PlainNear {
  std::vector<int32_t> inBox;
  int reached = 0;
};

PlainNear plainNearItems(const GridCell* cell, const std::vector<Vec3d>& mins,
                         const std::vector<Vec3d>& maxs, double x, double y, double R) {
  PlainNear near;
  for (int k = 0; k < cell->count; ++k) {
    const int i = cell->items[k];
    const Vec3d& mn = mins[i];
    const Vec3d& mx = maxs[i];
    if (x - R > mx.x || y - R > mx.y || mn.x > x + R || mn.y > y + R) continue;
    near.inBox.push_back(i);
    const double dx = std::max({mn.x - x, x - mx.x, 0.0});
    const double dy = std::max({mn.y - y, y - mx.y, 0.0});
    if (dx * dx + dy * dy <= R * R && mx.z == mx.z) ++near.reached;
  }
  return near;
}

using model_test::FacetTestModel;
using model_test::toolShape;

Facet tri(Vec3d a, Vec3d b, Vec3d c) { return Facet{0, {a, b, c, c}}; }

// A horizontal triangle whose xy box is (x0, y0)..(x1, y1).
Facet flatTri(double x0, double y0, double x1, double y1, double z = 0) {
  return tri({x0, y0, z}, {x1, y0, z}, {x1, y1, z});
}

// side x side flat triangles of width w over 100 x 100, row by row, each at a
// height from rng between 0 and 10.
std::vector<Facet> flatField(std::mt19937& rng, int side, double w) {
  std::uniform_real_distribution<double> z(0, 10);
  std::vector<Facet> facets;
  for (int j = 0; j < side; ++j) {
    for (int i = 0; i < side; ++i) {
      const double x = 100.0 * i / side, y = 100.0 * j / side;
      facets.push_back(flatTri(x, y, x + w, y + w, z(rng)));
    }
  }
  return facets;
}

// Whether item i's box grown by margin holds (x, y).
bool grownBoxHolds(const ModelRec& m, int i, double margin, double x, double y) {
  const Vec3d& lo = m.minCorners[i];
  const Vec3d& hi = m.maxCorners[i];
  return x >= lo.x - margin && x <= hi.x + margin && y >= lo.y - margin && y <= hi.y + margin;
}

struct DimsRow {
  const char* name;
  double dx, dy;
  int rows, cols;
};

class ModelGridDims : public ::testing::TestWithParam<DimsRow> {};

TEST_P(ModelGridDims, FourHundredCellRule) {
  const DimsRow& row = GetParam();
  FacetTestModel m({flatTri(0, 0, row.dx, row.dy)});
  ASSERT_EQ(modelBuildGrids(&m.rec), 1);
  ASSERT_NE(m.rec.grid, nullptr);
  EXPECT_EQ(m.rec.grid->rows, row.rows);
  EXPECT_EQ(m.rec.grid->cols, row.cols);
  // Every cell of the grid holds the one item (its box covers the grid).
  for (double x : {-5.0, 0.0, row.dx / 2, row.dx, row.dx + 5}) {
    for (double y : {-5.0, 0.0, row.dy / 2, row.dy, row.dy + 5}) {
      const GridCell* cell = modelGridCellAt(m.rec.grid, x, y);
      ASSERT_NE(cell, nullptr);
      EXPECT_EQ(cell->count, 1);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Table, ModelGridDims,
                         ::testing::Values(DimsRow{"Square", 10, 10, 21, 22},
                                           DimsRow{"WideAndShallow", 1000, 1, 1, 501},
                                           DimsRow{"NoDepth", 100, 0, 2, 203},
                                           DimsRow{"NoWidth", 0, 100, 201, 2},
                                           DimsRow{"Point", 0, 0, 21, 22}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ModelGridTest, WallWithoutDepthFindsItsItems) {
  // A vertical wall along x: the box has no y extent, so cells have no height.
  FacetTestModel m({tri({0, 5, 0}, {10, 5, 0}, {10, 5, 3}), tri({0, 5, 0}, {10, 5, 3}, {0, 5, 3})});
  ASSERT_EQ(modelBuildGrids(&m.rec), 1);
  EXPECT_EQ(m.rec.grid->cellHeight, 0);
  EXPECT_EQ(modelGridCellAt(m.rec.grid, 5, 5)->count, 2);
  EXPECT_EQ(modelGridCellAt(m.rec.grid, 5, 1e300)->count, 2);
  EXPECT_EQ(modelGridCellAt(m.rec.grid, std::nan(""), std::nan(""))->count, 2);
}

TEST(ModelGridTest, OutsideItemsAndPointsClampToBorder) {
  ModelGrid* g = modelGridNew(4, 5, 2);
  ASSERT_NE(g, nullptr);
  const Vec3d boxMin{0, 0, 0};
  const Vec3d boxMax{10, 8, 0};
  // Item 0 lies wholly left of the grid; item 1 inside the top right cell.
  const Vec3d lo[2] = {{-30, 3, 0}, {9, 7, 0}};
  const Vec3d hi[2] = {{-20, 3.5, 0}, {9.5, 7.5, 0}};
  ASSERT_EQ(modelGridFill(g, 2, &boxMin, &boxMax, lo, hi, 0.1), 1);
  EXPECT_EQ(g->cells[1][0].count, 1);
  EXPECT_EQ(g->cells[1][0].items[0], 0);
  EXPECT_EQ(g->cells[1][1].count, 0);
  EXPECT_EQ(modelGridCellAt(g, -1e9, 1e9), &g->cells[3][0]);
  EXPECT_EQ(modelGridCellAt(g, 1e9, -1e9), &g->cells[0][4]);
  EXPECT_EQ(modelGridCellAt(g, 9.2, 7.2)->items[0], 1);
  EXPECT_EQ(modelGridCellAt(nullptr, 0, 0), nullptr);
  EXPECT_EQ(modelGridNew(0, 3, 1), nullptr);
  modelGridFree(g);
  modelGridFree(nullptr);
}

// The engines read a null list as "walk every surface": an empty cell must
// come back as an empty list that is not null, only a missing grid as null.
TEST(ModelGridTest, CellItemsOfAnEmptyCellAreNeverTheWalkAllList) {
  ModelGrid* g = modelGridNew(2, 2, 0);
  ASSERT_NE(g, nullptr);
  const int* items = nullptr;
  int count = -1;
  modelGridCellItems(g, 0.0, 0.0, &items, &count);
  EXPECT_NE(items, nullptr);
  EXPECT_EQ(count, 0);
  const Vec3d boxMin{0, 0, 0};
  const Vec3d boxMax{2, 2, 0};
  const Vec3d lo{1.5, 1.5, 0};
  const Vec3d hi{1.8, 1.8, 0};
  ASSERT_EQ(modelGridFill(g, 1, &boxMin, &boxMax, &lo, &hi, 0.0), 1);
  modelGridCellItems(g, 1.7, 1.7, &items, &count);
  ASSERT_EQ(count, 1);
  EXPECT_EQ(items[0], 0);
  modelGridCellItems(nullptr, 1.7, 1.7, &items, &count);
  EXPECT_EQ(items, nullptr);
  EXPECT_EQ(count, 0);
  modelGridFree(g);
}

TEST(ModelGridTest, CellsGrowBeyondTheirFirstCapacity) {
  std::vector<Facet> many;
  for (int i = 0; i < 300; ++i) many.push_back(flatTri(0, 0, 1, 1, i));
  FacetTestModel m(many);
  ASSERT_EQ(modelBuildGrids(&m.rec), 1);
  const GridCell* cell = modelGridCellAt(m.rec.grid, 0.5, 0.5);
  ASSERT_EQ(cell->count, 300);
  for (int i = 1; i < cell->count; ++i) ASSERT_LT(cell->items[i - 1], cell->items[i]);
}

// A grid of many items is built by several threads, in ranges of items or
// in bands of rows; every cell must list the same items in the same
// ascending order as one thread lists them, whatever the team.  The shapes:
// grids of few cells for their items and of many, with more than 256 rows
// or columns among them, and one of fewer rows than threads.  The items are
// enough for a team of 8 at a share of 8,192 items a thread (a build's own
// share would want four times as many).
TEST(ModelGridTest, GridsOfManyItemsAreTheSameForAnyTeam) {
  std::mt19937 rng(77);
  std::uniform_real_distribution<double> pos(0, 100), size(0, 6);
  const int n = 70000;
  constexpr long long kItemsPerThread = 1 << 13;
  std::vector<Vec3d> lo(n), hi(n);
  for (int i = 0; i < n; ++i) {
    lo[i] = {pos(rng), pos(rng), 0};
    hi[i] = {lo[i].x + size(rng), lo[i].y + size(rng), 1};
  }
  const Vec3d boxMin{0, 0, 0}, boxMax{106, 106, 1};
  const int saved = omp_get_max_threads();
  const struct {
    int rows, cols;
  } shapes[] = {{37, 53}, {3, 5}, {256, 256}, {257, 31}, {31, 257}, {5, 2000}};
  for (const auto& shape : shapes) {
    SCOPED_TRACE(testing::Message() << shape.rows << " x " << shape.cols);
    std::vector<std::vector<int32_t>> reference;
    // 8 threads on 5 rows: as many bands as rows, one row each.
    for (const int threads : {1, 3, 8, 64}) {
      omp_set_num_threads(threads);
      ModelGrid* g = modelGridBuild(shape.rows, shape.cols, n, &boxMin, &boxMax, lo.data(),
                                    hi.data(), 0.7, kItemsPerThread);
      ASSERT_NE(g, nullptr);
      std::vector<std::vector<int32_t>> cells;
      for (int r = 0; r < g->rows; ++r) {
        for (int c = 0; c < g->cols; ++c) {
          const GridCell& cell = g->cells[r][c];
          cells.emplace_back(cell.items, cell.items + cell.count);
          ASSERT_TRUE(std::is_sorted(cells.back().begin(), cells.back().end()));
        }
      }
      modelGridFree(g);
      if (reference.empty()) reference = cells;
      EXPECT_EQ(cells, reference) << threads << " threads";
    }
  }
  omp_set_num_threads(saved);
}

// Random boxes: for every grid (the 400-cell rule, fine cells, very fine
// cells) the items of a point's cell whose grown box holds the point are
// exactly those of a brute-force test, in ascending (top-z) order.
TEST(ModelGridTest, AnyGridGivesTheSameCandidatesInOrder) {
  std::mt19937 rng(1234);
  std::uniform_real_distribution<double> pos(0, 100);
  std::uniform_real_distribution<double> size(0, 8);
  std::vector<Facet> facets;
  for (int i = 0; i < 400; ++i) {
    const double x = pos(rng), y = pos(rng);
    facets.push_back(flatTri(x, y, x + size(rng), y + size(rng), pos(rng)));
  }
  FacetTestModel m(facets, 3.0);
  const double margin = modelGridToolMargin(m.rec.tool);
  std::vector<std::pair<double, double>> probes;
  for (int k = 0; k < 500; ++k) probes.emplace_back(pos(rng) * 1.2 - 10, pos(rng) * 1.2 - 10);
  for (const double cellSize : {0.0, 6.0, 0.7}) {
    ASSERT_EQ(modelBuildGridsSized(&m.rec, cellSize), 1);
    const ModelGrid* g = m.rec.grid;
    for (const auto& [x, y] : probes) {
      std::vector<int> brute;
      for (int i = 0; i < m.rec.facetCount; ++i) {
        const Vec3d& lo = m.rec.minCorners[i];
        const Vec3d& hi = m.rec.maxCorners[i];
        if (x >= lo.x - margin && x <= hi.x + margin && y >= lo.y - margin && y <= hi.y + margin) {
          brute.push_back(i);
        }
      }
      std::vector<int> fromCell;
      const GridCell* cell = modelGridCellAt(g, x, y);
      for (int j = 0; j < cell->count; ++j) {
        const int i = cell->items[j];
        if (j > 0) {
          ASSERT_LT(cell->items[j - 1], i);
        }
        const Vec3d& lo = m.rec.minCorners[i];
        const Vec3d& hi = m.rec.maxCorners[i];
        if (x >= lo.x - margin && x <= hi.x + margin && y >= lo.y - margin && y <= hi.y + margin) {
          fromCell.push_back(i);
        }
      }
      ASSERT_EQ(fromCell, brute) << "cell size " << cellSize << " at " << x << "," << y;
    }
  }
}

// Items of one size on a square lattice over a square box.
struct Lattice {
  std::vector<Vec3d> lo, hi;
};

Lattice lattice(int side, double extent, double itemSize) {
  Lattice l;
  for (int j = 0; j < side; ++j) {
    for (int i = 0; i < side; ++i) {
      const double x = extent * i / side, y = extent * j / side;
      l.lo.push_back({x, y, 0});
      l.hi.push_back({x + itemSize, y + itemSize, 1});
    }
  }
  return l;
}

struct DensityRow {
  const char* name;
  int side;         // items per side of the lattice
  double itemSize;  // NaN: items without extent
  double extent;    // of the box in x (y is the lattice's own)
  double margin;
  bool finer;
};

class ModelGridDensity : public ::testing::TestWithParam<DensityRow> {};

// Where the items crowd, the cells get finer than the 400-cell rule's: a
// cell lists fewer items than the rule's, and every item takes no more than
// about the budget of entries.  Elsewhere, and on degenerate input, the
// rule stays, as it does where the budget allows no finer cells (a wide
// tool).
TEST_P(ModelGridDensity, CrowdedItemsGetFinerCellsWithinTheirBudget) {
  const DensityRow& row = GetParam();
  const double size = 100.0;
  const Lattice l = lattice(row.side, size, row.itemSize);
  const int n = static_cast<int>(l.lo.size());
  int rows = 0, cols = 0, ruleRows = 0, ruleCols = 0;
  modelGridDimsForCells(row.extent, size, kModelGridCells, &ruleRows, &ruleCols);
  EXPECT_EQ(modelGridDimsForDensity(row.extent, size, n, l.lo.data(), l.hi.data(), row.margin,
                                    &rows, &cols),
            row.finer);
  if (!row.finer) {
    EXPECT_EQ(rows, ruleRows);
    EXPECT_EQ(cols, ruleCols);
    return;
  }
  EXPECT_GT(rows * cols, ruleRows * ruleCols);
  const Vec3d boxMin{0, 0, 0}, boxMax{size, size, 1};
  const auto entries = [&](int r, int c) {
    ModelGrid* g = modelGridBuild(r, c, n, &boxMin, &boxMax, l.lo.data(), l.hi.data(), row.margin);
    EXPECT_NE(g, nullptr);
    long total = 0;
    for (int i = 0; g != nullptr && i < r; ++i) {
      for (int k = 0; k < c; ++k) total += g->cells[i][k].count;
    }
    modelGridFree(g);
    return static_cast<double>(total);
  };
  const double fine = entries(rows, cols);
  EXPECT_LE(fine / n, 1.2 * kModelGridEntriesPerItem);
  EXPECT_LT(fine / (rows * cols), entries(ruleRows, ruleCols) / (ruleRows * ruleCols));
}

INSTANTIATE_TEST_SUITE_P(Table, ModelGridDensity,
                         ::testing::Values(DensityRow{"Sparse", 40, 0.5, 100, 3, false},
                                           DensityRow{"Crowded", 280, 0.2, 100, 3, true},
                                           DensityRow{"CrowdedUnderAWideTool", 280, 0.2, 100, 12,
                                                      false},
                                           DensityRow{"NoArea", 280, 0.2, 0, 3, false},
                                           DensityRow{"NegativeMargin", 280, 0.2, 100, -3, false},
                                           DensityRow{"NoFiniteExtent", 280, NAN, 100, 3, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A dense model built by the 400-cell rule gets the finer cells, in one
// block, and its cells hold exactly the items whose grown box holds a point
// of the cell, in ascending order.
TEST(ModelGridTest, DenseModelsListTheSameCandidatesInFinerCells) {
  std::mt19937 rng(99);
  const std::vector<Facet> facets = flatField(rng, 300, 0.25);
  FacetTestModel m(facets, 3.0);
  ASSERT_EQ(modelBuildGrids(&m.rec), 1);
  const ModelGrid* g = m.rec.grid;
  ASSERT_NE(g, nullptr);
  ASSERT_NE(g->pool, nullptr);
  int ruleRows = 0, ruleCols = 0;
  modelGridDimsForCells(m.rec.boxMax.x - m.rec.boxMin.x, m.rec.boxMax.y - m.rec.boxMin.y,
                        kModelGridCells, &ruleRows, &ruleCols);
  EXPECT_GT(g->rows * g->cols, ruleRows * ruleCols);
  const double margin = modelGridToolMargin(m.rec.tool);
  std::uniform_real_distribution<double> pos(-5, 105);
  for (int k = 0; k < 60; ++k) {
    const double x = pos(rng), y = pos(rng);
    std::vector<int> brute;
    for (int i = 0; i < m.rec.facetCount; ++i) {
      if (grownBoxHolds(m.rec, i, margin, x, y)) brute.push_back(i);
    }
    std::vector<int> fromCell;
    const GridCell* cell = modelGridCellAt(g, x, y);
    ASSERT_TRUE(std::is_sorted(cell->items, cell->items + cell->count));
    for (int j = 0; j < cell->count; ++j) {
      if (grownBoxHolds(m.rec, cell->items[j], margin, x, y)) fromCell.push_back(cell->items[j]);
    }
    ASSERT_EQ(fromCell, brute) << "at " << x << "," << y;
  }
}

struct DenseToolRow {
  const char* name;
  ToolShape tool;
  bool diagonal;   // 45-degree extents built for the facets
  bool ruleCells;  // the model's grid keeps the cells of the 400-cell rule
};

class DenseModelGrid : public ::testing::TestWithParam<DenseToolRow> {};

// On a mesh dense enough that the rule's cells get bins, the drops of a
// plain tool gather from the bins and the model's grid keeps the rule's
// cells (finer ones would only cost entries); a tapered tool or facets with
// 45-degree extents walk the cells and get the finer ones.  Either grid
// lists every item whose grown box holds a point of its cell.
TEST_P(DenseModelGrid, FinerCellsOnlyWhereTheDropsWalkThem) {
  const DenseToolRow& row = GetParam();
  std::mt19937 rng(7);
  const std::vector<Facet> facets = flatField(rng, 633, 0.1);
  FacetTestModel m(facets, 3.0);
  m.tool = row.tool;
  if (row.diagonal) {
    ASSERT_EQ(modelBuildDiagonalExtents(m.rec.facets.full, m.rec.facetCount), 1);
  }
  const int built = modelBuildGrids(&m.rec);
  if (row.diagonal) modelFreeDiagonalExtents();
  ASSERT_EQ(built, 1);
  const ModelGrid* g = m.rec.grid;
  ASSERT_NE(g, nullptr);
  int ruleRows = 0, ruleCols = 0;
  modelGridDimsForCells(m.rec.boxMax.x - m.rec.boxMin.x, m.rec.boxMax.y - m.rec.boxMin.y,
                        kModelGridCells, &ruleRows, &ruleCols);
  if (row.ruleCells) {
    EXPECT_EQ(g->rows, ruleRows);
    EXPECT_EQ(g->cols, ruleCols);
    EXPECT_NE(g->bins, nullptr);
  } else {
    EXPECT_GT(g->rows * g->cols, ruleRows * ruleCols);
  }
  const double margin = modelGridToolMargin(m.rec.tool);
  std::uniform_real_distribution<double> pos(-5, 105);
  for (int k = 0; k < 10; ++k) {
    const double x = pos(rng), y = pos(rng);
    const GridCell* cell = modelGridCellAt(g, x, y);
    std::vector<char> listed(facets.size(), 0);
    for (int j = 0; j < cell->count; ++j) listed[static_cast<std::size_t>(cell->items[j])] = 1;
    for (int i = 0; i < m.rec.facetCount; ++i) {
      if (grownBoxHolds(m.rec, i, margin, x, y)) {
        ASSERT_TRUE(listed[static_cast<std::size_t>(i)]) << i << " at " << x << "," << y;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, DenseModelGrid,
    ::testing::Values(
        DenseToolRow{"Ball", toolShape(kToolBall, 3, 3, 0, 0), false, true},
        DenseToolRow{"Torus", toolShape(kToolTorus, 3, 1, 0, 0), false, true},
        DenseToolRow{"TaperedBall", toolShape(kToolBall, 3, 3, 4, 30, 1, 1), false, false},
        DenseToolRow{"BallWithDiagonalExtents", toolShape(kToolBall, 3, 3, 0, 0), true, false}),
    [](const auto& info) { return std::string(info.param.name); });

// n boxes scattered over [0, 40]^2 with bottoms in [-zHalf, zHalf] and 0.1
// high: most small, every third a point (its distance is its centre's), a
// few large in x or in y, and every 501st with a top that is not a number.
void scatteredBoxes(int n, double zHalf, std::mt19937* rng, std::vector<Vec3d>* lo,
                    std::vector<Vec3d>* hi) {
  std::uniform_real_distribution<double> pos(0, 40), small(0, 0.3), large(2, 12), z(-zHalf, zHalf);
  lo->resize(static_cast<std::size_t>(n));
  hi->resize(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    const double w = i % 97 == 0 ? large(*rng) : (i % 3 == 0 ? 0.0 : small(*rng));
    const double h = i % 89 == 0 ? large(*rng) : (i % 3 == 0 ? 0.0 : small(*rng));
    Vec3d& a = (*lo)[static_cast<std::size_t>(i)];
    Vec3d& b = (*hi)[static_cast<std::size_t>(i)];
    a = {pos(*rng), pos(*rng), z(*rng)};
    b = {a.x + w, a.y + h, a.z + 0.1};
    if (i % 501 == 0) b.z = NAN;
  }
}

// The reach count of a cell by the grid's bins is the count over the cell's
// list, item by item, for small, large and degenerate boxes, at points
// inside and outside the grid and on the edges of bins, and stops past its
// limit, also when that lies just below the count.
TEST(ModelGridTest, CellReachByTheBinsCountsTheCellsItemsInReach) {
  std::mt19937 rng(2024);
  const int n = 30000;
  std::vector<Vec3d> lo, hi;
  scatteredBoxes(n, 1.0, &rng, &lo, &hi);
  const double margin = 3.0;
  const Vec3d boxMin{0, 0, -1}, boxMax{52, 52, 2};
  ModelGrid* g = modelGridBuild(7, 9, n, &boxMin, &boxMax, lo.data(), hi.data(), margin);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(modelGridCellReach(g, lo.data(), hi.data(), 5, 5, 3.0, 100), -1);
  g->bins = itemBinsBuild(n, lo.data(), hi.data());
  ASSERT_NE(g->bins, nullptr);
  EXPECT_GT(g->bins->apartCount, 0);
  const auto brute = [&](double x, double y, double R) {
    const GridCell* cell = modelGridCellAt(g, x, y);
    int count = 0;
    for (int k = 0; k < cell->count; ++k) {
      const Vec3d& mn = lo[cell->items[k]];
      const Vec3d& mx = hi[cell->items[k]];
      if (x - R > mx.x || y - R > mx.y || mn.x > x + R || mn.y > y + R) continue;
      const double dx = std::max({mn.x - x, x - mx.x, 0.0});
      const double dy = std::max({mn.y - y, y - mx.y, 0.0});
      if (dx * dx + dy * dy <= R * R && mx.z == mx.z) ++count;
    }
    return count;
  };
  std::uniform_real_distribution<double> anywhere(-8, 60);
  std::vector<std::pair<double, double>> points;
  for (int k = 0; k < 300; ++k) points.emplace_back(anywhere(rng), anywhere(rng));
  for (int k = 0; k < 40; ++k) {
    points.emplace_back(g->bins->x0 + k * g->bins->size, g->bins->y0 + (k % 7) * g->bins->size);
  }
  for (const auto& [x, y] : points) {
    for (const double R : {3.0, 1.2, 0.0}) {
      const int expected = brute(x, y, R);
      EXPECT_EQ(modelGridCellReach(g, lo.data(), hi.data(), x, y, R, n), expected)
          << x << "," << y << " R " << R;
      // Limits below, at and above the count: past its limit the count may
      // stop anywhere above it, never at or below.
      for (const int limit : {20, expected - 1, expected, expected + 1}) {
        if (limit < 0) continue;
        const int limited = modelGridCellReach(g, lo.data(), hi.data(), x, y, R, limit);
        if (expected > limit) {
          EXPECT_GT(limited, limit) << x << "," << y << " R " << R << " limit " << limit;
        } else {
          EXPECT_EQ(limited, expected) << x << "," << y << " R " << R << " limit " << limit;
        }
      }
    }
  }
  // A radius beyond the margin: the cell need not hold every item in reach.
  EXPECT_EQ(modelGridCellReach(g, lo.data(), hi.data(), 5, 5, 3.5, 100), -1);
  modelGridFree(g);
}

// The items near a point, gathered from the bins, are exactly the items of
// the point's cell that pass the engines' box test, in the cell's order, and
// the reach they count is the cell's.  With a floor, every item left out has
// a bound (max z plus the tool's lift at its plan distance) below it.
TEST(ModelGridTest, NearItemsFromTheBinsAreTheCellsItemsInTheBoxTest) {
  std::mt19937 rng(77);
  const int n = 30000;
  std::vector<Vec3d> lo, hi;
  scatteredBoxes(n, 2.0, &rng, &lo, &hi);
  // Stored by descending top z, as the models store their items.
  std::vector<int> byTop(n);
  for (int i = 0; i < n; ++i) byTop[i] = i;
  std::stable_sort(byTop.begin(), byTop.end(), [&](int a, int b) {
    const double za = hi[a].z == hi[a].z ? hi[a].z : HUGE_VAL;
    const double zb = hi[b].z == hi[b].z ? hi[b].z : HUGE_VAL;
    return za > zb;
  });
  std::vector<Vec3d> mins(n), maxs(n);
  for (int i = 0; i < n; ++i) {
    mins[i] = lo[byTop[i]];
    maxs[i] = hi[byTop[i]];
  }
  const double margin = 3.0;
  const Vec3d boxMin{0, 0, -2}, boxMax{52, 52, 3};
  ModelGrid* g = modelGridBuild(7, 9, n, &boxMin, &boxMax, mins.data(), maxs.data(), margin);
  ASSERT_NE(g, nullptr);
  std::vector<uint64_t> marks;
  std::vector<int32_t> items;
  int reach = -1;
  EXPECT_FALSE(modelGridNearItems(g, mins.data(), maxs.data(), 5, 5, 3.0, nullptr, -HUGE_VAL, -1,
                                  &marks, &items, &reach));
  g->bins = itemBinsBuild(n, mins.data(), maxs.data());
  ASSERT_NE(g->bins, nullptr);
  ASSERT_GT(g->bins->apartCount, 0);
  // Refused: a point that is not finite, a radius beyond the margin or below 0.
  for (const auto& [x, R] : {std::pair{NAN, 3.0}, {HUGE_VAL, 3.0}, {5.0, 3.5}, {5.0, -1.0}}) {
    EXPECT_FALSE(modelGridNearItems(g, mins.data(), maxs.data(), x, 5, R, nullptr, -HUGE_VAL, -1,
                                    &marks, &items, &reach));
  }
  EXPECT_EQ(reach, -1);
  const auto lift = [](const ToolShape& t, double d2) {
    if (t.type == kToolBall) return std::sqrt(t.radius * t.radius - d2);
    if (t.type == kToolFlat) return 0.0;
    const double f = std::sqrt(d2) - (t.radius - t.cornerRadius);
    return f < 0.0 ? t.cornerRadius : std::sqrt(t.cornerRadius * t.cornerRadius - f * f);
  };
  std::uniform_real_distribution<double> anywhere(-8, 60), floors(-1, 5);
  std::vector<std::pair<double, double>> points;
  for (int k = 0; k < 200; ++k) points.emplace_back(anywhere(rng), anywhere(rng));
  for (int k = 0; k < 30; ++k) {
    points.emplace_back(g->bins->x0 + k * g->bins->size, g->bins->y0 + (k % 7) * g->bins->size);
  }
  const ToolShape tools[] = {toolShape(kToolBall, 3.0, 3.0), toolShape(kToolTorus, 3.0, 1.0),
                             toolShape(kToolFlat, 3.0, 0.0)};
  for (const auto& [x, y] : points) {
    for (const double R : {3.0, 1.2, 0.0}) {
      SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y) + " R " + std::to_string(R));
      const GridCell* cell = modelGridCellAt(g, x, y);
      const auto [inBox, reached] = plainNearItems(cell, mins, maxs, x, y, R);
      ASSERT_TRUE(modelGridNearItems(g, mins.data(), maxs.data(), x, y, R, nullptr, -HUGE_VAL, -1,
                                     &marks, &items, &reach));
      EXPECT_EQ(items, inBox);
      EXPECT_EQ(reach, reached);
      if (R != 3.0) continue;
      for (const ToolShape& tool : tools) {
        const double floor = floors(rng);
        ASSERT_TRUE(modelGridNearItems(g, mins.data(), maxs.data(), x, y, R, &tool, floor, -1,
                                       &marks, &items, &reach));
        EXPECT_EQ(reach, reached);
        EXPECT_TRUE(std::is_sorted(items.begin(), items.end()));
        EXPECT_TRUE(std::includes(inBox.begin(), inBox.end(), items.begin(), items.end()));
        for (const int i : inBox) {
          if (std::binary_search(items.begin(), items.end(), i)) continue;
          const double dx = std::max({mins[i].x - x, x - maxs[i].x, 0.0});
          const double dy = std::max({mins[i].y - y, y - maxs[i].y, 0.0});
          const double d2 = dx * dx + dy * dy;
          if (d2 > R * R) continue;
          EXPECT_LT(maxs[i].z + lift(tool, d2), floor) << "item " << i << " type " << tool.type;
        }
      }
    }
  }
  // The scratch is left clear: a point far from every item lists none.
  ASSERT_TRUE(modelGridNearItems(g, mins.data(), maxs.data(), 200, 200, 3.0, nullptr, -HUGE_VAL, -1,
                                 &marks, &items, &reach));
  EXPECT_TRUE(items.empty());
  EXPECT_EQ(reach, 0);
  EXPECT_TRUE(std::all_of(marks.begin(), marks.end(), [](uint64_t w) { return w == 0; }));
  modelGridFree(g);
}

// The bins keep their items' plan boxes as floats rounded outward.  Where a
// box's side or nearest corner lies nearer the reach of the point than a
// float's step (about 4e-6 here), the items and the count still follow the
// exact boxes: both sides of the radius, in bins about the circle and in
// the run of bins within it, among a field of small boxes.
TEST(ModelGridTest, NearItemsFollowTheExactBoxesWithinAFloatsStep) {
  const double R = 3.0;
  for (const auto& [x, y] : {std::pair{50.0 + 1.0 / 3.0, 40.0 + 1.0 / 7.0},
                             std::pair{-20.0 - 2.0 / 3.0, 60.0 + 5.0 / 9.0}}) {
    SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
    std::vector<Vec3d> mins, maxs;
    const auto add = [&](double x0, double y0, double x1, double y1) {
      mins.push_back({x0, y0, 0.0});
      maxs.push_back({x1, y1, 1.0});
    };
    for (int r = -40; r <= 40; ++r) {
      for (int c = -40; c <= 40; ++c) {
        add(x + 0.1 * c + 0.013, y + 0.1 * r + 0.029, x + 0.1 * c + 0.06, y + 0.1 * r + 0.07);
      }
    }
    const double w = 0.05;
    for (const double d : {-2e-7, -1e-9, 0.0, 1e-9, 2e-7}) {
      add(x + R + d, y - w, x + R + d + w, y + w);
      add(x - R - d - w, y - w, x - R - d, y + w);
      add(x - w, y + R + d, x + w, y + R + d + w);
      add(x - w, y - R - d - w, x + w, y - R - d);
      const double c = (R + d) / std::sqrt(2.0);
      add(x + c, y + c, x + c + w, y + c + w);
      add(x - c - w, y - c - w, x - c, y - c);
    }
    const int n = static_cast<int>(mins.size());
    const Vec3d boxMin{x - 5, y - 5, 0}, boxMax{x + 5, y + 5, 1};
    ModelGrid* g = modelGridBuild(3, 3, n, &boxMin, &boxMax, mins.data(), maxs.data(), R);
    ASSERT_NE(g, nullptr);
    g->bins = itemBinsBuild(n, mins.data(), maxs.data());
    ASSERT_NE(g->bins, nullptr);
    const GridCell* cell = modelGridCellAt(g, x, y);
    const auto [inBox, reached] = plainNearItems(cell, mins, maxs, x, y, R);
    std::vector<uint64_t> marks;
    std::vector<int32_t> items;
    int reach = -1;
    ASSERT_TRUE(modelGridNearItems(g, mins.data(), maxs.data(), x, y, R, nullptr, -HUGE_VAL, -1,
                                   &marks, &items, &reach));
    EXPECT_EQ(items, inBox);
    EXPECT_EQ(reach, reached);
    modelGridFree(g);
  }
}

TEST(ModelGridTest, SizedGridIsFinerAndBounded) {
  FacetTestModel m({flatTri(0, 0, 100, 50)});
  ASSERT_EQ(modelBuildGridsSized(&m.rec, 10), 1);
  // One item allows kModelGridCells cells: 11 x 6 fit.
  EXPECT_EQ(m.rec.grid->cols, 11);
  EXPECT_EQ(m.rec.grid->rows, 6);
  ASSERT_EQ(modelBuildGridsSized(&m.rec, 0.001), 1);
  EXPECT_LE(m.rec.grid->rows * m.rec.grid->cols, kModelGridCells);
  EXPECT_EQ(modelGridFill(m.rec.grid, 0, &m.rec.boxMin, &m.rec.boxMax, nullptr, nullptr, 0), -1);
}

struct MarginRow {
  const char* name;
  ToolShape tool;
  double margin;
};

class ModelGridMargin : public ::testing::TestWithParam<MarginRow> {};

TEST_P(ModelGridMargin, RadiusConeAndShank) {
  EXPECT_NEAR(modelGridToolMargin(&GetParam().tool), GetParam().margin, 1e-7);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ModelGridMargin,
    ::testing::Values(MarginRow{"Radius", toolShape(kToolBall, 5, 5, 4, 30, 0, 10), 5},
                      MarginRow{"HalfShankWins", toolShape(kToolFlat, 2, 0, 12, 30, 0, 0), 6},
                      // Cone from the tip sphere up to the tool length.
                      MarginRow{"TaperedBall", toolShape(kToolBall, 5, 5, 4, 30, 1, 10),
                                10.3669425},
                      MarginRow{"TaperedFlat", toolShape(kToolFlat, 2, 0, 0, 10, 1, 45), 12}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ModelGridTest, GroupsGetTheirOwnToolMargin) {
  FacetTestModel m({flatTri(0, 0, 10, 10)});
  SurfaceGroup* g = surfaceGroupNew(&m.rec, 0.0, 0, kModelKindFacets, 0, 1);
  ASSERT_NE(g, nullptr);
  g->facets.full[0] = flatTri(50, 0, 60, 10);
  g->facetCount = 1;
  modelFacetCorners(g->facets.full, 1, g->minCorners, g->maxCorners);
  g->boxMin = g->minCorners[0];
  g->boxMax = g->maxCorners[0];
  g->tool.radius = 4;
  modelAppendGroup(&m.rec, g);
  SurfaceGroup* empty = surfaceGroupNew(&m.rec, 0.0, 0, kModelKindFacets, 0, 1);
  modelAppendGroup(&m.rec, empty);
  ASSERT_EQ(modelBuildGrids(&m.rec), 1);
  ASSERT_NE(g->grid, nullptr);
  EXPECT_EQ(empty->grid, nullptr);
  EXPECT_EQ(modelGridCellAt(g->grid, 46.5, 5)->count, 1);  // within the group tool's 4
  // The grid of a group built while loading aims at 30 cells.
  ASSERT_EQ(surfaceGroupBuildLoadGrid(g), 1);
  EXPECT_EQ(g->grid->rows, 6);
  EXPECT_EQ(g->grid->cols, 7);
}

// The grids leave the process-wide cone at the model's tool, also when a
// tapered group was built after it.
TEST(ModelGridTest, ConeEndsAtTheModelTool) {
  FacetTestModel m({flatTri(0, 0, 10, 10)}, 5);
  m.tool.taperOn = 1;
  m.tool.taperAngle = 10;
  m.tool.length = 30;
  SurfaceGroup* g = surfaceGroupNew(&m.rec, 0.0, 0, kModelKindFacets, 0, 1);
  g->facets.full[0] = flatTri(0, 0, 10, 10);
  g->facetCount = 1;
  modelFacetCorners(g->facets.full, 1, g->minCorners, g->maxCorners);
  g->boxMin = g->minCorners[0];
  g->boxMax = g->maxCorners[0];
  g->tool.taperAngle = 20;
  modelAppendGroup(&m.rec, g);
  ASSERT_EQ(modelBuildGrids(&m.rec), 1);
  EXPECT_NEAR(toolShapeGetCone()->growth, 5.3669425, 1e-7);
  EXPECT_EQ(toolShapeGetCone()->taperAngle, 10);
  contactSettingsReset();
}

}  // namespace

// How many of the listed items have a box within radius of (x, y) in plan.
template <class Index>
int itemsWithin(const ModelRec& model, const Index* items, int count, double x, double y,
                double radius) {
  int reached = 0;
  for (int j = 0; j < count; ++j) {
    const Vec3d& lo = model.minCorners[items[j]];
    const Vec3d& hi = model.maxCorners[items[j]];
    const double dx = std::max({lo.x - x, x - hi.x, 0.0});
    const double dy = std::max({lo.y - y, y - hi.y, 0.0});
    if (dx * dx + dy * dy <= radius * radius) ++reached;
  }
  return reached;
}

// The key order of a sized grid: per cell the same items, keys descending (a
// flat tool's items in reach in their own order, which the sorted items make
// descending too), and each key at least the height bound of its item from
// any point of the cell (else a walk that stops on the keys would miss a
// surface); the reach counts of the cell bound the items within the radius
// of every point of it.  Only the tool it was made for, and only points
// inside the grid's box, get them; a frustum gets none.
TEST(ModelGridTest, KeyOrderBoundsEveryItemFromEveryPointOfItsCell) {
  struct ToolRow {
    const char* name;
    int16_t type;
    double radius, corner;
    bool ordered;
  };
  const ToolRow rows[] = {{"ball", kToolBall, 3.0, 3.0, true},
                          {"torus", kToolTorus, 3.0, 1.0, true},
                          {"flat", kToolFlat, 3.0, 0.0, true},
                          {"frustum", kToolConeFrustum, 3.0, 0.0, false}};
  std::mt19937 rng(4321);
  std::uniform_real_distribution<double> pos(0, 50);
  std::uniform_real_distribution<double> size(0, 4);
  std::vector<Facet> facets;
  for (int i = 0; i < 300; ++i) {
    const double x = pos(rng), y = pos(rng);
    facets.push_back(flatTri(x, y, x + size(rng), y + size(rng), pos(rng) * 0.1));
  }
  for (const ToolRow& row : rows) {
    SCOPED_TRACE(row.name);
    FacetTestModel m(facets, row.radius);
    m.tool.type = row.type;
    m.tool.cornerRadius = row.corner;
    ASSERT_EQ(modelBuildGridsSized(&m.rec, 1.0), 1);
    const ModelGrid* g = m.rec.grid;
    const float* keys = nullptr;
    int count = -1;
    EXPECT_EQ(
        modelGridOrderAt(g, m.rec.boxMin.x - 1.0, m.rec.boxMin.y + 1.0, &m.tool, &keys, &count),
        nullptr);
    ToolShape other = m.tool;
    other.radius = 2.0;
    EXPECT_EQ(modelGridOrderAt(g, 20.0, 20.0, &other, &keys, &count), nullptr);
    int sure = -1, maybe = -1;
    EXPECT_FALSE(modelGridOrderReach(g, 20.0, 20.0, &other, &sure, &maybe));
    long sureSeen = 0;
    for (int k = 0; k < 300; ++k) {
      const double x = m.rec.boxMin.x + (m.rec.boxMax.x - m.rec.boxMin.x) * pos(rng) / 50.0;
      const double y = m.rec.boxMin.y + (m.rec.boxMax.y - m.rec.boxMin.y) * pos(rng) / 50.0;
      const int32_t* order = modelGridOrderAt(g, x, y, &m.tool, &keys, &count);
      if (!row.ordered) {
        ASSERT_EQ(order, nullptr);
        continue;
      }
      ASSERT_NE(order, nullptr) << x << "," << y;
      const GridCell* cell = modelGridCellAt(g, x, y);
      ASSERT_EQ(count, cell->count);
      std::vector<int> a(order, order + count), b(cell->items, cell->items + cell->count);
      std::sort(a.begin(), a.end());
      ASSERT_EQ(a, b);
      // The reach counts bound the items within the radius of the point.
      int sure = -1, maybe = -1;
      ASSERT_TRUE(modelGridOrderReach(g, x, y, &m.tool, &sure, &maybe));
      const int reached = itemsWithin(m.rec, order, count, x, y, row.radius);
      ASSERT_LE(sure, reached);
      ASSERT_GE(maybe, reached);
      sureSeen += sure;
      for (int j = 0; j < count; ++j) {
        if (j > 0) {
          ASSERT_GE(keys[j - 1], keys[j]);
          // A flat tool's items in reach keep their order.
          if (row.type == kToolFlat && keys[j] != -HUGE_VALF) {
            ASSERT_LT(order[j - 1], order[j]);
          }
        }
        const Vec3d& lo = m.rec.minCorners[order[j]];
        const Vec3d& hi = m.rec.maxCorners[order[j]];
        const double dx = std::max({lo.x - x, x - hi.x, 0.0});
        const double dy = std::max({lo.y - y, y - hi.y, 0.0});
        const double d = std::sqrt(dx * dx + dy * dy);
        if (d > row.radius) continue;
        double lift = std::sqrt(row.radius * row.radius - d * d);
        if (row.type == kToolFlat) lift = 0.0;
        if (row.type == kToolTorus) {
          const double f = d - (row.radius - row.corner);
          lift = f <= 0.0 ? row.corner : std::sqrt(row.corner * row.corner - f * f);
        }
        ASSERT_GE(static_cast<double>(keys[j]), hi.z + lift) << "item " << order[j];
      }
    }
    if (row.ordered) {
      EXPECT_GT(sureSeen, 0);
    }
  }
}

// The planes of a sized grid: per item the first vertex and the cross
// product of the first triangle's edges with its horizontal and whole
// lengths; no bound (nz 0) for a wall or a sliver, and none made from the
// planes (nz NaN) for a facet of two triangles.
TEST(ModelGridTest, PlanesOfTheItems) {
  struct Row {
    const char* name;
    Facet facet;
    double nz;  // expected nz; NaN: not a number
  };
  const Row rows[] = {
      {"tilted", tri({0, 0, 0}, {2, 0, 1}, {0, 1, 0}), 2.0},
      {"wall", tri({0, 0, 0}, {1, 0, 0}, {0, 0, 1}), 0.0},
      {"sliver", tri({0, 0, 0}, {1, 0, 0}, {2, 1e-7, 0}), 0.0},
      {"quad", Facet{0, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}}, NAN},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    FacetTestModel m({row.facet}, 3.0);
    ASSERT_EQ(modelBuildGridsSized(&m.rec, 1.0), 1);
    ASSERT_NE(m.rec.grid->planes, nullptr);
    const SurfacePlane& p = m.rec.grid->planes[0];
    if (std::isnan(row.nz)) {
      EXPECT_TRUE(std::isnan(p.nz));
      continue;
    }
    EXPECT_EQ(p.nz, row.nz);
    EXPECT_EQ(p.ax, row.facet.v[0].x);
    EXPECT_EQ(p.az, row.facet.v[0].z);
    if (row.nz != 0.0) {
      // (2, 0, 1) x (0, 1, 0) = (-1, 0, 2).
      EXPECT_EQ(p.nx, -1.0);
      EXPECT_EQ(p.ny, 0.0);
      EXPECT_EQ(p.hxy, 1.0);
      EXPECT_EQ(p.len, std::sqrt(5.0));
    }
  }
  // The grid of the 400-cell rule has none.
  FacetTestModel plain({rows[0].facet}, 3.0);
  ASSERT_EQ(modelBuildGrids(&plain.rec), 1);
  EXPECT_EQ(plain.rec.grid->planes, nullptr);
}

// The marks of a flat tool's order.  Level triangles of good shape are
// marked level-clear only where the drop's level box test passes at every
// point of the cell, so triangles placed a hair beyond a cell's edge stay
// unmarked in that cell; the same-top mark follows the max z of the slot
// before.  Other tools, and grids without planes, get no marks.
TEST(ModelGridTest, LevelSlotMarksHoldAtEveryPointOfTheirCell) {
  std::mt19937 rng(77);
  std::uniform_real_distribution<double> pos(1, 49);
  std::uniform_real_distribution<double> size(0.2, 2);
  std::uniform_int_distribution<int> level(0, 3);
  std::vector<Facet> facets{flatTri(0, 0, 0.5, 0.5, 1), flatTri(49.5, 49.5, 50, 50, 1)};
  for (int i = 0; i < 400; ++i) {
    const double x = pos(rng), y = pos(rng), z = 0.25 * level(rng);
    if (i % 10 == 0) {
      facets.push_back(tri({x, y, z}, {x + 1, y, z}, {x + 2, y + 1e-6, z}));  // a sliver
    } else if (i % 10 == 1) {
      facets.push_back(tri({x, y, z}, {x + 1, y, z + 0.5}, {x, y + 1, z}));  // not level
    } else {
      facets.push_back(flatTri(x, y, x + size(rng), y + size(rng), z));
    }
  }
  // Triangles a hair beyond a cell's edge: their places come from a first
  // grid over the same box and count, which the second one repeats.
  const int hairs = 200;
  for (int i = 0; i < hairs; ++i) facets.push_back(flatTri(0, 0, 0.5, 0.5, 0));
  double minX, minY, width, height;
  {
    FacetTestModel first(facets, 3.0);
    first.tool.type = kToolFlat;
    ASSERT_EQ(modelBuildGridsSized(&first.rec, 1.0), 1);
    minX = first.rec.grid->minX;
    minY = first.rec.grid->minY;
    width = first.rec.grid->cellWidth;
    height = first.rec.grid->cellHeight;
  }
  std::uniform_int_distribution<int> line(5, 40);
  for (int i = 0; i < hairs; ++i) {
    const double hair = i % 2 == 0 ? 1e-9 : 1e-6;
    const double x = minX + line(rng) * width + hair;
    const double y = minY + line(rng) * height + hair;
    Facet& f = facets[facets.size() - hairs + static_cast<std::size_t>(i)];
    f = i % 4 < 2 ? flatTri(x, y, x + 0.7, y + 0.6, 0.5)
                  : flatTri(x - 0.7, y - 0.6, x - 2 * hair, y - 2 * hair, 0.5);
  }
  FacetTestModel m(facets, 3.0);
  m.tool.type = kToolFlat;
  ASSERT_EQ(modelBuildGridsSized(&m.rec, 1.0), 1);
  const ModelGrid* g = m.rec.grid;
  ASSERT_EQ(g->minX, minX);
  ASSERT_EQ(g->cellWidth, width);
  ASSERT_NE(g->orderSlotMarks, nullptr);
  long clear = 0, levelUnmarked = 0;
  std::uniform_real_distribution<double> unit(0, 1);
  for (int r = 0; r < g->rows; ++r) {
    for (int c = 0; c < g->cols; ++c) {
      const GridCell& cell = g->cells[r][c];
      const std::ptrdiff_t offset = cell.items - g->pool;
      const int32_t* order = g->orderItems + offset;
      const uint8_t* marks = g->orderSlotMarks + offset;
      const double x0 = g->minX + c * g->cellWidth, x1 = g->minX + (c + 1) * g->cellWidth;
      const double y0 = g->minY + r * g->cellHeight, y1 = g->minY + (r + 1) * g->cellHeight;
      std::vector<Vec2d> points{{x0, y0}, {x1, y0}, {x0, y1}, {x1, y1}};
      for (int k = 0; k < 4; ++k) {
        points.push_back({x0 + (x1 - x0) * unit(rng), y0 + (y1 - y0) * unit(rng)});
      }
      for (int k = 0; k < cell.count; ++k) {
        const int32_t i = order[k];
        const Vec3d& lo = m.rec.minCorners[i];
        const Vec3d& hi = m.rec.maxCorners[i];
        const bool sameTop = k > 0 && m.rec.maxCorners[order[k - 1]].z == hi.z;
        ASSERT_EQ((marks[k] & kGridSlotSameTop) != 0, sameTop) << "cell " << r << "," << c;
        if ((marks[k] & kGridSlotLevelClear) == 0) {
          levelUnmarked += g->levelShapes[i];
          continue;
        }
        ++clear;
        ASSERT_EQ(g->levelShapes[i], 1);
        ASSERT_EQ(lo.z, hi.z);
        for (const Vec2d& q : points) {
          ASSERT_TRUE(levelBoxCleared(lo, hi, q.x, q.y))
              << "item " << i << " at " << q.x << "," << q.y;
        }
      }
    }
  }
  EXPECT_GT(clear, 1000);
  EXPECT_GT(levelUnmarked, 100);
  // No marks for a ball's order, nor without planes.
  FacetTestModel ball(facets, 3.0);
  ASSERT_EQ(modelBuildGridsSized(&ball.rec, 1.0), 1);
  EXPECT_EQ(ball.rec.grid->orderSlotMarks, nullptr);
  EXPECT_EQ(modelGridLevelSlots(ball.rec.grid, ball.rec.minCorners, ball.rec.maxCorners), 0);
  FacetTestModel plain(facets, 3.0);
  plain.tool.type = kToolFlat;
  ASSERT_EQ(modelBuildGrids(&plain.rec), 1);
  EXPECT_EQ(plain.rec.grid->orderSlotMarks, nullptr);
}

// Only a grid ordered for a flat tool, with planes, holds the flat tool's
// records, made for its radius; an order for another tool drops them.
TEST(ModelGridTest, FlatToolRecordsOnlyWithAFlatToolsOrder) {
  std::vector<Facet> facets;
  for (int i = 0; i < 40; ++i) {
    facets.push_back(flatTri(i * 0.5, i * 0.3, i * 0.5 + 1.0, i * 0.3 + 2.0, 0.1 * i));
  }
  FacetTestModel flat(facets, 2.5);
  flat.tool.type = kToolFlat;
  ASSERT_EQ(modelBuildGridsSized(&flat.rec, 1.0), 1);
  ModelGrid* g = flat.rec.grid;
  ASSERT_NE(g->flatTriangles, nullptr);
  for (int i = 0; i < flat.rec.facetCount; ++i) {
    FlatToolTriangle expected;
    flatToolTriangleOf(flat.rec.minCorners[i], flat.rec.maxCorners[i], flat.rec.facets.full[i].v,
                       g->trianglePlanes[i], g->planes[i].nz, 2.5, &expected);
    ASSERT_EQ(std::memcmp(&g->flatTriangles[i], &expected, sizeof expected), 0) << "item " << i;
  }
  ToolShape ball = flat.tool;
  ball.type = kToolBall;
  ASSERT_EQ(modelGridOrderForTool(g, flat.rec.minCorners, flat.rec.maxCorners, &ball), 1);
  EXPECT_EQ(g->flatTriangles, nullptr);
  EXPECT_EQ(modelGridFlatTriangles(g, flat.rec.facets, nullptr, flat.rec.facetCount,
                                   flat.rec.minCorners, flat.rec.maxCorners),
            0);
  EXPECT_EQ(g->flatTriangles, nullptr);
  FacetTestModel balls(facets, 2.5);
  ASSERT_EQ(modelBuildGridsSized(&balls.rec, 1.0), 1);
  EXPECT_EQ(balls.rec.grid->flatTriangles, nullptr);
  FacetTestModel plain(facets, 2.5);
  plain.tool.type = kToolFlat;
  ASSERT_EQ(modelBuildGrids(&plain.rec), 1);
  EXPECT_EQ(plain.rec.grid->flatTriangles, nullptr);
}

// A mesh so fine that the items within the radius of a point number about
// kModelGridReachSplit: the cells whose reach counts straddle that number
// count per sub-cell, and those counts still bound the items reached from
// every point of the sub-cell, closer than the cell's own.
TEST(ModelGridTest, SubCellReachCountsBoundTheItemsReached) {
  std::vector<Facet> facets;
  const int n = 110;  // n x n squares of two triangles over 10 x 10
  const double s = 10.0 / n;
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) {
      const Vec3d a{i * s, j * s, 0.0}, b{(i + 1) * s, j * s, 0.0};
      const Vec3d c{(i + 1) * s, (j + 1) * s, 0.0}, d{i * s, (j + 1) * s, 0.0};
      facets.push_back(tri(a, b, c));
      facets.push_back(tri(a, c, d));
    }
  }
  FacetTestModel m(facets, 3.0);
  ASSERT_EQ(modelBuildGridsSized(&m.rec, 1.0), 1);
  const ModelGrid* g = m.rec.grid;
  ASSERT_NE(g->orderSubIndex, nullptr);
  std::mt19937 rng(99);
  std::uniform_real_distribution<double> pos(0.0, 10.0);
  int straddling = 0, settled = 0;
  for (int k = 0; k < 400; ++k) {
    const double x = pos(rng), y = pos(rng);
    const int* items = nullptr;
    int count = 0;
    modelGridCellItems(g, x, y, &items, &count);
    const int reached = itemsWithin(m.rec, items, count, x, y, 3.0);
    int sure = -1, maybe = -1;
    ASSERT_TRUE(modelGridOrderReach(g, x, y, &m.tool, &sure, &maybe));
    ASSERT_LE(sure, reached) << x << "," << y;
    ASSERT_GE(maybe, reached) << x << "," << y;
    const std::ptrdiff_t at = modelGridCellAt(g, x, y) - g->cells[0];
    const int32_t* cell = g->orderReach + 2 * at;
    if (g->orderSubIndex[at] < 0) continue;
    ++straddling;
    ASSERT_LE(cell[0], kModelGridReachSplit);
    ASSERT_GT(cell[1], kModelGridReachSplit);
    ASSERT_GE(sure, cell[0]);
    ASSERT_LE(maybe, cell[1]);
    if (sure > kModelGridReachSplit || maybe <= kModelGridReachSplit) ++settled;
  }
  EXPECT_GT(straddling, 0);
  EXPECT_GT(settled, straddling / 2);
}
