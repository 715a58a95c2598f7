/*
 * Builds and steps the guide curves of the kinds 'e', 'n' and 'r', and the chain of single
 * profiles. Each kind keeps its own record in the curve's ext. An 'e' curve keeps a LoopStack of
 * split-off loops. An 'n' curve keeps its fitted base profile, which carries the spline, and the
 * current base parameter. An 'r' curve keeps the two guide profiles, the overlap and the current
 * sync parameter. A constructor reads the profiles, builds the first line and gives up its hold on
 * the curve only on success. An 'n' or 'r' step rebuilds the two-point line from the stored
 * current value and stores the new value only on success. An 'e' step reports the end of its lines
 * through a per-thread marker that guideEquidistantStepEnded reads.
 */
#include "cycles/profile/guides/guide_curves.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "base/files/output_files.h"
#include "base/files/run_dir.h"
#include "base/messages/messages.h"
#include "boundaries/generated/curve_fit.h"
#include "cycles/profile/guides/sync_lines.h"
#include "geometry/curves/profile_file.h"
#include "geometry/curves/spline2d.h"
#include "geometry/offset2d/polygon_offset.h"
#include "geometry/primitives/primitives.h"

namespace {

// x and y are tested separately against kCurveTol, so the tolerance is a square around the point,
// not a circle.
bool samePlanPoint(const Vec2d& a, const Vec2d& b) {
  return std::fabs(a.x - b.x) < kCurveTol && std::fabs(a.y - b.y) < kCurveTol;
}

// The two points of a line curve ('n', 'r') become a and b.
void setLine(CurveRec* curve, const Vec2d& a, const Vec2d& b) {
  // The parameter starts at 0 again before curveUpdateLengths works on the new points.
  curve->points[0] = a;
  curve->points[1] = b;
  curve->t0 = 0.0;
  curveUpdateLengths(curve);
}

// The curve whose last step on this thread ended its lines (see
// guideEquidistantStepEnded), or null.
thread_local const CurveRec* tEndedCurve = nullptr;

// Only an 'e' curve's ext is a LoopStack; other kinds hang other records there, so the cast is
// guarded by the kind and any other kind gets null.
LoopStack* loopsOf(const CurveRec* curve) {
  return curve->kind == kCurveKindEquidistant ? static_cast<LoopStack*>(curve->ext) : nullptr;
}

// Makes the result of a closed offset or a popped loop the curve: the loop
// in buf (count points, room for one more) re-started near the curve's old
// first point.
int takeLoop(CurveRec* curve, std::vector<Vec2d>& buf, int count) {
  // A count below 1 means no loop was produced. With more than one point and an old line to refer
  // to, the loop is re-started nearest the old first point, which may add a point; this is why buf
  // keeps one spare slot.
  if (count < 1) return -1;
  if (count > 1 && curve->count > 0)
    count = guideLoopRestartAt(buf.data(), count, curve->points[0]);
  return curveSetPlanPoints(curve, buf.data(), count) < 0 ? -1 : 0;
}

// Takes the top loop of the curve's stack.  The buffer is sized from that
// loop, never from the current curve, which may be much smaller.
int popLoop(CurveRec* curve, std::vector<Vec2d>& buf) {
  LoopStack* stack = loopsOf(curve);
  if (stack == nullptr || stack->top == nullptr) return -1;
  // The spare slot beyond the loop's count is for the point that guideLoopRestartAt may add in
  // takeLoop, so the pop is offered size - 1 points and any result but 1 is a failure.
  const std::size_t need = static_cast<std::size_t>(stack->top->count) + 1;
  if (buf.size() < need) buf.resize(need);
  int count = 0;
  if (loopStackPop(stack, buf.data(), static_cast<int>(buf.size()) - 1, &count) != 1) return -1;
  return takeLoop(curve, buf, count);
}

// The buffer holds at least kGuideMinLoopBuffer points, or three per input point for larger
// curves, plus the spare slot. For example, 1000 points give max(2000, 3000) + 1 = 3001.
std::size_t loopBufferSize(int count) {
  return std::max<std::size_t>(kGuideMinLoopBuffer, 3 * static_cast<std::size_t>(count)) + 1;
}

// The sign of s picks the side, and the curve's LoopStack is passed on so that loops which split
// off can wait there. A positive count is taken as the new loop. A count of 0 or -2 with no loop
// waiting marks the curve as ended. Every other non-positive result falls back to the top waiting
// loop; with none waiting, popLoop fails with -1 and no end is marked.
int offsetClosed(CurveRec* curve, double s) {
  if (std::fabs(s) < kGuideMinStep) return 0;
  try {
    std::vector<Vec2d> buf(loopBufferSize(curve->count));
    const int side = s >= 0 ? 1 : -1;
    const int n =
        offset2dPolygon(curve->points, curve->count, buf.data(), static_cast<int>(buf.size()) - 1,
                        std::fabs(s), side, loopsOf(curve));
    if (n <= 0) {
      // Nothing survives the offset (0, or -2 for a loop narrower than
      // twice the step) and no loop waits: the curve has no further line.
      const LoopStack* stack = loopsOf(curve);
      if ((n == 0 || n == -2) && (stack == nullptr || stack->top == nullptr)) {
        tEndedCurve = curve;
        return -1;
      }
      return popLoop(curve, buf);
    }
    return takeLoop(curve, buf, n);
  } catch (const std::bad_alloc&) {
    return -1;
  }
}

// The normal line of an 'n' curve at base parameter t, from the base
// curve's own spline.
bool perpLineAt(const NormalCurveExt* e, double t, Vec2d* start, Vec2d* end) {
  const CurveRec* base = e->base;
  const auto* spline = static_cast<const Spline2dRec*>(base->ext);
  Vec2d s{};
  double d[2] = {0, 0};
  if (spline2dEval(spline, t, &s, d) < 0) return false;
  // n is the unit tangent turned a quarter turn counterclockwise. The line cannot be built where
  // the tangent is shorter than kSpline2dTangentTol.
  const double len = std::hypot(d[0], d[1]);
  if (len < kSpline2dTangentTol) return false;
  const Vec2d n{-d[1] / len, d[0] / len};
  Vec2d b{};
  if (curveEvalAt(base, t, &b, nullptr) < 0) return false;
  // a is the plan gap between the spline point and the base curve's own point at t, and it moves
  // both ends outward along n. For example, firstStep -5, lastStep 5 and a 0.2 give a line from
  // -5.2 to 5.2 along n from the spline point.
  const double a = std::hypot(s.x - b.x, s.y - b.y);
  const double f = base->firstStep - a;
  const double l = base->lastStep + a;
  *start = Vec2d{s.x + f * n.x, s.y + f * n.y};
  *end = Vec2d{s.x + l * n.x, s.y + l * n.y};
  return true;
}

// t becomes the current parameter only once the line is built, so the next step starts from the
// last line that was actually made.
int perpBuildAt(CurveRec* curve, double t) {
  auto* e = static_cast<NormalCurveExt*>(curve->ext);
  Vec2d a{};
  Vec2d b{};
  if (e == nullptr || e->base == nullptr || !perpLineAt(e, t, &a, &b)) return -1;
  setLine(curve, a, b);
  e->current = t;
  return 0;
}

// The paired points at sync parameter s are lengthened by the overlap at both ends along their own
// direction; a negative overlap shortens them. For example, p (0,0), q (10,0) and overlap 1 give
// (-1,0) to (11,0). A line shorter than kGuideMinStep has no direction and keeps its points.
int regularBuildAt(CurveRec* curve, double s) {
  auto* e = static_cast<SyncCurveExt*>(curve->ext);
  Vec2d p{};
  Vec2d q{};
  if (e == nullptr || syncEvalPoints(e->first, e->second, s, &p, &q) < 0) {
    msgNumbered(9, kMsgSyncAccess, "* Error accessing sync points", nullptr);
    return -1;
  }
  const double len = std::hypot(q.x - p.x, q.y - p.y);
  const double o = e->overlap;
  if (std::fabs(o) >= kGuideMinStep && len >= kGuideMinStep) {
    const Vec2d u{(q.x - p.x) / len, (q.y - p.y) / len};
    p = Vec2d{p.x - o * u.x, p.y - o * u.y};
    q = Vec2d{q.x + o * u.x, q.y + o * u.y};
  }
  setLine(curve, p, q);
  e->current = s;
  return 0;
}

// A two-point line curve of the kind that owns ext (freed with it).
CurveRec* newLineCurve(char kind, int reverse, int side) {
  CurveRec* c = curveNewOwned(2, kind, false);
  if (c == nullptr) return nullptr;
  c->reverse = static_cast<int16_t>(reverse);
  c->side = static_cast<int16_t>(side);
  return c;
}

}  // namespace

