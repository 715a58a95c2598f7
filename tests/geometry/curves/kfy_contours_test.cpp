/*
 * Checks the kFY contour reader: each test builds a file from the kFY banner, the version line and
 * the Geometry/Contours header plus element lines, then reads it with kfyReadContours into a chain
 * of CurveRec held by CurvePtr. The frame set by vCs_ lines survives from one file to the next, so
 * the fixture resets it before and after each test. The tests cover line defaults, stepping of
 * arcs by chord tolerance, degenerate arcs, empty and stray blocks, long names, every truncation
 * of a file and kfyParseXyz.
 */
#include "geometry/curves/kfy_contours.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "formats/kfy/kfy_file.h"
#include "support/temp_dir.h"

namespace {

struct CurveDeleter {
  // Releases a curve through curveFree when the CurvePtr goes out of scope, including a null one.
  void operator()(CurveRec* c) const { curveFree(c); }
};
using CurvePtr = std::unique_ptr<CurveRec, CurveDeleter>;

class KfyContoursTest : public ::testing::Test {
 protected:
  // Resetting on both sides keeps a frame set by one test's vCs_ lines out of the next test.
  void SetUp() override { kfyContourFrameReset(); }
  void TearDown() override { kfyContourFrameReset(); }

  // The file name is a parameter so one test can read several files in turn.
  CurvePtr read(const std::string& elements, double tolerance = 0.01,
                const std::string& file = "c.kfy") {
    const std::string text =
        std::string(kfyBanner) + "\nkFY-Version: 1.0\nGeometry\nContours\n" + elements;
    EXPECT_TRUE(tsupport::writeFile(dir_.file(file), text));
    // A failed read gives a null CurvePtr, which the tests check with ASSERT_NE.
    return CurvePtr(kfyReadContours(dir_.file(file).c_str(), tolerance));
  }

  tsupport::ScopedWorkDir dir_;
};

// x and y come from points and z from the parallel array z.
void expectPoints(const CurveRec* c, const std::vector<Vec3d>& want) {
  ASSERT_EQ(c->count, static_cast<int>(want.size()));
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_NEAR(c->points[i].x, want[i].x, 1e-12) << i;
    EXPECT_NEAR(c->points[i].y, want[i].y, 1e-12) << i;
    EXPECT_NEAR(c->z[i], want[i].z, 1e-12) << i;
  }
}

TEST_F(KfyContoursTest, LineStartDefaultsToThePreviousEnd) {
  // x[/10] leaves the start empty, so the second line starts at the first one's end (10, 0).
  CurvePtr c = read(
      "vsurface(4)\nvdepth(1.5)\noContour[Holder]( )\n{\n oL( x[0/10] y[0/0] )\n"
      " oL( x[/10] y[/5] z[/2] )\n}\n");
  ASSERT_NE(c, nullptr);
  EXPECT_STREQ(c->name, "Holder");
  EXPECT_EQ(c->kind, 'p');
  EXPECT_EQ(c->ownsPoints, 1);
  // vsurface(4) and vdepth(1.5) give a first step of 4 and a last step of 4 - 1.5 = 2.5.
  EXPECT_EQ(c->firstStep, 4.0);
  EXPECT_EQ(c->lastStep, 2.5);
  expectPoints(c.get(), {{0, 0, 0}, {10, 0, 0}, {10, 5, 2}});
  // t1 is the length in plan: 10 + 5 = 15, even though the second line also rises by 2 in z.
  EXPECT_DOUBLE_EQ(c->t1, 15.0);
  EXPECT_EQ(c->next, nullptr);
}

TEST_F(KfyContoursTest, HalfCircleStepsByTheChordTolerance) {
  CurvePtr c = read("oContour[Arc]( )\n{\n oA( x[10/-10/0] y[0/0/0] )\n}\n", 0.01);
  ASSERT_NE(c, nullptr);
  // With radius 10 and tolerance 0.01, cos(step/2) = 1 - 0.01/10 = 0.999, so the step is about
  // 0.0894 rad. (pi - 0.0001)/step is about 35.1, so there are 35 inner points plus start and end:
  // 37.
  const double step = 2.0 * std::acos(0.999);
  const int inner = static_cast<int>(std::floor((std::numbers::pi - 0.0001) / step));
  ASSERT_EQ(c->count, inner + 2);
  for (int i = 0; i + 1 < c->count; ++i) {
    EXPECT_NEAR(std::hypot(c->points[i].x, c->points[i].y), 10.0, 1e-9);
    const double a = std::atan2(c->points[i].y, c->points[i].x);
    if (i + 2 < c->count) {
      EXPECT_NEAR(a, i * step, 1e-9) << i;
    }
    EXPECT_GE(c->points[i].y, -1e-12);  // counter-clockwise: through y > 0
  }
  // The end point is exactly (-10, 0), not a rounded result of the last step.
  EXPECT_EQ(c->points[c->count - 1].x, -10.0);
  EXPECT_EQ(c->points[c->count - 1].y, 0.0);
}

