/*
 * Checks dropMoveBudget against plainBudget, a direct reading of its rule, on paths laid along the
 * x axis with each point's parameter equal to its x. The table's cases cover a repeated record
 * (the last one wins), descending paths, moves split after they were measured, negative zero and
 * NaN ends. Two generated cases each hold 1000 moves with shuffled, repeated and non-matching
 * records. A separate test covers zero precision, a path with one point and an empty record list.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "model/drop/curve/drop_along_curve.h"

namespace {

// The budget as its definition reads: each move of the path takes the
// figures of the last record whose ends equal its own (in either order),
// none when no record does.
std::vector<PlineMoveDeviation> plainBudget(const std::vector<DropMoveDeviation>& measured,
                                            const std::vector<double>& params) {
  // One slot per move, default-constructed, so a move that no record matches keeps the figures of
  // PlineMoveDeviation{}.
  std::vector<PlineMoveDeviation> moves(params.size() - 1);
  for (std::size_t k = 0; k + 1 < params.size(); ++k) {
    const double u = std::min(params[k], params[k + 1]);
    const double v = std::max(params[k], params[k + 1]);
    // Scans from the end so the latest record wins: in LastRecordOfAMoveWins, records 0 and 2 both
    // span (0, 0.5), record 2 is met first, and move 0 gets {5, 6}.
    for (std::size_t r = measured.size(); r-- > 0;) {
      // Plain == comparison, so -0.0 matches 0.0 and a NaN end never matches, which is what the
      // negative-zero and NaN cases expect of dropMoveBudget.
      if (measured[r].from == u && measured[r].to == v) {
        moves[k] = measured[r].deviation;
        break;
      }
    }
  }
  return moves;
}

PlinePtr pathThrough(const std::vector<double>& params) {
  // Each point sits at (parameter, 0, 0) with contact kind, cut code and no axis.
  PlinePtr path(plineNew(static_cast<int>(params.size()), 0));
  for (std::size_t i = 0; i < params.size(); ++i) {
    const Vec3d p{params[i], 0.0, 0.0};
    plineAppend(path.get(), params[i], &p, pointStatusMake(kPointKindContact, kPointCut), nullptr,
                0);
  }
  return path;
}

struct BudgetCase {
  std::string name;
  std::vector<double> params;
  std::vector<DropMoveDeviation> measured;
};

// A path of n moves over [0, 1] and records of its moves and of moves it
// does not have (ends from a coarser split), each move measured up to three
// times with other figures, in a seeded shuffled order: many records share
// probe runs in the table.
BudgetCase manyRecords(const std::string& name, int n, bool descending) {
  BudgetCase c{name, {}, {}};
  // When descending, the path runs from 1 down to 0: for n = 1000, i = 0 gives 1.0 and i = 1000
  // gives 0.0.
  for (int i = 0; i <= n; ++i) c.params.push_back(static_cast<double>(descending ? n - i : i) / n);
  std::mt19937 rng(20261214);
  std::uniform_int_distribution<int> times(0, 3);
  for (int i = 0; i < n; ++i) {
    const double a = static_cast<double>(i) / n;
    const double b = static_cast<double>(i + 1) / n;
    // Draws zero to three records per move, and t makes each one's figures differ, so only the
    // correct last record gives the expected values.
    for (int t = times(rng); t > 0; --t) {
      c.measured.push_back({a, b, {0.001 * i + t, 0.002 * i - t}});
    }
    // Every third move also gets a record spanning two moves; no move of the path has those ends,
    // so its {7, 7} must never appear in the budget.
    if (i % 3 == 0) c.measured.push_back({a, static_cast<double>(i + 2) / n, {7.0, 7.0}});
  }
  // Mixes the record order so that a move's last record need not be next to its others.
  std::shuffle(c.measured.begin(), c.measured.end(), rng);
  return c;
}

std::vector<BudgetCase> budgetCases() {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  return {
      {"LastRecordOfAMoveWins",
       {0.0, 0.5, 1.0},
       {{0.0, 0.5, {1.0, 2.0}}, {0.5, 1.0, {3.0, 4.0}}, {0.0, 0.5, {5.0, 6.0}}}},
      {"DescendingPathFindsItsMovesByAscendingEnds",
       {1.0, 0.5, 0.0},
       {{0.5, 1.0, {1.0, 2.0}}, {0.0, 0.5, {3.0, 4.0}}}},
      {"MovesSplitSinceTheirRecordGetNone",
       {0.0, 0.25, 0.5, 1.0},
       {{0.0, 0.5, {1.0, 1.0}}, {0.5, 1.0, {2.0, 2.0}}}},
      {"NegativeZeroIsTheZeroOfTheMove",
       {0.0, 0.5, 1.0},
       {{0.0, 0.5, {1.0, 2.0}}, {-0.0, 0.5, {3.0, 4.0}}, {0.5, 1.0, {5.0, 6.0}}}},
      {"NegativeZeroOfThePathFindsItsRecord", {-0.0, 0.5}, {{0.0, 0.5, {1.0, 2.0}}}},
      {"RecordsOfNoNumberMatchNothing",
       {0.0, 0.5, 1.0},
       {{0.0, 0.5, {1.0, 2.0}}, {nan, 0.5, {3.0, 4.0}}, {0.5, nan, {5.0, 6.0}}}},
      {"ManyRecordsAscending", {}, {}},
      {"ManyRecordsDescending", {}, {}},
  };
}

class DropMoveBudgetTable : public testing::TestWithParam<BudgetCase> {};

TEST_P(DropMoveBudgetTable, EveryMoveGetsTheFiguresOfItsLastRecord) {
  BudgetCase c = GetParam();
  // The generated cases are built here, from the placeholder rows named in the table, rather than
  // when the table is made.
  if (c.name == "ManyRecordsAscending") c = manyRecords(c.name, 1000, false);
  if (c.name == "ManyRecordsDescending") c = manyRecords(c.name, 1000, true);
  const PlinePtr path = pathThrough(c.params);
  PlineMoveBudget budget;
  dropMoveBudget(c.measured, path.get(), 0.01, &budget);
  EXPECT_EQ(budget.precision, 0.01);
  const std::vector<PlineMoveDeviation> want = plainBudget(c.measured, c.params);
  ASSERT_EQ(budget.moves.size(), want.size());
  for (std::size_t k = 0; k < want.size(); ++k) {
    EXPECT_EQ(budget.moves[k].into, want[k].into) << "move " << k;
    EXPECT_EQ(budget.moves[k].air, want[k].air) << "move " << k;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, DropMoveBudgetTable, testing::ValuesIn(budgetCases()),
                         [](const testing::TestParamInfo<BudgetCase>& info) {
                           return info.param.name;
                         });

// Zero precision and a one-point path both empty a list that was filled in advance; no records
// with one move still give one move with default figures.
TEST(DropMoveBudget, NoPrecisionOrNoMoveGivesNoFigures) {
  const std::vector<DropMoveDeviation> measured{{0.0, 1.0, {1.0, 1.0}}};
  PlineMoveBudget budget;
  budget.moves.resize(3);
  const PlinePtr two = pathThrough({0.0, 1.0});
  dropMoveBudget(measured, two.get(), 0.0, &budget);
  EXPECT_TRUE(budget.moves.empty());
  const PlinePtr one = pathThrough({0.0});
  dropMoveBudget(measured, one.get(), 0.01, &budget);
  EXPECT_TRUE(budget.moves.empty());
  dropMoveBudget({}, two.get(), 0.01, &budget);
  ASSERT_EQ(budget.moves.size(), 1u);
  EXPECT_EQ(budget.moves[0].into, PlineMoveDeviation{}.into);
}

}  // namespace
