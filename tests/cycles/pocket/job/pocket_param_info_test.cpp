#include "cycles/pocket/job/pocket_param_info.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>

namespace {

// The names the pocket cycle's reader looks up, from its source: a name read
// without a row, or a row left behind by a name no longer read, fails here.
TEST(PocketParamInfo, RowsAreTheNamesTheReaderLooksUp) {
  std::ifstream in(std::string(TESSARO_SOURCE_DIR) + "/src/cycles/pocket/job/read_params.cpp");
  std::ostringstream text;
  text << in.rdbuf();
  const std::string source = text.str();
  // get("name") and cyc3dParam(ctx, "name").
  std::set<std::string> read;
  for (const std::string call : {"get(\"", "cyc3dParam(ctx, \""}) {
    for (std::size_t at = source.find(call); at != std::string::npos;
         at = source.find(call, at + 1)) {
      const std::size_t start = at + call.size();
      const std::size_t end = source.find('"', start);
      if (end != std::string::npos) read.insert(source.substr(start, end - start));
    }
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
