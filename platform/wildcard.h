#pragma once
// The wildcard rules of a directory search, over already folded characters of any width, so
// that each platform's files service matches names by one code.

#include <cstddef>
#include <string_view>

namespace halvic::wildcard {

// "*" any run of characters, "?" exactly one; greedy with one back-track point, which is
// enough because a later "*" can take whatever an earlier one would have. A pattern's "*" is
// always a wildcard, also where the name holds a "*" of its own.
template <class C>
bool match(std::basic_string_view<C> pattern, std::basic_string_view<C> name) {
  constexpr std::size_t npos = std::basic_string_view<C>::npos;
  std::size_t p = 0, n = 0;
  std::size_t starAt = npos, resumeAt = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == C('*')) {
      starAt = p++;
      resumeAt = n;
    } else if (p < pattern.size() && (pattern[p] == C('?') || pattern[p] == name[n])) {
      ++p;
      ++n;
    } else if (starAt != npos) {
      p = starAt + 1;
      n = ++resumeAt;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == C('*')) ++p;
  return p == pattern.size();
}

// `match` with the search's two rules for dots at the end of a pattern.
template <class C>
bool matchName(std::basic_string_view<C> pattern, std::basic_string_view<C> name) {
  if (match(pattern, name)) return true;
  const std::size_t size = pattern.size();
  // A final ".*" also matches a name that has no extension at all: "*.*" matches every name
  // and "notes.*" matches "notes".
  if (size >= 2 && pattern[size - 2] == C('.') && pattern[size - 1] == C('*'))
    return match(pattern.substr(0, size - 2), name);
  // A final "." matches, besides itself, a name without any dot that the rest matches: "*."
  // picks the names that have no extension, and "notes." matches "notes".
  return size >= 1 && pattern[size - 1] == C('.') &&
         name.find(C('.')) == std::basic_string_view<C>::npos &&
         match(pattern.substr(0, size - 1), name);
}

}  // namespace halvic::wildcard
