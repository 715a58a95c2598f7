/*
 * Checks the PRF profile reader against data files and generated texts. The working frame is
 * process-wide state, so the fixture resets it around every test. Points come through
 * prfReadPoints into caller arrays, a whole profile through curveReadPrfOne as a polyline
 * CurveRec, and every profile of a file through curveReadPrfChain as a chain. prfCountProfiles
 * counts end lines, prfLoadLines loads and validates the lines, and prfCopyNextProfile copies one
 * profile from an open stream per call. The tests cover frame mapping, line forms, duplicate
 * points, damaged coordinates, capacity, steps and side, reversal, concurrency and copying.
 */
#include "geometry/curves/profile_file.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "geometry/frame/working_frame.h"
#include "support/message_capture.h"
#include "support/temp_dir.h"

namespace {

using tsupport::readFile;
using tsupport::writeFile;

// The data directory comes from TESSARO_TEST_DATA, set for the build.
const std::string kDataDir = std::string(TESSARO_TEST_DATA) + "/prf/";
const std::string kFiveLines = kDataDir + "five_lines.prf";
const std::string kThreeProfiles = kDataDir + "three_profiles.prf";

// The points of the five-line profile in file coordinates.
const std::vector<Vec3d> kFivePoints = {{0, 0, 0}, {10, 0, 0}, {10, 5, 0}};

// Curves read by curveReadPrfOne carry no z array, so z falls back to 0; such comparisons pass
// withZ false.
std::vector<Vec3d> curvePoints(const CurveRec* c) {
  std::vector<Vec3d> out;
  for (int k = 0; k < c->count; ++k) {
    out.push_back({c->points[k].x, c->points[k].y, c->z != nullptr ? c->z[k] : 0.0});
  }
  return out;
}

// Points and z values read with prfReadPoints (room for 100 points).
std::vector<Vec3d> readPoints(const std::string& name) {
  // Room for 100 points. A result of -1 leaves out empty because the loop does not run.
  std::vector<Vec2d> p(100);
  std::vector<double> z(100);
  const int n = prfReadPoints(p.data(), z.data(), name.c_str(), 100);
  std::vector<Vec3d> out;
  for (int k = 0; k < n; ++k) out.push_back({p[k].x, p[k].y, z[k]});
  return out;
}

// ASSERT_EQ returns only from this helper, so points are not indexed past the shorter vector.
void expectPoints(const std::vector<Vec3d>& got, const std::vector<Vec3d>& want, bool withZ) {
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t k = 0; k < got.size(); ++k) {
    EXPECT_NEAR(got[k].x, want[k].x, 1e-12) << "point " << k;
    EXPECT_NEAR(got[k].y, want[k].y, 1e-12) << "point " << k;
    if (withZ) {
      EXPECT_NEAR(got[k].z, want[k].z, 1e-12) << "point " << k;
    }
  }
}

// Every test runs in its own working directory from the state of a fresh run.
class ProfileFileTest : public testing::Test {
 protected:
  // The frame is global, so a frame or scale from one test would otherwise map the next test's
  // points.
  void SetUp() override { frameReset(); }
  void TearDown() override { frameReset(); }
  // Returns the full path inside dir_, which the readers take as the file name.
  std::string write(const std::string& name, const std::string& text) {
    const std::string path = dir_.file(name);
    EXPECT_TRUE(writeFile(path, text));
    return path;
  }
  tsupport::ScopedWorkDir dir_;
};

// ---- Frames -------------------------------------------------------------------

struct FrameRow {
  const char* name;
  Vec3d toolOrigin;
  double scale;
  // For the shifted row, internal = (file - tool origin) × scale: (0,0,0) gives ((0-10)·2,
  // (0+1)·2, (0-3)·2) = (-20, 2, -6).
  std::vector<Vec3d> want;  // internal coordinates of the five-line profile
};

class ProfileFrameTest : public ProfileFileTest, public testing::WithParamInterface<FrameRow> {};

