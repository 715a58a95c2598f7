// The items near a drop point gathered from a grid's bins, on the two
// shortcuts of the query: whole blocks of bins passed over by the floor,
// and a reach count settled by the bins' offsets against a limit; and the
// items up to an index.  The answers are compared with those of the same
// query without the shortcut, over a table of item fields.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "model/mesh/facet_test_model.h"
#include "model/mesh/model_grid.h"

namespace {

using model_test::toolShape;

// Plan boxes (with a top) of the items of a field, stored as a model stores
// them: by descending top, a top that is not a number first.
struct ItemField {
  std::vector<Vec3d> mins, maxs;
  // The height of the field about a point, to put floors near it.
  double (*surface)(double x, double y);
};

void sortByTop(ItemField* f) {
  std::vector<int> order(f->mins.size());
  std::iota(order.begin(), order.end(), 0);
  const auto top = [&](int i) { return f->maxs[i].z == f->maxs[i].z ? f->maxs[i].z : HUGE_VAL; };
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return top(a) > top(b); });
  std::vector<Vec3d> mins, maxs;
  for (const int i : order) {
    mins.push_back(f->mins[i]);
    maxs.push_back(f->maxs[i]);
  }
  f->mins = std::move(mins);
  f->maxs = std::move(maxs);
}

double wave(double x, double y) { return 2.0 * std::sin(x / 3.0) * std::cos(y / 4.0); }
double ramp(double x, double y) { return 0.8 * x + 0.1 * y; }
double level(double, double) { return 0.0; }

// The boxes of the two triangles of every square of side step of a height
// field over 40 x 40.
ItemField fieldOf(double (*surface)(double, double), double step) {
  ItemField f;
  f.surface = surface;
  const int n = static_cast<int>(40.0 / step);
  for (int j = 0; j < n; ++j) {
    for (int i = 0; i < n; ++i) {
      const double x0 = i * step, y0 = j * step, x1 = x0 + step, y1 = y0 + step;
      const double z00 = surface(x0, y0), z10 = surface(x1, y0), z01 = surface(x0, y1),
                   z11 = surface(x1, y1);
      f.mins.push_back({x0, y0, std::min({z00, z10, z11})});
      f.maxs.push_back({x1, y1, std::max({z00, z10, z11})});
      f.mins.push_back({x0, y0, std::min({z00, z01, z11})});
      f.maxs.push_back({x1, y1, std::max({z00, z01, z11})});
    }
  }
  sortByTop(&f);
  return f;
}

// Small and degenerate boxes at random, some large ones (kept apart from
// the bins) and some without a top.
ItemField scattered() {
  ItemField f;
  f.surface = level;
  std::mt19937 rng(911);
  std::uniform_real_distribution<double> pos(0, 40), small(0, 0.3), large(2, 12), z(-1, 1);
  for (int i = 0; i < 30000; ++i) {
    const double w = i % 97 == 0 ? large(rng) : (i % 3 == 0 ? 0.0 : small(rng));
    const double h = i % 89 == 0 ? large(rng) : (i % 3 == 0 ? 0.0 : small(rng));
    const Vec3d a{pos(rng), pos(rng), z(rng)};
    f.mins.push_back(a);
    f.maxs.push_back({a.x + w, a.y + h, i % 501 == 0 ? NAN : a.z + 0.1});
  }
  sortByTop(&f);
  return f;
}

struct FieldCase {
  const char* name;
  ItemField (*make)();
};

// A grid of 5 x 5 cells over the field, with the bins of its items.
ModelGrid* binnedGrid(ItemField& f, double margin) {
  const int n = static_cast<int>(f.mins.size());
  const Vec3d boxMin{0, 0, -40}, boxMax{40, 40, 40};
  ModelGrid* g = modelGridBuild(5, 5, n, &boxMin, &boxMax, f.mins.data(), f.maxs.data(), margin);
  if (g != nullptr) g->bins = itemBinsBuild(n, f.mins.data(), f.maxs.data());
  return g;
}

// Each test's field, with its grid and bins at a margin of 3.
class NearItemsTest : public testing::TestWithParam<FieldCase> {
 protected:
  void SetUp() override {
    f = GetParam().make();
    g = binnedGrid(f, margin);
    ASSERT_TRUE(g != nullptr && g->bins != nullptr);
  }
  void TearDown() override { modelGridFree(g); }

