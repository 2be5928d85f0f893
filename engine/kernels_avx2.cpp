// The AVX2 loops of the translation, compiled for that processor by the target attribute; the
// caller (kernels.cpp) takes them only where wideKernelsAvailable() is true.

#include "engine/kernels.h"

#include "engine/processor.h"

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
// Scanning (the byte route's tables), it stops before the 64 bytes that hold a byte whose
// entry is the sentinel, leaving them as they were, and counts the newlines it passes.
template <bool kScan>
__attribute__((target("avx2,popcnt"))) std::size_t highHalf(std::uint8_t* data, std::size_t n,
                                                           const ByteTable& table,
                                                           std::uint8_t sentinel,
                                                           std::uint64_t& newlines) {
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
  const __m256i stop = _mm256_set1_epi8(static_cast<char>(sentinel));
  const __m256i newline = _mm256_set1_epi8('\n');
  std::uint64_t lines = 0;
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
    const __m256i xOut = _mm256_xor_si256(x, xChange);
    const __m256i yOut = _mm256_xor_si256(y, yChange);
    if constexpr (kScan) {
      const __m256i hit =
          _mm256_or_si256(_mm256_cmpeq_epi8(xOut, stop), _mm256_cmpeq_epi8(yOut, stop));
      if (!_mm256_testz_si256(hit, hit)) break;
      const auto xLines = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(x, newline)));
      const auto yLines = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(y, newline)));
      lines += static_cast<std::uint64_t>(__builtin_popcount(xLines) + __builtin_popcount(yLines));
    }
    _mm256_storeu_si256(at, xOut);
    _mm256_storeu_si256(at + 1, yOut);
  }
  newlines += lines;
  if constexpr (kScan) {
    if (i + 64 <= n) return i;
    return i + translateUntilPlain(data + i, n - i, table, sentinel, newlines);
  }
  translatePlain(data + i, n - i, table);
  return n;
}

void translateHighHalfAvx2(std::uint8_t* data, std::size_t n, const ByteTable& table) {
  std::uint64_t unused = 0;
  highHalf<false>(data, n, table, 0, unused);
}

std::size_t translateUntilAvx2(std::uint8_t* data, std::size_t n, const ByteTable& table,
                               std::uint8_t sentinel, std::uint64_t& newlines) {
  return highHalf<true>(data, n, table, sentinel, newlines);
}

}  // namespace halvic

#endif
