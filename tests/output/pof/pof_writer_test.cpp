// Line forms of the POF writers, literal blocks, user parameters, the alias
// gate, time stamps, run ids and the layer scan.  Records are handed to the
// writers directly or through the emitters; the POF stream is a file in a
// temporary directory.

#include "output/pof/pof_writer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <functional>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "formats/settings/cfg_lines.h"
#include "formats/settings/param_list.h"
#include "output/output_channels.h"
#include "output/output_emitters.h"
#include "output/output_record.h"
#include "support/temp_dir.h"

namespace {

using tsupport::splitLines;

class PofWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Levels are reset before the pins are set, so each test starts from the state that TearDown
    // also leaves behind.
    pofResetLevels();
    // The time stamp and run id are pinned so that written lines can be compared as exact strings;
    // RunUuidIsRandomVersion4 and TimeStampIsLocalDateTimeWeekdayAndMonth clear these pins to see
    // the real values.
    PofTestPins pins{"12/10/26 13:04:33 Thu Dec", "0a1b2c3d-0000-4000-8000-00000000abcd", true, 0};
    pofSetTestPins(&pins);
    ctx_.title = "Test Cycle";
    ctx_.cycleNumber = 77;
    ctx_.firstRecord = 0;
    // Without these channels the emitters used below, such as outSendArg, outSendComment and
    // outPartBegin, would have no POF writer to reach.
    registerChannels();
  }

  void TearDown() override {
    // Frees everything a test may have added to the descriptor: the channel table, the parameter
    // list and the cfg lines.
    outFreeChannels(&ctx_);
    paramListFree(ctx_.params);
    cfgLinesFree(ctx_.cfgLines);
    pofResetLevels();
    // Clears the pins taken in SetUp, so no later test sees this fixture's pinned stamp or id.
    pofSetTestPins(nullptr);
  }

  // Each channel number becomes the prefix of the lines its writer emits, for example "10: " for
  // arguments, "12: " for markers and "31: " for geometry; the expected strings in the tests below
  // depend on this mapping.
  void registerChannels() {
    outRegisterChannel(&ctx_, 0, pofWriteStatus, nullptr, 1);
    outRegisterChannel(&ctx_, 1, pofWriteSettingLine, nullptr, 1);
    outRegisterChannel(&ctx_, 2, pofWriteComment, nullptr, 1);
    outRegisterChannel(&ctx_, 10, pofWriteArg, nullptr, 1);
    outRegisterChannel(&ctx_, 11, pofWriteVariable, nullptr, 1);
    outRegisterChannel(&ctx_, 12, pofWriteMarker, nullptr, 1);
    outRegisterChannel(&ctx_, 30, pofWriteDrillPoint, nullptr, 1);
    outRegisterChannel(&ctx_, 31, pofWriteContourCh31, nullptr, 1);
    outRegisterChannel(&ctx_, 32, pofWriteNcBlock, nullptr, 1);
  }

  void setParam(const char* name, const char* value) {
    // paramListSet returns the list head, so the head is stored back each time; the Parameters row
    // of the literal-block test shows that the newest entry is the one found first.
    ctx_.params = paramListSet(ctx_.params, name, value, kParamOriginSettings);
  }
  void addCfg(const char* keyword, const char* value) {
    // cfgLinesAppend also returns the head, but keeps insertion order: the first of two equal
    // keywords is the one found first.
    ctx_.cfgLines = cfgLinesAppend(ctx_.cfgLines, keyword, value, kCfgOriginSettingsFile);
  }
  // Replaces the settings: entries whose key begins with "*" become cfg
  // lines, the others parameters, in the given order.
  void useSettings(bool cfgMode, const std::vector<std::pair<const char*, const char*>>& entries) {
    // Both lists are emptied and set to null before the refill, so a case never sees entries left
    // over from the case before it.
    paramListFree(ctx_.params);
    ctx_.params = nullptr;
    cfgLinesFree(ctx_.cfgLines);
    ctx_.cfgLines = nullptr;
    // The mode decides which source the writers consult; the alias and literal tests show that in
    // cfg mode plain parameters are ignored.
    ctx_.cfgMode = cfgMode ? 1 : 0;
    for (const auto& [k, v] : entries) {
      // For example "*LITERAL_1" becomes a cfg line and "literal_1" a parameter.
      if (k[0] == '*') {
        addCfg(k, v);
      } else {
        setParam(k, v);
      }
    }
  }

  // Everything fn writes on the POF stream.
  std::string capture(const std::function<void()>& fn) {
    const std::string path = dir_.file("capture.pof");
    // "w+" truncates the file, so each capture starts empty even though every call reuses the same
    // path.
    std::FILE* f = std::fopen(path.c_str(), "w+");
    EXPECT_NE(f, nullptr);
    // pofSetStream reports 1 when it accepts the stream; the writers then print to f instead of
    // stdout.
    EXPECT_EQ(pofSetStream(f), 1);
    fn();
    // The file is flushed before anything is read, because readFile opens the path again on its
    // own.
    std::fflush(f);
    // stdout is restored before f is closed, so the writers are never left holding a closed
    // stream.
    pofSetStream(stdout);
    std::fclose(f);
    return tsupport::readFile(path);
  }

  // The lines fn writes, without the argument lines of the first-position
  // bracket (tested on their own).
  std::vector<std::string> linesWithoutBracket(const std::function<void()>& fn) {
    std::vector<std::string> out;
    for (const std::string& l : splitLines(capture(fn))) {
      // rfind with position 0 tests for a prefix: every line that starts with "10: " is dropped,
      // whichever writer produced it.
      if (l.rfind("10: ", 0) != 0) out.push_back(l);
    }
    return out;
  }

  // The temporary directory holds the capture file for the whole test.
  tsupport::TempDir dir_;
  // Value-initialised, so its lists and pointers start as null and its counters as zero until
  // SetUp and the tests fill them.
  CycleDescriptor ctx_{};
};

