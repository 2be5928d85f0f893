#pragma once

#include <array>
#include <cstdint>

#include "engine/encodings.h"

namespace halvic {

// Entry b (128..255) is the byte that replaces input byte b, or 0 to leave it unchanged.
using TranslationMap = std::array<std::uint8_t, 256>;

// The same rule as a full table: every byte maps to its replacement or to itself, so the
// per-byte loop needs neither a branch nor a test for 0x80.
using ByteTable = std::array<std::uint8_t, 256>;

// Builds `map` for the pair from the two code tables (ascending canonical code, the later one
// winning) and `bytes` from `map`. Both encodings must be positions in the list.
void buildTranslationMap(const CodeTables& tables, Encoding in, Encoding out, TranslationMap& map,
                         ByteTable& bytes);

}  // namespace halvic
