#include "text/fold.h"

#include "text/utf8.h"

namespace halvic::utf8 {

char32_t foldCase(char32_t c) {
  if (c >= 'A' && c <= 'Z') return c + 0x20;
  if (c < 0xC0) return c;
  // Latin-1: À..Þ, except ×.
  if (c <= 0xDE) return c == 0xD7 ? c : c + 0x20;
  if (c < 0x100) return c;
  // Latin Extended-A: mostly upper at even, lower at odd; three runs the other way round.
  if (c <= 0x17F) {
    if (c == 0x130 || c == 0x131 || c == 0x138 || c == 0x149) return c;  // İ ı ĸ ŉ
    if (c == 0x178) return 0xFF;                                         // Ÿ
    if (c == 0x17F) return 's';                                          // long s
    const bool oddUpper = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
    if (oddUpper) return (c & 1) ? c + 1 : c;
    return (c & 1) ? c : c + 1;
  }
  // Greek and Cyrillic capitals.
  if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return c + 0x20;
  if (c >= 0x400 && c <= 0x40F) return c + 0x50;
  if (c >= 0x410 && c <= 0x42F) return c + 0x20;
  return c;
}

std::string folded(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  while (!s.empty()) {
    char32_t code = 0;
    const std::size_t length = decode(s, code);
    if (length == 0) {
      out += s.front();
      s.remove_prefix(1);
    } else {
      append(out, foldCase(code));
      s.remove_prefix(length);
    }
  }
  return out;
}

}  // namespace halvic::utf8