// CurveRecPtr frees the curve on every early return. Only a profile whose ends lie within
// kGuideClosedGap gets a LoopStack and the kind 'e'; an open profile keeps the kind the reader
// gave it.
CurveRec* guideEquidistantNew(const char* file, const BoundaryRec* boundary, double step,
                              int reverse, int side, int withZ) {
  CurveRecPtr c(curveReadPrfFitted(file, boundary, step, reverse, side, withZ));
  if (c == nullptr) return nullptr;
  if (c->count > 0) {
    const Vec2d& a = c->points[0];
    const Vec2d& b = c->points[c->count - 1];
    // The test is inclusive: ends exactly kGuideClosedGap apart still count as closed.
    if (std::hypot(b.x - a.x, b.y - a.y) <= kGuideClosedGap) {
      c->ext = loopStackNew();
      if (c->ext == nullptr) return nullptr;
      c->kind = kCurveKindEquidistant;
    }
  }
  return c.release();
}

// The marker is set only by offsetClosed and cleared at the start of every step, so it answers
// only for the latest step on this thread.
int guideEquidistantStepEnded(const CurveRec* curve) {
  return curve != nullptr && tEndedCurve == curve ? 1 : 0;
}

int guideEquidistantStep(CurveRec* curve, double step) {
  // The marker is cleared first, so that a failure of this step is never taken for the end found
  // by an earlier step.
  tEndedCurve = nullptr;
  if (curve == nullptr || std::fabs(step) < kGuideMinStep) return -1;
  const double s = curve->side ? -step : step;
  // An empty curve counts as closed. The ends are compared within kCurveTol, which is independent
  // of the kGuideClosedGap used when the curve was made.
  const bool closed =
      curve->count == 0 || samePlanPoint(curve->points[0], curve->points[curve->count - 1]);
  if (closed && curve->count > 0) {
    const int o = offset2dOrientation(curve->points, curve->count);
    // The polygon offset is taken only when o * s is above -kGuideMinStep. With o = 1, s 0.5
    // qualifies and s -0.5 does not. A step that does not qualify goes on to a waiting loop or to
    // the plain polyline offset. The thinning tolerance scales with the step: a step of 2 thins at
    // 0.002.
    if (o * s > -kGuideMinStep) {
      if (curveThin(curve, std::fabs(s) * 0.001) < 0) return -1;
      // The offset takes a loop that ends exactly where it starts: a loop
      // that ends within the tolerance of its start (a guide made from a
      // path may) would keep a closing side too short to have a direction,
      // and its offset would come out empty.
      curve->points[curve->count - 1] = curve->points[0];
      return offsetClosed(curve, s);
    }
  }
  // Open curves, and closed curves whose orientation ruled out the polygon offset, take the top
  // waiting loop before any polyline offset.
  const LoopStack* stack = loopsOf(curve);
  if (stack != nullptr && stack->top != nullptr) {
    try {
      std::vector<Vec2d> buf;
      return popLoop(curve, buf);
    } catch (const std::bad_alloc&) {
      return -1;
    }
  }
  return curveOffset(curve, s) < 0 ? -1 : 0;
}

