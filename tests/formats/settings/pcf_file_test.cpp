/*
 * Checks the PCF settings reader: each test writes text to a file in a fresh working directory,
 * reads it with pcfReadFile into a ParamList chain and compares the name/value pairs, newest
 * first. A table of cases covers quoting, continuation with a blank and ">", comments, escapes,
 * line ends and the malformed lines that stop reading. Further tests cover pcfReadPair reusing one
 * pair, every truncation of a file, unreadable names, a later file overriding an earlier one by
 * origin, "~" expansion, bounded standard input, and the line of each pair reported through
 * PcfPairLine.
 */
#include "formats/settings/pcf_file.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/memory.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

using Entries = std::vector<std::pair<std::string, std::string>>;

// Every test runs in a fresh temporary working directory.
class PcfFileTest : public ::testing::Test {
 protected:
  // ASSERT_TRUE inside a helper returns only from the helper, not from the test. The file name is
  // streamed as the failure message.
  static void write(const std::string& name, const std::string& text) {
    ASSERT_TRUE(tsupport::writeFile(name, text)) << name;
  }
  // Reads text as a PCF file; entries newest first.
  static Entries readText(const std::string& text, int origin = 21) {
    write("in.pcf", text);
    // A null list starts a new chain, and every entry gets the origin passed in.
    ParamList list = pcfReadFile(nullptr, "in.pcf", origin);
    Entries out;
    // The chain runs newest first, so each expected vector lists later pairs before earlier ones.
    for (const ParamEntry* e = list; e != nullptr; e = e->next) {
      out.emplace_back(e->name, e->value);
      EXPECT_EQ(e->origin, origin);
    }
    // The chain is freed here, so names and values are copied into std::string first.
    paramListFree(list);
    return out;
  }
  // Relative names such as "in.pcf" resolve inside this directory, so tests never see each other's
  // files.
  tsupport::ScopedWorkDir work_;
};

// One syntax case: label becomes the test name, text is the whole file content.
struct PcfCase {
  const char* label;
  std::string text;
  Entries expected;  // newest first
};

class PcfSyntax : public PcfFileTest, public ::testing::WithParamInterface<PcfCase> {};

// Every case is read with the default origin 21.
TEST_P(PcfSyntax, TextGivesList) { EXPECT_EQ(readText(GetParam().text), GetParam().expected); }

