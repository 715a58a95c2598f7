// The plane of a triangle as the contact cases use it, made in one place so
// that a plane made beforehand (kept with a model's grid) and one made during
// a drop are the same to the bit.
//
// The unit normal n points down, away from a tool lowered onto the triangle
// (n.z <= 0); the plane is n . X + k = 0 and t = |n.z| is the cosine of the
// slope.  A triangle whose edge cross product is shorter than kGeoEqualTol
// has n = 0, k = 0 and t = 0.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "base/tolerances.h"
#include "geometry/primitives/vec.h"

struct TrianglePlane {
  Vec3d e1;  // V1 - V0
  Vec3d e2;  // V2 - V0
  Vec3d n;   // unit normal pointing down, or 0
  double k;  // plane offset
  double t;  // |n.z|, 0 for a degenerate triangle
};

inline void trianglePlaneOf(const Vec3d& v0, const Vec3d& v1, const Vec3d& v2, TrianglePlane* p) {
  p->e1 = {v1.x - v0.x, v1.y - v0.y, v1.z - v0.z};
  p->e2 = {v2.x - v0.x, v2.y - v0.y, v2.z - v0.z};
  const Vec3d c{p->e1.y * p->e2.z - p->e1.z * p->e2.y, p->e1.z * p->e2.x - p->e1.x * p->e2.z,
                p->e1.x * p->e2.y - p->e1.y * p->e2.x};
  const double len = std::sqrt(c.x * c.x + c.y * c.y + c.z * c.z);
  if (len < kGeoEqualTol) {
    p->n = {0.0, 0.0, 0.0};
    p->k = 0.0;
    p->t = 0.0;
    return;
  }
  // Turned towards the drop direction: a downward normal.
  const double s = (c.z > 0.0) ? -1.0 / len : 1.0 / len;
  p->n = {c.x * s, c.y * s, c.z * s};
  p->k = -(p->n.x * v0.x + p->n.y * v0.y + p->n.z * v0.z);
  p->t = std::fabs(p->n.z);
}

// The plan offset from a flat tool's axis to the point of its rim that
// touches a tilted plane first (uphill: along the plan part of the downward
// normal), for radius R.  Zero for a level or degenerate plane.
inline Vec2d flatRimOffset(const TrianglePlane& p, double radius) {
  const double nxy = std::sqrt(p.n.x * p.n.x + p.n.y * p.n.y);
  if (!(nxy > 0.0)) return {0.0, 0.0};
  return {radius * p.n.x / nxy, radius * p.n.y / nxy};
}

// The plan length of the edge from a to b.
inline double edgePlanLength(const Vec3d& a, const Vec3d& b) {
  const double ux = b.x - a.x;
  const double uy = b.y - a.y;
  return std::sqrt(ux * ux + uy * uy);
}

// Margins of the side test below: a part of the squared radius and of the
// squared longest side, and the least side, squared, in parts of the
// coordinates' size (1 + |ax| + |ay|) squared.
inline constexpr double kBeyondRadiusPart = 1e-6;
inline constexpr double kBeyondSidePart = 1e-6;
inline constexpr double kBeyondLeastSide = 1e-12;

// What the side test (beyondSide) reads of a triangle for a reach R, made
// once: the sign that puts the triangle's inside to the left of its sides
// (0 where the test is never sure), and per side (v0 v1, v1 v2, v2 v0) the
// squared cross product of the side with the axis' offset, beyond which the
// axis lies out of reach (the margin times the side's squared length).
//
// The margin: the line lies farther than R + d, d at least 5e-7 times the
// larger of R and the longest side, far above the slack of the flat tool's
// face test (1e-8 of a side) and the rounding of every case; a side at
// least 1e-6 of the coordinates' size keeps the rounding of its direction
// below 1e-9 of the reach.  Never sure of a steep, ill-shaped or non-finite
// triangle (cz, the plan cross product of its edges, 0 or not a number), or
// of one with a side so short that rounding could turn it.
struct SideReach {
  double side;
  double limit[3];
};

