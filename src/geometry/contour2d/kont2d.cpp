/*
 * Builds and queries contour trees of planar boundaries. kontNew and kontAppendSeg fill a node
 * with segments and keep its box. kontFromChains turns segment chains into nodes, merges collinear
 * runs, nests them with kontBuildTree, orients each node by the parity of its depth, and frees
 * nodes that found no place. In a tree, outer contours are linked through next and each outer
 * contour's holes through firstHole; back points to the previous node, or for a first hole to its
 * parent. kontCheck and kontSelfIntersects test only the first contour with its holes, while
 * kontWriteBnd walks the whole outer chain, numbering blocks from one process-wide atomic counter
 * that kontBndReset sets back to 1.
 */
#include "geometry/contour2d/kont2d.h"

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "base/files/output_files.h"
#include "base/tolerances.h"
#include "geometry/errors/error_log.h"
#include "geometry/errors/error_state.h"
#include "geometry/lists/lists.h"
#include "geometry/primitives/geo2d.h"

namespace {

// Passed to vyrErrSet together with a per-place line code (10 to 12, 20, 21, 30 and 31 below).
constexpr char kSource[] = "QZVYR5\\kont2d";
// The box of a new node starts inverted, so the first widenBox sets all four bounds: for example
// min(1e10, 3.0) gives xmin = 3.0.
constexpr double kNewBoxMin = 1e10;
constexpr double kLevelTol = 1e-6;  // z levels and BND block breaks
// writeBndBlocks closes the current block and opens a new one when one segment's end and the next
// segment's start are farther apart than this.
constexpr double kBndGapTol = 1e-6;

// Block number of BND output, counted over the whole process.
std::atomic<int> bndBlockNumber{1};

void widenBox(Kont2d* node, double x, double y) {
  node->xmin = std::min(node->xmin, x);
  node->ymin = std::min(node->ymin, y);
  node->xmax = std::max(node->xmax, x);
  node->ymax = std::max(node->ymax, y);
}

// The caller must ensure count > 0; kontBuildTree skips empty nodes before calling this.
Vec2d firstPoint(const Kont2d* node) { return seg2Start(node->segs[0]); }

// Swapping each segment's ends as well as reversing their order keeps every end on the next start:
// A->B, B->C becomes C->B, B->A.
void reverseOne(Kont2d* node) {
  if (node->segs == nullptr) return;
  std::reverse(node->segs, node->segs + node->count);
  for (int i = 0; i < node->count; ++i) {
    Seg2& s = node->segs[i];
    std::swap(s.x0, s.x1);
    std::swap(s.y0, s.y1);
  }
}

// Frees only this node and never follows next or firstHole; an array borrowed through kontNew
// stays with its caller.
void freeOne(Kont2d* node) {
  if (node->ownsSegs) std::free(node->segs);
  std::free(node);
}

// A qsort-style comparator over an array of node pointers that puts higher z first, so each
// level's nodes come out contiguous and the highest level comes first.
int zOrder(const void* a, const void* b) {
  const Kont2d* ka = *static_cast<Kont2d* const*>(a);
  const Kont2d* kb = *static_cast<Kont2d* const*>(b);
  if (ka->z > kb->z) return -1;
  if (ka->z < kb->z) return 1;
  return 0;
}

// Even depths first; then by depth, then by xmin.
int levelOrder(const void* a, const void* b) {
  const Kont2d* ka = *static_cast<Kont2d* const*>(a);
  const Kont2d* kb = *static_cast<Kont2d* const*>(b);
  // Sorting by parity first makes the even-depth (outer) nodes a prefix of the level, which the
  // chaining loop in kontBuildTree stops at.
  const int pa = ka->depth % 2, pb = kb->depth % 2;
  if (pa != pb) return pa - pb;
  if (ka->depth != kb->depth) return ka->depth < kb->depth ? -1 : 1;
  if (ka->xmin < kb->xmin) return -1;
  if (ka->xmin > kb->xmin) return 1;
  return 0;
}

// BND blocks of the outer contours from tree on (only tree itself when
// onlyFirst) and their holes.
void writeBndBlocks(std::FILE* f, const Kont2d* tree, bool onlyFirst) {
  // Each segment writes only its start point; its end is written only before a gap or after the
  // last segment, so a joined point appears once. fetch_add returns the old value, so no two
  // blocks get the same number between resets.
  auto writeContour = [f](const Kont2d* k) {
    if (k->count <= 0 || k->segs == nullptr) return;
    std::fprintf(f, "**BND %d **WZ\n", bndBlockNumber.fetch_add(1));
    for (int i = 0; i < k->count; ++i) {
      const Seg2& s = k->segs[i];
      std::fprintf(f, "X%lf Y%lf Z%lf\n", s.x0, s.y0, k->z);
      if (i + 1 < k->count) {
        const Vec2d end = seg2End(s), nextStart = seg2Start(k->segs[i + 1]);
        // Example: an end at (1,0) and a next start at (1,0.5) are 0.5 apart, so the end point is
        // written, the block is closed with **END and the next number is opened.
        if (geo2dDistance(&end, &nextStart) > kBndGapTol) {
          std::fprintf(f, "X%lf Y%lf Z%lf\n**END\n", s.x1, s.y1, k->z);
          std::fprintf(f, "**BND %d **WZ\n", bndBlockNumber.fetch_add(1));
        }
      } else {
        std::fprintf(f, "X%lf Y%lf Z%lf\n**END\n", s.x1, s.y1, k->z);
      }
    }
  };
  for (const Kont2d* outer = tree; outer != nullptr; outer = outer->next) {
    writeContour(outer);
    for (const Kont2d* h = outer->firstHole; h != nullptr; h = h->next) writeContour(h);
    // kontCheck passes true to dump only the first contour and its holes.
    if (onlyFirst) break;
  }
}

// Even-odd rule against the polygon of the segment start points: an edge u -> v
// counts when exactly one end is at or above p.y and it crosses the horizontal
// through p at or right of p (exactly at p.x only when v is the upper end).
int evenOdd(const Vec2d* p, const Kont2d* k) {
  int inside = 0;
  for (int i = 0; i < k->count; ++i) {
    const Seg2& su = k->segs[i];
    const Seg2& sv = k->segs[(i + 1) % k->count];
    // Only start points are used; the modulo closes the polygon from the last start back to the
    // first.
    const double ux = su.x0, uy = su.y0, vx = sv.x0, vy = sv.y0;
    const bool uUp = uy >= p->y;
    const bool vUp = vy >= p->y;
    if (uUp == vUp) continue;
    // The y values differ here, since one is at or above p.y and the other below it. Example:
    // u=(0,0), v=(0,2), p=(-1,1) gives xc=0 > -1, so inside toggles.
    const double xc = ux + (p->y - uy) * (vx - ux) / (vy - uy);
    if (xc > p->x || (xc == p->x && vUp)) inside ^= 1;
  }
  return inside;
}

// A closed box test; a negative grow shrinks the box.
bool insideBox(const Vec2d* p, const Kont2d* k, double grow) {
  return p->x >= k->xmin - grow && p->x <= k->xmax + grow && p->y >= k->ymin - grow &&
         p->y <= k->ymax + grow;
}

}  // namespace

