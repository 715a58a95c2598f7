// Hostile jobs through the host program: absurd or broken values, settings
// that are not what they seem.  Each ends within seconds, with its exit
// status and the numbered message that names the fault, under an address
// space the test sets, and leaves nothing in the job's temporary directory.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/messages/message_texts.h"
#include "support/sanitizers.h"
#include "support/subprocess.h"
#include "support/temp_dir.h"
#include "support/test_models.h"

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

#ifdef TESSARO_SANITIZED
constexpr double kSanitizerSlowdown = 5;
#else
constexpr double kSanitizerSlowdown = 1;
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
             unsigned long long fileSize = 0, std::string summary = "", bool pofLocked = false,
             double cpuSeconds = 0)
      : name(name),
        settings(settings),
        lines(std::move(lines)),
        before(std::move(before)),
        stdinPath(std::move(stdinPath)),
        exitCode(exitCode),
        message(std::move(message)),
        fileSize(fileSize),
        summary(std::move(summary)),
        pofLocked(pofLocked),
        cpuSeconds(cpuSeconds) {}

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
  // Processor seconds the host may take (0: not checked); the sanitizer
  // builds allow kSanitizerSlowdown times as many.
  double cpuSeconds;
};

class HostileJobs : public ::testing::TestWithParam<HostileJob> {};

