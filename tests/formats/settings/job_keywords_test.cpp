/*
 * Tests the job-keyword layer: jobLineSplit cuts a raw line into keyword, first value token and
 * the rest, jobValueParse turns value text into numbers, text or enumeration codes, and
 * jobStoreValue writes them into a record field chosen by store type. jobApplyLines and
 * jobReadFile run a keyword table over CfgLine lists or a job file, storing into a record at each
 * row's offset and collecting JobLineNote entries for unknown keys and imperfect numbers. StrList
 * is a singly linked list of texts whose head is filled first.
 */
#include "formats/settings/job_keywords.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "formats/settings/cfg_lines.h"

namespace {

TEST(JobLineSplitTest, TokensAndTheRestOfTheLine) {
  const struct {
    const char* line;
    const char* keyword;
    const char* value;
    const char* rest;
  } rows[] = {
      {"*A B C", "*A", "B", "B C"}, {"*A\t  B", "*A", "B", "  B"}, {"*A", "*A", "", ""},
      {"*A   ", "*A", "", "  "},    {"  *A x", "*A", "x", "x"},    {"", "", "", ""},
  };
  // The rest starts one character after the keyword: "*A\t  B" gives rest "  B", the tab consumed
  // and the two blanks kept; blanks before the keyword are skipped.
  for (const auto& r : rows) {
    char kw[16], val[16];
    const char* rest = nullptr;
    jobLineSplit(r.line, kw, sizeof kw, val, sizeof val, &rest);
    EXPECT_STREQ(kw, r.keyword) << r.line;
    EXPECT_STREQ(val, r.value) << r.line;
    EXPECT_STREQ(rest, r.rest) << r.line;
  }
  // Four-byte buffers keep three characters plus the terminator; a null rest pointer is accepted.
  char kw[4], val[4];
  jobLineSplit("*LONGKEY LONGVALUE", kw, sizeof kw, val, sizeof val, nullptr);
  EXPECT_STREQ(kw, "*LO");
  EXPECT_STREQ(val, "LON");
}

// Enumeration lists end with id -1 and their word lists with a null word; id 40 names the list
// used when 40 is passed as parse kind.
TEST(JobValueParseTest, KindsAndEnumerations) {
  const JobEnumWord words[] = {{"left", 1}, {"right", 2}, {nullptr, 0}};
  const JobEnumList enums[] = {{40, words}, {-1, nullptr}};
  double n[4] = {9, 9, 9, 9};
  char text[32] = "12.5x";
  // With an empty value argument, n[0] comes out as the leading number of text ("12.5x" gives
  // 12.5) and the call returns 0.
  EXPECT_EQ(jobValueParse(enums, kJobParseNumber, "", n, text, sizeof text), 0);
  EXPECT_EQ(n[0], 12.5);
  // Reading stops at the first non-number, so "oops" ends it and n[2] keeps its 9.
  EXPECT_EQ(jobValueParse(enums, kJobParse3, "1 2 oops 4", n, text, sizeof text), 0);
  EXPECT_EQ(n[0], 1.0);
  EXPECT_EQ(n[1], 2.0);
  EXPECT_EQ(n[2], 9.0);  // not given: kept
  // Hexadecimal is accepted (0x10 is 16) and 1e-400 underflows to 0.
  EXPECT_EQ(jobValueParse(enums, kJobParse4, "0x10 1e-400 -inf 3", n, text, sizeof text), 0);
  EXPECT_EQ(n[0], 16.0);
  EXPECT_EQ(n[1], 0.0);
  EXPECT_EQ(n[3], 3.0);
  EXPECT_EQ(jobValueParse(enums, kJobParseRest, "   a b  ", n, text, sizeof text), 0);
  EXPECT_STREQ(text, "a b  ");
  std::strcpy(text, "RIGHT");
  // Words match in any case: "RIGHT" finds "right" and stores its code 2; an unknown word, or a
  // parse kind with no list, returns -1.
  EXPECT_EQ(jobValueParse(enums, 40, "", n, text, sizeof text), 0);
  EXPECT_EQ(n[0], 2.0);
  std::strcpy(text, "up");
  EXPECT_EQ(jobValueParse(enums, 40, "", n, text, sizeof text), -1);
  EXPECT_EQ(jobValueParse(enums, 41, "", n, text, sizeof text), -1);
}

TEST(JobStoreValueTest, UnknownStoreTypeStoresNothing) {
  int32_t field = 5;
  const JobKeywordTable row{"*X", 9, 0, kJobParseNumber, 0, 0};
  const double n[4] = {1, 2, 3, 4};
  // A store type the code does not handle returns 0 and leaves the field at 5.
  EXPECT_EQ(jobStoreValue(&row, &field, n, "", false), 0);
  EXPECT_EQ(field, 5);
}

// A reading notes every line whose key no row has and every number value
// that is not only a number, with its line, and stores what it always
// stored.
struct NoteRow {
  const char* name;
  const char* keyword;
  const char* value;
  int issue;  // 0: no note
  // The value expected in the row's field afterwards; NaN means the field must be NaN.
  double stored;
};

class JobLineNotes : public ::testing::TestWithParam<NoteRow> {};

TEST_P(JobLineNotes, NameTheLineAndKeepTheStoredValue) {
  const NoteRow& row = GetParam();
  struct Record {
    double real = -1;
    int16_t whole = -1;
    double three[3] = {-1, -1, -1};
    char text[16] = {};
  } record;
  const JobKeywordTable table[] = {
      {"*R", kJobStoreF64, 0, kJobParseNumber, offsetof(Record, real), 0},
      {"*I", kJobStoreI16, 0, kJobParseNumber, offsetof(Record, whole), 0},
      {"*V", kJobStoreF64x3, 0, kJobParse3, offsetof(Record, three), 0},
      {"*T", kJobStoreText, 0, kJobParseToken, offsetof(Record, text), sizeof(Record::text)},
      {nullptr, 0, 0, 0, 0, 0},
  };
  // The tested line is the second node, and its line number is set by hand because appended lines
  // carry 0.
  CfgLine* lines = cfgLinesAppend(nullptr, "*T", "first", kCfgOriginSettingsFile);
  lines = cfgLinesAppend(lines, row.keyword, row.value, kCfgOriginSettingsFile);
  lines->next->line = 7;
  // The stale note must be gone afterwards, so the vector is cleared before the lines are read;
  // the call still returns 1 when notes are made.
  std::vector<JobLineNote> notes{{kJobIssueNoNumber, 0, 1, "*STALE", "x", 0}};
  EXPECT_EQ(jobApplyLines(table, &record, nullptr, lines, nullptr, &notes), 1);
  cfgLinesFree(lines);
  if (row.issue == 0) {
    EXPECT_TRUE(notes.empty());
  } else {
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].issue, row.issue);
    EXPECT_EQ(notes[0].line, 7u);
    EXPECT_EQ(notes[0].keyword, row.keyword);
    EXPECT_EQ(notes[0].value, row.value);
    EXPECT_EQ(notes[0].row, jobKeywordFindIn(table, row.keyword));
  }
  const int index = jobKeywordFindIn(table, row.keyword);
  // Picks the field stored by the key's row in table order; the text row and an unknown key
  // compare against 0.
  const double stored = index == 0   ? record.real
                        : index == 1 ? record.whole
                        : index == 2 ? record.three[0]
                                     : 0;
  // NaN never equals itself, so the nan row is checked with isnan.
  if (std::isnan(row.stored)) {
    EXPECT_TRUE(std::isnan(stored));
  } else {
    EXPECT_EQ(stored, row.stored);
  }
}

