/*
 * Builds the lines of one infeed level by stepping each guide curve of a chain from its first to
 * its last step offset and copying it, together with the boundary's inside intervals, into a
 * LineSet at every position. Polyline curves and axis lines are stepped here, by offset or shift,
 * and restarted here, by re-reading the profile or rebuilding from the box. The other guide kinds
 * go through a per-kind stepper table that curveSetGuideSteppers fills beforehand. A build
 * restarts each curve and then moves it in place, while the set keeps its own 'p' copies. A
 * failure stores its step offset in a thread-local value that lineSetFailedOffset reads back.
 */
#include "cycles/profile/paths/line_set.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "base/messages/messages.h"
#include "boundaries/bnd_intervals.h"
#include "geometry/curves/profile_file.h"
#include "geometry/curves/spline2d.h"

namespace {

// One stepper table per guide kind, all empty at start; steppersOf picks the slot for a kind.
GuideKindSteppers stepperE{nullptr, nullptr, nullptr};
GuideKindSteppers stepperF{nullptr, nullptr, nullptr};
GuideKindSteppers stepperN{nullptr, nullptr, nullptr};
GuideKindSteppers stepperR{nullptr, nullptr, nullptr};

// Step offset of the last failed build on this thread.
thread_local double tFailedOffset = 0.0;

// Any kind without a slot gives null, so curveSetGuideSteppers ignores it and curveStepOver fails
// for it.
GuideKindSteppers* steppersOf(char kind) {
  switch (kind) {
    case kCurveKindEquidistant:
      return &stepperE;
    case kCurveKindFlow:
      return &stepperF;
    case kCurveKindNormal:
      return &stepperN;
    case kCurveKindSync:
      return &stepperR;
    default:
      return nullptr;
  }
}

// The plain polyline offset of a guide curve by d.  A long curve is thinned
// first by a thousandth of the offset, as the equidistant steps thin theirs:
// its offset keeps the same shape within that share, and the offset of a
// finely divided curve beyond its tightest bends costs far more.
// The chords of the thinning hold at most about kLineThinRun points, since
// the filter tests every point of a chord again for each longer one.
int offsetGuide(CurveRec* curve, double d) {
  const int n = curve->count;
  if (n > kLineThinCount) {
    // spacing is the mean parameter step between points, so the chord limit covers about
    // kLineThinRun points, capped by kCurveThinMaxChord; e.g. t from 0 to 10000 over 10001 points
    // gives spacing 1 and a limit of at most 64.
    const double spacing = (curve->t1 - curve->t0) / (n - 1);
    std::vector<std::uint8_t> keep(static_cast<std::size_t>(n));
    // The thinning tolerance follows the offset: an offset of 2.0 gives 0.002.
    pts2dThinMarks(curve->points, n, std::min(kCurveThinMaxChord, kLineThinRun * spacing),
                   std::fabs(d) * kLineThinShare, keep.data());
    // Compacts the kept points in place and in order, with z moved in step; the count changed, so
    // t0 restarts at 0 and the lengths are computed again.
    int kept = 0;
    for (int i = 0; i < n; ++i) {
      if (keep[static_cast<std::size_t>(i)] == 0) continue;
      curve->points[kept] = curve->points[i];
      if (curve->z != nullptr) curve->z[kept] = curve->z[i];
      ++kept;
    }
    curve->count = kept;
    curve->t0 = 0.0;
    curveUpdateLengths(curve);
  }
  return curveOffset(curve, d);
}

// Moves both points by distance along the unit left normal (-dy, dx)/len, or the right normal when
// the side flag is set; e.g. (0,0)-(10,0) with distance 2 moves both points by (0,2), or by (0,-2)
// with side set. A zero-length or NaN line fails with -1 and is not moved.
int shiftLine(CurveRec* curve, double distance) {
  if (curve->count != 2) return -1;
  Vec2d& p0 = curve->points[0];
  Vec2d& p1 = curve->points[1];
  const double dx = p1.x - p0.x;
  const double dy = p1.y - p0.y;
  const double len = std::hypot(dx, dy);
  if (!(len > 0.0)) return -1;
  const double f = (curve->side ? -distance : distance) / len;
  const Vec2d move{-dy * f, dx * f};
  p0.x += move.x;
  p0.y += move.y;
  p1.x += move.x;
  p1.y += move.y;
  return 0;
}

// low selects yMin for an 'x' line and xMax for any other two-point line; the reverse flag swaps
// both the side and the direction of travel.
int rebuildLine(CurveRec* curve) {
  if (curve->count != 2) return -1;
  const CurveBox& b = curve->box;
  const bool low = curve->reverse ? curve->side != 0 : curve->side == 0;
  if (curve->kind == kCurveKindLineX) {
    const double y = low ? b.yMin : b.yMax;
    curve->points[0] = {curve->reverse ? b.xMax : b.xMin, y};
    curve->points[1] = {curve->reverse ? b.xMin : b.xMax, y};
  } else {
    const double x = low ? b.xMax : b.xMin;
    curve->points[0] = {x, curve->reverse ? b.yMax : b.yMin};
    curve->points[1] = {x, curve->reverse ? b.yMin : b.yMax};
  }
  curve->t0 = 0.0;
  curveUpdateLengths(curve);
  return 0;
}

// Reads the first profile of the curve's file again into storage the curve
// owns: a curve that did not own its points never has them overwritten, and
// a profile that grew gets room for all its points.
int rereadProfile(CurveRec* curve) {
  // Every failure before the arrays are swapped returns -1 and leaves the curve as it was.
  std::vector<std::string> lines;
  if (prfLoadLines(curve->name, &lines) < 0) return -1;
  std::vector<PrfRange> ranges;
  try {
    ranges = prfSplitProfiles(lines);
  } catch (const std::bad_alloc&) {
    return -1;
  }
  if (ranges.empty()) return -1;
  const bool withZ = curve->z != nullptr;
  CurveRec* fresh = prfCurveFromLines(lines, ranges[0], curve->name, 0, 0, withZ);
  if (fresh == nullptr) return -1;
  if (fresh->count < 1) {
    curveFree(fresh);
    return -1;
  }
  // The old points are freed only when the curve owned them; z and lengths are always freed.
  if (curve->ownsPoints) std::free(curve->points);
  std::free(curve->z);
  std::free(curve->lengths);
  // Moves fresh's arrays into the curve and nulls them in fresh, so curveFree(fresh) releases only
  // the record.
  curve->points = fresh->points;
  curve->z = fresh->z;
  curve->lengths = fresh->lengths;
  curve->count = fresh->count;
  curve->ownsPoints = 1;
  fresh->points = nullptr;
  fresh->z = nullptr;
  fresh->lengths = nullptr;
  fresh->ownsPoints = 0;
  curveFree(fresh);
  curve->t0 = 0.0;
  curveUpdateLengths(curve);
  // Reversal comes after the lengths are rebuilt, so a reversed curve starts its lengths from its
  // new first point.
  if (curve->reverse) curveReverse(curve);
  return 0;
}

// Copies the first oldCount elements into a new block of newCap and frees the old one; on failure
// the old array is kept unchanged.
template <typename T>
bool growArray(T** array, int oldCount, int newCap) {
  auto* grown = static_cast<T*>(std::malloc(sizeof(T) * static_cast<size_t>(newCap)));
  if (grown == nullptr) return false;
  if (oldCount > 0) std::memcpy(grown, *array, sizeof(T) * static_cast<size_t>(oldCount));
  std::free(*array);
  *array = grown;
  return true;
}

// A kind 'p' copy of the curve that owns its points, lengths and z values.
CurveRec* lineCopy(const CurveRec* curve) {
  const int n = curve->count;
  // At least one point is allocated, so an empty curve still gets a record, with count 0.
  CurveRec* c = curveNewOwned(n > 0 ? n : 1, kCurveKindPolyline, curve->z != nullptr);
  if (c == nullptr) return nullptr;
  c->count = n;
  if (n > 0) {
    std::memcpy(c->points, curve->points, sizeof(Vec2d) * n);
    std::memcpy(c->lengths, curve->lengths, sizeof(double) * n);
    if (curve->z != nullptr) std::memcpy(c->z, curve->z, sizeof(double) * n);
  }
  c->t0 = curve->t0;
  c->t1 = curve->t1;
  return c;
}

// The result of a build that failed at step offset h.
int failedAt(double h) {
  // A stop request wins over a failure: kLineSetStopped is returned and the offset is not
  // recorded.
  if (cycCheckBreak() != 0) return kLineSetStopped;
  tFailedOffset = h;
  return kLineSetFailed;
}

// The lines of one curve from its first to its last step offset.
int addCurveLines(LineSet* set, double spacing, CurveRec* curve, BoundaryRec* boundary,
                  int useClipSurfaces) {
  // The restart puts the curve at its first line, so the first loop pass adds that line without a
  // step.
  if (curveStepRestart(curve) < 0) return failedAt(curve->firstStep);
  if (bndSetCurveIntervals(boundary, curve) < 0) return failedAt(curve->firstStep);
  const double b = curve->firstStep;
  const double c = curve->lastStep;
  // d is the direction of stepping: +1 upward, -1 when c lies below b.
  const double d = c < b ? -1.0 : 1.0;
  if (d * b > d * c + kLineStepTol) return 0;
  double s = spacing;
  bool shortened = false;
  double h = b;
  do {
    // Every pass after the first moves the curve on by s and computes the intervals at the new
    // position.
    if (std::fabs(h - b) > kLineStepTol) {
      if (curveStepOver(curve, s) < 0) {
        // A failed step that is the natural end of the lines, with no stop asked for, ends this
        // curve normally.
        if (cycCheckBreak() == 0 && curveStepEnded(curve) != 0) return 0;
        return failedAt(h);
      }
      if (bndSetCurveIntervals(boundary, curve) < 0) return failedAt(h);
    }
    if (lineSetAppendCurve(set, curve, boundary) < 0) return -1;
    // Shortens the step once so that the last line lands exactly at c. Example: b=0, c=10, s=3
    // gives lines at 0, 3, 6 and 9; at h=9 the next position 12 passes 10, so s becomes 1 and a
    // last line follows at 10, after which h=11 ends the loop. With clip surfaces the lines stop
    // at 9.
    if (!shortened && d * (h + d * s) > d * c && std::fabs(c - h) > kLineLastStepMin &&
        !useClipSurfaces) {
      s = d * (c - h);
      shortened = true;
    }
    h += d * s;
  } while (d * h <= d * c + kLineStepTol);
  return 0;
}

}  // namespace

