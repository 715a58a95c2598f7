// The contact tests' common ground: vector arithmetic, triangles and the
// records and facets made of them, the tools and contexts, and the oracles
// that give the exact (ball) or densely sampled (round tools) height at
// which a tool touches a triangle.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <vector>

#include "model/contact/contact_triangle.h"
#include "model/mesh/model_grid.h"

namespace contact_oracles_test {

inline constexpr double kPi = 3.14159265358979323846;
inline constexpr double kNone = -std::numeric_limits<double>::infinity();

inline Vec3d add(const Vec3d& a, const Vec3d& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vec3d sub(const Vec3d& a, const Vec3d& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec3d mul(const Vec3d& a, double s) { return {a.x * s, a.y * s, a.z * s}; }
inline double dot(const Vec3d& a, const Vec3d& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vec3d cross(const Vec3d& a, const Vec3d& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline double norm(const Vec3d& a) { return std::sqrt(dot(a, a)); }

struct Tri3 {
  Vec3d v[3];
};

inline ContactTriangle record(const Tri3& t, double px, double py, double radius, double ring = 0.0,
                              double corner = 0.0, double height = -1e9) {
  ContactTriangle r{};
  r.v[0] = t.v[0];
  r.v[1] = t.v[1];
  r.v[2] = t.v[2];
  r.position = {px, py, 1000.0};
  r.height = height;
  r.radius = radius;
  r.ringRadius = ring;
  r.cornerRadius = corner;
  r.kind = -1;
  return r;
}

inline ContactTriangle torusRecord(const Tri3& t, double px, double py, double ring, double corner,
                                   double height = -1e9) {
  return record(t, px, py, ring, ring, corner, height);
}

inline ToolShape makeTool(int16_t type, double radius, double corner) {
  ToolShape t{};
  t.type = type;
  t.radius = radius;
  t.cornerRadius = corner;
  t.length = 6.0;
  t.shankDiameter = 2.0 * radius;
  return t;
}

inline ToolShape taperedTool(int16_t type, double radius, double corner, double angle,
                             double length) {
  ToolShape t = makeTool(type, radius, corner);
  t.taperOn = 1;
  t.taperAngle = angle;
  t.length = length;
  return t;
}

inline ContactContext plainContext() {
  ContactContext ctx{};
  ctx.zFloor = -10000.0;
  ctx.zTop = 10000.0;
  return ctx;
}

inline ContactContext taperContext(const ToolShape& tool) {
  ContactContext ctx = plainContext();
  contactContextSetCone(&ctx, &tool);
  return ctx;
}

inline Facet facetOf(const Vec3d& a, const Vec3d& b, const Vec3d& c, const Vec3d& d) {
  Facet f{};
  f.v[0] = a;
  f.v[1] = b;
  f.v[2] = c;
  f.v[3] = d;
  return f;
}

inline Facet facetOf(const Tri3& t) { return facetOf(t.v[0], t.v[1], t.v[2], t.v[2]); }

// ---- Oracles -----------------------------------------------------------------

inline double pointSegmentDistance(const Vec3d& p, const Vec3d& a, const Vec3d& b) {
  const Vec3d u = sub(b, a);
  const double uu = dot(u, u);
  double f = uu > 0.0 ? dot(sub(p, a), u) / uu : 0.0;
  f = std::clamp(f, 0.0, 1.0);
  return norm(sub(p, add(a, mul(u, f))));
}

// Exact distance from p to the closed triangle.
inline double pointTriangleDistance(const Vec3d& p, const Tri3& t) {
  double best =
      std::min({pointSegmentDistance(p, t.v[0], t.v[1]), pointSegmentDistance(p, t.v[1], t.v[2]),
                pointSegmentDistance(p, t.v[2], t.v[0])});
  const Vec3d e1 = sub(t.v[1], t.v[0]);
  const Vec3d e2 = sub(t.v[2], t.v[0]);
  const Vec3d n = cross(e1, e2);
  const double nn = dot(n, n);
  if (nn < 1e-24) return best;
  const Vec3d w = sub(p, t.v[0]);
  // Barycentric coordinates of the projection of p onto the plane.
  const double a = dot(cross(w, e2), n) / nn;
  const double b = dot(cross(e1, w), n) / nn;
  if (a >= 0.0 && b >= 0.0 && a + b <= 1.0)
    best = std::min(best, std::fabs(dot(w, n)) / std::sqrt(nn));
  return best;
}

// Highest ball centre on the drop line whose distance to the triangle is r:
// bisection on the exact distance, which is convex along the line.
inline double ballOracle(const Tri3& t, double px, double py, double r) {
  double zmin = t.v[0].z, zmax = t.v[0].z;
  for (const Vec3d& v : t.v) {
    zmin = std::min(zmin, v.z);
    zmax = std::max(zmax, v.z);
  }
  const auto dist = [&](double h) { return pointTriangleDistance({px, py, h}, t); };
  double lo = zmin - r - 1.0, hi = zmax + r + 1.0;
  for (int i = 0; i < 300; ++i) {  // ternary search for the closest height
    const double m1 = lo + (hi - lo) / 3.0, m2 = hi - (hi - lo) / 3.0;
    if (dist(m1) < dist(m2)) {
      hi = m2;
    } else {
      lo = m1;
    }
  }
  double inside = 0.5 * (lo + hi);
  if (dist(inside) > r) return kNone;
  double outside = zmax + r + 1.0;
  for (int i = 0; i < 200; ++i) {
    const double mid = 0.5 * (inside + outside);
    (dist(mid) <= r ? inside : outside) = mid;
  }
  return inside;
}

// The lower surface of a convex, round tool: z relative to its centre point at
// horizontal distance rho from the axis, for rho up to reach.
// circles: the reach and every radius where the profile has a kink.
struct Profile {
  double reach;
  std::function<double(double)> lower;
  std::vector<double> circles;
};

inline Profile flatProfile(double radius) {
  return {radius, [](double) { return 0.0; }, {radius}};
}

inline Profile torusProfile(double ring, double corner) {
  return {ring + corner,
          [=](double rho) {
            if (rho <= ring) return -corner;
            const double off = std::min(rho - ring, corner);
            return -std::sqrt(corner * corner - off * off);
          },
          {ring + corner}};
}

// The tool's shape up to the taper's inner radius, then the taper's side.
inline Profile taperedProfile(const ToolShape& tool) {
  ToolCone cone;
  toolConeFromTool(&tool, &cone);
  const double r = tool.radius;
  const double c = tool.type == kToolBall ? r : (tool.type == kToolTorus ? tool.cornerRadius : 0.0);
  const double ring = r - c;
  return {cone.outerRadius,
          [=](double rho) {
            if (rho <= cone.innerRadius) {
              if (rho <= ring) return -c;
              const double off = std::min(rho - ring, c);
              return -std::sqrt(c * c - off * off);
            }
            return cone.innerZ + (cone.outerZ - cone.innerZ) * (rho - cone.innerRadius) /
                                     (cone.outerRadius - cone.innerRadius);
          },
          // A flat tool's taper starts with a kink at its radius.
          {cone.outerRadius, c > 0.0 ? cone.outerRadius : r}};
}

// Highest centre height at which the tool touches the triangle: the maximum
// of z - lower(rho) over the triangle's points within reach.  That function
// is concave (the tool is convex), so a dense sample refined by pattern search
// finds smooth interior maxima, and golden sections along the edges and the
// circles of the profile find those on the boundary and on kinks.
inline double profileOracle(const Tri3& t, double px, double py, const Profile& pr) {
  const auto g = [&](const Vec3d& x) {
    const double rho = std::hypot(x.x - px, x.y - py);
    if (rho > pr.reach) return kNone;
    return x.z - pr.lower(rho);
  };
  double best = kNone;
  for (const Vec3d& v : t.v) best = std::max(best, g(v));
  const Vec3d e1 = sub(t.v[1], t.v[0]);
  const Vec3d e2 = sub(t.v[2], t.v[0]);
  const auto at = [&](double a, double b) { return add(t.v[0], add(mul(e1, a), mul(e2, b))); };

  // Interior.
  const int n = 120;
  double ba = 0.0, bb = 0.0, bg = kNone;
  for (int i = 0; i <= n; ++i) {
    for (int j = 0; i + j <= n; ++j) {
      const double v = g(at(double(i) / n, double(j) / n));
      if (v > bg) {
        bg = v;
        ba = double(i) / n;
        bb = double(j) / n;
      }
    }
  }
  if (bg > kNone) {
    double step = 1.0 / n;
    for (int it = 0; it < 20000 && step > 1e-13; ++it) {
      double na = ba, nb = bb, ng = bg;
      for (int k = 0; k < 32; ++k) {
        const double a = ba + step * std::cos(k * kPi / 16.0);
        const double b = bb + step * std::sin(k * kPi / 16.0);
        if (a < 0.0 || b < 0.0 || a + b > 1.0) continue;
        const double v = g(at(a, b));
        if (v > ng) {
          ng = v;
          na = a;
          nb = b;
        }
      }
      if (ng > bg) {
        ba = na;
        bb = nb;
        bg = ng;
      } else {
        step *= 0.5;
      }
    }
    best = std::max(best, bg);
  }

  // Golden section of a concave function on [lo, hi].
  const auto golden = [](const std::function<double(double)>& f, double lo, double hi) {
    const double phi = (std::sqrt(5.0) - 1.0) / 2.0;
    double x1 = hi - phi * (hi - lo), x2 = lo + phi * (hi - lo);
    double f1 = f(x1), f2 = f(x2);
    for (int i = 0; i < 200; ++i) {
      if (f1 < f2) {
        lo = x1;
        x1 = x2;
        f1 = f2;
        x2 = lo + phi * (hi - lo);
        f2 = f(x2);
      } else {
        hi = x2;
        x2 = x1;
        f2 = f1;
        x1 = hi - phi * (hi - lo);
        f1 = f(x1);
      }
    }
    return std::max({f(lo), f(hi), f1, f2});
  };

  // Edges: the part within reach is one interval of the edge parameter.
  for (int i = 0; i < 3; ++i) {
    const Vec3d a = t.v[i];
    const Vec3d u = sub(t.v[(i + 1) % 3], a);
    const double qa = u.x * u.x + u.y * u.y;
    const double qb = 2.0 * ((a.x - px) * u.x + (a.y - py) * u.y);
    const double qc = (a.x - px) * (a.x - px) + (a.y - py) * (a.y - py) - pr.reach * pr.reach;
    double s1 = 0.0, s2 = 1.0;
    if (qa > 1e-24) {
      const double disc = qb * qb - 4.0 * qa * qc;
      if (disc < 0.0) continue;
      s1 = std::max(0.0, (-qb - std::sqrt(disc)) / (2.0 * qa));
      s2 = std::min(1.0, (-qb + std::sqrt(disc)) / (2.0 * qa));
      if (s1 > s2) continue;
    }
    const auto f = [&](double s) { return g(add(a, mul(u, std::clamp(s, s1, s2)))); };
    best = std::max(best, golden(f, s1, s2));
  }

  // The reach circle and the kinks inside the triangle (seen from above).
  const double det = e1.x * e2.y - e1.y * e2.x;
  for (const double radius : pr.circles) {
    if (!(std::fabs(det) > 1e-9)) break;
    const auto onCircle = [&](double phi, bool* inside) {
      const double x = px + radius * std::cos(phi), y = py + radius * std::sin(phi);
      const double wx = x - t.v[0].x, wy = y - t.v[0].y;
      const double a = (wx * e2.y - wy * e2.x) / det;
      const double b = (e1.x * wy - e1.y * wx) / det;
      *inside = a >= 0.0 && b >= 0.0 && a + b <= 1.0;
      return g(at(a, b));
    };
    const int m = 4096;
    for (int k = 0; k < m; ++k) {
      bool inside = false;
      const double v = onCircle(2.0 * kPi * k / m, &inside);
      if (!inside) continue;
      best = std::max(best, v);
      const auto f = [&](double phi) {
        bool in = false;
        const double w = onCircle(phi, &in);
        return in ? w : kNone;
      };
      best = std::max(best, golden(f, 2.0 * kPi * (k - 1) / m, 2.0 * kPi * (k + 1) / m));
    }
  }
  return best;
}

// Ball radius 2, flat radius 2, torus radius 3 with corner 1.
inline const ToolShape kBall = makeTool(kToolBall, 2.0, 2.0);
inline const ToolShape kFlat = makeTool(kToolFlat, 2.0, 0.0);
inline const ToolShape kTorus = makeTool(kToolTorus, 3.0, 1.0);
inline const ToolShape kTaperBall = taperedTool(kToolBall, 2.0, 2.0, 10.0, 6.0);

// Triangles around the origin: general ones, steep ones, level ones and ones
// with a vertical edge, filed by a fixed seed.
inline std::vector<Tri3> randomTriangles(unsigned seed, int count) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> xy(-5.0, 5.0), z(-3.0, 3.0);
  std::vector<Tri3> out;
  for (int i = 0; i < count; ++i) {
    Tri3 t;
    for (Vec3d& v : t.v) v = {xy(rng), xy(rng), z(rng)};
    switch (i % 4) {
      case 1:  // steep: nearly vertical
        t.v[1] = {t.v[0].x + 0.05 * z(rng), t.v[0].y + 0.05 * z(rng), t.v[0].z + 4.0};
        break;
      case 2:  // level
        t.v[1].z = t.v[2].z = t.v[0].z;
        break;
      case 3:  // a vertical edge
        t.v[1].x = t.v[0].x;
        t.v[1].y = t.v[0].y;
        break;
      default:
        break;
    }
    out.push_back(t);
  }
  return out;
}

}  // namespace contact_oracles_test
