/*
 * Serves the program's texts through the C library's gettext: open sets the locale and the
 * process-wide default domain, on which both lookups depend.
 */
#include "platform/catalogue.h"

#include <libintl.h>
#include <limits.h>
#include <unistd.h>

#include <clocale>

namespace halvic::catalogue {

void open(const char* domain, const std::string& directory, const Embedded*, std::size_t) {
  std::setlocale(LC_ALL, "");
  bindtextdomain(domain, directory.c_str());
  textdomain(domain);
}

const char* translate(const char* msgid) { return gettext(msgid); }

const char* translatePlural(const char* singular, const char* plural, std::uint64_t n,
                            std::size_t (*)(std::uint64_t)) {
  // ngettext takes an unsigned long: a count past its range is many.
  const unsigned long count =
      n > static_cast<std::uint64_t>(-1ul) ? -1ul : static_cast<unsigned long>(n);
  return ngettext(singular, plural, count);
}

std::string programDirectory() {
  char exe[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return "";
  // readlink writes no NUL, so the length comes from its count.
  std::string dir(exe, static_cast<std::size_t>(n));
  // "/usr/bin/tool" becomes "/usr/bin/"; without a slash, npos + 1 wraps to 0 and everything is
  // erased.
  return dir.erase(dir.rfind('/') + 1);
}

}  // namespace halvic::catalogue
