/*
 * Tests the C interface that runs a boundary library found in a directory. Each bndDll call loads
 * the library, passes the transformation set by bndLibrarySetTransform, may pass the backdraft
 * switch, makes one main call and unloads the library again. A recording library, whose log file
 * and result come from the TESSARO_BND_DOUBLE_LOG and TESSARO_BND_DOUBLE_RESULT environment
 * variables, lets the tests compare the exact call sequence and the result. A second library
 * without its main entry covers the failure path.
 */
#include "boundaries/generated/bnd_library.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace {

// A null directory, an empty one and " lib" all give the bare library name. A trailing separator
// of either kind is not doubled, and a separator is added only when the directory lacks one.
TEST(BndLibraryPath, JoinsTheDirectoryAndTheLibraryName) {
  const struct {
    const char* dir;
    const char* path;
  } rows[] = {
      {nullptr, "libqzZbnd.so"},
      {"", "libqzZbnd.so"},
      {" lib", "libqzZbnd.so"},
      {"/opt/lib", "/opt/lib/libqzZbnd.so"},
      {"/opt/lib/", "/opt/lib/libqzZbnd.so"},
      {"C:\\lib\\", "C:\\lib\\libqzZbnd.so"},
  };
  for (const auto& row : rows) {
    // 1024 bytes fits every row, so each call must succeed before its text is compared.
    char out[1024];
    ASSERT_EQ(bndLibraryPath(row.dir, out, sizeof out), 0);
    EXPECT_STREQ(out, row.path);
  }
}

TEST(BndLibraryPath, RefusesAPathThatDoesNotFit) {
  // 1100 characters plus the name cannot fit the 1024-byte buffer, so the call must refuse with -1
  // rather than truncate.
  const std::string dir(1100, 'd');
  char out[1024];
  EXPECT_EQ(bndLibraryPath(dir.c_str(), out, sizeof out), -1);
}

TEST(BndDllComputeZBoundary, MissingLibraryGivesMinusOne) {
  // No library loads from that directory, so the result is -1 before any entry is called.
  EXPECT_EQ(bndDllComputeZBoundary("/nonexistent/dir", "m.3df", 4, "bound.bnd"), -1);
}

// The calls of the client through the recording double: its log lines and
// the results.
class BndLibraryCalls : public ::testing::Test {
 protected:
  void SetUp() override {
    // The log lives in this fixture's temporary directory, so each test reads only the calls it
    // made itself.
    setenv("TESSARO_BND_DOUBLE_LOG", dir_.file("calls.log").c_str(), 1);
    // Without a forced result the recording library's own result applies, and the tests below
    // expect it to be 1.
    unsetenv("TESSARO_BND_DOUBLE_RESULT");
    BndLibraryTransform t{};
    t.scale = 2;
    t.origin[0] = 1;
    t.origin[1] = 2;
    t.origin[2] = 3;
    // The transformation is set once here, and every later call in the test must still pass it as
    // "SetTransformation 2 1 2 3".
    bndLibrarySetTransform(t);
  }
  void TearDown() override {
    // Resetting after each test means no transformation carries over from one test to the next.
    bndLibraryReset();
    unsetenv("TESSARO_BND_DOUBLE_LOG");
    unsetenv("TESSARO_BND_DOUBLE_RESULT");
  }

