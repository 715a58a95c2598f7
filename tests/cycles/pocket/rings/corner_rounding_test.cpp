#include "cycles/pocket/rings/corner_rounding.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <polyclipping/clipper.hpp>
#include <random>
#include <vector>

#include "cycles/pocket/contours/pocket_records.h"
#include "cycles/pocket/offset/offset_shapes.h"
#include "cycles/pocket/offset/offset_state.h"
#include "cycles/pocket/run/kernel_settings.h"

namespace {

using namespace pocket_offset_test;

constexpr int kRoom = 2000;
// The area of a square of side 10 with four fillets of radius 1.
const double kFilletedSquareArea = 100.0 - (4.0 - std::numbers::pi);

class CornerRounding : public ::testing::Test {
 protected:
  void SetUp() override {
    pktKernelSettings.toolRadius = 5.0;
    pktKernelSettings.stepoverRatio = 0.5;
    pktOffsetState.outerMode = 0;
    pktResetFilletReach();
  }
};

Contour run(int (*f)(const PktElement*, int, double, PktElement*, int, int), const Contour& c,
            double x, int flag) {
  Contour out(kRoom);
  const int m = f(c.data(), static_cast<int>(c.size()), x, out.data(), kRoom, flag);
  out.resize(static_cast<std::size_t>(std::max(m, 0)));
  return out;
}

int insertFillets(const PktElement* c, int n, double x, PktElement* out, int cap, int) {
  return pktInsertFillets(c, n, x, out, cap);
}

int arcsOfRadius(const Contour& c, double r) {
  int k = 0;
  for (const PktElement& e : c) k += e.type == kPktArc && std::fabs(e.radius - r) < 1e-6 ? 1 : 0;
  return k;
}

// Every way of rounding gives the square four quarter arcs of radius 1; a
// radius below 0.01 leaves it as it is.
TEST_F(CornerRounding, ASquareGetsFourFilletsAndATinyRadiusChangesNothing) {
  struct Way {
    const char* name;
    int (*f)(const PktElement*, int, double, PktElement*, int, int);
    int flag;
  };
  const Way ways[] = {{"round corners", pktRoundCorners, 1},
                      {"by opening", pktRoundByOpening, 1},
                      {"direct fillets", insertFillets, 0},
                      {"fillets by offsets", pktFilletByOffsets, 0}};
  const Contour square = rectangle(0, 0, 10, 10);
  for (const Way& w : ways) {
    const Contour out = run(w.f, square, 1.0, w.flag);
    EXPECT_NEAR(areaOf(out), kFilletedSquareArea, 1e-4) << w.name;
    EXPECT_EQ(arcsOfRadius(out, 1.0), 4) << w.name;
    for (const PktElement& e : square) {
      EXPECT_NEAR(contourDistance(startOf(e), out), std::sqrt(2.0) - 1.0, 1e-6) << w.name;
    }
    if (w.f == pktRoundByOpening) continue;
    const Contour same = run(w.f, square, 0.009, w.flag);
    ASSERT_EQ(same.size(), square.size()) << w.name;
    EXPECT_NEAR(areaOf(same), 100.0, 1e-9) << w.name;
  }
}

// The sharp corner's limit radius caps the direct fillet there.
TEST_F(CornerRounding, ASharpCornerTakesItsLimitRadius) {
  // A clockwise triangle with a 30 degree corner at the origin.
  const double a = std::numbers::pi / 6.0;
  const Contour tri = polygon({{0, 0}, {20 * std::cos(a), 20 * std::sin(a)}, {20, 0}});
  const double R = 5.0, s = 5.0;
  const double t = std::tan(a / 2.0);
  const double limit = (s - R + t * R) / (1.0 - t);
  EXPECT_NEAR(pktCornerLimit(&tri[2], &tri[0], R, s), limit, 1e-9);
  // Corners of 60 degrees or more are not sharp.
  EXPECT_TRUE(std::isinf(pktCornerLimit(&tri[0], &tri[1], R, s)));
  EXPECT_EQ(pktCornerNeedsSmaller(tri.data(), 3, R, limit + 0.01, s), 1);
  EXPECT_EQ(pktCornerNeedsSmaller(tri.data(), 3, R, limit - 0.01, s), 0);
  const Contour out = run(insertFillets, tri, 2.0, 0);
  EXPECT_EQ(arcsOfRadius(out, limit), 1);
  EXPECT_EQ(arcsOfRadius(out, 2.0), 2);
}

// A fillet that leaves a line too short to have a direction puts none into
// the line's other corner: the foot on such a line is its end point, and a
// fillet ending there left its circle, the tool running through the wall.
// Every arc of the result ends on its circle, and the result stays inside.
TEST_F(CornerRounding, AFilletNeverEndsOffItsCircle) {
  // Counter-clockwise: the fillet of radius 1.76 at the origin leaves 8 um
  // of the bottom line to the next corner.
  const Contour c = polygon({{0, 5}, {0, 0}, {1.768, 0}, {5, 5}});
  const Contour out = run(insertFillets, c, 1.76, 0);
  ASSERT_FALSE(out.empty());
  EXPECT_EQ(arcsOfRadius(out, 1.76), 3);
  for (const PktElement& e : out) {
    if (e.type != kPktArc) continue;
    EXPECT_NEAR(std::hypot(e.p1.x - e.p0.x, e.p1.y - e.p0.y), e.radius, 1e-9);
    EXPECT_NEAR(std::hypot(e.p2.x - e.p0.x, e.p2.y - e.p0.y), e.radius, 1e-9);
  }
  EXPECT_LT(areaOf(out), areaOf(c));
}

// The fillet reach shrinks to half the smallest radius asked for and starts
// again with the next run (it would otherwise stay small for every later
// run of the process).
TEST_F(CornerRounding, TheFilletReachStartsFreshInEachRun) {
  const Contour square = rectangle(0, 0, 10, 10);
  EXPECT_EQ(pktFilletReach(), kPktFilletReachStart);
  run(pktFilletByOffsets, square, 0.05, 0);
  EXPECT_EQ(pktFilletReach(), 0.025);
  run(pktFilletByOffsets, square, 1.0, 0);
  EXPECT_EQ(pktFilletReach(), 0.025);
  pktResetFilletReach();
  EXPECT_EQ(pktFilletReach(), kPktFilletReachStart);
  const Contour out = run(pktFilletByOffsets, square, 1.0, 0);
  EXPECT_NEAR(areaOf(out), kFilletedSquareArea, 1e-4);
}

// Rounding by opening against the clipping library's offset by -r then +r,
// on random star polygons.
TEST_F(CornerRounding, OpeningAgreesWithTheClippingLibrary) {
  constexpr double kScale = 1e6;
  for (int seed = 1; seed <= 12; ++seed) {
    std::mt19937 rng(static_cast<unsigned>(seed));
    std::uniform_real_distribution<double> radius(6.0, 14.0);
    std::vector<Vec2d> pts;
    const int n = 5 + seed % 7;
    for (int i = 0; i < n; ++i) {
      const double a = 2.0 * std::numbers::pi * i / n;
      const double r = radius(rng);
      pts.push_back({r * std::cos(a), r * std::sin(a)});
    }
    const Contour c = polygon(pts);
    const double r = 0.5 + 0.1 * seed;
    const Contour out = run(pktRoundByOpening, c, r, 1);
    ASSERT_FALSE(out.empty()) << seed;

    ClipperLib::Path path;
    for (const Vec2d& p : pts) {
      path.emplace_back(static_cast<ClipperLib::cInt>(std::llround(p.x * kScale)),
                        static_cast<ClipperLib::cInt>(std::llround(p.y * kScale)));
    }
    ClipperLib::Paths inner;
    ClipperLib::ClipperOffset in(2.0, 1e-4 * kScale);
    in.AddPath(path, ClipperLib::jtRound, ClipperLib::etClosedPolygon);
    in.Execute(inner, -r * kScale);
    ClipperLib::Paths opened;
    ClipperLib::ClipperOffset back(2.0, 1e-4 * kScale);
    back.AddPaths(inner, ClipperLib::jtRound, ClipperLib::etClosedPolygon);
    back.Execute(opened, r * kScale);
    ASSERT_EQ(opened.size(), 1u) << seed;
    const double oracle = ClipperLib::Area(opened[0]) / (kScale * kScale);
    EXPECT_NEAR(areaOf(out), oracle, 1e-3 * oracle) << seed;
  }
}

}  // namespace

