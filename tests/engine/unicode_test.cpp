#include "engine/unicode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "engine/codepages.h"
#include "engine/plain_forms.h"
#include "engine/stream.h"
#include "text/utf8.h"
#include "tests/engine/codecs_expected.h"
#include "tests/engine/czech_sample.h"

namespace halvic {

// Problems are compared whole, and shown whole when they differ.
bool operator==(const Utf8Problem& a, const Utf8Problem& b) {
  return a.fault == b.fault && a.character == b.character && a.bytes == b.bytes &&
         a.byteCount == b.byteCount && a.offset == b.offset && a.line == b.line &&
         a.column == b.column;
}

std::ostream& operator<<(std::ostream& os, const Utf8Problem& p) {
  os << "fault " << static_cast<int>(p.fault) << " U+" << std::hex << static_cast<std::uint32_t>(p.character)
     << " bytes";
  for (int k = 0; k < p.byteCount; ++k) os << ' ' << static_cast<int>(p.bytes[k]);
  return os << std::dec << " at " << p.offset << " line " << p.line << " column " << p.column;
}

namespace {

const auto* bytesOf(std::string_view s) { return reinterpret_cast<const std::uint8_t*>(s.data()); }

std::string utf8Of(char32_t code) {
  std::string s;
  utf8::append(s, code);
  return s;
}

std::string hex(std::string_view bytes) {
  std::string s;
  char cell[4];
  for (unsigned char b : bytes) {
    std::snprintf(cell, sizeof cell, "%02X ", b);
    s += cell;
  }
  return s;
}

// Converts single-byte text to UTF-8, through buffers of exactly the promised sizes, so that
// the sanitizer sees any read or write past them.
std::string decode(Encoding in, std::string_view bytes, Kernel k) {
  ToUtf8Table table;
  EXPECT_TRUE(buildToUtf8Table(in, table));
  const std::vector<std::uint8_t> input(bytes.begin(), bytes.end());
  std::vector<std::uint8_t> out(kUtf8PerByte * input.size());
  const std::size_t n = toUtf8(table, input.data(), input.size(), out.data(), k);
  return std::string(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(n));
}

struct Converted {
  std::string text;
  std::uint64_t problems = 0;
  Utf8Problem first;
  bool stopped = false;
};

void expectSame(const Converted& a, const Converted& b) {
  // Where the texts part, and a few bytes around it.
  const auto at = static_cast<std::size_t>(
      std::mismatch(a.text.begin(), a.text.end(), b.text.begin(), b.text.end()).first -
      a.text.begin());
  const std::size_t from = at < 8 ? 0 : at - 8;
  EXPECT_EQ(a.text.size(), b.text.size());
  EXPECT_EQ(hex(a.text.substr(from, 24)), hex(b.text.substr(from, 24))) << "from byte " << from;
  EXPECT_EQ(a.problems, b.problems);
  EXPECT_EQ(a.first, b.first);
  EXPECT_EQ(a.stopped, b.stopped);
}

// Converts UTF-8 text to `target` in blocks ending at `cuts` (ascending), each block and each
// output in a buffer of exactly its size. Without a replacement the first problem stops it.
Converted encode(Encoding target, std::string_view text, Kernel k,
                 const char* replacement = nullptr, const std::vector<std::size_t>& cuts = {}) {
  FromUtf8 converter(target, k);
  if (replacement != nullptr) {
    EXPECT_TRUE(converter.replaceWith(replacement));
  }
  Converted result;
  const auto put = [&](std::size_t room, auto convert) {
    auto out = std::make_unique<std::uint8_t[]>(room);
    const std::size_t n = convert(out.get());
    EXPECT_LE(n, room);
    result.text.append(reinterpret_cast<const char*>(out.get()), n);
  };
  std::size_t at = 0;
  std::vector<std::size_t> ends = cuts;
  ends.push_back(text.size());
  for (std::size_t end : ends) {
    const std::size_t n = end - at;
    auto block = std::make_unique<std::uint8_t[]>(n);
    std::copy(text.begin() + at, text.begin() + end, block.get());
    put(converter.room(n), [&](std::uint8_t* out) { return converter.convert(block.get(), n, out); });
    at = end;
  }
  put(converter.room(0), [&](std::uint8_t* out) { return converter.finish(out); });
  result.problems = converter.problemCount();
  result.first = converter.firstProblem();
  result.stopped = converter.stopped();
  return result;
}

std::vector<std::size_t> everyBlockOf(std::size_t size, std::size_t total) {
  std::vector<std::size_t> cuts;
  for (std::size_t at = size; at < total; at += size) cuts.push_back(at);
  return cuts;
}

// ---- Full tables ----

// Kamenický: its letters, § at 0xAD, code page 437 elsewhere.
std::string kamenickyExpected(int byte) {
  for (const Letter& l : kLetters)
    if (l.bytes[kKamenicky] == byte) return l.utf8;
  if (byte == 0xAD) return "§";
  return std::string(expected::kCodecUtf8[4][byte]);
}

// The character a byte must have: Python's codecs, and the C1 control (or ASCII character)
// of the same number where the code page leaves the byte undefined.
std::string expectedCharacter(Encoding e, int byte) {
  if (e == kKamenicky) return kamenickyExpected(byte);
  const std::string_view form = expected::kCodecUtf8[e][byte];
  return form.empty() ? utf8Of(static_cast<char32_t>(byte)) : std::string(form);
}

TEST(ToUtf8, EveryByteHasTheCharacterOfPythonsCodecs) {
  for (const Kernel k : kernelsHere()) {
    for (Encoding e = 0; e < kSingleByteInputCount; ++e) {
      SCOPED_TRACE(std::string(kEncodingNamesUtf8[e]) + ", " + kernelName(k));
      std::string all, expectedAll;
      for (int b = 0; b < 256; ++b) {
        const std::string byte(1, static_cast<char>(b));
        EXPECT_EQ(hex(decode(e, byte, k)), hex(expectedCharacter(e, b))) << "byte " << b;
        all += byte;
        expectedAll += expectedCharacter(e, b);
      }
      EXPECT_EQ(decode(e, all, k), expectedAll);
    }
  }
  // The undefined bytes are exactly Windows 1250's five.
  std::vector<int> undefined;
  for (int c = 0; c < 4; ++c)
    for (int b = 0; b < 256; ++b)
      if (expected::kCodecUtf8[c][b].empty()) undefined.push_back(b);
  EXPECT_EQ(undefined, (std::vector<int>{0x81, 0x83, 0x88, 0x90, 0x98}));
}

TEST(ToUtf8, ThreeBytesForEveryByteFitTheRoom) {
  // Only three-byte characters, in whole stretches and with a tail: the output fills its room
  // of three bytes a byte to the last one.
  for (const Kernel k : kernelsHere()) {
    for (std::size_t n : {32, 64, 70}) {
      std::string euros;
      for (std::size_t i = 0; i < n; ++i) euros += "€";
      EXPECT_EQ(decode(kWindows1250, std::string(n, '\x80'), k), euros);
    }
  }
}

TEST(ToUtf8, TheOtherEncodingsAreNoInput) {
  ToUtf8Table table;
  EXPECT_FALSE(buildToUtf8Table(kAscii, table));
  EXPECT_FALSE(buildToUtf8Table(-1, table));
}

// glibc's charmap: byte -> character, from its <Uxxxx> /xNN lines; empty when not installed.
std::map<int, char32_t> readCharmap(const std::string& name) {
  std::map<int, char32_t> map;
  const std::string path = "/usr/share/i18n/charmaps/" + name + ".gz";
  if (!std::filesystem::exists(path)) return map;
  FILE* pipe = ::popen(("gzip -dc " + path).c_str(), "r");
  if (pipe == nullptr) return map;
  char line[512];
  while (std::fgets(line, sizeof line, pipe) != nullptr) {
    unsigned code = 0, byte = 0;
    int end = 0;
    if (std::sscanf(line, "<U%X> /x%2X%n", &code, &byte, &end) == 2 && line[end] != '/')
      map[static_cast<int>(byte)] = code;
  }
  ::pclose(pipe);
  return map;
}

TEST(FullTables, AgreeWithGlibcCharmapsBothWays) {
  const std::pair<Encoding, const char*> charmaps[] = {{kWindows1250, "CP1250"},
                                                       {kIsoLatin2, "ISO-8859-2"},
                                                       {kPcLatin2, "IBM852"},
                                                       {kMacintosh, "MAC-CENTRALEUROPE"},
                                                       {kKamenicky, "IBM437"}};
  int checked = 0;
  for (const auto& [e, name] : charmaps) {
    const std::map<int, char32_t> map = readCharmap(name);
    if (map.empty()) {
      std::printf("no charmap %s (Debian's locales package): skipped\n", name);
      continue;
    }
    ++checked;
    for (const Kernel k : kernelsHere()) {
      SCOPED_TRACE(std::string(name) + ", " + kernelName(k));
      for (int b = 0; b < 256; ++b) {
        if (e == kKamenicky && kamenickyExpected(b) != expected::kCodecUtf8[4][b]) continue;
        const auto it = map.find(b);
        // A byte the charmap leaves out is the C1 control of its number.
        const std::string character = utf8Of(it != map.end() ? it->second : char32_t(b));
        EXPECT_EQ(hex(decode(e, std::string(1, static_cast<char>(b)), k)), hex(character))
            << "byte " << b;
        const Converted back = encode(e, character, k);
        EXPECT_EQ(hex(back.text), hex(std::string(1, static_cast<char>(b)))) << "byte " << b;
        EXPECT_EQ(back.problems, 0u);
      }
    }
  }
  if (checked == 0) GTEST_SKIP() << "no glibc charmaps here (Debian's locales package)";
}

TEST(FullTables, EveryByteSurvivesTheRoundTrip) {
  for (const Kernel k : kernelsHere()) {
    for (Encoding e = 0; e < kSingleByteInputCount; ++e) {
      SCOPED_TRACE(std::string(kEncodingNamesUtf8[e]) + ", " + kernelName(k));
      // All bytes in order, then each high byte in a run long enough for the wide loops.
      std::string bytes;
      for (int b = 0; b < 256; ++b) bytes += static_cast<char>(b);
      for (int b = 0x80; b < 256; ++b) bytes += std::string(40, static_cast<char>(b)) + "x";
      const std::string text = decode(e, bytes, k);
      const Converted back = encode(e, text, k);
      EXPECT_EQ(back.problems, 0u) << back.first;
      EXPECT_TRUE(back.text == bytes);
    }
  }
}

// ---- Czech and Slovak text ----

TEST(CzechText, BothDirectionsInEveryEncoding) {
  const std::string slovak = "Kŕdeľ šťastných ďatľov učí koňa žrať kôru. Ó, Ľubo, Ĺ a Ŕ.\n";
  std::string text;
  for (int i = 0; i < 200; ++i) text += std::string(sample::kCzechText) + slovak;
  for (const Kernel k : kernelsHere()) {
    for (Encoding e = 0; e < kSingleByteCount; ++e) {
      SCOPED_TRACE(std::string(kEncodingNamesUtf8[e]) + ", " + kernelName(k));
      const std::string bytes = sample::encoded(text, e);
      const Converted out = encode(e, text, k, nullptr, everyBlockOf(4093, text.size()));
      EXPECT_EQ(out.problems, 0u) << out.first;
      EXPECT_TRUE(out.text == bytes);
      if (isInputEncoding(e)) {
        EXPECT_TRUE(decode(e, bytes, k) == text);
      }
    }
  }
}

TEST(CzechText, TypographyWhereTheTargetHasIt) {
  const std::string text = "„Dobrý den,“ řekl Šťastný – a odešel…\n";
  for (const Kernel k : kernelsHere()) {
    SCOPED_TRACE(kernelName(k));
    const std::string cp1250 = "\x84" "Dobr\xFD den,\x93 \xF8" "ekl \x8A\x9D" "astn\xFD \x96 a ode\x9A" "el\x85\n";
    EXPECT_EQ(hex(encode(kWindows1250, text, k).text), hex(cp1250));
    EXPECT_TRUE(decode(kWindows1250, cp1250, k) == text);

    EXPECT_EQ(encode(kAscii, text, k).text, "\"Dobry den,\" rekl Stastny - a odesel...\n");

    // ISO 8859-2 has no typographic quotes, dashes or ellipsis: they take their plain forms,
    // as in ASCII.
    const Converted iso = encode(kIsoLatin2, text, k);
    EXPECT_EQ(hex(iso.text), hex("\"Dobr\xFD den,\" \xF8" "ekl \xA9\xBB" "astn\xFD - a ode\xB9" "el...\n"));
    EXPECT_EQ(iso.problems, 0u);
  }
}

// ---- ASCII ----

TEST(AsciiForms, TheLettersComeOutAsTheirColumn) {
  for (const Kernel k : kernelsHere()) {
    std::string letters, expected;
    for (const Letter& l : kLetters) {
      letters += l.utf8;
      expected += static_cast<char>(l.bytes[kAscii]);
      EXPECT_EQ(encode(kAscii, l.utf8, k).text, std::string(1, static_cast<char>(l.bytes[kAscii])))
          << l.utf8;
    }
    EXPECT_EQ(encode(kAscii, letters, k).text, expected);
    EXPECT_EQ(encode(kAscii, "ß", k).text, "s");
  }
}

TEST(AsciiForms, TypographyAndDecompositions) {
  const std::pair<std::string, std::string> cases[] = {
      {"„“”‚‘’«»‹›″′", "\"\"\"'''\"\"''\"'"},
      {"‐‑‒–—―−", "-------"},
      {"a\u00A0b\u2000\u2001\u2002\u2003\u2004\u2005\u2006\u2007\u2008\u2009\u200A\u202Fc",
       "a b" + std::string(12, ' ') + "c"},
      {"…•", "...*"},
      {"ﬁ ﬂ Ａ ™ ² ⅷ ⒇", "fi fl A TM 2 viii (20)"},
      {"ç ñ Ő ű å ǆ", "c n O u a dz"},
      // Letters with a stroke, which have no decomposition, and the soft hyphen, dropped.
      {"Łódź, Đakovo, łžička, đak", "Lodz, Dakovo, lzicka, dak"},
      {"5 € © ® 2×3 ½ ± → ←", "5 EUR (C) (R) 2x3 1/2 +- -> <-"},
      {"┌─┬─┐│╔═╗║└┴┘", "+-+-+|+-+|+++"},
      {"roz\u00ADdě\u00ADle\u00ADní\u00AD", "rozdeleni"},
  };
  for (const Kernel k : kernelsHere()) {
    for (const auto& [text, ascii] : cases) {
      const Converted out = encode(kAscii, text, k);
      EXPECT_EQ(out.text, ascii) << text;
      EXPECT_EQ(out.problems, 0u) << text << ": " << out.first;
    }
  }
}

// Every character of the Basic Multilingual Plane from U+0080 on, each on a line of its own, into
// every single-byte output with either kernel: a character of the output's code page as its byte,
// any other its plain form, the same for every output, and one without a plain form a problem
// (replaced here by DEL, which no plain form holds). The generated table itself: in order, each
// form at most seven printable ASCII bytes, the 45 letters as their ASCII column.
TEST(PlainForms, EveryCharacterOfThePlaneIntoEveryOutput) {
  for (std::size_t k = 0; k < kPlainFormCount; ++k) {
    if (k > 0) {
      EXPECT_LT(kPlainForms[k - 1].code, kPlainForms[k].code);
    }
    const std::string_view form = kPlainForms[k].text;
    EXPECT_LE(form.size(), 7u);
    for (const char c : form) {
      EXPECT_TRUE(c >= 0x20 && c < 0x7F) << static_cast<unsigned>(kPlainForms[k].code);
    }
  }
  for (const Letter& l : kLetters) {
    char32_t code = 0;
    utf8::decode(l.utf8, code);
    EXPECT_EQ(plainFormOf(code), std::string(1, static_cast<char>(l.bytes[kAscii]))) << l.utf8;
  }
  std::string text;
  for (char32_t c = 0x80; c <= 0xFFFF; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    utf8::append(text, c);
    text += '\n';
  }
  for (Encoding target = 0; target < kSingleByteCount; ++target) {
    std::string expected;
    for (char32_t c = 0x80; c <= 0xFFFF; ++c) {
      if (c >= 0xD800 && c <= 0xDFFF) continue;
      int byte = -1;
      for (int b = 0; target != kAscii && b < 256 && byte < 0; ++b)
        if (kCodePages[target][b] == c) byte = b;
      if (byte >= 0)
        expected += static_cast<char>(byte);
      else if (const auto plain = plainFormOf(c))
        expected += *plain;
      else
        expected += '\x7F';
      expected += '\n';
    }
    for (const Kernel k : kernelsHere()) {
      SCOPED_TRACE(std::string(kEncodingNamesUtf8[target]) + ", " + kernelName(k));
      const Converted out = encode(target, text, k, "\x7F");
      const auto [got, want] = std::mismatch(out.text.begin(), out.text.end(), expected.begin(),
                                             expected.end());
      EXPECT_TRUE(got == out.text.end() && want == expected.end())
          << "line " << std::count(out.text.begin(), got, '\n') + 1;
      if (target == kAscii) {
        EXPECT_TRUE(std::all_of(out.text.begin(), out.text.end(),
                                [](char c) { return static_cast<unsigned char>(c) < 0x80; }));
      }
    }
  }
}

TEST(AsciiForms, CharactersWithoutOneAreProblems) {
  // The spacing accents of the code pages would leave only a space, and an apostrophe in their
  // place is no character of the text; the signs have no plain form; the rest are no Latin at
  // all (a BOM past the start included).
  const char32_t none[] = {U'¨', U'´', U'¸', U'˘', U'ˇ', U'˙', U'˛', U'˝', U'§', U'°', U'¤',
                           U'‰', U'Ж', U'\uFEFF', U'µ'};
  for (const Kernel k : kernelsHere()) {
    for (const char32_t c : none) {
      const Converted out = encode(kAscii, "a" + utf8Of(c), k);
      EXPECT_EQ(out.first.fault, Utf8Fault::Unmappable) << utf8Of(c);
      EXPECT_EQ(out.first.character, c) << utf8Of(c);
      EXPECT_EQ(out.text, "a");
    }
  }
}

// ---- Problems ----

// One line of Czech before each case, so that the wide loop reaches it.
const std::string kLine = "Příliš žluťoučký kůň úpěl ďábelské ódy.\n";

struct ProblemCase {
  const char* name;
  Encoding target;
  std::string after;      // the text after kLine
  Utf8Fault fault;
  std::uint64_t offset;   // from the start of `after`
  std::uint64_t line, column;
  char32_t character;     // Unmappable
  std::string bytes;      // the invalid kinds
  std::uint64_t count;    // problems under replacement
  std::string replaced;   // `after` converted with "?"
};

const ProblemCase kProblemCases[] = {
    {"cut at the end", kWindows1250, "žluť\xC5", Utf8Fault::TruncatedAtEnd, 6, 2, 5, 0, "\xC5", 1,
     "\x9El" "u\x9D?"},
    {"three-byte cut at the end", kWindows1250, "a\xE2\x82", Utf8Fault::TruncatedAtEnd, 1, 2, 2, 0,
     "\xE2\x82", 1, "a?"},
    {"cut by a letter", kWindows1250, "x\xE1\x80y", Utf8Fault::Truncated, 1, 2, 2, 0, "\xE1\x80", 1, "x?y"},
    {"two-byte lead before ASCII", kWindows1250, "\xC5" "A", Utf8Fault::Truncated, 0, 2, 1, 0, "\xC5", 1,
     "?A"},
    {"overlong two bytes", kWindows1250, "\xC0\xAF", Utf8Fault::Overlong, 0, 2, 1, 0, "\xC0", 2, "??"},
    {"overlong three bytes", kWindows1250, "\xE0\x80\xAF", Utf8Fault::Overlong, 0, 2, 1, 0, "\xE0\x80", 3,
     "???"},
    {"overlong four bytes", kWindows1250, "\xF0\x8F\xBF\xBF", Utf8Fault::Overlong, 0, 2, 1, 0, "\xF0\x8F",
     4, "????"},
    {"surrogate", kWindows1250, "\xED\xA0\x80z", Utf8Fault::Surrogate, 0, 2, 1, 0, "\xED\xA0", 3, "???z"},
    {"past U+10FFFF", kWindows1250, "\xF4\x90\x80\x80", Utf8Fault::OutOfRange, 0, 2, 1, 0, "\xF4\x90", 4,
     "????"},
    {"lead past U+10FFFF", kWindows1250, "\xF5!", Utf8Fault::OutOfRange, 0, 2, 1, 0, "\xF5", 1, "?!"},
    {"stray continuation", kWindows1250, "ř\x80", Utf8Fault::StrayContinuation, 2, 2, 2, 0, "\x80", 1,
     "\xF8?"},
    {"invalid lead", kWindows1250, "\xFF\xFE", Utf8Fault::InvalidLead, 0, 2, 1, 0, "\xFF", 2, "??"},
    {"three-byte character", kIsoLatin2, "cena 5 ‰", Utf8Fault::Unmappable, 7, 2, 8, U'‰', "", 1,
     "cena 5 ?"},
    {"two-byte character", kWindows1250, "Ŋ a Ă", Utf8Fault::Unmappable, 0, 2, 1, U'Ŋ', "", 1,
     "? a \xC3"},
    {"four-byte character", kWindows1250, "smích 😀 a", Utf8Fault::Unmappable, 7, 2, 7, U'😀', "", 1,
     "sm\xED" "ch ? a"},
    {"column in characters, third line", kWindows1250, "první\ndruhý řádek\xFF", Utf8Fault::InvalidLead,
     21, 3, 12, 0, "\xFF", 1, "prvn\xED\ndruh\xFD \xF8\xE1" "dek?"},
};

TEST(Problems, EachKindWithItsPlaceCountAndReplacement) {
  for (const ProblemCase& c : kProblemCases) {
    const std::string text = kLine + c.after;
    const std::string before = sample::encoded(kLine, c.target);
    for (const Kernel k : kernelsHere()) {
      SCOPED_TRACE(std::string(c.name) + ", " + kernelName(k));
      const Converted stop = encode(c.target, text, k);
      EXPECT_TRUE(stop.stopped);
      EXPECT_EQ(stop.problems, 1u);
      EXPECT_EQ(stop.first.fault, c.fault);
      EXPECT_EQ(stop.first.offset, kLine.size() + c.offset);
      EXPECT_EQ(stop.first.line, c.line);
      EXPECT_EQ(stop.first.column, c.column);
      EXPECT_EQ(stop.first.character, c.character);
      EXPECT_EQ(hex({reinterpret_cast<const char*>(stop.first.bytes.data()),
                     static_cast<std::size_t>(stop.first.byteCount)}),
                hex(c.bytes));
      // What came before the problem is written, nothing after it.
      const std::string replaced = before + c.replaced;
      EXPECT_EQ(hex(stop.text), hex(replaced.substr(0, replaced.find('?'))));

      const Converted replace = encode(c.target, text, k, "?");
      EXPECT_FALSE(replace.stopped);
      EXPECT_EQ(replace.problems, c.count);
      EXPECT_EQ(replace.first, stop.first);
      EXPECT_EQ(hex(replace.text), hex(replaced));

      // Blocks of any size give the same, whichever policy.
      for (std::size_t size : {1, 2, 3, 5, 31, 32, 33, 57}) {
        SCOPED_TRACE("blocks of " + std::to_string(size));
        expectSame(encode(c.target, text, k, nullptr, everyBlockOf(size, text.size())), stop);
        expectSame(encode(c.target, text, k, "?", everyBlockOf(size, text.size())), replace);
      }
    }
  }
}

TEST(Problems, AStoppedConversionConvertsNoMore) {
  FromUtf8 converter(kWindows1250);
  std::uint8_t out[128];
  const std::string first = "ab\xFF" "cd";
  EXPECT_EQ(converter.convert(bytesOf(first), first.size(), out), 2u);
  EXPECT_TRUE(converter.stopped());
  EXPECT_EQ(converter.convert(bytesOf(std::string_view("ef")), 2, out), 0u);
  EXPECT_EQ(converter.finish(out), 0u);
  EXPECT_EQ(converter.problemCount(), 1u);
}

TEST(Problems, TheReplacementMustBeOneCharacterTheTargetHolds) {
  for (const Kernel k : kernelsHere()) {
    FromUtf8 iso(kIsoLatin2, k);
    for (const char* bad : {"ab", "\xC5", "\xFF", "‰", "?!"}) EXPECT_FALSE(iso.replaceWith(bad)) << bad;
    // A character the target drops writes nothing, so it would replace nothing.
    EXPECT_FALSE(FromUtf8(kAscii, k).replaceWith("\u00AD"));
    // A refused replacement leaves the stopping policy.
    std::uint8_t out[128];
    iso.convert(bytesOf(std::string_view("\xFF")), 1, out);
    EXPECT_TRUE(iso.stopped());

    const std::string bad = "a\xFF" "b\xFF";
    EXPECT_EQ(hex(encode(kWindows1250, bad, k, "€").text), hex("a\x80" "b\x80"));
    EXPECT_EQ(hex(encode(kPcLatin2, bad, k, "ř").text), hex("a\xFD" "b\xFD"));
    EXPECT_EQ(encode(kAscii, bad, k, "ř").text, "arbr");
    // None: what cannot be written is left out.
    EXPECT_EQ(encode(kPcLatin2, bad, k, "").text, "ab");
    // A replacement longer than what it replaces still fits the room promised.
    EXPECT_EQ(encode(kAscii, std::string(1000, '\xFF'), k, "…").text.size(), 3000u);
  }
}

// ---- Block edges and the BOM ----

TEST(BlockEdges, ACharacterAcrossTheMillionthByte) {
  // Lines of Czech, then a last line of x's up to just before the character.
  const std::string line = "Příliš žluťoučký kůň úpěl ďábelské ódy.\n";
  for (const Kernel k : kernelsHere()) {
    for (const std::string character : {"ř", "„", "😀"}) {
      for (std::size_t cut = 1; cut < character.size(); ++cut) {
        SCOPED_TRACE(character + " cut after byte " + std::to_string(cut) + ", " + kernelName(k));
        const std::size_t before = kBlockSize - cut;
        const std::size_t lines = (before - 10) / line.size();
        std::string text;
        for (std::size_t i = 0; i < lines; ++i) text += line;
        const std::size_t xs = before - text.size();
        text += std::string(xs, 'x') + character + " konec\n";
        const Converted whole = encode(kWindows1250, text, k, "?");
        const Converted blocks = encode(kWindows1250, text, k, "?", everyBlockOf(kBlockSize, text.size()));
        expectSame(blocks, whole);
        if (character == "😀") {
          EXPECT_EQ(blocks.problems, 1u);
          EXPECT_EQ(blocks.first.character, U'😀');
          EXPECT_EQ(blocks.first.offset, before);
          EXPECT_EQ(blocks.first.line, lines + 1);
          EXPECT_EQ(blocks.first.column, xs + 1);
        } else {
          EXPECT_EQ(blocks.problems, 0u);
          EXPECT_TRUE(blocks.text.ends_with(encode(kWindows1250, character + " konec\n", k).text));
        }
      }
    }
  }
}

TEST(BlockEdges, LinesAndColumnsOverLongStretches) {
  // 9000 characters (12,000 bytes) without a newline, in blocks of 4096 bytes: the columns add
  // up over blocks that have no line end at all.
  std::string line;
  for (int i = 0; i < 3000; ++i) line += "řka";
  // And 1000 short lines, a newline in the same place of every 8 bytes.
  std::string lines;
  for (int i = 0; i < 1000; ++i) lines += "abcdefg\n";
  for (const Kernel k : kernelsHere()) {
    SCOPED_TRACE(kernelName(k));
    const std::string text = "první řádek\n" + line + "\xFF";
    const Converted out = encode(kWindows1250, text, k, nullptr, everyBlockOf(4096, text.size()));
    EXPECT_EQ(out.first.line, 2u);
    EXPECT_EQ(out.first.column, 9001u);
    EXPECT_EQ(out.first.offset, text.size() - 1);

    const Converted many = encode(kWindows1250, lines + "ab\xFF", k);
    EXPECT_EQ(many.first.line, 1001u);
    EXPECT_EQ(many.first.column, 3u);
  }
}

TEST(BlockEdges, ALoneCrEndsALineAndCrLfEndsOne) {
  // In blocks of every small size a CR ends one block and its LF opens the next.
  struct Case {
    std::string_view text;
    std::uint64_t line, column;
  };
  const std::string crLines = std::string(81, 'x') + "\r" + std::string(40, 'y') + "\r\xFF";
  for (const Case& c : {Case{crLines, 3, 1}, Case{"a\rb\rc\xFF", 3, 2},
                        Case{"první řádek\r\ndruhý řádek\r\ntřetí\xFF", 3, 6},
                        Case{"a\n\rb\xFF", 3, 2}, Case{"a\r\r\nb\xFF", 3, 2},
                        Case{"ab\r\xFF", 2, 1}, Case{"ab\r\n\xFF", 2, 1}}) {
    for (const Kernel k : kernelsHere()) {
      SCOPED_TRACE(std::string(kernelName(k)) + ", " + hex(c.text));
      const std::string text(c.text);
      for (std::size_t size : {text.size(), std::size_t{1}, std::size_t{2}, std::size_t{3},
                               std::size_t{5}, std::size_t{8}, std::size_t{9}, std::size_t{17}}) {
        SCOPED_TRACE("blocks of " + std::to_string(size));
        const Converted out = encode(kWindows1250, text, k, nullptr, everyBlockOf(size, text.size()));
        EXPECT_EQ(out.first.offset, text.size() - 1);
        EXPECT_EQ(out.first.line, c.line);
        EXPECT_EQ(out.first.column, c.column);
      }
    }
  }
}

TEST(BlockEdges, ASkippedStretchCountsItsLinesAndABytePerColumn) {
  // A mixed text's foreign stretch: each of its bytes is one character, whatever UTF-8 would
  // make of it, and a line end in it starts the columns afresh.
  struct Case {
    std::string_view skipped;
    std::uint64_t line, column;
  };
  for (const Case& c : {Case{"\x9A\x9E\xE8", 1, 6}, Case{"\xE8\n\xF8\xC5", 2, 4},
                        Case{"\n\n", 3, 2}, Case{"\xE8\r\xF8", 2, 3}, Case{"\r\n\r", 3, 2}}) {
    for (const Kernel k : kernelsHere()) {
      SCOPED_TRACE(std::string(kernelName(k)) + ", " + hex(c.skipped));
      FromUtf8 converter(kWindows1250, k);
      std::uint8_t out[128];
      converter.convert(bytesOf("ř"), 2, out);
      converter.skip(bytesOf(c.skipped), c.skipped.size());
      converter.convert(bytesOf("a\xFF"), 2, out);
      EXPECT_EQ(converter.firstProblem().offset, 3u + c.skipped.size());
      EXPECT_EQ(converter.firstProblem().line, c.line);
      EXPECT_EQ(converter.firstProblem().column, c.column);
    }
  }
}

TEST(Bom, OneAtTheStartIsDroppedAndCountsAsNoColumn) {
  for (const Kernel k : kernelsHere()) {
    SCOPED_TRACE(kernelName(k));
    const std::string bom = "\xEF\xBB\xBF";
    for (std::vector<std::size_t> cuts : {std::vector<std::size_t>{}, {1}, {2}, {1, 2}}) {
      const Converted out = encode(kWindows1250, bom + "řa\xFF", k, nullptr, cuts);
      EXPECT_EQ(hex(out.text), hex("\xF8" "a"));
      EXPECT_EQ(out.first.offset, 6u);
      EXPECT_EQ(out.first.column, 3u);
    }
    // Anywhere else it is a character, which no single-byte target holds.
    for (const std::string& text : {"ab" + bom, bom + bom}) {
      const Converted out = encode(kWindows1250, text, k);
      EXPECT_EQ(out.first.fault, Utf8Fault::Unmappable);
      EXPECT_EQ(out.first.character, U'\uFEFF');
      EXPECT_EQ(out.first.offset, 3u - (text[0] == 'a'));
      EXPECT_EQ(out.first.column, text[0] == 'a' ? 3u : 1u);
    }
  }
  std::uint8_t written[3];
  EXPECT_EQ(writeBom(written), 3u);
  EXPECT_EQ(hex({reinterpret_cast<const char*>(written), 3}), "EF BB BF ");
}

TEST(FromUtf8Tables, BuiltOnceWhileThreadsAskForThem) {
  // The reverse tables are built at the first use and shared: several threads start on every
  // target at once.
  const std::string text(sample::kCzechText);
  std::vector<std::thread> threads;
  std::vector<std::string> results(2 * kSingleByteCount);
  for (std::size_t t = 0; t < results.size(); ++t) {
    threads.emplace_back([&results, &text, t] {
      results[t] = encode(static_cast<Encoding>(t % kSingleByteCount), text, Kernel::Plain).text;
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (std::size_t t = 0; t < results.size(); ++t)
    EXPECT_EQ(results[t], sample::encoded(text, static_cast<Encoding>(t % kSingleByteCount)));
}

// ---- The wide loops against the plain ones ----

TEST(Kernels, WideAndPlainAgreeOnMixedText) {
  if (!wideKernelsAvailable()) GTEST_SKIP() << "no AVX2 here: only the plain loops run";
  const std::vector<std::string> pieces = {
      "a", "e", "t", " ", "\n", "ř", "š", "č", "ž", "ý", "á", "í", "é", "ů", "ě", "Ň", "ß",
      "Ā", "\u00A0", "§", "„", "“", "–", "…", "€", "ⅷ", "😀", "Ж", "\xFF", "\x80", "\xC5",
      "\xE2\x82", "\xED\xA0\x80", "\xC0\xAF", "\xEF\xBB\xBF", "0123456789abcdefghijklmnop"};
  std::mt19937 random(20240611);
  std::vector<double> weights(pieces.size(), 1.0);
  for (int i = 0; i < 5; ++i) weights[i] = 30;
  for (int i = 5; i < 17; ++i) weights[i] = 6;
  weights.back() = 4;
  std::discrete_distribution<std::size_t> pick(weights.begin(), weights.end());
  for (int round = 0; round < 40; ++round) {
    std::string text;
    while (text.size() < 3000) text += pieces[pick(random)];
    std::vector<std::size_t> cuts;
    for (std::size_t at = 1 + random() % 200; at < text.size(); at += 1 + random() % 200) cuts.push_back(at);
    for (Encoding e = 0; e < kSingleByteCount; ++e) {
      SCOPED_TRACE("round " + std::to_string(round) + ", " + kEncodingNamesUtf8[e]);
      const Converted plain = encode(e, text, Kernel::Plain, "?");
      expectSame(encode(e, text, Kernel::Best, "?"), plain);
      expectSame(encode(e, text, Kernel::Best, "?", cuts), plain);
      expectSame(encode(e, text, Kernel::Plain, "?", cuts), plain);
      expectSame(encode(e, text, Kernel::Best, nullptr, cuts), encode(e, text, Kernel::Plain));
    }
  }
  for (int round = 0; round < 20; ++round) {
    std::string bytes;
    while (bytes.size() < 5000) {
      const auto r = random();
      // Now and then a run of ASCII long enough to fill a whole register of the widest loop.
      if (r % 64 == 0) bytes += std::string(64 + (r >> 8) % 80, 'a' + (r >> 16) % 26);
      bytes += static_cast<char>(r % 4 == 0 ? 0x80 + (r >> 8) % 128 : 'a' + (r >> 8) % 26);
    }
    for (Encoding e = 0; e < kSingleByteInputCount; ++e)
      for (const Kernel k : kernelsHere())
        EXPECT_TRUE(decode(e, bytes, k) == decode(e, bytes, Kernel::Plain)) << kernelName(k);
  }
}

}  // namespace
}  // namespace halvic
