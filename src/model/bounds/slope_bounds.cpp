/*
 * Builds slope boundaries one outer boundary at a time. slopeGridFill samples heights and in-range
 * marks from columns of tool drops. slopeGridCheckNeighbours clears marks across steep steps. The
 * marks are then copied into a CellMarks, single holes are filled, and the traced segments are
 * written and read back as a boundary chain. bndMakeSlopeBoundaries threads a tail pointer through
 * slopeBoundariesOf, so each outer boundary's chain lands after the previous one's. A failure or
 * cancel in any boundary frees all that was made, while a boundary with no marked cell adds
 * nothing and the loop goes on.
 */
#include "model/bounds/slope_bounds.h"

#include <cmath>
#include <memory>
#include <new>

#include "base/messages/messages.h"
#include "boundaries/records/bnd_file.h"
#include "model/bounds/column_drops.h"
#include "model/drop/curve/contact_sample.h"

SlopeGrid slopeGridNew(const ColumnGrid& cg) {
  const size_t n = static_cast<size_t>(cg.rows) * cg.cols;
  // Both spacings take cg's single step, so the cells are square.
  return SlopeGrid{cg.x0,
                   cg.y0,
                   cg.rows,
                   cg.cols,
                   cg.step,
                   cg.step,
                   std::vector<int16_t>(n, 0),
                   std::vector<double>(n, 0.0)};
}

int slopeGridFill(const ModelRec* model, BoundaryRec* boundary, double maxAngle, double flatAngle,
                  SlopeGrid* grid) {
  // The column grid is rebuilt with colSpacing as its only step, so rowSpacing is taken to equal
  // it, as slopeGridNew makes it.
  const ColumnGrid cg{grid->x0, grid->y0, grid->rows, grid->cols, grid->colSpacing};
  const double missing = std::nan("");
  const int filled = columnGridFill(model, boundary, cg, false, [&](int j, Pline* path) {
    for (int i = 0; i < grid->rows; ++i) {
      const int k = columnPointAt(path, i, cg.step);
      const size_t at = grid->at(i, j);
      // A row with no point in this column keeps mark 0 and is flagged by NaN until the pass
      // below.
      if (k < 0) {
        grid->heights[at] = missing;
        continue;
      }
      const Vec3d p = path->points[k];
      grid->heights[at] = p.z;
      // Gaps and points without a second vector still give their height but keep mark 0.
      if (pointStatusCode(path->status[k]) == kPointGap || path->axes == nullptr) continue;
      if (model->boundaryFlag == 0 && pointStatusKind(path->status[k]) == 0) continue;
      const int inRange =
          toolShapeSlopeInRange(model->tool, &p, &path->axes[k], maxAngle, flatAngle);
      grid->marks[at] = inRange > 0 ? 1 : 0;
    }
  });
  if (filled != kColumnsDone) return filled;
  // A cell whose point is missing takes the height of the last point found
  // before it, column by column; before the first one, the model's lowest
  // height.
  double last = model->boxMin.z;
  // last is not reset between columns, so a miss at the start of column j takes the last height
  // found in column j - 1; only misses before any point at all get boxMin.z.
  for (int j = 0; j < grid->cols; ++j) {
    for (int i = 0; i < grid->rows; ++i) {
      double& h = grid->heights[grid->at(i, j)];
      if (std::isnan(h)) {
        h = last;
      } else {
        last = h;
      }
    }
  }
  return filled;
}

namespace {

// The slope boundaries of one outer boundary appended at *tail.  1, 0 when
// none, -1 failure, -2 cancelled.
int slopeBoundariesOf(const ModelRec* model, BoundaryRec* boundary, double a, int mode,
                      double maxAngle, double flatAngle, const char* dir, BoundaryRec*** tail) {
  ColumnGrid cg{};
  if (!columnGridOver(*boundary, a, &cg)) return -1;
  SlopeGrid grid = slopeGridNew(cg);
  const int filled = slopeGridFill(model, boundary, maxAngle, flatAngle, &grid);
  // A cancel is told apart first, so the caller can report it as -2 rather than as a failure.
  if (filled == kColumnsCancelled) return -2;
  if (filled < 0) return -1;
  slopeGridCheckNeighbours(&grid, maxAngle);
  CellMarks marks(grid.rows, grid.cols);
  // Any mark of 1 or more becomes 1 in the copy that is traced; the grid's own marks stay as they
  // are.
  for (size_t k = 0; k < marks.cells.size(); ++k) marks.cells[k] = grid.marks[k] >= 1 ? 1 : 0;
  cellMarksFillHoles(&marks);
  Seg2ListPtr list(listSeg2New(kMarksSegCapacity));
  if (!list) return -1;
  if (bndMarksToContours(marks, {grid.x0, grid.y0}, a, a, mode, list.get()) < 0) {
    // The piece modes find nothing in a grid without a mark.
    return list->count == 0 ? 0 : -1;
  }
  if (list->count == 0) return 0;
  // The read-back grows by 1.1 cell sizes: with a = 2 that is 2.2.
  BoundaryRec* made = bndWriteSlopeFile(*list, kSlopeGrowCells * a, dir);
  // On success the chain is linked at **tail and *tail is walked to its last next field, so the
  // next boundary's chain appends after it.
  if (made == nullptr) return -1;
  **tail = made;
  while (**tail != nullptr) *tail = &(**tail)->next;
  return 1;
}

}  // namespace

