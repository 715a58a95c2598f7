#include "cycles/profile/infeeds/previous_path.h"

#include <omp.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <exception>
#include <memory>
#include <numbers>
#include <vector>

#include "base/messages/messages.h"
#include "base/parallel_team.h"
#include "base/tolerances.h"
#include "cycles/profile/infeeds/path_segment_index.h"
#include "cycles/profile/infeeds/stepover_place.h"
#include "geometry/pline/filters/pline_reduce.h"
#include "geometry/pline/pline_copies.h"
#include "geometry/primitives/nearest3d.h"
#include "model/contact/contact_settings.h"
#include "model/drop/curve/drop_along_curve.h"
#include "model/drop/curve/team/thread_plines.h"

namespace {

bool isGap(const Pline* path, int i) { return pointStatusCode(path->status[i]) == kPointGap; }

// The drops of the blend read the contact settings: they get the model's
// surfaces with its floor and top.  Inside a parallel region the settings
// are left alone (their caller set them before its loop).
void selectModelSurfaces(const ModelRec* model) {
  if (!parallelMayWriteShared()) return;
  ContactContext current;
  contactContextLoad(&current);
  if (model->kind == kModelKindTriangles) {
    contactSetTriangleModel(model->triangles, model->minCorners, model->maxCorners,
                            model->candidates, model->floorZ, model->topZ, current.keepUntouched);
  } else {
    contactSetFacetModel(model->facets, model->facetCount, model->minCorners, model->maxCorners,
                         model->candidates, model->floorZ, model->topZ, current.keepUntouched);
  }
}

// Moves p to the distance d from prev and returns its partner: the nearest
// point in space when it agrees with the nearest in the plane (unless
// planeOnly), else the nearest in the plane, reached by the in-plane
// placement with the height corrected where that falls short.  index holds
// prev's segments.
Vec3d placeAtStepover(const ModelRec* model, const Pline* prev, const PathSegmentIndex& index,
                      double d, bool planeOnly, Vec3d* p) {
  Vec3d planeNearest = prev->points[0];
  int at = 0;
  index.nearest(*p, true, &planeNearest, &at);
  if (!planeOnly) {
    Vec3d nearest = prev->points[0];
    index.nearest(*p, false, &nearest, &at);
    if (vec3Distance(nearest, planeNearest) < kBlendSamePartner) {
      stepoverPlaceToward(model, d, p, nearest);
      return nearest;
    }
  }
  int first = 0;
  int last = 0;
  index.nearRange(*p, planeNearest, d, &first, &last);
  const Vec3d* near = prev->points + first;
  const int count = last - first + 1;
  double rise = 0.0;
  const PathSegmentStretch stretch{&index, first, last};
  const int r = stepoverPlaceXY(model, d, near, count, planeNearest, p, &rise,
                                pathSegmentStretchDistance, &stretch);
  if (r != kStepoverPlaced) stepoverLift(model, d, near, count, r, rise, p);
  return planeNearest;
}

// Inside a task team, the tasks a pass of n items (points to place, gaps to
// refine) is split into: ranges of at least perTask items, at most
// kBlendTasksPerThread per thread of the team; 1 outside a task team.  An
// item's cost varies several times over along a path (a point on a steep
// flank takes many more drops to place than one on the flat), and dear
// items lie together: in the team's usual few ranges per thread a pass
// waits for its dearest range, while short ranges let the threads that are
// done take the rest.
constexpr int kBlendTasksPerThread = 16;
int blendTaskCount(int n, int perTask) {
  if (parallelTaskCount(n, perTask) <= 1) return 1;
  return std::max(1, std::min(n / perTask, kBlendTasksPerThread * omp_get_num_threads()));
}
// Passes of a loop inside a task team, in one round of the team: each of
// its threads takes the ranges of the current pass one at a time, and the
// one that ends a pass's last range runs endPass(), which readies the next
// pass and returns its ranges (0 ends the round), while the others wait for
// it, spinning a moment before they sleep.  A pass of a few dozen items
// is less work than waking the team's sleeping threads for it costs.
// ranges is the first pass's count (at least 1, at most 0xffff, as
// endPass's); range(k, ranges) runs range k of the current pass.  Ranges of
// one pass must be safe to run at once.  An exception of either ends the
// round and is thrown again.  Task team's loop thread.
constexpr int kPassRoundMaxRanges = 0xffff;
template <class Range, class EndPass>
void passesInOneRound(int ranges, Range&& range, EndPass&& endPass) {
  // The claim word: the pass's number (from 1), its ranges and the next
  // range to take, 16 bits each.  A thread checks it this many times with
  // a spin pause before it sleeps until it changes while it waits.
  constexpr int kSpinsBeforeSleep = 4000;
  auto word = [](uint64_t pass, int count, int next) {
    return (pass << 32) | (static_cast<uint64_t>(count) << 16) | static_cast<uint64_t>(next);
  };
  std::atomic<uint64_t> claim{word(1, ranges, 0)};
  std::atomic<int> done{0};
  // An exception of a range or of endPass ends the round and is thrown
  // again on the loop's thread (the first one).
  std::atomic<bool> thrown{false};
  std::exception_ptr failure;
  auto keep = [&]() {
    if (!thrown.exchange(true, std::memory_order_acq_rel)) failure = std::current_exception();
  };
  auto take = [&]() {
    // A thread waits for the others inside the round: what it runs makes no
    // tasks, which a waiting thread could take.
    const ParallelTaskAlone alone;
    int idle = 0;
    for (;;) {
      uint64_t w = claim.load(std::memory_order_acquire);
      const int count = static_cast<int>((w >> 16) & 0xffff);
      if (count == 0) return;
      const int k = static_cast<int>(w & 0xffff);
      if (k >= count) {
        // The pass's last ranges run elsewhere: wait for the next pass,
        // spinning first, then asleep (a long wait is a busy machine's).
        if (++idle < kSpinsBeforeSleep) {
#if defined(__x86_64__) || defined(__i386__)
          __builtin_ia32_pause();
#endif
        } else {
          claim.wait(w, std::memory_order_acquire);
        }
        continue;
      }
      if (!claim.compare_exchange_weak(w, w + 1, std::memory_order_acq_rel)) continue;
      idle = 0;
      try {
        range(k, count);
      } catch (...) {
        keep();
      }
      if (done.fetch_add(1, std::memory_order_acq_rel) + 1 < count) continue;
      // The pass is over: no range of it runs, and none of the next is
      // taken before the claim word names it.
      done.store(0, std::memory_order_relaxed);
      int next = 0;
      if (!thrown.load(std::memory_order_acquire)) {
        try {
          next = endPass();
        } catch (...) {
          keep();
        }
      }
      claim.store(word((w >> 32) + 1, next, 0), std::memory_order_release);
      claim.notify_all();
    }
  };
  const int team = omp_get_num_threads();
  parallelTaskLoop(team, team, [&](int) { take(); });
  if (failure) std::rethrow_exception(failure);
}
// Where range k of count contiguous ranges over [0, n) begins (k = count:
// n).
int rangeBegin(int n, int k, int count) {
  return static_cast<int>(static_cast<long long>(n) * k / count);
}
// Points (or moves) a task of a pass that places or drops them gets at the
// least.
constexpr int kBlendPointsPerTask = 2;

// Runs f(i) for every i in [0, n) of a pass over points or moves as
// parallelFor with kBlendPointsPerThread does, but where that goes out as
// tasks, as blendTaskCount tasks.  f must be safe to run for different i at
// once.
template <class F>
void blendPointsFor(int n, F&& f) {
  if (parallelTaskCount(n, kBlendPointsPerThread) > 1) {
    parallelTaskLoop(n, blendTaskCount(n, kBlendPointsPerTask), f);
  } else {
    parallelFor(n, kBlendPointsPerThread, f);
  }
}

// Contiguous ranges that cover [0, n) once, for a pass over points that
// places or drops them and then works on what lies wholly inside its range:
// blendTaskCount tasks of at least perTask points inside a task team, else
// one range a thread of the team parallelFor with kBlendPointsPerThread would
// open (one range on the calling thread when that is 1).  Unless there is
// only one, every range holds at least perTask points (which must not exceed
// kBlendPointsPerThread, what a range of a team holds at least).
class BlendRanges {
 public:
  BlendRanges(int n, int perTask)
      : n_(n),
        tasks_(parallelTaskCount(n, kBlendPointsPerThread) > 1),
        count_(tasks_ ? blendTaskCount(n, perTask) : parallelTeam(n, kBlendPointsPerThread)) {}