// Example: "a:=x y\nb:=2\n" gives a = "x" because a bare value ends at the blank and the rest of
// the line is dropped, then b; the list is b first. In "a:=ab >\n  cd\n" the blank before ">"
// continues the value and the next line's leading blanks are skipped, giving "abcd". The NUL case
// passes the length 13 explicitly, because a std::string built from a char pointer would stop at
// the first NUL.
const PcfCase kPcfCases[] = {
    {"LaterPairReplacesEarlier", "a := 1\na := 2\n", {{"a", "2"}}},
    {"BlankInsideQuotesKept", "a:=\"x y\"\n", {{"a", "x y"}}},
    {"BareValueStopsAtBlank", "a:=x y\nb:=2\n", {{"b", "2"}, {"a", "x"}}},
    {"BlankAndMarkContinueValue", "a:=ab >\n  cd\n", {{"a", "abcd"}}},
    {"MarkGluedToBareValueDoesNotContinue", "a:=ab>\nb:=cd\n", {{"b", "cd"}, {"a", "ab"}}},
    {"ContinuationOverQuotedTexts", "a:=\"x \" >\n\n \"y\" >\n z\n", {{"a", "x yz"}}},
    {"MarkGluedToQuotedValueDoesNotContinue", "a:=\"x\">\nb:=2\n", {{"b", "2"}, {"a", "x"}}},
    {"ContinuationEndedByEndOfFile", "a:=x >", {{"a", "x"}}},
    {"TrailingComment", "a:=1 ; a note\nb:=2 ;\n", {{"b", "2"}, {"a", "1"}}},
    {"TextAfterQuotedValueIgnored", "a:=\"x\" y z\nb:=2\n", {{"b", "2"}, {"a", "x"}}},
    {"CommentAndBlankLinesPassedOver",
     "; head\n\n \t; more\n  a:=1\n;x\nb:=2",
     {{"b", "2"}, {"a", "1"}}},
    {"LineWithOnlyANameStopsReading", "a:=1\nb\nc:=3\n", {{"a", "1"}}},
    {"NameWithoutAssignStopsReading", "a:=1\nb = 2\nc:=3\n", {{"a", "1"}}},
    {"AssignWithBlankInsideStopsReading", "a:=1\nb: =2\nc:=3\n", {{"a", "1"}}},
    {"MissingValueStopsReading", "a:=1\nb:=\nc:=3\n", {{"a", "1"}}},
    {"ValueOfOnlyACommentStopsReading", "a:=1\nb:=;x\nc:=3\n", {{"a", "1"}}},
    {"QuotedNameKeepsBlanksAndColons", "\"my: name\" := v\n", {{"my: name", "v"}}},
    {"EmptyQuotedNameStopsReading", "\"\":=v\nb:=2\n", {}},
    {"Escapes", "a:=\"t\\tb\\\"q\\\\\\x\\b\\n\\r\"\n", {{"a", "t\tb\"q\\x\b\n\r"}}},
    {"LineEndInsideQuotesEndsThePair", "a:=\"xy\nb:=2\n", {{"b", "2"}, {"a", "xy"}}},
    {"CrLfLineEnds",
     "a:=1\r\nb:=\"x y\"\r\nc:=3 >\r\n 4\r\n;c\r\nd:=5",
     {{"d", "5"}, {"c", "34"}, {"b", "x y"}, {"a", "1"}}},
    {"BytesAbove127Kept", "n\xe4me:=v\xfc\xff\n", {{"n\xe4me", "v\xfc\xff"}}},
    {"NulByteEndsTheText", std::string("a:=x\0y\nb\0:=2\n", 13), {{"b", "2"}, {"a", "x"}}},
    {"NoFinalLineEnd", "a:=1", {{"a", "1"}}},
    {"EmptyFile", "", {}},
    {"OnlyComments", ";a\n;b", {}},
    {"ByteOrderMarkBeforeTheFirstLine",
     "\xEF\xBB\xBF"
     "a:=1\nb:=2\n",
     {{"b", "2"}, {"a", "1"}}},
    {"ByteOrderMarkBeforeAComment", "\xEF\xBB\xBF; head\na:=1\n", {{"a", "1"}}},
    {"ByteOrderMarkInsideAValueKept", "a:=\xEF\xBB\xBFx\n", {{"a", "\xEF\xBB\xBFx"}}},
};

// The generator names each instance after its label, so labels must be unique and contain only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Pcf, PcfSyntax, ::testing::ValuesIn(kPcfCases),
                         [](const auto& info) { return std::string(info.param.label); });

// An empty quoted value ends its pair at the line end: the next line's name
// must never be glued onto the name collected so far.
TEST_F(PcfFileTest, EmptyQuotedValueNeverGluesTheNextLine) {
  // Four inputs: an empty quoted value, a quote left open at the line end, an empty quoted value
  // ended by CRLF after a good pair, and a backslash right before the line end. Only the "x" pair
  // of the third text may come back; any entry named a, b or a glued name fails.
  for (const char* text :
       {"a:=\"\"\nb:=2\n", "a:=\"\nb:=2\n", "x:=1\na:=\"\"\r\nb:=2\n", "a:=\"\\\nb:=2\n"}) {
    // Labels each failure with the input that caused it.
    SCOPED_TRACE(text);
    for (const auto& [name, value] : readText(text)) {
      EXPECT_TRUE(name == "x") << "unexpected entry " << name;
    }
  }
}