  // The plain query about (x, y): every item whose plan box passes the box
  // test at radius, ascending (empty where the query fails).
  std::vector<int32_t> plainNear(double x, double y, double radius,
                                 std::vector<uint64_t>* marks) const {
    std::vector<int32_t> items;
    int reach = 0;
    EXPECT_TRUE(modelGridNearItems(g, f.mins.data(), f.maxs.data(), x, y, radius, nullptr,
                                   -HUGE_VAL, -1, marks, &items, &reach));
    return items;
  }

  static constexpr double margin = 3.0;
  ItemField f;
  ModelGrid* g = nullptr;
};

// The query with its answers: the items and the reach.
struct Near {
  std::vector<int32_t> items;
  int reach = -1;
};

TEST_P(NearItemsTest, ShortcutsKeepTheAnswersOfThePlainQuery) {
  ItemBins* bins = g->bins;
  const std::vector<float> blockTop(
      bins->blockTop, bins->blockTop + static_cast<std::size_t>(bins->blockRows) * bins->blockCols);
  std::vector<uint64_t> marks;
  const auto query = [&](double x, double y, const ToolShape* tool, double floor, int limit) {
    Near near;
    EXPECT_TRUE(modelGridNearItems(g, f.mins.data(), f.maxs.data(), x, y, margin, tool, floor,
                                   limit, &marks, &near.items, &near.reach));
    return near;
  };
  // The same query with no block passed over: every block's top lifted
  // out of the floor's reach.
  const auto queryByBins = [&](double x, double y, const ToolShape* tool, double floor) {
    std::fill(bins->blockTop, bins->blockTop + blockTop.size(), HUGE_VALF);
    Near near = query(x, y, tool, floor, -1);
    std::copy(blockTop.begin(), blockTop.end(), bins->blockTop);
    return near;
  };
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> anywhere(-2, 42), above(-1.5, 1.5);
  std::vector<std::pair<double, double>> points;
  for (int k = 0; k < 60; ++k) points.emplace_back(anywhere(rng), anywhere(rng));
  for (int k = 0; k < 12; ++k) {
    points.emplace_back(bins->x0 + 8 * k * bins->size, bins->y0 + 8 * (k % 5) * bins->size);
  }
  const ToolShape tools[] = {toolShape(kToolBall, 3.0, 3.0), toolShape(kToolTorus, 3.0, 1.0),
                             toolShape(kToolFlat, 3.0, 0.0)};
  const auto lift = [](const ToolShape& t, double d2) {
    if (t.type == kToolBall) return std::sqrt(t.radius * t.radius - d2);
    if (t.type == kToolFlat) return 0.0;
    const double e = std::sqrt(d2) - (t.radius - t.cornerRadius);
    return e < 0.0 ? t.cornerRadius : std::sqrt(t.cornerRadius * t.cornerRadius - e * e);
  };
  int prunedQueries = 0;
  for (const auto& [x, y] : points) {
    const Near all = query(x, y, nullptr, -HUGE_VAL, -1);
    for (const ToolShape& tool : tools) {
      // Floors about the height a drop there reaches, where the floor
      // leaves out part of the items and whole blocks of them.
      const double base = f.surface(std::clamp(x, 0.0, 40.0), std::clamp(y, 0.0, 40.0));
      for (const double floor : {base + above(rng), base + tool.cornerRadius, base + 2.5}) {
        SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y) + " type " +
                     std::to_string(tool.type) + " floor " + std::to_string(floor));
        const Near plain = queryByBins(x, y, &tool, floor);
        const Near fast = query(x, y, &tool, floor, -1);
        EXPECT_EQ(fast.items, plain.items);
        EXPECT_EQ(fast.reach, all.reach);
        // Every item left out lies out of reach or below the floor.
        for (const int i : all.items) {
          if (std::binary_search(fast.items.begin(), fast.items.end(), i)) continue;
          const double dx = std::max({f.mins[i].x - x, x - f.maxs[i].x, 0.0});
          const double dy = std::max({f.mins[i].y - y, y - f.maxs[i].y, 0.0});
          const double d2 = dx * dx + dy * dy;
          if (d2 > margin * margin) continue;
          EXPECT_LT(f.maxs[i].z + lift(tool, d2), floor) << "item " << i;
        }
        prunedQueries += plain.items.size() < all.items.size() ? 1 : 0;
      }
    }
    // Limits about the count and far from it: the items stay the same and
    // the reach falls on the count's side of the limit.
    for (const int limit : {0, all.reach - 1, all.reach, all.reach + 1, 2 * all.reach + 50}) {
      if (limit < 0) continue;
      SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y) + " limit " + std::to_string(limit));
      const Near limited = query(x, y, nullptr, -HUGE_VAL, limit);
      EXPECT_EQ(limited.items, all.items);
      EXPECT_EQ(limited.reach > limit, all.reach > limit) << limited.reach << " " << all.reach;
      const Near ball = query(x, y, &tools[0], f.surface(x, y), limit);
      EXPECT_EQ(ball.reach > limit, all.reach > limit) << ball.reach << " " << all.reach;
    }
  }
  // The floors did leave items out (else the comparison shows nothing).
  EXPECT_GT(prunedQueries, 0);
  // The scratch is left clear.
  EXPECT_TRUE(std::all_of(marks.begin(), marks.end(), [](uint64_t w) { return w == 0; }));
}

