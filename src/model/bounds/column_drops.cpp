#include "model/bounds/column_drops.h"

#include <atomic>
#include <cmath>
#include <memory>

#include "base/messages/messages.h"
#include "base/parallel_team.h"
#include "boundaries/bnd_intervals.h"
#include "geometry/curves/curve.h"
#include "model/contact/contact_settings.h"
#include "model/drop/curve/drop_along_curve.h"
#include "model/mesh/model.h"

namespace {

// Points a column's path holds beyond one per row before it grows.
constexpr int kColumnPathSpare = 10;

struct CurveFree {
  void operator()(CurveRec* c) const { curveFree(c); }
};
struct PairsFree {
  void operator()(ItemArray* a) const { itemArrayFree(a); }
};

// Intervals a column's pair list starts with.
constexpr int kColumnIntervals = 8;

// Switches the curve-z floor on for one drop and back afterwards.
class CurveZFloor {
 public:
  explicit CurveZFloor(bool on) : on_(on) {
    if (on_) contactSetCurveZFloor(1);
  }
  ~CurveZFloor() {
    if (on_) contactSetCurveZFloor(0);
  }
  CurveZFloor(const CurveZFloor&) = delete;
  CurveZFloor& operator=(const CurveZFloor&) = delete;

 private:
  bool on_;
};

}  // namespace

bool columnGridOver(const BoundaryRec& boundary, double step, ColumnGrid* grid) {
  if (!(step > 0) || !std::isfinite(step)) return false;
  const double cols = std::floor((boundary.xMax - boundary.xMin) / step) + 1;
  const double rows = std::floor((boundary.yMax - boundary.yMin) / step) + 1;
  if (!(cols >= 1 && rows >= 1 && cols * rows <= kColumnGridMaxCells)) return false;
  *grid = ColumnGrid{boundary.xMin, boundary.yMin, static_cast<int>(rows), static_cast<int>(cols),
                     step};
  return true;
}

namespace {

// Drops the tool along column j on its own model copy and boundary record
// and hands the path to the visitor.  A fill result.
int dropColumn(const ModelRec* model, const BoundaryRec* boundary, const ColumnGrid& grid, int j,
               const std::function<void(int j, Pline* path)>& column) {
  std::unique_ptr<ModelRec, ModelCopyFree> copy(modelCopy(model));
  if (!copy) return kColumnsFailed;
  copy->maxStep = grid.step;
  copy->minStep = grid.step;
  copy->contactMode = 0;
  // The whole height of the part counts: no level limits these samples.
  const double z = model->boxMin.z;
  copy->floorZ = z;
  copy->topZ = model->boxMax.z + (model->tool != nullptr ? model->tool->radius : 0.0) + 1;
  const double x = grid.x0 + j * grid.step;
  const Vec3d a{x, grid.y0, z};
  const Vec3d b{x, grid.y0 + (grid.rows - 1) * grid.step, z};
  std::unique_ptr<CurveRec, CurveFree> line(curveNewLine3d(&a, &b));
  std::unique_ptr<Pline, PlineFree> path(plineNew(grid.rows + kColumnPathSpare, 1));
  std::unique_ptr<ItemArray, PairsFree> pairs(bndPairListNew(kColumnIntervals));
  if (!line || !path || !pairs) return kColumnsFailed;
  // The column's own record of the boundary holds its inside intervals:
  // the boundary itself is shared by the columns and only read.
  BoundaryRec own{};
  if (boundary != nullptr) {
    const int n = bndCurveIntervalsAppend(boundary, line.get(), pairs.get());
    if (n < 0) return kColumnsFailed;
    own = *boundary;
    own.next = nullptr;
    own.intervals = static_cast<BndPair*>(pairs->items);
    own.intervalCount = n;
    copy->boundaryChain = &own;
  }
  copy->guideCurve = line.get();
  const int dropped = copy->kind == kModelKindFacets ? contactDropAlongCurve(copy.get(), path.get())
                                                     : projDropAlongCurve(copy.get(), path.get());
  if (dropped == -3) return kColumnsCancelled;
  if (dropped < 0) return kColumnsFailed;
  column(j, path.get());
  return kColumnsDone;
}

}  // namespace

int columnGridFill(const ModelRec* model, const BoundaryRec* boundary, const ColumnGrid& grid,
                   bool curveZFloor, const std::function<void(int j, Pline* path)>& column) {
  const CurveZFloor floor(curveZFloor);
  // One column is a thread's least work: each holds a drop of a row of
  // samples, which runs on the column's thread.
  std::atomic<int> state{kColumnsDone};
  parallelFor(grid.cols, 1, [&](int j) {
    if (state.load() != kColumnsDone) return;
    int result = kColumnsCancelled;
    if (cycCheckBreak() == 0) result = dropColumn(model, boundary, grid, j, column);
    int expected = kColumnsDone;
    if (result != kColumnsDone) state.compare_exchange_strong(expected, result);
  });
  return state.load();
}

int columnPointAt(Pline* path, int i, double step) {
  return plineFindParam(path, i * step, nullptr, nullptr, nullptr);
}
