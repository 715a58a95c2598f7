#include "cycles/profile/job/job_key_info.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstring>
#include <limits>
#include <set>
#include <string>

#include "base/files/text_helpers.h"
#include "cycles/profile/job/job_prepare.h"
#include "cycles/profile/job/profile_job_record.h"

namespace {

std::string upper(const char* text) {
  std::string out = text;
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// Every key of the keyword table has its row, and every row names a key:
// a key added to the table without a description, or a description left
// behind by a removed key, fails here.
TEST(JobKeyInfo, EveryTableKeyHasARowAndEveryRowNamesAKey) {
  std::set<std::string> tableKeys;
  for (int i = 0; profJobKeywords[i].keyword != nullptr; ++i) {
    tableKeys.insert(upper(profJobKeywords[i].keyword));
    EXPECT_NE(jobKeyInfoFind(profJobKeywords[i].keyword), nullptr) << profJobKeywords[i].keyword;
  }
  std::set<std::string> rowKeys;
  for (int i = 0; i < kJobKeyInfoCount; ++i) {
    const std::string key = upper(jobKeyInfo[i].keyword);
    EXPECT_TRUE(tableKeys.count(key)) << key << " names no key of the table";
    EXPECT_TRUE(rowKeys.insert(key).second) << key << " has two rows";
  }
  EXPECT_EQ(rowKeys.size(), tableKeys.size());
}

// A synonym names a key that writes the same field and is no synonym
// itself; every other row says what its key does.
TEST(JobKeyInfo, SynonymsNameAKeyOfTheSameFieldAndOtherRowsAreDescribed) {
  for (int i = 0; i < kJobKeyInfoCount; ++i) {
    const JobKeyInfo& row = jobKeyInfo[i];
    const int index = jobKeywordFind(row.keyword);
    ASSERT_GE(index, 0) << row.keyword;
    if (row.sameAs != nullptr) {
      const int other = jobKeywordFind(row.sameAs);
      ASSERT_GE(other, 0) << row.keyword << " = " << row.sameAs;
      EXPECT_EQ(profJobKeywords[index].offset, profJobKeywords[other].offset) << row.keyword;
      EXPECT_EQ(jobKeyInfoFind(row.sameAs)->sameAs, nullptr) << row.sameAs;
      continue;
    }
    EXPECT_GT(std::strlen(row.what), 0u) << row.keyword;
    EXPECT_LE(row.low, row.high) << row.keyword;
    const int32_t store = profJobKeywords[index].storeType;
    const bool text = store == kJobStoreText;
    const bool textKind =
        row.value == kKeyValueFile || row.value == kKeyValueDirectory || row.value == kKeyValueText;
    EXPECT_EQ(text, textKind) << row.keyword;
    const bool vector = store == kJobStoreF64x3 || store == kJobStoreF64x4;
    EXPECT_EQ(vector, row.value == kKeyValueVector) << row.keyword;
    if (row.value == kKeyValueChoice) {
      EXPECT_FALSE(jobKeyRangeText(row).empty()) << row.keyword;
    }
  }
}

// The run scales every length of the job by its length scale: each of those
// keys is described as a length, and every other length is named here.
TEST(JobKeyInfo, TheScaledKeysAreTheLengths) {
  std::set<std::string> scaled;
  for (const char* keyword : kScaledLengthKeywords) {
    const JobKeyInfo* row = jobKeyInfoFind(keyword);
    ASSERT_NE(row, nullptr) << keyword;
    EXPECT_STREQ(row->unit, "mm") << keyword;
    scaled.insert(row->keyword);
  }
  // Lengths the run takes as the job gives them: the frame origins, the
  // tool length of the tool definition, the facetting tolerances handed to
  // the facetting library, and the taper height, taken over after scaling.
  const std::set<std::string> unscaled = {"*NCKO_O",    "*WZKO_O",   "*FRLAENGE",
                                          "*EXTRA_TOL", "*CLIP_TOL", "*TAPER_HEIGHT"};
  for (int i = 0; i < kJobKeyInfoCount; ++i) {
    const JobKeyInfo& row = jobKeyInfo[i];
    if (row.sameAs != nullptr || std::strcmp(row.unit, "mm") != 0) continue;
    if (row.group == kKeyGroupKept || unscaled.count(row.keyword)) continue;
    EXPECT_TRUE(scaled.count(row.keyword)) << row.keyword;
  }
}

TEST(JobKeyInfo, SynonymsResolveToTheRowOfTheirKey) {
  EXPECT_STREQ(jobKeyInfoFind("*HATCHDIST")->keyword, "*HORIZUSTEL");
  EXPECT_STREQ(jobKeyInfoFind("*hatchdist")->keyword, "*HORIZUSTEL");
  EXPECT_STREQ(jobKeyInfoFind("*FRRADIUS")->keyword, "*FRRADIUS");
  EXPECT_EQ(jobKeyInfoFind("*NOSUCHKEY"), nullptr);
  EXPECT_EQ(jobKeyInfoFind(""), nullptr);
  EXPECT_EQ(jobKeyInfoFind(nullptr), nullptr);
}

struct RangeCase {
  const char* name;
  const char* keyword;
  double value;
  bool inRange;
};

class JobKeyRange : public testing::TestWithParam<RangeCase> {};

TEST_P(JobKeyRange, ValueLiesInTheRangeOfItsKey) {
  const RangeCase& c = GetParam();
  const JobKeyInfo* row = jobKeyInfoFind(c.keyword);
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(jobKeyInRange(*row, c.value), c.inRange) << c.keyword << " " << c.value;
}

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

INSTANTIATE_TEST_SUITE_P(
    Cases, JobKeyRange,
    testing::Values(RangeCase{"ToolTypeBall", "*FRTYP", 1, true},
                    RangeCase{"ToolTypeTorus", "*FRTYP", 3, true},
                    RangeCase{"ToolTypeNine", "*FRTYP", 9, false},
                    RangeCase{"ToolTypeZero", "*FRTYP", 0, false},
                    RangeCase{"InfeedByDistance", "*ZUSTELL_ART", 0, true},
                    RangeCase{"InfeedFromThePathBefore", "*ZUSTELL_ART", 4, true},
                    RangeCase{"InfeedFive", "*ZUSTELL_ART", 5, false},
                    RangeCase{"ApproachFive", "*MACRO_START", 5, false},
                    RangeCase{"ApproachFile", "*MACRO_START", 100, true},
                    RangeCase{"RadiusZero", "*FRRADIUS", 0, true},
                    RangeCase{"RadiusNegative", "*FRRADIUS", -1, false},
                    RangeCase{"RadiusNaN", "*FRRADIUS", kNaN, false},
                    RangeCase{"GridLowEnd", "*GRID_XY", 10, true},
                    RangeCase{"GridBelow", "*GRID_XY", 9, false},
                    RangeCase{"GridAbove", "*GRID_XY", 101, false},
                    RangeCase{"SynonymStepover", "*HATCHDIST", -0.5, false},
                    RangeCase{"AllowanceNegative", "*AUFMASS", -0.3, true},
                    RangeCase{"SwitchAnyNumber", "*HOLDCHECK", 7, true},
                    RangeCase{"TextKey", "*APPROX", 0, true}),
    [](const testing::TestParamInfo<RangeCase>& info) { return std::string(info.param.name); });

TEST(JobKeyInfo, RangeTextsListCodesAndBounds) {
  EXPECT_EQ(jobKeyRangeText(*jobKeyInfoFind("*FRTYP")), "1, 2 or 3");
  EXPECT_EQ(jobKeyRangeText(*jobKeyInfoFind("*LAUF")), "1 or 2");
  EXPECT_EQ(jobKeyRangeText(*jobKeyInfoFind("*GRID_XY")), "10 to 100");
  EXPECT_EQ(jobKeyRangeText(*jobKeyInfoFind("*FRRADIUS")), "at least 0");
  EXPECT_EQ(jobKeyRangeText(*jobKeyInfoFind("*AUFMASS")), "");
  EXPECT_EQ(jobKeyRangeText(*jobKeyInfoFind("*APPROX")), "");
}

// Only a key whose other values would make a tool that does not exist
// refuses the job; every other range only warns.
TEST(JobKeyInfo, OnlyTheToolTypeRefuses) {
  for (int i = 0; i < kJobKeyInfoCount; ++i) {
    EXPECT_EQ(jobKeyInfo[i].refused, std::string(jobKeyInfo[i].keyword) == "*FRTYP")
        << jobKeyInfo[i].keyword;
  }
}

}  // namespace
