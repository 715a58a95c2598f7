/*
 * Builds the contact profiles of a flow guide curve's two guide curves. At each sync sample a
 * probe line crosses the guide point. It is bisected for the last tool position whose dropped
 * contact stays inside the boundary, and each position found goes into a working polyline keyed by
 * the sync parameter. Failures deep inside the sampling callbacks throw BuildFailure, which
 * contactProfileBuild catches, reports by message number and turns into null. contactProfilesBuild
 * makes both profiles before it touches the flow extension. It then turns the old inner sync pairs
 * into 3D lines, frees the old guides, installs the profiles, refits and reattaches the lines and
 * resets the blend range.
 */
#include "cycles/profile/guides/contact_profiles.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "base/files/text_helpers.h"
#include "base/messages/messages.h"
#include "base/number_format.h"
#include "boundaries/bnd_active.h"
#include "boundaries/records/bnd_file.h"
#include "cycles/profile/guides/flow_curve.h"
#include "formats/kfy/kfy_file.h"
#include "geometry/errors/error_log.h"
#include "geometry/primitives/primitives.h"
#include "model/contact/contact_settings.h"
#include "model/drop/point/contact_drop.h"

namespace {

// Room of the debug file's path.
constexpr std::size_t kDumpPathSize = 1024;

// Outcome of one probe at a sync parameter.
enum class Probe { kPoint, kNone, kSyncFailed };

// The tool position at parameter t of the probe (z left to the drop).
Vec3d probePoint(const ContactProbeLine& probe, double t) {
  // f is the fraction of the probe: with length 10, t 2.5 gives f 0.25. Because length is at least
  // kGeoEqualTol for any probe that was made, the division is never by zero.
  const double f = t / probe.length;
  return Vec3d{probe.startX + f * (probe.endX - probe.startX),
               probe.startY + f * (probe.endY - probe.startY), 0.0};
}

// Probes profile k at sync parameter s with half-width w.
Probe probeAtSync(const FlowCurveExt& e, const BoundaryRec* boundary, const ModelRec* model, int k,
                  double s, double w, Vec3d* out) {
  Vec2d p{};
  Vec2d q{};
  // Only a failed sync evaluation aborts the profile; a probe that finds no point only skips the
  // sample.
  if (syncEvalPoints(e.first, e.second, s, &p, &q) < 0) return Probe::kSyncFailed;
  ContactProbeLine line{};
  // Coincident guide points give kNone, so the caller still gets its wider retry.
  if (!contactProbeLineMake(k, p, q, w, &line)) return Probe::kNone;
  return contactProbeLineEdge(model, boundary, &line, out) == 1 ? Probe::kPoint : Probe::kNone;
}

struct BuildFailure {
  int message;
};

// Throwing leaves both the sampling loop and the refinement loop at once and reaches the catch in
// contactProfileBuild.
[[noreturn]] void contactProfilesFail(int message) { throw BuildFailure{message}; }

void insertPoint(Pline* pl, double s, const Vec3d& p) {
  if (InsertPline(pl, s, &p, 0, nullptr, 0) < 0) contactProfilesFail(kMsgSyncInsert);
}

// Probes the sync samples (each retried wider when it finds nothing) and
// refines the polyline at its turns, where a probe that finds nothing ends
// the pass.
void probeProfile(Pline* pl, const FlowCurveExt& e, const BoundaryRec* boundary,
                  const ModelRec* model, int k) {
  const double w = contactProbeHalfWidth(model);
  const double length = syncLength(syncParamsOf(e.first), syncParamsOf(e.second));
  // Each sample returns true, so sampling always runs to the end; samples without a point just add
  // nothing.
  syncForEachSample(length, [&](double s) {
    Vec3d p{};
    Probe found = probeAtSync(e, boundary, model, k, s, w, &p);
    if (found == Probe::kNone) {
      // Example: tool radius 5 gives w 4.8 and a retry at 5.8 on each side.
      found = probeAtSync(e, boundary, model, k, s, w + kContactProbeWiden, &p);
    }
    if (found == Probe::kSyncFailed) contactProfilesFail(kMsgSyncAccess);
    if (found == Probe::kPoint) insertPoint(pl, s, p);
    return true;
  });
  plineRefineAtTurns(pl, [&](double s) {
    Vec3d p{};
    const Probe found = probeAtSync(e, boundary, model, k, s, w, &p);
    if (found == Probe::kSyncFailed) contactProfilesFail(kMsgSyncAccess);
    // Returning false here is what ends the refinement pass.
    if (found == Probe::kNone) return false;
    insertPoint(pl, s, p);
    return true;
  });
}

// The plan points of the polyline without its first and last point.
CurveRec* profileFromPoints(const Pline& pl) {
  // A polyline of 5 points gives n 3, from points 1 to 3. With fewer than 3 points the null result
  // makes contactProfileBuild fail.
  if (pl.count < 3) return nullptr;
  const int n = pl.count - 2;
  CurveRec* c = curveNewOwned(n, kCurveKindPolyline, false);
  if (c == nullptr) return nullptr;
  for (int i = 0; i < n; ++i) c->points[i] = Vec2d{pl.points[i + 1].x, pl.points[i + 1].y};
  curveUpdateLengths(c);
  return c;
}

// The point of the guide curve at parameter t, with its z (0 without z
// values).
bool guidePoint(const CurveRec* curve, double t, Vec3d* out) {
  Vec2d p{};
  double z = 0.0;
  if (curveEvalAt(curve, t, &p, &z) < 0) return false;
  *out = Vec3d{p.x, p.y, z};
  return true;
}

// The sync lines of the inner pairs of the two guide curves (the pairs of
// the starts and the ends are not taken over).  False when a curve has no
// pairs or a point cannot be evaluated.
bool innerSyncLines(const CurveRec* first, const CurveRec* second, std::vector<SyncLine>* lines) {
  const CountedArray* a = syncParamsOf(first);
  const CountedArray* b = syncParamsOf(second);
  if (a == nullptr || b == nullptr) return false;
  // Only pairs up to the shorter count are used. The loop skips index 0 and n-1, so n 5 gives
  // pairs 1, 2 and 3, and n of 2 or less gives no lines but still true.
  const int n = std::min(a->count, b->count);
  const auto* va = static_cast<const double*>(a->data);
  const auto* vb = static_cast<const double*>(b->data);
  for (int i = 1; i < n - 1; ++i) {
    SyncLine line{};
    if (!guidePoint(first, va[i], &line.first) || !guidePoint(second, vb[i], &line.second)) {
      return false;
    }
    lines->push_back(line);
  }
  return true;
}

}  // namespace

