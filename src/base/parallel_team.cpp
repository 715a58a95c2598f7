#include "base/parallel_team.h"

#include <omp.h>

#include <algorithm>

namespace {

// The size of the task team whose loop the thread runs, or 0.
thread_local int tTaskTeam = 0;
// Whether the task team's other threads run loops of their own.
thread_local bool tTaskShare = false;

}  // namespace

int parallelTeam(long long n, long long minPerThread) {
  if (omp_get_active_level() > 0) return 1;
  const long long byWork = minPerThread > 0 ? n / minPerThread : n;
  return static_cast<int>(std::max(1LL, std::min<long long>(omp_get_max_threads(), byWork)));
}

bool parallelInTaskTeam() { return tTaskTeam > 1; }

bool parallelMayWriteShared() {
  return omp_get_active_level() == 0 || (tTaskTeam > 1 && !tTaskShare);
}

ParallelTaskShare::ParallelTaskShare() : team_(tTaskTeam), shared_(tTaskShare) {
  tTaskTeam = omp_get_num_threads();
  tTaskShare = true;
}

ParallelTaskShare::~ParallelTaskShare() {
  tTaskTeam = team_;
  tTaskShare = shared_;
}

ParallelTaskAlone::ParallelTaskAlone() : team_(tTaskTeam), shared_(tTaskShare) {
  tTaskTeam = 0;
  tTaskShare = false;
}

ParallelTaskAlone::~ParallelTaskAlone() {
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
