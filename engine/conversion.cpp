#include "engine/conversion.h"

#include <algorithm>
#include <iterator>

#include "engine/codepages.h"
#include "engine/target_forms.h"
#include "text/utf8.h"

namespace halvic {

namespace {

// Each byte's image in the output: its character's form there when that is one byte, else the
// sentinel, a high byte that is the image of no other (there is one whenever a high byte leaves:
// fewer than 128 high bytes then remain).
void buildByteTable(Encoding from, Encoding to, Conversion& conversion) {
  bool leaves[256] = {};
  bool taken[256] = {};
  conversion.bytesLeave = false;
  for (int b = 0; b < 256; ++b) {
    const Form form = formFor(to, kCodePages[from][b]);
    leaves[b] = formLength(form) != 1 || form == kDropped;
    conversion.bytes[b] = leaves[b] ? 0 : static_cast<std::uint8_t>(form);
    if (leaves[b]) conversion.bytesLeave = true;
    else taken[conversion.bytes[b]] = true;
  }
  conversion.sentinel = 0;
  if (!conversion.bytesLeave) return;
  int free = 0x80;
  while (taken[free]) ++free;
  conversion.sentinel = static_cast<std::uint8_t>(free);
  for (int b = 0; b < 256; ++b)
    if (leaves[b]) conversion.bytes[b] = conversion.sentinel;
}

}  // namespace

void buildConversion(const CodeTables& tables, Encoding from, Encoding to, Conversion& conversion) {
  conversion.from = from;
  conversion.to = to;
  conversion.route = routeOf(from, to);
  conversion.bytesLeave = false;
  switch (conversion.route) {
    case Route::Bytes:
      if (conversion.lettersOnly) {
        TranslationMap map;
        buildTranslationMap(tables, from, to, map, conversion.bytes);
      } else {
        buildByteTable(from, to, conversion);
      }
      break;
    case Route::ToUtf8:
      buildToUtf8Table(from, conversion.toUtf8);
      break;
    case Route::FromUtf8:
    case Route::Copy:
    case Route::Mixed:
      break;  // the reverse tables are the program's own, built at their first use
  }
}

bool holdsCharacter(Encoding target, std::string_view character) {
  if (target == kUtf8) {
    char32_t code = 0;
    const std::size_t length = utf8::decode(character, code);
    return length != 0 && length == character.size();
  }
  if (!isSingleByte(target) || character.empty()) return false;
  FromUtf8 probe(target);
  return probe.replaceWith(character);
}

bool setReplacement(Conversion& conversion, const std::optional<std::string>& character) {
  // An empty replacement leaves out what cannot be written.
  if (character && !character->empty() && !holdsCharacter(conversion.to, *character)) return false;
  conversion.replace = character.has_value();
  // One character: four bytes at the most.
  std::fill(std::begin(conversion.replacement), std::end(conversion.replacement), '\0');
  if (character) character->copy(conversion.replacement, sizeof conversion.replacement - 1);
  return true;
}

void ProblemTally::add(const Utf8Problem& firstOfFile, std::uint64_t countOfFile,
                       const char* file) {
  if (countOfFile == 0) return;
  // Files with counts 0, 3 and 2 total 5, and `path` names the second.
  if (count == 0) {
    first = firstOfFile;
    path = file;
  }
  count += countOfFile;
}

}  // namespace halvic