  int count() const { return count_; }
  // Where range k begins (k = count(): n).
  int bound(int k) const { return rangeBegin(n_, k, count_); }

  // Runs f(k, begin, end) for every range k.  f must be safe to run for
  // different ranges at once.
  template <class F>
  void run(F&& f) const {
    auto range = [&](int k) { f(k, bound(k), bound(k + 1)); };
    if (tasks_) {
      parallelTaskLoop(count_, count_, range);
    } else if (count_ > 1) {
#pragma omp parallel for schedule(static, 1) num_threads(count_)
      for (int k = 0; k < count_; ++k) range(k);
    } else {
      f(0, 0, n_);
    }
  }

 private:
  int n_;
  bool tasks_;
  int count_;
};

// First room of a task's list of inserted points.  A task inserts one point
// per gap of its range, and a pass of a team goes out in up to
// kBlendTasksPerThread ranges per thread: with a drop's room each, the lists
// of eight threads came to two megabytes, whose first touch (a page fault
// per page, zeroed) the loop's thread paid for while the team waited on it.
// A list that gets more points grows.
constexpr int kBlendListRoom = 16;

// Points a range of the partner pass holds at least: a gap's refinement
// test reads two points before its end and one after it
// (blendGapsToRetest), so a gap between two such ranges reads none beyond
// them.
constexpr int kBlendFirstPassRange = 3;

enum class GapWork : uint8_t { kNone, kRefine, kJump };
// Gaps a thread should get before the tests of a pass are shared: a test
// reads a few points and no model.
constexpr int kBlendClassifyPerThread = 512;
struct GapItem {
  int gap;  // between points gap - 1 and gap
  GapWork kind;
};

// The refinement rounds of one blend.
class BlendRefiner {
 public:
  BlendRefiner(const ModelRec* model, const ModelRec* thin, Pline* path, const Pline* prev,
               const PathSegmentIndex& index, double d, BlendTimes* times, ThreadPlines** lists)
      : model_(model),
        thin_(thin),
        path_(path),
        prev_(prev),
        index_(index),
        d_(d),
        tol_(model->minStep),
        times_(times),
        lists_(lists != nullptr ? lists : &ownLists_) {
    contactContextLoad(&ctx_);
    const double angle = blendAngleStep(model->tool, model->maxStep) * std::numbers::pi / 180.0;
    ctx_.cosStep = std::cos(angle);
    ctx_.cosTwiceStep = std::cos(2.0 * angle);
  }

  ~BlendRefiner() { threadPlinesFree(ownLists_); }
  BlendRefiner(const BlendRefiner&) = delete;
  BlendRefiner& operator=(const BlendRefiner&) = delete;

