#pragma once
// The character of every byte in each of the five single-byte input encodings, for conversions
// to and from Unicode. Generated from the code pages by scripts/gen_codepages.py.

#include <array>

#include "engine/encodings.h"

namespace halvic {

// Indexed by Encoding (0..4), then by byte. Every character is in the Basic Multilingual Plane.
using CodePage = std::array<char16_t, 256>;
using CodePages = std::array<CodePage, kSingleByteInputCount>;
extern const CodePages kCodePages;

}  // namespace halvic
