#include "cli/names.h"

#include <initializer_list>
#include <vector>

#include "cli/l10n.h"
#include "platform/console.h"
#include "text/fold.h"
#include "text/utf8.h"

namespace halvic::cli {

namespace {

// The names other programs and the standards give each encoding, in lower case: the first is
// the one --detect prints.
struct Aliases {
  Encoding encoding;
  std::initializer_list<const char*> names;
};

const Aliases kAliases[kEncodingCount] = {
    {kWindows1250, {"windows-1250", "cp1250", "x-cp1250", "ms-ee"}},
    {kIsoLatin2,
     {"iso-8859-2", "iso8859-2", "iso_8859-2", "iso_8859-2:1987", "latin2", "l2", "csisolatin2",
      "iso-ir-101"}},
    {kPcLatin2, {"cp852", "ibm852", "852", "cspcp852"}},
    {kMacintosh,
     {"mac-ce", "maccentraleurope", "mac-centraleurope", "x-mac-ce", "x-mac-centraleurope",
      "cp10029"}},
    {kKamenicky, {"kamenicky", "kamenický", "keybcs2", "cp895", "kam"}},
    {kAscii, {"ascii", "us-ascii", "ansi_x3.4-1968", "iso646-us", "us", "csascii"}},
    {kUtf8, {"utf-8", "utf8"}},
};

// One line: the display name quoted, the other names from the 23rd column on, and the side
// the encoding may only stand on.
void appendEntry(std::string& out, const char* display, const std::vector<std::string>& names,
                 const char* side) {
  out += '"' + console::localText(display) + '"';
  const std::size_t width = utf8::characterCount(display) + 2;
  out.append(width < 22 ? 22 - width : 2, ' ');
  for (std::size_t i = 0; i < names.size(); ++i) out += (i ? ", " : "") + names[i];
  if (side) out += std::string("  ") + side;
  out += '\n';
}

}  // namespace

// Without regard to letter case, so that "BRATŘI KAMENIČTÍ" names the same encoding as
// "Bratři Kameničtí".
std::optional<Encoding> encodingByName(const std::string& name) {
  const std::string key = utf8::folded(name);
  for (const Aliases& entry : kAliases) {
    if (key == utf8::folded(kEncodingNamesUtf8[entry.encoding])) return entry.encoding;
    for (const char* alias : entry.names)
      if (key == utf8::folded(alias)) return entry.encoding;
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
  for (const Aliases& entry : kAliases)
    appendEntry(out, kEncodingNamesUtf8[entry.encoding], {entry.names.begin(), entry.names.end()},
                isInputEncoding(entry.encoding) ? nullptr : _("(output only)"));
  appendEntry(out, kAutoDetectNameUtf8, {"auto"}, _("(input only)"));
  return out;
}

}  // namespace halvic::cli
