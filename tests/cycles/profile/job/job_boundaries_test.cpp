/*
 * Tests the boundary-file helpers of the profile job: writing the grown bounding box of a boundary
 * file, turning boundaries into closed kfy contours, and generating offset or outline boundaries
 * with and without the external boundary library. Before each test the fixture resets the working
 * frame and sets both the boundary and job length scales to 1, then writes the two-boundary input
 * into a temporary directory; TearDown sets the scales back to 1. The automatic-boundary tests run
 * table rows through bndAutoOffsetBoundaries or bndAutoOutlineBoundaries. Each row's return code
 * and captured messages are compared, together with either the output path or the library entry
 * points named in a call log.
 */
#include "cycles/profile/job/job_boundaries.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "base/job_scale.h"
#include "boundaries/generated/bnd_library.h"
#include "boundaries/records/bnd_file.h"
#include "cycles/profile/job/job_prepare.h"
#include "formats/kfy/kfy_file.h"
#include "geometry/frame/working_frame.h"
#include "support/message_capture.h"
#include "support/temp_dir.h"

namespace {

using tsupport::readFile;
using tsupport::TempDir;
using tsupport::writeFile;

// Two boundaries: a square and a triangle beside it.
constexpr char kTwoBoundaries[] =
    "**BND 1\nX0 Y0 Z0\nX10 Y0 Z0\nX10 Y10 Z0\nX0 Y10 Z0\nX0 Y0 Z0\n**END\n"
    "**BND 2\nX20 Y5 Z0\nX30 Y5 Z0\nX25 Y15 Z0\n**END\n";

class JobBoundaryFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    frameReset();
    bndSetInternalScale(1);
    jobSetLengthScale(1);
    // Every test reads in.bnd, so a failed write stops the test here rather than letting it report
    // misleading results.
    ASSERT_TRUE(writeFile(dir_.file("in.bnd"), kTwoBoundaries));
  }
  void TearDown() override {
    bndSetInternalScale(1);
    jobSetLengthScale(1);
  }
  TempDir dir_;
};

TEST_F(JobBoundaryFiles, BoxFileHoldsTheGrownBoxOfAllBoundaries) {
  // The two boundaries span X 0..30 and Y 0..15; growing by 1.5 gives X -1.5..31.5 and Y
  // -1.5..16.5, written as one closed rectangle whose first corner is repeated and whose Z stays
  // 0.
  ASSERT_EQ(bndWriteBoxFile(dir_.file("in.bnd").c_str(), dir_.file("box.bnd").c_str(), 1.5), 1);
  EXPECT_EQ(readFile(dir_.file("box.bnd")),
            "**BND 1\n"
            "X-1.500000 Y-1.500000 Z0.000000\n"
            "X31.500000 Y-1.500000 Z0.000000\n"
            "X31.500000 Y16.500000 Z0.000000\n"
            "X-1.500000 Y16.500000 Z0.000000\n"
            "X-1.500000 Y-1.500000 Z0.000000\n"
            "**END\n");
}

TEST_F(JobBoundaryFiles, BoxFileFailsWithoutBoundariesOrAWritableOutput) {
  ASSERT_TRUE(writeFile(dir_.file("empty.bnd"), "nothing here\n"));
  // Three separate failures all give -1: an input with no boundary block, an input that does not
  // exist, and an output inside a directory that does not exist.
  EXPECT_EQ(bndWriteBoxFile(dir_.file("empty.bnd").c_str(), dir_.file("a.bnd").c_str(), 1), -1);
  EXPECT_EQ(bndWriteBoxFile(dir_.file("missing.bnd").c_str(), dir_.file("b.bnd").c_str(), 1), -1);
  EXPECT_EQ(bndWriteBoxFile(dir_.file("in.bnd").c_str(), dir_.file("no/dir.bnd").c_str(), 1), -1);
  // No partial output is left behind when the input yields nothing.
  EXPECT_FALSE(std::filesystem::exists(dir_.file("a.bnd")));
  EXPECT_FALSE(std::filesystem::exists(dir_.file("b.bnd")));
}

