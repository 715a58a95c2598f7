// What a drop along a curve keeps of its samples' walks and of the middles
// it makes ahead, and the room it hands on to the next drop on its thread.
// Internal to the drop along a curve.
//
// Threads: a drop's lists are written by the threads of its passes, each
// entry by one thread; the room belongs to one thread at a time.
#pragma once

#include <climits>
#include <cstddef>
#include <vector>

#include "base/default_init_vector.h"
#include "model/drop/curve/contact_sample.h"
#include "model/drop/curve/team/thread_plines.h"

namespace drop_curve_detail {

// The surface the walk of the drop at curve parameter t ended on.  A
// middle sample starts its walk from the surface of one of its segment's
// ends (the first end in the angle test; in the chord test the end whose
// tangent reaches higher at the middle): that surface reaches close to the
// height at the middle, and the walk settles sooner than from the thread's
// last drop, which in a pass of middle samples lies a whole segment or
// more away.  Where a walk starts changes no outcome.
struct Walked {
  double t;
  const void* surfaces;
  int index;  // below 0 in a pass's slot: the item left no walk
};

// A sample at the middle of two neighbouring samples of the first pass,
// made in that pass while its team is awake: the first rounds of the angle
// and chord tests ask for most of these middles, and each round that asks
// would otherwise wake the team again.  r is the evaluation's result, or
// kAheadNotMade (s is then unset).  The pass's tasks write t and r of every
// one (and s where they make it): the list is grown without being filled.
constexpr int kAheadNotMade = INT_MIN;
struct AheadSample {
  double t;
  int r;
  ContactSample s;
};

// Merges the n ascending entries at fresh (by less) into the ascending
// list, from its end: only the entries past the first new one move, and no
// buffer is made; of equal entries the list's stay first.  The list grows
// fourfold when full: every growth copies it to pages the system must first
// hand out, on the thread the passes wait for.
template <class List, class T, class Less>
void mergeIntoSorted(List* list, const T* fresh, std::size_t n, Less less) {
  std::size_t old = list->size();
  if (list->capacity() < old + n) list->reserve(4 * (old + n));
  list->resize(old + n);
  for (std::size_t k = old + n; n > 0;) {
    if (old > 0 && less(fresh[n - 1], (*list)[old - 1])) {
      (*list)[--k] = (*list)[--old];
    } else {
      (*list)[--k] = fresh[--n];
    }
  }
}

// What a drop hands on to the next drop on its thread: the task Plines, the
// merge's room and the walks' lists.  A driver drops its lines one after the
// other on one thread, and making and freeing these for every line kept that
// thread from the next line as long as a small pass.  Nothing in them carries
// over but their room.
struct DropRoom {
  ThreadPlines* plines = nullptr;
  MergeScratch merge;
  std::vector<int> status;
  DefaultInitVector<Walked> passWalked;
  DefaultInitVector<Walked> walkedAt;
  DefaultInitVector<AheadSample> ahead;
  DropRoom() = default;
  DropRoom(const DropRoom&) = delete;
  DropRoom& operator=(const DropRoom&) = delete;
  ~DropRoom() { threadPlinesFree(plines); }
};

}  // namespace drop_curve_detail
