/*
 * Reshapes a short link that the tool, dropped along the straight line between two close path
 * ends, carried over a hump. linkReshapeShortLink finds the highest raised point with
 * linkFindHump, moves it sideways to a free height with linkFindFreeHeight, and rebuilds the link
 * through it in the form the step mode picks. Each form drops the tool again, either along a model
 * copy or point by point. gExtraStep is shared state: moveFree sets it before each search and
 * linkFindFreeHeight reads it, so the curved form leaves it 0 and the five-point form puts it back
 * to 1.
 */
#include "links/fitted/short_link.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "links/fitted/tool_drops.h"

namespace {

constexpr double kShortLinkEps = 0.00001;

// 1 at load; afterwards the value the last moveFree or reset left, read by every
// linkFindFreeHeight call.
int gExtraStep = 1;

double shortLinkToolRadius(const ModelRec* model) {
  // A model without a tool gives 0, so every sideways offset of linkFindFreeHeight stays at the
  // point itself.
  return model->tool != nullptr ? model->tool->radius : 0;
}

bool isZero(const Vec3d& v) { return v.x == 0 && v.y == 0 && v.z == 0; }

Vec3d lerp(const Vec3d& a, const Vec3d& b, double f) {
  return {a.x + f * (b.x - a.x), a.y + f * (b.y - a.y), a.z + f * (b.z - a.z)};
}

// The tool height at (x, y) dropped from z.
double heightAt(const ModelRec* model, double x, double y, double z) {
  Vec3d p{x, y, z};
  linkDropToolAt(model, &p, nullptr);
  return p.z;
}

// Empties link and drops the model's tool into it along a polyline through
// pts (their z values when withZ).  1, or kShortLinkFailed.
int dropThrough(Pline* link, ModelRec* model, const std::vector<Vec3d>& pts, bool withZ) {
  CurveRec* curve = curveNewOwned(static_cast<int>(pts.size()), kCurveKindPolyline, withZ);
  if (curve == nullptr) return kShortLinkFailed;
  for (std::size_t i = 0; i < pts.size(); ++i) {
    curve->points[i] = Vec2d{pts[i].x, pts[i].y};
    if (withZ) curve->z[i] = pts[i].z;
  }
  curveUpdateLengths(curve);
  ModelRec* copy = linkCurveModelCopy(model, curve, kShortLinkStepTols);
  if (copy == nullptr) {
    curveFree(curve);
    return kShortLinkFailed;
  }
  // Link is emptied only once the copy exists: a failed copy leaves link as it was, a failed drop
  // leaves it empty.
  link->count = 0;
  const int r = linkDropAlongByKind(copy, link);
  modelFreeCopy(copy);
  curveFree(curve);
  return r < 0 ? kShortLinkFailed : 1;
}

// A point of the link moved to a free height with the extra-step flag as
// given; false when the search fails.
bool moveFree(const ModelRec* model, double reference, int extraStep, Vec3d* direction,
              Vec3d* point) {
  // The flag stays at extraStep after the search, so a caller that wants it back must restore it,
  // as fivePointForm does.
  gExtraStep = extraStep;
  return linkFindFreeHeight(model, reference, kShortLinkAcceptRise, direction, point) == 1;
}

int curvedForm(Pline* link, ModelRec* model, const Vec3d& hump, Vec3d* direction) {
  const Vec3d first = link->points[0];
  const Vec3d last = link->points[link->count - 1];
  const double t0 = link->params[0];
  const double range = link->params[link->count - 1] - t0;
  // Ends at the same parameter give no u to lay the quadratic by.
  if (std::fabs(range) < kShortLinkEps) return kShortLinkFailed;
  // The quadratic through first, hump (at u = 1/2) and last.
  const Vec3d q{2 * hump.x - 0.5 * (first.x + last.x), 2 * hump.y - 0.5 * (first.y + last.y),
                2 * hump.z - 0.5 * (first.z + last.z)};
  // q is the control point of a quadratic Bezier through hump at u = 1/2, since 0.25 first + 0.5 q
  // + 0.25 last = hump; ends at z 0 and a hump at z 3 give q.z = 6. Point 0 stays, and every other
  // point, the last included, is placed by its parameter and moved free against its own curve
  // height.
  for (int i = 1; i < link->count; ++i) {
    const double u = (link->params[i] - t0) / range;
    const double a = (1 - u) * (1 - u), b = 2 * u * (1 - u), c = u * u;
    Vec3d p{a * first.x + b * q.x + c * last.x, a * first.y + b * q.y + c * last.y,
            a * first.z + b * q.z + c * last.z};
    if (!moveFree(model, p.z, 0, direction, &p)) return kShortLinkFailed;
    link->points[i] = p;
  }
  // Densified to half the model step, then every point, the ends too, takes the tool height
  // dropped from where it stands.
  if (plineDensify(link, 0.5 * model->maxStep) < 0) return kShortLinkFailed;
  for (int i = 0; i < link->count; ++i) {
    link->points[i].z = heightAt(model, link->points[i].x, link->points[i].y, link->points[i].z);
  }
  return 1;
}

int fivePointForm(Pline* link, const CurveRec* curve, ModelRec* model, Vec3d* direction) {
  const Vec3d first = link->points[0];
  const Vec3d last = link->points[link->count - 1];
  const double t0 = link->params[0];
  const double range = link->params[link->count - 1] - t0;
  if (std::fabs(range) < kShortLinkEps) return kShortLinkFailed;
  // The first and last inner points stand in from the ends by the
  // tolerance, but never past a quarter of the link: farther in, the
  // points would cross and the link would run backwards.
  const double b = std::min(model->minStep, 0.25 * std::fabs(range));
  // f is b as a share of the link: range 10 with minStep 0.02 gives f = 0.002; range 0.04 gives b
  // = 0.01 and f = 0.25, so the inner ends meet the quarter points.
  const double f = b / std::fabs(range);
  std::vector<Vec3d> pts;
  Vec3d p = lerp(first, last, f);
  // The two inner ends search without the extra step against the end heights; the quarter points
  // search with it against the curve's height at their parameter.
  if (!moveFree(model, first.z, 0, direction, &p)) return kShortLinkFailed;
  pts.push_back(p);
  for (const double share : {0.25, 0.5, 0.75}) {
    p = lerp(first, last, share);
    Vec2d at{};
    double z = p.z;
    if (curveEvalAt(curve, t0 + share * range, &at, &z) < 0) return kShortLinkFailed;
    if (!moveFree(model, z, 1, direction, &p)) return kShortLinkFailed;
    pts.push_back(p);
  }
  p = lerp(first, last, 1 - f);
  const bool free = moveFree(model, last.z, 0, direction, &p);
  // Restored before the result is tested, so a failed last search still leaves the flag 1.
  gExtraStep = 1;
  if (!free) return kShortLinkFailed;
  pts.push_back(p);
  // The link is rebuilt through the five inner points alone, with their heights; its old end
  // points are not among them.
  return dropThrough(link, model, pts, true);
}

}  // namespace

