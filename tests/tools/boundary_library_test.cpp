// The stand-in boundary library, called through the boundary client as a
// job calls it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "boundaries/generated/bnd_library.h"
#include "boundaries/records/bnd_file.h"
#include "model/mesh/model_rec.h"
#include "support/temp_dir.h"
#include "support/test_models.h"

namespace {

using testmodels::box;
using testmodels::poly3dfText;

// This is the library folder passed to every bnd call; the macro is a string literal joined to the
// path at compile time.
const std::string kLibraryDir = TESSARO_BINARY_DIR "/lib/boundary_library";

// bndFreeList frees a chain read by bndReadFile when its Chain leaves scope, even when an ASSERT
// returns early.
struct ChainFree {
  void operator()(BoundaryRec* b) const { bndFreeList(b); }
};
using Chain = std::unique_ptr<BoundaryRec, ChainFree>;

// The pointers are borrowed from the chain and stay valid only while it lives.
std::vector<const BoundaryRec*> boundariesOf(const Chain& chain) {
  std::vector<const BoundaryRec*> out;
  for (const BoundaryRec* b = chain.get(); b != nullptr; b = b->next) out.push_back(b);
  return out;
}

class BoundaryLibrary : public ::testing::Test {
 protected:
  // Each test starts with a scale of 1 and every other field zeroed, so world and internal units
  // agree. TearDown resets the library, so a transform that one test sets does not reach the next.
  void SetUp() override {
    BndLibraryTransform t{};
    t.scale = 1;
    bndLibrarySetTransform(t);
  }
  void TearDown() override { bndLibraryReset(); }

  // A failed write is recorded, but the path is still returned and the test goes on.
  std::string write(const std::string& name, const std::string& text) {
    const std::string path = dir_.file(name);
    EXPECT_TRUE(tsupport::writeFile(path, text));
    return path;
  }

