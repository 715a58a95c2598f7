/*
 * Places the ends of a dropped cross profile where the tool stands free, and trims a profile to
 * set 3D lengths around a parameter. crossEndFree lowers the tool at a point's x and y and reports
 * whether it clears the point's height. crossEndSettle uses that test to bisect along a direction
 * between a blocked end and a free point. crossProfileFixEnds settles the profile's first point
 * and the last point whose contact lies within reach, reading the contacts from the profile's axes
 * array. crossProfileTrimPartial marks the points, splits at a parameter and shortens the polyline
 * on both sides.
 */
#include "cycles/profile/sync_profiles/cross_profile_ends.h"

#include <cmath>

#include "base/tolerances.h"
#include "geometry/pline/filters/pline_reduce.h"
#include "model/drop/point/contact_drop.h"

namespace {

// Start of a free test below a point that lies under the model.
constexpr double kFreeStartBelow = 1.0;
// The second end of a settle lies this many tolerances along its
// direction; the bisection stops below half a tolerance.
constexpr double kSettleStepTols = 2.0;
// Worked example with minStep 0.01: the step starts at 0.02 and halves to 0.01, then to 0.005,
// where the loop stops, so two midpoints are tested.
constexpr double kSettleStopTols = 0.5;

double norm(const Vec3d& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

Vec3d minus(const Vec3d& a, const Vec3d& b) { return Vec3d{a.x - b.x, a.y - b.y, a.z - b.z}; }

// Returns p + d * dir; dir need not be a unit vector, which is why towards passes d / len.
Vec3d crossProfileEndsAlong(const Vec3d& p, const Vec3d& dir, double d) {
  return Vec3d{p.x + d * dir.x, p.y + d * dir.y, p.z + d * dir.z};
}

// The callers treat a contact at the origin as no contact and skip that point.
bool atOrigin(const Vec3d& v) {
  return std::fabs(v.x) < kGeoEqualTol && std::fabs(v.y) < kGeoEqualTol &&
         std::fabs(v.z) < kGeoEqualTol;
}

// Settles end along the direction from the contact point to the tool
// position p; false when they coincide or the end cannot be settled.
bool settleFrom(const ModelRec* model, const Vec3d& contact, const Vec3d& p, Vec3d* end) {
  const Vec3d d = minus(p, contact);
  const double len = norm(d);
  // Returning early here avoids dividing by a near-zero length.
  if (len < kGeoEqualTol) return false;
  // crossEndSettle returns 1 or -1, so this is true only when settling succeeded.
  return crossEndSettle(model, end, Vec3d{d.x / len, d.y / len, d.z / len}) > 0;
}

// The point at 3D distance d from a towards b.
Vec3d towards(const Vec3d& a, const Vec3d& b, double d) {
  const Vec3d v = minus(b, a);
  const double len = norm(v);
  // When a and b coincide, a is returned unchanged.
  return len > 0.0 ? crossProfileEndsAlong(a, v, d / len) : a;
}

}  // namespace

int crossEndFree(const ModelRec* model, Vec3d* point) {
  // The drop starts at the model box's lowest z; at is an in/out argument, and its z is read back
  // as the height where the tool comes to rest.
  Vec3d at{point->x, point->y, model->boxMin.z};
  // For a point below the box, the start is moved 1 below the point, so the drop never starts
  // above it.
  if (point->z < model->boxMin.z) at.z = point->z - kFreeStartBelow;
  Vec3d contact{};
  int kind = 0;
  // A drop that touches nothing or fails counts as free.
  if (contactDropAtPoint(model, &at, &contact, &kind) <= 0) return 1;
  // Resting more than minStep above the point means the tool cannot stand there.
  if (at.z > point->z + model->minStep) return 0;
  // Within minStep above, the point is lifted to the resting height and still counts as free.
  if (at.z > point->z) point->z = at.z;
  return 1;
}

int crossEndSettle(const ModelRec* model, Vec3d* end, const Vec3d& dir) {
  // An end that is already free is kept, though crossEndFree may have raised its z.
  if (crossEndFree(model, end) != 0) return 1;
  const double tol = model->minStep;
  double step = kSettleStepTols * tol;
  Vec3d free = crossProfileEndsAlong(*end, dir, step);
  // Only the probe copy was changed, so *end is left untouched on -1.
  if (crossEndFree(model, &free) == 0) return -1;
  Vec3d blocked = *end;
  // Invariant: free always passed the test and blocked never did. Each midpoint keeps any z that
  // crossEndFree raised, so the result can lie above the straight line.
  while (step > kSettleStopTols * tol) {
    step *= 0.5;
    Vec3d mid{0.5 * (free.x + blocked.x), 0.5 * (free.y + blocked.y), 0.5 * (free.z + blocked.z)};
    if (crossEndFree(model, &mid) != 0) {
      free = mid;
    } else {
      blocked = mid;
    }
  }
  *end = free;
  return 1;
}

void crossProfileFixEnds(Pline* profile, const Vec3d& lineStart, const Vec3d& lineEnd,
                         const ModelRec* model) {
  // Requires the axes array and at least one point; otherwise the profile is left as it is.
  if (profile == nullptr || profile->axes == nullptr || profile->count < 1) return;
  if (!atOrigin(profile->axes[0])) {
    Vec3d start = lineStart;
    // The line start is moved along the contact-to-point direction of the first point, and it
    // replaces that point only if settling succeeds.
    if (settleFrom(model, profile->axes[0], profile->points[0], &start)) {
      profile->points[0] = start;
    }
  }
  // Example: a tool radius of 3 and a minStep of 0.01 give a reach of 3.01.
  const double reach = model->tool->radius + model->minStep;
  // Walks from the last point backward. The first point with a real contact within reach ends the
  // profile: count becomes k + 1 even when its settle fails. If no point qualifies, nothing is
  // cut.
  for (int k = profile->count - 1; k >= 0; --k) {
    const Vec3d& contact = profile->axes[k];
    if (atOrigin(contact)) continue;
    const double d = norm(minus(profile->points[k], contact));
    // A distance below tolerance would give no direction to settle along.
    if (d > reach || d < kGeoEqualTol) continue;
    Vec3d end = lineEnd;
    if (settleFrom(model, contact, profile->points[k], &end)) profile->points[k] = end;
    profile->count = k + 1;
    return;
  }
}

// Every point is first given the cut code. The split index k is the point at parameter at, or the
// last point when no split is made.
void crossProfileTrimPartial(Pline* profile, double at, double ahead, double behind) {
  if (profile == nullptr || profile->count < 1) return;
  for (int i = 0; i < profile->count; ++i) {
    profile->status[i] = pointStatusWithCode(profile->status[i], kPointCut);
  }
  int k = profile->count - 1;
  if (plineSplitAtParam(profile, at, kGeoEqualTol) >= 0) k = plineSplitIndex();
  double sum = 0.0;
  // Walks forward summing 3D segment lengths. The point where ahead is reached is moved onto the
  // segment, and later points are cut off by count.
  for (int i = k + 1; i < profile->count; ++i) {
    const double len = norm(minus(profile->points[i], profile->points[i - 1]));
    if (sum + len >= ahead) {
      profile->points[i] = towards(profile->points[i - 1], profile->points[i], ahead - sum);
      profile->count = i + 1;
      break;
    }
    sum += len;
  }
  sum = 0.0;
  // Walks backward in the same way for behind. Points before the new end get the dropped code and
  // plineCompact removes them; if behind is never reached, nothing is dropped or compacted.
  for (int i = k - 1; i >= 0; --i) {
    const double len = norm(minus(profile->points[i], profile->points[i + 1]));
    if (sum + len >= behind) {
      profile->points[i] = towards(profile->points[i + 1], profile->points[i], behind - sum);
      for (int j = 0; j < i; ++j) {
        profile->status[j] = pointStatusWithCode(profile->status[j], kPointDropped);
      }
      plineCompact(profile);
      return;
    }
    sum += len;
  }
}
