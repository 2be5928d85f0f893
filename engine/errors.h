#pragma once
// The codes a job's failure is reported with. The stream reports the first three, the job
// around it the rest; the window and halvic-cli each turn a code into their own text.

#include <cstdint>

namespace halvic {

enum class JobError : std::int32_t {
  SizeUnavailable = 1,
  ReadFailed = 3,
  WriteFailed = 4,
  OpenInputFailed = 5,
  OpenOutputFailed = 6,
  WalkFailed = 7,
};

}  // namespace halvic
