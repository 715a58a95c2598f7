/*
 * Checks the polyline list helpers on small lines laid along x, where each point's x equals its
 * index, so the kept x values show which source points survived. Parameterised rows cover reduced
 * copying and the dropping of short runs. Other tests cover list reversal, the Shown and Reduced
 * append and prepend forms, the Taken form that keeps the pline it is given, and what gets
 * displayed. Display is counted through a record capture that serves as the output context for
 * each test's lifetime.
 */
#include "cycles/profile/paths/pline_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "geometry/frame/working_frame.h"
#include "output/adapter/output_adapter.h"
#include "output/output_channels.h"
#include "output/output_cycle.h"
#include "support/record_capture.h"
#include "support/test_plines.h"

namespace {

using tsupport::PlinePtr;
using tsupport::plineThrough;

// Status words for the rows: contact and cut, no contact and gap, contact and dropped, contact and
// special; the one-letter names keep the row tables short enough to read as lines.
constexpr PointStatus C = pointStatusMake(kPointKindContact, kPointCut);
constexpr PointStatus G = pointStatusMake(kPointKindNoContact, kPointGap);
constexpr PointStatus D = pointStatusMake(kPointKindContact, kPointDropped);
constexpr PointStatus S = pointStatusMake(kPointKindContact, kPointSpecial);

// Points 0, 1, 2, ... along x, one per status word.
PlinePtr lineOf(const std::vector<PointStatus>& status, int withAxes = 0) {
  // Point i sits at x = i, so after any copy a point's x gives its index in the source, which the
  // tests use to look up that point's source status, params, axes and flags.
  std::vector<Vec3d> pts;
  for (size_t i = 0; i < status.size(); ++i) pts.push_back({static_cast<double>(i), 0.0, 0.0});
  return plineThrough(pts, status, withAxes);
}

// Reads back the x of every point in order; on lineOf sources this is exactly the list of source
// indices that were kept.
std::vector<double> xs(const Pline* pl) {
  std::vector<double> out;
  for (int i = 0; i < pl->count; ++i) out.push_back(pl->points[i].x);
  return out;
}

// Walks from first through next to the null end, collecting each pline's tag; the tests set tags
// so that copies can be told apart by position.
std::vector<int> tags(const PlineList* list) {
  std::vector<int> out;
  for (const PlineListNode* n = list->first; n != nullptr; n = n->next)
    out.push_back(n->pline->tag);
  return out;
}

// Lets unique_ptr release a list through plineListFree, so a list is freed even when an ASSERT
// leaves the test early.
struct ListDeleter {
  void operator()(PlineList* l) const { plineListFree(l); }
};
using ListPtr = std::unique_ptr<PlineList, ListDeleter>;

// A display capture made the output cycle for the test's lifetime.
class DisplayCapture {
 public:
  // Resets the working frame and routes output records into this capture; the destructor clears
  // the context so no output reaches the capture after it is destroyed.
  DisplayCapture() {
    frameReset();
    outSetContext(&cap_.ctx);
  }
  ~DisplayCapture() { outSetContext(nullptr); }
  // Point counts of the polylines displayed since the last call.
  std::vector<int> polylines() {
    std::vector<int> out;
    // take() returns only the records gathered since the previous call; code 3001 opens a new
    // entry at 0 and each 3113 adds one to the newest, so 3001, 3113, 3113, 3001, 3113 gives {2,
    // 1}.
    for (const CapturedRecord& r : cap_.take()) {
      if (r.code == 3001) out.push_back(0);
      if (r.code == 3113) ++out.back();
    }
    return out;
  }

