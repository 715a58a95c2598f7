/*
 * Holds process-wide 45-degree extents of facets in two global arrays beside a switch;
 * modelBuildDiagonalExtents drops the previous arrays, allocates new ones and fills them through
 * modelFacetDiagExtents, and modelFreeDiagonalExtents releases them.
 */
#include "model/mesh/diagonal_extents.h"

#include <algorithm>
#include <cstdlib>

double* diagMin = nullptr;
double* diagMax = nullptr;

namespace {

int gDiagonalBoxes = 0;

}  // namespace

void modelSetDiagonalBoxes(int flag) { gDiagonalBoxes = flag; }

int modelDiagonalBoxesOn() { return gDiagonalBoxes; }

void modelFacetDiagExtents(const Facet* facets, int count, double* diagMin, double* diagMax) {
  const double c = kModelDiagCos;
  for (int i = 0; i < count; ++i) {
    // The first vertex (k == 0) seeds lo and hi, so these zero starts never count.
    double lo[2] = {0, 0}, hi[2] = {0, 0};
    for (int k = 0; k < 4; ++k) {
      const Vec3d& v = facets[i].v[k];
      // For example, vertex (1, 0) gives (c, c) and vertex (0, 1) gives (-c, c).
      const double d[2] = {c * v.x - c * v.y, c * v.y + c * v.x};
      for (int j = 0; j < 2; ++j) {
        lo[j] = k == 0 ? d[j] : std::min(lo[j], d[j]);
        hi[j] = k == 0 ? d[j] : std::max(hi[j], d[j]);
      }
    }
    diagMin[2 * i] = lo[0];
    diagMin[2 * i + 1] = lo[1];
    diagMax[2 * i] = hi[0];
    diagMax[2 * i + 1] = hi[1];
  }
}

int modelBuildDiagonalExtents(const Facet* facets, int count) {
  modelFreeDiagonalExtents();
  // Room for at least one facet, so a count of zero still gets arrays.
  const std::size_t n = static_cast<std::size_t>(std::max(count, 1)) * 2;
  diagMin = static_cast<double*>(std::malloc(sizeof(double) * n));
  diagMax = static_cast<double*>(std::malloc(sizeof(double) * n));
  if (diagMin == nullptr || diagMax == nullptr) {
    // Frees whichever allocation succeeded, leaving both pointers null.
    modelFreeDiagonalExtents();
    return -1;
  }
  modelFacetDiagExtents(facets, count, diagMin, diagMax);
  return 1;
}

void modelFreeDiagonalExtents() {
  std::free(diagMin);
  std::free(diagMax);
  diagMin = nullptr;
  diagMax = nullptr;
}