double contactProbeHalfWidth(const ModelRec* model) {
  // Radius 3 gives 2.8. Radius 0.1 would give -0.1, so minStep is taken instead.
  return std::max(model->tool->radius - kContactEdgeMargin, model->minStep);
}

bool contactProbeLineMake(int k, const Vec2d& p, const Vec2d& q, double w, ContactProbeLine* out) {
  const double dx = q.x - p.x;
  const double dy = q.y - p.y;
  const double d = std::hypot(dx, dy);
  if (d < kGeoEqualTol) return false;
  const double ux = dx / d;
  const double uy = dy / d;
  // Each probe starts on the side of the other guide curve.
  const double sign = k == 1 ? 1.0 : -1.0;
  const Vec2d& c = k == 1 ? p : q;
  *out = ContactProbeLine{d, c.x + sign * w * ux, c.y + sign * w * uy, c.x - sign * w * ux,
                          c.y - sign * w * uy};
  return true;
}

int contactPointInBoundary(const BoundaryRec* boundary, const Vec3d* point, double margin) {
  // Without a boundary every contact counts as inside. Without segments the edge test is skipped.
  if (boundary == nullptr) return 1;
  const Vec2d p{point->x, point->y};
  if (boundary->segs != nullptr && boundary->segCount > 0 &&
      seg2ArrayNearest(&p, boundary->segs, boundary->segCount, nullptr) < margin) {
    return 0;
  }
  return bndPointInside(boundary, point) != 0 ? 1 : -1;
}

int contactProbeAt(const ModelRec* model, Vec3d* point, Vec3d* contact) {
  // Starting at the box's lowest z lets the drop find the tool's height from below the whole
  // model.
  point->z = model->boxMin.z;
  int kind = 0;
  return contactDropAtPoint(model, point, contact, &kind) > 0 ? 1 : 0;
}