void guideEquidistantSetHooks(CurveRec* curve, void (*push)(const Vec2d*, int),
                              void (*pop)(const Vec2d*, int)) {
  if (curve == nullptr) return;
  // Only an 'e' curve carries a stack to hook.
  LoopStack* stack = loopsOf(curve);
  if (stack == nullptr) return;
  stack->pushHook = push;
  stack->popHook = pop;
}

int guideLoopRestartAt(Vec2d* pts, int n, const Vec2d& ref) {
  // Fewer than 3 points cannot hold a closed loop with a segment to rotate to, so they come back
  // untouched.
  if (pts == nullptr || n < 3) return n;
  int best = 1;
  Vec2d near{};
  double bestDist = 0.0;
  // Segment k runs from pts[k-1] to pts[k]. Only a strictly smaller distance replaces the best, so
  // a tie keeps the earlier segment.
  for (int k = 1; k < n; ++k) {
    const Seg2 s{pts[k - 1].x, pts[k - 1].y, pts[k].x, pts[k].y};
    Vec2d q{};
    const double d = seg2NearestPoint(&ref, &s, &q);
    if (k == 1 || d < bestDist) {
      bestDist = d;
      best = k;
      near = q;
    }
  }
  // The loop's n - 1 distinct vertices, rotated so that the nearest
  // segment's start comes first; the last point repeats the first.
  const int m = n - 1;
  // Only the m distinct vertices are rotated, and the closing copy is written again from the new
  // first point; by % m turns a rotation of m into none.
  auto rotate = [&](int by) {
    std::rotate(pts, pts + by % m, pts + m);
    pts[m] = pts[0];
  };
  rotate(best - 1);
  // When the nearest point is the segment's start, or its end after one more turn, a vertex
  // already lies there and the count stays n.
  if (samePlanPoint(pts[0], near)) return n;
  if (samePlanPoint(pts[1], near)) {
    rotate(1);
    return n;
  }
  // The nearest point overwrites the start vertex, but the closing copy of that start stays at
  // index n - 1. The loop now runs from the nearest point, round the rest and over the old start,
  // then closes at index n. For example, a square of 5 points becomes 6 points.
  pts[0] = near;
  pts[n] = near;
  return n + 1;
}