TEST_F(KfyContoursTest, ClockwiseArcTurnsTheOtherWay) {
  // o[-] makes the arc clockwise, so going from (10,0) to (0,-10) its inner points lie in the
  // quadrant x > 0, y < 0.
  CurvePtr c = read("oContour[Arc]( )\n{\n oA( o[-] x[10/0/0] y[0/-10/0] )\n}\n", 0.5);
  ASSERT_NE(c, nullptr);
  ASSERT_GT(c->count, 2);
  for (int i = 1; i + 1 < c->count; ++i) {
    EXPECT_LT(c->points[i].y, 0.0);
    EXPECT_GT(c->points[i].x, 0.0);
  }
}

TEST_F(KfyContoursTest, ArcWithoutChordToleranceStaysFinite) {
  Pt3List* list = listPt3New(10);
  // A zero, negative or NaN tolerance falls back to a step of 0.001 rad: floor((pi -
  // 0.0001)/0.001) + 2 = 3141 + 2 = 3143 points.
  for (double t : {0.0, -1.0, std::nan("")}) {
    // The list is reused, so its count is cleared before each call.
    list->count = 0;
    EXPECT_EQ(kfyContourAddArc(t, 1, 0, -1, 0, 0, 0, 0, 1, list), 1);
    EXPECT_EQ(list->count, static_cast<int>(std::floor((std::numbers::pi - 0.0001) / 0.001)) + 2);
  }
  list->count = 0;
  // A start only 0.00005 from the centre still returns 1 but adds no point.
  EXPECT_EQ(kfyContourAddArc(0.01, 0.00005, 0, -1, 0, 0, 0, 0, 1, list), 1);
  EXPECT_EQ(list->count, 0);  // start on the centre
  listPt3Free(list);
}

TEST_F(KfyContoursTest, FramePersistsIntoTheNextFile) {
  // vCs_x(0,1,0), vCs_y(-1,0,0) and vCs_o(1,2,3) map (x, y) to o + x·Cs_x + y·Cs_y. So (1,0) goes
  // to (1,3,3) and (2,0) to (1,4,3).
  CurvePtr a = read(
      "vCs_x(0,1,0)\nvCs_y(-1,0,0)\nvCs_o(1,2,3)\noContour[A]( )\n{\n oL( x[1/2] y[0/0] )\n}\n",
      0.01, "a.kfy");
  ASSERT_NE(a, nullptr);
  expectPoints(a.get(), {{1, 3, 3}, {1, 4, 3}});
  // b.kfy sets no frame yet still uses a's: (0,1) goes to (1,2,3) + (-1,0,0) = (0,2,3).
  CurvePtr b = read("oContour[B]( )\n{\n oL( x[0/0] y[0/1] )\n}\n", 0.01, "b.kfy");
  ASSERT_NE(b, nullptr);
  expectPoints(b.get(), {{1, 2, 3}, {0, 2, 3}});
  kfyContourFrameReset();
  CurvePtr c = read("oContour[B]( )\n{\n oL( x[0/0] y[0/1] )\n}\n", 0.01, "c.kfy");
  // Only after kfyContourFrameReset do the points come back unmapped.
  expectPoints(c.get(), {{0, 0, 0}, {0, 1, 0}});
}

TEST_F(KfyContoursTest, EmptyBlockGivesACurveWithoutPoints) {
  // An empty block still yields a named curve with zero points, and reading continues with the
  // next contour.
  CurvePtr c = read("oContour[Empty]( )\n{\n}\noContour[Next]( )\n{\n oL( x[0/1] y[0/0] )\n}\n");
  ASSERT_NE(c, nullptr);
  EXPECT_STREQ(c->name, "Empty");
  EXPECT_EQ(c->count, 0);
  ASSERT_NE(c->next, nullptr);
  EXPECT_STREQ(c->next->name, "Next");
  EXPECT_EQ(c->next->count, 2);
}

