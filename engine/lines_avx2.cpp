// The AVX2 loop that counts newlines, compiled for that processor by the target attribute;
// countNewlines (lines.cpp) takes it only when asked for the wide loop.

#include "engine/lines.h"

#include "engine/processor.h"

#if defined(HALVIC_WIDE_KERNELS)
#include <immintrin.h>

#include <bit>

namespace halvic {

__attribute__((target("avx2,popcnt"))) std::size_t countNewlinesAvx2(const std::uint8_t* p,
                                                                     std::size_t n) {
  const __m256i newline = _mm256_set1_epi8('\n');
  std::size_t total = 0, k = 0;
  for (; k + 32 <= n; k += 32) {
    const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + k));
    total += std::popcount(
        static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(x, newline))));
  }
  return total + countNewlinesPlain(p + k, n - k);
}

}  // namespace halvic

#endif
