// What the tests of the point drop share: the tools of the closed-form
// cases, a drop at one position with its whole outcome, the comparison of two
// outcomes bit for bit, and the grids a job builds for a crowded mesh with and
// without bins.
#pragma once

#include <gtest/gtest.h>

#include "model/contact/contact_settings.h"
#include "model/drop/point/contact_drop.h"
#include "model/mesh/model_grid.h"
#include "support/test_models.h"

namespace contact_drop_test {

using testmodels::TestModel;

inline constexpr double kR = 3.0;        // tool radius of the closed-form cases
inline constexpr double kRc = 1.0;       // torus corner radius
inline constexpr double kLow = -1000.0;  // in-height of every drop

inline ToolShape toolOf(int type) {
  switch (type) {
    case kToolBall:
      return testmodels::ballTool(kR);
    case kToolFlat:
      return testmodels::flatTool(kR);
    default:
      return testmodels::torusTool(kR, kRc);
  }
}

struct DropResult {
  int result;
  double z;
  Vec3d contact;
  int kind;
};

inline DropResult dropAt(ModelRec* model, const ToolShape* tool, double x, double y,
                         ContactContext* ctx = nullptr) {
  ContactContext local;
  if (ctx == nullptr) ctx = contactContextLoad(&local);
  Vec3d pos{x, y, kLow};
  Vec3d contact{};
  int kind = -1;
  const int r = contactDropOnModelSurface(ctx, model, tool, &pos, &contact, &kind);
  return {r, pos.z, contact, kind};
}

// Walks a candidate list from startZ with the scan of the model's kind; the
// height reached is left in *pos.
inline DropResult scanList(const ContactContext* ctx, const CandidateList* list, Vec3d* pos,
                           double startZ, const ToolShape* tool, int kind) {
  Vec3d c{};
  int k = 0;
  const int r = kind == kModelKindFacets
                    ? contactScanCandidates(ctx, list, pos, startZ, tool, &c, &k)
                    : contactScanTriCandidates(ctx, list, pos, startZ, tool, &c, &k);
  return {r, pos->z, c, k};
}

// Two drops with the same outcome to the bit.
inline void expectSameDrop(const DropResult& a, const DropResult& b) {
  EXPECT_EQ(a.result, b.result);
  EXPECT_EQ(a.z, b.z);
  EXPECT_EQ(a.kind, b.kind);
  EXPECT_EQ(a.contact.x, b.contact.x);
  EXPECT_EQ(a.contact.y, b.contact.y);
  EXPECT_EQ(a.contact.z, b.contact.z);
}

class ContactDropTest : public ::testing::Test {
 protected:
  void SetUp() override { contactSettingsReset(); }
  void TearDown() override { contactSettingsReset(); }
};

// Gives two models of one crowded mesh the grid a job builds (the 400-cell
// rule with its finer cells, and bins where cells crowd) and a candidate
// list, then takes the bins from the second, whose drops then walk its
// cells as they are.  False when the first got no bins.
inline bool jobGridsWithAndWithoutBins(TestModel* binned, TestModel* whole) {
  for (TestModel* m : {binned, whole}) {
    m->buildGrid();
    m->enableCandidates();
  }
  if (binned->model()->grid->bins == nullptr) return false;
  itemBinsFree(whole->model()->grid->bins);
  whole->model()->grid->bins = nullptr;
  return true;
}

}  // namespace contact_drop_test
