/*
 * Tests the replacing writer and the log opener against files in a temporary directory.
 * FileReplacement and fileReplaceText must keep the old text at the name until commit and carry
 * over its permission bits. They must also leave no extra file behind when abandoned or when the
 * rename fails, and replace a link at the name rather than write through it. fileOpenLog is run
 * over a table of what can stand at the name: it appends to a missing or regular file and refuses
 * a link, a named pipe or a directory, each with its own errno.
 */
#include "base/files/output_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using tsupport::readFile;
using tsupport::TempDir;
using tsupport::writeFile;

// Whether dir holds exactly the names given (no new file left behind).
bool holdsOnly(const TempDir& dir, std::initializer_list<std::string> names) {
  // Counts every entry, links included, so a temporary file left over from a replacement makes the
  // count exceed the number of expected names.
  std::size_t count = 0;
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    (void)entry;
    ++count;
  }
  for (const std::string& name : names) {
    // symlink_status counts a link at the name as present without following it, even when it
    // dangles.
    if (!fs::exists(fs::symlink_status(dir.file(name)))) return false;
  }
  return count == names.size();
}

TEST(FileReplacement, OldFileStaysUntilTheNewOneIsWhole) {
  TempDir dir;
  const std::string path = dir.file("out.bnd");
  ASSERT_TRUE(writeFile(path, "old text, longer than the new one\n"));
  // Mode 0640 is set so that the check after commit shows the new file took over the old file's
  // permission bits.
  chmod(path.c_str(), 0640);
  FileReplacement out;
  ASSERT_EQ(out.open(path.c_str()), 0);
  std::fputs("new\n", out.stream());
  // Before commit the new text is only in the new file, so the name still reads as the whole old
  // text.
  EXPECT_EQ(readFile(path), "old text, longer than the new one\n");
  EXPECT_EQ(out.commit(), 0);
  EXPECT_EQ(readFile(path), "new\n");
  // 0640 is owner read and write plus group read; masking with perms::all compares only the
  // permission bits.
  EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_TRUE(holdsOnly(dir, {"out.bnd"}));
}

TEST(FileReplacement, AbandonedOrFailedLeavesTheOldFileAndNoNewOne) {
  TempDir dir;
  const std::string path = dir.file("out.bnd");
  ASSERT_TRUE(writeFile(path, "old\n"));
  {
    // Leaving this scope without commit must keep the old text and remove the half-written new
    // file, as the two checks after the block require.
    FileReplacement out;
    ASSERT_EQ(out.open(path.c_str()), 0);
    std::fputs("half", out.stream());
  }
  EXPECT_EQ(readFile(path), "old\n");
  EXPECT_TRUE(holdsOnly(dir, {"out.bnd"}));
  // The rename fails: a directory stands at the name.
  fs::create_directory(dir.file("d"));
  // The failure comes back as an errno value, and the directory d stays beside out.bnd with no new
  // file added.
  EXPECT_EQ(fileReplaceText(dir.file("d").c_str(), "text"), EISDIR);
  EXPECT_TRUE(holdsOnly(dir, {"out.bnd", "d"}));
  // A missing parent directory gives ENOENT, and a null name is answered with the same value.
  EXPECT_EQ(fileReplaceText(dir.file("no/such/dir").c_str(), "text"), ENOENT);
  EXPECT_EQ(fileReplaceText(nullptr, "text"), ENOENT);
}

// A link placed at the name is replaced itself: the file it points to keeps
// its text.
TEST(FileReplacement, LinkAtTheNameIsReplacedNotFollowed) {
  TempDir dir;
  ASSERT_TRUE(writeFile(dir.file("target"), "the user's\n"));
  ASSERT_EQ(symlink(dir.file("target").c_str(), dir.file("problem.bnd").c_str()), 0);
  EXPECT_EQ(fileReplaceText(dir.file("problem.bnd").c_str(), "**BND 1\n**END\n"), 0);
  EXPECT_FALSE(fs::is_symlink(dir.file("problem.bnd")));
  EXPECT_EQ(readFile(dir.file("problem.bnd")), "**BND 1\n**END\n");
  EXPECT_EQ(readFile(dir.file("target")), "the user's\n");
}

// One row per kind of thing found at the log's name: prepare builds it, opens says whether
// fileOpenLog must succeed, and err is compared with errno only when it must not.
struct LogCase {
  const char* name;
  // Prepares dir/log; returns false when the case cannot be set up here.
  bool (*prepare)(const TempDir& dir);
  bool opens;
  int err;             // errno when it does not open
  std::string before;  // the text at the name before (when it opens)
};

// Missing and Regular must open and append after what was there; a link, a FIFO and a directory
// must be refused with ELOOP, ENXIO and EISDIR.
const LogCase kLogCases[] = {
    {"Missing", [](const TempDir&) { return true; }, true, 0, ""},
    {"Regular", [](const TempDir& d) { return writeFile(d.file("log"), "first\n"); }, true, 0,
     "first\n"},
    {"LinkToAFile",
     [](const TempDir& d) {
       return writeFile(d.file("target"), "kept\n") &&
              symlink(d.file("target").c_str(), d.file("log").c_str()) == 0;
     },
     false, ELOOP, ""},
    {"NamedPipe", [](const TempDir& d) { return mkfifo(d.file("log").c_str(), 0600) == 0; }, false,
     ENXIO, ""},
    {"Directory", [](const TempDir& d) { return fs::create_directory(d.file("log")); }, false,
     EISDIR, ""},
};

class FileOpenLog : public ::testing::TestWithParam<LogCase> {};

TEST_P(FileOpenLog, AppendsToRegularFilesOnly) {
  const LogCase& c = GetParam();
  TempDir dir;
  ASSERT_TRUE(c.prepare(dir));
  // errno is cleared so that a value left over from setup cannot satisfy the check on refusal.
  errno = 0;
  std::FILE* f = fileOpenLog(dir.file("log").c_str());
  if (!c.opens) {
    EXPECT_EQ(f, nullptr);
    EXPECT_EQ(errno, c.err);
    // Only the LinkToAFile case creates target, and its text must survive the refused open.
    if (fs::exists(dir.file("target"))) {
      EXPECT_EQ(readFile(dir.file("target")), "kept\n");
    }
    // An unexpectedly opened stream is closed so that a failing case does not leak it.
    if (f != nullptr) std::fclose(f);
    return;
  }
  ASSERT_NE(f, nullptr);
  std::fputs("line\n", f);
  EXPECT_EQ(std::fclose(f), 0);
  // The log is appended to, not truncated: the regular case expects "first" followed by "line".
  EXPECT_EQ(readFile(dir.file("log")), c.before + "line\n");
}

// The row names become the test names through the name generator.
INSTANTIATE_TEST_SUITE_P(Cases, FileOpenLog, ::testing::ValuesIn(kLogCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