// "3,5" is noted as a decimal comma and stores 3, reading stopping at the comma; "3," has no
// digits after the comma, so it counts as trailing text; "*r" finds "*R"; a text row is never
// checked as a number.
INSTANTIATE_TEST_SUITE_P(
    Rows, JobLineNotes,
    ::testing::Values(NoteRow{"number", "*R", "0.5", 0, 0.5},
                      NoteRow{"exponent_and_sign", "*R", "-2.5e1", 0, -25},
                      NoteRow{"not_finite_is_a_number", "*R", "nan", 0, NAN},
                      NoteRow{"key_in_any_case", "*r", "1", 0, 1},
                      NoteRow{"trailing_letter", "*R", "0.5x", kJobIssueTrailingText, 0.5},
                      NoteRow{"unit", "*R", "3 mm", kJobIssueTrailingText, 3},
                      NoteRow{"decimal_comma", "*R", "3,5", kJobIssueDecimalComma, 3},
                      NoteRow{"decimal_comma_of_an_integer", "*I", "2,0", kJobIssueDecimalComma, 2},
                      NoteRow{"comma_without_digits", "*R", "3,", kJobIssueTrailingText, 3},
                      NoteRow{"word", "*R", "three", kJobIssueNoNumber, 0},
                      NoteRow{"no_value", "*R", "", kJobIssueNoNumber, 0},
                      NoteRow{"three_numbers", "*V", "1 2 3", 0, 1},
                      NoteRow{"numbers_with_commas", "*V", "1,2,3", kJobIssueTrailingText, 1},
                      NoteRow{"more_than_three", "*V", "1 2 3 4", kJobIssueTrailingText, 1},
                      NoteRow{"text_is_never_a_number", "*T", "3,5", 0, 0},
                      NoteRow{"unknown_key", "*HORIZUSTELL", "0.5", kJobIssueUnknownKey, 0}),
    [](const ::testing::TestParamInfo<NoteRow>& info) { return std::string(info.param.name); });

