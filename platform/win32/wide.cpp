#include "platform/win32/wide.h"

#include <cstdint>

#include "text/utf8.h"

namespace halvic::win32 {

namespace {

// Length of the sequence at the start of `s` and its code point, a surrogate's three-byte form
// included; 0 when none begins there.
std::size_t decodeName(std::string_view s, char32_t& code) {
  const std::size_t length = utf8::decode(s, code);
  if (length != 0) return length;
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(s[i]); };
  if (s.size() >= 3 && byte(0) == 0xED && byte(1) >= 0xA0 && byte(1) <= 0xBF &&
      utf8::isContinuation(s[2])) {
    // The lead byte stands for 0xD000 and the other two add six bits each: ED A0 80 gives 0xD000 |
    // 0x800 | 0 = 0xD800.
    code = 0xD000 | ((byte(1) & 0x3F) << 6) | (byte(2) & 0x3F);
    return 3;
  }
  return 0;
}

void appendUnit(std::wstring& out, char32_t code) {
  wchar_t units[2];
  out.append(units, toUnits(code, units));
}

}  // namespace

std::size_t toUnits(char32_t code, wchar_t (&units)[2]) {
  if (code < 0x10000) {
    units[0] = static_cast<wchar_t>(code);
    return 1;
  }
  // For code points up to 0x10FFFF twenty bits remain, ten per unit: U+1F600 leaves 0xF600, hence
  // 0xD83D and 0xDE00.
  code -= 0x10000;
  units[0] = static_cast<wchar_t>(0xD800 + (code >> 10));
  units[1] = static_cast<wchar_t>(0xDC00 + (code & 0x3FF));
  return 2;
}

char32_t codeAt(std::wstring_view text, std::size_t& i) {
  const char32_t code = static_cast<char16_t>(text[i]);
  if (code >= 0xD800 && code <= 0xDBFF && i + 1 < text.size()) {
    const char32_t low = static_cast<char16_t>(text[i + 1]);
    if (low >= 0xDC00 && low <= 0xDFFF) {
      ++i;
      return 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
    }
  }
  return code;
}

bool widen(std::string_view text, std::wstring& out) {
  out.clear();
  // Enough for the whole result, as no sequence yields more units than it has bytes.
  out.reserve(text.size());
  while (!text.empty()) {
    char32_t code = 0;
    const std::size_t length = decodeName(text, code);
    if (length == 0) {
      out.clear();
      return false;
    }
    appendUnit(out, code);
    text.remove_prefix(length);
  }
  return true;
}

std::wstring widenShown(std::string_view text) {
  std::wstring out;
  while (!text.empty()) {
    char32_t code = 0;
    std::size_t length = decodeName(text, code);
    // Skipping just one byte lets decoding resume at the next valid sequence.
    if (length == 0) code = 0xFFFD, length = 1;
    appendUnit(out, code);
    text.remove_prefix(length);
  }
  return out;
}

std::string narrow(std::wstring_view text) {
  std::string out;
  out.reserve(text.size());
  // After a pair, codeAt has already moved i once, so the loop's increment passes its second unit.
  for (std::size_t i = 0; i < text.size(); ++i) utf8::append(out, codeAt(text, i));
  return out;
}

}  // namespace halvic::win32
