#include "base/messages/message_texts.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>

#include "base/files/input_files.h"
#include "base/messages/messages.h"
#include "cycles/pocket/run/pocket_errors.h"
#include "model/collision/holder_meshes.h"

namespace {

// One row per number, in number order, each text with at most one place
// for the value and a text without value only where the text has one.
TEST(MessageTexts, OneRowPerNumberInOrder) {
  int previous = 0;
  for (const MsgText& row : kMsgTexts) {
    EXPECT_GT(row.number, previous) << row.number;
    previous = row.number;
    ASSERT_NE(row.text, nullptr) << row.number;
    const char* mark = std::strstr(row.text, "%s");
    const char* other = mark != nullptr ? std::strchr(mark + 2, '%') : std::strchr(row.text, '%');
    EXPECT_EQ(other, nullptr) << row.number;
    EXPECT_TRUE(row.bare == nullptr || mark != nullptr) << row.number;
  }
  // The messages of the base layer itself.
  for (const int number : {kMsgNotRegularFile, kMsgOutputNotWritten, kMsgBadCoordinate}) {
    ASSERT_NE(msgTextFind(number), nullptr) << number;
    EXPECT_EQ(msgTextFind(number)->kind, MsgKind::kError) << number;
  }
  EXPECT_EQ(msgTextFind(kMsgTraceNumber), nullptr);
}

// The pocket cycle's errors reach the host as numbers of its table: each
// has a text, an error where the table's result is -1, else a warning.
TEST(MessageTexts, PocketErrorsHaveTheirKinds) {
  const PocketErrorRow* rows = pocketErrorTable();
  for (std::size_t i = 0; i < kPocketErrorRowCount; ++i) {
    const MsgText* text = msgTextFind(rows[i].number);
    ASSERT_NE(text, nullptr) << rows[i].number;
    EXPECT_EQ(text->kind, rows[i].result < 0 ? MsgKind::kError : MsgKind::kWarning)
        << rows[i].number;
  }
  ASSERT_NE(msgTextFind(kPocketErrorUnknown), nullptr);
}

// The words of the body codes are those the holder check sends.
TEST(MessageTexts, BodyWordsNameTheHolderCheckBodies) {
  const std::pair<int, const char*> bodies[] = {
      {kHolderBodyHolder, "(the holder)"},
      {kHolderBodyHead, "(the head)"},
      {kHolderBodyHolderSurface, "(the holder's check surfaces)"},
      {kHolderBodyHeadSurface, "(the head's check surfaces)"},
      {kHolderBodyModel, "(the model surfaces of the holder check)"}};
  for (const auto& [code, word] : bodies) {
    const std::string line = msgTextFormat(kMsgBodyNotChecked, true, std::to_string(code));
    EXPECT_NE(line.find(std::to_string(code) + " " + word), std::string::npos) << line;
  }
}

struct FormatRow {
  const char* name;
  int number;
  bool hasValue;
  const char* value;
  const char* line;
};

class MessageTextFormat : public ::testing::TestWithParam<FormatRow> {};

TEST_P(MessageTextFormat, PutsTheValueInItsPlace) {
  const FormatRow& row = GetParam();
  EXPECT_EQ(msgTextFormat(row.number, row.hasValue, row.value), row.line);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, MessageTextFormat,
    ::testing::Values(
        FormatRow{"value_inside", 304, true, "nosuch.bnd",
                  "error 304: boundary file nosuch.bnd cannot be read"},
        FormatRow{"without_its_value", 304, false, "", "error 304: the boundary cannot be made"},
        FormatRow{"empty_value", 304, true, "", "error 304: the boundary cannot be made"},
        FormatRow{"count", 318, true, "1", "note 318: infeed levels: 1"},
        FormatRow{"warning", 335, true, "part.stl: 2 of 40",
                  "warning 335: triangles without area skipped: part.stl: 2 of 40"},
        // Most messages without a value are sent with the value 0.
        FormatRow{"zero_value_left_out", 1702, true, "0",
                  "error 1702: POF line with a wrong move skipped"},
        FormatRow{"other_value_after_the_text", 6007, true, "3",
                  "warning 6007: tool holder collision: 3"},
        FormatRow{"no_value_at_all", 505, false, "",
                  "note 505: tool positions are output at the tool centre"},
        FormatRow{"value_expected_but_missing", 341, false, "",
                  "error 341: tool radius (no value) is not greater than 0"},
        // 1102 is the pocket's open contour (always with a value) and the
        // profile cycle's open flow guide curves (never with one).
        FormatRow{"shared_number_from_the_pocket", 1102, true, "0",
                  "error 1102: pocket: contour not closed"},
        FormatRow{"shared_number_without_value", 1102, false, "",
                  "warning 1102: the flow guide curves are not closed: *SPIRAL is switched off, "
                  "the lines are not joined into a spiral"},
        FormatRow{"body_code_named", 6055, true, "2",
                  "warning 6055: body 2 (the head) is not checked for collisions"},
        FormatRow{"body_code_unknown", 6055, true, "9",
                  "warning 6055: body 9 is not checked for collisions"},
        FormatRow{"unknown_number", 4711, true, "x", "message 4711: x"},
        FormatRow{"unknown_number_without_value", 4711, false, "", "message 4711"}),
    [](const ::testing::TestParamInfo<FormatRow>& info) { return std::string(info.param.name); });

}  // namespace
