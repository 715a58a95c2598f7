/*
 * Tests the language-text reader. A file holds start/end blocks of ':'-prefixed text lines per
 * language. Default and language lines decide which block is read. langOpen returns a handle,
 * langReadLine yields the chosen block's lines while it returns 1, and langClose releases the
 * handle. The block() helper writes, opens, drains and closes a file, so table rows give only the
 * text, the asked language and the expected lines. Separate tests cover the four-handle limit,
 * refused handles, cut long lines, truncated files and langHelpText, which finds its file through
 * a section parameter of the cycle context.
 */
#include "cycle_kernel/language_texts.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "formats/settings/param_list.h"
#include "support/temp_dir.h"

namespace {

using Lines = std::vector<std::string>;

// Every test runs in a fresh temporary working directory.
class LanguageTest : public ::testing::Test {
 protected:
  // ASSERT_TRUE only leaves this helper on failure, so the calling test carries on; the file name
  // is added to the failure message.
  static void write(const std::string& name, const std::string& text) {
    ASSERT_TRUE(tsupport::writeFile(name, text)) << name;
  }
  // The text lines of the block of language in text, or null when the
  // block is not found.
  static std::unique_ptr<Lines> block(const std::string& text, const char* language) {
    write("t.txt", text);
    // The helper closes its handle before returning, so with no other file open the open is
    // expected to get the first handle.
    const int h = langOpen("t.txt", language);
    EXPECT_EQ(h, kLangFirstHandle);
    char line[300];
    auto lines = std::make_unique<Lines>();
    bool any = false;
    // The leading ':' of a text line is not part of the returned text, as every expected line in
    // the table shows.
    while (langReadLine(h, line, sizeof line) == 1) {
      lines->push_back(line);
      any = true;
    }
    // Once the block is exhausted, the reader leaves an empty text in the buffer rather than the
    // last line.
    EXPECT_STREQ(line, "");
    langClose(h);
    // An empty block and a missing one read the same way.
    return any ? std::move(lines) : nullptr;
  }
  tsupport::ScopedWorkDir work_;
};

// The en block is the default; the blanks around " Welt " in the de block show that text after ':'
// is kept as written.
const char kTwoBlocks[] =
    "default en\n"
    "start de\n:Hallo\n: Welt \nend de\n"
    "start en\n:Hello\nend en\n";

// One table row: the file text, the language asked for and the lines the block should give.
struct LangCase {
  const char* label;
  std::string text;
  const char* language;
  Lines expected;  // empty: no block
};

class LanguageBlock : public LanguageTest, public ::testing::WithParamInterface<LangCase> {};

TEST_P(LanguageBlock, FindsTheBlock) {
  const LangCase& c = GetParam();
  const std::unique_ptr<Lines> got = block(c.text, c.language);
  // An empty expectation means block() must return null, which covers both a missing block and a
  // block with no text lines.
  if (c.expected.empty()) {
    EXPECT_EQ(got, nullptr);
  } else {
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(*got, c.expected);
  }
}

// Without a language line, the asked language is not used: the default block, or the first block
// if there is none, is read. A language line naming the asked language selects its block. A block
// ends only at 'end' followed by its language, and nothing after that is read. 'read x' before a
// block stops the search, while 'ready x' is skipped. A keyword with no value, or with only a ';'
// comment, is ignored. After a keyword's value, the rest of the line is read as a new line unless
// a ';' cuts it off.
const LangCase kLangCases[] = {
    {"DefaultChosenWithoutLanguageLine", kTwoBlocks, "de", {"Hello"}},
    {"LanguageLineChoosesAskedBlock",
     std::string("language de\n") + kTwoBlocks,
     "de",
     {"Hallo", " Welt "}},
    {"LanguageLineAfterDefault",
     std::string("default en\nlanguage fr\nlanguage de\n") + kTwoBlocks + "",
     "de",
     {"Hallo", " Welt "}},
    {"OnlyFirstDefaultCounts",
     "default en\ndefault de\nstart de\n:D\nend de\nstart en\n:E\nend en\n",
     "fr",
     {"E"}},
    {"NoDefaultTakesFirstBlock",
     "start de\n:Hallo\nend de\nstart en\n:Hello\nend en\n",
     "en",
     {"Hallo"}},
    {"BareEndDoesNotEndBlock",
     "start en\n:a\nend\n  end  \n:b\nend ;x\n:c\nend en\n:d\n",
     "en",
     {"a", "b", "c"}},
    {"OtherLinesInBlockSkipped",
     "start en\n:a\nnote this\n  ; comment\nended here\n\n\t:b\nend x\n",
     "en",
     {"a", "b"}},
    {"UnknownKeywordEndsSearch", "read x\nstart en\n:a\nend en\n", "en", {}},
    {"NonKeywordLetterSkipsLine", "ready x\nstart en\n:a\nend en\n", "en", {"a"}},
    {"KeywordWithoutValueIgnored",
     "default\ndefault ;de\nstart\nstart ; en\nstart en\n:a\n",
     "de",
     {"a"}},
    {"RestOfLineReadAsNewLine", "default en start en\n:a\n", "de", {"a"}},
    {"SemicolonSkipsRestOfLine", "default fr;start en\nstart en\n:a\n", "fr", {}},
    {"CommentAndForeignLinesOutsideSkipped",
     "# head\n; more\n:stray\n1 2\n\xfc\xe4\nstart en\n:a\n",
     "en",
     {"a"}},
    {"CrLfLineEnds", "default en\r\nstart en\r\n:a\r\n:\r\nend en\r\n", "de", {"a", ""}},
    {"BytesAbove127InText", "start en\n:\xe4\xff\n", "en", {"\xe4\xff"}},
    {"LastLineWithoutLineEndKept", "start en\n:a\n:b", "en", {"a", "b"}},
    {"EmptyFile", "", "en", {}},
    {"StartWithoutTextLines", "start en\nend en\n", "en", {}},
};

// Each row's label becomes its test name, so labels must be unique and usable as gtest names.
INSTANTIATE_TEST_SUITE_P(Language, LanguageBlock, ::testing::ValuesIn(kLangCases),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(LanguageTest, HandlesAreLimitedToFourOpenFiles) {
  write("t.txt", kTwoBlocks);
  std::vector<int> handles;
  for (int i = 0; i < kLangMaxOpen; ++i) handles.push_back(langOpen("t.txt", "de"));
  // Handles are numbered 123 to 126, handed out in order.
  EXPECT_EQ(handles, (std::vector<int>{123, 124, 125, 126}));
  // A fifth open while four are in use gives -1.
  EXPECT_EQ(langOpen("t.txt", "de"), -1);
  langClose(124);
  // The freed handle 124 is reused by the next open, and it reads the language asked in this open,
  // not the earlier one.
  EXPECT_EQ(langOpen("t.txt", "en"), 124);
  char line[64] = "junk";
  EXPECT_EQ(langReadLine(124, line, sizeof line), 1);
  EXPECT_STREQ(line, "Hello");
  // Other handles are refused and leave an empty text.
  for (int bad : {0, 122, 127, -1}) {
    std::strcpy(line, "junk");
    EXPECT_EQ(langReadLine(bad, line, sizeof line), 0);
    EXPECT_STREQ(line, "");
    langClose(bad);
  }
  for (int h : handles) langClose(h);
  langClose(123);  // already closed: ignored
  // A missing file and a null file name both give -2, distinct from the -1 of a full handle table.
  EXPECT_EQ(langOpen("missing.txt", "en"), -2);
  EXPECT_EQ(langOpen(nullptr, "en"), -2);
  // A null language still opens the file; with every handle closed, it gets 123.
  const int h = langOpen("t.txt", nullptr);
  EXPECT_EQ(h, 123);
  langClose(h);
}

// A 1000-character line read into a 16-byte buffer gives its first 15 characters plus the
// terminator. The remainder of that line is dropped rather than returned as further lines, so the
// next read gives "next".
TEST_F(LanguageTest, LongTextLineIsCutAndTheNextLineReadWhole) {
  write("t.txt", "start en\n:" + std::string(1000, 'x') + "\n:next\n");
  const int h = langOpen("t.txt", "en");
  char line[16];
  ASSERT_EQ(langReadLine(h, line, sizeof line), 1);
  EXPECT_EQ(std::string(line), std::string(15, 'x'));
  ASSERT_EQ(langReadLine(h, line, sizeof line), 1);
  EXPECT_STREQ(line, "next");
  // With no text lines left, the result is 0.
  EXPECT_EQ(langReadLine(h, line, sizeof line), 0);
  EXPECT_EQ(langReadLine(h, line, sizeof line), 0);  // stays ended
  langClose(h);
  // Long keyword values and words are harmless.
  EXPECT_EQ(
      block("default " + std::string(5000, 'e') + "\n" + std::string(5000, 'e') + "\nstart e\n:a\n",
            "en"),
      nullptr);
}

// The file is cut after every byte count, including between CR and LF and before the final byte
// above 127. A cut file may give no block or fewer lines, but never more than the two of the whole
// file.
TEST_F(LanguageTest, TruncatedFileAtEveryLength) {
  const std::string full =
      "default en\r\nlanguage de\r\nstart de\r\n:Zeile 1\r\nend\r\n"
      ":Zeile \xfc\r\nend de\r\n";
  for (size_t n = 0; n <= full.size(); ++n) {
    const std::unique_ptr<Lines> got = block(full.substr(0, n), "de");
    if (got) {
      EXPECT_LE(got->size(), 2u);
    }
  }
  // The whole file reads the de block chosen by its language line, across the bare 'end' inside
  // it.
  ASSERT_NE(block(full, "de"), nullptr);
  EXPECT_EQ(*block(full, "de"), (Lines{"Zeile 1", "Zeile \xfc"}));
}

// langHelpText gives 1 when the file named by the section parameter has a block with text for the
// language; it gives 0 with no such parameter, an empty block or a missing file.
TEST_F(LanguageTest, HelpTextUsesSectionFileAndSystemLanguage) {
  write("algo.txt", kTwoBlocks);
  write("empty.txt", "default en\nstart en\nend en\n");
  write("firstonly.txt", "start de\n:x\n");
  CycleDescriptor ctx{};
  EXPECT_EQ(langHelpText(&ctx, "algorithm"), 0);  // no section parameter
  ctx.params = paramListSet(ctx.params, "algorithm", "algo.txt", 13);
  ctx.params = paramListSet(ctx.params, "layers", "empty.txt", 13);
  ctx.params = paramListSet(ctx.params, "parameters", "missing.txt", 13);
  // Unset language: "???" falls back to the default block.
  EXPECT_EQ(langHelpText(&ctx, "algorithm"), 1);
  EXPECT_EQ(langHelpText(&ctx, "layers"), 0);
  EXPECT_EQ(langHelpText(&ctx, "parameters"), 0);
  // The unset language is asked for as "???", which a file may name.
  write("unset.txt", "default en\nlanguage ???\nstart en\nend en\nstart ???\n:q\n");
  ctx.params = paramListSet(ctx.params, "algorithm", "unset.txt", 13);
  EXPECT_EQ(langHelpText(&ctx, "algorithm"), 1);
  // A file with one block and no default still answers, from that first block.
  ctx.params = paramListSet(ctx.params, "algorithm", "firstonly.txt", 13);
  EXPECT_EQ(langHelpText(&ctx, "algorithm"), 1);
  // Setting SystemLanguage to de changes the language asked for; firstonly.txt has only a de
  // block, so the answer stays 1.
  ctx.params = paramListSet(ctx.params, "SystemLanguage", "de", 13);
  EXPECT_EQ(langHelpText(&ctx, "algorithm"), 1);
  // Every file was closed again: four fresh opens still succeed.
  for (int i = 0; i < kLangMaxOpen; ++i) {
    EXPECT_EQ(langOpen("algo.txt", "de"), kLangFirstHandle + i);
  }
  for (int i = 0; i < kLangMaxOpen; ++i) langClose(kLangFirstHandle + i);
  // The parameter list built by paramListSet belongs to the context and is freed here.
  paramListFree(ctx.params);
}

}  // namespace
