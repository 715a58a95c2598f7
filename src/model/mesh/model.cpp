#include "model/mesh/model.h"

#include <omp.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <type_traits>
#include <vector>

#include "base/messages/messages.h"
#include "base/parallel_team.h"
#include "model/mesh/diagonal_extents.h"
#include "model/mesh/model_grid.h"

namespace {

std::atomic<ModelForgetFn> gForgetHook{nullptr};

constexpr int kMsgAllowanceWrong = 330;
constexpr int kMsgLevelWarning = 9;

// Allocates n elements of T (at least one, so that null always means failure).
template <class T>
T* allocArray(long long n) {
  return static_cast<T*>(std::malloc(sizeof(T) * static_cast<std::size_t>(std::max(1LL, n))));
}

int groupItemCount(const SurfaceGroup* g) {
  if (g->kind == kModelKindTriangles) return g->triangles ? g->triangles->count : 0;
  return g->facets ? g->facetCount : 0;
}

// The shank follows only a radius change that was kept: a tool too small to
// shrink keeps its shank, and no shank ever becomes negative.
void growRadius(ToolShape* tool, double delta, bool shrinkShank, bool* changed) {
  // The shank follows a shrinking tool even where the radius cannot: the
  // copy's body stays inside the real one.
  if (shrinkShank && delta < 0.0) {
    tool->shankDiameter = std::max(0.0, tool->shankDiameter + 2.0 * delta);
  }
  const double r = tool->radius + delta;
  if (!(r > kModelTol)) return;
  tool->radius = r;
  if (changed) *changed = true;
}

void retype(ToolShape* tool) {
  if (std::fabs(tool->cornerRadius - tool->radius) < kModelTol) {
    tool->type = kToolBall;
  } else if (std::fabs(tool->cornerRadius) < kModelTol) {
    tool->type = kToolFlat;
  } else {
    tool->type = kToolTorus;
  }
}

// Items from this count on are sorted in chunks, and their keys and corners
// found by several threads.
constexpr int kParallelSortMin = 1 << 15;
// Items each thread of the radix sort's team gets at least.  A pass costs a
// nanosecond or two an item, and each pass ends at a barrier where the
// runtime's threads spin a while (some 0.1 ms) before they sleep: with less
// than this a thread's share of a pass is shorter than that spin, and the
// team costs more processor time than it saves (on a busy machine a sort of
// 100,000 items took seven times the processor time on 8 threads as on one).
constexpr long long kSortItemsPerThread = 1 << 17;
// Chunks of the items that count and place their digits on their own
// (any count gives the same order).
constexpr int kSortChunks = 16;
constexpr int kDigitBits = 8;
constexpr int kDigitCount = 1 << kDigitBits;

struct RadixItem {
  uint64_t key;
  int index;
};

// The key whose ascending order is the top-first order of the values:
// highest first, -0 equal to +0, and values that are not numbers last.
uint64_t topFirstKey(double value) {
  if (value != value) return std::numeric_limits<uint64_t>::max();
  constexpr uint64_t kSign = uint64_t{1} << 63;
  const uint64_t bits = std::bit_cast<uint64_t>(value + 0.0);  // -0 + 0 is +0
  const uint64_t ascending = (bits & kSign) != 0 ? ~bits : bits | kSign;
  return ~ascending;
}

static_assert(sizeof(RadixItem) == kTopZOrderScratchPerItem);

// The bits set in some key and in every key of a part of the items, apart
// for the keys whose top bit is clear (0) and set (1).
struct KeyBits {
  uint64_t any[2] = {0, 0};
  uint64_t all[2] = {~uint64_t{0}, ~uint64_t{0}};
};

// Items first to last of keys into items (same places), their bits into
// *bits.
void fillItems(const double* keys, int first, int last, RadixItem* items, KeyBits* bits) {
  KeyBits b;
  for (int i = first; i < last; ++i) {
    const uint64_t key = topFirstKey(keys[i]);
    items[i] = RadixItem{key, i};
    b.any[key >> 63] |= key;
    b.all[key >> 63] &= key;
  }
  *bits = b;
}

// The bits that differ between two keys of the same top bit, from the bits
// of the n parts of the items.  A digit without such bits is told by the
// top bit alone (keys from single precision values of both signs share many
// such low digits): items it would part differ in the top digit, whose pass
// comes last and orders them anyway, and it never parts items of the same
// top bit, so its pass is left out.
uint64_t varyingBits(const KeyBits* bits, int n) {
  uint64_t varying = 0;
  for (int k = 0; k < 2; ++k) {
    uint64_t any = 0;
    uint64_t all = ~uint64_t{0};
    for (int c = 0; c < n; ++c) {
      any |= bits[c].any[k];
      all &= bits[c].all[k];
    }
    varying |= any & ~all;
  }
  return varying;
}

// The digit passes of the stable radix sort of the count items of from,
// digit by digit from the lowest, leaving out the digits without varying
// bits; the items move between the blocks from and to (count each).  The
// chunks (bound[c] to bound[c + 1]) count and place their digits on their
// own, on a team of that many threads (1: the calling thread).  The block
// that holds the items in order.
RadixItem* radixPasses(RadixItem* from, RadixItem* to, int count, const int* bound, int chunks,
                       int team, uint64_t varying) {
  const bool parallel = team > 1;
  // next[c][d]: where chunk c puts its next item of digit d.
  std::array<int, kDigitCount> next[kSortChunks];
  for (int shift = 0; shift < 64; shift += kDigitBits) {
    const auto digit = [shift](const RadixItem& item) {
      return static_cast<int>((item.key >> shift) & (kDigitCount - 1));
    };
    if (shift + kDigitBits < 64 && ((varying >> shift) & (kDigitCount - 1)) == 0) continue;
#pragma omp parallel for schedule(static) num_threads(team) if (parallel)
    for (int c = 0; c < chunks; ++c) {
      next[c].fill(0);
      for (int i = bound[c]; i < bound[c + 1]; ++i) ++next[c][digit(from[i])];
    }
    int start = 0;
    bool oneDigit = false;
    for (int d = 0; d < kDigitCount; ++d) {
      const int first = start;
      for (int c = 0; c < chunks; ++c) {
        const int n = next[c][d];
        next[c][d] = start;
        start += n;
      }
      oneDigit = oneDigit || start - first == count;
    }
    // Items that all share this digit keep their order.
    if (oneDigit) continue;
#pragma omp parallel for schedule(static) num_threads(team) if (parallel)
    for (int c = 0; c < chunks; ++c) {
      for (int i = bound[c]; i < bound[c + 1]; ++i) to[next[c][digit(from[i])]++] = from[i];
    }
    std::swap(from, to);
  }
  return from;
}

// Whether item a goes before item b: the lower key, or of equal keys the
// lower index.  No two items of one sort are equal by it.
bool itemBefore(const RadixItem& a, const RadixItem& b) {
  return a.key < b.key || (a.key == b.key && a.index < b.index);
}

// How many of the first k items of the merge of the sorted runs a (na
// items) and b (nb items) come from a (the merge path's split at k).
int mergeSplit(const RadixItem* a, int na, const RadixItem* b, int nb, int k) {
  int lo = std::max(0, k - nb);
  int hi = std::min(k, na);
  while (lo < hi) {
    const int mid = lo + (hi - lo) / 2;
    if (itemBefore(a[mid], b[k - mid - 1])) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo;
}

// Items first to last of the merge of the sorted runs a and b: into out
// (first to last), or their indices into order (first to last) when out is
// null.
void mergePart(const RadixItem* a, int na, const RadixItem* b, int nb, int first, int last,
               RadixItem* out, int* order) {
  int i = mergeSplit(a, na, b, nb, first);
  int j = first - i;
  for (int k = first; k < last; ++k) {
    const bool fromA = j >= nb || (i < na && itemBefore(a[i], b[j]));
    const RadixItem& item = fromA ? a[i++] : b[j++];
    if (out != nullptr) {
      out[k] = item;
    } else {
      order[k] = item.index;
    }
  }
}

// Items each thread sorts at least as a run of its own when the items are
// too few for the chunked passes of several threads.  The runs and merges
// meet at one barrier a level: more, shorter runs would add levels whose
// share of a thread is no longer than a wake-up on a busy machine (100,000
// items: three runs and two levels).
constexpr long long kSortRunItemsPerThread = 1 << 15;

// topFirstOrderIn on a team of `team` threads, each of which sorts a run of
// the items (the radix passes of one chunk) in its part of the blocks;
// the runs are then merged pairwise, level by level, every level shared out
// by the places of its output (the merge path), the last one into order.
// Equal keys keep their index order as the runs are parts of the items in
// index order and the merges take the earlier index first.
void topFirstOrderByRuns(const double* keys, int count, int* order, RadixItem* from, RadixItem* to,
                         int team) {
  int bound[kSortChunks + 1];
  for (int r = 0; r <= team; ++r) {
    bound[r] = static_cast<int>(static_cast<long long>(count) * r / team);
  }
#pragma omp parallel num_threads(team)
  {
    // A team smaller than asked for shares out the same runs and parts.
    const int t = omp_get_thread_num();
    const int threads = omp_get_num_threads();
    for (int r = t; r < team; r += threads) {
      const int first = bound[r];
      const int n = bound[r + 1] - first;
      KeyBits bits;
      fillItems(keys, first, bound[r + 1], from, &bits);
      const int runBound[2] = {0, n};
      const RadixItem* sorted =
          radixPasses(from + first, to + first, n, runBound, 1, 1, varyingBits(&bits, 1));
      if (sorted != from + first) std::memcpy(from + first, sorted, sizeof(RadixItem) * n);
    }
    // Run r of a level holds places at[r] to at[r + 1] of the level's
    // block, in; the level merges runs 2r and 2r + 1 into out.  Each
    // thread keeps its own copy of the bounds and blocks, changed alike.
    int runs = team;
    int at[kSortChunks + 1];
    std::copy(bound, bound + team + 1, at);
    RadixItem* in = from;
    RadixItem* out = to;
    while (runs > 1) {
#pragma omp barrier
      const bool intoOrder = runs <= 2;
      int merged = 0;
      for (int r = 0; r < runs; r += 2) {
        const int lo = at[r];
        const int mid = at[std::min(r + 1, runs)];
        const int hi = at[std::min(r + 2, runs)];
        // This thread's parts of the level's output (part p: places
        // bound[p] to bound[p + 1]) inside this merge.
        for (int p = t; p < team; p += threads) {
          const int partFirst = std::max(bound[p], lo);
          const int partLast = std::min(bound[p + 1], hi);
          if (partFirst >= partLast) continue;
          // A run without a partner is merged with an empty one: copied.
          mergePart(in + lo, mid - lo, in + mid, hi - mid, partFirst - lo, partLast - lo,
                    intoOrder ? nullptr : out + lo, order + lo);
        }
        at[merged++] = lo;
      }
      at[merged] = count;
      runs = merged;
      std::swap(in, out);
    }
  }
}

// The order of count keys, highest first, with equal keys (and the keys
// that are not numbers, which come last) in index order.  A stable
// radix sort, digit by digit from the lowest, whose chunks several threads
// count and place when there are many (a team sized by the items), or of
// runs that several threads sort and merge when there are fewer; the items
// move between the blocks from and to (count each).
void topFirstOrderIn(const double* keys, int count, int* order, RadixItem* from, RadixItem* to) {
  const bool chunked = count >= kParallelSortMin;
  const int chunks = chunked ? kSortChunks : 1;
  const int team = chunked ? parallelTeam(count, kSortItemsPerThread) : 1;
  if (chunked && team == 1) {
    const int runs = std::min(kSortChunks, parallelTeam(count, kSortRunItemsPerThread));
    if (runs > 1) {
      topFirstOrderByRuns(keys, count, order, from, to, runs);
      return;
    }
  }
  const bool parallel = team > 1;
  int bound[kSortChunks + 1];
  for (int c = 0; c <= chunks; ++c) {
    bound[c] = static_cast<int>(static_cast<long long>(count) * c / chunks);
  }
  KeyBits bits[kSortChunks];
#pragma omp parallel for schedule(static) num_threads(team) if (parallel)
  for (int c = 0; c < chunks; ++c) fillItems(keys, bound[c], bound[c + 1], from, &bits[c]);
  const RadixItem* sorted =
      radixPasses(from, to, count, bound, chunks, team, varyingBits(bits, chunks));
#pragma omp parallel for schedule(static) num_threads(team) if (parallel)
  for (int i = 0; i < count; ++i) order[i] = sorted[i].index;
}

// topFirstOrderIn in blocks of its own.  False when they cannot be had.
bool topFirstOrder(const double* keys, int count, int* order) {
  if (count <= 0) return true;
  std::unique_ptr<RadixItem[]> from(new (std::nothrow) RadixItem[count]);
  std::unique_ptr<RadixItem[]> to(new (std::nothrow) RadixItem[count]);
  if (!from || !to) return false;
  topFirstOrderIn(keys, count, order, from.get(), to.get());
  return true;
}

// Sorts items by their top z, highest first, keeping the order of equal keys
// (the order a stable sort gives).  Each item moves once, in place.
template <class Item>
bool sortByTopZ(Item* items, int count, double (*topZ)(const Item*)) {
  static_assert(std::is_trivially_copyable_v<Item>);
  if (count <= 1) return true;
  try {
    std::vector<double> keys(count);
    std::vector<int> order(count);
#pragma omp parallel for schedule(static) if (count >= kParallelSortMin)
    for (int i = 0; i < count; ++i) keys[i] = topZ(&items[i]);
    if (!topFirstOrder(keys.data(), count, order.data())) return false;
    // The permutation is applied cycle by cycle: position i takes the item
    // from order[i]; a finished position is marked with -1.
    for (int start = 0; start < count; ++start) {
      if (order[start] < 0 || order[start] == start) continue;
      const Item first = items[start];
      int at = start;
      while (order[at] != start) {
        const int from = order[at];
        items[at] = items[from];
        order[at] = -1;
        at = from;
      }
      items[at] = first;
      order[at] = -1;
    }
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

template <int N>
void cornersOf(const Vec3d (&v)[N], Vec3d* lo, Vec3d* hi) {
  *lo = v[0];
  *hi = v[0];
  for (int k = 1; k < N; ++k) modelBoxWiden(lo, hi, &v[k]);
}

int compareTop(double za, double zb, double tol) {
  if (std::fabs(za - zb) < tol) return 0;
  return za < zb ? 1 : -1;
}

// A new group node without items: the given kind and clip mark, an empty box
// and a copy of the model's tool (a zero tool when the model has none).
SurfaceGroup* groupNode(const ModelRec* model, int kind, int clip) {
  auto* g = static_cast<SurfaceGroup*>(std::calloc(1, sizeof(SurfaceGroup)));
  if (g == nullptr) return nullptr;
  g->kind = kind;
  g->clip = clip;
  g->boxMin = Vec3d{kModelEmptyBox, kModelEmptyBox, kModelEmptyBox};
  g->boxMax = Vec3d{-kModelEmptyBox, -kModelEmptyBox, -kModelEmptyBox};
  if (model->tool != nullptr) g->tool = *model->tool;
  return g;
}

}  // namespace

ModelRec* modelInit(ModelRec* model, int kind) {
  *model = ModelRec{};
  model->kind = kind;
  model->maxStep = kModelDefaultMaxStep;
  model->minStep = kModelDefaultMinStep;
  return model;
}

ModelRec* modelCopy(const ModelRec* model) {
  auto* copy = static_cast<ModelRec*>(std::malloc(sizeof(ModelRec)));
  if (copy == nullptr) return nullptr;
  *copy = *model;
  copy->tool = nullptr;
  copy->groups = nullptr;
  if (model->tool != nullptr) {
    copy->tool = static_cast<ToolShape*>(std::malloc(sizeof(ToolShape)));
    if (copy->tool == nullptr) {
      modelFreeCopy(copy);
      return nullptr;
    }
    *copy->tool = *model->tool;
  }
  SurfaceGroup** tail = &copy->groups;
  for (const SurfaceGroup* g = model->groups; g != nullptr; g = g->next) {
    auto* node = static_cast<SurfaceGroup*>(std::malloc(sizeof(SurfaceGroup)));
    if (node == nullptr) {
      modelFreeCopy(copy);
      return nullptr;
    }
    *node = *g;
    node->next = nullptr;
    *tail = node;
    tail = &node->next;
  }
  return copy;
}

void modelFreeGroups(ModelRec* model) {
  SurfaceGroup* g = model->groups;
  while (g != nullptr) {
    SurfaceGroup* next = g->next;
    std::free(g);
    g = next;
  }
  model->groups = nullptr;
}

void modelFreeCopy(ModelRec* copy) {
  if (copy == nullptr) return;
  modelFreeGroups(copy);
  std::free(copy->tool);
  std::free(copy);
}

void surfaceGroupFree(SurfaceGroup* group) {
  if (group == nullptr) return;
  facetArrayFree(group->facets);
  listPt3Free(group->triangles);
  std::free(group->maxCorners);
  std::free(group->minCorners);
  modelGridFree(group->grid);
  std::free(group);
}

void modelSetForgetHook(ModelForgetFn forget) { gForgetHook.store(forget); }

void modelFreeSurfaces(ModelRec* model) {
  if (model == nullptr) return;
  if (const ModelForgetFn forget = gForgetHook.load()) forget(model);
  facetArrayFree(model->facets);
  model->facets = nullptr;
  model->facetCount = 0;
  listPt3Free(model->triangles);
  model->triangles = nullptr;
  std::free(model->maxCorners);
  model->maxCorners = nullptr;
  std::free(model->minCorners);
  model->minCorners = nullptr;
  if (modelDiagonalBoxesOn()) modelFreeDiagonalExtents();
  modelGridFree(model->grid);
  model->grid = nullptr;
  SurfaceGroup* g = model->groups;
  while (g != nullptr) {
    SurfaceGroup* next = g->next;
    surfaceGroupFree(g);
    g = next;
  }
  model->groups = nullptr;
}

int modelHasOwnItems(const ModelRec* model) {
  if (model->kind == kModelKindTriangles) {
    return model->triangles != nullptr && model->triangles->count > 0;
  }
  return model->facets != nullptr && model->facetCount > 0;
}

int modelIsEmpty(const ModelRec* model) {
  if (modelHasOwnItems(model)) return 0;
  for (const SurfaceGroup* g = model->groups; g != nullptr; g = g->next) {
    if (groupItemCount(g) > 0) return 0;
  }
  return 1;
}

int modelGrowTool(ModelRec* model, double delta) {
  bool changed = false;
  if (model->tool != nullptr) growRadius(model->tool, delta, true, &changed);
  for (SurfaceGroup* g = model->groups; g != nullptr; g = g->next) {
    growRadius(&g->tool, delta, true, nullptr);
  }
  return changed ? 1 : 0;
}

void modelGrowToolRetype(ModelRec* model, double delta) {
  if (model->tool != nullptr) {
    growRadius(model->tool, delta, false, nullptr);
    retype(model->tool);
  }
  for (SurfaceGroup* g = model->groups; g != nullptr; g = g->next) {
    growRadius(&g->tool, delta, false, nullptr);
    retype(&g->tool);
  }
}

void toolShapeApplyAllowance(ToolShape* tool, double a, int tipMode) {
  const double r = tool->radius;
  const double c = tool->cornerRadius;
  switch (tool->type) {
    case kToolBall:
      tool->radius = r + a;
      tool->cornerRadius = r + a;
      tool->tipOffset = tipMode == 1 ? r : 0.0;
      break;
    case kToolFlat:
      tool->radius = r + a;
      if (a > kModelTol) {
        tool->type = kToolTorus;
        tool->cornerRadius = a;
        tool->tipOffset = 0.0;
      } else {
        tool->cornerRadius = 0.0;
        tool->tipOffset = -a;
      }
      break;
    case kToolTorus:
      tool->radius = r + a;
      if (c + a > kModelTol) {
        tool->cornerRadius = c + a;
        tool->tipOffset = tipMode == 1 ? c : 0.0;
      } else {
        tool->type = kToolFlat;
        tool->cornerRadius = 0.0;
        tool->tipOffset = -(c + a);
      }
      break;
    default:
      break;
  }
  tool->shankDiameter += 2.0 * a;
  if (tool->length < 0.0) tool->length = 0.0;
  if (tool->type == kToolTorus && tool->radius + kModelTol < tool->cornerRadius) {
    tool->radius = tool->cornerRadius;
  }
  if (tool->radius < -kModelTol) {
    msgNumberedReal(kMsgLevelWarning, kMsgAllowanceWrong, "* WARNING: ALlowance wrong", 0.0);
    tool->radius = 0.0;
  }
  // A ball shrunk below nothing would otherwise keep a negative corner radius.
  if (tool->type == kToolBall || tool->type == kToolFlat || tool->type == kToolTorus) {
    tool->cornerRadius = std::clamp(tool->cornerRadius, 0.0, std::max(tool->radius, 0.0));
  }
}

SurfaceGroup* surfaceGroupNew(const ModelRec* model, double allowance, int tipMode, int kind,
                              int clip, int n) {
  SurfaceGroup* g = groupNode(model, kind, clip);
  if (g == nullptr) return nullptr;
  toolShapeApplyAllowance(&g->tool, allowance, tipMode);
  bool ok;
  if (kind == kModelKindFacets) {
    g->facets = allocArray<Facet>(n);
    ok = g->facets != nullptr;
  } else {
    g->triangles = listTriNew(n);
    ok = g->triangles != nullptr;
  }
  g->maxCorners = allocArray<Vec3d>(n);
  g->minCorners = allocArray<Vec3d>(n);
  if (!ok || g->maxCorners == nullptr || g->minCorners == nullptr) {
    surfaceGroupFree(g);
    return nullptr;
  }
  return g;
}

void modelAppendGroup(ModelRec* model, SurfaceGroup* group) {
  SurfaceGroup** tail = &model->groups;
  while (*tail != nullptr) tail = &(*tail)->next;
  *tail = group;
}

int modelMergeGroups(ModelRec* model, ModelRec* other, int tipMode, double allowance) {
  SurfaceGroup* moved = other->groups;
  other->groups = nullptr;
  for (SurfaceGroup* g = moved; g != nullptr; g = g->next) {
    toolShapeApplyAllowance(&g->tool, allowance, tipMode);
    g->clip = 1;
  }
  if (moved != nullptr) modelAppendGroup(model, moved);
  if (modelHasOwnItems(other) && other->kind == model->kind) {
    const int made = model->kind == kModelKindFacets ? surfaceGroupCopyFacets(model, other)
                                                     : surfaceGroupCopyTris(model, other);
    if (made == 1) {
      SurfaceGroup* last = model->groups;
      while (last->next != nullptr) last = last->next;
      last->clip = 1;
    }
  }
  return 0;
}

int surfaceGroupCopyFacets(ModelRec* model, const ModelRec* other) {
  if (other->facets == nullptr || other->facetCount <= 0) return -2;
  const int n = other->facetCount;
  SurfaceGroup* g = groupNode(model, kModelKindFacets, 0);
  if (g == nullptr) return -1;
  g->facets = allocArray<Facet>(n);
  g->maxCorners = allocArray<Vec3d>(n);
  g->minCorners = allocArray<Vec3d>(n);
  if (g->facets == nullptr || g->maxCorners == nullptr || g->minCorners == nullptr) {
    surfaceGroupFree(g);
    return -1;
  }
  for (int i = 0; i < n; ++i) {
    g->facets.full[i] = facetRecord(other->facets, other->minCorners, other->maxCorners, i);
  }
  g->facetCount = n;
  if (!modelSortFacets(g->facets.full, n)) {
    surfaceGroupFree(g);
    return -1;
  }
  modelFacetCorners(g->facets.full, n, g->minCorners, g->maxCorners);
  g->boxMin = g->minCorners[0];
  g->boxMax = g->maxCorners[0];
  for (int i = 1; i < n; ++i) {
    modelBoxWiden(&g->boxMin, &g->boxMax, &g->minCorners[i]);
    modelBoxWiden(&g->boxMin, &g->boxMax, &g->maxCorners[i]);
  }
  if (surfaceGroupBuildLoadGrid(g) != 1) {
    surfaceGroupFree(g);
    return -1;
  }
  modelAppendGroup(model, g);
  return 1;
}

int surfaceGroupCopyTris(ModelRec* model, const ModelRec* other) {
  const TriList* src = other->triangles;
  if (src == nullptr || src->count <= 0) return -2;
  const int n = src->count;
  SurfaceGroup* g = groupNode(model, kModelKindTriangles, 0);
  if (g == nullptr) return -1;
  g->triangles = listTriNew(n);
  g->maxCorners = allocArray<Vec3d>(n);
  g->minCorners = allocArray<Vec3d>(n);
  if (g->triangles == nullptr || g->maxCorners == nullptr || g->minCorners == nullptr) {
    surfaceGroupFree(g);
    return -1;
  }
  for (int i = 0; i < n; ++i) listTriAppend(g->triangles, &src->items[i]);
  if (!modelSortTris(g->triangles->items, n)) {
    surfaceGroupFree(g);
    return -1;
  }
  modelTriCorners(g->triangles->items, n, g->minCorners, g->maxCorners);
  const TriList* t = g->triangles;
  g->boxMin = Vec3d{t->minX, t->minY, t->minZ};
  g->boxMax = Vec3d{t->maxX, t->maxY, t->maxZ};
  if (surfaceGroupBuildLoadGrid(g) != 1) {
    surfaceGroupFree(g);
    return -1;
  }
  modelAppendGroup(model, g);
  return 1;
}

void modelWidenBoxByGroups(ModelRec* model) {
  bool haveBox = modelHasOwnItems(model) != 0;
  for (const SurfaceGroup* g = model->groups; g != nullptr; g = g->next) {
    if (groupItemCount(g) <= 0) continue;
    if (!haveBox) {
      model->boxMin = g->boxMin;
      model->boxMax = g->boxMax;
      haveBox = true;
      continue;
    }
    modelBoxWiden(&model->boxMin, &model->boxMax, &g->boxMin);
    modelBoxWiden(&model->boxMin, &model->boxMax, &g->boxMax);
  }
}

double facetTopZ(const Facet* f) {
  return std::max(std::max(f->v[0].z, f->v[1].z), std::max(f->v[2].z, f->v[3].z));
}

double triTopZ(const Tri* t) { return std::max(std::max(t->v[0].z, t->v[1].z), t->v[2].z); }

int facetCompareTopZ(const void* a, const void* b) {
  return compareTop(facetTopZ(static_cast<const Facet*>(a)),
                    facetTopZ(static_cast<const Facet*>(b)), kModelTol);
}

int triCompareTopZTol(const void* a, const void* b) {
  return compareTop(triTopZ(static_cast<const Tri*>(a)), triTopZ(static_cast<const Tri*>(b)),
                    kModelTol);
}

int triCompareTopZ(const void* a, const void* b) {
  const double za = triTopZ(static_cast<const Tri*>(a));
  const double zb = triTopZ(static_cast<const Tri*>(b));
  if (za == zb) return 0;
  return za < zb ? 1 : -1;
}

bool modelSortFacets(Facet* facets, int count) { return sortByTopZ(facets, count, facetTopZ); }

bool modelTopZOrder(const double* keys, int count, int* order) {
  return topFirstOrder(keys, count, order);
}

void modelTopZOrderIn(const double* keys, int count, int* order, void* scratchA, void* scratchB) {
  if (count <= 0) return;
  topFirstOrderIn(keys, count, order, static_cast<RadixItem*>(scratchA),
                  static_cast<RadixItem*>(scratchB));
}

bool modelSortTris(Tri* tris, int count) { return sortByTopZ(tris, count, triTopZ); }

void modelFacetCorners(const Facet* facets, int count, Vec3d* minCorners, Vec3d* maxCorners) {
#pragma omp parallel for schedule(static) if (count >= kParallelSortMin)
  for (int i = 0; i < count; ++i) cornersOf(facets[i].v, &minCorners[i], &maxCorners[i]);
}

void modelTriCorners(const Tri* tris, int count, Vec3d* minCorners, Vec3d* maxCorners) {
#pragma omp parallel for schedule(static) if (count >= kParallelSortMin)
  for (int i = 0; i < count; ++i) cornersOf(tris[i].v, &minCorners[i], &maxCorners[i]);
}

namespace {

bool sameBits(double a, double b) {
  return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b);
}

bool sameBits(const Vec3d& a, const Vec3d& b) {
  return sameBits(a.x, b.x) && sameBits(a.y, b.y) && sameBits(a.z, b.z);
}

// The row of kFacetAxisOrders that places lo and hi bit for bit among the
// values a of one axis, the remaining value in *middle; -1 when none does.
int axisOrderOf(const double (&a)[3], double lo, double hi, double* middle) {
  for (int r = 0; r < 6; ++r) {
    const uint8_t* o = kFacetAxisOrders[r];
    if (sameBits(a[o[0]], lo) && sameBits(a[o[1]], hi)) {
      *middle = a[o[2]];
      return r;
    }
  }
  return -1;
}

}  // namespace

bool facetTrianglePack(const Facet& f, const Vec3d& lo, const Vec3d& hi, FacetTriangle* out) {
  if (!sameBits(f.v[3], f.v[2])) return false;
  FacetTriangle t{};
  t.tag = f.tag;
  const double xs[3] = {f.v[0].x, f.v[1].x, f.v[2].x};
  const double ys[3] = {f.v[0].y, f.v[1].y, f.v[2].y};
  const double zs[3] = {f.v[0].z, f.v[1].z, f.v[2].z};
  const int rx = axisOrderOf(xs, lo.x, hi.x, &t.middle[0]);
  const int ry = axisOrderOf(ys, lo.y, hi.y, &t.middle[1]);
  const int rz = axisOrderOf(zs, lo.z, hi.z, &t.middle[2]);
  if (rx < 0 || ry < 0 || rz < 0) return false;
  t.order = static_cast<uint16_t>(rx | ry << kFacetAxisOrderBits | rz << (2 * kFacetAxisOrderBits));
  // What the readers will get back is checked, not assumed.
  Vec3d back[4];
  facetTriangleVertices(t, lo, hi, back);
  for (int k = 0; k < 4; ++k) {
    if (!sameBits(back[k], f.v[k])) return false;
  }
  *out = t;
  return true;
}

FacetTriangle* modelPackFacets(const Facet* facets, int count, const Vec3d* minCorners,
                               const Vec3d* maxCorners) {
  if (count < 0) return nullptr;
  auto* packed = static_cast<FacetTriangle*>(
      std::malloc(sizeof(FacetTriangle) * static_cast<std::size_t>(std::max(count, 1))));
  if (packed == nullptr) return nullptr;
  bool all = true;
#pragma omp parallel for schedule(static) reduction(&& : all) if (count >= kParallelSortMin)
  for (int i = 0; i < count; ++i) {
    all = facetTrianglePack(facets[i], minCorners[i], maxCorners[i], &packed[i]) && all;
  }
  if (!all) {
    std::free(packed);
    return nullptr;
  }
  return packed;
}

void facetOrientCcw(Facet* facet) {
  const Vec3d* p = facet->v;
  auto turn = [p](int a, int b, int c) {
    return (p[b].x - p[a].x) * (p[c].y - p[b].y) - (p[b].y - p[a].y) * (p[c].x - p[b].x);
  };
  double s = turn(0, 1, 2);
  if (std::fabs(s) < kModelTol) s = turn(1, 2, 3);
  if (std::fabs(s) < kModelTol) s = turn(2, 3, 0);
  if (s < 0.0) std::swap(facet->v[1], facet->v[3]);
}

void triTopVertexFirst(Tri* tri) {
  int top = 0;
  for (int k = 1; k < 3; ++k) {
    if (tri->v[k].z > tri->v[top].z) top = k;
  }
  // A triangle whose top vertex comes first stays as it is.
  if (top == 0) return;
  const Tri t = *tri;
  for (int k = 0; k < 3; ++k) tri->v[k] = t.v[(k + top) % 3];
}