TEST_F(KfyContoursTest, BlockWithoutContourAddsNoCurve) {
  CurvePtr c =
      read("{\n oL( x[0/1] y[0/0] )\n}\noContour[Only]( )\n{\n oL( x[0/1] y[0/0] )\n}\n}\n");
  ASSERT_NE(c, nullptr);
  EXPECT_STREQ(c->name, "Only");
  EXPECT_EQ(c->next, nullptr);
  // A file holding only such a block gives no curve at all.
  EXPECT_EQ(read("{\n}\n"), nullptr);
}

TEST_F(KfyContoursTest, LongNameIsCutToTheRecord) {
  const std::string name(400, 'n');
  CurvePtr c = read("oContour[" + name + "]( )\n{\n oL( x[0/1] y[0/0] )\n}\n");
  ASSERT_NE(c, nullptr);
  // The name keeps kCurveNameSize - 1 characters, leaving room for the terminator.
  EXPECT_EQ(std::string(c->name), name.substr(0, kCurveNameSize - 1));
}

TEST_F(KfyContoursTest, UnreadableOrHeaderlessFileGivesNull) {
  // Both an unreadable file and one without the kFY header give null.
  EXPECT_EQ(kfyReadContours(dir_.file("missing.kfy").c_str(), 0.01), nullptr);
  ASSERT_TRUE(tsupport::writeFile(dir_.file("bad.kfy"), "not a kFY file\n"));
  EXPECT_EQ(kfyReadContours(dir_.file("bad.kfy").c_str(), 0.01), nullptr);
}

TEST_F(KfyContoursTest, CutOffFileKeepsTheContoursClosedBeforeTheCut) {
  // The file stops inside B's first line, so only A, whose block was closed, is returned.
  CurvePtr c =
      read("oContour[A]( )\n{\n oL( x[0/1] y[0/0] )\n}\noContour[B]( )\n{\n oL( x[0/1] y[0");
  ASSERT_NE(c, nullptr);
  EXPECT_STREQ(c->name, "A");
  EXPECT_EQ(c->next, nullptr);
}

TEST_F(KfyContoursTest, EveryTruncationReadsOnlyClosedContours) {
  const std::string full =
      std::string(kfyBanner) +
      "\nkFY-Version: 1.0\nGeometry\nContours\nvsurface(2)\nvCs_o(1,1,0)\n"
      "oContour[A]( )\n{\n oL( x[0/10] y[0/0] )\n oA( o[-] x[/0/5] y[/0/0] )\n}\n"
      "oContour[B]( )\n{\n oL( x[0/1] y[0/2] z[0/3] )\n}\n";
  for (std::size_t n = 0; n <= full.size(); ++n) {
    // Each prefix starts from a reset frame because vCs_o would otherwise carry over from the
    // previous iteration.
    kfyContourFrameReset();
    ASSERT_TRUE(tsupport::writeFile(dir_.file("t.kfy"), full.substr(0, n)));
    CurvePtr c(kfyReadContours(dir_.file("t.kfy").c_str(), 0.1));
    int curves = 0;
    for (const CurveRec* k = c.get(); k != nullptr; k = k->next) {
      ++curves;
      EXPECT_TRUE(std::string(k->name) == "A" || std::string(k->name) == "B");
      // Any curve that comes back has at least two points, whatever the cut.
      EXPECT_GE(k->count, 2);
    }
    EXPECT_LE(curves, 2) << n;
    if (n == full.size()) {
      EXPECT_EQ(curves, 2);
    }
  }
}

TEST(KfyParseXyzTest, SplitsAtTwoCommas) {
  struct Row {
    const char* text;
    int result;
    Vec3d want;
  };
  // "1,2,3" reads all three values. In " -1.5, 2e1 ,x" the text x gives z = 0 and still succeeds.
  // "7,8" returns -1 with x and y written but z left at 9. "7" returns -1 and writes nothing.
  const Row rows[] = {{"1,2,3", 1, {1, 2, 3}},
                      {" -1.5, 2e1 ,x", 1, {-1.5, 20, 0}},
                      {"7,8", -1, {7, 9, 9}},
                      {"7", -1, {9, 9, 9}}};
  for (const Row& r : rows) {
    // kfyParseXyz takes a char pointer, so it gets a writable copy of the literal, terminator
    // included.
    std::vector<char> text(r.text, r.text + std::strlen(r.text) + 1);
    Vec3d v{9, 9, 9};
    EXPECT_EQ(kfyParseXyz(text.data(), &v), r.result) << r.text;
    EXPECT_EQ(v.x, r.want.x) << r.text;
    EXPECT_EQ(v.y, r.want.y) << r.text;
    EXPECT_EQ(v.z, r.want.z) << r.text;
  }
}

}  // namespace
