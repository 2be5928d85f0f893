#pragma once
// A slow matcher that is right by construction, to hold the directory search's matcher against
// on names and patterns made at random. A text is a list of characters, one string each: a
// UTF-8 sequence, or a byte that begins none. Characters compare folded; "*" takes any run of
// them, "?" exactly one.

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "text/fold.h"
#include "text/utf8.h"

namespace halvic::testing {

class ReferenceMatcher {
 public:
  using Text = std::vector<std::string>;

  // The characters of a byte string.
  static Text characters(std::string_view bytes) {
    Text text;
    while (!bytes.empty()) {
      char32_t code = 0;
      const std::size_t length = std::max<std::size_t>(utf8::decode(bytes, code), 1);
      text.emplace_back(bytes.substr(0, length));
      bytes.remove_prefix(length);
    }
    return text;
  }

  static bool matches(const Text& pattern, const Text& name) {
    if (wildcards(pattern, name)) return true;
    const std::size_t n = pattern.size();
    // A final ".*" may also stand for no extension at all, and a final "." for a name
    // without a dot.
    if (n >= 2 && pattern[n - 2] == "." && pattern[n - 1] == "*")
      return wildcards(Text(pattern.begin(), pattern.end() - 2), name);
    if (n >= 1 && pattern[n - 1] == ".")
      return std::find(name.begin(), name.end(), ".") == name.end() &&
             wildcards(Text(pattern.begin(), pattern.end() - 1), name);
    return false;
  }

 private:
  // A character's small letter; a byte that begins no sequence stays itself.
  static std::string fold(const std::string& c) {
    char32_t code = 0;
    if (utf8::decode(c, code) != c.size()) return c;
    std::string out;
    utf8::append(out, utf8::foldCase(code));
    return out;
  }

  // Does p[i..] match n[j..]? Each answer is kept, so long texts stay quick.
  struct Search {
    const Text& p;
    const Text& n;
    std::vector<signed char> known = std::vector<signed char>((p.size() + 1) * (n.size() + 1), -1);

    bool match(std::size_t i, std::size_t j) {
      signed char& answer = known[i * (n.size() + 1) + j];
      if (answer < 0) answer = compute(i, j);
      return answer != 0;
    }
    bool compute(std::size_t i, std::size_t j) {
      if (i == p.size()) return j == n.size();
      if (p[i] == "*") return match(i + 1, j) || (j < n.size() && match(i, j + 1));
      return j < n.size() && (p[i] == "?" || fold(p[i]) == fold(n[j])) && match(i + 1, j + 1);
    }
  };

  static bool wildcards(const Text& p, const Text& n) { return Search{p, n}.match(0, 0); }
};

}  // namespace halvic::testing
