#include "boundaries/generated/marked_contours.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <new>
#include <string>
#include <utility>

#include "base/files/output_files.h"
#include "base/messages/messages.h"
#include "boundaries/records/bnd_file.h"

namespace {

// Two points of a contour are one within this distance in x and in y.
constexpr double kSamePointTol = 0.00001;
// Neighbouring segments whose cross product stays within this are collinear.
constexpr double kCollinearTol = 0.000001;
// Chains of fewer segments are not smoothed again.
constexpr int kSmoothMinSegments = 5;

// A border edge between a marked and an unmarked cell in doubled grid units
// (x = column, y = row; cell centres at even, corners at odd values), the
// marked cell on its left.
struct Edge {
  int x0, y0, x1, y1;
};

// The key of a point in doubled units (both coordinates fit 32 bits).
uint64_t pointKey(int x, int y) {
  return (static_cast<uint64_t>(static_cast<uint32_t>(y)) << 32) | static_cast<uint32_t>(x);
}

bool inside(const CellMarks& m, int r0, int r1, int c0, int c1, int i, int j) {
  return i >= r0 && i < r1 && j >= c0 && j < c1 && m.at(i, j) != 0;
}

// The border edges of the window: first every vertical edge, row by row,
// then every horizontal edge, column by column.
std::vector<Edge> collectEdges(const CellMarks& m, int r0, int r1, int c0, int c1) {
  std::vector<Edge> edges;
  for (int i = r0; i < r1; ++i) {
    for (int j = c0; j <= c1; ++j) {
      const bool left = inside(m, r0, r1, c0, c1, i, j - 1);
      const bool right = inside(m, r0, r1, c0, c1, i, j);
      if (left == right) continue;
      const int x = 2 * j - 1;
      // Upwards with the marked cell on the left (-x), downwards otherwise.
      edges.push_back(left ? Edge{x, 2 * i - 1, x, 2 * i + 1} : Edge{x, 2 * i + 1, x, 2 * i - 1});
    }
  }
  for (int j = c0; j < c1; ++j) {
    for (int i = r0; i <= r1; ++i) {
      const bool below = inside(m, r0, r1, c0, c1, i - 1, j);
      const bool above = inside(m, r0, r1, c0, c1, i, j);
      if (below == above) continue;
      const int y = 2 * i - 1;
      edges.push_back(above ? Edge{2 * j - 1, y, 2 * j + 1, y} : Edge{2 * j + 1, y, 2 * j - 1, y});
    }
  }
  return edges;
}

// Orders the edges into chains in place and returns the index of the last
// edge of every chain.  Edge k is followed by a later edge that starts where
// it ends (exchanged into place k + 1); of two such edges (cells that touch
// only at a corner) the one that turns left, so that those cells keep
// contours of their own.  The candidates are found through the edges sorted
// by their start point, so the chaining takes O(n log n).
std::vector<int> chainEdges(std::vector<Edge>& edges) {
  const int n = static_cast<int>(edges.size());
  std::vector<int> order(static_cast<size_t>(n));  // position -> edge
  std::vector<int> pos(static_cast<size_t>(n));    // edge -> position
  std::vector<std::pair<uint64_t, int>> byStart(static_cast<size_t>(n));
  for (int e = 0; e < n; ++e) {
    order[static_cast<size_t>(e)] = e;
    pos[static_cast<size_t>(e)] = e;
    byStart[static_cast<size_t>(e)] = {pointKey(edges[e].x0, edges[e].y0), e};
  }
  std::sort(byStart.begin(), byStart.end());

  std::vector<int> ends;
  for (int k = 0; k < n; ++k) {
    const Edge& cur = edges[static_cast<size_t>(order[static_cast<size_t>(k)])];
    const uint64_t key = pointKey(cur.x1, cur.y1);
    auto it = std::lower_bound(byStart.begin(), byStart.end(), std::make_pair(key, -1));
    int chosen = -1;
    int found = 0;
    for (; it != byStart.end() && it->first == key; ++it) {
      const int e = it->second;
      if (pos[static_cast<size_t>(e)] <= k) continue;
      ++found;
      const Edge& c = edges[static_cast<size_t>(e)];
      const long long cross = static_cast<long long>(cur.x1 - cur.x0) * (c.y1 - c.y0) -
                              static_cast<long long>(cur.y1 - cur.y0) * (c.x1 - c.x0);
      if (chosen < 0 || (found > 1 && cross > 0)) chosen = e;
    }
    if (chosen < 0) {
      ends.push_back(k);
      continue;
    }
    const int from = pos[static_cast<size_t>(chosen)];
    const int displaced = order[static_cast<size_t>(k + 1)];
    std::swap(order[static_cast<size_t>(k + 1)], order[static_cast<size_t>(from)]);
    pos[static_cast<size_t>(chosen)] = k + 1;
    pos[static_cast<size_t>(displaced)] = from;
  }
  std::vector<Edge> sorted(static_cast<size_t>(n));
  for (int k = 0; k < n; ++k) sorted[static_cast<size_t>(k)] = edges[order[static_cast<size_t>(k)]];
  edges = std::move(sorted);
  return ends;
}

// Replaces the segments [first, first + count) of the list by the segments
// joining the midpoints of consecutive segments (the last midpoint joined
// to the first).
void smoothChain(Seg2* segs, int count) {
  if (count < 2) return;
  const Vec2d first{0.5 * (segs[0].x0 + segs[0].x1), 0.5 * (segs[0].y0 + segs[0].y1)};
  for (int k = 0; k < count; ++k) {
    Seg2& s = segs[k];
    const Vec2d mid{0.5 * (s.x0 + s.x1), 0.5 * (s.y0 + s.y1)};
    Vec2d next = first;
    if (k + 1 < count)
      next = {0.5 * (segs[k + 1].x0 + segs[k + 1].x1), 0.5 * (segs[k + 1].y0 + segs[k + 1].y1)};
    s = Seg2{mid.x, mid.y, next.x, next.y};
  }
}

// The trace of bndTraceMarks; the first segment index of every chain it
// appended goes to chainStarts.
int traceWindow(const CellMarks& m, int r0, int r1, int c0, int c1, Vec2d origin, double dx,
                double dy, Seg2List* out, std::vector<int>* chainStarts) {
  if (out == nullptr || out->capacity < 3) return -1;
  r0 = std::max(r0, 0);
  c0 = std::max(c0, 0);
  r1 = std::min(r1, m.rows);
  c1 = std::min(c1, m.cols);
  if (r0 >= r1 || c0 >= c1) return 1;
  try {
    std::vector<Edge> edges = collectEdges(m, r0, r1, c0, c1);
    const std::vector<int> ends = chainEdges(edges);
    int start = 0;
    for (const int end : ends) {
      const int first = out->count;
      for (int k = start; k <= end; ++k) {
        const Edge& e = edges[static_cast<size_t>(k)];
        const Seg2 s{origin.x + e.x0 * dx / 2, origin.y + e.y0 * dy / 2, origin.x + e.x1 * dx / 2,
                     origin.y + e.y1 * dy / 2};
        if (listSeg2Append(out, &s) != 1) return -1;
      }
      smoothChain(out->items + first, out->count - first);
      if (chainStarts != nullptr) chainStarts->push_back(first);
      start = end + 1;
    }
  } catch (const std::bad_alloc&) {
    return -1;
  }
  return 1;
}

// One direction of the piece scan: a = the scan index (rows in mode 1,
// columns in mode 2), b = the index along a run.
struct PieceScan {
  bool alongRows;
  CellMarks work;   // cells not yet taken by a piece
  CellMarks piece;  // cells of the current piece
  int& workAt(int a, int b) { return alongRows ? work.at(a, b) : work.at(b, a); }
  int& pieceAt(int a, int b) { return alongRows ? piece.at(a, b) : piece.at(b, a); }
};

// Modes 1 and 2.  The last trace's result, or -1 when no piece was found or
// a trace failed.
int tracePieces(const CellMarks& marks, bool alongRows, Vec2d origin, double dx, double dy,
                Seg2List* out, std::vector<int>* chainStarts) {
  PieceScan s{alongRows, CellMarks(marks.rows, marks.cols), CellMarks(marks.rows, marks.cols)};
  long long remaining = 0;
  for (size_t k = 0; k < marks.cells.size(); ++k) {
    s.work.cells[k] = marks.cells[k] != 0 ? 1 : 0;
    remaining += s.work.cells[k];
  }
  const int na = alongRows ? marks.rows : marks.cols;
  const int nb = alongRows ? marks.cols : marks.rows;
  int result = -1;
  int a = 0;
  int w0 = 0, w1 = nb;             // window along b for the current a
  int first = -1, lo = 0, hi = 0;  // the piece: first a, b range [lo, hi]
  while (remaining > 0) {
    int found = -1;
    if (a < na) {
      for (int b = w0; b < w1 && found < 0; ++b) {
        if (s.workAt(a, b) != 0) found = b;
      }
    }
    if (found >= 0) {
      int b0 = found, b1 = found;
      while (b0 > 0 && s.workAt(a, b0 - 1) != 0) --b0;
      while (b1 + 1 < nb && s.workAt(a, b1 + 1) != 0) ++b1;
      for (int b = b0; b <= b1; ++b) {
        s.workAt(a, b) = 0;
        s.pieceAt(a, b) = 1;
      }
      remaining -= b1 - b0 + 1;
      if (first < 0) {
        first = a;
        lo = b0;
        hi = b1;
      }
      lo = std::min(lo, b0);
      hi = std::max(hi, b1);
      w0 = b0;
      w1 = b1 + 1;
      ++a;
      // The piece's last cells may be taken: it is traced below.
      if (remaining > 0) continue;
    }
    if (first < 0) {
      // No piece open and nothing in this row: on to the next.
      ++a;
      if (a > na) break;  // cannot happen while cells remain
      continue;
    }
    // The piece ends here (no run meets it, or the scan reached the last
    // row or column): it is traced whole, then the scan starts again at its
    // first row with the full window.
    const int a1 = std::min(a, na);
    const int traced =
        alongRows ? traceWindow(s.piece, first, a1, lo, hi + 1, origin, dx, dy, out, chainStarts)
                  : traceWindow(s.piece, lo, hi + 1, first, a1, origin, dx, dy, out, chainStarts);
    if (traced < 0) return traced;
    result = traced;
    for (int i = first; i < a1; ++i) {
      for (int b = lo; b <= hi; ++b) s.pieceAt(i, b) = 0;
    }
    a = first;
    first = -1;
    w0 = 0;
    w1 = nb;
  }
  return result;
}

}  // namespace

