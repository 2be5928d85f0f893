// The AVX2 loop of the conversion into UTF-8, compiled for that processor by the target
// attribute; toUtf8 (to_utf8.cpp) takes it only where wideKernelsAvailable() is true.

#include "engine/to_utf8.h"

#include "engine/processor.h"

#if defined(HALVIC_WIDE_KERNELS)
#include <immintrin.h>

#include <array>
#include <bit>

#include "engine/lookup_avx2.h"

namespace halvic {

namespace {

// For 8 single-byte input characters as 8 (lead, trail) pairs: the pairs' bytes in order,
// each trail only where bit k of the index is set.
constexpr std::array<std::array<std::uint8_t, 16>, 256> makeSpread() {
  std::array<std::array<std::uint8_t, 16>, 256> spread{};
  for (int m = 0; m < 256; ++m) {
    int at = 0;
    for (int k = 0; k < 8; ++k) {
      spread[m][at++] = static_cast<std::uint8_t>(2 * k);
      if (m & (1 << k)) spread[m][at++] = static_cast<std::uint8_t>(2 * k + 1);
    }
    while (at < 16) spread[m][at++] = 0x80;
  }
  return spread;
}

alignas(64) constexpr auto kSpread = makeSpread();

__attribute__((target("avx2,popcnt"))) inline void spreadEight(std::uint8_t*& o, __m128i pairs,
                                                               unsigned high) {
  const __m128i order = _mm_load_si128(reinterpret_cast<const __m128i*>(kSpread[high].data()));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm_shuffle_epi8(pairs, order));
  o += 8 + std::popcount(high);
}

}  // namespace

// 32 bytes at a time: runs of ASCII are copied whole; a stretch of ASCII and characters
// U+0080..U+017F (every letter) gets each character by a shuffle lookup, makes its two bytes
// from it and packs the pairs, dropping the trails of the ASCII bytes. In a stretch with any
// other byte that holds up to it, and that byte is written from its form.
__attribute__((target("avx2,popcnt"))) std::size_t toUtf8Avx2(const ToUtf8Table& table,
                                                              const std::uint8_t* in,
                                                              std::size_t n, std::uint8_t* out) {
  __m256i rows[8];
  telescope(table.offsets.data(), rows);
  const __m256i direct =
      _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(table.direct.data())));
  const __m256i bits = _mm256_setr_epi8(1, 2, 4, 8, 16, 32, 64, -128, 1, 2, 4, 8, 16, 32, 64, -128,
                                        1, 2, 4, 8, 16, 32, 64, -128, 1, 2, 4, 8, 16, 32, 64, -128);
  const __m256i low7 = _mm256_set1_epi8(0x7F);
  const __m256i low3 = _mm256_set1_epi8(0x07);
  const __m256i low4 = _mm256_set1_epi8(0x0F);
  const __m256i low2 = _mm256_set1_epi8(0x03);
  const __m256i leadC2 = _mm256_set1_epi8(static_cast<char>(0xC2));
  const __m256i low6 = _mm256_set1_epi8(0x3F);
  const __m256i trailBit = _mm256_set1_epi8(static_cast<char>(0x80));
  std::uint8_t* o = out;
  std::size_t i = 0;
  // Short of the last byte: a form is stored as four bytes, which for the last one could pass
  // the room's end.
  while (i + 32 < n) {
    const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i));
    const auto high = static_cast<std::uint32_t>(_mm256_movemask_epi8(x));
    if (high == 0) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(o), x);
      o += 32, i += 32;
      continue;
    }
    const __m256i index = _mm256_and_si256(x, low7);
    const __m256i mapped = _mm256_and_si256(
        _mm256_shuffle_epi8(direct, _mm256_and_si256(_mm256_srli_epi16(index, 3), low4)),
        _mm256_shuffle_epi8(bits, _mm256_and_si256(index, low3)));
    const auto other = static_cast<std::uint32_t>(
        _mm256_movemask_epi8(_mm256_cmpeq_epi8(mapped, _mm256_setzero_si256())));
    const __m256i offset = lookup128(rows, index);
    const __m256i leads = _mm256_blendv_epi8(
        x, _mm256_add_epi8(_mm256_and_si256(_mm256_srli_epi16(offset, 6), low2), leadC2), x);
    const __m256i trails = _mm256_or_si256(_mm256_and_si256(offset, low6), trailBit);
    const __m256i first = _mm256_unpacklo_epi8(leads, trails);  // bytes 0..7 and 16..23
    const __m256i second = _mm256_unpackhi_epi8(leads, trails);  // bytes 8..15 and 24..31
    std::uint8_t* const start = o;
    spreadEight(o, _mm256_castsi256_si128(first), high & 0xFF);
    spreadEight(o, _mm256_castsi256_si128(second), (high >> 8) & 0xFF);
    spreadEight(o, _mm256_extracti128_si256(first, 1), (high >> 16) & 0xFF);
    spreadEight(o, _mm256_extracti128_si256(second, 1), high >> 24);
    const std::uint32_t slow = other & high;
    if (slow == 0) {
      i += 32;
      continue;
    }
    // Up to the first byte of another character; what was stored past it is written over.
    const auto stop = static_cast<unsigned>(std::countr_zero(slow));
    o = writeFormAt(table, in + i, start, stop, high);
    i += stop + 1;
  }
  return static_cast<std::size_t>(o - out) + toUtf8Plain(table, in + i, n - i, o);
}


}  // namespace halvic

#endif
