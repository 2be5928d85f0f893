#pragma once
// The UTF-8 check of utf8_check.h, 32 bytes at once. Only code compiled for AVX2 through the
// target attribute includes this (the *_avx2.cpp files, and loops marked for AVX2), and calls it
// only where the processor has AVX2.

#include <immintrin.h>

#include <cstdint>

#include "text/utf8_check.h"

namespace halvic::utf8 {

// Each byte's entry in a 16-byte table, by its low nibble; a byte from 0x80 up gives 0.
__attribute__((target("avx2"))) inline __m256i nibbleLookup(const std::uint8_t (&table)[16],
                                                            __m256i nibbles) {
  const __m256i t = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(table)));
  return _mm256_shuffle_epi8(t, nibbles);
}

// Where UTF-8 breaks in the 32 bytes `v` at p; `own`: of those, the continuation bytes that come
// where none is wanted, each itself the byte that is not UTF-8.
__attribute__((target("avx2"))) inline std::uint32_t breaksAvx2(const std::uint8_t* p, __m256i v, std::uint32_t& own) {
  const __m256i back1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p - 1));
  const __m256i back2 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p - 2));
  const __m256i back3 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p - 3));
  const __m256i nibble = _mm256_set1_epi8(0x0F);
  const __m256i special = _mm256_and_si256(
      _mm256_and_si256(nibbleLookup(kFirstHigh, _mm256_and_si256(_mm256_srli_epi16(back1, 4), nibble)),
                       nibbleLookup(kFirstLow, _mm256_and_si256(back1, nibble))),
      nibbleLookup(kSecondHigh, _mm256_and_si256(_mm256_srli_epi16(v, 4), nibble)));
  // Bytes two back from E0 up, or three back from F0 up, must be continuation bytes.
  const __m256i third = _mm256_subs_epu8(back2, _mm256_set1_epi8(static_cast<char>(0xE0 - 0x80)));
  const __m256i fourth = _mm256_subs_epu8(back3, _mm256_set1_epi8(static_cast<char>(0xF0 - 0x80)));
  const __m256i needed = _mm256_and_si256(_mm256_or_si256(third, fourth), _mm256_set1_epi8(static_cast<char>(0x80)));
  const __m256i bad = _mm256_xor_si256(special, needed);
  // kTooLong (bit 1) moved up to bit 7, beside kTwoConts.
  own = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_or_si256(special, _mm256_slli_epi16(special, 6))));
  return ~static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(bad, _mm256_setzero_si256())));
}

}  // namespace halvic::utf8