// --- record builders -------------------------------------------------------

struct F64 {
  // The byte offset in the record at which outRecSetF64 stores v; which field an offset names
  // depends on the record code, as the cases below show.
  std::size_t offset;
  double v;
};
struct I32 {
  // The same as F64 but for a 32-bit integer; the move cases use these as per-axis flags.
  std::size_t offset;
  int32_t v;
};

// Clears r to the given code, then writes the integers, then the reals, then the name and value
// texts, each text only when it is given; a later entry with the same offset overwrites an earlier
// one.
OutputRecord makeRecord(int code, std::vector<I32> ints, std::vector<F64> reals,
                        const char* name = nullptr, const char* value = nullptr) {
  OutputRecord r;
  outRecClear(&r, code);
  for (const I32& i : ints) outRecSetI32(&r, i.offset, i.v);
  for (const F64& f : reals) outRecSetF64(&r, f.offset, f.v);
  if (name != nullptr) outRecSetText(&r, kRecName, name);
  if (value != nullptr) outRecSetText(&r, kRecValue, value);
  return r;
}

struct LineCase {
  const char* name;
  unsigned channel;
  OutputRecord record;
  // The empty string also stands for a writer that accepts the record but writes nothing.
  const char* expected;  // "" when nothing is written
};

// Geometry channel lines.  The move counter starts at 41 for every row.
std::vector<LineCase> geometryCases() {
  // For the plain move codes, offsets 40, 48 and 56 hold x, y and z; each code chooses which of
  // the three it prints.
  const std::vector<F64> xyz = {{40, 1.5}, {48, -2}, {56, 3}};
  // In the flagged codes, the flags at 8, 12 and 16 pick x, y and z, whose values sit at 24, 32
  // and 40; u, v and w have flags at 48, 52 and 56 and values at 64, 72 and 80, and are printed
  // with eight decimals. The UV codes read u and v from 64 and 72 without flags and print them in
  // the shortest form.
  return {
      {"ContourBeginNamed", 31, makeRecord(3001, {}, {}, "P1", "u[path]"),
       "31: oContour[P1]( u[path] )   {"},
      {"ContourBeginBare", 31, makeRecord(3001, {}, {}), "31: oContour( )   {"},
      {"ContourEnd", 31, makeRecord(3002, {}, {}), "31: }"},
      {"RapidXY", 31, makeRecord(3101, {}, xyz), "31: oM[42]( x[/1.5] y[/-2] )"},
      {"RapidZ", 31, makeRecord(3102, {}, xyz), "31: oM[42]( z[/3] )"},
      {"RapidXYZ", 31, makeRecord(3103, {}, xyz), "31: oM[42]( x[/1.5] y[/-2] z[/3] )"},
      {"RapidX", 31, makeRecord(3105, {}, xyz), "31: oM[42]( x[/1.5] )"},
      {"RapidY", 31, makeRecord(3106, {}, xyz), "31: oM[42]( y[/-2] )"},
      {"RapidFlaggedXZ", 31,
       makeRecord(3107, {{8, 1}, {12, 0}, {16, 1}}, {{24, 1}, {32, 2}, {40, 3}}),
       "31: oM[42]( x[/1] z[/3] )"},
      {"RapidFiveAxis", 31,
       makeRecord(3109, {{12, 1}, {48, 1}, {56, 1}}, {{32, 2}, {64, 0.5}, {80, -0.25}}),
       "31: oM[42]( y[/2] u[/0.50000000] w[/-0.25000000] )"},
      {"RapidUV", 31, makeRecord(3108, {}, {{40, 1}, {48, 2}, {64, 0.5}, {72, 0.25}}),
       "31: oM[42]( x[/1] y[/2] u[/0.5] v[/0.25] )"},
      {"LineXY", 31, makeRecord(3111, {}, xyz), "31: oL[42]( x[/1.5] y[/-2] )"},
      {"LineZ", 31, makeRecord(3112, {}, xyz), "31: oL[42]( z[/3] )"},
      {"LineXYZ", 31, makeRecord(3113, {}, xyz), "31: oL[42]( x[/1.5] y[/-2] z[/3] )"},
      {"LineFlaggedY", 31, makeRecord(3114, {{12, 1}}, {{32, 2}}), "31: oL[42]( y[/2] )"},
      {"LineX", 31, makeRecord(3115, {}, xyz), "31: oL[42]( x[/1.5] )"},
      {"LineY", 31, makeRecord(3116, {}, xyz), "31: oL[42]( y[/-2] )"},
      {"LineUV", 31, makeRecord(3117, {}, {{40, 1}, {48, 2}, {64, 0.5}, {72, 0.25}}),
       "31: oL[42]( x[/1] y[/2] u[/0.5] v[/0.25] )"},
      {"LineFiveAxisAll", 31,
       makeRecord(3118, {{8, 1}, {12, 1}, {16, 1}, {48, 1}, {52, 1}, {56, 1}},
                  {{24, 1}, {32, 2}, {40, 3}, {64, 0.123456789}, {72, 0}, {80, 1}}),
       "31: oL[42]( x[/1] y[/2] z[/3] u[/0.12345679] v[/0.00000000] w[/1.00000000] )"},
      {"ArcClockwise", 31, makeRecord(3121, {{8, 1}}, {{40, 1}, {48, 2}, {64, 0}, {72, 0.5}}),
       "31: oA[42]( o[-] x[/1/0] y[/2/0.5] )"},
      {"ArcOtherDirection", 31, makeRecord(3121, {{8, 2}}, {{40, 1}, {48, 2}, {64, 0}, {72, 0.5}}),
       "31: oA[42]( o[+] x[/1/0] y[/2/0.5] )"},
      {"Arc3D", 31,
       makeRecord(3122, {{8, 0}}, {{40, 1}, {48, 2}, {56, 3}, {64, 4}, {72, 5}, {80, 6}}),
       "31: oA[42]( o[+] x[/1/4] y[/2/5] z[/3/6] )"},
      {"Variable", 31, makeRecord(3131, {}, {}, "depth", "5"), "31: vdepth(5)"},
      {"PositionZ", 31, makeRecord(3141, {}, {{56, 7.25}}), "31: oPos( z[/7.25] )"},
      {"RawText", 31, makeRecord(3199, {}, {}, "note"), "31: ; note"},
      {"OtherChannel", 35, makeRecord(3102, {}, xyz), "35: oM[42]( z[/3] )"},
      {"DrillPointIgnored", 31, makeRecord(3104, {}, xyz), ""},
  };
}

