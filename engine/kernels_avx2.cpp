// The AVX2 loops of the translation, compiled for that processor by the target attribute; the
// caller (kernels.cpp) takes them only where wideKernelsAvailable() is true.

#include "engine/kernels.h"

#if defined(HALVIC_WIDE_KERNELS)
#include <immintrin.h>

namespace halvic {

// The high half alone, for tables that leave the bytes below 0x80 alone (every table built from
// a translation map). The input is flipped so that the high bytes count 0..127 and the others
// are negative; each row's shuffle is then taken at that count less 16 per row (saturating, so
// the low bytes stay negative and shuffle to zero). A byte of row k so meets rows 0..k at its
// own low nibble and the later rows at zero, and the rows hold the differences of the changes
// (byte XOR its entry) from one row to the next, so that their XOR is the byte's own change.
// Two vectors at a time: the rows are a chain, and two chains keep the shuffle units busy.
__attribute__((target("avx2"))) void translateHighHalfAvx2(std::uint8_t* data, std::size_t n,
                                                           const ByteTable& table) {
  __m256i rows[8];
  std::uint8_t above[16] = {};
  for (int r = 0; r < 8; ++r) {
    alignas(16) std::uint8_t row[16];
    for (int lo = 0; lo < 16; ++lo) {
      const int byte = 0x80 + 16 * r + lo;
      const auto change = static_cast<std::uint8_t>(table[byte] ^ byte);
      row[lo] = static_cast<std::uint8_t>(change ^ above[lo]);
      above[lo] = change;
    }
    rows[r] = _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(row)));
  }
  const __m256i flip = _mm256_set1_epi8(static_cast<char>(0x80));
  const __m256i step = _mm256_set1_epi8(16);
  std::size_t i = 0;
  for (; i + 64 <= n; i += 64) {
    auto* at = reinterpret_cast<__m256i*>(data + i);
    const __m256i x = _mm256_loadu_si256(at);
    const __m256i y = _mm256_loadu_si256(at + 1);
    __m256i xCount = _mm256_xor_si256(x, flip);
    __m256i yCount = _mm256_xor_si256(y, flip);
    __m256i xChange = _mm256_shuffle_epi8(rows[0], xCount);
    __m256i yChange = _mm256_shuffle_epi8(rows[0], yCount);
    for (int r = 1; r < 8; ++r) {
      xCount = _mm256_subs_epi8(xCount, step);
      yCount = _mm256_subs_epi8(yCount, step);
      xChange = _mm256_xor_si256(xChange, _mm256_shuffle_epi8(rows[r], xCount));
      yChange = _mm256_xor_si256(yChange, _mm256_shuffle_epi8(rows[r], yCount));
    }
    _mm256_storeu_si256(at, _mm256_xor_si256(x, xChange));
    _mm256_storeu_si256(at + 1, _mm256_xor_si256(y, yChange));
  }
  translatePlain(data + i, n - i, table);
}

}  // namespace halvic

#endif
