// The working scale: its factor from the tool radius, and the scaling of
// values, elements and store lists there and back.
#include "cycles/pocket/run/working_scale.h"

#include <gtest/gtest.h>

#include "cycles/pocket/contours/contour_store.h"
#include "cycles/pocket/run/kernel_settings.h"

namespace {

// Tests change the global pktWorkScale and fill TEMP, so TearDown resets the scale to 1 and
// empties TEMP.
class WorkingScale : public ::testing::Test {
 protected:
  void TearDown() override {
    pktResetWorkScale();
    pktListClear(PktList::Temp);
  }
};

TEST_F(WorkingScale, FactorFromTheToolRadius) {
  struct Row {
    double radius;
    double scale;
  };
  // The factor steps with the radius: it is 500 for 0.003 and 0.0039, 50 from 0.0041 through
  // 0.0999, and 25 from 0.1, so one step lies between 0.0039 and 0.0041 and the next at 0.1.
  for (const Row& r : {Row{0.05, 50.0}, Row{0.003, 500.0}, Row{1.0, 25.0}, Row{0.0039, 500.0},
                       Row{0.0041, 50.0}, Row{0.0999, 50.0}, Row{0.1, 25.0}}) {
    pktKernelSettings.toolRadius = r.radius;
    pktSetWorkScale();
    EXPECT_EQ(pktWorkScale, r.scale) << r.radius;
  }
  pktResetWorkScale();
  EXPECT_EQ(pktWorkScale, 1.0);
}

TEST_F(WorkingScale, ScalesThereAndBackAndLeavesUnitAlone) {
  PktElement arc{};
  arc.type = kPktArc;
  arc.p0 = {1.0, 2.0};
  arc.p1 = {2.0, 2.0};
  arc.p2 = {1.0, 3.0};
  arc.radius = 1.0;
  arc.direction = 1;
  PktElement e = arc;
  pktScaleElements(&e, 1);
  EXPECT_EQ(e.p1.x, 2.0);  // scale 1: unchanged
  // Points and radius are multiplied: at scale 50, p0 (1, 2) becomes (50, 100), p2 (1, 3) becomes
  // (50, 150) and radius 1 becomes 50.
  pktWorkScale = 50.0;
  pktScaleElements(&e, 1);
  EXPECT_EQ(e.p0.y, 100.0);
  EXPECT_EQ(e.p2.y, 150.0);
  EXPECT_EQ(e.radius, 50.0);
  pktUnscaleElement(&e);
  EXPECT_DOUBLE_EQ(e.p1.x, 2.0);
  pktScaleElement(&e);
  pktUnscaleElements(&e, 1);
  EXPECT_DOUBLE_EQ(e.p2.y, 3.0);
  double v = 0.2;
  pktScaleValue(&v);
  EXPECT_DOUBLE_EQ(v, 10.0);
  pktUnscaleValue(&v);
  EXPECT_DOUBLE_EQ(v, 0.2);
}

TEST_F(WorkingScale, ListContoursAndAllowancesScaleInPlace) {
  ASSERT_EQ(pktListOpen(PktList::Temp), 1);
  PktElement line{};
  line.type = kPktLine;
  line.p1 = {1.0, 0.5};
  PktContour h{};
  h.elementCount = 1;
  h.allowance = 0.1;
  ASSERT_EQ(pktListInsert(PktList::Temp, &line, &h, -1), 1);
  // At 25 the line end (1, 0.5) becomes (25, 12.5) and the contour's allowance 0.1 becomes 2.5, so
  // the header is scaled as well.
  pktWorkScale = 25.0;
  ASSERT_EQ(pktScaleList(PktList::Temp), 1);
  PktElement back{};
  PktContour got{};
  ASSERT_EQ(pktListGet(PktList::Temp, &back, 1, &got, 0), 0);
  EXPECT_EQ(back.p1.x, 25.0);
  EXPECT_EQ(back.p1.y, 12.5);
  EXPECT_DOUBLE_EQ(got.allowance, 2.5);
  // A list number past the last list is refused with 0.
  EXPECT_EQ(pktScaleList(static_cast<PktList>(kPktListCount)), 0);
}

}  // namespace
