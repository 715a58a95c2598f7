/*
 * Tests the per-run directory. runDirSetParent only records a parent; the directory itself is made
 * on the first runDirJoin or runDirPath, owner-only, with kRunDirPrefix inside that parent.
 * runDirRemove deletes it with its contents without following links out of it, and it can be
 * repeated. Another runDirSetParent starts a new directory and removes the earlier one, and a
 * failure is reported both as a captured message and as an errno. The fixture removes the
 * directory and kRunDirFdEnv after each test, so no state carries over.
 */
#include "base/files/run_dir.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/message_capture.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using tsupport::TempDir;

class RunDir : public ::testing::Test {
 protected:
  void TearDown() override {
    runDirRemove();
    unsetenv(kRunDirFdEnv);
  }
};

TEST_F(RunDir, IsMadeOnFirstUseInsideItsParentAndRemovedWithItsContents) {
  TempDir dir;
  runDirSetParent(dir.path().c_str());
  EXPECT_TRUE(fs::is_empty(dir.path())) << "made before it was needed";
  char name[256];
  ASSERT_EQ(runDirJoin(name, sizeof name, "bound.bnd"), 0);
  const std::string runDir = runDirPath();
  // rfind with start position 0 can only match at the beginning, so this checks that the path
  // starts with the parent, a slash and kRunDirPrefix.
  EXPECT_EQ(runDir.rfind(dir.path() + "/" + kRunDirPrefix, 0), 0u) << runDir;
  EXPECT_EQ(std::string(name), runDir + "/bound.bnd");
  EXPECT_EQ(fs::status(runDir).permissions() & fs::perms::all, fs::perms::owner_all);
  // What a run leaves in it, and a link out of it that must not be followed.
  fs::create_directory(runDir + "/plist_1");
  ASSERT_TRUE(tsupport::writeFile(runDir + "/plist_1/plist_1", "lines"));
  ASSERT_TRUE(tsupport::writeFile(dir.file("keep"), "the user's"));
  fs::create_directory_symlink(dir.path(), runDir + "/out");
  runDirRemove();
  EXPECT_FALSE(fs::exists(runDir));
  // The link out of the run directory was removed as a link, so the file reached through it keeps
  // its text.
  EXPECT_EQ(tsupport::readFile(dir.file("keep")), "the user's");
  runDirRemove();  // nothing left: no effect
}

TEST_F(RunDir, EachRunGetsANewDirectoryAndAnEarlierOneGoes) {
  TempDir dir;
  runDirSetParent(dir.path().c_str());
  const std::string first = runDirPath();
  EXPECT_EQ(std::string(runDirPath()), first) << "one directory for the whole run";
  runDirSetParent(dir.path().c_str());
  const std::string second = runDirPath();
  EXPECT_NE(second, first);
  // By the time the second directory exists, the first one is already gone.
  EXPECT_FALSE(fs::exists(first));
  EXPECT_TRUE(fs::is_directory(second));
}

TEST_F(RunDir, ThatCannotBeMadeIsNamedWithItsParentAndTheReason) {
  TempDir dir;
  const std::string parent = dir.file("missing");
  runDirSetParent(parent.c_str());
  tsupport::MessageCapture capture;
  // name starts out non-empty so that the check below shows a failed join empties it.
  char name[256] = "x";
  EXPECT_EQ(runDirJoin(name, sizeof name, "bound.bnd"), ENOENT);
  EXPECT_STREQ(name, "");
  // runDirPath returns null, not an empty string, when the directory could not be made.
  EXPECT_EQ(runDirPath(), nullptr);
  ASSERT_FALSE(capture.values.empty());
  // The first captured value joins a message number, the parent name and the system's text for the
  // errno.
  EXPECT_EQ(capture.values[0], "349," + parent + ": No such file or directory");
  // A name that does not fit is not cut.
  runDirSetParent(dir.path().c_str());
  // Eight bytes cannot hold the directory name plus "/bound.bnd", so ENAMETOOLONG is returned and
  // the buffer is emptied rather than left holding a cut name.
  char small[8];
  EXPECT_EQ(runDirJoin(small, sizeof small, "bound.bnd"), ENAMETOOLONG);
  EXPECT_STREQ(small, "");
}

// The host learns the directory through the descriptor it names: the
// absolute name while the directory exists, an empty name once it is gone.
TEST_F(RunDir, IsAnnouncedThroughTheHostsDescriptor) {
  // A memory file gives a descriptor whose text can be read back with pread from offset 0.
  const int fd = memfd_create("run-dir-test", MFD_CLOEXEC);
  ASSERT_GE(fd, 0);
  setenv(kRunDirFdEnv, std::to_string(fd).c_str(), 1);
  TempDir dir;
  const fs::path here = fs::current_path();
  // With an empty parent the directory is made in the working directory, which is moved to dir;
  // the announced name must still be absolute, dir joined with runDirPath.
  fs::current_path(dir.path());
  runDirSetParent("");
  const std::string runDir = runDirPath();
  char text[4096] = {};
  // The announcement is read and the directory checked before runDirRemove, while the directory
  // still exists.
  const ssize_t made = pread(fd, text, sizeof text - 1, 0);
  const std::string announced = text;
  const bool exists = fs::is_directory(announced);
  runDirRemove();
  // The working directory is restored before the assertions, so a failing ASSERT does not leave
  // the process inside the removed temporary directory.
  fs::current_path(here);
  ASSERT_GT(made, 0);
  EXPECT_EQ(announced, (fs::path(dir.path()) / runDir).string());
  EXPECT_TRUE(exists);
  // After removal the descriptor's text starts with a zero byte: at least one byte is read and the
  // string up to it is empty.
  ASSERT_GT(pread(fd, text, sizeof text - 1, 0), 0);
  EXPECT_EQ(std::string(text), "");
  close(fd);
}

}  // namespace
