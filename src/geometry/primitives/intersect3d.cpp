/*
 * Finds where a 3D segment meets a plane, and the closest pair of points of two 3D segments. The
 * pair search first tries the crossing case: it builds a frame on the first segment whose z axis
 * is the common normal and projects both segments into its x-y plane. If seg2Intersect finds one
 * crossing there, that point is mapped back onto the first segment and paired with the nearest
 * point of the second. Otherwise the four end-to-segment candidates decide.
 */
#include "geometry/primitives/intersect3d.h"

#include <cmath>

#include "base/tolerances.h"
#include "geometry/primitives/mat4.h"
#include "geometry/primitives/nearest3d.h"
#include "geometry/primitives/primitives.h"

namespace {

double intersect3dDot(const Vec3d& a, const Vec3d& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec3d intersect3dSub(const Vec3d& a, const Vec3d& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3d intersect3dCross(const Vec3d& a, const Vec3d& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
double intersect3dNorm(const Vec3d& a) { return std::sqrt(intersect3dDot(a, a)); }

// Unit vector of v, false when v is shorter than kGeoEqualTol.
bool unit(const Vec3d& v, Vec3d* out) {
  const double l = intersect3dNorm(v);
  if (l < kGeoEqualTol) return false;
  *out = {v.x / l, v.y / l, v.z / l};
  return true;
}

}  // namespace

// p is any point of the plane. With u the unit direction, t = ((p - seg[0]) . normal) / (u .
// normal) is the distance from seg[0] to the hit, and the length of normal cancels out of it.
// Example: the segment (0,0,0)-(0,0,10) and the plane through (5,5,3) with normal (0,0,1) give o =
// 1, t = 3 and out (0,0,3).
int seg3IntersectPlane(const Vec3d* p, const Vec3d* normal, const Vec3d seg[2], Vec3d* out) {
  const Vec3d d = intersect3dSub(seg[1], seg[0]);
  const double len = intersect3dNorm(d);
  if (len < kGeoEqualTol) return 0;
  const Vec3d u{d.x / len, d.y / len, d.z / len};
  const double o = intersect3dDot(u, *normal);
  if (std::fabs(o) < kGeoEqualTol) return 0;
  const double t = intersect3dDot(intersect3dSub(*p, seg[0]), *normal) / o;
  if (t < -kGeoEqualTol || t > len + kGeoEqualTol) return 0;
  *out = {seg[0].x + t * u.x, seg[0].y + t * u.y, seg[0].z + t * u.z};
  return 1;
}

// Returns 0 when either segment is degenerate, when they are parallel (n has no direction) or when
// their projections do not cross in one point, and -1 when the frame cannot be inverted.
int seg3ClosestPointsCrossing(const Vec3d* a0, const Vec3d* a1, const Vec3d* b0, const Vec3d* b1,
                              Vec3d* onA, Vec3d* onB) {
  Vec3d da{}, db{}, n{}, y{};
  if (!unit(intersect3dSub(*a1, *a0), &da) || !unit(intersect3dSub(*b1, *b0), &db)) return 0;
  if (!unit(intersect3dCross(da, db), &n) || !unit(intersect3dCross(n, da), &y)) return 0;
  // A frame with origin a0, x along a and z along the common normal: in its
  // x-y plane both segments appear as they look along that normal.
  Mat4 axes{}, shift{}, frame{}, inverse{};
  mat4FromAxes(&da, &y, &n, &axes);
  mat4FromTranslation(a0, &shift);
  mat4Multiply(&axes, &shift, &frame);
  if (mat4Invert(&frame, &inverse) != 0) return -1;
  Vec3d la0{}, la1{}, lb0{}, lb1{};
  mat4ApplyPoint(a0, &inverse, &la0);
  mat4ApplyPoint(a1, &inverse, &la1);
  mat4ApplyPoint(b0, &inverse, &lb0);
  mat4ApplyPoint(b1, &inverse, &lb1);
  const Seg2 sa{la0.x, la0.y, la1.x, la1.y};
  const Seg2 sb{lb0.x, lb0.y, lb1.x, lb1.y};
  Vec2d x{};
  // A collinear overlap (-1) also counts as no crossing, so the caller uses the end candidates.
  if (seg2Intersect(&sa, &sb, &x) != 1) return 0;
  const Vec3d local{x.x, x.y, 0.0};
  mat4ApplyPoint(&local, &frame, onA);
  seg3NearestPoint(b0, b1, onA, onB);
  return 1;
}

// Any result other than 1, including parallel segments, falls back to the ends. The strict < keeps
// the earliest of equal candidates, in the order b0, b1, a0, a1.
double seg3ClosestPoints(const Vec3d* a0, const Vec3d* a1, const Vec3d* b0, const Vec3d* b1,
                         Vec3d* onA, Vec3d* onB) {
  if (seg3ClosestPointsCrossing(a0, a1, b0, b1, onA, onB) == 1)
    return intersect3dNorm(intersect3dSub(*onA, *onB));
  double best = 0.0;
  bool have = false;
  auto consider = [&](const Vec3d& pa, const Vec3d& pb) {
    const double d = intersect3dNorm(intersect3dSub(pa, pb));
    if (!have || d < best) {
      have = true;
      best = d;
      *onA = pa;
      *onB = pb;
    }
  };
  Vec3d q{};
  seg3NearestPoint(a0, a1, b0, &q);
  consider(q, *b0);
  seg3NearestPoint(a0, a1, b1, &q);
  consider(q, *b1);
  seg3NearestPoint(b0, b1, a0, &q);
  consider(*a0, q);
  seg3NearestPoint(b0, b1, a1, &q);
  consider(*a1, q);
  return best;
}
