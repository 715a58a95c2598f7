/*
 * Tests, with GoogleTest, of the mesh model layer: how a tool shape takes an allowance, how models
 * and their surface groups are initialised, copied, grown, merged, boxed and freed, how facets and
 * triangles compare and sort by top height, and how triangle facets pack into a short form. Most
 * tests build a model by hand. They call modelInit first, then fill fields, attach groups with
 * modelAppendGroup, and release everything with modelFreeSurfaces, or modelFreeCopy for a working
 * copy. The sort tests build the expected order with std::stable_sort over the same keys, with NaN
 * keys last. They run it over counts and OpenMP thread counts that reach the single-thread,
 * run-merging and chunked paths.
 */
#include "model/mesh/model.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "model/mesh/diagonal_extents.h"
#include "model/mesh/facet_test_model.h"
#include "model/mesh/model_grid.h"
#include "support/message_capture.h"

namespace {

using tsupport::MessageCapture;

using model_test::toolShape;

// One case for toolShapeApplyAllowance: the shape before, the allowance and tip mode passed in,
// the type, radius, corner radius, tip offset and length expected after, and whether the one
// captured message must appear.
struct AllowanceRow {
  const char* name;
  ToolShape before;
  double allowance;
  int tipMode;
  int16_t type;
  double radius;
  double corner;
  double tipOffset;
  double length;
  bool warned;  // message 330
};

// Stateless parameterised fixture; each AllowanceRow is one instance, named by its name field.
class AllowanceRule : public testing::TestWithParam<AllowanceRow> {};

// Beyond the row's own fields, every case must keep shared rules: the shank diameter moves by
// twice the allowance, both radii stay non-negative, and the corner radius never exceeds the
// radius (cone frustums are exempt from that last check).
TEST_P(AllowanceRule, GivesTheProjectedShape) {
  const AllowanceRow& r = GetParam();
  // Captures every message raised while it lives, as strings in values, so the test can require
  // exactly one message or none.
  MessageCapture messages;
  ToolShape t = r.before;
  toolShapeApplyAllowance(&t, r.allowance, r.tipMode);
  EXPECT_EQ(t.type, r.type);
  EXPECT_NEAR(t.radius, r.radius, 1e-12);
  EXPECT_NEAR(t.cornerRadius, r.corner, 1e-12);
  EXPECT_NEAR(t.tipOffset, r.tipOffset, 1e-12);
  // The allowance is added to a radius, so the diameter moves by twice as much; for example, 0.2
  // adds 0.4 to the shank diameter.
  EXPECT_NEAR(t.shankDiameter, r.before.shankDiameter + 2 * r.allowance, 1e-12);
  EXPECT_EQ(t.length, r.length);
  EXPECT_GE(t.radius, 0.0);
  EXPECT_GE(t.cornerRadius, 0.0);
  if (t.type != kToolConeFrustum) {
    EXPECT_LE(t.cornerRadius, t.radius);
  }
  // The comparison is to a one-element vector, so a warned case fails on any second message, and
  // an unwarned case fails on any message at all.
  if (r.warned) {
    EXPECT_EQ(messages.values, std::vector<std::string>{"330,0"});
  } else {
    EXPECT_TRUE(messages.values.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Tools, AllowanceRule,
    testing::Values(AllowanceRow{"FlatGrowsIntoTorus", toolShape(kToolFlat, 5, 0), 0.2, 0,
                                 kToolTorus, 5.2, 0.2, 0, 20, false},
                    AllowanceRow{"FlatUndersizeStaysFlat", toolShape(kToolFlat, 5, 0), -0.1, 1,
                                 kToolFlat, 4.9, 0, 0.1, 20, false},
                    AllowanceRow{"FlatTinyAllowanceStaysFlat", toolShape(kToolFlat, 5, 0), 0.000005,
                                 0, kToolFlat, 5.000005, 0, -0.000005, 20, false},
                    AllowanceRow{"TorusCornerVanishes", toolShape(kToolTorus, 5, 0.5), -0.5, 1,
                                 kToolFlat, 4.5, 0, 0, 20, false},
                    AllowanceRow{"TorusUndersizePastCorner", toolShape(kToolTorus, 5, 0.5), -0.7, 1,
                                 kToolFlat, 4.3, 0, 0.2, 20, false},
                    AllowanceRow{"TorusTipModeCorner", toolShape(kToolTorus, 5, 1), 0.3, 1,
                                 kToolTorus, 5.3, 1.3, 1, 20, false},
                    AllowanceRow{"TorusTipModeTip", toolShape(kToolTorus, 5, 1), 0.3, 0, kToolTorus,
                                 5.3, 1.3, 0, 20, false},
                    AllowanceRow{"TorusRadiusRaisedToCorner", toolShape(kToolTorus, 1, 1.5), 0.1, 0,
                                 kToolTorus, 1.6, 1.6, 0, 20, false},
                    AllowanceRow{"BallTipModeCentre", toolShape(kToolBall, 5, 5), 0.3, 1, kToolBall,
                                 5.3, 5.3, 5, 20, false},
                    AllowanceRow{"BallTipModeTip", toolShape(kToolBall, 5, 5), -0.3, 0, kToolBall,
                                 4.7, 4.7, 0, 20, false},
                    AllowanceRow{"NegativeLengthBecomesZero", toolShape(kToolBall, 5, 5, 10, -3), 0,
                                 0, kToolBall, 5, 5, 0, 0, false},
                    AllowanceRow{"ConeKeepsItsRadii", toolShape(kToolConeFrustum, 3, 0.5), 1, 1,
                                 kToolConeFrustum, 3, 0.5, 0, 20, false},
                    // Allowances that eat the whole tool: warned, and no negative radius remains.
                    AllowanceRow{"BallUndersizeBeyondRadius", toolShape(kToolBall, 5, 5), -6, 1,
                                 kToolBall, 0, 0, 5, 20, true},
                    AllowanceRow{"FlatUndersizeBeyondRadius", toolShape(kToolFlat, 5, 0), -6, 0,
                                 kToolFlat, 0, 0, 6, 20, true},
                    AllowanceRow{"TorusUndersizeBeyondRadius", toolShape(kToolTorus, 5, 1), -6, 1,
                                 kToolFlat, 0, 0, 5, 20, true}),
    [](const testing::TestParamInfo<AllowanceRow>& info) { return info.param.name; });

// A small facet model: three facets at top heights 1, 3 and 2 (unsorted).
ModelRec* facetModel(ModelRec* m, ToolShape* t) {
  // modelInit comes first because it resets every field. The model only points at the caller's
  // tool and never owns it; modelFreeSurfaces leaves m->tool as it was. The malloc'd facets become
  // the model's, and modelFreeSurfaces frees them. The three facets span x -1..3, y -2..1 and z
  // 0..3, the box that later tests write or expect.
  modelInit(m, kModelKindFacets);
  m->tool = t;
  m->facetCount = 3;
  // facets is a facet array that is assigned from a plain Facet pointer and read back through its
  // full view.
  m->facets = static_cast<Facet*>(std::malloc(3 * sizeof(Facet)));
  // The first and third facets repeat their third vertex as the fourth, so they are triangles
  // stored as four-vertex facets.
  m->facets.full[0] = Facet{0, {{0, 0, 0}, {1, 0, 1}, {1, 1, 0}, {1, 1, 0}}};
  m->facets.full[1] = Facet{0, {{2, 0, 3}, {3, 0, 0}, {3, 1, 0}, {2, 1, 0}}};
  m->facets.full[2] = Facet{0, {{-1, -2, 2}, {0, -2, 0}, {0, -1, 0}, {0, -1, 0}}};
  return m;
}

// Filling the record with 0xAB first means a field that modelInit left unset would show as
// garbage, not as a lucky zero.
TEST(Model, InitSetsTheDefaultSteps) {
  ModelRec m;
  std::memset(&m, 0xAB, sizeof m);
  modelInit(&m, kModelKindTriangles);
  // kModelKindTriangles is expected to store 3 in kind.
  EXPECT_EQ(m.kind, 3);
  EXPECT_EQ(m.maxStep, 1.0);
  EXPECT_EQ(m.minStep, 0.008);
  EXPECT_EQ(m.tool, nullptr);
  EXPECT_EQ(m.groups, nullptr);
  EXPECT_EQ(m.floorZ, 0.0);
  EXPECT_TRUE(modelIsEmpty(&m));
}

// A working copy shares the facet storage of the source and of each group, but owns its tool and
// its group nodes. Only the first group is copied onto a fresh list, and its next is null.
TEST(Model, GrowingAWorkingCopyLeavesTheSourceAlone) {
  ToolShape t = toolShape(kToolBall, 3, 3, 6);
  ModelRec m;
  facetModel(&m, &t);
  // The group's allowance of 0.5 is added to the model's tool: radius 3 becomes 3.5 in the group
  // before any growth.
  SurfaceGroup* g = surfaceGroupNew(&m, 0.5, 0, kModelKindFacets, 1, 4);
  ASSERT_NE(g, nullptr);
  modelAppendGroup(&m, g);

  ModelRec* copy = modelCopy(&m);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->facets, m.facets);
  EXPECT_NE(copy->tool, m.tool);
  ASSERT_NE(copy->groups, nullptr);
  EXPECT_NE(copy->groups, m.groups);
  EXPECT_EQ(copy->groups->facets, m.groups->facets);
  EXPECT_EQ(copy->groups->next, nullptr);

  // Growing by 1 moves the copy's tool 3 → 4 and its group's tool 3.5 → 4.5. The source's 3 and
  // 3.5 stay, which shows the copy's tools are separate objects.
  EXPECT_EQ(modelGrowTool(copy, 1.0), 1);
  EXPECT_EQ(copy->tool->radius, 4.0);
  EXPECT_EQ(copy->groups->tool.radius, 4.5);
  EXPECT_EQ(m.tool->radius, 3.0);
  EXPECT_EQ(m.groups->tool.radius, 3.5);
  // The copy is released on its own; the facets it shared are still freed afterwards through the
  // source.
  modelFreeCopy(copy);
  // Freeing the surfaces nulls facets and groups but keeps the tool pointer, since the model never
  // owned the tool.
  modelFreeSurfaces(&m);
  EXPECT_EQ(m.facets, nullptr);
  EXPECT_EQ(m.groups, nullptr);
  EXPECT_EQ(m.tool, &t);
}

// A radius change is kept only above the tolerance; a shrinking delta takes
// the shank down with it whether the radius changes or not, and the groups'
// tools follow the same rule.
TEST(Model, GrowToolKeepsRadiiAboveTheToleranceAndShrinksTheShankWithAnyNegativeDelta) {
  // One growth case: the tool before, the delta, the expected return of modelGrowTool (1 when the
  // radius change is kept), and the radius and shank diameter expected after.
  struct Row {
    const char* name;
    ToolShape before;
    double delta;
    int changed;
    double radius;
    double shank;
  };
  // Kept shrink: radius 0.5 - 0.3 = 0.2, and shank 6 - 2·0.3 = 5.4. Refused: 0.2 - 0.3 would go
  // negative, so the radius stays 0.2 while the shank still drops 3 → 2.4. A result of exactly
  // zero is refused too (torus 1 - 1). The shank clamps at 0, for example 0.1 - 0.6.
  const Row rows[] = {
      {"kept shrink", toolShape(kToolBall, 0.5, 0.5, 6), -0.3, 1, 0.2, 5.4},
      {"growth leaves the shank", toolShape(kToolBall, 0.2, 0.2, 5.4), 0.3, 1, 0.5, 5.4},
      {"refused shrink still shrinks the shank", toolShape(kToolBall, 0.2, 0.2, 3), -0.3, 0, 0.2,
       2.4},
      {"refused shrink to zero", toolShape(kToolTorus, 1, 0.5, 4), -1, 0, 1, 2},
      {"kept shrink, shank never negative", toolShape(kToolBall, 0.2, 0.2, 0.1), -0.1, 1, 0.1, 0},
      {"refused shrink, shank never negative", toolShape(kToolBall, 0.2, 0.2, 0.1), -0.3, 0, 0.2,
       0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    ToolShape t = r.before;
    ModelRec m;
    modelInit(&m, kModelKindFacets);
    m.tool = &t;
    // A group with zero allowance whose tool is then overwritten with the same shape, so that
    // model and group start equal and must end with the same expectations.
    SurfaceGroup* g = surfaceGroupNew(&m, 0, 0, kModelKindFacets, 0, 1);
    ASSERT_NE(g, nullptr);
    g->tool = r.before;
    modelAppendGroup(&m, g);
    EXPECT_EQ(modelGrowTool(&m, r.delta), r.changed);
    EXPECT_NEAR(t.radius, r.radius, 1e-12);
    EXPECT_NEAR(t.shankDiameter, r.shank, 1e-12);
    // The corner radius is never touched by growth, whether the change is kept or refused.
    EXPECT_EQ(t.cornerRadius, r.before.cornerRadius);
    EXPECT_NEAR(m.groups->tool.radius, r.radius, 1e-12);
    EXPECT_NEAR(m.groups->tool.shankDiameter, r.shank, 1e-12);
    modelFreeSurfaces(&m);
  }
}

// modelGrowToolRetype applies the delta under the same refusal rule, then sets the type from the
// radii: radius equal to corner gives a ball, a positive smaller corner a torus, and zero corner a
// flat. The shank is left alone. A delta of 0 still retypes, so a flat tool with corner 1 becomes
// a torus.
TEST(Model, GrowToolRetypeDerivesTheTypeFromTheRadii) {
  struct Row {
    const char* name;
    ToolShape before;
    double delta;
    int16_t type;
    double radius;
  };
  const Row rows[] = {
      {"ball grown becomes torus", toolShape(kToolBall, 2, 2), 1, kToolTorus, 3},
      {"torus shrunk to its corner becomes ball", toolShape(kToolTorus, 3, 1), -2, kToolBall, 1},
      {"flat stays flat", toolShape(kToolFlat, 3, 0), 1, kToolFlat, 4},
      {"refused shrink keeps a ball", toolShape(kToolBall, 1, 1), -2, kToolBall, 1},
      {"torus mislabelled flat", toolShape(kToolFlat, 3, 1), 0, kToolTorus, 3},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    ToolShape t = r.before;
    ModelRec m;
    modelInit(&m, kModelKindFacets);
    m.tool = &t;
    SurfaceGroup* g = surfaceGroupNew(&m, 0, 0, kModelKindFacets, 0, 1);
    ASSERT_NE(g, nullptr);
    g->tool = r.before;
    modelAppendGroup(&m, g);
    modelGrowToolRetype(&m, r.delta);
    EXPECT_EQ(t.type, r.type);
    EXPECT_EQ(t.radius, r.radius);
    EXPECT_EQ(t.shankDiameter, r.before.shankDiameter);
    EXPECT_EQ(m.groups->tool.type, r.type);
    EXPECT_EQ(m.groups->tool.radius, r.radius);
    modelFreeSurfaces(&m);
  }
}

// Grids and diagonal extents go with the surfaces (the leak checker of the
// sanitizer build watches this); a working copy leaves them to the source.
TEST(Model, FreeSurfacesReleasesGridsAndDiagonalExtents) {
  // Builds every kind of storage modelFreeSurfaces must release: sorted facets, per-facet corners,
  // a copied group, the grids and the diagonal extents. The sanitizer build then reports anything
  // left over.
  ToolShape t = toolShape(kToolBall, 1, 1);
  ModelRec m, other;
  facetModel(&m, &t);
  facetModel(&other, &t);
  // The sort comes before the corners, because minCorners and maxCorners are indexed like the
  // facets and must pair with them after any reordering.
  ASSERT_TRUE(modelSortFacets(m.facets.full, m.facetCount));
  m.minCorners = static_cast<Vec3d*>(std::malloc(3 * sizeof(Vec3d)));
  m.maxCorners = static_cast<Vec3d*>(std::malloc(3 * sizeof(Vec3d)));
  modelFacetCorners(m.facets.full, 3, m.minCorners, m.maxCorners);
  m.boxMin = Vec3d{-1, -2, 0};
  m.boxMax = Vec3d{3, 1, 3};
  // A group holding a copy of other's facets; other keeps its own facets and is freed at the end.
  ASSERT_EQ(surfaceGroupCopyFacets(&m, &other), 1);
  ASSERT_EQ(modelBuildGrids(&m), 1);
  ASSERT_NE(m.grid, nullptr);
  // Diagonal extents are built only while this switch is on, and they live in the globals diagMin
  // and diagMax, not in the model. The switch is turned off again after the free so later tests
  // start without it.
  modelSetDiagonalBoxes(1);
  ASSERT_EQ(modelBuildDiagonalExtents(m.facets.full, 3), 1);

  ModelRec* copy = modelCopy(&m);
  ASSERT_NE(copy, nullptr);
  modelFreeCopy(copy);
  // Freeing the copy must leave the shared diagonal extents in place; only freeing the source's
  // surfaces releases them.
  EXPECT_NE(diagMin, nullptr);

  modelFreeSurfaces(&m);
  modelSetDiagonalBoxes(0);
  EXPECT_EQ(m.grid, nullptr);
  EXPECT_EQ(m.groups, nullptr);
  EXPECT_EQ(diagMin, nullptr);
  EXPECT_EQ(diagMax, nullptr);
  modelFreeSurfaces(&other);
}

// A model is empty when neither its own items nor any group's items hold anything. A list that
// exists but has no entries counts as empty, and for facets only facetCount is looked at.
TEST(Model, IsEmptyLooksAtTheModelAndEveryGroup) {
  ToolShape t = toolShape(kToolFlat, 2, 0);
  ModelRec m;
  modelInit(&m, kModelKindTriangles);
  m.tool = &t;
  EXPECT_EQ(modelIsEmpty(&m), 1);
  m.triangles = listTriNew(4);  // present but empty
  EXPECT_EQ(modelIsEmpty(&m), 1);

  SurfaceGroup* g = surfaceGroupNew(&m, 0, 0, kModelKindTriangles, 0, 2);
  ASSERT_NE(g, nullptr);
  modelAppendGroup(&m, g);
  EXPECT_EQ(modelIsEmpty(&m), 1);
  const Tri tri{{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}};
  listTriAppend(g->triangles, &tri);
  // One triangle in a group is enough, even though the model's own list is still empty.
  EXPECT_EQ(modelIsEmpty(&m), 0);  // items only in a group
  modelFreeSurfaces(&m);

  ModelRec f;
  facetModel(&f, &t);
  EXPECT_EQ(modelIsEmpty(&f), 0);
  f.facetCount = 0;
  // The facet storage is still allocated here; emptiness follows the count alone.
  EXPECT_EQ(modelIsEmpty(&f), 1);
  modelFreeSurfaces(&f);
}

TEST(Model, NewGroupCarriesTheGrownToolAndAnEmptyBox) {
  // The arguments map to the fields checked below: allowance 0.5, clip 1, item kind, and an
  // initial capacity of 10.
  ToolShape t = toolShape(kToolFlat, 4, 0, 8);
  ModelRec m;
  modelInit(&m, kModelKindFacets);
  m.tool = &t;
  SurfaceGroup* g = surfaceGroupNew(&m, 0.5, 1, kModelKindTriangles, 1, 10);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->kind, kModelKindTriangles);
  EXPECT_EQ(g->clip, 1);
  // As with toolShapeApplyAllowance, a flat tool with a positive allowance gets a corner, so the
  // group's copy becomes a torus of radius 4.5.
  EXPECT_EQ(g->tool.type, kToolTorus);
  EXPECT_EQ(g->tool.radius, 4.5);
  EXPECT_EQ(t.radius, 4.0);  // the model's tool is never changed
  EXPECT_EQ(t.type, kToolFlat);
  ASSERT_NE(g->triangles, nullptr);
  EXPECT_EQ(g->triangles->capacity, 10);
  EXPECT_EQ(g->triangles->count, 0);
  // The box starts inverted (min above max), so the first union with any item takes that item's
  // bounds exactly.
  EXPECT_GT(g->boxMin.x, g->boxMax.x);
  EXPECT_EQ(g->next, nullptr);
  // A group never appended to a model is released on its own with surfaceGroupFree.
  surfaceGroupFree(g);
}

// Checks descending top heights, that each upper corner's z is the facet's top, and that all four
// vertices lie inside their corner pair.
void expectSortedWithCorners(const Facet* f, int n, const Vec3d* lo, const Vec3d* hi) {
  for (int i = 0; i < n; ++i) {
    if (i > 0) {
      EXPECT_GE(facetTopZ(&f[i - 1]), facetTopZ(&f[i]));
    }
    EXPECT_EQ(hi[i].z, facetTopZ(&f[i]));
    for (const Vec3d& v : f[i].v) {
      EXPECT_TRUE(lo[i].x <= v.x && lo[i].y <= v.y && lo[i].z <= v.z);
      EXPECT_TRUE(hi[i].x >= v.x && hi[i].y >= v.y && hi[i].z >= v.z);
    }
  }
}

TEST(Model, MergeMovesGroupsAsClipAndCopiesTheOwnSurfaces) {
  // Merging moves other's groups to the end of m's list, after m's own group, and marks them clip.
  // It adds the merge allowance with tip mode 1 on top of each group's own allowance. It then
  // appends a new clip group holding a sorted, boxed and gridded copy of other's own facets, with
  // the bare tool.
  ToolShape t = toolShape(kToolBall, 2, 2);
  ModelRec m;
  modelInit(&m, kModelKindFacets);
  m.tool = &t;
  SurfaceGroup* first = surfaceGroupNew(&m, 0, 0, kModelKindFacets, 0, 1);
  modelAppendGroup(&m, first);

  ModelRec other;
  facetModel(&other, &t);
  SurfaceGroup* a = surfaceGroupNew(&other, 0.1, 0, kModelKindFacets, 0, 1);
  SurfaceGroup* b = surfaceGroupNew(&other, 0.2, 0, kModelKindFacets, 0, 1);
  modelAppendGroup(&other, a);
  modelAppendGroup(&other, b);

  // Arguments: the source model, the merge tip mode 1 and the merge allowance 0.5. The test
  // expects 0 back.
  EXPECT_EQ(modelMergeGroups(&m, &other, 1, 0.5), 0);
  EXPECT_EQ(other.groups, nullptr);
  EXPECT_EQ(other.facetCount, 3);  // other keeps its own surfaces

  std::vector<SurfaceGroup*> list;
  for (SurfaceGroup* g = m.groups; g != nullptr; g = g->next) list.push_back(g);
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[0], first);
  EXPECT_EQ(list[0]->clip, 0);
  EXPECT_EQ(list[1], a);
  EXPECT_EQ(list[2], b);
  // 2 + 0.1 own allowance + 0.5 merge allowance = 2.6, and for b, 2 + 0.2 + 0.5 = 2.7.
  EXPECT_NEAR(a->tool.radius, 2.6, 1e-12);  // its own allowance, then the merge allowance
  EXPECT_NEAR(b->tool.radius, 2.7, 1e-12);
  // Tip mode 1 on a ball sets the tip offset to the radius before the merge allowance: 2 + 0.1 =
  // 2.1.
  EXPECT_DOUBLE_EQ(a->tool.tipOffset, 2.1);  // tip mode 1 of the merge
  const SurfaceGroup* copied = list[3];
  EXPECT_EQ(copied->tool.radius, 2.0);  // copied without the allowance
  EXPECT_EQ(copied->tool.tipOffset, 0.0);
  for (const SurfaceGroup* g : list) {
    if (g != first) {
      EXPECT_EQ(g->clip, 1);
    }
  }
  ASSERT_EQ(copied->facetCount, 3);
  EXPECT_NE(copied->grid, nullptr);
  // The copied group owns new facet storage, unlike a working copy, which shares it.
  EXPECT_NE(copied->facets, other.facets);
  expectSortedWithCorners(copied->facets.full, 3, copied->minCorners, copied->maxCorners);
  EXPECT_EQ(copied->boxMin.x, -1);
  EXPECT_EQ(copied->boxMin.y, -2);
  EXPECT_EQ(copied->boxMax.x, 3);
  EXPECT_EQ(copied->boxMax.z, 3);
  modelFreeSurfaces(&m);
  modelFreeSurfaces(&other);
}

TEST(Model, GroupCopiesOfTrianglesAreSortedAndBoxed) {
  // surfaceGroupCopyTris returns -2 when the source has no triangle list or an empty one, and
  // surfaceGroupCopyFacets does the same when there are no facets. Neither adds a group then.
  ToolShape t = toolShape(kToolFlat, 1, 0);
  ModelRec m, other;
  modelInit(&m, kModelKindTriangles);
  modelInit(&other, kModelKindTriangles);
  m.tool = &t;
  EXPECT_EQ(surfaceGroupCopyTris(&m, &other), -2);
  other.triangles = listTriNew(2);
  EXPECT_EQ(surfaceGroupCopyTris(&m, &other), -2);
  EXPECT_EQ(surfaceGroupCopyFacets(&m, &other), -2);
  const Tri tris[] = {{{{0, 0, 1}, {1, 0, 0}, {0, 1, 0}}},
                      {{{5, 5, 0}, {6, 5, 7}, {5, 6, 0}}},
                      {{{-2, 0, 0}, {0, 0, 4}, {0, 3, 0}}}};
  // Tops 1, 7 and 4 in input order, expected back as 7, 4, 1. The copy's corner arrays follow that
  // new order, so index 1 is the triangle reaching x -2 and z 4.
  for (const Tri& tri : tris) listTriAppend(other.triangles, &tri);
  ASSERT_EQ(surfaceGroupCopyTris(&m, &other), 1);
  const SurfaceGroup* g = m.groups;
  ASSERT_NE(g, nullptr);
  // A plain group copy is not a clip group, unlike the groups added by a merge.
  EXPECT_EQ(g->clip, 0);
  ASSERT_EQ(g->triangles->count, 3);
  EXPECT_EQ(triTopZ(&g->triangles->items[0]), 7);
  EXPECT_EQ(triTopZ(&g->triangles->items[1]), 4);
  EXPECT_EQ(triTopZ(&g->triangles->items[2]), 1);
  EXPECT_EQ(g->maxCorners[1].z, 4);
  EXPECT_EQ(g->minCorners[1].x, -2);
  EXPECT_EQ(g->boxMin.x, -2);
  EXPECT_EQ(g->boxMax.x, 6);
  EXPECT_EQ(g->boxMax.z, 7);
  EXPECT_NE(g->grid, nullptr);
  modelFreeSurfaces(&m);
  modelFreeSurfaces(&other);
}

TEST(Model, WidenBoxByGroupsTakesTheUnion) {
  // The model's box is widened to cover every group's box: own 10..11, 10..11, 10..12 joined with
  // the group's -1..3, -2..1, 0..3.
  ToolShape t = toolShape(kToolFlat, 1, 0);
  ModelRec m, other;
  facetModel(&other, &t);
  modelInit(&m, kModelKindFacets);
  m.tool = &t;
  ASSERT_EQ(surfaceGroupCopyFacets(&m, &other), 1);
  // Own surfaces with their box: the union of both.
  m.facets = static_cast<Facet*>(std::malloc(sizeof(Facet)));
  m.facets.full[0] = Facet{0, {{10, 10, 10}, {11, 10, 10}, {11, 11, 12}, {11, 11, 12}}};
  m.facetCount = 1;
  m.boxMin = Vec3d{10, 10, 10};
  m.boxMax = Vec3d{11, 11, 12};
  modelWidenBoxByGroups(&m);
  EXPECT_EQ(m.boxMin.x, -1);
  EXPECT_EQ(m.boxMin.y, -2);
  EXPECT_EQ(m.boxMin.z, 0);
  EXPECT_EQ(m.boxMax.x, 11);
  EXPECT_EQ(m.boxMax.z, 12);
  modelFreeSurfaces(&m);
  modelFreeSurfaces(&other);
}

TEST(Model, WidenBoxByGroupsWithoutOwnSurfacesDoesNotTakeInTheOrigin) {
  // Without own surfaces, the model's starting box must not count. Were it taken in, the origin
  // would pull the minimum below 50, 60, 70. The empty group's inverted box adds nothing either.
  ToolShape t = toolShape(kToolFlat, 1, 0);
  ModelRec m, other;
  modelInit(&other, kModelKindFacets);
  other.facets = static_cast<Facet*>(std::malloc(sizeof(Facet)));
  other.facets.full[0] = Facet{0, {{50, 60, 70}, {51, 60, 70}, {51, 61, 75}, {51, 61, 75}}};
  other.facetCount = 1;
  modelInit(&m, kModelKindFacets);
  m.tool = &t;
  SurfaceGroup* empty = surfaceGroupNew(&m, 0, 0, kModelKindFacets, 0, 1);
  modelAppendGroup(&m, empty);
  ASSERT_EQ(surfaceGroupCopyFacets(&m, &other), 1);
  modelWidenBoxByGroups(&m);
  EXPECT_EQ(m.boxMin.x, 50);
  EXPECT_EQ(m.boxMin.z, 70);
  EXPECT_EQ(m.boxMax.y, 61);
  EXPECT_EQ(m.boxMax.z, 75);
  modelFreeSurfaces(&m);
  modelFreeSurfaces(&other);
}

TEST(Model, TopZComparators) {
  // Heights of a and b, the expected tolerant result (shared by facets and triangles) and the
  // expected exact result. 1 means a's top is lower, so a sorts after b.
  struct Row {
    double za, zb;
    int tol, exact;
  };
  for (const Row& r : {Row{1, 2, 1, 1}, Row{2, 1, -1, -1}, Row{1, 1.000009, 0, 1},
                       Row{1.000009, 1, 0, -1}, Row{1, 1.00002, 1, 1}, Row{3, 3, 0, 0}}) {
    SCOPED_TRACE(testing::Message() << r.za << " vs " << r.zb);
    // The first vertex sits 5 below za and the third at 0, so for every row a's top is za, from
    // the middle vertex. b's top is zb, from its first vertex.
    const Tri a{{{0, 0, r.za - 5}, {1, 0, r.za}, {0, 1, 0}}};
    const Tri b{{{0, 0, r.zb}, {1, 0, -3}, {0, 1, 0}}};
    const Facet fa{0, {a.v[0], a.v[1], a.v[2], a.v[2]}};
    // fb's top is on its fourth vertex, so the facet comparison must look at all four vertices.
    const Facet fb{0, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 1, r.zb}}};
    EXPECT_EQ(facetCompareTopZ(&fa, &fb), r.tol);
    EXPECT_EQ(triCompareTopZTol(&a, &b), r.tol);
    EXPECT_EQ(triCompareTopZ(&a, &b), r.exact);
  }
}