TEST_F(JobBoundaryFiles, BoundariesBecomeClosedKfyContours) {
  ASSERT_EQ(bndWriteAsKfyContours(dir_.file("in.bnd").c_str(), dir_.file("p.kfy").c_str()), 1);
  // Each point pair becomes one oL segment written as x[from/to] y[from/to], with a segment
  // closing back to the first point added. The square's five points therefore give five segments,
  // the last one zero-length from (0,0) to (0,0). The triangle's three points give three segments,
  // the last from (25,15) back to (20,5).
  EXPECT_EQ(readFile(dir_.file("p.kfy")),
            std::string(kfyBanner) +
                "\nkFY-Version: 1.0\ntemporary\nqzdrilhc\n\nvprecision(4) ; Nachkommastellen\n\n"
                "oContour[1]()\n{\n"
                "  oL( x[0.000000/10.000000] y[0.000000/0.000000] )\n"
                "  oL( x[10.000000/10.000000] y[0.000000/10.000000] )\n"
                "  oL( x[10.000000/0.000000] y[10.000000/10.000000] )\n"
                "  oL( x[0.000000/0.000000] y[10.000000/0.000000] )\n"
                "  oL( x[0.000000/0.000000] y[0.000000/0.000000] )\n"
                "}\n"
                "oContour[1]()\n{\n"
                "  oL( x[20.000000/30.000000] y[5.000000/5.000000] )\n"
                "  oL( x[30.000000/25.000000] y[5.000000/15.000000] )\n"
                "  oL( x[25.000000/20.000000] y[15.000000/5.000000] )\n"
                "}\n");
  // Unlike the box file, a failed contour write is reported as 0, not -1.
  EXPECT_EQ(bndWriteAsKfyContours(dir_.file("in.bnd").c_str(), dir_.file("no/p.kfy").c_str()), 0);
}

// The boundary library is not on this machine: each generation that needs it
// fails with its message; an outline from a given boundary file needs no
// library and names that file.
TEST_F(JobBoundaryFiles, AutomaticBoundariesWithoutTheLibrary) {
  ASSERT_TRUE(writeFile(dir_.file("mill.3df"), "surfaces"));
  // The boundary and output buffers are fixed-size C strings; the output's capacity is passed in
  // the job as sizeof output.
  char boundary[257] = {};
  char output[257] = {};
  const std::string missing3df = dir_.file("none.3df");
  const std::string given3df = dir_.file("mill.3df");
  struct Row {
    const char* name;
    bool offset;
    const char* file3df;
    std::string bnd;
    int result;
    std::vector<std::string> messages;
    std::string output;
  };
  const std::vector<Row> rows = {
      {"offset, surfaces not facetted",
       true,
       missing3df.c_str(),
       "",
       -1,
       {"6023,*MILL_3DF " + missing3df + ": No such file or directory"},
       ""},
      {"offset, no outline", true, given3df.c_str(), "", -1, {"875", "304"}, dir_.file("cbnd.bnd")},
      {"offset of a given boundary",
       true,
       given3df.c_str(),
       dir_.file("in.bnd"),
       -1,
       {"875", "304"},
       dir_.file("cbnd.bnd")},
      {"outline, none generated",
       false,
       given3df.c_str(),
       "",
       -1,
       {"875", "304"},
       dir_.file("mill.bnd")},
      {"outline of a given boundary",
       false,
       given3df.c_str(),
       dir_.file("in.bnd"),
       1,
       {"875"},
       dir_.file("in.bnd")},
  };
  for (const Row& row : rows) {
    // snprintf copies the row's boundary path into the buffer, truncating it to 256 characters.
    std::snprintf(boundary, sizeof boundary, "%s", row.bnd.c_str());
    // The output is cleared on each row so that a row which writes nothing shows an empty string
    // instead of the previous row's path.
    output[0] = '\0';
    const std::string work = dir_.path();
    // This job passes no tool (nullptr), unlike the one built in the library test.
    const AutoBoundaryJob job{"/nonexistent/lib", work.c_str(), "m.kfy", 0.01,
                              boundary,           nullptr,      output,  row.file3df,
                              sizeof output};
    // The capture is created fresh on each row, so it collects only the messages of the call that
    // follows.
    tsupport::MessageCapture capture;
    const int result = row.offset ? bndAutoOffsetBoundaries(job) : bndAutoOutlineBoundaries(job);
    EXPECT_EQ(result, row.result) << row.name;
    EXPECT_EQ(capture.values, row.messages) << row.name;
    EXPECT_EQ(std::string(output), row.output) << row.name;
  }
  // Computing a Z boundary through a library path that does not exist also fails with -1.
  EXPECT_EQ(
      bndDllComputeZBoundary("/nonexistent/lib", given3df.c_str(), 4, dir_.file("z.bnd").c_str()),
      -1);
}

