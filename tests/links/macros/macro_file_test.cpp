#include "links/macros/macro_file.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "links/macros/macro_build.h"
#include "support/message_capture.h"
#include "support/temp_dir.h"

namespace {

constexpr double kDeg = 3.14159265358979323846 / 180.0;

struct MacroDeleter {
  void operator()(MacroRec* m) const { macroFree(m); }
};
using MacroPtr = std::unique_ptr<MacroRec, MacroDeleter>;

// The path ends at kEnd going along +x: forward +x, side +y, up +z.
const Vec3d kEnd{10, 20, 3};
const Vec3d kBehind{9, 20, 3};

struct FileForm {
  const char* name;
  std::string text;
  int faultLine;             // first damaged line (0: the file is whole)
  std::vector<Vec3d> moves;  // points after the path end, relative to it
};

const std::string kLongComment = "#" + std::string(kMacroFileLineMax - 1, '-');

const FileForm kForms[] = {
    {"OnlyCommentsAndBlankLines", "# approach\n\n   \n# end\n", 0, {}},
    {"Line", "LINE(5)\n", 0, {{5, 0, 0}}},
    {"BlanksInTheNameAreDropped", "L INE(5)\n", 0, {{5, 0, 0}}},
    {"SecondValueOfALineIgnored", "LINE(5,7)\n", 0, {{5, 0, 0}}},
    {"CommentAfterACommand", "LINE(2) # two\n", 0, {{2, 0, 0}}},
    {"CarriageReturns", "LINE(1)\r\nLINE(1)\r\n", 0, {{1, 0, 0}, {2, 0, 0}}},
    {"MissingValuesAreZero", "LINE()\n", 0, {{0, 0, 0}}},
    {"TurnAboutUpThenLine", "ROTZ(90)\nLINE(1)\n", 0, {{0, 1, 0}}},
    {"TurnAboutSideUpward", "ROTY(-90)\nLINE(2)\n", 0, {{0, 0, 2}}},
    {"TurnAboutForwardThenUp", "ROTX(90)\nROTZ(90)\nLINE(1)\n", 0, {{0, 0, 1}}},
    {"NoMoveCommands", "CC(1)\nPP(2,3)\n", 0, {}},
    // A line longer than a piece goes on as a line of its own.
    {"LongLineSplit", kLongComment + "LINE(3)\n", 0, {{3, 0, 0}}},
    {"LowerCaseName", "line(5)\n", 1, {}},
    {"UnknownName", "LINE(1)\nJUMP(2)\n", 2, {}},
    {"NoParenthesis", "LINE(1)\n\nLINE 5\n", 3, {}},
    {"ValueBeyondTheDoubles", "LINE(1e999)\n", 1, {}},
    {"ValueNotANumber", "LINE(nan)\n", 1, {}},
    // Numbers: sign, digits, point, exponent; the reading stops at the
    // first character that does not fit.
    {"NumberForms",
     "LINE(+1.5e1)\nLINE(-.5)\nLINE(2.)\nLINE(1e)\nLINE( 3 mm)\n",
     0,
     {{15, 0, 0}, {14.5, 0, 0}, {16.5, 0, 0}, {17.5, 0, 0}, {20.5, 0, 0}}},
    {"ValueInfinite", "LINE(inf)\n", 1, {}},
    {"ValueWord", "LINE(1)\nROTZ(right)\n", 2, {}},
    {"ValueHexadecimal", "LINE(0x10)\n", 1, {}},
    {"ValueSignOnly", "LINE(-)\n", 1, {}},
    // A NUL byte ends no line: what follows it would be lost unseen.
    {"NulByteInALine", std::string("LINE(1)\nLINE(3)\0garbage\n", 24), 2, {}},
    {"NulByteInAComment", std::string("LINE(3) #\0\n", 11), 1, {}},
};

class MacroFileForms : public ::testing::TestWithParam<FileForm> {};

TEST_P(MacroFileForms, AreReadOrRefusedWithTheirLine) {
  const FileForm& form = GetParam();
  tsupport::TempDir dir;
  const std::string path = dir.file("in.mac");
  ASSERT_TRUE(tsupport::writeFile(path, form.text));
  MacroFileFault fault;
  EXPECT_EQ(macroFileCheck(path.c_str(), &fault), form.faultLine == 0);
  EXPECT_EQ(fault.line, form.faultLine);

  MacroParams params = linkParamsDefaults().macro;
  params.stepAngle = 5 * kDeg;
  tsupport::MessageCapture capture;
  MacroPtr m(macroReadFile(kMacroRetract, kEnd, kBehind, &params, path.c_str()));
  if (form.faultLine != 0) {
    EXPECT_FALSE(m);
    EXPECT_EQ(capture.values, std::vector<std::string>{"9999," + path});
    return;
  }
  ASSERT_TRUE(m);
  EXPECT_EQ(m->kind, 100);
  EXPECT_EQ(m->type, kMacroRetract);
  ASSERT_EQ(m->count, static_cast<int>(form.moves.size()) + 1);
  EXPECT_EQ(m->points[0].x, kEnd.x);
  // The end direction is forward, which the trim layer measures along.
  EXPECT_EQ(m->endDir.x, 1.0);
  EXPECT_EQ(m->endDir.y, 0.0);
  EXPECT_EQ(m->endDir.z, 0.0);
  EXPECT_NEAR(macroForwardExtent(m.get()), form.moves.empty() ? 0 : form.moves.back().x, 1e-12);
  for (std::size_t k = 0; k < form.moves.size(); ++k) {
    const Vec3d& p = m->points[k + 1];
    EXPECT_NEAR(p.x - kEnd.x, form.moves[k].x, 1e-12) << k;
    EXPECT_NEAR(p.y - kEnd.y, form.moves[k].y, 1e-12) << k;
    EXPECT_NEAR(p.z - kEnd.z, form.moves[k].z, 1e-12) << k;
  }
  EXPECT_TRUE(capture.values.empty());
}

INSTANTIATE_TEST_SUITE_P(Forms, MacroFileForms, ::testing::ValuesIn(kForms),
                         [](const auto& info) { return std::string(info.param.name); });

// An arc of radius 10 over 92 degrees at a step of 5 degrees: 19 chords of
// equal length turning toward side, rising evenly, and the frame turned so
// that a following line goes on along the tangent; the negative angle
// mirrors it to the other side.
TEST(MacroFile, ArcInChordsThenTangentLine) {
  tsupport::TempDir dir;
  for (const double sign : {1.0, -1.0}) {
    const std::string path = dir.file("arc.mac");
    ASSERT_TRUE(
        tsupport::writeFile(path, "ARC(10," + std::to_string(sign * 92) + ",1.9)\nLINE(1)\n"));
    MacroParams params = linkParamsDefaults().macro;
    params.stepAngle = 5 * kDeg;
    MacroPtr m(macroReadFile(kMacroApproach, kEnd, kBehind, &params, path.c_str()));
    ASSERT_TRUE(m);
    ASSERT_EQ(m->count, 1 + 19 + 1);
    const double chord = 2 * 10 * std::sin(92.0 / 38 * kDeg);
    for (int k = 1; k <= 19; ++k) {
      const Vec3d& a = m->points[k - 1];
      const Vec3d& b = m->points[k];
      EXPECT_NEAR(std::hypot(b.x - a.x, b.y - a.y), chord, 1e-9) << k;
      EXPECT_NEAR(b.z - a.z, 0.1, 1e-12) << k;
    }
    // Each chord is turned by a step before it is drawn, so the chords
    // follow the arc turned by half a step: the end lies 2 r sin(A / 2)
    // away, at A / 2 plus half a step from forward.
    const Vec3d& end = m->points[19];
    const double at = (46 + 46.0 / 19) * kDeg;
    EXPECT_NEAR(end.x - kEnd.x, 20 * std::sin(46 * kDeg) * std::cos(at), 1e-9);
    EXPECT_NEAR(end.y - kEnd.y, sign * 20 * std::sin(46 * kDeg) * std::sin(at), 1e-9);
    EXPECT_NEAR(end.z - kEnd.z, 1.9, 1e-12);
    const Vec3d& after = m->points[20];
    EXPECT_NEAR(after.x - end.x, std::cos(92 * kDeg), 1e-9);
    EXPECT_NEAR(after.y - end.y, sign * std::sin(92 * kDeg), 1e-9);
  }
}

// An arc without a step angle cannot be cut into chords: the file fails
// with its message instead of dividing by zero.
TEST(MacroFile, ArcWithoutStepAngleFailsTheFile) {
  tsupport::TempDir dir;
  const std::string path = dir.file("arc.mac");
  ASSERT_TRUE(tsupport::writeFile(path, "ARC(10,92,0)\n"));
  MacroParams params = linkParamsDefaults().macro;
  params.stepAngle = 0;
  tsupport::MessageCapture capture;
  EXPECT_EQ(macroReadFile(kMacroApproach, kEnd, kBehind, &params, path.c_str()), nullptr);
  EXPECT_EQ(capture.values, std::vector<std::string>{"9999," + path});
}

// Files that cannot be read: no macro and no message while a run builds
// one (the job was refused for them before); the check gives the reason.
TEST(MacroFile, UnreadableFilesGiveNoMacro) {
  tsupport::TempDir dir;
  MacroParams params = linkParamsDefaults().macro;
  for (const std::string& path : {dir.file("missing.mac"), std::string("/dev/zero"), dir.path()}) {
    MacroFileFault fault;
    EXPECT_FALSE(macroFileCheck(path.c_str(), &fault)) << path;
    EXPECT_EQ(fault.line, 0) << path;
    EXPECT_FALSE(fault.text.empty()) << path;
    tsupport::MessageCapture capture;
    EXPECT_EQ(macroReadFile(kMacroApproach, kEnd, kBehind, &params, path.c_str()), nullptr);
  }
  // A path end without a direction, or one that is vertical, has no frame.
  const std::string path = dir.file("in.mac");
  ASSERT_TRUE(tsupport::writeFile(path, "LINE(1)\n"));
  EXPECT_EQ(macroReadFile(kMacroApproach, kEnd, kEnd, &params, path.c_str()), nullptr);
  EXPECT_EQ(macroReadFile(kMacroApproach, kEnd, Vec3d{10, 20, 0}, &params, path.c_str()), nullptr);
}

// A file is read once per run, but a file written anew is read anew; the
// reset drops what was read.
TEST(MacroFile, FileReadOncePerRunAndAgainWhenChanged) {
  tsupport::TempDir dir;
  const std::string path = dir.file("in.mac");
  MacroParams params = linkParamsDefaults().macro;
  params.stepAngle = 5 * kDeg;
  macroFileCacheReset();
  for (const int n : {1, 2, 3}) {
    std::string text;
    for (int k = 0; k < n; ++k) text += "LINE(1)\n";
    ASSERT_TRUE(tsupport::writeFile(path, text));
    for (int again = 0; again < 2; ++again) {
      MacroPtr m(macroReadFile(kMacroApproach, kEnd, kBehind, &params, path.c_str()));
      ASSERT_TRUE(m);
      EXPECT_EQ(m->count, n + 1);
    }
  }
  // Damaged now: refused, the earlier reading not used.
  ASSERT_TRUE(tsupport::writeFile(path, "LINE(1)\nLIN(2)\n"));
  tsupport::MessageCapture capture;
  EXPECT_EQ(macroReadFile(kMacroApproach, kEnd, kBehind, &params, path.c_str()), nullptr);
  MacroFileFault fault;
  EXPECT_FALSE(macroFileCheck(path.c_str(), &fault));
  EXPECT_EQ(fault.line, 2);
  macroFileCacheReset();
}

// The size of a file's macros: points and length of lines and arcs, and
// arcs the step angle cannot cut; a file beyond the command limit is
// refused at its first command too many.
TEST(MacroFile, SizeOfTheMacrosAndTheCommandLimit) {
  tsupport::TempDir dir;
  const std::string path = dir.file("in.mac");
  ASSERT_TRUE(tsupport::writeFile(path, "LINE(-2)\nROTZ(90)\nARC(10,92,3)\nCC(1)\n"));
  MacroFileSize size;
  ASSERT_TRUE(macroFileSize(path.c_str(), 5 * kDeg, &size));
  EXPECT_EQ(size.points, 1 + 1 + 19);
  EXPECT_NEAR(size.length, 2 + 10 * 92 * kDeg + 3, 1e-9);
  EXPECT_FALSE(size.arcFault);
  for (const double step : {0.0, 1e-9}) {
    ASSERT_TRUE(macroFileSize(path.c_str(), step, &size));
    EXPECT_TRUE(size.arcFault) << step;
  }
  std::string many(static_cast<std::size_t>(kMacroFileCommandsMax) * 5, ' ');
  for (std::size_t k = 0; k < many.size(); k += 5) many.replace(k, 5, "PP()\n");
  ASSERT_TRUE(tsupport::writeFile(path, many));
  EXPECT_TRUE(macroFileSize(path.c_str(), 5 * kDeg, &size));
  ASSERT_TRUE(tsupport::writeFile(path, many + "PP()\n"));
  MacroFileFault fault;
  EXPECT_FALSE(macroFileCheck(path.c_str(), &fault));
  EXPECT_EQ(fault.line, kMacroFileCommandsMax + 1);
  macroFileCacheReset();
}

// The macro builder takes kind 100 from the type's file.
TEST(MacroFile, BuilderReadsTheFileOfTheType) {
  tsupport::TempDir dir;
  ASSERT_TRUE(tsupport::writeFile(dir.file("s.mac"), "LINE(1)\n"));
  ASSERT_TRUE(tsupport::writeFile(dir.file("e.mac"), "LINE(2)\nLINE(2)\n"));
  linkParamsReset();
  macroSetApproachFileName(dir.file("s.mac").c_str());
  macroSetRetractFileName(dir.file("e.mac").c_str());
  MacroParams params = linkParamsDefaults().macro;
  params.approachKind = 100;
  params.retractKind = 100;
  params.approachRadius = 0;  // a file needs no radius
  MacroPtr s(macroBuild(kMacroApproach, kEnd, kBehind, &params, 1, nullptr, 0, nullptr));
  MacroPtr e(macroBuild(kMacroRetract, kEnd, kBehind, &params, 1, nullptr, 0, nullptr));
  ASSERT_TRUE(s);
  ASSERT_TRUE(e);
  EXPECT_EQ(s->count, 2);
  EXPECT_EQ(e->count, 3);
  EXPECT_EQ(e->points[2].x, kEnd.x + 4);
  linkParamsReset();
}

}  // namespace
