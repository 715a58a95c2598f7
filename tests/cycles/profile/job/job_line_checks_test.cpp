/*
 * Tests the checks that report each line of a job's CFG lines and PCF settings. The first suite
 * builds a CFG line list, applies it to the job record and reports it. The second writes a
 * defaults file and a job file, loads them with cycLoadPcf and reports the loaded parameters. Both
 * capture the messages as "number,value" strings and compare them with the row, along with the
 * result (1, or -1 when refused) and profJobLinesRefused. The plain tests check which keywords
 * count as shaping the cut, that the settings table's job keys exist in the job table, and the
 * kind of each message's text.
 */
#include "cycles/profile/job/job_line_checks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/messages/message_texts.h"
#include "cycle_kernel/settings_loader.h"
#include "cycles/profile/job/job_checks.h"
#include "formats/settings/param_list.h"
#include "formats/settings/pcf_keys.h"
#include "support/message_capture.h"
#include "support/temp_dir.h"

namespace {

// One CFG case. Its name also becomes the test name through the instantiation's name generator.
struct LinesRow {
  const char* name;
  std::vector<std::string> lines;     // "KEY VALUE", numbered from 1
  std::vector<std::string> messages;  // "number,value" in order
  // True when a value of a key that shapes the cut is unusable: the report must return -1 and the
  // refused flag must be set.
  bool refused;
};

class JobLineMessages : public ::testing::TestWithParam<LinesRow> {};

// The lines of a CFG job as the settings loader hands them over: each is
// told with the file, its line and its key; the stored values stay those
// the reading always stored, and a value that shapes the cut refuses the
// job.
TEST_P(JobLineMessages, NameFileLineAndKey) {
  const LinesRow& row = GetParam();
  // Resets the global record and the refused flag so that no earlier row leaks into this one.
  jobRecordReset();
  CfgLine* lines = nullptr;
  uint32_t number = 0;
  for (const std::string& line : row.lines) {
    // Splits at the first blank only, so "*FRRADIUS 3 mm" gives key "*FRRADIUS" and value "3 mm",
    // and the trailing unit reaches the check; a line without a blank gets an empty value.
    const std::size_t blank = line.find(' ');
    // The returned pointer is the head of the list, so the new line is found by walking to the
    // tail.
    lines = cfgLinesAppend(lines, line.substr(0, blank).c_str(),
                           blank == std::string::npos ? "" : line.substr(blank + 1).c_str(),
                           kCfgOriginSettingsFile);
    CfgLine* last = lines;
    while (last->next != nullptr) last = last->next;
    // Numbering from 1 in list order matches the "job.CFG:2:" positions in the expected messages.
    last->line = ++number;
  }
  jobApplyCfgLines(lines);
  // The capture starts only after the lines are applied, so only messages from the report are
  // compared.
  tsupport::MessageCapture capture;
  const int result = profReportJobLines("job.CFG");
  cfgLinesFree(lines);
  EXPECT_EQ(capture.values, row.messages);
  EXPECT_EQ(result, row.refused ? -1 : 1);
  // The flag must agree with the return value, and the reset that follows must clear it again.
  EXPECT_EQ(profJobLinesRefused(), row.refused);
  jobRecordReset();
  EXPECT_FALSE(profJobLinesRefused());
}

// Spelling is exact here: "*WKZKOMMENTAR" passes but "*wkzkommentar" gives 354. Trailing text
// gives 355 with the leading number kept ("0.5x" read as 0.5). A feed's decimal comma gives 356,
// read as the integer part (2400). A comma or word in the radius, depth or a synonym such as
// *HATCHDIST gives 357 and refuses the job. Refusal stays tied to the field: a word for the feed
// only warns.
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
        LinesRow{"library_directory_is_text", {"*DLL_DIR /opt/cam/lib"}, {}, false},
        LinesRow{"tool_type_with_more_after_it",
                 {"*FRTYP 9x"},
                 {"355,job.CFG:1: *FRTYP 9x, read as 9"},
                 false},
        LinesRow{"tool_type_as_a_word", {"*FRTYP ball"}, {"357,job.CFG:1: *FRTYP ball"}, true}),
    [](const ::testing::TestParamInfo<LinesRow>& info) { return std::string(info.param.name); });

