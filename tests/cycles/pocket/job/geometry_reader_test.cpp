/*
 * Tests the reader that turns a job's kFY geometry file into stored input contours. Each test
 * writes a geometry body into a scratch directory, points the global pocket settings at it, calls
 * pktReadGeometry, and reads back the headers and elements held in the Input list. The
 * readGeometry helper bundles that sequence and ends with closePocketRun, because the settings,
 * the capture context and the Input list are shared globals that would otherwise carry into the
 * next test. The last test calls the line-merging step, pktMergeLinePieces, directly on a
 * hand-built element array.
 */
#include "cycles/pocket/job/geometry_reader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cycles/pocket/elements/element_geometry.h"
#include "formats/kfy/kfy_file.h"
#include "pcf_fixture.h"
#include "support/temp_dir.h"

namespace {

using pocket_params_test::kfyGeometry;
using pocket_params_test::squareContour;

// Everything a read leaves behind: the reader's return value, the values of channel-0 error
// records, and each stored contour's header with its elements, both vectors indexed by the same
// contour position.
struct Read {
  int result = 0;
  std::vector<std::string> errors;
  std::vector<PktContour> headers;
  std::vector<std::vector<PktElement>> contours;
};

// Reads body as the geometry file of a job with the given parameters.
Read readGeometry(const std::string& body, const pocket_params_test::Params& params = {},
                  const char* file = "geo.kfy", int toolType = kPktEndMill) {
  // The scoped work directory makes relative file names resolve in a fresh directory, so one
  // test's files never reach another.
  tsupport::ScopedWorkDir dir;
  // The file is always written as geo.kfy; passing another name in file makes the reader look for
  // a file that is not there, which is how the missing-file row is produced.
  EXPECT_TRUE(tsupport::writeFile("geo.kfy", kfyGeometry(body)));
  RecordCapture capture({0});
  pocket_params_test::freshSettings(&capture.ctx);
  pktSettings.geometryFile = file;
  // Surface 5, depth 2 and diameter 6 fix the numbers the first test checks: a ball mill
  // referenced at its centre gives a top of 5 + 6 / 2 = 8 and a default bottom of 8 - 2 = 6.
  pktSettings.surface = 5;
  pktSettings.depth = 2;
  pktSettings.toolDiameter = 6;
  pktSettings.toolType = toolType;
  // Params go in after freshSettings has reset the globals, so the context's list holds only the
  // given pairs.
  pocket_params_test::setParams(&capture.ctx, params);
  Read r;
  r.result = pktReadGeometry(&capture.ctx, 0);
  r.errors = pocket_params_test::errorValues(capture.take());
  // Each contour is copied out in two steps: the header first, to learn elementCount and size the
  // buffer, then the elements themselves.
  for (int i = 0; i < pktListCount(PktList::Input); ++i) {
    PktContour h;
    pktListGetHeader(PktList::Input, &h, i);
    std::vector<PktElement> e(static_cast<std::size_t>(h.elementCount));
    pktListGet(PktList::Input, e.data(), h.elementCount, &h, i);
    r.headers.push_back(h);
    r.contours.push_back(e);
  }
  // Closing clears the Input list and the context; the result vectors already hold copies, and
  // pktSettings keeps its values for the caller to inspect.
  pocket_params_test::closePocketRun(&capture.ctx);
  return r;
}

TEST(ReadGeometry, StoresEachContourWithItsOwnRangeAndAllowance) {
  // The first square carries its own allowance and compensation side; the second, nested inside
  // it, only a depth of 1, so its bottom is top - 1 while the first uses the job depth of 2.
  const Read r = readGeometry(
      squareContour(0, 0, 20, "vplaneAllowance(0.5)\nvsideOfCompensation(leftOfContour)\n") +
          squareContour(5, 5, 4, "vdepth(1)\n"),
      {{"toolReference", "center"}}, "geo.kfy", kPktBallMill);
  ASSERT_EQ(r.result, 1);
  ASSERT_EQ(r.headers.size(), 2u);
  // The ball's centre lies half the tool above its tip.
  const double top = 5 + 3.0;
  EXPECT_EQ(r.headers[0].topZ, top);
  EXPECT_EQ(r.headers[0].bottomZ, top - 2);
  EXPECT_EQ(r.headers[0].allowance, 0.5);
  // leftOfContour reads as side 1; a contour without the value gets side 0.
  EXPECT_EQ(r.headers[0].side, 1);
  EXPECT_EQ(r.headers[0].level, 1);
  EXPECT_EQ(r.headers[0].parent, 1);
  EXPECT_EQ(r.headers[1].bottomZ, top - 1);
  EXPECT_EQ(r.headers[1].allowance, 0.0);
  EXPECT_EQ(r.headers[1].side, 0);
  // A square of four lines stays four elements: its corners are not joined.
  EXPECT_EQ(r.contours[0].size(), 4u);
}

TEST(ReadGeometry, DropsTwoLineContoursAndJoinsLinePieces) {
  const std::string twoLines = "oContour( )\n{\noL( x[0/10] y[0/0] )\noL( x[/0] y[/0] )\n}\n";
  // The bottom side in two pieces.
  const std::string split =
      "oContour( )\n{\noL( x[0/4] y[0/0] )\noL( x[/10] y[/0] )\noL( x[/10] y[/10] )\n"
      "oL( x[/0] y[/10] )\noL( x[/0] y[/0] )\n}\n";
  // The two-line contour goes out and back along one segment and is dropped; the split square's
  // bottom edge, broken at x = 4, becomes one line, leaving four elements whose first ends at x =
  // 10.
  const Read r = readGeometry(twoLines + split);
  ASSERT_EQ(r.contours.size(), 1u);
  ASSERT_EQ(r.contours[0].size(), 4u);
  EXPECT_EQ(r.contours[0][0].p1.x, 10.0);
}

TEST(ReadGeometry, ReadsArcsWithTheirDirection) {
  const std::string circle =
      "oContour( )\n{\noA[-]( o[-] x[10/-10/0] y[0/0/0] )\noA( o[-] x[/10/0] y[/0/0] )\n}\n";
  // The first arc is marked [-] and runs from (10, 0) to (-10, 0) about (0, 0), so it is stored as
  // an arc of direction -1 and radius 10.
  const Read r = readGeometry(circle);
  ASSERT_EQ(r.contours.size(), 1u);
  ASSERT_EQ(r.contours[0].size(), 2u);
  EXPECT_EQ(r.contours[0][0].type, kPktArc);
  EXPECT_EQ(r.contours[0][0].direction, -1);
  EXPECT_EQ(r.contours[0][0].radius, 10.0);
}

TEST(ReadGeometry, TheFirstPointSetsTheStartAndItsContourIsNotStored) {
  const std::string points =
      "oContour( )\n{\noP( x[3] y[4] )\n}\noContour( )\n{\noP( x[7] y[8] )\n}\n";
  // Two single-point contours come before the square: only the first point, (3, 4), becomes the
  // start point, and neither point contour is stored.
  const Read r = readGeometry(points + squareContour(0, 0, 20));
  EXPECT_EQ(r.result, 1);
  EXPECT_EQ(r.contours.size(), 1u);
  // These flags are read after readGeometry has closed the run, so the start point outlasts
  // closePocketRun.
  EXPECT_EQ(pktSettings.startGiven, 1);
  EXPECT_EQ(pktSettings.startX, 3.0);
  EXPECT_EQ(pktSettings.startY, 4.0);
  EXPECT_EQ(pktGeometryStartGiven(), 1);
}

TEST(ReadGeometry, RefusesAContourLargerThanTheElementBuffers) {
  // One line here, one per i from 2 to kPktMaxElements in the loop, and a closing line make
  // kPktMaxElements + 1 elements.
  std::string big = "oContour( )\n{\noL( x[0/1] y[0/0] )\n";
  for (int i = 2; i <= kPktMaxElements; ++i) big += "oL( x[/" + std::to_string(i) + "] )\n";
  big += "oL( x[/0] y[/1] )\n}\n";  // element 50,001
  const Read r = readGeometry(big);
  // The read fails as a whole: no contour of the file is stored and exactly one error is recorded.
  EXPECT_EQ(r.result, 0);
  EXPECT_EQ(r.errors, std::vector<std::string>{"1500"});
  EXPECT_TRUE(r.contours.empty());
}

TEST(ReadGeometry, FileErrorsAreNumbered) {
  const struct {
    const char* file;
    const char* body;
    std::vector<std::string> errors;
  } rows[] = {
      {"", "", {"5"}},
      {"missing.kfy", "", {"6,(missing.kfy)"}},
      // A damaged file is not read as a complete one.
      {"geo.kfy", "oContour( )\n{\noL( x[0/1] y[0/0 )\n", {"1107"}},
  };
  // Each row gets its own readGeometry call, so settings and lists start fresh per row; the
  // missing file's error carries its name in parentheses.
  for (const auto& row : rows) {
    const Read r = readGeometry(row.body, {}, row.file);
    EXPECT_EQ(r.result, 0) << row.file;
    EXPECT_EQ(r.errors, row.errors) << row.file;
  }
}

// A file that opens but is no kFY geometry is refused as a file of the
// wrong type ("7", naming it), not as one that cannot be opened ("6").
TEST(ReadGeometry, AFileThatOpensButIsNoKfyFileIsOfTheWrongType) {
  const std::string square = squareContour(0, 0, 20);
  const struct {
    const char* name;
    bool directory;
    std::string text;
    const char* error;
  } rows[] = {
      {"text.kfy", false, "a plain text\n" + square, "7,(text.kfy)"},
      {"empty.kfy", false, "", "7,(empty.kfy)"},
      {"newer.kfy", false, std::string(kfyBanner) + "\nkFY-Version: 2.0\nGeometry\nt\n" + square,
       "7,(newer.kfy)"},
      {"truncated.kfy", false, std::string(kfyBanner) + "\nkFY-Vers", "7,(truncated.kfy)"},
      // What cannot be read as a file at all stays "6".
      {"folder.kfy", true, "", "6,(folder.kfy)"},
  };
  // Each row builds its own work directory and capture, so one row's file or folder cannot affect
  // the next.
  for (const auto& row : rows) {
    tsupport::ScopedWorkDir dir;
    // A directory under the file's name cannot be read as a file, which the rows expect as error 6
    // rather than 7.
    if (row.directory) {
      std::filesystem::create_directory(row.name);
    } else {
      ASSERT_TRUE(tsupport::writeFile(row.name, row.text));
    }
    RecordCapture capture({0});
    pocket_params_test::freshSettings(&capture.ctx);
    pktSettings.geometryFile = row.name;
    pktSettings.depth = 2;
    EXPECT_EQ(pktReadGeometry(&capture.ctx, 0), 0) << row.name;
    EXPECT_EQ(pocket_params_test::errorValues(capture.take()), std::vector<std::string>{row.error})
        << row.name;
    // A refused file leaves the Input list empty.
    EXPECT_EQ(pktListCount(PktList::Input), 0) << row.name;
    pocket_params_test::closePocketRun(&capture.ctx);
  }
}

// Joining every pair of lines that meet would turn a square into one line:
// only pieces of one straight edge are joined.
TEST(ReadGeometry, FileNamesMayUseBackslashes) {
  tsupport::ScopedWorkDir dir;
  std::filesystem::create_directory("sub");
  ASSERT_TRUE(tsupport::writeFile("sub/geo.kfy", kfyGeometry(squareContour(0, 0, 20))));
  RecordCapture capture({0});
  pocket_params_test::freshSettings(&capture.ctx);
  // The file was written under sub/ with a forward slash; naming it with a backslash makes the
  // read succeed only if the reader takes the backslash as a separator.
  pktSettings.geometryFile = "sub\\geo.kfy";
  pktSettings.depth = 2;
  EXPECT_EQ(pktReadGeometry(&capture.ctx, 0), 1);
  EXPECT_EQ(pktListCount(PktList::Input), 1);
  pocket_params_test::closePocketRun(&capture.ctx);
}

TEST(MergeLinePieces, JoinsOnlyStraightPiecesOfOneTagThatMeet) {
  // The first two lines share tag 0 and meet, so they join from (0,0) to (2,0); the third meets
  // them at (2,0) but has tag 1 and stays apart. The 1e-6 step before the fourth keeps those
  // apart, while the 5e-8 step before the fifth still joins the fourth and fifth into one line
  // from x = 3 to 5. The corner up to y = 3 and the turn back down stay, so seven become five.
  std::vector<PktElement> e = {
      {kPktLine, 0, {0, 0}, {1, 0}, {}, 0, 0},
      {kPktLine, 0, {1, 0}, {2, 0}, {}, 0, 0},
      {kPktLine, 1, {2, 0}, {3, 0}, {}, 0, 0},  // a gap of 1e-6 to the next
      {kPktLine, 1, {3, 1e-6}, {4, 1e-6}, {}, 0, 0},
      {kPktLine, 1, {4, 1e-6 + 5e-8}, {5, 1e-6}, {}, 0, 0},
      {kPktLine, 1, {5, 1e-6}, {5, 3}, {}, 0, 0},
      {kPktLine, 1, {5, 3}, {5, 2}, {}, 0, 0},
  };
  ASSERT_EQ(pktMergeLinePieces(e.data(), 7), 5);
  EXPECT_EQ(e[0].p1.x, 2.0);
  EXPECT_EQ(e[1].tag, 1);
  EXPECT_EQ(e[2].p0.x, 3.0);
  EXPECT_EQ(e[2].p1.x, 5.0);
  EXPECT_EQ(e[3].p1.y, 3.0);  // the corner stays
  EXPECT_EQ(e[4].p1.y, 2.0);  // so does a turn back
  // A single element has nothing to join, and the count stays 1.
  EXPECT_EQ(pktMergeLinePieces(e.data(), 1), 1);
}

}  // namespace
