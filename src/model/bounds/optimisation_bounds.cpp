/*
 * Builds slope boundaries by sampling tool heights on a grid over each outer boundary's box, one
 * dropped column at a time. Cells are marked where neighbouring grid lines differ by more than t,
 * the marks grow by one cell, and they are traced into contours that are written as a boundary
 * file. bndMakeOptimizationBoundaries chains the results of all outer boundaries, and a cancel
 * drops everything made so far. bndTrimLineToSteepPart separately cuts a path down to its steep
 * stretch plus a plan margin.
 */
#include "model/bounds/optimisation_bounds.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>

#include "base/messages/messages.h"
#include "boundaries/generated/marked_contours.h"
#include "boundaries/records/bnd_file.h"
#include "geometry/primitives/nearest3d.h"
#include "model/bounds/column_drops.h"

namespace {

// Adaptive cell: the box's smaller side over this, within [1, 0.3 x tool
// radius].
constexpr double kAdaptiveDivisions = 100;
constexpr double kAdaptiveMinCell = 1;
constexpr double kAdaptiveRadiusShare = 0.3;
// Two heights, two points or a point and its target agree within this.
constexpr double kSameDistanceTol = 0.00001;

double distance(const Vec3d& a, const Vec3d& b) {
  return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) +
                   (a.z - b.z) * (a.z - b.z));
}

// The valid cells of one line of the grid (a row, or a column) as 3D points
// in order along the line.
struct GridLine {
  // Only valid cells are kept, so neighbouring entries may be more than one cell apart.
  std::vector<Vec3d> points;
  // Ascending because cells are pushed in grid order, which the binary searches in fartherThan
  // rely on.
  std::vector<double> along;  // the coordinate along the line, ascending
};

// Whether p lies farther than t from the polyline of the line.  Only the
// segments whose stretch along the line comes within t of p can be nearer
// than t, so the others are left out: the answer is the same as over the
// whole polyline.
bool fartherThan(const GridLine& line, const Vec3d& p, double pAlong, double t) {
  if (line.points.empty()) return true;
  // Example: along 0,1,2,3,4, pAlong 2, t 0.5: lo is index 2 and hi index 3, so first becomes 1
  // and last 3. Widening by one entry on each side keeps the segments that cross the window's
  // edges.
  const auto lo = std::lower_bound(line.along.begin(), line.along.end(), pAlong - t);
  const auto hi = std::upper_bound(line.along.begin(), line.along.end(), pAlong + t);
  const long first = std::max(0L, static_cast<long>(lo - line.along.begin()) - 1);
  const long last = std::min(static_cast<long>(line.points.size()) - 1,
                             static_cast<long>(hi - line.along.begin()));
  Vec3d nearest{};
  int index = 0;
  const double d = vec3ArrayNearestPoint(line.points.data() + first,
                                         static_cast<int>(last - first + 1), &p, &nearest, &index);
  return d > t;
}

// x follows the column and y the row; z is the sampled height, which is meaningful only for valid
// cells.
Vec3d cellPoint(const CrossGrid& g, int i, int j) {
  return Vec3d{g.x0 + j * g.colSpacing, g.y0 + i * g.rowSpacing, g.height(i, j)};
}

}  // namespace

// Compares each cell with the cell at the same position on the next line, marking either side
// whose point lies more than t from the other line. Returns -1 for an unknown direction or a grid
// of at most two lines or one cell across, and 1 otherwise.
int crossGridMark(const CrossGrid& g, int direction, double t, CellMarks* marks) {
  const bool rows = direction == kCrossScanRows;
  const int lines = rows ? g.rows : g.cols;
  const int across = rows ? g.cols : g.rows;
  if (direction != kCrossScanRows && direction != kCrossScanColumns) return -1;
  if (lines <= 2 || across <= 1) return -1;
  auto cell = [&](int line, int k) { return rows ? cellPoint(g, line, k) : cellPoint(g, k, line); };
  auto valid = [&](int line, int k) { return rows ? g.isValid(line, k) : g.isValid(k, line); };
  auto mark = [&](int line, int k) -> int& {
    return rows ? marks->at(line, k) : marks->at(k, line);
  };
  std::vector<GridLine> polylines(static_cast<size_t>(lines));
  for (int line = 0; line < lines; ++line) {
    for (int k = 0; k < across; ++k) {
      if (!valid(line, k)) continue;
      const Vec3d p = cell(line, k);
      polylines[static_cast<size_t>(line)].points.push_back(p);
      polylines[static_cast<size_t>(line)].along.push_back(rows ? p.x : p.y);
    }
  }
  for (int line = 0; line + 1 < lines; ++line) {
    for (int k = 0; k < across; ++k) {
      if (!valid(line, k) || !valid(line + 1, k)) {
        // A pair with a cell left unsampled says nothing of its first cell.
        mark(line, k) = 0;
        continue;
      }
      const Vec3d p = cell(line, k);
      const Vec3d q = cell(line + 1, k);
      // Two cells within t of each other in 3D need no polyline test.
      if (distance(p, q) <= t) continue;
      const double pAlong = rows ? p.x : p.y;
      // p and q share k, so they share the along coordinate and pAlong serves both tests.
      if (fartherThan(polylines[static_cast<size_t>(line + 1)], p, pAlong, t)) mark(line, k) = 1;
      if (fartherThan(polylines[static_cast<size_t>(line)], q, pAlong, t)) mark(line + 1, k) = 1;
    }
  }
  return 1;
}

