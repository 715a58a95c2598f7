#include "cycles/profile/pocket_strategy/pocket_result.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>
#include <numbers>

#include "cycles/pocket/run/pocket_errors.h"
#include "geometry/curves/curve.h"
#include "geometry/primitives/primitives.h"
#include "output/readback/pof_reader.h"

namespace {

// Point equality, and the size below which a bulge, a length or a factor
// counts as zero.
constexpr double kTol = 0.00001;
// A last arc point this close to the arc's end (squared plan distance)
// stands for the end.
constexpr double kArcEndTol2 = 0.00001;
// Fifths of the smoothing length at which the S-curve gets points.
constexpr int kSmoothSteps = 5;

double planDist(Vec2d a, Vec2d b) { return std::hypot(b.x - a.x, b.y - a.y); }

void appendRaw(PocketPointList* list, Vec2d p) {
  const double length =
      list->points.empty() ? 0.0 : list->lengths.back() + planDist(list->points.back(), p);
  list->points.push_back(p);
  list->lengths.push_back(length);
  list->marks.push_back(0);
}

// The length from point i back to the previous mark (or the first point).
double lengthBackToMark(const PocketPointList& l, int i) {
  int j = i - 1;
  while (j > 0 && l.marks[j] == 0) --j;
  return l.lengths[i] - l.lengths[std::max(j, 0)];
}

// The length from point i on to the next mark at or after it (or the last
// point).
double lengthOnToMark(const PocketPointList& l, int i) {
  const int n = static_cast<int>(l.points.size());
  int j = i;
  while (j < n - 1 && l.marks[j] == 0) ++j;
  return l.lengths[j] - l.lengths[i];
}

// The index of the point at length t among the points lo .. hi: a point
// within kTol of t, else one inserted on the segment that holds t (*added
// set).  A length outside the range gives its nearer end.
int pointAtLength(PocketPointList* l, double t, int lo, int hi, bool* added) {
  *added = false;
  for (int k = lo; k <= hi; ++k) {
    if (std::fabs(l->lengths[k] - t) <= kTol) return k;
  }
  if (t < l->lengths[lo]) return lo;
  for (int k = lo; k < hi; ++k) {
    const double a = l->lengths[k];
    const double b = l->lengths[k + 1];
    if (t > a && t < b) {
      const double f = (t - a) / (b - a);
      const Vec2d p{l->points[k].x + f * (l->points[k + 1].x - l->points[k].x),
                    l->points[k].y + f * (l->points[k + 1].y - l->points[k].y)};
      l->points.insert(l->points.begin() + k + 1, p);
      l->lengths.insert(l->lengths.begin() + k + 1, t);
      l->marks.insert(l->marks.begin() + k + 1, 0);
      *added = true;
      return k + 1;
    }
  }
  return hi;
}

// Smooths the ring change from point i to i + 1; returns the index point i
// has afterwards.
int smoothInfeed(PocketPointList* l, int i, double length) {
  const double c = std::min({length, lengthBackToMark(*l, i), lengthOnToMark(*l, i + 1)});
  if (!(c >= kTol)) return i;
  const Vec2d v{l->points[i + 1].x - l->points[i].x, l->points[i + 1].y - l->points[i].y};
  const double li = l->lengths[i];
  const double li1 = l->lengths[i + 1];
  int first = i;
  for (int k = kSmoothSteps; k >= 1; --k) {
    bool added = false;
    const int at = pointAtLength(l, li - c * k / kSmoothSteps, 0, i, &added);
    if (added) ++i;
    if (k == kSmoothSteps) first = at;
  }
  int last = i + 1;
  for (int k = 1; k <= kSmoothSteps; ++k) {
    bool added = false;
    const int n = static_cast<int>(l->points.size());
    last = pointAtLength(l, li1 + c * k / kSmoothSteps, i + 1, n - 1, &added);
  }
  // The change's end goes; the lengths after it close up over the change.
  l->points.erase(l->points.begin() + i + 1);
  l->lengths.erase(l->lengths.begin() + i + 1);
  l->marks.erase(l->marks.begin() + i + 1);
  --last;
  for (std::size_t k = static_cast<std::size_t>(i) + 1; k < l->lengths.size(); ++k) {
    l->lengths[k] -= li1 - li;
  }
  const double span = l->lengths[last] - l->lengths[first];
  if (!(span > 0.0)) return i;
  for (int k = first + 1; k < last; ++k) {
    const double h =
        (1.0 - std::cos(std::numbers::pi * (l->lengths[k] - l->lengths[first]) / span)) / 2;
    const double share = k <= i ? h : -(1.0 - h);
    l->points[k].x += share * v.x;
    l->points[k].y += share * v.y;
  }
  return i;
}

// ---- Reading ------------------------------------------------------------

struct ReadState {
  PocketReadSettings settings{1.0, 0.0, 0.0};
  std::unique_ptr<PocketPointList> list;
  Vec2d pending{0.0, 0.0};
  bool hasPending = false;
  CurveRec* head = nullptr;
  CurveRec* tail = nullptr;
  bool failed = false;  // memory ran out
};

ReadState gRead;

CurveRec* listToCurve(const PocketPointList& l, double scale) {
  const int n = static_cast<int>(l.points.size());
  CurveRec* c = curveNewOwned(n, kCurveKindPocket, false);
  if (c == nullptr) return nullptr;
  for (int k = 0; k < n; ++k) c->points[k] = Vec2d{l.points[k].x * scale, l.points[k].y * scale};
  curveUpdateLengths(c);
  return c;
}

void onStartPoint(const char* /*layer*/, int /*colour*/, const double xyz[3]) {
  gRead.pending = Vec2d{xyz[0], xyz[1]};
  gRead.hasPending = true;
}

void onBeginCurve(const char* /*layer*/, int /*colour*/, const double* /*xyz*/) {
  try {
    if (!gRead.list) {
      gRead.list = std::make_unique<PocketPointList>();
      gRead.list->points.reserve(1000);
    }
    if (gRead.hasPending) pocketListAdd(gRead.list.get(), gRead.pending);
  } catch (const std::bad_alloc&) {
    gRead.failed = true;
  }
}

void onAddPoint(const char* /*layer*/, int /*colour*/, const double xyz[3], double bulge) {
  if (!gRead.list) return;
  try {
    pocketListAddArc(gRead.list.get(), Vec2d{xyz[0], xyz[1]}, bulge, gRead.settings.stepMin,
                     gRead.settings.scale);
  } catch (const std::bad_alloc&) {
    gRead.failed = true;
  }
}

void onMarkPoint(int isStart) {
  if (gRead.list && !gRead.list->marks.empty() && isStart == 1) gRead.list->marks.back() = 1;
}

void onEndCurve() {
  if (!gRead.list) return;
  const std::unique_ptr<PocketPointList> list = std::move(gRead.list);
  gRead.hasPending = false;
  if (list->points.size() < 2) return;
  try {
    if (std::fabs(gRead.settings.smoothLength) >= kTol) {
      pocketSmoothInfeeds(list.get(), gRead.settings.smoothLength / gRead.settings.scale);
    }
  } catch (const std::bad_alloc&) {
    gRead.failed = true;
    return;
  }
  CurveRec* c = listToCurve(*list, gRead.settings.scale);
  if (c == nullptr) {
    gRead.failed = true;
    return;
  }
  if (gRead.tail != nullptr) {
    gRead.tail->next = c;
  } else {
    gRead.head = c;
  }
  gRead.tail = c;
}

}  // namespace

