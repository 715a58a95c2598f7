/*
 * Drops a tool at the sample points of a curve onto a model and its surface groups, and cleans up
 * the dropped path afterwards. contactSampleInit or contactSampleNew set a sample's plan position,
 * start height, parameter and candidates. contactEvalSample (facets, two sweeps for clip groups)
 * or projEvalSample (triangles, one pass) then fill its tool height, contact, status and found
 * flag. Both run the same order: start, model boundaries, model drop, group drops, floor and top
 * limits, guide-curve heights, footprint test. The path filters mark short or steep runs as gaps.
 * Preselection keeps the items whose boxes overlap the curve's piece boxes.
 */
#include "model/drop/curve/contact_sample.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "base/messages/messages.h"
#include "boundaries/bnd_active.h"
#include "boundaries/generated/curve_boundary.h"
#include "boundaries/records/boundary_rec.h"
#include "geometry/curves/curve.h"
#include "geometry/primitives/primitives.h"
#include "model/drop/point/contact_drop.h"
#include "model/mesh/model_grid.h"

namespace {

// The guide curve carries heights only when its z array exists; only then does a sample's startZ
// act as a lower limit.
bool curveHasZ(const CurveRec* curve) { return curve != nullptr && curve->z != nullptr; }

bool isGap(const Pline* pl, int i) { return pointStatusCode(pl->status[i]) == kPointGap; }

// changed is set only when the point was not already a gap, so callers report just the gaps they
// add.
void makeGap(Pline* pl, int i, int* changed) {
  if (!isGap(pl, i)) {
    pl->status[i] = pointStatusWithCode(pl->status[i], kPointGap);
    *changed = 1;
  }
}

// First index of the non-gap run that ends at i when its plan length is below
// x, else -1.
int shortRunStart(const Pline* pl, int i, double x) {
  // Walks back while the previous point is not a gap, summing plan lengths. With i-3 a gap and i-2
  // to i found, len = d(i-2, i-1) + d(i-1, i), and the result is i-2 when that is below x. A run
  // that reaches index 0 returns 0.
  double len = 0.0;
  int j = i;
  while (j > 0 && !isGap(pl, j - 1)) {
    len += ptDistance2d(&pl->points[j - 1], &pl->points[j]);
    --j;
  }
  return len < x ? j : -1;
}

// Last index of the non-gap run that starts at i when its plan length is
// below x, else -1.
int shortRunEnd(const Pline* pl, int i, double x) {
  double len = 0.0;
  int j = i;
  while (j + 1 < pl->count && !isGap(pl, j + 1)) {
    len += ptDistance2d(&pl->points[j], &pl->points[j + 1]);
    ++j;
  }
  return len < x ? j : -1;
}

// The stretch that starts at s: to the end of the non-gap run from s, or,
// from a gap, to the end of the run that follows it (s itself when the next
// point is a gap too).
int nextRunEnd(const Pline* pl, int s) {
  int j = s;
  // From a gap followed by another gap or by the end, the stretch is that single point, so the
  // caller steps through gap stretches one point at a time.
  if (isGap(pl, s)) {
    if (s + 1 >= pl->count || isGap(pl, s + 1)) return s;
    j = s + 1;
  }
  while (j + 1 < pl->count && !isGap(pl, j + 1)) ++j;
  return j;
}

bool sideNotSteep(const Pline* pl, int s, int other) {
  const double len = ptDistance3d(&pl->points[s], &pl->points[other]);
  // True when point s stands above other by more than kSampleSteepDropRatio per unit of 3D
  // distance; coincident points give false.
  if (!(len > 0.0)) return false;
  return (pl->points[s].z - pl->points[other].z) / len > kSampleSteepDropRatio;
}

int gapShortSteepRuns(Pline* pl, double minSpan) {
  int changed = 0;
  int s = 0;
  while (s < pl->count) {
    const int e = nextRunEnd(pl, s);
    // Each stretch is visited once, because s jumps past e. A stretch whose parameter span is
    // below minSpan is gapped when the nearest non-gap point on either side passes sideNotSteep,
    // measured from the stretch's first point.
    if (pl->params[e] - pl->params[s] < minSpan) {
      int p = s - 1;
      while (p >= 0 && isGap(pl, p)) --p;
      int n = e + 1;
      while (n < pl->count && isGap(pl, n)) ++n;
      const bool before = p >= 0 && sideNotSteep(pl, s, p);
      const bool after = n < pl->count && sideNotSteep(pl, s, n);
      if (before || after) {
        for (int k = s; k <= e; ++k) makeGap(pl, k, &changed);
      }
    }
    s = e + 1;
  }
  return changed;
}

// The start of both evaluations: the tool at (x, y, z0) over the model
// grid's cell (the sample's own candidates without a grid), found, no
// contact yet, normal status.
void sampleStart(ContactSample* s, const ModelRec* model, double z0) {
  // Without a grid, the candidates given at init stay in use.
  s->toolPosition = {s->x, s->y, z0};
  if (model->grid != nullptr) {
    modelGridCellItems(model->grid, s->x, s->y, &s->candidates, &s->candidateCount);
  }
  s->found = 1;
  s->contact = 0;
  s->status = kSampleNormal;
}

// The model drop's result in the sample: touched, face, or nothing found.
void takeModelDrop(ContactSample* s, int r) {
  // A result r above 0 means touched, 2 means a face contact, and 0 means nothing found; any other
  // value changes none of these fields.
  if (r > 0) s->contact = 1;
  if (r == 2) s->status = kSampleFace;
  if (r == 0) s->found = 0;
}

// The tool that drops for the sample, or null when the sample is left out:
// outside the model's boundary or, with slopeBoundaries, outside the slope
// boundaries (the sample then is a gap), or without a tool.  A sample left
// out is not found.
const ToolShape* sampleTool(const ContactContext* ctx, ContactSample* s, const ModelRec* model,
                            bool slopeBoundaries) {
  // Slope boundaries count only when the caller asks for them and the context enables and supplies
  // them. Only a sample outside a boundary becomes a gap; a missing tool leaves it not found but
  // keeps its status.
  const bool outside =
      (model->boundaryFlag && !bndParamInside(model->boundaryChain, s->parameter)) ||
      (slopeBoundaries && ctx->slopeBoundariesOn && ctx->slopeBoundaries != nullptr &&
       !bndListParamInside(ctx->slopeBoundaries, s->parameter));
  if (outside) s->status = kSampleGap;
  const ToolShape* tool = nullptr;
  if (!outside) tool = ctx->overrideOn ? &ctx->overrideTool : model->tool;
  if (tool == nullptr) s->found = 0;
  return tool;
}

// The footprint and slope tests that end both evaluations.
int footprintTest(const ContactContext* ctx, ContactSample* s, const ModelRec* model,
                  const ToolShape* tool, bool slopeBoundaries, int result) {
  // Gaps and samples not found skip both tests. The slope-boundary test is skipped once the model
  // boundary test has marked the footprint outside.
  if (s->status == kSampleGap || s->found != 1) return result;
  if (model->contactMode == 1 &&
      !contactFootprintInBoundary(model->boundaryChain, tool, &s->contactPoint, &s->toolPosition,
                                  s->parameter, model->guideCurve)) {
    s->status = kSampleFootprintOutside;
    result = kSampleResultOutside;
  }
  if (slopeBoundaries && ctx->slopeBoundariesOn && ctx->slopeBoundaries != nullptr &&
      s->status != kSampleFootprintOutside &&
      !contactFootprintInBoundaries(ctx->slopeBoundaries, tool, &s->contactPoint, &s->toolPosition,
                                    s->parameter, model->guideCurve)) {
    s->status = kSampleFootprintOutside;
    result = kSampleResultOutside;
  }
  return result;
}

// A drop engine of contact_drop.h (facet or triangle).
using GroupDrop = int (*)(ContactContext* ctx, Vec3d* position, double startZ,
                          const ToolShape* tool, const int* indices, int count, Vec3d* contact,
                          int* kind);

// Drops tool with drop on group g's grid cell under *position, from above
// the group's box, in the group's own context derived from ctx.  *position
// takes the tool height and *contact the contact point; true when the group
// was touched.
bool dropOnGroup(GroupDrop drop, const ContactContext* ctx, const SurfaceGroup* g,
                 const ToolShape* tool, Vec3d* position, Vec3d* contact) {
  ContactContext gctx;
  contactContextForGroup(&gctx, ctx, g);
  const int* cell;
  int cellCount;
  modelGridCellItems(g->grid, position->x, position->y, &cell, &cellCount);
  int kind = 0;
  // The drop starts one tool radius above the group's box, so it starts above the group's
  // geometry.
  const int r =
      drop(&gctx, position, g->boxMax.z + tool->radius, tool, cell, cellCount, contact, &kind);
  // Both a positive result and a positive contact kind are needed for a touch.
  return r > 0 && kind > 0;
}

}  // namespace

