#include "cycles/profile/infeeds/surface_constant.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "base/parallel_team.h"
#include "base/tolerances.h"
#include "boundaries/bnd_intervals.h"
#include "cycles/profile/guides/guide_curves.h"
#include "cycles/profile/infeeds/previous_path.h"
#include "geometry/pline/pline_copies.h"
#include "geometry/pline/pline_stack.h"
#include "geometry/primitives/primitives.h"

namespace {

// Room of the previous path and of the copy (they grow), and of the piece.
constexpr int kPathCapacity = 10;
constexpr int kPieceCapacity = 100;

struct SurfaceConstantState {
  Pline* previous = nullptr;
  Pline* current = nullptr;
  Pline* piece = nullptr;
  Pline* dropped = nullptr;  // the path as dropped, before the blend moves it
  PlineStack* loops = nullptr;
  ThreadPlines* blendLists = nullptr;  // the blend's per-thread lists
};

SurfaceConstantState gState;

// The curve puts a loop aside: the previous path goes with it.
void pushLoop(const Vec2d*, int) {
  if (gState.loops != nullptr && gState.previous != nullptr) {
    plineStackPushCopy(gState.loops, gState.previous);
  }
}

// The curve takes a loop back: so does the previous path.
void surfaceConstantPopLoop(const Vec2d*, int) {
  Pline* saved = plineStackPop(gState.loops);
  if (saved == nullptr) return;
  plineFree(gState.previous);
  gState.previous = saved;
}

// Whether the plan length t lies in one of the intervals (ends included),
// or within slack of one.
bool insideAt(const std::vector<BndPair>& in, double t, double slack = 0.0) {
  return std::any_of(in.begin(), in.end(), [t, slack](const BndPair& p) {
    return t >= p.first - slack && t <= p.second + slack;
  });
}

// Appends to out the point a fraction u of the way from point i to point j of
// path, with the parameter and axis between theirs.
int appendBetween(Pline* out, const Pline* path, int i, int j, double u, int status) {
  auto mix = [u](const Vec3d& a, const Vec3d& b) {
    return Vec3d{a.x + u * (b.x - a.x), a.y + u * (b.y - a.y), a.z + u * (b.z - a.z)};
  };
  const Vec3d point = mix(path->points[i], path->points[j]);
  const Vec3d axis = path->axes != nullptr ? mix(path->axes[i], path->axes[j]) : Vec3d{0, 0, 1};
  const double param = path->params[i] + u * (path->params[j] - path->params[i]);
  return plineAppend(out, param, &point, status, &axis, 0);
}

// The plan of path (at least one point) as a curve, whose lengths measure
// it, and the stretches of those lengths that lie inside boundary (with its
// contact offset, minus its islands).  False when memory runs out.
bool insideStretches(const Pline* path, const BoundaryRec* boundary, CurveRecPtr* curve,
                     std::vector<BndPair>* in) {
  const int n = path->count;
  std::vector<Vec2d> plan(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i)
    plan[static_cast<std::size_t>(i)] = {path->points[i].x, path->points[i].y};
  curve->reset(curveNew(plan.data(), n, 'p'));
  ItemArray* pairs = bndPairListNew(8);
  if (!*curve || pairs == nullptr) {
    itemArrayFree(pairs);
    return false;
  }
  const int got = bndCurveIntervalsAppend(boundary, curve->get(), pairs);
  in->clear();
  if (got > 0) {
    const auto* items = static_cast<const BndPair*>(pairs->items);
    in->assign(items, items + got);
  }
  itemArrayFree(pairs);
  return got >= 0;
}

// Puts the points of path, placed from the previous path, whose places as
// dropped lay outside boundary back there.  The paths of this infeed kind
// are whole, also where they run outside the boundary, which their cut
// leaves out; placed from the path before, they would follow whatever lies
// beyond the part there: a tool that falls off the model's edge climbs the
// wall at the edge in few steps in the plane, so from path to path that
// stretch would lag behind the rest, and the guides made from the paths
// would bend more with every path, until their offsets broke into loops
// that end the curve long before its paths had reached the area inside.
// Outside the boundary a path is only the way to its next stretch inside:
// it stays on its guide curve, stepped in the plane.  dropped: the path as
// dropped, at the parameters path had before the blend scaled them.  1, or
// -1 when memory runs out.
int keepOutsideAsDropped(Pline* path, const Pline* dropped, const BoundaryRec* boundary) {
  if (dropped->count < 1) return 1;
  CurveRecPtr plan;
  std::vector<BndPair> in;
  if (!insideStretches(dropped, boundary, &plan, &in)) return -1;
  for (int i = 0; i < path->count; ++i) {
    Vec3d at;
    const int k = plinePointAtParamFwd(dropped, path->params[i] / kBlendParamScale, &at);
    if (k < 0) continue;
    const Vec3d& from = dropped->points[k];
    const double length = plan->lengths[k] + std::hypot(at.x - from.x, at.y - from.y);
    if (!insideAt(in, length, kGeoEqualTol)) path->points[i] = at;
  }
  return 1;
}

}  // namespace