int bndTraceMarks(const CellMarks& marks, int r0, int r1, int c0, int c1, Vec2d origin, double dx,
                  double dy, Seg2List* out) {
  return traceWindow(marks, r0, r1, c0, c1, origin, dx, dy, out, nullptr);
}

int bndMarksToContours(const CellMarks& marks, Vec2d origin, double dx, double dy, int mode,
                       Seg2List* out) {
  if (marks.rows <= 0 || marks.cols <= 0) return 1;
  if (out == nullptr || out->capacity < 3) return -1;
  std::vector<int> starts;
  int result = -1;
  try {
    if (mode == kMarksPiecesAlongRows || mode == kMarksPiecesAlongColumns) {
      result = tracePieces(marks, mode == kMarksPiecesAlongRows, origin, dx, dy, out, &starts);
    } else {
      result = traceWindow(marks, 0, marks.rows, 0, marks.cols, origin, dx, dy, out, &starts);
    }
  } catch (const std::bad_alloc&) {
    return -1;
  }
  if (result < 0) return result;

  // Two more rounds of smoothing, chain by chain: smoothing across the
  // whole list would join the last midpoint of one contour to the first of
  // the next.
  starts.push_back(out->count);
  for (size_t c = 0; c + 1 < starts.size(); ++c) {
    const int count = starts[c + 1] - starts[c];
    if (count < kSmoothMinSegments) continue;
    smoothChain(out->items + starts[c], count);
    smoothChain(out->items + starts[c], count);
  }

  // Collinear neighbours become one segment.
  if (out->count > 3) {
    int kept = 1;
    for (int k = 1; k < out->count; ++k) {
      Seg2& prev = out->items[kept - 1];
      const Seg2& s = out->items[k];
      const bool joined =
          std::fabs(s.x0 - prev.x1) < kSamePointTol && std::fabs(s.y0 - prev.y1) < kSamePointTol;
      const double cross =
          (prev.x0 - s.x1) * (prev.y1 - s.y1) - (prev.y0 - s.y1) * (prev.x1 - s.x1);
      if (k != out->count - 1 && joined && std::fabs(cross) <= kCollinearTol) {
        prev.x1 = s.x1;
        prev.y1 = s.y1;
      } else {
        out->items[kept++] = s;
      }
    }
    out->count = kept;
  }
  return result;
}

