// Slope boundaries: the areas of a boundary whose surface slope lies within
// an angle range.  The part is sampled on a grid of tool drops, the cells
// whose contact slope is in range are marked, marks between cells whose
// heights differ too steeply are taken away, single holes are filled, and
// the marked region is traced into contours (marked_contours.h), written as
// "tmp.bnd" and read back grown by 1.1 cells.
//
// Cycle thread, before the levels of a pass (the grid fill sets process-wide
// contact switches; each drop opens its own parallel team).
#pragma once

#include <cstdint>
#include <vector>

#include "boundaries/generated/marked_contours.h"
#include "boundaries/records/boundary_rec.h"
#include "model/bounds/column_drops.h"
#include "model/mesh/model_rec.h"

// The sampled slope marks over one boundary's box: cell (i, j) at (x0 + j
// colSpacing, y0 + i rowSpacing) with the height of the tool there.
struct SlopeGrid {
  double x0, y0;
  int rows, cols;
  double rowSpacing, colSpacing;
  std::vector<int16_t> marks;  // 1 where the contact slope is in range
  std::vector<double> heights;

  size_t at(int i, int j) const { return static_cast<size_t>(i) * cols + j; }
  Vec3d point(int i, int j) const {
    return Vec3d{x0 + j * colSpacing, y0 + i * rowSpacing, heights[at(i, j)]};
  }
};

// An empty grid of cg's size and spacing (no marks, heights 0).
SlopeGrid slopeGridNew(const ColumnGrid& cg);

// Messages: start, cancelled, done.
inline constexpr int kMsgSlopeStart = 820;
inline constexpr int kMsgSlopeCancelled = 821;
inline constexpr int kMsgSlopeDone = 822;

// The read-back grows the traced contours by this many cells.
inline constexpr double kSlopeGrowCells = 1.1;

// Samples the grid (its size and spacing set, marks and heights sized) by
// column drops over boundary (column_drops.h): each cell gets the height of
// its point (a missing point the height found last before it, the model's
// lowest height before the first) and the mark 1 when the slope at its
// contact lies within [flatAngle, maxAngle] (a cutting point with a contact
// point, and either the model's boundary flag set or a contact made).  The
// fill's result (kColumnsDone, kColumnsFailed, kColumnsCancelled).
int slopeGridFill(const ModelRec* model, BoundaryRec* boundary, double maxAngle, double flatAngle,
                  SlopeGrid* grid);

// Takes the marks from every pair of neighbouring cells (right, upper right,
// up: column by column, row by row) whose grid points climb at least
// |sin(maxAngle)| of their distance: the step between them is no slope in
// range.
void slopeGridCheckNeighbours(SlopeGrid* grid, double maxAngle);

// Marks every interior cell (not on the first or last row or column) that
// is unmarked while all eight neighbours are marked, in row order.
void cellMarksFillHoles(CellMarks* marks);

// The slope boundaries of the outer boundaries of chain (each sampled on its
// own grid of cell size a; those of every boundary in chain order), traced
// with the mode of bndMarksToContours, the cells marked when the slope at
// the tool's contact lies between flatAngle and maxAngle (degrees).
// Messages 820 and, with boundaries made, 822.  The chain (owned by the
// caller), or null when no cell is in range, a cell size is not positive,
// a drop or trace fails, or a stop was asked for (message 821, *cancelled
// set to 1 when given).
BoundaryRec* bndMakeSlopeBoundaries(const ModelRec* model, BoundaryRec* chain, double a, int mode,
                                    double maxAngle, double flatAngle, const char* dir,
                                    int* cancelled = nullptr);
