#include "model/drop/curve/drop_along_curve.h"

#include <omp.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "base/messages/messages.h"
#include "base/parallel_team.h"
#include "boundaries/bnd_intervals.h"
#include "boundaries/records/boundary_rec.h"
#include "geometry/curves/curve.h"
#include "model/drop/curve/chord_bounds.h"
#include "model/drop/curve/chord_ends.h"
#include "model/drop/curve/contact_sample.h"
#include "model/drop/curve/drop_room.h"
#include "model/drop/curve/team/pass_ranges.h"
#include "model/drop/point/contact_drop.h"

namespace {

using drop_curve_detail::AheadSample;
using drop_curve_detail::chordEnds;
using drop_curve_detail::ChordEnds;
using drop_curve_detail::contactSlope;
using drop_curve_detail::DropRoom;
using drop_curve_detail::kAheadNotMade;
using drop_curve_detail::kChordAirShare;
using drop_curve_detail::kChordSampleShare;
using drop_curve_detail::mergeIntoSorted;
using drop_curve_detail::Walked;

constexpr double kDropAlongCurvePi = 3.14159265358979323846;
constexpr double kTol = drop_curve_detail::kDropCurveTol;

// Sample step cap of fine tolerances: below this tolerance the step is
// limited to sqrt(0.08 R), but not below kStepCapMin.
constexpr double kStepCapTolerance = 0.00728;
constexpr double kStepCapFactor = 0.08;
constexpr double kStepCapMin = 0.25;
// Angle step of the refinement (degrees) and its fine-tolerance rules.
constexpr double kAngleStepDeg = 5.0;
constexpr double kAnglePerTolerance = 500.0;
constexpr double kFacetAngleTolerance = 0.00499;
constexpr double kFacetAngleMin = 1.0;
constexpr double kTriAngleTolerance = 0.00999;
constexpr double kTriAngleMin = 0.5;
// Rise per plan length beyond which a segment is refined.
constexpr double kSlopeFactorFlat = 1.5;
constexpr double kSlopeFactorRound = 3.0;
constexpr double kSlopeFactorTriSteep = 5.0;
// Share of the lowest cross slope that becomes the model's slope limit.
constexpr double kSlopeLimitShare = 0.9;
// Room of the crossing pair list.
constexpr int kCrossingCapacity = 20;
// Samples every thread of a pass's team gets at the least.
constexpr int kDropSamplesPerThread = 256;
// Samples every task of a pass gets at the least inside a task team: a
// sample costs a drop onto the model, some ten times a task's cost.
constexpr int kDropSamplesPerTask = 4;
// Segment tests every task gets at the least: a test costs a small share
// of a sample.
constexpr int kDropTestsPerTask = 64;
// Segment tests every task of a set of tests alone (no middles) gets at the
// least: a test costs 0.1 to 0.2 us, the team's meeting at the end of a set
// of tasks tens of us on a loaded machine, so the tests of a round go out
// alone only when they are many.
constexpr int kDropTestsAlonePerTask = 512;
// Segments every task of a round that tests and samples in one gets at the
// least: the tests cost little, and most segments of such a round ask for a
// middle sample.
constexpr int kDropTestedSegmentsPerTask = 8;
// Segments of a round looked at to tell whether its middles were made ahead.
constexpr std::size_t kDropAheadLooks = 16;
// What the tests of a round decided for each segment they read.
enum MiddleWanted : uint8_t { kNoMiddle, kMiddleToMake, kMiddleMadeAhead };
// Points a task's Pline has room for before it grows.
constexpr int kDropTaskPlineCapacity = 64;
// Share of the tolerance above which a middle sample's own slope, outside
// the slopes of the chords to the ends times the span, shows a bend that the
// ends did not (facets alone turn the slope by less on smooth models).
constexpr double kChordMiddleSlopeShare = 2.0;
// Share of the tolerance by which a middle sample may lie beyond the tangent
// of an end before its segment counts as more than one bend.
constexpr double kChordTangentShare = 0.25;

// Adds a sample to a Pline as a path point.
int storeSample(Pline* pl, const ContactSample& s, bool bisect) {
  const int status = pointStatusMake(s.contact, s.status);
  if (bisect) {
    return plineInsertBisect(pl, s.parameter, &s.toolPosition, status, &s.contactPoint, s.found);
  }
  return plineAppend(pl, s.parameter, &s.toolPosition, status, &s.contactPoint, s.found);
}

// The segments (c - 1, c) of an n-point path whose test reads a fresh
// point (c - 2 to c + 1) or that are marked (marks may be null).
void dirtySegments(int n, const std::vector<uint8_t>& fresh, const std::vector<uint8_t>* marks,
                   std::vector<int>* dirty) {
  dirty->clear();
  dirty->reserve(static_cast<std::size_t>(std::max(n - 1, 0)));
  const uint8_t* f = fresh.data();
  for (int c = 1; c < n; ++c) {
    const bool d = (marks != nullptr && (*marks)[static_cast<std::size_t>(c)] != 0) ||
                   f[c - 1] != 0 || f[c] != 0 || (c >= 2 && f[c - 2] != 0) ||
                   (c + 1 < n && f[c + 1] != 0);
    if (d) dirty->push_back(c);
  }
}

// The room of the thread's last drop, or null while a drop holds it (a drop
// inside a drop makes its own).
thread_local std::unique_ptr<DropRoom> tDropRoom;

// One drop along the guide curve (either engine).
class CurveDrop {
 public:
  CurveDrop(ContactContext* ctx, ModelRec* model, Pline* path, bool tri)
      : ctx_(ctx), model_(model), path_(path), curve_(model->guideCurve), tri_(tri) {}

  ~CurveDrop() {
    std::free(presel_);
    if (room_ == nullptr || tDropRoom != nullptr) {
      threadPlinesFree(plines_);
      return;
    }
    room_->plines = plines_;
    room_->merge = std::move(mergeScratch_);
    room_->status = std::move(status_);
    room_->passWalked = std::move(passWalked_);
    room_->walkedAt = std::move(walkedAt_);
    room_->ahead = std::move(ahead_);
    tDropRoom = std::move(room_);
  }

  int run();
  // What the chord test found of the moves it passed, worked out only when
  // figures is set.
  bool figures = false;
  std::vector<DropMoveDeviation> measured;

