// The steps of an STL load that turn its triangle list into the model's
// facets in place: the order of the triangles by top z, and the facets'
// short forms written over the list's own block in that order, so that a
// large model never holds its triangles and its facets at once.
#pragma once

#include <memory>

#include "geometry/lists/lists.h"
#include "model/mesh/model.h"

// Triangles each thread of a load's team should get: a small model loads on
// the calling thread, without a team to wait for on a busy machine.  A
// triangle costs some 10 to 30 ns a step, so a thread's share is about a
// millisecond, ten times the runtime's spin at a barrier: with a quarter of
// that, a load of 100,000 triangles took 8 threads twice the processor time
// of one thread in these steps, much of it spent spinning at the barriers.
inline constexpr long long kLoadTrianglesPerThread = 1 << 15;

// Where the top z keys of n triangles go before modelTrisTopZOrder: in
// the lower corners' array of the n triangles (see there), behind the
// room the sort moves its items in.
double* modelTopZKeys(Vec3d* mins, int n);

// The order of n triangles by their top z, highest first, equal tops in
// list order (the order of a stable sort): entry i is the index of the
// triangle that goes to place i.  Triangle i's top z is entry i of
// modelTopZKeys(mins, n).  The corner arrays of the n triangles (mins and
// maxs, n each) are the sort's room; their contents, keys included, are
// left undefined.  Null when memory is missing.
std::unique_ptr<int[]> modelTrisTopZOrder(int n, Vec3d* mins, Vec3d* maxs);

// The n triangles of list put into order (see modelTrisTopZOrder) in
// place; order is used up.
void modelPermuteTris(TriList* list, int* order, int n);

// The corners of the triangles of list in order: entry i those of triangle
// order[i], as modelTriCorners gives them.  Each thread of the team gets at
// least perThread triangles (see parallelTeam).
void modelTriCornersInOrder(const TriList* list, const int* order, int n, Vec3d* mins, Vec3d* maxs,
                            long long perThread = kLoadTrianglesPerThread);

// The facet (P0, P1, P2, P2), tag 0, of a triangle.
Facet modelFacetOfTri(const Tri& t);

// True when the facet of t has its short form with the corners of t.
bool modelTriPacks(const Tri& t);

// The short forms of the n triangles of list in order (each of which has
// one, see modelTriPacks) written over the list's own block, which then
// shrinks to them; the list keeps no block, and the caller frees the
// records.  Each thread of the team gets at least perThread triangles (see
// parallelTeam); the same records come out for any team.
FacetTriangle* modelPackTrisInOrder(TriList* list, const int* order, int n,
                                    long long perThread = kLoadTrianglesPerThread);
