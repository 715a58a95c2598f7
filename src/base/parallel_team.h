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
//
// Work that must stay in order on one thread (a loop whose every step depends
// on the step before it) but whose steps hold items that can be shared runs
// in a task team: one region for the whole loop, the loop on the calling
// thread, and the items of each step handed out as tasks that the other
// threads take while they wait.  The calling thread takes tasks too and waits
// only for tasks another thread has begun: a thread that another process
// holds off its core takes none and delays nothing.
#pragma once

#include <exception>

// The team for n items of which every thread should get at least minPerThread:
// 1 inside an active parallel region, else min(omp_get_max_threads(),
// n / minPerThread), at least 1.  Any thread.
int parallelTeam(long long n, long long minPerThread);

// Whether the calling thread runs the loop of a task team (parallelTaskTeam);
// false on every other thread, also inside the team's tasks on other threads.
bool parallelInTaskTeam();

// Whether the calling thread may write process-wide state that the threads
// of a parallel loop read: outside any active region, and on the loop's
// thread of a task team (between its tasks), unless that team's threads each
// run a loop of their own (ParallelTaskShare), and in a step of the loop
// run beside it (ParallelStepBeside); never in work done ahead of its turn
// (ParallelWorkAhead).  Any thread.
bool parallelMayWriteShared();

// Marks the calling thread, while the mark lives, as doing work ahead of its
// turn: work the loop of a task team hands out as tasks that outlive the
// step that made them, and that the loop takes over in its turn (a link's
// drop made while the paths before it go out, say).  Such work runs on any
// thread of the team, the loop's own included (when the loop does it itself
// in its turn, or takes the task while it waits for other tasks), at a time
// no step of the loop knows.  It may therefore neither write process-wide
// state nor read what the loop writes there: parallelMayWriteShared() is
// false under the mark, on every thread.  What the work would have written
// in its turn, the loop writes when it takes the work over.  Marks nest.
class ParallelWorkAhead {
 public:
  ParallelWorkAhead();
  ~ParallelWorkAhead();
  ParallelWorkAhead(const ParallelWorkAhead&) = delete;
  ParallelWorkAhead& operator=(const ParallelWorkAhead&) = delete;
};

// Marks the calling thread, while the mark lives, as running one step of a
// task team's loop beside the loop, which meanwhile runs only work ahead of
// its turn (a line's output while the loop drops the next line on copies).
// The step runs alone (no tasks of its own: parallelTaskCount is 1,
// parallelInTaskTeam false) and may write process-wide state as the loop's
// thread would in its turn (parallelMayWriteShared is true), on whichever
// thread of the team runs it, the loop's own included when it takes the
// step while it waits for other tasks.  The loop reads nothing the step
// writes until the step is done.
class ParallelStepBeside {
 public:
  ParallelStepBeside();
  ~ParallelStepBeside();
  ParallelStepBeside(const ParallelStepBeside&) = delete;
  ParallelStepBeside& operator=(const ParallelStepBeside&) = delete;

 private:
  int team_;
  bool shared_;
  int ahead_;
};

namespace parallel_detail {
// Marks the calling thread, while the mark lives, as making tasks: work
// ahead of its turn that the thread handed out and that ends meanwhile on
// another thread waits for the end of the mark before it lets go of its
// task (ParallelTasksAhead; parallel_team.cpp says why).  Marks nest.
class TaskMaking {
 public:
  TaskMaking();
  ~TaskMaking();
  TaskMaking(const TaskMaking&) = delete;
  TaskMaking& operator=(const TaskMaking&) = delete;
};

struct AheadLedger;
}  // namespace parallel_detail

// Hands out work ahead of its turn as tasks of the calling thread's team:
// tasks that outlive the step making them, which the thread waits for only
// later (a taskwait of its own).  The tasks end in an order the thread
// follows: whatever a task read of its own data is done before any task the
// thread makes later, also when the runtime gives that task the memory of
// one that ended (parallel_team.cpp says how).  While the object lives, the
// thread makes the tasks with add().  A task team's loop thread, or a thread
// marked by ParallelTaskShare.
class ParallelTasksAhead {
 public:
  ParallelTasksAhead();
  ~ParallelTasksAhead() = default;
  ParallelTasksAhead(const ParallelTasksAhead&) = delete;
  ParallelTasksAhead& operator=(const ParallelTasksAhead&) = delete;

  // Hands out run(item) as a task.  run must not throw.
  void add(void (*run)(void*), void* item);

 private:
  parallel_detail::TaskMaking making_;
  parallel_detail::AheadLedger* ledger_;
};