TEST_F(PcfFileTest, ReadPairReportsEachPairAndFreesThePrevious) {
  write("in.pcf", "a:=1\nb:=2\n");
  FILE* f = pcfOpenFile("in.pcf");
  ASSERT_NE(f, nullptr);
  // The pair starts out holding heap strings, so the reader's release of the previous contents on
  // each call is exercised; forgetting it would show as a leak.
  PcfPair pair{strDuplicate("old"), strDuplicate("old")};
  // pcfReadPair returns 1 for each pair read, in file order.
  ASSERT_EQ(pcfReadPair(f, &pair), 1);
  EXPECT_STREQ(pair.name, "a");
  ASSERT_EQ(pcfReadPair(f, &pair), 1);
  EXPECT_STREQ(pair.value, "2");
  // At the end of the file it returns 0 and leaves name null.
  EXPECT_EQ(pcfReadPair(f, &pair), 0);
  EXPECT_EQ(pair.name, nullptr);
  // A null stream also gives 0.
  EXPECT_EQ(pcfReadPair(nullptr, &pair), 0);
  pcfCloseFile(f);
}

// Every prefix of a file reads cleanly; a prefix that ends with a line
// gives exactly the pairs of its lines.
TEST_F(PcfFileTest, TruncatedFileAtEveryLength) {
  // A comment, a plain pair, a quoted name with an escape continued onto the next line and ending
  // in a comment, a comma value and a byte above 127, all with CRLF ends: four pairs in all.
  const std::string full =
      "; settings\r\nprecision := 4\r\n\"a b\":=\"x\\ty\" >\r\n z ; c\r\n"
      "frameCs_x:=0,0,1\r\nq:=\"\xe4\"\r\n";
  const Entries all = readText(full);
  ASSERT_EQ(all.size(), 4u);
  // Every length from 0 to the whole text is read, so cuts fall inside quotes, escapes,
  // continuations and CRLF pairs. A prefix may never give more pairs than the full file.
  for (size_t n = 0; n <= full.size(); ++n) {
    const Entries got = readText(full.substr(0, n));
    EXPECT_LE(got.size(), all.size()) << n;
  }
  // The prefix ends right after the CRLF of the continued line, so it holds precision and "a b".
  // Because the list is newest first those are the last two entries of all.
  EXPECT_EQ(readText(full.substr(0, full.find("frameCs"))), Entries(all.end() - 2, all.end()));
}

TEST_F(PcfFileTest, UnreadableFileLeavesListUnchanged) {
  // A one-entry list with origin 13, so any addition would show as a non-null next.
  ParamList list = paramListSet(nullptr, "a", "1", 13);
  // Both an unreadable name and a null name return the same list pointer.
  EXPECT_EQ(pcfReadFile(list, "missing.pcf", 21), list);
  EXPECT_EQ(pcfReadFile(list, nullptr, 21), list);
  EXPECT_EQ(list->next, nullptr);
  paramListFree(list);
}

TEST_F(PcfFileTest, LaterFileReplacesPairsOfEarlierFile) {
  write("d.def", "a:=1\nb:=2\n");
  write("s.pcf", "b:=3\n");
  // The file of origin 13 is read first, then the one of origin 21 on top of it.
  ParamList list = pcfReadFile(nullptr, "d.def", 13);
  list = pcfReadFile(list, "s.pcf", 21);
  short origin = 0;
  // paramListGet returns a copy that the caller frees with memFree and writes the entry's origin
  // into the short. Here b has value 3 and origin 21 from the later file.
  char* b = paramListGet(list, "b", &origin);
  EXPECT_STREQ(b, "3");
  EXPECT_EQ(origin, 21);
  memFree(b);
  paramListFree(list);
}

