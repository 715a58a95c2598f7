#include "formats/settings/pcf_keys.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
// GCC's flow analysis under the address sanitizer takes a regex state
// that the library moves whole for one read before its function is set.
#pragma GCC diagnostic push
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <regex>
#pragma GCC diagnostic pop
#include <set>
#include <sstream>
#include <string>

#include "formats/settings/job_keywords.h"

namespace {

struct IssueRow {
  const char* name;
  PcfValueKind kind;
  const char* value;
  int issue;
};

class PcfValueIssues : public ::testing::TestWithParam<IssueRow> {};

TEST_P(PcfValueIssues, AsTheReaderTakesTheValue) {
  EXPECT_EQ(pcfValueIssue(GetParam().kind, GetParam().value), GetParam().issue);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, PcfValueIssues,
    ::testing::Values(IssueRow{"number", kPcfValueNumber, "-2.5e1", 0},
                      IssueRow{"not_finite_is_a_number", kPcfValueNumber, "nan", 0},
                      IssueRow{"trailing_letter", kPcfValueNumber, "0.5x", kJobIssueTrailingText},
                      IssueRow{"decimal_comma", kPcfValueNumber, "6,5", kJobIssueDecimalComma},
                      IssueRow{"word", kPcfValueNumber, "six", kJobIssueNoNumber},
                      IssueRow{"xyz", kPcfValueXyz, "1,0,-0.5", 0},
                      IssueRow{"xyz_with_blanks", kPcfValueXyz, "1, 0 ,0", 0},
                      IssueRow{"xyz_of_two", kPcfValueXyz, "1,0", kJobIssueTrailingText},
                      IssueRow{"xyz_of_four", kPcfValueXyz, "1,0,0,0", kJobIssueTrailingText},
                      IssueRow{"xyz_between_blanks", kPcfValueXyz, "1 0 0", kJobIssueTrailingText},
                      IssueRow{"xyz_with_a_letter", kPcfValueXyz, "1,0,0x", kJobIssueTrailingText},
                      IssueRow{"xyz_as_a_word", kPcfValueXyz, "up", kJobIssueNoNumber},
                      IssueRow{"text", kPcfValueText, "3,5", 0}),
    [](const ::testing::TestParamInfo<IssueRow>& info) { return std::string(info.param.name); });

// Names read by their form, and names that only look like them.
TEST(PcfKeys, FamiliesAreKnownByTheirForm) {
  for (const char* name : {"comment_1", "comment_12", "literal_3", "P7", "TRef.A", "TREF.long"}) {
    EXPECT_NE(pcfKeyFind(name), nullptr) << name;
  }
  for (const char* name :
       {"comment_", "comment_x", "P", "Px", "TRef.", "tooldiameter", "", "toolDiameter "}) {
    EXPECT_EQ(pcfKeyFind(name), nullptr) << name;
  }
  ASSERT_NE(pcfKeyFind("toolDiameter"), nullptr);
  EXPECT_EQ(pcfKeyFind("toolDiameter")->kind, kPcfValueNumber);
}

// Every name that a reader of the settings looks up by a literal stands in
// the table: the lookups (paramListGet, cyc3dParam and the helpers around
// them), the 3D record's key rows, the profile cycle's readers, the tool
// definition's pairs of a CFG and a PCF key.  A lookup added without its
// row would make the checks of the settings warn about a name that is read.
TEST(PcfKeys, EveryNameTheReadersLookUpIsInTheTable) {
  const std::regex lookups[] = {
      std::regex(
          R"re(\b(?:paramListGet|cyc3dParam|paramIsTrue|pofParam|pofHasParam|param)\(\s*[\w>.-]+,\s*"([^"]+)")re"),
      std::regex(R"re(\b(?:readChoice|readNumber)\(\s*"([^"]+)")re"),
      std::regex(R"re(\{"(\w+)",\s*(?:text|number|absolute|triple|choice|flag)\()re"),
      std::regex(R"re(\{"(\w+)",\s*\[\]\()re"),
      std::regex(R"re(\bget\(\s*"\*\w*",\s*"([^"]+)"\))re"),
      std::regex(R"re(\bget\(\s*"([^"*][^"]*)"\))re"),
      std::regex(R"re(\bvar\(\s*"[^"]*",\s*"\*\w*",\s*"([^"]+)"\))re"),
      std::regex(R"re(\{"\*\w+",\s*"([A-Za-z]\w*)"\})re"),
  };
  std::set<std::string> missing;
  int found = 0;
  const std::filesystem::path src = std::filesystem::path(TESSARO_SOURCE_DIR) / "src";
  for (const auto& entry : std::filesystem::recursive_directory_iterator(src)) {
    if (entry.path().extension() != ".cpp") continue;
    std::ifstream in(entry.path());
    std::stringstream text;
    text << in.rdbuf();
    const std::string source = text.str();
    for (const std::regex& lookup : lookups) {
      for (std::sregex_iterator m(source.begin(), source.end(), lookup), end; m != end; ++m) {
        ++found;
        const std::string name = (*m)[1];
        if (pcfKeyFind(name) == nullptr) {
          missing.insert(entry.path().filename().string() + ": " + name);
        }
      }
    }
  }
  EXPECT_TRUE(missing.empty()) << ::testing::PrintToString(missing);
  // The scan sees the readers at all.
  EXPECT_GT(found, 150);
}

}  // namespace