// The shaping keys are found through their field, whatever the spelling.
TEST(JobLineChecks, ShapingKeysAreFoundByTheirField) {
  // Lookup goes through jobKeywordFind, so a lower-case spelling and a synonym resolve to the same
  // shaping field as the canonical key.
  for (const char* key : {"*FRRADIUS", "*frradius", "*HATCHDIST", "*STEP_DOWN", "*PRECISION"}) {
    EXPECT_TRUE(profJobKeyShapesCut(jobKeywordFind(key))) << key;
  }
  for (const char* key : {"*XVORSCHUB", "*DREHZAHL", "*MACRO_SRAD", "*APT"}) {
    EXPECT_FALSE(profJobKeyShapesCut(jobKeywordFind(key))) << key;
  }
  // -1, the row index for a key that is not found, must not count as shaping.
  EXPECT_FALSE(profJobKeyShapesCut(-1));
}

// One PCF case: the text of the cycle's defaults file, the job's settings file, the expected
// messages and whether the job is refused.
struct ParamsRow {
  const char* name;
  std::string defaults;               // qzProf.def
  std::string settings;               // job.pcf
  std::vector<std::string> messages;  // "number,value" in order
  bool refused;
};

class ParamLineMessages : public ::testing::TestWithParam<ParamsRow> {};

// PCF settings as the kernel loads them (the cycle's defaults, then the
// job's file): each setting is told with its file, its line and its name,
// the same messages as a CFG line; the value in use is the one checked.
TEST_P(ParamLineMessages, NameFileLineAndKey) {
  const ParamsRow& row = GetParam();
  // Both files are written by relative name, so they land in this scoped working directory.
  tsupport::ScopedWorkDir work;
  ASSERT_TRUE(tsupport::writeFile("qzProf.def", row.defaults));
  ASSERT_TRUE(tsupport::writeFile("job.pcf", row.settings));
  jobRecordReset();
  // The id "qzProf" and the settings name "job" match the two files written above, "qzProf.def"
  // and "job.pcf".
  char settingsFile[] = "job";
  CycleDescriptor ctx;
  ctx.id = "qzProf";
  ctx.settingsFile = settingsFile;
  // The report runs only on a successful load, because it works from ctx's loaded parameters.
  ASSERT_EQ(cycLoadPcf(&ctx), 1);
  int result = 0;
  {
    tsupport::MessageCapture capture;
    result = profReportParamLines(&ctx);
    EXPECT_EQ(capture.values, row.messages);
  }
  paramListFree(ctx.params);
  EXPECT_EQ(result, row.refused ? -1 : 1);
  EXPECT_EQ(profJobLinesRefused(), row.refused);
  jobRecordReset();
}

