// Areas from Clipper 1 (Debian libpolyclipping-dev), the test-only oracle of
// the stock tests: a pocket contour flattened into a Clipper path, and the
// area where two contours' insides meet.
#pragma once

#include <cmath>
#include <polyclipping/clipper.hpp>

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

}  // namespace pocket_stock_test
