#include "cycles/profile/job/job_line_checks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/message_texts.h"
#include "cycles/profile/job/job_checks.h"
#include "support/message_capture.h"

namespace {

struct LinesRow {
  const char* name;
  std::vector<std::string> lines;     // "KEY VALUE", numbered from 1
  std::vector<std::string> messages;  // "number,value" in order
  bool refused;
};

class JobLineMessages : public ::testing::TestWithParam<LinesRow> {};

// The lines of a CFG job as the settings loader hands them over: each is
// told with the file, its line and its key; the stored values stay those
// the reading always stored, and a value that shapes the cut refuses the
// job.
TEST_P(JobLineMessages, NameFileLineAndKey) {
  const LinesRow& row = GetParam();
  jobRecordReset();
  CfgLine* lines = nullptr;
  uint32_t number = 0;
  for (const std::string& line : row.lines) {
    const std::size_t blank = line.find(' ');
    lines = cfgLinesAppend(lines, line.substr(0, blank).c_str(),
                           blank == std::string::npos ? "" : line.substr(blank + 1).c_str(),
                           kCfgOriginSettingsFile);
    CfgLine* last = lines;
    while (last->next != nullptr) last = last->next;
    last->line = ++number;
  }
  jobApplyCfgLines(lines);
  tsupport::MessageCapture capture;
  const int result = profReportJobLines("job.CFG");
  cfgLinesFree(lines);
  EXPECT_EQ(capture.values, row.messages);
  EXPECT_EQ(result, row.refused ? -1 : 1);
  EXPECT_EQ(profJobLinesRefused(), row.refused);
  jobRecordReset();
  EXPECT_FALSE(profJobLinesRefused());
}

INSTANTIATE_TEST_SUITE_P(
    Rows, JobLineMessages,
    ::testing::Values(
        LinesRow{
            "clean", {"*FRTYP 3", "*FRRADIUS 3", "*FRBOGEN 0.5", "*HORIZUSTEL 0.5"}, {}, false},
        LinesRow{"misspelt_key",
                 {"*FRRADIUS 3", "*HORIZUSTELL 0.5"},
                 {"354,job.CFG:2: *HORIZUSTELL 0.5"},
                 false},
        LinesRow{"keys_of_other_readers",
                 {"*WKZKOMMENTAR ball end mill", "*TREF_A 2", "*P3 x", "*LITERAL_2 G0",
                  "*TOOL_REFERENCE A", "*FRAME_ID 54"},
                 {},
                 false},
        LinesRow{"look_alikes_of_other_readers",
                 {"*PX 1", "*wkzkommentar ball"},
                 {"354,job.CFG:1: *PX 1", "354,job.CFG:2: *wkzkommentar ball"},
                 false},
        LinesRow{"trailing_text",
                 {"*HORIZUSTEL 0.5x"},
                 {"355,job.CFG:1: *HORIZUSTEL 0.5x, read as 0.5"},
                 false},
        LinesRow{"unit_after_a_tool_dimension",
                 {"*FRRADIUS 3 mm"},
                 {"355,job.CFG:1: *FRRADIUS 3 mm, read as 3"},
                 false},
        LinesRow{"decimal_comma_of_a_feed",
                 {"*XVORSCHUB 2400,5"},
                 {"356,job.CFG:1: *XVORSCHUB 2400,5, read as 2400"},
                 false},
        LinesRow{"word_for_a_feed",
                 {"*XVORSCHUB fast"},
                 {"355,job.CFG:1: *XVORSCHUB fast, read as 0"},
                 false},
        LinesRow{"decimal_comma_of_the_tool_radius",
                 {"*FRRADIUS 3,5"},
                 {"357,job.CFG:1: *FRRADIUS 3,5 (a decimal comma: write 3.5)"},
                 true},
        LinesRow{"decimal_comma_of_a_synonym",
                 {"*FRRADIUS 3", "*HATCHDIST 0,5"},
                 {"357,job.CFG:2: *HATCHDIST 0,5 (a decimal comma: write 0.5)"},
                 true},
        LinesRow{"decimal_comma_of_the_depth",
                 {"*TIEF -1,5"},
                 {"357,job.CFG:1: *TIEF -1,5 (a decimal comma: write -1.5)"},
                 true},
        LinesRow{"word_for_the_tool_radius",
                 {"*FRRADIUS three"},
                 {"357,job.CFG:1: *FRRADIUS three"},
                 true},
        LinesRow{"tool_type_given_twice", {"*FRTYP 9", "*FRTYP 2"}, {}, false},
        LinesRow{"tool_type_with_more_after_it",
                 {"*FRTYP 9x"},
                 {"355,job.CFG:1: *FRTYP 9x, read as 9"},
                 false},
        LinesRow{"tool_type_as_a_word", {"*FRTYP ball"}, {"357,job.CFG:1: *FRTYP ball"}, true}),
    [](const ::testing::TestParamInfo<LinesRow>& info) { return std::string(info.param.name); });

// The shaping keys are found through their field, whatever the spelling.
TEST(JobLineChecks, ShapingKeysAreFoundByTheirField) {
  for (const char* key : {"*FRRADIUS", "*frradius", "*HATCHDIST", "*STEP_DOWN", "*PRECISION"}) {
    EXPECT_TRUE(profJobKeyShapesCut(jobKeywordFind(key))) << key;
  }
  for (const char* key : {"*XVORSCHUB", "*DREHZAHL", "*MACRO_SRAD", "*APT"}) {
    EXPECT_FALSE(profJobKeyShapesCut(jobKeywordFind(key))) << key;
  }
  EXPECT_FALSE(profJobKeyShapesCut(-1));
}

// Every message of the lines has a text of its kind for the host.
TEST(JobLineChecks, MessagesHaveTheirTexts) {
  for (const int number :
       {kMsgJobUnknownKey, kMsgJobValueNotANumber, kMsgJobDecimalComma, kMsgJobValueOutOfRange}) {
    ASSERT_NE(msgTextFind(number), nullptr) << number;
    EXPECT_EQ(msgTextFind(number)->kind, MsgKind::kWarning) << number;
  }
  for (const int number : {kMsgJobValueRefused, kMsgJobValueRangeRefused}) {
    ASSERT_NE(msgTextFind(number), nullptr) << number;
    EXPECT_EQ(msgTextFind(number)->kind, MsgKind::kError) << number;
  }
}

}  // namespace