void contactSampleInit(ContactSample* s, const double xy[2], double startZ, double parameter,
                       const int* candidates, int candidateCount) {
  *s = ContactSample{};
  s->x = xy[0];
  s->y = xy[1];
  s->startZ = startZ;
  s->parameter = parameter;
  s->candidates = candidates;
  s->candidateCount = candidateCount;
}

ContactSample* contactSampleNew(const double xy[2], double startZ, double parameter,
                                const int* candidates, int candidateCount) {
  // The caller frees the sample with contactSampleFree; on allocation failure null is returned and
  // nothing is set.
  auto* s = static_cast<ContactSample*>(std::malloc(sizeof(ContactSample)));
  if (s != nullptr) contactSampleInit(s, xy, startZ, parameter, candidates, candidateCount);
  return s;
}

void contactSampleFree(ContactSample* sample) { std::free(sample); }

int contactEvalSample(ContactContext* ctx, ContactSample* s, const ModelRec* model) {
  // callCounter lives in the context, so the break poll runs once per kSampleBreakPollInterval + 1
  // calls across all samples that share it.
  if (++ctx->callCounter > kSampleBreakPollInterval) {
    ctx->callCounter = 0;
    if (cycCheckBreak() != 0) return kSampleResultCancelled;
  }
  // With slopeSwitch on a facet model that reaches below the floor, the tool starts 1 below the
  // floor. If the drops leave that height, the floor check sees zFloor - 1 < zFloor - kSampleTol
  // and marks the sample a gap; starting at zFloor would pass unseen.
  double z0 = ctx->zFloor;
  if (ctx->slopeSwitch && model->facets != nullptr && model->facetCount > 0 &&
      model->boxMin.z < ctx->zFloor) {
    z0 = ctx->zFloor - 1.0;
  }
  sampleStart(s, model, z0);
  int result = kSampleResultNormal;

  const ToolShape* tool = sampleTool(ctx, s, model, true);
  if (tool == nullptr) return kSampleResultGap;
  int kind = 0;
  const int r =
      model->kind == kModelKindFacets
          ? contactDropOnModelCell(ctx, model, tool, &s->toolPosition,
                                   model->boxMax.z + tool->radius, s->candidates, s->candidateCount,
                                   &s->contactPoint, &kind)
          : contactDropOnFacetSet(ctx, &s->toolPosition, model->boxMax.z + tool->radius, tool,
                                  s->candidates, s->candidateCount, &s->contactPoint, &kind);
  takeModelDrop(s, r);

  // With clipPass, sweep 0 drops the non-clip groups and sweep 1 the clip groups. In sweep 1 the
  // group's radius shrinks by minStep times clipFactor unless the override tool is on. Without
  // clipPass, one sweep takes every group.
  const int sweeps = ctx->clipPass ? 2 : 1;
  for (int sweep = 0; sweep < sweeps; ++sweep) {
    for (const SurfaceGroup* g = model->groups; g != nullptr; g = g->next) {
      const bool clip = g->clip != 0;
      if (sweep == 0 && clip && ctx->clipPass) continue;
      if (sweep == 1 && !clip) continue;
      // With boundWalls, every clip group except the last in the list is skipped.
      if (ctx->boundWalls && clip && g->next != nullptr) continue;
      ToolShape gt = ctx->overrideOn ? ctx->overrideTool : g->tool;
      if (sweep == 1 && !ctx->overrideOn) gt.radius -= model->minStep * ctx->clipFactor;
      Vec3d gpos = s->toolPosition;
      Vec3d gc{};
      if (dropOnGroup(contactDropOnFacetSet, ctx, g, &gt, &gpos, &gc)) {
        s->contactPoint = gc;
        s->contact = 1;
        s->found = 1;
        if (sweep == 1) {
          // This compares against the height before this group's lift. A clip group that raises
          // the tool by more than half minStep makes the sample a gap, while a normal group resets
          // the status to normal.
          if (s->toolPosition.z + 0.5 * model->minStep < gpos.z) s->status = kSampleGap;
        } else {
          s->status = kSampleNormal;
        }
        // With wallSurfaces, clip groups still set the contact and status but never move the tool
        // height.
        if (!(ctx->wallSurfaces && clip)) s->toolPosition.z = gpos.z;
      }
    }
  }

  // Below the floor the tool is clamped to it and not found. Only with slopeSwitch, and only when
  // the tool is more than kSampleTol under the floor, is the sample also a gap.
  if (ctx->zFloor > s->toolPosition.z) {
    if (ctx->slopeSwitch && s->toolPosition.z < ctx->zFloor - kSampleTol) s->status = kSampleGap;
    s->found = 0;
    s->toolPosition.z = ctx->zFloor;
    result = kSampleResultFloor;
  } else if (s->toolPosition.z > ctx->zTop + kSampleTol) {
    s->status = kSampleGap;
    result = kSampleResultNormal;
  }

  // The guide curve's heights act as a floor. A sample more than kSampleTol below startZ is lifted
  // to it. With curveZFloor it stays found, with a contact under the tool one corner radius below
  // startZ; otherwise it becomes a gap.
  if (curveHasZ(model->guideCurve) && s->startZ - kSampleTol > s->toolPosition.z) {
    s->toolPosition.z = s->startZ;
    if (ctx->curveZFloor) {
      const double corner = model->tool != nullptr ? model->tool->cornerRadius : 0.0;
      s->contactPoint = {s->toolPosition.x, s->toolPosition.y, s->startZ - corner};
    } else {
      s->status = kSampleGap;
      s->found = 0;
      result = kSampleResultGap;
    }
  }

  result = footprintTest(ctx, s, model, tool, true, result);

  // toolShapeSlopeInRange returns -1 for a contact outside the slope range; 0 (no judgement) keeps
  // the status.
  if (ctx->slopeSwitch && s->status != kSampleGap && s->found == 1 &&
      toolShapeSlopeInRange(tool, &s->toolPosition, &s->contactPoint, ctx->slopeAngle,
                            ctx->flatAngle) < 0) {
    s->status = kSampleGap;
  }
  return result;
}

