#include "model/drop/curve/team/thread_plines.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "base/parallel_team.h"

ThreadPlines* threadPlinesNew(int n, int room) {
  n = std::max(n, 1);
  room = std::max(room, 1);
  auto* set = static_cast<ThreadPlines*>(std::calloc(1, sizeof(ThreadPlines)));
  if (set == nullptr) return nullptr;
  set->plines = static_cast<Pline**>(std::calloc(static_cast<std::size_t>(n), sizeof(Pline*)));
  if (set->plines == nullptr) {
    std::free(set);
    return nullptr;
  }
  set->capacity = n;
  set->count = n;
  for (int i = 0; i < n; ++i) {
    set->plines[i] = plineNew(room, 1);
    if (set->plines[i] == nullptr || set->plines[i]->axes == nullptr) {
      threadPlinesFree(set);
      return nullptr;
    }
  }
  return set;
}

int threadPlinesFree(ThreadPlines* set) {
  if (set == nullptr) return 0;
  for (int i = 0; i < set->count; ++i) plineFree(set->plines[i]);
  std::free(set->plines);
  std::free(set);
  return 1;
}

int threadPlinesClear(ThreadPlines* set) {
  if (set == nullptr) return 0;
  for (int i = 0; i < set->count; ++i) set->plines[i]->count = 0;
  return set->count;
}

int threadPlinesMerge(ThreadPlines* set, Pline* path) {
  MergeScratch scratch;
  return threadPlinesMergeMarked(set, path, nullptr, nullptr, nullptr, &scratch);
}

