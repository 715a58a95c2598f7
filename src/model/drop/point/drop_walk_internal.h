// Internals of the drop's walks, shared by contact_drop.cpp (the engines, the
// full walk and the list walk), ball_torus_walk.cpp (the candidate walks and
// the searches of balls and tori by their highest contact), ball_full_walk.cpp
// (the full walks of a ball over crowded cells) and flat_walk.cpp (the
// candidate walk of a flat tool).
// Not for use outside these files.
//
// The box, bound and contact tests below run in the innermost loops of every
// walk: they are defined here, inline, so that each walk keeps them inlined.
// The walks of the other files are declared at the end, instantiated there
// for facets (kFacets true) and triangles.
#pragma once

#include <emmintrin.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "base/default_init_vector.h"
#include "model/contact/contact_settings.h"
#include "model/contact/contact_triangle.h"
#include "model/drop/point/candidate_list.h"
#include "model/mesh/diagonal_extents.h"
#include "model/mesh/model.h"
#include "model/mesh/model_grid.h"
#include "model/mesh/triangle_plane.h"

namespace drop_walk_detail {

// The lowest point of the tool when its centre stands at height h (see
// contact_drop.h).
inline double lowestReach(const ToolShape* tool, double h) {
  switch (tool->type) {
    case kToolBall:
      return h - tool->radius;
    case kToolTorus:
      return h - tool->cornerRadius;
    case kToolConeFrustum:
      return h + tool->length;
    default:
      return h;
  }
}

// Reach of the tool beyond its axis for the box tests: its radius, widened by
// the cone growth while the taper is on, or half the shank of a frustum.
inline double boxReach(const ContactContext* ctx, const ToolShape* tool) {
  if (tool->type == kToolConeFrustum) return 0.5 * tool->shankDiameter;
  return tool->radius + (ctx->taperOn ? ctx->coneGrowth : 0.0);
}

// The position's xy and its 45-degree coordinates.
struct DropPoint {
  double x, y, u, v;
};

inline DropPoint dropPointOf(const Vec3d* p) {
  return {p->x, p->y, kModelDiagCos * p->x - kModelDiagCos * p->y,
          kModelDiagCos * p->y + kModelDiagCos * p->x};
}

// True when the surface's box lies farther than R from the point in x or y
// (or along the diagonals when the extents exist).
[[gnu::always_inline]] inline bool boxRejects(const FacetBoxSet* b, int i, const DropPoint& p,
                                              double R) {
  const Vec3d& mx = b->maxCorners[i];
  const Vec3d& mn = b->minCorners[i];
  if (p.x - R > mx.x || p.y - R > mx.y || mn.x > p.x + R || mn.y > p.y + R) return true;
  if (b->diagMin != nullptr && b->diagMax != nullptr) {
    const double* dmn = b->diagMin + 2 * static_cast<std::ptrdiff_t>(i);
    const double* dmx = b->diagMax + 2 * static_cast<std::ptrdiff_t>(i);
    if (p.u - R > dmx[0] || p.v - R > dmx[1] || dmn[0] > p.u + R || dmn[1] > p.v + R) return true;
  }
  return false;
}

// boxRejects for one point and reach with its sums worked out once, for a
// walk that asks it of many surfaces: the same sums give the same answers.
struct BoxWindow {
  double loX, loY, hiX, hiY, loU, loV, hiU, hiV;
  bool diagonals;
};

inline BoxWindow boxWindowOf(const FacetBoxSet* b, const DropPoint& p, double R) {
  return {p.x - R, p.y - R, p.x + R,
          p.y + R, p.u - R, p.v - R,
          p.u + R, p.v + R, b->diagMin != nullptr && b->diagMax != nullptr};
}

[[gnu::always_inline]] inline bool boxRejectsIn(const FacetBoxSet* b, int i, const BoxWindow& w) {
  const Vec3d& mx = b->maxCorners[i];
  const Vec3d& mn = b->minCorners[i];
  if (w.loX > mx.x || w.loY > mx.y || mn.x > w.hiX || mn.y > w.hiY) return true;
  if (w.diagonals) {
    const double* dmn = b->diagMin + 2 * static_cast<std::ptrdiff_t>(i);
    const double* dmx = b->diagMax + 2 * static_cast<std::ptrdiff_t>(i);
    if (w.loU > dmx[0] || w.loV > dmx[1] || dmn[0] > w.hiU || dmn[1] > w.hiV) return true;
  }
  return false;
}

// The bound of a surface with top maxZ at squared plan distance d2 from the
// axis; false when the tool cannot reach it (or for other tool types).
[[gnu::always_inline]] inline bool boundAtDistance(const ToolShape* tool, double maxZ, double d2,
                                                   double* bound) {
  const double r = tool->radius;
  if (!(d2 <= r * r)) return false;
  switch (tool->type) {
    case kToolBall:
      *bound = maxZ + std::sqrt(r * r - d2);
      break;
    case kToolFlat:
      *bound = maxZ;
      break;
    case kToolTorus: {
      const double rc = tool->cornerRadius;
      const double f = std::sqrt(d2) - (r - rc);
      *bound =
          f >= kContactTorusBoundTol ? maxZ + std::sqrt(std::max(0.0, rc * rc - f * f)) : maxZ + rc;
      break;
    }
    default:
      return false;
  }
  return *bound == *bound;  // a NaN bound cannot be ordered
}

// The squared plan distance from (x, y) to the box [mn, mx] (0 inside).
inline double planDistance2(double x, double y, const Vec3d& mn, const Vec3d& mx) {
  const double dx = x < mn.x ? mn.x - x : (x > mx.x ? x - mx.x : 0.0);
  const double dy = y < mn.y ? mn.y - y : (y > mx.y ? y - mx.y : 0.0);
  return dx * dx + dy * dy;
}

// The height bound of one surface for the tool (true when reachable), at the
// plan distance of the position from the surface's box.
[[gnu::always_inline]] inline bool candidateBound(const ToolShape* tool, const Vec3d& mn,
                                                  const Vec3d& mx, const DropPoint& p,
                                                  double* bound) {
  return boundAtDistance(tool, mx.z, planDistance2(p.x, p.y, mn, mx), bound);
}

// Relative slack of the box test of the full walk.
inline constexpr double kBoxBelowSlack = 1e-9;

// Relative slack that keeps rounding out of the order decisions of the walks.
inline constexpr double kBoundSlack = 1e-9;
// Relative margin of topSurelyReaching, far above the roundings it covers.
inline constexpr double kTopSureMargin = 1e-7;

// A limit of the bounds of the surfaces from a position of a walk's list on,
// from the top there: its key in the grid's order (keyed), else its max z
// plus the tool's largest lift over a surface, with the bound slack.  A walk
// that meets a limit below its best height stops there.  A top of minus
// infinity (the key of the surfaces out of reach of the whole cell, which
// come last) bounds nothing: its limit is minus infinity, not the NaN its
// slack would make, so that the walk stops there.
inline double boundLimitOfTop(double top, double lift, bool keyed) {
  if (top == -HUGE_VAL) return -HUGE_VAL;
  if (keyed) return top + kBoundSlack * (1.0 + std::fabs(top));
  return top + lift + kBoundSlack * (1.0 + std::fabs(top));
}

// A top from which boundLimitOfTop surely gives at least h: the limit adds
// a non-negative slack to the top (plus the lift), so a top above h (minus
// the lift) by a margin that covers every rounding reaches h.  A walk
// compares a top with it first and works the limit out only below it.
// Where h or the lift is not finite the threshold is NaN or infinite: no
// finite top passes it.
inline double topSurelyReaching(double h, double lift, bool keyed) {
  const double d = keyed ? 0.0 : lift;
  return h - d + kTopSureMargin * (1.0 + std::fabs(h) + std::fabs(d));
}

// Walk order of the candidates: higher bound first, then lower index.  As a
// "less" for the heap functions: a comes after b.
struct CandidateAfter {
  bool operator()(const CandidateEntry& a, const CandidateEntry& b) const {
    if (a.bound != b.bound) return a.bound < b.bound;
    return a.index > b.index;
  }
};

// Collects the reachable surfaces of indices (all count surfaces when null)
// into out (room for cap) with their bounds, unsorted (ball_torus_walk.cpp).
// Returns the count, or -1 when more than cap are reachable.  *lastPos /
// *lastIndex receive the last list position and surface walked.
int collectCandidates(const FacetBoxSet* boxes, CandidateEntry* out, int cap, const int* indices,
                      int count, const ToolShape* tool, const Vec3d* position, int* lastPos,
                      int* lastIndex);

// The end of every walk: what an untouched position reports.
inline int finishWalk(const ContactContext* ctx, const ToolShape* tool, const Vec3d* position,
                      int touched, int faceFound, Vec3d* contact) {
  if (!touched) {
    if (!ctx->keepUntouched) return 0;
    // The lowest point of the tool stands in for the contact.
    *contact = {position->x, position->y, lowestReach(tool, position->z)};
    return 1;
  }
  return faceFound ? 2 : 1;
}

// True when h lies within the context's [z floor, z top].
inline bool inZRange(const ContactContext* ctx, double h) {
  return h >= ctx->zFloor && h <= ctx->zTop;
}

// Relative margin of planeBoundReaches.
inline constexpr double kPlaneBoundSure = 1e-9;

// Upper bound of the height the tool can reach on a triangle, from its plane:
// the tool's reference ring (radius 0 for a ball, R - rc for a torus, R for a
// flat tool) stays within the slab of half width rc (ball r, flat 0) about
// the plane, so its height is at most the plane's height at the axis plus
// ring x tan(slope) + rc / cos(slope).  No bound (infinity) for steep or
// ill-shaped triangles, where the numbers would not be trustworthy.
inline double planeBoundOf(const SurfacePlane& pl, double x, double y, double ring, double rc) {
  if (pl.nz == 0.0) return HUGE_VAL;
  const double zAxis = pl.az - (pl.nx * (x - pl.ax) + pl.ny * (y - pl.ay)) / pl.nz;
  return zAxis + (ring * pl.hxy + rc * pl.len) / std::fabs(pl.nz);
}

// True when planeBoundOf(pl, x, y, ring, rc) surely lies at h or above,
// shown without its divisions: the bound less h, times |nz|, is at least a
// margin far above the rounding of either computation.  False when in
// doubt (and for a plane without a bound, whose bound is infinite).
inline bool planeBoundReaches(const SurfacePlane& pl, double x, double y, double ring, double rc,
                              double h) {
  const double a = std::fabs(pl.nz);
  if (!(a > 0.0)) return false;
  const double across = pl.nx * (x - pl.ax) + pl.ny * (y - pl.ay);
  const double room =
      (pl.az - h) * a - (pl.nz > 0.0 ? across : -across) + (ring * pl.hxy + rc * pl.len);
  return room >= kPlaneBoundSure * a * (1.0 + std::fabs(h));
}

// The same from the triangle's vertices.
inline double planeBound(const Vec3d& a, const Vec3d& b, const Vec3d& c, double x, double y,
                         double ring, double rc) {
  return planeBoundOf(surfacePlaneOf(a, b, c), x, y, ring, rc);
}

// Slack of the plane bound against rounding of both computations.
inline constexpr double kPlaneBoundSlack = 1e-7;

// How far the plane bound of a ball or torus may be lowered, by how far the
// plane's touch point lies from the triangle.
//
// Over the plane, a ball of radius rc whose axis stands at a touches at plan
// point x at the plane's height there plus sqrt(rc^2 - |x - a|^2): a concave
// function whose curvature is at least 1 / rc in every direction, highest
// (its plane bound) at its touch point q(a), which lies rc sin(slope) uphill
// of a.  So no point of the triangle lifts it higher than its plane bound
// minus d^2 / (2 rc), d the plan distance from q(a) to the triangle's box.
//
// A torus is the union of such balls with axes a = p + o, |o| <= ring, p the
// drop axis.  Their plane bounds are the torus' bound less tan(slope)
// (ring - u . o), u the plan direction uphill, which is at least
// tan(slope) |o - ring u|^2 / (2 ring).  Their touch points lie |o - ring u|
// from the torus' touch point c = q(p) + ring u, so d >= D - |o - ring u|,
// D the distance from c to the box; the least sum of both losses over
// |o - ring u| is D^2 / (2 (rc + ring / tan(slope))).  Also d >= D0 - ring,
// D0 the distance from q(p): the larger loss serves.
//
// The loss is worked out from the squared plan distances of two points to
// the set that holds the triangle (its box, or the triangle itself): q(p),
// and for a torus on a tilted plane c.  Either term alone serves too.
struct PlaneBoundLoss {
  double qx, qy;  // q(p)
  double cx, cy;  // c, where there is one (hasC)
  double ring, rc;
  double cDivisor;  // the divisor of the loss from c
  bool hasC;