// A job file numbers its lines as they stand, comments and blank lines
// included; only the value token is a value there.
TEST(JobLineNotes, JobFileLinesKeepTheirNumbers) {
  double real = -1;
  // Offset 0 with &real as the record makes the row store straight into real.
  const JobKeywordTable table[] = {
      {"*R", kJobStoreF64, 0, kJobParseNumber, 0, 0},
      {nullptr, 0, 0, 0, 0, 0},
  };
  char path[] = "/tmp/job_keywords_testXXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  const std::string content = "# job\n\n*R 1,5\n*RR 2\n*R 4 mm\n";
  ASSERT_EQ(write(fd, content.data(), content.size()), static_cast<ssize_t>(content.size()));
  close(fd);
  std::vector<JobLineNote> notes;
  EXPECT_EQ(jobReadFile(table, &real, nullptr, path, nullptr, nullptr, nullptr, &notes), 1);
  std::remove(path);
  ASSERT_EQ(notes.size(), 2u);
  EXPECT_EQ(notes[0].issue, kJobIssueDecimalComma);
  EXPECT_EQ(notes[0].line, 3u);
  EXPECT_EQ(notes[1].issue, kJobIssueUnknownKey);
  EXPECT_EQ(notes[1].keyword, "*RR");
  EXPECT_EQ(notes[1].line, 4u);
  EXPECT_EQ(real, 4.0);
}

TEST(StrListTest, HeadTakesTheFirstTextThenNodesAppend) {
  // A null first text leaves the head empty; the first append fills the head instead of adding a
  // node, and later ones add nodes at the end, giving "abc" over three nodes. Appending to a null
  // list returns -1.
  StrList* list = strListNew(nullptr);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->text, nullptr);
  EXPECT_EQ(strListAppend(list, "a"), 1);
  EXPECT_EQ(strListAppend(list, "b"), 1);
  EXPECT_EQ(strListAppend(list, "c"), 1);
  std::string joined;
  for (const StrList* n = list; n != nullptr; n = n->next) joined += n->text;
  EXPECT_EQ(joined, "abc");
  strListFree(list);
  EXPECT_EQ(strListAppend(nullptr, "x"), -1);
}

}  // namespace
