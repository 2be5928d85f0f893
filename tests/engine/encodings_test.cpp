#include "engine/encodings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string_view>

namespace halvic {
namespace {

TEST(EncodingNames, ZeroFilledSlotsInCodePage1250) {
  const std::string_view expected[kEncodingCount] = {
      "Windows 1250", "ISO - Latin 2", "PC - Latin 2", "Macintosh",
      "Brat\xF8i Kameni\xE8t\xED", "ASCII", "UTF-8"};
  for (int e = 0; e < kEncodingCount; ++e) {
    SCOPED_TRACE(e);
    char slot[kNameSlotSize] = {};
    std::memcpy(slot, expected[e].data(), expected[e].size());
    EXPECT_EQ(std::memcmp(kEncodingNames[e], slot, kNameSlotSize), 0);
  }
  // UTF-8 follows the six, on both sides; ASCII stays an output only.
  EXPECT_EQ(kUtf8, 6);
  for (Encoding e = -1; e <= kEncodingCount; ++e) {
    SCOPED_TRACE(e);
    const bool listed = e >= 0 && e < kEncodingCount;
    EXPECT_EQ(isInputEncoding(e), listed && e != kAscii);
    EXPECT_EQ(isOutputEncoding(e), listed);
    EXPECT_EQ(isSingleByte(e), listed && e != kUtf8);
  }
}

// The letter table as published for the six encodings, column by column, in the order of the
// letters' ISO 8859-2 codes. Written out here apart from the engine's own copy.
constexpr std::string_view kCanonical =
    "\xA5\xA9\xAB\xAE\xB5\xB9\xBB\xBE\xC0\xC1\xC4\xC5\xC8\xC9\xCC\xCD\xCF\xD2\xD3\xD4\xD6\xD8\xD9"
    "\xDA\xDC\xDD\xDF\xE0\xE1\xE4\xE5\xE8\xE9\xEC\xED\xEF\xF2\xF3\xF4\xF6\xF8\xF9\xFA\xFC\xFD";
constexpr std::string_view kColumns[kSingleByteCount] = {
    "\xBC\x8A\x8D\x8E\xBE\x9A\x9D\x9E\xC0\xC1\xC4\xC5\xC8\xC9\xCC\xCD\xCF\xD2\xD3\xD4\xD6\xD8\xD9"
    "\xDA\xDC\xDD\xDF\xE0\xE1\xE4\xE5\xE8\xE9\xEC\xED\xEF\xF2\xF3\xF4\xF6\xF8\xF9\xFA\xFC\xFD",
    kCanonical,
    "\x95\xE6\x9B\xA6\x96\xE7\x9C\xA7\xE8\xB5\x8E\x91\xAC\x90\xB7\xD6\xD2\xD5\xE0\xE2\x99\xFC\xDE"
    "\xE9\x9A\xED\xE1\xEA\xA0\x84\x92\x9F\x82\xD8\xA1\xD4\xE5\xA2\x93\x94\xFD\x85\xA3\x81\xEC",
    "\xBB\xE1\xE8\xEB\xBC\xE4\xE9\xEC\xD9\xE7\x80\xBD\x89\x83\x9D\xEA\x91\xC5\xEE\xEF\x85\xDB\xF1"
    "\xF2\x86\xF8\xA7\xDA\x87\x8A\xBE\x8B\x8E\x9E\x92\x93\xCB\x97\x99\x9A\xDE\xF3\x9C\x9F\xF9",
    "\x9C\x9B\x86\x92\x8C\xA8\x9F\x91\xAB\x8F\x8E\x8A\x80\x90\x89\x8B\x85\xA5\x95\xA7\x99\x9E\xA6"
    "\x97\x9A\x9D\xE1\xAA\xA0\x84\x8D\x87\x82\x88\xA1\x83\xA4\xA2\x93\x94\xA9\x96\xA3\x81\x98",
    // ß becomes the plain "s", as every other letter becomes its letter without accent.
    "LSTZlstzRAALCEEIDNOOORUUUYsraalceeidnoooruuuy",
};

TEST(CodeTables, MatchTheLetterTableAndAreIdentityElsewhere) {
  CodeTables tables;
  buildCodeTables(tables);
  for (int e = 0; e < kSingleByteCount; ++e) {
    SCOPED_TRACE(kEncodingNamesUtf8[e]);
    ASSERT_EQ(kColumns[e].size(), static_cast<std::size_t>(kLetterCount));
    for (int c = 0x80; c < 0x100; ++c) {
      const std::size_t row = kCanonical.find(static_cast<char>(c));
      const int expected =
          row == std::string_view::npos ? c : static_cast<std::uint8_t>(kColumns[e][row]);
      EXPECT_EQ(tables[e][c], expected) << "canonical 0x" << std::hex << c;
    }
    // The engine's own letter list, which the rest of the program reads, says the same.
    for (int row = 0; row < kLetterCount; ++row) {
      EXPECT_EQ(kLetters[row].canonical, static_cast<std::uint8_t>(kCanonical[row]));
      EXPECT_EQ(kLetters[row].bytes[e], static_cast<std::uint8_t>(kColumns[e][row]));
    }
  }
}

}  // namespace
}  // namespace halvic
