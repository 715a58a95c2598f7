/*
 * Checks the kFY writers. The fixture registers a kFY writer on each channel of a zero-initialised
 * descriptor in kFY mode. Status records (103 cycle begin, 104 cycle end, 101 and 102 errors) and
 * emitter calls then drive those writers, and the results are read back as files in a scoped
 * working directory. A file is written only when the geoOut parameter names it, and error records
 * also reach the bypass file. kfyWritersReset takes no descriptor, so it runs before and after
 * each test to clear the writer state.
 */
#include "output/kfy/kfy_writer.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "formats/kfy/kfy_file.h"
#include "formats/settings/param_list.h"
#include "output/output_channels.h"
#include "output/output_emitters.h"
#include "output/output_record.h"
#include "support/temp_dir.h"
#include "support/test_cycle.h"

namespace {

using V = std::vector<std::string>;

class KfyWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kfyWritersReset();
    ctx_.outputMode = kOutputKfy;
    outRegisterChannel(&ctx_, 0, nullptr, kfyWriteStatus, 1);
    outRegisterChannel(&ctx_, 2, nullptr, kfyWriteComment, 1);
    outRegisterChannel(&ctx_, 10, nullptr, kfyWriteArg, 1);
    outRegisterChannel(&ctx_, 11, nullptr, kfyWriteVariable, 1);
    outRegisterChannel(&ctx_, 30, nullptr, kfyWriteDrillPoint, 1);
    outRegisterChannel(&ctx_, 31, nullptr, kfyWriteContour, 1);
    outRegisterChannel(&ctx_, 32, nullptr, kfyWriteNcBlock, 1);
  }
  void TearDown() override {
    kfyWritersReset();
    outFreeChannels(&ctx_);
    paramListFree(ctx_.params);
  }
  // Keeps the list that paramListSet returns as the descriptor's parameter list.
  void param(const char* k, const char* v) { ctx_.params = paramListSet(ctx_.params, k, v, 21); }
  void status(int code, const char* n, const char* v) {
    tsupport::sendTextRecord(&ctx_, 0, code, n, v);
  }
  // The values are always x 1, y 2 and z -3.5, and only the flagged axes are written. A z-only
  // record therefore prints z[/-3.5] on channel 31, or G1 Z-3.5 on channel 32.
  void flagged(uint16_t channel, int code, bool x, bool y, bool z) {
    OutputRecord r;
    outRecClear(&r, code);
    outRecSetI32(&r, kRecAxFlagX, x);
    outRecSetI32(&r, kRecAxFlagY, y);
    outRecSetI32(&r, kRecAxFlagZ, z);
    outRecSetF64(&r, kRecAxX, 1);
    outRecSetF64(&r, kRecAxY, 2);
    outRecSetF64(&r, kRecAxZ, -3.5);
    outSendRecord(&ctx_, channel, &r);
  }
  V lines(const char* name) { return tsupport::splitLines(tsupport::readFile(work_.file(name))); }

  tsupport::ScopedWorkDir work_;
  CycleDescriptor ctx_{};
};

