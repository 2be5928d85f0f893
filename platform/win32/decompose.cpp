// Unicode's character data from the system's own tables: NormalizeString for the
// decomposition, GetStringTypeW for the marks.

#include "platform/decompose.h"

#include <windows.h>

namespace halvic::decompose {

namespace {

std::size_t utf16(char32_t code, wchar_t (&out)[2]) {
  if (code < 0x10000) {
    out[0] = static_cast<wchar_t>(code);
    return 1;
  }
  code -= 0x10000;
  out[0] = static_cast<wchar_t>(0xD800 + (code >> 10));
  out[1] = static_cast<wchar_t>(0xDC00 + (code & 0x3FF));
  return 2;
}

}  // namespace

std::size_t compatibility(char32_t code, char32_t* parts, std::size_t room) {
  wchar_t in[2];
  const std::size_t length = utf16(code, in);
  wchar_t out[64];
  const int n = NormalizeString(NormalizationKD, in, static_cast<int>(length), out, 64);
  if (n <= 0) return 0;
  std::size_t count = 0;
  for (int i = 0; i < n; ++i) {
    char32_t c = static_cast<char16_t>(out[i]);
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n) {
      c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<char16_t>(out[++i]) - 0xDC00);
    }
    if (count == room) return 0;
    parts[count++] = c;
  }
  return count;
}

bool isMark(char32_t code) {
  wchar_t in[2];
  const std::size_t length = utf16(code, in);
  WORD types[2] = {0, 0};
  if (!GetStringTypeW(CT_CTYPE3, in, static_cast<int>(length), types)) return false;
  return (types[0] & C3_NONSPACING) != 0;
}

}  // namespace halvic::decompose