// With a floor, a binned item is listed only where the tool at the floor
// may reach it from its bin's top at the distance of its box rounded to
// floats as the bins store it: a bin that the floor keeps often also holds
// items about the circle that the tool cannot lift that high, and a walk
// over the list would read their corners only to pass over them.  The list
// stays within those of the plain query.
TEST_P(NearItemsTest, AFloorListsOnlyItemsTheToolMayLiftToIt) {
  const ItemBins* bins = g->bins;
  // The top of the bin of each binned item (NaN for an item kept apart).
  std::vector<double> binTop(f.mins.size(), NAN);
  for (int b = 0; b < bins->rows * bins->cols; ++b) {
    for (int k = bins->start[b]; k < bins->start[b + 1]; ++k) {
      binTop[bins->items[k]] = bins->bounds[b].top;
    }
  }
  // A corner rounded outward to a float, as the bins store it.
  const auto outward = [](double v, bool up) {
    const float r = static_cast<float>(v);
    if (up) return static_cast<double>(r < v ? std::nextafter(r, HUGE_VALF) : r);
    return static_cast<double>(r > v ? std::nextafter(r, -HUGE_VALF) : r);
  };
  const ToolShape tools[] = {toolShape(kToolBall, 3.0, 3.0), toolShape(kToolTorus, 3.0, 1.0),
                             toolShape(kToolFlat, 3.0, 0.0)};
  const auto lift = [](const ToolShape& t, double d2) {
    if (t.type == kToolBall) return std::sqrt(std::max(0.0, t.radius * t.radius - d2));
    if (t.type == kToolFlat) return 0.0;
    const double e = std::sqrt(d2) - (t.radius - t.cornerRadius);
    return e < 0.0 ? t.cornerRadius
                   : std::sqrt(std::max(0.0, t.cornerRadius * t.cornerRadius - e * e));
  };
  std::vector<uint64_t> marks;
  std::mt19937 rng(23);
  std::uniform_real_distribution<double> anywhere(0, 40), above(-1.5, 1.5);
  int leftOut = 0;
  for (int k = 0; k < 40; ++k) {
    const double x = anywhere(rng), y = anywhere(rng);
    Near all;
    ASSERT_TRUE(modelGridNearItems(g, f.mins.data(), f.maxs.data(), x, y, margin, nullptr,
                                   -HUGE_VAL, -1, &marks, &all.items, &all.reach));
    for (const ToolShape& tool : tools) {
      const double base = f.surface(x, y);
      for (const double floor : {base + above(rng), base + tool.cornerRadius, base + 2.5}) {
        SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y) + " type " +
                     std::to_string(tool.type) + " floor " + std::to_string(floor));
        Near near;
        ASSERT_TRUE(modelGridNearItems(g, f.mins.data(), f.maxs.data(), x, y, margin, &tool, floor,
                                       -1, &marks, &near.items, &near.reach));
        EXPECT_TRUE(std::includes(all.items.begin(), all.items.end(), near.items.begin(),
                                  near.items.end()));
        leftOut += static_cast<int>(all.items.size() - near.items.size());
        for (const int i : near.items) {
          if (binTop[i] != binTop[i]) continue;  // kept apart: listed by its own box
          const double dx =
              std::max({outward(f.mins[i].x, false) - x, x - outward(f.maxs[i].x, true), 0.0});
          const double dy =
              std::max({outward(f.mins[i].y, false) - y, y - outward(f.maxs[i].y, true), 0.0});
          const double d2 = dx * dx + dy * dy;
          const double slack = 1e-8 * (1.0 + std::fabs(binTop[i]) + std::fabs(floor));
          EXPECT_LE(d2, tool.radius * tool.radius * (1.0 + 1e-8)) << "item " << i;
          EXPECT_GE(binTop[i] + lift(tool, d2) + slack, floor) << "item " << i;
        }
      }
    }
  }
  EXPECT_GT(leftOut, 0);
  EXPECT_TRUE(std::all_of(marks.begin(), marks.end(), [](uint64_t w) { return w == 0; }));
}

