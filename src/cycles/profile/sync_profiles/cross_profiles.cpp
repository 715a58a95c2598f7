/*
 * Builds one cross profile per layer by dropping the tool along a line between two guide points
 * and then reworking the dropped polyline. A build finds the two guide points (syncGuidePoints for
 * the normal variant, directGuidePoints for flow-direct) and blends them by beta0 and beta1 into a
 * CrossLine. dropProfile then makes the drop line, runs contactDropAlongCurve into the layer's
 * Pline, fixes the ends, trims, floors and sets arc-length parameters. The model's guideCurve
 * points at the drop line only during the drop. crossProfilesCompute runs the builds in layer
 * order with break checks and progress messages.
 */
#include "cycles/profile/sync_profiles/cross_profiles.h"

#include <algorithm>
#include <cmath>

#include "base/messages/messages.h"
#include "base/tolerances.h"
#include "cycles/profile/guides/sync_lines.h"
#include "cycles/profile/sync_profiles/cross_profile_ends.h"
#include "cycles/profile/sync_profiles/flow_direct.h"
#include "model/drop/curve/drop_along_curve.h"
#include "output/adapter/output_adapter.h"

namespace {

// A drop line with the run of its 3D form.
constexpr double kTrapezoidRunTols = 2.0;

// The two ends of the cross line.
struct CrossLine {
  // May be pushed outward in plan by the job's trimOffset before the drop line is made.
  Vec3d start;
  Vec3d end;
};

// b = 0 gives p, 1 gives q and 0.5 the midpoint; values outside [0, 1] extrapolate, so beta0 =
// -0.1 starts a tenth of p→q before p.
Vec3d blend(const Vec3d& p, const Vec3d& q, double b) {
  return Vec3d{(1 - b) * p.x + b * q.x, (1 - b) * p.y + b * q.y, (1 - b) * p.z + b * q.z};
}

// Example: a tipOffset of 2 and a tief of -5 give a floor of -3.
double depthFloor(const ModelRec* model, const JobRecord& job) {
  return model->tool->tipOffset + job.tief;
}

// The normal variant's guide points at the sync parameter.
bool syncGuidePoints(const FlowCurveExt& e, double s, const ModelRec* model, const JobRecord& job,
                     Vec3d* p, Vec3d* q) {
  // The 3D variant keeps the evaluated z values; the plan variant puts both points at the higher
  // of the floor and the box's lowest z.
  if (job.profil3d != 0) return syncEvalPoints3d(e.first, e.second, s, p, q) >= 0;
  Vec2d a{};
  Vec2d b{};
  if (syncEvalPoints(e.first, e.second, s, &a, &b) < 0) return false;
  const double z = std::max(depthFloor(model, job), model->boxMin.z);
  *p = Vec3d{a.x, a.y, z};
  *q = Vec3d{b.x, b.y, z};
  return true;
}

// The flow-direct variant's point on the chosen curve and its partner.
bool directGuidePoints(const CurveRec* flow, double t, const ModelRec* model, const JobRecord& job,
                       Vec3d* p, Vec3d* q) {
  const CurveRec* chosen = flowDirectChosen(flow);
  const CurveRec* other = flowDirectOther(flow);
  if (chosen == nullptr || other == nullptr) return false;
  const double zmin = depthFloor(model, job);
  if (job.profil3d != 0) {
    // In 3D p takes the curve's z; in plan it starts at the box's lowest z and is floored below.
    if (curveEvalAt3d(chosen, t, p) < 0) return false;
  } else {
    Vec2d a{};
    if (curveEvalAt(chosen, t, &a, nullptr) < 0) return false;
    *p = Vec3d{a.x, a.y, model->boxMin.z};
  }
  double t0 = 0.0;
  double t1 = 0.0;
  // The jump-interval partner is used only with syncFlow set and t strictly inside an interval.
  // Otherwise the plan-nearest point is taken with z 0, which is replaced from p just below.
  if (job.syncFlow != 0 && jumpIntervalFind(chosen, t, &t0, &t1)) {
    if (flowDirectPartner(chosen, other, t, t0, t1, *p, q) < 0) return false;
  } else {
    Vec2d b{};
    if (!polylineNearestPoint2d(other, Vec2d{p->x, p->y}, &b)) return false;
    *q = Vec3d{b.x, b.y, 0.0};
  }
  // Example: a curve z of -8 and a floor of -3 give -3 for both points.
  p->z = std::max(p->z, zmin);
  q->z = p->z;
  return true;
}

Vec3d curvePoint3d(const CurveRec* c, int i) {
  // Curves without z values give z 0.
  return Vec3d{c->points[i].x, c->points[i].y, c->z != nullptr ? c->z[i] : 0.0};
}

// The drop line over the cross line: the 4-point line down to the model's
// lowest z with *PROFIL_3D, else the straight 3D line; with *PARTIAL_MODE
// given its partial extent.  Null when it cannot be made.
CurveRec* dropLine(const CrossLine& c, const ModelRec* model, const JobRecord& job) {
  // The trapezoid's run is 2 * minStep, e.g. 0.02 for a minStep of 0.01.
  CurveRecPtr line(job.profil3d != 0 ? curveNewTrapezoid(&c.start, &c.end, model->boxMin.z,
                                                         kTrapezoidRunTols * model->minStep)
                                     : curveNewLine3d(&c.start, &c.end));
  // release hands the line to the caller. In partial mode a new extended line is returned, and the
  // unextended one is still owned by line and freed with it.
  if (line == nullptr || job.partialMode == 0) return line.release();
  return crossLineWithExtent(line.get(), job.partialFrom, job.partialTo);
}

// Clears the gap status of every point and raises those below zmin.
void floorAndOpen(Pline* pl, double zmin) {
  for (int i = 0; i < pl->count; ++i) {
    // Only the gap code is changed, to cut; other codes stay.
    if (pointStatusCode(pl->status[i]) == kPointGap) {
      pl->status[i] = pointStatusWithCode(pl->status[i], kPointCut);
    }
    pl->points[i].z = std::max(pl->points[i].z, zmin);
  }
}

// Drops the tool along the cross line into the layer and finishes the
// profile; the two variants differ in when the ends are fixed.
int dropProfile(PlineLayer* layer, CrossLine c, CurveRec* flow, ModelRec* model,
                const JobRecord& job, bool direct) {
  // trimOffset moves the start away from the end in plan before the line is made.
  if (std::fabs(job.trimOffset) >= kGeoEqualTol)
    crossLineExtendStart(&c.start, c.end, job.trimOffset);
  const CurveRecPtr line(dropLine(c, model, job));
  if (line == nullptr) return -1;
  Pline* pl = layer->line;
  // The drop appends from an empty polyline.
  pl->count = 0;
  // The guide curve is restored before the result is checked, so every return after the drop
  // leaves it at flow.
  model->guideCurve = line.get();
  const int dropped = contactDropAlongCurve(model, pl);
  model->guideCurve = flow;
  // A drop result of -3 is reported as -2 (cancelled); any other negative result as -1.
  if (dropped == -3) return -2;
  if (dropped < 0) return -1;
  // Both ends are read from the drop line, which for the trapezoid and partial lines differs from
  // the cross line.
  const Vec3d lineStart = curvePoint3d(line.get(), 0);
  const Vec3d lineEnd = curvePoint3d(line.get(), line->count - 1);
  const double zmin = depthFloor(model, job);
  // The normal variant fixes the ends before trimming and flooring, and only with testBnd or
  // profil3d set. The direct variant does it only with testBnd set and after flooring, so its
  // settled ends are not floored.
  if (!direct && (job.testBnd != 0 || job.profil3d != 0)) {
    crossProfileFixEnds(pl, lineStart, lineEnd, model);
  }
  if (job.partialMode != 0) {
    crossProfileTrimPartial(pl, job.partialTo, job.partialFrom, job.partialTo);
  }
  floorAndOpen(pl, zmin);
  if (direct && job.testBnd != 0) crossProfileFixEnds(pl, lineStart, lineEnd, model);
  plineArcLengthParams(pl);
  // An empty profile gets length 0.
  layer->length = pl->count > 0 ? pl->params[pl->count - 1] : 0.0;
  return 1;
}

}  // namespace

