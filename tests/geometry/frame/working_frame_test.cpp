/*
 * Tests the global working frame, whose shared state holds a tool system, an NC system, an active
 * flag, a scale and four point maps between world, tool and NC coordinates. Each test sets the
 * systems with frameSetToolSystem and frameSetNcSystem, or with frameSetFromDirection. It may turn
 * the tool with frameRotateTool, then calls frameActivate before frameScaleMultiply, because
 * activation resets the scale to 1. Results are read back through frameCurrent and the maps, and
 * checked against identities, round trips, hand-computed values and exact bit patterns.
 */
#include "geometry/frame/working_frame.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

namespace {

const Vec3d kOrigin{0, 0, 0};
const Vec3d kX{1, 0, 0};
const Vec3d kY{0, 1, 0};
const Vec3d kZ{0, 0, 1};

void expectNear(const Vec3d& a, const Vec3d& b, double tol) {
  EXPECT_NEAR(a.x, b.x, tol);
  EXPECT_NEAR(a.y, b.y, tol);
  EXPECT_NEAR(a.z, b.z, tol);
}

// The maps work in place through a pointer, so this maps a by-value copy and returns it, leaving
// the caller's point untouched.
Vec3d mapped(void (*map)(Vec3d*), Vec3d p) {
  map(&p);
  return p;
}

// Every test starts from the state of a fresh run.
class WorkingFrameTest : public testing::Test {
 protected:
  // The frame is global state shared by every test, so it is reset on both sides, and a failing
  // test cannot leak its frame into the next.
  void SetUp() override { frameReset(); }
  void TearDown() override { frameReset(); }
};

TEST_F(WorkingFrameTest, InitialMapsAreIdentity) {
  EXPECT_EQ(frameCurrent().frameActive, 0);
  EXPECT_EQ(frameCurrent().frameScale, 1.0);
  const Vec3d p{1.5, -2.25, 7};
  for (auto map : {framePtWorldToTool, framePtToolToWorld, framePtToolToNc, framePtNcToTool}) {
    // A tolerance of 0 demands that a fresh frame returns each point exactly.
    expectNear(mapped(map, p), p, 0);
  }
  EXPECT_EQ(frameSystemsEqual(), 1);
  EXPECT_EQ(frameToolAxisDiffers(), 0);
}

// Through the identity, tool points reach the NC system with the values of
// the full product, zeros and their signs included.
TEST_F(WorkingFrameTest, ToolToNcThroughTheIdentityGivesTheValuesOfTheProduct) {
  // Signed zeros and extreme magnitudes expose any term the product adds, such as a zero times
  // 1e300 or a +0 that flips the sign of -0.0.
  const Vec3d points[] = {{-0.0, 0.0, -0.0}, {1.5, -0.0, 3}, {-1e-300, 1e300, -7.25}};
  Mat4 identity;
  mat4Identity(&identity);
  for (const Vec3d& p : points) {
    Vec3d want;
    mat4ApplyPoint(&p, &identity, &want);
    const Vec3d got = mapped(framePtToolToNc, p);
    // memcmp is used because == treats -0.0 and +0.0 as equal, and this test must tell them apart.
    EXPECT_EQ(std::memcmp(&got, &want, sizeof got), 0) << p.x << " " << p.y << " " << p.z;
  }
}

// A frame whose world-to-tool map is said to be the identity maps every
// finite point to its coordinates plus +0; any shift, turn or scale is not
// the identity.
struct WorldToToolRow {
  const char* name;
  void (*set)();
  int identity;
};

TEST_F(WorkingFrameTest, WorldToToolIsTheIdentityOnlyWhereItsMapAddsZero) {
  const WorldToToolRow rows[] = {{"fresh", [] {}, 1},
                                 {"activated_identity", [] { frameActivate(); }, 1},
                                 {"scaled",
                                  [] {
                                    frameActivate();
                                    frameScaleMultiply(2);
                                  },
                                  0},
                                 {"shifted",
                                  [] {
                                    const Vec3d origin{0, 0, 5};
                                    frameSetToolSystem(&origin, &kX, &kY, &kZ);
                                    frameActivate();
                                  },
                                  0},
                                 {"turned",
                                  [] {
                                    frameRotateTool(90);
                                    frameActivate();
                                  },
                                  0}};
  // -1e-310 is subnormal, so the point checks that tiny values pass through without being flushed.
  const Vec3d points[] = {{-0.0, 0.0, -0.0}, {1.5, -0.0, 3}, {-1e-310, 1e300, -7.25}};
  for (const WorldToToolRow& row : rows) {
    SCOPED_TRACE(row.name);
    frameReset();
    row.set();
    ASSERT_EQ(frameWorldToToolIsIdentity(), row.identity);
    // Rows that are not the identity only check the flag, because their mapped values are covered
    // elsewhere.
    if (row.identity == 0) continue;
    for (const Vec3d& p : points) {
      // Adding +0.0 turns -0.0 into +0.0 and leaves every other finite value unchanged, which is
      // exactly what an identity map that adds a zero shift produces.
      const Vec3d want{p.x + 0.0, p.y + 0.0, p.z + 0.0};
      const Vec3d got = mapped(framePtWorldToTool, p);
      EXPECT_EQ(std::memcmp(&got, &want, sizeof got), 0) << p.x << " " << p.y << " " << p.z;
    }
  }
}

TEST_F(WorkingFrameTest, ShiftedToolSystemWithScaleRoundTrips) {
  const Vec3d toolOrigin{10, 0, 0};
  frameSetNcSystem(&kOrigin, &kX, &kY, &kZ);
  frameSetToolSystem(&toolOrigin, &kX, &kY, &kZ);
  ASSERT_EQ(frameActivate(), 1);
  ASSERT_EQ(frameScaleMultiply(2.0), 1);
  EXPECT_EQ(frameCurrent().frameActive, 1);

  const Vec3d world{10, 5, 0};
  const Vec3d internal = mapped(framePtWorldToTool, world);
  // Worked through: world (10,5,0) minus tool origin (10,0,0) is (0,5,0), and the scale of 2 makes
  // it (0,10,0).
  expectNear(internal, {0, 10, 0}, 1e-15);
  // The NC system is the identity at the origin, so leaving the tool system undoes the scale and
  // adds the origin back, giving (10,5,0).
  expectNear(mapped(framePtToolToNc, internal), {10, 5, 0}, 1e-15);
  expectNear(mapped(framePtToolToWorld, internal), world, 1e-15);
  expectNear(mapped(framePtNcToTool, {10, 5, 0}), internal, 1e-15);
  EXPECT_EQ(frameSystemsEqual(), 0);
  EXPECT_EQ(frameToolAxisDiffers(), 0);  // origins are not compared
}

TEST_F(WorkingFrameTest, RotateToolTurnsAboutItsOwnZ) {
  const Vec3d origin{1, 2, 3};
  frameSetToolSystem(&origin, &kX, &kY, &kZ);
  frameRotateTool(90);
  const Mat4& m = frameCurrent().frameToolMat;
  // Rows 0 to 2 of frameToolMat are the x, y and z axes and row 3 is the origin. A 90-degree turn
  // about z sends x to old y and y to -x, and it keeps z and the origin.
  expectNear({m.m[0][0], m.m[0][1], m.m[0][2]}, kY, 1e-15);
  expectNear({m.m[1][0], m.m[1][1], m.m[1][2]}, {-1, 0, 0}, 1e-15);
  expectNear({m.m[2][0], m.m[2][1], m.m[2][2]}, kZ, 0);
  expectNear({m.m[3][0], m.m[3][1], m.m[3][2]}, origin, 0);
}

TEST_F(WorkingFrameTest, ScaleSetBeforeActivationIsLost) {
  ASSERT_EQ(frameScaleMultiply(5.0), 1);
  ASSERT_EQ(frameActivate(), 1);
  // Activation reset the scale of 5 to 1, so world points map unchanged.
  EXPECT_EQ(frameCurrent().frameScale, 1.0);
  expectNear(mapped(framePtWorldToTool, {1, 2, 3}), {1, 2, 3}, 0);
}

TEST_F(WorkingFrameTest, ScaleThatCannotBeInvertedIsRejected) {
  ASSERT_EQ(frameActivate(), 1);
  ASSERT_EQ(frameScaleMultiply(4.0), 1);
  // Zero, negative zero, NaN, infinity and a subnormal are each rejected with -1, and the scale of
  // 4 stays.
  for (double f : {0.0, -0.0, std::nan(""), HUGE_VAL, 1e-320}) {
    SCOPED_TRACE(f);
    EXPECT_EQ(frameScaleMultiply(f), -1);
    EXPECT_EQ(frameCurrent().frameScale, 4.0);
  }
  const Vec3d back = mapped(framePtToolToWorld, {4, 8, 12});
  // Undoing the kept scale of 4: (4,8,12) / 4 = (1,2,3), exactly.
  expectNear(back, {1, 2, 3}, 0);
}

TEST_F(WorkingFrameTest, ToolAxisDiffersAtTheLibraryTolerance) {
  struct Case {
    double dy;
    int differs;
  };
  // The tool z axis (0, dy, 1) is not normalized. Offsets of 1.1e-5 and above count as different
  // and 0.9e-5 and below do not, whatever the sign.
  const Case cases[] = {{2e-5, 1}, {1.1e-5, 1}, {0.9e-5, 0}, {5e-6, 0}, {-2e-5, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dy);
    const Vec3d z{0, c.dy, 1};
    frameSetNcSystem(&kOrigin, &kX, &kY, &kZ);
    frameSetToolSystem(&kOrigin, &kX, &kY, &z);
    EXPECT_EQ(frameToolAxisDiffers(), c.differs);
  }
}

TEST_F(WorkingFrameTest, SingularSystemsLeaveTheFrameInactive) {
  ASSERT_EQ(frameActivate(), 1);
  ASSERT_EQ(frameScaleMultiply(3.0), 1);
  // Three equal axes make the tool system singular. Activation then fails, leaves the frame
  // inactive and still drops the scale of 3 to 1.
  frameSetToolSystem(&kOrigin, &kX, &kX, &kX);
  EXPECT_EQ(frameActivate(), -1);
  EXPECT_EQ(frameCurrent().frameActive, 0);
  EXPECT_EQ(frameCurrent().frameScale, 1.0);

  frameSetToolSystem(&kOrigin, &kX, &kY, &kZ);
  // A repeated y axis makes the NC system singular as well, with the tool system valid again.
  frameSetNcSystem(&kOrigin, &kY, &kY, &kZ);
  EXPECT_EQ(frameActivate(), -1);
  EXPECT_EQ(frameCurrent().frameActive, 0);
}

TEST_F(WorkingFrameTest, ResetRestoresTheInitialState) {
  const Vec3d origin{3, 4, 5};
  frameSetToolSystem(&origin, &kY, &kZ, &kX);
  frameSetNcSystem(&origin, &kX, &kY, &kZ);
  ASSERT_EQ(frameActivate(), 1);
  ASSERT_EQ(frameScaleMultiply(2.5), 1);
  frameReset();
  EXPECT_EQ(frameCurrent().frameActive, 0);
  EXPECT_EQ(frameCurrent().frameScale, 1.0);
  for (auto map : {framePtWorldToTool, framePtToolToWorld, framePtToolToNc, framePtNcToTool}) {
    expectNear(mapped(map, {1, 2, 3}), {1, 2, 3}, 0);
  }
}

struct DirectionRow {
  const char* name;
  Vec3d d;
  Vec3d u, v, z;  // expected axes
};

// Both systems get the axes u, v and the unit direction, at the origin.
TEST_F(WorkingFrameTest, FrameFromDirectionBuildsItsAxes) {
  // Each row holds the direction, followed by the expected rows 0, 1 and 2 of the tool matrix.
  const DirectionRow rows[] = {
      {"up", {0, 0, 1}, {0, -1, 0}, {1, 0, 0}, {0, 0, 1}},
      {"down", {0, 0, -1}, {0, 1, 0}, {1, 0, 0}, {0, 0, -1}},
      {"along x", {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 0}},
      {"along y", {0, 1, 0}, {-1, 0, 0}, {0, 0, 1}, {0, 1, 0}},
      // A longer direction is the same frame: heights are not stretched.
      {"up, not a unit vector", {0, 0, 2}, {0, -1, 0}, {1, 0, 0}, {0, 0, 1}},
  };
  for (const DirectionRow& row : rows) {
    SCOPED_TRACE(row.name);
    frameReset();
    // The scale of 3 set beforehand checks that building from a direction activates the frame and
    // resets the scale to 1.
    ASSERT_EQ(frameScaleMultiply(3.0), 1);
    ASSERT_EQ(frameSetFromDirection(&row.d), 1);
    const WorkingFrame& f = frameCurrent();
    EXPECT_EQ(f.frameActive, 1);
    EXPECT_EQ(f.frameScale, 1.0);
    EXPECT_EQ(frameSystemsEqual(), 1);
    const Mat4& m = f.frameToolMat;
    expectNear({m.m[0][0], m.m[0][1], m.m[0][2]}, row.u, 1e-15);
    expectNear({m.m[1][0], m.m[1][1], m.m[1][2]}, row.v, 1e-15);
    expectNear({m.m[2][0], m.m[2][1], m.m[2][2]}, row.z, 1e-15);
    expectNear({m.m[3][0], m.m[3][1], m.m[3][2]}, kOrigin, 0);
    // A point one unit along the direction lies one unit up in the frame.
    expectNear(mapped(framePtWorldToTool, row.z), kZ, 1e-15);
  }
}

TEST_F(WorkingFrameTest, FrameFromAnOddDirectionIsOrthonormal) {
  const Vec3d d{1, 2, -2};
  ASSERT_EQ(frameSetFromDirection(&d), 1);
  const Mat4& m = frameCurrent().frameToolMat;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      double dot = 0;
      for (int k = 0; k < 3; ++k) dot += m.m[i][k] * m.m[j][k];
      EXPECT_NEAR(dot, i == j ? 1.0 : 0.0, 1e-15) << i << " " << j;
    }
  }
  // (1,2,-2) has length 3, so the normalized direction is (1/3, 2/3, -2/3).
  expectNear({m.m[2][0], m.m[2][1], m.m[2][2]}, {1.0 / 3, 2.0 / 3, -2.0 / 3}, 1e-15);
  // Right-handed: u x v = d.
  const Vec3d u{m.m[0][0], m.m[0][1], m.m[0][2]};
  const Vec3d v{m.m[1][0], m.m[1][1], m.m[1][2]};
  // This is the cross product u x v. It must equal the z row for the axes to form a right-handed
  // system.
  expectNear({u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x},
             {1.0 / 3, 2.0 / 3, -2.0 / 3}, 1e-15);
}

