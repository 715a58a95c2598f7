#include "links/fitted/surface_lift.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "geometry/curves/curve.h"
#include "geometry/pline/filters/pline_reduce.h"
#include "links/fitted/tool_drops.h"
#include "model/contact/contact_settings.h"

namespace {

// Points closer than this in plan share one place of the plan curve; a move
// shorter than this in plan is vertical.
constexpr double kPlanTol = 0.00001;
// A short path samples at most this many drop tolerances apart (as the
// link drops do).
constexpr double kShortPathStepTols = 40.0;

// The tool dropped along a plan curve, as (parameter, height) pairs in
// ascending parameter.
struct DroppedSurface {
  std::vector<double> t;
  std::vector<double> z;

  // The height at parameter u, linear between the dropped points (clamped
  // to the ends).
  double at(double u) const {
    const auto hi = std::lower_bound(t.begin(), t.end(), u);
    if (hi == t.begin()) return z.front();
    if (hi == t.end()) return z.back();
    const std::size_t k = static_cast<std::size_t>(hi - t.begin());
    const double span = t[k] - t[k - 1];
    if (!(span > 0)) return std::max(z[k - 1], z[k]);
    return z[k - 1] + (z[k] - z[k - 1]) * (u - t[k - 1]) / span;
  }
};

// Puts the clip pass and the second-chance allowance off for its lifetime:
// the lift measures the part with the tool as it is.
class PlainDropSettings {
 public:
  PlainDropSettings() {
    ContactContext current{};
    contactContextLoad(&current);
    allowanceOn_ = current.extraAllowanceOn != 0;
    allowance_ = current.extraAllowance;
    clip_ = contactGetClipPass();
    contactSetClipPass(0);
    if (allowanceOn_) contactSetExtraAllowance(0);
  }
  ~PlainDropSettings() {
    contactSetClipPass(clip_);
    if (allowanceOn_) contactSetExtraAllowance(allowance_);
  }
  PlainDropSettings(const PlainDropSettings&) = delete;
  PlainDropSettings& operator=(const PlainDropSettings&) = delete;

