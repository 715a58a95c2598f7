#include "base/parallel_team.h"

#include <omp.h>

#include <algorithm>

int parallelTeam(long long n, long long minPerThread) {
  if (omp_get_active_level() > 0) return 1;
  const long long byWork = minPerThread > 0 ? n / minPerThread : n;
  return static_cast<int>(std::max(1LL, std::min<long long>(omp_get_max_threads(), byWork)));
}