TEST_F(PcfFileTest, TildeExpandsToHome) {
  const char* oldHome = getenv("HOME");
  // HOME is saved so the process environment can be put back for later tests; an unset HOME stays
  // unset.
  const std::optional<std::string> saved =
      oldHome ? std::optional<std::string>(oldHome) : std::nullopt;
  fs::create_directory("home");
  write("home/h.pcf", "a:=home\n");
  // A file named literally "~h.pcf" in the working directory tells a literal open apart from an
  // expanded one.
  write("~h.pcf", "a:=literal\n");
  setenv("HOME", work_.file("home").c_str(), 1);
  // With HOME pointing at work_/home, "~/h.pcf" opens home/h.pcf, whose value is "home".
  ParamList list = pcfReadFile(nullptr, "~/h.pcf", 21);
  ASSERT_NE(list, nullptr);
  EXPECT_STREQ(list->value, "home");
  paramListFree(list);
  // Without HOME the name is taken as it stands.
  unsetenv("HOME");
  list = pcfReadFile(nullptr, "~h.pcf", 21);
  ASSERT_NE(list, nullptr);
  // The value "literal" shows the file in the working directory was the one opened.
  EXPECT_STREQ(list->value, "literal");
  paramListFree(list);
  if (saved) setenv("HOME", saved->c_str(), 1);
}

TEST_F(PcfFileTest, StdinNameReadsStandardInputAndLeavesItOpen) {
  // The special name "| stdin" yields the process's stdin stream itself.
  EXPECT_EQ(pcfOpenFile("| stdin"), stdin);
  write("in.pcf", "a:=1\n");
  // A copy of descriptor 0 keeps the real standard input so it can be restored.
  const int saved = dup(0);
  FILE* in = std::fopen("in.pcf", "rb");
  ASSERT_NE(in, nullptr);
  // Descriptor 0 now refers to the file. Closing the FILE afterwards releases only its own
  // descriptor, not the duplicate.
  dup2(fileno(in), 0);
  std::fclose(in);
  // Clears any end-of-file or error flag left on stdin by earlier tests.
  clearerr(stdin);
  ParamList list = pcfReadFile(nullptr, "| stdin", 21);
  // The stream is still usable after the reader is done with it.
  EXPECT_EQ(std::fgetc(stdin), EOF);
  EXPECT_EQ(std::ferror(stdin), 0);
  // Standard input is restored before the ASSERT below, so a failing assertion cannot leave it
  // redirected for later tests.
  dup2(saved, 0);
  close(saved);
  clearerr(stdin);
  ASSERT_NE(list, nullptr);
  EXPECT_STREQ(list->name, "a");
  paramListFree(list);
}

// Runs read with standard input taken from path, and gives standard input
// back afterwards.
template <typename Read>
void withStdinFrom(const char* path, Read read) {
  // A copy of descriptor 0 keeps the real standard input to put back after read.
  const int saved = dup(0);
  FILE* in = std::fopen(path, "rb");
  // On failure this returns before descriptor 0 is changed.
  ASSERT_NE(in, nullptr) << path;
  dup2(fileno(in), 0);
  std::fclose(in);
  clearerr(stdin);
  // Runs the read while descriptor 0 refers to the file.
  read();
  dup2(saved, 0);
  close(saved);
  clearerr(stdin);
}

