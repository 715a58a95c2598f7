// Optimisation boundaries of a cross optimisation: where the lines of the
// first pass lie farther apart on the part than a threshold, a second pass
// across them is needed.  For each outer boundary the part is sampled on a
// grid whose rows (or columns) follow the first pass's lines, the cells
// where neighbouring lines lie too far apart are marked, grown by one cell
// and traced into contours (marked_contours.h), written as "tmp.bnd" and
// read back as boundaries.  The lines of the second pass are trimmed to
// their steep part.
//
// Cycle thread, between the two passes (the grid fill sets process-wide
// contact switches); bndTrimLineToSteepPart works on its own path only and
// runs in the parallel level.
#pragma once

#include <cstdint>
#include <vector>

#include "boundaries/generated/marked_contours.h"
#include "boundaries/records/boundary_rec.h"
#include "geometry/pline/pline.h"
#include "model/bounds/column_drops.h"
#include "model/mesh/model_rec.h"

// The sampled heights over one boundary's box: cell (i, j) at (x0 + j
// colSpacing, y0 + i rowSpacing), valid when a cutting point was found.
struct CrossGrid {
  double x0, y0;
  int rows, cols;
  double rowSpacing, colSpacing;
  std::vector<double> heights;  // row after row
  std::vector<int16_t> valid;   // 1 where the height was sampled

  double height(int i, int j) const { return heights[static_cast<size_t>(i) * cols + j]; }
  bool isValid(int i, int j) const { return valid[static_cast<size_t>(i) * cols + j] != 0; }
};

// An empty grid of cg's size and spacing (heights 0, no cell valid).
CrossGrid crossGridNew(const ColumnGrid& cg);

// Scan directions: the first pass's lines are the rows (1) or the columns (2).
inline constexpr int kCrossScanRows = 1;
inline constexpr int kCrossScanColumns = 2;

// Messages: start, cancelled, done (the text speaks of slope boundaries),
// nothing to machine in a boundary.
inline constexpr int kMsgOptStart = 875;
inline constexpr int kMsgOptCancelled = 876;
inline constexpr int kMsgOptDone = 877;
inline constexpr int kMsgOptNotNeeded = 878;

// Statuses of bndMakeOptBoundary.
inline constexpr int kOptMade = 1;
inline constexpr int kOptNotNeeded = 0;
inline constexpr int kOptFailed = -1;
inline constexpr int kOptCancelled = -2;

// Slope of a steep segment (|dz| per length in plan view) and the plan
// length below which a segment counts as steep.
inline constexpr double kSteepSlope = 0.5;
inline constexpr double kSteepShortXY = 0.00001;

// Samples the grid (its size and spacing set, heights and valid flags
// sized) by column drops over boundary (column_drops.h, with the curve-z
// floor): a cell is valid with the height of its cutting point.  The fill's
// result (kColumnsDone, kColumnsFailed, kColumnsCancelled).
int crossGridFill(const ModelRec* model, BoundaryRec* boundary, CrossGrid* grid);

// Marks (in marks, of the grid's size) the cells where neighbouring lines of
// the scan direction lie farther apart than t: both cells of a pair farther
// than t in 3D, each when it lies farther than t from the other line's
// polyline (through its valid cells); a pair with an unsampled cell clears
// the mark of its first cell.  1; -1 for a direction other than 1 or 2, or
// too few lines (3 or more) or cells along them (2 or more).
int crossGridMark(const CrossGrid& grid, int direction, double t, CellMarks* marks);

// Marks every valid unmarked cell with a marked neighbour among its eight
// (decided on the marks before the growth).
void crossGridGrow(const CrossGrid& grid, CellMarks* marks);

// The optimisation boundaries of one outer boundary: the grid (cell size s;
// with adaptive 1 the cell becomes f = min(w, h) / 100 kept within [1, 0.3 x
// the tool radius] and at least s, and the threshold t grows by f / s), the
// marks where the 3D distance between neighbouring cells of the scan
// direction exceeds t and the cell lies farther than t from the other line,
// grown by one cell, traced in pieces across the scan direction, written to
// dir's "tmp.bnd" and read back.  *status: kOptMade (the boundaries are the
// result, owned by the caller), kOptNotNeeded (messages 877 and 878),
// kOptFailed (a cell size or threshold that is not positive, too few rows
// or columns for the direction, a failed drop or trace, memory) or
// kOptCancelled (message 876); null unless made.
BoundaryRec* bndMakeOptBoundary(const ModelRec* model, BoundaryRec* boundary, double s,
                                int direction, double t, int adaptive, int* status,
                                const char* dir);

// Message 875, the optimisation boundaries of every outer boundary of the
// chain appended in chain order (a boundary that fails adds nothing), then
// message 877.  A cancel stops the loop (*cancelled set to 1 when given;
// the result is then null).  The chain (owned by the caller), or null when
// none is needed.
BoundaryRec* bndMakeOptimizationBoundaries(const ModelRec* model, BoundaryRec* chain, double s,
                                           int direction, double t, int adaptive, const char* dir,
                                           int* cancelled = nullptr);

// Trims the path to its steep part: a segment of two cutting points is steep
// when its plan length is below kSteepShortXY or its slope above
// kSteepSlope.  From the first and the last steep segment the path is kept
// for a plan distance m to either side (the point where that distance is
// reached is moved onto it, interpolated along its segment), and every
// cutting point beyond becomes a gap.  1 trimmed; 0 when the path has no
// steep segment (unchanged).
int bndTrimLineToSteepPart(Pline* path, double m);
