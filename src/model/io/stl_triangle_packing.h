// The steps of an STL load that turn its triangle list into the model's
// facets in place: the list sorted by top z, then written over by the
// facets' short forms, so that a large model never holds its triangles and
// its facets at once.
#pragma once

#include "geometry/lists/lists.h"
#include "model/mesh/model.h"

// Triangles each thread of a load's team should get: a small model loads on
// the calling thread, without a team to wait for on a busy machine.
inline constexpr long long kLoadTrianglesPerThread = 1 << 13;

// The n triangles of list highest top z first, with equal tops in list order
// (the order of a stable sort), in place.  False when memory is missing (the
// list is then unchanged).
bool modelSortTrisInPlace(TriList* list, int n);

// The facet (P0, P1, P2, P2), tag 0, of a triangle.
Facet modelFacetOfTri(const Tri& t);

// True when every facet of the n triangles has its short form with the
// corners mins and maxs (one each per triangle).
bool modelTrisPack(const Tri* tris, int n, const Vec3d* mins, const Vec3d* maxs);

// The short forms of the n triangles of list (each of which has one, see
// modelTrisPack) written over the list's own block, which then shrinks to
// them; the list keeps no block, and the caller frees the records.
FacetTriangle* modelPackTrisInPlace(TriList* list, int n, const Vec3d* mins, const Vec3d* maxs);
