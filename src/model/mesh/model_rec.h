// Records of the machining model: the tool shape, facets, surface groups and
// the model itself, with their kinds and tolerances.  The functions on them
// (making, copying, freeing, growing the tool, sorting) are in model.h; the
// bucket grids over their items in model_grid.h.  Ownership and threads are
// described in model.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>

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
// form exists only in the file codec.  A model may hold its facets in the
// shorter FacetTriangle form instead (see FacetArray).
struct Facet {
  uint16_t tag;
  Vec3d v[4];
};

// True for a facet of one triangle: its fourth vertex repeats the third
// (v: the facet's four vertices).
inline bool facetOneTriangle(const Vec3d* v) {
  return v[3].x == v[2].x && v[3].y == v[2].y && v[3].z == v[2].z;
}

// A facet of one triangle without the values its corners hold: per axis the
// value of the vertex that holds neither the corner's least nor its largest
// value, and which vertices hold those two (order: 3 bits per axis, x lowest,
// each a row of kFacetAxisOrders).  With the item's corners it gives the
// facet's vertices back bit for bit; the fourth vertex repeats the third.
struct FacetTriangle {
  double middle[3];
  uint16_t tag;
  uint16_t order;
};
static_assert(sizeof(FacetTriangle) == 32, "a short facet is four 8-byte words");

// Per row of an axis's order: the vertex that holds the corners' least value,
// the vertex that holds their largest and the vertex of the middle value.
inline constexpr uint8_t kFacetAxisOrders[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2},
                                                   {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
inline constexpr int kFacetAxisOrderBits = 3;

// The vertices of t with the corners lo and hi into v (room for four).
inline void facetTriangleVertices(const FacetTriangle& t, const Vec3d& lo, const Vec3d& hi,
                                  Vec3d* v) {
  const uint8_t* ox = kFacetAxisOrders[t.order & 7];
  const uint8_t* oy = kFacetAxisOrders[(t.order >> kFacetAxisOrderBits) & 7];
  const uint8_t* oz = kFacetAxisOrders[(t.order >> (2 * kFacetAxisOrderBits)) & 7];
  v[ox[0]].x = lo.x;
  v[ox[1]].x = hi.x;
  v[ox[2]].x = t.middle[0];
  v[oy[0]].y = lo.y;
  v[oy[1]].y = hi.y;
  v[oy[2]].y = t.middle[1];
  v[oz[0]].z = lo.z;
  v[oz[1]].z = hi.z;
  v[oz[2]].z = t.middle[2];
  v[3] = v[2];
}

// The facets of a model, a group or a contact selection: each a whole Facet
// (full), or, where every facet is one triangle that the short form gives
// back bit for bit, each a FacetTriangle (packed) that needs the items'
// corners.  At most one of the two is set; both blocks come from malloc.  A
// plain Facet pointer converts to the full form, so code that builds facets
// in memory fills a Facet block as before.
struct FacetArray {
  Facet* full;
  FacetTriangle* packed;

  FacetArray() = default;
  FacetArray(std::nullptr_t) : full(nullptr), packed(nullptr) {}  // NOLINT: no facets
  FacetArray(Facet* f) : full(f), packed(nullptr) {}              // NOLINT: the full form
  static FacetArray ofPacked(FacetTriangle* p) {
    FacetArray a(nullptr);
    a.packed = p;
    return a;
  }
  // The block that holds the facets, or null.
  const void* block() const {
    return full != nullptr ? static_cast<const void*>(full) : static_cast<const void*>(packed);
  }
  explicit operator bool() const { return block() != nullptr; }
  bool operator==(std::nullptr_t) const { return block() == nullptr; }
  friend bool operator==(const FacetArray&, const FacetArray&) = default;
};

// Frees both blocks of a facet array (either may be null).
inline void facetArrayFree(FacetArray facets) {
  std::free(facets.full);
  std::free(facets.packed);
}

// The four vertices of facet i of an array whose items have the corners
// minCorners[i] and maxCorners[i] (component-wise least and largest of the
// item's vertices): a pointer to them, into the array itself or into scratch
// (room for four vertices), which then holds them until its next use.  Every
// reader of a model's, group's or contact selection's facets takes the
// vertices from here.
inline const Vec3d* facetVertices(FacetArray facets, const Vec3d* minCorners,
                                  const Vec3d* maxCorners, int i, Vec3d* scratch) {
  if (facets.packed == nullptr) return facets.full[i].v;
  facetTriangleVertices(facets.packed[i], minCorners[i], maxCorners[i], scratch);
  return scratch;
}

// Facet i of an array as a whole record (its tag and four vertices), for the
// corners as in facetVertices.
inline Facet facetRecord(FacetArray facets, const Vec3d* minCorners, const Vec3d* maxCorners,
                         int i) {
  if (facets.packed == nullptr) return facets.full[i];
  Facet f;
  f.tag = facets.packed[i].tag;
  facetTriangleVertices(facets.packed[i], minCorners[i], maxCorners[i], f.v);
  return f;
}

// Starts loading the stored form of facet i of an array, for a reader that
// will soon ask for its vertices.
// Always inlined: a call of a function that only prefetches looks free of
// effects to the optimiser, which may drop it before inlining it (GCC 12 at
// -O2 does), and then nothing is fetched.
[[gnu::always_inline]] inline void facetPrefetch(FacetArray facets, int i) {
  if (facets.packed != nullptr) {
    __builtin_prefetch(&facets.packed[i]);
  } else {
    __builtin_prefetch(&facets.full[i]);
    __builtin_prefetch(reinterpret_cast<const char*>(&facets.full[i]) + 64);
  }
}

// One further surface set of a model.  A group owns its surface data, corner
// arrays and grid; a node copied into a working copy shares them.
struct SurfaceGroup {
  int32_t kind;        // kModelKindTriangles or kModelKindFacets
  FacetArray facets;   // kind 4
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
  int32_t kind;       // kModelKindTriangles or kModelKindFacets
  FacetArray facets;  // kind 4, shared with working copies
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
