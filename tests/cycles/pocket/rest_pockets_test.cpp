// Rest machining in the level loop: the regions that a larger tool's rings
// (from the store or from the rest-information file) leave in a rectangle
// are each cut as a pocket of their own, started beyond the tool circle's
// centre; a larger tool that is not larger, or a damaged file, cuts nothing.
#include "cycles/pocket/rest_pockets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "cycles/pocket/contours/contour_store.h"
#include "cycles/pocket/contours/held_contour.h"
#include "cycles/pocket/elements/element_corners.h"
#include "cycles/pocket/elements/element_repair.h"
#include "cycles/pocket/job/pcf_settings.h"
#include "cycles/pocket/pocket_groups.h"
#include "cycles/pocket/pocket_operations.h"
#include "cycles/pocket/pocket_run.h"
#include "cycles/pocket/rest/rest_file.h"
#include "cycles/pocket/rest/rest_regions.h"
#include "cycles/pocket/run/kernel_errors.h"
#include "cycles/pocket/run/kernel_settings.h"
#include "cycles/pocket/run/run_state.h"
#include "cycles/pocket/run/working_scale.h"
#include "elements/pocket_shapes.h"
#include "support/temp_dir.h"

namespace {

const PktList kLists[] = {PktList::Main,  PktList::Input, PktList::Span,
                          PktList::Rest,  PktList::Orig,  PktList::Gkt,
                          PktList::Insel, PktList::Temp,  PktList::Pocket};

std::vector<int> codes;
int recordCode(int code) {
  codes.push_back(code);
  return code;
}

// What the level strategy was given for one region.
struct RegionCut {
  PktHeldContour region;
  int contours;
  Vec2d start;
  int startGiven;
  int startRingKnown;
  double levelTop;
  double levelDepth;
};
std::vector<RegionCut> cuts;

int recordCut() {
  RegionCut c{};
  pktHoldContour(PktList::Main, 0, &c.region);
  c.contours = pktListCount(PktList::Main);
  c.start = {pktKernelSettings.startX, pktKernelSettings.startY};
  c.startGiven = pktKernelSettings.startGiven;
  c.startRingKnown = pktKernelSettings.startRingKnown;
  c.levelTop = pktLevelTop;
  c.levelDepth = pktLevelDepth;
  cuts.push_back(c);
  return 0;
}

void putContour(PktList list, const std::vector<PktElement>& e, int orientation = 1) {
  PktContour h{};
  h.orientation = static_cast<uint8_t>(orientation == 1);
  h.side = h.orientation;
  h.level = 1;
  h.elementCount = static_cast<int>(e.size());
  h.parent = -1;
  ASSERT_EQ(pktListInsert(list, e.data(), &h, -1), 1);
}

class RestPockets : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const PktList l : kLists) ASSERT_EQ(pktListOpen(l), 1);
    codes.clear();
    cuts.clear();
    pktSetKernelErrorSink(recordCode);
    pktSettings = PktSettings{};
    pktSettings.toolDiameter = 4.0;
    pktSettings.stepover = 1.6;
    pktSettings.infeedDepth = 10.0;
    pktWorkScale = 1.0;
    pktKernelSettings.toolRadius = 2.0;
    pktKernelSettings.stepoverRatio = 0.4 * 0.99;
    pktKernelSettings.startGiven = 0;
    pktKernelSettings.startRingKnown = 0;
    pktMainOrientation = 1;
    pktStockActive = 0;
    pktOrientationReversed = 0;
    pktLevelTop = 0.0;
    pktLevelDepth = 3.0;
    pktRestReset();
    pktRunHooks = pktRingOperations;
    pktRunHooks.contourParallel = recordCut;
    const std::vector<PktElement> pocket =
        pocket_test::polygon({{0, 0}, {40, 0}, {40, 30}, {0, 30}});
    putContour(PktList::Input, pocket);
    putContour(PktList::Main, pocket);
  }
  void TearDown() override {
    for (const PktList l : kLists) pktListClear(l);
    pktSetKernelErrorSink(nullptr);
    pktRunHooks = pktRingOperations;
    pktRestSwitches = PktRestSwitches{};
    pktRestReset();
    pktKernelSettings.startGiven = 0;
    pktKernelSettings.startRingKnown = 0;
    pktParamSwitches.stepStrategyPocket = 0;
  }
  tsupport::TempDir dir_;
};

