/*
 * Stateless lookups that hand one code point to utf8proc and reduce its types and error codes to
 * plain results.
 */
#include "platform/decompose.h"

#include <utf8proc.h>

namespace halvic::decompose {

std::size_t compatibility(char32_t code, char32_t* parts, std::size_t room) {
  utf8proc_int32_t decomposed[32];
  int boundClass = 0;
  const utf8proc_ssize_t count = utf8proc_decompose_char(
      static_cast<utf8proc_int32_t>(code), decomposed, 32,
      static_cast<utf8proc_option_t>(UTF8PROC_DECOMPOSE | UTF8PROC_COMPAT), &boundClass);
  // The count can be a negative error or exceed the buffer, so it is checked before the copy:
  // U+FB01 gives 2, and a room of 1 then returns 0 with `parts` untouched.
  if (count <= 0 || count > 32 || static_cast<std::size_t>(count) > room) return 0;
  for (utf8proc_ssize_t k = 0; k < count; ++k) parts[k] = static_cast<char32_t>(decomposed[k]);
  return static_cast<std::size_t>(count);
}

bool isMark(char32_t code) {
  const utf8proc_category_t category = utf8proc_category(static_cast<utf8proc_int32_t>(code));
  return category == UTF8PROC_CATEGORY_MN || category == UTF8PROC_CATEGORY_MC ||
         category == UTF8PROC_CATEGORY_ME;
}

}  // namespace halvic::decompose
