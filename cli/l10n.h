#pragma once
// halvic-cli's own texts in the user's language. They are written in English here and put into
// Czech by cli/po/cs.po and into Slovak by cli/po/sk.po; the C and POSIX locales, English and
// every other language get them as written. On Linux GNU gettext finds the catalogue compiled
// from them (it needs the locale itself installed) and gives its texts in the locale's
// character set; on Windows, which has no gettext, the catalogues are built into the program
// and chosen by the user's display language.
//
// Adding a message:
//  - write it in English as _("...") where it is printed, as N_("...") where it only stands in
//    a table and _() comes later, and as plural("%s file", "%s files", n) when it counts;
//    a text with a value in it is a printf format (formatted() below), whole, never pieced
//    together, so that the Czech may order its words its own way;
//  - add it to cli/po/cs.po with its Czech and to cli/po/sk.po with its Slovak (and
//    "#, c-format" when it has a % directive); the test cli.catalogue fails for a text the
//    source has and a catalogue lacks, and for one a catalogue still has that the source
//    dropped;
//  - a numbered text of the window that halvic-cli prints goes through numberedText(): it
//    gets an English msgid there, and in cs.po the numbered text byte for byte as its Czech,
//    which a test holds equal to resources/.

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/catalogue.h"

namespace halvic::res {
enum class Text : int;  // resources/resources.h
}

#if defined(__GNUC__)
#define HALVIC_FORMAT_ARG(n) __attribute__((format_arg(n)))
#define HALVIC_PRINTF(f, a) __attribute__((format(printf, f, a)))
#else
#define HALVIC_FORMAT_ARG(n)
#define HALVIC_PRINTF(f, a)
#endif

namespace halvic::cli {

// First thing in main: the locale from the environment (LC_ALL, LC_MESSAGES, LANG) and the
// catalogue, found beside the program as it is installed (<bin>/../share/locale), so that a
// build tree and an unpacked package find their own, else in the installed place.
void startLocalization();

// The text in the user's language; an English one when the catalogue has none.
const char* translated(const char* english) HALVIC_FORMAT_ARG(1);
// The form for `n`: the singular or plural English, or the Czech one of three.
const char* plural(const char* singular, const char* pluralText, std::uint64_t n)
    HALVIC_FORMAT_ARG(1) HALVIC_FORMAT_ARG(2);
// A window text that halvic-cli prints: its English, or under Czech the numbered text itself.
const char* numberedText(res::Text name);
// The English msgid of a numbered text, or nullptr for one halvic-cli never prints.
const char* englishOf(res::Text name);

std::string formatted(const char* format, ...) HALVIC_PRINTF(1, 2);

// The reader of compiled catalogues, which Windows looks texts up with.
using catalogue::lookUp;
using catalogue::Translation;

// The catalogues built into the program (catalogues_embedded.cpp where the build embeds them,
// catalogues_none.cpp where the system's gettext finds them): `count` of them.
const catalogue::Embedded* embeddedCatalogues(std::size_t& count);

}  // namespace halvic::cli

#define _(text) ::halvic::cli::translated(text)
#define N_(text) text
