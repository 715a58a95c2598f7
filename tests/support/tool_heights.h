// An exact oracle of the tool's admissible height over a triangle mesh, for
// the tests that measure every move of a job against the surface.
//
// The tool is a flat end (corner radius 0), a ball (corner radius = radius)
// or a torus; only its rounded or flat end counts (no shank).  The admissible
// tip height at a point of the plan is the lowest height of the tool's tip at
// which the tool touches no triangle from inside: the largest, over every
// triangle within the tool's radius, of its face, edge and vertex contacts.
// Face and vertex contacts are closed forms for every tool, and so are the
// edges of the ball and the flat end; a torus meets an edge where a concave
// function of the edge parameter peaks, found by a golden-section search to
// a few 1e-9 of the edge's length.
#pragma once

#include <cstddef>
#include <limits>
#include <string>
#include <vector>

#include "geometry/lists/lists.h"

namespace tsupport {

struct ToolEnd {
  double radius = 0.0;  // R
  double corner = 0.0;  // rc: 0 flat end, R ball, between a torus
};

// The admissible tip heights of one tool over one mesh (binned in plan).
class ToolHeights {
 public:
  // The triangles as the binary STL file holds them (vertices rounded to
  // float) when asFloat is set.
  ToolHeights(const std::vector<Tri>& tris, ToolEnd tool, bool asFloat = true);

  // The admissible tip height at (x, y); -infinity where no triangle lies
  // within the tool's radius.
  double at(double x, double y) const;

  // The deviation of the straight move from a to b, sampled every step of its
  // length (both ends included): the largest depth below the admissible
  // height (into the part) and the largest clearance above it (air), each
  // measured normal to the surface of admissible heights (the vertical gap
  // times the cosine of its slope).  Samples over no triangle are left out.
  struct Deviation {
    double into = 0.0;
    double air = 0.0;
  };
  Deviation move(const Vec3d& a, const Vec3d& b, double step) const;

  static constexpr double kNone = -std::numeric_limits<double>::infinity();

 private:
  double triangle(std::size_t t, double x, double y, double best) const;

  std::vector<Tri> tris_;
  std::vector<double> top_;  // highest vertex z of each triangle
  ToolEnd tool_;
  double x0_ = 0.0, y0_ = 0.0, cell_ = 1.0;
  int nx_ = 0, ny_ = 0;
  std::vector<std::vector<std::size_t>> bins_;  // by top z, highest first
};

// A move of a POF file: its kind from the last marker before it ("pth" cut,
// "apprch"/"rtrct" macro, rapid for oM, any other feed a link) and its ends.
struct PofMove {
  enum Kind { kCut, kMacro, kLink, kRapid } kind;
  Vec3d from, to;
  bool arc;  // a circular move: the ends only
};

// Every move of the POF text whose start is known.
std::vector<PofMove> pofMoves(const std::string& pof);

}  // namespace tsupport