TEST_F(PofWriterTest, GeometryLineForms) {
  // Each row resets the levels and sets the counter to 41, so a numbered move prints [42]: the
  // counter is raised before it is written.
  for (LineCase& c : geometryCases()) {
    SCOPED_TRACE(c.name);
    pofResetLevels();
    pofSetMoveCounter(41);
    // The channel is passed to the writer, not taken from the record: the OtherChannel row uses
    // the same code and gets the prefix "35: ".
    auto lines = linesWithoutBracket([&] { pofWriteContour(&ctx_, c.channel, &c.record); });
    if (*c.expected == '\0') {
      EXPECT_TRUE(lines.empty());
    } else {
      ASSERT_EQ(lines.size(), 1u);
      EXPECT_EQ(lines[0], c.expected);
    }
  }
}

// Each part of the line is at its widest: 4294967295 is the largest unsigned 32-bit channel
// number, and the counter starts at the most negative long.
TEST_F(PofWriterTest, WidestMoveHeadStandsWholeBeforeItsBody) {
  // The largest channel number and the longest move number a line can carry.
  OutputRecord record = makeRecord(3113, {}, {{40, -123456.125}, {48, 0.5}, {56, -0.000001}});
  pofResetLevels();
  // From -9223372036854775808 the counter is raised once before it is printed, giving
  // -9223372036854775807, the longest number of a move.
  pofSetMoveCounter(std::numeric_limits<long>::min());
  auto lines = linesWithoutBracket([&] { pofWriteContour(&ctx_, 4294967295u, &record); });
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0],
            "4294967295: oL[-9223372036854775807]( x[/-123456.125] y[/0.5] z[/-0.000001] )");
}