int surfaceConstantGapToBoundary(const BoundaryRec* boundary, double* gap) {
  *gap = 0;
  const Pline* path = gState.previous;
  if (boundary == nullptr || path == nullptr || path->count < 1) return 1;
  CurveRecPtr plan;
  std::vector<BndPair> in;
  if (!insideStretches(path, boundary, &plan, &in)) return -1;
  if (!in.empty()) return 1;
  // Wholly outside: the path and the contours do not cross, so the gap is
  // the least distance from a point of either to a segment of the other.
  const int n = path->count;
  std::vector<Seg2> moves;
  moves.reserve(static_cast<std::size_t>(std::max(0, n - 1)));
  for (int i = 1; i < n; ++i) {
    const Vec3d& a = path->points[i - 1];
    const Vec3d& b = path->points[i];
    moves.push_back({a.x, a.y, b.x, b.y});
  }
  double least = std::numeric_limits<double>::infinity();
  auto toContour = [&](const BoundaryRec* b) {
    if (b->segs == nullptr || b->segCount < 1) return;
    int index = 0;
    for (int i = 0; i < n; ++i) {
      const Vec2d p{path->points[i].x, path->points[i].y};
      least = std::min(least, seg2ArrayNearest(&p, b->segs, b->segCount, &index));
    }
    if (moves.empty()) return;
    for (int k = 0; k < b->segCount; ++k) {
      const Vec2d p{b->segs[k].x0, b->segs[k].y0};
      least = std::min(least,
                       seg2ArrayNearest(&p, moves.data(), static_cast<int>(moves.size()), &index));
    }
  };
  toContour(boundary);
  for (const BoundaryIslandNode* node = boundary->islands; node != nullptr; node = node->next) {
    if (node->island != nullptr) toContour(node->island);
  }
  if (std::isfinite(least)) *gap = least;
  return 1;
}

int surfaceConstantClip(Pline* path, const BoundaryRec* boundary) {
  if (boundary == nullptr || path == nullptr || path->count < 1) return 1;
  const int n = path->count;
  CurveRecPtr curve;
  std::vector<BndPair> in;
  if (!insideStretches(path, boundary, &curve, &in)) return -1;
  const int got = static_cast<int>(in.size());
  const double* len = curve->lengths;
  const PlinePtr out(plineNew(n + 2 * got + 8, path->axes != nullptr));
  if (!out) return -1;
  const PointStatus crossing = pointStatusMake(kPointKindContact, kPointCut);
  // The ends and crossings of one move (room kept from move to move).
  std::vector<double> at;
  for (int i = 0; i < n; ++i) {
    if (i > 0) {
      // The boundary crossings within the move from point i-1 to point i
      // become points of it; a stretch between two of them (or a point) that
      // leaves the boundary gets a gap in its middle, so that the cut ends
      // at the boundary.
      const double a = len[i - 1], b = len[i];
      at.assign(1, a);
      for (const BndPair& p : in) {
        for (const double t : {p.first, p.second}) {
          if (t > a + kGeoEqualTol && t < b - kGeoEqualTol) at.push_back(t);
        }
      }
      std::sort(at.begin(), at.end());
      at.push_back(b);
      for (std::size_t k = 0; k + 1 < at.size(); ++k) {
        if (k > 0 && appendBetween(out.get(), path, i - 1, i, (at[k] - a) / (b - a), crossing) < 0)
          return -1;
        const double mid = 0.5 * (at[k] + at[k + 1]);
        const bool endsIn = insideAt(in, at[k]) && insideAt(in, at[k + 1]);
        if (endsIn && !insideAt(in, mid) &&
            appendBetween(out.get(), path, i - 1, i, (mid - a) / (b - a),
                          pointStatusMake(kPointKindNoContact, kPointGap)) < 0) {
          return -1;
        }
      }
    }
    const PointStatus status =
        insideAt(in, len[i]) ? path->status[i] : pointStatusWithCode(path->status[i], kPointGap);
    const Vec3d axis = path->axes != nullptr ? path->axes[i] : Vec3d{0, 0, 1};
    if (plineAppend(out.get(), path->params[i], &path->points[i], status, &axis,
                    path->flags != nullptr ? path->flags[i] : 0) < 0) {
      return -1;
    }
  }
  out->tag = path->tag;
  return plineCopy(path, out.get());
}

