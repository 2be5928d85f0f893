#include "engine/kernels.h"

#if defined(HALVIC_WIDE_KERNELS)
#include <immintrin.h>
#endif

namespace halvic {

namespace {

void translateBytes(std::uint8_t* data, std::size_t n, const ByteTable& table) {
  for (std::size_t i = 0; i < n; ++i) data[i] = table[data[i]];
}

#if defined(HALVIC_WIDE_KERNELS)
// The same lookup 32 bytes at a time: the table is sixteen rows of sixteen entries, one row a
// high nibble; each row is one shuffle by the low nibble, kept where the high nibble matches.
// Rows from `First` on are looked up; the rows below it must be the identity.
template <int First>
__attribute__((target("avx2"))) void translateWide(std::uint8_t* data, std::size_t n,
                                                   const ByteTable& table) {
  constexpr int kRows = 16 - First;
  __m256i rows[kRows];
  __m256i nibbles[kRows];
  for (int r = 0; r < kRows; ++r) {
    const auto* row = reinterpret_cast<const __m128i*>(table.data() + 16 * (First + r));
    rows[r] = _mm256_broadcastsi128_si256(_mm_loadu_si128(row));
    nibbles[r] = _mm256_set1_epi8(static_cast<char>(First + r));
  }
  const __m256i low = _mm256_set1_epi8(0x0F);
  std::size_t i = 0;
  for (; i + 32 <= n; i += 32) {
    auto* at = reinterpret_cast<__m256i*>(data + i);
    const __m256i x = _mm256_loadu_si256(at);
    const __m256i lo = _mm256_and_si256(x, low);
    const __m256i hi = _mm256_and_si256(_mm256_srli_epi16(x, 4), low);
    __m256i result = x;
    for (int r = 0; r < kRows; ++r) {
      result = _mm256_blendv_epi8(result, _mm256_shuffle_epi8(rows[r], lo),
                                  _mm256_cmpeq_epi8(hi, nibbles[r]));
    }
    _mm256_storeu_si256(at, result);
  }
  translateBytes(data + i, n - i, table);
}

bool lowHalfIsIdentity(const ByteTable& table) {
  bool identity = true;
  for (int b = 0; b < 0x80; ++b) identity &= table[b] == b;
  return identity;
}
#endif

bool processorHasAvx2() {
#if defined(HALVIC_WIDE_KERNELS)
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
#else
  return false;
#endif
}

const bool hasAvx2 = processorHasAvx2();
bool useWide = hasAvx2;

}  // namespace

void forceKernel(Kernel kernel) { useWide = kernel == Kernel::Best && hasAvx2; }

void translateBlock(std::uint8_t* data, std::size_t n, const ByteTable& table) {
#if defined(HALVIC_WIDE_KERNELS)
  if (useWide) {
    // Every table built from a translation map leaves the bytes below 0x80 alone, which
    // halves the work; any other table still gets all sixteen rows.
    if (lowHalfIsIdentity(table))
      translateWide<8>(data, n, table);
    else
      translateWide<0>(data, n, table);
    return;
  }
#endif
  translateBytes(data, n, table);
}

}  // namespace halvic
