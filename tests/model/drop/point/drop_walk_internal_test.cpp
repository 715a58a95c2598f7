#include "model/drop/point/drop_walk_internal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "model/contact/contact_triangle.h"
#include "support/test_models.h"

namespace {

// Appends to out the values from `from` one rounding at a time up and down
// (steps of them each way) and `from` moved both ways by each of parts of
// 1 + |from|.
void addValuesAbout(double from, int steps, std::initializer_list<double> parts,
                    std::vector<double>* out) {
  double up = from, down = from;
  for (int k = 0; k < steps; ++k) {
    out->push_back(up);
    out->push_back(down);
    up = std::nextafter(up, HUGE_VAL);
    down = std::nextafter(down, -HUGE_VAL);
  }
  for (const double part : parts) {
    out->push_back(from + part * (1.0 + std::fabs(from)));
    out->push_back(from - part * (1.0 + std::fabs(from)));
  }
}

// The box of a triangle's three vertices.
void vertexBox(const Vec3d* v, Vec3d* mn, Vec3d* mx) {
  *mn = v[0];
  *mx = v[0];
  for (int k = 1; k < 3; ++k) {
    *mn = {std::min(mn->x, v[k].x), std::min(mn->y, v[k].y), std::min(mn->z, v[k].z)};
    *mx = {std::max(mx->x, v[k].x), std::max(mx->y, v[k].y), std::max(mx->z, v[k].z)};
  }
}

struct SideCase {
  const char* name;
  double scale;    // plan length of the first side, about
  double offset;   // distance of the triangle from the origin
  double radius;   // tool radius
  double squeeze;  // how thin: 1 well shaped, small for slivers
  double tilt;     // slope of the plane, uphill across the first side
};

const SideCase kSideCases[] = {
    {"toolSized", 1.0, 50.0, 3.0, 1.0, 0.3}, {"large", 100.0, 50.0, 3.0, 1.0, 0.5},
    {"tiny", 1e-3, 100.0, 3.0, 1.0, 0.2},    {"thin", 5.0, 20.0, 3.0, 1e-3, 0.4},
    {"steep", 2.0, 10.0, 1.0, 1.0, 8.0},     {"smallTool", 1.0, 100.0, 1e-3, 1.0, 0.1},
    {"level", 4.0, 30.0, 3.0, 0.5, 0.0},
};

class PlanBeyondSideTest : public ::testing::TestWithParam<SideCase> {};

// Whenever the side test leaves a triangle out, the flat tool's contact test
// finds nothing on it.  The axes stand at every distance around the radius
// beyond the first side, whose plane rises straight across it, so that the
// face test's slack (1e-8 of a side) still finds the rim point just beyond
// it, and all around the triangle; the triangles are turned both ways,
// large, tiny, thin, steep and level.  And plainly unreachable triangles are
// left out.
TEST_P(PlanBeyondSideTest, LeavesOutOnlyTrianglesTheFlatToolCannotTouch) {
  const SideCase& sc = GetParam();
  std::mt19937 rng(17);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  const ToolShape tool = testmodels::flatTool(sc.radius);
  const double R = sc.radius;
  int leftOut = 0;
  int touchedBeyond = 0;
  for (int t = 0; t < 200; ++t) {
    // In the triangle's own frame the first side runs from (0, 0) to
    // (len, 0) and the third vertex lies at y > 0; the frame is turned,
    // mirrored every other time, and moved.
    const double len = sc.scale * (0.5 + unit(rng));
    const double along = len * unit(rng);
    const double across = sc.squeeze * len * (0.2 + unit(rng));
    const double angle = 6.283185307179586 * unit(rng);
    const double mirror = t % 2 == 0 ? 1.0 : -1.0;
    const double ox = sc.offset * std::cos(3.0 * angle), oy = sc.offset * std::sin(3.0 * angle);
    const auto place = [&](double x, double y) {
      const double c = std::cos(angle), s = std::sin(angle);
      return Vec3d{ox + c * x - s * mirror * y, oy + s * x + c * mirror * y, 7.0 + sc.tilt * y};
    };
    const Vec3d v[3] = {place(0.0, 0.0), place(len, 0.0), place(along, across)};
    const SurfacePlane pl = surfacePlaneOf(v[0], v[1], v[2]);
    TrianglePlane tp;
    trianglePlaneOf(v[0], v[1], v[2], &tp);
    std::vector<Vec3d> axes;
    for (const double beyond : {0.0, 0.3e-8 * across, 1e-9 * R, 1e-7 * R, 1e-6 * R,
                                1e-5 * (R + len), 1e-3 * R, 0.5 * R}) {
      axes.push_back(place(len * unit(rng), -(R + beyond)));
    }
    for (int k = 0; k < 20; ++k) {
      axes.push_back(
          place((len + 4.0 * R) * unit(rng) - 2.0 * R, (across + 4.0 * R) * unit(rng) - 2.0 * R));
    }
    for (std::size_t k = 0; k < axes.size(); ++k) {
      double h = -1e9;
      Vec3d contact{};
      int kind = 0;
      const Vec3d at{axes[k].x, axes[k].y, 1e3};
      const int result = contactTriangleShapePlain(v, tp, &at, &tool, true, &h, &contact, &kind);
      if (k < 3 && result != kContactNone) ++touchedBeyond;
      if (!drop_walk_detail::planBeyondSide(pl, tp.e1, tp.e2, at.x, at.y, R * R)) continue;
      ++leftOut;
      SCOPED_TRACE("triangle " + std::to_string(t) + " axis " + std::to_string(k));
      EXPECT_EQ(result, kContactNone);
      if (::testing::Test::HasFailure()) return;
    }
  }
  // The axes just beyond the first side of a sloping face touch its rim
  // point (there the margin matters; a tiny triangle has no face case, a
  // level one its face under the axis), and the triangles well beyond the
  // radius are left out.
  if (sc.tilt > 0.0 && sc.scale >= 0.1) {
    EXPECT_GT(touchedBeyond, 0);
  }
  if (sc.squeeze >= 0.5 && sc.tilt < 1.0) {
    EXPECT_GT(leftOut, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Triangles, PlanBeyondSideTest, ::testing::ValuesIn(kSideCases),
                         [](const ::testing::TestParamInfo<SideCase>& info) {
                           return std::string(info.param.name);
                         });

// Triangles whose sides rounding could turn, or whose planes give no
// bound, are never left out, however far the axis lies.
TEST(PlanBeyondSide, InDoubtKeepsTheTriangle) {
  const auto beyond = [](const Vec3d& a, const Vec3d& b, const Vec3d& c, double x, double y) {
    TrianglePlane tp;
    trianglePlaneOf(a, b, c, &tp);
    return drop_walk_detail::planBeyondSide(surfacePlaneOf(a, b, c), tp.e1, tp.e2, x, y, 9.0);
  };
  // Well shaped and far: left out.
  EXPECT_TRUE(beyond({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, -10.0, 0.5));
  // Beyond two sides near a corner, nearer than the radius to each line but
  // farther from the corner: kept (the test looks at one side at a time).
  EXPECT_FALSE(beyond({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, -2.5, -2.5));
  // Vertical, a sliver, a side far below the coordinates' size, and NaN.
  EXPECT_FALSE(beyond({0, 0, 0}, {1, 0, 0}, {0, 0, 1}, -10.0, 0.5));
  EXPECT_FALSE(beyond({0, 0, 0}, {1, 0, 0}, {2, 1e-9, 0}, -10.0, 0.5));
  EXPECT_FALSE(beyond({1e7, 0, 0}, {1e7 + 1e-2, 0, 0}, {1e7, 1e-2, 0}, 1e7 - 10.0, 0.0));
  EXPECT_FALSE(beyond({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, std::nan(""), 0.5));
}

}  // namespace

namespace {

// Where the plane bound is shown to reach a height without its divisions,
// the bound computed in full does not lie below that height (so the walk
// would not have passed the surface over), on planes of every slope and
// either orientation, at heights on both sides of the bound; and heights
// plainly below it are shown to be reached.
TEST(PlaneBoundReaches, AgreesWithTheBoundWhereverItDecides) {
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  int reached = 0;
  for (int t = 0; t < 2000; ++t) {
    const double slope = 3.0 * std::fabs(unit(rng));
    const auto z = [&](double x, double y) { return slope * (x + 0.5 * y); };
    const Vec3d a{50.0 * unit(rng), 50.0 * unit(rng), 0.0};
    Vec3d b{a.x + 2.0 + unit(rng), a.y + unit(rng), 0.0};
    Vec3d c{a.x + unit(rng), a.y + 2.0 + unit(rng), 0.0};
    if (t % 2 == 1) std::swap(b, c);
    const Vec3d v[3] = {{a.x, a.y, z(a.x, a.y)}, {b.x, b.y, z(b.x, b.y)}, {c.x, c.y, z(c.x, c.y)}};
    const SurfacePlane pl = surfacePlaneOf(v[0], v[1], v[2]);
    const double x = a.x + 4.0 * unit(rng), y = a.y + 4.0 * unit(rng);
    const double ring = 3.0;
    const double bound = drop_walk_detail::planeBoundOf(pl, x, y, ring, 0.0);
    for (const double off : {-1.0, -1e-6, -1e-9, 0.0, 1e-12, 1e-9, 1e-7, 1e-3}) {
      const double h = bound + off * (1.0 + std::fabs(bound));
      if (!drop_walk_detail::planeBoundReaches(pl, x, y, ring, 0.0, h)) {
        if (pl.nz != 0.0 && off <= -1e-6) ADD_FAILURE() << "not shown at " << off;
        continue;
      }
      ++reached;
      SCOPED_TRACE("plane " + std::to_string(t) + " offset " + std::to_string(off));
      EXPECT_FALSE(bound + drop_walk_detail::kPlaneBoundSlack * (1.0 + std::fabs(bound)) < h);
      EXPECT_LE(off, 1e-9);
      if (::testing::Test::HasFailure()) return;
    }
  }
  EXPECT_GT(reached, 0);
}

struct TopCase {
  const char* name;
  double height;  // the best height of the walk
  double lift;    // the tool's largest lift over a surface
  bool keyed;     // tops are keys of the grid's order
};

const TopCase kTopCases[] = {
    {"atZero", 0.0, 3.0, false},          {"negative", -12.5, 3.0, false},
    {"highField", 1234.5678, 3.0, false}, {"tinyLift", 7.0, 1e-9, false},
    {"keyed", 7.25, 3.0, true},           {"keyedNegative", -0.3, 1.0, true},
    {"farOut", 3.0e8, 25.0, false},       {"liftAboveHeight", 0.5, 40.0, false},
};

class TopSurelyReachingTest : public ::testing::TestWithParam<TopCase> {};

// A walk stops at the first top whose limit lies below its best, and skips
// working out the limit of a top at or above topSurelyReaching.  No such
// top may have a limit below the best: tops stepped one rounding at a time
// across the threshold, and farther off both ways, for heights near zero,
// negative, far from the origin, with a lift below and above the height,
// and for keys.  Tops below the threshold that do stop are checked too: the
// threshold lies within a small margin of the exact one.
TEST_P(TopSurelyReachingTest, NoTopAtOrAboveTheThresholdEndsTheWalk) {
  const TopCase& c = GetParam();
  const double sure = drop_walk_detail::topSurelyReaching(c.height, c.lift, c.keyed);
  ASSERT_TRUE(std::isfinite(sure));
  std::vector<double> tops;
  for (const double from : {sure, c.height - (c.keyed ? 0.0 : c.lift)}) {
    addValuesAbout(from, 2000, {1e-9, 1e-6, 1e-3, 1.0}, &tops);
  }
  int below = 0;
  for (const double top : tops) {
    const double limit = drop_walk_detail::boundLimitOfTop(top, c.lift, c.keyed);
    if (top >= sure) {
      EXPECT_GE(limit, c.height) << "top " << top << " threshold " << sure;
    } else if (limit < c.height) {
      ++below;
    }
  }
  // The threshold is not so far up that the exact test always runs.
  EXPECT_GT(below, 0);
  const double scale = 1.0 + std::fabs(c.height) + (c.keyed ? 0.0 : c.lift);
  EXPECT_LT(sure - (c.height - (c.keyed ? 0.0 : c.lift)), 1e-6 * scale);
}

INSTANTIATE_TEST_SUITE_P(Heights, TopSurelyReachingTest, ::testing::ValuesIn(kTopCases),
                         [](const ::testing::TestParamInfo<TopCase>& info) {
                           return std::string(info.param.name);
                         });

// Where the height or the lift is not finite no finite top is taken as
// surely reaching, and a top that passes still reaches the height.
TEST(TopSurelyReaching, NonFiniteHeightsOrLiftsLeaveEveryTopToTheLimit) {
  const double inf = HUGE_VAL;
  const double nan = std::nan("");
  for (const auto& [h, lift] :
       {std::pair{inf, 3.0}, std::pair{nan, 3.0}, std::pair{2.0, inf}, std::pair{2.0, nan}}) {
    const double sure = drop_walk_detail::topSurelyReaching(h, lift, false);
    for (const double top : {-inf, -1.0, 0.0, 5.0, 1e300, inf}) {
      EXPECT_FALSE(std::isfinite(top) && top >= sure) << "height " << h << " lift " << lift;
      if (top >= sure) {
        EXPECT_GE(drop_walk_detail::boundLimitOfTop(top, lift, false), h)
            << "height " << h << " lift " << lift << " top " << top;
      }
    }
  }
}

// The surfaces out of reach of a whole cell come last in its order, keyed
// minus infinity: their limit lies below every best a walk may hold (not a
// NaN, which would let the walk step through them all), keyed or not,
// whatever the lift.
TEST(BoundLimitOfTop, ATopOfMinusInfinityEndsTheWalk) {
  const double inf = HUGE_VAL;
  for (const bool keyed : {true, false}) {
    for (const double lift : {0.0, 1.0, 3.0, 1e300}) {
      const double limit = drop_walk_detail::boundLimitOfTop(-inf, lift, keyed);
      for (const double best : {-1e300, -2.5, 0.0, 7.0, 1e300}) {
        EXPECT_LT(limit, best) << "keyed " << keyed << " lift " << lift << " best " << best;
      }
    }
  }
}

// Two boxes judged at once, one in each lane, get the distance, order flag
// and below test each gets alone, to the bit: every pair of boxes drawn
// from sides and tops that stress the selection and the root (signed zeros,
// a denormal, huge values, infinities, NaNs, sides out of order), at radii
// and heights about the boxes' bounds and their slack, with the lanes both
// ways round.
TEST(BoxPairs, TwoBoxesAtOnceAreJudgedAsEachAlone) {
  const double inf = HUGE_VAL;
  const double sides[] = {-inf, -2.5, -0.0, 0.0, 4.9e-324, 0.75, 1e300, inf, std::nan("")};
  const double tops[] = {-inf, -1.0, 0.0, 2.0, 1e300, std::nan("")};
  std::vector<std::pair<Vec3d, Vec3d>> boxes;
  for (const double lo : sides) {
    for (const double hi : sides) {
      for (const double top : tops) {
        boxes.push_back({{lo, -1.0, 0.0}, {hi, 1.0, top}});
        boxes.push_back({{-3.0, lo, 0.0}, {-2.0, hi, top}});
      }
    }
  }
  const Vec3d point{0.5, 0.25, 0.0};
  const drop_walk_detail::DropPoint p = drop_walk_detail::dropPointOf(&point);
  const drop_walk_detail::PlanPair at = {p.x, p.y};
  int below = 0;
  int notBelow = 0;
  for (std::size_t a = 0; a < boxes.size(); ++a) {
    // Each box beside a few partners all round the list.
    for (std::size_t step : {std::size_t{1}, std::size_t{7}, boxes.size() / 2}) {
      const auto& [mnA, mxA] = boxes[a];
      const auto& [mnB, mxB] = boxes[(a + step) % boxes.size()];
      int ordered = 0;
      const drop_walk_detail::PlanPair d2 =
          drop_walk_detail::boxPlanDistance2Pair(mnA, mxA, mnB, mxB, at, &ordered);
      bool inOrderA = false, inOrderB = false;
      const double aloneA = drop_walk_detail::orderedBoxPlanDistance2(mnA, mxA, p, &inOrderA);
      const double aloneB = drop_walk_detail::orderedBoxPlanDistance2(mnB, mxB, p, &inOrderB);
      ASSERT_EQ(ordered, int{inOrderA} | (int{inOrderB} << 1)) << a;
      if (inOrderA) {
        EXPECT_EQ(std::bit_cast<uint64_t>(d2[0]), std::bit_cast<uint64_t>(aloneA)) << a;
      }
      if (inOrderB) {
        EXPECT_EQ(std::bit_cast<uint64_t>(d2[1]), std::bit_cast<uint64_t>(aloneB)) << a;
      }
      for (const double r : {0.0, 1.0, 3.0, inf}) {
        // Heights at, above and below the bounds by about their slack.
        for (const double h :
             {-inf, -1.0, -1.0 + 1e-9, -1.0 + 3e-9, 2.0, 2.0 + r, 2.0 + r + 2e-9 * (3.0 + r),
              2.0 + r + 4e-9 * (3.0 + r), 5.0, 1e300, inf, std::nan("")}) {
          const int bits =
              drop_walk_detail::ballBelowPair(r * r, drop_walk_detail::PlanPair{aloneA, aloneB},
                                              drop_walk_detail::PlanPair{mxA.z, mxB.z}, h);
          const bool belowA = drop_walk_detail::ballBelowAt(r * r, aloneA, mxA, h);
          const bool belowB = drop_walk_detail::ballBelowAt(r * r, aloneB, mxB, h);
          EXPECT_EQ(bits, int{belowA} | (int{belowB} << 1))
              << "boxes " << a << " and " << (a + step) % boxes.size() << ", radius " << r
              << ", height " << h;
          below += belowA;
          notBelow += !belowA;
        }
      }
    }
  }
  EXPECT_GT(below, 1000);
  EXPECT_GT(notBelow, 1000);
}

}  // namespace

// The branch-free box distance gives boxPlanDistance2's value to the bit for
// every box whose corners are in order, and says which boxes are not: every
// triple of low side, high side and point drawn from values that stress the
// selection (signed zeros, a denormal, huge values, infinities, NaNs), on x
// with y held inside, and on y with x outside the box.
TEST(OrderedBoxPlanDistance, IsThePlainDistanceToTheBitForBoxesInOrder) {
  const double inf = HUGE_VAL;
  const double values[] = {-inf, -1e300, -2.5,  -0.0, 0.0,         4.9e-324,
                           0.75, 2.5,    1e300, inf,  std::nan("")};
  int ordered = 0;
  for (const double lo : values) {
    for (const double hi : values) {
      for (const double at : values) {
        for (const bool onX : {true, false}) {
          const Vec3d mn = onX ? Vec3d{lo, -1.0, 0.0} : Vec3d{-3.0, lo, 0.0};
          const Vec3d mx = onX ? Vec3d{hi, 1.0, 0.0} : Vec3d{-2.0, hi, 0.0};
          const Vec3d point = onX ? Vec3d{at, 0.5, 0.0} : Vec3d{0.5, at, 0.0};
          const drop_walk_detail::DropPoint p = drop_walk_detail::dropPointOf(&point);
          bool inOrder = false;
          const double fast = drop_walk_detail::orderedBoxPlanDistance2(mn, mx, p, &inOrder);
          EXPECT_EQ(inOrder, lo <= hi) << lo << " " << hi;
          if (!inOrder) continue;
          ++ordered;
          const double plain = drop_walk_detail::boxPlanDistance2(mn, mx, p);
          EXPECT_EQ(std::bit_cast<uint64_t>(fast), std::bit_cast<uint64_t>(plain))
              << (onX ? "x" : "y") << ": sides " << lo << " " << hi << ", point " << at << ": "
              << fast << " against " << plain;
        }
      }
    }
  }
  EXPECT_GT(ordered, 500);
}

// The squared distance to a segment skips the division for a point beside
// either end: the same bits as the plain clamped projection, for special
// values in every role and for points projecting about the ends, where the
// quotient rounds to 0 or 1.
TEST(SegmentDistance, IsTheClampedProjectionToTheBit) {
  const auto plain = [](double wx, double wy, double ex, double ey) {
    const double ee = ex * ex + ey * ey;
    const double t = std::clamp(ee > 0.0 ? (wx * ex + wy * ey) / ee : 0.0, 0.0, 1.0);
    const double dx = wx - t * ex, dy = wy - t * ey;
    return dx * dx + dy * dy;
  };
  int compared = 0;
  const auto expectSame = [&](double wx, double wy, double ex, double ey) {
    const double fast = drop_walk_detail::segmentDistance2(wx, wy, ex, ey);
    const double want = plain(wx, wy, ex, ey);
    ++compared;
    if (std::isnan(want)) {
      EXPECT_TRUE(std::isnan(fast)) << wx << " " << wy << " " << ex << " " << ey;
      return;
    }
    EXPECT_EQ(std::bit_cast<uint64_t>(fast), std::bit_cast<uint64_t>(want))
        << "point " << wx << "," << wy << " edge " << ex << "," << ey << ": " << fast << " against "
        << want;
  };
  const double inf = HUGE_VAL;
  const double values[] = {-inf, -1e300, -2.5,  -0.0, 0.0,         4.9e-324,
                           0.75, 2.5,    1e300, inf,  std::nan("")};
  for (const double wx : values) {
    for (const double wy : values) {
      for (const double ex : values) {
        for (const double ey : values) expectSame(wx, wy, ex, ey);
      }
    }
  }
  std::mt19937 rng(2024);
  std::uniform_real_distribution<double> coord(-10.0, 10.0);
  std::uniform_real_distribution<double> along(-1.0, 1.0);
  std::uniform_real_distribution<double> side(-1.0, 1.0);
  for (int n = 0; n < 20000; ++n) {
    const double ex = coord(rng), ey = coord(rng);
    // About the start and about the end, a few rounding steps or a little
    // more away, and anywhere beside the segment.
    const double near = along(rng) * (n % 2 == 0 ? 1e-15 : 1e-12);
    const double t = n % 3 == 0 ? near : n % 3 == 1 ? 1.0 + near : 1.5 * side(rng);
    const double s = side(rng);
    expectSame(t * ex - s * ey, t * ey + s * ex, ex, ey);
  }
  EXPECT_GT(compared, 30000);
}

struct PlaneBelowCase {
  const char* name;
  double ring, rc;  // the tool: a ball (ring 0) or a torus
  double slope;     // rise of the plane per unit of plan run, uphill
  double heading;   // plan direction uphill (radians)
  double gap;       // plan distance from the tool's touch point to the triangle
  bool uphill;      // the triangle lies uphill of the touch point (else downhill)
  bool decides;     // the lowered bound lies near the lift (not so on steep
                    // planes, nor for a torus above a triangle downhill)
};

const PlaneBelowCase kPlaneBelowCases[] = {
    {"ballTouching", 0.0, 3.0, 0.3, 0.7, 0.01, true, true},
    {"ballNear", 0.0, 3.0, 0.3, 0.7, 0.3, false, true},
    {"ballFar", 0.0, 3.0, 0.6, 2.5, 0.5, true, true},
    {"ballGentle", 0.0, 3.0, 0.05, 4.0, 0.3, false, true},
    {"torusTouching", 2.0, 1.0, 0.3, 0.7, 0.01, true, true},
    {"torusNear", 2.0, 1.0, 0.3, 2.5, 0.3, true, true},
    {"torusFar", 2.0, 1.0, 0.6, 0.7, 0.15, true, true},
    {"torusGentle", 2.0, 1.0, 0.05, 5.5, 0.3, true, true},
    {"torusSteep", 2.0, 1.0, 2.5, 1.0, 0.05, true, false},
    {"thinTorus", 2.9, 0.1, 0.3, 2.0, 0.05, true, true},
    {"torusDownhill", 2.0, 1.0, 0.3, 0.7, 0.3, false, false},
    {"torusDownhillSteep", 2.0, 1.0, 2.5, 3.0, 1.0, false, false},
};

class PlaneSurelyBelowTest : public ::testing::TestWithParam<PlaneBelowCase> {};

// The plane bound lowered by the plan distance from the tool's touch point
// on the plane to the triangle never leaves out a triangle that lifts the
// tool to the height asked: the triangle's side faces the touch point, at a
// gap from a hundredth of the corner radius to beyond it, across the uphill
// direction (where the lowering is nearly exact), its far vertices well out
// of reach and its box around the touch point.  The lift is the highest
// over the triangle's sides, each searched to the rounding (the tool's lift
// over a plane is concave); axes about the one that touches are tried too.
// Halfway from that lift to the plane bound the triangle is left out
// where the lowering is nearly exact: the test decides there, where the
// box alone does not.
TEST_P(PlaneSurelyBelowTest, NeverLeavesOutATriangleThatLiftsTheTool) {
  const PlaneBelowCase& c = GetParam();
  const double R = c.ring + c.rc;
  const double ux = std::cos(c.heading), uy = std::sin(c.heading);
  const auto planeZ = [&](double x, double y) { return 7.0 + c.slope * (ux * x + uy * y); };
  // The tool's touch point on the plane lies ring + rc sin(slope) uphill of
  // the axis.
  const double reach = c.ring + c.rc * c.slope / std::sqrt(1.0 + c.slope * c.slope);
  const double side = c.uphill ? 1.0 : -1.0;
  const Vec3d axis{12.0, -5.0, 0.0};
  const double tx = axis.x + reach * ux, ty = axis.y + reach * uy;
  const double far = 4.0 * R;
  const auto at = [&](double along, double across) {
    const double x = tx + side * along * ux - across * uy;
    const double y = ty + side * along * uy + across * ux;
    return Vec3d{x, y, planeZ(x, y)};
  };
  Vec3d v[3] = {at(c.gap, -far), at(c.gap, far), at(c.gap + 3.0 * R, 0.3 * far)};
  if (c.uphill) std::swap(v[1], v[2]);
  const SurfacePlane pl = surfacePlaneOf(v[0], v[1], v[2]);
  TrianglePlane t;
  trianglePlaneOf(v[0], v[1], v[2], &t);
  Vec3d mn, mx;
  vertexBox(v, &mn, &mx);
  ASSERT_NE(pl.nz, 0.0);
  // The height of the tool's corner centre standing on point p at plan
  // distance d from the axis, d at most R.
  const auto liftOver = [&](const Vec3d& p, double ax, double ay) {
    const double d = std::hypot(p.x - ax, p.y - ay);
    const double f = std::max(0.0, d - c.ring);
    return p.z + std::sqrt(std::max(0.0, c.rc * c.rc - f * f));
  };
  // The highest lift over the triangle's sides for the axis (ax, ay), or
  // minus infinity out of reach.
  const auto highestLift = [&](double ax, double ay) {
    double best = -HUGE_VAL;
    for (int k = 0; k < 3; ++k) {
      const Vec3d& a = v[k];
      const Vec3d& b = v[(k + 1) % 3];
      const double ex = b.x - a.x, ey = b.y - a.y;
      // The part of the side within R of the axis.
      const double wx = a.x - ax, wy = a.y - ay;
      const double qa = ex * ex + ey * ey, qb = 2.0 * (wx * ex + wy * ey);
      const double disc = qb * qb - 4.0 * qa * (wx * wx + wy * wy - R * R);
      if (!(disc >= 0.0)) continue;
      double lo = std::max(0.0, (-qb - std::sqrt(disc)) / (2.0 * qa));
      double hi = std::min(1.0, (-qb + std::sqrt(disc)) / (2.0 * qa));
      if (!(lo <= hi)) continue;
      const auto point = [&](double s) {
        return Vec3d{a.x + s * ex, a.y + s * ey, a.z + s * (b.z - a.z)};
      };
      for (int n = 0; n < 200; ++n) {
        const double m1 = lo + (hi - lo) / 3.0, m2 = hi - (hi - lo) / 3.0;
        if (liftOver(point(m1), ax, ay) < liftOver(point(m2), ax, ay)) {
          lo = m1;
        } else {
          hi = m2;
        }
      }
      best = std::max(best, liftOver(point(0.5 * (lo + hi)), ax, ay));
    }
    return best;
  };
  const auto below = [&](double ax, double ay, double h, const TrianglePlane* tp) {
    const Vec3d start{ax, ay, -100.0};
    return drop_walk_detail::planeSurelyBelow(pl, tp, mn, mx, &start, c.ring, c.rc, h);
  };
  // Where the tool touches, just above its lift: the triangle decides.
  const double lift = highestLift(axis.x, axis.y);
  ASSERT_GT(lift, -HUGE_VAL);
  const double bound = drop_walk_detail::planeBoundOf(pl, axis.x, axis.y, c.ring, c.rc);
  ASSERT_GT(bound, lift);
  const double above = lift + 0.5 * (bound - lift) +
                       3.0 * drop_walk_detail::kPlaneBoundSlack * (1.0 + std::fabs(bound));
  EXPECT_FALSE(below(axis.x, axis.y, lift, &t)) << "lift " << lift << ", bound " << bound;
  if (c.decides) {
    EXPECT_TRUE(below(axis.x, axis.y, above, &t)) << "lift " << lift << ", bound " << bound;
    EXPECT_FALSE(below(axis.x, axis.y, above, nullptr)) << "the box alone decides";
  }
  // About it, every way.
  std::mt19937 rng(17);
  std::uniform_real_distribution<double> offset(-1.0, 1.0);
  for (int n = 0; n < 400; ++n) {
    const double scale = n % 2 == 0 ? 0.05 * c.rc : R;
    const double ax = axis.x + scale * offset(rng), ay = axis.y + scale * offset(rng);
    const double h = highestLift(ax, ay);
    if (h == -HUGE_VAL) continue;
    ASSERT_FALSE(below(ax, ay, h, &t)) << "axis " << ax << "," << ay << ", lift " << h;
  }
}

// Where the grid holds no planes, the test from the surface's vertices
// (which makes the triangle's plane only when the plane bound and the box
// leave the surface in doubt) settles every height as planeSurelyBelow does
// with both planes made first: heights about the plane bound and its slack,
// where the first step decides, and about the lift, where the box and
// triangle do.
TEST_P(PlaneSurelyBelowTest, OwnPlanesSettleAsBothPlanesMadeFirst) {
  const PlaneBelowCase& c = GetParam();
  const double R = c.ring + c.rc;
  const double ux = std::cos(c.heading), uy = std::sin(c.heading);
  const auto planeZ = [&](double x, double y) { return 7.0 + c.slope * (ux * x + uy * y); };
  const auto at = [&](double along, double across) {
    const double x = 12.0 + along * ux - across * uy, y = -5.0 + along * uy + across * ux;
    return Vec3d{x, y, planeZ(x, y)};
  };
  const double side = c.uphill ? 1.0 : -1.0;
  const Vec3d v[3] = {at(side * c.gap, -2.0 * R), at(side * (c.gap + 3.0 * R), 0.5 * R),
                      at(side * c.gap, 2.0 * R)};
  Vec3d mn, mx;
  vertexBox(v, &mn, &mx);
  SurfacePlane pl;
  TrianglePlane t;
  drop_walk_detail::ownPlanesFrom<false>(v, &pl, &t);
  ASSERT_EQ(pl.nz, pl.nz);
  std::mt19937 rng(31);
  std::uniform_real_distribution<double> offset(-1.0, 1.0), part(0.0, 1.0);
  int settledFirst = 0, settledLater = 0;
  for (int n = 0; n < 300; ++n) {
    const Vec3d start{12.0 + R * offset(rng), -5.0 + R * offset(rng), -100.0};
    const double bound = drop_walk_detail::planeBoundOf(pl, start.x, start.y, c.ring, c.rc);
    const double slack = drop_walk_detail::kPlaneBoundSlack * (1.0 + std::fabs(bound));
    const double edge = bound + slack;
    for (const double h :
         {std::nextafter(edge, -HUGE_VAL), edge, std::nextafter(edge, HUGE_VAL),
          bound + 0.5 * slack, bound - c.rc * part(rng), bound + c.rc * part(rng)}) {
      const bool both = drop_walk_detail::planeSurelyBelow(pl, &t, mn, mx, &start, c.ring, c.rc, h);
      const bool own =
          drop_walk_detail::ownPlanesSurelyBelow<false>(v, mn, mx, &start, c.ring, c.rc, h);
      ASSERT_EQ(own, both) << "axis " << start.x << "," << start.y << " height " << h;
      // The first step: the plane bound alone.  The triangle is asked for
      // only after it (and the box) left the surface in doubt.
      const bool first = edge < h;
      int asked = 0;
      drop_walk_detail::planeSurelyBelowWith(
          pl,
          [&] {
            ++asked;
            return static_cast<const TrianglePlane*>(&t);
          },
          mn, mx, &start, c.ring, c.rc, h);
      if (first) {
        ASSERT_EQ(asked, 0) << "axis " << start.x << "," << start.y << " height " << h;
      }
      settledFirst += first ? 1 : 0;
      settledLater += both && !first ? 1 : 0;
    }
  }
  // Both steps decided somewhere (else the comparison shows little).
  EXPECT_GT(settledFirst, 0);
  if (c.decides) {
    EXPECT_GT(settledLater, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Tools, PlaneSurelyBelowTest, ::testing::ValuesIn(kPlaneBelowCases),
                         [](const auto& info) { return std::string(info.param.name); });

namespace {

// Where the test says a box's limit lies below a height, it does: tori of
// several proportions (a ring of zero and a corner of a hair among them),
// boxes from inside the ring across its tolerance to beyond the rim, tops
// near zero, negative and far up, heights stepped across the limit one
// rounding at a time and farther off both ways.  And where the corner lifts
// the torus less than the radius, a height plainly above the limit is
// decided.
TEST(TorusLiftShort, OnlyWhereTheLimitLiesBelow) {
  struct Torus {
    double R, rc;
  };
  int decided = 0;
  for (const Torus t :
       {Torus{3.0, 1.0}, Torus{3.0, 3.0}, Torus{6.0, 0.5}, Torus{1.0, 0.999}, Torus{2.0, 0.001}}) {
    const ToolShape tool = testmodels::torusTool(t.R, t.rc);
    const double ring = t.R - t.rc;
    for (const double z : {0.0, -12.5, 1234.5, 3e5}) {
      for (const double d : {0.0, ring - 1e-3, ring, ring + 1e-5, ring + 2e-5, ring + 3e-5,
                             ring + 0.5 * t.rc, ring + 0.99 * t.rc, t.R - 1e-9, t.R, t.R + 1e-3}) {
        if (d < 0.0) continue;
        const double d2 = d * d;
        const Vec3d top{0.0, 0.0, z};
        const double limit = drop_walk_detail::boxLimitAt(&tool, d2, top);
        std::vector<double> heights;
        addValuesAbout(limit, 300, {1e-12, 1e-9, 1e-7, 1e-5, 1e-3, 0.1, 1.0}, &heights);
        for (const double h : heights) {
          if (drop_walk_detail::torusLiftShort(d2, z, t.R, ring, t.rc, h)) {
            EXPECT_LT(limit, h) << "R " << t.R << " rc " << t.rc << " z " << z << " d " << d
                                << " h " << h;
          }
        }
        if (d >= ring + 0.5 * t.rc && t.rc > 0.01) {
          const double h = limit + 1e-3 * (1.0 + std::fabs(limit));
          const bool shown = drop_walk_detail::torusLiftShort(d2, z, t.R, ring, t.rc, h);
          EXPECT_TRUE(shown) << "R " << t.R << " rc " << t.rc << " z " << z << " d " << d;
          decided += shown;
        }
        if (::testing::Test::HasFailure()) return;
      }
    }
  }
  EXPECT_GT(decided, 0);
}

// Where the test says the face case of a torus fails on a surface, the face
// case itself fails: tori of several proportions over triangles large and
// tiny, near the origin and far from it, well shaped and slivers, level,
// tilted, steep and about the face case's two bounds of the tilt, with the
// axis placed so that the touch point falls on the vertices, across the
// sides at steps from a rounding to far, inside and well away.  And where
// the triangle is well shaped and its tilt far from the bounds, a touch
// point well outside its box is decided.
TEST(TorusFaceSurelyFails, NeverWhereTheFaceCaseHolds) {
  struct Torus {
    double R, rc;
  };
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  const double tHi = kContactRoundTiltHi;
  // Slopes: level, either side of the upper bound of the tilt by steps from
  // a rounding up, tilted, and steeper than a plane gives a bound.
  std::vector<double> slopes{0.0, 0.01, 0.3, 2.0, 8.0, 12.0};
  for (const double off : {1e-13, 1e-11, 1e-9}) {
    for (const double t : {tHi - off, tHi + off}) slopes.push_back(std::sqrt(1.0 / (t * t) - 1.0));
  }
  int holds = 0, decided = 0, far = 0;
  for (const Torus tr : {Torus{3.0, 1.0}, Torus{3.0, 3.0}, Torus{10.0, 0.5}}) {
    const double ring = tr.R - tr.rc;
    for (const double size : {1e-3, 0.07, 1.0, 40.0}) {
      for (const double origin : {0.0, 100.0, -3e4}) {
        for (const double squeeze : {1.0, 1e-2, 1e-4}) {
          for (const double slope : slopes) {
            const double turn = 3.14159 * unit(rng);
            const double cs = std::cos(turn), sn = std::sin(turn);
            const auto plan = [&](double u, double v) {
              return Vec2d{origin + size * (cs * u - sn * v), origin + size * (sn * u + cs * v)};
            };
            const double gx = slope * std::cos(turn + 0.7), gy = slope * std::sin(turn + 0.7);
            const auto at = [&](Vec2d q) {
              return Vec3d{q.x, q.y, 5.0 + gx * (q.x - origin) + gy * (q.y - origin)};
            };
            const Vec3d v[3] = {at(plan(0.0, 0.0)), at(plan(1.0, 0.2 * unit(rng))),
                                at(plan(0.4 + 0.2 * unit(rng), squeeze))};
            const SurfacePlane pl = surfacePlaneOf(v[0], v[1], v[2]);
            TrianglePlane tp;
            trianglePlaneOf(v[0], v[1], v[2], &tp);
            Vec3d mn, mx;
            vertexBox(v, &mn, &mx);
            // The touch point lies a fixed plan offset from the axis.
            const Vec3d probe{v[0].x, v[0].y, 100.0};
            TorusFaceTouch touch;
            contactTorusFaceCase(v, tp, &probe, ring, tr.rc, &touch);
            const double ox = touch.q.x - probe.x, oy = touch.q.y - probe.y;
            if (!std::isfinite(ox) || !std::isfinite(oy)) continue;
            const bool clear = squeeze == 1.0 && tp.t > 0.1 && tp.t < tHi - 1e-6;
            std::vector<Vec2d> targets;
            for (int s = 0; s < 3; ++s) {
              const Vec3d& a = v[s];
              const Vec3d& b = v[(s + 1) % 3];
              const Vec3d& c = v[(s + 2) % 3];
              targets.push_back({a.x, a.y});
              // Across the side a b, away from c.
              const double ex = b.x - a.x, ey = b.y - a.y;
              const double len = std::hypot(ex, ey);
              double nx = -ey / len, ny = ex / len;
              if (nx * (c.x - a.x) + ny * (c.y - a.y) > 0.0) nx = -nx, ny = -ny;
              for (const double f : {0.0, 0.3, 1.0}) {
                for (const double push : {0.0, 1e-15, 1e-12, 1e-9, 1e-6, 1e-3, 0.3, 3.0}) {
                  for (const double sign : {1.0, -1.0}) {
                    const double step = sign * push * size;
                    targets.push_back({a.x + f * ex + step * nx, a.y + f * ey + step * ny});
                  }
                }
              }
            }
            targets.push_back({(v[0].x + v[1].x + v[2].x) / 3, (v[0].y + v[1].y + v[2].y) / 3});
            for (const Vec2d& q : targets) {
              // A touch point outside the box by a tenth of the triangle.
              const double out = std::max({mn.x - q.x, q.x - mx.x, mn.y - q.y, q.y - mx.y});
              const bool away = out >= 0.1 * size;
              const Vec3d start{q.x - ox, q.y - oy, 100.0};
              const bool fails = drop_walk_detail::torusFaceSurelyFails(
                  pl, mn, mx, drop_walk_detail::dropPointOf(&start), ring, tr.rc);
              const bool faceCase = contactTorusFaceCase(v, tp, &start, ring, tr.rc);
              holds += faceCase;
              if (fails) {
                EXPECT_FALSE(faceCase)
                    << "R " << tr.R << " rc " << tr.rc << " size " << size << " origin " << origin
                    << " squeeze " << squeeze << " slope " << slope << " at " << q.x << ", " << q.y;
              }
              if (away && clear) {
                ++far;
                decided += fails;
              }
              if (::testing::Test::HasFailure()) return;
            }
          }
        }
      }
    }
  }
  EXPECT_GT(holds, 0);
  EXPECT_GT(far, 0);
  EXPECT_EQ(decided, far);
}

}  // namespace
