#include "model/mesh/ball_face_bins.h"

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "base/memory.h"
#include "base/parallel_team.h"
#include "base/tolerances.h"

namespace {

// Items a thread of the build's team gets at the least: placing an item
// costs a few dozen operations.
constexpr long long kFaceItemsPerThread = 1 << 15;
// Items per bin the bins aim at.
constexpr double kFaceItemsPerBin = 2.0;
// An item whose half extent exceeds this many bin sides is listed apart.
constexpr double kFaceApartHalf = 2.0;
// Most items listed apart: each query reads them all.
constexpr int kFaceMaxApart = 256;
// Most bins per side.
constexpr double kFaceMaxBinSide = 1 << 14;
// Relative slack of a query against the rounding of the face case (the
// plane, the touching point and its barycentric coordinates) and of the
// moved boxes' centres.
constexpr double kFaceBinSlack = 1e-7;
// Items listed apart whose plane is this ill-conditioned (the squared sine
// of the angle between the edges from the first vertex): the rounding of
// their barycentric coordinates is not covered by the slack.
constexpr double kFaceThinTriangle = 1e-6;

// The bin row (column) of v, clamped into [0, n - 1]; 0 for NaN.  Rising
// with v: the build and the queries both place by it.
inline int faceBinIndex(double v, double origin, double inverse, int n) {
  const double q = (v - origin) * inverse;
  if (!(q >= 0.0)) return 0;
  if (q >= n) return n - 1;
  return static_cast<int>(q);
}

}  // namespace

BallFaceBins* ballFaceBinsBuild(int count, FacetArray facets, const TriList* tris,
                                const Vec3d* minCorners, const Vec3d* maxCorners,
                                const Vec3d& boxMin, const Vec3d& boxMax, double radius) {
  if (count <= 0 || !(radius > 0.0) || !std::isfinite(radius)) return nullptr;
  if (facets == nullptr && (tris == nullptr || tris->count < count)) return nullptr;
  const auto n = static_cast<std::size_t>(count);
  // The moved centres lie within the radius of the box.
  if (!(boxMin.x <= boxMax.x) || !(boxMin.y <= boxMax.y)) return nullptr;
  const double scale = std::max({std::fabs(boxMin.x), std::fabs(boxMin.y), std::fabs(boxMin.z),
                                 std::fabs(boxMax.x), std::fabs(boxMax.y), std::fabs(boxMax.z)});
  if (!std::isfinite(scale)) return nullptr;
  const double lx = boxMin.x - radius, ly = boxMin.y - radius;
  const double hx = boxMax.x + radius, hy = boxMax.y + radius;
  const double area = std::max((hx - lx) * (hy - ly), 1e-300);
  double size = std::sqrt(area * kFaceItemsPerBin / static_cast<double>(count));
  size = std::max({size, (hx - lx) / kFaceMaxBinSide, (hy - ly) / kFaceMaxBinSide});
  if (!(size > 0.0) || !std::isfinite(size)) return nullptr;
  const int cols =
      std::max(1, static_cast<int>(std::min((hx - lx) / size, kFaceMaxBinSide - 1)) + 1);
  const int rows =
      std::max(1, static_cast<int>(std::min((hy - ly) / size, kFaceMaxBinSide - 1)) + 1);
  const double inverse = 1.0 / size;
  // Per item its bin, -1 listed apart, -2 more than one triangle.
  auto* binOf = static_cast<int32_t*>(memAllocLarge(sizeof(int32_t) * n));
  if (binOf == nullptr) return nullptr;
  double maxHalf = 0.0;
  int apartCount = 0;
  int tangled = 0;
  const int team = parallelTeam(count, kFaceItemsPerThread);
#pragma omp parallel for schedule(static) num_threads(team) if (team > 1) \
    reduction(max : maxHalf) reduction(+ : apartCount, tangled)
  for (int i = 0; i < count; ++i) {
    Vec3d scratch[4];
    const Vec3d* v = facets != nullptr ? facetVertices(facets, minCorners, maxCorners, i, scratch)
                                       : tris->items[i].v;
    if (facets != nullptr && !facetOneTriangle(v)) {
      binOf[i] = -2;
      ++tangled;
      continue;
    }
    // The plan part of the unit normal, as the plane of the face case has
    // it up to rounding (which the slack of a query covers), and whether
    // the triangle is thin: the squared cross product of the edges is the
    // Gram determinant of its barycentric coordinates.
    const Vec3d e1{v[1].x - v[0].x, v[1].y - v[0].y, v[1].z - v[0].z};
    const Vec3d e2{v[2].x - v[0].x, v[2].y - v[0].y, v[2].z - v[0].z};
    const Vec3d c{e1.y * e2.z - e1.z * e2.y, e1.z * e2.x - e1.x * e2.z, e1.x * e2.y - e1.y * e2.x};
    const double c2 = c.x * c.x + c.y * c.y + c.z * c.z;
    const double d11 = e1.x * e1.x + e1.y * e1.y + e1.z * e1.z;
    const double d22 = e2.x * e2.x + e2.y * e2.y + e2.z * e2.z;
    // A degenerate triangle (a zero normal) has no face case.
    const double len = std::sqrt(c2);
    const double s = len < kGeoEqualTol ? 0.0 : (c.z > 0.0 ? -1.0 / len : 1.0 / len);
    const bool thin = s != 0.0 && !(c2 > kFaceThinTriangle * d11 * d22);
    const Vec3d& mn = minCorners[i];
    const Vec3d& mx = maxCorners[i];
    const double half = std::max(0.5 * (mx.x - mn.x), 0.5 * (mx.y - mn.y));
    const double cx = 0.5 * (mn.x + mx.x) - radius * (c.x * s);
    const double cy = 0.5 * (mn.y + mx.y) - radius * (c.y * s);
    if (thin || !std::isfinite(cx) || !std::isfinite(cy) || !(half <= kFaceApartHalf * size)) {
      binOf[i] = -1;
      ++apartCount;
      continue;
    }
    maxHalf = std::max(maxHalf, half);
    binOf[i] = faceBinIndex(cy, ly, inverse, rows) * cols + faceBinIndex(cx, lx, inverse, cols);
  }
  auto* bins = static_cast<BallFaceBins*>(std::calloc(1, sizeof(BallFaceBins)));
  const std::size_t binCount = static_cast<std::size_t>(rows) * cols;
  // Zeroed by the team below, each thread the counters of its own bins.
  int32_t* start = bins != nullptr
                       ? static_cast<int32_t*>(std::malloc(sizeof(int32_t) * (binCount + 1)))
                       : nullptr;
  const int binned = count - apartCount;
  auto* items = tangled == 0 && start != nullptr && apartCount <= kFaceMaxApart
                    ? static_cast<int32_t*>(memAllocLarge(sizeof(int32_t) * std::max(binned, 1)))
                    : nullptr;
  auto* apart = items != nullptr ? static_cast<int32_t*>(std::malloc(
                                       sizeof(int32_t) * static_cast<std::size_t>(apartCount + 1)))
                                 : nullptr;
  if (apart == nullptr) {
    std::free(binOf);
    std::free(items);
    std::free(start);
    std::free(bins);
    return nullptr;
  }
  // The team places the items by ranges of bins: each thread reads the bins
  // of all items and counts, then places, those of its own bins.  Counters
  // of every thread for every bin (by ranges of items) would add four bytes
  // a bin and thread while the bins are built, where the bins themselves
  // take six bytes an item; reading the items' bins again is a sequential
  // pass of four bytes an item.  A bin's items are placed from its end in
  // descending order, so that it lists them in ascending order whatever
  // the team, as one thread lists them.
  std::vector<int32_t> rangeTotals(static_cast<std::size_t>(team));
#pragma omp parallel num_threads(team) if (team > 1)
  {
    const auto ranges = static_cast<std::size_t>(omp_get_num_threads());
    const auto range = static_cast<std::size_t>(omp_get_thread_num());
    const auto first = static_cast<int32_t>(binCount * range / ranges);
    const auto end = static_cast<int32_t>(binCount * (range + 1) / ranges);
    std::fill(start + first, start + end, 0);
    int a = 0;
    for (int i = 0; i < count; ++i) {
      const int32_t b = binOf[i];
      if (b >= first && b < end) {
        ++start[b];
      } else if (b == -1 && range == 0) {
        apart[a++] = i;
      }
    }
    // Each bin's count becomes its end: the sum of the counts up to it.
    int32_t listed = 0;
    for (int32_t b = first; b < end; ++b) {
      listed += start[b];
      start[b] = listed;
    }
    rangeTotals[range] = listed;
#pragma omp barrier
    int32_t before = 0;
    for (std::size_t r = 0; r < range; ++r) before += rangeTotals[r];
    for (int32_t b = first; b < end; ++b) start[b] += before;
    // Each bin's end moves down to its start as its items are placed.
    for (int i = count - 1; i >= 0; --i) {
      const int32_t b = binOf[i];
      if (b >= first && b < end) items[--start[b]] = i;
    }
  }
  start[binCount] = binned;
  std::free(binOf);
  *bins = {radius, lx, ly, size, rows, cols, start, items, maxHalf, scale, apartCount, apart};
  return bins;
}

