// The tool dropped along the columns of a grid over a boundary's box: the
// samples that the optimisation and the slope boundaries are made from.
//
// Cycle thread, outside parallel regions: the fill switches the process-wide
// curve-z floor around it and opens one parallel team over the columns;
// each column's drop runs on its thread with its own model copy and
// boundary record, so the samples do not depend on the team.
#pragma once

#include <functional>

#include "boundaries/records/boundary_rec.h"
#include "geometry/pline/pline.h"
#include "model/mesh/model_rec.h"

// A grid of rows (along y) and columns (along x) with one cell size; cell
// (i, j) lies at (x0 + j step, y0 + i step).
struct ColumnGrid {
  double x0, y0;
  int rows, cols;
  double step;
};

// Most cells of a grid: a finer cell over a larger box is refused.
inline constexpr double kColumnGridMaxCells = 1.0e8;

// The grid over the box of boundary with the cell size step: cols =
// floor(w / step) + 1, rows = floor(h / step) + 1.  false (grid untouched)
// when step is not a positive finite number or the grid would exceed
// kColumnGridMaxCells.
bool columnGridOver(const BoundaryRec& boundary, double step, ColumnGrid* grid);

// Results of the fill.
inline constexpr int kColumnsDone = 1;
inline constexpr int kColumnsFailed = -1;
inline constexpr int kColumnsCancelled = -2;

// For each column j: polls the break hook (a stop ends the fill with
// kColumnsCancelled), drops the model's tool along the line from (x, y0,
// lowest z of the model) to (x, y0 + (rows - 1) step, the same z), inside
// the boundary's intervals of that line (when a boundary is given), on a
// copy of the model whose sample step and tolerance are the cell size,
// whose contact mode is off and whose heights are limited by the model's
// box only (with the curve-z floor on when asked for), and hands the path
// (with contact points as its second vectors; parameters are the distance
// from y0) to column(j, path).  The columns run on a team of threads:
// column must write what belongs to column j only.  kColumnsDone, or
// kColumnsFailed when a drop fails or memory runs out.
int columnGridFill(const ModelRec* model, const BoundaryRec* boundary, const ColumnGrid& grid,
                   bool curveZFloor, const std::function<void(int j, Pline* path)>& column);

// The index of the path point at parameter i x step (within the point
// tolerance), or -1.
int columnPointAt(Pline* path, int i, double step);
