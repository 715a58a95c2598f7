/*
 * Works out the scallop-height stepover, either from a slope factor or by dropping the tool along
 * short probe lines laid across the guide curve. scallopProbeNew places the probe lines along the
 * left normal at evenly spread guide parameters, with an empty path for each. scallopProbeMeasure
 * drops a reshaped copy of the model along every line. scallopStepFromProbePaths then grows the
 * step by the minimum infeed while the steepest segment seen so far still allows it.
 * scallopProbedStep chains these calls, frees the probe and falls back to the minimum infeed on
 * failure.
 */
#include "cycles/profile/infeeds/scallop_infeed.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>

#include "links/fitted/tool_drops.h"

namespace {

// Rounding slack, so that a step matching the allowed one within rounding still counts as reaching
// it.
constexpr double kStepSlack = 0.00001;

// The stepover the root allows at ratio (0 when the argument is too small).
double allowedStep(double ratio, double r, double h) {
  // w is the root's argument 2rh - h^2. For r = 5 and h = 0.01, w = 0.0999, so ratio 1 gives about
  // 0.632.
  const double w = 2 * r * h - h * h;
  return w < kScallopRootMin ? 0.0 : 2 * ratio * std::sqrt(w);
}

// Whether a probe point lies on the model: the drop found a contact and
// made no gap of it (face and edge contacts alike).
bool probeTouches(PointStatus status) {
  return pointStatusKind(status) != kPointKindNoContact && pointStatusCode(status) != kPointGap;
}

// Adds count probes of the interval [t0, t1] of the guide curve.
bool addProbes(ScallopProbe* probe, double t0, double t1) {
  // For count 4 over [0, 100], the probes lie at 5, 27.5, 50 and 72.5.
  const double spacing = kScallopProbeSpreadShare * (t1 - t0) / probe->count;
  double t = t0 + kScallopProbeStartShare * (t1 - t0);
  // Room for points m apart along a line of length largest, plus the first one.
  const int capacity = static_cast<int>(probe->largest / probe->m) + 1;
  for (int k = 0; k < probe->count; ++k, t += spacing) {
    Vec2d p{};
    double dir[2] = {0, 0};
    if (curveEvalAt(probe->guide, t, &p, nullptr) < 0 || curveTangentAt(probe->guide, t, dir) < 0) {
      return false;
    }
    // A probe line carries no heights: the tool is dropped from above.
    CurveRec* line = curveNewOwned(2, kCurveKindPolyline, false);
    if (line == nullptr) return false;
    // Stored at once, so that scallopProbeFree releases it if a later step fails.
    probe->lines.push_back(line);
    line->points[0] = p;
    // (-dir[1], dir[0]) is the tangent turned a quarter counterclockwise, so the line runs to the
    // curve's left.
    line->points[1] = Vec2d{p.x - probe->largest * dir[1], p.y + probe->largest * dir[0]};
    curveUpdateLengths(line);
    Pline* path = plineNew(capacity, 1);
    if (path == nullptr) return false;
    probe->paths.push_back(path);
  }
  return true;
}

}  // namespace

int scallopStepFromSlope(double h, double m, double c, double r, double* step) {
  const double s = allowedStep(c, r, h);
  // Also covers s = 0 from a too-small root argument: the minimum infeed is then used and flagged
  // with 1.
  if (m + kStepSlack > s) {
    *step = m;
    return 1;
  }
  *step = s;
  return 0;
}

