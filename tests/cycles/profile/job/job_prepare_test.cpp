/*
 * Tests profPrepareJob, which turns the global jobRecord into a prepared working copy and leaves
 * the record itself untouched; with a null file name it works from the record as already filled.
 * Preparation picks a length scale (profChooseScale), scales length fields, corrects bad values
 * with messages, and fills the global tool, model settings, technology and link parameters. It
 * writes derived boundaries and profiles into a run directory under the job's temporary directory.
 * Results are 0 on success, -1 for an unreadable job file and -2 when validation fails. The
 * fixture resets every global it touches, including the length scale and run directory, both
 * before and after each test.
 */
#include "cycles/profile/job/job_prepare.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "base/files/run_dir.h"
#include "base/job_scale.h"
#include "cycles/profile/job/job_boundaries.h"
#include "geometry/frame/working_frame.h"
#include "links/params/link_params.h"
#include "model/io/model_load.h"
#include "support/job_records.h"
#include "support/message_capture.h"
#include "support/temp_dir.h"
#include "support/test_models.h"

namespace {

// A negative box means no profile box is given; scale is the factor expected from profChooseScale.
struct ScaleRow {
  const char* name;
  double radius;
  int16_t inch;
  int16_t infeed;
  double box;  // negative: no profile box
  double scale;
};

TEST(ProfChooseScale, FollowsTheRadiusInchModeAndProfileBox) {
  // Traced rows: a radius of 2 or more gives 1, and a radius from 1 to just under 2 gives 2. Below
  // 1 gives 25, and inch mode gives 25, doubled to 50 for a 0.05 radius. Only infeed 4 looks at
  // the box: with radius 3, five radii are 15, so box 10 gives 4 and box 20 gives 1.
  const ScaleRow rows[] = {
      {"large radius", 5, 0, 1, -1, 1},
      {"radius exactly 2", 2, 0, 1, -1, 1},
      {"radius below 2", 1.5, 0, 1, -1, 2},
      {"radius exactly 1", 1, 0, 1, -1, 2},
      {"radius below 1", 0.5, 0, 1, -1, 25},
      {"inch mode, large radius", 5, 1, 1, -1, 25},
      {"inch mode, tiny radius doubles", 0.05, 1, 1, -1, 50},
      {"infeed 4, box smaller than five radii", 3, 0, 4, 10, 4},
      {"infeed 4, box larger than five radii", 3, 0, 4, 20, 1},
      {"infeed 4 without a box", 3, 0, 4, -1, 1},
      {"box ignored for other infeeds", 3, 0, 1, 10, 1},
  };
  for (const ScaleRow& row : rows) {
    // A fresh record, so only radius, inch mode and infeed kind differ between rows.
    JobRecord job;
    job.frradius = row.radius;
    job.inchMode = row.inch;
    job.zustellArt = row.infeed;
    EXPECT_EQ(profChooseScale(job, row.box), row.scale) << row.name;
  }
}

// Prepares jobRecord (already filled) into a working copy with the messages
// it sends.
struct Prepared {
  // Return value of profPrepareJob: 0, -1 or -2 as the tests below expect.
  int result;
  JobRecord job;
  std::vector<std::string> messages;
};

// The capture covers only this one call, so each Prepared holds exactly the messages of its own
// preparation.
Prepared prepare() {
  Prepared p{};
  tsupport::MessageCapture capture;
  p.result = profPrepareJob(nullptr, p.job);
  p.messages = capture.values;
  return p;
}

// Exact whole-string match: "304" does not match a message such as "304,x".
bool has(const std::vector<std::string>& v, const std::string& s) {
  for (const std::string& x : v)
    if (x == s) return true;
  return false;
}

template <std::size_t N>
void setText(char (&field)[N], const char* text) {
  // snprintf truncates to N-1 characters and always terminates the fixed-size field.
  std::snprintf(field, N, "%s", text);
}

class ProfPrepareJob : public ::testing::Test {
 protected:
  // Most tests start from a record naming a model and a boundary file; rows that need other names
  // set them afterwards.
  void SetUp() override {
    jobRecordReset();
    linkParamsReset();
    setText(jobRecord.approx, "model.3df");
    setText(jobRecord.boundary, "b.bnd");
  }
  void TearDown() override {
    jobRecordReset();
    linkParamsReset();
    modelLoadReset();
    // Preparation sets a global length scale that later tests would otherwise inherit.
    jobSetLengthScale(1);
    runDirRemove();
  }
};

// Whether path names file in a run directory made inside dir.
bool inRunDir(const std::string& path, const tsupport::TempDir& dir, const std::string& file) {
  // Requires dir/prefix at the start, "/file" at the end and something between them. For example,
  // with dir "/t", "/t/<prefix>…/bound.bnd" passes, but "/t/<prefix>/bound.bnd" built from an
  // empty run name fails the length test.
  const std::string start = dir.path() + "/" + kRunDirPrefix;
  const std::string end = "/" + file;
  return path.rfind(start, 0) == 0 && path.size() > start.size() + end.size() &&
         path.compare(path.size() - end.size(), end.size(), end) == 0;
}

// Radius 0.5 selects scale 25: 0.5×25 = 12.5 and 0.2×25 = 5 in the copy. The model loader gets the
// same scale, and the record is left as read.
TEST_F(ProfPrepareJob, ScalesTheWorkingCopyAndLeavesTheRecordAsRead) {
  jobRecord.frradius = 0.5;
  jobRecord.horizustel = 0.2;
  const JobRecord asRead = jobRecord;
  const Prepared p = prepare();
  ASSERT_EQ(p.result, 0);
  EXPECT_EQ(jobLengthScale(), 25);
  EXPECT_EQ(modelLoadLengthScale(), 25);
  EXPECT_DOUBLE_EQ(p.job.frradius, 12.5);
  EXPECT_DOUBLE_EQ(p.job.horizustel, 5);
  EXPECT_EQ(tsupport::jobRecordDifferences(jobRecord, asRead), "");
}

// Running twice on one record gives the same copy and messages, which holds only if preparation
// never writes corrections such as direction 3→1 or a positive safety distance back into
// jobRecord.
TEST_F(ProfPrepareJob, TwoPreparationsOfOneRecordGiveEqualWorkingCopies) {
  jobRecord.frradius = 0.5;
  jobRecord.sichdist = -3;
  jobRecord.bearbeitricht = 3;  // no guide curve: corrected to 1
  const Prepared first = prepare();
  const Prepared second = prepare();
  EXPECT_EQ(tsupport::jobRecordDifferences(first.job, second.job), "");
  EXPECT_EQ(first.messages, second.messages);
  EXPECT_EQ(jobRecord.bearbeitricht, 3);
  EXPECT_EQ(jobRecord.sichdist, -3);
}

TEST_F(ProfPrepareJob, DecidesTheUnsetStartHeightOnTheValueAsRead) {
  // 5000 job units at scale 25 would look unset if tested after scaling.
  jobRecord.frradius = 0.5;
  jobRecord.startpt[2] = -5000;
  Prepared p = prepare();
  EXPECT_DOUBLE_EQ(p.job.startpt[2], -125000);
  // -100000 is treated as unset, so the start height falls back to the prepared retract plane,
  // while -5000 was scaled like any length.
  jobRecord.startpt[2] = -100000;
  p = prepare();
  EXPECT_DOUBLE_EQ(p.job.startpt[2], p.job.sichebene);
}

// set alters the record, check tests the prepared copy and message must appear among the captured
// messages.
struct CorrectionRow {
  const char* name;
  void (*set)(JobRecord&);
  bool (*check)(const JobRecord&);
  const char* message;  // expected "number[,value]"
};

TEST_F(ProfPrepareJob, CorrectsValuesWithTheirMessages) {
  const CorrectionRow rows[] = {
      {"precision zero gets a floor", [](JobRecord& j) { j.precision = 0; },
       [](const JobRecord& j) { return j.precision > 0 && j.stepMin > 0 && j.auflmin > 0; },
       "514,0.000100"},
      {"negative precision gets a floor", [](JobRecord& j) { j.precision = -1; },
       [](const JobRecord& j) { return j.precision > 0; }, "514,0.000100"},
      {"no longest output line keeps the default", [](JobRecord& j) { j.stepMax = 0; },
       [](const JobRecord& j) { return j.stepMax > 0; }, "516,10.000000"},
      {"zero vertical infeed becomes one step",
       [](JobRecord& j) {
         j.vertzustel = 0;
         j.oberfl = 10;
         j.tief = 0;
       },
       [](const JobRecord& j) { return j.vertzustel == 11; }, "800"},
      {"pocket infeed above one step",
       [](JobRecord& j) {
         j.zustellArt = 4;
         j.oberfl = 10;
         j.tief = 0;
         j.vertzustel = 2;
       },
       [](const JobRecord& j) { return j.vertzustel == 11; }, "800"},
      {"guide curve missing", [](JobRecord& j) { j.bearbeitricht = 3; },
       [](const JobRecord& j) { return j.bearbeitricht == 1; }, "506"},
      {"second guide curve missing", [](JobRecord& j) { j.bearbeitricht = 6; },
       [](const JobRecord& j) { return j.bearbeitricht == 1; }, "507"},
      {"3D guide curve missing", [](JobRecord& j) { j.zustellArt = 3; },
       [](const JobRecord& j) { return j.zustellArt == 1; }, "508"},
      {"no model", [](JobRecord& j) { j.approx[0] = ' '; }, [](const JobRecord&) { return true; },
       "509"},
      {"scallop with a flat tool",
       [](JobRecord& j) {
         j.zustellArt = 2;
         j.frtyp = 2;
       },
       [](const JobRecord& j) { return j.zustellArt == 1; }, "510"},
      {"scallop radius below the height",
       [](JobRecord& j) {
         j.zustellArt = 2;
         j.scalHeight = 5;
       },
       [](const JobRecord& j) { return j.zustellArt == 1; }, "512,4"},
      {"scallop minimum infeed",
       [](JobRecord& j) {
         j.zustellArt = 2;
         j.zustMin = 0;
       },
       [](const JobRecord& j) { return j.zustMin == 0.01; }, "513,0.010000"},
  };
  // Each row resets and restores the model and boundary names itself, because the fixture's SetUp
  // runs only once for the loop.
  for (const CorrectionRow& row : rows) {
    jobRecordReset();
    setText(jobRecord.approx, "model.3df");
    setText(jobRecord.boundary, "b.bnd");
    row.set(jobRecord);
    const Prepared p = prepare();
    EXPECT_EQ(p.result, 0) << row.name;
    EXPECT_TRUE(row.check(p.job)) << row.name;
    EXPECT_TRUE(has(p.messages, row.message))
        << row.name << ": " << ::testing::PrintToString(p.messages);
  }
}

// Traced: grid 3 is raised to 10 and 300 lowered to 100. Safety distance -2 becomes 2 in both the
// copy and linkParams.
TEST_F(ProfPrepareJob, ClampsTheGridAndMakesTheSafetyDistancePositive) {
  jobRecord.gridXy = 3;
  jobRecord.sichdist = -2;
  Prepared p = prepare();
  EXPECT_EQ(p.job.gridXy, 10);
  EXPECT_EQ(p.job.sichdist, 2);
  EXPECT_EQ(linkParams.safetyDistance, 2);
  jobRecord.gridXy = 300;
  p = prepare();
  EXPECT_EQ(p.job.gridXy, 100);
}

struct LinkRow {
  const char* name;
  int16_t start, end, direction;
  int16_t approach, retract;
};

// Direction 7 changes kinds 1 and 2 into 3 and 4. Start 5 leaves the default approach kind, while
// end 1 gives retract kind 0. Start and end 4 both give 9.
TEST_F(ProfPrepareJob, FillsTheMacroKindsOfTheLinkParameters) {
  const LinkRow rows[] = {
      {"vertical arc and inclined line", 2, 3, 1, 1, 2},
      {"direction 7 turns them", 2, 3, 7, 3, 4},
      {"start 5 keeps the kind", 5, 1, 1, linkParamsDefaults().macro.approachKind, 0},
      {"start 4 and end 4", 4, 4, 1, 9, 9},
  };
  for (const LinkRow& row : rows) {
    jobRecordReset();
    linkParamsReset();
    setText(jobRecord.approx, "model.3df");
    jobRecord.macroStart = row.start;
    jobRecord.macroEnd = row.end;
    jobRecord.bearbeitricht = row.direction;
    const Prepared p = prepare();
    EXPECT_EQ(linkParams.macro.approachKind, row.approach) << row.name;
    EXPECT_EQ(linkParams.macro.retractKind, row.retract) << row.name;
  }
}

// Every macro and link field follows its job key (lengths in a job of
// scale 1, angles given in degrees).
struct LinkFieldRow {
  const char* name;
  void (*set)(JobRecord& job);
  double (*field)();
  double want;
};

// Radius 3 keeps scale 1, so lengths arrive unscaled and only the degree-to-radian conversion
// (kDeg) shows. *MACRO_RETURN 2 maps to flag 1 and 1 to 0. *CHECK_PLANE alone sets link mode 2,
// and with *CHECK_STARTPT it sets checkPlane 2. *ZUST_BAHN counts only for one-way runs (lauf 1),
// not zigzag.
TEST_F(ProfPrepareJob, EveryMacroAndLinkFieldFollowsItsKey) {
  constexpr double kDeg = 3.14159265358979323846 / 180;
  const LinkFieldRow rows[] = {
      {"*MACRO_RETURN 2", [](JobRecord& j) { j.macroReturn = 2; },
       [] { return double(linkParams.macro.returnFlag); }, 1},
      {"*MACRO_RETURN 1", [](JobRecord& j) { j.macroReturn = 1; },
       [] { return double(linkParams.macro.returnFlag); }, 0},
      {"*MACRO_IWIN", [](JobRecord& j) { j.macroIwin = 7; },
       [] { return linkParams.macro.stepAngle; }, 7 * kDeg},
      {"*MACRO_AWIN", [](JobRecord& j) { j.macroAwin = 4; },
       [] { return linkParams.macro.arcEndAngle; }, 4 * kDeg},
      {"*MACRO_SRAD", [](JobRecord& j) { j.macroSrad = 2; },
       [] { return linkParams.macro.approachRadius; }, 2},
      {"*MACRO_ERAD", [](JobRecord& j) { j.macroErad = 1.5; },
       [] { return linkParams.macro.retractRadius; }, 1.5},
      {"*MACRO_SABST", [](JobRecord& j) { j.macroSabst = 1.5; },
       [] { return linkParams.macro.approachDistance; }, 1.5},
      {"*MACRO_EABST", [](JobRecord& j) { j.macroEabst = 2.5; },
       [] { return linkParams.macro.retractDistance; }, 2.5},
      {"*MACRO_SWIN", [](JobRecord& j) { j.macroSwin = 30; },
       [] { return linkParams.macro.approachAngle; }, 30 * kDeg},
      {"*MACRO_EWIN", [](JobRecord& j) { j.macroEwin = 60; },
       [] { return linkParams.macro.retractAngle; }, 60 * kDeg},
      {"*MACRO_TSWIN", [](JobRecord& j) { j.macroTswin = 5; },
       [] { return linkParams.macro.approachPlungeAngle; }, 5 * kDeg},
      {"*MACRO_TEWIN", [](JobRecord& j) { j.macroTewin = 6; },
       [] { return linkParams.macro.retractPlungeAngle; }, 6 * kDeg},
      {"*MACRO_THEIGHT", [](JobRecord& j) { j.macroTheight = 4; },
       [] { return linkParams.macro.plungeHeight; }, 4},
      {"*MACRO_TDIR", [](JobRecord& j) { j.macroTdir = 1; },
       [] { return double(linkParams.macro.plungeDirection); }, 1},
      {"*MACRO_TRAD", [](JobRecord& j) { j.macroTrad = 2.5; },
       [] { return linkParams.macro.plungeRadius; }, 2.5},
      {"*MACRO_TMODE", [](JobRecord& j) { j.macroTmode = 1; },
       [] { return double(linkParams.macro.plungeMode); }, 1},
      {"*SICH_MAXDIST", [](JobRecord& j) { j.sichMaxdist = 7; },
       [] { return linkParams.maxLinkDistance; }, 7},
      {"*AUFSTIEG", [](JobRecord& j) { j.aufstieg = 2; },
       [] { return double(linkParams.climbMode); }, 2},
      {"*FEED_JUMP", [](JobRecord& j) { j.feedJump = 0; },
       [] { return double(linkParams.feedJump); }, 0},
      {"*ZUST_EILGANG", [](JobRecord& j) { j.zustEilgang = 1; },
       [] { return double(linkParams.linkMode); }, 1},
      {"*CHECK_PLANE without a link mode", [](JobRecord& j) { j.checkPlane = 1; },
       [] { return double(linkParams.linkMode); }, 2},
      {"*CHECK_PLANE with *CHECK_STARTPT",
       [](JobRecord& j) {
         j.checkPlane = 1;
         j.checkStartpt = 1;
       },
       [] { return double(linkParams.checkPlane); }, 2},
      {"*ZUST_BAHN one way",
       [](JobRecord& j) {
         j.zustBahn = 1;
         j.lauf = 1;
       },
       [] { return double(linkParams.infeedAlongPath); }, 1},
      {"*ZUST_BAHN zigzag",
       [](JobRecord& j) {
         j.zustBahn = 1;
         j.lauf = 2;
       },
       [] { return double(linkParams.infeedAlongPath); }, 0},
  };
  // Every row starts from reset globals so that a link field set by an earlier row cannot satisfy
  // a later one.
  for (const LinkFieldRow& row : rows) {
    jobRecordReset();
    linkParamsReset();
    setText(jobRecord.approx, "model.3df");
    jobRecord.frradius = 3;
    row.set(jobRecord);
    const Prepared p = prepare();
    EXPECT_EQ(p.result, 0) << row.name;
    EXPECT_NEAR(row.field(), row.want, 1e-12) << row.name;
  }
}

// At scale 25 a length would become 250; with ramp start 8, *MACRO_SRAD is an angle, so the copy
// keeps 10 and the plunge angle is 10°.
TEST_F(ProfPrepareJob, RampStartKeepsItsAngleUnscaled) {
  jobRecord.frradius = 0.5;  // scale 25
  jobRecord.macroStart = 8;
  jobRecord.macroSrad = 10;
  const Prepared p = prepare();
  EXPECT_DOUBLE_EQ(p.job.macroSrad, 10);
  EXPECT_NEAR(linkParams.macro.approachPlungeAngle, 10 * 3.14159265358979 / 180, 1e-12);
}

TEST_F(ProfPrepareJob, UnreadableJobFileGivesMinusOne) {
  JobRecord job;
  // An unreadable file gives -1, distinct from the -2 of failed validation.
  EXPECT_EQ(profPrepareJob("/nonexistent/dir/job.cfg", job), -1);
}

}  // namespace

