#pragma once
// The encodings the program knows: six single-byte ones with, for each, the byte that carries
// each of the 45 letters it converts, and UTF-8. Everything else names an encoding only by its
// position in this list.

#include <array>
#include <cstdint>

namespace halvic {

using Encoding = std::int32_t;

inline constexpr Encoding kWindows1250 = 0;
inline constexpr Encoding kIsoLatin2 = 1;
inline constexpr Encoding kPcLatin2 = 2;
inline constexpr Encoding kMacintosh = 3;
inline constexpr Encoding kKamenicky = 4;
inline constexpr Encoding kAscii = 5;
// Added after the six, so that their numbers, and the stored settings, stay as they were.
inline constexpr Encoding kUtf8 = 6;

// Not an encoding but a choice of input: each file is read as the detector finds it
// (engine/autodetect.h). Next after the list, so that it is stored as the encodings are.
inline constexpr Encoding kAutoDetect = 7;

inline constexpr int kEncodingCount = 7;          // the whole list, each an output
inline constexpr int kSingleByteCount = 6;        // 0..5, converted byte for byte
inline constexpr int kSingleByteInputCount = 5;   // 0..4: all single-byte ones but ASCII
inline constexpr int kNameSlotSize = 20;

// The display names as the program has always held them: code page 1250, each zero-filled to
// its 20-byte slot. Kept as that record; the window shows and compares the UTF-8 names below.
extern const char kEncodingNames[kEncodingCount][kNameSlotSize];

// The same names in UTF-8, for terminals and Qt widgets.
extern const char* const kEncodingNamesUtf8[kEncodingCount];
// The name of kAutoDetect where the encodings are chosen: "rozpoznat automaticky".
extern const char* const kAutoDetectNameUtf8;

constexpr bool isSingleByte(Encoding e) { return e >= 0 && e < kSingleByteCount; }
constexpr bool isInputEncoding(Encoding e) {
  return (e >= 0 && e < kSingleByteInputCount) || e == kUtf8;
}
constexpr bool isOutputEncoding(Encoding e) { return e >= 0 && e < kEncodingCount; }
// What a job may read from: an input encoding, or each file's own.
constexpr bool isInputChoice(Encoding e) { return isInputEncoding(e) || e == kAutoDetect; }

// Entry c (128..255) is the byte that stands in this encoding for the character whose
// ISO 8859-2 code is c. Entries below 128 are never read. One for each single-byte encoding.
using CodeTable = std::array<std::uint8_t, 256>;
using CodeTables = std::array<CodeTable, kSingleByteCount>;

void fillIdentity(CodeTable& table);
void buildCodeTables(CodeTables& tables);

// One row of the letter table: the letter's ISO 8859-2 code and its byte in every single-byte
// encoding.
struct Letter {
  std::uint8_t canonical;
  const char* utf8;
  std::array<std::uint8_t, kSingleByteCount> bytes;
};
inline constexpr int kLetterCount = 45;
extern const std::array<Letter, kLetterCount> kLetters;

}  // namespace halvic