TEST_F(PofWriterTest, WidestMoveBodiesAreWrittenWhole) {
  // Every axis of a five-axis move and of a 3D arc at the widest text its
  // number form has: the exponent form of the largest double, and the
  // rotary axes' 309 integer digits with eight decimals.
  constexpr double kMax = std::numeric_limits<double>::max();
  // The geometry axes write -DBL_MAX in exponent form, and this literal is that text.
  const std::string wide = "/-1.7976931348623157e+308";
  char fixed[400];
  // %.8f of -DBL_MAX gives a sign, 309 integer digits, a point and eight decimals, 319 characters
  // in all, so a buffer of 400 holds it.
  std::snprintf(fixed, sizeof fixed, "%.8f", -kMax);
  const std::string rotary = std::string("/") + fixed;
  struct WideCase {
    const char* name;
    OutputRecord record;
    std::string expected;
  };
  // The arc writes two slash-separated values per axis, so each axis carries two wide numbers and
  // the line is longer than the five-axis one.
  const std::vector<WideCase> cases = {
      {"FiveAxisLine",
       makeRecord(3118, {{8, 1}, {12, 1}, {16, 1}, {48, 1}, {52, 1}, {56, 1}},
                  {{24, -kMax}, {32, -kMax}, {40, -kMax}, {64, -kMax}, {72, -kMax}, {80, -kMax}}),
       "31: oL[42]( x[" + wide + "] y[" + wide + "] z[" + wide + "] u[" + rotary + "] v[" + rotary +
           "] w[" + rotary + "] )"},
      {"Arc3D",
       makeRecord(3122, {{8, 1}},
                  {{40, -kMax}, {48, -kMax}, {56, -kMax}, {64, -kMax}, {72, -kMax}, {80, -kMax}}),
       "31: oA[42]( o[-] x[" + wide + wide + "] y[" + wide + wide + "] z[" + wide + wide + "] )"},
  };
  for (const WideCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The record is copied because pofWriteContour takes a non-const pointer and the cases are
    // const.
    OutputRecord record = c.record;
    pofResetLevels();
    pofSetMoveCounter(41);
    auto lines = linesWithoutBracket([&] { pofWriteContour(&ctx_, 31, &record); });
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], c.expected);
  }
}

// The counter is not reset between rows, only set to 41, so a row that wrongly raised it would
// still fail only its own check.
TEST_F(PofWriterTest, OnlyNumberedMovesRaiseTheCounter) {
  for (LineCase& c : geometryCases()) {
    SCOPED_TRACE(c.name);
    pofSetMoveCounter(41);
    capture([&] { pofWriteContour(&ctx_, c.channel, &c.record); });
    // Only oM, oL and oA lines carry "[42]"; contour brackets, variables, positions, raw text and
    // the ignored drill point leave the counter at 41.
    const bool numbered = std::string(c.expected).find("[42]") != std::string::npos;
    EXPECT_EQ(pofMoveCounter(), numbered ? 42 : 41);
  }
}

TEST_F(PofWriterTest, NcLineForms) {
  const std::vector<F64> nc = {{8, 1}, {16, 2}, {24, 3}, {32, 0.5}, {40, -0.5}, {48, 4}};
  // The flagged codes 4007, 4016, 4019 and 4020 read flags at 8, 12 and 16 and values at 24, 32
  // and 40, like the geometry writer, so the same offset 8 is a flag in these codes and X in the
  // others. Code 4099 writes nothing.
  std::vector<LineCase> cases = {
      {"G0XY", 32, makeRecord(4001, {}, nc), "32: G0 X1 Y2"},
      {"G0Z", 32, makeRecord(4002, {}, nc), "32: G0 Z3"},
      {"G0XYZ", 32, makeRecord(4003, {}, nc), "32: G0 X1 Y2 Z3"},
      {"G1XY", 32, makeRecord(4004, {}, nc), "32: G1 X1 Y2"},
      {"G1Z", 32, makeRecord(4005, {}, nc), "32: G1 Z3"},
      {"G1XYZ", 32, makeRecord(4006, {}, nc), "32: G1 X1 Y2 Z3"},
      {"G1Flagged", 32, makeRecord(4007, {{8, 1}, {16, 1}}, {{24, 1}, {32, 2}, {40, 3}}),
       "32: G1 X1 Z3"},
      {"G0Flagged", 32, makeRecord(4016, {{12, 1}}, {{32, 2}}), "32: G0 Y2"},
      {"G0FiveAxis", 32, makeRecord(4019, {{8, 1}, {48, 1}}, {{24, 1}, {64, 0.5}}),
       "32: G0 X1 U0.50000000"},
      {"G1FiveAxis", 32,
       makeRecord(4020, {{8, 1}, {12, 1}, {16, 1}, {48, 1}, {52, 1}, {56, 1}},
                  {{24, 1}, {32, 2}, {40, 3}, {64, 0.5}, {72, 0.25}, {80, -1}}),
       "32: G1 X1 Y2 Z3 U0.50000000 V0.25000000 W-1.00000000"},
      {"G2", 32, makeRecord(4008, {}, nc), "32: G2 X1 Y2 I0.5 J-0.5"},
      {"G3", 32, makeRecord(4009, {}, nc), "32: G3 X1 Y2 I0.5 J-0.5"},
      {"G2Z", 32, makeRecord(4010, {}, nc), "32: G2 X1 Y2 Z3 I0.5 J-0.5 K4"},
      {"G3Z", 32, makeRecord(4011, {}, nc), "32: G3 X1 Y2 Z3 I0.5 J-0.5 K4"},
      {"G0X", 32, makeRecord(4012, {}, nc), "32: G0 X1"},
      {"G0Y", 32, makeRecord(4013, {}, nc), "32: G0 Y2"},
      {"G1X", 32, makeRecord(4014, {}, nc), "32: G1 X1"},
      {"G1Y", 32, makeRecord(4015, {}, nc), "32: G1 Y2"},
      {"G0UV", 32, makeRecord(4017, {}, nc), "32: G0 X1 Y2 U0.5 V-0.5"},
      {"G1UV", 32, makeRecord(4018, {}, nc), "32: G1 X1 Y2 U0.5 V-0.5"},
      {"G100", 32, makeRecord(4041, {}, nc), "32: G100 Z3"},
      {"Text", 32, makeRecord(4101, {}, {}, "M3 S1000"), "32: M3 S1000"},
      {"Unknown", 32, makeRecord(4099, {}, nc), ""},
  };
  for (LineCase& c : cases) {
    SCOPED_TRACE(c.name);
    pofResetLevels();
    // pofWriteNcBlock takes no channel; its lines always carry the prefix "32: ".
    auto lines = linesWithoutBracket([&] { pofWriteNcBlock(&ctx_, &c.record); });
    if (*c.expected == '\0') {
      EXPECT_TRUE(lines.empty());
    } else {
      ASSERT_EQ(lines.size(), 1u);
      EXPECT_EQ(lines[0], c.expected);
    }
  }
}

