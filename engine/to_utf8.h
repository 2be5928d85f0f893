#pragma once
// Single-byte text into UTF-8, through the full code pages: every byte of an input encoding has
// its character.

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engine/encodings.h"
#include "engine/kernels.h"

namespace halvic {

inline constexpr std::uint8_t kUtf8Bom[3] = {0xEF, 0xBB, 0xBF};

// Writes the byte-order mark; returns its length, 3.
std::size_t writeBom(std::uint8_t* out);

// ---- Single-byte to UTF-8 -------------------------------------------------------------------

// Most bytes a single input byte becomes.
inline constexpr std::size_t kUtf8PerByte = 3;

struct ToUtf8Table {
  // Each byte's UTF-8 form, first byte lowest, with its length (1 to 3) in bits 24 to 31.
  std::array<std::uint32_t, 256> forms{};
  // For the wide loop, bytes 0x80 to 0xFF whose character is U+0080..U+017F (two bytes, the
  // lead C2..C5): the character less 0x80, and bit b & 7 of entry b >> 3 set (b = byte - 0x80).
  // That loop leaves the other bytes to the plain one.
  std::array<std::uint8_t, 128> offsets{};
  std::array<std::uint8_t, 16> direct{};
};

// False, leaving the table alone, for an encoding that is not a single-byte input encoding.
bool buildToUtf8Table(Encoding in, ToUtf8Table& table);

// Converts n bytes into `out`, which has room for kUtf8PerByte * n; returns the bytes written.
// Output is always valid UTF-8 and holds one character for each input byte.
std::size_t toUtf8(const ToUtf8Table& table, const std::uint8_t* in, std::size_t n,
                   std::uint8_t* out, Kernel kernel = Kernel::Best);

// For the wide loops, whose stretch from `in` was written from `start` up to the first byte
// of another character, at `stop`: writes that byte from its form over what was stored past
// the bytes before it, each one byte or, where its bit of `high` is set, two. Returns the end.
inline std::uint8_t* writeFormAt(const ToUtf8Table& table, const std::uint8_t* in,
                                 std::uint8_t* start, unsigned stop, std::uint64_t high) {
  std::uint8_t* o = start + stop + std::popcount(high & ((std::uint64_t{1} << stop) - 1));
  const std::uint32_t form = table.forms[in[stop]];
  std::memcpy(o, &form, 4);
  return o + (form >> 24);
}

// The loops of each instruction set (to_utf8_avx2.cpp, to_utf8_avx512.cpp), for toUtf8 alone.
std::size_t toUtf8Plain(const ToUtf8Table& table, const std::uint8_t* in, std::size_t n,
                        std::uint8_t* out);
std::size_t toUtf8Avx2(const ToUtf8Table& table, const std::uint8_t* in, std::size_t n,
                       std::uint8_t* out);
std::size_t toUtf8Avx512(const ToUtf8Table& table, const std::uint8_t* in, std::size_t n,
                         std::uint8_t* out);

}  // namespace halvic