TEST(Model, SortKeepsItemsWithCornersInTopZOrder) {
  std::vector<Facet> f;
  // A fixed linear congruential generator, so the data repeats from run to run; each draw is
  // 0..99.9 in steps of 0.1.
  unsigned seed = 12345;
  auto next = [&]() {
    seed = seed * 1103515245u + 12345u;
    return static_cast<double>((seed >> 8) % 1000) / 10.0;
  };
  for (int i = 0; i < 500; ++i) {
    f.push_back(Facet{static_cast<uint16_t>(i),
                      {{next(), next(), next()},
                       {next(), next(), next()},
                       {next(), next(), next()},
                       {next(), next(), next()}}});
  }
  std::vector<Facet> sorted = f;
  ASSERT_TRUE(modelSortFacets(sorted.data(), 500));
  std::vector<Vec3d> lo(500), hi(500);
  modelFacetCorners(sorted.data(), 500, lo.data(), hi.data());
  expectSortedWithCorners(sorted.data(), 500, lo.data(), hi.data());
  // A permutation: every original facet is there once (tags are unique).
  std::vector<int> seen(500, 0);
  // Tags are 0..499, so counting each once proves the sort neither lost nor duplicated a facet.
  for (const Facet& x : sorted) ++seen[x.tag];
  for (int s : seen) EXPECT_EQ(s, 1);
}

