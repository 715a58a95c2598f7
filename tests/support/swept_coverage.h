// The area a round tool sweeps along a path in the plane, against the area
// it has to clear, measured exactly with Clipper 1 (Debian
// libpolyclipping-dev, a test-only oracle): a test that includes this
// header links polyclipping (see its folder's tests.cmake).  Inline, so that
// the support library itself needs no Clipper.
#pragma once

#include <algorithm>
#include <cmath>
#include <polyclipping/clipper.hpp>
#include <vector>

namespace tsupport {

// Clipper works in integers: a micrometre is one unit.
constexpr double kCoverageScale = 1e3;
// The largest gap between an arc and the chords of Clipper's round offsets.
constexpr double kCoverageArcTolerance = 1e-3;

inline ClipperLib::IntPoint coverageInt(double x, double y) {
  return {static_cast<ClipperLib::cInt>(std::llround(x * kCoverageScale)),
          static_cast<ClipperLib::cInt>(std::llround(y * kCoverageScale))};
}

// The paths offset by delta with round joins, the arcs within arcTolerance
// of their chords (both in Clipper's integer units); closed polygons
// (outlines counter-clockwise, holes clockwise) or open paths with round
// ends.
inline ClipperLib::Paths clipperRoundOffset(const ClipperLib::Paths& in, double delta,
                                            double arcTolerance, ClipperLib::EndType end) {
  ClipperLib::ClipperOffset offset(2.0, arcTolerance);
  offset.AddPaths(in, ClipperLib::jtRound, end);
  ClipperLib::Paths out;
  offset.Execute(out, delta);
  return out;
}

// The paths offset by d (negative: inwards) with round joins, at the
// coverage scale.
inline ClipperLib::Paths coverageOffset(const ClipperLib::Paths& in, double d,
                                        ClipperLib::EndType end = ClipperLib::etClosedPolygon) {
  return clipperRoundOffset(in, d * kCoverageScale, kCoverageArcTolerance * kCoverageScale, end);
}

// The net area of polygons (holes negative), in square units.
inline double coverageArea(const ClipperLib::Paths& paths) {
  double a = 0;
  for (const ClipperLib::Path& p : paths) a += ClipperLib::Area(p);
  return a / (kCoverageScale * kCoverageScale);
}

// a clipped by b (intersection, difference, ...), both closed and filled by
// the non-zero rule; any scale.
inline ClipperLib::Paths coverageClip(const ClipperLib::Paths& a, const ClipperLib::Paths& b,
                                      ClipperLib::ClipType type) {
  ClipperLib::Clipper clip;
  clip.AddPaths(a, ClipperLib::ptSubject, true);
  clip.AddPaths(b, ClipperLib::ptClip, true);
  ClipperLib::Paths out;
  clip.Execute(type, out, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
  return out;
}

// What of the region the swept region leaves: each piece an outer contour
// followed by its holes (any scale).
inline std::vector<ClipperLib::Paths> coverageUncutPieces(const ClipperLib::Paths& region,
                                                          const ClipperLib::Paths& swept) {
  ClipperLib::Clipper clip;
  clip.AddPaths(region, ClipperLib::ptSubject, true);
  clip.AddPaths(swept, ClipperLib::ptClip, true);
  ClipperLib::PolyTree uncut;
  clip.Execute(ClipperLib::ctDifference, uncut, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
  std::vector<ClipperLib::Paths> pieces;
  for (ClipperLib::PolyNode* n = uncut.GetFirst(); n != nullptr; n = n->GetNext()) {
    if (n->IsHole()) continue;
    ClipperLib::Paths piece = {n->Contour};
    for (const ClipperLib::PolyNode* h : n->Childs) piece.push_back(h->Contour);
    pieces.push_back(piece);
  }
  return pieces;
}

struct SweptCoverage {
  double required = 0;  // the area to clear
  double uncut = 0;     // of it, what the tool does not sweep
  double largest = 0;   // the largest uncut piece
  int pieces = 0;       // uncut pieces of at least the piece size asked for

  double share() const { return required > 0 ? 1 - uncut / required : 0; }
};

// How far a disc of radius r moved along the open paths (polylines of two
// or more points) clears the region; uncut pieces are counted from
// pieceArea on.
inline SweptCoverage sweptCoverage(const ClipperLib::Paths& region, const ClipperLib::Paths& path,
                                   double r, double pieceArea) {
  const ClipperLib::Paths swept = coverageOffset(path, r, ClipperLib::etOpenRound);
  SweptCoverage c;
  c.required = coverageArea(region);
  for (const ClipperLib::Paths& piece : coverageUncutPieces(region, swept)) {
    const double a = coverageArea(piece);
    c.uncut += a;
    c.largest = std::max(c.largest, a);
    c.pieces += a >= pieceArea;
  }
  return c;
}

}  // namespace tsupport