ScallopProbe* scallopProbeNew(const CurveRec* guide, const BoundaryRec* boundary, int count,
                              double h, double r, double m) {
  if (guide == nullptr || guide->count < 2 || !(m > 0)) return nullptr;
  // Every early return frees the lines and paths made so far through scallopProbeFree.
  std::unique_ptr<ScallopProbe, void (*)(ScallopProbe*)> probe(new (std::nothrow) ScallopProbe,
                                                               scallopProbeFree);
  if (!probe) return nullptr;
  probe->count = std::max(count, kScallopProbeMinCount);
  probe->h = h;
  probe->m = m;
  probe->r = r;
  probe->guide = guide;
  probe->boundary = boundary;
  // At ratio 1 this is the flat-ground stepover, but never less than m; it sets the probe length.
  scallopStepFromSlope(h, m, 1.0, r, &probe->largest);
  try {
    if (boundary != nullptr && boundary->intervalCount > 0) {
      for (int i = 0; i < boundary->intervalCount; ++i) {
        if (!addProbes(probe.get(), boundary->intervals[i].first, boundary->intervals[i].second)) {
          return nullptr;
        }
      }
    } else if (!addProbes(probe.get(), guide->t0, guide->t1)) {
      return nullptr;
    }
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  return probe.release();
}

void scallopProbeFree(ScallopProbe* probe) {
  if (probe == nullptr) return;
  for (CurveRec* line : probe->lines) curveFree(line);
  for (Pline* path : probe->paths) plineFree(path);
  delete probe;
}

int scallopStepFromProbePaths(const Pline* const* paths, int pathCount, double r, double h,
                              double m, double* step) {
  *step = m;
  if (pathCount < 1 || paths[0]->count <= 1) return 0;
  double ratio = 1.0;
  // j walks the same point index over all paths at once, and ratio keeps the smallest m / d, the
  // steepest segment met so far.
  for (int j = 1;; ++j) {
    for (int k = 0; k < pathCount; ++k) {
      const Pline* path = paths[k];
      // The measurement reaches no further than the shortest probe.
      if (j >= path->count) return 0;
      const bool before = probeTouches(path->status[j - 1]);
      const bool here = probeTouches(path->status[j]);
      if (before != here) return 0;
      const Vec3d& a = path->points[j - 1];
      const Vec3d& b = path->points[j];
      const double d = std::sqrt((b.x - a.x) * (b.x - a.x) + (b.y - a.y) * (b.y - a.y) +
                                 (b.z - a.z) * (b.z - a.z));
      if (d < kScallopProbeCoincident) return -1;
      ratio = std::min(ratio, m / d);
    }
    const double allowed = std::max(allowedStep(ratio, r, h), m);
    // With m = 0.5, r = 5 and h = 0.01 on flat ground, allowed is 0.632, so 1.0 fails and the step
    // stays 0.5.
    if (*step + m - kStepSlack > allowed) return 0;
    *step += m;
  }
}

int scallopProbeMeasure(ScallopProbe* probe, const ModelRec* model, double* step) {
  *step = probe->m;
  std::unique_ptr<ModelRec, ModelCopyFree> copy(modelCopy(model));
  if (!copy || copy->tool == nullptr) return -1;
  // The copy's own tool.
  ToolShape& tool = *copy->tool;
  tool.radius = std::max(tool.radius, kScallopProbeMinRadius);
  // A ball's corner radius follows its raised radius.
  if (tool.type == kToolBall) tool.cornerRadius = tool.radius;
  copy->maxStep = probe->m;
  copy->minStep = probe->m;
  copy->slopeMode = 0;
  copy->boundaryChain = nullptr;
  for (std::size_t k = 0; k < probe->lines.size(); ++k) {
    // Emptied, so that the same probe can be measured again.
    probe->paths[k]->count = 0;
    copy->guideCurve = probe->lines[k];
    if (linkDropAlongByKind(copy.get(), probe->paths[k]) < 0) return -1;
  }
  return scallopStepFromProbePaths(probe->paths.data(), static_cast<int>(probe->paths.size()),
                                   probe->r, probe->h, probe->m, step);
}

int scallopProbedStep(const ModelRec* model, int count, double h, double m, double* step) {
  *step = m;
  if (model->tool == nullptr) return -1;
  ScallopProbe* probe =
      scallopProbeNew(model->guideCurve, model->boundaryChain, count, h, model->tool->radius, m);
  if (probe == nullptr) return -1;
  const int result = scallopProbeMeasure(probe, model, step);
  scallopProbeFree(probe);
  // A failed measurement discards any partly grown step.
  if (result < 0) *step = m;
  return result;
}