namespace {

// Automatic boundaries (strategy 1) with an unusable library directory fail with -2. The run still
// names bound.bnd in its run directory as the computed boundary and reports 304.
TEST_F(ProfPrepareJob, AutomaticBoundaryWithoutItsLibraryFailsValidation) {
  jobRecord.boundStrategy = 1;
  jobRecord.usePbound = 0;
  std::snprintf(jobRecord.dllDir, sizeof jobRecord.dllDir, "%s", "/nonexistent/dir");
  tsupport::TempDir dir;
  setText(jobRecord.tmpDir, dir.path().c_str());
  Prepared p = prepare();
  EXPECT_EQ(p.result, -2);
  EXPECT_TRUE(inRunDir(p.job.cbndName, dir, "bound.bnd")) << p.job.cbndName;
  EXPECT_TRUE(has(p.messages, "304"));
  // Offset boundaries need the surfaces facetted first.
  jobRecord.usePbound = 1;
  p = prepare();
  EXPECT_EQ(p.result, -2);
  // The message names what the surfaces were to come from.
  EXPECT_TRUE(std::any_of(p.messages.begin(), p.messages.end(), [](const std::string& m) {
    return m.rfind("6023,", 0) == 0;
  })) << ::testing::PrintToString(p.messages);
  EXPECT_FALSE(has(p.messages, "304"));
}

// Outline boundaries from a given boundary file need no library: the run's
// boundary is their box, grown by the tool radius and 0.1 (internal units),
// written in the job's units.
TEST_F(ProfPrepareJob, OutlineOfAGivenBoundaryFileBecomesItsBox) {
  // Traced box: the boundary spans (0,0)–(10,20). Radius 1.5 selects scale 2, so the growth is
  // 1.5×2 + 0.1 = 3.1 internal units, or 1.55 job units. The box therefore runs from -1.55 to
  // 11.55 in X and -1.55 to 21.55 in Y, and is closed by repeating its first corner.
  tsupport::TempDir dir;
  ASSERT_TRUE(tsupport::writeFile(dir.file("mill.3df"), "surfaces"));
  ASSERT_TRUE(tsupport::writeFile(dir.file("mill.bnd"),
                                  "**BND 1\nX0 Y0 Z0\nX10 Y0 Z0\nX10 Y20 Z0\n**END\n"));
  jobRecord.boundStrategy = 1;
  jobRecord.usePbound = 2;
  jobRecord.frradius = 1.5;  // internal scale 2
  setText(jobRecord.tmpDir, dir.path().c_str());
  setText(jobRecord.mill3df, dir.file("mill.3df").c_str());
  setText(jobRecord.millBnd, dir.file("mill.bnd").c_str());
  const Prepared p = prepare();
  ASSERT_EQ(p.result, 0);
  EXPECT_EQ(std::string(p.job.cbndName), dir.file("mill.bnd"));
  EXPECT_TRUE(inRunDir(p.job.boundary, dir, "bound.bnd")) << p.job.boundary;
  EXPECT_TRUE(has(p.messages, "875"));
  EXPECT_EQ(tsupport::readFile(p.job.boundary),
            "**BND 1\nX-1.550000 Y-1.550000 Z0.000000\nX11.550000 Y-1.550000 Z0.000000\n"
            "X11.550000 Y21.550000 Z0.000000\nX-1.550000 Y21.550000 Z0.000000\n"
            "X-1.550000 Y-1.550000 Z0.000000\n**END\n");
}

// A pocket job that ignores its profile machines inside its boundary: the
// boundary becomes the profile, and the job has no boundary left.
TEST_F(ProfPrepareJob, IgnoredProfileOfAPocketJobIsItsBoundary) {
  // Direction 10 marks a pocket job here. The boundary's polygon becomes contour 1 of pocket.kfy;
  // its first segment runs from (0,0) to (10,0).
  tsupport::TempDir dir;
  ASSERT_TRUE(
      tsupport::writeFile(dir.file("b.bnd"), "**BND 1\nX0 Y0 Z0\nX10 Y0 Z0\nX10 Y20 Z0\n**END\n"));
  setText(jobRecord.boundary, dir.file("b.bnd").c_str());
  setText(jobRecord.tmpDir, dir.path().c_str());
  jobRecord.ignoreProfile = 1;
  jobRecord.bearbeitricht = 10;
  const Prepared p = prepare();
  ASSERT_EQ(p.result, 0);
  EXPECT_STREQ(p.job.boundary, "");
  EXPECT_TRUE(inRunDir(p.job.profil, dir, "pocket.kfy")) << p.job.profil;
  const std::string kfy = tsupport::readFile(p.job.profil);
  EXPECT_NE(kfy.find("oContour[1]()\n{\n  oL( x[0.000000/10.000000] y[0.000000/0.000000] )\n"),
            std::string::npos)
      << kfy;
}

// A job whose boundary (the text bnd, written to b.bnd) is projected onto
// the part file of dir with a tool of the given radius.  False when the
// boundary file cannot be written.
bool projectionJob(const tsupport::TempDir& dir, const char* part, const char* bnd, double radius) {
  // Sets only what projection needs. The radius also decides the scale, so callers choose it
  // deliberately.
  if (!tsupport::writeFile(dir.file("b.bnd"), bnd)) return false;
  setText(jobRecord.approx, dir.file(part).c_str());
  setText(jobRecord.boundary, dir.file("b.bnd").c_str());
  setText(jobRecord.tmpDir, dir.path().c_str());
  jobRecord.bndProject = 1;
  jobRecord.frradius = radius;
  return true;
}

// A job whose boundary cannot be projected stops: the plane boundary it
// was drawn as is not the region to machine.
TEST_F(ProfPrepareJob, BoundaryThatCannotBeProjectedStopsTheJob) {
  // The part file does not exist, so projection fails: 822 is followed by the validation error
  // 304, and no proj.bnd is left at the top of dir.
  tsupport::TempDir dir;
  ASSERT_TRUE(
      projectionJob(dir, "missing.stl", "**BND 1\nX0 Y0 Z0\nX2 Y0 Z0\nX2 Y2 Z0\n**END\n", 3));
  const Prepared p = prepare();
  EXPECT_EQ(p.result, -2);  // the job does not validate
  const auto end = std::find(p.messages.begin(), p.messages.end(), "822");
  ASSERT_NE(end, p.messages.end()) << ::testing::PrintToString(p.messages);
  EXPECT_NE(std::find(end, p.messages.end(), "304"), p.messages.end());
  EXPECT_FALSE(std::filesystem::exists(dir.file("proj.bnd")));
}

// A projected boundary replaces the job's boundary between its messages;
// the projection sizes its tool in the job's units (0.5, although the job
// runs at scale 25), and the job's own frame and scale hold afterwards.
TEST_F(ProfPrepareJob, ProjectedBoundaryBecomesTheJobsBoundary) {
  // The plane lies at height 5 over -20..30 in X and Y, which covers the 2×2 boundary. Radius 0.5
  // means scale 25, but the first projected point is Z5.5 (5 + 0.5) in job units.
  // framePtToolToWorld must still map internal (25,50,75) to (1,2,3). jobTempFilesRemove deletes
  // proj.bnd and proj.kfy, and runDirRemove then deletes the directory.
  tsupport::TempDir dir;
  const auto plane =
      testmodels::heightField([](double, double) { return 5.0; }, -20, 30, -20, 30, 5, 5);
  ASSERT_TRUE(testmodels::writeBinaryStl(dir.file("plane.stl"), plane));
  ASSERT_TRUE(projectionJob(dir, "plane.stl",
                            "**BND 1\nX0 Y0 Z0\nX2 Y0 Z0\nX2 Y2 Z0\nX0 Y2 Z0\n**END\n", 0.5));
  const Prepared p = prepare();
  ASSERT_EQ(p.result, 0);
  ASSERT_EQ(jobLengthScale(), 25);
  EXPECT_TRUE(inRunDir(p.job.boundary, dir, "proj.bnd")) << p.job.boundary;
  EXPECT_STREQ(jobRecord.boundary, dir.file("b.bnd").c_str());
  const auto start = std::find(p.messages.begin(), p.messages.end(), "820");
  ASSERT_NE(start, p.messages.end()) << ::testing::PrintToString(p.messages);
  EXPECT_NE(std::find(start, p.messages.end(), "822"), p.messages.end());
  const std::vector<std::string> lines = tsupport::splitLines(tsupport::readFile(p.job.boundary));
  ASSERT_GT(lines.size(), 2u);
  EXPECT_EQ(lines[1], "X0.000000 Y0.000000 Z5.500000");
  Vec3d internal{25, 50, 75};
  framePtToolToWorld(&internal);
  EXPECT_NEAR(internal.x, 1, 1e-12);
  EXPECT_NEAR(internal.y, 2, 1e-12);
  EXPECT_NEAR(internal.z, 3, 1e-12);
  const std::filesystem::path runDir = std::filesystem::path(p.job.boundary).parent_path();
  jobTempFilesRemove();
  EXPECT_FALSE(std::filesystem::exists(runDir / "proj.bnd"));
  EXPECT_FALSE(std::filesystem::exists(runDir / "proj.kfy"));
  runDirRemove();
  EXPECT_FALSE(std::filesystem::exists(runDir));
}

}  // namespace

