#pragma once
// UTF-8 texts held as byte strings: their characters read and told apart. Bytes that are not
// UTF-8 are kept as they are, never refused.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace halvic {

// What went wrong at one place of the input. The invalid kinds follow the rule of the maximal
// subpart: one problem consumes the longest start of a well-formed sequence that is there (at
// least one byte), so E1 80 41 is one problem and then "A", while ED A0 80 (a surrogate) is
// three: ED, then A0 and 80 as stray continuations.
enum class Utf8Fault : std::int32_t {
  NoFault = 0,
  Unmappable = 1,         // a valid character that the target has no byte (or ASCII form) for
  TruncatedAtEnd = 2,     // the input ends inside a sequence
  Truncated = 3,          // a sequence cut short by a byte that cannot continue it
  Overlong = 4,           // C0, C1, or E0 / F0 before a byte that makes the form overlong
  Surrogate = 5,          // ED before A0..BF: U+D800..U+DFFF
  OutOfRange = 6,         // F5..F7, or F4 before 90..BF: past U+10FFFF
  StrayContinuation = 7,  // 80..BF where a character should begin
  InvalidLead = 8,        // F8..FF, which no UTF-8 sequence has
};

namespace utf8 {

// A byte that continues a UTF-8 sequence rather than beginning one (10xxxxxx).
constexpr bool isContinuation(char byte) {
  return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

// The one reader of UTF-8 sequences, which every other reading below is built on: the sequence
// at p, of which `available` (at least 1) bytes are there. Returns the bytes consumed: a whole
// character (fault NoFault, `code` its code point) or the maximal subpart of an ill-formed
// sequence (fault set; `shown` the bytes that tell it, which may be one more). Returns 0 when
// the bytes there are a valid start cut by the end of what is available.
std::size_t readSequence(const std::uint8_t* p, std::size_t available, char32_t& code,
                         Utf8Fault& fault, int& shown);

// Length of the valid UTF-8 sequence at the start of `s` and its code point; 0 when none begins
// there (a stray continuation, an overlong form, a surrogate, a value past U+10FFFF, a cut end).
std::size_t decode(std::string_view s, char32_t& code);

// For converting a mixed text stretch by stretch: the length of the run at the start of `data`
// that is all valid UTF-8 (ASCII included; `*utf8` true) or has no valid multibyte sequence in
// it (`*utf8` false). 0 when `data` ends inside a sequence that the next bytes may complete and
// `atEnd` is false: the caller keeps those bytes (at most 3) and offers them again in front of
// the next block.
std::size_t runLength(const std::uint8_t* data, std::size_t n, bool atEnd, bool* utf8);

// Appends the code point in the shortest form (a surrogate value as its three bytes).
void append(std::string& out, char32_t code);

// Characters as the terminal and the title bar take them, one place each: every byte that is
// not a continuation begins one, and the continuation bytes after it belong to it.
std::size_t characterCount(std::string_view s);

// Byte length of the first `chars` characters, their continuation bytes included (and any
// continuation bytes before the first); the whole length when the text has fewer.
std::size_t leadingBytes(std::string_view s, std::size_t chars);

// A name as a message shows it: each control character (C0, DEL, C1) and each byte that
// begins no character written as "\xNN", so that no name can move a terminal's cursor or break
// a box's lines; everything else as it is.
std::string shownName(std::string_view name);

}  // namespace utf8
}  // namespace halvic