  // The partner pass with the first refinement pass in its ranges:
  // place(i) places point i.  A range tests and refines the gaps whose test
  // reads only its own points (each range holds at least
  // kBlendFirstPassRange points).  The gaps between two ranges read points
  // of both: the one of the two that gets there second does them, the range
  // after them before its own gaps, the range before them after its own, so
  // that every range's list holds its points in the path's order, as the
  // lists of a later pass do.  1 when the pass is done (changed() says
  // whether another one follows), -1 when it failed.
  template <class Place>
  int firstPass(const BlendRanges& ranges, Place&& place) {
    const int count = path_->count;
    kinds_.assign(static_cast<std::size_t>(count), GapWork::kNone);
    ThreadPlines* plines = threadLists(ranges.count());
    if (plines == nullptr) return -1;
    std::vector<int> status(static_cast<std::size_t>(ranges.count()), 1);
    // For every range but the first, how many of it and the range before it
    // have placed their points.
    const std::unique_ptr<std::atomic<int>[]> placed(new std::atomic<int>[ranges.count()]);
    for (int k = 0; k < ranges.count(); ++k) placed[k].store(0, std::memory_order_relaxed);
    ranges.run([&](int k, int first, int end) {
      for (int i = first; i < end; ++i) place(i);
      Pline* out = plines->plines[k];
      int st = 1;
      auto gaps = [&](int lo, int hi) {
        for (int i = std::max(1, lo); i <= std::min(count - 1, hi); ++i) {
          const GapWork kind = classify(i);
          kinds_[static_cast<std::size_t>(i)] = kind;
          if (kind != GapWork::kNone) refineGap({i, kind}, out, &st);
        }
      };
      if (k > 0 && placed[k].fetch_add(1, std::memory_order_acq_rel) == 1) {
        gaps(first - 1, first + 1);
      }
      gaps(first == 0 ? 1 : first + 2, end == count ? count - 1 : end - 2);
      if (k + 1 < ranges.count() && placed[k + 1].fetch_add(1, std::memory_order_acq_rel) == 1) {
        gaps(end - 1, end + 1);
      }
      status[static_cast<std::size_t>(k)] = st;
    });
    listWork();
    if (work_.empty()) return 1;
    countPass(ranges.count());
    return merge(plines, status);
  }

  // Whether the last pass inserted a point that asks for another pass.
  bool changed() const { return changed_.load(std::memory_order_relaxed) != 0; }

  // Passes until one changes nothing: 1, -2 cancelled, -1 failed.
  int run() {
    const bool round =
        parallelInTaskTeam() && kBlendTasksPerThread * omp_get_num_threads() <= kPassRoundMaxRanges;
    for (;;) {
      if (cycCheckBreak() != 0) return -2;
      changed_.store(0, std::memory_order_relaxed);
      // Inside a task team, from the first pass that goes out as tasks on,
      // the passes go out in one round.
      if (round && listPass() > 1) return runInOneRound();
      const int status = pass();
      if (status != 1) return status;
      if (changed_.load(std::memory_order_relaxed) == 0) return 1;
    }
  }

 private:
  int pass() {
    // Which gaps get a point is decided from the path alone, before any
    // drop: only those are worth a team, and most passes after the first
    // have few of them.  The first pass tests every gap; a later one only
    // those whose test reads a point the pass before inserted (carryClasses).
    // The tests read the path only: they are shared out, and the gaps are
    // collected in order afterwards.
    const int n = listPass();
    if (n == 0) return 1;
    // The per-thread state is made for the team that runs the pass, or for
    // the tasks of contiguous gaps inside a task team (the sequential
    // driver), each with its own list as a thread of a team would have.
    // A gap scans the previous path for its partner: a task of one gap pays.
    const int tasks = blendTaskCount(n, 1);
    const int team = tasks > 1 ? tasks : parallelTeam(n, kBlendPointsPerThread);
    countPass(team);
    ThreadPlines* plines = threadLists(team);
    if (plines == nullptr) return -1;
    // Every gap is listed once in a pass: each is refined by one task or
    // thread, with no claim to settle between them.
    std::vector<int> status(static_cast<std::size_t>(team), 1);
    if (tasks > 1) {
      auto range = [&](int k) {
        const int begin = static_cast<int>(static_cast<long long>(n) * k / tasks);
        const int end = static_cast<int>(static_cast<long long>(n) * (k + 1) / tasks);
        int st = 1;
        for (int g = begin; g < end; ++g)
          refineGap(work_[static_cast<std::size_t>(g)], plines->plines[k], &st);
        status[static_cast<std::size_t>(k)] = st;
      };
      parallelTaskLoop(tasks, tasks, range);
    } else if (team > 1) {
#pragma omp parallel num_threads(team)
      {
        const int t = omp_get_thread_num();
        int st = 1;
#pragma omp for schedule(static)
        for (int k = 0; k < n; ++k)
          refineGap(work_[static_cast<std::size_t>(k)], plines->plines[t], &st);
        status[static_cast<std::size_t>(t)] = st;
      }
    } else {
      for (int k = 0; k < n; ++k)
        refineGap(work_[static_cast<std::size_t>(k)], plines->plines[0], &status[0]);
    }
    return merge(plines, status);
  }

  // The listed pass and the passes after it in one round of the task team
  // (passesInOneRound), with the ranges and lists pass() makes, so the path
  // is the same.  The stop is polled before it (the hook is the cycle
  // thread's).
  int runInOneRound() {
    team_ = omp_get_num_threads();
    if (threadLists(kBlendTasksPerThread * team_) == nullptr) return -1;
    result_ = 1;
    passesInOneRound(
        readyPass(),
        [&](int k, int ranges) {
          const int n = static_cast<int>(work_.size());
          int st = 1;
          for (int g = rangeBegin(n, k, ranges); g < rangeBegin(n, k + 1, ranges); ++g)
            refineGap(work_[static_cast<std::size_t>(g)], (*lists_)->plines[k], &st);
          status_[static_cast<std::size_t>(k)] = st;
        },
        [&]() {
          result_ = merge(*lists_, status_);
          if (result_ != 1 || changed_.load(std::memory_order_relaxed) == 0) return 0;
          changed_.store(0, std::memory_order_relaxed);
          return listPass() > 0 ? readyPass() : 0;
        });
    return result_;
  }

  // Lists the gaps of the next pass and returns their count.
  int listPass() {
    if (!classified_) classifyAll();
    listWork();
    return static_cast<int>(work_.size());
  }

  // Readies the lists of the listed pass (at least one gap) in a round and
  // returns its ranges.
  int readyPass() {
    const int ranges = std::min(static_cast<int>(work_.size()), kBlendTasksPerThread * team_);
    countPass(ranges);
    threadPlinesClear(*lists_);
    status_.assign(static_cast<std::size_t>(ranges), 1);
    return ranges;
  }

