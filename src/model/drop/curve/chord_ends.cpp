#include "model/drop/curve/chord_ends.h"

#include <cmath>

#include "model/drop/curve/chord_bounds.h"

namespace drop_curve_detail {

namespace {

constexpr double kTol = kDropCurveTol;

// Whether point i of the path is a found point of a cut (or a bridge), on
// which a chord can be judged.
bool chordSolid(const Pline* path, int i) {
  const int code = pointStatusCode(path->status[i]);
  const bool found = path->flags == nullptr || path->flags[i] == 1;
  return found && (code == kPointCut || code == kPointBridged);
}

double chordSlope(const Pline* path, int i, int j) {
  return (path->points[j].z - path->points[i].z) / (path->params[j] - path->params[i]);
}

}  // namespace

bool contactSlope(const ToolShape* tool, const Vec3d& position, const Vec3d* contacts, int i,
                  PointStatus status, const double dir[2], double* slope) {
  // A ball or torus touches where the surface of the tool's heights has the
  // normal from the contact to the centre of the corner's cross-section
  // through it; its slope along the path follows from that normal.  A flat
  // end touching with its rim gives no normal.
  if (contacts == nullptr || pointStatusKind(status) != 1) return false;
  const double rc = tool->cornerRadius;
  if (tool->type == kToolFlat || !(rc > kTol)) return false;
  const Vec3d& c = contacts[i];
  double qx = position.x;
  double qy = position.y;
  const double ring = tool->radius - rc;
  const double ex = c.x - position.x;
  const double ey = c.y - position.y;
  const double e = std::hypot(ex, ey);
  if (ring > kTol) {
    if (!(e > kTol)) return false;
    qx += ring * ex / e;
    qy += ring * ey / e;
  }
  const double nx = qx - c.x;
  const double ny = qy - c.y;
  const double nz = position.z - c.z;
  if (!(nz > kTol * std::sqrt(nx * nx + ny * ny + nz * nz))) return false;
  *slope = -(nx * dir[0] + ny * dir[1]) / nz;
  return true;
}

bool chordEnds(const Pline* path, const ToolShape* tool, double shortest, int b, double target,
               ChordEnds* e) {
  const int a = b - 1;
  const double* p = path->params;
  const Vec3d* pts = path->points;
  const int count = path->count;
  if (p[b] - p[a] < shortest) return false;
  if (!chordSolid(path, a) || !chordSolid(path, b) || plineIsBreakBetween(path, a, b) != 0)
    return false;
  const double sc = chordSlope(path, a, b);
  auto linked = [&](int u, int v) {
    return chordSolid(path, u) && chordSolid(path, v) && plineIsBreakBetween(path, u, v) == 0 &&
           p[v] - p[u] > kTol;
  };
  // The chord's direction in plan, for the slopes at the contacts.
  const double dx = pts[b].x - pts[a].x;
  const double dy = pts[b].y - pts[a].y;
  const double plan = std::hypot(dx, dy);
  e->dir[0] = plan > kTol ? dx / plan : 0.0;
  e->dir[1] = plan > kTol ? dy / plan : 0.0;
  const bool linkA = a > 0 && linked(a - 1, a);
  const bool linkB = b + 1 < count && linked(b, b + 1);
  const double n1 = linkA ? chordSlope(path, a - 1, a) : sc;
  const double n2 = linkB ? chordSlope(path, b, b + 1) : sc;
  double s1 = n1;
  double s2 = n2;
  const bool atA = contactSlope(tool, pts[a], path->axes, a, path->status[a], e->dir, &s1);
  const bool atB = contactSlope(tool, pts[b], path->axes, b, path->status[b], e->dir, &s2);
  const double span = p[b] - p[a];
  const double across = 1.0 / (kChordAirShare * std::sqrt(1.0 + sc * sc));
  auto offChord = [&](double u1, double u2, double share) {
    return chordRiseBound(u1, sc, u2, span) > share * target ||
           across * chordRiseBound(-u1, -sc, -u2, span) > share * target;
  };
  e->a = a;
  e->b = b;
  e->sc = sc;
  e->s1 = s1;
  e->s2 = s2;
  e->span = span;
  e->across = across;
  e->normal = 1.0 / std::sqrt(1.0 + sc * sc);
  e->ask = offChord(s1, s2, 1.0) || (!(atA && atB) && offChord(n1, n2, kChordSampleShare));
  return true;
}

}  // namespace drop_curve_detail
