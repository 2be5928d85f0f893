#include "text/fold.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace halvic::utf8 {
namespace {

// Code points compared and shown as numbers: GoogleTest cannot print a char32_t.
std::uint32_t number(char32_t code) { return static_cast<std::uint32_t>(code); }

TEST(Fold, FoldCaseTakesCapitalsToTheirSmallLetters) {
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

TEST(Fold, FoldedTextFoldsEveryCharacterAndKeepsOtherBytes) {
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
