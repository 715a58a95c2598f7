// Records of the machining model: the tool shape, facets, surface groups and
// the model itself, with their kinds and tolerances.  The functions on them
// (making, copying, freeing, growing the tool, sorting) are in model.h; the
// bucket grids over their items in model_grid.h.  Ownership and threads are
// described in model.h.
#pragma once

#include <cstdint>

#include "base/tolerances.h"
#include "geometry/lists/lists.h"
#include "geometry/primitives/vec.h"

struct BoundaryRec;
struct CurveRec;
struct CandidateList;
struct ModelGrid;

// Model kinds: surfaces held as a TriList of Tri, or as an array of Facet.
inline constexpr int kModelKindTriangles = 3;
inline constexpr int kModelKindFacets = 4;

// Tool types of ToolShape::type.
inline constexpr int16_t kToolBall = 1;
inline constexpr int16_t kToolFlat = 2;
inline constexpr int16_t kToolTorus = 3;
inline constexpr int16_t kToolConeFrustum = 10;

// Equality of radii and top heights, and the smallest radius a tool may grow
// or shrink to.
inline constexpr double kModelTol = kGeoEqualTol;

// Empty box of a new surface group: widening it by any point replaces it.
inline constexpr double kModelEmptyBox = kGeoTriBoxSentinel;

// The tool as the contact computation sees it.  Lengths in the job's internal
// unit, angles in degrees.
struct ToolShape {
  int16_t type;          // kToolBall, kToolFlat, kToolTorus, kToolConeFrustum
  double radius;         // tool radius
  double cornerRadius;   // = radius for a ball, 0 for a flat tool
  double tipOffset;      // z offset of the reference point (allowance rule)
  double length;         // cutting length, never negative after the rule
  double shankDiameter;  // shank diameter
  double taperLength;    // length of the taper above the cutting length
  double taperAngle;     // taper angle in degrees
  int16_t taperOn;       // 1 when the tool has a taper
};

// One facet: up to four vertices; a triangle repeats its third vertex as the
// fourth.  tag bits 0..2 are the surface slot of a version-2 facet file (7 =
// none), bit 3 marks the first facet of a patch; facets made in memory carry 0.
// In memory the record is naturally aligned (104 bytes); the packed 98-byte
// form exists only in the file codec.
struct Facet {
  uint16_t tag;
  Vec3d v[4];
};

// True for a facet of one triangle: its fourth vertex repeats the third
// (v: the facet's four vertices).
inline bool facetOneTriangle(const Vec3d* v) {
  return v[3].x == v[2].x && v[3].y == v[2].y && v[3].z == v[2].z;
}

// The four vertices of facet i of an array whose items have the corners
// minCorners[i] and maxCorners[i] (component-wise least and largest of the
// item's vertices): a pointer to them, into the array itself or into scratch
// (room for four vertices), which then holds them until its next use.  Every
// reader of a model's, group's or contact selection's facets takes the
// vertices from here.
inline const Vec3d* facetVertices(const Facet* facets, const Vec3d* /*minCorners*/,
                                  const Vec3d* /*maxCorners*/, int i, Vec3d* /*scratch*/) {
  return facets[i].v;
}

// Facet i of an array as a whole record (its tag and four vertices), for the
// corners as in facetVertices.
inline Facet facetRecord(const Facet* facets, const Vec3d* /*minCorners*/,
                         const Vec3d* /*maxCorners*/, int i) {
  return facets[i];
}

// Starts loading the stored form of facet i of an array, for a reader that
// will soon ask for its vertices.
inline void facetPrefetch(const Facet* facets, int i) {
  __builtin_prefetch(&facets[i]);
  __builtin_prefetch(reinterpret_cast<const char*>(&facets[i]) + 64);
}

// One further surface set of a model.  A group owns its surface data, corner
// arrays and grid; a node copied into a working copy shares them.
struct SurfaceGroup {
  int32_t kind;        // kModelKindTriangles or kModelKindFacets
  Facet* facets;       // kind 4
  int32_t facetCount;  // kind 4
  TriList* triangles;  // kind 3
  Vec3d* maxCorners;   // one per item, component-wise maximum of its vertices
  Vec3d* minCorners;   // one per item, component-wise minimum
  Vec3d boxMin;
  Vec3d boxMax;
  ToolShape tool;   // the model's tool grown by this group's allowance
  ModelGrid* grid;  // bucket grid over the group's items
  int32_t clip;     // 1 clip surface, 0 part surface
  SurfaceGroup* next;
};

// The machining model.  Item arrays (facets or triangles, with the corner
// arrays in the same order) are kept sorted by top z, highest first.
struct ModelRec {
  int32_t kind;   // kModelKindTriangles or kModelKindFacets
  Facet* facets;  // kind 4, shared with working copies
  int32_t facetCount;
  TriList* triangles;  // kind 3, shared with working copies
  Vec3d* maxCorners;   // one per item
  Vec3d* minCorners;   // one per item
  Vec3d boxMin;        // box of the model's own surfaces
  Vec3d boxMax;
  ToolShape* tool;             // the tool to project
  BoundaryRec* boundaryChain;  // boundaries of the contact mode
  CurveRec* guideCurve;        // guide curve of the current drop
  int32_t contactMode;
  int32_t slopeMode;
  double maxStep;  // sample step of the drops
  double minStep;  // minimum step, model tolerance
  double profileStep;
  int32_t boundaryFlag;
  int32_t randomPoints;
  double slopeLimit;
  double floorZ;              // height reported where the tool touches nothing
  double topZ;                // top height of a drop
  CandidateList* candidates;  // candidate list of the contact computation
  ModelGrid* grid;            // bucket grid over the model's own items
  SurfaceGroup* groups;       // head of the group list, in append order
};
