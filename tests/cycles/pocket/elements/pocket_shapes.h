// Builders of pocket elements and contours for the tests, and their
// flattening into polylines for the test-only oracle (Boost.Geometry).
#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

#include "cycles/pocket/contours/pocket_records.h"
#include "cycles/pocket/elements/element_geometry.h"

namespace pocket_test {

inline PktElement line(double x0, double y0, double x1, double y1, int tag = 0) {
  return PktElement{kPktLine, tag, {x0, y0}, {x1, y1}, {0, 0}, 0.0, 0};
}

// An arc about (cx, cy) from the point at angle a0 to the point at angle a1
// (radians), direction +1 counter-clockwise or -1 clockwise.
inline PktElement arcAngles(double cx, double cy, double r, double a0, double a1, int dir) {
  return PktElement{kPktArc,
                    0,
                    {cx, cy},
                    {cx + r * std::cos(a0), cy + r * std::sin(a0)},
                    {cx + r * std::cos(a1), cy + r * std::sin(a1)},
                    r,
                    dir};
}

inline PktElement fullCircle(double cx, double cy, double r, int dir) {
  return arcAngles(cx, cy, r, 0.0, 0.0, dir);
}

// A closed polygon of lines through the points.
inline std::vector<PktElement> polygon(const std::vector<Vec2d>& pts) {
  std::vector<PktElement> e;
  for (size_t i = 0; i < pts.size(); ++i) {
    const Vec2d& a = pts[i];
    const Vec2d& b = pts[(i + 1) % pts.size()];
    e.push_back(line(a.x, a.y, b.x, b.y));
  }
  return e;
}

inline std::vector<PktElement> square(double x, double y, double side) {
  return polygon({{x, y}, {x + side, y}, {x + side, y + side}, {x, y + side}});
}

// Field by field (the records have padding that a byte compare would read).
inline bool sameElement(const PktElement& a, const PktElement& b) {
  return a.type == b.type && a.tag == b.tag && a.p0.x == b.p0.x && a.p0.y == b.p0.y &&
         a.p1.x == b.p1.x && a.p1.y == b.p1.y && a.p2.x == b.p2.x && a.p2.y == b.p2.y &&
         a.radius == b.radius && a.direction == b.direction;
}

// The points of a contour flattened with the given chord error: each
// element's start and the inner points of its arcs (the closing point not
// repeated).
inline std::vector<Vec2d> flatten(const PktElement* e, int n, double chordError = 1e-4) {
  std::vector<Vec2d> pts;
  for (int i = 0; i < n; ++i) {
    Vec2d s;
    pktElementPoint(&e[i], &s, kPktStart);
    pts.push_back(s);
    if (e[i].type != kPktArc) continue;
    const double sweep = pktArcSweep(&e[i]);
    const double r = e[i].radius;
    const double step = 2.0 * std::acos(std::fmax(-1.0, 1.0 - chordError / r));
    const int parts = std::max(1, static_cast<int>(std::ceil(std::fabs(sweep) / step)));
    const double a0 = std::atan2(s.y - e[i].p0.y, s.x - e[i].p0.x);
    for (int k = 1; k < parts; ++k) {
      const double a = a0 + sweep * k / parts;
      pts.push_back({e[i].p0.x + r * std::cos(a), e[i].p0.y + r * std::sin(a)});
    }
  }
  return pts;
}

}  // namespace pocket_test
