// The parameter intervals in which a guide curve runs inside a boundary,
// with the boundary's islands cut out, stored in the boundary for the
// parameter tests of the tool drops; and the crossings of a guide curve with
// the boundaries of a set.
//
// Cycle thread, or a thread that owns its copy of the boundary chain
// (bndSetCurveIntervals writes into the boundary).  The crossing list only
// reads the records, so any thread may build one; its services are set by
// the cycle thread outside parallel regions.
#pragma once

#include "boundaries/records/boundary_rec.h"

struct CurveRec;

// Number of parameter intervals of curve that run inside boundary (with its
// contact offset applied: a positive offset enlarges an outer boundary and
// shrinks an island), ascending, in a new array through *out (null for 0
// intervals; free with std::free).  0 for a null boundary; -1 when the
// boundary has no orientation (message 702), its contact offset cannot be
// made (message 703) or memory runs out.
int bndCurveInsideIntervals(const BoundaryRec* boundary, const CurveRec* curve, BndPair** out);

// Cuts the island intervals (ascending) out of *intervals (*count pairs);
// the array is replaced by a new one.  1, or -1 when out of memory (message
// 704; the intervals are unchanged).
int bndIntervalsSubtract(BndPair** intervals, int* count, const BndPair* islands, int islandCount);

// Stores in boundary the intervals of curve inside it minus its islands and
// returns their count; 0 for a null boundary; negative on failure (the
// stored intervals are then empty).  While a boundary is active
// (bnd_active.h) with an offset copy, the intervals are those of the active
// boundary, whatever boundary is passed.
int bndSetCurveIntervals(BoundaryRec* boundary, const CurveRec* curve);

// The active boundary's intervals, which bndSetCurveIntervals asks first:
// like bndActiveCurveIntervals (bnd_active.h), -1 when no boundary is active.
// The active boundary sits above the intervals, so it hands that function
// down (when the library loads); while none is installed no boundary is
// active.  Cycle thread only, outside parallel regions.
using BndActiveIntervalsFn = int (*)(BoundaryRec* boundary, const CurveRec* curve);
void bndSetActiveIntervals(BndActiveIntervalsFn intervals);

// Empties pairs and appends the intervals of curve inside boundary minus its
// islands; returns their count, negative on failure.
int bndCurveIntervalsAppend(const BoundaryRec* boundary, const CurveRec* curve, ItemArray* pairs);

// ---- Crossing list ---------------------------------------------------------------

// Inside intervals of a guide curve in a boundary minus its islands, appended
// to an emptied pair list; returns their count, negative on failure.
using BndCurveIntervalsFn = int (*)(const BoundaryRec* boundary, const CurveRec* curve,
                                    ItemArray* pairs);

// Nearest point of a polyline to point in plan view: returns the plan
// distance and writes the point (with its z) to out.
using BndPolylineNearestFn = double (*)(const ArcLenPline* pline, const Vec3d* point, Vec3d* out);

// Installs the two services bndSetCurveCrossings builds on.  A null
// intervals service stands for bndCurveIntervalsAppend; while the nearest
// service is null the crossing list stays empty.  Cycle thread only.
void bndSetCrossingServices(BndCurveIntervalsFn intervals, BndPolylineNearestFn nearest);

// Empties pairs, then appends the (curve parameter, z) pairs at which the
// guide curve crosses the set's first boundary (minus its islands) within
// distance of the set's polylines, z from the nearest polyline point.  When
// no crossing lies within distance after the start of the curve and the
// curve's first point lies nearer than distance to a segment of any boundary
// of the set, the pair (0, z) is added.  A pair that cannot be appended is
// dropped.  1; -1 when the intervals cannot be computed or the temporary list
// cannot be made.  A null set or curve leaves the list empty.
int bndSetCurveCrossings(const BoundarySet* set, const CurveRec* curve, double distance,
                         ItemArray* pairs);
