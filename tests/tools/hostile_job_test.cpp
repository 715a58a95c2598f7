// Hostile jobs through the host program: absurd or broken values, settings
// that are not what they seem.  Each ends within seconds, with its exit
// status and the numbered message that names the fault, under an address
// space the test sets, and leaves nothing in the job's temporary directory.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/subprocess.h"
#include "support/temp_dir.h"
#include "support/test_models.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TESSARO_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define TESSARO_SANITIZED 1
#endif
#endif

namespace {

using tsupport::ProcessOptions;
using tsupport::ProcessResult;
using tsupport::TempDir;

constexpr int kExitDone = 0;
constexpr int kExitFailed = 1;
constexpr int kExitNoRun = 2;
constexpr int kExitRefused = 3;
constexpr int kExitInterrupted = 130;

#ifdef TESSARO_SANITIZED
// The sanitizers reserve far more address space than any limit would
// allow, and hold more memory: their builds run the rows without either.
constexpr unsigned long long kAddressSpace = 0;
constexpr long kMaxRssKb = 0;
#else
// Address space of the host: a job that tries to fill the machine fails
// inside it instead of taking the machine down.
constexpr unsigned long long kAddressSpace = 2ull << 30;
// What the host may hold at once for any row: a small model and a refusal.
constexpr long kMaxRssKb = 300 * 1024;
#endif

// The roof under a ball of radius 3 in lines along x, stepover 5, one
// level, inside the square (5,5)-(35,35); temporary files go to tmp/.
const char kRoofJob[] =
    "*APT out.pof\n*APPROX roof.stl\n*BOUNDARY square.bnd\n*TMP_DIR tmp\n*FRTYP 1\n"
    "*FRRADIUS 3\n*HORIZUSTEL 5\n*VERTZUSTEL 100\n*BEARBEITRICHT 2\n*LAUF 2\n*TIEF -1\n"
    "*SICHEBENE 50\n*SICHDIST 2\n*PRECISION 0.01\n*ZUSTELL_ART 1\n";

// The same job as PCF settings.
const char kRoofPcf[] =
    "pofFilename := out.pof\npolySource := roof.stl\ntempDirectory := tmp\n"
    "toolType := ballMill\ntoolDiameter := 6\ninfeedLength := 5\ninfeedDepth := 100\n"
    "surface := 20\ndepth := 21\nclearancePlane := 50\nmachiningTolerance := 0.01\n";

enum class Settings { kCfg, kPcf, kStdin };

struct HostileJob {
  HostileJob(const char* name, Settings settings, std::string lines, std::string before,
             std::string stdinPath, int exitCode, std::string message,
             unsigned long long fileSize = 0, std::string summary = "", bool pofLocked = false)
      : name(name),
        settings(settings),
        lines(std::move(lines)),
        before(std::move(before)),
        stdinPath(std::move(stdinPath)),
        exitCode(exitCode),
        message(std::move(message)),
        fileSize(fileSize),
        summary(std::move(summary)),
        pofLocked(pofLocked) {}