// Example: a start of (0,0), an end of (10,0) and d = 2 give a start of (-2,0); a negative d moves
// it toward the end.
void crossLineExtendStart(Vec3d* start, const Vec3d& end, double d) {
  const double dx = start->x - end.x;
  const double dy = start->y - end.y;
  const double len = std::hypot(dx, dy);
  if (len < kGeoEqualTol) return;
  start->x += d * dx / len;
  start->y += d * dy / len;
}

CurveRec* crossLineWithExtent(const CurveRec* line, double ahead, double behind) {
  if (line == nullptr || line->count < 2) return nullptr;
  const Vec3d a = curvePoint3d(line, 0);
  const Vec2d& b = line->points[line->count - 1];
  const double len = std::hypot(b.x - a.x, b.y - a.y);
  if (len < kGeoEqualTol) return nullptr;
  const double ux = (b.x - a.x) / len;
  const double uy = (b.y - a.y) / len;
  // Both ends are measured from the first point. Example: a = (0,0,1), a last point of (10,0),
  // ahead = 3 and behind = 2 give (-2,0,1) to (3,0,1).
  const Vec3d start{a.x - behind * ux, a.y - behind * uy, a.z};
  const Vec3d end{a.x + ahead * ux, a.y + ahead * uy, a.z};
  return curveNewLine3d(&start, &end);
}

