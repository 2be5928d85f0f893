#pragma once
// Texts are UTF-8 inside the program and UTF-16 at the Win32 calls. A name Windows allows need
// not be valid UTF-16 (a lone surrogate is a legal file name character), so both directions
// carry a lone surrogate as its three-byte form, and every name round-trips.

#include <cstddef>
#include <string>
#include <string_view>

namespace halvic::win32 {

// False for bytes that are no UTF-8 (nor a surrogate's three-byte form); `out` is then empty.
bool widen(std::string_view text, std::wstring& out);
// Widens what it can; a byte that is no UTF-8 becomes U+FFFD. For texts shown, not for names.
std::wstring widenShown(std::string_view text);
std::string narrow(std::wstring_view text);

// One code point as UTF-16: its units in `units`, and their count (1 or 2).
std::size_t toUnits(char32_t code, wchar_t (&units)[2]);
// The code point at text[i], a surrogate pair joined (`i` then left on its second unit); a
// lone surrogate stands for itself.
char32_t codeAt(std::wstring_view text, std::size_t& i);

}  // namespace halvic::win32
