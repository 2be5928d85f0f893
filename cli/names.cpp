#include "cli/names.h"

#include <array>

#include "cli/l10n.h"
#include "text/fold.h"
#include "text/utf8.h"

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
    {kUtf8, {"utf-8", "utf8"}},
}};

}  // namespace

// Without regard to letter case, so that "BRATŘI KAMENIČTÍ" names the same encoding as
// "Bratři Kameničtí".
std::optional<Encoding> encodingByName(const std::string& name) {
  const std::string key = utf8::folded(name);
  for (const Aliases& entry : kAliases) {
    if (key == utf8::folded(kEncodingNamesUtf8[entry.encoding])) return entry.encoding;
    for (const char* alias : entry.names)
      if (alias && key == alias) return entry.encoding;
  }
  return std::nullopt;
}

std::optional<Encoding> inputChoiceByName(const std::string& name) {
  const std::string key = utf8::folded(name);
  if (key == "auto" || key == utf8::folded(kAutoDetectNameUtf8)) return kAutoDetect;
  return encodingByName(name);
}

std::string encodingList() {
  std::string out;
  for (const Aliases& entry : kAliases) {
    const char* display = kEncodingNamesUtf8[entry.encoding];
    out += '"';
    out += display;
    out += '"';
    out.append(20 - utf8::characterCount(display), ' ');
    std::string names;
    for (const char* alias : entry.names) {
      if (!alias) continue;
      if (!names.empty()) names += ", ";
      names += alias;
    }
    out += names;
    if (!isInputEncoding(entry.encoding)) {
      out.append(names.size() < 28 ? 28 - names.size() : 1, ' ');
      out += _("(output only)");
    }
    out += '\n';
  }
  return out;
}

}  // namespace halvic::cli
