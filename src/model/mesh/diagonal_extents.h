// The process-wide 45-degree extents of the facets of a facet model, which
// the drops test beside the axis-parallel boxes when the diagonal-boxes
// switch is on.
//
// Threads: the extents and their switch are set by loaders on the cycle
// thread, and only read during the parallel drops.
#pragma once

#include "model/mesh/model_rec.h"

// The 45-degree rotated extents of count facets: with c = kModelDiagCos, entry
// 2i of diagMin is the minimum over the four vertices of c*x - c*y and entry
// 2i+1 the minimum of c*y + c*x; diagMax holds the maxima.
inline constexpr double kModelDiagCos = 0.70710678;
void modelFacetDiagExtents(const Facet* facets, int count, double* diagMin, double* diagMax);

// Process-wide extents of the facets of the facet model last loaded with the
// diagonal-boxes switch on: entry 2i of diagMin is the smallest c x - c y over
// facet i's four vertices, entry 2i + 1 the smallest c y + c x (c =
// kModelDiagCos); diagMax holds the largest.  Null when none were built.
extern double* diagMin;
extern double* diagMax;

// Sets the diagonal-boxes switch (0 at load).
void modelSetDiagonalBoxes(int flag);
// The switch.
int modelDiagonalBoxesOn();

// Replaces diagMin and diagMax by the extents of count facets (in their
// order).  1, or -1 on allocation failure (both are then null).
int modelBuildDiagonalExtents(const Facet* facets, int count);

// Frees diagMin and diagMax and sets them to null.
void modelFreeDiagonalExtents();
