#include "cli/progress.h"

#include <unistd.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <sys/ioctl.h>
#endif

#include <cstdio>

#include "platform/text.h"

namespace halvic::cli {

namespace {

constexpr int kBarCells = 20;

int terminalColumns() {
#ifdef _WIN32
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info))
    return info.srWindow.Right - info.srWindow.Left + 1;
  return 80;
#else
  winsize size{};
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
#endif
}

// The last `columns` characters of the path, marked as cut with "…", never splitting a
// character.
std::string tailOf(const std::string& path, std::size_t columns) {
  const std::size_t count = utf8::characterCount(path);
  if (count <= columns) return path;
  if (columns == 0) return "";
  return "…" + path.substr(utf8::leadingBytes(path, count - (columns - 1)));
}

}  // namespace

void ProgressLine::setFile(const std::string& path) {
  file_ = path;
  percent_ = 0;
  draw();
}

void ProgressLine::setPercent(std::uint32_t percent) {
  if (percent == percent_ && drawn_) return;
  percent_ = percent > 100 ? 100 : percent;
  draw();
}

void ProgressLine::draw() {
  if (!enabled_) return;
  const int filled = static_cast<int>(percent_) * kBarCells / 100;
  std::string line = "\r\033[K[";
  line.append(static_cast<std::size_t>(filled), '#');
  line.append(static_cast<std::size_t>(kBarCells - filled), '-');
  char number[16];
  std::snprintf(number, sizeof number, "] %3u %% ", percent_);
  line += number;
  // Bar, brackets, percentage and one column spare, so the cursor never wraps the line.
  const int used = kBarCells + 2 + 7 + 1;
  const int room = terminalColumns() - used;
  line += tailOf(file_, room > 0 ? static_cast<std::size_t>(room) : 0);
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
  drawn_ = true;
}

void ProgressLine::clear() {
  if (!enabled_ || !drawn_) return;
  std::fputs("\r\033[K", stderr);
  std::fflush(stderr);
  drawn_ = false;
}

}  // namespace halvic::cli