// Equal top heights keep their order, as a stable sort keeps it, also for
// counts sorted in chunks, by one thread and by several.
TEST(Model, SortOrderIsTheStableOrderOfTheTopHeights) {
  // The counts run from a handful up to ones large enough to be sorted in chunks. Each facet's
  // index is kept in v[3].x, not the 16-bit tag, which cannot hold indices beyond 65535. That
  // field never affects the top, since v[3].z is 0 and the top is z.
  for (const int n : {7, 500, 40000, 100003, 300007}) {
    std::vector<Facet> f;
    unsigned seed = 977;
    for (int i = 0; i < n; ++i) {
      seed = seed * 1103515245u + 12345u;
      // Only 37 distinct heights, so most facets tie and stability decides their order.
      const double z = static_cast<double>((seed >> 8) % 37);  // many ties
      f.push_back(
          Facet{static_cast<uint16_t>(i), {{0, 0, z}, {1, 0, z - 1}, {0, 1, 0}, {0, 1, 0}}});
      f.back().v[3].x = i;  // the identity of the facet
    }
    std::vector<Facet> want = f;
    std::stable_sort(want.begin(), want.end(),
                     [](const Facet& a, const Facet& b) { return facetTopZ(&a) > facetTopZ(&b); });
    // The order alone, as a loader that places its items itself asks for it.
    std::vector<double> keys(n);
    // The keys are taken before f is sorted in place below, so order refers to the original
    // indices.
    for (int i = 0; i < n; ++i) keys[i] = facetTopZ(&f[i]);
    std::vector<int> order(n);
    ASSERT_TRUE(modelTopZOrder(keys.data(), n, order.data()));
    ASSERT_TRUE(modelSortFacets(f.data(), n));
    for (int i = 0; i < n; ++i) {
      ASSERT_EQ(f[i].v[3].x, want[i].v[3].x) << n << " at " << i;
      ASSERT_EQ(order[i], static_cast<int>(want[i].v[3].x)) << n << " at " << i;
    }
  }
}