int projEvalSample(ContactContext* ctx, ContactSample* s, const ModelRec* model) {
  // Compared with contactEvalSample: no break poll, no slope boundaries, triangle drops and a
  // single pass over the groups. Here a clip group gaps the sample when it lifts the tool by more
  // than a full minStep.
  sampleStart(s, model, ctx->zFloor);
  int result = kSampleResultNormal;

  const ToolShape* tool = sampleTool(ctx, s, model, false);
  if (tool == nullptr) return kSampleResultGap;
  const double startZ = model->boxMax.z + tool->radius;
  int kind = 0;
  const int r = contactDropOnTriangleSet(ctx, &s->toolPosition, startZ, tool, s->candidates,
                                         s->candidateCount, &s->contactPoint, &kind);
  takeModelDrop(s, r);

  for (const SurfaceGroup* g = model->groups; g != nullptr; g = g->next) {
    const ToolShape* gt = ctx->overrideOn ? &ctx->overrideTool : &g->tool;
    Vec3d gpos = s->toolPosition;
    Vec3d gc{};
    if (dropOnGroup(contactDropOnTriangleSet, ctx, g, gt, &gpos, &gc)) {
      s->contactPoint = gc;
      s->contact = 1;
      s->found = 1;
      if (g->clip && model->minStep + s->toolPosition.z < gpos.z) s->status = kSampleGap;
      s->toolPosition.z = gpos.z;
    }
  }

  if (ctx->zFloor > s->toolPosition.z) {
    s->toolPosition.z = ctx->zFloor;
    s->found = 0;
    result = kSampleResultFloor;
  } else if (s->toolPosition.z > ctx->zTop + kSampleTol) {
    s->status = kSampleGap;
    s->found = 0;
    result = kSampleResultNormal;
  }

  const bool withZ = curveHasZ(model->guideCurve);
  // The second chance runs before the curve-height check and may lower the tool. A tool lowered to
  // more than kSampleTol below startZ then becomes a gap at startZ. Its return value is not used.
  if (withZ && s->startZ + kSampleTol < s->toolPosition.z && ctx->extraAllowanceOn) {
    projSecondChance(ctx, &s->toolPosition, model, s->startZ,
                     std::min(s->startZ - 1.0, model->boxMin.z), startZ, s->candidates,
                     s->candidateCount);
  }
  if (withZ && s->startZ - kSampleTol > s->toolPosition.z) {
    s->status = kSampleGap;
    s->toolPosition.z = s->startZ;
    s->found = 0;
    result = kSampleResultGap;
  }

  return footprintTest(ctx, s, model, tool, false, result);
}