Kont2d* kontNew(Seg2* segs, int capacity) {
  if (capacity < 3) capacity = 3;
  // calloc leaves count, depth, closed, ownsSegs, mesh and all links zero or null.
  auto* node = static_cast<Kont2d*>(std::calloc(1, sizeof(Kont2d)));
  if (node == nullptr) return nullptr;
  node->capacity = capacity;
  node->xmin = node->ymin = kNewBoxMin;
  node->xmax = node->ymax = -kNewBoxMin;
  // kontFromChains never sets z, so all of its nodes fall into one level.
  node->z = DBL_MAX;
  if (segs != nullptr) {
    node->segs = segs;
  } else {
    node->segs = static_cast<Seg2*>(std::malloc(sizeof(Seg2) * static_cast<std::size_t>(capacity)));
    if (node->segs == nullptr) {
      std::free(node);
      return nullptr;
    }
    node->ownsSegs = 1;
  }
  return node;
}

void kontFree(Kont2d* node) {
  std::vector<Kont2d*> pending;
  Kont2d* k = node;
  while (k != nullptr) {
    if (k->firstHole != nullptr) pending.push_back(k->firstHole);
    // next must be read before freeOne releases k. Hole chains are stacked and taken up after the
    // current chain ends, so no recursion is needed.
    Kont2d* next = k->next;
    freeOne(k);
    k = next;
    if (k == nullptr && !pending.empty()) {
      k = pending.back();
      pending.pop_back();
    }
  }
}