 private:
  void setup();
  // Evaluates a sample and keeps the surface its walk ended on (startNear):
  // in the slot of item of the running pass, or, for a sample outside a
  // pass (item below 0), straight in walkedAt_.
  int evalSample(ContactContext* c, ContactSample* s, int item) {
    const int r = tri_ ? projEvalSample(c, s, model_) : contactEvalSample(c, s, model_);
    if (!startWalks_) return r;
    const void* surfaces = nullptr;
    const int index = contactWalkLastSurface(&surfaces);
    const Walked w{s->parameter, surfaces, index};
    if (item >= 0) {
      passWalked_[static_cast<std::size_t>(item)] = w;
    } else if (index >= 0) {
      // After the entries of equal t, as a merge would place it.
      const auto at = std::upper_bound(walkedAt_.begin(), walkedAt_.end(), w.t,
                                       [](double v, const Walked& u) { return v < u.t; });
      walkedAt_.insert(at, w);
    }
    return r;
  }
  // Moves the surfaces the walks of the last pass's n items ended on into
  // walkedAt_ (by t).
  void keepWalked(int n);
  // Lets the calling thread's next walk start from the surface of the drop
  // at t, when there was one.
  void startNear(double t) const;
  // Curve point and start z at t; false when the curve has no point there.
  bool curvePoint(double t, double xy[2], double* startZ) const {
    Vec2d p{0.0, 0.0};
    double z = model_->floorZ;
    const bool ok = curveEvalAt(curve_, t, &p, withZ_ ? &z : nullptr) >= 0;
    xy[0] = ok ? p.x : 0.0;
    xy[1] = ok ? p.y : 0.0;
    *startZ = ok && withZ_ ? z : model_->floorZ;
    return ok;
  }
  // The slope rule of a sample: true when slope mode 2 meets its limit.
  bool slopeRule(int pass, int r, const ContactSample& s);
  // A pass over n items, evals of which evaluate a sample: the pass is split
  // by the samples it evaluates, or inside a task team as tasks equal ranges
  // would be (dropPassRanges) when tasks is given.
  template <class Body>
  int runPass(int n, int evals, Body&& body, int tasks = 0);
  template <class Body>
  int runPass(int n, Body&& body) {
    return runPass(n, n, std::forward<Body>(body));
  }
  // Whether a pass evaluating n samples runs on more than one thread.
  bool passInParallel(int n) const;
  // Puts into asked_ the segments of a round's list dirty whose test(i) (i
  // their place in dirty) wants a middle, by their place or, when byIndex is
  // set, their own index, in the list's order; returns how many of those
  // middles were not made ahead.  Inside a task team the tests run as tasks
  // (test must be safe to run for different i at once), else on the calling
  // thread.  The callers' tests are inlined into both loops, so that on one
  // thread a round costs what a plain loop over its segments costs.
  template <class Test>
  int askedSegments(const std::vector<int>& dirty, bool byIndex, Test&& test);
  // One round over the segments of dirty: test(i) tells what segment i
  // wants (as for askedSegments), and middle(c, key, item, out, status)
  // makes and judges the middle of each segment that asks, key being its
  // place in dirty or, when byIndex is set, its own index, item its slot in
  // the pass.  Returns the pass's status.
  template <class Test, class Middle>
  int testedRound(const std::vector<int>& dirty, bool byIndex, Test&& test, Middle&& middle);
  // The middle sample at t made ahead, if there is one.
  const AheadSample* aheadAt(double t) const;
  // Whether the middles of the segments of dirty were mostly made ahead,
  // judged from a few of them.
  bool middlesMostlyAhead(const std::vector<int>& dirty) const;
  // Whether the middles that the tests of a round of n segments ask to be
  // made would go out as more than one task, judged from the tests of a few
  // of its segments.  test is the round's test (testedRound): it writes only
  // its own segment's entries, the same on every call, so the round may test
  // those segments again.
  template <class Test>
  bool middlesToMakeWorthTasks(int n, Test&& test);
  // Makes the middle sample a of the first pass's segment (t0, t1), as the
  // pass's item.
  void makeAhead(ContactContext* c, double t0, double t1, int item, AheadSample* a);
  // At least n thread Plines and status slots; false when they cannot be
  // made (the pass then runs on the calling thread).
  bool reserveLists(int n);
  int serialSample(double t, double xy[2], double startZ, ContactSample* s);
  int boundarySamples();
  int crossingSamples();
  int vertexPass();
  int refinePasses();
  int chordPasses(bool* added);
  // Merges acceptedNew_ into chordAccepted_.
  void keepAccepted();
  bool middleSample(ContactContext* c, double m, double from, int item, ContactSample* s, int* r,
                    int* status);
  int mergeStatus(int passStatus, std::vector<uint8_t>* fresh, std::vector<uint8_t>* marks,
                  const std::vector<uint8_t>* req, bool* merged);