TEST_F(KfyWriterTest, FileFromCycleBeginToCycleEnd) {
  param("geoOut", "out.kfy");
  param("precision", "3");
  // This earlier text must be gone afterwards, since the expected file starts with the banner.
  ASSERT_TRUE(tsupport::writeFile(work_.file("out.kfy"), "earlier content\n"));
  status(103, "cycle", "My Cycle");
  // The layers record produces no line in the file.
  status(110, "layers", "12,35");
  status(109, "msgFile", "qzcyc.loc");
  // The header's vprecision line is written before this record is sent; this record adds the
  // second vprecision line.
  status(105, "precision", "3");
  // The tab and the parentheses are escaped as a backslash plus their three-digit decimal codes,
  // 009, 040 and 041; the space is kept.
  outSendComment(&ctx_, "a\tb (c)");
  outSendArg(&ctx_, "tr", "FX");
  outSendToolVariable(&ctx_, "toolDiameter", "10");
  outSendVariableText(&ctx_, "oTool[1]( ) {");
  outContourBegin(&ctx_, "P1", nullptr, "path");
  // A contour begin with no name or text writes oContour( ) with no brackets.
  outContourBegin(&ctx_, nullptr, nullptr, nullptr);
  outRapidXY(&ctx_, 1, 2);
  outLineZ(&ctx_, -1);
  // Each flagged record goes to one channel only, so it yields only its own line. In contrast,
  // outRapidXY and outLineZ each produced both a geometry line and an L32 line.
  flagged(31, kRecLineAxes, false, false, true);
  flagged(32, kRecNcLineAxes, false, false, true);
  flagged(32, kRecNcRapidAxes, true, true, false);
  outArcXY(&ctx_, 1, 3, 4, 5, 6);
  outArcXY(&ctx_, 0, 3, 4, 5, 6);
  OutputRecord g100;
  outRecClear(&g100, kRecNcG100Z);
  // The G100 Z record writes no line.
  outSendRecord(&ctx_, 32, &g100);
  outSendNcText(&ctx_, "M3");
  outSendVariable(&ctx_, "depth", "2");
  outContourEnd(&ctx_);
  OutputRecord drill;
  outRecClear(&drill, kRecDrillPoint);
  outRecSetI32(&drill, kRecGeoFlag, 1);
  outRecSetF64(&drill, kRecGeoX, 1);
  outRecSetF64(&drill, kRecGeoY, 2);
  outRecSetF64(&drill, kRecGeoZ, 3);
  outRecSetF64(&drill, kRecGeoW, 2.5);
  outSendRecord(&ctx_, 30, &drill);
  // Cycle end writes its status line and closes the file, so the argument sent after it is
  // dropped.
  status(104, "cycleEnd", "My Cycle");
  outSendArg(&ctx_, "after", "end");  // no file open: nothing
  EXPECT_EQ(lines("out.kfy"), (V{kfyBanner,
                                 "kFY-Version: 1.0",
                                 "Geometry",
                                 "My Cycle",
                                 "",
                                 "vprecision(3)",
                                 "",
                                 " oPOF( L0[ cycle(My Cycle) ] )",
                                 " oPOF( L0[ msgFile(qzcyc.loc) ] )",
                                 "vprecision(3)",
                                 " oPOF( L2[a\\009b \\040c\\041] )",
                                 " oPOF( L10[ tr(FX) ] )",
                                 " oPOF( L11[ vtoolDiameter(10) ] )",
                                 " oPOF( L11[ oTool[1]( ) { ] )",
                                 "oContour[P1]( u[path] )",
                                 "{",
                                 "oContour( )",
                                 "{",
                                 "   oM( x[/1] y[/2] )",
                                 " oPOF( L32[ G0 X1 Y2 ] )",
                                 "   oL( z[/-1] )",
                                 " oPOF( L32[ G1 Z-1 ] )",
                                 "   oL( z[/-3.5] )",
                                 " oPOF( L32[ G1 Z-3.5 ] )",
                                 " oPOF( L32[ G0 X1 Y2 ] )",
                                 "   oA( o[-] x[/3/5] y[/4/6] )",
                                 " oPOF( L32[ G2 X3 Y4 I5 J6 ] )",
                                 "   oA( o[+] x[/3/5] y[/4/6] )",
                                 " oPOF( L32[ G3 X3 Y4 I5 J6 ] )",
                                 " oPOF( L32[M3] )",
                                 "   vdepth( 2 )",
                                 "}",
                                 "   oP( x[1] y[2] z[3] s[2.5] u[d] )",
                                 " oPOF( L0[ cycleEnd(My Cycle) ] )"}));
  // Without any error record, the bypass file is still written, and it is empty.
  EXPECT_EQ(tsupport::readFile(work_.file(kPofBypassFile)), "");
}

