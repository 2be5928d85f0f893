#include "cli/names.h"

#include <array>
#include <cstring>

#include "cli/progress.h"

namespace halvic::cli {

namespace {

struct Aliases {
  Encoding encoding;
  std::array<const char*, 2> names;
};

constexpr std::array<Aliases, kEncodingCount> kAliases = {{
    {kWindows1250, {"windows-1250", "cp1250"}},
    {kIsoLatin2, {"iso-8859-2", "latin2"}},
    {kPcLatin2, {"cp852", "ibm852"}},
    {kMacintosh, {"mac-ce", "maccentraleurope"}},
    {kKamenicky, {"kamenicky", "keybcs2"}},
    {kAscii, {"ascii", nullptr}},
}};

// The ISO 8859-2 code of the small letter that belongs to a capital one, or 0 when `canonical`
// is no capital: the capitals 0xA5..0xAE lie 0x10 below their small letters, 0xC0..0xDE 0x20.
int smallOf(int canonical) {
  if (canonical >= 0xA1 && canonical <= 0xAF) return canonical + 0x10;
  if (canonical >= 0xC0 && canonical <= 0xDE && canonical != 0xD7) return canonical + 0x20;
  return 0;
}

const char* smallLetterUtf8(int canonical) {
  for (const Letter& letter : kLetters)
    if (letter.canonical == canonical) return letter.utf8;
  return nullptr;
}

// Folds ASCII letters and the accented capitals of the letter table to small letters, so that
// "BRATŘI KAMENIČTÍ" names the same encoding as "Bratři Kameničtí".
std::string folded(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : static_cast<char>(c);
      ++i;
      continue;
    }
    bool replaced = false;
    for (const Letter& letter : kLetters) {
      const std::size_t length = std::strlen(letter.utf8);
      const int small = smallOf(letter.canonical);
      const char* smallUtf8 = small ? smallLetterUtf8(small) : nullptr;
      if (smallUtf8 && text.compare(i, length, letter.utf8) == 0) {
        out += smallUtf8;
        i += length;
        replaced = true;
        break;
      }
    }
    if (!replaced) out += text[i++];
  }
  return out;
}

}  // namespace

std::optional<Encoding> encodingByName(const std::string& name) {
  const std::string key = folded(name);
  for (const Aliases& entry : kAliases) {
    if (key == folded(kEncodingNamesUtf8[entry.encoding])) return entry.encoding;
    for (const char* alias : entry.names)
      if (alias && key == alias) return entry.encoding;
  }
  return std::nullopt;
}

std::string encodingList() {
  std::string out;
  for (const Aliases& entry : kAliases) {
    const char* display = kEncodingNamesUtf8[entry.encoding];
    out += '"';
    out += display;
    out += '"';
    out.append(20 - columnsOf(display), ' ');
    std::string names;
    for (const char* alias : entry.names) {
      if (!alias) continue;
      if (!names.empty()) names += ", ";
      names += alias;
    }
    out += names;
    if (!isInputEncoding(entry.encoding)) {
      out.append(names.size() < 28 ? 28 - names.size() : 1, ' ');
      out += "(jen výstupní)";
    }
    out += '\n';
  }
  return out;
}

}  // namespace halvic::cli
