#pragma once
// UTF-8 texts held as byte strings: their characters read and told apart. Bytes that are not
// UTF-8 are kept as they are, never refused.

#include <cstddef>
#include <string>
#include <string_view>

namespace halvic::utf8 {

// A byte that continues a UTF-8 sequence rather than beginning one (10xxxxxx).
constexpr bool isContinuation(char byte) {
  return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

// Length of the valid UTF-8 sequence at the start of `s` and its code point; 0 when none begins
// there (a stray continuation, an overlong form, a surrogate, a value past U+10FFFF, a cut end).
std::size_t decode(std::string_view s, char32_t& code);

// Appends the code point in the shortest form (a surrogate value as its three bytes).
void append(std::string& out, char32_t code);

// Characters as the terminal and the title bar take them, one place each: every byte that is
// not a continuation begins one, and the continuation bytes after it belong to it.
std::size_t characterCount(std::string_view s);

// Byte length of the first `chars` characters, their continuation bytes included (and any
// continuation bytes before the first); the whole length when the text has fewer.
std::size_t leadingBytes(std::string_view s, std::size_t chars);

}  // namespace halvic::utf8
