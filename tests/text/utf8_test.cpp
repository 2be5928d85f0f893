#include "text/utf8.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tests/text/utf8_reference.h"
#include "text/utf8_check.h"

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

// Every sequence of one to three bytes, and every one of four whose first three start a valid
// sequence (the only ones of which a reader takes the fourth byte: for the others the reading
// of their first three, with no more bytes there, is the reading), against the reference:
// readSequence, decode, and the byte-by-byte check, on the sequence between ASCII bytes.
TEST(Utf8, EverySequenceOfUpToFourBytesReadsAsTheDefinitionHasIt) {
  const reference::Starts starts;
  // Exactly n bytes for a sequence of n, so that a sanitizer sees a read past them.
  std::vector<std::uint8_t> buffers[5] = {{}, std::vector<std::uint8_t>(1),
                                          std::vector<std::uint8_t>(2), std::vector<std::uint8_t>(3),
                                          std::vector<std::uint8_t>(4)};
  const auto check = [&](const std::uint8_t* bytes, int n) {
    const reference::Reading want = reference::read(starts, bytes, n);
    std::vector<std::uint8_t>& exact = buffers[n];
    std::copy(bytes, bytes + n, exact.begin());
    char32_t code = 0;
    Utf8Fault fault = Utf8Fault::Unmappable;
    int shown = -1;
    const std::size_t length = readSequence(exact.data(), exact.size(), code, fault, shown);
    const std::string_view view(reinterpret_cast<const char*>(exact.data()), exact.size());
    char32_t decoded = 0;
    const std::size_t whole = decode(view, decoded);
    // The text with ASCII on either side is valid when it is characters only, to its end.
    bool valid = true;
    for (int at = 0; at < n && valid;) {
      std::uint32_t value;
      const int k = reference::character(bytes + at, n - at, value);
      valid = k > 0;
      at += k;
    }
    std::uint8_t text[3 + 4 + 1] = {' ', ' ', ' '};
    std::copy(bytes, bytes + n, text + 3);
    text[3 + n] = ' ';
    bool breaks = false;
    for (int at = 3; at <= 3 + n; ++at)
      breaks |= breaksAt(text[at - 3], text[at - 2], text[at - 1], text[at]);
    const bool right = length == want.length && fault == want.fault &&
                       (want.fault == Utf8Fault::NoFault ? want.length == 0 || code == want.value
                                                          : shown == want.shown) &&
                       whole == (want.fault == Utf8Fault::NoFault ? want.length : 0) &&
                       (whole == 0 || decoded == want.value) && breaks == !valid;
    if (!right) {
      std::string hex;
      for (int k = 0; k < n; ++k) hex += " " + std::to_string(bytes[k]);
      ADD_FAILURE() << "bytes" << hex << ": read " << length << " fault "
                    << static_cast<int>(fault) << " shown " << shown << ", want " << want.length
                    << " fault " << static_cast<int>(want.fault) << " shown " << want.shown
                    << "; decode " << whole << "; breaks " << breaks << ", valid " << valid;
    }
    return right;
  };
  std::uint8_t b[4];
  for (int b0 = 0; b0 < 256; ++b0) {
    b[0] = static_cast<std::uint8_t>(b0);
    if (!check(b, 1)) return;
    for (int b1 = 0; b1 < 256; ++b1) {
      b[1] = static_cast<std::uint8_t>(b1);
      if (!check(b, 2)) return;
      for (int b2 = 0; b2 < 256; ++b2) {
        b[2] = static_cast<std::uint8_t>(b2);
        if (!check(b, 3)) return;
        if (!starts.has(b, 3)) continue;
        for (int b3 = 0; b3 < 256; ++b3) {
          b[3] = static_cast<std::uint8_t>(b3);
          if (!check(b, 4)) return;
        }
      }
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

TEST(Utf8, RunsForConvertingAMixedTextStretchByStretch) {
  struct Case {
    std::string_view bytes;
    bool atEnd;
    std::size_t length;
    bool utf8;
  };
  const Case cases[] = {
      {"abc", true, 3, true},
      {"p\xC5\x99i \xC5\xA1la\xE8ka", true, 9, true},      // UTF-8 up to the Windows 1250 č
      {"\xE8" "ek \xE1 z\xC5\x99" "i", true, 7, false},      // Windows 1250 up to the UTF-8 ř
      {"ab\xC5", false, 2, true},                            // the ř may yet be completed
      {"\xC5", false, 0, true},                              // nothing to give yet
      {"\xC5", true, 1, false},                              // cut off by the end
      {"\xC5\x99", false, 2, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.bytes));
    bool utf8 = !c.utf8;
    EXPECT_EQ(runLength(reinterpret_cast<const std::uint8_t*>(c.bytes.data()), c.bytes.size(),
                        c.atEnd, &utf8),
              c.length);
    if (c.length) {
      EXPECT_EQ(utf8, c.utf8);
    }
  }
}

// Names reach boxes and terminals with nothing in them that acts: controls and bytes that are
// not UTF-8 are written out, letters and the separators of both systems stay.
TEST(Utf8, ShownNameWritesOutControlsAndStrayBytes) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"/data/příliš žluťoučký.txt", "/data/příliš žluťoučký.txt"},
      {"C:\\soubory\\a.txt", "C:\\soubory\\a.txt"},
      {"a\nb\tc\x1B[2Jd", "a\\x0Ab\\x09c\\x1B[2Jd"},
      {std::string_view("a\0b", 3), "a\\x00b"},
      {"\x7F", "\\x7F"},
      {"x\xC2\x85y", "x\\xC2\\x85y"},            // U+0085, a C1 control
      {"\xC2\xA0", "\xC2\xA0"},                    // no-break space: a character, kept
      {"dopis\x9Arok.txt", "dopis\\x9Arok.txt"},  // CP1250 š, not UTF-8
      {"\xE2\x82", "\\xE2\\x82"},                // a cut sequence, byte by byte
      {"", ""},
  };
  for (const auto& [name, shown] : cases) EXPECT_EQ(shownName(name), shown) << name;
}

}  // namespace
}  // namespace halvic::utf8
