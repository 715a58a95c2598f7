// Boundary records, boundary sets, the parameter inside tests that the tool
// drops and holder checks call, and pair lists.  The point inside test is in
// bnd_active.h (the active boundary answers it first), the curve intervals
// and the crossing list in bnd_intervals.h.
//
// A boundary is a closed 2D contour (a chain of Seg2) that limits where the
// cycle cuts.  Boundaries form chains through next; outer boundaries and
// islands stand in the same chain, and an island is also listed in the
// islands of the outer boundary that contains it.  A chain owns its records,
// their segments, intervals, CLN points, island nodes and hole records; an
// island record is freed as a member of the chain, never through a node.
//
// Threads: the parameter tests only read the records, so any thread may call
// them.
#pragma once

#include <cstdint>

#include "geometry/lists/lists.h"
#include "geometry/pline/arc_len_pline.h"
#include "geometry/primitives/vec.h"

struct CurveRec;

// Slack of the parameter interval tests and equality of boundary points.
inline constexpr double kBndTol = 0.00001;

// Values of BoundaryRec::originKind.
inline constexpr int kBndOriginRect = 1;
inline constexpr int kBndOriginRead = 2;

// A pair of doubles: an inside interval [first, second] of a guide curve, or a
// (curve parameter, z) crossing pair.
struct BndPair {
  double first;
  double second;
};
static_assert(sizeof(BndPair) == 16, "pair lists hold 16-byte items");

struct BoundaryRec;

// Node of the islands list of an outer boundary.
struct BoundaryIslandNode {
  BoundaryRec* island;
  BoundaryIslandNode* next;
};

struct BoundaryRec {
  double xMin, yMin, xMax, yMax;  // box of the segments (internal coordinates)
  int32_t segCount;               // segments in segs
  int32_t originKind;             // kBndOriginRect or kBndOriginRead
  int32_t intervalCount;          // pairs in intervals (0 when none computed)
  int32_t isOuter;                // 1 outer boundary, 0 island
  double contactOffset;           // offset applied when curve intervals are computed (contact mode)
  double reduceOffset;            // offset by which the boundary was reduced after reading
  int32_t clnCount;               // points in clnPoints
  BoundaryRec* next;              // next boundary of the chain
  BoundaryIslandNode* islands;    // islands of this outer boundary
  Seg2* segs;                     // the closed contour
  BndPair* intervals;  // inside intervals [start, end] of the current guide curve, ascending
  Vec3d* clnPoints;    // 3D curve of a CLN block (file coordinates)
  BoundaryRec* holes;  // hole chain handed to the contour tree builder
  double zMin;         // lowest z of the block's points (scaled back), 0 when not read
};

// Node of the polyline list of a boundary set.
using BndPolylineNode = ArcLenPlineNode;

// The boundaries and profile polylines read from one boundary file.
struct BoundarySet {
  BoundaryRec* boundaryChain;  // read with offsets 0
  BndPolylineNode* polylines;  // the same file read as 3D profiles
};

// ---- Inside tests -------------------------------------------------------------

// 1 when boundary is null; 0 when it has no intervals; else 1 when t lies in
// one of its intervals [a, b] with a slack of 0.00001 at both ends, else 0.
int bndParamInside(const BoundaryRec* boundary, double t);

// 1 for a null chain; else 1 when t lies (as in bndParamInside) in an interval
// of an outer boundary of the chain (islands and boundaries without intervals
// are passed over), else 0.
int bndListParamInside(const BoundaryRec* chain, double t);

// ---- Pair lists ---------------------------------------------------------------

// A new ItemArray of BndPair items with room for capacity pairs (at least 1)
// and count 0.  Null on allocation failure.  Free with itemArrayFree.
ItemArray* bndPairListNew(int capacity);

// Appends (a, b), doubling the capacity when the list is full.  1, or -1 when
// the list is null or cannot grow (the list is then unchanged).
int bndPairListAppend(ItemArray* list, double a, double b);
