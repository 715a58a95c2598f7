// Stock outside-in on a pocket whose outline is open on one or two sides
// (the material ends there), through the kernel: a 100 x 60 rectangle with a
// round island of radius 10 at its middle, tool radius 3, allowance 0.5.
// The tool keeps the allowance from the walls and the island only; it
// clears the material up to the open sides at every depth level, and it
// goes down first outside the material, entering it from an open side.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <ostream>
#include <string>
#include <vector>

#include "cycles/pocket/offset/offset_shapes.h"
#include "support/pocket_job.h"
#include "support/swept_coverage.h"
#include "support/temp_dir.h"

namespace {

constexpr double kR = 3.0;
constexpr double kAllowance = 0.5;
constexpr double kDepth = 2.0;
constexpr double kTol = 1e-4;
// The first plunge's tool, less this, meets less than this (mm2) of the
// material.
constexpr double kDiscTol = 0.01;
// The island's centre and radius.
constexpr double kIsleX = 50.0, kIsleY = 30.0, kIsleR = 10.0;

const char* kJob =
    "pofFilename := out.pof\ngeoSource := geo.kfy\ntoolDiameter := 6\n"
    "planeAllowance := 0.5\nsurface := 0\ndepth := 2\nclearancePlane := 20\n"
    "clearanceDistance := 2\nstrategy := stockOutin\n";

struct Pos {
  double x = 0, y = 0, z = 0;
};

// A move of the pocket's POF: its kind ('M' rapid, 'L' line, 'A' arc),
// whether it cuts (inside a contour bracket), where it starts and ends,
// and an arc's centre and turn.
struct Move {
  char kind = 'L';
  bool cut = false;
  Pos from, to;
  double cx = 0, cy = 0;
  int turn = 1;
};

// The value after key ("x[/") in line and, for an arc, the centre after it.
void readAxis(const std::string& line, char axis, double* end, double* centre) {
  const std::string key = std::string(" ") + axis + "[/";
  const std::size_t at = line.find(key);
  if (at == std::string::npos) return;
  char* rest = nullptr;
  *end = std::strtod(line.c_str() + at + key.size(), &rest);
  if (*rest == '/') *centre = std::strtod(rest + 1, nullptr);
}

std::vector<Move> pofMoves(const std::vector<std::string>& pof) {
  std::vector<Move> moves;
  Pos at;
  bool cut = false;
  for (const std::string& line : pof) {
    if (line.rfind("31: oContour(", 0) == 0) cut = true;
    if (line == "31: }") cut = false;
    if (line.size() < 7 || line.rfind("31: o", 0) != 0 || line[6] != '[') continue;
    Move m;
    m.kind = line[5];
    if (m.kind != 'M' && m.kind != 'L' && m.kind != 'A') continue;
    m.cut = cut;
    m.from = at;
    m.to = at;
    readAxis(line, 'x', &m.to.x, &m.cx);
    readAxis(line, 'y', &m.to.y, &m.cy);
    readAxis(line, 'z', &m.to.z, nullptr);
    m.turn = line.find("o[-]") != std::string::npos ? -1 : 1;
    moves.push_back(m);
    at = m.to;
  }
  return moves;
}

// The move's points in the plane from its start to its end, an arc's
// within 1e-3 of its circle, a line's at most 0.2 apart.
std::vector<Pos> movePoints(const Move& m) {
  std::vector<Pos> pts = {m.from};
  if (m.kind == 'A') {
    const double r = std::hypot(m.from.x - m.cx, m.from.y - m.cy);
    const double a0 = std::atan2(m.from.y - m.cy, m.from.x - m.cx);
    double sweep = std::atan2(m.to.y - m.cy, m.to.x - m.cx) - a0;
    if (m.turn > 0 && sweep <= 0) sweep += 2 * std::numbers::pi;
    if (m.turn < 0 && sweep >= 0) sweep -= 2 * std::numbers::pi;
    const double step = 2 * std::acos(1 - 1e-3 / std::max(r, 1e-3));
    const int k = std::max(2, static_cast<int>(std::ceil(std::fabs(sweep) / step)));
    for (int i = 1; i < k; ++i) {
      const double a = a0 + sweep * i / k;
      pts.push_back({m.cx + r * std::cos(a), m.cy + r * std::sin(a), m.to.z});
    }
  } else {
    const int k = static_cast<int>(std::hypot(m.to.x - m.from.x, m.to.y - m.from.y) / 0.2) + 1;
    for (int i = 1; i < k; ++i) {
      const double t = static_cast<double>(i) / k;
      pts.push_back({m.from.x + (m.to.x - m.from.x) * t, m.from.y + (m.to.y - m.from.y) * t,
                     m.from.z + (m.to.z - m.from.z) * t});
    }
  }
  pts.push_back(m.to);
  return pts;
}

struct OpenSidesRow {
  const char* name;
  bool rightOpen;  // the bottom side is open in every row
  const char* extra;
  // The stepover as a share of the tool diameter: above the tool radius
  // the rings leave material between them, in the corners and beside the
  // island, that leftover rings cut.
  double stepover = 0.5;
  // Depth levels of the job: each cuts the whole level again, and none
  // may find what the level before it left behind.
  int levels = 1;
};

void PrintTo(const OpenSidesRow& row, std::ostream* os) { *os << row.name; }

// The rectangle with its bottom (and right) side open ("clip"), the island.
std::string geometry(const OpenSidesRow& row) {
  std::string s = "oContour( )\n{\nvclip(true)\noL( x[0/100] y[0/0] )\n";
  s += row.rightOpen ? "oL( x[/100] y[/60] )\nvclip(false)\n"
                     : "vclip(false)\noL( x[/100] y[/60] )\n";
  s += "oL( x[/0] y[/60] )\noL( x[/0] y[/0] )\n}\n";
  s += "oContour( )\n{\noA( o[+] x[60/40/50] y[30/30/30] )\noA( o[+] x[/60/50] y[/30/30] )\n}\n";
  return tsupport::pocketKfy(s);
}

ClipperLib::Path rectangle(double x0, double y0, double x1, double y1) {
  return {tsupport::coverageInt(x0, y0), tsupport::coverageInt(x1, y0),
          tsupport::coverageInt(x1, y1), tsupport::coverageInt(x0, y1)};
}

// A circle as a polygon, counter-clockwise (clockwise for a hole).
ClipperLib::Path circle(double x, double y, double r, bool hole = false) {
  constexpr int kCorners = 720;
  ClipperLib::Path p;
  for (int k = 0; k < kCorners; ++k) {
    const double a = (hole ? -2 : 2) * std::numbers::pi * k / kCorners;
    p.push_back(tsupport::coverageInt(x + r * std::cos(a), y + r * std::sin(a)));
  }
  return p;
}

// The level's material: the rectangle less the island.
ClipperLib::Paths material() {
  return {rectangle(0, 0, 100, 60), circle(kIsleX, kIsleY, kIsleR, true)};
}

class StockOutsideInOpenSides : public ::testing::TestWithParam<OpenSidesRow> {
 protected:
  tsupport::ScopedWorkDir dir_;
};

TEST_P(StockOutsideInOpenSides, TheOpenSidesAreCutAndEnteredFromOutside) {
  const OpenSidesRow& row = GetParam();
  const std::string stepover = "infeedFactor := " + std::to_string(row.stepover) + "\n";
  const std::string infeed = "infeedDepth := " + std::to_string(kDepth / row.levels) + "\n";
  ASSERT_TRUE(tsupport::writeFile("job.pcf", std::string(kJob) + stepover + infeed + row.extra));
  ASSERT_TRUE(tsupport::writeFile("geo.kfy", geometry(row)));
  const tsupport::PocketRun r = tsupport::runPocketJob();
  ASSERT_EQ(r.code, 0) << ::testing::PrintToString(r.pof);
  EXPECT_EQ(r.status, 0);

  // Distance from the walls (beyond a wall's end: from that end) and the
  // island; the tool may run past the open sides.
  const auto wallDistance = [&](double x, double y) {
    const double left = y < 0 ? std::hypot(x, y) : x;
    const double top = row.rightOpen && x > 100 ? std::hypot(x - 100, y - 60) : 60 - y;
    double d = std::min(left, top);
    if (!row.rightOpen) d = std::min(d, y < 0 ? std::hypot(x - 100, y) : 100 - x);
    return d;
  };
  const auto room = [&](double x, double y) {
    return std::min(wallDistance(x, y), std::hypot(x - kIsleX, y - kIsleY) - kIsleR);
  };
  const std::vector<Move> moves = pofMoves(r.pof);
  // The cutting moves of each level, by its depth.
  std::vector<ClipperLib::Paths> paths(static_cast<std::size_t>(row.levels));
  const auto levelAt = [&](double z) {
    for (int k = 0; k < row.levels; ++k) {
      if (std::fabs(z + kDepth * (k + 1) / row.levels) < kTol) return k;
    }
    return -1;
  };
  int plunges = 0;
  for (const Move& m : moves) {
    if (std::min(m.from.z, m.to.z) >= -kTol) continue;
    // Every move in the material keeps the allowance from the walls and
    // the island, entries and links included.
    for (const Pos& p : movePoints(m)) {
      EXPECT_GE(room(p.x, p.y), kR + kAllowance - kTol)
          << m.kind << " to " << m.to.x << " " << m.to.y << " at " << p.x << " " << p.y;
    }
    // The tool first goes down outside the material and enters it from an
    // open side.  (A ring that no entry reaches, here the island's, is
    // plunged into later.)
    if (!m.cut && m.from.z >= -kTol && m.to.z < -kTol && ++plunges == 1) {
      const ClipperLib::Paths met = tsupport::coverageClip({circle(m.to.x, m.to.y, kR - kDiscTol)},
                                                           material(), ClipperLib::ctIntersection);
      EXPECT_LT(tsupport::coverageArea(met), kDiscTol) << "plunge at " << m.to.x << " " << m.to.y;
    }
    if (!m.cut || (m.from.x == m.to.x && m.from.y == m.to.y)) continue;
    const int level = levelAt(m.to.z);
    ASSERT_GE(level, 0) << "a cut at z " << m.to.z;
    ClipperLib::Path piece;
    for (const Pos& p : movePoints(m)) piece.push_back(tsupport::coverageInt(p.x, p.y));
    paths[static_cast<std::size_t>(level)].push_back(piece);
  }
  EXPECT_GT(plunges, 0);

  // The material the tool has to clear: the rectangle less the island,
  // where a tool keeping the allowance reaches (the rectangle carried 2 R
  // past its open sides, shrunk by the radius and the allowance, grown back
  // by the radius).
  const ClipperLib::Paths room2 = {rectangle(0, -2 * kR, row.rightOpen ? 100 + 2 * kR : 100, 60),
                                   circle(kIsleX, kIsleY, kIsleR, true)};
  const ClipperLib::Paths reach =
      tsupport::coverageOffset(tsupport::coverageOffset(room2, -(kR + kAllowance)), kR);
  const ClipperLib::Paths required =
      tsupport::coverageClip(reach, material(), ClipperLib::ctIntersection);
  // The strip along the open bottom side, between the walls' reach.
  const double x1 = row.rightOpen ? 100.0 : 100.0 - kAllowance;
  const ClipperLib::Paths strip = {rectangle(kAllowance + kTol, 0, x1 - kTol, 1)};
  for (int k = 0; k < row.levels; ++k) {
    SCOPED_TRACE("level " + std::to_string(k + 1));
    const ClipperLib::Paths& path = paths[static_cast<std::size_t>(k)];
    ASSERT_FALSE(path.empty());
    const tsupport::SweptCoverage c = tsupport::sweptCoverage(required, path, kR, 0.5);
    std::printf(
        "%s, level %d: %.4f%% of %.1f mm2 swept, largest uncut piece %.3f mm2, %d entries\n",
        row.name, k + 1, 100 * c.share(), c.required, c.largest, plunges);
    EXPECT_GE(c.share(), 0.999);
    EXPECT_EQ(c.pieces, 0);
    // The strip along the open side is cut to the side itself.
    EXPECT_LT(tsupport::sweptCoverage(strip, path, kR, 0.5).uncut, 1e-3);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Sides, StockOutsideInOpenSides,
    ::testing::Values(OpenSidesRow{"bottom_open", false, ""},
                      OpenSidesRow{"bottom_and_right_open", true, ""},
                      OpenSidesRow{"inside_out_after_the_entry", false, "openInsideOut := true\n"},
                      OpenSidesRow{"single_cuts_allowed", false, "allowSingleCut := true\n"},
                      OpenSidesRow{"single_cuts_allowed_two_sides_open", true,
                                   "allowSingleCut := true\n"},
                      OpenSidesRow{"wide_stepover", false, "", 0.89},
                      OpenSidesRow{"wide_stepover_two_sides_open", true, "", 0.8},
                      OpenSidesRow{"two_depth_levels", false, "", 0.5, 2},
                      OpenSidesRow{"two_depth_levels_two_sides_open", true, "", 0.5, 2}),
    [](const auto& info) { return std::string(info.param.name); });

// A wavy outline of about 100 lines and arcs (100 x 60, amplitude 0.4,
// wavelength 3), open along its bottom side, with the round island: the
// outline grown past the open side is offset at each depth level, and the
// ring passes of one level leave nothing in the offset state that changes
// it at the next.  Every level is cut whole.
TEST(StockOutsideInWavyOutline, EveryDepthLevelIsCut) {
  tsupport::ScopedWorkDir dir;
  const std::vector<PktElement> outline =
      pocket_offset_test::wavyRectangle(100, 60, 0.4, 3.0, 100, 0.0);
  // The bottom side's elements lie below this.
  constexpr double kBottom = 1.0;
  const auto value = [](double v) {
    char b[40];
    std::snprintf(b, sizeof b, "%.9f", v);
    return std::string(b);
  };
  std::string body = "oContour( )\n{\n";
  bool open = false;
  ClipperLib::Path outlinePath;
  for (std::size_t i = 0; i < outline.size(); ++i) {
    const PktElement& e = outline[i];
    const Vec2d from = pocket_offset_test::startOf(e), to = pocket_offset_test::endOf(e);
    const bool bottom = from.y < kBottom && to.y < kBottom;
    if (bottom != open) body += bottom ? "vclip(true)\n" : "vclip(false)\n";
    open = bottom;
    const std::string x0 = i == 0 ? value(from.x) : "", y0 = i == 0 ? value(from.y) : "";
    if (e.type == kPktArc) {
      body += std::string("oA( o[") + (e.direction > 0 ? "+" : "-") + "] x[" + x0 + "/" +
              value(to.x) + "/" + value(e.p0.x) + "] y[" + y0 + "/" + value(to.y) + "/" +
              value(e.p0.y) + "] )\n";
      const double a0 = std::atan2(from.y - e.p0.y, from.x - e.p0.x);
      const double sweep = pocket_offset_test::sweepOf(e);
      for (int k = 0; k < 16; ++k) {
        const double a = a0 + sweep * k / 16;
        outlinePath.push_back(tsupport::coverageInt(e.p0.x + e.radius * std::cos(a),
                                                    e.p0.y + e.radius * std::sin(a)));
      }
    } else {
      body += "oL( x[" + x0 + "/" + value(to.x) + "] y[" + y0 + "/" + value(to.y) + "] )\n";
      outlinePath.push_back(tsupport::coverageInt(from.x, from.y));
    }
  }
  body +=
      "}\noContour( )\n{\noA( o[+] x[60/40/50] y[30/30/30] )\noA( o[+] x[/60/50] y[/30/30] )\n}\n";
  ASSERT_TRUE(tsupport::writeFile("geo.kfy", tsupport::pocketKfy(body)));
  ASSERT_TRUE(tsupport::writeFile("job.pcf",
                                  std::string(kJob) + "infeedFactor := 0.4\ninfeedDepth := 1\n"));
  const tsupport::PocketRun r = tsupport::runPocketJob();
  ASSERT_EQ(r.code, 0) << ::testing::PrintToString(r.pof);
  EXPECT_EQ(r.status, 0);

  std::vector<ClipperLib::Paths> paths(2);
  for (const Move& m : pofMoves(r.pof)) {
    if (!m.cut || std::min(m.from.z, m.to.z) >= -kTol) continue;
    if (m.from.x == m.to.x && m.from.y == m.to.y) continue;
    const int level = std::fabs(m.to.z + 1.0) < kTol ? 0 : std::fabs(m.to.z + 2.0) < kTol ? 1 : -1;
    ASSERT_GE(level, 0) << "a cut at z " << m.to.z;
    ClipperLib::Path piece;
    for (const Pos& p : movePoints(m)) piece.push_back(tsupport::coverageInt(p.x, p.y));
    paths[static_cast<std::size_t>(level)].push_back(piece);
  }
  // What a tool keeping the allowance reaches of the material: the outline
  // carried 2 R past its open side (the island stays a hole), shrunk by the
  // radius and the allowance, grown back by the radius.
  const ClipperLib::Paths material = {outlinePath, circle(kIsleX, kIsleY, kIsleR, true)};
  const ClipperLib::Paths room =
      tsupport::coverageClip(material, {rectangle(0, -2 * kR, 100, 0)}, ClipperLib::ctUnion);
  const ClipperLib::Paths reach =
      tsupport::coverageOffset(tsupport::coverageOffset(room, -(kR + kAllowance)), kR);
  const ClipperLib::Paths required =
      tsupport::coverageClip(reach, material, ClipperLib::ctIntersection);
  // The second level is cut as the first: the same rings, the same
  // material swept.
  std::vector<tsupport::SweptCoverage> swept;
  for (int k = 0; k < 2; ++k) {
    SCOPED_TRACE("level " + std::to_string(k + 1));
    ASSERT_FALSE(paths[static_cast<std::size_t>(k)].empty());
    swept.push_back(tsupport::sweptCoverage(required, paths[static_cast<std::size_t>(k)], kR, 0.5));
    const tsupport::SweptCoverage& c = swept.back();
    std::printf("wavy outline, level %d: %.4f%% of %.1f mm2 swept, largest uncut piece %.3f mm2\n",
                k + 1, 100 * c.share(), c.required, c.largest);
    // Where a bay of the wall is narrower than the tool, the ring runs
    // round both of its corners: joined at one of them, it passed the bay
    // farther off and left a piece of about 1.2 mm2 in it.
    EXPECT_GE(c.share(), 0.999);
    EXPECT_EQ(c.pieces, 0);
  }
  EXPECT_EQ(paths[0].size(), paths[1].size());
  EXPECT_NEAR(swept[1].uncut, swept[0].uncut, 1e-3);
  EXPECT_EQ(swept[1].pieces, swept[0].pieces);
}

}  // namespace