  ContactContext* ctx_;
  ModelRec* model_;
  Pline* path_;
  const CurveRec* curve_;
  bool tri_;
  bool withZ_ = false;
  ToolShape* tool_ = nullptr;
  double tol_ = 0.0;
  double slopeFactor_ = kSlopeFactorRound;
  double minCross_ = 1.0;
  int* presel_ = nullptr;
  int preselCount_ = 0;
  int team_ = 1;
  ThreadPlines* plines_ = nullptr;
  std::vector<int> status_;
  // The bounds of the ranges of a pass that goes out as tasks.
  std::vector<int> passBounds_;
  std::vector<std::pair<double, double>> chordAccepted_;  // ascending
  // The segments a chord round accepted, before they join chordAccepted_.
  std::vector<std::pair<double, double>> acceptedNew_;
  // The wishes of a round's segments tested as tasks, and the segments that
  // ask for a middle.
  std::vector<uint8_t> wanted_;
  std::vector<int> asked_;
  MergeScratch mergeScratch_;
  // The walks of a ball or torus settle sooner from a surface near the
  // height reached: middle samples start from their segment's first end.
  bool startWalks_ = false;
  DefaultInitVector<Walked> passWalked_;  // per item of the running pass
  DefaultInitVector<Walked> walkedAt_;    // ascending t
  std::unique_ptr<DropRoom> room_;        // taken from the thread's last drop
  DefaultInitVector<AheadSample> ahead_;  // ascending t
};

// Every item of a pass writes its own slot, so the pass's walks come in
// item order, which is the order of t in every pass of a drop: no sort and
// no merge of per-thread lists.  Of equal t the earlier entry stays first,
// and of a pass's walks the lower item's.
void CurveDrop::keepWalked(int n) {
  if (!startWalks_ || n <= 0) return;
  const auto before = [](const Walked& u, const Walked& v) { return u.t < v.t; };
  Walked* fresh = passWalked_.data();
  std::size_t added = 0;
  bool inOrder = true;
  for (std::size_t i = 0; i < static_cast<std::size_t>(n); ++i) {
    if (fresh[i].index < 0) continue;
    if (added > 0 && before(fresh[i], fresh[added - 1])) inOrder = false;
    fresh[added++] = fresh[i];
  }
  // A curve whose samples do not ascend would give walks out of order.
  if (!inOrder) std::stable_sort(fresh, fresh + added, before);
  if (walkedAt_.empty()) {
    // Nothing to merge with: the slots become the list.
    passWalked_.resize(added);
    walkedAt_.swap(passWalked_);
    return;
  }
  mergeIntoSorted(&walkedAt_, fresh, added, before);
}

void CurveDrop::startNear(double t) const {
  if (!startWalks_) return;
  const auto at = std::lower_bound(walkedAt_.begin(), walkedAt_.end(), t,
                                   [](const Walked& u, double v) { return u.t < v; });
  if (at != walkedAt_.end() && at->t == t) contactWalkStartFrom(at->surfaces, at->index);
}

bool CurveDrop::slopeRule(int pass, int r, const ContactSample& s) {
  if (r != 1 || s.found != 1 || model_->slopeMode == 0) return false;
  double v;
  if (!contactCrossSlopeCos(ctx_, curve_, s.parameter, &s.toolPosition.x, &s.contactPoint.x, &v)) {
    return false;
  }
  bool limit = false;
  // One critical section per pass: the slope updates of every team (also of
  // nested drops) are serialised per pass.
  auto update = [&]() {
    minCross_ = std::min(minCross_, v);
    limit = model_->slopeMode == 2 && model_->slopeLimit - kTol > minCross_;
  };
  switch (pass) {
    case 1: {
#pragma omp critical(drop_along_curve_samples)
      update();
      break;
    }
    case 2: {
#pragma omp critical(drop_along_curve_vertices)
      update();
      break;
    }
    case 3: {
#pragma omp critical(drop_along_curve_refine)
      update();
      break;
    }
    default:
      update();
  }
  return limit;
}

bool CurveDrop::reserveLists(int n) {
  if (plines_->capacity < n) {
    // The Plines of a task start small (they grow as they fill): a task holds
    // a few samples, and every line of a driver makes them anew.
    auto** grown = static_cast<Pline**>(
        std::realloc(plines_->plines, sizeof(Pline*) * static_cast<std::size_t>(n)));
    if (grown == nullptr) return false;
    plines_->plines = grown;
    plines_->capacity = n;
  }
  while (plines_->count < n) {
    Pline* pl = plineNew(kDropTaskPlineCapacity, 1);
    if (pl == nullptr || pl->axes == nullptr) {
      plineFree(pl);
      return false;
    }
    plines_->plines[plines_->count++] = pl;
  }
  if (status_.size() < static_cast<std::size_t>(n)) status_.resize(static_cast<std::size_t>(n), 1);
  return true;
}

template <class Test>
int CurveDrop::askedSegments(const std::vector<int>& dirty, bool byIndex, Test&& test) {
  const int n = static_cast<int>(dirty.size());
  asked_.clear();
  int evals = 0;
  const auto keep = [&](int i, uint8_t wish) {
    if (wish == kNoMiddle) return;
    asked_.push_back(byIndex ? dirty[static_cast<std::size_t>(i)] : i);
    if (wish == kMiddleToMake) ++evals;
  };
  const int tasks = parallelTaskCount(n, kDropTestsAlonePerTask);
  if (tasks <= 1) {
    for (int i = 0; i < n; ++i) keep(i, test(i));
    return evals;
  }
  wanted_.resize(dirty.size());
  uint8_t* wanted = wanted_.data();
  parallelTaskLoop(n, tasks, [&](int i) { wanted[i] = test(i); });
  for (int i = 0; i < n; ++i) keep(i, wanted[i]);
  return evals;
}

template <class Test, class Middle>
int CurveDrop::testedRound(const std::vector<int>& dirty, bool byIndex, Test&& test,
                           Middle&& middle) {
  const int n = static_cast<int>(dirty.size());
  // Inside a task team a round of many segments goes out as one set of
  // tasks, each testing a range of segments and making the middles its range
  // asks for: the tests do not wait on the loop's thread before the samples
  // go out, and the team meets once for the round.  The ranges are
  // contiguous, so their samples reach the merge in the order of one thread,
  // and every item's walk has its slot.  A round of fewer segments, or one
  // whose middles were mostly made ahead (right after the first pass), has
  // few samples to make: a set of tasks for its tests would cost more than it
  // gives, and it goes as askedSegments and runPass say.
  const int tasks = parallelTaskCount(n, kDropTestedSegmentsPerTask);
  if (tasks > 1 && n >= kDropTestsPerTask && !middlesMostlyAhead(dirty) &&
      middlesToMakeWorthTasks(n, test)) {
    return runPass(
        n, n,
        [&](ContactContext* c, int i, Pline* out, int* status) {
          if (test(i) == kNoMiddle) return;
          middle(c, byIndex ? dirty[static_cast<std::size_t>(i)] : i, i, out, status);
        },
        tasks);
  }
  const int evals = askedSegments(dirty, byIndex, test);
  const std::vector<int>& asked = asked_;
  return runPass(static_cast<int>(asked.size()), evals,
                 [&](ContactContext* c, int j, Pline* out, int* status) {
                   middle(c, asked[static_cast<std::size_t>(j)], j, out, status);
                 });
}

bool CurveDrop::passInParallel(int n) const {
  return parallelTaskCount(n, kDropSamplesPerTask) > 1 ||
         std::min(team_, parallelTeam(n, kDropSamplesPerThread)) > 1;
}

const AheadSample* CurveDrop::aheadAt(double t) const {
  const auto at = std::lower_bound(ahead_.begin(), ahead_.end(), t,
                                   [](const AheadSample& u, double v) { return u.t < v; });
  return at != ahead_.end() && at->t == t && at->r != kAheadNotMade ? &*at : nullptr;
}

bool CurveDrop::middlesMostlyAhead(const std::vector<int>& dirty) const {
  if (ahead_.empty() || dirty.empty()) return false;
  // A choice of the way to run the round, not of its outcome: a few
  // segments spread over the round tell.
  const double* p = path_->params;
  const std::size_t n = dirty.size();
  const std::size_t looks = std::min<std::size_t>(n, kDropAheadLooks);
  std::size_t found = 0;
  for (std::size_t j = 0; j < looks; ++j) {
    const int k = dirty[j * n / looks];
    if (aheadAt(0.5 * (p[k - 1] + p[k])) != nullptr) ++found;
  }
  return 2 * found >= looks;
}

template <class Test>
bool CurveDrop::middlesToMakeWorthTasks(int n, Test&& test) {
  // A choice of the way to run the round, not of its outcome.  A round whose
  // tests ask for few middles (the angle test again after the chord test
  // split segments along a smooth stretch) would give a set of tasks little
  // but the team's meeting at its end: its tests cost little on this thread,
  // and its few middles go as runPass says.
  const int looks = std::min(n, static_cast<int>(kDropAheadLooks));
  int toMake = 0;
  for (int j = 0; j < looks; ++j) {
    if (test(static_cast<int>(static_cast<long long>(j) * n / looks)) == kMiddleToMake) ++toMake;
  }
  return parallelTaskCount(static_cast<long long>(n) * toMake / looks, kDropSamplesPerTask) > 1;
}

void CurveDrop::makeAhead(ContactContext* c, double t0, double t1, int item, AheadSample* a) {
  // The tests never split a segment this short.
  if (t1 - t0 < tol_ + kTol) return;
  double xy[2];
  double startZ;
  if (!curvePoint(a->t, xy, &startZ)) return;
  contactSampleInit(&a->s, xy, startZ, a->t, presel_, preselCount_);
  const int r = evalSample(c, &a->s, item);
  // A cancelled evaluation is left to the round that asks for the middle.
  if (r != -2) a->r = r;
}

template <class Body>
int CurveDrop::runPass(int n, int evals, Body&& body, int tasks) {
  threadPlinesClear(plines_);
  std::fill(status_.begin(), status_.end(), 1);
  std::atomic<int> stop{0};
  // Sample i on a thread's own copy of the drop's context (evaluations write
  // their call counter and a stale cone into it) and its own polyline.  Every
  // thread polls before its first sample and then every kDropBreakPollSamples
  // samples: however the pass is split (a thread may get fewer samples than
  // the poll interval), a stop request is seen within that many samples on
  // every thread.
  if (startWalks_) {
    // The first pass's slots become the list of walks (keepWalked): they
    // get the room its later merges need.
    if (walkedAt_.empty() && passWalked_.capacity() < 4 * static_cast<std::size_t>(n)) {
      passWalked_.clear();
      passWalked_.reserve(4 * static_cast<std::size_t>(n));
    }
    passWalked_.resize(static_cast<std::size_t>(n));
  }
  auto sample = [&](ContactContext* local, Pline* out, int* st, int* sinceBreak, int i) {
    // An item that evaluates nothing leaves no walk.
    if (startWalks_) passWalked_[static_cast<std::size_t>(i)].index = -1;
    if (stop.load(std::memory_order_relaxed) != 0) return;
    if ((*sinceBreak)++ >= kDropBreakPollSamples) {
      *sinceBreak = 1;
      if (cycCheckBreak() != 0) {
        *st = -3;
        stop.store(1, std::memory_order_relaxed);
        return;
      }
    }
    body(local, i, out, st);
    if (*st == -3) stop.store(1, std::memory_order_relaxed);
  };
  // Inside a task team (a driver that drops its lines one after the other)
  // the samples go out as tasks of contiguous ranges, each range with its
  // own context copy, Pline and status: the merge sees the same points in the
  // same order as from a team's static split.  The ranges shrink toward the
  // end of the pass (dropPassRanges), so that the team does not wait there
  // for a long range of dear samples.
  if (tasks <= 0) tasks = parallelTaskCount(evals, kDropSamplesPerTask);
  if (tasks > 1) dropPassRanges(n, tasks, omp_get_num_threads(), &passBounds_);
  const int ranges = tasks > 1 ? static_cast<int>(passBounds_.size()) - 1 : 1;
  if (ranges > 1 && reserveLists(ranges)) {
    const int* bounds = passBounds_.data();
    auto range = [&](int k) {
      ContactContext local = *ctx_;
      int st = 1;
      int sinceBreak = kDropBreakPollSamples;
      for (int i = bounds[k]; i < bounds[k + 1]; ++i) {
        sample(&local, plines_->plines[k], &st, &sinceBreak, i);
      }
      status_[static_cast<std::size_t>(k)] = st;
    };
    parallelTaskLoop(ranges, ranges, range);
  } else if (const int team = std::min(team_, parallelTeam(evals, kDropSamplesPerThread));
             team == 1) {
    // A pass of few samples (a link between paths, a refinement) runs on the
    // calling thread: a team would cost more than it gives.
    ContactContext local = *ctx_;
    int st = 1;
    int sinceBreak = kDropBreakPollSamples;
    for (int i = 0; i < n; ++i) sample(&local, plines_->plines[0], &st, &sinceBreak, i);
    status_[0] = st;
  } else {
#pragma omp parallel num_threads(team)
    {
      const int t = omp_get_thread_num();
      ContactContext local = *ctx_;
      int st = 1;
      int sinceBreak = kDropBreakPollSamples;
#pragma omp for schedule(static)
      for (int i = 0; i < n; ++i) sample(&local, plines_->plines[t], &st, &sinceBreak, i);
      status_[t] = st;
    }
  }
  keepWalked(n);
  int m = 1;
  for (const int s : status_) m = std::min(m, s);
  return m;
}

int CurveDrop::mergeStatus(int passStatus, std::vector<uint8_t>* fresh, std::vector<uint8_t>* marks,
                           const std::vector<uint8_t>* req, bool* merged) {
  const int m = threadPlinesMergeMarked(plines_, path_, req, fresh, marks, &mergeScratch_);
  if (merged != nullptr) *merged = m > 0;
  if (m < 0) return -2;  // the path lost its points: never report that as done
  return passStatus;
}

void CurveDrop::setup() {
  tool_ = model_->tool;
  withZ_ = curve_->z != nullptr;
  tol_ = model_->minStep;
  // Sample step cap of fine tolerances (facet engine).
  if (!tri_ && tol_ < kStepCapTolerance) {
    const double s = std::sqrt(kStepCapFactor * tool_->radius);
    if (s < model_->maxStep) model_->maxStep = s < kStepCapMin ? kStepCapMin : s;
  }
  // Angle step of the refinement.
  double deg = kAngleStepDeg;
  if (!tri_) {
    if (tol_ < kFacetAngleTolerance) deg = kAnglePerTolerance * tol_;
    if (deg < kFacetAngleMin) deg = kFacetAngleMin;
    if (ctx_->precisionAngle > kContactPrecisionAngleMin) deg = ctx_->precisionAngle;
  } else {
    if (tol_ < kTriAngleTolerance) deg = kAnglePerTolerance * tol_;
    if (deg < kTriAngleMin) deg = kTriAngleMin;
  }
  ctx_->angleStep = deg * kDropAlongCurvePi / 180.0;
  ctx_->cosTwiceStep = std::cos(2.0 * ctx_->angleStep);
  ctx_->cosStep = std::cos(ctx_->angleStep);

  // The model's selection.
  const int keep = ctx_->keepTouch ? ctx_->keepUntouched : model_->boundaryFlag;
  ctx_->zFloor = model_->floorZ;
  ctx_->zTop = model_->topZ;
  ctx_->candidates = model_->candidates;
  ctx_->maxCorners = model_->maxCorners;
  ctx_->minCorners = model_->minCorners;
  ctx_->keepUntouched = keep;
  if (tri_) {
    ctx_->triangles = model_->triangles;
  } else {
    ctx_->facets = model_->facets;
    ctx_->facetCount = model_->facetCount;
    // Later point entries pick the selection up from the settings.  Inside a
    // parallel region (the parallel driver) the settings are left alone: the
    // driver sets them before its loop, and writes from many threads would
    // make later results depend on timing.
    contactDropSelectFacetModel(model_, ctx_->keepTouch);
  }
  if (ctx_->slopeBoundariesOn && ctx_->slopeBoundaries == nullptr) ctx_->keepUntouched = 0;

  if (!tri_) {
    if (tool_->type == kToolBall) tool_->cornerRadius = tool_->radius;
    if (tool_->type == kToolFlat) tool_->cornerRadius = 0.0;
  }
  if (model_->grid == nullptr) {
    if (!tri_ && ctx_->facets != nullptr) {
      presel_ = contactPreselectFacets(ctx_, curve_, tool_->radius, &preselCount_,
                                       model_->boundaryChain, model_->profileStep);
    } else if (tri_ && model_->triangles != nullptr) {
      presel_ = projPreselectTriangles(ctx_, curve_, tool_->radius, &preselCount_,
                                       model_->boundaryChain, model_->profileStep);
    }
  }
  if (path_ != nullptr) path_->count = 0;
  if (tool_->type == kToolFlat) {
    slopeFactor_ = kSlopeFactorFlat;
  } else if (tri_ && !(tool_->type == kToolTorus && model_->maxStep > tool_->cornerRadius)) {
    slopeFactor_ = kSlopeFactorTriSteep;
  } else {
    slopeFactor_ = kSlopeFactorRound;
  }
  // Inside an active parallel region the passes run on the calling thread;
  // otherwise the team is at most the threads a region may have now.
  team_ = omp_get_active_level() > 0 ? 1 : std::max(1, omp_get_max_threads());
  room_ = tDropRoom != nullptr ? std::move(tDropRoom) : std::make_unique<DropRoom>();
  plines_ = std::exchange(room_->plines, nullptr);
  mergeScratch_ = std::move(room_->merge);
  status_ = std::move(room_->status);
  passWalked_ = std::move(room_->passWalked);
  walkedAt_ = std::move(room_->walkedAt);
  walkedAt_.clear();
  ahead_ = std::move(room_->ahead);
  ahead_.clear();
  if (plines_ == nullptr) plines_ = threadPlinesNew(team_);
  if (plines_ != nullptr && !reserveLists(team_)) {
    threadPlinesFree(plines_);
    plines_ = nullptr;
  }
  status_.assign(static_cast<std::size_t>(team_), 1);
  startWalks_ = tool_->type == kToolBall || tool_->type == kToolTorus;
}

int CurveDrop::serialSample(double t, double xy[2], double startZ, ContactSample* s) {
  contactSampleInit(s, xy, startZ, t, presel_, preselCount_);
  return evalSample(ctx_, s, -1);
}

int CurveDrop::boundarySamples() {
  const BoundaryRec* b = model_->boundaryChain;
  if (b == nullptr || b->intervals == nullptr) return 1;
  for (int k = 0; k < b->intervalCount; ++k) {
    const double a0 = b->intervals[k].first;
    const double a1 = b->intervals[k].second;
    if (a1 - a0 > 2.0 * model_->maxStep) continue;
    const double m = 0.5 * (a0 + a1);
    if (contactFindParamIndex(path_, m, tol_) >= 0) continue;
    double xy[2];
    double startZ;
    if (!curvePoint(m, xy, &startZ)) {
      msgNumbered(kMsgProfilePointMissingLevel, kMsgProfilePointMissing,
                  "* Fehler: Profil Punkt (1) nicht gefunden", nullptr);
      break;
    }
    ContactSample s;
    const int r = serialSample(m, xy, startZ, &s);
    if (r == -2) return -3;
    const int status = pointStatusMake(s.contact, s.status);
    const int at =
        tri_ ? plineInsertBisect(path_, m, &s.toolPosition, status, &s.contactPoint, s.found)
             : InsertPline(path_, m, &s.toolPosition, status, &s.contactPoint, s.found);
    if (at < 0) return -2;
    if (slopeRule(0, r, s)) return 0;
  }
  return 1;
}

int CurveDrop::crossingSamples() {
  if (tri_ || ctx_->contactBoundaries == nullptr) return 1;
  ItemArray* list = bndPairListNew(kCrossingCapacity);
  if (list == nullptr) return 1;
  bndSetCurveCrossings(ctx_->contactBoundaries, curve_, tol_, list);
  const auto* pairs = static_cast<const BndPair*>(list->items);
  for (int k = 0; k < list->count; ++k) {
    const double t = pairs[k].first;
    const double z = pairs[k].second;
    double xy[2];
    double unused;
    if (!curvePoint(t, xy, &unused)) continue;
    ContactSample s;
    if (serialSample(t, xy, z, &s) == -2) {
      itemArrayFree(list);
      return -3;
    }
    if (z + kTol > s.toolPosition.z) s.toolPosition.z = z;
    const int status = pointStatusMake(s.contact, s.status);
    const int i = contactFindParamIndex(path_, t, tol_);
    if (i >= 0) {
      path_->points[i] = s.toolPosition;
      if (path_->axes != nullptr) path_->axes[i] = s.contactPoint;
      if (path_->flags != nullptr) path_->flags[i] = s.found;
      path_->status[i] = static_cast<PointStatus>(status);
      path_->params[i] = t;
    } else {
      InsertPline(path_, t, &s.toolPosition, status, &s.contactPoint, s.found);
    }
  }
  itemArrayFree(list);
  return 1;
}

int CurveDrop::vertexPass() {
  const int first = tri_ ? 0 : 1;
  const int last = tri_ ? curve_->count - 1 : curve_->count - 2;
  std::vector<int> vertices;
  for (int v = first; v <= last; ++v) {
    if (tri_ && (!curveVertexIsCorner(v, curve_) ||
                 contactFindParamIndex(path_, curve_->lengths[v], tol_) >= 0)) {
      continue;
    }
    vertices.push_back(v);
  }
  const int st = runPass(
      static_cast<int>(vertices.size()), [&](ContactContext* c, int i, Pline* out, int* status) {
        const int v = vertices[static_cast<std::size_t>(i)];
        const double xy[2] = {curve_->points[v].x, curve_->points[v].y};
        const double startZ = withZ_ ? curve_->z[v] : model_->floorZ;
        ContactSample s;
        contactSampleInit(&s, xy, startZ, curve_->lengths[v], presel_, preselCount_);
        const int r = evalSample(c, &s, i);
        if (r == -2) *status = std::min(*status, -3);
        if (storeSample(out, s, tri_) < 0) *status = std::min(*status, -2);
        if (slopeRule(2, r, s)) *status = std::min(*status, 0);
      });
  return mergeStatus(st, nullptr, nullptr, nullptr, nullptr);
}

int CurveDrop::refinePasses() {
  // Only segments whose neighbourhood changed in the last round (or whose
  // sample was not taken by the merge) can decide differently: the others are
  // not tested again.  The decision of segment (c - 1, c) reads points c - 2 to
  // c + 1 only.  The tests of a round and the middles they ask for go out as
  // testedRound says (each test writes its own segment's wish and mark).
  std::vector<uint8_t> fresh(static_cast<std::size_t>(path_->count), 1);
  std::vector<uint8_t> marks(static_cast<std::size_t>(path_->count), 0);
  std::vector<int> dirty;
  std::vector<uint8_t> req;
  for (;;) {
    const int n = path_->count;
    dirtySegments(n, fresh, &marks, &dirty);
    req.assign(static_cast<std::size_t>(n), 0);
    const double* p = path_->params;
    const int st = testedRound(
        dirty, true,
        [&](int i) __attribute__((always_inline))->uint8_t {
          const int k = dirty[static_cast<std::size_t>(i)];
          if (p[k] - p[k - 1] < tol_ + kTol) return kNoMiddle;
          if (plineIsBreakBetween(path_, k - 1, k) == 0) {
            int e = contactNeedsRefine(ctx_, path_, tool_, model_->maxStep, k - 1, k, k + 1,
                                       slopeFactor_);
            if (e == 0) {
              e = contactNeedsRefine(ctx_, path_, tool_, model_->maxStep, k, k - 1, k - 2,
                                     slopeFactor_);
            }
            if (e != 1) return kNoMiddle;
          }
          req[static_cast<std::size_t>(k)] = 1;
          return aheadAt(0.5 * (p[k - 1] + p[k])) == nullptr ? kMiddleToMake : kMiddleMadeAhead;
        },
        [&](ContactContext* c, int k, int item, Pline* out, int* status) {
          ContactSample s;
          int r = 0;
          if (!middleSample(c, 0.5 * (p[k - 1] + p[k]), p[k - 1], item, &s, &r, status)) return;
          if (ctx_->contactBoundaries != nullptr && s.status != kSampleGap) {
            contactFlattenDeepDip(path_, k, &s.toolPosition.x, tool_->radius);
          }
          if (storeSample(out, s, tri_) < 0) *status = std::min(*status, -2);
          if (slopeRule(3, r, s)) *status = std::min(*status, 0);
        });
    bool merged = false;
    const int status = mergeStatus(st, &fresh, &marks, &req, &merged);
    if (status != 1) return status;
    if (!merged) return 1;
  }
}

bool CurveDrop::middleSample(ContactContext* c, double m, double from, int item, ContactSample* s,
                             int* r, int* status) {
  if (const AheadSample* made = aheadAt(m)) {
    *s = made->s;
    *r = made->r;
    return true;
  }
  double xy[2];
  double startZ;
  // A sample without its curve point has no place on the path: the pass
  // reports it and stores nothing for it.
  if (!curvePoint(m, xy, &startZ)) {
    *status = std::min(*status, 0);
    return false;
  }
  contactSampleInit(s, xy, startZ, m, presel_, preselCount_);
  startNear(from);
  *r = evalSample(c, s, item);
  if (*r == -2) *status = std::min(*status, -3);
  return true;
}

// A round's segments come in path order, already sorted on an ascending
// path: they join the list in one merge rather than in a sort of the whole
// list every round.
void CurveDrop::keepAccepted() {
  std::vector<std::pair<double, double>>& fresh = acceptedNew_;
  if (!std::is_sorted(fresh.begin(), fresh.end())) std::sort(fresh.begin(), fresh.end());
  mergeIntoSorted(&chordAccepted_, fresh.data(), fresh.size(),
                  std::less<std::pair<double, double>>());
}

int CurveDrop::chordPasses(bool* added) {
  // The straight move between two path points may leave the tool's height
  // between them on either side: below it where the path bends down (a ridge,
  // a facet edge, the rim of a pocket: into the part), above it where the
  // path bends up (a hollow, a concave fillet: material left standing).  The
  // angle test sees the turn split over both ends of a move that straddles
  // the bend, and each half can stay below the angle step.  In the plane of
  // curve parameter and height, the slopes at both ends of a segment bound
  // how far the tool's height can rise above the chord and dip below it
  // (chordRiseBound, and the same of the mirrored profile); a dip is measured
  // across the chord, as the material it leaves stands normal to the
  // surface.
  // The slopes at the ends are those at the contacts where the tool gives
  // them, else those of the neighbouring segments.  Where a contact slope is
  // missing at either end, the bound of the neighbouring segments is also
  // taken against half the target, as it catches a ridge and a hollow inside
  // one segment that a slope borrowed from a neighbour hides; with the
  // contact slopes at both ends that second bound only costs drops (on a
  // smooth surface under a ball it asked for two middle samples in five, and
  // none of them added a point).  The end slopes cannot see two bends between
  // the ends that turn back (a bump on a rough or noisy surface); the middle
  // sample of a segment that a bound asks for can (below).
  // Where a test asks for it, a sample at the middle decides: it becomes a
  // path point when it lies off the chord by more than the target; when both
  // ends bend the same way, when the bound taken again with the middle point
  // still exceeds the target, or when the middle lies on the other side of
  // the chord by more than half the target (the profile is not the single
  // bend the bound assumes: the halves are tested instead, until a bound can
  // tell); when its own slope lies outside the chords to the ends by more
  // than twice the target over the span (a bend the middle shows); else when
  // it lies off by more than half the target (a single crease lies at most
  // twice the middle's distance from the chord).  A move may stand clear of
  // the surface by kChordAirShare of the target only, as the point reduction
  // afterwards may leave out a point in a hollow.  The halves of a new point are tested in the
  // next round; a segment that its middle sample showed within the target is
  // not sampled again.
  const double target = tol_;
  std::vector<uint8_t> fresh(static_cast<std::size_t>(path_->count), 1);
  std::vector<int> dirty;
  // Segments whose middle sample showed the chord within the target, by
  // their two parameters (ascending): they are not sampled again when their
  // neighbours change.
  std::vector<std::pair<double, double>>& accepted = chordAccepted_;
  // The ends of each dirty segment (set where it was tested) and what the
  // round found of it: each test writes its own segment's entry, so that the
  // round's lists are not filled first on this thread.
  DefaultInitVector<ChordEnds> ends;
  *added = false;
  for (;;) {
    const int n = path_->count;
    // The test of segment (c - 1, c) reads points c - 2 to c + 1 only.
    dirtySegments(n, fresh, nullptr, &dirty);
    // The ends' slopes decide which segments ask for a middle sample, at
    // little cost beside a sample; the tests and the middles they ask for go
    // out as testedRound says, each test writing its own segment's ends and
    // wish.
    ends.resize(dirty.size());
    // The dirty segments (by their place in dirty) that ask for a middle.
    const int st = testedRound(
        dirty, false,
        [&](int i) __attribute__((always_inline))->uint8_t {
          const auto at = static_cast<std::size_t>(i);
          const int b = dirty[at];
          const double* p = path_->params;
          ChordEnds& e = ends[at];
          e.into = PlineMoveDeviation{}.into;
          e.air = PlineMoveDeviation{}.air;
          e.accepted = false;
          if (std::binary_search(accepted.begin(), accepted.end(),
                                 std::make_pair(p[b - 1], p[b]))) {
            return kNoMiddle;
          }
          if (!chordEnds(path_, tool_, tol_ + kTol, b, target, &e)) return kNoMiddle;
          if (e.ask) {
            return aheadAt(0.5 * (p[e.a] + p[e.b])) == nullptr ? kMiddleToMake : kMiddleMadeAhead;
          }
          if (figures) {
            // The figures the reduction gets: those of the smooth profile of the
            // ends' slopes, across the chord below it.
            const ChordOffsets o = chordCubicOffsets(e.s1, e.sc, e.s2, e.span);
            e.into = o.above;
            e.air = e.normal * o.below;
          }
          return kNoMiddle;
        },
        [&](ContactContext* c, int at, int item, Pline* out, int* status) {
          const std::size_t i = static_cast<std::size_t>(at);
          ChordEnds& e = ends[i];
          const int a = e.a;
          const int b = e.b;
          const double* p = path_->params;
          const Vec3d* pts = path_->points;
          const double sc = e.sc;
          const double s1 = e.s1;
          const double s2 = e.s2;
          const double span = e.span;
          const double across = e.across;
          const double normal = e.normal;
          const double* dir = e.dir;
          const double m = 0.5 * (p[a] + p[b]);
          ContactSample s;
          int r = 0;
          // The walk starts from the surface of the end whose tangent reaches
          // higher at the middle: the higher its first height, the fewer
          // surfaces the walk has to look at.
          const double fromA = pts[a].z + s1 * (m - p[a]);
          const double fromB = pts[b].z - s2 * (p[b] - m);
          if (!middleSample(c, m, fromA >= fromB ? p[a] : p[b], item, &s, &r, status)) return;
          // A middle sample the slope range or a boundary turns into a gap still
          // has its height: the chord is tested against it all the same, and a
          // middle that must stay is stored as what it is (a gap splits the run
          // there, as a denser sampling would have).
          if (s.found != 1) return;
          const double zm = s.toolPosition.z;
          const double rise = zm - 0.5 * (pts[a].z + pts[b].z);
          const double off = std::max(rise, -across * rise);
          bool needed = off > target;
          const bool down = s1 > sc && sc > s2;
          const bool up = s1 < sc && sc < s2;
          double sm = 0.0;
          const bool atM = contactSlope(tool_, s.toolPosition, &s.contactPoint, 0,
                                        pointStatusMake(s.contact, s.status), dir, &sm);
          const double toM = (zm - pts[a].z) / (m - p[a]);
          const double fromM = (pts[b].z - zm) / (p[b] - m);
          if (!needed && (down || up)) {
            // Mirrored, a dip below the chord is a rise above it.
            const double f = down ? 1.0 : -1.0;
            const ProfileLine chord{p[a], f * pts[a].z, f * sc};
            const ProfileLine before{p[a], f * pts[a].z, f * s1};
            const ProfileLine after{p[b], f * pts[b].z, f * s2};
            const ProfileLine toMiddle{m, f * zm, f * (atM ? sm : toM)};
            const ProfileLine fromMiddle{m, f * zm, f * (atM ? sm : fromM)};
            const double scale = down ? 1.0 : across;
            const double bend =
                scale * std::max(profileGapAbove(before, fromMiddle, chord, p[a], m),
                                 profileGapAbove(toMiddle, after, chord, m, p[b]));
            // A single bend keeps the profile on the chord's side of the
            // tangents at the ends: a middle beyond one of them is a bump (a bend
            // up and down again between the samples) that the bound of one bend
            // underrates, and the halves are tested instead.
            const double beyond = std::max(f * zm - before.at(m), f * zm - after.at(m));
            needed = bend > target || -f * rise * scale > kChordSampleShare * target ||
                     beyond * scale > kChordTangentShare * target;
          } else if (!needed) {
            needed = 2.0 * off > target;
          }
          if (!needed) {
            // The middle's offset and, on each half, the smooth profile of its
            // ends' slopes against the half's chord.
            const double endA = atM ? sm : toM;
            const double startB = atM ? sm : fromM;
            // In a hollow the tool meets two facets at once: its heights form a
            // crease there, not the smooth profile, and a half whose slope turns
            // up at both ends may leave up to a crease's depth standing (twice
            // the smooth profile's).  Beyond what the reduction may still add,
            // the middle stays and its halves are tested on their own.
            const double c1 = creaseBelow(s1, toM, endA, m - p[a]);
            const double c2 = creaseBelow(startB, fromM, s2, p[b] - m);
            const double below = std::max(-rise, 0.0);
            // Without the figures, bounds of the halves' offsets that keep the
            // move within the air decide as the offsets would.
            const bool clear =
                !figures &&
                normal * (below +
                          std::max({chordCubicBelowBound(s1, toM, endA, m - p[a]),
                                    chordCubicBelowBound(startB, fromM, s2, p[b] - m), c1, c2})) <=
                    kChordAirShare * target;
            if (!clear) {
              const ChordOffsets h1 = chordCubicOffsets(s1, toM, endA, m - p[a]);
              const ChordOffsets h2 = chordCubicOffsets(startB, fromM, s2, p[b] - m);
              e.into = std::max(rise, 0.0) + std::max(h1.above, h2.above);
              e.air = normal * (below + std::max({h1.below, h2.below, c1, c2}));
              needed = e.air > kChordAirShare * target;
            }
          }
          if (!needed && atM) {
            needed = chordSlopeOutside(sm, toM, fromM) * span > kChordMiddleSlopeShare * target;
          }
          if (!needed) {
            e.accepted = true;
            return;
          }
          e.into = PlineMoveDeviation{}.into;
          e.air = PlineMoveDeviation{}.air;
          if (storeSample(out, s, tri_) < 0) *status = std::min(*status, -2);
          if (slopeRule(3, r, s)) *status = std::min(*status, 0);
        });
    // The figures' list grows fourfold when full, as the walks' list does.
    if (measured.capacity() < measured.size() + dirty.size()) {
      measured.reserve(4 * (measured.size() + dirty.size()));
    }
    std::vector<std::pair<double, double>>& newlyAccepted = acceptedNew_;
    newlyAccepted.clear();
    for (std::size_t i = 0; i < dirty.size(); ++i) {
      const int b = dirty[i];
      const ChordEnds& e = ends[i];
      if (e.into >= 0.0 || e.air >= 0.0) {
        const double u = path_->params[b - 1];
        const double v = path_->params[b];
        measured.push_back({std::min(u, v), std::max(u, v), PlineMoveDeviation{e.into, e.air}});
      }
      if (!e.accepted) continue;
      newlyAccepted.emplace_back(path_->params[b - 1], path_->params[b]);
    }
    keepAccepted();
    bool merged = false;
    const int status = mergeStatus(st, &fresh, nullptr, nullptr, &merged);
    if (status != 1) return status;
    if (!merged) return 1;
    *added = true;
  }
}

int CurveDrop::run() {
  if (curve_ == nullptr || model_->tool == nullptr || curve_->count < 1) return 0;
  setup();
  if (plines_ == nullptr) return -2;

  // Pass 1: parameter samples.
  ItemArray* params = contactSampleParamsNew(kDropParamCapacity);
  if (params == nullptr) return -2;
  if (contactSampleParamsFill(params, curve_, model_->minStep, model_->maxStep,
                              model_->randomPoints) < 0) {
    itemArrayFree(params);
    return -2;
  }
  const auto* t = static_cast<const double*>(params->items);
  // The path takes room for four times the samples at once (refinement
  // about doubles them): a path that grows copies itself to pages the system
  // must first hand out, on the thread the passes wait for.  Room it never
  // uses costs no pages; without it the merges grow the path as they go.
  if (path_ != nullptr) {
    plineReserve(path_, static_cast<int>(std::min<long long>(4LL * params->count, INT_MAX)));
  }
  // While the team is awake for this pass, it also works out the middle of
  // every segment the pass makes: the first rounds of the tests ask for most
  // of them.  On one thread nothing is made ahead, as a middle that no test
  // asks for would cost a drop for nothing.
  const int count = params->count;
  const bool ahead = path_ != nullptr && count > 1 && passInParallel(count);
  // The middles are written by the pass's tasks, not by this thread first.
  ahead_.clear();
  if (ahead) ahead_.resize(static_cast<std::size_t>(count - 1));
  const int items = ahead ? 2 * count - 1 : count;
  int st = runPass(items, [&](ContactContext* c, int item, Pline* out, int* status) {
    const int i = ahead ? item / 2 : item;
    if (ahead && item % 2 != 0) {
      AheadSample& a = ahead_[static_cast<std::size_t>(i)];
      a.t = 0.5 * (t[i] + t[i + 1]);
      a.r = kAheadNotMade;
      makeAhead(c, t[i], t[i + 1], item, &a);
      return;
    }
    double xy[2];
    double startZ;
    if (!curvePoint(t[i], xy, &startZ)) {
      *status = std::min(*status, 0);
      return;
    }
    ContactSample s;
    contactSampleInit(&s, xy, startZ, t[i], presel_, preselCount_);
    const int r = evalSample(c, &s, item);
    if (r == -2) *status = std::min(*status, -3);
    if (path_ == nullptr) {
      if (withZ_ && r != 0 && model_->floorZ - kTol < s.toolPosition.z) {
        *status = std::min(*status, 0);
      }
    } else if (storeSample(out, s, false) < 0) {
      *status = std::min(*status, -2);
    }
    if (slopeRule(1, r, s)) *status = std::min(*status, 0);
  });
  itemArrayFree(params);
  st = mergeStatus(st, nullptr, nullptr, nullptr, nullptr);
  if (st != 1) return st;
  if (path_ == nullptr) return 1;

  if ((st = boundarySamples()) != 1) return st;
  if ((st = crossingSamples()) != 1) return st;
  if (ctx_->vertexSamples && (st = vertexPass()) != 1) return st;
  if ((st = refinePasses()) != 1) return st;
  // The points of the chord test give the angle test new segments, and the
  // other way round: both run until neither adds a point.
  for (;;) {
    bool added = false;
    if ((st = chordPasses(&added)) != 1) return st;
    if (!added) break;
    const int before = path_->count;
    if ((st = refinePasses()) != 1) return st;
    if (path_->count == before) break;
  }

  if (ctx_->contactBoundaries != nullptr) {
    contactGapSteepDrops(ctx_, path_, (tri_ ? 1.0 : 0.5) * tool_->radius);
  }
  if (model_->slopeMode != 0) model_->slopeLimit = kSlopeLimitShare * minCross_;
  return 1;
}

}  // namespace

