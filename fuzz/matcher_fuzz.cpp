// The directory search's matcher against a slow one that is right by construction: any bytes
// as pattern and name, letter case and the "*.*", ".*" and "." endings included.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz/check.h"
#include "platform/files.h"
#include "tests/platform/reference_matcher.h"

// The pattern is the input up to its first zero byte, the name what follows, up to the next.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using halvic::testing::ReferenceMatcher;
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::string pattern = input.c_str();
  const std::string name =
      pattern.size() < input.size() ? input.c_str() + pattern.size() + 1 : std::string();
  // The reference keeps an answer for every pair of places: too many for long texts.
  if (pattern.size() * name.size() > 1'000'000) return 0;
  const bool expected = ReferenceMatcher::matches(ReferenceMatcher::characters(pattern),
                                                  ReferenceMatcher::characters(name));
  if (halvic::files::matchesPattern(pattern.c_str(), name.c_str()) != expected) {
    std::fprintf(stderr, "pattern \"%s\", name \"%s\": the reference says %d\n", pattern.c_str(),
                 name.c_str(), expected);
    FUZZ_CHECK(false);
  }
  return 0;
}