TEST_P(ProfileFrameTest, FiveLineProfileIsMappedIntoInternalCoordinates) {
  const FrameRow& row = GetParam();
  const Vec3d x{1, 0, 0}, y{0, 1, 0}, z{0, 0, 1}, origin{0, 0, 0};
  // An NC system with identity axes at the origin; only the tool system's origin and the scale
  // vary by row.
  frameSetNcSystem(&origin, &x, &y, &z);
  frameSetToolSystem(&row.toolOrigin, &x, &y, &z);
  // Both calls return 1 when the frame was taken.
  ASSERT_EQ(frameActivate(), 1);
  ASSERT_EQ(frameScaleMultiply(row.scale), 1);

  expectPoints(readPoints(kFiveLines), row.want, true);
  CurveRec* c = curveReadPrfOne(kFiveLines.c_str(), 0, 0, 0, 0);
  ASSERT_NE(c, nullptr);
  // curveReadPrfOne keeps only the plan points, so z stays null.
  EXPECT_EQ(c->z, nullptr);
  expectPoints(curvePoints(c), row.want, false);
  const Vec3d& last = row.want.back();
  // The path runs along the axes, so its plan length is dx + dy. For scale_two that is 20 + 10 =
  // 30.
  EXPECT_NEAR(c->t1, last.x - row.want[0].x + last.y - row.want[0].y, 1e-12);
  curveFree(c);
}

INSTANTIATE_TEST_SUITE_P(
    Frames, ProfileFrameTest,
    testing::Values(FrameRow{"identity", {0, 0, 0}, 1.0, kFivePoints},
                    FrameRow{"scale_two", {0, 0, 0}, 2.0, {{0, 0, 0}, {20, 0, 0}, {20, 10, 0}}},
                    FrameRow{"shifted_tool_scale_two",
                             {10, -1, 3},
                             2.0,
                             {{-20, 2, -6}, {0, 2, -6}, {0, 12, -6}}}),
    [](const testing::TestParamInfo<FrameRow>& info) { return std::string(info.param.name); });

TEST_F(ProfileFileTest, TiltedFrameMapsHeightIntoPlanAndComparesZOnlyWhenRead) {
  // Tool y axis along world z: internal (x, y, z) = world (x, z, -y).
  const Vec3d origin{0, 0, 0}, x{1, 0, 0}, y{0, 0, 1}, z{0, -1, 0}, ny{0, 1, 0}, nz{0, 0, 1};
  frameSetNcSystem(&origin, &x, &ny, &nz);
  frameSetToolSystem(&origin, &x, &y, &z);
  ASSERT_EQ(frameActivate(), 1);
  const std::string name = write("tilted.prf", "**PRF 1\nX1 Y2 Z7\nY3\n**END\n");

  // "X1 Y2 Z7" maps to (1, 7, -2). "Y3" keeps X1 and Z7 from the previous line, so it maps to (1,
  // 7, -3).
  expectPoints(readPoints(name), {{1, 7, -2}, {1, 7, -3}}, true);
  // Without z values the two points are one point in plan.
  std::vector<Vec2d> p(4);
  // Without a z array both points are (1, 7) in plan, so the repeat is dropped and only one point
  // is returned.
  ASSERT_EQ(prfReadPoints(p.data(), nullptr, name.c_str(), 4), 1);
  EXPECT_DOUBLE_EQ(p[0].x, 1);
  EXPECT_DOUBLE_EQ(p[0].y, 7);
}

// ---- Line forms ---------------------------------------------------------------

struct LineFormRow {
  const char* name;
  std::string text;  // each reads as the five-line profile
};

class ProfileLineFormTest : public ProfileFileTest,
                            public testing::WithParamInterface<LineFormRow> {};

// Every form must give the same three points through both readers.
TEST_P(ProfileLineFormTest, ReadsTheFiveLineProfile) {
  const std::string name = write("form.prf", GetParam().text);
  expectPoints(readPoints(name), kFivePoints, true);
  CurveRec* c = curveReadPrfOne(name.c_str(), 0, 0, 0, 0);
  ASSERT_NE(c, nullptr);
  expectPoints(curvePoints(c), kFivePoints, false);
  curveFree(c);
}