// The indices of keys by descending key, equal keys and those that are not
// numbers (last) in index order: what the top-z order must give.
std::vector<int> stableTopFirstOrder(const std::vector<double>& keys) {
  // A stable sort with "greater" as the order. NaN goes after any number and ties with other NaNs,
  // so NaNs end up last in index order. -0.0 and 0.0 compare equal and so keep index order too.
  std::vector<int> order(keys.size());
  for (std::size_t i = 0; i < keys.size(); ++i) order[i] = static_cast<int>(i);
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
    const double x = keys[a];
    const double y = keys[b];
    if (std::isnan(x) || std::isnan(y)) return !std::isnan(x) && std::isnan(y);
    return x > y;
  });
  return order;
}

// Any heights: negative ones, both zeros (equal), infinities, the smallest
// magnitudes and values that are not numbers (last, in index order).
TEST(Model, TopZOrderIsTheStableOrderOfAnyHeights) {
  // The fourteen special values come first, then random picks of them times 1, 2 or 3. Infinities
  // and NaN stay what they are, while the smallest magnitudes become distinct neighbours.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const double special[] = {-0.0, 0.0, nan,    -inf,  inf, 4.9e-324, -4.9e-324,
                            -1.5, 1.5, -1e300, 1e300, 2.0, -2.0,     0.0};
  for (const int n : {14, 9001, 70001}) {
    std::vector<double> keys(n);
    unsigned seed = 4242;
    for (int i = 0; i < n; ++i) {
      seed = seed * 1103515245u + 12345u;
      keys[i] = i < 14 ? special[i] : special[(seed >> 8) % 14] * ((seed >> 20) % 3 + 1);
    }
    const std::vector<int> want = stableTopFirstOrder(keys);
    std::vector<int> order(n);
    ASSERT_TRUE(modelTopZOrder(keys.data(), n, order.data()));
    for (int i = 0; i < n; ++i) ASSERT_EQ(order[i], want[i]) << n << " at " << i;
    // The same order in the caller's room, whatever that room held.
    std::vector<uint64_t> roomA(2 * static_cast<std::size_t>(n), 0xabababababababab);
    // Two scratch buffers of 2n 64-bit words each, filled with unlike patterns, show that the
    // result of modelTopZOrderIn does not depend on what the caller's memory held. orderIn starts
    // at -1 so an entry left unwritten would show.
    std::vector<uint64_t> roomB(2 * static_cast<std::size_t>(n), ~uint64_t{0});
    std::vector<int> orderIn(n, -1);
    static_assert(kTopZOrderScratchPerItem == 2 * sizeof(uint64_t));
    modelTopZOrderIn(keys.data(), n, orderIn.data(), roomA.data(), roomB.data());
    for (int i = 0; i < n; ++i) ASSERT_EQ(orderIn[i], want[i]) << n << " at " << i << " in room";
  }
}