// Processor seconds (user and system) of the children this test waited for.
double childProcessorSeconds() {
  rusage u{};
  getrusage(RUSAGE_CHILDREN, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         1e-6 * static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

// A circle of n points about (cx, cy) as a BND block, clockwise or not.
std::string circleBlock(int block, double cx, double cy, double r, int n, bool ccw) {
  std::string text = "**BND " + std::to_string(block) + "\n";
  char line[96];
  for (int a = 0; a < n; ++a) {
    const double t = 2 * M_PI * a / n * (ccw ? 1 : -1);
    std::snprintf(line, sizeof line, "X%.6f Y%.6f Z0.000000\n", cx + r * std::cos(t),
                  cy + r * std::sin(t));
    text += line;
  }
  return text + "**END\n";
}

// A circle of radius 12 about (20, 20) in n points as a closed profile.
std::string circleProfile(int n) {
  std::string circle = "**PRF 1\n";
  for (int i = 0; i <= n; ++i) {
    const double a = 2 * M_PI * (i % n) / n;
    char line[64];
    std::snprintf(line, sizeof line, "X%.6f Y%.6f Z0\n", 20 + 12 * std::cos(a),
                  20 + 12 * std::sin(a));
    circle += line;
  }
  return circle + "**END\n";
}

// The files that the job's lines name beside the roof: a plate with a
// tower, and large boundary files over the roof: many small blocks (400
// circles of 30 points on a grid, each with a circle turned the other way
// inside it), and 400 nested circles of 800 points (about 11 MB), turned
// alternately, whose island detection took some seconds when every pair
// was first tested for crossings.  The benchmark
// (bench/boundaries/bnd_read_bench) reads files ten times as large.
void writeNamedFiles(const TempDir& dir, const std::string& lines) {
  if (lines.find("blocks.bnd") != std::string::npos) {
    std::string text;
    int block = 0;
    for (int i = 0; i < 20; ++i) {
      for (int j = 0; j < 20; ++j) {
        text += circleBlock(++block, 0.5 + i, 0.5 + j, 0.45, 30, false);
        text += circleBlock(++block, 0.6 + i, 0.5 + j, 0.2, 30, true);
      }
    }
    ASSERT_TRUE(tsupport::writeFile(dir.file("blocks.bnd"), text));
  }
  if (lines.find("tower.stl") != std::string::npos) {
    // A plate (0, 0)-(40, 40) at height 0 with a tower of 50 on (30, 0)-(40,
    // 40), and a boundary on the plate 10 away from the tower.
    auto facet = [](const char* a, const char* b, const char* c) {
      return std::string("facet normal 0 0 1\nouter loop\nvertex ") + a + "\nvertex " + b +
             "\nvertex " + c + "\nendloop\nendfacet\n";
    };
    ASSERT_TRUE(tsupport::writeFile(
        dir.file("tower.stl"),
        "solid tower\n" + facet("0 0 0", "30 0 0", "30 40 0") +
            facet("0 0 0", "30 40 0", "0 40 0") + facet("30 0 0", "30 0 50", "30 40 50") +
            facet("30 0 0", "30 40 50", "30 40 0") + facet("30 0 50", "40 0 50", "40 40 50") +
            facet("30 0 50", "40 40 50", "30 40 50") + "endsolid tower\n"));
    ASSERT_TRUE(tsupport::writeFile(
        dir.file("plate.bnd"), "**BND 1\nX2 Y5 Z0\nX17 Y5 Z0\nX17 Y35 Z0\nX2 Y35 Z0\n**END\n"));
  }
  // A circle of radius 12 about the square's middle in 100,000 points, and
  // a wave across the square in 1,000 points whose offsets beyond its
  // crests cannot be made.
  if (lines.find("circle100k.prf") != std::string::npos) {
    ASSERT_TRUE(tsupport::writeFile(dir.file("circle100k.prf"), circleProfile(100000)));
  }
  if (lines.find("wave.prf") != std::string::npos) {
    std::string wave = "**PRF 1\n";
    for (int i = 0; i <= 1000; ++i) {
      const double t = i / 1000.0;
      char line[64];
      std::snprintf(line, sizeof line, "X%.6f Y%.6f Z0\n", 5 + 30 * t, 20 + 0.5 * std::sin(40 * t));
      wave += line;
    }
    ASSERT_TRUE(tsupport::writeFile(dir.file("wave.prf"), wave + "**END\n"));
  }
  if (lines.find("nested.bnd") != std::string::npos) {
    std::string text;
    for (int k = 0; k < 400; ++k) {
      text += circleBlock(k + 1, 20, 20, 19.5 - 0.045 * k, 800, k % 2 != 0);
    }
    ASSERT_TRUE(tsupport::writeFile(dir.file("nested.bnd"), text));
  }
}

// Input files that are not what they must be, and two guide profiles.
void writeInputFiles(const TempDir& dir) {
  std::string many;
  for (int k = 0; k < 100000; ++k) many += "LINE(0.0001)\n";
  std::string some;
  for (int k = 0; k < 2000; ++k) some += "LINE(0.01)\n";
  // Random bytes of a fixed seed (no "*SYN" among them).
  std::string bytes;
  unsigned state = 12345;
  for (int k = 0; k < 4096; ++k) {
    state = state * 1103515245u + 12345u;
    bytes.push_back(static_cast<char>(state >> 16));
  }
  const std::string facet =
      "facet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 40 0 0\nvertex 40 40 0\n"
      "endloop\nendfacet\n";
  const std::pair<const char*, std::string> files[] = {
      {"huge.mac", "LINE(1e300)\n"},
      {"nul.mac", std::string("LINE(3)\0garbage\n", 16)},
      {"many.mac", many},
      {"some.mac", some},
      {"bytes.syn", bytes},
      {"nan.syn", "*SYNC\nx20 y10 z0 X12 Ynan Z0\n"},
      {"cut.syn", "*SYNC\nx20 y10 z0 X12 Y"},
      {"low.prf", "**PRF 1\nX5 Y10 Z0\nX35 Y10 Z0\n**END\n"},
      {"high.prf", "**PRF 1\nX5 Y30 Z0\nX35 Y30 Z0\n**END\n"},
      {"empty.prf", ""},
      {"one.crv", "X10 Y10 Z5\n"},
      {"faket.stl", "solid a\n" + facet +
                        "faket normal 0 0 1\nouter loop\nvertex 0 0 0\n"
                        "vertex 40 40 0\nvertex 0 40 0\nendloop\nendfacet\nendsolid a\n"},
  };
  for (const auto& [name, text] : files) {
    ASSERT_TRUE(tsupport::writeFile(dir.file(name), text));
  }
}

// The values ("number,value") of the error-level messages among the records
// that the host wrote to path: records of code 101 whose number the message
// table marks as an error.
std::vector<std::string> errorsInRecords(const std::string& path) {
  std::vector<std::string> errors;
  for (const std::string& line : tsupport::splitLines(tsupport::readFile(path))) {
    // fn0 0 101 "error" "332,a.stl" ""
    const std::size_t at = line.find(" 101 \"error\" \"");
    if (at == std::string::npos) continue;
    const std::size_t from = at + std::strlen(" 101 \"error\" \"");
    const std::string value = line.substr(from, line.find('"', from) - from);
    const MsgText* row = msgTextFind(std::atoi(value.c_str()));
    if (row != nullptr && row->kind == MsgKind::kError) errors.push_back(value);
  }
  return errors;
}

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
      {"beside.bnd", "**BND 1\nX390 Y5 Z0\nX420 Y5 Z0\nX420 Y35 Z0\nX390 Y35 Z0\n**END\n"},
      {"onAndBeside.bnd",
       "**BND 1\nX5 Y5 Z0\nX35 Y5 Z0\nX35 Y35 Z0\nX5 Y35 Z0\n**END\n"
       "**BND 2\nX390 Y5 Z0\nX420 Y5 Z0\nX420 Y35 Z0\nX390 Y35 Z0\n**END\n"},
  };
  for (const auto& [name, text] : boundaries) {
    ASSERT_TRUE(tsupport::writeFile(dir.file(name), text));
  }
  writeNamedFiles(dir, job.lines);
  // A macro file whose second line is no command.
  ASSERT_TRUE(tsupport::writeFile(dir.file("bad.mac"), "LINE(2)\nLIN(3)\n"));
  writeInputFiles(dir);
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
  // A hang guard only: the processor time below is the check of how long a
  // job may take, and a sanitizer build on a machine of two cores needs the
  // wall time that many threads of a slowed job take there.
  options.timeoutSeconds = 30 * kSanitizerSlowdown;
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
  const double cpuBefore = childProcessorSeconds();
  const ProcessResult r =
      tsupport::runProcess({TESSARO_HOST_PATH, "--records", "records.txt", option}, options);
  const double cpu = childProcessorSeconds() - cpuBefore;
  if (lockFd >= 0) close(lockFd);
  if (job.cpuSeconds > 0) {
    EXPECT_LT(cpu, job.cpuSeconds * kSanitizerSlowdown);
  }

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
  // An error that the run sent may not stand beside a success: the output
  // of such a run lacks what the error was about.
  if (r.exitCode == kExitDone) {
    for (const std::string& error : errorsInRecords(dir.file("records.txt"))) {
      ADD_FAILURE() << "error " << error << " sent by a run that ended done";
    }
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
                   kExitRefused, "tessaro: error 342: retractPlane nan is not a finite number"},
        HostileJob{"PcfClearancePlaneInf", Settings::kPcf, "clearancePlane := inf\n", "", "",
                   kExitRefused, "tessaro: error 342: clearancePlane inf is not a finite number"},
        // Stepovers that cannot step: refused as such, never as lost memory.
        HostileJob{"StepoverZero", Settings::kCfg, "*HORIZUSTEL 0\n", "", "", kExitRefused,
                   "tessaro: error 343: stepover *HORIZUSTEL 0 is not greater than 0"},
        // A PCF job is told the name it wrote, not the job key it sets.
        HostileJob{"PcfStepoverZero", Settings::kPcf, "infeedLength := 0\n", "", "", kExitRefused,
                   "tessaro: error 343: stepover infeedLength 0 is not greater than 0"},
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
                   "tessaro: error 341: tool radius -3 is not greater than 0"},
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
                   "", kExitRefused,
                   "tessaro: error 348: boundary beside the model, nothing of the part lies in it: "
                   "far.bnd: boundary 1"},
        // ---- Boundaries beside the part, retract planes through it, large
        // boundary files.
        // Nothing of the part lies in a boundary 350 mm beside it, nor in
        // the second boundary of a file whose first one lies on it: the
        // paths would be cut in the air at the model's bottom.
        HostileJob{"BoundaryBesideTheModel", Settings::kCfg, "*BOUNDARY beside.bnd\n", "", "",
                   kExitRefused,
                   "tessaro: error 348: boundary beside the model, nothing of the part lies in it: "
                   "beside.bnd: boundary 1"},
        HostileJob{"SecondBoundaryBesideTheModel", Settings::kCfg, "*BOUNDARY onAndBeside.bnd\n",
                   "", "", kExitRefused,
                   "tessaro: error 348: boundary beside the model, nothing of the part lies in it: "
                   "onAndBeside.bnd: boundary 2"},
        // The roof under the ball reaches 13: a retract "up" from a cut
        // there to a plane at 5 goes down through it, with or without a
        // boundary; with the surface at 4 every cut lies below a plane at
        // 8, but the rapid moves between the eaves cross the ridge.
        HostileJob{"RetractPlaneThroughThePart", Settings::kCfg, "*SICHEBENE 5\n", "", "",
                   kExitRefused,
                   "tessaro: error 316: retract plane below the part where the tool moves, rapid "
                   "moves would go through it: *SICHEBENE 5 below 13"},
        HostileJob{"RetractPlaneThroughThePartWithoutBoundary", Settings::kCfg,
                   "*SICHEBENE 5\n*BOUNDARY\n", "", "", kExitRefused,
                   "tessaro: error 316: retract plane below the part where the tool moves, rapid "
                   "moves would go through it: *SICHEBENE 5 below 13"},
        HostileJob{"RetractPlaneAboveTheCutsBelowTheRidge", Settings::kCfg,
                   "*SICHEBENE 8\n*OBERFL 4\n", "", "", kExitRefused,
                   "tessaro: error 316: retract plane below the part where the tool moves, rapid "
                   "moves would go through it: *SICHEBENE 8 below 13"},
        // A tower of 50 beside a plate: a boundary on the plate away from
        // it keeps every move above the part, one that reaches it does not.
        HostileJob{"RetractPlaneBelowATowerBesideTheBoundary", Settings::kCfg,
                   "*APPROX tower.stl\n*BOUNDARY plate.bnd\n*SICHEBENE 20\n", "", "", kExitDone,
                   "tessaro: warning 319: collision risk: the retract plane lies below the top of "
                   "the part (outside the machined region)"},
        HostileJob{"RetractPlaneBelowATowerInTheBoundary", Settings::kCfg,
                   "*APPROX tower.stl\n*SICHEBENE 20\n", "", "", kExitRefused,
                   "tessaro: error 316: retract plane below the part where the tool moves, rapid "
                   "moves would go through it: *SICHEBENE 20 below 53"},
        // Large boundary files are read and classified in time (n log n).
        HostileJob{"BoundaryFileOfManyBlocks", Settings::kCfg, "*BOUNDARY blocks.bnd\n", "", "",
                   kExitDone, "", 0, "", false, 4},
        HostileJob{"BoundaryFileOfNestedBoundaries", Settings::kCfg, "*BOUNDARY nested.bnd\n", "",
                   "", kExitDone, "", 0, "", false, 4},
        HostileJob{"BoundaryFileOfNestedBoundariesSorted", Settings::kCfg,
                   "*BOUNDARY nested.bnd\n*BND_SORT 1\n", "", "", kExitDone, "", 0, "", false, 4}),
    [](const ::testing::TestParamInfo<HostileJob>& info) { return std::string(info.param.name); });

