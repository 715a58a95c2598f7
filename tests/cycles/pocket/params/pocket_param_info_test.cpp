#include "cycles/pocket/params/pocket_param_info.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

namespace {

// The names the pocket cycle's reader looks up, from its source: a name read
// without a row, or a row left behind by a name no longer read, fails here.
TEST(PocketParamInfo, RowsAreTheNamesTheReaderLooksUp) {
  std::ifstream in(std::string(TESSARO_SOURCE_DIR) + "/src/cycles/pocket/params/read_params.cpp");
  std::ostringstream text;
  text << in.rdbuf();
  const std::string source = text.str();
  std::set<std::string> read;
  const std::regex lookup(R"re((?:get|cyc3dParam\(ctx,)\s*\(?\s*"(\w+)"\s*\))re");
  for (std::sregex_iterator m(source.begin(), source.end(), lookup), end; m != end; ++m) {
    read.insert((*m)[1]);
  }
  ASSERT_GT(read.size(), 50u) << "the scan finds the reader's names";
  std::set<std::string> rows;
  for (const PktParamInfo* p = kPktParamInfo; p->name != nullptr; ++p) {
    EXPECT_TRUE(rows.insert(p->name).second) << p->name << " has two rows";
    EXPECT_GT(std::string(p->what).size(), 0u) << p->name;
    EXPECT_TRUE(read.count(p->name)) << p->name << " is read by nothing";
  }
  for (const std::string& name : read) EXPECT_TRUE(rows.count(name)) << name << " has no row";
}

}  // namespace