// The four corners of the rectangle, each cut once, each from 10 % beyond
// its tool circle's centre (the larger tool's ring corner), away from the
// circle's chord between its touch points on the two walls.  The region
// runs the way the pocket does and begins with its tool circle.
void expectFourCornerRegions(const std::vector<RegionCut>& regions = cuts, int orientation = 1) {
  ASSERT_EQ(regions.size(), 4u);
  std::vector<Vec2d> centres;
  for (const RegionCut& c : regions) {
    EXPECT_EQ(c.contours, 1);
    const PktElement& arc = c.region.elements[0];
    ASSERT_EQ(arc.type, kPktArc);
    EXPECT_NEAR(arc.radius, 5.0, 1e-9);
    const Vec2d m = {(arc.p1.x + arc.p2.x) / 2.0, (arc.p1.y + arc.p2.y) / 2.0};
    EXPECT_NEAR(c.start.x, arc.p0.x + 0.1 * (arc.p0.x - m.x), 1e-9);
    EXPECT_NEAR(c.start.y, arc.p0.y + 0.1 * (arc.p0.y - m.y), 1e-9);
    EXPECT_EQ(c.startGiven, 1);
    const int n = c.region.count();
    EXPECT_EQ(pktContourOrientation(c.region.elements.data(), n), orientation);
    EXPECT_NE(pktWindingNumber(c.region.elements.data(), n, &c.start), 0);
    centres.push_back(arc.p0);
  }
  std::sort(centres.begin(), centres.end(),
            [](const Vec2d& a, const Vec2d& b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
  const std::vector<Vec2d> want = {{5, 5}, {5, 25}, {35, 5}, {35, 25}};
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_NEAR(centres[i].x, want[i].x, 1e-9) << i;
    EXPECT_NEAR(centres[i].y, want[i].y, 1e-9) << i;
  }
  // The input contours are back as they were.
  EXPECT_EQ(pktListCount(PktList::Input), 1);
  EXPECT_EQ(pktListCount(PktList::Orig), 0);
  EXPECT_EQ(pktListCount(PktList::Rest), 0);
  EXPECT_EQ(pktRestRunHappened, 1);
}

TEST_F(RestPockets, ARectangleCutWithRadiusFiveLeavesFourCornersForRadiusTwo) {
  ASSERT_EQ(pktBuildReferenceRest(5.0), 1);
  EXPECT_EQ(pktKernelSettings.toolRadius, 2.0);
  EXPECT_EQ(pktListCount(PktList::Rest), 1);
  EXPECT_EQ(pktRestPockets(PktList::Rest, 5.0), 1);
  expectFourCornerRegions();
  EXPECT_TRUE(codes.empty()) << codes.front();
}

TEST_F(RestPockets, TheRingsOfTheRestFileGiveTheSameCorners) {
  ASSERT_EQ(pktBuildReferenceRest(5.0), 1);
  pktRestSwitches = PktRestSwitches{1, 1, dir_.file("rest.rif")};
  ASSERT_EQ(pktRestFileBegin(5.0), 1);
  PktHeldContour ring;
  ASSERT_TRUE(pktHoldContour(PktList::Rest, 0, &ring));
  ASSERT_EQ(pktRestFileAdd(ring.elements.data(), ring.count(), &ring.header), 1);
  pktListRemoveAll(PktList::Rest);
  EXPECT_EQ(pktRestPockets(std::nullopt, 0.0), 1);
  expectFourCornerRegions();
}

TEST_F(RestPockets, ADamagedRestFileCutsNothing) {
  pktRestSwitches = PktRestSwitches{0, 1, dir_.file("rest.rif")};
  {
    std::FILE* f = std::fopen(pktRestSwitches.name.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("G191 R5\nG41 X0 Y0\nG1 X4\nG40\n", f);
    std::fclose(f);
  }
  EXPECT_EQ(pktRestPockets(std::nullopt, 0.0), -1);
  EXPECT_TRUE(cuts.empty());
  EXPECT_EQ(codes, (std::vector<int>{kPktCodeRestDamaged, kPktCodeRestDamaged}));
}

// The larger tool must be larger than the current one by the rest
// tolerance: 0.04, or 0.04 / 25 for a larger tool below radius 1.
TEST_F(RestPockets, ALargerToolThatIsNotLargerCutsNothing) {
  const struct {
    double tool, previous;
    int result;
  } rows[] = {{2.0, 2.0, 0}, {2.0, 2.03, 0},   {2.0, 2.05, 1},
              {2.0, 1.5, 0}, {0.5, 0.5015, 0}, {0.5, 0.502, 1}};
  for (const auto& row : rows) {
    codes.clear();
    pktKernelSettings.toolRadius = row.tool;
    ASSERT_EQ(pktListOpen(PktList::Rest), 1);
    putContour(PktList::Rest, pocket_test::polygon({{9, 9}, {31, 9}, {31, 21}, {9, 21}}));
    pktListRemoveAll(PktList::Main);
    putContour(PktList::Main, pocket_test::polygon({{0, 0}, {40, 0}, {40, 30}, {0, 30}}));
    EXPECT_EQ(pktRestPockets(PktList::Rest, row.previous), row.result) << row.previous;
    const bool refused = std::count(codes.begin(), codes.end(), kPktCodeRestNotLarger) == 1;
    EXPECT_EQ(refused, row.result == 0) << row.previous;
    EXPECT_TRUE(cuts.empty());
  }
}

// Collects the groups of POCKET by their first contours' start points, as
// the copies of a contour starting at each of the points make them, with
// two contours in each group.
void collectGroupsStartingAt(const std::vector<Vec2d>& starts) {
  for (const Vec2d& p : starts) {
    pktListRemoveAll(PktList::Input);
    putContour(PktList::Input, pocket_test::square(p.x, p.y, 4.0));
    putContour(PktList::Input, pocket_test::square(p.x + 1.0, p.y + 1.0, 1.0));
    ASSERT_EQ(pktCopyToPocket(PktList::Input), 1);
  }
}

std::vector<int> groupOrder() {
  std::vector<int> order;
  for (int i = 0; i >= 0 && i < pktListCount(PktList::Pocket);
       i = pktNextGroup(i, PktList::Pocket)) {
    PktContour h;
    pktListGetHeader(PktList::Pocket, &h, i);
    order.push_back(h.groupMark);
    // Both contours of the group stay together.
    const int next = pktNextGroup(i, PktList::Pocket);
    EXPECT_EQ((next < 0 ? pktListCount(PktList::Pocket) : next) - i, 2);
  }
  return order;
}

// A later group whose first contour starts where a group's does moves
// directly behind it, with all its contours; a chain of such groups (one
// region at three depths) follows in its order; groups that share no start
// keep theirs.
TEST_F(RestPockets, AGroupStartingWhereAnEarlierOneStartsMovesBehindIt) {
  const Vec2d a{0, 0}, b{10, 0}, c{20, 0};
  const struct {
    const char* name;
    std::vector<Vec2d> starts;
    std::vector<int> order;
  } rows[] = {
      {"two regions at two depths", {a, b, a, b}, {1, 3, 2, 4}},
      {"one region at three depths", {a, b, a, a}, {1, 3, 4, 2}},
      {"partners already together", {b, a, a}, {1, 2, 3}},
      {"no shared start", {a, b, c}, {1, 2, 3}},
      {"within the point tolerance", {a, b, {1e-6, 0}}, {1, 3, 2}},
  };
  for (const auto& row : rows) {
    ASSERT_EQ(pktListOpen(PktList::Pocket), 1);
    pktLastPocketGroup = 0;
    collectGroupsStartingAt(row.starts);
    EXPECT_EQ(pktJoinPocketGroups(PktList::Pocket), 1) << row.name;
    EXPECT_EQ(groupOrder(), row.order) << row.name;
  }
  EXPECT_EQ(pktNextGroup(-1, PktList::Pocket), 0);
  pktListRemoveAll(PktList::Pocket);
  EXPECT_EQ(pktNextGroup(-1, PktList::Pocket), -1);
}

// With "stepStrategy" "pocket" the regions of two depth levels go to POCKET
// uncut, one group each with the level's z range; joined and run, each
// region is cut through both depths before the next, started 10 % beyond
// its tool circle's centre as a region cut at once is, in either
// orientation of the pocket; INPUT holds the input contours afterwards.
TEST_F(RestPockets, CollectedRegionsAreCutRegionByRegionFromBeyondTheirCircles) {
  for (const int orientation : {1, -1}) {
    pktMainOrientation = orientation;
    std::vector<PktElement> pocket = pocket_test::polygon({{0, 0}, {40, 0}, {40, 30}, {0, 30}});
    if (orientation < 0) pktReverseContour(pocket.data(), static_cast<int>(pocket.size()));
    ASSERT_EQ(pktListOpen(PktList::Main), 1);
    putContour(PktList::Main, pocket, orientation);
    // The larger tool's ring, the same at both depths.
    ASSERT_EQ(pktBuildReferenceRest(5.0), 1);
    PktHeldContour ring;
    ASSERT_TRUE(pktHoldContour(PktList::Rest, 0, &ring));
    for (const bool collected : {false, true}) {
      cuts.clear();
      pktParamSwitches.stepStrategyPocket = collected ? 1 : 0;
      ASSERT_EQ(pktListOpen(PktList::Input), 1);
      putContour(PktList::Input, pocket, orientation);
      ASSERT_EQ(pktListOpen(PktList::Pocket), 1);
      pktLastPocketGroup = 0;
      for (const double top : {0.0, -1.5}) {
        pktLevelTop = top;
        pktLevelDepth = 1.5;
        ASSERT_EQ(pktListOpen(PktList::Main), 1);
        putContour(PktList::Main, pocket, orientation);
        ASSERT_EQ(pktListOpen(PktList::Rest), 1);
        ASSERT_EQ(pktInsertHeld(PktList::Rest, ring, -1), 1);
        ASSERT_EQ(pktRestPockets(PktList::Rest, 5.0), 1);
      }
      std::vector<RegionCut> depth[2];
      if (collected) {
        EXPECT_TRUE(cuts.empty());
        EXPECT_EQ(pktListCount(PktList::Pocket), 8);
        pktLevelTop = 99.0;
        EXPECT_EQ(pktJoinPocketGroups(PktList::Pocket), 1);
        EXPECT_EQ(pktRunPocketGroups(PktList::Pocket), 1);
        ASSERT_EQ(cuts.size(), 8u);
        for (std::size_t i = 0; i < cuts.size(); i += 2) {
          EXPECT_EQ(cuts[i].start.x, cuts[i + 1].start.x) << orientation << " " << i;
          EXPECT_EQ(cuts[i].start.y, cuts[i + 1].start.y) << orientation << " " << i;
          depth[0].push_back(cuts[i]);
          depth[1].push_back(cuts[i + 1]);
        }
      } else {
        ASSERT_EQ(cuts.size(), 8u);
        depth[0].assign(cuts.begin(), cuts.begin() + 4);
        depth[1].assign(cuts.begin() + 4, cuts.end());
      }
      for (int d = 0; d < 2; ++d) {
        SCOPED_TRACE(::testing::Message()
                     << orientation << " collected " << collected << " depth " << d);
        expectFourCornerRegions(depth[d], orientation);
        for (const RegionCut& c : depth[d]) {
          EXPECT_EQ(c.levelTop, d == 0 ? 0.0 : -1.5);
          EXPECT_EQ(c.levelDepth, 1.5);
          EXPECT_EQ(c.startRingKnown, 1);
        }
      }
      PktHeldContour input;
      ASSERT_TRUE(pktHoldContour(PktList::Input, 0, &input));
      EXPECT_EQ(input.count(), static_cast<int>(pocket.size()));
      EXPECT_EQ(input.elements[0].p0.x, pocket[0].p0.x);
      EXPECT_EQ(input.elements[0].p0.y, pocket[0].p0.y);
    }
  }
}

// A region that runs against the pocket's orientation (here walls that run
// against it) is turned and still begins with its tool circle: its
// collected group is started beyond the circle's centre, not from a wall.
TEST_F(RestPockets, ATurnedRegionKeepsItsToolCircleFirst) {
  pktMainOrientation = -1;
  pktParamSwitches.stepStrategyPocket = 1;
  ASSERT_EQ(pktListOpen(PktList::Pocket), 1);
  putContour(PktList::Rest, pocket_test::polygon({{5, 5}, {35, 5}, {35, 25}, {5, 25}}));
  EXPECT_EQ(pktRestPockets(PktList::Rest, 5.0), 1);
  EXPECT_EQ(pktRunPocketGroups(PktList::Pocket), 1);
  expectFourCornerRegions(cuts, -1);
}

}  // namespace