int contactFindParamIndex(const Pline* path, double value, double tolerance) {
  if (path == nullptr || path->count <= 0) return -1;
  const int n = path->count;
  const double* p = path->params;
  // Parameters are treated as ascending when the last is not below the first; only the ends are
  // compared. lower_bound finds the first value not below value - tolerance. For p = {0, 1, 2},
  // value 1.0000001 and tolerance 1e-6, it gives index 1, which lies within tolerance. Other
  // orders use a linear scan.
  if (p[n - 1] >= p[0]) {
    const int i = static_cast<int>(std::lower_bound(p, p + n, value - tolerance) - p);
    if (i < n && std::fabs(p[i] - value) <= tolerance) return i;
    return -1;
  }
  for (int i = 0; i < n; ++i) {
    if (std::fabs(p[i] - value) <= tolerance) return i;
  }
  return -1;
}

int curveVertexIsCorner(int index, const CurveRec* curve) {
  if (curve == nullptr || index < 0 || index >= curve->count) return 0;
  // End vertices always count as corners. An inner vertex with a leg shorter than kSampleTol never
  // does.
  if (index == 0 || index == curve->count - 1) return 1;
  const Vec2d& a = curve->points[index - 1];
  const Vec2d& b = curve->points[index];
  const Vec2d& c = curve->points[index + 1];
  const double l1 = std::hypot(b.x - a.x, b.y - a.y);
  const double l2 = std::hypot(c.x - b.x, c.y - b.y);
  if (l1 < kSampleTol || l2 < kSampleTol) return 0;
  // This is the cosine of the turn between the two legs; turns at least as sharp as the angle
  // whose cosine is kCurveCornerCos are corners.
  const double dot = ((b.x - a.x) * (c.x - b.x) + (b.y - a.y) * (c.y - b.y)) / (l1 * l2);
  return dot <= kCurveCornerCos ? 1 : 0;
}

