#include "model/drop/curve/team/thread_plines.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "base/parallel_team.h"
#include "support/test_plines.h"

namespace {

// The merge as the plain definition reads: a copy of the path, then every
// point appended in turn from the list of the smallest parameter (largest
// when descending; the first list on ties), one within kDropMergeTol of the
// last appended point left out.
int referenceMerge(ThreadPlines* set, Pline* path, const std::vector<uint8_t>* oldMarks,
                   std::vector<uint8_t>* outFresh, std::vector<uint8_t>* outMarks) {
  int pending = 0;
  for (int l = 0; l < set->count; ++l) pending += set->plines[l]->count;
  if (pending == 0) return 0;
  PlinePtr copy(plineNew(std::max(path->count, 1), 1));
  if (!copy || plineCopy(copy.get(), path) < 0) return -1;
  const int oldCount = path->count;
  path->count = 0;
  const bool descending = copy->count >= 2 && copy->params[0] > copy->params[copy->count - 1];
  const int lists = set->count + 1;
  std::vector<int> pos(static_cast<std::size_t>(lists), 0);
  const auto listOf = [&](int l) -> const Pline* {
    return l < set->count ? set->plines[l] : copy.get();
  };
  outFresh->clear();
  outMarks->clear();
  int result = 0;
  for (;;) {
    int best = -1;
    double bestParam = 0.0;
    for (int l = 0; l < lists; ++l) {
      const Pline* pl = listOf(l);
      if (pos[l] >= pl->count) continue;
      const double p = pl->params[pos[l]];
      if (best < 0 || (descending ? p > bestParam : p < bestParam)) {
        best = l;
        bestParam = p;
      }
    }
    if (best < 0) break;
    const Pline* src = listOf(best);
    const int i = pos[best]++;
    if (path->count > 0 && std::fabs(path->params[path->count - 1] - bestParam) <= kDropMergeTol) {
      continue;
    }
    const Vec3d up{0.0, 0.0, 1.0};
    const Vec3d* axis = src->axes != nullptr ? &src->axes[i] : &up;
    const int flag = src->flags != nullptr ? src->flags[i] : 0;
    if (plineAppend(path, bestParam, &src->points[i], src->status[i], axis, flag) < 0) return -1;
    const bool fromThread = best < set->count;
    if (fromThread) result = 1;
    outFresh->push_back(fromThread ? 1 : 0);
    outMarks->push_back(!fromThread && oldMarks != nullptr ? (*oldMarks)[i] : 0);
  }
  return path->count != oldCount ? result : 0;
}

// Where the thread Plines' parameters lie against the path's.
enum class Place {
  kAmong,      // spread among the path's points
  kBefore,     // all before the path's first point
  kAfter,      // all after the path's last point
  kInOneGap,   // all between two neighbouring points of the path
  kOnOnePoint  // all on one point of the path, ties with it and each other
};

struct MergeCase {
  const char* name;
  bool descending;
  int pathPoints;    // points of the path before the merge
  int threads;       // thread Plines
  int threadPoints;  // at most this many points per thread Pline
  int pathCapacity;  // the path's room before the merge (it grows when full)
  bool pathAxes;     // the path has axes and flags
  double nearShare;  // share of parameters placed on or within the tolerance of another
  // Share of the path's own parameters placed on or within the tolerance of
  // the one before (the merge leaves such points out of the path's runs).
  double pathNearShare = 0.0;
  // The thread Plines as a pass's tasks fill them: one run of parameters cut
  // into contiguous ranges, range k in list k (in a drawn order of the lists
  // when shuffled), some ranges empty, a range's first parameter often that
  // of the range before.
  bool ranges = false;
  bool shuffled = false;
  // First room of every thread Pline (they grow when filled past it).
  int listRoom = kDropThreadPlineCapacity;
  Place place = Place::kAmong;
};

class ThreadPlinesMerge : public ::testing::TestWithParam<MergeCase> {};

// Status words of every kind the passes store, gaps with a kind byte among
// them (a merge stores those without it).
constexpr PointStatus kWords[] = {0x0000, 0x0001, 0x0101, 0x0200, 0x0201, 0x0401, 0x0064};

// Parameters in the path's direction: steps of about 0.1, some of them on a
// parameter already drawn or within the merge tolerance of it, and a share
// selfNear of them on or near the one drawn just before.
std::vector<double> drawParams(std::mt19937* rng, int n, const std::vector<double>& others,
                               const MergeCase& c, double selfNear = 0.0) {
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::vector<double> out;
  double t = 0.0;
  for (int k = 0; k < n; ++k) {
    t += 0.05 + 0.1 * unit(*rng);
    double p = t;
    if (selfNear > 0.0 && !out.empty() && unit(*rng) < selfNear) {
      const double step[] = {0.0, 0.5 * kDropMergeTol, kDropMergeTol, 1.5 * kDropMergeTol};
      out.push_back(out.back() + step[(*rng)() % 4]);
      continue;
    }
    if (!others.empty() && unit(*rng) < c.nearShare) {
      const double o = others[static_cast<std::size_t>((*rng)() % others.size())];
      const double nudge[] = {0.0, 0.5 * kDropMergeTol, kDropMergeTol, -0.9 * kDropMergeTol,
                              1.5 * kDropMergeTol};
      p = o + nudge[(*rng)() % 5];
    }
    out.push_back(p);
  }
  std::sort(out.begin(), out.end());
  if (c.descending) {
    for (double& p : out) p = 100.0 - p;
  }
  return out;
}

// The parameters of a thread Pline moved where the case places them against
// the path's own (own in the path's direction, params as drawn).
std::vector<double> placed(std::vector<double> params, const std::vector<double>& own,
                           const MergeCase& c) {
  if (c.place == Place::kAmong || own.empty()) return params;
  // In ascending terms (a descending path's parameters are 100 less the
  // drawn ones): the drawn values run from 0 to about 0.15 a point.
  std::vector<double> up = own;
  if (c.descending) {
    for (double& p : up) p = 100.0 - p;
    for (double& p : params) p = 100.0 - p;
  }
  const double span = 0.15 * static_cast<double>(params.size()) + 1.0;
  const std::size_t mid = up.size() / 2;
  const double lo = up[mid > 0 ? mid - 1 : 0];
  const double hi = up[mid];
  for (double& p : params) {
    switch (c.place) {
      case Place::kBefore:
        p = up.front() - span + p;
        break;
      case Place::kAfter:
        p = up.back() + 1.0 + p;
        break;
      case Place::kInOneGap:
        p = mid > 0 ? lo + (hi - lo) * (0.01 + 0.98 * p / span) : hi - 1.0 + p / span;
        break;
      case Place::kOnOnePoint:
        p = hi;
        break;
      case Place::kAmong:
        break;
    }
  }
  std::sort(params.begin(), params.end());
  if (c.descending) {
    for (double& p : params) p = 100.0 - p;
  }
  return params;
}

void fill(std::mt19937* rng, Pline* pl, const std::vector<double>& params) {
  std::uniform_real_distribution<double> coord(-5.0, 5.0);
  for (const double p : params) {
    const Vec3d point{coord(*rng), coord(*rng), coord(*rng)};
    const Vec3d axis{coord(*rng), coord(*rng), coord(*rng)};
    const PointStatus word = kWords[(*rng)() % (sizeof kWords / sizeof kWords[0])];
    ASSERT_GE(plineAppend(pl, p, &point, word, &axis, static_cast<int>((*rng)() % 3)), 0);
  }
}

// The thread Plines of a pass split into tasks (MergeCase::ranges).
void fillRanges(std::mt19937* rng, ThreadPlines* set, const std::vector<double>& own,
                const MergeCase& c) {
  const int lists = set->count;
  const int total = static_cast<int>((*rng)() % static_cast<unsigned>(lists * c.threadPoints + 1));
  std::vector<double> run = drawParams(rng, total, own, c);
  std::vector<int> cuts{0, total};
  for (int k = 1; k < lists; ++k)
    cuts.push_back(total > 0 ? static_cast<int>((*rng)() % static_cast<unsigned>(total + 1)) : 0);
  std::sort(cuts.begin(), cuts.end());
  std::vector<int> order(static_cast<std::size_t>(lists));
  for (int l = 0; l < lists; ++l) order[static_cast<std::size_t>(l)] = l;
  if (c.shuffled) std::shuffle(order.begin(), order.end(), *rng);
  for (int k = 0; k < lists; ++k) {
    const auto begin = static_cast<std::size_t>(cuts[static_cast<std::size_t>(k)]);
    const auto end = static_cast<std::size_t>(cuts[static_cast<std::size_t>(k) + 1]);
    // The range starts on the parameter the one before ended on.
    if (begin > 0 && begin < end && (*rng)() % 2 == 0) run[begin] = run[begin - 1];
    fill(rng, set->plines[order[static_cast<std::size_t>(k)]],
         std::vector<double>(run.begin() + static_cast<std::ptrdiff_t>(begin),
                             run.begin() + static_cast<std::ptrdiff_t>(end)));
  }
}

// Every array the path holds, the count and the room.
void expectSameMerge(const Pline* a, const Pline* b) {
  EXPECT_EQ(a->capacity, b->capacity);
  tsupport::expectSamePline(a, b);
}

// Merges `rounds` seeded random cases of a row with one scratch, on a task
// team of `team` threads (0: outside any team), and expects the path,
// result, fresh flags and carried marks of the plain merge.
void expectPlainMerges(const MergeCase& c, int rounds, int team) {
  std::mt19937 rng(20261213u);
  MergeScratch scratch;
  for (int round = 0; round < rounds; ++round) {
    SCOPED_TRACE(round);
    const std::vector<double> own = drawParams(&rng, c.pathPoints, {}, c, c.pathNearShare);
    PlinePtr path(plineNew(c.pathCapacity, c.pathAxes ? 1 : 0));
    ASSERT_TRUE(path);
    fill(&rng, path.get(), own);
    ThreadPlines* set = threadPlinesNew(c.threads, c.listRoom);
    ASSERT_NE(set, nullptr);
    for (int l = 0; l < set->count; ++l)
      ASSERT_EQ(set->plines[l]->capacity, std::max(c.listRoom, 1));
    if (c.ranges) {
      fillRanges(&rng, set, own, c);
    } else {
      for (int l = 0; l < c.threads; ++l) {
        const int n = static_cast<int>(rng() % static_cast<unsigned>(c.threadPoints + 1));
        const std::vector<double> params = placed(drawParams(&rng, n, own, c), own, c);
        ASSERT_TRUE(std::is_sorted(params.begin(), params.end(), [&](double a, double b) {
          return c.descending ? a > b : a < b;
        }));
        if (!params.empty() && !own.empty() && c.place == Place::kBefore) {
          EXPECT_TRUE(c.descending ? params.back() > own.front() : params.back() < own.front());
        }
        if (!params.empty() && !own.empty() && c.place == Place::kAfter) {
          EXPECT_TRUE(c.descending ? params.front() < own.back() : params.front() > own.back());
        }
        fill(&rng, set->plines[l], params);
      }
    }
    std::vector<uint8_t> marks;
    for (int i = 0; i < path->count; ++i) marks.push_back(static_cast<uint8_t>(rng() % 2));
    // A pass may write a status word in place, a gap with its kind byte
    // included: the merge stores it as an append would.
    for (int i = 0; i < path->count; i += 3) {
      path->status[i] = kWords[rng() % (sizeof kWords / sizeof kWords[0])];
    }
    PlinePtr expected(plineNew(c.pathCapacity, c.pathAxes ? 1 : 0));
    ASSERT_EQ(plineCopy(expected.get(), path.get()), 1);
    for (int i = 0; i < path->count; ++i) expected->status[i] = path->status[i];

    std::vector<uint8_t> freshA, marksA, freshB, marksB;
    const int want = referenceMerge(set, expected.get(), &marks, &freshA, &marksA);
    int got = 0;
    const auto merge = [&] {
      got = threadPlinesMergeMarked(set, path.get(), &marks, &freshB, &marksB, &scratch);
    };
    if (team > 0) {
      const int saved = omp_get_max_threads();
      omp_set_num_threads(team);
      parallelTaskTeam(1LL << 30, 1, merge);
      omp_set_num_threads(saved);
    } else {
      merge();
    }
    EXPECT_EQ(got, want);
    expectSameMerge(path.get(), expected.get());
    EXPECT_EQ(freshB, freshA);
    EXPECT_EQ(marksB, marksA);
    threadPlinesFree(set);
  }
}

// The merge that reuses its scratch gives the path, result, fresh flags and
// carried marks of the plain merge, ties and near parameters included, over
// seeded random cases, one scratch for all cases of a row.
TEST_P(ThreadPlinesMerge, GivesWhatThePlainMergeGives) { expectPlainMerges(GetParam(), 60, 0); }

INSTANTIATE_TEST_SUITE_P(
    Rows, ThreadPlinesMerge,
    ::testing::Values(
        MergeCase{"ascending", false, 40, 3, 12, 64, true, 0.2},
        MergeCase{"descending", true, 40, 3, 12, 64, true, 0.2},
        MergeCase{"mostly_ties_and_near", false, 30, 4, 20, 64, true, 0.9},
        MergeCase{"descending_mostly_near", true, 30, 4, 20, 64, true, 0.9},
        MergeCase{"grows_past_capacity", false, 20, 2, 40, 21, true, 0.1},
        MergeCase{"empty_path", false, 0, 3, 10, 1, true, 0.0},
        MergeCase{"one_point_path", true, 1, 2, 8, 1, true, 0.5},
        MergeCase{"path_without_axes", false, 30, 2, 10, 64, false, 0.3},
        MergeCase{"nothing_pending", false, 20, 2, 0, 32, true, 0.0},
        MergeCase{"path_points_within_tolerance", false, 40, 3, 6, 64, true, 0.2, 0.3},
        MergeCase{"descending_path_points_within_tolerance", true, 40, 2, 6, 64, true, 0.3, 0.4},
        MergeCase{"few_thread_points_long_path_runs", false, 120, 2, 2, 128, true, 0.3, 0.1},
        MergeCase{"grows_past_capacity_with_near_path_points", true, 30, 2, 30, 31, false, 0.2,
                  0.3},
        // A task team's 32 lists of a few points each over a long path: most
        // of the path's points move, past points left out on either side.
        MergeCase{"many_lists_over_a_long_path", false, 600, 32, 4, 256, true, 0.2, 0.05},
        MergeCase{"descending_many_lists_over_a_long_path", true, 600, 32, 4, 700, true, 0.2, 0.05},
        // The first pass of a drop: the path empty, its samples as ranges of
        // the tasks; later passes: middles between the path's points.
        MergeCase{"task_ranges_into_an_empty_path", false, 0, 32, 40, 1, true, 0.0, 0.0, true},
        MergeCase{"task_ranges_over_a_path", false, 300, 32, 8, 512, true, 0.3, 0.05, true},
        MergeCase{"descending_task_ranges_over_a_path", true, 300, 32, 8, 512, true, 0.3, 0.05,
                  true},
        MergeCase{"task_ranges_in_any_list_order", false, 100, 8, 20, 128, true, 0.3, 0.0, true,
                  true},
        MergeCase{"descending_task_ranges_in_any_list_order", true, 100, 8, 20, 128, true, 0.3, 0.0,
                  true, true},
        // Lists made with little room (a blend's many small tasks) grow
        // while their tasks fill them; no room asked for is room for one.
        MergeCase{"task_ranges_in_lists_of_little_room", false, 300, 32, 8, 512, true, 0.3, 0.05,
                  true, false, 2},
        MergeCase{"lists_asked_for_no_room", true, 40, 3, 12, 64, true, 0.2, 0.0, false, false, 0},
        // A refinement pass of a wide team: 128 lists of a point or two,
        // ranges in any list order, a range often starting on the parameter
        // the one before ended on (a tie between lists other than neighbours).
        MergeCase{"wide_team_ranges_in_any_list_order", false, 400, 128, 2, 512, true, 0.3, 0.05,
                  true, true},
        MergeCase{"descending_wide_team_ranges_in_any_list_order", true, 400, 128, 2, 512, true,
                  0.3, 0.05, true, true},
        // Many overlapping lists, most heads tied with the path's and with
        // each other's: the lower list first on every tie, however many wait.
        MergeCase{"many_overlapping_lists_mostly_tied", false, 60, 128, 4, 64, true, 0.9},
        MergeCase{"descending_many_overlapping_lists_mostly_tied", true, 60, 128, 4, 64, true, 0.9},
        // One, three and eight lists over paths of odd sizes, every point
        // of the lists before the path, after it, in one of its gaps (a run
        // of many between two of its points) or on one of its points.
        MergeCase{"one_list_before_the_path", false, 37, 1, 23, 64, true, 0.0, 0.0, false, false,
                  kDropThreadPlineCapacity, Place::kBefore},
        MergeCase{"three_lists_after_the_path", false, 37, 3, 23, 64, true, 0.0, 0.0, false, false,
                  kDropThreadPlineCapacity, Place::kAfter},
        MergeCase{"eight_lists_in_one_gap", false, 37, 8, 23, 64, true, 0.0, 0.0, false, false,
                  kDropThreadPlineCapacity, Place::kInOneGap},
        MergeCase{"three_lists_on_one_point", false, 37, 3, 5, 64, true, 0.0, 0.0, false, false,
                  kDropThreadPlineCapacity, Place::kOnOnePoint},
        MergeCase{"descending_eight_lists_before_the_path", true, 37, 8, 23, 64, true, 0.0, 0.0,
                  false, false, kDropThreadPlineCapacity, Place::kBefore},
        MergeCase{"descending_one_list_after_the_path", true, 37, 1, 23, 64, true, 0.0, 0.0, false,
                  false, kDropThreadPlineCapacity, Place::kAfter},
        MergeCase{"descending_three_lists_in_one_gap", true, 37, 3, 23, 64, true, 0.0, 0.0, false,
                  false, kDropThreadPlineCapacity, Place::kInOneGap},
        MergeCase{"one_list_in_one_gap_of_a_two_point_path", false, 2, 1, 99, 3, false, 0.0, 0.0,
                  false, false, kDropThreadPlineCapacity, Place::kInOneGap},
        MergeCase{"eight_lists_in_one_gap_near_path_points", false, 41, 8, 11, 64, true, 0.0, 0.3,
                  false, false, kDropThreadPlineCapacity, Place::kInOneGap}),
    [](const ::testing::TestParamInfo<MergeCase>& info) { return std::string(info.param.name); });

class ThreadPlinesMergeOnTeam : public ::testing::TestWithParam<MergeCase> {};

// Inside a task team the points of the thread Plines go to their places as
// tasks, each a part of them that may begin and end inside a run: the merge
// is still the plain one, for any team.
TEST_P(ThreadPlinesMergeOnTeam, GivesWhatThePlainMergeGives) {
  for (const int team : {1, 3, 8}) {
    SCOPED_TRACE(team);
    expectPlainMerges(GetParam(), 4, team);
  }
}

// Rows of several thousand thread points: many parts of a merge.
INSTANTIATE_TEST_SUITE_P(
    Rows, ThreadPlinesMergeOnTeam,
    ::testing::Values(
        // A first pass: the path empty, its samples as ranges of the tasks.
        MergeCase{"task_ranges_into_an_empty_path", false, 0, 49, 301, 1, true, 0.0, 0.0, true},
        MergeCase{"descending_task_ranges_into_an_empty_path", true, 0, 37, 413, 1, true, 0.0, 0.0,
                  true, true},
        // Middles between the path's points, a share of them tied with the
        // path's or within the tolerance of them.
        MergeCase{"task_ranges_over_a_path", false, 3001, 32, 203, 4096, true, 0.3, 0.05, true},
        MergeCase{"descending_lists_mostly_tied", true, 2001, 9, 1201, 2001, true, 0.9, 0.1},
        MergeCase{"path_without_axes", false, 1501, 5, 2999, 64, false, 0.3}),
    [](const ::testing::TestParamInfo<MergeCase>& info) { return std::string(info.param.name); });

}  // namespace