  // The classes of every gap.
  void classifyAll() {
    kinds_.assign(static_cast<std::size_t>(path_->count), GapWork::kNone);
    parallelFor(path_->count - 1, kBlendClassifyPerThread,
                [&](int k) { kinds_[static_cast<std::size_t>(k) + 1] = classify(k + 1); });
    classified_ = true;
  }

  // The gaps the classes ask for, in order.
  void listWork() {
    work_.clear();
    for (int i = 1; i < path_->count; ++i) {
      const GapWork kind = kinds_[static_cast<std::size_t>(i)];
      if (kind != GapWork::kNone) work_.push_back({i, kind});
    }
  }

  void countPass(int team) {
    if (times_ == nullptr) return;
    ++times_->passes;
    times_->gaps += static_cast<long long>(work_.size());
    if (team > 1) ++times_->teamPasses;
  }

  // The per-thread polylines are kept from pass to pass, and from blend to
  // blend when the caller keeps them (a pass often inserts a handful of
  // points, where making them costs the cycle thread a thousand zeroed
  // points each); lists beyond the team stay empty and add nothing to the
  // merge.  They are made once for the most tasks a pass of this team can
  // have, each with the room of kBlendListRoom points.  Null when they
  // cannot be made.
  ThreadPlines* threadLists(int team) {
    ThreadPlines*& plines = *lists_;
    if (plines == nullptr || plines->count < team) {
      threadPlinesFree(plines);
      plines = threadPlinesNew(std::max(team, kBlendTasksPerThread * omp_get_max_threads()),
                               kBlendListRoom);
    } else {
      threadPlinesClear(plines);
    }
    return plines;
  }

  // Merges the points of a pass's lists (status: each list's) into the path
  // and classifies the gaps of the next pass.  1, or -1 when the pass or the
  // merge failed.
  int merge(ThreadPlines* plines, const std::vector<int>& status) {
    // A merge of any new point rewrites every status word as it stores
    // them: the path's own points keep theirs only when they were stored so
    // already, as they are after the first such merge.
    const int before = path_->count;
    if (!statusStored_) {
      statusStored_ = std::all_of(path_->status, path_->status + before,
                                  [](PointStatus word) { return word == plineStoredStatus(word); });
    }
    const bool statusKept = statusStored_;
    int pending = 0;
    for (int l = 0; l < plines->count; ++l) pending += plines->plines[l]->count;
    if (threadPlinesMergeMarked(plines, path_, nullptr, nullptr, nullptr, &merge_) < 0) return -1;
    if (pending > 0) statusStored_ = true;
    const int result = *std::min_element(status.begin(), status.end());
    if (result == 1) carryClasses(before, plines->count, statusKept);
    return result;
  }

  // The classes of the merged path's gaps.  Every listed gap got one point,
  // which the merge put between its ends: the path's point that was i before
  // it now stands at i plus the gaps listed up to i.  Where the merge kept
  // every point of the path (unchanged: it moves them as they are, and their
  // status words were already as it stores them) and put exactly that many
  // new points before each, a gap whose test reads only points that were
  // there before (blendGapsToRetest) lies between two points that were
  // neighbours, so it was a gap that needed nothing and still needs nothing;
  // the others are tested again.  A merge that placed or kept the points
  // otherwise leaves every gap to be tested in the next pass.  The merge's
  // runs (list of the thread or path, first index, length) tell where every
  // point went; lists is the number of thread lists (the path's list).
  void carryClasses(int before, int lists, bool statusKept) {
    classified_ = false;
    if (!statusKept) return;
    const int n = static_cast<int>(work_.size());
    inserted_.clear();
    int own = 0;    // the path's next point before the merge
    int fresh = 0;  // new points merged so far
    int at = 0;     // index in the merged path
    std::size_t g = 0;
    for (const MergeRun& run : merge_.order) {
      if (run.list != lists) {
        for (int k = 0; k < run.count; ++k) inserted_.push_back(at + k);
        fresh += run.count;
        at += run.count;
        continue;
      }
      // The run's points own ... last need exactly the listed gaps up to own
      // before them, and no listed gap ends inside the run.
      const int last = own + run.count - 1;
      if (run.first != own) return;
      while (g < work_.size() && work_[g].gap <= own) ++g;
      if (static_cast<int>(g) != fresh) return;
      if (g < work_.size() && work_[g].gap <= last) return;
      own += run.count;
      at += run.count;
    }
    if (own != before || fresh != n) return;
    kinds_.assign(static_cast<std::size_t>(path_->count), GapWork::kNone);
    blendGapsToRetest(path_->count, inserted_, &retest_);
    parallelFor(static_cast<int>(retest_.size()), kBlendClassifyPerThread, [&](int k) {
      const int j = retest_[static_cast<std::size_t>(k)];
      kinds_[static_cast<std::size_t>(j)] = classify(j);
    });
    classified_ = true;
  }

  bool needsRefine(int i) const {
    if (contactIsStatusBreakAt(path_, i) != 0) return true;
    const ToolShape* tool = model_->tool;
    const double step = model_->maxStep;
    return contactNeedsRefine(&ctx_, path_, tool, step, i - 1, i, i + 1, kBlendSlopeFactor) == 1 ||
           contactNeedsRefine(&ctx_, path_, tool, step, i, i - 1, i - 2, kBlendSlopeFactor) == 1;
  }

  // What the gap between points i - 1 and i needs: nothing when either end
  // is a gap or the ends lie within the tolerance in the plane; the middle
  // of a jump (the ends share a guide parameter); a refined point where the
  // status changes or the path turns.
  GapWork classify(int i) const {
    const Vec3d& a = path_->points[i - 1];
    const Vec3d& b = path_->points[i];
    if (isGap(path_, i - 1) || isGap(path_, i)) return GapWork::kNone;
    if (std::hypot(b.x - a.x, b.y - a.y) < tol_ + kGeoEqualTol) return GapWork::kNone;
    if (std::fabs(path_->params[i] - path_->params[i - 1]) < tol_ + kGeoEqualTol) {
      return GapWork::kJump;
    }
    return needsRefine(i) ? GapWork::kRefine : GapWork::kNone;
  }