int kontAppendSeg(Kont2d* node, const Seg2* s) {
  if (node == nullptr || node->segs == nullptr || s == nullptr) return -1;
  if (node->count >= node->capacity) {
    // Example: capacity 3 grows to 4, and 4 grows to 6. The check below keeps growth moving where
    // truncation would leave the size unchanged, as 1 * 1.5 gives 1.
    int grown = static_cast<int>(node->capacity * 1.5);
    if (grown <= node->capacity) grown = node->capacity + 1;
    const std::size_t bytes = sizeof(Seg2) * static_cast<std::size_t>(grown);
    Seg2* segs = nullptr;
    if (node->ownsSegs) {
      segs = static_cast<Seg2*>(std::realloc(node->segs, bytes));
    } else {
      segs = static_cast<Seg2*>(std::malloc(bytes));
      if (segs != nullptr) {
        std::memcpy(segs, node->segs, sizeof(Seg2) * static_cast<std::size_t>(node->count));
      }
    }
    // On failure the node keeps its old array, count and capacity.
    if (segs == nullptr) return -1;
    node->segs = segs;
    node->ownsSegs = 1;
    node->capacity = grown;
  }
  node->segs[node->count++] = *s;
  widenBox(node, s->x0, s->y0);
  widenBox(node, s->x1, s->y1);
  return 1;
}

int kontUpdateBox(Kont2d* node) {
  if (node == nullptr || node->count <= 0 || node->segs == nullptr) return 0;
  // Seeding from the first start means the inverted box of a new node plays no part.
  node->xmin = node->xmax = node->segs[0].x0;
  node->ymin = node->ymax = node->segs[0].y0;
  for (int i = 1; i < node->count; ++i) {
    widenBox(node, node->segs[i].x0, node->segs[i].y0);
    widenBox(node, node->segs[i].x1, node->segs[i].y1);
  }
  return 1;
}

int kontReverse(Kont2d* node) {
  if (node == nullptr) return 0;
  reverseOne(node);
  for (Kont2d* h = node->firstHole; h != nullptr; h = h->next) reverseOne(h);
  return 1;
}

int kontOrientation(const Kont2d* node) {
  if (node == nullptr || node->count <= 0 || node->segs == nullptr) return -1;
  // The shoelace sum is taken about the last start point, which gives twice the signed area. For
  // the square (0,0),(1,0),(1,1),(0,1) it is 2, so the result is 1. A zero sum gives -1.
  const Seg2& last = node->segs[node->count - 1];
  double sum = 0.0;
  for (int i = 0; i < node->count; ++i) {
    const Seg2& a = node->segs[i];
    const Seg2& b = node->segs[(i + 1) % node->count];
    sum += (a.x0 - last.x0) * (b.y0 - last.y0) - (b.x0 - last.x0) * (a.y0 - last.y0);
  }
  return sum > 0.0 ? 1 : -1;
}

