/*
 * Tests cyc3dConvertGeometry, which reads a kFY geometry file and writes each contour block to a
 * text file for its kind (bnd, prf or pr2, snc) inside the run's own directory. It also tests the
 * helpers for temporary names and for coordinate text. The fixture resets the working frame and
 * the profile-append and point-profile switches, gives a fresh record a temporary directory and a
 * chord angle of 10, and begins a run directory before each test. convert writes a banner, a type,
 * a title and a body to geo.kfy and converts it. As the tests show, the result is the number of
 * blocks, -1 for a missing or non-Geometry file, and -2 when the run's directory or a block file
 * cannot be written.
 */
#include "cycles/common3d/geometry_convert.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "base/files/run_dir.h"
#include "cycles/common3d/common3d_record.h"
#include "formats/kfy/kfy_file.h"
#include "geometry/frame/working_frame.h"
#include "support/message_capture.h"
#include "support/temp_dir.h"

namespace {

using V = std::vector<std::string>;
using tsupport::readFile;
using tsupport::splitLines;

class GeometryConvertTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The frame and both switches are module-wide, so they are reset here and again in TearDown.
    frameReset();
    cyc3dSetProfileAppend(0);
    cyc3dSetPointProfiles(0);
    rec_ = cyc3dRecordOf(&ctx_);
    *rec_ = Cyc3dRecord{};
    rec_->tempDirectory = dir_.path();
    // Degrees per chord: a 90-degree arc becomes nine chords in QuarterArcInTenDegreeChords.
    rec_->circularMacroSegmentAngle = 10;
    // The run directory must be begun before converting; without it the conversion returns -2.
    cyc3dBeginRunDir(rec_);
  }
  void TearDown() override {
    runDirRemove();
    cyc3dSetProfileAppend(0);
    cyc3dSetPointProfiles(0);
  }

  // Any type other than "Geometry" makes the conversion return -1.
  int convert(const std::string& body, const char* type = "Geometry") {
    rec_->geoSource = dir_.file("geo.kfy");
    EXPECT_TRUE(tsupport::writeFile(
        rec_->geoSource,
        std::string(kfyBanner) + "\nkFY-Version: 1.0\n" + type + "\ntitle\n" + body));
    return cyc3dConvertGeometry(&ctx_);
  }
  // Value lines such as vplungePoint go before the v3Dtype line; the elements follow it.
  static std::string block(const char* type, const std::string& elements,
                           const std::string& values = "") {
    return std::string("oContour( )\n{\n") + values + "v3Dtype(" + type + ")\n" + elements + "}\n";
  }

  CycleDescriptor ctx_{};
  Cyc3dRecord* rec_ = nullptr;
  tsupport::TempDir dir_;
};

TEST_F(GeometryConvertTest, BoundaryOfFourLines) {
  // Later lines give only their end coordinates, so each continues from the previous end: five
  // points in all, closed back at (0,0,0).
  const int n = convert(block("boundary",
                              "oL( x[0/10] y[0/0] z[0/0] )\noL( x[/10] y[/10] )\n"
                              "oL( x[/0] y[/10] )\noL( x[/0] y[/0] )\n"));
  EXPECT_EQ(n, 1);
  EXPECT_EQ(splitLines(readFile(rec_->bndFile)),
            (V{"**BND 1", "X0.000000 Y0.000000 Z0.000000", "X10.000000 Y0.000000 Z0.000000",
               "X10.000000 Y10.000000 Z0.000000", "X0.000000 Y10.000000 Z0.000000",
               "X0.000000 Y0.000000 Z0.000000", "**END"}));
  // The run's own file, in the run's own directory inside the temporary one.
  const std::string runDir = runDirPath();
  // rfind at position 0 is a prefix test on the run directory's path.
  EXPECT_EQ(runDir.rfind(dir_.path() + "/" + kRunDirPrefix, 0), 0u) << runDir;
  EXPECT_EQ(rec_->bndFile, runDir + "/" + std::to_string(getpid()) + ".bnd");
}

