#include "model/drop/curve/team/pass_ranges.h"

#include <algorithm>

void dropPassRanges(int n, int tasks, int team, std::vector<int>* bounds) {
  bounds->assign(1, 0);
  if (n <= 0) {
    bounds->push_back(0);
    return;
  }
  // A quarter of an equal range: the ranges stay few enough that their
  // lists cost the merge little, and each still holds a few samples.
  const long long quarters = 4LL * std::max(tasks, 1);
  const long long least = std::max<long long>(kPassRangeMinItems, (n + quarters - 1) / quarters);
  const long long share = 2LL * std::max(team, 1);
  long long at = 0;
  while (at < n) {
    const long long left = n - at;
    at += std::min(left, std::max(least, (left + share - 1) / share));
    bounds->push_back(static_cast<int>(at));
  }
}