namespace {

// What an append stores: a gap keeps no kind byte.
PointStatus stored(PointStatus word) {
  return pointStatusCode(word) == kPointGap ? pointStatusMake(kPointKindNoContact, kPointGap)
                                            : word;
}

// Appends n points from index first of a list to the merge order, as part
// of the last run when they follow it in the same list.
void addRun(std::vector<MergeRun>* order, int list, int first, int n) {
  if (n <= 0) return;
  if (!order->empty()) {
    MergeRun& back = order->back();
    if (back.list == list && back.first + back.count == first) {
      back.count += n;
      return;
    }
  }
  order->push_back({list, first, n});
}

// Takes the path's points from *next on that lie strictly before the limit
// (all of them without one), leaving out one within kDropMergeTol of the
// last taken point; *any tells whether a point was taken before.
template <bool kDescending, bool kLimited>
void takeOwnRuns(const double* params, int count, double limit, int list, int* next, bool* any,
                 double* last, std::vector<MergeRun>* order) {
  int i = *next;
  double prev = *last;
  if (!*any && i < count) {
    // Nothing to compare the first point with.
    if (kLimited && !(kDescending ? params[i] > limit : params[i] < limit)) return;
    prev = params[i];
    *any = true;
    addRun(order, list, i, 1);
    ++i;
  }
  int runFirst = i;
  for (; i < count; ++i) {
    const double p = params[i];
    if (kLimited && !(kDescending ? p > limit : p < limit)) break;
    if (std::fabs(prev - p) <= kDropMergeTol) {
      addRun(order, list, runFirst, i - runFirst);
      runFirst = i + 1;
      continue;
    }
    prev = p;
  }
  addRun(order, list, runFirst, i - runFirst);
  *last = prev;
  *next = i;
}

// Moves n points of the path from index from to index to (the ranges may
// overlap), every array it holds.
void moveBlock(Pline* path, std::size_t from, std::size_t to, std::size_t n) {
  if (from == to || n == 0) return;
  const auto move = [from, to, n](auto* array) {
    if (array != nullptr) std::memmove(array + to, array + from, n * sizeof(*array));
  };
  move(path->points);
  move(path->params);
  move(path->status);
  move(path->axes);
  move(path->flags);
}

// Copies the points first to first + n - 1 of a run of a thread Pline to
// their places in the path, the run's first point belonging at place at.
void copyRunPart(const ThreadPlines* set, const MergeRun& run, std::size_t at, std::size_t first,
                 std::size_t n, Pline* path) {
  const Vec3d up{0.0, 0.0, 1.0};
  const Pline* src = set->plines[run.list];
  // Every array is read once (see the own runs' move in the merge).
  const std::size_t i0 = static_cast<std::size_t>(run.first) + first;
  const Vec3d* const srcPoints = src->points + i0;
  const double* const srcParams = src->params + i0;
  const PointStatus* const srcStatus = src->status + i0;
  const Vec3d* const srcAxes = src->axes != nullptr ? src->axes + i0 : nullptr;
  const uint8_t* const srcFlags = src->flags != nullptr ? src->flags + i0 : nullptr;
  const std::size_t to = at + first;
  Vec3d* const points = path->points + to;
  double* const params = path->params + to;
  PointStatus* const status = path->status + to;
  Vec3d* const axes = path->axes != nullptr ? path->axes + to : nullptr;
  uint8_t* const flags = path->flags != nullptr ? path->flags + to : nullptr;
  for (std::size_t j = 0; j < n; ++j) {
    points[j] = srcPoints[j];
    params[j] = srcParams[j];
    status[j] = stored(srcStatus[j]);
    if (axes != nullptr) axes[j] = srcAxes != nullptr ? srcAxes[j] : up;
    if (flags != nullptr) flags[j] = srcFlags != nullptr ? srcFlags[j] : 0;
  }
}

// Copies the thread runs (runs[k] of the order, placed at places[k], from
// the last run to the first) to their places in the path: count points in
// all.  Inside a task team the points are shared out among tasks by their
// places, each task a contiguous part of them: most of a first pass's
// points land on pages the path has not touched yet, and the page faults of
// a part cost its own thread.
void copyThreadRuns(const ThreadPlines* set, const std::vector<MergeRun>& order,
                    const std::vector<int>& runs, const std::vector<std::size_t>& places,
                    std::size_t count, Pline* path) {
  const int tasks = parallelTaskCount(static_cast<long long>(count), kDropMergeCopyPerTask);
  if (tasks <= 1) {
    for (std::size_t k = 0; k < runs.size(); ++k) {
      const MergeRun& run = order[static_cast<std::size_t>(runs[k])];
      copyRunPart(set, run, places[k], 0, static_cast<std::size_t>(run.count), path);
    }
    return;
  }
  // Part t holds the points from count * t / tasks on up to the next
  // part's first, counted through the runs as they are listed.
  parallelTaskLoop(tasks, tasks, [&](int t) {
    const std::size_t lo = count * static_cast<std::size_t>(t) / static_cast<std::size_t>(tasks);
    const std::size_t hi =
        count * static_cast<std::size_t>(t + 1) / static_cast<std::size_t>(tasks);
    std::size_t seen = 0;
    for (std::size_t k = 0; k < runs.size() && seen < hi; ++k) {
      const MergeRun& run = order[static_cast<std::size_t>(runs[k])];
      const auto n = static_cast<std::size_t>(run.count);
      // The run's points are seen to seen + n - 1 of the count.
      const std::size_t from = std::max(seen, lo);
      const std::size_t to = std::min(seen + n, hi);
      if (from < to) copyRunPart(set, run, places[k], from - seen, to - from, path);
      seen += n;
    }
  });
}

}  // namespace

