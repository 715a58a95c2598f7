/*
 * Tests the job keyword table and the two readers that fill the shared global jobRecord:
 * jobFileRead parses a text job file and jobApplyCfgLines applies settings lines. The record, the
 * HBND and HSYNC lists and jobNumberFault are shared state, so the fixture resets them before and
 * after each test. The write helper puts each job text into one file in a temporary directory. The
 * listed helper flattens a returned string list so it can be compared. The cases cover table
 * consistency, load values, line parsing rules, integer saturation, non-finite numbers, the host
 * locale and unreadable files.
 */
#include "cycles/profile/job/profile_job_record.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/files/text_helpers.h"
#include "formats/settings/cfg_lines.h"
#include "support/temp_dir.h"

namespace {

class JobRecordTest : public testing::Test {
 protected:
  // Resetting on both sides means a test neither sees values left by another nor leaves any
  // behind; tests outside the fixture call jobRecordReset themselves.
  void SetUp() override { jobRecordReset(); }
  void TearDown() override { jobRecordReset(); }

  // Every call overwrites the same job.txt, so a second write in one test replaces the first text;
  // binary mode keeps "\r\n" and byte order marks exactly as given.
  std::string write(const std::string& text) {
    const std::string path = dir_.file("job.txt");
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }

  tsupport::TempDir dir_;
};

// Walks the list to its null end and skips nodes with null text, so a null list gives an empty
// vector.
std::vector<std::string> listed(const StrList* list) {
  std::vector<std::string> out;
  for (; list != nullptr; list = list->next) {
    if (list->text != nullptr) out.emplace_back(list->text);
  }
  return out;
}

TEST(JobKeywordTableTest, RowsAreUniqueAndStoreIntoFieldsOfTheirType) {
  int rows = 0;
  std::set<std::string> seen;
  // The table ends at a row whose keyword is null; keywords are compared upper-cased, so two rows
  // that differ only in case count as duplicates, matching the case-insensitive lookup.
  for (const JobKeywordTable* r = profJobKeywords; r->keyword != nullptr; ++r, ++rows) {
    std::string upper = r->keyword;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_TRUE(seen.insert(upper).second) << r->keyword;
    EXPECT_EQ(r->keyword[0], '*') << r->keyword;
    // The reader stores through this offset, so it must fall inside JobRecord.
    EXPECT_LT(r->offset, sizeof(JobRecord)) << r->keyword;
    // Texts carry their width, numbers none; the parse kind fits the store.
    switch (r->storeType) {
      case kJobStoreText:
        EXPECT_TRUE(r->width == 129 || r->width == 132 || r->width == 136 || r->width == 256 ||
                    r->width == 257)
            << r->keyword;
        EXPECT_LE(r->parseKind, kJobParseRest) << r->keyword;
        break;
      case kJobStoreF64x3:
        EXPECT_EQ(r->parseKind, kJobParse3) << r->keyword;
        break;
      case kJobStoreF64x4:
        EXPECT_EQ(r->parseKind, kJobParse4) << r->keyword;
        break;
      // Any other store type holds a single number: it is parsed as one number and carries no
      // width.
      default:
        EXPECT_EQ(r->parseKind, kJobParseNumber) << r->keyword;
        EXPECT_EQ(r->width, 0u) << r->keyword;
    }
  }
  // kProfJobKeywordCount must equal the rows before the terminator, so adding a row means changing
  // the count too.
  EXPECT_EQ(rows, kProfJobKeywordCount);
}

TEST(JobKeywordTableTest, SynonymsShareTheirFieldAndLookupIgnoresCase) {
  const struct {
    const char* a;
    const char* b;
  } pairs[] = {{"*PROFIL", "*KFY"}, {"*VERTZUSTEL", "*STEP_DOWN"}, {"*HORIZUSTEL", "*HATCHDIST"},
               {"*A1", "*COMMENT"}, {"*INCH_MODE", "*INCH"},       {"*LENGTH3", "*HEAD_LENGTH2"}};
  for (const auto& p : pairs) {
    const int a = jobKeywordFind(p.a);
    const int b = jobKeywordFind(p.b);
    ASSERT_GE(a, 0) << p.a;
    ASSERT_GE(b, 0) << p.b;
    // Synonyms are separate rows with one offset, so whichever line comes later in a file wins, as
    // *PROFIL and *KFY show in the edge-case test.
    EXPECT_EQ(profJobKeywords[a].offset, profJobKeywords[b].offset) << p.a;
  }
  EXPECT_EQ(jobKeywordFind("*frradius"), jobKeywordFind("*FRRADIUS"));
  // Unknown, empty and null keywords all give -1 instead of failing.
  EXPECT_EQ(jobKeywordFind("*NO_SUCH_KEYWORD"), -1);
  EXPECT_EQ(jobKeywordFind(""), -1);
  EXPECT_EQ(jobKeywordFind(nullptr), -1);
}

TEST(JobRecordInitialTest, RecordStartsWithItsLoadValues) {
  // This test has no fixture, so it resets the record itself.
  jobRecordReset();
  EXPECT_EQ(jobRecord.frradius, 4.0);
  EXPECT_EQ(jobRecord.horizustel, 1.0);
  EXPECT_EQ(jobRecord.vertzustel, 10000.0);
  EXPECT_EQ(jobRecord.oberfl, 10000.0);
  EXPECT_EQ(jobRecord.tief, -10000.0);
  EXPECT_EQ(jobRecord.sichebene, 100.0);
  EXPECT_EQ(jobRecord.spiral, 1);
  EXPECT_EQ(jobRecord.maxfaces, 10000);
  EXPECT_STREQ(jobRecord.modName, "KORVANTA");
  EXPECT_STREQ(jobRecord.axs, "NONE");
  EXPECT_EQ(jobRecord.startpt[2], -100000.0);
  EXPECT_EQ(jobRecord.nckoX[0], 1.0);
  EXPECT_EQ(jobRecord.g1ColorRgb[1], 1.0);
  // Only non-empty is checked here, because the test does not fix the load value of prgDir.
  EXPECT_STRNE(jobRecord.prgDir, "");
}

TEST_F(JobRecordTest, JobFileEdgeCases) {
  const std::string path = write(
      "*frradius 2.5\n"                         // lower case keyword
      "*FRTYP 2.9\n"                            // i16 truncated
      "*LAUF -1.5\n"                            // towards zero
      "# *SICHEBENE 7\n"                        // comment line
      "*SICHDIST 3 # the rest is a comment\n"   //
      "*APPROX   model one.3df  # comment\r\n"  // rest of line, leading blanks cut
      "*TMP_DIR /tmp/a /tmp/b\n"                // first token only
      "*STARTPT 1 2 3\n"                        //
      "*NCKO_O 7 8\n"                           // third number from the line before
      "*ZVORSCHUB\n"                            // numeric alone: 0
      "*BOUNDARY\n"                             // text alone: empty
      "*XVORSCHUB abc\n"                        // no number: 0
      "*UNKNOWN_WORD 5\n"                       //
      "\n"
      "*PROFIL first.prf\n"
      "*KFY second.kfy\n"  // synonym, later line wins
      "*HBND a\n"
      "*HBND 0\n"
      "*HBND b\n"
      "*HSYNC  \n"
      "*HSYNC s1\n");
  // Pre-setting a character proves that the bare *BOUNDARY line cleared the text, rather than the
  // field merely keeping an empty reset value.
  jobRecord.boundary[0] = 'x';
  ASSERT_EQ(jobFileRead(path.c_str()), 1);
  EXPECT_EQ(jobRecord.frradius, 2.5);
  // Integer fields drop the fraction toward zero: 2.9 becomes 2 and -1.5 becomes -1.
  EXPECT_EQ(jobRecord.frtyp, 2);
  EXPECT_EQ(jobRecord.lauf, -1);
  EXPECT_EQ(jobRecord.sichebene, 100.0);
  EXPECT_EQ(jobRecord.sichdist, 3.0);
  // The value runs from the first non-blank to the '#', so the two blanks before the comment stay
  // in and the "\r" is gone.
  EXPECT_STREQ(jobRecord.approx, "model one.3df  ");
  EXPECT_STREQ(jobRecord.tmpDir, "/tmp/a");
  EXPECT_EQ(jobRecord.startpt[0], 1.0);
  EXPECT_EQ(jobRecord.startpt[2], 3.0);
  EXPECT_EQ(jobRecord.nckoO[0], 7.0);
  EXPECT_EQ(jobRecord.nckoO[1], 8.0);
  // *NCKO_O gives only 7 and 8, so the third slot keeps the 3 that *STARTPT left in the shared
  // three-number buffer.
  EXPECT_EQ(jobRecord.nckoO[2], 3.0);
  EXPECT_EQ(jobRecord.zvorschub, 0.0);
  EXPECT_STREQ(jobRecord.boundary, "");
  EXPECT_EQ(jobRecord.xvorschub, 0.0);
  EXPECT_STREQ(jobRecord.profil, "second.kfy");
  EXPECT_STREQ(jobRecord.hbnd, "b");
  // The field ends at the last value "b", while the list holds "a" and "b" only; "0" and the blank
  // *HSYNC line add no entry.
  EXPECT_EQ(listed(jobHbndList()), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(listed(jobHsyncList()), (std::vector<std::string>{"s1"}));
}

TEST_F(JobRecordTest, AByteOrderMarkBeforeTheFirstLineIsSkipped) {
  ASSERT_EQ(jobFileRead(write("\xEF\xBB\xBF*APT out.pof\n*FRRADIUS 6\n").c_str()), 1);
  EXPECT_STREQ(jobRecord.apt, "out.pof");
  EXPECT_EQ(jobRecord.frradius, 6.0);
}

TEST_F(JobRecordTest, ThreeNumberBufferStartsAtZeroForEveryRead) {
  // The 6 from the first read must not reach the second read's missing slots, so the buffer is
  // cleared at the start of each jobFileRead.
  ASSERT_EQ(jobFileRead(write("*STARTPT 4 5 6\n").c_str()), 1);
  ASSERT_EQ(jobFileRead(write("*NCKO_O 1\n").c_str()), 1);
  EXPECT_EQ(jobRecord.nckoO[0], 1.0);
  EXPECT_EQ(jobRecord.nckoO[1], 0.0);
  EXPECT_EQ(jobRecord.nckoO[2], 0.0);
}

TEST_F(JobRecordTest, LongLinesAreReadWholeAndNeverSplitIntoKeywordLines) {
  // The value runs past any line buffer; its tail looks like a keyword line.
  std::string value(300, 'a');
  value += " *SICHEBENE 7";
  ASSERT_EQ(jobFileRead(write("*APPROX " + value + "\n*FRRADIUS 6\n").c_str()), 1);
  EXPECT_EQ(jobRecord.sichebene, 100.0);
  // The 300-character value is cut to fill approx exactly; sichebene keeping 100 shows the tail
  // was not read as a line, and frradius 6 shows the next real line still was.
  EXPECT_EQ(std::strlen(jobRecord.approx), sizeof jobRecord.approx - 1);
  EXPECT_EQ(jobRecord.frradius, 6.0);
}

TEST_F(JobRecordTest, IntegersSaturateInsteadOfWrapping) {
  ASSERT_EQ(jobFileRead(write("*PATH_CASH_CT 70000\n*FRTYP -1e9\n*WKZNUMMER 1e12\n"
                              "*JOBID nan\n")
                            .c_str()),
            1);
  // 70000 clamps to the 16-bit maximum 32767, -1e9 clamps to -32768, 1e12 clamps to the 32-bit
  // maximum, and NaN becomes 0.
  EXPECT_EQ(jobRecord.pathCashCt, 32767);
  EXPECT_EQ(jobRecord.frtyp, -32768);
  EXPECT_EQ(jobRecord.wkznummer, 2147483647);
  EXPECT_EQ(jobRecord.jobid, 0);
}

// A value that reads as NaN or infinity is stored, and the first line that
// gave one is noted by its keyword as the job spells it; job files and
// ".CFG" lines alike.
TEST_F(JobRecordTest, TheFirstValueThatIsNotAFiniteNumberIsNoted) {
  const struct {
    const char* name;
    std::vector<std::pair<const char*, const char*>> lines;
    const char* keyword;
    const char* value;
  } rows[] = {
      {"all finite", {{"*FRRADIUS", "3"}, {"*HORIZUSTEL", "0,5"}, {"*APPROX", "nan.stl"}}, "", ""},
      {"first of two",
       {{"*FRRADIUS", "3"}, {"*SICHEBENE", "nan"}, {"*PRECISION", "inf"}},
       "*SICHEBENE",
       "nan"},
      {"synonym as spelled", {{"*step_down", "-inf"}}, "*step_down", "-inf"},
      {"overflow", {{"*TIEF", "-1e999"}}, "*TIEF", "-1e999"},
      {"one of three numbers", {{"*NCKO_O", "1 1e999 0"}}, "*NCKO_O", "1 1e999 0"},
      {"integer field", {{"*ZUSTELL_ART", "nan"}}, "*ZUSTELL_ART", "nan"},
  };
  // Each row is fed once as a job file and once as cfg lines, so both readers must note the same
  // keyword and value.
  for (const auto& row : rows) {
    std::string file;
    CfgLine* lines = nullptr;
    for (const auto& [keyword, value] : row.lines) {
      file += std::string(keyword) + " " + value + "\n";
      lines = cfgLinesAppend(lines, keyword, value, kCfgOriginSettingsFile);
    }
    ASSERT_EQ(jobFileRead(write(file).c_str()), 1) << row.name;
    // "0,5" counts as finite and "nan.stl" is a text value that is never parsed, so the first row
    // expects no fault.
    EXPECT_EQ(jobNumberFault.keyword, row.keyword) << row.name;
    EXPECT_EQ(jobNumberFault.value, row.value) << row.name;
    jobNumberFault = JobNumberFault{"*STALE", "nan"};  // every reading starts afresh
    EXPECT_EQ(jobApplyCfgLines(lines), 1) << row.name;
    cfgLinesFree(lines);
    EXPECT_EQ(jobNumberFault.keyword, row.keyword) << row.name;
    EXPECT_EQ(jobNumberFault.value, row.value) << row.name;
  }
  jobRecordReset();
  // Reset clears the noted fault as well.
  EXPECT_EQ(jobNumberFault.keyword, "");
}

TEST_F(JobRecordTest, NumbersIgnoreTheHostLocale) {
  const char* old = std::setlocale(LC_NUMERIC, nullptr);
  // The locale name is copied into a string because the pointer from setlocale may be overwritten
  // by the next setlocale call.
  const std::string saved = old != nullptr ? old : "C";
  // A locale with a decimal comma, when the machine has one.
  const bool switched = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
  const int read = jobFileRead(write("*FRRADIUS 2.75\n").c_str());
  // The locale is restored before any assertion, so a failure cannot leave the process in the
  // switched locale.
  std::setlocale(LC_NUMERIC, saved.c_str());
  ASSERT_EQ(read, 1);
  EXPECT_EQ(jobRecord.frradius, 2.75) << (switched ? "under de_DE" : "C locale only");
}

TEST_F(JobRecordTest, FilesThatCannotBeReadGiveZero) {
  // A missing file, a directory and a null path each give 0, and the last check shows the record
  // keeps its load value of 4.
  EXPECT_EQ(jobFileRead(dir_.file("missing.job").c_str()), 0);
  EXPECT_EQ(jobFileRead(dir_.path().c_str()), 0);  // a directory
  EXPECT_EQ(jobFileRead(nullptr), 0);
  EXPECT_EQ(jobRecord.frradius, 4.0);
}

// Unlike a job file, the cfg line for *tmp_dir keeps both paths. Leading blanks of *APPROX are
// cut, a missing third *STARTPT number is 0, and the unknown *NOPE still lets the call return 1.
// *HBND sets the field but adds nothing to the list.
TEST_F(JobRecordTest, CfgLinesKeepTheWholeValueForFirstTokenKeywords) {
  CfgLine* lines = nullptr;
  lines = cfgLinesAppend(lines, "*tmp_dir", "/tmp/a /tmp/b", kCfgOriginSettingsFile);
  lines = cfgLinesAppend(lines, "*FRRADIUS", "3.5", kCfgOriginSettingsFile);
  lines = cfgLinesAppend(lines, "*STARTPT", "1 2", kCfgOriginSettingsFile);
  lines = cfgLinesAppend(lines, "*APPROX", "  a.3df", kCfgOriginSettingsFile);
  lines = cfgLinesAppend(lines, "*HBND", "h1", kCfgOriginSettingsFile);
  lines = cfgLinesAppend(lines, "*NOPE", "1", kCfgOriginSettingsFile);
  EXPECT_EQ(jobApplyCfgLines(lines), 1);
  cfgLinesFree(lines);
  EXPECT_STREQ(jobRecord.tmpDir, "/tmp/a /tmp/b");
  EXPECT_EQ(jobRecord.frradius, 3.5);
  EXPECT_EQ(jobRecord.startpt[0], 1.0);
  EXPECT_EQ(jobRecord.startpt[1], 2.0);
  EXPECT_EQ(jobRecord.startpt[2], 0.0);
  EXPECT_STREQ(jobRecord.approx, "a.3df");
  EXPECT_STREQ(jobRecord.hbnd, "h1");
  EXPECT_EQ(jobHbndList(), nullptr);
}

}  // namespace