// Input tool fields from the record and the expected fields of jobTool after preparation.
struct ToolRow {
  const char* name;
  int16_t type;
  double radius;
  double corner;
  double allowance;
  int16_t tip;
  int16_t wantType;
  double wantRadius;
  double wantCorner;
  double wantTipOffset;
};

// The job's tool in internal units (radius 3: scale 1), after the allowance.
TEST_F(ProfPrepareJob, BuildsTheToolOfTheJobWithItsAllowance) {
  const ToolRow rows[] = {
      {"ball", 1, 3, 0, 0, 2, kToolBall, 3, 3, 0},
      {"ball with allowance, tip output", 1, 3, 0, 0.5, 1, kToolBall, 3.5, 3.5, 3},
      {"flat", 2, 3, 0, 0, 2, kToolFlat, 3, 0, 0},
      {"flat with allowance becomes a torus", 2, 3, 0, 0.2, 2, kToolTorus, 3.2, 0.2, 0},
      {"torus", 3, 3, 1, 0, 2, kToolTorus, 3, 1, 0},
      {"unknown type is a ball", 7, 3, 0, 0, 2, kToolBall, 3, 3, 0},
  };
  for (const ToolRow& row : rows) {
    jobRecord.frtyp = row.type;
    jobRecord.frradius = row.radius;
    jobRecord.frbogen = row.corner;
    jobRecord.aufmass = row.allowance;
    jobRecord.toolTip = row.tip;
    const Prepared p = prepare();
    ASSERT_EQ(p.result, 0) << row.name;
    EXPECT_EQ(jobTool.type, row.wantType) << row.name;
    EXPECT_DOUBLE_EQ(jobTool.radius, row.wantRadius) << row.name;
    EXPECT_DOUBLE_EQ(jobTool.cornerRadius, row.wantCorner) << row.name;
    EXPECT_DOUBLE_EQ(jobTool.tipOffset, row.wantTipOffset) << row.name;
    EXPECT_EQ(jobModel.tool, &jobTool) << row.name;
  }
}

