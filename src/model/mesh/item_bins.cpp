#include "model/mesh/item_bins.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "base/memory.h"
#include "base/parallel_team.h"
#include "model/mesh/item_bands.h"

namespace {

// Items per bin the bins aim at.
constexpr double kItemsPerBin = 2.0;
// An item whose half extent exceeds this many bin sides is listed apart.
constexpr double kApartHalf = 2.0;
// Most bins per side.
constexpr double kMaxBinSide = 1 << 14;
// Items from which the bins are built by several threads, per thread.
constexpr long long kItemsPerThread = 1 << 15;
// The band byte of an item listed apart; bands are numbered below it.
constexpr uint8_t kApartBand = 255;

bool finiteItem(const Vec3d& mn, const Vec3d& mx) {
  return std::isfinite(mn.x) && std::isfinite(mn.y) && std::isfinite(mx.x) && std::isfinite(mx.y) &&
         mx.z == mx.z;
}

// The least float at least v (a number): infinity above the floats' range.
float floatAtLeast(double v) {
  if (v > std::numeric_limits<float>::max()) return HUGE_VALF;
  if (v < -std::numeric_limits<float>::max()) return -std::numeric_limits<float>::max();
  const float f = static_cast<float>(v);
  // The next float up (f is finite here): a step of its bits, not a call.
  return static_cast<double>(f) < v ? itemBinFloatInward(f, true) : f;
}

// The largest float at most v (a number): minus infinity below the floats'
// range.
float floatAtMost(double v) { return -floatAtLeast(-v); }

// Steepest slope a roof takes from an item: a steeper item's own would only
// lift its block's mean far above the others.  Within the units' range
// (int16_t over kItemBinRoofSlopeUnit, below 8), so that no slope becomes
// the mark of a block without a roof.
constexpr double kRoofSlopeMost = 7.5;
static_assert(kRoofSlopeMost * kItemBinRoofSlopeUnit < INT16_MAX);

// A roof slope in its units.
inline int16_t roofSlopeUnits(double g) {
  return static_cast<int16_t>(
      std::lround(std::clamp(g, -kRoofSlopeMost, kRoofSlopeMost) * kItemBinRoofSlopeUnit));
}

// The four vertices of item i (a triangle's last one repeated).
inline const Vec3d* roofVertices(const ItemVertices& source, const Vec3d* minCorners,
                                 const Vec3d* maxCorners, int i, Vec3d* scratch) {
  if (source.tris == nullptr) {
    return facetVertices(source.facets, minCorners, maxCorners, i, scratch);
  }
  const Vec3d* v = source.tris->items[i].v;
  scratch[0] = v[0];
  scratch[1] = v[1];
  scratch[2] = v[2];
  scratch[3] = v[2];
  return scratch;
}

// The slopes in x and y of an item's plane (its triangles' normals, each
// turned up, summed), each within kRoofSlopeMost; 0 for an item without a
// plane that rises less than vertically.
inline void itemSlopes(const Vec3d* v, double* gx, double* gy) {
  double nx = 0.0, ny = 0.0, nz = 0.0;
  for (int t = 0; t < 2; ++t) {
    const Vec3d& p = v[1 + t];
    const Vec3d& q = v[2 + t];
    const double e1x = p.x - v[0].x, e1y = p.y - v[0].y, e1z = p.z - v[0].z;
    const double e2x = q.x - v[0].x, e2y = q.y - v[0].y, e2z = q.z - v[0].z;
    const double cx = e1y * e2z - e1z * e2y, cy = e1z * e2x - e1x * e2z, cz = e1x * e2y - e1y * e2x;
    const double up = cz < 0.0 ? -1.0 : 1.0;
    nx += up * cx;
    ny += up * cy;
    nz += up * cz;
  }
  *gx = 0.0;
  *gy = 0.0;
  if (!(nz > 0.0)) return;
  const double sx = -nx / nz, sy = -ny / nz;
  if (std::isfinite(sx) && std::isfinite(sy)) {
    *gx = std::clamp(sx, -kRoofSlopeMost, kRoofSlopeMost);
    *gy = std::clamp(sy, -kRoofSlopeMost, kRoofSlopeMost);
  }
}

// The roofs of the bins' blocks, from the items of each band in ascending
// order (forBand, as the bins were filled), each band its own blocks: the
// mean of the items' slopes, then the least top that puts every vertex on
// or below the plane with those slopes (rounded to their units).  The bins
// keep none when memory runs out.
template <class ForBand>
void buildBlockRoofs(ItemBins* bins, const ItemVertices& source, const Vec3d* minCorners,
                     const Vec3d* maxCorners, int team, int bands, const ForBand& forBand) {
  const std::size_t blocks = static_cast<std::size_t>(bins->blockRows) * bins->blockCols;
  // Per block the sums of its items' slopes and their number.
  std::vector<double> sums;
  try {
    sums.resize(3 * blocks);
  } catch (const std::bad_alloc&) {
    return;
  }
  bins->blockRoofs = static_cast<ItemBinRoof*>(std::malloc(sizeof(ItemBinRoof) * blocks));
  if (bins->blockRoofs == nullptr) return;
  // The block row and column of bin b, and the block's index.
  const auto blockOf = [&](int b, int* br, int* bc) {
    const int r = b / bins->cols;
    *br = r / kItemBinBlock;
    *bc = (b - r * bins->cols) / kItemBinBlock;
    return static_cast<std::size_t>(*br) * bins->blockCols + *bc;
  };
#pragma omp parallel for schedule(dynamic, 1) num_threads(team) if (team > 1)
  for (int band = 0; band < bands; ++band) {
    forBand(band, [&](int i, int b) {
      if (b < 0) return;
      Vec3d scratch[4];
      double gx, gy;
      itemSlopes(roofVertices(source, minCorners, maxCorners, i, scratch), &gx, &gy);
      int br, bc;
      double* sum = sums.data() + 3 * blockOf(b, &br, &bc);
      sum[0] += gx;
      sum[1] += gy;
      sum[2] += 1.0;
    });
  }
  for (std::size_t k = 0; k < blocks; ++k) {
    const double* sum = sums.data() + 3 * k;
    bins->blockRoofs[k] = {sum[2] > 0.0 ? roofSlopeUnits(sum[0] / sum[2]) : kItemBinNoRoof,
                           sum[2] > 0.0 ? roofSlopeUnits(sum[1] / sum[2]) : int16_t{0}, -HUGE_VALF};
  }
#pragma omp parallel for schedule(dynamic, 1) num_threads(team) if (team > 1)
  for (int band = 0; band < bands; ++band) {
    forBand(band, [&](int i, int b) {
      if (b < 0) return;
      int br, bc;
      ItemBinRoof& roof = bins->blockRoofs[blockOf(b, &br, &bc)];
      const double gx = roof.gx / kItemBinRoofSlopeUnit, gy = roof.gy / kItemBinRoofSlopeUnit;
      const double cx = itemBinBlockCentre(bins->x0, bins->size, bc);
      const double cy = itemBinBlockCentre(bins->y0, bins->size, br);
      Vec3d scratch[4];
      const Vec3d* v = roofVertices(source, minCorners, maxCorners, i, scratch);
      double top = -HUGE_VAL;
      for (int n = 0; n < 4; ++n) {
        top = std::max(top, v[n].z - gx * (v[n].x - cx) - gy * (v[n].y - cy));
      }
      // A vertex that is not a number leaves the block without a roof.
      if (top == top) {
        roof.top = std::max(roof.top, floatAtLeast(top));
      } else {
        roof.gx = kItemBinNoRoof;
      }
    });
  }
}

}  // namespace

