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

// The merged points are chosen first and then written over the path, from a
// copy of its old points.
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
  std::vector<std::pair<int, int>>& order = scratch->order;
  order.clear();
  double last = 0.0;
  const auto take = [&](int list, int i, double p) {
    if (!order.empty() && std::fabs(last - p) <= kDropMergeTol) return;
    order.emplace_back(list, i);
    last = p;
  };
  int own = 0;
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
    for (; own < oldCount; ++own) {
      const double p = path->params[own];
      if (best >= 0 && !(descending ? p > bestParam : p < bestParam)) break;
      take(threads, own, p);
    }
    if (best < 0) break;
    take(best, pos[best]++, bestParam);
  }
  // The path's own points before the first change stay where they are.
  std::size_t same = 0;
  while (same < order.size() && order[same].first == threads &&
         order[same].second == static_cast<int>(same)) {
    ++same;
  }
  const auto stored = [](PointStatus word) {
    // What an append stores: a gap keeps no kind byte.
    return pointStatusCode(word) == kPointGap ? pointStatusMake(kPointKindNoContact, kPointGap)
                                              : word;
  };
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
  if (outFresh != nullptr) outFresh->assign(same, 0);
  if (outMarks != nullptr) {
    outMarks->clear();
    for (std::size_t k = 0; k < same; ++k) {
      outMarks->push_back(oldMarks != nullptr ? (*oldMarks)[k] : 0);
    }
  }
  int result = 0;
  const Vec3d up{0.0, 0.0, 1.0};
  for (std::size_t n = same; n < order.size(); ++n) {
    const auto [l, i] = order[n];
    const bool fromThread = l < threads;
    const auto k = static_cast<std::size_t>(i) - same;
    const Pline* src = fromThread ? set->plines[l] : nullptr;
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
    if (fromThread) result = 1;
    if (outFresh != nullptr) outFresh->push_back(fromThread ? 1 : 0);
    if (outMarks != nullptr)
      outMarks->push_back(!fromThread && oldMarks != nullptr ? (*oldMarks)[i] : 0);
  }
  return path->count != oldCount ? result : 0;
}
