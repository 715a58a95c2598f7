#include "model/bounds/slope_bounds.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "boundaries/records/bnd_file.h"
#include "geometry/frame/working_frame.h"
#include "model/contact/contact_settings.h"
#include "support/message_capture.h"
#include "support/temp_dir.h"
#include "support/test_models.h"

namespace {

struct ChainFree {
  void operator()(BoundaryRec* b) const { bndFreeList(b); }
};
using Chain = std::unique_ptr<BoundaryRec, ChainFree>;

CellMarks marksFrom(const std::vector<std::string>& picture) {
  CellMarks m(static_cast<int>(picture.size()), static_cast<int>(picture[0].size()));
  for (int i = 0; i < m.rows; ++i) {
    for (int j = 0; j < m.cols; ++j) m.at(i, j) = picture[static_cast<size_t>(i)][j] == '#';
  }
  return m;
}

TEST(CellMarksFillHoles, FillsInteriorHolesOnly) {
  const struct {
    const char* name;
    std::vector<std::string> before, after;
  } rows[] = {
      {"a hole inside eight marks", {"###", "#.#", "###"}, {"###", "###", "###"}},
      {"a hole on the border stays", {"#.#", "###", "###"}, {"#.#", "###", "###"}},
      {"a hole with an open corner stays", {"##.", "#.#", "###"}, {"##.", "#.#", "###"}},
      {"a hole filled earlier counts for the next",
       {"####", "#..#", "####"},
       {"####", "#..#", "####"}},
  };
  for (const auto& row : rows) {
    CellMarks m = marksFrom(row.before);
    cellMarksFillHoles(&m);
    EXPECT_EQ(m.cells, marksFrom(row.after).cells) << row.name;
  }
}

// Neighbours whose heights climb at least sin(max angle) of their distance
// lose their marks: a step in the heights is no slope in range.
TEST(SlopeGridCheckNeighbours, AStepBetweenCellsTakesBothMarks) {
  SlopeGrid g{0, 0, 2, 3, 1, 1, std::vector<int16_t>(6, 1), {0, 0, 5, 0, 0, 5}};
  slopeGridCheckNeighbours(&g, 60);
  // Columns 1 and 2 differ by 5 over 1 (steeper than 60 degrees); column 0
  // and 1 are level, but column 1 lost its marks to column 2.
  EXPECT_EQ(g.marks, (std::vector<int16_t>{1, 0, 0, 1, 0, 0}));

  SlopeGrid gentle{0, 0, 2, 3, 1, 1, std::vector<int16_t>(6, 1), {0, 0.5, 1, 0, 0.5, 1}};
  slopeGridCheckNeighbours(&gentle, 60);
  EXPECT_EQ(gentle.marks, (std::vector<int16_t>(6, 1)));
}

class SlopeBoundaries : public ::testing::Test {
 protected:
  void SetUp() override {
    frameReset();
    bndFileReset();
    contactSettingsReset();
  }
  void TearDown() override { contactSettingsReset(); }
  tsupport::TempDir dir_;
};

// A ramp of 45 degrees between flat parts: with the range 30 to 60 degrees
// the band over the ramp becomes one slope boundary (grown by 1.1 cells);
// with 60 to 80 degrees no cell is in range.
TEST_F(SlopeBoundaries, TheRampBetweenFlatPartsIsTheSlopeBoundary) {
  const auto ramp = [](double x, double) { return x < 10 ? 0 : x < 20 ? x - 10 : 10; };
  testmodels::TestModel m(testmodels::heightField(ramp, 0, 30, 0, 20, 60, 40), kModelKindTriangles,
                          testmodels::ballTool(2));
  m.buildGrid();
  m.model()->boundaryFlag = 1;
  Chain box(bndNewRect(0, 30, 0, 20));
  tsupport::MessageCapture messages;
  Chain made(bndMakeSlopeBoundaries(m.model(), box.get(), 1, kMarksPiecesAlongRows, 60, 30,
                                    dir_.path().c_str()));
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->next, nullptr);
  // The ball's contact is on the ramp from x 10 + 2 sin 45 ... below x 20 +
  // 2 sin 45, less the cells at the concave and convex bends.
  EXPECT_NEAR(made->xMin, 10, 2);
  EXPECT_NEAR(made->xMax, 20, 2.5);
  EXPECT_EQ(messages.values, (std::vector<std::string>{"820", "822"}));

  Chain none(bndMakeSlopeBoundaries(m.model(), box.get(), 1, kMarksPiecesAlongRows, 80, 60,
                                    dir_.path().c_str()));
  EXPECT_EQ(none, nullptr);
  Chain refused(
      bndMakeSlopeBoundaries(m.model(), box.get(), 0, kMarksWhole, 60, 30, dir_.path().c_str()));
  EXPECT_EQ(refused, nullptr);
}

// A hemisphere of radius 20 on a plate under a ball of radius 3, the range
// 30 to 85 degrees: the contact slope is 30 degrees where the ball's centre
// lies (20 + 3) sin 30 = 11.5 from the axis, so the slope boundary is a ring
// with an island whose contour stands within a cell of that circle (after
// the read-back shrinks it by 1.1 cells).
TEST_F(SlopeBoundaries, AHemisphereGivesARingAroundTheFlatTop) {
  testmodels::TestModel m(testmodels::hemisphereOnPlate(20, 24, 64, 40, 8), kModelKindTriangles,
                          testmodels::ballTool(3));
  m.buildGrid();
  m.model()->boundaryFlag = 1;
  Chain box(bndNewRect(-35, 35, -35, 35));
  const double a = 1;
  Chain made(
      bndMakeSlopeBoundaries(m.model(), box.get(), a, kMarksWhole, 85, 30, dir_.path().c_str()));
  ASSERT_NE(made, nullptr);
  int outers = 0, islands = 0;
  for (const BoundaryRec* b = made.get(); b != nullptr; b = b->next) {
    const double expected = b->isOuter != 0 ? 23 + kSlopeGrowCells * a : 11.5 - kSlopeGrowCells * a;
    (b->isOuter != 0 ? outers : islands) += 1;
    for (int k = 0; k < b->segCount; ++k) {
      EXPECT_NEAR(std::hypot(b->segs[k].x0, b->segs[k].y0), expected, a) << b->isOuter;
    }
  }
  EXPECT_EQ(outers, 1);
  EXPECT_EQ(islands, 1);
}

}  // namespace
