#include "cycles/profile/infeeds/stepover_place.h"

#include <algorithm>
#include <cmath>

#include "base/tolerances.h"
#include "geometry/primitives/nearest3d.h"
#include "model/drop/point/contact_drop.h"

namespace {

// A bisection halves the plane distance between its ends: this many halvings
// take any distance a model can hold below the smallest step, so a loop that
// went on would only repeat the same points.
constexpr int kMaxHalvings = 64;
// The plane step of the in-plane placement never falls below this, so a
// stepover of 0 still ends the bisection.
constexpr double kStepFloor = 1e-7;
// Segments whose direction is this close to vertical have no interior contact
// with a ball on a vertical axis (their end points still count).
constexpr double kVerticalSegmentTol = 1e-12;

// The middle of a and b in the plane, dropped onto the model.
Vec3d droppedMiddle(const ModelRec* model, const Vec3d& a, const Vec3d& b) {
  Vec3d mid{0.5 * (a.x + b.x), 0.5 * (a.y + b.y), 0.0};
  dropToolAtPoint(model, &mid);
  return mid;
}

double nearDistance(const Vec3d* near, int count, const Vec3d& p) {
  Vec3d foot{};
  int index = 0;
  return vec3ArrayNearestPoint(near, count, &p, &foot, &index);
}

// nearDistance, or the caller's distance when there is one, for a caller
// that only compares it with below (see stepoverPlaceXY).
double nearDistance(const Vec3d* near, int count, StepoverNearDistance distance,
                    const void* context, const Vec3d& p, double below) {
  return distance != nullptr ? distance(context, p, below) : nearDistance(near, count, p);
}

}  // namespace

int dropToolAtPoint(const ModelRec* model, Vec3d* point) {
  point->z = std::max(model->boxMin.z, model->floorZ);
  Vec3d contact{};
  int kind = 0;
  return contactDropAtPoint(model, point, &contact, &kind) > 0 ? 1 : 0;
}

void stepoverPlaceToward(const ModelRec* model, double x, Vec3d* p, const Vec3d& target) {
  const double s = std::clamp(x / 10.0, kStepoverStepMin, kStepoverStepMax);
  const double jump = x < kStepoverSmallDistance ? std::min(x, 1.0) : 1.0;
  const double snapReach = kStepoverSnapTols * model->minStep;
  Vec3d far = *p;
  Vec3d nearEnd = target;
  double lastPlan = vec3DistanceXY(far, nearEnd);
  if (vec3Distance(far, target) > x + s) {
    for (int k = 0; k < kMaxHalvings && vec3DistanceXY(far, nearEnd) > s; ++k) {
      Vec3d mid = droppedMiddle(model, far, nearEnd);
      // A middle point beside the near end whose drop falls to the other side
      // of the target's height (the foot or the top of a wall) would pull the
      // point over the wall: it stays at the target's height.
      if ((mid.z - target.z) * (far.z - target.z) < kGeoEqualTol &&
          std::fabs(mid.z - far.z) > jump && vec3DistanceXY(mid, nearEnd) <= snapReach) {
        mid.z = target.z;
      }
      const double before = vec3Distance(far, target);
      if (before <= x) break;
      if (vec3Distance(mid, target) > x) {
        far = mid;
      } else {
        nearEnd = mid;
      }
      lastPlan = vec3DistanceXY(far, nearEnd);
      if (!(before > x + s)) break;
    }
  }
  if (vec3DistanceXY(far, target) <= s) {
    far.x = target.x;
    far.y = target.y;
  }
  const double low = std::min(far.z, target.z);
  const double high = std::max(far.z, target.z);
  if (vec3Distance(far, target) > x && lastPlan < s) {
    // The bisection closed in the plane but not in space: the point goes onto
    // the sphere of the distance about the target, below it when it can.
    const double o = vec3DistanceXY(far, target);
    if (x > o + kGeoEqualTol) {
      const double h = std::sqrt(x * x - o * o);
      double z = target.z - h;
      if (!(z > far.z - kGeoEqualTol)) z = target.z + h;
      far.z = z;
    } else {
      far.z = target.z;
    }
  }
  far.z = std::clamp(far.z, low, high);
  *p = far;
}

void prevPathNearRange(const Vec3d* prev, int count, const Vec3d& p, const Vec3d& partner, double x,
                       int* first, int* last) {
  *first = 0;
  *last = std::max(count - 1, 0);
  int f = -1;
  int l = -1;
  for (int i = 1; i < count; ++i) {
    if (seg3DistanceXY(&p, &partner, &prev[i - 1], &prev[i]) < x + kStepoverNearMargin) {
      if (f < 0) f = i;
      l = i;
    }
  }
  if (f >= 0) {
    *first = f - 1;
    *last = l;
  }
}

