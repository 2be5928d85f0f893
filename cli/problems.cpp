/*
 * Turns the places where a conversion from UTF-8 fell short into translated messages. problemText
 * chooses between the two kinds, a character the target does not hold and bytes that are not
 * UTF-8. problemLine puts the file, line and column in front of that text, and replacedLine ends
 * its count with the line of the first place. Nothing is printed here: each function returns its
 * text to the caller.
 */
#include "cli/problems.h"

#include <cstdio>

#include "cli/l10n.h"
#include "platform/console.h"
#include "text/utf8.h"

namespace halvic::cli {

namespace {

// Characters that a terminal would act on or show as nothing: C1 controls (U+009B begins a
// control sequence), invisible format characters and the BOM. They are named by code alone.
bool showable(char32_t c) {
  return !(c >= 0x80 && c <= 0x9F) && !(c >= 0x200B && c <= 0x200F) &&
         !(c >= 0x2028 && c <= 0x202E) && !(c >= 0x2060 && c <= 0x206F) && c != 0xFEFF &&
         !(c >= 0xFFF9 && c <= 0xFFFB);
}

std::string quoted(std::string_view text) {
  // The copy gives the view the terminating null that %s needs, and it lives until formatted has
  // returned.
  return formatted(_("“%s”"), std::string(text).c_str());
}

std::string reasonOf(Utf8Fault fault) {
  switch (fault) {
    case Utf8Fault::TruncatedAtEnd: return _("the input ends inside a character");
    case Utf8Fault::Truncated: return _("an incomplete character");
    case Utf8Fault::Overlong: return _("an overlong form of a character");
    case Utf8Fault::Surrogate: return _("a code from U+D800 to U+DFFF, which UTF-8 does not allow");
    case Utf8Fault::OutOfRange: return _("a code past U+10FFFF");
    case Utf8Fault::StrayContinuation: return _("a continuation byte without a character's start");
    case Utf8Fault::InvalidLead: return _("a byte that cannot stand in UTF-8");
    // problemText answers Unmappable before it asks for a reason, so neither of these has a text.
    // With no default label, a compiler can warn when a new fault is left out of the switch.
    case Utf8Fault::NoFault:
    case Utf8Fault::Unmappable: break;
  }
  return "";
}

}  // namespace

std::string unheldCharacterText(char32_t character, Encoding target) {
  char code[16];
  // At least four digits: 0xE9 gives U+00E9 and 0x1F600 gives U+1F600. Even eight digits would
  // fit, at 11 of the 16 bytes with the null.
  std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(character));
  const std::string encoding = console::localText(kEncodingNamesUtf8[target]);
  if (!showable(character))
    return formatted(_("character %s cannot be written in the encoding %s"), code,
                     encoding.c_str());
  std::string itself;
  utf8::append(itself, character);
  return formatted(_("character %s %s cannot be written in the encoding %s"), code,
                   quoted(console::localText(itself)).c_str(), encoding.c_str());
}

std::string problemText(const Utf8Problem& problem, Encoding target) {
  if (problem.fault == Utf8Fault::Unmappable) return unheldCharacterText(problem.character, target);
  std::string bytes;
  // The second bound keeps the loop to four bytes whatever byteCount says. Bytes E2 and 82 give
  // "E2 82", the space belonging to each byte after the first; a piece is at most three characters
  // and its null.
  for (std::int32_t k = 0; k < problem.byteCount && k < 4; ++k) {
    char hex[4];
    std::snprintf(hex, sizeof hex, k == 0 ? "%02X" : " %02X",
                  static_cast<unsigned>(problem.bytes[k]));
    bytes += hex;
  }
  return formatted(_("invalid UTF-8 bytes %s (%s)"), bytes.c_str(),
                   reasonOf(problem.fault).c_str());
}

std::string problemLine(const std::string& file, const Utf8Problem& problem, Encoding target) {
  return file + ":" + std::to_string(problem.line) + ":" + std::to_string(problem.column) + ": " +
         problemText(problem, target);
}

std::string replacedLine(const ProblemTally& tally, std::string_view replacement,
                         Encoding target) {
  // The tally must have counted something, since ProblemTally::add fills in the path and the first
  // place only with a count above zero.
  if (replacement.empty())
    return formatted(plural("left out what cannot be written: %s time, at %s",
                            "left out what cannot be written: %s times, first at %s", tally.count),
                     std::to_string(tally.count).c_str(),
                     problemLine(tally.path, tally.first, target).c_str());
  return formatted(plural("replaced with %s: %s time, at %s",
                          "replaced with %s: %s times, first at %s", tally.count),
                   quoted(replacement).c_str(), std::to_string(tally.count).c_str(),
                   problemLine(tally.path, tally.first, target).c_str());
}

std::string replacementNotOneCharacterText(std::string_view replacement) {
  return formatted(_("--replace: the replacement can only be one character, not %s"),
                   quoted(replacement).c_str());
}

}  // namespace halvic::cli
