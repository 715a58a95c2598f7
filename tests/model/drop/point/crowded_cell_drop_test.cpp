// Drops on crowded cells: fine meshes whose grid cells list more surfaces
// than a candidate list holds, walked lazily, through the grid's bins or its
// order of the cell, must give the outcome of the plain walk bit for bit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "model/contact/contact_settings.h"
#include "model/contact/contact_triangle.h"
#include "model/drop/point/contact_drop.h"
#include "model/drop/point/contact_drop_fixture.h"
#include "model/mesh/model_grid.h"
#include "support/test_models.h"

namespace {

using contact_drop_test::ContactDropTest;
using contact_drop_test::dropAt;
using contact_drop_test::DropResult;
using contact_drop_test::expectSameDrop;
using contact_drop_test::jobGridsWithAndWithoutBins;
using contact_drop_test::kLow;
using contact_drop_test::kR;
using contact_drop_test::kRc;
using contact_drop_test::scanList;
using contact_drop_test::toolOf;
using testmodels::TestModel;

// The drop at q from above the model onto the surfaces of q's grid cell, by
// drop(position, startZ, items, count, contact, kind): an engine's entry
// with its context and tool bound.
template <class Drop>
DropResult dropOnCell(const ModelRec* m, const Vec2d& q, Drop&& drop) {
  const GridCell* cell = modelGridCellAt(m->grid, q.x, q.y);
  Vec3d p{q.x, q.y, kLow}, c{};
  int k = -1;
  const int r = drop(&p, m->boxMax.z + kR, cell->items, cell->count, &c, &k);
  return {r, p.z, c, k};
}

// dropOnCell by the model's entry for a grid cell.
DropResult dropOnModelCell(ContactContext* ctx, const ModelRec* m, const ToolShape* tool,
                           const Vec2d& q) {
  return dropOnCell(m, q, [&](Vec3d* p, double z, const int* items, int n, Vec3d* c, int* k) {
    return contactDropOnModelCell(ctx, m, tool, p, z, items, n, c, k);
  });
}

// The drop at q by the model's entry for q's grid cell, after a drop there
// from above (the surface it ended on starts the walk, unless fromNowhere),
// expected the same as the plain scan of the cell's surfaces of the given
// kind from the same context.
DropResult dropOnCellAsScanned(TestModel& tm, const ToolShape& tool, const Vec2d& q, int kind,
                               bool fromNowhere = false) {
  ModelRec* m = tm.model();
  ContactContext ctx, plain;
  contactContextLoad(&ctx);
  dropAt(m, tm.tool(), q.x, q.y, &ctx);
  plain = ctx;
  if (fromNowhere) contactWalkStartFrom(nullptr, -1);
  const DropResult walked = dropOnModelCell(&ctx, m, &tool, q);
  FacetBoxSet boxes;
  contactBoxSetInit(&boxes, m->minCorners, m->maxCorners, nullptr, nullptr);
  expectSameDrop(
      walked, dropOnCell(m, q, [&](Vec3d* p, double z, const int* items, int n, Vec3d* c, int* k) {
        return kind == kModelKindFacets
                   ? contactScanFacets(&plain, &boxes, p, z, &tool, items, n, c, k)
                   : contactScanTriangles(&plain, &boxes, p, z, &tool, items, n, c, k);
      }));
  return walked;
}

// A small triangle under a torus' flat end, 1.5 from the axis at q (the
// ring lies at 2) on the side given (+1 right, -1 left): its corner nearest
// the axis at height tip, the two beyond it at outer.
Tri underFlatEnd(const Vec2d& q, double side, double tip, double outer) {
  return Tri{{{q.x + side * 1.5, q.y, tip},
              {q.x + side * 1.6, q.y + side * 0.1, outer},
              {q.x + side * 1.6, q.y - side * 0.1, outer}}};
}

// The nearly level field far below those triangles, about q = (20, 20).
std::vector<Tri> lowField() {
  return testmodels::heightField(
      [](double x, double y) { return -5.0 + 0.01 * std::sin(x) * std::cos(y); }, 14.0, 26.0, 14.0,
      26.0, 24, 24);
}

// A cell of the 400-cell rule on a fine mesh lists more surfaces than a
// candidate list holds, while fewer lie within reach of a point: the engines
// walk the cell lazily, and must give the outcome of the sorted candidate
// list of the same cell, bit for bit, for every tool and both model kinds.
TEST_F(ContactDropTest, CellsFullerThanTheListWalkLikeTheSortedCandidates) {
  const std::vector<Tri> field = testmodels::heightField(
      [](double x, double y) { return 2.0 * std::sin(x / 3.0) * std::cos(y / 4.0); }, 0.0, 40.0,
      0.0, 40.0, 220, 220);
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> u(6.0, 34.0);
  std::vector<Vec2d> positions;
  for (int k = 0; k < 24; ++k) positions.push_back({u(rng), u(rng)});
  for (const int kind : {kModelKindFacets, kModelKindTriangles}) {
    for (const int type : {kToolBall, kToolTorus, kToolFlat}) {
      const ToolShape tool = toolOf(type);
      TestModel tm(field, kind, tool);
      tm.buildGrid();
      tm.enableCandidates();
      const ModelRec* m = tm.model();
      FacetBoxSet boxes;
      contactBoxSetInit(&boxes, m->minCorners, m->maxCorners, nullptr, nullptr);
      std::unique_ptr<CandidateList, void (*)(CandidateList*)> list(
          contactListNew(kContactCandidateCapacity), contactListFree);
      for (const Vec2d& q : positions) {
        SCOPED_TRACE("kind " + std::to_string(kind) + " type " + std::to_string(type) + " at " +
                     std::to_string(q.x) + ", " + std::to_string(q.y));
        const GridCell* cell = modelGridCellAt(m->grid, q.x, q.y);
        ASSERT_GT(cell->count, kContactCandidateCapacity);
        for (const double below : {-1.0, 0.3, 0.003}) {
          ContactContext ctx;
          contactContextLoad(&ctx);
          if (below > 0.0) {
            // A z range that holds only some of the raises.
            const DropResult whole = dropAt(tm.model(), tm.tool(), q.x, q.y);
            ctx.zFloor = whole.z - below;
            ctx.zTop = whole.z - 0.1 * below;
          }
          const DropResult a = dropAt(tm.model(), tm.tool(), q.x, q.y, &ctx);
          // The drop chose the model's surfaces in the context.
          ContactContext listCtx = ctx;
          Vec3d pos{q.x, q.y, kLow};
          ASSERT_GT(contactCandidatesAt(&boxes, list.get(), cell->items, cell->count, &tool, &pos),
                    0);
          expectSameDrop(a,
                         scanList(&listCtx, list.get(), &pos, m->boxMax.z + kR + 1.0, &tool, kind));
          if (HasFailure()) return;
        }
      }
    }
  }
}

// A mesh so fine that a drop reaches about as many surfaces as a candidate
// list holds: the grid of the 400-cell rule counts them by its bins, and
// every drop, on either side of the capacity, must give the outcome of the
// count over the whole cell, bit for bit; so must the entry of the samples
// of a drop along a curve, which hands the engine the grid's cell.
TEST_F(ContactDropTest, GridBinsCountTheReachOfCrowdedCellsExactly) {
  const std::vector<Tri> field = testmodels::heightField(
      [](double x, double y) { return 2.0 * std::sin(x / 3.0) * std::cos(y / 4.0); }, 0.0, 30.0,
      0.0, 30.0, 270, 270);
  for (const int type : {kToolBall, kToolTorus, kToolFlat}) {
    const ToolShape tool = toolOf(type);
    TestModel binned(field, kModelKindFacets, tool);
    TestModel whole(field, kModelKindFacets, tool);
    ASSERT_TRUE(jobGridsWithAndWithoutBins(&binned, &whole));
    const ModelRec* m = binned.model();
    int over = 0, under = 0;
    // From a corner of the field inwards, where the reach grows past the
    // capacity, and along a row.
    std::vector<Vec2d> positions;
    for (int k = 0; k < 50; ++k) positions.push_back({0.2 + 0.08 * k, 0.3 + 0.07 * k});
    for (int k = 0; k < 30; ++k) positions.push_back({1.0 + 0.9 * k, 15.05});
    for (const Vec2d& q : positions) {
      SCOPED_TRACE("type " + std::to_string(type) + " at " + std::to_string(q.x) + ", " +
                   std::to_string(q.y));
      int reached = 0;
      for (int i = 0; i < m->facetCount; ++i) {
        const Vec3d& mn = m->minCorners[i];
        const Vec3d& mx = m->maxCorners[i];
        const double dx = std::max({mn.x - q.x, q.x - mx.x, 0.0});
        const double dy = std::max({mn.y - q.y, q.y - mx.y, 0.0});
        if (dx * dx + dy * dy <= kR * kR) ++reached;
      }
      (reached > kContactCandidateCapacity ? over : under) += 1;
      const DropResult a = dropAt(binned.model(), binned.tool(), q.x, q.y);
      expectSameDrop(a, dropAt(whole.model(), whole.tool(), q.x, q.y));
      // The samples' entry over the grid's cell, and the engine without it.
      ContactContext ctx, plain;
      contactContextLoad(&ctx);
      contactContextLoad(&plain);
      dropAt(binned.model(), binned.tool(), q.x, q.y, &ctx);
      dropAt(binned.model(), binned.tool(), q.x, q.y, &plain);
      expectSameDrop(
          dropOnModelCell(&ctx, m, &tool, q),
          dropOnCell(m, q, [&](Vec3d* p, double z, const int* items, int n, Vec3d* c, int* k) {
            return contactDropOnFacetSet(&plain, p, z, &tool, items, n, c, k);
          }));
      if (HasFailure()) return;
    }
    EXPECT_GT(over, 0);
    EXPECT_GT(under, 0);
  }
}

// On a dense mesh the drops walk the surfaces near the tool, gathered from
// the grid's bins, instead of the crowded cell; a ball or torus leaves out
// those whose bound lies below a contact found beforehand (under the axis,
// or on the surface the thread's last drop ended on), a ball whose walk
// overflows the list also the blocks of bins whose roof keeps it below that
// contact, and ends at its highest contact when that is a face within the z
// range.  Every drop must give the outcome of the walk over
// the whole cell, bit for bit: for facet and triangle models, for each tool,
// on either side of the capacity, in consecutive drops of one thread, and
// with z ranges that leave the final contact or only the earlier raises out.
// Every field lists far more surfaces per cell than a list holds; the tool
// reaches more than a list on the first, nearly four on the second (where
// the walk over the near surfaces must still end as the walk in index
// order), fewer than one on the third.  The terraces are level plates joined
// by steep steps: a flat tool ties on many surfaces of a plate, and the last
// of them decides its contact.  Each field is a test of its own: together
// they are among the longest of the program.
struct CrowdedField {
  const char* name;
  int quads;
  bool overflows;
  double (*surface)(double x, double y);
};

double wavySurface(double x, double y) { return 2.0 * std::sin(x / 3.0) * std::cos(y / 4.0); }
double terraceSurface(double x, double y) {
  return 0.5 * std::floor(x / 4.0) + 0.3 * std::floor(y / 5.0);
}

void PrintTo(const CrowdedField& f, std::ostream* os) { *os << f.name; }

class CrowdedFieldDropTest : public ContactDropTest,
                             public ::testing::WithParamInterface<CrowdedField> {};

TEST_P(CrowdedFieldDropTest, DropsNearTheToolGiveTheOutcomeOfTheWholeCell) {
  const CrowdedField row = GetParam();
  const std::vector<Tri> field =
      testmodels::heightField(row.surface, 0.0, 30.0, 0.0, 30.0, row.quads, row.quads);
  std::vector<Vec2d> positions;
  for (int k = 0; k < 20; ++k) positions.push_back({0.2 + 0.2 * k, 0.3 + 0.18 * k});
  for (int k = 0; k < 30; ++k) positions.push_back({1.0 + 0.9 * k, 11.05 + 0.01 * k});
  // About a summit, where the contact under the axis nearly decides the
  // drop.
  for (int k = 0; k < 25; ++k) {
    positions.push_back({13.9 + 0.11 * (k % 5), 12.3 + 0.13 * (k / 5)});
  }
  for (const int kind : {kModelKindFacets, kModelKindTriangles}) {
    for (const int type : {kToolBall, kToolTorus, kToolFlat}) {
      const ToolShape tool = toolOf(type);
      TestModel near(field, kind, tool);
      TestModel whole(field, kind, tool);
      ASSERT_TRUE(jobGridsWithAndWithoutBins(&near, &whole));
      // A job keeps a candidate list for a ball only: a flat tool gathers
      // the surfaces above its floor without one and walks them in full.
      std::unique_ptr<TestModel> bare;
      if (type == kToolFlat) {
        bare = std::make_unique<TestModel>(field, kind, tool);
        bare->buildGrid();
      }
      const ModelRec* m = near.model();
      int over = 0, crowded = 0;
      for (const double below : {-1.0, 0.4, -0.02}) {
        for (const Vec2d& q : positions) {
          SCOPED_TRACE("quads " + std::to_string(row.quads) + " kind " + std::to_string(kind) +
                       " type " + std::to_string(type) + " below " + std::to_string(below) +
                       " at " + std::to_string(q.x) + ", " + std::to_string(q.y));
          if (below == -1.0) {
            crowded += modelGridCellAt(m->grid, q.x, q.y)->count > kContactCandidateCapacity;
            over += modelGridCellReach(m->grid, m->minCorners, m->maxCorners, q.x, q.y, kR,
                                       kContactCandidateCapacity) > kContactCandidateCapacity;
          }
          ContactContext a, b;
          contactContextLoad(&a);
          contactContextLoad(&b);
          if (below != -1.0) {
            // A range without the final height (its raises below), or one
            // that holds only the final height.
            const DropResult end = dropAt(whole.model(), whole.tool(), q.x, q.y);
            a.zFloor = b.zFloor = below > 0.0 ? end.z - below : end.z + below;
            a.zTop = b.zTop = below > 0.0 ? end.z - 0.1 * below : end.z - below;
          }
          ContactContext c = a;
          const DropResult plain = dropAt(whole.model(), whole.tool(), q.x, q.y, &b);
          expectSameDrop(dropAt(near.model(), near.tool(), q.x, q.y, &a), plain);
          if (bare) expectSameDrop(dropAt(bare->model(), bare->tool(), q.x, q.y, &c), plain);
          if (HasFailure()) return;
        }
      }
      EXPECT_GT(crowded, static_cast<int>(positions.size()) / 2);
      if (row.overflows) {
        EXPECT_GT(over, static_cast<int>(positions.size()) / 2);
      } else {
        EXPECT_EQ(over, 0);
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Fields, CrowdedFieldDropTest,
                         ::testing::Values(CrowdedField{"overflowing", 270, true, wavySurface},
                                           CrowdedField{"far_over_the_list", 420, true,
                                                        wavySurface},
                                           CrowdedField{"within_the_list", 200, false, wavySurface},
                                           CrowdedField{"terraces", 270, true, terraceSurface}),
                         [](const ::testing::TestParamInfo<CrowdedField>& info) {
                           return std::string(info.param.name);
                         });

// On a dense mesh a grid of the 400-cell rule holds no planes of its items;
// a torus whose drops reach more surfaces than a list holds walks its cell
// with the planes made as it goes, and where a facet joins two triangles
// (no plane of its own) that walk cannot tell and the plain walk decides.
// Drop after drop on one thread, across the point where the reach passes
// the list's size and back, each must give the outcome of the walk over the
// whole cell, for triangles and for facets of two triangles.
TEST_F(ContactDropTest, TorusDropsOnDenseCellsWithoutGridPlanesKeepThePlainOutcome) {
  const auto surface = [](double x, double y) {
    return 2.0 * std::sin(x / 3.0) * std::cos(y / 4.0);
  };
  // Out of a corner (reach below the list, then above), back into it, and
  // along a row well inside.
  std::vector<Vec2d> positions;
  for (int k = 0; k < 12; ++k) positions.push_back({0.1 + 0.3 * k, 0.2 + 0.3 * k});
  for (int k = 0; k < 6; ++k) positions.push_back({2.0 - 0.35 * k, 1.9 - 0.35 * k});
  for (int k = 0; k < 8; ++k) positions.push_back({4.0 + 1.1 * k, 8.3});
  const ToolShape tool = toolOf(kToolTorus);
  // Facets of two triangles are half as many: a finer field.
  struct Mesh {
    int kind;
    bool quads;
    int n;
  };
  for (const Mesh mesh :
       {Mesh{kModelKindTriangles, false, 135}, Mesh{kModelKindFacets, true, 190}}) {
    const std::vector<Tri> field =
        testmodels::heightField(surface, 0.0, 15.0, 0.0, 15.0, mesh.n, mesh.n);
    TestModel binned(field, mesh.kind, tool, mesh.quads);
    TestModel whole(field, mesh.kind, tool, mesh.quads);
    ASSERT_TRUE(jobGridsWithAndWithoutBins(&binned, &whole));
    const ModelRec* m = binned.model();
    ASSERT_EQ(m->grid->planes, nullptr);
    SCOPED_TRACE("kind " + std::to_string(mesh.kind) + " quads " + std::to_string(mesh.quads));
    int over = 0, under = 0;
    for (const Vec2d& q : positions) {
      SCOPED_TRACE("at " + std::to_string(q.x) + ", " + std::to_string(q.y));
      const int reach = modelGridCellReach(m->grid, m->minCorners, m->maxCorners, q.x, q.y, kR,
                                           kContactCandidateCapacity);
      (reach > kContactCandidateCapacity ? over : under) += 1;
      expectSameDrop(dropAt(binned.model(), binned.tool(), q.x, q.y),
                     dropAt(whole.model(), whole.tool(), q.x, q.y));
      if (HasFailure()) return;
    }
    EXPECT_GT(over, 0);
    EXPECT_GT(under, 0);
  }
}

// Two small slopes, mirror images of each other across the drop point, each
// lift a torus to the same height under its flat end, at different points:
// the walk of a cell, which tries the surface of the highest vertex contact
// first, must still end on the last of them in the cell's order, as the
// plain walk does, whichever of the two comes first, on a grid with the
// items' planes and on one without.
TEST_F(ContactDropTest, TorusOnACellEndsOnTheLastOfEqualContacts) {
  const ToolShape tool = toolOf(kToolTorus);
  const Vec2d q{20.0, 20.0};
  // Under the flat end (1.5 from the axis, the ring at 2) and above the
  // field; the face case of neither holds at q.
  const Tri right = underFlatEnd(q, 1.0, 1.0, 0.9);
  const Tri left = underFlatEnd(q, -1.0, 1.0, 0.9);
  const std::vector<Tri> field = lowField();
  struct Layout {
    const char* name;
    Tri first, second;
  };
  for (const Layout& layout :
       {Layout{"right first", right, left}, Layout{"left first", left, right}}) {
    std::vector<Tri> tris = field;
    tris.push_back(layout.first);
    tris.push_back(layout.second);
    for (const int kind : {kModelKindFacets, kModelKindTriangles}) {
      for (const double cellSize : {0.0, 1.0}) {
        SCOPED_TRACE(std::string(layout.name) + " kind " + std::to_string(kind) + " cell size " +
                     std::to_string(cellSize));
        TestModel tm(tris, kind, tool);
        tm.buildGrid(cellSize);
        ModelRec* m = tm.model();
        // The cell as it is: no bins to gather from, no candidate list.
        if (m->grid->bins != nullptr) {
          itemBinsFree(m->grid->bins);
          m->grid->bins = nullptr;
        }
        ASSERT_EQ(m->grid->planes == nullptr, cellSize == 0.0);
        EXPECT_EQ(dropOnCellAsScanned(tm, tool, q, kind).z, 2.0);
      }
    }
  }
}

// A level facet of two triangles that holds the axis and two small level
// triangles under the flat end lift a torus to the same height: the plain
// walk stores the facet's face (an equal contact stores too), wherever the
// facet comes in the cell's order.  The candidate walk of the cell, which settles the drop by
// its highest contact and by the surfaces whose face case may hold before
// it, must report that face too, on a grid with the items' planes and on one
// without.
TEST_F(ContactDropTest, TorusOnALevelFacetOfTwoTrianglesKeepsItsFace) {
  const ToolShape tool = toolOf(kToolTorus);
  const Vec2d q{20.0, 20.0};
  // The facet's corners a, b, c, d (split along a c); the axis lies off its
  // diagonal, in one triangle or the other.  The small triangle lies 1.5
  // from the axis (the ring at 2).
  struct Holder {
    const char* name;
    Vec3d a, b, c, d;
  };
  const Holder holders[] = {
      {"axis in the first triangle",
       {q.x - 0.7, q.y - 0.5, 0.0},
       {q.x + 0.5, q.y - 0.5, 0.0},
       {q.x + 0.5, q.y + 0.5, 0.0},
       {q.x - 0.7, q.y + 0.5, 0.0}},
      {"axis in the second triangle",
       {q.x - 0.5, q.y - 0.7, 0.0},
       {q.x + 0.5, q.y - 0.7, 0.0},
       {q.x + 0.5, q.y + 0.5, 0.0},
       {q.x - 0.5, q.y + 0.5, 0.0}},
  };
  const Tri right = underFlatEnd(q, 1.0, 0.0, 0.0);
  const Tri left = underFlatEnd(q, -1.0, 0.0, 0.0);
  const std::vector<Tri> field = lowField();
  for (const Holder& h : holders) {
    const std::vector<Tri> facet{Tri{{h.a, h.b, h.c}}, Tri{{h.a, h.c, h.d}}};
    // The facet before, between or after the two triangles.
    for (int facetAt = 0; facetAt < 3; ++facetAt) {
      std::vector<Tri> tris = field;
      const Tri beside[] = {left, right};
      for (int k = 0; k <= 2; ++k) {
        if (k == facetAt) tris.insert(tris.end(), facet.begin(), facet.end());
        if (k < 2) tris.push_back(beside[k]);
      }
      for (const double cellSize : {0.0, 1.0}) {
        SCOPED_TRACE(std::string(h.name) + ", facet at " + std::to_string(facetAt) +
                     ", cell size " + std::to_string(cellSize));
        TestModel tm(tris, kModelKindFacets, tool, true);
        tm.buildGrid(cellSize);
        tm.enableCandidates();
        ModelRec* m = tm.model();
        ASSERT_EQ(m->grid->planes == nullptr, cellSize == 0.0);
        const DropResult walked = dropOnCellAsScanned(tm, tool, q, kModelKindFacets);
        EXPECT_EQ(walked.result, kContactFace);
        EXPECT_EQ(walked.z, kRc);
      }
    }
  }
}

// A facet of two triangles holds the axis in its level half; its fourth
// corner lies higher.  Two small triangles beside it, under the flat end,
// lift the torus a hair above the facet's face by corners at that height,
// and a far sliver, higher, lifts it less than all of them.  The plain walk
// (the sliver first) stores the facet's face only when the facet comes
// before the two triangles in the walk's order, before the height has
// passed it.  The candidate walk of
// the cell, which settles the drop by its highest contact and the surfaces
// before it whose face may store, must give the plain walk's outcome in
// each order, on a grid with the items' planes and on one without.
TEST_F(ContactDropTest, TorusStoresAFaceBelowTheEndOnlyBeforeTheEndIsReached) {
  const ToolShape tool = toolOf(kToolTorus);
  const Vec2d q{20.0, 20.0};
  const double hair = std::ldexp(1.0, -50);
  // The facet with its fourth corner d.
  const auto facetTo = [&](const Vec3d& d) {
    return std::vector<Tri>{Tri{{{q.x - 0.7, q.y - 0.5, 0.0},
                                 {q.x + 0.5, q.y - 0.5, 0.0},
                                 {q.x + 0.5, q.y + 0.5, 0.0}}},
                            Tri{{{q.x - 0.7, q.y - 0.5, 0.0}, {q.x + 0.5, q.y + 0.5, 0.0}, d}}};
  };
  const Tri right = underFlatEnd(q, 1.0, hair, -0.5);
  const Tri left = underFlatEnd(q, -1.0, hair, -0.5);
  // Its box holds the axis, its nearest edge lies 2.6 from it.
  const Tri sliver{{{q.x - 3.677, q.y, 0.1}, {q.x, q.y - 3.677, 0.1}, {q.x - 1.9, q.y - 1.9, 0.1}}};
  const std::vector<Tri> field = lowField();
  // The fourth corner a hair higher within the flat end, where the facet
  // reaches the end itself, or two hairs higher and far out: the facet then
  // comes first in the walk's order by its bound, yet lifts the torus less
  // than the two triangles do.
  const Vec3d nearCorner{q.x - 0.7, q.y + 0.5, hair};
  const Vec3d farCorner{q.x - 14.7, q.y + 14.5, 2 * hair};
  struct Order {
    const char* name;
    bool facetFirst;
    Vec3d corner;
    int result;
  };
  for (const Order& order :
       {Order{"facet first", true, nearCorner, kContactFace},
        Order{"facet between", false, nearCorner, kContactEdge},
        Order{"facet first by its far corner", false, farCorner, kContactFace}}) {
    const std::vector<Tri> facet = facetTo(order.corner);
    std::vector<Tri> tris = field;
    tris.push_back(sliver);
    if (!order.facetFirst) tris.push_back(right);
    tris.insert(tris.end(), facet.begin(), facet.end());
    if (order.facetFirst) tris.push_back(right);
    tris.push_back(left);
    for (const double cellSize : {0.0, 1.0}) {
      SCOPED_TRACE(std::string(order.name) + ", cell size " + std::to_string(cellSize));
      TestModel tm(tris, kModelKindFacets, tool, true);
      tm.buildGrid(cellSize);
      tm.enableCandidates();
      // Not from the surface the drop above ended on: the sliver is met first.
      const DropResult walked = dropOnCellAsScanned(tm, tool, q, kModelKindFacets, true);
      EXPECT_EQ(walked.result, order.result);
      EXPECT_EQ(walked.z, kRc + hair);
    }
  }
}

// Points beside a crowded mesh, beyond the tool's reach or just within it,
// gather few surfaces near the tool or none.  A drop there must give the
// outcome of the walk over the whole cell on every thread: on one whose list
// of near surfaces has never held an item (a fresh worker) as on one that
// has, and as the plain engine over no surface at all when none is near.
TEST_F(ContactDropTest, DropsBesideACrowdedMeshAgreeOnFreshAndUsedThreads) {
  const std::vector<Tri> field = testmodels::heightField(
      [](double x, double y) { return 2.0 * std::sin(x / 3.0) * std::cos(y / 4.0); }, 0.0, 30.0,
      0.0, 30.0, 200, 200);
  const std::vector<Vec2d> positions = {{30.0 + kR + 2.0, 15.0}, {-kR - 0.5, 7.3},
                                        {12.0, 30.0 + 4.0 * kR}, {30.0 + 0.5 * kR, 20.1},
                                        {-0.3 * kR, 3.7},        {15.0, 15.0}};
  static const int kNone = 0;
  for (const int kind : {kModelKindFacets, kModelKindTriangles}) {
    for (const int type : {kToolBall, kToolTorus, kToolFlat}) {
      const ToolShape tool = toolOf(type);
      TestModel binned(field, kind, tool);
      TestModel whole(field, kind, tool);
      ASSERT_TRUE(jobGridsWithAndWithoutBins(&binned, &whole));
      for (const Vec2d& q : positions) {
        SCOPED_TRACE("kind " + std::to_string(kind) + " type " + std::to_string(type) + " at " +
                     std::to_string(q.x) + ", " + std::to_string(q.y));
        DropResult fresh{};
        std::thread worker([&]() { fresh = dropAt(binned.model(), binned.tool(), q.x, q.y); });
        worker.join();
        const DropResult cell = dropAt(whole.model(), whole.tool(), q.x, q.y);
        expectSameDrop(fresh, cell);
        expectSameDrop(dropAt(binned.model(), binned.tool(), q.x, q.y), cell);
        if (q.x < -kR || q.x > 30.0 + kR || q.y < -kR || q.y > 30.0 + kR) {
          // Nothing is near: the plain engine over an empty list and over
          // every surface (no list) gives the cell's outcome.
          const auto plain = [&](const int* items) {
            ContactContext c;
            contactContextLoad(&c);
            dropAt(binned.model(), binned.tool(), q.x, q.y, &c);
            Vec3d p{q.x, q.y, kLow}, at{};
            int k = -1;
            const double z0 = binned.model()->boxMax.z + kR;
            const int r = kind == kModelKindFacets
                              ? contactDropOnFacetSet(&c, &p, z0, &tool, items, 0, &at, &k)
                              : contactDropOnTriangleSet(&c, &p, z0, &tool, items, 0, &at, &k);
            return DropResult{r, p.z, at, k};
          };
          expectSameDrop(plain(&kNone), plain(nullptr));
          expectSameDrop(plain(&kNone), cell);
        }
        if (HasFailure()) return;
      }
    }
  }
}

// Fine meshes put thousands of surfaces into a cell and often more within
// reach than a candidate list holds.  The walks through a sized grid (led by
// its order of the cell) must give the outcome of the same walks without the
// order, bit for bit, for facet and triangle models, at scattered positions
// and along lines of close neighbours.
TEST_F(ContactDropTest, CrowdedCellsGiveTheOutcomeOfThePlainFullWalk) {
  const std::vector<Tri> field = testmodels::heightField(
      [](double x, double y) { return std::sin(x / 1.4) * std::cos(y / 1.8); }, 0.0, 8.0, 0.0, 8.0,
      90, 90);
  const std::vector<Tri> dome = testmodels::hemisphereOnPlate(3.0, 24, 96, 4.0, 40);
  // A fine level plate with small tilted chips standing above it, each placed
  // where a tool dropped at a point of its own touches the chip's face on the
  // way down (a ball, or a torus by its corner), often lower than the plate
  // lifts it in the end.  The chips stand higher than the plate, so a walk in
  // index order meets them before the surface that holds the highest contact.
  const std::vector<Tri> plate =
      testmodels::heightField([](double, double) { return 0.0; }, 0.0, 8.0, 0.0, 8.0, 90, 90);
  std::vector<Tri> chips = plate;
  std::vector<Tri> torusChips = plate;
  std::vector<Tri> bar = plate;
  std::vector<Vec2d> chipDrops;
  std::vector<Vec2d> torusChipDrops;
  std::mt19937 rng(31);
  {
    std::uniform_real_distribution<double> at(1.0, 7.0), angle(0.5, 1.05), turn(0.0, 6.28),
        base(0.02, 0.3);
    // The touch point lies ring + corner sin(slope) from the axis in plan.
    const auto addChips = [&](double ring, double cornerRadius, std::mt19937* gen,
                              std::vector<Tri>* out, std::vector<Vec2d>* drops) {
      for (int k = 0; k < 12; ++k) {
        const Vec2d drop{at(*gen), at(*gen)};
        const double slope = angle(*gen), t = turn(*gen), z0 = base(*gen);
        const double dx = std::cos(t), dy = std::sin(t), m = std::tan(slope);
        const double reach = ring + cornerRadius * std::sin(slope);
        const double cx = drop.x + reach * dx, cy = drop.y + reach * dy;
        // a along the rise, b across it; the touch point lies inside one of
        // the two triangles, off their shared edge.
        const auto corner = [&](double a, double b) {
          a += 0.3;
          b -= 0.5;
          return Vec3d{cx + 0.2 * (a * dx - b * dy), cy + 0.2 * (a * dy + b * dx),
                       z0 + 0.2 * a * m};
        };
        out->push_back(Tri{{corner(-1, -1), corner(1, -1), corner(1, 1)}});
        out->push_back(Tri{{corner(-1, -1), corner(1, 1), corner(-1, 1)}});
        drops->push_back(drop);
      }
    };
    addChips(0.0, kR, &rng, &chips, &chipDrops);
    std::mt19937 torusRng(37);
    addChips(kR - kRc, kRc, &torusRng, &torusChips, &torusChipDrops);
    // On the plate alone: a level bar whose long edge passes the drop point
    // at 1.5, its corners out of reach; its edge contact lies above the face
    // contact of a low chip that comes after it.
    const Vec2d q{4.1, 3.9};
    const double cx = q.x + kR * std::sin(0.5), m = std::tan(0.5);
    const auto corner = [&](double a, double b) {
      return Vec3d{cx + 0.2 * (a + 0.3), q.y + 0.2 * (b - 0.5), 0.05 + 0.2 * (a + 0.3) * m};
    };
    bar.push_back(Tri{{corner(-1, -1), corner(1, -1), corner(1, 1)}});
    bar.push_back(Tri{{corner(-1, -1), corner(1, 1), corner(-1, 1)}});
    bar.push_back(Tri{{{q.x - 3.5, q.y + 1.5, 0.35},
                       {q.x + 3.5, q.y + 1.5, 0.35},
                       {q.x + 3.5, q.y + 1.6, 0.35}}});
  }
  struct Mesh {
    const char* name;
    const std::vector<Tri>* tris;
  };
  for (const Mesh& mesh : {Mesh{"field", &field}, Mesh{"dome", &dome}, Mesh{"chips", &chips},
                           Mesh{"bar", &bar}, Mesh{"torusChips", &torusChips}}) {
    const std::vector<Tri>* tris = mesh.tris;
    const bool isField = tris != &dome;
    const double lo = isField ? 0.0 : -4.0, hi = isField ? 8.0 : 4.0;
    std::uniform_real_distribution<double> u(lo, hi);
    std::vector<Vec2d> positions;
    for (int k = 0; k < 60; ++k) positions.push_back({u(rng), u(rng)});
    for (int k = 0; k < 60; ++k) positions.push_back({lo + 0.13 * k, lo + 0.4 + 0.11 * k});
    if (tris == &chips) positions.insert(positions.end(), chipDrops.begin(), chipDrops.end());
    if (tris == &torusChips) {
      positions.insert(positions.end(), torusChipDrops.begin(), torusChipDrops.end());
    }
    if (tris == &bar) positions.push_back({4.1, 3.9});
    for (const int kind : {kModelKindFacets, kModelKindTriangles}) {
      for (const int type : {kToolBall, kToolTorus, kToolFlat}) {
        const ToolShape tool = toolOf(type);
        TestModel fast(*tris, kind, tool);
        fast.buildGrid(1.0);
        fast.enableCandidates();
        // The grid of the 400-cell rule has no order and no planes: the same
        // walks without them.
        TestModel plain(*tris, kind, tool);
        plain.buildGrid();
        plain.enableCandidates();
        for (const Vec2d& q : positions) {
          SCOPED_TRACE(std::string(mesh.name) + " kind " + std::to_string(kind) + " type " +
                       std::to_string(type) + " at " + std::to_string(q.x) + ", " +
                       std::to_string(q.y));
          const DropResult a = dropAt(fast.model(), fast.tool(), q.x, q.y);
          const DropResult b = dropAt(plain.model(), plain.tool(), q.x, q.y);
          expectSameDrop(a, b);
          // z ranges that hold only some of the raises: which of them are
          // face contacts within the range decides the result.
          for (const double below : {3.0, 0.3, 0.03, 0.003}) {
            ContactContext band;
            contactContextLoad(&band);
            band.zFloor = a.z - below;
            band.zTop = a.z - 0.1 * below;
            ContactContext band2 = band;
            expectSameDrop(dropAt(fast.model(), fast.tool(), q.x, q.y, &band),
                           dropAt(plain.model(), plain.tool(), q.x, q.y, &band2));
          }
          if (::testing::Test::HasFailure()) return;
        }
      }
    }
  }
}

}  // namespace
