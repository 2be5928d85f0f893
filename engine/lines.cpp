#include "engine/lines.h"

#include <algorithm>
#include <cstring>

#include "engine/kernels.h"

namespace halvic {

// Newlines, eight bytes a word: each newline byte becomes a zero byte, whose high bit is then
// set, and the bits are summed in byte lanes, 255 words at a time.
std::size_t countNewlinesPlain(const std::uint8_t* p, std::size_t n) {
  constexpr std::uint64_t kHighBits = 0x8080808080808080ull;
  std::size_t total = 0, k = 0;
  while (n - k >= 8) {
    std::uint64_t lanes = 0;
    const std::size_t words = std::min<std::size_t>((n - k) / 8, 255);
    for (std::size_t w = 0; w < words; ++w, k += 8) {
      std::uint64_t word;
      std::memcpy(&word, p + k, 8);
      word ^= 0x0A0A0A0A0A0A0A0Aull;
      lanes += (~(((word & ~kHighBits) + ~kHighBits) | word) & kHighBits) >> 7;
    }
    const std::uint64_t pairs = (lanes & 0x00FF00FF00FF00FFull) + ((lanes >> 8) & 0x00FF00FF00FF00FFull);
    total += static_cast<std::size_t>((pairs * 0x0001000100010001ull) >> 48);
  }
  for (; k < n; ++k) total += p[k] == '\n';
  return total;
}

std::size_t countNewlines(const std::uint8_t* p, std::size_t n, bool wide) {
#if defined(HALVIC_WIDE_KERNELS)
  if (wide) return countNewlinesAvx2(p, n);
#endif
  (void)wide;
  return countNewlinesPlain(p, n);
}

// Adds the newlines of the n bytes at p to `lines`; returns where the last line of them starts,
// 0 when they hold no newline.
std::size_t lastLineStart(const std::uint8_t* p, std::size_t n, bool wide, std::uint64_t& lines) {
  const std::size_t newlines = countNewlines(p, n, wide);
  if (newlines == 0) return 0;
  lines += newlines;
  std::size_t last = n;
  while (p[last - 1] != '\n') --last;
  return last;
}

}  // namespace halvic