// Zero and negative radii both fail validation, with 341 as the last message.
TEST_F(ProfPrepareJob, AToolWithoutRadiusFailsValidation) {
  for (double radius : {0.0, -2.0}) {
    jobRecord.frradius = radius;
    const Prepared p = prepare();
    EXPECT_EQ(p.result, -2) << radius;
    ASSERT_FALSE(p.messages.empty()) << radius;
    EXPECT_EQ(p.messages.back().rfind("341,", 0), 0u) << radius;
  }
}

// A value that is not a finite number is refused before anything is made
// of the job, whether the reading noted it or an earlier reading of the
// process left it in the record.
TEST_F(ProfPrepareJob, AValueThatIsNotAFiniteNumberIsRefusedByItsKey) {
  // Each row plants one non-finite value. The run must stop with -2 and exactly one 342 message
  // naming the key and the printed value. A vector element names its vector's key, such as
  // *WZKO_X, and a field with synonyms reports its first keyword.
  const struct {
    const char* name;
    void (*set)();
    const char* message;
  } rows[] = {
      {"noted by the reading",
       [] {
         jobNumberFault = JobNumberFault{"*ZUSTELL_ART", "nan"};
       },
       "342,*ZUSTELL_ART nan"},
      {"retract plane", [] { jobRecord.sichebene = std::nan(""); }, "342,*SICHEBENE nan"},
      {"precision", [] { jobRecord.precision = HUGE_VAL; }, "342,*PRECISION inf"},
      {"depth", [] { jobRecord.tief = -HUGE_VAL; }, "342,*TIEF -inf"},
      {"second of three", [] { jobRecord.wzkoX[1] = std::nan(""); }, "342,*WZKO_X nan"},
      {"vertical step by its first keyword", [] { jobRecord.vertzustel = std::nan(""); },
       "342,*VERTZUSTEL nan"},
  };
  for (const auto& row : rows) {
    jobRecordReset();
    setText(jobRecord.approx, "model.3df");
    row.set();
    const Prepared p = prepare();
    EXPECT_EQ(p.result, -2) << row.name;
    EXPECT_EQ(p.messages, std::vector<std::string>{row.message}) << row.name;
  }
}