// Copies the whole table into the kind's slot; kinds without a slot are ignored.
void curveSetGuideSteppers(char kind, GuideKindSteppers steppers) {
  if (GuideKindSteppers* slot = steppersOf(kind)) *slot = steppers;
}

int curveStepOver(CurveRec* curve, double distance) {
  if (curve == nullptr) return -1;
  switch (curve->kind) {
    case kCurveKindPolyline:
      // The side flag negates the offset here; axis lines take care of it inside shiftLine.
      return offsetGuide(curve, curve->side ? -distance : distance) < 0 ? -1 : 0;
    case kCurveKindLineX:
    case kCurveKindLineY:
      return shiftLine(curve, distance);
    default:
      break;
  }
  const GuideKindSteppers* st = steppersOf(curve->kind);
  if (st == nullptr || st->step == nullptr) return -1;
  return st->step(curve, distance) < 0 ? -1 : 0;
}

int curveStepRestart(CurveRec* curve) {
  if (curve == nullptr) return -1;
  switch (curve->kind) {
    case kCurveKindLineX:
    case kCurveKindLineY:
      return rebuildLine(curve);
    case kCurveKindPolyline:
    case kCurveKindEquidistant:
      if (rereadProfile(curve) < 0) return -1;
      // Leaves the curve at its first step offset, the position addCurveLines adds first.
      return offsetGuide(curve, curve->firstStep) < 0 ? -1 : 0;
    case kCurveKindPocket:
      return 0;
    case kCurveKindNormal:
    case kCurveKindSync:
    case kCurveKindFlow: {
      const GuideKindSteppers* st = steppersOf(curve->kind);
      // A missing reset is no failure: the curve stays as it is.
      if (st->reset == nullptr) return 0;
      return st->reset(curve) < 0 ? -1 : 0;
    }
    default:
      return -1;
  }
}

