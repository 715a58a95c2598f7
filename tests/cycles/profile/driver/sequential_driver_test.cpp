#include "cycles/profile/driver/sequential_driver.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/messages/messages.h"
#include "cycles/profile/driver/lines_ahead.h"
#include "cycles/profile/driver/parallel_driver.h"
#include "cycles/profile/job/job_prepare.h"
#include "cycles/profile/output/level_output.h"
#include "cycles/profile/profile_run.h"
#include "model/contact/contact_settings.h"
#include "support/job_records.h"
#include "support/message_capture.h"
#include "support/temp_dir.h"

namespace {

std::vector<std::vector<Vec3d>> gPieces;
// The points of each piece that the reduction kept.
std::vector<std::vector<Vec3d>> gKept;
// What the output does beside recording a piece: nothing (0), a thinner
// override tool in the contact settings with the first piece (1), or a
// write failure with every piece after the first (the output's result,
// below 0).
int gOutputAfterFirst = 0;
// Whether the output tells each piece it records in a message of its own
// (kPieceMessage, with the piece's number), so that the order of the
// output's messages among the others shows.
bool gTellPieces = false;
constexpr int kPieceMessage = 9901;
// As the link output: a path without a point to cut emits nothing (0).
int recordPiece(Pline* path, LinkParams*, ModelRec* model) {
  bool cuts = false;
  for (int i = 0; i < path->count; ++i) {
    const int code = pointStatusCode(path->status[i]);
    cuts = cuts || (code != kPointGap && code != kPointDropped);
  }
  if (!cuts) return 0;
  if (!gPieces.empty() && gOutputAfterFirst < 0) return gOutputAfterFirst;
  if (gPieces.empty() && gOutputAfterFirst == 1) {
    ToolShape thinner = *model->tool;
    thinner.radius *= 0.5;
    thinner.cornerRadius *= 0.5;
    contactSetToolOverride(1, &thinner);
  }
  gPieces.emplace_back(path->points, path->points + path->count);
  if (gTellPieces) {
    msgNumberedInt(9, kPieceMessage, "piece", static_cast<int64_t>(gPieces.size()));
  }
  gKept.emplace_back();
  for (int i = 0; i < path->count; ++i) {
    if (pointStatusCode(path->status[i]) != kPointDropped) gKept.back().push_back(path->points[i]);
  }
  return 1;
}

// Runs of the roof job in this process, the paths recorded as they are
// emitted: 'y' lines over the square (5,5)-(35,35), ball of radius 3.  The
// guide profiles: the 3D curve over the ridge, the square itself and the
// line y = 20 across it.
class SequentialDriverRoof : public ::testing::Test {
 protected:
  void SetUp() override {
    jobRecordReset();
    gPieces.clear();
    gKept.clear();
    PathEmitters e;
    e.facets = recordPiece;
    saved_ = pathOutputSetEmitters(e);
    ASSERT_TRUE(tsupport::setRoofJob(dir_.path()));
    ASSERT_TRUE(tsupport::writeFile(dir_.file("ridge.crv"),
                                    "**PRF 1\nX5 Y20 Z2.5\nX20 Y20 Z10\nX35 Y20 Z2.5\n**END\n"));
    ASSERT_TRUE(
        tsupport::writeFile(dir_.file("ring.prf"),
                            "**PRF 1\nX5 Y5 Z0\nX35 Y5 Z0\nX35 Y35 Z0\nX5 Y35 Z0\nX5 Y5 Z0\n"
                            "**END\n"));
    ASSERT_TRUE(
        tsupport::writeFile(dir_.file("line.prf"), "**PRF 1\nX5 Y20 Z0\nX35 Y20 Z0\n**END\n"));
    jobRecord.horizustel = 2;
    jobRecord.bearbeitricht = 1;
    jobRecord.scalHeight = 0.05;
    jobRecord.zustMin = 0.1;
  }
  void TearDown() override {
    pathOutputSetEmitters(saved_);
    jobRecordReset();
    gOutputAfterFirst = 0;
    gTellPieces = false;
    contactSettingsReset();
  }
  template <std::size_t N>
  static void setText(char (&field)[N], const std::string& text) {
    std::snprintf(field, N, "%s", text.c_str());
  }
  tsupport::TempDir dir_;
  PathEmitters saved_;
};

TEST_F(SequentialDriverRoof, ASecondRunInTheProcessEmitsTheSamePathsAndMessages) {
  const struct {
    const char* name;
    int16_t infeed;
    const char* table;
  } rows[] = {{"scallop", 2, ""}, {"3D guide curve", 3, ""}, {"tool life", 3, "1,3"}};
  for (const auto& row : rows) {
    jobRecord.zustellArt = row.infeed;
    setText(jobRecord.bahnCrv, row.infeed == 3 ? dir_.file("ridge.crv") : "");
    setText(jobRecord.twinTable, row.table);
    jobRecord.twinMax = 0.05;
    std::vector<std::vector<Vec3d>> first;
    std::vector<std::string> firstMessages;
    for (int run = 0; run < 2; ++run) {
      gPieces.clear();
      tsupport::MessageCapture capture;
      ASSERT_EQ(profRunCycle(nullptr), 0) << row.name;
      ASSERT_GT(gPieces.size(), 10u) << row.name;
      if (run == 0) {
        first = gPieces;
        firstMessages = capture.values;
        continue;
      }
      EXPECT_EQ(capture.values, firstMessages) << row.name;
      ASSERT_EQ(gPieces.size(), first.size()) << row.name;
      for (std::size_t k = 0; k < first.size(); ++k) {
        ASSERT_EQ(gPieces[k].size(), first[k].size()) << row.name << " " << k;
        EXPECT_EQ(std::memcmp(gPieces[k].data(), first[k].data(), sizeof(Vec3d) * first[k].size()),
                  0)
            << row.name << " " << k;
      }
    }
    if (row.table[0] != '\0') {
      EXPECT_NE(std::find(firstMessages.begin(), firstMessages.end(), "905,3"),
                firstMessages.end());
    }
  }
}

TEST_F(SequentialDriverRoof, SurfaceConstantStepoverRepeatsInOneProcess) {
  // Rings inward from the square around the roof, each the stepover in
  // space from the one before.
  setText(jobRecord.profil, dir_.file("ring.prf"));
  jobRecord.zustellArt = 4;
  jobRecord.bearbeitricht = 3;
  jobRecord.lauf = 1;
  std::vector<std::vector<Vec3d>> first;
  for (int run = 0; run < 2; ++run) {
    gPieces.clear();
    ASSERT_EQ(profRunCycle(nullptr), 0);
    ASSERT_GT(gPieces.size(), 3u);
    if (run == 0) {
      first = gPieces;
      continue;
    }
    ASSERT_EQ(gPieces.size(), first.size());
    for (std::size_t k = 0; k < first.size(); ++k) {
      ASSERT_EQ(gPieces[k].size(), first[k].size()) << k;
      EXPECT_EQ(std::memcmp(gPieces[k].data(), first[k].data(), sizeof(Vec3d) * first[k].size()), 0)
          << k;
    }
  }
}

// Rings of infeed kind 4 inward from the square around the roof (stepover
// 3, one way), with the switches of a row.  Two threads: the rings are the
// same for any count (the job tests compare 1 and 8), and a small team
// keeps these runs short on a busy machine.
class SurfaceConstantRings : public SequentialDriverRoof {
 protected:
  void SetUp() override {
    SequentialDriverRoof::SetUp();
    threads_ = omp_get_max_threads();
    omp_set_num_threads(2);
  }
  void TearDown() override {
    omp_set_num_threads(threads_);
    SequentialDriverRoof::TearDown();
  }
  int threads_ = 1;
  struct Switches {
    int16_t reduce = 1;  // *XREDUCE_5AX
    int16_t profile3d = 0;
    int16_t inverted = 0;  // *INV_ZUST
    double connect = 0;    // *CONNECT_FACTOR
  };
  struct Pieces {
    std::vector<std::vector<Vec3d>> all;
    std::vector<std::vector<Vec3d>> kept;
  };
  Pieces run(const Switches& s) {
    setText(jobRecord.profil, dir_.file("ring.prf"));
    jobRecord.zustellArt = 4;
    jobRecord.bearbeitricht = 3;
    jobRecord.lauf = 1;
    jobRecord.horizustel = 3;
    jobRecord.xreduce5ax = s.reduce;
    jobRecord.profil3d = s.profile3d;
    jobRecord.invZust = s.inverted;
    jobRecord.connectFactor = s.connect;
    gPieces.clear();
    gKept.clear();
    EXPECT_EQ(profRunCycle(nullptr), 0);
    return {gPieces, gKept};
  }
  static double length(const std::vector<Vec3d>& piece) {
    double sum = 0;
    for (std::size_t i = 1; i < piece.size(); ++i) sum += vec3Distance(piece[i - 1], piece[i]);
    return sum;
  }
  // Twice the signed area in the plane: positive counter-clockwise.
  static double turn(const std::vector<Vec3d>& piece) {
    double sum = 0;
    for (std::size_t i = 1; i < piece.size(); ++i) {
      sum += piece[i - 1].x * piece[i].y - piece[i].x * piece[i - 1].y;
    }
    return sum;
  }
};

TEST_F(SurfaceConstantRings, FiveAxisReductionSwitchDecidesWhetherBlendedPathsAreThinned) {
  const Pieces reduced = run({});
  const Pieces whole = run({.reduce = 0});
  ASSERT_GE(reduced.all.size(), 4u);
  ASSERT_EQ(whole.all.size(), reduced.all.size());
  for (std::size_t k = 0; k < whole.all.size(); ++k) {
    EXPECT_EQ(whole.kept[k].size(), whole.all[k].size()) << k;
    EXPECT_LT(2 * reduced.kept[k].size(), reduced.all[k].size()) << k;
  }
}

TEST_F(SurfaceConstantRings, A3DGuideProfileDropsOnlyTheFirstRingWithAThinnerTool) {
  const Pieces plain = run({});
  const Pieces thinner = run({.profile3d = 1});
  ASSERT_GE(plain.all.size(), 2u);
  ASSERT_EQ(thinner.all.size(), plain.all.size());
  const std::vector<Vec3d>& a = plain.all[0];
  const std::vector<Vec3d>& b = thinner.all[0];
  ASSERT_EQ(b.size(), a.size());
  // The tool is thinner by the model tolerance (0.008): every point of the
  // first ring lies that much lower, give or take the slope.
  for (std::size_t i = 0; i < a.size(); ++i) {
    EXPECT_NEAR(b[i].x, a[i].x, 1e-9) << i;
    EXPECT_NEAR(b[i].y, a[i].y, 1e-9) << i;
    EXPECT_GT(a[i].z - b[i].z, 0.004) << i;
    EXPECT_LT(a[i].z - b[i].z, 0.012) << i;
  }
  // The next ring is dropped with the whole tool again.
  EXPECT_NEAR(thinner.all[1][0].z, plain.all[1][0].z, 0.002);
}

TEST_F(SurfaceConstantRings, ConnectedRingsEndWithThePendingStartOfTheLast) {
  const Pieces plain = run({});
  const Pieces joined = run({.connect = 1});
  // Each ring starts on the one before it over a ramp of 2 x 1 x radius 3:
  // the start of the last ring, which the ramp replaced, is cut last.
  ASSERT_GE(plain.all.size(), 4u);
  ASSERT_EQ(joined.kept.size(), plain.all.size() + 1);
  const std::vector<Vec3d>& last = joined.kept.back();
  const std::vector<Vec3d>& ring = joined.kept[joined.kept.size() - 2];
  EXPECT_LE(length(last), 6.0 + 1e-9);
  EXPECT_GT(length(last), 1.0);
  EXPECT_LT(vec3Distance(last.front(), ring.back()), 0.001);
}

TEST_F(SurfaceConstantRings, InvertedConnectedRingsRunFromTheInsideInTheirOwnDirection) {
  const Pieces out = run({.connect = 1});
  const Pieces in = run({.inverted = 1, .connect = 1});
  ASSERT_GE(out.kept.size(), 4u);
  ASSERT_EQ(in.kept.size(), out.kept.size());
  const std::size_t n = out.kept.size();
  // The rings come innermost first, after the pending start of the
  // innermost one; each is cut counter-clockwise, as when the rings come
  // outermost first, and begins where the one before it ended.
  for (std::size_t k = 1; k < n; ++k) {
    const std::vector<Vec3d>& ring = in.kept[k];
    EXPECT_NEAR(length(ring), length(out.kept[n - 1 - k]), 0.05 * length(ring)) << k;
    EXPECT_GT(turn(ring), 0) << k;
    EXPECT_GT(turn(out.kept[n - 1 - k]), 0) << k;
    EXPECT_LT(vec3Distance(ring.front(), in.kept[k - 1].back()), 0.01) << k;
  }
}

TEST_F(SequentialDriverRoof, SurfaceConstantStepoverNeedsTheEquidistantOrFlowStrategy) {
  jobRecord.zustellArt = 4;
  jobRecord.bearbeitricht = 5;
  tsupport::MessageCapture refused;
  EXPECT_EQ(profRunCycle(nullptr), kDriverNoCandidates);
  EXPECT_EQ(refused.values.back(), std::to_string(kMsgSurfaceConstantStrategy));
  EXPECT_TRUE(gPieces.empty());
}

// A job whose tool table cannot be read would run without the tool changes
// it asks for: it is refused with the table's message before any path.
TEST_F(SequentialDriverRoof, ABadToolTableIsReportedAndRefusesTheJob) {
  jobRecord.zustellArt = 2;
  jobRecord.twinMax = 0.001;
  setText(jobRecord.twinTable, "1;3");
  tsupport::MessageCapture capture;
  ASSERT_EQ(profRunCycle(nullptr), kDriverRefused);
  EXPECT_NE(std::find(capture.values.begin(), capture.values.end(), "902,1;3"),
            capture.values.end());
  for (const std::string& v : capture.values) EXPECT_NE(v.rfind("905,", 0), 0u) << v;
  EXPECT_TRUE(gPieces.empty());
}

// Lines along x of the profile strategy: offsets of the profile y = 20
// over the roof between *PROFIL_MIN and *PROFIL_MAX, by infeed kind 0.
class ProfileOffsets : public SequentialDriverRoof {
 protected:
  void runOffsets(double from, double to, double stepover) {
    setText(jobRecord.profil, dir_.file("line.prf"));
    jobRecord.zustellArt = 0;
    jobRecord.bearbeitricht = 8;
    jobRecord.horizustel = stepover;
    jobRecord.profilMin = from;
    jobRecord.profilMax = to;
    jobRecord.zustMin = 0.001;
    gPieces.clear();
    ASSERT_EQ(profRunCycle(nullptr), 0);
  }
  // The y of each emitted line, and whether it runs toward +x.
  static std::vector<double> ys() {
    std::vector<double> out;
    for (const auto& piece : gPieces) out.push_back(piece.front().y);
    return out;
  }
};

TEST_F(ProfileOffsets, TheLastLineLiesAtTheLastOffset) {
  const struct {
    double from, to, stepover;
    std::vector<double> offsets;
  } rows[] = {
      {-6, 6, 4, {-6, -2, 2, 6}},
      {-6, 5, 4, {-6, -2, 2, 5}},
      {-6, 2.5, 4, {-6, -2, 2, 2.5}},
      {-6, 2.005, 4, {-6, -2, 2, 2.005}},
      {0, 0, 4, {0}},
  };
  for (const auto& row : rows) {
    jobRecord.lauf = 1;
    runOffsets(row.from, row.to, row.stepover);
    const std::vector<double> y = ys();
    ASSERT_EQ(y.size(), row.offsets.size()) << row.to;
    for (std::size_t k = 0; k < y.size(); ++k) {
      EXPECT_NEAR(std::fabs(y[k] - 20), std::fabs(row.offsets[k]), 1e-6) << row.to << " " << k;
    }
  }
}

TEST_F(ProfileOffsets, ZigzagTurnsOnlyAfterALineWasEmitted) {
  // The first offset lies outside the boundary (y 5 to 35): that line emits
  // nothing, and the first line cut still runs the profile's way.
  jobRecord.lauf = 2;
  runOffsets(-17, 13, 5);
  const std::vector<double> y = ys();
  ASSERT_EQ(y.size(), 6u);
  for (std::size_t k = 0; k < gPieces.size(); ++k) {
    const bool forward = gPieces[k].back().x > gPieces[k].front().x;
    EXPECT_EQ(forward, k % 2 == 0) << "line at y " << y[k];
  }
}

// Each level starts its guide curve again at the first offset: the lines
// of every level start where lines of the first level start (a level may
// leave out lines above its top), and the later levels cut lines too.
TEST_F(SequentialDriverRoof, EveryLevelRestartsItsLinesAtTheFirstOffset) {
  const struct {
    const char* name;
    int16_t strategy;
    const char* profile;
    std::size_t firstLevel;
  } rows[] = {{"equidistant rings", 3, "ring.prf", 4}, {"profile offsets", 8, "line.prf", 6}};
  for (const auto& row : rows) {
    setText(jobRecord.profil, dir_.file(row.profile));
    jobRecord.zustellArt = 0;
    jobRecord.bearbeitricht = row.strategy;
    jobRecord.horizustel = 4;
    jobRecord.profilMin = -10;
    jobRecord.profilMax = 10;
    jobRecord.vertzustel = 6;
    jobRecord.lauf = 1;
    gPieces.clear();
    ASSERT_EQ(profRunCycle(nullptr), 0) << row.name;
    ASSERT_GT(gPieces.size(), row.firstLevel + 2) << row.name;
    for (std::size_t k = row.firstLevel; k < gPieces.size(); ++k) {
      bool found = false;
      for (std::size_t j = 0; j < row.firstLevel; ++j) {
        found = found || (std::fabs(gPieces[j][0].x - gPieces[k][0].x) < 1e-9 &&
                          std::fabs(gPieces[j][0].y - gPieces[k][0].y) < 1e-9);
      }
      EXPECT_TRUE(found) << row.name << " line " << k;
    }
  }
}

// Lines by distance and lines along the 3D guide curve on a team go out
// ahead of their turn, each dropped on copies of its own while the driver
// finishes the lines before it.  A boundary with slanted edges gives every
// line its own inside intervals; the guide curve crosses the ridge, so the
// steps along it differ from line to line.  The points emitted and kept and
// the messages (trace on) of 3 and 8 threads, twice in one process, are
// those of one thread, and on a team every line after a curve's first goes
// ahead and is taken.
TEST_F(SequentialDriverRoof, LinesAheadAreThoseOfOneThreadOnAnyTeam) {
  ASSERT_TRUE(tsupport::writeFile(dir_.file("slanted.bnd"),
                                  "**BND\nX5 Y5 Z0\nX35 Y9 Z0\nX31 Y35 Z0\nX7 Y30 Z0\n**END\n"));
  setText(jobRecord.boundary, dir_.file("slanted.bnd"));
  const struct {
    const char* name;
    int16_t infeed;
    int16_t strategy;
    const char* profile;
    double stepover;
    int16_t run;
    double levelStep;
  } rows[] = {
      {"y lines zigzag", 0, 1, "", 0.7, 2, 100},
      {"x lines one way, three levels", 0, 2, "", 1.1, 1, 4},
      {"profile offsets, last one shortened", 0, 8, "line.prf", 1.3, 2, 100},
      {"y lines zigzag along the guide curve", 3, 1, "", 0.7, 2, 100},
      {"y lines one way along the guide curve, three levels", 3, 1, "", 1.1, 1, 4},
      {"y lines zigzag by scallop height", 2, 1, "", 0.7, 2, 100},
      {"x lines one way by scallop height, three levels", 2, 2, "", 1.1, 1, 4},
  };
  const int saved = omp_get_max_threads();
  msgSetLevel(nullptr, kMsgDefaultLevel | kMsgTraceFlag);
  for (const auto& row : rows) {
    jobRecord.zustellArt = row.infeed;
    setText(jobRecord.bahnCrv, row.infeed == 3 ? dir_.file("ridge.crv") : "");
    jobRecord.bearbeitricht = row.strategy;
    setText(jobRecord.profil, row.profile[0] != '\0' ? dir_.file(row.profile) : "");
    jobRecord.profilMin = -14;
    jobRecord.profilMax = 13.5;
    jobRecord.horizustel = row.stepover;
    jobRecord.lauf = row.run;
    jobRecord.vertzustel = row.levelStep;
    std::vector<std::vector<Vec3d>> pieces;
    std::vector<std::vector<Vec3d>> kept;
    std::vector<std::string> messages;
    for (const int threads : {1, 3, 8, 3}) {
      omp_set_num_threads(threads);
      gPieces.clear();
      gKept.clear();
      int taken = 0;
      int missed = 0;
      seqLinesAheadCounts(&taken, &missed);
      tsupport::MessageCapture capture;
      ASSERT_EQ(profRunCycle(nullptr), 0) << row.name << ", " << threads << " threads";
      seqLinesAheadCounts(&taken, &missed);
      EXPECT_EQ(missed, 0) << row.name << ", " << threads << " threads";
      if (threads == 1) {
        ASSERT_GT(gPieces.size(), 12u) << row.name;
        EXPECT_EQ(taken, 0) << row.name;
        pieces = gPieces;
        kept = gKept;
        messages = capture.values;
        continue;
      }
      // A scallop driver that waited for an output held off its core makes
      // the next lines without going ahead: on a loaded machine fewer of its
      // lines may go ahead, but some do.
      EXPECT_GT(taken, row.infeed == 2 ? 0 : 10) << row.name << ", " << threads << " threads";
      EXPECT_EQ(capture.values, messages) << row.name << ", " << threads << " threads";
      const auto same = [](const std::vector<Vec3d>& a, const std::vector<Vec3d>& b) {
        return a.size() == b.size() &&
               std::memcmp(a.data(), b.data(), sizeof(Vec3d) * a.size()) == 0;
      };
      ASSERT_EQ(gPieces.size(), pieces.size()) << row.name << ", " << threads << " threads";
      for (std::size_t k = 0; k < pieces.size(); ++k) {
        EXPECT_TRUE(same(gPieces[k], pieces[k]) && same(gKept[k], kept[k]))
            << row.name << ", " << threads << " threads, piece " << k;
      }
    }
  }
  msgSetLevel(nullptr, kMsgDefaultLevel);
  omp_set_num_threads(saved);
}

// The next scallop line drops on the driver's thread while the output of
// the line before runs beside it as a task, which tells each piece in a
// message.  An output that changes the contact settings after the first
// line (a thinner override tool) leaves the line dropped ahead on the
// settings before it: the driver drops that line again, and the points and
// messages (trace on, the output's in their place) of 8 threads are those
// of one thread.  An output that fails after the first line fails the run
// with nothing more emitted and no message of the line dropped ahead.
TEST_F(SequentialDriverRoof, ScallopLinesAheadFollowWhatTheOutputDid) {
  ASSERT_TRUE(tsupport::writeFile(dir_.file("slanted.bnd"),
                                  "**BND\nX5 Y5 Z0\nX35 Y9 Z0\nX31 Y35 Z0\nX7 Y30 Z0\n**END\n"));
  setText(jobRecord.boundary, dir_.file("slanted.bnd"));
  jobRecord.zustellArt = 2;
  jobRecord.bearbeitricht = 1;
  jobRecord.lauf = 2;
  jobRecord.vertzustel = 100;
  const struct {
    const char* name;
    int output;
    int result;
  } rows[] = {
      {"the first output sets a thinner override tool", 1, 0},
      {"the second output fails to write", -3, kDriverDiskFull},
      {"the second output fails", -1, kDriverLineFailed},
  };
  const auto same = [](const std::vector<Vec3d>& a, const std::vector<Vec3d>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), sizeof(Vec3d) * a.size()) == 0;
  };
  const int saved = omp_get_max_threads();
  msgSetLevel(nullptr, kMsgDefaultLevel | kMsgTraceFlag);
  gTellPieces = true;
  std::vector<std::vector<Vec3d>> unchanged;
  for (const auto& row : rows) {
    std::vector<std::vector<Vec3d>> pieces;
    std::vector<std::string> messages;
    for (const int threads : {1, 8}) {
      omp_set_num_threads(threads);
      gPieces.clear();
      gKept.clear();
      int taken = 0;
      int missed = 0;
      if (unchanged.empty()) {
        ASSERT_EQ(profRunCycle(nullptr), 0);
        unchanged = gPieces;
        gPieces.clear();
        gKept.clear();
      }
      seqLinesAheadCounts(&taken, &missed);
      gOutputAfterFirst = row.output;
      int result = 0;
      std::vector<std::string> sent;
      {
        tsupport::MessageCapture capture;
        result = profRunCycle(nullptr);
        sent = capture.values;
      }
      gOutputAfterFirst = 0;
      contactSettingsReset();
      seqLinesAheadCounts(&taken, &missed);
      EXPECT_EQ(result, row.result) << row.name << ", " << threads << " threads";
      if (threads == 1) {
        pieces = gPieces;
        messages = sent;
        if (row.output < 0) {
          EXPECT_EQ(pieces.size(), 1u) << row.name;
        } else {
          // The change shows in the lines after the first.
          ASSERT_GT(pieces.size(), 2u) << row.name;
          EXPECT_FALSE(same(pieces[1], unchanged[1])) << row.name;
        }
        continue;
      }
      // The line after the changed settings was made ahead and missed,
      // unless a driver held off its core made it alone.
      if (row.output > 0) {
        EXPECT_LE(missed, 1) << row.name;
      }
      EXPECT_GE(taken, 1) << row.name;
      EXPECT_EQ(sent, messages) << row.name;
      ASSERT_EQ(gPieces.size(), pieces.size()) << row.name;
      for (std::size_t k = 0; k < pieces.size(); ++k) {
        EXPECT_TRUE(same(gPieces[k], pieces[k])) << row.name << ", piece " << k;
      }
    }
  }
  msgSetLevel(nullptr, kMsgDefaultLevel);
  omp_set_num_threads(saved);
}

TEST(SequentialDriver, SurfaceConstantStepoverStepsToTenThousandJobUnits) {
  const struct {
    int infeed;
    double last, d, scale, end;
  } rows[] = {
      {4, 30, 1, 1, 10000},   {4, 30, -1, 1, -10000}, {4, 30, 1, 25, 250000},
      {4, 30, -1, 2, -20000}, {2, 30, 1, 25, 30},     {3, -7, -1, 25, -7},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(seqLastOffset(row.infeed, row.last, row.d, row.scale), row.end)
        << row.infeed << " " << row.scale;
  }
}

}  // namespace
