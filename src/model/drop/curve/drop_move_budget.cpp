// The budget of a dropped path's reduction from the moves its drop measured
// (declared in drop_along_curve.h).
#include <algorithm>
#include <vector>

#include "model/drop/curve/drop_along_curve.h"

void dropMoveBudget(const std::vector<DropMoveDeviation>& measured, const Pline* path,
                    double precision, PlineMoveBudget* budget) {
  budget->precision = precision;
  budget->moves.clear();
  // Without a precision there is nothing to keep: the reduction's
  // tolerance alone decides.
  if (path == nullptr || path->count < 2 || !(precision > 0.0)) return;
  // The last figures of a move count: sorted by its ends, stable, so that of
  // equal keys the last one recorded comes last.
  std::vector<DropMoveDeviation> byEnds(measured);
  const auto ends = [](const DropMoveDeviation& u, const DropMoveDeviation& v) {
    return u.from < v.from || (u.from == v.from && u.to < v.to);
  };
  std::stable_sort(byEnds.begin(), byEnds.end(), ends);
  budget->moves.assign(static_cast<std::size_t>(path->count - 1), PlineMoveDeviation{});
  for (int k = 0; k + 1 < path->count; ++k) {
    const double u = std::min(path->params[k], path->params[k + 1]);
    const double v = std::max(path->params[k], path->params[k + 1]);
    const DropMoveDeviation key{u, v, {}};
    auto at = std::upper_bound(byEnds.begin(), byEnds.end(), key, ends);
    if (at == byEnds.begin()) continue;
    --at;
    if (at->from == u && at->to == v) budget->moves[static_cast<std::size_t>(k)] = at->deviation;
  }
}
