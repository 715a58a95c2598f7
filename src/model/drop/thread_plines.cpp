#include "model/drop/thread_plines.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

ThreadPlines* threadPlinesNew(int n) {
  n = std::max(n, 1);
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
    set->plines[i] = plineNew(kDropThreadPlineCapacity, 1);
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

}  // namespace

// The merged points are chosen first, as runs, and then written over the
// path from a copy of its old points: a run of the path's own points is
// copied as a block, as most of a merge keeps the path's points in a row.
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
  std::vector<int> pos(static_cast<std::size_t>(threads), 0);
  // The next point is the smallest parameter (largest when descending)
  // among the lists, the thread Plines in order before the path on ties;
  // one within kDropMergeTol of the last merged point is left out.  The
  // path's points strictly before the best thread point are taken as a run:
  // the thread Plines' heads stay while they are.
  std::vector<MergeRun>& order = scratch->order;
  order.clear();
  bool any = false;
  double last = 0.0;
  const double* own = path->params;
  int next = 0;
  for (;;) {
    int best = -1;
    double bestParam = 0.0;
    for (int l = 0; l < threads; ++l) {
      const Pline* pl = set->plines[l];
      if (pos[l] >= pl->count) continue;
      const double p = pl->params[pos[l]];
      if (best < 0 || (descending ? p > bestParam : p < bestParam)) {
        best = l;
        bestParam = p;
      }
    }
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
    const int i = pos[best]++;
    if (any && std::fabs(last - bestParam) <= kDropMergeTol) continue;
    order.push_back({best, i, 1});
    last = bestParam;
    any = true;
  }
  std::size_t total = 0;
  for (const MergeRun& run : order) total += static_cast<std::size_t>(run.count);
  // The path's own points before the first change stay where they are.
  const std::size_t same =
      !order.empty() && order[0].list == threads && order[0].first == 0 ? order[0].count : 0;
  for (std::size_t k = 0; k < same; ++k) path->status[k] = stored(path->status[k]);
  const auto keep = [oldCount, same](auto* from, auto* to) {
    if (from != nullptr) to->assign(from + same, from + oldCount);
  };
  keep(path->points, &scratch->points);
  keep(path->params, &scratch->params);
  keep(path->status, &scratch->status);
  keep(path->axes, &scratch->axes);
  keep(path->flags, &scratch->flags);
  path->count = static_cast<int>(same);
  if (outFresh != nullptr) {
    outFresh->clear();
    outFresh->reserve(total);
    outFresh->resize(same, 0);
  }
  if (outMarks != nullptr) {
    outMarks->clear();
    outMarks->reserve(total);
    if (oldMarks != nullptr) {
      outMarks->insert(outMarks->end(), oldMarks->begin(), oldMarks->begin() + same);
    } else {
      outMarks->resize(same, 0);
    }
  }
  // Blocks are copied only while the merged path fits its room: past it,
  // every point goes through an append, which grows the path.
  const bool fits = total <= static_cast<std::size_t>(path->capacity);
  int result = 0;
  const Vec3d up{0.0, 0.0, 1.0};
  for (std::size_t r = same > 0 ? 1 : 0; r < order.size(); ++r) {
    const MergeRun run = order[r];
    const bool fromThread = run.list < threads;
    if (fromThread) result = 1;
    if (!fromThread && fits) {
      const auto k = static_cast<std::size_t>(run.first) - same;
      const auto n = static_cast<std::size_t>(run.count);
      const int at = path->count;
      std::copy_n(scratch->points.begin() + k, n, path->points + at);
      std::copy_n(scratch->params.begin() + k, n, path->params + at);
      for (std::size_t j = 0; j < n; ++j) path->status[at + j] = stored(scratch->status[k + j]);
      if (path->axes != nullptr) std::copy_n(scratch->axes.begin() + k, n, path->axes + at);
      if (path->flags != nullptr) std::copy_n(scratch->flags.begin() + k, n, path->flags + at);
      path->count += run.count;
      if (outFresh != nullptr) outFresh->resize(outFresh->size() + n, 0);
      if (outMarks != nullptr) {
        if (oldMarks != nullptr) {
          outMarks->insert(outMarks->end(), oldMarks->begin() + run.first,
                           oldMarks->begin() + run.first + run.count);
        } else {
          outMarks->resize(outMarks->size() + n, 0);
        }
      }
      continue;
    }
    for (int i = run.first; i < run.first + run.count; ++i) {
      const auto k = static_cast<std::size_t>(i) - same;
      const Pline* src = fromThread ? set->plines[run.list] : nullptr;
      const double param = fromThread ? src->params[i] : scratch->params[k];
      const Vec3d& point = fromThread ? src->points[i] : scratch->points[k];
      const PointStatus word = fromThread ? src->status[i] : scratch->status[k];
      const bool axes = fromThread ? src->axes != nullptr : path->axes != nullptr;
      const Vec3d& axis = !axes ? up : (fromThread ? src->axes[i] : scratch->axes[k]);
      const bool flags = fromThread ? src->flags != nullptr : path->flags != nullptr;
      const int flag = !flags ? 0 : (fromThread ? src->flags[i] : scratch->flags[k]);
      if (path->count < path->capacity) {
        // What an append stores, without its checks.
        const int at = path->count++;
        path->points[at] = point;
        path->params[at] = param;
        path->status[at] = stored(word);
        if (path->axes != nullptr) path->axes[at] = axis;
        if (path->flags != nullptr) path->flags[at] = static_cast<uint8_t>(flag);
      } else if (plineAppend(path, param, &point, word, &axis, flag) < 0) {
        return -1;
      }
      if (outFresh != nullptr) outFresh->push_back(fromThread ? 1 : 0);
      if (outMarks != nullptr)
        outMarks->push_back(!fromThread && oldMarks != nullptr ? (*oldMarks)[i] : 0);
    }
  }
  return path->count != oldCount ? result : 0;
}
