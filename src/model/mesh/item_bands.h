// Walks over the items of one band of a parallel build.
//
// The grid and the bins are built by several threads, each filling the cells
// of a band of rows of its own and reading the items in ascending order, so
// that every list comes out as one thread makes it.  Each item's band is
// worked out once and kept as bytes; a band's thread then walks every item's
// bytes for its own.  These walks judge 16 items a step and call the body
// for the band's items only, in ascending order.
#pragma once

#include <emmintrin.h>

#include <cstddef>
#include <cstdint>

namespace item_bands_detail {

// Calls f(base + k) for every set bit k of bits, lowest first.
template <class F>
inline void forSetBits(unsigned bits, int base, F& f) {
  while (bits != 0) {
    f(base + __builtin_ctz(bits));
    bits &= bits - 1;
  }
}

// Of 16 two-byte pairs (first, last) at p, one bit per pair (bit k: pair k)
// for the pairs with first <= band <= last.
inline unsigned pairsSpanning(const uint8_t* p, __m128i band) {
  // Even bytes are firsts, odd bytes lasts.
  const __m128i firsts = _mm_set1_epi16(0x00FF);
  const __m128i ones = _mm_set1_epi16(-1);
  __m128i both[2];
  for (int half = 0; half < 2; ++half) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * half));
    const __m128i firstOk = _mm_cmpeq_epi8(_mm_max_epu8(v, band), band);
    const __m128i lastOk = _mm_cmpeq_epi8(_mm_min_epu8(v, band), band);
    const __m128i ok =
        _mm_or_si128(_mm_and_si128(firstOk, firsts), _mm_andnot_si128(firsts, lastOk));
    // A pair spans the band when both its bytes hold.
    both[half] = _mm_cmpeq_epi16(ok, ones);
  }
  // Eight pairs from each half, one byte each, in order.
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(both[0], both[1])));
}

}  // namespace item_bands_detail

// Calls f(i), in ascending i, for every item i of [0, count) whose byte
// bands[i] is band or also.
template <class F>
void forItemsOfBand(const uint8_t* bands, int count, uint8_t band, uint8_t also, F&& f) {
  const __m128i a = _mm_set1_epi8(static_cast<char>(band));
  const __m128i b = _mm_set1_epi8(static_cast<char>(also));
  int i = 0;
  for (; i + 16 <= count; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bands + i));
    const __m128i hit = _mm_or_si128(_mm_cmpeq_epi8(v, a), _mm_cmpeq_epi8(v, b));
    item_bands_detail::forSetBits(static_cast<unsigned>(_mm_movemask_epi8(hit)), i, f);
  }
  for (; i < count; ++i) {
    if (bands[i] == band || bands[i] == also) f(i);
  }
}

// Calls f(i), in ascending i, for every item i of [0, count) whose pair of
// bytes (pairs[2 i], pairs[2 i + 1]), its first and last band, spans band.
template <class F>
void forItemsSpanningBand(const uint8_t* pairs, int count, uint8_t band, F&& f) {
  const __m128i b = _mm_set1_epi8(static_cast<char>(band));
  int i = 0;
  for (; i + 16 <= count; i += 16) {
    item_bands_detail::forSetBits(
        item_bands_detail::pairsSpanning(pairs + 2 * static_cast<std::size_t>(i), b), i, f);
  }
  for (; i < count; ++i) {
    const std::size_t k = 2 * static_cast<std::size_t>(i);
    if (pairs[k] <= band && pairs[k + 1] >= band) f(i);
  }
}