  // The gap of item, its point into out (the list of the task or thread).
  void refineGap(const GapItem& item, Pline* out, int* st) {
    const int i = item.gap;
    const Vec3d& a = path_->points[i - 1];
    const Vec3d& b = path_->points[i];
    const double mid = 0.5 * (path_->params[i - 1] + path_->params[i]);
    if (item.kind == GapWork::kRefine) {
      Vec2d g{0.0, 0.0};
      if (curveEvalAt(model_->guideCurve, mid, &g, nullptr) < 0) {
        *st = -1;
        return;
      }
      Vec3d q{g.x, g.y, 0.0};
      const int hit = dropToolAtPoint(model_, &q);
      const Vec3d partner = placeAtStepover(model_, prev_, index_, d_, true, &q);
      if (InsertPline(out, mid, &q, pointStatusMake(kPointKindContact, kPointCut), &partner, hit) <
          0) {
        *st = -1;
        return;
      }
      changed_.store(1, std::memory_order_relaxed);
      return;
    }
    // Two neighbours that the placement moved apart on one guide parameter:
    // the tool between them, a little thinner so that it does not catch on
    // the surfaces both rest on, closes the move.
    Vec3d m{0.5 * (a.x + b.x), 0.5 * (a.y + b.y), 0.5 * (a.z + b.z)};
    Vec3d q = m;
    const int hit = dropToolAtPoint(thin_, &q);
    m.z = std::max(m.z, q.z);
    Vec3d partner = m;
    if (path_->axes != nullptr) {
      const Vec3d& pa = path_->axes[i - 1];
      const Vec3d& pb = path_->axes[i];
      partner = {0.5 * (pa.x + pb.x), 0.5 * (pa.y + pb.y), 0.5 * (pa.z + pb.z)};
    }
    const int status = hit != 0 ? pointStatusMake(kPointKindContact, kPointCut)
                                : pointStatusMake(kPointKindNoContact, kPointGap);
    if (InsertPline(out, mid, &m, status, &partner, hit) < 0) *st = -1;
  }

  const ModelRec* model_;
  const ModelRec* thin_;
  Pline* path_;
  const Pline* prev_;
  const PathSegmentIndex& index_;
  double d_;
  double tol_;
  BlendTimes* times_;
  ContactContext ctx_{};
  ThreadPlines* ownLists_ = nullptr;
  ThreadPlines** lists_;
  std::vector<GapItem> work_;
  // The class of every gap of the path (gap i ends at point i), valid while
  // classified_.
  std::vector<GapWork> kinds_;
  bool classified_ = false;
  // The runs of the last merge.
  MergeScratch merge_;
  // Whether every status word of the path is as a merge stores it.
  bool statusStored_ = false;
  std::vector<int> inserted_;
  std::vector<int> retest_;
  std::atomic<int> changed_{0};
  // runInOneRound's state: the team, the statuses of the current pass's
  // ranges and the result.
  int team_ = 1;
  std::vector<int> status_;
  int result_ = 1;
};

// Stretches the path's parameters and the guide curve's lengths and range.
void blendScaleParams(Pline* path, CurveRec* curve) {
  for (int i = 0; i < path->count; ++i) path->params[i] *= kBlendParamScale;
  for (int i = 0; i < curve->count; ++i) curve->lengths[i] *= kBlendParamScale;
  curve->t0 *= kBlendParamScale;
  curve->t1 *= kBlendParamScale;
}

double polylineLength(const Pline* pl) {
  double length = 0.0;
  for (int i = 1; i < pl->count; ++i) length += vec3Distance(pl->points[i - 1], pl->points[i]);
  return length;
}

// The point of pl at param, with param held inside pl's parameter range.
Vec3d pointAtParamClamped(const Pline* pl, double param) {
  const double lo = pl->params[0];
  const double hi = pl->params[pl->count - 1];
  Vec3d out = pl->points[0];
  plinePointAtParamFwd(pl, std::clamp(param, std::min(lo, hi), std::max(lo, hi)), &out);
  return out;
}

}  // namespace

void blendGapsToRetest(int count, const std::vector<int>& inserted, std::vector<int>* gaps) {
  gaps->clear();
  for (const int p : inserted) {
    // The gaps from p - 1 to p + 2 read point p; the list is kept ascending
    // without repeats (inserted is ascending).
    const int first = std::max({1, p - 1, gaps->empty() ? 1 : gaps->back() + 1});
    const int last = std::min(count - 1, p + 2);
    for (int j = first; j <= last; ++j) gaps->push_back(j);
  }
}

