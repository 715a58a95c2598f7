// A grid of model heights: the surface height under each grid point, taken
// by dropping a point tool along the grid's columns.  The drivers build one
// over the model box when the holder check is on; the path holder check
// tests holder and head only while the link parameters hold one.
//
// Cycle thread only (the fill switches the contact tool override).
#pragma once

#include "geometry/primitives/vec.h"
#include "model/mesh/model.h"

struct ModelGrid;

struct HeightGrid {
  int rows;        // along y
  int columns;     // along x
  double xOrigin;  // the box minimum
  double yOrigin;
  double cell;
  double defaultHeight;  // -10000 when built, the model's floor once filled
  double** rowHeights;   // one array of columns heights per row; cell (i, j)
                         // lies at x origin + j x cell, y origin + i x cell
  ModelGrid* grid;       // attached grid, freed with the height grid; null
};

// Height left in a grid point where the point tool touches nothing: the
// model's floor less this.
inline constexpr double kHeightGridNoContactDrop = 1;

// Most cells of a grid.
inline constexpr double kHeightGridMaxCells = 1e9;

// Number of cells of a grid over the box with the given cell size (0 for a
// cell size below 0.00001 in size); a real number, so that a count beyond
// any integer stays a count.
double heightGridCellCount(double cell, const Vec3d& boxMin, const Vec3d& boxMax);

// A grid over the box in x and y with the given cell size; every height
// holds the no-contact height of the unfilled grid (its default height less
// kHeightGridNoContactDrop).  A cell size below 0.00001 in size gives a grid
// without rows and columns.  Null when memory runs out or the grid would
// have kHeightGridMaxCells cells or more.
HeightGrid* heightGridNew(double cell, const Vec3d& boxMin, const Vec3d& boxMax);
// Fills the heights from the model: every height first becomes the floor
// less one (the no-contact height), then each column is a drop along a line
// in y; a point without contact (or a gap) keeps the no-contact height.  A
// failed drop ends the fill early (1, the later columns keep the no-contact
// height).  1, or -1 when a line or a path cannot be made.
int heightGridFill(HeightGrid* grid, const ModelRec* model);
void heightGridFree(HeightGrid* grid);