int surfaceConstantBegin() {
  surfaceConstantEnd();
  gState.previous = plineNew(kPathCapacity, 1);
  gState.current = plineNew(kPathCapacity, 1);
  gState.piece = plineNew(kPieceCapacity, 1);
  gState.dropped = plineNew(kPathCapacity, 1);
  if (gState.previous == nullptr || gState.current == nullptr || gState.piece == nullptr ||
      gState.dropped == nullptr) {
    surfaceConstantEnd();
    return -1;
  }
  return 1;
}

void surfaceConstantEnd() {
  plineFree(gState.previous);
  plineFree(gState.current);
  plineFree(gState.piece);
  plineFree(gState.dropped);
  plineStackFree(gState.loops);
  threadPlinesFree(gState.blendLists);
  gState = SurfaceConstantState{};
}

void surfaceConstantNewCurve() {
  if (gState.previous != nullptr) gState.previous->count = 0;
  if (gState.piece != nullptr) gState.piece->count = 0;
  plineStackFree(gState.loops);
  gState.loops = nullptr;
}

int surfaceConstantHasPrevious() {
  return gState.previous != nullptr && gState.previous->count > 0 ? 1 : 0;
}

Pline* surfaceConstantPendingPiece() {
  return gState.piece != nullptr && gState.piece->count > 0 ? gState.piece : nullptr;
}

int surfaceConstantPath(ModelRec* model, CurveRec* curve, Pline* path, double d, double b,
                        int skipFirst, const BoundaryRec* boundary, Pline** piece) {
  *piece = nullptr;
  if (gState.previous == nullptr) return -1;
  if (gState.previous->count == 0) {
    for (int i = 0; i < path->count; ++i) {
      path->status[i] = pointStatusWithCode(path->status[i], kPointCut);
    }
    if (gState.loops == nullptr) {
      gState.loops = plineStackNew();
      if (gState.loops == nullptr) return -1;
      guideEquidistantSetHooks(curve, pushLoop, surfaceConstantPopLoop);
    }
    if (skipFirst != 0) {
      if (plineCopyUnmarked(path, gState.previous) < 0) return -1;
      return guideFromPath(curve, gState.previous) < 0 ? -1 : 0;
    }
  } else {
    if (boundary != nullptr && plineCopy(gState.dropped, path) < 0) return -1;
    const int blended =
        blendToPreviousPath(model, path, gState.previous, d, nullptr, &gState.blendLists);
    if (blended == -2) return -2;
    // A path the placement left partly where it was dropped is not cut.
    if (blended < 0) return -1;
    if (boundary != nullptr && keepOutsideAsDropped(path, gState.dropped, boundary) < 0) return -1;
    if (blendFollowSurface(model, path) < 0) return -1;
  }
  if (plineCopy(gState.current, path) < 0) return -1;
  if (gState.previous->count > 0) {
    const int ramp = blendStartRamp(model, path, gState.previous, d, b, gState.piece);
    if (ramp == -2) return -2;
    if (ramp < 0) return -1;
    if (ramp == 1 && blendFollowSurface(model, path) < 0) return -1;
    if (ramp == 1 && surfaceConstantClip(gState.piece, boundary) < 0) return -1;
    if (ramp == 0 && gState.piece->count > 0) *piece = gState.piece;
  }
  std::swap(gState.previous, gState.current);
  // The path goes on whole as the previous path; only what is cut keeps to
  // the boundary.  The guide of the next path is made from that copy, and
  // the clip works on the path alone: inside a task team the two go out as
  // tasks side by side, as the team would otherwise wait on both in turn
  // before the next drop.
  int guided = 1;
  int clipped = 1;
  auto part = [&](int k) {
    if (k == 0) {
      guided = guideFromPath(curve, gState.previous);
    } else {
      clipped = surfaceConstantClip(path, boundary);
    }
  };
  if (parallelTaskCount(2, 1) > 1) {
    parallelTaskLoop(2, 2, part);
  } else {
    part(0);
    if (guided >= 0) part(1);
  }
  return guided < 0 || clipped < 0 ? -1 : 1;
}
