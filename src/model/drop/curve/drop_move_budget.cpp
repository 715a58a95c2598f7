// The budget of a dropped path's reduction from the moves its drop measured
// (declared in drop_along_curve.h).
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include "model/drop/curve/drop_along_curve.h"

namespace {

// A move's ends as bits for the table's hash: +0.0 makes a negative zero
// the zero it compares equal to.
uint64_t endsHash(double from, double to) {
  const uint64_t a = std::bit_cast<uint64_t>(from + 0.0);
  const uint64_t b = std::bit_cast<uint64_t>(to + 0.0);
  uint64_t h = a * 0x9e3779b97f4a7c15ull ^ (b + 0x632be59bd9b4e019ull + (a << 6) + (a >> 2));
  h ^= h >> 29;
  h *= 0xbf58476d1ce4e5b9ull;
  return h ^ (h >> 32);
}

}  // namespace

// The measured moves go into an open-addressed table by their ends, a later
// record of equal ends in the slot of the earlier one, so that each move of
// the path finds its last figures in one probe run instead of a sort of the
// records and a search per move.  Ends that are not numbers never compare
// equal to a move's, so their records are left out.
void dropMoveBudget(const std::vector<DropMoveDeviation>& measured, const Pline* path,
                    double precision, PlineMoveBudget* budget) {
  budget->precision = precision;
  budget->moves.clear();
  // Without a precision there is nothing to keep: the reduction's
  // tolerance alone decides.
  if (path == nullptr || path->count < 2 || !(precision > 0.0)) return;
  budget->moves.assign(static_cast<std::size_t>(path->count - 1), PlineMoveDeviation{});
  if (measured.empty()) return;
  // At most half full: short probe runs.
  std::size_t size = 16;
  while (size < 2 * measured.size()) size *= 2;
  const std::size_t mask = size - 1;
  constexpr int32_t kEmpty = -1;
  std::vector<int32_t> table(size, kEmpty);
  for (std::size_t r = 0; r < measured.size(); ++r) {
    const DropMoveDeviation& m = measured[r];
    if (std::isnan(m.from) || std::isnan(m.to)) continue;
    for (std::size_t s = endsHash(m.from, m.to) & mask;; s = (s + 1) & mask) {
      const int32_t at = table[s];
      if (at == kEmpty || (measured[static_cast<std::size_t>(at)].from == m.from &&
                           measured[static_cast<std::size_t>(at)].to == m.to)) {
        table[s] = static_cast<int32_t>(r);
        break;
      }
    }
  }
  for (int k = 0; k + 1 < path->count; ++k) {
    const double u = std::min(path->params[k], path->params[k + 1]);
    const double v = std::max(path->params[k], path->params[k + 1]);
    if (std::isnan(u) || std::isnan(v)) continue;
    for (std::size_t s = endsHash(u, v) & mask;; s = (s + 1) & mask) {
      const int32_t at = table[s];
      if (at == kEmpty) break;
      const DropMoveDeviation& m = measured[static_cast<std::size_t>(at)];
      if (m.from == u && m.to == v) {
        budget->moves[static_cast<std::size_t>(k)] = m.deviation;
        break;
      }
    }
  }
}
