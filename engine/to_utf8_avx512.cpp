// The AVX-512 loop of the conversion into UTF-8, compiled for that processor by the target
// attribute; toUtf8 (to_utf8.cpp) takes it only where widestKernelsAvailable() is true. It is
// the AVX2 loop (to_utf8_avx2.cpp) over 64 bytes: the lead and the trail of each letter come
// from 128-byte tables by one byte shuffle across two registers each, and a compression drops
// the trails of the ASCII bytes.

#include "engine/to_utf8.h"

#include "engine/processor.h"

#if defined(HALVIC_WIDE_KERNELS)
#include <immintrin.h>

#include <bit>

namespace halvic {

#define HALVIC_AVX512 __attribute__((target("avx512f,avx512bw,avx512vbmi,avx512vbmi2,popcnt,bmi,bmi2")))

namespace {

// Pairs of 32 bytes' (lead, trail), the lead of byte k at 2k: from `leads` byte `from` + k,
// from `trails` byte `from` + k (index 64 and up).
HALVIC_AVX512 inline __m512i interleave(int from) {
  alignas(64) std::uint8_t order[64];
  for (int k = 0; k < 32; ++k) {
    order[2 * k] = static_cast<std::uint8_t>(from + k);
    order[2 * k + 1] = static_cast<std::uint8_t>(64 + from + k);
  }
  return _mm512_load_si512(order);
}

// Keeps every lead and the trail of byte k of the 32 where bit k of `high` is set.
HALVIC_AVX512 inline void packHalf(std::uint8_t*& o, __m512i pairs, std::uint32_t high) {
  const __mmask64 keep = 0x5555555555555555ull | _pdep_u64(high, 0xAAAAAAAAAAAAAAAAull);
  _mm512_storeu_si512(o, _mm512_maskz_compress_epi8(keep, pairs));
  o += 32 + std::popcount(high);
}

}  // namespace

HALVIC_AVX512 std::size_t toUtf8Avx512(const ToUtf8Table& table, const std::uint8_t* in,
                                       std::size_t n, std::uint8_t* out) {
  // Each letter's two bytes by its byte less 0x80; a lead of 0 where the byte is no letter.
  alignas(64) std::uint8_t lead[128], trail[128];
  for (int b = 0; b < 128; ++b) {
    const bool direct = (table.direct[b >> 3] >> (b & 7)) & 1;
    lead[b] = direct ? static_cast<std::uint8_t>(0xC2 + (table.offsets[b] >> 6)) : 0;
    trail[b] = static_cast<std::uint8_t>(0x80 | (table.offsets[b] & 0x3F));
  }
  const __m512i lead0 = _mm512_load_si512(lead), lead1 = _mm512_load_si512(lead + 64);
  const __m512i trail0 = _mm512_load_si512(trail), trail1 = _mm512_load_si512(trail + 64);
  const __m512i lowOrder = interleave(0), highOrder = interleave(32);
  std::uint8_t* o = out;
  std::size_t i = 0;
  // Short of the last byte, as in the AVX2 loop; each half stores 64 bytes, which the room of
  // three bytes a byte holds while 64 bytes are left.
  while (i + 64 < n) {
    const __m512i x = _mm512_loadu_si512(in + i);
    const auto high = static_cast<std::uint64_t>(_mm512_movepi8_mask(x));
    if (high == 0) {
      _mm512_storeu_si512(o, x);
      o += 64, i += 64;
      continue;
    }
    // Bytes below 0x80 index the tables too, by their low seven bits; they keep themselves.
    const __m512i leads =
        _mm512_mask_mov_epi8(x, high, _mm512_permutex2var_epi8(lead0, x, lead1));
    const __m512i trails = _mm512_permutex2var_epi8(trail0, x, trail1);
    const std::uint64_t slow = high & _mm512_testn_epi8_mask(leads, leads);
    std::uint8_t* const start = o;
    packHalf(o, _mm512_permutex2var_epi8(leads, lowOrder, trails), static_cast<std::uint32_t>(high));
    packHalf(o, _mm512_permutex2var_epi8(leads, highOrder, trails),
             static_cast<std::uint32_t>(high >> 32));
    if (slow == 0) {
      i += 64;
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