int stepoverPlaceXY(const ModelRec* model, double x, const Vec3d* near, int count,
                    const Vec3d& partner, Vec3d* p, double* rise, StepoverNearDistance distance,
                    const void* context) {
  const double s = std::max(std::min(kStepoverStepMax, x / 10.0), kStepFloor);
  Vec3d far = *p;
  Vec3d nearEnd = partner;
  // Every distance below is only compared with x or with x + s: a distance
  // below the bound it is compared with need not be exact.
  double farDistance = nearDistance(near, count, distance, context, far, x + s);
  for (int k = 0; k < kMaxHalvings && farDistance > x + s && vec3DistanceXY(far, nearEnd) > s;
       ++k) {
    const Vec3d mid = droppedMiddle(model, far, nearEnd);
    const double d = nearDistance(near, count, distance, context, mid, x);
    if (d > x) {
      far = mid;
      farDistance = d;
    } else {
      nearEnd = mid;
    }
  }
  if (vec3DistanceXY(far, nearEnd) <= s) {
    far.x = nearEnd.x;
    far.y = nearEnd.y;
  }
  *p = far;
  if (nearDistance(near, count, distance, context, far, x + s) < x + s) return kStepoverPlaced;
  *rise = partner.z - far.z;
  return far.z < nearEnd.z ? kStepoverLower : kStepoverHigher;
}

bool stepoverBallHeight(const Vec3d* near, int count, const Vec3d& p, double x, double zMin,
                        double zMax, bool below, double* height) {
  bool found = false;
  double best = 0.0;
  auto offer = [&](double z) {
    if (!(z >= zMin && z <= zMax)) return;
    if (!found || (below ? z < best : z > best)) best = z;
    found = true;
  };
  const double side = below ? -1.0 : 1.0;
  auto vertex = [&](const Vec3d& v) {
    const double rho2 = (v.x - p.x) * (v.x - p.x) + (v.y - p.y) * (v.y - p.y);
    if (rho2 <= x * x) offer(v.z + side * std::sqrt(x * x - rho2));
  };
  if (count > 0) vertex(near[0]);
  for (int i = 1; i < count; ++i) {
    const Vec3d& a = near[i - 1];
    const Vec3d& b = near[i];
    vertex(b);
    // The centre (p.x, p.y, z) lies x from the segment's line where
    // |w|^2 - (w.u)^2 = x^2, w = centre - a: a quadratic in z.
    const Vec3d e{b.x - a.x, b.y - a.y, b.z - a.z};
    const double len = std::sqrt(e.x * e.x + e.y * e.y + e.z * e.z);
    if (!(len > kVerticalSegmentTol)) continue;
    const Vec3d u{e.x / len, e.y / len, e.z / len};
    const double qa = 1.0 - u.z * u.z;
    if (!(qa > kVerticalSegmentTol)) continue;
    const Vec3d w0{p.x - a.x, p.y - a.y, -a.z};
    const double wu = w0.x * u.x + w0.y * u.y + w0.z * u.z;
    const double qb = w0.z - wu * u.z;
    const double qc = w0.x * w0.x + w0.y * w0.y + w0.z * w0.z - wu * wu - x * x;
    const double disc = qb * qb - qa * qc;
    if (disc < 0.0) continue;
    const double root = std::sqrt(disc);
    for (const double z : {(-qb + root) / qa, (-qb - root) / qa}) {
      const double t = (wu + z * u.z) / len;  // foot on the segment
      if (t >= 0.0 && t <= 1.0) offer(z);
    }
  }
  if (found) *height = best;
  return found;
}

void stepoverLift(const ModelRec* model, double x, const Vec3d* near, int count, int result,
                  double rise, Vec3d* p) {
  const bool below = result == kStepoverLower;
  double ball = 0.0;
  if (!stepoverBallHeight(near, count, *p, x, model->boxMin.z,
                          model->boxMax.z + kStepoverBallHeadroom + 2.0 * x, below, &ball)) {
    Vec3d foot = *p;
    int index = 0;
    vec3ArrayNearestPoint(near, count, p, &foot, &index);
    ball = foot.z;
  }
  const double h = p->z;
  p->z = below ? std::max(h, std::min(ball, h + rise)) : std::min(h, std::max(ball, h + rise));
}
