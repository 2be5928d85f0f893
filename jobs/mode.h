#pragma once
// The three kinds of job, and the one rule by which the window's mode buttons and the stored
// settings stand for them.

#include <cstdint>
#include <optional>

namespace halvic {

enum class JobMode : std::int32_t { SingleFile = 1, Directory = 2, Tree = 3 };

// The mode buttons 1011, 1012 and 1013 and the stored values 1, 2 and 3 are the modes in this
// order.
inline constexpr std::int32_t kFirstModeButton = 1011;

// The mode a stored value or a command-line number stands for, none for any other.
constexpr std::optional<JobMode> modeOfNumber(std::int64_t number) {
  if (number < 1 || number > 3) return std::nullopt;
  return static_cast<JobMode>(number);
}
constexpr std::int32_t numberOf(JobMode mode) { return static_cast<std::int32_t>(mode); }

constexpr std::int32_t modeButton(JobMode mode) { return kFirstModeButton - 1 + numberOf(mode); }
constexpr std::optional<JobMode> modeOfButton(std::int32_t id) {
  return modeOfNumber(std::int64_t{id} - (kFirstModeButton - 1));
}

}  // namespace halvic