ItemBins* itemBinsBuild(int count, const Vec3d* minCorners, const Vec3d* maxCorners,
                        const ItemVertices* vertices) {
  if (count <= 0) return nullptr;
  // Minima, maxima and a count: the same for any team and any split.
  const int team = parallelTeam(count, kItemsPerThread);
  double lx = HUGE_VAL, ly = HUGE_VAL, hx = -HUGE_VAL, hy = -HUGE_VAL;
  int finite = 0;
#pragma omp parallel for schedule(static) num_threads(team) if (team > 1) \
    reduction(min : lx, ly) reduction(max : hx, hy) reduction(+ : finite)
  for (int i = 0; i < count; ++i) {
    if (!finiteItem(minCorners[i], maxCorners[i])) continue;
    const double cx = 0.5 * (minCorners[i].x + maxCorners[i].x);
    const double cy = 0.5 * (minCorners[i].y + maxCorners[i].y);
    lx = std::min(lx, cx);
    ly = std::min(ly, cy);
    hx = std::max(hx, cx);
    hy = std::max(hy, cy);
    ++finite;
  }
  auto* bins = static_cast<ItemBins*>(std::calloc(1, sizeof(ItemBins)));
  if (bins == nullptr) return nullptr;
  // Square bins of about kItemsPerBin items over the box of the centres (a
  // box without area still gets bins of a positive side).
  const double w = finite > 0 ? hx - lx : 0.0;
  const double h = finite > 0 ? hy - ly : 0.0;
  double size = std::sqrt(std::max(w * h, 0.0) * kItemsPerBin / std::max(finite, 1));
  if (!(size > 0.0) || !std::isfinite(size)) size = std::max({w, h, 1.0}) / std::max(finite, 1);
  const auto side = [&](double extent) {
    const double n = std::floor(extent / size) + 1.0;
    return static_cast<int>(std::min(n, kMaxBinSide));
  };
  bins->x0 = finite > 0 ? lx : 0.0;
  bins->y0 = finite > 0 ? ly : 0.0;
  bins->cols = side(w);
  bins->rows = side(h);
  bins->size = std::max(size, std::max(w / bins->cols, h / bins->rows));
  const std::size_t cells = static_cast<std::size_t>(bins->rows) * bins->cols;
  // The counts and bounds of the bins are set by the band that fills them,
  // each band its own (below), not by the calling thread.
  bins->start = static_cast<int32_t*>(std::malloc(sizeof(int32_t) * (cells + 1)));
  bins->bounds = static_cast<ItemBinBounds*>(std::malloc(sizeof(ItemBinBounds) * cells));
  bins->blockRows = (bins->rows + kItemBinBlock - 1) / kItemBinBlock;
  bins->blockCols = (bins->cols + kItemBinBlock - 1) / kItemBinBlock;
  const std::size_t blocks = static_cast<std::size_t>(bins->blockRows) * bins->blockCols;
  bins->blockTop = static_cast<float*>(std::malloc(sizeof(float) * blocks));
  bins->items = static_cast<int32_t*>(memAllocLarge(sizeof(int32_t) * count));
  bins->boxes = static_cast<float*>(memAllocLarge(sizeof(float) * kItemBinBoxValues * count));
  if (bins->start == nullptr || bins->bounds == nullptr || bins->blockTop == nullptr ||
      bins->items == nullptr || bins->boxes == nullptr) {
    itemBinsFree(bins);
    return nullptr;
  }
  bins->start[0] = 0;
  std::fill(bins->blockTop, bins->blockTop + blocks, -HUGE_VALF);
  // The bin of item i, -1 for an item listed apart.  Each pass below works
  // it out again: an array of them would add to a large model's peak.
  const auto binOf = [&](int i) {
    const Vec3d& mn = minCorners[i];
    const Vec3d& mx = maxCorners[i];
    const double halfExtent = 0.5 * std::max(mx.x - mn.x, mx.y - mn.y);
    if (!finiteItem(mn, mx) || !(halfExtent <= kApartHalf * bins->size)) return -1;
    const int r = itemBinIndex(0.5 * (mn.y + mx.y), bins->y0, bins->size, bins->rows);
    const int c = itemBinIndex(0.5 * (mn.x + mx.x), bins->x0, bins->size, bins->cols);
    return r * bins->cols + c;
  };
  // Each thread fills the bins of a band of rows of its own, reading the
  // items in ascending order: the counts, bounds and lists are those of one
  // pass over the items, whatever the team.  The first band also counts and
  // then lists the items kept apart.  A band holds whole rows of blocks.
  const int bands = team > 1 ? std::min(bins->blockRows, 2 * team) : 1;
  const auto bandOf = [&](int band) {
    const auto rowOf = [&](int b) {
      return std::min<long long>(bins->rows,
                                 static_cast<long long>(kItemBinBlock) *
                                     (static_cast<long long>(bins->blockRows) * b / bands));
    };
    return std::pair<int, int>{static_cast<int>(rowOf(band) * bins->cols),
                               static_cast<int>(rowOf(band + 1) * bins->cols)};
  };
  // The band of every item, worked out once by the team (a byte an item
  // while the bins are built): the passes of the bands then leave the items
  // of other bands by it, without reading their corners.  Without the room
  // every band works out every item's bin, as before.
  const std::unique_ptr<uint8_t[]> itemBand(
      bands > 1 && bands < kApartBand ? new (std::nothrow) uint8_t[count] : nullptr);
  if (itemBand) {
    std::vector<uint8_t> rowBand(static_cast<std::size_t>(bins->rows));
    for (int band = 0; band < bands; ++band) {
      const auto [first, last] = bandOf(band);
      std::fill(rowBand.begin() + first / bins->cols, rowBand.begin() + last / bins->cols,
                static_cast<uint8_t>(band));
    }
#pragma omp parallel for schedule(static) num_threads(team)
    for (int i = 0; i < count; ++i) {
      const int b = binOf(i);
      itemBand[i] = b < 0 ? kApartBand : rowBand[static_cast<std::size_t>(b / bins->cols)];
    }
  }
  // Calls f(i, bin) for the items of band in ascending order, the first
  // band's with those listed apart among them (bin -1).
  const auto forBand = [&](int band, auto&& f) {
    const auto [first, last] = bandOf(band);
    if (itemBand) {
      // The first band also takes the items apart.
      const auto own = static_cast<uint8_t>(band);
      forItemsOfBand(
          itemBand.get(), count, own, band == 0 ? kApartBand : own,
          [&](int i) { f(i, itemBand[i] == kApartBand ? -1 : binOf(i)); },
          [&](int i) {
            fetchAhead(minCorners + i);
            fetchAhead(maxCorners + i);
          });
      return;
    }
    for (int i = 0; i < count; ++i) {
      const int b = binOf(i);
      if ((b >= first && b < last) || (b < 0 && band == 0)) f(i, b);
    }
  };
  double maxHalf = 0.0;
  int apart = 0;
#pragma omp parallel for schedule(dynamic, 1) num_threads(team) if (team > 1) reduction(max \
                                                                                        : maxHalf)
  for (int band = 0; band < bands; ++band) {
    const auto [first, last] = bandOf(band);
    std::fill(bins->start + first + 1, bins->start + last + 1, 0);
    std::fill(bins->bounds + first, bins->bounds + last, ItemBinBounds{0.0f, -HUGE_VALF});
    forBand(band, [&](int i, int b) {
      if (b < 0) {
        ++apart;
        return;
      }
      const Vec3d& mn = minCorners[i];
      const Vec3d& mx = maxCorners[i];
      ++bins->start[b + 1];
      // Rounded up to floats, so the bounds stay bounds.
      ItemBinBounds& bounds = bins->bounds[b];
      const float f = floatAtLeast(0.5 * std::max(mx.x - mn.x, mx.y - mn.y));
      bounds.half = std::max(bounds.half, f);
      maxHalf = std::max(maxHalf, static_cast<double>(f));
      bounds.top = std::max(bounds.top, floatAtLeast(mx.z));
    });
  }
  bins->maxHalf = maxHalf;
  bins->apart = static_cast<int32_t*>(std::malloc(sizeof(int32_t) * std::max(apart, 1)));
  if (bins->apart == nullptr) {
    itemBinsFree(bins);
    return nullptr;
  }
  for (std::size_t b = 0; b < cells; ++b) bins->start[b + 1] += bins->start[b];
  for (int r = 0; r < bins->rows; ++r) {
    const ItemBinBounds* bounds = bins->bounds + static_cast<std::size_t>(r) * bins->cols;
    float* blockTop =
        bins->blockTop + static_cast<std::size_t>(r / kItemBinBlock) * bins->blockCols;
    for (int c = 0; c < bins->cols; ++c) {
      blockTop[c / kItemBinBlock] = std::max(blockTop[c / kItemBinBlock], bounds[c].top);
    }
  }
  // Items in ascending order into their bins.
