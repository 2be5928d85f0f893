// A terminal for halvic-cli's tests, on which a program's standard error shows its progress
// lines, and the lines and numbers read off what it showed.

#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace halvic::cli_test {

// A terminal for the program's standard error, of the given width, and all it has shown.
class Terminal {
 public:
  explicit Terminal(unsigned short columns) {
    winsize size{};
    size.ws_row = 24;
    size.ws_col = columns;
    ok_ = openpty(&master_, &slave_, nullptr, nullptr, &size) == 0;
    if (!ok_) return;
    fcntl(master_, F_SETFD, FD_CLOEXEC);
    fcntl(slave_, F_SETFD, FD_CLOEXEC);
  }
  ~Terminal() {
    if (slave_ >= 0) close(slave_);
    if (master_ >= 0) close(master_);
  }
  bool ok() const { return ok_; }
  // For the program; the test's own copy is closed once the program has it.
  int slave() const { return slave_; }
  void programStarted() {
    close(slave_);
    slave_ = -1;
  }
  // Reads what comes until the screen so far satisfies `done`, the program closes the terminal,
  // or ten seconds pass; true when `done` was reached.
  template <typename Done>
  bool readUntil(Done done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done(screen_)) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          until - std::chrono::steady_clock::now());
      pollfd p{master_, POLLIN, 0};
      if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
      char chunk[4096];
      const ssize_t n = read(master_, chunk, sizeof chunk);
      if (n <= 0) return false;  // EIO: the program has closed it
      screen_.append(chunk, static_cast<std::size_t>(n));
    }
    return true;
  }
  std::string readToEnd() {
    readUntil([](const std::string&) { return false; });
    return screen_;
  }

 private:
  bool ok_ = false;
  int master_ = -1, slave_ = -1;
  std::string screen_;
};

// The redrawn lines of a screen: what follows each "wipe the line".
inline std::vector<std::string> drawnLines(const std::string& screen) {
  std::vector<std::string> lines;
  const std::string wipe = "\r\033[K";
  for (std::size_t at = screen.find(wipe); at != std::string::npos;) {
    const std::size_t next = screen.find(wipe, at + wipe.size());
    lines.push_back(screen.substr(at + wipe.size(),
                                  next == std::string::npos ? std::string::npos
                                                            : next - at - wipe.size()));
    at = next;
  }
  return lines;
}

inline std::size_t columnsOf(const std::string& text) {
  std::size_t n = 0;
  for (const char c : text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

// The files and bytes a job line counts, as "  400 files  400.0 kB  …": -1 when it is none.
inline std::pair<long, double> countsOf(const std::string& line) {
  long files = -1;
  double size = 0;
  char unit[4] = {};
  if (std::sscanf(line.c_str(), "  %ld file%*s %lf %3s", &files, &size, unit) != 3) return {-1, 0};
  const std::string u = unit;
  const double scale = u == "B" ? 1 : u == "kB" ? 1e3 : u == "MB" ? 1e6 : u == "GB" ? 1e9 : 0;
  return {files, size * scale};
}

}  // namespace halvic::cli_test