// At scale 2: minStep is 0.8×0.01×2 = 0.016, and maxStep is the step limit 0.2×2 = 0.4. The
// retract plane becomes 40×2 = 80, and the clearance is |−3|×2 = 6. Tool number, feed and speed
// pass through unscaled.
TEST_F(ProfPrepareJob, ModelSettingsAndTechnologyComeFromTheScaledJob) {
  jobRecord.frradius = 1.5;  // scale 2
  jobRecord.precision = 0.01;
  jobRecord.stepMax = 0.2;
  jobRecord.wkznummer = 7;
  jobRecord.xvorschub = 1200;
  jobRecord.drehzahl = 9000;
  jobRecord.sichebene = 40;
  jobRecord.sichdist = -3;
  const Prepared p = prepare();
  ASSERT_EQ(p.result, 0);
  ASSERT_EQ(jobLengthScale(), 2);
  // Tolerance 0.8 x precision, sample step 1 capped by the step limit.
  EXPECT_DOUBLE_EQ(jobModel.minStep, 0.016);
  EXPECT_DOUBLE_EQ(jobModel.maxStep, 0.4);
  EXPECT_EQ(jobTechnology.toolNumber, 7);
  EXPECT_EQ(jobTechnology.planeFeedrate, 1200);  // feeds are not lengths
  EXPECT_EQ(jobTechnology.spindleSpeed, 9000);
  EXPECT_EQ(jobTechnology.retractPlane, 80);  // lengths are internal
  EXPECT_EQ(jobTechnology.clearanceDistance, 6);
}