// The items up to an index: those of the plain query without a floor that
// lie at or below it, for indices at and between listed items, before the
// first and past the last; none for a negative index.  At the grid's margin,
// and at radii whose square holds a few bins, or none whole.
TEST_P(NearItemsTest, ItemsUpToAnIndexAreThoseOfThePlainQuery) {
  const int n = static_cast<int>(f.mins.size());
  std::vector<uint64_t> marks;
  std::mt19937 rng(17);
  std::uniform_real_distribution<double> anywhere(-2, 42);
  const double radii[] = {margin, 0.7, 0.05, 0.0};
  for (int k = 0; k < 160; ++k) {
    const double x = anywhere(rng), y = anywhere(rng);
    const double radius = radii[k % 4];
    const std::vector<int32_t> all = plainNear(x, y, radius, &marks);
    std::vector<int> lasts{0, n - 1, n + 1000};
    if (!all.empty()) {
      const std::size_t mid = all.size() / 2;
      lasts.insert(lasts.end(), {all.front(), all[mid], all[mid] - 1, all[mid] + 1, all.back()});
    }
    for (const int last : lasts) {
      if (last < 0) continue;  // refused, below
      SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y) + " radius " +
                   std::to_string(radius) + " last " + std::to_string(last));
      std::vector<int32_t> upTo;
      ASSERT_TRUE(modelGridNearItemsUpTo(g, f.mins.data(), f.maxs.data(), x, y, radius, last,
                                         &marks, &upTo));
      const std::vector<int32_t> expected(all.begin(),
                                          std::upper_bound(all.begin(), all.end(), last));
      EXPECT_EQ(upTo, expected);
    }
    std::vector<int32_t> untouched{7};
    EXPECT_FALSE(modelGridNearItemsUpTo(g, f.mins.data(), f.maxs.data(), x, y, radius, -1, &marks,
                                        &untouched));
    EXPECT_EQ(untouched, std::vector<int32_t>{7});
  }
  // The scratch is left clear.
  EXPECT_TRUE(std::all_of(marks.begin(), marks.end(), [](uint64_t w) { return w == 0; }));
}

// A flat tool's items above a floor: in ascending order, each once, and
// every item whose plan box lies within the radius with a max z not below
// the floor (or no number) among them; items far below the floor are left
// out.  At the grid's margin and at smaller radii, with floors about the
// field's height, none, and one above everything.
TEST_P(NearItemsTest, AFlatToolsFloorKeepsEveryItemThatReachesIt) {
  std::vector<uint64_t> marks;
  std::mt19937 rng(41);
  std::uniform_real_distribution<double> anywhere(-2, 42), about(-1.0, 0.3);
  const double radii[] = {margin, 0.7, 0.05, 0.0};
  int leftOut = 0;
  for (int k = 0; k < 120; ++k) {
    const double x = anywhere(rng), y = anywhere(rng);
    const double radius = radii[k % 4];
    // Every item within reach passes the plain query's box test.
    const std::vector<int32_t> nearby = plainNear(x, y, radius, &marks);
    for (const double floor : {f.surface(x, y) + about(rng), -HUGE_VAL, 1e6}) {
      SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y) + " radius " +
                   std::to_string(radius) + " floor " + std::to_string(floor));
      std::vector<int32_t> above;
      ASSERT_TRUE(modelGridNearItemsAbove(g, f.mins.data(), f.maxs.data(), x, y, radius, floor,
                                          &marks, &above));
      EXPECT_TRUE(std::adjacent_find(above.begin(), above.end(), std::greater_equal<int32_t>()) ==
                  above.end());
      for (const int i : nearby) {
        const Vec3d& mn = f.mins[i];
        const Vec3d& mx = f.maxs[i];
        const double dx = std::max({mn.x - x, x - mx.x, 0.0});
        const double dy = std::max({mn.y - y, y - mx.y, 0.0});
        const bool inReach = dx * dx + dy * dy <= radius * radius;
        const bool listed = std::binary_search(above.begin(), above.end(), i);
        if (inReach && !(mx.z < floor)) {
          EXPECT_TRUE(listed) << "item " << i;
        }
        leftOut += inReach && !listed;
      }
      for (const int i : above) {
        const double top = f.maxs[i].z;
        EXPECT_FALSE(top < floor - 1e-6 * (1.0 + std::fabs(floor))) << "item " << i;
      }
    }
  }
  EXPECT_GT(leftOut, 0);
  EXPECT_TRUE(std::all_of(marks.begin(), marks.end(), [](uint64_t w) { return w == 0; }));
  std::vector<int32_t> untouched{7};
  EXPECT_FALSE(modelGridNearItemsAbove(g, f.mins.data(), f.maxs.data(), 5.0, 5.0, margin + 0.1, 0.0,
                                       &marks, &untouched));
  EXPECT_FALSE(modelGridNearItemsAbove(g, f.mins.data(), f.maxs.data(), NAN, 5.0, 1.0, 0.0, &marks,
                                       &untouched));
  EXPECT_EQ(untouched, std::vector<int32_t>{7});
}

