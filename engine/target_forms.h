#pragma once
// How each single-byte output encoding writes each character: as its byte in the output's code
// page, or where it has none as the character's plain form (engine/plain_forms.h), or not at all,
// which makes the character a problem. One table for each output, built once for the program and
// shared by every conversion into it, from UTF-8 and from the other single-byte encodings alike.

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/encodings.h"

namespace halvic {

// Forms are packed first byte lowest and stored a whole word at a time.
static_assert(std::endian::native == std::endian::little);

// A character's bytes in a target, first byte lowest, with their count in the top byte; 0 when
// the target has none. Written eight bytes at a time, then the output moves on by the count.
using Form = std::uint64_t;
inline constexpr int kFormCountShift = 56;
inline constexpr std::size_t kMaxFormLength = 7;

constexpr std::size_t formLength(Form form) { return static_cast<std::size_t>(form >> kFormCountShift); }
constexpr Form singleByte(std::uint8_t byte) { return Form{byte} | (Form{1} << kFormCountShift); }
// The form of a character that is dropped: no bytes, but not 0, which means it has none. The
// bit stands where a stored word's bytes past the form are overwritten by the next one.
inline constexpr Form kDropped = Form{1} << 48;

inline void storeWord(std::uint8_t* out, std::uint64_t word) { std::memcpy(out, &word, 8); }

struct TargetForms {
  std::array<Form, 0x800> low{};            // U+0000..U+07FF
  std::array<std::uint16_t, 256> pageOf{};  // U+0800..U+FFFF, by the high byte: 0, no form
  std::vector<std::array<Form, 256>> pages = std::vector<std::array<Form, 256>>(1);
  // The wide loop's lookup: the target byte of each character U+0080..U+017F (two-byte leads
  // C2..C5) by ((lead & 3) << 6) | (trail & 0x3F); 0 where there is none or it is longer.
  std::array<std::uint8_t, 256> pairs{};
  std::size_t expansion = 1;  // most output bytes for one input byte of UTF-8
};

// The table of a single-byte encoding, built at its first use.
const TargetForms& targetForms(Encoding target);

// One character's form in a single-byte encoding, by the same rule, without the table: for the
// few characters of a code page that a byte route asks for.
Form formFor(Encoding target, char32_t code);

inline Form formOf(const TargetForms& table, char32_t code) {
  if (code < 0x800) return table.low[code];
  if (code > 0xFFFF) return 0;  // no target holds a character past the first plane
  return table.pages[table.pageOf[code >> 8]][code & 0xFF];
}

}  // namespace halvic
