#pragma once
// What halvic-cli says of the places a conversion from UTF-8 could not convert: each text is
// written once, here.

#include <string>
#include <string_view>

#include "engine/conversion.h"
#include "engine/encodings.h"
#include "engine/unicode.h"

namespace halvic::cli {

// "character U+20AC “€” cannot be written in the encoding ISO - Latin 2"
std::string unheldCharacterText(char32_t character, Encoding target);

// What is wrong at the place: the character the target cannot hold, or the bytes that are not
// UTF-8 with the reason ("invalid UTF-8 bytes C3 (an incomplete character)").
std::string problemText(const Utf8Problem& problem, Encoding target);

// "dopis.txt:12:7: " and the problem's text: the failure that ends a job.
std::string problemLine(const std::string& file, const Utf8Problem& problem, Encoding target);

// What a job that replaced says at its end: how many, with what, and the first place.
std::string replacedLine(const ProblemTally& tally, std::string_view replacement,
                         Encoding target);

// The refusals of a replacement that is not one character, or one the target does not hold.
std::string replacementNotOneCharacterText(std::string_view replacement);

}  // namespace halvic::cli
