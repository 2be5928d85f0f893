// The AVX2 loop that adds the recent pair counts into the totals, compiled for that processor by
// the target attribute; addRecent (detect_counts.cpp) takes it only when the scan does.

#include "engine/detect_counts.h"

#include "engine/processor.h"

#if defined(HALVIC_WIDE_KERNELS)
#include <immintrin.h>

namespace halvic {

__attribute__((target("avx2"))) void addRecentAvx2(DetectCounts& counts) {
  addRecentRuns<32>(counts, [](std::uint16_t* recent, std::uint32_t* totals) __attribute__((target("avx2"))) {
    __m256i* cells = reinterpret_cast<__m256i*>(recent);
    const __m256i a = _mm256_loadu_si256(cells), b = _mm256_loadu_si256(cells + 1);
    const __m256i any = _mm256_or_si256(a, b);
    if (_mm256_testz_si256(any, any)) return;
    __m256i* wide = reinterpret_cast<__m256i*>(totals);
    const __m256i parts[4] = {_mm256_cvtepu16_epi32(_mm256_castsi256_si128(a)),
                              _mm256_cvtepu16_epi32(_mm256_extracti128_si256(a, 1)),
                              _mm256_cvtepu16_epi32(_mm256_castsi256_si128(b)),
                              _mm256_cvtepu16_epi32(_mm256_extracti128_si256(b, 1))};
    for (int k = 0; k < 4; ++k)
      _mm256_storeu_si256(wide + k, _mm256_add_epi32(_mm256_loadu_si256(wide + k), parts[k]));
    _mm256_storeu_si256(cells, _mm256_setzero_si256());
    _mm256_storeu_si256(cells + 1, _mm256_setzero_si256());
  });
}

}  // namespace halvic

#endif
