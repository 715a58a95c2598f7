// Items binned once each by the centre of their plan box, so that the items
// whose box lies within a distance of a point can be counted bin by bin: the
// bins wholly within that distance count by their offsets, only the items of
// the bins on the circle are tested one by one.
//
// The bins cover the box of the centres with square bins of about two items
// each.  An item without finite plan corners or top, or one whose box is
// large against a bin, is not binned but listed apart (the counts test those
// one by one).
//
// Threads: built on the cycle thread, only read during the drops.
#pragma once

#include <emmintrin.h>

#include <bit>
#include <cstddef>
#include <cstdint>

#include "model/mesh/model_rec.h"

// Values of an item's plan box in ItemBins::boxes.
inline constexpr std::size_t kItemBinBoxValues = 4;
// Bins per side of a block (see ItemBins::blockTop).
inline constexpr int kItemBinBlock = 4;

// The bounds of a bin's items, in one record: a query that reads one of
// them for a bin mostly reads the other too, and the build sets both for
// each item.
struct ItemBinBounds {
  // At least the largest half extent in x or y of its items' boxes (0 for
  // an empty bin).
  float half;
  // At least the largest max z of its items (minus infinity for an empty
  // bin).
  float top;
};

// A plane above every vertex of a block's items: z = top + gx (px - cx) +
// gy (py - cy) about the block's centre (cx, cy) (itemBinBlockCentre), its
// slopes in units of 1 / kItemBinRoofSlopeUnit (kItemBinNoRoof in gx for a
// block without one).  On a smooth mesh it lies close over the block's
// items: a ball that cannot reach a height on it reaches it on none of
// them.
struct ItemBinRoof {
  int16_t gx, gy;
  float top;
};
static_assert(sizeof(ItemBinRoof) == 8);
inline constexpr double kItemBinRoofSlopeUnit = 4096.0;
inline constexpr int16_t kItemBinNoRoof = INT16_MIN;

// The vertices of items, for the roofs of the bins' blocks: facets when
// facets is not null, else the triangles of tris.
struct ItemVertices {
  FacetArray facets;
  const TriList* tris;
};

struct ItemBins {
  double x0, y0;  // the corner of bin (0, 0)
  double size;    // the side of a bin
  int32_t rows;
  int32_t cols;
  // rows x cols + 1 offsets (row-major) into items: bin b holds the items
  // start[b] .. start[b + 1] - 1.
  int32_t* start;
  // Per bin (rows x cols): the bounds of its items.
  ItemBinBounds* bounds;
  int32_t* items;  // the binned items, bin by bin, ascending within a bin
  // The plan boxes of the binned items in the order of items (min x, min y,
  // max x, max y each): a query reads the boxes of a bin from one run of
  // memory, where the corners, in item order, lie scattered over the whole
  // model.  Floats rounded outward (each min the largest float at most the
  // corner's value, each max the least float at least it), so a box holds
  // the item's own; a query decides from them only what their rounding
  // cannot change (see itemBinFloatInward) and reads the corners otherwise.
  float* boxes;
  // The largest half extent of all bins.
  double maxHalf;
  // Per block of kItemBinBlock x kItemBinBlock bins (blockRows x blockCols,
  // row-major; the blocks of the last row and column may hold fewer bins):
  // the largest top of its bins.  A query passes over a whole block whose
  // items the tool cannot lift high enough without reading its bins.
  int32_t blockRows;
  int32_t blockCols;
  float* blockTop;
  int32_t apartCount;
  int32_t* apart;  // the items not binned, ascending
  // Per block (blockRows x blockCols, as blockTop) a roof over its bins'
  // items, held about the block's centre (itemBinBlockCentre); null when
  // the build had no vertices.
  ItemBinRoof* blockRoofs;
};

// The centre of block column (row) b whose first column (row) of bins
// starts at origin: where a block's roof's top is held.
inline double itemBinBlockCentre(double origin, double size, int b) {
  return origin + (b + 0.5) * kItemBinBlock * size;
}

// The bound of a rounded box one float inward: for a min (up true) the
// least float above v, for a max the largest below it.  The rounded box
// moved inward so lies within the exact one (a min rounded down is the
// largest float at most the exact value, so the next float lies above it).
// Infinities step to the largest finite float; v must not be NaN.
inline float itemBinFloatInward(float v, bool up) {
  if (v == 0.0f) return up ? std::bit_cast<float>(1u) : -std::bit_cast<float>(1u);
  const auto bits = std::bit_cast<uint32_t>(v);
  // Away from zero adds one to the magnitude's bits, toward zero takes one.
  return std::bit_cast<float>((v > 0.0f) == up ? bits + 1u : bits - 1u);
}

// The four bounds of a rounded box (min x, min y, max x, max y, as in
// ItemBins::boxes) each one float inward into inner, as itemBinFloatInward
// moves them (the mins up, the maxes down), all four in one step: a query
// moves every box it reads about its circle.
inline void itemBinBoxInward(const float* box, float* inner) {
  const __m128 v = _mm_loadu_ps(box);
  const __m128 zero = _mm_setzero_ps();
  // Lanes 0 and 1 hold the mins, which move up.
  const __m128i up = _mm_set_epi32(0, 0, -1, -1);
  // Away from zero (a positive min, a max not positive) adds one to the
  // magnitude's bits, toward zero takes one.
  const __m128i away = _mm_cmpeq_epi32(_mm_castps_si128(_mm_cmpgt_ps(v, zero)), up);
  const __m128i step = _mm_sub_epi32(_mm_and_si128(away, _mm_set1_epi32(2)), _mm_set1_epi32(1));
  const __m128i moved = _mm_add_epi32(_mm_castps_si128(v), step);
  // Zero of either sign moves to the least float of the bound's side.
  const __m128i least =
      _mm_set_epi32(static_cast<int>(0x80000001u), static_cast<int>(0x80000001u), 1, 1);
  const __m128i isZero = _mm_castps_si128(_mm_cmpeq_ps(v, zero));
  const __m128i out = _mm_or_si128(_mm_and_si128(isZero, least), _mm_andnot_si128(isZero, moved));
  _mm_storeu_ps(inner, _mm_castsi128_ps(out));
}

// The bins of count items with the given corners, and when vertices is not
// null the roofs of their blocks (the slopes the mean of the items' slopes,
// the top as low as every vertex allows; none where their memory runs
// out).  Null when count is not positive or memory runs out.  Free with
// itemBinsFree.
ItemBins* itemBinsBuild(int count, const Vec3d* minCorners, const Vec3d* maxCorners,
                        const ItemVertices* vertices = nullptr);

// Frees the bins.  Null allowed.
void itemBinsFree(ItemBins* bins);

// The bin row (column) of a plan coordinate v, clamped into [0, n - 1]; 0
// for NaN.  Inline: the near-item queries ask it several times a bin row.
inline int itemBinIndex(double v, double origin, double size, int n) {
  const double q = (v - origin) / size;
  if (!(q >= 0.0)) return 0;
  if (q >= n) return n - 1;
  return static_cast<int>(q);
}