TEST_F(GeometryConvertTest, ProfilesGoToPrfThenPr2ThenNowhereUnlessAppended) {
  std::string body;
  for (int i = 1; i <= 3; ++i) {
    body += block("profile", "oL( x[0/" + std::to_string(i) + "] y[0/0] z[0/0] )\n");
  }
  // The count is 3 even though the third profile is written nowhere.
  EXPECT_EQ(convert(body), 3);
  EXPECT_EQ(splitLines(readFile(rec_->prfFile)), (V{"**PRF 1", "X0.000000 Y0.000000 Z0.000000",
                                                    "X1.000000 Y0.000000 Z0.000000", "**END"}));
  // The second profile goes to its own pr2 file: a header, two points and **END, four lines in
  // all.
  EXPECT_EQ(splitLines(readFile(rec_->pr2File))[0], "**PRF 2");
  EXPECT_EQ(splitLines(readFile(rec_->pr2File)).size(), 4u);

  std::remove(rec_->prfFile.c_str());
  // With appending on, all three profiles end up in the prf file, one header each.
  cyc3dSetProfileAppend(1);
  EXPECT_EQ(convert(body), 3);
  V headers;
  for (const std::string& l : splitLines(readFile(rec_->prfFile))) {
    if (l.rfind("**PRF", 0) == 0) headers.push_back(l);
  }
  EXPECT_EQ(headers, (V{"**PRF 1", "**PRF 2", "**PRF 3"}));
}

TEST_F(GeometryConvertTest, QuarterArcInTenDegreeChords) {
  // Arc from (10,0) to (0,10) counterclockwise about (0,0), with z going from 0 to 2.
  convert(block("profile", "oM( x[/10] y[/0] z[/0] )\noA( o[+] x[10/0/0] y[0/10/0] z[0/2] )\n"));
  const V lines = splitLines(readFile(rec_->prfFile));
  ASSERT_EQ(lines.size(), 12u) << "header, start, nine chord ends, end mark";
  EXPECT_EQ(lines[1], "X10.000000 Y0.000000 Z2.000000") << "the start at the end's z";
  // First chord end at 10 degrees: 10·cos 10° = 9.848078 and 10·sin 10° = 1.736482.
  EXPECT_EQ(lines[2], "X9.848078 Y1.736482 Z2.000000");
  // The ninth chord end lands exactly on the arc's end, (0,10).
  EXPECT_EQ(lines[10], "X0.000000 Y10.000000 Z2.000000");
}

TEST_F(GeometryConvertTest, ClockwiseArcAndFullCircle) {
  // 90 degrees per chord, so each quarter of a circle is a single chord.
  rec_->circularMacroSegmentAngle = 90;
  // The second arc starts and ends at the same point (0,-10), which makes a whole circle of four
  // chords rather than no arc at all.
  convert(block("boundary",
                "oA( o[-] x[10/0/0] y[0/-10/0] z[0/0] )\n"
                "oA( o[-] x[0/0/0] y[-10/-10/0] z[0/0] )\n"));
  EXPECT_EQ(splitLines(readFile(rec_->bndFile)),
            (V{"**BND 1", "X10.000000 Y0.000000 Z0.000000", "X0.000000 Y-10.000000 Z0.000000",
               "X-10.000000 Y0.000000 Z0.000000", "X0.000000 Y10.000000 Z0.000000",
               "X10.000000 Y0.000000 Z0.000000", "X0.000000 Y-10.000000 Z0.000000", "**END"}))
      << "a quarter clockwise, then a whole circle back to its start";
}

TEST_F(GeometryConvertTest, SyncLinesArePairsAndPlungePointFollowsTheHeader) {
  convert(block("synch", "oL( x[1/2] y[3/4] z[5/6] )\n") +
          block("profile", "oL( x[0/1] y[0/0] z[0/0] )\n", "vplungePoint(3,4)\n"));
  // A synch line pairs a start point in lowercase with an end point in uppercase on one line.
  EXPECT_EQ(splitLines(readFile(rec_->sncFile)),
            (V{"**SYN 1", "x1.000000 y3.000000 z5.000000 X2.000000 Y4.000000 Z6.000000", "**END"}));
  EXPECT_EQ(rec_->syncFileWritten, 1);
  // The plunge point given as a value is written directly after the **PRF header.
  EXPECT_EQ(splitLines(readFile(rec_->prfFile))[1], "**PLUNGE X3.000000 Y4.000000");
}

TEST_F(GeometryConvertTest, ValuesSetTheRecord) {
  // The first profile block holds only values. A lone oP outside any contour sets the start point
  // to (7,8,9).
  convert(block("profile", "", "vsurface(2.5)\nvdepth(-4)\n") +
          "oContour[profile]( )\n{\nv3Dtype(profile)\nvsideOfCompensation(rightOfContour)\n}\n"
          "oP( x[/7] y[/8] z[/9] )\n");
  EXPECT_EQ(rec_->surface, 2.5);
  EXPECT_EQ(rec_->depth, -4.0);
  // rightOfContour as the side of compensation sets infeedDirection to 1.
  EXPECT_EQ(rec_->infeedDirection, 1);
  EXPECT_EQ(rec_->startPointSet, 1);
  EXPECT_EQ(rec_->startPoint.z, 9.0);
}