std::string bndMarksText(const Seg2List& list,
                         const std::function<double(double x, double y)>& height) {
  auto line = [&height](double x, double y) {
    return bndWorldPointLine(Vec3d{x, y, height ? height(x, y) : 0.0});
  };
  std::string text;
  int block = 0;
  for (int k = 0; k < list.count; ++k) {
    const Seg2& s = list.items[k];
    const bool starts = k == 0 || std::fabs(s.x0 - list.items[k - 1].x1) >= kSamePointTol ||
                        std::fabs(s.y0 - list.items[k - 1].y1) >= kSamePointTol;
    if (starts) {
      if (block > 0) text += "**END\n";
      text += "**BND " + std::to_string(++block) + "\n";
      text += line(s.x0, s.y0);
    }
    text += line(s.x1, s.y1);
  }
  if (block > 0) text += "**END\n";
  return text;
}

BoundaryRec* bndWriteSlopeFile(const Seg2List& list, double e, const char* dir) {
  char path[1024];
  if (pathJoin(path, sizeof path, dir != nullptr ? dir : "", kMarksFileName) != 0) return nullptr;
  const std::string text = bndMarksText(list);
  if (text.empty() || fileReplaceText(path, text) != 0) return nullptr;
  BoundaryRec* chain = bndReadFile(path, 0, -e);
  for (const BoundaryRec* b = chain; b != nullptr; b = b->next) {
    if (b->isOuter == 0) {
      msgNumbered(9, kMsgMarksIsland, "* Boundary Island detected", nullptr);
    } else if (b->islands != nullptr) {
      msgNumbered(9, kMsgMarksWithIslands, "* Boundary with Islands detected", nullptr);
    }
  }
  return chain;
}
