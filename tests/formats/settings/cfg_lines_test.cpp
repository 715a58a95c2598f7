/*
 * Tests the settings-line reader: cfgReadLine splits each line of an open stream into keyword and
 * value, cfgLinesAppend links CfgLine nodes carrying origin and line number, and cfgReadFile
 * appends a whole file's lines behind an existing list. The helpers write the test content to a
 * temporary file and read it back, so each case goes through real file input. The cases pin down
 * whitespace, comment and line-end rules, the byte-order mark at the file's start, and line
 * numbers that match an editor's.
 */
#include "formats/settings/cfg_lines.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace {

using Lines = std::vector<std::pair<std::string, std::string>>;

// Every line cfgReadLine finds in content.
Lines readAll(const std::string& content) {
  std::FILE* f = std::tmpfile();
  EXPECT_NE(f, nullptr);
  std::fwrite(content.data(), 1, content.size(), f);
  // Writing leaves the position at the end; without the rewind cfgReadLine would start at end of
  // file and find no lines.
  std::rewind(f);
  Lines lines;
  const char* k = nullptr;
  const char* v = nullptr;
  while (cfgReadLine(f, &k, &v) == 1) lines.emplace_back(k, v);
  std::fclose(f);
  return lines;
}

// The lines cfgReadFile makes of a settings file that holds content.
CfgLine* readFileOf(const std::string& content) {
  char path[] = "/tmp/cfg_lines_testXXXXXX";
  // mkstemp rewrites the XXXXXX in place and opens the file, which is why path is a writable
  // array.
  const int fd = mkstemp(path);
  EXPECT_GE(fd, 0);
  // Callers treat a null list as empty, so a failed temp file shows up as a mismatch, not a crash.
  if (fd < 0) return nullptr;
  std::FILE* f = fdopen(fd, "w");
  std::fwrite(content.data(), 1, content.size(), f);
  // Closing flushes the content before cfgReadFile opens the same path.
  std::fclose(f);
  CfgLine* list = cfgReadFile(nullptr, path, kCfgOriginSettingsFile);
  // The file is removed before the list is used, so the list must hold its own text.
  std::remove(path);
  return list;
}

struct CfgCase {
  const char* name;
  std::string content;
  Lines lines;
};

class CfgReadLineTest : public ::testing::TestWithParam<CfgCase> {};

TEST_P(CfgReadLineTest, SplitsKeywordAndValue) {
  EXPECT_EQ(readAll(GetParam().content), GetParam().lines);
}

// Example: "  *A\t  x  y\tz \t \r\n" gives "*A" and "x  y z": leading blanks and the blanks after
// the keyword go, an inner tab becomes one blank, inner double blanks stay, and trailing blanks,
// tabs and the carriage return are trimmed. The last row builds its string with an explicit length
// 7 so the embedded NUL stays in the content.
INSTANTIATE_TEST_SUITE_P(
    Table, CfgReadLineTest,
    ::testing::Values(
        CfgCase{"plain", "*TOOL 12\n", {{"*TOOL", "12"}}},
        CfgCase{
            "tabs_become_blanks_and_end_is_trimmed", "  *A\t  x  y\tz \t \r\n", {{"*A", "x  y z"}}},
        CfgCase{"keyword_only", "*ONLY\n", {{"*ONLY", ""}}},
        CfgCase{"comment_after_value_ends_at_line_end",
                "*K v # note\n*NEXT 1\n",
                {{"*K", "v"}, {"*NEXT", "1"}}},
        CfgCase{"comment_glued_to_keyword", "*K#note\n", {{"*K", ""}}},
        CfgCase{"comment_and_empty_lines_skipped", "# head\n\n   \n\t# x\n*B 2\n", {{"*B", "2"}}},
        CfgCase{"last_line_without_end", "*A 1\n*B two words", {{"*A", "1"}, {"*B", "two words"}}},
        CfgCase{"cr_alone_ends_line", "*A 1\r*B 2\r\n", {{"*A", "1"}, {"*B", "2"}}},
        CfgCase{"star_inside_value", "*P a*b *c\n", {{"*P", "a*b *c"}}},
        CfgCase{"only_line_ends", "\r\n\r\n\n", {}}, CfgCase{"empty_file", "", {}},
        CfgCase{"nul_bytes_dropped", std::string("*A x\0y\n", 7), {{"*A", "xy"}}}),
    [](const auto& info) { return std::string(info.param.name); });

// A 700-byte keyword and a 5000-byte value come back unshortened, so no fixed line length cuts
// them.
TEST(CfgReadLine, LongLinesAreKeptWhole) {
  const std::string key(700, 'K');
  const std::string value(5000, 'v');
  EXPECT_EQ(readAll(key + " " + value + "\n"), (Lines{{key, value}}));
}