CurveRec* guidePerpNew(const char* file, const BoundaryRec* boundary, int reverse, int side) {
  CurveRecPtr base(curveReadPrfFitted(file, boundary, kGuideBaseStep, 0, 0, 0));
  if (base == nullptr) return nullptr;
  // When reverse and side agree, the base profile is reversed and its step range is mirrored:
  // firstStep -2 and lastStep 8 become -8 and 2.
  if ((reverse != 0) == (side != 0)) {
    curveReverse(base.get());
    const double first = base->firstStep;
    base->firstStep = -base->lastStep;
    base->lastStep = -first;
  }
  // The contact offset widens the range at both ends whichever way it runs. With offset 1, -8 to 2
  // becomes -9 to 3, and 2 to -8 becomes 3 to -9.
  const double c = boundary != nullptr ? boundary->contactOffset : 0.0;
  if (base->lastStep > base->firstStep) {
    base->firstStep -= c;
    base->lastStep += c;
  } else {
    base->firstStep += c;
    base->lastStep -= c;
  }
  CurveRecPtr curve(newLineCurve(kCurveKindNormal, reverse, side));
  auto* e = static_cast<NormalCurveExt*>(std::calloc(1, sizeof(NormalCurveExt)));
  if (curve == nullptr || e == nullptr) {
    std::free(e);
    return nullptr;
  }
  // The spline is built from the possibly reversed base points and hung on the base's ext, where
  // perpLineAt reads it.
  Spline2dRec* spline = spline2dBuild(base->points, base->count);
  if (spline == nullptr) {
    std::free(e);
    return nullptr;
  }
  base->ext = spline;
  e->current = base->t0;
  // From here the base is no longer held by its CurveRecPtr; it is reached through e on the
  // curve's ext.
  e->base = base.release();
  curve->ext = e;
  // The step range of an 'n' curve is the base profile's parameter range t0 to t1, and reset
  // returns to t0.
  curve->firstStep = e->base->t0;
  curve->lastStep = e->base->t1;
  if (perpBuildAt(curve.get(), e->base->t0) < 0) {
    msgNumbered(9, kMsgPerpNoStart, "* Startprofil nicht zu ermitteln", nullptr);
    return nullptr;
  }
  return curve.release();
}