// Positions follow the file as an editor shows it. Comment lines, blank lines and CRLF endings all
// count. A value continued with ">" on the next line is joined ("1" and "0" give "10") and
// reported at the line where it starts. Defaults are reported before the job file. A defaults
// value replaced by the job's "toolDiameter := 6" raises nothing, because only the value in use is
// checked. Text-valued settings are never read as numbers.
INSTANTIATE_TEST_SUITE_P(
    Rows, ParamLineMessages,
    ::testing::Values(
        ParamsRow{"clean",
                  "; defaults\nprecision := 6\nmachiningTolerance := 0.01\n",
                  "toolDiameter := 6\nframeCs_x := 1,0,0\ntoolType := ballMill\n"
                  "pofFilename := \"out.pof\" ; the output\n",
                  {},
                  false},
        ParamsRow{"misspelt_key",
                  "",
                  "toolDiameter := 6\ninfeedLenght := 0.5\n",
                  {"354,job.pcf:2: infeedLenght 0.5"},
                  false},
        ParamsRow{"lines_as_an_editor_numbers_them",
                  "",
                  "; head\r\n\r\ntoolDiameter := 6 ; note\r\n  infeedLenght := 1 >\r\n 0\r\n"
                  "\"quoted name\" := 2\r\n",
                  {"354,job.pcf:4: infeedLenght 10", "354,job.pcf:6: quoted name 2"},
                  false},
        ParamsRow{"defaults_first",
                  "feed := 100\n",
                  "speed := 1\n",
                  {"354,qzProf.def:1: feed 100", "354,job.pcf:1: speed 1"},
                  false},
        ParamsRow{"families_and_the_language_file",
                  "SystemLanguage := de\nde := texts.de\n",
                  "comment_1 := hello\nlastComment := 1\nTREF.A := 2\nP3 := x\nliteral_2 := G0\n",
                  {},
                  false},
        ParamsRow{
            "look_alikes_of_families",
            "",
            "comment_x := 1\nP := 2\nTooldiameter := 6\n",
            {"354,job.pcf:1: comment_x 1", "354,job.pcf:2: P 2", "354,job.pcf:3: Tooldiameter 6"},
            false},
        ParamsRow{"trailing_text",
                  "",
                  "infeedLength := 0.5x\n",
                  {"355,job.pcf:1: infeedLength 0.5x, read as 0.5"},
                  false},
        ParamsRow{"decimal_comma_of_a_feed",
                  "",
                  "planeFeedrate := 2400,5\n",
                  {"356,job.pcf:1: planeFeedrate 2400,5, read as 2400"},
                  false},
        ParamsRow{"word_for_a_speed",
                  "",
                  "spindleSpeed := fast\n",
                  {"355,job.pcf:1: spindleSpeed fast, read as 0"},
                  false},
        ParamsRow{"decimal_comma_of_the_tool_diameter",
                  "",
                  "toolDiameter := 6,5\n",
                  {"357,job.pcf:1: toolDiameter 6,5 (a decimal comma: write 6.5)"},
                  true},
        ParamsRow{"decimal_comma_in_the_defaults",
                  "machiningTolerance := 0,01\n",
                  "",
                  {"357,qzProf.def:1: machiningTolerance 0,01 (a decimal comma: write 0.01)"},
                  true},
        ParamsRow{"word_for_the_tool_diameter",
                  "",
                  "toolDiameter := six\n",
                  {"357,job.pcf:1: toolDiameter six"},
                  true},
        ParamsRow{"decimal_comma_of_the_clearance_plane",
                  "",
                  "clearancePlane := 30,5\n",
                  {"357,job.pcf:1: clearancePlane 30,5 (a decimal comma: write 30.5)"},
                  true},
        ParamsRow{"frame_with_a_fourth_number",
                  "",
                  "frameCs_x := 1,0,0,0\n",
                  {"355,job.pcf:1: frameCs_x 1,0,0,0, read as 1"},
                  false},
        ParamsRow{"frame_as_a_word",
                  "",
                  "frameCs_x := up\n",
                  {"355,job.pcf:1: frameCs_x up, read as 0"},
                  false},
        ParamsRow{"value_replaced_by_a_later_pair",
                  "toolDiameter := 6,5\n",
                  "toolDiameter := 6\n",
                  {},
                  false},
        ParamsRow{"text_is_never_a_number", "", "toolName := 5,5\nstrategy := 3,5\n", {}, false}),
    [](const ::testing::TestParamInfo<ParamsRow>& info) { return std::string(info.param.name); });

// The values of the settings that set a job key shape the cut as the key
// does, so every job key of the settings table names a row of the job
// table.
TEST(JobLineChecks, SettingsSetJobKeysThatExist) {
  // kPcfKeys ends with a row whose name is null; only rows that carry a job key are checked.
  for (const PcfKey* k = kPcfKeys; k->name != nullptr; ++k) {
    if (k->jobKey != nullptr) {
      EXPECT_GE(jobKeywordFind(k->jobKey), 0) << k->name;
    }
  }
  // These two anchor the PCF refusal rows: a toolDiameter comma refuses the job, while a
  // planeFeedrate comma only warns.
  EXPECT_TRUE(profJobKeyShapesCut(jobKeywordFind(pcfKeyFind("toolDiameter")->jobKey)));
  EXPECT_FALSE(profJobKeyShapesCut(jobKeywordFind(pcfKeyFind("planeFeedrate")->jobKey)));
}

// Every message of the lines has a text of its kind for the host.
TEST(JobLineChecks, MessagesHaveTheirTexts) {
  // All four are warning texts, so the host shows them without stopping the job.
  for (const int number :
       {kMsgJobUnknownKey, kMsgJobValueNotANumber, kMsgJobDecimalComma, kMsgJobValueOutOfRange}) {
    ASSERT_NE(msgTextFind(number), nullptr) << number;
    EXPECT_EQ(msgTextFind(number)->kind, MsgKind::kWarning) << number;
  }
  // The two refusal messages must be errors.
  for (const int number : {kMsgJobValueRefused, kMsgJobValueRangeRefused}) {
    ASSERT_NE(msgTextFind(number), nullptr) << number;
    EXPECT_EQ(msgTextFind(number)->kind, MsgKind::kError) << number;
  }
}

}  // namespace