int blendToPreviousPath(ModelRec* model, Pline* path, const Pline* prev, double d,
                        BlendTimes* times, ThreadPlines** lists) {
  if (model == nullptr || model->tool == nullptr || model->guideCurve == nullptr ||
      path == nullptr || path->axes == nullptr || prev == nullptr || prev->count < 1) {
    return -1;
  }
  std::unique_ptr<ModelRec, ModelCopyFree> thin(modelCopy(model));
  if (thin == nullptr) return -1;
  modelGrowTool(thin.get(), -model->minStep);
  const bool closed =
      vec3Distance(prev->points[0], prev->points[prev->count - 1]) <= kBlendClosedGap;
  selectModelSurfaces(model);

  using Clock = std::chrono::steady_clock;
  const auto seconds = [](Clock::time_point since) {
    return std::chrono::duration<double>(Clock::now() - since).count();
  };
  const PathSegmentIndex index(prev->points, prev->count);
  // The placement reads neither the parameters nor the guide curve.
  blendScaleParams(path, model->guideCurve);
  BlendRefiner refiner(model, thin.get(), path, prev, index, d, times, lists);
  if (cycCheckBreak() != 0) return -2;
  // Partner pass: every point to the stepover, its partner as its axis,
  // with the first refinement pass in its ranges.
  const Clock::time_point partnersStart = Clock::now();
  int result = refiner.firstPass(BlendRanges(path->count, kBlendFirstPassRange), [&](int i) {
    const int code = pointStatusCode(path->status[i]);
    if (code == kPointGap || code == kPointDropped) {
      path->status[i] = pointStatusWithCode(path->status[i], kPointCut);
    }
    Vec3d p = path->points[i];
    path->axes[i] = placeAtStepover(model, prev, index, d, false, &p);
    path->points[i] = p;
  });
  if (times != nullptr) times->partners += seconds(partnersStart);
  const Clock::time_point refineStart = Clock::now();
  if (result == 1 && refiner.changed()) result = refiner.run();
  if (times != nullptr) times->refinement += seconds(refineStart);
  if (result != 1) return result;
  plineRemoveSpikes(path);
  if (closed) blendCloseAtTop(path, d, prev);
  return 1;
}

void blendCloseAtTop(Pline* path, double d, const Pline* prev) {
  if (path == nullptr || path->count < 2 || prev == nullptr || prev->count < 1) return;
  if (vec3Distance(path->points[0], prev->points[prev->count - 1]) <= kBlendRestartStepovers * d) {
    return;
  }
  int top = 0;
  for (int i = 1; i < path->count; ++i) {
    if (path->points[i].z > path->points[top].z) top = i;
  }
  const int last = path->count - 1;
  const Vec3d& f = path->points[0];
  const Vec3d& l = path->points[last];
  if (std::fabs(f.x - l.x) >= kGeoEqualTol || std::fabs(f.y - l.y) >= kGeoEqualTol ||
      std::fabs(f.z - l.z) >= kGeoEqualTol) {
    path->points[last] = path->points[0];
    path->status[last] = path->status[0];
    if (path->axes != nullptr) path->axes[last] = path->axes[0];
    if (path->flags != nullptr) path->flags[last] = path->flags[0];
  }
  plineShiftStart(path, top);
}

int blendStartRamp(ModelRec* model, Pline* path, Pline* prev, double a, double b, Pline* out) {
  if (std::fabs(b) < kGeoEqualTol || prev == nullptr || prev->count < 2 || path == nullptr ||
      path->count < 1 || out == nullptr) {
    return 0;
  }
  if (vec3Distance(path->points[0], prev->points[0]) > kBlendRampReach * a) return 0;
  const double ramp = std::min({b, 0.5 * polylineLength(path), 0.5 * polylineLength(prev)});
  if (!(ramp >= kGeoEqualTol)) return 0;
  plineArcLengthParams(path);
  plineArcLengthParams(prev);
  out->count = 0;
  selectModelSurfaces(model);
  for (int i = 0; i < path->count && path->params[i] <= ramp; ++i) {
    if (cycCheckBreak() != 0) return -2;
    const double p = path->params[i];
    const Vec3d* axis = path->axes != nullptr ? &path->axes[i] : nullptr;
    const int flag = path->flags != nullptr ? path->flags[i] : 0;
    if (plineAppend(out, p, &path->points[i], path->status[i], axis, flag) < 0) return -1;
    const Vec3d q = pointAtParamClamped(prev, p);
    Vec3d pt = path->points[i];
    const double share = 0.5 * (1.0 - std::cos(std::numbers::pi * p / ramp));
    stepoverPlaceToward(model, vec3Distance(pt, q) * share, &pt, q);
    path->points[i] = pt;
    if (path->axes != nullptr) path->axes[i] = q;
  }
  return 1;
}

