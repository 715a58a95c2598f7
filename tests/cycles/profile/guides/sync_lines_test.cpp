#include "cycles/profile/guides/sync_lines.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "support/message_capture.h"
#include "support/temp_dir.h"

namespace {

using CurvePtr = CurveRecPtr;

// A kind 'p' curve through the points, owning them; held by an 'r' curve so
// that its sync parameters go with it.
CurveRec* polyline(const std::vector<Vec2d>& pts) {
  CurveRec* c = curveNewOwned(static_cast<int>(pts.size()), kCurveKindPolyline, false);
  for (std::size_t i = 0; i < pts.size(); ++i) c->points[i] = pts[i];
  curveUpdateLengths(c);
  return c;
}

struct Pair {
  CurvePtr holder;
  CurveRec* first;
  CurveRec* second;
};

Pair pairOf(const std::vector<Vec2d>& a, const std::vector<Vec2d>& b) {
  CurvePtr holder(curveNewOwned(2, kCurveKindSync, false));
  auto* e = static_cast<SyncCurveExt*>(std::calloc(1, sizeof(SyncCurveExt)));
  e->first = polyline(a);
  e->second = polyline(b);
  holder->ext = e;
  return Pair{std::move(holder), e->first, e->second};
}

std::vector<double> paramsOf(const CurveRec* c) {
  const CountedArray* a = syncParamsOf(c);
  const auto* v = static_cast<const double*>(a->data);
  return std::vector<double>(v, v + a->count);
}

// ---- Reading --------------------------------------------------------------------

struct ReadRow {
  const char* name;
  std::string text;  // empty: no file
  int maxCount;
  int lines;
  bool restricted;                // message 691
  std::vector<double> firstLine;  // x1 y1 z1 x2 y2 z2 of the first line
};

class SyncRead : public ::testing::TestWithParam<ReadRow> {};

TEST_P(SyncRead, ReadsBothForms) {
  const ReadRow& row = GetParam();
  tsupport::TempDir dir;
  std::string name;
  if (!row.text.empty()) {
    name = dir.file("s.syn");
    ASSERT_TRUE(tsupport::writeFile(name, row.text));
  }
  std::vector<SyncLine> lines(static_cast<std::size_t>(row.maxCount));
  tsupport::MessageCapture messages;
  EXPECT_EQ(syncReadFile(name.empty() ? nullptr : name.c_str(), lines.data(), row.maxCount),
            row.lines);
  const std::string warning = "691," + std::to_string(row.maxCount);
  EXPECT_EQ(!messages.values.empty() && messages.values.back() == warning, row.restricted);
  if (!row.firstLine.empty()) {
    const SyncLine& l = lines[0];
    const std::vector<double> got{l.first.x,  l.first.y,  l.first.z,
                                  l.second.x, l.second.y, l.second.z};
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_DOUBLE_EQ(got[i], row.firstLine[i]) << i;
  }
}

std::string pointLines(int n) {
  std::string text = "*SYNC\n";
  for (int i = 0; i < n; ++i)
    text += "x" + std::to_string(i) + " y0 z0 X" + std::to_string(i) + " Y10 Z0\n";
  return text;
}

INSTANTIATE_TEST_SUITE_P(
    Files, SyncRead,
    ::testing::Values(
        ReadRow{"no_name", "", 10, 0, false, {}},
        ReadRow{"point_form",
                "*SYN\nx1 y2 z3 X4 Y5 Z6\n* comment\n\nx7 y8 z9 X10 Y11 Z12\n",
                10,
                2,
                false,
                {1, 2, 3, 4, 5, 6}},
        // Before the first line a missing coordinate reads as 0.
        ReadRow{"point_form_missing_letters", "*SYN\nx1 X4 Y5\n", 10, 1, false, {1, 0, 0, 4, 5, 0}},
        ReadRow{"point_form_at_the_limit", pointLines(500), 500, 500, true, {0, 0, 0, 0, 10, 0}},
        ReadRow{"point_form_below_the_limit", pointLines(499), 500, 499, false, {}},
        ReadRow{"boundary_form",
                "**BND 1\nX0 Y0 Z0\nX1 Y1 Z0\nX2 Y9 Z1\n**END\n",
                10,
                1,
                false,
                {0, 0, 0, 2, 9, 1}},
        // A block without a point gives no line.
        ReadRow{"boundary_form_empty_block",
                "**BND 1\n**END\n**BND 2\nX0 Y1 Z0\nX0 Y9 Z0\n**END\n",
                10,
                1,
                false,
                {0, 1, 0, 0, 9, 0}},
        ReadRow{"boundary_form_open_last_block",
                "**BND 1\nX0 Y0 Z0\nX0 Y9 Z0\n**END\n**BND 2\nX5 Y0 Z0\nX5 Y9 Z0\n",
                10,
                1,
                false,
                {}},
        // A file that is not a sync file is refused (-2), never read as
        // one without lines.
        ReadRow{"point_form_nan", "*SYN\nx1 y2 znan X4 Y5 Z6\n", 10, -2, false, {}},
        ReadRow{"point_form_cut_short", "*SYN\nx1 y2 z3 X4 Y", 10, -2, false, {}},
        ReadRow{"point_form_without_a_coordinate", "*SYN\nsync lines\n", 10, -2, false, {}},
        ReadRow{"point_form_nul_byte", std::string("*SYN\nx1\0 y2\n", 12), 10, -2, false, {}},
        ReadRow{"boundary_form_control_bytes", "\x01\x7f\x02X1\n", 10, -2, false, {}},
        ReadRow{"boundary_form_beyond_a_kilometre", "**BND 1\nX2e6 Y0\n**END\n", 10, -2, false, {}},
        ReadRow{"boundary_form_over_the_limit",
                "**BND 1\nX0 Y0\nX0 Y9\n**END\n**BND 2\nX5 Y0\nX5 Y9\n**END\n",
                1,
                1,
                true,
                {}}),
    [](const auto& info) { return std::string(info.param.name); });

// A damaged file names its first damaged line, which the job's message
// shows with the file (control bytes as "?").
TEST(SyncRead, DamagedFileNamesItsLine) {
  tsupport::TempDir dir;
  struct Row {
    std::string text;
    long line;
    std::string shown;
  } rows[] = {{"*SYN\nx1 y2 z3 X4 Y5 Z6\n\nx1 y2 znan\n", 4, "x1 y2 znan"},
              {"**BND 1\nX0 Y0\r\nX\x03 Y9\r\n**END\n", 3, "X? Y9"}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.text);
    ASSERT_TRUE(tsupport::writeFile(dir.file("s.syn"), r.text));
    std::vector<SyncLine> lines(10);
    SyncFileFault fault;
    EXPECT_EQ(syncReadFile(dir.file("s.syn").c_str(), lines.data(), 10, &fault), -2);
    EXPECT_EQ(fault.line, r.line);
    EXPECT_EQ(fault.text, r.shown);
  }
}

