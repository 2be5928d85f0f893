#pragma once
// UTF-8 checked a byte at a time with no state but the three bytes before it, so that a block is
// checked 32 bytes at once in the AVX2 form (utf8_check_avx2.h) and the same byte for byte here.
// Three table lookups by nibble flag what a pair of bytes can break, and a fourth test what the
// bytes two and three back demand of it (the third and fourth bytes of a sequence). A byte
// breaks where a sequence breaks, at most three bytes after the byte that is not UTF-8. A text
// is valid UTF-8 when none of its bytes breaks, nor an ASCII byte after it, with ASCII bytes
// taken for the three before it.

#include <cstdint>

namespace halvic::utf8 {

enum : std::uint8_t {
  kTooShort = 1 << 0,   // a lead not followed by a continuation byte
  kTooLong = 1 << 1,    // a continuation byte after ASCII
  kOverlong3 = 1 << 2,  // E0 80..9F
  kTooLarge = 1 << 3,   // F4 90.., F5..
  kSurrogate = 1 << 4,  // ED A0..
  kOverlong2 = 1 << 5,  // C0, C1
  kTooLarge1000 = 1 << 6,
  kOverlong4 = 1 << 6,  // F0 80..8F
  kTwoConts = 1 << 7,   // a continuation byte after one (expected only in longer sequences)
  kCarry = kTooShort | kTooLong | kTwoConts,
};
inline constexpr std::uint8_t kFirstHigh[16] = {
    kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong,
    kTwoConts, kTwoConts, kTwoConts, kTwoConts,
    kTooShort | kOverlong2, kTooShort, kTooShort | kOverlong3 | kSurrogate,
    kTooShort | kTooLarge | kTooLarge1000 | kOverlong4};
inline constexpr std::uint8_t kFirstLow[16] = {
    kCarry | kOverlong3 | kOverlong2 | kOverlong4, kCarry | kOverlong2, kCarry, kCarry,
    kCarry | kTooLarge, kCarry | kTooLarge | kTooLarge1000, kCarry | kTooLarge | kTooLarge1000,
    kCarry | kTooLarge | kTooLarge1000, kCarry | kTooLarge | kTooLarge1000,
    kCarry | kTooLarge | kTooLarge1000, kCarry | kTooLarge | kTooLarge1000,
    kCarry | kTooLarge | kTooLarge1000, kCarry | kTooLarge | kTooLarge1000,
    kCarry | kTooLarge | kTooLarge1000 | kSurrogate, kCarry | kTooLarge | kTooLarge1000,
    kCarry | kTooLarge | kTooLarge1000};
inline constexpr std::uint8_t kSecondHigh[16] = {
    kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort,
    kTooLong | kOverlong2 | kTwoConts | kOverlong3 | kTooLarge1000 | kOverlong4,
    kTooLong | kOverlong2 | kTwoConts | kOverlong3 | kTooLarge,
    kTooLong | kOverlong2 | kTwoConts | kSurrogate | kTooLarge,
    kTooLong | kOverlong2 | kTwoConts | kSurrogate | kTooLarge,
    kTooShort, kTooShort, kTooShort, kTooShort};

// Whether UTF-8 breaks at the byte c, after back3, back2 and back1.
constexpr bool breaksAt(std::uint8_t back3, std::uint8_t back2, std::uint8_t back1, std::uint8_t c) {
  const std::uint8_t special = kFirstHigh[back1 >> 4] & kFirstLow[back1 & 15] & kSecondHigh[c >> 4];
  const std::uint8_t needed = (back2 >= 0xE0 || back3 >= 0xF0) ? 0x80 : 0;
  return special != needed;
}

}  // namespace halvic::utf8