  // If the library never wrote the log, the stream fails at once and the result is an empty
  // vector.
  std::vector<std::string> log() const {
    std::vector<std::string> lines;
    std::ifstream in(dir_.file("calls.log"));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  std::string out() const { return dir_.file("out.bnd"); }

  tsupport::TempDir dir_;
  // Library that logs each entry it receives.
  const std::string recording_ = TESSARO_BINARY_DIR "/lib/boundary_library_recording";
  // Library that has the transformation entry but no main entry.
  const std::string noMain_ = TESSARO_BINARY_DIR "/lib/boundary_library_no_main";
};

TEST_F(BndLibraryCalls, TransformationComesBeforeTheMainCallAndTheLibraryIsReleased) {
  // Only the radius, 3, shows up in the logged OffsetBoundary call.
  const double tool[2] = {0, 3};  // type and radius, as a tool record begins
  ASSERT_EQ(bndDllOffsetBoundary(recording_.c_str(), "m.kfy", "m.3df", tool, 0.01, "in.bnd",
                                 out().c_str()),
            1);
  ASSERT_EQ(bndDllOutlineBoundary(recording_.c_str(), "m.3df", 0.2, out().c_str()), 1);
  ASSERT_EQ(bndDllComputeZBoundary(recording_.c_str(), "m.3df", 4, out().c_str()), 1);
  // Each call gives a full load, SetTransformation, main call, unload cycle, so no library stays
  // loaded between calls. The transformation always comes right after load.
  const std::vector<std::string> expected = {
      "load",
      "SetTransformation 2 1 2 3",
      "OffsetBoundary m.kfy m.3df 3 0.01 in.bnd " + out(),
      "unload",
      "load",
      "SetTransformation 2 1 2 3",
      "OutLineBoundary m.3df 0.2 " + out(),
      "unload",
      "load",
      "SetTransformation 2 1 2 3",
      "ComputeZBoundary m.3df 4 " + out(),
      "unload",
  };
  EXPECT_EQ(log(), expected);
}

// With the switch on, AllowBackdraft 1 sits between SetTransformation and OutLineBoundary.
// ComputeZBoundary never gets it, even though the switch is still on.
TEST_F(BndLibraryCalls, AllowBackdraftOnlyWithTheSwitchAndNeverForZBoundaries) {
  bndDllSetAllowBackdraft(1);
  ASSERT_EQ(bndDllOutlineBoundary(recording_.c_str(), "m.3df", 0.2, out().c_str()), 1);
  ASSERT_EQ(bndDllComputeZBoundary(recording_.c_str(), "m.3df", 4, out().c_str()), 1);
  // Switching off must drop the AllowBackdraft call entirely rather than send AllowBackdraft 0.
  bndDllSetAllowBackdraft(0);
  ASSERT_EQ(bndDllOutlineBoundary(recording_.c_str(), "m.3df", 0.2, out().c_str()), 1);
  const std::vector<std::string> expected = {
      "load",
      "SetTransformation 2 1 2 3",
      "AllowBackdraft 1",
      "OutLineBoundary m.3df 0.2 " + out(),
      "unload",
      "load",
      "SetTransformation 2 1 2 3",
      "ComputeZBoundary m.3df 4 " + out(),
      "unload",
      "load",
      "SetTransformation 2 1 2 3",
      "OutLineBoundary m.3df 0.2 " + out(),
      "unload",
  };
  EXPECT_EQ(log(), expected);
}

TEST_F(BndLibraryCalls, AFailingCallGivesItsResultAndReleasesTheLibrary) {
  // The forced result -3 must come back unchanged from both calls.
  setenv("TESSARO_BND_DOUBLE_RESULT", "-3", 1);
  EXPECT_EQ(bndDllOutlineBoundary(recording_.c_str(), "m.3df", 0.2, out().c_str()), -3);
  EXPECT_EQ(bndDllComputeZBoundary(recording_.c_str(), "m.3df", 4, out().c_str()), -3);
  const std::vector<std::string> lines = log();
  // Each call still logs its four lines, load, SetTransformation, main call and unload, so a
  // failure does not skip the release.
  ASSERT_EQ(lines.size(), 8u);
  EXPECT_EQ(lines[3], "unload");
  EXPECT_EQ(lines[7], "unload");
}

// The transformation entry's result (7 here) is no count of boundaries:
// without its main entry point the library wrote nothing.
TEST_F(BndLibraryCalls, ALibraryWithoutItsMainEntryGivesMinusOne) {
  const double tool[2] = {0, 3};
  // All three calls give -1 instead of passing on the transformation entry's result.
  EXPECT_EQ(
      bndDllOffsetBoundary(noMain_.c_str(), "m.kfy", "m.3df", tool, 0.01, "in.bnd", out().c_str()),
      -1);
  EXPECT_EQ(bndDllOutlineBoundary(noMain_.c_str(), "m.3df", 0.2, out().c_str()), -1);
  EXPECT_EQ(bndDllComputeZBoundary(noMain_.c_str(), "m.3df", 4, out().c_str()), -1);
  const std::vector<std::string> lines = log();
  ASSERT_FALSE(lines.empty());
  // Even on this path the library is unloaded last.
  EXPECT_EQ(lines.back(), "unload");
}

}  // namespace