int contactGapSteepDrops(const ContactContext* /*ctx*/, Pline* path, double length) {
  if (path == nullptr) return 0;
  int changed = 0;
  // The first and last points are never the point under test. A point proceeds only when its rise
  // from the previous point per 3D length is at most kSampleSteepDropRatio.
  for (int i = 1; i < path->count - 1; ++i) {
    if (isGap(path, i - 1) || isGap(path, i)) continue;
    const double a = ptDistance3d(&path->points[i], &path->points[i - 1]);
    if (a < kSampleTol) continue;
    if ((path->points[i].z - path->points[i - 1].z) / a > kSampleSteepDropRatio) continue;
    // A short run ending at i is gapped only when it does not start at index 0. Otherwise a short
    // run starting at i is gapped only when it does not reach the last point.
    const int j = shortRunStart(path, i, length);
    if (j >= 1) {
      for (int k = j; k <= i; ++k) makeGap(path, k, &changed);
      continue;
    }
    const int e = shortRunEnd(path, i, length);
    if (e >= 0 && e < path->count - 1) {
      for (int k = i; k <= e; ++k) makeGap(path, k, &changed);
    }
  }
  // The stretch pass runs even when nothing was gapped above, with the minimum span scaled by
  // kSampleShortStretchFactor.
  if (gapShortSteepRuns(path, kSampleShortStretchFactor * length)) changed = 1;
  return changed;
}

