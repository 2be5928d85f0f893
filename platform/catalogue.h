#pragma once
// A program's texts in the user's language, from compiled catalogues (the .mo format): on POSIX
// through the C library's gettext, which finds them in a folder, follows the locale and gives
// the texts in its character set (catalogue.cpp); on Windows, which has none, from catalogues
// built into the program, chosen by the user's display language (win32/catalogue.cpp).

#include <cstddef>
#include <cstdint>
#include <string>

namespace halvic::catalogue {

// A catalogue built into the program, for one language ("cs", "sk").
struct Embedded {
  const char* language;
  const unsigned char* data;
  std::size_t size;
};

// First thing in a program: the locale from the environment (LC_ALL, LC_MESSAGES, LANG; also
// the system's reasons and the numbers then follow it), and `domain`'s catalogues: on POSIX
// those in `directory`, on Windows the one of `embedded` for the user's display language.
void open(const char* domain, const std::string& directory, const Embedded* embedded,
          std::size_t count);

// The translation of `msgid`, or `msgid` itself.
const char* translate(const char* msgid);
// The form for `n`: the catalogue's (on Windows by `formOf`, the catalogues' plural rule), or
// the English singular or plural.
const char* translatePlural(const char* singular, const char* plural, std::uint64_t n,
                            std::size_t (*formOf)(std::uint64_t));

// The folder the running program lies in, ending in a separator; empty when it cannot be told.
std::string programDirectory();

// A compiled catalogue in memory, and the translation of `msgid` in it: for a text with plural
// forms the forms one after another, each ending in a NUL. Nothing found, or a catalogue too
// damaged to hold it, gives {nullptr, 0}.
struct Translation {
  const char* text = nullptr;
  std::size_t size = 0;
};
Translation lookUp(const unsigned char* catalogue, std::size_t size, const char* msgid);

}  // namespace halvic::catalogue