// Every number field of the record set to 1 through the keyword table; the
// scale must double exactly the length fields, each once.
TEST(ProfScaleLengths, ScalesEveryLengthFieldOnceAndNothingElse) {
  // jobRowField gives the address of the row's field inside job; vector stores hold 3 or 4
  // doubles.
  auto fieldOf = [](JobRecord& job, const JobKeywordTable& row) {
    return static_cast<double*>(jobRowField(row, &job));
  };
  auto width = [](const JobKeywordTable& row) {
    return row.storeType == kJobStoreF64x3 ? 3 : row.storeType == kJobStoreF64x4 ? 4 : 1;
  };
  std::vector<const JobKeywordTable*> lengths;
  // Every listed length keyword must exist and be a scalar or 3-vector double, or the check below
  // would miss it.
  for (const char* keyword : kScaledLengthKeywords) {
    const int row = jobKeywordFind(keyword);
    ASSERT_GE(row, 0) << keyword;
    ASSERT_TRUE(profJobKeywords[row].storeType == kJobStoreF64 ||
                profJobKeywords[row].storeType == kJobStoreF64x3)
        << keyword;
    lengths.push_back(&profJobKeywords[row]);
  }
  JobRecord job;
  // Every double of every double-typed row is set to 1, so any wrongly scaled field shows up as 2.
  for (const JobKeywordTable* row = profJobKeywords; row->keyword != nullptr; ++row) {
    if (row->storeType == kJobStoreF64 || row->storeType == kJobStoreF64x3 ||
        row->storeType == kJobStoreF64x4) {
      for (int k = 0; k < width(*row); ++k) fieldOf(job, *row)[k] = 1;
    }
  }
  profScaleLengths(job, 2);
  int scaled = 0;
  for (const JobKeywordTable* row = profJobKeywords; row->keyword != nullptr; ++row) {
    if (row->storeType != kJobStoreF64 && row->storeType != kJobStoreF64x3 &&
        row->storeType != kJobStoreF64x4) {
      continue;
    }
    bool isLength = false;
    // Fields are matched by offset, so a synonym row sharing a length field's storage also counts
    // as a length.
    for (const JobKeywordTable* l : lengths) isLength = isLength || l->offset == row->offset;
    for (int k = 0; k < width(*row); ++k) {
      EXPECT_EQ(fieldOf(job, *row)[k], isLength ? 2 : 1) << row->keyword << " " << k;
    }
    scaled += isLength ? 1 : 0;
  }
  // At least the listed count, because synonym rows count the same field again.
  EXPECT_GE(scaled, kScaledLengthCount);  // synonyms name a field twice
}