const std::string kLongBlanks(200, ' ');

// Rows show that a line without coordinates repeats the previous point and is dropped, that
// Y0.000009 counts as a repeat, that only a line whose first word is **END ends the profile, and
// that a point line before the header is still read.
INSTANTIATE_TEST_SUITE_P(
    Forms, ProfileLineFormTest,
    testing::Values(
        LineFormRow{"plain", "**PRF 1\nX0 Y0 Z0\nX10\nY5\n**END\n"},
        LineFormRow{"crlf_line_ends", "**PRF 1\r\nX0 Y0 Z0\r\nX10\r\nY5\r\n**END\r\n"},
        LineFormRow{"writer_format",
                    "**PRF 1\nX0.000000 Y0.000000 Z0.000000\nX10.000000 Y0.000000 Z0.000000\n"
                    "X10.000000 Y5.000000 Z0.000000\n**END\n"},
        LineFormRow{"repeated_point_line", "**PRF 1\nX0 Y0 Z0\nX10\nX10\nX10\nY5\n**END\n"},
        LineFormRow{"repeat_within_tolerance",
                    "**PRF 1\nX0 Y0 Z0\nX10\nX10 Y0.000009\nY5\n**END\n"},
        LineFormRow{"line_without_letters_repeats", "**PRF 1\nX0 Y0 Z0\nX10\nG1 F100\nY5\n**END\n"},
        LineFormRow{"blanks_after_letters", "**PRF 1\nX 0 Y\t0 Z 0\nX  10\nY 5\n**END\n"},
        LineFormRow{"comment_lines", "**PRF 1\n* X99 Y99\nX0 Y0 Z0\n*\nX10\nY5\n**END\n"},
        LineFormRow{"endx_does_not_end", "**PRF 1\nX0 Y0 Z0\n**ENDX\nX10\nY5\n**END\n"},
        LineFormRow{"indented_end_line", "**PRF 1\nX0 Y0 Z0\nX10\nY5\n  **END\nX99 Y99\n"},
        LineFormRow{"end_line_with_more_words", "**PRF 1\nX0 Y0 Z0\nX10\nY5\n**END 1\nX99\n"},
        LineFormRow{"no_end_line", "**PRF 1\nX0 Y0 Z0\nX10\nY5"},
        LineFormRow{"points_before_the_header", "X0 Y0 Z0\n**PRF 1\nX10\nY5\n**END\n"},
        // Lines longer than any fixed read buffer stay one line each.
        LineFormRow{"long_point_line", "**PRF 1\nX0 Y0 Z0\nX10" + kLongBlanks + "Y0 Z0 " +
                                           kLongBlanks + "Y3\nY5\n**END\n"},
        LineFormRow{"long_header_line",
                    "**PRF 1 " + std::string(200, '-') + " X99 Y99\nX0 Y0 Z0\nX10\nY5\n**END\n"},
        LineFormRow{"long_end_line", "**PRF 1\nX0 Y0 Z0\nX10\nY5\n**END" + kLongBlanks + "X99\n"},
        LineFormRow{"blank_lines", "**PRF 1\n\n \t\r\nX0 Y0 Z0\n\nX10\nY5\n**END\n"}),
    [](const testing::TestParamInfo<LineFormRow>& info) { return std::string(info.param.name); });

TEST_F(ProfileFileTest, BlankLineBeforeFirstPointAddsNoOriginPoint) {
  // A blank line before the first point line would otherwise repeat the
  // letters' start values and put a point at the origin.
  const std::string name = write("blank.prf", "**PRF 1\n\nX5 Y5 Z1\nX6\n**END\n");
  // With the blank line passed over, the first point is (5,5,1) and X6 keeps Y5 and Z1.
  expectPoints(readPoints(name), {{5, 5, 1}, {6, 5, 1}}, true);
}