void slopeGridCheckNeighbours(SlopeGrid* grid, double maxAngle) {
  // A pair is tested only from its lower-left cell and only while that cell is still marked, and
  // the pair (i+1, j)-(i, j+1) is never tested; a cell cleared earlier as a neighbour is skipped
  // in this column-major order.
  static constexpr int kPairs[3][2] = {{0, 1}, {1, 1}, {1, 0}};  // (di, dj)
  for (int j = 0; j < grid->cols; ++j) {
    for (int i = 0; i < grid->rows; ++i) {
      if (grid->marks[grid->at(i, j)] == 0) continue;
      // After a completed fill no height is NaN, so every point here has a defined z.
      const Vec3d p = grid->point(i, j);
      for (const auto& d : kPairs) {
        const int a = i + d[0], b = j + d[1];
        if (a >= grid->rows || b >= grid->cols) continue;
        const Vec3d q = grid->point(a, b);
        // Both cells are cleared, and the current cell's remaining pairs are still tested, so one
        // cell can clear several neighbours.
        if (projSlopeAtLeast(&p, &q, maxAngle) != 0) {
          grid->marks[grid->at(i, j)] = 0;
          grid->marks[grid->at(a, b)] = 0;
        }
      }
    }
  }
}

void cellMarksFillHoles(CellMarks* marks) {
  // Filling in place changes no later decision: a filled cell had all eight neighbours marked, so
  // only one-cell holes close; two adjacent holes see each other and both stay open.
  for (int i = 1; i + 1 < marks->rows; ++i) {
    for (int j = 1; j + 1 < marks->cols; ++j) {
      if (marks->at(i, j) != 0) continue;
      bool surrounded = true;
      for (int di = -1; di <= 1 && surrounded; ++di) {
        for (int dj = -1; dj <= 1 && surrounded; ++dj) {
          if ((di != 0 || dj != 0) && marks->at(i + di, j + dj) == 0) surrounded = false;
        }
      }
      if (surrounded) marks->at(i, j) = 1;
    }
  }
}

BoundaryRec* bndMakeSlopeBoundaries(const ModelRec* model, BoundaryRec* chain, double a, int mode,
                                    double maxAngle, double flatAngle, const char* dir,
                                    int* cancelled) {
  // Cleared first, so it reports only this call.
  if (cancelled != nullptr) *cancelled = 0;
  msgNumbered(9, kMsgSlopeStart, "* Start generation of slope boundaries", nullptr);
  // The start message is already out even when a null model or tool ends the call here.
  if (model == nullptr || model->tool == nullptr) return nullptr;
  BoundaryRec* result = nullptr;
  BoundaryRec** tail = &result;
  try {
    for (BoundaryRec* b = chain; b != nullptr; b = b->next) {
      if (b->isOuter == 0) continue;
      const int made = slopeBoundariesOf(model, b, a, mode, maxAngle, flatAngle, dir, &tail);
      if (made == -2) {
        msgNumbered(9, kMsgSlopeCancelled, "* User canceled operation", nullptr);
        if (cancelled != nullptr) *cancelled = 1;
      }
      // A cancel (-2) also lands here, so it too frees every boundary made so far and returns
      // null.
      if (made < 0) {
        bndFreeList(result);
        return nullptr;
      }
    }
  } catch (const std::bad_alloc&) {
    bndFreeList(result);
    return nullptr;
  }
  // When every boundary returned 0 the result stays null and no done message is sent.
  if (result != nullptr) {
    msgNumbered(9, kMsgSlopeDone, "* Generation of slope boundaries complete", nullptr);
  }
  return result;
}
