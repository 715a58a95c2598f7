// The picture program draws each move in the colour of its kind, as the
// POF file's move-kind markers name it.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/subprocess.h"
#include "support/temp_dir.h"

namespace {

const std::string kPicture = std::string(TESSARO_BINARY_DIR) + "/bin/example_picture";

// The stroke colour of every move path of an SVG the program wrote, in
// order (the model's contours and the legend are drawn otherwise).
std::vector<std::string> moveColours(const std::string& svg) {
  std::vector<std::string> colours;
  const std::string head = "<path fill=\"none\" stroke=\"";
  for (std::size_t at = svg.find(head); at != std::string::npos; at = svg.find(head, at + 1)) {
    const std::size_t from = at + head.size();
    colours.push_back(svg.substr(from, svg.find('"', from) - from));
  }
  return colours;
}

TEST(ExamplePicture, EveryMoveKindHasItsColour) {
  if (!std::filesystem::exists(kPicture)) GTEST_SKIP() << "no " << kPicture << " in this build";
  tsupport::TempDir dir;
  ASSERT_TRUE(tsupport::writeFile(dir.file("part.stl"),
                                  "solid t\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\n"
                                  "vertex 10 0 0\nvertex 0 10 1\nendloop\nendfacet\nendsolid t\n"));
  // A rapid to the start, an approach, a cut, a retract and a link.
  ASSERT_TRUE(tsupport::writeFile(dir.file("run.pof"),
                                  "12: G 0 xy\n31: oM[1]( x[/0] y[/0] )\n"
                                  "12: G 1 apprch\n31: oL[2]( x[/1] y[/1] )\n"
                                  "12: G 1 pth\n31: oL[3]( x[/5] )\n"
                                  "12: G 1 rtrct\n31: oL[4]( x[/6] y[/2] )\n"
                                  "12: G x connection\n31: oL[5]( y[/4] )\n"));
  const tsupport::ProcessResult r = tsupport::runProcess(
      {kPicture, dir.file("part.stl"), dir.file("run.pof"), dir.file("out.svg"), "moves"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::string cut = "#1f5fbf", macro = "#2a9d3a", link = "#e08a00";
  EXPECT_EQ(moveColours(tsupport::readFile(dir.file("out.svg"))),
            (std::vector<std::string>{macro, cut, macro, link}));
}

}  // namespace
