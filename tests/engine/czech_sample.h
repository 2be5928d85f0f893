#pragma once
// A Czech and Slovak text that holds every one of the 45 letters, and its bytes in any of the
// six encodings, for the engine's tests and benchmark.

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/encodings.h"

namespace halvic::sample {

inline constexpr std::string_view kCzechText =
    "Příliš žluťoučký kůň úpěl ďábelské ódy.\r\n"
    "PŘÍLIŠ ŽLUŤOUČKÝ KŮŇ ÚPĚL ĎÁBELSKÉ ÓDY.\r\n"
    "Ľudovít Štúr v Ťahanovciach: Ĺ ĺ Ŕ ŕ Ä ä Ô ô Ň ň Ď ď Ť ť ľ.\r\n"
    "Grüße aus Österreich: Ö ö Ü ü ß, É é Í í Ý ý Ó ó Á á.\r\n"
    "Tab\tand 7-bit: 0123456789 !\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~\n";

// The text in `encoding`: each of the 45 letters as that encoding's byte, everything else as
// it is (the text's other characters are all 7-bit).
inline std::string encoded(std::string_view utf8, Encoding encoding) {
  std::string result;
  while (!utf8.empty()) {
    bool letter = false;
    // Every letter is beyond 7 bits: a 7-bit byte is itself, without a look at them.
    const bool sevenBit = static_cast<unsigned char>(utf8.front()) < 0x80;
    for (const Letter& l : kLetters) {
      if (sevenBit) break;
      const std::string_view bytes(l.utf8);
      if (utf8.starts_with(bytes)) {
        result.push_back(static_cast<char>(l.bytes[encoding]));
        utf8.remove_prefix(bytes.size());
        letter = true;
        break;
      }
    }
    if (!letter) {
      result.push_back(utf8.front());
      utf8.remove_prefix(1);
    }
  }
  return result;
}

// Every pair of single-byte encodings the window offers: five inputs, six outputs, never the
// same.
inline std::vector<std::pair<Encoding, Encoding>> offeredPairs() {
  std::vector<std::pair<Encoding, Encoding>> pairs;
  for (Encoding in = 0; in < kSingleByteInputCount; ++in)
    for (Encoding out = 0; out < kSingleByteCount; ++out)
      if (in != out) pairs.emplace_back(in, out);
  return pairs;
}

// `size` bytes of the text in `encoding`, repeated.
inline std::string repeated(Encoding encoding, std::size_t size) {
  const std::string unit = encoded(kCzechText, encoding);
  std::string result;
  result.reserve(size + unit.size());
  while (result.size() < size) result += unit;
  result.resize(size);
  return result;
}

}  // namespace halvic::sample
