#include "engine/conversion.h"

#include <algorithm>
#include <iterator>

#include "text/utf8.h"

namespace halvic {

void buildConversion(const CodeTables& tables, Encoding from, Encoding to, Conversion& conversion) {
  conversion.from = from;
  conversion.to = to;
  conversion.route = routeOf(from, to);
  switch (conversion.route) {
    case Route::Bytes: {
      TranslationMap map;
      buildTranslationMap(tables, from, to, map, conversion.bytes);
      break;
    }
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
  if (!isSingleByte(target)) return false;
  FromUtf8 probe(target);
  return probe.replaceWith(character);
}

bool setReplacement(Conversion& conversion, const std::optional<std::string>& character) {
  if (character && !holdsCharacter(conversion.to, *character)) return false;
  conversion.replace = character.has_value();
  // One character: four bytes at the most.
  std::fill(std::begin(conversion.replacement), std::end(conversion.replacement), '\0');
  if (character) character->copy(conversion.replacement, sizeof conversion.replacement - 1);
  return true;
}

void ProblemTally::add(const Utf8Problem& firstOfFile, std::uint64_t countOfFile,
                       const char* file) {
  if (countOfFile == 0) return;
  if (count == 0) {
    first = firstOfFile;
    path = file;
  }
  count += countOfFile;
}

}  // namespace halvic
