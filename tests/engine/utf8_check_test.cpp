// The UTF-8 check's AVX2 form (text/utf8_check_avx2.h) against its plain form, which the text
// tests hold to the definition: here, because the choice of the vector loops is the engine's.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string>

#include "engine/processor.h"
#include "text/utf8_check.h"

#if defined(HALVIC_WIDE_KERNELS)
#include "text/utf8_check_avx2.h"
#endif

namespace halvic {
namespace {

#if defined(HALVIC_WIDE_KERNELS)
__attribute__((target("avx2"))) std::uint32_t breaksOf32(const std::uint8_t* p) {
  std::uint32_t own;
  return utf8::breaksAvx2(p, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)), own);
}
#endif

// Every sequence of one to three bytes, and of four where the first three start a sequence
// (the fourth then matters), at places that move over the vector and across its halves, among
// spaces: the 32 bits of the vector are the plain check's, byte for byte (spaces more than
// three bytes after the sequence break nowhere).
TEST(Utf8Check, TheVectorFormBreaksWhereThePlainOneDoesForEverySequence) {
#if defined(HALVIC_WIDE_KERNELS)
  if (!wideKernelsAvailable()) GTEST_SKIP() << "no AVX2 here: only the plain check runs";
  std::uint8_t text[3 + 32 + 3];
  const auto check = [&](const std::uint8_t* bytes, int n, int at) {
    std::fill(std::begin(text), std::end(text), ' ');
    std::copy(bytes, bytes + n, text + 3 + at);
    const std::uint8_t* p = text + 3;
    std::uint32_t plain = 0;
    for (int i = at; i < 32 && i <= at + n + 3; ++i)
      if (utf8::breaksAt(p[i - 3], p[i - 2], p[i - 1], p[i])) plain |= std::uint32_t{1} << i;
    const std::uint32_t vector = breaksOf32(p);
    if (vector == plain) return true;
    std::string hex;
    for (int k = 0; k < n; ++k) hex += " " + std::to_string(bytes[k]);
    ADD_FAILURE() << "bytes" << hex << " at " << at << ": " << std::hex << vector << " against "
                  << plain;
    return false;
  };
  std::uint8_t b[4];
  int at = 0;
  for (int b0 = 0; b0 < 256; ++b0) {
    b[0] = static_cast<std::uint8_t>(b0);
    for (int b1 = 0; b1 < 256; ++b1) {
      b[1] = static_cast<std::uint8_t>(b1);
      if (b1 == 0 && !check(b, 1, b0 % 32)) return;
      if (!check(b, 2, (b0 + b1) % 31)) return;
      for (int b2 = 0; b2 < 256; ++b2, at = (at + 1) % 30) {
        b[2] = static_cast<std::uint8_t>(b2);
        if (!check(b, 3, at)) return;
        // A start of a four-byte sequence: F0..F4, then continuation bytes.
        if (b0 < 0xF0 || b0 > 0xF4 || (b1 & 0xC0) != 0x80 || (b2 & 0xC0) != 0x80) continue;
        for (int b3 = 0; b3 < 256; ++b3) {
          b[3] = static_cast<std::uint8_t>(b3);
          if (!check(b, 4, (at + b3) % 29)) return;
        }
      }
    }
  }
#else
  GTEST_SKIP() << "no vector form in this build";
#endif
}

}  // namespace
}  // namespace halvic