TEST_F(KfyWriterTest, AbortWritesTheBypassLinesWithoutLayersAndClosesTheFile) {
  param("geoOut", "out.kfy");
  ASSERT_TRUE(tsupport::writeFile(work_.file(kPofBypassFile), "old\n"));
  // Only the cycle line and the two error lines reach the bypass file; the layers, plain and
  // cfgSource lines are left out, and the old text is replaced.
  status(103, "cycle", "C");
  status(110, "layers", "12");
  status(100, "plain", "x");
  status(112, "cfgSource", "job");
  // The 101 error is still written into the kFY file, but the 102 error closes the file first, so
  // the 101 line ends the file.
  status(101, "error", "332,a.3df");
  status(102, "error", "1,(polySource)");
  // Nothing reaches out.kfy after the abort has closed it.
  outSendArg(&ctx_, "late", "1");
  EXPECT_EQ(lines(kPofBypassFile),
            (V{"0: cycle(C)", "0: error(332,a.3df)", "0: error(1,(polySource))"}));
  const V file = lines("out.kfy");
  EXPECT_EQ(file.back(), " oPOF( L0[ error(332,a.3df) ] )") << "closed before the abort line";
  // A further failure of the same run is added, never put in place of the
  // first ones.
  status(102, "error", "1,(toolDiameter)");
  EXPECT_EQ(lines(kPofBypassFile), (V{"0: cycle(C)", "0: error(332,a.3df)",
                                      "0: error(1,(polySource))", "0: error(1,(toolDiameter))"}));
  // The next run starts a new file.
  status(103, "cycle", "D");
  // After a new cycle begin, a code-102 record counts as a failure whatever its name is.
  status(102, "x", "y");
  EXPECT_EQ(lines(kPofBypassFile), (V{"0: cycle(D)", "0: x(y)"}));
  pofBypassFree();
  // Once pofBypassFree has dropped the collected lines, writing leaves the file empty.
  pofBypassWrite();
  EXPECT_EQ(tsupport::readFile(work_.file(kPofBypassFile)), "");
}

// The bypass file is replaced whole: a link placed at its name is replaced
// itself, and the file it points to keeps its text.
TEST_F(KfyWriterTest, BypassFileIsNeverWrittenThroughALink) {
  ASSERT_TRUE(tsupport::writeFile(work_.file("target"), "kept\n"));
  ASSERT_EQ(symlink(work_.file("target").c_str(), work_.file(kPofBypassFile).c_str()), 0);
  status(103, "cycle", "C");
  status(102, "error", "1,(polySource)");
  EXPECT_EQ(lines(kPofBypassFile), (V{"0: cycle(C)", "0: error(1,(polySource))"}));
  EXPECT_FALSE(std::filesystem::is_symlink(work_.file(kPofBypassFile)));
  EXPECT_EQ(tsupport::readFile(work_.file("target")), "kept\n");
}

// A kFY file that cannot be made, or that loses writes (here to a file-size
// limit, with SIGXFSZ ignored so that the writes fail with EFBIG), fails the
// run; the message names the file and the system's reason.
TEST_F(KfyWriterTest, AFileThatIsLostFailsTheRunNamingTheFile) {
  struct Row {
    const char* geoOut;
    rlim_t fileSize;  // 0: no limit
    const char* message;
  };
  const Row rows[] = {
      {"missing/out.kfy", 0, "0: error(345,missing/out.kfy: No such file or directory)"},
      {"out.kfy", 4096, "0: error(345,out.kfy: File too large)"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.geoOut);
    // Each row starts from cleared writer state and a cleared status word; geoOut is overwritten
    // in the parameter list shared by the rows.
    kfyWritersReset();
    ctx_.statusOut.store(0);
    param("geoOut", row.geoOut);
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    struct sigaction ignore {
    }, previous{};
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(sigaction(SIGXFSZ, &ignore, &previous), 0);
    if (row.fileSize != 0) {
      // Only the soft limit is lowered, to 4096 bytes; the hard limit stays, so the saved value
      // can be put back.
      const rlimit limit{row.fileSize, saved.rlim_max};
      ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    }
    status(103, "cycle", "C");
    // Each argument line, such as " oPOF( L10[ argument(a value of some length) ] )", is 48 bytes.
    // So 500 lines come to about 24,000 bytes, far past 4096.
    for (int i = 0; i < 500; ++i) outSendArg(&ctx_, "argument", "a value of some length");
    status(102, "abort", "C");
    // The limit and the signal handler are put back before anything is checked.
    setrlimit(RLIMIT_FSIZE, &saved);
    sigaction(SIGXFSZ, &previous, nullptr);
    EXPECT_EQ(ctx_.statusOut.load(), 1);
    const V bypass = lines(kPofBypassFile);
    // The bypass file holds an error 345 line with the geoOut text and the system's reason.
    EXPECT_NE(std::find(bypass.begin(), bypass.end(), row.message), bypass.end());
  }
}