void linkShortLinkReset() { gExtraStep = 1; }
int linkShortLinkExtraStep() { return gExtraStep; }

int linkFindHump(const CurveRec* curve, double threshold, const Pline* link) {
  if (curve == nullptr || curve->z == nullptr || link == nullptr) return -1;
  int best = -1;
  double bestRise = threshold;
  for (int i = 1; i < link->count; ++i) {
    if (link->flags != nullptr && link->flags[i] == 0) continue;
    Vec2d at{};
    double z = 0;
    if (curveEvalAt(curve, link->params[i], &at, &z) < 0) continue;
    const double rise = link->points[i].z - z;
    if (rise > bestRise) {
      bestRise = rise;
      best = i;
    }
  }
  // A point raised above a low part of the curve, but not threshold above the curve's highest
  // height, is no hump.
  if (best < 0) return -1;
  double top = curve->z[0];
  for (int k = 1; k < curve->count; ++k) top = std::max(top, curve->z[k]);
  return link->points[best].z >= top + threshold ? best : -1;
}

int linkFindFreeHeight(const ModelRec* model, double reference, double accept, Vec3d* direction,
                       Vec3d* point) {
  const double r = shortLinkToolRadius(model);
  // A zero direction turns steering off: the tool drops from the point's own z and direction stays
  // zero.
  const bool steer = !isZero(*direction);
  Vec3d at{point->x, point->y, steer ? point->z - 1 : point->z};
  Vec3d contact{};
  linkDropToolAt(model, &at, &contact);
  if (steer) {
    const Vec3d d{at.x - contact.x, at.y - contact.y, at.z - contact.z};
    const double l = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    // Direction becomes the 3D unit vector from contact to tool; when the two nearly meet, it is
    // kept as given.
    if (l >= kShortLinkEps) *direction = {d.x / l, d.y / l, d.z / l};
  }
  if (at.z - reference < accept) {
    *point = at;
    return 1;
  }
  const auto sideways = [&](double m) {
    return Vec3d{point->x + m * direction->x, point->y + m * direction->y, reference};
  };
  const auto rise = [&](const Vec3d& p) { return heightAt(model, p.x, p.y, p.z) - reference; };
  // Offsets along the direction: high is the last one found too high (the
  // point itself at first), free the first one accepted.
  double high = 0, free = -1, m = r;
  for (int k = 0; k < kShortLinkSideTries && free < 0; ++k, m *= 0.5) {
    if (rise(sideways(m)) <= accept) {
      free = m;
    } else {
      high = m;
    }
  }
  if (free < 0) return -1;
  // step halves with the bracket between free and high and only counts the passes; the accepted
  // end stays in free. For example, free 2 and high 4 test 3, then 2.5 or 3.5.
  for (double step = std::fabs(free - high); step > kShortLinkBisectStop; step *= 0.5) {
    const double mid = 0.5 * (free + high);
    if (rise(sideways(mid)) > accept) {
      high = mid;
    } else {
      free = mid;
    }
  }
  Vec3d best = sideways(free);
  // With direction (1, 0, 0) and free = 2, best lies 2 off in plan, so moved = 2.1 and further
  // lies 4.1 off; it is taken only when its rise is strictly below accept.
  if (gExtraStep != 0) {
    const double moved = std::hypot(best.x - point->x, best.y - point->y) + kShortLinkExtraStep;
    const Vec3d further{best.x + moved * direction->x, best.y + moved * direction->y, reference};
    if (rise(further) < accept) best = further;
  }
  best.z = heightAt(model, best.x, best.y, best.z);
  *point = best;
  return 1;
}

