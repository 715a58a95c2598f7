/*
 * Finds, for flow-direct cross profiles, the partner on the other guide curve of a point on the
 * chosen one, and precomputes where that partner jumps. The chosen and other curves come from the
 * flow curve's FlowCurveExt, picked by its reverse flag. PlanSegments turns a curve into plan
 * segments once for repeated nearest-point queries. flowDirectJumpIntervals samples the chosen
 * curve and stores as SyncParams the parameter pairs where the nearest points leap;
 * jumpIntervalFind reads them back, so that flowDirectPartner can turn the direction evenly across
 * an interval and cut the other curve with a vertical plane.
 */
#include "cycles/profile/sync_profiles/flow_direct.h"

#include <cmath>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include "base/tolerances.h"
#include "cycles/profile/guides/sync_lines.h"
#include "geometry/curves/curve_intersect.h"
#include "geometry/primitives/mat4.h"
#include "geometry/primitives/primitives.h"

namespace {

// Only curves of the flow kind yield an extension; any other curve gives null.
const FlowCurveExt* flowExt(const CurveRec* flow) {
  return flow != nullptr && flow->kind == kCurveKindFlow
             ? static_cast<const FlowCurveExt*>(flow->ext)
             : nullptr;
}

// The plan segments of a curve, made once for many nearest-point queries.
class PlanSegments {
 public:
  explicit PlanSegments(const CurveRec* curve) : curve_(curve) {
    int n = 0;
    segs_.reset(curveToSeg2(curve, 1, &n));
    // A failed segment conversion leaves count_ at -1, so every nearest query returns false.
    count_ = segs_ != nullptr ? n : -1;
  }

  bool nearest(const Vec2d& p, Vec2d* out) const {
    if (curve_ == nullptr || curve_->count < 1 || count_ < 0) return false;
    // With no segments, the answer is the curve's first point.
    if (count_ == 0) {
      *out = curve_->points[0];
      return true;
    }
    seg2ArrayNearestPoint(&p, segs_.get(), count_, nullptr, out);
    return true;
  }

 private:
  struct Free {
    // The segment array is released with std::free.
    void operator()(Seg2* s) const { std::free(s); }
  };
  const CurveRec* curve_;
  std::unique_ptr<Seg2, Free> segs_;
  int count_ = -1;
};

// Unit plan direction from a to b as a 3D vector; false when they coincide.
bool planDirection(const Vec2d& a, const Vec2d& b, Vec3d* out) {
  const double dx = b.x - a.x;
  const double dy = b.y - a.y;
  const double len = std::hypot(dx, dy);
  if (len < kGeoEqualTol) return false;
  *out = Vec3d{dx / len, dy / len, 0.0};
  return true;
}

}  // namespace

const CurveRec* flowDirectChosen(const CurveRec* flow) {
  const FlowCurveExt* e = flowExt(flow);
  if (e == nullptr) return nullptr;
  return flow->reverse != 0 ? e->second : e->first;
}

const CurveRec* flowDirectOther(const CurveRec* flow) {
  const FlowCurveExt* e = flowExt(flow);
  if (e == nullptr) return nullptr;
  return flow->reverse != 0 ? e->first : e->second;
}

bool polylineNearestPoint2d(const CurveRec* curve, const Vec2d& p, Vec2d* out) {
  return PlanSegments(curve).nearest(p, out);
}

bool jumpIntervalFind(const CurveRec* chosen, double t, double* t0, double* t1) {
  const CountedArray* pairs = syncParamsOf(chosen);
  if (pairs == nullptr) return false;
  const auto* v = static_cast<const double*>(pairs->data);
  // Values are read in pairs, and an odd trailing value is ignored. The bounds are strict, so a t
  // equal to an interval end is not inside.
  for (int i = 0; i + 1 < pairs->count; i += 2) {
    if (t > v[i] && t < v[i + 1]) {
      *t0 = v[i];
      *t1 = v[i + 1];
      return true;
    }
  }
  return false;
}

