#include "base/parallel_team.h"

#include <omp.h>

#include <algorithm>
#include <atomic>
#include <thread>

namespace {

// The size of the task team whose loop the thread runs, or 0.
thread_local int tTaskTeam = 0;
// Whether the task team's other threads run loops of their own.
thread_local bool tTaskShare = false;
// How many marks of work done ahead of its turn the thread is under.
thread_local int tWorkAhead = 0;
// How many marks of a loop's step run beside the loop the thread is under.
thread_local int tStepBeside = 0;

}  // namespace

// Tasks made ahead of their turn, and the memory of their task data.
//
// A task's data (its firstprivate copies) lives in memory the OpenMP runtime
// takes from a pool of the thread that makes the task, and that goes back to
// that pool when the task ends, on whichever thread it ran; the thread hands
// it out again for the next task it makes and writes that task's data into
// it.  The runtime orders the end of a task before that reuse, but with
// operations a race checker does not see; what the checker does see is the
// end of a task ordered before the waits of its maker (a taskwait, the end
// of a taskgroup, a barrier).  A task of a taskloop ends before its maker
// goes on.  A task made ahead does not: its maker goes on making tasks of
// its own while it runs, so the checker would take the maker's writes into
// reused memory for writes racing with the finished task's reads of its data.
//
// So a task made ahead reads its data first and then ends in two steps
// (runAhead): it adds itself to its maker's count of ended tasks, and, unless
// it runs on its maker's thread, waits until the maker is not making tasks.
// The maker marks the stretch in which it makes tasks (TaskMaking): it sets
// `making`, then reads the count.  Both sides use sequentially consistent
// operations on the two atomics, so of a task's add and the maker's read
// either the add comes first (the read takes it in, and with it everything
// the task read before it), or the maker's mark comes before the task's look
// at `making`, and the task keeps its memory until the maker's stretch is
// over.  Either way no memory of a task made ahead is written by its maker
// unless the task's reads are ordered before it, for the runtime and for the
// checker alike.  A task that runs on its maker's thread is ordered by that
// thread's own course.  Tasks of one thread never get memory of another
// thread's pool, so each thread keeps its own count.
namespace parallel_detail {

struct AheadLedger {
  std::atomic<long> ended{0};  // tasks made ahead that read their data
  std::atomic<int> making{0};  // the maker is inside a TaskMaking mark
  int depth = 0;               // nested TaskMaking marks (maker only)
};

namespace {
thread_local AheadLedger tLedger;

// Runs a task made ahead (its data read into the arguments) and ends it as
// the ledger's note above says.
void runAhead(AheadLedger* ledger, void (*run)(void*), void* item) {
  run(item);
  ledger->ended.fetch_add(1, std::memory_order_seq_cst);
  if (ledger == &tLedger) return;
  while (ledger->making.load(std::memory_order_seq_cst) != 0) std::this_thread::yield();
}
}  // namespace

TaskMaking::TaskMaking() {
  AheadLedger& l = tLedger;
  if (l.depth++ > 0) return;
  l.making.store(1, std::memory_order_seq_cst);
  // Takes in every task made ahead that has ended so far.
  (void)l.ended.load(std::memory_order_seq_cst);
}

TaskMaking::~TaskMaking() {
  AheadLedger& l = tLedger;
  if (--l.depth == 0) l.making.store(0, std::memory_order_seq_cst);
}

}  // namespace parallel_detail

ParallelTasksAhead::ParallelTasksAhead() : ledger_(&parallel_detail::tLedger) {}

void ParallelTasksAhead::add(void (*run)(void*), void* item) {
  parallel_detail::AheadLedger* ledger = ledger_;
#pragma omp task default(none) firstprivate(run, item, ledger)
  parallel_detail::runAhead(ledger, run, item);
}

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
// A step of the loop run beside it (tStepBeside) writes in the loop's
// stead: while it runs, the loop does only such work ahead, and waits for
// the step before its next step of its own.
bool parallelMayWriteShared() {
  if (tWorkAhead > 0) return false;
  if (tStepBeside > 0) return true;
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

ParallelTaskAlone::ParallelTaskAlone() : team_(tTaskTeam), shared_(tTaskShare) {
  tTaskTeam = 0;
  tTaskShare = false;
}

ParallelTaskAlone::~ParallelTaskAlone() {
  tTaskTeam = team_;
  tTaskShare = shared_;
}

ParallelStepBeside::ParallelStepBeside()
    : team_(tTaskTeam), shared_(tTaskShare), ahead_(tWorkAhead) {
  tTaskTeam = 0;
  tTaskShare = false;
  tWorkAhead = 0;
  ++tStepBeside;
}

ParallelStepBeside::~ParallelStepBeside() {
  --tStepBeside;
  tTaskTeam = team_;
  tTaskShare = shared_;
  tWorkAhead = ahead_;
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