 private:
  int clip_ = 0;
  bool allowanceOn_ = false;
  double allowance_ = 0.0;
};

// The tool dropped on model along the plan polyline through plan (distinct
// neighbours), with the settings of plain or, when it is null, with the
// process-wide ones put plain for the drop; false when the drop or an
// allocation fails.
bool dropAlongPlan(const ContactContext* plain, const ModelRec* model,
                   const std::vector<Vec2d>& plan, DroppedSurface* out) {
  CurveRec* curve = curveNewOwned(static_cast<int>(plan.size()), kCurveKindPolyline, false);
  if (curve == nullptr) return false;
  std::copy(plan.begin(), plan.end(), curve->points);
  curveUpdateLengths(curve);
  ModelRec* copy = linkCurveModelCopy(model, curve, kShortPathStepTols);
  if (copy == nullptr) {
    curveFree(curve);
    return false;
  }
  const double span = std::fabs(curve->t1 - curve->t0);
  const double cap = span / std::max(copy->minStep, kPlanTol) + 10;
  Pline* dropped = plineNewCapped(static_cast<int>(std::min(cap, 1.0 * kPlineCapacityCap)), 1);
  int r = -1;
  if (dropped != nullptr && plain != nullptr) {
    ContactContext own = *plain;
    r = linkDropAlongByKindIn(&own, copy, dropped);
  } else if (dropped != nullptr) {
    const PlainDropSettings settings;
    r = linkDropAlongByKind(copy, dropped);
  }
  modelFreeCopy(copy);
  curveFree(curve);
  const bool ok = r >= 0 && dropped->count > 0;
  if (ok) {
    out->t.assign(dropped->params, dropped->params + dropped->count);
    out->z.resize(static_cast<std::size_t>(dropped->count));
    for (int i = 0; i < dropped->count; ++i)
      out->z[static_cast<std::size_t>(i)] = dropped->points[i].z;
  }
  plineFree(dropped);
  return ok || r >= 0;
}

struct Node {
  double t;  // plan parameter
  double line;
  double surface;
};

// The points of the raised move from point i to point j of path (plan
// parameters ta, tb): the
// dropped points strictly between its ends and the crossings of the move
// with the dropped surface, each at the higher of the two, thinned with
// maxChord and allowed.  The ends are not part of the result.
bool raisedInner(const Pline* path, int i, int j, double ta, double tb,
                 const DroppedSurface& surface, double allowed, double maxChord, Pline* inner) {
  const Vec3d& a = path->points[i];
  const Vec3d& b = path->points[j];
  auto lineAt = [&](double t) { return a.z + (b.z - a.z) * (t - ta) / (tb - ta); };
  std::vector<Node> nodes;
  nodes.push_back({ta, a.z, surface.at(ta)});
  const auto first = std::upper_bound(surface.t.begin(), surface.t.end(), ta);
  for (auto it = first; it != surface.t.end() && *it < tb; ++it) {
    const std::size_t k = static_cast<std::size_t>(it - surface.t.begin());
    nodes.push_back({*it, lineAt(*it), surface.z[k]});
  }
  nodes.push_back({tb, b.z, surface.at(tb)});

  // The raised move with its ends (at their raised height), so that the
  // thinning sees the whole move; the ends stay.
  Pline* raised = plineNew(static_cast<int>(2 * nodes.size()), 0);
  if (raised == nullptr) return false;
  const PointStatus status = pointStatusWithCode(path->status[i], kPointCut);
  auto add = [&](double t, double z) {
    const double f = (t - ta) / (tb - ta);
    const Vec3d p{a.x + f * (b.x - a.x), a.y + f * (b.y - a.y), z};
    const double param = path->params[i] + f * (path->params[j] - path->params[i]);
    return plineAppend(raised, param, &p, status, nullptr, 0) >= 0;
  };
  bool ok = true;
  for (std::size_t j = 0; j < nodes.size() && ok; ++j) {
    const Node& n = nodes[j];
    if (j > 0) {
      // Where the move and the surface cross, the higher of the two turns.
      const Node& m = nodes[j - 1];
      const double d0 = m.surface - m.line;
      const double d1 = n.surface - n.line;
      if ((d0 < 0 && d1 > 0) || (d0 > 0 && d1 < 0)) {
        const double u = d0 / (d0 - d1);
        const double t = m.t + u * (n.t - m.t);
        ok = add(t, lineAt(t));
      }
    }
    if (ok) ok = add(n.t, std::max(n.line, n.surface));
  }
  if (ok) {
    plineReduce(raised, maxChord, allowed);
    inner->count = 0;
    for (int k = 1; k + 1 < raised->count && ok; ++k) {
      if (pointStatusCode(raised->status[k]) == kPointDropped) continue;
      ok = plineAppend(inner, raised->params[k], &raised->points[k], status, nullptr, 0) >= 0;
    }
  }
  plineFree(raised);
  return ok;
}

}  // namespace

int linkLiftOverSurface(Pline* path, const ModelRec* model, double allowed, double maxChord) {
  return linkLiftOverSurfaceIn(nullptr, path, model, allowed, maxChord);
}