// An empty or null keyword leaves the list as it was, a null value is stored as "", and the head
// stays the first node, so the returned pointer must be kept from the first call on.
TEST(CfgLines, AppendKeepsOrderAndSkipsEmptyKeywords) {
  CfgLine* list = nullptr;
  list = cfgLinesAppend(list, "*A", "1", 21);
  list = cfgLinesAppend(list, "", "x", 21);
  list = cfgLinesAppend(list, nullptr, "x", 21);
  list = cfgLinesAppend(list, "*B", nullptr, 7);
  ASSERT_NE(list, nullptr);
  EXPECT_STREQ(list->keyword, "*A");
  EXPECT_STREQ(list->value, "1");
  EXPECT_EQ(list->origin, 21);
  ASSERT_NE(list->next, nullptr);
  EXPECT_STREQ(list->next->keyword, "*B");
  EXPECT_STREQ(list->next->value, "");
  EXPECT_EQ(list->next->origin, 7);
  EXPECT_EQ(list->next->next, nullptr);
  cfgLinesFree(list);
}

// An editor's byte-order mark before the first line must not become part
// of its keyword (a job would lose its *APT line and write its output to
// standard output).
TEST(CfgLines, ReadFileSkipsAByteOrderMarkBeforeTheFirstLine) {
  // The mark is skipped only at the very start of the file, whatever the first line is; inside a
  // value it stays as text.
  const std::string mark = "\xEF\xBB\xBF";
  const struct {
    const char* name;
    std::string content;
    Lines lines;
  } rows[] = {
      {"before a keyword line", mark + "*APT out.pof\n*X 1\n", {{"*APT", "out.pof"}, {"*X", "1"}}},
      {"before a comment", mark + "# job\n*APT out.pof\n", {{"*APT", "out.pof"}}},
      {"before an empty line", mark + "\r\n*APT out.pof\n", {{"*APT", "out.pof"}}},
      {"inside a value kept", "*A " + mark + "x\n", {{"*A", mark + "x"}}},
  };
  for (const auto& row : rows) {
    CfgLine* list = readFileOf(row.content);
    Lines got;
    for (CfgLine* l = list; l != nullptr; l = l->next) got.emplace_back(l->keyword, l->value);
    cfgLinesFree(list);
    EXPECT_EQ(got, row.lines) << row.name;
  }
}

// The existing node keeps origin 2 while the file's lines take kCfgOriginSettingsFile (21 here);
// the comment line is skipped but still counted, so *Y gets number 3.
TEST(CfgLines, ReadFileAppendsBehindExistingLines) {
  char path[] = "/tmp/cfg_lines_testXXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  std::FILE* f = fdopen(fd, "w");
  std::fputs("*X 1\n# c\n*Y  a  b\n", f);
  std::fclose(f);

  CfgLine* list = cfgLinesAppend(nullptr, "*FIRST", "0", 2);
  list = cfgReadFile(list, path, kCfgOriginSettingsFile);
  std::remove(path);
  Lines got;
  std::vector<int> origins;
  std::vector<int> numbers;
  for (CfgLine* l = list; l != nullptr; l = l->next) {
    got.emplace_back(l->keyword, l->value);
    origins.push_back(l->origin);
    numbers.push_back(l->line);
  }
  EXPECT_EQ(got, (Lines{{"*FIRST", "0"}, {"*X", "1"}, {"*Y", "a  b"}}));
  EXPECT_EQ(origins, (std::vector<int>{2, 21, 21}));
  // Lines of the file carry their line numbers; an appended line has none.
  EXPECT_EQ(numbers, (std::vector<int>{0, 1, 3}));

  // A file that cannot be opened leaves the list as it was.
  EXPECT_EQ(cfgReadFile(list, "/nonexistent/dir/job.CFG", 21), list);
  // A null path with a null list gives a null list.
  EXPECT_EQ(cfgReadFile(nullptr, nullptr, 21), nullptr);
  cfgLinesFree(list);
}

// Each line carries the number an editor shows for it, whatever ends the
// lines, so that a message can point at it.
TEST(CfgLines, ReadFileNumbersTheLinesAsAnEditorDoes) {
  const struct {
    const char* name;
    std::string content;
    std::vector<uint32_t> numbers;
  } rows[] = {
      {"line feeds", "*A 1\n*B 2\n\n*C 3\n", {1, 2, 4}},
      {"comments and blanks", "# job\n   \n*A 1 # note\n\t\n*B\n", {3, 5}},
      {"carriage return and line feed", "*A 1\r\n\r\n*B 2\r\n*C 3", {1, 3, 4}},
      {"carriage returns alone", "*A 1\r\r*B 2\r", {1, 3}},
      {"byte-order mark", "\xEF\xBB\xBF*A 1\n*B 2\n", {1, 2}},
      {"indented", "  *A 1\n\t*B 2\n", {1, 2}},
      {"last line without an end", "\n*A 1", {2}},
      {"line feed then carriage return", "*A\n\r*B\n", {1, 3}},
  };
  for (const auto& row : rows) {
    CfgLine* list = readFileOf(row.content);
    std::vector<uint32_t> numbers;
    for (CfgLine* l = list; l != nullptr; l = l->next) numbers.push_back(l->line);
    cfgLinesFree(list);
    EXPECT_EQ(numbers, row.numbers) << row.name;
  }
  // Lines that no file gave have no number.
  CfgLine* added = cfgLinesAppend(nullptr, "*A", "1", 2);
  // The line field is unsigned, hence 0u.
  EXPECT_EQ(added->line, 0u);
  cfgLinesFree(added);
}

}  // namespace