int guidePerpStep(CurveRec* curve, double step) {
  if (curve == nullptr || curve->ext == nullptr || std::fabs(step) < kGuideMinStep) return -1;
  // The step is added to the stored parameter, so steps add up, and a failed step leaves the
  // parameter where it was.
  return perpBuildAt(curve, static_cast<NormalCurveExt*>(curve->ext)->current + step);
}

int guidePerpReset(CurveRec* curve) {
  if (curve == nullptr || curve->ext == nullptr) return -1;
  const auto* e = static_cast<NormalCurveExt*>(curve->ext);
  return perpBuildAt(curve, e->base->t0);
}

CurveRec* guideRegularNew(const char* file1, const char* file2, const char* syncFile, int swap,
                          int side, int reverseFirst, int reverseSecond, double overlap) {
  const char* fa = swap ? file2 : file1;
  const char* fb = swap ? file1 : file2;
  CurveRecPtr first(
      curveReadPrfFitted(fa, nullptr, kGuideBaseStep, (reverseFirst != 0) != (side != 0), 0, 0));
  if (first == nullptr) return nullptr;
  CurveRecPtr second(
      curveReadPrfFitted(fb, nullptr, kGuideBaseStep, (reverseSecond != 0) != (side != 0), 0, 0));
  if (second == nullptr) return nullptr;
  CurveRecPtr curve(newLineCurve(kCurveKindSync, swap, side));
  auto* e = static_cast<SyncCurveExt*>(std::calloc(1, sizeof(SyncCurveExt)));
  if (curve == nullptr || e == nullptr) {
    std::free(e);
    return nullptr;
  }
  e->current = first->t0;
  e->secondStart = second->t0;
  e->overlap = overlap;
  e->first = first.release();
  e->second = second.release();
  curve->ext = e;
  if (syncAttachFile(e->first, e->second, syncFile, kSyncMaxRegularLines) < 0) return nullptr;
  // The step range runs from 0 to the sync length. ready is set only once the sync lines are
  // attached and that length is known.
  curve->firstStep = 0.0;
  curve->lastStep = syncLength(syncParamsOf(e->first), syncParamsOf(e->second));
  e->ready = 1;
  if (curve->lastStep - curve->firstStep < kGuideMinStep) {
    msgNumbered(9, kMsgRegularDegenerate, "* Fehler: beide Leitkurven sind entartet", nullptr);
    return nullptr;
  }
  // The first line is built at sync parameter 0, the same value that guideRegularReset rebuilds.
  if (regularBuildAt(curve.get(), 0.0) < 0) {
    msgNumbered(9, kMsgRegularNoStart, "* Startprofil nicht zu ermitteln", nullptr);
    return nullptr;
  }
  return curve.release();
}

int guideRegularStep(CurveRec* curve, double step) {
  if (curve == nullptr || curve->ext == nullptr || std::fabs(step) < kGuideMinStep) return -1;
  return regularBuildAt(curve, static_cast<SyncCurveExt*>(curve->ext)->current + step);
}

int guideRegularReset(CurveRec* curve) {
  if (curve == nullptr || curve->ext == nullptr) return -1;
  return regularBuildAt(curve, 0.0);
}