// The highest item wholly within the radius: its box lies within it, and
// its top is that of the highest item well inside (whose block of bins lies
// within the radius whole), up to a top's rounding to a float.  None for a
// radius within which no block fits, nor for a point off the field.
TEST_P(NearItemsTest, TheHighestItemWithinTopsThoseWellInside) {
  const ItemBins* bins = g->bins;
  const double wellInside =
      margin - std::numbers::sqrt2 * (kItemBinBlock * bins->size + bins->maxHalf) - 1e-6;
  const auto farthest = [&](int i, double x, double y) {
    const double dx = std::max(std::fabs(f.mins[i].x - x), std::fabs(f.maxs[i].x - x));
    const double dy = std::max(std::fabs(f.mins[i].y - y), std::fabs(f.maxs[i].y - y));
    return std::sqrt(dx * dx + dy * dy);
  };
  std::vector<uint64_t> marks;
  std::mt19937 rng(43);
  std::uniform_real_distribution<double> anywhere(0, 40);
  int found = 0;
  for (int k = 0; k < 60; ++k) {
    const double x = anywhere(rng), y = anywhere(rng);
    SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
    const int highest = modelGridHighestWithin(g, x, y, margin);
    // Every item within the radius passes the plain query's box test.
    const std::vector<int32_t> nearby = plainNear(x, y, margin, &marks);
    double best = -HUGE_VAL;
    for (const int i : nearby) {
      if (f.maxs[i].z == f.maxs[i].z && farthest(i, x, y) <= wellInside) {
        best = std::max(best, f.maxs[i].z);
      }
    }
    if (best > -HUGE_VAL) {
      ASSERT_GE(highest, 0);
    }
    if (highest < 0) continue;
    ++found;
    EXPECT_LE(farthest(highest, x, y), margin);
    EXPECT_GE(f.maxs[highest].z, best - 1e-6 * (1.0 + std::fabs(best)));
  }
  EXPECT_GT(found, 30);
  EXPECT_EQ(modelGridHighestWithin(g, 20.0, 20.0, bins->maxHalf), -1);
  EXPECT_EQ(modelGridHighestWithin(g, 200.0, 20.0, margin), -1);
  EXPECT_EQ(modelGridHighestWithin(g, 20.0, 20.0, margin + 0.1), -1);
}

// The height a ball of radius r above (x, y) reaches on a facet, from its
// vertices, edges and face at many points: at most the contact's.
double sampledBallContact(const Facet& t, double x, double y, double r) {
  constexpr int kSteps = 12;
  double best = -HUGE_VAL;
  for (int a = 0; a <= kSteps; ++a) {
    for (int b = 0; a + b <= kSteps; ++b) {
      const double u = static_cast<double>(a) / kSteps, v = static_cast<double>(b) / kSteps;
      const double w = 1.0 - u - v;
      const Vec3d p{w * t.v[0].x + u * t.v[1].x + v * t.v[2].x,
                    w * t.v[0].y + u * t.v[1].y + v * t.v[2].y,
                    w * t.v[0].z + u * t.v[1].z + v * t.v[2].z};
      const double d2 = (p.x - x) * (p.x - x) + (p.y - y) * (p.y - y);
      if (d2 <= r * r) best = std::max(best, p.z + std::sqrt(r * r - d2));
    }
  }
  return best;
}

double hills(double x, double y) { return 1.5 * std::sin(x / 2.0) * std::cos(y / 2.5) + 0.2 * x; }
double steep(double x, double y) { return 3.0 * x + 2.0 * std::sin(y / 1.5); }

