#include "engine/line_ends.h"

#include <algorithm>
#include <cstring>

namespace halvic {

namespace {

// CR, LF and CR LF in data[0, n), a pair being a CR whose next byte, data[i + 1], is LF: byte
// sums of at most 255 comparisons each, which the compiler makes wide without widening.
void countAll(const std::uint8_t* data, std::size_t n, std::uint64_t& crs, std::uint64_t& lfs,
              std::uint64_t& pairs) {
  for (std::size_t i = 0; i < n;) {
    const std::size_t m = std::min<std::size_t>(n - i, 255);
    std::uint8_t c = 0, l = 0, p = 0;
    for (std::size_t k = i; k < i + m; ++k) {
      const std::uint8_t a = data[k], b = data[k + 1];
      c = static_cast<std::uint8_t>(c + (a == '\r'));
      l = static_cast<std::uint8_t>(l + (a == '\n'));
      p = static_cast<std::uint8_t>(p + ((a == '\r') & (b == '\n')));
    }
    crs += c;
    lfs += l;
    pairs += p;
    i += m;
  }
}

}  // namespace

void LineEndCount::add(const std::uint8_t* data, std::size_t n) {
  if (n == 0 || mixed()) return;
  const bool joined = afterCr && data[0] == '\n';
  afterCr = data[n - 1] == '\r';
  crlf += joined;
  lf += joined;
  const std::uint8_t* from = data + joined;
  const std::size_t left = n - joined;
  // Most texts have no CR at all: a lone LF is then all there is to look for.
  if (!std::memchr(from, '\r', left)) {
    lf += std::memchr(from, '\n', left) != nullptr;
    return;
  }
  std::uint64_t crs = 0, lfs = 0, pairs = 0;
  countAll(from, left - 1, crs, lfs, pairs);
  crs += from[left - 1] == '\r';
  lfs += from[left - 1] == '\n';
  cr += crs;
  lf += lfs;
  crlf += pairs;
}

}  // namespace halvic