// Standard input is text of at most kPcfStdinMaxBytes, or it reads nothing:
// a device without end (/dev/zero) is refused at its first bytes.
TEST_F(PcfFileTest, StandardInputIsBoundedAndMustBeText) {
  // kPcfStdinMaxBytes - 5 semicolons plus "\na:=1" (5 bytes) is exactly the bound. "\na:=12" is
  // one byte over, and that row expects 0 and no entries.
  const std::string fill(kPcfStdinMaxBytes - 5, ';');  // one long comment
  const struct {
    const char* name;
    std::string text;  // written to a file; null name: /dev/zero
    // pcfReadStdin's return: 1 when the input was taken, 0 when it was refused.
    int result;
    Entries entries;
  } rows[] = {
      {"text", "a:=1\nb:=2\n", 1, {{"b", "2"}, {"a", "1"}}},
      {"empty", "", 1, {}},
      {"mark skipped",
       "\xEF\xBB\xBF"
       "a:=1\n",
       1,
       {{"a", "1"}}},
      {"at the bound", fill + "\na:=1", 1, {{"a", "1"}}},
      {"one byte beyond", fill + "\na:=12", 0, {}},
      {"nul byte", std::string("a:=1\n\0b:=2\n", 11), 0, {}},
  };
  for (const auto& row : rows) {
    write("in.txt", row.text);
    // Each row starts with an entry "kept" of origin 13, so a refused input can be seen to leave
    // the list as it was.
    ParamList list = paramListSet(nullptr, "kept", "yes", 13);
    int result = -1;
    withStdinFrom("in.txt", [&] { result = pcfReadStdin(&list, 21); });
    EXPECT_EQ(result, row.result) << row.name;
    Entries got;
    // New entries go in front of older ones, so walking until "kept" collects only what this read
    // added.
    for (const ParamEntry* e = list; e != nullptr && std::string(e->name) != "kept"; e = e->next) {
      got.emplace_back(e->name, e->value);
    }
    EXPECT_EQ(got, row.entries) << row.name;
    paramListFree(list);
  }
  ParamList list = nullptr;
  int result = -1;
  // /dev/zero yields endless zero bytes, so the read must stop early, return 0 and leave the list
  // null.
  withStdinFrom("/dev/zero", [&] { result = pcfReadStdin(&list, 21); });
  EXPECT_EQ(result, 0);
  EXPECT_EQ(list, nullptr);
}

// Each pair read carries the line an editor shows for its name, whatever
// ends the lines, so that a message can point at it; a later pair of a
// name keeps its own line.
TEST_F(PcfFileTest, PairsKeepTheLinesOfTheirNames) {
  const struct {
    const char* name;
    std::string text;
    std::vector<uint32_t> lines;
  } rows[] = {
      {"line feeds", "a:=1\nb:=2\n\nc:=3\n", {1, 2, 4}},
      {"comments and blanks", "; head\n  \n\t; more\n  a:=1 ; note\nb:=2", {4, 5}},
      {"carriage return and line feed", "a:=1\r\n\r\nb:=2\r\nc:=3", {1, 3, 4}},
      {"carriage returns alone", "a:=1\r\rb:=2\r", {1, 3}},
      {"continued value", "a:=x >\n\n  y\nb:=2\n", {1, 4}},
      {"quoted name and value", "\"n m\":=\"x\n\"b\":=2\n", {1, 2}},
      {"byte-order mark",
       "\xEF\xBB\xBF"
       "a:=1\nb:=2\n",
       {1, 2}},
      {"same name again", "a:=1\na:=2\n", {1, 2}},
  };
  for (const auto& row : rows) {
    write("in.pcf", row.text);
    // The optional last argument of pcfReadFile is filled in file order, unlike the newest-first
    // list.
    std::vector<PcfPairLine> places;
    ParamList list = pcfReadFile(nullptr, "in.pcf", 13, &places);
    paramListFree(list);
    std::vector<uint32_t> lines;
    for (const PcfPairLine& p : places) {
      lines.push_back(p.line);
      // Each place records the file name as passed and the origin given to the read.
      EXPECT_EQ(p.file, "in.pcf") << row.name;
      EXPECT_EQ(p.origin, 13) << row.name;
    }
    EXPECT_EQ(lines, row.lines) << row.name;
  }
  // The names and values as read, in file order.
  write("in.pcf", "a:=1\nb:=\"x y\"\na:=2\n");
  std::vector<PcfPairLine> places;
  // A repeated name keeps both places: the list has two entries, the places three, and the third
  // holds the second value of a.
  paramListFree(pcfReadFile(nullptr, "in.pcf", 21, &places));
  ASSERT_EQ(places.size(), 3u);
  EXPECT_EQ(places[1].name, "b");
  EXPECT_EQ(places[1].value, "x y");
  EXPECT_EQ(places[2].value, "2");
}

}  // namespace