namespace {

// Where the tool leaves the model's reach between two points (one touches,
// the other does not and lies lower), the surface of its heights ends in a
// cliff: the move between them passes below its top.  A point above the one
// without contact, at the height of the other, makes the climb or the
// descent upright where nothing is in the tool's way.  1, or -1 when memory
// runs out.
int blendStepAtReach(Pline* path, const std::vector<uint8_t>& hits) {
  const int n = path->count;
  std::vector<int> steps;
  for (int b = 1; b < n; ++b) {
    const int a = b - 1;
    if (hits[static_cast<std::size_t>(a)] == hits[static_cast<std::size_t>(b)]) continue;
    if (isGap(path, a) || isGap(path, b)) continue;
    const int free = hits[static_cast<std::size_t>(a)] != 0 ? b : a;
    const int touch = free == a ? b : a;
    if (path->points[free].z < path->points[touch].z - kGeoEqualTol) steps.push_back(b);
  }
  if (steps.empty()) return 1;
  const PlinePtr out(plineNew(n + static_cast<int>(steps.size()), path->axes != nullptr));
  if (!out) return -1;
  std::vector<uint8_t> stepBefore(static_cast<std::size_t>(n) + 1, 0);
  for (const int b : steps) stepBefore[static_cast<std::size_t>(b)] = 1;
  auto append = [&](int i, double z) {
    Vec3d p = path->points[i];
    p.z = z;
    const Vec3d axis = path->axes != nullptr ? path->axes[i] : Vec3d{0, 0, 1};
    return plineAppend(out.get(), path->params[i], &p, path->status[i], &axis,
                       path->flags != nullptr ? path->flags[i] : 0);
  };
  for (int i = 0; i < n; ++i) {
    const bool touch = hits[static_cast<std::size_t>(i)] != 0;
    const double z = path->points[i].z;
    // The free end is point i - 1: climb above it before moving on.
    if (touch && stepBefore[static_cast<std::size_t>(i)] != 0 && append(i - 1, z) < 0) return -1;
    if (append(i, z) < 0) return -1;
    // The free end is point i + 1: go over it before coming down.
    if (touch && stepBefore[static_cast<std::size_t>(i) + 1] != 0 && append(i + 1, z) < 0) {
      return -1;
    }
  }
  out->tag = path->tag;
  return plineCopy(path, out.get());
}

// A middle of a move of blendFollowSurface: the tool's position there and
// whether it touches the model.
struct FollowMiddle {
  Vec3d point;
  uint8_t hit = 0;
  bool insert = false;
};

// Inserts before every point moves[k] (ascending) whose middles[k] asks for
// it that middle, with the parameter and axis between those of its ends and
// its contact as flag, in place: the path grows once and its points move up
// from the last, each to its final place, which lies at or above where it
// stood.  hits and fresh (one per point) follow the points; a middle is
// fresh, the others are not.  Every status word ends as an append stores it.
// 1, or -1 when the path cannot grow (it is then unchanged).
int insertMiddles(Pline* path, const std::vector<int>& moves,
                  const std::vector<FollowMiddle>& middles, std::vector<uint8_t>* hits,
                  std::vector<uint8_t>* fresh) {
  const int n = path->count;
  const auto adds = static_cast<int>(std::count_if(middles.begin(), middles.end(),
                                                   [](const FollowMiddle& m) { return m.insert; }));
  if (plineReserve(path, n + adds) < 0) return -1;
  hits->resize(static_cast<std::size_t>(n + adds));
  fresh->assign(static_cast<std::size_t>(n + adds), 0);
  const bool withAxes = path->axes != nullptr;
  // The flags follow the axes, as a copy made with axes would hold them.
  const bool withFlags = path->flags != nullptr && withAxes;
  int w = n + adds;
  std::size_t k = moves.size();
  for (int i = n - 1; i >= 0 && w > i + 1; --i) {
    // Point i to its place w - 1; the slots below i are not written yet.
    --w;
    const auto from = static_cast<std::size_t>(i);
    const auto to = static_cast<std::size_t>(w);
    path->points[w] = path->points[i];
    path->params[w] = path->params[i];
    path->status[w] = plineStoredStatus(path->status[i]);
    if (withAxes) path->axes[w] = path->axes[i];
    if (withFlags) path->flags[w] = path->flags[i];
    (*hits)[to] = (*hits)[from];
    while (k > 0 && moves[k - 1] > i) --k;
    if (k == 0 || moves[k - 1] != i || !middles[k - 1].insert) continue;
    const FollowMiddle& m = middles[--k];
    --w;
    path->points[w] = m.point;
    // Points i - 1 and i still stand where they stood (w > i).
    path->params[w] = 0.5 * (path->params[i - 1] + path->params[i]);
    path->status[w] =
        pointStatusMake(m.hit != 0 ? kPointKindContact : kPointKindNoContact, kPointCut);
    if (withAxes) {
      const Vec3d& u = path->axes[i - 1];
      const Vec3d& v = path->axes[i];
      path->axes[w] = {0.5 * (u.x + v.x), 0.5 * (u.y + v.y), 0.5 * (u.z + v.z)};
    }
    if (withFlags) path->flags[w] = m.hit;
    (*hits)[static_cast<std::size_t>(w)] = m.hit;
    (*fresh)[static_cast<std::size_t>(w)] = 1;
  }
  // The points below the first middle stay where they are.
  for (int i = 0; i < w; ++i) path->status[i] = plineStoredStatus(path->status[i]);
  if (path->flags != nullptr && !withAxes) std::fill(path->flags, path->flags + n + adds, 0);
  path->count = n + adds;
  return 1;
}

}  // namespace

