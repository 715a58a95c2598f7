// In-memory facet models and tool shapes for the tests of the model, its grids
// and the offset model.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "model/mesh/model.h"

namespace model_test {

// A tool shape with the given type and radii; the other fields are zero.
inline ToolShape toolShape(int16_t type, double radius, double corner, double shank = 10,
                           double length = 20, int16_t taperOn = 0, double taperAngle = 0) {
  ToolShape t{};
  t.type = type;
  t.radius = radius;
  t.cornerRadius = corner;
  t.shankDiameter = shank;
  t.length = length;
  t.taperOn = taperOn;
  t.taperAngle = taperAngle;
  return t;
}

// A facet model (kind 4) with a ball tool of the given radius: its facets
// (sorted by top z as the loaders leave them, or kept in the given order),
// corner arrays and box.  Owns all of it, with the grids and groups added
// later, and frees it with the object.
class FacetTestModel {
 public:
  explicit FacetTestModel(const std::vector<Facet>& facets, double radius = 1.0,
                          bool sorted = true) {
    modelInit(&rec, kModelKindFacets);
    tool = toolShape(kToolBall, radius, radius, 0, 0);
    rec.tool = &tool;
    const int n = static_cast<int>(facets.size());
    rec.facets = static_cast<Facet*>(std::malloc(sizeof(Facet) * n));
    rec.minCorners = static_cast<Vec3d*>(std::malloc(sizeof(Vec3d) * n));
    rec.maxCorners = static_cast<Vec3d*>(std::malloc(sizeof(Vec3d) * n));
    for (int i = 0; i < n; ++i) rec.facets.full[i] = facets[i];
    rec.facetCount = n;
    if (sorted) modelSortFacets(rec.facets.full, n);
    modelFacetCorners(rec.facets.full, n, rec.minCorners, rec.maxCorners);
    if (n == 0) return;
    rec.boxMin = rec.minCorners[0];
    rec.boxMax = rec.maxCorners[0];
    for (int i = 1; i < n; ++i) {
      modelBoxWiden(&rec.boxMin, &rec.boxMax, &rec.minCorners[i]);
      modelBoxWiden(&rec.boxMin, &rec.boxMax, &rec.maxCorners[i]);
    }
  }
  ~FacetTestModel() { modelFreeSurfaces(&rec); }
  FacetTestModel(const FacetTestModel&) = delete;
  FacetTestModel& operator=(const FacetTestModel&) = delete;

  ModelRec rec{};
  ToolShape tool{};
};

// Facets of the height field z = surface(x, y) over side x side in squares
// of step, each split in two triangles; every uprightEvery-th square (none
// for 0) also gets an upright one standing on its first edge.
inline std::vector<Facet> heightFieldFacets(double (*surface)(double, double), double side,
                                            double step, int uprightEvery = 0) {
  std::vector<Facet> facets;
  const int n = static_cast<int>(side / step);
  for (int j = 0; j < n; ++j) {
    for (int i = 0; i < n; ++i) {
      const Vec3d a{i * step, j * step, surface(i * step, j * step)};
      const Vec3d b{a.x + step, a.y, surface(a.x + step, a.y)};
      const Vec3d c{a.x + step, a.y + step, surface(a.x + step, a.y + step)};
      const Vec3d d{a.x, a.y + step, surface(a.x, a.y + step)};
      facets.push_back({0, {a, b, c, c}});
      facets.push_back({0, {a, c, d, d}});
      if (uprightEvery > 0 && (j * n + i) % uprightEvery == 0) {
        const Vec3d up{b.x, b.y, b.z + 2.0};
        facets.push_back({0, {a, b, up, up}});
      }
    }
  }
  return facets;
}

}  // namespace model_test
