#include "model/mesh/diagonal_extents.h"

#include <gtest/gtest.h>

namespace {

// A horizontal triangle whose xy box is (x0, y0)..(x1, y1).
Facet flatTriangle(double x0, double y0, double x1, double y1) {
  return Facet{0, {{x0, y0, 0}, {x1, y0, 0}, {x1, y1, 0}, {x1, y1, 0}}};
}

TEST(DiagonalExtentsTest, BuildReplaceAndFree) {
  EXPECT_EQ(modelDiagonalBoxesOn(), 0);
  modelSetDiagonalBoxes(1);
  EXPECT_EQ(modelDiagonalBoxesOn(), 1);
  modelSetDiagonalBoxes(0);
  const Facet f[2] = {flatTriangle(0, 0, 1, 1), flatTriangle(2, 0, 3, 2)};
  ASSERT_EQ(modelBuildDiagonalExtents(f, 2), 1);
  const double c = kModelDiagCos;
  EXPECT_DOUBLE_EQ(diagMin[0], 0);      // x - y at (0, 0) and (1, 1)
  EXPECT_DOUBLE_EQ(diagMax[0], c);      // x - y at (1, 0)
  EXPECT_DOUBLE_EQ(diagMax[1], 2 * c);  // x + y at (1, 1)
  EXPECT_DOUBLE_EQ(diagMax[2], 3 * c);  // x - y at (3, 0)
  EXPECT_DOUBLE_EQ(diagMin[3], 2 * c);  // x + y at (2, 0)
  ASSERT_EQ(modelBuildDiagonalExtents(f, 1), 1);
  modelFreeDiagonalExtents();
  EXPECT_EQ(diagMin, nullptr);
  EXPECT_EQ(diagMax, nullptr);
}

}  // namespace