// Inside a parallel region whose threads each take items of their own (the
// lines of a level) while some threads of the team have none: marks the
// calling thread, while the mark lives, as one whose steps share their items
// as tasks of the region's team (parallelTaskCount, parallelFor), as a task
// team's loop thread does.  The threads without items take those tasks at
// the region's closing barrier.  A marked thread still may not write
// process-wide state: other threads of the team run their own loops.
class ParallelTaskShare {
 public:
  ParallelTaskShare();
  ~ParallelTaskShare();
  ParallelTaskShare(const ParallelTaskShare&) = delete;
  ParallelTaskShare& operator=(const ParallelTaskShare&) = delete;

 private:
  int team_;
  bool shared_;
};

// Marks the calling thread, while the mark lives, as one that runs its work
// alone: no tasks of its steps (parallelTaskCount is 1) and, inside a region,
// no writes to process-wide state.  For work that a task team's thread takes
// up as a whole (a line of the loop made ahead of its turn), whichever
// thread of the team, the loop's own included, runs it.
class ParallelTaskAlone {
 public:
  ParallelTaskAlone();
  ~ParallelTaskAlone();
  ParallelTaskAlone(const ParallelTaskAlone&) = delete;
  ParallelTaskAlone& operator=(const ParallelTaskAlone&) = delete;

 private:
  int team_;
  bool shared_;
};

// The tasks to split n items into, each of at least minPerTask items: inside
// a task team at most kTasksPerThread per thread of the team, else 1 (the
// items run on the calling thread, or as parallelTeam says).
inline constexpr int kTasksPerThread = 4;
int parallelTaskCount(long long n, long long minPerTask);

// Runs loop() on the calling thread inside a task team of
// parallelTeam(work, minPerThread) threads (without a region when that is 1,
// or inside an active region).  An exception loop() throws is thrown again
// after the region.  Cycle thread.
template <class F>
void parallelTaskTeam(long long work, long long minPerThread, F&& loop);

// Runs f(i) for every i in [0, n) as `tasks` tasks of the calling thread's
// team, each a contiguous range of i, and returns when all are done.  A task
// team's loop thread (tasks from parallelTaskCount), or a thread marked by
// ParallelTaskShare.
template <class F>
void parallelTaskLoop(int n, int tasks, F&& f) {
  auto* body = &f;
#pragma omp taskgroup
  {
    const parallel_detail::TaskMaking making;
    // An unsigned count: clang compares the loop's bound with its own
    // unsigned task count and warns of an int.
#pragma omp taskloop nogroup num_tasks(tasks) firstprivate(body)
    for (unsigned i = 0; i < static_cast<unsigned>(n); ++i) (*body)(static_cast<int>(i));
  }
}

// Runs f(i) for every i in [0, n): inside a task team as tasks of the team
// (parallelTaskCount(n, minPerThread) contiguous ranges); else on a team of
// parallelTeam(n, minPerThread) threads with a static schedule, or on the
// calling thread, without a region, when that team is 1.  f must be safe to
// run for different i at once.
template <class F>
void parallelFor(int n, long long minPerThread, F&& f) {
  const int tasks = parallelTaskCount(n, minPerThread);
  if (tasks > 1) {
    parallelTaskLoop(n, tasks, f);
    return;
  }
  const int team = parallelTeam(n, minPerThread);
  if (team > 1) {
#pragma omp parallel for schedule(static) num_threads(team)
    for (int i = 0; i < n; ++i) f(i);
  } else {
    for (int i = 0; i < n; ++i) f(i);
  }
}

namespace parallel_detail {
// Marks the calling thread as the loop's thread of a task team of size team
// (0: none) and returns the mark it replaces.
int setTaskTeam(int team);
}  // namespace parallel_detail

template <class F>
void parallelTaskTeam(long long work, long long minPerThread, F&& loop) {
  const int team = parallelTeam(work, minPerThread);
  if (team <= 1) {
    loop();
    return;
  }
  auto* body = &loop;
  std::exception_ptr failure;
  auto* failed = &failure;
#pragma omp parallel num_threads(team) firstprivate(body, failed)
  {
    // The other threads go on to the region's closing barrier, where they
    // take the loop's tasks until the loop ends.
#pragma omp master
    {
      const int before = parallel_detail::setTaskTeam(team);
      try {
        (*body)();
      } catch (...) {
        *failed = std::current_exception();
      }
      parallel_detail::setTaskTeam(before);
    }
  }
  if (failure) std::rethrow_exception(failure);
}
