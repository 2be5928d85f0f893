#include "platform/text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace halvic::utf8 {
namespace {

// Code points compared and shown as numbers: GoogleTest cannot print a char32_t.
std::uint32_t number(char32_t code) { return static_cast<std::uint32_t>(code); }

TEST(Utf8, DecodeTakesOnlyAValidShortestSequence) {
  struct Case {
    std::string_view bytes;
    std::size_t length;  // 0: no valid sequence begins here
    char32_t code;
  };
  const Case cases[] = {
      {"A", 1, 'A'},
      {"ab", 1, 'a'},  // only the first sequence
      {std::string_view("\0", 1), 1, 0},
      {"\x7F", 1, 0x7F},
      {"\xC2\x80", 2, 0x80},
      {"\xC5\x99" "x", 2, 0x159},  // ř
      {"\xDF\xBF", 2, 0x7FF},
      {"\xE0\xA0\x80", 3, 0x800},
      {"\xED\x9F\xBF", 3, 0xD7FF},
      {"\xEE\x80\x80", 3, 0xE000},
      {"\xEF\xBF\xBF", 3, 0xFFFF},
      {"\xF0\x90\x80\x80", 4, 0x10000},
      {"\xF4\x8F\xBF\xBF", 4, 0x10FFFF},
      {"", 0, 0},
      {"\x80", 0, 0},                  // a continuation on its own
      {"\xBF" "a", 0, 0},
      {"\xC0\x80", 0, 0},              // overlong forms
      {"\xC1\xBF", 0, 0},
      {"\xE0\x9F\xBF", 0, 0},
      {"\xF0\x8F\xBF\xBF", 0, 0},
      {"\xED\xA0\x80", 0, 0},          // surrogates
      {"\xED\xBF\xBF", 0, 0},
      {"\xF4\x90\x80\x80", 0, 0},      // past U+10FFFF
      {"\xF8\x88\x80\x80\x80", 0, 0},  // five- and six-byte forms
      {"\xFC\x84\x80\x80\x80\x80", 0, 0},
      {"\xFF", 0, 0},
      {"\xC5", 0, 0},                  // cut short by the end
      {"\xE2\x82", 0, 0},
      {"\xF0\x9F\x98", 0, 0},
      {"\xC5" "a", 0, 0},              // cut short by another character
      {"\xE2\x82\xC5\x99", 0, 0},
  };
  for (const Case& c : cases) {
    char32_t code = 0xDEAD;
    const std::size_t length = decode(c.bytes, code);
    EXPECT_EQ(length, c.length) << "bytes \"" << c.bytes << "\"";
    if (c.length != 0 && length == c.length) {
      EXPECT_EQ(number(code), number(c.code)) << "bytes \"" << c.bytes << "\"";
    }
  }
}

TEST(Utf8, AppendWritesEveryCodePointInTheFormDecodeTakes) {
  for (char32_t code = 0; code <= 0x10FFFF; ++code) {
    if (code >= 0xD800 && code <= 0xDFFF) continue;
    std::string out = "x";
    append(out, code);
    const std::size_t expected = code < 0x80 ? 1 : code < 0x800 ? 2 : code < 0x10000 ? 3 : 4;
    ASSERT_EQ(out.size(), 1 + expected) << "U+" << std::hex << number(code);
    char32_t back = 0;
    ASSERT_EQ(decode(std::string_view(out).substr(1), back), expected)
        << "U+" << std::hex << number(code);
    ASSERT_EQ(number(back), number(code));
  }
}

// A character is a byte that is not a continuation with the continuation bytes after it, so
// that a text is never cut inside a character, whatever bytes it holds.
TEST(Utf8, CharactersAreCountedAndCutWhole) {
  struct Case {
    std::string_view text;
    std::size_t count;
  };
  const Case counts[] = {
      {"", 0},
      {"abc", 3},
      {"Bratři Kameničtí", 16},
      {"a€b", 3},
      {"\xF0\x9F\x98\x80" "x", 2},
      {"\x80\x80" "a", 1},     // continuation bytes before the first character
      {"a\xBF\xBF" "b", 2},    // and after one: they belong to it
      {"a\xC5", 2},            // a lead byte cut short is a character
      {"\xFF\xFE", 2},
      {"\xC0\x80" "a", 2},    // a lead byte of no valid sequence too
  };
  for (const Case& c : counts) {
    const std::size_t count = characterCount(c.text);
    EXPECT_EQ(count, c.count) << "text \"" << c.text << "\"";
    for (std::size_t n = 1; n <= count; ++n) {
      const std::size_t bytes = leadingBytes(c.text, n);
      EXPECT_EQ(characterCount(c.text.substr(0, bytes)), n) << "text \"" << c.text << "\", " << n;
      EXPECT_TRUE(bytes == c.text.size() || !isContinuation(c.text[bytes]))
          << "text \"" << c.text << "\", " << n;
    }
    EXPECT_EQ(leadingBytes(c.text, count + 1), c.text.size());
  }

  struct Prefix {
    std::string_view text;
    std::size_t chars;
    std::size_t bytes;
  };
  const Prefix prefixes[] = {
      {"", 0, 0},
      {"", 3, 0},
      {"abc", 0, 0},
      {"abc", 2, 2},
      {"abc", 9, 3},
      {"  0 % Probíhá konverze", 6, 6},
      {"100 % Hotovo", 3, 3},
      {"žíť", 1, 2},
      {"žíť", 2, 4},
      {"a€b", 2, 4},
      {"\xF0\x9F\x98\x80" "x", 1, 4},
      {"\x80\x80" "ab", 0, 0},
      {"\x80\x80" "ab", 1, 3},
      {"a\xBF\xBF" "b", 1, 3},
      {"a\xC5" "b", 2, 2},
  };
  for (const Prefix& p : prefixes) {
    EXPECT_EQ(leadingBytes(p.text, p.chars), p.bytes) << "text \"" << p.text << "\", " << p.chars;
  }
}

TEST(Utf8, FoldCaseTakesCapitalsToTheirSmallLetters) {
  struct Case {
    char32_t code;
    char32_t fold;
  };
  const Case cases[] = {
      {'A', 'a'}, {'Z', 'z'}, {'a', 'a'}, {'@', '@'}, {'[', '['}, {'`', '`'}, {'1', '1'},
      // Latin-1
      {0xC0, 0xE0}, {0xC9, 0xE9}, {0xD6, 0xF6}, {0xDE, 0xFE}, {0xD7, 0xD7},  // × stays
      {0xDF, 0xDF}, {0xF7, 0xF7}, {0xFF, 0xFF}, {0xB5, 0xB5}, {0xAA, 0xAA},
      // Latin Extended-A, capitals at even places
      {0x100, 0x101}, {0x10C, 0x10D}, {0x10E, 0x10F}, {0x11A, 0x11B}, {0x12E, 0x12F},
      {0x14A, 0x14B}, {0x154, 0x155}, {0x158, 0x159}, {0x160, 0x161}, {0x164, 0x165},
      {0x16E, 0x16F}, {0x176, 0x177}, {0x10D, 0x10D}, {0x177, 0x177},
      // ... and the runs with capitals at odd places
      {0x139, 0x13A}, {0x13D, 0x13E}, {0x141, 0x142}, {0x147, 0x148}, {0x179, 0x17A},
      {0x17D, 0x17E}, {0x13E, 0x13E}, {0x148, 0x148}, {0x17E, 0x17E},
      // ... and the letters without a partner there
      {0x130, 0x130}, {0x131, 0x131}, {0x138, 0x138}, {0x149, 0x149},
      {0x178, 0xFF},   // Ÿ
      {0x17F, 's'},    // long s
      // Greek and Cyrillic
      {0x391, 0x3B1}, {0x3A3, 0x3C3}, {0x3A9, 0x3C9}, {0x3AB, 0x3CB}, {0x3A2, 0x3A2},
      {0x3B1, 0x3B1}, {0x386, 0x386}, {0x400, 0x450}, {0x401, 0x451}, {0x40F, 0x45F},
      {0x410, 0x430}, {0x42F, 0x44F}, {0x430, 0x430}, {0x451, 0x451},
      // Beyond: every other code point is its own
      {0x180, 0x180}, {0x1E9E, 0x1E9E}, {0xFFFD, 0xFFFD}, {0x10FFFF, 0x10FFFF},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(number(foldCase(c.code)), number(c.fold)) << "U+" << std::hex << number(c.code);
  }
  // A fold is small already: folding it again leaves it.
  for (char32_t code = 0; code < 0x500; ++code) {
    EXPECT_EQ(number(foldCase(foldCase(code))), number(foldCase(code)))
        << "U+" << std::hex << number(code);
  }
}

TEST(Utf8, FoldedTextFoldsEveryCharacterAndKeepsOtherBytes) {
  struct Case {
    std::string_view text;
    std::string_view folded;
  };
  const Case cases[] = {
      {"", ""},
      {"BRATŘI KAMENIČTÍ", "bratři kameničtí"},
      {"ÁÄČĎÉĚÍĹĽŇÓÔÖŔŘŠŤÚŮÜÝŽ", "áäčďéěíĺľňóôöŕřšťúůüýž"},
      {"Windows 1250", "windows 1250"},
      {"ΣΟΦΙΑ МОСКВА ЁЖ", "σοφια москва ёж"},
      {"STRAßE ×÷", "straße ×÷"},
      {"ſŸ", "sÿ"},
      {"\xFF" "AB\xC3", "\xFF" "ab\xC3"},    // bytes that are not UTF-8 stay
      {"\xC0\x81" "Ž", "\xC0\x81" "ž"},      // an overlong form is not a letter
      {"\xE0" "Č\x80", "\xE0" "č\x80"},
      {std::string_view("A\0B", 3), std::string_view("a\0b", 3)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(folded(c.text), c.folded) << "text \"" << c.text << "\"";
  }
}

}  // namespace
}  // namespace halvic::utf8
