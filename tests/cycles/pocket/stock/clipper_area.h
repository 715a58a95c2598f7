// Areas from Clipper 1 (Debian libpolyclipping-dev), the test-only oracle of
// the stock tests: a pocket contour flattened into a Clipper path, the area
// where two contours' insides meet, and the area of the material that a
// tool going along rings leaves uncut.
#pragma once

#include <cmath>
#include <polyclipping/clipper.hpp>
#include <vector>

#include "cycles/pocket/offset/offset_shapes.h"

namespace pocket_stock_test {

inline constexpr double kClipperScale = 1e6;

// The contour flattened within chord, in Clipper's integer units.
inline ClipperLib::Path clipperPath(const pocket_offset_test::Contour& c, double chord) {
  ClipperLib::Path path;
  for (const Vec2d& p : pocket_offset_test::flatten(c, chord)) {
    path.emplace_back(static_cast<ClipperLib::cInt>(std::llround(p.x * kClipperScale)),
                      static_cast<ClipperLib::cInt>(std::llround(p.y * kClipperScale)));
  }
  return path;
}

// The area of the paths, unsigned, in the contours' units.
inline double clipperArea(const ClipperLib::Paths& paths) {
  double area = 0.0;
  for (const auto& p : paths) area += std::fabs(ClipperLib::Area(p));
  return area / (kClipperScale * kClipperScale);
}

// The area of a's inside that lies inside b (ct: intersection), or of
// their union (ctUnion).
inline double combinedArea(const pocket_offset_test::Contour& a,
                           const pocket_offset_test::Contour& b, double chord,
                           ClipperLib::ClipType ct = ClipperLib::ctIntersection) {
  ClipperLib::Clipper cl;
  cl.AddPath(clipperPath(a, chord), ClipperLib::ptSubject, true);
  cl.AddPath(clipperPath(b, chord), ClipperLib::ptClip, true);
  ClipperLib::Paths out;
  cl.Execute(ct, out, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
  return clipperArea(out);
}

// The area of the stock (inside the outline, outside the parts) that a
// tool of radius r going along every ring leaves uncut: the stock less the
// union of Clipper's offsets of each ring, as a closed line with round
// joins, by r.
inline double uncutArea(const pocket_offset_test::Contour& outline,
                        const std::vector<pocket_offset_test::Contour>& parts,
                        const std::vector<pocket_offset_test::Contour>& rings, double r,
                        double chord) {
  ClipperLib::ClipperOffset band(2.0, chord * kClipperScale);
  for (const auto& ring : rings) {
    band.AddPath(clipperPath(ring, chord), ClipperLib::jtRound, ClipperLib::etClosedLine);
  }
  ClipperLib::Paths swept;
  band.Execute(swept, r * kClipperScale);
  ClipperLib::Clipper cl;
  cl.AddPath(clipperPath(outline, chord), ClipperLib::ptSubject, true);
  cl.AddPaths(swept, ClipperLib::ptClip, true);
  for (const auto& p : parts) cl.AddPath(clipperPath(p, chord), ClipperLib::ptClip, true);
  ClipperLib::Paths out;
  cl.Execute(ClipperLib::ctDifference, out, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
  double area = 0.0;
  for (const auto& q : out) area += ClipperLib::Area(q);
  return area / (kClipperScale * kClipperScale);
}

}  // namespace pocket_stock_test
