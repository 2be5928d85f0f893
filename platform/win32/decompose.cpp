// Unicode's character data from the system's own tables: NormalizeString for the
// decomposition, GetStringTypeW for the marks.

#include "platform/decompose.h"

#include "platform/win32/wide.h"
// After the program's headers, whose constants bear the names windows.h makes macros of.
#include <windows.h>

namespace halvic::decompose {

std::size_t compatibility(char32_t code, char32_t* parts, std::size_t room) {
  wchar_t in[2];
  const std::size_t length = win32::toUnits(code, in);
  wchar_t out[64];
  const int n = NormalizeString(NormalizationKD, in, static_cast<int>(length), out, 64);
  if (n <= 0) return 0;
  const std::wstring_view units(out, static_cast<std::size_t>(n));
  std::size_t count = 0;
  for (std::size_t i = 0; i < units.size(); ++i) {
    if (count == room) return 0;
    parts[count++] = win32::codeAt(units, i);
  }
  return count;
}

bool isMark(char32_t code) {
  wchar_t in[2];
  const std::size_t length = win32::toUnits(code, in);
  WORD types[2] = {0, 0};
  if (!GetStringTypeW(CT_CTYPE3, in, static_cast<int>(length), types)) return false;
  return (types[0] & C3_NONSPACING) != 0;
}

}  // namespace halvic::decompose
