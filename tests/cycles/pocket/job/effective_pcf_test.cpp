/*
 * Tests that turn job keyword lines into an effective PCF file and a parameter list, plus reading
 * of the tool reference line and the shape of the job keyword table. The fixture pins TZ to UTC
 * and installs a fixed clock before each test, then restores both afterwards, so that a written
 * file can match its golden copy exactly. It also gives each test fresh settings and closes the
 * pocket run when the test ends. A job is built as a CfgLine list with jobLines, applied with
 * pktApplyJobLines, freed, and then written with pktWriteEffectivePcf.
 */
#include "cycles/pocket/job/effective_pcf.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "base/memory.h"
#include "formats/settings/cfg_lines.h"
#include "pcf_fixture.h"
#include "support/golden.h"
#include "support/temp_dir.h"

namespace {

std::time_t fixedClock() { return 1796769480; }  // Tue Dec  8 22:38:00 2026 UTC

// Appends the pairs in order to a list that starts as nullptr and marks each line as coming from a
// settings file; no pairs gives nullptr, and the caller frees the list with cfgLinesFree.
CfgLine* jobLines(std::initializer_list<std::pair<const char*, const char*>> lines) {
  CfgLine* list = nullptr;
  for (const auto& [keyword, value] : lines) {
    list = cfgLinesAppend(list, keyword, value, kCfgOriginSettingsFile);
  }
  return list;
}

// A helical job with a frame, as a ".CFG" file gives it.
CfgLine* helicalJob() {
  return jobLines({{"*KFY", "square.kfy"},    {"*FRRADIUS", "3"},      {"*FRTYP", "3"},
                   {"*FRBOGEN", "0.5"},       {"*HORIZUSTEL", "0.4"},  {"*SICHEBENE", "50"},
                   {"*SICHDIST", "2"},        {"*XVORSCHUB", "1000"},  {"*ZVORSCHUB", "200"},
                   {"*DREHZAHL", "8000"},     {"*DREHRICHT", "1"},     {"*UMLAUF", "1"},
                   {"*MACRO_TMODE", "2"},     {"*MACRO_TRAD", "2"},    {"*MACRO_TSWIN", "5"},
                   {"*MACRO_HWIN", "10"},     {"*VERTZUSTEL", "2"},    {"*EPSILON", "0.001"},
                   {"*NCKO_X", "1 0 0"},      {"*NCKO_Y", "0 1 0"},    {"*NCKO_Z", "0 0 1"},
                   {"*NCKO_O", "10 20 30"},   {"*PLANE_RETRACT", "1"}, {"*PLUNGE_LAST", "1"},
                   {"*COMPLETE_POCKET", "1"}, {"*CAD_MODE", "MI"},     {"*TOOL_TIP", "1"}});
}

class EffectivePcf : public ::testing::Test {
 protected:
  void SetUp() override {
    // Keeps both the old value and whether TZ was set at all, so TearDown can unset it again
    // rather than leave an empty value behind.
    const char* tz = std::getenv("TZ");
    savedTz_ = tz != nullptr ? tz : "";
    hadTz_ = tz != nullptr;
    setenv("TZ", "UTC", 1);
    // tzset makes the C library reread TZ after setenv; TearDown calls it again after restoring.
    tzset();
    pocket_params_test::freshSettings(&capture_.ctx);
    // TearDown passes nullptr to undo this, so the fixed clock does not reach later tests.
    pktSetPcfClock(fixedClock);
  }
  void TearDown() override {
    pktSetPcfClock(nullptr);
    if (hadTz_) {
      setenv("TZ", savedTz_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
    pocket_params_test::closePocketRun(&capture_.ctx);
  }
  RecordCapture capture_{0};
  std::string savedTz_;
  bool hadTz_ = false;
};

TEST_F(EffectivePcf, WritesTheJobAsPcfLines) {
  tsupport::ScopedWorkDir dir;
  CfgLine* lines = helicalJob();
  EXPECT_EQ(pktApplyJobLines(lines), 1);
  cfgLinesFree(lines);
  // The "*CAD_MODE" value "MI" is stored as 1.
  EXPECT_EQ(pktJobRecord.CAD_MODE, 1);
  ASSERT_EQ(pktWriteEffectivePcf(&capture_.ctx, "tmp.pcf"), 1);
  tsupport::expectGolden(tsupport::readFile("tmp.pcf"), "pocket/effective.pcf");
}

TEST_F(EffectivePcf, FillsTheParameterListEvenWhenTheFileCannotBeWritten) {
  CfgLine* lines = helicalJob();
  pktApplyJobLines(lines);
  cfgLinesFree(lines);
  // Writing to a missing directory returns 0, but the parameter list is filled anyway: geoSource
  // comes from "*KFY", and toolDiameter "6" is twice the "*FRRADIUS" of 3.
  EXPECT_EQ(pktWriteEffectivePcf(&capture_.ctx, "/nonexistent-dir/tmp.pcf"), 0);
  // paramListGet hands back a string that the caller must release with memFree.
  char* geo = paramListGet(capture_.ctx.params, "geoSource", nullptr);
  ASSERT_NE(geo, nullptr);
  EXPECT_STREQ(geo, "square.kfy");
  memFree(geo);
  char* diameter = paramListGet(capture_.ctx.params, "toolDiameter", nullptr);
  ASSERT_NE(diameter, nullptr);
  EXPECT_STREQ(diameter, "6");
  memFree(diameter);
}

TEST(TempPath, JoinsTheTemporaryDirectory) {
  std::snprintf(pktJobRecord.TMP_DIR, sizeof pktJobRecord.TMP_DIR, "%s", "tmp");
  // A set TMP_DIR is joined to the name with '/'; an empty one leaves the name unchanged.
  EXPECT_EQ(pktTempPath("tmp.pcf"), "tmp/tmp.pcf");
  pktJobRecord.TMP_DIR[0] = '\0';
  EXPECT_EQ(pktTempPath("tmp.pcf"), "tmp.pcf");
}

TEST(ToolReference, IsReadFromItsJobLine) {
  RecordCapture capture({0});
  const struct {
    std::initializer_list<std::pair<const char*, const char*>> lines;
    int result;
    std::vector<std::string> errors;
    double value;
  } rows[] = {
      {{}, 0, {}, 0.0},
      {{{"*TOOL_REFERENCE", "tip"}}, 0, {"770,tip"}, 0.0},
      {{{"*TOOL_REFERENCE", "old"}, {"*TOOL_REFERENCE", "tip"}, {"*TREF_tip", "12.5"}},
       1,
       {"771,tip"},
       12.5},
  };
  // With no lines the result is 0 and no error; a reference without its "*TREF_" line gives 0 and
  // error 770; the last "*TOOL_REFERENCE" wins, and "*TREF_tip" supplies 12.5 with result 1, still
  // reporting 771.
  for (const auto& row : rows) {
    capture.ctx.cfgLines = jobLines(row.lines);
    EXPECT_EQ(pktReadToolReference(&capture.ctx), row.result);
    EXPECT_EQ(pocket_params_test::errorValues(capture.take()), row.errors);
    if (row.result == 1) {
      EXPECT_EQ(pktToolReferenceValue(), row.value);
    }
    cfgLinesFree(capture.ctx.cfgLines);
    capture.ctx.cfgLines = nullptr;
  }
}

TEST(JobKeywords, TableShape) {
  int rows = 0;
  while (pktJobKeywords[rows].keyword != nullptr) ++rows;
  EXPECT_EQ(rows, kPktJobKeywordCount);
  EXPECT_EQ(pktKeywordIndex("*RIF_NAME"), 0);
  EXPECT_EQ(pktKeywordIndex("*ARC_CORRECT"), kPktJobKeywordCount - 1);
  // Keyword lookup is case-sensitive, so a lowercase keyword is not found.
  EXPECT_EQ(pktKeywordIndex("*arc_correct"), -1);
  // Synonyms fill one field; "*FRTYP" stands twice.
  EXPECT_EQ(pktJobKeywords[pktKeywordIndex("*KFY_DATEI")].offset, offsetof(PktJobRecord, KFY));
  EXPECT_EQ(pktJobKeywords[pktKeywordIndex("*START")].offset, offsetof(PktJobRecord, STARTPT));
  int frtyp = 0;
  // pktKeywordIndex returns a single index, so the duplicate "*FRTYP" rows can only be counted by
  // scanning the whole table.
  for (int i = 0; i < rows; ++i) frtyp += std::string(pktJobKeywords[i].keyword) == "*FRTYP";
  EXPECT_EQ(frtyp, 2);
  const JobKeywordTable& kfy = pktJobKeywords[pktKeywordIndex("*KFY")];
  EXPECT_EQ(kfy.storeType, kJobStoreText);
  EXPECT_EQ(kfy.parseKind, kJobParseNumber);
  EXPECT_EQ(kfy.width, 257u);
  EXPECT_EQ(pktJobKeywords[pktKeywordIndex("*WKZNUMMER")].storeType, kJobStoreI32);
  EXPECT_EQ(pktJobKeywords[pktKeywordIndex("*TMP_DIR")].flag, 0);
  EXPECT_EQ(pktJobKeywords[pktKeywordIndex("*NCKO_O")].parseKind, kJobParse3);
}

}  // namespace
