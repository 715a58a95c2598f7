// Rest regions: the regions a larger tool's finishing rings leave at the
// corners of a pocket, their total rest area against Clipper's pocket less
// its opening by the larger radius, and the rest circle that keeps the
// smaller tool's rings out of the material already cut.
#include "cycles/pocket/rest/rest_regions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <polyclipping/clipper.hpp>
#include <string>
#include <vector>

#include "cycles/pocket/contours/contour_store.h"
#include "cycles/pocket/elements/element_corners.h"
#include "cycles/pocket/offset/offset_shapes.h"
#include "cycles/pocket/rest/rest_file.h"
#include "cycles/pocket/rings/level_rings.h"
#include "cycles/pocket/rings/level_setup.h"
#include "cycles/pocket/run/kernel_settings.h"

namespace {

using pocket_offset_test::arc;
using pocket_offset_test::Contour;
using pocket_offset_test::flatten;
using pocket_offset_test::polygon;
using pocket_offset_test::rectangle;

constexpr double kScale = 1e6;
constexpr double kChord = 1e-3;

ClipperLib::Path toPath(const std::vector<Vec2d>& pts) {
  ClipperLib::Path p;
  for (const Vec2d& v : pts) {
    p.emplace_back(static_cast<ClipperLib::cInt>(std::llround(v.x * kScale)),
                   static_cast<ClipperLib::cInt>(std::llround(v.y * kScale)));
  }
  return p;
}

ClipperLib::Path toPath(const Contour& c) {
  return toPath(flatten(c.data(), static_cast<int>(c.size()), kChord));
}

ClipperLib::Path circlePath(const Vec2d& c, double r) {
  std::vector<Vec2d> pts;
  constexpr int kSides = 2000;
  for (int i = 0; i < kSides; ++i) {
    const double a = 2.0 * std::numbers::pi * i / kSides;
    pts.push_back({c.x + r * std::cos(a), c.y + r * std::sin(a)});
  }
  return toPath(pts);
}

double areaOf(const ClipperLib::Paths& paths) {
  double a = 0.0;
  for (const ClipperLib::Path& p : paths) a += ClipperLib::Area(p);
  return a / (kScale * kScale);
}

// The material a tool of radius r leaves in the pocket: the pocket less its
// opening (offset by -r, then by +r with round joins).
double leftMaterial(const Contour& pocket, double r) {
  ClipperLib::ClipperOffset in(2.0, kChord * kScale);
  in.AddPath(toPath(pocket), ClipperLib::jtRound, ClipperLib::etClosedPolygon);
  ClipperLib::Paths shrunk, opened;
  in.Execute(shrunk, -r * kScale);
  ClipperLib::ClipperOffset out(2.0, kChord * kScale);
  out.AddPaths(shrunk, ClipperLib::jtRound, ClipperLib::etClosedPolygon);
  out.Execute(opened, r * kScale);
  ClipperLib::Clipper c;
  c.AddPath(toPath(pocket), ClipperLib::ptSubject, true);
  c.AddPaths(opened, ClipperLib::ptClip, true);
  ClipperLib::Paths rest;
  c.Execute(ClipperLib::ctDifference, rest, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
  return areaOf(rest);
}

std::vector<Contour> listContours(PktList list) {
  std::vector<Contour> out;
  for (int i = 0; i < pktListCount(list); ++i) {
    PktHeldContour c;
    pktHoldContour(list, i, &c);
    out.push_back(c.elements);
  }
  return out;
}

class RestRegions : public pocket_level_test::LevelFixture {
 protected:
  void SetUp() override {
    LevelFixture::SetUp();
    ASSERT_EQ(pktListOpen(PktList::Rest), 1);
    pktRestReset();
  }
  void TearDown() override {
    pktListClear(PktList::Rest);
    pktRestReset();
    pktRestSwitches = PktRestSwitches{};
    LevelFixture::TearDown();
  }
  // The finishing rings of a tool of radius r about MAIN, into SPAN (run
  // the other way round with reverse).
  static void largerToolRings(double r, bool reverse = false) {
    pktRestSwitches = PktRestSwitches{1, 0, pktListName(PktList::Rest)};
    pktKernelSettings.toolRadius = r;
    ASSERT_EQ(pktOffsetIslands(r), 1);
    ASSERT_EQ(pktFinishingOffset(r, 0.0, pocket_level_test::kRatio, 1), 1);
    pktRestSwitches = PktRestSwitches{};
    ASSERT_EQ(pktListOpen(PktList::Span), 1);
    for (Contour c : listContours(PktList::Rest)) {
      if (reverse) c = pocket_offset_test::reversed(c);
      PktContour h{};
      h.elementCount = static_cast<int>(c.size());
      ASSERT_EQ(pktListInsert(PktList::Span, c.data(), &h, -1), 1);
    }
    ASSERT_EQ(pktListOpen(PktList::Rest), 1);
  }
};

// A 32 x 20 pocket whose top wall waves (amplitude 0.3, wavelength 4) in
// lines 0.01 long: the larger tool touches each crest along some fifty of
// them, more than the touch points' own nearness merges.
Contour finelyWavyPocket() {
  constexpr double kWidth = 32.0;
  constexpr double kStep = 0.01;
  const auto top = [](double x) { return 20.0 - 0.3 * std::cos(std::numbers::pi * x / 2.0); };
  std::vector<Vec2d> pts = {{0, 0}, {kWidth, 0}};
  const int n = static_cast<int>(std::lround(kWidth / kStep));
  for (int i = n; i >= 0; --i) pts.push_back({i * kStep, top(i * kStep)});
  return polygon(pts);
}

struct Shape {
  const char* name;
  Contour pocket;  // counter-clockwise
  double radius;   // of the larger tool
  int regions;     // one per corner the larger tool cannot reach
  bool reverse;    // the rings run against the walls (a file of the other orientation)
};

class RestRegionShapes : public RestRegions, public ::testing::WithParamInterface<Shape> {};

// Each region starts with the larger tool's arc about one of its ring's
// corners, holds that corner, and the regions less the tool's circles are
// the material the tool left.
TEST_P(RestRegionShapes, CoverTheMaterialTheLargerToolLeft) {
  const Shape& s = GetParam();
  setPocket(s.pocket, {});
  largerToolRings(s.radius, s.reverse);
  ASSERT_EQ(pktFindRestRegions(s.radius), 1);
  const std::vector<Contour> regions = listContours(PktList::Rest);
  ASSERT_EQ(static_cast<int>(regions.size()), s.regions);
  ClipperLib::Clipper rest;
  for (const Contour& r : regions) {
    ASSERT_FALSE(r.empty());
    const PktElement& a = r[0];
    ASSERT_EQ(a.type, kPktArc);
    EXPECT_EQ(a.tag, 1);
    EXPECT_NEAR(a.radius, s.radius, 1e-9);
    EXPECT_NE(pktWindingNumber(r.data(), static_cast<int>(r.size()), &a.p0), 0);
    for (std::size_t k = 1; k < r.size(); ++k) EXPECT_EQ(r[k].tag, 0) << k;
    rest.AddPath(toPath(r), ClipperLib::ptSubject, true);
    rest.AddPath(circlePath(a.p0, s.radius), ClipperLib::ptClip, true);
  }
  ClipperLib::Paths left;
  rest.Execute(ClipperLib::ctDifference, left, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
  const double want = leftMaterial(s.pocket, s.radius);
  EXPECT_NEAR(areaOf(left), want, 0.03 * want);
}

INSTANTIATE_TEST_SUITE_P(
    Pockets, RestRegionShapes,
    ::testing::Values(
        Shape{"Rectangle", rectangle(0, 0, 40, 30), 5.0, 4, false},
        Shape{"RingsAgainstTheWalls", rectangle(0, 0, 40, 30), 5.0, 4, true},
        Shape{"LShape", polygon({{0, 0}, {40, 0}, {40, 15}, {20, 15}, {20, 30}, {0, 30}}), 4.0, 5,
              false},
        Shape{"Triangle", polygon({{0, 0}, {60, 0}, {20, 40}}), 3.0, 3, false},
        Shape{
            "RoundedCorner",
            Contour{pocket_offset_test::line(0, 0, 30, 0), pocket_offset_test::line(30, 0, 30, 20),
                    arc(20, 20, 30, 20, 20, 30, 1), pocket_offset_test::line(20, 30, 0, 30),
                    pocket_offset_test::line(0, 30, 0, 0)},
            5.0, 3, false},
        Shape{"FinelyDividedWavyWall", finelyWavyPocket(), 3.0, 10, false}),
    [](const ::testing::TestParamInfo<Shape>& i) { return std::string(i.param.name); });

TEST_F(RestRegions, AreNoneWhenTheRingsHaveNoCorners) {
  setPocket(rectangle(0, 0, 40, 30), {});
  // A ring of one circle touches nothing at a corner.
  ASSERT_EQ(pktListOpen(PktList::Span), 1);
  const Contour circle = {arc(20, 15, 25, 15, 15, 15, 1), arc(20, 15, 15, 15, 25, 15, 1)};
  PktContour h{};
  h.elementCount = 2;
  ASSERT_EQ(pktListInsert(PktList::Span, circle.data(), &h, -1), 1);
  EXPECT_EQ(pktFindRestRegions(5.0), 1);
  EXPECT_EQ(pktListCount(PktList::Rest), 0);
}

// Rings of the smaller tool (R 2, ratio 0.396, reach 5 - 0.208 x 2) about a
// rest circle of radius 5 at (5, 5).
struct CircleCase {
  const char* name;
  bool circleSet;
  Contour ring;
  int usable;
};

class RestCircle : public RestRegions, public ::testing::WithParamInterface<CircleCase> {};

TEST_P(RestCircle, LetsOnlyRingsThatReachTheRestBeCut) {
  const CircleCase& c = GetParam();
  pktKernelSettings.toolRadius = 2.0;
  pktKernelSettings.stepoverRatio = pocket_level_test::kRatio;
  const PktElement circle = arc(5, 5, 0, 5, 5, 0, -1);
  if (c.circleSet) pktSetRestCircle(&circle);
  EXPECT_NEAR(pktRestReach(), c.circleSet ? 5.0 - 0.208 * 2.0 : 0.0, 1e-12);
  EXPECT_EQ(pktRestCircleTest(c.ring.data(), static_cast<int>(c.ring.size())), c.usable);
}

INSTANTIATE_TEST_SUITE_P(
    Rings, RestCircle,
    ::testing::Values(CircleCase{"CrossesTheCircle", true, rectangle(2, 2, 9, 9), 1},
                      CircleCase{"InsideStartingNearTheCentre", true, rectangle(4, 4, 6, 6), 0},
                      CircleCase{"InsideStartingBeyondTheReach", true,
                                 polygon({{5, 0.3}, {6, 1}, {4, 1}}), 1},
                      CircleCase{"NoCircle", false, rectangle(4, 4, 6, 6), 1}),
    [](const ::testing::TestParamInfo<CircleCase>& i) { return std::string(i.param.name); });

}  // namespace