int contactFlattenDeepDip(const Pline* path, int index, double toolPosition[3], double radius) {
  if (path == nullptr || index < 1 || index >= path->count) return 0;
  const Vec3d& a = path->points[index - 1];
  const Vec3d& b = path->points[index];
  const bool gapA = isGap(path, index - 1);
  const bool gapB = isGap(path, index);
  double ref;
  // The reference height is the found neighbour when the other side is a gap. Between two found
  // points it is interpolated by plan distance from a, and f is not clamped to 0..1.
  if (gapA && gapB) return 0;
  if (gapB) {
    ref = a.z;
  } else if (gapA) {
    ref = b.z;
  } else {
    const double span = ptDistance2d(&a, &b);
    const Vec3d pos{toolPosition[0], toolPosition[1], toolPosition[2]};
    const double f = span < kSampleTol ? 0.0 : ptDistance2d(&a, &pos) / span;
    ref = a.z + f * (b.z - a.z);
  }
  // Only a tool more than radius + kSampleTol below the reference is a deep dip.
  if (!(toolPosition[2] < ref - (radius + kSampleTol))) return 0;
  const double shortRun = kSampleDeepDipRunFactor * radius;
  double back = 0.0;
  // With a gap before index, back stays 0, so the dip always counts as short when
  // kSampleDeepDipRunFactor * radius is positive.
  for (int j = index - 1; j >= 1 && !gapA && !isGap(path, j - 1); --j) {
    back += ptDistance3d(&path->points[j - 1], &path->points[j]);
  }
  bool isShort = back < shortRun;
  if (!isShort) {
    double fwd = 0.0;
    for (int j = index; j + 1 < path->count && !gapB && !isGap(path, j + 1); ++j) {
      fwd += ptDistance3d(&path->points[j], &path->points[j + 1]);
    }
    isShort = fwd < shortRun;
  }
  if (!isShort) return 0;
  // The dip is raised to the reference height, and 1 tells the caller it moved.
  toolPosition[2] = ref;
  return 1;
}

int contactCrossSlopeCos(const ContactContext* /*ctx*/, const CurveRec* curve, double parameter,
                         const double toolPosition[3], const double contact[3], double* out) {
  double t[2];
  if (curveTangentAt(curve, parameter, t) < 0) return 0;
  const double dz = contact[2] - toolPosition[2];
  // q is the cross product of the plan offset from tool to contact with the tangent, an offset
  // across the curve. out is the cosine of the angle between the tool-to-contact direction in that
  // cross-section and the vertical.
  const double q = (contact[1] - toolPosition[1]) * t[0] - (contact[0] - toolPosition[0]) * t[1];
  const double s = dz * dz + q * q;
  // The squared length is compared with kSampleTol, so near-coincident contacts return 0 and leave
  // out unset.
  if (s < kSampleTol) return 0;
  *out = std::fabs(dz) / std::sqrt(s);
  return 1;
}

// ---- Drop filters ------------------------------------------------------------

namespace {

constexpr double kDegToRad = 3.14159265358979323846 / 180.0;

// Boxes are laid out as min x, min y, max x, max y; edges that only touch do not count as overlap.
bool overlapsStrictly(const Vec3d& mn, const Vec3d& mx, const double* box) {
  return mn.x < box[2] && mx.x > box[0] && mn.y < box[3] && mx.y > box[1];
}

int* preselect(int itemCount, const Vec3d* minCorners, const Vec3d* maxCorners,
               const CurveRec* curve, double radius, int* count, const BoundaryRec* boundaries,
               double pieceLength) {
  *count = 0;
  const char* text = "* Warnung: Zu wenig Speicher - Keine Optimierung moeglich";
  // At least one int is allocated, so zero items still give a non-null array the caller must free.
  // Indices come out ascending, each listed once at its first overlapping box.
  auto* result = static_cast<int*>(
      std::malloc(sizeof(int) * static_cast<std::size_t>(std::max(itemCount, 1))));
  if (result == nullptr) {
    msgNumbered(kMsgPreselectNoMemoryLevel, kMsgPreselectNoMemory, text, nullptr);
    return nullptr;
  }
  CountedArray* boxes = curvePieceBoxes(curve, radius, boundaries, pieceLength);
  if (boxes == nullptr) {
    std::free(result);
    msgNumbered(kMsgPreselectNoMemoryLevel, kMsgPreselectNoMemory, text, nullptr);
    return nullptr;
  }
  const auto* b = static_cast<const double*>(boxes->data);
  int n = 0;
  for (int i = 0; i < itemCount; ++i) {
    for (int k = 0; k < boxes->count; ++k) {
      if (overlapsStrictly(minCorners[i], maxCorners[i], b + 4 * k)) {
        result[n++] = i;
        break;
      }
    }
  }
  countedArrayFree(boxes);
  *count = n;
  return result;
}

}  // namespace