int flowDirectPartner(const CurveRec* chosen, const CurveRec* other, double t, double t0, double t1,
                      const Vec3d& p, Vec3d* out) {
  if (chosen == nullptr || other == nullptr || chosen->z == nullptr || other->z == nullptr ||
      !(std::fabs(t1 - t0) >= kGeoEqualTol)) {
    return -1;
  }
  const PlanSegments segs(other);
  Vec3d dirs[2]{};
  const double ends[2] = {t0, t1};
  for (int k = 0; k < 2; ++k) {
    Vec2d a{};
    Vec2d n{};
    // The direction at each interval end runs in plan from the chosen curve's point to its nearest
    // point on the other curve; any failure gives -1.
    if (curveEvalAt(chosen, ends[k], &a, nullptr) < 0 || !segs.nearest(a, &n) ||
        !planDirection(a, n, &dirs[k])) {
      return -1;
    }
  }
  // Example: t0 = 10, t1 = 20 and t = 12.5 give f = 0.25. With 60° between the end directions, the
  // direction is turned 15° from dirs[0] toward dirs[1].
  const double f = (t - t0) / (t1 - t0);
  const double angle = geoAcosClamped(dirs[0].x * dirs[1].x + dirs[0].y * dirs[1].y);
  Vec3d dir{};
  vec3TiltTowardClamped(&dir, &dirs[0], &dirs[1], f * angle);
  // The vertical plane through p that holds the direction.
  const Vec3d normal{dir.y, -dir.x, 0.0};
  // The normal is the direction turned a quarter in plan. Only a result of exactly 1 from the
  // intersection counts as success.
  return curveIntersectPlane(other, &p, &normal, out) == 1 ? 1 : -1;
}

int flowDirectJumpIntervals(CurveRec* flow, double step, int flag3d) {
  const FlowCurveExt* e = flowExt(flow);
  // The negated comparison also rejects a NaN step.
  if (e == nullptr || !(step >= kGeoEqualTol)) return -1;
  CurveRec* chosen = flow->reverse != 0 ? e->second : e->first;
  CurveRec* other = flow->reverse != 0 ? e->first : e->second;
  if (chosen == nullptr || other == nullptr) return -1;
  const PlanSegments segs(other);
  std::vector<double> found;
  try {
    bool havePrevious = false;
    double previousT = 0.0;
    Vec2d previous{};
    // Example: t0 = 0, t1 = 10 and step = 3 sample at 0, 3, 6 and 9.
    for (double t = chosen->t0; t < chosen->t1; t += step) {
      Vec2d a{};
      if (flag3d != 0) {
        Vec3d a3{};
        if (curveEvalAt3d(chosen, t, &a3) < 0) return -1;
        a = Vec2d{a3.x, a3.y};
      } else if (curveEvalAt(chosen, t, &a, nullptr) < 0) {
        return -1;
      }
      Vec2d n{};
      if (!segs.nearest(a, &n)) return -1;
      // Example: with step 0.5, nearest points more than 2 apart record the pair (previousT, t).
      if (havePrevious && std::hypot(n.x - previous.x, n.y - previous.y) > kFlowJumpSteps * step) {
        found.push_back(previousT);
        found.push_back(t);
      }
      havePrevious = true;
      previousT = t;
      previous = n;
    }
  } catch (const std::bad_alloc&) {
    return -1;
  }
  CountedArray* pairs = syncParamsNew(static_cast<int>(found.size()) + 1);
  if (pairs == nullptr) return -1;
  for (double v : found) static_cast<double*>(pairs->data)[pairs->count++] = v;
  // The new pairs replace the chosen curve's SyncParams, and the other curve's are cleared, so
  // only the chosen curve holds intervals.
  syncParamsReplace(chosen, pairs);
  syncParamsReplace(other, nullptr);
  // Each interval takes two values, so this is the number of intervals.
  return static_cast<int>(found.size() / 2);
}
