// The AVX-512 loop of the conversion from UTF-8, compiled for that processor by the target
// attribute; FromUtf8 (from_utf8.cpp) takes it only where widestKernelsAvailable() is true.
// It is the AVX2 loop (from_utf8_avx2.cpp) over 64 bytes, where a byte shuffle across the
// whole register looks the letters up at once and a compression packs what is kept.

#include "engine/from_utf8.h"

#include "engine/processor.h"

#if defined(HALVIC_WIDE_KERNELS)
#include <immintrin.h>

#include <bit>

namespace halvic {

#define HALVIC_AVX512 __attribute__((target("avx512f,avx512bw,avx512vbmi,avx512vbmi2,popcnt,bmi,bmi2")))

// As fromUtf8StretchesAvx2, with bit k of each mask for byte k of the 64.
HALVIC_AVX512 std::size_t fromUtf8StretchesAvx512(const TargetForms& table, const std::uint8_t* in,
                                                  std::size_t i, std::size_t n,
                                                  std::uint8_t*& out, std::uint32_t& carried) {
  const std::uint8_t* const pairs = table.pairs.data();
  const __m512i pairs0 = _mm512_loadu_si512(pairs), pairs1 = _mm512_loadu_si512(pairs + 64);
  const __m512i pairs2 = _mm512_loadu_si512(pairs + 128), pairs3 = _mm512_loadu_si512(pairs + 192);
  const __m512i belowLead = _mm512_set1_epi8(-64);
  const __m512i leadC2 = _mm512_set1_epi8(static_cast<char>(0xC2));
  const __m512i three = _mm512_set1_epi8(3);
  const __m512i trailBits = _mm512_set1_epi8(0x3F);
  std::uint8_t* o = out;
  std::uint64_t lead63 = 0;  // 1 when the last stretch ended in a lead it did not write
  while (i + 64 <= n) {
    const __m512i x = _mm512_loadu_si512(in + i);
    const std::uint64_t high = _mm512_movepi8_mask(x);
    if ((high | lead63) == 0) {
      _mm512_storeu_si512(o, x);
      o += 64, i += 64;
      continue;
    }
    const std::uint64_t trails = _mm512_cmplt_epi8_mask(x, belowLead);  // 80..BF
    const std::uint64_t leads = _mm512_cmple_epu8_mask(_mm512_sub_epi8(x, leadC2), three);  // C2..C5
    // Each byte's predecessor; the first has one only inside the block, and matters only after
    // a lead the stretch before ended in.
    const __m512i before = _mm512_maskz_loadu_epi8(i > 0 ? ~0ull : ~1ull, in + i - 1);
    const __m512i index = _mm512_ternarylogic_epi32(_mm512_slli_epi16(before, 6), x, trailBits, 0xD8);
    const __m512i below128 = _mm512_permutex2var_epi8(pairs0, index, pairs1);
    const __m512i above128 = _mm512_permutex2var_epi8(pairs2, index, pairs3);
    const __m512i bytes = _mm512_mask_blend_epi8(_mm512_movepi8_mask(index), below128, above128);
    const std::uint64_t paired = (leads << 1) | lead63;
    const std::uint64_t missing = paired & _mm512_mask_cmpeq_epi8_mask(trails, bytes, _mm512_setzero_si512());
    const std::uint64_t other = (high & ~(leads | trails)) | (trails & ~paired) |
                                (leads & ~(trails >> 1) & 0x7FFFFFFFFFFFFFFFull) | (missing >> 1);
    if (lead63 != 0 && ((trails & 1) == 0 || (missing & 1) != 0)) break;
    const unsigned stop = other == 0 ? 64 : static_cast<unsigned>(std::countr_zero(other));
    const std::uint64_t keep = ~leads & (stop == 64 ? ~0ull : (1ull << stop) - 1);
    const __m512i v = _mm512_mask_blend_epi8(trails, x, bytes);
    _mm512_storeu_si512(o, _mm512_maskz_compress_epi8(keep, v));
    o += std::popcount(keep);
    if (stop == 64) {
      lead63 = leads >> 63;
      i += 64;
      continue;
    }
    lead63 = 0;
    i += stop;
    Form form;
    const std::size_t length = convertibleCharacter(table, in + i, n - i, form);
    if (length == 0) break;
    storeWord(o, form);
    o += formLength(form), i += length;
  }
  out = o;
  carried = static_cast<std::uint32_t>(lead63);
  return i;
}

}  // namespace halvic

#endif
