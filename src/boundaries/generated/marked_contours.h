// Contours of marked grid cells: a matrix of cells (non-zero = inside) is
// traced along the cell borders into closed chains of segments, smoothed,
// and written as a BND file ("tmp.bnd") that is read back as boundaries.
// The slope and the optimisation boundaries of a job and the outline of the
// boundary library's stand-in are made this way.
//
// Cell (i, j) (row i along y, column j along x) has its grid point at
// origin + (j dx, i dy); its square reaches half a cell to every side.
// Contours run counter-clockwise around the marked region (marked cells on
// the left) and clockwise around holes in it.
//
// Cycle thread; the functions keep no state of their own, but the file's
// read-back uses the BND reader's switches and the working frame.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "boundaries/records/boundary_rec.h"
#include "geometry/lists/lists.h"
#include "geometry/primitives/vec.h"

// The cells of a grid: rows x cols ints, row after row, zero-filled when made.
struct CellMarks {
  int rows = 0;
  int cols = 0;
  std::vector<int> cells;

  CellMarks() = default;
  CellMarks(int r, int c)
      : rows(r), cols(c), cells(static_cast<size_t>(r) * static_cast<size_t>(c), 0) {}
  int& at(int i, int j) { return cells[static_cast<size_t>(i) * cols + j]; }
  int at(int i, int j) const { return cells[static_cast<size_t>(i) * cols + j]; }
};

// Tracing modes of bndMarksToContours.
inline constexpr int kMarksPiecesAlongRows = 1;
inline constexpr int kMarksPiecesAlongColumns = 2;
inline constexpr int kMarksWhole = 3;

// Capacity a segment list for the contours starts with.
inline constexpr int kMarksSegCapacity = 1000;

// The file the contours are written to in the working directory.
inline constexpr const char* kMarksFileName = "tmp.bnd";

// Messages of the read-back: an island, an outer boundary with islands.
inline constexpr int kMsgMarksIsland = 823;
inline constexpr int kMsgMarksWithIslands = 824;

// Traces the non-zero cells of marks inside the window rows [r0, r1) and
// columns [c0, c1) (cells outside the window count as zero) and appends the
// closed chains to out, each smoothed once: its segments replaced by those
// joining the midpoints of consecutive segments.  Chains that meet at a
// corner (two cells touching only diagonally) stay apart.  1; -1 when out is
// null or has a capacity below 3, or memory runs out; 1 with nothing added
// for an empty matrix or a window outside it.  Time O(n log n) in the border
// edges.
int bndTraceMarks(const CellMarks& marks, int r0, int r1, int c0, int c1, Vec2d origin, double dx,
                  double dy, Seg2List* out);

// Traces the whole matrix (mode kMarksWhole or any other value) or, in
// modes 1 and 2, piece by piece: a piece grows from a run of cells in one
// row (column) into the next rows (columns) through runs that meet the
// previous run's columns (rows), and is traced on its own.  Chains with at
// least 5 segments are then smoothed twice more, each on its own, and
// collinear neighbours are merged (never the last segment of the list).
// 1 (also for an empty matrix), or the last trace's result; -1 when out is
// missing or too small, a trace fails, or mode 1 or 2 finds no marked cell.
int bndMarksToContours(const CellMarks& marks, Vec2d origin, double dx, double dy, int mode,
                       Seg2List* out);

// The BND text of the contours of list: a block per closed chain ("**BND n"
// counted from 1, the chain's first point, every segment's end, "**END"),
// points "X%.6f Y%.6f Z%.6f" of (x, y, z) mapped into world coordinates,
// z = height(x, y) when a height is given, else 0.  Empty for an empty list.
std::string bndMarksText(const Seg2List& list,
                         const std::function<double(double x, double y)>& height = nullptr);

// Writes bndMarksText into dir joined with "tmp.bnd" (replacing the file
// whole) and reads it back with contact offset 0 and reduce offset -e (outer
// boundaries grow by e, islands shrink).  Messages 823 for each island and
// 824 for each outer boundary with islands.  The boundaries read (owned by
// the caller), or null when the file cannot be written or holds no block.
BoundaryRec* bndWriteSlopeFile(const Seg2List& list, double e, const char* dir);
