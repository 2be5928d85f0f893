#include "text/utf8.h"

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

}  // namespace
}  // namespace halvic::utf8