int contactProbeLineEdge(const ModelRec* model, const BoundaryRec* boundary,
                         const ContactProbeLine* probe, Vec3d* result) {
  const double tol = model->minStep;
  // A probe this short has no position to search.
  if (!(probe->length > tol)) return 0;
  const ContactSelectionKeeper keeper;
  contactSetFacetModel(model->facets, model->facetCount, model->minCorners, model->maxCorners,
                       model->candidates, model->boxMin.z,
                       model->boxMax.z + model->tool->radius + 1.0, 0);
  Vec3d start = probePoint(*probe, 0.0);
  Vec3d contact{};
  // A start without contact gives 0.
  if (contactProbeAt(model, &start, &contact) == 0) return 0;
  const int startSide = contactPointInBoundary(boundary, &contact, kContactEdgeMargin);
  if (startSide == 0) {
    *result = start;
    return -1;
  }
  // An outside start has nothing to find, whatever the end touches.
  if (startSide < 0) return 0;
  Vec3d end = probePoint(*probe, probe->length);
  // An end without contact is not classified and goes straight to bisection.
  if (contactProbeAt(model, &end, &contact) != 0) {
    const int endSide = contactPointInBoundary(boundary, &contact, kContactEdgeMargin);
    // An end that is still inside means the probe has no inside-to-outside change.
    if (endSide > 0) return 0;
    if (endSide == 0) {
      *result = end;
      return 1;
    }
  }
  // Invariant: lo is always an inside position and *result holds it. A mid without contact, or
  // with a contact on the edge or outside, moves hi. Example: length 10 and tolerance 0.01 stop
  // after 10 halvings (10/1024 < 0.01).
  double lo = 0.0;
  double hi = probe->length;
  *result = start;
  while (hi - lo > tol) {
    const double mid = 0.5 * (lo + hi);
    Vec3d at = probePoint(*probe, mid);
    if (contactProbeAt(model, &at, &contact) != 0 &&
        contactPointInBoundary(boundary, &contact, kContactEdgeMargin) > 0) {
      lo = mid;
      *result = at;
    } else {
      hi = mid;
    }
  }
  // When no mid was inside, 1 is still returned with the start as the result.
  return 1;
}

CurveRec* contactProfileBuild(const CurveRec* flow, const BoundaryRec* boundary,
                              const ModelRec* model, int k, const char* debugDir) {
  if (flow == nullptr || flow->ext == nullptr || model->tool == nullptr) return nullptr;
  const auto& e = *static_cast<const FlowCurveExt*>(flow->ext);
  // PlinePtr frees the working polyline on every return, including the catch.
  PlinePtr pl(plineNew(kContactProfileCapacity, 0));
  try {
    // A polyline that cannot be allocated is reported like a failed insert.
    if (pl == nullptr) contactProfilesFail(kMsgSyncInsert);
    probeProfile(pl.get(), e, boundary, model, k);
  } catch (const BuildFailure& f) {
    msgNumbered(
        9, f.message,
        f.message == kMsgSyncAccess ? "* Error accessing sync points" : "* Error InsertPline",
        nullptr);
    return nullptr;
  }
  // The dump runs before the point count is checked, so a profile too short to use is still
  // written.
  contactProfileDump(pl.get(), k, debugDir);
  return profileFromPoints(*pl);
}

int syncLineCrossCurve(const Vec3d& a, const Vec3d& b, const CurveRec* curve, Vec3d* out) {
  if (curve == nullptr || curve->points == nullptr) return 0;
  const Seg2 line{a.x, a.y, b.x, b.y};
  const double planLength = std::hypot(b.x - a.x, b.y - a.y);
  for (int i = 0; i + 1 < curve->count; ++i) {
    const Vec2d& p0 = curve->points[i];
    const Vec2d& p1 = curve->points[i + 1];
    const Seg2 piece{p0.x, p0.y, p1.x, p1.y};
    Vec2d x{};
    // Only result 1 counts as a crossing; any other result moves on to the next piece.
    if (seg2Intersect(&line, &piece, &x) != 1) continue;
    // Example: a.z 0, b.z 4 and a crossing a quarter of the plan length from a give z 1. A line of
    // no plan length takes a's z.
    const double f =
        planLength < kGeoEqualTol ? 0.0 : std::hypot(x.x - a.x, x.y - a.y) / planLength;
    *out = Vec3d{x.x, x.y, a.z + f * (b.z - a.z)};
    return 1;
  }
  return 0;
}