// ---- Drops -------------------------------------------------------------------------

int contactDropAlongCurveParallel(ContactContext* ctx, ModelRec* model, Pline* path) {
  CurveDrop drop(ctx, model, path, false);
  return drop.run();
}

int contactDropAlongCurveMeasured(ContactContext* ctx, ModelRec* model, Pline* path,
                                  std::vector<DropMoveDeviation>* measured) {
  CurveDrop drop(ctx, model, path, false);
  drop.figures = measured != nullptr;
  const int r = drop.run();
  if (measured != nullptr) *measured = std::move(drop.measured);
  return r;
}

int projDropAlongCurveParallel(ContactContext* ctx, ModelRec* model, Pline* path) {
  CurveDrop drop(ctx, model, path, true);
  return drop.run();
}

void contactDropSelectFacetModel(const ModelRec* model, int keepTouch) {
  if (!parallelMayWriteShared()) return;
  ContactContext current;
  contactContextLoad(&current);
  contactSetFacetModel(model->facets, model->facetCount, model->minCorners, model->maxCorners,
                       model->candidates, model->floorZ, model->topZ,
                       keepTouch ? current.keepUntouched : model->boundaryFlag);
}

int contactDropAlongCurve(ModelRec* model, Pline* path) {
  ContactContext ctx;
  contactContextLoad(&ctx);
  return contactDropAlongCurveParallel(&ctx, model, path);
}

int projDropAlongCurve(ModelRec* model, Pline* path) {
  ContactContext ctx;
  contactContextLoad(&ctx);
  return projDropAlongCurveParallel(&ctx, model, path);
}
