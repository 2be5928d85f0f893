#pragma once
// Letters folded for matching UTF-8 texts without regard to case. Bytes that are not UTF-8 are
// kept as they are, never refused.

#include <string>
#include <string_view>

namespace halvic::utf8 {

// The small letter of a capital in ASCII, Latin-1, Latin Extended-A, Greek and Cyrillic ("Ÿ"
// and the long s fold too); every other code point is its own fold.
char32_t foldCase(char32_t code);

// The text with every character folded; bytes that begin no valid sequence are copied.
std::string folded(std::string_view s);

}  // namespace halvic::utf8