// The order is the stable one for any team: by one thread, by the runs that
// a few threads sort and merge (two, three, five and seven runs, the odd one
// merged alone at some level) and by the chunks of several threads, with
// many equal heights (whose index order the merges must keep across the
// runs) and heights of any kind.
TEST(Model, TopZOrderIsTheStableOrderForAnyTeam) {
  // Counts chosen per the names below; each runs once with only ties among small integers and once
  // with signed zeros, NaN and negatives.
  struct Row {
    const char* name;
    int count;
  };
  const Row rows[] = {{"at the least count sorted in chunks", 1 << 15},
                      {"two runs", 65537},
                      {"three runs", 100003},
                      {"five runs", 163841},
                      {"seven runs", 229375},
                      {"several threads' chunks", 300007}};
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double special[] = {-0.0, 0.0, nan, -1.5, 1.5, 2.0, -2.0};
  const int saved = omp_get_max_threads();
  for (const Row& row : rows) {
    for (const bool anyKind : {false, true}) {
      const int n = row.count;
      std::vector<double> keys(n);
      unsigned seed = 31337;
      for (int i = 0; i < n; ++i) {
        seed = seed * 1103515245u + 12345u;
        keys[i] = anyKind ? special[(seed >> 8) % 7] * ((seed >> 20) % 3 + 1)
                          : static_cast<double>((seed >> 8) % 53);  // many ties
      }
      const std::vector<int> want = stableTopFirstOrder(keys);
      for (const int threads : {1, 3, 8}) {
        // The thread count is restored straight after the call, before any ASSERT can return, so a
        // failure cannot leave the setting changed for later tests.
        omp_set_num_threads(threads);
        std::vector<int> order(n, -1);
        const bool sorted = modelTopZOrder(keys.data(), n, order.data());
        omp_set_num_threads(saved);
        ASSERT_TRUE(sorted);
        for (int i = 0; i < n; ++i) {
          ASSERT_EQ(order[i], want[i]) << row.name << (anyKind ? ", heights of any kind" : "")
                                       << ", " << threads << " threads, at " << i;
        }
      }
    }
  }
}