// ---- Preselection ------------------------------------------------------------------

int* contactPreselectFacets(const ContactContext* ctx, const CurveRec* curve, double radius,
                            int* count, const BoundaryRec* boundaries, double pieceLength) {
  *count = 0;
  // Missing corner arrays give null and count 0 without a message, unlike an allocation failure.
  if (ctx->minCorners == nullptr || ctx->maxCorners == nullptr) return nullptr;
  return preselect(ctx->facetCount, ctx->minCorners, ctx->maxCorners, curve, radius, count,
                   boundaries, pieceLength);
}

int* projPreselectTriangles(const ContactContext* ctx, const CurveRec* curve, double radius,
                            int* count, const BoundaryRec* boundaries, double pieceLength) {
  *count = 0;
  if (ctx->triangles == nullptr || ctx->minCorners == nullptr || ctx->maxCorners == nullptr) {
    return nullptr;
  }
  return preselect(ctx->triangles->count, ctx->minCorners, ctx->maxCorners, curve, radius, count,
                   boundaries, pieceLength);
}

// ---- Footprint, slope and second chance ----------------------------------------

int contactFootprintInBoundary(const BoundaryRec* boundary, const ToolShape* tool,
                               const Vec3d* contact, const Vec3d* position, double parameter,
                               const CurveRec* curve) {
  // A contact away from the tool position in any axis is tested as the point itself. Otherwise the
  // tool rests on its flat bottom, and the footprint is tested at four points.
  if (std::fabs(contact->x - position->x) >= kContactFootprintTol ||
      std::fabs(contact->y - position->y) >= kContactFootprintTol ||
      std::fabs(contact->z - position->z) >= kContactFootprintTol) {
    return bndPointInside(boundary, contact);
  }
  double b;
  // The footprint reach is the radius for a flat end and the ring radius for a torus; other shapes
  // resting on their centre fail.
  if (tool->type == kToolFlat) {
    b = tool->radius;
  } else if (tool->type == kToolTorus) {
    b = tool->radius - tool->cornerRadius;
  } else {
    return 0;
  }
  if (!(b > kContactFootprintTol)) return 0;
  Vec2d q;
  // The test uses the curve points at parameter plus and minus b, then the points b to either side
  // of the tool across the tangent; every point must lie inside.
  for (const double t : {parameter + b, parameter - b}) {
    if (curveEvalAt(curve, t, &q, nullptr) < 0) return 0;
    const Vec3d p{q.x, q.y, 0.0};
    if (!bndPointInside(boundary, &p)) return 0;
  }
  double dir[2];
  if (curveTangentAt(curve, parameter, dir) < 0) return 0;
  for (const double s : {b, -b}) {
    const Vec3d p{position->x - s * dir[1], position->y + s * dir[0], 0.0};
    if (!bndPointInside(boundary, &p)) return 0;
  }
  return 1;
}

int contactFootprintInBoundaries(const BoundaryRec* chain, const ToolShape* tool,
                                 const Vec3d* contact, const Vec3d* position, double parameter,
                                 const CurveRec* curve) {
  // The first outer boundary that holds the footprint decides: 0 when the footprint also lies in
  // one of its islands, else 1. No holding outer boundary gives 0.
  for (const BoundaryRec* b = chain; b != nullptr; b = b->next) {
    if (!b->isOuter) continue;
    if (!contactFootprintInBoundary(b, tool, contact, position, parameter, curve)) continue;
    for (const BoundaryIslandNode* n = b->islands; n != nullptr; n = n->next) {
      if (n->island != nullptr &&
          contactFootprintInBoundary(n->island, tool, contact, position, parameter, curve)) {
        return 0;
      }
    }
    return 1;
  }
  return 0;
}