  const char* name;
  Settings settings;
  std::string lines;      // settings lines after the job's own (later lines win)
  std::string before;     // bytes before the job's first line
  std::string stdinPath;  // standard input of the host
  int exitCode;
  std::string message;  // the message line starts with this ("" : no message)
  // Largest file the host may write (0: no limit): the POF file then ends
  // cut at the limit instead of holding no cutting path.
  unsigned long long fileSize;
  std::string summary;  // the summary line holds this ("": not checked)
  bool pofLocked;       // another run (the test) holds out.pof locked
};

class HostileJobs : public ::testing::TestWithParam<HostileJob> {};

TEST_P(HostileJobs, EndWithTheirStatusAndMessageAndLeaveNoFiles) {
  const HostileJob& job = GetParam();
  TempDir dir;
  ASSERT_TRUE(tsupport::writeFile(dir.file("roof.stl"), testmodels::roofStl()));
  ASSERT_TRUE(tsupport::writeFile(dir.file("square.bnd"),
                                  "**BND 1\nX5 Y5 Z0\nX35 Y5 Z0\nX35 Y35 Z0\nX5 Y35 Z0\n**END\n"));
  // The square, and beside it a strip a kilometre long across the lines.
  ASSERT_TRUE(
      tsupport::writeFile(dir.file("strip.bnd"),
                          "**BND 1\nX5 Y5 Z0\nX35 Y5 Z0\nX35 Y35 Z0\nX5 Y35 Z0\n**END\n"
                          "**BND 2\nX40 Y0 Z0\nX45 Y0 Z0\nX45 Y1e6 Z0\nX40 Y1e6 Z0\n**END\n"));
  // Damaged boundary files, and a square a kilometre beside the model.
  const std::pair<const char*, const char*> boundaries[] = {
      {"overflow.bnd", "**BND 1\nX5 Y5 Z0\nX1e999 Y5 Z0\nX35 Y35 Z0\nX5 Y35 Z0\n**END\n"},
      {"huge.bnd", "**BND 1\nX5 Y5 Z0\nX1e308 Y5 Z0\nX35 Y35 Z0\nX5 Y35 Z0\n**END\n"},
      {"nan.bnd", "**BND 1\nX5 Y5 Z0\nX35 Y5 Z0\nXnan Y35 Z0\nX5 Y35 Z0\n**END\n"},
      {"cut.bnd", "**BND 1\nX5 Y5 Z0\nX35 Y5 Z0\n"},
      {"far.bnd", "**BND 1\nX1e6 Y5 Z0\nX999970 Y5 Z0\nX999970 Y35 Z0\nX1e6 Y35 Z0\n**END\n"},
  };
  for (const auto& [name, text] : boundaries) {
    ASSERT_TRUE(tsupport::writeFile(dir.file(name), text));
  }
  // A macro file whose second line is no command.
  ASSERT_TRUE(tsupport::writeFile(dir.file("bad.mac"), "LINE(2)\nLIN(3)\n"));
  // Guide profiles: the boundary's square as a closed profile, and a line
  // across it.
  ASSERT_TRUE(tsupport::writeFile(
      dir.file("sq.prf"),
      "**PRF 1\nX5 Y5 Z0\nX35 Y5 Z0\nX35 Y35 Z0\nX5 Y35 Z0\nX5 Y5 Z0\n**END\n"));
  ASSERT_TRUE(tsupport::writeFile(dir.file("line.prf"), "**PRF 1\nX5 Y20 Z0\nX35 Y20 Z0\n**END\n"));
  std::filesystem::create_directory(dir.file("tmp"));
  std::string option = "-Sjob.CFG";
  if (job.settings == Settings::kCfg) {
    ASSERT_TRUE(tsupport::writeFile(dir.file("job.CFG"), job.before + kRoofJob + job.lines));
  } else if (job.settings == Settings::kPcf) {
    ASSERT_TRUE(tsupport::writeFile(dir.file("job.pcf"), job.before + kRoofPcf + job.lines));
    option = "-Sjob";
  } else {
    option = "-S| stdin";
  }
  ProcessOptions options;
  options.workDir = dir.path();
  options.env = {std::string("TESSARO_LIBRARY=") + TESSARO_LIBRARY_PATH};
  options.timeoutSeconds = 30;
  options.addressSpaceBytes = kAddressSpace;
  options.fileSizeBytes = job.fileSize;
  if (!job.stdinPath.empty()) options.stdinPath = job.stdinPath;
  // A run of the same job writing to out.pof: the test holds the lock that
  // such a run holds (an advisory record lock on the whole file).
  int lockFd = -1;
  if (job.pofLocked) {
    lockFd = open(dir.file("out.pof").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    ASSERT_EQ(fcntl(lockFd, F_SETLK, &whole), 0);
  }
  const ProcessResult r = tsupport::runProcess({TESSARO_HOST_PATH, option}, options);
  if (lockFd >= 0) close(lockFd);

  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(r.termSignal, 0);
  EXPECT_EQ(r.exitCode, job.exitCode) << r.err;
  const std::vector<std::string> err = tsupport::splitLines(r.err);
  if (!job.message.empty()) {
    EXPECT_TRUE(std::any_of(err.begin(), err.end(),
                            [&](const std::string& l) { return l.rfind(job.message, 0) == 0; }))
        << job.message << "\n"
        << r.err;
  }
  if (!job.summary.empty()) {
    EXPECT_TRUE(std::any_of(err.begin(), err.end(),
                            [&](const std::string& l) {
                              return l.rfind("tessaro: ", 0) == 0 &&
                                     l.find(job.summary) != std::string::npos;
                            }))
        << job.summary << "\n"
        << r.err;
  }
  if (kMaxRssKb > 0) {
    EXPECT_LT(r.maxRssKb, kMaxRssKb);
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir.file("tmp")));
  // No POF text reaches standard output: every job here names its file.
  EXPECT_EQ(r.out, "");
  const std::string pof = tsupport::readFile(dir.file("out.pof"));
  if (job.exitCode == kExitDone) {
    EXPECT_NE(pof.find("\n12: G 1 pth\n"), std::string::npos) << "no cutting path";
  } else if (job.fileSize != 0) {
    EXPECT_LE(pof.size(), job.fileSize);
  } else {
    EXPECT_EQ(pof.find("\n12: G 1 pth\n"), std::string::npos) << "a refused job cut";
  }
}

const std::string kMark = "\xEF\xBB\xBF";

INSTANTIATE_TEST_SUITE_P(
    Jobs, HostileJobs,
    ::testing::Values(
        // The job itself, as a measure for the rows.
        HostileJob{"Valid", Settings::kCfg, "", "", "", kExitDone, ""},
        HostileJob{"ValidPcf", Settings::kPcf, "", "", "", kExitDone, ""},
        // Values that are not finite numbers, also where a test "<= 0" would
        // let NaN through, and in PCF settings.
        HostileJob{"RetractPlaneNan", Settings::kCfg, "*SICHEBENE nan\n", "", "", kExitRefused,
                   "tessaro: error 342: *SICHEBENE nan is not a finite number"},
        HostileJob{"PrecisionNan", Settings::kCfg, "*PRECISION nan\n", "", "", kExitRefused,
                   "tessaro: error 342: *PRECISION nan is not a finite number"},
        HostileJob{"PrecisionInf", Settings::kCfg, "*PRECISION inf\n", "", "", kExitRefused,
                   "tessaro: error 342: *PRECISION inf is not a finite number"},
        HostileJob{"DepthOverflows", Settings::kCfg, "*TIEF -1e999\n", "", "", kExitRefused,
                   "tessaro: error 342: *TIEF -1e999 is not a finite number"},
        HostileJob{"InfeedKindNan", Settings::kCfg, "*ZUSTELL_ART nan\n", "", "", kExitRefused,
                   "tessaro: error 342: *ZUSTELL_ART nan is not a finite number"},
        HostileJob{"PcfRetractPlaneNan", Settings::kPcf, "retractPlane := nan\n", "", "",
                   kExitRefused, "tessaro: error 342: *SICHEBENE nan is not a finite number"},
        HostileJob{"PcfClearancePlaneInf", Settings::kPcf, "clearancePlane := inf\n", "", "",
                   kExitRefused, "tessaro: error 342: clearancePlane inf is not a finite number"},
        // Stepovers that cannot step: refused as such, never as lost memory.
        HostileJob{"StepoverZero", Settings::kCfg, "*HORIZUSTEL 0\n", "", "", kExitRefused,
                   "tessaro: error 343: stepover *HORIZUSTEL 0 is not greater than 0"},
        HostileJob{"StepoverNegative", Settings::kCfg, "*HORIZUSTEL -0.5\n", "", "", kExitRefused,
                   "tessaro: error 343: stepover *HORIZUSTEL -0.5 is not greater than 0"},
        HostileJob{"StepoverWithADecimalComma", Settings::kCfg, "*HORIZUSTEL 0,5\n", "", "",
                   kExitRefused,
                   "tessaro: error 357: value of the tool or the path is not a number: "
                   "job.CFG:16: *HORIZUSTEL 0,5 (a decimal comma: write 0.5)"},
        HostileJob{"StepoverNan", Settings::kCfg, "*HORIZUSTEL nan\n", "", "", kExitRefused,
                   "tessaro: error 342: *HORIZUSTEL nan is not a finite number"},
        // Jobs that ask for more lines, levels or samples than any finishing
        // job: refused before anything is made for them.
        HostileJob{
            "StepoverOfANanometre", Settings::kCfg, "*HORIZUSTEL 1e-9\n", "", "", kExitRefused,
            "tessaro: error 344: the job asks for too much: *HORIZUSTEL 1e-09: 30000000002 lines"},
        // Every boundary is counted before the first is machined.
        HostileJob{"SecondBoundaryAKilometreAcross", Settings::kCfg, "*BOUNDARY strip.bnd\n", "",
                   "", kExitRefused,
                   "tessaro: error 344: the job asks for too much: *HORIZUSTEL 5: 200002 lines"},
        HostileJob{
            "ToolRadiusOfAThousandKilometres", Settings::kCfg, "*FRRADIUS 1e9\n", "", "",
            kExitRefused,
            "tessaro: error 344: the job asks for too much: *VERTZUSTEL 100: 10000001 levels"},
        HostileJob{"VerticalStepOfAMicrometre", Settings::kCfg, "*VERTZUSTEL 1e-6\n*TIEF -10\n", "",
                   "", kExitRefused,
                   "tessaro: error 344: the job asks for too much: *VERTZUSTEL 1e-06: "},
        HostileJob{"SampleStepOfANanometre", Settings::kCfg, "*STEP_MAX 1e-9\n", "", "",
                   kExitRefused,
                   "tessaro: error 344: the job asks for too much: *STEP_MAX 1e-09: "},
        HostileJob{"StockHeightOfAThousandKilometres", Settings::kCfg, "*STOCK_HEIGHT 1e9\n", "",
                   "", kExitRefused,
                   "tessaro: error 344: the job asks for too much: *STOCK_HEIGHT 1e+09: "},
        // A tool without radius is refused, never reported as a stopped run.
        HostileJob{"ToolRadiusZero", Settings::kCfg, "*FRRADIUS 0\n", "", "", kExitRefused,
                   "tessaro: error 341: tool radius 0 is not greater than 0"},
        HostileJob{"ToolRadiusNegative", Settings::kCfg, "*FRRADIUS -3\n", "", "", kExitRefused,
                   "tessaro: error 341: tool radius -3.000000 is not greater than 0"},
        HostileJob{"ToolRadiusNan", Settings::kCfg, "*FRRADIUS nan\n", "", "", kExitRefused,
                   "tessaro: error 342: *FRRADIUS nan is not a finite number"},
        // What a new user hits: keys and values that are not what they look
        // like are told with the file, the line and the key; a value that
        // would change the tool or the path refuses the job.
        HostileJob{"MisspeltKey", Settings::kCfg, "*HORIZUSTELL 0.5\n", "", "", kExitDone,
                   "tessaro: warning 354: unknown key, line ignored: job.CFG:16: *HORIZUSTELL 0.5"},
        HostileJob{"TrailingCharacters", Settings::kCfg, "*HORIZUSTEL 5x\n", "", "", kExitDone,
                   "tessaro: warning 355: value is not entirely a number: job.CFG:16: "
                   "*HORIZUSTEL 5x, read as 5"},
        HostileJob{"DecimalCommaInAFeed", Settings::kCfg, "*XVORSCHUB 2400,5\n", "", "", kExitDone,
                   "tessaro: warning 356: decimal comma, the digits after it are dropped: "
                   "job.CFG:16: *XVORSCHUB 2400,5, read as 2400"},
        HostileJob{"DecimalCommaInTheToolRadius", Settings::kCfg, "*FRRADIUS 3,5\n", "", "",
                   kExitRefused,
                   "tessaro: error 357: value of the tool or the path is not a number: "
                   "job.CFG:16: *FRRADIUS 3,5 (a decimal comma: write 3.5)"},
        HostileJob{"ToolRadiusAsAWord", Settings::kCfg, "*FRRADIUS three\n", "", "", kExitRefused,
                   "tessaro: error 357: value of the tool or the path is not a number: "
                   "job.CFG:16: *FRRADIUS three"},
        // The same in PCF settings (the job's own lines end at line 11).
        HostileJob{"PcfMisspeltKey", Settings::kPcf, "infeedLenght := 0.5\n", "", "", kExitDone,
                   "tessaro: warning 354: unknown key, line ignored: job.pcf:12: infeedLenght 0.5"},
        HostileJob{"PcfTrailingCharacters", Settings::kPcf, "infeedLength := 5x\n", "", "",
                   kExitDone,
                   "tessaro: warning 355: value is not entirely a number: job.pcf:12: "
                   "infeedLength 5x, read as 5"},
        HostileJob{"PcfDecimalCommaInAFeed", Settings::kPcf, "planeFeedrate := 2400,5\n", "", "",
                   kExitDone,
                   "tessaro: warning 356: decimal comma, the digits after it are dropped: "
                   "job.pcf:12: planeFeedrate 2400,5, read as 2400"},
        HostileJob{"PcfDecimalCommaInTheToolDiameter", Settings::kPcf, "toolDiameter := 6,5\n", "",
                   "", kExitRefused,
                   "tessaro: error 357: value of the tool or the path is not a number: "
                   "job.pcf:12: toolDiameter 6,5 (a decimal comma: write 6.5)"},
        HostileJob{"PcfToolDiameterAsAWord", Settings::kPcf, "toolDiameter := six\n", "", "",
                   kExitRefused,
                   "tessaro: error 357: value of the tool or the path is not a number: "
                   "job.pcf:12: toolDiameter six"},
        HostileJob{"MissingBoundaryFile", Settings::kCfg, "*BOUNDARY nosuch.bnd\n", "", "",
                   kExitFailed, "tessaro: error 304: boundary file nosuch.bnd cannot be read"},
        // A value outside the range of its key is named with its file and
        // line; a tool type that does not exist refuses the job, another
        // value is warned about and used.
        HostileJob{"ToolTypeThatDoesNotExist", Settings::kCfg, "*FRTYP 9\n", "", "", kExitRefused,
                   "tessaro: error 361: value outside the range of its key, job refused: "
                   "job.CFG:16: *FRTYP 9: allowed 1, 2 or 3"},
        HostileJob{"GridOutsideItsRange", Settings::kCfg, "*GRID_XY 5\n", "", "", kExitDone,
                   "tessaro: warning 360: value outside the range of its key: job.CFG:16: *GRID_XY "
                   "5: allowed 10 to 100"},
        HostileJob{"PcfSpindleSpeedNegative", Settings::kPcf, "spindleSpeed := -500\n", "", "",
                   kExitDone,
                   "tessaro: warning 360: value outside the range of its key: job.pcf: "
                   "spindleSpeed -500 (*DREHZAHL -500): allowed at "
                   "least 0"},
        // An editor's byte-order mark before *APT: the POF still goes to its
        // file.
        HostileJob{"ByteOrderMarkBeforeApt", Settings::kCfg, "", kMark, "", kExitDone, ""},
        HostileJob{"PcfByteOrderMark", Settings::kPcf, "", kMark, "", kExitDone, ""},
        // Settings from a standard input without end.
        HostileJob{"StdinFromDevZero", Settings::kStdin, "", "", "/dev/zero", kExitNoRun,
                   "tessaro: error 338: settings from standard input are not text"},
        // Output that is lost fails the run, and the summary claims no paths
        // for it: a POF "file" that keeps nothing, a POF file cut by the
        // file-size limit, spill files of the line store cut by it before
        // any path was written.
        HostileJob{"PofToDevFull", Settings::kCfg, "*APT /dev/full\n", "", "", kExitFailed,
                   "tessaro: error 339: POF file /dev/full cannot be written", 0,
                   "output /dev/full not written, 0 paths, 0 points"},
        // A second run of the job in the same directory ends at once: the
        // first one writes to out.pof.
        HostileJob{"PofLockedByAnotherRun", Settings::kCfg, "", "", "", kExitFailed,
                   "tessaro: error 352: POF file out.pof is being written by another run", 0,
                   "output out.pof not written, 0 paths, 0 points", true},
        HostileJob{"PofCutByTheFileSizeLimit", Settings::kCfg, "*HORIZUSTEL 0.5\n", "", "",
                   kExitFailed, "tessaro: error 345: output lost: out.pof: File too large", 8192,
                   "failed (status 1), output out.pof not written, 0 paths, 0 points"},
        HostileJob{"SpillFileCutByTheFileSizeLimit", Settings::kCfg,
                   "*HORIZUSTEL 0.05\n*PATH_CASH_CT 1\n", "", "", kExitFailed,
                   "tessaro: error 345: output lost: tmp/tessaro-run.", 8192, "failed (status 1)"},
        // An approach or retract macro from a file that is not there is
        // refused: its moves would vanish from the output.
        HostileJob{"MacroFileNotNamed", Settings::kCfg, "*MACRO_START 100\n", "", "", kExitRefused,
                   "tessaro: error 353: macro file cannot be read: *MACRO_SNAME no file named"},
        HostileJob{"MacroFileMissing", Settings::kCfg, "*MACRO_START 100\n*MACRO_SNAME in.mac\n",
                   "", "", kExitRefused,
                   "tessaro: error 353: macro file cannot be read: *MACRO_SNAME in.mac: No such "
                   "file or directory"},
        HostileJob{"MacroFileDamaged", Settings::kCfg, "*MACRO_START 100\n*MACRO_SNAME bad.mac\n",
                   "", "", kExitRefused,
                   "tessaro: error 353: macro file cannot be read: *MACRO_SNAME bad.mac:2: LIN(3)"},
        HostileJob{"MacroFileFromDevZero", Settings::kCfg,
                   "*MACRO_END 100\n*MACRO_ENAME /dev/zero\n", "", "", kExitRefused,
                   "tessaro: error 353: macro file cannot be read: *MACRO_ENAME /dev/zero: not a "
                   "regular file"},
        // Damaged boundaries are refused naming the file and line; one
        // beside the model is machined with a warning.
        HostileJob{"BoundaryVertexOverflows", Settings::kCfg, "*BOUNDARY overflow.bnd\n", "", "",
                   kExitFailed,
                   "tessaro: error 346: coordinate that is not a finite number within 1e6 mm at "
                   "overflow.bnd:3: X1e999 Y5 Z0"},
        HostileJob{"BoundaryVertexBeyondAKilometre", Settings::kCfg, "*BOUNDARY huge.bnd\n", "", "",
                   kExitFailed,
                   "tessaro: error 346: coordinate that is not a finite number within 1e6 mm at "
                   "huge.bnd:3: X1e308 Y5 Z0"},
        HostileJob{"BoundaryVertexNan", Settings::kCfg, "*BOUNDARY nan.bnd\n", "", "", kExitFailed,
                   "tessaro: error 346: coordinate that is not a finite number within 1e6 mm at "
                   "nan.bnd:4: Xnan Y35 Z0"},
        HostileJob{"BoundaryCutToTwoPoints", Settings::kCfg, "*BOUNDARY cut.bnd\n", "", "",
                   kExitFailed,
                   "tessaro: error 347: boundary of fewer than three distinct points at cut.bnd:1: "
                   "**BND 1"},
        HostileJob{"BoundaryAKilometreBesideTheModel", Settings::kCfg, "*BOUNDARY far.bnd\n", "",
                   "", kExitDone,
                   "tessaro: warning 348: boundary beside the model, machined all the same: "
                   "far.bnd: boundary 1"},
        // ---- Guide-curve strategies ----
        // A stepover of a nanometre is counted across the boundary before
        // any offset of the profile is made (the offsets would all lie on
        // the profile), and before the pocket strategy computes its rings.
        HostileJob{"EquidistantStepoverOfANanometre", Settings::kCfg,
                   "*BEARBEITRICHT 3\n*PROFIL sq.prf\n*HORIZUSTEL 1e-9\n", "", "", kExitRefused,
                   "tessaro: error 344: the job asks for too much: *HORIZUSTEL 1e-09: 30000000002 "
                   "lines"},
        HostileJob{"PocketStrategyStepoverOfANanometre", Settings::kCfg,
                   "*BEARBEITRICHT 10\n*PROFIL sq.prf\n*HORIZUSTEL 1e-9\n", "", "", kExitRefused,
                   "tessaro: error 344: the job asks for too much: *HORIZUSTEL 1e-09: 30000000002 "
                   "lines"},
        // The profile strategy on its default range (10 m to one side, 1 m
        // to the other) makes only the offsets that reach the part.
        HostileJob{"ProfileStrategyOnItsDefaultRange", Settings::kCfg,
                   "*BEARBEITRICHT 8\n*PROFIL line.prf\n*HORIZUSTEL 0.5\n", "", "", kExitDone,
                   "tessaro: note 367: profile offsets made: 163 of 22001 from *PROFIL_MIN -10000 "
                   "to *PROFIL_MAX 1000"}),
    [](const ::testing::TestParamInfo<HostileJob>& info) { return std::string(info.param.name); });

// Runs ended by signals before the run could clean up itself: a second
// signal, or a run that does not stop within the host's grace time.  The
// host removes the run's temporary directory before it exits, so that no
// spill file, projected boundary or other temporary file survives.
struct SignalledJob {
  const char* name;
  std::vector<int> signals;  // sent one after the other
  // The run is blocked writing its POF text to standard output, a pipe
  // nobody reads, and never reaches a break poll; otherwise it computes a
  // fine level whose lines go to spill files.
  bool blocked;
  std::string message;  // a line of standard error starts with this
  // The blocked run is the PCF example job instead: its boundary is
  // converted from a kFY geometry file into files of the run.
  bool pcf = false;
};

class SignalledJobs : public ::testing::TestWithParam<SignalledJob> {};

// Whether any file (not a directory) lies under path.
bool holdsAFile(const std::string& path) {
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(path, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (!it->is_directory(ec)) return true;
  }
  return false;
}

TEST_P(SignalledJobs, EndInterruptedAndLeaveNoTemporaryFile) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "signals are held back under ThreadSanitizer";
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
  GTEST_SKIP() << "signals are held back under ThreadSanitizer";
#endif
#endif
  const SignalledJob& job = GetParam();
  TempDir dir;
  std::filesystem::create_directory(dir.file("tmp"));
  ProcessOptions options;
  options.workDir = dir.path();
  options.env = {std::string("TESSARO_LIBRARY=") + TESSARO_LIBRARY_PATH};
  options.timeoutSeconds = 60;
  int pipeReader = -1;
  std::string option = "-Sjob.CFG";
  if (job.pcf) {
    // Without its POF file: the POF text goes to standard output.
    const std::filesystem::path example =
        std::filesystem::path(TESSARO_SOURCE_DIR) / "examples" / "pcf_job";
    for (const char* name : {"qzProf.def", "step.stl", "geo.kfy"}) {
      std::filesystem::copy_file(example / name, dir.file(name));
    }
    std::string settings;
    for (const std::string& line : tsupport::splitLines(tsupport::readFile(example / "job.pcf"))) {
      if (line.rfind("pofFilename", 0) != 0) settings += line + "\n";
    }
    ASSERT_TRUE(tsupport::writeFile(dir.file("job.pcf"), settings + "tempDirectory := tmp\n"));
    option = "-Sjob";
  } else if (job.blocked) {
    // The roof with its boundary projected onto it (the projected boundary
    // is a temporary file of the whole run).
    ASSERT_TRUE(tsupport::writeFile(dir.file("roof.stl"), testmodels::roofStl()));
    ASSERT_TRUE(tsupport::writeFile(
        dir.file("square.bnd"), "**BND 1\nX5 Y5 Z0\nX35 Y5 Z0\nX35 Y35 Z0\nX5 Y35 Z0\n**END\n"));
    ASSERT_TRUE(tsupport::writeFile(
        dir.file("job.CFG"),
        "*APPROX roof.stl\n*BOUNDARY square.bnd\n*BND_PROJECT 1\n*TMP_DIR tmp\n*FRTYP 1\n"
        "*FRRADIUS 3\n*HORIZUSTEL 0.5\n*VERTZUSTEL 100\n*BEARBEITRICHT 2\n*LAUF 2\n*TIEF -1\n"
        "*SICHEBENE 50\n*SICHDIST 2\n*PRECISION 0.01\n*ZUSTELL_ART 1\n"));
  } else {
    // A fine height field (about 200,000 triangles) under many lines; every
    // stored line beyond the first of a slot goes to its spill file.
    const std::vector<Tri> field = testmodels::heightField(
        [](double x, double y) { return 5 * std::sin(x / 7) * std::cos(y / 9); }, 0, 100, 0, 100,
        316, 316);
    ASSERT_TRUE(testmodels::writeBinaryStl(dir.file("field.stl"), field));
    ASSERT_TRUE(tsupport::writeFile(dir.file("job.CFG"),
                                    "*APT out.pof\n*APPROX field.stl\n*TMP_DIR tmp\n*FRTYP 1\n"
                                    "*FRRADIUS 3\n*HORIZUSTEL 0.02\n*VERTZUSTEL 100\n"
                                    "*BEARBEITRICHT 2\n*LAUF 2\n*TIEF -10\n*SICHEBENE 50\n"
                                    "*PRECISION 0.001\n*ZUSTELL_ART 1\n*PATH_CASH_CT 1\n"));
  }
  if (job.blocked) {
    // The POF text goes to a pipe of one page that fills at once.
    ASSERT_EQ(mkfifo(dir.file("pof.fifo").c_str(), 0600), 0);
    pipeReader = open(dir.file("pof.fifo").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(pipeReader, 0);
    fcntl(pipeReader, F_SETPIPE_SZ, 4096);
    options.stdoutPath = dir.file("pof.fifo");
  }
  tsupport::Process host({TESSARO_HOST_PATH, option}, options);
  // The signals come once the run has files in its temporary directory
  // (and, blocked, once it waits on the full pipe).
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(40);
  auto ready = [&] {
    if (!holdsAFile(dir.file("tmp"))) return false;
    if (pipeReader < 0) return true;
    int queued = 0;
    return ioctl(pipeReader, FIONREAD, &queued) == 0 && queued >= fcntl(pipeReader, F_GETPIPE_SZ);
  };
  while (!ready() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(holdsAFile(dir.file("tmp"))) << "no temporary file before the signal";
  // A blocked run cannot stop, so its signals may come apart (two Ctrl-C
  // at once would merge into one); signals to a working run come at once,
  // before it could stop on the first.
  for (const int sig : job.signals) {
    host.signal(sig);
    if (job.blocked) std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  const ProcessResult r = host.wait();
  if (pipeReader >= 0) close(pipeReader);
  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(r.termSignal, 0);
  EXPECT_EQ(r.exitCode, kExitInterrupted) << r.err;
  const std::vector<std::string> err = tsupport::splitLines(r.err);
  EXPECT_TRUE(std::any_of(err.begin(), err.end(),
                          [&](const std::string& l) { return l.rfind(job.message, 0) == 0; }))
      << job.message << "\n"
      << r.err;
  EXPECT_TRUE(std::filesystem::is_empty(dir.file("tmp")));
}

INSTANTIATE_TEST_SUITE_P(
    Signals, SignalledJobs,
    ::testing::Values(
        SignalledJob{"SecondCtrlC", {SIGINT, SIGINT}, true, "tessaro: interrupted"},
        SignalledJob{
            "TerminateAndHangUpDuringALevel", {SIGTERM, SIGHUP}, false, "tessaro: interrupted"},
        SignalledJob{"CtrlCToARunThatDoesNotStop",
                     {SIGINT},
                     true,
                     "tessaro: the run did not stop within 5 seconds"},
        // The converted geometry of a PCF job goes with the
        // run's directory.
        SignalledJob{"PcfSecondCtrlC", {SIGINT, SIGINT}, true, "tessaro: interrupted", true},
        SignalledJob{"PcfCtrlCToARunThatDoesNotStop",
                     {SIGINT},
                     true,
                     "tessaro: the run did not stop within 5 seconds",
                     true}),
    [](const ::testing::TestParamInfo<SignalledJob>& info) {
      return std::string(info.param.name);
    });

// ---- Stop requests during long guide-curve runs ----
// A run that offsets a profile of 100,000 points polls the stop word in its
// offsets: SIGTERM ends it as a stopped run (status 100) at once, its
// temporary files removed.
struct StoppedJob {
  const char* name;
  std::string keys;  // the strategy's lines
};

class StoppedJobs : public ::testing::TestWithParam<StoppedJob> {};

TEST_P(StoppedJobs, EndStoppedWithinASecondOfTheSignal) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "signals are held back under ThreadSanitizer";
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
  GTEST_SKIP() << "signals are held back under ThreadSanitizer";
#endif
#endif
  constexpr int kExitStopped = 100;
  const StoppedJob& job = GetParam();
  TempDir dir;
  std::filesystem::create_directory(dir.file("tmp"));
  ASSERT_TRUE(tsupport::writeFile(dir.file("roof.stl"), testmodels::roofStl()));
  ASSERT_TRUE(tsupport::writeFile(dir.file("square.bnd"),
                                  "**BND 1\nX5 Y5 Z0\nX35 Y5 Z0\nX35 Y35 Z0\nX5 Y35 Z0\n**END\n"));
  // A circle of radius 12 about the square's middle in 100,000 points.
  std::string circle = "**PRF 1\n";
  constexpr int kPoints = 100000;
  for (int i = 0; i <= kPoints; ++i) {
    const double a = 2 * M_PI * (i % kPoints) / kPoints;
    char line[64];
    std::snprintf(line, sizeof line, "X%.6f Y%.6f Z0\n", 20 + 12 * std::cos(a),
                  20 + 12 * std::sin(a));
    circle += line;
  }
  ASSERT_TRUE(tsupport::writeFile(dir.file("circle.prf"), circle + "**END\n"));
  // A wavy line across the square in as many points.
  std::string wave = "**PRF 1\n";
  for (int i = 0; i <= kPoints; ++i) {
    const double t = static_cast<double>(i) / kPoints;
    char line[64];
    std::snprintf(line, sizeof line, "X%.6f Y%.6f Z0\n", 5 + 30 * t, 20 + 0.5 * std::sin(40 * t));
    wave += line;
  }
  ASSERT_TRUE(tsupport::writeFile(dir.file("wave.prf"), wave + "**END\n"));
  ASSERT_TRUE(tsupport::writeFile(dir.file("job.CFG"), kRoofJob + job.keys));
  ProcessOptions options;
  options.workDir = dir.path();
  options.env = {std::string("TESSARO_LIBRARY=") + TESSARO_LIBRARY_PATH};
  options.timeoutSeconds = 60;
  tsupport::Process host({TESSARO_HOST_PATH, "-Sjob.CFG"}, options);
  // The run is busy with the offsets of the profile by then.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  const auto signalled = std::chrono::steady_clock::now();
  host.signal(SIGTERM);
  const ProcessResult r = host.wait();
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - signalled).count();
  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(r.termSignal, 0);
  EXPECT_EQ(r.exitCode, kExitStopped) << r.err;
#ifndef TESSARO_SANITIZED
  EXPECT_LT(seconds, 1.0);
#endif
  EXPECT_FALSE(holdsAFile(dir.file("tmp")));
  const std::string pof = tsupport::readFile(dir.file("out.pof"));
  EXPECT_EQ(pof.find("\n12: G 1 pth\n"), std::string::npos) << "a stopped job cut";
}

INSTANTIATE_TEST_SUITE_P(
    Guides, StoppedJobs,
    ::testing::Values(
        StoppedJob{"Equidistant", "*BEARBEITRICHT 3\n*PROFIL circle.prf\n*HORIZUSTEL 4\n"},
        // On its default range of offsets.
        StoppedJob{"ProfileStrategy", "*BEARBEITRICHT 8\n*PROFIL wave.prf\n*HORIZUSTEL 0.5\n"}),
    [](const ::testing::TestParamInfo<StoppedJob>& info) { return std::string(info.param.name); });

}  // namespace
