/*
 * Drives the facet-model link output on a flat plate and compares the recorded trace of markers
 * and moves with the expected sequence. Each test resets the run output, sends paths through
 * linkOutputPath, and often ends the pass with linkFinishOutput. Retracts, plane links,
 * approaches, tool changes and special runs each show up as marker lines ("m101", "m112", "T5",
 * "aux"…) and as rapid ("r") or feed ("f") moves. The fixture loads the link state both before and
 * after each test, so the run output and its facet flags start and end clean.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "links/output/link_output.h"
#include "model/contact/contact_settings.h"
#include "support/link_trace.h"
#include "support/test_models.h"

namespace {

using testmodels::TestModel;

// Shared trace lines filled by the LinkTrace the fixture creates; tests clear them between cases
// so that each comparison sees only its own output.
std::vector<std::string>& gTrace = tsupport::LinkTrace::lines();

// Point statuses of kind contact: cut points are machined, while gaps, dropped and special points
// break or change a piece.
constexpr PointStatus kCut = pointStatusMake(kPointKindContact, kPointCut);
constexpr PointStatus kGap = pointStatusMake(kPointKindContact, kPointGap);
constexpr PointStatus kDropped = pointStatusMake(kPointKindContact, kPointDropped);
constexpr PointStatus kSpecial = pointStatusMake(kPointKindContact, kPointSpecial);

// A path point in the plate's plane; if no status is given it is cut.
struct Pt {
  double x, y;
  PointStatus status = kCut;
};

// A plate z = 0 under a ball of radius 2: tool positions lie at z 2.
class FacetLinkOutput : public ::testing::Test {
 protected:
  // The plate spans -60 to 60 in x and y at z 0, and the tool is a ball of radius 2.
  FacetLinkOutput()
      : plate_(testmodels::heightField([](double, double) { return 0.0; }, -60, 60, -60, 60, 4, 4),
               kModelKindFacets, testmodels::ballTool(2)) {}

  // The contact settings and link state are reset before the grid is built, and the step limits
  // are set on the model once it exists.
  void SetUp() override {
    contactSettingsReset();
    trace_ = std::make_unique<tsupport::LinkTrace>();
    linkStateLoad();
    plate_.buildGrid();
    model()->maxStep = 1;
    model()->minStep = 0.01;
    params_ = tsupport::straightMacroLinkParams(10);
  }
  // The state is loaded again before the trace is dropped, so nothing of this test's run carries
  // into the next one.
  void TearDown() override {
    linkStateLoad();
    trace_.reset();
    for (Pline* p : paths_) plineFree(p);
  }

  ModelRec* model() { return plate_.model(); }

  // Point i gets the time i and the height 2 of the ball centre on the plate; the path is freed in
  // TearDown.
  Pline* path(const std::vector<Pt>& pts, int tag = 1) {
    Pline* p = plineNew(static_cast<int>(pts.size()), 0);
    for (size_t i = 0; i < pts.size(); ++i) {
      const Vec3d v{pts[i].x, pts[i].y, 2};
      plineAppend(p, static_cast<double>(i), &v, pts[i].status, nullptr, 0);
    }
    p->tag = tag;
    paths_.push_back(p);
    return p;
  }

  int output(const std::vector<Pt>& pts) {
    return linkOutputPath(linkRunOutput(), path(pts), &params_, model());
  }
  int finish() { return linkFinishOutput(linkRunOutput(), &params_, model()); }

  TestModel plate_;
  std::unique_ptr<tsupport::LinkTrace> trace_;
  LinkParams params_{};
  std::vector<Pline*> paths_;
};

// None of these, whether empty, a single point, all gaps or cuts split by gaps, has two
// neighbouring cut points, so there is no piece and nothing is traced.
TEST_F(FacetLinkOutput, PathsWithoutTwoNeighbouringCutPointsEmitNothing) {
  const std::vector<std::vector<Pt>> cases = {
      {},
      {{0, 0}},
      {{0, 0, kGap}, {1, 0, kGap}, {2, 0, kGap}},
      {{0, 0, kGap}, {1, 0}, {2, 0, kGap}, {3, 0}},
  };
  for (size_t k = 0; k < cases.size(); ++k) {
    // The state is reset for each case so that an earlier case leaves no last point behind.
    linkResetState(linkRunOutput());
    EXPECT_EQ(output(cases[k]), 0) << k;
    EXPECT_EQ(finish(), 0) << k;
    EXPECT_TRUE(gTrace.empty()) << k << ": " << gTrace.front();
    gTrace.clear();
  }
}

// The two pieces are 20 apart, beyond the default link distance, so each one is reached through
// the retract plane at 100.
TEST_F(FacetLinkOutput, FarPiecesRetractGoThroughThePlaneAndApproach) {
  linkResetState(linkRunOutput());
  ASSERT_EQ(output({{-20, 0}, {-10, 0}, {0, 0}}), 1);
  ASSERT_EQ(output({{0, 20}, {-10, 20}}), 1);
  ASSERT_EQ(finish(), 0);
  const std::vector<std::string> want = {
      // First link of the pass: no last point, so it comes down beside its
      // target; it is the run's only link context.
      "piece+", "link+", "m101", "r -19.98 0.00 100.00", "m121", "m103", "r -20.00 0.00 100.00",
      "m102", "r -20.00 0.00 12.00", "m111", "f -20.00 0.00 7.00", "link-",
      // The vertical approach down to the path start, then the cut.
      "m111", "f -20.00 0.00 2.00", "path+", "m115", "f -10.00 0.00 2.00", "f 0.00 0.00 2.00",
      // Far from the next start: retract, up, across, down, approach.
      "path-", "m112", "f 0.00 0.00 7.00", "piece-", "piece+", "m101", "r 0.00 0.00 100.00", "m121",
      "m103", "r 0.00 20.00 100.00", "m102", "r 0.00 20.00 12.00", "m111", "f 0.00 20.00 7.00",
      "m111", "f 0.00 20.00 2.00", "path+", "m115", "f -10.00 20.00 2.00",
      // End of the pass: the last retract and the final move up.
      "path-", "m112", "f -10.00 20.00 7.00", "m101", "r -10.00 20.00 100.00", "m121", "piece-"};
  EXPECT_EQ(gTrace, want);
  // After finish no retract is left pending and there is no valid last point.
  EXPECT_EQ(linkRunOutput().facets.lastValid, 0);
  EXPECT_EQ(linkRunOutput().facets.pendingRetract, 0);
}

TEST_F(FacetLinkOutput, NearPiecesLinkAlongTheSurfaceWithoutMacros) {
  // With a link distance of 100, the next start 5 away counts as near.
  params_.maxLinkDistance = 100;
  linkResetState(linkRunOutput());
  ASSERT_EQ(output({{-20, 0}, {0, 0}}), 1);
  // Only the link between the two pieces is compared.
  gTrace.clear();
  ASSERT_EQ(output({{0, 5}, {-20, 5}}), 1);
  // No retract, no approach, no plane: the infeed marker and a feed move
  // along the plate to the next start.
  const std::vector<std::string> want = {"path-",
                                         "piece-",
                                         "piece+",
                                         "m114",
                                         "f 0.00 5.00 2.00",
                                         "path+",
                                         "m115",
                                         "f -20.00 5.00 2.00"};
  EXPECT_EQ(gTrace, want);
}

// After a new section starts, the first plane link is marked m104 where the plain first link has
// m103.
TEST_F(FacetLinkOutput, TheFirstLinkOfASectionMarksTheAreaMove) {
  linkResetState(linkRunOutput());
  linkStartNewSection(linkRunOutput(), model());
  ASSERT_EQ(output({{-20, 0}, {0, 0}}), 1);
  const std::vector<std::string> head(gTrace.begin(), gTrace.begin() + 7);
  EXPECT_EQ(head, (std::vector<std::string>{"piece+", "link+", "m101", "r -19.98 0.00 100.00",
                                            "m121", "m104", "r -20.00 0.00 100.00"}));
}

TEST_F(FacetLinkOutput, ADescentAboveThePlaneIsLeftOut) {
  // With a safety distance of 200 there is no rapid descent to 12, so m102 is followed directly by
  // the feed down.
  params_.safetyDistance = 200;
  linkResetState(linkRunOutput());
  ASSERT_EQ(output({{-20, 0}, {0, 0}}), 1);
  const std::vector<std::string> head(gTrace.begin(), gTrace.begin() + 11);
  EXPECT_EQ(head, (std::vector<std::string>{"piece+", "link+", "m101", "r -19.98 0.00 100.00",
                                            "m121", "m103", "r -20.00 0.00 100.00", "m102", "m111",
                                            "f -20.00 0.00 7.00", "link-"}));
}

// The tool is set as pending before the first output, so it has to appear in the first link
// context.
TEST_F(FacetLinkOutput, APendingToolChangeIsWrittenOnceInTheNextPlaneLink) {
  linkResetState(linkRunOutput());
  linkRunOutput().pendingTool = 5;
  ASSERT_EQ(output({{-20, 0}, {0, 0}}), 1);
  ASSERT_EQ(output({{0, 20}, {-20, 20}}), 1);
  int changes = 0;
  for (size_t k = 0; k < gTrace.size(); ++k) {
    if (gTrace[k] != "T5") continue;
    ++changes;
    // Inside the link context, right after the connection marker.
    EXPECT_EQ(gTrace[k - 1], "m121");
    // The change lies before the first "link-", inside that first link context.
    EXPECT_LT(
        k, static_cast<size_t>(std::find(gTrace.begin(), gTrace.end(), "link-") - gTrace.begin()));
  }
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(linkRunOutput().pendingTool, -1);
}

// The points at -10 and -5 are special: the run from the cut point before them to the cut point
// after them is traced as aux moves only.
TEST_F(FacetLinkOutput, ASpecialRunIsDrawnNeverCutAndTheNextPieceIsLinkedFar) {
  params_.maxLinkDistance = 100;
  linkResetState(linkRunOutput());
  ASSERT_EQ(output({{-20, 0}, {-15, 0}, {-10, 0, kSpecial}, {-5, 0, kSpecial}, {0, 0}, {5, 0}}), 1);
  std::vector<std::string> aux;
  for (const std::string& t : gTrace) {
    if (t.rfind("aux", 0) == 0) {
      aux.push_back(t);
    } else {
      EXPECT_EQ(t.find(" -10.00 0.00 2.00"), std::string::npos) << "cut through special point";
    }
  }
  EXPECT_EQ(aux, (std::vector<std::string>{"aux -15.00 0.00 2.00", "aux -10.00 0.00 2.00",
                                           "aux -5.00 0.00 2.00", "aux 0.00 0.00 2.00"}));
  // Although the next piece starts 15 away (near by distance), it gets a
  // retract and a plane link.
  const auto retract = std::find(gTrace.begin(), gTrace.end(), "m112");
  ASSERT_NE(retract, gTrace.end());
  EXPECT_NE(std::find(retract, gTrace.end(), "m101"), gTrace.end());
}

// Only (30,30) is a cut point in the second piece, since (31,30) is dropped and (32,30) is a gap,
// so the tool stands at (30,30) when the pass ends.
TEST_F(FacetLinkOutput, APieceWithoutCuttingMovesRetractsWhereTheToolIs) {
  linkResetState(linkRunOutput());
  // The second piece reaches its start point, but its only other point was
  // dropped by a filter: the retract starts at that start point, not where
  // the first piece ended.
  ASSERT_EQ(
      output({{-20, 0}, {-10, 0}, {0, 0, kGap}, {30, 30}, {31, 30, kDropped}, {32, 30, kGap}}), 1);
  ASSERT_EQ(finish(), 0);
  const auto last = std::find(gTrace.rbegin(), gTrace.rend(), "m112");
  ASSERT_NE(last, gTrace.rend());
  // For a reverse iterator, base() points one past the found element in forward order, so this is
  // the move right after the last m112.
  EXPECT_EQ(*(last.base()), "f 30.00 30.00 7.00");
}

// Loading the state sets pendingTool back to -1 and clears the facet flags that the earlier output
// had set.
TEST_F(FacetLinkOutput, ALoadedStateForgetsThePreviousRun) {
  linkResetState(linkRunOutput());
  linkRunOutput().pendingTool = 3;
  ASSERT_EQ(output({{-20, 0}, {0, 0}}), 1);
  linkRunOutput().pendingTool = 4;
  linkStateLoad();
  EXPECT_EQ(linkRunOutput().pendingTool, -1);
  EXPECT_EQ(linkRunOutput().facets.lastValid, 0);
  EXPECT_EQ(linkRunOutput().facets.pendingRetract, 0);
  EXPECT_EQ(linkRunOutput().facets.firstValid, 0);
}

}  // namespace
