// The per-thread Plines of a drop's sample passes and their merge into the
// path in parameter order.
//
// Threads: each thread of a pass appends only to its own Pline; the merge
// runs afterwards on the pass's thread, which inside a task team shares the
// copying of the thread Plines' points out as tasks of its team.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "geometry/pline/pline.h"

// First room of each thread's Pline (it grows when a pass stores more).
inline constexpr int kDropThreadPlineCapacity = 256;
// Parameters of two merged points closer than this are one point.
inline constexpr double kDropMergeTol = 0.00002;
// Points from the thread Plines that each task of a merge inside a task team
// copies into the path at least.
inline constexpr long long kDropMergeCopyPerTask = 1024;

// One Pline per thread of a pass.
struct ThreadPlines {
  int32_t capacity;  // number of Plines
  int32_t count;     // number of Plines
  Pline** plines;
};

// n Plines with axes and flags, each with first room for room points (at
// least 1).  Null when anything cannot be allocated.
ThreadPlines* threadPlinesNew(int n, int room = kDropThreadPlineCapacity);
// Frees every Pline, the array and the head; 0 for null, else 1.
int threadPlinesFree(ThreadPlines* set);
// Sets every Pline's count to 0; returns the number of Plines (0 for null).
int threadPlinesClear(ThreadPlines* set);
// Merges the thread Plines and the path's own points into the path, in the
// path's parameter direction (ascending when it has fewer than two points):
// the next point is the smallest (largest) parameter among the lists, the
// thread Plines in order before the path's points on equal parameters; a
// point within 0.00002 of the last merged one is dropped.  1 when the path's
// count changed and a thread point was taken, 0 otherwise (also for an empty
// set or a null path), -1 when the path cannot grow to the merged points
// (it is then left as it was).
int threadPlinesMerge(ThreadPlines* set, Pline* path);

// A run of merged points that lie one after another in one list.
struct MergeRun {
  int list;   // thread Pline, or the number of thread Plines for the path
  int first;  // index of the run's first point in that list
  int count;
};

// What a merge keeps between calls: the order of the merged points and the
// lists' places, so that a merge allocates nothing for them once it has
// grown to the path's size and the number of lists.
struct MergeScratch {
  std::vector<MergeRun> order;  // the merged points, run by run
  std::vector<int> pos;         // each list's next point
  std::vector<int> others;      // the lists waiting behind the first
  // The runs from the thread Plines, the last first, and their places.
  std::vector<int> fromLists;
  std::vector<std::size_t> fromListsAt;
};

// threadPlinesMerge that also reports, per merged point, whether it came
// from a thread Pline (outFresh, may be null) and carries oldMarks (one per
// path point before the merge, may be null) to the merged points of the path
// in outMarks (0 for thread points; may be null).  scratch is reused from
// call to call: a merge allocates nothing once it has grown to the path.
int threadPlinesMergeMarked(ThreadPlines* set, Pline* path, const std::vector<uint8_t>* oldMarks,
                            std::vector<uint8_t>* outFresh, std::vector<uint8_t>* outMarks,
                            MergeScratch* scratch);