 private:
  RecordCapture cap_{41};
};

// One row of the reduce table: the status of each point and the x values that plineCopyReduced is
// expected to keep.
struct ReduceRow {
  const char* name;
  std::vector<PointStatus> status;
  std::vector<double> kept;  // x of the kept points
};

class CopyReducedTest : public ::testing::TestWithParam<ReduceRow> {};

TEST_P(CopyReducedTest, KeepsTheEndsOfGapStretchesAndDropsDroppedPoints) {
  const ReduceRow& row = GetParam();
  // Each row runs with and without axes, because the copy has to carry over the axes choice as
  // well as the points.
  for (int withAxes : {0, 1}) {
    PlinePtr src = lineOf(row.status, withAxes);
    src->tag = 7;
    PlinePtr dst(plineNew(0, 1));
    // Beyond the kept x values, plineCountReduced must predict the same count, the tag must carry
    // over, and each kept point must take its status and params from the source index that its x
    // names.
    ASSERT_EQ(plineCopyReduced(src.get(), dst.get()), 1);
    EXPECT_EQ(xs(dst.get()), row.kept);
    EXPECT_EQ(plineCountReduced(src.get()), static_cast<int>(row.kept.size()));
    EXPECT_EQ(dst->tag, 7);
    for (int i = 0; i < dst->count; ++i) {
      const int at = static_cast<int>(dst->points[i].x);
      EXPECT_EQ(dst->status[i], src->status[at]);
      EXPECT_EQ(dst->params[i], src->params[at]);
      // Without axes, every copied point reads axis x 0, axis z 1 and flag 0; with axes, the
      // index-based values set by lineOf come through.
      EXPECT_EQ(dst->axes[i].x, withAxes ? at : 0.0);
      EXPECT_EQ(dst->axes[i].z, 1.0);
      EXPECT_EQ(dst->flags[i], withAxes ? at : 0);
    }
  }
}

// Reading the rows: in {C, G, G, G, C} the gap stretch 1..3 keeps its ends 1 and 3 and loses 2,
// while a stretch of two gaps has no inside to drop. In {G, G, D, G, G} the dropped point splits
// the gaps into two stretches of two, so all four gaps stay, and S points are kept even between
// gaps.
INSTANTIATE_TEST_SUITE_P(
    Rows, CopyReducedTest,
    ::testing::Values(ReduceRow{"empty", {}, {}}, ReduceRow{"all_cut", {C, C, C}, {0, 1, 2}},
                      ReduceRow{"inner_gaps", {C, G, G, G, C}, {0, 1, 3, 4}},
                      ReduceRow{"two_gaps", {C, G, G, C}, {0, 1, 2, 3}},
                      ReduceRow{"all_gaps", {G, G, G, G}, {0, 3}},
                      ReduceRow{"dropped", {D, C, D, C, D}, {1, 3}},
                      ReduceRow{"dropped_between_gaps", {G, G, D, G, G}, {0, 1, 3, 4}},
                      ReduceRow{"special_kept", {S, G, S}, {0, 1, 2}}),
    [](const auto& info) { return std::string(info.param.name); });

// Reversing an empty list must leave first and last null, and after a real reversal last must end
// the chain with a null next. The final plineListFree(nullptr) checks that a null list is
// accepted.
TEST(PlineList, ReverseTurnsTheNodeOrder) {
  ListPtr list(plineListNew());
  plineListReverse(list.get());
  EXPECT_EQ(list->first, nullptr);
  EXPECT_EQ(list->last, nullptr);
  for (int tag : {1, 2, 3}) {
    PlinePtr pl = lineOf({C, C});
    pl->tag = tag;
    ASSERT_EQ(plineListAppendReduced(list.get(), pl.get()), 1);
  }
  plineListReverse(list.get());
  EXPECT_EQ(tags(list.get()), (std::vector<int>{3, 2, 1}));
  EXPECT_EQ(list->last->pline->tag, 1);
  EXPECT_EQ(list->last->next, nullptr);
  plineListFree(nullptr);
}

// Shown additions remove dropped points but keep gaps whole, so {C, D, C, G, C} becomes x 0, 2, 3,
// 4. A copy has axes only when its source has them, a null list or null pline gives -1, and the
// prepended tag 9 must come before the two appended lines.
TEST(PlineList, ShownCopiesDropDroppedPointsAndKeepTheAxesChoice) {
  ListPtr list(plineListNew());
  for (int withAxes : {0, 1}) {
    PlinePtr pl = lineOf({C, D, C, G, C}, withAxes);
    pl->tag = withAxes + 1;
    ASSERT_EQ(plineListAppendShown(list.get(), pl.get()), 1);
  }
  PlinePtr front = lineOf({C});
  front->tag = 9;
  ASSERT_EQ(plineListPrependShown(list.get(), front.get()), 1);
  EXPECT_EQ(tags(list.get()), (std::vector<int>{9, 1, 2}));
  const Pline* noAxes = list->first->next->pline;
  const Pline* withAxes = list->last->pline;
  EXPECT_EQ(xs(noAxes), (std::vector<double>{0, 2, 3, 4}));
  EXPECT_EQ(noAxes->axes, nullptr);
  ASSERT_NE(withAxes->axes, nullptr);
  // The second kept point came from source index 2, so its axis x is 2.
  EXPECT_EQ(withAxes->axes[1].x, 2.0);
  EXPECT_EQ(plineListAppendShown(nullptr, front.get()), -1);
  EXPECT_EQ(plineListAppendShown(list.get(), nullptr), -1);
}

TEST(PlineList, ATakenPathIsShownCompactedAndKeptItself) {
  DisplayCapture display;
  ListPtr list(plineListNew());
  PlinePtr shown = lineOf({C, D, C, G, C}, 1);
  ASSERT_EQ(plineListAppendShown(list.get(), shown.get()), 1);
  // The Taken form puts this very pline into the list and compacts it in place, so the test
  // releases it and leaves freeing to the list.
  Pline* taken = lineOf({C, D, C, G, C}, 1).release();
  ASSERT_EQ(plineListAppendShownTaken(list.get(), taken), 1);
  EXPECT_EQ(list->last->pline, taken);
  // The same display and the same points as the copy.
  const std::vector<int> both = display.polylines();
  EXPECT_EQ(both, (std::vector<int>{3, 1, 3, 1}));
  EXPECT_EQ(xs(taken), xs(list->first->pline));
  EXPECT_EQ(xs(taken), (std::vector<double>{0, 2, 3, 4}));
  EXPECT_EQ(plineListAppendShownTaken(list.get(), nullptr), -1);
  // Even when the call fails, the Taken form owns the pline it was given, so nothing leaks here.
  EXPECT_EQ(plineListAppendShownTaken(nullptr, lineOf({C}).release()), -1);  // freed
}

// {C, G, G, G, G, C} reduces to four points because the two inner gaps go; each reduced copy gets
// that count plus kPlineListReducedSlack as capacity and carries axes even though the source was
// made without them.
TEST(PlineList, ReducedCopiesGetTheirCountPlusSlackWithAxes) {
  ListPtr list(plineListNew());
  PlinePtr pl = lineOf({C, G, G, G, G, C});
  ASSERT_EQ(plineListAppendReduced(list.get(), pl.get()), 1);
  ASSERT_EQ(plineListPrependReduced(list.get(), pl.get()), 1);
  for (const PlineListNode* n = list->first; n != nullptr; n = n->next) {
    EXPECT_EQ(n->pline->count, 4);
    EXPECT_EQ(n->pline->capacity, 4 + kPlineListReducedSlack);
    EXPECT_NE(n->pline->axes, nullptr);
  }
}

// Each maximal run of C points becomes one polyline, and both G and S end a run, so {G, C, C, G,
// C, S, S, C, C, C} gives runs of 2, 1 and 3, with the one-point run still drawn. A null pline
// displays nothing.
TEST(PlineDisplayRuns, OnePolylinePerRunIncludingOnePointRuns) {
  DisplayCapture display;
  PlinePtr pl = lineOf({G, C, C, G, C, S, S, C, C, C});
  plineDisplayRuns(pl.get());
  EXPECT_EQ(display.polylines(), (std::vector<int>{2, 1, 3}));
  plineDisplayRuns(nullptr);
  EXPECT_TRUE(display.polylines().empty());
}

TEST(PlineList, ReducedCopiesAreDisplayedOnlyWithShowPieces) {
  DisplayCapture display;
  ListPtr list(plineListNew());
  PlinePtr pl = lineOf({C, C, G, C});
  ASSERT_EQ(plineListAppendReduced(list.get(), pl.get()), 1);
  EXPECT_TRUE(display.polylines().empty());
  // plineListSetShowPieces returns the previous setting, which shows that the default is off and
  // lets the test switch it back. While it is on, the reduced copy of {C, C, G, C} displays runs
  // of 2 and 1.
  EXPECT_EQ(plineListSetShowPieces(1), 0);
  ASSERT_EQ(plineListAppendReduced(list.get(), pl.get()), 1);
  EXPECT_EQ(plineListSetShowPieces(0), 1);
  EXPECT_EQ(display.polylines(), (std::vector<int>{2, 1}));
  // The Shown additions always display, before the copy.
  ASSERT_EQ(plineListAppendShown(list.get(), pl.get()), 1);
  EXPECT_EQ(display.polylines(), (std::vector<int>{2, 1}));
}

// One row for plineDropShortRuns; minLength is compared with a run's span along x, and
// neighbouring points are 1 apart.
struct DropRow {
  const char* name;
  std::vector<PointStatus> status;
  double minLength;
  std::vector<int> gapsAfter;  // 1 where the point is a gap afterwards
};

class DropShortRunsTest : public ::testing::TestWithParam<DropRow> {};

TEST_P(DropShortRunsTest, RunsBelowTheMinimumBecomeGaps) {
  const DropRow& row = GetParam();
  PlinePtr pl = lineOf(row.status);
  // Only the status code may change, and only to gap; every point's contact kind must stay as it
  // was.
  plineDropShortRuns(pl.get(), row.minLength);
  for (int i = 0; i < pl->count; ++i) {
    EXPECT_EQ(pointStatusCode(pl->status[i]) == kPointGap ? 1 : 0, row.gapsAfter[i]) << i;
    EXPECT_EQ(pointStatusKind(pl->status[i]), pointStatusKind(row.status[i])) << i;
  }
}

// A run of n points spans n - 1 in x. A one-point run becomes a gap even at minimum 0, an S point
// ends a run and keeps its own status, and a run exactly at the minimum stays.
INSTANTIATE_TEST_SUITE_P(
    Rows, DropShortRunsTest,
    ::testing::Values(
        // Runs of length 2 (dropped) and 3 (kept) at minimum 2.5.
        DropRow{"short_and_long", {C, C, C, G, C, C, C, C}, 2.5, {1, 1, 1, 1, 0, 0, 0, 0}},
        DropRow{"one_point_always", {C, G, C, C}, 0.0, {1, 1, 0, 0}},
        DropRow{"special_splits", {C, C, S, C, C, C}, 1.5, {1, 1, 0, 0, 0, 0}},
        DropRow{"exact_minimum_kept", {C, C, C}, 2.0, {0, 0, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