// From the first vertex (ax, ay), the plan edges e1, e2 from it, the plan
// cross product cz of the edges and R^2.
inline SideReach sideReachOf(double cz, double ax, double ay, double e1x, double e1y, double e2x,
                             double e2y, double R2) {
  const double fx = e2x - e1x, fy = e2y - e1y;
  const double l0 = e1x * e1x + e1y * e1y;
  const double l1 = fx * fx + fy * fy;
  const double l2 = e2x * e2x + e2y * e2y;
  const double size = 1.0 + std::fabs(ax) + std::fabs(ay);
  const double m =
      R2 * (1.0 + kBeyondRadiusPart) + kBeyondSidePart * std::max(std::max(l0, l1), l2);
  const bool sure =
      (std::fabs(cz) > 0.0) & (std::min(std::min(l0, l1), l2) >= kBeyondLeastSide * size * size);
  return {sure ? (cz > 0.0 ? 1.0 : -1.0) : 0.0, {m * l0, m * l1, m * l2}};
}

// True when the axis (x, y) lies beyond a side of the triangle (first
// vertex ax, ay, plan edges e1, e2) by more than the reach of sideReachOf.
inline bool beyondSide(const SideReach& r, double ax, double ay, double e1x, double e1y, double e2x,
                       double e2y, double x, double y) {
  // Evaluated whole, without early ends: on a fine mesh most triangles go
  // through every step, and branches on each would be guessed wrong.
  const double wx = x - ax, wy = y - ay;
  const double fx = e2x - e1x, fy = e2y - e1y;
  const double c0 = r.side * (e1x * wy - e1y * wx);
  const double c1 = r.side * (fx * (wy - e1y) - fy * (wx - e1x));
  const double c2 = r.side * (wx * e2y - wy * e2x);
  return ((c0 < 0.0) & (c0 * c0 > r.limit[0])) | ((c1 < 0.0) & (c1 * c1 > r.limit[1])) |
         ((c2 < 0.0) & (c2 * c2 > r.limit[2]));
}

// The plan box of a triangle grown by 1e-7 of the box's extents (in x, y
// and z): ten times the slack that the flat tool's face test allows (1e-8
// of an edge), and far above its rounding on any triangle that is not a
// sliver.  A plane point whose plan lies outside it fails that test.
struct FlatFaceBox {
  double x0, x1, y0, y1;
};

inline FlatFaceBox flatFaceBoxOf(const Vec3d* v) {
  const double lx = std::min(std::min(v[0].x, v[1].x), v[2].x);
  const double hx = std::max(std::max(v[0].x, v[1].x), v[2].x);
  const double ly = std::min(std::min(v[0].y, v[1].y), v[2].y);
  const double hy = std::max(std::max(v[0].y, v[1].y), v[2].y);
  const double lz = std::min(std::min(v[0].z, v[1].z), v[2].z);
  const double hz = std::max(std::max(v[0].z, v[1].z), v[2].z);
  const double slack = 1e-7 * ((hx - lx) + (hy - ly) + (hz - lz));
  return {lx - slack, hx + slack, ly - slack, hy + slack};
}

// A triangle as the walk and the contact test of a flat tool of one radius
// read it, in one record (240 bytes): the box of its item (the model's
// corners), its vertices, the cosine of its slope (TrianglePlane::t), the
// rim offset for that radius (flatRimOffset), the plan lengths of its edges
// v0 v1, v1 v2 and v2 v0, its grown plan box (flatFaceBoxOf) and what the
// side test reads of it for that radius (sideReachOf).  Made from the same
// expressions as the walk and the test compute them from the vertices, so
// that both give the same contacts to the bit.
struct FlatToolTriangle {
  Vec3d lo, hi;
  Vec3d v[3];
  double t;
  Vec2d rim;
  double planLength[3];
  FlatFaceBox planBox;
  SideReach sides;
  // 1 when the item is this one triangle (not a facet of two), else 0.
  int32_t oneTriangle;
  int32_t unused;
};
static_assert(sizeof(FlatToolTriangle) == 240);

