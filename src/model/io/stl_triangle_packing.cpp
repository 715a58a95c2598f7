#include "model/io/stl_triangle_packing.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "base/parallel_team.h"

namespace {

// Puts the n triangles of tris into the order of order (entry i: the index
// of the triangle that goes to place i) in place, one cycle of the
// permutation after the other; order is used up.
void permuteTris(Tri* tris, int* order, int n) {
  for (int start = 0; start < n; ++start) {
    if (order[start] < 0) continue;
    const Tri held = tris[start];
    int j = start;
    for (;;) {
      const int k = order[j];
      order[j] = -1;
      if (k == start) {
        tris[j] = held;
        break;
      }
      tris[j] = tris[k];
      j = k;
    }
  }
}

}  // namespace

// The order is found by the parallel radix sort.
bool modelSortTrisInPlace(TriList* list, int n) {
  Tri* tris = list->items;
  const int team = parallelTeam(n, kLoadTrianglesPerThread);
  std::unique_ptr<int[]> order(new (std::nothrow) int[static_cast<std::size_t>(std::max(n, 1))]);
  {
    std::unique_ptr<double[]> keys(
        new (std::nothrow) double[static_cast<std::size_t>(std::max(n, 1))]);
    if (!keys || !order) return false;
#pragma omp parallel for schedule(static) num_threads(team) if (team > 1)
    for (int i = 0; i < n; ++i) keys[i] = triTopZ(&tris[i]);
    if (!modelTopZOrder(keys.get(), n, order.get())) return false;
  }
  permuteTris(tris, order.get(), n);
  return true;
}

Facet modelFacetOfTri(const Tri& t) { return Facet{0, {t.v[0], t.v[1], t.v[2], t.v[2]}}; }

bool modelTrisPack(const Tri* tris, int n, const Vec3d* mins, const Vec3d* maxs) {
  const int team = parallelTeam(n, kLoadTrianglesPerThread);
  bool all = true;
#pragma omp parallel for schedule(static) num_threads(team) if (team > 1) reduction(&& : all)
  for (int i = 0; i < n; ++i) {
    FacetTriangle t;
    all = facetTrianglePack(modelFacetOfTri(tris[i]), mins[i], maxs[i], &t) && all;
  }
  return all;
}

// The records are written from the block's start.  A record never reaches past the
// triangle it is made from (32 bytes each against 72), so each triangle is
// read before its bytes are written.  This way the triangles and their
// facets are never held at once.
FacetTriangle* modelPackTrisInPlace(TriList* list, int n, const Vec3d* mins, const Vec3d* maxs) {
  auto* bytes = reinterpret_cast<unsigned char*>(list->items);
  list->items = nullptr;
  list->count = 0;
  list->capacity = 0;
  for (int i = 0; i < n; ++i) {
    Tri t;
    std::memcpy(&t, bytes + sizeof(Tri) * static_cast<std::size_t>(i), sizeof(Tri));
    FacetTriangle r{};
    facetTrianglePack(modelFacetOfTri(t), mins[i], maxs[i], &r);
    std::memcpy(bytes + sizeof(FacetTriangle) * static_cast<std::size_t>(i), &r, sizeof r);
  }
  // Shrinking gives the tail back (a large block is mapped on its own) and
  // keeps the records where they are; should it fail, the block stays as it is.
  void* shrunk = std::realloc(bytes, sizeof(FacetTriangle) * static_cast<std::size_t>(n));
  return static_cast<FacetTriangle*>(shrunk != nullptr ? shrunk : bytes);
}