// A second "3Dtype" in one block ends the first block properly.
TEST_F(GeometryConvertTest, SecondTypeInABlockClosesTheFirst) {
  convert(
      "oContour( )\n{\nv3Dtype(boundary)\noL( x[0/1] y[0/0] z[0/0] )\n"
      "v3Dtype(synch)\noL( x[0/1] y[0/0] z[0/0] )\n}\n");
  // Each kind's file is closed with **END, the boundary one included.
  EXPECT_EQ(splitLines(readFile(rec_->bndFile)).back(), "**END");
  EXPECT_EQ(splitLines(readFile(rec_->sncFile)).back(), "**END");
}

// Points as profiles: the first two get the prf and pr2 files, a third
// without append-profiles gets none.
TEST_F(GeometryConvertTest, PointProfilesBeyondTheSecondAreDropped) {
  cyc3dSetPointProfiles(1);
  // Three points, each one taken as a profile.
  convert("oP( x[/1] y[/1] z[/0] )\noP( x[/2] y[/2] z[/0] )\noP( x[/3] y[/3] z[/0] )\n");
  // A single point is written twice, as both the start and the end of its profile.
  EXPECT_EQ(splitLines(readFile(rec_->prfFile)), (V{"**PRF 1", "X1.000000 Y1.000000 Z0.000000",
                                                    "X1.000000 Y1.000000 Z0.000000", "**END"}));
  EXPECT_EQ(splitLines(readFile(rec_->pr2File))[0], "**PRF 2");
  // Only the prf and pr2 names were taken; the third point gets no file.
  EXPECT_EQ(rec_->ownedTempFiles.size(), 2u);
  // The start point ends up at the last point, x = 3.
  EXPECT_EQ(rec_->startPoint.x, 3.0);
}

TEST_F(GeometryConvertTest, OtherFileTypesAndMissingFilesGiveMinusOne) {
  // A "Tools" file is refused before any temporary name is taken.
  EXPECT_EQ(convert(block("boundary", "oL( x[0/1] y[0/0] )\n"), "Tools"), -1);
  EXPECT_TRUE(rec_->ownedTempFiles.empty());
  rec_->geoSource = dir_.file("missing.kfy");
  EXPECT_EQ(cyc3dConvertGeometry(&ctx_), -1);
}

// Without the run's directory no block is converted: the readers must not
// take the missing files for empty ones.
TEST_F(GeometryConvertTest, RunDirectoryThatCannotBeMadeFailsTheConversion) {
  rec_->tempDirectory = dir_.file("missing");
  // Beginning again with a parent that does not exist leaves the run with no directory.
  cyc3dBeginRunDir(rec_);
  tsupport::MessageCapture capture;
  EXPECT_EQ(convert(block("boundary", "oL( x[0/1] y[0/0] )\n")), -2);
  // Error 349 carries the missing path and the system's reason.
  EXPECT_EQ(capture.values, (V{"349," + dir_.file("missing") + ": No such file or directory"}));
  EXPECT_EQ(rec_->bndFile, "");
  EXPECT_TRUE(rec_->ownedTempFiles.empty());
}

// A block file that does not take its text fails the conversion with the
// file and the reason, instead of leaving a cut-off file for the readers: a
// link put in place of the run's own file is not written through, and a
// file cut by the file-size limit (a full disk) is noticed.
TEST_F(GeometryConvertTest, LostBlockFilesAreNamedAndFailTheConversion) {
  std::string lines;
  // 200 lines make a boundary file well over the 512-byte limit set below.
  for (int i = 0; i < 200; ++i) lines += "oL( x[/" + std::to_string(i) + "] y[/1] )\n";
  const std::string body = block("boundary", lines);

  const std::string link = dir_.file("placed.bnd");
  ASSERT_TRUE(tsupport::writeFile(dir_.file("target"), "kept"));
  ASSERT_EQ(symlink(dir_.file("target").c_str(), link.c_str()), 0);
  // The link is recorded as the run's bnd file; the expected message shows the conversion opening
  // this name.
  rec_->bndFile = link;
  rec_->ownedTempFiles.push_back(link);
  {
    tsupport::MessageCapture capture;
    EXPECT_EQ(convert(body), -2);
    EXPECT_EQ(capture.values, (V{"345," + link + ": Too many levels of symbolic links"}));
  }
  // The link's target keeps its text: nothing was written through the link.
  EXPECT_EQ(readFile(dir_.file("target")), "kept");

  // Clearing the name makes the conversion take a fresh one inside the run directory.
  rec_->bndFile.clear();
  rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  // With SIGXFSZ ignored, writing past the limit fails with EFBIG instead of ending the process.
  const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  // Soft limit of 512 bytes; the hard limit is kept so that the old limit can be restored.
  const rlimit small{512, old.rlim_max};
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  std::vector<std::string> messages;
  int result = 0;
  {
    tsupport::MessageCapture capture;
    result = cyc3dConvertGeometry(&ctx_);  // the source as written above
    messages = capture.values;
  }
  // The limit and the handler are restored before any check, so gtest's own output and later tests
  // are not held to 512 bytes.
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, oldHandler);
  EXPECT_EQ(result, -2);
  EXPECT_EQ(messages, (V{"345," + rec_->bndFile + ": File too large"}));
}

