// The split of a directory job's input text into a directory and a pattern, against the rule
// written out plainly: a wildcard after the last "/" makes the rest a pattern, else the whole
// text is the directory and the pattern "*.*".

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/check.h"
#include "jobs/converter.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const halvic::SourceSplit split = halvic::splitSourceText(text);
  if (text.empty()) {
    FUZZ_CHECK(split.directory.empty() && split.pattern.empty());
    return 0;
  }
  const std::size_t slash = text.rfind('/');
  const std::string last = slash == std::string::npos ? text : text.substr(slash + 1);
  if (last.find_first_of("*?") != std::string::npos) {
    // A bare pattern is one in the current directory.
    const std::string directory = slash == std::string::npos ? "./" : text.substr(0, slash + 1);
    FUZZ_CHECK(split.directory == directory);
    FUZZ_CHECK(split.pattern == last);
  } else {
    FUZZ_CHECK(split.directory == (text.back() == '/' ? text : text + "/"));
    FUZZ_CHECK(split.pattern == "*.*");
  }
  return 0;
}