int kontMergeCollinear(Kont2d* node) {
  if (node == nullptr || node->segs == nullptr || node->count < 2) return 1;
  // Compaction happens in place: a continuing segment stretches the kept one's end, and any other
  // segment is copied to the next kept slot. The last segment is never joined to the first.
  // Example: (0,0)-(1,0) then (1,0)-(2,0) becomes (0,0)-(2,0).
  int kept = 0;
  for (int i = 1; i < node->count; ++i) {
    Seg2& k = node->segs[kept];
    const Seg2& s = node->segs[i];
    const Vec2d kEnd = seg2End(k), kStart = seg2Start(k), sStart = seg2Start(s), sEnd = seg2End(s);
    if (geo2dDistance(&kEnd, &sStart) < kGeoEqualTol &&
        std::fabs(geo2dTriangleArea(&kStart, &sStart, &sEnd)) < kGeoEqualTol) {
      k.x1 = s.x1;
      k.y1 = s.y1;
    } else {
      node->segs[++kept] = s;
    }
  }
  node->count = kept + 1;
  kontUpdateBox(node);
  return 1;
}

int kontBuildTree(Kont2d** nodes, int count) {
  if (nodes == nullptr || count <= 0) return 0;
  for (int i = 0; i < count; ++i) {
    // Links are cleared so that none from an earlier build survives.
    nodes[i]->back = nodes[i]->next = nodes[i]->firstHole = nullptr;
  }
  listSort(nodes, static_cast<unsigned>(count), sizeof(Kont2d*), zOrder);
  Kont2d* lastOuter = nullptr;  // end of the outer chain so far
  for (int start = 0; start < count;) {
    int end = start + 1;
    while (end < count && nodes[start]->z - nodes[end]->z <= kLevelTol) ++end;
    Kont2d** level = nodes + start;
    const int n = end - start;
    for (int i = 0; i < n; ++i) {
      Kont2d* k = level[i];
      k->depth = 0;
      // An empty node keeps depth 0, which is even, so it is chained as an outer contour.
      if (k->count <= 0) continue;
      const Vec2d p = firstPoint(k);
      for (int j = 0; j < n; ++j) {
        // A margin of 0 gives the plain even-odd test without the segment-count gate. A first
        // point inside two other contours gives depth 2, so the node becomes an outer contour
        // again.
        if (j != i && geo2dPointInContourMargin(&p, level[j], 0.0)) ++k->depth;
      }
    }
    listSort(level, static_cast<unsigned>(n), sizeof(Kont2d*), levelOrder);
    // lastOuter carries over from level to level, so one next chain spans all levels in decreasing
    // z.
    for (int i = 0; i < n && level[i]->depth % 2 == 0; ++i) {
      if (lastOuter != nullptr) lastOuter->next = level[i];
      level[i]->back = lastOuter;
      lastOuter = level[i];
    }
    // A hole hangs on the first containing contour one level up only: a
    // second parent would share the node between two chains.
    for (int i = 0; i < n; ++i) {
      Kont2d* hole = level[i];
      if (hole->depth % 2 == 0 || hole->count <= 0) continue;
      const Vec2d p = firstPoint(hole);
      for (int j = 0; j < n; ++j) {
        Kont2d* parent = level[j];
        if (parent->depth % 2 != 0 || parent->depth != hole->depth - 1) continue;
        // This uses the unmargined test, which also needs the parent to have at least 3 segments.
        if (!geo2dPointInContour(&p, parent)) continue;
        Kont2d* tail = parent->firstHole;
        if (tail == nullptr) {
          parent->firstHole = hole;
          hole->back = parent;
        } else {
          while (tail->next != nullptr) tail = tail->next;
          // A later hole is appended at the end of the chain, so its back is the previous hole and
          // only the first hole's back is the parent.
          tail->next = hole;
          hole->back = tail;
        }
        break;
      }
    }
    start = end;
  }
  return 1;
}

