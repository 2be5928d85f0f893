#pragma once
// Unicode's character data, as far as the conversions to ASCII need it: a character's
// compatibility decomposition and whether a character is a combining mark. From utf8proc here,
// from the system's own tables on Windows (win32/decompose.cpp).

#include <cstddef>

namespace halvic::decompose {

// The compatibility decomposition (NFKD) of one code point into `parts`: the count of parts,
// the character itself when it has none; 0 when it needs more than `room`, or on failure.
std::size_t compatibility(char32_t code, char32_t* parts, std::size_t room);

// True for a combining mark (the categories Mn, Mc and Me).
bool isMark(char32_t code);

}  // namespace halvic::decompose
