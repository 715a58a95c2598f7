// Walks over the items of one band of a parallel build.
//
// The grid and the bins are built by several threads, each filling the cells
// of a band of rows of its own and reading the items in ascending order, so
// that every list comes out as one thread makes it.  Each item's band is
// worked out once and kept as bytes; a band's thread then walks every item's
// bytes for its own.  These walks judge 16 items a step and call the body
// for the band's items only, in ascending order.
//
// A band's items lie scattered over the whole item range, so the body's
// reads of an item's data (its corners) miss the caches one by one where a
// single thread reading all items in turn would stream them.  A walk
// therefore also calls ahead(i) for each of its items a few steps before
// the body gets it, so that the body's data can be fetched in the meantime
// (ahead must not change what the body reads).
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

// Steps of 16 items by which ahead(i) comes before f(i); a power of two.
inline constexpr int kStepsAhead = 8;

// Calls f(16 s + k) for every step s in [0, steps) and every set bit k of
// maskOf(s), in ascending order, and ahead(16 s + k) kStepsAhead steps
// earlier (at once for the first steps).
template <class M, class F, class A>
inline void forMaskedSteps(int steps, M& maskOf, F& f, A& ahead) {
  unsigned ring[kStepsAhead];
  const int first = steps < kStepsAhead ? steps : kStepsAhead;
  for (int s = 0; s < first; ++s) {
    ring[s] = maskOf(s);
    forSetBits(ring[s], 16 * s, ahead);
  }
  for (int s = 0; s < steps; ++s) {
    unsigned& slot = ring[s & (kStepsAhead - 1)];
    const unsigned bits = slot;
    if (s + kStepsAhead < steps) {
      slot = maskOf(s + kStepsAhead);
      forSetBits(slot, 16 * (s + kStepsAhead), ahead);
    }
    forSetBits(bits, 16 * s, f);
  }
}

// The ahead of a walk that asks for none.
struct NothingAhead {
  void operator()(int) const {}
};

}  // namespace item_bands_detail

// Calls f(i), in ascending i, for every item i of [0, count) whose byte
// bands[i] is band or also, and ahead(i) for the same items in the same
// order, each before f gets it.
template <class F, class A = item_bands_detail::NothingAhead>
void forItemsOfBand(const uint8_t* bands, int count, uint8_t band, uint8_t also, F&& f,
                    A&& ahead = {}) {
  const __m128i a = _mm_set1_epi8(static_cast<char>(band));
  const __m128i b = _mm_set1_epi8(static_cast<char>(also));
  const auto maskOf = [&](int step) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bands + 16 * step));
    const __m128i hit = _mm_or_si128(_mm_cmpeq_epi8(v, a), _mm_cmpeq_epi8(v, b));
    return static_cast<unsigned>(_mm_movemask_epi8(hit));
  };
  const int steps = count / 16;
  item_bands_detail::forMaskedSteps(steps, maskOf, f, ahead);
  for (int i = 16 * steps; i < count; ++i) {
    if (bands[i] == band || bands[i] == also) {
      ahead(i);
      f(i);
    }
  }
}

// Calls f(i), in ascending i, for every item i of [0, count) whose pair of
// bytes (pairs[2 i], pairs[2 i + 1]), its first and last band, spans band,
// and ahead(i) for the same items in the same order, each before f gets it.
template <class F, class A = item_bands_detail::NothingAhead>
void forItemsSpanningBand(const uint8_t* pairs, int count, uint8_t band, F&& f, A&& ahead = {}) {
  const __m128i b = _mm_set1_epi8(static_cast<char>(band));
  const auto maskOf = [&](int step) {
    return item_bands_detail::pairsSpanning(pairs + 32 * static_cast<std::size_t>(step), b);
  };
  const int steps = count / 16;
  item_bands_detail::forMaskedSteps(steps, maskOf, f, ahead);
  for (int i = 16 * steps; i < count; ++i) {
    const std::size_t k = 2 * static_cast<std::size_t>(i);
    if (pairs[k] <= band && pairs[k + 1] >= band) {
      ahead(i);
      f(i);
    }
  }
}

// Asks for the cache lines of *p ahead of their use (a hint only).  The
// compiler drops a loop of __builtin_prefetch alone as one without effect,
// so the instruction is written out.
template <class T>
inline void fetchAhead(const T* p) {
  const char* first = reinterpret_cast<const char*>(p);
  const char* last = reinterpret_cast<const char*>(p + 1) - 1;
  asm volatile("prefetcht0 %0" : : "m"(*first));
  asm volatile("prefetcht0 %0" : : "m"(*last));
}
