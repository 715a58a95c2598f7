/*
 * Checks the spline writers by sending every output record into a capture buffer and comparing the
 * captured text lines. Each test builds a spline through a few points with spline3dInterpolate,
 * calls one writer, and checks the writer's return value and the lines it produced. The fixture
 * points the output context at the capture before each test and clears it afterwards.
 */
#include "output/adapter/spline_output.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "output/output_channels.h"
#include "output/output_cycle.h"
#include "support/record_capture.h"

namespace {

using V = std::vector<std::string>;

class SplineOutputTest : public ::testing::Test {
 protected:
  void SetUp() override { outSetContext(&cap_.ctx); }
  void TearDown() override { outSetContext(nullptr); }
  // Drains the capture. Every record must carry code 4101, and only its name text, which holds the
  // written line, is kept.
  V lines() {
    V out;
    for (const CapturedRecord& r : cap_.take()) {
      EXPECT_EQ(r.code, 4101);
      out.push_back(r.name);
    }
    return out;
  }
  RecordCapture cap_{32};
};

TEST_F(SplineOutputTest, DataBlockFormOfTwoSegments) {
  const Vec3d pts[3] = {{0, 0, 0}, {10, 0, 0}, {20, 0, 0}};
  Spline3dRec* s = spline3dInterpolate(pts, 3, kSplineChord);
  Spline3dLenTable* t = spline3dLenTableBuild(s);
  EXPECT_EQ(spline3dWriteDSpline(s, t, 250), 1);
  const V got = lines();
  // There are three header lines plus 13 lines per segment: 3 + 2 * 13 = 29. The comparison below
  // covers the header, all 13 lines of segment 0 and the first 4 lines of segment 1.
  ASSERT_EQ(got.size(), 3u + 2 * 13);
  EXPECT_EQ(V(got.begin(), got.begin() + 20), (V{"#D_SPLINE[0,1]",
                                                 "#D_SPLINE[2,3]",
                                                 "(------ DATA -----)",
                                                 "0",
                                                 "t0.0000",
                                                 "0.0000 10.0000 0.0000 0.0000",
                                                 "0.0000 0.0000 0.0000 0.0000",
                                                 "0.0000 0.0000 0.0000 0.0000",
                                                 "t1.0000",
                                                 "10.0000",
                                                 "0.0000 0.1000 0.0000 0.0000",
                                                 "F250.0000",
                                                 "1",
                                                 "0.0000 0.0000 0.0000 0.0000",
                                                 "0.0000 0.0000 0.0000 0.0000",
                                                 "1.0000 0.0000 0.0000 0.0000",
                                                 "2",
                                                 "t0.0000",
                                                 "10.0000 10.0000 0.0000 0.0000",
                                                 "0.0000 0.0000 0.0000 0.0000"}));
  spline3dLenTableFree(t);
  spline3dFree(s);
}

TEST_F(SplineOutputTest, PolynomialFormOfOneSegment) {
  const Vec3d pts[2] = {{0, 0, 0}, {1, 2, 3}};
  Spline3dRec* s = spline3dInterpolate(pts, 2, kSplineChord);
  EXPECT_EQ(spline3dWritePoly(s, 0), 1);
  // The POLY line is a single record, because adjacent string literals are joined into one string.
  EXPECT_EQ(lines(), (V{"G1 X0.000 Y0.000 Z0.000",
                        "POLY PO[X]=( 1.0000, 0.0000, 0.0000)PO[Y]=( 2.0000, 0.0000, 0.0000)"
                        "PO[Z]=( 3.0000, 0.0000, 0.0000)"}));
  spline3dFree(s);
}

TEST_F(SplineOutputTest, ANonCubicSegmentEndsTheOutput) {
  const Vec3d pts[3] = {{0, 0, 0}, {1, 0, 0}, {2, 1, 0}};
  Spline3dRec* s = spline3dInterpolate(pts, 3, kSplineChord);
  // Setting segment 1 to order 3 makes the writer stop there, so only the start line and segment
  // 0's line are written.
  s->segs[1].order = 3;
  spline3dWritePoly(s, 0);
  EXPECT_EQ(lines().size(), 2u) << "the start and the first segment";
  spline3dFree(s);
}

}  // namespace