// A point line with a coordinate that is not a finite number within
// kMaxFileCoordinate refuses the file, naming it with the line number
// (counted with the blank lines) and the line; the limit itself is read.
TEST_F(ProfileFileTest, DamagedCoordinatesRefuseTheFileNamingTheLine) {
  const struct {
    const char* name;
    std::string text;
    int line;  // 0: the file is read
    const char* lineText;
  } rows[] = {
      {"overflow", "**PRF 1\nX0 Y0 Z0\n\nX1e999 Y0\n**END\n", 4, "X1e999 Y0"},
      {"beyond_a_kilometre", "**PRF 1\nX0 Y0 Z0\nX1e308\n**END\n", 3, "X1e308"},
      {"nan", "**PRF 1\nX0 Y0 Z0\nXnan Y5\n**END\n", 3, "Xnan Y5"},
      {"infinite_z", "**PRF 1\nX0 Y0 Zinf\n**END\n", 2, "X0 Y0 Zinf"},
      {"second_profile", "**PRF 1\nX0 Y0\n**END\n**PRF 2\nY-1e7\n**END\n", 5, "Y-1e7"},
      {"at_the_limit", "**PRF 1\nX-1e6 Y1e6 Z0\n**END\n", 0, ""},
      {"header_text_is_no_point", "**PRF X1e999\nX0 Y0\n**END Xnan\n", 0, ""},
  };
  // Each row uses its own file name, so the expected message names that path.
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    const std::string name = write(std::string(r.name) + ".prf", r.text);
    // Collects the messages reported while this row is read.
    tsupport::MessageCapture messages;
    std::vector<std::string> lines;
    if (r.line == 0) {
      EXPECT_EQ(prfLoadLines(name.c_str(), &lines), 1);
      EXPECT_TRUE(messages.values.empty());
      continue;
    }
    // prfLoadLines returns -1 and curveReadPrfOne gives null for the same file.
    EXPECT_EQ(prfLoadLines(name.c_str(), &lines), -1);
    CurveRec* curve = curveReadPrfOne(name.c_str(), 0, 0, 0, 0);
    EXPECT_EQ(curve, nullptr);
    curveFree(curve);
    const std::string expected = "346," + name + ":" + std::to_string(r.line) + ": " + r.lineText;
    EXPECT_NE(std::find(messages.values.begin(), messages.values.end(), expected),
              messages.values.end())
        << expected;
  }
}

// Blank lines take no memory: 20 MB of them (each once an empty string of
// its own, 1 GB in all) between the points of a profile.
TEST_F(ProfileFileTest, MillionsOfBlankLinesTakeNoMemory) {
  // 20u << 20 = 20,971,520 line feeds between the two point lines.
  const std::string name =
      write("blanks.prf", "**PRF 1\nX5 Y5 Z1\n" + std::string(20u << 20, '\n') + "X6\n**END\n");
  rusage before{};
  getrusage(RUSAGE_SELF, &before);
  std::vector<std::string> lines;
  ASSERT_EQ(prfLoadLines(name.c_str(), &lines), 1);
  rusage after{};
  getrusage(RUSAGE_SELF, &after);
  // ru_maxrss is a peak, so only growth of the peak is measured, in KiB: the bound 100 * 1024
  // allows 100 MiB.
  EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 100 * 1024) << "KiB more at the peak";
  // Blank lines are not kept among the loaded lines.
  EXPECT_EQ(lines, (std::vector<std::string>{"**PRF 1", "X5 Y5 Z1", "X6", "**END"}));
  expectPoints(readPoints(name), {{5, 5, 1}, {6, 5, 1}}, true);
}

TEST_F(ProfileFileTest, DriftingPointsAreComparedWithTheLastStoredPoint) {
  // Each step is below the tolerance; the third point is 0.000012 away from
  // the stored first one.
  const std::string name =
      write("drift.prf", "**PRF 1\nX0 Y0 Z0\nX0.000006\nX0.000012\nX0.000015\n**END\n");
  // 0.000006 and 0.000015 are within tolerance of the last stored point (0 and 0.000012), so both
  // are dropped. Together with Y0.000009 counting as a repeat, this puts the tolerance above
  // 0.000009 and at most 0.000012.
  expectPoints(readPoints(name), {{0, 0, 0}, {0.000012, 0, 0}}, true);
}