int curveStepEnded(const CurveRec* curve) {
  if (curve == nullptr) return 0;
  switch (curve->kind) {
    case kCurveKindPolyline: {
      // A closed profile has first and last points within kLineStepTol in x and y; fewer than two
      // points also counts as ended.
      if (curve->count < 2) return 1;
      const Vec2d& a = curve->points[0];
      const Vec2d& e = curve->points[curve->count - 1];
      return std::fabs(a.x - e.x) < kLineStepTol && std::fabs(a.y - e.y) < kLineStepTol ? 1 : 0;
    }
    case kCurveKindEquidistant: {
      const GuideKindSteppers* st = steppersOf(curve->kind);
      return st->ended != nullptr ? st->ended(curve) : 0;
    }
    case kCurveKindNormal:
    case kCurveKindSync:
    case kCurveKindFlow:
      return 1;
    default:
      return 0;
  }
}

double lineSetFailedOffset() { return tFailedOffset; }

int lineSetInit(LineSet* set, int capacity) {
  // A capacity of 0 or less is raised to 1.
  const int cap = capacity > 0 ? capacity : 1;
  set->count = 0;
  set->curves = static_cast<CurveRec**>(std::malloc(sizeof(CurveRec*) * cap));
  set->crossings = static_cast<LineCrossings*>(std::malloc(sizeof(LineCrossings) * cap));
  if (set->curves == nullptr || set->crossings == nullptr) {
    std::free(set->curves);
    std::free(set->crossings);
    *set = LineSet{0, 0, nullptr, nullptr};
    return -1;
  }
  set->capacity = cap;
  return 1;
}

