// Every reader of a file that a job names opens only regular files: a named
// pipe (which would block the open until a writer comes), a device and a
// directory are refused at once with the reader's failure and message 337.
#include "base/files/input_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "boundaries/records/bnd_file.h"
#include "formats/settings/cfg_lines.h"
#include "formats/settings/pcf_file.h"
#include "geometry/curves/profile_file.h"
#include "geometry/curves/text_values.h"
#include "geometry/lists/lists.h"
#include "model/io/facet_file.h"
#include "model/io/model_load.h"
#include "model/io/stl_file.h"
#include "model/mesh/model.h"
#include "support/message_capture.h"
#include "support/temp_dir.h"

namespace {

// Reader pairs a label for the failure trace with a callback that runs one reader on a path and
// turns that reader's own failure value (null, -1 or a load code) into true.
struct Reader {
  const char* name;
  // True when the reader refused the file.
  std::function<bool(const std::string&)> refuses;
};

// Sets up a ball tool and a model of the given kind, loads the path and frees the surfaces before
// returning. Refusal here means the load returned kModelLoadUnreadable, not just any nonzero code.
bool modelLoadRefuses(const std::string& path, int kind) {
  ToolShape tool{};
  tool.type = kToolBall;
  tool.radius = tool.cornerRadius = 1;
  ModelRec model;
  modelInit(&model, kind);
  model.tool = &tool;
  const int rc = modelLoadFile(&model, path.c_str());
  modelFreeSurfaces(&model);
  return rc == kModelLoadUnreadable;
}

// The list is built once in a function-local static, so every test case and every extension pass
// shares the same readers.
const std::vector<Reader>& readers() {
  static const std::vector<Reader> all = {
      {"stl", [](const std::string& p) { return stlReadFile(p.c_str()) == nullptr; }},
      {"facet version",
       [](const std::string& p) {
         // facetFileVersion needs a place to write the version; only its -1 return is checked.
         double v = 0;
         return facetFileVersion(p.c_str(), &v) == -1;
       }},
      {"model load facets", [](const std::string& p) { return modelLoadRefuses(p, 4); }},
      {"model load triangles", [](const std::string& p) { return modelLoadRefuses(p, 3); }},
      {"pcf settings",
       [](const std::string& p) { return pcfReadFile(nullptr, p.c_str(), 21) == nullptr; }},
      {"cfg settings",
       [](const std::string& p) { return cfgReadFile(nullptr, p.c_str(), 21) == nullptr; }},
      {"profile lines",
       [](const std::string& p) {
         // The lines vector only receives output; refusal is judged by the -1 return alone.
         std::vector<std::string> lines;
         return prfLoadLines(p.c_str(), &lines) == -1;
       }},
      {"text lines", [](const std::string& p) { return textFileCountLines(p.c_str()) == -1; }},
      {"boundary file",
       [](const std::string& p) {
         // The list is freed before returning, and only whether the returned pointer was null
         // decides the result.
         BoundaryRec* b = bndReadFile(p.c_str(), 0.0, 0.0);
         bndFreeList(b);
         return b == nullptr;
       }},
  };
  return all;
}

// Special names one kind of non-regular file and a maker that returns its path, given the
// directory and the extension under test.
struct Special {
  const char* name;
  std::string (*make)(const tsupport::TempDir& dir, const std::string& ext);
};

const Special kSpecials[] = {
    {"NamedPipe",
     [](const tsupport::TempDir& d, const std::string& ext) {
       const std::string p = d.file("pipe" + ext);
       // The fifo gets no writer, so a reader that opened it in blocking mode would hang the test
       // rather than fail it.
       EXPECT_EQ(mkfifo(p.c_str(), 0600), 0);
       return p;
     }},
    {"Device",
     [](const tsupport::TempDir&, const std::string&) { return std::string("/dev/zero"); }},
    {"Directory",
     [](const tsupport::TempDir& d, const std::string& ext) {
       const std::string p = d.file("dir" + ext);
       // The directory name carries the extension too, e.g. "dir.stl", so a reader that judges by
       // name alone would take it for a model file.
       std::filesystem::create_directory(p);
       return p;
     }},
};

// Each Special becomes one instance of the test below.
class NonRegularInput : public ::testing::TestWithParam<Special> {};

TEST_P(NonRegularInput, EveryReaderRefusesItAtOnceWithMessage337) {
  // Each maker yields four paths, one with no extension and three with one, and every reader is
  // run on each.
  for (const char* ext : {"", ".stl", ".kfy", ".pcf"}) {
    for (const Reader& r : readers()) {
      SCOPED_TRACE(std::string(r.name) + " " + ext);
      // A fresh directory for each pair keeps mkfifo and create_directory from meeting a file left
      // by the previous pass.
      tsupport::TempDir dir;
      const std::string path = GetParam().make(dir, ext);
      // Capture starts after the file is made, so only messages from the reader are seen.
      tsupport::MessageCapture messages;
      EXPECT_TRUE(r.refuses(path));
      // ASSERT stops before indexing an empty list. The first message must be the code and the
      // path joined by a comma, e.g. "337,<dir>/pipe.stl".
      ASSERT_FALSE(messages.values.empty());
      EXPECT_EQ(messages.values[0], std::to_string(kMsgNotRegularFile) + "," + path);
    }
  }
}

// The name callback makes each Special's name the instance suffix, e.g.
// Kinds/NonRegularInput.EveryReaderRefusesItAtOnceWithMessage337/NamedPipe.
INSTANTIATE_TEST_SUITE_P(Kinds, NonRegularInput, ::testing::ValuesIn(kSpecials),
                         [](const ::testing::TestParamInfo<Special>& info) {
                           return std::string(info.param.name);
                         });

// A regular file opens and reads from its first byte. A missing path and an empty path both give
// null and, unlike non-regular files, send no message.
TEST(InputFiles, RegularFilesOpenAndMissingOnesSendNothing) {
  tsupport::TempDir dir;
  ASSERT_TRUE(tsupport::writeFile(dir.file("a.txt"), "x"));
  tsupport::MessageCapture messages;
  std::FILE* f = fileOpenInput(dir.file("a.txt").c_str(), "rb");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(std::fgetc(f), 'x');
  std::fclose(f);
  EXPECT_EQ(fileOpenInput(dir.file("missing").c_str(), "rb"), nullptr);
  EXPECT_EQ(fileOpenInput("", "rb"), nullptr);
  EXPECT_TRUE(messages.values.empty());
}

// A byte-order mark at the start of a stream is skipped; any other start
// is read as it stands, from a file and from a pipe alike.
TEST(InputFiles, AByteOrderMarkIsSkippedAndAnythingElseStaysUnread) {
  // In each row, skipped is what the call must return, and rest is every byte that must still be
  // readable after it.
  const std::string mark = "\xEF\xBB\xBF";
  const struct {
    const char* name;
    std::string text;
    bool skipped;
    std::string rest;
  } rows[] = {
      {"mark", mark + "*APT a.pof\n", true, "*APT a.pof\n"},
      {"mark alone", mark, true, ""},
      {"only the first mark", mark + mark + "x", true, mark + "x"},
      {"no mark", "*APT a.pof\n", false, "*APT a.pof\n"},
      {"two bytes of a mark", "\xEF\xBB", false, "\xEF\xBB"},
      {"a mark cut short", "\xEF\xBBx", false, "\xEF\xBBx"},
      {"another high byte", "\xEF\xBC\xBF", false, "\xEF\xBC\xBF"},
      {"empty", "", false, ""},
  };
  // Reads byte by byte to EOF, so high bytes such as 0xEF come back unchanged.
  const auto rest = [](std::FILE* f) {
    std::string out;
    for (int c; (c = std::fgetc(f)) != EOF;) out += static_cast<char>(c);
    return out;
  };
  for (const auto& row : rows) {
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    std::fwrite(row.text.data(), 1, row.text.size(), file);
    // Without the rewind, the stream would sit at EOF after the write.
    std::rewind(file);
    EXPECT_EQ(fileSkipByteOrderMark(file), row.skipped) << row.name;
    EXPECT_EQ(rest(file), row.rest) << row.name;
    std::fclose(file);

    // The same text goes through a pipe, which cannot seek. So the bytes of a partial mark such as
    // "\xEF\xBB" must still come back in full.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    ASSERT_EQ(write(fds[1], row.text.data(), row.text.size()),
              static_cast<ssize_t>(row.text.size()));
    // Closing the write end gives EOF after the text; otherwise fgetc would wait for more.
    close(fds[1]);
    std::FILE* pipeIn = fdopen(fds[0], "rb");
    ASSERT_NE(pipeIn, nullptr);
    EXPECT_EQ(fileSkipByteOrderMark(pipeIn), row.skipped) << row.name << " (pipe)";
    EXPECT_EQ(rest(pipeIn), row.rest) << row.name << " (pipe)";
    std::fclose(pipeIn);
  }
  // A null stream counts as having no mark.
  EXPECT_FALSE(fileSkipByteOrderMark(nullptr));
}

}  // namespace