// Heights read from single precision of both signs share their low bits
// within each sign, and some digits go unsorted then; a height of full
// precision among them, or low bits that differ only among the negative or
// only among the positive heights, must still order every height.
TEST(Model, TopZOrderOfSinglePrecisionHeightsOfBothSigns) {
  // Keys are floats from -5 to 5 in steps of 0.005, widened to double. Each row may insert one
  // value at index 5, with its float rounding and its two neighbouring doubles after it. The
  // expected order is a plain stable sort on "greater", since no NaN occurs.
  struct Row {
    const char* name;
    double odd;  // placed at index 5; 0 for none
  };
  const Row rows[] = {{"single precision only", 0.0},
                      {"one full-precision positive height", 1.0 + 0x1p-40},
                      {"one full-precision negative height", -(1.0 + 0x1p-40)},
                      {"one positive height off by its last bit", 0.75 + 0x1p-52},
                      {"one negative height off by its last bit", -(0.75 + 0x1p-52)}};
  for (const Row& row : rows) {
    for (const int n : {200, 70001}) {
      std::vector<double> keys(n);
      unsigned seed = 99;
      for (int i = 0; i < n; ++i) {
        seed = seed * 1103515245u + 12345u;
        keys[i] = static_cast<float>(static_cast<double>((seed >> 8) % 2001) / 200.0 - 5.0);
      }
      // Heights next to the odd one, so that only its low bits tell them apart.
      if (row.odd != 0.0) {
        keys[5] = row.odd;
        keys[6] = static_cast<float>(row.odd);
        // nextafter toward 0 and toward twice the value gives the double just nearer zero and the
        // one just farther from it, on the same side of zero as the odd value.
        keys[7] = std::nextafter(row.odd, 0.0);
        keys[8] = std::nextafter(row.odd, 2.0 * row.odd);
      }
      std::vector<int> want(n);
      for (int i = 0; i < n; ++i) want[i] = i;
      std::stable_sort(want.begin(), want.end(), [&](int a, int b) { return keys[a] > keys[b]; });
      std::vector<int> order(n);
      ASSERT_TRUE(modelTopZOrder(keys.data(), n, order.data()));
      for (int i = 0; i < n; ++i)
        ASSERT_EQ(order[i], want[i]) << row.name << ", " << n << " at " << i;
    }
  }
}