int toolShapeSlopeInRange(const ToolShape* tool, const Vec3d* position, const Vec3d* contact,
                          double slopeAngle, double flatAngle) {
  // Flat ends, tiny radii and tori without a corner return 0, meaning no judgement.
  if (tool->type == kToolFlat || tool->radius < kContactFootprintTol) return 0;
  if (tool->type == kToolTorus && tool->cornerRadius < kContactFootprintTol) return 0;
  double d;
  // For a torus, d runs from the contact to the centre of the corner circle on the contact's side;
  // a contact on the axis uses the corner radius. For a ball it runs to the tool position.
  if (tool->type == kToolTorus) {
    const double dx = contact->x - position->x;
    const double dy = contact->y - position->y;
    const double a = std::sqrt(dx * dx + dy * dy);
    if (a < kContactFootprintTol) {
      d = tool->cornerRadius;
    } else {
      const double ring = tool->radius - tool->cornerRadius;
      const double cx = position->x + ring * dx / a;
      const double cy = position->y + ring * dy / a;
      d = std::sqrt((contact->x - cx) * (contact->x - cx) + (contact->y - cy) * (contact->y - cy) +
                    (contact->z - position->z) * (contact->z - position->z));
    }
  } else {
    const double dx = contact->x - position->x;
    const double dy = contact->y - position->y;
    const double dz = contact->z - position->z;
    d = std::sqrt(dx * dx + dy * dy + dz * dz);
  }
  // A contact at the centre has no direction (no slope to judge).
  if (!(d > 0.0)) return 0;
  // s is the cosine of the surface tilt at the contact. With slopeAngle 60 and flatAngle 10, a
  // tilt of 30 gives s = 0.866, which is above cos 60 and at most cos 10, so 1. A flat spot has s
  // = 1 above cos 10, so -1.
  const double s = std::fabs(position->z - contact->z) / d;
  if (std::cos(slopeAngle * kDegToRad) > s) return -1;
  if (flatAngle < kContactFootprintTol) return 1;
  if (std::cos(flatAngle * kDegToRad) >= s) return 1;
  return -1;
}

int projSlopeAtLeast(const Vec3d* a, const Vec3d* b, double angle) {
  const double dx = b->x - a->x;
  const double dy = b->y - a->y;
  const double dz = b->z - a->z;
  const double len = std::sqrt(dx * dx + dy * dy + dz * dz);
  if (!(len > 0.0)) return 0;
  // |dz| / len is the sine of the segment's tilt from horizontal; coincident points give 0.
  return std::fabs(dz) / len >= std::fabs(std::sin(angle * kDegToRad)) ? 1 : 0;
}

int projSecondChance(const ContactContext* ctx, Vec3d* position, const ModelRec* model,
                     double curveZ, double startHeight, double startZ, const int* indices,
                     int count) {
  if (!ctx->extraAllowanceOn) return 0;
  ModelRec* copy = modelCopy(model);
  if (copy == nullptr) return 0;
  // The copy's tools shrink by the extra allowance. The drops then carry pos from the model's
  // triangles through every group, starting at startHeight.
  modelGrowTool(copy, -ctx->extraAllowance);
  Vec3d pos{position->x, position->y, startHeight};
  Vec3d contact;
  int touched = 0;
  if (copy->tool != nullptr) {
    ContactContext local = *ctx;
    int k = 0;
    const int r =
        contactDropOnTriangleSet(&local, &pos, startZ, copy->tool, indices, count, &contact, &k);
    if (r > 0 && k > 0) touched = 1;
  }
  for (const SurfaceGroup* g = copy->groups; g != nullptr; g = g->next) {
    ContactContext gctx;
    contactContextForGroup(&gctx, ctx, g);
    const int* cell = nullptr;
    int cellCount = 0;
    modelGridCellItems(g->grid, pos.x, pos.y, &cell, &cellCount);
    int k = 0;
    const int r =
        contactDropOnTriangleSet(&gctx, &pos, startZ, &g->tool, cell, cellCount, &contact, &k);
    if (r > 0 && k > 0) touched = 1;
  }
  // 0 keeps the caller's height when something was touched and the lower tool stays within
  // kContactFootprintTol of the curve height, or within twice the allowance of the old height.
  // Otherwise 1 moves it to the new touch, or to startHeight when nothing was touched.
  const int result = (touched && (pos.z > curveZ - kContactFootprintTol ||
                                  pos.z > position->z - 2.0 * ctx->extraAllowance))
                         ? 0
                         : 1;
  if (result == 1) position->z = touched ? pos.z : startHeight;
  modelFreeCopy(copy);
  return result;
}
