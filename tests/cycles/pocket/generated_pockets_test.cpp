// A seeded table of generated pockets, each cut by the pocket cycle through
// the kernel: outlines of lines and arcs (rounded, notched, wavy, with a
// bump or a narrow neck), up to four islands (round, square, one near a
// wall, two near each other), several tools, allowances and stepovers, and
// every strategy and setting of pocketJobKinds.  Each run succeeds, no move
// below the top comes nearer a wall or an island than the tool radius and
// the allowance, and the cutting moves sweep what a tool keeping the
// allowance can reach.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "cycles/pocket/pocket_clearing.h"
#include "cycles/pocket/pocket_paths.h"
#include "support/pocket_job.h"
#include "support/temp_dir.h"

namespace {

using pocket_paths_test::ClearingPocket;
using pocket_paths_test::Move;
using pocket_paths_test::Piece;
using pocket_paths_test::PocketJobKind;
using pocket_paths_test::Shape;

// The share of the reachable area every pocket must be swept to.
constexpr double kLeastShare = 0.999;

// An axis-parallel box that an island must keep out of.
struct Box {
  double x0, y0, x1, y1;
  bool meets(const Box& o, double gap) const {
    return x0 < o.x1 + gap && o.x0 < x1 + gap && y0 < o.y1 + gap && o.y0 < y1 + gap;
  }
};

// The seeded draws: the generator's own output, which the standard fixes,
// mapped onto ranges here so that a seed gives the same pocket everywhere.
class Draw {
 public:
  explicit Draw(std::uint32_t seed) : g_(seed) {}
  double real(double lo, double hi) { return lo + (hi - lo) * (g_() / 4294967296.0); }
  // Rounded to a thousandth so that the geometry file holds it exactly.
  double length(double lo, double hi) { return std::round(real(lo, hi) * 1000.0) / 1000.0; }
  int pick(int n) { return static_cast<int>(g_() % static_cast<std::uint32_t>(n)); }