CurveRec* guideProfileChainNew(const char* file, int reverse, int side, double s0, double s1) {
  std::vector<std::string> lines;
  if (prfLoadLines(file, &lines) < 0) return nullptr;
  std::vector<PrfRange> ranges;
  const int profiles = prfMultiProfileRanges(lines, &ranges);
  if (profiles < 0) return nullptr;
  // A file with fewer than two profiles is read directly; only a file with several profiles is
  // split into files of their own.
  if (profiles < 2) return curveReadPrfOne(file, reverse, side, s0, s1);
  CurveRec* head = nullptr;
  // tail points at the link to fill next, so the first curve needs no special case.
  CurveRec** tail = &head;
  try {
    for (std::size_t k = 0; k < ranges.size(); ++k) {
      std::string text;
      for (std::size_t i = ranges[k].begin; i < ranges[k].end; ++i) text += lines[i] + "\n";
      // Each profile gets a file of its own, so that every level can read
      // it again from its name.
      char path[4096];
      const std::string name = "guide_profile_" + std::to_string(k + 1) + ".prf";
      // A path that cannot be made, a failed write or a failed read stops the chain there. The
      // curves already linked are still returned, so the result is null only when the first
      // profile fails; a failed allocation ends the chain the same way.
      if (runDirJoin(path, sizeof path, name.c_str()) != 0) break;
      if (fileReplaceText(path, text) != 0) break;
      CurveRec* c = curveReadPrfOne(path, reverse, side, s0, s1);
      if (c == nullptr) break;
      *tail = c;
      tail = &c->next;
    }
  } catch (const std::bad_alloc&) {
  }
  return head;
}

long long guideProfileRangeToBox(CurveRec* chain, double step, double minX, double minY,
                                 double maxX, double maxY, long long* asked) {
  long long made = 0;
  *asked = 0;
  // A step that is not positive, NaN included, narrows nothing and leaves both counts at 0.
  if (!(step > 0.0)) return 0;
  for (CurveRec* c = chain; c != nullptr; c = c->next) {
    const double first = c->firstStep;
    const double last = c->lastStep;
    // The number of offsets on the grid: first 0, last 10 and step 3 give floor(10/3) + 1 = 4 (0,
    // 3, 6, 9).
    const double lines = std::floor(std::fabs(last - first) / step) + 1;
    *asked += static_cast<long long>(lines);
    double reach = -1.0;
    for (int i = 0; i < c->count; ++i) {
      const Vec2d& p = c->points[i];
      // For each point, dx and dy are the gaps to the farthest box side in x and in y, so far is
      // its distance to the farthest corner; reach keeps the smallest of these over the points.
      const double dx = std::max(std::fabs(p.x - minX), std::fabs(p.x - maxX));
      const double dy = std::max(std::fabs(p.y - minY), std::fabs(p.y - maxY));
      const double far = std::hypot(dx, dy);
      if (reach < 0.0 || far < reach) reach = far;
    }
    // A curve without points has no reach, so its range stays and all its offsets are counted.
    if (c->side != 0 || reach < 0.0) {
      made += static_cast<long long>(lines);
      continue;
    }
    reach += step;
    const double d = last < first ? -1.0 : 1.0;
    // In the direction of travel: from lo (the first offset that can reach
    // the box) to hi.
    const double lo =
        d * first < -reach ? first + d * std::ceil((-reach - d * first) / step) * step : first;
    // For example, first -10, last 10, step 3 and reach 4 give d 1, lo = -10 + ceil(6/3) x 3 = -4
    // and hi = -4 + floor(8/3) x 3 = 2. So 3 of the 7 offsets remain.
    double hi = last;
    if (d * last > reach) hi = lo + d * std::floor((reach - d * lo) / step) * step;
    // A range that lies wholly beyond the reach collapses to the single offset lo.
    if (d * hi < d * lo) hi = lo;
    c->firstStep = lo;
    c->lastStep = hi;
    made += static_cast<long long>(std::floor(std::fabs(hi - lo) / step) + 1);
  }
  return made;
}
