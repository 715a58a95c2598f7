#include "cycles/profile/infeeds/surface_constant.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <ostream>
#include <vector>

#include "boundaries/records/bnd_file.h"
#include "model/contact/contact_settings.h"
#include "model/drop/curve/drop_along_curve.h"
#include "support/subprocess.h"
#include "support/temp_dir.h"
#include "support/test_models.h"

namespace {

struct ChainFree {
  void operator()(BoundaryRec* b) const { bndFreeList(b); }
};
using Chain = std::unique_ptr<BoundaryRec, ChainFree>;

// A point of a path as it should come out of the cut: where it lies and
// whether it is cut (false: a gap).
struct Expected {
  double x, y;
  bool cut;
};

struct ClipRow {
  const char* name;
  std::vector<Vec3d> points;  // the path, parameters 0, 1, 2, ...
  std::vector<Expected> out;
  bool notched = false;  // the square with a notch 4..6 wide down to y 4
};

void PrintTo(const ClipRow& row, std::ostream* os) { *os << row.name; }

class SurfaceConstantClip : public ::testing::TestWithParam<ClipRow> {};

// The boundary is the square 0..10, or it with a notch: what lies inside is
// cut, what lies outside becomes gaps, and a move that crosses the boundary
// ends at it.
TEST_P(SurfaceConstantClip, CutsThePathToTheBoundaryByTheToolCentre) {
  const ClipRow& row = GetParam();
  tsupport::TempDir dir;
  ASSERT_TRUE(tsupport::writeFile(dir.file("notch.bnd"),
                                  "**BND 1\nX0 Y0 Z0\nX10 Y0 Z0\nX10 Y10 Z0\nX6 Y10 Z0\nX6 Y4 Z0\n"
                                  "X4 Y4 Z0\nX4 Y10 Z0\nX0 Y10 Z0\n**END\n"));
  const Chain square(row.notched ? bndReadFile(dir.file("notch.bnd").c_str(), 0, 0)
                                 : bndNewRect(0, 10, 0, 10));
  ASSERT_TRUE(square);
  const PlinePtr path(plineNew(4, 1));
  for (std::size_t i = 0; i < row.points.size(); ++i) {
    const Vec3d axis{0, 0, 1};
    ASSERT_GE(plineAppend(path.get(), static_cast<double>(i), &row.points[i],
                          pointStatusMake(kPointKindContact, kPointCut), &axis, 0),
              0);
  }
  ASSERT_EQ(surfaceConstantClip(path.get(), square.get()), 1);
  ASSERT_EQ(path->count, static_cast<int>(row.out.size()));
  for (int i = 0; i < path->count; ++i) {
    const Expected& e = row.out[static_cast<std::size_t>(i)];
    EXPECT_NEAR(path->points[i].x, e.x, 1e-6) << i;
    EXPECT_NEAR(path->points[i].y, e.y, 1e-6) << i;
    EXPECT_EQ(pointStatusCode(path->status[i]) == kPointCut, e.cut) << i;
    // A point put in on a move lies on it, its height too.
    EXPECT_NEAR(path->points[i].z, 0.1 * path->points[i].x, 1e-9) << i;
    if (i > 0) {
      EXPECT_GT(path->params[i], path->params[i - 1]) << i;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Paths, SurfaceConstantClip,
    ::testing::Values(
        ClipRow{"inside_unchanged",
                {{2, 5, 0.2}, {5, 5, 0.5}, {8, 5, 0.8}},
                {{2, 5, true}, {5, 5, true}, {8, 5, true}}},
        ClipRow{"leaves_at_the_boundary",
                {{6, 5, 0.6}, {12, 5, 1.2}, {14, 5, 1.4}},
                {{6, 5, true}, {10, 5, true}, {12, 5, false}, {14, 5, false}}},
        ClipRow{"enters_at_the_boundary",
                {{-4, 5, -0.4}, {4, 5, 0.4}},
                {{-4, 5, false}, {0, 5, true}, {4, 5, true}}},
        ClipRow{"crosses_a_corner_in_one_move",
                {{-2, 4, -0.2}, {4, -2, 0.4}},
                {{-2, 4, false}, {0, 2, true}, {2, 0, true}, {4, -2, false}}},
        ClipRow{"out_and_back_in",
                {{8, 5, 0.8}, {12, 5, 1.2}, {8, 6, 0.8}},
                {{8, 5, true}, {10, 5, true}, {12, 5, false}, {10, 5.5, true}, {8, 6, true}}},
        ClipRow{"one_move_across_a_notch",
                {{2, 7, 0.2}, {8, 7, 0.8}},
                {{2, 7, true}, {4, 7, true}, {5, 7, false}, {6, 7, true}, {8, 7, true}},
                true}),
    [](const ::testing::TestParamInfo<ClipRow>& info) { return std::string(info.param.name); });

TEST(SurfaceConstantClipNone, WithoutABoundaryThePathStaysWhole) {
  const PlinePtr path(plineNew(4, 1));
  const Vec3d a{-50, 0, 0}, b{50, 0, 0}, axis{0, 0, 1};
  plineAppend(path.get(), 0, &a, pointStatusMake(kPointKindContact, kPointCut), &axis, 0);
  plineAppend(path.get(), 1, &b, pointStatusMake(kPointKindContact, kPointCut), &axis, 0);
  ASSERT_EQ(surfaceConstantClip(path.get(), nullptr), 1);
  ASSERT_EQ(path->count, 2);
  EXPECT_EQ(pointStatusCode(path->status[1]), kPointCut);
}

// The tool dropped along a circle of radius r about the middle of a
// hemisphere of radius 20 on a plate, as the sequential driver drops a path.
PlinePtr dropAlongCircle(ModelRec* model, CurveRecPtr* curve, double r) {
  constexpr int kPoints = 64;
  curve->reset(curveNewOwned(kPoints + 1, kCurveKindPolyline, false));
  for (int k = 0; k <= kPoints; ++k) {
    const double a = 2.0 * std::numbers::pi * k / kPoints;
    (*curve)->points[k] = {r * std::cos(a), r * std::sin(a)};
  }
  curveUpdateLengths(curve->get());
  model->guideCurve = curve->get();
  PlinePtr path(plineNew(100, 1));
  EXPECT_EQ(contactDropAlongCurve(model, path.get()), 1);
  return path;
}

// A path the placement cannot move to the stepover (here one without the
// axes it writes the partners to; a pass that runs out of memory ends the
// same way) must not go out as if it were placed: the run stops with an
// error instead of cutting the path where it was dropped.
TEST(SurfaceConstantPath, APathThePlacementFailsOnEndsTheRun) {
  contactSettingsReset();
  testmodels::TestModel tm(testmodels::hemisphereOnPlate(20.0, 16, 64, 40.0, 16), kModelKindFacets,
                           testmodels::ballTool(2.0));
  tm.buildGrid(2.0);
  ModelRec* model = tm.model();
  CurveRecPtr first;
  CurveRecPtr second;
  const PlinePtr before = dropAlongCircle(model, &first, 13.0);
  const PlinePtr dropped = dropAlongCircle(model, &second, 16.0);
  const PlinePtr noAxes(plineNew(dropped->count, 0));
  for (int i = 0; i < dropped->count; ++i) {
    plineAppend(noAxes.get(), dropped->params[i], &dropped->points[i], dropped->status[i], nullptr,
                0);
  }
  ASSERT_EQ(surfaceConstantBegin(), 1);
  Pline* piece = nullptr;
  model->guideCurve = first.get();
  EXPECT_EQ(surfaceConstantPath(model, first.get(), before.get(), 2.0, 0.0, 0, nullptr, &piece), 1);
  EXPECT_EQ(surfaceConstantPath(model, first.get(), noAxes.get(), 2.0, 0.0, 0, nullptr, &piece),
            -1);
  surfaceConstantEnd();
  contactSettingsReset();
}

}  // namespace
