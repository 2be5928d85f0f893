#pragma once
// Texts are UTF-8 inside the program and UTF-16 at the Win32 calls. A name Windows allows need
// not be valid UTF-16 (a lone surrogate is a legal file name character), so both directions
// carry a lone surrogate as its three-byte form, and every name round-trips.

#include <string>
#include <string_view>

namespace halvic::win32 {

// False for bytes that are no UTF-8 (nor a surrogate's three-byte form); `out` is then empty.
bool widen(std::string_view text, std::wstring& out);
// Widens what it can; a byte that is no UTF-8 becomes U+FFFD. For texts shown, not for names.
std::wstring widenShown(std::string_view text);
std::string narrow(std::wstring_view text);

}  // namespace halvic::win32
