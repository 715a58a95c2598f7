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

}  // namespace

ItemBins* itemBinsBuild(int count, const Vec3d* minCorners, const Vec3d* maxCorners) {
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
  // then lists the items kept apart.
  const int bands = team > 1 ? std::min(bins->rows, 2 * team) : 1;
  const auto bandOf = [&](int band) {
    return std::pair<int, int>{
        static_cast<int>(static_cast<long long>(bins->rows) * band / bands * bins->cols),
        static_cast<int>(static_cast<long long>(bins->rows) * (band + 1) / bands * bins->cols)};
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
  std::free(bins);
}
