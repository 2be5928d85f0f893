#pragma once
// What a job's pair of encodings does to each block. Every route follows one rule: each byte or
// sequence is the character its encoding says, written as the output encoding writes it, or in
// its plain form where the output lacks it, or else it is a problem. Between two single-byte
// encodings that goes byte for byte through a table for every byte whose image is one byte;
// the old rule of the 45 letters alone (every other byte unchanged) stays as an option. Made
// once when a job starts; the stream reads it for every file.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "engine/encodings.h"
#include "engine/translation.h"
#include "engine/unicode.h"

namespace halvic {

enum class Route {
  Bytes,     // single-byte to single-byte, through the byte table and, past it, the characters
  ToUtf8,    // single-byte to UTF-8, every byte its character
  FromUtf8,  // UTF-8 to single-byte, every character its byte or a problem
  // Chosen for a file from what the detector found in it (engine/autodetect.h):
  Copy,   // already in the output encoding: every byte as it is
  Mixed,  // UTF-8 in parts and `from` in others: each stretch by its own route
};

// The route of a pair of two different encodings of the list.
constexpr Route routeOf(Encoding from, Encoding to) {
  if (to == kUtf8) return Route::ToUtf8;
  if (from == kUtf8) return Route::FromUtf8;
  return Route::Bytes;
}

// What every line end of the input (CR LF, a lone CR, a lone LF) becomes in the output; Keep
// leaves every byte as the route writes it.
enum class LineEnd : std::uint8_t { Keep, Lf, CrLf, Cr };

// Plain data, copied as bytes where that helps.
struct Conversion {
  Encoding from = kPcLatin2;
  Encoding to = kWindows1250;
  Route route = Route::Bytes;
  // Each UTF-8 output begins with a byte-order mark.
  bool bom = false;
  // Route::FromUtf8: a character the target cannot hold, or bytes that are not UTF-8, are
  // written as `replacement` (one character, zero-terminated) and counted, and the conversion
  // goes on; otherwise the first one ends it.
  bool replace = false;
  char replacement[5] = "?";
  // Route::FromUtf8 with a replacement: bytes that are not UTF-8 still end the conversion.
  bool stopAtInvalid = false;
  // Done on the output, after the route, whatever the route: a CR and an LF are the same bytes
  // in every encoding of the list.
  LineEnd lineEnd = LineEnd::Keep;
  // Route::Bytes: the 45 letters mapped and every other byte left as it is, as the program
  // always did; nothing is then a problem. Set before the conversion is built.
  bool lettersOnly = false;
  // Route::Bytes, and a mixed text's other encoding into a single-byte output: some bytes have
  // an image of other than one byte, or none, and leave the table; their entry is `sentinel`,
  // which no other byte's image is.
  bool bytesLeave = false;
  std::uint8_t sentinel = 0;
  // Route::ToUtf8.
  ToUtf8Table toUtf8{};
  // Route::Bytes: the image of every byte, as a full table. Last, and aligned, so that it can begin a page of
  // its own while the fields before it end the page before (the stream's tests watch it so).
  alignas(64) ByteTable bytes{};
};

static_assert(std::is_trivially_copyable_v<Conversion>);

// Builds what the pair's route needs from the code pages (the letters' code tables for
// lettersOnly) and records the pair and its route; `from` must be an input encoding and `to` an
// output one. The options stay as they are. For a
// mixed file's route the tables of (its foreign encoding, `to`) serve, the same encoding on both
// sides included.
void buildConversion(const CodeTables& tables, Encoding from, Encoding to, Conversion& conversion);

// True when `character` is exactly one character that `target` holds as such, as a replacement
// must be: in UTF-8 any one character, in ASCII one that has a form there.
bool holdsCharacter(Encoding target, std::string_view character);

// Sets the replacement, or none (the first problem ends the conversion); false, changing
// nothing, for one that is not a character the conversion's `to` holds.
bool setReplacement(Conversion& conversion, const std::optional<std::string>& character);

// The problems of a job's files together: how many, and the first of them with its file.
struct ProblemTally {
  std::uint64_t count = 0;
  Utf8Problem first;
  std::string path;

  void add(const Utf8Problem& firstOfFile, std::uint64_t countOfFile, const char* file);
};

}  // namespace halvic
