#pragma once
// The codes a job's failure is reported with. The stream reports the size, read, write and
// conversion failures, the job around it the rest; the window and halvic-cli each turn a code
// into their own text.

#include <cstdint>

namespace halvic {

enum class JobError : std::int32_t {
  SizeUnavailable = 1,
  ReadFailed = 3,
  WriteFailed = 4,
  OpenInputFailed = 5,
  OpenOutputFailed = 6,
  WalkFailed = 7,
  // From UTF-8 without a replacement: a character the output cannot hold, or bytes that are
  // not UTF-8. The window always replaces, so only halvic-cli meets it.
  Unconvertible = 8,
  // A directory's output names made from its input names (halvic-cli's --names): two that
  // would be one, or one the output cannot hold. Nothing of the directory is written.
  NameClash = 9,
  NameUnconvertible = 10,
};

}  // namespace halvic