// Reads from a copy so that marks added in this pass do not spread again: each mark grows by
// exactly one ring of its 8 neighbours, and only onto valid cells.
void crossGridGrow(const CrossGrid& g, CellMarks* marks) {
  const CellMarks before = *marks;
  for (int i = 0; i < g.rows; ++i) {
    for (int j = 0; j < g.cols; ++j) {
      if (before.at(i, j) != 0 || !g.isValid(i, j)) continue;
      bool near = false;
      for (int di = -1; di <= 1 && !near; ++di) {
        for (int dj = -1; dj <= 1 && !near; ++dj) {
          const int a = i + di, b = j + dj;
          near = a >= 0 && a < g.rows && b >= 0 && b < g.cols && before.at(a, b) != 0;
        }
      }
      if (near) marks->at(i, j) = 1;
    }
  }
}

// Both spacings take the column step; every cell starts invalid at height 0.
CrossGrid crossGridNew(const ColumnGrid& cg) {
  const size_t n = static_cast<size_t>(cg.rows) * cg.cols;
  return CrossGrid{cg.x0,
                   cg.y0,
                   cg.rows,
                   cg.cols,
                   cg.step,
                   cg.step,
                   std::vector<double>(n, 0.0),
                   std::vector<int16_t>(n, 0)};
}

// Each column callback writes only the cells of its own column j, so the threads of the fill never
// write the same cell. A row with no point at its parameter, or with a gap point, leaves its cell
// invalid.
int crossGridFill(const ModelRec* model, BoundaryRec* boundary, CrossGrid* grid) {
  const ColumnGrid cg{grid->x0, grid->y0, grid->rows, grid->cols, grid->colSpacing};
  return columnGridFill(model, boundary, cg, true, [grid, &cg](int j, Pline* path) {
    for (int i = 0; i < grid->rows; ++i) {
      const int k = columnPointAt(path, i, cg.step);
      if (k < 0 || pointStatusCode(path->status[k]) == kPointGap) continue;
      const size_t at = static_cast<size_t>(i) * grid->cols + j;
      grid->valid[at] = 1;
      grid->heights[at] = path->points[k].z;
    }
  });
}