inline void flatToolTriangleOf(const Vec3d& lo, const Vec3d& hi, const Vec3d* v,
                               const TrianglePlane& p, double cz, double radius,
                               FlatToolTriangle* out) {
  out->oneTriangle = cz == cz;
  out->unused = 0;
  out->lo = lo;
  out->hi = hi;
  out->v[0] = v[0];
  out->v[1] = v[1];
  out->v[2] = v[2];
  out->t = p.t;
  out->rim = flatRimOffset(p, radius);
  out->planLength[0] = edgePlanLength(v[0], v[1]);
  out->planLength[1] = edgePlanLength(v[1], v[2]);
  out->planLength[2] = edgePlanLength(v[2], v[0]);
  out->planBox = flatFaceBoxOf(v);
  out->sides = sideReachOf(cz, v[0].x, v[0].y, p.e1.x, p.e1.y, p.e2.x, p.e2.y, radius * radius);
}

// Least squared sine of a corner (times the fourth power of the longest
// edge) of a level triangle whose face test the drops may decide without
// running it.
inline constexpr double kLevelShapeMin = 1e-4;

// True when the triangle with plan edges e1 = (e1x, e1y) and e2 = (e2x, e2y)
// from its first vertex is well shaped for that: the square of twice its
// area is at least kLevelShapeMin times the fourth power of its longer edge
// from the first vertex (false for slivers and non-finite input).
inline bool levelShapeGood(double e1x, double e1y, double e2x, double e2y) {
  const double cz = e1x * e2y - e1y * e2x;
  const double l2 = std::max(e1x * e1x + e1y * e1y, e2x * e2x + e2y * e2y);
  return cz * cz >= kLevelShapeMin * l2 * l2 && l2 > 0.0;
}

// Margins of the box test below: a part of the box's size, a part of the
// axis' reach to the box's far side, and an absolute part per unit of the
// coordinates.
inline constexpr double kLevelClearSize = 0.01;
inline constexpr double kLevelClearReach = 1e-3;
inline constexpr double kLevelClearAbs = 1e-12;

// The margin of the box test for a box of the given size, the axis' reach
// and the coordinates' size (1 + |px| + |py|).
inline double levelClearMargin(double size, double reach, double coordinates) {
  return kLevelClearSize * size + kLevelClearReach * reach + kLevelClearAbs * coordinates;
}

// True when the axis (px, py) clears the plan box [mn, mx] of a level
// triangle of good shape (levelShapeGood) so far that the contact's face
// test on it fails, whatever its rounding.  The test accepts barycentric
// coordinates a, b within 1e-8 of the triangle's.  An axis a margin m
// outside the box lies outside the triangle grown by m / (6 size) in those
// coordinates (size: the box's width plus height).  On such a triangle
// (the determinant at least 1e-4 times the fourth power of the longer edge
// from the first vertex, that edge at least a quarter of the size) their
// rounding error stays below 2e-6 times reach / size, reach bounding the
// axis' distance from the first vertex.  The margins leave a factor of more
// than 50.
inline bool levelBoxCleared(const Vec3d& mn, const Vec3d& mx, double px, double py) {
  const double size = (mx.x - mn.x) + (mx.y - mn.y);
  const double reach = std::fabs(px - mn.x) + std::fabs(py - mn.y) + size;
  const double m = levelClearMargin(size, reach, 1.0 + std::fabs(px) + std::fabs(py));
  return px < mn.x - m || px > mx.x + m || py < mn.y - m || py > mx.y + m;
}

// True when levelBoxCleared(mn, mx, px, py) holds at every point of the
// rectangle [x0, x1] x [y0, y1].  Each term of the margin is largest at a
// corner of the rectangle, and rounding is monotone, so no point of it
// computes a margin above the one taken here; doubling it keeps every
// rounding of the comparisons on the safe side.
inline bool levelBoxClearedOver(const Vec3d& mn, const Vec3d& mx, double x0, double x1, double y0,
                                double y1) {
  const double size = (mx.x - mn.x) + (mx.y - mn.y);
  const double reach = std::max(std::fabs(x0 - mn.x), std::fabs(x1 - mn.x)) +
                       std::max(std::fabs(y0 - mn.y), std::fabs(y1 - mn.y)) + size;
  const double coordinates =
      1.0 + std::max(std::fabs(x0), std::fabs(x1)) + std::max(std::fabs(y0), std::fabs(y1));
  const double m = 2.0 * levelClearMargin(size, reach, coordinates);
  return x1 < mn.x - m || x0 > mx.x + m || y1 < mn.y - m || y0 > mx.y + m;
}
