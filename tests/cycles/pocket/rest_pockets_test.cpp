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
#include "cycles/pocket/params/pocket_settings.h"
#include "cycles/pocket/pocket_operations.h"
#include "cycles/pocket/pocket_run.h"
#include "cycles/pocket/rest/rest_file.h"
#include "cycles/pocket/rest/rest_regions.h"
#include "cycles/pocket/settings/kernel_errors.h"
#include "cycles/pocket/settings/kernel_settings.h"
#include "cycles/pocket/settings/run_state.h"
#include "cycles/pocket/settings/working_scale.h"
#include "elements/pocket_shapes.h"
#include "support/temp_dir.h"

namespace {

const char* const kLists[] = {"MAIN", "INPUT", "SPAN", "REST", "ORIG", "GKT", "INSEL", "TEMP"};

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
};
std::vector<RegionCut> cuts;

int recordCut() {
  RegionCut c{};
  pktHoldContour("MAIN", 0, &c.region);
  c.contours = pktListCount("MAIN");
  c.start = {pktKernelSettings.startX, pktKernelSettings.startY};
  c.startGiven = pktKernelSettings.startGiven;
  c.startRingKnown = pktKernelSettings.startRingKnown;
  cuts.push_back(c);
  return 0;
}

void putContour(const char* list, const std::vector<PktElement>& e) {
  PktContour h{};
  h.orientation = 1;
  h.side = 1;
  h.level = 1;
  h.elementCount = static_cast<int>(e.size());
  h.parent = -1;
  ASSERT_EQ(pktListInsert(list, e.data(), &h, -1), 1);
}

class RestPockets : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* l : kLists) ASSERT_EQ(pktListOpen(l), 1);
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
    putContour("INPUT", pocket);
    putContour("MAIN", pocket);
  }
  void TearDown() override {
    for (const char* l : kLists) pktListClear(l);
    pktSetKernelErrorSink(nullptr);
    pktRunHooks = pktRingOperations;
    pktRestSwitches = PktRestSwitches{};
    pktRestReset();
    pktKernelSettings.startGiven = 0;
    pktKernelSettings.startRingKnown = 0;
  }
  tsupport::TempDir dir_;
};

// The four corners of the rectangle, each cut once, each from 10 % beyond
// its tool circle's centre (the larger tool's ring corner), away from the
// circle's chord between its touch points on the two walls.
void expectFourCornerRegions() {
  ASSERT_EQ(cuts.size(), 4u);
  std::vector<Vec2d> centres;
  for (const RegionCut& c : cuts) {
    EXPECT_EQ(c.contours, 1);
    const PktElement& arc = c.region.elements[0];
    ASSERT_EQ(arc.type, kPktArc);
    EXPECT_NEAR(arc.radius, 5.0, 1e-9);
    const Vec2d m = {(arc.p1.x + arc.p2.x) / 2.0, (arc.p1.y + arc.p2.y) / 2.0};
    EXPECT_NEAR(c.start.x, arc.p0.x + 0.1 * (arc.p0.x - m.x), 1e-9);
    EXPECT_NEAR(c.start.y, arc.p0.y + 0.1 * (arc.p0.y - m.y), 1e-9);
    EXPECT_EQ(c.startGiven, 1);
    // The region runs the way the pocket does and holds the start.
    const int n = c.region.count();
    EXPECT_EQ(pktContourOrientation(c.region.elements.data(), n), 1);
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
  EXPECT_EQ(pktListCount("INPUT"), 1);
  EXPECT_EQ(pktListCount("ORIG"), 0);
  EXPECT_EQ(pktListCount("REST"), 0);
  EXPECT_EQ(pktRestRunHappened, 1);
}

TEST_F(RestPockets, ARectangleCutWithRadiusFiveLeavesFourCornersForRadiusTwo) {
  ASSERT_EQ(pktBuildReferenceRest(5.0), 1);
  EXPECT_EQ(pktKernelSettings.toolRadius, 2.0);
  EXPECT_EQ(pktListCount("REST"), 1);
  EXPECT_EQ(pktRestPockets("REST", 5.0), 1);
  expectFourCornerRegions();
  EXPECT_TRUE(codes.empty()) << codes.front();
}

TEST_F(RestPockets, TheRingsOfTheRestFileGiveTheSameCorners) {
  ASSERT_EQ(pktBuildReferenceRest(5.0), 1);
  pktRestSwitches = PktRestSwitches{1, 1, dir_.file("rest.rif")};
  ASSERT_EQ(pktRestFileBegin(5.0), 1);
  PktHeldContour ring;
  ASSERT_TRUE(pktHoldContour("REST", 0, &ring));
  ASSERT_EQ(pktRestFileAdd(ring.elements.data(), ring.count(), &ring.header), 1);
  pktListRemoveAll("REST");
  EXPECT_EQ(pktRestPockets(nullptr, 0.0), 1);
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
  EXPECT_EQ(pktRestPockets(nullptr, 0.0), -1);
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
    ASSERT_EQ(pktListOpen("REST"), 1);
    putContour("REST", pocket_test::polygon({{9, 9}, {31, 9}, {31, 21}, {9, 21}}));
    pktListRemoveAll("MAIN");
    putContour("MAIN", pocket_test::polygon({{0, 0}, {40, 0}, {40, 30}, {0, 30}}));
    EXPECT_EQ(pktRestPockets("REST", row.previous), row.result) << row.previous;
    const bool refused = std::count(codes.begin(), codes.end(), kPktCodeRestNotLarger) == 1;
    EXPECT_EQ(refused, row.result == 0) << row.previous;
    EXPECT_TRUE(cuts.empty());
  }
}

}  // namespace