  tsupport::TempDir dir_;
};

// Two blocks apart give two outlines, each within a step of the block's
// plan view.
TEST_F(BoundaryLibrary, OutlineFollowsThePlanViewOfTheSurfaces) {
  std::vector<Tri> tris = box({20, 20, 0}, {40, 30, 10});
  const std::vector<Tri> second = box({60, 20, 0}, {70, 50, 5});
  tris.insert(tris.end(), second.begin(), second.end());
  const std::string surfaces = write("m.3df", poly3dfText(tris));
  const std::string out = dir_.file("out.bnd");
  // The call returns the number of outlines it wrote: 2 for the two blocks.
  ASSERT_EQ(bndDllOutlineBoundary(kLibraryDir.c_str(), surfaces.c_str(), 0.5, out.c_str()), 2);
  Chain chain(bndReadFile(out.c_str(), 0, 0));
  const std::vector<const BoundaryRec*> b = boundariesOf(chain);
  ASSERT_EQ(b.size(), 2u);
  const double expected[2][4] = {{20, 40, 20, 30}, {60, 70, 20, 50}};
  for (int k = 0; k < 2; ++k) {
    // The chain's order is not fixed: if the first boundary has an xMin below 50 it is the left
    // block and the pairs follow in order; otherwise they are swapped.
    const BoundaryRec* r = b[0]->xMin < 50 ? b[k] : b[1 - k];
    EXPECT_EQ(r->isOuter, 1);
    EXPECT_NEAR(r->xMin, expected[k][0], 0.5);
    EXPECT_NEAR(r->xMax, expected[k][1], 0.5);
    EXPECT_NEAR(r->yMin, expected[k][2], 0.5);
    EXPECT_NEAR(r->yMax, expected[k][3], 0.5);
  }
}

// A frame seen from above has a hole: its outline is an outer boundary with
// an island.
TEST_F(BoundaryLibrary, AHoleInThePlanViewBecomesAnIsland) {
  std::vector<Tri> tris;
  for (const auto& part : {box({0, 0, 0}, {30, 5, 4}), box({0, 25, 0}, {30, 30, 4}),
                           box({0, 5, 0}, {5, 25, 4}), box({25, 5, 0}, {30, 25, 4})}) {
    tris.insert(tris.end(), part.begin(), part.end());
  }
  const std::string surfaces = write("frame.3df", poly3dfText(tris));
  const std::string out = dir_.file("out.bnd");
  ASSERT_EQ(bndDllOutlineBoundary(kLibraryDir.c_str(), surfaces.c_str(), 0.5, out.c_str()), 2);
  Chain chain(bndReadFile(out.c_str(), 0, 0));
  const std::vector<const BoundaryRec*> b = boundariesOf(chain);
  ASSERT_EQ(b.size(), 2u);
  // Exactly one of the two is outer; the other is the hole's island.
  EXPECT_EQ(b[0]->isOuter + b[1]->isOuter, 1);
}

TEST_F(BoundaryLibrary, OffsetGrowsTheGivenContoursByToolRadiusAndValue) {
  const std::string in =
      write("in.bnd", "**BND 1\nX0 Y0 Z0\nX10 Y0 Z0\nX10 Y10 Z0\nX0 Y10 Z0\n**END\n");
  BndLibraryTransform t{};
  t.scale = 2;  // the tool comes in internal units: radius 6 is 3 in the world
  bndLibrarySetTransform(t);
  const ToolShape tool = testmodels::ballTool(6);
  const std::string out = dir_.file("cbnd.bnd");
  ASSERT_EQ(
      bndDllOffsetBoundary(kLibraryDir.c_str(), "m.kfy", "", &tool, 0.01, in.c_str(), out.c_str()),
      1);
  Chain chain(bndReadFile(out.c_str(), 0, 0));
  ASSERT_NE(chain, nullptr);
  // The square 0..10, grown by the world radius 3 plus the value 0.01, reaches -3.01 and 13.01.
  EXPECT_NEAR(chain->xMin, -3.01, 1e-6);
  EXPECT_NEAR(chain->yMax, 13.01, 1e-6);
}

TEST_F(BoundaryLibrary, ZBoundaryIsTheOutlineGrownByTheValue) {
  const std::string surfaces = write("m.3df", poly3dfText(box({20, 20, 0}, {40, 30, 10})));
  const std::string out = dir_.file("bound.bnd");
  ASSERT_EQ(bndDllComputeZBoundary(kLibraryDir.c_str(), surfaces.c_str(), 4, out.c_str()), 1);
  Chain chain(bndReadFile(out.c_str(), 0, 0));
  ASSERT_NE(chain, nullptr);
  // The block 20..40 in x, grown by 4, gives 16..44.
  EXPECT_NEAR(chain->xMin, 16, 0.3);
  EXPECT_NEAR(chain->xMax, 44, 0.3);
}

TEST_F(BoundaryLibrary, FilesThatCannotBeReadGiveFailureAndNoOutput) {
  const std::string out = dir_.file("out.bnd");
  const ToolShape tool = testmodels::ballTool(3);
  EXPECT_LT(
      bndDllOutlineBoundary(kLibraryDir.c_str(), dir_.file("none.3df").c_str(), 0.2, out.c_str()),
      0);
  EXPECT_LT(bndDllOffsetBoundary(kLibraryDir.c_str(), "", "", &tool, 0.01,
                                 dir_.file("none.bnd").c_str(), out.c_str()),
            0);
  const std::string surfaces = write("m.3df", poly3dfText(box({0, 0, 0}, {1, 1, 1})));
  // A step of 0 also fails. The access check confirms that none of the failing calls created the
  // output file.
  EXPECT_LT(bndDllOutlineBoundary(kLibraryDir.c_str(), surfaces.c_str(), 0, out.c_str()), 0);
  EXPECT_EQ(access(out.c_str(), F_OK), -1);
}

}  // namespace