void pocketListAdd(PocketPointList* list, Vec2d p) {
  if (!list->points.empty() && planDist(list->points.back(), p) < kTol) return;
  appendRaw(list, p);
}

void pocketListAddArc(PocketPointList* list, Vec2d end, double bulge, double stepMin,
                      double scale) {
  if (list->points.empty() || !(std::fabs(bulge) >= kTol)) {
    pocketListAdd(list, end);
    return;
  }
  const Vec2d s = list->points.back();
  const double start[3] = {s.x, s.y, 0.0};
  const double stop[3] = {end.x, end.y, 0.0};
  double centre[3] = {0, 0, 0};
  double radius = 0, a0 = 0, a1 = 0;
  if (pofArcFromBulge(start, stop, bulge, centre, &radius, &a0, &a1) != 1) {
    pocketListAdd(list, end);
    return;
  }
  const double span = std::fabs(a1 - a0);
  double step = 2 * geoAcosClamped(1 - stepMin / (scale * radius));
  // A chord accuracy of 0 (or a tiny one) would never end the arc.
  step = std::max(step, span / kPocketArcMaxPoints);
  bool arcPoint = false;
  Vec2d last = s;
  if (span >= step && step > 0.0) {
    const double dir = a1 > a0 ? 1.0 : -1.0;
    for (int k = 1; k * step < span; ++k) {
      const double a = a0 + dir * k * step;
      last = Vec2d{centre[0] + radius * std::cos(a), centre[1] + radius * std::sin(a)};
      appendRaw(list, last);
      arcPoint = true;
    }
  }
  const double dx = end.x - last.x;
  const double dy = end.y - last.y;
  if (!arcPoint || dx * dx + dy * dy >= kArcEndTol2) pocketListAdd(list, end);
}