void syncLinesRefit(SyncLine* lines, int count, const CurveRec* first, const CurveRec* second,
                    double r) {
  for (int i = 0; i < count; ++i) {
    const Vec3d a = lines[i].first;
    const Vec3d b = lines[i].second;
    const Vec3d d{b.x - a.x, b.y - a.y, b.z - a.z};
    const double len = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    const bool longer = len >= kGeoEqualTol;
    // With len 10 and r 2, f is 0.2, so each end moves 2 outward along the 3D direction. A line
    // shorter than kGeoEqualTol is not lengthened.
    const double f = longer ? r / len : 0.0;
    const Vec3d aLong{a.x - f * d.x, a.y - f * d.y, a.z - f * d.z};
    const Vec3d bLong{b.x + f * d.x, b.y + f * d.y, b.z + f * d.z};
    auto cross = [&](const CurveRec* curve, Vec3d* out) {
      // The lengthened line is tried only when the line as given does not cross.
      return syncLineCrossCurve(a, b, curve, out) == 1 ||
             (longer && syncLineCrossCurve(aLong, bLong, curve, out) == 1);
    };
    Vec3d x{};
    if (cross(first, &x)) lines[i].first = x;
    if (cross(second, &x)) lines[i].second = x;
  }
}

int contactProfilesBuild(CurveRec* flow, const BoundaryRec* boundary, const ModelRec* model,
                         const char* debugDir) {
  if (flow == nullptr || flow->ext == nullptr || model == nullptr || model->tool == nullptr) {
    return -1;
  }
  auto* e = static_cast<FlowCurveExt*>(flow->ext);
  CurveRecPtr made[2];
  // Both profiles are made before anything changes. On failure, made frees what exists and the
  // extension keeps its old guides.
  for (int k = 1; k <= 2; ++k) {
    msgNumberedInt(9, kMsgContactProfileMaking, "* Generating contact profile nr. %d", k);
    made[k - 1].reset(contactProfileBuild(flow, boundary, model, k, debugDir));
    if (made[k - 1] == nullptr) {
      msgNumberedInt(9, kMsgContactProfileFailed,
                     "* Error: contact profile curve %d cannot be computed", k);
      return -1;
    }
  }
  std::vector<SyncLine> lines;
  try {
    if (!innerSyncLines(e->first, e->second, &lines)) return -1;
  } catch (const std::bad_alloc&) {
    return -1;
  }
  curveFreeGuidePair(e->first, e->second);
  e->first = made[0].release();
  e->second = made[1].release();
  const int count = static_cast<int>(lines.size());
  syncLinesRefit(lines.data(), count, e->first, e->second, model->tool->radius);
  if (syncAttach(e->first, e->second, lines.data(), count) < 0) return -1;
  // The blend runs over the largest gap between the curves it blends.
  flow->lastStep = syncMaxGap(e->first, e->second);
  return 1;
}

void contactProfileDump(const Pline* pl, int k, const char* dir) {
  // Output is written only when the debug marker is on.
  if (pl == nullptr || dir == nullptr || vyrDebugEnabled() == 0) return;
  char path[kDumpPathSize];
  // A path that does not fit the buffer silently skips the dump.
  if (pathJoin(path, sizeof path, dir, (std::to_string(k) + ".kfy").c_str()) != 0) return;
  std::string text = kfyTemporaryHeader() + "oContour[1]()\n{\n";
  // Each pair of neighbouring points becomes one line element with six decimals; fewer than two
  // points give an empty contour.
  for (int i = 1; i < pl->count; ++i) {
    const Vec3d& a = pl->points[i - 1];
    const Vec3d& b = pl->points[i];
    text += "  oL( x[" + numFixed(a.x, 6) + "/" + numFixed(b.x, 6) + "] y[" + numFixed(a.y, 6) +
            "/" + numFixed(b.y, 6) + "] z[" + numFixed(a.z, 6) + "/" + numFixed(b.z, 6) + "] )\n";
  }
  text += "}\n";
  textWriteFile(path, text);
}
