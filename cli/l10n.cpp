#include "cli/l10n.h"

#include <clocale>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "resources/resources.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <libintl.h>
#include <limits.h>
#include <unistd.h>
#endif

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

// The 32-bit word at `at`, in the byte order the catalogue's magic number shows.
bool wordAt(const unsigned char* data, std::size_t size, std::size_t at, bool bigEndian,
            std::uint32_t& word) {
  if (at > size || size - at < 4) return false;
  const unsigned char* b = data + at;
  word = bigEndian ? (std::uint32_t{b[0]} << 24 | std::uint32_t{b[1]} << 16 |
                      std::uint32_t{b[2]} << 8 | b[3])
                   : (std::uint32_t{b[3]} << 24 | std::uint32_t{b[2]} << 16 |
                      std::uint32_t{b[1]} << 8 | b[0]);
  return true;
}

// String `index` of the table at `table`: its bytes, which end in a NUL inside the catalogue.
bool stringAt(const unsigned char* data, std::size_t size, std::uint32_t table, std::uint32_t index,
              bool bigEndian, Translation& out) {
  std::uint32_t length = 0, offset = 0;
  const std::size_t entry = std::size_t{table} + std::size_t{index} * 8;
  if (!wordAt(data, size, entry, bigEndian, length) ||
      !wordAt(data, size, entry + 4, bigEndian, offset))
    return false;
  if (offset >= size || size - offset <= length || data[offset + length] != '\0') return false;
  out = {reinterpret_cast<const char*>(data + offset), length};
  return true;
}

#ifdef _WIN32
// The catalogues, compiled from cs.po and sk.po at build time (cli/po/embed_catalogue.cmake).
extern "C" const unsigned char kHalvicCatalogue_cs[];
extern "C" const std::size_t kHalvicCatalogue_csSize;
extern "C" const unsigned char kHalvicCatalogue_sk[];
extern "C" const std::size_t kHalvicCatalogue_skSize;

// The catalogue of the user's display language, or none for English.
const unsigned char* gCatalogue = nullptr;
std::size_t gCatalogueSize = 0;

void chooseCatalogue() {
  const LANGID language = PRIMARYLANGID(GetUserDefaultUILanguage());
  if (language == LANG_CZECH) {
    gCatalogue = kHalvicCatalogue_cs;
    gCatalogueSize = kHalvicCatalogue_csSize;
  } else if (language == LANG_SLOVAK) {
    gCatalogue = kHalvicCatalogue_sk;
    gCatalogueSize = kHalvicCatalogue_skSize;
  }
}

// The Plural-Forms of cs.po and sk.po alike: one, two to four, and the rest.
std::size_t czechPluralForm(std::uint64_t n) { return n == 1 ? 0 : n >= 2 && n <= 4 ? 1 : 2; }
#else
// Beside the program, as installed: from the build tree, an unpacked package and the installed
// program alike. A program copied away from its catalogue falls back on the installed one.
std::string catalogueDirectory() {
  char exe[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n > 0) {
    exe[n] = '\0';
    std::string dir(exe);
    dir.erase(dir.rfind('/') + 1);
    dir += HALVIC_LOCALE_FROM_BIN;
    if (access((dir + "/cs/LC_MESSAGES/" + kDomain + ".mo").c_str(), R_OK) == 0) return dir;
  }
  return HALVIC_LOCALEDIR;
}
#endif

}  // namespace

void startLocalization() {
#ifdef _WIN32
  chooseCatalogue();
#else
  // Also the OS's reasons and the numbers of the job line, in the user's way.
  std::setlocale(LC_ALL, "");
  bindtextdomain(kDomain, catalogueDirectory().c_str());
  textdomain(kDomain);
#endif
}

const char* translated(const char* english) {
#ifdef _WIN32
  if (!gCatalogue) return english;
  const Translation t = lookUp(gCatalogue, gCatalogueSize, english);
  return t.text ? t.text : english;
#else
  return gettext(english);
#endif
}

const char* plural(const char* singular, const char* pluralText, std::uint64_t n) {
#ifdef _WIN32
  if (gCatalogue) {
    const Translation t = lookUp(gCatalogue, gCatalogueSize, singular);
    // Form k follows the k-th NUL; a catalogue with fewer forms gives the English.
    const char* form = t.text;
    for (std::size_t k = czechPluralForm(n); form && k > 0; --k) {
      const std::size_t left = t.size - static_cast<std::size_t>(form - t.text);
      const std::size_t length = std::strlen(form);
      form = length < left ? form + length + 1 : nullptr;
    }
    if (form) return form;
  }
  return n == 1 ? singular : pluralText;
#else
  // ngettext takes an unsigned long: a count past its range is many.
  const unsigned long count =
      n > static_cast<std::uint64_t>(-1ul) ? -1ul : static_cast<unsigned long>(n);
  return ngettext(singular, pluralText, count);
#endif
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

Translation lookUp(const unsigned char* data, std::size_t size, const char* msgid) {
  std::uint32_t magic = 0, count = 0, originals = 0, translations = 0;
  if (!wordAt(data, size, 0, false, magic)) return {};
  const bool bigEndian = magic == 0xde120495u;
  if (magic != 0x950412deu && !bigEndian) return {};
  if (!wordAt(data, size, 8, bigEndian, count) || !wordAt(data, size, 12, bigEndian, originals) ||
      !wordAt(data, size, 16, bigEndian, translations))
    return {};
  // The originals are sorted, byte by byte, as msgfmt writes them.
  std::uint32_t low = 0, high = count;
  while (low < high) {
    const std::uint32_t middle = low + (high - low) / 2;
    Translation original;
    if (!stringAt(data, size, originals, middle, bigEndian, original)) return {};
    const int order = std::strcmp(msgid, original.text);
    if (order == 0) {
      Translation found;
      return stringAt(data, size, translations, middle, bigEndian, found) ? found : Translation{};
    }
    if (order < 0) {
      high = middle;
    } else {
      low = middle + 1;
    }
  }
  return {};
}

}  // namespace halvic::cli
