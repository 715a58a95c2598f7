#include "model/io/stl_triangle_packing.h"

#include <algorithm>
#include <bit>
#include <cstdint>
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

// Items ahead of the one at hand that a gather in a given order asks the
// memory for.
constexpr int kGatherAhead = 16;

// Asks the memory for the cache lines of the bytes p .. p + n - 1.
void prefetchSpan(const void* p, std::size_t n) {
  const auto* bytes = static_cast<const unsigned char*>(p);
  constexpr std::size_t kLine = 64;
  for (std::size_t at = 0; at < n; at += kLine) __builtin_prefetch(bytes + at);
  __builtin_prefetch(bytes + n - 1);
}

// The corners of a triangle, as modelTriCorners gives them.
void triCorners(const Tri& t, Vec3d* lo, Vec3d* hi) {
  *lo = t.v[0];
  *hi = t.v[0];
  modelBoxWiden(lo, hi, &t.v[1]);
  modelBoxWiden(lo, hi, &t.v[2]);
}

// The row of kFacetAxisOrders that places the bits lo and hi among the bits
// v of one axis's three values, the first such row as facetTrianglePack
// finds it; -1 when none does.
int axisOrderOfBits(const uint64_t (&v)[3], uint64_t lo, uint64_t hi) {
  for (int r = 0; r < 6; ++r) {
    const uint8_t* o = kFacetAxisOrders[r];
    if (v[o[0]] == lo && v[o[1]] == hi) return r;
  }
  return -1;
}

// The short form of t with its corners, as facetTrianglePack gives it for
// the facet of t, into *out: true when there is one (*out is then set).
// The facet of a triangle repeats its third vertex bit for bit, and once
// each axis has a row that places its corners, the row gives every value
// back (the three vertices take the corner values and the middle along the
// row's permutation): the search per axis is all the check there is, done
// here on the values' bits.
bool triShortForm(const Tri& t, FacetTriangle* out) {
  Vec3d lo, hi;
  triCorners(t, &lo, &hi);
  FacetTriangle r{};
  const auto bits = [](double v) { return std::bit_cast<uint64_t>(v); };
  const uint64_t xs[3] = {bits(t.v[0].x), bits(t.v[1].x), bits(t.v[2].x)};
  const uint64_t ys[3] = {bits(t.v[0].y), bits(t.v[1].y), bits(t.v[2].y)};
  const uint64_t zs[3] = {bits(t.v[0].z), bits(t.v[1].z), bits(t.v[2].z)};
  const int rx = axisOrderOfBits(xs, bits(lo.x), bits(hi.x));
  const int ry = axisOrderOfBits(ys, bits(lo.y), bits(hi.y));
  const int rz = axisOrderOfBits(zs, bits(lo.z), bits(hi.z));
  if (rx < 0 || ry < 0 || rz < 0) return false;
  r.middle[0] = t.v[kFacetAxisOrders[rx][2]].x;
  r.middle[1] = t.v[kFacetAxisOrders[ry][2]].y;
  r.middle[2] = t.v[kFacetAxisOrders[rz][2]].z;
  r.order = static_cast<uint16_t>(rx | ry << kFacetAxisOrderBits | rz << (2 * kFacetAxisOrderBits));
  *out = r;
  return true;
}

// The short form of triangle i of the block (which has one).
FacetTriangle packedTri(const unsigned char* bytes, std::size_t i) {
  Tri t;
  std::memcpy(&t, bytes + sizeof(Tri) * i, sizeof(Tri));
  FacetTriangle r{};
  triShortForm(t, &r);
  return r;
}

static_assert(2 * sizeof(FacetTriangle) <= sizeof(Tri),
              "the sorted records end before the unsorted ones in the triangles' block");

}  // namespace

double* modelTopZKeys(Vec3d* mins, int n) {
  static_assert(sizeof(Vec3d) >= kTopZOrderScratchPerItem + sizeof(double),
                "a corner array holds the sort's items and the keys");
  // The keys lie behind the sort's first block, both in the lower corners'
  // room.
  return reinterpret_cast<double*>(reinterpret_cast<unsigned char*>(mins) +
                                   kTopZOrderScratchPerItem * static_cast<std::size_t>(n));
}

