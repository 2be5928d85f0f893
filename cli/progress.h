#pragma once
// The progress lines on standard error, drawn only on a terminal. One file's line is its
// percentage as a bar, drawn when it changes. A directory or tree job's line is the whole job
// so far: the files and bytes converted, the rate and the current file, drawn at most ten
// times a second; the job ends with a summary line.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace halvic::cli {

// How numbers are written: the locale's decimal point and thousands separator.
struct NumberStyle {
  std::string decimalPoint = ".";
  std::string thousandsSeparator;  // none: digits in one run
};
// The style of the current LC_NUMERIC locale (groups of three, as the Czech, Slovak and
// English locales have them).
NumberStyle localeNumberStyle();

// "1 234 567"
std::string groupedNumber(std::uint64_t n, const NumberStyle& style);
// "999 B", "1,0 kB", "12,3 MB": powers of 1000, one decimal, rounded.
std::string byteSize(std::uint64_t bytes, const NumberStyle& style);
// "0,4 s", "59,9 s", "1:05", "1:02:03"
std::string duration(std::chrono::milliseconds time, const NumberStyle& style);

// One line on the terminal, redrawn in place: a head, then as much of a path as fits.
class TerminalLine {
 public:
  explicit TerminalLine(bool enabled) : enabled_(enabled) {}
  bool enabled() const { return enabled_; }
  // Since the last clear.
  bool drawn() const { return drawn_; }
  void draw(const std::string& head, const std::string& path);
  // Wipes the line, so that a message or the shell prompt starts on a clean one.
  void clear();

 private:
  bool enabled_;
  bool drawn_ = false;
};

// One file: its name and percentage, or for an input without a size (a FIFO, a device) the
// bytes read so far.
class ProgressLine {
 public:
  explicit ProgressLine(bool enabled, NumberStyle style = {})
      : line_(enabled), style_(std::move(style)) {}

  // `sized` false for an input without a size: its bytes are shown, never a percentage.
  void setFile(const std::string& path, bool sized = true);
  void setPercent(std::uint32_t percent);
  // kNoPercent (engine/stream.h) for an input without a size: `done` is shown instead.
  void setProgress(std::uint32_t percent, std::uint64_t done);
  void clear() { line_.clear(); }

 private:
  void draw();

  TerminalLine line_;
  NumberStyle style_;
  std::string file_;
  std::uint32_t percent_ = 0;
  std::optional<std::uint64_t> bytes_;  // set for an input without a size
};

// A directory or tree job, counted from the job's notifications: a current file starts a file,
// its progress says how many of its bytes are converted, and the reset that follows each
// converted file counts it as done.
class JobProgress {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds kRedrawInterval{100};

  JobProgress(bool enabled, NumberStyle style, Clock::time_point start = Clock::now())
      : line_(enabled), style_(std::move(style)), start_(start) {}

  void startFile(const std::string& path);
  void setFileBytes(std::uint64_t done);
  void fileDone();
  // Draws what changed, unless the line was drawn less than kRedrawInterval ago.
  void refresh(Clock::time_point now = Clock::now());
  void clear() { line_.clear(); }

  std::uint64_t files() const { return files_; }
  std::uint64_t bytes() const { return doneBytes_ + fileBytes_; }
  // "1 234 souborů, 12,3 MB za 2,5 s (4,9 MB/s)"
  std::string summary(Clock::time_point now = Clock::now()) const;

 private:
  std::string rate(Clock::time_point now) const;

  TerminalLine line_;
  NumberStyle style_;
  Clock::time_point start_;
  Clock::time_point drawnAt_{};
  bool drawn_ = false;
  bool changed_ = false;
  std::string file_;
  std::uint64_t files_ = 0;
  std::uint64_t doneBytes_ = 0;  // of the files done
  std::uint64_t fileBytes_ = 0;  // of the current file
};

}  // namespace halvic::cli