void pocketSmoothInfeeds(PocketPointList* list, double length) {
  for (int i = 0; i + 1 < static_cast<int>(list->points.size()); ++i) {
    if (list->marks[i] != 0) i = smoothInfeed(list, i, length);
  }
}

void curveKeepFinishPass(CurveRec* curve, double distance) {
  if (curve == nullptr || curve->count < 3) return;
  const Vec2d* p = curve->points;
  int previous = 0;
  int returns[2] = {-1, -1};  // the last two returns
  int count = 0;
  for (int k = 2; k < curve->count; ++k) {
    bool back = false;
    for (int j = k - 2; j >= previous && !back; --j) back = planDist(p[j], p[k]) < distance;
    if (!back) continue;
    returns[0] = returns[1];
    returns[1] = k;
    ++count;
    previous = k;
  }
  if (count < 2 || returns[0] < 1) return;
  // The curve starts where it leaves the second-to-last return: a jump from
  // the first point to it would cut straight across the rings.
  const int from = returns[0];
  const int n = curve->count - from;
  for (int k = 0; k < n; ++k) curve->points[k] = curve->points[from + k];
  curve->count = n;
  curve->t0 = 0.0;
  curveUpdateLengths(curve);
}

CurveRec* pocketReadResult(const char* pofPath, const PocketReadSettings& settings) {
  gRead = ReadState{};
  gRead.settings = settings;
  PofReaderCallbacks callbacks;
  pofCallbacksClear(&callbacks);
  callbacks.pofOnPolylineBegin = onBeginCurve;
  callbacks.pofOnElementEnd = onEndCurve;
  callbacks.pofOnPolylineVertex = onAddPoint;
  callbacks.pofOnPoint = onStartPoint;
  callbacks.pofOnInfeed = onMarkPoint;
  const PofErrorMapper mapper = pofReaderErrorMapper();
  pofReaderSetErrorMapper(pofPocketErrorMessage);
  pofCallbacksInstall(&callbacks);
  const int read = pofReadFile(pofPath);
  pofCallbacksRestore();
  pofReaderSetErrorMapper(mapper);
  CurveRec* chain = gRead.head;
  const bool failed = gRead.failed;
  gRead = ReadState{};
  if (read != 0 || failed) {
    curveFree(chain);
    return nullptr;
  }
  for (CurveRec* c = chain; c != nullptr; c = c->next) {
    c->t0 = 0.0;
    curveUpdateLengths(c);
  }
  return chain;
}