// The merged points are chosen first, as runs, and then written into the
// path in place: the path's own runs move, first down as blocks over the
// points left out, then point by point up from the last run to the first,
// each to its place among the thread points.  Only the points from the first
// change on move, and no copy of the path is made.
int threadPlinesMergeMarked(ThreadPlines* set, Pline* path, const std::vector<uint8_t>* oldMarks,
                            std::vector<uint8_t>* outFresh, std::vector<uint8_t>* outMarks,
                            MergeScratch* scratch) {
  if (set == nullptr || path == nullptr) return 0;
  int pending = 0;
  for (int l = 0; l < set->count; ++l) pending += set->plines[l]->count;
  if (pending == 0) return 0;
  const int oldCount = path->count;
  const bool descending = oldCount >= 2 && path->params[0] > path->params[oldCount - 1];
  const int threads = set->count;
  std::vector<int>& pos = scratch->pos;
  pos.assign(static_cast<std::size_t>(threads), 0);
  // The next point is the smallest parameter (largest when descending)
  // among the lists, the thread Plines in order before the path on ties;
  // one within kDropMergeTol of the last merged point is left out.  The
  // path's points strictly before the best thread point are taken as a run:
  // the thread Plines' heads stay while they are.
  std::vector<MergeRun>& order = scratch->order;
  order.clear();
  // At most a run per point: the order never grows (and copies itself)
  // inside the loop.  Its room doubles, so that a path growing from merge to
  // merge does not get fresh pages for it every time.
  const std::size_t most = static_cast<std::size_t>(pending) + static_cast<std::size_t>(oldCount);
  if (order.capacity() < most) order.reserve(2 * most);
  bool any = false;
  double last = 0.0;
  const double* own = path->params;
  int next = 0;
  // The head of list l, and whether it comes before that of list m: the
  // smaller parameter (larger when descending), the lower list on ties.
  const auto head = [&](int l) { return set->plines[l]->params[pos[l]]; };
  const auto first = [&](int l, int m) {
    const double a = head(l);
    const double b = head(m);
    return descending ? a > b || (a == b && l < m) : a < b || (a == b && l < m);
  };
  // The lists with points left: the first head (best), and the others in a
  // heap whose top is the first of them (second).  Taking a point changes
  // only best's head: while it still comes before second's, both stay, and
  // a pass's task lists, each a range of the pass's samples, are merged with
  // one comparison per point.  When second comes first, best goes into the
  // heap and its top comes out: a pass of many short lists pays a few
  // comparisons per list instead of a scan of every list.  `first` is a
  // strict order on the heads (a tie goes to the lower list), so the heap
  // hands out the lists in the order a scan would find them.
  std::vector<int>& others = scratch->others;
  others.clear();
  const auto after = [&](int l, int m) { return first(m, l); };
  for (int l = 0; l < threads; ++l) {
    if (set->plines[l]->count > 0) others.push_back(l);
  }
  std::make_heap(others.begin(), others.end(), after);
  const auto popFirst = [&]() {
    std::pop_heap(others.begin(), others.end(), after);
    const int l = others.back();
    others.pop_back();
    return l;
  };
  int best = others.empty() ? -1 : popFirst();
  int second = others.empty() ? -1 : others.front();
  for (;;) {
    const double bestParam = best >= 0 ? head(best) : 0.0;
    // The path's points before the best thread point, in runs.
    if (best < 0) {
      if (descending) {
        takeOwnRuns<true, false>(own, oldCount, 0.0, threads, &next, &any, &last, &order);
      } else {
        takeOwnRuns<false, false>(own, oldCount, 0.0, threads, &next, &any, &last, &order);
      }
    } else if (descending) {
      takeOwnRuns<true, true>(own, oldCount, bestParam, threads, &next, &any, &last, &order);
    } else {
      takeOwnRuns<false, true>(own, oldCount, bestParam, threads, &next, &any, &last, &order);
    }
    if (best < 0) break;
    const int taken = best;
    const int i = pos[best]++;
    if (pos[best] >= set->plines[best]->count) {
      best = others.empty() ? -1 : popFirst();
      second = others.empty() ? -1 : others.front();
    } else if (second >= 0 && !first(best, second)) {
      others.push_back(best);
      std::push_heap(others.begin(), others.end(), after);
      best = popFirst();
      second = others.front();
    }
    if (any && std::fabs(last - bestParam) <= kDropMergeTol) continue;
    addRun(&order, taken, i, 1);
    last = bestParam;
    any = true;
  }
  std::size_t total = 0;
  std::size_t kept = 0;
  bool fromThreads = false;
  for (const MergeRun& run : order) {
    total += static_cast<std::size_t>(run.count);
    if (run.list == threads) {
      kept += static_cast<std::size_t>(run.count);
    } else {
      fromThreads = true;
    }
  }
  if (total > static_cast<std::size_t>(INT_MAX) ||
      plineReserve(path, static_cast<int>(total)) < 0) {
    return -1;
  }
  // The own runs closed up over the points left out: each starts at the
  // number of own points kept before it.  They only move down, so in order.
  std::size_t at = 0;
  for (const MergeRun& run : order) {
    if (run.list != threads) continue;
    moveBlock(path, static_cast<std::size_t>(run.first), at, static_cast<std::size_t>(run.count));
    at += static_cast<std::size_t>(run.count);
  }
  // Every own run to its place, the last first: a run's place lies at or
  // above where its own points now stand, and above every own point still to
  // move.  The thread runs' places lie apart from those, and a thread run
  // reads nothing of the path: they are written afterwards.
  // The arrays are read once into locals: a store through the flag bytes may
  // alias anything, and the compiler would read every array's address again
  // after each point.  Points are copied one by one, from the top down, so
  // that an own run moving up over itself reads each point before it is
  // overwritten; most runs of a refinement are a point or a few, where a
  // call per array and run cost more than the copy.
  std::vector<int>& fromLists = scratch->fromLists;
  std::vector<std::size_t>& fromListsAt = scratch->fromListsAt;
  fromLists.clear();
  fromListsAt.clear();
  Vec3d* const points = path->points;
  double* const params = path->params;
  PointStatus* const status = path->status;
  Vec3d* const axes = path->axes;
  uint8_t* const flags = path->flags;
  std::size_t end = total;
  std::size_t ownEnd = kept;
  for (std::size_t r = order.size(); r-- > 0;) {
    const MergeRun run = order[r];
    const auto n = static_cast<std::size_t>(run.count);
    end -= n;
    if (run.list != threads) {
      fromLists.push_back(static_cast<int>(r));
      fromListsAt.push_back(end);
      continue;
    }
    ownEnd -= n;
    // A merged path holds every status word as an append would store it.
    // A run that stays where it stands (the points before the first change)
    // is left alone but for the words that change: a store, even of the same
    // value, takes the line from every other thread's cache.
    if (ownEnd == end) {
      for (std::size_t k = end; k < end + n; ++k) {
        const PointStatus word = stored(status[k]);
        if (word != status[k]) status[k] = word;
      }
      continue;
    }
    for (std::size_t j = n; j-- > 0;) {
      const std::size_t from = ownEnd + j;
      const std::size_t to = end + j;
      points[to] = points[from];
      params[to] = params[from];
      status[to] = stored(status[from]);
      if (axes != nullptr) axes[to] = axes[from];
      if (flags != nullptr) flags[to] = flags[from];
    }
  }
  copyThreadRuns(set, order, fromLists, fromListsAt, total - kept, path);
  path->count = static_cast<int>(total);
  if (outFresh != nullptr) {
    outFresh->clear();
    outFresh->reserve(total);
    for (const MergeRun& run : order) {
      outFresh->resize(outFresh->size() + static_cast<std::size_t>(run.count),
                       run.list < threads ? 1 : 0);
    }
  }
  if (outMarks != nullptr) {
    outMarks->clear();
    outMarks->reserve(total);
    for (const MergeRun& run : order) {
      if (run.list == threads && oldMarks != nullptr) {
        outMarks->insert(outMarks->end(), oldMarks->begin() + run.first,
                         oldMarks->begin() + run.first + run.count);
      } else {
        outMarks->resize(outMarks->size() + static_cast<std::size_t>(run.count), 0);
      }
    }
  }
  return total != static_cast<std::size_t>(oldCount) && fromThreads ? 1 : 0;
}