std::unique_ptr<int[]> modelTrisTopZOrder(int n, Vec3d* mins, Vec3d* maxs) {
  std::unique_ptr<int[]> order(new (std::nothrow) int[static_cast<std::size_t>(std::max(n, 1))]);
  if (!order) return nullptr;
  // The order is found by the parallel radix sort.
  modelTopZOrderIn(modelTopZKeys(mins, n), n, order.get(), mins, maxs);
  return order;
}

void modelPermuteTris(TriList* list, int* order, int n) { permuteTris(list->items, order, n); }

void modelTriCornersInOrder(const TriList* list, const int* order, int n, Vec3d* mins, Vec3d* maxs,
                            long long perThread) {
  const Tri* tris = list->items;
  const int team = parallelTeam(n, perThread);
#pragma omp parallel for schedule(static) num_threads(team) if (team > 1)
  for (int i = 0; i < n; ++i) {
    // The triangles come from all over the block: each is asked for ahead.
    if (i + kGatherAhead < n) prefetchSpan(&tris[order[i + kGatherAhead]], sizeof(Tri));
    triCorners(tris[order[i]], &mins[i], &maxs[i]);
  }
}

Facet modelFacetOfTri(const Tri& t) { return Facet{0, {t.v[0], t.v[1], t.v[2], t.v[2]}}; }

bool modelTriPacks(const Tri& t) {
  FacetTriangle r;
  return triShortForm(t, &r);
}

// Two steps over the block, neither of which needs a second block:
//  - Each triangle's record is written into the block's last 32 n bytes in
//    the triangles' own order, the last triangle first.  A record is 32
//    bytes against a triangle's 72, so the records of triangles
//    (72 hi - 40 n) / 32 .. hi - 1 land on triangles from hi on, which are
//    already read: the triangles go in rounds that grow by 9 / 4 from the
//    end, each shared by the team, after a first round on one thread.
//  - The records are gathered in top z order to the block's start, which
//    ends before the records begin.
// Any team writes the same records to the same places.
FacetTriangle* modelPackTrisInOrder(TriList* list, const int* order, int n, long long perThread) {
  auto* bytes = reinterpret_cast<unsigned char*>(list->items);
  list->items = nullptr;
  list->count = 0;
  list->capacity = 0;
  const std::size_t count = static_cast<std::size_t>(n);
  const std::size_t tail = (sizeof(Tri) - sizeof(FacetTriangle)) * count;
  auto* records = reinterpret_cast<FacetTriangle*>(bytes + tail);
  auto* sorted = reinterpret_cast<FacetTriangle*>(bytes);
  const auto pack = [&](int i) {
    const FacetTriangle r = packedTri(bytes, static_cast<std::size_t>(i));
    std::memcpy(bytes + tail + sizeof(FacetTriangle) * static_cast<std::size_t>(i), &r, sizeof r);
  };
  const int last = static_cast<int>(std::max<long long>(0, n - perThread));
  for (int i = n - 1; i >= last; --i) pack(i);
  const int team = parallelTeam(n, perThread);
#pragma omp parallel num_threads(team) if (team > 1)
  {
    for (int hi = last; hi > 0;) {
      // The first triangle whose record lands on triangles from hi on.
      const long long past = static_cast<long long>(sizeof(Tri)) * hi -
                             static_cast<long long>(sizeof(Tri) - sizeof(FacetTriangle)) * n;
      const int lo = past <= 0 ? 0
                               : static_cast<int>((past + sizeof(FacetTriangle) - 1) /
                                                  static_cast<long long>(sizeof(FacetTriangle)));
#pragma omp for schedule(static)
      for (int i = lo; i < hi; ++i) pack(i);
      hi = lo;
    }
#pragma omp for schedule(static)
    for (int i = 0; i < n; ++i) {
      if (i + kGatherAhead < n)
        prefetchSpan(&records[order[i + kGatherAhead]], sizeof(FacetTriangle));
      sorted[i] = records[order[i]];
    }
  }
  // Shrinking gives the tail back (a large block is mapped on its own) and
  // keeps the records where they are; should it fail, the block stays as it is.
  void* shrunk = std::realloc(bytes, sizeof(FacetTriangle) * count);
  return static_cast<FacetTriangle*>(shrunk != nullptr ? shrunk : bytes);
}
