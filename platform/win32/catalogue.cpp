#include "platform/catalogue.h"

#include <windows.h>

#include <cstring>

#include "platform/win32/wide.h"

namespace halvic::catalogue {

namespace {

// The catalogue of the user's display language, or none: the English as written.
const Embedded* gCatalogue = nullptr;

const char* languageOf(LANGID id) {
  switch (PRIMARYLANGID(id)) {
    case LANG_CZECH: return "cs";
    case LANG_SLOVAK: return "sk";
    default: return "";
  }
}

}  // namespace

void open(const char*, const std::string&, const Embedded* embedded, std::size_t count) {
  const char* language = languageOf(GetUserDefaultUILanguage());
  for (std::size_t i = 0; i < count; ++i)
    if (std::strcmp(embedded[i].language, language) == 0) gCatalogue = &embedded[i];
}

const char* translate(const char* msgid) {
  if (!gCatalogue) return msgid;
  const Translation t = lookUp(gCatalogue->data, gCatalogue->size, msgid);
  return t.text ? t.text : msgid;
}

const char* translatePlural(const char* singular, const char* plural, std::uint64_t n,
                            std::size_t (*formOf)(std::uint64_t)) {
  if (gCatalogue) {
    const Translation t = lookUp(gCatalogue->data, gCatalogue->size, singular);
    // Form k follows the k-th NUL; a catalogue with fewer forms gives the English.
    const char* form = t.text;
    for (std::size_t k = formOf(n); form && k > 0; --k) {
      const std::size_t left = t.size - static_cast<std::size_t>(form - t.text);
      const std::size_t length = std::strlen(form);
      form = length < left ? form + length + 1 : nullptr;
    }
    if (form) return form;
  }
  return n == 1 ? singular : plural;
}

std::string programDirectory() {
  wchar_t path[32768];
  const DWORD n = GetModuleFileNameW(nullptr, path, static_cast<DWORD>(std::size(path)));
  if (n == 0 || n >= std::size(path)) return "";
  std::string dir = win32::narrow(std::wstring_view(path, n));
  return dir.erase(dir.find_last_of("\\/") + 1);
}

}  // namespace halvic::catalogue
