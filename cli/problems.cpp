#include "cli/problems.h"

#include <cstdio>

#include "platform/text.h"

namespace halvic::cli {

namespace {

// Characters that a terminal would act on or show as nothing: C1 controls (U+009B begins a
// control sequence), invisible format characters and the BOM. They are named by code alone.
bool showable(char32_t c) {
  return !(c >= 0x80 && c <= 0x9F) && !(c >= 0x200B && c <= 0x200F) &&
         !(c >= 0x2028 && c <= 0x202E) && !(c >= 0x2060 && c <= 0x206F) && c != 0xFEFF &&
         !(c >= 0xFFF9 && c <= 0xFFFB);
}

std::string quoted(std::string_view text) { return "„" + std::string(text) + "“"; }

std::string reasonOf(Utf8Fault fault) {
  switch (fault) {
    case Utf8Fault::TruncatedAtEnd: return "vstup končí uprostřed znaku";
    case Utf8Fault::Truncated: return "neúplný znak";
    case Utf8Fault::Overlong: return "zbytečně dlouhý zápis znaku";
    case Utf8Fault::Surrogate: return "kód U+D800 až U+DFFF, který UTF-8 nepřipouští";
    case Utf8Fault::OutOfRange: return "kód za U+10FFFF";
    case Utf8Fault::StrayContinuation: return "pokračovací bajt bez začátku znaku";
    case Utf8Fault::InvalidLead: return "bajt, který v UTF-8 nemůže stát";
    case Utf8Fault::NoFault:
    case Utf8Fault::Unmappable: break;
  }
  return "";
}

}  // namespace

std::string unheldCharacterText(char32_t character, Encoding target) {
  char code[16];
  std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(character));
  std::string text = std::string("znak ") + code;
  if (showable(character)) {
    std::string itself;
    utf8::append(itself, character);
    text += " " + quoted(itself);
  }
  return text + " nelze zapsat v kódování " + kEncodingNamesUtf8[target];
}

std::string problemText(const Utf8Problem& problem, Encoding target) {
  if (problem.fault == Utf8Fault::Unmappable) return unheldCharacterText(problem.character, target);
  std::string text = "neplatné bajty UTF-8";
  for (std::int32_t k = 0; k < problem.byteCount && k < 4; ++k) {
    char hex[4];
    std::snprintf(hex, sizeof hex, " %02X", static_cast<unsigned>(problem.bytes[k]));
    text += hex;
  }
  return text + " (" + reasonOf(problem.fault) + ")";
}

std::string problemLine(const std::string& file, const Utf8Problem& problem, Encoding target) {
  return file + ":" + std::to_string(problem.line) + ":" + std::to_string(problem.column) + ": " +
         problemText(problem, target);
}

std::string replacedLine(const ProblemTally& tally, std::string_view replacement,
                         Encoding target) {
  return "nahrazeno znakem " + quoted(replacement) + ": " + std::to_string(tally.count) +
         "×, poprvé " + problemLine(tally.path, tally.first, target);
}

std::string replacementNotOneCharacterText(std::string_view replacement) {
  return "--replace: náhradou může být jen jeden znak, ne " + quoted(replacement);
}

}  // namespace halvic::cli