struct HoriRow {
  const char* name;
  int16_t type;
  double radius;
  double corner;
  double allowance;
  int16_t wantType;
  double wantRadius;
  double wantCorner;
  bool warns;
};

// A ball of 3 grown by 0.5 becomes a torus of 3.5 keeping corner 3. A torus of 3, corner 1,
// reduced by 2 reaches its corner and becomes a ball of 1. Reducing by 2.5 would reach 0.5, so it
// is corrected to 1 with 1126. A flat tool of 1 reduced by 2 stops at 0, also with 1126.
TEST(JobApplyHorizontalAllowance, GrowsTheRadiusAndRetypesTheTool) {
  const HoriRow rows[] = {
      {"ball grows into a torus", 1, 3, 0, 0.5, 3, 3.5, 3, false},
      {"flat grows", 2, 3, 1, 0.5, 2, 3.5, 0, false},
      {"torus grows", 3, 3, 1, 0.2, 3, 3.2, 1, false},
      {"torus shrinks to its corner: a ball", 3, 3, 1, -2, 1, 1, 1, false},
      {"below the corner: corrected", 3, 3, 1, -2.5, 1, 1, 1, true},
      {"flat below zero: corrected", 2, 1, 0, -2, 2, 0, 0, true},
  };
  for (const HoriRow& row : rows) {
    JobRecord job;
    job.frtyp = row.type;
    job.frradius = row.radius;
    job.frbogen = row.corner;
    job.aufmassHori = row.allowance;
    tsupport::MessageCapture capture;
    jobApplyHorizontalAllowance(job);
    EXPECT_EQ(job.frtyp, row.wantType) << row.name;
    EXPECT_DOUBLE_EQ(job.frradius, row.wantRadius) << row.name;
    EXPECT_DOUBLE_EQ(job.frbogen, row.wantCorner) << row.name;
    EXPECT_EQ(has(capture.values, "1126"), row.warns) << row.name;
  }
}