Kont2d* kontFromChains(const Seg2* const* chains, const int* counts, int n) {
  // The first chain must be non-empty, although later empty chains are skipped.
  if (chains == nullptr || counts == nullptr || n <= 0 || counts[0] <= 0 || chains[0] == nullptr) {
    return nullptr;
  }
  std::vector<Kont2d*> nodes;
  // Frees every node created so far, reports -1 with the given line code and yields null.
  auto fail = [&nodes](int line) -> Kont2d* {
    for (Kont2d* k : nodes) freeOne(k);
    vyrErrSet(-1, kSource, line);
    return nullptr;
  };
  std::vector<const Kont2d*> reachable;
  try {
    // Nothing is pushed past these reservations, so the later push_back calls never reallocate and
    // cannot throw.
    nodes.reserve(static_cast<std::size_t>(n));
    reachable.reserve(static_cast<std::size_t>(n));
  } catch (const std::bad_alloc&) {
    return fail(10);
  }
  for (int i = 0; i < n; ++i) {
    if (counts[i] <= 0 || chains[i] == nullptr) continue;
    Kont2d* k = kontNew(nullptr, counts[i]);
    if (k == nullptr) return fail(11);
    // The node is recorded before its segments are appended, so fail() also frees it.
    nodes.push_back(k);
    for (int j = 0; j < counts[i]; ++j) {
      if (kontAppendSeg(k, &chains[i][j]) != 1) return fail(12);
    }
    const Vec2d end = seg2End(k->segs[k->count - 1]), start = seg2Start(k->segs[0]);
    // Closure is tested before merging, on the segments as given.
    k->closed = geo2dDistance(&end, &start) < kGeoEqualTol ? 1 : 0;
    kontMergeCollinear(k);
  }
  const int count = static_cast<int>(nodes.size());
  kontBuildTree(nodes.data(), count);
  for (Kont2d* k : nodes) {
    // Even depth wants counter-clockwise (1) and odd depth wants clockwise (-1). reverseOne is
    // used rather than kontReverse because this loop visits every hole itself.
    const int want = k->depth % 2 == 0 ? 1 : -1;
    if (kontOrientation(k) != want) reverseOne(k);
  }
  // The tree owns what is reachable from its first outer contour; nodes that
  // found no place are freed here.
  Kont2d* tree = nullptr;
  // After kontBuildTree sorts the single level, the first even-depth entry is the head of the
  // outer chain.
  for (Kont2d* k : nodes) {
    if (k->depth % 2 == 0) {
      tree = k;
      break;
    }
  }
  for (const Kont2d* o = tree; o != nullptr; o = o->next) {
    reachable.push_back(o);
    for (const Kont2d* h = o->firstHole; h != nullptr; h = h->next) reachable.push_back(h);
  }
  // Sorting the pointers allows binary_search. Odd-depth nodes with no containing parent are the
  // unreachable ones and are freed.
  std::sort(reachable.begin(), reachable.end());
  for (Kont2d* k : nodes) {
    if (!std::binary_search(reachable.begin(), reachable.end(), k)) freeOne(k);
  }
  if (tree != nullptr) tree->back = nullptr;
  return tree;
}

int kontSelfIntersects(Kont2d* tree, Pt2List* points, int findAll, double tol) {
  if (tree == nullptr) return 0;
  // Only the first contour and its hole chain are counted and copied; tree->next is not.
  int total = tree->count;
  for (const Kont2d* h = tree->firstHole; h != nullptr; h = h->next) total += h->count;
  if (total < 3) return 0;
  Seg2List* list = listSeg2New(total);
  if (list == nullptr) {
    vyrErrSet(-1, kSource, 20);
    return -1;
  }
  auto copy = [list](const Kont2d* k) {
    for (int i = 0; i < k->count; ++i) {
      if (listSeg2Append(list, &k->segs[i]) != 1) return false;
    }
    return true;
  };
  bool ok = copy(tree);
  for (const Kont2d* h = tree->firstHole; ok && h != nullptr; h = h->next) ok = copy(h);
  if (!ok) {
    listSeg2Free(list);
    vyrErrSet(-1, kSource, 21);
    return -1;
  }
  const int found = listSeg2FindCrossings(list, points, findAll, tol);
  listSeg2Free(list);
  return found;
}

