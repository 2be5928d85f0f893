#pragma once
// Byte tables of 128 entries looked up 32 bytes at a time by AVX2 shuffles, for the AVX2 loops
// of the conversions to and from UTF-8 (to_utf8_avx2.cpp, from_utf8_avx2.cpp) alone.

#include <cstdint>

#include "engine/kernels.h"

#if defined(HALVIC_WIDE_KERNELS)
#include <immintrin.h>

namespace halvic {

// Rows r of a 128-entry byte table for a lookup by eight shuffles: row r holds entries
// 16r..16r+15 XOR those of row r-1, and index - 16r picks from row r only while it is not
// negative, so the XOR of all rows' picks is the entry. Both lanes get the same rows.
__attribute__((target("avx2"))) inline void telescope(const std::uint8_t* entries, __m256i rows[8]) {
  __m128i before = _mm_setzero_si128();
  for (int r = 0; r < 8; ++r) {
    const __m128i row = _mm_loadu_si128(reinterpret_cast<const __m128i*>(entries + 16 * r));
    rows[r] = _mm256_broadcastsi128_si256(_mm_xor_si128(row, before));
    before = row;
  }
}

// Entry `index` (0..127) of the table telescoped into `rows`.
__attribute__((target("avx2"))) inline __m256i lookup128(const __m256i rows[8], __m256i index) {
  __m256i sixteen = _mm256_set1_epi8(16);
  // Opaque to the compiler, which would otherwise fold the steps into seven constants and keep
  // all seven indexes live at once.
  __asm__("" : "+x"(sixteen));
  __m256i result = _mm256_shuffle_epi8(rows[0], index);
  for (int r = 1; r < 8; ++r) {
    index = _mm256_sub_epi8(index, sixteen);
    result = _mm256_xor_si256(result, _mm256_shuffle_epi8(rows[r], index));
  }
  return result;
}

// Entries 0..127 of two tables telescoped into `first` and `second`, for indexes 0..127: both
// lookups in one pass, so that only the current index and the two results are live.
__attribute__((target("avx2"))) inline void lookupTwo(const __m256i first[8],
                                                      const __m256i second[8], __m256i index,
                                                      __m256i& a, __m256i& b) {
  __m256i sixteen = _mm256_set1_epi8(16);
  __asm__("" : "+x"(sixteen));  // as in lookup128
  a = _mm256_shuffle_epi8(first[0], index);
  b = _mm256_shuffle_epi8(second[0], index);
  for (int r = 1; r < 8; ++r) {
    index = _mm256_sub_epi8(index, sixteen);
    a = _mm256_xor_si256(a, _mm256_shuffle_epi8(first[r], index));
    b = _mm256_xor_si256(b, _mm256_shuffle_epi8(second[r], index));
  }
}

}  // namespace halvic

#endif
