#include "base/parallel_team.h"

#include <omp.h>

#include <algorithm>

namespace {

// The size of the task team whose loop the thread runs, or 0.
thread_local int tTaskTeam = 0;
// Whether the task team's other threads run loops of their own.
thread_local bool tTaskShare = false;
// How many marks of work done ahead of its turn the thread is under.
thread_local int tWorkAhead = 0;

}  // namespace

int parallelTeam(long long n, long long minPerThread) {
  if (omp_get_active_level() > 0) return 1;
  const long long byWork = minPerThread > 0 ? n / minPerThread : n;
  return static_cast<int>(std::max(1LL, std::min<long long>(omp_get_max_threads(), byWork)));
}

bool parallelInTaskTeam() { return tTaskTeam > 1; }

// The one thread that may write is the one whose steps come in a fixed
// order: the cycle thread outside any region, or the loop's thread of a task
// team, whose tasks of one step all end before its next step (a taskloop
// waits for its tasks).  Readers of the state on other threads run only
// inside such a step, so a write between steps meets none of them.  Work
// done ahead of its turn breaks that: it is not bound to a step, so a write
// of the loop can fall while it runs, and a write of its own can fall in the
// middle of a step of the loop that took its task while it waited.  Such
// work neither writes here (tWorkAhead), nor reads anything the loop
// writes: it gets a copy of the state it needs when it is handed out.
bool parallelMayWriteShared() {
  if (tWorkAhead > 0) return false;
  return omp_get_active_level() == 0 || (tTaskTeam > 1 && !tTaskShare);
}

ParallelWorkAhead::ParallelWorkAhead() { ++tWorkAhead; }

ParallelWorkAhead::~ParallelWorkAhead() { --tWorkAhead; }

ParallelTaskShare::ParallelTaskShare() : team_(tTaskTeam), shared_(tTaskShare) {
  tTaskTeam = omp_get_num_threads();
  tTaskShare = true;
}

ParallelTaskShare::~ParallelTaskShare() {
  tTaskTeam = team_;
  tTaskShare = shared_;
}

int parallelTaskCount(long long n, long long minPerTask) {
  if (tTaskTeam <= 1) return 1;
  const long long byWork = minPerTask > 0 ? n / minPerTask : n;
  return static_cast<int>(std::max(
      1LL, std::min<long long>(static_cast<long long>(kTasksPerThread) * tTaskTeam, byWork)));
}

namespace parallel_detail {

int setTaskTeam(int team) {
  const int before = tTaskTeam;
  tTaskTeam = team;
  return before;
}

}  // namespace parallel_detail
