/*
 * Tests the tool list: parsing text of numbers and rising ranges, the error codes for bad text,
 * and tool changes driven by accumulated length. toolListNew makes its list current, and
 * toolListParse works on that current list, so each test creates a list before parsing. Both
 * toolListFree and toolListReportError leave no current list. The parse cases run as a
 * parameterised table named by each row.
 */
#include "cycles/profile/infeeds/tool_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/message_capture.h"

namespace {

struct ParseRow {
  const char* name;
  std::string text;
  int result;
  std::vector<int> tools;  // after a successful parse
};

class ToolListParse : public ::testing::TestWithParam<ParseRow> {};

TEST_P(ToolListParse, GivesTheToolsOrTheErrorCode) {
  const ParseRow& row = GetParam();
  ToolList* list = toolListNew(100, 1000);
  ASSERT_NE(list, nullptr);
  // Parses into the list made above, since toolListParse takes no list argument.
  EXPECT_EQ(toolListParse(row.text.c_str()), row.result);
  if (row.result == kToolListOk) {
    EXPECT_EQ(list->tools, row.tools);
  }
  toolListFree(list);
  // Freeing the current list also clears the current pointer.
  EXPECT_EQ(toolListCurrent(), nullptr);
}

// A range must rise strictly, so "3-3" and "5-3" fail. Leading zeros and values above INT_MAX are
// not numbers. A range longer than kToolListMaxTools and text longer than kToolListMaxText are
// refused.
INSTANTIATE_TEST_SUITE_P(
    Tables, ToolListParse,
    ::testing::Values(
        ParseRow{"ListAndRange", "1,3-5", kToolListOk, {1, 3, 4, 5}},
        ParseRow{"BlanksLeftOut", " 1 , 2 ", kToolListOk, {1, 2}},
        ParseRow{"Empty", "", kToolListOk, {}}, ParseRow{"BlanksOnly", "   ", kToolListOk, {}},
        ParseRow{"LargestInt", "2147483647", kToolListOk, {2147483647}},
        ParseRow{"RangeDown", "5-3", kToolListBadRange, {}},
        ParseRow{"RangeOfOne", "3-3", kToolListBadRange, {}},
        ParseRow{"Semicolon", "1;2", kToolListBadSeparator, {}},
        ParseRow{"TwoDashes", "1-2-3", kToolListBadSeparator, {}},
        ParseRow{"TwoCommas", "1,,2", kToolListNoNumber, {}},
        ParseRow{"LeadingZero", "01", kToolListNoNumber, {}},
        ParseRow{"TrailingComma", "1,", kToolListNoNumber, {}},
        ParseRow{"OpenRange", "4-", kToolListNoNumber, {}},
        ParseRow{"AboveIntMax", "2147483648", kToolListNoNumber, {}},
        ParseRow{"ElevenDigits", "12345678901", kToolListNoNumber, {}},
        ParseRow{"HugeRange", "1-2000000000", kToolListBadRange, {}},
        ParseRow{"TooLong", std::string(kToolListMaxText + 1, '1'), kToolListNoMemory, {}}),
    [](const ::testing::TestParamInfo<ParseRow>& info) { return std::string(info.param.name); });

TEST(ToolList, ListOfTheLargestSizeParsesAndOneMoreIsRefused) {
  const std::string full = "1-" + std::to_string(kToolListMaxTools);
  ToolList* list = toolListNew(100, 1);
  ASSERT_EQ(toolListParse(full.c_str()), kToolListOk);
  EXPECT_EQ(list->tools.size(), static_cast<std::size_t>(kToolListMaxTools));
  // The list already holds kToolListMaxTools tools, so a second parse adding one more is refused
  // as a range error.
  EXPECT_EQ(toolListParse("7"), kToolListBadRange);
  toolListFree(list);
}

TEST(ToolList, ChangesCycleThroughTheToolsOnceTheLimitIsExceeded) {
  ToolList* list = toolListNew(100, 10);
  ASSERT_EQ(toolListParse("1,3-5"), kToolListOk);
  // -1 means no tool has been chosen yet.
  EXPECT_EQ(list->index, -1);
  // A used length equal to the limit keeps the tool.
  EXPECT_EQ(toolListAddLength(list, 4), 1);
  EXPECT_EQ(toolListAddLength(list, 6), 1);
  // 4 + 6 = 10 reaches the limit of 10 and still returns 1; any length beyond it returns 0.
  EXPECT_EQ(toolListAddLength(list, 1e-9), 0);
  std::vector<int> changes;
  for (int k = 0; k < 6; ++k) changes.push_back(toolListNextTool(list));
  // Changes run through the list in order and wrap back to its start. Each change resets the used
  // length to 0.
  EXPECT_EQ(changes, (std::vector<int>{1, 3, 4, 5, 1, 3}));
  EXPECT_EQ(list->usedLength, 0);
  toolListFree(list);
}

TEST(ToolList, WithoutAListOrToolsNothingChanges) {
  EXPECT_EQ(toolListAddLength(nullptr, 1e9), 1);
  EXPECT_EQ(toolListNextTool(nullptr), -1);
  // No current list exists at this point, so parsing reports kToolListNoMemory.
  EXPECT_EQ(toolListParse("1"), kToolListNoMemory);
  // An empty list never divides by its size.
  ToolList* list = toolListNew(100, 0);
  ASSERT_EQ(toolListParse("  "), kToolListOk);
  EXPECT_EQ(toolListAddLength(list, 1), 0);
  EXPECT_EQ(toolListNextTool(list), -1);
  toolListFree(list);
  // A first argument of 0 gives nullptr.
  EXPECT_EQ(toolListNew(0, 1), nullptr);
}

TEST(ToolList, ErrorsAreReportedWithTheTableAndDropTheList) {
  const struct {
    int code;
    std::string value;
  } rows[] = {{kToolListNoMemory, "900"},
              {kToolListNoNumber, "901,1,,2"},
              {kToolListBadSeparator, "902,1,,2"},
              {kToolListBadRange, "903,1,,2"},
              {-7, "904,1,,2"}};
  for (const auto& row : rows) {
    // The test does not free this list; reporting the error drops it, as the check at the end of
    // the loop shows.
    toolListNew(100, 1);
    tsupport::MessageCapture capture;
    toolListReportError(row.code, "1,,2");
    ASSERT_EQ(capture.values.size(), 1u) << row.code;
    // Each value is the code's message number followed by the text after a comma.
    // kToolListNoMemory gives 900 without the text, and an unknown code such as -7 gives 904.
    EXPECT_EQ(capture.values[0], row.value);
    EXPECT_EQ(toolListCurrent(), nullptr);
  }
}

}  // namespace
