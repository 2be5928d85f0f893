#include "engine/lines.h"

#include <algorithm>
#include <bit>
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

// CRs that no LF follows, eight bytes a word: a byte that is CR, where the byte after it is not
// LF, found with the exact zero-byte test on both words.
std::size_t countLoneCarriageReturns(const std::uint8_t* p, std::size_t n) {
  constexpr std::uint64_t kHighBits = 0x8080808080808080ull;
  const auto zeroBytes = [](std::uint64_t word) {
    return ~(((word & ~kHighBits) + ~kHighBits) | word) & kHighBits;
  };
  std::size_t total = 0, k = 0;
  for (; n - k >= 9; k += 8) {
    std::uint64_t here, next;
    std::memcpy(&here, p + k, 8);
    std::memcpy(&next, p + k + 1, 8);
    const std::uint64_t lone =
        zeroBytes(here ^ 0x0D0D0D0D0D0D0D0Dull) & ~zeroBytes(next ^ 0x0A0A0A0A0A0A0A0Aull);
    total += static_cast<std::size_t>(std::popcount(lone));
  }
  for (; k < n; ++k) total += p[k] == '\r' && (k + 1 == n || p[k + 1] != '\n');
  return total;
}

std::size_t lastLineStart(const std::uint8_t* p, std::size_t n, std::uint64_t newlines,
                          std::uint64_t& lines, bool& afterCr) {
  if (n == 0) return 0;
  // An LF that opens the piece after a CR ends no line of its own.
  const bool joined = afterCr && p[0] == '\n';
  afterCr = p[n - 1] == '\r';
  const void* cr = std::memchr(p, '\r', n);
  if (newlines == 0 && !cr) return 0;
  std::uint64_t ends = newlines - (joined ? 1 : 0);
  if (cr) {
    const std::size_t from = static_cast<std::size_t>(static_cast<const std::uint8_t*>(cr) - p);
    ends += countLoneCarriageReturns(p + from, n - from);
  }
  lines += ends;
  std::size_t last = n;
  while (p[last - 1] != '\n' && p[last - 1] != '\r') --last;
  return last;
}

std::size_t lastLineStart(const std::uint8_t* p, std::size_t n, bool wide, std::uint64_t& lines,
                          bool& afterCr) {
  return lastLineStart(p, n, static_cast<std::uint64_t>(countNewlines(p, n, wide)), lines, afterCr);
}

}  // namespace halvic