// What a rounding gives up comes back as closed pieces between the sharp
// contour and the rounded one: together with the rounded contour they
// cover the sharp one, each reaches back into its corner, and a contour the
// rounding left as it was gives none.  The shapes: a square (right
// corners), a thin triangle (a corner of about 11 degrees) and a square
// rounded by a radius below the smallest one.
TEST_F(CornerRounding, TheCornerPiecesGiveBackWhatTheRoundingGaveUp) {
  struct Shape {
    const char* name;
    Contour sharp;
    double radius;
    std::size_t pieces;
  };
  const Shape shapes[] = {
      {"square", rectangle(0, 0, 10, 10), 1.0, 4},
      {"thin triangle", polygon({{0, 0}, {20, 2}, {20, 6}}), 0.5, 3},
      {"square, radius too small", rectangle(0, 0, 10, 10), 0.005, 0},
  };
  for (const Shape& s : shapes) {
    SCOPED_TRACE(s.name);
    const int n = static_cast<int>(s.sharp.size());
    const Contour rounded = run(pktRoundCorners, s.sharp, s.radius, 1);
    ASSERT_FALSE(rounded.empty());
    const std::vector<Contour> pieces =
        pktRoundedCornerPieces(s.sharp.data(), n, rounded.data(), static_cast<int>(rounded.size()));
    ASSERT_EQ(pieces.size(), s.pieces);
    double given = 0.0;
    for (const Contour& p : pieces) {
      ASSERT_GE(p.size(), 2u);
      for (std::size_t i = 0; i < p.size(); ++i) {
        const Vec2d a = endOf(p[i]);
        const Vec2d b = startOf(p[(i + 1) % p.size()]);
        EXPECT_NEAR(std::hypot(a.x - b.x, a.y - b.y), 0.0, 1e-6) << "a gap after element " << i;
      }
      given += std::fabs(areaOf(p));
    }
    EXPECT_NEAR(std::fabs(areaOf(rounded)) + given, std::fabs(areaOf(s.sharp)), 1e-4);
    // Every corner of the sharp contour lies on the rounded one or on a
    // piece.
    for (const PktElement& e : s.sharp) {
      double d = contourDistance(startOf(e), rounded);
      for (const Contour& p : pieces) d = std::min(d, contourDistance(startOf(e), p));
      EXPECT_LT(d, 1e-6);
    }
  }
}