// ---- prfReadPoints and prfCountProfiles ---------------------------------------

TEST_F(ProfileFileTest, ReadPointsStopsAtItsCapacity) {
  // The sentinel values show that nothing is written past the capacity.
  const Vec2d sentinel{-7, -7};
  std::vector<Vec2d> p(4, sentinel);
  std::vector<double> z(4, -7);
  // With capacity 2 only the first two points are stored, and index 2 keeps its sentinel.
  EXPECT_EQ(prfReadPoints(p.data(), z.data(), kFiveLines.c_str(), 2), 2);
  EXPECT_DOUBLE_EQ(p[1].x, 10);
  EXPECT_DOUBLE_EQ(p[2].x, sentinel.x);
  EXPECT_DOUBLE_EQ(z[2], -7);

  // A capacity of zero or below returns 0 and writes nothing.
  EXPECT_EQ(prfReadPoints(p.data(), z.data(), kFiveLines.c_str(), 0), 0);
  EXPECT_EQ(prfReadPoints(p.data(), z.data(), kFiveLines.c_str(), -3), 0);
  EXPECT_DOUBLE_EQ(p[2].x, sentinel.x);
}

TEST_F(ProfileFileTest, UnreadableFilesGiveMinusOne) {
  Vec2d p[2];
  // A missing file, an empty name and a directory all fail in every reader.
  for (const char* name : {"missing.prf", "", "."}) {
    EXPECT_EQ(prfReadPoints(p, nullptr, name, 2), -1) << name;
    EXPECT_EQ(prfCountProfiles(name), -1) << name;
    EXPECT_EQ(curveReadPrfOne(name, 0, 0, 0, 0), nullptr) << name;
    EXPECT_EQ(curveReadPrfChain(name, nullptr, 1, 0, 0, 0, 0), nullptr) << name;
  }
  // A null name also gives -1.
  EXPECT_EQ(prfReadPoints(p, nullptr, nullptr, 2), -1);
  EXPECT_EQ(prfCountProfiles(nullptr), -1);
}

struct CountRow {
  const char* name;
  std::string text;
  int want;
};

class ProfileCountTest : public ProfileFileTest, public testing::WithParamInterface<CountRow> {};

// Counts lines whose first word is exactly **END, after leading blanks and with or without a final
// line feed.
TEST_P(ProfileCountTest, CountsEndLines) {
  const std::string name = write("count.prf", GetParam().text);
  EXPECT_EQ(prfCountProfiles(name.c_str()), GetParam().want);
}

INSTANTIATE_TEST_SUITE_P(Counts, ProfileCountTest,
                         testing::Values(CountRow{"empty_file", "", 0},
                                         CountRow{"no_end_line", "**PRF 1\nX1\n", 0},
                                         CountRow{"one", "**PRF 1\nX1\n**END\n", 1},
                                         CountRow{"three", readFile(kThreeProfiles), 3},
                                         CountRow{"endx_is_no_end", "**PRF 1\n**ENDX\n**END_\n", 0},
                                         CountRow{"indented", "  **END\n\t**END\n", 2},
                                         CountRow{"crlf", "**PRF 1\r\n**END\r\n", 1},
                                         CountRow{"end_not_first_word", "X1 **END\n*** **END\n", 0},
                                         CountRow{"no_final_line_feed", "**PRF 1\n**END", 1}),
                         [](const testing::TestParamInfo<CountRow>& info) {
                           return std::string(info.param.name);
                         });

// ---- curveReadPrfOne ------------------------------------------------------------

struct StepRow {
  const char* name;
  double s0, s1;
  int side;
  double first, last;
};

class ProfileStepTest : public ProfileFileTest, public testing::WithParamInterface<StepRow> {};