int lineSetAppendCurve(LineSet* set, const CurveRec* curve, const BoundaryRec* boundary) {
  if (set == nullptr || curve == nullptr) return -1;
  if (set->count == set->capacity) {
    // Grows by half plus one (4 to 7), checked in 64 bits against the int range.
    const long long grown = set->capacity + set->capacity / 2 + 1;
    if (grown > 0x7fffffff) return -1;
    const int cap = static_cast<int>(grown);
    if (!growArray(&set->curves, set->count, cap)) return -1;
    if (!growArray(&set->crossings, set->count, cap)) return -1;
    set->capacity = cap;
  }
  // The intervals are copied because the boundary's current ones are set again at every position;
  // an empty or null boundary gives none.
  LineCrossings cross{0, nullptr};
  if (boundary != nullptr && boundary->intervalCount > 0 && boundary->intervals != nullptr) {
    cross.points = static_cast<BndPair*>(std::malloc(sizeof(BndPair) * boundary->intervalCount));
    if (cross.points == nullptr) return -1;
    std::memcpy(cross.points, boundary->intervals, sizeof(BndPair) * boundary->intervalCount);
    cross.count = boundary->intervalCount;
  }
  CurveRec* copy = lineCopy(curve);
  if (copy == nullptr) {
    std::free(cross.points);
    return -1;
  }
  set->curves[set->count] = copy;
  set->crossings[set->count] = cross;
  ++set->count;
  return 1;
}

void lineSetFree(LineSet* set) {
  if (set == nullptr) return;
  for (int i = 0; i < set->count; ++i) {
    curveFree(set->curves[i]);
    std::free(set->crossings[i].points);
  }
  std::free(set->curves);
  std::free(set->crossings);
  *set = LineSet{0, 0, nullptr, nullptr};
}

int lineSetBuild(LineSet* set, double spacing, CurveRec* chain, BoundaryRec* boundary,
                 int useClipSurfaces) {
  // Rejects zero, negative and NaN spacing.
  if (set == nullptr || !(spacing > 0.0)) return -1;
  for (CurveRec* curve = chain; curve != nullptr; curve = curve->next) {
    const int added = addCurveLines(set, spacing, curve, boundary, useClipSurfaces);
    // The first negative result ends the build; lines already added stay in the set.
    if (added < 0) return added;
  }
  return 1;
}

double lineSetCountLines(double spacing, const CurveRec* chain) {
  double count = 0;
  for (const CurveRec* curve = chain; curve != nullptr; curve = curve->next) {
    // For each curve, the full steps plus the first line and a shortened last line: b=0, c=10, s=3
    // gives 3 + 2 = 5, the count the build makes.
    count += std::floor(std::fabs(curve->lastStep - curve->firstStep) / spacing) + 2;
  }
  return count;
}