// A missing file, a directory or a pipe (which would block the run) is no
// sync file.
TEST(SyncRead, FileThatCannotBeReadGivesMinusOne) {
  tsupport::TempDir dir;
  ASSERT_EQ(mkfifo(dir.file("pipe.syn").c_str(), 0600), 0);
  SyncLine line{};
  for (const char* name : {"missing.syn", ".", "pipe.syn"}) {
    EXPECT_EQ(syncReadFile(dir.file(name).c_str(), &line, 1), -1) << name;
  }
}

// ---- Attaching and mapping ------------------------------------------------------

TEST(SyncParams, CurvesOf100And50MapHalfwayAt50) {
  Pair p = pairOf({{0, 0}, {100, 0}}, {{0, 10}, {50, 10}});
  ASSERT_EQ(syncAttach(p.first, p.second, nullptr, 0), 1);
  EXPECT_EQ(paramsOf(p.first), (std::vector<double>{0, 100}));
  EXPECT_EQ(paramsOf(p.second), (std::vector<double>{0, 50}));
  EXPECT_DOUBLE_EQ(syncLength(syncParamsOf(p.first), syncParamsOf(p.second)), 100.0);
  EXPECT_DOUBLE_EQ(curveSyncLength(p.holder.get()), 100.0);
  double ta = 0, tb = 0;
  ASSERT_EQ(syncEvalParams(syncParamsOf(p.first), syncParamsOf(p.second), 50, &ta, &tb), 1);
  EXPECT_DOUBLE_EQ(ta, 50.0);
  EXPECT_DOUBLE_EQ(tb, 25.0);
  EXPECT_EQ(syncEvalParams(syncParamsOf(p.first), syncParamsOf(p.second), 100.1, &ta, &tb), -1);
  EXPECT_EQ(syncEvalParams(syncParamsOf(p.first), syncParamsOf(p.second), -0.1, &ta, &tb), -1);
}

TEST(SyncParams, LinesBecomeOrderedPairsBetweenTheEnds) {
  Pair p = pairOf({{0, 0}, {100, 0}}, {{0, 10}, {100, 10}});
  std::vector<SyncLine> lines{
      {{20, 0, 0}, {40, 10, 0}},  // fits
      {{70, 10, 0}, {60, 0, 0}},  // given from the second curve: swapped
      {{50, 0, 0}, {30, 10, 0}},  // crosses the first line: dropped silently
      {{80, 5, 0}, {90, 10, 0}},  // 5 away from the first curve: does not fit
  };
  tsupport::MessageCapture messages;
  ASSERT_EQ(syncAttach(p.first, p.second, lines.data(), static_cast<int>(lines.size())), 1);
  EXPECT_EQ(paramsOf(p.first), (std::vector<double>{0, 20, 60, 100}));
  EXPECT_EQ(paramsOf(p.second), (std::vector<double>{0, 40, 70, 100}));
  EXPECT_EQ(messages.values, (std::vector<std::string>{"690,4"}));
  EXPECT_DOUBLE_EQ(lines[1].first.x, 60.0);
  EXPECT_DOUBLE_EQ(lines[1].second.x, 70.0);
  // Each interval counts the longer of its two gaps: 40 + 40 + 40.
  EXPECT_DOUBLE_EQ(syncLength(syncParamsOf(p.first), syncParamsOf(p.second)), 120.0);
  Vec2d a{}, b{};
  ASSERT_EQ(syncEvalPoints(p.first, p.second, 40, &a, &b), 1);
  EXPECT_NEAR(a.x, 20, 1e-12);
  EXPECT_NEAR(b.x, 40, 1e-12);
}

// The largest gap samples the sync parameter every 2 units and at its end.
TEST(SyncParams, LargestGapIsFoundAtTheSamples) {
  Pair p = pairOf({{0, 0}, {10, 0}, {21, 0}}, {{0, 3}, {10, 3}, {21, 8}});
  EXPECT_DOUBLE_EQ(syncMaxGap(p.first, p.second), 0.0);  // no sync parameters yet
  ASSERT_EQ(syncAttach(p.first, p.second, nullptr, 0), 1);
  EXPECT_NEAR(syncMaxGap(p.first, p.second), 8.0, 1e-9);
  int samples = 0;
  double last = -1;
  syncForEachSample(21.2, [&](double s) {
    ++samples;
    last = s;
    return true;
  });
  EXPECT_EQ(samples, 12);  // 0, 2, ..., 20 and the end
  EXPECT_DOUBLE_EQ(last, 21.2);
}

}  // namespace
