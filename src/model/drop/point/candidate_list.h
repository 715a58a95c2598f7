// The records and limits that the drop's engines and walks share: the
// candidate list of reachable surfaces, the box set of a surface selection,
// and the constants of their bounds (see contact_drop.h for the walks).
#pragma once

#include <cstdint>

#include "model/mesh/model.h"

struct OffsetModel;
struct SurfacePlane;
struct TrianglePlane;
struct FlatToolTriangle;

// Entries of the candidate lists made by the engines.
inline constexpr int kContactCandidateCapacity = 3000;
// Bound of a surface before its shape bound is added: min z minus this.
inline constexpr double kContactBoundFloorDrop = 10.0;
// Height added over the box top by the point entries' start height.
inline constexpr double kContactStartLift = 1.0;
// Torus bound: a ring distance below this uses the full corner radius.
inline constexpr double kContactTorusBoundTol = 0.00001;

struct CandidateEntry {
  int32_t index;  // facet or triangle index
  double bound;   // upper bound of the height the tool can reach on it
};

// A list of reachable surfaces sorted by bound, highest first (ties by
// ascending index).
struct CandidateList {
  int32_t complete;  // 1, 0 after an overflow
  int32_t count;
  int32_t capacity;
  int32_t lastPosition;  // last position in the index list walked, -1 without a list
  int32_t lastIndex;     // last surface index walked, -1 at creation
  CandidateEntry* entries;
};

// The boxes of a surface selection: per-surface max and min corners and,
// optionally, the 45-degree extents (two doubles per surface: along
// u = 0.70710678 (x - y) and v = 0.70710678 (x + y)) and the planes and
// level shape flags the selection's grid holds for its surfaces (see
// modelGridPlanes; all or none).  Borrowed pointers.
struct FacetBoxSet {
  const Vec3d* maxCorners;
  const Vec3d* minCorners;
  const double* diagMin;
  const double* diagMax;
  const SurfacePlane* planes;
  const TrianglePlane* trianglePlanes;
  const uint8_t* levelShapes;
  // The records of a flat tool of the drop's radius (modelGridFlatTriangles),
  // or null.
  const FlatToolTriangle* flatTriangles;
};