// Rows show the rule: with side 0 the smaller step comes first and the larger last; with a side
// both are negated. So steps 5 and 2 give 2 and 5 with side 0, and -2 and -5 with side 1.
TEST_P(ProfileStepTest, StepsAreOrderedAndNegatedBySide) {
  const StepRow& row = GetParam();
  CurveRec* c = curveReadPrfOne(kFiveLines.c_str(), 0, row.side, row.s0, row.s1);
  ASSERT_NE(c, nullptr);
  EXPECT_DOUBLE_EQ(c->firstStep, row.first);
  EXPECT_DOUBLE_EQ(c->lastStep, row.last);
  EXPECT_EQ(c->side, row.side);
  curveFree(c);
}

INSTANTIATE_TEST_SUITE_P(Steps, ProfileStepTest,
                         testing::Values(StepRow{"descending_with_side", 5, 2, 1, -2, -5},
                                         StepRow{"descending", 5, 2, 0, 2, 5},
                                         StepRow{"ascending_with_side", 2, 5, 1, -2, -5},
                                         StepRow{"across_zero", 4, -3, 0, -3, 4}),
                         [](const testing::TestParamInfo<StepRow>& info) {
                           return std::string(info.param.name);
                         });

TEST_F(ProfileFileTest, ReadOneMakesAnOwningPolylineNamedAfterTheFile) {
  // The curve is named after the path, starts at t0 0 and ends at t1 10 + 5 = 15.
  CurveRec* c = curveReadPrfOne(kFiveLines.c_str(), 0, 0, 1, 2);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->kind, kCurveKindPolyline);
  EXPECT_EQ(c->ownsPoints, 1);
  EXPECT_EQ(c->reverse, 0);
  EXPECT_EQ(c->next, nullptr);
  EXPECT_STREQ(c->name, kFiveLines.c_str());
  EXPECT_DOUBLE_EQ(c->t0, 0);
  EXPECT_DOUBLE_EQ(c->t1, 15);
  curveFree(c);
}

TEST_F(ProfileFileTest, ReadOneReversedRunsBackwardsWithAscendingLengths) {
  // Reversed, the points run from (10,5) back to (0,0) and the lengths grow from the new start: 0,
  // 5, 15.
  CurveRec* c = curveReadPrfOne(kFiveLines.c_str(), 1, 0, 0, 0);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->reverse, 1);
  expectPoints(curvePoints(c), {{10, 5, 0}, {10, 0, 0}, {0, 0, 0}}, false);
  EXPECT_DOUBLE_EQ(c->lengths[0], 0);
  EXPECT_DOUBLE_EQ(c->lengths[1], 5);
  EXPECT_DOUBLE_EQ(c->lengths[2], 15);
  curveFree(c);
}

TEST_F(ProfileFileTest, ProfileWithoutPointsGivesAnEmptyCurve) {
  const std::string name = write("empty.prf", "**PRF 1\n**END\n");
  // A profile with no points still gives a curve, with count 0 and length 0.
  CurveRec* c = curveReadPrfOne(name.c_str(), 1, 0, 0, 0);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->count, 0);
  EXPECT_DOUBLE_EQ(c->t1, 0);
  curveFree(c);
}

TEST_F(ProfileFileTest, NameBeginningWithABlankIsRefused) {
  // The file exists, yet a name with a leading blank is refused.
  write(" lead.prf", readFile(kFiveLines));
  EXPECT_EQ(curveReadPrfOne(" lead.prf", 0, 0, 0, 0), nullptr);
}

// The path is 200 + 1 + 100 + 4 = 305 characters. The file is read, and only the curve's name is
// cut to kCurveNameSize - 1.
TEST_F(ProfileFileTest, LongFileNameIsReadAndCutInTheCurve) {
  const std::string folder(200, 'd');
  std::filesystem::create_directory(folder);
  const std::string name = folder + "/" + std::string(100, 'f') + ".prf";
  write(name, readFile(kFiveLines));
  CurveRec* c = curveReadPrfOne(name.c_str(), 0, 0, 0, 0);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->count, 3);
  EXPECT_EQ(std::string(c->name), name.substr(0, kCurveNameSize - 1));
  curveFree(c);
}