// Input that is read whole or refused: runaway macros, damaged files,
// errors that end the run, and messages that name the file they are about.
INSTANTIATE_TEST_SUITE_P(
    Inputs, HostileJobs,
    ::testing::Values(
        HostileJob{"MacroOfAHugeLength", Settings::kCfg,
                   "*MACRO_START 100\n*MACRO_SNAME huge.mac\n", "", "", kExitRefused,
                   "tessaro: error 344: the job asks for too much: *MACRO_SNAME huge.mac: a "
                   "macro 1e+300 long (at most 1000)"},
        HostileJob{"MacroLineWithANulByte", Settings::kCfg,
                   "*MACRO_END 100\n*MACRO_ENAME nul.mac\n", "", "", kExitRefused,
                   "tessaro: error 353: macro file cannot be read: *MACRO_ENAME nul.mac:1: "
                   "LINE(3)\\0garbage"},
        // A hundred thousand points a tenth of a micrometre apart, and two
        // thousand at a hundredth of a millimetre, for both macros of each
        // path: the first asks for more points than the job can make, the
        // second runs (its file read once).
        HostileJob{"MacroOfTooManyPoints", Settings::kCfg,
                   "*MACRO_START 100\n*MACRO_SNAME many.mac\n*MACRO_END 100\n"
                   "*MACRO_ENAME many.mac\n",
                   "", "", kExitRefused,
                   "tessaro: error 344: the job asks for too much: *MACRO_SNAME many.mac: 100001 "
                   "points on a macro 10 long (at most 2249)"},
        HostileJob{"MacroFileOfThousandsOfCommands", Settings::kCfg,
                   "*MACRO_START 100\n*MACRO_SNAME some.mac\n*MACRO_END 100\n"
                   "*MACRO_ENAME some.mac\n",
                   "", "", kExitDone, ""},
        HostileJob{"SyncFileOfRandomBytes", Settings::kCfg,
                   "*BEARBEITRICHT 6\n*PROFIL low.prf\n*PROFIL2 high.prf\n*SYNC_OK 1\n"
                   "*NAME_SYNC bytes.syn\n",
                   "", "", kExitFailed,
                   "tessaro: error 681: sync file cannot be read: bytes.syn:1: "},
        HostileJob{
            "SyncFileWithANan", Settings::kCfg,
            "*BEARBEITRICHT 6\n*PROFIL low.prf\n*PROFIL2 high.prf\n*SYNC_OK 1\n"
            "*NAME_SYNC nan.syn\n",
            "", "", kExitFailed,
            "tessaro: error 681: sync file cannot be read: nan.syn:2: x20 y10 z0 X12 Ynan Z0"},
        HostileJob{"SyncFileCutShort", Settings::kCfg,
                   "*BEARBEITRICHT 6\n*PROFIL low.prf\n*PROFIL2 high.prf\n*SYNC_OK 1\n"
                   "*NAME_SYNC cut.syn\n",
                   "", "", kExitFailed,
                   "tessaro: error 681: sync file cannot be read: cut.syn:2: x20 y10 z0 X12 Y"},
        HostileJob{"ToolTableRangeBeyondItsLimit", Settings::kCfg,
                   "*ZUSTELL_ART 2\n*TWIN_TABLE 1-2000000000\n", "", "", kExitRefused,
                   "tessaro: error 903: tool table 1-2000000000: incorrect tool range"},
        HostileJob{"ToolTableWithoutNumbers", Settings::kCfg,
                   "*ZUSTELL_ART 2\n*TWIN_TABLE ,,-,x5-\n", "", "", kExitRefused,
                   "tessaro: error 901: tool table ,,-,x5-: a number is expected"},
        HostileJob{"StlFacetWordMisspelt", Settings::kCfg, "*APPROX faket.stl\n", "", "",
                   kExitFailed,
                   "tessaro: error 334: damaged STL file: faket.stl:11: vertex outside a facet"},
        HostileJob{"ScallopHeightZero", Settings::kCfg, "*ZUSTELL_ART 2\n*SCAL_HEIGHT 0\n", "", "",
                   kExitRefused,
                   "tessaro: error 343: stepover *SCAL_HEIGHT 0 is not greater than 0"},
        HostileJob{"ScallopHeightOfAPicometre", Settings::kCfg,
                   "*ZUSTELL_ART 2\n*SCAL_HEIGHT 1e-12\n", "", "", kExitRefused,
                   "tessaro: error 343: stepover *SCAL_HEIGHT 1e-12 (a scallop height below 1e-05) "
                   "is not greater than 0"},
        HostileJob{"GuideCurveOfOnePoint", Settings::kCfg, "*ZUSTELL_ART 3\n*BAHN_CRV one.crv\n",
                   "", "", kExitFailed,
                   "tessaro: error 307: the offset of the 3D guide curve cannot be made: *BAHN_CRV "
                   "one.crv: 1 point(s), at least 2 needed"},
        HostileJob{"SecondProfileEmpty", Settings::kCfg,
                   "*BEARBEITRICHT 6\n*PROFIL low.prf\n*PROFIL2 empty.prf\n", "", "", kExitFailed,
                   "tessaro: error 310: the guide curve cannot be made: *PROFIL2 empty.prf: no "
                   "profile in it"},
        HostileJob{"SurfacesForBoundariesMissing", Settings::kCfg,
                   "*BOUND_STRATEGY 1\n*USE_PBOUND 2\n*MILL_3DF nosuch.3df\n", "", "", kExitRefused,
                   "tessaro: error 6023: no surfaces selected: *MILL_3DF nosuch.3df: No such file "
                   "or directory"},
        HostileJob{"ModelMissing", Settings::kCfg, "*APPROX mold.stl\n", "", "", kExitFailed,
                   "tessaro: error 332: file cannot be read: *APPROX mold.stl: No such file or "
                   "directory"},
        HostileJob{"ToolRadiusOfANanometre", Settings::kCfg, "*FRRADIUS 1e-9\n", "", "",
                   kExitRefused,
                   "tessaro: error 341: tool radius 1e-09 (a radius below 4e-07) is not greater "
                   "than 0"},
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
                   "to *PROFIL_MAX 1000"},
        // A profile of a hundred thousand points is fitted and offset in
        // seconds, and gives every ring that a profile of a thousand gives.
        HostileJob{"EquidistantOnAProfileOfAHundredThousandPoints", Settings::kCfg,
                   "*BEARBEITRICHT 3\n*PROFIL circle100k.prf\n*HORIZUSTEL 4\n", "", "", kExitDone,
                   "", 0, "12 paths", false, 10},
        // Lines of a guide curve that cannot be made fail the run, never
        // a run done short of them: an offset of the wave beyond its crests,
        // and a first offset that lies wholly inside its closed profile.
        HostileJob{"ProfileStrategyOffsetThatCannotBeMade", Settings::kCfg,
                   "*BEARBEITRICHT 8\n*PROFIL wave.prf\n*HORIZUSTEL 0.5\n", "", "", kExitFailed,
                   "tessaro: error 362: the lines of the guide curve cannot be made: *PROFIL "
                   "wave.prf: offset -29 (of -29 to 29)"},
        HostileJob{"ProfileStrategyFirstOffsetInsideItsProfile", Settings::kCfg,
                   "*BEARBEITRICHT 8\n*PROFIL sq.prf\n*PROFIL_MIN 20\n*PROFIL_MAX 25\n", "", "",
                   kExitFailed,
                   "tessaro: error 362: the lines of the guide curve cannot be made: *PROFIL "
                   "sq.prf: offset 20 (of 20 to 25)"},
        HostileJob{"SequentialProfileStrategyFirstOffsetInsideItsProfile", Settings::kCfg,
                   "*ZUSTELL_ART 0\n*BEARBEITRICHT 8\n*PROFIL sq.prf\n*PROFIL_MIN 20\n"
                   "*PROFIL_MAX 25\n",
                   "", "", kExitFailed,
                   "tessaro: error 320: the guide curve cannot be put back to its first line"}),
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
// A run along the offsets of a profile of 100,000 points polls the stop
// word in its offsets and drops: SIGTERM ends it as a stopped run (status
// 100) at once, its temporary files removed.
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
  constexpr int kPoints = 100000;
  ASSERT_TRUE(tsupport::writeFile(dir.file("circle.prf"), circleProfile(kPoints)));
  // A gently wavy line across the square in as many points.
  std::string wave = "**PRF 1\n";
  for (int i = 0; i <= kPoints; ++i) {
    const double t = static_cast<double>(i) / kPoints;
    char line[64];
    std::snprintf(line, sizeof line, "X%.6f Y%.6f Z0\n", 5 + 30 * t, 20 + 0.5 * std::sin(4 * t));
    wave += line;
  }
  ASSERT_TRUE(tsupport::writeFile(dir.file("wave.prf"), wave + "**END\n"));
  ASSERT_TRUE(tsupport::writeFile(dir.file("job.CFG"), kRoofJob + job.keys));
  ProcessOptions options;
  options.workDir = dir.path();
  options.env = {std::string("TESSARO_LIBRARY=") + TESSARO_LIBRARY_PATH};
  options.timeoutSeconds = 60;
  tsupport::Process host({TESSARO_HOST_PATH, "-Sjob.CFG"}, options);
  // The run is busy with the lines of the profile's offsets by then.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  const auto signalled = std::chrono::steady_clock::now();
  host.signal(SIGTERM);
  const ProcessResult r = host.wait();
  [[maybe_unused]] const double seconds =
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
        // Rings a fiftieth of a millimetre apart.
        StoppedJob{"Equidistant", "*BEARBEITRICHT 3\n*PROFIL circle.prf\n*HORIZUSTEL 0.02\n"},
        // Offsets a fiftieth of a millimetre apart across the part.
        StoppedJob{"ProfileStrategy",
                   "*BEARBEITRICHT 8\n*PROFIL wave.prf\n*HORIZUSTEL 0.02\n*PROFIL_MIN -30\n"
                   "*PROFIL_MAX 30\n"}),
    [](const ::testing::TestParamInfo<StoppedJob>& info) { return std::string(info.param.name); });

}  // namespace