// Facets in the xy plane (z = 0) from four xy corners.
Facet planarFacet(Vec2d a, Vec2d b, Vec2d c, Vec2d d) {
  // Tag 0 and z 0 everywhere, so only the xy winding of the four corners matters.
  return Facet{0, {{a.x, a.y, 0}, {b.x, b.y, 0}, {c.x, c.y, 0}, {d.x, d.y, 0}}};
}

// facetOrientCcw must reverse a clockwise facet by swapping its second and fourth vertices,
// keeping the first and third. A counter-clockwise or fully collinear facet is left as is. memcmp
// makes sure no other bit changes.
TEST(Model, OrientCcwSwapsTheSecondAndFourthVertexOfClockwiseFacets) {
  struct Row {
    const char* name;
    Facet facet;
    bool swapped;
  };
  const Row rows[] = {
      {"counter-clockwise", planarFacet({0, 0}, {1, 0}, {1, 1}, {0, 1}), false},
      {"clockwise", planarFacet({0, 0}, {0, 1}, {1, 1}, {1, 0}), true},
      // The first corner turns by 1.1e-5 to the left: it decides.
      {"first corner just above tolerance", planarFacet({0, 0}, {1, 0}, {2, 1.1e-5}, {1, -1}),
       false},
      // It turns by 0.9e-5 only: the next corner, a right turn, decides.
      {"first corner below tolerance", planarFacet({0, 0}, {1, 0}, {2, 0.9e-5}, {1, -1}), true},
      // Two repeated vertices: the third corner decides.
      {"third corner decides, left", planarFacet({0, 0}, {1, 0}, {1, 0}, {0, 1}), false},
      {"third corner decides, right", planarFacet({0, 0}, {1, 0}, {1, 0}, {0, -1}), true},
      {"clockwise triangle", planarFacet({0, 0}, {0, 1}, {1, 0}, {1, 0}), true},
      {"all on one line", planarFacet({0, 0}, {1, 1}, {2, 2}, {3, 3}), false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Facet f = r.facet;
    facetOrientCcw(&f);
    Facet want = r.facet;
    if (r.swapped) std::swap(want.v[1], want.v[3]);
    EXPECT_EQ(std::memcmp(&f, &want, sizeof(Facet)), 0);
  }
}

// triTopVertexFirst rotates the vertices so the highest comes first, keeping their cyclic order
// and so the orientation. On ties, the earliest of the highest wins: {1,3,3} starts at 1, {2,2,2}
// at 0.
TEST(Model, TopVertexFirstRotatesAndKeepsTheOrientation) {
  struct Row {
    double z[3];
    int first;  // index of the vertex that comes first
  };
  const Row rows[] = {
      {{1, 3, 2}, 1}, {{1, 2, 3}, 2}, {{3, 1, 2}, 0}, {{1, 3, 3}, 1}, {{2, 2, 2}, 0}};
  for (const Row& r : rows) {
    Tri t{{{0, 0, r.z[0]}, {1, 0, r.z[1]}, {0, 1, r.z[2]}}};
    const Tri before = t;
    triTopVertexFirst(&t);
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(std::memcmp(&t.v[k], &before.v[(r.first + k) % 3], sizeof(Vec3d)), 0)
          << "first " << r.first << " vertex " << k;
    }
  }
}

}  // namespace

