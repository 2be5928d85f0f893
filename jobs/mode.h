#pragma once
// The three kinds of job, and the numbers that stand for them (the stored settings, the command
// line).

#include <cstdint>
#include <optional>

namespace halvic {

enum class JobMode : std::int32_t { SingleFile = 1, Directory = 2, Tree = 3 };

// The mode a stored value or a command-line number stands for, none for any other.
constexpr std::optional<JobMode> modeOfNumber(std::int64_t number) {
  if (number < 1 || number > 3) return std::nullopt;
  return static_cast<JobMode>(number);
}
constexpr std::int32_t numberOf(JobMode mode) { return static_cast<std::int32_t>(mode); }

}  // namespace halvic
