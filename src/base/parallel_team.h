// Team sizes of the library's parallel regions.
//
// A region pays for itself only when every thread of its team gets enough
// work: opening a region, and above all its closing barrier, costs little on
// an idle machine but can cost a whole time slice of the scheduler for every
// thread that another process holds off its core.  The library shares the
// machine with the host's threads and other jobs, so a region's team is sized
// by its work, small work runs on the calling thread without a region, and
// no team is opened inside another (the parallel driver's lines already run
// one per thread).
#pragma once

// The team for n items of which every thread should get at least minPerThread:
// 1 inside an active parallel region, else min(omp_get_max_threads(),
// n / minPerThread), at least 1.  Any thread.
int parallelTeam(long long n, long long minPerThread);

// Runs f(i) for every i in [0, n): on a team of parallelTeam(n, minPerThread)
// threads with a static schedule, or on the calling thread, without a
// region, when that team is 1.  f must be safe to run for different i at once.
template <class F>
void parallelFor(int n, long long minPerThread, F&& f) {
  const int team = parallelTeam(n, minPerThread);
  if (team > 1) {
#pragma omp parallel for schedule(static) num_threads(team)
    for (int i = 0; i < n; ++i) f(i);
  } else {
    for (int i = 0; i < n; ++i) f(i);
  }
}
