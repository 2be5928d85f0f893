// The AVX2 loop of the conversion from UTF-8, compiled for that processor by the target
// attribute; FromUtf8 (from_utf8.cpp) takes it only where wideKernelsAvailable() is true.

#include "engine/from_utf8.h"

#include "engine/processor.h"

#if defined(HALVIC_WIDE_KERNELS)
#include <immintrin.h>

#include <array>
#include <bit>

#include "engine/lookup_avx2.h"
#include "text/utf8.h"

namespace halvic {

namespace {

// The bytes whose bit is set in the index, packed to the front: of bytes 0..7 of a register
// (`offset` 0) or of bytes 8..15 (`offset` 8).
constexpr std::array<std::array<std::uint8_t, 8>, 256> makePack(int offset) {
  std::array<std::array<std::uint8_t, 8>, 256> pack{};
  for (int m = 0; m < 256; ++m) {
    int at = 0;
    for (int k = 0; k < 8; ++k)
      if (m & (1 << k)) pack[m][at++] = static_cast<std::uint8_t>(k + offset);
    while (at < 8) pack[m][at++] = 0x80;
  }
  return pack;
}

alignas(64) constexpr auto kPackLow = makePack(0);
alignas(64) constexpr auto kPackHigh = makePack(8);

// The kept bytes of eight, packed and stored; the output moves on by their count.
__attribute__((target("avx2,popcnt"))) inline void packEight(
    std::uint8_t*& o, __m128i lane, const std::array<std::uint8_t, 8>& order, unsigned keep) {
  const __m128i shuffle = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(order.data()));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(o), _mm_shuffle_epi8(lane, shuffle));
  o += std::popcount(keep);
}

}  // namespace

// 32 bytes at a time: a stretch of ASCII copied whole; a stretch of ASCII and two-byte
// characters U+0080..U+017F (all the letters) that the target holds converted by a shuffle
// lookup and packed. A stretch with anything else is converted so up to its first other
// character, which is taken here when it is a convertible two- or three-byte one (quotes,
// dashes); anything else ends the run there, for the plain loop. Whole stretches follow at a
// fixed step, so that no load waits for the one before: a lead in a stretch's last byte is
// `carried`, written with its trail in the next one, and where the run ends the plain loop
// starts `carried` bytes before the position returned. No call inside: the loop keeps its rows
// and constants in registers.
__attribute__((target("avx2,popcnt"))) std::size_t fromUtf8StretchesAvx2(
    const TargetForms& table, const std::uint8_t* in, std::size_t i, std::size_t n,
    std::uint8_t*& out, std::uint32_t& carried) {
  __m256i firstRows[8], secondRows[8];
  telescope(table.pairs.data(), firstRows);
  telescope(table.pairs.data() + 128, secondRows);
  const __m256i belowLead = _mm256_set1_epi8(-64);
  const __m256i leadC2 = _mm256_set1_epi8(static_cast<char>(0xC2));
  const __m256i three = _mm256_set1_epi8(3);
  const __m256i trailBits = _mm256_set1_epi8(0x3F);
  const __m256i leadBits = _mm256_set1_epi8(static_cast<char>(0xC0));
  const __m256i low7 = _mm256_set1_epi8(0x7F);
  std::uint8_t* o = out;
  std::uint32_t lead31 = 0;  // 1 when the last stretch ended in a lead it did not write
  __m256i last = _mm256_setzero_si256();
  while (i + 32 <= n) {
    const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i));
    const auto high = static_cast<std::uint32_t>(_mm256_movemask_epi8(x));
    if ((high | lead31) == 0) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(o), x);
      o += 32, i += 32;
      continue;
    }
    const __m256i trail = _mm256_cmpgt_epi8(belowLead, x);  // 80..BF
    const __m256i offset = _mm256_sub_epi8(x, leadC2);
    const __m256i lead = _mm256_cmpeq_epi8(_mm256_min_epu8(offset, three), offset);  // C2..C5
    const auto trails = static_cast<std::uint32_t>(_mm256_movemask_epi8(trail));
    const auto leads = static_cast<std::uint32_t>(_mm256_movemask_epi8(lead));
    const __m256i before = _mm256_alignr_epi8(x, _mm256_permute2x128_si256(last, x, 0x21), 15);
    const __m256i index =
        _mm256_or_si256(_mm256_and_si256(x, trailBits),
                        _mm256_and_si256(_mm256_slli_epi16(before, 6), leadBits));
    __m256i below128, above128;
    lookupTwo(firstRows, secondRows, _mm256_and_si256(index, low7), below128, above128);
    const __m256i bytes = _mm256_blendv_epi8(below128, above128, index);
    // Trails of letters the target lacks (only where the trail follows its lead: the lookup
    // of any other trail means nothing).
    const std::uint32_t paired = (leads << 1) | lead31;
    const auto missing = paired & static_cast<std::uint32_t>(_mm256_movemask_epi8(
        _mm256_and_si256(_mm256_cmpeq_epi8(bytes, _mm256_setzero_si256()), trail)));
    // Where the characters this loop cannot take begin: other high bytes, trails without their
    // lead, leads without their trail, and the leads of letters the target lacks.
    const std::uint32_t other = (high & ~(leads | trails)) | (trails & ~paired) |
                                (leads & ~(trails >> 1) & 0x7FFFFFFF) | (missing >> 1);
    // The carried lead's own character is one of them: the plain loop starts there.
    if (lead31 != 0 && ((trails & 1) == 0 || (missing & 1) != 0)) break;
    const std::uint32_t stop = other == 0 ? 32 : static_cast<std::uint32_t>(std::countr_zero(other));
    const std::uint32_t keep = ~leads & (stop == 32 ? ~0u : (1u << stop) - 1);
    const __m256i v = _mm256_blendv_epi8(x, bytes, trail);
    const __m128i lane0 = _mm256_castsi256_si128(v);
    const __m128i lane1 = _mm256_extracti128_si256(v, 1);
    packEight(o, lane0, kPackLow[keep & 0xFF], keep & 0xFF);
    packEight(o, lane0, kPackHigh[(keep >> 8) & 0xFF], (keep >> 8) & 0xFF);
    packEight(o, lane1, kPackLow[(keep >> 16) & 0xFF], (keep >> 16) & 0xFF);
    packEight(o, lane1, kPackHigh[keep >> 24], keep >> 24);
    if (stop == 32) {
      lead31 = leads >> 31;
      last = x;
      i += 32;
      continue;
    }
    lead31 = 0;
    i += stop;
    Form form;
    const std::size_t length = convertibleCharacter(table, in + i, n - i, form);
    if (length == 0) break;
    storeWord(o, form);
    o += formLength(form), i += length;
  }
  out = o;
  carried = lead31;
  return i;
}

}  // namespace halvic

#endif
