#include "cli/l10n.h"

#include <cstdarg>
#include <cstdio>
#include <filesystem>

#include "platform/catalogue.h"
#include "resources/resources.h"

namespace halvic::cli {

namespace {

constexpr const char* kDomain = "halvic-cli";

struct NumberedEnglish {
  res::Text name;
  const char* english;
};

// The numbered texts halvic-cli prints; cs.po gives each back as the numbered text.
constexpr NumberedEnglish kNumberedEnglish[] = {
    {res::Text::SameEncodings, N_("The input and output encodings are the same!")},
    {res::Text::SameFiles, N_("The input and output files are the same!")},
    {res::Text::StartFailed, N_("Could not start the conversion!")},
    {res::Text::SizeUnavailable, N_("Could not get the size of the file!")},
    {res::Text::ReadError, N_("Error reading from the file!")},
    {res::Text::WriteError, N_("Error writing to the file!")},
    {res::Text::OpenInputFailed, N_("Could not open the input file!")},
    {res::Text::OpenOutputFailed, N_("Could not open the output file!")},
    {res::Text::WalkFailed, N_("An error occurred during the conversion!")},
};

// The Plural-Forms of cs.po and sk.po alike: one, two to four, and the rest.
std::size_t czechPluralForm(std::uint64_t n) { return n == 1 ? 0 : n >= 2 && n <= 4 ? 1 : 2; }

// Beside the program, as installed: from the build tree, an unpacked package and the installed
// program alike. A program copied away from its catalogue falls back on the installed one.
std::string catalogueDirectory() {
  const std::string dir = catalogue::programDirectory() + HALVIC_LOCALE_FROM_BIN;
  std::error_code ignored;
  if (std::filesystem::exists(dir + "/cs/LC_MESSAGES/" + kDomain + ".mo", ignored)) return dir;
  return HALVIC_LOCALEDIR;
}

}  // namespace

void startLocalization() {
  std::size_t count = 0;
  const catalogue::Embedded* embedded = embeddedCatalogues(count);
  catalogue::open(kDomain, catalogueDirectory(), embedded, count);
}

const char* translated(const char* english) { return catalogue::translate(english); }

const char* plural(const char* singular, const char* pluralText, std::uint64_t n) {
  return catalogue::translatePlural(singular, pluralText, n, czechPluralForm);
}

const char* englishOf(res::Text name) {
  for (const NumberedEnglish& entry : kNumberedEnglish)
    if (entry.name == name) return entry.english;
  return nullptr;
}

const char* numberedText(res::Text name) {
  const char* english = englishOf(name);
  // Every text halvic-cli prints is in the table; one that is not is the window's own.
  return english ? translated(english) : res::text(name);
}

std::string formatted(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  std::va_list again;
  va_copy(again, args);
  const int n = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  std::string out;
  if (n > 0) {
    out.resize(static_cast<std::size_t>(n) + 1);
    std::vsnprintf(out.data(), out.size(), format, again);
    out.resize(static_cast<std::size_t>(n));
  }
  va_end(again);
  return out;
}

}  // namespace halvic::cli