TEST_F(PofWriterTest, SimpleWriterLineForms) {
  using Writer = int (*)(CycleDescriptor*, OutputRecord*);
  struct Case {
    const char* name;
    Writer writer;
    OutputRecord record;
    const char* expected;
  };
  // Comments escape "(", ")" and tab as a backslash and three decimal digits (40, 41 and 9). The
  // drill flag at 8 decides whether s[...] is written from offset 80; u[d] ends the line in both
  // cases. The mark writers write "---" on fixed channels 3 to 6.
  std::vector<Case> cases = {
      {"SettingDef", pofWriteSettingLine, makeRecord(202, {}, {}, "def", "\"a\":=\"1\""),
       "1: def(\"a\":=\"1\")"},
      {"SettingCfg", pofWriteSettingLine, makeRecord(204, {}, {}, "cfg", "*APT x.pof"),
       "1: cfg(*APT x.pof)"},
      {"SettingOtherCode", pofWriteSettingLine, makeRecord(301, {}, {}, "a", "b"), ""},
      {"CommentEscaped", pofWriteComment, makeRecord(1001, {}, {}, "a(b)\tc"),
       "2: a\\040b\\041\\009c"},
      {"NcMark", pofWriteNcMark, makeRecord(1, {}, {}), "3: ---"},
      {"Detail1", pofWriteDetailMark1, makeRecord(7, {}, {}), "4: ---"},
      {"Detail2", pofWriteDetailMark2, makeRecord(7, {}, {}), "5: ---"},
      {"Detail3", pofWriteDetailMark3, makeRecord(7, {}, {}), "6: ---"},
      {"Variable", pofWriteVariable, makeRecord(3131, {}, {}, "toolAxis", "0,0,1"),
       "11: vtoolAxis(0,0,1)"},
      {"VariableText", pofWriteVariable, makeRecord(3199, {}, {}, "oTool[7]( ) {"),
       "11: oTool[7]( ) {"},
      {"DrillWithSize", pofWriteDrillPoint,
       makeRecord(3104, {{8, 1}}, {{40, 1}, {48, 2}, {56, 3}, {80, 2.5}}),
       "30: oP( x[1] y[2] z[3] s[2.5] u[d] )"},
      {"DrillWithoutSize", pofWriteDrillPoint,
       makeRecord(3104, {{8, 0}}, {{40, 1}, {48, 2}, {56, 3}, {80, 2.5}}),
       "30: oP( x[1] y[2] z[3] u[d] )"},
      {"DisplayWritesNothing", pofWriteNothing, makeRecord(3113, {}, {{40, 1}, {48, 2}, {56, 3}}),
       ""},
      {"ArgPlain", pofWriteArg, makeRecord(301, {}, {}, "F", "100"), "10: F(100)"},
      {"ArgFrame", pofWriteArg, makeRecord(301, {}, {}, "tr", "frameCs"), "10: tr(frameCs)"},
      {"ArgWorkplane", pofWriteArg, makeRecord(301, {}, {}, "workplane", "XY"),
       "10: workplane(XY)"},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string out = capture([&] { EXPECT_EQ(c.writer(&ctx_, &c.record), 1); });
    // A written line ends with exactly one newline; a case that writes nothing expects the capture
    // to be empty.
    EXPECT_EQ(out, *c.expected ? std::string(c.expected) + "\n" : std::string());
  }
}