// A ball that reaches more items than the limit is listed only the items
// that may rise above the floor, and the blocks of bins whose roof keeps it
// below the floor are passed over whole: every item on which the ball
// reaches the floor is still listed, the list lies within that of the query
// without roofs, and over a dense field it is much shorter.
// Over hills and over a steep field, where the ball touches far from its
// axis.
class NearItemsRoofTest : public testing::TestWithParam<double (*)(double, double)> {};

TEST_P(NearItemsRoofTest, ABallPastTheLimitListsEveryItemThatReachesTheFloor) {
  constexpr double kRadius = 3.0;
  model_test::FacetTestModel model(model_test::heightFieldFacets(GetParam(), 14.0, 0.1));
  const ModelRec& m = model.rec;
  const int n = m.facetCount;
  const ModelGrid* g =
      modelGridBuild(5, 5, n, &m.boxMin, &m.boxMax, m.minCorners, m.maxCorners, kRadius);
  ASSERT_NE(g, nullptr);
  const ItemVertices vertices{m.facets, nullptr};
  ModelGrid* grid = const_cast<ModelGrid*>(g);
  grid->bins = itemBinsBuild(n, m.minCorners, m.maxCorners, &vertices);
  ASSERT_TRUE(grid->bins != nullptr && grid->bins->blockRoofs != nullptr);
  const ToolShape ball = toolShape(kToolBall, kRadius, kRadius);
  std::vector<uint64_t> marks;
  std::mt19937 rng(41);
  std::uniform_real_distribution<double> inside(3.0, 11.0);
  long listedWith = 0, listedWithout = 0;
  for (int k = 0; k < 12; ++k) {
    const double x = inside(rng), y = inside(rng);
    std::vector<int32_t> all;
    int reach = 0;
    ASSERT_TRUE(modelGridNearItems(g, m.minCorners, m.maxCorners, x, y, kRadius, nullptr, -HUGE_VAL,
                                   -1, &marks, &all, &reach));
    ASSERT_GT(reach, 3000);
    std::vector<double> contact(all.size());
    double top = -HUGE_VAL;
    for (std::size_t a = 0; a < all.size(); ++a) {
      contact[a] = sampledBallContact(m.facets.full[all[a]], x, y, kRadius);
      top = std::max(top, contact[a]);
    }
    for (const double below : {0.0, 1e-3, 1e-2, 0.1, 1.0}) {
      const double floor = top - below;
      SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y) + " floor " + std::to_string(floor));
      std::vector<int32_t> with, without;
      int reachWith = 0, reachWithout = 0;
      ASSERT_TRUE(modelGridNearItems(g, m.minCorners, m.maxCorners, x, y, kRadius, &ball, floor,
                                     3000, &marks, &with, &reachWith));
      ItemBinRoof* roofs = grid->bins->blockRoofs;
      grid->bins->blockRoofs = nullptr;
      ASSERT_TRUE(modelGridNearItems(g, m.minCorners, m.maxCorners, x, y, kRadius, &ball, floor,
                                     3000, &marks, &without, &reachWithout));
      grid->bins->blockRoofs = roofs;
      EXPECT_GT(reachWith, 3000);
      EXPECT_TRUE(std::includes(without.begin(), without.end(), with.begin(), with.end()));
      for (std::size_t a = 0; a < all.size(); ++a) {
        if (contact[a] >= floor) {
          EXPECT_TRUE(std::binary_search(with.begin(), with.end(), all[a])) << "item " << all[a];
        }
      }
      listedWith += static_cast<long>(with.size());
      listedWithout += static_cast<long>(without.size());
    }
  }
  EXPECT_LT(listedWith, listedWithout);
  EXPECT_TRUE(std::all_of(marks.begin(), marks.end(), [](uint64_t w) { return w == 0; }));
  modelGridFree(grid);
}

INSTANTIATE_TEST_SUITE_P(Fields, NearItemsRoofTest, testing::Values(hills, steep));

INSTANTIATE_TEST_SUITE_P(
    Fields, NearItemsTest,
    testing::Values(FieldCase{"wavy_fine", [] { return fieldOf(wave, 0.2); }},
                    FieldCase{"wavy_coarse", [] { return fieldOf(wave, 0.5); }},
                    FieldCase{"steep_ramp", [] { return fieldOf(ramp, 0.25); }},
                    FieldCase{"scattered", scattered}),
    [](const testing::TestParamInfo<FieldCase>& info) { return std::string(info.param.name); });

}  // namespace