// status starts as failed and only changes to cancelled, not needed or made on those paths; every
// other exit returns null as a failure.
BoundaryRec* bndMakeOptBoundary(const ModelRec* model, BoundaryRec* boundary, double s,
                                int direction, double t, int adaptive, int* status,
                                const char* dir) {
  *status = kOptFailed;
  if (model == nullptr || model->tool == nullptr || boundary == nullptr) return nullptr;
  if (!(s > 0) || !(t > 0) || !std::isfinite(s) || !std::isfinite(t)) return nullptr;
  // Example: box 500 x 300, radius 5, s 1, t 0.1: 300 / 100 = 3, then max 1 gives 3, min 1.5 gives
  // 1.5, max s gives 1.5. t becomes 0.15, scaled with the cell, and the cell is never finer than
  // s.
  if (adaptive == 1) {
    double f = std::min(boundary->xMax - boundary->xMin, boundary->yMax - boundary->yMin) /
               kAdaptiveDivisions;
    f = std::max(f, kAdaptiveMinCell);
    f = std::min(f, kAdaptiveRadiusShare * model->tool->radius);
    f = std::max(f, s);
    t = t * f / s;
    s = f;
  }
  ColumnGrid cg{};
  if (!columnGridOver(*boundary, s, &cg)) return nullptr;
  // Allocation failures in the grid, the marks or the contours end here as a plain failure.
  try {
    CrossGrid grid = crossGridNew(cg);
    const int filled = crossGridFill(model, boundary, &grid);
    if (filled == kColumnsCancelled) {
      msgNumbered(9, kMsgOptCancelled, "* User canceled operation", nullptr);
      *status = kOptCancelled;
      return nullptr;
    }
    if (filled < 0) return nullptr;

    CellMarks marks(grid.rows, grid.cols);
    if (crossGridMark(grid, direction, t, &marks) < 0) return nullptr;
    // No mark anywhere means the surface needs no extra cut, which is reported as its own status.
    if (std::none_of(marks.cells.begin(), marks.cells.end(), [](int v) { return v != 0; })) {
      msgNumbered(9, kMsgOptDone, "* Generation of slope boundaries complete", nullptr);
      msgNumbered(9, kMsgOptNotNeeded, "* No additional cutterpath required", nullptr);
      *status = kOptNotNeeded;
      return nullptr;
    }
    crossGridGrow(grid, &marks);
    Seg2ListPtr list(listSeg2New(kMarksSegCapacity));
    if (!list) return nullptr;
    const int mode = 3 - direction;
    if (bndMarksToContours(marks, {grid.x0, grid.y0}, s, s, mode, list.get()) < 0) return nullptr;
    // An empty contour list writes nothing and counts as a failure.
    BoundaryRec* made = list->count > 0 ? bndWriteSlopeFile(*list, 0, dir) : nullptr;
    *status = made != nullptr ? kOptMade : kOptFailed;
    return made;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

// Only outer boundaries are processed. A failed boundary is skipped, and cancelling frees the
// whole result and returns null.
BoundaryRec* bndMakeOptimizationBoundaries(const ModelRec* model, BoundaryRec* chain, double s,
                                           int direction, double t, int adaptive, const char* dir,
                                           int* cancelled) {
  if (cancelled != nullptr) *cancelled = 0;
  msgNumbered(9, kMsgOptStart, "* Start generation of optimization boundaries", nullptr);
  BoundaryRec* result = nullptr;
  BoundaryRec** tail = &result;
  for (BoundaryRec* b = chain; b != nullptr; b = b->next) {
    if (b->isOuter == 0) continue;
    int status = kOptFailed;
    BoundaryRec* made = bndMakeOptBoundary(model, b, s, direction, t, adaptive, &status, dir);
    if (status == kOptCancelled) {
      // The stop asked for holds for the remaining boundaries too.
      bndFreeList(result);
      if (cancelled != nullptr) *cancelled = 1;
      return nullptr;
    }
    if (status < 0) continue;
    *tail = made;
    while (*tail != nullptr) tail = &(*tail)->next;
  }
  msgNumbered(9, kMsgOptDone, "* Generation of slope boundaries complete", nullptr);
  return result;
}

namespace {

// Plan distance: z is ignored, so the margin m is measured in xy only.
double planDistance(const Vec3d& a, const Vec3d& b) { return std::hypot(a.x - b.x, a.y - b.y); }

bool cutting(const Pline* p, int i) { return pointStatusCode(p->status[i]) != kPointGap; }

// Keeps the cutting points from `from` on (walking by `step`) while they lie
// nearer than m to the anchor; the first at m or more is moved back along
// its segment onto distance m, the cutting points beyond it become gaps.
void trimFrom(Pline* p, int anchor, int from, int step, double m) {
  // Example: previous at plan distance 2, k at 4, m 3: f = (3 - 2) / (4 - 2) = 0.5, so k moves
  // halfway from previous. When dk and dp agree, k stays put and the division by zero is avoided.
  const Vec3d a = p->points[anchor];
  int previous = anchor;
  int k = from;
  for (; k >= 0 && k < p->count; k += step) {
    if (!cutting(p, k)) continue;
    const double dk = planDistance(p->points[k], a);
    if (dk < m) {
      previous = k;
      continue;
    }
    const double dp = planDistance(p->points[previous], a);
    if (std::fabs(dk - dp) >= kSameDistanceTol) {
      const double f = (m - dp) / (dk - dp);
      const Vec3d q = p->points[previous];
      const Vec3d r = p->points[k];
      p->points[k] = Vec3d{q.x + f * (r.x - q.x), q.y + f * (r.y - q.y), q.z + f * (r.z - q.z)};
    }
    break;
  }
  // The walk ran off the path without reaching m, so every point it passed stays cutting.
  if (k < 0 || k >= p->count) return;
  for (k += step; k >= 0 && k < p->count; k += step) {
    if (cutting(p, k)) p->status[k] = pointStatusWithCode(p->status[k], kPointGap);
  }
}

}  // namespace

// A segment is steep when both its ends cut and it is either shorter than kSteepShortXY in plan or
// its slope exceeds kSteepSlope. The short test comes first so the slope never divides by zero.
// Returns 0 with the path unchanged when no segment is steep, and 1 once both sides are trimmed.
int bndTrimLineToSteepPart(Pline* path, double m) {
  if (path == nullptr) return 0;
  auto steep = [path](int k) {
    if (!cutting(path, k - 1) || !cutting(path, k)) return false;
    const Vec3d& a = path->points[k - 1];
    const Vec3d& b = path->points[k];
    const double xy = planDistance(a, b);
    return xy < kSteepShortXY || std::fabs(b.z - a.z) / xy > kSteepSlope;
  };
  int a = -1;
  for (int k = 1; k < path->count && a < 0; ++k) {
    if (steep(k)) a = k;
  }
  if (a < 0) return 0;
  int b = a;
  for (int k = path->count - 1; k > a; --k) {
    if (steep(k)) {
      b = k;
      break;
    }
  }
  // Anchors on the start of the first steep segment and walks backwards from the point before it.
  trimFrom(path, a - 1, a - 2, -1, m);
  // Anchors on the end of the last steep segment and walks forwards; the points between the two
  // anchors are left untouched.
  trimFrom(path, b, b + 1, 1, m);
  return 1;
}