 private:
  std::mt19937 g_;
};

struct GeneratedPocket {
  std::string name;
  std::uint32_t seed = 0;
  PocketJobKind kind{};
  double R = 3.0, allowance = 0.5, stepover = 0.5;  // stepover: share of the diameter
  // The largest piece the row may leave uncut (mm2), where a closed piece
  // too small for the share shows a fault.
  double largestUncut = 1e300;
  // The tool first goes down beside the material, which it enters from an
  // open side.
  bool entersFromOutside = false;
  ClearingPocket pocket;
};

void PrintTo(const GeneratedPocket& p, std::ostream* os) { *os << p.name; }

const char* const kOutlineKinds[] = {"rounded", "notched", "wavy", "bump", "neck"};

// The outline, counter-clockwise from the origin: the bottom and the right
// side straight (open in the open-pocket kinds), the top and the left side
// with the outline kind's features; the boxes the features take.
Shape outline(int kind, double w, double h, const GeneratedPocket& p, Draw& d,
              std::vector<Box>* taken) {
  const bool open = p.kind.openCorner;
  Shape s;
  const double keep = p.R + p.allowance;
  if (kind == 0) {
    // Rounded corners, some tighter than the tool.
    const double c = d.length(1.0, 8.0);
    s.x0 = c, s.y0 = 0.0;
    s.line(w - c, 0.0, open);
    s.arc(w, c, w - c, c, 1, open);
    s.line(w, h - c, open);
    s.arc(w - c, h, w - c, h - c, 1);
    s.line(c, h);
    s.arc(0.0, h - c, c, h - c, 1);
    s.line(0.0, c);
    s.arc(c, 0.0, c, c, 1);
    for (const Box b :
         {Box{0, 0, c, c}, Box{w - c, 0, w, c}, Box{0, h - c, c, h}, Box{w - c, h - c, w, h}}) {
      taken->push_back(b);
    }
    return s;
  }
  s.line(w, 0.0, open);
  s.line(w, h, open);
  if (kind == 1) {
    // A V notch from the top and a square notch from the left side.
    const double xv = d.length(0.3 * w, 0.7 * w), half = d.length(3.0, 10.0);
    const double dv = d.length(4.0, 12.0);
    s.line(xv + half, h);
    s.line(xv, h - dv);
    s.line(xv - half, h);
    s.line(0.0, h);
    const double y1 = d.length(5.0, 0.4 * h), y2 = y1 + d.length(4.0, 12.0);
    const double dx = d.length(3.0, 9.0);
    s.line(0.0, y2);
    s.line(dx, y2);
    s.line(dx, y1);
    s.line(0.0, y1);
    taken->push_back({xv - half, h - dv, xv + half, h});
    taken->push_back({0.0, y1, dx, y2});
  } else if (kind == 2) {
    // A wave of half circles along the top, alternately out of and into
    // the pocket, their radius below or above the tool's.
    const double r = d.length(1.2, 5.0);
    const int n = 2 + 2 * d.pick(4);
    const double xs = d.length(2.0, std::max(2.5, w - 2.0 - 2.0 * r * n));
    double x = xs + 2.0 * r * n;
    s.line(x, h);
    for (int i = 0; i < n; ++i) {
      s.arc(x - 2.0 * r, h, x - r, h, i % 2 == 0 ? 1 : -1);
      x -= 2.0 * r;
    }
    s.line(0.0, h);
    s.line(0.0, 0.0);
    taken->push_back({xs, h - r, xs + 2.0 * r * n, h});
    return s;
  } else if (kind == 3) {
    // A half-round bump into the pocket from the top.
    const double r = d.length(3.0, 0.35 * h), xb = d.length(r + 2.0, w - r - 2.0);
    s.line(xb + r, h);
    s.arc(xb - r, h, xb, h, -1);
    s.line(0.0, h);
    taken->push_back({xb - r, h - r, xb + r, h});
  } else {
    // A deep notch from the top that leaves a neck a little wider than
    // the tool with its allowances above the bottom.
    const double neck = std::round((2.0 * keep + d.real(0.2, 1.5)) * 1000.0) / 1000.0;
    const double n1 = d.length(0.3 * w, 0.5 * w), n2 = n1 + d.length(4.0, 0.2 * w);
    s.line(n2, h);
    s.line(n2, neck);
    s.line(n1, neck);
    s.line(n1, h);
    s.line(0.0, h);
    taken->push_back({n1, neck, n2, h});
  }
  s.line(0.0, 0.0);
  return s;
}

Shape roundIsland(double cx, double cy, double r) {
  Shape s;
  s.x0 = cx + r, s.y0 = cy;
  s.arc(cx - r, cy, cx, cy, 1);
  s.arc(cx + r, cy, cx, cy, 1);
  return s;
}

Shape squareIsland(const Box& b) {
  Shape s;
  s.x0 = b.x0, s.y0 = b.y0;
  s.line(b.x1, b.y0);
  s.line(b.x1, b.y1);
  s.line(b.x0, b.y1);
  s.line(b.x0, b.y0);
  return s;
}

// The shape run the other way round.
Shape reversed(const Shape& s) {
  Shape r;
  const std::vector<Piece> pieces = s.pieces();
  r.x0 = s.elements.empty() ? s.x0 : s.elements.back().x;
  r.y0 = s.elements.empty() ? s.y0 : s.elements.back().y;
  for (std::size_t k = pieces.size(); k-- > 0;) {
    const Piece& c = pieces[k];
    if (c.m.kind == 'A') {
      r.arc(c.x0, c.y0, c.m.cx, c.m.cy, -c.m.direction, s.open[k]);
    } else {
      r.line(c.x0, c.y0, s.open[k]);
    }
  }
  return r;
}

// The pocket of seed 4800 + index cut as the job kind says; the kind
// changes only which sides are open, whether the outline is stock and
// which way round the islands run.
GeneratedPocket generatedPocket(int index, const PocketJobKind& kind, const char* prefix) {
  GeneratedPocket p;
  p.seed = 4800u + static_cast<std::uint32_t>(index);
  Draw d(p.seed);
  p.kind = kind;
  const double radii[] = {1.5, 2.0, 3.0, 4.0};
  const double allowances[] = {0.0, 0.3, 0.5};
  p.R = radii[d.pick(4)];
  p.allowance = allowances[d.pick(3)];
  p.stepover = std::round(d.real(0.3, 0.9) * 100.0) / 100.0;
  const int outlineKind = d.pick(5);
  const double w = d.length(55.0, 90.0), h = d.length(35.0, 55.0);
  std::vector<Box> taken;
  p.pocket.outline = outline(outlineKind, w, h, p, d, &taken);
  p.pocket.stockOutline = p.kind.stockOutline;
  // Islands: up to four, round or square, one of them maybe near the
  // bottom wall and one maybe near another island, at a gap the tool
  // passes through with its allowances or one it does not.
  const int islands = d.pick(5);
  const double keep = p.R + p.allowance;
  std::vector<Box> placed;
  for (int k = 0, tries = 0; k < islands && tries < 200; ++tries) {
    const bool round = d.pick(2) == 0;
    const double size = round ? 2.0 * d.length(2.0, 7.0) : d.length(4.0, 14.0);
    const int near = k == 0 ? d.pick(3) : (k == 1 ? d.pick(2) * 2 : 0);  // 1 wall, 2 island
    const double gap = d.pick(2) == 0 ? std::round((2.0 * keep + d.real(0.1, 1.0)) * 1000) / 1000
                                      : std::round(d.real(0.5, 1.8) * p.R * 1000) / 1000;
    Box b{};
    if (near == 1) {
      const double x = d.length(5.0, w - size - 5.0);
      b = {x, gap, x + size, gap + size};
    } else if (near == 2 && !placed.empty()) {
      const Box& o = placed.back();
      b = {o.x1 + gap, o.y0, o.x1 + gap + size, o.y0 + size};
    } else {
      const double x = d.length(2.0, w - size - 2.0), y = d.length(2.0, h - size - 2.0);
      b = {x, y, x + size, y + size};
    }
    const Box frame{1.0, 1.0, w - 1.0, h - 1.0};
    bool fits =
        b.x0 >= frame.x0 && b.y0 >= std::min(frame.y0, gap) && b.x1 <= frame.x1 && b.y1 <= frame.y1;
    for (const Box& t : taken) fits = fits && !t.meets(b, 1.0);
    for (const Box& t : placed) fits = fits && !t.meets(b, near == 2 ? gap - 1e-9 : 1.0);
    if (!fits) continue;
    placed.push_back(b);
    const Shape island =
        round ? roundIsland((b.x0 + b.x1) / 2, (b.y0 + b.y1) / 2, size / 2) : squareIsland(b);
    p.pocket.islands.push_back(p.kind.islandsClockwise ? reversed(island) : island);
    ++k;
  }
  char name[160];
  std::snprintf(name, sizeof name, "%s%02d_%s_%zu_islands_r%g_%s", prefix, index,
                kOutlineKinds[outlineKind], p.pocket.islands.size(), p.R, p.kind.name);
  p.name = name;
  for (char& c : p.name) c = c == '.' ? '_' : c;
  return p;
}

std::vector<GeneratedPocket> generatedPockets() {
  std::vector<GeneratedPocket> out;
  const int n = 4 * static_cast<int>(pocket_paths_test::pocketJobKinds().size());
  const std::vector<PocketJobKind>& kinds = pocket_paths_test::pocketJobKinds();
  for (int i = 0; i < n; ++i) {
    out.push_back(generatedPocket(i, kinds[static_cast<std::size_t>(i) % kinds.size()], "p"));
  }
  return out;
}

// Rounded ring corners where the rings go round the part contours of a
// stock level (with the stock flag, and from the outside in) or round the
// leftovers (a fillet radius whose tenth rounds the leftover rings): the
// generated pockets of the seeds whose island rings lost their corners
// (up to 10 mm2 of corner material stayed), of seed 18, where a fillet
// between a line of 8 um and an island's ring ended off its circle and the
// tool came 1.5 mm nearer the island than its radius, and of seed 54, where
// the ring round a round and a square part gave back both of its merge
// corners and the tool went straight from the one to the other, 0.06 mm
// into the round part's allowance.
std::vector<GeneratedPocket> roundedPockets() {
  struct Row {
    PocketJobKind kind;
    std::vector<int> seeds;  // row numbers of the generated table
  };
  const Row rows[] = {
      {{"stock_rounded", 0.5, "stock := true\nfilletRadius := 0.7\nfilletCorners := true\n", true},
       {2, 12, 14, 21, 23, 40, 51}},
      {{"stock_outside_in_rounded", 0.5,
        "strategy := stockOutin\nstock := true\nfilletRadius := 0.7\nfilletCorners := true\n",
        true},
       {2, 14, 23}},
      {{"stock_wide_fillet", 0.5, "stock := true\nfilletRadius := 2.5\nfilletCorners := true\n",
        true},
       {14, 18, 23, 43, 54, 56}},
      {{"wide_fillet", 0.5, "filletRadius := 2.5\nfilletCorners := true\n"},
       {2, 12, 14, 18, 21, 23, 40, 51, 54}},
  };
  std::vector<GeneratedPocket> out;
  for (const Row& row : rows) {
    for (const int i : row.seeds) out.push_back(generatedPocket(i, row.kind, "f"));
  }
  return out;
}

// Stock outlines cut without rounding: outlines with a narrow inlet whose
// rings round the parts reach past it (the rings stopped there, and up to
// four fifths of the stock stayed), wide stepovers where the rings round
// separate parts merge (what the merged ring left was taken against one
// ring before it at a time, and up to 25 mm2 stayed) or leave material
// across the stock outline, and the "multi" stock, whose parts run against
// the outline (one running with it is a pocket of its own).
std::vector<GeneratedPocket> stockPockets() {
  struct Row {
    PocketJobKind kind;
    std::vector<int> seeds;  // row numbers of the generated table
  };
  const Row rows[] = {
      {{"stock", 0.5, "stock := true\n", true}, {8, 15, 36, 37, 47}},
      {{"stock_multi", 0.5, "stock := multi\n", true, false, true}, {2, 8, 14, 23, 36}},
  };
  std::vector<GeneratedPocket> out;
  for (const Row& row : rows) {
    for (const int i : row.seeds) out.push_back(generatedPocket(i, row.kind, "f"));
  }
  return out;
}

// Pockets found by hand: a rectangle with two square and two round islands
// cut from the outside in at stepovers above the tool radius, where the
// island rings' swept regions were lost and the material between an island
// ring and the rings beside it stayed (0.9 mm2 up to 144 mm2).
std::vector<GeneratedPocket> foundPockets() {
  struct Row {
    const char* name;
    double R;
    Box squares[2];
    double circles[2][3];  // centre and radius
  };
  const Row rows[] = {
      {"direct_r3",
       3.0,
       {{40.749, 42.018, 46.668, 47.937}, {7.27, 35.224, 21.491, 49.445}},
       {{18.307, 21.249, 9.819}, {58.623, 28.352, 8.995}}},
      {"direct_r4",
       4.0,
       {{9.967, 18.371, 14.58, 22.984}, {5.879, 44.368, 16.358, 54.847}},
       {{41.899, 16.397, 8.211}, {33.225, 37.111, 5.49}}},
  };
  std::vector<GeneratedPocket> out;
  for (const Row& row : rows) {
    for (const double stepover : {0.83, 0.87}) {
      GeneratedPocket p;
      p.name = std::string(row.name) + (stepover < 0.85 ? "_0_83" : "_0_87");
      p.kind = pocket_paths_test::pocketJobKinds()[2];
      p.R = row.R, p.allowance = 0.5, p.stepover = stepover;
      p.largestUncut = 0.5;
      Shape& s = p.pocket.outline;
      s.line(100.0, 0.0);
      s.line(100.0, 60.0);
      s.line(0.0, 60.0);
      s.line(0.0, 0.0);
      for (const Box& b : row.squares) p.pocket.islands.push_back(squareIsland(b));
      for (const auto& c : row.circles) p.pocket.islands.push_back(roundIsland(c[0], c[1], c[2]));
      out.push_back(p);
    }
  }
  return out;
}

// Long narrow corridors, 100 long, open at their left end (and at both
// ends), cut from the outside in with single cuts allowed: the few rings a
// corridor holds leave strips between them that one line along the middle
// cuts, entered from the open end.  The 16 wide corridor of tool radius 3
// kept a strip along its middle uncut (99.25 % swept) where the last of
// three rings had no ring inside it.
std::vector<GeneratedPocket> corridorPockets() {
  struct Row {
    const char* strategy;
    const char* settings;
    double width, R, stepover, allowance;
    bool bothEndsOpen;
  };
  // Stock outside-in with single cuts allowed.
  const char* const kSingleCuts = "strategy := stockOutin\nallowSingleCut := true\n";
  const Row rows[] = {
      {"stock_outside_in", kSingleCuts, 16.0, 3.0, 0.4, 0.0, false},
      {"stock_outside_in", kSingleCuts, 16.0, 3.0, 0.5, 0.5, false},
      {"stock_outside_in", kSingleCuts, 16.0, 3.0, 0.4, 0.0, true},
      {"stock_outside_in", kSingleCuts, 12.0, 2.0, 0.4, 0.3, false},
      {"stock_outside_in", kSingleCuts, 10.0, 1.5, 0.6, 0.0, false},
      {"stock_outside_in", kSingleCuts, 22.0, 4.0, 0.3, 0.5, true},
      {"stock_outside_in", kSingleCuts, 9.0, 3.0, 0.5, 0.0, false},
      {"stock_outside_in_whole_line",
       "strategy := stockOutin\nallowSingleCut := true\noptimizeSingleCut := false\n", 16.0, 3.0,
       0.4, 0.0, false},
      {"open_pocket", "strategy := openPocket\nallowSingleCut := true\noverlap := 1\n", 16.0, 3.0,
       0.4, 0.0, false},
      {"open_pocket", "strategy := openPocket\nallowSingleCut := true\noverlap := 1\n", 12.0, 2.0,
       0.4, 0.3, true},
      {"open_pocket", "strategy := openPocket\nallowSingleCut := true\noverlap := 1\n", 10.0, 1.5,
       0.6, 0.0, false},
      {"open_pocket", "strategy := openPocket\nallowSingleCut := true\noverlap := 1\n", 9.0, 3.0,
       0.5, 0.0, false},
  };
  std::vector<GeneratedPocket> out;
  for (const Row& row : rows) {
    GeneratedPocket p;
    char name[160];
    std::snprintf(name, sizeof name, "corridor_w%g_r%g_s%g_a%g_%s_%s", row.width, row.R,
                  row.stepover, row.allowance, row.bothEndsOpen ? "ends_open" : "end_open",
                  row.strategy);
    p.name = name;
    for (char& c : p.name) c = c == '.' ? '_' : c;
    p.kind = {row.strategy, row.stepover, row.settings};
    p.R = row.R, p.allowance = row.allowance, p.stepover = row.stepover;
    p.largestUncut = 0.5;
    p.entersFromOutside = true;
    Shape& s = p.pocket.outline;
    s.line(100.0, 0.0);
    s.line(100.0, row.width, row.bothEndsOpen);
    s.line(0.0, row.width);
    s.line(0.0, 0.0, true);
    out.push_back(p);
  }
  return out;
}

// An island nearer the open bottom of a 70 x 40 pocket (bottom and right
// side open) than the tool with its allowance: the first ring ran only a
// little past the open side, met the island's band there and turned in
// round it, and the material between the island and the open side stayed
// (up to 55 mm2); run farther out, it left the island's band wholly inside
// and the band, near the grown outline, was dropped as unusable: the rings
// ran through the island.
std::vector<GeneratedPocket> islandsBesideOpenSides() {
  struct Row {
    const char* name;
    PocketJobKind kind;
    double R, allowance, stepover;
    Box island;
  };
  const PocketJobKind stockOutin{"stock_outside_in_open", 0.5, "strategy := stockOutin\n", false,
                                 true};
  const PocketJobKind openPocket{"open_pocket", 0.5, "strategy := openPocket\noverlap := 1\n",
                                 false, true};
  const Row rows[] = {
      {"gap_below_radius", stockOutin, 4.0, 0.0, 0.5, {10.0, 3.95, 24.0, 17.7}},
      {"gap_below_radius", openPocket, 4.0, 0.0, 0.5, {10.0, 3.95, 24.0, 17.7}},
      {"band_past_open_side", stockOutin, 2.0, 0.5, 0.67, {40.0, 1.04, 45.0, 6.12}},
      {"band_past_open_side", openPocket, 2.0, 0.5, 0.67, {40.0, 1.04, 45.0, 6.12}},
  };
  std::vector<GeneratedPocket> out;
  for (const Row& row : rows) {
    GeneratedPocket p;
    p.name = std::string(row.name) + "_" + row.kind.name;
    p.kind = row.kind;
    p.R = row.R, p.allowance = row.allowance, p.stepover = row.stepover;
    p.largestUncut = 0.5;
    Shape& s = p.pocket.outline;
    s.line(70.0, 0.0, true);
    s.line(70.0, 40.0, true);
    s.line(0.0, 40.0);
    s.line(0.0, 0.0);
    p.pocket.islands.push_back(squareIsland(row.island));
    out.push_back(p);
  }
  return out;
}

// Stock outside-in and the open pocket over the generated outlines with
// their bottom and right side open (the tool enters and leaves past them),
// and stock outside-in over the closed outlines, which it cuts as contour
// parallel rings run the other way round.  Row 18 has a square island
// whose ring starts below the open bottom: the ring was dropped as lying
// outside the pocket, and the open pocket's rings ran through the island.
// At stepovers above the tool radius the rings leave material between
// them beside the islands, which leftover rings cut: taken as rings with
// open edges, they were only entered from and never cut (up to 25 mm2
// stayed, 98.7 % swept).
std::vector<GeneratedPocket> openPockets() {
  const PocketJobKind kinds[] = {
      {"stock_outside_in_open", 0.5, "strategy := stockOutin\n", false, true},
      {"open_pocket", 0.5, "strategy := openPocket\noverlap := 1\n", false, true},
      {"stock_outside_in", 0.5, "strategy := stockOutin\n"},
  };
  std::vector<GeneratedPocket> out;
  for (const PocketJobKind& kind : kinds) {
    for (int i = 0; i < 60; ++i) out.push_back(generatedPocket(i, kind, "o"));
  }
  return out;
}

// Open pockets whose first approach came round the end of a wall: from
// beyond the open side it crossed no wall, yet passed 2.2 mm (row 0, the
// open pocket) and 0.28 mm (row 54, stock outside-in) inside the wall's
// band.
std::vector<GeneratedPocket> approachPockets() {
  struct Row {
    PocketJobKind kind;
    int seed;  // row number of the generated table
  };
  const Row rows[] = {
      {{"open_pocket", 0.5, "strategy := openPocket\noverlap := 1\n", false, true}, 0},
      {{"stock_outside_in_open", 0.5, "strategy := stockOutin\n", false, true}, 54},
  };
  std::vector<GeneratedPocket> out;
  for (const Row& row : rows) out.push_back(generatedPocket(row.seed, row.kind, "a"));
  return out;
}

// A rectangle w x h whose sides carry a wave of amplitude 0.4 and
// wavelength 3, sampled by lines and arcs through three points of it, each
// about `length` long: where an element spans about a wave, its arcs are
// bays and crests narrower than the tool that meet the lines beside them at
// corners.  The bottom side is open, and the right side too with
// rightOpen.
Shape sampledWave(double w, double h, double length, bool rightOpen) {
  struct Side {
    double x0, y0, dx, dy, length;
    bool open;
  };
  const Side sides[4] = {{0, 0, 1, 0, w, true},
                         {w, 0, 0, 1, h, rightOpen},
                         {w, h, -1, 0, w, false},
                         {0, h, 0, -1, h, false}};
  constexpr double kAmplitude = 0.4, kWavelength = 3.0;
  Shape s;
  for (const Side& e : sides) {
    const double waves = std::max(1.0, std::round(e.length / kWavelength));
    // The wave runs across the side, along its left normal.
    const auto at = [&](double u, double* x, double* y) {
      const double a = kAmplitude * std::sin(2.0 * M_PI * u * waves / e.length);
      *x = e.x0 + u * e.dx - a * e.dy, *y = e.y0 + u * e.dy + a * e.dx;
    };
    const int k = 2 * std::max(1, static_cast<int>(std::lround(e.length / length / 2.0)));
    for (int i = 0; i < k; ++i) {
      double ax = 0.0, ay = 0.0, mx = 0.0, my = 0.0, bx = 0.0, by = 0.0;
      at(e.length * i / k, &ax, &ay);
      at(e.length * (i + 0.5) / k, &mx, &my);
      at(e.length * (i + 1) / k, &bx, &by);
      if (i % 2 == 0) {
        s.line(bx, by, e.open);
        continue;
      }
      // The circle through the three points; the arc turns as they do.
      const double d = 2.0 * (ax * (my - by) + mx * (by - ay) + bx * (ay - my));
      const double a2 = ax * ax + ay * ay, m2 = mx * mx + my * my, b2 = bx * bx + by * by;
      const double cx = (a2 * (my - by) + m2 * (by - ay) + b2 * (ay - my)) / d;
      const double cy = (a2 * (bx - mx) + m2 * (ax - bx) + b2 * (mx - ax)) / d;
      const double turn = (mx - ax) * (by - my) - (my - ay) * (bx - mx);
      s.arc(bx, by, cx, cy, turn > 0.0 ? 1 : -1, e.open);
    }
  }
  return s;
}

// Stock outside-in and the open pocket over wavy outlines open on one side
// (the bottom) or two (the bottom and the right), a round island near the
// open bottom: the rings along the walls ran past the bays of the wave
// narrower than the tool as if the bays' two corners were one, and left a
// piece of about 1.2 mm2 in each (99.7 % swept).
std::vector<GeneratedPocket> wavyOpenPockets() {
  struct Row {
    const char* name;
    bool rightOpen;
    double length;  // of the outline's elements
    double R, allowance, stepover;
    double islandGap;  // between the island and the open bottom
  };
  const Row rows[] = {
      {"bottom_open", false, 3.2, 3.0, 0.5, 0.4, 6.0},
      {"bottom_open_island_in_band", false, 3.2, 3.0, 0.5, 0.4, 2.5},
      {"two_sides_open", true, 3.2, 3.0, 0.5, 0.4, 6.0},
      {"two_sides_open_island_in_band", true, 3.2, 2.0, 0.3, 0.6, 1.5},
      {"bottom_open_short_elements", false, 1.6, 3.0, 0.5, 0.5, 3.0},
      {"two_sides_open_wide_stepover", true, 3.2, 3.0, 0.5, 0.8, 4.0},
  };
  const PocketJobKind kinds[] = {
      {"stock_outside_in", 0.5, "strategy := stockOutin\n", false, true},
      {"open_pocket", 0.5, "strategy := openPocket\noverlap := 1\n", false, true},
  };
  std::vector<GeneratedPocket> out;
  for (const Row& row : rows) {
    for (const PocketJobKind& kind : kinds) {
      GeneratedPocket p;
      char name[160];
      std::snprintf(name, sizeof name, "wavy_%s_%s", row.name, kind.name);
      p.name = name;
      p.kind = kind;
      p.R = row.R, p.allowance = row.allowance, p.stepover = row.stepover;
      p.largestUncut = 0.5;
      p.pocket.outline = sampledWave(80.0, 50.0, row.length, row.rightOpen);
      constexpr double kIslandRadius = 6.0;
      p.pocket.islands.push_back(roundIsland(32.0, row.islandGap + kIslandRadius, kIslandRadius));
      out.push_back(p);
    }
  }
  return out;
}

std::string jobFile(const GeneratedPocket& p) {
  char numbers[160];
  std::snprintf(numbers, sizeof numbers,
                "toolDiameter := %g\ninfeedFactor := %g\nplaneAllowance := %g\n", 2.0 * p.R,
                p.stepover, p.allowance);
  return std::string(
             "pofFilename := out.pof\ngeoSource := geo.kfy\nsurface := 0\ndepth := 2\n"
             "clearancePlane := 20\nclearanceDistance := 2\n") +
         numbers + p.kind.settings;
}

std::string geometryFile(const GeneratedPocket& p) {
  std::string body = shapeKfy(p.pocket.outline, p.pocket.stockOutline ? "vstock(true)\n" : "");
  for (const Shape& s : p.pocket.islands) body += shapeKfy(s);
  return tsupport::pocketKfy(body);
}

// The wall and island elements of the pocket: a stock outline and the open
// sides of an outline are no walls.
std::vector<Piece> wallPieces(const ClearingPocket& p) {
  std::vector<Piece> walls;
  const std::vector<Piece> outline = p.outline.pieces();
  for (std::size_t i = 0; i < outline.size(); ++i) {
    if (!p.outline.open[i] && !p.stockOutline) walls.push_back(outline[i]);
  }
  for (const Shape& s : p.islands) {
    for (const Piece& c : s.pieces()) walls.push_back(c);
  }
  return walls;
}

// A box about the piece (about an arc's whole circle).
Box pieceBox(const Piece& c) {
  if (c.m.kind == 'A') {
    const double r = std::hypot(c.x0 - c.m.cx, c.y0 - c.m.cy);
    return {c.m.cx - r, c.m.cy - r, c.m.cx + r, c.m.cy + r};
  }
  return {std::min(c.x0, c.m.x), std::min(c.y0, c.m.y), std::max(c.x0, c.m.x),
          std::max(c.y0, c.m.y)};
}

// How near the moves come to a wall or an island, measured along every
// move, and the move that comes nearest.
struct WallGap {
  double nearest = 1e300;
  Piece move{};
};

WallGap nearestWall(const ClearingPocket& p, const std::vector<Piece>& moves) {
  const std::vector<Piece> walls = wallPieces(p);
  std::vector<Box> wallBoxes;
  for (const Piece& w : walls) wallBoxes.push_back(pieceBox(w));
  WallGap gap;
  for (const Piece& m : moves) {
    const Box b = pieceBox(m);
    for (std::size_t i = 0; i < walls.size(); ++i) {
      // The boxes' gap is never more than the pieces' distance.
      const Box& w = wallBoxes[i];
      const double bx = std::max({0.0, w.x0 - b.x1, b.x0 - w.x1});
      const double by = std::max({0.0, w.y0 - b.y1, b.y0 - w.y1});
      if (std::hypot(bx, by) >= gap.nearest) continue;
      const double d = pocket_paths_test::distanceBetweenPieces(m, walls[i]);
      if (d < gap.nearest) gap.nearest = d, gap.move = m;
    }
  }
  return gap;
}

// The wall check's distance between two moves against dense points along
// one of them: never more than the points give, never less than them by
// more than their spacing, for lines and arcs (whole circles too) that
// cross, pass near each other's middles or lie apart.
TEST(WallDistance, MatchesDensePointsAlongTheMoves) {
  Draw d(77);
  const auto piece = [&d](bool arc) {
    Piece c{d.real(0.0, 10.0), d.real(0.0, 10.0), Move{}};
    if (!arc) {
      c.m.kind = 'L';
      c.m.x = d.real(0.0, 10.0), c.m.y = d.real(0.0, 10.0);
      return c;
    }
    c.m.kind = 'A';
    c.m.direction = d.pick(2) == 0 ? 1 : -1;
    c.m.cx = d.real(2.0, 8.0), c.m.cy = d.real(2.0, 8.0);
    const double r = std::hypot(c.x0 - c.m.cx, c.y0 - c.m.cy);
    const double a =
        d.pick(8) == 0 ? std::atan2(c.y0 - c.m.cy, c.x0 - c.m.cx) : d.real(-M_PI, M_PI);
    c.m.x = c.m.cx + r * std::cos(a), c.m.y = c.m.cy + r * std::sin(a);
    if (d.pick(8) == 0) c.m.x = c.x0, c.m.y = c.y0;  // a whole circle
    return c;
  };
  constexpr double kStep = 1e-3;
  for (int k = 0; k < 400; ++k) {
    const Piece a = piece(k % 2 == 1);
    const Piece b = piece(k % 4 >= 2);
    const double exact = pocket_paths_test::distanceBetweenPieces(a, b);
    EXPECT_NEAR(exact, pocket_paths_test::distanceBetweenPieces(b, a), 1e-9) << "pair " << k;
    double sampled = 1e300;
    const pocket_paths_test::ArcSpan span(a);
    const double length =
        a.m.kind == 'A' ? std::fabs(span.sweep) * span.r : std::hypot(a.m.x - a.x0, a.m.y - a.y0);
    const int n = static_cast<int>(std::ceil(length / kStep)) + 1;
    for (int i = 0; i <= n; ++i) {
      const double t = static_cast<double>(i) / n;
      const double x = a.m.kind == 'A' ? span.cx + span.r * std::cos(span.a0 + t * span.sweep)
                                       : a.x0 + t * (a.m.x - a.x0);
      const double y = a.m.kind == 'A' ? span.cy + span.r * std::sin(span.a0 + t * span.sweep)
                                       : a.y0 + t * (a.m.y - a.y0);
      sampled = std::min(sampled, pocket_paths_test::distanceToPiece(x, y, b));
    }
    EXPECT_LE(exact, sampled + 1e-9) << "pair " << k;
    EXPECT_GE(exact, sampled - kStep) << "pair " << k;
  }
}

class GeneratedPockets : public ::testing::TestWithParam<GeneratedPocket> {
 protected:
  tsupport::ScopedWorkDir dir_;
};

TEST_P(GeneratedPockets, AreSweptWithinTheAllowance) {
  const GeneratedPocket& p = GetParam();
  SCOPED_TRACE(p.name + " (seed " + std::to_string(p.seed) + ")");
  ASSERT_TRUE(tsupport::writeFile("job.pcf", jobFile(p)));
  ASSERT_TRUE(tsupport::writeFile("geo.kfy", geometryFile(p)));
  const tsupport::PocketRun r = tsupport::runPocketJob();
  ASSERT_EQ(r.code, 0) << jobFile(p) << geometryFile(p);
  EXPECT_EQ(r.status, 0);
  constexpr double kTol = 1e-3;
  const std::vector<Move> moves = pocket_paths_test::movesOf(r.pof);
  // Every move below the top (a cut, a link, an approach, a helix) keeps
  // the tool the allowance off the walls and the islands.
  std::vector<Piece> below;
  for (std::size_t i = 1; i < moves.size(); ++i) {
    const Move& at = moves[i - 1];
    const Move& m = moves[i];
    if (std::min(at.z, m.z) < -kTol && m.xy) below.push_back({at.x, at.y, m});
  }
  const WallGap gap = nearestWall(p.pocket, below);
  EXPECT_GE(gap.nearest, p.R + p.allowance - kTol)
      << "the tool comes " << p.R + p.allowance - gap.nearest
      << " nearer a wall or an island than the allowance on the move from " << gap.move.x0 << " "
      << gap.move.y0 << " to " << gap.move.m.x << " " << gap.move.m.y;
  if (p.entersFromOutside) {
    const auto plunge = std::find_if(moves.begin() + 1, moves.end(), [&](const Move& m) {
      return !m.xy && m.z < -kTol && (&m - 1)->z >= -kTol;
    });
    ASSERT_NE(plunge, moves.end());
    // The tool, less a hundredth, meets less than a hundredth of a mm2.
    ClipperLib::Path disc;
    for (int k = 0; k < 360; ++k) {
      const double a = 2.0 * M_PI * k / 360.0;
      disc.push_back(pocket_paths_test::clearingPoint(plunge->x + (p.R - 0.01) * std::cos(a),
                                                      plunge->y + (p.R - 0.01) * std::sin(a)));
    }
    const double met = pocket_paths_test::pathsArea(tsupport::coverageClip(
        {disc}, pocket_paths_test::materialRegion(p.pocket), ClipperLib::ctIntersection));
    EXPECT_LT(met, 0.01) << "the tool goes down into the material at " << plunge->x << " "
                         << plunge->y;
  }
  const std::vector<Piece> cuts = pocket_paths_test::cuttingPieces(moves);
  ASSERT_FALSE(cuts.empty());
  const pocket_paths_test::Clearing c =
      pocket_paths_test::clearing(p.pocket, cuts, p.R, p.allowance);
  EXPECT_GE(c.share, kLeastShare) << "largest uncut piece " << c.largestUncut << " mm2 at "
                                  << c.uncutX << " " << c.uncutY;
  EXPECT_LT(c.largestUncut, p.largestUncut) << "uncut piece at " << c.uncutX << " " << c.uncutY;
  std::printf(
      "%s (stepover %g D, allowance %g): %.5f of %.1f mm2 swept, largest uncut piece %.3f "
      "mm2 at %.3f %.3f, nearest wall %.4f (keep %.4f)\n",
      p.name.c_str(), p.stepover, p.allowance, c.share, c.reachable, c.largestUncut, c.uncutX,
      c.uncutY, gap.nearest, p.R + p.allowance);
}

INSTANTIATE_TEST_SUITE_P(Table, GeneratedPockets, ::testing::ValuesIn(generatedPockets()),
                         [](const auto& info) { return info.param.name; });
INSTANTIATE_TEST_SUITE_P(Rounded, GeneratedPockets, ::testing::ValuesIn(roundedPockets()),
                         [](const auto& info) { return info.param.name; });
INSTANTIATE_TEST_SUITE_P(Stock, GeneratedPockets, ::testing::ValuesIn(stockPockets()),
                         [](const auto& info) { return info.param.name; });
INSTANTIATE_TEST_SUITE_P(Found, GeneratedPockets, ::testing::ValuesIn(foundPockets()),
                         [](const auto& info) { return info.param.name; });
INSTANTIATE_TEST_SUITE_P(Open, GeneratedPockets, ::testing::ValuesIn(openPockets()),
                         [](const auto& info) { return info.param.name; });
INSTANTIATE_TEST_SUITE_P(IslandsBesideOpenSides, GeneratedPockets,
                         ::testing::ValuesIn(islandsBesideOpenSides()),
                         [](const auto& info) { return info.param.name; });
INSTANTIATE_TEST_SUITE_P(Approaches, GeneratedPockets, ::testing::ValuesIn(approachPockets()),
                         [](const auto& info) { return info.param.name; });
INSTANTIATE_TEST_SUITE_P(Corridors, GeneratedPockets, ::testing::ValuesIn(corridorPockets()),
                         [](const auto& info) { return info.param.name; });
INSTANTIATE_TEST_SUITE_P(WavyOpenSides, GeneratedPockets, ::testing::ValuesIn(wavyOpenPockets()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
