// Pocket shapes of lines and arcs and what a tool may and must do in them,
// measured exactly with Clipper 1 (Debian libpolyclipping-dev), the
// test-only oracle: the region where the tool's centre may go (it keeps
// its radius and the allowance off every wall and island), the region its
// tool can reach from there, and what of that the cutting moves of a run
// leave uncut.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <polyclipping/clipper.hpp>
#include <string>
#include <vector>

#include "cycles/pocket/pocket_paths.h"
#include "support/swept_coverage.h"

namespace pocket_paths_test {

inline constexpr double kClearingScale = 1e6;

// A closed contour: its start point and its elements ('L' or 'A', each to
// its end point); open elements are no wall (the tool may run past them).
struct Shape {
  double x0 = 0.0, y0 = 0.0;
  std::vector<Move> elements;
  std::vector<bool> open;

  void line(double x, double y, bool isOpen = false) {
    Move m;
    m.kind = 'L';
    m.x = x, m.y = y;
    elements.push_back(m);
    open.push_back(isOpen);
  }
  void arc(double x, double y, double cx, double cy, int direction, bool isOpen = false) {
    Move m;
    m.kind = 'A';
    m.x = x, m.y = y, m.cx = cx, m.cy = cy, m.direction = direction;
    elements.push_back(m);
    open.push_back(isOpen);
  }
  // The elements as pieces, each from the end of the one before it.
  std::vector<Piece> pieces() const {
    std::vector<Piece> out;
    double x = x0, y = y0;
    for (const Move& m : elements) {
      out.push_back({x, y, m});
      x = m.x, y = m.y;
    }
    return out;
  }
};

inline std::string kfyNumber(double v) {
  char b[40];
  std::snprintf(b, sizeof b, "%.6f", v);
  return b;
}

// The contour in kFY form, values before its elements, each run of open
// elements between "vclip" switches.
inline std::string shapeKfy(const Shape& s, const std::string& values = "") {
  std::string out = "oContour( )\n{\n" + values;
  bool clip = false;
  for (std::size_t i = 0; i < s.elements.size(); ++i) {
    if (s.open[i] != clip) {
      clip = s.open[i];
      out += clip ? "vclip(true)\n" : "vclip(false)\n";
    }
    const Move& m = s.elements[i];
    const std::string x0 = i == 0 ? kfyNumber(s.x0) : "";
    const std::string y0 = i == 0 ? kfyNumber(s.y0) : "";
    if (m.kind == 'L') {
      out += "oL( x[" + x0 + "/" + kfyNumber(m.x) + "] y[" + y0 + "/" + kfyNumber(m.y) + "] )\n";
    } else {
      out += std::string("oA( o[") + (m.direction > 0 ? "+" : "-") + "] x[" + x0 + "/" +
             kfyNumber(m.x) + "/" + kfyNumber(m.cx) + "] y[" + y0 + "/" + kfyNumber(m.y) + "/" +
             kfyNumber(m.cy) + "] )\n";
    }
  }
  if (clip) out += "vclip(false)\n";
  return out + "}\n";
}

inline ClipperLib::IntPoint clearingPoint(double x, double y) {
  return {static_cast<ClipperLib::cInt>(std::llround(x * kClearingScale)),
          static_cast<ClipperLib::cInt>(std::llround(y * kClearingScale))};
}

// The points of the piece, arcs within a chord error of chord.
inline void appendFlat(const Piece& c, double chord, ClipperLib::Path* path) {
  if (path->empty()) path->push_back(clearingPoint(c.x0, c.y0));
  if (c.m.kind == 'A') {
    const double r = std::hypot(c.x0 - c.m.cx, c.y0 - c.m.cy);
    const double a0 = std::atan2(c.y0 - c.m.cy, c.x0 - c.m.cx);
    double sweep = std::atan2(c.m.y - c.m.cy, c.m.x - c.m.cx) - a0;
    if (c.m.direction > 0 && sweep <= 1e-12) sweep += 2.0 * M_PI;
    if (c.m.direction < 0 && sweep >= -1e-12) sweep -= 2.0 * M_PI;
    const double step = 2.0 * std::acos(std::max(0.0, 1.0 - chord / std::max(r, chord)));
    const int k = std::max(2, static_cast<int>(std::ceil(std::fabs(sweep) / step)));
    for (int i = 1; i < k; ++i) {
      const double a = a0 + sweep * i / k;
      path->push_back(clearingPoint(c.m.cx + r * std::cos(a), c.m.cy + r * std::sin(a)));
    }
  }
  path->push_back(clearingPoint(c.m.x, c.m.y));
}

inline ClipperLib::Path flatShape(const Shape& s, double chord) {
  ClipperLib::Path path;
  for (const Piece& c : s.pieces()) appendFlat(c, chord, &path);
  path.pop_back();  // the start point again
  return path;
}

// The wall runs of the contour (its elements that are not open), each an
// open path.
inline ClipperLib::Paths flatWalls(const Shape& s, double chord) {
  ClipperLib::Paths runs;
  const std::vector<Piece> pieces = s.pieces();
  // Start the walk after an open element so that no run is cut in two at
  // the contour's start.
  std::size_t first = 0;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (s.open[i]) first = i + 1;
  }
  ClipperLib::Path run;
  for (std::size_t k = 0; k < pieces.size(); ++k) {
    const std::size_t i = (first + k) % pieces.size();
    if (s.open[i]) {
      if (!run.empty()) runs.push_back(run);
      run.clear();
      continue;
    }
    appendFlat(pieces[i], chord, &run);
  }
  if (!run.empty()) runs.push_back(run);
  return runs;
}