// ---- Files of several profiles --------------------------------------------------

const std::vector<std::vector<Vec3d>> kThreePoints = {{{0, 0, 1}, {10, 0, 1}},
                                                      {{0, 20, 2}, {10, 20, 2}, {10, 30, 2}},
                                                      {{-5.5, -5.5, -3.25}, {5.5, -5.5, -3.25}}};

// Every curve of a chain is named tmp.prf, whatever the input path.
void expectThreeProfiles(CurveRec* chain, bool withZ) {
  std::size_t k = 0;
  for (CurveRec* c = chain; c != nullptr; c = c->next, ++k) {
    ASSERT_LT(k, kThreePoints.size());
    EXPECT_STREQ(c->name, "tmp.prf");
    expectPoints(curvePoints(c), kThreePoints[k], withZ);
  }
  EXPECT_EQ(k, kThreePoints.size());
}

TEST_F(ProfileFileTest, ChainReadsEveryProfileInMemory) {
  // The last four arguments work as reverse, side and the two steps do in curveReadPrfOne: 0, 1,
  // 3, 1 give side 1 and steps -1 and -3.
  CurveRec* chain = curveReadPrfChain(kThreeProfiles.c_str(), nullptr, 1, 0, 1, 3, 1);
  ASSERT_NE(chain, nullptr);
  expectThreeProfiles(chain, false);
  for (CurveRec* c = chain; c != nullptr; c = c->next) {
    EXPECT_EQ(c->z, nullptr);
    EXPECT_DOUBLE_EQ(c->firstStep, -1);
    EXPECT_DOUBLE_EQ(c->lastStep, -3);
    EXPECT_EQ(c->side, 1);
  }
  curveFree(chain);
  // Nothing is left in the working directory.
  EXPECT_TRUE(std::filesystem::is_empty(dir_.path()));
}

TEST_F(ProfileFileTest, ChainSkipsLinesBetweenProfiles) {
  std::string text = readFile(kThreeProfiles);
  // Point lines and other text between two profiles belong to no profile and are skipped.
  text.insert(text.find("**PRF 2"), "X99 Y99\n\nG0\n");
  const std::string name = write("junk.prf", text);
  CurveRec* chain = curveReadPrfChain(name.c_str(), nullptr, 1, 0, 0, 0, 0);
  expectThreeProfiles(chain, false);
  curveFree(chain);
}

TEST_F(ProfileFileTest, InputNamedLikeTheSplitFileIsReadAndLeftIntact) {
  const std::string original = readFile(kThreeProfiles);
  write("tmp.prf", original);
  // An input named tmp.prf is read correctly and its content left unchanged.
  CurveRec* chain = curveReadPrfChain("tmp.prf", nullptr, 1, 0, 0, 0, 0);
  expectThreeProfiles(chain, false);
  curveFree(chain);
  EXPECT_EQ(readFile(dir_.file("tmp.prf")), original);
}

TEST_F(ProfileFileTest, ChainOfAFileWithoutEndLineIsOneProfile) {
  const std::string name = write("open.prf", "**PRF 1\nX1 Y2\nX3\n");
  // A file without an end line gives one curve named after the input itself. Its reverse flag 1
  // turns the points around.
  CurveRec* chain = curveReadPrfChain(name.c_str(), nullptr, 1, 1, 0, 0, 0);
  ASSERT_NE(chain, nullptr);
  EXPECT_EQ(chain->next, nullptr);
  EXPECT_STREQ(chain->name, name.c_str());
  expectPoints(curvePoints(chain), {{3, 2, 0}, {1, 2, 0}}, false);
  curveFree(chain);
}