  // The loss from q(p), at squared distance d2 from the set.
  [[gnu::always_inline]] double atAxis(double d2) const {
    if (!(ring > 0.0)) return d2 / (2.0 * rc);
    const double d = std::sqrt(d2) - ring;
    return d > 0.0 ? d * d / (2.0 * rc) : 0.0;
  }
  // The loss from c, at squared distance c2 from the set.
  [[gnu::always_inline]] double atRing(double c2) const { return c2 / cDivisor; }
  // The larger of both, from the squared distances of each point
  // (dist2(x, y)).
  template <class Distance2>
  [[gnu::always_inline]] double of(const Distance2& dist2) const {
    const double loss = atAxis(dist2(qx, qy));
    return hasC ? std::max(loss, atRing(dist2(cx, cy))) : loss;
  }
};

inline PlaneBoundLoss planeBoundLossOf(const SurfacePlane& pl, double x, double y, double ring,
                                       double rc) {
  // Uphill in plan: against the plan part of the upward normal.
  const double up = pl.nz > 0.0 ? -1.0 : 1.0;
  const double s = up * rc / pl.len;
  PlaneBoundLoss l{x + s * pl.nx, y + s * pl.ny, 0.0, 0.0, ring, rc, 0.0, false};
  if (ring > 0.0 && pl.hxy > 0.0) {
    const double w = up * ring / pl.hxy;
    l.cx = l.qx + w * pl.nx;
    l.cy = l.qy + w * pl.ny;
    l.cDivisor = 2.0 * (rc + ring * std::fabs(pl.nz) / pl.hxy);
    l.hasC = true;
  }
  return l;
}

// The squared plan distance from (x, y) to the segment from the origin to e
// (w = (x, y) relative to the segment's start).
inline double segmentDistance2(double wx, double wy, double ex, double ey) {
  const double ee = ex * ex + ey * ey;
  // The parameter of the nearest point, clamped to the segment.  A point
  // beside an end of a segment of finite length gets that end without the
  // division: a quotient outside [0, 1] would be clamped to the same 0 or 1
  // (the division rounds monotonically, and ee / ee is 1).  A NaN, and an
  // infinite length (whose quotients may be NaN), still divide.
  const double along = wx * ex + wy * ey;
  double t;
  if (!(ee > 0.0)) {
    t = 0.0;
  } else if (ee < HUGE_VAL && along <= 0.0) {
    t = 0.0;
  } else if (ee < HUGE_VAL && along >= ee) {
    t = 1.0;
  } else {
    t = std::clamp(along / ee, 0.0, 1.0);
  }
  const double dx = wx - t * ex, dy = wy - t * ey;
  return dx * dx + dy * dy;
}

// The squared plan distance from (x, y) to the triangle with first vertex
// (ax, ay) and plan edges e1, e2 from it: 0 inside, else the least distance
// to its sides.  Rounding near a side leaves a distance near 0 either way.
[[gnu::always_inline]] inline double triangleDistance2(double ax, double ay, const Vec3d& e1,
                                                       const Vec3d& e2, double x, double y) {
  const double wx = x - ax, wy = y - ay;
  const double c = e1.x * e2.y - e1.y * e2.x;
  const double sign = c < 0.0 ? -1.0 : 1.0;
  const double u = sign * (wx * e2.y - wy * e2.x);
  const double v = sign * (e1.x * wy - e1.y * wx);
  if (c != 0.0 && u >= 0.0 && v >= 0.0 && u + v <= sign * c) return 0.0;
  return std::min({segmentDistance2(wx, wy, e1.x, e1.y), segmentDistance2(wx, wy, e2.x, e2.y),
                   segmentDistance2(wx - e1.x, wy - e1.y, e2.x - e1.x, e2.y - e1.y)});
}

// The squared plan distance from (x, y) to the nearest vertex of the
// triangle with first vertex (ax, ay) and plan edges e1, e2 from it: never
// less than triangleDistance2.
[[gnu::always_inline]] inline double nearestVertexDistance2(double ax, double ay, const Vec3d& e1,
                                                            const Vec3d& e2, double x, double y) {
  const double wx = x - ax, wy = y - ay;
  const double ux = wx - e1.x, uy = wy - e1.y;
  const double vx = wx - e2.x, vy = wy - e2.y;
  return std::min({wx * wx + wy * wy, ux * ux + uy * uy, vx * vx + vy * vy});
}

// True when the plan of a triangle lies beyond one of its sides' lines
// farther than R from (x, y), with a margin (sideReachOf): then no point of
// the triangle lies within the tool's radius in plan, and no case of a
// contact test of a flat tool (or of any tool that reaches R from its axis)
// finds anything.  pl: the triangle's plane from the grid (its first vertex
// ax, ay; nz, the plan cross product of its edges, 0 for steep triangles and
// slivers); e1, e2: its edges from the first vertex.  False when in doubt.
inline bool planBeyondSide(const SurfacePlane& pl, const Vec3d& e1, const Vec3d& e2, double x,
                           double y, double R2) {
  const SideReach reach = sideReachOf(pl.nz, pl.ax, pl.ay, e1.x, e1.y, e2.x, e2.y, R2);
  return beyondSide(reach, pl.ax, pl.ay, e1.x, e1.y, e2.x, e2.y, x, y);
}

// The flat ring and the corner radius of a plain tool shape (ball, flat or
// torus), as the plane bounds take them; false for other shapes.
inline bool toolRingAndCorner(const ToolShape* tool, double* ring, double* rc) {
  switch (tool->type) {
    case kToolBall:
      *ring = 0.0;
      *rc = tool->radius;
      return true;
    case kToolFlat:
      *ring = tool->radius;
      *rc = 0.0;
      return true;
    case kToolTorus:
      *ring = tool->radius - tool->cornerRadius;
      *rc = tool->cornerRadius;
      return true;
    default:
      return false;
  }
}

// surelyBelow (below) of a facet with vertices v where the grid gives no
// planes: by the planes of its triangles, for a tool with the given ring and
// corner radius.
inline bool facetSurelyBelow(const Vec3d* v, const Vec3d* start, double ring, double rc, double h) {
  double bound = planeBound(v[0], v[1], v[2], start->x, start->y, ring, rc);
  if (!facetOneTriangle(v)) {
    bound = std::max(bound, planeBound(v[0], v[2], v[3], start->x, start->y, ring, rc));
  }
  return bound + kPlaneBoundSlack * (1.0 + std::fabs(bound)) < h;
}

// The planes of surface i as modelGridPlanes makes them (a facet of two
// triangles gets no normal), for the walks over a grid that holds none: the
// same computation, so the same planes to the bit.
// ownPlanesFrom takes the surface's vertices v, decoded by the caller.
// ownSurfacePlaneFrom makes the first of the two alone.
template <bool kFacets>
SurfacePlane ownSurfacePlaneFrom(const Vec3d* v) {
  SurfacePlane plane = surfacePlaneOf(v[0], v[1], v[2]);
  if (kFacets && !facetOneTriangle(v)) plane.nz = NAN;
  return plane;
}

template <bool kFacets>
void ownPlanesFrom(const Vec3d* v, SurfacePlane* plane, TrianglePlane* triangle) {
  *plane = ownSurfacePlaneFrom<kFacets>(v);
  trianglePlaneOf(v[0], v[1], v[2], triangle);
}

template <bool kFacets>
void ownPlanesOf(const ContactContext* ctx, int i, SurfacePlane* plane, TrianglePlane* triangle) {
  const Vec3d* v;
  Vec3d scratch[4];
  if constexpr (kFacets) {
    v = contactFacetVertices(ctx, i, scratch);
  } else {
    v = ctx->triangles->items[i].v;
  }
  ownPlanesFrom<kFacets>(v, plane, triangle);
}

// surelyBelow of a surface from its plane pl (with a normal) and its box
// (mn, mx), for a tool with the given ring and corner radius; where the box
// leaves the surface in doubt, from its triangle, which triangle() gives
// (a const TrianglePlane*, or null for none).  triangle() is called only
// then, so that a triangle made on demand is made for few surfaces.
template <class Triangle>
[[gnu::always_inline]] inline bool planeSurelyBelowWith(const SurfacePlane& pl,
                                                        const Triangle& triangle, const Vec3d& mn,
                                                        const Vec3d& mx, const Vec3d* start,
                                                        double ring, double rc, double h) {
  // Without a corner the plane bound alone decides.
  if (!(rc > 0.0) && planeBoundReaches(pl, start->x, start->y, ring, rc, h)) return false;
  const double bound = planeBoundOf(pl, start->x, start->y, ring, rc);
  const double slack = kPlaneBoundSlack * (1.0 + std::fabs(bound));
  if (bound + slack < h) return true;
  if (!(rc > 0.0) || bound == HUGE_VAL) return false;
  // The lowered bound, with the slack of the bound and of its loss: from
  // the box, then, where that is not enough, from the triangle.
  const auto settles = [&](double loss) {
    return bound + slack + kPlaneBoundSlack * loss < h + loss;
  };
  const PlaneBoundLoss lowering = planeBoundLossOf(pl, start->x, start->y, ring, rc);
  if (settles(lowering.of([&](double qx, double qy) { return planDistance2(qx, qy, mn, mx); }))) {
    return true;
  }
  const TrianglePlane* t = triangle();
  if (t == nullptr) return false;
  const double ax = pl.ax, ay = pl.ay;
  // Most triangles that the box leaves in doubt are settled either way
  // before their exact distances: no point of a triangle lies farther than
  // its nearest vertex, so where the loss from the vertices is not enough,
  // the triangle's is not either; then the triangle's loss from q(p) alone
  // often is.
  if (!settles(lowering.of([&](double qx, double qy) {
        return nearestVertexDistance2(ax, ay, t->e1, t->e2, qx, qy);
      }))) {
    return false;
  }
  const double nearAxis =
      lowering.atAxis(triangleDistance2(ax, ay, t->e1, t->e2, lowering.qx, lowering.qy));
  if (settles(nearAxis)) return true;
  return lowering.hasC &&
         settles(std::max(nearAxis, lowering.atRing(triangleDistance2(ax, ay, t->e1, t->e2,
                                                                      lowering.cx, lowering.cy))));
}

// planeSurelyBelowWith of a surface whose triangle t (or null) is at hand.
inline bool planeSurelyBelow(const SurfacePlane& pl, const TrianglePlane* t, const Vec3d& mn,
                             const Vec3d& mx, const Vec3d* start, double ring, double rc,
                             double h) {
  return planeSurelyBelowWith(
      pl, [t] { return t; }, mn, mx, start, ring, rc, h);
}

// The test of planeSurelyBelow on a surface with vertices v and box
// (mn, mx) where the grid holds no planes: its planes made as the grid would
// make them (ownPlanesFrom), so that it settles the surfaces the same test
// settles over a grid with planes.  A facet of two triangles gets the plane
// bound of each (facetSurelyBelow); a triangle without a plane (corners that
// are not finite) is not ruled out.
template <bool kFacets>
inline bool ownPlanesSurelyBelow(const Vec3d* v, const Vec3d& mn, const Vec3d& mx,
                                 const Vec3d* start, double ring, double rc, double h) {
  // Most surfaces are settled by the plane bound or the box alone: the
  // triangle's plane (a root and a division) is made only for the others.
  const SurfacePlane pl = ownSurfacePlaneFrom<kFacets>(v);
  if (pl.nz == pl.nz) {
    TrianglePlane t;
    const auto triangle = [&] {
      trianglePlaneOf(v[0], v[1], v[2], &t);
      return static_cast<const TrianglePlane*>(&t);
    };
    return planeSurelyBelowWith(pl, triangle, mn, mx, start, ring, rc, h);
  }
  if constexpr (kFacets) return facetSurelyBelow(v, start, ring, rc, h);
  return false;
}

// True when the surface cannot reach height h (so its contact test would
// change nothing).  Only for the plain tool shapes without the taper cone.
// boxes: the surfaces' boxes and planes, or null.
template <bool kFacets>
inline bool surelyBelow(const ContactContext* ctx, int i, const Vec3d* start, const ToolShape* tool,
                        double h, const FacetBoxSet* boxes) {
  const SurfacePlane* planes = boxes != nullptr ? boxes->planes : nullptr;
  double ring, rc;
  if (!toolRingAndCorner(tool, &ring, &rc) || ctx->taperOn) return false;
  double bound;
  if (planes != nullptr && planes[i].nz == planes[i].nz) {
    const TrianglePlane* t = boxes->trianglePlanes != nullptr ? &boxes->trianglePlanes[i] : nullptr;
    return planeSurelyBelow(planes[i], t, boxes->minCorners[i], boxes->maxCorners[i], start, ring,
                            rc, h);
  } else {
    Vec3d scratch[4];
    const Vec3d* v;
    if constexpr (kFacets) {
      v = contactFacetVertices(ctx, i, scratch);
    } else {
      v = ctx->triangles->items[i].v;
    }
    if (boxes != nullptr && boxes->minCorners != nullptr && boxes->maxCorners != nullptr) {
      return ownPlanesSurelyBelow<kFacets>(v, boxes->minCorners[i], boxes->maxCorners[i], start,
                                           ring, rc, h);
    }
    if constexpr (kFacets) return facetSurelyBelow(v, start, ring, rc, h);
    bound = planeBound(v[0], v[1], v[2], start->x, start->y, ring, rc);
  }
  return bound + kPlaneBoundSlack * (1.0 + std::fabs(bound)) < h;
}

// The squared plan distance from p to the box (mn, mx); 0 inside it.
[[gnu::always_inline]] inline double boxPlanDistance2(const Vec3d& mn, const Vec3d& mx,
                                                      const DropPoint& p) {
  const double dx = p.x < mn.x ? mn.x - p.x : (p.x > mx.x ? p.x - mx.x : 0.0);
  const double dy = p.y < mn.y ? mn.y - p.y : (p.y > mx.y ? p.y - mx.y : 0.0);
  return dx * dx + dy * dy;
}

// Two doubles worked on at once (one SSE2 register on x86-64).
typedef double PlanPair __attribute__((vector_size(16)));

// boxPlanDistance2 without a branch, for the walks that test many boxes in a
// row: over a crowded cell, which side of a box the point lies on follows no
// pattern a branch could learn.  For a box whose corners are in order
// (*ordered: neither plan coordinate of mn above that of mx, none a NaN) it
// is the same to the bit, whatever the point.
[[gnu::always_inline]] inline double orderedBoxPlanDistance2(const Vec3d& mn, const Vec3d& mx,
                                                             const DropPoint& p, bool* ordered) {
  *ordered = (mn.x <= mx.x) & (mn.y <= mx.y);
  const PlanPair at = {p.x, p.y};
  const PlanPair zero = {0.0, 0.0};
  // Beyond the low side and beyond the high side: at most one is positive.
  // An infinite side less an infinite point gives a NaN, which counts as 0,
  // as boxPlanDistance2 counts that side.
  const PlanPair below = PlanPair{mn.x, mn.y} - at;
  const PlanPair above = at - PlanPair{mx.x, mx.y};
  const PlanPair out = below > above ? below : above;
  const PlanPair d = out > zero ? out : zero;
  return d[0] * d[0] + d[1] * d[1];
}

// boxBelow for a ball of squared radius rr, without the tool's case, from
// the squared plan distance d2 of the box: the same arithmetic, so the same
// answer.  Both tests are worked out and joined without a branch.
[[gnu::always_inline]] inline bool ballBelowAt(double rr, double d2, const Vec3d& mx, double h) {
  const bool beyond = d2 > rr * (1.0 + kBoxBelowSlack);
  const double bound = mx.z + std::sqrt(rr - std::min(d2, rr));
  return beyond | (bound + kBoxBelowSlack * (1.0 + std::fabs(bound)) < h);
}

// A mask of two lanes, all ones where a test holds.
typedef long long LanePair __attribute__((vector_size(16)));

// The lanes of a mask as bits 0 and 1.
[[gnu::always_inline]] inline int laneBits(LanePair mask) {
  return _mm_movemask_pd(reinterpret_cast<__m128d>(mask));
}

// ballBelowAt for two boxes at once, one in each lane: the same arithmetic
// in each lane (the square root of SSE2 rounds as std::sqrt does), so the
// same answers, as bits 0 and 1.
[[gnu::always_inline]] inline int ballBelowPair(double rr, PlanPair d2, PlanPair top, double h) {
  const PlanPair rrs = {rr, rr};
  const PlanPair hs = {h, h};
  const LanePair beyond = d2 > rrs * (1.0 + kBoxBelowSlack);
  const PlanPair nearest = rrs < d2 ? rrs : d2;
  const PlanPair bound = top + static_cast<PlanPair>(_mm_sqrt_pd(rrs - nearest));
  const LanePair signBit = {std::numeric_limits<long long>::min(),
                            std::numeric_limits<long long>::min()};
  const PlanPair size = reinterpret_cast<PlanPair>(reinterpret_cast<LanePair>(bound) & ~signBit);
  return laneBits(beyond) | laneBits(bound + kBoxBelowSlack * (1.0 + size) < hs);
}

// The squared plan distances (orderedBoxPlanDistance2) of the boxes (mna,
// mxa) and (mnb, mxb) from the point at, one in each lane, and in *ordered
// bit 0 and bit 1 whether each box's corners are in order.
[[gnu::always_inline]] inline PlanPair boxPlanDistance2Pair(const Vec3d& mna, const Vec3d& mxa,
                                                            const Vec3d& mnb, const Vec3d& mxb,
                                                            PlanPair at, int* ordered) {
  const PlanPair zero = {0.0, 0.0};
  const PlanPair lowA = {mna.x, mna.y}, highA = {mxa.x, mxa.y};
  const PlanPair lowB = {mnb.x, mnb.y}, highB = {mxb.x, mxb.y};
  const LanePair inOrderA = lowA <= highA;
  const LanePair inOrderB = lowB <= highB;
  *ordered = laneBits(LanePair{inOrderA[0], inOrderB[0]} & LanePair{inOrderA[1], inOrderB[1]});
  const PlanPair belowA = lowA - at, aboveA = at - highA;
  const PlanPair belowB = lowB - at, aboveB = at - highB;
  const PlanPair outA = belowA > aboveA ? belowA : aboveA;
  const PlanPair outB = belowB > aboveB ? belowB : aboveB;
  const PlanPair dA = outA > zero ? outA : zero;
  const PlanPair dB = outB > zero ? outB : zero;
  const PlanPair sqA = dA * dA, sqB = dB * dB;
  return PlanPair{sqA[0], sqB[0]} + PlanPair{sqA[1], sqB[1]};
}

// True when the box at squared plan distance d2 lies beyond the tool's
// radius (boxBelowAt's first test).
[[gnu::always_inline]] inline bool boxBeyondAt(const ToolShape* tool, double d2) {
  const double r = tool->radius;
  return d2 > r * r * (1.0 + kBoxBelowSlack);
}

// The least height that boxBelowAt finds a box within the radius (not
// boxBeyondAt) below: its bound plus the slack, or infinity where it has no
// bound.  boxBelowAt(tool, d2, mx, h) is boxLimitAt(tool, d2, mx) < h for
// such a box, whatever h: a walk that tests one box at several heights
// keeps its limit.
[[gnu::always_inline]] inline double boxLimitAt(const ToolShape* tool, double d2, const Vec3d& mx) {
  const double r = tool->radius;
  double bound;
  if (!boundAtDistance(tool, mx.z, std::min(d2, r * r), &bound)) return HUGE_VAL;
  return bound + kBoxBelowSlack * (1.0 + std::fabs(bound));
}

// boxBelow (below) from the squared plan distance d2 of the box with top
// corner mx, worked out by the caller: the same arithmetic.
[[gnu::always_inline]] inline bool boxBelowAt(const ToolShape* tool, double d2, const Vec3d& mx,
                                              double h) {
  return boxBeyondAt(tool, d2) || boxLimitAt(tool, d2, mx) < h;
}

// Margin of torusLiftShort, in parts of the heights' size: far above the
// slack of the box's limit (boxLimitAt) and the rounding of both tests; and
// the least height missing that it decides, so that the rounding of its
// squares stays far below the margin.
inline constexpr double kLiftShortMargin = 4e-9;
inline constexpr double kLiftShortLeast = 1e-6;

// True when the limit of a box (boxLimitAt) with top z at squared plan
// distance d2 from the axis of a torus (radius R, ring and corner rc) lies
// surely below h, decided without a root: the corner lifts the torus
// sqrt(rc^2 - (d - ring)^2) at distance d = sqrt(d2) past the ring, which
// stays below the height m still missing where (d - ring)^2 > rc^2 - m^2,
// that is d2 + ring^2 - (rc^2 - m^2) > 2 ring d, squared on both sides.
// False where it cannot tell.  Most boxes a walk tests within the reach
// lie low at its rim.
inline bool torusLiftShort(double d2, double z, double R, double ring, double rc, double h) {
  const double missing = h - z - kLiftShortMargin * (1.0 + std::fabs(z) + std::fabs(h) + rc);
  if (!(missing > kLiftShortLeast) || !(ring >= 0.0)) return false;
  const double dd = std::min(d2, R * R);
  // Within the ring (and its tolerance, widened) the corner lifts fully.
  const double inner = (ring + 2.0 * kContactTorusBoundTol) * (ring + 2.0 * kContactTorusBoundTol);
  if (!(dd >= inner)) return false;
  const double gap = dd + ring * ring - (rc * rc - missing * missing);
  return gap > 0.0 && gap * gap > 4.0 * ring * ring * dd * (1.0 + kLiftShortMargin);
}

// Margins of torusFaceSurelyFails: the distance by which the touch point
// must lie outside the box, in parts of the box's diagonal and of the size
// of the coordinates, and the least sine of the angle between the
// triangle's edges, squared, for which the test decides (it bounds the
// rounding of the face case's barycentric coordinates).  The tilt of the
// plane must lie this far from the face case's bounds of the tilt.
inline constexpr double kFaceFailBoxPart = 1e-6;
inline constexpr double kFaceFailCoordPart = 1e-9;
inline constexpr double kFaceFailLeastSine2 = 1e-6;
inline constexpr double kFaceFailTiltMargin = 1e-12;

// True when the face case of a torus at p surely fails on a surface with
// the grid's plane pl and box (mn, mx), decided without its triangle's
// plane: the face case touches the plane at a point whose plan position
// the plane's normal gives (straight under the axis on a level plane, off
// it uphill on a tilted one), and no point outside the triangle's box by a
// margin far above the rounding of the case's own test lies in the
// triangle.  False where it cannot tell (a plane without a bound, a sliver,
// a tilt at the case's bounds).
inline bool torusFaceSurelyFails(const SurfacePlane& pl, const Vec3d& mn, const Vec3d& mx,
                                 const DropPoint& p, double ring, double rc) {
  const double len = pl.len;
  const double hxy = pl.hxy;
  if (!(pl.nz != 0.0) || !(len > 0.0) || !(hxy > 0.0)) return false;
  const double ex = mx.x - mn.x, ey = mx.y - mn.y, ez = mx.z - mn.z;
  const double diag2 = ex * ex + ey * ey + ez * ez;
  // |e1 x e2|^2 = |e1|^2 |e2|^2 sin^2, and neither edge is longer than the
  // diagonal.
  if (!(len * len >= kFaceFailLeastSine2 * diag2 * diag2)) return false;
  // The box grown by the margin (ex + ey + ez is at least the diagonal),
  // relative to the point.
  const double margin = kFaceFailBoxPart * (ex + ey + ez) +
                        kFaceFailCoordPart * (1.0 + std::fabs(p.x) + std::fabs(p.y) + ring + rc);
  const double loX = mn.x - margin - p.x, hiX = mx.x + margin - p.x;
  const double loY = mn.y - margin - p.y, hiY = mx.y + margin - p.y;
  // The tilt |nz| / len against the case's bounds, without the division.
  const double nz = std::fabs(pl.nz);
  if (nz > (kContactRoundTiltLo + kFaceFailTiltMargin) * len &&
      nz < (kContactRoundTiltHi - kFaceFailTiltMargin) * len) {
    // Along the plan part of the downward normal: the touch point lies at
    // (nx, ny) (ring / hxy + rc / len) from the point, its sign turned
    // downward; both sides are scaled by hxy len.
    const double along = (pl.nz > 0.0 ? -1.0 : 1.0) * (ring * len + rc * hxy);
    const double scale = hxy * len;
    const double dx = along * pl.nx, dy = along * pl.ny;
    return dx < loX * scale || dx > hiX * scale || dy < loY * scale || dy > hiY * scale;
  }
  if (!(nz > (kContactRoundTiltHi + kFaceFailTiltMargin) * len)) return false;
  // Level: straight under the axis.
  return 0.0 < loX || 0.0 > hiX || 0.0 < loY || 0.0 > hiY;
}

// True when a surface with box [mn, mx] surely cannot reach height h: its box
// lies beyond the radius in plan, or its bound lies below h by more than any
// rounding of a contact's height.  Such a surface changes nothing in a walk.
inline bool boxBelow(const ToolShape* tool, const Vec3d& mn, const Vec3d& mx, const DropPoint& p,
                     double h) {
  return boxBelowAt(tool, boxPlanDistance2(mn, mx, p), mx, h);
}

// The contact test of surface i of the context's facets or triangles; from
// the planes of the selection's grid (when boxes holds them) for a surface of
// one triangle and a plain tool without the cone.
template <bool kFacets>
inline int surfaceContact(const ContactContext* ctx, int i, const Vec3d* start,
                          const ToolShape* tool, double* height, Vec3d* contact, int* kind,
                          const FacetBoxSet* boxes) {
  if (boxes != nullptr && boxes->trianglePlanes != nullptr && !ctx->taperOn &&
      boxes->planes[i].nz == boxes->planes[i].nz &&
      (tool->type == kToolBall || tool->type == kToolFlat || tool->type == kToolTorus)) {
    Vec3d scratch[4];
    const Vec3d* v = kFacets ? contactFacetVertices(ctx, i, scratch) : ctx->triangles->items[i].v;
    return contactTriangleShapePlain(v, boxes->trianglePlanes[i], start, tool, kFacets, height,
                                     contact, kind);
  }
  if constexpr (kFacets) {
    Vec3d scratch[4];
    return contactFacetShape(ctx, contactFacetVertices(ctx, i, scratch), start, tool, height,
                             contact, kind);
  } else {
    return contactTriangleShape(ctx, &ctx->triangles->items[i].v[0].x, start, tool, height, contact,
                                kind);
  }
}

// surelyBelow at h, then, where it is not, the contact test of surface i
// (surfaceContact) offered the height offered() gives, into *height: -1 when
// the surface surely lies below h, else the contact's result.  A facet that
// the selection's grid gives no planes is decoded once for both.
template <bool kFacets, class Offered>
inline int contactUnlessBelow(const ContactContext* ctx, int i, const Vec3d* start,
                              const ToolShape* tool, double h, Offered offered, double* height,
                              Vec3d* contact, int* kind, const FacetBoxSet* boxes) {
  if constexpr (kFacets) {
    if (boxes != nullptr && boxes->planes == nullptr && boxes->trianglePlanes == nullptr &&
        boxes->minCorners != nullptr && boxes->maxCorners != nullptr && !ctx->taperOn &&
        (tool->type == kToolBall || tool->type == kToolTorus)) {
      Vec3d scratch[4];
      const Vec3d* v = contactFacetVertices(ctx, i, scratch);
      double ring, rc;
      toolRingAndCorner(tool, &ring, &rc);
      if (ownPlanesSurelyBelow<true>(v, boxes->minCorners[i], boxes->maxCorners[i], start, ring, rc,
                                     h)) {
        return -1;
      }
      *height = offered();
      return contactFacetShape(ctx, v, start, tool, height, contact, kind);
    }
  }
  if (surelyBelow<kFacets>(ctx, i, start, tool, h, boxes)) return -1;
  *height = offered();
  return surfaceContact<kFacets>(ctx, i, start, tool, height, contact, kind, boxes);
}

// The bookkeeping of a walk after the contact test of a surface with result
// r at the height position->z: touched and face contacts.  Returns r.
inline int noteContact(const ContactContext* ctx, int r, const Vec3d* position, int* touched,
                       int* faceFound) {
  if (r <= 0) return r;
  if (r == 2 && inZRange(ctx, position->z)) *faceFound = 1;
  *touched = 1;
  return r;
}

// One surface of a walk: the contact test (skipped when the surface surely
// lies below the height), then the bookkeeping of touched and face contacts.
// Returns the contact's result.
template <bool kFacets>
inline int walkOne(const ContactContext* ctx, int i, const Vec3d* start, const ToolShape* tool,
                   Vec3d* position, Vec3d* contact, int* kind, int* touched, int* faceFound,
                   const FacetBoxSet* boxes = nullptr) {
  if (surelyBelow<kFacets>(ctx, i, start, tool, position->z, boxes)) {
    return 0;
  }
  return noteContact(
      ctx, surfaceContact<kFacets>(ctx, i, start, tool, &position->z, contact, kind, boxes),
      position, touched, faceFound);
}

// The full walk of either engine.  Facets stop before the box test, triangles
// after it; both orders give the same result because the surfaces come in
// descending top z.  With stopAt >= 0 the walk also ends after surface
// stopAt, or as soon as a face contact was found (a partial walk, see
// scanBallFullOrdered).
template <bool kFacets>
int scanAll(const ContactContext* ctx, const FacetBoxSet* boxes, Vec3d* position, double startZ,
            const ToolShape* tool, const int* indices, int count, Vec3d* contact, int* kind,
            int stopAt = -1) {
  const double R = boxReach(ctx, tool);
  const DropPoint p = dropPointOf(position);
  const Vec3d start{position->x, position->y, startZ};
  const bool haveBoxes = boxes->maxCorners != nullptr && boxes->minCorners != nullptr;
  double l = lowestReach(tool, position->z);
  // Plain shapes without the cone: the box alone often shows that a surface
  // cannot reach the height, before its vertices are loaded.
  const bool boxBound =
      haveBoxes && !ctx->taperOn &&
      (tool->type == kToolBall || tool->type == kToolFlat || tool->type == kToolTorus);
  int touched = 0;
  int faceFound = 0;
  for (int k = 0; k < count; ++k) {
    const int i = indices != nullptr ? indices[k] : k;
    if (haveBoxes) {
      if (l > boxes->maxCorners[i].z) break;
      if (boxRejects(boxes, i, p, R)) continue;
      if (boxBound && boxBelow(tool, boxes->minCorners[i], boxes->maxCorners[i], p, position->z)) {
        continue;
      }
    }
    if (walkOne<kFacets>(ctx, i, &start, tool, position, contact, kind, &touched, &faceFound,
                         boxes) > 0) {
      l = lowestReach(tool, position->z);
    }
    if (stopAt >= 0 && (i == stopAt || faceFound)) break;
  }
  if (!kFacets && !touched && tool->type == kToolConeFrustum) return 0;
  return finishWalk(ctx, tool, position, touched, faceFound, contact);
}

// ---- Level surfaces -------------------------------------------------------------

// Slack of the face test below, relative to the barycentric coordinates and
// to the axis' distance from the triangle in edge lengths: far above the
// rounding of either computation on the well-shaped triangles it accepts.
inline constexpr double kLevelFaceSlack = 1e-5;

// True when a flat tool whose axis passes through (px, py) surely cannot
// find the face case on the level triangle a, b, c: the triangle is well
// shaped and the axis lies clearly outside the region that the contact's
// barycentric face test accepts (with its slack).  False when in doubt
// (also for slivers, degenerate triangles and non-finite input).
// The test from the first vertex (ax, ay) and the plan parts of the edges
// e1 = b - a and e2 = c - a.
inline bool levelFaceExcludedFrom(double ax, double ay, double e1x, double e1y, double e2x,
                                  double e2y, double px, double py) {
  if (!levelShapeGood(e1x, e1y, e2x, e2y)) return false;
  const double wx = px - ax, wy = py - ay;
  const double cz = e1x * e2y - e1y * e2x;
  const double l2 = std::max(e1x * e1x + e1y * e1y, e2x * e2x + e2y * e2y);
  // The coordinates u = U / cz (along e1) and v = V / cz (along e2) are
  // compared times |cz| (no division).  The slack is kLevelFaceSlack times
  // 2 |cz| + |U| + |V| + l2 + |w|^2, at least |cz| (1 + |u| + |v| + the
  // axis' distance from a in edge lengths), as |cz| <= l2.
  const double sign = cz > 0.0 ? 1.0 : -1.0;
  const double C = sign * cz;
  const double U = sign * (wx * e2y - wy * e2x);
  const double V = sign * (e1x * wy - e1y * wx);
  const double tol =
      kLevelFaceSlack * (2.0 * C + std::fabs(U) + std::fabs(V) + l2 + wx * wx + wy * wy);
  return U < -tol || U > C + tol || V < kContactFlatBaryLow * C - tol ||
         V > kContactFlatBaryHigh * C + tol || U + V > kContactFlatBaryHigh * C + tol;
}

inline bool levelFaceExcluded(const Vec3d& a, const Vec3d& b, const Vec3d& c, double px,
                              double py) {
  return levelFaceExcludedFrom(a.x, a.y, b.x - a.x, b.y - a.y, c.x - a.x, c.y - a.y, px, py);
}

// True when surface i lies level at exactly z (every vertex) and a flat tool
// (or the flat disk of a torus) at (px, py) can touch it only on its edges:
// then its contact, if any, lies at exactly z with result 1, whatever height
// it is offered from up to z.  The grid's shape flags settle most surfaces
// by their boxes.
template <bool kFacets>
bool levelEdgeOnly(const ContactContext* ctx, const FacetBoxSet* boxes, int i, double z, double px,
                   double py) {
  if (!(boxes->minCorners[i].z == z)) return false;
  if (boxes->levelShapes != nullptr && boxes->levelShapes[i] != 0 &&
      levelBoxCleared(boxes->minCorners[i], boxes->maxCorners[i], px, py)) {
    return true;
  }
  // A surface of one triangle from the planes, without its vertices.
  if (boxes->trianglePlanes != nullptr && boxes->planes[i].nz == boxes->planes[i].nz) {
    const TrianglePlane& t = boxes->trianglePlanes[i];
    return levelFaceExcludedFrom(boxes->planes[i].ax, boxes->planes[i].ay, t.e1.x, t.e1.y, t.e2.x,
                                 t.e2.y, px, py);
  }
  if constexpr (kFacets) {
    Vec3d scratch[4];
    const Vec3d* v = contactFacetVertices(ctx, i, scratch);
    if (!levelFaceExcluded(v[0], v[1], v[2], px, py)) return false;
    if (facetOneTriangle(v)) return true;
    return levelFaceExcluded(v[0], v[2], v[3], px, py);
  } else {
    const Vec3d* v = ctx->triangles->items[i].v;
    return levelFaceExcluded(v[0], v[1], v[2], px, py);
  }
}

// ---- Walks of the other files ---------------------------------------------------

// The grid counts the reach of the cells that straddle the list's size finer.
static_assert(kModelGridReachSplit == kContactCandidateCapacity);

// What the grid holds for the cell whose items a drop walks: its order for
// the drop's tool (the items by descending key with their keys, null
// without), bounds of the number of items the tool reaches
// (modelGridOrderReach; -1 when unknown), the planes and level shape flags
// of the grid's items (or null), the marks of the order's slots for a flat
// tool (modelGridLevelSlots, or null), the grid's records of a flat tool
// when its order is the drop's (or null), the grid itself when the drop's
// index list is its cell of the drop point (or null), and a height below
// the highest contact of a ball or torus on the drop's surfaces (see
// scanBallFullByWinner), or minus infinity.
struct CellOrder {
  const int32_t* items;
  const float* keys;
  int sure;
  int maybe;
  const SurfacePlane* planes;
  const TrianglePlane* trianglePlanes;
  const uint8_t* levelShapes;
  const uint8_t* slotMarks;
  const FlatToolTriangle* flatTriangles;
  const ModelGrid* grid;
  double floor = -HUGE_VAL;
};

// The candidate walk of a flat tool in the order of indices (count of
// them, ascending, or the grid's order of the cell for the tool), with the
// grid's marks of that order or null (flat_walk.cpp).
template <bool kFacets>
int scanFlatInOrder(const ContactContext* ctx, const FacetBoxSet* boxes, Vec3d* position,
                    double startZ, const ToolShape* tool, const int* indices, int count,
                    const uint8_t* marks, Vec3d* contact, int* kind);

// The candidate walk of the engines on the per-thread scratch
// (ball_torus_walk.cpp): the visiting order of a sorted candidate list, by
// the walk that fits the tool.  cell: the grid's order of the cell indices,
// or null.  Returns the walk's result, or -3 when the candidates overflow
// the list (the caller walks all).
template <bool kFacets>
int scanCandidatesLazy(const ContactContext* ctx, const FacetBoxSet* boxes, Vec3d* position,
                       double startZ, const ToolShape* tool, const int* indices, int count,
                       const CellOrder* cell, Vec3d* contact, int* kind);

// A floor of the height at which the candidate walk of a ball or torus
// without the cone ends at position (ball_full_walk.cpp): the highest
// contact of the reachable surfaces among items (count of them), lowered by
// a slack, so that every surface whose bound reaches the end of the walk, or
// the floors that the walk derives from it, has a bound above the floor.
// Minus infinity when none of them touches.  aim, when given, receives the
// plan point at which the tool would touch the plane of the surface with
// that contact (the position without one): the surfaces there often reach
// higher.
template <bool kFacets>
double candidateWalkFloor(const ContactContext* ctx, const FacetBoxSet* boxes,
                          const Vec3d* position, double startZ, const ToolShape* tool,
                          const int* items, int count, Vec2d* aim);

// What the search of a ball by its highest contact found: that height, the
// first surface in index order that reaches it (-1 when none), and that
// surface's result, contact kind and point.
struct BallWinner {
  double height;
  int index;
  int result;
  int kind;
  Vec3d contact;
};

// The full walk of a ball without the cone over indices (count of them,
// ascending) when its winner settles it (ball_full_walk.cpp): the highest
// contact H of the surfaces and the first of them that reaches it, found
// without the walk, in *won; when that surface is one triangle whose contact
// is a face within the z range, the walk ends there with a face whatever
// came before, and that end is returned (kContactFace, with the height,
// contact and kind).  -3 otherwise (see ballFullWalkByWinner).  indices may
// leave out surfaces whose bound lies surely below H.  floor: minus
// infinity, or a height below H (the contact of a reachable surface lowered
// by a slack, as candidateWalkFloor gives it): no surface whose contact
// stays at or below it can be the winner, so the search starts from it.
// The contacts found on the way, ascending by index, are left in
// foundScratch (*foundCount of them).
template <bool kFacets>
int scanBallFullByWinner(const ContactContext* ctx, const FacetBoxSet* boxes, Vec3d* position,
                         double startZ, const ToolShape* tool, const int* indices, int count,
                         double floor, Vec3d* contact, int* kind, BallWinner* won, int* foundCount);

// The end of the full walk of a ball without the cone over indices (count
// of them, ascending) from its winner won (ball_full_walk.cpp), found by a
// search over the same surfaces: the walk's result, with the height,
// contact and kind; indices may end at the winner.  found (foundCount of
// them, ascending by index): exact contacts of some of the surfaces.  -3,
// with nothing changed, when only the complete walk can tell.
template <bool kFacets>
int ballFullWalkByWinner(const ContactContext* ctx, const FacetBoxSet* boxes, Vec3d* position,
                         double startZ, const ToolShape* tool, const int* indices, int count,
                         const BallWinner& won, const CandidateEntry* found, int foundCount,
                         Vec3d* contact, int* kind);

// ballFullWalkByWinner from the items whose face case may hold at the
// position (candidates, count of them, ascending: a superset of those whose
// face case holds there, as the grid's face bins give them) in place of the
// surfaces before the winner (ball_full_walk.cpp).  won, found and
// foundCount: what scanBallFullByWinner found from floor (the floor it was
// given).  -3, with nothing changed, when the candidates cannot tell.
template <bool kFacets>
int ballFullWalkByFaceCandidates(const ContactContext* ctx, const FacetBoxSet* boxes,
                                 Vec3d* position, double startZ, const ToolShape* tool,
                                 const int* candidates, int count, const BallWinner& won,
                                 double floor, const CandidateEntry* found, int foundCount,
                                 Vec3d* contact, int* kind);

// The full walk of a torus without the cone over indices (count of them,
// ascending; all surfaces when null), with the contacts of most surfaces
// left out (torus_full_walk.cpp).  A torus stores every contact at or above
// the height so far, so the walk ends at the highest contact of the
// surfaces, on the last of them that reaches it, with a face when one of
// its stores was a face contact within the z range; and only a surface
// whose face case holds (contactTorusFaceCase) stores a face.  So the walk
// runs with a height it has surely reached (raised by the vertex contacts
// of the surfaces it passes), tests the faces at or above it and, for each,
// the surfaces before it that might lie above it, and keeps the others
// waiting until the highest contact is sought among them at the end.  The
// walk's result, with the height, contact and kind; -3, with nothing
// changed, where it cannot tell (a facet of two triangles, more waiting
// surfaces than a list holds).  Where the grid holds no planes (boxes'
// planes null) it makes those of the surfaces that pass the box tests, as
// the grid would (ownPlanesOf).
template <bool kFacets>
int torusFullWalkLazily(const ContactContext* ctx, const FacetBoxSet* boxes, Vec3d* position,
                        double startZ, const ToolShape* tool, const int* indices, int count,
                        Vec3d* contact, int* kind);

// The full walk of a ball over a grid cell, led by the grid's order of the
// cell (ball_full_walk.cpp): the result of scanAll over indices, found
// without the contacts of most surfaces.  cell holds the order (items and
// keys).
template <bool kFacets>
int scanBallFullOrdered(const ContactContext* ctx, const FacetBoxSet* boxes, Vec3d* position,
                        double startZ, const ToolShape* tool, const int* indices, int count,
                        const CellOrder* cell, Vec3d* contact, int* kind);

// ---- Shared by the candidate walks and the full walks of a ball ----------

// The next double below x, as std::nextafter(x, -HUGE_VAL) gives it, without
// the library call the walks would make for every surface they offer.
inline double nextBelow(double x) {
  if (x == 0.0) return -std::numeric_limits<double>::denorm_min();
  if (!(x == x) || x == -HUGE_VAL) return std::nextafter(x, -HUGE_VAL);
  const auto bits = std::bit_cast<uint64_t>(x);
  return std::bit_cast<double>(x > 0.0 ? bits - 1 : bits + 1);
}

// Surfaces fetched ahead of the one collected.
constexpr int kPrefetchAhead = 12;

// The surface that decided a thread's last candidate walk.
struct WalkMemo {
  const void* surfaces = nullptr;
  int index = -1;
  // That surface when it is one of surfaces and lies in the (ascending)
  // index list, else -1.
  int within(const void* walked, const int* indices, int count) const {
    const bool listed = surfaces == walked && std::binary_search(indices, indices + count, index);
    return listed ? index : -1;
  }
};

// The surfaces a walk over the context's facets or triangles runs on: the
// key of the memo.
template <bool kFacets>
const void* walkSurfaces(const ContactContext* ctx) {
  if constexpr (kFacets) {
    return ctx->facets.block();
  } else {
    return ctx->triangles;
  }
}

// Starts loading the vertices of surface i (a facet's stored form, or a
// triangle's record) for a walk that will soon read them: the surfaces of a
// crowded cell lie scattered through those arrays, apart from their boxes.
// Always inlined, as facetPrefetch.
template <bool kFacets>
[[gnu::always_inline]] inline void surfacePrefetch(const ContactContext* ctx, int i) {
  if constexpr (kFacets) {
    facetPrefetch(ctx->facets, i);
  } else {
    const char* record = reinterpret_cast<const char*>(&ctx->triangles->items[i]);
    __builtin_prefetch(record);
    __builtin_prefetch(record + sizeof(Tri) - 1);
  }
}

// True when surface i is one triangle: every triangle, and a facet whose
// fourth vertex repeats its third.
template <bool kFacets>
bool surfaceOneTriangle(const ContactContext* ctx, int i) {
  if constexpr (kFacets) {
    Vec3d scratch[4];
    return facetOneTriangle(contactFacetVertices(ctx, i, scratch));
  } else {
    return true;
  }
}

// The contact of surface i alone, offered *h (raised when the tool reaches
// higher): the contact's result.  Writes nothing of the walk.
template <bool kFacets>
int probeContact(const ContactContext* ctx, int i, const Vec3d* start, const ToolShape* tool,
                 double* h, const FacetBoxSet* boxes) {
  Vec3d contact;
  int kind = 0;
  return surfaceContact<kFacets>(ctx, i, start, tool, h, &contact, &kind, boxes);
}

// Per-thread candidate scratch of the engines (kContactCandidateCapacity
// entries).  The scratch lists here are left unwritten when made: a walk
// writes an entry before it reads it, and a thread then faults in only the
// pages its longest list reached rather than zeroing the whole capacity.
DefaultInitVector<CandidateEntry>& candidateScratch();

// The surface that decided the thread's last candidate walk.
WalkMemo& walkMemo();

// Room of the per-thread list of contacts that the searches of a ball by its
// highest contact find on the way (foundScratch).
inline constexpr int kFoundMax = 256;
DefaultInitVector<CandidateEntry>& foundScratch();

}  // namespace drop_walk_detail
