/*
 * Builds and prints the lines halvic-cli writes to standard error: failures, remarks on a file,
 * and the problems that ended a run or were replaced. Each print function joins program name, file
 * name and text into one string and writes it with a single fputs. File names pass through
 * shownName() first, which asks the console whether text is UTF-8 and escapes what a terminal
 * would obey. The texts are looked up at the moment of printing, so they follow the language set
 * by then.
 */
#include "cli/messages.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "cli/options.h"
#include "cli/problems.h"
#include "platform/console.h"
#include "platform/files.h"
#include "text/utf8.h"

namespace halvic::cli {

const char* failureText(Failure failure) {
  switch (failure) {
    case Failure::OpenInput: return _("cannot open the input file");
    case Failure::CreateOutput: return _("cannot create the output file");
    case Failure::ReadInput: return _("cannot read the input");
    case Failure::WriteOutput: return _("cannot write the output");
    case Failure::InputSize: return _("cannot get the size of the input file");
    case Failure::ReadInputDirectory: return _("cannot read the input directory");
    case Failure::CreateOutputDirectory: return _("cannot create the output directory");
    case Failure::Start: return _("cannot start the conversion");
    case Failure::SameFile: return _("the input and the output are the same file");
  }
  // Reached only by a value outside the enumeration. With no default above, a compiler that checks
  // switches can point out a Failure added without a text.
  return "";
}

void printFailure(Failure what, std::string_view path, int osError) {
  printFailure(std::string(failureText(what)), path, osError);
}

void printFailure(const std::string& what, std::string_view path, int osError) {
  std::string line = std::string(kProgram) + ": ";
  if (!path.empty()) line += shownName(path) + ": ";
  line += what;
  // A file that another job or program holds locked is named so, not as a busy device.
  if (osError == EBUSY)
    line += std::string(": ") + _("the file is in use by this or another conversion, or by "
                                  "another program that holds it locked");
  else if (osError != 0)
    line += ": " + files::systemReason(osError);
  line += '\n';
  std::fputs(line.c_str(), stderr);
}

void printNote(std::string_view path, const std::string& note) {
  if (note.empty()) return;
  std::fputs((std::string(kProgram) + ": " + shownName(path) + ": " + note + "\n").c_str(), stderr);
}

void printProblems(const ProblemTally& problems, const Options& options) {
  if (problems.count == 0) return;
  // A copy, because the caller's tally keeps the real path; only the printed one is escaped.
  ProblemTally shown = problems;
  shown.path = shownName(problems.path);
  const std::string line = options.replacement
                               ? replacedLine(shown, *options.replacement, *options.to)
                               : problemLine(shown.path, shown.first, *options.to);
  std::fputs((std::string(kProgram) + ": " + line + "\n").c_str(), stderr);
}

// Walks the name byte by byte and, in UTF-8, character by character. An ESC byte becomes the four
// characters \x1B; U+009B, stored as C2 9B, becomes \xC2\x9B.
std::string shownName(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  auto escape = [&out](unsigned char byte) {
    // Backslash, x, two digits and the ending zero fill the five bytes exactly.
    char hex[5];
    std::snprintf(hex, sizeof hex, "\\x%02X", byte);
    out += hex;
  };
  const bool utf8 = console::textIsUtf8();
  for (std::size_t i = 0; i < name.size();) {
    const auto byte = static_cast<unsigned char>(name[i]);
    // In a single-byte character set 0x80 to 0x9F are the C1 controls themselves.
    if (byte < 0x20 || byte == 0x7F || (!utf8 && byte >= 0x80 && byte <= 0x9F)) {
      escape(byte);
      ++i;
      continue;
    }
    if (byte < 0x80 || !utf8) {
      out += name[i++];
      continue;
    }
    char32_t code = 0;
    const std::size_t length = utf8::decode(name.substr(i), code);
    // A length of 0 must still move on by one byte, or the loop would never end.
    if (length == 0 || (code >= 0x80 && code <= 0x9F)) {
      // Each byte of a C1 control, or the one byte that begins no character.
      for (std::size_t k = 0; k < (length == 0 ? 1 : length); ++k)
        escape(static_cast<unsigned char>(name[i + k]));
      i += length == 0 ? 1 : length;
      continue;
    }
    out.append(name.substr(i, length));
    i += length;
  }
  return out;
}

}  // namespace halvic::cli