#pragma omp parallel for schedule(dynamic, 1) num_threads(team) if (team > 1)
  for (int band = 0; band < bands; ++band) {
    const int first = bandOf(band).first;
    std::vector<int32_t> next(bins->start + first, bins->start + bandOf(band).second);
    forBand(band, [&](int i, int b) {
      if (b < 0) {
        bins->apart[bins->apartCount++] = i;
        return;
      }
      const int32_t slot = next[static_cast<std::size_t>(b - first)]++;
      bins->items[slot] = i;
      float* box = bins->boxes + kItemBinBoxValues * static_cast<std::size_t>(slot);
      box[0] = floatAtMost(minCorners[i].x);
      box[1] = floatAtMost(minCorners[i].y);
      box[2] = floatAtLeast(maxCorners[i].x);
      box[3] = floatAtLeast(maxCorners[i].y);
    });
  }
  if (vertices != nullptr && (vertices->tris != nullptr || vertices->facets.full != nullptr ||
                              vertices->facets.packed != nullptr)) {
    buildBlockRoofs(bins, *vertices, minCorners, maxCorners, team, bands, forBand);
  }
  return bins;
}

void itemBinsFree(ItemBins* bins) {
  if (bins == nullptr) return;
  std::free(bins->start);
  std::free(bins->bounds);
  std::free(bins->blockTop);
  std::free(bins->items);
  std::free(bins->boxes);
  std::free(bins->apart);
  std::free(bins->blockRoofs);
  std::free(bins);
}
