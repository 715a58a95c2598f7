// The contour check's debug output, in its own process: the debug marker is
// read once per process.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "geometry/contour2d/contour_shapes.h"
#include "geometry/contour2d/kont2d.h"
#include "geometry/errors/error_log.h"
#include "geometry/errors/work_dir.h"

namespace {

using namespace contour_shapes;
namespace fs = std::filesystem;

TEST(Kont2dDebug, SelfCrossingTreeIsWrittenToProblemBndWithTheMarkerOn) {
  // A directory named after the process id, so concurrent test processes never share the marker or
  // problem.bnd.
  const fs::path dir =
      fs::path(::testing::TempDir()) / ("kont2d_debug_" + std::to_string(getpid()));
  fs::create_directories(dir);
  const fs::path marker = dir / "marker.info";
  // The marker file turns debug output on. It must be in place before the first check, because the
  // marker is read only once per process.
  std::ofstream(marker) << "DEBUG 1\n";
  ASSERT_EQ(setenv("TESSARO_VYRDEBUG", marker.c_str(), 1), 0);
  const fs::path before = fs::current_path();
  // The working directory and the error directory both point here, so problem.bnd lands in dir.
  fs::current_path(dir);
  vyrErrSetDir(dir.c_str());
  ASSERT_EQ(vyrDebugEnabled(), 1);

  // The four corners (0,0), (4,4), (4,0), (0,4) taken in that order cross themselves.
  Kont2d* bowtie = treeOf({{{0, 0}, {4, 4}, {4, 0}, {0, 4}}});
  Kont2d* fine = treeOf({rect(0, 0, 1, 1)});
  ASSERT_NE(bowtie, nullptr);
  // A plain unit square passes the check with 1 and writes no problem.bnd.
  EXPECT_EQ(kontCheck(fine, 3), 1);
  EXPECT_FALSE(fs::exists(dir / "problem.bnd"));
  // The crossing contour fails and its points are written in the BND format, hence the X4.000000
  // Y4.000000 line.
  EXPECT_EQ(kontCheck(bowtie, 2), -41);
  std::ifstream in(dir / "problem.bnd");
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_NE(text.str().find("**BND "), std::string::npos);
  EXPECT_NE(text.str().find("X4.000000 Y4.000000 Z"), std::string::npos);
  EXPECT_NE(text.str().find("**END\n"), std::string::npos);
  kontFree(bowtie);
  kontFree(fine);

  // The error directory and working directory are restored before the directory is removed.
  vyrErrSetDir(nullptr);
  fs::current_path(before);
  fs::remove_all(dir);
}

}  // namespace
