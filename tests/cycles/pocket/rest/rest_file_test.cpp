// The rest-information file: its lines as written, a byte-exact round trip
// through the reader, the rings that go to a store list instead of a file,
// and the reader's handling of line ends, locales, long and damaged lines.
#include "cycles/pocket/rest/rest_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "cycles/pocket/contours/contour_store.h"
#include "cycles/pocket/offset/offset_shapes.h"
#include "cycles/pocket/run/kernel_errors.h"
#include "cycles/pocket/run/working_scale.h"
#include "support/temp_dir.h"

namespace {

using pocket_offset_test::arc;
using pocket_offset_test::Contour;
using pocket_offset_test::line;

std::vector<int> codes;
int recordCode(int code) {
  codes.push_back(code);
  return code;
}

std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void writeAll(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// A contour of two lines and two arcs, one each way.
Contour mixedContour() {
  return {line(0, 0, 10, 0), arc(10, 5, 10, 0, 15, 5, 1), arc(10, 10, 15, 10, 10, 15, -1),
          line(10, 15, 0, 0)};
}

constexpr const char* kMixedLines =
    "G191 R5.0000\n"
    "G41 X0.0000 Y0.0000\n"
    "G1 X10.0000 Y0.0000\n"
    "G3 X15.0000 Y5.0000 I10.0000 J5.0000\n"
    "G2 X10.0000 Y15.0000 I10.0000 J10.0000\n"
    "G1 X0.0000 Y0.0000\n"
    "G40\n";

class RestFile : public ::testing::Test {
 protected:
  void SetUp() override {
    codes.clear();
    pktSetKernelErrorSink(recordCode);
    pktResetWorkScale();
    ASSERT_EQ(pktListOpen(PktList::Span), 1);
    ASSERT_EQ(pktListOpen(PktList::Rest), 1);
    pktRestSwitches = PktRestSwitches{1, 1, dir_.file("rest.rif")};
  }
  void TearDown() override {
    pktSetKernelErrorSink(nullptr);
    pktResetWorkScale();
    pktListClear(PktList::Span);
    pktListClear(PktList::Rest);
    pktRestSwitches = PktRestSwitches{};
  }
  static void writeContour(const Contour& c) {
    PktContour h{};
    h.elementCount = static_cast<int>(c.size());
    ASSERT_EQ(pktRestFileAdd(c.data(), h.elementCount, &h), 1);
  }
  // Reads the file into SPAN; the result and the radius.
  static int read(double* radius) { return pktRestFileRead(PktList::Span, radius); }

  tsupport::TempDir dir_;
};

TEST_F(RestFile, WritesOneLinePerElementAndReadsThemBackByteForByte) {
  ASSERT_EQ(pktRestFileBegin(5.0), 1);
  writeContour(mixedContour());
  writeContour(pocket_offset_test::rectangle(-1.25, -2.5, 3.125, 4.0625));
  const std::string first = readAll(pktRestSwitches.name);
  EXPECT_EQ(first.substr(0, std::string(kMixedLines).size()), kMixedLines);

  double radius = 0.0;
  ASSERT_EQ(read(&radius), 1);
  EXPECT_EQ(radius, 5.0);
  ASSERT_EQ(pktListCount(PktList::Span), 2);
  PktContour h{};
  pktListGetHeader(PktList::Span, &h, 1);
  EXPECT_EQ(h.level, 2);
  EXPECT_EQ(h.groupMark, 0);

  // What was read, written again, is the same file.
  pktRestSwitches.name = dir_.file("again.rif");
  ASSERT_EQ(pktRestFileBegin(radius), 1);
  for (int i = 0; i < pktListCount(PktList::Span); ++i) {
    std::vector<PktElement> e(kPktMaxElements);
    ASSERT_GE(pktListGet(PktList::Span, e.data(), kPktMaxElements, &h, i), 0);
    ASSERT_EQ(pktRestFileAdd(e.data(), h.elementCount, &h), 1);
  }
  EXPECT_EQ(readAll(pktRestSwitches.name), first);
  EXPECT_TRUE(codes.empty());
}

TEST_F(RestFile, WritesInTheJobsUnitAndReadsIntoTheWorkingUnit) {
  pktWorkScale = 25.0;
  ASSERT_EQ(pktRestFileBegin(12.5), 1);
  writeContour({line(0, 0, 25, 0), line(25, 0, 0, 50), line(0, 50, 0, 0)});
  EXPECT_EQ(readAll(pktRestSwitches.name),
            "G191 R0.5000\nG41 X0.0000 Y0.0000\nG1 X1.0000 Y0.0000\nG1 X0.0000 Y2.0000\n"
            "G1 X0.0000 Y0.0000\nG40\n");
  double radius = 0.0;
  ASSERT_EQ(read(&radius), 1);
  EXPECT_EQ(radius, 12.5);
  std::vector<PktElement> e(3);
  PktContour h{};
  ASSERT_EQ(pktListGet(PktList::Span, e.data(), 3, &h, 0), 0);
  EXPECT_EQ(e[1].p0.x, 25.0);
  EXPECT_EQ(e[1].p1.y, 50.0);
}

TEST_F(RestFile, RingsGoToTheNamedListAndNoFileIsWritten) {
  pktRestSwitches.name = pktListName(PktList::Rest);
  ASSERT_EQ(pktRestFileBegin(5.0), 1);
  writeContour(mixedContour());
  EXPECT_EQ(pktListCount(PktList::Rest), 1);
  EXPECT_FALSE(std::ifstream(dir_.file("REST")).good());
  EXPECT_FALSE(std::ifstream("REST").good());
}

// Every list but REST is a working list of the level: rings appended to it
// would become part of what the level is cut from (its walls in MAIN, its
// rings in SPAN, its islands in INSEL ...).  The name of one is refused as a
// rest file that cannot be written, and the list keeps what it holds.
class RestFileWorkingList : public RestFile, public ::testing::WithParamInterface<PktList> {};

TEST_P(RestFileWorkingList, IsRefusedAndKeepsWhatItHolds) {
  const PktList list = GetParam();
  const bool opened = pktContourStore.lists[static_cast<int>(list)].block != nullptr;
  if (!opened) {
    ASSERT_EQ(pktListOpen(list), 1);
  }
  const Contour held = mixedContour();
  PktContour h{};
  h.elementCount = static_cast<int>(held.size());
  ASSERT_EQ(pktListInsert(list, held.data(), &h, -1), 1);
  const int before = pktListCount(list);
  pktRestSwitches.name = pktListName(list);

  EXPECT_EQ(pktRestFileBegin(5.0), -1);
  const Contour ring = mixedContour();
  EXPECT_EQ(pktRestFileAdd(ring.data(), h.elementCount, &h), -1);
  EXPECT_EQ(codes, (std::vector<int>{kPktCodeRestWrite, kPktCodeRestWrite}));
  EXPECT_EQ(pktListCount(list), before);
  // Nor is a file of the name written where the run stands.
  EXPECT_FALSE(std::ifstream(pktListName(list)).good());
  if (opened) {
    pktListRemoveAll(list);
  } else {
    pktListClear(list);
  }
}

INSTANTIATE_TEST_SUITE_P(Lists, RestFileWorkingList,
                         ::testing::Values(PktList::Main, PktList::Gkt, PktList::Span,
                                           PktList::Insel, PktList::Input, PktList::Orig,
                                           PktList::Temp, PktList::Clamps, PktList::CutGkt,
                                           PktList::CutSpan, PktList::CutBack, PktList::Pocket,
                                           PktList::Sec),
                         [](const ::testing::TestParamInfo<PktList>& i) {
                           std::string name = pktListName(i.param);
                           name.erase(std::remove(name.begin(), name.end(), '_'), name.end());
                           return name;
                         });

TEST_F(RestFile, DoesNothingWhileItsSwitchIsOff) {
  pktRestSwitches.generate = 0;
  pktRestSwitches.evaluate = 0;
  const Contour c = mixedContour();
  PktContour h{};
  double radius = -1.0;
  EXPECT_EQ(pktRestFileBegin(5.0), 0);
  EXPECT_EQ(pktRestFileAdd(c.data(), 4, &h), 0);
  EXPECT_EQ(pktRestFileRead(PktList::Span, &radius), 0);
  EXPECT_FALSE(std::ifstream(pktRestSwitches.name).good());
  EXPECT_EQ(radius, -1.0);
}

TEST_F(RestFile, AFileThatCannotBeWrittenFailsWithItsCode) {
  pktRestSwitches.name = dir_.file("missing/rest.rif");
  EXPECT_EQ(pktRestFileBegin(5.0), -1);
  const Contour c = mixedContour();
  PktContour h{};
  EXPECT_EQ(pktRestFileAdd(c.data(), 4, &h), -1);
  EXPECT_EQ(codes, (std::vector<int>{kPktCodeRestWrite, kPktCodeRestWrite}));
}

// What stands at the rest file's name when the file is begun, made by the
// test in its own directory: anything but a regular file stays as it is.
struct NodeCase {
  const char* name;
  // Makes the node at path; false when it cannot be made here (a device
  // node needs root).
  bool (*make)(const std::string& path);
};

class RestFileNode : public RestFile, public ::testing::WithParamInterface<NodeCase> {};

TEST_P(RestFileNode, IsRefusedAndLeftAsItIs) {
  const std::string path = pktRestSwitches.name;
  if (!GetParam().make(path)) GTEST_SKIP() << "cannot make a " << GetParam().name << " here";
  struct stat before;
  ASSERT_EQ(lstat(path.c_str(), &before), 0);
  EXPECT_EQ(pktRestFileBegin(5.0), -1);
  EXPECT_EQ(codes, std::vector<int>{kPktCodeRestWrite});
  struct stat after;
  ASSERT_EQ(lstat(path.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mode, before.st_mode);
  EXPECT_EQ(after.st_rdev, before.st_rdev);
  // No new file is left beside it.
  const auto entries = std::distance(std::filesystem::directory_iterator(dir_.path()),
                                     std::filesystem::directory_iterator{});
  EXPECT_EQ(entries, std::string(GetParam().name) == "LinkToAFile" ? 2 : 1);
}

INSTANTIATE_TEST_SUITE_P(
    Nodes, RestFileNode,
    ::testing::Values(
        NodeCase{"Fifo", [](const std::string& p) { return mkfifo(p.c_str(), 0644) == 0; }},
        // The numbers of the null device: a rest file named /dev/null must
        // not replace it.
        NodeCase{"NullDevice",
                 [](const std::string& p) {
                   return mknod(p.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
                 }},
        NodeCase{"Directory", [](const std::string& p) { return mkdir(p.c_str(), 0755) == 0; }},
        NodeCase{"LinkToAFile",
                 [](const std::string& p) {
                   writeAll(p + ".target", "G191 R9\n");
                   return symlink((p + ".target").c_str(), p.c_str()) == 0;
                 }}),
    [](const ::testing::TestParamInfo<NodeCase>& i) { return std::string(i.param.name); });

TEST_F(RestFile, ReplacesARegularFileOfItsName) {
  writeAll(pktRestSwitches.name, "old\n");
  ASSERT_EQ(pktRestFileBegin(5.0), 1);
  EXPECT_EQ(readAll(pktRestSwitches.name), "G191 R5.0000\n");
  EXPECT_TRUE(codes.empty());
}

TEST_F(RestFile, IsReadAndWrittenWithAPointWhateverTheLocale) {
  const std::string saved = std::setlocale(LC_NUMERIC, nullptr);
  const bool comma = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
  ASSERT_EQ(pktRestFileBegin(5.0), 1);
  writeContour(mixedContour());
  double radius = 0.0;
  const int result = read(&radius);
  std::setlocale(LC_NUMERIC, saved.c_str());
  EXPECT_EQ(readAll(pktRestSwitches.name), kMixedLines) << (comma ? "de_DE" : "C locale only");
  EXPECT_EQ(result, 1);
  EXPECT_EQ(radius, 5.0);
}

// One file per row: what the reader makes of it.
struct ReadCase {
  const char* name;
  std::string text;
  int result;    // of pktRestFileRead
  int code;      // kernel code sent, 0 none
  int contours;  // in SPAN afterwards (when the read succeeds)
  double lastY;  // end y of the last element of the last contour
};

class RestFileRead : public RestFile, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(RestFileRead, ReadsWhatTheLinesSay) {
  const ReadCase& c = GetParam();
  writeAll(pktRestSwitches.name, c.text);
  double radius = 0.0;
  EXPECT_EQ(read(&radius), c.result);
  EXPECT_EQ(codes, c.code == 0 ? std::vector<int>{} : std::vector<int>{c.code});
  if (c.result < 0) return;
  ASSERT_EQ(pktListCount(PktList::Span), c.contours);
  if (c.contours == 0) return;
  std::vector<PktElement> e(16);
  PktContour h{};
  ASSERT_GE(pktListGet(PktList::Span, e.data(), 16, &h, -1), 0);
  const PktElement& last = e[static_cast<std::size_t>(h.elementCount - 1)];
  EXPECT_EQ(last.type == kPktArc ? last.p2.y : last.p1.y, c.lastY);
}

const std::string kTriangle = "G41 X0 Y0\nG1 X4 Y0\nG1 X0 Y3\nG1 X0 Y0\nG40\n";
const std::string kPadding(150, ' ');

INSTANTIATE_TEST_SUITE_P(
    Lines, RestFileRead,
    ::testing::Values(
        ReadCase{"LfLines", "G191 R5\n" + kTriangle, 1, 0, 1, 0.0},
        ReadCase{"CrLfLines", "G191 R5\r\nG41 X0 Y0\r\nG1 X4 Y0\r\nG1 X0 Y3\r\nG40\r\n", 1, 0, 1,
                 3.0},
        ReadCase{"NoLastLineEnd", "G191 R5\nG41 X0 Y0\nG1 X4 Y0\nG1 X0 Y3\nG40", 1, 0, 1, 3.0},
        ReadCase{"OtherRecordsAndText",
                 "%\n(ring)\nG191 R5\nN10 G41 X0 Y0\nG1 X4 Y0 F100\n"
                 "G90\nG1 X0 Y3\nG40\nM30\n",
                 1, 0, 1, 3.0},
        ReadCase{"RightStartAndOtherRadius", "G192 R5\nG42 X0 Y0\nG1 X4 Y0\nG1 X0 Y3\nG40\n", 2, 0,
                 1, 3.0},
        ReadCase{"NoRadius", kTriangle, 0, 0, 1, 0.0},
        ReadCase{"ArcWithBlanks",
                 "G191 R5\nG41 X 10 Y 0\nG3 X 0 Y 10 I 0 J 0\nG1 X0 Y-10\n"
                 "G40\n",
                 1, 0, 1, -10.0},
        // A line longer than 127 characters stays one record.
        ReadCase{"LongLine",
                 "G191 R5\nG41 X0 Y0\nG1 X4" + kPadding + "Y0\nG1 X0" + kPadding + "Y3\nG40\n", 1,
                 0, 1, 3.0},
        ReadCase{"LineWithoutY", "G191 R5\nG41 X0 Y0\nG1 X4\nG40\n", -1, kPktCodeRestDamaged, 0,
                 0.0},
        ReadCase{"ArcWithoutCentre", "G191 R5\nG41 X0 Y0\nG2 X4 Y0 I2\nG40\n", -1,
                 kPktCodeRestDamaged, 0, 0.0},
        ReadCase{"RadiusWithoutValue", "G191 R\n", -1, kPktCodeRestDamaged, 0, 0.0},
        ReadCase{"PlusSignIsNoValue", "G191 R5\nG41 X+1 Y0\n", -1, kPktCodeRestDamaged, 0, 0.0},
        ReadCase{"ElementOutsideAContour", "G191 R5\nG1 X4 Y0\n", -1, kPktCodeRestDamaged, 0, 0.0},
        ReadCase{"HugeValue", "G191 R5\nG41 X1e999 Y0\n", -1, kPktCodeRestDamaged, 0, 0.0},
        ReadCase{"EndlessLine", "G191 R5\nG41 X0 Y0" + std::string(kPktRestMaxLine, ' ') + "\n", -1,
                 kPktCodeRestDamaged, 0, 0.0}),
    [](const ::testing::TestParamInfo<ReadCase>& i) { return std::string(i.param.name); });

TEST_F(RestFile, AMissingFileCannotBeOpened) {
  double radius = 0.0;
  EXPECT_EQ(read(&radius), -1);
  EXPECT_EQ(codes, std::vector<int>{kPktCodeRestOpen});
}

}  // namespace