// Through the recording double of the library: a given boundary file is
// offset without an outline; without one the outline comes first; a
// library without its main entry point generates nothing (message 304, never
// 5007 with the transformation call's result).
TEST_F(JobBoundaryFiles, AutomaticBoundariesThroughTheLibrary) {
  ASSERT_TRUE(writeFile(dir_.file("mill.3df"), "surfaces"));
  const std::string log = dir_.file("calls.log");
  // The overwrite flag 1 replaces any earlier value, so the library double appends its calls to
  // this test's own log.
  setenv("TESSARO_BND_DOUBLE_LOG", log.c_str(), 1);
  const std::string recording = TESSARO_BINARY_DIR "/lib/boundary_library_recording";
  const std::string noMain = TESSARO_BINARY_DIR "/lib/boundary_library_no_main";
  const std::string given3df = dir_.file("mill.3df");
  struct Row {
    const char* name;
    // A reference is enough here: both library strings outlive the rows.
    const std::string& library;
    bool offset;
    std::string bnd;
    int result;
    std::vector<std::string> messages;
    std::vector<std::string> calls;  // the main entry points called, in order
  };
  const std::vector<Row> rows = {
      {"offset of a given boundary",
       recording,
       true,
       dir_.file("in.bnd"),
       1,
       {"875", "5007,1"},
       {"OffsetBoundary"}},
      {"offset of a generated outline",
       recording,
       true,
       "",
       1,
       {"875", "5007,1"},
       {"OutLineBoundary", "OffsetBoundary"}},
      {"outline generated", recording, false, "", 1, {"875", "5007,1"}, {"OutLineBoundary"}},
      {"offset without the main entry", noMain, true, dir_.file("in.bnd"), -1, {"875", "304"}, {}},
      {"outline without the main entry", noMain, false, "", -1, {"875", "304"}, {}},
  };
  for (const Row& row : rows) {
    // The log is removed before each row so that entry points called in earlier rows are not
    // counted again.
    std::remove(log.c_str());
    char boundary[257] = {};
    char output[257] = {};
    std::snprintf(boundary, sizeof boundary, "%s", row.bnd.c_str());
    const std::string work = dir_.path();
    // Unlike the no-library test, a two-value tool array is passed.
    const double tool[2] = {1, 3};
    const AutoBoundaryJob job{
        row.library.c_str(), work.c_str(), "m.kfy", 0.01, boundary, tool, output,
        given3df.c_str(),    sizeof output};
    tsupport::MessageCapture capture;
    const int result = row.offset ? bndAutoOffsetBoundaries(job) : bndAutoOutlineBoundaries(job);
    EXPECT_EQ(result, row.result) << row.name;
    EXPECT_EQ(capture.values, row.messages) << row.name;
    std::vector<std::string> calls;
    for (const std::string& line : tsupport::splitLines(readFile(log))) {
      // Only the first word of each log line is kept, and only the two main entry points are
      // counted, so other logged calls do not change the comparison.
      const std::string name = line.substr(0, line.find(' '));
      if (name == "OffsetBoundary" || name == "OutLineBoundary") calls.push_back(name);
    }
    EXPECT_EQ(calls, row.calls) << row.name;
  }
  // The variable is unset so that later tests do not write to this test's log.
  unsetenv("TESSARO_BND_DOUBLE_LOG");
}

}  // namespace