void ballFaceBinsFree(BallFaceBins* bins) {
  if (bins == nullptr) return;
  std::free(bins->start);
  std::free(bins->items);
  std::free(bins->apart);
  std::free(bins);
}

// Where the face case holds, the plan point x + r n lies in the item's plan
// triangle up to the rounding of the case, so (x, y) lies within the half
// extent (plus that rounding) of the moved box's centre in x and in y: the
// bins of centres that far away hold every such item.
bool ballFaceBinsNear(const BallFaceBins* bins, double x, double y, int last,
                      std::vector<int32_t>* items) {
  if (!std::isfinite(x) || !std::isfinite(y)) return false;
  items->clear();
  for (int k = 0; k < bins->apartCount && bins->apart[k] <= last; ++k) {
    items->push_back(bins->apart[k]);
  }
  const double eps = kFaceBinSlack * (1.0 + std::fabs(x) + std::fabs(y) + bins->radius +
                                      bins->scale + bins->maxHalf);
  const double reach = bins->maxHalf + eps;
  const double inverse = 1.0 / bins->size;
  const int j0 = faceBinIndex(y - reach, bins->y0, inverse, bins->rows);
  const int j1 = faceBinIndex(y + reach, bins->y0, inverse, bins->rows);
  const int i0 = faceBinIndex(x - reach, bins->x0, inverse, bins->cols);
  const int i1 = faceBinIndex(x + reach, bins->x0, inverse, bins->cols);
  for (int j = j0; j <= j1; ++j) {
    const int32_t* start = bins->start + static_cast<std::ptrdiff_t>(j) * bins->cols;
    for (int i = i0; i <= i1; ++i) {
      for (int k = start[i]; k < start[i + 1] && bins->items[k] <= last; ++k) {
        items->push_back(bins->items[k]);
      }
    }
  }
  std::sort(items->begin(), items->end());
  return true;
}