int linkLiftOverSurfaceIn(const ContactContext* plain, Pline* path, const ModelRec* model,
                          double allowed, double maxChord) {
  if (path == nullptr || path->count < 2 || model == nullptr || model->tool == nullptr) {
    return kSurfaceLiftUnchanged;
  }
  const int n = path->count;
  // The points the link output emits (a point the thinning dropped is not
  // run), their plan parameters, and the plan polyline through them without
  // repeated places.
  std::vector<int> kept;
  for (int i = 0; i < n; ++i) {
    if (pointStatusCode(path->status[i]) != kPointDropped) kept.push_back(i);
  }
  if (kept.size() < 2) return kSurfaceLiftUnchanged;
  const std::size_t m = kept.size();
  std::vector<double> at(m, 0.0);
  std::vector<Vec2d> plan{Vec2d{path->points[kept[0]].x, path->points[kept[0]].y}};
  for (std::size_t k = 1; k < m; ++k) {
    const Vec2d p{path->points[kept[k]].x, path->points[kept[k]].y};
    const double d = std::hypot(p.x - plan.back().x, p.y - plan.back().y);
    at[k] = at[k - 1];
    if (d < kPlanTol) continue;
    at[k] += d;
    plan.push_back(p);
  }
  if (plan.size() < 2) return kSurfaceLiftUnchanged;

  DroppedSurface surface;
  if (!dropAlongPlan(plain, model, plan, &surface)) return kSurfaceLiftFailed;
  if (surface.t.empty()) return kSurfaceLiftUnchanged;

  // The moves (from kept point k to k + 1) that pass too deep below a
  // dropped point.
  std::vector<char> raise(m - 1, 0);
  bool any = false;
  for (std::size_t k = 0; k + 1 < m; ++k) {
    const double ta = at[k];
    const double tb = at[k + 1];
    if (tb - ta < kPlanTol) continue;
    const double za = path->points[kept[k]].z;
    const double zb = path->points[kept[k + 1]].z;
    double depth = std::max(surface.at(ta) - za, surface.at(tb) - zb);
    const auto first = std::upper_bound(surface.t.begin(), surface.t.end(), ta);
    for (auto it = first; it != surface.t.end() && *it < tb; ++it) {
      const double line = za + (zb - za) * (*it - ta) / (tb - ta);
      depth = std::max(depth, surface.z[static_cast<std::size_t>(it - surface.t.begin())] - line);
    }
    if (depth > allowed) {
      raise[k] = 1;
      any = true;
    }
  }
  if (!any) return kSurfaceLiftUnchanged;

  // The path again: each kept point at its raised height, the dropped points
  // behind it as they were, then the inner points of its raised move.
  Pline* lifted = plineNew(2 * n, path->axes != nullptr ? 1 : 0);
  Pline* inner = plineNew(16, 0);
  bool ok = lifted != nullptr && inner != nullptr;
  auto copyPoint = [&](int i, const Vec3d& p) {
    const Vec3d* axis = path->axes != nullptr ? &path->axes[i] : nullptr;
    const int flag = path->flags != nullptr ? path->flags[i] : 0;
    return plineAppend(lifted, path->params[i], &p, path->status[i], axis, flag) >= 0;
  };
  for (std::size_t k = 0; k < m && ok; ++k) {
    const int i = kept[k];
    Vec3d p = path->points[i];
    if ((k > 0 && raise[k - 1] != 0) || (k + 1 < m && raise[k] != 0)) {
      p.z = std::max(p.z, surface.at(at[k]));
    }
    ok = copyPoint(i, p);
    const int next = k + 1 < m ? kept[k + 1] : n;
    for (int j = i + 1; j < next && ok; ++j) ok = copyPoint(j, path->points[j]);
    if (!ok || k + 1 == m || raise[k] == 0) continue;
    ok = raisedInner(path, i, next, at[k], at[k + 1], surface, allowed, maxChord, inner);
    const Vec3d* axis = path->axes != nullptr ? &path->axes[i] : nullptr;
    const int flag = path->flags != nullptr ? path->flags[i] : 0;
    for (int q = 0; q < inner->count && ok; ++q) {
      ok = plineAppend(lifted, inner->params[q], &inner->points[q], inner->status[q], axis, flag) >=
           0;
    }
  }
  if (ok) {
    // The raised path takes the place of the old one, whose arrays go with
    // the working record.
    std::swap(path->capacity, lifted->capacity);
    std::swap(path->count, lifted->count);
    std::swap(path->points, lifted->points);
    std::swap(path->axes, lifted->axes);
    std::swap(path->flags, lifted->flags);
    std::swap(path->params, lifted->params);
    std::swap(path->status, lifted->status);
  }
  plineFree(inner);
  plineFree(lifted);
  return ok ? kSurfaceLiftRaised : kSurfaceLiftFailed;
}
