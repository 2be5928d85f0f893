#pragma once
// The progress line on standard error: the current file and its percentage as a bar, drawn
// only on a terminal and only when it changes.

#include <cstddef>
#include <cstdint>
#include <string>

namespace halvic::cli {

class ProgressLine {
 public:
  explicit ProgressLine(bool enabled) : enabled_(enabled) {}

  void setFile(const std::string& path);
  void setPercent(std::uint32_t percent);
  // Wipes the line, so that a message or the shell prompt starts on a clean one.
  void clear();

 private:
  void draw();

  bool enabled_;
  bool drawn_ = false;
  std::string file_;
  std::uint32_t percent_ = 0;
};

}  // namespace halvic::cli