int kontCheck(Kont2d* tree, int flags) {
  if (tree == nullptr || tree->count <= 0) return 0;
  if (flags & 1) {
    const int o = kontOrientation(tree);
    int holes = 0, sum = 0;
    for (const Kont2d* h = tree->firstHole; h != nullptr; h = h->next) {
      ++holes;
      if (h->closed) sum += kontOrientation(h);
    }
    // Each closed hole adds ±1 to sum, and an open one adds 0. Example: outer counter-clockwise
    // (o=1) with two clockwise holes gives sum=-2 and holes=2, so the check passes. With one of
    // them open, sum=-1 and the check fails. With no holes, the check passes.
    if (std::abs(sum) != holes || o * sum > 0) {
      vyrErrSet(-47, kSource, 30);
      return -47;
    }
  }
  // A -1 from kontSelfIntersects (no memory) is not taken as a crossing here.
  if ((flags & 2) && kontSelfIntersects(tree, nullptr, 0, kGeoEqualTol) == 1) {
    if (vyrDebugEnabled()) {
      if (std::FILE* f = fileOpenLog("problem.bnd")) {
        writeBndBlocks(f, tree, true);
        std::fclose(f);
      }
    }
    vyrErrSet(-41, kSource, 31);
    return -41;
  }
  return 1;
}

int kontWriteBnd(const Kont2d* tree, const char* fileName) {
  if (tree == nullptr || tree->count <= 0) return 0;
  // An empty tree returns 0 before fileName is looked at.
  if (fileName == nullptr) return -1;
  std::FILE* f = fileOpenLog(fileName);
  if (f == nullptr) return -1;
  writeBndBlocks(f, tree, false);
  // fclose flushes buffered text, so its result also reports failed writes.
  return std::fclose(f) == 0 ? 1 : -1;
}

void kontBndReset() { bndBlockNumber.store(1); }

int geo2dPointInContour(const Vec2d* p, const Kont2d* k) {
  if (k == nullptr || k->segs == nullptr || k->count < 3) return 0;
  if (!insideBox(p, k, 0.0)) return 0;
  return evenOdd(p, k);
}

int geo2dPointInContourMargin(const Vec2d* p, const Kont2d* k, double margin) {
  if (k == nullptr) return 0;
  if (!insideBox(p, k, margin)) return 0;
  // The box is already grown by margin; a near-zero margin returns the even-odd result without the
  // count gate.
  const int inside = k->segs != nullptr ? evenOdd(p, k) : 0;
  if (std::fabs(margin) < kGeoLineTol) return inside;

  // Nearness: 2 clear, 1 exactly at the margin, 0 nearer than the margin.
  const double m = std::fabs(margin);
  const int count = k->segs != nullptr ? k->count : 0;
  int state = 2;
  for (int i = 0; i < count && state != 0; ++i) {
    const Seg2& s = k->segs[i];
    const Vec2d s0 = seg2Start(s), s1 = seg2End(s);
    double a, b, c;
    // d is |a·x + b·y + c| from the segment's line equation, or the distance to s0 when
    // geo2dLineEquation returns 0.
    const double d = geo2dLineEquation(&s, &a, &b, &c) != 0 ? std::fabs(a * p->x + b * p->y + c)
                                                            : geo2dDistance(p, &s0);
    if (d > m) continue;
    // The line distance counts only where p projects onto the segment; the end distances below
    // cover the rest.
    if (geo2dProjectsOntoSegment(&s, p) != 0) {
      if (d != m) {
        state = 0;
        break;
      }
      state = 1;
    }
    const double d0 = geo2dDistance(p, &s0);
    const double d1 = geo2dDistance(p, &s1);
    if (d0 < m || d1 < m) {
      state = 0;
    } else if (d0 == m || d1 == m) {
      state = 1;
    }
  }
  // Example: with margin -0.1, a point inside but 0.05 from an edge has state 0, so it gives 0.
  if (margin >= 0.0) return (inside || state == 0) ? 1 : 0;
  return (inside && state == 2) ? 1 : 0;
}