int blendFollowSurface(const ModelRec* model, Pline* path) {
  if (model == nullptr || model->tool == nullptr || path == nullptr || path->count < 1) return 1;
  selectModelSurfaces(model);
  const double tol = model->minStep;
  // The moves worth sampling: between two points that are not gaps, at
  // least the tolerance apart in the plane.
  auto listMoves = [&](const std::vector<uint8_t>* fresh, std::vector<int>* moves) {
    moves->clear();
    for (int b = 1; b < path->count; ++b) {
      const int a = b - 1;
      if (fresh != nullptr && (*fresh)[static_cast<std::size_t>(a)] == 0 &&
          (*fresh)[static_cast<std::size_t>(b)] == 0) {
        continue;
      }
      if (isGap(path, a) || isGap(path, b)) continue;
      const Vec3d& pa = path->points[a];
      const Vec3d& pb = path->points[b];
      if (std::hypot(pb.x - pa.x, pb.y - pa.y) < tol + kGeoEqualTol) continue;
      moves->push_back(b);
    }
  };
  // The tool dropped at the point (x, y) that stood at height z: its
  // contact, and the height the point keeps.
  auto follow = [&](double x, double y, double* z) -> uint8_t {
    Vec3d q{x, y, *z};
    const int hit = dropToolAtPoint(model, &q);
    if (hit == 0) return 0;
    if (q.z > *z || q.z < *z - kBlendAirShare * tol) *z = q.z;
    return 1;
  };
  // The middle of the move from pa to pb (contacts ha and hb) and whether
  // it goes in.
  auto sample = [&](const Vec3d& pa, const Vec3d& pb, uint8_t ha, uint8_t hb, FollowMiddle* mid) {
    mid->insert = ha != hb;
    for (const double u : {0.5, 0.25, 0.75}) {
      Vec3d q{pa.x + u * (pb.x - pa.x), pa.y + u * (pb.y - pa.y), 0.0};
      const int hit = dropToolAtPoint(model, &q);
      if (u == 0.5) {
        mid->point = q;
        mid->hit = hit != 0 ? 1 : 0;
      }
      if (mid->insert) break;
      if (hit != 0 && std::fabs(q.z - (pa.z + u * (pb.z - pa.z))) > kBlendChordShare * tol) {
        mid->insert = true;
      }
    }
  };
  // Every point that is not a gap is dropped, and every move sampled.  The
  // drops move points in height only, so the moves are known before them:
  // a range of points samples the moves between its own points, and the
  // move between two ranges is sampled by the one of them that ends its
  // drops last.
  std::vector<uint8_t> hits(static_cast<std::size_t>(path->count), 0);
  std::vector<int> moves;
  listMoves(nullptr, &moves);
  std::vector<FollowMiddle> middles(moves.size());
  const BlendRanges ranges(path->count, kBlendPointsPerTask);
  // For every range but the first, how many of it and the range before it
  // have dropped their points.
  const std::unique_ptr<std::atomic<int>[]> dropped(new std::atomic<int>[ranges.count()]);
  for (int k = 0; k < ranges.count(); ++k) dropped[k].store(0, std::memory_order_relaxed);
  // Samples move k of the list into its middle.
  auto sampleAt = [&](int k) {
    const auto b = static_cast<std::size_t>(moves[static_cast<std::size_t>(k)]);
    sample(path->points[b - 1], path->points[b], hits[b - 1], hits[b],
           &middles[static_cast<std::size_t>(k)]);
  };
  auto sampleMove = [&](std::vector<int>::const_iterator m) {
    sampleAt(static_cast<int>(m - moves.cbegin()));
  };
  ranges.run([&](int k, int first, int end) {
    for (int i = first; i < end; ++i) {
      if (!isGap(path, i)) {
        hits[static_cast<std::size_t>(i)] =
            follow(path->points[i].x, path->points[i].y, &path->points[i].z);
      }
    }
    // The second of two neighbouring ranges to get here sees the other's
    // points.
    auto m = std::lower_bound(moves.cbegin(), moves.cend(), first);
    if (k > 0 && dropped[k].fetch_add(1, std::memory_order_acq_rel) == 1 && m != moves.cend() &&
        *m == first) {
      sampleMove(m);
    }
    if (m != moves.cend() && *m == first) ++m;
    for (; m != moves.cend() && *m < end; ++m) sampleMove(m);
    if (k + 1 < ranges.count() && dropped[k + 1].fetch_add(1, std::memory_order_acq_rel) == 1 &&
        m != moves.cend() && *m == end) {
      sampleMove(m);
    }
  });
  // From then on, the moves whose ends are new since the last pass are
  // sampled; a move that fails gets its dropped middle.  nextPass lists
  // them: their count, 0 when there are none or the path cannot grow
  // (failed).
  std::vector<uint8_t> fresh;
  bool failed = false;
  auto nextPass = [&]() {
    if (std::none_of(middles.begin(), middles.end(),
                     [](const FollowMiddle& m) { return m.insert; })) {
      return 0;
    }
    if (insertMiddles(path, moves, middles, &hits, &fresh) < 0) {
      failed = true;
      return 0;
    }
    listMoves(&fresh, &moves);
    middles.assign(moves.size(), FollowMiddle{});
    return static_cast<int>(moves.size());
  };
  // Inside a task team, from the first pass that goes out as tasks on, the
  // passes go out in one round.
  const int team = omp_get_num_threads();
  const bool round = parallelInTaskTeam() && kBlendTasksPerThread * team <= kPassRoundMaxRanges;
  int n = nextPass();
  for (; n > 0 && !(round && parallelTaskCount(n, kBlendPointsPerThread) > 1); n = nextPass()) {
    blendPointsFor(n, sampleAt);
  }
  if (n > 0) {
    auto ranges = [&](int count) {
      return count == 0 ? 0
                        : std::clamp(count / kBlendPointsPerTask, 1, kBlendTasksPerThread * team);
    };
    passesInOneRound(
        ranges(n),
        [&](int k, int count) {
          const int n = static_cast<int>(moves.size());
          for (int m = rangeBegin(n, k, count); m < rangeBegin(n, k + 1, count); ++m) sampleAt(m);
        },
        [&]() { return ranges(nextPass()); });
  }
  if (failed) return -1;
  return blendStepAtReach(path, hits);
}

double blendAngleStep(const ToolShape* tool, double sampleStep) {
  const bool sharp =
      tool->type == kToolFlat || (tool->type == kToolTorus && tool->cornerRadius < sampleStep);
  return sharp ? kBlendAngleSharp : kBlendAngleRound;
}

double pathReduceTolerance(const Pline* path) {
  if (path == nullptr || path->count < 1) return kGuideReduceTolWide;
  double xMin = path->points[0].x;
  double xMax = xMin;
  double yMin = path->points[0].y;
  double yMax = yMin;
  for (int i = 1; i < path->count; ++i) {
    xMin = std::min(xMin, path->points[i].x);
    xMax = std::max(xMax, path->points[i].x);
    yMin = std::min(yMin, path->points[i].y);
    yMax = std::max(yMax, path->points[i].y);
  }
  const double extent = std::max(xMax - xMin, yMax - yMin);
  if (extent < kGuideExtentSmall) return kGuideReduceTolSmall;
  if (extent < kGuideExtentMid) return kGuideReduceTolMid;
  return kGuideReduceTolWide;
}

int guideFromPath(CurveRec* curve, Pline* path) {
  if (curve == nullptr || path == nullptr) return -1;
  plineReduce(path, kGuideReduceLength, pathReduceTolerance(path));
  std::vector<Vec2d> pts;
  pts.reserve(static_cast<std::size_t>(path->count) + 1);
  for (int i = 0; i < path->count; ++i) {
    if (pointStatusCode(path->status[i]) == kPointDropped) continue;
    pts.push_back({path->points[i].x, path->points[i].y});
  }
  if (pts.size() > 1 && curve->kind != kCurveKindPolyline) {
    const Vec2d first = pts.front();
    const double gap = std::hypot(pts.back().x - first.x, pts.back().y - first.y);
    if (gap > kGuideCloseGap) {
      pts.push_back(first);
    } else if (gap > kGeoEqualTol) {
      pts.back() = first;
    }
  }
  curve->t0 = 0.0;
  if (pts.empty()) {
    curve->count = 0;
    curve->t1 = 0.0;
    return 1;
  }
  if (curveSetPlanPoints(curve, pts.data(), static_cast<int>(pts.size())) < 0) return -1;
  if (curve->count == 1) curve->count = 0;
  return 1;
}