int linkReshapeShortLink(Pline* link, const CurveRec* curve, ModelRec* model, const LinkParams*,
                         Vec3d* direction) {
  if (link == nullptr || curve == nullptr || model == nullptr) return kShortLinkUnchanged;
  if (linkMacroReverse() == 0 || curve->z == nullptr || link->count < 2) {
    return kShortLinkUnchanged;
  }
  const double r = shortLinkToolRadius(model);
  const Vec3d& a = link->points[0];
  const Vec3d& b = link->points[link->count - 1];
  // Ends more than two tool radii apart in plan are no short link.
  if (std::hypot(b.x - a.x, b.y - a.y) > 2 * r) return kShortLinkUnchanged;
  const int i = linkFindHump(curve, kShortLinkHumpShare * r, link);
  if (i < 0) return kShortLinkUnchanged;
  Vec2d at{};
  double reference = 0;
  if (curveEvalAt(curve, link->params[i], &at, &reference) < 0) return kShortLinkUnchanged;
  Vec3d hump = link->points[i];
  // Step mode 2 skips the hump search, since the five-point form places and frees its own points.
  const int mode = linkStepMode();
  if (mode != 2 &&
      linkFindFreeHeight(model, reference, kShortLinkAcceptRise, direction, &hump) != 1) {
    return kShortLinkNoFreeHeight;
  }
  // The ends take the curve's end heights before any form is built.
  link->points[0].z = curve->z[0];
  link->points[link->count - 1].z = curve->z[curve->count - 1];
  int result = kShortLinkFailed;
  if (mode == 1) {
    result =
        dropThrough(link, model, {link->points[0], hump, link->points[link->count - 1]}, false);
  } else if (mode == 2) {
    result = fivePointForm(link, curve, model, direction);
  } else {
    result = curvedForm(link, model, hump, direction);
  }
  // Any negative form result maps to kShortLinkFailed.
  return result < 0 ? kShortLinkFailed : kShortLinkReshaped;
}