// ---- The short form of triangle facets ---------------------------------------------

namespace {

// One short-form case: a facet and whether packing it must succeed.
struct ShortFormRow {
  const char* name;
  Facet facet;
  bool packs;  // whether the short form may hold it
};

// The largest finite double and the smallest denormal, used to show packing loses nothing at
// either end of the range.
constexpr double kHuge = std::numeric_limits<double>::max();
constexpr double kTiny = std::numeric_limits<double>::denorm_min();

// A triangle stored as a facet repeats its third vertex, bit for bit, as the fourth.
Facet triangleFacet(uint16_t tag, Vec3d a, Vec3d b, Vec3d c) { return Facet{tag, {a, b, c, c}}; }

// Compares bits, not values, so 0.0 and -0.0 count as different, which operator== would miss.
bool sameBits(const Vec3d& a, const Vec3d& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

class FacetShortForm : public ::testing::TestWithParam<ShortFormRow> {};

// A facet the short form holds comes back bit for bit, tag included, from
// its record and corners; one it cannot hold is refused, and a set with such
// a facet keeps the full form.
TEST_P(FacetShortForm, GivesEveryVertexBackOrRefuses) {
  // Packing is tried on the facet alone, then on a pair with an ordinary triangle. modelPackFacets
  // must return null for the pair exactly when the single facet is refused. A packed array is read
  // back two ways, whole records and a vertex pointer that may point into scratch. Both must match
  // the input bit for bit, tag included.
  const ShortFormRow& row = GetParam();
  Vec3d lo, hi;
  modelFacetCorners(&row.facet, 1, &lo, &hi);
  // Value-initialised so the single pack writes into a known record.
  FacetTriangle t{};
  ASSERT_EQ(facetTrianglePack(row.facet, lo, hi, &t), row.packs);
  const Facet plain = triangleFacet(0, {0, 0, 0}, {1, 0, 0}, {0, 1, 1});
  const Facet both[2] = {plain, row.facet};
  Vec3d los[2], his[2];
  modelFacetCorners(both, 2, los, his);
  FacetTriangle* packed = modelPackFacets(both, 2, los, his);
  EXPECT_EQ(packed != nullptr, row.packs);
  // A refused set has nothing to unpack or free.
  if (packed == nullptr) return;
  const FacetArray array = FacetArray::ofPacked(packed);
  for (int i = 0; i < 2; ++i) {
    const Facet back = facetRecord(array, los, his, i);
    Vec3d scratch[4];
    const Vec3d* v = facetVertices(array, los, his, i, scratch);
    EXPECT_EQ(back.tag, both[i].tag);
    for (int k = 0; k < 4; ++k) {
      EXPECT_TRUE(sameBits(back.v[k], both[i].v[k])) << "facet " << i << " vertex " << k;
      EXPECT_TRUE(sameBits(v[k], both[i].v[k])) << "facet " << i << " vertex " << k;
    }
  }
  // Releases the packed storage created by modelPackFacets through the array that wraps it.
  facetArrayFree(array);
}

INSTANTIATE_TEST_SUITE_P(
    Facets, FacetShortForm,
    ::testing::Values(
        ShortFormRow{"distinct", triangleFacet(0, {1, 5, 9}, {3, 2, 7}, {2, 8, 4}), true},
        ShortFormRow{"tag_kept", triangleFacet(0x000d, {1, 5, 9}, {3, 2, 7}, {2, 8, 4}), true},
        ShortFormRow{"two_equal_per_axis", triangleFacet(0, {1, 0, 2}, {1, 2, 2}, {3, 2, 5}), true},
        ShortFormRow{"level", triangleFacet(0, {0, 0, 2}, {4, 0, 2}, {0, 4, 2}), true},
        ShortFormRow{"one_point", triangleFacet(0, {7, 7, 7}, {7, 7, 7}, {7, 7, 7}), true},
        ShortFormRow{"segment", triangleFacet(0, {0, 0, 1}, {5, 5, 3}, {5, 5, 3}), true},
        ShortFormRow{"negative_zero_beside_zero",
                     triangleFacet(0, {0.0, -0.0, 1}, {-0.0, 0.0, 1}, {1, 1, -0.0}), true},
        ShortFormRow{"negative_zero_everywhere",
                     triangleFacet(0, {-0.0, -0.0, -0.0}, {-0.0, 1, -0.0}, {1, -0.0, -0.0}), true},
        ShortFormRow{
            "huge",
            triangleFacet(0, {kHuge, -kHuge, 1e300}, {-kHuge, kHuge, -1e300}, {1e300, 0, kHuge}),
            true},
        ShortFormRow{
            "tiny",
            triangleFacet(0, {kTiny, -kTiny, 1e-310}, {-kTiny, 0, kTiny}, {1e-310, kTiny, -kTiny}),
            true},
        // Three equal values of which the corners can name only one sign.
        ShortFormRow{"zeros_of_both_signs_alike",
                     triangleFacet(0, {0.0, 1, 2}, {-0.0, 2, 3}, {-0.0, 3, 1}), false},
        ShortFormRow{"quad", Facet{0, {{0, 0, 0}, {1, 0, 0}, {1, 1, 1}, {0, 1, 1}}}, false},
        // Equal to the third vertex, not the same bits: the fourth is its own.
        ShortFormRow{"fourth_vertex_other_zero",
                     Facet{0, {{1, 2, 3}, {2, 3, 1}, {0.0, 1, 2}, {-0.0, 1, 2}}}, false}),
    [](const ::testing::TestParamInfo<ShortFormRow>& info) { return info.param.name; });

}  // namespace
