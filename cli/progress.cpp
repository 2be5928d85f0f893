#include "cli/progress.h"

#include <unistd.h>

#include <climits>
#include <clocale>
#include <cstdio>

#include "cli/l10n.h"
#include "platform/console.h"
#include "text/utf8.h"
#include "engine/stream.h"

namespace halvic::cli {

namespace {

constexpr int kBarCells = 20;

// The columns a text takes: a character each in UTF-8, a byte each in a single-byte set.
std::size_t columnsOf(const std::string& text) {
  return console::textIsUtf8() ? utf8::characterCount(text) : text.size();
}

// The last `columns` characters of the path, marked as cut with "…", never splitting a
// character; with "..." where the terminal's set is a single-byte one, which lacks "…".
std::string tailOf(const std::string& path, std::size_t columns) {
  if (!console::textIsUtf8()) {
    if (path.size() <= columns) return path;
    if (columns <= 3) return path.substr(path.size() - columns);
    return "..." + path.substr(path.size() - (columns - 3));
  }
  const std::size_t count = utf8::characterCount(path);
  if (count <= columns) return path;
  if (columns == 0) return "";
  return "…" + path.substr(utf8::leadingBytes(path, count - (columns - 1)));
}

// `tenths` / 10 with one decimal.
std::string withTenths(std::uint64_t tenths, const NumberStyle& style) {
  return groupedNumber(tenths / 10, style) + style.decimalPoint + std::to_string(tenths % 10);
}

}  // namespace

NumberStyle localeNumberStyle() {
  // The strings are copied into the style, because later locale calls may overwrite what
  // localeconv returns.
  const lconv* conv = std::localeconv();
  NumberStyle style;
  if (conv->decimal_point && *conv->decimal_point) style.decimalPoint = conv->decimal_point;
  // The first byte of `grouping` is the size of the last group; 0 or CHAR_MAX means no grouping.
  // Only whether digits are grouped is taken from it, as groupedNumber uses threes throughout.
  const bool grouped = conv->grouping && *conv->grouping > 0 && *conv->grouping != CHAR_MAX;
  if (grouped && conv->thousands_sep) style.thousandsSeparator = conv->thousands_sep;
  return style;
}

std::string groupedNumber(std::uint64_t n, const NumberStyle& style) {
  const std::string digits = std::to_string(n);
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A separator goes where the digits left are a multiple of three: in 1234567 before the 2 (six
    // left) and before the 5 (three left).
    if (i > 0 && (digits.size() - i) % 3 == 0) out += style.thousandsSeparator;
    out += digits[i];
  }
  return out;
}

std::string byteSize(std::uint64_t bytes, const NumberStyle& style) {
  if (bytes < 1000) return std::to_string(bytes) + " B";
  static const char* const kUnits[] = {"kB", "MB", "GB", "TB", "PB", "EB"};
  std::uint64_t unit = 1000;
  for (const char* name : kUnits) {
    // Rounded to tenths; a value that rounds up to 1000 is written in the next unit.
    const std::uint64_t tenths = bytes / (unit / 10) + (bytes % (unit / 10) >= unit / 20 ? 1 : 0);
    // The last unit takes whatever is left, so `unit` is never multiplied past 64 bits.
    if (tenths < 10'000 || name == kUnits[5]) return withTenths(tenths, style) + " " + name;
    unit *= 1000;
  }
  return "";
}

std::string duration(std::chrono::milliseconds time, const NumberStyle& style) {
  const std::int64_t ms = time.count() < 0 ? 0 : time.count();
  // From 59950 ms tenths would round to "60.0 s"; the clock form takes over there with "1:00".
  // 59949 still gives 59.9 s.
  if (ms < 59'950) return withTenths(static_cast<std::uint64_t>((ms + 50) / 100), style) + " s";
  const std::int64_t seconds = (ms + 500) / 1000;
  char text[32];
  if (seconds < 3600) {
    std::snprintf(text, sizeof text, "%d:%02d", static_cast<int>(seconds / 60),
                  static_cast<int>(seconds % 60));
  } else {
    std::snprintf(text, sizeof text, "%lld:%02d:%02d", static_cast<long long>(seconds / 3600),
                  static_cast<int>(seconds / 60 % 60), static_cast<int>(seconds % 60));
  }
  return text;
}

// ---- the line ---------------------------------------------------------------------------------

void TerminalLine::draw(const std::string& head, const std::string& path) {
  if (!enabled_) return;
  // One column spare, so the cursor never wraps the line.
  const int room = console::terminalColumns() - static_cast<int>(columnsOf(head)) - 1;
  const std::string line =
      "\r\033[K" + head + tailOf(path, room > 0 ? static_cast<std::size_t>(room) : 0);
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
  drawn_ = true;
}

void TerminalLine::clear() {
  if (!enabled_ || !drawn_) return;
  std::fputs("\r\033[K", stderr);
  std::fflush(stderr);
  drawn_ = false;
}

// ---- one file ---------------------------------------------------------------------------------

void ProgressLine::setFile(const std::string& path, bool sized) {
  file_ = path;
  percent_ = 0;
  bytes_.reset();
  if (!sized) bytes_ = 0;
  draw();
}

void ProgressLine::setProgress(std::uint32_t percent, std::uint64_t done) {
  if (percent != kNoPercent) {
    setPercent(percent);
    return;
  }
  // Redrawn only when the size it shows changes: a pipe hands its bytes over 64 KiB at a time.
  const bool same = bytes_ && byteSize(*bytes_, style_) == byteSize(done, style_);
  bytes_ = done;
  if (!same || !line_.drawn()) draw();
}

void ProgressLine::setPercent(std::uint32_t percent) {
  // An equal percentage must still be drawn if the line was wiped in between, for instance for a
  // message.
  if (percent == percent_ && line_.drawn()) return;
  percent_ = percent > 100 ? 100 : percent;
  draw();
}

void ProgressLine::draw() {
  if (!line_.enabled()) return;
  if (bytes_) {
    // As wide as the bar and its percentage, so that the name stands where it always does.
    std::string head = byteSize(*bytes_, style_);
    const std::size_t width = kBarCells + 8;
    const std::size_t shown = columnsOf(head);
    if (shown < width) head.insert(0, width - shown, ' ');
    line_.draw(head + " ", file_);
    return;
  }
  const int filled = static_cast<int>(percent_) * kBarCells / 100;
  std::string head = "[";
  head.append(static_cast<std::size_t>(filled), '#');
  head.append(static_cast<std::size_t>(kBarCells - filled), '-');
  char number[16];
  std::snprintf(number, sizeof number, "] %3u %% ", percent_);
  head += number;
  line_.draw(head, file_);
}

// ---- a directory or tree job ------------------------------------------------------------------

void JobProgress::startFile(const std::string& path) {
  file_ = path;
  // Bytes of a file that never reached fileDone are dropped here, so the total keeps only
  // completed files and the current one.
  fileBytes_ = 0;
  changed_ = true;
}

void JobProgress::setFileBytes(std::uint64_t done) {
  fileBytes_ = done;
  changed_ = true;
}

void JobProgress::fileDone() {
  ++files_;
  // Moved from the current file to the finished ones, which leaves bytes() the same across the
  // call.
  doneBytes_ += fileBytes_;
  fileBytes_ = 0;
  changed_ = true;
}

std::string JobProgress::rate(Clock::time_point now) const {
  // In microseconds, at least one, so that even a job of a few small files has a rate.
  const auto us = std::chrono::duration_cast<std::chrono::microseconds>(now - start_).count();
  const double perSecond =
      static_cast<double>(bytes()) * 1e6 / static_cast<double>(us < 1 ? 1 : us);
  // Converting a double beyond the 64-bit range is undefined, so the rate is capped before the
  // cast.
  const double most = 1.8e19;  // below the largest 64-bit count
  return byteSize(static_cast<std::uint64_t>(perSecond < most ? perSecond : most), style_) + "/s";
}

void JobProgress::refresh(Clock::time_point now) {
  if (!line_.enabled() || !changed_) return;
  // Returns with changed_ still set, so a later refresh shows what was held back. drawn_ lets the
  // first drawing through without a wait.
  if (drawn_ && now - drawnAt_ < kRedrawInterval) return;
  const std::string files =
      formatted(plural("%s file", "%s files", files_), groupedNumber(files_, style_).c_str());
  const std::string head =
      "  " + files + "  " + byteSize(bytes(), style_) + "  " + rate(now) + "  ";
  line_.draw(head, file_);
  drawn_ = true;
  drawnAt_ = now;
  changed_ = false;
}

std::string JobProgress::summary(Clock::time_point now) const {
  const auto time = std::chrono::duration_cast<std::chrono::milliseconds>(now - start_);
  return formatted(plural("%s file, %s in %s (%s)", "%s files, %s in %s (%s)", files_),
                   groupedNumber(files_, style_).c_str(), byteSize(bytes(), style_).c_str(),
                   duration(time, style_).c_str(), rate(now).c_str());
}

}  // namespace halvic::cli