int crossProfileBuild(PlineLayer* layer, CurveRec* flow, ModelRec* model, const JobRecord& job,
                      double beta0, double beta1) {
  // The normal variant reads the sync pairs from the flow curve's extension, so it needs one.
  if (layer == nullptr || layer->line == nullptr || flow == nullptr || flow->ext == nullptr) {
    return -1;
  }
  Vec3d p{};
  Vec3d q{};
  if (!syncGuidePoints(*static_cast<const FlowCurveExt*>(flow->ext), layer->position, model, job,
                       &p, &q)) {
    return -1;
  }
  return dropProfile(layer, CrossLine{blend(p, q, beta0), blend(p, q, beta1)}, flow, model, job,
                     false);
}

int crossProfileBuildDirect(PlineLayer* layer, CurveRec* flow, ModelRec* model,
                            const JobRecord& job, double beta0, double beta1) {
  if (layer == nullptr || layer->line == nullptr || flow == nullptr) return -1;
  Vec3d p{};
  Vec3d q{};
  if (!directGuidePoints(flow, layer->position, model, job, &p, &q)) return -1;
  CrossLine c{blend(p, q, beta0), blend(p, q, beta1)};
  // Swapping makes the drop run from the beta1 blend to the beta0 blend.
  if (flow->reverse != 0) std::swap(c.start, c.end);
  return dropProfile(layer, c, flow, model, job, true);
}

int crossProfileBuildFor(PlineLayer* layer, CurveRec* flow, ModelRec* model, const JobRecord& job,
                         double beta0, double beta1) {
  return job.flowDirect != 0 ? crossProfileBuildDirect(layer, flow, model, job, beta0, beta1)
                             : crossProfileBuild(layer, flow, model, job, beta0, beta1);
}

SyncProgressStep syncProgressAt(int i, int n) {
  // A single layer is all of the work at once.
  auto tens = [n](int k) { return n < 1 ? 10 : (100 * k / n) / 10; };
  const int now = tens(i);
  const bool changed = now != (i < 1 ? 0 : tens(i - 1));
  return SyncProgressStep{changed ? now * 10 : -1, i == 0 || (changed && i < n)};
}

void syncProfileProgress(int i, int n, const Pline* profile) {
  const SyncProgressStep step = syncProgressAt(i, n);
  if (step.percent >= 0) {
    msgNumberedInt(9, kMsgSyncProfilesProgress, "* %d from 100 ", step.percent);
  }
  if (step.display && profile != nullptr) {
    outDisplayPolyline(profile->points, profile->count, "", "", "");
  }
}

int crossProfilesCompute(PlineLayerSet* set, CurveRec* flow, ModelRec* model,
                         const JobRecord& job) {
  if (set == nullptr || flow == nullptr || model == nullptr || model->tool == nullptr) return -1;
  // maxStep stays halved on the model after this run returns.
  if (job.partialMode != 0) model->maxStep *= 0.5;
  msgNumbered(9, kMsgSyncProfilesStart, "* Computation sync line profiles ...", nullptr);
  for (int i = 0; i < set->count; ++i) {
    if (cycCheckBreak() != 0) {
      msgNumbered(9, kMsgSyncProfilesCancelled, "* User canceled operation", nullptr);
      return -2;
    }
    PlineLayer& layer = set->layers[i];
    const int built =
        crossProfileBuildFor(&layer, flow, model, job, set->userValueA, set->userValueB);
    if (built == -2) {
      msgNumbered(9, kMsgSyncProfilesCancelled, "* User canceled operation", nullptr);
      return -2;
    }
    if (built < 0) {
      msgNumbered(9, kMsgSyncProfilesFailed, "* Error calculating sync line profiles", nullptr);
      return -1;
    }
    // n is passed as the last index, matching syncProgressAt.
    syncProfileProgress(i, set->count - 1, layer.line);
  }
  msgNumbered(9, kMsgSyncProfilesDone, "* Computation sync line profiles complete", nullptr);
  return 1;
}
