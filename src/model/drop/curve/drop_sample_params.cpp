// The sample parameters of a drop along a curve and the status lists of its
// passes (declared in drop_along_curve.h).
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "geometry/curves/curve.h"
#include "model/drop/curve/drop_along_curve.h"

namespace {

// Parameters within this are equal.
constexpr double kSampleParamTol = 0.00001;

// A small generator of our own (SplitMix64), so that the random sample mode
// repeats on every platform.
struct SampleRandom {
  uint64_t state;
  uint64_t next() {
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
};

int itemArrayAppendDouble(ItemArray* list, double v) {
  if (list->count >= list->capacity) {
    const int grown = std::max(list->capacity + 1, static_cast<int>(list->capacity * 1.5));
    void* items = std::realloc(list->items, sizeof(double) * static_cast<std::size_t>(grown));
    if (items == nullptr) return -1;
    list->items = items;
    list->capacity = grown;
  }
  static_cast<double*>(list->items)[list->count++] = v;
  return 1;
}

}  // namespace

ItemArray* contactSampleParamsNew(int capacity) {
  capacity = std::max(capacity, 1);
  auto* list = static_cast<ItemArray*>(std::calloc(1, sizeof(ItemArray)));
  if (list == nullptr) return nullptr;
  list->items = std::malloc(sizeof(double) * static_cast<std::size_t>(capacity));
  if (list->items == nullptr) {
    std::free(list);
    return nullptr;
  }
  list->capacity = capacity;
  return list;
}

int contactSampleParamsFill(ItemArray* list, const CurveRec* curve, double first, double step,
                            int random) {
  list->count = 0;
  const double L = (curve != nullptr && curve->count > 0) ? curve->lengths[curve->count - 1] : 0.0;
  // Seeded from the curve itself: every run gives a curve the same samples,
  // whatever thread drops it, and neighbouring lines get different ones.
  uint64_t seed = kDropRandomSeed;
  if (curve != nullptr && curve->count > 0) {
    for (const double v : {curve->points[0].x, curve->points[0].y, L}) {
      seed = SampleRandom{seed ^ std::bit_cast<uint64_t>(v)}.next();
    }
  }
  SampleRandom rng{seed};
  double t = 0.0;
  while (t <= L + kSampleParamTol) {
    if (itemArrayAppendDouble(list, t) < 0) return -1;
    double s = t < first - kSampleParamTol ? first : step;
    if (random && std::fabs(t - first) < kSampleParamTol) {
      s = first + static_cast<double>(rng.next() % 1000) * (step - first) / 1000.0;
    }
    if (t + s > L) {
      s = L - t - first - kSampleParamTol;
      if (s < first) s = first;
    }
    // A step that cannot advance t would never end the list.
    if (!(t + s > t)) break;
    t += s;
  }
  return 1;
}

ItemArray* threadStatusNew(int n) {
  n = std::max(n, 1);
  auto* list = static_cast<ItemArray*>(std::calloc(1, sizeof(ItemArray)));
  if (list == nullptr) return nullptr;
  list->items = std::calloc(static_cast<std::size_t>(n), sizeof(int32_t));
  if (list->items == nullptr) {
    std::free(list);
    return nullptr;
  }
  list->capacity = n;
  return list;
}

int threadStatusFill(ItemArray* status, int value) {
  auto* v = static_cast<int32_t*>(status->items);
  for (int i = 0; i < status->capacity; ++i) v[i] = value;
  status->count = status->capacity;
  return status->count;
}

int threadStatusMin(const ItemArray* status) {
  int m = 1;
  if (status == nullptr || status->count <= 0) return m;
  const auto* v = static_cast<const int32_t*>(status->items);
  m = v[0];
  for (int i = 1; i < status->count; ++i) m = std::min(m, static_cast<int>(v[i]));
  return m;
}
