// Pocket contours for the offset tests, written as lines and arcs, with the
// tests' own geometry: flattening, exact areas and distances.  Nothing here
// calls the pocket element operations, so the checks stay independent of
// the code under test.
#pragma once

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>
#include <vector>

#include "cycles/pocket/contours/pocket_records.h"

namespace pocket_offset_test {

using Contour = std::vector<PktElement>;

inline PktElement line(double x0, double y0, double x1, double y1) {
  PktElement e{};
  e.type = kPktLine;
  e.p0 = {x0, y0};
  e.p1 = {x1, y1};
  return e;
}

// An arc about (cx, cy) from (x0, y0) to (x1, y1), counter-clockwise for
// dir 1; the radius is the distance of the start from the centre.
inline PktElement arc(double cx, double cy, double x0, double y0, double x1, double y1, int dir) {
  PktElement e{};
  e.type = kPktArc;
  e.p0 = {cx, cy};
  e.p1 = {x0, y0};
  e.p2 = {x1, y1};
  e.radius = std::hypot(x0 - cx, y0 - cy);
  e.direction = dir;
  return e;
}

inline Contour polygon(const std::vector<Vec2d>& pts) {
  Contour c;
  for (std::size_t i = 0; i < pts.size(); ++i) {
    const Vec2d& a = pts[i];
    const Vec2d& b = pts[(i + 1) % pts.size()];
    c.push_back(line(a.x, a.y, b.x, b.y));
  }
  return c;
}

// The contour run the other way: the elements in reverse order, each
// reversed.
inline Contour reversed(Contour c) {
  std::reverse(c.begin(), c.end());
  for (PktElement& e : c) {
    if (e.type == kPktLine) {
      std::swap(e.p0, e.p1);
    } else {
      std::swap(e.p1, e.p2);
      e.direction = -e.direction;
    }
  }
  return c;
}

inline Contour rectangle(double x0, double y0, double x1, double y1) {
  return polygon({{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}});
}

// Two 10 x 10 squares joined by a neck 2 wide and 4 long.
inline Contour dumbbell() {
  return polygon({{0, 0},
                  {10, 0},
                  {10, 4},
                  {14, 4},
                  {14, 0},
                  {24, 0},
                  {24, 10},
                  {14, 10},
                  {14, 6},
                  {10, 6},
                  {10, 10},
                  {0, 10}});
}

// The arc from a through m to b (a line when the three are collinear or
// the radius passes 9999).
inline PktElement arcThrough(const Vec2d& a, const Vec2d& m, const Vec2d& b) {
  const double d = 2.0 * (a.x * (m.y - b.y) + m.x * (b.y - a.y) + b.x * (a.y - m.y));
  if (std::fabs(d) < 1e-12) return line(a.x, a.y, b.x, b.y);
  const double a2 = a.x * a.x + a.y * a.y, m2 = m.x * m.x + m.y * m.y, b2 = b.x * b.x + b.y * b.y;
  const Vec2d c{(a2 * (m.y - b.y) + m2 * (b.y - a.y) + b2 * (a.y - m.y)) / d,
                (a2 * (b.x - m.x) + m2 * (a.x - b.x) + b2 * (m.x - a.x)) / d};
  if (std::hypot(a.x - c.x, a.y - c.y) > 9999.0) return line(a.x, a.y, b.x, b.y);
  const bool ccw = (m.x - a.x) * (b.y - m.y) - (m.y - a.y) * (b.x - m.x) > 0.0;
  return arc(c.x, c.y, a.x, a.y, b.x, b.y, ccw ? 1 : -1);
}

// A width x height rectangle from (shift, 0), counter-clockwise, whose edges
// carry a sine wave of the amplitude across them (a whole number of waves
// of about the wavelength per edge), made of about n elements: lines and
// arcs through the wave's points alternate, an even number per edge.
inline Contour wavyRectangle(double width, double height, double amplitude, double wavelength,
                             int n, double shift) {
  struct Edge {
    double x0, y0, dx, dy, length;
  };
  const Edge edges[4] = {{shift, 0, 1, 0, width},
                         {shift + width, 0, 0, 1, height},
                         {shift + width, height, -1, 0, width},
                         {shift, height, 0, -1, height}};
  const double perimeter = 2.0 * (width + height);
  Contour c;
  for (const Edge& e : edges) {
    const double waves = std::max(1.0, std::round(e.length / wavelength));
    // The wave runs across the edge, along its left normal (-dy, dx).
    auto at = [&](double u) {
      const double w = amplitude * std::sin(2.0 * std::numbers::pi * u * waves / e.length);
      return Vec2d{e.x0 + u * e.dx - w * e.dy, e.y0 + u * e.dy + w * e.dx};
    };
    const int k = 2 * std::max(1, static_cast<int>(std::lround(n * e.length / perimeter / 2.0)));
    for (int i = 0; i < k; ++i) {
      const double u0 = e.length * i / k, u1 = e.length * (i + 1) / k;
      const Vec2d a = at(u0), b = at(u1);
      c.push_back(i % 2 == 0 ? line(a.x, a.y, b.x, b.y) : arcThrough(a, at((u0 + u1) / 2.0), b));
    }
  }
  return c;
}

inline Vec2d startOf(const PktElement& e) { return e.type == kPktArc ? e.p1 : e.p0; }
inline Vec2d endOf(const PktElement& e) { return e.type == kPktArc ? e.p2 : e.p1; }

// Signed sweep of an arc; +-2 pi when its ends coincide.
inline double sweepOf(const PktElement& e) {
  const double a0 = std::atan2(e.p1.y - e.p0.y, e.p1.x - e.p0.x);
  const double a1 = std::atan2(e.p2.y - e.p0.y, e.p2.x - e.p0.x);
  const double twoPi = 2.0 * std::numbers::pi;
  double sw = a1 - a0;
  if (e.direction == 1) {
    while (sw <= 1e-12) sw += twoPi;
  } else {
    while (sw >= -1e-12) sw -= twoPi;
  }
  if (std::hypot(e.p2.x - e.p1.x, e.p2.y - e.p1.y) < 1e-9) sw = e.direction * twoPi;
  return sw;
}

// Signed area (counter-clockwise positive): the polygon of the element ends
// plus the circular segment of every arc.
inline double areaOf(const PktElement* c, int n) {
  double a = 0.0;
  for (int i = 0; i < n; ++i) {
    const Vec2d s = startOf(c[i]), t = endOf(c[i]);
    a += (s.x * t.y - t.x * s.y) / 2.0;
    if (c[i].type == kPktArc) {
      const double sw = sweepOf(c[i]);
      a += c[i].radius * c[i].radius / 2.0 * (sw - std::sin(sw));
    }
  }
  return a;
}
inline double areaOf(const Contour& c) { return areaOf(c.data(), static_cast<int>(c.size())); }

// The points of the contour with a chord error of at most err (the first
// point not repeated at the end).
inline std::vector<Vec2d> flatten(const PktElement* c, int n, double err) {
  std::vector<Vec2d> pts;
  for (int i = 0; i < n; ++i) {
    const PktElement& e = c[i];
    pts.push_back(startOf(e));
    if (e.type != kPktArc) continue;
    const double sw = sweepOf(e);
    const double step = 2.0 * std::acos(std::max(-1.0, 1.0 - err / std::max(e.radius, 1e-9)));
    const int k = std::max(1, static_cast<int>(std::ceil(std::fabs(sw) / step)));
    const double a0 = std::atan2(e.p1.y - e.p0.y, e.p1.x - e.p0.x);
    for (int j = 1; j < k; ++j) {
      const double a = a0 + sw * j / k;
      pts.push_back({e.p0.x + e.radius * std::cos(a), e.p0.y + e.radius * std::sin(a)});
    }
  }
  return pts;
}
inline std::vector<Vec2d> flatten(const Contour& c, double err) {
  return flatten(c.data(), static_cast<int>(c.size()), err);
}

inline double segmentDistance(const Vec2d& p, const Vec2d& a, const Vec2d& b) {
  const double dx = b.x - a.x, dy = b.y - a.y;
  const double l2 = dx * dx + dy * dy;
  double t = l2 > 0.0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / l2 : 0.0;
  t = std::clamp(t, 0.0, 1.0);
  return std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

inline double elementDistance(const Vec2d& p, const PktElement& e) {
  const Vec2d s = startOf(e), t = endOf(e);
  if (e.type != kPktArc) return segmentDistance(p, s, t);
  const double ends = std::min(std::hypot(p.x - s.x, p.y - s.y), std::hypot(p.x - t.x, p.y - t.y));
  const double sw = sweepOf(e);
  const double a0 = std::atan2(s.y - e.p0.y, s.x - e.p0.x);
  const double ap = std::atan2(p.y - e.p0.y, p.x - e.p0.x);
  const double twoPi = 2.0 * std::numbers::pi;
  double rel = (ap - a0) * (sw > 0 ? 1.0 : -1.0);
  while (rel < 0.0) rel += twoPi;
  while (rel >= twoPi) rel -= twoPi;
  if (rel <= std::fabs(sw)) {
    return std::min(ends, std::fabs(std::hypot(p.x - e.p0.x, p.y - e.p0.y) - e.radius));
  }
  return ends;
}

inline double contourDistance(const Vec2d& p, const Contour& c) {
  double best = 1e300;
  for (const PktElement& e : c) best = std::min(best, elementDistance(p, e));
  return best;
}

}  // namespace pocket_offset_test