TEST_F(PofWriterTest, MarkerLineForms) {
  // Every text field is bounded by kRecMarkTextMax, the same limit the emitters apply.
  auto marker = [](int code, int number, int kind, const char* name, const char* data,
                   const char* usage) {
    OutputRecord r;
    outRecClear(&r, code);
    outRecSetI32(&r, kRecMarkNumber, number);
    outRecSetI32(&r, kRecMarkKind, kind);
    outRecSetText(&r, kRecMarkName, name, kRecMarkTextMax);
    outRecSetText(&r, kRecMarkData, data, kRecMarkTextMax);
    outRecSetText(&r, kRecMarkUsage, usage, kRecMarkTextMax);
    return r;
  };
  struct Case {
    const char* name;
    OutputRecord record;
    const char* expected;
  };
  // Kind 1 prints "part" with the number, kind 4 prints "ctx" with the name; dat() and usg()
  // appear only when their text is not empty. An unknown kind on a begin record writes nothing.
  std::vector<Case> cases = {
      {"PartBegin", marker(5001, 7, 1, "", "d", "u"), "12: beg part 7 dat(d) usg(u)"},
      {"PartEnd", marker(5002, 7, 1, "", "", ""), "12: end part 7"},
      {"PartClear", marker(5003, 3, 1, "", "", ""), "12: clr part 3"},
      {"ContextBegin", marker(5001, 0, 4, "C1", "", "u"), "12: beg ctx C1 usg(u)"},
      {"ContextEnd", marker(5002, 0, 4, "C1", "d", ""), "12: end ctx C1 dat(d)"},
      {"ClearAll", marker(5004, 0, 0, "", "", ""), "12: clr all"},
      {"UnknownBeginKind", marker(5001, 1, 2, "", "", ""), ""},
  };
  // Code 5005 turns the kind into a motion line; kind 116 is not among them and writes nothing.
  const std::pair<int, const char*> kinds[] = {
      {101, "12: G 0 z+"},
      {102, "12: G 0 z-"},
      {103, "12: G 0 xy"},
      {104, "12: G 0 area"},
      {111, "12: G 1 apprch"},
      {112, "12: G 1 rtrct"},
      {113, "12: G 1 smth"},
      {114, "12: G 1 infd"},
      {115, "12: G 1 pth"},
      {121, "12: G x connection"},
      {116, ""},
  };
  for (const auto& [kind, text] : kinds) {
    // The expected text also serves as the trace name, so the row for 116 has an empty name.
    cases.push_back({text, marker(5005, 0, kind, "", "", ""), text});
  }
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string out = capture([&] { pofWriteMarker(&ctx_, &c.record); });
    EXPECT_EQ(out, *c.expected ? std::string(c.expected) + "\n" : std::string());
  }
}

TEST_F(PofWriterTest, MarkersThroughEmittersKeepLongTextsBounded) {
  const std::string longData(600, 'd');
  // 600 characters of data are cut to kRecMarkTextMax before the record reaches the writer; the
  // usage text passes unchanged.
  std::string out = capture([&] { outPartBegin(&ctx_, 5, longData.c_str(), "path"); });
  EXPECT_EQ(out, "12: beg part 5 dat(" + std::string(kRecMarkTextMax, 'd') + ") usg(path)\n");
}

TEST_F(PofWriterTest, LongCommentIsCutAtAnEscapeBoundary) {
  // 255 "(" escape to 1020 characters; the line keeps whole escapes only.
  const std::string text(255, '(');
  std::string out = capture([&] { outSendComment(&ctx_, text.c_str()); });
  std::string expected = "2: ";
  // 63 escapes take 252 characters; a 64th would not fit whole, so none of its characters are
  // written.
  for (int i = 0; i < 63; ++i) expected += "\\040";
  EXPECT_EQ(out, expected + "\n");
}