TEST_F(GeometryConvertTest, PointsAreWrittenInWorldCoordinates) {
  const Vec3d o{0, 0, 0}, x{1, 0, 0}, y{0, 1, 0}, z{0, 0, 1};
  // Identity axes for both systems at the origin, so only the scale changes the points.
  frameSetNcSystem(&o, &x, &y, &z);
  frameSetToolSystem(&o, &x, &y, &z);
  ASSERT_EQ(frameActivate(), 1);
  ASSERT_EQ(frameScaleMultiply(2.0), 1);
  convert(block("boundary", "oL( x[2/4] y[0/0] z[0/0] )\n"));
  frameReset();
  // The line's end at x = 4 is expected as 2 under the scale of 2.
  EXPECT_EQ(splitLines(readFile(rec_->bndFile))[2], "X2.000000 Y0.000000 Z0.000000");
}

TEST(Common3dHelpers, TempFileNamesAndParsers) {
  const std::string pid = std::to_string(getpid());
  // A trailing '\\' or '/' is kept as it is; a directory without one gets '/' added; an empty
  // directory gives the bare name.
  EXPECT_EQ(cycTempFileName("dir\\", "bnd"), "dir\\" + pid + ".bnd");
  EXPECT_EQ(cycTempFileName("dir/", "bnd"), "dir/" + pid + ".bnd");
  EXPECT_EQ(cycTempFileName("dir", "bnd"), "dir/" + pid + ".bnd");
  EXPECT_EQ(cycTempFileName("", "bnd"), pid + ".bnd");

  Vec3d p{9, 9, 9};
  EXPECT_EQ(cycParseXyz("1,2.5,-3", &p), 1);
  EXPECT_EQ(p.z, -3.0);
  // Too few values returns -1, but x has already been set to 1 by this failed call.
  EXPECT_EQ(cycParseXyz("1,2", &p), -1);
  EXPECT_EQ(p.x, 1.0);
  double xy[2] = {0, 0};
  EXPECT_EQ(cycParseXy(&xy, "3/4"), 1);
  EXPECT_EQ(xy[1], 4.0);
  // From "5,6/7" the second value is expected to be 6; a lone "8" gives 0.
  EXPECT_EQ(cycParseXy(&xy, "5,6/7"), 1);
  EXPECT_EQ(xy[1], 6.0);
  EXPECT_EQ(cycParseXy(&xy, "8"), 0);
}

// A name another run (or an earlier kind) holds is never written over.
TEST(Common3dHelpers, TakenTempNamesAreUnique) {
  tsupport::TempDir dir;
  Cyc3dRecord rec;
  rec.tempDirectory = dir.path();
  cyc3dBeginRunDir(&rec);
  const std::string first = cyc3dTakeTempName(&rec, "snc");
  const std::string second = cyc3dTakeTempName(&rec, "snc");
  const std::string runDir = runDirPath();
  EXPECT_EQ(first, runDir + "/" + std::to_string(getpid()) + ".snc");
  // A second name of the same kind gets a "-2" suffix, and both are recorded as owned.
  EXPECT_EQ(second, runDir + "/" + std::to_string(getpid()) + "-2.snc");
  EXPECT_EQ(rec.ownedTempFiles, (V{first, second}));
  // The next run starts a directory of its own, without the names of this
  // one.
  cyc3dBeginRunDir(&rec);
  EXPECT_FALSE(std::filesystem::exists(runDir));
  EXPECT_EQ(cyc3dTakeTempName(&rec, "snc"),
            std::string(runDirPath()) + "/" + std::to_string(getpid()) + ".snc");
  runDirRemove();
  // Removing the run directory leaves the temporary directory empty.
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

}  // namespace