// The kFY file replaces its name when it is closed: a link placed at the
// name is replaced, never written through, a lost file leaves the old one,
// and no scratch file stays behind.
TEST_F(KfyWriterTest, TheFileReplacesItsNameAndNeverWritesThroughALink) {
  const std::string victim = work_.file("victim.txt");
  ASSERT_TRUE(tsupport::writeFile(victim, "keep"));
  ASSERT_EQ(symlink(victim.c_str(), work_.file("out.kfy").c_str()), 0);
  param("geoOut", "out.kfy");
  status(103, "cycle", "C");
  status(104, "cycleEnd", "C");
  EXPECT_EQ(tsupport::readFile(victim), "keep");
  struct stat st {};
  ASSERT_EQ(lstat(work_.file("out.kfy").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  // Index 3 follows the banner, version and Geometry lines, so it holds the cycle title.
  EXPECT_EQ(lines("out.kfy")[3], "C");
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(work_.file(".")))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (V{"out.kfy", "victim.txt"}));
}

TEST_F(KfyWriterTest, WithoutGeoOutNothingIsWritten) {
  status(103, "cycle", "C");
  outSendArg(&ctx_, "tr", "FX");
  status(104, "cycleEnd", "C");
  // No file is made, so the read gives no lines.
  EXPECT_EQ(lines("out.kfy"), V{});
}

TEST_F(KfyWriterTest, ASecondCycleBeginStartsTheFileAgain) {
  param("geoOut", "out.kfy");
  status(103, "cycle", "First");
  outSendArg(&ctx_, "a", "1");
  status(103, "cycle", "Second");
  status(104, "cycleEnd", "Second");
  const V file = lines("out.kfy");
  ASSERT_GE(file.size(), 4u);
  EXPECT_EQ(file[3], "Second");
  // Without a precision parameter, the header is banner, version, Geometry, title and an empty
  // line (5 lines). Adding the cycle and cycleEnd status lines gives 7, with nothing left from the
  // first run.
  EXPECT_EQ(file.size(), 7u);
}

// The output file never replaces an input of the job, whether named by the
// same text or by another path to the same file.
TEST_F(KfyWriterTest, OutputNamingAnInputIsRefused) {
  ASSERT_TRUE(tsupport::writeFile(work_.file("in.kfy"), "input\n"));
  const struct {
    const char* key;
    const char* geoOut;
  } rows[] = {
      {"sourceGeometry", "in.kfy"}, {"sourceGeometry", "./in.kfy"}, {"polySource", "in.kfy"}};
  for (const auto& row : rows) {
    // Each row starts from an empty parameter list, so only its own input key is set.
    paramListFree(ctx_.params);
    ctx_.params = nullptr;
    param(row.key, "in.kfy");
    param("geoOut", row.geoOut);
    EXPECT_EQ(kfyOutputIsJobInput(&ctx_), 1) << row.key << " " << row.geoOut;
    status(103, "cycle", "C");
    status(104, "cycleEnd", "C");
    // Starting and ending a cycle leaves the input untouched, so the refused output writes
    // nothing.
    EXPECT_EQ(tsupport::readFile(work_.file("in.kfy")), "input\n");
  }
  ctx_.outputMode = kOutputPof;
  EXPECT_EQ(kfyOutputIsJobInput(&ctx_), 0) << "no kFY file in POF mode";
  ctx_.outputMode = kOutputKfy;
  param("geoOut", "other.kfy");
  // polySource still names in.kfy from the last row, so this checks that a different output name
  // is not refused.
  EXPECT_EQ(kfyOutputIsJobInput(&ctx_), 0);
}

}  // namespace