TEST_F(ProfileFileTest, ConcurrentMultiProfileReadsKeepTheirOwnProfiles) {
  // Two files of different profiles read at once from one directory: each
  // reader must see only its own file.
  std::string other = readFile(kThreeProfiles);
  for (std::size_t at = other.find("X"); at != std::string::npos; at = other.find("X", at + 1)) {
    other.replace(at, 1, "X1");  // every x grows by a leading 1: 0 -> 10, 10 -> 110
  }
  const std::string otherName = write("other.prf", other);
  // Each thread writes only its own element, so the threads share no written state.
  bool ok[2] = {true, true};
  auto run = [&](int which) {
    for (int round = 0; round < 20; ++round) {
      CurveRec* c = curveReadPrfChain(which == 0 ? kThreeProfiles.c_str() : otherName.c_str(),
                                      nullptr, 1, 0, 0, 0, 0);
      const double want = which == 0 ? 10 : 110;
      // Only the first profile's second point is checked: x is 10 in the data file and 110 in the
      // changed copy.
      ok[which] = ok[which] && c != nullptr && c->count == 2 && c->points[1].x == want;
      curveFree(c);
    }
  };
  std::thread a(run, 0);
  std::thread b(run, 1);
  a.join();
  b.join();
  EXPECT_TRUE(ok[0]);
  EXPECT_TRUE(ok[1]);
}

// ---- prfCopyNextProfile -------------------------------------------------------

TEST_F(ProfileFileTest, CopyNextProfileCopiesOneProfileAtATime) {
  std::string text = readFile(kThreeProfiles);
  // The stray line before **PRF 2 must not appear in any copy.
  text.insert(text.find("**PRF 2"), "stray line\n");
  const std::string name = write("in.prf", text);
  std::FILE* in = std::fopen(name.c_str(), "r");
  ASSERT_NE(in, nullptr);
  // Copies are rewritten with six decimals. After the third profile a further call still returns 1
  // and leaves out.prf empty.
  const std::vector<std::string> want = {
      "**PRF 1\nX0.000000 Y0.000000 Z1.000000\nX10.000000 Y0.000000 Z1.000000\n**END\n",
      "**PRF 2\nX0.000000 Y20.000000 Z2.000000\nX10.000000 Y20.000000 Z2.000000\n"
      "X10.000000 Y30.000000 Z2.000000\n**END\n",
      "**PRF 3\nX-5.500000 Y-5.500000 Z-3.250000\nX5.500000 Y-5.500000 Z-3.250000\n**END\n", ""};
  for (const std::string& profile : want) {
    EXPECT_EQ(prfCopyNextProfile(in, "out.prf"), 1);
    EXPECT_EQ(readFile(dir_.file("out.prf")), profile);
  }
  std::fclose(in);
}

TEST_F(ProfileFileTest, CopyNextProfileRefusesToOverwriteItsInput) {
  const std::string original = readFile(kThreeProfiles);
  write("tmp.prf", original);
  std::FILE* in = std::fopen("tmp.prf", "r");
  ASSERT_NE(in, nullptr);
  // The output is refused under both a relative and an absolute name of the input.
  EXPECT_EQ(prfCopyNextProfile(in, "tmp.prf"), -1);
  EXPECT_EQ(prfCopyNextProfile(in, dir_.file("tmp.prf").c_str()), -1);
  EXPECT_EQ(readFile(dir_.file("tmp.prf")), original);
  // Nothing of the input was consumed.
  EXPECT_EQ(prfCopyNextProfile(in, "copy.prf"), 1);
  // rfind with position 0 tests for a prefix: the copy starts at profile 1, so the refused calls
  // consumed nothing.
  EXPECT_EQ(readFile(dir_.file("copy.prf")).rfind("**PRF 1\n", 0), 0u);
  std::fclose(in);
}

TEST_F(ProfileFileTest, CopyNextProfileFailsWithoutInputOrOutput) {
  std::FILE* in = std::fopen(kThreeProfiles.c_str(), "r");
  ASSERT_NE(in, nullptr);
  // An output in a folder that does not exist, an empty output name and a null input all give -1.
  EXPECT_EQ(prfCopyNextProfile(in, "no/such/folder/out.prf"), -1);
  EXPECT_EQ(prfCopyNextProfile(in, ""), -1);
  EXPECT_EQ(prfCopyNextProfile(nullptr, "out.prf"), -1);
  std::fclose(in);
}

}  // namespace