TEST_F(PofWriterTest, CompensationRegistersFollowTheToolNumber) {
  struct Case {
    const char* name;
    const char* reg1;
    const char* reg2;
    const char* comment;
    std::vector<std::string> expected;
  };
  // A set register is written as an I: argument after T(7). Whenever a register is set, the
  // comment follows as an S: argument, empty when it is not set, and the changed flag is 1. With
  // no register at all, only the flag 0 is written and the comment is ignored.
  const std::vector<Case> cases = {
      {"Both",
       "5",
       "6",
       "left",
       {"10: T(7)", "10: arg(I:\"compRegister\":=5)", "10: arg(I:\"compRegister2\":=6)",
        "10: arg(S:\"compRegisterComment\":=\"left\")", "10: arg(I:\"compRegisterChanged\":=1)"}},
      {"SecondOnly",
       nullptr,
       "6",
       nullptr,
       {"10: T(7)", "10: arg(I:\"compRegister2\":=6)", "10: arg(S:\"compRegisterComment\":=\"\")",
        "10: arg(I:\"compRegisterChanged\":=1)"}},
      {"None", nullptr, nullptr, "ignored", {"10: T(7)", "10: arg(I:\"compRegisterChanged\":=0)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The list is emptied on each pass because setParam only ever adds to it.
    paramListFree(ctx_.params);
    ctx_.params = nullptr;
    if (c.reg1) setParam("compRegister", c.reg1);
    if (c.reg2) setParam("compRegister2", c.reg2);
    if (c.comment) setParam("compRegisterComment", c.comment);
    EXPECT_EQ(splitLines(capture([&] { outSendArg(&ctx_, "T", "7"); })), c.expected);
  }
}

TEST_F(PofWriterTest, LiteralBlockTakesTheFirstEntryOfEachIndexInIndexOrder) {
  const std::string longLiteral = "BFP:" + std::string(100, '(');
  std::string cutEscapes;
  for (int i = 0; i < 63; ++i) cutEscapes += "\\040";
  struct Case {
    const char* name;
    bool cfgMode;
    std::vector<std::pair<const char*, const char*>> entries;  // in insertion order
    std::vector<std::string> expected;
  };
  // Only entries whose text before the colon is exactly the block name are taken, so "AFP" and
  // "BFPX" are left out; the index must be numeric, so "literal_x" is left out, and "01" counts as
  // index 1. The lines come out in index order, each escaped like a comment, between nctx(BFP) and
  // nctx(0).
  const std::vector<Case> cases = {
      {"Parameters",
       false,
       {{"literal_2", "BFP:G0 (a)"},
        {"literal_1", "BFP:old"},
        {"literal_01", "BFP:new"},  // newest first: this one is the first of index 1
        {"literal_3", "AFP:M5"},
        {"literal_x", "BFP:bad index"},
        {"literal_4", "BFPX:other block"}},
       {"10: nctx(BFP)", "10: Gcode(new)", "10: Gcode(G0 \\040a\\041)", "10: nctx(0)"}},
      {"CfgLines",
       true,
       {{"*LITERAL_2", "BFP:G1"},
        {"*LITERAL_1", "BFP:G0"},
        {"*LITERAL_1", "BFP:dup"},
        {"literal_5", "BFP:not a cfg line"}},
       {"10: nctx(BFP)", "10: Gcode(G0)", "10: Gcode(G1)", "10: nctx(0)"}},
      {"Empty", false, {}, {"10: nctx(BFP)", "10: nctx(0)"}},
      // 100 "(" escape to 400 characters; the record keeps 63 whole escapes.
      {"LongLineCutAtAnEscape",
       false,
       {{"literal_1", longLiteral.c_str()}},
       {"10: nctx(BFP)", "10: Gcode(" + cutEscapes + ")", "10: nctx(0)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    useSettings(c.cfgMode, c.entries);
    int sent = -1;
    // sent starts at -1 so that a call that never ran cannot pass as zero lines sent.
    auto lines = splitLines(capture([&] { sent = pofWriteLiteralBlock(&ctx_, "BFP"); }));
    EXPECT_EQ(lines, c.expected);
    // The return value counts only the Gcode lines, not the two nctx bracket lines.
    EXPECT_EQ(sent, static_cast<int>(c.expected.size()) - 2);
  }
}

TEST_F(PofWriterTest, UserParameters) {
  struct Case {
    const char* name;
    bool cfgMode;
    std::vector<std::pair<const char*, const char*>> entries;
    std::vector<std::string> expected;
  };
  // Only indices 1 to 20 are written, in ascending order, so P0, P21 and Pfoo are dropped. In cfg
  // mode an empty value is skipped, so the first non-empty *P2, "b", is taken and the later "late"
  // is not. The del line is written first in every case.
  const std::vector<Case> cases = {
      {"Parameters",
       false,
       {{"P3", "c"}, {"P1", "a"}, {"P21", "beyond"}, {"P0", "zero"}, {"Pfoo", "x"}},
       {"10: del(S:P%d[1;20;1])", "10: arg(S:P1:=\"a\")", "10: arg(S:P3:=\"c\")"}},
      {"CfgLinesSkipEmptyValues",
       true,
       {{"*P2", ""}, {"*P2", "b"}, {"*P20", "t"}, {"*P2", "late"}},
       {"10: del(S:P%d[1;20;1])", "10: arg(S:P2:=\"b\")", "10: arg(S:P20:=\"t\")"}},
      {"None", false, {}, {"10: del(S:P%d[1;20;1])"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    useSettings(c.cfgMode, c.entries);
    int n = -1;
    EXPECT_EQ(splitLines(capture([&] { n = pofWriteUserParams(&ctx_); })), c.expected);
    // The count excludes the leading del line.
    EXPECT_EQ(n, static_cast<int>(c.expected.size()) - 1);
  }
}

TEST_F(PofWriterTest, AliasRecordsPassOnlyWhenTheLevelWritesAliases) {
  struct Case {
    const char* name;
    bool cfgMode;
    const char* key;
    const char* value;
    bool written;
  };
  // The parameter must be exactly "true", so "TRUE" fails; in cfg mode only *WRITE_ALIAS is
  // consulted, so the writeAlias parameter is ignored there.
  const Case cases[] = {
      {"ParamTrue", false, "writeAlias", "true", true},
      {"ParamFalse", false, "writeAlias", "false", false},
      {"ParamOtherCase", false, "writeAlias", "TRUE", false},
      {"ParamAbsent", false, nullptr, nullptr, false},
      {"CfgOne", true, "*WRITE_ALIAS", "1", true},
      {"CfgZero", true, "*WRITE_ALIAS", "0", false},
      {"CfgModeIgnoresParam", true, "writeAlias", "true", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Levels are reset per row, so one row's alias setting cannot carry into the next.
    pofResetLevels();
    useSettings(c.cfgMode, c.key != nullptr
                               ? std::vector<std::pair<const char*, const char*>>{{c.key, c.value}}
                               : std::vector<std::pair<const char*, const char*>>{});
    std::string out = capture([&] {
      OutputRecord begin = makeRecord(103, {}, {}, "cycle", "Test Cycle");
      outSendRecord(&ctx_, 0, &begin);
      outSendArg(&ctx_, "aliasUse", "reducedFeedrate");
      outSendAliasDef(&ctx_, "FX", "FX", "100", "");
      outSendArg(&ctx_, "F", "FX");
    });
    EXPECT_EQ(out.find("10: aliasUse(reducedFeedrate)\n") != std::string::npos, c.written);
    EXPECT_EQ(out.find("10: aliasDef(FX,FX,100,1)\n") != std::string::npos, c.written);
    // F(FX) is written in every row: the gate holds back only the aliasUse and aliasDef lines.
    EXPECT_NE(out.find("10: F(FX)\n"), std::string::npos);
  }
}

TEST_F(PofWriterTest, ScanLayersFindsChannel32) {
  // 32 counts only as a whole number between non-digits: "320", "132" and "3 2" fail, while "x32y"
  // and "032" pass. The 27-digit run ends in 32 but is one number, so it fails; empty text and
  // null give 0.
  const std::pair<const char*, int> cases[] = {{"3,30,32,33,12,35,36,41,42", 1},
                                               {"12,35,36,41,42", 0},
                                               {"32", 1},
                                               {"320", 0},
                                               {"132", 0},
                                               {"x32y", 1},
                                               {"3 2", 0},
                                               {"032", 1},
                                               {"", 0},
                                               {"999999999999999999999999932", 0}};
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(pofScanLayers(text), expected) << text;
  }
  EXPECT_EQ(pofScanLayers(nullptr), 0);
}

// True when text has the shape: '#' a decimal digit, 'x' a lower-case hex
// digit, 'v' one of 8, 9, a, b; every other shape character stands for
// itself.
bool fitsShape(const std::string& text, const std::string& shape) {
  // Equal length is checked first so that shape[i] can be read for every i of text.
  if (text.size() != shape.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const bool digit = c >= '0' && c <= '9';
    switch (shape[i]) {
      case '#':
        if (!digit) return false;
        break;
      case 'x':
        if (!digit && !(c >= 'a' && c <= 'f')) return false;
        break;
      case 'v':
        // 'v' accepts only 8, 9, a or b, the values of the variant digit in a random UUID.
        if (std::string("89ab").find(c) == std::string::npos) return false;
        break;
      default:
        if (c != shape[i]) return false;
    }
  }
  return true;
}

TEST_F(PofWriterTest, RunUuidIsRandomVersion4) {
  // The pins are cleared so that the ids come from the real generator.
  pofSetTestPins(nullptr);
  const std::string form = "xxxxxxxx-xxxx-4xxx-vxxx-xxxxxxxxxxxx";
  std::set<std::string> seen;
  for (int i = 0; i < 16; ++i) {
    char buf[kPofUuidSize];
    std::string id = pofRunUuid(buf, sizeof(buf));
    EXPECT_TRUE(fitsShape(id, form)) << id;
    seen.insert(id);
  }
  // Sixteen distinct ids show that the generator does not return the same id twice in a row.
  EXPECT_EQ(seen.size(), 16u);
  char small[9];
  // A 9-byte buffer holds 8 characters plus the terminator, so the id is cut to its first 8
  // characters.
  EXPECT_EQ(std::string(pofRunUuid(small, sizeof(small))).size(), 8u);
}

TEST_F(PofWriterTest, TimeStampIsLocalDateTimeWeekdayAndMonth) {
  // The pins are cleared so that the stamp reflects the current local time.
  pofSetTestPins(nullptr);
  char buf[kPofTimeStampSize];
  std::string stamp = pofTimeStamp(buf, sizeof(buf));
  // Date and time, then weekday and month as asctime writes them.
  ASSERT_EQ(stamp.size(), 25u) << stamp;
  ASSERT_TRUE(fitsShape(stamp.substr(0, 18), "##/##/## ##:##:## ")) << stamp;
  std::time_t now = std::time(nullptr);
  std::tm t{};
  localtime_r(&now, &t);
  char asc[32];
  asctime_r(&t, asc);
  // The first 7 characters of asctime are the weekday, a space and the month, which must match the
  // stamp's tail.
  EXPECT_EQ(stamp.substr(stamp.size() - 7), std::string(asc, 7));
  // The first field is the month, numbered from 1.
  EXPECT_EQ(std::stoi(stamp.substr(0, 2)), t.tm_mon + 1);
  char tiny[5];
  // A 5-byte buffer receives the stamp cut to 4 characters.
  EXPECT_EQ(std::string(pofTimeStamp(tiny, sizeof(tiny))).size(), 4u);
}

}  // namespace