TEST_F(WorkingFrameTest, FrameFromNoDirectionFailsAndKeepsTheFrame) {
  const Vec3d toolOrigin{10, 0, 0};
  frameSetToolSystem(&toolOrigin, &kX, &kY, &kZ);
  ASSERT_EQ(frameActivate(), 1);
  ASSERT_EQ(frameScaleMultiply(2.0), 1);
  // A zero vector, a direction too short, a NaN and an infinity are each refused, and the frame
  // built above must survive each one.
  const Vec3d bad[] = {{0, 0, 0}, {0, 0, 5e-6}, {std::nan(""), 0, 1}, {HUGE_VAL, 0, 0}};
  for (const Vec3d& d : bad) {
    SCOPED_TRACE(d.x);
    SCOPED_TRACE(d.z);
    EXPECT_EQ(frameSetFromDirection(&d), -1);
    EXPECT_EQ(frameCurrent().frameScale, 2.0);
    // The tool origin (10,0,0) still maps to the origin, so the earlier frame is unchanged.
    expectNear(mapped(framePtWorldToTool, {10, 0, 0}), kOrigin, 0);
  }
}

// An orthonormal right-handed system from two random directions.
void randomSystem(std::mt19937& rng, Vec3d* o, Vec3d* x, Vec3d* y, Vec3d* z) {
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  const auto unit = [](Vec3d v) {
    const double l = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return Vec3d{v.x / l, v.y / l, v.z / l};
  };
  // x is the normalized cross product of a random vector with z, and y = z x x. This makes x, y, z
  // orthonormal and right-handed, whatever the random draw.
  const auto cross = [](const Vec3d& a, const Vec3d& b) {
    return Vec3d{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
  };
  *o = {100 * u(rng), 100 * u(rng), 100 * u(rng)};
  *z = unit({u(rng), u(rng), u(rng)});
  *x = unit(cross({u(rng), u(rng), u(rng)}, *z));
  *y = cross(*z, *x);
}

TEST_F(WorkingFrameTest, MapsAreConsistentForRandomSystems) {
  // A fixed seed makes every failing system reproducible.
  std::mt19937 rng(99);
  std::uniform_real_distribution<double> u(-50.0, 50.0);
  for (int n = 0; n < 100; ++n) {
    Vec3d to, tx, ty, tz, no, nx, ny, nz;
    randomSystem(rng, &to, &tx, &ty, &tz);
    randomSystem(rng, &no, &nx, &ny, &nz);
    frameReset();
    frameSetNcSystem(&no, &nx, &ny, &nz);
    frameSetToolSystem(&to, &tx, &ty, &tz);
    frameRotateTool(u(rng));
    ASSERT_EQ(frameActivate(), 1);
    // The factor is at least 0.5, so frameScaleMultiply never gets zero and must accept it.
    ASSERT_EQ(frameScaleMultiply(0.5 + std::fabs(u(rng))), 1);

    const Vec3d world{u(rng), u(rng), u(rng)};
    const Vec3d internal = mapped(framePtWorldToTool, world);
    expectNear(mapped(framePtToolToWorld, internal), world, 1e-10);
    const Vec3d nc = mapped(framePtToolToNc, internal);
    expectNear(mapped(framePtNcToTool, nc), internal, 1e-10);
    // NC coordinates of a world point, from the NC system directly.
    const Vec3d rel{world.x - no.x, world.y - no.y, world.z - no.z};
    // The random tool system, turn and scale must cancel on the way to NC. The NC coordinates then
    // equal the dot products of world minus the NC origin with each NC axis.
    expectNear(
        nc,
        {rel.x * nx.x + rel.y * nx.y + rel.z * nx.z, rel.x * ny.x + rel.y * ny.y + rel.z * ny.z,
         rel.x * nz.x + rel.y * nz.y + rel.z * nz.z},
        1e-10);
  }
}

}  // namespace