// The option "ALL_HORI = 0.25" in the comment field grows the default ball by 0.25 into a torus of
// 3.25. A clip file that cannot be facetted gives "332,clip.kfy" and a clip count of 0. Slope mode
// with upward cutting gives clip sort 2. All of these changes land only in the copy.
TEST_F(ProfPrepareJob, CommentOptionsAndSurfaceFilesTakeEffect) {
  // The horizontal allowance from the comment turns the ball into a torus.
  setText(jobRecord.a1, "rough ALL_HORI = 0.25");
  jobRecord.frradius = 3;
  // A clip surface file that cannot be facetted (no facetting library in
  // an empty library directory) is reported, never dropped silently.
  setText(jobRecord.clipKfy, "clip.kfy");
  jobRecord.clipCount = 1;
  // Slope mode with upward cutting sorts the paths.
  jobRecord.slopeMode = 1;
  jobRecord.aufstieg = 1;
  const Prepared p = prepare();
  ASSERT_EQ(p.result, 0);
  EXPECT_EQ(p.job.frtyp, 3);
  EXPECT_DOUBLE_EQ(p.job.frradius, 3.25);
  EXPECT_EQ(p.job.clipCount, 0);
  EXPECT_TRUE(has(p.messages, "332,clip.kfy"));
  EXPECT_EQ(p.job.clipSort, 2);
  // The record as read keeps its own values.
  EXPECT_EQ(jobRecord.frtyp, 1);
  EXPECT_EQ(jobRecord.clipCount, 1);
}
