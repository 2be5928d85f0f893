#pragma once
// The character statistics the encoding detector scores with, generated into detect_model.cpp
// by scripts/build_model.py from Debian's Czech and Slovak dictionaries and Czech manual pages.

#include <cstdint>

namespace halvic::model {

// Characters fall into kClassCount classes: letters folded to lower case (the accented Czech and
// Slovak letters each a class of their own), other letters, digits, separators, kinds of
// punctuation and symbols, controls. A packed class holds the class in its low six bits and the
// letter case (kLower, kUpper, kCaseless) in the two above.
inline constexpr int kClassCount = 62;
inline constexpr int kLower = 0;
inline constexpr int kUpper = 1;
inline constexpr int kCaseless = 2;
inline constexpr int kSeparator = 0;  // space, tab, line end: also the class before and after a text
inline constexpr int kOtherLetterClass = 48;  // letters of scripts other than Latin
inline constexpr int kForeignClass = 61;      // code points the classes do not tell apart

constexpr int classOf(std::uint8_t packed) { return packed & 63; }
constexpr int caseOf(std::uint8_t packed) { return packed >> 6; }

// Code points from `first` up to the next run's first share one packed class; the last run
// covers everything above.
struct ClassRun {
  char32_t first;
  std::uint8_t packed;
};
extern const ClassRun kClassRuns[];
extern const int kClassRunCount;

// One language's costs, each -log2 of a probability in quarter bits: of a class following a
// class, and of a letter case following a letter case.
struct Language {
  std::uint8_t pair[kClassCount * kClassCount];
  std::uint8_t casePair[3 * 3];
};
inline constexpr int kLanguageCount = 2;  // Czech, Slovak
extern const Language kLanguages[kLanguageCount];

// Where the classes the bytes above 0x7F give are the middle one or the last of three: by how
// many quarter bits the last costs more (less, when negative) after the middle with a given
// class before them than the pair of the two alone says. Sorted entries, each the language (bit 26), the three classes (6 bits each, the
// first highest) and then the signed difference in the low byte; a triple not listed differs
// by nothing.
extern const std::uint32_t kContexts[];
extern const int kContextCount;
int contextCost(int language, int before, int middle, int after);
// Makes the table contextCost looks in, once: where a detector is made, so that a lack of memory
// for it shows there and not halfway through a text.
void prepareContexts();

}  // namespace halvic::model
