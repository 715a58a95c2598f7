// POF reader: the POF text of the writers' goldens read back into callbacks,
// the move grammar, bulges and arcs, and the failure paths.

#include "output/readback/pof_reader.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "support/message_capture.h"
#include "support/temp_dir.h"

namespace {

// Global because the callbacks are lambdas without captures, which convert to plain function
// pointers.
std::vector<std::string> gEvents;

// Coordinates rounded to 1e-9, so that arc points print without noise.
double rounded(double v) { return std::round(v * 1e9) / 1e9 + 0.0; }

std::string fmtPoint(const double p[3]) {
  char buf[96];
  std::snprintf(buf, sizeof buf, "(%g,%g,%g)", rounded(p[0]), rounded(p[1]), rounded(p[2]));
  return buf;
}

// Prints the layer in quotes, then the colour: an empty layer with colour 2 reads ''/2.
std::string fmtLayer(const char* layer, int colour) {
  return std::string("'") + layer + "'/" + std::to_string(colour);
}

// The slots are filled by position in the order of PofReaderCallbacks; each one appends a single
// event string, so a test can compare the full sequence of calls.
const PofReaderCallbacks kRecorder = {
    [](const char* layer, int colour, const double xyz[3]) {
      gEvents.push_back("polyline " + fmtLayer(layer, colour) + " " + fmtPoint(xyz));
    },
    [](const char* layer, int colour) { gEvents.push_back("points " + fmtLayer(layer, colour)); },
    []() { gEvents.push_back("end"); },
    [](const char* layer, int colour, const double xyz[3], double bulge) {
      char b[32];
      std::snprintf(b, sizeof b, "%g", bulge);
      gEvents.push_back("vertex " + fmtLayer(layer, colour) + " " + fmtPoint(xyz) + " " + b);
    },
    [](const char* layer, int colour, const double xyz[3]) {
      gEvents.push_back("point " + fmtLayer(layer, colour) + " " + fmtPoint(xyz));
    },
    [](const char* text) { gEvents.push_back(std::string("start ") + text); },
    [](const char* text) { gEvents.push_back(std::string("full ") + text); },
    [](int isStart) { gEvents.push_back("pocket " + std::to_string(isStart)); },
    []() { gEvents.push_back("sectionEnd"); },
    [](int isStart) { gEvents.push_back("infeed " + std::to_string(isStart)); },
};

// The value recordMapper returns: -1 makes the mapped record fail the read, and 0 lets the read go
// on.
int gMapperResult = 0;
std::vector<std::string> gMapped;
// Keeps each text handed to the mapper, so the tests can compare them.
int recordMapper(const char* text) {
  gMapped.push_back(text);
  return gMapperResult;
}

// Each test starts from a clean reader with the recorder installed, in a
// working directory of its own (the reader writes tmp.dxf there).
class PofReader : public ::testing::Test {
 protected:
  void SetUp() override {
    // The reader and the globals are reset here because both outlive a single test.
    pofReaderReset();
    pofCallbacksInstall(&kRecorder);
    pofReaderSetErrorMapper(recordMapper);
    gEvents.clear();
    gMapped.clear();
    gMapperResult = 0;
  }
  void TearDown() override {
    // The mapper is removed before the reset, so no later test inherits recordMapper.
    pofReaderSetErrorMapper(nullptr);
    pofReaderReset();
  }

  // Reads text (written to a file) and returns the result.
  int read(const std::string& text) {
    // The file is always called in.pof, which ReplacesTheDxfInsteadOfWritingThroughALink expects
    // in its directory listing.
    const std::string path = work_.file("in.pof");
    EXPECT_TRUE(tsupport::writeFile(path, text));
    return pofReadFile(path.c_str());
  }

