#include "base/parallel_team.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// An item of a loop's step, handed out ahead of its turn: it is worked on
// once, by its task or by the loop when no thread has begun it.
struct AheadItem {
  static constexpr int kFree = 0;
  static constexpr int kBegun = 1;
  static constexpr int kDone = 2;
  int index = 0;
  long value = 0;
  std::atomic<int> state{kFree};
  std::atomic<int> works{0};
};

long itemValue(int index) {
  long sum = 0;
  for (int k = 0; k < 300 + (index * 37) % 500; ++k) sum += (k ^ index) % 7;
  return sum;
}

void workOn(AheadItem* item) {
  item->works.fetch_add(1, std::memory_order_relaxed);
  item->value = itemValue(item->index);
  item->state.store(AheadItem::kDone, std::memory_order_release);
}

void itemTask(void* p) {
  auto* item = static_cast<AheadItem*>(p);
  int expected = AheadItem::kFree;
  if (item->state.compare_exchange_strong(expected, AheadItem::kBegun)) workOn(item);
}

// The loop of a task team: each step hands out its items ahead, takes them
// in turn (working itself on those no thread has begun), then shares work of
// its own as tasks while tasks of this and earlier steps may still run.  The
// runtime gives the loop's new tasks the memory of tasks made ahead that
// ended; a race checker must see those tasks' reads of their data ordered
// before, or it reports the loop's task making.
TEST(ParallelTasksAheadTest, TheLoopsLaterTasksComeAfterTheTasksThatEnded) {
  if (omp_get_max_threads() < 2) GTEST_SKIP() << "needs two threads";
  constexpr int kSteps = 1000;
  constexpr int kAhead = 8;
  constexpr int kShared = 16;
  std::vector<AheadItem> items(kSteps * kAhead);
  for (int i = 0; i < kSteps * kAhead; ++i) items[static_cast<std::size_t>(i)].index = i;
  long taken = 0;
  long shared = 0;
  bool inTeam = false;
  parallelTaskTeam(1 << 20, 1, [&] {
    inTeam = parallelInTaskTeam();
    for (int s = 0; s < kSteps; ++s) {
      AheadItem* step = &items[static_cast<std::size_t>(s * kAhead)];
      {
        ParallelTasksAhead tasks;
        for (int k = 0; k < kAhead; ++k) tasks.add(itemTask, step + k);
      }
      for (int k = 0; k < kAhead; ++k) {
        AheadItem* item = step + k;
        int expected = AheadItem::kFree;
        if (item->state.compare_exchange_strong(expected, AheadItem::kBegun)) workOn(item);
        while (item->state.load(std::memory_order_acquire) != AheadItem::kDone) {
          std::this_thread::yield();
        }
        taken += item->value;
      }
      long part[kShared] = {};
      parallelTaskLoop(kShared, kShared, [&](int i) { part[i] = itemValue(s + i); });
      for (int i = 0; i < kShared; ++i) shared += part[i];
    }
    // The tasks made ahead hold the items until they end.
#pragma omp taskwait
  });
  ASSERT_TRUE(inTeam);
  long wantTaken = 0;
  long wantShared = 0;
  for (int i = 0; i < kSteps * kAhead; ++i) {
    EXPECT_EQ(items[static_cast<std::size_t>(i)].works.load(), 1) << "item " << i;
    wantTaken += itemValue(i);
  }
  for (int s = 0; s < kSteps; ++s) {
    for (int i = 0; i < kShared; ++i) wantShared += itemValue(s + i);
  }
  EXPECT_EQ(taken, wantTaken);
  EXPECT_EQ(shared, wantShared);
}

// What a thread of a task team may do, as the marks it is under say.
struct Marks {
  bool write = false;
  bool inTeam = false;
  int tasks = 0;
  bool operator==(const Marks&) const = default;
};

Marks marksNow() {
  return {parallelMayWriteShared(), parallelInTaskTeam(), parallelTaskCount(1000, 1)};
}

// A step of the loop run beside it writes as the loop would and runs alone,
// wherever it runs: on the loop's thread between its steps, on the loop's
// thread that takes it while it does work ahead of its turn, and as a task
// on another thread of the team.  Work ahead inside the step writes nothing,
// and each thread's marks are those it had once the step ends.
TEST(ParallelStepBesideTest, TheStepWritesAndRunsAloneWhereverItRuns) {
  if (omp_get_max_threads() < 2) GTEST_SKIP() << "needs two threads";
  struct Seen {
    Marks before, inside, workAheadInside, after;
  };
  const auto step = [](Seen* seen) {
    seen->before = marksNow();
    {
      const ParallelStepBeside beside;
      seen->inside = marksNow();
      const ParallelWorkAhead work;
      seen->workAheadInside = marksNow();
    }
    seen->after = marksNow();
  };
  Seen onLoop;
  Seen inWorkAhead;
  Seen asTask;
  Marks loop;
  Marks loopAhead;
  parallelTaskTeam(1 << 20, 1, [&] {
    loop = marksNow();
    step(&onLoop);
    {
      const ParallelWorkAhead work;
      loopAhead = marksNow();
      step(&inWorkAhead);
    }
    std::atomic<int> done{0};
    Seen* seen = &asTask;
    // On another thread: the loop does not take the task while it spins.
#pragma omp task default(none) firstprivate(seen, step) shared(done)
    {
      step(seen);
      done.store(1);
    }
    while (done.load() == 0) std::this_thread::yield();
#pragma omp taskwait
  });
  const Marks alone{true, false, 1};
  const Marks aheadAlone{false, false, 1};
  ASSERT_TRUE(loop.write && loop.inTeam && loop.tasks > 1);
  ASSERT_FALSE(loopAhead.write);
  const struct {
    const char* where;
    const Seen& seen;
  } rows[] = {{"on the loop's thread", onLoop},
              {"on the loop's thread in work ahead", inWorkAhead},
              {"as a task on another thread", asTask}};
  for (const auto& row : rows) {
    EXPECT_TRUE(row.seen.inside == alone) << row.where;
    EXPECT_TRUE(row.seen.workAheadInside == aheadAlone) << row.where;
    EXPECT_TRUE(row.seen.after == row.seen.before) << row.where;
  }
  EXPECT_TRUE(onLoop.before == loop);
  EXPECT_TRUE(inWorkAhead.before == loopAhead);
  EXPECT_FALSE(asTask.before.write);
}

}  // namespace