inline ClipperLib::Paths offsetPaths(const ClipperLib::Paths& paths, ClipperLib::EndType end,
                                     double delta, double arcTolerance) {
  return tsupport::clipperRoundOffset(paths, delta * kClearingScale, arcTolerance * kClearingScale,
                                      end);
}

inline double pathsArea(const ClipperLib::Paths& paths) {
  double a = 0.0;
  for (const auto& p : paths) a += ClipperLib::Area(p);
  return a / (kClearingScale * kClearingScale);
}

// A pocket: its outline (a stock outline is no wall at all, and the tool
// may also run past its open elements) and its islands.
struct ClearingPocket {
  Shape outline;
  std::vector<Shape> islands;
  bool stockOutline = false;
};

inline constexpr double kClearingChord = 1e-5;
inline constexpr double kClearingArc = 1e-4;

// The region where the tool's centre may go: keep off the walls and the
// islands.
inline ClipperLib::Paths centreRegion(const ClearingPocket& p, double keep,
                                      double chord = kClearingChord, double arc = kClearingArc) {
  const ClipperLib::Paths outline = {flatShape(p.outline, chord)};
  bool anyOpen = p.stockOutline;
  for (const bool o : p.outline.open) anyOpen = anyOpen || o;
  ClipperLib::Paths region;
  ClipperLib::Paths keepOut;
  if (!anyOpen) {
    region = offsetPaths(outline, ClipperLib::etClosedPolygon, -keep, arc);
  } else {
    // Beyond an open side the tool may go as far as it likes: the box
    // about the outline grown well beyond any overlap.
    ClipperLib::IntRect box{outline[0][0].X, outline[0][0].Y, outline[0][0].X, outline[0][0].Y};
    for (const ClipperLib::IntPoint& q : outline[0]) {
      box.left = std::min(box.left, q.X), box.right = std::max(box.right, q.X);
      box.top = std::min(box.top, q.Y), box.bottom = std::max(box.bottom, q.Y);
    }
    const auto grow = static_cast<ClipperLib::cInt>((keep + 20.0) * kClearingScale);
    region = {{{box.left - grow, box.top - grow},
               {box.right + grow, box.top - grow},
               {box.right + grow, box.bottom + grow},
               {box.left - grow, box.bottom + grow}}};
    if (!p.stockOutline) {
      keepOut = offsetPaths(flatWalls(p.outline, chord), ClipperLib::etOpenRound, keep, arc);
    }
  }
  ClipperLib::Paths islands;
  for (const Shape& s : p.islands) islands.push_back(flatShape(s, chord));
  const ClipperLib::Paths grown = offsetPaths(islands, ClipperLib::etClosedPolygon, keep, arc);
  keepOut.insert(keepOut.end(), grown.begin(), grown.end());
  return tsupport::coverageClip(region, keepOut, ClipperLib::ctDifference);
}

// The material: inside the outline, outside the islands.
inline ClipperLib::Paths materialRegion(const ClearingPocket& p) {
  ClipperLib::Paths islands;
  for (const Shape& s : p.islands) islands.push_back(flatShape(s, kClearingChord));
  return tsupport::coverageClip({flatShape(p.outline, kClearingChord)}, islands,
                                ClipperLib::ctDifference);
}

// The moves as open paths, arcs within chord, each run of moves that
// follow one another one path.
inline ClipperLib::Paths movePaths(const std::vector<Piece>& moves, double chord) {
  ClipperLib::Paths paths;
  double x = 1e300, y = 1e300;
  for (const Piece& c : moves) {
    if (paths.empty() || c.x0 != x || c.y0 != y) paths.emplace_back();
    appendFlat(c, chord, &paths.back());
    x = c.m.x, y = c.m.y;
  }
  return paths;
}

// What the tool of radius r going along the cuts leaves of what it can
// reach: the share of the reachable area it sweeps and the largest piece
// it leaves uncut.
struct Clearing {
  double reachable = 0.0;
  double share = 0.0;
  double largestUncut = 0.0;
  double uncutX = 0.0, uncutY = 0.0;  // a point of the largest piece
};

inline Clearing clearing(const ClearingPocket& p, const std::vector<Piece>& cuts, double r,
                         double allowance) {
  // The tool's circles are flattened within kSeam, inside circles kSeam
  // larger than the tool: the swept region is at least the tool's, and the
  // seams that flattening leaves between the regions close.
  constexpr double kSeam = 1e-2;
  const ClipperLib::Paths reach =
      tsupport::coverageClip(offsetPaths(centreRegion(p, r + allowance, kSeam / 10, kSeam / 10),
                                         ClipperLib::etClosedPolygon, r, kSeam / 2),
                             materialRegion(p), ClipperLib::ctIntersection);
  const ClipperLib::Paths swept =
      offsetPaths(movePaths(cuts, kSeam / 2), ClipperLib::etOpenRound, r + kSeam, kSeam / 2);
  Clearing out;
  out.reachable = pathsArea(reach);
  double uncut = 0.0;
  for (const ClipperLib::Paths& piece : tsupport::coverageUncutPieces(reach, swept)) {
    const double a = pathsArea(piece);
    uncut += a;
    if (a > out.largestUncut) {
      out.largestUncut = a;
      out.uncutX = static_cast<double>(piece.front().front().X) / kClearingScale;
      out.uncutY = static_cast<double>(piece.front().front().Y) / kClearingScale;
    }
  }
  out.share = out.reachable > 0.0 ? 1.0 - uncut / out.reachable : 0.0;
  return out;
}

}  // namespace pocket_paths_test