  tsupport::ScopedWorkDir work_;
};

// Goldens sit in the pof folder below the directory named by TESSARO_TEST_DATA.
std::string golden(const char* name) { return std::string(TESSARO_TEST_DATA) + "/pof/" + name; }

using Events = std::vector<std::string>;

// The writers' goldens read back.

TEST_F(PofReader, GoldenOfA3dCycleReadsBackIntoPointsAndAnArcPolyline) {
  EXPECT_EQ(pofReadFile(golden("cycle_3d.pof").c_str()), 0);
  // A rapid run gives a points block; a line or arc then starts a polyline whose start event
  // carries the end of that first move, while its first vertex is the rapid's end. The arc's
  // bulge, here -1, is carried on its end vertex.
  EXPECT_EQ(gEvents, (Events{
                         "points ''/2",
                         "point ''/2 (1,2,50)",
                         "point ''/2 (1,2,-0.5)",
                         "end",
                         "polyline ''/2 (3,2,-0.5)",
                         "vertex ''/2 (1,2,-0.5) 0",
                         "vertex ''/2 (3,2,-0.5) -1",
                         "end",
                     }));
}

TEST_F(PofReader, GoldenOfAFiveAxisCycleSkipsTheRotaryMove) {
  tsupport::MessageCapture messages;
  EXPECT_EQ(pofReadFile(golden("cycle_nc_5x.pof").c_str()), 0);
  EXPECT_EQ(gEvents, (Events{
                         "points ''/2",
                         "point ''/2 (1,2,50)",
                         "point ''/2 (1,2,0)",
                         "end",
                         "points ''/1",
                         "point ''/1 (1,2,0)",
                         "point ''/1 (1,2,3)",
                         "end",
                         "polyline ''/2 (5,6,3)",
                         "vertex ''/2 (1,2,3) 0",
                         "vertex ''/2 (5,6,3) 0",
                         "end",
                     }));
  // The u v w move is no x y z move: one "Error in POF line".
  EXPECT_EQ(messages.values, (std::vector<std::string>{"1702,0"}));
}

TEST_F(PofReader, GoldensOfNestedRunsReadBack) {
  EXPECT_EQ(pofReadFile(golden("nested_outer.pof").c_str()), 0);
  EXPECT_EQ(gEvents, (Events{
                         "polyline ''/2 (7,8,50)",
                         "vertex ''/2 (1,2,50) 0",
                         "vertex ''/2 (7,8,50) 0",
                         "end",
                     }));
  gEvents.clear();
  // Only a start position: nothing is drawn.
  EXPECT_EQ(pofReadFile(golden("nested_inner.pof").c_str()), 0);
  // The inner golden holds only a start position, so no callback is made.
  EXPECT_TRUE(gEvents.empty());
}

TEST_F(PofReader, GoldenOfAnAbortedRunHandsItsErrorsToTheMapper) {
  gMapperResult = -1;
  EXPECT_EQ(pofReadFile(golden("abort.pof").c_str()), -1);
  // The mapper receives each error text as it stands; with -1 the read fails and no callback is
  // made.
  EXPECT_EQ(gMapped, (std::vector<std::string>{"1,(polySource", "1,(toolDiameter"}));
  EXPECT_TRUE(gEvents.empty());
  // A warning (result 0) does not fail the read.
  gMapperResult = 0;
  // The same file read with the mapper returning 0 succeeds.
  EXPECT_EQ(pofReadFile(golden("abort.pof").c_str()), 0);
}

// Move sequences.

struct SequenceCase {
  const char* name;
  const char* text;
  Events events;
};

class PofReaderSequence : public PofReader, public ::testing::WithParamInterface<SequenceCase> {};

TEST_P(PofReaderSequence, GivesTheCallbacks) {
  EXPECT_EQ(read(GetParam().text), 0);
  EXPECT_EQ(gEvents, GetParam().events);
}

// The last argument names each instance after its case, so that a failure reports that name.
INSTANTIATE_TEST_SUITE_P(
    Moves, PofReaderSequence,
    ::testing::Values(
        SequenceCase{"rapids_only_one_point_run",
                     "0: cycle(c)\n31: oM( x[/0] y[/0] z[/5] )\n31: oM( x[/1] )\n"
                     "31: oM( y[/1] )\n0: cycleEnd(c)\n",
                     {"points ''/1", "point ''/1 (0,0,5)", "point ''/1 (1,0,5)",
                      "point ''/1 (1,1,5)", "end"}},
        SequenceCase{"line_after_rapid_starts_a_polyline_at_the_rapid_end",
                     "0: cycle(c)\n31: oM( x[/0] y[/0] z[/5] )\n31: oM( x[/1] y[/1] )\n"
                     "31: oL( x[/2] )\n31: oL( y[/2] )\n",
                     {"points ''/1", "point ''/1 (0,0,5)", "point ''/1 (1,1,5)", "end",
                      "polyline ''/2 (2,1,5)", "vertex ''/2 (1,1,5) 0", "vertex ''/2 (2,1,5) 0",
                      "vertex ''/2 (2,2,5) 0"}},
        SequenceCase{"counter_clockwise_half_circle_has_bulge_one",
                     "0: cycle(c)\n31: oM( x[/0] y[/0] )\n31: oA( o[+] x[/10/5] y[/0/0] )\n",
                     {"polyline ''/2 (10,0,1)", "vertex ''/2 (0,0,1) 0", "vertex ''/2 (10,0,1) 1"}},
        SequenceCase{
            "clockwise_half_circle_has_bulge_minus_one",
            "0: cycle(c)\n31: oM( x[/0] y[/0] )\n31: oA( o[-] x[/10/5] y[/0/0] )\n",
            {"polyline ''/2 (10,0,1)", "vertex ''/2 (0,0,1) 0", "vertex ''/2 (10,0,1) -1"}},
        SequenceCase{
            "cycle_end_breaks_the_polyline",
            "0: cycle(c)\n31: oM( x[/0] y[/0] )\n31: oL( x[/1] )\n0: cycleEnd(c)\n"
            "31: oL( x[/2] )\n",
            {"polyline ''/2 (1,0,1)", "vertex ''/2 (0,0,1) 0", "vertex ''/2 (1,0,1) 0", "end"}},
        SequenceCase{
            "values_of_record_31",
            "31: vstart(s1) vfull(f1) vpocket(start) vpocket(x) vend(1) vinfeed(start)"
            " vinfeed(stop) vother(1)\n",
            {"start s1", "full f1", "pocket 1", "pocket 0", "sectionEnd", "infeed 1", "infeed 0"}},
        SequenceCase{"layer_path_record_34",
                     "34: oM( x[/1] y[/2] z[/3] )\n34: oL( x[/4] )\n34: }\n34: oL( x[/5] )\n",
                     {"polyline 'POFLAYER'/3 (1,2,3)", "vertex 'POFLAYER'/3 (1,2,3) 0",
                      "vertex 'POFLAYER'/3 (4,2,3) 0", "end"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PofReader, FollowsIncludesRelativeToTheWorkingDirectory) {
  // The include is named relative to the working directory, and its move continues the open
  // polyline of the including file.
  ASSERT_TRUE(tsupport::writeFile(work_.file("part.pof"), "31: oL( x[/1] )\n"));
  EXPECT_EQ(read("0: cycle(c)\n31: oM( x[/0] y[/0] )\n0: include(part.pof)\n31: oL( x[/2] )\n"), 0);
  EXPECT_EQ(gEvents, (Events{"polyline ''/2 (1,0,1)", "vertex ''/2 (0,0,1) 0",
                             "vertex ''/2 (1,0,1) 0", "vertex ''/2 (2,0,1) 0"}));
}

TEST_F(PofReader, AnArcInAPointRunGivesTwentyFourPointsGradedInZ) {
  EXPECT_EQ(read("0: cycle(c)\n31: oM( x[/0] y[/0] z[/0] )\n"
                 "31: oA( o[+] x[/10/5] y[/0/0] z[/4/0] )\n"),
            0);
  // One points event, the rapid start and then 24 arc points: 26 events in all.
  ASSERT_EQ(gEvents.size(), 26u);
  EXPECT_EQ(gEvents[0], "points ''/2");
  EXPECT_EQ(gEvents[1], "point ''/2 (0,0,0)");
  // The arc runs counter-clockwise from (0,0) about (5,0), so half way it passes (5,-5); z rises
  // from 0 to 4 and is 2 there.
  EXPECT_EQ(gEvents[13], "point ''/2 (5,-5,2)");  // half way: the bottom of the circle
  EXPECT_EQ(gEvents[25], "point ''/2 (10,0,4)");
}

TEST_F(PofReader, AMalformedMoveSendsAMessageAndIsSkipped) {
  tsupport::MessageCapture messages;
  // x[3] lacks the slash, q is no axis, and the oA has no direction: each of the three is reported
  // and skipped.
  EXPECT_EQ(read("0: cycle(c)\n31: oM( x[/0] y[/0] )\n31: oL( x[3] )\n31: oL( q[/1] )\n"
                 "31: oA( x[/1] y[/1] )\n31: oL( x[/1] )\n"),
            0);
  EXPECT_EQ(messages.values, (std::vector<std::string>(3, "1702,0")));
  // The bad moves left the position alone.
  EXPECT_EQ(gEvents,
            (Events{"polyline ''/2 (1,0,1)", "vertex ''/2 (0,0,1) 0", "vertex ''/2 (1,0,1) 0"}));
}

TEST_F(PofReader, NullSlotsAreSkipped) {
  PofReaderCallbacks some;
  // Cleared slots are left empty; only the vertex slot is set, so only vertices are recorded and
  // the other calls are skipped.
  pofCallbacksClear(&some);
  some.pofOnPolylineVertex = kRecorder.pofOnPolylineVertex;
  pofCallbacksInstall(&some);
  EXPECT_EQ(read("31: vfull(x)\n0: cycle(c)\n31: oM( x[/0] y[/0] )\n31: oL( x[/1] )\n"
                 "0: cycleEnd(c)\n"),
            0);
  EXPECT_EQ(gEvents, (Events{"vertex ''/2 (0,0,1) 0", "vertex ''/2 (1,0,1) 0"}));
  // Restore brings back the table that was live before.
  pofCallbacksRestore();
  gEvents.clear();
  EXPECT_EQ(read("31: vfull(x)\n"), 0);
  EXPECT_EQ(gEvents, (Events{"full x"}));
}

TEST_F(PofReader, AMissingFileSendsMessage1701AndWritesNoDxf) {
  tsupport::MessageCapture messages;
  const std::string path = work_.file("none.pof");
  // A missing file fails the read and sends 1701 with the path as given.
  EXPECT_EQ(pofReadFile(path.c_str()), -1);
  EXPECT_EQ(messages.values, (std::vector<std::string>{"1701," + path}));
  EXPECT_EQ(tsupport::readFile(work_.file(kPofDxfName)), "");
}

TEST_F(PofReader, WritesAnEmptyDxfNextToTheRead) {
  EXPECT_EQ(read("1: x\n"), 0);
  // An input that draws nothing still leaves an ENTITIES section with no entities in tmp.dxf.
  EXPECT_EQ(tsupport::readFile(work_.file(kPofDxfName)),
            "0\nSECTION\n2\nENTITIES\n0\nENDSEC\n0\nEOF\n");
}

TEST_F(PofReader, ReadsEvenWhenTheDxfCannotBeCreated) {
  // A directory in the way of tmp.dxf.
  ASSERT_EQ(std::system(("mkdir " + work_.file(kPofDxfName)).c_str()), 0);
  EXPECT_EQ(read("0: cycle(c)\n31: oM( x[/0] y[/0] )\n31: oL( x[/1] )\n"), 0);
  // The polyline start and its two vertices still arrive, so the failure to create the DXF does
  // not stop the read.
  EXPECT_EQ(gEvents.size(), 3u);
}

// Only regular files are read, also through include(): a named pipe without
// a writer would block the read and /dev/zero would never end it.  Each is
// refused at once with message 337 naming it.
TEST_F(PofReader, ReadsRegularFilesOnlyAlsoThroughIncludes) {
  const std::string fifo = work_.file("pipe.pof");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const struct {
    const char* name;
    std::string path;  // read directly, or "" for in.pof that includes included
    std::string included;
  } rows[] = {
      {"pipe", fifo, ""},
      {"dev_zero", "/dev/zero", ""},
      {"included_pipe", "", fifo},
      {"included_dev_zero", "", "/dev/zero"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    tsupport::MessageCapture messages;
    if (row.path.empty()) {
      read("0: cycle(c)\n0: include(" + row.included + ")\n31: oM( x[/0] y[/0] )\n");
    } else {
      pofReadFile(row.path.c_str());
    }
    // Message 337 carries the path as it was named, either directly or in the include.
    const std::string expected = "337," + (row.path.empty() ? row.included : row.path);
    EXPECT_NE(std::find(messages.values.begin(), messages.values.end(), expected),
              messages.values.end())
        << expected;
  }
}

// tmp.dxf is replaced, never written through a link placed at its name, and
// no scratch file of the replacement stays behind.
TEST_F(PofReader, ReplacesTheDxfInsteadOfWritingThroughALink) {
  const std::string victim = work_.file("victim.txt");
  ASSERT_TRUE(tsupport::writeFile(victim, "keep"));
  // The link points at victim.txt, which has to keep its text after the read.
  ASSERT_EQ(symlink(victim.c_str(), work_.file(kPofDxfName).c_str()), 0);
  EXPECT_EQ(read("1: x\n"), 0);
  EXPECT_EQ(tsupport::readFile(victim), "keep");
  struct stat st {};
  // lstat does not follow links, so a regular file here shows that the link itself was replaced.
  ASSERT_EQ(lstat(work_.file(kPofDxfName).c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(tsupport::readFile(work_.file(kPofDxfName)),
            "0\nSECTION\n2\nENTITIES\n0\nENDSEC\n0\nEOF\n");
  std::vector<std::string> names;
  // The listing shows whether any scratch file from the replacement was left behind.
  for (const auto& e : std::filesystem::directory_iterator(work_.file(".")))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"in.pof", kPofDxfName, "victim.txt"}));
}

TEST_F(PofReader, ASelfIncludingFileFailsTheReadInsteadOfLooping) {
  const std::string path = work_.file("in.pof");
  // The include names in.pof itself by its full path, and the read ends with -1 instead of
  // looping.
  EXPECT_EQ(read("0: cycle(c)\n0: include(" + path + ")\n"), -1);
}

TEST_F(PofReader, ACycleRecordClearsTheFailureMark) {
  gMapperResult = -1;
  // With the mapper returning -1, the error record marks the read as failed, and the cycle record
  // that follows clears the mark, so the result is 0.
  EXPECT_EQ(read("0: error(1500)\n0: cycle(c)\n"), 0);
  // A failing record with no cycle after it leaves the mark set, so the read returns -1.
  EXPECT_EQ(read("0: break(1500)\n"), -1);
  // Without a mapper, error records are not interpreted.
  pofReaderSetErrorMapper(nullptr);
  // With no mapper, the error record after the cycle does not fail the read.
  EXPECT_EQ(read("0: cycle(c)\n0: error(1500)\n"), 0);
}

// Helpers.

TEST(PofCoordPick, PicksSlashSeparatedParts) {
  // Parts are numbered from 1 after a leading slash. The call returns 1 when it stores a value, 0
  // for an empty part, leaving v at its previous 2, and -1 when the part is missing, when there is
  // no leading slash, or when the text is null.
  double v = 7;
  EXPECT_EQ(pofCoordPick("/3/2", 1, &v), 1);
  EXPECT_EQ(v, 3);
  EXPECT_EQ(pofCoordPick("/3/2", 2, &v), 1);
  EXPECT_EQ(v, 2);
  EXPECT_EQ(pofCoordPick("/3/2", 3, &v), -1);
  EXPECT_EQ(pofCoordPick("//2", 1, &v), 0);
  EXPECT_EQ(v, 2);
  // Only the numeric prefix is read: "-1.5e1x" gives -15, and "abc" gives 0 with a result of 1.
  EXPECT_EQ(pofCoordPick("/-1.5e1x", 1, &v), 1);
  EXPECT_EQ(v, -15);
  EXPECT_EQ(pofCoordPick("/abc", 1, &v), 1);
  EXPECT_EQ(v, 0);
  EXPECT_EQ(pofCoordPick("3", 1, &v), -1);
  EXPECT_EQ(pofCoordPick(nullptr, 1, &v), -1);
}

TEST(PofBulge, ArcWithoutDirectionTakesTheShortWay) {
  // A quarter circle from (10,0) to (0,10) about the origin: bulge is tan(sweep/4).
  const double s[3] = {10, 0, 0}, c[3] = {0, 0, 0}, e[3] = {0, 10, 0};
  // Direction 0 takes the short way, 90 degrees counter-clockwise, so the bulge is tan(pi/8).
  EXPECT_NEAR(pofBulgeFromArc(s, c, e, 0), std::tan(M_PI / 8), 1e-12);
  // Direction -1 goes clockwise the long way, 270 degrees, which gives tan(-3*pi/8).
  EXPECT_NEAR(pofBulgeFromArc(s, c, e, -1), std::tan(-3 * M_PI / 8), 1e-12);
  // A centre equal to the start gives no arc and a bulge of 0.
  EXPECT_EQ(pofBulgeFromArc(s, s, e, 1), 0.0);
}

TEST(PofBulge, ABulgeOfZeroIsAStraightChord) {
  const double s[3] = {0, 0, 1}, e[3] = {4, 2, 3};
  double centre[3], r = -1, a0 = -1, a1 = -1;
  // A zero bulge defines no circle, so pofArcFromBulge returns 0.
  EXPECT_EQ(pofArcFromBulge(s, e, 0.0, centre, &r, &a0, &a1), 0);
  double pts[kPofArcPointCount][3];
  // pofArcPointsZ spreads the points evenly along the chord from start to end, z included, here
  // from 1 to 3.
  pofArcPointsZ(s, e, 0.0, pts);
  for (int i = 0; i < kPofArcPointCount; ++i) {
    const double t = i / double(kPofArcPointCount - 1);
    EXPECT_NEAR(pts[i][0], 4 * t, 1e-12);
    EXPECT_NEAR(pts[i][1], 2 * t, 1e-12);
    EXPECT_NEAR(pts[i][2], 1 + 2 * t, 1e-12);
    EXPECT_TRUE(std::isfinite(pts[i][0]) && std::isfinite(pts[i][1]));
  }
}

TEST(PofBulge, ArcPointsRunFromStartToEndOnTheCircleOfTheBulge) {
  // A fixed seed keeps the 500 random arcs the same on every run.
  std::mt19937 rng(1234);
  std::uniform_real_distribution<double> coord(-100, 100), bulge(-3, 3);
  for (int k = 0; k < 500; ++k) {
    const double s[3] = {coord(rng), coord(rng), coord(rng)};
    const double e[3] = {coord(rng), coord(rng), coord(rng)};
    const double b = bulge(rng);
    // Bulges near zero are skipped, since their circles become very large.
    if (std::fabs(b) < 1e-3) continue;
    double centre[3], r, a0, a1;
    ASSERT_EQ(pofArcFromBulge(s, e, b, centre, &r, &a0, &a1), 1);
    double pts[kPofArcPointCount][3];
    pofArcPoints(s, e, b, pts);
    // The tolerance grows with the radius, since the rounding error grows with the size of the
    // coordinates.
    const double scale = 1e-9 * (1 + r);
    EXPECT_NEAR(pts[0][0], s[0], scale);
    EXPECT_NEAR(pts[0][1], s[1], scale);
    EXPECT_NEAR(pts[kPofArcPointCount - 1][0], e[0], scale);
    EXPECT_NEAR(pts[kPofArcPointCount - 1][1], e[1], scale);
    for (int i = 0; i < kPofArcPointCount; ++i) {
      EXPECT_NEAR(std::hypot(pts[i][0] - centre[0], pts[i][1] - centre[1]), r, scale);
      // pofArcPoints puts every point at the end's z, unlike pofArcPointsZ.
      EXPECT_EQ(pts[i][2], e[2]);
    }
    // The bulge read back from the arc's centre and direction.
    const double back = pofBulgeFromArc(s, centre, e, b > 0 ? 1 : -1);
    EXPECT_NEAR(back, b, 1e-7 * (1 + std::fabs(b)));
  }
}

}  // namespace
